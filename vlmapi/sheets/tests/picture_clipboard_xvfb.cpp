// The picture page's clipboard against another program on the same X display: xclip reads the
// cover the page copies (our block with the exact JPEG bytes, and the image), and hands the page an
// image and a file list to paste. Answers 0 when every check holds, 77 without xclip.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <filesystem>

#include "plat/ui/message_box.h"
#include "sheets/generic_picture_page.h"
#include "sheets/picture_clipboard.h"
#include "sheets/picture_image.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

class ClipboardXvfbPage : public vlmapi::CGenericPicturePage {
 public:
  ClipboardXvfbPage() : CGenericPicturePage(9002) { SetTitle("Cover"); }

 protected:
  void LoadPicture() override {}
  plat::BOOL StorePicture(const QImage&, const plat::BYTE*, unsigned, plat::PropertySheet*) override {
    return plat::TRUE;
  }
  plat::BOOL DeletePicture() override { return plat::TRUE; }
};

int clipboardFailures = 0;

void ClipboardCheck(bool ok, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++clipboardFailures;
}

QImage ClipboardXvfbImage(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
  return image;
}

std::string ClipboardXvfbJpeg(const QImage& image) {
  vlmimg::BitmapPtr bitmap = vlmapi::BitmapFromImage(image);
  vlmimg::MallocBytes bytes;
  std::size_t size = 0;
  vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, 88);
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// Runs xclip with the arguments while this program's loop keeps serving the selection; its
// standard output. xclip -i leaves a child behind that owns the selection until another takes it.
QByteArray RunXclip(const QStringList& args, const QByteArray& input = {}) {
  QProcess xclip;
  xclip.start("xclip", QStringList{"-selection", "clipboard"} + args);
  if (!xclip.waitForStarted(5000)) return {};
  if (!input.isNull()) {
    xclip.write(input);
    xclip.closeWriteChannel();
  }
  vlmtest::PumpUntil([&] { return xclip.state() == QProcess::NotRunning; });
  return xclip.readAllStandardOutput();
}

bool ClipboardOffers(const char* type) {
  bool offered = false;
  vlmtest::PumpUntil([&] {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    offered = mime && mime->hasFormat(type);
    return offered;
  }, 5000);
  return offered;
}

std::string ControlBytes(const vlmapi::CPictureCtrl& control) {
  return control.EncodedBytes()
             ? std::string(reinterpret_cast<const char*>(control.EncodedBytes()), control.EncodedCount())
             : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (QStandardPaths::findExecutable("xclip").isEmpty()) {
    std::fprintf(stderr, "picture_clipboard_xvfb: xclip is not installed\n");
    return 77;
  }
  vlmtest::TempEnv env;
  QString out;
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &out)) return rc;
  vlmtest::RecordingResponder answers(plat::IDOK);

  const QImage cover = ClipboardXvfbImage(320, 300, QColor(30, 60, 120));
  const std::string coverJpeg = ClipboardXvfbJpeg(cover);
  const std::string coverPath = env.path("cover.jpg").string();
  vlmtest::WriteFile(coverPath, coverJpeg);
  const std::string listedJpeg = ClipboardXvfbJpeg(ClipboardXvfbImage(200, 150, QColor(140, 40, 40)));
  const std::string listedPath = env.path("listed cover.jpg").string();  // a space, escaped in the URI
  vlmtest::WriteFile(listedPath, listedJpeg);
  QByteArray png;
  {
    QImage pasted = ClipboardXvfbImage(90, 70, QColor(20, 120, 40));
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pasted.save(&buffer, "PNG");
  }

  ClipboardXvfbPage page;
  vlmapi::CVPropertySheet sheet(std::string("Properties"));
  sheet.AddPage(&page);
  vlmtest::RunModal(sheet, [&] {
    vlmapi::CPictureCtrl& control = *page.PictureCtrl();
    // Copy out: xclip reads our block and the image.
    page.LoadPictureFile(coverPath);
    page.OnCopy();
    const QByteArray targets = RunXclip({"-t", "TARGETS", "-o"});
    ClipboardCheck(targets.contains(vlmapi::kCoverImageMimeType), "the copy offers " + std::string(vlmapi::kCoverImageMimeType));
    ClipboardCheck(targets.contains("image/png"), "the copy offers image/png");
    const QByteArray block = RunXclip({"-t", vlmapi::kCoverImageMimeType, "-o"});
    ClipboardCheck(block == vlmapi::MakeCoverImageBlock(reinterpret_cast<const plat::BYTE*>(coverJpeg.data()),
                                                        unsigned(coverJpeg.size())),
                   "xclip reads the count and the exact JPEG bytes (" + std::to_string(block.size()) + " bytes)");
    const QImage read = QImage::fromData(RunXclip({"-t", "image/png", "-o"}), "PNG");
    ClipboardCheck(read.size() == cover.size(), "xclip reads the image as a PNG of the cover's size");
    // The picture's file, for a file manager to paste: both file-list forms.
    const QByteArray coverUri = QUrl::fromLocalFile(QString::fromStdString(coverPath)).toEncoded();
    ClipboardCheck(RunXclip({"-t", vlmapi::kCopiedFilesMimeType, "-o"}) == "copy\n" + coverUri,
                   "xclip reads the file as a file manager's copy: \"copy\", then its URI");
    ClipboardCheck(RunXclip({"-t", "text/uri-list", "-o"}).trimmed() == coverUri, "xclip reads the file's URI list");

    // Paste in an image from xclip: no bytes stay with it.
    RunXclip({"-t", "image/png", "-i"}, png);
    ClipboardCheck(ClipboardOffers("image/png"), "xclip owns the clipboard with an image");
    page.OnPaste();
    ClipboardCheck(control.FullImage().size() == QSize(90, 70) && !control.EncodedBytes(),
                   "the pasted image shows without JPEG bytes");
    // A picture that came from no file offers no file when copied.
    page.OnCopy();
    ClipboardCheck(!RunXclip({"-t", "TARGETS", "-o"}).contains(vlmapi::kCopiedFilesMimeType),
                   "a pasted image is copied without a file");

    // Paste in a file list from xclip: the one file loads with its bytes.
    const QByteArray uri = QUrl::fromLocalFile(QString::fromStdString(listedPath)).toEncoded() + "\r\n";
    RunXclip({"-t", "text/uri-list", "-i"}, uri);
    ClipboardCheck(ClipboardOffers("text/uri-list"), "xclip owns the clipboard with a file list");
    page.OnPaste();
    ClipboardCheck(ControlBytes(control) == listedJpeg, "the listed file loads with its exact bytes");

    // A file manager that offers only its own form: the file loads all the same.
    RunXclip({"-t", vlmapi::kCopiedFilesMimeType, "-i"}, "copy\n" + QUrl::fromLocalFile(QString::fromStdString(coverPath)).toEncoded());
    ClipboardCheck(ClipboardOffers(vlmapi::kCopiedFilesMimeType), "xclip owns the clipboard with copied files");
    page.OnPaste();
    ClipboardCheck(ControlBytes(control) == coverJpeg, "the copied file loads with its exact bytes");
    sheet.EndDialog(plat::IDCANCEL);
  });
  ClipboardCheck(answers.requests.empty(), "no message was shown");
  return clipboardFailures == 0 ? 0 : 1;
}
