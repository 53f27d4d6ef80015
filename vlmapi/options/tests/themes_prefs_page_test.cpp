// The themes page in a test host's sheet (offscreen) with the English texts: what it shows for a
// folder of templates, what OK and Cancel leave behind, how it follows the folder while it is
// open, the message to the host's main window and the font values of its style list.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "plat/registry/app_profile.h"
#include "plat/ui/window.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/themes_prefs_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

VLM_USE_QT_APPLICATION();

constexpr char kThemesPageClassic[] =
    "tkx_version = 2; tkx_css = true; tkx_css_model = classic;\r\n"
    "colors [\"Colours\"] {\r\n"
    "  background [\"Page background\"] : color = #FFFFFF;\r\n"
    "  textfont [\"Text\"] : font = \"10pt/13pt Verdana\";\r\n"
    "  group [\"Group by\"] : field = artist;\r\n"
    "  covers [\"Show covers\"] : bool = true { coversize [\"Cover size\"] : int = 170; }\r\n"
    "}\r\n"
    "::start\r\n<html></html>\r\n";
// Nothing stands before the start marker, so the theme has neither values nor a style model, and
// the page shows its note instead of the list.
constexpr char kThemesPagePlain[] = "::start\r\n<html></html>\r\n";

class ThemesPageHost : public CLangEnabledApp {
 public:
  ThemesPageHost() {
    SetAppName("Velmorin");
    SetRegistryKey("Halvorne");
  }
};

// The host program's main window, counting the theme notices it gets.
class ThemesPageMainWindow : public plat::Window {
 public:
  // Only a notice with both parameters zero is counted, so one sent with other parameters would
  // leave the count at 0. The handler is in place before Create makes the window.
  ThemesPageMainWindow() {
    OnMessage(VLM_MSG_THEME_CHANGED, [this](plat::WPARAM w, plat::LPARAM l) {
      if (w == 0 && l == 0) ++notices;
      return plat::LRESULT(0);
    });
    Create();
  }
  ~ThemesPageMainWindow() override { DestroyWindow(); }
  int notices = 0;
};

// Gives each test its own registry and templates folder, with the host registered for both
// libraries. Tests fill the folder, run a page through RunSheet and then look at the profile.
class ThemesPageTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, while TearDown still runs.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    RegisterHostApp(&host_);
    vlmimg::SetHostApp(&host_);  // the common library reads the templates folder through it
    folder_ = env_.path("Templates");
    fs::create_directories(folder_);
    {
      const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
      host_.WriteProfileString("HTML", "TemplateDir", folder_.c_str());
    }
    // Tests of one process follow each other with different folders, so what an earlier one set up
    // is reset first. InitDataFolders then has to come after TemplateDir has been written above.
    vlmimg::ResetDataFolders();
    vlmimg::InitDataFolders(plat::FALSE);
  }
  // Clears both registrations while host_ still exists, since the members of the fixture are
  // destroyed only after TearDown.
  void TearDown() override {
    vlmimg::ResetDataFolders();
    vlmimg::SetHostApp(nullptr);
    RegisterHostApp(nullptr);
  }

  void Write(const std::string& name, const std::string& bytes) { vlmtest::WriteFile(folder_ / name, bytes); }
  // Tests pick by row number from this folder. Themes: 0 is Classic, 1 is Plain. Style sheets of
  // Classic: 0 is the standard one, 1 is classic-blue.css, 2 is classic-red.css. The modern sheet
  // belongs to another model and is not offered. Classic and the red sheet are the stored choices,
  // so picking row 1 is a real change.
  void WriteClassicFolder() {
    Write("Classic.tkx", kThemesPageClassic);
    Write("Plain.tkx", kThemesPagePlain);
    Write("classic-blue.css", "/* TKX_CSS_MODEL = classic */");
    Write("classic-red.css", "/* TKX_CSS_MODEL = classic */");
    Write("modern.css", "/* TKX_CSS_MODEL = modern */");
    WriteTarvik("Themes", "UITheme", "Classic.tkx");
    WriteTarvik("Themes", "CSS", "classic-red.css");
  }
  void WriteTarvik(const char* section, const char* entry, const char* value) {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    host_.WriteProfileString(section, entry, value);
  }
  // The fallback text keeps a missing entry apart from one stored as an empty string, a difference
  // the style sheet choice depends on.
  std::string ReadTarvik(const char* section, const char* entry) {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    return host_.GetProfileString(section, entry, "<none>");
  }

  // Every file of the registry and the templates folder with its bytes.
  std::map<std::string, std::string> Files() {
    // Keyed by path, so comparing two of these maps notices a file that was added, removed or
    // changed.
    std::map<std::string, std::string> files;
    for (const fs::path& root : {env_.path("config"), folder_}) {
      // The iterator would throw on a folder that does not exist.
      if (!fs::exists(root)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().string()] = vlmtest::ReadFile(entry.path());
    }
    return files;
  }

  // Runs the script while the sheet is open and returns the code the sheet was closed with. The
  // script has to close the sheet itself. The sheet is gone when the call returns, so tests copy
  // what they want to check into locals from inside the script.
  plat::INT_PTR RunSheet(CThemesPrefsPage& page, std::function<void(CVPropertySheet&)> script) {
    CVPropertySheet sheet(std::string("Options"));
    sheet.AddPage(&page);
    return vlmtest::RunModal(sheet, [&] { script(sheet); });
  }

  ThemesPageHost host_;
  fs::path folder_;
};

