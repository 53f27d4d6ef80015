// The reporter thread: play and rating reports from the application object to the scripted
// collection service, started and stopped from the catalog's settings; reports around a stop are
// sent once or logged as dropped, never lost silently.
#include "vlmapi/service_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "catalog_fixture.h"
#include "collection_server.h"
#include "plat/ui/window.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/log_capture.h"

namespace {

using vlmapi::CLangEnabledApp;
using vlmapi::CZPUpdaterThread;
using vlmapi::ServiceReport;

// Drives the reporter from both ends: most tests call the application object's report methods and
// read the request paths the scripted server recorded, while the racing test owns a reporter
// thread directly. A report passes from the caller through the reporter's queue to one request on
// the reporter's thread, so a test waits for the server's record or a counter before checking. The
// sent, dropped and refused counters are running totals, which is why tests compare values taken
// before and after. A thread's handle is copied before the reporter is stopped, because the
// application object no longer gives out the thread afterwards.
constexpr char kOnlineId[] = "00FF00FF00FF00FF";

// Waits (bounded) for a condition that another thread makes true.
template <class F>
bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  // The steady clock keeps the limit unaffected by changes to the system time. The condition is
  // tested before the deadline, so one that already holds returns true without sleeping.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct PathCase {
  const char* what;
  ServiceReport report;
  std::string login;
  std::string key;
  std::string expected;
};

TEST(ServiceReportPathTest, ReportsBecomePeekPathsWithEveryValueEncoded) {
  // A report lists online id, kind, rating and time. The rating appears as r in rating paths and
  // is left out for plays. Reserved characters and non-ASCII bytes are percent-encoded, so "t
  // m&u=me" becomes t%20m%26u%3Dme and cannot add a parameter of its own. The time is unsigned:
  // 4294967295 must not turn negative.
  const PathCase cases[] = {
      {"a rating", {kOnlineId, ServiceReport::kRating, 80, 1600000000}, "tom", "K1",
       "/peek?u=tom&t=rate&a=00FF00FF00FF00FF&d=K1&r=80&s=1600000000"},
      {"a rating of 0 sends r=0 and s=0", {kOnlineId, ServiceReport::kRating, 0, 0}, "tom", "K1",
       "/peek?u=tom&t=rate&a=00FF00FF00FF00FF&d=K1&r=0&s=0"},
      {"a play", {kOnlineId, ServiceReport::kPlay, 0, 4294967295u}, "tom", "K1",
       "/peek?u=tom&t=play&a=00FF00FF00FF00FF&d=K1&s=4294967295"},
      {"values that would change the query are encoded", {"A&t=x", ServiceReport::kPlay, 0, 1}, "t m&u=me",
       "k/\xC3\xA9", "/peek?u=t%20m%26u%3Dme&t=play&a=A%26t%3Dx&d=k%2F%C3%A9&s=1"},
      {"an unknown kind gives no path", {kOnlineId, 3, 0, 1}, "tom", "K1", ""},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(vlmapi::ServiceReportPath(c.report, c.login, c.key), c.expected) << c.what;
}

class TestApp : public CLangEnabledApp {};

// A catalog with live updates on, a login and key, and one album with an online id; the
// application object points the reporter at the scripted service.
class ServiceReporterTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    app_.SetRegistryKey("Halvorne");
    // The host is written under the service's own profile name, then the application's name is put
    // back, so the order of these calls decides where the value lands.
    app_.SetProfileName(vlmapi::kServiceProfileName);
    app_.WriteProfileString(vlmapi::kServiceSection, vlmapi::kServiceHostValue, server_.Host().c_str());
    app_.SetProfileName("Velmorin");
    previousHost_ = vlmapi::GetHostApp();  // RegisterHostApp answers the new host, not the one it replaces
    vlmapi::RegisterHostApp(&app_);
    settings_ = std::make_unique<vlmapi::CSettingsRecord>(db_.Get(), plat::FALSE);
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, "tom");
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncDbKeyKey, "K1");
    settings_->SetSettingInt(vlmapi::kDbOptionsSection, vlmapi::kSyncLiveUpdatesKey, 1);
    // The rating date and the last played time differ, so a path shows which of the two was sent.
    album_ = MakeAlbum(7, kOnlineId, 80, 1600000000, 1500000000);
    bare_ = MakeAlbum(8, "", 60, 1, 2);
  }
  // The reporter is stopped first, while the settings and albums still exist. The previous host is
  // put back because app_ is a member and is destroyed with the fixture.
  void TearDown() override {
    StopAndWait();
    albums_.clear();
    settings_.reset();
    vlmapi::RegisterHostApp(previousHost_);
  }

  std::unique_ptr<vlmapi::CDiscRecord> MakeAlbumRecord(plat::DWORD id, const char* onlineId, int rating, int rated,
                                                       int played) {
    auto record = std::make_unique<vlmapi::CDiscRecord>(db_.Get(), id, plat::FALSE);
    // An empty id leaves the field unset, which is how bare_ comes to have no online id.
    if (*onlineId) record->SetFieldString(vlmapi::kOnlineIdCode, 0, onlineId);
    record->SetFieldInt(vlmapi::kRatingCode, 0, rating);
    record->SetFieldInt(vlmapi::kRatingDateCode, 0, rated);
    record->SetFieldInt(vlmapi::kLastPlayedCode, 0, played);
    return record;
  }
  vlmapi::CRecordRef MakeAlbum(plat::DWORD id, const char* onlineId, int rating, int rated, int played) {
    // The fixture keeps the record object for the whole test, while callers get a reference made
    // from it.
    albums_.push_back(MakeAlbumRecord(id, onlineId, rating, rated, played));
    vlmapi::CRecordRef ref;
    ref.record.Attach(albums_.back()->GetRecord(plat::TRUE));
    ref.id = id;
    return ref;
  }

  // Stops the running reporter and waits until its thread has ended.
  void StopAndWait() {
    plat::WinThread* running = app_.GetReporterThread();
    if (!running) return;
    // Copied before the stop: afterwards GetReporterThread() is null, and the handle is the way
    // left to wait for the thread's end.
    const plat::ThreadHandle handle = running->Handle();
    EXPECT_TRUE(app_.StopServiceReporter());
    EXPECT_EQ(handle.Wait(20000), plat::WAIT_OBJECT_0);
  }

  std::vector<std::string> Targets() const { return server_.peekTargets(); }

  // Declared before app_, so the server is destroyed after the application object that points at
  // it.
  vlmtest::CollectionTestServer server_;
  TestApp app_;
  vlmimg::IHostApp* previousHost_ = nullptr;
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  std::unique_ptr<vlmapi::CSettingsRecord> settings_;
  std::vector<std::unique_ptr<vlmapi::CDiscRecord>> albums_;
  vlmapi::CRecordRef album_;
  vlmapi::CRecordRef bare_;
};

