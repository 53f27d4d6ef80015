// The tag table and the page base: names to ids, the dispatch of the engine's callbacks, the
// errors of unknown names and unanswered tags, and the theme's template and settings key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "own_templates_folder.h"
#include "page_test_support.h"
#include "plat/com/vlm_codes.h"
#include "plat/registry/hive_stamp.h"
#include "plat/registry/registry.h"
#include "views/catalog_template_page.h"
#include "views/tag_table.h"
#include "vlmimg/data_folders.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace tarvik;
using viewstest::RenderPage;

// Checks the table in both directions, id to name and name back to the same id. The set holds
// views, not copies, so the text TagName returns has to stay valid across the whole loop.
TEST(TagTableTest, EveryIdHasOneNameAndTheLookupFindsItAgain) {
  std::set<std::string_view> names;
  for (int id = 0; id < kTagCount; ++id) {
    const std::string_view name = TagName(id);
    ASSERT_FALSE(name.empty()) << id;
    EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    EXPECT_EQ(FindTagId(name), id) << name;
  }
  // Written as a number, not as kTagCount, so adding or dropping a tag has to be confirmed here.
  // It fits ids 0 to 301, and the bounds check on TagName(302) moves with it.
  EXPECT_EQ(names.size(), 302u);
}

// Pins the numbers themselves. A tag inserted in the middle would shift the ids after it, and the
// logs expected further down, which spell out ids such as 186, 212 and 254, would stop matching as
// well.
TEST(TagTableTest, IdsFollowTheFieldTablesAndTheNamedTags) {
  const struct {
    int id;
    const char* name;
  } cases[] = {
      {0, "title"},          {1, "artist"},           {26, "composer"},        {111, "albumtime"},
      {112, "trackartist"},  {117, "tracktitle"},     {119, "tracktime"},      {125, "trackrecordingdate"},
      {184, "trackorigdate"}, {185, "group"},         {200, "tracknum"},       {205, "artistlink"},
      {210, "tracklink"},    {215, "webshortcutlink"}, {220, "querypart"},     {225, "datafilename"},
      {230, "reportlegend"}, {235, "ownername"},      {240, "albumcount"},     {245, "albumsize"},
      {250, "volumesizemb"}, {255, "artistcountry"},  {260, "artistnotes"},    {265, "lineupperiod"},
      {270, "memberrole"},   {275, "guesttracks"},    {280, "production"},     {285, "searchlink"},
      {290, "ratingcombo"},  {295, "customhead"},     {300, "trackbeginsgroup"}, {301, "trackendsgroup"},
  };
  for (const auto& c : cases) EXPECT_EQ(TagName(c.id), c.name) << c.id;
  EXPECT_EQ(TagFieldCode(kTagAlbumTime), 256u);
  EXPECT_EQ(TagFieldCode(kTagTitle), kFieldTitle);
  EXPECT_EQ(TagFieldCode(kTagTrackTitle), kFieldTrackTitle);
  EXPECT_EQ(TagFieldCode(kTagTrackArtist), kFieldArtist) << "a track field borrows its disc field's code";
  EXPECT_EQ(TagFieldCode(kTagCover), 0u);
  EXPECT_EQ(TagFieldKind(14), std::uint32_t(kKindFlag)) << "mono";
  EXPECT_EQ(TagName(-1), "");
  EXPECT_EQ(TagName(302), "");
}

TEST(TagTableTest, NamesOutsideTheTableAreNotFound) {
  // These sit close around real names: cut short, a letter too many, a trailing blank or tab.
  // Upper case fails too, so the lookup is exact, and the folding that lets an upper-case tag work
  // on a page must happen before it.
  for (const char* name : {"", "titl", "titles", "TITLE", "zzzz", "a", "title ", "group\t"})
    EXPECT_EQ(FindTagId(name), -1) << '"' << name << '"';
}

// A page that answers a few ids and logs every per-id call.
class LoggingPage final : public CCatalogTemplatePage {
 public:
  // The template is null with length 0 because each test hands its text to RenderPage. The last
  // argument selects the tag syntax: TRUE for the tkx form, FALSE in the page that reads the
  // comment form.
  explicit LoggingPage(CLinkBuilder* links) : CCatalogTemplatePage(nullptr, 0, links, plat::TRUE) {}
  std::vector<std::string> log;

