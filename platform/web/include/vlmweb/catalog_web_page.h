#pragma once
// A WebEngine page for catalog pages: it gives the page's script the host object
// window.external {play(disc, track), queue(disc, track), go(url)} and keeps what the page's
// script wrote to the console, so that a host (and a test) can see script errors.
//
// window.external reaches the host through a QWebChannel in the page's main world; calls made
// before the channel is up are queued and delivered when it is.
#include <QString>
#include <QStringList>
#include <QWebEnginePage>

#include "vlmweb/export.h"

class QWebChannel;

namespace vlmweb {

// What the page's script may ask of its host. Called on the UI thread.
class VLMWEB_API ExternalHost {
 public:
  virtual ~ExternalHost();
  // Plays (or queues) a disc, from track `track` (1-based; 0 the whole album).
  virtual void Play(long long discId, int track) = 0;
  virtual void Queue(long long discId, int track) = 0;
  // Opens an outside address (the host decides how: a browser, or not at all).
  virtual void Go(const QString& url) = 0;
};

class VLMWEB_API CatalogWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  // `host` (not owned, may be null: the calls are then ignored) must outlive the page.
  CatalogWebPage(QWebEngineProfile* profile, ExternalHost* host, QObject* parent = nullptr);
  ~CatalogWebPage() override;

  struct ConsoleLine {
    JavaScriptConsoleMessageLevel level;
    QString message;
    int line;
    QString source;
  };
  const QList<ConsoleLine>& ConsoleLines() const { return console_; }
  // The error lines as "source:line: message".
  QStringList ConsoleErrors() const;
  void ClearConsole() { console_.clear(); }

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                const QString& sourceId) override;

 private:
  QList<ConsoleLine> console_;
  QWebChannel* channel_ = nullptr;
};

}  // namespace vlmweb
