// The choices behind the themes page, headless: which templates of a folder are offered, what is
// read from and written to the "Tarvik" profile, which style sheets fit a theme, how the list
// follows the folder, and the font values of the style list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "plat/registry/app_profile.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/themes_prefs_page.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

// A template with a style model: colours, a font, a field and a switch with a number under it.
constexpr char kThemesModelClassic[] =
    "tkx_version = 2; tkx_css = true; tkx_css_model = classic;\r\n"
    "colors [\"Colours\"] {\r\n"
    "  background [\"Page background\"] : color = #FFFFFF;\r\n"
    "  textfont [\"Text\"] : font = \"10pt/13pt Verdana\";\r\n"
    "  group [\"Group by\"] : field = artist;\r\n"
    "  covers [\"Show covers\"] : bool = true { coversize [\"Cover size\"] : int = 170; }\r\n"
    "}\r\n"
    "::start\r\n<html><body bgcolor=\"$background\"></body></html>\r\n";
constexpr char kThemesModelPlain[] = "::start\r\n<html></html>\r\n";

// Implements the host interface with nothing but a profile, without a window or a language
// library, which is enough to run the model headless.
class ThemesModelHost : public vlmimg::IHostApp {
 public:
  ThemesModelHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// Hands the templates folder directly to the model, so neither the data folders nor the common
// library's host has to be set up. The profile is the only state a model and the checks share.
class ThemesModelTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    RegisterHostApp(&host_);
    folder_ = env_.path("Templates");
    fs::create_directories(folder_);
  }
  // Unregisters the host while the member still exists.
  void TearDown() override { RegisterHostApp(nullptr); }

  void Write(const std::string& name, const std::string& bytes) { vlmtest::WriteFile(folder_ / name, bytes); }
  // With a trailing slash, because the model's style sheet paths are compared with this text plus
  // the file name.
  std::string Folder() const { return folder_.string() + "/"; }

  std::string ReadThemes(const std::string& section, const char* entry) {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    return host_.Profile().GetProfileString(section.c_str(), entry, "<none>");
  }
  // A null value deletes the entry.
  void WriteThemes(const std::string& section, const char* entry, const char* value) {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    host_.Profile().WriteProfileString(section.c_str(), entry, value);
    // Reads the entry back at once, so a write that failed is reported here and not as a puzzling
    // result of the model.
    EXPECT_EQ(host_.Profile().GetProfileString(section.c_str(), entry, "<none>"), value ? value : "<none>");
  }
  // Falls back to -1, so a missing entry is not mistaken for a stored 0.
  int ReadThemesInt(const std::string& section, const char* entry) {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    return int(host_.Profile().GetProfileInt(section.c_str(), entry, -1));
  }

  // Every file of the registry's folder with its bytes.
  std::map<std::string, std::string> RegistryFiles() {
    std::map<std::string, std::string> files;
    const fs::path config = env_.path("config");
    // Before anything is stored the folder may not exist, and the iterator would throw. An empty
    // map then stands for no files.
    if (!fs::exists(config)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(config))
      if (entry.is_regular_file()) files[entry.path().string()] = vlmtest::ReadFile(entry.path());
    return files;
  }

  // Keeps the order of the model, so an index into this list is also the number Select takes.
  static std::vector<std::string> Names(const ThemesPrefsModel& model) {
    std::vector<std::string> names;
    for (const auto& theme : model.Themes()) names.push_back(theme->fileName);
    return names;
  }
  // The search takes the name with its length. The answer is null without a theme or when the
  // theme has no such value.
  static vlmimg::StyleNode* Variable(const ThemeEntry* theme, const char* name) {
    return theme ? vlmimg::FindStyleVariable(name, int(std::strlen(name)), theme->model) : nullptr;
  }

  ThemesModelHost host_;
  fs::path folder_;
};

