// The entry points: compound files on disk (with the share rules) and in memory.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "doc_storage.h"
#include "file_lock_bytes.h"
#include "kept_files.h"
#include "memory_lock_bytes.h"
#include "memory_stream.h"
#include "share_table.h"
#include "plat/com/com_ptr.h"
#include "plat/guard.h"

namespace plat {

namespace {

using stg::CanWrite;

// Joins each surrogate pair into one code point and replaces a lone surrogate with U+FFFD, as
// UTF-8 has no form for it. Looking at p[i + 1] stays in bounds because p[i] is not the
// terminator.
std::string Utf16PathToUtf8(const WCHAR* p) {
  std::string out;
  for (size_t i = 0; p[i]; ++i) {
    char32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits go into the lead byte and the low six into the next.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Names are only shown back through Stat; bytes that are not UTF-8 pass as single units.
std::u16string Utf8ToUtf16Lenient(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 110 means 2, 1110 means 3, 11110 means 4. A stray
    // continuation byte gets 0 and is rejected below.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + k]);
      ok = (cb & 0xC0) == 0x80;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      // Only the one byte is consumed, so decoding resumes right behind it: C3 41 gives U+00C3 and
      // then the letter A.
      out += char16_t(b);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += len;
  }
  return out;
}

// Turns an errno from opening or creating a file into a storage error. ENOENT alone does not tell
// a missing file from a missing directory, so that case looks at the parent as well.
HRESULT ErrorFromOpen(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      const auto slash = path.find_last_of('/');
      // The parent of "a.stg" is ".", of "/a.stg" it is "/", and of "/x/a.stg" it is "/x".
      const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
      struct stat sb{};
      return ::stat(dir.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
    }
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EEXIST: return STG_E_FILEALREADYEXISTS;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return STG_E_ACCESSDENIED;
    case EMFILE:
    case ENFILE: return STG_E_TOOMANYOPENFILES;
    case ENAMETOOLONG: return STG_E_INVALIDNAME;
    case ENOSPC: return STG_E_MEDIUMFULL;
    default: return STG_E_UNKNOWN;
  }
}

// Opens (or creates) the file, claims it by the share rules and wraps it as lock bytes.
HRESULT OpenBytes(const std::string& path, DWORD mode, bool create, bool* createdNew,
                  ComPtr<stg::FileLockBytes>* out) {
  const bool write = CanWrite(mode);
  const DWORD share = mode & stg::kShareMask;
  // A writer is exclusive whatever its share bits say; a reader is exclusive only if it asks for
  // that or denies other readers. Two openings of one file can therefore coexist only when both
  // are shared readers.
  const bool exclusive = write || share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
  int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  // Without STGM_CREATE an existing file makes open fail with EEXIST. O_TRUNC is never set, so an
  // existing file keeps its contents while the claim and the lock are still to be won.
  if (create) flags |= O_CREAT | ((mode & STGM_CREATE) ? 0 : O_EXCL);
  struct stat before{};
  // This is looked up before the open because O_CREAT does not report whether it made the file,
  // and the cleanup below must remove only a new one.
  const bool existed = ::stat(path.c_str(), &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) return STG_E_ACCESSDENIED;
  // Write protection is the absence of every write bit; root ignores the bits, so test them here.
  if (existed && write && (before.st_mode & 0222) == 0) return STG_E_ACCESSDENIED;
  int fd;
  do fd = ::open(path.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorFromOpen(errno, path);
  *createdNew = create && !existed;
  // The identity comes from the descriptor, not from the path, so it names the file actually
  // opened even if the path has since been given to another.
  struct stat sb{};
  ::fstat(fd, &sb);
  HRESULT hr = S_OK;
  // The claim inside the process comes first, then the lock against other processes. LOCK_NB
  // reports a conflict at once as a share violation instead of waiting, and a failed flock gives
  // the claim back so that later openings are not refused.
  if (!stg::ShareTable::Acquire(sb.st_dev, sb.st_ino, exclusive)) {
    hr = STG_E_SHAREVIOLATION;
  } else if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    stg::ShareTable::Release(sb.st_dev, sb.st_ino, exclusive);
    hr = errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_LOCKVIOLATION;
  }
  if (FAILED(hr)) {
    ::close(fd);
    if (*createdNew) ::unlink(path.c_str());
    return hr;
  }
  // The path is passed on for deletion only by a creating call that carries STGM_DELETEONRELEASE.
  const std::string deletePath = (create && (mode & STGM_DELETEONRELEASE)) ? path : std::string();
  out->Attach(new stg::FileLockBytes(fd, sb.st_dev, sb.st_ino, exclusive, Utf8ToUtf16Lenient(path), deletePath));
  return S_OK;
}

HRESULT WrapRoot(std::shared_ptr<stg::CompoundFile> file, DWORD mode, std::u16string name, IStorage** out) {
  std::lock_guard<std::mutex> lock(file->mutex());
  // The root is fetched in a statement of its own because the next one moves file away, and the
  // order in which arguments are evaluated is not fixed.
  auto root = file->root();
  *out = new stg::DocStorage(std::move(file), std::move(root), mode & ~STGM_CREATE, true, std::move(name));
  return S_OK;
}

HRESULT CreateOnPath(const std::string& path, DWORD mode, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  // Creation needs write access, so a read-only mode is refused here, before the disk is touched.
  if (!stg::IsValidMode(mode) || !CanWrite(mode) || (mode & STGM_CONVERT)) return STG_E_INVALIDFLAG;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    bool createdNew = false;
    ComPtr<stg::FileLockBytes> bytes;
    HRESULT hr = OpenBytes(path, mode, true, &createdNew, &bytes);
    if (FAILED(hr)) return hr;
    std::shared_ptr<stg::CompoundFile> file;
    hr = stg::CompoundFile::CreateNew(bytes.Get(), (mode & STGM_TRANSACTED) != 0, &file);
    if (SUCCEEDED(hr)) hr = WrapRoot(std::move(file), mode, Utf8ToUtf16Lenient(path), out);
    // A file this call made and could not set up is not left behind half-written.
    if (FAILED(hr) && createdNew) ::unlink(path.c_str());
    return hr;
  });
}

