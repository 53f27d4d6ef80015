/*
 * Holds the file-system layer that backup and restore work stands on: opening, creating, locking,
 * listing, carrying and renaming files, plus buffered read and write streams over a descriptor.
 * Most system call failures go through ThrowErrno, which logs them and turns errno into a
 * CFileException carrying a Win32 code. Descriptors travel in UniqueFd, so a throw halfway through
 * a function still closes them. Two functions hand an interrupted restore to vlmimg and report or
 * throw when something blocks it. A write stream holds bytes back in memory, so its Flush has to
 * run before the descriptor is synced or closed.
 */
#include "appservices/backup_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "appservices/api_log.h"
#include "plat/archive/archive_error.h"
#include "plat/ini/regular_file.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/win32_errors.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/restore_journal.h"

namespace vlmapi::backup_io {
namespace {

constexpr std::uint64_t kFourGigabytes = 0x100000000ull;
constexpr int kUniqueNameAttempts = 100;

// Creating in a folder that does not exist is "path not found", not "file not found": the user
// learns that the folder is what is missing.
[[noreturn]] void ThrowCreateError(int error, const std::string& what) {
  // Only ENOENT is treated differently here; other errors take the usual mapping in ThrowErrno.
  if (error == ENOENT) throw vlmimg::CFileException(plat::ERROR_PATH_NOT_FOUND, what);
  ThrowErrno(error, what);
}

// Gives eight hex digits, zero-padded, so 255 becomes 000000ff. Nothing here checks that the
// result is unused: CreateUniqueFile and CreateUniqueFolder find a clash when the creation fails
// with EEXIST, and then draw again.
std::string RandomSuffix() {
  std::uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value) {
    value = static_cast<std::uint32_t>(::getpid()) ^ static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&value));
  }
  return plat::Format("%08x", value);
}

// The errors of a file system that keeps no second name for a file.
bool RefusesHardLinks(int error) {
  // EEXIST is not in this list, so a target name already taken makes CarryEntry throw instead of
  // falling back to a copy.
  return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV;
}

// A copy of a regular file, on the disk before it counts as made.
void CopyRegularFile(const std::string& from, const std::string& to, mode_t mode) {
  int in;
  // O_NOFOLLOW makes the open fail if a link has replaced the regular file since CarryEntry looked
  // at it.
  do in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  while (in < 0 && errno == EINTR);
  if (in < 0) ThrowErrno(errno, "open " + from);
  UniqueFd source(in);
  UniqueFd target = CreateNewFile(to);
  std::vector<std::uint8_t> block(kBlockSize);
  // ReadSome returns 0 only at the end of the file, which ends the loop; a short read just writes
  // a smaller block.
  while (const std::size_t n = ReadSome(source.Get(), block.data(), block.size(), "read " + from)) {
    WriteAll(target.Get(), block.data(), n, "write " + to);
  }
  // The mode passed to open is cut by the umask, so the wanted one is set afterwards. The mask
  // drops the file type bits: 0100644 becomes 0644.
  if (::fchmod(target.Get(), mode & 07777) != 0) ThrowErrno(errno, "set the mode of " + to);
  if (::fsync(target.Get()) != 0 && errno != EINVAL) ThrowErrno(errno, "flush " + to);
  // Closed explicitly so that a write error reported only at close throws, instead of being lost
  // as it would be in Reset.
  target.Close("close " + to);
}

}  // namespace

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Unlike Reset, this reports a failed close. The member is emptied before the call, so the
// descriptor cannot be closed a second time even when this throws. EINTR is accepted because Linux
// has already released the descriptor by then.
void UniqueFd::Close(const std::string& what) {
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) ThrowErrno(errno, what);
}

// The error comes in as a value, so callers can capture errno first and logging cannot change what
// is thrown.
void ThrowErrno(int error, const std::string& what) {
  qCDebug(lcApi) << "backup:" << what.c_str() << "failed:" << std::strerror(error);
  throw vlmimg::CFileException(vlmimg::Win32ErrorFromErrno(error), what);
}

