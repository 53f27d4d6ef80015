// Pictures of the preferences sheet with each of its pages, named by the page (the language page
// too, with a German library beside the English one in a folder of its own), over two image
// drives, with the player's own pages at their defaults (no catalog open for them) and the option
// pages over a new catalog of the run. Usage:
//   player_prefs_shots <output folder>
// Exits non-zero when a picture could not be made.
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "plat/cd/cd_drives.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "plat/ui/property_sheet.h"
#include "prefs_pages.h"
#include "prefs_sheet.h"
#include "tarvik/catalog.h"
#include "vlmapi/cover_settings_page.h"
#include "vlmapi/imaging_prefs_page.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/language_prefs_page.h"
#include "vlmapi/lists_prefs_page.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_folder;
int g_failures = 0;

void Save(QWidget* widget, const char* name) {
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(widget), g_folder, name)) ++g_failures;
}

// The picture's name of a page: other engineers add pages, so the place in the sheet says nothing.
const char* PictureName(plat::PropertyPage* page) {
  if (dynamic_cast<player::CGeneralPrefsPage*>(page)) return "general";
  if (dynamic_cast<player::CPlaybackPrefsPage*>(page)) return "playback";
  if (dynamic_cast<player::CMousePrefsPage*>(page)) return "mouse";
  if (dynamic_cast<vlmapi::CInternetPrefsPage*>(page)) return "cddb";
  if (dynamic_cast<vlmapi::CCoverSettingsPage*>(page)) return "covers";
  if (dynamic_cast<vlmapi::CListsPrefsPage*>(page)) return "lists";
  if (dynamic_cast<vlmapi::CImagingPrefsPage*>(page)) return "imaging";
  if (dynamic_cast<vlmapi::CLanguagePrefsPage*>(page)) return "language";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // catalog, registry and desktop files of this run only
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;
  plat::SetRealCdDrivesEnabled(false);
  plat::SetCdImages({"/nonexistent/first.cue", "/nonexistent/second.cue"});

  // The option pages edit a catalog's settings: a new catalog of this run.
  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (regsvr.Wait() != 0) {
    std::fprintf(stderr, "player_prefs_shots: the engine could not be registered\n%s", regsvr.output().c_str());
    return 1;
  }
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  const std::u16string path = plat::Utf8ToUtf16(env.path("catalog.tkb").string());
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK || db->Create(path.c_str()) != plat::S_OK) {
    std::fprintf(stderr, "player_prefs_shots: no catalog\n");
    return 1;
  }
  vlmapi::CLangEnabledApp host;
  host.SetAppName("Velmorin");
  host.SetRegistryKey("Halvorne");
  vlmapi::RegisterHostApp(&host);
  auto settings = std::make_unique<vlmapi::CSettingsRecord>(db.Get(), plat::FALSE);

  // A second language, so that the language page joins the sheet.
  QTemporaryDir languages;
  const std::filesystem::path languageFolder = languages.path().toStdString();
  std::error_code copyError;
  std::filesystem::copy_file(vlmtest::EnglishLibraryPath(), languageFolder / "libnls_en.so", copyError);
  if (!copyError) std::filesystem::copy_file(VLM_NLS_DE_FIXTURE, languageFolder / "libnls_de.so", copyError);
  if (copyError) {
    std::fprintf(stderr, "player_prefs_shots: no second language library: %s\n", copyError.message().c_str());
    ++g_failures;
  }
  player::LanguageLibraryFolder() = languageFolder.string() + "/";

  auto pages = player::MakePreferencePages(settings.get(), db.Get());
  vlmapi::CVPropertySheet sheet(player::IDS_PREFERENCES_CAPTION, nullptr, 0);
  for (const auto& page : pages) sheet.AddPage(page.get());
  int mouse = -1;
  for (int i = 0; i < sheet.GetPageCount(); ++i)
    if (dynamic_cast<player::CMousePrefsPage*>(sheet.GetPage(i))) mouse = i;
  const int count = sheet.GetPageCount();
  vlmtest::RunModal(sheet, [&] {
    for (int i = 0; i < count; ++i) {
      QTimer::singleShot(500 * (i + 1), [&sheet, i] {
        sheet.SetActivePage(i);
        QTimer::singleShot(200, [&sheet, i] {
          const char* name = PictureName(sheet.GetPage(i));
          if (!name) {
            std::fprintf(stderr, "player_prefs_shots: page %d has no picture name\n", i);
            ++g_failures;
            return;
          }
          Save(sheet.GetWidget(), name);
        });
      });
    }
    // The mouse page with the click command's list open.
    QTimer::singleShot(500 * (count + 1), [&sheet, mouse] {
      QComboBox* combo = nullptr;
      if (mouse >= 0) {
        sheet.SetActivePage(mouse);
        combo = vlmtest::Control<QComboBox>(sheet.GetPage(mouse)->GetWidget(), player::IDC_PREFS_SINGLE_CLICK);
      }
      if (combo) combo->showPopup();
      else ++g_failures;
      QTimer::singleShot(300, [&sheet, combo] {
        Save(sheet.GetWidget(), "mouse_commands");
        if (combo) combo->hidePopup();
        sheet.EndDialog(plat::IDCANCEL);
      });
    });
  });
  if (count != 8) {
    std::fprintf(stderr, "player_prefs_shots: %d pages in the sheet, expected 8\n", count);
    ++g_failures;
  }
  // The sheet outlives this point and lets go of its pages when it is destroyed: it is given
  // them back first, so that it never reaches a freed one.
  for (int i = sheet.GetPageCount() - 1; i >= 0; --i) sheet.RemovePage(i);
  pages.clear();
  settings.reset();
  db->Close();
  vlmapi::RegisterHostApp(nullptr);
  return g_failures == 0 ? 0 : 1;
}
