#pragma once
// The server side of object creation: a class factory per class, and the lookup that an
// in-process server's DllGetClassObject does over its table of classes.
//
//   plat::ServerModule g_module;
//   const plat::ClassEntry kClasses[] = {{CLSID_Adder, &plat::CreateServerObject<Adder>}};
//   PLAT_SERVER_EXPORT HRESULT DllGetClassObject(plat::REFCLSID c, plat::REFIID i, void** p) {
//     return plat::GetClassObjectFromTable(kClasses, g_module, c, i, p);
//   }
//   PLAT_SERVER_EXPORT HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }
#include <span>

#include "plat/com/com_object.h"

namespace plat {

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
 public:
  // Creates one object of the class, answering `iid`; the object locks `module` while it lives.
  using Creator = HRESULT (*)(ServerModule* module, REFIID iid, void** object);

  ClassFactory(ServerModule* module, Creator create) noexcept
      : ComObject(module), module_(module), create_(create) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(module_, iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (!module_) return S_OK;
    if (lock) module_->Lock();
    else module_->Unlock();
    return S_OK;
  }

 private:
  ServerModule* module_;
  Creator create_;
};

// A Creator for a class T constructed from the ServerModule pointer alone.
template <class T>
HRESULT CreateServerObject(ServerModule* module, REFIID iid, void** object) noexcept {
  return T::CreateObject(iid, object, module);
}

struct ClassEntry {
  const CLSID& clsid;
  ClassFactory::Creator create;
};

// DllGetClassObject over a table: the class factory of `clsid`, asked for `iid`.
// CLASS_E_CLASSNOTAVAILABLE for a class the table does not hold.
inline HRESULT GetClassObjectFromTable(std::span<const ClassEntry> table, ServerModule& module,
                                       REFCLSID clsid, REFIID iid, void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& entry : table)
    if (entry.clsid == clsid) return ClassFactory::CreateObject(iid, object, &module, entry.create);
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace plat
