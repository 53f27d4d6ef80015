#pragma once
// Qt WebEngine's side of the pluggable-protocol contract (plat/web/url_protocol.h): one scheme
// handler that serves ANY scheme through the protocol handler registered for it under
// HKCR\PROTOCOLS\Handler\<scheme>.
//
//   int main(int argc, char** argv) {
//     vlmweb::RegisterProtocolSchemes({"tarvik"});        // before the QApplication
//     QApplication app(argc, argv);
//     vlmweb::ProtocolSchemeHandler handler;
//     vlmweb::InstallProtocolSchemes(QWebEngineProfile::defaultProfile(), {"tarvik"}, &handler);
//
// Each request creates a new protocol object on the UI thread, starts it with the fully encoded
// URL and PI_FORCE_ASYNC, and hears its sink on the handler's worker thread; what the sink hears
// is posted back to the UI thread, which reads the bytes and replies with the MIME type the
// protocol reported. A request the page gives up (the job is destroyed) aborts its protocol
// object without waiting for the worker.
#include <QByteArray>
#include <QList>
#include <QWebEngineUrlSchemeHandler>

#include "vlmweb/export.h"

class QWebEngineProfile;

namespace vlmweb {

// Registers each scheme with WebEngine (path syntax: "scheme:/folder/file?query", so relative
// links such as "?disc=..." resolve against the page's file; local and secure, so pages of the
// scheme may load each other and web pages may not load them). Must run before the application
// object exists; a scheme registered twice is passed over.
VLMWEB_API void RegisterProtocolSchemes(const QList<QByteArray>& schemes);

class VLMWEB_API ProtocolSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit ProtocolSchemeHandler(QObject* parent = nullptr);
  ~ProtocolSchemeHandler() override;

  void requestStarted(QWebEngineUrlRequestJob* job) override;

  // Requests started and not yet answered or given up.
  int PendingRequests() const;

 private:
  friend class PendingProtocolRequest;
  int pending_ = 0;
};

// Installs `handler` (not owned) on the profile for each scheme.
VLMWEB_API void InstallProtocolSchemes(QWebEngineProfile* profile, const QList<QByteArray>& schemes,
                                       ProtocolSchemeHandler* handler);

}  // namespace vlmweb
