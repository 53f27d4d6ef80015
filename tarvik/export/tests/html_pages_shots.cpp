// Pictures of the HTML export's pages as a host's wizard shows them, over the test catalog and the
// default theme: the template page with its preview rendered by the browser module, the same page
// listing presets, the template options page, the HTML options page, and the font picker.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>

#include "export/font_picker_dlg.h"
#include "export/html_option_pages.h"
#include "export/html_plugin.h"
#include "export/html_template_page.h"
#include "html_pages_support.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plugin_wizard.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace plat;
using namespace tarvik;
namespace fs = std::filesystem;

bool Save(QWidget* window, const QString& folder, const char* name) {
  vlmtest::Settle(window);
  return vlmtest::SavePicture(vlmtest::GrabFromScreen(window), folder, name);
}

bool NextTo(plugintest::PluginWizardSheet& sheet, int index) {
  while (sheet.GetActiveIndex() < index) {
    const int before = sheet.GetActiveIndex();
    sheet.PressButton(PSBTN_NEXT);
    if (sheet.GetActiveIndex() == before) return false;
  }
  return true;
}

// The pages, the preview and the font picker; false when a picture could not be made. Every
// window, and the preview's browser, is gone when it returns.
bool ShootPages(const QString& folder) {
  vlmtest::TempEnv env;  // a registry and temporary folder of its own
  // The templates a user would find: the default theme, a plain page
  // template and a style sheet.
  const fs::path templates = env.path("Templates");
  vlmtest::WriteFile(templates / "Kestrel.tkx", vlmtest::ReadFile(vlmtest::BinDir() / "Templates" / "Default V6.tkx"));
  vlmtest::WriteFile(templates / "catalog.htm", "<html><body><!--[sitetitle]--></body></html>");
  vlmtest::WriteFile(templates / "catalog_album.htm", "<html><body><!--[title]--></body></html>");
  vlmtest::WriteFile(templates / "Evening.css", "body { background: #202830; color: #e0e0e0; }");
  htmlpagestest::TemplatesFolderHost folderHost(templates);

  // The catalog of the page tests, and a preset of the default theme.
  auto db = viewstest::NewPageCatalog(env.path("music.tkb"));
  if (FAILED(pagetest::FillPageCatalog(db.Get()))) return false;
  std::vector<DWORD> ids(64);
  std::uint32_t total = 0;
  db->ListIds(2, false, static_cast<std::uint32_t>(ids.size()), ids.data(), &total);
  ids.resize(std::min<std::size_t>(total, ids.size()));
  AppProfile& profile = HtmlPagesProfile();
  for (const char* name : {"Kestrel site", "Plain list"}) {
    const std::string section = PresetSettingsSection(name);
    profile.WriteProfileString(section.c_str(), "_BaseTemplate", "Kestrel.tkx");
  }

  ComPtr<CHTMLPlugin> plugin;
  plugin.Attach(new CHTMLPlugin(nullptr));
  plugin->SetSource(db.Get(), static_cast<DWORD>(ids.size()), ids.data());
  bool ok = true;
  plugintest::PluginWizardSheet sheet("Export the catalog as a web site");
  sheet.AddPluginPages(plugin.Get());
  vlmtest::RunModal(sheet, [&] {
    CTemplatePresetPage& page = plugin->TemplatePage();
    vlmtest::PumpUntil([&] { return page.PreviewStateValue() != CTemplatePresetPage::kPreviewRendering; }, 60000);
    if (page.PreviewStateValue() != CTemplatePresetPage::kPreviewShown) {
      std::fprintf(stderr, "the preview did not render (state %d): %s\n", page.PreviewStateValue(),
                   page.PreviewError().c_str());
      ok = false;
    }
    ok = Save(sheet.GetWidget(), folder, "html_template_page") && ok;

    auto* presets = vlmtest::Control<QRadioButton>(page.GetWidget(), IDC_SHOW_PRESETS);
    presets->click();
    vlmtest::PumpUntil([&] { return page.PreviewStateValue() != CTemplatePresetPage::kPreviewRendering; }, 60000);
    ok = Save(sheet.GetWidget(), folder, "html_template_page_presets") && ok;
    vlmtest::Control<QRadioButton>(page.GetWidget(), IDC_SHOW_TEMPLATES)->click();

    ok = NextTo(sheet, 1) && ok;
    ok = Save(sheet.GetWidget(), folder, "html_template_options_page") && ok;

    ok = NextTo(sheet, 2) && ok;
    auto* output = vlmtest::Control<QComboBox>(plugin->HtmlOptionsPage().GetWidget(), IDC_OUTPUT_FOLDER);
    output->lineEdit()->setText("/home/mira/Public/catalog");
    Q_EMIT output->lineEdit()->textEdited(output->lineEdit()->text());
    ok = Save(sheet.GetWidget(), folder, "html_options_page") && ok;
    sheet.PressButton(PSBTN_CANCEL);
  });

  CFontPickerDlg picker;
  picker.ParseFontValue("medium DejaVu Sans");
  vlmtest::RunModal(picker, [&] {
    ok = Save(picker.GetWidget(), folder, "font_picker") && ok;
    // The list of fonts open under its combo, with the font-type glyphs.
    auto* fonts = vlmtest::Control<QComboBox>(picker.GetWidget(), IDC_FONT_NAME);
    fonts->showPopup();
    vlmtest::PumpUntil([] { return false; }, 300);
    ok = vlmtest::SavePicture(vlmtest::GrabFromScreen(picker.GetWidget(), QMargins(0, 0, 0, 320)), folder,
                              "font_picker_list") &&
         ok;
    fonts->hidePopup();
    picker.EndDialog(IDCANCEL);
  });
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging", 0);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QString folder;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;
  const bool ok = ShootPages(folder);
  // The preview's browser engine ends with the application, before the process does.
  vlmtest::EndApp();
  return ok ? 0 : 1;
}
