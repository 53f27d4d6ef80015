// What the custom fields pages and their layout dialog decide without a window: field kinds,
// labels and date options, the stacking of fields into a page's area (and what is left out), the
// link, the memo texts, and the dialog's editing of a page definition.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheets/custom_page_rules.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/date_parse.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace cpr = vlmapi::CustomPageRules;
using vlmapi::CCustomPagesModel;
using vlmimg::CCustomPageSet;
using vlmimg::CustomPageDef;

// Each pair is a field index and that field's option bits. Labels and caption stay empty, so the
// defaults apply until a test fills them in.
CustomPageDef CustomRulesPage(std::vector<std::pair<int, int>> fields, int mask = 0) {
  CustomPageDef def;
  def.count = static_cast<int>(fields.size());
  def.hideMask = mask;
  for (size_t i = 0; i < fields.size(); ++i) {
    def.fieldIndexes[i] = fields[i].first;
    def.fieldValues[i] = fields[i].second;
  }
  return def;
}

class CustomPageRulesTest : public vlmtest::IsolatedTest {
 protected:
  // The tests compare English default captions such as "Memo 1:", so a library that did not load
  // stops each test here.
  void SetUp() override { ASSERT_TRUE(english_.ok()); }
  // Writes the page into slot 0 of `set_` and plans it from there, so each call replaces the page
  // of the call before. Text is measured as 7 pixels a character, which keeps the expected widths
  // independent of fonts.
  cpr::Plan PlanOf(const CustomPageDef& def, bool trackMode = false, QRect area = QRect(10, 10, 400, 200)) {
    set_.SetPage(0, def);
    return cpr::PlanPage(set_, set_.GetPage(0), metrics_, area, trackMode,
                    [](const std::string& text) { return static_cast<int>(text.size()) * 7; });
  }
  vlmtest::EnglishLibrary english_;
  CCustomPageSet set_{6814, 6815, 6922, 6923};
  // Rows of 20, check boxes of 16, memos of 60; gaps 4 between rows, 2 between check boxes.
  cpr::Metrics metrics_{4, 2, 20, 16, 6, 60, 100};
};

// The indexes tested are the two ends of each kind's range: 0-9 texts, 10-19 check boxes, 20-24
// memos, 25-29 dates. The neighbours -1 and 30 belong to no kind.
TEST_F(CustomPageRulesTest, FieldKindsLabelsAndDateOptionsFollowTheIndexAndTheOptionBits) {
  struct Case {
    int index;
    cpr::Kind kind;
  } kinds[] = {{0, cpr::Kind::kText},  {9, cpr::Kind::kText},  {10, cpr::Kind::kCheck}, {19, cpr::Kind::kCheck}, {20, cpr::Kind::kMemo},
               {24, cpr::Kind::kMemo}, {25, cpr::Kind::kDate}, {29, cpr::Kind::kDate},  {30, cpr::Kind::kNone},  {-1, cpr::Kind::kNone}};
  for (const Case& c : kinds) EXPECT_EQ(cpr::KindOf(c.index), c.kind) << c.index;

  EXPECT_EQ(cpr::LabelText("Mood"), "Mood:");
  EXPECT_EQ(cpr::LabelText("Bought:"), "Bought:") << "no second colon";
  EXPECT_EQ(cpr::LabelText(""), ":");
  EXPECT_EQ(cpr::CalendarTitle("Bought:"), "Bought");
  EXPECT_EQ(cpr::CalendarTitle("Bought"), "Bought");

  struct Flags {
    int option;
    plat::DWORD flags;
  } flags[] = {{0, vlmapi::kDateNoRange},
               {cpr::kOptionDateRanges, 0},
               {cpr::kOptionDateFullDate, vlmapi::kDateNoRange | vlmapi::kDateFullDate},
               {cpr::kOptionDateExtraButton | cpr::kOptionDateRanges, vlmapi::kDateShowToday},
               {0x1F, vlmapi::kDateFullDate | vlmapi::kDateShowToday}};
  // kDateNoRange works the other way round from the options: it is set when the ranges option is
  // missing. With all five bits on (0x1F) it is therefore absent, while the other two flags
  // appear.
  for (const Flags& f : flags) EXPECT_EQ(cpr::DateFlags(f.option), f.flags) << f.option;

  // Discs can always be edited; for tracks the field needs its own option bit. The mode is the
  // second argument, true for tracks.
  EXPECT_TRUE(cpr::IsEditable(0, false));
  EXPECT_FALSE(cpr::IsEditable(0, true));
  EXPECT_TRUE(cpr::IsEditable(cpr::kOptionTrackEditable, true));
  EXPECT_TRUE(cpr::ShownInMode(CustomRulesPage({}, cpr::kHiddenForTracks), false));
  EXPECT_FALSE(cpr::ShownInMode(CustomRulesPage({}, cpr::kHiddenForTracks), true));
  EXPECT_FALSE(cpr::ShownInMode(CustomRulesPage({}, cpr::kHiddenForDiscs), false));
}