UniqueFd OpenForReading(const std::string& path, bool denyWrite) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno(errno, "open " + path);
  UniqueFd file(fd);
  struct stat sb{};
  if (::fstat(fd, &sb) != 0) ThrowErrno(errno, "stat " + path);
  // A folder where a file is expected is refused access, the error the suite reports for it.
  if (S_ISDIR(sb.st_mode)) throw vlmimg::CFileException(plat::ERROR_ACCESS_DENIED, path + " is a folder");
  // The lock is shared and does not wait: several readers can hold it together, while a holder of
  // an exclusive flock makes this fail at once with a sharing violation. It belongs to the open
  // file, so it lasts until the returned descriptor is closed.
  if (denyWrite && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw vlmimg::CFileException(plat::ERROR_SHARING_VIOLATION, "in use: " + path);
    ThrowErrno(errno, "lock " + path);
  }
  return file;
}

// An empty UniqueFd means "leave this cover out" and is the answer for a link or for an opened
// entry that is not a regular file. Callers must test for it before reading; real failures, a
// missing file included, throw.
UniqueFd OpenCoverForReading(const std::string& path) {
  int fd;
  // Without following a link, and without waiting on a pipe that took a cover's name.
  do fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  // ELOOP is how O_NOFOLLOW reports that the last part of the path is a link.
  if (fd < 0 && errno == ELOOP) {
    qCDebug(lcApi) << "backup: leaves out" << path.c_str() << "(a link)";
    return UniqueFd();
  }
  if (fd < 0) ThrowErrno(errno, "open " + path);
  UniqueFd file(fd);
  struct stat sb{};
  if (::fstat(fd, &sb) != 0) ThrowErrno(errno, "stat " + path);
  if (!S_ISREG(sb.st_mode)) {
    qCDebug(lcApi) << "backup: leaves out" << path.c_str() << "(not a regular file)";
    return UniqueFd();
  }
  // O_NONBLOCK was needed only for the open. Now that the entry is known to be a regular file, the
  // flag is taken off and the other status flags stay as they were.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(errno, "open " + path);
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw vlmimg::CFileException(plat::ERROR_SHARING_VIOLATION, "in use: " + path);
    ThrowErrno(errno, "lock " + path);
  }
  return file;
}

// Stores the path in made only on success. O_EXCL makes the check and the creation one step, so
// two processes drawing the same suffix cannot both get the file. A clash or an interrupted call
// uses up one of the 100 attempts; other errors throw at once.
UniqueFd CreateUniqueFile(const std::string& folder, const std::string& base, std::string* made) {
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    // Hidden and short however long the name it stands in for: see WorkingFilePath.
    std::string path = plat::WorkingFilePath(WithSlash(folder) + base, "." + RandomSuffix());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *made = std::move(path);
      return UniqueFd(fd);
    }
    if (errno != EEXIST && errno != EINTR) ThrowCreateError(errno, "create a file in " + folder);
  }
  ThrowErrno(EEXIST, "create a file in " + folder);
}

std::string CreateUniqueFolder(const std::string& folder, const std::string& base) {
  for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
    // Hidden and short however long the name it stands in for: see WorkingFilePath.
    std::string path = plat::WorkingFilePath(WithSlash(folder) + base, "." + RandomSuffix());
    // The returned path ends in a slash, so a file name can be appended directly.
    if (::mkdir(path.c_str(), 0777) == 0) return WithSlash(path);
    if (errno != EEXIST && errno != EINTR) ThrowCreateError(errno, "create a folder in " + folder);
  }
  ThrowErrno(EEXIST, "create a folder in " + folder);
}

std::string RandomToken() { return RandomSuffix(); }

// Never overwrites: a name already taken, even by a dangling link, throws with EEXIST.
UniqueFd CreateNewFile(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowCreateError(errno, "create " + path);
  return UniqueFd(fd);
}

// Flushing a file does not make its name in the folder durable; a creation or rename needs this
// flush of the folder too.
void SyncFolder(const std::string& folder) {
  int fd;
  do fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowErrno(errno, "open " + folder);
  UniqueFd dir(fd);
  // A file system that cannot sync a folder (EINVAL) has nothing more to bring to the disk.
  if (::fsync(fd) != 0 && errno != EINVAL) ThrowErrno(errno, "flush " + folder);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) ThrowErrno(errno, "list " + folder);
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore cleared before each call, here and at the end of the loop body.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) ThrowErrno(error, "list " + folder);
  return names;
}

