// The smaller controls: dual list moves and drops, path history in the registry, the open and
// save dialog's result buffer, the hyperlink, the image button's placement, the placeholder menu
// and the auto-width combo box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <filesystem>

#include "plat/registry/registry.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/owner_draw.h"
#include "ui_test_support.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/dual_list_selector.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/image_button.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/path_history_combo.h"
#include "vlmimg/placeholder_button.h"
#include "vlmimg/shell_open.h"
#include "vlmimg/ux_theme.h"

using namespace vlmimg;

namespace {

// --- Dual list ---------------------------------------------------------------------------------

class Letters : public CDualListSelector {
 public:
  // With a null dialog there are no widgets behind the selector, so these tests work on its two
  // item lists directly. The numbers are the control ids.
  Letters() : CDualListSelector(nullptr, 1, 2, 3, 4, 5, 6) {}
  // The letter follows from the id alone: 0 is A, 4 is E, and 26 would be A again. The expected
  // strings below can therefore be read as lists of ids.
  void GetItemText(int id, int side, std::string& text) override { text = std::string(1, char('A' + id % 26)); }
};

// Writes a list as one string with a star after each selected item, so \"GA*\" means G unselected,
// then A selected. Order and selection are checked in one comparison.
std::string Texts(const DualListBox& box) {
  std::string s;
  for (const auto& e : box.items) s += e.text + (e.selected ? "*" : "");
  return s;
}

TEST(DualList, FillLeavesChosenIdsOutOfTheAvailableList) {
  Letters d;
  const int chosen[] = {4, 1};
  // A null id array stands for the ids 0 to 5. The chosen ids 4 and 1 keep the order given, E then
  // B, while the available list gets the rest in rising order.
  d.Fill(6, nullptr, 2, chosen);
  EXPECT_EQ(Texts(d.Available()), "ACDF");
  EXPECT_EQ(Texts(d.Chosen()), "EB");
  int out[8];
  ASSERT_EQ(d.GetSelectedItems(out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 1);
  // The second argument is the capacity of the array: with room for 1, one id is written and the
  // result is 1, not the 2 that are chosen.
  EXPECT_EQ(d.GetSelectedItems(out, 1), 1u);
  d.Fill(-3, nullptr, 5, nullptr);  // bad counts: nothing, no crash
  EXPECT_TRUE(d.Available().items.empty());
  EXPECT_TRUE(d.Chosen().items.empty());
}

TEST(DualList, DropThreeAtPositionOne) {
  Letters d;
  // Ids 6 and 7 lie outside the six filled ones, so the chosen list starts as G, H and the
  // available list still holds all of A to F.
  const int chosen[] = {6, 7};
  d.Fill(6, nullptr, 2, chosen);
  d.Chosen().items[0].selected = true;
  // The block carries positions in the source list, not ids: 0, 2 and 4 are A, C and E here.
  // Dropped at position 1 they land between G and H.
  const auto bytes = EncodeDualListDragData(d.Token(CDualListSelector::kAvailable), {0, 2, 4});
  EXPECT_TRUE(d.Drop(CDualListSelector::kChosen, bytes, 1));
  EXPECT_EQ(Texts(d.Chosen()), "GA*C*E*H") << "in their order, all selected, the old selection cleared";
  EXPECT_EQ(Texts(d.Available()), "BDF");
}

TEST(DualList, DragWithinTheChosenList) {
  struct Case {
    // `to` is an insertion position counted before the item is taken out. Moving B from 1 to 3
    // puts it in front of D, which gives ACBD, and 4 means after the last item.
    int from, to;
    const char* expected;
  } cases[] = {
      {1, 1, "ABCD"},  {1, 2, "ABCD"},  // onto itself or just below: nothing
      {1, 3, "ACB*D"}, {1, 4, "ACDB*"}, {3, 0, "D*ABC"}, {0, -1, "ABCD"}, {9, 0, "ABCD"},
  };
  for (const Case& k : cases) {
    Letters d;
    const int chosen[] = {0, 1, 2, 3};
    d.Fill(4, nullptr, 4, chosen);
    d.Drop(CDualListSelector::kChosen, EncodeDualListDragData(d.Token(CDualListSelector::kChosen), {k.from}), k.to);
    // A refused or pointless move must leave the selection untouched too, which is why those rows
    // expect no star.
    EXPECT_EQ(Texts(d.Chosen()), k.expected) << k.from << " -> " << k.to;
  }
}

TEST(DualList, RemovingGoesBackInIdOrderOrTextOrder) {
  Letters d;
  const int chosen[] = {3, 0};
  const int ids[] = {0, 2, 3, 5};
  // With explicit ids the available list holds what was not chosen: 2 and 5, so C and F.
  d.Fill(4, ids, 2, chosen);
  EXPECT_EQ(Texts(d.Available()), "CF");
  for (auto& e : d.Chosen().items) e.selected = true;
  d.RemoveSelected();
  // The ids 3 and 0 go back among 2 and 5 by value, giving 0, 2, 3, 5 whatever order they had in
  // the chosen list.
  EXPECT_EQ(Texts(d.Available()), "A*CD*F");

  class Words : public CDualListSelector {
   public:
    Words() : CDualListSelector(nullptr, 1, 2, 0, 0, 0, 0) {}
    void GetItemText(int id, int, std::string& t) override { t = names[id]; }
    const char* names[4] = {"pear", "Apple", "fig", "banana"};
  } w;
  // Switches the available list from id order to text order. By id the four names would read pear,
  // Apple, fig, banana, so the final check can tell the two apart.
  w.Available().sorted = true;
  const int picked[] = {0, 3};
  w.Fill(4, nullptr, 2, picked);
  EXPECT_EQ(Texts(w.Available()), "Applefig");
  w.Chosen().items[0].selected = w.Chosen().items[1].selected = true;
  w.RemoveSelected();
  EXPECT_EQ(Texts(w.Available()), "Applebanana*figpear*") << "only the returned items are selected";
}

TEST(DualList, ButtonsAndCaretMoves) {
  Letters d;
  const int chosen[] = {0, 1, 2};
  d.Fill(5, nullptr, 3, chosen);
  auto b = d.ButtonStates();
  // Nothing is selected yet, so all four buttons are off even though both lists have items.
  EXPECT_FALSE(b.add || b.remove || b.up || b.down);
  d.Chosen().items[0].selected = true;
  d.Chosen().caret = 0;
  b = d.ButtonStates();
  EXPECT_TRUE(b.remove);
  EXPECT_FALSE(b.up);
  EXPECT_TRUE(b.down);
  // False moves the item down. A trades places with B and keeps its selection.
  d.MoveCaretItem(false);
  EXPECT_EQ(Texts(d.Chosen()), "BA*C");
  d.Chosen().items[2].selected = true;
  b = d.ButtonStates();
  EXPECT_FALSE(b.up || b.down) << "two selected items: neither Up nor Down";
  d.Available().items[1].selected = true;
  EXPECT_TRUE(d.ButtonStates().add);
  // The available list is D, E, so item 1 is E. It is appended at the end, and the selection that
  // A and C had is cleared, leaving a star on E alone.
  d.AddSelected();
  EXPECT_EQ(Texts(d.Chosen()), "BACE*");
}

TEST(DualList, DropsFromStrangersAndDamagedBlocksAreRefused) {
  Letters d, other;
  d.Fill(4, nullptr, 0, nullptr);
  // The block is well formed, but its token belongs to another selector. Indexes into a foreign
  // list mean nothing here, so the token has to match.
  EXPECT_FALSE(d.Drop(CDualListSelector::kChosen, EncodeDualListDragData(other.Token(0), {0}), 0));
  EXPECT_FALSE(d.Drop(CDualListSelector::kAvailable, EncodeDualListDragData(d.Token(0), {0}), 0))
      << "the available list takes no drags from itself";
  auto bytes = EncodeDualListDragData(d.Token(0), {0, 1});
  // Two indexes need 16 bytes: 4 for the token, 4 for the count and 4 for each index. At 12 bytes
  // the count still says 2 while one index is left.
  bytes.resize(12);
  EXPECT_FALSE(d.Drop(CDualListSelector::kChosen, bytes, 0)) << "shorter than its count";
  // Token 1 followed by a count of FF FF FF FF, which is -1 as a signed number and about four
  // thousand million as an unsigned one. Either reading has to be refused before any index is
  // read.
  std::vector<std::uint8_t> negative = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint32_t src;
  std::vector<int> idx;
  EXPECT_FALSE(DecodeDualListDragData(negative.data(), negative.size(), &src, &idx));
  EXPECT_FALSE(d.ShowsInsertionMark(CDualListSelector::kAvailable, d.Token(CDualListSelector::kChosen)));
  EXPECT_TRUE(d.ShowsInsertionMark(CDualListSelector::kChosen, d.Token(CDualListSelector::kAvailable)));
}

TEST(DualList, DragDataBytes) {
  const auto bytes = EncodeDualListDragData(0x01020304, {5, 258});
  // Every field is four bytes, lowest byte first: the token, the count 2, then 5 and 258, which is
  // 0x0102 and so starts with 2, 1.
  const std::vector<std::uint8_t> expected = {4, 3, 2, 1, 2, 0, 0, 0, 5, 0, 0, 0, 2, 1, 0, 0};
  EXPECT_EQ(bytes, expected);
}

TEST(DualListView, ShowsTheListsAndRunsTheButtons) {
  vlmtest::App();
  QWidget dialog;
  // Parents the widget to the dialog and gives it the control id in the dlgId property. Returning
  // the argument's own type spares the callers a cast.
  auto make = [&](auto* w, int id) {
    w->setParent(&dialog);
    w->setProperty("dlgId", id);
    return w;
  };
  auto* available = make(new QListWidget, 1);
  auto* chosen = make(new QListWidget, 2);
  auto* add = make(new QPushButton("Add"), 3);
  make(new QPushButton("Remove"), 4);
  // Ids 5 and 6 are passed although the dialog has no widgets for them, so the selector must also
  // work with the Up and Down buttons absent.
  class Named : public CDualListSelector {
   public:
    explicit Named(QWidget* d) : CDualListSelector(d, 1, 2, 3, 4, 5, 6) {}
    void GetItemText(int id, int, std::string& t) override { t = "Item " + std::to_string(id); }
  } d(&dialog);
  d.Fill(3, nullptr, 0, nullptr);
  EXPECT_EQ(available->count(), 3);
  EXPECT_FALSE(add->isEnabled());
  // Selecting in the real widget has to reach the selector's model by itself; the button state
  // checked next is worked out from there.
  available->item(1)->setSelected(true);
  EXPECT_TRUE(add->isEnabled());
  add->click();
  ASSERT_EQ(chosen->count(), 1);
  EXPECT_EQ(chosen->item(0)->text(), "Item 1");
  EXPECT_EQ(available->count(), 2);
}

// The press of the drag protocol, on the model: what stays selected and what a drag carries.
TEST(DualList, PressAndDragCarryTheWholeSelection) {
  struct Case {
    const char* what;
    std::vector<int> selectedBefore;
    int press;
    bool shiftOrCtrl;
    bool tracks;
    std::vector<POINT> moves;  // after the press at (10, 10), a drag rectangle of 8 x 8
    std::vector<int> dragged;  // empty: no drag
    const char* after;         // the available list afterwards
  } cases[] = {
      {"a selected item keeps the selection and the drag carries all of it", {0, 2, 3}, 2, false, true,
       {{11, 11}, {13, 12}, {30, 12}}, {0, 2, 3}, "A*BC*D*E"},
      {"an unselected item becomes the only selection", {0, 2}, 1, false, true, {{40, 10}}, {1}, "AB*CDE"},
      {"a move inside the drag rectangle starts nothing", {0, 2}, 2, false, true, {{14, 14}, {6, 6}}, {},
       "A*BC*DE"},
      {"Shift or Ctrl leave the press to the list", {0, 2}, 1, true, false, {{40, 10}}, {}, "A*BC*DE"},
      {"a press below the items is the list's", {0}, -1, false, false, {{40, 10}}, {}, "A*BCDE"},
  };
  for (const Case& k : cases) {
    Letters d;
    d.Fill(5, nullptr, 0, nullptr);
    for (int i : k.selectedBefore) d.Available().items[size_t(i)].selected = true;
    // The return value says whether the selector tracks this press. When it does not, as with
    // Shift or Ctrl or below the items, later moves belong to the list widget.
    EXPECT_EQ(d.ButtonDown(CDualListSelector::kAvailable, k.press, POINT{10, 10}, k.shiftOrCtrl), k.tracks) << k.what;
    std::vector<std::uint8_t> drag;
    for (const POINT& at : k.moves) {
      bool consumed = false;
      // The drag rectangle is centred on the press: 8 x 8 around (10, 10) still contains (14, 14)
      // and (6, 6). The move to (30, 12) leaves it and returns the drag block.
      auto bytes = d.MouseMove(CDualListSelector::kAvailable, at, 8, 8, &consumed);
      // Evaluated before `drag` is assigned below, so the move that starts the drag must still be
      // consumed, while any after it would not be.
      EXPECT_EQ(consumed, k.tracks && drag.empty()) << k.what;
      if (!bytes.empty()) drag = bytes;
    }
    std::uint32_t source = 0;
    std::vector<int> indexes;
    if (!k.dragged.empty()) {
      ASSERT_TRUE(DecodeDualListDragData(drag.data(), drag.size(), &source, &indexes)) << k.what;
      EXPECT_EQ(source, d.Token(CDualListSelector::kAvailable)) << k.what;
    }
    // Without a drag nothing was decoded, so `indexes` is still empty and must equal the empty
    // list in the table.
    EXPECT_EQ(indexes, k.dragged) << k.what;
    EXPECT_EQ(Texts(d.Available()), k.after) << k.what;
  }
}

TEST(DualList, ButtonUpWithoutADragSelectsOnlyTheItemUnderIt) {
  Letters d;
  d.Fill(4, nullptr, 0, nullptr);
  for (auto& e : d.Available().items) e.selected = true;
  // Pressing one of several selected items cannot tell a click from the start of a drag. The
  // decision waits for the release, which reduces the selection to the item under the mouse.
  ASSERT_TRUE(d.ButtonDown(CDualListSelector::kAvailable, 1, POINT{5, 5}, false));
  EXPECT_EQ(Texts(d.Available()), "A*B*C*D*") << "the press keeps the selection for a drag";
  EXPECT_TRUE(d.ButtonUp(CDualListSelector::kAvailable, 1));
  EXPECT_EQ(Texts(d.Available()), "AB*CD");
  EXPECT_EQ(d.Available().caret, 1);
  // The first release ended the tracking, so this one must change nothing, although it names
  // another item.
  EXPECT_FALSE(d.ButtonUp(CDualListSelector::kAvailable, 2)) << "no press, nothing to finish";
  EXPECT_EQ(Texts(d.Available()), "AB*CD");
}

TEST(DualList, InsertionMarkFollowsTheAcceptedDrags) {
  Letters d;
  // The chosen list is F, G, H, so the largest insertion position is 3 and a drag at position 9
  // has its mark brought back to 3.
  const int chosen[] = {5, 6, 7};
  d.Fill(5, nullptr, 3, chosen);
  const auto fromAvailable = EncodeDualListDragData(d.Token(CDualListSelector::kAvailable), {0, 1});
  const auto fromChosen = EncodeDualListDragData(d.Token(CDualListSelector::kChosen), {1});
  const auto twoFromChosen = EncodeDualListDragData(d.Token(CDualListSelector::kChosen), {0, 1});
  Letters stranger;
  struct Case {
    const char* what;
    int side;
    std::vector<std::uint8_t> data;
    int position;
    bool accepted;
    int mark;
  } cases[] = {
      {"available into chosen, between items", CDualListSelector::kChosen, fromAvailable, 2, true, 2},
      {"available into chosen, past the end", CDualListSelector::kChosen, fromAvailable, 9, true, 3},
      {"one chosen item within its list", CDualListSelector::kChosen, fromChosen, 0, true, 0},
      {"chosen back to available: taken, no mark", CDualListSelector::kAvailable, fromChosen, 1, true, -1},
      {"two chosen items within their list", CDualListSelector::kChosen, twoFromChosen, 1, false, -1},
      {"another selector's drag", CDualListSelector::kChosen,
       EncodeDualListDragData(stranger.Token(CDualListSelector::kAvailable), {0}), 1, false, -1},
      {"a damaged block", CDualListSelector::kChosen, {1, 2, 3}, 1, false, -1},
  };
  for (const Case& k : cases) {
    d.Chosen().insertionMark = d.Available().insertionMark = 7;  // whatever the last drag left
    EXPECT_EQ(d.DragOver(k.side, k.data, k.position), k.accepted) << k.what;
    // Compares the mark of the list under the drag. A refused drag must also reset the 7 to -1,
    // not merely leave the mark alone.
    EXPECT_EQ(k.side == CDualListSelector::kChosen ? d.Chosen().insertionMark : d.Available().insertionMark, k.mark)
        << k.what;
  }
  d.DragOver(CDualListSelector::kChosen, fromAvailable, 1);
  d.DragLeave(CDualListSelector::kChosen);
  EXPECT_EQ(d.Chosen().insertionMark, -1);
  d.DragOver(CDualListSelector::kChosen, fromAvailable, 1);
  EXPECT_TRUE(d.Drop(CDualListSelector::kChosen, fromAvailable, 1));
  EXPECT_EQ(d.Chosen().insertionMark, -1) << "a drop takes the mark away";
}

TEST(DualList, InsertionMarkRectangle) {
  struct Case {
    int position;
    // For position 0 this is the rectangle of item 0, otherwise that of the item before the
    // position: item 3 for position 4, whose bottom 64 gives a mark from 63 to 66. The sides stay
    // one pixel inside the width of 150.
    RECT item;
    RECT expected;
  } cases[] = {
      {0, RECT{0, 0, 150, 16}, RECT{1, 0, 149, 3}},      // the top 3 rows of item 0
      {1, RECT{0, 0, 150, 16}, RECT{1, 15, 149, 18}},    // 1 above to 2 below item 0's bottom edge
      {4, RECT{0, 48, 150, 64}, RECT{1, 63, 149, 66}},
      {0, RECT{0, -32, 150, -16}, RECT{1, -32, 149, -29}},  // scrolled out of sight above
  };
  for (const Case& k : cases) EXPECT_EQ(DualListInsertionMarkRect(k.position, k.item, 150), k.expected) << k.position;
}

TEST(DualList, AutoScrollWaitsInTheMarginThenScrollsEachCall) {
  struct Step {
    // The pointer's height in a view 200 high. The margins are 10 deep: 9 and 190 are inside, 10
    // and 189 are not.
    int y;
    // A time in the same unit as the wait of 300. Entering the margin at 1000 gives 0 at 1299 and
    // scrolls at 1300, and from then on every call scrolls while the pointer stays there.
    long long at;
    // The expected step: -1 is one line up, 1 is one line down and 0 is no scrolling.
    int line;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"the top margin scrolls up after the delay", {{3, 1000, 0}, {5, 1299, 0}, {9, 1300, -1}, {0, 1301, -1}}},
      {"the bottom margin scrolls down", {{195, 0, 0}, {199, 300, 1}, {190, 400, 1}}},
      {"leaving the margin stops and restarts the wait", {{2, 0, 0}, {50, 400, 0}, {2, 500, 0}, {2, 799, 0}, {2, 800, -1}}},
      {"switching margins restarts the wait", {{2, 0, 0}, {2, 300, -1}, {198, 310, 0}, {198, 609, 0}, {198, 610, 1}}},
      {"the middle never scrolls", {{10, 0, 0}, {189, 5000, 0}, {100, 9000, 0}}},
  };
  for (const Case& k : cases) {
    // The object remembers when the margin was entered, so each case needs a fresh one.
    DualListAutoScroll scroll;
    for (const Step& s : k.steps) EXPECT_EQ(scroll.Step(s.y, 200, s.at), s.line) << k.what << " at " << s.at;
  }
}

// The real list widgets: a press on a selected item and a drag carry all of the selection, not
// the one item a rubber band would leave after the first small move.
class DualListWidgets : public ::testing::Test {
 public:
  void SetUp() override {
    dialog_.resize(420, 220);
    auto make = [&](QWidget* w, int id, QRect at) {
      w->setParent(&dialog_);
      w->setProperty("dlgId", id);
      w->setGeometry(at);
    };
    available_ = new QListWidget;
    chosen_ = new QListWidget;
    make(available_, 1, QRect(10, 10, 150, 200));
    make(chosen_, 2, QRect(260, 10, 150, 200));
    const char* names[] = {"Add", "Remove", "Up", "Down"};
    for (int i = 0; i < 4; ++i) {
      buttons_[i] = new QPushButton(names[i]);
      make(buttons_[i], 3 + i, QRect(170, 20 + 36 * i, 80, 28));
    }
    const int picked[] = {10, 11, 12};
    // The selector is constructed with the fixture, before these widgets exist. Filling comes
    // last, when the lists and buttons can be found by their ids: rows 0 to 7 are available and
    // three others are chosen.
    selector_.Fill(8, nullptr, 3, picked);
    dialog_.show();
    // Focus is granted only in an active window, and several tests check hasFocus. Running the
    // pending events also lets the lists lay out their items, which Centre depends on.
    QApplication::setActiveWindow(&dialog_);
    QApplication::processEvents();
  }

