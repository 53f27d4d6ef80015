#pragma once
// IUnknown and IClassFactory. The suite's custom interfaces are vtables with IUnknown's three
// operations first, in this order, then their own: declare them as structs deriving from IUnknown
// with only pure virtual functions, and give each a `static constexpr IID kIid`.
//
// Interfaces have no virtual destructor (it would take vtable slots); objects die through Release.
#include "plat/com/guid.h"
#include "plat/com/hresult.h"
#include "plat/types.h"

namespace plat {

struct IUnknown {
  static constexpr IID kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  static constexpr IID kIid = MakeGuid("{00000001-0000-0000-C000-000000000046}");
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;
inline constexpr IID IID_IClassFactory = IClassFactory::kIid;

// The IID of an interface type, as declared by its kIid.
template <class I>
constexpr const IID& IidOf() {
  return I::kIid;
}

}  // namespace plat
