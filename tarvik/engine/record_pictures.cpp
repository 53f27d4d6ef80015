// Pictures of records: streams in `cd_data` named after the picture and the record id, or JPEG
// files in the covers folder beside the catalog; and the thumbnail caches they invalidate.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/engine_codes.h"
#include "engine/engine_log.h"
#include "engine/storage_lock.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database_state.h"
#include "plat/com/error_info.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage_types.h"
#include "plat/text/compare.h"
#include "plat/text/text.h"
#include "vlmimg/error_codes.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr std::uint32_t kPictureAsFile = 1;     // SetPicture, DeletePicture
constexpr std::uint32_t kPictureFilePreferred = 2;  // GetPicture
constexpr std::uint32_t kPictureStream = 4;     // DeletePicture

std::u16string PictureStreamName(const std::string& name, std::uint32_t id) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(id));
  return Utf8ToUtf16(name + hex);
}

// The bytes of a covers-folder file as a CoTaskMem block; false when it does not open or is empty.
// The file is opened inside its folder without following a link (a link planted in the covers
// folder must not hand out a file from elsewhere), and without waiting on a FIFO.
// *folderMissing (optional): the folder itself does not exist.
bool ReadCoverFile(const std::string& path, std::uint8_t** bytes, std::uint32_t* size, bool* folderMissing = nullptr) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return false;
  const int folder = ::open(path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    if (folderMissing) *folderMissing = errno == ENOENT;
    return false;
  }
  const int fd = ::openat(folder, path.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 0x7FFFFFFF;
  const auto length = ok ? static_cast<std::uint32_t>(st.st_size) : 0;
  std::uint8_t* block = nullptr;
  if (ok && bytes) {
    block = static_cast<std::uint8_t*>(CoTaskMemAlloc(length));
    std::uint32_t done = 0;
    while (block && done < length) {
      const ssize_t n = ::read(fd, block + done, length - done);
      if (n <= 0) break;
      done += static_cast<std::uint32_t>(n);
    }
    ok = block && done == length;
    if (!ok) CoTaskMemFree(block);
  }
  ::close(fd);
  if (!ok) return false;
  if (bytes) *bytes = block;
  *size = length;
  return true;
}

enum class CoverFileWrite { kWritten, kFailed, kNoFolder };

// A cover file waiting for its lock to commit is named after the cover's file with a leading dot
// and this ending: no reader and no backup takes it for a cover (those look at "*.jpg" only).
constexpr std::string_view kStagedEnding = ".staged";

bool IsStagedName(std::string_view name) {
  return name.size() > kStagedEnding.size() + 1 && name.front() == '.' && name.ends_with(kStagedEnding) &&
         name.find(".jpg.") != std::string_view::npos;
}

// Writes the bytes whole into a new file beside `path` under a name of its own (*staged), synced
// to the disk, so that the rename that later puts it in place never shows a part of it. kNoFolder:
// the covers folder can never exist (its name is longer than the file system allows, as for a
// catalog of a 253-255-byte name). *error receives the errno of a failed write.
CoverFileWrite WriteStagedFile(const std::string& path, const std::uint8_t* bytes, std::uint32_t size,
                               std::string* staged, int* error) {
  *error = 0;
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return CoverFileWrite::kFailed;
  std::error_code ec;
  std::filesystem::create_directories(path.substr(0, slash), ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + "." +
                             std::to_string(::getpid()) + "-" + std::to_string(++counter) + std::string(kStagedEnding);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;  // left by a writer that was killed
    if (fd < 0) {
      *error = errno;
      return *error == ENAMETOOLONG ? CoverFileWrite::kNoFolder : CoverFileWrite::kFailed;
    }
    std::uint32_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::uint32_t>(n);
    }
    // An empty file (a removal's mark) has no bytes to keep: a lock that removes many covers does
    // not wait for the disk once for each.
    if (!*error && size > 0 && ::fdatasync(fd) != 0) *error = errno;
    if (::close(fd) != 0 && !*error) *error = errno;
    if (*error) {
      ::unlink(name.c_str());
      return CoverFileWrite::kFailed;
    }
    *staged = name;
    return CoverFileWrite::kWritten;
  }
  return CoverFileWrite::kFailed;
}

