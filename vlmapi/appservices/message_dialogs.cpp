/*
 * Builds six small dialogs: a notice, a sign-in, the options of a custom field, a message with
 * text and date, a text entry and a choice for a new CD. CreateControls makes the widgets and
 * registers them under control ids, and OnInitDialog, where overridden, sets texts and state
 * through those ids. A caller sets the public members before showing a dialog and reads them
 * afterwards; DoDataExchange ties them to the controls. Rules that need no window, such as which
 * option boxes a field kind shows, are plain functions that the dialogs call.
 */
#include "vlmapi/message_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "appservices/dialog_icons.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/service_host.h"
#include "vlmapi/text_conversion.h"
#include "vlmimg/hyperlink.h"

namespace vlmapi {

namespace {

constexpr plat::UINT kProgramTitle = 0xE000;

// Labels and captions of these dialogs (the language library's).
enum : plat::UINT {
  IDS_SIGN_IN_TITLE = 7702,
  IDS_SIGN_IN_INTRO = 7703,
  IDS_SIGN_IN_ACCOUNT = 7704,
  IDS_SIGN_IN_PASSWORD = 7705,
  IDS_SIGN_IN_SIGN_UP = 7706,
  IDS_CUSTOM_FIELD_TITLE = 7707,
  IDS_CUSTOM_FIELD_LABEL = 7708,
  IDS_CUSTOM_FIELD_OPTION1 = 7709,  // to 7713 for options 1 to 5
  IDS_MESSAGE_DEFAULT_TEXT = 7715,
  IDS_MESSAGE_DEFAULT_EXTRA = 7716,
  IDS_TEXT_ENTRY_TITLE = 7717,
  IDS_TEXT_ENTRY_TOGGLE = 7718,
  IDS_NEW_CD_TITLE = 7719,
  IDS_NEW_CD_QUESTION = 7720,
  IDS_NEW_CD_LOOKUP = 7721,
  IDS_NEW_CD_PROPERTIES = 7722,
  IDS_NEW_CD_REMEMBER = 7723,
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// OK and Cancel at the right, as every dialog here ends.
QHBoxLayout* OkCancelRow(plat::Dialog& dialog, bool withCancel = true) {
  // The stretch comes first and pushes the buttons to the right. The row has no parent yet: the
  // caller must add it to a layout, which then owns it.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = dialog.AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  row->addWidget(ok);
  if (withCancel) row->addWidget(dialog.AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  return row;
}

// Position i here is also position i in the arrays of CustomFieldBoxes and ApplyCustomFieldTick,
// so index 2 means option 3. Reordering the ids would apply those rules to the wrong boxes.
constexpr int kOptionIds[5] = {IDC_FIELD_OPTION1, IDC_FIELD_OPTION2, IDC_FIELD_OPTION3, IDC_FIELD_OPTION4,
                               IDC_FIELD_OPTION5};

}  // namespace

// --- Notice -------------------------------------------------------------------------------------

CNoticeDlg::CNoticeDlg(QWidget* parent) : plat::Dialog(IDD_NOTICE, parent) {}
CNoticeDlg::~CNoticeDlg() = default;

void CNoticeDlg::CreateControls() {
  auto* icon = AddControl<QLabel>(IDC_NOTICE_ICON);
  icon->setAlignment(Qt::AlignTop);
  auto* text = AddControl<QLabel>(IDC_MESSAGE_TEXT);
  text->setWordWrap(true);
  // Left to itself, a QLabel renders text that looks like HTML as markup; plain text shows it as
  // written.
  text->setTextFormat(Qt::PlainText);
  text->setMinimumWidth(300);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addSpacing(8);
  top->addWidget(text, 1);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(top, 1);
  outer->addLayout(OkCancelRow(*this, false));
}

plat::BOOL CNoticeDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  SetWindowText(plat::LoadString(kProgramTitle));
  SetDialogIcon(qobject_cast<QLabel*>(GetDlgItem(IDC_NOTICE_ICON)), PromptLayout::Icon::Exclamation);
  SetDlgItemText(IDC_MESSAGE_TEXT, plat::LoadString(IDS_NOTICE_TEXT));
  return plat::TRUE;
}

// --- Sign-in ------------------------------------------------------------------------------------

std::string ServiceSignUpUrl(const std::string& host) {
  if (host.empty()) return {};
  // The page asks for a password, so it is reached over TLS unless the host names its scheme.
  const std::string base = host.find("://") == std::string::npos ? "https://" + host : host;
  // One trailing slash is dropped before the path is added, so a host entered as "music/" ends in
  // "music/register" and not in "music//register".
  return (!base.empty() && base.back() == '/' ? base.substr(0, base.size() - 1) : base) + "/register";
}

// Returns the id of the control still to be filled, the account name before the password, or 0
// when both have text. OnOK uses the result both as the test and as the control to focus, which
// works because no control id here may be 0.
int FirstEmptySignInField(const std::string& accountName, const std::string& password) {
  if (accountName.empty()) return IDC_ACCOUNT_NAME;
  if (password.empty()) return IDC_PASSWORD;
  return 0;
}

CServiceSignInDlg::CServiceSignInDlg(QWidget* parent) : plat::Dialog(IDD_SERVICE_SIGN_IN, parent) {}
CServiceSignInDlg::~CServiceSignInDlg() = default;

void CServiceSignInDlg::CreateControls() {
  auto* intro = new QLabel(Text(IDS_SIGN_IN_INTRO), GetWidget());
  intro->setWordWrap(true);
  auto* account = AddControl<QLineEdit>(IDC_ACCOUNT_NAME);
  auto* password = AddControl<QLineEdit>(IDC_PASSWORD);
  password->setEchoMode(QLineEdit::Password);
  auto* link = AddControl<QLabel>(IDC_SIGN_UP_LINK, Text(IDS_SIGN_IN_SIGN_UP));
  // Must exist once the controls are built, because OnInitDialog dereferences it to set the
  // address.
  link_ = std::make_unique<vlmimg::CHyperLink>();
  link_->Attach(link);

  auto* form = new QFormLayout;
  auto* accountLabel = new QLabel(Text(IDS_SIGN_IN_ACCOUNT), GetWidget());
  // The buddy lets a shortcut key in the label's text move the focus to the field.
  accountLabel->setBuddy(account);
  auto* passwordLabel = new QLabel(Text(IDS_SIGN_IN_PASSWORD), GetWidget());
  passwordLabel->setBuddy(password);
  form->addRow(accountLabel, account);
  form->addRow(passwordLabel, password);
  account->setMinimumWidth(220);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(intro);
  outer->addLayout(form);
  outer->addWidget(link, 0, Qt::AlignLeft);
  outer->addSpacing(6);
  outer->addLayout(OkCancelRow(*this));
}

plat::BOOL CServiceSignInDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  SetWindowText(plat::LoadString(IDS_SIGN_IN_TITLE));
  link_->SetURL(ServiceSignUpUrl(GetServiceHostName(GetHostApp())));
  // With the account name already known, only the password is left to type. FALSE tells the dialog
  // that the focus has been placed and must not be moved to the first control.
  if (!accountName.empty()) {
    GotoDlgCtrl(IDC_PASSWORD);
    return plat::FALSE;
  }
  return plat::TRUE;
}

void CServiceSignInDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_ACCOUNT_NAME, accountName);
  plat::DDX_Text(dx, IDC_PASSWORD, password);
}

