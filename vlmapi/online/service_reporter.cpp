// The reporter thread: play and rating reports to the collection service.
#include "vlmapi/service_reporter.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "appservices/api_log.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "plat/text/format.h"
#include "vlmapi/http_request.h"
#include "vlmapi/service_requests.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {

namespace {

std::atomic<unsigned> g_sent{0};
std::atomic<unsigned> g_dropped{0};
std::atomic<unsigned> g_refused{0};

const char* KindName(int kind) { return kind == ServiceReport::kRating ? "rating" : "play"; }

// Frees what the request engine handed back.
struct RequestTexts {
  explicit RequestTexts(HttpRequest& request) : request_(request) {}
  ~RequestTexts() {
    std::free(request_.requestHeaders);
    std::free(request_.responseHeaders);
    std::free(request_.responseBody);
  }
  HttpRequest& request_;
};

}  // namespace

std::string ServiceReportPath(const ServiceReport& report, const std::string& login,
                              const std::string& databaseKey) {
  const std::string u = vlmimg::UrlEncode(login);
  const std::string a = vlmimg::UrlEncode(report.onlineId);
  const std::string d = vlmimg::UrlEncode(databaseKey);
  switch (report.kind) {
    case ServiceReport::kRating:
      return "/peek?u=" + u + "&t=rate&a=" + a + "&d=" + d + "&r=" + std::to_string(report.rating) +
             "&s=" + std::to_string(report.time);
    case ServiceReport::kPlay:
      return "/peek?u=" + u + "&t=play&a=" + a + "&d=" + d + "&s=" + std::to_string(report.time);
    default:
      return {};
  }
}

CZPUpdaterThread::Counts ServiceReporterCounts() {
  return {g_sent.load(), g_dropped.load(), g_refused.load()};
}

CZPUpdaterThread::CZPUpdaterThread() { SetAutoDelete(true); }

CZPUpdaterThread::~CZPUpdaterThread() = default;

void CZPUpdaterThread::Configure(const char* login, const char* databaseKey,
                                 std::unique_ptr<HttpClientSettings> network, plat::HWND mainWindow,
                                 const std::string& host) {
  login_ = login ? login : "";
  databaseKey_ = databaseKey ? databaseKey : "";
  network_ = std::move(network);
  mainWindow_ = mainWindow;
  host_ = host;
}

plat::BOOL CZPUpdaterThread::InitInstance() { return plat::TRUE; }

plat::BOOL CZPUpdaterThread::Post(std::unique_ptr<ServiceReport> report) {
  std::lock_guard lock(postMutex_);
  if (stopping_) {
    ++g_refused;
    qCWarning(lcApi) << "collection service: reporter stopping, dropped" << KindName(report->kind)
                     << "report of" << report->onlineId.c_str();
    return plat::FALSE;
  }
  if (!PostThreadMessage(VLM_MSG_SERVICE_REPORT, 0, reinterpret_cast<plat::LPARAM>(report.get()))) {
    ++g_refused;
    qCWarning(lcApi) << "collection service: could not queue" << KindName(report->kind) << "report of"
                     << report->onlineId.c_str();
    return plat::FALSE;
  }
  report.release();  // the reporter's from here on
  return plat::TRUE;
}

plat::BOOL CZPUpdaterThread::QueueRating(const char* onlineId, int rating, plat::DWORD time) {
  if (!onlineId || !*onlineId) return plat::FALSE;
  auto report = std::make_unique<ServiceReport>();
  report->onlineId = onlineId;
  report->kind = ServiceReport::kRating;
  report->rating = rating;
  report->time = time;
  return Post(std::move(report));
}

plat::BOOL CZPUpdaterThread::QueuePlay(const char* onlineId, plat::DWORD time) {
  if (!onlineId || !*onlineId) return plat::FALSE;
  auto report = std::make_unique<ServiceReport>();
  report->onlineId = onlineId;
  report->kind = ServiceReport::kPlay;
  report->time = time;
  return Post(std::move(report));
}

