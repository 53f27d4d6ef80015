// The disc general page's rules without a widget: the disc's place in its set both ways, the title
// several discs share, the controls that grey the marker, and the artist and composer menus built
// from the English language library's menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "sheets/disc_general_rules.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// A count of 256 stands for an open set and is written as a question mark, so 2 of 256 gives
// "2/?", while 255 is still an ordinary count. Zero, negative values and a number above its count
// don't fail: they fall back to "1/1".
TEST(DiscInSetText, ShowsNumberAndCountTheOpenCountAsAQuestionMarkAndNonsenseAsOneOfOne) {
  struct Case {
    int number, count;
    const char* text;
  };
  const Case cases[] = {
      {1, 1, "1/1"}, {2, 3, "2/3"},   {2, 256, "2/?"}, {0, 3, "1/1"}, {3, 0, "1/1"},
      {4, 3, "1/1"}, {-1, -1, "1/1"}, {6, 6, "6/6"},   {255, 255, "255/255"},
  };
  for (const Case& c : cases) EXPECT_EQ(DiscInSetText(c.number, c.count), c.text) << c.number << "/" << c.count;
}

// Parsing is stricter than showing: "0/0" or "3/2" is refused with an empty optional, not turned
// into 1/1. Only empty or blank text means 1/1. A bare number gets the open count, so "4" and
// "4/?" mean the same. Blanks are accepted around the text and between the slash and a numeric
// count, but not before the slash or before a question mark.
TEST(ParseDiscInSet, AcceptsNumberAndCountAnOpenCountABareNumberAndEmptyRefusesTheRest) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<DiscInSet> parsed;
  };
  const Case cases[] = {
      {"number and count", "2/3", DiscInSet{2, 3}},
      {"blanks around", "  2/3 \t", DiscInSet{2, 3}},
      {"blanks after the slash", "2/ 3", DiscInSet{2, 3}},
      {"open count", "2/?", DiscInSet{2, 256}},
      {"bare number", "4", DiscInSet{4, 256}},
      {"empty", "", DiscInSet{1, 1}},
      {"blanks only", "   ", DiscInSet{1, 1}},
      {"the largest set", "256/256", DiscInSet{256, 256}},
      {"number above count", "3/2", std::nullopt},
      {"zero of zero", "0/0", std::nullopt},
      {"zero", "0", std::nullopt},
      {"beyond 256", "257/300", std::nullopt},
      {"count beyond 256", "1/257", std::nullopt},
      {"bare number beyond 256", "257", std::nullopt},
      {"open count of 257", "257/?", std::nullopt},
      {"more digits than fit", "99999999999999999999/99999999999999999999", std::nullopt},
      {"wraps to 2 when read into 32 bits", "4294967298/3", std::nullopt},
      {"a sign", "-1/3", std::nullopt},
      {"a plus sign", "+2/3", std::nullopt},
      {"blank before the slash", "2 /3", std::nullopt},
      {"something after", "2/3x", std::nullopt},
      {"two question marks", "2/??", std::nullopt},
      {"question mark after a blank", "2/ ?", std::nullopt},
      {"no count", "2/", std::nullopt},
      {"text", "two of three", std::nullopt},
      {"three numbers", "1/2/3", std::nullopt},
  };
  // Comparing whole optionals keeps a refusal apart from a parsed 1/1, since an empty optional
  // equals only another empty one.
  for (const Case& c : cases) EXPECT_EQ(ParseDiscInSet(c.text), c.parsed) << c.what << ": \"" << c.text << "\"";
}

// Ties the two directions together: what the list offers must parse, and the parsed pair must be
// written back as the same text. If one format changes alone, this test breaks.
TEST(ParseDiscInSet, EveryChoiceOfTheListReadsBackAsItself) {
  const std::vector<std::string> choices = DiscInSetChoices();
  // Sets of one to six discs give 1+2+3+4+5+6 = 21 entries, ordered by count and then by number.
  // The assertion is fatal because the indexing below would be undefined on a shorter list.
  ASSERT_EQ(choices.size(), 21u);
  EXPECT_EQ(choices.front(), "1/1");
  EXPECT_EQ(choices[1], "1/2");
  EXPECT_EQ(choices[2], "2/2");
  EXPECT_EQ(choices.back(), "6/6");
  for (const std::string& choice : choices) {
    const std::optional<DiscInSet> parsed = ParseDiscInSet(choice);
    // Has to stop the test here, as the next line dereferences the optional.
    ASSERT_TRUE(parsed) << choice;
    EXPECT_EQ(DiscInSetText(parsed->number, parsed->count), choice);
  }
}

