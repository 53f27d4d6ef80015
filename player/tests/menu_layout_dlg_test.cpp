// The tray-menu layout dialog: its model of the two lists without a widget, then the dialog over
// the player's settings with the English texts, its drops (from its own lists and from outside),
// and, under a real X display, a picture of it.
#include "menu_layout_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "catalog_connection.h"
#include "player_fixture.h"
#include "player_ids.h"
#include "popup_menu.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/message_box.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using player::kSeparatorEntry;
using player::MenuLayoutModel;
using player::TrayLayoutItem;
using List = MenuLayoutModel::List;
using player::ID_ABOUT;
using player::ID_EJECT;
using player::ID_EXIT;
using player::ID_NEXT;
using player::ID_PLAY_PAUSE;
using player::ID_PREVIOUS;
using player::ID_STOP;

// Gives any id a text made from the id itself, so a test can compute the text it expects. The
// ampersand is there to be removed: 32022 yields "&Cmd 32022", which the model has to show as "Cmd
// 32022".
bool FakeText(plat::UINT id, std::string* text) {
  *text = "&Cmd " + std::to_string(id);
  return true;
}

// The commands of the layout list, 0 for a separator.
std::vector<plat::UINT> Commands(const MenuLayoutModel& m, const std::vector<int>& entries) {
  // An entry of either list is an index into elements(), not a command id. kSeparatorEntry is no
  // such index, so it has to be tested before elements() is subscripted.
  std::vector<plat::UINT> out;
  for (int e : entries) out.push_back(e == kSeparatorEntry ? 0 : m.elements()[e].command);
  return out;
}
// Both helpers return a copy, so a result taken before an edit still holds the old order and can
// be compared with the list afterwards.
std::vector<plat::UINT> LayoutCommands(const MenuLayoutModel& m) { return Commands(m, m.layout()); }
std::vector<plat::UINT> AvailableCommands(const MenuLayoutModel& m) { return Commands(m, m.available()); }

// The default layout as the dialog shows it: every command in its place, the ones beyond the
// table included.
std::vector<plat::UINT> ShownDefault(int context) {
  // The copy into a vector lets a test compare the default directly with LayoutCommands() and turn
  // it into an expected result with a swap or an erase.
  const auto layout = player::DefaultTrayLayout(context);
  return {layout.begin(), layout.end()};
}

// Every command the dialog lists: the table's rows, then the extra commands.
std::vector<player::TrayCommand> ListedCommands() {
  // The order matters here: the model's elements are compared with these rows index by index, and
  // the expected available lists are built by walking them.
  std::vector<player::TrayCommand> rows(player::TrayCommandTable.begin(), player::TrayCommandTable.end());
  rows.insert(rows.end(), player::ExtraTrayCommands.begin(), player::ExtraTrayCommands.end());
  return rows;
}

// Holds a model that knows its commands but has no context loaded yet. A test calls Load() before
// it looks at the lists or edits them, and gtest builds a new fixture per test, so no edit carries
// over.
class LayoutModel : public ::testing::Test {
 protected:
  MenuLayoutModel m{player::BuildMenuCommandElements(FakeText)};
  // Gives the first matching row, so 0 finds the topmost separator. A command that is not in the
  // layout gives the layout's size, which is no valid row.
  int IndexInLayout(plat::UINT command) {
    auto v = LayoutCommands(m);
    return static_cast<int>(std::find(v.begin(), v.end(), command) - v.begin());
  }
};

// ---- The command array and loading ----------------------------------------------------------------

TEST_F(LayoutModel, ElementsFollowTheTableThenTheExtraCommandsWithTheirTextsWithoutAmpersands) {
  const auto listed = ListedCommands();
  // This has to be an ASSERT, as the loop below subscripts the listed rows with the model's own
  // count.
  ASSERT_EQ(m.elements().size(), listed.size());
  for (std::size_t i = 0; i < m.elements().size(); ++i) {
    EXPECT_EQ(m.elements()[i].command, listed[i].command);
    EXPECT_EQ(m.elements()[i].contextMask, listed[i].contextMask);
    EXPECT_EQ(m.elements()[i].text, "Cmd " + std::to_string(listed[i].command));
  }
  // Every command of a built-in layout is listed, so the dialog can show each default in place.
  for (int context = 0; context < player::kTrayMenuContextCount; ++context)
    for (plat::UINT command : player::DefaultTrayLayout(context)) {
      // A 0 in a default layout is a separator and has no row in the table. For real commands the
      // context number is a bit position: context 2 is looked up as mask value 4.
      if (command == 0) continue;
      EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& row) {
        return row.command == command && (row.contextMask & (1u << context));
      })) << command << " in context " << context;
    }
}

// A null pointer passed to Load() means that nothing is stored and brings up the default. That
// differs from a pointer to an empty vector, which is a stored layout without entries and is shown
// empty.
TEST_F(LayoutModel, WithoutAStoredLayoutEachContextShowsItsDefaultAndOffersTheRestOfItsCommands) {
  for (int context = 0; context < player::kTrayMenuContextCount; ++context) {
    SCOPED_TRACE(context);
    m.Load(context, nullptr);
    EXPECT_EQ(LayoutCommands(m), ShownDefault(context));
    EXPECT_EQ(m.layoutSelection(), 0);
    EXPECT_FALSE(m.modified());
    const auto available = AvailableCommands(m);
    ASSERT_FALSE(available.empty());
    EXPECT_EQ(available[0], 0u) << "the available list starts with a separator";
    // The expected list is one separator, then, in table order, the rows whose mask has this
    // context's bit and which the default layout does not already use. A command is thus in one of
    // the two lists, not in both.
    std::vector<plat::UINT> expected{0};
    for (const auto& row : ListedCommands()) {
      const auto shown = ShownDefault(context);
      if ((row.contextMask & (1u << context)) && std::find(shown.begin(), shown.end(), row.command) == shown.end())
        expected.push_back(row.command);
    }
    EXPECT_EQ(available, expected);
  }
}

// One stored layout and the texts it should give. Both vectors run in parallel: text number i
// belongs to stored item number i.
struct StoredCase {
  const char* what;
  std::vector<TrayLayoutItem> stored;
  std::vector<std::string> texts;  // as the list shows them ("" for a separator)
};

