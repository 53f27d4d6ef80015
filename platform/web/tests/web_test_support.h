#pragma once
// What tests of pages in WebEngine share: the process set-up WebEngine needs before the
// application exists, and a page driver that loads an address and asks the page's script.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cstdlib>
#include <utility>

#include "vlmtest/ui_support.h"
#include "vlmweb/catalog_web_page.h"
#include "vlmweb/protocol_scheme_handler.h"

namespace webtest {

// Before the application: the schemes, the shared GL contexts, and no sandbox (tests run as
// root, where WebEngine's sandbox cannot start).
inline void PrepareWebEngine(const QList<QByteArray>& schemes) {
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-logging", 0);
  vlmweb::RegisterProtocolSchemes(schemes);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace detail {
struct ProcessProfileSlot {
  QWebEngineProfile* profile = nullptr;
  vlmweb::ProtocolSchemeHandler* handler = nullptr;  // a child of the profile
};
inline ProcessProfileSlot& TheProcessProfile() {
  static ProcessProfileSlot slot;
  return slot;
}
}  // namespace detail

// One off-the-record profile for the process, serving the schemes through the registered handlers,
// made at the first call and kept until EndWebEngine.
inline QWebEngineProfile* ProcessProfile(const QList<QByteArray>& schemes, vlmweb::ProtocolSchemeHandler** handler) {
  detail::ProcessProfileSlot& slot = detail::TheProcessProfile();
  if (!slot.profile) {
    slot.profile = new QWebEngineProfile();
    slot.handler = new vlmweb::ProtocolSchemeHandler(slot.profile);
    vlmweb::InstallProtocolSchemes(slot.profile, schemes, slot.handler);
  }
  if (handler) *handler = slot.handler;
  return slot.profile;
}

// Deletes the process's profile, once every page of it is deleted.
inline void DeleteProcessProfile() {
  detail::ProcessProfileSlot& slot = detail::TheProcessProfile();
  delete slot.profile;
  slot = {};
}

// Takes WebEngine down before the process ends, in the order it needs: the process's profile (every
// page of it must be deleted by then), then the application, with whose end the engine's threads
// end. Programs call it before main returns; test programs have WebEngineEnvironment do it.
inline void EndWebEngine() {
  DeleteProcessProfile();
  vlmtest::EndApp();
}

// A test program's WebEngine: set up before the first test, taken down after the last one (the
// profile, then the application); an engine thread still running then fails the program.
class WebEngineEnvironment : public ::testing::Environment {
 public:
  explicit WebEngineEnvironment(QList<QByteArray> schemes) : schemes_(std::move(schemes)) {}
  void SetUp() override {
    PrepareWebEngine(schemes_);
    ASSERT_NE(vlmtest::App(), nullptr);
  }
  void TearDown() override {
    DeleteProcessProfile();
    vlmtest::EndAppAfterTests();
  }

 private:
  QList<QByteArray> schemes_;
};

// Loads addresses into a page and asks its script, pumping the UI thread's loop meanwhile.
class PageDriver {
 public:
  explicit PageDriver(QWebEnginePage* page) : page_(page) {}

  // The load's result once it has finished.
  bool Load(const QString& url) {
    bool finished = false, ok = false;
    auto connection = QObject::connect(page_, &QWebEnginePage::loadFinished, [&](bool result) {
      finished = true;
      ok = result;
    });
    page_->load(QUrl(url));
    vlmtest::PumpUntil([&] { return finished; });
    QObject::disconnect(connection);
    return ok;
  }

  // Clicks the first element the selector finds and waits for the load that follows.
  bool ClickAndWait(const QString& selector) {
    bool finished = false;
    auto connection = QObject::connect(page_, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    Eval(QStringLiteral("document.querySelector(%1).click()").arg(Quoted(selector)));
    const bool done = vlmtest::PumpUntil([&] { return finished; });
    QObject::disconnect(connection);
    return done;
  }

  QVariant Eval(const QString& script) {
    QVariant result;
    bool done = false;
    page_->runJavaScript(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    vlmtest::PumpUntil([&] { return done; });
    return result;
  }

  // Waits until the script's value is true (pictures decode after the load has finished).
  bool EvalUntilTrue(const QString& script, int timeoutMs = 10000) {
    return vlmtest::PumpUntil([&] { return Eval(script).toBool(); }, timeoutMs);
  }

  static QString Quoted(const QString& text) {
    QString out = text;
    out.replace('\\', "\\\\").replace('\'', "\\'");
    return '\'' + out + '\'';
  }

 private:
  QWebEnginePage* page_;
};

}  // namespace webtest