  plat::BOOL GetTagTextById(int id, std::string& text) override {
    log.push_back("text " + std::to_string(id));
    if (id == kTagTitle) text = "T";
    // TRUE means answered, even when the text is empty: for sortname the engine then writes the
    // body as a fallback. After FALSE it goes on to the begin call, as the log for volume shows.
    return id == kTagTitle || id == kTagSortName;  // sortname: answered, empty
  }
  plat::BOOL GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) override {
    log.push_back("text " + std::to_string(id) + " args " + std::to_string(argc) + " " + argv[argc - 1]);
    return plat::FALSE;
  }
  plat::BOOL BeginTagById(int id, plat::BOOL* repeat) override {
    log.push_back("begin " + std::to_string(id));
    if (id != kTagVolume) return plat::FALSE;
    *repeat = plat::TRUE;
    return plat::TRUE;
  }
  plat::BOOL BeginTagWithArgs(int id, int argc, char**, plat::BOOL* repeat) override {
    log.push_back("begin " + std::to_string(id) + " args " + std::to_string(argc));
    *repeat = plat::TRUE;
    return plat::TRUE;
  }
  plat::BOOL NextIterationById(int id, int index) override {
    log.push_back("next " + std::to_string(id) + " " + std::to_string(index));
    // The begin call already stands for the first pass over the body, so TRUE at index 0 asks for
    // a second pass and FALSE at index 1 ends the loop: two passes in total.
    return id == kTagVolume && index < 1;
  }
  plat::BOOL NextIterationWithArgs(int id, int, char**, int index) override {
    log.push_back("next " + std::to_string(id) + " args " + std::to_string(index));
    return plat::FALSE;
  }
  void EndTagById(int id) override { log.push_back("end " + std::to_string(id)); }
  void EndTagWithArgs(int id, int argc, char**) override {
    log.push_back("end " + std::to_string(id) + " args " + std::to_string(argc));
  }
  plat::BOOL EvaluateConditionById(int id) override {
    log.push_back("if " + std::to_string(id));
    return id == kTagTitle;
  }
};

class PageBaseTest : public vlmtest::IsolatedTest {
 protected:
  viewstest::FakeLinkBuilder links_;
  LoggingPage page_{&links_};
};

// The engine ends every tag it began, text tags too: their end reaches the context as well.
TEST_F(PageBaseTest, NamesReachTheIdsWhateverTheirCase) {
  EXPECT_EQ(RenderPage(page_, "<tkx:TITLE/>|<tkx:Title/>|<tkx:title/>"), "T|T|T");
  EXPECT_EQ(page_.log, (std::vector<std::string>{"text 0", "end 0", "text 0", "end 0", "text 0", "end 0"}));
}

TEST_F(PageBaseTest, BlocksConditionsAndArgumentsGoToTheirOperations) {
  // The expected output in pieces: vv from the two passes of volume, y from the true condition,
  // nothing for cover, the body of sortname, and a single a because NextIterationWithArgs refuses
  // a second pass.
  EXPECT_EQ(RenderPage(page_, "<tkx:volume>v</tkx:volume><tkx:if(title)>y</tkx:if><tkx:if(cover)>n</tkx:if>"
                              "<tkx:sortname>fallback</tkx:sortname><tkx:album(top,5)>a</tkx:album>"),
            "vvyfallbacka");
  EXPECT_EQ(page_.log, (std::vector<std::string>{
                           "text 212", "begin 212", "next 212 0", "next 212 1", "end 212",  // volume, twice
                           "if 0", "if 187",                                             // IF(title), IF(cover)
                           "text 254", "next 254 0", "end 254",                          // sortname: empty text
                           "text 186 args 2 5", "begin 186 args 2", "next 186 args 0", "end 186 args 2"}));
}

