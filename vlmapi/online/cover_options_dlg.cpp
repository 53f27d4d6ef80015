// The cover lookup's options dialog.
#include "vlmapi/cover_options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"

namespace vlmapi {
namespace {

enum : plat::UINT {
  IDS_COVER_OPTIONS_TITLE = 7010,
  IDS_COVER_STORE_LABEL = 7011,
  IDS_COVER_SIZE_GROUP = 7012,
  IDS_COVER_SIZE_LARGE = 7013,
  IDS_COVER_SIZE_MEDIUM = 7014,
  IDS_COVER_SIZE_SMALL = 7015,
  IDS_COVER_GET_REVIEWS = 7016,
  IDS_COVER_GET_PICTURES = 7017,
  IDS_COVER_ACCOUNT_GROUP = 7018,
  IDS_COVER_ACCOUNT_FIELDS = 7019,  // "Host:\nKey id:\nKey:"
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

CCoverOptionsDlg::CCoverOptionsDlg(plat::UINT flags, QWidget* parent)
    : plat::Dialog(IDD_COVER_OPTIONS, parent), flags_(flags) {
  SetWindowText(plat::LoadString(IDS_COVER_OPTIONS_TITLE));
}

CCoverOptionsDlg::~CCoverOptionsDlg() = default;

void CCoverOptionsDlg::CreateControls() {
  auto* outer = new QVBoxLayout(GetWidget());
  auto* storeRow = new QHBoxLayout;
  auto* storeList = AddControl<QComboBox>(IDC_COVER_STORE);
  auto* storeLabel = new QLabel(Text(IDS_COVER_STORE_LABEL), GetWidget());
  storeLabel->setBuddy(storeList);
  storeRow->addWidget(storeLabel);
  storeRow->addWidget(storeList, 1);
  outer->addLayout(storeRow);

  auto* sizes = new QGroupBox(Text(IDS_COVER_SIZE_GROUP), GetWidget());
  auto* sizeRow = new QHBoxLayout(sizes);
  const plat::UINT sizeTexts[] = {IDS_COVER_SIZE_LARGE, IDS_COVER_SIZE_MEDIUM, IDS_COVER_SIZE_SMALL};
  for (int i = 0; i < 3; ++i) {
    auto* radio = AddControl<QRadioButton>(IDC_COVER_SIZE_LARGE + i, Text(sizeTexts[i]));
    radio->setParent(sizes);
    sizeRow->addWidget(radio);
  }
  outer->addWidget(sizes);
  outer->addWidget(AddControl<QCheckBox>(IDC_COVER_AUTO_QUERY, Text(IDS_COVER_GET_PICTURES)));
  outer->addWidget(AddControl<QCheckBox>(IDC_COVER_DESCRIPTIONS, Text(IDS_COVER_GET_REVIEWS)));

  auto* accountBox = new QGroupBox(Text(IDS_COVER_ACCOUNT_GROUP), GetWidget());
  auto* form = new QFormLayout(accountBox);
  const QStringList labels = Text(IDS_COVER_ACCOUNT_FIELDS).split(QLatin1Char('\n'));
  const int ids[] = {IDC_COVER_HOST, IDC_COVER_KEY_ID, IDC_COVER_KEY};
  for (int i = 0; i < 3; ++i) {
    auto* edit = AddControl<QLineEdit>(ids[i]);
    edit->setParent(accountBox);
    edit->setMinimumWidth(240);
    // The key is a secret: never shown on screen.
    if (ids[i] == IDC_COVER_KEY) edit->setEchoMode(QLineEdit::Password);
    form->addRow(i < labels.size() ? labels[i] : QString(), edit);
  }
  outer->addWidget(accountBox);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QPushButton>(plat::IDOK, Text(plat::IDS_BUTTON_BASE_OK)));
  buttons->addWidget(AddControl<QPushButton>(plat::IDCANCEL, Text(plat::IDS_BUTTON_BASE_CANCEL)));
  outer->addSpacing(6);
  outer->addLayout(buttons);
}

plat::BOOL CCoverOptionsDlg::OnInitDialog() {
  auto* storeList = qobject_cast<QComboBox*>(GetDlgItem(IDC_COVER_STORE));
  if (storeList) {
    storeList->clear();
    for (int i = 0; i < GetCoverStoreCount(); ++i) {
      std::string name;
      GetCoverStoreName(i, &name);
      storeList->addItem(QString::fromStdString(name), i);
    }
    const int row = storeList->findData(store);
    storeList->setCurrentIndex(row >= 0 ? row : 0);
  }
  if (QWidget* reviews = GetDlgItem(IDC_COVER_DESCRIPTIONS)) reviews->setEnabled((flags_ & kCoverOptionsReviews) != 0);
  if (QWidget* pictures = GetDlgItem(IDC_COVER_AUTO_QUERY)) pictures->setEnabled((flags_ & kCoverOptionsPictures) != 0);
  return plat::Dialog::OnInitDialog();
}

void CCoverOptionsDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Radio(dx, IDC_COVER_SIZE_LARGE, coverSize);
  plat::DDX_Check(dx, IDC_COVER_DESCRIPTIONS, getDescriptions);
  plat::DDX_Check(dx, IDC_COVER_AUTO_QUERY, autoQuery);
  plat::DDX_Text(dx, IDC_COVER_HOST, account.host);
  plat::DDX_Text(dx, IDC_COVER_KEY_ID, account.keyId);
  plat::DDX_Text(dx, IDC_COVER_KEY, account.key);
}

void CCoverOptionsDlg::OnOK() {
  auto* storeList = qobject_cast<QComboBox*>(GetDlgItem(IDC_COVER_STORE));
  const int row = storeList ? storeList->currentIndex() : -1;
  if (!UpdateData(plat::TRUE)) return;
  store = row >= 0 ? storeList->itemData(row).toInt() : 0;
  EndDialog(plat::IDOK);
}

}  // namespace vlmapi
