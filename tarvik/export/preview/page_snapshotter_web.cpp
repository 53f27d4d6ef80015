// The template preview's off-screen browser: a web view that is never shown on screen, a private
// (off-the-record) profile whose request interceptor refuses everything but local files and
// inline data, and a picture of the view once the page has loaded and painted.
#include <QTimer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <memory>
#include <mutex>

#include "export/page_snapshot.h"

namespace tarvik {
namespace {

// The page's own pictures and style are local files; anything else would reach the network.
class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme().toLower();
    if (scheme == QLatin1String("file") || scheme == QLatin1String("data") || scheme == QLatin1String("blob") ||
        scheme == QLatin1String("about"))
      return;
    info.block(true);
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.push_back(info.requestUrl().toString().toStdString());
  }

  std::vector<std::string> Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> refused_;
};

// Time for the first frames after the load before the picture is taken.
constexpr int kPaintSettleMs = 250;

class WebPageSnapshotter final : public IPageSnapshotter {
 public:
  WebPageSnapshotter() {
    profile_ = std::make_unique<QWebEngineProfile>();  // no storage name: off the record
    interceptor_ = std::make_unique<OfflineInterceptor>();
    profile_->setUrlRequestInterceptor(interceptor_.get());
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page_ = std::make_unique<QWebEnginePage>(profile_.get());
    view_ = std::make_unique<QWebEngineView>();
    view_->setPage(page_.get());
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    settle_.setSingleShot(true);
    QObject::connect(page_.get(), &QWebEnginePage::loadFinished, &settle_, [this](bool ok) {
      if (!pending_) return;
      if (!ok) {
        Finish(QImage());
        return;
      }
      settle_.start(kPaintSettleMs);
    });
    QObject::connect(&settle_, &QTimer::timeout, [this] {
      if (pending_) Finish(view_->grab().toImage());
    });
  }

  ~WebPageSnapshotter() override {
    *alive_ = false;  // an answer already queued is dropped
    pending_ = false;
    settle_.stop();
    // The page goes before its profile, the view before the page.
    view_->setPage(nullptr);
    view_.reset();
    page_.reset();
    profile_.reset();
  }

  void Snapshot(const std::string& url, int widthPx, int heightPx, Done done) override {
    settle_.stop();
    url_ = url;
    done_ = std::move(done);
    pending_ = true;
    view_->resize(std::max(1, widthPx), std::max(1, heightPx));
    if (!view_->isVisible()) view_->show();  // off screen: WA_DontShowOnScreen
    page_->load(QUrl(QString::fromStdString(url)));
  }

  std::vector<std::string> RefusedRequests() const override { return interceptor_->Refused(); }

 private:
  void Finish(const QImage& image) {
    pending_ = false;
    Done done = std::move(done_);
    done_ = nullptr;
    const std::string url = url_;
    // Answer from the loop, never from inside a call of the caller.
    QTimer::singleShot(0, [done = std::move(done), url, image, alive = alive_]() {
      if (*alive && done) done(url, image);
    });
  }

  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<OfflineInterceptor> interceptor_;
  std::unique_ptr<QWebEnginePage> page_;
  std::unique_ptr<QWebEngineView> view_;
  QTimer settle_;
  std::string url_;
  Done done_;
  bool pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace
}  // namespace tarvik

extern "C" __attribute__((visibility("default"))) tarvik::IPageSnapshotter* TarvikCreatePageSnapshotter() {
  try {
    return new tarvik::WebPageSnapshotter();
  } catch (...) {
    return nullptr;
  }
}