TEST_F(PageBaseTest, NamesOutsideTheTableEndTheRunWithATemplateError) {
  const struct {
    const char* what;
    const char* tpl;
  } cases[] = {
      {"as text", "before <tkx:nosuchtag/> after"},
      {"as a block", "<tkx:nosuchtag>x</tkx:nosuchtag>"},
      {"inside IF", "<tkx:if(title&&nosuchtag)>x</tkx:if>"},
      {"in the comment syntax", "<!--[nosuchtag/]-->"},
  };
  for (const auto& c : cases) {
    const bool comments = std::string(c.tpl).starts_with("<!--");
    LoggingPage page(&links_);
    std::string out;
    if (comments) {
      struct CommentPage final : CCatalogTemplatePage {
        explicit CommentPage(CLinkBuilder* l) : CCatalogTemplatePage(nullptr, 0, l, plat::FALSE) {}
      } commentPage(&links_);
      out = RenderPage(commentPage, c.tpl);
    } else {
      out = RenderPage(page, c.tpl);
    }
    // The word FAILED, a blank, eight digits and the colon make 16 characters. The failure takes
    // the place of the output, so the text written before the tag in the first case does not come
    // first.
    EXPECT_EQ(out.substr(0, 16), "FAILED 81110011:") << c.what << ": " << out;
    EXPECT_NE(out.find("Undefined tag: nosuchtag"), std::string::npos) << c.what << ": " << out;
  }
}

TEST_F(PageBaseTest, AKnownTagTheContextDoesNotAnswerIsAnUnknownSection) {
  // The name group is in the table as id 185, so the lookup succeeds, but LoggingPage refuses both
  // its text and its begin. The code equals the one for an undefined name; only the message tells
  // the two apart.
  const std::string out = RenderPage(page_, "<tkx:group>x</tkx:group>");
  EXPECT_EQ(out.substr(0, 16), "FAILED 81110011:") << out;
  EXPECT_NE(out.find("Unknown tag or section: 'group'"), std::string::npos) << out;
}

TEST_F(PageBaseTest, SynthesizedNamesAreAnsweredFromTheMacrosAndNeverLookedUp) {
  // LoggingPage would answer title with T, and notatag would end the run as undefined, so Mine and
  // Other can only come from the macros.
  EXPECT_EQ(RenderPage(page_, "<tkx:synthesize(title,Mine)/><tkx:title/>;"
                              "<tkx:synthesize(notatag,Other)/><tkx:notatag/>"),
            "Mine;Other");
  // Calling front() on an empty log would be invalid, but gtest evaluates the streamed message
  // only when the check fails, and then the log has an entry.
  EXPECT_TRUE(page_.log.empty()) << page_.log.front();
}

TEST_F(PageBaseTest, ALinkTagClosesOnlyWhatItOpened) {
  struct LinkPage final : CCatalogTemplatePage {
    explicit LinkPage(CLinkBuilder* l) : CCatalogTemplatePage(nullptr, 0, l, plat::TRUE) {}
    plat::BOOL BeginTagById(int id, plat::BOOL* repeat) override {
      std::string markup;
      const plat::BOOL made = GetLinkBuilder()->RootLink(&markup);
      // OpenLink is told whether the builder made a link, while CloseLink takes no argument, so
      // the base class has to remember for each open tag whether there is markup to close. The
      // nested links below depend on that.
      OpenLink(made, markup, repeat);
      return plat::TRUE;
    }
    void EndTagById(int) override { CloseLink(); }
  };
  viewstest::FakeLinkBuilder links;
  LinkPage page(&links);
  EXPECT_EQ(RenderPage(page, "<tkx:rootpagelink>in<tkx:homepagelink>x</tkx:homepagelink></tkx:rootpagelink>"),
            "<a href=\"root\">in<a href=\"root\">x</a></a>");
  links.answer = plat::FALSE;
  EXPECT_EQ(RenderPage(page, "<b><tkx:rootpagelink>in</tkx:rootpagelink></b>"), "<b></b>")
      << "no link: neither body nor closing markup";
}

class TemplateThemeTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    templates_ = std::make_unique<viewstest::OwnTemplatesFolder>(env_.path("Templates"));
    vlmimg::InitDataFolders(plat::FALSE);
    vlmimg::GetTemplatesFolder(folder_);
    // Appending an empty component gives the path a trailing separator. Path comparison takes it
    // into account, and the tests need it because they build file names as folder_ plus a name.
    ASSERT_EQ(std::filesystem::path(folder_), env_.path("Templates") / "") << "the test's own folder";
  }
  void TearDown() override { templates_.reset(); }
  void SetTheme(const char* name) { ASSERT_TRUE(WriteTarvikProfileString(plat::TRUE, "Themes", "UITheme", name)); }
  static std::optional<std::uint64_t> ThemeStamp() {
    std::uint64_t stamp = 0;
    if (plat::RegGetHiveStamp(plat::HKEY_CURRENT_USER, &stamp) != plat::ERROR_SUCCESS) return std::nullopt;
    return stamp;
  }
  std::unique_ptr<viewstest::OwnTemplatesFolder> templates_;
  std::string folder_;
};

