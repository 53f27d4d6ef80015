#pragma once
// Building COM objects: one object implements several interfaces with one reference count.
//
//   class Adder final : public ComObject<Adder, IAdder, INamed> { ... };
//
// QueryInterface answers IUnknown (always through the first interface, so the identity rule
// holds) and every listed interface by its kIid; a class can answer more IIDs by overriding
// FindInterface. The count starts at 1, owned by whoever created the object; Release at zero
// deletes it. An object given a ServerModule keeps that module locked while it lives, which is
// what the server's DllCanUnloadNow reports.
#include <atomic>
#include <new>
#include <utility>

#include "plat/com/com_ptr.h"
#include "plat/guard.h"
#include "plat/com/unknown.h"

namespace plat {

// Count of live objects and LockServer locks of one in-process server library.
class ServerModule {
 public:
  void Lock() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() noexcept { count_.fetch_sub(1, std::memory_order_acq_rel); }
  long LockCount() const noexcept { return count_.load(std::memory_order_acquire); }
  // The answer of DllCanUnloadNow: S_OK when nothing holds the library.
  HRESULT CanUnloadNow() const noexcept { return LockCount() == 0 ? S_OK : S_FALSE; }

 private:
  std::atomic<long> count_{0};
};

template <class Derived, class First, class... Rest>
class ComObject : public First, public Rest... {
 public:
  explicit ComObject(ServerModule* module = nullptr) noexcept : module_(module) {
    if (module_) module_->Lock();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = FindInterface(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // Creates a Derived (constructed from args) and asks it for `iid`. Exceptions from the
  // constructor become E_OUTOFMEMORY or E_FAIL; none leaves.
  template <class... Args>
  static HRESULT CreateObject(REFIID iid, void** object, Args&&... args) noexcept {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<Derived> created;
    const HRESULT made = Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
      created.Attach(new Derived(std::forward<Args>(args)...));
      return S_OK;
    });
    if (FAILED(made)) return made;
    return created->QueryInterface(iid, object);
  }

  // Creates a Derived owned by the returned pointer (throws what the constructor throws).
  template <class... Args>
  static ComPtr<Derived> Make(Args&&... args) {
    ComPtr<Derived> p;
    p.Attach(new Derived(std::forward<Args>(args)...));
    return p;
  }

 protected:
  virtual ~ComObject() {
    if (module_) module_->Unlock();
  }

  // The interface pointer for `iid`, or null. Override to add IIDs, calling this one for the rest.
  virtual void* FindInterface(REFIID iid) {
    if (iid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
    return Match<First, Rest...>(iid);
  }

 private:
  template <class I, class... More>
  void* Match(REFIID iid) {
    if (iid == IidOf<I>()) return static_cast<I*>(this);
    if constexpr (sizeof...(More) > 0) return Match<More...>(iid);
    return nullptr;
  }

  std::atomic<ULONG> refs_{1};
  ServerModule* module_;
};

}  // namespace plat