// What the error object names for a covers-folder call that failed with `error`. A cause that the
// catalog file meets too is named as the catalog names it, so that the user reads one sentence for
// it whichever file failed: a folder that refuses writing (a read-only medium, a folder of another
// user) as the catalog that is read-only, which is what a lock says whose file refuses writing; a
// full disk and a failing device by the codes of the catalog's storage. Any other cause by its
// Win32 number, or the site's own code for an errno without one.
HRESULT CoverFileCause(int error) {
  switch (error) {
    case EROFS:
    case EACCES:
    case EPERM: return VLM_E_READ_ONLY_DATABASE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case EIO: return STG_E_WRITEFAULT;
    default: break;
  }
  const LONG cause = vlmimg::Win32ErrorFromErrno(error);
  return cause ? HRESULT_FROM_WIN32(static_cast<DWORD>(cause)) : kPictureFileFailed;
}

// Deletes a file the lock staged, when there is one.
void DropStaged(const std::string& staged) {
  if (!staged.empty()) ::unlink(staged.c_str());
}

// Deletes the files that writers killed inside their locks left in a covers folder. Called under
// the catalog lock after this lock's own files were settled: every staged file left is nobody's.
void SweepStagedFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsStagedName(entry->d_name)) ::unlink((folder + entry->d_name).c_str());
  }
  ::closedir(dir);
}

}  // namespace

std::string CTKDatabase::CoverFilePath(std::uint32_t id, const std::string& name) const {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(id));
  const bool band = EqualsNoCase(name, "bandpic0");
  return impl_->file.coversFolder + (band ? name : std::string()) + hex + ".jpg";
}

HRESULT CTKDatabase::GetPicture(int kind, std::uint32_t id, const std::string& name, std::uint8_t** bytes,
                                std::uint32_t* size, std::uint32_t flags) {
  if (kind != 2 || (flags != 0 && flags != kPictureFilePreferred) || !size || name.empty()) return E_INVALIDARG;
  if (bytes) *bytes = nullptr;
  *size = 0;
  if (flags == kPictureFilePreferred && IsOpen() && ReadOwnCoverFile(id, name, bytes, size)) return S_OK;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  ComPtr<IStream> stream;
  HRESULT hr = impl_->file.cdData->OpenStream(W(PictureStreamName(name, id)), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                              0, stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) {
    (void)lock.Finish();
    if (flags != 0) return hr;
    // Inside a batch a missing covers folder is looked for once (see coversFolderMissing); a
    // single call looks every time.
    const bool inBatch = impl_->file.lockLevel > 0;
    if (inBatch && impl_->file.coversFolderMissing) return hr;
    bool folderMissing = false;
    if (ReadOwnCoverFile(id, name, bytes, size, &folderMissing)) return S_OK;
    if (inBatch && folderMissing) impl_->file.coversFolderMissing = true;
    return hr;
  }
  STATSTG st{};
  hr = stream->Stat(&st, STATFLAG_NONAME);
  if (SUCCEEDED(hr) && st.cbSize == 0) hr = kPictureEmpty;
  if (SUCCEEDED(hr) && st.cbSize > 0x7FFFFFFF) hr = kPictureReadFailed;
  if (SUCCEEDED(hr) && bytes) {
    const auto length = static_cast<ULONG>(st.cbSize);
    auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(length));
    ULONG got = 0;
    if (!block) hr = E_OUTOFMEMORY;
    else if (FAILED(ReadUpTo(stream.Get(), block, length, &got)) || got != length) hr = kPictureReadFailed;
    if (SUCCEEDED(hr)) *bytes = block;
    else CoTaskMemFree(block);
  }
  if (SUCCEEDED(hr)) *size = static_cast<std::uint32_t>(st.cbSize);
  return hr;
}

