// The media scanner's listing, album identity, record search and the media-library folder list.
// The folder scan itself (ScanFolder) is in folder_scan.cpp.
#include "medialib/media_scanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "plat/com/vlm_codes.h"
#include "plat/drives/drives.h"
#include "plat/text/ascii.h"
#include "plat/text/text.h"
#include "plat/win32_errors.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/host_app.h"
#include "vlmimg/trace_log.h"

namespace vlmapi {
namespace {

// Seconds between 1601 and 1970, and 100 ns units per second: the stamp sums file times in the
// units and epoch the stored stamps were made with.
constexpr std::uint64_t kEpochDifference = 11644473600ull;
constexpr std::uint64_t kTicksPerSecond = 10000000ull;

plat::DWORD StampOf(const struct stat& st) {
  const std::uint64_t seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec) + kEpochDifference;
  const std::uint64_t ticks = seconds * kTicksPerSecond + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
  return static_cast<plat::DWORD>(ticks & 0xFFFFFFFFu);
}

bool LessNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = plat::AsciiLower(a[i]), y = plat::AsciiLower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // names equal but for case: a fixed order all the same
}

bool HasExtension(const std::string& name, std::string_view extension) {
  if (name.size() < extension.size() + 1) return false;
  const std::size_t dot = name.size() - extension.size() - 1;
  return name[dot] == '.' && plat::EqualsAsciiNoCase(std::string_view(name).substr(dot + 1), extension);
}

plat::DWORD Win32ErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return static_cast<plat::DWORD>(plat::ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
      return static_cast<plat::DWORD>(plat::ERROR_ACCESS_DENIED);
    case ENAMETOOLONG:
      return static_cast<plat::DWORD>(plat::ERROR_FILENAME_EXCED_RANGE);
    default:
      return static_cast<plat::DWORD>(plat::ERROR_IO_DEVICE);
  }
}

void Trace(vlmimg::CTraceLog* log, const std::string& text) {
  if (log && log->enabled) log->Write(text.c_str(), plat::TRUE);
}

}  // namespace

// One listed directory entry: a regular file (links followed) whose name does not begin with ".".
struct FolderFile {
  std::string name;
  plat::DWORD stamp = 0;
};

// Reads the folder once; the searches by extension then pick from this list. Entries that are
// folders, FIFOs, devices, sockets or links that lead nowhere (or in a loop) are left out.
static bool ReadFolder(const std::string& folder, std::vector<FolderFile>* files, int* error) {
  DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
  if (!dir) {
    *error = errno;
    return false;
  }
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    files->push_back({entry->d_name, StampOf(st)});
  }
  ::closedir(dir);
  std::sort(files->begin(), files->end(), [](const FolderFile& a, const FolderFile& b) { return LessNoCase(a.name, b.name); });
  return true;
}

bool ListFilesByExtension(const std::string& folder, const std::vector<std::string>& extensions,
                          std::vector<std::string>* names, plat::DWORD* stamp, int* error) {
  std::vector<FolderFile> listing;
  int ignored = 0;
  if (!ReadFolder(folder, &listing, error ? error : &ignored)) return false;
  std::vector<bool> taken(listing.size(), false);
  for (const std::string& extension : extensions) {
    for (std::size_t i = 0; i < listing.size(); ++i) {
      if (taken[i] || !HasExtension(listing[i].name, extension)) continue;
      taken[i] = true;
      names->push_back(listing[i].name);
      if (stamp) *stamp += listing[i].stamp;
    }
  }
  return true;
}

// ---- album id ----

void CAlbumIdSums::Add(plat::DWORD audioSize) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(offset_));
  for (const char* p = digits; *p; ++p) digitSum_ += static_cast<plat::DWORD>(*p - '0');
  sizeSum_ += audioSize;
  offset_ += audioSize;
  ++files_;
}

plat::DWORD CAlbumIdSums::AlbumId() const {
  const plat::DWORD count = static_cast<plat::DWORD>(std::min(files_, 99));
  return ((digitSum_ % 255) << 24) | (sizeSum_ << 8) | (101 + count);
}

