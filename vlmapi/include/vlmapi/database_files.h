#pragma once
// Services around whole catalog files: the registered default database (the catalog that opens at
// start), the sample database, creating a catalog with its first settings, and two one-time passes
// over the album records of a catalog: the MCI alias pass and the date conversion.
//
// The default database is the registry value "DefaultDatabase" under the catalog key
// "SOFTWARE\Halvorne\Tarvik\Database": read under the local machine first and, when that is empty,
// under the current user; written under the current user, after which the local-machine value is
// emptied (which fails silently where the local machine is not writable).
//
// The passes make and open their own database object, so they may run on a worker thread that has
// initialised COM. Both list every album and artist record, however many the catalog holds.
#include <cstdint>
#include <string>

#include "plat/sync/sync_handle.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/field_codes.h"

namespace vlmapi {

// The registry place of the default database.
inline constexpr char kDatabaseRegSubkey[] = "Database";
inline constexpr char kDefaultDatabaseValue[] = "DefaultDatabase";
// The sample catalog's file name, in the user's music folder.
inline constexpr char kSampleDatabaseName[] = "Sample Database.tkb";
// Named settings that tell whether a catalog still needs the alias pass and the date conversion;
// 2 means done (a new catalog starts with both at 2).
inline constexpr char kReadyToImportMciSetting[] = "ReadyToImportMci";
inline constexpr char kNewDateFormatSetting[] = "NewDateFormat";
inline constexpr int kPassesDone = 2;

// Record-id conventions of the passes: the low byte of an id tells the record's kind.
inline constexpr plat::DWORD kArtistRecordLowByte = 100;
inline constexpr plat::DWORD kMciAliasLowByte = 101;
// The alias record id of an MCI media identity: identity * 256 + 101, wrapping at 32 bits.
constexpr plat::DWORD MciAliasRecordId(plat::DWORD identity) { return identity * 256u + kMciAliasLowByte; }

// Field codes the passes read and write.
inline constexpr plat::DWORD kMciIdentityCode = 0x05A970C6;
inline constexpr plat::DWORD kAliasDiscIdCode = 0xA393B51A;
inline constexpr plat::DWORD kReleaseDateTextCode = 0xE8B2E01F;
inline constexpr plat::DWORD kReleaseDateCode = 0xFF0EE431;
inline constexpr plat::DWORD kRecordingDateTextCode = 0xD3AE945B;
inline constexpr plat::DWORD kRecordingDateCode = 0x81E935E5;

// The user's music folder (the XDG music folder), without a trailing '/'; empty when the user has
// none. Nothing is created.
VLMAPI_API void GetMyMusicFolder(std::string* out);

// ---- The default database -----------------------------------------------------------------------
// *out = the registered default when it names an existing file. Otherwise, with noDialog, empty;
// without it the database chooser runs (no parent, the publish mutex handed to it): when it ends
// with a database created, opened or restored, that path is registered (SetDefaultDatabase with
// onlyIfNoneValid), the chooser's message goes to *message and the path to *out; any other end
// gives empty. *message is emptied first. Returns *out.
VLMAPI_API std::string& GetDefaultDatabase(std::string* out, plat::HANDLE publishMutex, plat::BOOL noDialog,
                                           std::string* message);
// Registers an existing file that is not the sample database as the current user's default and
// empties the local machine's value. With onlyIfNoneValid nothing changes while a registered value
// names an existing file (a set local-machine value is the one that counts, even when its file is
// missing: the current user's value is then not looked at).
VLMAPI_API void SetDefaultDatabase(const char* path, plat::BOOL onlyIfNoneValid);
// Whether the registered value (local machine, else current user) is this path, compared without
// regard to case.
VLMAPI_API plat::BOOL IsDefaultDatabase(const char* path);
// Whether the path names "Sample Database.tkb" in the user's music folder. Both sides are made
// canonical (links and "." / ".." resolved) and compared exactly, as the file system does; FALSE
// when there is no music folder or the path cannot be resolved.
VLMAPI_API plat::BOOL IsSampleDatabase(const char* path);

// ---- Creating a catalog ---------------------------------------------------------------------------
// Makes the database object into *database (one reference for the caller); an HRESULT.
using DatabaseCreatorFn = plat::HRESULT (*)(tarvik::ICatalogDatabase** database);
// The database object of "Tarvik.Database" through the registry (what the creator defaults to).
VLMAPI_API plat::HRESULT CreateDatabaseObject(tarvik::ICatalogDatabase** database);
// Creates the catalog file with "ReadyToImportMci" and "NewDateFormat" set to 2. With `out`, *out
// receives the open database (its reference passes to the caller); otherwise it is closed. The
// creator (null: CreateDatabaseObject) makes the database object. A failure of the object or of the
// file is returned and *out stays untouched.
VLMAPI_API plat::HRESULT CreateCatalogDatabase(const char* path, DatabaseCreatorFn creator,
                                               tarvik::ICatalogDatabase** out);

// ---- The one-time passes ----------------------------------------------------------------------------
// Progress in ten-thousandths of the pass, with the caller's value; called for every tenth record
// and for the last. The date conversion stops with E_ABORT when it answers FALSE; the alias pass
// ignores the answer.
using PassProgressFn = plat::BOOL (*)(int tenThousandths, std::intptr_t userValue);

// Gives every CD album that has an MCI identity (not 0) and a track count (1 to 99) a hidden alias
// record MciAliasRecordId(identity) holding the identity, the album's record id and the track
// count; hides every artist record. Albums whose identity or track count is missing or unusable
// are passed over. The first database failure ends the pass and is returned, its cause as the
// calling thread's error object (plat::TakeErrorCause); else S_OK.
VLMAPI_API plat::HRESULT BuildMciAliasRecords(const char* databasePath, PassProgressFn progress,
                                              std::intptr_t userValue);

// What the date conversion asks its answer function about a date text it could not read.
struct DateQuestion {
  const char* text;       // the date text found
  int* packedDate;        // out: the packed date, when the answer is kDateAnswerFilled
  std::intptr_t userValue;  // the caller's value
  const char* artist;     // the album's artist (string 5191 when it has none)
  const char* title;      // the album's title (string 5191 when it has none)
  const char* label;      // the name of the date field
  const char* formatHint; // how to type a date in the user's date order
  int parseFlags;         // the flags the text was parsed with
};
inline constexpr int kDateAnswerLeave = 0;   // keep the text; not asked again in this album
inline constexpr int kDateAnswerFilled = 1;  // *packedDate was filled in
inline constexpr int kDateAnswerCancel = 2;  // stop the conversion
using DateAnswerFn = int (*)(DateQuestion* question);

// Turns release dates (record level) and recording dates (tracks 1 to the track count) typed as
// text into packed dates, for albums whose track count is 1 to 1024; a date field that already
// holds a date is left alone. A text that does not parse goes to the answer function (when there
// is one); a text declined there is not asked again within the same album field. E_ABORT when the
// answer or the progress function cancels; the first database failure ends the run with it (its
// cause as the calling thread's error object, as for the alias pass).
VLMAPI_API plat::HRESULT ConvertDateFields(const char* databasePath, PassProgressFn progress,
                                           DateAnswerFn answer, std::intptr_t userValue);

}  // namespace vlmapi
