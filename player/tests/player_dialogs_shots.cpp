// Pictures of the program dialog (a disc of twelve tracks, a program with a repeated track and a
// selected entry, past an hour) and of the About box over this program's version record. Usage:
//   player_dialogs_shots <output folder>
// Exits non-zero when a picture could not be made.
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "about_dlg.h"
#include "program_dlg.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_folder;
int g_failures = 0;

// Runs the dialog, lets `prepare` set it up, saves its picture once it is on the screen, ends it.
void Shoot(plat::Dialog& dialog, const char* name, std::function<void()> prepare = {}) {
  vlmtest::RunModal(dialog, [&dialog, name, prepare] {
    if (prepare) prepare();
    QTimer::singleShot(400, [&dialog, name] {
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(dialog.GetWidget()), g_folder, name)) ++g_failures;
      dialog.EndDialog(plat::IDCANCEL);
    });
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;

  const std::vector<std::string> titles = {"Harbour Lights", "The Long Road North", "Salt", "Glass Orchard",
                                           "Windmill Song", "A Letter Never Sent", "Copper Sky", "Lanterns",
                                           "Undertow", "Small Hours", "Fieldwork", "Homeward"};
  std::vector<int> lengths;
  for (std::size_t i = 0; i < titles.size(); ++i) lengths.push_back(static_cast<int>((150 + 37 * i) * 75));
  const int program[] = {2, 0, 2, 5, 6, 7, 8, 9, 10, 11, 4, 3};
  player::CProgramDlg programDlg(static_cast<int>(titles.size()), lengths.data(), titles.data(), 12, program);
  Shoot(programDlg, "program_dialog", [&programDlg] {
    auto* tracks = vlmtest::Control<QTreeWidget>(programDlg.GetWidget(), player::CProgramDlg::kTracksListId);
    auto* entries = vlmtest::Control<QTreeWidget>(programDlg.GetWidget(), player::CProgramDlg::kProgramListId);
    if (tracks) tracks->topLevelItem(1)->setSelected(true);
    if (entries) entries->topLevelItem(3)->setSelected(true);
  });

  player::CPlayerAboutDlg about;
  Shoot(about, "about_dialog");
  return g_failures == 0 ? 0 : 1;
}