template <class W>
W* ThemesItem(CThemesPrefsPage& page, int id) {
  // Null when the control is of another class than the one asked for.
  return qobject_cast<W*>(page.GetDlgItem(id));
}

// A choice made as the user makes it (a programmatic change alone is no user's choice).
void ThemesPick(CThemesPrefsPage& page, int id, int row) {
  auto* combo = ThemesItem<QComboBox>(page, id);
  combo->setCurrentIndex(row);
  Q_EMIT combo->activated(row);
}

QStringList ThemesItems(CThemesPrefsPage& page, int id) {
  QStringList items;
  auto* combo = ThemesItem<QComboBox>(page, id);
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// Finds a row by the name in the template, such as coversize, not by the caption the user sees.
// The answer is -1 when no row has it, which one test uses to wait for a value to appear.
int ThemesRow(CThemesPrefsPage& page, const char* name) {
  const auto& rows = page.StyleList()->Rows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::strcmp(rows[i].node->name, name) == 0) return int(i);
  return -1;
}

TEST_F(ThemesPageTest, ThePageShowsTheThemesTheChosenOnesValuesAndItsStyleSheets) {
  WriteClassicFolder();
  // The value after the equals sign is missing, so the template does not parse.
  Write("Broken.tkx", "colors { x : int = ;\r\n::start\r\nX\r\n");
  Write("Empty.tkx", "");
  // The target is relative to the link's own folder, so the link points at itself and can never be
  // opened.
  fs::create_symlink("Loop.tkx", folder_ / "Loop.tkx");
  CThemesPrefsPage page(nullptr);
  QStringList themes, sheets;
  QString theme, sheet, link;
  // The flags start at the opposite of what is expected, so a script that never ran cannot pass.
  bool listShown = false, noteShown = true, sheetsEnabled = false, embedded = false, applyEnabled = true;
  bool watching = false;
  std::size_t rows = 0;
  std::string url;
  RunSheet(page, [&](CVPropertySheet& s) {
    themes = ThemesItems(page, IDC_THEME_COMBO);
    theme = ThemesItem<QComboBox>(page, IDC_THEME_COMBO)->currentText();
    sheets = ThemesItems(page, IDC_THEME_STYLE_SHEET);
    sheet = ThemesItem<QComboBox>(page, IDC_THEME_STYLE_SHEET)->currentText();
    sheetsEnabled = ThemesItem<QComboBox>(page, IDC_THEME_STYLE_SHEET)->isEnabled();
    // isHidden tells whether the control itself was hidden, whatever the state of its parents. The
    // list and the reset button are expected to appear together.
    listShown = !page.GetDlgItem(IDC_THEME_STYLE_LIST)->isHidden() && !page.GetDlgItem(IDC_THEME_RESET)->isHidden();
    noteShown = !page.GetDlgItem(IDC_THEME_NO_VALUES)->isHidden();
    rows = page.StyleList()->Rows().size();
    link = ThemesItem<QLabel>(page, IDC_THEME_GALLERY_LINK)->text();
    url = ThemesItem<QLabel>(page, IDC_THEME_GALLERY_LINK)->toolTip().toStdString();
    watching = page.IsWatching();
    embedded = !page.GetWidget()->isWindow() && !page.GetDlgItem(IDC_THEME_STYLE_LIST)->isWindow();
    // Read before the sheet closes and without any choice made, so it shows whether filling the
    // controls alone counts as a change.
    applyEnabled = s.IsApplyEnabled();
    s.EndDialog(plat::IDCANCEL);
  });
  EXPECT_EQ(page.GetTitle(), "Themes");
  EXPECT_EQ(themes.join("|").toStdString(), "Classic|Plain") << "damaged, empty and looping files are left out";
  EXPECT_EQ(theme.toStdString(), "Classic");
  EXPECT_EQ(sheets.join("|").toStdString(), "(standard style sheet)|classic-blue.css|classic-red.css");
  EXPECT_EQ(sheet.toStdString(), "classic-red.css");
  EXPECT_TRUE(sheetsEnabled);
  EXPECT_TRUE(listShown);
  EXPECT_FALSE(noteShown);
  EXPECT_EQ(rows, 6u) << "the group, its four values and the number under the switch";
  EXPECT_EQ(link.toStdString(), "More themes in the theme gallery");
  EXPECT_NE(url.find(kThemeGalleryUrl), std::string::npos) << url;
  EXPECT_TRUE(watching);
  EXPECT_TRUE(embedded) << "the page and its list are children of the sheet, not windows of their own";
  EXPECT_FALSE(applyEnabled) << "showing the values is no change of the user's";

  const auto& fields = page.FieldTable();
  // Fatal, because front and back below must not be called on an empty table.
  ASSERT_EQ(fields.size(), 112u);
  EXPECT_EQ(fields.front().name, "title");
  EXPECT_EQ(fields.front().caption, "Title");
  EXPECT_EQ(fields.back().name, "albumtime");
  EXPECT_EQ(fields.back().caption, "Album time");
  for (const auto& field : fields) EXPECT_FALSE(field.caption.empty()) << field.name;
}

