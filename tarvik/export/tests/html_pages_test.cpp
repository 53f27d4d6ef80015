// The HTML export's three wizard pages in a wizard sheet, as the host shows them: the template and
// preset page with its preview (a fake browser here), the template options page and the HTML
// options page, with the profile values they read and write and the messages they show.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <cstring>
#include <filesystem>

#include "engine/tk_database.h"
#include "export/font_picker_dlg.h"
#include "export/html_option_pages.h"
#include "export/html_plugin.h"
#include "export/html_template_page.h"
#include "html_pages_support.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plugin_fakes.h"
#include "plugin_wizard.h"
#include "vlmimg/style_model.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace plat;
using namespace tarvik;
namespace fs = std::filesystem;
using htmlpagestest::StartPackage;
using htmlpagestest::StyledHeader;

// Runs the plug-in's pages in a modal wizard sheet and works their controls as a user would.
// HtmlPagesTest points the templates folder at a test folder and gives the plug-in a recording
// host and a fake browser; tests write templates and profile values, then InWizard shows the sheet
// and runs a script in it. Controls are read inside the script, while Settings() and the profile
// are mostly read after the sheet has closed. HtmlOptionsTest adds one template, so that Next can
// reach the last page. Effects that arrive through the event loop are awaited with PumpUntil.
VLM_USE_QT_APPLICATION();

// These are the positions in the sheet, in the order in which AddPluginPages adds the pages.
constexpr int kTemplatePage = 0, kOptionsPage = 1, kHtmlPage = 2;

class HtmlPagesTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The tests compare shown texts with LoadString, so the text library has to be loaded before
    // anything else.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    templates_ = env_.path("templates");
    fs::create_directories(templates_);
    // The folder must be registered before the plug-in is made, because the pages find their
    // templates through this host's profile.
    folderHost_ = std::make_unique<htmlpagestest::TemplatesFolderHost>(templates_);
    host_ = plugintest::RecordingHost::Make();
    NewPlugin();
  }
  // A new plug-in object: its template page reads the saved choice when it is made.
  void NewPlugin() {
    plugin_.Attach(new CHTMLPlugin(nullptr));
    ASSERT_EQ(plugin_->SetHost(host_.Get()), S_OK);
    // The factory belongs to the template page, so each new plug-in needs it again. All the fake
    // browsers write to the same browser_ log.
    plugin_->TemplatePage().SetSnapshotterFactory(htmlpagestest::FakeBrowser(&browser_));
  }

  // Writes a file into the templates folder and returns its full path, the form in which the
  // profile and Settings() hold a chosen template.
  std::string Template(const std::string& name, const std::string& bytes) {
    vlmtest::WriteFile(templates_ / name, bytes);
    return (templates_ / name).string();
  }
  static AppProfile& Profile() { return HtmlPagesProfile(); }
  // Here base is a file name within the templates folder. Without a css argument the preset stores
  // an empty sheet path.
  void WritePreset(const std::string& name, const std::string& base, const std::string& css = "") {
    const std::string section = PresetSettingsSection(name);
    Profile().WriteProfileString(section.c_str(), "_BaseTemplate", base.c_str());
    Profile().WriteProfileString(section.c_str(), "_CSS", css.c_str());
  }
  // Opens the registry key itself, since reading a value with a default could not tell a missing
  // section from one that lacks the value. The path is made of the key and profile names that
  // TemplatesFolderHost sets.
  static bool KeyExists(const std::string& section) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, ("Software\\Halvorne\\Tarvik\\" + section).c_str(), KEY_READ, &key) !=
        ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  // Shows the plug-in's pages in a wizard and runs `script` in it; the wizard is cancelled after
  // the script unless the script ended it.
  void InWizard(const std::function<void(plugintest::PluginWizardSheet&)>& script) {
    plugintest::PluginWizardSheet sheet("HTML export");
    // A failed assertion leaves only this function, so the script does not run but the checks
    // after InWizard in the test still do.
    ASSERT_EQ(sheet.AddPluginPages(plugin_.Get()), 3);
    vlmtest::RunModal(sheet, [&] {
      // A fatal assertion in the script returns from the script alone, so the cancel below still
      // ends the modal loop.
      script(sheet);
      // The window is gone when the script has already ended the wizard, and then there is nothing
      // left to cancel.
      if (sheet.GetSafeHwnd()) sheet.PressButton(PSBTN_CANCEL);
    });
  }
  static QWidget* PageWidget(plugintest::PluginWizardSheet& sheet) { return sheet.GetActivePage()->GetWidget(); }
  template <class W>
  static W* Get(plugintest::PluginWizardSheet& sheet, int id) {
    // Looks only in the page that is active now, so a control can be asked for only once the
    // wizard has reached its page.
    return vlmtest::Control<W>(PageWidget(sheet), id);
  }
  // Next until the page at `index` is active; false when a page kept the wizard.
  static bool NextTo(plugintest::PluginWizardSheet& sheet, int index) {
    // Works forward only: when the sheet is already past the index, the loop is skipped and the
    // result is false.
    while (sheet.GetActiveIndex() < index) {
      const int before = sheet.GetActiveIndex();
      sheet.PressButton(PSBTN_NEXT);
      // An unchanged index means that the page refused Next; without this exit the loop would
      // press the button forever.
      if (sheet.GetActiveIndex() == before) {
        ADD_FAILURE() << "page " << before << " kept the wizard";
        return false;
      }
      EXPECT_FALSE(PageWidget(sheet)->isWindow()) << "page " << sheet.GetActiveIndex() << " sits inside the sheet";
    }
    return sheet.GetActiveIndex() == index;
  }
  static void SelectRow(plugintest::PluginWizardSheet& sheet, int row) {
    Get<QListWidget>(sheet, IDC_TEMPLATE_LIST)->setCurrentRow(row);
  }
  // Qt sends textEdited only for typing by the user, not for setText, so the signal is sent by
  // hand to make the page react.
  static void TypeInCombo(QComboBox* combo, const QString& text) {
    combo->lineEdit()->setText(text);
    Q_EMIT combo->lineEdit()->textEdited(text);
  }
  // Returns the rows as shown. When there is nothing to list, this is the single row that says
  // why, not an empty list.
  static QStringList ListTexts(plugintest::PluginWizardSheet& sheet) {
    QStringList texts;
    auto* list = Get<QListWidget>(sheet, IDC_TEMPLATE_LIST);
    for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
    return texts;
  }
  static QString String(UINT id) { return QString::fromStdString(LoadString(id)); }

  fs::path templates_;
  // Declared before plugin_ and so destroyed after it: the host stays registered until plugin_ has
  // let go of its plug-in.
  std::unique_ptr<htmlpagestest::TemplatesFolderHost> folderHost_;
  ComPtr<plugintest::RecordingHost> host_;
  ComPtr<CHTMLPlugin> plugin_;
  htmlpagestest::SnapshotLog browser_;
};

