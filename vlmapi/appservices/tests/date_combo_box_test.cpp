// The date control, its date dialog and their data exchange, on real widgets.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <ctime>
#include <functional>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/date_combo_box.h"
#include "vlmimg/date_format.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using plat::DWORD;
using plat::FALSE;
using plat::TRUE;

namespace {

// Takes the year first, so a test can leave out the day; 0 stands for no day and month code 0 for
// no month. Codes 1 to 12 are the calendar months, and higher ones are partial dates, such as 14
// for spring and 15 for summer.
DWORD Packed(int year, int monthCode, int day = 0) { return vlmimg::PackDate(day, monthCode, year); }

// Builds the expected text with the same formatter and picture as the rest of the test, so a check
// against it tests that the value was reformatted, not how a date is spelt.
std::string Shown(DWORD packed) {
  std::string text;
  vlmimg::FormatPackedDate(packed, text);
  return text;
}

// The English library, a known date picture and order, and message boxes answered by the test.
class DateUiTest : public vlmtest::IsolatedTest {
 protected:
  // The application has to exist before a test builds its first widget. The picture is fixed
  // because the texts here depend on its order: "13/1/2001" is refused since its first number is
  // read as the month.
  void SetUp() override {
    vlmtest::App();
    ASSERT_TRUE(english_.ok());
    vlmimg::SetShortDatePicture("M/d/yyyy");
    // Answers OK at once, so a refused exchange cannot block the test in a modal box. The text is
    // kept, so a test can check which message was shown and that no further one followed.
    previous_ = plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      messages.push_back(r.text);
      return plat::IDOK;
    });
  }
  // The responder captures this fixture and is installed outside it, so it must be taken out
  // before the fixture is destroyed.
  void TearDown() override {
    plat::SetMessageBoxResponder(previous_);
    vlmimg::SetShortDatePicture("");
  }

  // Texts of the message boxes in the order they came up, filled by the responder from SetUp.
  std::vector<std::string> messages;

 private:
  vlmtest::EnglishLibrary english_;
  plat::MessageBoxResponder previous_;
};

// Typing as the user does: every character through the edit's key handling.
void Type(QLineEdit* edit, const std::string& text) {
  // With the old text selected, one Backspace removes it as a user edit. Typing an empty string
  // therefore still edits a box that held text, which is how the tests clear a date.
  edit->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(edit, &erase);
  for (char c : text) {
    // The key code is 0 because the line edit inserts the event's text, not its key.
    QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
    QApplication::sendEvent(edit, &key);
  }
}

// Sends the event straight to the target, so a shortcut reaches the control's handling without the
// widget needing focus. The call returns after the handler has run, including a modal dialog that
// the handler opens.
void Press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(target, &press);
}

