// The controls shared by the cover options dialog and the cover settings page.
#include "cover_options_controls.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "plat/resources/resources.h"
#include "vlmapi/cover_options_dlg.h"

namespace vlmapi::cover_controls {
namespace {

enum : plat::UINT {
  IDS_COVER_STORE_LABEL = 8902,
  IDS_COVER_SIZE_GROUP = 8903,
  IDS_COVER_SIZE_LARGE = 8904,
  IDS_COVER_SIZE_MEDIUM = 8905,
  IDS_COVER_SIZE_SMALL = 8906,
  IDS_COVER_GET_REVIEWS = 8907,
  IDS_COVER_GET_PICTURES = 8908,
  IDS_COVER_ACCOUNT_GROUP = 8909,
  IDS_COVER_ACCOUNT_FIELDS = 8910,  // "Host:\nKey id:\nKey:"
};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

// The id of the picture box comes from the caller, who must pass the same one to Exchange.
// FillStores has to follow, as the store list is created empty.
void Build(plat::Dialog& dialog, QBoxLayout* outer, int pictureBoxId) {
  QWidget* face = dialog.GetWidget();
  auto* storeRow = new QHBoxLayout;
  auto* storeList = dialog.AddControl<QComboBox>(IDC_COVER_STORE);
  auto* storeLabel = new QLabel(Text(IDS_COVER_STORE_LABEL), face);
  storeLabel->setBuddy(storeList);
  storeRow->addWidget(storeLabel);
  storeRow->addWidget(storeList, 1);
  outer->addLayout(storeRow);

  auto* sizes = new QGroupBox(Text(IDS_COVER_SIZE_GROUP), face);
  auto* sizeRow = new QHBoxLayout(sizes);
  const plat::UINT sizeTexts[] = {IDS_COVER_SIZE_LARGE, IDS_COVER_SIZE_MEDIUM, IDS_COVER_SIZE_SMALL};
  for (int i = 0; i < 3; ++i) {
    // The three ids must be consecutive, in the order large, medium, small: DDX_Radio in Exchange
    // turns the position into coverSize 0, 1 or 2.
    auto* radio = dialog.AddControl<QRadioButton>(IDC_COVER_SIZE_LARGE + i, Text(sizeTexts[i]));
    // Radio buttons exclude one another among the children of one parent, so they belong to the
    // group box and not to the dialog's face.
    radio->setParent(sizes);
    sizeRow->addWidget(radio);
  }
  outer->addWidget(sizes);
  outer->addWidget(dialog.AddControl<QCheckBox>(pictureBoxId, Text(IDS_COVER_GET_PICTURES)));
  outer->addWidget(dialog.AddControl<QCheckBox>(IDC_COVER_DESCRIPTIONS, Text(IDS_COVER_GET_REVIEWS)));

  auto* accountBox = new QGroupBox(Text(IDS_COVER_ACCOUNT_GROUP), face);
  auto* form = new QFormLayout(accountBox);
  // All three labels come from one string, a line each, in the order of the ids below.
  const QStringList labels = Text(IDS_COVER_ACCOUNT_FIELDS).split(QLatin1Char('\n'));
  const int ids[] = {IDC_COVER_HOST, IDC_COVER_KEY_ID, IDC_COVER_KEY};
  for (int i = 0; i < 3; ++i) {
    auto* edit = dialog.AddControl<QLineEdit>(ids[i]);
    edit->setParent(accountBox);
    edit->setMinimumWidth(240);
    // The key is a secret: never shown on screen.
    if (ids[i] == IDC_COVER_KEY) edit->setEchoMode(QLineEdit::Password);
    // A translation with fewer lines leaves the remaining fields without a label instead of
    // reading past the list.
    form->addRow(i < labels.size() ? labels[i] : QString(), edit);
  }
  outer->addWidget(accountBox);
}

void FillStores(plat::Dialog& dialog, int store) {
  auto* storeList = qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_COVER_STORE));
  if (!storeList) return;
  // Emptied first, so a second call does not double the entries.
  storeList->clear();
  for (int i = 0; i < GetCoverStoreCount(); ++i) {
    std::string name;
    GetCoverStoreName(i, &name);
    // Each entry carries its store index as data, which lets lookups go by index and not by row.
    storeList->addItem(QString::fromStdString(name), i);
  }
  const int row = storeList->findData(store);
  // An unknown store selects the first entry.
  storeList->setCurrentIndex(row >= 0 ? row : 0);
}

int SelectedStore(const plat::Dialog& dialog) {
  auto* storeList = qobject_cast<QComboBox*>(dialog.GetDlgItem(IDC_COVER_STORE));
  const int row = storeList ? storeList->currentIndex() : -1;
  // A missing list or one without a selection gives store 0.
  return row >= 0 ? storeList->itemData(row).toInt() : 0;
}

// Moves all values but the store, in the direction dx says. The store goes in through FillStores
// and comes back through SelectedStore, so callers need those as well.
void Exchange(plat::DataExchange& dx, int pictureBoxId, const Values& values) {
  plat::DDX_Radio(dx, IDC_COVER_SIZE_LARGE, values.coverSize);
  plat::DDX_Check(dx, IDC_COVER_DESCRIPTIONS, values.getDescriptions);
  plat::DDX_Check(dx, pictureBoxId, values.autoQuery);
  plat::DDX_Text(dx, IDC_COVER_HOST, values.account.host);
  plat::DDX_Text(dx, IDC_COVER_KEY_ID, values.account.keyId);
  plat::DDX_Text(dx, IDC_COVER_KEY, values.account.key);
}

}  // namespace vlmapi::cover_controls