  QPoint Centre(QListWidget* list, int row) { return list->visualItemRect(list->item(row)).center(); }
  void Mouse(QListWidget* list, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    // A move has no button of its own and reports the held ones in `buttons`. A release names the
    // left button, but callers pass NoButton for the state after it. sendEvent returns when the
    // event has been handled, so the checks can follow at once.
    QMouseEvent e(type, at, list->viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &e);
  }
  std::vector<int> Selected(QListWidget* list) {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected()) rows.push_back(i);
    return rows;
  }

  class Named : public CDualListSelector {
   public:
    explicit Named(QWidget* d) : CDualListSelector(d, 1, 2, 3, 4, 5, 6) {}
    void GetItemText(int id, int, std::string& t) override { t = "Item " + std::to_string(id); }
  };
  QApplication* app_ = vlmtest::App();  // before any widget
  QWidget dialog_;
  // The dialog is the parent of the lists and buttons and deletes them, so the fixture holds plain
  // pointers.
  QListWidget* available_ = nullptr;
  QListWidget* chosen_ = nullptr;
  QPushButton* buttons_[4] = {};
  // Declared after the dialog, so it is constructed with a finished dialog and destroyed before
  // it.
  Named selector_{&dialog_};
};

TEST_F(DualListWidgets, DragOfASelectedItemCarriesTheWholeSelection) {
  for (int row : {1, 3, 4}) available_->item(row)->setSelected(true);
  // Row 3 is one of the selected rows 1, 3 and 4, so the press has to keep all three for the drag.
  const QPoint start = Centre(available_, 3);
  Mouse(available_, QEvent::MouseButtonPress, start, Qt::LeftButton);
  Mouse(available_, QEvent::MouseMove, start + QPoint(2, 1), Qt::LeftButton);  // within the drag distance
  EXPECT_EQ(Selected(available_), (std::vector<int>{1, 3, 4})) << "a small move selects nothing new";
  // A QDrag is made as a child of the list, so finding none shows that the small move has not
  // started one.
  EXPECT_EQ(available_->findChild<QDrag*>(), nullptr) << "no drag yet";
  Mouse(available_, QEvent::MouseMove, start + QPoint(3 * QApplication::startDragDistance(), 0), Qt::LeftButton);
  // The drag has run (on the offscreen screen it ends at once); its object lives until the event
  // loop next deletes, long enough to read what it carried.
  auto* drag = available_->findChild<QDrag*>();
  ASSERT_NE(drag, nullptr) << "the move beyond the drag distance starts a drag";
  // The widget's drag carries the same block as EncodeDualListDragData, stored in the mime data
  // under the selector's own format.
  const QByteArray data = drag->mimeData()->data(kDualListDataFormat);
  std::uint32_t source = 0;
  std::vector<int> carried;
  ASSERT_TRUE(DecodeDualListDragData(reinterpret_cast<const std::uint8_t*>(data.constData()), size_t(data.size()),
                                     &source, &carried));
  EXPECT_EQ(source, selector_.Token(CDualListSelector::kAvailable));
  EXPECT_EQ(carried, (std::vector<int>{1, 3, 4}));
}

