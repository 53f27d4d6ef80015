// The Win32-shaped functions over MutexCore and the handle table.
#include "plat/sync/named_mutex.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

#include "kernel_object.h"
#include "mutex_core.h"
#include "named_object.h"
#include "plat/module/last_error.h"
#include "plat/win32_errors.h"

namespace plat {
namespace {

using sync_detail::MutexCore;
using sync_detail::SyncFailure;

// The mutexes the current thread owns; when the thread ends owning one, it is abandoned.
class OwnedByThread {
 public:
  // Runs on the ending thread, so its id still matches the recorded owner. Cores whose last
  // reference is already gone fail to lock and are skipped.
  ~OwnedByThread() {
    const auto me = std::this_thread::get_id();
    for (auto& weak : owned_) {
      if (auto core = weak.lock()) core->AbandonIfOwnedBy(me);
    }
  }
  // Only a weak reference is kept, so owning a mutex does not keep it alive once its handles are
  // closed.
  void Add(const std::shared_ptr<MutexCore>& core) { owned_.push_back(core); }
  void Remove(const MutexCore* core) {
    // Also sweeps out entries whose core has died, which no release would ever remove.
    std::erase_if(owned_, [core](const std::weak_ptr<MutexCore>& w) {
      auto alive = w.lock();
      return !alive || alive.get() == core;
    });
  }

 private:
  std::vector<std::weak_ptr<MutexCore>> owned_;
};

thread_local OwnedByThread tOwned;

std::shared_ptr<MutexCore> AcquireCore(const char* name, bool create, bool* existed) {
  *existed = false;
  // A null and an empty name both mean a mutex private to this process. It can be created but not
  // opened, since there is nothing to find it by.
  if (name == nullptr || *name == '\0') {
    if (!create) throw SyncFailure{static_cast<DWORD>(ERROR_INVALID_PARAMETER)};
    return std::make_shared<MutexCore>(-1, std::string());
  }
  const std::string folder = sync_detail::ObjectFolder();
  // The stem names both the lock file and the presence file; a name such as Local\App gives
  // mutex-Local%5CApp.
  const std::string stem = "mutex-" + sync_detail::EscapeName(name);
  const std::string lockPath = folder + "/" + stem + ".lock";
  auto object = sync_detail::AcquireNamed(folder, stem, create, existed, [&](bool fresh) {
    return std::unique_ptr<sync_detail::NamedObject>(MutexCore::OpenNamed(lockPath, fresh));
  });
  // The unchecked cast relies on the "mutex-" prefix being used for MutexCore objects alone.
  return std::static_pointer_cast<MutexCore>(object);
}

DWORD WaitCore(const std::shared_ptr<MutexCore>& core, DWORD timeoutMs) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // INFINITE leaves the deadline empty. A time-out of 0 gives a deadline that is already due, so
  // the wait makes one attempt and returns.
  if (timeoutMs != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  switch (core->Wait(deadline)) {
    case MutexCore::Outcome::kTimedOut: return WAIT_TIMEOUT;
    // The first acquisition already put the core on this thread's list, so a recursive one adds
    // nothing.
    case MutexCore::Outcome::kRecursed: return WAIT_OBJECT_0;
    case MutexCore::Outcome::kAcquired: tOwned.Add(core); return WAIT_OBJECT_0;
    // An abandoned mutex is still acquired, so it must be listed and later released like any
    // other.
    case MutexCore::Outcome::kAbandoned: tOwned.Add(core); return WAIT_ABANDONED;
  }
  return WAIT_FAILED;
}

class MutexObject final : public sync_detail::KernelObject {
 public:
  explicit MutexObject(std::shared_ptr<MutexCore> core) : core(std::move(core)) {}
  DWORD Wait(DWORD timeoutMs) override { return WaitCore(core, timeoutMs); }
  std::shared_ptr<MutexCore> core;
};

HANDLE MakeMutexHandle(const char* name, bool create, BOOL initialOwner, bool* alreadyExisted) {
  return sync_detail::InsertNamedHandle(create, alreadyExisted, [&](bool* existed) {
    auto core = AcquireCore(name, create, existed);
    // Initial ownership is granted only on a new mutex. A caller that finds an existing one does
    // not own it and has to wait for it.
    if (create && !*existed && initialOwner) WaitCore(core, INFINITE);
    return std::make_shared<MutexObject>(std::move(core));
  });
}

}  // namespace

HANDLE CreateMutex(const char* name, BOOL initialOwner, bool* alreadyExisted) {
  return MakeMutexHandle(name, true, initialOwner, alreadyExisted);
}

HANDLE OpenMutex(const char* name) { return MakeMutexHandle(name, false, FALSE, nullptr); }

BOOL ReleaseMutex(HANDLE handle) {
  auto object = sync_detail::LookupHandleAs<MutexObject>(handle);
  if (!object) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_HANDLE));
    return FALSE;
  }
  switch (object->core->Release()) {
    case MutexCore::Released::kNotOwner:
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    case MutexCore::Released::kFreed:
      // Release succeeds only for the owning thread, so this thread's list is the one that holds
      // the entry.
      tOwned.Remove(object->core.get());
      break;
    // After two waits the first release only lowers the count from 2 to 1; the list entry stays,
    // so a thread ending now still abandons the mutex.
    case MutexCore::Released::kStillOwned:
      break;
  }
  return TRUE;
}

}  // namespace plat
