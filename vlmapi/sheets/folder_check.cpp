/*
 * Finds the folder a set of album records is attached to, checks that the tracks' files are there,
 * and writes a changed folder back to the records. CheckFolderFiles chooses the folder to show,
 * then walks the track files into one tally that becomes the status text. Records are read through
 * FolderScanState, either from the live edit set or from the snapshot CopyForThread makes, and
 * TakeResults brings a copy's outcome back. ApplyFolderChange is the writing half: it relocates,
 * empties or attaches records. Folders in label form are resolved over the mounted media before
 * their files are examined.
 */
#include "sheets/folder_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <strings.h>

#include "medialib/media_scanner.h"
#include "plat/ini/ini_file.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/disc_edit_set.h"

namespace vlmapi {

namespace {

constexpr std::uint64_t kKilobyteLimit = 0x100000;  // up to 1 MiB the size shows in kilobytes

// stat follows links, so a link to a directory counts as one; a path that cannot be examined
// counts as no directory.
bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An empty prefix matches nothing, so while no current folder is known no path counts as lying
// under it.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// Adds a slash only where the folder lacks one: "/a" and "/a/" both give "/a/x" for the name "x".
std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The extension keeps its dot and starts at the last one: "a.b.mp3" gives ".mp3". A name without a
// dot has an empty extension.
std::string ExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The size of a regular file opened for reading (links followed, never blocking on a FIFO);
// nullopt when it cannot be opened or measured.
std::optional<std::uint64_t> ReadableFileSize(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Measuring through the open descriptor describes the very file that was opened, even if the
  // path is renamed meanwhile.
  const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

enum class FileFound { kMissing, kPresent, kElsewhereInCase };

// A stored name that does not open may still be there under another case of its name (a folder
// copied from a file system that ignores case): an entry of the folder with the same extension
// whose name equals it ignoring case counts as present. A folder that cannot be listed counts
// as missing.
bool FoundIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  const std::string extension = ExtensionOf(name);
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    // Names that are equal ignoring case also have equal extensions, so this test only turns other
    // entries away early.
    if (::strcasecmp(ExtensionOf(entryName).c_str(), extension.c_str()) != 0) continue;
    if (::strcasecmp(entryName.c_str(), name.c_str()) != 0) continue;
    // A dangling or looping link is no file: it cannot be played either.
    struct stat info {};
    if (::stat(JoinPath(folder, entryName).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    found = true;
    break;
  }
  ::closedir(dir);
  return found;
}

// Rebasing: a path under the current folder moves under the new folder.
std::string Rebased(const FolderScanState& state, const std::string& path) {
  // With current "/music/a" and newFolder "/disk/b", "/music/a/cd1" becomes "/disk/b/cd1". A path
  // outside the current folder comes back unchanged.
  if (state.newFolder.empty() || !StartsWith(path, state.current)) return path;
  return state.newFolder + path.substr(state.current.size());
}

// The label form's "%LABEL%" split off: the label (empty when there is no closing "%") and the
// rest. Only for a text that begins with "%".
std::pair<std::string, std::string> SplitLabel(const std::string& folder) {
  // The search starts at 1 to step over the opening "%". "%DISC%/a" splits into "DISC" and "/a";
  // "%DISC" gives an empty label and "DISC".
  const auto close = folder.find('%', 1);
  if (close == std::string::npos) return {std::string(), folder.substr(1)};
  return {folder.substr(1, close - 1), folder.substr(close + 1)};
}

// Steps 3 and 4: the folder to show for the records.
void ChooseShownFolder(FolderScanState& state, bool& useNew) {
  const int records = state.RecordCount();
  if (records < 2) {
    // A new folder with nothing attached before, or after a removal, is shown as chosen. useNew
    // makes ExamineTrackFiles take the names from newFiles, since the records hold none for this
    // folder. The slash is added because IsAttachment accepts only a new folder that ends with
    // one.
    if (state.mode == kFolderCheckChanged && !state.newFolder.empty() && (state.current.empty() || state.cleared)) {
      if (state.newFolder.back() != '/') state.newFolder += '/';
      state.shown = state.newFolder;
      state.known = true;
      useNew = true;
      return;
    }
    const std::string path = records == 1 ? state.RecordPath(0) : std::string();
    // Without a path, shown stays empty, and CheckFolderFiles then leaves the files alone.
    if (path.empty()) return;
    state.shown = state.mode == kFolderCheckChanged ? Rebased(state, path) : path;
    // Only the opening check sets current. After a change it must keep the old folder, since
    // Rebased cuts that prefix off the stored paths.
    if (state.mode == kFolderCheckOpening) {
      state.current = state.shown;
      state.known = true;
    }
    return;
  }
  bool first = true;
  for (int i = 0; i < records; ++i) {
    std::string path = state.RecordPath(i);
    // Records without a folder take no part, so they neither shorten the common parent nor set
    // partial.
    if (path.empty()) continue;
    if (state.mode == kFolderCheckChanged) path = Rebased(state, path);
    if (first) {
      state.shown = path;
      first = false;
      continue;
    }
    // Each differing path shortens shown further: "/m/a" and "/m/b" give "/m/", and a following
    // "/m/c" leaves it at "/m/".
    if (path == state.shown) continue;
    state.partial = true;
    state.shown = CommonParentFolder(state.shown, path);
    // Every folder of this machine lies under the root: sharing only "/" is sharing none, or a
    // relocation would move every album under the chosen folder.
    if (state.shown.empty() || state.shown == "/") {
      state.shown = state.marker;
      break;
    }
  }
  // The marker stands for "no common folder" and is no path, so it must not become the current
  // folder.
  if (state.mode == kFolderCheckOpening && !state.shown.empty() && state.shown != state.marker) {
    state.current = state.shown;
    state.known = true;
  }
}

// One tally gathers the findings over all records of a check. totalKnown never returns to true
// once a file's size could not be read, because a partial sum would pass for the folder's size.
struct FileTally {
  bool missing = false;
  bool noneFound = true;
  std::uint64_t total = 0;
  bool totalKnown = true;
};

// The folder a record's files lie in, with its label resolved over the mounted media; nullopt
// when the medium is not mounted (the status or the missing flag says so then).
std::optional<std::string> ResolveFolder(FolderScanState& state, std::string folder, std::string& driveRoot,
                                         FileTally& tally, bool& stop) {
  // Only the label form needs the media; other folders are already paths on this machine.
  if (folder.empty() || folder.front() != '%') return folder;
  auto [label, rest] = SplitLabel(folder);
  bool labelSeen = false;
  // driveRoot belongs to the caller and outlives this call, so once a medium is found the later
  // records use it without another search.
  if (driveRoot.empty()) {
    for (const MediaDrive& drive : state.drives ? state.drives() : std::vector<MediaDrive>{}) {
      // A medium mounted at "/" contributes an empty prefix, or root + rest would begin with two
      // slashes. driveRoot stores it as "/" again, because an empty driveRoot means that nothing
      // was found.
      const std::string root = drive.mountPoint == "/" ? std::string() : drive.mountPoint;
      // Having the path decides the match, not the label. A matching label matters only when no
      // medium carries the path, and then selects between the two reports below.
      if (IsDirectory(root + rest)) {
        driveRoot = root.empty() ? "/" : root;
        break;
      }
      // The label is read only while none has matched, and not for the medium that carries the
      // path, which keeps slow device probes few.
      if (!labelSeen && drive.label && ::strcasecmp(drive.label().c_str(), label.c_str()) == 0) labelSeen = true;
    }
  }
  if (driveRoot.empty()) {
    // If the labelled medium is mounted but lacks the folder, the files are reported as missing.
    // The same holds after a change of folder. Otherwise the status asks for the medium, and being
    // non-empty it also keeps CheckFolderFiles from putting a size there.
    if (state.mode == kFolderCheckChanged || labelSeen) {
      tally.missing = true;
      tally.noneFound = true;
    } else {
      state.status = label.empty() ? plat::LoadString(IDS_FOLDER_NO_LABEL_NOT_MOUNTED)
                                   : plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_LABEL_NOT_MOUNTED), label);
    }
    // stop ends the walk over all remaining records, not just this one.
    stop = true;
    return std::nullopt;
  }
  // Root "/media/x" with rest "/a" gives "/media/x/a"; root "/" gives plain "/a".
  return (driveRoot == "/" ? std::string() : driveRoot) + rest;
}

void TallyTrackFile(const std::string& folder, const std::string& name, FileTally& tally) {
  const std::string file = JoinPath(folder, name);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    // The search ignoring case lists the whole folder, so it runs only after the exact name has
    // failed.
    if (!FoundIgnoringCase(folder, name)) tally.missing = true;
    return;
  }
  tally.noneFound = false;
  // Once the total is unknown it will not be shown, so further files are tested for existence but
  // no longer opened.
  if (!tally.totalKnown) return;
  const auto size = ReadableFileSize(file);
  if (size) {
    tally.total += *size;
  } else {
    // A file that exists but cannot be read is not missing; it only takes away the total.
    tally.totalKnown = false;
  }
}

