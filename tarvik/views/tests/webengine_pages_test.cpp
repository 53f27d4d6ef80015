// The catalog's pages in a real browser engine: the engine registered as an installer does it,
// a catalog made through COM, and every page kind loaded through the WebEngine host's scheme
// handler. The checks read the DOM: relative links resolve against the catalog's address, every
// picture loads, no script error is logged, window.external reaches the host, and the texts of a
// hostile catalog stay text.
#include <gtest/gtest.h>

#include <QWebEngineProfile>

#include "catalog_fixture.h"
#include "page_catalog.h"
#include "web_test_support.h"

namespace {

using namespace plat;

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new webtest::WebEngineEnvironment({"tarvik"}));

class RecordingHost : public vlmweb::ExternalHost {
 public:
  void Play(long long disc, int track) override { calls << QStringLiteral("play %1 %2").arg(disc).arg(track); }
  void Queue(long long disc, int track) override { calls << QStringLiteral("queue %1 %2").arg(disc).arg(track); }
  void Go(const QString& url) override { calls << QStringLiteral("go %1").arg(url); }
  QStringList calls;
};

class WebEnginePagesTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = NewCatalog("My Music.tkb");
    ASSERT_TRUE(db_);
    ASSERT_EQ(pagetest::FillPageCatalog(db_.Get()), S_OK);
    base_ = "tarvik:" + QString::fromUtf8(QUrl::toPercentEncoding(
                            QString::fromStdString(env_.path("My Music.tkb").string()), "/"));
    page_ = std::make_unique<vlmweb::CatalogWebPage>(webtest::ProcessProfile({"tarvik"}, &handler_), &host_);
    driver_ = std::make_unique<webtest::PageDriver>(page_.get());
  }
  void TearDown() override {
    driver_.reset();
    page_.reset();
    vlmtest::PumpUntil([&] { return handler_->PendingRequests() == 0; }, 10000);
    if (db_) db_->Close();
    db_.Reset();
  }

  QString Url(const QString& query) const { return base_ + "?" + query; }

  // Loads a page and checks what every page must do; the page's text for further checks.
  QString LoadPage(const QString& query) {
    page_->ClearConsole();
    EXPECT_TRUE(driver_->Load(Url(query))) << query.toStdString();
    EXPECT_TRUE(driver_->EvalUntilTrue("Array.from(document.images).every(i => i.complete)"))
        << query.toStdString() << ": pictures still loading";
    const QString broken = driver_->Eval(
        "Array.from(document.images).filter(i => i.naturalWidth == 0).map(i => i.src).join(' ')").toString();
    EXPECT_TRUE(broken.isEmpty()) << query.toStdString() << ": pictures that did not load: " << broken.toStdString();
    // Every relative link has become an address of this catalog.
    const QString foreign = driver_->Eval(
        QStringLiteral("Array.from(document.links).map(a => a.href).filter(h => h.startsWith('tarvik:') && "
                       "!h.startsWith(%1)).join(' ')").arg(webtest::PageDriver::Quoted(base_))).toString();
    EXPECT_TRUE(foreign.isEmpty()) << query.toStdString() << ": links elsewhere: " << foreign.toStdString();
    EXPECT_TRUE(page_->ConsoleErrors().isEmpty())
        << query.toStdString() << ": " << page_->ConsoleErrors().join('\n').toStdString();
    return driver_->Eval("document.body ? document.body.innerText : ''").toString();
  }

  ComPtr<tarvik::ICatalogDatabase> db_;
  QString base_;
  RecordingHost host_;
  vlmweb::ProtocolSchemeHandler* handler_ = nullptr;
  std::unique_ptr<vlmweb::CatalogWebPage> page_;
  std::unique_ptr<webtest::PageDriver> driver_;
};

TEST_F(WebEnginePagesTest, EveryPageKindLoadsWithItsLinksAndPictures) {
  struct Case {
    const char* query;
    const char* shows;
  } cases[] = {
      {"home=1", "Northern Lights"},
      {"disc=0A1B2C3D", "Polar Night"},
      {"disc=00000021&partial=1", "Crossroads"},
      {"disc=0A1B2C3D&track=2", "Polar Night"},
      {"artistinfo=Kestrel%20Quartet", "Kestrel Quartet"},
      {"artist=Kestrel%20Quartet", "Kestrel Quartet"},
      {"report=genre", "Rock"},
  };
  for (const Case& c : cases) {
    const QString text = LoadPage(c.query);
    EXPECT_TRUE(text.contains(c.shows)) << c.query << ":\n" << text.left(1500).toStdString();
  }
}