TEST_F(ServiceReporterTest, PlaysAndRatingsReachTheServiceInOrderAsWritten) {
  app_.StartServiceReporter(settings_.get());
  ASSERT_NE(app_.GetReporterThread(), nullptr);
  app_.ReportRating(settings_.get(), &album_);
  app_.ReportPlay(settings_.get(), &album_);
  // Both requests must have arrived before they are indexed; their order has to be the order of
  // the calls.
  ASSERT_TRUE(WaitFor([&] { return Targets().size() == 2; }));
  EXPECT_EQ(Targets()[0], "/peek?u=tom&t=rate&a=00FF00FF00FF00FF&d=K1&r=80&s=1600000000");
  EXPECT_EQ(Targets()[1], "/peek?u=tom&t=play&a=00FF00FF00FF00FF&d=K1&s=1500000000");
}

TEST_F(ServiceReporterTest, ARatingOf0IsReportedWithTime0) {
  // The stored rating date of 1234 must not be sent: a rating of 0 forces the time to 0.
  vlmapi::CRecordRef unrated = MakeAlbum(9, "0000000000000009", 0, 1234, 0);
  app_.StartServiceReporter(settings_.get());
  app_.ReportRating(settings_.get(), &unrated);
  ASSERT_TRUE(WaitFor([&] { return Targets().size() == 1; }));
  EXPECT_EQ(Targets()[0], "/peek?u=tom&t=rate&a=0000000000000009&d=K1&r=0&s=0");
}

TEST_F(ServiceReporterTest, AlbumsWithoutOnlineIdAndSettingsWithoutLiveUpdatesSendNothing) {
  app_.StartServiceReporter(settings_.get());
  app_.ReportPlay(settings_.get(), &bare_);
  app_.ReportRating(settings_.get(), &bare_);
  // A null album or null settings is accepted and queues nothing.
  app_.ReportPlay(settings_.get(), nullptr);
  app_.ReportPlay(nullptr, &album_);
  // Switched off while the reporter is running, so the setting has to be looked at for each report
  // and not just at the start.
  settings_->SetSettingInt(vlmapi::kDbOptionsSection, vlmapi::kSyncLiveUpdatesKey, 0);
  app_.ReportPlay(settings_.get(), &album_);
  settings_->SetSettingInt(vlmapi::kDbOptionsSection, vlmapi::kSyncLiveUpdatesKey, 1);
  // Reports are handled in order: once this one arrived, none of the others is on its way.
  app_.ReportRating(settings_.get(), &album_);
  ASSERT_TRUE(WaitFor([&] { return !Targets().empty(); }));
  // Once the thread has ended no further request can arrive, which makes the count below final.
  StopAndWait();
  ASSERT_EQ(Targets().size(), 1u);
  EXPECT_NE(Targets()[0].find("t=rate"), std::string::npos);
}

