#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "ref_counted.h"

namespace plat::stg {

// What tells one state of a file from another without reading it: its identity, size and times,
// and its first 512 bytes (every commit of a compound file rewrites its header there).
struct FileIdentity {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
  std::array<std::uint8_t, 512> head{};
  bool operator==(const FileIdentity&) const = default;
};

// A compound file's bytes in a POSIX file. Owns the descriptor and the file's share claim
// (see share_table.h); both go when the last reference does.
class FileLockBytes : public RefCounted<ILockBytes> {
 public:
  // Takes fd; exclusive tells which claim was taken. deletePath (may be empty) is removed on release.
  FileLockBytes(int fd, dev_t dev, ino_t ino, bool exclusive, std::u16string name, std::string deletePath);

  HRESULT ReadAt(ULONGLONG offset, void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT WriteAt(ULONGLONG offset, const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Flush() override;
  HRESULT SetSize(ULONGLONG cb) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  // Writes the bytes of a and then those of b from offset on, with one call of the OS where it
  // can: a write that joins a held piece to the next one need not copy either.
  HRESULT WriteTwoAt(ULONGLONG offset, const void* a, size_t na, const void* b, size_t nb);
  // The file's identity as it is now; false when it cannot be read.
  bool Identity(FileIdentity* out) const;

 private:
  ~FileLockBytes() override;

  int fd_;
  dev_t dev_;
  ino_t ino_;
  bool exclusive_;
  std::u16string name_;
  std::string deletePath_;
};

// The STG_E_* code for an errno of a failed read or write.
HRESULT StgErrorFromErrno(int err, bool writing);

}  // namespace plat::stg
