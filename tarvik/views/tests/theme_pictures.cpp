// Pictures of the default theme's pages as a person sees them: the engine registered as an
// installer does it, a small catalog, and every page kind loaded through the WebEngine host's
// scheme handler into a window on the screen. Run as `views_theme_pictures <output folder>`.
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <string>

#include "page_catalog.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "web_test_support.h"

// The page's compositor paints after the load has finished; the screen is read once it had time.
void WaitForPaint(QWidget* view) {
  QElapsedTimer shown;
  shown.start();
  vlmtest::PumpUntil([&] { return shown.elapsed() > 800; });
  vlmtest::Settle(view);
}

// Each page kind in a view on the screen; the number of pictures that could not be made. The view
// and its page are gone when it returns.
int ShootPages(const QString& base, const QString& folder) {
  vlmweb::ProtocolSchemeHandler* handler = nullptr;
  QWebEngineView view;
  auto* page = new vlmweb::CatalogWebPage(webtest::ProcessProfile({"tarvik"}, &handler), nullptr, &view);
  view.setPage(page);
  view.resize(1100, 1000);
  view.show();
  webtest::PageDriver driver(page);

  struct Shot {
    const char* name;
    const char* query;
    bool second = false;  // also the part below the first screen
  } shots[] = {
      {"theme_start", "home=1", true},
      {"theme_album", "disc=0A1B2C3D", true},
      {"theme_album_set", "disc=00000021&partial=1"},
      {"theme_album_quickview", "disc=0A1B2C3D&quickview=1"},
      {"theme_track", "disc=0A1B2C3D&track=2"},
      {"theme_artist", "artistinfo=Kestrel%20Quartet"},
      {"theme_query", "_artistsort=Kestrel%20Quartet&term=Kestrel%20Quartet"},
      {"theme_report", "report=genre"},
      {"theme_hostile", "disc=00000666"},
      {"theme_error", "disc=00ABCDEF"},
  };
  int failures = 0;
  for (const Shot& s : shots) {
    if (!driver.Load(base + "?" + s.query)) {
      std::fprintf(stderr, "%s did not load\n", s.name);
      ++failures;
      continue;
    }
    driver.EvalUntilTrue("Array.from(document.images).every(i => i.complete)");
    WaitForPaint(&view);
    // The document as the browser parsed it, beside the picture, for a person to read.
    QFile html(folder + "/" + s.name + ".html");
    if (html.open(QIODevice::WriteOnly))
      html.write(driver.Eval("document.documentElement.outerHTML").toString().toUtf8());
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&view), folder, s.name)) ++failures;
    if (s.second) {
      driver.Eval("window.scrollTo(0, 900); true");
      driver.EvalUntilTrue("window.scrollY > 0");
      WaitForPaint(&view);
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&view), folder, (std::string(s.name) + "_below").c_str()))
        ++failures;
    }
    const QStringList errors = page->ConsoleErrors();
    if (!errors.isEmpty()) std::fprintf(stderr, "%s: %s\n", s.name, errors.join('\n').toUtf8().constData());
  }
  view.close();
  vlmtest::PumpUntil([&] { return handler->PendingRequests() == 0; }, 10000);
  return failures;
}

int main(int argc, char** argv) {
  webtest::PrepareWebEngine({"tarvik"});
  QString folder;
  if (int rc = vlmtest::StartPictureProgram(argc, argv, &folder)) return rc;
  vlmtest::TempEnv env;  // a registry and folders of the program's own

  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  if (regsvr.Wait() != 0) {
    std::fprintf(stderr, "registration failed: %s\n", regsvr.output().c_str());
    return 1;
  }
  const std::string path = env.path("My Music.tkb").string();
  {
    plat::ComPtr<tarvik::ICatalogDatabase> db;
    if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK ||
        db->Create(reinterpret_cast<const plat::WCHAR*>(plat::Utf8ToUtf16(path).c_str())) != plat::S_OK ||
        pagetest::FillPageCatalog(db.Get()) != plat::S_OK || pagetest::AddHostileAlbum(db.Get()) != plat::S_OK) {
      std::fprintf(stderr, "the catalog could not be made\n");
      return 1;
    }
    db->Close();
  }
  const QString base =
      "tarvik:" + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(path), "/"));

  const int failures = ShootPages(base, folder);
  webtest::EndWebEngine();
  return failures ? 1 : 0;
}
