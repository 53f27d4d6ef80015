// The editable grid in shown dialogs, driven by real key and mouse events on the focused edit: the
// key contract inside a sheet and a dialog with an OK default button, moves between cells, the
// drop-down, the row clipboard and the row commands' menu from the English language library.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <array>
#include <set>
#include <stdexcept>

#include "plat/ui/dialog.h"
#include "vlmtest/ui_support.h"
#include "vlmapi/grid_list_ctrl.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"
#include "sheet_test_helpers.h"

using namespace plat;
using vlmapi::CGridListCtrl;

namespace {

// Drives one grid through real key, mouse and wheel events inside a modal loop and checks what it
// stored, showed and focused. TestGrid keeps the cells in plain memory and counts or records some
// of the grid's calls into it. GridTest owns that grid and shows it in a HostDialog through
// RunInDialog; the sheet test puts it on a GridPage. A script is a list of steps: one step sends
// an event, a later one copies the outcome into locals, and the expectations mostly run after the
// loop has ended. State read too early, in the step that sent the key, may not be settled yet.
VLM_USE_QT_APPLICATION();

// Ids of the grid and of the line edits on either side of it. The Tab test tells by them which
// neighbour the focus went to.
constexpr int kGridId = 1001;
constexpr int kAfterId = 1002;
constexpr int kBeforeId = 1003;

// Two columns of names; a row is complete once both are filled. Column 1 is a drop-down cell.
class TestGrid : public CGridListCtrl {
 public:
  // Holds the stored rows. After Load the grid shows one row more than this has elements: with two
  // entries the rows are 0, 1 and 2, and row 2 is the empty one to type into.
  std::vector<std::array<std::string, 2>> entries;
  std::vector<std::string> dropItems;
  // Cells, as (row, column), that IsCellEditable refuses.
  std::set<std::pair<int, int>> readOnly;
  // True leaves the next cell to the base class, which goes from the last cell back to (0, 0).
  // False stops at the last column of a row, so Enter there finds no cell to go to.
  bool wrap = true;
  bool dropOnColumn1 = true;
  // Makes SetCellText fail after it has counted the call but before it changes entries, so a test
  // can see what the grid does with text it could not store.
  bool throwOnSet = false;
  // Counts attempts to store, including those that throw, so an unchanged count proves that the
  // grid did not even try to write.
  int sets = 0;
  int typing = 0;
  // ClearCell notes the cell here and leaves entries alone. A cell that was "cleared" therefore
  // still has its old text in entries.
  std::vector<std::pair<int, int>> cleared;

  // The rows go first (a pending edit is committed into the old entries), then the new entries.
  void Load(std::vector<std::array<std::string, 2>> rows) {
    DeleteAllRows();
    entries = std::move(rows);
    // The extra row is the empty one behind the data. Loading no rows still leaves one row, so the
    // grid can be typed into.
    SetRowCount(int(entries.size()) + 1);
  }
  // Goes through Load so that the row count shrinks together with the entries; clearing the vector
  // alone would leave the grid showing rows that have no data.
  void ClearEntries() override { Load({}); }
  // Gives one line per row, a tab between the columns and CR LF after every line, the last one
  // included. A row whose first column is empty is left out even if its second is filled.
  std::string GetEntriesText() override {
    std::string text;
    for (const auto& e : entries)
      if (!e[0].empty()) text += e[0] + "\t" + e[1] + "\r\n";
    return text;
  }
  void GetCellText(int row, int column, std::string& out) override {
    // A row past the end reads as empty text, which is how the empty last row gets its content.
    // The cast also turns a negative row into a huge number, so it takes the same way; the column
    // is not checked.
    out = size_t(row) < entries.size() ? entries[size_t(row)][size_t(column)] : std::string();
  }
  void SetCellText(int row, int column, const char* text) override {
    ++sets;
    // Thrown before the resize below, so a failed store leaves entries exactly as they were.
    if (throwOnSet) throw std::runtime_error("the catalog went away");
    // Storing into the empty last row is what creates its entry. With one entry, a write to row 1
    // grows the vector to two, and the other column of the new row starts out empty.
    if (size_t(row) >= entries.size()) entries.resize(size_t(row) + 1);
    // A null pointer is stored as empty text, because assigning null to a std::string is
    // undefined.
    entries[size_t(row)][size_t(column)] = text ? text : "";
  }
  int GetCellKind(int, int column) override { return column == 1 && dropOnColumn1 ? 1 : 0; }
  BOOL FillDropDown(int, int, QListWidget* list) override {
    for (const std::string& item : dropItems) list->addItem(QString::fromStdString(item));
    return TRUE;
  }
  BOOL IsCellEditable(int row, int column) override { return !readOnly.count({row, column}); }
  // With wrap off, a call in the last column leaves row and column as they came in. An unchanged
  // cell is how this list says that there is no next one.
  void NextCell(int& row, int& column) override {
    if (wrap) {
      CGridListCtrl::NextCell(row, column);
    } else if (column + 1 < GetColumnCount()) {
      ++column;
    }
  }
  void OnCellTyping(int, int) override { ++typing; }
  void ClearCell(int row, int column) override { cleared.emplace_back(row, column); }
};

// Lays out the same three controls for the dialog and for the sheet page. The tree stands between
// two line edits so that Tab past the last cell and Shift+Tab before the first have somewhere to
// go.
void AddGridView(plat::Dialog& dialog, QVBoxLayout* layout) {
  layout->addWidget(dialog.AddControl<QLineEdit>(kBeforeId));
  auto* tree = dialog.AddControl<QTreeView>(kGridId);
  // The width is the sum of the two columns of 180 that SetUpColumns inserts.
  tree->setMinimumSize(360, 200);
  layout->addWidget(tree);
  layout->addWidget(dialog.AddControl<QLineEdit>(kAfterId));
}

// Called from OnInitDialog of both holders, when CreateControls has already made the tree. The
// columns go in before the grid is attached to it.
void SetUpColumns(TestGrid& grid, QTreeView* tree, plat::Dialog* holder) {
  grid.InsertColumn(0, "Name", 180);
  grid.InsertColumn(1, "Role", 180);
  grid.Attach(tree, holder);
}

// A dialog of its own with an OK button that is the default: Enter that reached it would end it.
class HostDialog : public plat::Dialog {
 public:
  // Only a reference is kept, so the grid has to outlive the dialog. In GridTest it is a member of
  // the fixture, which also lets a test read its entries after the dialog is gone.
  explicit HostDialog(TestGrid& grid) : grid_(grid) {}
  int oks = 0;