// mkstemp creates the file to reserve a unique name, and CreateOnPath then opens it again by that
// name. STGM_CREATE has to be added, since the file already exists and O_EXCL would refuse it.
HRESULT CreateTemporary(DWORD mode, IStorage** out) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/stgXXXXXX";
  // mkstemp replaces the X characters inside templ, so afterwards the string holds the real path.
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) return ErrorFromOpen(errno, templ);
  ::close(fd);
  return CreateOnPath(templ, (mode | STGM_CREATE | STGM_DELETEONRELEASE), out);
}

HRESULT OpenOnPath(const std::string& path, DWORD mode, bool keep, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  // The flags that matter only when a file is made are refused for an opening.
  if (!stg::IsValidMode(mode) || (mode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)))
    return STG_E_INVALIDFLAG;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    bool createdNew = false;
    ComPtr<stg::FileLockBytes> bytes;
    HRESULT hr = OpenBytes(path, mode, false, &createdNew, &bytes);
    if (FAILED(hr)) return hr;
    std::shared_ptr<stg::CompoundFile> file;
    const bool transacted = (mode & STGM_TRANSACTED) != 0;
    // LoadKept takes no transacted argument and loads in direct mode, so a transacted opening goes
    // to Load even when keep is set.
    if (keep && !transacted)
      hr = stg::LoadKept(bytes.Get(), CanWrite(mode), &file);
    else
      hr = stg::CompoundFile::Load(bytes.Get(), CanWrite(mode), transacted, &file);
    if (SUCCEEDED(hr)) hr = WrapRoot(std::move(file), mode, Utf8ToUtf16Lenient(path), out);
    return hr;
  });
}

}  // namespace

// A null name asks for a temporary file, which gets STGM_CREATE and STGM_DELETEONRELEASE on top of
// the caller's mode.
HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  if (!pwcsName) return CreateTemporary(grfMode, ppstgOpen);
  return CreateOnPath(Utf16PathToUtf8(pwcsName), grfMode, ppstgOpen);
}

HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                       WCHAR** snbExclude, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName) return STG_E_INVALIDNAME;
  // Opening over a priority storage or with an exclusion list is not supported, so either argument
  // is refused rather than ignored.
  if (pstgPriority || snbExclude) return STG_E_INVALIDPARAMETER;
  return OpenOnPath(Utf16PathToUtf8(pwcsName), grfMode, false, ppstgOpen);
}

HRESULT StgCreateDocfile(const std::string& path, DWORD grfMode, IStorage** ppstgOpen) {
  return CreateOnPath(path, grfMode, ppstgOpen);
}

HRESULT StgOpenStorage(const std::string& path, DWORD grfMode, IStorage** ppstgOpen) {
  return OpenOnPath(path, grfMode, false, ppstgOpen);
}

