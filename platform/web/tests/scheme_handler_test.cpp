// The WebEngine host: pages, pictures and style sheets of a registered protocol handler reach a
// real browser engine, relative links resolve against the page's address, window.external
// reaches the host, script errors are kept, and requests the page gives up are aborted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <cstdlib>

#include "fake_protocol.h"
#include "web_test_support.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"
#include "vlmweb/catalog_web_page.h"
#include "vlmweb/protocol_scheme_handler.h"

namespace {

using namespace plat;

// Initialising this variable registers the environment before main runs, and GoogleTest then owns
// it. "nohandler" is made known to WebEngine but has no protocol handler, which the failure test
// needs.
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new webtest::WebEngineEnvironment({"fakeproto", "nohandler"}));

// Keeps the calls as text in the order they arrive, so one list comparison checks names, arguments
// and order.
class RecordingHost : public vlmweb::ExternalHost {
 public:
  void Play(long long disc, int track) override { calls << QStringLiteral("play %1 %2").arg(disc).arg(track); }
  void Queue(long long disc, int track) override { calls << QStringLiteral("queue %1 %2").arg(disc).arg(track); }
  void Go(const QString& url) override { calls << QStringLiteral("go %1").arg(url); }
  QStringList calls;
};

// Encodes a picture of one colour in memory, so a test can recognise it in the page by its width.
std::string PngOf(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class SchemeHandlerTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    cookie_ = webtest::RegisterFakeProtocol();
    // The profile and its handler are made on the first call and shared by later tests, while
    // handler_ is filled in on each call. The schemes must be among those the environment
    // registered before the application existed.
    page_ = std::make_unique<vlmweb::CatalogWebPage>(webtest::ProcessProfile({"fakeproto", "nohandler"}, &handler_), &host_);
    driver_ = std::make_unique<webtest::PageDriver>(page_.get());
  }
  void TearDown() override {
    // The order matters. The driver holds a bare pointer to the page, so it goes first. Deleting
    // the page gives up its open requests, but their objects go through deleteLater, so the loop
    // must run until none is pending. Only then are the class object and the table, which requests
    // depend on, taken away.
    driver_.reset();
    page_.reset();
    vlmtest::PumpUntil([&] { return handler_->PendingRequests() == 0; }, 5000);
    CoRevokeClassObject(cookie_);
    webtest::FakeResources().clear();
  }

  bool Load(const QString& url) { return driver_->Load(url); }
  QVariant Eval(const QString& script) { return driver_->Eval(script); }
  bool EvalUntilTrue(const QString& script) { return driver_->EvalUntilTrue(script); }

  DWORD cookie_ = 0;
  // Declared before page_ because the page keeps a pointer to it and members are destroyed in
  // reverse order.
  RecordingHost host_;
  // Owned by the shared profile, not by the test.
  vlmweb::ProtocolSchemeHandler* handler_ = nullptr;
  std::unique_ptr<vlmweb::CatalogWebPage> page_;
  std::unique_ptr<webtest::PageDriver> driver_;
};

// The links and pictures hold only a query, so they depend on the page's own address. Each onclick
// returns false to stop the link from being followed.
constexpr char kPage[] = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Start</title>
<link rel="stylesheet" href="?css=1" type="text/css"></head>
<body><h1 id="h">Music</h1><img id="star" src="?res=fullstar"><img id="missing" src="?res=nothing">
<a id="album" href="?disc=0A1B2C3D">Album</a>
<a id="play" href="#" onclick="window.external.play(305419896,2);return false;">play</a>
<a id="queue" href="#" onclick="window.external.queue(-5,0);return false;">queue</a>
<a id="go" href="https://example.org/x" onclick="window.external.go('https://example.org/x');return false;">go</a>
</body></html>)";

void ServeCatalogPage() {
  auto& resources = webtest::FakeResources();
  // The keys keep "%20" because the host passes on the fully encoded URL and the fake does not
  // decode it. "?res=nothing" is left out on purpose, so that one picture fails.
  resources["/music/My%20CDs.tkb"] = {"text/html", kPage};
  resources["/music/My%20CDs.tkb?res=fullstar"] = {"image/png", PngOf(15, 15, Qt::red)};
  resources["/music/My%20CDs.tkb?css=1"] = {"text/css", "h1 { color: rgb(1, 2, 3); }"};
}

TEST_F(SchemeHandlerTest, APageItsPicturesAndItsStyleSheetLoadThroughTheHandler) {
  ServeCatalogPage();
  ASSERT_TRUE(Load("fakeproto:/music/My%20CDs.tkb"));
  EXPECT_EQ(Eval("document.title").toString(), "Start");
  EXPECT_EQ(Eval("document.contentType").toString(), "text/html");
  EXPECT_TRUE(EvalUntilTrue("document.getElementById('star').complete && "
                            "document.getElementById('star').naturalWidth == 15"));
  // The style sheet applies only when it arrives as text/css.
  EXPECT_TRUE(EvalUntilTrue("getComputedStyle(document.getElementById('h')).color == 'rgb(1, 2, 3)'"));
  // A picture the handler does not have fails as a picture, not the page.
  EXPECT_TRUE(EvalUntilTrue("document.getElementById('missing').complete"));
  // `complete` is also true for a picture that failed, so the width of 0 is what tells failure
  // from success.
  EXPECT_EQ(Eval("document.getElementById('missing').naturalWidth").toInt(), 0);
  EXPECT_TRUE(page_->ConsoleErrors().isEmpty()) << page_->ConsoleErrors().join('\n').toStdString();
}