// A stored layout may hold commands without a table row, or a table command under another owner.
// Loading has to keep such entries at their positions with command and owner intact, or opening
// the dialog and saving would lose them.
TEST_F(LayoutModel, AStoredLayoutIsShownAsStoredAndWhatTheDialogDoesNotListIsKeptInPlace) {
  const plat::GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Only the listed commands and 32039 have texts here.
  auto load = [](plat::UINT id, std::string* text) {
    if (id == player::kStringOtherMenuCommand) {
      *text = "other %1";
      return true;
    }
    // A failed lookup makes the model fall back on the pattern, with the command number in place
    // of %1, so 40000 shows as "other 40000".
    if (id == 40000) return false;
    return FakeText(id, text);
  };
  // The last case shows that the owner counts as well as the number. ID_EXIT under the foreign
  // owner reads "other 32022", although 32022 has a text, while the plain ID_EXIT next to it reads
  // "Cmd 32022".
  const StoredCase cases[] = {
      {"listed commands and separators", {{ID_EXIT}, {0}, {ID_ABOUT}}, {"Cmd 32022", "", "Cmd 32026"}},
      {"an empty layout", {}, {}},
      {"the collection page", {{ID_EXIT}, {player::ID_SERVICE_PAGE}}, {"Cmd 32022", "Cmd 5088"}},
      {"a command the menu shows that the dialog does not list", {{player::ID_CUSTOMIZE_MENU}, {ID_EXIT}},
       {"Cmd 32039", "Cmd 32022"}},
      {"a command without a text", {{ID_EXIT}, {40000}, {0}}, {"Cmd 32022", "other 40000", ""}},
      {"a listed command of another owner", {{ID_EXIT, other}, {ID_EXIT}}, {"other 32022", "Cmd 32022"}},
  };
  for (const StoredCase& c : cases) {
    // Each case gets a model of its own, as loading can add entries for commands the table lacks,
    // and these should not be there for the next case. The fixture's model will not do, since it
    // was built without the second lookup.
    MenuLayoutModel model{player::BuildMenuCommandElements(FakeText), load};
    model.Load(0, &c.stored);
    std::vector<std::string> texts;
    for (int e : model.layout()) texts.push_back(e == kSeparatorEntry ? "" : model.elements()[e].text);
    EXPECT_EQ(texts, c.texts) << c.what;
    EXPECT_FALSE(model.modified()) << c.what;
    // Saved again, the layout is what was stored, owners and all.
    const auto items = model.Items();
    ASSERT_EQ(items.size(), c.stored.size()) << c.what;
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].command, c.stored[i].command) << c.what << " #" << i;
      EXPECT_TRUE(items[i].owner == c.stored[i].owner) << c.what << " #" << i;
    }
  }
}

// Entries go out from the bottom up, row 2 before row 1, so that the second index is still right
// after the first removal. Putting them back in the opposite order restores the stored sequence.
TEST_F(LayoutModel, AnEntryTheDialogDoesNotListCanBeTakenOutAndPutBackInItsContext) {
  const plat::GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const std::vector<TrayLayoutItem> stored = {{ID_EXIT}, {ID_EJECT, other}, {player::ID_SERVICE_PAGE}};
  m.Load(0, &stored);
  m.Remove(2);
  EXPECT_EQ(AvailableCommands(m).back(), player::ID_SERVICE_PAGE) << "offered after the table's commands";
  m.Remove(1);
  EXPECT_EQ(AvailableCommands(m).back(), ID_EJECT);
  // ID_EJECT is a table command too, so the number alone would not tell the kept entry from the
  // table's own row. The owner does.
  EXPECT_EQ(m.elements()[m.available().back()].owner, other);
  // Remove() selects the entry it gave back, so the AddSelected() that follows picks up just that
  // entry without a selection in between.
  EXPECT_EQ(m.availableSelection(), static_cast<int>(m.available().size()) - 1);
  m.AddSelected();
  // The add took the selected row out of the available list, so the last row has to be selected
  // anew. It now holds the collection page, which goes in after the entry just added.
  m.SelectAvailable(static_cast<int>(m.available().size()) - 1);
  m.AddSelected();
  const auto items = m.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].command, ID_EJECT);
  EXPECT_TRUE(items[1].owner == other);
  EXPECT_EQ(items[2].command, player::ID_SERVICE_PAGE);
  EXPECT_TRUE(items[2].owner == plat::GUID_NULL);

  // Another context offers neither: the collection page belongs to the audio disc's menu, and
  // the kept entry to the context it was stored in.
  m.Load(2, nullptr);
  for (int e : m.available()) {
    if (e == kSeparatorEntry) continue;
    EXPECT_NE(m.elements()[e].command, player::ID_SERVICE_PAGE);
    EXPECT_TRUE(m.elements()[e].owner == plat::GUID_NULL) << m.elements()[e].command;
  }
}

// ---- Edits -----------------------------------------------------------------------------------------

TEST_F(LayoutModel, AddingMovesACommandOutOfTheAvailableListButASeparatorStaysOffered) {
  m.Load(0, nullptr);
  // With the last layout row selected the added entry goes to the end, which is why back() is
  // checked below.
  m.SelectLayout(static_cast<int>(m.layout().size()) - 1);
  const auto before = AvailableCommands(m);
  m.SelectAvailable(1);
  // Row 0 of the available list is the separator, so row 1 is the first real command. Its id is
  // read from the copy, because the add takes the row out of the live list.
  const plat::UINT added = before[1];
  m.AddSelected();
  EXPECT_EQ(LayoutCommands(m).back(), added);
  EXPECT_EQ(m.layoutSelection(), static_cast<int>(m.layout().size()) - 1);
  // The selected index stays 1 while the rows close up, so the old row 2 is now selected and
  // repeated adds work their way down the list.
  EXPECT_EQ(AvailableCommands(m)[1], before[2]) << "the entry that followed is selected";
  EXPECT_EQ(m.availableSelection(), 1);
  EXPECT_TRUE(m.modified());

  // A separator can be added any number of times. Three adds make the layout three rows longer,
  // while the available list stays one shorter than at the start, for the one command added above.
  const std::size_t size = m.layout().size();
  for (int i = 0; i < 3; ++i) {
    m.SelectAvailable(0);
    m.AddSelected();
  }
  EXPECT_EQ(m.layout().size(), size + 3);
  EXPECT_EQ(AvailableCommands(m)[0], 0u);
  EXPECT_EQ(m.available().size(), before.size() - 1);
}

TEST_F(LayoutModel, AddingPutsTheEntryAfterTheLayoutSelectionOrAtTheEndWithoutOne) {
  m.Load(0, nullptr);
  const int size = static_cast<int>(m.layout().size());
  // At least three rows are needed for the first, middle and last cases to be different rows: a
  // size of 3 gives rows 0, 1 and 2.
  ASSERT_GE(size, 3);
  struct Case {
    const char* what;
    int selected;  // layout row selected before the add, -1 none
    int expected;  // where the added entry lands
  } cases[] = {
      {"the first entry", 0, 1},
      {"an entry in the middle", size / 2, size / 2 + 1},
      {"the last entry", size - 1, size},
      {"no entry", -1, size},
  };
  for (const Case& c : cases) {
    // Loading again drops the entry added by the previous case, so that size and the expected
    // positions hold for each case.
    m.Load(0, nullptr);
    const std::vector<int> before = m.layout();
    m.SelectLayout(c.selected);
    m.SelectAvailable(1);
    // The entry is noted before the add, since afterwards it is gone from the available list and
    // row 1 is another one.
    const int added = m.available()[1];
    m.AddSelected();
    ASSERT_EQ(static_cast<int>(m.layout().size()), size + 1) << c.what;
    EXPECT_EQ(m.layout()[static_cast<std::size_t>(c.expected)], added) << c.what;
    EXPECT_EQ(m.layoutSelection(), c.expected) << c.what << ": the added entry is selected";
    // Taking the added entry out of a copy must leave exactly the old layout. This catches an add
    // that lands in the right row but disturbs the rows around it.
    std::vector<int> rest = m.layout();
    rest.erase(rest.begin() + c.expected);
    EXPECT_EQ(rest, before) << c.what << ": the others keep their order";
  }
  // A separator goes in the same way.
  m.Load(0, nullptr);
  m.SelectLayout(0);
  m.SelectAvailable(0);
  m.AddSelected();
  EXPECT_EQ(m.layout()[1], kSeparatorEntry);
}