TEST_F(DualListWidgets, PressOnAnUnselectedItemClearsTheSelectionAndAClickKeepsOne) {
  for (int row : {0, 2}) available_->item(row)->setSelected(true);
  Mouse(available_, QEvent::MouseButtonPress, Centre(available_, 4), Qt::LeftButton);
  EXPECT_EQ(Selected(available_), (std::vector<int>{4}));
  Mouse(available_, QEvent::MouseButtonRelease, Centre(available_, 4), Qt::NoButton);
  // Row 4 is still selected from the click before, so together with 0 and 2 three rows are
  // selected when row 2 is pressed.
  for (int row : {0, 2}) available_->item(row)->setSelected(true);
  Mouse(available_, QEvent::MouseButtonPress, Centre(available_, 2), Qt::LeftButton);
  EXPECT_EQ(Selected(available_), (std::vector<int>{0, 2, 4})) << "pressed on a selected item: all stay";
  Mouse(available_, QEvent::MouseButtonRelease, Centre(available_, 2), Qt::NoButton);
  EXPECT_EQ(Selected(available_), (std::vector<int>{2})) << "released without a drag: only the clicked one";
  EXPECT_TRUE(buttons_[0]->isEnabled());
}

TEST_F(DualListWidgets, DoubleClickMovesTheItemAndFocusesTheOtherList) {
  const QPoint at = Centre(available_, 1);
  Mouse(available_, QEvent::MouseButtonPress, at, Qt::LeftButton);
  Mouse(available_, QEvent::MouseButtonRelease, at, Qt::NoButton);
  // The order in which Qt reports a real double click: press, release, double click, release. The
  // first pair selects the item that the double click then moves.
  Mouse(available_, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  Mouse(available_, QEvent::MouseButtonRelease, at, Qt::NoButton);
  ASSERT_EQ(chosen_->count(), 4);
  // The chosen list started with three items, so the moved one is appended as row 3.
  EXPECT_EQ(chosen_->item(3)->text(), "Item 1");
  EXPECT_TRUE(chosen_->hasFocus());
}

TEST_F(DualListWidgets, ButtonsHandTheFocusToTheListTheyActedOn) {
  struct Case {
    const char* what;
    int button;
    // A pointer to member names the list within the fixture, to be bound to the running test with
    // `this->*`. One table can then say both where to select and where the focus must end up.
    QListWidget* DualListWidgets::*select;
    int row;
    QListWidget* DualListWidgets::*focus;
  } cases[] = {
      {"Add", 0, &DualListWidgets::available_, 0, &DualListWidgets::chosen_},
      {"Remove", 1, &DualListWidgets::chosen_, 0, &DualListWidgets::available_},
      {"Up", 2, &DualListWidgets::chosen_, 1, &DualListWidgets::chosen_},
      {"Down", 3, &DualListWidgets::chosen_, 0, &DualListWidgets::chosen_},
  };
  for (const Case& k : cases) {
    QListWidget* list = this->*k.select;
    list->clearSelection();
    // The lists keep the changes of the earlier cases, so every case selects its row anew. Up uses
    // row 1 and Down row 0, because the first item cannot go up and the last cannot go down.
    list->setCurrentRow(k.row, QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(buttons_[k.button]->isEnabled()) << k.what;
    // The focus moves on only from a button that has it, as the end of this test shows, and
    // click() alone does not give it.
    buttons_[k.button]->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(buttons_[k.button]->hasFocus()) << k.what;
    buttons_[k.button]->click();
    EXPECT_TRUE((this->*k.focus)->hasFocus()) << k.what;
  }
  // A button clicked without the focus (by keyboard shortcut, say) leaves the focus alone.
  available_->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
  // The Down case left the focus in the chosen list. It has to be taken away first, or the last
  // check would fail whatever the button did.
  dialog_.setFocus();
  buttons_[0]->click();
  EXPECT_FALSE(chosen_->hasFocus());
}

TEST_F(DualListWidgets, DragOverShowsTheInsertionMarkWhereTheDropWouldLand) {
  auto mime = std::make_unique<QMimeData>();
  const auto bytes = EncodeDualListDragData(selector_.Token(CDualListSelector::kAvailable), {0, 1});
  mime->setData(kDualListDataFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  // Looked up anew each time by object name, since the mark need not exist before the first
  // accepted drag.
  auto mark = [&] { return chosen_->viewport()->findChild<QWidget*>("dualListInsertionMark"); };
  const QRect item1 = chosen_->visualItemRect(chosen_->item(1));
  // A point below the middle of an item means the position after it, so on item 1 the drop would
  // land at position 2.
  const QPoint lowerHalfOfItem1(20, item1.center().y() + 2);
  QDragEnterEvent enter(lowerHalfOfItem1, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chosen_->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  ASSERT_NE(mark(), nullptr);
  EXPECT_TRUE(mark()->isVisible());
  EXPECT_EQ(mark()->geometry(), QRect(1, item1.bottom(), chosen_->viewport()->width() - 2, 3))
      << "position 2: from 1 above to 2 below the bottom edge of item 1";
  const QRect item0 = chosen_->visualItemRect(chosen_->item(0));
  // In the upper half of item 0 the position is 0, and the mark must jump from the bottom edge of
  // item 1 to the top of the list.
  QDragMoveEvent top(QPoint(20, item0.top() + 2), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chosen_->viewport(), &top);
  EXPECT_TRUE(top.isAccepted());
  EXPECT_EQ(mark()->geometry(), QRect(1, item0.top(), chosen_->viewport()->width() - 2, 3))
      << "position 0: the top rows of item 0";
  QDragLeaveEvent leave;
  QApplication::sendEvent(chosen_->viewport(), &leave);
  // Leaving hides the mark but keeps its widget, so mark() still finds it here.
  EXPECT_FALSE(mark()->isVisible());
  // Back to the available list from the chosen one: taken, without a mark.
  const auto back = EncodeDualListDragData(selector_.Token(CDualListSelector::kChosen), {0});
  mime->setData(kDualListDataFormat, QByteArray(reinterpret_cast<const char*>(back.data()), qsizetype(back.size())));
  QDragEnterEvent home(QPoint(20, 20), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(available_->viewport(), &home);
  EXPECT_TRUE(home.isAccepted());
  auto* availableMark = available_->viewport()->findChild<QWidget*>("dualListInsertionMark");
  // Either the available list never got a mark widget or it is hidden; both count as no mark.
  EXPECT_TRUE(!availableMark || !availableMark->isVisible());
}

// --- Path history ------------------------------------------------------------------------------

class TestHost : public IHostApp {
 public:
  // The registry key name and the profile name become two levels of the path in kKey below, so the
  // three strings have to be changed together.
  TestHost() : profile_("Velmorin") { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_;
};

class PathHistory : public vlmtest::IsolatedTest {
 protected:
  const char* kKey = "Software\\Halvorne\\Velmorin\\Export";
  void SetValue(const char* name, const char* value) {
    plat::HKEY key = nullptr;
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_READ | plat::KEY_SET_VALUE, &key), 0);
    // The stored size of a REG_SZ includes its final zero byte: \"/music/a\" has 8 characters and
    // is written with 9.
    plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value), plat::DWORD(strlen(value) + 1));
    plat::RegCloseKey(key);
  }
  // name=value pairs of the section, read with the raw registry calls.
  std::map<std::string, std::string> Values() {
    std::map<std::string, std::string> out;
    plat::HKEY key = nullptr;
    // A key that was never created reads as an empty map, so a test can compare without a special
    // case.
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_READ, &key) != 0) return out;
    for (plat::DWORD i = 0;; ++i) {
      char name[256];
      // Both sizes are in and out parameters that the call overwrites with the actual lengths.
      // They are set again in each round, or a short value would leave too little room for the
      // next.
      plat::DWORD nameChars = sizeof name, type = 0, size = 4096;
      std::vector<plat::BYTE> data(4096);
      if (plat::RegEnumValue(key, i, name, &nameChars, &type, data.data(), &size) != 0) break;
      // Drops the final zero byte that SetValue counted in. The test for 0 keeps an empty value
      // from wrapping size - 1 round to a huge length.
      out[name] = std::string(reinterpret_cast<char*>(data.data()), size ? size - 1 : 0);
    }
    plat::RegCloseKey(key);
    return out;
  }
  TestHost host_;
};