// Differs from StgOpenStorage only for direct modes, where tables parked by an earlier opening may
// be taken back; StgKeptOpenings counts how often that happened.
HRESULT StgOpenStorageKept(const std::string& path, DWORD grfMode, IStorage** ppstgOpen) {
  return OpenOnPath(path, grfMode, true, ppstgOpen);
}

unsigned long long StgKeptOpenings() { return stg::KeptFileReuses(); }

HRESULT StgAbandonChanges(IStorage* root) {
  // dynamic_cast gives null both for a null pointer and for a storage of another class; the next
  // line tells them apart by looking at root.
  auto* ours = dynamic_cast<stg::DocStorage*>(root);
  if (!ours) return root ? STG_E_INVALIDFUNCTION : STG_E_INVALIDPOINTER;
  return ours->AbandonChanges();
}

HRESULT StgReadStreamHeads(IStorage* storage,
                           const std::function<ULONG(std::u16string_view name, ULONGLONG size)>& want,
                           const std::function<ULONG(const StreamHead&)>& visit, std::u16string_view first,
                           std::u16string_view last) {
  auto* ours = dynamic_cast<stg::DocStorage*>(storage);
  // A foreign storage gets E_NOINTERFACE here, so a caller can tell it from a null pointer.
  if (!ours) return storage ? E_NOINTERFACE : STG_E_INVALIDPOINTER;
  return ours->ReadStreamHeads(want, visit, first, last);
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  if (!stg::IsValidMode(grfMode) || !CanWrite(grfMode) || (grfMode & STGM_CONVERT)) return STG_E_INVALIDFLAG;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    // Without STGM_CREATE the lock bytes must be empty, the counterpart of O_EXCL for a path. With
    // it, the size is not looked at.
    if (!(grfMode & STGM_CREATE)) {
      STATSTG st{};
      const HRESULT hr = plkbyt->Stat(&st, STATFLAG_NONAME);
      if (FAILED(hr)) return hr;
      if (st.cbSize != 0) return STG_E_FILEALREADYEXISTS;
    }
    std::shared_ptr<stg::CompoundFile> file;
    const HRESULT hr = stg::CompoundFile::CreateNew(plkbyt, (grfMode & STGM_TRANSACTED) != 0, &file);
    if (FAILED(hr)) return hr;
    // Lock bytes have no path, so the root gets an empty name.
    return WrapRoot(std::move(file), grfMode, u"", out);
  });
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                   WCHAR** snbExclude, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  if (pstgPriority || snbExclude) return STG_E_INVALIDPARAMETER;
  if (!stg::IsValidMode(grfMode) || (grfMode & (STGM_CREATE | STGM_CONVERT | STGM_DELETEONRELEASE)))
    return STG_E_INVALIDFLAG;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::shared_ptr<stg::CompoundFile> file;
    const HRESULT hr = stg::CompoundFile::Load(plkbyt, CanWrite(grfMode), (grfMode & STGM_TRANSACTED) != 0, &file);
    if (FAILED(hr)) return hr;
    return WrapRoot(std::move(file), grfMode, u"", out);
  });
}

// Compares the first eight bytes with the compound file signature. A shorter file or a failed read
// gives S_FALSE, and only a failed open gives an error. No share claim or flock is taken, so a
// file that is held open elsewhere can still be tested.
HRESULT StgIsStorageFile(const WCHAR* pwcsName) {
  if (!pwcsName) return STG_E_INVALIDNAME;
  const std::string path = Utf16PathToUtf8(pwcsName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorFromOpen(errno, path);
  unsigned char sig[8] = {};
  const ssize_t n = ::pread(fd, sig, sizeof sig, 0);
  ::close(fd);
  return n == 8 && std::equal(sig, sig + 8, cfb::kSignature.begin()) ? S_OK : S_FALSE;
}

HRESULT CreateILockBytesOnHGlobal(void* hGlobal, BOOL fDeleteOnRelease, ILockBytes** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  // Only a null handle with deletion on release is accepted, as the bytes live in the object's own
  // vector and there is no handle to adopt or leave behind.
  if (hGlobal || !fDeleteOnRelease) return E_INVALIDARG;
  *out = new (std::nothrow) stg::MemoryLockBytes();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateStreamOnHGlobal(void* hGlobal, BOOL fDeleteOnRelease, IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  // The same limits apply as for lock bytes; the new stream starts empty, with one reference for
  // the caller.
  if (hGlobal || !fDeleteOnRelease) return E_INVALIDARG;
  *out = new (std::nothrow) stg::MemoryStream();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace plat
