// Pictures of the program dialog (a disc of twelve tracks, a program with a repeated track and a
// selected entry, past an hour) and of the About box over this program's version record. Usage:
//   player_dialogs_shots <output folder>
// Exits non-zero when a picture could not be made.
#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QTimer>
#include <QToolTip>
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

  // A title wider than its column ends in an ellipsis; resting on it shows it whole.
  std::vector<std::string> longTitles = titles;
  longTitles[1] = "The Long Road North, Past the Lakes, the Quarries and the Last Lighthouse of the Coast";
  player::CProgramDlg longDlg(static_cast<int>(longTitles.size()), lengths.data(), longTitles.data(), 12, program);
  vlmtest::RunModal(longDlg, [&longDlg] {
    auto* tracks = vlmtest::Control<QTreeWidget>(longDlg.GetWidget(), player::CProgramDlg::kTracksListId);
    if (!tracks) {
      ++g_failures;
      longDlg.EndDialog(plat::IDCANCEL);
      return;
    }
    // Once the dialog is up and active, the pointer moves onto the title and rests there: the
    // tip comes as it comes for a user.
    QTimer::singleShot(600, [tracks] {
      const QPoint at(tracks->header()->sectionViewportPosition(1) + tracks->header()->sectionSize(1) / 2,
                      tracks->visualItemRect(tracks->topLevelItem(1)).center().y());
      QCursor::setPos(tracks->viewport()->mapToGlobal(at));
    });
    QTimer::singleShot(2400, [&longDlg] {
      if (!QToolTip::isVisible()) std::fprintf(stderr, "the long title's tip did not show\n"), ++g_failures;
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(longDlg.GetWidget(), QMargins(0, 0, 200, 40)), g_folder,
                                "program_dialog_long_title_tip"))
        ++g_failures;
      longDlg.EndDialog(plat::IDCANCEL);
    });
  });

  player::CPlayerAboutDlg about;
  Shoot(about, "about_dialog");
  return g_failures == 0 ? 0 : 1;
}