TEST_F(ServiceReporterTest, WithoutAReporterNothingIsQueued) {
  // Reported before a reporter exists; it must not be kept and sent when one starts, so the count
  // below stays at 1.
  app_.ReportPlay(settings_.get(), &album_);
  EXPECT_EQ(app_.GetReporterThread(), nullptr);
  EXPECT_FALSE(app_.StopServiceReporter());
  app_.StartServiceReporter(settings_.get());
  app_.ReportRating(settings_.get(), &album_);
  ASSERT_TRUE(WaitFor([&] { return !Targets().empty(); }));
  EXPECT_EQ(Targets().size(), 1u);
}

struct StartCase {
  const char* what;
  const char* login;
  const char* key;
  bool runs;
};

TEST_F(ServiceReporterTest, TheReporterRunsOnlyWithBothLoginAndKey) {
  const StartCase cases[] = {
      {"login and key", "tom", "K1", true},
      {"the login set but the key empty stops it", "tom", "", false},
      {"the key set but the login empty", "", "K1", false},
      {"neither", "", "", false},
  };
  for (const StartCase& c : cases) {
    app_.StartServiceReporter(settings_.get());  // runs before each case
    ASSERT_NE(app_.GetReporterThread(), nullptr) << c.what;
    // Taken while the thread is known to run, since the second start may stop it and clear the
    // pointer.
    const plat::ThreadHandle first = app_.GetReporterThread()->Handle();
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, c.login);
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncDbKeyKey, c.key);
    app_.StartServiceReporter(settings_.get());
    EXPECT_EQ(app_.GetReporterThread() != nullptr, c.runs) << c.what;
    // Waited for only when the case stops the reporter; a running one would not signal its handle
    // and the wait would time out.
    if (!c.runs) {
      EXPECT_EQ(first.Wait(20000), plat::WAIT_OBJECT_0) << c.what;
    }
    // Login and key are restored so that the start at the top of the next round finds both.
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, "tom");
    settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncDbKeyKey, "K1");
  }
  app_.StartServiceReporter(nullptr);
  EXPECT_EQ(app_.GetReporterThread(), nullptr);
}

TEST_F(ServiceReporterTest, StartingAgainKeepsTheRunningReporterAndItsSettings) {
  app_.StartServiceReporter(settings_.get());
  plat::WinThread* first = app_.GetReporterThread();
  settings_->SetSettingString(vlmapi::kDbOptionsSection, vlmapi::kSyncLoginKey, "jerry");
  app_.StartServiceReporter(settings_.get());
  EXPECT_EQ(app_.GetReporterThread(), first);
  app_.ReportPlay(settings_.get(), &album_);
  ASSERT_TRUE(WaitFor([&] { return !Targets().empty(); }));
  // rfind with position 0 tests for a prefix. The login is still "tom" although the settings now
  // say "jerry": the running reporter keeps the values it was started with.
  EXPECT_EQ(Targets()[0].rfind("/peek?u=tom&", 0), 0u) << Targets()[0];
}

TEST_F(ServiceReporterTest, ReportsQueuedWhenItStopsAreDroppedAndLoggedNotSent) {
  vlmtest::LogCapture log("vlm.api");
  const auto before = vlmapi::ServiceReporterCounts();
  app_.StartServiceReporter(settings_.get());
  plat::ThreadHandle handle = app_.GetReporterThread()->Handle();
  // The first report holds the reporter inside its request while three more queue up.
  server_.SetPeekGate(true);
  app_.ReportPlay(settings_.get(), &album_);
  ASSERT_TRUE(WaitFor([&] { return server_.peeksArrived() == 1; }));
  for (int i = 0; i < 3; ++i) app_.ReportRating(settings_.get(), &album_);
  EXPECT_TRUE(app_.StopServiceReporter());
  EXPECT_EQ(app_.GetReporterThread(), nullptr);
  app_.ReportRating(settings_.get(), &album_);  // no reporter any more: not queued
  // Opened after the stop, so the request under way finishes and counts as sent, while the three
  // queued ratings are dropped.
  server_.SetPeekGate(false);
  ASSERT_EQ(handle.Wait(20000), plat::WAIT_OBJECT_0);

  EXPECT_EQ(server_.peeksArrived(), 1);
  const auto after = vlmapi::ServiceReporterCounts();
  EXPECT_EQ(after.sent - before.sent, 1u);
  // 3 and not 4: the rating reported after the stop was not queued, so it does not count as
  // dropped.
  EXPECT_EQ(after.dropped - before.dropped, 3u);
  int logged = 0;
  for (const std::string& line : log.lines())
    if (line.find("dropped rating report of 00FF00FF00FF00FF") != std::string::npos) ++logged;
  EXPECT_EQ(logged, 3);
}