TEST_F(TemplateThemeTest, TheProfileNamesTheTemplateWhenItCanBeRead) {
  std::ofstream(folder_ + "Mine.tkx") << "::start\r\nx";
  // A directory with a template's name exists but cannot be read as one, so a check for mere
  // existence would accept it.
  std::filesystem::create_directories(folder_ + "AFolder.tkx");
  const struct {
    const char* what;
    const char* theme;
    std::string expected;
  } cases[] = {
      {"no theme", "", folder_ + "Default V6.tkx"},
      {"a readable file", "Mine.tkx", folder_ + "Mine.tkx"},
      {"a missing file", "Gone.tkx", folder_ + "Default V6.tkx"},
      {"a folder", "AFolder.tkx", folder_ + "Default V6.tkx"},
  };
  for (const auto& c : cases) {
    SetTheme(c.theme);
    EXPECT_EQ(GetThemeTemplatePath(), c.expected) << c.what;
    // A renderer's call under the settings' stamp, the second one from the answer it kept.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(GetThemeTemplatePath(ThemeStamp()), c.expected) << c.what << " round " << round;
  }
}

// Under unchanged settings the kept answer still follows the file: gone, a folder in its place,
// back again.
TEST_F(TemplateThemeTest, AKeptAnswerFollowsTheThemeFile) {
  const std::string mine = folder_ + "Kept.tkx";
  std::ofstream(mine) << "::start\r\nx";
  SetTheme("Kept.tkx");
  // Taken after SetTheme, because that write moves the stamp. In the steps below only the file
  // changes.
  const std::optional<std::uint64_t> stamp = ThemeStamp();
  ASSERT_TRUE(stamp.has_value());
  const std::string fallback = folder_ + "Default V6.tkx";
  const struct {
    const char* what;
    std::function<void()> change;
    std::string expected;
  } steps[] = {
      {"the file", [] {}, mine},
      {"the file removed", [&] { std::filesystem::remove(mine); }, fallback},
      {"a folder in its place", [&] { std::filesystem::create_directories(mine); }, fallback},
      {"the file back",
       [&] {
         // This remove deletes the empty directory of the step before. It has to go first, since
         // no file can be created where a directory of the same name stands.
         std::filesystem::remove(mine);
         std::ofstream(mine) << "::start\r\ny";
       },
       mine},
  };
  for (const auto& step : steps) {
    step.change();
    // Had the stamp moved, a fresh lookup could explain the right path, and the step would prove
    // nothing about the kept answer.
    ASSERT_EQ(ThemeStamp(), stamp) << step.what << ": the settings did not change";
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(GetThemeTemplatePath(stamp), step.expected) << step.what << " round " << round;
  }
  // Another theme named: the settings' stamp moves and the new name is read.
  std::ofstream(folder_ + "Other.tkx") << "::start\r\nz";
  SetTheme("Other.tkx");
  ASSERT_NE(ThemeStamp(), stamp);
  EXPECT_EQ(GetThemeTemplatePath(ThemeStamp()), folder_ + "Other.tkx");
}

TEST_F(TemplateThemeTest, TheSettingsKeyIsNamedAfterTheTemplateFile) {
  const vlmimg::CTemplateFile file(folder_ + "Default V6.tkx", vlmimg::CTemplateFile::kUiMode);
  plat::HKEY key = OpenThemeSettingsKey(file);
  ASSERT_NE(key, nullptr);
  const plat::DWORD value = 42;
  ASSERT_EQ(plat::RegSetValueEx(key, "probe", plat::REG_DWORD, reinterpret_cast<const plat::BYTE*>(&value), 4),
            plat::ERROR_SUCCESS);
  plat::RegCloseKey(key);
  // Written through the key's handle and read back by path, so both must mean the same key: the
  // file name with its extension and without its folder. The default of 0 differs from 42, so a
  // missing value cannot pass.
  EXPECT_EQ(ReadTarvikProfileDword(plat::TRUE, "Themes\\Default V6.tkx", "probe", 0), 42u);
}

}  // namespace