 protected:
  void CreateControls() override {
    auto* layout = new QVBoxLayout(ControlParent());
    AddGridView(*this, layout);
    auto* ok = AddControl<QPushButton>(plat::IDOK, QStringLiteral("OK"));
    ok->setDefault(true);
    layout->addWidget(ok);
    layout->addWidget(AddControl<QPushButton>(plat::IDCANCEL, QStringLiteral("Cancel")));
  }
  BOOL OnInitDialog() override {
    // The static cast relies on AddGridView having put a QTreeView under this id; nothing checks
    // it at run time.
    SetUpColumns(grid_, static_cast<QTreeView*>(GetDlgItem(kGridId)), this);
    return Dialog::OnInitDialog();
  }
  void OnOK() override {
    // Counted before the base class handles the OK, so a dialog that ends here has its press
    // recorded.
    ++oks;
    Dialog::OnOK();
  }

 private:
  TestGrid& grid_;
};

// A page of a sheet that holds the grid.
class GridPage : public vlmapi::CVPropertyPage {
 public:
  explicit GridPage(TestGrid& grid) : CVPropertyPage(900), grid_(grid) { SetTitle("Credits"); }
  // Counts the sheet's calls to apply this page. It has to stay 0 in a sheet that is cancelled.
  int applies = 0;
  BOOL OnApply() override {
    ++applies;
    return CVPropertyPage::OnApply();
  }

 protected:
  // The layout belongs to the page's control parent, and the page passes itself as the dialog that
  // the controls are added to.
  void CreateControls() override { AddGridView(*this, new QVBoxLayout(ControlParent())); }
  BOOL OnInitDialog() override {
    SetUpColumns(grid_, static_cast<QTreeView*>(GetDlgItem(kGridId)), this);
    return CVPropertyPage::OnInitDialog();
  }

 private:
  TestGrid& grid_;
};

// Runs `steps` in the dialog's loop, each once the events of the one before were handled, while
// `alive` holds (a dialog that ended early leaves the rest unrun).
using sheettest::Steps;

// Sends a key to the grid's edit after checking that it really has the focus. QTest::keyClick
// delivers to the widget it is given, focused or not, so without the check a lost focus would go
// unnoticed. A failed ASSERT leaves only this helper; the step that called it goes on.
void Key(TestGrid& grid, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QLineEdit* edit = grid.GetEdit();
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), edit) << "keys go to the focused edit";
  QTest::keyClick(edit, Qt::Key(key), mods);
}

// Types characters beyond ASCII as a keyboard sends them: a key press with the character's text
// (Qt's key codes of Latin-1 letters are their upper-case code points).
void TypeChars(QWidget* target, const QString& chars) {
  for (QChar c : chars) {
    // For "é" (U+00E9) the upper-case letter is U+00C9, which is the value of Qt::Key_Eacute.
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    // sendEvent delivers at once and does not take ownership, so the event may live on the stack.
    // The press comes first because it carries the text into the edit.
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(target, &release);
  }
}

// On a real X display activation and focus arrive from the server: the first step waits for them
// (the bound only keeps a broken display from hanging the run).
void ActivateAndEdit(QWidget* window, TestGrid& grid) {
  window->activateWindow();
  vlmtest::PumpUntil([window] { return QApplication::activeWindow() == window; }, 10000);
  // Started once the window is active, because a widget in an inactive window does not get the
  // application's focus. The wait below does not report running out of time; the focus check in
  // Key does that.
  grid.BeginEdit(0, 0);
  vlmtest::PumpUntil([&grid] { return grid.GetEdit() && QApplication::focusWidget() == grid.GetEdit(); }, 10000);
}

// The cell being edited as (row, column). The tests expect (-1, -1) while no cell is edited.
std::pair<int, int> Cell(const TestGrid& grid) { return {grid.GetCurrentRow(), grid.GetCurrentColumn()}; }

// Googletest makes a new fixture for every test, so the grid, its switches and its counters start
// fresh. The grid is declared here and not in the dialog, so it outlives the dialog that
// RunInDialog makes.
class GridTest : public testing::Test {
 protected:
  void SetUp() override {
    // The row menu comes from this library. A fatal failure in SetUp keeps the test body from
    // running, so a missing library shows up here and not as a menu that does not open.
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    grid.SetBeepHandler([this] { ++beeps; });
  }
  // Shows the host dialog with `rows`, runs `script` in its loop and ends it if the script did not.
  INT_PTR RunInDialog(std::vector<std::array<std::string, 2>> rows, std::vector<std::function<void()>> script) {
    HostDialog dialog(grid);
    // Put in front of the caller's steps, so that every script starts in an active window with the
    // edit open on (0, 0). The rows are loaded here, in the running loop, because the grid is
    // attached only when the dialog initialises.
    script.insert(script.begin(), [this, rows, &dialog] {
      grid.Load(rows);
      ActivateAndEdit(dialog.GetWidget(), grid);
    });
    // Ends a dialog that the script left open. After an OK or Cancel the widget may be gone, hence
    // the check. The result -5 differs from IDOK and IDCANCEL, so a test can tell this end from a
    // pressed button.
    script.push_back([&dialog] {
      if (dialog.GetWidget()) dialog.EndDialog(-5);
    });
    // Shared with the steps so that the flag can outlast this function. It is cleared as soon as
    // the loop returns, because the steps refer to the dialog and to the test's locals, which are
    // about to go.
    auto alive = std::make_shared<bool>(true);
    const INT_PTR result = vlmtest::RunModal(dialog, [&] { Steps(script, alive); });
    *alive = false;
    // Copied only after the loop has ended. The fixture's count is meant for the expectations that
    // follow RunInDialog, not for the steps inside the script.
    oks = dialog.oks;
    return result;
  }
  TestGrid grid;
  int beeps = 0;
  int oks = 0;
};

