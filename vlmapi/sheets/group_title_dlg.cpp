/*
 * Asks for one line of text in a modal dialog and keeps it in `title`. CreateControls registers
 * the edit and both buttons under their ids, and DoDataExchange binds the edit to `title`. OnOK
 * pulls the text through that binding and ends the dialog only when the title holds more than
 * blanks.
 */
#include "sheets/group_title_dlg.h"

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

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

CGroupTitleDlg::CGroupTitleDlg(QWidget* parent) : plat::Dialog(IDD_GROUP_TITLE, parent) {}
CGroupTitleDlg::~CGroupTitleDlg() = default;

void CGroupTitleDlg::CreateControls() {
  auto* edit = AddControl<QLineEdit>(IDC_GROUP_TITLE_EDIT);
  edit->setMinimumWidth(300);
  auto* label = new QLabel(Text(IDS_GROUP_TITLE_LABEL), GetWidget());
  label->setBuddy(edit);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK));
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  auto* outer = new QVBoxLayout(GetWidget());
  outer->addWidget(label);
  outer->addWidget(edit);
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

plat::BOOL CGroupTitleDlg::OnInitDialog() {
  SetWindowText(plat::LoadString(IDS_GROUP_TITLE_CAPTION));
  plat::Dialog::OnInitDialog();
  GotoDlgCtrl(IDC_GROUP_TITLE_EDIT);
  // Selects the whole text so that typing replaces an earlier title. Setting the edit's text after
  // this would drop the selection.
  if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_GROUP_TITLE_EDIT))) edit->selectAll();
  return plat::FALSE;  // the focus is set
}

void CGroupTitleDlg::DoDataExchange(plat::DataExchange& dx) { plat::DDX_Text(dx, IDC_GROUP_TITLE_EDIT, title); }

void CGroupTitleDlg::OnOK() {
  // The transfer comes first because the test below reads `title`, not the edit. A text of two
  // spaces is turned down, while " Live" passes and keeps its leading space.
  if (!UpdateData(plat::TRUE)) return;
  // A group needs a title to show in its header row; blanks alone are none.
  if (title.find_first_not_of(" \t") == std::string::npos) {
    plat::MessageBox(GetWidget(), plat::LoadString(IDS_GROUP_TITLE_EMPTY), {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_GROUP_TITLE_EDIT);
    return;
  }
  EndDialog(plat::IDOK);
}

}  // namespace vlmapi
