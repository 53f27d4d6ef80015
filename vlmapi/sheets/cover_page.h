#pragma once
// The two picture pages that store into catalog records:
// - the cover page of the disc sheet (disc mode): the picture named "cover" of every edited album,
//   with the artwork credits, the packaging and the number of booklet pages. Several albums show
//   their cover only when all of them hold byte for byte the same picture. A cover the sheet's
//   caller hands over (a fetched one) is shown and stored as it came; once the user changes or
//   removes the cover, the fields that tell where a fetched cover came from are reset, because
//   they no longer describe the picture.
// - the band picture page of the folder sheet: the picture named "bandpic0" of the artist record.
// Pictures are stored as JPEG; one without kept JPEG bytes is encoded at the page's quality.
#include <string>
#include <vector>

#include <QImage>

#include "credit_list.h"
#include "sheets/generic_picture_page.h"
#include "vlmapi/export.h"
#include "vlmimg/dib.h"

namespace vlmapi {

class CDiscPropSheet;
class CFolderPropSheet;

inline constexpr plat::UINT IDD_COVER_PAGE = 548;
inline constexpr plat::UINT IDD_BAND_PICTURE_PAGE = 636;

// Controls of the cover page besides the picture page's.
inline constexpr int IDC_COVER_CREDITS = 2531;
inline constexpr int IDC_COVER_PACKAGING = 1088;
inline constexpr int IDC_COVER_BOOKLET_SPIN = 1089;
inline constexpr int IDC_COVER_BOOKLET_PAGES = 1090;
inline constexpr int IDC_COVER_CREDITS_LABEL = 2317;
inline constexpr int IDC_COVER_PACKAGING_LABEL = 2318;
inline constexpr int IDC_COVER_BOOKLET_LABEL = 2319;

// Fields of the cover page.
inline constexpr plat::DWORD kFieldPackaging = 0x65BE1BEE;
inline constexpr plat::DWORD kFieldBookletPages = 0x017D9FA0;
inline constexpr plat::DWORD kFieldAlbumPath = 0x2C22CF9E;
// Where a fetched cover came from; reset when the user changes or removes the cover.
inline constexpr plat::DWORD kFieldCoverStoreCode = 0xFF901841;
inline constexpr plat::DWORD kFieldCoverLogin = 0x569331FD;
inline constexpr plat::DWORD kFieldCoverSize = 0x672FDB05;
inline constexpr plat::DWORD kFieldCoverClassical = 0x4E3F518E;
inline constexpr plat::DWORD kFieldCoverAsin = 0x5C426E8A;
inline constexpr plat::DWORD kFieldCoverSource = 0x96367577;

// Texts of the language library.
inline constexpr plat::UINT IDS_COVER_CAPTION = 54800;
inline constexpr plat::UINT IDS_BAND_PICTURE_CAPTION = 63600;
inline constexpr plat::UINT IDS_COVERS_DIFFER = 5783;
inline constexpr plat::UINT IDS_COVER_CREDITS_LABEL = 8970;
inline constexpr plat::UINT IDS_COVER_PACKAGING_LABEL = 8971;
inline constexpr plat::UINT IDS_COVER_BOOKLET_LABEL = 8972;

inline constexpr int kBookletPagesMax = 999;
inline constexpr int kArtworkRoleGroup = 4;

namespace CoverPageRules {

// What the booklet-pages box stores: the marker gives -1 (nothing is written where the albums
// differ); anything else its leading decimal number, read as atoi reads it (blanks, a sign, digits;
// no number reads as 0), clamped to 0 .. kBookletPagesMax.
VLMAPI_API int ReadBookletPages(const std::string& text, const std::string& marker);
// What the box shows: the marker for -1, the number above 0, nothing for 0.
VLMAPI_API std::string BookletPagesText(int pages, const std::string& marker);
// The folder the file dialogs open in for albums stored at `paths` ("/" separates): one path as it
// is stored; several cut to their longest common prefix and back to its last "/" (kept). Empty
// paths are skipped; a prefix without "/" gives no folder.
VLMAPI_API std::string CommonFolder(const std::vector<std::string>& paths);

}  // namespace CoverPageRules

class VLMAPI_API CCoverPage : public CGenericPicturePage {
 public:
  explicit CCoverPage(CDiscPropSheet& sheet);
  ~CCoverPage() override;

  // A cover the sheet's caller supplies (the page owns it until the picture control takes it).
  void SetPendingPicture(QImage image, vlmimg::MallocBytes bytes, unsigned count);
  bool HasPendingPicture() const { return !pendingImage_.isNull(); }
  // Called by the sheet's commit: a page that was never shown stores the pending cover here, as
  // it came (a page that was shown stores through Apply).
  void StorePendingPicture(plat::PropertySheet* sheet);
  // The shown picture is the caller's, untouched by the user.
  bool IsFromSheet() const { return fromSheet_; }

  plat::BOOL OnApply() override;
  plat::BOOL HasContent() override;
  CCreditList& Credits() { return credits_; }
  int BookletPages() const { return bookletPages_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

  void LoadPicture() override;
  plat::BOOL StorePicture(const QImage& image, const plat::BYTE* bytes, unsigned count,
                          plat::PropertySheet* sheet) override;
  plat::BOOL DeletePicture() override;
  void OnPictureChanged() override;
  std::string GetInitialFolder() override;

 private:
  void ResetOnlineCoverFields();
  void RecolourMarker(int id);
  void OnBookletStep(int delta);
  bool SeveralEdited() const;
  // Before the page is made: whether what it would show holds anything.
  bool StoredContent() const;

  CDiscPropSheet& sheet_;
  QImage pendingImage_;
  vlmimg::MallocBytes pendingBytes_;
  unsigned pendingCount_ = 0;
  bool packagingFilled_ = false;
  bool fromSheet_ = false;
  CCreditList credits_;
  std::string packaging_;
  int bookletPages_ = 0;
};

class VLMAPI_API CBandPicturePage : public CGenericPicturePage {
 public:
  explicit CBandPicturePage(CFolderPropSheet& sheet);
  ~CBandPicturePage() override;

 protected:
  void LoadPicture() override;
  plat::BOOL StorePicture(const QImage& image, const plat::BYTE* bytes, unsigned count,
                          plat::PropertySheet* sheet) override;
  plat::BOOL DeletePicture() override;
  void OnPictureChanged() override;

 private:
  CFolderPropSheet& sheet_;
};

}  // namespace vlmapi