// ---- Template and preset page -----------------------------------------------------------------

TEST_F(HtmlPagesTest, TheTemplatePageSelectsTheSavedTemplateAndAllowsBackUnlessTheHostHasNoPageBefore) {
  // With alpha in the folder as well, a page that ignored the saved choice and took the first row
  // would be noticed.
  Template("alpha.tkx", StartPackage("<p>alpha</p>"));
  const std::string beta = Template("beta.tkx", StartPackage("<p>beta</p>"));
  Profile().WriteProfileString("HTML", "Template", beta.c_str());
  // The plug-in from SetUp was made before the choice was stored, so a new one is needed to pick
  // it up.
  NewPlugin();
  // The gallery link shows only where the installation names a gallery.
  struct Case {
    DWORD hostFlags;
    DWORD state;
    const char* gallery;
  } cases[] = {{0, PSWIZB_BACK | PSWIZB_NEXT, "https://example.org/templates/"},
               {kHostFlagNoPageBefore, PSWIZB_NEXT, ""}};
  for (const Case& c : cases) {
    plugin_->SetHostFlags(c.hostFlags);
    Profile().WriteProfileString("HTML", "TemplateGallery", c.gallery);
    InWizard([&](plugintest::PluginWizardSheet& sheet) {
      // The sheet records the button states that the page sets; the first may come only after the
      // page is shown, so the test waits for it before reading the last one.
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.states.empty(); }));
      EXPECT_EQ(sheet.states.back(), c.state) << "host flags " << c.hostFlags;
      auto* list = Get<QListWidget>(sheet, IDC_TEMPLATE_LIST);
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->isEnabled());
      EXPECT_EQ(list->currentItem()->text(), "beta");
      EXPECT_EQ(Get<QLabel>(sheet, IDC_TEMPLATE_CAPTION)->text(), String(6977));
      EXPECT_TRUE(Get<QRadioButton>(sheet, IDC_SHOW_TEMPLATES)->isChecked());
      // isVisibleTo tells whether the control would show along with its page, so the answer does
      // not depend on the page being on screen.
      EXPECT_FALSE(Get<QPushButton>(sheet, IDC_DELETE_PRESET)->isVisibleTo(PageWidget(sheet)));
      EXPECT_EQ(Get<QLabel>(sheet, IDC_GALLERY_LINK)->isVisibleTo(PageWidget(sheet)), *c.gallery != '\0')
          << "gallery \"" << c.gallery << "\"";
      EXPECT_FALSE(PageWidget(sheet)->isWindow()) << "the page sits inside the sheet";
    });
  }
}

TEST_F(HtmlPagesTest, AnEmptyTemplatesFolderShowsWhyAndKeepsThePage) {
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !sheet.states.empty(); }));
    EXPECT_EQ(sheet.states.back(), PSWIZB_BACK) << "no Next without a template";
    auto* list = Get<QListWidget>(sheet, IDC_TEMPLATE_LIST);
    EXPECT_FALSE(list->isEnabled());
    // The disabled list holds one row of explanation, which must not count as a template.
    EXPECT_EQ(ListTexts(sheet), QStringList{String(6978)});
    // Next is pressed although it is not offered, to check that the page itself refuses as well.
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), kTemplatePage);
    EXPECT_EQ(browser_.made, 0) << "nothing to preview";
  });
}

TEST_F(HtmlPagesTest, NextTakesTheTemplateAndItsStyleSheetAndRemembersThem) {
  Template("plain.tkx", StartPackage("<p>plain</p>"));
  // StyledHeader sets tkx_css, which is what enables the style sheet box; the default header used
  // for plain.tkx does not.
  const std::string styled = Template("styled.tkx", StartPackage("<p>styled</p>", StyledHeader()));
  const std::string sheetPath = Template("blue.css", "body { background: blue; }");
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    const QStringList texts = ListTexts(sheet);
    const int row = static_cast<int>(texts.indexOf("styled"));
    // indexOf gives -1 for a missing text, which must not go on to SelectRow.
    ASSERT_GE(row, 0);
    SelectRow(sheet, row);
    auto* css = Get<QComboBox>(sheet, IDC_STYLE_SHEET);
    EXPECT_TRUE(css->isEnabled()) << "the template declares a style sheet";
    // Entry 0 is a fixed text and entry 1 is blue.css, the only sheet in the folder.
    ASSERT_EQ(css->count(), 2);
    EXPECT_EQ(css->itemText(0), String(6989));
    css->setCurrentIndex(1);
    // Qt sends activated for a user's choice only, not for setCurrentIndex, so it is sent by hand.
    Q_EMIT css->activated(1);
    // Going to a template without a sheet and back must not lose the sheet chosen for "styled";
    // the paths checked after the wizard depend on it.
    SelectRow(sheet, static_cast<int>(texts.indexOf("plain")));
    EXPECT_FALSE(css->isEnabled()) << "a template without a style sheet takes none";
    SelectRow(sheet, row);
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
  });
  const CTemplatePresetPage& page = plugin_->TemplatePage();
  EXPECT_EQ(page.ChosenTemplatePath(), styled);
  EXPECT_EQ(page.ChosenSettingsSection(), "HTML\\styled.tkx");
  EXPECT_EQ(page.ChosenStyleSheetPath(), sheetPath);
  EXPECT_EQ(plugin_->Settings().templatePath, styled);
  EXPECT_EQ(plugin_->Settings().settingsSection, "HTML\\styled.tkx");
  EXPECT_EQ(plugin_->Settings().styleSheetPath, sheetPath);
  EXPECT_TRUE(plugin_->Settings().presetName.empty());
  EXPECT_EQ(Profile().GetProfileString("HTML", "Template", "?"), styled);
  EXPECT_EQ(Profile().GetProfileString("HTML", "CSS", "?"), sheetPath);
  // The default "?" tells a stored empty text from a value that was never written; the 9 on the
  // next line does the same for the number.
  EXPECT_EQ(Profile().GetProfileString("HTML", "Preset", "?"), "");
  EXPECT_EQ(Profile().GetProfileInt("HTML", "ViewPresets", 9), 0u);
}

