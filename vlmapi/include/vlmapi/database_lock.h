#pragma once
// The catalog lock and the shared window mapping.
//
// CDatabaseLock holds the named mutex "Tarvik_lock_mutex" that the catalog engine takes around
// every access to a catalog file, in every process. While one is held, no database object of any
// process has a catalog file open, so whole-file work (backups, restores, copies) sees a committed
// state. The lock is per thread and recursive: a thread that already holds it (inside a batch of
// its own database object, say) may take it again.
//
// CSharedWindowMapping publishes a window id in a 256-byte named mapping so that another process
// can find a window; the chooser publishes itself under "VelmorinBrowserMapping".
#include <cstdint>

#include "plat/sync/unique_handle.h"
#include "plat/types.h"
#include "vlmapi/export.h"

class QWidget;

namespace vlmapi {

inline constexpr char kCatalogLockName[] = "Tarvik_lock_mutex";
inline constexpr char kBrowserMappingName[] = "VelmorinBrowserMapping";
inline constexpr plat::DWORD kWindowMappingSize = 256;

class VLMAPI_API CDatabaseLock {
 public:
  // Creates or opens the mutex and waits for it without time-out. The argument is not used (the
  // exported signature has it). A mutex that cannot be created leaves
  // the lock without a handle: Held() is false and the holder goes on without the lock.
  explicit CDatabaseLock(int unused = 0);
  // Releases the lock when it is still held.
  ~CDatabaseLock();
  CDatabaseLock(const CDatabaseLock&) = delete;
  CDatabaseLock& operator=(const CDatabaseLock&) = delete;

  bool Held() const { return held_; }
  // True when the previous holder died while holding it (its work may be half done).
  bool WasAbandoned() const { return abandoned_; }
  // Releases early and answers what the release answered; TRUE when nothing was held any more.
  plat::BOOL Finish();

 private:
  plat::UniqueHandle mutex_;
  bool held_ = false;
  bool abandoned_ = false;
};

class VLMAPI_API CSharedWindowMapping {
 public:
  CSharedWindowMapping() = default;
  // Closes the mapping when it is still published.
  ~CSharedWindowMapping();
  CSharedWindowMapping(const CSharedWindowMapping&) = delete;
  CSharedWindowMapping& operator=(const CSharedWindowMapping&) = delete;

  // Creates or opens the named 256-byte mapping, keeps its handle and writes the window's id
  // (WindowIdForMapping) into its first 4 bytes, little-endian. FALSE when the mapping cannot be
  // made or written. Publishing again replaces the handle held before.
  plat::BOOL Publish(QWidget* window, const char* name);
  // Closes the handle; FALSE when none was held. The mapping goes with its last holder.
  plat::BOOL Close();
  bool IsPublished() const { return static_cast<bool>(mapping_); }

 private:
  plat::UniqueHandle mapping_;
};

// The 32-bit value a window is published as: its native window id truncated to 32 bits, 0 for
// no window (or one without a native window yet).
VLMAPI_API plat::DWORD WindowIdForMapping(QWidget* window);

// The id in the first 4 bytes of a named window mapping; false when no process holds it.
VLMAPI_API bool ReadPublishedWindowId(const char* name, plat::DWORD* id);

}  // namespace vlmapi
