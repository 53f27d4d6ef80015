/*
 * Maps handles to window objects and the queues that own them, and runs handlers on the owning
 * thread. One mutex guards the entries and is released before a handler is called. A count of
 * running handlers, shared outside the entry, lets another thread delete a window: it unregisters
 * the handle first and then waits for the count to reach zero.
 */
#include "window_table.h"

#include "window_access.h"

namespace plat::ui_detail {

namespace {
// Handles step by four from here; the counter never wraps, so a handle is never given out twice.
constexpr std::uint32_t kFirstHandle = 0x00010000;
// After this handle the counter stands at 0xFFFFFFF4, which still fits 32 bits and makes Register
// fail from then on.
constexpr std::uint32_t kLastHandle = 0xFFFFFFF0;
constexpr std::uint32_t kHandleStep = 4;
}  // namespace

bool TokenOf(HWND hwnd, std::uint32_t* token) {
  auto value = reinterpret_cast<std::uintptr_t>(hwnd);
  // Compared at full pointer width before narrowing; otherwise 0x100010000 would be cut down to
  // 0x00010000 and pass for the first handle. Passing the test does not mean the window exists.
  if (value < kFirstHandle || value > kLastHandle) return false;
  *token = static_cast<std::uint32_t>(value);
  return true;
}

WindowTable& WindowTable::Get() {
  static auto* table = new WindowTable;  // outlives every thread's queue
  return *table;
}

HWND WindowTable::Register(Window* window, std::shared_ptr<WindowUse> use,
                           std::shared_ptr<ThreadQueue> owner) {
  std::lock_guard lock(mutex_);
  if (next_ < kFirstHandle || next_ > kLastHandle) return nullptr;
  std::uint32_t token = next_;
  next_ += kHandleStep;
  entries_.emplace(token, Entry{window, std::move(use), std::move(owner)});
  return TokenToHandle(token);
}

// Of two racing calls just one gets the owner, and with it the duty to clean up that queue once
// the table lock is released.
std::shared_ptr<ThreadQueue> WindowTable::Unregister(HWND hwnd) {
  std::uint32_t token;
  if (!TokenOf(hwnd, &token)) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return nullptr;
  auto owner = std::move(it->second.owner);
  entries_.erase(it);
  return owner;
}

// The returned reference keeps the queue object alive, but the window may be gone by then; use
// WithOwner where it must stay.
std::shared_ptr<ThreadQueue> WindowTable::OwnerOf(HWND hwnd) {
  std::shared_ptr<ThreadQueue> owner;
  WithOwner(hwnd, [&](const std::shared_ptr<ThreadQueue>& q) {
    owner = q;
    return true;
  });
  return owner;
}

bool WindowTable::Contains(HWND hwnd) {
  return WithOwner(hwnd, [](const std::shared_ptr<ThreadQueue>&) { return true; });
}

Window* WindowTable::OwnedWindow(HWND hwnd, const ThreadQueue* caller) {
  std::uint32_t token;
  if (!caller || !TokenOf(hwnd, &token)) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end() || it->second.owner.get() != caller) return nullptr;
  return it->second.window;
}

LRESULT WindowTable::Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* found) {
  *found = false;
  std::uint32_t token;
  if (!TokenOf(hwnd, &token)) return 0;
  const ThreadQueue* caller = CurrentQueueIfAny().get();
  Window* window;
  std::shared_ptr<WindowUse> use;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end() || it->second.owner.get() != caller) return 0;
    window = it->second.window;
    use = it->second.use;
    // Counted under the lock that Unregister takes, so a deleting thread either sees this handler
    // in the count or has removed the entry before it was found.
    use->running.fetch_add(1);
  }
  *found = true;
  // The handler may destroy (even delete) the window; only `use` is touched afterwards.
  LRESULT result = WindowAccess::Call(*window, message, wParam, lParam);
  // A nested dispatch to the same window goes from 2 to 1 and wakes nobody; only the outermost one
  // reaches zero.
  if (use->running.fetch_sub(1) == 1) {
    std::shared_ptr<ThreadQueue> waiter;
    {
      std::lock_guard lock(mutex_);
      waiter = use->waiter;
    }
    if (waiter) waiter->Notify();
  }
  return result;
}

// Only the table entries go; the window objects keep their stale handle until DestroyWindow or
// their destructor clears it.
std::vector<HWND> WindowTable::RemoveAllOf(const ThreadQueue* owner) {
  std::vector<HWND> removed;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.owner.get() == owner) {
      removed.push_back(TokenToHandle(it->first));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

void WindowTable::WaitUntilIdle(const std::shared_ptr<WindowUse>& use) {
  auto me = CurrentQueue();
  {
    std::lock_guard lock(mutex_);
    // Test and registration share one lock. A handler finishing earlier is seen here as zero; one
    // finishing later takes the lock after us and finds the waiter.
    if (use->running.load() == 0) return;
    use->waiter = me;
  }
  while (use->running.load() != 0) {
    me->WaitForWork(
        std::nullopt, [&] { return use->running.load() == 0; }, nullptr);
    // The running handler may be blocked in a send to this thread, and the count would never drop
    // without an answer.
    me->ServiceSent();
  }
  std::lock_guard lock(mutex_);
  use->waiter.reset();
}

}  // namespace plat::ui_detail