// Step 6: the track files of every record.
void ExamineTrackFiles(FolderScanState& state, bool useNew, FileTally& tally) {
  std::string driveRoot;
  for (int i = 0; i < state.RecordCount(); ++i) {
    std::string folder = state.RecordPath(i);
    // A record without a folder has no files to look for, unless the new folder is about to give
    // it one.
    if (folder.empty() && !useNew) continue;
    // After a change the files are looked for where they would be under the new folder, although
    // the records still hold the old one.
    if (!state.newFolder.empty()) folder = useNew ? state.newFolder : Rebased(state, folder);
    bool stop = false;
    const auto resolved = ResolveFolder(state, folder, driveRoot, tally, stop);
    if (stop || !resolved) return;
    const int tracks = state.TrackCount(i);
    // Tracks count from 1 and newFiles from 0, so track 1 takes newFiles[0]. A track without a
    // file name is skipped and does not count as missing.
    for (int t = 1; t <= tracks; ++t) {
      std::string name;
      if (useNew) {
        if (t - 1 < static_cast<int>(state.newFiles.size())) name = state.newFiles[static_cast<std::size_t>(t - 1)].name;
      } else {
        name = state.TrackFile(i, t);
      }
      if (!name.empty()) TallyTrackFile(*resolved, name, tally);
    }
  }
}

}  // namespace

