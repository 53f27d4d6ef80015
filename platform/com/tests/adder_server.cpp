// A small in-process server for the tests: one class with two interfaces, registered by
// DllRegisterServer under its own path.
#include <cstdlib>
#include <limits>

#include "adder_interfaces.h"
#include "plat/com/bstr.h"
#include "plat/com/server_registration.h"

namespace {

using namespace plat;
using vlmtest::IAdder;
using vlmtest::INamed;

// The one count of what keeps this library loaded: the class table hands it to the objects, and
// DllCanUnloadNow answers from it.
ServerModule g_module;

class Adder final : public ComObject<Adder, IAdder, INamed> {
 public:
  // Passing the module on makes a living Adder count against unloading.
  explicit Adder(ServerModule* module) : ComObject(module) {}

  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    // Added in 64 bits so that the range check sees the true sum: 2147483647 + 1 is 2147483648,
    // which gives DISP_E_OVERFLOW and leaves *sum untouched.
    const long long s = static_cast<long long>(a) + b;
    if (s < std::numeric_limits<LONG>::min() || s > std::numeric_limits<LONG>::max()) return DISP_E_OVERFLOW;
    *sum = static_cast<LONG>(s);
    return S_OK;
  }
  HRESULT SetName(BSTR name) override {
    try {
      // The length comes from the BSTR's prefix, so embedded NULs are kept; null becomes the empty
      // text. The try block keeps exceptions from crossing the interface.
      name_ = Bstr(std::u16string_view(name ? name : u"", SysStringLen(name)));
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocStringLen(name_.View().data(), name_.Length());
    // The caller gets a fresh allocation, so name_ stays owned by the object.
    return *name ? S_OK : E_OUTOFMEMORY;
  }

 private:
  Bstr name_;
};

const ClassEntry kClasses[] = {{vlmtest::CLSID_VlmTestAdder, &CreateServerObject<Adder>}};

ServerClassInfo AdderInfo() {
  // Filled by position, so the order must follow the fields of ServerClassInfo; the threading
  // model is not given and keeps its default.
  return {vlmtest::CLSID_VlmTestAdder, vlmtest::kAdderProgId, vlmtest::kAdderVersionIndependentProgId,
          "Velmorin test adder"};
}

}  // namespace

PLAT_SERVER_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return GetClassObjectFromTable(kClasses, g_module, clsid, iid, object);
}

PLAT_SERVER_EXPORT HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }

PLAT_SERVER_EXPORT HRESULT DllRegisterServer() {
  // Only the presence of the variable counts, so even an empty value makes registration fail.
  if (std::getenv(vlmtest::kAdderFailRegisterVariable)) return SELFREG_E_CLASS;
  // The address of a function in this library makes the lookup find the library itself and not the
  // program that loaded it.
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (path.empty()) return SELFREG_E_CLASS;
  return RegisterServerClass(AdderInfo(), path);
}

PLAT_SERVER_EXPORT HRESULT DllUnregisterServer() { return UnregisterServerClass(AdderInfo()); }
