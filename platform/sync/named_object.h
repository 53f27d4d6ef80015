#pragma once
// Where named objects live and how their existence is shared between processes.
//
// Every named object has a presence file "<kind>-<escaped name>.ref" in the object folder. Each
// process that holds the object keeps one shared flock on it; the object exists while any such
// lock is held, and the kernel drops the lock of a process that dies. Joining and leaving happen
// under an exclusive flock on the folder's ".gate" file, so "am I the first" (an exclusive try on
// the presence file) and "am I the last" cannot race with another process.
//
// Within one process, all handles of one name share one object; lock order: the process's table
// lock, then the folder gate.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat::sync_detail {

// $XDG_RUNTIME_DIR/velmorin, or /tmp/velmorin-<uid> when the variable is unset or not absolute;
// created private to the user and refused (ERROR_ACCESS_DENIED) when it is a link, someone else's
// or open to others.
std::string ObjectFolder();

// A name as a file-name part: letters, digits, '_', '-' and (not first) '.' stay, every other
// byte becomes %XX; long names are cut and completed with a hash of the whole name.
std::string EscapeName(std::string_view name);

// 64-bit FNV-1a as 16 hex digits.
std::string HashHex(std::string_view text);

class NamedObject {
 public:
  virtual ~NamedObject();
  // Called under the gate when the last holder in any process leaves: remove what the object
  // keeps besides its presence file.
  virtual void RemoveBacking() = 0;
};

// `create` says whether a missing object may be made (else ERROR_FILE_NOT_FOUND). The factory
// runs under the gate; `fresh` tells it that no process holds the object, so whatever an earlier,
// dead holder left behind must be reset.
using NamedFactory = std::function<std::unique_ptr<NamedObject>(bool fresh)>;
std::shared_ptr<NamedObject> AcquireNamed(const std::string& folder, const std::string& stem, bool create,
                                          bool* existed, const NamedFactory& factory);

}  // namespace plat::sync_detail
