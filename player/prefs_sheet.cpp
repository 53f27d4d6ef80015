// The preferences sheet and what the player does around it: the collection-service reporter
// rests while the sheet is open (its settings may change there), and afterwards a changed random
// play rebuilds the play order and a changed drive is taken into use.
#include "prefs_sheet.h"

#include <QLoggingCategory>
#include <utility>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "player_ids.h"
#include "player_services.h"
#include "prefs_pages.h"
#include "vlmapi/cover_settings_page.h"
#include "vlmapi/imaging_prefs_page.h"
#include "vlmapi/internet_prefs_page.h"
#include "vlmapi/language_prefs_page.h"
#include "vlmapi/lists_prefs_page.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/v_property_sheet.h"

namespace player {

namespace {

Q_LOGGING_CATEGORY(lcPrefs, "vlm.player.prefs", QtWarningMsg)

vlmapi::CLangEnabledApp* Host() { return dynamic_cast<vlmapi::CLangEnabledApp*>(vlmapi::GetHostApp()); }

template <class Page>
PreferencePageSpec Plain(const char* name) {
  return {name, [](vlmapi::CSettingsRecord*, tarvik::ICatalogDatabase*) -> std::unique_ptr<vlmapi::CVPropertyPage> {
            return std::make_unique<Page>();
          }};
}

template <class Page>
PreferencePageSpec WithSettings(const char* name) {
  return {name, [](vlmapi::CSettingsRecord* settings, tarvik::ICatalogDatabase*) -> std::unique_ptr<vlmapi::CVPropertyPage> {
            return std::make_unique<Page>(settings);
          }};
}

// The language page only when there is a language to choose besides the one in use.
PreferencePageSpec LanguageWhenThereIsAChoice() {
  return {"language", [](vlmapi::CSettingsRecord*, tarvik::ICatalogDatabase*) -> std::unique_ptr<vlmapi::CVPropertyPage> {
            const std::string& folder = LanguageLibraryFolder();
            if (folder.empty()) {
              if (!vlmapi::CLanguagePrefsPage::FindLanguages()) return nullptr;
              return std::make_unique<vlmapi::CLanguagePrefsPage>();
            }
            if (vlmapi::FindLanguageLibraries(folder).size() < 2) return nullptr;
            return std::make_unique<vlmapi::CLanguagePrefsPage>(folder);
          }};
}

std::string DriveSetting() {
  std::string drive;
  if (vlmapi::CSettingsRecord* settings = Settings()) settings->GetSettingString(&drive, "System", "Drive", "");
  return drive;
}

int RandomPlaySetting() {
  vlmapi::CSettingsRecord* settings = Settings();
  return settings ? settings->GetSettingInt("playback", "rand_play", 0) : 0;
}

}  // namespace

std::vector<PreferencePageSpec> DefaultPreferencePages() {
  std::vector<PreferencePageSpec> pages;
  pages.push_back(Plain<CGeneralPrefsPage>("general"));
  pages.push_back(Plain<CPlaybackPrefsPage>("playback"));
  pages.push_back(Plain<CMousePrefsPage>("mouse"));
  pages.push_back(WithSettings<vlmapi::CInternetPrefsPage>("internet"));
  pages.push_back(Plain<vlmapi::CCoverSettingsPage>("covers"));
  pages.push_back({"lists", [](vlmapi::CSettingsRecord* settings, tarvik::ICatalogDatabase* database)
                              -> std::unique_ptr<vlmapi::CVPropertyPage> {
                      return std::make_unique<vlmapi::CListsPrefsPage>(settings, database);
                    }});
  pages.push_back(WithSettings<vlmapi::CImagingPrefsPage>("imaging"));
  pages.push_back(LanguageWhenThereIsAChoice());
  return pages;
}

std::string& LanguageLibraryFolder() {
  static std::string folder;
  return folder;
}

std::vector<PreferencePageSpec>& PreferencePages() {
  static std::vector<PreferencePageSpec> pages = DefaultPreferencePages();
  return pages;
}

std::vector<std::unique_ptr<vlmapi::CVPropertyPage>> MakePreferencePages(vlmapi::CSettingsRecord* settings,
                                                                          tarvik::ICatalogDatabase* database) {
  std::vector<std::unique_ptr<vlmapi::CVPropertyPage>> pages;
  for (const PreferencePageSpec& spec : PreferencePages()) {
    std::unique_ptr<vlmapi::CVPropertyPage> page = spec.make ? spec.make(settings, database) : nullptr;
    if (page) pages.push_back(std::move(page));
    else qCInfo(lcPrefs, "no %s page in the preferences", spec.name);
  }
  return pages;
}

void CMainDlg::OnPreferences() {
  // The sheet needs someone to answer it, and a catalog whose settings it edits.
  if (!PlayerCanAsk() || !Settings()) return;
  if (!TryEnterModal(kGuardPreferences)) return;
  CancelTrayMenu();
  if (vlmapi::CLangEnabledApp* host = Host()) host->StopServiceReporter();

  const int randomBefore = RandomPlaySetting();
  const std::string driveBefore = DriveSetting();
  bool driveChosen = false;
  {
    // The pages outlive the sheet, which only borrows them.
    std::vector<std::unique_ptr<vlmapi::CVPropertyPage>> pages = MakePreferencePages(Settings(), CatalogDatabase());
    vlmapi::CVPropertySheet sheet(IDS_PREFERENCES_CAPTION, nullptr, 0);
    for (const auto& page : pages) sheet.AddPage(page.get());
    sheet.DoModal();
    for (const auto& page : pages) {
      if (const auto* general = dynamic_cast<const CGeneralPrefsPage*>(page.get()))
        driveChosen = driveChosen || general->DriveChosen();
    }
  }

  if (RandomPlaySetting() != randomBefore) RebuildPlayOrder();
  // Only a drive chosen in the sheet moves the player: one it was started on (by the desktop or a
  // second start) stays in use although the setting names another. A chosen drive is compared
  // with the drive in use, not with the setting: choosing the drive the setting already names
  // while the player runs on another one moves the player there.
  if (driveChosen || DriveSetting() != driveBefore) {
    const int drive = FindCdDrive();
    if (drive >= 0 && drive != driveIndex) ChangeDrive(drive);
  }
  LeaveModal(kGuardPreferences);
  if (vlmapi::CLangEnabledApp* host = Host()) host->StartServiceReporter(Settings());
}

}  // namespace player
