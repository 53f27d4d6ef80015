// The small shared dialogs: their rules headless, then each dialog driven through its widgets
// with the English language library's texts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "message_test_support.h"
#include "plat/resources/resources.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/message_dialogs.h"
#include "vlmapi/prompts.h"
#include "vlmapi/service_host.h"
#include "vlmimg/hyperlink.h"
#include "vlmtest/log_capture.h"
#include "vlmtest/temp_env.h"

using namespace vlmapi;
using vlmtest::Control;

namespace {

// Checks the dialogs at two levels. Plain tests call the rule functions directly with tables of
// cases, while the fixture's tests run real dialogs modally. There a lambda passed to RunModal
// works the widgets while the dialog is up, copies what it sees into locals and ends the dialog
// with a click. Members are set before the run and compared after it, so data is followed from
// member to control and back. The fixture loads the English library first, because expected texts
// are read from it or written out in English.
VLM_USE_QT_APPLICATION();

class MessageDialogTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no dialog is run or compared with
  // texts that did not load.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

// Replaces the whole content of the edit, so a caller passes the complete new text: "Bought"
// becomes "Bought on" by passing "Bought on", not the added word.
void Type(plat::Dialog& dialog, int id, const char* text) {
  Control<QLineEdit>(dialog.GetWidget(), id)->setText(QString::fromUtf8(text));
}

}  // namespace

// --- Rules ------------------------------------------------------------------------------------

TEST(SubstituteMarkersTest, ReplacesEachMarkerOnceFromLeftToRight) {
  struct Case {
    const char* what;
    const char* text;
    std::array<std::string, 4> values;
    const char* expected;
  };
  // Inserted values are not scanned again. With "%1 and %2" and the values "%2" and "two", the
  // result is "%2 and two"; replacing one marker after the other over the whole text would give
  // "two and two". Markers count from 1 to 4, so "%5" and "%0" stay as plain text.
  const Case cases[] = {
      {"no markers", "Nothing to replace.", {"a", "b", "c", "d"}, "Nothing to replace."},
      {"all four", "%1-%2-%3-%4", {"a", "b", "c", "d"}, "a-b-c-d"},
      {"out of order and repeated", "%4 %1 %4", {"a", "b", "c", "d"}, "d a d"},
      {"a value holding a marker stays as it is", "%1 and %2", {"%2", "two", "", ""}, "%2 and two"},
      {"a value holding its own marker", "[%1]", {"%1%1", "", "", ""}, "[%1%1]"},
      {"other percent signs stay", "100% of %5 and %0", {"a", "b", "c", "d"}, "100% of %5 and %0"},
      {"a percent sign at the end stays", "done %", {"a", "", "", ""}, "done %"},
      {"empty values remove the markers", "<%1|%2>", {"", "", "", ""}, "<|>"},
      {"UTF-8 values", "Hallo %1", {"Bären", "", "", ""}, "Hallo Bären"},
  };
  for (const Case& c : cases) EXPECT_EQ(SubstituteMarkers(c.text, c.values), c.expected) << c.what;
}

TEST(CustomFieldRulesTest, KindDecidesWhichOptionBoxesShowAndWork) {
  struct Case {
    const char* what;
    int kind;
    bool listVisible, listEnabled, dateVisible;
  };
  // Visible and enabled are separate answers. For check box and memo the second box stays in sight
  // but is greyed, while for a date it is hidden although its enabled flag remains true.
  const Case cases[] = {
      {"text", 0, true, true, false},
      {"check box", 1, true, false, false},
      {"memo", 2, true, false, false},
      {"date", 3, false, true, true},
  };
  for (const Case& c : cases) {
    const auto boxes = CustomFieldBoxes(c.kind);
    EXPECT_EQ(boxes[0], (CustomFieldBoxState{IDC_FIELD_OPTION1, true, true})) << c.what;
    EXPECT_EQ(boxes[1], (CustomFieldBoxState{IDC_FIELD_OPTION2, c.listVisible, c.listEnabled})) << c.what;
    // Options 3 to 5 appear and disappear together, so one expected flag serves all three. The
    // index counts from 0, hence the + 1 in the failure text.
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(boxes[i].visible, c.dateVisible) << c.what << " option " << i + 1;
  }
}

