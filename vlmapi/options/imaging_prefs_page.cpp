// The imaging option page: how cover pictures are stored and prepared, and their JPEG quality.
#include "vlmapi/imaging_prefs_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>
#include <utility>

#include "options/option_spin.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/host_app.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_IMAGING_TITLE = 55900;
constexpr plat::UINT IDS_IMAGING_STORAGE_GROUP = 55901;
constexpr plat::UINT IDS_IMAGING_COVER_IN_FILES = 55902;
constexpr plat::UINT IDS_IMAGING_SIZE_LIMIT = 55903;
constexpr plat::UINT IDS_IMAGING_SIZE_UNIT = 55904;
constexpr plat::UINT IDS_IMAGING_LEAVE_THUMBS = 55905;
constexpr plat::UINT IDS_IMAGING_TAKING_GROUP = 55906;
constexpr plat::UINT IDS_IMAGING_DOWNSAMPLE = 55907;
constexpr plat::UINT IDS_IMAGING_PIXELS = 55908;
constexpr plat::UINT IDS_IMAGING_PIXELS_UNIT = 55909;
constexpr plat::UINT IDS_IMAGING_SMART_CROP = 55910;
constexpr plat::UINT IDS_IMAGING_UNSHARP = 55911;
constexpr plat::UINT IDS_IMAGING_QUALITY_GROUP = 55912;
constexpr plat::UINT IDS_IMAGING_QUALITY_LOW = 55913;
constexpr plat::UINT IDS_IMAGING_QUALITY_HIGH = 55914;
constexpr plat::UINT IDS_IMAGING_QUALITY_VALUE = 55915;  // %1 the quality

constexpr int kImagingMargin = 10;
constexpr int kImagingSpacing = 6;
constexpr int kImagingIndent = 20;
constexpr int kImagingNumberWidth = 60;
// A row's lead-in label, enabled and disabled with the row's controls.
constexpr char kImagingRowLabel[] = "vlmImagingRowLabel";

QString ImagingText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// A page made without a settings object shows the defaults (and stores none of them).
int ReadSetting(CSettingsRecord* settings, const char* key, int fallback) {
  return settings ? settings->GetSettingInt(kImagingSection, key, fallback) : fallback;
}

// A value is written when it differs from what the page showed, and also when the user changed
// it and left it on a value other than the stored one: a stored value the page cannot show as it
// is (85 on a slider of tens, 5000 pixels past the edit's range) shows as another one, and a user
// who changed it and came back to what showed chose that value.
bool IsToBeWritten(int now, int shown, int stored, bool changedByUser) {
  return now != shown || (changedByUser && now != stored);
}

}  // namespace

int JpegQualityStep(int stored) {
  if (stored < kJpegQualityMinStep * 10 || stored > kJpegQualityMaxStep * 10) stored = kDefaultJpegQuality;
  return stored / 10;
}

int JpegQualityOfStep(int step) { return step * 10; }

CImagingPrefsPage::CImagingPrefsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_IMAGING_PREFS_PAGE, IDS_IMAGING_TITLE), settings_(settings) {
  OnNotifyCode(IDC_IMAGING_COVER_IN_FILES, plat::BN_CLICKED, [this] {
    EnableCoverFileControls(IsDlgButtonChecked(IDC_IMAGING_COVER_IN_FILES) != 0);
    UserChanged(kCoverInFilesSetting);
  });
  OnNotifyCode(IDC_IMAGING_DOWNSAMPLE, plat::BN_CLICKED, [this] {
    EnableDownsampleControls(IsDlgButtonChecked(IDC_IMAGING_DOWNSAMPLE) != 0);
    UserChanged(kDownsampleSetting);
  });
  const std::pair<int, std::size_t> checks[] = {{IDC_IMAGING_UNSHARP, kUnsharpMaskSetting},
                                                {IDC_IMAGING_LEAVE_THUMBS, kLeaveThumbsSetting},
                                                {IDC_IMAGING_SMART_CROP, kSmartCropSetting}};
  for (auto [id, setting] : checks) OnNotifyCode(id, plat::BN_CLICKED, [this, setting] { UserChanged(setting); });
  // The edits also report the page's own filling; that is no change of the user's.
  const std::pair<int, std::size_t> edits[] = {{IDC_IMAGING_SIZE_LIMIT, kSizeLimitSetting},
                                               {IDC_IMAGING_PIXELS, kDownsamplePixelsSetting}};
  for (auto [id, setting] : edits) {
    OnNotifyCode(id, plat::EN_CHANGE, [this, setting] {
      if (!loading_) UserChanged(setting);
    });
  }
}