TEST_F(PathHistory, LoadStopsAtTheFirstGap) {
  SetValue("Path1", "/music/a");
  SetValue("Path2", "/music/b");
  SetValue("Path4", "/music/d");
  // Path3 is missing, so reading ends after two entries and Path4 is not reached although it
  // exists.
  EXPECT_EQ(CPathHistoryCombo::LoadHistory(host_.Profile(), "Export", "Path"),
            (std::vector<std::string>{"/music/a", "/music/b"}));
  EXPECT_TRUE(CPathHistoryCombo::LoadHistory(host_.Profile(), "", "Path").empty()) << "no section, no history";
}

TEST_F(PathHistory, SaveWritesTextFirstAndDeletesTheRest) {
  // Fills all sixteen slots, so that a slot the next save neither writes nor deletes would show up
  // as \"old\".
  for (int i = 1; i <= 16; ++i) SetValue(("Path" + std::to_string(i)).c_str(), "old");
  // The text comes first and its duplicate in the list is skipped: B, then A. Path3 to Path16 must
  // be gone afterwards.
  CPathHistoryCombo::SaveHistory(host_.Profile(), "Export", "Path", "B", {"A", "B"});
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Path1", "B"}, {"Path2", "A"}}));
  // An empty text and an empty list entry take up no slot, so X moves up to Path1.
  CPathHistoryCombo::SaveHistory(host_.Profile(), "Export", "Path", "", {"", "X", "Y"});
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Path1", "X"}, {"Path2", "Y"}}));
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("/p" + std::to_string(i));
  // Together that makes 21 candidates for 16 slots. \"/now\" takes the first, \"/p0\" the second
  // and \"/p14\" the last; \"/p15\" to \"/p19\" fall away.
  CPathHistoryCombo::SaveHistory(host_.Profile(), "Export", "Path", "/now", twenty);
  const auto v = Values();
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v.at("Path1"), "/now");
  EXPECT_EQ(v.at("Path16"), "/p14") << "the text and the first 15 others";
}