// --- Drives --------------------------------------------------------------------------------------

std::vector<MediaDrive> MediaDrivesOf(const std::vector<plat::drives::MountEntry>& table, const std::string& sysRoot,
                                      const std::function<std::string(const std::string&)>& probeLabel) {
  std::vector<MediaDrive> drives;
  for (const auto& mount : table) {
    const auto type = plat::drives::GetDriveType(mount, sysRoot);
    // Fixed disks and other mounts are left out, since only removable and optical media are
    // addressed by label.
    if (type != plat::drives::DriveType::kRemovable && type != plat::drives::DriveType::kCdRom) continue;
    // The closure keeps its own copies of the reader and the source, so it stays usable after the
    // table is gone. The device is not probed until label() is called.
    drives.push_back({mount.mountPoint, [probeLabel, source = mount.source] { return probeLabel(source); }});
  }
  return drives;
}

std::vector<MediaDrive> SystemMediaDrives() {
  return MediaDrivesOf(plat::drives::ReadMountTable(), "/sys",
                       [](const std::string& source) { return plat::drives::ProbeVolumeLabel(source); });
}

std::string FolderLabelForm(const std::string& folder, const std::vector<MediaDrive>& drives) {
  const MediaDrive* best = nullptr;
  for (const MediaDrive& drive : drives) {
    const std::string& root = drive.mountPoint;
    // The added "/" keeps a mount at "/media/cd" from claiming "/media/cd2".
    const bool under = root == "/" || folder == root || StartsWith(folder, root + "/");
    // The deepest mount point holding the folder wins, so a medium at "/media/cd" beats one at
    // "/". Between equal mount points the later table entry wins.
    if (under && (!best || root.size() >= best->mountPoint.size())) best = &drive;
  }
  if (!best || !best->label) return folder;
  std::string label = best->label();
  if (label.empty()) return folder;
  // A "%" inside the label would end it too early when SplitLabel takes the text apart.
  std::replace(label.begin(), label.end(), '%', ' ');
  // On a medium "DISC" at "/media/cd", "/media/cd/a" becomes "%DISC%/a", and the mount point
  // itself becomes "%DISC%/".
  const std::string rest = best->mountPoint == "/" ? folder : folder.substr(best->mountPoint.size());
  return "%" + label + "%" + (rest.empty() ? "/" : rest);
}

