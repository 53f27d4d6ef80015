// Pictures of the database chooser and the result details dialog as a person sees them: each is
// shown, read back from the screen and saved as a PNG. Usage: backup_dialogs_shots <folder>.
// Exits non-zero when a picture could not be made or a part of a dialog opened as a window of
// its own. Run on a real X display (xvfb-run) for pictures of real windows.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QWindow>
#include <cstdio>

#include "plat/resources/resources.h"
#include "plat/win32_errors.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/result_details_dlg.h"

namespace {

QString g_out;
int g_failures = 0;

void Settle() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 400) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
}

// Every top-level window that shows must be the dialog itself.
void CheckOnlyWindow(QWidget* dialog, const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != dialog && w->isVisible()) {
      std::fprintf(stderr, "shots: %s: a part opened as a window of its own (%s)\n", name,
                   w->metaObject()->className());
      ++g_failures;
    }
  }
}

void Shoot(QWidget* w, const char* name) {
  Settle();
  CheckOnlyWindow(w, name);
  QImage image;
  if (QScreen* screen = w->screen(); screen && QGuiApplication::platformName() == "xcb") {
    image = screen->grabWindow(w->winId()).toImage();
  } else {
    image = w->grab().toImage();
  }
  const QString path = g_out + "/" + name + ".png";
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "shots: could not save %s\n", qPrintable(path));
    ++g_failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: backup_dialogs_shots <output folder>\n");
    return 2;
  }
  QApplication app(argc, argv);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  const QString bin = QCoreApplication::applicationDirPath();
  plat::HMODULE english = plat::LoadResourceLibrary((bin + "/libnls_en.so").toLocal8Bit().constData());
  if (!english) {
    std::fprintf(stderr, "shots: the English library is missing\n");
    return 1;
  }

  {
    vlmapi::CDatabaseChooserDlg chooser(nullptr);
    chooser.CreateModeless();
    Shoot(chooser.GetWidget(), "database_chooser");
    chooser.DestroyDialog();
  }
  {
    vlmapi::CResultDetailsDlg details(nullptr);
    details.AddResultRow(plat::LoadString(vlmapi::kBackupRestoreFailedText).c_str(),
                         static_cast<plat::HRESULT>(0x80070026));
    details.AddRow("Backup", "/home/user/Music/Backups/Home_Mar_05_24.vbk");
    details.AddRow("Catalog", "/home/user/Music/Home.tkb\nsecond line is not shown");
    details.CreateModeless();
    Shoot(details.GetWidget(), "result_details");
    details.DestroyDialog();
  }
  {
    vlmapi::CResultDetailsDlg details(nullptr);
    details.AddResultRow("Looking up the disc", plat::ERROR_FILE_NOT_FOUND);
    details.SetTranscript(">| GET /~cddb/cddb.cgi?cmd=cddb+query+a50c8d0c HTTP/1.0\r\n<| HTTP/1.0 404 Not Found\r\n"
                          "<| Content-Type: text/plain\r\n");
    details.CreateModeless();
    details.GetWidget()->resize(640, 360);
    if (auto* tabs = qobject_cast<QTabWidget*>(details.GetDlgItem(vlmapi::kResultDetailsTabsId))) tabs->setCurrentIndex(1);
    Shoot(details.GetWidget(), "result_details_transcript");
    details.DestroyDialog();
  }
  plat::FreeResourceLibrary(english);
  return g_failures == 0 ? 0 : 1;
}