// The choice is saved without any press of Next. The script ends the wizard itself, so InWizard
// sends no second cancel.
TEST_F(HtmlPagesTest, ACancelledWizardStillRemembersTheChosenTemplate) {
  Template("alpha.tkx", StartPackage("<p>alpha</p>"));
  const std::string beta = Template("beta.tkx", StartPackage("<p>beta</p>"));
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    SelectRow(sheet, static_cast<int>(ListTexts(sheet).indexOf("beta")));
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(Profile().GetProfileString("HTML", "Template", ""), beta);
}

TEST_F(HtmlPagesTest, PresetModeListsPresetsAndDeletesOneOnlyAfterYes) {
  const std::string site = Template("site.tkx", StartPackage("<p>site</p>", StyledHeader()));
  WritePreset("Blue", "site.tkx", "/styles/blue.css");
  WritePreset("Red", "site.tkx");
  // The template of this preset is not in the folder, so the preset must stay out of the list.
  WritePreset("Orphan", "gone.tkx");
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    auto* presets = Get<QRadioButton>(sheet, IDC_SHOW_PRESETS);
    presets->click();
    QStringList texts = ListTexts(sheet);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Blue", "Red"}));
    EXPECT_EQ(Get<QLabel>(sheet, IDC_TEMPLATE_CAPTION)->text(), String(6974));
    EXPECT_TRUE(Get<QPushButton>(sheet, IDC_DELETE_PRESET)->isVisibleTo(PageWidget(sheet)));
    EXPECT_FALSE(Get<QComboBox>(sheet, IDC_STYLE_SHEET)->isEnabled()) << "a preset brings its own sheet";

    SelectRow(sheet, static_cast<int>(ListTexts(sheet).indexOf("Red")));
    {
      // The responder answers message boxes while it lives. The block ends it before the next one,
      // with the opposite answer, is made.
      vlmtest::RecordingResponder no(IDNO);
      vlmtest::Click(PageWidget(sheet), IDC_DELETE_PRESET);
      ASSERT_EQ(no.requests.size(), 1u);
      EXPECT_EQ(no.requests[0].text, FormatPlaceholders(LoadString(6982), {std::string("Red")}));
      EXPECT_EQ(no.requests[0].type & MB_TYPEMASK, MB_YESNO);
    }
    // After No, the preset's section must still be in the registry, not just its row in the list.
    EXPECT_TRUE(KeyExists("HTML presets\\Red"));
    {
      vlmtest::RecordingResponder yes(IDYES);
      vlmtest::Click(PageWidget(sheet), IDC_DELETE_PRESET);
    }
    EXPECT_FALSE(KeyExists("HTML presets\\Red"));
    EXPECT_EQ(ListTexts(sheet), QStringList{"Blue"});

    SelectRow(sheet, 0);
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
  });
  EXPECT_TRUE(plugin_->TemplatePage().IsPresetMode());
  EXPECT_EQ(plugin_->Settings().templatePath, site);
  EXPECT_EQ(plugin_->Settings().settingsSection, "HTML presets\\Blue");
  EXPECT_EQ(plugin_->Settings().presetName, "Blue");
  // The sheet comes from the preset's stored "_CSS" value; the disabled box plays no part.
  EXPECT_EQ(plugin_->Settings().styleSheetPath, "/styles/blue.css");
  EXPECT_EQ(Profile().GetProfileInt("HTML", "ViewPresets", 0), 1u);
  EXPECT_EQ(Profile().GetProfileString("HTML", "Preset", ""), "Blue");
  // In preset mode the saved template is emptied, the reverse of what Next does in template mode,
  // so only one of the two is remembered.
  EXPECT_EQ(Profile().GetProfileString("HTML", "Template", "?"), "");
}

TEST_F(HtmlPagesTest, AFolderChangeRefillsTheTemplatesButNotThePresets) {
  Template("alpha.tkx", StartPackage("<p>alpha</p>"));
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    SelectRow(sheet, 0);
    // The file appears while the page is on show, and the list has to grow from one row to two
    // without any action in the wizard.
    Template("report.htm", "<html><body>report</body></html>");
    EXPECT_TRUE(vlmtest::PumpUntil([&] { return ListTexts(sheet).size() == 2; }, 10000));
    // The selection must follow the template and not its row number, as the new file may be listed
    // before it.
    EXPECT_EQ(Get<QListWidget>(sheet, IDC_TEMPLATE_LIST)->currentItem()->text(), "alpha")
        << "the selection is kept";

    Get<QRadioButton>(sheet, IDC_SHOW_PRESETS)->click();
    EXPECT_EQ(ListTexts(sheet), QStringList{String(6979)});
    // Together with the template written next this makes a complete preset, so a refill would show
    // "Later" and the wait below would notice it.
    WritePreset("Later", "later.tkx");
    Template("later.tkx", StartPackage("<p>later</p>"));
    // Long enough for several polls of the watch; the list must not change.
    EXPECT_FALSE(vlmtest::PumpUntil([&] { return ListTexts(sheet) != QStringList{String(6979)}; }, 1500));
  });
}