// Walks one grid on a sheet page through Enter, F4, Esc and Esc again. Each key is sent in one
// step and judged in the next, and the last Esc is judged by the result of DoModal.
TEST_F(GridTest, EnterInASheetCommitsTheCellAndEscClosesOnlyTheDropDownThenCancelsTheSheet) {
  GridPage page(grid);
  vlmapi::CVPropertySheet sheet(std::string("Disc"));
  sheet.AddPage(&page);
  grid.dropItems = {"Bass", "Drums", "Piano"};
  // The flags start with the value that fails their expectation, so a step that did not run cannot
  // pass for a good result. For the same reason childrenAreWindows below starts as true.
  bool openAfterEnter = false, openAfterFirstEsc = false, dropClosedByEsc = false, droppedAfterF4 = false;
  std::pair<int, int> afterEnter;
  // These widget pointers are compared after the sheet has ended but not followed, since the
  // widgets may no longer exist then.
  QWidget* focusWithDropDown = nullptr;
  QWidget* activeWithDropDown = nullptr;
  QWidget* sheetWindow = nullptr;
  bool childrenAreWindows = true, dropIsWindow = false;
  auto alive = std::make_shared<bool>(true);
  // Handed over before DoModal, which does not return until the sheet ends; the steps then run
  // inside its loop.
  Steps({
      [&] {
        sheetWindow = sheet.GetWidget();
        grid.Load({{"Ron", "Bass"}});
        ActivateAndEdit(sheet.GetWidget(), grid);
      },
      [&] {
        // An edit that has just begun has its text wholly selected, so typing "Miles" replaces
        // "Ron" instead of adding to it.
        QTest::keyClicks(grid.GetEdit(), "Miles");
        Key(grid, Qt::Key_Return);
      },
      [&] {
        openAfterEnter = sheet.GetWidget() && sheet.GetWidget()->isVisible();
        afterEnter = Cell(grid);
        // Enter has moved the edit to (0, 1), which is a drop-down cell, so F4 has a list to open.
        Key(grid, Qt::Key_F4);
      },
      [&] {
        droppedAfterF4 = grid.IsDropDownOpen();
        focusWithDropDown = QApplication::focusWidget();
        activeWithDropDown = QApplication::activeWindow();
        dropIsWindow = grid.GetDropDownFrame() && grid.GetDropDownFrame()->isWindow();
        childrenAreWindows = grid.GetView()->isWindow() || grid.GetEdit()->isWindow() ||
                             !grid.GetDropButton() || grid.GetDropButton()->isWindow() ||
                             page.GetWidget()->isWindow();
        Key(grid, Qt::Key_Escape);
      },
      [&] {
        // Both are checked: the grid must say that the list is closed, and the frame itself must
        // be gone.
        dropClosedByEsc = !grid.IsDropDownOpen() && !grid.GetDropDownFrame();
        openAfterFirstEsc = sheet.GetWidget() && sheet.GetWidget()->isVisible();
        Key(grid, Qt::Key_Escape);
      },
  }, alive);
  // Keeps a sheet that does not react to Esc from hanging the run. After 20 seconds it ends the
  // sheet with -99, and the comparison with IDCANCEL fails.
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] { sheet.EndDialog(-99); });
  safety.start(20000);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL) << "the second Esc cancels the sheet";
  *alive = false;
  EXPECT_TRUE(openAfterEnter) << "Enter in a cell must not press the sheet's OK";
  EXPECT_EQ(afterEnter, std::make_pair(0, 1));
  ASSERT_FALSE(grid.entries.empty());
  EXPECT_EQ(grid.entries[0][0], "Miles") << "Enter commits the cell";
  EXPECT_EQ(page.applies, 0) << "nothing was applied";
  EXPECT_TRUE(droppedAfterF4);
  EXPECT_EQ(focusWithDropDown, grid.GetEdit()) << "the open drop-down leaves the focus in the edit";
  EXPECT_EQ(activeWithDropDown, sheetWindow) << "the drop-down does not take activation";
  EXPECT_TRUE(dropIsWindow) << "the drop-down floats over the sheet";
  EXPECT_FALSE(childrenAreWindows) << "the page, the grid, its edit and its button live inside the sheet";
  EXPECT_TRUE(dropClosedByEsc);
  EXPECT_TRUE(openAfterFirstEsc) << "Esc with the drop-down open closes only the drop-down";
}

TEST_F(GridTest, EnterInADialogMovesOnAndCtrlEnterPressesTheDefaultButton) {
  std::pair<int, int> afterEnter;
  int oksAfterEnter = -1;
  const INT_PTR result = RunInDialog({{"Ron", "Bass"}, {"Max", "Drums"}},
                                     {
                                         [&] {
                                           QTest::keyClicks(grid.GetEdit(), "Paul");
                                           // Key_Enter is the key of the numeric keypad and
                                           // Key_Return the main one. This test uses both, since
                                           // Qt reports them as different keys.
                                           Key(grid, Qt::Key_Enter);
                                         },
                                         [&] {
                                           afterEnter = Cell(grid);
                                           oksAfterEnter = oks;
                                           Key(grid, Qt::Key_Return, Qt::ControlModifier);
                                         },
                                         [] {},
                                     });
  EXPECT_EQ(result, IDOK) << "Ctrl+Enter presses the default button";
  EXPECT_EQ(afterEnter, std::make_pair(0, 1));
  EXPECT_EQ(grid.entries[0][0], "Paul");
}