// Three of the thirteen entries are offered: the two sound templates and the link to one of them.
// The others are there to show that a bad one is left out without stopping the load.
TEST_F(ThemesModelTest, OnlyTemplatesThatLoadAreOfferedAndNothingCrashesOnBadFiles) {
  Write("Classic.tkx", kThemesModelClassic);
  // The extension counts in capitals too.
  Write("plain.TKX", kThemesModelPlain);
  Write("Damaged.tkx", "colors { background : color = ;\r\n::start\r\nX\r\n");
  Write("Empty.tkx", "");
  // Like the plain template but with bare line feeds. It is left out, so the start marker has to
  // be followed by a carriage return and a line feed.
  Write("LineFeeds.tkx", "::start\nX\n");
  // The header line takes 59 characters with its line end, so the file stops after the first
  // letter of colors and has no start marker.
  Write("Truncated.tkx", std::string(kThemesModelClassic).substr(0, 60));
  // Sound content under a name that starts with a dot, and in the next line under the wrong
  // extension: here the name alone decides.
  Write(".Hidden.tkx", kThemesModelPlain);
  Write("notes.txt", kThemesModelPlain);
  fs::create_directories(folder_ / "Folder.tkx");
  fs::create_symlink("Loop.tkx", folder_ / "Loop.tkx");
  fs::create_symlink("Missing.tkx", folder_ / "Dangling.tkx");
  // Points at a sound template and is listed under the link's own name.
  fs::create_symlink("Classic.tkx", folder_ / "Linked.tkx");
  ASSERT_EQ(::mkfifo((folder_ / "Pipe.tkx").c_str(), 0600), 0) << "a reader of it would wait for ever";

  ThemesPrefsModel model(Folder());
  model.Load();
  // The result is in order of name, not in the order the files were made.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Classic.tkx", "Linked.tkx", "plain.TKX"}));
}

// A missing and an empty entry both lead to Default V6.tkx. A stored name whose file is gone
// selects nothing, so the default does not silently take its place.
TEST_F(ThemesModelTest, TheStoredThemeIsSelectedWithoutRegardToCaseAndDefaultsToDefaultV6) {
  Write("Classic.tkx", kThemesModelClassic);
  Write("Default V6.tkx", kThemesModelPlain);
  struct Case {
    const char* what;
    const char* stored;  // null: none stored
    const char* selected;
  } cases[] = {
      {"none stored", nullptr, "Default V6.tkx"},
      {"stored empty", "", "Default V6.tkx"},
      {"stored in another case", "CLASSIC.tkx", "Classic.tkx"},
      {"stored but gone", "Modern.tkx", nullptr},
  };
  for (const Case& c : cases) {
    // A null value removes what the round before stored.
    WriteThemes(kThemesSection, kThemeValue, c.stored);
    ThemesPrefsModel model(Folder());
    // The stored choice is read by Load, so each case needs a new model after the write.
    model.Load();
    const ThemeEntry* theme = model.SelectedTheme();
    if (c.selected) {
      ASSERT_NE(theme, nullptr) << c.what;
      EXPECT_EQ(theme->fileName, c.selected) << c.what;
    } else {
      EXPECT_EQ(model.Selected(), -1) << c.what;
    }
  }
}

// Stores one value of the theme and leaves the others out. The stored font must replace the
// template's, and coversize must keep its 170.
TEST_F(ThemesModelTest, StoredValuesAreReadInAndLoadingCreatesNothing) {
  Write("Classic.tkx", kThemesModelClassic);
  WriteThemes("Themes\\Classic.tkx", "colors.textfont", "12pt/15pt Georgia");
  WriteThemes(kThemesSection, kThemeValue, "Classic.tkx");
  // Taken after the setup writes and before the model exists, so the comparison at the end covers
  // loading alone.
  const auto before = RegistryFiles();

  ThemesPrefsModel model(Folder());
  model.Load();
  const ThemeEntry* theme = model.SelectedTheme();
  ASSERT_NE(theme, nullptr);
  EXPECT_TRUE(theme->hasStyleSheet);
  EXPECT_EQ(theme->modelName, "classic");
  // Fatal, because the next line reads through the pointer.
  ASSERT_NE(Variable(theme, "textfont"), nullptr);
  EXPECT_STREQ(Variable(theme, "textfont")->text, "12pt/15pt Georgia");
  EXPECT_EQ(Variable(theme, "coversize")->value, 170u) << "values not stored keep their defaults";
  EXPECT_EQ(RegistryFiles(), before) << "reading the profile wrote to it";
}

