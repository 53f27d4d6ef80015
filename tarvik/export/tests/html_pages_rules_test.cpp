// The rules behind the HTML export's pages, without widgets: which files are templates, which
// presets are listed, the preview's key and thumbnail size, the option values, and the font
// picker's value text, sizes and font list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "export/font_picker_dlg.h"
#include "export/html_option_pages.h"
#include "export/html_template_page.h"
#include "html_pages_support.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace tarvik;
namespace fs = std::filesystem;

// Checks the rules by calling their functions and small classes directly, mostly with a table of
// inputs and expected results looped over in one test. Tests that need files use
// TemplateFolderTest, which fills a folder and writes presets to the profile before listing them;
// the rest pass plain values and need no folder. The font tests use CFontPickerDlg and
// FontNameList as value holders, without showing a dialog.
TEST(TemplateListRules, PageFilesAreListedUnlessTheyAreFurtherPagesOfATemplate) {
  struct Case {
    const char* file;
    const char* text;  // "" when not listed
  } cases[] = {
      {"report.htm", "Report (v4)"},
      {"Report.HTML", "Report (v4)"},
      {"Report_album.htm", ""},
      {"catalog_TRACK.html", ""},
      {"x_group.htm", ""},
      {"_group.htm", ""},
      {"abc.htm", "Abc (v4)"},  // shorter than a page suffix
      {"mygroup.htm", "Mygroup (v4)"},
      {"9lives.htm", "9lives (v4)"},
      {"Ünïcode.htm", "Ünïcode (v4)"},
      {"notes.txt", ""},
      {"style.css", ""},
  };
  // The expected text covers both listing and naming: "report" becomes "Report", while "9lives"
  // has no letter to raise. The underscore decides what counts as a further page, so "mygroup.htm"
  // is listed and "_group.htm" is not, even with nothing before its underscore.
  for (const Case& c : cases) EXPECT_EQ(PageFileListText(c.file), c.text) << c.file;
}

class TemplateFolderTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The trailing slash is part of the value: names are appended by plain concatenation here, and
    // the expected paths below are built the same way.
    folder_ = env_.path("templates").string() + "/";
    fs::create_directories(folder_);
  }
  void Write(const std::string& name, const std::string& bytes) { vlmtest::WriteFile(folder_ + name, bytes); }
  // Stores a preset where ListPresets looks for it. The base is a file name relative to the
  // templates folder, and an empty base or sheet is stored as an empty string.
  void WritePreset(const std::string& name, const std::string& base, const std::string& css) {
    plat::AppProfile& profile = HtmlPagesProfile();
    const std::string section = PresetSettingsSection(name);
    profile.WriteProfileString(section.c_str(), "_BaseTemplate", base.c_str());
    profile.WriteProfileString(section.c_str(), "_CSS", css.c_str());
  }
  std::string folder_;
};

TEST_F(TemplateFolderTest, ListsPageFilesAndPackagesWhoseStartPageLoads) {
  Write("report.htm", "<html><!--[title]--></html>");
  Write("report_album.htm", "<html></html>");
  Write("good.tkx", htmlpagestest::StartPackage("<p>start</p>"));
  // This package has a version and a view but no start view, so it has no page to begin with.
  Write("nostart.tkx", "tkx_version = 2;\r\n::album\r\n<p>album only</p>\r\n");
  // It has a start view and differs from good.tkx in its line ends, so those account for its being
  // left out.
  Write("lf-only.tkx", "tkx_version = 2;\n::start\n<p>bare line ends</p>\n");
  Write(".hidden.htm", "<html></html>");
  Write("notes.txt", "not a template");
  // A directory with a template's extension shows that a matching name is not enough.
  fs::create_directories(folder_ + "folder.htm");

  std::vector<std::string> listed;
  for (const TemplateEntry& entry : ListTemplates(folder_)) {
    listed.push_back(entry.listText);
    // The section is built from the file name without its folder, for example "HTML\good.tkx".
    EXPECT_EQ(entry.settingsSection, "HTML\\" + fs::path(entry.templatePath).filename().string());
    EXPECT_TRUE(entry.presetName.empty());
    EXPECT_TRUE(entry.styleSheetPath.empty());
  }
  // Sorting keeps the test independent of the listing order; by character code the capital R comes
  // before the small g.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Report (v4)", "good"}));
}

