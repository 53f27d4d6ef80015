// Pictures of the themes page and the language page in an options sheet, read back from a real X
// display: the suite's own theme selected, a theme with colours and fonts, a theme without
// values, the font dialog of a font value, and the language page with a second language.
#include <QApplication>
#include <QComboBox>
#include <QFontDialog>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "plat/registry/app_profile.h"
#include "plat/registry/registry.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/language_prefs_page.h"
#include "vlmapi/themes_prefs_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmimg/language.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;

// The registry key and the app name set here reappear in main as the path
// SOFTWARE\Halvorne\Velmorin, so a change to either has to be repeated there.
class ThemeShotHost : public vlmapi::CLangEnabledApp {
 public:
  ThemeShotHost() {
    SetAppName("Velmorin");
    SetRegistryKey("Halvorne");
  }
};

// Has values of type color, font, bool, int and field, so one picture shows the list with all of
// these. The model name evening in the first line is the one the two evening style sheets in main
// carry in their comments.
constexpr char kShotTheme[] =
    "tkx_version = 2; tkx_css = true; tkx_css_model = evening;\r\n"
    "colors [\"Colours\"] {\r\n"
    "  background [\"Page background\"] : color = #1E2A38;\r\n"
    "  text [\"Text\"] : color = #F2F2F2;\r\n"
    "  links [\"Links\"] : color = #F5B942;\r\n"
    "}\r\n"
    "fonts [\"Fonts\"] {\r\n"
    "  body [\"Body text\"] : font = \"10pt/13pt DejaVu Sans\";\r\n"
    "  heading [\"Headings\"] : font = \"16pt/19pt DejaVu Serif\";\r\n"
    "}\r\n"
    "layout [\"Album pages\"] {\r\n"
    "  covers [\"Show covers\"] : bool = true { coversize [\"Cover size\"] : int = 200; }\r\n"
    "  tracks [\"Number the tracks\"] : bool = false;\r\n"
    "  sortby [\"Sort albums by\"] : field = year;\r\n"
    "}\r\n"
    "::start\r\n<html></html>\r\n";

