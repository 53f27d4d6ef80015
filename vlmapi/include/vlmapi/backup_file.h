#pragma once
// Backup files (.vbk): one catalog file byte for byte, optionally the cover pictures of its covers
// folder, and a meta record with the catalog's file name.
//
// Layout (archive conventions of plat/archive: little-endian integers, archive strings):
//   24 bytes  "Velmorin 6.0 Backup File"
//   u32 L, L bytes        the catalog file
//   covers:   { "#FILE", name, u32 n, n bytes }... "#END"      or, without covers, "#INCR"
//   "#META", u32 256, the catalog's file name, six empty strings, six u32 zeros
// Cover names have no folder part; the covers folder is a folder path ending in '/'. Covers are
// the folder's "*.jpg" files (regular files below 4 GB) in the order the folder lists them.
//
// Writing and restoring hold the catalog lock (CDatabaseLock) for their whole run, so no database
// object in any process touches a catalog meanwhile; a process saving records waits.
//
// Failures of the exported BOOL forms are shown in the result details dialog (one row: string
// 5234 writing, 5315 restoring, with the failure's code; a restore that something stopped before it
// began has a second row that names it, with what to do: a file left by an earlier restore, a disk
// mounted in or at the covers folder, folders nested deeper than a restore can clear). The HRESULT
// forms do the same work without any UI and answer the code.
//
// What a failure leaves:
// - Writing: the backup path as it was (the backup is written to a temporary file beside it and
//   renamed into place at the end), so no partial backup stays. A backup path that is the catalog
//   itself (same path or same file) is refused and the catalog left alone.
// - Restoring: the catalog path and the covers folder exactly as before the call. The backup is
//   checked while it is read (every length against the bytes that remain, every cover name for
//   being a plain file name) and covers are restored into a staging folder that replaces the old
//   covers only once everything has been read.
#include <cstddef>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

inline constexpr char kBackupMagic[] = "Velmorin 6.0 Backup File";  // 24 bytes, stored without NUL
inline constexpr std::size_t kBackupMagicSize = 24;
inline constexpr plat::DWORD kBackupMetaVersion = 256;
// The row names of the failure dialog.
inline constexpr plat::UINT kBackupWriteFailedText = 5234;
inline constexpr plat::UINT kBackupRestoreFailedText = 5315;
// The values of a second row that names what stopped a restore before it began: a file an earlier
// restore left in the way of this one; a folder in the covers folder that is a disk of its own; the
// covers folder that is one itself; a folder of the covers folder that holds folders deeper than a
// restore can clear.
inline constexpr plat::UINT kBackupRestoreBlockedText = 5316;
// ...one that an earlier restore could not finish (a full disk), whose covers link was changed,
// or whose covers folder cannot be reached; another user's file in the restore's way; a file of an
// earlier restore the administrator made, which only the administrator can finish; the covers
// folder that was a folder when an earlier restore stopped and is a link now; the folder a covers
// link leads to that is not there (its disk away or gone).
inline constexpr plat::UINT kBackupRestoreUnfinishedText = 5323;
inline constexpr plat::UINT kBackupRestoreLinkChangedText = 5321;
inline constexpr plat::UINT kBackupRestoreUnreachableText = 5322;
inline constexpr plat::UINT kBackupRestoreOtherUsersText = 5324;
inline constexpr plat::UINT kBackupRestoreAdministratorsText = 5325;
inline constexpr plat::UINT kBackupRestoreFolderReplacedText = 5326;
inline constexpr plat::UINT kBackupRestoreLinkLeadsNowhereText = 5312;
inline constexpr plat::UINT kBackupRestoreDiskInsideText = 5317;
inline constexpr plat::UINT kBackupRestoreCoversDiskText = 5318;
inline constexpr plat::UINT kBackupRestoreTooDeepText = 5319;
// A restore made over one that stopped part way says what it kept of that one, and where (%1: the
// names, one a line); a backup refused while a stopped restore is not finished names the catalog.
inline constexpr plat::UINT kBackupRestoreKeptText = 5327;
inline constexpr plat::UINT kBackupUnsettledText = 5328;
// ...and what of it it could not reach (its disk not connected), left where it was (%1: where).
inline constexpr plat::UINT kBackupRestoreUnreachableLeftText = 5314;

// What a settle of a stopped restore kept beside and could not reach, as the user is told it: the
// text `keptText` (where anything was kept) with the kept names, one a line, for its %1, or, with a
// catalog given, the catalog for %1 and the names for %2; then 5314 with what could not be reached.
// Empty when both lists are.
VLMAPI_API std::string KeptBesideMessage(plat::UINT keptText, const std::string& catalog,
                                         const std::vector<std::string>& kept,
                                         const std::vector<std::string>& unreachable);

VLMAPI_API plat::BOOL WriteBackupFile(const char* catalogPath, const char* coversFolder, const char* backupPath,
                                      plat::BOOL includeCovers);
// TRUE for a file that begins with the magic, and also for a file that cannot be opened or read
// (a restore then reports why); FALSE for a readable file that is not a backup. With a name
// pointer, the catalog name of the meta record near the end of the file, or empty.
VLMAPI_API plat::BOOL ReadBackupInfo(const char* path, std::string* catalogName);
VLMAPI_API plat::BOOL RestoreBackupFile(const char* catalogPath, const char* coversFolder, const char* backupPath);

// Without UI: S_OK, or the code the dialog would show as an HRESULT (a system error number
// wrapped by HRESULT_FROM_WIN32). E_INVALIDARG for an empty catalog path.
VLMAPI_API plat::HRESULT WriteBackup(const char* catalogPath, const char* coversFolder, const char* backupPath,
                                     plat::BOOL includeCovers);
// A restore made over one that stopped part way keeps what that one left beside the catalog, each
// catalog with the covers folder of the same number: their names go to *kept (where given); what of
// it could not be reached (its disk not connected) stays where it was, named in *unreachable.
VLMAPI_API plat::HRESULT RestoreBackup(const char* catalogPath, const char* coversFolder, const char* backupPath,
                                       std::vector<std::string>* kept = nullptr,
                                       std::vector<std::string>* unreachable = nullptr);

}  // namespace vlmapi