// Available commands are kept in table order wherever they were in the layout, so a command taken
// out turns up at a predictable place. A separator is offered already and is not offered a second
// time.
TEST_F(LayoutModel, RemovingACommandReturnsItAtItsTablePositionAndASeparatorAddsNothing) {
  m.Load(0, nullptr);
  const auto available = AvailableCommands(m);
  const int eject = IndexInLayout(ID_EJECT);
  m.Remove(eject);
  EXPECT_EQ(AvailableCommands(m)[1], ID_EJECT) << "ID_EJECT is the table's first row; it follows the separator";
  EXPECT_EQ(m.availableSelection(), 1);
  // The layout selection stays on the row number, which now holds the entry that followed the
  // removed one, so several entries can be removed in a row.
  EXPECT_EQ(m.layoutSelection(), eject);

  const int stopRow = IndexInLayout(ID_STOP);
  m.Remove(stopRow);
  auto now = AvailableCommands(m);
  std::vector<plat::UINT> sorted(now.begin() + 1, now.end());
  // Entries are indices into the elements, which follow the table, so ascending numbers mean table
  // order. The separator in row 0 is left out because its value is not a table position.
  std::vector<int> tableOrder;
  for (int e : std::vector<int>(m.available().begin() + 1, m.available().end())) tableOrder.push_back(e);
  EXPECT_TRUE(std::is_sorted(tableOrder.begin(), tableOrder.end())) << "available entries stay in table order";

  const std::size_t count = m.available().size();
  // Command 0 finds the first separator of the layout.
  const int sep = IndexInLayout(0);
  m.Remove(sep);
  EXPECT_EQ(m.available().size(), count);

  // Removing the last entry selects the one now last.
  m.Remove(static_cast<int>(m.layout().size()) - 1);
  EXPECT_EQ(m.layoutSelection(), static_cast<int>(m.layout().size()) - 1);
}

// Loading selects row 0, so only the way down is open at first. The selection travels with the
// moved entry, which lets repeated calls carry ID_STOP from the first row to the last.
TEST_F(LayoutModel, UpAndDownMoveTheSelectionAndStopAtTheEnds) {
  const std::vector<TrayLayoutItem> stored = {{ID_STOP}, {ID_EJECT}, {ID_EXIT}};
  m.Load(0, &stored);
  EXPECT_FALSE(m.CanMoveUp());
  EXPECT_TRUE(m.CanMoveDown());
  m.MoveSelectedDown();
  EXPECT_EQ(LayoutCommands(m), (std::vector<plat::UINT>{ID_EJECT, ID_STOP, ID_EXIT}));
  EXPECT_EQ(m.layoutSelection(), 1);
  m.MoveSelectedDown();
  EXPECT_FALSE(m.CanMoveDown());
  // A move past the end has to leave the order and the selection alone. The expectation below is
  // the order reached by the second move, not by a third.
  m.MoveSelectedDown();
  EXPECT_EQ(LayoutCommands(m), (std::vector<plat::UINT>{ID_EJECT, ID_EXIT, ID_STOP}));
  m.MoveSelectedUp();
  EXPECT_EQ(LayoutCommands(m), (std::vector<plat::UINT>{ID_EJECT, ID_STOP, ID_EXIT}));
}

TEST_F(LayoutModel, ResetGivesTheDefaultAndCountsAsAnEdit) {
  const std::vector<TrayLayoutItem> stored = {{ID_EXIT}};
  // Loaded in context 1 so that the reset has to use the loaded context's default rather than that
  // of context 0.
  m.Load(1, &stored);
  m.ResetToDefault();
  EXPECT_EQ(LayoutCommands(m), ShownDefault(1));
  // modified() records that an edit took place, whatever its result. HasChanges(), tested next,
  // compares the result with what was loaded.
  EXPECT_TRUE(m.modified());
}

// An edit the user took back leaves nothing to store; an edit that stays does.
TEST_F(LayoutModel, OnlyALayoutLeftOtherThanLoadedHasChanges) {
  // The separator and the unknown 40000 are in the layout so that the comparison with the loaded
  // state has to cope with such entries too.
  const std::vector<TrayLayoutItem> stored{{ID_EJECT}, {0}, {40000}, {ID_EXIT}};
  struct Case {
    const char* what;
    // Null stands for nothing stored, in which case the default layout is the state the edit is
    // compared with.
    const std::vector<TrayLayoutItem>* stored;
    std::function<void(MenuLayoutModel&)> edit;
    bool changes;
  };
  const Case cases[] = {
      {"nothing done", nullptr, [](MenuLayoutModel&) {}, false},
      {"moved down and back", &stored, [](MenuLayoutModel& m) {
         // Move() takes the row the entry is to have afterwards, so the same pair the other way
         // round undoes it.
         m.Move(0, 1);
         m.Move(1, 0);
       }, false},
      {"removed and put back in place", nullptr,
       [](MenuLayoutModel& m) {
         // The entry is read before the removal, as row 0 holds a different one afterwards.
         // Insert() takes the entry itself and a row, and does not depend on the selections.
         const int entry = m.layout()[0];
         m.Remove(0);
         m.Insert(entry, 0);
       },
       false},
      {"the default over the default", nullptr, [](MenuLayoutModel& m) { m.ResetToDefault(); }, false},
      {"the default over a stored layout", &stored, [](MenuLayoutModel& m) { m.ResetToDefault(); }, true},
      {"moved", &stored, [](MenuLayoutModel& m) { m.Move(0, 1); }, true},
      {"a separator added", nullptr, [](MenuLayoutModel& m) { m.Insert(kSeparatorEntry, 0); }, true},
  };
  for (const Case& c : cases) {
    // Load() sets the state that HasChanges() compares with, so the edits of an earlier case do
    // not count here.
    m.Load(0, c.stored);
    c.edit(m);
    EXPECT_EQ(m.HasChanges(), c.changes) << c.what;
  }
}

TEST_F(LayoutModel, ItemsKeepSeparatorsAndCommandsInOrder) {
  const std::vector<TrayLayoutItem> stored = {{ID_EXIT}, {0}, {ID_ABOUT}};
  m.Load(0, &stored);
  const auto items = m.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].command, ID_EXIT);
  EXPECT_EQ(items[1].command, 0u);
  EXPECT_EQ(items[2].command, ID_ABOUT);
}

// ---- Drops -----------------------------------------------------------------------------------------

struct DropIndexCase {
  const char* what;
  int top, height, y, count, expected;
};

