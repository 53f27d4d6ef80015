// The dialog base: its modal life, controls by id, commands and data exchange both ways, driven
// through real Qt widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "plat/text/format.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/dialog.h"
#include "plat/ui/headless.h"
#include "plat/ui/win_thread.h"
#include "vlmtest/ui_support.h"

using namespace plat;
using vlmtest::Later;
using vlmtest::RunModal;

namespace {

enum : int { kName = 100, kCount = 101, kFlag = 102, kChoice = 103, kRadio0 = 110, kRadio1 = 111, kRadio2 = 112,
             kAnswer = 120, kLabel = 121 };

// A dialog as the suite writes them: members, controls by id, a DoDataExchange with a range.
class SampleDialog : public Dialog {
 public:
  std::string name = "Alpha";
  int count = 3;
  int flag = 1;
  int choice = 2;
  int radio = 1;
  int changes = 0;
  int initCalls = 0;

  using Dialog::OnCommandId;
  using Dialog::OnMessage;

 protected:
  void CreateControls() override {
    auto* layout = new QVBoxLayout(ControlParent());
    layout->addWidget(AddControl<QLineEdit>(kName));
    layout->addWidget(AddControl<QLineEdit>(kCount));
    layout->addWidget(AddControl<QCheckBox>(kFlag, QStringLiteral("flag")));
    auto* combo = AddControl<QComboBox>(kChoice);
    combo->addItems({"zero", "one", "two"});
    layout->addWidget(combo);
    for (int id : {kRadio0, kRadio1, kRadio2}) layout->addWidget(AddControl<QRadioButton>(id, QStringLiteral("r")));
    layout->addWidget(AddControl<QPushButton>(kAnswer, QStringLiteral("answer")));
    layout->addWidget(AddControl<QLabel>(kLabel, QString()));
    layout->addWidget(AddControl<QPushButton>(IDOK, QStringLiteral("OK")));
    layout->addWidget(AddControl<QPushButton>(IDCANCEL, QStringLiteral("Cancel")));
    OnNotifyCode(kName, EN_CHANGE, [this] { ++changes; });
    OnCommandId(kAnswer, [this] { EndDialog(42); });
  }
  BOOL OnInitDialog() override {
    ++initCalls;
    return Dialog::OnInitDialog();
  }
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, kName, name);
    DDX_Text(dx, kCount, count);
    DDV_MinMaxInt(dx, count, 1, 10);
    DDX_Check(dx, kFlag, flag);
    DDX_CBIndex(dx, kChoice, choice);
    DDX_Radio(dx, kRadio0, radio);
  }
};

void Click(Dialog& dialog, int id) { static_cast<QAbstractButton*>(dialog.GetDlgItem(id))->click(); }

void SetText(Dialog& dialog, int id, const char* text) {
  static_cast<QLineEdit*>(dialog.GetDlgItem(id))->setText(QString::fromUtf8(text));
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

}  // namespace