plat::BOOL CZPUpdaterThread::RequestQuit() {
  // Reports are refused from here on, so every report accepted before sits ahead of the WM_QUIT:
  // each one is then either sent or dropped with a log line.
  {
    std::lock_guard lock(postMutex_);
    stopping_ = true;
  }
  // Once WM_QUIT is posted the thread may end and delete this object at any moment: nothing of
  // it is touched after the post, not even the lock.
  const plat::DWORD threadId = ThreadId();
  return threadId ? plat::PostThreadMessage(threadId, plat::WM_QUIT, 0, 0) : plat::FALSE;
}

void CZPUpdaterThread::OnThreadMessage(const plat::MSG& msg) {
  if (msg.message == VLM_MSG_SERVICE_REPORT)
    OnServiceReport(msg.wParam, reinterpret_cast<ServiceReport*>(msg.lParam));
}

bool CZPUpdaterThread::QuitWaiting() const {
  plat::MSG peeked;
  return plat::PeekMessage(&peeked, nullptr, plat::WM_QUIT, plat::WM_QUIT, plat::PM_NOREMOVE) &&
         peeked.message == plat::WM_QUIT;
}

void CZPUpdaterThread::Drop(const ServiceReport& report, const char* why) {
  ++g_dropped;
  qCWarning(lcApi) << "collection service: dropped" << KindName(report.kind) << "report of"
                   << report.onlineId.c_str() << "-" << why;
}