// ---- folder list ----

void LoadMediaFolderList(CMediaFolderList* list, CSettingsRecord* settings) {
  if (!list || !settings) return;
  list->entries.clear();
  for (int i = 0;; ++i) {
    const std::string pathKey = "f" + std::to_string(i);
    std::string path;
    settings->GetSettingString(&path, "medialib", pathKey.c_str(), "");
    if (path.empty()) break;
    const std::string timeKey = "l" + std::to_string(i);
    list->entries.push_back({path, settings->GetSettingInt("medialib", timeKey.c_str(), 0)});
  }
  list->modified = false;
}

void SaveMediaFolderList(CMediaFolderList* list, CSettingsRecord* settings) {
  if (!list || !settings) return;
  const int count = static_cast<int>(list->entries.size());
  for (int i = 0; i < count; ++i) {
    const MediaFolderEntry& entry = list->entries[static_cast<std::size_t>(i)];
    settings->SetSettingString("medialib", ("f" + std::to_string(i)).c_str(), entry.path.c_str());
    // The settings keep a 32-bit value; times up to 2106 fit when read back as unsigned.
    settings->SetSettingInt("medialib", ("l" + std::to_string(i)).c_str(), static_cast<int>(entry.time));
  }
  settings->SetSettingString("medialib", ("f" + std::to_string(count)).c_str(), "");
  list->modified = false;
}

// ---- scanner ----

// ---- record search memo ----

// What the record search learnt of one catalog's album records: their stored location and track 1
// file name by id. Folders whose files give the same album id share one chain of ids (id, id + 256,
// ...), and each new one would otherwise open every record of the chain before it finds its slot:
// with the memo a folder opens only the record it ends with. The memo holds while the catalog file
// is the one noted (every save changes its times), apart from the scanner's own writes, which it
// learns as it makes them. Its answers are checked against the catalog all the same: a record it
// names as the folder's is opened and tested, and a slot it thinks free is probed before a record
// is created there.
struct CMediaScanner::AlbumSearchMemo {
  struct Album {
    std::string path;
    std::string firstTrack;
  };
  struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0;
    bool operator==(const FileStamp&) const = default;
  };

  tarvik::ICatalogDatabase* database = nullptr;
  std::string catalogPath;
  FileStamp stamp;
  std::unordered_map<plat::DWORD, Album> albums;
  std::unordered_map<std::string, std::vector<plat::DWORD>> byPath;  // stored location -> ids
  std::unordered_map<plat::DWORD, plat::DWORD> chainEnd;  // chain start -> first id on not known as a record

  static std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
  }

  void Clear() {
    albums.clear();
    byPath.clear();
    chainEnd.clear();
  }

  void Learn(plat::DWORD id, const CRecordRef& record) {
    Album album;
    record.GetText(&album.path, album_fields::kPath, 0, "");
    record.GetText(&album.firstTrack, album_fields::kTrackFileName, 1, "");
    auto [it, added] = albums.try_emplace(id);
    if (!added && it->second.path != album.path) std::erase(byPath[it->second.path], id);
    if (added || it->second.path != album.path) byPath[album.path].push_back(id);
    it->second = std::move(album);
  }

  // The first id of the chain from `start` on that is not known as a record; every one before it
  // is a known record.
  plat::DWORD KnownEnd(plat::DWORD start) {
    plat::DWORD& end = chainEnd.try_emplace(start, start).first->second;
    while (albums.contains(end) && ((end - start) >> 8) < (1u << 24) - 1) end += 256;
    return end;
  }
};

