/*
 * Gives a web page's script a window.external object whose play, queue and go calls end up in a
 * C++ host. The page owns a web channel with a small bridge object on it, and a script injected at
 * document creation connects the two. Calls made before the connection stands are held back and
 * replayed in order. Console output is recorded so that errors can be listed later.
 */
#include "vlmweb/catalog_web_page.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace vlmweb {

ExternalHost::~ExternalHost() = default;

namespace {

// The object the page's script reaches through the channel. JavaScript numbers arrive as
// doubles; disc ids are 32-bit and may have been written signed.
class ExternalBridge : public QObject {
  Q_OBJECT
 public:
  ExternalBridge(ExternalHost* host, QObject* parent) : QObject(parent), host_(host) {}

  // The script calls this by name. A disc id may come as 4294967294 or as -2 for the same 32 bits;
  // long long holds either, where a 32-bit int could not take the first.
  Q_INVOKABLE void play(double disc, double track) {
    if (host_) host_->Play(static_cast<long long>(disc), static_cast<int>(track));
  }
  Q_INVOKABLE void queue(double disc, double track) {
    if (host_) host_->Queue(static_cast<long long>(disc), static_cast<int>(track));
  }
  Q_INVOKABLE void go(const QString& url) {
    if (host_) host_->Go(url);
  }

 private:
  // Not owned, so it must outlive the page; with null the calls are dropped.
  ExternalHost* host_;
};

// window.external before the page's own scripts run; calls wait in a queue until the channel
// to the host is up.
constexpr char kExternalScript[] = R"JS(
(function () {
  var host = null, waiting = [];
  function call(name, args) {
    if (host) { host[name].apply(host, args); } else { waiting.push([name, args]); }
  }
  var external = {
    play: function (disc, track) { call('play', [Number(disc) || 0, Number(track) || 0]); return false; },
    queue: function (disc, track) { call('queue', [Number(disc) || 0, Number(track) || 0]); return false; },
    go: function (url) { call('go', [String(url)]); return false; }
  };
  try { Object.defineProperty(window, 'external', { value: external, configurable: true }); }
  catch (e) { window.external = external; }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.vlmExternal;
    waiting.forEach(function (c) { host[c[0]].apply(host, c[1]); });
    waiting = [];
  });
})();
)JS";

QString ChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

CatalogWebPage::CatalogWebPage(QWebEngineProfile* profile, ExternalHost* host, QObject* parent)
    : QWebEnginePage(profile, parent) {
  channel_ = new QWebChannel(this);
  // The name must match channel.objects.vlmExternal in the script.
  channel_->registerObject(QStringLiteral("vlmExternal"), new ExternalBridge(host, this));
  // Must be the world the script runs in, or it would not find qt.webChannelTransport.
  setWebChannel(channel_, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("vlm-external"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Page scripts run in the main world; from an isolated one, they would not see window.external.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  // The library goes first because the script constructs a QWebChannel as it runs.
  script.setSourceCode(ChannelLibrary() + QString::fromLatin1(kExternalScript));
  // Added to this page's own collection, so other pages on the same profile are not affected.
  scripts().insert(script);
}

CatalogWebPage::~CatalogWebPage() = default;

// Formats each error as source:line: message, for example "list.js:12: x is not defined".
QStringList CatalogWebPage::ConsoleErrors() const {
  QStringList errors;
  for (const ConsoleLine& line : console_) {
    if (line.level == ErrorMessageLevel)
      errors << QStringLiteral("%1:%2: %3").arg(line.source).arg(line.line).arg(line.message);
  }
  return errors;
}

void CatalogWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                              int lineNumber, const QString& sourceId) {
  // Lines of every level are kept; the filtering happens when they are read.
  console_.append({level, message, lineNumber, sourceId});
}

}  // namespace vlmweb

#include "catalog_web_page.moc"