// ---- The preview ----------------------------------------------------------------------------------

TEST_F(HtmlPagesTest, ThePreviewRendersInAPrivateFolderAndShowsACachedThumbnailAtOnce) {
  Template("alpha.tkx", StartPackage("<html><body><h1>alpha</h1></body></html>"));
  Template("beta.tkx", StartPackage("<html><body><h1>beta</h1></body></html>"));
  // Kept outside the script so that the folder can be looked for after the wizard has closed.
  std::string privateFolder;
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    CTemplatePresetPage& page = plugin_->TemplatePage();
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return page.PreviewStateValue() == CTemplatePresetPage::kPreviewShown; }));
    ASSERT_EQ(browser_.urls.size(), 1u);
    EXPECT_EQ(browser_.made, 1);
    // The fake browser reads this mode two levels above the page file, at the moment the page is
    // asked for, so the folder is already closed to others by then.
    EXPECT_EQ(browser_.folderModes[0], "700") << "the preview's folder is the user's alone";
    EXPECT_NE(browser_.pageTexts[0].find("<h1>"), std::string::npos) << browser_.pageTexts[0];
    privateFolder = page.TempFolderPath();
    EXPECT_TRUE(fs::is_directory(privateFolder));
    EXPECT_EQ(fs::path(privateFolder).parent_path(), fs::path(std::getenv("TMPDIR")).lexically_normal())
        << "under the temporary folder";
    // Remembered before the selection changes, because the page then names another file.
    const std::string firstPage = page.TempPageFile();
    EXPECT_TRUE(fs::exists(firstPage));

    const QStringList texts = ListTexts(sheet);
    // Picks whichever template is not in the first row, so the test does not depend on the list
    // order.
    SelectRow(sheet, static_cast<int>(texts.indexOf(texts[0] == "alpha" ? "beta" : "alpha")));
    // The request is logged before its answer arrives, so the number of requests alone would end
    // the wait too early.
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return browser_.urls.size() == 2 && page.PreviewStateValue() == 3; }));
    EXPECT_FALSE(fs::exists(firstPage)) << "the previous preview's files go";
    SelectRow(sheet, 0);
    // Nothing is pumped between the selection and this check, so the state must come from the
    // cache and not from a new render.
    EXPECT_EQ(page.PreviewStateValue(), CTemplatePresetPage::kPreviewShown) << "shown at once from the cache";
    EXPECT_EQ(browser_.urls.size(), 2u) << "no second render";
    EXPECT_EQ(page.RenderCount(), 2);
    EXPECT_NE(page.CachedThumbnail(page.KeyOnShow()), nullptr);
    const QImage* thumbnail = page.CachedThumbnail(page.KeyOnShow());
    // The cached image is already scaled to fit the control, as FitThumbnail does with a capture.
    EXPECT_LE(thumbnail->width(), Get<QWidget>(sheet, IDC_TEMPLATE_PREVIEW)->width());
    EXPECT_LE(thumbnail->height(), Get<QWidget>(sheet, IDC_TEMPLATE_PREVIEW)->height());
  });
  EXPECT_FALSE(privateFolder.empty());
  EXPECT_FALSE(fs::exists(privateFolder)) << "the private folder goes with the wizard";
}

TEST_F(HtmlPagesTest, APreviewCutShortByNextIsDrawnAgainOnComingBack) {
  Template("alpha.tkx", StartPackage("<p>alpha</p>"));
  // The delay keeps the answer outstanding while the wizard moves on; with no delay the preview
  // could be finished before Next.
  browser_.answerDelayMs = 1000;
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    CTemplatePresetPage& page = plugin_->TemplatePage();
    ASSERT_EQ(page.PreviewStateValue(), CTemplatePresetPage::kPreviewRendering) << "the browser has not answered yet";
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    // When the fake browser is destroyed it clears its alive flag, so the answer still on its
    // timer is dropped and never reaches the page.
    EXPECT_FALSE(page.HasBrowser()) << "Next lets the browser go";
    sheet.PressButton(PSBTN_BACK);
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return page.PreviewStateValue() == CTemplatePresetPage::kPreviewShown; }));
    // One browser was made for the first visit and one for the return. A page that kept waiting
    // for the first would stay in the rendering state.
    EXPECT_EQ(browser_.made, 2);
  });
}

// In the first two cases making the page fails, so the browser is never asked. In the third the
// page is made, but the answer carries another address than the one requested.
TEST_F(HtmlPagesTest, PreviewFailuresShowThatNoPreviewIsAvailable) {
  struct Case {
    const char* what;
    std::string package;
    bool otherDocument;
    int snapshots;
  } cases[] = {
      {"a variable the model does not declare", StartPackage("<p>$nosuchvariable</p>"), false, 0},
      {"a tag the views do not know", StartPackage("<tkx:nosuchtag/>"), false, 0},
      {"the browser loaded another document", StartPackage("<p>fine</p>"), true, 1},
  };
  for (const Case& c : cases) {
    // Removing the earlier template leaves only.tkx as the single entry, so it is the one
    // previewed.
    fs::remove_all(templates_);
    Template("only.tkx", c.package);
    // The log is cleared before the flag is set, since the assignment would reset the flag too.
    // The new plug-in below starts with no thumbnails from the case before.
    browser_ = {};
    browser_.answerOtherDocument = c.otherDocument;
    NewPlugin();
    InWizard([&](plugintest::PluginWizardSheet& sheet) {
      CTemplatePresetPage& page = plugin_->TemplatePage();
      EXPECT_TRUE(vlmtest::PumpUntil([&] { return page.PreviewStateValue() == CTemplatePresetPage::kPreviewUnavailable; }))
          << c.what;
      EXPECT_EQ(Get<QLabel>(sheet, IDC_PREVIEW_STATUS)->text(), String(5717)) << c.what;
      EXPECT_EQ(static_cast<int>(browser_.urls.size()), c.snapshots) << c.what;
    });
  }
}

