// The lookup-list editor: list text, the model's commands and button states, list files, and the
// dialog with its menu, its file dialogs answered by a runner and its failure messages.
#include <gtest/gtest.h>

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "message_test_support.h"
#include "plat/resources/resources.h"
#include "vlmapi/list_manager_dlg.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;
using Items = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

VLM_USE_QT_APPLICATION();

// Loads the text before selecting, since a row number only has meaning once its items exist. The
// default of -1 stands for no selection.
ListManagerModel ModelOf(const char* text, int selection = -1) {
  ListManagerModel model;
  model.SetText(text);
  model.Select(selection);
  return model;
}

// Reads the rows the list control holds at this moment instead of dialog.text, so a test can look
// at the list while the dialog is still open. If the control is missing or of another class,
// qobject_cast gives null, the loop condition stops at once and the result is empty.
Items Shown(const plat::Dialog& dialog) {
  Items items;
  auto* list = qobject_cast<QListWidget*>(dialog.GetDlgItem(IDC_LIST_ITEMS));
  for (int i = 0; list && i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

// Answers the next file dialog with a path (or a cancel for an empty one) and counts the calls.
class FileAnswer {
 public:
  // The runner captures this object, so it has to stay alive and in place for as long as a file
  // dialog may open. Each test keeps it as a local declared before the list dialog.
  explicit FileAnswer(std::string path) : path_(std::move(path)) {
    vlmimg::COpenSaveDialog::SetRunner([this](vlmimg::COpenSaveDialog& dialog) {
      // Counted before the empty-path check, so a cancelled dialog counts as a call too.
      ++calls;
      defaultExt = dialog.DefaultExt() ? dialog.DefaultExt() : "";
      open = dialog.IsOpen() != plat::FALSE;
      if (path_.empty()) return false;
      // strncpy fills the rest of its count with zeros when the path is shorter, which wipes any
      // earlier file name. The count stops one short of the buffer size, so the last byte is never
      // written here.
      std::strncpy(dialog.FileBuffer(), path_.c_str(), vlmimg::COpenSaveDialog::kFileBufferSize - 1);
      return true;
    });
  }
  // Takes the runner away again, because it would otherwise keep a pointer to an object that is
  // gone and the next file dialog would call through it.
  ~FileAnswer() { vlmimg::COpenSaveDialog::SetRunner(nullptr); }
  int calls = 0;
  // This and the open flag describe the latest dialog only; each call of the runner overwrites
  // them.
  std::string defaultExt;
  bool open = false;

 private:
  std::string path_;
};

class ListManagerDialogTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal assertion in SetUp makes googletest skip the test body, so no dialog test runs without
  // the language library that its menu and message texts are loaded from.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

}  // namespace

// --- List text and model ----------------------------------------------------------------------

TEST(ListTextTest, LinesBecomeItemsWithoutAnEmptyLastOne) {
  // A line feed ends an item instead of separating two. "\n\n" therefore holds two empty items,
  // not three, and "Rock\nPop" and "Rock\nPop\n" split alike.
  struct Case {
    const char* what;
    const char* text;
    Items items;
  };
  const Case cases[] = {
      {"null", nullptr, {}},
      {"empty", "", {}},
      {"one item", "Rock", {"Rock"}},
      {"a trailing line feed", "Rock\nPop\n", {"Rock", "Pop"}},
      {"an empty line inside", "Rock\n\nPop", {"Rock", "", "Pop"}},
      {"only a line feed", "\n", {""}},
      {"two line feeds", "\n\n", {"", ""}},
      {"blanks are kept", " Jazz \n", {" Jazz "}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitListText(c.text), c.items) << c.what;
  // Joining puts line feeds between items only, with none after the last, so a text that came in
  // with a trailing line feed goes out without it.
  EXPECT_EQ(JoinListText({"Rock", "", "Pop"}), "Rock\n\nPop");
  EXPECT_EQ(JoinListText({}), "");
  // The title is what stands before the first line feed; a text without one is used whole.
  EXPECT_EQ(ListManagerTitle("Genres\nThe values offered for the genre"), "Genres");
  EXPECT_EQ(ListManagerTitle("Genres"), "Genres");
}

TEST(ListManagerModelTest, ButtonsFollowSelectionAndEdit) {
  struct Case {
    const char* what;
    const char* text;
    int selection;
    bool editHasText;
    // The flags stand in the order add, delete, up, down. Add depends on the edit text alone; the
    // other three need a selection. Row 0 of three gives delete and down, row 2 gives delete and
    // up, and the only item of a list can just be deleted.
    ListButtonState expected;
  };
  const Case cases[] = {
      {"empty list", "", -1, false, {false, false, false, false}},
      {"text typed", "", -1, true, {true, false, false, false}},
      {"first of three", "a\nb\nc", 0, false, {false, true, false, true}},
      {"middle of three", "a\nb\nc", 1, true, {true, true, true, true}},
      {"last of three", "a\nb\nc", 2, false, {false, true, true, false}},
      {"only item", "a", 0, false, {false, true, false, false}},
      {"nothing selected", "a\nb", -1, false, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ModelOf(c.text, c.selection).Buttons(c.editHasText), c.expected) << c.what;
  }
}

TEST(ListManagerModelTest, AddGoesAfterTheSelectionOrAtTheEnd) {
  // With row 0 selected the new item lands at index 1, between "a" and "c", and becomes the
  // selection itself.
  ListManagerModel model = ModelOf("a\nc", 0);
  model.Add("b");
  EXPECT_EQ(model.Items(), (Items{"a", "b", "c"}));
  EXPECT_EQ(model.Selection(), 1);
  // Dropping the selection matters: "b" is still selected from the first Add, so "d" would
  // otherwise go in front of "c" instead of to the end.
  model.Select(-1);
  model.Add("d");
  EXPECT_EQ(model.Items(), (Items{"a", "b", "c", "d"}));
  EXPECT_EQ(model.Selection(), 3);
}

TEST(ListManagerModelTest, DeleteSelectsWhatTakesTheDeletedPlace) {
  struct Case {
    const char* what;
    int selection;
    Items items;
    // The index stays the same and now names the item that moved up into the gap. Deleting row 2
    // of three leaves rows 0 and 1, so index 2 no longer exists and the selection becomes -1.
    int after;
  };
  const Case cases[] = {
      {"first", 0, {"b", "c"}, 0},
      {"middle", 1, {"a", "c"}, 1},
      {"last", 2, {"a", "b"}, -1},
      {"nothing selected", -1, {"a", "b", "c"}, -1},
  };
  for (const Case& c : cases) {
    ListManagerModel model = ModelOf("a\nb\nc", c.selection);
    model.DeleteSelected();
    EXPECT_EQ(model.Items(), c.items) << c.what;
    EXPECT_EQ(model.Selection(), c.after) << c.what;
  }
}

TEST(ListManagerModelTest, MovesStayInsideTheList) {
  struct Case {
    const char* what;
    int selection;
    bool up;
    // The return value tells whether anything changed. On false both the items and the selection
    // must be as before; on true the selection travels with the item, so "b" moved up from row 1
    // is selected at row 0.
    bool moved;
    Items items;
    int after;
  };
  const Case cases[] = {
      {"first up", 0, true, false, {"a", "b", "c"}, 0},
      {"last down", 2, false, false, {"a", "b", "c"}, 2},
      {"middle up", 1, true, true, {"b", "a", "c"}, 0},
      {"middle down", 1, false, true, {"a", "c", "b"}, 2},
      {"none selected", -1, false, false, {"a", "b", "c"}, -1},
  };
  for (const Case& c : cases) {
    ListManagerModel model = ModelOf("a\nb\nc", c.selection);
    EXPECT_EQ(c.up ? model.MoveUp() : model.MoveDown(), c.moved) << c.what;
    EXPECT_EQ(model.Items(), c.items) << c.what;
    EXPECT_EQ(model.Selection(), c.after) << c.what;
  }
}

TEST(ListManagerModelTest, SortIgnoresCaseAndKeepsEqualItemsInOrder) {
  // "Alpha" and "alpha" count as equal and keep their input order. "_" (0x5F) lies between the
  // upper-case and lower-case ASCII letters, so its first place shows that letters are compared in
  // lower case. "Ärger" comes last, not next to the A words, so this is no dictionary order. The
  // starting selection of row 2 is there to show that sorting drops it.
  ListManagerModel model = ModelOf("beta\nAlpha\nalpha\nÄrger\nGamma\n_under", 2);
  model.Sort();
  EXPECT_EQ(model.Items(), (Items{"_under", "Alpha", "alpha", "beta", "Gamma", "Ärger"}));
  EXPECT_EQ(model.Selection(), -1);
}

TEST(ListManagerModelTest, ImportAddsOnlyWhatIsMissingOnce) {
  ListManagerModel model = ModelOf("A");
  // The result is the number of items added. "B" is new, "A" is already there, and the second "B"
  // is found because the first has joined the list by then, which makes 1.
  EXPECT_EQ(model.AddMissing({"B", "A", "B"}), 1);
  EXPECT_EQ(model.Items(), (Items{"A", "B"}));
  EXPECT_EQ(model.AddMissing({"a"}), 1);  // the comparison keeps case
  EXPECT_EQ(model.Text(), "A\nB\na");
  model.Clear();
  EXPECT_EQ(model.Text(), "");
}

// --- Files ------------------------------------------------------------------------------------

TEST(ListFileTest, ReadSkipsEmptyLinesAndReadsLegacyBytes) {
  vlmtest::TempEnv env;
  struct Case {
    const char* what;
    // The byte E9 followed by a line feed is not valid UTF-8, so that case has to be read as
    // Windows-1252, while the valid UTF-8 "Café" must pass unchanged and not be converted a second
    // time.
    std::string bytes;
    Items lines;
  };
  const Case cases[] = {
      {"line feeds", "Rock\nPop\n", {"Rock", "Pop"}},
      {"CR LF and empty lines", "Rock\r\n\r\nPop\r\n\n", {"Rock", "Pop"}},
      {"no line feed at the end", "Rock\nPop", {"Rock", "Pop"}},
      {"byte-order mark", "\xEF\xBB\xBFRock\n", {"Rock"}},
      {"Windows-1252 bytes", "Caf\xE9\n", {"Café"}},
      {"UTF-8 as it is", "Café\n", {"Café"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    const fs::path file = env.path("list.txt");
    vlmtest::WriteFile(file, c.bytes);
    // Starts with an old item so that a successful read is seen to replace the contents, even for
    // an empty file, which succeeds with no lines.
    Items lines{"old"};
    EXPECT_TRUE(ReadListFile(file.string(), &lines)) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
  // A failed read must leave the caller's list as it was; one list goes through both failures to
  // show it.
  Items untouched{"old"};
  EXPECT_FALSE(ReadListFile(env.path("missing.txt").string(), &untouched));
  EXPECT_FALSE(ReadListFile(env.root().string(), &untouched));  // a folder is no list
  EXPECT_EQ(untouched, Items{"old"});
}

TEST(ListFileTest, WriteEndsEveryItemWithALineFeedAndReadsBack) {
  vlmtest::TempEnv env;
  const fs::path file = env.path("out.txt");
  // The earlier content is longer than the new one, so a write that did not truncate the file
  // would leave a tail behind and fail the exact comparison.
  vlmtest::WriteFile(file, "a much longer earlier content that must go\n");
  ASSERT_TRUE(WriteListFile(file.string(), {"Rock", "Café"}));
  EXPECT_EQ(vlmtest::ReadFile(file), "Rock\nCafé\n");
  Items back;
  ASSERT_TRUE(ReadListFile(file.string(), &back));
  EXPECT_EQ(back, (Items{"Rock", "Café"}));
  // Missing folders are not created on the way; the write reports failure.
  EXPECT_FALSE(WriteListFile(env.path("no/such/folder/out.txt").string(), {"x"}));
}

// --- Dialog -----------------------------------------------------------------------------------

TEST_F(ListManagerDialogTest, ListTravelsInAndOutThroughTheButtons) {
  CListManagerDlg dialog(IDS_LIST_FILE_FILTER, "x\ny", nullptr);
  dialog.text = "Rock\nPop\n";
  Items atStart;
  std::string title;
  // These start as the opposite of what is expected, so the checks also fail if the callback never
  // gets to them.
  bool addEnabledEmpty = true, addEnabledTyped = false, upAfterAdd = false;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    atStart = Shown(dialog);
    title = w->windowTitle().toStdString();
    addEnabledEmpty = dialog.GetDlgItem(IDC_LIST_ADD)->isEnabled();
    // The list goes from Rock, Pop to Rock, Jazz, Pop by the add, to Rock, Pop, Jazz by the move
    // and to Pop, Jazz by the delete.
    qobject_cast<QListWidget*>(dialog.GetDlgItem(IDC_LIST_ITEMS))->setCurrentRow(0);
    vlmtest::Control<QLineEdit>(w, IDC_LIST_NEW_ITEM)->setText("Jazz");
    addEnabledTyped = dialog.GetDlgItem(IDC_LIST_ADD)->isEnabled();
    vlmtest::Click(w, IDC_LIST_ADD);  // after Rock
    upAfterAdd = dialog.GetDlgItem(IDC_LIST_UP)->isEnabled();
    // No row is picked before this click: it relies on Add having selected the new item.
    vlmtest::Click(w, IDC_LIST_DOWN);  // Jazz below Pop
    // The selection moved down with Jazz, so row 0 has to be chosen again or the delete would
    // remove Jazz.
    qobject_cast<QListWidget*>(dialog.GetDlgItem(IDC_LIST_ITEMS))->setCurrentRow(0);
    vlmtest::Click(w, IDC_LIST_DELETE);  // Rock goes
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(atStart, (Items{"Rock", "Pop"}));
  EXPECT_EQ(title, "Text files (*.txt)|*.txt|All files (*.*)|*.*||");  // no line feed: the whole text
  EXPECT_FALSE(addEnabledEmpty);
  EXPECT_TRUE(addEnabledTyped);
  EXPECT_TRUE(upAfterAdd);
  EXPECT_EQ(dialog.text, "Pop\nJazz");
}

TEST_F(ListManagerDialogTest, CancelLeavesTheTextAndAnEmptyListGivesAnEmptyText) {
  {
    CListManagerDlg dialog(0, nullptr, nullptr);
    dialog.text = "Rock";
    vlmtest::RunModal(dialog, [&] {
      // Clearing changes the list in the dialog only; dialog.text is written back by OK, so Cancel
      // has nothing to undo.
      dialog.OnListCommand(ID_LIST_CLEAR);
      vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
    });
    EXPECT_EQ(dialog.text, "Rock");
  }
  {
    // The same steps ended with OK show that the clear really happened, which gives the Cancel
    // case above its meaning.
    CListManagerDlg dialog(0, nullptr, nullptr);
    dialog.text = "Rock";
    vlmtest::RunModal(dialog, [&] {
      dialog.OnListCommand(ID_LIST_CLEAR);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
    EXPECT_EQ(dialog.text, "");
  }
}

TEST_F(ListManagerDialogTest, MenuCommandsSortRestoreAndClear) {
  struct Case {
    const char* what;
    // Restore replaces the whole list with this text. Null acts as an empty list, not as a reason
    // to keep the current items.
    const char* defaultText;
    plat::UINT command;
    Items shown;
  };
  const Case cases[] = {
      {"sort", "", ID_LIST_SORT, {"apple", "Banana", "cherry"}},
      {"restore", "One\nTwo\n", ID_LIST_RESTORE, {"One", "Two"}},
      {"restore without a default", nullptr, ID_LIST_RESTORE, {}},
      {"clear", "x", ID_LIST_CLEAR, {}},
  };
  for (const Case& c : cases) {
    CListManagerDlg dialog(0, c.defaultText, nullptr);
    dialog.text = "cherry\napple\nBanana";
    Items shown;
    vlmtest::RunModal(dialog, [&] {
      dialog.OnListCommand(c.command);
      shown = Shown(dialog);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
    EXPECT_EQ(shown, c.shown) << c.what;
    // The text is rebuilt from the items, so the default "One\nTwo\n" comes back as "One\nTwo".
    EXPECT_EQ(dialog.text, JoinListText(c.shown)) << c.what;
  }
}

TEST_F(ListManagerDialogTest, ListMenuOffersTheCommandsAndRunsTheChosenOne) {
  std::optional<plat::Menu> menu = plat::LoadMenu(IDR_LIST_MENUS);
  ASSERT_TRUE(menu);
  const plat::MenuItem* sub = menu->SubMenu(kListMenuPosition);
  ASSERT_NE(sub, nullptr);
  // A set, so the order of the entries in the menu is free, but a command added to or dropped from
  // the resource fails the comparison.
  std::set<plat::UINT> commands;
  for (const plat::MenuItem& item : sub->children) {
    if (!item.IsSeparator()) commands.insert(item.id);
  }
  EXPECT_EQ(commands, (std::set<plat::UINT>{ID_LIST_RESTORE, ID_LIST_IMPORT_REPLACE, ID_LIST_EXPORT, ID_LIST_SORT,
                                            ID_LIST_CLEAR, ID_LIST_IMPORT_ADD}));

  CListManagerDlg dialog(0, nullptr, nullptr);
  dialog.text = "b\nA";
  int actions = 0;
  bool pressedMeanwhile = false;
  vlmtest::RunModal(dialog, [&] {
    // Set before the click because the popup must be answered while it is showing. If none is open
    // after 50 ms the lambda returns, the action count stays 0 and the check below fails.
    QTimer::singleShot(50, [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      pressedMeanwhile = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_LIST_MENU))->isDown();
      QAction* sort = nullptr;
      for (QAction* action : popup->actions()) {
        if (action->isSeparator()) continue;
        ++actions;
        // Each action carries its command id as its data, so the entry is found without depending
        // on its text or position.
        if (action->data().toUInt() == ID_LIST_SORT) sort = action;
      }
      // close() returns bool while the other return in this lambda returns nothing; the comma with
      // void() makes the types agree.
      if (!sort) return popup->close(), void();
      // Chosen as a user does: highlighted, then Enter.
      popup->setActiveAction(sort);
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(popup, &enter);
    });
    vlmtest::Click(dialog.GetWidget(), IDC_LIST_MENU);
    vlmtest::Later([&] { vlmtest::Click(dialog.GetWidget(), plat::IDOK); });
  });
  EXPECT_EQ(actions, 6);
  EXPECT_TRUE(pressedMeanwhile);
  EXPECT_EQ(dialog.text, "A\nb");
}

TEST_F(ListManagerDialogTest, ImportAddsTheMissingLinesOrReplacesTheList) {
  const fs::path file = env_.path("genres.txt");
  vlmtest::WriteFile(file, "B\r\nA\r\n\r\nB\r\n");
  struct Case {
    const char* what;
    plat::UINT command;
    // The file holds B, A, an empty line and B again. Adding to "A" brings in only one B;
    // replacing takes the file's own order, B then A, and drops the repeated B there as well.
    const char* text;
  };
  const Case cases[] = {
      {"add", ID_LIST_IMPORT_ADD, "A\nB"},
      {"replace", ID_LIST_IMPORT_REPLACE, "B\nA"},
  };
  for (const Case& c : cases) {
    FileAnswer answer(file.string());
    CListManagerDlg dialog(0, nullptr, nullptr);
    dialog.text = "A";
    vlmtest::RunModal(dialog, [&] {
      dialog.OnListCommand(c.command);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
    EXPECT_EQ(answer.calls, 1) << c.what;
    EXPECT_TRUE(answer.open) << c.what;
    EXPECT_EQ(answer.defaultExt, "txt") << c.what;
    EXPECT_EQ(dialog.text, c.text) << c.what;
  }
}

TEST_F(ListManagerDialogTest, ExportWritesEveryItemAndFailuresLeaveTheListAlone) {
  {
    const fs::path file = env_.path("export.txt");
    FileAnswer answer(file.string());
    CListManagerDlg dialog(0, nullptr, nullptr);
    // The empty item is exported as an empty line. Reading a list file skips such lines, so a list
    // like this does not survive an export and import unchanged.
    dialog.text = "Rock\n\nPop";
    vlmtest::RunModal(dialog, [&] {
      dialog.OnListCommand(ID_LIST_EXPORT);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
    EXPECT_FALSE(answer.open);
    EXPECT_EQ(vlmtest::ReadFile(file), "Rock\n\nPop\n");
  }
  struct Failure {
    const char* what;
    plat::UINT command;
    std::string path;
    plat::UINT message;
  };
  const Failure failures[] = {
      {"import of a missing file", ID_LIST_IMPORT_REPLACE, env_.path("missing.txt").string(), IDS_LIST_IMPORT_FAILED},
      {"export into a missing folder", ID_LIST_EXPORT, env_.path("none/out.txt").string(), IDS_LIST_EXPORT_FAILED},
  };
  for (const Failure& f : failures) {
    FileAnswer answer(f.path);
    // Answers the failure message with OK and records it, so the text can be compared with the
    // string resource.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    CListManagerDlg dialog(0, nullptr, nullptr);
    dialog.text = "Rock\nPop";
    Items shown;
    vlmtest::RunModal(dialog, [&] {
      dialog.OnListCommand(f.command);
      shown = Shown(dialog);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(boxes.requests.size(), 1u) << f.what;
    EXPECT_EQ(boxes.requests[0].text, plat::LoadString(f.message)) << f.what;
    EXPECT_EQ(shown, (Items{"Rock", "Pop"})) << f.what;
  }
}

TEST_F(ListManagerDialogTest, CancelledFileDialogsDoNothing) {
  for (plat::UINT command : {ID_LIST_IMPORT_ADD, ID_LIST_IMPORT_REPLACE, ID_LIST_EXPORT}) {
    FileAnswer cancel("");
    vlmtest::RecordingResponder boxes(plat::IDOK);
    CListManagerDlg dialog(0, nullptr, nullptr);
    dialog.text = "Rock";
    vlmtest::RunModal(dialog, [&] {
      dialog.OnListCommand(command);
      vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    });
    // One call proves that the file dialog was really asked for, so the unchanged text is the
    // effect of the cancel and not of a command that did nothing.
    EXPECT_EQ(cancel.calls, 1) << command;
    EXPECT_TRUE(boxes.requests.empty()) << command;
    EXPECT_EQ(dialog.text, "Rock") << command;
  }
}

TEST_F(ListManagerDialogTest, TheNewItemEditMakesAddTheDefaultButtonWhileItHasTheFocus) {
  CListManagerDlg dialog(0, nullptr, nullptr);
  bool addDefaultInEdit = false, okDefaultAfter = false;
  vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    w->activateWindow();
    auto* edit = vlmtest::Control<QLineEdit>(w, IDC_LIST_NEW_ITEM);
    auto* add = vlmtest::Control<QPushButton>(w, IDC_LIST_ADD);
    auto* ok = vlmtest::Control<QPushButton>(w, plat::IDOK);
    // The focus events are sent straight to the edit, so the result does not depend on whether the
    // window system really gives the test window the focus.
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &in);
    // Both halves matter: Enter should add the typed item, so OK must give up being the default
    // while Add takes it over.
    addDefaultInEdit = add->isDefault() && !ok->isDefault();
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    okDefaultAfter = ok->isDefault() && !add->isDefault();
    vlmtest::Click(w, plat::IDCANCEL);
  });
  EXPECT_TRUE(addDefaultInEdit);
  EXPECT_TRUE(okDefaultAfter);
}
