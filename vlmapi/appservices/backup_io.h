#pragma once
// Files for the backup code: an owned descriptor, buffered byte streams over a descriptor for the
// archive (so a string or an integer is not one system call), and the few file-system steps the
// backup makes, each raising a CFileException with the Win32 number of its errno on failure.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plat/archive/byte_stream.h"
#include "vlmimg/restore_journal.h"

namespace vlmapi::backup_io {

// Files move through blocks of this size.
inline constexpr std::size_t kBlockSize = 64 * 1024;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  // Closes now and raises when the close reports a write error.
  void Close(const std::string& what);

 private:
  int fd_ = -1;
};

// Raises the CFileException of an errno.
[[noreturn]] void ThrowErrno(int error, const std::string& what);

// Opens for reading; with `denyWrite`, a shared lock that fails while a writer holds the file
// (the catalog engine locks a catalog exclusively while it writes), ERROR_SHARING_VIOLATION then.
UniqueFd OpenForReading(const std::string& path, bool denyWrite);
// Creates a new file with a unique name "<folder>/.<base>.<random>" (mode 0666 less the umask), the
// base cut to its first bytes as plat::WorkingFilePath cuts it; the name made goes to *made.
UniqueFd CreateUniqueFile(const std::string& folder, const std::string& base, std::string* made);
// Creates a new folder the same way.
std::string CreateUniqueFolder(const std::string& folder, const std::string& base);
// A few random characters that make a working name unique.
std::string RandomToken();
// Creates a file that must not exist yet (mode 0666 less the umask).
UniqueFd CreateNewFile(const std::string& path);
// Brings a folder's entries to the disk.
void SyncFolder(const std::string& folder);
// The entries of a folder but "." and "..", in the order it lists them.
std::vector<std::string> FolderEntries(const std::string& folder);

// Gives `to` what `from` is, without changing `from`: a second name of a file (a hard link), else,
// where the file system refuses one, a copy of it that is on the disk; a link of the same target;
// a folder of the same mode with its entries given over the same way; any other kind of file made
// anew alike. Mode and owner go with it as far as this process may set them.
void CarryEntry(const std::string& from, const std::string& to);

// Settles what a restore of the catalog left when it was killed part way (vlmimg/restore_journal.h).
// The caller holds the catalog lock; `covers` is the covers folder it uses with the catalog (empty:
// the one derived from the catalog's name). What stays is logged; the result says what it came to.
vlmimg::RecoveryResult SettleInterruptedRestore(const std::string& catalog, const std::string& covers);

// The same for a new restore, which takes over a stopped one that stays, whatever its cause (the
// result holds its journal's bytes, locked). Raises where one cannot be taken over, naming in
// *blocking the file that stops it (a journal a restore that runs holds, a file at the journal's
// name that is no journal of this catalog's, one that cannot be read) and in *cause why.
vlmimg::StoppedRestore TakeOverInterruptedRestore(const std::string& catalog, const std::string& covers,
                                                  std::string* blocking, vlmimg::RestoreCause* cause);

// Writes all bytes or raises.
void WriteAll(int fd, const void* data, std::size_t count, const std::string& what);
// Reads up to count bytes, retrying on interruption; 0 only at the end.
std::size_t ReadSome(int fd, void* buffer, std::size_t count, const std::string& what);

// The folder part of a path ("." for a bare name) and the part after the last '/'.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// A folder path with exactly one '/' at its end.
std::string WithSlash(std::string folder);

bool Exists(const std::string& path);
void Rename(const std::string& from, const std::string& to);
// Best effort: failures are logged, not raised (clean-up after the work is done or undone).
void RemoveQuietly(const std::string& path);

// Opens a cover to be stored: a regular file itself, never what a link points at. An empty
// descriptor for anything else (a link, a folder, a device, a pipe), which a backup leaves out;
// other failures raise, and a writer's lock is ERROR_SHARING_VIOLATION as for OpenForReading.
UniqueFd OpenCoverForReading(const std::string& path);

// A file of a covers folder below 4 GB whose name ends in ".jpg" in any case.
struct CoverFile {
  std::string name;
  std::uint64_t size = 0;
};
enum class CoverListing {
  kStored,   // what a backup stores: regular files themselves; links are not followed
  kCleared,  // what a restore moves aside: as before, files that are regular after links
};
// In the order the folder lists them; empty for a folder that cannot be read.
std::vector<CoverFile> ListCoverFiles(const std::string& folder, CoverListing listing);

// A stream that reads a file through a buffer. The file must not change while it is read.
class FileReadStream final : public plat::ByteStream {
 public:
  FileReadStream(int fd, const std::string& what);
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* data, std::size_t count) override;
  std::uint64_t Seek(std::int64_t offset, plat::SeekOrigin origin) override;
  std::uint64_t Length() override { return length_; }

 private:
  int fd_;
  std::string what_;
  std::uint64_t length_ = 0;
  std::uint64_t filePos_ = 0;  // of the descriptor: the end of the buffered bytes
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

// A stream that writes a new file through a buffer, from its start, without seeking back.
class FileWriteStream final : public plat::ByteStream {
 public:
  FileWriteStream(int fd, const std::string& what);
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* data, std::size_t count) override;
  std::uint64_t Seek(std::int64_t offset, plat::SeekOrigin origin) override;
  std::uint64_t Length() override { return written_ + used_; }
  void Flush();

 private:
  int fd_;
  std::string what_;
  std::uint64_t written_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

}  // namespace vlmapi::backup_io