TEST_F(ServiceReporterTest, ReportsAreDroppedOnceTheMainWindowIsGone) {
  plat::Window window;
  ASSERT_TRUE(window.Create());
  app_.SetMainWindow(window.GetSafeHwnd());
  app_.StartServiceReporter(settings_.get());
  // A report that gets through first shows that the window's end, and not the setup, causes the
  // later drop.
  app_.ReportPlay(settings_.get(), &album_);
  ASSERT_TRUE(WaitFor([&] { return Targets().size() == 1; }));
  const auto before = vlmapi::ServiceReporterCounts();
  window.DestroyWindow();
  app_.ReportPlay(settings_.get(), &album_);
  // Waits on the counter, because a dropped report leaves no trace at the server.
  ASSERT_TRUE(WaitFor([&] { return vlmapi::ServiceReporterCounts().dropped == before.dropped + 1; }));
  EXPECT_EQ(Targets().size(), 1u);
  // Clears the handle before the local window object goes out of scope.
  app_.SetMainWindow(nullptr);
}

// Many reports posted from one thread while another stops the reporter at some point: every
// report is sent exactly once or counted as dropped or refused; none disappears.
TEST_F(ServiceReporterTest, UnderRacingStopsEveryReportIsSentOnceOrAccountedFor) {
  for (int round = 0; round < 8; ++round) {
    const auto before = vlmapi::ServiceReporterCounts();
    const std::size_t peeksBefore = Targets().size();
    auto* reporter = new CZPUpdaterThread;
    reporter->SetAutoDelete(false);  // this test touches it after the stop
    // No pause between requests, so part of the 40 reports can be sent before the stop.
    reporter->SetRequestSpacing(0);
    // Created suspended so that Configure has finished before the thread runs its first step.
    ASSERT_TRUE(reporter->CreateThread(plat::CREATE_SUSPENDED));
    reporter->Configure("tom", "K1", std::make_unique<vlmapi::HttpClientSettings>(), nullptr, server_.Host());
    reporter->ResumeThread();

    constexpr int kReports = 40;
    std::atomic<int> posted{0};
    std::thread poster([&] {
      for (int i = 0; i < kReports; ++i) {
        char id[17];
        // Sixteen hex digits and the terminator fill the 17 bytes. Ids differ within and across
        // rounds because i stays below 1000: round 2 with i = 5 gives 2005, or 00000000000007D5.
        std::snprintf(id, sizeof id, "%016X", round * 1000 + i);
        if (reporter->QueuePlay(id, static_cast<plat::DWORD>(i))) ++posted;
      }
    });
    // The delay grows from 0 to 21 ms over the eight rounds, so the stop falls at different points
    // of the posting.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    reporter->RequestQuit();
    // The poster uses the reporter's pointer, so it has to finish before the object is deleted.
    poster.join();
    ASSERT_EQ(reporter->Wait(20000), plat::WAIT_OBJECT_0);
    delete reporter;

    const auto after = vlmapi::ServiceReporterCounts();
    const unsigned sent = after.sent - before.sent;
    const unsigned dropped = after.dropped - before.dropped;
    const unsigned refused = after.refused - before.refused;
    // QueuePlay's true answer is a promise: an accepted report ends up as either sent or dropped.
    // The refused ones make up the rest of the 40.
    EXPECT_EQ(sent + dropped, static_cast<unsigned>(posted.load())) << "round " << round;
    EXPECT_EQ(sent + dropped + refused, static_cast<unsigned>(kReports)) << "round " << round;
    const auto targets = Targets();
    EXPECT_EQ(targets.size() - peeksBefore, sent) << "round " << round;
    // Holds this round's paths alone; since the ids differ, a set smaller than the list means a
    // repeated request.
    const std::set<std::string> distinct(targets.begin() + static_cast<long>(peeksBefore), targets.end());
    EXPECT_EQ(distinct.size(), targets.size() - peeksBefore) << "a report went out twice in round " << round;
  }
}

}  // namespace