HRESULT CTKDatabase::SetPicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags,
                                const std::uint8_t* bytes, std::uint32_t size) {
  if (kind != 2 || name.empty() || (!bytes && size > 0)) return E_INVALIDARG;
  if (WritesRefused()) return VLM_E_READ_ONLY_DATABASE;
  if (flags & kPictureAsFile) {
    impl_->file.coversFolderMissing = false;
    if (!IsOpen()) return kPictureFileFailed;
    // The file is the lock's like everything else it writes: a call outside a batch is a lock of
    // its own, and a catalog that refuses writing refuses its covers too.
    StorageLock lock = StorageLock::ForWrite(*this);
    if (!lock.Held()) return lock.Result();
    if (impl_->file.readOnly) return VLM_E_READ_ONLY_DATABASE;  // the lock fell back to reading only
    HRESULT hr = StageCoverFile(id, name, bytes, size);
    if (hr == kPictureKeptInRecord) {
      // A catalog whose covers folder cannot exist keeps its pictures in the record, which every
      // reader looks at when the folder has no file: nothing is lost and no format changes.
      const HRESULT kept = SetPicture(kind, id, name, flags & ~kPictureAsFile, bytes, size);
      if (FAILED(kept)) hr = kept;
    }
    const HRESULT unlock = lock.Finish();
    return FAILED(hr) || SUCCEEDED(unlock) ? hr : unlock;
  }
  StorageLock lock = StorageLock::ForWrite(*this);
  if (!lock.Held()) return lock.Result();
  if (impl_->file.readOnly) return VLM_E_READ_ONLY_DATABASE;  // the lock fell back to reading only
  ComPtr<IStream> stream;
  HRESULT hr = impl_->file.cdData->CreateStream(W(PictureStreamName(name, id)),
                                                STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                                stream.ReleaseAndGetAddressOf());
  // The stream was cut when it was made: without its bytes it is no picture at all.
  if (SUCCEEDED(hr)) {
    const HRESULT written = WriteAll(stream.Get(), {bytes, size});
    if (FAILED(written)) hr = WriteFailed(kPictureWriteFailed, written);
  }
  stream.Reset();
  if (SUCCEEDED(hr)) {
    impl_->file.uncommitted = true;
    impl_->lockPictures.ids.insert(id);
  }
  const HRESULT unlock = lock.Finish();
  if (SUCCEEDED(hr)) hr = unlock;
  if (SUCCEEDED(hr)) InvalidateThumbnails(id);
  return hr;
}

HRESULT CTKDatabase::DeletePicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags) {
  if (kind != 2 || name.empty() || (flags & ~(kPictureAsFile | kPictureStream))) return E_INVALIDARG;
  if (flags == 0) flags = kPictureAsFile | kPictureStream;
  // One lock for both forms: the file goes when the stream's removal commits, or neither does.
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  HRESULT hr = S_OK;
  if (flags & kPictureStream) {
    hr = impl_->file.cdData->DestroyElement(W(PictureStreamName(name, id)));
    if (SUCCEEDED(hr)) {
      impl_->file.uncommitted = true;
      impl_->lockPictures.ids.insert(id);
    } else if (hr == STG_E_FILENOTFOUND) {
      hr = S_OK;
    }
  }
  if (SUCCEEDED(hr) && (flags & kPictureAsFile) && IsOpen()) {
    if (impl_->file.readOnly) hr = VLM_E_READ_ONLY_DATABASE;
    else hr = StageCoverRemoval(id, name);
  }
  const HRESULT unlock = lock.Finish();
  if (SUCCEEDED(hr)) hr = unlock;
  if (FAILED(hr)) return hr;
  InvalidateThumbnails(id);
  return S_OK;
}

HRESULT CTKDatabase::StageCoverFile(std::uint32_t id, const std::string& name, const std::uint8_t* bytes,
                                    std::uint32_t size) {
  const std::string path = CoverFilePath(id, name);
  std::string staged;
  int error = 0;
  switch (WriteStagedFile(path, bytes, size, &staged, &error)) {
    case CoverFileWrite::kNoFolder: return kPictureKeptInRecord;
    // The code names the place; the error object names what the user can correct.
    case CoverFileWrite::kFailed: return WriteFailed(kPictureFileFailed, CoverFileCause(error));
    case CoverFileWrite::kWritten: break;
  }
  Impl::LockPictures::CoverChange& change = impl_->lockPictures.covers[path];
  // Written or removed before in the same lock.
  DropStaged(change.staged);
  DropStaged(change.removalMark);
  change = {id, staged, std::string()};
  impl_->lockPictures.ids.insert(id);
  InvalidateThumbnails(id);  // the object's own views show what its lock holds
  return S_OK;
}

