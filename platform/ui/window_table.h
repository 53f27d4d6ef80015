#pragma once
// The process-wide table of live window handles. Handles come from a counter and are never given
// out twice; a handle that is not in the table is not a window.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "plat/types.h"
#include "plat/ui/messages.h"
#include "thread_queue.h"

namespace plat {
class Window;
}

namespace plat::ui_detail {

// How many handlers of one window are running; lives as long as the window object.
struct WindowUse {
  std::atomic<int> running{0};
  std::shared_ptr<ThreadQueue> waiter;  // guarded by the table lock
};

class WindowTable {
 public:
  static WindowTable& Get();

  // Null when the handles are used up.
  HWND Register(Window* window, std::shared_ptr<WindowUse> use, std::shared_ptr<ThreadQueue> owner);
  // Takes the handle out; returns its owner queue (null when it was not a window).
  std::shared_ptr<ThreadQueue> Unregister(HWND hwnd);
  std::shared_ptr<ThreadQueue> OwnerOf(HWND hwnd);
  bool Contains(HWND hwnd);
  // The object, only when the calling thread owns it.
  Window* OwnedWindow(HWND hwnd, const ThreadQueue* caller);
  // Runs `f(owner)` under the table lock, so the window cannot die meanwhile. False if no window.
  template <class F>
  bool WithOwner(HWND hwnd, F&& f);
  // Runs the handler on the calling thread, which must own the window; *found tells whether it did.
  LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* found);
  // Removes every window of a queue that is shutting down.
  std::vector<HWND> RemoveAllOf(const ThreadQueue* owner);
  // After Unregister on a thread that does not own the window: waits (handling messages sent to
  // the caller) until no handler of it runs.
  void WaitUntilIdle(const std::shared_ptr<WindowUse>& use);

 private:
  struct Entry {
    Window* window;
    std::shared_ptr<WindowUse> use;
    std::shared_ptr<ThreadQueue> owner;
  };
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
  std::uint32_t next_ = 0x00010000;
};

// The table key of a handle; false for null and for values no handle of ours can have.
bool TokenOf(HWND hwnd, std::uint32_t* token);

template <class F>
bool WindowTable::WithOwner(HWND hwnd, F&& f) {
  std::uint32_t token;
  if (!TokenOf(hwnd, &token)) return false;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return false;
  return f(it->second.owner);
}

}  // namespace plat::ui_detail
