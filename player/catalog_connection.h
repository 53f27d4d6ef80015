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
vlmapi::CDiscRecord* GetCachedDiscRecord(plat::DWORD discId, plat::BOOL reopen);
// Commits the settings and every cached album inside one batch of the catalog and frees the
// albums. When the save fails (a full disk, a catalog file that refuses writing), every accessor
// keeps what it noted for the next pass, and the user is told once (string 7947, as a catalog that
// can only be read is told) that what the player learns is not being saved; after a pass that
// saved again, a new failure is told again.
void FlushDiscRecords();
// Number of accessors in the cache (tests).
int CachedDiscRecordCount();

// What makes the database object of OpenCatalogDatabase: one reference for the caller, or a
// failure. Null restores the registered "Tarvik.Database" (tests wrap the engine to watch it).
using CatalogDatabaseCreator = plat::HRESULT (*)(tarvik::ICatalogDatabase** database);
void SetCatalogDatabaseCreator(CatalogDatabaseCreator creator);

}  // namespace player
