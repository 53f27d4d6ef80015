/*
 * Shows and edits one picture through a picture control that holds the decoded image and, for a
 * JPEG, its original bytes. A loaded file, a drop, a paste and a removal end in TakePicture, which
 * replaces the control's content, raises the modified flag and refreshes the buttons and the size
 * line. Copying and saving only read the control. Nothing reaches the record before OnApply, which
 * hands the picture to the derived page's StorePicture, or calls DeletePicture when the control is
 * empty.
 */
#include "sheets/generic_picture_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "appservices/api_log.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "sheets/picture_clipboard.h"
#include "sheets/picture_image.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmimg/host_app.h"
#include "vlmimg/image_stream.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/png_codec.h"

namespace vlmapi {

namespace {

// Room for a cover at a size a person can judge it by.
constexpr int kPictureMinSide = 220;

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

std::string LowerExtension(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
}

// The whole file in a malloc block; null for an empty or unreadable file.
vlmimg::MallocBytes ReadWholeFile(const std::string& path, unsigned* count) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const qint64 size = file.size();
  // The size is checked before the block is allocated, so the limit bounds the memory, and the
  // later narrowing to unsigned works on a size already tested. An empty file ends here too.
  if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxPictureBytes) return nullptr;
  vlmimg::MallocBytes bytes(static_cast<plat::BYTE*>(std::malloc(static_cast<std::size_t>(size))));
  if (!bytes) return nullptr;
  // A short read counts as a failure: the block frees itself and *count keeps the caller's value,
  // so the count is meaningful only with a non-null result.
  if (file.read(reinterpret_cast<char*>(bytes.get()), size) != size) return nullptr;
  *count = static_cast<unsigned>(size);
  return bytes;
}

}  // namespace

int PictureJpegQuality(long stored) {
  // Out-of-range values are not clamped to the nearest end: 9 and 101 both give 80, while 10 and
  // 100 stay.
  return stored >= 10 && stored <= 100 ? static_cast<int>(stored) : kDefaultPictureJpegQuality;
}

// The page accepts files dropped anywhere on it.
class CGenericPicturePage::Drops : public QObject {
 public:
  // Holds a plain pointer back to the page. The page owns this object through drops_, so the
  // pointer is good for as long as the filter exists.
  explicit Drops(CGenericPicturePage* page) : page_(page) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::DragEnter) {
      auto* enter = static_cast<QDragEnterEvent*>(event);
      // Any URL is accepted at this point, even several or a web address. The drop itself decides,
      // so the user gets a message instead of a silent refusal.
      if (enter->mimeData()->hasUrls()) enter->acceptProposedAction();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      const QMimeData* mime = drop->mimeData();
      // Both results are taken out of the mime data first, because OnDropFiles may open a message
      // box and should not depend on the event's data while that box is up.
      const int urls = OfferedUrlCount(*mime);
      const std::vector<std::string> files = LocalFilesOf(*mime);
      drop->acceptProposedAction();
      page_->OnDropFiles(urls, files);
      return true;
    }
    return false;
  }

 private:
  CGenericPicturePage* page_;
};

CGenericPicturePage::CGenericPicturePage(plat::UINT templateId, plat::UINT captionId)
    : CVPropertyPage(templateId, captionId), drops_(std::make_unique<Drops>(this)) {
  OnCommandId(IDC_PICTURE_LOAD, [this] { OnLoadFromFile(); });
  OnCommandId(IDC_PICTURE_SAVE, [this] { OnSaveToFile(); });
  OnCommandId(IDC_PICTURE_REMOVE, [this] { OnRemovePicture(); });
  OnCommandId(IDC_PICTURE_PASTE, [this] { OnPaste(); });
  OnCommandId(IDC_PICTURE_COPY, [this] { OnCopy(); });
  OnCommandId(IDC_PICTURE_ACTUAL_SIZE, [this] { OnActualSize(); });
}

// Defined here and not in the header because destroying the unique_ptr needs the complete Drops
// class, which only this source file has.
CGenericPicturePage::~CGenericPicturePage() = default;

// --- The page's face -----------------------------------------------------------------------------