// The release reports no button held, as Qt leaves the button just released out of the held
// buttons.
void Click(QWidget* target, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// Asks the current style where the drop arrow lies, in the combo's own coordinates, so the click
// lands on it under whichever style the test runs. initFrom copies just the general widget state,
// so the combo's editable and frame settings, which affect the layout, are filled in by hand.
QRect ArrowRect(QComboBox* combo) {
  QStyleOptionComboBox option;
  option.initFrom(combo);
  option.editable = true;
  option.frame = combo->hasFrame();
  option.subControls = QStyle::SC_All;
  return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
}

// Focus goes to a widget in the active window, so the window is activated first. The events are
// then processed so that the focus handlers have run before the caller checks the text.
void Focus(QWidget* control) {
  control->window()->activateWindow();
  control->setFocus(Qt::MouseFocusReason);
  QApplication::processEvents();
}

// A control that records the dialogs it would run and answers them from a script.
class ScriptedCombo : public CDateComboBox {
 public:
  // May change dialog.value before it returns, or run the real dialog itself. While it is empty
  // the dialog counts as cancelled, so a test can count openings without the control's value
  // changing.
  std::function<plat::INT_PTR(CDateEntryDlg&)> answer;
  std::vector<DWORD> shownValues;
  std::vector<std::string> shownTitles;
  std::vector<DWORD> shownFlags;

 protected:
  // Records what the control passed in before the answer runs, since the answer may overwrite
  // dialog.value. The three vectors grow together, so one index describes one opening.
  plat::INT_PTR RunDateDialog(CDateEntryDlg& dialog) override {
    shownValues.push_back(dialog.value);
    shownTitles.push_back(dialog.title);
    shownFlags.push_back(dialog.flags);
    return answer ? answer(dialog) : plat::IDCANCEL;
  }
};

// A dialog with one date control under id 300 exchanged with `date` (or `time`), which records
// what its owner hears from the control.
class HostDlg : public plat::Dialog {
 public:
  enum { kDateId = 300 };
  // The mode is fixed for the dialog's life and picks which one of the two members the exchange
  // uses; the other keeps its value.
  explicit HostDlg(bool asTime = false) : asTime_(asTime) {}
  ScriptedCombo control;
  DWORD date = 0;
  std::time_t time = 0;
  int editChanges = 0;

 protected:
  // The combo is made by the control, not by the dialog, so it has to be registered under its id
  // before the exchange, the notification and GetDlgItem can reach it.
  void CreateControls() override {
    auto* layout = new QVBoxLayout(GetWidget());
    QComboBox* combo = control.Create(ControlParent());
    RegisterControl(kDateId, combo);
    layout->addWidget(combo);
    layout->addWidget(AddControl<QLineEdit>(301));
    // Counts how often the owner hears of a change, which shows whether a single pick in the date
    // dialog is reported twice.
    OnNotifyCode(kDateId, plat::CBN_EDITCHANGE, [this] { ++editChanges; });
  }
  // Runs in both directions: UpdateData(FALSE) shows the member in the control, and
  // UpdateData(TRUE) commits the control into the member or fails and leaves the member as it was.
  void DoDataExchange(plat::DataExchange& dx) override {
    if (asTime_) {
      DDX_DateComboTime(dx, kDateId, time);
    } else {
      DDX_DateCombo(dx, kDateId, date);
    }
  }

 private:
  bool asTime_;
};

// Works only once the dialog's controls exist. The cast is unchecked and holds because
// CreateControls registers a QComboBox under this id.
QComboBox* ComboOf(HostDlg& dlg) { return static_cast<QComboBox*>(dlg.GetDlgItem(HostDlg::kDateId)); }

// Uses localtime_r so that the result is a copy of its own and not the static buffer that
// localtime shares between calls.
std::tm LocalOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

}  // namespace

// --- Rules ---------------------------------------------------------------------------------------

TEST_F(DateUiTest, TextsForValuesAndCommits) {
  // Values 0 and 1 are not dates: 0 means no date and 1 is the state shown with the special text.
  // The second argument tells whether placeholders may be shown: value 0 with false gives an empty
  // text, while a real date such as 460 still appears as "1850".
  const std::string special = "(differs)", empty = "Click to enter a date";
  EXPECT_EQ(DateComboRules::TextForValue(1, true, special, empty), special);
  EXPECT_EQ(DateComboRules::TextForValue(0, true, special, empty), empty);
  EXPECT_EQ(DateComboRules::TextForValue(0, false, special, empty), "");
  EXPECT_EQ(DateComboRules::TextForValue(Packed(1995, 3, 14), true, special, empty), "3/14/1995");
  EXPECT_EQ(DateComboRules::TextForValue(460, false, special, empty), "1850");

  // No value means the text is refused, which differs from the accepted values 0 and 1. "3/1995"
  // shows the effect of the flag: it is a valid date without a day, but kDateFullDate turns it
  // down.
  const struct {
    const char* text;
    DWORD flags;
    std::optional<DWORD> expected;
  } commits[] = {
      {"", 0, DWORD{0}},
      {"Click to enter a date", 0, DWORD{0}},
      {"(differs)", 0, DWORD{1}},
      {"(Differs)", 0, std::nullopt},  // compared exactly
      {"3/1995", 0, Packed(1995, 3)},
      {"3/1995", kDateFullDate, std::nullopt},
      {"junk", 0, std::nullopt},
  };
  for (const auto& c : commits) {
    EXPECT_EQ(DateComboRules::CommitValue(c.text, c.flags, special, empty), c.expected) << c.text;
  }
  // Focus swaps only the empty text, and only on an exact match, so a date that was already there
  // survives both directions.
  EXPECT_EQ(DateComboRules::TextOnFocusIn(empty, empty), "");
  EXPECT_EQ(DateComboRules::TextOnFocusIn("1995", empty), "1995");
  EXPECT_EQ(DateComboRules::TextOnFocusOut("", empty), empty);
  EXPECT_EQ(DateComboRules::TextOnFocusOut("", ""), "");
  EXPECT_EQ(DateComboRules::TextOnFocusOut("1995", empty), "1995");
  EXPECT_TRUE(DateComboRules::IsGreyText(empty, special, empty));
  EXPECT_TRUE(DateComboRules::IsGreyText(special, special, empty));
  EXPECT_FALSE(DateComboRules::IsGreyText("1995", special, empty));
  // When the empty text is itself empty, an empty box does not count as a placeholder and is not
  // greyed.
  EXPECT_FALSE(DateComboRules::IsGreyText("", special, ""));
}

