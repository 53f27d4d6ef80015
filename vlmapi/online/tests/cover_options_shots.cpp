// Pictures of the cover options dialog read back from a real X display, for a person to look at.
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "vlmapi/cover_options_dlg.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

// Opens the dialog once with both option flags and once with none, grabs each from the screen and
// saves it in the folder named by the first argument. A missing argument ends the run with 2, and
// a language library that does not load ends it with 1 before any dialog is made.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cover_options_shots <output folder>\n");
    return 2;
  }
  vlmtest::TempEnv env;
  vlmtest::App();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  if (!vlmtest::LoadEnglishLibrary()) {
    std::fprintf(stderr, "cover_options_shots: the English library did not load\n");
    return 1;
  }
  int failures = 0;
  for (plat::UINT flags : {vlmapi::kCoverOptionsReviews | vlmapi::kCoverOptionsPictures, 0u}) {
    vlmapi::CCoverOptionsDlg dlg(flags, nullptr);
    dlg.store = 2;
    dlg.coverSize = 0;
    dlg.getDescriptions = 1;
    dlg.autoQuery = 1;
    dlg.account = {"items.example.net", "AKIDEXAMPLE000000000", "not-a-real-key"};
    dlg.CreateModeless();
    const char* name = flags ? "cover-options" : "cover-options-disabled";
    // A failed picture is only counted, so the second round still runs.
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(dlg.GetWidget()), out, name)) ++failures;
    dlg.DestroyDialog();
  }
  return failures ? 1 : 0;
}
