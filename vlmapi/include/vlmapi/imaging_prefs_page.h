#pragma once
// The option page for cover pictures: whether they are kept as files beside the catalog (above
// which size, with a small thumbnail in the record or not), how pictures are scaled down, cropped
// and sharpened when they are taken in, and the JPEG quality they are saved with.
//
// The picture settings live in the catalog's settings (section "Imaging"); the JPEG quality in the
// host application's profile ("Settings"\"JpegQuality"), where the picture code reads it. The page
// reads them when it is first shown (which is no change: Apply stays off) and, when the sheet
// applies, writes those the user changed (a value left as shown is not written, so a default stays
// a default that a later version may change; one the user changed is written as left, also where
// the page showed a stored value it cannot show as it is); Cancel writes nothing. The page keeps the settings object it is given (not owned),
// which outlives it; a page made without one shows the defaults and stores only the quality.
#include <array>
#include <cstddef>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_IMAGING_PREFS_PAGE = 559;

inline constexpr int IDC_IMAGING_COVER_IN_FILES = 2242;
inline constexpr int IDC_IMAGING_LEAVE_THUMBS = 2250;
inline constexpr int IDC_IMAGING_SIZE_LIMIT = 2351;
inline constexpr int IDC_IMAGING_SIZE_LIMIT_SPIN = 2355;
inline constexpr int IDC_IMAGING_SIZE_LIMIT_UNIT = 2357;
inline constexpr int IDC_IMAGING_DOWNSAMPLE = 3251;
inline constexpr int IDC_IMAGING_PIXELS = 3352;
inline constexpr int IDC_IMAGING_PIXELS_SPIN = 3356;
inline constexpr int IDC_IMAGING_PIXELS_UNIT = 3358;
inline constexpr int IDC_IMAGING_SMART_CROP = 1108;
inline constexpr int IDC_IMAGING_UNSHARP = 1109;
inline constexpr int IDC_IMAGING_QUALITY = 3274;

inline constexpr char kImagingSection[] = "Imaging";
inline constexpr char kImagingSizeLimitKey[] = "SizeLimit";                // KB, default 0
inline constexpr char kImagingCoverInFilesKey[] = "CoverInFiles";          // default 1
inline constexpr char kImagingLeaveThumbsKey[] = "LeaveThumbs";            // default 0
inline constexpr char kImagingDownsampleKey[] = "Downsample";              // default 1
inline constexpr char kImagingDownsamplePixelsKey[] = "DownsamplePixels";  // default 300
inline constexpr char kImagingSmartCropKey[] = "SmartCrop";                // default 1
inline constexpr char kImagingUnsharpMaskKey[] = "UnsharpMask";            // default 1
// Host profile.
inline constexpr char kJpegQualitySection[] = "Settings";
inline constexpr char kJpegQualityKey[] = "JpegQuality";
inline constexpr int kDefaultJpegQuality = 80;

inline constexpr int kImagingMaxSizeLimit = 1024;
inline constexpr int kImagingMinPixels = 32;
inline constexpr int kImagingMaxPixels = 1600;
// The slider stands in steps of ten; its lowest step is the lowest quality the picture code uses.
inline constexpr int kJpegQualityMinStep = 1;
inline constexpr int kJpegQualityMaxStep = 10;

// The slider step of a stored quality: tenths, rounded down (85 stands at 8). A quality the
// picture code would not use (outside 10..100) stands at the default's step.
VLMAPI_API int JpegQualityStep(int stored);
// The quality a slider step stands for.
VLMAPI_API int JpegQualityOfStep(int step);

class VLMAPI_API CImagingPrefsPage : public CVPropertyPage {
 public:
  explicit CImagingPrefsPage(CSettingsRecord* settings);
  ~CImagingPrefsPage() override;

  // Set by Apply when the cover storage rules (in files, size limit, thumbnails) changed since
  // the page was shown; the host reads it after the sheet closed.
  plat::BOOL coversChanged = plat::FALSE;

  plat::BOOL OnApply() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  void EnableCoverFileControls(bool on);
  void EnableDownsampleControls(bool on);

  // The seven picture settings with their keys, as the dialog values hold them now, in the order
  // of the indexes below.
  struct PictureSetting {
    const char* key;
    int value;
  };
  static constexpr std::size_t kPictureSettingCount = 7;
  static constexpr std::size_t kSizeLimitSetting = 0;
  static constexpr std::size_t kCoverInFilesSetting = 1;
  static constexpr std::size_t kLeaveThumbsSetting = 2;
  static constexpr std::size_t kDownsampleSetting = 3;
  static constexpr std::size_t kDownsamplePixelsSetting = 4;
  static constexpr std::size_t kSmartCropSetting = 5;
  static constexpr std::size_t kUnsharpMaskSetting = 6;
  std::array<PictureSetting, kPictureSettingCount> PictureSettings() const;
  // The user changed a setting's control: the page is modified and the setting is theirs.
  void UserChanged(std::size_t setting);

  CSettingsRecord* settings_;
  // Apply writes a setting whose value differs from the one shown, or that the user changed and
  // left on a value other than the stored one (which the page may show otherwise: 5000 pixels
  // show as 1600). Both follow each write.
  std::array<int, kPictureSettingCount> shown_{};
  std::array<int, kPictureSettingCount> stored_{};
  std::array<bool, kPictureSettingCount> touched_{};
  // The quality likewise: the step shown, the stored quality (85 shows at step 8), and whether the
  // user moved the slider.
  int shownQualityStep_ = 0;
  int storedQuality_ = 0;
  bool qualityTouched_ = false;
  // While the page fills its own controls, their change notices are not the user's.
  int loading_ = 0;
  int startCoverInFiles_ = 0;
  plat::UINT startSizeLimit_ = 0;
  int startLeaveThumbs_ = 0;

  int coverInFiles_ = 0;
  plat::UINT sizeLimit_ = 0;
  int leaveThumbs_ = 0;
  int downsample_ = 0;
  plat::UINT pixels_ = 0;
  int smartCrop_ = 0;
  int unsharpMask_ = 0;
};

}  // namespace vlmapi