// Runs a table of moves in one dialog. Every row of the table becomes two steps, one that starts
// the edit and sends the key and one that reads the cell once the events were handled. The dialog
// has an OK default button, so a key that slipped through the grid would be counted in oks.
TEST_F(GridTest, KeysMoveBetweenCellsLikeASpreadsheet) {
  struct Move {
    std::pair<int, int> from;
    int key;
    Qt::KeyboardModifiers mods;
    std::pair<int, int> to;
    int beeps;
  };
  // Three complete rows and the empty row behind them: rows 0..3, columns 0..1.
  const Move moves[] = {
      {{0, 0}, Qt::Key_Right, Qt::NoModifier, {0, 1}, 0},
      {{0, 1}, Qt::Key_Right, Qt::NoModifier, {1, 0}, 0},
      {{3, 1}, Qt::Key_Right, Qt::NoModifier, {3, 1}, 0},  // no wrapping past the end
      {{0, 0}, Qt::Key_Left, Qt::NoModifier, {0, 0}, 0},
      {{1, 0}, Qt::Key_Left, Qt::NoModifier, {0, 1}, 0},
      {{0, 0}, Qt::Key_Down, Qt::NoModifier, {1, 0}, 0},
      {{3, 0}, Qt::Key_Down, Qt::NoModifier, {3, 0}, 0},
      {{2, 1}, Qt::Key_Up, Qt::NoModifier, {1, 1}, 0},
      {{0, 1}, Qt::Key_Up, Qt::NoModifier, {0, 1}, 0},
      {{0, 1}, Qt::Key_Tab, Qt::NoModifier, {1, 0}, 0},
      {{1, 0}, Qt::Key_Backtab, Qt::ShiftModifier, {0, 1}, 0},
      {{1, 1}, Qt::Key_Return, Qt::NoModifier, {2, 0}, 0},
      {{3, 1}, Qt::Key_Return, Qt::NoModifier, {0, 0}, 0},  // the base NextCell wraps
      {{1, 1}, Qt::Key_End, Qt::ControlModifier, {3, 0}, 0},
      {{2, 1}, Qt::Key_Home, Qt::ControlModifier, {0, 0}, 0},
      {{0, 1}, Qt::Key_PageDown, Qt::NoModifier, {3, 1}, 0},  // clamped to the last row
      {{3, 0}, Qt::Key_PageUp, Qt::NoModifier, {0, 0}, 0},
  };
  std::vector<std::function<void()>> script;
  // Filled by the steps and compared only after the dialog has ended, so one wrong move does not
  // keep the later ones from being tried.
  std::vector<std::pair<int, int>> reached(std::size(moves));
  std::vector<int> beepsSeen(std::size(moves));
  for (size_t i = 0; i < std::size(moves); ++i) {
    script.push_back([&, i] {
      // Starting the edit anew selects the whole text, which is what lets Left and Right change
      // the cell. It also makes a move independent of where the one before ended.
      grid.BeginEdit(moves[i].from.first, moves[i].from.second);
      // Reset after BeginEdit so that the count holds just the beeps of the key below.
      beeps = 0;
      Key(grid, moves[i].key, moves[i].mods);
    });
    // The index is captured by value because the loop has long finished when the step runs; the
    // tables are captured by reference and outlive the dialog.
    script.push_back([&, i] {
      reached[i] = Cell(grid);
      beepsSeen[i] = beeps;
    });
  }
  RunInDialog({{"Ron", "Bass"}, {"Max", "Drums"}, {"Red", "Piano"}}, script);
  EXPECT_EQ(oks, 0) << "no key reached the default button";
  for (size_t i = 0; i < std::size(moves); ++i) {
    EXPECT_EQ(reached[i], moves[i].to) << "move " << i << " from (" << moves[i].from.first << ","
                                       << moves[i].from.second << ") key " << std::hex << moves[i].key;
    EXPECT_EQ(beepsSeen[i], moves[i].beeps) << "move " << i;
  }
}

TEST_F(GridTest, LeftAndRightMoveTheCaretWhileThePartIsNotWhollySelected) {
  int caretBefore = -1, caretAfter = -1;
  std::pair<int, int> cell;
  RunInDialog({{"Coltrane", "Sax"}}, {
                                         [&] {
                                           // Placing the caret drops the selection that BeginEdit
                                           // made. With part of "Coltrane" in front of the caret
                                           // and nothing selected, Left goes from position 4 to 3
                                           // and stays in the cell.
                                           grid.GetEdit()->setCursorPosition(4);
                                           caretBefore = grid.GetEdit()->cursorPosition();
                                           Key(grid, Qt::Key_Left);
                                         },
                                         [&] {
                                           caretAfter = grid.GetEdit()->cursorPosition();
                                           cell = Cell(grid);
                                         },
                                     });
  EXPECT_EQ(cell, std::make_pair(0, 0));
  EXPECT_EQ(caretBefore, 4);
  EXPECT_EQ(caretAfter, 3);
}

TEST_F(GridTest, TabLeavesTheGridAtItsEndsForTheNeighbouringControls) {
  QWidget* afterLastTab = nullptr;
  QWidget* afterFirstBacktab = nullptr;
  std::pair<int, int> remembered;
  RunInDialog({{"Ron", "Bass"}}, {
                                     [&] {
                                       // One entry gives rows 0 and 1, so (1, 1) is the last cell
                                       // and Tab has none to go on to. The later step uses (0, 0),
                                       // the first cell, for Shift+Tab.
                                       grid.BeginEdit(1, 1);
                                       Key(grid, Qt::Key_Tab);
                                     },
                                     [&] {
                                       afterLastTab = QApplication::focusWidget();
                                       remembered = {grid.GetLastRow(), grid.GetLastColumn()};
                                       grid.BeginEdit(0, 0);
                                     },
                                     [&] { Key(grid, Qt::Key_Backtab, Qt::ShiftModifier); },
                                     [&] { afterFirstBacktab = QApplication::focusWidget(); },
                                 });
  ASSERT_NE(afterLastTab, nullptr);
  EXPECT_EQ(afterLastTab->property("dlgId").toInt(), kAfterId);
  EXPECT_EQ(remembered, std::make_pair(1, 1)) << "leaving the grid remembers the cell";
  ASSERT_NE(afterFirstBacktab, nullptr);
  EXPECT_EQ(afterFirstBacktab->property("dlgId").toInt(), kBeforeId);
  // Leaving the grid ends the edit, so there is no current cell any more; the cell it was in is
  // kept apart as the last row and column.
  EXPECT_EQ(Cell(grid), std::make_pair(-1, -1));
}

TEST_F(GridTest, EnterBeepsWhereTheListKeepsTheCellAndReadOnlyCellsRefuseTyping) {
  // With wrapping off NextCell leaves (0, 1) as it is, and the grid answers Enter with a beep
  // instead of a move.
  grid.wrap = false;
  grid.readOnly = {{1, 0}};
  std::pair<int, int> afterEnter;
  int beepsAfterEnter = -1, beepsAfterTyping = -1, beepsAfterDelete = -1, setsBefore = -1;
  RunInDialog({{"Ron", "Bass"}, {"Max", "Drums"}},
              {
                  [&] {
                    grid.BeginEdit(0, 1);
                    Key(grid, Qt::Key_Return);
                  },
                  [&] {
                    afterEnter = Cell(grid);
                    beepsAfterEnter = beeps;
                    grid.BeginEdit(1, 0);
                    // Taken after the move to (1, 0), so a store made while leaving the cell
                    // before is not blamed on the read-only one.
                    setsBefore = grid.sets;
                    QTest::keyClicks(grid.GetEdit(), "xy");
                  },
                  [&] {
                    // The beeps add up over the whole script: 1 for Enter, 2 more for "x" and "y",
                    // which makes 3, and 1 for Delete, which makes 4.
                    beepsAfterTyping = beeps;
                    Key(grid, Qt::Key_Delete);
                  },
                  [&] {
                    beepsAfterDelete = beeps;
                    // Leaving the read-only cell is the moment at which its text would be stored,
                    // so the check of sets needs this move.
                    grid.BeginEdit(0, 0);
                  },
              });
  EXPECT_EQ(afterEnter, std::make_pair(0, 1));
  EXPECT_EQ(beepsAfterEnter, 1);
  EXPECT_EQ(beepsAfterTyping, 3) << "each character typed into a read-only cell beeps";
  EXPECT_EQ(beepsAfterDelete, 4);
  EXPECT_EQ(grid.entries[1][0], "Max");
  EXPECT_EQ(grid.sets, setsBefore) << "a read-only cell is never written";
  // The grid beeps and still calls ClearCell for the read-only cell. "Max" stays in entries
  // because TestGrid only notes the call.
  EXPECT_EQ(grid.cleared, (std::vector<std::pair<int, int>>{{1, 0}})) << "Delete over the whole text clears";
}