TEST_F(WebEnginePagesTest, TheAlbumPageShowsItsCoverAndTheStyleSheetApplies) {
  LoadPage("disc=0A1B2C3D");
  EXPECT_GE(driver_->Eval("Array.from(document.images).filter(i => i.src.includes('cover=1')).length").toInt(), 1);
  // The theme's sheet sets the page's background; without it the body would be transparent.
  EXPECT_NE(driver_->Eval("getComputedStyle(document.body).backgroundColor").toString(), "rgba(0, 0, 0, 0)");
}

TEST_F(WebEnginePagesTest, AlbumLinksOfTheStartPageOpenTheAlbumPage) {
  LoadPage("home=1");
  ASSERT_TRUE(driver_->ClickAndWait("a[href*='disc=0A1B2C3D' i]"))
      << driver_->Eval("Array.from(document.links).map(a => a.href).join('\\n')").toString().toStdString();
  EXPECT_TRUE(page_->url().toEncoded().toLower().contains("disc=0a1b2c3d")) << page_->url().toEncoded().toStdString();
  EXPECT_TRUE(driver_->Eval("document.body.innerText").toString().contains("Polar Night"));
}

TEST_F(WebEnginePagesTest, PlayLinksReachTheHostThroughWindowExternal) {
  LoadPage("disc=0A1B2C3D");
  const int links = driver_->Eval("document.querySelectorAll('a[onclick*=\"window.external.play\"]').length").toInt();
  ASSERT_GT(links, 0) << "the album page has a play link";
  // The call carries the numbers the link builder wrote (the disc id, 0 for the whole album, and
  // the track number, 0 for the album).
  const QString args = driver_->Eval(
      "document.querySelector('a[onclick*=\"window.external.play\"]').getAttribute('onclick')"
      ".match(/play\\((-?\\d+),\\s*(-?\\d+)\\)/).slice(1).join(' ')").toString();
  ASSERT_FALSE(args.isEmpty());
  driver_->Eval("document.querySelector('a[onclick*=\"window.external.play\"]').click()");
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !host_.calls.isEmpty(); }, 10000));
  EXPECT_EQ(host_.calls, QStringList{"play " + args});
  EXPECT_TRUE(page_->url().toEncoded().endsWith("disc=0A1B2C3D")) << "the click did not navigate";
}

TEST_F(WebEnginePagesTest, AMissingCatalogShowsTheErrorPage) {
  page_->ClearConsole();
  ASSERT_TRUE(driver_->Load("tarvik:/nowhere/missing.tkb?disc=0A1B2C3D"));
  EXPECT_TRUE(driver_->Eval("document.body.innerText").toString().contains("catalog file was not found"));
}

TEST_F(WebEnginePagesTest, TheHostileCatalogShowsItsTextsAsText) {
  ASSERT_EQ(pagetest::AddHostileAlbum(db_.Get()), S_OK);
  for (const char* query : {"disc=00000666", "disc=00000666&track=1", "home=1", "report=genre",
                            "genre=javascript%3Awindow.pwned%3D3"}) {
    page_->ClearConsole();
    ASSERT_TRUE(driver_->Load(Url(query))) << query;
    // Give any script that got in every chance to run: pictures, frames and handlers.
    driver_->EvalUntilTrue("Array.from(document.images).every(i => i.complete)");
    driver_->Eval("document.querySelectorAll('b, img, a').forEach(e => e.dispatchEvent(new MouseEvent('mouseover')))");
    EXPECT_EQ(driver_->Eval("typeof window.pwned").toString(), "undefined") << query;
    EXPECT_NE(driver_->Eval("document.title").toString(), "pwned") << query;
    EXPECT_EQ(driver_->Eval("document.querySelectorAll('iframe, script:not([src])').length").toInt(),
              driver_->Eval("document.querySelectorAll('script:not([src])').length").toInt())
        << query << ": an iframe from a record";
  }
  ASSERT_TRUE(driver_->Load(Url("disc=00000666")));
  const QString text = driver_->Eval("document.body.innerText").toString();
  EXPECT_TRUE(text.contains("<script>document.title='pwned'")) << text.left(500).toStdString();
  EXPECT_TRUE(text.contains("\"Quotes\" & 'apostrophes'"));
}

}  // namespace