// --- The state -----------------------------------------------------------------------------------

int FolderScanState::RecordCount() const {
  // editSet chooses the source here and in the three accessors below: the live records when it is
  // set, the snapshot otherwise.
  return editSet ? editSet->GetRecordCount() : static_cast<int>(snapshot.size());
}

std::string FolderScanState::RecordPath(int record) const {
  // at() throws for an index outside the snapshot, while the live branch answers a null record
  // with an empty path.
  if (!editSet) return snapshot.at(static_cast<std::size_t>(record)).path;
  std::string path;
  if (const CRecordRef* ref = editSet->GetRecord(record)) ref->GetText(&path, album_fields::kPath, 0, "");
  return path;
}

int FolderScanState::TrackCount(int record) const {
  if (!editSet) return static_cast<int>(snapshot.at(static_cast<std::size_t>(record)).trackFiles.size());
  const CRecordRef* ref = editSet->GetRecord(record);
  const int count = ref ? ref->GetInt(album_fields::kTrackCount, 0, 0) : 0;
  // A count outside 0 to kMaxEditTracks is treated as no tracks instead of being cut to the limit.
  return count >= 0 && count <= kMaxEditTracks ? count : 0;
}

std::string FolderScanState::TrackFile(int record, int track) const {
  if (!editSet) {
    const auto& files = snapshot.at(static_cast<std::size_t>(record)).trackFiles;
    // With three files, track 3 reads files[2], and tracks 0 and 4 give an empty name.
    return track >= 1 && track <= static_cast<int>(files.size()) ? files[static_cast<std::size_t>(track - 1)]
                                                                  : std::string();
  }
  std::string name;
  if (const CRecordRef* ref = editSet->GetRecord(record)) ref->GetText(&name, album_fields::kTrackFileName, track, "");
  return name;
}

// Call this before the worker starts, on the thread that may use the edit set, because it reads
// every record. Afterwards the copy answers from its snapshot alone.
std::unique_ptr<FolderScanState> FolderScanState::CopyForThread(const CDiscEditSet& set) const {
  auto copy = std::make_unique<FolderScanState>();
  copy->mode = kFolderCheckChanged;
  copy->marker = set.GetMarker();
  copy->current = current;
  copy->newFolder = newFolder;
  copy->shown = shown;
  copy->status = status;
  copy->cleared = cleared;
  copy->known = known;
  copy->missing = missing;
  copy->partial = partial;
  copy->newFiles = newFiles;
  copy->drives = drives;
  // A temporary state over the live set lends its accessors, so the snapshot follows the same
  // rules for null records and track counts as a check on the live set.
  FolderScanState live;
  live.editSet = &set;
  for (int i = 0; i < live.RecordCount(); ++i) {
    RecordFolderSnapshot record;
    record.path = live.RecordPath(i);
    for (int t = 1, tracks = live.TrackCount(i); t <= tracks; ++t) record.trackFiles.push_back(live.TrackFile(i, t));
    copy->snapshot.push_back(std::move(record));
  }
  return copy;
}

// newFolder is taken too, because the check may have added its final slash. Mode, marker, file
// list, media source and record source stay the receiver's own.
void FolderScanState::TakeResults(const FolderScanState& from) {
  current = from.current;
  newFolder = from.newFolder;
  shown = from.shown;
  status = from.status;
  cleared = from.cleared;
  known = from.known;
  missing = from.missing;
  partial = from.partial;
}

// --- The check -----------------------------------------------------------------------------------

std::string CommonParentFolder(const std::string& a, const std::string& b) {
  std::size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  // Cutting after the last shared slash keeps half names out: "/music/abba" and "/music/abc" share
  // "/music/ab", which gives "/music/". Two equal paths also lose their last part, so
  // ChooseShownFolder skips those beforehand.
  const auto slash = a.substr(0, common).rfind('/');
  return slash == std::string::npos ? std::string() : a.substr(0, slash + 1);
}