// The first half picks Plain and saves it with OK. The second empties the folder and opens a new
// page, which then has nothing to select.
TEST_F(ThemesPageTest, AThemeWithoutValuesOrStyleSheetsShowsTheNoteAndAnEmptyFolderDisablesTheChoice) {
  WriteClassicFolder();
  CThemesPrefsPage page(nullptr);
  bool listShown = true, noteShown = false, sheetsEnabled = true, applyEnabled = false;
  QStringList sheets;
  RunSheet(page, [&](CVPropertySheet& s) {
    ThemesPick(page, IDC_THEME_COMBO, 1);
    // Joined by "or", so either control left visible makes the check below fail.
    listShown = !page.GetDlgItem(IDC_THEME_STYLE_LIST)->isHidden() || !page.GetDlgItem(IDC_THEME_RESET)->isHidden();
    noteShown = !page.GetDlgItem(IDC_THEME_NO_VALUES)->isHidden();
    sheets = ThemesItems(page, IDC_THEME_STYLE_SHEET);
    sheetsEnabled = ThemesItem<QComboBox>(page, IDC_THEME_STYLE_SHEET)->isEnabled();
    applyEnabled = s.IsApplyEnabled();
    vlmtest::Click(s.GetWidget(), plat::IDOK);
  });
  EXPECT_FALSE(listShown);
  EXPECT_TRUE(noteShown);
  EXPECT_EQ(sheets.join("|").toStdString(), "(standard style sheet)");
  EXPECT_FALSE(sheetsEnabled);
  EXPECT_TRUE(applyEnabled);
  EXPECT_EQ(ReadTarvik("Themes", "UITheme"), "Plain.tkx");
  EXPECT_EQ(ReadTarvik("Themes", "CSS"), "") << "a theme without style sheets stores an empty choice";

  for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
  // Deletes the Plain.tkx stored by the first half. Without this the old entry would still be
  // there and could not show whether Apply writes a theme.
  WriteTarvik("Themes", "UITheme", nullptr);
  CThemesPrefsPage empty(nullptr);
  bool themesEnabled = true;
  RunSheet(empty, [&](CVPropertySheet& s) {
    themesEnabled = ThemesItem<QComboBox>(empty, IDC_THEME_COMBO)->isEnabled();
    noteShown = !empty.GetDlgItem(IDC_THEME_NO_VALUES)->isHidden();
    listShown = !empty.GetDlgItem(IDC_THEME_STYLE_LIST)->isHidden();
    // Apply stores the choices while the sheet is open, so closing it with Cancel afterwards does
    // not undo them.
    s.Apply();
    s.EndDialog(plat::IDCANCEL);
  });
  EXPECT_FALSE(themesEnabled);
  EXPECT_TRUE(noteShown);
  EXPECT_FALSE(listShown);
  EXPECT_EQ(ReadTarvik("Themes", "UITheme"), "<none>") << "without a theme only the style sheet is written";
  EXPECT_EQ(ReadTarvik("Themes", "CSS"), "");
}