TEST_F(CustomPageRulesTest, FieldsStackTopDownWithTheGapsOfTheirKinds) {
  CustomPageDef def = CustomRulesPage({{0, 1}, {10, 1}, {11, 1}, {20, 1}, {25, 1}});
  // Labels go by position on the page, not by field index: labels[4] belongs to the fifth field,
  // the date with index 25.
  def.labels[0] = "Mood";
  def.labels[4] = "Bought:";
  const cpr::Plan plan = PlanOf(def);
  ASSERT_EQ(plan.placed.size(), 5u);
  EXPECT_EQ(plan.leftOut, 0);
  // The widest label ("Memo 1:", "Bought:": 7 characters) and the gap.
  EXPECT_EQ(plan.labelColumn, 7 * 7 + 6);
  // Tops follow from the heights and gaps: 10, then 10+20+4 = 34, 34+16+2 = 52, 52+16+4 = 72 and
  // 72+60+4 = 136. The small gap applies only between two check boxes; the memo after one gets the
  // full 4. Controls start at 10+49+6 = 65 and have 400-55 = 345 pixels left. A check box has no
  // label rectangle, since its caption is its own text.
  struct Row {
    int field;
    std::string caption;
    QRect label;
    QRect control;
  } rows[] = {
      {0, "Mood:", QRect(10, 10, 49, 20), QRect(65, 10, 345, 20)},
      {10, "Check box 1", QRect(), QRect(65, 34, 345, 16)},   // a row gap after a text
      {11, "Check box 2", QRect(), QRect(65, 52, 345, 16)},   // the check-box gap after a check box
      {20, "Memo 1:", QRect(10, 72, 49, 20), QRect(65, 72, 345, 60)},
      {25, "Bought:", QRect(10, 136, 49, 20), QRect(65, 136, 100, 20)},  // a date no wider than a date
  };
  for (size_t i = 0; i < 5; ++i) {
    const cpr::Placed& p = plan.placed[i];
    EXPECT_EQ(p.fieldIndex, rows[i].field) << i;
    EXPECT_EQ(p.caption, rows[i].caption) << i;
    EXPECT_EQ(p.label, rows[i].label) << i;
    EXPECT_EQ(p.control, rows[i].control) << i;
    EXPECT_TRUE(p.editable);
  }
  EXPECT_EQ(cpr::LinkPlaceFor(plan, def), cpr::LinkPlace::kCustomize);
}