// Runs the sheet modally, takes the picture from inside the running dialog and leaves through
// Cancel, so no choice is applied. The result is the number of failed checks, from 0 to 2, which
// main adds up.
int Shoot(vlmapi::CVPropertySheet& sheet, plat::PropertyPage& page, const QString& out, const char* name,
          const std::function<void()>& before = {}) {
  int failures = 0;
  vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    w->resize(520, 520);
    w->move(40, 40);
    // Runs after the sheet has its size and place but before the picture, so a selection or an
    // open list is in it. An empty std::function must not be called, hence the test.
    if (before) before();
    // A page that is a window of its own would lie beside the sheet and not in it. The failure is
    // counted, and the picture is still taken.
    if (!page.GetWidget() || page.GetWidget()->isWindow()) {
      std::fprintf(stderr, "themes_language_shots: %s: the page is not embedded in its sheet\n", name);
      ++failures;
    }
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w), out, name)) ++failures;
    sheet.EndDialog(plat::IDCANCEL);
  });
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // registry and folders of this run only
  QString out;
  // A nonzero code ends the program before any host is registered.
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &out)) return rc;
  ThemeShotHost host;
  vlmapi::RegisterHostApp(&host);
  vlmimg::SetHostApp(&host);

  // The suite's own theme beside one with colours and fonts and one without values.
  const fs::path templates = env.path("Templates");
  // The folder has to exist first, because copy_file does not create the directories of its
  // target.
  fs::create_directories(templates);
  for (const char* file : {"Default V6.tkx", "Default V6.css"})
    fs::copy_file(vlmtest::BinDir() / "Templates" / file, templates / file);
  vlmtest::WriteFile(templates / "Evening.tkx", kShotTheme);
  vlmtest::WriteFile(templates / "evening-amber.css", "/* TKX_CSS_MODEL = evening */");
  vlmtest::WriteFile(templates / "evening-blue.css", "/* TKX_CSS_MODEL = evening */");
  vlmtest::WriteFile(templates / "Plain.tkx", "::start\r\n<html></html>\r\n");
  {
    // The block limits the scoped name to these two writes. No theme is stored, so the page starts
    // with Default V6.
    const plat::ScopedProfileName tarvik(host, "Tarvik");
    host.WriteProfileString("HTML", "TemplateDir", templates.c_str());
    host.WriteProfileString("Themes", "CSS", "evening-amber.css");
  }
  // Comes after TemplateDir is written, because the templates folder is taken from that entry.
  vlmimg::InitDataFolders(plat::FALSE);

  int failures = 0;
  {
    vlmapi::CThemesPrefsPage page(nullptr);
    vlmapi::CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    failures += Shoot(sheet, page, out, "themes-page-default-v6");
  }
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent by
  // hand. The name is the one shown in the list, without its extension.
  const auto pick = [](vlmapi::CThemesPrefsPage& page, const char* name) {
    auto* combo = qobject_cast<QComboBox*>(page.GetDlgItem(vlmapi::IDC_THEME_COMBO));
    const int row = combo->findText(name);
    combo->setCurrentIndex(row);
    Q_EMIT combo->activated(row);
  };
  {
    vlmapi::CThemesPrefsPage page(nullptr);
    vlmapi::CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    failures += Shoot(sheet, page, out, "themes-page-colours-and-fonts", [&] { pick(page, "Evening"); });
  }
  {
    vlmapi::CThemesPrefsPage page(nullptr);
    vlmapi::CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    failures += Shoot(sheet, page, out, "themes-page-no-values", [&] { pick(page, "Plain"); });
  }
  {
    // The font dialog a font value opens, over the sheet.
    vlmapi::CThemesPrefsPage page(nullptr);
    vlmapi::CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    // Shoot is not used here, because the picture is of the dialog over the sheet and not of the
    // sheet itself.
    vlmtest::RunModal(sheet, [&] {
      sheet.GetWidget()->move(40, 40);
      // Set up before EditFontValue is called, since that call does not return until the font
      // dialog has been closed.
      auto answer = vlmtest::AnswerNextModal([&](QWidget* dialog) {
        dialog->move(80, 80);
        if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(dialog), out, "themes-font-dialog")) ++failures;
        if (auto* fonts = qobject_cast<QFontDialog*>(dialog)) fonts->reject();
      });
      // A null result means the value was left alone. Otherwise the text belongs to the caller,
      // who releases it with free.
      char* text = page.EditFontValue("10pt/13pt DejaVu Sans");
      if (text) {
        std::fprintf(stderr, "themes_language_shots: the cancelled font dialog changed the value\n");
        ++failures;
        std::free(text);
      }
      sheet.EndDialog(plat::IDCANCEL);
    });
  }

  {
    const fs::path modules = env.path("modules");
    fs::create_directories(modules);
    fs::copy_file(vlmtest::EnglishLibraryPath(), modules / "libnls_en.so");
    fs::copy_file(VLM_NLS_DE_FIXTURE, modules / "libnls_de.so");
    // The folder is passed with a trailing slash, which fs::path does not add by itself.
    vlmapi::CLanguagePrefsPage page(modules.string() + "/");
    vlmapi::CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    failures += Shoot(sheet, page, out, "language-page");

    // The next start after German was chosen: the program speaks German and names it so.
    plat::HKEY key = nullptr;
    // The key is closed again at once, with nothing written through the handle: the call is there
    // to create it.
    plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Velmorin", plat::KEY_WRITE, &key);
    plat::RegCloseKey(key);
    vlmimg::WriteLanguageCode("de");
    // Stands in for the restart: the code written above is to be what GetLanguageCode gives below.
    vlmimg::ResetLanguageCode();
    // Declared before the page and the sheet, so both libraries outlive them when the block ends.
    vlmimg::ExtensionModule german, fallback;
    if (!vlmimg::LoadLanguageDllFrom(modules.string() + "/", vlmimg::GetLanguageCode(), nullptr, german, fallback)) {
      std::fprintf(stderr, "themes_language_shots: the German library did not load\n");
      ++failures;
    }
    vlmapi::CLanguagePrefsPage next(modules.string() + "/");
    vlmapi::CVPropertySheet nextSheet(std::string("Optionen"));
    nextSheet.AddPage(&next);
    failures += Shoot(nextSheet, next, out, "language-page-german", [&] {
      // Opens the list before the picture is taken. The grab is from the screen, so the popup, a
      // window of its own, can be in it.
      qobject_cast<QComboBox*>(next.GetDlgItem(vlmapi::IDC_LANGUAGE_COMBO))->showPopup();
    });
  }
  // Both registrations point at a local of main and are cleared before it is destroyed.
  vlmimg::SetHostApp(nullptr);
  vlmapi::RegisterHostApp(nullptr);
  // The count is reduced to 0 or 1, because an exit status keeps only its low eight bits and 256
  // failures would read as success.
  return failures ? 1 : 0;
}