TEST_F(ThemesPageTest, AMissingTemplatesFolderIsNeitherListedNorWatched) {
  // SetUp has already stored this path, so the page is given a folder that is configured but not
  // there.
  fs::remove_all(folder_);
  CThemesPrefsPage page(nullptr);
  bool watching = true, themesEnabled = true, noteShown = false;
  RunSheet(page, [&](CVPropertySheet& s) {
    watching = page.IsWatching();
    themesEnabled = ThemesItem<QComboBox>(page, IDC_THEME_COMBO)->isEnabled();
    noteShown = !page.GetDlgItem(IDC_THEME_NO_VALUES)->isHidden();
    // Leaves through OK so that saving runs as well, and the folder must still be missing
    // afterwards.
    vlmtest::Click(s.GetWidget(), plat::IDOK);
  });
  EXPECT_FALSE(watching);
  EXPECT_FALSE(themesEnabled);
  EXPECT_TRUE(noteShown);
  EXPECT_FALSE(fs::exists(folder_)) << "the page does not make the folder";
}

// Makes the same two changes three times. Cancel and Esc must leave the files as they were and
// send no notice, while OK must store both changes and send one.
TEST_F(ThemesPageTest, CancelLeavesEveryFileAsItWasAndOkWritesTheChoicesAndTellsTheMainWindow) {
  WriteClassicFolder();
  ThemesPageMainWindow mainWindow;
  host_.SetMainWindow(mainWindow.GetSafeHwnd());
  // Moves the style sheet from the stored red one to the blue one in row 1, and the cover size
  // from 170 to 240. The number is passed as text.
  const auto edit = [](CThemesPrefsPage& page) {
    ThemesPick(page, IDC_THEME_STYLE_SHEET, 1);
    page.StyleList()->StoreNumber(ThemesRow(page, "coversize"), "240");
  };
  // Taken after the folder and the profile are filled, so a later difference can only come from
  // the pages.
  const auto before = Files();
  struct Leave {
    const char* what;
    std::function<void(CVPropertySheet&)> close;
  } leaves[] = {
      {"Cancel", [](CVPropertySheet& s) { vlmtest::ClickCancel(s); }},
      {"Esc", [](CVPropertySheet& s) { QTest::keyClick(s.GetWidget(), Qt::Key_Escape); }},
  };
  for (const Leave& leave : leaves) {
    // A new page for each way of leaving, so that the edits of one round are not still there in
    // the next.
    CThemesPrefsPage page(nullptr);
    bool applyEnabled = false;
    const plat::INT_PTR result = RunSheet(page, [&](CVPropertySheet& s) {
      edit(page);
      applyEnabled = s.IsApplyEnabled();
      leave.close(s);
    });
    EXPECT_EQ(result, plat::IDCANCEL) << leave.what;
    EXPECT_TRUE(applyEnabled) << leave.what << ": a value changed in the list is a change";
    EXPECT_EQ(Files(), before) << leave.what << " wrote something";
  }
  // The condition never holds, so the pump runs to its limit. That gives a late notice time to
  // arrive before the count is checked for zero.
  vlmtest::PumpUntil([] { return false; }, 50);
  EXPECT_EQ(mainWindow.notices, 0);

  CThemesPrefsPage page(nullptr);
  EXPECT_EQ(RunSheet(page, [&](CVPropertySheet& s) {
              edit(page);
              vlmtest::Click(s.GetWidget(), plat::IDOK);
            }),
            plat::IDOK);
  EXPECT_EQ(ReadTarvik("Themes", "UITheme"), "Classic.tkx");
  EXPECT_EQ(ReadTarvik("Themes", "CSS"), "classic-blue.css");
  {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    // The fallback 0 would show that nothing was stored.
    EXPECT_EQ(host_.GetProfileInt("Themes\\Classic.tkx", "covers.coversize", 0), 240u);
  }
  // Waits, because the notice may reach the window only after the sheet has closed.
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return mainWindow.notices == 1; })) << "the main window heard of the change";
  // Taken back before the window, a local of this test, is destroyed, since host_ lives longer.
  host_.SetMainWindow(nullptr);
}