TEST_F(GridTest, TypingIntoTheEmptyLastRowAddsTheNextEmptyRow) {
  int rowsBefore = -1, typingSeen = -1;
  RunInDialog({{"Ron", "Bass"}}, {
                                     [&] {
                                       rowsBefore = grid.GetRowCount();
                                       grid.BeginEdit(1, 0);
                                       QTest::keyClicks(grid.GetEdit(), "Tony");
                                       // Read before Tab, so it counts the four letters of "Tony"
                                       // and none of "Drums".
                                       typingSeen = grid.typing;
                                       Key(grid, Qt::Key_Tab);
                                     },
                                     [&] {
                                       // Tab has stored "Tony" and moved to (1, 1), so this text
                                       // fills the second column and completes the row.
                                       QTest::keyClicks(grid.GetEdit(), "Drums");
                                       Key(grid, Qt::Key_Return);
                                     },
                                 });
  EXPECT_EQ(rowsBefore, 2);
  EXPECT_EQ(typingSeen, 4) << "each character typed reaches OnCellTyping";
  EXPECT_EQ(grid.GetRowCount(), 3) << "the completed last row got an empty row behind it";
  EXPECT_EQ(grid.entries[1][0], "Tony");
  EXPECT_EQ(grid.entries[1][1], "Drums");
}

// Checks the height of the open list around its limit of 16 rows. Up to 16 items it is as tall as
// its content; above that it keeps 16 rows and gets a scroll bar.
TEST_F(GridTest, DropDownOfSeventeenItemsShowsSixteenWithAScrollBar) {
  struct Case {
    int items;
    int rowsShown;
    bool scrollBar;
  };
  const Case cases[] = {{1, 1, false}, {5, 5, false}, {16, 16, false}, {17, 16, true}, {40, 16, true}};
  // The value -1 marks a case whose list did not open, which matches no expected result. The
  // scroll bar flags are kept as int for the same reason.
  std::vector<int> shown(std::size(cases), -1);
  std::vector<int> heights(std::size(cases), -1);
  std::vector<int> itemHeights(std::size(cases), -1);
  std::vector<int> scrollBars(std::size(cases), -1);
  std::vector<std::function<void()>> script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    script.push_back([&, i] {
      // The items are changed before F4, because the list is filled through FillDropDown, which
      // reads dropItems.
      grid.dropItems.clear();
      for (int n = 0; n < cases[i].items; ++n) grid.dropItems.push_back("Item " + std::to_string(n));
      grid.BeginEdit(0, 1);
      Key(grid, Qt::Key_F4);
    });
    script.push_back([&, i] {
      QListWidget* list = grid.GetDropList();
      if (!list) return;
      const int itemHeight = list->sizeHintForRow(0);
      itemHeights[i] = itemHeight;
      // The row count comes from the visible area: 320 pixels at 20 a row would give 16. The lower
      // bound of 1 avoids dividing by zero or by the -1 that Qt returns for a missing row.
      shown[i] = list->viewport()->height() / std::max(1, itemHeight);
      heights[i] = grid.GetDropDownFrame()->height();
      scrollBars[i] = list->verticalScrollBar()->isVisible();
      // Closes the list again so that F4 in the next case opens a newly filled one.
      Key(grid, Qt::Key_F4);
    });
  }
  RunInDialog({{"Ron", ""}}, script);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(shown[i], cases[i].rowsShown) << cases[i].items << " items";
    EXPECT_EQ(scrollBars[i], int(cases[i].scrollBar)) << cases[i].items << " items";
    // The frame is two pixels taller than its rows. With rows of 20 pixels, 17 items would give 16
    // * 20 + 2 = 322.
    EXPECT_EQ(heights[i], cases[i].rowsShown * itemHeights[i] + 2) << cases[i].items;
  }
}

TEST_F(GridTest, DropDownFollowsTheTypedTextIgnoringCaseAndCommitsWithEnterOrAClick) {
  grid.dropItems = {"Abba", "abc", "Édith", "Zappa"};
  int selectedOnOpen = -2, selectedAfterTyping = -2, selectedAfterDown = -2;
  std::string afterEnter, afterClick;
  bool closedByClick = false;
  QWidget* focusAfterClick = nullptr;
  RunInDialog({{"Ron", "ab"}}, {
                                   [&] { Key(grid, Qt::Key_Right); },  // to (0,1), "ab" wholly selected
                                   [&] { Key(grid, Qt::Key_Down, Qt::AltModifier); },
                                   [&] {
                                     // "Abba" and "abc" both begin with "ab" when case is ignored;
                                     // the first in the list wins, so row 0 is expected.
                                     selectedOnOpen = grid.GetDropList()->currentRow();
                                     TypeChars(grid.GetEdit(), QStringLiteral("é"));  // replaces "ab"
                                   },
                                   [&] {
                                     selectedAfterTyping = grid.GetDropList()->currentRow();
                                     Key(grid, Qt::Key_Down);
                                   },
                                   [&] {
                                     selectedAfterDown = grid.GetDropList()->currentRow();
                                     // With the list open, Enter takes the selected item into the
                                     // edit and stays in the cell. That is why the next step can
                                     // read "Zappa" there and open the list again with F4.
                                     Key(grid, Qt::Key_Return);
                                   },
                                   [&] {
                                     afterEnter = grid.GetEdit()->text().toStdString();
                                     Key(grid, Qt::Key_F4);
                                   },
                                   [&] {
                                     QListWidget* list = grid.GetDropList();
                                     // Item 1 is "abc". Its rectangle is in the coordinates of the
                                     // viewport, so the mouse events go to the viewport and not to
                                     // the list itself.
                                     const QRect item = list->visualItemRect(list->item(1));
                                     QTest::mouseMove(list->viewport(), item.center());
                                     QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
                                   },
                                   [&] {
                                     afterClick = grid.GetEdit()->text().toStdString();
                                     closedByClick = !grid.IsDropDownOpen();
                                     focusAfterClick = QApplication::focusWidget();
                                     Key(grid, Qt::Key_Left);
                                   },
                               });
  EXPECT_EQ(selectedOnOpen, 0) << "the first item beginning with \"ab\" is Abba";
  EXPECT_EQ(selectedAfterTyping, 2) << "\"é\" finds \"Édith\"";
  EXPECT_EQ(selectedAfterDown, 3);
  EXPECT_EQ(afterEnter, "Zappa");
  EXPECT_EQ(afterClick, "abc");
  EXPECT_TRUE(closedByClick);
  EXPECT_EQ(focusAfterClick, grid.GetEdit());
  EXPECT_EQ(grid.entries[0][1], "abc") << "the choice is committed into the cell";
  EXPECT_EQ(oks, 0);
}