// Placing stops at the first field that does not fit, even if a later one would. With 100 pixels
// the first memo takes 0-60 and the second would end at 124; the check box would end at 80, yet it
// is left out too. No gap is counted after the last field, so two texts fit exactly into 20+4+20 =
// 44.
TEST_F(CustomPageRulesTest, FieldsBeyondTheAreaAndAllAfterThemAreLeftOut) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> fields;
    int area;
    size_t placed;
    int leftOut;
    cpr::LinkPlace link;
  } cases[] = {
      // Eight rows of 20 with seven gaps of 4 take 188; a ninth would need 212.
      {"ten texts in 200", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, 200, 8, 2,
       cpr::LinkPlace::kCustomize},
      {"exactly full", {{0, 1}, {1, 1}}, 44, 2, 0, cpr::LinkPlace::kCustomize},
      {"one pixel short", {{0, 1}, {1, 1}}, 43, 1, 1, cpr::LinkPlace::kCustomize},
      {"a small check box after a memo that does not fit", {{20, 1}, {21, 1}, {10, 1}}, 100, 1, 2,
       cpr::LinkPlace::kCustomize},
      {"the first field does not fit", {{20, 1}, {0, 1}}, 50, 0, 2, cpr::LinkPlace::kCentredInvitation},
      {"no fields", {}, 200, 0, 0, cpr::LinkPlace::kCentredInvitation},
  };
  for (const Case& c : cases) {
    const CustomPageDef def = CustomRulesPage(c.fields);
    const cpr::Plan plan = PlanOf(def, false, QRect(0, 0, 400, c.area));
    EXPECT_EQ(plan.placed.size(), c.placed) << c.what;
    EXPECT_EQ(plan.leftOut, c.leftOut) << c.what;
    // The centred invitation depends on nothing having been placed, not on the page being empty: a
    // page whose first field is too tall gets it as well.
    EXPECT_EQ(cpr::LinkPlaceFor(plan, def), c.link) << c.what;
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the comparison
    // with the area less one.
    for (const cpr::Placed& p : plan.placed) EXPECT_LE(p.control.bottom(), c.area - 1) << c.what;
  }
}

TEST_F(CustomPageRulesTest, TheLabelColumnIsAtMostHalfTheAreaAndTrackModeDisablesFieldsWithoutBitZero) {
  // Bit 0 of the options is what track mode looks at. It is clear in 0 and set in both 1 and 0x15
  // (binary 10101), so only the text field is locked for tracks.
  CustomPageDef def = CustomRulesPage({{3, 0}, {12, 1}, {27, 0x15}});
  // At 7 pixels a character this label needs over 560 pixels, so the column is cut to half of the
  // 300 wide area, 150.
  def.labels[0] = std::string(80, 'W');
  const cpr::Plan wide = PlanOf(def, true, QRect(0, 0, 300, 200));
  EXPECT_EQ(wide.labelColumn, 150);
  ASSERT_EQ(wide.placed.size(), 3u);
  EXPECT_FALSE(wide.placed[0].editable);
  EXPECT_TRUE(wide.placed[1].editable);
  EXPECT_TRUE(wide.placed[2].editable);
  const cpr::Plan disc = PlanOf(def, false, QRect(0, 0, 300, 200));
  EXPECT_TRUE(disc.placed[0].editable) << "every field is editable for discs";

  // Changing the mask after planning is enough, because LinkPlaceFor reads it from the definition
  // it is given and not from the plan.
  def.hideMask = cpr::kNoCustomizeLink;
  EXPECT_EQ(cpr::LinkPlaceFor(disc, def), cpr::LinkPlace::kHidden);
  EXPECT_EQ(cpr::LinkPlaceFor(PlanOf(CustomRulesPage({}, cpr::kNoCustomizeLink)), CustomRulesPage({}, cpr::kNoCustomizeLink)),
            cpr::LinkPlace::kCentredInvitation)
      << "a page without fields always offers the link";
}

// A memo has three forms: stored text may hold backslash escapes, MemoText turns them into real
// characters with CR LF line ends, and MemoDisplay reduces those to LF. An escaped \n alone
// becomes CR LF, while an escaped \r\n stays one line end. A lone CR passes through MemoText
// unchanged and becomes LF only for display.
TEST_F(CustomPageRulesTest, MemosAreUnescapedShownWithLineFeedsAndStoredWithCrLf) {
  struct Case {
    const char* stored;
    const char* text;
    const char* display;
  } cases[] = {
      {"one\\ntwo", "one\r\ntwo", "one\ntwo"},
      {"tab\\there", "tab\there", "tab\there"},
      {"a\\r\\nb", "a\r\nb", "a\nb"},
      {"back\\\\slash", "back\\slash", "back\\slash"},
      {"lines\r\nalready", "lines\r\nalready", "lines\nalready"},
      {"lone\rcr", "lone\rcr", "lone\ncr"},
      {"(various)", "(various)", "(various)"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpr::MemoText(c.stored), c.text) << c.stored;
    EXPECT_EQ(cpr::MemoDisplay(c.text), c.display) << c.stored;
  }
  // On the way back each LF becomes a real CR LF, not a backslash escape, and a line end at the
  // very end of the text is kept.
  EXPECT_EQ(cpr::MemoStored("one\ntwo\n"), "one\r\ntwo\r\n");
  EXPECT_EQ(cpr::MemoStored(cpr::MemoDisplay("x\r\ny")), "x\r\ny") << "a memo's lines come back as they were";
}