TEST_F(PathHistory, ComboLoadsSavesAndBrowsesForAFolder) {
  vlmtest::App();
  // The field is given no profile of its own, so the host has to be set before it loads its
  // history. It is taken back at the end because host_ goes away with the fixture.
  SetHostApp(&host_);
  SetValue("Dir1", "/music/one");
  SetValue("Dir2", "/music/two");
  QWidget dialog;
  auto* combo = new QComboBox(&dialog);
  combo->setProperty("dlgId", 10);
  auto* button = new QPushButton("...", &dialog);
  button->setProperty("dlgId", 11);
  struct Counting : CPathHistoryCombo {
    using CPathHistoryCombo::CPathHistoryCombo;
    void OnPathChosen() override { ++chosen; }
    int chosen = 0;
  } field(&dialog, 10, 11, 0, nullptr, "Export", "Dir", CPathHistoryCombo::kFolderMode);
  // Attaching loads the history, and its first entry becomes the text.
  field.Attach(nullptr);
  EXPECT_EQ(field.GetText(), "/music/one");
  std::string askedTitle;
  // Answers in place of the folder dialog. The runner is shared by the class and refers to a local
  // variable, so it is removed right after the click.
  CPathHistoryCombo::SetFolderRunner([&](const std::string& title) {
    askedTitle = title;
    return std::string("/music/new");
  });
  button->click();
  CPathHistoryCombo::SetFolderRunner(nullptr);
  EXPECT_EQ(field.chosen, 1);
  EXPECT_EQ(field.GetText(), "/music/new");
  field.SaveHistory();
  // The new folder goes in front and the two loaded ones move down by one slot.
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Dir1", "/music/new"}, {"Dir2", "/music/one"}, {"Dir3", "/music/two"}}));
  SetHostApp(nullptr);
}

TEST(PathHistoryRules, BrowseStartsWithoutTrailingSeparators) {
  // Separators of both kinds are stripped from the end until another character is met; those
  // inside the path stay. A path made of nothing else ends up empty.
  EXPECT_EQ(CPathHistoryCombo::BrowseStartFile("/a/b//\\"), "/a/b");
  EXPECT_EQ(CPathHistoryCombo::BrowseStartFile("/a/b.txt"), "/a/b.txt");
  EXPECT_EQ(CPathHistoryCombo::BrowseStartFile("///"), "");
}

// --- Open and save dialog ----------------------------------------------------------------------

void PutBuffer(COpenSaveDialog& d, const std::string& bytes) {
  // Zeroing the whole buffer first means that whatever follows the new bytes reads as the end of
  // the list, and no name from a longer earlier result is left behind.
  std::fill(d.FileBuffer(), d.FileBuffer() + COpenSaveDialog::kFileBufferSize, '\0');
  std::copy(bytes.begin(), bytes.end(), d.FileBuffer());
}

std::vector<std::string> WalkAll(const COpenSaveDialog& d) {
  std::vector<std::string> out;
  const char* pos = d.GetStartPosition();
  // GetNextPathName moves `pos` on and sets it to null after the last name. The guard turns a walk
  // that would not end into a failed comparison instead of a hang.
  for (int guard = 0; pos && guard < 100; ++guard) out.push_back(d.GetNextPathName(pos));
  return out;
}

TEST(OpenSaveDialog, WalksSelectionsInBothForms) {
  {
    COpenSaveDialog d(plat::TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT, nullptr, nullptr);
    // The constructor adds 0x880000 to the flags it is given.
    EXPECT_EQ(d.Flags(), OFN_ALLOWMULTISELECT | 0x880000u);
    // The explicit length keeps the zero bytes, at which a plain literal would stop: 7 for the
    // folder and 6 for each of three names make 25. The walk joins the folder to every name after
    // it.
    PutBuffer(d, std::string("/music\0a.mp3\0b.mp3\0c.mp3\0", 25));
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"}));
    // One string with nothing after it is a complete path, not a folder, and comes back as it
    // stands.
    PutBuffer(d, "/music/only.mp3");
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/music/only.mp3"}));
    PutBuffer(d, std::string("/\0x\0", 4));
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/x"})) << "a folder ending in a separator gets none added";
  }
  {
    COpenSaveDialog d(plat::TRUE, nullptr, nullptr, 0, nullptr, nullptr);
    PutBuffer(d, std::string("/music\0a.mp3\0", 13));
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/music"})) << "without multiple selection: the whole buffer";
  }
}

TEST(OpenSaveDialog, InitialFileAndFilter) {
  vlmtest::TempEnv env;
  // The folder must really exist, since that is what sets this case apart from a file name without
  // an extension.
  std::filesystem::create_directories(env.path("folder"));
  COpenSaveDialog onFolder(plat::TRUE, "txt", env.path("folder").c_str(), 0, nullptr, nullptr);
  EXPECT_EQ(onFolder.GetPathName(), "") << "an existing folder starts empty";
  COpenSaveDialog noName(plat::TRUE, "txt", "/some/dir/", 0, nullptr, nullptr);
  EXPECT_EQ(noName.GetPathName(), "");
  COpenSaveDialog named(plat::FALSE, "txt", "/some/list.txt", 0, "Lists (*.txt)|*.txt|All files|*.*;*||", nullptr);
  EXPECT_EQ(named.GetPathName(), "/some/list.txt");
  // Each bar becomes a zero byte and the list ends with an additional one: 14 + 6 + 10 + 6 + 1 =
  // 37 bytes.
  EXPECT_EQ(named.Filter(), std::string("Lists (*.txt)\0*.txt\0All files\0*.*;*\0\0", 37));
  // A caption that already shows its pattern is used as it is. \"All files\" does not, so the
  // patterns are added in brackets, with the semicolon turned into a space.
  EXPECT_EQ(named.NameFilters(), (std::vector<std::string>{"Lists (*.txt)", "All files (*.* *)"}));
  const std::string huge(100000, 'a');
  COpenSaveDialog longName(plat::TRUE, nullptr, ("/" + huge).c_str(), 0, nullptr, nullptr);
  // The name has 100001 characters and is cut so that one byte of the buffer stays free for the
  // final zero.
  EXPECT_EQ(longName.GetPathName().size(), COpenSaveDialog::kFileBufferSize - 1);
}

