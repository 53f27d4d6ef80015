// Pictures of the multiple-artist dialog as the screen shows it, for a person to look at: the
// names of a classical recording with their joiners and the preview, a name being completed, and
// the joiner words' drop-down open. Usage: multi_artist_shots <output folder>. Exits non-zero
// when a picture could not be made or saved.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "sheets/multi_artist_dlg.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_out;
int g_failures = 0;

void Fail(const char* what) {
  std::fprintf(stderr, "multi_artist_shots: %s\n", what);
  ++g_failures;
}

class ArtistProvider : public QWidget, public vlmapi::ILookupValueProvider {
 public:
  int FillLookupValues(vlmapi::CValueSink* sink, plat::DWORD, tarvik::IEnumAbortCallback*, int* total,
                       int* added) override {
    for (const char* name : {"Berliner Philharmoniker", "Herbert von Karajan", "Anne-Sophie Mutter",
                             "Wiener Philharmoniker", "Earth, Wind & Fire", "The Emotions"})
      sink->AddValue(name, 0);
    *total = *added = -1;
    return 6;
  }
};

QTreeView* Tree(QWidget* dialog) { return vlmtest::Control<QTreeView>(dialog, 2427); }

// Opens the dialog with `stored`, clicks the cell (row, column), types `typed`, optionally opens
// the drop-down with F4, and saves the screen.
void Shoot(const char* stored, int row, int column, const QString& typed, bool drop, const char* name) {
  ArtistProvider provider;
  vlmapi::CMultiArtistDlg dialog(&provider);
  dialog.SetStoredValue(stored);
  bool shown = false;
  vlmtest::RunModal(dialog, [&] {
    shown = true;
    QWidget* window = dialog.GetWidget();
    window->move(40, 40);
    vlmtest::Settle(window);
    window->activateWindow();
    vlmtest::PumpUntil([window] { return QApplication::activeWindow() == window; }, 10000);
    QTreeView* tree = Tree(window);
    const QPoint center = tree->visualRect(tree->model()->index(row, column)).center();
    QWidget* target = tree->viewport()->childAt(center);
    if (!target) target = tree->viewport();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(tree->viewport(), center));
    auto* edit = tree->findChild<QLineEdit*>();
    vlmtest::PumpUntil([edit] { return edit && QApplication::focusWidget() == edit; }, 10000);
    // The names arrive 40 ms after the click.
    QTest::qWait(200);
    if (edit && !typed.isEmpty()) QTest::keyClicks(edit, typed);
    if (edit && drop) QTest::keyClick(edit, Qt::Key_F4);
    vlmtest::Settle(window);
    QTest::qWait(100);
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 60, drop ? 220 : 0)), g_out, name))
      ++g_failures;
    dialog.EndDialog(plat::IDCANCEL);
  });
  if (!shown) Fail("the dialog did not open");
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  Shoot("Anne-Sophie Mutter\twith|Berliner Philharmoniker\tconducted by|Herbert von Karajan", 3, 0, {}, false,
        "multi_artist_classical");
  Shoot("Earth, Wind & Fire", 1, 0, QStringLiteral("the e"), false, "multi_artist_completing");
  Shoot("Earth, Wind & Fire|The Emotions", 0, 1, {}, true, "multi_artist_joiners");
  return g_failures == 0 ? 0 : 1;
}