void CImagingPrefsPage::UserChanged(std::size_t setting) {
  touched_[setting] = true;
  SetModified(plat::TRUE);
}

CImagingPrefsPage::~CImagingPrefsPage() = default;

void CImagingPrefsPage::CreateControls() {
  QWidget* page = GetWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kImagingMargin, kImagingMargin, kImagingMargin, kImagingMargin);
  outer->setSpacing(kImagingSpacing * 2);

  auto rowLabel = [&](plat::UINT textId, int forId) {
    auto* label = new QLabel(ImagingText(textId), page);
    label->setObjectName(kImagingRowLabel);
    label->setProperty("vlmForId", forId);
    label->setBuddy(GetDlgItem(forId));
    return label;
  };
  auto numberRow = [&](plat::UINT leadId, int editId, int spinId, int unitId, plat::UINT unitText) {
    auto* edit = AddControl<QLineEdit>(editId);
    edit->setFixedWidth(kImagingNumberWidth);
    COptionSpin* spin = COptionSpin::Create(*this, editId, spinId);
    AddControl<QLabel>(unitId, ImagingText(unitText));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kImagingIndent, 0, 0, 0);
    row->setSpacing(kImagingSpacing);
    row->addWidget(rowLabel(leadId, editId));
    row->addLayout(spin->Row());
    row->addWidget(GetDlgItem(unitId));
    row->addStretch(1);
    return row;
  };
  // A check box that belongs to the one above it, indented under it.
  auto indentedCheck = [&](int id, plat::UINT textId) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kImagingIndent, 0, 0, 0);
    row->addWidget(AddControl<QCheckBox>(id, ImagingText(textId)));
    return row;
  };

  auto* storage = new QGroupBox(ImagingText(IDS_IMAGING_STORAGE_GROUP), page);
  auto* storageRows = new QVBoxLayout(storage);
  storageRows->addWidget(AddControl<QCheckBox>(IDC_IMAGING_COVER_IN_FILES, ImagingText(IDS_IMAGING_COVER_IN_FILES)));
  storageRows->addLayout(numberRow(IDS_IMAGING_SIZE_LIMIT, IDC_IMAGING_SIZE_LIMIT, IDC_IMAGING_SIZE_LIMIT_SPIN,
                                   IDC_IMAGING_SIZE_LIMIT_UNIT, IDS_IMAGING_SIZE_UNIT));
  storageRows->addLayout(indentedCheck(IDC_IMAGING_LEAVE_THUMBS, IDS_IMAGING_LEAVE_THUMBS));
  outer->addWidget(storage);

  auto* taking = new QGroupBox(ImagingText(IDS_IMAGING_TAKING_GROUP), page);
  auto* takingRows = new QVBoxLayout(taking);
  takingRows->addWidget(AddControl<QCheckBox>(IDC_IMAGING_DOWNSAMPLE, ImagingText(IDS_IMAGING_DOWNSAMPLE)));
  takingRows->addLayout(numberRow(IDS_IMAGING_PIXELS, IDC_IMAGING_PIXELS, IDC_IMAGING_PIXELS_SPIN,
                                  IDC_IMAGING_PIXELS_UNIT, IDS_IMAGING_PIXELS_UNIT));
  takingRows->addLayout(indentedCheck(IDC_IMAGING_SMART_CROP, IDS_IMAGING_SMART_CROP));
  takingRows->addWidget(AddControl<QCheckBox>(IDC_IMAGING_UNSHARP, ImagingText(IDS_IMAGING_UNSHARP)));
  outer->addWidget(taking);

  auto* quality = new QGroupBox(ImagingText(IDS_IMAGING_QUALITY_GROUP), page);
  auto* qualityRows = new QVBoxLayout(quality);
  auto* slider = AddControl<QSlider>(IDC_IMAGING_QUALITY, Qt::Horizontal);
  slider->setRange(kJpegQualityMinStep, kJpegQualityMaxStep);
  slider->setTickInterval(1);
  slider->setSingleStep(1);
  slider->setPageStep(1);
  slider->setTickPosition(QSlider::TicksBelow);
  auto* value = new QLabel(quality);
  auto showValue = [value](int step) {
    value->setText(QString::fromStdString(
        plat::FormatPlaceholders(plat::LoadString(IDS_IMAGING_QUALITY_VALUE), std::to_string(JpegQualityOfStep(step)))));
  };
  showValue(slider->value());
  // The slider reports no command of its own: a move by the user (mouse, wheel or keys, never the
  // page's own setting of it) marks the page here.
  QObject::connect(slider, &QSlider::valueChanged, quality, showValue);
  QObject::connect(slider, &QSlider::actionTriggered, quality, [this](int) {
    qualityTouched_ = true;
    SetModified(plat::TRUE);
  });
  auto* ends = new QHBoxLayout;
  ends->addWidget(new QLabel(ImagingText(IDS_IMAGING_QUALITY_LOW), quality));
  ends->addStretch(1);
  ends->addWidget(value);
  ends->addStretch(1);
  ends->addWidget(new QLabel(ImagingText(IDS_IMAGING_QUALITY_HIGH), quality));
  qualityRows->addWidget(slider);
  qualityRows->addLayout(ends);
  outer->addWidget(quality);
  outer->addStretch(1);
}

