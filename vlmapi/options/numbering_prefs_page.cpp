// The option page for automatic catalog numbers.
#include "vlmapi/numbering_prefs_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "options/option_spin.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/catalog_numbering.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/auto_combo_box.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_NUMBERING_TITLE = 56200;
constexpr plat::UINT IDS_NUMBERING_ON = 56201;
constexpr plat::UINT IDS_NUMBERING_STYLE = 56202;
constexpr plat::UINT IDS_NUMBERING_WIDTH = 56203;
constexpr plat::UINT IDS_NUMBERING_PREVIEW = 56204;

constexpr int kNumberingMargin = 10;
constexpr int kNumberingSpacing = 6;
constexpr int kNumberingWidthBox = 60;

// The sample album of the preview.
constexpr char kNumberingSampleCategory[] = "newage";
constexpr char kNumberingSampleArtist[] = "A";
constexpr char kNumberingSampleTitle[] = "T";

QString NumberingText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

}  // namespace

std::string NumberingPreview(int style, const std::string& widthText) {
  if (style < 0 || style >= kNumberingStyleCount) return {};
  const std::optional<int> width = plat::ParseDialogInt(widthText);
  if (!width || *width < 0 || *width > kNumberingMaxWidth) return {};
  const std::string prefix =
      CatalogNumberPrefix(style, kNumberingSampleCategory, kNumberingSampleArtist, kNumberingSampleTitle);
  // The routines pad to 1..16 digits; no padding at all is the bare digit.
  return *width == 0 ? prefix + "1" : FormatCatalogNumber(prefix, 1, *width);
}

CNumberingPrefsPage::CNumberingPrefsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_NUMBERING_PREFS_PAGE, IDS_NUMBERING_TITLE),
      settings_(settings),
      styleCombo_(std::make_unique<vlmimg::CAutoComboBox>()) {
  OnNotifyCode(IDC_NUMBERING_ON, plat::BN_CLICKED, [this] { SetModified(plat::TRUE); });
  auto changed = [this] {
    if (loading_) return;
    ShowPreview();
    SetModified(plat::TRUE);
  };
  OnNotifyCode(IDC_NUMBERING_STYLE, plat::CBN_SELCHANGE, changed);
  OnNotifyCode(IDC_NUMBERING_WIDTH, plat::EN_CHANGE, changed);
}

CNumberingPrefsPage::~CNumberingPrefsPage() = default;

void CNumberingPrefsPage::CreateControls() {
  QWidget* page = GetWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kNumberingMargin, kNumberingMargin, kNumberingMargin, kNumberingMargin);
  outer->setSpacing(kNumberingSpacing * 2);
  outer->addWidget(AddControl<QCheckBox>(IDC_NUMBERING_ON, NumberingText(IDS_NUMBERING_ON)));

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(kNumberingSpacing);
  grid->setVerticalSpacing(kNumberingSpacing);
  auto* style = AddControl<QComboBox>(IDC_NUMBERING_STYLE);
  styleCombo_->Attach(style);
  auto* width = AddControl<QLineEdit>(IDC_NUMBERING_WIDTH);
  width->setFixedWidth(kNumberingWidthBox);
  COptionSpin* spin = COptionSpin::Create(*this, IDC_NUMBERING_WIDTH, IDC_NUMBERING_WIDTH_SPIN);
  auto* preview = AddControl<QLabel>(IDC_NUMBERING_PREVIEW);
  preview->setTextFormat(Qt::PlainText);
  preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto label = [&](plat::UINT textId, QWidget* buddy) {
    auto* text = new QLabel(NumberingText(textId), page);
    text->setBuddy(buddy);
    return text;
  };
  grid->addWidget(label(IDS_NUMBERING_STYLE, style), 0, 0);
  grid->addWidget(style, 0, 1);
  grid->addWidget(label(IDS_NUMBERING_WIDTH, width), 1, 0);
  auto* widthRow = spin->Row();
  widthRow->addStretch(1);
  grid->addLayout(widthRow, 1, 1);
  grid->addWidget(label(IDS_NUMBERING_PREVIEW, preview), 2, 0);
  grid->addWidget(preview, 2, 1);
  grid->setColumnStretch(2, 1);
  outer->addLayout(grid);
  outer->addStretch(1);
}

plat::BOOL CNumberingPrefsPage::OnInitDialog() {
  ++loading_;
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_NUMBERING_STYLE))) {
    combo->clear();
    for (int i = 0; i < kNumberingStyleCount; ++i)
      combo->addItem(QString::fromStdString(plat::LoadString(IDS_NUMBERING_STYLE_FIRST + static_cast<plat::UINT>(i))));
    combo->setCurrentIndex(0);
  }
  auto stored = [this](const char* key, int defaultValue) {
    return settings_ ? settings_->GetSettingInt(kNumberingSection, key, defaultValue) : defaultValue;
  };
  numberingOn_ = stored(kAutoNumberKey, 1) != 0 ? 1 : 0;
  storedStyle_ = stored(kAutoNumberStyleKey, 1);
  style_ = storedStyle_;
  // The width the numbering routines use: a stored value out of range counts as their default.
  width_ = static_cast<plat::UINT>(CatalogNumberWidth(stored(kAutoNumberWidthKey, 4)));
  UpdatePageData(plat::FALSE);
  if (auto* spin = dynamic_cast<COptionSpin*>(GetDlgItem(IDC_NUMBERING_WIDTH_SPIN))) {
    spin->SetRange(kNumberingMinWidth, kNumberingMaxWidth);
    spin->SetPos(static_cast<int>(width_));
  }
  ShowPreview();
  --loading_;
  // A host that gives no settings gets the page greyed over the defaults: it has nothing of its
  // own to show or to store.
  if (!settings_) GetWidget()->setEnabled(false);
  return plat::TRUE;
}

void CNumberingPrefsPage::ShowPreview() {
  const auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_NUMBERING_STYLE));
  SetDlgItemText(IDC_NUMBERING_PREVIEW,
                 NumberingPreview(combo ? combo->currentIndex() : -1, GetDlgItemText(IDC_NUMBERING_WIDTH)));
}

void CNumberingPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Check(dx, IDC_NUMBERING_ON, numberingOn_);
  plat::DDX_CBIndex(dx, IDC_NUMBERING_STYLE, style_);
  plat::DDX_Text(dx, IDC_NUMBERING_WIDTH, width_);
  plat::DDV_MinMaxUInt(dx, width_, kNumberingMinWidth, kNumberingMaxWidth);
}

plat::BOOL CNumberingPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!settings_) return plat::TRUE;     // greyed: nothing to store
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CSettingsApply apply(settings_);
  settings_->SetSettingInt(kNumberingSection, kAutoNumberKey, numberingOn_);
  // No style chosen stands for the stored one, which a newer version may know.
  settings_->SetSettingInt(kNumberingSection, kAutoNumberStyleKey, style_ >= 0 ? style_ : storedStyle_);
  settings_->SetSettingInt(kNumberingSection, kAutoNumberWidthKey, static_cast<int>(width_));
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values.
  if (!apply.CommitOrSay(GetWidget())) return plat::FALSE;
  if (style_ >= 0) storedStyle_ = style_;
  return plat::TRUE;
}

void CNumberingPrefsPage::OnWidgetDestroying() {
  styleCombo_->OnDestroy();
  styleCombo_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

}  // namespace vlmapi
