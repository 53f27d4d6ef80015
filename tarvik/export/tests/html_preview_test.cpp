// The template preview with the real browser module: a template page rendered off screen into a
// thumbnail, the network refused (a page that asks a local server for a picture never reaches it),
// and the private folder of the preview's files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <cstdlib>
#include <filesystem>

#include "export/html_plugin.h"
#include "export/html_template_page.h"
#include "export/page_snapshot.h"
#include "html_pages_support.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plugin_wizard.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace plat;
using namespace tarvik;
namespace fs = std::filesystem;

// Before the application exists: the browser engine shares GL contexts and, as these tests run as
// root, starts without its sandbox.
[[maybe_unused]] const bool kWebEngineReady = [] {
  // This runs while globals are initialised, ahead of main. The final 1 overwrites a value already
  // in the environment.
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // The final 0 keeps flags the caller has already exported, so a run can be given other browser
  // flags from outside.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging", 0);
  // Qt honours this attribute only if it is set before the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  return true;
}();
VLM_USE_QT_APPLICATION();
// The preview's browser engine ends with the application after the last test.
VLM_END_QT_APPLICATION_AFTER_TESTS();

// A TCP listener on 127.0.0.1 that only counts the connections made to it.
class CountingServer {
 public:
  // The address is zeroed, so its port is 0 and the kernel picks a free one; getsockname then
  // writes the chosen port back. If any step fails, port() stays 0, which is why the tests assert
  // a port above 0 before using the server.
  CountingServer() {
    // SOCK_NONBLOCK lets Accepted() drain the queue without hanging, and SOCK_CLOEXEC keeps the
    // listener out of programs started from this process.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~CountingServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Connections accepted so far.
  int Accepted() {
    // The kernel completes connections into the listen queue by itself, so nothing has to call
    // accept while a page loads. Each call drains what has queued up and adds it to the running
    // total; accept4 returns -1 once the queue is empty.
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) break;
      ::close(client);
      ++accepted_;
    }
    return accepted_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  int accepted_ = 0;
};

class HtmlPreviewTest : public vlmtest::IsolatedTest {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs without the English
  // library.
  void SetUp() override {
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    templates_ = env_.path("templates");
    fs::create_directories(templates_);
    folderHost_ = std::make_unique<htmlpagestest::TemplatesFolderHost>(templates_);
    plugin_.Attach(new CHTMLPlugin(nullptr));
  }
  fs::path templates_;
  std::unique_ptr<htmlpagestest::TemplatesFolderHost> folderHost_;
  // Declared after folderHost_, so it is destroyed first and the host outlives this reference to
  // the plugin.
  ComPtr<CHTMLPlugin> plugin_;
};

TEST_F(HtmlPreviewTest, TheBrowserModuleLoadsBesideTheEngine) {
  std::string error;
  std::unique_ptr<IPageSnapshotter> browser = CreatePageSnapshotter(&error);
  ASSERT_NE(browser, nullptr) << error;
  EXPECT_TRUE(browser->RefusedRequests().empty());
}

TEST_F(HtmlPreviewTest, TheBrowserRefusesEveryAddressThatIsNoLocalFile) {
  CountingServer server;
  ASSERT_GT(server.port(), 0);
  std::unique_ptr<IPageSnapshotter> browser = CreatePageSnapshotter();
  ASSERT_NE(browser, nullptr);
  const std::string remote = "http://127.0.0.1:" + std::to_string(server.port()) + "/index.htm";
  bool answered = false;
  // Starts as a valid 1x1 image, so the null check below passes only if the callback really
  // delivered a null picture.
  QImage picture(1, 1, QImage::Format_RGB32);
  browser->Snapshot(remote, 320, 240, [&](const std::string& url, const QImage& image) {
    answered = true;
    EXPECT_EQ(url, remote);
    picture = image;
  });
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return answered; }, 60000));
  EXPECT_TRUE(picture.isNull()) << "a refused page gives no picture";
  // Comparing the whole list also proves that the address was recorded once and nothing else was
  // refused.
  EXPECT_EQ(browser->RefusedRequests(), std::vector<std::string>{remote});
  EXPECT_EQ(server.Accepted(), 0) << "no request went out";
}

TEST_F(HtmlPreviewTest, APageIsDrawnOffScreenAndItsRemotePictureIsNeverFetched) {
  CountingServer server;
  ASSERT_GT(server.port(), 0);
  const std::string remote = "http://127.0.0.1:" + std::to_string(server.port()) + "/cover.png";
  vlmtest::WriteFile(templates_ / "remote.tkx",
                     htmlpagestest::StartPackage("<html><body style=\"background:#c03030;margin:0\">"
                                                 "<h1 style=\"color:white\">Preview</h1>"
                                                 "<img src=\"" + remote + "\" width=\"50\" height=\"50\">"
                                                 "</body></html>"));
  // Lives outside the lambda because the folder is checked again after the sheet has closed.
  std::string privateFolder;
  plugintest::PluginWizardSheet sheet("HTML export");
  ASSERT_EQ(sheet.AddPluginPages(plugin_.Get()), 3);
  vlmtest::RunModal(sheet, [&] {
    CTemplatePresetPage& page = plugin_->TemplatePage();
    // Waits for any state other than rendering, so a failed preview ends the wait too; the next
    // assertion tells the two apart.
    EXPECT_TRUE(vlmtest::PumpUntil(
        [&] { return page.PreviewStateValue() != CTemplatePresetPage::kPreviewRendering; }, 60000));
    ASSERT_EQ(page.PreviewStateValue(), CTemplatePresetPage::kPreviewShown);
    privateFolder = page.TempFolderPath();
    struct stat st {};
    ASSERT_EQ(::stat(privateFolder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions; 0700 gives group and others no
    // access.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the preview's folder is the user's alone";
    EXPECT_TRUE(fs::exists(page.TempPageFile()));

    const QImage* thumbnail = page.CachedThumbnail(page.KeyOnShow());
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_FALSE(thumbnail->isNull());
    // The page's red background fills the thumbnail's middle.
    const QColor middle = thumbnail->pixelColor(thumbnail->width() / 2, thumbnail->height() * 3 / 4);
    // The background #c03030 has red 192 and green 48, so the limits leave room for scaling. A
    // blank white page would pass on red but fail on green, which is 255 there.
    EXPECT_GT(middle.red(), 150) << middle.name().toStdString();
    EXPECT_LT(middle.green(), 90) << middle.name().toStdString();

    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(server.Accepted(), 0) << "no request went out";
  EXPECT_FALSE(privateFolder.empty());
  // An empty path does not exist either, so the check above keeps this one from passing when the
  // lambda returned before storing the folder.
  EXPECT_FALSE(fs::exists(privateFolder)) << "the preview's files go with the wizard";
}

}  // namespace
