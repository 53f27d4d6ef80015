/*
 * Carries out positioned reads and writes on a file descriptor and turns errno values into storage
 * error codes. Transfers loop until all bytes are moved, since the OS may handle fewer than asked,
 * and calls interrupted by a signal are repeated. Offsets are passed with each call, so no file
 * position is shared between callers. The object owns the descriptor and gives up the share claim
 * when it is destroyed.
 */
#include "file_lock_bytes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "share_table.h"

namespace plat::stg {

HRESULT StgErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return STG_E_MEDIUMFULL;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case EACCES:
    case EPERM:
    case EROFS: return STG_E_ACCESSDENIED;
    case EBADF: return STG_E_INVALIDHANDLE;
    // Codes without a closer match depend on the direction of the transfer, which is what the
    // writing argument is for.
    default: return writing ? STG_E_WRITEFAULT : STG_E_READFAULT;
  }
}

FileLockBytes::FileLockBytes(int fd, dev_t dev, ino_t ino, bool exclusive, std::u16string name,
                             std::string deletePath)
    : fd_(fd), dev_(dev), ino_(ino), exclusive_(exclusive), name_(std::move(name)),
      deletePath_(std::move(deletePath)) {}

FileLockBytes::~FileLockBytes() {
  if (!deletePath_.empty()) ::unlink(deletePath_.c_str());
  ::close(fd_);  // drops the flock as well
  // Comes last, so that whoever gets the claim next finds this descriptor already closed.
  ShareTable::Release(dev_, ino_, exclusive_);
}

bool FileLockBytes::Identity(FileIdentity* out) const {
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return false;
  out->device = static_cast<std::uint64_t>(st.st_dev);
  out->inode = static_cast<std::uint64_t>(st.st_ino);
  out->size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
  out->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  // A file shorter than the head leaves the rest zero, so equal short files compare equal: 100
  // bytes read leave 412 zeros.
  out->head.fill(0);
  ssize_t n;
  do n = ::pread(fd_, out->head.data(), out->head.size(), 0);
  while (n < 0 && errno == EINTR);
  return n >= 0;
}

HRESULT FileLockBytes::ReadAt(ULONGLONG offset, void* pv, ULONG cb, ULONG* pcbRead) {
  ULONG done = 0;
  auto* p = static_cast<char*>(pv);
  while (done < cb) {
    const ssize_t n = ::pread(fd_, p + done, cb - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (pcbRead) *pcbRead = done;
      return StgErrorFromErrno(errno, false);
    }
    // End of file is no error: the call returns S_OK with a smaller count, which the caller has to
    // check.
    if (n == 0) break;
    done += ULONG(n);
  }
  if (pcbRead) *pcbRead = done;
  return S_OK;
}

HRESULT FileLockBytes::WriteAt(ULONGLONG offset, const void* pv, ULONG cb, ULONG* pcbWritten) {
  ULONG done = 0;
  auto* p = static_cast<const char*>(pv);
  while (done < cb) {
    const ssize_t n = ::pwrite(fd_, p + done, cb - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a fault; retrying it could loop forever.
    if (n <= 0) {
      if (pcbWritten) *pcbWritten = done;
      return n == 0 ? STG_E_WRITEFAULT : StgErrorFromErrno(errno, true);
    }
    done += ULONG(n);
  }
  if (pcbWritten) *pcbWritten = done;
  return S_OK;
}

HRESULT FileLockBytes::WriteTwoAt(ULONGLONG offset, const void* a, size_t na, const void* b, size_t nb) {
  iovec iov[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
  iovec* v = iov;
  int count = 2;
  while (count > 0) {
    // Empty pieces are skipped first, because a call with nothing left to write would return 0 and
    // be taken for a fault.
    if (v->iov_len == 0) {
      ++v;
      --count;
      continue;
    }
    const ssize_t n = ::pwritev(fd_, v, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? STG_E_WRITEFAULT : StgErrorFromErrno(errno, true);
    offset += ULONGLONG(n);
    // With na = 4, nb = 6 and n = 7, the first step uses up a, the second takes 3 bytes of b, and
    // the next call writes the remaining 3 at offset + 7.
    for (size_t left = size_t(n); left > 0;) {  // step past what was written
      const size_t step = std::min(left, v->iov_len);
      v->iov_base = static_cast<char*>(v->iov_base) + step;
      v->iov_len -= step;
      left -= step;
      if (v->iov_len == 0) {
        ++v;
        --count;
      }
    }
  }
  return S_OK;
}

HRESULT FileLockBytes::Flush() {
  // Returns only once the OS reports the data as written out, or on an error other than an
  // interruption.
  while (::fdatasync(fd_) != 0) {
    if (errno != EINTR) return StgErrorFromErrno(errno, true);
  }
  return S_OK;
}

// Cuts the file or extends it with zero bytes.
HRESULT FileLockBytes::SetSize(ULONGLONG cb) {
  while (::ftruncate(fd_, off_t(cb)) != 0) {
    if (errno != EINTR) return StgErrorFromErrno(errno, true);
  }
  return S_OK;
}

HRESULT FileLockBytes::Stat(STATSTG* st, DWORD flag) {
  if (!st) return STG_E_INVALIDPOINTER;
  struct stat sb{};
  if (::fstat(fd_, &sb) != 0) return StgErrorFromErrno(errno, false);
  *st = STATSTG{};
  st->type = STGTY_LOCKBYTES;
  st->cbSize = ULONGLONG(sb.st_size);
  if (flag != STATFLAG_NONAME && !(st->pwcsName = TaskMemName(name_))) return STG_E_INSUFFICIENTMEMORY;
  return S_OK;
}

}  // namespace plat::stg