// Pastes each case into an emptied grid and checks the entries, the row count and the cell that is
// edited afterwards.
TEST_F(GridTest, PasteFillsRowsFromTheClipboardReadingLegacyBytesAndBareLineFeeds) {
  struct Case {
    QByteArray clipboard;
    std::vector<std::array<std::string, 2>> entries;
    int rows;
  };
  // In the first case "c" has no column and is dropped, and "d" leaves its row incomplete, so no
  // empty row follows: 2 rows. The second has two complete rows and so gets a third. In the last,
  // the literal is split after \xFC because the "e" behind it would otherwise be read as a further
  // hex digit.
  const Case cases[] = {
      {QByteArray("a\tb\tc\r\nd"), {{"a", "b"}, {"d", ""}}, 2},
      {QByteArray("a\tb\nc\td\n"), {{"a", "b"}, {"c", "d"}}, 3},
      // Not UTF-8: read through the legacy code page (Windows-1252 by default).
      {QByteArray("Caf\xE9\tBl\xFC" "e"), {{"Café", "Blüe"}}, 2},
  };
  std::vector<std::vector<std::array<std::string, 2>>> got(std::size(cases));
  std::vector<int> rows(std::size(cases));
  std::vector<std::pair<int, int>> cells(std::size(cases));
  std::vector<std::function<void()>> script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    script.push_back([&, i] {
      // Leaves one empty row, so that no case sees the rows of the one before.
      grid.ClearEntries();
      auto* mime = new QMimeData;
      // Set as raw bytes, because going through a QString would turn the text into valid UTF-8 and
      // the legacy bytes would not reach the grid.
      mime->setData(QStringLiteral("text/plain"), cases[i].clipboard);
      // The clipboard takes ownership of the mime data, so it is not deleted here.
      QGuiApplication::clipboard()->setMimeData(mime);
      grid.PasteRows();
      got[i] = grid.entries;
      rows[i] = grid.GetRowCount();
      cells[i] = Cell(grid);
    });
  }
  RunInDialog({}, script);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i], cases[i].entries) << "case " << i;
    EXPECT_EQ(rows[i], cases[i].rows) << "case " << i;
    EXPECT_EQ(cells[i], std::make_pair(cases[i].rows - 1, 0)) << "editing goes on in the last row";
  }
}

TEST_F(GridTest, PasteOfTenThousandLinesAndIntoAGridWithoutRows) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "Name " + std::to_string(i) + "\tRole\r\n";
  int rowsBig = -1, rowsFromNone = -1;
  std::string lastName;
  RunInDialog({}, {
                      [&] {
                        grid.PasteText(text);
                        rowsBig = grid.GetRowCount();
                        // The empty row at the end has no element in entries, so the last element
                        // is the last pasted line.
                        lastName = grid.entries.back()[0];
                      },
                      [&] {
                        grid.entries.clear();
                        // Removes the empty row as well. The paste has to make its first row
                        // itself, and since "x" and "y" complete it, a second one follows.
                        grid.DeleteAllRows();
                        grid.PasteText("x\ty");
                        rowsFromNone = grid.GetRowCount();
                      },
                  });
  EXPECT_EQ(rowsBig, 10001) << "every complete row gets the next one, the last stays empty";
  EXPECT_EQ(lastName, "Name 9999");
  EXPECT_EQ(rowsFromNone, 2);
  ASSERT_FALSE(grid.entries.empty());
  EXPECT_EQ(grid.entries[0][0], "x");
}

TEST_F(GridTest, CopyPutsOneUtf8TextAndTheRowMenuFollowsTheContent) {
  struct MenuState {
    bool copy = false, cut = false, clear = false, paste = false;
    bool seen = false;
  };
  // Has to be called before ShowGridMenu, which does not return while the menu is open. The timer
  // fires in the menu's own loop, notes which commands are enabled and closes the menu so that the
  // call can return. If no menu is up, seen stays false.
  auto readMenu = [](MenuState* state) {
    QTimer::singleShot(50, [state] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      state->seen = true;
      for (QAction* a : menu->actions()) {
        switch (a->data().toUInt()) {
          case CGridListCtrl::ID_GRID_COPY: state->copy = a->isEnabled(); break;
          case CGridListCtrl::ID_GRID_CUT: state->cut = a->isEnabled(); break;
          case CGridListCtrl::ID_GRID_CLEAR: state->clear = a->isEnabled(); break;
          case CGridListCtrl::ID_GRID_PASTE: state->paste = a->isEnabled(); break;
          default: break;
        }
      }
      menu->close();
    });
  };
  MenuState emptyGrid, filledGrid;
  QStringList formats;
  QByteArray copied;
  RunInDialog({}, {
                      [&] {
                        // Paste depends on the clipboard, which other programs or tests may have
                        // filled, so it is emptied first.
                        QGuiApplication::clipboard()->clear();
                        readMenu(&emptyGrid);
                        grid.ShowGridMenu(grid.GetView()->mapToGlobal(QPoint(20, 40)));
                      },
                      [&] {
                        grid.Load({{"Édith", "Voice"}, {"Ron", "Bass"}});
                        grid.CopyRows();
                        formats = QGuiApplication::clipboard()->mimeData()->formats();
                        copied = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
                        // CopyRows has just put text on the clipboard, so Paste is expected to be
                        // enabled this time along with the other three commands.
                        readMenu(&filledGrid);
                        grid.ShowGridMenu(grid.GetView()->mapToGlobal(QPoint(20, 40)));
                      },
                  });
  ASSERT_TRUE(emptyGrid.seen) << "menu 203 has the grid's sub-menu 17";
  EXPECT_FALSE(emptyGrid.copy);
  EXPECT_FALSE(emptyGrid.cut);
  EXPECT_FALSE(emptyGrid.clear);
  EXPECT_FALSE(emptyGrid.paste) << "nothing on the clipboard";
  ASSERT_TRUE(filledGrid.seen);
  EXPECT_TRUE(filledGrid.copy);
  EXPECT_TRUE(filledGrid.cut);
  EXPECT_TRUE(filledGrid.clear);
  EXPECT_TRUE(filledGrid.paste);
  // Compares the whole list of formats, so a second format next to the plain text would fail the
  // test.
  EXPECT_EQ(formats, QStringList{QStringLiteral("text/plain")});
  EXPECT_EQ(copied, QByteArray("Édith\tVoice\r\nRon\tBass\r\n"));
}