void CServiceSignInDlg::OnOK() {
  // The fields must be copied into the members before the check, which reads the members. An empty
  // one leads to a message and the focus on it, and the dialog stays open until both have text or
  // it is cancelled.
  if (!UpdateData(plat::TRUE)) return;
  if (int empty = FirstEmptySignInField(accountName, password)) {
    plat::AfxMessageBox(IDS_SIGN_IN_INCOMPLETE, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    GotoDlgCtrl(empty);
    return;
  }
  EndDialog(plat::IDOK);
}

// --- Custom field -------------------------------------------------------------------------------

std::array<CustomFieldBoxState, 5> CustomFieldBoxes(int fieldKind) {
  // A date field shows options 1, 3, 4 and 5; any other kind shows 1 and 2, with option 2 greyed
  // for check boxes and memos. What is not set here, such as the state of option 1, keeps the
  // defaults of CustomFieldBoxState.
  std::array<CustomFieldBoxState, 5> boxes;
  for (size_t i = 0; i < boxes.size(); ++i) boxes[i].id = kOptionIds[i];
  const bool date = fieldKind == static_cast<int>(CustomFieldKind::Date);
  // The date options only mean something for a date field; the list option never does for one.
  for (size_t i = 2; i < 5; ++i) boxes[i].visible = date;
  boxes[1].visible = !date;
  boxes[1].enabled = fieldKind != static_cast<int>(CustomFieldKind::CheckBox) &&
                     fieldKind != static_cast<int>(CustomFieldKind::Memo);
  return boxes;
}

// The array holds the ticks as they stand after the click. Option 3 excludes options 4 and 5,
// which may be on together: with both on, ticking option 3 clears the two, and ticking option 5
// after that clears option 3 but leaves option 4 off. Removing a tick changes nothing else, since
// each branch asks that the clicked box is now on.
void ApplyCustomFieldTick(std::array<plat::BOOL, 5>& options, int tickedId) {
  // A range has no single day to require in full, and the extra button sets one date.
  if (tickedId == IDC_FIELD_OPTION3 && options[2]) {
    options[3] = plat::FALSE;
    options[4] = plat::FALSE;
  } else if ((tickedId == IDC_FIELD_OPTION4 && options[3]) || (tickedId == IDC_FIELD_OPTION5 && options[4])) {
    options[2] = plat::FALSE;
  }
}

CCustomFieldDlg::CCustomFieldDlg(QWidget* parent) : plat::Dialog(IDD_CUSTOM_FIELD, parent) {}
CCustomFieldDlg::~CCustomFieldDlg() = default;

void CCustomFieldDlg::CreateControls() {
  auto* edit = AddControl<QLineEdit>(IDC_FIELD_LABEL);
  edit->setMinimumWidth(240);
  auto* labelRow = new QHBoxLayout;
  auto* caption = new QLabel(Text(IDS_CUSTOM_FIELD_LABEL), GetWidget());
  caption->setBuddy(edit);
  labelRow->addWidget(caption);
  labelRow->addWidget(edit, 1);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(labelRow);
  for (int i = 0; i < 5; ++i) {
    const int id = kOptionIds[i];
    // The caption id is computed, 7709 for the first box up to 7713 for the fifth, so these five
    // string ids must stay consecutive. The control ids come from the table and need not be.
    outer->addWidget(AddControl<QCheckBox>(id, Text(IDS_CUSTOM_FIELD_OPTION1 + i)));
    // The id is captured by value, because the loop's variable is gone by the time a box is
    // clicked.
    OnCommandId(id, [this, id] { OnOptionClicked(id); });
  }
  outer->addStretch(1);
  outer->addLayout(OkCancelRow(*this));
}

plat::BOOL CCustomFieldDlg::OnInitDialog() {
  SetWindowText(plat::LoadString(IDS_CUSTOM_FIELD_TITLE));
  // The boxes are set up once, from fieldKind, so the caller must set it before the dialog opens.
  for (const CustomFieldBoxState& box : CustomFieldBoxes(fieldKind)) {
    ShowDlgItem(box.id, box.visible ? plat::SW_SHOW : plat::SW_HIDE);
    EnableDlgItem(box.id, box.enabled);
  }
  return plat::Dialog::OnInitDialog();
}

void CCustomFieldDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Check(dx, IDC_FIELD_OPTION2, option2);
  plat::DDX_Text(dx, IDC_FIELD_LABEL, label);
  plat::DDX_Check(dx, IDC_FIELD_OPTION1, option1);
  plat::DDX_Check(dx, IDC_FIELD_OPTION3, option3);
  plat::DDX_Check(dx, IDC_FIELD_OPTION4, option4);
  plat::DDX_Check(dx, IDC_FIELD_OPTION5, option5);
}