TEST_F(DateUiTest, PackedDatesAndTimes) {
  // The state value 1 and the time -1 stand for each other in both directions, as do 0 and 0.
  EXPECT_EQ(DateComboRules::PackedToTime(1), -1);
  // These have no time to give and fall back to 0, the time for no date. 460 is among them
  // although it shows as "1850".
  for (DWORD noYear : {DWORD{0}, DWORD{2}, DWORD{460}, DWORD{510}}) {
    EXPECT_EQ(DateComboRules::PackedToTime(noYear), 0) << noYear;
  }
  // Parts that are missing fall back to the start of the period: March 1995 becomes 1 March, and a
  // bare year becomes 1 January. For partial-date codes the day is ignored as well, so spring with
  // day 10 also gives 1 January.
  const struct {
    const char* what;
    DWORD packed;
    int year, month, day;
  } cases[] = {
      {"a full date", Packed(1995, 3, 14), 1995, 3, 14},
      {"a month without a day", Packed(1995, 3), 1995, 3, 1},
      {"a year", Packed(1995, 0), 1995, 1, 1},
      {"spring", Packed(1995, 14, 10), 1995, 1, 1},
      {"winter", Packed(1995, 16, 20), 1995, 1, 1},
      {"late in the year", Packed(1995, 0, 20), 1995, 1, 1},
      {"a range gives its start", Packed(1990, 3, 5) | 0x0C00, 1990, 3, 5},
      {"after 2038", Packed(2100, 7, 4), 2100, 7, 4},
  };
  for (const auto& c : cases) {
    // The time is read back in the local zone, so the checks for day and midnight hold whatever
    // zone the test runs in.
    const std::tm local = LocalOf(DateComboRules::PackedToTime(c.packed));
    EXPECT_EQ(local.tm_year + 1900, c.year) << c.what;
    EXPECT_EQ(local.tm_mon + 1, c.month) << c.what;
    EXPECT_EQ(local.tm_mday, c.day) << c.what;
    EXPECT_EQ(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 0) << c.what << ": midnight";
  }

  EXPECT_EQ(DateComboRules::TimeToPacked(-1), 1u);
  EXPECT_EQ(DateComboRules::TimeToPacked(0), 0u);
  // tm counts years from 1900 and months from 0, so 95 and 2 are March 1995. An isdst of -1 lets
  // mktime work out daylight saving. The packed date drops the hour, so noon gives the same value
  // as midnight would.
  std::tm noon{};
  noon.tm_year = 95, noon.tm_mon = 2, noon.tm_mday = 14, noon.tm_hour = 12, noon.tm_isdst = -1;
  EXPECT_EQ(DateComboRules::TimeToPacked(std::mktime(&noon)), Packed(1995, 3, 14));
  std::tm early{};
  early.tm_year = -100, early.tm_mon = 0, early.tm_mday = 2, early.tm_hour = 12, early.tm_isdst = -1;  // 1800
  EXPECT_EQ(DateComboRules::TimeToPacked(std::mktime(&early)), 0u) << "before 1901 the time has no packed date";
}

// --- The control ---------------------------------------------------------------------------------

TEST_F(DateUiTest, ShowsTheValueAndItsPlaceholders) {
  QWidget host;
  ScriptedCombo control;
  control.specialText = "(differs)";
  QComboBox* combo = control.Create(&host);
  EXPECT_FALSE(combo->isWindow());
  EXPECT_EQ(CDateComboBox::FromWidget(combo), &control);
  EXPECT_EQ(control.emptyText, plat::LoadString(IDS_DATE_EMPTY_TEXT)) << "the library's text by default";
  EXPECT_EQ(combo->currentText().toStdString(), control.emptyText) << "value 0 while enabled";

  // Placeholders use the palette's disabled text colour while the control itself is enabled. If
  // the two colours were equal, the colour checks below could not tell them apart, hence the
  // assertion.
  const QColor normal = combo->palette().color(QPalette::Active, QPalette::Text);
  const QColor grey = combo->palette().color(QPalette::Disabled, QPalette::Text);
  ASSERT_NE(normal, grey);
  EXPECT_EQ(combo->lineEdit()->palette().color(QPalette::Active, QPalette::Text), grey) << "the empty text is grey";

  control.SetDate(Packed(1995, 3, 14));
  EXPECT_EQ(combo->currentText().toStdString(), "3/14/1995");
  EXPECT_EQ(combo->lineEdit()->palette().color(QPalette::Active, QPalette::Text), normal);
  control.SetDate(1);
  EXPECT_EQ(combo->currentText().toStdString(), "(differs)");
  EXPECT_EQ(combo->lineEdit()->palette().color(QPalette::Active, QPalette::Text), grey);

  // The placeholder depends on the enabled state as well as on the value: enabling the control
  // again brings the empty text back without another SetDate.
  combo->setEnabled(false);
  control.SetDate(0);
  EXPECT_EQ(combo->currentText().toStdString(), "") << "a disabled control shows no placeholder";
  combo->setEnabled(true);
  EXPECT_EQ(combo->currentText().toStdString(), control.emptyText);
  EXPECT_EQ(combo->count(), 0) << "the list holds nothing";
}

