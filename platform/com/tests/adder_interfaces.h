#pragma once
// The test server's class and interfaces, shared by the server library and the tests that load it.
#include "plat/com/com.h"

namespace vlmtest {

inline constexpr plat::CLSID CLSID_VlmTestAdder = plat::MakeGuid("{F96B36E4-F5FE-4010-BF70-94338974735E}");
inline constexpr const char kAdderProgId[] = "VlmTest.Adder.1";
inline constexpr const char kAdderVersionIndependentProgId[] = "VlmTest.Adder";
// Set in the environment of regsvr to make the server's DllRegisterServer fail.
inline constexpr const char kAdderFailRegisterVariable[] = "VLMTEST_ADDER_FAIL_REGISTER";

struct IAdder : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{93B0BAA4-36B8-45A5-95DF-826AF110F8B6}");
  // DISP_E_OVERFLOW when the sum does not fit.
  virtual plat::HRESULT Add(plat::LONG a, plat::LONG b, plat::LONG* sum) = 0;
};

struct INamed : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{C915ACC1-09F5-40C1-BB9C-09B7BFB4C353}");
  virtual plat::HRESULT SetName(plat::BSTR name) = 0;
  // The caller frees the returned text.
  virtual plat::HRESULT GetName(plat::BSTR* name) = 0;
};

}  // namespace vlmtest