// Reads all five boxes, applies the exclusion rules and writes all five back, so a click can
// change boxes other than its own. The option members are not touched here; they follow in
// DoDataExchange.
void CCustomFieldDlg::OnOptionClicked(int id) {
  std::array<plat::BOOL, 5> options;
  for (size_t i = 0; i < options.size(); ++i) options[i] = IsDlgButtonChecked(kOptionIds[i]) == plat::BST_CHECKED;
  ApplyCustomFieldTick(options, id);
  for (size_t i = 0; i < options.size(); ++i) CheckDlgButton(kOptionIds[i], options[i] ? 1 : 0);
}

// --- Message dialog: markers ---------------------------------------------------------------------

std::string SubstituteMarkers(const std::string& text, const std::array<std::string, 4>& values) {
  return plat::FormatPlaceholders(text, values[0], values[1], values[2], values[3]);
}

// The string ids get defaults that the caller may replace before showing the dialog. The date
// companion is made already here, so its pointer is ready when CreateControls asks it for the
// combo box.
CMessageDlg::CMessageDlg(QWidget* parent)
    : plat::Dialog(IDD_MESSAGE, parent),
      messageId(IDS_MESSAGE_DEFAULT_TEXT),
      extraButtonId(IDS_MESSAGE_DEFAULT_EXTRA),
      dateCombo_(std::make_unique<CDateComboBox>()) {}