TEST_F(HtmlPagesTest, WithoutTheBrowserModuleThePageSaysWhyAndStillGoesOn) {
  Template("alpha.tkx", StartPackage("<p>alpha</p>"));
  // Replaces the fixture's factory by one that fails the way a missing module does: no snapshotter
  // and a reason in the error text.
  plugin_->TemplatePage().SetSnapshotterFactory([](std::string* error) {
    *error = "/opt/velmorin/libtarvik_preview.so: cannot open shared object file";
    return std::unique_ptr<IPageSnapshotter>();
  });
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    // There is no wait here, as the state must be set by the time the wizard is shown.
    EXPECT_EQ(plugin_->TemplatePage().PreviewStateValue(), CTemplatePresetPage::kPreviewUnavailable);
    const QString status = Get<QLabel>(sheet, IDC_PREVIEW_STATUS)->text();
    EXPECT_TRUE(status.contains("cannot open shared object file")) << status.toStdString();
    EXPECT_TRUE(Get<QLabel>(sheet, IDC_PREVIEW_STATUS)->isVisibleTo(PageWidget(sheet)));
    EXPECT_TRUE(NextTo(sheet, kOptionsPage));
  });
}

TEST_F(HtmlPagesTest, WithThePreviewTurnedOffNoBrowserIsEverMade) {
  Template("alpha.tkx", StartPackage("<p>alpha</p>"));
  // Stored before the new plug-in is made, so that its page starts with the preview turned off.
  Profile().WriteProfileInt("HTML", "DisablePreview", 1);
  NewPlugin();
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    SelectRow(sheet, 0);
    // The condition is never true, so this simply runs the event loop for 300 ms and gives an
    // unwanted render time to start.
    vlmtest::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(plugin_->TemplatePage().PreviewStateValue(), CTemplatePresetPage::kPreviewEmpty);
    // The status stays empty, because a preview that is turned off is not a failed one.
    EXPECT_EQ(Get<QLabel>(sheet, IDC_PREVIEW_STATUS)->text(), "");
  });
  EXPECT_EQ(browser_.made, 0);
}

TEST_F(HtmlPagesTest, ThePreviewShowsTheFirstTenRecordsOfTheExport) {
  auto db = viewstest::NewPageCatalog(env_.path("music.tkb"));
  ASSERT_EQ(pagetest::AddGeneratedAlbums(db.Get(), 1, 25, 1), S_OK);
  // Room for 64 ids is more than the 25 albums need; total then cuts the list to the ids really
  // written.
  std::vector<DWORD> ids(64);
  std::uint32_t total = 0;
  ASSERT_EQ(db->ListIds(2, false, static_cast<std::uint32_t>(ids.size()), ids.data(), &total), S_OK);
  ids.resize(total);
  ASSERT_EQ(ids.size(), 25u);
  ASSERT_EQ(plugin_->SetSource(db.Get(), static_cast<DWORD>(ids.size()), ids.data()), S_OK);
  // Writes one opening bracket for each album, so counting brackets in the page counts records: 25
  // go in and 10 must come out.
  Template("list.tkx", StartPackage("<tkx:album(all,title)>[<tkx:title/>]</tkx:album>"));
  InWizard([&](plugintest::PluginWizardSheet&) {
    CTemplatePresetPage& page = plugin_->TemplatePage();
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return page.PreviewStateValue() != CTemplatePresetPage::kPreviewRendering; }));
    ASSERT_EQ(page.PreviewStateValue(), CTemplatePresetPage::kPreviewShown);
    ASSERT_EQ(browser_.pageTexts.size(), 1u);
    const std::string& text = browser_.pageTexts[0];
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 10) << text;
  });
}

// ---- Template options page ------------------------------------------------------------------------

TEST_F(HtmlPagesTest, ATemplateWithoutOptionsShowsWhyAndOffersNoReset) {
  // The second argument replaces the default header by an empty line, so the template declares
  // nothing that could be edited.
  Template("bare.tkx", StartPackage("<p>no header values</p>", "\r\n"));
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    EXPECT_EQ(plugin_->OptionsPage().StyleModel(), nullptr);
    EXPECT_FALSE(Get<QTreeView>(sheet, IDC_STYLE_LIST)->isVisibleTo(PageWidget(sheet)));
    // This label is found by its object name, as it is not looked up by a control id like the
    // others.
    auto* why = PageWidget(sheet)->findChild<QLabel*>("noOptions");
    ASSERT_NE(why, nullptr);
    EXPECT_TRUE(why->isVisibleTo(PageWidget(sheet)));
    EXPECT_EQ(why->text(), String(5599));
    EXPECT_FALSE(Get<QPushButton>(sheet, IDC_STYLE_RESET)->isEnabled());
    // The page has nothing to edit but must not hold up the wizard, so both buttons stay on.
    EXPECT_EQ(sheet.states.back(), PSWIZB_BACK | PSWIZB_NEXT);
  });
}

TEST_F(HtmlPagesTest, StyleValuesAreKeptPerTemplateAndSurviveGoingBack) {
  Template("styled.tkx", StartPackage("<p>styled</p>", StyledHeader()));
  // The section belongs to this template and the entry is the group name, a dot and the variable
  // name, as StyledHeader declares them. The stored 210 has to win over the header's 170.
  HtmlPagesProfile().WriteProfileInt("HTML\\styled.tkx", "look.v4_coversize", 210);
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    CTemplateOptionsPage& page = plugin_->OptionsPage();
    ASSERT_NE(page.StyleModel(), nullptr);
    EXPECT_TRUE(Get<QTreeView>(sheet, IDC_STYLE_LIST)->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(sheet, IDC_STYLE_RESET)->isEnabled());
    // The second argument is the length of the name, 12 for "v4_coversize"; it has to change with
    // the name.
    vlmimg::StyleNode* size = vlmimg::FindStyleVariable("v4_coversize", 12, page.StyleModel());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value, 210u) << "the stored value of this template";
    // Changes the model directly, without the tree, so the test covers what the pages keep and
    // store and not the editing.
    size->value = 250;
    sheet.PressButton(PSBTN_BACK);
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    // Looked up again because coming back could have built a new model, in which case the old
    // pointer would be of no use.
    size = vlmimg::FindStyleVariable("v4_coversize", 12, page.StyleModel());
    EXPECT_EQ(size->value, 250u) << "the same template: the edit is still there";
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    // The plug-in hands out the options page's own model and not a copy, so the pointers are
    // equal.
    EXPECT_EQ(plugin_->Settings().styleModel, page.StyleModel());
  });
  // InWizard cancels the sheet after the script, yet the edited value is in the template's
  // section.
  EXPECT_EQ(HtmlPagesProfile().GetProfileInt("HTML\\styled.tkx", "look.v4_coversize", 0), 250u);
}

