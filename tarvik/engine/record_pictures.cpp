// Pictures of records: streams in `cd_data` named after the picture and the record id, or JPEG
// files in the covers folder beside the catalog; and the thumbnail caches they invalidate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/engine_codes.h"
#include "engine/engine_codes.h"
#include "engine/storage_lock.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database_state.h"
#include "plat/com/error_info.h"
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

// Writes the file through a temporary one that replaces it at the end, so that a failed write
// never destroys the picture that was there. kNoFolder: the covers folder can never exist (its
// name is longer than the file system allows, as for a catalog of a 253-255-byte name). *error
// receives the errno of a failed write.
CoverFileWrite WriteCoverFile(const std::string& path, const std::uint8_t* bytes, std::uint32_t size, int* error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string temp = path + ".part" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  *error = fd < 0 ? errno : 0;
  if (fd < 0) return *error == ENAMETOOLONG ? CoverFileWrite::kNoFolder : CoverFileWrite::kFailed;
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::uint32_t>(n);
  }
  if (::close(fd) != 0 && !*error) *error = errno;
  if (!*error && ::rename(temp.c_str(), path.c_str()) != 0) *error = errno;
  if (*error) ::unlink(temp.c_str());
  return *error ? CoverFileWrite::kFailed : CoverFileWrite::kWritten;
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
  if (flags == kPictureFilePreferred && IsOpen() && ReadCoverFile(CoverFilePath(id, name), bytes, size)) return S_OK;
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
    if (ReadCoverFile(CoverFilePath(id, name), bytes, size, &folderMissing)) return S_OK;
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
    int error = 0;
    const CoverFileWrite written = WriteCoverFile(CoverFilePath(id, name), bytes, size, &error);
    if (written == CoverFileWrite::kFailed) {
      // The code names the place; the error object names what the user can correct.
      const LONG cause = vlmimg::Win32ErrorFromErrno(error);
      SetErrorCause(kPictureFileFailed, cause ? HRESULT_FROM_WIN32(static_cast<DWORD>(cause)) : kPictureFileFailed);
      return kPictureFileFailed;
    }
    if (written == CoverFileWrite::kWritten) {
      InvalidateThumbnails(id);
      return S_OK;
    }
    // A catalog whose covers folder cannot exist keeps its pictures in the record, which every
    // reader looks at when the folder has no file: nothing is lost and no format changes.
    const HRESULT kept = SetPicture(kind, id, name, flags & ~kPictureAsFile, bytes, size);
    return FAILED(kept) ? kept : kPictureKeptInRecord;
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
  if (SUCCEEDED(hr)) impl_->file.uncommitted = true;
  const HRESULT unlock = lock.Finish();
  if (SUCCEEDED(hr)) hr = unlock;
  if (SUCCEEDED(hr)) InvalidateThumbnails(id);
  return hr;
}

HRESULT CTKDatabase::DeletePicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags) {
  if (kind != 2 || name.empty() || (flags & ~(kPictureAsFile | kPictureStream))) return E_INVALIDARG;
  if (flags == 0) flags = kPictureAsFile | kPictureStream;
  if (flags & kPictureStream) {
    StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    HRESULT hr = impl_->file.cdData->DestroyElement(W(PictureStreamName(name, id)));
    if (SUCCEEDED(hr)) impl_->file.uncommitted = true;
    const HRESULT unlock = lock.Finish();
    if (SUCCEEDED(hr)) hr = unlock;
    if (FAILED(hr) && hr != STG_E_FILENOTFOUND) return hr;
  }
  if ((flags & kPictureAsFile) && IsOpen()) std::remove(CoverFilePath(id, name).c_str());
  InvalidateThumbnails(id);
  return S_OK;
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