// Recreates one entry under a new name and leaves the source in place, going down into folders.
// The target name must be free, since link, mkdir, symlink and mknod all refuse an existing one. A
// hard-linked file shares its data with the source, so writing into one in place changes both.
void CarryEntry(const std::string& from, const std::string& to) {
  struct stat sb{};
  if (::lstat(from.c_str(), &sb) != 0) ThrowErrno(errno, "look at " + from);
  if (S_ISREG(sb.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) return;  // the same file: mode and owner included
    if (!RefusesHardLinks(errno)) ThrowErrno(errno, "link " + from + " to " + to);
    // The file system keeps no second name for a file: a copy stands in for it.
    CopyRegularFile(from, to, sb.st_mode);
  } else if (S_ISDIR(sb.st_mode)) {
    // Starts as 0700 so that the children can be created even when the source folder is read-only,
    // such as 0555. The real mode is set once they are all in.
    if (::mkdir(to.c_str(), 0700) != 0) ThrowErrno(errno, "create " + to);
    for (const std::string& name : FolderEntries(from)) CarryEntry(from + "/" + name, to + "/" + name);
    if (::chmod(to.c_str(), sb.st_mode & 07777) != 0) ThrowErrno(errno, "set the mode of " + to);
    SyncFolder(to);
  } else if (S_ISLNK(sb.st_mode)) {
    // One byte more than the reported length shows whether the link grew meanwhile: a 9-byte link
    // gets a 10-byte buffer, and a result of 10 means the text may be cut off. Where the size is
    // reported as 0, the buffer is 4096 bytes.
    std::vector<char> target(static_cast<std::size_t>(sb.st_size > 0 ? sb.st_size : 4095) + 1);
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
    if (n < 0) ThrowErrno(errno, "read the link " + from);
    if (static_cast<std::size_t>(n) >= target.size()) ThrowErrno(ENAMETOOLONG, "read the link " + from);
    if (::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0) {
      ThrowErrno(errno, "create the link " + to);
    }
  } else if (::mknod(to.c_str(), sb.st_mode, sb.st_rdev) != 0) {  // a pipe, socket or device
    ThrowErrno(errno, "create " + to);
  }
  // Made anew by this process: the owner is the old one's where this process may give it.
  if (::lchown(to.c_str(), sb.st_uid, sb.st_gid) != 0 && errno != EPERM) ThrowErrno(errno, "set the owner of " + to);
}

vlmimg::RecoveryResult SettleInterruptedRestore(const std::string& catalog, const std::string& covers) {
  const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(catalog, covers);
  // A settled restore can still name a blocking path, so the outcome alone is not enough to decide
  // on the warning. The result goes back to the caller either way.
  const bool leftovers = r.outcome == vlmimg::RestoreRecovery::kSettled && !r.blocking.empty();
  if (r.Unsettled() || leftovers) {
    qCWarning(lcApi) << "backup: an interrupted restore of" << catalog.c_str() << "stays unsettled at"
                     << (r.blocking.empty() ? r.journal : r.blocking).c_str();
  }
  return r;
}

// Ends in one of three ways: non-empty bytes when a stopped restore was taken over, empty bytes
// when nothing stands in the way, or an exception when something does. Both output pointers may be
// null, and blocking is written only before the throw.
vlmimg::StoppedRestore TakeOverInterruptedRestore(const std::string& catalog, const std::string& covers,
                                                  std::string* blocking, vlmimg::RestoreCause* cause) {
  vlmimg::StoppedRestore taken = vlmimg::TakeOverStoppedRestore(catalog, covers);
  const vlmimg::RecoveryResult& r = taken.found;
  if (!taken.bytes.empty()) {
    if (cause) *cause = r.cause;
    return taken;
  }
  if (r.outcome == vlmimg::RestoreRecovery::kNothing || (r.outcome == vlmimg::RestoreRecovery::kSettled && r.blocking.empty()))
    return taken;
  // A file at the journal's name that is no journal stays the user's, and a new journal cannot take
  // its name; a journal a restore that runs holds, or one that cannot be read, cannot be taken over.
  if (r.outcome == vlmimg::RestoreRecovery::kIgnored && !Exists(r.journal)) return taken;
  const std::string stops = r.blocking.empty() ? r.journal : r.blocking;
  // An ignored outcome, or one without an error code, is reported as EEXIST, because the name is
  // occupied.
  const int error = r.outcome == vlmimg::RestoreRecovery::kIgnored || r.error == 0 ? EEXIST : r.error;
  // Both outputs are filled before the throw, so a caller that catches the exception can still
  // read them.
  if (blocking) *blocking = stops;
  if (cause) *cause = r.cause;
  qCWarning(lcApi) << "backup: a restore of" << catalog.c_str() << "is blocked by" << stops.c_str() << ":"
                   << std::strerror(error);
  ThrowErrno(error, "take over an interrupted restore of " + catalog + ": " + stops);
}

