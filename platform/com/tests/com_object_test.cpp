/*
 * Exercises reference counting and interface lookup on a small object with two interfaces, first
 * through raw pointers and then through ComPtr. Each object reports its birth and death through a
 * counter owned by the test, so a lost or surplus reference shows up as a wrong number of living
 * objects. The later tests put a ServerModule and a class factory around the same object, to see
 * what keeps a server loaded and how creation is refused.
 */
#include <atomic>

#include <gtest/gtest.h>

#include "plat/com/com.h"

namespace {

using namespace plat;

struct IDoubler : IUnknown {
  static constexpr IID kIid = MakeGuid("{ADC29F52-31A4-4086-A742-2F9C4F0977E3}");
  virtual HRESULT Double(LONG x, LONG* out) = 0;
};

struct ICounter : IUnknown {
  static constexpr IID kIid = MakeGuid("{8297AAE2-1AA0-4291-85B8-1ABB7F0F2152}");
  virtual HRESULT Next(LONG* out) = 0;
};

const IID kUnimplemented = MakeGuid("{F9E47414-EBC7-4DB1-AEE3-55F0EAF79794}");

class Both final : public ComObject<Both, IDoubler, ICounter> {
 public:
  // `alive` is written again by the destructor, so the int it points to must outlive the object.
  Both(ServerModule* module, int* alive) : ComObject(module), alive_(alive) { ++*alive_; }
  ~Both() override { --*alive_; }
  HRESULT Double(LONG x, LONG* out) override {
    *out = 2 * x;
    return S_OK;
  }
  HRESULT Next(LONG* out) override {
    *out = ++n_;
    return S_OK;
  }

 private:
  int* alive_;
  LONG n_ = 0;
};

// Slots of the vtable as a C client sees them: IUnknown's three, then the interface's own.
using AddRefSlot = ULONG (*)(void* self);
using DoubleSlot = HRESULT (*)(void* self, LONG x, LONG* out);

TEST(ComObject, VtableHasIUnknownFirstThenTheInterface) {
  int alive = 0;
  auto object = Both::Make(nullptr, &alive);
  IDoubler* doubler = object.Get();
  // An object starts with the pointer to its vtable. QueryInterface, AddRef and Release fill slots
  // 0 to 2, so Double must be in slot 3; another virtual function declared before it would shift
  // it and break C callers.
  void** vtable = *reinterpret_cast<void***>(doubler);
  EXPECT_EQ(reinterpret_cast<AddRefSlot>(vtable[1])(doubler), 2u);
  LONG out = 0;
  EXPECT_EQ(reinterpret_cast<DoubleSlot>(vtable[3])(doubler, 21, &out), S_OK);
  EXPECT_EQ(out, 42);
  // Gives back the reference taken through slot 1; `object` drops the first one itself.
  doubler->Release();
}

TEST(ComObject, SeveralInterfacesShareOneCount) {
  int alive = 0;
  IDoubler* doubler = nullptr;
  // The count runs 1 here, 2 after the query for ICounter, 3 after AddRef and 2 after Release. The
  // two IUnknown queries add two that are released again, and the last two releases bring it to 0.
  ASSERT_EQ(Both::CreateObject(IDoubler::kIid, reinterpret_cast<void**>(&doubler), nullptr, &alive), S_OK);
  EXPECT_EQ(alive, 1);
  ICounter* counter = nullptr;
  ASSERT_EQ(doubler->QueryInterface(ICounter::kIid, reinterpret_cast<void**>(&counter)), S_OK);
  // Each interface is a separate base with its own vtable pointer, so their addresses within the
  // one object differ.
  EXPECT_NE(static_cast<void*>(counter), static_cast<void*>(doubler));  // different vtables
  // AddRef through one interface is seen through the other.
  EXPECT_EQ(counter->AddRef(), 3u);
  EXPECT_EQ(doubler->Release(), 2u);
  // IUnknown is the same pointer whichever interface is asked.
  IUnknown* u1 = nullptr;
  IUnknown* u2 = nullptr;
  ASSERT_EQ(doubler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1)), S_OK);
  ASSERT_EQ(counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2)), S_OK);
  // Clients compare IUnknown pointers to tell whether two interfaces belong to the same object, so
  // both routes must give one address.
  EXPECT_EQ(u1, u2);
  u1->Release();
  u2->Release();
  EXPECT_EQ(counter->Release(), 1u);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(doubler->Release(), 0u);
  EXPECT_EQ(alive, 0);
}