TEST(CustomFieldRulesTest, DateRangesExcludeTheTodayButtonAndTheFullDate) {
  using Options = std::array<plat::BOOL, 5>;
  struct Case {
    const char* what;
    Options before;  // the boxes right after the click
    int clicked;
    Options after;
  };
  // Index 0 is option 1, so ranges sit at index 2, the today button at 3 and the full date at 4.
  // The box just ticked wins: {0, 0, 1, 1, 0} after a click on option 4 loses its ranges and
  // becomes {0, 0, 0, 1, 0}. Clearing a box has no side effect, and options 4 and 5 may be on
  // together.
  const Case cases[] = {
      {"ticking ranges clears 4 and 5", {1, 1, 1, 1, 1}, IDC_FIELD_OPTION3, {1, 1, 1, 0, 0}},
      {"ticking the today button clears ranges", {0, 0, 1, 1, 0}, IDC_FIELD_OPTION4, {0, 0, 0, 1, 0}},
      {"ticking full date clears ranges", {0, 0, 1, 0, 1}, IDC_FIELD_OPTION5, {0, 0, 0, 0, 1}},
      {"clearing ranges changes nothing else", {0, 0, 0, 1, 1}, IDC_FIELD_OPTION3, {0, 0, 0, 1, 1}},
      {"clearing full date keeps ranges", {0, 0, 1, 0, 0}, IDC_FIELD_OPTION5, {0, 0, 1, 0, 0}},
      {"the other options are independent", {1, 1, 1, 0, 0}, IDC_FIELD_OPTION1, {1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    // The rule changes the array in place, so it gets a copy of the constant case.
    Options options = c.before;
    ApplyCustomFieldTick(options, c.clicked);
    EXPECT_EQ(options, c.after) << c.what;
  }
}

TEST(SignInRulesTest, SignUpPageAndTheFieldToFillFirst) {
  // A bare host gets https in front, while a scheme already given is kept, even http. A closing
  // slash is not doubled, and an empty host yields an empty address instead of one without a host.
  EXPECT_EQ(ServiceSignUpUrl("zephra.halvorne.example"), "https://zephra.halvorne.example/register");
  EXPECT_EQ(ServiceSignUpUrl("http://127.0.0.1:8080"), "http://127.0.0.1:8080/register");
  EXPECT_EQ(ServiceSignUpUrl("https://host.example/"), "https://host.example/register");
  EXPECT_EQ(ServiceSignUpUrl(""), "");

  // The account name comes first when both fields are empty. The result is a control id, and 0
  // means that nothing is missing.
  EXPECT_EQ(FirstEmptySignInField("", ""), IDC_ACCOUNT_NAME);
  EXPECT_EQ(FirstEmptySignInField("", "secret"), IDC_ACCOUNT_NAME);
  EXPECT_EQ(FirstEmptySignInField("ann", ""), IDC_PASSWORD);
  EXPECT_EQ(FirstEmptySignInField("ann", "secret"), 0);
}

// --- Dialogs ----------------------------------------------------------------------------------

TEST_F(MessageDialogTest, NoticeShowsItsFixedTextWithTheWarningIcon) {
  CNoticeDlg dialog(nullptr);
  std::string text;
  int icon = -1;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    text = dialog.GetDlgItemText(IDC_MESSAGE_TEXT);
    // The icon is checked through a widget property holding the layout's enum value as a number,
    // so no pixels need comparing.
    icon = dialog.GetDlgItem(IDC_NOTICE_ICON)->property("dialogIcon").toInt();
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(text, plat::LoadString(IDS_NOTICE_TEXT));
  // Needed beside the comparison above, which two empty strings would pass as well.
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(icon, static_cast<int>(PromptLayout::Icon::Exclamation));
}

TEST_F(MessageDialogTest, SignInNeedsBothFieldsAndKeepsThePasswordHidden) {
  msgtest::TestHost host;
  {
    // The service host is kept under another profile name. The braces end the switch before the
    // dialog is created, so the dialog runs with the application's own name in place.
    plat::ScopedProfileName pindrel(host.app, kServiceProfileName);
    host.app.WriteProfileString(kServiceSection, kServiceHostValue, "127.0.0.1:8765");
  }
  // Capturing starts before the dialog is built and lasts to the end, so the last check covers the
  // refused OK as well as the accepted one.
  vlmtest::LogCapture log("vlm.api");
  CServiceSignInDlg dialog(nullptr);
  dialog.accountName = "ann";
  vlmtest::RecordingResponder boxes(plat::IDOK);
  std::string url;
  bool masked = false, passwordFocused = false, stillOpenAfterEmpty = false;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    auto* link = Control<QLabel>(dialog.GetWidget(), IDC_SIGN_UP_LINK);
    url = link->toolTip().toStdString();
    auto* password = Control<QLineEdit>(dialog.GetWidget(), IDC_PASSWORD);
    masked = password->echoMode() == QLineEdit::Password;
    // The account name is already filled in, so the password is the first empty field and should
    // have the focus, in line with FirstEmptySignInField("ann", "").
    passwordFocused = dialog.GetWidget()->focusWidget() == password;
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);  // the password is empty
    // Has to be sampled here: after RunModal returns, the dialog has ended either way.
    stillOpenAfterEmpty = dialog.IsCreated();
    Type(dialog, IDC_PASSWORD, "s3cr3t-pw");
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_NE(url.find("https://127.0.0.1:8765/register"), std::string::npos) << url;
  EXPECT_TRUE(masked);
  EXPECT_TRUE(passwordFocused);
  EXPECT_TRUE(stillOpenAfterEmpty);
  // One request belongs to the first OK; the second, with both fields filled, must add none. The
  // check is fatal because the next line indexes the list.
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].text, plat::LoadString(IDS_SIGN_IN_INCOMPLETE));
  EXPECT_EQ(dialog.accountName, "ann");
  EXPECT_EQ(dialog.password, "s3cr3t-pw");
  EXPECT_FALSE(log.Said("s3cr3t-pw"));
}

