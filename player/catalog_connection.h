#pragma once
// The player's one connection to one catalog: the database object, its settings accessor and a
// small cache of album-record accessors, committed on every idle pass.
#include <string>

#include "plat/types.h"

namespace tarvik {
struct ICatalogDatabase;
}
namespace vlmapi {
class CSettingsRecord;
class CDiscRecord;
}  // namespace vlmapi

namespace player {

// Flags of OpenCatalogDatabase.
inline constexpr int kOpenAskOnFailure = 1;  // ask whether to look for the file, offer a file dialog
inline constexpr int kOpenQuiet = 2;         // no message on failure

inline constexpr int kDiscRecordCacheSlots = 4;

// Opens the catalog at `path` (null or empty: the registered default, else the database chooser).
// A catalog the user may not write (a write-protected file or folder, a read-only disk) opens
// read-only. With kOpenAskOnFailure, a path that names no file in an existing folder is offered
// to be made as a new catalog; headless (plat/ui/headless.h) nothing is asked: such a file is
// made, and a failure says on the terminal what to do.
plat::BOOL OpenCatalogDatabase(int flags, const char* path);
void CloseCatalogDatabase();
std::string GetCatalogPath();
// The open catalog could only be opened for reading: nothing the player learns is saved.
bool CatalogIsReadOnly();
// The open database (no reference added) and the settings accessor; null while none is open.
tarvik::ICatalogDatabase* CatalogDatabase();
vlmapi::CSettingsRecord* Settings();
// The cached accessor of an album record (made, and its record created hidden, on first use).
// With reopen, the cached accessor is committed and replaced by a new one that reads the album
// anew; when that commit fails, the old accessor stays with what it noted and is answered. While
// saves fail, the cache holds more than kDiscRecordCacheSlots albums rather than drop one that
// holds something unsaved.
vlmapi::CDiscRecord* GetCachedDiscRecord(plat::DWORD discId, plat::BOOL reopen);
// The cached accessor of an album; null when none is cached (nothing is made).
vlmapi::CDiscRecord* FindCachedDiscRecord(plat::DWORD discId);
// Commits one cached album now (outside the idle pass): its result. A failure is told and kept as
// a failed idle pass's is; S_FALSE for a catalog that can only be read.
plat::HRESULT SaveCachedDiscRecord(vlmapi::CDiscRecord* record);
// Commits the settings and every cached album inside one batch of the catalog and frees the
// albums. When the save fails (a full disk, a catalog file that refuses writing), every accessor
// keeps what it noted for a later pass, and the user is told once (string 7947, as a catalog that
// can only be read is told; the terminal hears it once as well) that what the player learns is
// not being saved; after a pass that saved again, a new failure is told again.
void FlushDiscRecords();
// The idle pass's save: FlushDiscRecords, except while saves fail. Then a pass tries again only
// when something new was noted since the last try, when a save of one album has worked since, or
// once a wait is over that starts at a second and doubles at each failed try up to a minute. The
// clock is the player's (Env), so tests move it.
void FlushDiscRecordsOnIdle();
// Number of accessors in the cache (tests).
int CachedDiscRecordCount();

// What makes the database object of OpenCatalogDatabase: one reference for the caller, or a
// failure. Null restores the registered "Tarvik.Database" (tests wrap the engine to watch it).
using CatalogDatabaseCreator = plat::HRESULT (*)(tarvik::ICatalogDatabase** database);
void SetCatalogDatabaseCreator(CatalogDatabaseCreator creator);

}  // namespace player
