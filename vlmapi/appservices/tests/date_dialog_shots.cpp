// Pictures of the date control and its dialog as the screen shows them, for a person to look at.
// Usage: date_dialog_shots <output folder>. Prints the path of each picture; exits non-zero when
// a picture could not be made or saved, or when a control that belongs in a window opened as a
// window of its own. Runs on a real X display (xvfb) with QT_QPA_PLATFORM=xcb, else offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "plat/resources/resources.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_parse.h"
#include "vlmimg/date_format.h"

using namespace vlmapi;

namespace {

QString g_out;
int g_failures = 0;

void Fail(const char* what) {
  std::fprintf(stderr, "date_dialog_shots: %s\n", what);
  ++g_failures;
}

void Settle(QWidget* window) {
  for (int i = 0; i < 100; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window->windowHandle() && window->windowHandle()->isExposed()) break;
    QThread::msleep(10);
  }
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QGuiApplication::sync();
  }
}

// The screen's pixels where the window stands (its own rendering where the screen cannot be read).
void SaveFromScreen(QWidget* window, const char* name) {
  Settle(window);
  const QRect frame = window->frameGeometry();
  QPixmap shot;
  if (QScreen* screen = window->screen()) shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  const QImage image = shot.isNull() ? window->grab().toImage() : shot.toImage();
  const QString path = g_out + "/" + name + ".png";
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "date_dialog_shots: could not save %s\n", qPrintable(path));
    ++g_failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

void CheckEmbedded(CDateEntryDlg& dlg) {
  for (int id : {IDC_DATE_DAY, IDC_DATE_DAY_SPIN, IDC_DATE_MONTH, IDC_DATE_YEAR, IDC_DATE_END_DAY, IDC_DATE_RANGE}) {
    if (!dlg.GetDlgItem(id) || dlg.GetDlgItem(id)->isWindow()) Fail("a dialog control is missing or a window");
  }
}

void Combos() {
  QWidget panel;
  panel.setWindowTitle("Date boxes");
  auto* form = new QFormLayout(&panel);
  CDateComboBox empty, date, range, differs, disabled;
  form->addRow("No date:", empty.Create(&panel));
  date.SetDate(vlmimg::PackDate(14, 3, 1995));
  form->addRow("A date:", date.Create(&panel));
  range.SetDate(vlmimg::PackDate(0, 0, 1990) | (6u << 9));
  form->addRow("A range:", range.Create(&panel));
  differs.specialText = "(various)";
  differs.SetDate(kPackedDateSpecial);
  form->addRow("Values differ:", differs.Create(&panel));
  QComboBox* off = disabled.Create(&panel);
  off->setEnabled(false);
  form->addRow("Disabled:", off);
  for (auto* c : {empty.Combo(), date.Combo(), range.Combo(), differs.Combo(), off}) {
    c->setMinimumWidth(220);
    if (c->isWindow()) Fail("a date box is a window");
  }
  panel.move(40, 40);
  panel.show();
  SaveFromScreen(&panel, "date_combo_boxes");
}

void Dialog(plat::DWORD value, plat::DWORD flags, bool checkRange, const char* title, const char* name) {
  CDateEntryDlg dlg(value, title, flags);
  if (!dlg.CreateModeless()) {
    Fail("the date dialog could not be made");
    return;
  }
  CheckEmbedded(dlg);
  if (checkRange) static_cast<QCheckBox*>(dlg.GetDlgItem(IDC_DATE_RANGE))->click();
  dlg.GetWidget()->move(40, 40);
  SaveFromScreen(dlg.GetWidget(), name);
  dlg.DestroyDialog();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: date_dialog_shots <output folder>\n");
    return 2;
  }
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  const std::string library = (QCoreApplication::applicationDirPath() + "/libnls_en.so").toStdString();
  plat::HMODULE english = plat::LoadResourceLibrary(library.c_str());
  if (!english) {
    std::fprintf(stderr, "date_dialog_shots: no English library at %s\n", library.c_str());
    return 1;
  }
  vlmimg::SetDateFormats("Late %d", "Spring %d", "Summer %d", "Autumn %d", "Early %d", "Winter %d");
  Combos();
  Dialog(vlmimg::PackDate(14, 3, 1995), 0, false, "Release date", "date_dialog_single");
  Dialog(vlmimg::PackDate(5, 3, 1990), 0, true, "Recording date", "date_dialog_range");
  Dialog(vlmimg::PackDate(0, 0, 1990) | (6u << 9), 0, false, "", "date_dialog_opened_with_range");
  Dialog(vlmimg::PackDate(14, 3, 2030), kDateFullDate | kDateShowToday | kDateNoRange, false, "Remind me on",
         "date_dialog_full_date");
  plat::FreeResourceLibrary(english);
  return g_failures == 0 ? 0 : 1;
}