TEST_F(ThemesModelTest, StyleSheetsAreThoseOfTheThemesModel) {
  Write("Classic.tkx", kThemesModelClassic);
  Write("Plain.tkx", kThemesModelPlain);
  // Says that it takes style sheets but names no model, so there is nothing to match and the
  // choice stays disabled.
  Write("Nameless.tkx", std::string("tkx_css = true;\r\n") + kThemesModelPlain);
  Write("classic-blue.css", "/* TKX_CSS_MODEL = classic */ body { color: blue; }");
  // Both the extension and the model name are in capitals, and the sheet must still be found for
  // classic.
  Write("Classic-Red.CSS", "/* TKX_CSS_MODEL = CLASSIC */ body { color: red; }");
  Write("modern.css", "/* TKX_CSS_MODEL = modern */");
  // Without the marker comment a style sheet belongs to no model and is not offered.
  Write("plain.css", "body { }");
  Write(".hidden.css", "/* TKX_CSS_MODEL = classic */");
  Write("Empty.css", "");
  struct Case {
    const char* theme;
    bool enabled;
    std::vector<std::string> sheets;
  } cases[] = {
      {"Classic.tkx", true, {"classic-blue.css", "Classic-Red.CSS"}},
      {"Plain.tkx", false, {}},
      {"Nameless.tkx", false, {}},
  };
  ThemesPrefsModel model(Folder());
  model.Load();
  for (const Case& c : cases) {
    const auto names = Names(model);
    // The position in the list of names is the index of the theme.
    model.Select(int(std::find(names.begin(), names.end(), c.theme) - names.begin()));
    // Starts at the opposite of the expected value, so StyleSheets has to set it in each case.
    bool enabled = !c.enabled;
    std::vector<std::string> sheets;
    for (const ThemeStyleSheet& sheet : model.StyleSheets(&enabled)) {
      sheets.push_back(sheet.fileName);
      EXPECT_EQ(sheet.path, Folder() + sheet.fileName);
    }
    EXPECT_EQ(enabled, c.enabled) << c.theme;
    // The order counts as well. classic-blue.css comes before Classic-Red.CSS, so case is ignored
    // in sorting; by bytes the capital C would come first.
    EXPECT_EQ(sheets, c.sheets) << c.theme;
  }
}

// The style sheet entry has three outcomes: a chosen sheet stores its name, the standard sheet
// deletes the entry, and a disabled choice stores an empty string. The last two differ only in the
// flag passed to Apply.
TEST_F(ThemesModelTest, ApplyWritesTheThemeItsChangedValuesAndTheStyleSheetChoice) {
  Write("Classic.tkx", kThemesModelClassic);
  Write("Plain.tkx", kThemesModelPlain);
  struct Case {
    const char* what;
    const char* theme;  // null: none selected
    const char* sheet;
    bool choiceEnabled;
    const char* uiTheme;  // "<none>": not written
    const char* css;      // "<none>": deleted
  } cases[] = {
      {"a theme with a sheet", "Classic.tkx", "classic-blue.css", true, "Classic.tkx", "classic-blue.css"},
      {"the standard sheet", "Classic.tkx", "", true, "Classic.tkx", "<none>"},
      {"a theme without sheets", "Plain.tkx", "", false, "Plain.tkx", ""},
      {"no theme", nullptr, "", false, "<none>", ""},
  };
  for (const Case& c : cases) {
    // Each round starts from the same stored state with entries that differ from the expected
    // ones, so the results can only come from Apply and not from the setup or an earlier case.
    WriteThemes(kThemesSection, kThemeValue, nullptr);
    WriteThemes(kThemesSection, kThemeStyleSheetValue, "old.css");
    WriteThemes("Themes\\Classic.tkx", "covers.coversize", "stale");
    ThemesPrefsModel model(Folder());
    model.Load();
    const auto names = Names(model);
    // With -1 no theme is selected, and Apply must then leave the theme entry alone.
    model.Select(c.theme ? int(std::find(names.begin(), names.end(), c.theme) - names.begin()) : -1);
    // A theme without values has no model to change, so the plain one skips the edits.
    if (ThemeEntry* theme = model.SelectedTheme(); theme && theme->model) {
      Variable(theme, "background")->value = 0x00336699;
      Variable(theme, "coversize")->value = 170;  // back at its default
    }
    model.Apply(c.sheet, c.choiceEnabled);
    EXPECT_EQ(ReadThemes(kThemesSection, kThemeValue), c.uiTheme) << c.what;
    EXPECT_EQ(ReadThemes(kThemesSection, kThemeStyleSheetValue), c.css) << c.what;
    if (c.theme && std::strcmp(c.theme, "Classic.tkx") == 0) {
      EXPECT_EQ(ReadThemesInt("Themes\\Classic.tkx", "colors.background"), 0x00336699) << c.what;
      // The entry held "stale" before, so its absence shows that Apply deletes a value standing at
      // its default and does not merely skip it.
      EXPECT_EQ(ReadThemes("Themes\\Classic.tkx", "covers.coversize"), "<none>") << c.what << ": a default is not kept";
    }
  }
}