TEST(OpenSaveDialog, DoModalAnswersFromTheRunner) {
  COpenSaveDialog d(plat::TRUE, nullptr, "/start.txt", OFN_ALLOWMULTISELECT, nullptr, nullptr);
  // The runner takes the place of the real dialog: it sees the prepared buffer and writes its
  // answer into it, and its result decides between IDOK and IDCANCEL.
  COpenSaveDialog::SetRunner([](COpenSaveDialog& dialog) {
    EXPECT_EQ(dialog.GetPathName(), "/start.txt");
    // \"/start.txt\" fills bytes 0 to 9 and its zero is byte 10, so byte 11 is the first one
    // beyond the string.
    EXPECT_EQ(dialog.FileBuffer()[11], '\0') << "the buffer is cleared after the first string";
    PutBuffer(dialog, std::string("/d\0x\0y\0", 7));
    return true;
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/d/x", "/d/y"}));
  COpenSaveDialog::SetRunner([](COpenSaveDialog&) { return false; });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  COpenSaveDialog::SetRunner(nullptr);
}

TEST(OpenSaveDialog, TheRealDialogShowsItsColumnsWhole) {
  vlmtest::App();
  vlmtest::TempEnv env;
  const std::filesystem::path folder = env.path("catalogs");
  std::filesystem::create_directories(folder / "Older catalogs");
  vlmtest::WriteFile(folder / "Collection of compact discs, 2024.tkb", "x");
  vlmtest::WriteFile(folder / "Another catalog.tkb", "x");
  // Starts out as a failure and is cleared only once the dialog has been examined, so a callback
  // that is never called cannot pass for success.
  std::vector<std::string> cut = {"the dialog never came up"};
  // Registered before DoModal, which blocks until its window closes; from there on only this
  // callback can look at the dialog.
  vlmtest::AnswerNextModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
      cut = {"the modal window is no file dialog"};
      // Any other modal window has to be closed too, or DoModal would never return.
      modal->close();
      return;
    }
    // Three entries are expected, the subfolder and two files. `dialog` is captured by value
    // because it is local to the outer callback, which may have returned by the time this one
    // runs.
    vlmtest::WhenFileDialogListed(dialog, 3, [&, dialog](const vlmtest::FileDialogColumns& seen) {
      cut.clear();
      if (!seen.listed) cut.push_back("the folder was never listed");
      for (const auto& c : seen.columns)
        if (c.width < c.needed) cut.push_back(c.heading + " " + std::to_string(c.width) + " < " + std::to_string(c.needed));
      if (seen.Total() > seen.viewport) cut.push_back("the columns reach past the list");
      // Rejecting ends the modal loop and gives the IDCANCEL that is checked below.
      dialog->reject();
    });
  });
  // As the player asks for a catalog that was not found where it was looked for.
  COpenSaveDialog d(plat::TRUE, "tkb", (folder / "missing.tkb").c_str(), OFN_FILEMUSTEXIST,
                    "Catalogs (*.tkb)|*.tkb||", nullptr);
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(cut.empty()) << cut.front();
}

// --- Hyperlink ---------------------------------------------------------------------------------

TEST(HyperLink, ColourByState) {
  struct Case {
    DWORD style;
    // Several states can be set at once, and the rows fix their order: with 0x02 the hover colour
    // beats visited, and active beats visited unless 0x40 is set.
    BOOL hover, active, visited;
    COLORREF expected;
  } cases[] = {
      {0x15, 0, 0, 0, RGB(0, 0, 255)},   {0x15, 1, 0, 0, RGB(0, 0, 255)},  // hover colour needs 0x02
      {0x17, 1, 0, 1, RGB(255, 0, 0)},   {0x15, 0, 0, 1, RGB(128, 0, 128)},
      {0x15, 0, 1, 1, RGB(0, 0, 255)},   {0x55, 0, 1, 1, RGB(128, 0, 128)},  // 0x40: never the active colour
  };
  for (const Case& k : cases) {
    CHyperLink link;
    link.style = k.style;
    link.hover = k.hover;
    link.active = k.active;
    link.visited = k.visited;
    EXPECT_EQ(link.TextColour(), k.expected) << std::hex << k.style << k.hover << k.active << k.visited;
  }
}

TEST(HyperLink, ErrorTexts) {
  EXPECT_EQ(CHyperLink::LinkErrorText(2), "Can't open link:\n\nThe specified file was not found.");
  // The space after the full stop belongs to the expected text.
  EXPECT_EQ(CHyperLink::LinkErrorText(26), "Can't open link:\n\nA sharing violation occurred. ");
  // A code without a text of its own is shown as a number, negative ones included.
  EXPECT_EQ(CHyperLink::LinkErrorText(99), "Can't open link:\n\nUnknown Error (99) occurred.");
  EXPECT_EQ(CHyperLink::LinkErrorText(-1), "Can't open link:\n\nUnknown Error (-1) occurred.");
}

TEST(HyperLink, AutoSizeRectangles) {
  const RECT w{10, 20, 110, 60};  // 100 x 40
  struct Case {
    DWORD style;
    // For a text of 30 x 12. Centred it starts at 10 + (100 - 30) / 2 = 45, right-aligned at 110 -
    // 30 = 80, and SS_CENTERIMAGE puts the top at 20 + (40 - 12) / 2 = 34.
    RECT expected;
  } cases[] = {
      {0, {10, 20, 40, 32}},
      {SS_CENTER, {45, 20, 75, 32}},
      {SS_RIGHT, {80, 20, 110, 32}},
      {SS_CENTERIMAGE, {10, 34, 40, 46}},
      {SS_CENTER | SS_CENTERIMAGE, {45, 34, 75, 46}},
  };
  for (const Case& k : cases) EXPECT_EQ(CHyperLink::AutoSizeRect(w, 30, 12, k.style, 0, 0), k.expected) << k.style;
  // The last two arguments enlarge the text's size: 30 + 4 by 12 + 2 gives 34 x 14 from the same
  // corner.
  EXPECT_EQ(CHyperLink::AutoSizeRect(w, 30, 12, 0, 4, 2), (RECT{10, 20, 44, 34}));
}

TEST(HyperLink, ClickOpensTheTargetAndMarksItVisited) {
  vlmtest::App();
  vlmtest::TempEnv env;
  QWidget dialog;
  CHyperLink link;
  ASSERT_TRUE(link.Create("Home page", 0, RECT{5, 5, 300, 30}, &dialog, 77));
  EXPECT_EQ(FindDlgItem(&dialog, 77), link.GetLabel());
  EXPECT_EQ(link.GetURL(), "Home page") << "an empty URL takes the text";
  link.SetURL("https://example.invalid/a b");
  EXPECT_EQ(link.GetLabel()->toolTip(), "https://example.invalid/a b");
  EXPECT_TRUE(link.GetLabel()->font().underline());
  // A stand-in opener that records its one argument. The record appears whole (renamed into
  // place), so that the wait below never reads a file the opener is still writing.
  const auto script = env.path("opener.sh"), record = env.path("opened.txt");
  vlmtest::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".part\" && mv \"" +
                                 record.string() + ".part\" \"" + record.string() + "\"\n");
  // The opener is started as a program, so the script needs the right to be executed.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  SetUrlOpener(script.c_str());
  // A click is a press followed by a release on the link, so both handlers are called in that
  // order.
  link.OnLButtonDown();
  link.OnLButtonUp();
  EXPECT_TRUE(link.visited);
  EXPECT_EQ(link.TextColour(), RGB(0, 0, 255)) << "still active after the click";
  // Losing the focus ends the active state, and only then does the visited colour show.
  link.OnKillFocus();
  EXPECT_EQ(link.TextColour(), RGB(128, 0, 128));
  // The opener runs as a process of its own, so its record may appear later. The wait lasts at
  // most 200 x 10 ms, about two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) QThread::msleep(10);
  // The space in the URL arrives inside one argument: the script records only its first, so a
  // split at the space would lose the \"b\".
  EXPECT_EQ(vlmtest::ReadFile(record), "https://example.invalid/a b");
  std::string reported;
  CHyperLink::SetErrorReporter([&](const std::string& t) { reported = t; });
  // An opener that does not exist makes the start fail. The error must then be reported and the
  // link must not count as visited.
  SetUrlOpener((env.path("missing-opener")).c_str());
  CHyperLink other;
  other.SetURL("x");
  // The space bar opens the link as a click does, here on a link that has no label at all.
  other.OnKeyDown(Qt::Key_Space);
  EXPECT_EQ(reported.rfind("Can't open link:\n\n", 0), 0u);
  EXPECT_FALSE(other.visited);
  CHyperLink::SetErrorReporter(nullptr);
  SetUrlOpener(nullptr);
}