TEST_F(TemplateFolderTest, ListsOnlyPresetsWhoseTemplateIsInTheFolder) {
  Write("good.tkx", htmlpagestest::StartPackage("<p>start</p>"));
  // This file exists and has a start page, so "Escapes" is left out because its path leaves the
  // folder, not because its template is missing.
  vlmtest::WriteFile(env_.path("outside.tkx"), htmlpagestest::StartPackage("<p>outside</p>"));
  WritePreset("Blue", "good.tkx", "/styles/blue.css");
  WritePreset("Gone", "missing.tkx", "");
  WritePreset("Escapes", "../outside.tkx", "");
  WritePreset("Empty", "", "");

  const std::vector<TemplateEntry> presets = ListPresets(folder_);
  // The size must be asserted before presets[0] is read, as an empty list has no first element.
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0].presetName, "Blue");
  EXPECT_EQ(presets[0].templatePath, folder_ + "good.tkx");
  EXPECT_EQ(presets[0].settingsSection, "HTML presets\\Blue");
  // The sheet's path comes back as it was stored; the test makes no such file, so a preset is
  // listed without one.
  EXPECT_EQ(presets[0].styleSheetPath, "/styles/blue.css");

  TemplateEntry found;
  EXPECT_TRUE(FindPreset(folder_, "Blue", &found));
  EXPECT_EQ(found, presets[0]);
  EXPECT_FALSE(FindPreset(folder_, "Gone", &found));
  EXPECT_FALSE(FindPreset(folder_, "blue", &found)) << "preset names are matched exactly";
}

// Of the three sheets only one may be offered: model.css names a style model in its comment, and
// .hidden.css begins with a dot.
TEST_F(TemplateFolderTest, OffersStyleSheetsThatBelongToNoStyleModel) {
  Write("plain.css", "body { color: black; }");
  Write("model.css", "/* TKX_CSS_MODEL = classic */ body {}");
  Write(".hidden.css", "body {}");
  const auto sheets = ListStyleSheets(folder_);
  ASSERT_EQ(sheets.size(), 1u);
  // Each result is a pair of the file name to show and the full path to use.
  EXPECT_EQ(sheets[0].first, "plain.css");
  EXPECT_EQ(sheets[0].second, folder_ + "plain.css");
}

TEST(PreviewRules, PresetsWithTheSameTemplateAndSheetShareOneThumbnail) {
  const TemplateEntry a{"/t/site.tkx", "HTML presets\\A", "A", "/t/blue.css", "A"};
  const TemplateEntry b{"/t/site.tkx", "HTML presets\\B", "B", "/t/blue.css", "B"};
  const TemplateEntry c{"/t/site.tkx", "HTML presets\\C", "C", "/t/red.css", "C"};
  // The flag says whether the entry is looked at as a preset. With true the key is the template
  // and the sheet joined by a bar, so A and B agree although their names and sections differ.
  EXPECT_EQ(PreviewKey(a, true), "/t/site.tkx|/t/blue.css");
  EXPECT_EQ(PreviewKey(a, true), PreviewKey(b, true));
  EXPECT_NE(PreviewKey(a, true), PreviewKey(c, true));
  EXPECT_EQ(PreviewKey(a, false), "/t/site.tkx") << "a template's sheet takes no part in its key";
}