TEST_F(HtmlPagesTest, ResetPutsTheTemplatesDefaultsBack) {
  Template("styled.tkx", StartPackage("<p>styled</p>", StyledHeader()));
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    // The pointer is used again after the reset, so the reset must put the values back in place
    // and not replace the model.
    vlmimg::StyleNode* model = plugin_->OptionsPage().StyleModel();
    vlmimg::FindStyleVariable("v4_coversize", 12, model)->value = 99;
    vlmimg::FindStyleVariable("showCovers", 10, model)->value = 0;
    vlmtest::Click(PageWidget(sheet), IDC_STYLE_RESET);
    // These are the values from StyledHeader: 170 for the size, and true, held as 1, for the
    // covers.
    EXPECT_EQ(vlmimg::FindStyleVariable("v4_coversize", 12, model)->value, 170u);
    EXPECT_EQ(vlmimg::FindStyleVariable("showCovers", 10, model)->value, 1u);
  });
}

TEST_F(HtmlPagesTest, TheFontEditorOpensThePickerAndKeepsTheOldValueOnCancel) {
  Template("styled.tkx", StartPackage("<p>styled</p>", StyledHeader()));
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    CTemplateOptionsPage& page = plugin_->OptionsPage();
    std::string chosenFace;
    // The answer is set up before EditFont is called, since that call returns only when its dialog
    // has closed.
    vlmtest::AnswerNextModal([&](QWidget* dialog) {
      auto* sizes = vlmtest::Control<QComboBox>(dialog, IDC_FONT_SIZE);
      auto* fonts = vlmtest::Control<QComboBox>(dialog, IDC_FONT_NAME);
      ASSERT_NE(sizes, nullptr);
      ASSERT_NE(fonts, nullptr);
      // Index 2 is "small", the keyword in the value passed to EditFont.
      EXPECT_EQ(sizes->currentIndex(), 2) << "the current value's size is shown";
      ASSERT_GT(fonts->count(), 0) << "the system has scalable fonts";
      sizes->setCurrentIndex(4);
      // Takes whatever font comes first, as the installed fonts differ between systems, and keeps
      // its name for the comparison.
      fonts->setCurrentIndex(0);
      chosenFace = fonts->currentText().toStdString();
      vlmtest::Click(dialog, IDOK);
    });
    char* value = page.EditFont("small Verdana");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), "large " + chosenFace);
    // The returned text belongs to the caller, as with FormatFontValue; after Cancel the result is
    // null and there is nothing to release.
    std::free(value);

    vlmtest::AnswerNextModal([](QWidget* dialog) { vlmtest::Click(dialog, IDCANCEL); });
    EXPECT_EQ(page.EditFont("small Verdana"), nullptr);
  });
}

// ---- HTML options page ----------------------------------------------------------------------------

class HtmlOptionsTest : public HtmlPagesTest {
 protected:
  // The base must run first, because it makes the folder into which Template writes.
  void SetUp() override {
    HtmlPagesTest::SetUp();
    // As the only template it is selected without help from a script, and its header gives the
    // options page a model.
    styled_ = Template("styled.tkx", StartPackage("<p>styled</p>", StyledHeader()));
  }
  std::string styled_;
};

TEST_F(HtmlOptionsTest, TheExtensionComesFromTheProfileWithUseHtmlExtAsTheFallback) {
  struct Case {
    const char* extension;  // null: never stored
    int useHtmlExt;         // -1: never stored
    const char* shown;
    bool previewEnabled;
  } cases[] = {{nullptr, 0, "htm", true}, {nullptr, -1, "html", true}, {"php", 0, "php", false}};
  for (const Case& c : cases) {
    // A null text removes the entry, which is needed because the cases share one profile. With
    // both values removed the page shows html, so a missing UseHtmlExt counts as set.
    Profile().WriteProfileString("HTML", "Extension", c.extension);
    if (c.useHtmlExt >= 0) Profile().WriteProfileInt("HTML", "UseHtmlExt", c.useHtmlExt);
    else Profile().WriteProfileString("HTML", "UseHtmlExt", nullptr);
    InWizard([&](plugintest::PluginWizardSheet& sheet) {
      ASSERT_TRUE(NextTo(sheet, kHtmlPage));
      EXPECT_EQ(Get<QComboBox>(sheet, IDC_EXTENSION)->currentText().toStdString(), c.shown);
      // The index page can be previewed only when its extension is one that a browser opens, so
      // "php" disables the box.
      EXPECT_EQ(Get<QCheckBox>(sheet, IDC_PREVIEW_INDEX)->isEnabled(), c.previewEnabled) << c.shown;
    });
  }
}

TEST_F(HtmlOptionsTest, AnExtensionThatNoBrowserOpensTurnsThePreviewOffForGood) {
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    auto* extension = Get<QComboBox>(sheet, IDC_EXTENSION);
    auto* preview = Get<QCheckBox>(sheet, IDC_PREVIEW_INDEX);
    ASSERT_TRUE(preview->isChecked()) << "on by default";
    TypeInCombo(extension, "php");
    // The page reacts to the text through the event loop, so the disabled box has to be waited
    // for.
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !preview->isEnabled(); }));
    EXPECT_FALSE(preview->isChecked());
    // Entry 1 is html. The signal is sent by hand, as the page would otherwise not learn of a
    // choice made in code.
    extension->setCurrentIndex(1);
    Q_EMIT extension->activated(1);
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return preview->isEnabled(); }));
    EXPECT_EQ(extension->currentText(), "html");
    EXPECT_FALSE(preview->isChecked()) << "it stays off until the user turns it on";
  });
}

