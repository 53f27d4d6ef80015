#pragma once
// The base of the pages that show and edit one picture of a record (the cover of the disc sheet,
// the band picture of the folder sheet). It offers loading a JPEG, PNG or BMP file, a file dropped
// on the page, paste and copy through the clipboard, saving as JPEG or PNG, removing, and fitted or
// actual-size display. Where the picture comes from and goes to is the derived page's: LoadPicture,
// StorePicture and DeletePicture.
//
// JPEG pictures keep their bytes from the moment they are read, so a picture read as JPEG is
// stored, copied and saved byte for byte; other pictures are encoded to JPEG, at the quality of
// the host's profile, only when they are stored or saved as JPEG.
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "vlmimg/dib.h"

class QVBoxLayout;

namespace plat {
class PropertySheet;
}

namespace vlmapi {

class CPictureCtrl;

// Controls of the picture pages.
inline constexpr int IDC_PICTURE = 2210;
inline constexpr int IDC_PICTURE_ACTUAL_SIZE = 2244;
inline constexpr int IDC_PICTURE_LOAD = 2282;
inline constexpr int IDC_PICTURE_SAVE = 2090;
inline constexpr int IDC_PICTURE_REMOVE = 2393;
inline constexpr int IDC_PICTURE_PASTE = 2283;
inline constexpr int IDC_PICTURE_COPY = 2165;
inline constexpr int IDC_PICTURE_SIZE_TEXT = 2316;

// Texts of the language library.
inline constexpr plat::UINT IDS_PICTURE_SIZE = 5163;         // "%1" width, "%2" height
inline constexpr plat::UINT IDS_PICTURE_OPEN_FILTER = 5211;
inline constexpr plat::UINT IDS_PICTURE_SAVE_FILTER = 6040;
inline constexpr plat::UINT IDS_PICTURE_JPEG_UNREADABLE = 5215;
inline constexpr plat::UINT IDS_PICTURE_PNG_UNREADABLE = 5577;
inline constexpr plat::UINT IDS_PICTURE_BMP_UNREADABLE = 5578;
inline constexpr plat::UINT IDS_PICTURE_UNSUPPORTED = 5579;
inline constexpr plat::UINT IDS_PICTURE_ONE_FILE_ONLY = 5580;
inline constexpr plat::UINT IDS_PICTURE_LOAD_LABEL = 8960;
inline constexpr plat::UINT IDS_PICTURE_SAVE_LABEL = 8961;
inline constexpr plat::UINT IDS_PICTURE_COPY_LABEL = 8962;
inline constexpr plat::UINT IDS_PICTURE_PASTE_LABEL = 8963;
inline constexpr plat::UINT IDS_PICTURE_REMOVE_LABEL = 8964;
inline constexpr plat::UINT IDS_PICTURE_ACTUAL_SIZE_LABEL = 8965;
inline constexpr plat::UINT IDS_PICTURE_TOO_LARGE = 8966;     // "%1" the file, "%2" the limit in MB
inline constexpr plat::UINT IDS_PICTURE_WRITE_FAILED = 8967;  // "%1" the file, "%2" the reason

inline constexpr int kDefaultPictureJpegQuality = 80;
// The JPEG quality a stored profile value stands for: 10..100 as it is, anything else 80.
VLMAPI_API int PictureJpegQuality(long stored);

class VLMAPI_API CGenericPicturePage : public CVPropertyPage {
 public:
  explicit CGenericPicturePage(plat::UINT templateId, plat::UINT captionId = 0);
  ~CGenericPicturePage() override;

  plat::BOOL OnApply() override;
  // The control exists and holds a picture.
  plat::BOOL HasContent() override;

  // Loads a JPEG, PNG or BMP file by its extension (any case). FALSE, with nothing shown, for
  // another extension; TRUE otherwise, with a message when the file could not be used.
  plat::BOOL LoadPictureFile(const std::string& path);
  void UpdatePictureControls();

  CPictureCtrl* PictureCtrl() const;
  int JpegQuality() const { return jpegQuality_; }
  bool IsPictureModified() const { return modified_; }

  // What the commands and a drop do; the buttons and the page's drop handling call them.
  void OnLoadFromFile();
  void OnSaveToFile();
  void OnRemovePicture();
  void OnPaste();
  void OnCopy();
  void OnActualSize();
  // `urlCount` entries were dropped, of which `files` are local files.
  void OnDropFiles(int urlCount, const std::vector<std::string>& files);

 protected:
  // Shows the stored picture in the picture control.
  virtual void LoadPicture() = 0;
  // Stores the shown picture; `bytes` are the control's (it keeps owning them), null when the
  // picture has none. `sheet` is given when the sheet stores for a page that was never shown.
  virtual plat::BOOL StorePicture(const QImage& image, const plat::BYTE* bytes, unsigned count,
                                  plat::PropertySheet* sheet) = 0;
  virtual plat::BOOL DeletePicture() = 0;
  virtual void OnPictureChanged();
  // The folder the file dialogs should open in; empty leaves it to the dialog.
  virtual std::string GetInitialFolder();

  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  // The page's column: the picture with its buttons first; derived pages add their rows below.
  QVBoxLayout* PageColumn() const { return column_; }
  void SetPictureModified(bool modified) { modified_ = modified; }

 private:
  class Drops;
  bool SavePictureAsJpeg(const std::string& path);
  bool SavePictureAsPng(const std::string& path);
  void ShowPictureMessage(plat::UINT id);
  void TakePicture(QImage image, vlmimg::MallocBytes bytes, unsigned count);

  bool modified_ = false;
  int jpegQuality_ = kDefaultPictureJpegQuality;
  QVBoxLayout* column_ = nullptr;
  std::unique_ptr<Drops> drops_;
  // The file the shown picture was loaded from; a copy offers it to file managers as well.
  std::string pictureFile_;
};

}  // namespace vlmapi