CMessageDlg::~CMessageDlg() = default;

void CMessageDlg::CreateControls() {
  auto* icon = AddControl<QLabel>(IDC_MESSAGE_ICON);
  auto* message = AddControl<QLabel>(IDC_MESSAGE_TEXT);
  message->setWordWrap(true);
  message->setTextFormat(Qt::PlainText);
  message->setMinimumWidth(300);
  auto* edit = AddControl<QLineEdit>(IDC_MESSAGE_EDIT);
  // The companion must hold the combo before the dialog wires its notifications.
  QComboBox* combo = dateCombo_->Create(ControlParent());
  RegisterControl(IDC_MESSAGE_DATE, combo);
  auto* extra = AddControl<QPushButton>(IDC_MESSAGE_EXTRA);
  // The dialog ends with the button's own id as its result, which lets the caller tell it from OK
  // and Cancel.
  OnCommandId(IDC_MESSAGE_EXTRA, [this] { EndDialog(IDC_MESSAGE_EXTRA); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addSpacing(8);
  auto* fields = new QVBoxLayout;
  fields->addWidget(message);
  fields->addWidget(edit);
  fields->addWidget(combo, 0, Qt::AlignLeft);
  top->addLayout(fields, 1);
  auto* buttons = OkCancelRow(*this);
  // Index 0 lies before the row's stretch, so the extra button stands at the left edge, apart from
  // OK and Cancel.
  buttons->insertWidget(0, extra);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(top, 1);
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

plat::BOOL CMessageDlg::OnInitDialog() {
  SetWindowText(plat::LoadString(kProgramTitle));
  SetDialogIcon(qobject_cast<QLabel*>(GetDlgItem(IDC_MESSAGE_ICON)), PromptLayout::Icon::Exclamation);
  SetDlgItemText(IDC_MESSAGE_TEXT, SubstituteMarkers(plat::LoadString(messageId), substitutions));
  // An id of 0 means that the caller wants no extra button.
  if (extraButtonId) {
    SetDlgItemText(IDC_MESSAGE_EXTRA, plat::LoadString(extraButtonId));
  } else {
    ShowDlgItem(IDC_MESSAGE_EXTRA, plat::SW_HIDE);
  }
  dateCombo_->flags = dateComboFlags;
  dateCombo_->titleId = IDS_MESSAGE_CALENDAR_TITLE;
  dateCombo_->titleText.clear();
  return plat::Dialog::OnInitDialog();
}

void CMessageDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_MESSAGE_EDIT, text);
  DDX_DateCombo(dx, IDC_MESSAGE_DATE, date);
}

// --- Text entry ---------------------------------------------------------------------------------

CTextEntryDlg::CTextEntryDlg(QWidget* parent) : plat::Dialog(IDD_TEXT_ENTRY, parent) {}
CTextEntryDlg::~CTextEntryDlg() = default;

void CTextEntryDlg::CreateControls() {
  auto* edit = AddControl<QLineEdit>(IDC_TEXT_ENTRY_EDIT);
  edit->setMinimumWidth(280);
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(AddControl<QPushButton>(IDC_TEXT_ENTRY_TOGGLE, Text(IDS_TEXT_ENTRY_TOGGLE)));
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addLayout(row);
  outer->addSpacing(6);
  outer->addLayout(OkCancelRow(*this));
  // Works on what the edit box holds at the moment, not on the text member: the string is read,
  // changed in place by ToggleSortName and written back. The member follows only with the data
  // exchange, so a cancelled dialog need not undo the toggle.
  OnCommandId(IDC_TEXT_ENTRY_TOGGLE, [this] {
    std::string current = GetDlgItemText(IDC_TEXT_ENTRY_EDIT);
    ToggleSortName(&current);
    SetDlgItemText(IDC_TEXT_ENTRY_EDIT, current);
  });
}

plat::BOOL CTextEntryDlg::OnInitDialog() {
  SetWindowText(plat::LoadString(IDS_TEXT_ENTRY_TITLE));
  return plat::Dialog::OnInitDialog();
}

void CTextEntryDlg::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Text(dx, IDC_TEXT_ENTRY_EDIT, text); }

