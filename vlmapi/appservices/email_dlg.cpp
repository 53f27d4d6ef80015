/*
 * Asks for an e-mail address and closes with OK only once the text passes a check. CreateControls
 * builds the widgets, DoDataExchange ties the edit field to address, and OnOK fetches, trims and
 * judges the text. A refused address brings up a message and leaves the dialog open.
 */
#include "vlmapi/email_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"

namespace vlmapi {

namespace {

enum : plat::UINT {
  IDS_EMAIL_TITLE = 7728,
  IDS_EMAIL_INTRO = 7729,
  IDS_EMAIL_LABEL = 7730,
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // Both positions are inclusive, hence the + 1: for " a@b " first is 1 and last is 3, giving 3
  // characters.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

// A rough shape test: the first "@" needs a character on each side, so "a@b" passes while "@b" and
// "a@" fail. Blanks count as characters here, which is why OnOK trims first.
EmailCheck CheckEmailAddress(const std::string& address) {
  const size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return EmailCheck::NotAnAddress;
  if (address == kDefaultEmailAddress) return EmailCheck::DefaultAddress;
  return EmailCheck::Ok;
}

CEmailDlg::CEmailDlg(QWidget* parent) : plat::Dialog(IDD_EMAIL, parent) {
  SetWindowText(plat::LoadString(IDS_EMAIL_TITLE));
}

CEmailDlg::~CEmailDlg() = default;

void CEmailDlg::CreateControls() {
  auto* intro = new QLabel(Text(IDS_EMAIL_INTRO), GetWidget());
  intro->setWordWrap(true);
  auto* edit = AddControl<QLineEdit>(IDC_EMAIL_ADDRESS);
  edit->setMinimumWidth(260);
  auto* label = new QLabel(Text(IDS_EMAIL_LABEL), GetWidget());
  label->setBuddy(edit);
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(edit, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK)));
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(intro);
  outer->addLayout(row);
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

void CEmailDlg::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Text(dx, IDC_EMAIL_ADDRESS, address); }

void CEmailDlg::OnOK() {
  // Runs DoDataExchange to bring the edit's text into address; on failure the dialog stays open.
  if (!UpdateData(plat::TRUE)) return;
  // Blanks copied along with an address are no part of it.
  address = Trimmed(address);
  switch (CheckEmailAddress(address)) {
    case EmailCheck::Ok:
      EndDialog(plat::IDOK);
      return;
    case EmailCheck::NotAnAddress:
      plat::AfxMessageBox(IDS_NOT_AN_EMAIL_ADDRESS, plat::MB_OK | plat::MB_ICONEXCLAMATION);
      break;
    case EmailCheck::DefaultAddress:
      plat::AfxMessageBox(IDS_DEFAULT_EMAIL_ADDRESS, plat::MB_OK | plat::MB_ICONEXCLAMATION);
      break;
  }
  // Reached only after a refusal, since the Ok case has already returned.
  GotoDlgCtrl(IDC_EMAIL_ADDRESS);
}

}  // namespace vlmapi
