// Pictures of the album list as a person sees it inside its host: the thumbnail view with covers
// made by the loader, a report with an expanded set and a run of selected rows, the small
// thumbnails of view 3, and the stars under the pointer. Run as `albumlist_paint_shots <folder>`.
#include <QApplication>

#include "albumlist/list_ctrl.h"
#include "albumlist/list_paint.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/tk_database.h"
#include "plat/text/text.h"
#include "views/catalog_request.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using plat::ComPtr;

struct Page {
  ComPtr<CTarvikListCtrl> control;
  std::unique_ptr<albumtest::TestHostWindow> window;
  ComPtr<albumtest::TestPageSite> site;
};

Page Show(int view, const std::string& url, albumtest::TestCatalogHost* host) {
  WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", static_cast<plat::DWORD>(view));
  Page page;
  page.window = std::make_unique<albumtest::TestHostWindow>();
  page.window->resize(780, 430);
  page.window->SetAddress(url);
  page.site = albumtest::TestPageSite::Make(url);
  page.site->external = ComPtr<plat::IUnknown>(static_cast<ICatalogHost*>(host));
  page.control = CTarvikListCtrl::Create();
  ComPtr<IAlbumListControl> embed;
  page.control->QueryInterface(IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf()));
  QWidget* widget = nullptr;
  embed->CreateControl(page.site.Get(), page.window->Content(), &widget);
  page.window->Embed(widget);
  page.window->show();
  vlmtest::Settle(page.window.get());
  return page;
}

// Waits until the loader has made the covers and the list has repainted.
void WaitForCovers(CTarvikListCtrl& c) {
  vlmtest::PumpUntil([&] {
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    return c.loaderThread == nullptr;
  });
  vlmtest::PumpUntil([] { return false; }, 300);
}

int Column(const CTarvikListCtrl& c, int tableRow) {
  for (int k = 0; k < c.columnCount; ++k) {
    if (c.columns[static_cast<std::size_t>(k)] == tableRow) return k;
  }
  return -1;
}

int RowOf(const CTarvikListCtrl& c, plat::DWORD id) { return c.listView.FindItemData(id); }

void Close(Page& page) {
  ComPtr<IAlbumListControl> embed;
  page.control->QueryInterface(IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf()));
  embed->DestroyControl();
  page.window.reset();
}

}  // namespace

int main(int argc, char** argv) {
  QString folder;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;
  vlmtest::TempEnv env;
  const std::string path = env.path("shelf.tkb").string();
  ComPtr<CTKDatabase> engine = CTKDatabase::Make();
  ComPtr<ICatalogDatabase> db;
  engine->QueryInterface(ICatalogDatabase::kIid, reinterpret_cast<void**>(db.ReleaseAndGetAddressOf()));
  if (plat::FAILED(db->Create(plat::Utf8ToUtf16(path).c_str()))) return 1;
  for (const albumtest::DiscSpec& disc : albumtest::SampleShelf()) albumtest::AddDisc(db.Get(), disc);
  ComPtr<albumtest::TestCatalogHost> host = albumtest::TestCatalogHost::Make();
  host->database = db;
  const std::string url = BuildCatalogUrl(path) + "?term=All";
  int failures = 0;

  {
    // Thumbnails, with a block of two selected covers.
    Page page = Show(0, url, host.Get());
    CTarvikListCtrl& c = *page.control;
    WaitForCovers(c);
    c.listView.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    c.listView.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    vlmtest::Settle(page.window.get());
    failures += !vlmtest::SavePicture(vlmtest::GrabFromScreen(page.window.get()), folder, "albumlist_thumbnails");
    Close(page);
  }
  {
    // Album rows: a set expanded into its discs, three selected rows sharing one frame, and the
    // stars of one row under the pointer.
    Page page = Show(1, url, host.Get());
    CTarvikListCtrl& c = *page.control;
    c.interactiveRatings = plat::TRUE;
    for (int row = 0; row < c.listView.GetItemCount(); ++row) {
      if (IsGroupRowId(c.listView.GetItemData(row)) && c.itemStore.Find(c.listView.GetItemData(row))->memberIds.size() == 3) {
        c.listView.ToggleSet(row, 1);
        break;
      }
    }
    for (int row = 0; row < 3; ++row) c.listView.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    const int rating = Column(c, kColumnRating);
    const int hoverRow = c.listView.GetItemCount() - 1;
    if (rating >= 0) {
      const QRect cell = c.listView.GetSubItemRect(hoverRow, rating);
      c.listView.OnMouseMove(QPoint(cell.left() + 2 + 17 * 3 + 10, cell.center().y()), Qt::NoModifier);
    } else {
      std::fprintf(stderr, "no rating column in the album view\n");
      ++failures;
    }
    vlmtest::Settle(page.window.get());
    failures += !vlmtest::SavePicture(vlmtest::GrabFromScreen(page.window.get()), folder, "albumlist_expanded_set_and_star_hover");
    Close(page);
  }
  {
    // Small covers at the start of each row; the discs of an expanded set show none.
    Page page = Show(3, url, host.Get());
    CTarvikListCtrl& c = *page.control;
    WaitForCovers(c);
    for (int row = 0; row < c.listView.GetItemCount(); ++row) {
      if (IsGroupRowId(c.listView.GetItemData(row))) {
        c.listView.ToggleSet(row, 1);
        break;
      }
    }
    const int row = RowOf(c, 0x1002);
    if (row >= 0) c.listView.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    vlmtest::Settle(page.window.get());
    failures += !vlmtest::SavePicture(vlmtest::GrabFromScreen(page.window.get()), folder, "albumlist_small_thumbnails");
    Close(page);
  }
  return failures == 0 ? 0 : 1;
}
