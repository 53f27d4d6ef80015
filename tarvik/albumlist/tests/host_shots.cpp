// Pictures of the album list control inside the test host as the screen shows them, for a person
// to look at: the album rows with a selection, an expanded set, small thumbnails, the thumbnail
// view and the track rows, and the thumbnail view's row tip over a record whose texts are markup. Usage: albumlist_host_shots <output folder>. Exits non-zero when a
// picture could not be made or when the control's widget is a window of its own.
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <cstdio>

#include "albumlist/album_list_widget.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/tk_database.h"
#include "plat/text/text.h"

using namespace albumtest;
using plat::ComPtr;

namespace {

QString g_out;
int g_failures = 0;

void Fail(const char* what) {
  std::fprintf(stderr, "albumlist_host_shots: %s\n", what);
  ++g_failures;
}

struct Shot {
  const char* name;
  int view;
  std::vector<plat::DWORD> selected;  // item data
  bool expandSet;                     // expand the first set row before selecting
};

void TakeShot(const Shot& shot, ComPtr<TestCatalogHost> host, const std::string& url) {
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", static_cast<plat::DWORD>(shot.view));
  TestHostWindow window;
  window.SetAddress(url);
  ComPtr<TestPageSite> site = TestPageSite::Make(url);
  site->external = ComPtr<plat::IUnknown>(static_cast<tarvik::ICatalogHost*>(host.Get()));
  ComPtr<tarvik::CTarvikListCtrl> control = tarvik::CTarvikListCtrl::Create();
  ComPtr<tarvik::IAlbumListControl> embed;
  control->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf()));
  QWidget* widget = nullptr;
  if (plat::FAILED(embed->CreateControl(site.Get(), window.Content(), &widget)) || !widget) {
    Fail("the control made no widget");
    return;
  }
  window.Embed(widget);
  window.move(40, 40);
  window.show();
  vlmtest::Settle(&window);
  if (widget->isWindow()) Fail("the control's widget is a window of its own");
  if (shot.expandSet) {
    const int setRow = control->listView.FindItemData(255);
    if (setRow < 0 || !control->listView.ToggleSet(setRow, 1)) Fail("the set did not expand");
  }
  if (!shot.selected.empty()) {
    // Rows selected as a click would, without the host's record selection expanding sets.
    for (plat::DWORD id : shot.selected) {
      const int row = control->listView.FindItemData(id);
      if (row < 0) {
        Fail("a row to select is missing");
        continue;
      }
      control->listView.SetItemState(row, tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED,
                                     tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED);
    }
  }
  widget->setFocus();
  // Thumbnails arrive from the loader thread: give it time to post them.
  vlmtest::PumpUntil([&] { return !control->loaderThread; }, 5000);
  vlmtest::Settle(&window);
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&window), g_out, shot.name)) ++g_failures;
  embed->DestroyControl();
}

// The thumbnail view's tip over a cover whose record texts are markup: the tip shows them as they
// are written.
void TakeTipShot(ComPtr<TestCatalogHost> host, const std::string& url) {
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", 0);
  TestHostWindow window;
  window.SetAddress(url);
  ComPtr<TestPageSite> site = TestPageSite::Make(url);
  site->external = ComPtr<plat::IUnknown>(static_cast<tarvik::ICatalogHost*>(host.Get()));
  ComPtr<tarvik::CTarvikListCtrl> control = tarvik::CTarvikListCtrl::Create();
  ComPtr<tarvik::IAlbumListControl> embed;
  control->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf()));
  QWidget* widget = nullptr;
  if (plat::FAILED(embed->CreateControl(site.Get(), window.Content(), &widget)) || !widget) {
    Fail("the control made no widget");
    return;
  }
  window.Embed(widget);
  window.resize(520, 360);
  window.move(40, 40);
  window.show();
  vlmtest::Settle(&window);
  vlmtest::PumpUntil([&] { return !control->loaderThread; }, 5000);
  QWidget* viewport = control->Widget()->viewport();
  const QPoint at = control->listView.GetItemRect(0).center();
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  vlmtest::PumpUntil([] { return false; }, 300);
  vlmtest::Settle(&window);
  if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&window, QMargins(0, 0, 420, 200)), g_out, "albumlist_row_tip"))
    ++g_failures;
  QToolTip::hideText();
  embed->DestroyControl();
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;
  const std::string path = env.path("shelf.tkb").string();
  ComPtr<tarvik::CTKDatabase> engine = tarvik::CTKDatabase::Make();
  ComPtr<tarvik::ICatalogDatabase> db;
  engine->QueryInterface(tarvik::ICatalogDatabase::kIid, reinterpret_cast<void**>(db.ReleaseAndGetAddressOf()));
  if (plat::FAILED(db->Create(plat::Utf8ToUtf16(path).c_str()))) {
    Fail("no catalog");
    return 1;
  }
  for (const DiscSpec& disc : SampleShelf()) {
    if (plat::FAILED(AddDisc(db.Get(), disc))) Fail("a disc was not stored");
  }
  ComPtr<TestCatalogHost> host = TestCatalogHost::Make();
  host->database = db;
  const std::string url = tarvik::BuildCatalogUrl(path) + "?term=All";
  const Shot shots[] = {
      {"albumlist_albums", 1, {0x1002, 255, 511}, false},
      {"albumlist_expanded_set", 1, {0x1A2C}, true},
      {"albumlist_small_thumbnails", 3, {0x3001}, false},
      {"albumlist_thumbnails", 0, {0x1002}, false},
      {"albumlist_tracks", 2, {2048, 2049}, false},
  };
  for (const Shot& shot : shots) TakeShot(shot, host, url);

  const std::string tipPath = env.path("tips.tkb").string();
  ComPtr<tarvik::CTKDatabase> tipEngine = tarvik::CTKDatabase::Make();
  ComPtr<tarvik::ICatalogDatabase> tipDb;
  tipEngine->QueryInterface(tarvik::ICatalogDatabase::kIid, reinterpret_cast<void**>(tipDb.ReleaseAndGetAddressOf()));
  if (plat::FAILED(tipDb->Create(plat::Utf8ToUtf16(tipPath).c_str())) ||
      plat::FAILED(AddDisc(tipDb.Get(), {0x10, "<b>Loud</b> & <img src=\"no-such-cover.png\">Co", "<i>Night</i> Train", "",
                                         "<font color=red>Folk</font>", "<u>rock</u>", 1999, 0, 0, {}, -1, ""}))) {
    Fail("no catalog for the tip");
  } else {
    ComPtr<TestCatalogHost> tipHost = TestCatalogHost::Make();
    tipHost->database = tipDb;
    TakeTipShot(tipHost, tarvik::BuildCatalogUrl(tipPath) + "?term=All");
  }
  tarvik::FreeListControlGlobals();
  return g_failures == 0 ? 0 : 1;
}