// The page index counts from 0, the number in the default title from 1. A caption replaces the
// whole title whatever the index.
TEST_F(CustomPageRulesTest, TabTitlesAreTheCaptionOrTheNumberedDefault) {
  CustomPageDef def;
  EXPECT_EQ(cpr::PageTitle(def, 0), "Custom 1");
  EXPECT_EQ(cpr::PageTitle(def, 3), "Custom 4");
  def.caption = "Collector";
  EXPECT_EQ(cpr::PageTitle(def, 3), "Collector");
}

// --- The layout dialog's model -------------------------------------------------------------------

class CustomPagesModelTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(english_.ok());
    // Page 0 gives the tests one captioned text, a check box with two option bits and a memo
    // without any. Page 1 holds fields 5 and 26, which page 0 may then not take. The last two
    // pages are empty, and their mask of 3 hides them for discs (1) and for tracks (2).
    CustomPageDef first = CustomRulesPage({{0, 1}, {12, 3}, {21, 0}});
    first.labels[0] = "Mood";
    set_.SetPage(0, first);
    set_.SetPage(1, CustomRulesPage({{5, 1}, {26, 0x15}}, cpr::kHiddenForTracks));
    set_.SetPage(2, CustomRulesPage({}, 3));
    set_.SetPage(3, CustomRulesPage({}, 3));
  }
  // Looks through all groups of the menu for the field. A missing item is recorded as a failure,
  // so the false returned then cannot pass for "not greyed".
  bool Greyed(const CCustomPagesModel& model, int field) {
    for (const auto& group : model.AddMenu())
      for (const auto& item : group.items)
        if (item.fieldIndex == field) return item.greyed;
    ADD_FAILURE() << "no item for " << field;
    return false;
  }
  vlmtest::EnglishLibrary english_;
  CCustomPageSet set_{6814, 6815, 6922, 6923};
};

// Loading replaces everything the model holds about the previous page: fields, selection, caption,
// boxes and options. The selection starts at the first field.
TEST_F(CustomPagesModelTest, LoadingAPageShowsItsFieldsCaptionAndBoxes) {
  CCustomPagesModel model(set_);
  model.LoadPage(1);
  EXPECT_EQ(model.Fields(), (std::vector<int>{5, 26}));
  EXPECT_EQ(model.Selection(), 0);
  EXPECT_EQ(model.caption, "Custom 2") << "the default caption fills the edit";
  EXPECT_TRUE(model.showForDiscs);
  EXPECT_FALSE(model.showForTracks);
  EXPECT_TRUE(model.showLink);
  EXPECT_EQ(model.FieldOption(26), 0x15);
  EXPECT_EQ(model.FieldOption(0), 1) << "fields not on the page start with option 1";
  model.LoadPage(0);
  // Numbers in item texts count from 1 within a kind, so index 12 is the third check box. Brackets
  // appear only for a field with a caption of its own.
  EXPECT_EQ(model.ItemText(0), "Text 1 [Mood]");
  EXPECT_EQ(model.ItemText(12), "Check box 3");
  EXPECT_EQ(model.FieldOption(26), 1) << "the other page's options are gone";
}