// Takes one model through a series of changes to its folder. Rescan must answer true for each of
// them and false when nothing changed, and the selection must follow the theme, not the row.
TEST_F(ThemesModelTest, RescanFollowsTemplatesThatAppearAreRewrittenAndVanish) {
  Write("Classic.tkx", kThemesModelClassic);
  Write("Plain.tkx", kThemesModelPlain);
  WriteThemes(kThemesSection, kThemeValue, "Classic.tkx");
  {
    const plat::ScopedProfileName tarvik(host_.Profile(), "Tarvik");
    // Stored for a template that does not exist yet, to show below that a rescan does not read it
    // in.
    host_.Profile().WriteProfileInt("Themes\\A New.tkx", "covers.coversize", 99);
  }
  ThemesPrefsModel model(Folder());
  model.Load();
  ASSERT_EQ(model.Selected(), 0);
  EXPECT_FALSE(model.Rescan()) << "nothing changed";

  // A new template comes at the end with its defaults, whatever the profile holds for it.
  Write("A New.tkx", kThemesModelClassic);
  EXPECT_TRUE(model.Rescan());
  // The new name would sort first but is appended, so the selected row 0 still means Classic.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Classic.tkx", "Plain.tkx", "A New.tkx"}));
  // The template's own 170, not the 99 stored above.
  EXPECT_EQ(Variable(model.Themes()[2].get(), "coversize")->value, 170u);

  // The selected template rewritten in place with one more value: the values shown stay.
  Variable(model.SelectedTheme(), "background")->value = 0x00112233;
  std::string rewritten = kThemesModelClassic;
  // Goes in before the last brace ahead of the start marker, which closes the colors group.
  rewritten.insert(rewritten.find("}\r\n::start"), "  margin [\"Margin\"] : int = 8;\r\n");
  Write("Classic.tkx", rewritten);
  EXPECT_TRUE(model.Rescan());
  ASSERT_EQ(model.Selected(), 0) << "the rewritten template stays selected";
  ASSERT_NE(Variable(model.SelectedTheme(), "margin"), nullptr) << "the new model is shown";
  // The colour was changed only in memory and never applied. It must be carried over from the old
  // model into the new one, although the file still says #FFFFFF.
  EXPECT_EQ(Variable(model.SelectedTheme(), "background")->value, 0x00112233u);

  // A template damaged in place goes; so does the selected one when it is deleted.
  Write("Plain.tkx", "colors { x : int = ;\r\n::start\r\nX\r\n");
  EXPECT_TRUE(model.Rescan());
  // Plain is dropped from the middle, and A New moves up to row 1.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"Classic.tkx", "A New.tkx"}));
  EXPECT_EQ(model.Selected(), 0);
  fs::remove(folder_ / "Classic.tkx");
  EXPECT_TRUE(model.Rescan());
  EXPECT_EQ(Names(model), (std::vector<std::string>{"A New.tkx"}));
  // A New now stands in row 0, but it does not inherit the selection of the deleted theme.
  EXPECT_EQ(model.Selected(), -1);
  EXPECT_EQ(model.SelectedTheme(), nullptr);
}

