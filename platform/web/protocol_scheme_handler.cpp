#include "vlmweb/protocol_scheme_handler.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <memory>
#include <mutex>

#include "plat/com/com.h"
#include "plat/guard.h"
#include "plat/text/text.h"
#include "plat/web/protocol_client.h"
#include "plat/web/url_protocol.h"

Q_LOGGING_CATEGORY(lcWeb, "vlm.web", QtWarningMsg)

namespace vlmweb {

using namespace plat;

class PendingProtocolRequest;

namespace {

// The sink lives as long as the protocol object holds it, which may be longer than the request
// it reports to: the worker can still be rendering when the page gives the request up. It posts
// to its request only while the request is there, under one lock that the request's destructor
// takes to detach it.
class ForwardingSink final : public ComObject<ForwardingSink, IInternetProtocolSink> {
 public:
  explicit ForwardingSink(PendingProtocolRequest* request) : request_(request) {}

  void Detach() {
    std::lock_guard lock(mutex_);
    request_ = nullptr;
  }

  HRESULT Switch(PROTOCOLDATA* data) override;
  HRESULT ReportProgress(ULONG status, LPCWSTR text) override;
  HRESULT ReportData(DWORD, ULONG, ULONG) override { return S_OK; }
  HRESULT ReportResult(HRESULT result, DWORD, LPCWSTR) override;

 private:
  template <class F>
  void Post(F&& call);

  std::mutex mutex_;
  PendingProtocolRequest* request_;
};

}  // namespace

// One request: lives on the UI thread from requestStarted until it has replied or the job is gone.
class PendingProtocolRequest : public QObject {
 public:
  PendingProtocolRequest(ProtocolSchemeHandler* owner, QWebEngineUrlRequestJob* job)
      : QObject(owner), owner_(owner), job_(job) {
    ++owner_->pending_;
    connect(job, &QObject::destroyed, this, [this] { GiveUp(); });
  }
  ~PendingProtocolRequest() override {
    if (sink_) sink_->Detach();
    --owner_->pending_;
  }

  // A protocol that refuses to start answers the job with a failure at once.
  void Start(ComPtr<IInternetProtocol> protocol) {
    protocol_ = std::move(protocol);
    sink_ = ForwardingSink::Make(this);
    const QByteArray url = job_->requestUrl().toEncoded(QUrl::FullyEncoded);
    const std::u16string wide = Utf8ToUtf16(std::string_view(url.constData(), static_cast<size_t>(url.size())));
    const HRESULT hr = protocol_->Start(wide.c_str(), sink_.Get(), nullptr, PI_FORCE_ASYNC, 0);
    if (FAILED(hr)) Finish(hr);
  }

  void OnMimeType(const QString& mime) { mimeType_ = mime.toUtf8(); }
  void OnSwitch(PROTOCOLDATA data) {
    if (protocol_) (void)protocol_->Continue(&data);
  }

  void Finish(HRESULT result) {
    if (done_) return;
    done_ = true;
    if (job_) {
      if (FAILED(result)) {
        qCWarning(lcWeb) << "request failed" << job_->requestUrl() << Qt::hex << static_cast<quint32>(result);
        job_->fail(result == INET_E_INVALID_URL || result == INET_E_INVALID_REQUEST
                       ? QWebEngineUrlRequestJob::UrlInvalid
                       : QWebEngineUrlRequestJob::RequestFailed);
      } else {
        Reply();
      }
    }
    if (protocol_) (void)protocol_->Terminate(0);
    deleteLater();
  }

 private:
  void Reply() {
    QByteArray bytes;
    char chunk[65536];
    for (;;) {
      ULONG read = 0;
      const HRESULT hr = protocol_->Read(chunk, sizeof chunk, &read);
      bytes.append(chunk, static_cast<qsizetype>(read));
      if (hr != S_OK) break;
    }
    auto* buffer = new QBuffer(job_);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job_->reply(mimeType_.isEmpty() ? QByteArrayLiteral("application/octet-stream") : mimeType_, buffer);
  }

  // The page no longer wants the answer: stop the protocol without waiting for its worker.
  void GiveUp() {
    if (done_) return;
    done_ = true;
    if (protocol_) {
      (void)protocol_->Abort(E_ABORT, 0);
      (void)protocol_->Terminate(0);
    }
    deleteLater();
  }

  ProtocolSchemeHandler* owner_;
  QPointer<QWebEngineUrlRequestJob> job_;
  ComPtr<IInternetProtocol> protocol_;
  ComPtr<ForwardingSink> sink_;
  QByteArray mimeType_;
  bool done_ = false;
};

namespace {

template <class F>
void ForwardingSink::Post(F&& call) {
  std::lock_guard lock(mutex_);
  if (!request_) return;
  // Queued calls to an object deleted before they run are dropped by Qt; the lock keeps the
  // object alive while the call is being queued.
  QMetaObject::invokeMethod(request_, std::forward<F>(call), Qt::QueuedConnection);
}

HRESULT ForwardingSink::Switch(PROTOCOLDATA* data) {
  if (!data) return E_INVALIDARG;
  const PROTOCOLDATA copy = *data;
  PendingProtocolRequest* request = nullptr;
  {
    std::lock_guard lock(mutex_);
    request = request_;
  }
  if (!request) return E_ABORT;
  Post([request, copy] { request->OnSwitch(copy); });
  return S_OK;
}

HRESULT ForwardingSink::ReportProgress(ULONG status, LPCWSTR text) {
  if ((status == BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE || status == BINDSTATUS_MIMETYPEAVAILABLE) && text) {
    const QString mime = QString::fromUtf16(text);
    PendingProtocolRequest* request = nullptr;
    {
      std::lock_guard lock(mutex_);
      request = request_;
    }
    if (request) Post([request, mime] { request->OnMimeType(mime); });
  }
  return S_OK;
}

HRESULT ForwardingSink::ReportResult(HRESULT result, DWORD, LPCWSTR) {
  PendingProtocolRequest* request = nullptr;
  {
    std::lock_guard lock(mutex_);
    request = request_;
  }
  if (request) Post([request, result] { request->Finish(result); });
  return S_OK;
}

}  // namespace

void RegisterProtocolSchemes(const QList<QByteArray>& schemes) {
  for (const QByteArray& name : schemes) {
    if (QWebEngineUrlScheme::schemeByName(name).name() == name) continue;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
}

ProtocolSchemeHandler::ProtocolSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}
ProtocolSchemeHandler::~ProtocolSchemeHandler() = default;

int ProtocolSchemeHandler::PendingRequests() const { return pending_; }

void ProtocolSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  // An exception must not leave a Qt event handler: a request that cannot even start fails.
  const bool started = Guarded(false, false, [&] {
    ComPtr<IInternetProtocol> protocol;
    const HRESULT created = CreateProtocolHandler(job->requestUrl().scheme().toStdString(), &protocol);
    if (FAILED(created)) {
      qCWarning(lcWeb) << "no protocol handler for" << job->requestUrl().scheme() << Qt::hex
                       << static_cast<quint32>(created);
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return true;
    }
    auto* request = new PendingProtocolRequest(this, job);
    request->Start(std::move(protocol));
    return true;
  });
  if (!started) job->fail(QWebEngineUrlRequestJob::RequestFailed);
}

void InstallProtocolSchemes(QWebEngineProfile* profile, const QList<QByteArray>& schemes,
                            ProtocolSchemeHandler* handler) {
  for (const QByteArray& scheme : schemes) profile->installUrlSchemeHandler(scheme, handler);
}

}  // namespace vlmweb
