// The credentials question as the user meets it: a worker's request that a server or proxy
// refuses waits while the dialog asks on the UI thread, then goes out again with what was typed.
// With VLM_SHOT_DIR set, the dialog is also saved as a picture there (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to see it as a person would).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "net_server.h"
#include "plat/resources/resources.h"
#include "plat/ui/dialog_codes.h"
#include "vlmapi/http_auth_dlg.h"
#include "vlmapi/http_request.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace vlmapi {
namespace {

using vlmtest::HttpReceived;
using vlmtest::HttpReply;
using vlmtest::HttpTestServer;

// Every test starts with the question dialog installed and ends with it removed, so no handler
// carries over into the next test. SendHttpRequest blocks its caller, so the tests that need the
// dialog go through RunWorker, which leaves this thread free to show it.
class AuthDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vlmtest::App();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary()) << vlmtest::EnglishLibraryPath();
  }
  void SetUp() override { InstallHttpQuestionDialog(); }
  void TearDown() override { RemoveHttpQuestionDialog(); }

  // Runs the request on a worker while this (the UI) thread keeps its loop going; `onDialog` acts
  // on the dialog once it is up. Answers the request's result.
  plat::DWORD RunWorker(HttpRequest* request, const std::function<void(QWidget*)>& onDialog) {
    QEventLoop loop;
    // Atomic because the worker sets it while the poll below reads it on the UI thread. It is set
    // after `result`, so seeing it true means the request has returned.
    std::atomic<bool> done{false};
    plat::DWORD result = 0;
    std::thread worker([&] {
      result = SendHttpRequest(request);
      done = true;
    });
    QTimer poll;
    bool handled = false;
    // Timers fire in whichever event loop their thread is running, so this poll also works while a
    // modal dialog spins a loop of its own. That is how `onDialog` can reach the dialog.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done) {
        loop.quit();
        return;
      }
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && !handled) {
        // Set before the call, because `onDialog` may process events and let the timer fire again.
        // Set afterwards, the same dialog could be acted on twice.
        handled = true;
        dialogThreadIsUi_ = modal->thread() == QApplication::instance()->thread();
        onDialog(modal);
      }
    });
    poll.start(10);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a hang fails the test, not the run
    loop.exec();
    // The worker writes to locals of this function by reference, so it must have ended before they
    // go. The join also makes the plain `result` fit to read here.
    worker.join();
    return result;
  }

  bool dialogThreadIsUi_ = false;
};

// Refuses until the header matches ann / s3cret exactly. The first request carries no credentials
// and gets the challenge with its realm; the repeat with the typed ones gets "welcome".
HttpTestServer::Handler Guarded() {
  return [](const HttpReceived& request) {
    if (request.Header("Authorization") != vlmtest::BasicAuthorization("ann", "s3cret"))
      return HttpReply::Challenge(false, "cddb users");
    return HttpReply::Text("welcome");
  };
}

void Aim(HttpRequest* r, std::uint16_t port) {
  r->accessType = INTERNET_OPEN_TYPE_DIRECT;
  r->host = "127.0.0.1";
  r->port = port;
  r->path = "/private";
  r->connectTimeoutMs = 2000;
  r->idleTimeoutMs = 2000;
}

// Works after a failed request too, since free accepts null. The pointers are not reset, so call
// it once per request.
void FreeOut(HttpRequest* r) {
  std::free(r->requestHeaders);
  std::free(r->responseHeaders);
  std::free(r->responseBody);
}

void SaveShot(QWidget* dialog, const char* name) {
  if (const char* folder = std::getenv("VLM_SHOT_DIR")) {
    EXPECT_TRUE(vlmtest::SavePicture(vlmtest::GrabFromScreen(dialog), QString::fromLocal8Bit(folder), name));
  }
}

TEST_F(AuthDialogTest, AWorkersQuestionIsAnsweredInTheDialogAndTheRequestGoesAgain) {
  HttpTestServer server(Guarded());
  HttpRequest request{};
  Aim(&request, server.port());
  std::string label;
  QLineEdit::EchoMode passwordMode = QLineEdit::Normal;
  plat::DWORD result = RunWorker(&request, [&](QWidget* dialog) {
    label = dialog->findChild<QLabel*>()->text().toStdString();
    // The tests rely on the order of the fields: the user name comes first, the password second.
    auto edits = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    passwordMode = edits[1]->echoMode();
    edits[0]->setText("ann");
    edits[1]->setText("s3cret");
    SaveShot(dialog, "http_auth_dlg");
    // The button is found by its dialog id, not its caption, so the text of the library in use
    // does not matter.
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->property("dlgId").toInt() == plat::IDOK) b->click();
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(request.status, 200u);
  ASSERT_NE(request.responseBody, nullptr);
  EXPECT_STREQ(request.responseBody, "welcome");
  EXPECT_TRUE(dialogThreadIsUi_);
  EXPECT_EQ(passwordMode, QLineEdit::Password) << "the password is never shown";
  EXPECT_NE(label.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << label;
  EXPECT_NE(label.find("cddb users"), std::string::npos) << label;
  FreeOut(&request);
}

TEST_F(AuthDialogTest, CancelInTheDialogEndsTheRequestAsCancelled) {
  HttpTestServer server(Guarded());
  HttpRequest request{};
  Aim(&request, server.port());
  plat::DWORD result = RunWorker(&request, [](QWidget* dialog) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->property("dlgId").toInt() == plat::IDCANCEL) b->click();
  });
  EXPECT_EQ(result, plat::ERROR_CANCELLED);
  EXPECT_EQ(request.responseBody, nullptr);
  // One request only: a cancelled question does not send the request again.
  EXPECT_EQ(server.requests().size(), 1u);
  FreeOut(&request);
}

TEST_F(AuthDialogTest, WithoutTheDialogQuestionsAreAnsweredCancelled) {
  // SetUp has installed the dialog, so it is taken away here. The request can then run directly on
  // this thread, as no dialog needs the loop.
  RemoveHttpQuestionDialog();
  HttpTestServer server(Guarded());
  HttpRequest request{};
  Aim(&request, server.port());
  EXPECT_EQ(SendHttpRequest(&request), plat::ERROR_CANCELLED);
  FreeOut(&request);
}

TEST_F(AuthDialogTest, TheQuestionSaysWhoAsksAndForWhichRealm) {
  struct Case {
    bool proxy;
    std::string realm;
    std::vector<std::string> has;
    const char* what;
  } cases[] = {
      {false, "cddb users", {"server", "db.test:8080", "cddb users"}, "server with a realm"},
      {true, "", {"proxy", "db.test:8080"}, "proxy without a realm"},
  };
  for (const Case& c : cases) {
    HttpQuestion q;
    q.proxy = c.proxy;
    q.host = "db.test";
    q.port = 8080;
    q.realm = c.realm;
    const std::string text = HttpQuestionText(q);
    for (const std::string& piece : c.has)
      EXPECT_NE(text.find(piece), std::string::npos) << c.what << ": " << text;
    // A placeholder left in the text would mean that an argument was not filled in.
    EXPECT_EQ(text.find("%s"), std::string::npos) << c.what;
    // The line break belongs to the realm: the first case must have one, and the second, with an
    // empty realm, must not.
    EXPECT_EQ(text.find('\n') != std::string::npos, !c.realm.empty()) << c.what;
  }
}

}  // namespace
}  // namespace vlmapi