void CZPUpdaterThread::OnServiceReport(plat::WPARAM, ServiceReport* raw) {
  if (!raw) return;
  const std::unique_ptr<ServiceReport> report(raw);
  if (QuitWaiting()) return Drop(*report, "the reporter is stopping");
  // A program without a main window gave none; one that had a window ends its reports with it.
  if (mainWindow_ && !plat::IsWindow(mainWindow_)) return Drop(*report, "the main window is gone");
  const std::string path = ServiceReportPath(*report, login_, databaseKey_);
  if (path.empty()) return Drop(*report, "unknown kind");
  ServiceEndpoint endpoint;
  if (!ParseServiceHost(host_, &endpoint)) return Drop(*report, "the service host cannot be used");

  HttpRequest request{};
  RequestTexts texts(request);
  request.window = mainWindow_;
  request.host = endpoint.host.c_str();
  request.port = endpoint.port;
  request.secure = endpoint.secure ? plat::TRUE : plat::FALSE;
  request.path = path.c_str();
  request.verb = "GET";
  if (network_) {
    if (network_->preconfiguredProxy) {
      request.accessType = INTERNET_OPEN_TYPE_PRECONFIG;
    } else if (network_->useProxy) {
      request.accessType = INTERNET_OPEN_TYPE_PROXY;
      plat::CopyBounded(request.proxy, sizeof request.proxy, network_->proxy);
    } else {
      request.accessType = INTERNET_OPEN_TYPE_DIRECT;
    }
    plat::CopyBounded(request.userAgent, sizeof request.userAgent, network_->userAgent);
  }
  // The answer does not matter: a report that failed is not sent again.
  const plat::DWORD result = SendHttpRequest(&request);
  ++g_sent;
  qCDebug(lcApi) << "collection service:" << KindName(report->kind) << "report of" << report->onlineId.c_str()
                 << "result" << result << "status" << request.status;

  // At least the spacing between two requests; a stop cuts the wait short, since nothing more
  // will be sent.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(spacingMs_);
  while (std::chrono::steady_clock::now() < until && !QuitWaiting())
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

int CZPUpdaterThread::ExitInstance() {
  // Reports behind the WM_QUIT cannot exist (none is accepted after it), but whatever is left in
  // the queue is accounted for rather than freed with the queue unseen.
  plat::MSG msg;
  while (plat::PeekMessage(&msg, nullptr, VLM_MSG_SERVICE_REPORT, VLM_MSG_SERVICE_REPORT, plat::PM_REMOVE)) {
    if (msg.message != VLM_MSG_SERVICE_REPORT) break;
    if (auto* report = reinterpret_cast<ServiceReport*>(msg.lParam)) {
      Drop(*report, "the reporter has stopped");
      delete report;
    }
  }
  return plat::WinThread::ExitInstance();
}

// --- The application object's operations ------------------------------------------------------

void CLangEnabledApp::StartServiceReporter(CSettingsRecord* settings) {
  if (!settings) {
    StopServiceReporter();
    return;
  }
  auto network = std::make_unique<HttpClientSettings>();
  LoadHttpClientSettings(settings, network.get());
  std::string login;
  std::string key;
  settings->GetSettingString(&login, kDbOptionsSection, kSyncLoginKey, "");
  settings->GetSettingString(&key, kDbOptionsSection, kSyncDbKeyKey, "");
  if (!login.empty() && !key.empty()) {
    StartReporterThread(login.c_str(), key.c_str(), std::move(network));
    return;
  }
  StopServiceReporter();
}

void CLangEnabledApp::StartReporterThread(const char* login, const char* databaseKey,
                                          std::unique_ptr<HttpClientSettings> network) {
  if (!login || !*login || !databaseKey || !*databaseKey || !network) return;
  if (reporterThread_) return;  // the running reporter keeps its settings
  auto thread = std::make_unique<CZPUpdaterThread>();
  if (!thread->CreateThread(plat::CREATE_SUSPENDED)) {
    qCWarning(lcApi) << "collection service: the reporter thread could not be created";
    return;
  }
  thread->Configure(login, databaseKey, std::move(network), mainWindow_, GetServiceHostName(GetHostApp()));
  if (thread->ResumeThread() == 0xFFFFFFFF) {
    qCWarning(lcApi) << "collection service: the reporter thread could not be started";
    return;  // the suspended thread is discarded with its object
  }
  reporterThread_ = thread.release();  // deletes itself when its loop ends
}

plat::BOOL CLangEnabledApp::StopServiceReporter() {
  if (!reporterThread_) return plat::FALSE;
  auto* reporter = static_cast<CZPUpdaterThread*>(reporterThread_);
  reporterThread_ = nullptr;  // forgotten first: no report reaches it from now on
  return reporter->RequestQuit();
}

namespace {

// The tests that both report operations share; the online id when all pass, else empty.
std::string ReportableOnlineId(bool running, CSettingsRecord* settings, CRecordRef* album) {
  if (!running || !album || !settings) return {};
  if (settings->GetSettingInt(kDbOptionsSection, kSyncLiveUpdatesKey, 0) == 0) return {};
  std::string onlineId;
  album->GetText(&onlineId, kOnlineIdCode, 0, "");
  return onlineId;
}

}  // namespace

void CLangEnabledApp::ReportPlay(CSettingsRecord* settings, CRecordRef* album) {
  const std::string onlineId = ReportableOnlineId(reporterThread_ != nullptr, settings, album);
  if (onlineId.empty()) return;
  const auto played = static_cast<plat::DWORD>(album->GetInt(kLastPlayedCode, 0, 0));
  static_cast<CZPUpdaterThread*>(reporterThread_)->QueuePlay(onlineId.c_str(), played);
}

void CLangEnabledApp::ReportRating(CSettingsRecord* settings, CRecordRef* album) {
  const std::string onlineId = ReportableOnlineId(reporterThread_ != nullptr, settings, album);
  if (onlineId.empty()) return;
  const int rating = album->GetInt(kRatingCode, 0, 0);
  const auto rated = rating > 0 ? static_cast<plat::DWORD>(album->GetInt(kRatingDateCode, 0, 0)) : 0u;
  static_cast<CZPUpdaterThread*>(reporterThread_)->QueueRating(onlineId.c_str(), rating, rated);
}

}  // namespace vlmapi