TEST_F(DateUiTest, CommitTakesOnlyEditedText) {
  QWidget host;
  ScriptedCombo control;
  control.specialText = "(differs)";
  QComboBox* combo = control.Create(&host);
  control.SetDate(Packed(1990, 0));

  // Setting the text from code does not mark the control as edited, so the commit succeeds without
  // reading it and the value stays 1990.
  combo->setEditText("junk");  // set by code, not typed
  EXPECT_FALSE(control.edited);
  EXPECT_TRUE(control.CommitText());
  EXPECT_EQ(control.value, Packed(1990, 0)) << "text that was not typed is not taken";

  Type(combo->lineEdit(), "3/1995");
  EXPECT_TRUE(control.edited);
  EXPECT_TRUE(control.CommitText());
  EXPECT_EQ(control.value, Packed(1995, 3));
  EXPECT_FALSE(control.edited);
  EXPECT_EQ(combo->currentText().toStdString(), Shown(Packed(1995, 3))) << "the committed date is shown as a date";

  // There is no month 13 in this picture. The text and the edited mark both stay after the
  // refusal, so the user can correct the entry and a later commit still looks at it.
  Type(combo->lineEdit(), "13/1/2001");
  EXPECT_FALSE(control.CommitText());
  EXPECT_EQ(control.value, Packed(1995, 3)) << "a refused text changes nothing";
  EXPECT_EQ(combo->currentText().toStdString(), "13/1/2001");
  EXPECT_TRUE(control.edited);

  Type(combo->lineEdit(), "(differs)");
  EXPECT_TRUE(control.CommitText());
  EXPECT_EQ(control.value, 1u);

  // Clearing the box is an edit too: the commit takes it as value 0 and puts the empty text back.
  Type(combo->lineEdit(), "");
  EXPECT_TRUE(control.CommitText());
  EXPECT_EQ(control.value, 0u);
  EXPECT_EQ(combo->currentText().toStdString(), control.emptyText);
}

TEST_F(DateUiTest, FocusSwapsTheEmptyTextOut) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  ScriptedCombo control;
  QComboBox* combo = control.Create(&host);
  auto* other = new QLineEdit(&host);
  layout->addWidget(combo);
  layout->addWidget(other);
  host.show();
  // Swapping the empty text out on focus must not count as typing, or merely passing through the
  // control would mark it as edited.
  Focus(combo->lineEdit());
  EXPECT_EQ(combo->currentText().toStdString(), "") << "the user types into an empty box";
  EXPECT_FALSE(control.edited);
  Focus(other);
  EXPECT_EQ(combo->currentText().toStdString(), control.emptyText);
  EXPECT_TRUE(control.CommitText());
  EXPECT_EQ(control.value, 0u);
}