// "Live at Leeds" and "Live at Lyon" share "Live at L"; the cut falls inside a word, so the result
// goes back to "Live at". "Greatest Hits [Disc 1]" and "[Disc 2]" share "Greatest Hits [Disc ",
// whose bracket is still open, so the bracket and the blank before it go too. A closed bracket is
// kept. The bracket rule also applies to a single title, which otherwise comes back unchanged.
TEST(CommonTitleBeginning, KeepsWholeWordsAndDropsAnUnclosedBracketWithTheBlanksBeforeIt) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    std::string common;
  };
  const Case cases[] = {
      {"disc numbers in brackets", {"Greatest Hits [Disc 1]", "Greatest Hits [Disc 2]"}, "Greatest Hits"},
      {"disc numbers in parentheses", {"Symphonies (CD1)", "Symphonies (CD2)", "Symphonies (CD3)"}, "Symphonies"},
      {"a cut inside a word goes back to its start", {"Live at Leeds", "Live at Lyon"}, "Live at"},
      {"a cut after a whole word of one title", {"Live", "Lively"}, ""},
      {"the same titles", {"Blue Train", "Blue Train"}, "Blue Train"},
      {"a closed bracket stays", {"Kind of Blue (Legacy) 1", "Kind of Blue (Legacy) 2"}, "Kind of Blue (Legacy)"},
      {"nothing in common", {"Abbey Road", "Revolver"}, ""},
      {"one title keeps its closed bracket", {"Only One [Disc 1]"}, "Only One [Disc 1]"},
      {"one title with an unclosed bracket", {"Only One [Disc"}, "Only One"},
      {"no titles", {}, ""},
      {"an empty title ends it", {"Songs 1", "", "Songs 2"}, ""},
      {"letters beyond ASCII are word characters", {"Élan vital été", "Élan vital étoile"}, "Élan vital"},
      {"a cut inside a character of two bytes", {"Café Müller 1", "Café Mülheim 2"}, "Café"},
      {"the first title longer than the beginning", {"Songs", "Songs of Love"}, "Songs"},
  };
  // Titles are compared as a list, so one empty entry anywhere empties the result, and an empty
  // list gives an empty string instead of failing.
  for (const Case& c : cases) EXPECT_EQ(CommonTitleBeginning(c.titles), c.common) << c.what;
}

// Both answers are pinned by control id, so a control that moves from one group to the other must
// be moved between these lists as well.
TEST(ShowsMarkerInGrey, TheNamesTitlesCatalogFieldsAndFormatButNotTheCategoryDatesOrSet) {
  for (int id : {IDC_GENERAL_TITLE, IDC_GENERAL_LABEL, IDC_GENERAL_NUMBER, IDC_GENERAL_FORMAT, IDC_GENERAL_COMPOSER,
                 IDC_GENERAL_ARTIST, IDC_GENERAL_UPC, IDC_GENERAL_DISTRIBUTOR, IDC_GENERAL_COUNTRY,
                 IDC_GENERAL_COMPANY, IDC_GENERAL_SUBTITLE, IDC_GENERAL_REISSUE_LABEL})
    EXPECT_TRUE(ShowsMarkerInGrey(id)) << id;
  // The closing 0 checks that an id of zero gets false too.
  for (int id : {IDC_GENERAL_CATEGORY, IDC_GENERAL_DISC_IN_SET, IDC_GENERAL_RELEASE_DATE, IDC_GENERAL_REISSUE_DATE,
                 IDC_GENERAL_PRIVATE, 0})
    EXPECT_FALSE(ShowsMarkerInGrey(id)) << id;
}

// The artist and composer menus from the real menu resource.
class NameMenuTest : public ::testing::Test {
 protected:
  // The language library is loaded first because the menu is read from it. A fatal failure in here
  // makes gtest skip the test body, so the tests can rely on a filled resource_.
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    const std::optional<plat::Menu> menu = plat::LoadMenu(IDR_PAGE_MENUS);
    ASSERT_TRUE(menu);
    const plat::MenuItem* sub = menu->SubMenu(kGeneralNameMenuPosition);
    ASSERT_NE(sub, nullptr);
    // The items are copied because sub points into the local menu, which is gone when SetUp
    // returns.
    resource_ = sub->children;
  }

  // Each item as "id text [grayed] [checked]", separators as "-".
  std::vector<std::string> Shown(const GeneralNameMenuState& state) const {
    std::vector<std::string> lines;
    for (const plat::MenuItem& item : BuildNameMenu(resource_, state)) {
      // Separators are kept as lines of their own, so one left over at the end or doubled after
      // items were removed shows up in the comparison.
      if (item.IsSeparator()) {
        lines.push_back("-");
        continue;
      }
      std::string line = std::to_string(item.id) + " " + item.text;
      // The flags are separate bits and both may be set; expected texts must then name grayed
      // before checked.
      if (item.flags & plat::MF_GRAYED) line += " [grayed]";
      if (item.flags & plat::MF_CHECKED) line += " [checked]";
      lines.push_back(line);
    }
    return lines;
  }

  // The submenu as it was loaded. BuildNameMenu returns a new list and Shown is const, so each
  // case starts from the same items.
  std::vector<plat::MenuItem> resource_;
};