CMediaScanner::AlbumSearchMemo* CMediaScanner::SearchMemoFor(tarvik::ICatalogDatabase* database) {
  plat::WCHAR buffer[4096] = {};
  plat::DWORD length = 0;
  std::string path;
  if (database && plat::SUCCEEDED(database->GetInfo(tarvik::kInfoCatalogPath, sizeof buffer, buffer, &length)))
    path = plat::Utf16ToUtf8(std::u16string_view(buffer, std::min<std::size_t>(length, std::size(buffer) - 1)));
  const auto stamp = AlbumSearchMemo::StampOf(path);
  // Without a file to watch, nothing tells when the memo goes stale: every search asks the catalog.
  if (!stamp || location_.empty()) {
    searchMemo_.reset();
    return nullptr;
  }
  if (!searchMemo_ || searchMemo_->database != database || searchMemo_->catalogPath != path) {
    searchMemo_ = std::make_unique<AlbumSearchMemo>();
    searchMemo_->database = database;
    searchMemo_->catalogPath = path;
  } else if (*stamp != searchMemo_->stamp) {
    searchMemo_->Clear();
  }
  searchMemo_->stamp = *stamp;
  return searchMemo_.get();
}

void CMediaScanner::NoteAlbumWritten(const CRecordRef& record, bool saved) {
  if (!searchMemo_) return;
  if (!saved || !record.record) {
    searchMemo_->Clear();
    return;
  }
  searchMemo_->Learn(record.id, record);
  // Whatever this scan and its host wrote is known now.
  if (const auto stamp = AlbumSearchMemo::StampOf(searchMemo_->catalogPath)) searchMemo_->stamp = *stamp;
  else searchMemo_.reset();
}

void CMediaScanner::NoteGroupCommitted(bool committed) {
  if (!searchMemo_) return;
  if (!committed) {
    searchMemo_->Clear();
    return;
  }
  // The commit was this scanner's own: what the memo learnt of its saves is what the file holds.
  if (const auto stamp = AlbumSearchMemo::StampOf(searchMemo_->catalogPath)) searchMemo_->stamp = *stamp;
  else searchMemo_.reset();
}

CMediaScanner::CMediaScanner(IMediaScanHost* host) : host_(host) {}
CMediaScanner::~CMediaScanner() = default;

