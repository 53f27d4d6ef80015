// Pictures of what the player says when its catalog or its drive cannot be opened, made by the
// real calls on the display: a catalog file that is missing (with the offer to look for it), one
// missing in a folder that exists (with the offer to make it), a damaged catalog file, and no CD
// drive. Usage:
//   player_catalog_boxes_shots <output folder>
// Exits non-zero when a box did not show or its picture could not be made.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/cd/cd_drives.h"
#include "plat/ui/message_box.h"
#include "vlmapi/database_files.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_folder;
int g_failures = 0;

// Answers the next modal window once it is on the screen: saves its picture, then `dismiss`
// ends it.
void ShootNext(const char* name, std::function<void(QDialog*)> dismiss, bool* shown) {
  vlmtest::AnswerNextModal([=](QWidget* window) {
    QTimer::singleShot(400, [=] {
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), g_folder, name)) ++g_failures;
      *shown = true;
      if (auto* dialog = qobject_cast<QDialog*>(window)) dismiss(dialog);
    });
  });
}

// Clicks a message box's button: its buttons in the order the box shows them.
std::function<void(QDialog*)> ClickButton(int index) {
  return [index](QDialog* dialog) {
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (box && index < box->buttons().size()) {
      box->buttons()[index]->click();
    } else {
      dialog->reject();
    }
  };
}

void Check(const char* name, bool shown) {
  if (shown) return;
  std::fprintf(stderr, "player_catalog_boxes_shots: %s did not show\n", name);
  ++g_failures;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;
  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (regsvr.Wait() != 0) {
    std::fprintf(stderr, "player_catalog_boxes_shots: the engine could not be registered\n%s", regsvr.output().c_str());
    return 1;
  }

  // A missing catalog: the question, and on Yes the file dialog (cancelled here).
  const std::string missing = env.path("Music/Old Catalog.tkb").string();
  bool asked = false, browsed = false;
  ShootNext("catalog_missing_ask", [&](QDialog* box) {
    ShootNext("catalog_browse", [](QDialog* files) { files->reject(); }, &browsed);
    ClickButton(0)(box);  // Yes
  }, &asked);
  player::OpenCatalogDatabase(player::kOpenAskOnFailure, missing.c_str());
  Check("catalog_missing_ask", asked);
  Check("catalog_browse", browsed);

  // A catalog named that does not exist, in a folder that does: the offer to make it (cancelled).
  const std::string fresh = env.path("New Catalog.tkb").string();
  bool offered = false;
  ShootNext("catalog_missing_make", ClickButton(2), &offered);
  player::OpenCatalogDatabase(player::kOpenAskOnFailure, fresh.c_str());
  Check("catalog_missing_make", offered);

  const std::string damaged = env.path("Damaged.tkb").string();
  vlmapi::CreateCatalogDatabase(damaged.c_str(), nullptr, nullptr);
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.write("this is no catalog at all", 25);
  }
  bool told = false;
  ShootNext("catalog_damaged", ClickButton(0), &told);
  player::OpenCatalogDatabase(0, damaged.c_str());
  Check("catalog_damaged", told);

  plat::SetRealCdDrivesEnabled(false);
  plat::SetCdImages({});
  bool noDrive = false;
  ShootNext("no_cd_drive", ClickButton(0), &noDrive);
  {
    player::CMainDlg window(-1, -1);
    window.CreateWindowHandle();
    window.Initialize();
  }
  Check("no_cd_drive", noDrive);
  return g_failures == 0 ? 0 : 1;
}