TEST_F(NameMenuTest, TheResourceHoldsTheFiveCommandsWithANamePlaceForTheSortItems) {
  std::vector<plat::UINT> ids;
  for (const plat::MenuItem& item : resource_)
    if (!item.IsSeparator()) ids.push_back(item.id);
  // Sorting makes the check independent of the order in the resource. The expected ids therefore
  // have to stand in ascending order, and a duplicate id would make the lists differ.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<plat::UINT>{ID_NAME_VARIOUS, ID_NAME_SORT_OTHER, ID_NAME_SORT_AS_IS,
                                          ID_NAME_SORT_TOGGLED, ID_NAME_SEVERAL_ARTISTS}));
  for (const plat::MenuItem& item : resource_) {
    if (item.id == ID_NAME_SORT_OTHER || item.id == ID_NAME_SORT_AS_IS || item.id == ID_NAME_SORT_TOGGLED) {
      // The name goes in at "%1": for The Band, the as-written item becomes "Sort as &Written", a
      // tab and "The Band".
      EXPECT_NE(item.text.find("%1"), std::string::npos) << item.id;
    }
  }
}

TEST_F(NameMenuTest, ItemsFollowTheVariousStateTheNameTheArtistListAndThePendingSortName) {
  struct Case {
    const char* what;
    // The values are, in order: artist menu rather than composer menu, the various state (0 no, 1
    // yes, 2 for records that differ), the name, whether there are several artists, and the
    // pending sort name.
    GeneralNameMenuState state;
    std::vector<std::string> shown;
  };
  // An empty pending sort name, or one equal to the name, checks the as-written item; "Band, The"
  // checks the reversed one for The Band, and other text goes into the other-name item and checks
  // that. A nonzero various state leaves only the as-written sort item, grayed, and state 2 also
  // blanks its name. With no name or several artists, only the other-name item remains, grayed. An
  // ampersand is doubled so that the menu shows it instead of underlining the next letter.
  const Case cases[] = {
      {"an artist without a sort name of its own",
       {true, 0, "The Band", false, ""},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\tThe Band [checked]",
        "40057 Sort as &Reversed\tBand, The", "40055 Sort as &Other Name...\t", "-", "40115 &Several Artists..."}},
      {"the pending sort name is the reversed one",
       {true, 0, "The Band", false, "Band, The"},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\tThe Band",
        "40057 Sort as &Reversed\tBand, The [checked]", "40055 Sort as &Other Name...\t", "-",
        "40115 &Several Artists..."}},
      {"another pending sort name",
       {true, 0, "The Band", false, "Famous Band"},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\tThe Band", "40057 Sort as &Reversed\tBand, The",
        "40055 Sort as &Other Name...\tFamous Band [checked]", "-", "40115 &Several Artists..."}},
      {"the pending sort name is the name itself",
       {true, 0, "The Band", false, "The Band"},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\tThe Band [checked]",
        "40057 Sort as &Reversed\tBand, The", "40055 Sort as &Other Name...\t", "-", "40115 &Several Artists..."}},
      {"a single word has no reversed form",
       {true, 0, "Prince", false, ""},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\tPrince [checked]", "40055 Sort as &Other Name...\t",
        "-", "40115 &Several Artists..."}},
      {"an ampersand in the name is doubled",
       {true, 0, "Simon & Garfunkel", false, ""},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\tSimon && Garfunkel [checked]",
        "40057 Sort as &Reversed\tGarfunkel, Simon &&", "40055 Sort as &Other Name...\t", "-",
        "40115 &Several Artists..."}},
      {"various artists",
       {true, 1, "Various Artists", false, ""},
       {"40054 &Various Artists [checked]", "-", "40056 Sort as &Written\tVarious Artists [grayed]", "-",
        "40115 &Several Artists..."}},
      {"records that differ in various artists",
       {true, 2, "(various)", false, ""},
       {"40054 &Various Artists", "-", "40056 Sort as &Written\t [grayed]", "-", "40115 &Several Artists..."}},
      {"no name",
       {true, 0, "", false, ""},
       {"40054 &Various Artists", "-", "40055 Sort as &Other Name...\t [grayed]", "-", "40115 &Several Artists..."}},
      {"several artists",
       {true, 0, "Ann & Bob", true, ""},
       {"40054 &Various Artists", "-", "40055 Sort as &Other Name...\t [grayed]", "-",
        "40115 &Several Artists... [checked]"}},
      {"the composer menu has no several-artists item",
       {false, 0, "Ludwig van Beethoven", false, ""},
       {"40054 Various &Composers", "-", "40056 Sort as &Written\tLudwig van Beethoven [checked]",
        "40057 Sort as &Reversed\tBeethoven, Ludwig van", "40055 Sort as &Other Name...\t"}},
      {"various composers",
       {false, 1, "Various Composers", false, ""},
       {"40054 Various &Composers [checked]", "-", "40056 Sort as &Written\tVarious Composers [grayed]"}},
  };
  // The whole list is compared, so order, removed items and the separators around them count as
  // much as the texts.
  for (const Case& c : cases) EXPECT_EQ(Shown(c.state), c.shown) << c.what;
}

}  // namespace