plat::BOOL CImagingPrefsPage::OnInitDialog() {
  ++loading_;
  CVPropertyPage::OnInitDialog();
  const auto raw = [this](std::size_t setting, const char* key, int fallback) {
    return stored_[setting] = ReadSetting(settings_, key, fallback);
  };
  coverInFiles_ = raw(kCoverInFilesSetting, kImagingCoverInFilesKey, 1) != 0 ? 1 : 0;
  // Stored values out of range show at the nearest end, so that OK never refuses a number the user
  // did not type.
  sizeLimit_ = static_cast<plat::UINT>(std::clamp(raw(kSizeLimitSetting, kImagingSizeLimitKey, 0), 0, kImagingMaxSizeLimit));
  leaveThumbs_ = raw(kLeaveThumbsSetting, kImagingLeaveThumbsKey, 0) != 0 ? 1 : 0;
  downsample_ = raw(kDownsampleSetting, kImagingDownsampleKey, 1) != 0 ? 1 : 0;
  pixels_ = static_cast<plat::UINT>(std::clamp(raw(kDownsamplePixelsSetting, kImagingDownsamplePixelsKey, 300),
                                                kImagingMinPixels, kImagingMaxPixels));
  smartCrop_ = raw(kSmartCropSetting, kImagingSmartCropKey, 1) != 0 ? 1 : 0;
  unsharpMask_ = raw(kUnsharpMaskSetting, kImagingUnsharpMaskKey, 1) != 0 ? 1 : 0;
  startCoverInFiles_ = coverInFiles_;
  startSizeLimit_ = sizeLimit_;
  startLeaveThumbs_ = leaveThumbs_;
  const auto shown = PictureSettings();
  for (std::size_t i = 0; i < shown.size(); ++i) shown_[i] = shown[i].value;
  touched_.fill(false);

  if (auto* spin = dynamic_cast<COptionSpin*>(GetDlgItem(IDC_IMAGING_SIZE_LIMIT_SPIN))) {
    spin->SetRange(0, kImagingMaxSizeLimit);
    spin->SetPos(static_cast<int>(sizeLimit_));
  }
  storedQuality_ = kDefaultJpegQuality;
  if (vlmimg::IHostApp* app = GetHostApp())
    storedQuality_ = static_cast<int>(app->Profile().GetProfileInt(kJpegQualitySection, kJpegQualityKey, kDefaultJpegQuality));
  shownQualityStep_ = JpegQualityStep(storedQuality_);
  qualityTouched_ = false;
  if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(IDC_IMAGING_QUALITY))) slider->setValue(shownQualityStep_);
  if (auto* spin = dynamic_cast<COptionSpin*>(GetDlgItem(IDC_IMAGING_PIXELS_SPIN))) {
    spin->SetRange(kImagingMinPixels, kImagingMaxPixels);
    spin->SetPos(static_cast<int>(pixels_));
  }
  UpdatePageData(plat::FALSE);
  EnableCoverFileControls(coverInFiles_ != 0);
  EnableDownsampleControls(downsample_ != 0);
  --loading_;
  // Showing the stored values is no change: Apply stays off until the user changes something.
  return plat::TRUE;
}

