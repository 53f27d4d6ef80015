// Pictures of the cover settings page in a preferences sheet, read back from a real X display.
#include <QTimer>
#include <cstdio>

#include "plat/registry/app_profile.h"
#include "plat/secret/secret_store.h"
#include "vlmapi/cover_settings_page.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

class ShotHost : public vlmimg::IHostApp {
 public:
  ShotHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// A page that sits second in the sheet, so the picture shows the tabs as the player has them.
class OtherPage : public vlmapi::CVPropertyPage {
 public:
  OtherPage() : CVPropertyPage(700) { SetTitle("General"); }
};

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // registry and secrets of this run only
  QString out;
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &out)) return rc;
  plat::SetSecretBackend(plat::SecretBackend::kFile);
  ShotHost host;
  vlmapi::RegisterHostApp(&host);
  vlmapi::CoverSearchSettings settings;
  settings.store = 1;
  settings.coverSize = 1;
  settings.getDescriptions = 1;
  settings.autoQuery = 1;
  vlmapi::SaveCoverSearchSettings(&settings);
  vlmapi::SaveCoverServiceAccount({"https://items.example.net", "AKIDEXAMPLE000000000", "not-a-real-key"});

  int failures = 0;
  OtherPage general;
  vlmapi::CCoverSettingsPage page;
  vlmapi::CVPropertySheet sheet(std::string("Velmorin Preferences"));
  sheet.AddPage(&general);
  sheet.AddPage(&page);
  sheet.SetActivePage(1);
  vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    w->move(40, 40);
    if (!page.GetWidget() || page.GetWidget()->isWindow()) {
      std::fprintf(stderr, "cover_settings_page_shots: the page is not embedded in its sheet\n");
      ++failures;
    }
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w), out, "cover-settings-page")) ++failures;
    sheet.EndDialog(plat::IDCANCEL);
  });
  vlmapi::RegisterHostApp(nullptr);
  return failures ? 1 : 0;
}
