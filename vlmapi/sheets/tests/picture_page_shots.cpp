// Pictures of the picture page as the screen shows it: a cover fitted to the page, the same at
// actual size panned by a real drag, the page without a picture, and the control disabled.
#include <QPainter>
#include <QTest>
#include <cstdio>

#include "sheets/generic_picture_page.h"
#include "sheets/picture_image.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

// Runs a real two-page property sheet and saves a picture of it after each step of a fixed
// sequence. The cover is painted in memory, written to a temporary JPEG file and loaded from there
// by the page. The steps depend on their order, since each shot shows the state the earlier ones
// left: empty, loaded, panned at actual size, then removed and disabled. A failed step is counted
// and the rest still run; the count decides the exit code.
class ShotPicturePage : public vlmapi::CGenericPicturePage {
 public:
  ShotPicturePage() : CGenericPicturePage(9003) { SetTitle("Cover"); }

 protected:
  // Loads nothing, so the page opens without a picture, which the first shot relies on.
  void LoadPicture() override {}
  // Reports success without keeping the image, so no catalog is needed behind the page.
  plat::BOOL StorePicture(const QImage&, const plat::BYTE*, unsigned, plat::PropertySheet*) override {
    return plat::TRUE;
  }
  plat::BOOL DeletePicture() override { return plat::TRUE; }
};

class ShotOtherPage : public vlmapi::CVPropertyPage {
 public:
  ShotOtherPage() : CVPropertyPage(9004) { SetTitle("General"); }
};

// A front cover as a record shop scans it: sky, a low sun over hills, the band and the title.
QImage ShotCover() {
  // A new QImage holds undefined pixels; the sky fill below covers the whole of it before anything
  // else is drawn.
  QImage image(900, 900, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 900);
  sky.setColorAt(0, QColor(18, 24, 70));
  sky.setColorAt(0.6, QColor(220, 110, 60));
  sky.setColorAt(1, QColor(250, 200, 120));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 230, 160));
  painter.drawEllipse(QPoint(450, 560), 120, 120);
  painter.setBrush(QColor(30, 30, 45));
  QPolygon hills;
  // The first and last points are the bottom corners, so the filled shape reaches the lower edge.
  hills << QPoint(0, 900) << QPoint(0, 640) << QPoint(200, 580) << QPoint(420, 660) << QPoint(650, 570)
        << QPoint(900, 640) << QPoint(900, 900);
  painter.drawPolygon(hills);
  painter.setPen(QColor(250, 245, 235));
  QFont font = painter.font();
  font.setPixelSize(76);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 90, 900, 100), Qt::AlignCenter, "AURORA QUARTET");
  font.setPixelSize(44);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(0, 200, 900, 60), Qt::AlignCenter, "Northern Lights");
  // The painter has to let go of the image before the image is returned.
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  QString out;
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &out)) return rc;
  const std::string path = env.path("front.jpg").string();
  {
    vlmimg::BitmapPtr bitmap = vlmapi::BitmapFromImage(ShotCover());
    vlmimg::MallocBytes bytes;
    std::size_t size = 0;
    vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, 90);
    vlmtest::WriteFile(path, std::string(reinterpret_cast<const char*>(bytes.get()), size));
  }

  int failures = 0;
  ShotOtherPage general;
  ShotPicturePage page;
  vlmapi::CVPropertySheet sheet(std::string("Northern Lights Properties"));
  sheet.AddPage(&general);
  sheet.AddPage(&page);
  // Pages count from zero in the order they were added, so 1 is the picture page.
  sheet.SetActivePage(1);
  vlmtest::RunModal(sheet, [&] {
    QWidget* w = sheet.GetWidget();
    w->move(40, 40);
    // The window settles before each grab, so the shot shows the result of the step just made.
    const auto shot = [&](const char* name) {
      vlmtest::Settle(w);
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(w), out, name)) ++failures;
    };
    shot("picture-page-empty");
    page.LoadPictureFile(path);
    shot("picture-page-fitted");
    vlmtest::Click(page.GetWidget(), vlmapi::IDC_PICTURE_ACTUAL_SIZE);
    vlmapi::CPictureCtrl* control = page.PictureCtrl();
    const QPoint middle = control->rect().center();
    // The move and the release share one end point, 80 pixels left of the middle and 200 above it.
    QTest::mousePress(control, Qt::LeftButton, {}, middle);
    QTest::mouseMove(control, middle - QPoint(80, 200));
    QTest::mouseRelease(control, Qt::LeftButton, {}, middle - QPoint(80, 200));
    // Panning needs a picture larger than the control; an offset still at (0, 0) means the drag
    // had no effect. The shot is taken even so, to show what happened.
    if (control->ScrollOffset() == QPoint()) {
      std::fprintf(stderr, "picture_page_shots: the drag did not pan the picture\n");
      ++failures;
    }
    shot("picture-page-actual-size");
    // The second click on the same button undoes the first, so the page leaves actual size before
    // the picture is removed.
    vlmtest::Click(page.GetWidget(), vlmapi::IDC_PICTURE_ACTUAL_SIZE);
    vlmtest::Click(page.GetWidget(), vlmapi::IDC_PICTURE_REMOVE);
    control->setEnabled(false);
    shot("picture-page-disabled");
    sheet.EndDialog(plat::IDCANCEL);
  });
  return failures ? 1 : 0;
}
