// The column chooser, sort order, save layout and organize layouts dialogs, driven as a user
// would: selections in their lists and clicks on their buttons.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "albumlist_fixture.h"
#include "albumlist/column_dialogs.h"
#include "albumlist/column_layout.h"
#include "albumlist/layout_dialogs.h"
#include "albumlist/list_ctrl_views.h"
#include "plat/bytes.h"
#include "plat/ui/dialog_codes.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace tarvik {
namespace {

// Runs each layout dialog modally with a callback that acts on its controls while it is open, then
// checks the result code and the data left behind. Callbacks copy what they read into locals, and
// the checks follow once the dialog has closed; each callback ends with the click that closes it.
// Sort keys are column numbers, complemented with ~ when descending. The fixture loads English
// texts first, because several checks compare visible wording, and the organize tests add a list
// of four named layouts on top of it.
VLM_USE_QT_APPLICATION();

using namespace albumtest::columns;

class LayoutDialogsTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal failure here keeps the test body from running, so a missing text library shows up as
  // one clear failure and not as many wrong strings.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

QListWidget* List(plat::Dialog& dialog, int id) { return vlmtest::Control<QListWidget>(dialog.GetWidget(), id); }

// Gives the values stored behind the rows, from top to bottom: column numbers in the chooser,
// signed keys in the sort dialog's chosen list.
std::vector<int> Datas(QListWidget* list) {
  std::vector<int> v;
  for (int i = 0; i < list->count(); ++i) v.push_back(list->item(i)->data(Qt::UserRole).toInt());
  return v;
}

void SelectRows(QListWidget* list, std::initializer_list<int> rows) {
  // Clearing first makes the given rows the whole selection. Selecting items this way does not
  // move the current row, and each row number must exist, as item() gives null beyond the end.
  list->clearSelection();
  for (int row : rows) list->item(row)->setSelected(true);
}

// ---- Column chooser ----

TEST_F(LayoutDialogsTest, TheChooserShowsTheShownColumnsInDisplayOrderAndTheRestAvailable) {
  CColumnChooserDlg dialog(nullptr, {kColumnYear, 0, 1}, nullptr);
  std::vector<int> chosen;
  int available = 0;
  std::string firstTitle;
  vlmtest::RunModal(dialog, [&] {
    chosen = Datas(List(dialog, kIdcColumnsChosen));
    available = List(dialog, kIdcColumnsAvailable)->count();
    firstTitle = List(dialog, kIdcColumnsChosen)->item(0)->text().toStdString();
    vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(chosen, (std::vector<int>{kColumnYear, 0, 1}));
  // A shown column is left out of the available list, so the two lists together hold each column
  // once.
  EXPECT_EQ(available, kListColumnCount - 3);
  EXPECT_EQ(firstTitle, "Year");
  // The chosen list held three columns, but the result members are filled only on OK.
  EXPECT_EQ(dialog.chosenCount, 0);  // cancelled
}

TEST_F(LayoutDialogsTest, ChoosingEveryColumnGivesAllOneHundredEighteen) {
  CColumnChooserDlg dialog(nullptr, {}, nullptr);
  int availableAtStart = -1;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QListWidget* available = List(dialog, kIdcColumnsAvailable);
    availableAtStart = available->count();
    // One click on Add moves the whole selection, so the chosen list goes from empty to full in a
    // single step.
    available->selectAll();
    vlmtest::Click(dialog.GetWidget(), kIdcListAdd);
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(availableAtStart, kListColumnCount);
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(dialog.chosenCount, kListColumnCount);
}

// The list goes from 0, 1, Year to 0, Year, 1 with the Up button, and to Year, 1 when its first
// row is removed.
TEST_F(LayoutDialogsTest, TheChooserGivesTheChosenListsOrder) {
  CColumnChooserDlg dialog(nullptr, {0, 1, kColumnYear}, nullptr);
  vlmtest::RunModal(dialog, [&] {
    QListWidget* chosen = List(dialog, kIdcColumnsChosen);
    chosen->setCurrentRow(2);  // a click: selects it and makes it the caret
    vlmtest::Click(dialog.GetWidget(), kIdcListUp);
    // Replaces the selection left on the moved row, so that Remove takes the first row only.
    SelectRows(chosen, {0});
    vlmtest::Click(dialog.GetWidget(), kIdcListRemove);
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  // Stops the test before the two entries below are read if fewer were chosen.
  ASSERT_EQ(dialog.chosenCount, 2);
  EXPECT_EQ(dialog.chosenColumns[0], kColumnYear);
  EXPECT_EQ(dialog.chosenColumns[1], 1);
}

// ---- Sort order ----

TEST_F(LayoutDialogsTest, AKeyInEitherDirectionStaysOutOfTheAvailableListAndReturnsAscending) {
  // The complement keeps column 0 usable as a descending key: ~0 is -1, while a minus sign would
  // leave 0 unchanged.
  std::vector<int> keys = {~kColumnGenre, 1};
  CSortOrderDlg dialog(nullptr, nullptr, &keys);
  std::vector<int> chosen, after;
  bool genreAvailable = true;
  vlmtest::RunModal(dialog, [&] {
    QListWidget* available = List(dialog, kIdcSortAvailable);
    chosen = Datas(List(dialog, kIdcSortChosen));
    // Looks for the column by its text, since a descending key's stored number differs from the
    // number the available list would hold.
    genreAvailable = !available->findItems("Genre", Qt::MatchExactly).isEmpty();
    SelectRows(List(dialog, kIdcSortChosen), {0});
    vlmtest::Click(dialog.GetWidget(), kIdcListRemove);
    after = Datas(available);
    vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(chosen, (std::vector<int>{~kColumnGenre, 1}));
  EXPECT_FALSE(genreAvailable);
  // The removed key comes back as the plain column number, so its descending direction is
  // forgotten.
  EXPECT_NE(std::find(after.begin(), after.end(), kColumnGenre), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), ~kColumnGenre), after.end());
  // The dialog works on its own copy of the keys; the caller's vector changes only on OK.
  EXPECT_EQ(keys, (std::vector<int>{~kColumnGenre, 1}));  // cancelled: untouched
}

TEST_F(LayoutDialogsTest, DirectionButtonsFollowTheSelectedKeysAndTurnThem) {
  std::vector<int> keys = {kColumnYear, ~kColumnDateAdded, 1};
  CSortOrderDlg dialog(nullptr, nullptr, &keys);
  struct State {
    bool upEnabled, downEnabled, upChecked, downChecked;
  };
  std::vector<State> states;
  // Records both buttons at once, so each step of the callback adds one entry to compare with the
  // expected table.
  auto read = [&] {
    auto* up = vlmtest::Control<QPushButton>(dialog.GetWidget(), kIdcAscending);
    auto* down = vlmtest::Control<QPushButton>(dialog.GetWidget(), kIdcDescending);
    states.push_back({up->isEnabled(), down->isEnabled(), up->isChecked(), down->isChecked()});
  };
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QListWidget* chosen = List(dialog, kIdcSortChosen);
    chosen->clearSelection();
    read();                  // nothing selected
    SelectRows(chosen, {0});
    read();                  // one ascending key
    SelectRows(chosen, {0, 1});
    read();                  // a mix
    // The button sets a direction and does not flip it: Year turns descending, while the date key,
    // already descending, stays so.
    vlmtest::Click(dialog.GetWidget(), kIdcDescending);
    read();                  // both descending now
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  ASSERT_EQ(states.size(), 4u);
  // With nothing selected both buttons are disabled. A mixed selection leaves both enabled but
  // neither checked, so either direction can still be applied to all selected keys.
  const State expected[] = {
      {false, false, false, false}, {true, true, true, false}, {true, true, false, false}, {true, true, false, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(states[i].upEnabled, expected[i].upEnabled) << i;
    EXPECT_EQ(states[i].downEnabled, expected[i].downEnabled) << i;
    EXPECT_EQ(states[i].upChecked, expected[i].upChecked) << i;
    EXPECT_EQ(states[i].downChecked, expected[i].downChecked) << i;
  }
  EXPECT_EQ(result, plat::IDOK);
  // The third key was not selected and keeps its ascending direction.
  EXPECT_EQ(keys, (std::vector<int>{~kColumnYear, ~kColumnDateAdded, 1}));
}

// An empty list is a valid answer: OK clears the caller's keys and does not fall back to the old
// ones.
TEST_F(LayoutDialogsTest, ConfirmingAnEmptySortOrderLeavesNoKeys) {
  std::vector<int> keys = {kColumnYear, 1};
  CSortOrderDlg dialog(nullptr, nullptr, &keys);
  vlmtest::RunModal(dialog, [&] {
    List(dialog, kIdcSortChosen)->selectAll();
    vlmtest::Click(dialog.GetWidget(), kIdcListRemove);
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_TRUE(keys.empty());
}

// ---- Save layout ----

std::vector<std::uint8_t> U32s(std::initializer_list<std::uint32_t> values) {
  // Builds the byte form a layout stores, four bytes per value with the lowest first. The widths
  // 240 and 90 become F0 00 00 00 5A 00 00 00.
  std::vector<std::uint8_t> b;
  for (std::uint32_t v : values) plat::AppendLe32(b, v);
  return b;
}

// Codes and widths run in parallel, one width per code. Sort keys are pairs of a column code and a
// flag, 1 for descending and 0 for ascending.
TEST_F(LayoutDialogsTest, ALayoutIsDescribedByItsColumnsWidthsAndSortKeys) {
  // Column codes come from the column table, because a layout stores codes and not the column
  // numbers used by the dialogs.
  const std::uint32_t title = ListColumn(0).code, artist = ListColumn(1).code, year = ListColumn(kColumnYear).code;
  struct Case {
    const char* what;
    int view;
    std::vector<std::uint8_t> codes, widths, keys;
    const char* columns;
    const char* sortKeys;
  } cases[] = {
      {"columns with widths", 1, U32s({title, artist}), U32s({240, 90}), U32s({artist, 1, year, 0}),
       "Title (240 px), Artist (90 px)", "Artist (descending), Year (ascending)"},
      {"no widths", 2, U32s({title, artist}), {}, {}, "Title, Artist", ""},
      {"a code of no column", 1, U32s({0x12345678, year}), U32s({5, 6}), U32s({0x12345678, 0}), "Year (6 px)", ""},
      {"the thumbnail view", 0, {}, {}, U32s({year, 0}), "Thumbnails (no columns)", "Year (ascending)"},
  };
  // In the unknown code case the code is skipped together with its own width 5, so Year still gets
  // 6 and not its neighbour's value; a sort key with that code vanishes too. Missing widths only
  // drop the pixel figures, and the thumbnail view still lists its sort keys.
  for (const Case& c : cases) {
    ColumnLayout layout;
    layout.view = c.view;
    layout.codes = c.codes;
    layout.widths = c.widths;
    layout.sortKeys = c.keys;
    const LayoutDescription d = DescribeLayout(layout, nullptr);
    EXPECT_EQ(d.columns, c.columns) << c.what;
    EXPECT_EQ(d.sortKeys, c.sortKeys) << c.what;
  }
}

TEST_F(LayoutDialogsTest, SavingWithoutANameKeepsTheDialogOpenWithAMessage) {
  ColumnLayout layout = CaptureLayout(1, {{0, 100}}, {});
  CSaveLayoutDlg dialog(nullptr, &layout, nullptr);
  // Has to exist before the dialog runs: it answers the message box with OK and records its text,
  // so the callback is not held up by a second modal window.
  vlmtest::RecordingResponder responder(plat::IDOK);
  bool stillOpen = false;
  std::string shownColumns;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    shownColumns = dialog.GetDlgItemText(kIdcLayoutColumns);
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    // Read straight after the first OK, since the second one closes the dialog.
    stillOpen = dialog.IsCreated() && dialog.GetWidget()->isVisible();
    vlmtest::Control<QLineEdit>(dialog.GetWidget(), kIdcLayoutName)->setText("Wide titles");
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(shownColumns, "Title (100 px)");
  EXPECT_TRUE(stillOpen);
  // Exactly one message: the OK without a name caused it, and the OK with a name caused none.
  ASSERT_EQ(responder.requests.size(), 1u);
  EXPECT_EQ(responder.requests[0].text, "Please enter a name for the layout.");
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(dialog.name, "Wide titles");
}

// ---- Organize layouts ----

class OrganizeTest : public LayoutDialogsTest {
 protected:
  // Runs the base setup first for the English texts, then fills the list so that a to d are rows 0
  // to 3 in the dialog.
  void SetUp() override {
    LayoutDialogsTest::SetUp();
    for (const char* name : {"a", "b", "c", "d"}) {
      auto layout = std::make_unique<ColumnLayout>();
      layout->name = name;
      layout->view = 1;
      // The list takes ownership; the local pointer is empty after the move.
      list_.InsertByName(std::move(layout));
    }
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Dereferences each name without a check, which relies on the setup having named each layout.
    for (std::size_t i = 0; i < list_.Count(); ++i) names.push_back(*list_.At(i).name);
    return names;
  }
  ColumnLayoutList list_;
};

TEST_F(OrganizeTest, ThreeSelectedLayoutsGoAtOnceAndClosingThenAnswersOk) {
  COrganizeLayoutsDlg dialog(&list_, nullptr);
  bool deleteEnabledBefore = true, deleteEnabledAfter = true;
  int left = -1;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QListWidget* list = List(dialog, kIdcLayoutList);
    deleteEnabledBefore = vlmtest::Control<QPushButton>(dialog.GetWidget(), kIdcLayoutDelete)->isEnabled();
    // The rows have a gap on purpose of the check: removing row 0 moves c and d up to rows 1 and
    // 2, and b must still be the one that stays.
    SelectRows(list, {0, 2, 3});
    vlmtest::Click(dialog.GetWidget(), kIdcLayoutDelete);
    left = list->count();
    // The deleted rows took the selection with them, so the button is disabled again, as it was on
    // opening.
    deleteEnabledAfter = vlmtest::Control<QPushButton>(dialog.GetWidget(), kIdcLayoutDelete)->isEnabled();
    vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_FALSE(deleteEnabledBefore);
  EXPECT_FALSE(deleteEnabledAfter);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"b"});
  // Cancel was clicked, yet the answer is OK: deletions reach the caller's list at once and are
  // not undone, so the caller has to learn that the list changed.
  EXPECT_EQ(result, plat::IDOK);
}

// The counterpart without a deletion: Cancel then keeps its own code, and neither way of closing
// alters the list.
TEST_F(OrganizeTest, CancellingWithoutADeletionAnswersCancelAndOkAnswersOk) {
  COrganizeLayoutsDlg cancelled(&list_, nullptr);
  EXPECT_EQ(vlmtest::RunModal(cancelled, [&] { vlmtest::Click(cancelled.GetWidget(), plat::IDCANCEL); }),
            plat::IDCANCEL);
  COrganizeLayoutsDlg confirmed(&list_, nullptr);
  EXPECT_EQ(vlmtest::RunModal(confirmed, [&] { vlmtest::Click(confirmed.GetWidget(), plat::IDOK); }), plat::IDOK);
  EXPECT_EQ(list_.Count(), 4u);
}

}  // namespace
}  // namespace tarvik