HRESULT CTKDatabase::StageCoverRemoval(std::uint32_t id, const std::string& name) {
  const std::string path = CoverFilePath(id, name);
  Impl::LockPictures::CoverChange& change = impl_->lockPictures.covers[path];
  DropStaged(change.staged);
  change.staged.clear();
  change.id = id;
  impl_->lockPictures.ids.insert(id);
  if (!change.removalMark.empty()) return S_OK;
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG))
    return S_OK;  // no file to remove
  // Staged as a file written is: a folder that refuses changes (a read-only medium, a folder of
  // another user) refuses this empty file beside the cover too, so the lock fails before the
  // catalog commits, instead of the removal failing unseen after it.
  int error = 0;
  if (WriteStagedFile(path, nullptr, 0, &change.removalMark, &error) == CoverFileWrite::kWritten) return S_OK;
  return WriteFailed(kPictureFileFailed, CoverFileCause(error));
}

bool CTKDatabase::ReadOwnCoverFile(std::uint32_t id, const std::string& name, std::uint8_t** bytes,
                                   std::uint32_t* size, bool* folderMissing) {
  const std::string path = CoverFilePath(id, name);
  const auto& covers = impl_->lockPictures.covers;
  const auto own = covers.find(path);
  if (own == covers.end()) return ReadCoverFile(path, bytes, size, folderMissing);
  return !own->second.staged.empty() && ReadCoverFile(own->second.staged, bytes, size, folderMissing);
}

HRESULT CTKDatabase::SettleCoverFiles(HRESULT lockResult) {
  Impl::LockPictures& lock = impl_->lockPictures;
  HRESULT hr = lockResult;
  // A file that fails here fails after the catalog's commit, which stands: the call answers the
  // first such failure, with its cause.
  const auto failed = [&hr](int error) {
    if (FAILED(hr)) return;
    hr = kPictureFileFailed;
    SetErrorCause(hr, CoverFileCause(error));
  };
  for (const auto& [path, change] : lock.covers) {
    bool placed = false;
    if (SUCCEEDED(lockResult) && !change.staged.empty()) {
      // One rename: whoever looks at the cover's name finds the old file or the new one, whole.
      placed = ::rename(change.staged.c_str(), path.c_str()) == 0;
      if (!placed) {
        const int error = errno;
        qCDebug(lcTarvik) << "a cover file of the lock did not take its name:" << path.c_str() << std::strerror(error);
        failed(error);
      }
    } else if (SUCCEEDED(lockResult) && !change.removalMark.empty()) {
      // The folder took the lock's mark: only a failing device still keeps the file from going.
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        qCDebug(lcTarvik) << "a cover file the lock removed stays:" << path.c_str() << std::strerror(error);
        failed(error);
      }
    }
    if (!placed) DropStaged(change.staged);
    DropStaged(change.removalMark);
  }
  // Files of writers killed in their locks go once this object has written in the folder.
  if (SUCCEEDED(lockResult) && !lock.covers.empty() && lock.sweptFolder != impl_->file.coversFolder) {
    SweepStagedFiles(impl_->file.coversFolder);
    lock.sweptFolder = impl_->file.coversFolder;
  }
  for (std::uint32_t id : lock.ids) InvalidateThumbnails(id);
  lock.covers.clear();
  lock.ids.clear();
  return hr;
}

CThumbnailCache* CTKDatabase::AcquireThumbnailCache(int size) {
  auto& caches = impl_->thumbnailCaches;
  for (auto it = caches.rbegin(); it != caches.rend(); ++it) {
    if ((*it)->Edge() == size) {
      ++(*it)->m_refs;
      return it->get();
    }
  }
  PurgeThumbnailCaches();
  caches.push_back(std::make_unique<CThumbnailCache>(size));
  caches.back()->m_refs = 1;
  return caches.back().get();
}

void CTKDatabase::ReleaseThumbnailCache(CThumbnailCache* cache) {
  if (cache && cache->m_refs > 0) --cache->m_refs;
}

void CTKDatabase::PurgeThumbnailCaches() {
  auto& caches = impl_->thumbnailCaches;
  for (std::size_t i = caches.size(); i-- > 0;) {
    if (caches[i]->m_refs == 0) caches.erase(caches.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void CTKDatabase::InvalidateThumbnails(std::uint32_t id) {
  auto& caches = impl_->thumbnailCaches;
  for (auto it = caches.rbegin(); it != caches.rend(); ++it) (*it)->Invalidate(id);
}

}  // namespace tarvik