TEST_F(CustomPagesModelTest, TheAddMenuGreysFieldsOfOtherPagesAndOfTheList) {
  CCustomPagesModel model(set_);
  model.LoadPage(0);
  const auto menu = model.AddMenu();
  EXPECT_EQ(menu[0].caption, "&Text");
  EXPECT_EQ(menu[3].caption, "&Date");
  ASSERT_EQ(menu[0].items.size(), 10u);
  ASSERT_EQ(menu[1].items.size(), 10u);
  ASSERT_EQ(menu[2].items.size(), 5u);
  ASSERT_EQ(menu[3].items.size(), 5u);
  // The tenth item has its mnemonic before the last digit, since 1 already belongs to the first
  // item.
  EXPECT_EQ(menu[0].items[9].text, "Text 1&0");
  EXPECT_EQ(menu[2].items[0].text, "Memo &1");
  struct Case {
    int field;
    bool greyed;
  } cases[] = {{5, true}, {26, true}, {0, true}, {12, true}, {1, false}, {25, false}, {29, false}};
  // Fields 5 and 26 are taken by page 2, 0 and 12 by the loaded page itself; the others are on no
  // page.
  for (const Case& c : cases) EXPECT_EQ(Greyed(model, c.field), c.greyed) << c.field;
  EXPECT_FALSE(model.Add(5)) << "a field of page 2 cannot join page 1";
  EXPECT_TRUE(model.Add(25));
  // A new field goes to the end of the list and is selected: after three fields it has position 3.
  EXPECT_EQ(model.Selection(), 3);
  EXPECT_TRUE(Greyed(model, 25));
  EXPECT_FALSE(model.Add(30));
}

TEST_F(CustomPagesModelTest, ARemovedFieldAddedAgainStartsWithOptionOneAndNoCaptionAfterAReload) {
  CCustomPagesModel model(set_);
  model.LoadPage(0);
  model.Select(0);
  model.Remove();
  EXPECT_EQ(model.Fields(), (std::vector<int>{12, 21}));
  // Remove changes only the model. Saving carries the shorter list into `set_`, which is what
  // LoadPage reads, so the caption "Mood" is gone for good and not restored by the reload.
  model.SaveCurrentPage();
  model.LoadPage(0);
  ASSERT_TRUE(model.Add(0));
  EXPECT_EQ(model.FieldOption(0), 1);
  EXPECT_EQ(model.FieldCaption(0), "");
  EXPECT_EQ(model.ItemText(0), "Text 1");
}

TEST_F(CustomPagesModelTest, RemoveAndMovesKeepASelectionAndTheButtonsFollowIt) {
  CCustomPagesModel model(set_);
  model.LoadPage(0);
  using B = CCustomPagesModel::Buttons;
  // The third and fourth states are those for moving up and down: the third is off on the first
  // row, the fourth on the last. The first two are on as long as something is selected.
  EXPECT_EQ(model.ButtonStates(), (B{true, true, false, true}));
  // The selection travels with the moved field: field 0 goes from position 0 to 1, then to 2.
  model.MoveDown();
  EXPECT_EQ(model.Fields(), (std::vector<int>{12, 0, 21}));
  EXPECT_EQ(model.Selection(), 1);
  EXPECT_EQ(model.ButtonStates(), (B{true, true, true, true}));
  model.MoveDown();
  EXPECT_EQ(model.ButtonStates(), (B{true, true, true, false}));
  model.MoveDown();  // already last
  EXPECT_EQ(model.Fields(), (std::vector<int>{12, 21, 0}));
  model.Remove();  // the last: the one before takes the selection
  EXPECT_EQ(model.Selection(), 1);
  model.Select(0);
  model.MoveUp();  // already first
  EXPECT_EQ(model.Fields(), (std::vector<int>{12, 21}));
  model.Remove();  // the first: the next one moves up into the selection
  EXPECT_EQ(model.Fields(), (std::vector<int>{21}));
  EXPECT_EQ(model.Selection(), 0);
  model.Remove();
  // An emptied list has no selection, shown as -1, and that turns all four buttons off.
  EXPECT_EQ(model.Selection(), -1);
  EXPECT_EQ(model.ButtonStates(), (B{false, false, false, false}));
}