TEST_F(GridTest, AVeryLongCellTextSurvivesAVisitOfItsCell) {
  // Longer than the 32767 characters that a QLineEdit takes by default. An edit left at that limit
  // would cut the text, and leaving the cell could then store the cut version.
  const std::string longText(40000, 'x');
  int setsAfterVisit = -1;
  int editLength = -1;
  RunInDialog({{longText, "Bass"}}, {
                                        [&] {
                                          // Counts from here, so that only the visit of this cell
                                          // can add to it.
                                          grid.sets = 0;
                                          editLength = int(grid.GetEdit()->text().size());
                                          Key(grid, Qt::Key_Right);
                                        },
                                        [&] { setsAfterVisit = grid.sets; },
                                    });
  EXPECT_EQ(editLength, 40000) << "the edit holds the whole text";
  EXPECT_EQ(setsAfterVisit, 0) << "leaving an unchanged cell writes nothing";
  EXPECT_EQ(grid.entries[0][0], longText);
}

TEST_F(GridTest, MouseClicksEditTheCellUnderThePointerAndBelowTheRowsTheLastRow) {
  std::pair<int, int> onCell, belowRows;
  RunInDialog({{"Ron", "Bass"}, {"Max", "Drums"}},
              {
                  [&] {
                    QTreeView* tree = grid.GetView();
                    // visualRect answers in the viewport's coordinates, which is why the click is
                    // sent to the viewport.
                    const QRect cell = tree->visualRect(tree->model()->index(1, 1));
                    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, cell.center());
                  },
                  [&] {
                    onCell = Cell(grid);
                    QTreeView* tree = grid.GetView();
                    // Row 2 is the empty row behind the two entries. The click lands 30 pixels
                    // below its bottom edge, where there is no row, but still within column 1.
                    const QRect last = tree->visualRect(tree->model()->index(2, 1));
                    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 30));
                  },
                  [&] { belowRows = Cell(grid); },
              });
  EXPECT_EQ(onCell, std::make_pair(1, 1));
  EXPECT_EQ(belowRows, std::make_pair(2, 1)) << "a click below the rows edits that column of the last row";
}

TEST_F(GridTest, WheelEndsTheEditRememberingItAndF2ResumesThere) {
  std::pair<int, int> afterWheel, remembered, afterF2;
  std::vector<std::array<std::string, 2>> many;
  // Forty rows make the content taller than the view, so that the wheel has something to scroll.
  for (int i = 0; i < 40; ++i) many.push_back({"Name " + std::to_string(i), "Role"});
  RunInDialog(many, {
                        [&] {
                          grid.BeginEdit(1, 1);
                          QTreeView* tree = grid.GetView();
                          const QPoint at = tree->viewport()->rect().center();
                          // The angle of -120 is one notch of a common wheel turned towards the
                          // user, which scrolls down.
                          QWheelEvent wheel(at, tree->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                          QApplication::sendEvent(tree->viewport(), &wheel);
                        },
                        [&] {
                          afterWheel = Cell(grid);
                          remembered = {grid.GetLastRow(), grid.GetLastColumn()};
                          // Sent to the view and not through Key, because the wheel has ended the
                          // edit and Key insists on a focused one.
                          QTest::keyClick(grid.GetView(), Qt::Key_F2);
                        },
                        [&] { afterF2 = Cell(grid); },
                    });
  EXPECT_EQ(afterWheel, std::make_pair(-1, -1));
  EXPECT_EQ(remembered, std::make_pair(1, 1));
  EXPECT_EQ(afterF2, std::make_pair(1, 1));
}

TEST_F(GridTest, AListThatThrowsWhileStoringACellLosesTheKeyNotTheDialog) {
  std::pair<int, int> afterThrow, afterRecovery;
  bool openAfterThrow = false;
  QWidget* window = nullptr;
  RunInDialog({{"Ron", "Bass"}}, {
                                     [&] {
                                       window = QApplication::activeWindow();
                                       grid.throwOnSet = true;
                                       QTest::keyClicks(grid.GetEdit(), "Tony");
                                       // Enter tries to store "Tony" and SetCellText throws. The
                                       // exception must not leave the event handler, the edit must
                                       // stay on (0, 0), and the dialog must stay open.
                                       Key(grid, Qt::Key_Return);
                                     },
                                     [&] {
                                       afterThrow = Cell(grid);
                                       openAfterThrow = window && window->isVisible();
                                       grid.throwOnSet = false;
                                       // The same key again, with the list able to store. The text
                                       // is still in the edit, so this Enter stores it and moves
                                       // on to (0, 1).
                                       Key(grid, Qt::Key_Return);
                                     },
                                     [&] { afterRecovery = Cell(grid); },
                                 });
  EXPECT_TRUE(openAfterThrow);
  EXPECT_EQ(afterThrow, std::make_pair(0, 0)) << "the failed commit keeps the cell";
  EXPECT_EQ(afterRecovery, std::make_pair(0, 1));
  EXPECT_EQ(grid.entries[0][0], "Tony") << "the typed text stayed in the edit and was stored once the list could";
  EXPECT_EQ(oks, 0);
}

// Chooses `command` in the next menu that pops up.
void ChooseInNextMenu(UINT command) {
  // Started before the menu is shown, because showing it blocks; the timer then fires inside the
  // menu's loop. The command is chosen with the keyboard, as a user would do it. One that is
  // missing or disabled closes the menu instead, so the caller does not hang.
  QTimer::singleShot(50, [command] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      if (a->data().toUInt() == command && a->isEnabled()) {
        menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
        // Choosing the entry closes the menu by itself, so close is not called on this way out.
        return;
      }
    }
    menu->close();
  });
}