TEST_F(DateUiTest, DropButtonAndKeysOpenTheDialogNotTheList) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  ScriptedCombo control;
  control.titleText = "Release date";
  control.flags = kDateNoRange;
  QComboBox* combo = control.Create(&host);
  layout->addWidget(combo);
  // The arrow's rectangle comes from the widget's real geometry, so the host gets a size and is
  // shown and laid out before the click.
  host.resize(240, 60);
  host.show();
  QApplication::processEvents();

  Click(combo, ArrowRect(combo).center());
  // Stops the test here on failure, because the next lines index the recorded openings.
  ASSERT_EQ(control.shownValues.size(), 1u) << "the drop button";
  EXPECT_EQ(control.shownTitles[0], "Release date");
  EXPECT_EQ(control.shownFlags[0], kDateNoRange);
  Press(combo->lineEdit(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(control.shownValues.size(), 2u) << "Alt+Down";
  Press(combo->lineEdit(), Qt::Key_F4, Qt::NoModifier);
  EXPECT_EQ(control.shownValues.size(), 3u) << "F4";
  Press(combo->lineEdit(), Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(control.shownValues.size(), 3u) << "Down alone does not";
  EXPECT_FALSE(combo->view()->isVisible()) << "the list never drops down";

  control.titleId = IDS_DATE_TITLE;
  // Opening the dialog commits first: the typed "1995" reaches the dialog as Packed(1995, 0), then
  // the scripted OK replaces it with 2 June 2001.
  Type(combo->lineEdit(), "1995");
  control.answer = [](CDateEntryDlg& dialog) {
    dialog.value = Packed(2001, 6, 2);
    return plat::INT_PTR{plat::IDOK};
  };
  Press(combo->lineEdit(), Qt::Key_Down, Qt::AltModifier);
  ASSERT_EQ(control.shownValues.size(), 4u);
  EXPECT_EQ(control.shownValues[3], Packed(1995, 0)) << "typed text is committed before the dialog opens";
  EXPECT_EQ(control.shownTitles[3], plat::LoadString(IDS_DATE_TITLE)) << "a title id wins over the text";
  EXPECT_EQ(control.value, Packed(2001, 6, 2));
  EXPECT_EQ(combo->currentText().toStdString(), Shown(Packed(2001, 6, 2)));
  EXPECT_FALSE(control.edited);
  // Both marks must be back to false once the dialog has returned, so that the next key press can
  // open it again, as the Cancel case below does.
  EXPECT_FALSE(control.dialogOpen);
  EXPECT_FALSE(control.notifying);

  // The script changes the dialog's value and still cancels, which shows that the control goes by
  // the dialog's result and not by its value.
  control.answer = [](CDateEntryDlg& dialog) {
    dialog.value = Packed(1960, 1);
    return plat::INT_PTR{plat::IDCANCEL};
  };
  Press(combo->lineEdit(), Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(control.value, Packed(2001, 6, 2)) << "Cancel changes nothing";
}

TEST_F(DateUiTest, ExchangeRefusesTextThatIsNoDate) {
  HostDlg dlg;
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.date = Packed(1995, 3, 14);
  ASSERT_TRUE(dlg.UpdateData(FALSE));
  EXPECT_EQ(ComboOf(dlg)->currentText().toStdString(), "3/14/1995");

  // A two-digit year is not taken in every case: 49 is refused here, while 28 is read as 2028
  // further down.
  Type(ComboOf(dlg)->lineEdit(), "12/5/49");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], plat::LoadString(IDS_DATE_INVALID));
  EXPECT_EQ(dlg.date, Packed(1995, 3, 14)) << "the member keeps its value";

  // The flags are read when the text is committed, so changing them on a live control affects the
  // next exchange. "1995" is a date in itself, so the message is the one about a full date.
  dlg.control.flags = kDateFullDate;
  Type(ComboOf(dlg)->lineEdit(), "1995");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], plat::LoadString(IDS_DATE_FULL_REQUIRED));

  Type(ComboOf(dlg)->lineEdit(), "12/5/28");
  EXPECT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.date, Packed(2028, 12, 5));
  EXPECT_EQ(messages.size(), 2u);
  dlg.DestroyDialog();
}

TEST_F(DateUiTest, ExchangeAsTime) {
  HostDlg dlg(true);
  ASSERT_TRUE(dlg.CreateModeless());
  dlg.control.specialText = "(differs)";

  // The time goes through the packed form on its way to the control: -1 becomes value 1 and shows
  // the special text, and 0 becomes value 0.
  dlg.time = -1;
  dlg.UpdateData(FALSE);
  EXPECT_EQ(dlg.control.value, 1u);
  EXPECT_EQ(ComboOf(dlg)->currentText().toStdString(), "(differs)");
  dlg.time = 0;
  dlg.UpdateData(FALSE);
  EXPECT_EQ(dlg.control.value, 0u);
  std::tm noon{};
  noon.tm_year = 95, noon.tm_mon = 2, noon.tm_mday = 14, noon.tm_hour = 12, noon.tm_isdst = -1;
  dlg.time = std::mktime(&noon);
  dlg.UpdateData(FALSE);
  EXPECT_EQ(dlg.control.value, Packed(1995, 3, 14));

  Type(ComboOf(dlg)->lineEdit(), "1995");
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  std::tm local = LocalOf(dlg.time);
  EXPECT_EQ(local.tm_year + 1900, 1995);
  EXPECT_EQ(local.tm_mon, 0);
  EXPECT_EQ(local.tm_mday, 1);

  // Nothing was typed here, so the exchange takes the control's value and not its text. Summer has
  // no calendar month, so the time falls back to 1 January.
  dlg.control.SetDate(Packed(1995, 15, 10));  // summer: a partial-date month
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  local = LocalOf(dlg.time);
  EXPECT_EQ(local.tm_mon, 0) << "1 January";
  EXPECT_EQ(local.tm_mday, 1);
  EXPECT_EQ(local.tm_hour, 0);

  Type(ComboOf(dlg)->lineEdit(), "(differs)");
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.time, -1);
  dlg.DestroyDialog();
}