TEST_F(CustomPagesModelTest, PropertiesStoreTheLabelUnlessItIsTheDefaultAndRebuildTheOptions) {
  CCustomPagesModel model(set_);
  model.LoadPage(0);
  model.Select(2);  // memo 2, no caption
  CCustomPagesModel::FieldProperties p = model.PropertiesOfSelection();
  EXPECT_EQ(p.label, "Memo 2");
  // The kind is the same number as the group's place in the Add menu: 0 text, 1 check box, 2 memo,
  // 3 date.
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.options, (std::array<plat::BOOL, 5>{0, 0, 0, 0, 0}));
  p.label = "Sleeve notes";
  // Each entry stands for one option bit, the first for bit 0: entries 0 and 4 give 1 + 16 = 0x11.
  p.options = {1, 0, 0, 0, 1};
  EXPECT_TRUE(model.ApplyProperties(p));
  EXPECT_EQ(model.ItemText(21), "Memo 2 [Sleeve notes]");
  EXPECT_EQ(model.FieldOption(21), 0x11);
  p.label = "Memo 2";  // the default caption typed in: no caption, no brackets
  EXPECT_TRUE(model.ApplyProperties(p));
  EXPECT_EQ(model.FieldCaption(21), "");
  EXPECT_EQ(model.ItemText(21), "Memo 2");
  p.options = {0, 0, 0, 0, 0};
  // The result only says whether the item's text in the list has changed. The options are stored
  // even when it is false, as the next line checks.
  EXPECT_FALSE(model.ApplyProperties(p)) << "same text: the item stays as it is";
  EXPECT_EQ(model.FieldOption(21), 0);
}

// The mask is built from the cleared boxes: discs add 1, tracks 2 and the link 4, so all three
// cleared give 7. A caption equal to this page's own default is stored empty, while "Custom 2" on
// the first page counts as a real caption.
TEST_F(CustomPagesModelTest, SavingWritesFieldsTrimmedCaptionsTheCaptionAndAMaskFromTheBoxes) {
  struct Case {
    const char* what;
    std::string caption;
    bool discs, tracks, link;
    std::string storedCaption;
    int mask;
  } cases[] = {
      {"all three cleared", "Custom 1", false, false, false, "", 7},
      {"the default caption is stored empty", "Custom 1", true, true, true, "", 0},
      {"another page's default is a caption", "Custom 2", true, false, true, "Custom 2", 2},
      {"a caption of its own", "Collector", false, true, true, "Collector", 1},
  };
  for (const Case& c : cases) {
    // The model is new in each round but `set_` is not, so from the second round on the page
    // loaded is the one saved by the round before.
    CCustomPagesModel model(set_);
    model.LoadPage(0);
    model.Select(1);
    CCustomPagesModel::FieldProperties p = model.PropertiesOfSelection();
    p.label = "  Signed  ";
    model.ApplyProperties(p);
    model.caption = c.caption;
    model.showForDiscs = c.discs;
    model.showForTracks = c.tracks;
    model.showLink = c.link;
    model.SaveCurrentPage();
    const CustomPageDef& stored = set_.GetPage(0);
    EXPECT_EQ(stored.caption, c.storedCaption) << c.what;
    EXPECT_EQ(stored.hideMask, c.mask) << c.what;
    ASSERT_EQ(stored.count, 3) << c.what;
    EXPECT_EQ(stored.fieldIndexes[1], 12) << c.what;
    // The option value 3 has gone through PropertiesOfSelection and ApplyProperties as separate
    // entries and has to come out unchanged.
    EXPECT_EQ(stored.fieldValues[1], 3) << c.what;
    EXPECT_EQ(stored.labels[1], "Signed") << c.what;
    EXPECT_EQ(stored.labels[0], "Mood") << c.what;
  }
}

// Without a loaded page there is no target to write to, so the save has to leave the first page
// with its three fields and empty caption.
TEST_F(CustomPagesModelTest, NothingIsSavedBeforeAPageWasLoaded) {
  CCustomPagesModel model(set_);
  model.caption = "Stray";
  model.SaveCurrentPage();
  EXPECT_EQ(set_.GetPage(0).count, 3);
  EXPECT_EQ(set_.GetPage(0).caption, "");
}

}  // namespace