// A page that lets the link go with its label deletes it from the label's `destroyed`, which a
// widget announces when only its QWidget part is left: the link must no longer take it for a
// label, neither in its handler nor while it detaches.
TEST(HyperLink, ALabelOnItsWayOutIsNoLongerTheLinks) {
  vlmtest::App();
  struct Case {
    const char* what;
    bool created;  // made by the link inside the dialog, else the dialog's own label attached
  } cases[] = {{"an attached label", false}, {"a label the link made", true}};
  for (const Case& c : cases) {
    auto dialog = std::make_unique<QWidget>();
    // A plain pointer, because the handler below deletes the link while its label is being
    // destroyed.
    auto* link = new CHyperLink;
    if (c.created) {
      ASSERT_TRUE(link->Create("Gallery", 0, RECT{5, 5, 200, 25}, dialog.get(), 12)) << c.what;
    } else {
      link->Attach(new QLabel(QStringLiteral("Gallery"), dialog.get()));
    }
    QLabel* label = link->GetLabel();
    ASSERT_NE(label, nullptr) << c.what;
    bool handled = false;
    // Both results start with the values that would fail the checks, so a handler that never ran
    // cannot look like a pass.
    QLabel* seen = label;
    BOOL textSet = plat::TRUE;
    QObject::connect(label, &QObject::destroyed, [&] {
      handled = true;
      seen = link->GetLabel();
      textSet = link->SetLinkText("late");
      // Deleting the link here makes it detach in the middle of the label's destruction, the
      // moment this test is about.
      delete link;
    });
    // Destroys the label as a child of the dialog, which runs the handler above before reset()
    // returns.
    dialog.reset();
    EXPECT_TRUE(handled) << c.what;
    EXPECT_EQ(seen, nullptr) << c.what << ": the dying widget is no label any more";
    EXPECT_FALSE(textSet) << c.what << ": no text goes to it";
  }
}

// --- Image button ------------------------------------------------------------------------------

TEST(ImageButton, LayoutTable) {
  ImageButtonInput base;
  base.item = RECT{0, 0, 60, 24};
  struct Case {
    const char* what;
    UINT state;
    bool themed, hot, text;
    // Filled in only for cases with a text, and compared only there. The block is 20 of text, 4 of
    // gap and 11 of image: the text starts at 12, so the image starts at 12 + 20 + 4 = 36.
    RECT textRect;
    LONG imageLeft, imageTop;
    // The image index goes from 4 to 5 for a disabled button. The theme state is 1 at rest, 2 hot,
    // 3 pressed, 4 disabled and 5 focused; in the disabled row, disabled wins over hot.
    int index, themeState;
  } cases[] = {
      // Content 2..58 x 2..22: 56 x 20. Image alone: left 2 + (56 - 11) / 2 = 24, top 2 + 5 = 7.
      {"image only, classic", 0, false, false, false, {}, 24, 7, 4, 1},
      {"image only, themed", 0, true, false, false, {}, 25, 8, 4, 1},
      {"image only, pressed classic", ODS_SELECTED, false, false, false, {}, 25, 8, 4, 3},
      // Text 20 x 14: block 35 x 14 in the middle of the 60 x 24 button: ((60 - 35) / 2, (24 - 14) / 2).
      {"text and image", 0, false, false, true, {12, 5, 32, 19}, 36, 7, 4, 1},
      {"pressed classic moves the block", ODS_SELECTED, false, false, true, {13, 6, 33, 20}, 37, 8, 4, 3},
      {"disabled", ODS_DISABLED, true, true, false, {}, 25, 8, 5, 4},
      {"hot", 0, true, true, false, {}, 25, 8, 4, 2},
      {"focused", ODS_FOCUS, true, false, false, {}, 25, 8, 4, 5},
  };
  for (const Case& k : cases) {
    ImageButtonInput in = base;
    in.itemState = k.state;
    in.themed = k.themed;
    in.hot = k.hot;
    in.hasText = k.text;
    in.textWidth = 20;
    in.textHeight = 14;
    const ImageButtonLayout l = ComputeImageButtonLayout(in);
    if (k.text) {
      EXPECT_EQ(l.textRect, k.textRect) << k.what;
    }
    EXPECT_EQ(l.imageRect.left, k.imageLeft) << k.what;
    EXPECT_EQ(l.imageRect.top, k.imageTop) << k.what;
    EXPECT_EQ(l.imageIndex, k.index) << k.what;
    EXPECT_EQ(l.themeState, k.themeState) << k.what;
  }
  ImageButtonInput narrow = base;
  narrow.item = RECT{0, 0, 10, 10};
  narrow.hasText = true;
  narrow.textWidth = 100000;
  // The caption is 100000 wide in a button of 10, so the room left for the text is limited to 0
  // and does not turn negative.
  EXPECT_EQ(ComputeImageButtonLayout(narrow).textRect.Width(), 0) << "a caption never gets negative room";
}

TEST(ImageButton, BuiltInAndCustomImages) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  QPushButton button("Go");
  button.resize(60, 24);
  CImageButton b;
  b.Attach(&button);
  const QImage shot = button.grab().toImage();  // paints, which loads the strip
  EXPECT_EQ(b.Images().GetImageCount(), 16) << "bitmap 206: eight pairs of 11 x 10 (the sheets use pair 7)";
  EXPECT_FALSE(shot.isNull());
  QImage custom(20, 16, QImage::Format_RGB32);
  custom.fill(QColor(255, 0, 255));
  // The custom picture replaces the whole strip: one image remains and the width follows the
  // picture, 20 instead of 11.
  b.SetImage(CImageButton::kCustomImage, &custom);
  EXPECT_EQ(b.ImageWidth(), 20);
  EXPECT_EQ(b.Images().GetImageCount(), 1);
  EXPECT_EQ(qAlpha(b.Images().Image(0).pixel(3, 3)), 0) << "magenta is transparent";
  // Choosing a built-in image again has to undo the custom one, including its width.
  b.SetImage(3);
  EXPECT_EQ(b.ImageWidth(), 11);
}

TEST(ImageButton, CaptionBlockStandsInTheMiddleOfTheButton) {
  struct Case {
    const char* what;
    RECT item;
    int textHeight;
    bool themed;
    UINT state;
    // Only a pressed classic button moves its block, by one pixel each way; the themed one stays
    // where it is.
    int shift;  // pixels right and down of the middle
  } cases[] = {
      {"classic, even room", RECT{0, 0, 96, 26}, 14, false, 0, 0},
      {"classic, odd room", RECT{0, 0, 97, 25}, 14, false, 0, 0},
      {"themed, tall text", RECT{0, 0, 80, 30}, 17, true, 0, 0},
      {"themed, pressed", RECT{0, 0, 80, 24}, 14, true, ODS_SELECTED, 0},
      {"classic, pressed", RECT{0, 0, 80, 24}, 14, false, ODS_SELECTED, 1},
      {"offset item", RECT{10, 40, 106, 66}, 15, false, 0, 0},
  };
  for (const Case& k : cases) {
    ImageButtonInput in;
    in.item = k.item;
    in.themed = k.themed;
    in.itemState = k.state;
    in.hasText = true;
    in.textWidth = 40;
    in.textHeight = k.textHeight;
    const ImageButtonLayout l = ComputeImageButtonLayout(in);
    const RECT block{l.textRect.left, l.textRect.top, l.imageRect.right, l.textRect.bottom};
    // Twice the centres, so that half pixels count: a block with an odd amount of room round it
    // sits at most half a pixel off.
    EXPECT_NEAR(block.top + block.bottom - 2 * k.shift, k.item.top + k.item.bottom, 1) << k.what;
    // The right edge is rebuilt from the text's edge, the gap of 4 and the image width, so the
    // horizontal check covers the caption and the picture as one block.
    const int blockLeft = l.textRect.left, blockRight = l.textRect.right + 4 + in.imageWidth;
    EXPECT_NEAR(blockLeft + blockRight - 2 * k.shift, k.item.left + k.item.right, 1) << k.what;
  }
}

// Rows of dark pixels inside a band of columns: where the caption's glyphs are.
std::pair<int, int> InkRows(const QImage& image, int left, int right) {
  // Returns the first and last dark row, or -1 for both when the band holds no ink. `right` is
  // exclusive, as in a RECT.
  int top = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = left; x < right; ++x)
      if (qGray(image.pixel(x, y)) < 100) {
        if (top < 0) top = y;
        bottom = y;
      }
  return {top, bottom};
}

