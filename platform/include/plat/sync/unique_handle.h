#pragma once
// The owning handle of a named synchronisation object (a mutex or a file mapping): move-only,
// closed with CloseHandle when it goes, so no path has to close it by hand.
#include <utility>

#include "plat/sync/sync_handle.h"

namespace plat {

class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  // Takes over `handle` (null: holds none).
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Closes the handle held, if any, and takes over `handle`.
  void Reset(HANDLE handle = nullptr) noexcept {
    if (HANDLE old = std::exchange(handle_, handle)) CloseHandle(old);
  }
  // Gives up the handle without closing it.
  [[nodiscard]] HANDLE Release() noexcept { return std::exchange(handle_, nullptr); }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace plat