// --- The dialog ----------------------------------------------------------------------------------

namespace {
QComboBox* Combo(CDateEntryDlg& dlg, int id) { return static_cast<QComboBox*>(dlg.GetDlgItem(id)); }
std::string Text(CDateEntryDlg& dlg, int id) { return dlg.GetDlgItemText(id); }
// setCurrentIndex does not emit activated, which Qt keeps for picks by the user, so it is emitted
// by hand. The index is set first so that a handler reading it finds the new item.
void Choose(CDateEntryDlg& dlg, int id, int item) {
  QComboBox* combo = Combo(dlg, id);
  combo->setCurrentIndex(item);
  Q_EMIT combo->activated(item);  // as a pick by the user
}
// Writes into the edit part, so the year need not be in the list; 2150 and 1989 can be entered
// alike.
void SetYear(CDateEntryDlg& dlg, int id, const char* year) { Combo(dlg, id)->setEditText(year); }
// The controls of the end row that are enabled and disabled together. The "to" label is left out
// because it is hidden instead when the range box is unchecked.
const int kEndIds[] = {IDC_DATE_END_DAY, IDC_DATE_END_DAY_SPIN, IDC_DATE_END_MONTH, IDC_DATE_END_YEAR};
}  // namespace

TEST_F(DateUiTest, DialogLoadsAndSavesOneDate) {
  CDateEntryDlg dlg(Packed(1995, 3, 14), "Recording date", 0);
  ASSERT_TRUE(dlg.CreateModeless());
  EXPECT_EQ(dlg.GetWindowText(), "Recording date");
  // One blank entry, twelve months and six partial dates. An item's index is its month code, so
  // March is item 3 and summer item 15.
  EXPECT_EQ(Combo(dlg, IDC_DATE_MONTH)->count(), 19);
  EXPECT_EQ(Combo(dlg, IDC_DATE_END_MONTH)->count(), 19);
  EXPECT_EQ(Text(dlg, IDC_DATE_DAY), "14");
  EXPECT_EQ(Combo(dlg, IDC_DATE_MONTH)->currentIndex(), 3);
  EXPECT_EQ(Text(dlg, IDC_DATE_YEAR), "1995");
  // The list ends with 1950 and has at least the 75 years from there to 2024. The check is a lower
  // bound so that it keeps holding in later years.
  EXPECT_GE(Combo(dlg, IDC_DATE_YEAR)->count(), 2024 - 1950 + 1);
  EXPECT_EQ(Combo(dlg, IDC_DATE_YEAR)->itemText(Combo(dlg, IDC_DATE_YEAR)->count() - 1), "1950");
  EXPECT_TRUE(dlg.GetDlgItem(IDC_DATE_TODAY)->isHidden()) << "no today button without its flag";
  for (int id : kEndIds) EXPECT_TRUE(dlg.GetDlgItem(id)->isHidden()) << id;
  EXPECT_FALSE(dlg.GetDlgItem(IDC_DATE_DAY_SPIN)->isWindow());

  Choose(dlg, IDC_DATE_MONTH, 15);
  EXPECT_EQ(Text(dlg, IDC_DATE_DAY), "") << "a partial-date month clears the day";
  Choose(dlg, IDC_DATE_MONTH, 5);
  auto buttons = dlg.GetDlgItem(IDC_DATE_DAY_SPIN)->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // The first button counts up and the second down: an empty day goes to 1, two more clicks give
  // 3, and one click down gives 2.
  buttons[0]->click();
  EXPECT_EQ(Text(dlg, IDC_DATE_DAY), "1") << "an empty day starts at 1";
  buttons[0]->click();
  buttons[0]->click();
  buttons[1]->click();
  EXPECT_EQ(Text(dlg, IDC_DATE_DAY), "2");
  SetYear(dlg, IDC_DATE_YEAR, "2150");
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.value, Packed(2150, 5, 2));

  // Unlike typed text in the control, the year box does not complete two digits: 49 is outside
  // 1901 to 2155 and is refused. The dialog's value stays at the last accepted date.
  SetYear(dlg, IDC_DATE_YEAR, "49");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], DateEntryErrorText({plat::IDS_PARSE_INT_RANGE, IDC_DATE_YEAR, 1901, 2155}));
  EXPECT_EQ(dlg.value, Packed(2150, 5, 2));
  dlg.DestroyDialog();
}

