// The option page for what a new, empty album record starts with.
#include "vlmapi/new_disc_defaults_page.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "options/option_spin.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_NEW_DISC_TITLE = 63900;
constexpr plat::UINT IDS_NEW_DISC_TRACKS = 63901;
constexpr plat::UINT IDS_NEW_DISC_LAYOUT_GROUP = 63902;
constexpr plat::UINT IDS_NEW_DISC_ORDINARY = 63903;
constexpr plat::UINT IDS_NEW_DISC_CLASSICAL = 63904;
constexpr plat::UINT IDS_NEW_DISC_LAYOUT_NOTE = 63905;

constexpr int kNewDiscMargin = 10;
constexpr int kNewDiscSpacing = 6;
constexpr int kNewDiscNumberWidth = 60;

QString NewDiscText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

CNewDiscDefaultsPage::CNewDiscDefaultsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_NEW_DISC_DEFAULTS_PAGE, IDS_NEW_DISC_TITLE), settings_(settings) {
  OnNotifyCode(IDC_NEW_DISC_TRACKS, plat::EN_CHANGE, [this] {
    if (!loading_) SetModified(plat::TRUE);
  });
  for (int id : {IDC_NEW_DISC_LAYOUT_ORDINARY, IDC_NEW_DISC_LAYOUT_CLASSICAL})
    OnNotifyCode(id, plat::BN_CLICKED, [this] { SetModified(plat::TRUE); });
}

CNewDiscDefaultsPage::~CNewDiscDefaultsPage() = default;

void CNewDiscDefaultsPage::CreateControls() {
  QWidget* page = GetWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kNewDiscMargin, kNewDiscMargin, kNewDiscMargin, kNewDiscMargin);
  outer->setSpacing(kNewDiscSpacing * 2);

  auto* edit = AddControl<QLineEdit>(IDC_NEW_DISC_TRACKS);
  edit->setFixedWidth(kNewDiscNumberWidth);
  COptionSpin* spin = COptionSpin::Create(*this, IDC_NEW_DISC_TRACKS, IDC_NEW_DISC_TRACKS_SPIN);
  auto* tracksRow = new QHBoxLayout;
  tracksRow->setSpacing(kNewDiscSpacing);
  auto* label = new QLabel(NewDiscText(IDS_NEW_DISC_TRACKS), page);
  label->setBuddy(edit);
  tracksRow->addWidget(label);
  tracksRow->addLayout(spin->Row());
  tracksRow->addStretch(1);
  outer->addLayout(tracksRow);

  auto* layoutGroup = new QGroupBox(NewDiscText(IDS_NEW_DISC_LAYOUT_GROUP), page);
  auto* rows = new QVBoxLayout(layoutGroup);
  // Plain radio buttons without automatic exclusivity: "none chosen" is a state of its own, which
  // Apply leaves as it was stored.
  for (auto [id, text] : {std::pair{IDC_NEW_DISC_LAYOUT_ORDINARY, IDS_NEW_DISC_ORDINARY},
                          std::pair{IDC_NEW_DISC_LAYOUT_CLASSICAL, IDS_NEW_DISC_CLASSICAL}}) {
    auto* radio = AddControl<QRadioButton>(id, NewDiscText(text));
    radio->setAutoExclusive(false);
    QObject::connect(radio, &QRadioButton::clicked, radio, [this, id = id] {
      CheckRadioButton(IDC_NEW_DISC_LAYOUT_ORDINARY, IDC_NEW_DISC_LAYOUT_CLASSICAL, id);
    });
    rows->addWidget(radio);
  }
  auto* note = new QLabel(NewDiscText(IDS_NEW_DISC_LAYOUT_NOTE), layoutGroup);
  note->setWordWrap(true);
  rows->addWidget(note);
  outer->addWidget(layoutGroup);
  outer->addStretch(1);
}

plat::BOOL CNewDiscDefaultsPage::OnInitDialog() {
  const int stored = settings_ ? settings_->GetNamedInt(kInitTrackCountName, kDefaultInitTrackCount)
                               : kDefaultInitTrackCount;
  // A stored count out of range shows at the nearest end, so that OK never refuses a number the
  // user did not type.
  trackCount_ = static_cast<plat::UINT>(std::clamp(stored, kMinInitTrackCount, kMaxInitTrackCount));
  if (auto* spin = dynamic_cast<COptionSpin*>(GetDlgItem(IDC_NEW_DISC_TRACKS_SPIN))) {
    spin->SetRange(kMinInitTrackCount, kMaxInitTrackCount);
    spin->SetPos(static_cast<int>(trackCount_));
  }
  layout_ = settings_ ? settings_->GetNamedInt(kInitLayoutName, -1) : -1;
  ++loading_;
  UpdatePageData(plat::FALSE);
  --loading_;
  // A host that gives no settings gets the page greyed over the defaults: it has nothing of its
  // own to show or to store.
  if (!settings_) GetWidget()->setEnabled(false);
  return plat::TRUE;
}

void CNewDiscDefaultsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_NEW_DISC_TRACKS, trackCount_);
  plat::DDV_MinMaxUInt(dx, trackCount_, kMinInitTrackCount, kMaxInitTrackCount);
  plat::DDX_Radio(dx, IDC_NEW_DISC_LAYOUT_ORDINARY, layout_);
}

plat::BOOL CNewDiscDefaultsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!settings_) return plat::TRUE;     // greyed: nothing to store
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CSettingsApply apply(settings_);
  settings_->SetNamedInt(kInitTrackCountName, static_cast<int>(trackCount_));
  if (layout_ >= 0) settings_->SetNamedInt(kInitLayoutName, layout_);
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values.
  return apply.CommitOrSay(GetWidget()) ? plat::TRUE : plat::FALSE;
}

}  // namespace vlmapi
