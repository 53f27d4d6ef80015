#pragma once
// The check behind the attached-folder page: which folder the edited album records are attached
// to (or their common parent), whether every track's file is there, and a status line with the
// folder's total size or what is missing. It runs on the UI thread over the live edit set, or on
// a worker thread over a snapshot of the records taken before the thread starts; the worker never
// touches the catalog.
//
// Folders are POSIX paths. A stored folder has no trailing "/"; a newly chosen one ends with "/".
// A folder on a removable or optical medium is stored in label form, "%LABEL%/path in the mount",
// and resolved over the mounted media that carry that path or that label (MediaDrives, which
// tests replace with a machine of their own).
//
// The per-folder profile "velmorin.ini" marks a folder as attached to a record of one catalog: in
// the catalog's section (its sync key) the key "ID" holds the record id as "%08x".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/drives/drives.h"
#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CDiscEditSet;

// Texts of the language library.
inline constexpr plat::UINT IDS_FOLDER_SIZE_MB = 5308;      // "%1" megabytes with a fraction
inline constexpr plat::UINT IDS_FOLDER_SIZE_KB = 5610;      // "%1" kilobytes
inline constexpr plat::UINT IDS_FOLDER_STATUS_SIZE = 6188;  // "%1" a size text
inline constexpr plat::UINT IDS_FOLDER_LABEL_NOT_MOUNTED = 6951;  // "%1" the label
inline constexpr plat::UINT IDS_FOLDER_NO_LABEL_NOT_MOUNTED = 6952;
inline constexpr plat::UINT IDS_FOLDER_NO_FILES_FOUND = 6953;
inline constexpr plat::UINT IDS_FOLDER_SOME_FILES_MISSING = 6954;

// The check's two modes.
inline constexpr int kFolderCheckChanged = 0;  // after the user chose or removed a folder
inline constexpr int kFolderCheckOpening = 1;  // the stored folders, when the page opens

// A mounted removable or optical medium: where it is mounted and how its label is read (only when
// the check needs it: probing a device may be slow).
struct MediaDrive {
  std::string mountPoint;
  std::function<std::string()> label;
};
using MediaDriveSource = std::function<std::vector<MediaDrive>()>;
// The removable and optical media of this machine's mount table, in table order.
VLMAPI_API std::vector<MediaDrive> SystemMediaDrives();
// The same from a given mount table, sysfs root and label reader (of a mount's source).
VLMAPI_API std::vector<MediaDrive> MediaDrivesOf(const std::vector<plat::drives::MountEntry>& table,
                                                 const std::string& sysRoot,
                                                 const std::function<std::string(const std::string&)>& probeLabel);

// One file of a newly attached folder, one per track.
struct FolderFileInfo {
  std::string name;
  std::int64_t size = 0;
  int bitRate = 0;
};

// What the check knows of one record when it runs away from the edit set.
struct RecordFolderSnapshot {
  std::string path;
  std::vector<std::string> trackFiles;  // track 1 first
};

struct VLMAPI_API FolderScanState {
  int mode = kFolderCheckOpening;
  std::string marker;
  std::string current;    // the folder the records hold (or their common parent)
  std::string newFolder;  // the folder the user chose; ends with "/" for a new attachment
  std::string shown;      // result: the folder to show, or the marker
  std::string status;     // result
  bool cleared = false;   // the user removed the attachment
  bool known = false;     // a current folder is known; stays set
  bool missing = false;   // result: a track file was not found
  bool partial = false;   // result: shown is only the common parent of differing folders
  std::vector<FolderFileInfo> newFiles;
  // The live records while the check runs on the UI thread; null otherwise.
  const CDiscEditSet* editSet = nullptr;
  std::vector<RecordFolderSnapshot> snapshot;
  MediaDriveSource drives = SystemMediaDrives;

  // A copy for a worker thread: folders, flags, the new files, the drives and a snapshot of the
  // edit set's records (their folder and track file names); mode 0, no live edit set.
  std::unique_ptr<FolderScanState> CopyForThread(const CDiscEditSet& set) const;
  // Takes a finished check's results (folders, status, flags) from a copy.
  void TakeResults(const FolderScanState& from);

  int RecordCount() const;
  std::string RecordPath(int record) const;
  int TrackCount(int record) const;
  std::string TrackFile(int record, int track) const;  // track from 1
};

// Runs the check on the state: sets shown, status, known, missing and partial.
VLMAPI_API void CheckFolderFiles(FolderScanState& state);

// The longest common parent folder ("/"-terminated) of two folders, byte by byte; empty when they
// share none.
VLMAPI_API std::string CommonParentFolder(const std::string& a, const std::string& b);
// The status text of a folder's total size: kilobytes up to 1 MiB inclusive, megabytes above.
VLMAPI_API std::string FolderSizeText(std::uint64_t totalBytes);
// The label form of a chosen folder when it lies on a labelled removable or optical medium, else
// the folder as it is.
// A "%" in the label becomes a blank.
VLMAPI_API std::string FolderLabelForm(const std::string& folder, const std::vector<MediaDrive>& drives);

// The folder part of the page's Apply, for the records of the set:
// - relocation (the current folder moved to the new one): every stored path under the current
//   folder moves under the new one; the track entries stay;
// - removal (cleared, no new folder): every record's path and every track's file name, size and
//   bit rate are emptied, and each folder's profile forgets the record;
// - attach (one record, none attached before, new files listed): the record takes the folder and
//   each track its file, and the folder's profile names the record.
// Written records are marked dirty; the cleared flag is reset. True when records were written.
VLMAPI_API bool ApplyFolderChange(CDiscEditSet& set, FolderScanState& state, const std::string& iniSection);
// Whether ApplyFolderChange would relocate, remove or attach anything.
VLMAPI_API bool HasFolderChange(const CDiscEditSet& set, const FolderScanState& state);

// The per-folder profile. Only absolute folders have one: a label form names no folder here.
VLMAPI_API std::string FolderIniPath(const std::string& folder);
// The record id the folder's profile names in the section, when it reads as hexadecimal.
VLMAPI_API std::optional<plat::DWORD> ReadFolderIniId(const std::string& folder, const std::string& section);
VLMAPI_API bool WriteFolderIniId(const std::string& folder, const std::string& section, plat::DWORD id);
// Removes the key only when it names this record; true when it was removed.
VLMAPI_API bool RemoveFolderIniId(const std::string& folder, const std::string& section, plat::DWORD id);

}  // namespace vlmapi