TEST_F(DateUiTest, DialogRangePartGrowsOnceAndFollowsTheBox) {
  CDateEntryDlg dlg(Packed(1990, 3, 5), "", 0);
  ASSERT_TRUE(dlg.CreateModeless());
  QWidget* w = dlg.GetWidget();
  // Lets the layout settle, so the heights compared below are final ones.
  QApplication::processEvents();
  const int singleHeight = w->height();
  EXPECT_EQ(dlg.GetWindowText(), plat::LoadString(IDS_DATE_TITLE)) << "an empty title keeps the dialog's own";
  EXPECT_FALSE(dlg.rangeShown);

  auto* box = static_cast<QCheckBox*>(dlg.GetDlgItem(IDC_DATE_RANGE));
  box->click();
  QApplication::processEvents();
  EXPECT_TRUE(dlg.rangeShown);
  EXPECT_GT(w->height(), singleHeight) << "the dialog grows by the end row";
  for (int id : kEndIds) {
    EXPECT_FALSE(dlg.GetDlgItem(id)->isHidden()) << id;
    EXPECT_TRUE(dlg.GetDlgItem(id)->isEnabled()) << id;
  }
  EXPECT_FALSE(dlg.GetDlgItem(IDC_DATE_TO_LABEL)->isHidden());
  EXPECT_EQ(Text(dlg, IDC_DATE_END_DAY), "5") << "the start is copied";
  EXPECT_EQ(Combo(dlg, IDC_DATE_END_MONTH)->currentIndex(), 3);
  EXPECT_EQ(Text(dlg, IDC_DATE_END_YEAR), "1990");
  const int rangeHeight = w->height();

  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.value, Packed(1990, 3, 5)) << "an end equal to the start stores no range";

  SetYear(dlg, IDC_DATE_END_YEAR, "1992");
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  // The low bits hold the end: the day in the lowest five, then the month, where March is stored
  // as 4, then from bit 9 the year counted from the start year as 1. For 1992 after 1990 that is
  // 1992 - 1990 + 1 = 3.
  EXPECT_EQ(dlg.value, Packed(1990, 3, 5) | 5 | (4u << 5) | (3u << 9));

  SetYear(dlg, IDC_DATE_END_YEAR, "1989");
  EXPECT_FALSE(dlg.UpdateData(TRUE));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], plat::LoadString(IDS_DATE_RANGE_REVERSED));

  // Clearing the end also removes the reversed year 1989, so the next save succeeds and stores the
  // start alone.
  box->click();
  QApplication::processEvents();
  EXPECT_EQ(w->height(), rangeHeight) << "the range part stays once shown";
  for (int id : kEndIds) {
    EXPECT_FALSE(dlg.GetDlgItem(id)->isHidden()) << id;
    EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(dlg.GetDlgItem(IDC_DATE_TO_LABEL)->isHidden());
  EXPECT_EQ(Text(dlg, IDC_DATE_END_YEAR), "") << "unchecking clears the end";
  EXPECT_EQ(Combo(dlg, IDC_DATE_END_MONTH)->currentIndex(), -1);
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.value, Packed(1990, 3, 5));
  dlg.DestroyDialog();
}

TEST_F(DateUiTest, DialogOpensWithARangeShown) {
  // A range of years alone leaves the end's day and month bits at 0; 1995 - 1990 + 1 gives the 6.
  // Saving without a change must give the same bits back.
  const DWORD range = Packed(1990, 0) | (6u << 9);  // 1990 - 1995
  CDateEntryDlg dlg(range, "", 0);
  ASSERT_TRUE(dlg.CreateModeless());
  EXPECT_TRUE(dlg.rangeShown);
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_DATE_RANGE), 1);
  EXPECT_EQ(Text(dlg, IDC_DATE_END_YEAR), "1995");
  for (int id : kEndIds) EXPECT_TRUE(dlg.GetDlgItem(id)->isEnabled()) << id;
  ASSERT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.value, range);
  dlg.DestroyDialog();

  // The same value in a dialog without ranges loses its end bits on saving, even though the user
  // changed nothing.
  CDateEntryDlg noRange(range, "", kDateNoRange);
  ASSERT_TRUE(noRange.CreateModeless());
  EXPECT_TRUE(noRange.GetDlgItem(IDC_DATE_RANGE)->isHidden());
  EXPECT_FALSE(noRange.rangeShown);
  ASSERT_TRUE(noRange.UpdateData(TRUE));
  EXPECT_EQ(noRange.value, Packed(1990, 0)) << "a dialog without ranges keeps only the start";
  noRange.DestroyDialog();
}