std::vector<std::string> CMediaScanner::SplitExtensions(const std::string& setting) {
  const std::string text = setting.empty() ? std::string(kDefaultMediaExtensions) : setting;
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool separator = u < 0x80 && (std::isspace(u) || std::ispunct(u));
    if (!separator) {
      piece += c;
    } else if (!piece.empty()) {
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

void CMediaScanner::LoadExtensions() {
  std::string setting;
  if (vlmimg::IHostApp* app = GetHostApp()) setting = app->Profile().GetProfileString("Settings", "MediaFileExtensions", "");
  extensions_ = SplitExtensions(setting);
}

plat::BOOL CMediaScanner::ListFolderFiles(const char* folderText, std::vector<MediaFileEntry>* files,
                                          plat::DWORD* stamp, plat::BOOL reportErrors) {
  if (extensions_.empty()) LoadExtensions();
  const std::string folder = folderText ? folderText : "";
  vlmimg::CTraceLog* log = host_ ? host_->GetTraceLog() : nullptr;
  plat::DWORD sum = 0;
  std::vector<FolderFile> listing;
  int error = 0;
  const bool readable = ReadFolder(folder, &listing, &error);
  // Every name is listed once, whichever extensions (or repeats of one) match it first.
  std::vector<bool> taken(listing.size(), false);
  for (const std::string& extension : extensions_) {
    Trace(log, folder + "/*." + extension);
    if (!readable) {
      Trace(log, "FindFirstFile returned INVALID_HANDLE_VALUE");
      char line[32];
      std::snprintf(line, sizeof line, "GetLastError = %08x", static_cast<unsigned>(Win32ErrorOf(error)));
      Trace(log, line);
      continue;
    }
    for (std::size_t i = 0; i < listing.size(); ++i) {
      if (taken[i] || !HasExtension(listing[i].name, extension)) continue;
      taken[i] = true;
      files->push_back({listing[i].name, listing[i].name, -1});
      sum += listing[i].stamp;
    }
  }
  if (reportErrors && !readable && host_) host_->ReportFolderError(folder.c_str(), Win32ErrorOf(error));
  // A changed notes or cover file changes the stamp too.
  static constexpr std::string_view kSideFiles[] = {"txt", "jpg", "jpeg", "png", "bmp"};
  for (std::size_t i = 0; i < listing.size(); ++i) {
    if (taken[i]) continue;
    for (const std::string_view extension : kSideFiles) {
      if (HasExtension(listing[i].name, extension)) {
        sum += listing[i].stamp;
        break;
      }
    }
  }
  if (stamp) *stamp = sum;
  return files && !files->empty() ? plat::TRUE : plat::FALSE;
}

namespace {

bool IsRemovableOrOptical(const plat::drives::FolderDrive& drive) {
  return drive.type == plat::drives::DriveType::kRemovable || drive.type == plat::drives::DriveType::kCdRom;
}

std::string LocationOnDrive(const std::string& folder, const std::optional<plat::drives::FolderDrive>& drive) {
  if (!drive || drive->label.empty() || !IsRemovableOrOptical(*drive)) return folder;
  std::string label = drive->label;
  std::replace(label.begin(), label.end(), '%', ' ');
  return "%" + label + "%" + drive->pathInMount;
}

}  // namespace

std::string CMediaScanner::FolderLocation(const std::string& folder) {
  return LocationOnDrive(folder, plat::drives::DescribeFolderDrive(folder));
}

std::string CMediaScanner::LocationForScan(const std::string& folder) {
  // Describing a drive reads the whole mount table. Within one run the folders of a device that
  // is neither removable nor optical are stored as they are, so the table is read once per such
  // device; a removable medium is described every time, as its label is part of the location.
  struct stat info {};
  const bool known = inRun_ && ::stat(folder.c_str(), &info) == 0;
  const auto device = static_cast<std::uint64_t>(info.st_dev);
  if (known && std::find(fixedDevices_.begin(), fixedDevices_.end(), device) != fixedDevices_.end()) return folder;
  const auto drive = plat::drives::DescribeFolderDrive(folder);
  // Only a mount that is the folder's own device says what that device is (a path through a link
  // to another device is described by the mount the path names).
  if (known && drive && !IsRemovableOrOptical(*drive) && drive->mount.major == major(info.st_dev) &&
      drive->mount.minor == minor(info.st_dev))
    fixedDevices_.push_back(device);
  return LocationOnDrive(folder, drive);
}

bool CMediaScanner::OwnsAlbum(const std::string& storedPath, const std::string& firstTrack) const {
  // A copied folder holds the same file names as its original: the stored location tells them
  // apart, so the copy never takes over the original's record.
  if (!storedPath.empty() && !location_.empty() && storedPath != location_) return false;
  for (int i = 0; i < fileCount_; ++i)
    if (files_[i].fileName == firstTrack) return true;
  return false;
}

plat::BOOL CMediaScanner::IsOwnRecord(const CRecordRef* record) const {
  if (!record || !record->record) return plat::FALSE;
  std::string storedPath;
  record->GetText(&storedPath, album_fields::kPath, 0, "");
  std::string firstTrack;
  record->GetText(&firstTrack, album_fields::kTrackFileName, 1, "");
  return OwnsAlbum(storedPath, firstTrack) ? plat::TRUE : plat::FALSE;
}

plat::BOOL CMediaScanner::IsRecordOfMovedFolder(const CRecordRef* record) const {
  if (!record || !record->record || location_.empty()) return plat::FALSE;
  std::string storedPath;
  record->GetText(&storedPath, album_fields::kPath, 0, "");
  if (storedPath.empty() || storedPath == location_ || storedPath[0] == '%') return plat::FALSE;
  struct stat info {};
  // Only a folder that certainly is not there counts: one that cannot be looked at may return.
  return ::stat(storedPath.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR) ? plat::TRUE : plat::FALSE;
}

std::unique_ptr<CRecordRef> CMediaScanner::FindAlbumRecord(const CRecordRef* given, plat::DWORD* albumId,
                                                           const CRecordRef* candidate, plat::BOOL* existed) {
  *existed = plat::FALSE;
  if (given) return std::make_unique<CRecordRef>(*given);
  // The record the folder's ini file names is its own, or was until the folder was renamed or
  // moved: a copy beside an original that is still there goes on to a record of its own.
  if (candidate && candidate->record && (IsOwnRecord(candidate) || IsRecordOfMovedFolder(candidate))) {
    *albumId = candidate->id;
    *existed = plat::TRUE;
    return std::make_unique<CRecordRef>(*candidate);
  }
  tarvik::ICatalogDatabase* database = host_ ? host_->GetDatabase() : nullptr;
  if (!database) return nullptr;
  host_->BeginRecordSearch();
  std::uint32_t probe = 0;
  if (AlbumSearchMemo* memo = SearchMemoFor(database)) {
    // The records the memo knows from the chain's start on, one after the other, are answered
    // from the memo: the first of them that is this folder's, else the first id after them.
    const plat::DWORD start = *albumId;
    const plat::DWORD end = memo->KnownEnd(start);
    const std::uint32_t known = (end - start) >> 8;
    std::optional<std::uint32_t> own;
    for (const std::string& path : {location_, std::string()}) {
      const auto found = memo->byPath.find(path);
      if (found == memo->byPath.end()) continue;
      for (const plat::DWORD id : found->second) {
        const plat::DWORD offset = id - start;
        if ((offset & 0xFF) != 0 || (offset >> 8) >= known) continue;
        const AlbumSearchMemo::Album& album = memo->albums.at(id);
        if (OwnsAlbum(album.path, album.firstTrack) && (!own || (offset >> 8) < *own)) own = offset >> 8;
      }
    }
    if (own) {
      const plat::DWORD id = start + (*own << 8);
      auto ref = std::make_unique<CRecordRef>();
      ref->id = id;
      if (plat::SUCCEEDED(database->GetRecord(kAlbumRecordKind, id, 0, ref->record.ReleaseAndGetAddressOf())) &&
          ref->record && IsOwnRecord(ref.get())) {
        *albumId = id;
        *existed = plat::TRUE;
        return ref;
      }
      // Someone else changed the catalog meanwhile: search it from the start, as without a memo.
      memo->Clear();
    } else {
      probe = known;
      *albumId = end;
    }
  }
  // The low byte never changes, so there are at most 2^24 ids; the search ends far sooner,
  // because only a record of another folder makes it go on.
  for (; probe < (1u << 24); ++probe, *albumId += 256) {
    plat::ComPtr<tarvik::ICatalogRecord> opened;
    const plat::HRESULT hr = database->GetRecord(kAlbumRecordKind, *albumId, 0, opened.ReleaseAndGetAddressOf());
    if (hr == plat::VLM_E_RECORD_NOT_FOUND) {
      plat::ComPtr<tarvik::ICatalogRecord> created;
      if (plat::FAILED(database->CreateRecord(kAlbumRecordKind, *albumId, created.ReleaseAndGetAddressOf())) || !created)
        return nullptr;
      auto ref = std::make_unique<CRecordRef>();
      ref->record = std::move(created);
      ref->id = *albumId;
      return ref;
    }
    // Any failure other than "no such record" (a damaged or closed catalog) ends the search:
    // probing further ids could not succeed and would only take long.
    if (plat::FAILED(hr) || !opened) return nullptr;
    CRecordRef ref;
    ref.record = std::move(opened);
    ref.id = *albumId;
    if (searchMemo_) searchMemo_->Learn(ref.id, ref);
    if (IsOwnRecord(&ref)) {
      *existed = plat::TRUE;
      return std::make_unique<CRecordRef>(std::move(ref));
    }
  }
  return nullptr;
}

void CMediaScanner::EndScan() {
  files_ = nullptr;
  fileCount_ = 0;
  location_.clear();
}

void CMediaScanner::OnFilesScanned() {}
plat::BOOL CMediaScanner::IgnoreFolderIni() { return plat::FALSE; }

void CMediaScanner::OrderTracks(plat::BOOL allTracksNumbered, MediaFileInfo* files, int count) {
  OrderMediaTracks(allTracksNumbered, files, count);
}

}  // namespace vlmapi