TEST_F(MessageDialogTest, SignInWithoutAnAccountNameRefusesAndCancelLeavesMembersAlone) {
  CServiceSignInDlg dialog(nullptr);
  vlmtest::RecordingResponder boxes(plat::IDOK);
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    Type(dialog, IDC_PASSWORD, "pw");
    // Refused for the empty account name, which leaves the dialog open for the Cancel below. Had
    // OK been accepted, the result would be IDOK.
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
    vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  EXPECT_EQ(boxes.requests.size(), 1u);
  // The refused OK already read the controls; Cancel does not undo that, as in any dialog.
  EXPECT_EQ(dialog.accountName, "");
}

TEST_F(MessageDialogTest, CustomFieldShowsTheOptionsOfItsKindAndKeepsDateOptionsConsistent) {
  CCustomFieldDlg dialog(nullptr);
  dialog.fieldKind = static_cast<int>(CustomFieldKind::Date);
  dialog.label = "Bought";
  // Starts from a permitted state, options 1, 4 and 5 on and ranges off. The click on option 3
  // then turns {1, 0, 0, 1, 1} into {1, 0, 1, 0, 0}, which the members must show after OK.
  dialog.option1 = plat::TRUE;
  dialog.option4 = plat::TRUE;
  dialog.option5 = plat::TRUE;
  bool listHidden = false, rangesShown = false;
  std::string label;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    // isHidden reports whether the widget itself was hidden, whatever the state of its parent
    // window.
    listHidden = Control(w, IDC_FIELD_OPTION2)->isHidden();
    rangesShown = !Control(w, IDC_FIELD_OPTION3)->isHidden();
    label = dialog.GetDlgItemText(IDC_FIELD_LABEL);
    vlmtest::Click(w, IDC_FIELD_OPTION3);  // ranges: the today button and the full date go
    Type(dialog, IDC_FIELD_LABEL, "Bought on");
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_TRUE(listHidden);
  EXPECT_TRUE(rangesShown);
  EXPECT_EQ(label, "Bought");
  EXPECT_EQ(dialog.label, "Bought on");
  EXPECT_EQ(dialog.option1, plat::TRUE);
  EXPECT_EQ(dialog.option3, plat::TRUE);
  EXPECT_EQ(dialog.option4, plat::FALSE);
  EXPECT_EQ(dialog.option5, plat::FALSE);
}