TEST_F(HtmlOptionsTest, AMissingOutputFolderIsMadeAfterAskingAndStoredWithoutItsSeparator) {
  const std::string site = env_.path("site").string();
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    // Counting the states first lets the wait below end only on one set by the HTML page, not on
    // the last one of the options page.
    size_t statesBefore = sheet.states.size();
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return sheet.states.size() > statesBefore; }));
    EXPECT_EQ(sheet.states.back(), PSWIZB_BACK) << "no folder yet";
    auto* output = Get<QComboBox>(sheet, IDC_OUTPUT_FOLDER);
    statesBefore = sheet.states.size();
    // The trailing slash is typed on purpose; the question, the settings and the profile must all
    // hold the path without it.
    TypeInCombo(output, QString::fromStdString(site + "/"));
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return sheet.states.size() > statesBefore; }));
    EXPECT_EQ(sheet.states.back(), PSWIZB_BACK | PSWIZB_NEXT);
    {
      // The block ends this responder before the one that answers OK is made, so each press of
      // Next gets its own answer.
      vlmtest::RecordingResponder cancel(IDCANCEL);
      sheet.PressButton(PSBTN_NEXT);
      ASSERT_EQ(cancel.requests.size(), 1u);
      EXPECT_EQ(cancel.requests[0].text, FormatPlaceholders(LoadString(5492), {site}));
      EXPECT_EQ(cancel.requests[0].type & MB_TYPEMASK, MB_OKCANCEL);
    }
    EXPECT_EQ(sheet.GetActiveIndex(), kHtmlPage);
    EXPECT_FALSE(fs::exists(site)) << "declined: nothing made";
    vlmtest::RecordingResponder ok(IDOK);
    sheet.PressButton(PSBTN_NEXT);
    // This is checked inside the script: the folder is made by Next itself and does not wait for
    // the end of the wizard.
    EXPECT_TRUE(fs::is_directory(site));
  });
  EXPECT_EQ(plugin_->Settings().outputFolder, site);
  EXPECT_EQ(Profile().GetProfileString("HTML", "Path1", ""), site);
}

TEST_F(HtmlOptionsTest, APresetNameWithForbiddenCharactersKeepsThePage) {
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    // This folder exists, so no question about making one gets in the way and the preset name is
    // the only reason to refuse.
    TypeInCombo(Get<QComboBox>(sheet, IDC_OUTPUT_FOLDER), QString::fromStdString(env_.root().string()));
    Get<QCheckBox>(sheet, IDC_SAVE_PRESET)->click();
    EXPECT_TRUE(Get<QLineEdit>(sheet, IDC_PRESET_NAME)->isEnabled());
    Get<QLineEdit>(sheet, IDC_PRESET_NAME)->setText("blue/red");
    vlmtest::RecordingResponder ok(IDOK);
    sheet.PressButton(PSBTN_NEXT);
    ASSERT_EQ(ok.requests.size(), 1u);
    EXPECT_EQ(ok.requests[0].text, LoadString(6980));
    EXPECT_EQ(sheet.GetActiveIndex(), kHtmlPage);
  });
  // The name holds a slash, so the part before it is checked too: neither key may be left behind.
  EXPECT_FALSE(KeyExists("HTML presets\\blue/red"));
  EXPECT_FALSE(KeyExists("HTML presets\\blue"));
}

TEST_F(HtmlOptionsTest, SavingAPresetStoresTheWholeSetupButNoMediaFolderWithoutRelativeLinks) {
  const std::string site = env_.root().string();
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kOptionsPage));
    vlmimg::FindStyleVariable("v4_coversize", 12, plugin_->OptionsPage().StyleModel())->value = 300;
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    TypeInCombo(Get<QComboBox>(sheet, IDC_OUTPUT_FOLDER), QString::fromStdString(site + "/"));
    // A folder is typed while relative links stay off, which is the case in which it must not be
    // stored.
    TypeInCombo(Get<QComboBox>(sheet, IDC_MEDIA_FOLDER), "/music");
    Get<QLineEdit>(sheet, IDC_SITE_TITLE)->setText("My <Site>");
    Get<QCheckBox>(sheet, IDC_SAVE_PRESET)->click();
    Get<QLineEdit>(sheet, IDC_PRESET_NAME)->setText("Mine");
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), kHtmlPage) << "the last page: Next only takes the values";
  });
  const char* s = "HTML presets\\Mine";
  ASSERT_TRUE(KeyExists(s));
  // The preset holds the template's file name, not its full path, which is the form ListPresets
  // looks up in the templates folder.
  EXPECT_EQ(Profile().GetProfileString(s, "_BaseTemplate", ""), "styled.tkx");
  EXPECT_EQ(Profile().GetProfileString(s, "_SiteTitle", ""), "My <Site>");
  EXPECT_EQ(Profile().GetProfileString(s, "_Extension", ""), "html");
  EXPECT_EQ(Profile().GetProfileString(s, "_Path", ""), site);
  EXPECT_EQ(Profile().GetProfileInt(s, "_RelativePath", 9), 0u);
  // Getting the default back shows that the entry is missing, not stored as empty.
  EXPECT_EQ(Profile().GetProfileString(s, "_MediaFolder", "(none)"), "(none)");
  EXPECT_EQ(Profile().GetProfileInt(s, "look.v4_coversize", 0), 300u) << "the style values go with the preset";
  EXPECT_EQ(plugin_->Settings().siteTitle, "My <Site>");
  EXPECT_FALSE(plugin_->Settings().relativePath);
  EXPECT_EQ(plugin_->Settings().mediaFolder, "");
}