void WriteAll(int fd, const void* data, std::size_t count, const std::string& what) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // write may accept only part of the data: if 4 of 10 bytes go out, the pointer moves on by 4 and
  // the next round offers the remaining 6.
  while (count > 0) {
    const ssize_t n = ::write(fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno, what);
    }
    p += n;
    count -= static_cast<std::size_t>(n);
  }
}

// May return fewer bytes than asked for; 0 for a non-zero count means the end of the file.
std::size_t ReadSome(int fd, void* buffer, std::size_t count, const std::string& what) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowErrno(errno, what);
  }
}

// "a/b.jpg" gives "a", "/b.jpg" gives "/", and a bare "b.jpg" gives ".", so the result can be
// opened as a folder in each case.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The root already is a slash and gets no second one; "a//" comes out as "a/".
  if (folder != "/") folder += '/';
  return folder;
}

// Looks at the entry itself, so a dangling link counts as existing. Any lstat failure counts as
// absent, not only a missing name.
bool Exists(const std::string& path) {
  struct stat sb{};
  return ::lstat(path.c_str(), &sb) == 0;
}

// An existing file at the target is replaced in one step. Both paths must be on the same file
// system, otherwise this throws.
void Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, "rename " + from + " to " + to);
}

// Does not throw on failure, so it suits cleanup after another error. A file already gone is not
// even logged.
void RemoveQuietly(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    qCWarning(lcApi) << "backup: cannot remove" << path.c_str() << std::strerror(errno);
  }
}

// A folder that cannot be opened gives an empty list, where FolderEntries would throw. Names come
// in the order the folder yields them, unsorted.
std::vector<CoverFile> ListCoverFiles(const std::string& folder, CoverListing listing) {
  // For stored covers a link is judged as a link and so dropped by the regular-file test;
  // otherwise it is followed and listed with its target's size.
  const int statFlags = listing == CoverListing::kStored ? AT_SYMLINK_NOFOLLOW : 0;
  std::vector<CoverFile> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test must come first: for a shorter name, size() - 4 would wrap around and substr
    // would throw.
    if (name.size() < 4 || !plat::EqualsAsciiNoCase(std::string_view(name).substr(name.size() - 4), ".jpg")) {
      continue;
    }
    struct stat sb{};
    if (::fstatat(::dirfd(dir), entry->d_name, &sb, statFlags) != 0 || !S_ISREG(sb.st_mode)) continue;
    // Sizes that do not fit in 32 bits are left out; 4294967295 bytes is the largest accepted.
    if (static_cast<std::uint64_t>(sb.st_size) >= kFourGigabytes) continue;
    out.push_back(CoverFile{name, static_cast<std::uint64_t>(sb.st_size)});
  }
  ::closedir(dir);
  return out;
}

// ---- FileReadStream ----------------------------------------------------------------------------

FileReadStream::FileReadStream(int fd, const std::string& what) : fd_(fd), what_(what), buffer_(kBlockSize) {
  struct stat sb{};
  if (::fstat(fd_, &sb) != 0) ThrowErrno(errno, "stat " + what_);
  length_ = static_cast<std::uint64_t>(sb.st_size);
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) ThrowErrno(errno, "seek " + what_);
  filePos_ = static_cast<std::uint64_t>(at);
}

