// The media scanner's listing, album identity, record search and the media-library folder list.
// The folder scan itself (ScanFolder) is in folder_scan.cpp.
#include "medialib/media_scanner.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "plat/com/vlm_codes.h"
#include "plat/drives/drives.h"
#include "plat/text/ascii.h"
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

std::string CMediaScanner::FolderLocation(const std::string& folder) {
  const auto drive = plat::drives::DescribeFolderDrive(folder);
  if (!drive || drive->label.empty()) return folder;
  if (drive->type != plat::drives::DriveType::kRemovable && drive->type != plat::drives::DriveType::kCdRom) return folder;
  std::string label = drive->label;
  std::replace(label.begin(), label.end(), '%', ' ');
  return "%" + label + "%" + drive->pathInMount;
}

plat::BOOL CMediaScanner::IsOwnRecord(const CRecordRef* record) const {
  if (!record || !record->record) return plat::FALSE;
  // A copied folder holds the same file names as its original: the stored location tells them
  // apart, so the copy never takes over the original's record.
  std::string storedPath;
  record->GetText(&storedPath, album_fields::kPath, 0, "");
  if (!storedPath.empty() && !location_.empty() && storedPath != location_) return plat::FALSE;
  std::string firstTrack;
  record->GetText(&firstTrack, album_fields::kTrackFileName, 1, "");
  for (int i = 0; i < fileCount_; ++i)
    if (files_[i].fileName == firstTrack) return plat::TRUE;
  return plat::FALSE;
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
  // The low byte never changes, so there are at most 2^24 ids; the search ends far sooner,
  // because only a record of another folder makes it go on.
  for (std::uint32_t probe = 0; probe < (1u << 24); ++probe, *albumId += 256) {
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