// Cuts both rows with the menu and pastes them back in a second step from what Cut left on the
// clipboard. The entries must come out as they went in.
TEST_F(GridTest, RowCommandsCutAndPasteTheRowsThroughTheClipboard) {
  UINT cutAnswer = 0, pasteAnswer = 0;
  QByteArray clipboardAfterCut;
  std::vector<std::array<std::string, 2>> afterCut;
  int rowsAfterCut = -1;
  RunInDialog({{"Ron", "Bass"}, {"Max", "Drums"}},
              {
                  [&] {
                    ChooseInNextMenu(CGridListCtrl::ID_GRID_CUT);
                    cutAnswer = grid.ShowGridMenu(grid.GetView()->mapToGlobal(QPoint(20, 40)));
                    clipboardAfterCut = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
                    // Copied here because the next step fills the entries again.
                    afterCut = grid.entries;
                    rowsAfterCut = grid.GetRowCount();
                  },
                  [&] {
                    ChooseInNextMenu(CGridListCtrl::ID_GRID_PASTE);
                    pasteAnswer = grid.ShowGridMenu(grid.GetView()->mapToGlobal(QPoint(20, 40)));
                  },
              });
  EXPECT_EQ(cutAnswer, CGridListCtrl::ID_GRID_CUT);
  EXPECT_EQ(clipboardAfterCut, QByteArray("Ron\tBass\r\nMax\tDrums\r\n"));
  EXPECT_TRUE(afterCut.empty());
  EXPECT_EQ(rowsAfterCut, 1) << "only the empty row is left";
  EXPECT_EQ(pasteAnswer, CGridListCtrl::ID_GRID_PASTE);
  EXPECT_EQ(grid.entries, (std::vector<std::array<std::string, 2>>{{"Ron", "Bass"}, {"Max", "Drums"}}));
  // The two pasted rows are complete, so the empty row follows them again.
  EXPECT_EQ(grid.GetRowCount(), 3);
}

TEST_F(GridTest, TheDropButtonTogglesTheListAndKeepsTheFocusInTheEdit) {
  grid.dropItems = {"Bass", "Drums"};
  bool openAfterClick = false, closedAfterSecond = false, openAgain = false, closedByMove = false;
  QWidget* focusAfterClick = nullptr;
  RunInDialog({{"Ron", "Bass"}}, {
                                     [&] { grid.BeginEdit(0, 1); },
                                     [&] { QTest::mouseClick(grid.GetDropButton(), Qt::LeftButton); },
                                     [&] {
                                       openAfterClick = grid.IsDropDownOpen();
                                       focusAfterClick = QApplication::focusWidget();
                                       // The second click meets an open list and has to close it;
                                       // a list that closed on the press and opened again on the
                                       // release would still be open in the next step.
                                       QTest::mouseClick(grid.GetDropButton(), Qt::LeftButton);
                                     },
                                     [&] {
                                       closedAfterSecond = !grid.IsDropDownOpen();
                                       Key(grid, Qt::Key_F4);
                                     },
                                     [&] {
                                       openAgain = grid.IsDropDownOpen();
                                       QWidget* window = grid.GetView()->window();
                                       // Moves the window without a click or key, so that nothing
                                       // but the move can have closed the list.
                                       window->move(window->pos() + QPoint(40, 30));
                                     },
                                     [&] { closedByMove = !grid.IsDropDownOpen(); },
                                 });
  EXPECT_TRUE(openAfterClick);
  EXPECT_EQ(focusAfterClick, grid.GetEdit());
  EXPECT_TRUE(closedAfterSecond);
  EXPECT_TRUE(openAgain);
  EXPECT_TRUE(closedByMove) << "the list stands at screen positions and does not follow a moved window";
}

TEST_F(GridTest, MovingToACellOutOfSightScrollsItIntoViewWithTheEdit) {
  std::vector<std::array<std::string, 2>> many;
  // Sixty entries give rows 0 to 60. Ctrl+End goes to (60, 0), far below what the view shows at
  // first.
  for (int i = 0; i < 60; ++i) many.push_back({"Name " + std::to_string(i), "Role"});
  QRect editRect, viewport;
  int scrolled = -1;
  QString editText;
  std::pair<int, int> cell;
  RunInDialog(many, {
                        [&] { Key(grid, Qt::Key_End, Qt::ControlModifier); },
                        [&] {
                          cell = Cell(grid);
                          scrolled = grid.GetView()->verticalScrollBar()->value();
                          editRect = grid.GetEdit()->geometry();
                          viewport = grid.GetView()->viewport()->rect();
                          editText = grid.GetEdit()->text();
                        },
                    });
  EXPECT_EQ(cell, std::make_pair(60, 0));
  EXPECT_GT(scrolled, 0);
  EXPECT_TRUE(viewport.contains(editRect)) << "the edit sits on its cell inside the view";
  EXPECT_EQ(editText, QString()) << "the last row is the empty one";
}

TEST_F(GridTest, AGridWithoutRowsIgnoresKeysClicksAndCommands) {
  // Starts as true so that the test fails if the last step, which looks at the edit, did not run.
  bool editShown = true;
  bool seenMenu = false;
  RunInDialog({}, {
                      [&] {
                        // Takes away the empty row too, a state that Load does not leave behind.
                        // Every call after it has to cope with a grid that has no cell at all.
                        grid.DeleteAllRows();
                        QTest::keyClick(grid.GetView(), Qt::Key_F2);
                        QTest::mouseClick(grid.GetView()->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
                        grid.BeginEdit(0, 0);
                        grid.CopyRows();
                        // The menu must still open without rows. The timer closes it, since
                        // ShowGridMenu would otherwise wait for a choice.
                        QTimer::singleShot(50, [&] {
                          if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                            seenMenu = true;
                            menu->close();
                          }
                        });
                        grid.ShowGridMenu(grid.GetView()->mapToGlobal(QPoint(20, 40)));
                      },
                      [&] { editShown = grid.GetEdit() && grid.GetEdit()->isVisible(); },
                  });
  EXPECT_FALSE(editShown);
  EXPECT_TRUE(seenMenu);
  EXPECT_EQ(grid.GetRowCount(), 0);
  EXPECT_EQ(Cell(grid), std::make_pair(-1, -1));
}

}  // namespace