std::string FolderSizeText(std::uint64_t totalBytes) {
  // 1048576 bytes still show as 1024 kilobytes, while 1572864 show as 1.50 megabytes. The kilobyte
  // division drops the remainder, so 1023 bytes show as 0.
  if (totalBytes <= kKilobyteLimit)
    return plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_SIZE_KB), std::to_string(totalBytes / 1024));
  char megabytes[64];
  std::snprintf(megabytes, sizeof megabytes, "%.2f", static_cast<double>(totalBytes) / (1024.0 * 1024.0));
  return plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_SIZE_MB), std::string(megabytes));
}

void CheckFolderFiles(FolderScanState& state) {
  // The results of an earlier run are cleared first. known is kept, since a later check still
  // relies on the folder found when the page opened.
  state.shown.clear();
  state.status.clear();
  state.missing = false;
  state.partial = false;
  // A change without a new folder is a removal: nothing is left to show or examine.
  if (state.mode == kFolderCheckChanged && state.newFolder.empty()) return;
  bool useNew = false;
  ChooseShownFolder(state, useNew);
  if (state.known && !state.shown.empty() && state.shown != state.marker) {
    FileTally tally;
    ExamineTrackFiles(state, useNew, tally);
    if (tally.missing) {
      // Missing files take precedence over the size and over any status set during the walk.
      state.status = plat::LoadString(tally.noneFound ? IDS_FOLDER_NO_FILES_FOUND : IDS_FOLDER_SOME_FILES_MISSING);
      state.missing = true;
    } else if (tally.totalKnown && state.status.empty()) {
      state.status = plat::FormatPlaceholders(plat::LoadString(IDS_FOLDER_STATUS_SIZE), FolderSizeText(tally.total));
    }
  }
  // The label form shows the folder inside the medium; the label itself is not part of the path.
  if (!state.shown.empty() && state.shown.front() == '%' && state.shown != state.marker)
    state.shown = SplitLabel(state.shown).second;
}

// --- Apply ---------------------------------------------------------------------------------------