void CGenericPicturePage::CreateControls() {
  QWidget* parent = ControlParent();
  column_ = new QVBoxLayout(parent);
  auto* row = new QHBoxLayout;
  column_->addLayout(row, 1);
  auto* picture = AddControl<CPictureCtrl>(IDC_PICTURE);
  picture->setMinimumSize(kPictureMinSide, kPictureMinSide);
  picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  row->addWidget(picture, 1);

  auto* buttons = new QVBoxLayout;
  row->addLayout(buttons);
  for (const auto& [id, label] : {std::pair{IDC_PICTURE_LOAD, IDS_PICTURE_LOAD_LABEL},
                                  {IDC_PICTURE_SAVE, IDS_PICTURE_SAVE_LABEL},
                                  {IDC_PICTURE_COPY, IDS_PICTURE_COPY_LABEL},
                                  {IDC_PICTURE_PASTE, IDS_PICTURE_PASTE_LABEL},
                                  {IDC_PICTURE_REMOVE, IDS_PICTURE_REMOVE_LABEL}})
    buttons->addWidget(AddControl<QPushButton>(id, Text(label)));
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QCheckBox>(IDC_PICTURE_ACTUAL_SIZE, Text(IDS_PICTURE_ACTUAL_SIZE_LABEL)));
  auto* size = AddControl<QLabel>(IDC_PICTURE_SIZE_TEXT);
  size->setTextFormat(Qt::PlainText);
  // As wide as the largest picture's size line, so the column keeps its width whatever shows.
  const std::string widest = plat::FormatPlaceholders(plat::LoadString(IDS_PICTURE_SIZE), "16384", "16384");
  size->setMinimumWidth(size->fontMetrics().horizontalAdvance(QString::fromStdString(widest)));
  buttons->addWidget(size);
  // The empty picture area reads as a frame of the page, not as a hole in it.
  picture->SetSunkenEdge(true);
}

CPictureCtrl* CGenericPicturePage::PictureCtrl() const {
  return dynamic_cast<CPictureCtrl*>(GetDlgItem(IDC_PICTURE));
}

// --- Loading -------------------------------------------------------------------------------------

plat::BOOL CGenericPicturePage::OnInitDialog() {
  // The base call comes first: the lines below use the picture control without a null check, so
  // the controls have to exist by then.
  CVPropertyPage::OnInitDialog();
  vlmimg::IHostApp* app = GetHostApp();
  jpegQuality_ = PictureJpegQuality(
      app ? static_cast<long>(app->Profile().GetProfileInt("Settings", "JpegQuality", kDefaultPictureJpegQuality))
          : kDefaultPictureJpegQuality);
  PictureCtrl()->SetActualSize(plat::FALSE);
  CheckDlgButton(IDC_PICTURE_ACTUAL_SIZE, 0);
  pictureFile_.clear();
  // LoadPicture fills the control for the stored record. The button states and the size line
  // depend on what it put there, so they are refreshed after it.
  LoadPicture();
  UpdatePictureControls();
  GetWidget()->setAcceptDrops(true);
  GetWidget()->installEventFilter(drops_.get());
  return plat::TRUE;
}

void CGenericPicturePage::UpdatePictureControls() {
  CPictureCtrl* picture = PictureCtrl();
  if (!picture) return;
  const bool has = picture->HasPicture();
  // Copy and save need a picture to work on. Load, paste and remove stay enabled whatever is
  // shown.
  for (int id : {IDC_PICTURE_COPY, IDC_PICTURE_SAVE})
    if (QWidget* button = GetDlgItem(id)) button->setEnabled(has);
  std::string size;
  // Without a picture the text stays empty, which wipes the size of the picture shown before.
  if (has)
    size = plat::FormatPlaceholders(plat::LoadString(IDS_PICTURE_SIZE), std::to_string(picture->FullImage().width()),
                                    std::to_string(picture->FullImage().height()));
  SetDlgItemText(IDC_PICTURE_SIZE_TEXT, size);
}

