#pragma once
// Shared pieces of the prompt, message and list dialog tests: a host application with its own
// profile. The Qt application and the answers to modal dialogs are the shared UI test support's.
#include "plat/ui/dialog_codes.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmtest/ui_support.h"

namespace msgtest {

// The player's application object as far as profiles go: key "Halvorne", name "Velmorin",
// registered as the host while it lives.
class TestHost {
 public:
  TestHost() {
    app.SetAppName("Velmorin");
    app.SetRegistryKey("Halvorne");
    previous_ = vlmapi::GetHostApp();
    vlmapi::RegisterHostApp(&app);
  }
  ~TestHost() { vlmapi::RegisterHostApp(previous_); }
  vlmapi::CLangEnabledApp app;

 private:
  vlmimg::IHostApp* previous_ = nullptr;
};

}  // namespace msgtest
