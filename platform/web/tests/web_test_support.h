#pragma once
// What tests of pages in WebEngine share: the process set-up WebEngine needs before the
// application exists, and a page driver that loads an address and asks the page's script.
#include <QCoreApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cstdlib>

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

// One off-the-record profile for the process, serving the schemes through the registered handlers.
inline QWebEngineProfile* ProcessProfile(const QList<QByteArray>& schemes, vlmweb::ProtocolSchemeHandler** handler) {
  static vlmweb::ProtocolSchemeHandler* theHandler = nullptr;
  static QWebEngineProfile* profile = [&] {
    auto* p = new QWebEngineProfile();  // kept for the process
    theHandler = new vlmweb::ProtocolSchemeHandler(p);
    vlmweb::InstallProtocolSchemes(p, schemes, theHandler);
    return p;
  }();
  if (handler) *handler = theHandler;
  return profile;
}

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