// The thumbnail takes the full width unless the height would then overflow. 636x800 in 220x280
// gives 800 * 220 / 636 = 276.7, cut to 276. 400x800 would need a height of 440, so the height
// becomes 280 and the width 400 * 280 / 800 = 140. A zero side on either part gives 0 by 0.
TEST(PreviewRules, ThumbnailsKeepTheCapturesProportionsInsideTheControl) {
  struct Case {
    int captureW, captureH, clientW, clientH, w, h;
  } cases[] = {
      {636, 800, 220, 280, 220, 276},  // narrower control than the capture: full width
      {636, 400, 220, 280, 220, 138},
      {400, 800, 220, 280, 140, 280},  // taller capture: full height
      {100, 100, 200, 200, 200, 200},
      {0, 100, 200, 200, 0, 0},
      {100, 100, 0, 200, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that both results are written in the zero cases too.
    int w = -1, h = -1;
    FitThumbnail(c.captureW, c.captureH, c.clientW, c.clientH, &w, &h);
    EXPECT_EQ(w, c.w) << c.captureW << "x" << c.captureH << " in " << c.clientW << "x" << c.clientH;
    EXPECT_EQ(h, c.h) << c.captureW << "x" << c.captureH << " in " << c.clientW << "x" << c.clientH;
  }
}

TEST(HtmlOptionRules, PresetNamesMayNotHoldPathOrWildcardCharacters) {
  // The empty name passes because this rule looks at characters only.
  for (const char* good : {"Blue site", "Ünïcode", "a.b-c_d (2)", ""}) EXPECT_TRUE(IsValidPresetName(good)) << good;
  for (const char* bad : {"a<b", "a>b", "a/b", "a\\b", "a|b", "a*b", "a?b", "a:b", "a\"b"})
    EXPECT_FALSE(IsValidPresetName(bad)) << bad;
}

// "@" stands for a value that was never stored; only then does the number decide, and any value
// but 0 means html, as 7 shows. A stored empty extension counts as stored and stays empty.
TEST(HtmlOptionRules, TheExtensionFallsBackOnUseHtmlExtOnlyWhenNeverStored) {
  struct Case {
    const char* stored;
    int useHtmlExt;
    const char* shown;
  } cases[] = {{"@", 0, "htm"}, {"@", 1, "html"}, {"@", 7, "html"}, {"php", 0, "php"}, {"htm", 1, "htm"}, {"", 1, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(EffectiveExtension(c.stored, c.useHtmlExt), c.shown) << c.stored << " " << c.useHtmlExt;
  // The comparison ignores case but takes the whole text, so "htm " with a trailing blank is
  // refused.
  for (const char* yes : {"htm", "HTML", "Htm"}) EXPECT_TRUE(IsBrowsablePageExtension(yes)) << yes;
  for (const char* no : {"php", "xhtml", "htm ", ""}) EXPECT_FALSE(IsBrowsablePageExtension(no)) << no;
}

// Exactly one separator goes, slash or backslash, so a doubled one leaves one behind.
TEST(HtmlOptionRules, OneTrailingSeparatorIsDropped) {
  EXPECT_EQ(StripOneTrailingSeparator("/srv/site/"), "/srv/site");
  EXPECT_EQ(StripOneTrailingSeparator("/srv/site//"), "/srv/site/");
  EXPECT_EQ(StripOneTrailingSeparator("C:\\site\\"), "C:\\site");
  // The root keeps its slash; without it the path would be empty.
  EXPECT_EQ(StripOneTrailingSeparator("/"), "/");
  EXPECT_EQ(StripOneTrailingSeparator(""), "");
}

// ---- Font picker ---------------------------------------------------------------------------------

TEST(FontPickerSizes, PreviewHeightsFollowTheKeywordsAt96Dpi) {
  struct Case {
    int index, points, pixels96, pixels120;
  } cases[] = {{-1, 5, 7, 8}, {0, 7, 9, 12}, {1, 9, 12, 15}, {3, 13, 17, 22}, {6, 19, 25, 32}};
  // Points are 7 + 2 * index, which also gives 5 for the index -1 of no choice. Pixels are points
  // * dpi / 72, rounded to the nearest: 13 points are 17.3 at 96 dpi, so 17, and 21.7 at 120 dpi,
  // so 22.
  for (const Case& c : cases) {
    EXPECT_EQ(FontPreviewPoints(c.index), c.points) << c.index;
    EXPECT_EQ(FontPreviewPixelHeight(c.index, 96), c.pixels96) << c.index;
    EXPECT_EQ(FontPreviewPixelHeight(c.index, 120), c.pixels120) << c.index;
  }
  // The order of the keywords matters, as a size is held as its index in this table.
  EXPECT_STREQ(kFontSizeKeywords[0], "xx-small");
  EXPECT_STREQ(kFontSizeKeywords[3], "medium");
  EXPECT_STREQ(kFontSizeKeywords[6], "xx-large");
}

// The keyword is matched without regard to case, and the face is kept as it stands, so a second
// blank becomes its first character. A value without a face, such as "medium ", fails like one
// with an unknown keyword.
TEST(FontPickerValues, ParseTakesAKeywordAndEverythingAfterTheFirstBlank) {
  struct Case {
    const char* value;
    bool ok;
    int index;
    const char* face;
  } cases[] = {
      {"XX-Large Arial", true, 6, "Arial"},
      {"small Verdana", true, 2, "Verdana"},
      {"medium  Two Blanks", true, 3, " Two Blanks"},
      {"x-small Times New Roman", true, 1, "Times New Roman"},
      {"huge Arial", false, -1, ""},
      {"xx-smallxxxxxxxxxxx Arial", false, -1, ""},  // the keyword part is cut to 15 characters
      {"medium ", false, -1, ""},
      {"Arial", false, -1, ""},
      {"", false, -1, ""},
      {nullptr, false, -1, ""},
  };
  for (const Case& c : cases) {
    // A new dialog for each case makes -1 and "" the untouched starting state, not something left
    // by the case before.
    CFontPickerDlg dialog;
    EXPECT_EQ(dialog.ParseFontValue(c.value), c.ok) << (c.value ? c.value : "(null)");
    EXPECT_EQ(dialog.SizeIndex(), c.index) << (c.value ? c.value : "(null)");
    EXPECT_EQ(dialog.Face(), c.face) << (c.value ? c.value : "(null)");
  }
}

TEST(FontPickerValues, AFailedParseLeavesTheEarlierChoice) {
  CFontPickerDlg dialog;
  ASSERT_TRUE(dialog.ParseFontValue("large Georgia"));
  EXPECT_FALSE(dialog.ParseFontValue("enormous Arial"));
  // Index 4 is "large", from the first value; the failed parse changed neither part.
  EXPECT_EQ(dialog.SizeIndex(), 4);
  EXPECT_EQ(dialog.Face(), "Georgia");
}

TEST(FontPickerValues, FormatNeedsBothASizeAndAFace) {
  CFontPickerDlg none;
  EXPECT_EQ(none.FormatFontValue(), nullptr);
  CFontPickerDlg dialog;
  ASSERT_TRUE(dialog.ParseFontValue("X-LARGE Verdana"));
  // The text belongs to the caller and is released with std::free, not delete.
  char* value = dialog.FormatFontValue();
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "x-large Verdana") << "the keyword is written in its own spelling";
  std::free(value);
}

// Gives the shown names in the list's own order, so that one comparison checks filtering, naming
// and sorting.
std::vector<std::string> Names(const FontNameList& list) {
  std::vector<std::string> names;
  for (const FontEntry& entry : list.Entries()) names.push_back(entry.displayName);
  return names;
}

// Raster and device fonts are dropped, and "ARIAL" is dropped as a repeat of "arial" when case is
// ignored, the first one staying. The shorter of full name and face is shown: "DejaVu Sans" for
// one font, "Ab" for another.
TEST(FontNameListRules, ThePickerListsScalableFontsOfBothPitchesAlphabetically) {
  FontNameList list(kFontPickerStyle);
  const EnumeratedFont fonts[] = {
      {"Verdana", "Verdana", TRUETYPE_FONTTYPE, false},
      {"courier new", "courier new", TRUETYPE_FONTTYPE, true},
      {"Fixed", "Fixed", RASTER_FONTTYPE, true},
      {"Printer Gothic", "Printer Gothic", DEVICE_FONTTYPE, false},
      {"arial", "arial", TRUETYPE_FONTTYPE, false},
      {"ARIAL", "ARIAL", TRUETYPE_FONTTYPE, false},
      {"DejaVu Sans Condensed Bold", "DejaVu Sans", TRUETYPE_FONTTYPE, false},
      {"Ab", "Abc Sans", TRUETYPE_FONTTYPE, false},
  };
  for (const EnumeratedFont& font : fonts) list.Add(font);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Ab", "arial", "courier new", "DejaVu Sans", "Verdana"}));
  // FindFace answers with the position in the sorted list, or -1, so "DejaVu Sans" is at 3 after
  // "Ab", "arial" and "courier new".
  EXPECT_EQ(list.FindFace("DejaVu Sans"), 3);
  EXPECT_EQ(list.FindFace("Abc Sans"), 0) << "listed under the shorter full name, found by its face";
  EXPECT_EQ(list.FindFace("dejavu sans"), -1) << "faces are matched exactly";
}

// The last field of each font marks fixed pitch. Those four come first and the other three follow,
// each group sorted without regard to case, so "mono a" stands before "Mono B".
TEST(FontNameListRules, TheDefaultStylePutsFixedPitchFontsFirstAndTakesRasterAndDeviceFonts) {
  FontNameList list;  // 0x337
  const EnumeratedFont fonts[] = {
      {"Verdana", "Verdana", TRUETYPE_FONTTYPE, false},
      {"Mono B", "Mono B", TRUETYPE_FONTTYPE, true},
      {"Arial", "Arial", TRUETYPE_FONTTYPE, false},
      {"Fixed", "Fixed", RASTER_FONTTYPE, true},
      {"Printer", "Printer", DEVICE_FONTTYPE, false},
      {"mono a", "mono a", TRUETYPE_FONTTYPE, true},
      {"Zed Mono", "Zed Mono", TRUETYPE_FONTTYPE, true},
  };
  for (const EnumeratedFont& font : fonts) list.Add(font);
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"Fixed", "mono a", "Mono B", "Zed Mono", "Arial", "Printer", "Verdana"}));
}

}  // namespace
