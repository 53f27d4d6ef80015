// Pictures of the date control and its dialog as the screen shows them, for a person to look at.
// Usage: date_dialog_shots <output folder>. Prints the path of each picture; exits non-zero when
// a picture could not be made or saved, or when a control that belongs in a window opened as a
// window of its own. Runs on a real X display (xvfb) with QT_QPA_PLATFORM=xcb, else offscreen.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <cstdio>
#include <memory>

#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_parse.h"
#include "vlmimg/date_format.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

QString g_out;
int g_failures = 0;

void Fail(const char* what) {
  std::fprintf(stderr, "date_dialog_shots: %s\n", what);
  ++g_failures;
}

// The screen's pixels where the window stands (its own rendering where the screen cannot be read).
void SaveFromScreen(QWidget* window, const char* name) {
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), g_out, name)) ++g_failures;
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
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  vlmimg::SetDateFormats("Late %d", "Spring %d", "Summer %d", "Autumn %d", "Early %d", "Winter %d");
  Combos();
  Dialog(vlmimg::PackDate(14, 3, 1995), 0, false, "Release date", "date_dialog_single");
  Dialog(vlmimg::PackDate(5, 3, 1990), 0, true, "Recording date", "date_dialog_range");
  Dialog(vlmimg::PackDate(0, 0, 1990) | (6u << 9), 0, false, "", "date_dialog_opened_with_range");
  Dialog(vlmimg::PackDate(14, 3, 2030), kDateFullDate | kDateShowToday | kDateNoRange, false, "Remind me on",
         "date_dialog_full_date");
  return g_failures == 0 ? 0 : 1;
}
