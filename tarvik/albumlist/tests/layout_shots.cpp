// Pictures of the album list's column chooser, sort order, save layout and organize layouts
// dialogs, and of the column header's menu with its column list in menu columns, on a control
// embedded in the test host with the sample shelf. Run as `albumlist_layout_shots <folder>`.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "albumlist/album_list_widget.h"
#include "albumlist/column_dialogs.h"
#include "albumlist/column_layout.h"
#include "albumlist/layout_dialogs.h"
#include "albumlist/list_ctrl.h"
#include "albumlist_fixture.h"
#include "engine/tk_database.h"
#include "plat/text/text.h"
#include "plat/ui/dialog_codes.h"
#include "views/catalog_request.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace tarvik;

namespace {

QString g_folder;
int g_failures = 0;

void Save(const QImage& image, const char* name) {
  if (!vlmtest::SavePicture(image, g_folder, name)) ++g_failures;
}

// Runs a dialog, takes its picture once it shows (after `prepare`), then cancels it.
void Shoot(plat::Dialog& dialog, const char* name, std::function<void()> prepare = {}) {
  vlmtest::RunModal(dialog, [&] {
    if (prepare) prepare();
    QWidget* w = dialog.GetWidget();
    vlmtest::Settle(w);
    Save(vlmtest::GrabFromScreen(w), name);
    dialog.EndDialog(plat::IDCANCEL);
  });
}

ColumnLayout SampleLayout(const char* name, int view, std::vector<ShownColumn> columns, std::vector<int> keys) {
  ColumnLayout layout = CaptureLayout(view, columns, keys);
  if (name) layout.name = name;
  return layout;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_folder)) return code;
  vlmtest::TempEnv env;

  // The sample shelf in a catalog, and a control showing it in the test host.
  plat::ComPtr<CTKDatabase> engine = CTKDatabase::Make();
  plat::ComPtr<ICatalogDatabase> db;
  engine->QueryInterface(ICatalogDatabase::kIid, reinterpret_cast<void**>(db.ReleaseAndGetAddressOf()));
  const std::string file = env.path("shelf.tkb").string();
  if (plat::FAILED(db->Create(plat::Utf8ToUtf16(file).c_str()))) return 1;
  for (const albumtest::DiscSpec& disc : albumtest::SampleShelf()) albumtest::AddDisc(db.Get(), disc);
  plat::ComPtr<albumtest::TestCatalogHost> host = albumtest::TestCatalogHost::Make();
  host->database = db;
  plat::ComPtr<albumtest::TestPageSite> site = albumtest::TestPageSite::Make(BuildCatalogUrl(file) + "?term=");
  site->external = plat::ComPtr<plat::IUnknown>(static_cast<ICatalogHost*>(host.Get()));

  albumtest::TestHostWindow window;
  window.resize(760, 360);
  window.SetAddress(site->url);
  plat::ComPtr<CTarvikListCtrl> control = CTarvikListCtrl::Create();
  plat::ComPtr<IAlbumListControl> embed;
  control->QueryInterface(IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf()));
  QWidget* widget = nullptr;
  if (plat::FAILED(embed->CreateControl(site.Get(), window.Content(), &widget)) || !widget) return 1;
  window.Embed(widget);
  window.show();
  vlmtest::Settle(&window);
  control->SetView(kViewAlbums);
  control->SetSortColumn(1);
  vlmtest::Settle(&window);
  Save(vlmtest::GrabFromScreen(&window), "layout_list_sorted_by_artist");

  // The header's menu on the third column, its column list open: four menu columns.
  if (auto* list = dynamic_cast<AlbumListWidget*>(control->Widget()); list && list->Header()) {
    QWidget* header = list->Header();
    const int x = control->listView.GetColumnWidth(control->listView.ColumnAtPosition(0)) +
                  control->listView.GetColumnWidth(control->listView.ColumnAtPosition(1)) + 20;
    const QPoint local(x, header->height() / 2);
    int step = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      if (step == 0) {
        // Open the column list's submenu: the last entry.
        QAction* columns = menu->actions().isEmpty() ? nullptr : menu->actions().back();
        if (columns && columns->menu()) {
          menu->setActiveAction(columns);
          columns->menu()->popup(menu->mapToGlobal(menu->actionGeometry(columns).topRight()));
        }
        step = 1;
        return;
      }
      if (step == 1 && menu != nullptr) {
        vlmtest::Settle(menu);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        Save(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, screen.width(), screen.height()).toImage(),
             "layout_header_menu_columns");
        step = 2;
        for (int i = 0; i < 5 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
      }
    });
    poll.start(100);
    control->OnContextMenu(header->mapToGlobal(local));
    poll.stop();
    if (step != 2) {
      std::fprintf(stderr, "the header menu did not show its column list\n");
      ++g_failures;
    }
  }

  // Column chooser with the shown columns.
  {
    std::vector<int> shown;
    for (int p = 0; p < control->listView.GetColumnCount(); ++p)
      shown.push_back(control->columns[static_cast<std::size_t>(control->listView.ColumnAtPosition(p))]);
    CColumnChooserDlg dialog(db.Get(), shown, &window);
    Shoot(dialog, "layout_column_chooser", [&] {
      vlmtest::Control<QListWidget>(dialog.GetWidget(), kIdcColumnsChosen)->setCurrentRow(1);
    });
  }
  // Sort order: artist ascending, year descending, date added ascending; two keys selected.
  {
    std::vector<int> keys = {1, ~3, 31};
    CSortOrderDlg dialog(&window, db.Get(), &keys);
    Shoot(dialog, "layout_sort_order", [&] {
      auto* chosen = vlmtest::Control<QListWidget>(dialog.GetWidget(), kIdcSortChosen);
      chosen->setCurrentRow(1);
      chosen->item(2)->setSelected(true);
    });
  }
  // Save layout, describing the current state.
  {
    const ColumnLayout layout =
        SampleLayout(nullptr, kViewAlbums, {{0, 240}, {1, 180}, {3, 80}, {5, 120}, {81, 92}}, {1, ~3});
    CSaveLayoutDlg dialog(db.Get(), &layout, &window);
    Shoot(dialog, "layout_save", [&] {
      vlmtest::Control<QLineEdit>(dialog.GetWidget(), kIdcLayoutName)->setText("Artists with ratings");
    });
  }
  // Organize layouts with four named layouts, two selected.
  {
    ColumnLayoutList list;
    list.InsertByName(std::make_unique<ColumnLayout>(SampleLayout("Artists with ratings", 1, {{0, 200}}, {1})));
    list.InsertByName(std::make_unique<ColumnLayout>(SampleLayout("Covers", 0, {}, {31})));
    list.InsertByName(std::make_unique<ColumnLayout>(SampleLayout("Tracks by length", 2, {{16, 200}}, {~19})));
    list.InsertByName(std::make_unique<ColumnLayout>(SampleLayout("Shelf order", 3, {{47, 60}}, {47})));
    COrganizeLayoutsDlg dialog(&list, &window);
    Shoot(dialog, "layout_organize", [&] {
      auto* box = vlmtest::Control<QListWidget>(dialog.GetWidget(), kIdcLayoutList);
      box->item(1)->setSelected(true);
      box->item(3)->setSelected(true);
    });
  }

  embed->DestroyControl();
  return g_failures == 0 ? 0 : 1;
}
