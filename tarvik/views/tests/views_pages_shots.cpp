// Pictures of the catalog's pages as a person sees them: the engine registered into a registry of
// its own, a catalog with covers, ratings and a two-disc set, and each page kind shown in a
// QWebEngineView through the WebEngine host, read back from the screen.
// Usage: views_pages_shots <output folder>. Prints the path of each picture; exits non-zero when a
// page did not load or a picture could not be made.
#include <QApplication>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <tuple>

#include "own_templates_folder.h"
#include "page_catalog.h"
#include "plat/com/com.h"
#include "plat/registry/registry.h"
#include "plat/text/text.h"
#include "record_writer.h"
#include "tarvik/catalog.h"
#include "vlmtest/child_process.h"
#include "vlmimg/data_folders.h"
#include "vlmtest/temp_env.h"
#include "web_test_support.h"

namespace {

int g_failures = 0;

void Fail(const std::string& what) {
  std::fprintf(stderr, "views_pages_shots: %s\n", what.c_str());
  ++g_failures;
}

class NoHost : public vlmweb::ExternalHost {
 public:
  void Play(long long, int) override {}
  void Queue(long long, int) override {}
  void Go(const QString&) override {}
};

bool RegisterEngine() {
  auto child = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  return child.Wait() == 0;
}

// Each page kind of the catalog at catalogPath in a view on the screen. The view and its page are
// gone when it returns.
void ShootPages(const QString& folder, vlmtest::TempEnv& env, const std::string& catalogPath) {
  NoHost host;
  vlmweb::ProtocolSchemeHandler* handler = nullptr;
  QWebEngineView view;
  auto* page = new vlmweb::CatalogWebPage(webtest::ProcessProfile({"tarvik"}, &handler), &host, &view);
  view.setPage(page);
  view.resize(1100, 900);
  view.show();
  webtest::PageDriver driver(page);
  const QString base = "tarvik:" + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(catalogPath), "/"));

  struct Shot {
    const char* name;
    const char* query;
  } shots[] = {
      {"start", "home=1"},
      {"album", "disc=0A1B2C3D"},
      {"album-set", "disc=00000021&partial=1"},
      {"track", "disc=0A1B2C3D&track=2"},
      {"artist", "artistinfo=Kestrel%20Quartet"},
      {"query", "artist=Kestrel%20Quartet"},
      {"collection-search", "search=1&term=Long"},
      {"report", "report=genre"},
      {"hostile-album", "disc=00000666"},
      {"hostile-track", "disc=00000666&track=2"},
      {"album-without-tracks", "disc=00000030"},
      {"album-cover-in-the-covers-folder", "disc=00000041"},
      {"album-cover-refused", "disc=00000042"},
      {"error-page", "disc=0BADBAD0"},
  };
  for (const Shot& shot : shots) {
    page->ClearConsole();
    if (!driver.Load(base + "?" + shot.query)) {
      Fail(std::string("the page did not load: ") + shot.query);
      continue;
    }
    driver.EvalUntilTrue("Array.from(document.images).every(i => i.complete)");
    vlmtest::PumpUntil([] { return false; }, 300);  // let the view paint what it loaded
    vlmtest::Settle(&view);
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&view), folder, shot.name)) ++g_failures;
    // The window's title, as a browser's title bar and bookmarks show it.
    std::printf("%s title: %s\n", shot.name, view.title().left(120).toStdString().c_str());
    for (const QString& error : page->ConsoleErrors()) Fail(std::string(shot.name) + ": " + error.toStdString());
  }
  // A theme whose query section names a tag the page does not answer: the page shows the short
  // text of the failure, without the theme's path or source. It is written into a templates
  // folder of the program's own, never into the build's.
  viewstest::OwnTemplatesFolder ownTemplates(env.path("Templates"));
  std::string templates;
  vlmimg::InitDataFolders(plat::FALSE);
  vlmimg::GetTemplatesFolder(templates);
  std::filesystem::create_directories(templates);
  vlmtest::WriteFile(std::filesystem::path(templates) / "Broken theme.tkx",
                     "tkx_version = 2; tkx_css = true;\r\n::query\r\n<p><tkx:album(top,1)>source</tkx:album></p>\r\n");
  plat::HKEY key = nullptr;
  if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "SOFTWARE\\Halvorne\\Tarvik\\Themes", plat::KEY_ALL_ACCESS, &key) ==
      plat::ERROR_SUCCESS) {
    const std::string theme = "Broken theme.tkx";
    plat::RegSetValueEx(key, "UITheme", plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(theme.c_str()),
                        static_cast<plat::DWORD>(theme.size() + 1));
    plat::RegCloseKey(key);
  }
  if (driver.Load(base + "?term=Harbour")) {
    vlmtest::Settle(&view);
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&view), folder, "template-error")) ++g_failures;
  } else {
    Fail("the page of the broken theme did not load");
  }
  view.close();
}

}  // namespace

int main(int argc, char** argv) {
  vlmtest::TempEnv env;  // registry, catalog and WebEngine's files stay in a folder of their own
  webtest::PrepareWebEngine({"tarvik"});
  QString folder;
  if (const int code = vlmtest::StartPictureProgram(argc, argv, &folder)) return code;
  if (!RegisterEngine()) {
    Fail("the engine did not register");
    return 1;
  }

  const std::string catalogPath = env.path("Music/My Music.tkb").string();
  std::filesystem::create_directories(env.path("Music"));
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  using plat::FAILED;
  if (FAILED(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db)) ||
      FAILED(db->Create(plat::Utf8ToUtf16(catalogPath).c_str())) || FAILED(pagetest::FillPageCatalog(db.Get())) ||
      FAILED(pagetest::AddHostileAlbum(db.Get())) || FAILED(pagetest::AddAlbumWithoutTracks(db.Get()))) {
    Fail("the catalog could not be made");
    return 1;
  }
  // Covers a page cannot show as they are: one whose stored form is SVG while the covers folder
  // holds a JPEG (every size shows the JPEG), and one that is SVG in both (the theme's "No cover").
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>";
  for (const auto& [id, title, coversFolder] :
       {std::tuple{plat::DWORD{0x41}, "Vector Sleeve", pagetest::JpegOf(120, 90, 0x3B8F5A)},
        std::tuple{plat::DWORD{0x42}, "Paper Sleeve", svg}}) {
    if (FAILED(cattest::RecordWriter(db.Get(), id)
                   .Text(tarvik::kFieldTitle, title)
                   .Text(tarvik::kFieldArtist, "Mira Holt")
                   .Tracks({{"Fold", 200}})
                   .Picture(u"cover", 0, svg)
                   .Picture(u"cover", 1, coversFolder)
                   .Save())) {
      Fail(std::string("the album could not be made: ") + title);
      return 1;
    }
  }

  ShootPages(folder, env, catalogPath);
  db->Close();
  webtest::EndWebEngine();
  return g_failures == 0 ? 0 : 1;
}