TEST_F(HtmlOptionsTest, InPresetModeNextStoresNothingButThePreviewOptionInTheHtmlSection) {
  // The preset's values differ from the plain ones, so the checks can tell which section the page
  // read.
  WritePreset("Mine", "styled.tkx");
  const char* s = "HTML presets\\Mine";
  Profile().WriteProfileString(s, "_Path", env_.root().string().c_str());
  Profile().WriteProfileString(s, "_Extension", "xhtml");
  Profile().WriteProfileString(s, "_SiteTitle", "Preset title");
  Profile().WriteProfileInt(s, "_RelativePath", 1);
  Profile().WriteProfileString(s, "_MediaFolder", "/music/");
  // These two values open the wizard in preset mode with "Mine" selected, so the script needs no
  // click on the template page.
  Profile().WriteProfileInt("HTML", "ViewPresets", 1);
  Profile().WriteProfileString("HTML", "Preset", "Mine");
  // This title must neither appear on the page nor be overwritten by Next.
  Profile().WriteProfileString("HTML", "SiteTitle", "Plain title");
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    EXPECT_EQ(Get<QComboBox>(sheet, IDC_OUTPUT_FOLDER)->currentText().toStdString(), env_.root().string());
    EXPECT_EQ(Get<QComboBox>(sheet, IDC_EXTENSION)->currentText(), "xhtml");
    EXPECT_EQ(Get<QLineEdit>(sheet, IDC_SITE_TITLE)->text(), "Preset title");
    EXPECT_TRUE(Get<QCheckBox>(sheet, IDC_RELATIVE_PATH)->isChecked());
    EXPECT_TRUE(Get<QComboBox>(sheet, IDC_MEDIA_FOLDER)->isEnabled());
    // The only change that may reach the HTML section. The title changed next is there to show
    // that it does not.
    Get<QCheckBox>(sheet, IDC_PREVIEW_INDEX)->setChecked(false);
    Get<QLineEdit>(sheet, IDC_SITE_TITLE)->setText("Changed");
    sheet.PressButton(PSBTN_NEXT);
  });
  EXPECT_EQ(Profile().GetProfileString("HTML", "SiteTitle", ""), "Plain title");
  EXPECT_EQ(Profile().GetProfileString("HTML", "Extension", "(none)"), "(none)");
  EXPECT_EQ(Profile().GetProfileString("HTML", "Path1", "(none)"), "(none)");
  EXPECT_EQ(Profile().GetProfileInt("HTML", "PreviewIndex", 9), 0u);
  EXPECT_EQ(Profile().GetProfileString(s, "_SiteTitle", ""), "Preset title") << "the preset is not changed";
  // The changed title still holds for this export, although neither section stores it.
  EXPECT_EQ(plugin_->Settings().siteTitle, "Changed");
  // The preset holds "/music/"; the separator is dropped on the way to the settings.
  EXPECT_EQ(plugin_->Settings().mediaFolder, "/music");
  EXPECT_TRUE(plugin_->Settings().relativePath);
}

TEST_F(HtmlOptionsTest, ClearingTheMediaFolderTurnsRelativeLinksOff) {
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    TypeInCombo(Get<QComboBox>(sheet, IDC_OUTPUT_FOLDER), QString::fromStdString(env_.root().string()));
    Get<QCheckBox>(sheet, IDC_RELATIVE_PATH)->click();
    EXPECT_TRUE(Get<QComboBox>(sheet, IDC_MEDIA_FOLDER)->isEnabled());
    // The box for relative links stays ticked while its folder is emptied, and Next has to settle
    // the two.
    TypeInCombo(Get<QComboBox>(sheet, IDC_MEDIA_FOLDER), "");
    sheet.PressButton(PSBTN_NEXT);
  });
  EXPECT_FALSE(plugin_->Settings().relativePath);
  // The default 9 shows that 0 was really written and is not just missing.
  EXPECT_EQ(Profile().GetProfileInt("HTML", "RelativePath", 9), 0u);
}

TEST_F(HtmlOptionsTest, TheSiteTitleDefaultsToTheCatalogOwnersName) {
  struct Case {
    const char* owner;  // "" : the host has no name
    std::string title;
  } cases[] = {{"Ada Lovelace", FormatPlaceholders(LoadString(5680), {std::string("Ada Lovelace")})},
               {"", LoadString(5681)}};
  for (const Case& c : cases) {
    // The plug-in asks this host for the name, and both cases use the same plug-in, so the title
    // of the first must not stay for the second.
    host_->ownerName = c.owner;
    InWizard([&](plugintest::PluginWizardSheet& sheet) {
      ASSERT_TRUE(NextTo(sheet, kHtmlPage));
      EXPECT_EQ(Get<QLineEdit>(sheet, IDC_SITE_TITLE)->text().toStdString(), c.title) << c.owner;
    });
  }
  // If the text had no placeholder, the first case would pass without the owner's name ever being
  // inserted.
  EXPECT_NE(LoadString(5680).find("%1"), std::string::npos);
}

TEST_F(HtmlOptionsTest, LeavingTheOptionsPageClearsTheSaveAsPresetCheck) {
  InWizard([&](plugintest::PluginWizardSheet& sheet) {
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    Get<QCheckBox>(sheet, IDC_SAVE_PRESET)->click();
    EXPECT_TRUE(Get<QCheckBox>(sheet, IDC_SAVE_PRESET)->isChecked());
    // Goes back and forward once, so that the page is left and shown again within the same wizard.
    sheet.PressButton(PSBTN_BACK);
    ASSERT_TRUE(NextTo(sheet, kHtmlPage));
    EXPECT_FALSE(Get<QCheckBox>(sheet, IDC_SAVE_PRESET)->isChecked());
    // The name field follows the box, so it must be disabled again along with the cleared check.
    EXPECT_FALSE(Get<QLineEdit>(sheet, IDC_PRESET_NAME)->isEnabled());
  });
}

}  // namespace
