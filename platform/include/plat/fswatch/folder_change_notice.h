#pragma once
// Change notices of one folder (not its subfolders), polled without waiting: the owner asks now
// and then whether anything changed since the last time it asked. Backed by inotify, which also
// reports a file rewritten in place (closed after writing), something a watch on names and times
// alone misses.
//
// What to watch is said with the change-notice filter bits; several bits may be given:
//   kChangeFileName   a file appears, vanishes or is renamed
//   kChangeDirName    a subfolder appears, vanishes or is renamed
//   kChangeAttributes permissions, owner or times set
//   kChangeSize, kChangeLastWrite   a file written and closed
//   kChangeSecurity   the same as attributes here
// The folder itself vanishing or being renamed always signals.
#include <string>

#include "plat/export.h"
#include "plat/types.h"

namespace plat {

inline constexpr DWORD kChangeFileName = 0x001;
inline constexpr DWORD kChangeDirName = 0x002;
inline constexpr DWORD kChangeAttributes = 0x004;
inline constexpr DWORD kChangeSize = 0x008;
inline constexpr DWORD kChangeLastWrite = 0x010;
inline constexpr DWORD kChangeSecurity = 0x100;

class PLAT_API FolderChangeNotice {
 public:
  FolderChangeNotice() = default;
  ~FolderChangeNotice();
  FolderChangeNotice(const FolderChangeNotice&) = delete;
  FolderChangeNotice& operator=(const FolderChangeNotice&) = delete;
  FolderChangeNotice(FolderChangeNotice&& other) noexcept;
  FolderChangeNotice& operator=(FolderChangeNotice&& other) noexcept;

  // Starts watching (ending an earlier watch). 0 on success, else the errno of the failure
  // (ENOENT for a missing folder, ENOTDIR for a file, EINVAL for no filter bits).
  int Open(const std::string& folder, DWORD filter);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Never waits: true when a change was noticed since the last call (all pending notices are
  // taken, so one burst of changes answers true once). False while closed.
  bool TakeSignal();

 private:
  int fd_ = -1;
};

}  // namespace plat