TEST(ImageButton, CaptionGlyphsAreCentredLikeAPlainButtonCaption) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  // Runs once with themes at 0 and once at -1, because the two ways of drawing must put the
  // caption on the same rows. The value -1 is also what the test leaves behind.
  for (int themes : {0, -1}) {
    SetThemesEnabled(themes);
    QPushButton button("Browse");
    button.setFont(font);
    button.resize(96, 26);
    CImageButton b;
    b.Attach(&button);
    const QImage shot = button.grab().toImage();
    // The same caption drawn in the middle of the button's rectangle is the measure.
    QImage reference(button.size(), QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
      QPainter p(&reference);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(reference.rect(), Qt::AlignCenter, "Browse");
    }
    // The layout is computed again just to learn which columns hold the caption; the dark pixels
    // of the picture beside it would otherwise count as glyphs.
    ImageButtonInput in;
    in.item = RECT{0, 0, 96, 26};
    in.hasText = true;
    in.textWidth = QFontMetrics(font).horizontalAdvance("Browse");
    in.textHeight = QFontMetrics(font).height();
    const ImageButtonLayout l = ComputeImageButtonLayout(in);
    const auto got = InkRows(shot, l.textRect.left, l.textRect.right);
    const auto want = InkRows(reference, 0, reference.width());
    // No ink at all would give -1, and comparing rows makes sense only once the caption was really
    // drawn.
    ASSERT_GE(got.first, 0) << "themes " << themes;
    EXPECT_EQ(got.first, want.first) << "top of the glyphs, themes " << themes;
    EXPECT_EQ(got.second, want.second) << "baseline, themes " << themes;
  }
  SetThemesEnabled(-1);
}

// The platform's owner-draw record is the one the common library's drawers take: a dialog's
// owner-drawn button can hand its item straight to the image button's drawer.
TEST(ImageButton, DrawsForAPlatformOwnerDrawButton) {
  static_assert(std::is_same_v<DRAWITEMSTRUCT, plat::DRAWITEMSTRUCT>, "one owner-draw record");
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  struct Forward : plat::OwnerDrawClient {
    CImageButton* drawer = nullptr;
    // The item is passed on as it is, without a conversion, which works only because both names
    // stand for the same type.
    void DrawItem(plat::DRAWITEMSTRUCT& item) override { drawer->DrawItem(&item); }
  } forward;
  // This drawer is never attached to a button, so whatever it needs to know about the button has
  // to come from the item.
  CImageButton drawer;
  forward.drawer = &drawer;
  plat::OwnerDrawButton button(&forward, 42);
  button.setText("Go");
  button.resize(60, 24);
  QPushButton plain("Go");
  plain.resize(60, 24);
  CImageButton attached;
  attached.Attach(&plain);
  // A comparison of every pixel, so both buttons need the same caption and the same size.
  EXPECT_EQ(button.grab().toImage(), plain.grab().toImage())
      << "the same caption and picture, whichever way the item came";
}

// --- Placeholder button ------------------------------------------------------------------------

TEST(PlaceholderButton, MenuLinesAndInsertion) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  // An entry with a null token is a separator and yields an empty menu line. With the English
  // library loaded, string 5488 reads \"Choose a folder\".
  static const PlaceholderEntry table[] = {{"%a", 5488}, {nullptr, 0}, {"R&B", 5488}};
  QWidget dialog;
  auto* edit = new QLineEdit(&dialog);
  auto* button = new QPushButton(&dialog);
  CPlaceholderButton p(&dialog, 1, 2);
  p.Attach(table, 3, edit, button);
  const auto lines = p.MenuLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Choose a folder\t%a");
  EXPECT_EQ(lines[1], "");
  // A single ampersand in a menu marks a shortcut letter, so it is doubled for display. The token
  // inserted into the edit field keeps just one.
  EXPECT_EQ(lines[2], "Choose a folder\tR&&B");
  // After Attach the edit field answers this message with 1, while another number such as 0x524
  // still gives 0.
  EXPECT_EQ(plat::SendControlMessage(edit, VLM_MSG_KEEP_SELECTION), 1);
  EXPECT_EQ(plat::SendControlMessage(edit, 0x524), 0);
  p.SetText("Now: ");
  edit->setCursorPosition(5);
  // Commands count from 1, so 3 is the last entry of the table. Three characters inserted at
  // position 5 leave the caret at 8.
  p.ChooseCommand(3);
  EXPECT_EQ(edit->text(), "Now: R&B");
  EXPECT_EQ(edit->cursorPosition(), 8) << "the caret stays where the token ended";
  // Selects \"Now\", which the token must replace: \"%a\" goes in and \": R&B\" stays.
  edit->setSelection(0, 3);
  CPlaceholderButton::SetMenuRunner([](const std::vector<std::string>&) { return 1; });
  button->click();
  EXPECT_EQ(edit->text(), "%a: R&B");
  // A menu closed without a choice returns 0, the reason why the commands start at 1.
  CPlaceholderButton::SetMenuRunner([](const std::vector<std::string>&) { return 0; });
  button->click();
  // 2 is the separator, 4 lies past the three entries and -1 is below the range.
  for (int bad : {2, 4, -1}) p.ChooseCommand(bad);
  EXPECT_EQ(edit->text(), "%a: R&B") << "cancel, separator and ids out of range insert nothing";
  CPlaceholderButton::SetMenuRunner(nullptr);
}

// --- Auto-width combo box ----------------------------------------------------------------------

TEST(AutoComboBox, DropDownWidthRules) {
  CAutoComboBox c;
  // Makes a measuring function from a list of widths. The copy held by the lambda keeps the list
  // alive after the call.
  auto widths = [](std::vector<int> w) { return [w](int i) { return w[size_t(i)]; }; };
  // The arguments are the item count, the measuring function, the scroll bar's width and the
  // current width. The result is the new width, here 0 + 17 + 10, or -1 for no change.
  EXPECT_EQ(c.DropDownWidth(0, widths({}), 17, 0), 27) << "an empty list still gets the scroll bar and 10";
  EXPECT_EQ(c.flags & CAutoComboBox::kMeasuredBit, 1u);
  EXPECT_EQ(c.DropDownWidth(1, widths({300}), 17, 27), -1) << "measured: later items do not widen it";
  // Clears the measured bit, so the next call measures again.
  c.OnDestroy();
  int measured = 0;
  auto counting = [&](int i) {
    ++measured;
    return std::vector<int>{100, 600, 50}[size_t(i)];
  };
  // The text width is capped at 440. The second item, with 600, reaches the cap, so the third is
  // not measured.
  EXPECT_EQ(c.DropDownWidth(3, counting, 17, 0), 440 + 17 + 10);
  EXPECT_EQ(measured, 2) << "measuring stops at the cap";
  c.OnDestroy();
  // The items need 100 + 17 + 10 = 127, less than the current 500, so the width is left alone.
  EXPECT_EQ(c.DropDownWidth(1, widths({100}), 17, 500), -1) << "never shrinks";
  CAutoComboBox off;
  off.flags = CAutoComboBox::kAutoWidthOffBit;
  EXPECT_EQ(off.DropDownWidth(1, widths({100}), 17, 0), -1);
  // Forgets the measurement but not the switch: automatic width stays off.
  off.OnDestroy();
  EXPECT_EQ(off.flags, CAutoComboBox::kAutoWidthOffBit);
  struct Changed : CAutoComboBox {
    // A subclass that reports changed items is measured at every call, so the second one can grow
    // from 37 to 300 + 17 + 10 = 327.
    BOOL HasItemsChanged() const override { return plat::TRUE; }
  } changed;
  changed.DropDownWidth(1, widths({10}), 17, 0);
  EXPECT_EQ(changed.DropDownWidth(1, widths({300}), 17, 37), 327);
}

TEST(AutoComboBox, WidensTheRealPopup) {
  vlmtest::App();
  QComboBox combo;
  // Far narrower than the long item, so the popup has to be widened to show it.
  combo.resize(80, 24);
  combo.addItem("short");
  const QString wide = "A rather long item that is wider than the closed combo box";
  combo.addItem(wide);
  CAutoComboBox c;
  c.Attach(&combo);
  combo.show();
  combo.showPopup();
  // The same sum as in the rules above, with the real scroll bar's width. It holds as long as the
  // long text stays below the cap of 440.
  const int expected = QFontMetrics(combo.font()).horizontalAdvance(wide) +
                       combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo) + 10;
  EXPECT_EQ(c.GetDroppedWidth(), expected);
  // At least, not exactly: the popup's window may be wider than the list's own measure, for
  // instance by its frame.
  EXPECT_GE(combo.view()->window()->width(), expected);
  combo.hidePopup();
}

}  // namespace