// The href and src properties give the resolved address, not the attribute's text. A link with
// only a query replaces the query and keeps the path, which works because the scheme is registered
// with path syntax.
TEST_F(SchemeHandlerTest, RelativeLinksResolveAgainstTheCatalogPath) {
  ServeCatalogPage();
  ASSERT_TRUE(Load("fakeproto:/music/My%20CDs.tkb"));
  EXPECT_EQ(Eval("document.getElementById('album').href").toString(), "fakeproto:/music/My%20CDs.tkb?disc=0A1B2C3D");
  EXPECT_EQ(Eval("document.getElementById('star').src").toString(), "fakeproto:/music/My%20CDs.tkb?res=fullstar");
}

TEST_F(SchemeHandlerTest, FollowingARelativeLinkLoadsTheNextPageThroughTheHandler) {
  ServeCatalogPage();
  webtest::FakeResources()["/music/My%20CDs.tkb?disc=0A1B2C3D"] = {"text/html",
                                                                  "<html><head><title>Album</title></head></html>"};
  ASSERT_TRUE(Load("fakeproto:/music/My%20CDs.tkb"));
  bool finished = false;
  // Connected before the click so that the end of the load cannot be missed. The flag says only
  // that a load ended; the address and title checked below show that it was the right one.
  QObject::connect(page_.get(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
  Eval("document.getElementById('album').click()");
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return finished; }));
  EXPECT_EQ(QString::fromLatin1(page_->url().toEncoded()), "fakeproto:/music/My%20CDs.tkb?disc=0A1B2C3D");
  EXPECT_EQ(Eval("document.title").toString(), "Album");
}

TEST_F(SchemeHandlerTest, WindowExternalCallsReachTheHost) {
  ServeCatalogPage();
  ASSERT_TRUE(Load("fakeproto:/music/My%20CDs.tkb"));
  Eval("document.getElementById('play').click(); document.getElementById('queue').click();"
       "document.getElementById('go').click();");
  // The calls cross the web channel asynchronously, so they may arrive after Eval has returned.
  // The negative id and track 0 show that such values pass through unchanged.
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return host_.calls.size() == 3; }, 10000)) << host_.calls.join(", ").toStdString();
  EXPECT_EQ(host_.calls, (QStringList{"play 305419896 2", "queue -5 0", "go https://example.org/x"}));
  // The clicks did not navigate anywhere.
  EXPECT_EQ(QString::fromLatin1(page_->url().toEncoded()), "fakeproto:/music/My%20CDs.tkb");
}

TEST_F(SchemeHandlerTest, ScriptErrorsOfThePageAreKept) {
  // The inline script runs while the page is being parsed, so its error belongs to the load that
  // the next line waits for.
  webtest::FakeResources()["/e.tkb"] = {"text/html", "<html><body><script>notDefined();</script></body></html>"};
  ASSERT_TRUE(Load("fakeproto:/e.tkb"));
  ASSERT_EQ(page_->ConsoleErrors().size(), 1);
  EXPECT_TRUE(page_->ConsoleErrors().front().contains("notDefined")) << page_->ConsoleErrors().front().toStdString();
}

// The two addresses fail at different points. The first starts a protocol object whose worker
// reports the missing resource, and Finish then fails the job. The second fails in requestStarted,
// before any pending request is made.
TEST_F(SchemeHandlerTest, AddressesWithoutAnswerFailTheLoad) {
  struct Case {
    const char* url;
    const char* what;
  } cases[] = {
      {"fakeproto:/missing.tkb", "the handler reports a failure"},
      {"nohandler:/x.tkb", "no handler is registered for the scheme"},
  };
  for (const Case& c : cases) EXPECT_FALSE(Load(c.url)) << c.what;
}

TEST_F(SchemeHandlerTest, ARequestThePageGivesUpIsAbortedWithoutWaiting) {
  webtest::FakeResources()["/s.tkb"] = {"text/html", "<html><body><img src=\"?stall\"></body></html>"};
  webtest::FakeResources()["/t.tkb"] = {"text/html", "<html><body>next</body></html>"};
  const int abortsBefore = webtest::FakeAborts();
  const int startsBefore = webtest::FakeStarts();
  // Not the driver's Load, which would wait for a loadFinished that the stalled picture holds
  // back.
  page_->load(QUrl("fakeproto:/s.tkb"));
  // Two starts are the page and its picture. One pending request means that the page has been
  // answered and only the picture is still open.
  ASSERT_TRUE(vlmtest::PumpUntil(
      [&] { return handler_->PendingRequests() == 1 && webtest::FakeStarts() == startsBefore + 2; }, 10000));
  // Leaving the page destroys the picture's job, which makes the pending request abort its
  // protocol object.
  ASSERT_TRUE(Load("fakeproto:/t.tkb"));
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return webtest::FakeAborts() == abortsBefore + 1; }, 10000));
  // The count drops in the request's destructor, which deleteLater leaves to the event loop, so it
  // has to be pumped for rather than read at once.
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return handler_->PendingRequests() == 0; }, 10000));
}

}  // namespace