namespace {

// Drops one final slash but leaves "/" whole, since an empty path would mean no folder.
std::string WithoutTrailingSlash(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The record field is an int, so the size is limited to its range: -1 is stored as 0 and
// 3000000000 as 2147483647.
int StoredFileSize(std::int64_t size) {
  return static_cast<int>(std::clamp<std::int64_t>(size, 0, std::numeric_limits<int>::max()));
}

bool RelocateOrRemove(CDiscEditSet& set, FolderScanState& state, const std::string& iniSection) {
  const bool removal = state.newFolder.empty() && state.cleared;
  // Only a real folder moves: every stored path starts with the root.
  if (!removal && (state.current.empty() || state.current == "/")) return false;
  bool written = false;
  for (int i = 0; i < set.GetRecordCount(); ++i) {
    const CRecordRef* ref = set.GetRecord(i);
    std::string path;
    if (!ref || ref->GetText(&path, album_fields::kPath, 0, "").empty()) continue;
    if (!removal) {
      if (!StartsWith(path, state.current)) continue;
      // A path equal to the current folder leaves just newFolder with its slash: "/m/a" moved to
      // "/d/b/" gives "/d/b/", stored as "/d/b".
      const std::string moved = WithoutTrailingSlash(state.newFolder + path.substr(state.current.size()));
      ref->SetText(album_fields::kPath, 0, moved.c_str());
    } else {
      ref->SetText(album_fields::kPath, 0, "");
      // The count bounds the writes below, so a negative one clears no tracks and an oversized one
      // stops at kMaxEditTracks.
      const int tracks = std::clamp(ref->GetInt(album_fields::kTrackCount, 0, 0), 0, kMaxEditTracks);
      for (int t = 1; t <= tracks; ++t) {
        ref->SetText(album_fields::kTrackFileName, t, "");
        ref->SetInt(album_fields::kTrackBitRate, t, 0);
        ref->SetInt(album_fields::kTrackSize, t, 0);
      }
      // path was read before the field was emptied, so it still names the old folder. The result
      // is ignored: a profile that cannot be changed does not hold up the removal.
      RemoveFolderIniId(path, iniSection, ref->id);
    }
    set.SetDirty(i);
    written = true;
  }
  return written;
}

bool Attach(CDiscEditSet& set, FolderScanState& state, const std::string& iniSection) {
  const CRecordRef* ref = set.GetRecord(0);
  if (!ref) return false;
  const std::string folder = WithoutTrailingSlash(state.newFolder);
  ref->SetText(album_fields::kPath, 0, folder.c_str());
  for (std::size_t i = 0; i < state.newFiles.size(); ++i) {
    const int track = static_cast<int>(i) + 1;
    // Files are assigned by their place in the list: newFiles[0] goes to track 1.
    ref->SetText(album_fields::kTrackFileName, track, state.newFiles[i].name.c_str());
    ref->SetInt(album_fields::kTrackBitRate, track, state.newFiles[i].bitRate);
    ref->SetInt(album_fields::kTrackSize, track, StoredFileSize(state.newFiles[i].size));
  }
  set.SetDirty(0);
  // The attachment stands even if the profile cannot be written, as for a folder in label form.
  WriteFolderIniId(folder, iniSection, ref->id);
  return true;
}

}  // namespace

namespace {

bool IsRelocationOrRemoval(const FolderScanState& state) {
  // An empty new folder counts only together with cleared; by itself it means that nothing was
  // chosen.
  return !state.current.empty() && state.current != state.newFolder && (!state.newFolder.empty() || state.cleared);
}

bool IsAttachment(const CDiscEditSet& set, const FolderScanState& state) {
  // This needs an empty current folder and IsRelocationOrRemoval a non-empty one, so the two never
  // hold together.
  return set.GetRecordCount() <= 1 && state.current.empty() && !state.newFolder.empty() &&
         state.newFolder.back() == '/' && !state.newFiles.empty();
}

}  // namespace

bool HasFolderChange(const CDiscEditSet& set, const FolderScanState& state) {
  return IsRelocationOrRemoval(state) || IsAttachment(set, state);
}

bool ApplyFolderChange(CDiscEditSet& set, FolderScanState& state, const std::string& iniSection) {
  bool written = false;
  if (IsRelocationOrRemoval(state)) {
    written = RelocateOrRemove(set, state, iniSection);
    // The removal request is used up here, whether or not a record was written.
    state.cleared = false;
  } else if (IsAttachment(set, state)) {
    written = Attach(set, state, iniSection);
  }
  return written;
}

// --- The folder's profile ------------------------------------------------------------------------

std::string FolderIniPath(const std::string& folder) { return JoinPath(folder, kFolderIniName); }

std::optional<plat::DWORD> ReadFolderIniId(const std::string& folder, const std::string& section) {
  // A label form or relative path is turned away before the file system is touched.
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  std::string text = plat::ini::GetProfileString(FolderIniPath(folder), section, "ID", "");
  if (text.size() > 30) text.resize(30);
  unsigned long id = 0;
  // The width limits the number to eight characters: "0000002a" reads as 42. Text that does not
  // start as a hexadecimal number gives no id.
  if (std::sscanf(text.c_str(), "%08lx", &id) != 1) return std::nullopt;
  return static_cast<plat::DWORD>(id);
}

bool WriteFolderIniId(const std::string& folder, const std::string& section, plat::DWORD id) {
  // The folder must already exist; otherwise there is nowhere to put the profile.
  if (folder.empty() || folder.front() != '/' || !IsDirectory(folder)) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(id));
  return plat::ini::WriteProfileString(FolderIniPath(folder), section, "ID", text);
}

bool RemoveFolderIniId(const std::string& folder, const std::string& section, plat::DWORD id) {
  const auto stored = ReadFolderIniId(folder, section);
  // A profile naming another record stays as it is, so removing one attachment does not undo
  // another's.
  if (!stored || *stored != id) return false;
  plat::ini::IniFile ini;
  if (ini.Load(FolderIniPath(folder)) != plat::RegularFileResult::kOk) return false;
  if (!ini.Remove(section, "ID")) return false;
  return ini.Save(FolderIniPath(folder));
}

}  // namespace vlmapi