TEST_F(DialogTest, OpenLoadsMembersIntoControlsAndOkSavesThemBack) {
  SampleDialog dlg;
  dlg.flag = BST_INDETERMINATE;
  std::string seenName, seenCount;
  int seenFlag = -1, seenChoice = -1, seenRadio = 0;
  INT_PTR result = RunModal(dlg, [&] {
    seenName = dlg.GetDlgItemText(kName);
    seenCount = dlg.GetDlgItemText(kCount);
    seenFlag = dlg.IsDlgButtonChecked(kFlag);
    seenChoice = static_cast<QComboBox*>(dlg.GetDlgItem(kChoice))->currentIndex();
    seenRadio = dlg.GetCheckedRadioButton(kRadio0, kRadio2);
    SetText(dlg, kName, "Bären & Söhne");
    dlg.SetDlgItemInt(kCount, 7);
    dlg.CheckDlgButton(kFlag, BST_UNCHECKED);
    static_cast<QComboBox*>(dlg.GetDlgItem(kChoice))->setCurrentIndex(0);
    dlg.CheckRadioButton(kRadio0, kRadio2, kRadio2);
    Click(dlg, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.initCalls, 1);
  EXPECT_EQ(seenName, "Alpha");
  EXPECT_EQ(seenCount, "3");
  EXPECT_EQ(seenFlag, BST_INDETERMINATE);
  EXPECT_EQ(seenChoice, 2);
  EXPECT_EQ(seenRadio, kRadio1);
  EXPECT_EQ(dlg.name, "Bären & Söhne");
  EXPECT_EQ(dlg.count, 7);
  EXPECT_EQ(dlg.flag, BST_UNCHECKED);
  EXPECT_EQ(dlg.choice, 0);
  EXPECT_EQ(dlg.radio, 2);
  // Loading the name and then typing it each report EN_CHANGE.
  EXPECT_EQ(dlg.changes, 2);
  // The widgets are gone with the run; the members hold the results.
  EXPECT_EQ(dlg.GetDlgItem(kName), nullptr);
  EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
}

TEST_F(DialogTest, CancelEscapeAndCloseBoxLeaveMembersAlone) {
  struct Way {
    const char* name;
    std::function<void(Dialog&)> end;
  };
  const Way ways[] = {
      {"cancel button", [](Dialog& d) { Click(d, IDCANCEL); }},
      {"escape key",
       [](Dialog& d) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(d.GetWidget(), &escape);
       }},
      {"close box", [](Dialog& d) { d.GetWidget()->close(); }},
  };
  for (const Way& way : ways) {
    SampleDialog dlg;
    INT_PTR result = RunModal(dlg, [&] {
      SetText(dlg, kName, "changed");
      way.end(dlg);
    });
    EXPECT_EQ(result, IDCANCEL) << way.name;
    EXPECT_EQ(dlg.name, "Alpha") << way.name;
  }
}

TEST_F(DialogTest, EndDialogValueAndUnknownIds) {
  SampleDialog dlg;
  QWidget* unknown = reinterpret_cast<QWidget*>(1);
  INT_PTR result = RunModal(dlg, [&] {
    unknown = dlg.GetDlgItem(9999);
    dlg.SetDlgItemText(9999, "nowhere");  // no control, no harm
    EXPECT_EQ(dlg.GetDlgItemText(9999), "");
    EXPECT_EQ(dlg.GetDlgCtrlID(dlg.GetDlgItem(kCount)), kCount);
    Click(dlg, kAnswer);
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(unknown, nullptr);
}

// Validation: a bad value shows the language library's message, keeps the dialog open with the
// focus on the field, and leaves the member alone; the corrected value then goes through.
TEST_F(DialogTest, ValidationFailureKeepsTheDialogOpen) {
  struct Case {
    const char* typed;
    const char* message;  // empty: accepted
    int expected;         // accepted: the member; refused: the member while the dialog stays
  };
  // A range check runs on the value already taken, so the member holds it; text that is no
  // number never reaches the member.
  const Case cases[] = {
      {"7", "", 7},
      {" 10 ", "", 10},
      {"+1", "", 1},
      {"0", "Please enter an integer between 1 and 10.", 0},
      {"11", "Please enter an integer between 1 and 10.", 11},
      {"-3", "Please enter an integer between 1 and 10.", -3},
      {"abc", "Please enter an integer.", 3},
      {"", "Please enter an integer.", 3},
      {"4x", "Please enter an integer.", 3},
      {"99999999999", "Please enter an integer.", 3},
  };
  for (const Case& c : cases) {
    vlmtest::RecordingResponder boxes(IDOK);
    SampleDialog dlg;
    bool stillOpen = false;
    bool focusOnCount = false;
    int countAfterFailure = 0;
    INT_PTR result = RunModal(dlg, [&] {
      SetText(dlg, kCount, c.typed);
      Click(dlg, IDOK);
      stillOpen = dlg.GetWidget() != nullptr && dlg.GetWidget()->isVisible();
      if (!stillOpen) return;
      focusOnCount = dlg.GetWidget()->focusWidget() == dlg.GetDlgItem(kCount);
      countAfterFailure = dlg.count;
      SetText(dlg, kCount, "5");
      Click(dlg, IDOK);
    });
    EXPECT_EQ(result, IDOK) << c.typed;
    if (*c.message == '\0') {
      EXPECT_FALSE(stillOpen) << c.typed;
      EXPECT_TRUE(boxes.requests.empty()) << c.typed;
      EXPECT_EQ(dlg.count, c.expected) << c.typed;
    } else {
      EXPECT_TRUE(stillOpen) << c.typed;
      EXPECT_TRUE(focusOnCount) << c.typed;
      EXPECT_EQ(countAfterFailure, c.expected) << c.typed;
      ASSERT_EQ(boxes.requests.size(), 1u) << c.typed;
      EXPECT_EQ(boxes.requests[0].text, c.message);
      EXPECT_EQ(boxes.requests[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
      EXPECT_EQ(dlg.count, 5) << c.typed;
    }
  }
}

TEST_F(DialogTest, EnableShowAndTextHelpers) {
  SampleDialog dlg;
  RunModal(dlg, [&] {
    EXPECT_FALSE(dlg.EnableDlgItem(kName, FALSE));  // it was enabled
    EXPECT_FALSE(dlg.GetDlgItem(kName)->isEnabled());
    EXPECT_TRUE(dlg.EnableDlgItem(kName, TRUE));
    dlg.ShowDlgItem(kLabel, SW_HIDE);
    EXPECT_TRUE(dlg.GetDlgItem(kLabel)->isHidden());
    dlg.SetDlgItemText(kLabel, "Grüße");
    EXPECT_EQ(dlg.GetDlgItemText(kLabel), "Grüße");
    dlg.SetDlgItemText(kCount, " 12 ");
    BOOL ok = FALSE;
    EXPECT_EQ(dlg.GetDlgItemInt(kCount, &ok), 12);
    EXPECT_TRUE(ok);
    dlg.SetDlgItemText(kCount, "-5");
    EXPECT_EQ(dlg.GetDlgItemInt(kCount, &ok, false), 0);
    EXPECT_FALSE(ok);
    dlg.EndDialog(IDCANCEL);
  });
}

// Without a display a dialog that waits for the user ends at once as cancelled, never made, and
// so does a file dialog; one that ends by itself (the progress of some work) runs.
TEST_F(DialogTest, HeadlessOnlyDialogsThatEndByThemselvesRun) {
  class EndsByItself : public SampleDialog {
   public:
    bool WaitsForTheUser() const override { return false; }

   protected:
    BOOL OnInitDialog() override {
      Later([this] { EndDialog(IDOK); });
      return SampleDialog::OnInitDialog();
    }
  };
  bool shown = false;
  auto watch = vlmtest::AnswerNextModal([&](QWidget* window) {
    shown = true;
    if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->done(-1);
  });
  const bool wasHeadless = SetHeadless(true);
  SampleDialog waits;
  EXPECT_EQ(waits.DoModal(), IDCANCEL);
  EXPECT_EQ(waits.initCalls, 0) << "it was never made";
  EXPECT_EQ(waits.name, "Alpha");
  FileDialog files(true, "tkb");
  EXPECT_EQ(files.DoModal(), IDCANCEL);
  EXPECT_TRUE(files.GetPathName().empty());
  watch->answer = nullptr;
  EXPECT_FALSE(shown) << "a dialog showed without a display";
  EndsByItself ends;
  EXPECT_EQ(ends.DoModal(), IDOK);
  EXPECT_EQ(ends.initCalls, 1);
  SetHeadless(wasHeadless);
}

TEST_F(DialogTest, EndDialogInsideOnInitDialogEndsBeforeTheLoop) {
  class Quitter : public Dialog {
   protected:
    BOOL OnInitDialog() override {
      EndDialog(7);
      return TRUE;
    }
  } dlg;
  EXPECT_EQ(dlg.DoModal(), 7);
}

// A dialog embedded in another widget (an option page in a host panel, a dialog inside a dialog)
// is a plain child: a window of its own would float apart from its host on a real screen.
TEST_F(DialogTest, ChildDialogIsEmbeddedInItsHostNotAWindow) {
  QWidget host;
  host.resize(300, 240);
  SampleDialog embedded;
  ASSERT_TRUE(embedded.CreateChild(&host));
  QWidget* face = embedded.GetWidget();
  ASSERT_NE(face, nullptr);
  host.show();
  face->show();
  EXPECT_FALSE(face->isWindow());
  EXPECT_EQ(face->parentWidget(), &host);
  EXPECT_EQ(face->window(), &host);
  EXPECT_TRUE(face->isVisible());
  EXPECT_EQ(embedded.GetDlgItemText(kName), "Alpha") << "OnInitDialog ran for the embedded dialog";
  EXPECT_TRUE(embedded.DestroyDialog());
  EXPECT_EQ(embedded.GetWidget(), nullptr);
}

// An embedded dialog's widget can be deleted by others (its host's code), without the dialog's
// own teardown. Its controls lose the focus while QWidget's destructor deletes them; the dialog
// must hear nothing then, when its widget is already half gone.
TEST_F(DialogTest, WidgetDeletedByOthersSendsTheDialogNothingOnTheWay) {
  class Listener : public SampleDialog {
   public:
    int focusLost = 0;

   protected:
    void CreateControls() override {
      SampleDialog::CreateControls();
      OnNotifyCode(kName, EN_KILLFOCUS, [this] { ++focusLost; });
    }
  } embedded;
  auto* host = new QWidget;
  ASSERT_TRUE(embedded.CreateChild(host));
  host->show();
  QApplication::setActiveWindow(host);
  QWidget* name = embedded.GetDlgItem(kName);
  name->setFocus();
  ASSERT_TRUE(name->hasFocus());
  embedded.GetDlgItem(kCount)->setFocus();
  ASSERT_EQ(embedded.focusLost, 1) << "the name field reports losing the focus while it lives";
  name->setFocus();
  ASSERT_TRUE(name->hasFocus());
  delete embedded.GetWidget();
  EXPECT_EQ(embedded.GetWidget(), nullptr);
  EXPECT_EQ(embedded.focusLost, 1);
  delete host;
}

namespace {

// The sample dialog with an editable combo box (id kEditableCombo) holding `items`, and the
// notices it reported.
constexpr int kEditableCombo = 130;
class EditableComboDialog : public SampleDialog {
 public:
  explicit EditableComboDialog(QStringList items) : items_(std::move(items)) {}
  std::vector<UINT> codes;

 protected:
  void CreateControls() override {
    SampleDialog::CreateControls();
    // Editable before it is registered, as every editable combo box of the suite is.
    auto* combo = new QComboBox(ControlParent());
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items_);
    RegisterControl(kEditableCombo, combo);
    ControlParent()->layout()->addWidget(combo);
    for (UINT code : {CBN_SELCHANGE, CBN_EDITCHANGE})
      OnNotifyCode(kEditableCombo, code, [this, code] { codes.push_back(code); });
  }

 private:
  QStringList items_;
};

}  // namespace

// An editable combo box reports a choice (CBN_SELCHANGE) only when the user chooses from its list,
// and an edit only when the user types: a text loaded into it that matches one of its items, in
// the item's letter case or another, stays as loaded and reports nothing when the focus passes
// through the edit and leaves.
TEST_F(DialogTest, AnEditableComboReportsOnlyWhatTheUserChoseOrTyped) {
  constexpr int kEditable = kEditableCombo;
  EditableComboDialog dialog({"Folk", "Jazz"});
  auto* host = new QWidget;
  ASSERT_TRUE(dialog.CreateChild(host));
  host->show();
  QApplication::setActiveWindow(host);
  auto* combo = static_cast<QComboBox*>(dialog.GetDlgItem(kEditable));
  for (const char* loaded : {"Jazz", "jazz"}) {
    SCOPED_TRACE(loaded);
    dialog.codes.clear();
    combo->setCurrentIndex(-1);
    dialog.SetDlgItemText(kEditable, loaded);
    combo->lineEdit()->setFocus();
    ASSERT_TRUE(combo->lineEdit()->hasFocus());
    dialog.GetDlgItem(kName)->setFocus();
    ASSERT_FALSE(combo->lineEdit()->hasFocus());
    EXPECT_EQ(dialog.codes, std::vector<UINT>{}) << "notices of the focus passing through";
    EXPECT_EQ(dialog.GetDlgItemText(kEditable), loaded);
  }
  // The user's own choice and typing are reported: Up steps from "Jazz", the loaded text's item,
  // to "Folk".
  dialog.codes.clear();
  combo->lineEdit()->setFocus();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QCoreApplication::sendEvent(combo, &up);
  EXPECT_EQ(dialog.GetDlgItemText(kEditable), "Folk");
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QCoreApplication::sendEvent(combo->lineEdit(), &typed);
  EXPECT_EQ(dialog.codes, (std::vector<UINT>{CBN_SELCHANGE, CBN_EDITCHANGE}));
  delete host;
}

// A text in an editable combo box that is one of its items, exactly or in another letter case, is
// where Up and Down step from, as it was the list's current item: typed and left with Tab, typed
// before the list filled, or loaded into a field whose list fills while it has the focus. Making
// it current reports nothing (the focus passing through leaves the page unchanged, and the text
// stays exactly as typed); the step itself is the user's choice. A text that is no item steps from
// where the list stood.
TEST_F(DialogTest, AnEditableCombosTextThatIsOneOfItsItemsIsWhereUpAndDownStepFrom) {
  constexpr int kEditable = kEditableCombo;
  const QStringList items = {"blues", "folk", "jazz", "rock"};
  EditableComboDialog dialog({});
  auto* host = new QWidget;
  ASSERT_TRUE(dialog.CreateChild(host));
  host->show();
  QApplication::setActiveWindow(host);
  auto* combo = static_cast<QComboBox*>(dialog.GetDlgItem(kEditable));
  QLineEdit* edit = combo->lineEdit();
  QWidget* next = dialog.GetDlgItem(kName);
  // The items put in as a lookup list fills: what the edit shows stays, and no item is current.
  const auto fill = [&] {
    const QString shown = edit->text();
    {
      const QSignalBlocker quiet(combo);
      combo->addItems(items);
      combo->setCurrentIndex(-1);
    }
    edit->setText(shown);
  };
  enum class How { kTyped, kTypedBeforeTheFill, kLoadedFilledWhileFocused };
  struct Case {
    const char* what;
    How how;
    const char* text;  // typed or loaded
    Qt::Key key;
    const char* after;  // the text after the key
  } const cases[] = {
      {"typed, Down", How::kTyped, "folk", Qt::Key_Down, "jazz"},
      {"typed, Up", How::kTyped, "folk", Qt::Key_Up, "blues"},
      {"typed in another case, Down", How::kTyped, "Folk", Qt::Key_Down, "jazz"},
      {"typed in another case, Up", How::kTyped, "fOLK", Qt::Key_Up, "blues"},
      {"typed, no item, Up from the item chosen before", How::kTyped, "funk", Qt::Key_Up, "jazz"},
      {"typed before the list filled, Down", How::kTypedBeforeTheFill, "folk", Qt::Key_Down, "jazz"},
      {"typed in another case before the list filled, Down", How::kTypedBeforeTheFill, "FOLK", Qt::Key_Down, "jazz"},
      {"typed before the list filled, no item, Down to the first", How::kTypedBeforeTheFill, "funk", Qt::Key_Down,
       "blues"},
      {"loaded, the list filled while focused, Down", How::kLoadedFilledWhileFocused, "folk", Qt::Key_Down, "jazz"},
      {"loaded in another case, the list filled while focused, Down", How::kLoadedFilledWhileFocused, "Folk",
       Qt::Key_Down, "jazz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const QSignalBlocker quiet(combo);
      combo->clear();
    }
    edit->clear();
    if (c.how == How::kTyped) {
      fill();
      // An item current before the typing, as after an earlier choice.
      combo->setCurrentIndex(3);
    }
    dialog.codes.clear();
    if (c.how == How::kLoadedFilledWhileFocused) {
      dialog.SetDlgItemText(kEditable, c.text);
      edit->setFocus(Qt::TabFocusReason);
      fill();
    } else {
      edit->setFocus(Qt::TabFocusReason);
      edit->selectAll();
      QTest::keyClicks(edit, c.text);
      if (c.how == How::kTypedBeforeTheFill) fill();
    }
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_FALSE(edit->hasFocus()) << "Tab leaves the field";
    EXPECT_EQ(dialog.GetDlgItemText(kEditable), c.text) << "stored as typed";
    const std::vector<UINT> typed(c.how == How::kLoadedFilledWhileFocused ? 0 : 4, CBN_EDITCHANGE);
    EXPECT_EQ(dialog.codes, typed) << "only the typing is reported";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(edit->hasFocus()) << "Shift+Tab comes back";
    EXPECT_EQ(dialog.GetDlgItemText(kEditable), c.text) << "coming back changes nothing";
    dialog.codes.clear();
    QTest::keyClick(edit, c.key);
    EXPECT_EQ(dialog.GetDlgItemText(kEditable), c.after);
    EXPECT_EQ(dialog.codes, std::vector<UINT>{CBN_SELCHANGE}) << "the step is the user's choice";
    next->setFocus();
  }
  delete host;
}

TEST_F(DialogTest, DoModalOffTheGuiThreadFails) {
  SampleDialog dlg;
  std::atomic<INT_PTR> result{0};
  std::thread worker([&] { result = dlg.DoModal(); });
  worker.join();
  EXPECT_EQ(result.load(), -1);
}

TEST_F(DialogTest, ParseDialogIntTable) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {"0", 0},           {"-0", 0},          {"2147483647", 2147483647}, {"-2147483648", INT_MIN},
      {"2147483648", {}}, {"-2147483649", {}}, {" \t42 ", 42},            {"4 2", {}},
      {"0x10", {}},       {"", {}},           {"-", {}},                  {"1e3", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDialogInt(c.text), c.value) << c.text;
  EXPECT_EQ(ParseDialogUInt("4294967295"), 4294967295u);
  EXPECT_EQ(ParseDialogUInt("4294967296"), std::nullopt);
  EXPECT_EQ(ParseDialogUInt("-1"), std::nullopt);
  EXPECT_EQ(FormatPlaceholders("between %1 and %2 (%1)", "a", "b"), "between a and b (a)");
}

// A worker keeps sending to the dialog while the dialog ends itself from one of those sends:
// the sends that come after the end fail at once and the worker finishes.
TEST_F(DialogTest, DialogClosedWhileAWorkerStillSendsToIt) {
  constexpr UINT kProgress = WM_APP + 40;
  struct Shared {
    HWND target = nullptr;
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
  } shared;
  SampleDialog dlg;
  dlg.OnMessage(kProgress, [&](WPARAM wp, LPARAM) -> LRESULT {
    dlg.SetDlgItemText(kLabel, std::to_string(wp));
    if (wp == 25) dlg.EndDialog(IDOK);
    return 1;
  });
  WinThread worker(
      [](void* p) -> UINT {
        auto* s = static_cast<Shared*>(p);
        for (WPARAM i = 0; i < 100000 && s->refused < 50; ++i) {
          if (SendMessage(s->target, kProgress, i, 0) == 1) {
            ++s->answered;
          } else {
            ++s->refused;
          }
        }
        return 0;
      },
      &shared);
  INT_PTR result = RunModal(dlg, [&] {
    shared.target = dlg.GetSafeHwnd();
    worker.CreateThread();
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(worker.Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_GE(shared.answered.load(), 26);
  EXPECT_EQ(shared.refused.load(), 50);
  EXPECT_FALSE(IsWindow(shared.target));
}