// The middle of a row decides. With rows of 16 pixels, y 7 is nearer the first row's top and gives
// 0, and y 8 gives 1. Scrolled by three rows, y 20 is 4 pixels into the second visible row,
// nearest to its top, so the result is 3 + 1 = 4. A row height of 0 cannot be divided by and gives
// the first visible row.
TEST(LayoutDropIndex, TheIndexIsTheNearestBoundaryClampedToTheList) {
  const DropIndexCase cases[] = {
      {"upper half of the first row", 0, 16, 7, 5, 0},
      {"lower half of the first row", 0, 16, 8, 5, 1},
      {"scrolled by three rows", 3, 16, 20, 10, 4},
      {"below the last row", 0, 16, 500, 5, 5},
      {"above the list", 0, 16, -100, 5, 0},
      {"a zero row height", 2, 0, 40, 5, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MenuLayoutModel::DropIndex(c.top, c.height, c.y, c.count), c.expected) << c.what;
}

TEST_F(LayoutModel, DraggingTheThirdEntryBelowTheFifthMakesItTheFifth) {
  const std::vector<TrayLayoutItem> stored = {{ID_EJECT}, {ID_STOP}, {ID_PLAY_PAUSE}, {ID_NEXT}, {ID_PREVIOUS}, {ID_EXIT}};
  m.Load(0, &stored);
  // The third argument is a boundary counted while the dragged entry is still in the list.
  // Boundary 5 lies below the fifth entry; once row 2 is taken out the rows after it move up by
  // one, so the entry ends at row 4. This differs from Move(), which takes the final row.
  EXPECT_TRUE(m.DropOnLayout(List::kLayout, 2, 5));
  EXPECT_EQ(LayoutCommands(m),
            (std::vector<plat::UINT>{ID_EJECT, ID_STOP, ID_NEXT, ID_PREVIOUS, ID_PLAY_PAUSE, ID_EXIT}));
  EXPECT_EQ(m.layoutSelection(), 4);
  // Upwards the entry lands at the index itself.
  EXPECT_TRUE(m.DropOnLayout(List::kLayout, 4, 0));
  EXPECT_EQ(LayoutCommands(m).front(), ID_PLAY_PAUSE);
}

TEST_F(LayoutModel, DropsBetweenTheListsInsertOrRemoveAndNonsenseDropsDoNothing) {
  const std::vector<TrayLayoutItem> stored = {{ID_EJECT}, {ID_EXIT}};
  m.Load(0, &stored);
  const plat::UINT offered = AvailableCommands(m)[1];
  // From the available list nothing leaves the layout first, so the boundary is also the final
  // row.
  EXPECT_TRUE(m.DropOnLayout(List::kAvailable, 1, 1));
  EXPECT_EQ(LayoutCommands(m), (std::vector<plat::UINT>{ID_EJECT, offered, ID_EXIT}));
  // A drop on the available list names no position, since a returned command goes to its place in
  // table order.
  EXPECT_TRUE(m.DropOnAvailable(List::kLayout, 0));
  EXPECT_EQ(LayoutCommands(m), (std::vector<plat::UINT>{offered, ID_EXIT}));

  // Both lists are copied, since a refused drop must change neither of them.
  const auto layout = m.layout();
  const auto available = m.available();
  EXPECT_FALSE(m.DropOnAvailable(List::kAvailable, 1)) << "available onto itself";
  EXPECT_FALSE(m.DropOnLayout(List::kLayout, 99, 0)) << "a row past the end";
  EXPECT_FALSE(m.DropOnLayout(List::kAvailable, -3, 0)) << "a negative row";
  // The layout has two entries at this point, so row 2 is the first row that does not exist.
  EXPECT_FALSE(m.DropOnAvailable(List::kLayout, 2)) << "a row past the end";
  EXPECT_EQ(m.layout(), layout);
  EXPECT_EQ(m.available(), available);
}

// ---- The dialog over the settings, with the English texts -------------------------------------------

class LayoutDialog : public playertest::PlayerTest {
 protected:
  vlmapi::CSettingsRecord& S() { return *player::Settings(); }
  std::vector<plat::UINT> Stored(int context) {
    std::vector<TrayLayoutItem> items;
    // The single value 99999 marks that no layout is stored. It keeps that case apart from a
    // stored layout without entries, which gives an empty vector.
    if (!player::ReadTrayMenuLayout(S(), context, &items)) return {99999};
    std::vector<plat::UINT> out;
    for (const auto& i : items) out.push_back(i.command);
    return out;
  }
  void TearDown() override {
    // The responders set by the tests capture their local variables by reference, and those are
    // gone by now. An empty responder takes their place, so that a later message box does not call
    // into them.
    plat::SetMessageBoxResponder({});
    PlayerTest::TearDown();
  }
};

TEST_F(LayoutDialog, OpensOnItsContextWithTheEnglishTextsAndEveryDefaultCommandInPlace) {
  player::CMenuLayoutDlg dlg(S(), 0);
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Customize the menu") << "titled as the command that opens it";
  EXPECT_EQ(dlg.contextCombo()->currentIndex(), 0);
  EXPECT_EQ(dlg.contextCombo()->itemText(2).toStdString(), Text(5695));
  const auto shown = ShownDefault(0);
  // An ASSERT again, because the loop below subscripts the expected commands with the rows of the
  // widget.
  ASSERT_EQ(dlg.layoutList()->count(), static_cast<int>(shown.size()));
  for (int i = 0; i < dlg.layoutList()->count(); ++i) {
    // A 0 in the layout is a separator, which the dialog shows with text 8765. Commands have their
    // menu text under their own id, and the ampersand is dropped to match the list.
    std::string expected = shown[i] ? Text(shown[i]) : Text(8765);
    std::erase(expected, '&');
    EXPECT_EQ(dlg.layoutList()->item(i)->text().toStdString(), expected) << i;
  }
  EXPECT_EQ(dlg.availableList()->item(0)->text().toStdString(), Text(8765));
  // The list has to be a child inside the dialog and not a window of its own.
  EXPECT_FALSE(dlg.layoutList()->isWindow());
  // Nothing is stored yet, so 8 is what the dialog shows by default.
  EXPECT_EQ(dlg.popupTracks()->value(), 8);
  EXPECT_EQ(dlg.popupTracks()->maximum(), 99);
  EXPECT_FALSE(dlg.button(2003)->isEnabled()) << "up on the first entry";
  EXPECT_TRUE(dlg.button(2004)->isEnabled());

  // Saving unchanged through OK stores nothing; after an edit it stores the default with the
  // edit, the commands beyond the table in their places.
  dlg.model().Move(1, 2);
  dlg.Refresh();
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  auto expected = ShownDefault(0);
  std::swap(expected[1], expected[2]);
  EXPECT_EQ(Stored(0), expected);
}

TEST_F(LayoutDialog, OkAfterAnEditKeepsTheEntriesTheDialogDoesNotListAndTheMenuShowsThem) {
  const plat::GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  struct Case {
    const char* what;
    std::vector<TrayLayoutItem> stored;  // empty: nothing stored, the default layout
  };
  // The default case has to come first. It relies on context 0 having nothing stored, and its own
  // OK stores a layout there, which the second case then overwrites.
  const Case cases[] = {
      {"the default layout with the collection page", {}},
      {"a stored layout with entries of another owner and unknown here",
       {{ID_EJECT}, {ID_EXIT, other}, {0}, {player::ID_SERVICE_PAGE}, {40000}, {ID_STOP}, {ID_ABOUT}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Holds the layout as it is before the edit, with owners, and becomes the expected result once
    // its first two items are swapped. For the default it is filled from the bare commands, which
    // get the default owner.
    std::vector<TrayLayoutItem> before = c.stored;
    if (before.empty()) {
      for (plat::UINT command : player::DefaultTrayLayout(0)) before.push_back({command});
    } else {
      ASSERT_EQ(player::WriteTrayMenuLayout(S(), 0, c.stored), plat::S_OK);
    }
    {
      // The user moves the first entry down one place and presses OK.
      player::CMenuLayoutDlg dlg(S(), 0);
      dlg.model().Move(0, 1);
      dlg.Refresh();
      dlg.accept();
      ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    std::swap(before[0], before[1]);
    std::vector<TrayLayoutItem> stored;
    ASSERT_TRUE(player::ReadTrayMenuLayout(S(), 0, &stored));
    ASSERT_EQ(stored.size(), before.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(stored[i].command, before[i].command) << i;
      EXPECT_TRUE(stored[i].owner == before[i].owner) << i;
    }
    // The next tray menu shows the collection page with its text.
    const auto entries = player::TrayMenuEntries(S(), 0);
    const bool shown = std::any_of(entries.begin(), entries.end(), [](const player::TrayMenuEntry& e) {
      return e.command == player::ID_SERVICE_PAGE && e.text == Text(player::ID_SERVICE_PAGE);
    });
    EXPECT_TRUE(shown);
  }
}

TEST_F(LayoutDialog, TheCollectionPageTakenOutOfTheMenuCanBePutBack) {
  {
    player::CMenuLayoutDlg dlg(S(), 0);
    const auto layout = LayoutCommands(dlg.model());
    const int at = static_cast<int>(std::find(layout.begin(), layout.end(), player::ID_SERVICE_PAGE) - layout.begin());
    // A command that is not found gives the size of the list, so this keeps Remove() from getting
    // a row past the end.
    ASSERT_LT(at, static_cast<int>(layout.size()));
    // No Refresh() is needed before OK, as the layout is saved from the model and not from the
    // list widgets.
    dlg.model().Remove(at);
    dlg.accept();
  }
  auto stored = Stored(0);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), player::ID_SERVICE_PAGE), 0);

  // A second dialog starts from the stored layout, so the page can be on offer only because its
  // command is known for this context, not because the first dialog remembered the removal.
  player::CMenuLayoutDlg dlg(S(), 0);
  const auto available = AvailableCommands(dlg.model());
  const int offered =
      static_cast<int>(std::find(available.begin(), available.end(), player::ID_SERVICE_PAGE) - available.begin());
  ASSERT_LT(offered, static_cast<int>(available.size())) << "offered again";
  std::string text = Text(player::ID_SERVICE_PAGE);
  std::erase(text, '&');
  EXPECT_EQ(dlg.availableList()->item(offered)->text().toStdString(), text);
  // Selecting the last layout row makes the page land at the end, where back() finds it in the
  // stored layout.
  dlg.model().SelectLayout(static_cast<int>(dlg.model().layout().size()) - 1);
  dlg.model().SelectAvailable(offered);
  dlg.model().AddSelected();
  dlg.accept();
  stored = Stored(0);
  EXPECT_EQ(stored.back(), player::ID_SERVICE_PAGE);
}

TEST_F(LayoutDialog, AddPutsTheChosenCommandAfterTheSelectedEntryAndOkStoresItThere) {
  player::CMenuLayoutDlg dlg(S(), 0);
  ASSERT_GE(dlg.layoutList()->count(), 2);
  ASSERT_GE(dlg.availableList()->count(), 2);
  // The rows are set on the widgets, as a user would. The model must have followed both selections
  // by the time button 2380 adds the chosen command.
  dlg.layoutList()->setCurrentRow(0);
  dlg.availableList()->setCurrentRow(1);
  const QString text = dlg.availableList()->item(1)->text();
  // Read before the click, as the command then leaves the available list and another one moves to
  // row 1.
  const plat::UINT command = dlg.model().elements()[dlg.model().available()[1]].command;
  dlg.button(2380)->click();
  EXPECT_EQ(dlg.layoutList()->item(1)->text(), text) << "after the first entry, not after the last";
  EXPECT_EQ(dlg.layoutList()->currentRow(), 1);
  dlg.accept();
  const auto stored = Stored(0);
  ASSERT_GE(stored.size(), 2u);
  EXPECT_EQ(stored[1], command);
}

TEST_F(LayoutDialog, CancelStoresNothingAndOkWritesTheDisplayOptions) {
  {
    player::CMenuLayoutDlg dlg(S(), 1);
    // The layout and an option are both changed before Cancel, so that neither kind of change can
    // slip through.
    dlg.model().Remove(0);
    dlg.check(2032)->setChecked(false);
    dlg.reject();
  }
  EXPECT_EQ(Stored(1), std::vector<plat::UINT>{99999});
  // The last argument is the value returned when nothing is stored. A 1 here therefore shows that
  // the unticked box was not written as 0.
  EXPECT_EQ(GetInt("Display", "MenuCredits", 1), 1);

  player::CMenuLayoutDlg dlg(S(), 1);
  dlg.check(2032)->setChecked(false);
  EXPECT_FALSE(dlg.check(2036)->isEnabled()) << "the cover follows the credits";
  dlg.check(2038)->setChecked(true);
  dlg.popupTracks()->setValue(12);
  dlg.accept();
  // The fallback of each read below differs from the value expected, so a value that was never
  // written fails the check: 1 against 0, 0 against 1, and 8 against 12.
  EXPECT_EQ(GetInt("Display", "MenuCredits", 1), 0);
  EXPECT_EQ(GetInt("Display", "MenuSideBar", 0), 1);
  EXPECT_EQ(GetInt("Display", "NumOfPopupTracks", 8), 12);
  EXPECT_EQ(Stored(1), std::vector<plat::UINT>{99999}) << "an unchanged layout is not stored";
}

// The display options' names as another program reads them.
const std::vector<std::string> kDisplayNames = {"Display\\BoldDefaultCmds",   "Display\\MenuCredits",
                                                "Display\\MenuCover",         "Display\\MenuSideBar",
                                                "Display\\ShowTrksOnSubmenu", "Display\\NumOfPopupTracks"};

// OK without a change of the user's, or after changes the user took back, leaves the catalog's
// file as it was: no default the dialog shows is stored, a stored value the dialog shows otherwise
// (no tracks as 1, a flag of 2 as a tick) stays as stored, and so does the tray menu it makes.
TEST_F(LayoutDialog, OkWithoutAChangeLeavesTheCatalogByteIdentical) {
  struct Case {
    const char* what;
    // The cases share one catalog and their seeds add up, so those that need a fresh catalog come
    // before those that store something.
    std::function<void()> seed;                         // stored before the dialog opens
    std::function<void(player::CMenuLayoutDlg&)> edit;  // what the user does before OK
  };
  const auto untouched = [](player::CMenuLayoutDlg&) {};
  const Case cases[] = {
      {"a fresh catalog, untouched", [] {}, untouched},
      {"an entry moved down and back up", [] {},
       [](player::CMenuLayoutDlg& dlg) {
         // The second entry is used because it can go both ways. After the down button the
         // selection has moved along to row 2, so the up button brings the same entry back.
         dlg.layoutList()->setCurrentRow(1);
         dlg.button(2004)->click();
         dlg.button(2003)->click();
       }},
      {"the default button over the default layout", [] {},
       [](player::CMenuLayoutDlg& dlg) { dlg.button(2365)->click(); }},
      {"a box ticked and unticked, the tracks changed and set back", [] {},
       [](player::CMenuLayoutDlg& dlg) {
         dlg.check(2038)->click();
         dlg.check(2038)->click();
         // One step up and one down end at the value that was shown, though the spin box has
         // reported two changes on the way.
         dlg.popupTracks()->stepUp();
         dlg.popupTracks()->stepDown();
       }},
      {"no tracks and a flag of 2 stored, untouched",
       [this] {
         SetInt("Display", "NumOfPopupTracks", 0);
         SetInt("Display", "MenuCredits", 2);
       },
       untouched},
      {"a stored layout and every option stored, untouched",
       [this] {
         const std::vector<TrayLayoutItem> layout{{ID_EJECT}, {0}, {40000}, {ID_EXIT}};
         ASSERT_EQ(player::WriteTrayMenuLayout(S(), 0, layout), plat::S_OK);
         for (const char* key : {"BoldDefaultCmds", "MenuCover", "MenuSideBar", "ShowTrksOnSubmenu"})
           SetInt("Display", key, 0);
       },
       untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.seed();
    // The seed has to be in the file before it is read, or its own late write would look like a
    // change made by the dialog.
    Flush();
    const std::string before = vlmtest::ReadFile(catalogPath_);
    const std::vector<std::string> shownBefore = SettingsReadElsewhere(kDisplayNames);
    // Read through the menu's own reader, so that a change in what the menu does with the stored
    // number shows up, even if the dialog would display the same value.
    const int tracksBefore = player::TrayMenuDisplay::Read(S()).numOfPopupTracks;
    {
      player::CMenuLayoutDlg dlg(S(), 0);
      c.edit(dlg);
      dlg.accept();
      ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    // The dialog has been destroyed by now, so a write made while closing would be in the file as
    // well.
    Flush();
    EXPECT_EQ(SettingsReadElsewhere(kDisplayNames), shownBefore);
    EXPECT_TRUE(vlmtest::ReadFile(catalogPath_) == before) << "the catalog's file changed";
    EXPECT_EQ(player::TrayMenuDisplay::Read(S()).numOfPopupTracks, tracksBefore) << "the tray menu's tracks";
  }
}

// Each option the user changes is the one value OK writes; a value the dialog shows otherwise than
// stored (no tracks show as 1) is written when the user changed it, also back to what showed.
TEST_F(LayoutDialog, OkWritesOnlyTheValueTheUserChanged) {
  struct Case {
    const char* what;
    std::function<void()> seed;
    std::function<void(player::CMenuLayoutDlg&)> edit;
    // The position counts on the order of the names in kDisplayNames, so a name inserted there
    // shifts these numbers and the expected lists of the other tests.
    std::size_t option;  // in kDisplayNames
    const char* written;
  };
  // The cases share one catalog, so the order matters. The cover box is disabled while the credits
  // are off, and a click on a disabled box does nothing, so the cover case has to run before the
  // credits case stores 0.
  const Case cases[] = {
      {"bold unticked", [] {}, [](player::CMenuLayoutDlg& dlg) { dlg.check(2024)->click(); }, 0, "0"},
      {"cover unticked", [] {}, [](player::CMenuLayoutDlg& dlg) { dlg.check(2036)->click(); }, 2, "0"},
      {"credits unticked", [] {}, [](player::CMenuLayoutDlg& dlg) { dlg.check(2032)->click(); }, 1, "0"},
      {"side bar ticked", [] {}, [](player::CMenuLayoutDlg& dlg) { dlg.check(2038)->click(); }, 3, "1"},
      {"tracks on a submenu ticked", [] {}, [](player::CMenuLayoutDlg& dlg) { dlg.check(2099)->click(); }, 4, "1"},
      {"twelve tracks", [] {}, [](player::CMenuLayoutDlg& dlg) { dlg.popupTracks()->setValue(12); }, 5, "12"},
      {"no tracks stored, shown as 1, set to 2 and back to 1", [this] { SetInt("Display", "NumOfPopupTracks", 0); },
       [](player::CMenuLayoutDlg& dlg) {
         // The stored 0 is shown as 1, so going to 2 and back ends at the value first shown. The
         // expected "1" proves that touching the box counts, not a comparison with what it showed
         // at the start.
         EXPECT_EQ(dlg.popupTracks()->value(), 1);
         dlg.popupTracks()->stepUp();
         dlg.popupTracks()->stepDown();
       },
       5, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.seed();
    Flush();
    // Taken after the seed and after the earlier cases, so it holds all they stored. Replacing one
    // element below then demands that the other five values are untouched.
    std::vector<std::string> expected = SettingsReadElsewhere(kDisplayNames);
    {
      player::CMenuLayoutDlg dlg(S(), 0);
      c.edit(dlg);
      dlg.accept();
      ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    Flush();
    expected[c.option] = c.written;
    EXPECT_EQ(SettingsReadElsewhere(kDisplayNames), expected);
    EXPECT_EQ(Stored(0), std::vector<plat::UINT>{99999}) << "no layout";
  }
}

// Another program (the catalog program, a second player) stores display options while the dialog
// is open; the user changes one other option and the layout: after the player's next commit the
// other program's values stand beside the user's.
TEST_F(LayoutDialog, WhatAnotherProgramStoredWhileTheDialogWasOpenStands) {
  {
    player::CMenuLayoutDlg dlg(S(), 0);
    // Stored after the dialog has read its values, so its widgets still show the old ones. If OK
    // wrote back all it shows, it would undo these four.
    StoreSettingsElsewhere({{"Display\\BoldDefaultCmds", "0"},
                            {"Display\\MenuSideBar", "1"},
                            {"Display\\NumOfPopupTracks", "0"},
                            {"Display\\ShowTrksOnSubmenu", "1"}});
    dlg.check(2036)->click();
    dlg.model().Remove(0);
    dlg.accept();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
  }
  Flush();
  // In the order of kDisplayNames: bold 0 from the other program, credits stored by nobody, cover
  // 0 from the user, then side bar 1, submenu tracks 1 and track count 0 from the other program.
  EXPECT_EQ(SettingsReadElsewhere(kDisplayNames), (std::vector<std::string>{"0", "<none>", "0", "1", "1", "0"}));
  auto edited = ShownDefault(0);
  edited.erase(edited.begin());
  EXPECT_EQ(Stored(0), edited);
}

TEST_F(LayoutDialog, AnEmptyLayoutCannotBeSaved) {
  std::vector<std::string> asked;
  // Records each message and answers it at once, as a real box would wait for a user.
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    asked.push_back(r.text);
    return plat::IDOK;
  });
  player::CMenuLayoutDlg dlg(S(), 2);
  while (!dlg.model().layout().empty()) dlg.model().Remove(0);
  dlg.accept();
  // OK was refused and the dialog is not finished. The recorded list then shows that exactly one
  // message gave the reason.
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(asked, std::vector<std::string>{Text(5192)});
  EXPECT_EQ(Stored(2), std::vector<plat::UINT>{99999});
}

TEST_F(LayoutDialog, SwitchingContextsAfterAnEditAsksAndSavesOnlyOnYes) {
  struct Case {
    const char* what;
    int answer;
    bool saved;
  };
  // No comes before Yes, because the layout that Yes stores would still be there when the No case
  // expects nothing stored.
  for (const Case c : {Case{"No discards the edit", plat::IDNO, false}, Case{"Yes saves it", plat::IDYES, true}}) {
    std::vector<std::string> asked;
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
      asked.push_back(r.text);
      return c.answer;
    });
    player::CMenuLayoutDlg dlg(S(), 0);
    dlg.model().Remove(0);
    // The layout is already edited here, so choosing the context that is already shown must
    // neither ask nor reload, or the edit would be at risk.
    dlg.ChangeContext(0);
    EXPECT_TRUE(asked.empty()) << c.what << ": the current context again does nothing";
    dlg.ChangeContext(2);
    EXPECT_EQ(asked, std::vector<std::string>{Text(5213)}) << c.what;
    EXPECT_EQ(dlg.model().context(), 2);
    // The new context was freshly loaded, so it starts without edits. This is also why the switch
    // back further down asks nothing.
    EXPECT_FALSE(dlg.model().modified());
    auto edited = ShownDefault(0);
    edited.erase(edited.begin());
    EXPECT_EQ(Stored(0), c.saved ? edited : std::vector<plat::UINT>{99999}) << c.what;
    // Going back loads context 0 from the settings again, so the lists show the edit after Yes and
    // the default after No.
    dlg.ChangeContext(0);
    EXPECT_EQ(asked.size(), 1u) << c.what << ": an unedited layout is not asked about";
    EXPECT_EQ(LayoutCommands(dlg.model()), c.saved ? edited : ShownDefault(0)) << c.what;
  }
}

TEST_F(LayoutDialog, DropsAreTakenOnlyFromTheDialogsOwnLists) {
  player::CMenuLayoutDlg dlg(S(), 0);
  // The drops below are given as points, so the lists need a size and laid-out rows before any of
  // them is made.
  dlg.resize(600, 600);
  dlg.show();
  vlmtest::Settle(&dlg);
  // Builds what a drag carries: the list's number, 0 for the layout and 1 for the available list,
  // then a space and the row. The row is passed as bytes so that a test can also send "x". The
  // caller owns the result.
  auto payload = [](int list, QByteArray row) {
    auto* d = new QMimeData;
    d->setData(player::kMenuCommandMime, QByteArray::number(list) + ' ' + row);
    return d;
  };
  auto* layout = dlg.layoutList();
  const QPoint top(5, 2);  // the boundary above the first entry
  const auto before = dlg.model().layout();

  // It shows the same lists over the same settings, so its payload would be valid here by its
  // numbers. Only the source widget tells the two dialogs apart.
  player::CMenuLayoutDlg other(S(), 0);
  QListWidget stranger;
  std::unique_ptr<QMimeData> plainText(new QMimeData);
  // The same text as a good payload, but under the plain text type instead of the dialog's own.
  plainText->setText("1 1");
  struct Refused {
    const char* what;
    QMimeData* data;
    QObject* source;
  };
  const Refused refused[] = {
      {"no source (another program)", payload(1, "1"), nullptr},
      {"a list of another dialog", payload(1, "1"), other.availableList()},
      {"a widget that is no list of ours", payload(1, "1"), &stranger},
      {"plain text from our own list", plainText.release(), dlg.availableList()},
      {"a row out of range", payload(1, "4000"), dlg.availableList()},
      {"a negative row", payload(0, "-1"), layout},
      {"a payload naming the other list", payload(0, "1"), dlg.availableList()},
      {"garbage for a row", payload(1, "x"), dlg.availableList()},
      {"available onto itself", payload(1, "1"), dlg.availableList()},
  };
  for (const auto& r : refused) {
    // The table holds bare pointers, so each payload is taken over here and freed at the end of
    // its round.
    std::unique_ptr<QMimeData> owned(r.data);
    // One case drops onto the available list, as it is about a list dropped onto itself. The
    // others aim at the layout list, where a wrongly accepted drop would change the model.
    auto* target = std::string(r.what) == "available onto itself" ? dlg.availableList() : layout;
    EXPECT_FALSE(target->AcceptDrop(owned.get(), r.source, top)) << r.what;
    EXPECT_EQ(dlg.model().layout(), before) << r.what;
  }

  // A drop event that no drag of this process made (another program's) names no source widget.
  std::unique_ptr<QMimeData> outside(payload(1, "1"));
  QDropEvent drop(QPointF(5, 2), Qt::CopyAction | Qt::MoveAction, outside.get(), Qt::LeftButton, Qt::NoModifier);
  // Sent to the viewport, where a scrolling view receives its drop events, so the whole event path
  // is tested and not just AcceptDrop().
  QApplication::sendEvent(layout->viewport(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(dlg.model().layout(), before) << "a drop from outside";

  // From the available list to the top of the layout list.
  const plat::UINT offered = AvailableCommands(dlg.model())[1];
  std::unique_ptr<QMimeData> fromAvailable(payload(1, "1"));
  EXPECT_TRUE(layout->AcceptDrop(fromAvailable.get(), dlg.availableList(), top));
  EXPECT_EQ(LayoutCommands(dlg.model()).front(), offered);
  // The model has changed already; the widgets are looked at only after pending events have been
  // handled.
  vlmtest::Settle(&dlg);
  EXPECT_EQ(layout->count(), static_cast<int>(before.size()) + 1) << "the view shows the drop";

  // Back onto the available list removes it again.
  std::unique_ptr<QMimeData> fromLayout(payload(0, "0"));
  // The point within the available list does not matter, as the command returns to its table
  // position. The layout is then the one the test began with.
  EXPECT_TRUE(dlg.availableList()->AcceptDrop(fromLayout.get(), layout, QPoint(5, 5)));
  EXPECT_EQ(dlg.model().layout(), before);
  vlmtest::Settle(&dlg);

  // Within the layout list, at a point: the third entry dropped below the fifth.
  const QRect fifth = layout->visualItemRect(layout->item(4));
  std::unique_ptr<QMimeData> third(payload(0, "2"));
  const plat::UINT moved = LayoutCommands(dlg.model())[2];
  // Near the bottom of the fifth row the nearest boundary is 5. The entry comes from row 2, above
  // it, so it ends one lower, at row 4.
  EXPECT_TRUE(layout->AcceptDrop(third.get(), layout, QPoint(5, fifth.bottom() - 1)));
  EXPECT_EQ(LayoutCommands(dlg.model())[4], moved);
}

// Whether any pixel of an icon is drawn (a blank keeps only the room for one).
bool HasInk(const QIcon& icon) {
  // Drawn at the size the dialog uses. A null icon gives an image without pixels and also counts
  // as having no ink, which is why the test below checks isNull() separately.
  const QImage image = icon.pixmap(player::kMenuLayoutIconSize).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) return true;
  return false;
}

TEST_F(LayoutDialog, CommandsShowTheirMenuPicturesAndSeparatorsNone) {
  player::CMenuLayoutDlg dlg(S(), 0);
  // Looks the row up by command, so the cases do not depend on the order of the default layout. A
  // missing command gives the layout's size, which the ASSERT in the loop stops.
  auto rowOf = [&](plat::UINT command) {
    const auto commands = LayoutCommands(dlg.model());
    return static_cast<int>(std::find(commands.begin(), commands.end(), command) - commands.begin());
  };
  struct Case {
    const char* what;
    plat::UINT command;
    bool picture;
  } cases[] = {
      {"eject", ID_EJECT, true},
      {"stop", ID_STOP, true},
      {"play/pause", ID_PLAY_PAUSE, true},
      {"exit", ID_EXIT, true},
      {"the drives submenu has no picture of its own", player::ID_DRIVES_SUBMENU, false},
  };
  for (const Case& c : cases) {
    const int row = rowOf(c.command);
    ASSERT_LT(row, dlg.layoutList()->count()) << c.what;
    const QListWidgetItem* item = dlg.layoutList()->item(row);
    EXPECT_EQ(HasInk(item->icon()), c.picture) << c.what;
    // Every entry keeps the room of a picture, so that the texts line up.
    EXPECT_FALSE(item->icon().isNull()) << c.what;
  }
  EXPECT_FALSE(HasInk(dlg.availableList()->item(0)->icon())) << "the separator";
  EXPECT_EQ(dlg.layoutList()->iconSize(), QSize(16, 16));
  // With the pictures the rows are taller; the longest built-in menu still shows without scrolling.
  dlg.show();
  vlmtest::Settle(&dlg);
  EXPECT_FALSE(dlg.layoutList()->verticalScrollBar()->isVisible());
}

// A mouse event on a list's viewport with the left button held (or let go) at a point of it.
void SendMouse(QListWidget* list, QEvent::Type type, QPoint at) {
  // Item views get their mouse events on the viewport, and the points from visualItemRect() are in
  // its coordinates, so no conversion is needed except for the global position.
  QWidget* viewport = list->viewport();
  // Qt's rules for mouse events: the held buttons of a release no longer include the released one,
  // and a move names no button as its cause, only those held.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, held, Qt::NoModifier);
  // sendEvent() returns when the view has handled the event. If that event starts a drag with a
  // loop of its own, the call returns only after the drag is over.
  QApplication::sendEvent(viewport, &event);
}

// A press on an entry and a move away from it with the button held: the view's first move makes
// it ready to drag, the next one far enough starts the drag.
void PressAndPull(QListWidget* list, QPoint start) {
  SendMouse(list, QEvent::MouseButtonPress, start);
  SendMouse(list, QEvent::MouseMove, start + QPoint(0, 1));
  // The distance counts from the press, and the 4 extra pixels put the pointer clearly beyond what
  // Qt still takes for a click.
  SendMouse(list, QEvent::MouseMove, start + QPoint(0, QApplication::startDragDistance() + 4));
}

bool OnX11() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Both variables are needed: the platform must be named as xcb, and DISPLAY must be set. With
  // the platform variable unset the answer is no, and the null check comes before a string is made
  // of it.
  return platform && std::string(platform) == "xcb" && std::getenv("DISPLAY");
}

TEST_F(LayoutDialog, APressOnAnotherEntryMovesTheSelectionAndGoesOnIntoADrag) {
  // On a screen the drag would wait for the pointer; the drag on a screen is the next test's.
  if (OnX11()) GTEST_SKIP() << "offscreen only";
  player::CMenuLayoutDlg dlg(S(), 0);
  dlg.show();
  vlmtest::Settle(&dlg);
  auto* layout = dlg.layoutList();
  QListWidgetItem* third = layout->item(2);
  // The dialog opens on the first entry, so the press on the third is a real change of selection,
  // the situation in which a refill could get in the way.
  ASSERT_EQ(layout->currentRow(), 0);
  PressAndPull(layout, layout->visualItemRect(third).center());
  EXPECT_EQ(layout->currentRow(), 2);
  EXPECT_EQ(dlg.model().layoutSelection(), 2);
  EXPECT_TRUE(dlg.button(2003)->isEnabled()) << "up, now that the selection is not the first entry";
  // The drag needs the pressed item alive: the lists are not filled again for a selection.
  EXPECT_EQ(layout->item(2), third);
  // The drag object is looked up as a child of the list. It would not exist if the press had only
  // moved the selection.
  EXPECT_FALSE(layout->findChildren<QDrag*>().isEmpty()) << "the press went on into a drag";
  // The release ends the press, so the view is not left with a button held when the dialog goes
  // away.
  SendMouse(layout, QEvent::MouseButtonRelease, layout->visualItemRect(third).center());
}

TEST_F(LayoutDialog, OnAScreenADragShowsTheMarkerWhereTheEntryWillLandAndDropsItThere) {
  if (!OnX11()) GTEST_SKIP() << "needs an X display (the Xvfb run of this program)";
  player::CMenuLayoutDlg dlg(S(), 0);
  dlg.show();
  vlmtest::Settle(&dlg);
  auto* layout = dlg.layoutList();
  const QPoint start = layout->visualItemRect(layout->item(2)).center();
  // Just below the boundary above the sixth entry: the entry goes there.
  const QPoint target(start.x(), layout->visualItemRect(layout->item(5)).top() + 2);
  const plat::UINT moved = LayoutCommands(dlg.model())[2];
  // -1 is also what markerIndex() gives without a drag, so the check for 5 fails if the step
  // inside the drag was never run.
  int markerDuring = -1;
  QImage during;
  // The drag runs a loop of its own; these steps run inside it.
  QTimer::singleShot(200, layout, [&] { SendMouse(layout, QEvent::MouseMove, target); });
  QTimer::singleShot(400, layout, [&] { SendMouse(layout, QEvent::MouseMove, target + QPoint(1, 0)); });
  QTimer::singleShot(700, layout, [&] {
    // Marker and picture are taken before the release, as the marker is gone once the entry has
    // been dropped.
    markerDuring = layout->markerIndex();
    during = layout->viewport()->grab().toImage();
    if (const char* folder = std::getenv("VLM_LAYOUT_DLG_SHOTS"))
      vlmtest::SavePicture(vlmtest::GrabFromScreen(&dlg), folder, "menu_layout_dialog_dragging");
    SendMouse(layout, QEvent::MouseButtonRelease, target + QPoint(1, 0));
  });
  // The list is the context object of all four timers, so one that has not fired when the dialog
  // is destroyed is dropped, and its lambda does not run on variables that are gone.
  QTimer::singleShot(8000, layout, [&] { QTest::keyClick(layout, Qt::Key_Escape); });  // a drag that never ends
  PressAndPull(layout, start);
  vlmtest::Settle(&dlg);
  // The target lies 2 pixels below the top of row 5, nearest to the boundary above it, so the
  // marker's index is 5.
  EXPECT_EQ(markerDuring, 5);
  // The marker stands at the boundary, in the highlight colour, while the drag runs.
  const int y = layout->visualItemRect(layout->item(5)).top();
  const QColor highlight = layout->palette().color(QPalette::Highlight);
  bool marked = false;
  // One pixel in the highlight colour along the boundary's line is enough, so the marker's exact
  // length and shape are left open.
  for (int x = 0; x < during.width() && !marked; ++x) marked = during.pixelColor(x, y).rgb() == highlight.rgb();
  EXPECT_TRUE(marked) << "no marker at y " << y;
  EXPECT_EQ(layout->markerIndex(), -1) << "the marker goes with the drop";
  // Boundary 5 was counted with the dragged entry still in row 2. Taking it out moves the later
  // rows up, which makes the landing row 4.
  EXPECT_EQ(LayoutCommands(dlg.model())[4], moved) << "the third entry dropped above the sixth is the fifth";
}

// Run by the picture test on a real X display (VLM_LAYOUT_DLG_SHOTS names the folder).
TEST_F(LayoutDialog, PictureOfTheDialog) {
  // The variable both turns the test on and says where the pictures go. Without it the test is
  // skipped rather than failed.
  const char* folder = std::getenv("VLM_LAYOUT_DLG_SHOTS");
  if (!folder) GTEST_SKIP() << "pictures are taken by the picture test";
  player::CMenuLayoutDlg dlg(S(), 0);
  dlg.show();
  vlmtest::Settle(&dlg);
  dlg.layoutList()->setCurrentRow(2);
  vlmtest::Settle(&dlg);
  EXPECT_TRUE(vlmtest::SavePicture(vlmtest::GrabFromScreen(&dlg), folder, "menu_layout_dialog"));
  // An available command added: it lands after the selected entry, selected.
  dlg.availableList()->setCurrentRow(1);
  // The button adds the chosen command after layout row 2, selected above, so the second picture
  // shows the new entry in row 3.
  dlg.button(2380)->click();
  vlmtest::Settle(&dlg);
  EXPECT_TRUE(vlmtest::SavePicture(vlmtest::GrabFromScreen(&dlg), folder, "menu_layout_dialog_added"));

  // A stored layout with entries the dialog does not list: another program's and an unknown one.
  const plat::GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const std::vector<TrayLayoutItem> stored = {{ID_EJECT}, {ID_EXIT, other}, {0}, {40000}, {ID_ABOUT}, {ID_EXIT}};
  // Stored for context 2, while the first dialog, still open, shows context 0 and is never
  // confirmed, so the two do not affect each other.
  ASSERT_EQ(player::WriteTrayMenuLayout(S(), 2, stored), plat::S_OK);
  player::CMenuLayoutDlg kept(S(), 2);
  kept.show();
  vlmtest::Settle(&kept);
  // Row 1 is ID_EXIT under the foreign owner, so the picture shows a kept entry selected, with the
  // table's own ID_EXIT further down for comparison.
  kept.layoutList()->setCurrentRow(1);
  vlmtest::Settle(&kept);
  EXPECT_TRUE(vlmtest::SavePicture(vlmtest::GrabFromScreen(&kept), folder, "menu_layout_dialog_kept_entries"));
}

}  // namespace