void CImagingPrefsPage::EnableCoverFileControls(bool on) {
  for (int id : {IDC_IMAGING_SIZE_LIMIT, IDC_IMAGING_SIZE_LIMIT_SPIN, IDC_IMAGING_SIZE_LIMIT_UNIT, IDC_IMAGING_LEAVE_THUMBS})
    EnableDlgItem(id, on ? plat::TRUE : plat::FALSE);
  for (QLabel* label : GetWidget()->findChildren<QLabel*>(kImagingRowLabel))
    if (label->property("vlmForId").toInt() == IDC_IMAGING_SIZE_LIMIT) label->setEnabled(on);
}

void CImagingPrefsPage::EnableDownsampleControls(bool on) {
  for (int id : {IDC_IMAGING_PIXELS, IDC_IMAGING_PIXELS_SPIN, IDC_IMAGING_PIXELS_UNIT, IDC_IMAGING_SMART_CROP})
    EnableDlgItem(id, on ? plat::TRUE : plat::FALSE);
  for (QLabel* label : GetWidget()->findChildren<QLabel*>(kImagingRowLabel))
    if (label->property("vlmForId").toInt() == IDC_IMAGING_PIXELS) label->setEnabled(on);
}

std::array<CImagingPrefsPage::PictureSetting, CImagingPrefsPage::kPictureSettingCount>
CImagingPrefsPage::PictureSettings() const {
  return {{
      {kImagingSizeLimitKey, static_cast<int>(sizeLimit_)},
      {kImagingCoverInFilesKey, coverInFiles_},
      {kImagingLeaveThumbsKey, leaveThumbs_},
      {kImagingDownsampleKey, downsample_},
      {kImagingDownsamplePixelsKey, static_cast<int>(pixels_)},
      {kImagingSmartCropKey, smartCrop_},
      {kImagingUnsharpMaskKey, unsharpMask_},
  }};
}

void CImagingPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Check(dx, IDC_IMAGING_COVER_IN_FILES, coverInFiles_);
  plat::DDX_Text(dx, IDC_IMAGING_SIZE_LIMIT, sizeLimit_);
  plat::DDV_MinMaxUInt(dx, sizeLimit_, 0, kImagingMaxSizeLimit);
  plat::DDX_Check(dx, IDC_IMAGING_LEAVE_THUMBS, leaveThumbs_);
  plat::DDX_Check(dx, IDC_IMAGING_DOWNSAMPLE, downsample_);
  plat::DDX_Text(dx, IDC_IMAGING_PIXELS, pixels_);
  plat::DDV_MinMaxUInt(dx, pixels_, kImagingMinPixels, kImagingMaxPixels);
  plat::DDX_Check(dx, IDC_IMAGING_SMART_CROP, smartCrop_);
  plat::DDX_Check(dx, IDC_IMAGING_UNSHARP, unsharpMask_);
}

plat::BOOL CImagingPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  // Without a settings object the picture rules have nowhere to go: nothing of them is stored,
  // so the stored cover rules did not change either. The quality lives in the host's profile.
  if (settings_) {
    CSettingsApply apply(settings_);
    const auto now = PictureSettings();
    std::vector<std::size_t> written;
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (!IsToBeWritten(now[i].value, shown_[i], stored_[i], touched_[i])) continue;
      settings_->SetSettingInt(kImagingSection, now[i].key, now[i].value);
      written.push_back(i);
    }
    // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
    // save that failed is said, and the sheet stays open with the user's values, written again by
    // the next OK.
    if (!apply.CommitOrSay(GetWidget())) return plat::FALSE;
    for (std::size_t i : written) {
      shown_[i] = stored_[i] = now[i].value;
      touched_[i] = false;
    }
    if (coverInFiles_ != startCoverInFiles_ || sizeLimit_ != startSizeLimit_ || leaveThumbs_ != startLeaveThumbs_)
      coversChanged = plat::TRUE;
  }
  // A slider left alone keeps the stored quality as it is (85 is not rounded to 80); one the user
  // moved stores the step it was left on, also when that is the step it showed.
  if (auto* slider = qobject_cast<QSlider*>(GetDlgItem(IDC_IMAGING_QUALITY))) {
    const int quality = JpegQualityOfStep(slider->value());
    if (IsToBeWritten(quality, JpegQualityOfStep(shownQualityStep_), storedQuality_, qualityTouched_))
      if (vlmimg::IHostApp* app = GetHostApp()) {
        app->Profile().WriteProfileInt(kJpegQualitySection, kJpegQualityKey, quality);
        storedQuality_ = quality;
        shownQualityStep_ = slider->value();
        qualityTouched_ = false;
      }
  }
  return plat::TRUE;
}

}  // namespace vlmapi
