#pragma once
// Errors of archives and byte streams. They are exceptions inside the platform layer and the
// modules that read or write archived layouts; callers turn them into their contract's HRESULT at
// every export and thread boundary.
#include <stdexcept>
#include <string>

#include "plat/export.h"

namespace plat {

class PLAT_API ArchiveError : public std::runtime_error {
 public:
  enum class Cause {
    kGeneric,     // the underlying stream failed
    kEndOfFile,   // the data ended before a value or a length it announced
    kBadLength,   // a length that the layout cannot hold (0xFFFFFFFF or more)
    kReadOnly,    // writing to an archive that loads
    kWriteOnly,   // reading from an archive that stores
    kBadSeek,     // a seek before the start of a stream
  };
  ArchiveError(Cause cause, const std::string& what);
  Cause cause() const noexcept { return cause_; }

 private:
  Cause cause_;
};

// Raised by every read that finds fewer bytes than it needs, including a length prefix that
// announces more bytes than remain in the stream; nothing is allocated for such a length.
class PLAT_API ArchiveEofError : public ArchiveError {
 public:
  explicit ArchiveEofError(const std::string& what);
};

}  // namespace plat
