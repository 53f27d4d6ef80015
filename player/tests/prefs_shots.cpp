// Pictures of the preferences sheet with each of the player's own pages and the cover page, over
// two image drives and a catalog file of a few hundred KB, without a catalog open (every value at
// its default). Usage:
//   player_prefs_shots <output folder>
// Exits non-zero when a picture could not be made.
#include <QComboBox>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/cd/cd_drives.h"
#include "plat/ui/property_sheet.h"
#include "prefs_pages.h"
#include "prefs_sheet.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_folder;
int g_failures = 0;

void Save(QWidget* widget, const char* name) {
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(widget), g_folder, name)) ++g_failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;
  plat::SetRealCdDrivesEnabled(false);
  plat::SetCdImages({"/nonexistent/first.cue", "/nonexistent/second.cue"});

  auto pages = player::MakePreferencePages(nullptr, nullptr);
  vlmapi::CVPropertySheet sheet(player::IDS_PREFERENCES_CAPTION, nullptr, 0);
  for (const auto& page : pages) sheet.AddPage(page.get());
  const char* names[] = {"general", "playback", "mouse", "covers"};
  vlmtest::RunModal(sheet, [&] {
    for (int i = 0; i < sheet.GetPageCount() && i < 4; ++i) {
      QTimer::singleShot(500 * (i + 1), [&sheet, &names, i] {
        sheet.SetActivePage(i);
        QTimer::singleShot(200, [&sheet, &names, i] { Save(sheet.GetWidget(), names[i]); });
      });
    }
    // The mouse page with the click command's list open.
    QTimer::singleShot(2600, [&sheet] {
      sheet.SetActivePage(2);
      auto* combo = vlmtest::Control<QComboBox>(sheet.GetPage(2)->GetWidget(), player::IDC_PREFS_SINGLE_CLICK);
      if (combo) combo->showPopup();
      QTimer::singleShot(300, [&sheet, combo] {
        Save(sheet.GetWidget(), "mouse_commands");
        if (combo) combo->hidePopup();
        sheet.EndDialog(plat::IDCANCEL);
      });
    });
  });
  return g_failures == 0 ? 0 : 1;
}