std::size_t FileReadStream::Read(void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // Buffered bytes are handed out before the file is read again, so a request for 50 with 10 left
  // returns 10. Callers needing an exact count must loop.
  if (begin_ == end_) {
    // Large reads bypass the buffer: the caller's block is filled straight from the file.
    if (count >= buffer_.size()) {
      const std::size_t n = ReadSome(fd_, buffer, count, "read " + what_);
      filePos_ += n;
      return n;
    }
    begin_ = 0;
    end_ = ReadSome(fd_, buffer_.data(), buffer_.size(), "read " + what_);
    filePos_ += end_;
    if (end_ == 0) return 0;
  }
  const std::size_t n = std::min(count, end_ - begin_);
  std::memcpy(buffer, buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

void FileReadStream::Write(const void*, std::size_t) {
  throw plat::ArchiveError(plat::ArchiveError::Cause::kReadOnly, "write to a stream that reads " + what_);
}

std::uint64_t FileReadStream::Seek(std::int64_t offset, plat::SeekOrigin origin) {
  // filePos_ is where the descriptor stands, which is ahead of the caller by the unread bytes.
  // After a fill of 1000 bytes from offset 0 with 100 consumed, the position is 1000 - (1000 -
  // 100) = 100.
  const std::uint64_t position = filePos_ - (end_ - begin_);
  std::int64_t base = 0;
  switch (origin) {
    case plat::SeekOrigin::kBegin: base = 0; break;
    case plat::SeekOrigin::kCurrent: base = static_cast<std::int64_t>(position); break;
    case plat::SeekOrigin::kEnd: base = static_cast<std::int64_t>(length_); break;
  }
  const std::int64_t target = base + offset;
  if (target < 0) throw plat::ArchiveError(plat::ArchiveError::Cause::kBadSeek, "seek before the start of " + what_);
  // Seeking to the present position, as a caller does to ask where it is, keeps the buffer.
  if (static_cast<std::uint64_t>(target) == position) return position;
  const off_t at = ::lseek(fd_, static_cast<off_t>(target), SEEK_SET);
  if (at < 0) ThrowErrno(errno, "seek " + what_);
  filePos_ = static_cast<std::uint64_t>(at);
  // The buffered bytes belong to the old place, so they are dropped and the next Read goes to the
  // file.
  begin_ = end_ = 0;
  return filePos_;
}

// ---- FileWriteStream ---------------------------------------------------------------------------

FileWriteStream::FileWriteStream(int fd, const std::string& what) : fd_(fd), what_(what), buffer_(kBlockSize) {}

std::size_t FileWriteStream::Read(void*, std::size_t) {
  throw plat::ArchiveError(plat::ArchiveError::Cause::kWriteOnly, "read from a stream that writes " + what_);
}

void FileWriteStream::Write(const void* data, std::size_t count) {
  if (count >= buffer_.size()) {
    // The older buffered bytes must go out before the large block, or the file would be out of
    // order.
    Flush();
    WriteAll(fd_, data, count, "write " + what_);
    written_ += count;
    return;
  }
  // After this flush the buffer is empty, and count is below its size, so the copy below always
  // fits.
  if (count > buffer_.size() - used_) Flush();
  std::memcpy(buffer_.data() + used_, data, count);
  used_ += count;
}

// Moves the buffered bytes to the descriptor but does not sync them to the disk.
void FileWriteStream::Flush() {
  if (used_ == 0) return;
  WriteAll(fd_, buffer_.data(), used_, "write " + what_);
  written_ += used_;
  used_ = 0;
}

// Answers only "where am I": offset 0 from the current place or the end, which coincide in a
// stream that only appends. The position includes bytes still in the buffer. Other requests throw,
// even one from the beginning that names the present position.
std::uint64_t FileWriteStream::Seek(std::int64_t offset, plat::SeekOrigin origin) {
  const std::uint64_t position = written_ + used_;
  if (offset == 0 && origin != plat::SeekOrigin::kBegin) return position;
  throw plat::ArchiveError(plat::ArchiveError::Cause::kBadSeek, "seek in a stream that writes " + what_);
}

}  // namespace vlmapi::backup_io