// Stores 300 over the template's 170, presses the reset button and saves. The page must show 170,
// and the stored entry must be gone.
TEST_F(ThemesPageTest, ResetPutsTheShownValuesBackToTheirDefaults) {
  WriteClassicFolder();
  {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    host_.WriteProfileInt("Themes\\Classic.tkx", "covers.coversize", 300);
  }
  CThemesPrefsPage page(nullptr);
  unsigned shown = 0, reset = 0;
  bool applyEnabled = false;
  RunSheet(page, [&](CVPropertySheet& s) {
    const int row = ThemesRow(page, "coversize");
    shown = page.StyleList()->Rows()[size_t(row)].node->value;
    // The row number found before the click is used again, as a reset changes values but not the
    // rows. The node is looked up anew.
    vlmtest::Click(page.GetWidget(), IDC_THEME_RESET);
    reset = page.StyleList()->Rows()[size_t(row)].node->value;
    applyEnabled = s.IsApplyEnabled();
    vlmtest::Click(s.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(shown, 300u);
  EXPECT_EQ(reset, 170u);
  EXPECT_TRUE(applyEnabled);
  const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
  // The read falls back to 0, so 0 means the entry was deleted. If the default had been written
  // out, 170 would come back.
  EXPECT_EQ(host_.GetProfileInt("Themes\\Classic.tkx", "covers.coversize", 0), 0u) << "a default is not kept";
}

// Changes the folder step by step under an open page. Each step waits for the page to catch up
// before the next change is made, so two changes cannot merge into one.
TEST_F(ThemesPageTest, TheOpenPageFollowsTemplatesThatAppearAreRewrittenInPlaceAndVanish) {
  WriteClassicFolder();
  CThemesPrefsPage page(nullptr);
  bool appeared = false, rewritten = false, vanished = false, noteShown = false, sheetAppeared = false;
  QStringList afterVanish;
  std::string sheetKept;
  RunSheet(page, [&](CVPropertySheet& s) {
    // A new style sheet joins the choice and leaves the user's choice as it was.
    ThemesPick(page, IDC_THEME_STYLE_SHEET, 1);
    Write("classic-green.css", "/* TKX_CSS_MODEL = classic */");
    // Four entries are the standard one and the blue, green and red sheets.
    sheetAppeared = vlmtest::PumpUntil([&] { return ThemesItems(page, IDC_THEME_STYLE_SHEET).size() == 4; });
    sheetKept = ThemesItem<QComboBox>(page, IDC_THEME_STYLE_SHEET)->currentText().toStdString();

    Write("Modern.tkx", kThemesPageClassic);
    // The expected order is not alphabetical: Modern comes after Plain because a template found
    // later is appended and the rows already shown stay in place.
    appeared = vlmtest::PumpUntil(
        [&] { return ThemesItems(page, IDC_THEME_COMBO) == QStringList{"Classic", "Plain", "Modern"}; });
    // The shown template gets one more value, written over the same file.
    std::string more = kThemesPageClassic;
    // The text searched for matches only the brace directly before the start marker, so the new
    // value goes at the end of the colors group and not into the inner block of covers.
    more.insert(more.find("}\r\n::start"), "  margin [\"Margin\"] : int = 8;\r\n");
    Write("Classic.tkx", more);
    rewritten = vlmtest::PumpUntil([&] { return ThemesRow(page, "margin") >= 0; });
    fs::remove(folder_ / "Classic.tkx");
    // Two remain of Classic, Plain and Modern.
    vanished = vlmtest::PumpUntil([&] { return ThemesItems(page, IDC_THEME_COMBO).size() == 2; });
    afterVanish = ThemesItems(page, IDC_THEME_COMBO);
    noteShown = !page.GetDlgItem(IDC_THEME_NO_VALUES)->isHidden();
    // Saves with no theme selected. The stored Classic.tkx must survive, although its file is
    // gone.
    vlmtest::Click(s.GetWidget(), plat::IDOK);
  });
  EXPECT_TRUE(sheetAppeared);
  EXPECT_EQ(sheetKept, "classic-blue.css");
  EXPECT_TRUE(appeared) << "a new template is added at the end";
  EXPECT_TRUE(rewritten) << "a template rewritten in place shows its new values";
  EXPECT_TRUE(vanished);
  EXPECT_EQ(afterVanish.join("|").toStdString(), "Plain|Modern");
  EXPECT_TRUE(noteShown) << "no theme is selected once the shown one is gone";
  EXPECT_EQ(ReadTarvik("Themes", "UITheme"), "Classic.tkx") << "with no theme selected Apply leaves the choice";
}

TEST_F(ThemesPageTest, TheFontDialogOpensAtTheValuesSizeAndFaceAndAnswersSizeAndLineHeight) {
  WriteClassicFolder();
  CThemesPrefsPage page(nullptr);
  // The chooser returns whatever this holds at the time, so the script can change the answer
  // between calls. Empty stands for a cancelled dialog.
  std::optional<QFont> answer;
  QFont seen;
  int asked = 0;
  // Takes the place of the real font dialog, records the font it is opened with and counts the
  // calls.
  page.SetFontChooser([&](const QFont& initial) {
    seen = initial;
    ++asked;
    return answer;
  });
  RunSheet(page, [&](CVPropertySheet& s) {
    QFont chosen("DejaVu Sans");
    chosen.setPointSize(12);
    answer = chosen;
    // The chooser answers with a 12 point font and no line height, so the 15pt expected below is
    // added by the page.
    char* text = page.EditFontValue("10pt/13pt Verdana");
    EXPECT_EQ(seen.pointSize(), 10);
    EXPECT_EQ(seen.family(), "Verdana");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "12pt/15pt DejaVu Sans");
    // The text belongs to the caller and is released with free.
    std::free(text);

    answer.reset();
    EXPECT_EQ(page.EditFontValue("10pt/13pt Verdana"), nullptr) << "a cancelled dialog keeps the value";

    // Answers the message box that the unreadable value brings up and keeps its text, which must
    // contain an example of the right form.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    EXPECT_EQ(page.EditFontValue("small Verdana"), nullptr);
    ASSERT_EQ(boxes.requests.size(), 1u);
    EXPECT_NE(boxes.requests[0].text.find("10pt/13pt Verdana"), std::string::npos) << boxes.requests[0].text;
    s.EndDialog(plat::IDCANCEL);
  });
  // Three values were passed in, but the chooser was asked only for the two that parse.
  EXPECT_EQ(asked, 2) << "a value that does not parse opens no dialog";
}

}  // namespace
}  // namespace vlmapi