void CGenericPicturePage::ShowPictureMessage(plat::UINT id) {
  plat::MessageBox(GetWidget(), plat::LoadString(id), {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// The single way for a new picture, or none, to replace the shown one. It forgets the source file,
// so a caller that has one must set pictureFile_ afterwards. A null `bytes` with count 0 means
// there is no JPEG original, and a later save as JPEG has to encode.
void CGenericPicturePage::TakePicture(QImage image, vlmimg::MallocBytes bytes, unsigned count) {
  pictureFile_.clear();
  PictureCtrl()->SetImage(std::move(image), std::move(bytes), count);
  OnPictureChanged();
  UpdatePictureControls();
}

plat::BOOL CGenericPicturePage::LoadPictureFile(const std::string& path) {
  vlmimg::CWaitCursorScope wait;
  const std::string extension = LowerExtension(path);
  const bool jpeg = extension == "jpg" || extension == "jpeg";
  // FALSE is returned before any message, so each caller chooses what an unknown extension means:
  // a drop reports it, a paste goes on to the clipboard's image.
  if (!jpeg && extension != "png" && extension != "bmp") return plat::FALSE;

  const QFileInfo info(QString::fromStdString(path));
  // A missing file passes this test and is reported by the decoding branch below as unreadable.
  if (info.exists() && static_cast<std::uint64_t>(info.size()) > kMaxPictureBytes) {
    // Refused before a byte is read: memory stays bounded whatever the file holds.
    plat::MessageBox(GetWidget(),
                     plat::FormatPlaceholders(plat::LoadString(IDS_PICTURE_TOO_LARGE), path,
                                              std::to_string(kMaxPictureBytes >> 20)),
                     {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return plat::TRUE;
  }
  QImage image;
  vlmimg::MallocBytes bytes;
  unsigned count = 0;
  if (jpeg) {
    // The file's bytes are kept beside the decoded image and travel with it into the control. The
    // PNG and BMP branches leave `bytes` null and `count` 0.
    bytes = ReadWholeFile(path, &count);
    vlmimg::BitmapPtr bitmap = bytes ? vlmimg::DecodeJpegToBitmap(bytes.get(), count) : nullptr;
    if (bitmap) image = ImageFromBitmap(*bitmap);
    if (image.isNull()) {
      ShowPictureMessage(IDS_PICTURE_JPEG_UNREADABLE);
      return plat::TRUE;
    }
  } else if (extension == "png") {
    vlmimg::BitmapPtr bitmap = vlmimg::LoadPngFileAsBitmap(path);
    if (bitmap) image = ImageFromBitmap(*bitmap);
    if (image.isNull()) {
      ShowPictureMessage(IDS_PICTURE_PNG_UNREADABLE);
      return plat::TRUE;
    }
  } else {
    vlmimg::BITMAPINFO dib{};
    vlmimg::MallocBytes bits = vlmimg::LoadBmpFileAsDib(path, &dib);
    if (bits) {
      // A DIB's height is negative when its rows run from the top down, so the row count is the
      // absolute value: a stride of 300 bytes and a height of -50 give 300 * 50 = 15000 bytes.
      const std::size_t rows = static_cast<std::size_t>(std::abs(dib.bmiHeader.biHeight));
      image = ImageFromDib(bits.get(), vlmimg::DibStride(dib.bmiHeader) * rows, dib);
    }
    if (image.isNull()) {
      ShowPictureMessage(IDS_PICTURE_BMP_UNREADABLE);
      return plat::TRUE;
    }
  }
  // Reached only with a decoded image. The failing branches return earlier, so an unreadable file
  // leaves the shown picture and the modified flag as they were.
  TakePicture(std::move(image), std::move(bytes), count);
  // Set after TakePicture, which clears it. The path is made absolute so that a later change of
  // the working directory does not matter to a copy.
  pictureFile_ = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
  return plat::TRUE;
}

// --- Commands ------------------------------------------------------------------------------------

void CGenericPicturePage::OnLoadFromFile() {
  vlmimg::COpenSaveDialog dialog(plat::TRUE, nullptr, nullptr, vlmimg::OFN_HIDEREADONLY,
                                 plat::LoadString(IDS_PICTURE_OPEN_FILTER).c_str(), GetWidget());
  dialog.SetInitialFolder(GetInitialFolder());
  if (dialog.DoModal() != vlmimg::IDOK) return;
  if (!LoadPictureFile(dialog.GetPathName())) ShowPictureMessage(IDS_PICTURE_UNSUPPORTED);
}

void CGenericPicturePage::OnSaveToFile() {
  vlmimg::COpenSaveDialog dialog(plat::FALSE, "jpg", nullptr, vlmimg::OFN_HIDEREADONLY,
                                 plat::LoadString(IDS_PICTURE_SAVE_FILTER).c_str(), GetWidget());
  dialog.SetInitialFolder(GetInitialFolder());
  if (dialog.DoModal() != vlmimg::IDOK) return;
  const std::string path = dialog.GetPathName();
  const std::string extension = LowerExtension(path);
  // The extension of the chosen path decides the format, not the filter picked in the dialog.
  if (extension == "jpg" || extension == "jpeg")
    SavePictureAsJpeg(path);
  else if (extension == "png")
    SavePictureAsPng(path);
  else
    ShowPictureMessage(IDS_PICTURE_UNSUPPORTED);
}

bool CGenericPicturePage::SavePictureAsJpeg(const std::string& path) {
  CPictureCtrl* picture = PictureCtrl();
  if (!picture->HasPicture()) return false;
  const plat::BYTE* bytes = picture->EncodedBytes();
  std::size_t count = picture->EncodedCount();
  // Owns the freshly encoded block when the control has no JPEG bytes. It must live until the
  // write below is done, since `bytes` then points into it.
  vlmimg::MallocBytes encoded;
  // Original JPEG bytes are written unchanged, so saving does not lose quality a second time. Only
  // a picture without them is encoded, at jpegQuality_.
  if (!bytes) {
    vlmimg::BitmapPtr bitmap = BitmapFromImage(picture->FullImage());
    if (!bitmap || !vlmimg::EncodeBitmapToJpegMemory(*bitmap, &encoded, &count, jpegQuality_)) return false;
    bytes = encoded.get();
  }
  QFile file(QString::fromStdString(path));
  // The flush belongs to the test: QFile buffers its writes, and a full disk may show only when
  // the buffer goes out.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count)) != static_cast<qint64>(count) ||
      !file.flush()) {
    plat::MessageBox(GetWidget(),
                     plat::FormatPlaceholders(plat::LoadString(IDS_PICTURE_WRITE_FAILED), path,
                                              file.errorString().toStdString()),
                     {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

bool CGenericPicturePage::SavePictureAsPng(const std::string& path) {
  CPictureCtrl* picture = PictureCtrl();
  if (!picture->HasPicture()) return false;
  vlmimg::BitmapPtr bitmap = BitmapFromImage(picture->FullImage());
  bool written = false;
  std::string reason;
  if (auto file = vlmimg::FileImageStream::Create(path)) {
    try {
      // A null bitmap leaves `written` false and takes the same way out as a failed write: the
      // file is removed and the user is told.
      written = bitmap && vlmimg::SaveBitmapAsPng(*bitmap, file.get());
    } catch (const vlmimg::ImageStreamError& error) {
      reason = error.what();
    }
    // The stream is closed before the file is removed, since some systems refuse to delete a file
    // that is still open.
    file.reset();
    if (!written) QFile::remove(QString::fromStdString(path));  // no half-written file stays behind
  }
  if (!written)
    plat::MessageBox(GetWidget(), plat::FormatPlaceholders(plat::LoadString(IDS_PICTURE_WRITE_FAILED), path, reason),
                     {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  return written;
}

void CGenericPicturePage::OnRemovePicture() {
  CPictureCtrl* picture = PictureCtrl();
  // The text for the empty state is set before the picture goes, so the control already has it
  // when it is emptied.
  picture->SetEmptyTextId(IDS_PICTURE_NONE);
  TakePicture({}, nullptr, 0);
}

void CGenericPicturePage::OnPaste() {
  // The sources are tried from the richest to the poorest: the suite's own block with JPEG bytes,
  // then a single local file, then a bare image.
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return;
  vlmimg::CWaitCursorScope wait;
  // Our own block brings back the exact JPEG bytes of a cover copied in this suite.
  if (mime->hasFormat(kCoverImageMimeType) && mime->hasImage()) {
    vlmimg::MallocBytes bytes;
    unsigned count = 0;
    const CoverBlockResult read = ReadCoverImageBlock(mime->data(kCoverImageMimeType), &bytes, &count);
    QImage image = qvariant_cast<QImage>(mime->imageData());
    // Both parts are needed, the bytes from the block and the image for display. If either is
    // unusable, the paste falls through to the next source.
    if (read == CoverBlockResult::kOk && !image.isNull()) {
      TakePicture(std::move(image), std::move(bytes), count);
      return;
    }
    if (read != CoverBlockResult::kOk)
      qCDebug(lcApi) << "picture paste: the cover block is refused (" << static_cast<int>(read) << "); the image is used";
  }
  const std::vector<std::string> files = LocalFilesOf(*mime);
  // LoadPictureFile also returns TRUE after it has reported an unreadable file, so the user sees
  // that message and the clipboard's image is not tried. Only an unknown extension goes on.
  if (files.size() == 1 && LoadPictureFile(files.front())) return;
  if (mime->hasImage()) {
    QImage image = qvariant_cast<QImage>(mime->imageData());
    if (!image.isNull()) TakePicture(std::move(image), nullptr, 0);
  }
}

void CGenericPicturePage::OnCopy() {
  CPictureCtrl* picture = PictureCtrl();
  if (!picture->HasPicture()) return;
  vlmimg::CWaitCursorScope wait;
  // The file only while it is still there to be copied.
  const std::string file = !pictureFile_.empty() && QFileInfo::exists(QString::fromStdString(pictureFile_)) ? pictureFile_ : std::string();
  QGuiApplication::clipboard()->setMimeData(
      MakePictureMimeData(picture->FullImage(), picture->EncodedBytes(), picture->EncodedCount(), file));
}

void CGenericPicturePage::OnActualSize() {
  vlmimg::CWaitCursorScope wait;
  PictureCtrl()->SetActualSize(IsDlgButtonChecked(IDC_PICTURE_ACTUAL_SIZE) == 1 ? plat::TRUE : plat::FALSE);
}

void CGenericPicturePage::OnDropFiles(int urlCount, const std::vector<std::string>& files) {
  if (QWidget* window = GetWidget() ? GetWidget()->window() : nullptr) window->activateWindow();
  // The two counts differ for entries that are not local: one dropped web address gives urlCount 1
  // and no file. Both must be 1, so a local file dropped together with a web address is refused as
  // well.
  if (urlCount != 1 || files.size() != 1) {
    ShowPictureMessage(IDS_PICTURE_ONE_FILE_ONLY);
    return;
  }
  if (!LoadPictureFile(files.front())) ShowPictureMessage(IDS_PICTURE_UNSUPPORTED);
}

// --- Apply ---------------------------------------------------------------------------------------

void CGenericPicturePage::OnPictureChanged() { modified_ = true; }

std::string CGenericPicturePage::GetInitialFolder() { return {}; }

plat::BOOL CGenericPicturePage::OnApply() {
  // An untouched page succeeds without touching the store, so it neither encodes nor rewrites a
  // picture nobody changed.
  if (!modified_) return plat::TRUE;
  vlmimg::CWaitCursorScope wait;
  CPictureCtrl* picture = PictureCtrl();
  // The bytes still belong to the control during the call. An empty control means the picture was
  // removed, so the stored one is deleted.
  const plat::BOOL done = picture && picture->HasPicture()
                              ? StorePicture(picture->FullImage(), picture->EncodedBytes(), picture->EncodedCount(), nullptr)
                              : DeletePicture();
  // The modified flag survives a failure, so the next apply tries again.
  if (!done) return plat::FALSE;
  modified_ = false;
  return plat::TRUE;
}

plat::BOOL CGenericPicturePage::HasContent() {
  const CPictureCtrl* picture = PictureCtrl();
  return picture && picture->HasPicture() ? plat::TRUE : plat::FALSE;
}

}  // namespace vlmapi