// The form is size, slash, line height and face, each required. An unquoted face runs to a comma
// or the end, so "Verdana, sans-serif" gives Verdana. In a quoted face a backslash protects a
// quote or another backslash, and a missing end quote or an empty face makes the whole value fail.
TEST(ThemesFontValueTest, FontValuesParseOnlyInTheirFullForm) {
  struct Case {
    const char* text;
    bool parses;
    unsigned points, line;
    const char* face;
  } cases[] = {
      {"10pt/13pt Verdana", true, 10, 13, "Verdana"},
      {"12pt/15pt Trebuchet MS", true, 12, 15, "Trebuchet MS"},
      {"9pt/11pt Noto_Sans 2", true, 9, 11, "Noto_Sans 2"},
      {"10pt/13pt Comic-Sans", true, 10, 13, "Comic-Sans"},
      // Stored bare before faces were quoted: read whole.
      {"10pt/13pt Noto Sans CJK-JP", true, 10, 13, "Noto Sans CJK-JP"},
      {"10pt/13pt M+ 1p", true, 10, 13, "M+ 1p"},
      {"10pt/13pt Ubuntu Mono 1.5", true, 10, 13, "Ubuntu Mono 1.5"},
      {"10pt/13pt Verdana, sans-serif", true, 10, 13, "Verdana"},
      // Quoted, as faces are stored now.
      {"10pt/13pt \"M+ 1p\"", true, 10, 13, "M+ 1p"},
      {"10pt/13pt 'Noto Sans CJK-JP'", true, 10, 13, "Noto Sans CJK-JP"},
      {"10pt/13pt \"Odd \\\"Quote\\\" \\\\ Face\"", true, 10, 13, "Odd \"Quote\" \\ Face"},
      {"10pt/13pt \"Unclosed", false, 0, 0, ""},
      {"10pt/13pt \"\"", false, 0, 0, ""},
      {"small Verdana", false, 0, 0, ""},
      {"10pt Verdana", false, 0, 0, ""},
      {"10pt/13pt", false, 0, 0, ""},
      {"", false, 0, 0, ""},
      {nullptr, false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const auto value = ParseThemeFontValue(c.text);
    // A std::string must not be built from a null pointer, and null is one of the cases.
    const std::string what = c.text ? c.text : "(null)";
    // Fatal on a mismatch, so the fields below are read only where a value was expected and found.
    ASSERT_EQ(value.has_value(), c.parses) << what;
    if (!value) continue;
    EXPECT_EQ(value->points, c.points) << what;
    EXPECT_EQ(value->linePoints, c.line) << what;
    EXPECT_EQ(value->face, c.face) << what;
  }
  // Only the size and the face are passed. The line height is derived from the size, here 15 for
  // 12.
  EXPECT_EQ(FormatThemeFontValue(12, "DejaVu Sans"), "12pt/15pt DejaVu Sans");
}

// Every face the font dialog can give comes back whole from the value stored for it, and the value
// is one a style sheet reads: a face that is not plain words is quoted.
TEST(ThemesFontValueTest, AChosenFaceReadsBackWhole) {
  // Letters, spaces and underscores stay bare. A digit, hyphen, plus, dot, semicolon or a
  // character outside ASCII brings quotes, and a quote or backslash inside the face gets a
  // backslash before it.
  struct Case {
    const char* face;
    const char* stored;
  } cases[] = {
      {"DejaVu Sans", "12pt/15pt DejaVu Sans"},
      {"Noto_Sans", "12pt/15pt Noto_Sans"},
      {"Noto Sans CJK-JP", "12pt/15pt \"Noto Sans CJK-JP\""},
      {"M+ 1p", "12pt/15pt \"M+ 1p\""},
      {"Source Han Sans 2", "12pt/15pt \"Source Han Sans 2\""},
      {"Font.Name", "12pt/15pt \"Font.Name\""},
      {"Noto Sans \xE6\x97\xA5\xE6\x9C\xAC", "12pt/15pt \"Noto Sans \xE6\x97\xA5\xE6\x9C\xAC\""},
      {"Say \"Hi\" \\ There", "12pt/15pt \"Say \\\"Hi\\\" \\\\ There\""},
      {"Semi; color: red", "12pt/15pt \"Semi; color: red\""},
  };
  for (const Case& c : cases) {
    const std::string stored = FormatThemeFontValue(12, c.face);
    EXPECT_EQ(stored, c.stored) << c.face;
    // Reads back exactly what was written, so a change to the quoting has to be made in both
    // directions.
    const auto value = ParseThemeFontValue(stored.c_str());
    ASSERT_TRUE(value.has_value()) << c.face;
    EXPECT_EQ(value->face, c.face);
    EXPECT_EQ(value->points, 12u) << c.face;
    EXPECT_EQ(value->linePoints, 15u) << c.face;
    // The common library has a parser of its own for the same text, and both must arrive at the
    // same face.
    const auto spec = vlmimg::ParseStyleFontText(stored.c_str());
    ASSERT_TRUE(spec.has_value()) << c.face;
    EXPECT_EQ(spec->face, c.face) << "the style list shows the same face";
  }
  // The line feed is dropped without a space in its place, and since only letters are left the
  // face needs no quotes.
  EXPECT_EQ(FormatThemeFontValue(12, "Line\nBreak"), "12pt/15pt LineBreak") << "control characters are dropped";
}

}  // namespace
}  // namespace vlmapi