// --- New CD -------------------------------------------------------------------------------------

CNewCdActionDlg::CNewCdActionDlg(QWidget* parent) : plat::Dialog(IDD_NEW_CD_ACTION, parent) {
  // The caption is set at construction here, while the other dialogs set theirs in OnInitDialog.
  SetWindowText(plat::LoadString(IDS_NEW_CD_TITLE));
}
CNewCdActionDlg::~CNewCdActionDlg() = default;

void CNewCdActionDlg::CreateControls() {
  auto* question = new QLabel(Text(IDS_NEW_CD_QUESTION), GetWidget());
  question->setWordWrap(true);
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(question);
  outer->addWidget(AddControl<QRadioButton>(IDC_NEW_CD_LOOKUP, Text(IDS_NEW_CD_LOOKUP)));
  outer->addWidget(AddControl<QRadioButton>(IDC_NEW_CD_PROPERTIES, Text(IDS_NEW_CD_PROPERTIES)));
  outer->addSpacing(6);
  outer->addWidget(AddControl<QCheckBox>(IDC_NEW_CD_REMEMBER, Text(IDS_NEW_CD_REMEMBER)));
  outer->addSpacing(6);
  outer->addLayout(OkCancelRow(*this));
}

void CNewCdActionDlg::DoDataExchange(plat::DataExchange& dx) {
  // The exchange is given the first button of the group, and choice is the position of the ticked
  // one counted from it: 0 for the lookup, 1 for the properties.
  plat::DDX_Radio(dx, IDC_NEW_CD_LOOKUP, choice);
  plat::DDX_Check(dx, IDC_NEW_CD_REMEMBER, remember);
}

}  // namespace vlmapi
