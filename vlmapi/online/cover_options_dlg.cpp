// The cover lookup's options dialog.
#include "vlmapi/cover_options_dlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "cover_options_controls.h"

namespace vlmapi {
namespace {

enum : plat::UINT { IDS_COVER_OPTIONS_TITLE = 8901 };

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// The flags only decide in OnInitDialog which of the two check boxes can be used; the caller sets
// the values to edit in the members before the dialog runs.
CCoverOptionsDlg::CCoverOptionsDlg(plat::UINT flags, QWidget* parent)
    : plat::Dialog(IDD_COVER_OPTIONS, parent), flags_(flags) {
  SetWindowText(plat::LoadString(IDS_COVER_OPTIONS_TITLE));
}

CCoverOptionsDlg::~CCoverOptionsDlg() = default;

void CCoverOptionsDlg::CreateControls() {
  auto* outer = new QVBoxLayout(GetWidget());
  cover_controls::Build(*this, outer, IDC_COVER_AUTO_QUERY);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK)));
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

plat::BOOL CCoverOptionsDlg::OnInitDialog() {
  // The store list is no part of the data exchange, so it is filled and selected here and read
  // back by hand in OnOK.
  cover_controls::FillStores(*this, store);
  if (QWidget* reviews = GetDlgItem(IDC_COVER_DESCRIPTIONS)) reviews->setEnabled((flags_ & kCoverOptionsReviews) != 0);
  if (QWidget* pictures = GetDlgItem(IDC_COVER_AUTO_QUERY)) pictures->setEnabled((flags_ & kCoverOptionsPictures) != 0);
  return plat::Dialog::OnInitDialog();
}

void CCoverOptionsDlg::DoDataExchange(plat::DataExchange& dx) {
  // Values holds references, so the exchange writes straight into these members. The first three
  // are all ints: swapping two of them would still compile.
  cover_controls::Exchange(dx, IDC_COVER_AUTO_QUERY, {coverSize, getDescriptions, autoQuery, account});
}

void CCoverOptionsDlg::OnOK() {
  // A failed exchange keeps the dialog open and leaves store as it was.
  if (!UpdateData(plat::TRUE)) return;
  store = cover_controls::SelectedStore(*this);
  EndDialog(plat::IDOK);
}

}  // namespace vlmapi
