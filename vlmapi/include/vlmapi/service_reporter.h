#pragma once
// The reporter: a long-lived worker thread that tells the collection service when an album was
// played or rated, one GET of "/peek" per report, at least a second apart. The application object
// (CLangEnabledApp) starts, feeds and stops it; reports travel to it as heap records in posted
// thread messages.
//
// Ownership: a ServiceReport belongs to the poster until PostThreadMessage succeeds and to the
// reporter from then on, which deletes it in every case. The thread object deletes itself when
// its loop ends.
//
// Stopping: once the stop is asked for, reports are refused (and logged as dropped on vlm.api);
// reports that were queued before the stop are dropped unsent and logged, one line each. So every
// report is either sent once or logged as dropped, never lost silently or sent twice.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "plat/types.h"
#include "plat/ui/messages.h"
#include "plat/ui/win_thread.h"
#include "vlmapi/export.h"
#include "vlmapi/field_codes.h"
#include "vlmapi/http_client_settings.h"

namespace vlmapi {

// The thread message that carries a report: wParam 0, lParam a ServiceReport*.
inline constexpr plat::UINT VLM_MSG_SERVICE_REPORT = 0x83EA;

// Setting of section db_opts: reports are queued only while it is non-zero.
inline constexpr char kSyncLiveUpdatesKey[] = "sync_live_updates";

// Album fields read for a report (index 0).

struct ServiceReport {
  enum Kind : int { kRating = 1, kPlay = 2 };
  std::string onlineId;  // never empty
  int kind = kPlay;
  int rating = 0;        // 0 to 100; 0 for a play
  plat::DWORD time = 0;  // seconds since 1970: of the rating, or of the last play
};

// The path of a report, every value percent-encoded:
//   rating: /peek?u=<login>&t=rate&a=<online id>&d=<key>&r=<rating>&s=<time>
//   play:   /peek?u=<login>&t=play&a=<online id>&d=<key>&s=<time>
// Empty for a record of another kind.
VLMAPI_API std::string ServiceReportPath(const ServiceReport& report, const std::string& login,
                                         const std::string& databaseKey);

class VLMAPI_API CZPUpdaterThread : public plat::WinThread {
 public:
  CZPUpdaterThread();
  ~CZPUpdaterThread() override;

  // Called while the thread is still suspended: login, key, the network settings (taken), the
  // window whose end makes the reporter drop its reports (null: none), and the service host
  // ("host", "host:port", "https://host..."; a host that cannot be used drops every report).
  void Configure(const char* login, const char* databaseKey, std::unique_ptr<HttpClientSettings> network,
                 plat::HWND mainWindow, const std::string& host);

  // Post one report each; FALSE (and nothing posted) for a null or empty online id, and for a
  // reporter that is stopping (logged as dropped). Any thread.
  plat::BOOL QueueRating(const char* onlineId, int rating, plat::DWORD time);
  plat::BOOL QueuePlay(const char* onlineId, plat::DWORD time);

  // Refuses further reports and posts WM_QUIT; the result of the post. The object may be gone
  // as soon as this returns: do not touch it afterwards.
  plat::BOOL RequestQuit();

  // Milliseconds between two requests (default 1000). Set before the thread is resumed.
  void SetRequestSpacing(plat::DWORD milliseconds) { spacingMs_ = milliseconds; }
  plat::DWORD RequestSpacing() const { return spacingMs_; }

  // Reports sent (a request was made, whatever its answer), dropped by the reporter (stopping,
  // main window gone, unusable host) and refused at posting (stopping, queue gone).
  struct Counts {
    unsigned sent = 0;
    unsigned dropped = 0;
    unsigned refused = 0;
  };

 protected:
  plat::BOOL InitInstance() override;
  void OnThreadMessage(const plat::MSG& msg) override;
  int ExitInstance() override;

 private:
  plat::BOOL Post(std::unique_ptr<ServiceReport> report);
  void OnServiceReport(plat::WPARAM wParam, ServiceReport* report);
  void Drop(const ServiceReport& report, const char* why);
  bool QuitWaiting() const;

  std::string login_;
  std::string databaseKey_;
  std::string host_;
  plat::HWND mainWindow_ = nullptr;
  std::unique_ptr<HttpClientSettings> network_;
  plat::DWORD spacingMs_ = 1000;

  // Guards the stop flag against posts from other threads, so that no report is accepted after
  // the WM_QUIT went out.
  std::mutex postMutex_;
  bool stopping_ = false;
};

// The process-wide tallies of every reporter (sent, dropped, refused), for the logs and tests.
VLMAPI_API CZPUpdaterThread::Counts ServiceReporterCounts();

}  // namespace vlmapi