TEST_F(MessageDialogTest, CustomFieldOfACheckBoxOffersNoValueList) {
  CCustomFieldDlg dialog(nullptr);
  dialog.fieldKind = static_cast<int>(CustomFieldKind::CheckBox);
  // Both flags start at the opposite of what is expected, so the test fails if the lambda never
  // runs.
  bool listEnabled = true, dateHidden = false;
  vlmtest::RunModal(dialog, [&] {
    listEnabled = Control(dialog.GetWidget(), IDC_FIELD_OPTION2)->isEnabled();
    dateHidden = Control(dialog.GetWidget(), IDC_FIELD_OPTION5)->isHidden();
    vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_FALSE(listEnabled);
  EXPECT_TRUE(dateHidden);
}

TEST_F(MessageDialogTest, MessageDialogSubstitutesItsMessageAndExchangesTextAndDate) {
  CMessageDlg dialog(nullptr);
  // A library text with two markers: "Please enter an integer between %1 and %2."
  dialog.messageId = 0xF112;
  // The first value is itself a marker, which shows that the dialog follows the single-pass rule
  // of SubstituteMarkers: the "%2" put in for %1 is not replaced by "ten".
  dialog.substitutions = {"%2", "ten", "", ""};
  dialog.text = "Lent to Ann";
  dialog.date = (124u << 24) | (4u << 20) | (5u << 15);  // 5 March 2024
  dialog.dateComboFlags = kDateNoRange;
  std::string message, shownText, extraText;
  plat::DWORD comboFlags = 0;
  plat::UINT calendarTitle = 0;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    message = dialog.GetDlgItemText(IDC_MESSAGE_TEXT);
    shownText = dialog.GetDlgItemText(IDC_MESSAGE_EDIT);
    extraText = dialog.GetDlgItemText(IDC_MESSAGE_EXTRA);
    comboFlags = dialog.DateCombo()->flags;
    calendarTitle = dialog.DateCombo()->titleId;
    Type(dialog, IDC_MESSAGE_EDIT, "Lent to Bo");
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(message, "Please enter an integer between %2 and ten.");
  EXPECT_EQ(shownText, "Lent to Ann");
  // The text is read with its mnemonic ampersand. The test sets no caption, so this is the one the
  // dialog brings along.
  EXPECT_EQ(extraText, "&Remove");
  EXPECT_EQ(comboFlags, kDateNoRange);
  EXPECT_EQ(calendarTitle, IDS_MESSAGE_CALENDAR_TITLE);
  EXPECT_EQ(dialog.text, "Lent to Bo");
  // The date control was not touched, so the packed value must survive loading and storing bit for
  // bit.
  EXPECT_EQ(dialog.date, (124u << 24) | (4u << 20) | (5u << 15));
}

TEST_F(MessageDialogTest, MessageDialogTakesATypedDate) {
  CMessageDlg dialog(nullptr);
  plat::DWORD expected = 0;
  // The expected value comes from the parser itself. The test therefore asks whether the dialog
  // agrees with ParseDateText, not how a lone year is packed.
  ASSERT_TRUE(ParseDateText("1999", 0, &expected));
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    auto* combo = Control<QComboBox>(dialog.GetWidget(), IDC_MESSAGE_DATE);
    combo->lineEdit()->setText("1999");
    // QLineEdit sends textEdited for a user's typing but not for setText, so the signal is raised
    // by hand to make the change count as typed.
    Q_EMIT combo->lineEdit()->textEdited("1999");
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(dialog.date, expected);
}

TEST_F(MessageDialogTest, ExtraButtonEndsWithItsIdAndCanBeLeftOut) {
  {
    CMessageDlg dialog(nullptr);
    const plat::INT_PTR result =
        vlmtest::RunModal(dialog, [&] { vlmtest::Click(dialog.GetWidget(), IDC_MESSAGE_EXTRA); });
    EXPECT_EQ(result, IDC_MESSAGE_EXTRA);
  }
  {
    CMessageDlg dialog(nullptr);
    // An id of 0 means no extra button. The control still exists, since it is looked up below, but
    // it is hidden.
    dialog.extraButtonId = 0;
    bool hidden = false;
    vlmtest::RunModal(dialog, [&] {
      hidden = dialog.GetDlgItem(IDC_MESSAGE_EXTRA)->isHidden();
      vlmtest::Click(dialog.GetWidget(), plat::IDCANCEL);
    });
    EXPECT_TRUE(hidden);
  }
}

TEST_F(MessageDialogTest, TextEntryToggleMovesTheArticleBackAndForth) {
  CTextEntryDlg dialog(nullptr);
  dialog.text = "The Beatles";
  std::string once, twice;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    vlmtest::Click(dialog.GetWidget(), IDC_TEXT_ENTRY_TOGGLE);
    once = dialog.GetDlgItemText(IDC_TEXT_ENTRY_EDIT);
    vlmtest::Click(dialog.GetWidget(), IDC_TEXT_ENTRY_TOGGLE);
    twice = dialog.GetDlgItemText(IDC_TEXT_ENTRY_EDIT);
    // A third click leaves the moved form in the edit. The stored text then differs from the
    // starting one, which proves that OK reads the control back.
    vlmtest::Click(dialog.GetWidget(), IDC_TEXT_ENTRY_TOGGLE);
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(once, "Beatles, The");
  EXPECT_EQ(twice, "The Beatles");
  EXPECT_EQ(dialog.text, "Beatles, The");
}

TEST_F(MessageDialogTest, NewCdChoiceAndRememberBoxTravelBothWays) {
  CNewCdActionDlg dialog(nullptr);
  // The choice is a number for the radio button: 1 must show the properties button checked, and
  // clicking lookup must bring back 0.
  dialog.choice = 1;
  bool propertiesChecked = false;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    propertiesChecked = Control<QRadioButton>(w, IDC_NEW_CD_PROPERTIES)->isChecked();
    Control<QRadioButton>(w, IDC_NEW_CD_LOOKUP)->click();
    // A click toggles the box, so the TRUE expected below also relies on it starting unticked.
    Control<QCheckBox>(w, IDC_NEW_CD_REMEMBER)->click();
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_TRUE(propertiesChecked);
  EXPECT_EQ(dialog.choice, 0);
  EXPECT_EQ(dialog.remember, plat::TRUE);
}