TEST(ComObject, UnknownInterfaceAndNullOut) {
  int alive = 0;
  auto object = Both::Make(nullptr, &alive);
  // Starts as a non-null value to show that a failed query clears the pointer and does not merely
  // leave it alone.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(kUnimplemented, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(object->AddRef(), 2u);  // the failed calls took no reference
  object->Release();
}

TEST(ComPtr, CountsCopiesMovesAndQueries) {
  int alive = 0;
  {
    ComPtr<IDoubler> a = Both::Make(nullptr, &alive);
    ComPtr<IDoubler> b = a;  // +1
    ComPtr<IDoubler> c(std::move(b));
    // The move empties `b` and hands its reference to `c`, so the count stays at 2.
    EXPECT_FALSE(b);
    ComPtr<ICounter> counter;
    ASSERT_EQ(c.As(&counter), S_OK);  // +1
    // Held by `a`, `c` and `counter`, so this extra reference is the fourth.
    EXPECT_EQ(a->AddRef(), 4u);
    a->Release();
    ComPtr<ICounter> none;
    ComPtr<IDoubler> empty;
    // Asking an empty pointer for an interface must give an error and not call through null.
    EXPECT_EQ(empty.As(&none), E_POINTER);
    IDoubler* raw = c.Detach();
    EXPECT_EQ(c.Get(), nullptr);
    c.Attach(raw);  // no count change
    IDoubler* out = nullptr;
    ASSERT_EQ(c.CopyTo(&out), S_OK);  // +1
    // CopyTo raised the count to 4, which shows that Detach and Attach left it at 3.
    EXPECT_EQ(out->Release(), 3u);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(ServerModuleLock, ObjectsFactoriesAndLocksKeepTheServer) {
  ServerModule module;
  // Static so that the lambda, which captures nothing, can still reach it.
  static int alive = 0;
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  auto factory = ClassFactory::Make(&module, [](ServerModule* m, REFIID iid, void** out) -> HRESULT {
    return Both::CreateObject(iid, out, m, &alive);
  });
  EXPECT_EQ(module.CanUnloadNow(), S_FALSE);  // a client holding the factory keeps the server
  ComPtr<ICounter> counter;
  ASSERT_EQ(factory->CreateInstance(nullptr, ICounter::kIid, counter.ReleaseAndGetVoidAddressOf()), S_OK);
  LONG n = 0;
  counter->Next(&n);
  counter->Next(&n);
  EXPECT_EQ(n, 2);
  // One for the factory and one for the object it created.
  EXPECT_EQ(module.LockCount(), 2);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // Drops the last reference to the object, which is destroyed and takes its module lock with it.
  counter.Reset();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(module.LockCount(), 2);  // the factory and the lock
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  // With the factory gone too, nothing holds the module and it may be unloaded again.
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST(ClassFactory, RefusesAggregationAndUnknownClasses) {
  ServerModule module;
  static int alive = 0;
  const CLSID known = MakeGuid("{4C92D72E-1AB1-4E00-97CD-A4FDEBFF8025}");
  const ClassEntry table[] = {{known, [](ServerModule* m, REFIID iid, void** out) -> HRESULT {
                                 return Both::CreateObject(iid, out, m, &alive);
                               }}};
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObjectFromTable(table, module, kUnimplemented, IID_IClassFactory,
                                    factory.ReleaseAndGetVoidAddressOf()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);
  ASSERT_EQ(GetClassObjectFromTable(table, module, known, IID_IClassFactory,
                                    factory.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // The outer object has its own counter, so that `alive` counts only what the factory makes.
  int outerAlive = 0;
  auto outer = Both::Make(nullptr, &outerAlive);
  void* object = reinterpret_cast<void*>(1);
  // The cast picks one of the two bases, since a pointer to Both converts to IUnknown in two ways
  // and would be ambiguous.
  EXPECT_EQ(factory->CreateInstance(static_cast<IDoubler*>(outer.Get()), IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, kUnimplemented, &object), E_NOINTERFACE);
  EXPECT_EQ(alive, 0);  // the object made for the refused interface is gone again
  // Without a place for the result the call must fail before it hands out a reference that nobody
  // could release.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

}  // namespace
