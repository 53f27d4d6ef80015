#pragma once
// A templates folder of the test's own, named the way the product finds its theme folder: through
// the host application's profile ("Tarvik", section "HTML", "TemplateDir"). The shipped theme's
// files are copied in, so that the default theme still renders. Fixture themes written there go
// with the test's folder, and the build's own Templates folder keeps only the shipped themes.
#include <filesystem>
#include <string>
#include <system_error>

#include "plat/registry/app_profile.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"

namespace viewstest {

// Registered as the host application while it lives; the one registered before comes back after.
class OwnTemplatesFolder final : public vlmimg::IHostApp {
 public:
  explicit OwnTemplatesFolder(const std::filesystem::path& folder) : folder_(folder), profile_("Test") {
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(vlmtest::BinDir() / "Templates", error)) {
      if (entry.is_regular_file())
        fs::copy_file(entry.path(), folder_ / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    }
    profile_.SetRegistryKey("Halvorne");
    profile_.SetProfileName("Tarvik");
    profile_.WriteProfileString("HTML", "TemplateDir", folder_.string().c_str());
    previous_ = vlmimg::GetRegisteredHostApp();
    vlmimg::SetHostApp(this);
    vlmimg::ResetDataFolders();
  }
  ~OwnTemplatesFolder() override {
    vlmimg::SetHostApp(previous_);
    vlmimg::ResetDataFolders();
  }
  OwnTemplatesFolder(const OwnTemplatesFolder&) = delete;
  OwnTemplatesFolder& operator=(const OwnTemplatesFolder&) = delete;

  plat::AppProfile& Profile() override { return profile_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  plat::AppProfile profile_;
  vlmimg::IHostApp* previous_ = nullptr;
};

}  // namespace viewstest
