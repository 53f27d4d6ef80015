// Pictures of the media library sheet (both pages, and the options page in single-scan mode with
// the code page offered) and of the scan review dialog as a person sees them on a real display.
// Usage: library_shots <output folder>. Exits non-zero when a picture could not be made.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "medialib/library_sheet.h"
#include "medialib/scan_review_dlg.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// Filled by StartPictureProgram in main before the first picture; Shoot reads it as the target
// folder.
QString g_out;
// Counts pictures that could not be saved and dialogs that did not show; anything above 0 makes
// main return 1.
int g_failures = 0;

// DoModal blocks until the dialog ends, so the work is queued first and runs inside the dialog's
// own event loop: after 300 ms prepare changes the dialog, 400 ms later the picture is taken, and
// 100 ms after that the dialog is cancelled.
void Shoot(plat::Dialog& dialog, const char* name, std::function<void(plat::Dialog&)> prepare = {}) {
  bool shot = false;
  QTimer::singleShot(300, [&] {
    if (prepare) prepare(dialog);
    QTimer::singleShot(400, [&] {
      QWidget* w = dialog.GetWidget();
      if (!w) return;
      // A failed save is counted here and shot still becomes true, so the check after DoModal does
      // not count the same picture twice.
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w), g_out, name)) ++g_failures;
      shot = true;
      // Cancel rather than OK keeps the stored settings and the file list as they were for the
      // pictures that follow.
      QTimer::singleShot(100, [&dialog] { dialog.EndDialog(plat::IDCANCEL); });
    });
  });
  dialog.DoModal();
  if (!shot) {
    std::fprintf(stderr, "library_shots: %s did not show\n", name);
    ++g_failures;
  }
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  CLangEnabledApp host;
  host.SetAppName("Velmorin");
  host.SetRegistryKey("Halvorne");
  RegisterHostApp(&host);

  // The engine has to be registered before CreateInstance can find it by its ProgId.
  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (regsvr.Wait() != 0) {
    std::fprintf(stderr, "library_shots: the engine could not be registered: %s\n", regsvr.output().c_str());
    return 1;
  }
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK ||
      db->Create(plat::Utf8ToUtf16(env.path("catalog.tkb").string()).c_str()) != plat::S_OK) {
    std::fprintf(stderr, "library_shots: no catalog\n");
    return 1;
  }
  {
    CSettingsRecord settings(db.Get(), plat::FALSE);
    CMediaFolderList folders;
    // The rows cover a scanned folder, one never scanned (time 0) and a path long enough to strain
    // the column.
    folders.entries = {{"/home/ana/Music/Albums", 1765000000},
                       {"/media/ana/ROAD TRIP/Music", 0},
                       {"/home/ana/Music/Live recordings from the summer festivals of the last ten years", 1760000000}};
    SaveMediaFolderList(&folders, &settings);
    settings.SetSettingInt("medialib", "flags", static_cast<int>(kDefaultScanFlags | SCAN_COVERS));
    {
      CLibraryPropSheet sheet(&settings, 0, 0, nullptr, nullptr);
      Shoot(sheet, "library-sheet-folders");
    }
    {
      CLibraryPropSheet sheet(&settings, 1, 0, nullptr, nullptr);
      Shoot(sheet, "library-sheet-options");
    }
    {
      CLibraryPropSheet sheet(&settings, 0, kLibrarySheetSingleScan, nullptr, nullptr);
      // Set before Shoot, because the page must know it when it is displayed.
      sheet.OptionsPage()->showCodePage = plat::TRUE;
      sheet.scanFlags = SCAN_ID3V1 | SCAN_ID3V2 | SCAN_OTHER_TAGS;
      Shoot(sheet, "library-sheet-single-scan");
    }
  }
  std::vector<MediaFileEntry> files;
  const char* names[] = {"01 - Opening.mp3", "02 - Harbour Lights.mp3", "03 - Tidewater.mp3", "04 - Interlude.mp3",
                         "05 - Night Ferry.mp3", "bonus - demo take.mp3"};
  int order = 0;
  // The first five files get orders 0 to 4; the sixth gets -1, which means no track number.
  for (const char* name : names) files.push_back({name, name, order < 5 ? order++ : -1});
  {
    CScanReviewDlg review(&files, 5, db.Get(), nullptr);
    Shoot(review, "scan-review");
  }
  {
    CScanReviewDlg review(&files, 5, db.Get(), nullptr);
    // Six rows against an expected five shows the dialog with OK refused. The list still holds all
    // six files because the previous review was cancelled.
    Shoot(review, "scan-review-one-too-many", [&](plat::Dialog&) { review.SelectRows({0, 1, 2, 3, 4, 5}); });
  }
  db->Close();
  // The host is a local of main, so its registered pointer is withdrawn before it goes out of
  // scope.
  RegisterHostApp(nullptr);
  return g_failures == 0 ? 0 : 1;
}