TEST_F(DateUiTest, DialogFullDateModeAndToday) {
  CDateEntryDlg dlg(Packed(1995, 3), "", kDateFullDate | kDateShowToday);
  ASSERT_TRUE(dlg.CreateModeless());
  // The blank entry and the twelve months. The blank one remains, so an incomplete date can still
  // be entered and has to be refused on saving.
  EXPECT_EQ(Combo(dlg, IDC_DATE_MONTH)->count(), 13) << "no partial dates";
  EXPECT_EQ(Text(dlg, IDC_DATE_NOTE), plat::LoadString(IDS_DATE_FULL_NOTE));
  EXPECT_TRUE(dlg.GetDlgItem(IDC_DATE_PARTIAL_NOTE)->isHidden());
  EXPECT_FALSE(dlg.GetDlgItem(IDC_DATE_TODAY)->isHidden());
  EXPECT_FALSE(dlg.UpdateData(TRUE)) << "March 1995 has no day";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], plat::LoadString(IDS_DATE_FULL_REQUIRED));

  // The range is switched on first, so the check that Today switches it off means something.
  static_cast<QCheckBox*>(dlg.GetDlgItem(IDC_DATE_RANGE))->click();
  static_cast<QPushButton*>(dlg.GetDlgItem(IDC_DATE_TODAY))->click();
  const std::time_t now = std::time(nullptr);
  const std::tm today = LocalOf(now);
  EXPECT_EQ(dlg.value, Packed(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday));
  EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_DATE_RANGE), 0) << "today takes no range";
  EXPECT_TRUE(dlg.GetWidget()->isHidden()) << "today ends the dialog with OK";
  dlg.DestroyDialog();
}

TEST_F(DateUiTest, TheControlRunsTheRealDialogAndTellsItsOwner) {
  HostDlg dlg;
  dlg.date = Packed(1995, 3, 14);
  bool sawDialog = false;
  // Real dialogs from here on: the control's script hands the run to the real one.
  dlg.control.answer = [&](CDateEntryDlg& dateDlg) {
    // Queued before DoModal because that call blocks: the timer fires inside the date dialog's own
    // event loop, when its widgets exist. The references stay valid since DoModal returns only
    // after the dialog has ended.
    QTimer::singleShot(0, [&] {
      sawDialog = dateDlg.GetWidget() && dateDlg.GetWidget()->isVisible();
      Combo(dateDlg, IDC_DATE_YEAR)->setEditText("2001");
      static_cast<QPushButton*>(dateDlg.GetDlgItem(plat::IDOK))->click();
    });
    return dateDlg.DoModal();
  };
  // Fires inside the host's modal loop, when its combo exists. The key press returns only after
  // the date dialog has closed, and the second timer then lets the key handling finish before the
  // host is read and ended.
  QTimer::singleShot(0, [&] {
    Press(ComboOf(dlg)->lineEdit(), Qt::Key_Down, Qt::AltModifier);
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(dlg.UpdateData(TRUE));
      dlg.EndDialog(plat::IDOK);
    });
  });
  QTimer safety;
  safety.setSingleShot(true);
  // If a step never happens, both modal loops would run forever. This closes the innermost dialog
  // and ends the host with a result that is not IDOK, so the test fails instead of hanging.
  QObject::connect(&safety, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    dlg.EndDialog(-99);
  });
  safety.start(20000);
  EXPECT_EQ(dlg.DoModal(), plat::IDOK);
  EXPECT_TRUE(sawDialog);
  // Only the year was changed in the dialog, so month and day come through from the date the host
  // loaded.
  EXPECT_EQ(dlg.date, Packed(2001, 3, 14));
  // Neither loading the date into the control nor the closing exchange adds to the count; just the
  // pick in the dialog does.
  EXPECT_EQ(dlg.editChanges, 1) << "the owner hears the change once";
  EXPECT_FALSE(dlg.control.edited);
}
