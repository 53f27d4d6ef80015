// Pictures of the editable grid as the screen shows it, for a person to look at: a cell open in
// the edit with its drop button, its drop-down open below it (a short list, and a long one with
// its scroll bar), a long text cut short with an ellipsis, and the row commands' menu.
// Usage: grid_list_shots <output folder>. Exits non-zero when a picture could not be made or
// saved, when the grid, its edit or its button opened as a window of its own, or when the
// drop-down took the focus from the edit.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <array>
#include <cstdio>

#include "plat/ui/dialog.h"
#include "vlmapi/grid_list_ctrl.h"
#include "vlmtest/ui_support.h"

namespace {

QString g_out;
int g_failures = 0;

void Fail(const char* what) {
  std::fprintf(stderr, "grid_list_shots: %s\n", what);
  ++g_failures;
}

class CreditGrid : public vlmapi::CGridListCtrl {
 public:
  std::vector<std::array<std::string, 2>> rows;
  std::vector<std::string> roles;

  void ClearEntries() override {}
  std::string GetEntriesText() override { return {}; }
  void GetCellText(int row, int column, std::string& out) override {
    out = size_t(row) < rows.size() ? rows[size_t(row)][size_t(column)] : std::string();
  }
  void SetCellText(int row, int column, const char* text) override {
    if (size_t(row) >= rows.size()) rows.resize(size_t(row) + 1);
    rows[size_t(row)][size_t(column)] = text ? text : "";
  }
  int GetCellKind(int, int column) override { return column == 1 ? 1 : 0; }
  plat::BOOL FillDropDown(int, int, QListWidget* list) override {
    for (const std::string& role : roles) list->addItem(QString::fromStdString(role));
    return plat::TRUE;
  }
};

class GridDialog : public plat::Dialog {
 public:
  explicit GridDialog(CreditGrid& grid) : grid_(grid) {}

 protected:
  void CreateControls() override {
    auto* layout = new QVBoxLayout(ControlParent());
    auto* tree = AddControl<QTreeView>(100);
    tree->setFixedSize(420, 220);
    layout->addWidget(tree);
    GetWidget()->setWindowTitle(QStringLiteral("Credits"));
  }
  plat::BOOL OnInitDialog() override {
    grid_.InsertColumn(0, "Name", 220);
    grid_.InsertColumn(1, "Role", 196);
    grid_.Attach(static_cast<QTreeView*>(GetDlgItem(100)), this);
    grid_.SetRowCount(int(grid_.rows.size()) + 1);
    return plat::TRUE;
  }

 private:
  CreditGrid& grid_;
};

// Opens the row commands' menu over the grid and saves the screen while it is open.
void ShootMenu(vlmapi::CGridListCtrl& grid, QWidget* window) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen = true;
    vlmtest::Settle(menu);
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 200, 120)), g_out, "grid_row_menu"))
      ++g_failures;
    menu->close();
  });
  grid.ShowGridMenu(grid.GetView()->viewport()->mapToGlobal(QPoint(60, 70)));
  if (!seen) Fail("the row commands' menu did not open");
}

void Shoot(std::vector<std::string> roles, const std::string& typed, const char* name, bool menu = false) {
  CreditGrid grid;
  grid.rows = {{"Miles Davis", "Trumpet"},
               {"John Coltrane", "Tenor saxophone"},
               {"Bill Evans", "Piano"},
               {"Paul Chambers, recorded in one afternoon with a name far too long for its column", "Bass"},
               {"Jimmy Cobb", "Drums"}};
  grid.roles = std::move(roles);
  GridDialog dialog(grid);
  if (!dialog.CreateModeless()) {
    Fail("the dialog could not be made");
    return;
  }
  QWidget* window = dialog.GetWidget();
  window->move(40, 40);
  vlmtest::Settle(window);
  // The X server makes the window active some time after the request; until then no widget of
  // it has the application's focus.
  window->activateWindow();
  if (!vlmtest::PumpUntil([window] { return QApplication::activeWindow() == window; }))
    Fail("the dialog never became the active window");
  grid.BeginEdit(1, 1);
  if (QLineEdit* edit = grid.GetEdit()) {
    edit->setText(QString::fromStdString(typed));
    edit->end(false);
  }
  grid.OpenDropDown();
  // The focus is looked at once the drop-down is on the screen and the events of its showing
  // were handled.
  QWidget* dropDown = grid.GetDropDownFrame();
  if (!dropDown) {
    Fail("the drop-down did not open");
  } else if (!vlmtest::PumpUntil([dropDown] {
               return dropDown->windowHandle() && dropDown->windowHandle()->isExposed();
             })) {
    Fail("the drop-down never reached the screen");
  }
  vlmtest::Settle(window);
  if (grid.GetView()->isWindow() || !grid.GetEdit() || grid.GetEdit()->isWindow() || !grid.GetDropButton() ||
      grid.GetDropButton()->isWindow())
    Fail("the grid, its edit or its drop button is a window");
  if (QApplication::focusWidget() != grid.GetEdit()) Fail("the drop-down took the focus from the edit");
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window, QMargins(0, 0, 120, 320)), g_out, name)) ++g_failures;
  grid.CloseDropDown();
  if (menu) ShootMenu(grid, window);
  dialog.DestroyDialog();
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  Shoot({"Alto saxophone", "Bass", "Drums", "Piano", "Tenor saxophone", "Trumpet"}, "Te", "grid_drop_down");
  std::vector<std::string> many;
  for (const char* role : {"Accordion", "Alto saxophone", "Banjo", "Bass", "Bassoon", "Cello", "Clarinet", "Congas",
                           "Cornet", "Drums", "Flugelhorn", "Flute", "Guitar", "Harp", "Oboe", "Organ", "Piano",
                           "Tenor saxophone", "Trombone", "Trumpet", "Tuba", "Vibraphone", "Violin", "Vocals"})
    many.push_back(role);
  Shoot(many, "Tenor saxophone", "grid_drop_down_scrolled", true);
  return g_failures == 0 ? 0 : 1;
}
