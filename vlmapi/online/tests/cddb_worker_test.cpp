// The CDDB lookup workers as the player runs them: behind a real progress dialog in shared-block
// mode, against the scripted CDDB server over HTTP and cddbp, with a window on the UI thread that
// receives the status texts and answers the choose message. Also the cover step against the
// signed-REST item server, discs of one set, and a Cancel while the worker is still at work. A
// lookup and a submission whose dialog ends otherwise (the program quits, the dialog is destroyed)
// while their worker waits for a server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cddb_server.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "rest_server.h"
#include "smtp_sink.h"
#include "plat/registry/app_profile.h"
#include "vlmapi/cddb_lookup.h"
#include "vlmapi/cddb_submit.h"
#include "vlmapi/http_request.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/progress_dlg.h"
#include "vlmimg/dib.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"
#include "test_jpeg.h"

using namespace vlmapi;
using vlmtest::CddbCase;
using vlmtest::HttpReply;

namespace {

VLM_USE_QT_APPLICATION();

constexpr plat::UINT kStatusMessage = 0x8211;  // the player's ids
constexpr plat::UINT kChooseMessage = 0x8219;
constexpr int kTimeoutMs = 1500;
constexpr plat::HRESULT kNotReached = static_cast<plat::HRESULT>(0xCDCDCDCDu);
constexpr plat::HRESULT kCallersMark = static_cast<plat::HRESULT>(0xCA11E125u);  // the caller's, after DoModal
constexpr char kKeyId[] = "AKIDTEST0123456789AB";
constexpr char kKey[] = "test-signing-key-0123456789abcdefghijklm";

struct Status {
  plat::WPARAM param;
  std::string text;
  bool operator==(const Status& o) const { return param == o.param && text == o.text; }
};

std::ostream& operator<<(std::ostream& out, const Status& s) {
  return out << "{0x" << std::hex << s.param << std::dec << ", \"" << s.text << "\"}";
}

// The player's main window as far as the workers see it: it records the status texts and answers
// the choose message through a script.
class Receiver : public plat::Window {
 public:
  Receiver() {
    Create();
    OnMessage(kStatusMessage, [this](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
      statuses.push_back({w, reinterpret_cast<const char*>(l)});
      if (onStatus) onStatus(statuses.back());
      return 0;
    });
    OnMessage(kChooseMessage, [this](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
      auto* choice = reinterpret_cast<CddbMatchChoice*>(l);
      offered.emplace_back(choice->matches, choice->matches + choice->count);
      owners.push_back(choice->owner);
      EXPECT_EQ(choice->chosen, -1) << "the choice comes in unmade";
      return choose ? choose(choice) : 0;
    });
  }
  ~Receiver() override { DestroyWindow(); }

  std::vector<Status> statuses;
  std::vector<std::vector<CddbMatch>> offered;
  std::vector<plat::HWND> owners;
  std::function<void(const Status&)> onStatus;
  std::function<plat::LRESULT(CddbMatchChoice*)> choose;
};

CddbDisc SampleDisc(plat::DWORD id = 0x7a0b9c0d) {
  CddbDisc disc;
  disc.discId = id;
  disc.trackCount = 2;
  disc.frameOffsets[0] = 150;
  disc.frameOffsets[1] = 20000;
  disc.frameOffsets[2] = 39850;
  disc.length = 600;
  disc.result = kNotReached;  // as the player presets it
  return disc;
}

// A request as the player fills it, owned on the heap so that a test can free it while a
// detached worker still runs.
struct Lookup {
  CddbRequest request;
  CoverSearchSettings cover;
  ~Lookup() {
    for (CddbDisc& disc : request.discs) {
      FreeFieldValueList(&disc.values);
      if (!disc.coverFile.empty()) ::unlink(disc.coverFile.c_str());
    }
  }
};

std::unique_ptr<Lookup> NewLookup(const Receiver& window, int discs) {
  auto lookup = std::make_unique<Lookup>();
  CddbRequest& r = lookup->request;
  r.email = "user@example.com";
  r.timeoutMs = kTimeoutMs;
  r.window = window.GetSafeHwnd();
  r.statusMessage = kStatusMessage;
  r.chooseMessage = kChooseMessage;
  std::strcpy(r.network.userAgent, "Velmorin 6.0");
  for (int i = 0; i < discs; ++i) r.discs.push_back(SampleDisc(0x7a0b9c0d + static_cast<plat::DWORD>(i)));
  return lookup;
}

void UseHttp(CddbRequest* r, const vlmtest::HttpTestServer& server) { r->httpUrl = server.BaseUrl() + "/~cddb/cddb.cgi"; }
void UseCddbp(CddbRequest* r, const vlmtest::LineTestServer& server) {
  r->server = "127.0.0.1";
  r->port = server.port();
}

// The cddbp dialogue for `discs` discs on one connection, each answered alike.
std::vector<vlmtest::LineStep> CddbpScriptForDiscs(const CddbCase& c, int discs) {
  std::vector<vlmtest::LineStep> script = vlmtest::CddbpScript(c);
  const std::vector<vlmtest::LineStep> quit(script.end() - 2, script.end());
  script.resize(script.size() - 2);
  for (int i = 1; i < discs; ++i) {
    script.push_back(vlmtest::LineStep::ReadLine());
    script.push_back(vlmtest::LineStep::Send(c.queryReply));
    script.push_back(vlmtest::LineStep::ReadLine());
    script.push_back(vlmtest::LineStep::Send(c.readReply));
  }
  script.insert(script.end(), quit.begin(), quit.end());
  return script;
}

using vlmtest::ClickCancel;

// Runs the worker behind the progress dialog; answers DoModal's result.
plat::INT_PTR RunBehindDialog(plat::WinThread::ThreadProc proc, CddbRequest* request, CWorkerProgressDlg* dlg) {
  dlg->threadProc = proc;
  dlg->request = request;
  return vlmtest::RunModal(*dlg, [] {});
}

std::string TextOf(const CddbDisc& disc, plat::DWORD code) {
  const FieldValue* item = FindFieldValue(&disc.values, code, 0);
  return item ? FieldValueText(*item) : std::string("<none>");
}

std::string S(plat::UINT id) { return plat::LoadString(id); }

using onlinetest::MakeJpeg;

class CddbWorkerTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_NE(QApplication::instance(), nullptr);
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  }
  void TearDown() override { EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << "every shared block was freed"; }
};

// --- Status texts --------------------------------------------------------------------------------

TEST_F(CddbWorkerTest, StatusTextsReachTheWindowInOrderWithTheDiscsPosition) {
  const std::string record = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  struct Case {
    const char* what;
    bool cddbp;
    int discs;
  } cases[] = {{"HTTP, one disc", false, 1}, {"HTTP, two discs", false, 2},
               {"cddbp, one disc", true, 1}, {"cddbp, two discs", true, 2}};
  for (const Case& c : cases) {
    CddbCase reply;
    reply.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
    reply.readReply = record;
    Receiver window;
    auto lookup = NewLookup(window, c.discs);
    std::unique_ptr<vlmtest::HttpTestServer> http;
    std::unique_ptr<vlmtest::LineTestServer> line;
    if (c.cddbp) {
      line = std::make_unique<vlmtest::LineTestServer>(CddbpScriptForDiscs(reply, c.discs));
      UseCddbp(&lookup->request, *line);
    } else {
      http = std::make_unique<vlmtest::HttpTestServer>(vlmtest::CddbHttpHandler(reply));
      UseHttp(&lookup->request, *http);
    }
    CWorkerProgressDlg dlg;
    EXPECT_EQ(RunBehindDialog(c.cddbp ? CddbpLookupThread : CddbHttpLookupThread, &lookup->request, &dlg),
              plat::IDOK)
        << c.what;
    std::vector<Status> expected;
    if (c.cddbp) {
      expected.push_back({0, S(IDS_CDDBP_CONNECTING)});
      expected.push_back({0, S(IDS_CDDBP_CONNECTED)});
    } else {
      expected.push_back({0, S(IDS_CDDB_HTTP_START)});
    }
    for (int i = 0; i < c.discs; ++i) {
      const plat::WPARAM param = c.discs < 2 ? 0 : (static_cast<plat::WPARAM>(c.discs) << 16) | i;
      expected.push_back({param, S(IDS_CDDB_QUERYING)});
      expected.push_back({param, S(IDS_CDDB_READING)});
    }
    if (c.cddbp) {
      expected.push_back({0, S(IDS_CDDBP_CLOSING)});
      expected.push_back({0, S(IDS_CDDBP_CLOSED)});
    }
    EXPECT_EQ(window.statuses, expected) << c.what;
    for (const Status& s : expected) EXPECT_FALSE(s.text.empty()) << c.what << ": every text is in the library";
    EXPECT_EQ(lookup->request.discs[0].result, 0) << c.what;
    EXPECT_EQ(TextOf(lookup->request.discs[0], kFieldTitle), "Test Album") << c.what;
    EXPECT_FALSE(lookup->request.transcript.empty()) << c.what << ": the transcript is handed over at the end";
  }
}

// --- Choosing among matches ----------------------------------------------------------------------

TEST_F(CddbWorkerTest, AListAsksTheWindowAndReadsTheChosenMatch) {
  struct Case {
    const char* what;
    bool cddbp;
    plat::LRESULT answer;
    int chosen;
    plat::HRESULT first;
    plat::HRESULT second;
  } cases[] = {
      {"HTTP: the third match", false, 1, 2, 0, 0},
      {"cddbp: the second match", true, 1, 1, 0, kNotReached},
      {"HTTP: a chosen index out of range fails only the disc", false, 1, 3, plat::VLM_E_MALFORMED_ANSWER,
       plat::VLM_E_MALFORMED_ANSWER},
      {"HTTP: the answer 0 cancels the lookup", false, 0, 1, plat::E_ABORT, plat::E_ABORT},
      {"cddbp: the answer 0 cancels the lookup", true, 0, 1, plat::E_ABORT, plat::E_ABORT},
  };
  for (const Case& c : cases) {
    CddbCase reply;
    reply.queryReply = vlmtest::CddbListReply(211, 3);
    reply.readReply = vlmtest::CddbReadReply("rock", 0x10000000 + c.chosen, vlmtest::CddbSampleRecord(2));
    Receiver window;
    // cddbp answers one query per connection in its script: one disc there.
    auto lookup = NewLookup(window, c.cddbp ? 1 : 2);
    window.choose = [&](CddbMatchChoice* choice) {
      choice->chosen = c.chosen;
      return c.answer;
    };
    vlmtest::HttpTestServer http(vlmtest::CddbHttpHandler(reply));
    vlmtest::LineTestServer line(vlmtest::CddbpScript(reply));
    if (c.cddbp) UseCddbp(&lookup->request, line);
    else UseHttp(&lookup->request, http);
    CWorkerProgressDlg dlg;
    EXPECT_EQ(RunBehindDialog(c.cddbp ? CddbpLookupThread : CddbHttpLookupThread, &lookup->request, &dlg), plat::IDOK);

    ASSERT_FALSE(window.offered.empty()) << c.what;
    EXPECT_EQ(window.offered[0].size(), 3u) << c.what;
    EXPECT_EQ(window.offered[0][1].artist, "Artist 1") << c.what;
    EXPECT_EQ(window.offered[0][1].discId, 0x10000001u) << c.what;
    EXPECT_EQ(window.owners[0], nullptr) << c.what << ": the workers name no owner";
    const CddbDisc& first = lookup->request.discs[0];
    EXPECT_EQ(first.result, c.first) << c.what;
    if (lookup->request.discs.size() > 1) {
      EXPECT_EQ(lookup->request.discs[1].result, c.second) << c.what;
    }
    if (c.first == 0) {
      EXPECT_EQ(first.match.discId, 0x10000000u + c.chosen) << c.what;
      EXPECT_EQ(TextOf(first, kFieldArtist), "Test Artist") << c.what;
      if (c.cddbp) {
        EXPECT_EQ(line.linesRead().at(3), "cddb read rock 1000000" + std::to_string(c.chosen)) << c.what;
      } else {
        const auto requests = http.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_NE(requests[1].target.find("cmd=cddb+read+rock+1000000" + std::to_string(c.chosen) + "&"),
                  std::string::npos)
            << requests[1].target;
      }
    } else {
      EXPECT_EQ(first.values.count, 0u) << c.what << ": nothing mapped";
    }
    if (c.answer == 0) {
      EXPECT_EQ(window.offered.size(), 1u) << c.what << ": nothing asked after the cancel";
      const auto reading = std::count(window.statuses.begin(), window.statuses.end(), Status{0, S(IDS_CDDB_READING)});
      EXPECT_EQ(reading, 0) << c.what << ": no record read";
    }
  }
}

TEST_F(CddbWorkerTest, WithoutAChooseMessageTheChooserDecides) {
  CddbCase reply;
  reply.queryReply = vlmtest::CddbListReply(210, 3);
  reply.readReply = vlmtest::CddbReadReply("rock", 0x10000002, vlmtest::CddbSampleRecord(2));
  Receiver window;
  auto lookup = NewLookup(window, 1);
  lookup->request.chooseMessage = 0;
  std::atomic<int> asked{0};
  lookup->request.chooser = [&](const std::vector<CddbMatch>& matches) {
    ++asked;
    return static_cast<int>(matches.size()) - 1;
  };
  vlmtest::HttpTestServer http(vlmtest::CddbHttpHandler(reply));
  UseHttp(&lookup->request, http);
  CWorkerProgressDlg dlg;
  EXPECT_EQ(RunBehindDialog(CddbHttpLookupThread, &lookup->request, &dlg), plat::IDOK);
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE(window.offered.empty()) << "no choose message";
  EXPECT_EQ(lookup->request.discs[0].result, 0);
  EXPECT_EQ(lookup->request.discs[0].match.discId, 0x10000002u);
}

// A server that wants credentials: the question names the request's window, and the lookup goes
// on with what the user gave.
TEST_F(CddbWorkerTest, AServerThatAsksForCredentialsIsAnsweredThroughTheRequestsWindow) {
  CddbCase reply;
  reply.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
  reply.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  const auto cddb = vlmtest::CddbHttpHandler(reply);
  const std::string expected = vlmtest::BasicAuthorization("user", "pass");
  vlmtest::HttpTestServer http([&](const vlmtest::HttpReceived& request) {
    if (request.Header("Authorization") != expected) return HttpReply::Challenge(false, "cddb");
    return cddb(request);
  });
  Receiver window;
  auto lookup = NewLookup(window, 1);
  UseHttp(&lookup->request, http);
  std::vector<plat::HWND> asked;
  const HttpQuestionHandler previous = SetHttpQuestionHandler([&](const HttpQuestion& question) {
    asked.push_back(question.window);
    HttpAnswer answer;
    answer.result = plat::ERROR_INTERNET_FORCE_RETRY;
    answer.user = "user";
    answer.password = "pass";
    return answer;
  });
  CWorkerProgressDlg dlg;
  EXPECT_EQ(RunBehindDialog(CddbHttpLookupThread, &lookup->request, &dlg), plat::IDOK);
  SetHttpQuestionHandler(previous);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], window.GetSafeHwnd());
  EXPECT_EQ(lookup->request.discs[0].result, 0);
}

// --- Cancel while the worker runs ----------------------------------------------------------------

TEST_F(CddbWorkerTest, ACancelInTheDialogLeavesTheRequestUntouched) {
  struct Case {
    const char* what;
    bool cddbp;
    bool atChoice;     // cancel while answering the choose message, else at the "reading" status
    bool freeAtOnce;   // the caller frees the request as soon as DoModal returns
  } cases[] = {
      {"HTTP, at the choice, request kept", false, true, false},
      {"HTTP, at the choice, request freed at once", false, true, true},
      {"cddbp, while reading, request kept", true, false, false},
      {"cddbp, while reading, request freed at once", true, false, true},
  };
  for (const Case& c : cases) {
    CddbCase reply;
    reply.queryReply = c.atChoice ? vlmtest::CddbListReply(211, 2)
                                  : vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
    reply.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
    Receiver window;
    auto lookup = NewLookup(window, 1);
    vlmtest::HttpTestServer http(vlmtest::CddbHttpHandler(reply));
    vlmtest::LineTestServer line(vlmtest::CddbpScript(reply));
    if (c.cddbp) UseCddbp(&lookup->request, line);
    else UseHttp(&lookup->request, http);

    CWorkerProgressDlg dlg;
    dlg.threadProc = c.cddbp ? CddbpLookupThread : CddbHttpLookupThread;
    dlg.request = &lookup->request;
    window.choose = [&](CddbMatchChoice* choice) {
      ClickCancel(dlg);
      choice->chosen = 0;
      return 1;  // the worker goes on and reads the record, then finds its request gone
    };
    window.onStatus = [&](const Status& s) {
      if (!c.atChoice && s.text == S(IDS_CDDB_READING)) ClickCancel(dlg);
    };
    EXPECT_EQ(vlmtest::RunModal(dlg, [] {}), plat::IDCANCEL) << c.what;
    if (c.freeAtOnce) lookup.reset();  // a use after this shows under the address sanitizer
    ASSERT_EQ(dlg.WorkerThread().Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << c.what << ": the worker let go of the block";
    if (!c.freeAtOnce) {
      const CddbDisc& disc = lookup->request.discs[0];
      EXPECT_EQ(disc.result, kNotReached) << c.what;
      EXPECT_EQ(disc.values.count, 0u) << c.what;
      EXPECT_EQ(disc.match.discId, 0u) << c.what;
      EXPECT_TRUE(lookup->request.transcript.empty()) << c.what;
    }
    // The worker did go on after the Cancel: it read the record before finding the request gone.
    if (c.cddbp) {
      EXPECT_TRUE(vlmtest::PumpUntil([&] { return line.linesRead().size() >= 4; })) << c.what;
    } else {
      EXPECT_EQ(http.requests().size(), 2u) << c.what;
    }
  }
}

// --- The dialog ended otherwise while the worker runs --------------------------------------------

// An HTTP server that holds its answers until the test lets them go, so that the worker sits in
// its exchange while the test ends the dialog.
class HeldAnswerServer {
 public:
  explicit HeldAnswerServer(vlmtest::HttpTestServer::Handler answer)
      : answer_(std::move(answer)), server_([this](const vlmtest::HttpReceived& request) {
          {
            std::unique_lock lock(mutex_);
            ++held_;
            // Bounded only so that a broken build cannot keep the server's thread for ever.
            changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
          }
          vlmtest::HttpReply reply = answer_(request);
          std::lock_guard lock(mutex_);
          ++answered_;
          return reply;
        }) {}
  // The server's threads may wait here: they are let go before the server is taken down.
  ~HeldAnswerServer() { Release(); }

  std::string BaseUrl() const { return server_.BaseUrl(); }
  bool Holding() {
    std::lock_guard lock(mutex_);
    return held_ > 0;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  vlmtest::HttpTestServer::Handler answer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  int answered_ = 0;
  bool released_ = false;
  vlmtest::HttpTestServer server_;  // last: its threads stop before the rest goes
};

// Ways a modal loop ends without the dialog's Cancel.
enum class Ending { ProgramQuits, DialogDestroyed, EndedFromOutside };

// Runs the dialog, ends it as `how` says once `workerWaits` holds, and answers DoModal's result.
// A quit is posted as the player's session end posts it, while the program's own loop runs
// beneath the dialog: it ends both loops.
plat::INT_PTR RunAndEndWhileWorking(CWorkerProgressDlg& dlg, Ending how, const std::function<bool()>& workerWaits) {
  auto script = [&dlg, how, workerWaits] {
    if (!vlmtest::PumpUntil(workerWaits)) return;  // RunModal's bound ends the dialog then
    switch (how) {
      case Ending::ProgramQuits: plat::PostQuitMessage(0); break;
      case Ending::DialogDestroyed: dlg.DestroyDialog(); break;
      case Ending::EndedFromOutside: dlg.EndDialog(plat::IDABORT); break;
    }
  };
  if (how != Ending::ProgramQuits) return vlmtest::RunModal(dlg, script);
  plat::INT_PTR answer = -1;
  vlmtest::Later([&] {
    answer = vlmtest::RunModal(dlg, script);
    QCoreApplication::exit(0);  // the program's loop ends too, also when the quit never came
  });
  QCoreApplication::exec();
  return answer;
}

// A submission the server takes, as the player fills it.
struct Submission {
  CddbSubmission record;
  std::string url;
  ~Submission() { std::free(record.transcript); }
};

std::unique_ptr<Submission> NewSubmission(const Receiver& window, const std::string& baseUrl) {
  auto s = std::make_unique<Submission>();
  CddbSubmission& r = s->record;
  s->url = baseUrl + "/~cddb/submit.cgi";
  r.discId = 0x7a0b9c0d;
  r.trackCount = 2;
  r.artist = "Test Artist";
  r.title = "Test Album";
  r.category = "rock";
  r.trackTitles[0] = "One";
  r.trackTitles[1] = "Two";
  r.frameOffsets[0] = 150;
  r.frameOffsets[1] = 20000;
  r.frameOffsets[2] = 39850;
  r.length = 600;
  r.email = "user@example.com";
  r.submitUrl = s->url.c_str();
  r.timeoutMs = 20000;  // the held answer comes well within it
  r.window = window.GetSafeHwnd();
  r.statusMessage = kStatusMessage;
  r.result = kNotReached;  // as the player presets it
  return s;
}

// However the dialog's loop ends, once DoModal has returned the worker writes nothing more into
// the caller's request: the caller's request lives on the caller's stack and dies with the call.
// Here it is kept alive, the caller puts its own mark in it once DoModal has returned (as the
// memory's next owner would), and the mark must still be there after the worker has got its
// answer and ended.
TEST_F(CddbWorkerTest, AWorkerStillRunningWhenTheDialogEndsOtherwiseLeavesTheRequestUntouched) {
  const struct Ended {
    const char* what;
    Ending how;
    plat::INT_PTR answer;  // what DoModal answers, which shows the dialog ended that way
  } endings[] = {{"the program quits", Ending::ProgramQuits, 0},
                 {"the dialog is destroyed", Ending::DialogDestroyed, plat::IDCANCEL},
                 {"the dialog is ended from outside", Ending::EndedFromOutside, plat::IDABORT}};
  for (const Ended& e : endings) {
    {
      SCOPED_TRACE(std::string("lookup, ") + e.what);
      CddbCase reply;
      reply.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "A / B");
      reply.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
      HeldAnswerServer server(vlmtest::CddbHttpHandler(reply));
      Receiver window;
      auto lookup = NewLookup(window, 1);
      lookup->request.httpUrl = server.BaseUrl() + "/~cddb/cddb.cgi";
      lookup->request.timeoutMs = 20000;  // the held answer comes well within it
      CWorkerProgressDlg dlg;
      dlg.threadProc = CddbHttpLookupThread;
      dlg.request = &lookup->request;
      EXPECT_EQ(RunAndEndWhileWorking(dlg, e.how, [&] { return server.Holding(); }), e.answer);
      CddbDisc& disc = lookup->request.discs[0];
      disc.result = kCallersMark;
      server.Release();
      ASSERT_TRUE(dlg.WorkerThread().IsValid());
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return dlg.WorkerThread().Wait(0) != plat::WAIT_TIMEOUT; }));
      EXPECT_GE(server.Answered(), 1) << "the worker had its answer in hand";
      EXPECT_EQ(disc.result, kCallersMark);
      EXPECT_EQ(disc.values.count, 0u);
      EXPECT_EQ(disc.match.discId, 0u);
      EXPECT_TRUE(lookup->request.transcript.empty());
      EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << "the worker let go of the block";
    }
    {
      SCOPED_TRACE(std::string("submission, ") + e.what);
      HeldAnswerServer server(
          [](const vlmtest::HttpReceived&) { return HttpReply::Text("200 OK, submission received.\n"); });
      Receiver window;
      auto submission = NewSubmission(window, server.BaseUrl());
      CWorkerProgressDlg dlg;
      dlg.threadProc = SubmitXmcdByHttp;
      dlg.request = &submission->record;
      EXPECT_EQ(RunAndEndWhileWorking(dlg, e.how, [&] { return server.Holding(); }), e.answer);
      EXPECT_EQ(submission->record.transcript, nullptr) << "nothing came back while the dialog was open";
      submission->record.result = kCallersMark;
      server.Release();
      ASSERT_TRUE(dlg.WorkerThread().IsValid());
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return dlg.WorkerThread().Wait(0) != plat::WAIT_TIMEOUT; }));
      EXPECT_EQ(server.Answered(), 1) << "the worker had its answer in hand";
      EXPECT_EQ(submission->record.result, kCallersMark);
      EXPECT_EQ(submission->record.transcript, nullptr);
      EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << "the worker let go of the block";
    }
  }
}

// The submission worker takes what it sends from the record under the block's lock; once it has
// let go of the lock the dialog may end and the caller do away with its texts. Here the worker is
// held right after it let go, the program quits, the caller blanks every text of its record (as
// the memory's next owner would), and then the worker goes on: what reaches the server must still
// be what the record held when the worker took it.
TEST_F(CddbWorkerTest, ASubmissionSendsWhatTheRecordHeldAlthoughTheCallerBlanksItsTextsOnceTheDialogEnds) {
  const struct Transport {
    const char* what;
    bool smtp;
  } transports[] = {{"by mail", true}, {"over HTTP", false}};
  for (const Transport& t : transports) {
    SCOPED_TRACE(t.what);
    vlmtest::SmtpSink sink;
    std::mutex receivedLock;
    std::vector<vlmtest::HttpReceived> received;
    vlmtest::HttpTestServer http([&](const vlmtest::HttpReceived& request) {
      std::lock_guard lock(receivedLock);
      received.push_back(request);
      return HttpReply::Text("200 OK, submission received.\n");
    });
    Receiver window;
    auto submission = NewSubmission(window, http.BaseUrl());
    // The caller's own texts, which it may change or free once DoModal has returned.
    std::string email = "user@example.com", server = "127.0.0.1", recipient = "freedb-submit@example.net",
                url = submission->url;
    CddbSubmission& record = submission->record;
    record.email = email.c_str();
    record.smtpServer = server.c_str();
    record.smtpPort = sink.port();
    record.smtpRecipient = recipient.c_str();
    record.submitUrl = url.c_str();

    std::mutex gate;
    std::condition_variable changed;
    bool taken = false, goOn = false;
    struct HookWithdrawn {
      ~HookWithdrawn() { SetSubmissionTakenHookForTesting(nullptr); }  // also when a check stops the case
    } withdrawn;
    SetSubmissionTakenHookForTesting([&] {
      std::unique_lock lock(gate);
      taken = true;
      changed.notify_all();
      // Bounded only so that a broken build cannot keep the worker for ever.
      changed.wait_for(lock, std::chrono::minutes(1), [&] { return goOn; });
    });
    CWorkerProgressDlg dlg;
    dlg.threadProc = t.smtp ? SubmitXmcdBySmtp : SubmitXmcdByHttp;
    dlg.request = &record;
    EXPECT_EQ(RunAndEndWhileWorking(dlg, Ending::ProgramQuits,
                                    [&] {
                                      std::lock_guard lock(gate);
                                      return taken;
                                    }),
              0);
    for (std::string* text : {&email, &server, &recipient, &url}) std::fill(text->begin(), text->end(), '\0');
    record.result = kCallersMark;
    {
      std::lock_guard lock(gate);
      goOn = true;
      changed.notify_all();
    }
    ASSERT_TRUE(dlg.WorkerThread().IsValid());
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return dlg.WorkerThread().Wait(0) != plat::WAIT_TIMEOUT; }));

    if (t.smtp) {
      const std::vector<std::string> commands = sink.commands();
      EXPECT_EQ(sink.connections(), 1) << "the worker reached the server the record named";
      EXPECT_NE(std::find(commands.begin(), commands.end(), "MAIL FROM:<user@example.com>"), commands.end());
      EXPECT_NE(std::find(commands.begin(), commands.end(), "RCPT TO:<freedb-submit@example.net>"), commands.end());
      EXPECT_TRUE(sink.messageAccepted());
    } else {
      std::lock_guard lock(receivedLock);
      ASSERT_EQ(received.size(), 1u) << "the worker reached the address the record named";
      EXPECT_EQ(received[0].target, "/~cddb/submit.cgi");
      EXPECT_EQ(received[0].Header("User-Email"), "user@example.com");
    }
    EXPECT_EQ(record.result, kCallersMark) << "the worker wrote nothing into the record after the dialog ended";
    EXPECT_EQ(record.transcript, nullptr);
    EXPECT_EQ(WorkerSharedBlock::LiveCount(), 0) << "the worker let go of the block";
  }
}

// --- Cover step ----------------------------------------------------------------------------------

class CddbCoverTest : public CddbWorkerTest {
 protected:
  void SetUp() override {
    CddbWorkerTest::SetUp();
    jpeg_ = MakeJpeg(16, 12);
    rest_.SetImage("front-LargeImage", HttpReply::Text(jpeg_, "image/jpeg"));
    std::vector<vlmtest::RestItem> items = {{"Live", "B000OTHER", rest_.ImageUrl("other"), ""},
                                            {"Test Album", "B00ALBUM1", rest_.ImageUrl("front"), "<p>A <b>fine</b> album\\n</p>"}};
    rest_.SetSearchReply(HttpReply::Text(vlmtest::ItemSearchXml(items, "urn:test:items"), "text/xml"));
  }

  void AskForCovers(Lookup* lookup) {
    lookup->cover = CoverSearchSettings{};  // store 0, large, reviews and pictures
    lookup->request.cover = &lookup->cover;
    lookup->request.coverAccount = {"http://" + rest_.Host(), kKeyId, kKey};
  }

  vlmtest::RestItemServer rest_{kKeyId, kKey};
  std::string jpeg_;
};

TEST_F(CddbCoverTest, ADiscFoundGetsItsCoverAndReview) {
  CddbCase reply;
  reply.queryReply = vlmtest::CddbExactReply("classical", 0x7a0b9c0d, "Test Artist / Test Album");
  reply.readReply = vlmtest::CddbReadReply("classical", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  vlmtest::HttpTestServer http(vlmtest::CddbHttpHandler(reply));
  Receiver window;
  auto lookup = NewLookup(window, 1);
  UseHttp(&lookup->request, http);
  AskForCovers(lookup.get());
  CWorkerProgressDlg dlg;
  ASSERT_EQ(RunBehindDialog(CddbHttpLookupThread, &lookup->request, &dlg), plat::IDOK);

  const CddbDisc& disc = lookup->request.discs[0];
  EXPECT_EQ(disc.result, 0);
  ASSERT_FALSE(disc.coverFile.empty());
  EXPECT_EQ(vlmtest::ReadFile(disc.coverFile), jpeg_) << "the JPEG as served";
  EXPECT_EQ(disc.asin, "B00ALBUM1");
  EXPECT_EQ(disc.storeHash, GetCoverStoreHash(0));
  EXPECT_EQ(disc.coverSize, 1);
  EXPECT_EQ(disc.classical, 1) << "category classical";
  EXPECT_EQ(TextOf(disc, kFieldUserComment), "A fine album\\n") << "the review as plain text, backslashes kept";
  EXPECT_EQ(TextOf(disc, kFieldReviewCredit), "Editorial review from the United States store");

  const auto searches = rest_.searches();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_TRUE(searches[0].signatureOk) << searches[0].why;
  EXPECT_EQ(searches[0].params.at("Keywords"), "Test%20Artist%20Test%20Album");
  EXPECT_EQ(searches[0].params.at("SearchIndex"), "Classical");
  EXPECT_EQ(rest_.imageRequests(), std::vector<std::string>{"front-LargeImage"});
  // The cover step's texts reach the same window after the disc's own.
  const std::vector<Status> expected = {{0, S(IDS_CDDB_HTTP_START)}, {0, S(IDS_CDDB_QUERYING)},
                                        {0, S(IDS_CDDB_READING)},    {0, S(IDS_COVER_WANTED)},
                                        {0, S(IDS_COVER_DOWNLOADING)}};
  EXPECT_EQ(window.statuses, expected);
  EXPECT_NE(lookup->request.transcript.find("/onca/xml?"), std::string::npos) << "the cover requests are in the transcript";
}

TEST_F(CddbCoverTest, WithoutAnAccountTheDiscIsStillFoundAndTheWindowIsTold) {
  CddbCase reply;
  reply.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "Test Artist / Test Album");
  reply.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  vlmtest::HttpTestServer http(vlmtest::CddbHttpHandler(reply));
  Receiver window;
  auto lookup = NewLookup(window, 1);
  UseHttp(&lookup->request, http);
  AskForCovers(lookup.get());
  lookup->request.coverAccount = {};
  CWorkerProgressDlg dlg;
  ASSERT_EQ(RunBehindDialog(CddbHttpLookupThread, &lookup->request, &dlg), plat::IDOK);
  EXPECT_EQ(lookup->request.discs[0].result, 0) << "the cover step never changes the disc's result";
  EXPECT_EQ(lookup->request.discs[0].coverFile, "");
  EXPECT_EQ(lookup->request.discs[0].coverSize, 0);
  ASSERT_FALSE(window.statuses.empty());
  EXPECT_EQ(window.statuses.back().text, S(IDS_COVER_NO_ACCOUNT));
  EXPECT_TRUE(rest_.searches().empty());
}

// A two-disc set: the second disc's list is decided by the first disc's artist and title, its
// artist and title become the first's, and its cover is the first's, fetched once.
TEST_F(CddbCoverTest, ASetTakesTheFirstDiscsArtistTitleAndCover) {
  // The first disc is read as "Test Artist / Test Album"; the second disc's record spells them
  // otherwise, and its query lists three albums of which the second fits the first disc.
  const std::string second = "210 rock 7a0b9c0e\r\n" +
                             vlmtest::CddbSampleRecord(2, "TEST ARTIST / Test Album, Disc 2") + ".\r\n";
  const std::string first = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  vlmtest::HttpTestServer http([&](const vlmtest::HttpReceived& request) {
    const bool read = request.target.find("cmd=cddb+read") != std::string::npos;
    if (request.target.find("cmd=cddb+query+7a0b9c0d") != std::string::npos)
      return HttpReply::Text(vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "Test Artist / Test Album"));
    if (!read)
      return HttpReply::Text("211 close matches\r\nrock 7a0b9c01 Other / Test\r\nrock 7a0b9c0e TEST ARTIST / Test "
                             "Album, Disc 2\r\nrock 7a0b9c0f Test Artist / Test Al\r\n.\r\n");
    return HttpReply::Text(request.target.find("7a0b9c0d") != std::string::npos ? first : second);
  });
  Receiver window;
  auto lookup = NewLookup(window, 2);
  lookup->request.setMode = 1;
  UseHttp(&lookup->request, http);
  AskForCovers(lookup.get());
  CWorkerProgressDlg dlg;
  ASSERT_EQ(RunBehindDialog(CddbHttpLookupThread, &lookup->request, &dlg), plat::IDOK);

  const CddbDisc& a = lookup->request.discs[0];
  const CddbDisc& b = lookup->request.discs[1];
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(b.result, 0);
  EXPECT_TRUE(window.offered.empty()) << "the set decided without asking";
  EXPECT_EQ(b.match.discId, 0x7a0b9c0eu) << "the longest shared start of the title";
  EXPECT_EQ(TextOf(b, kFieldArtist), "Test Artist");
  EXPECT_EQ(TextOf(b, kFieldTitle), "Test Album");
  const FieldValue* number = FindFieldValue(&b.values, kFieldNumInSet, 0);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->value.lVal, 2) << "the second disc keeps its own number";

  EXPECT_EQ(rest_.searches().size(), 1u) << "fetched once, for the first disc";
  EXPECT_EQ(rest_.imageRequests().size(), 1u);
  ASSERT_FALSE(a.coverFile.empty());
  ASSERT_FALSE(b.coverFile.empty());
  EXPECT_NE(a.coverFile, b.coverFile) << "each disc has a file of its own to delete";
  EXPECT_EQ(vlmtest::ReadFile(b.coverFile), jpeg_);
  EXPECT_EQ(b.asin, a.asin);
  EXPECT_EQ(b.storeHash, a.storeHash);
  EXPECT_EQ(b.coverSize, 1);
  EXPECT_EQ(TextOf(b, kFieldUserComment), TextOf(a, kFieldUserComment));
  EXPECT_EQ(TextOf(b, kFieldReviewCredit), TextOf(a, kFieldReviewCredit));
  // Deleting the first disc's file leaves the second's.
  ::unlink(a.coverFile.c_str());
  EXPECT_TRUE(std::filesystem::exists(b.coverFile));
}

TEST_F(CddbCoverTest, ACoverFetchedForARequestCancelledMeanwhileIsDeleted) {
  CddbCase reply;
  reply.queryReply = vlmtest::CddbExactReply("rock", 0x7a0b9c0d, "Test Artist / Test Album");
  reply.readReply = vlmtest::CddbReadReply("rock", 0x7a0b9c0d, vlmtest::CddbSampleRecord(2));
  vlmtest::HttpTestServer http(vlmtest::CddbHttpHandler(reply));
  Receiver window;
  auto lookup = NewLookup(window, 1);
  UseHttp(&lookup->request, http);
  AskForCovers(lookup.get());
  CWorkerProgressDlg dlg;
  dlg.threadProc = CddbHttpLookupThread;
  dlg.request = &lookup->request;
  window.onStatus = [&](const Status& s) {
    if (s.text == S(IDS_COVER_DOWNLOADING)) ClickCancel(dlg);
  };
  const std::string folder = CoverTempFolder();
  ASSERT_FALSE(folder.empty());
  const auto before = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
  EXPECT_EQ(vlmtest::RunModal(dlg, [] {}), plat::IDCANCEL);
  ASSERT_EQ(dlg.WorkerThread().Wait(plat::INFINITE), plat::WAIT_OBJECT_0);
  EXPECT_EQ(rest_.imageRequests().size(), 1u) << "the picture was fetched after the Cancel";
  EXPECT_EQ(lookup->request.discs[0].coverFile, "");
  const auto after = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
  EXPECT_EQ(after, before) << "no file left behind that nobody will delete";
}

class TestHost : public vlmimg::IHostApp {
 public:
  TestHost() { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// The player fills its request with LoadCddbSettings on its own thread; the account the workers
// use comes from there.
TEST_F(CddbWorkerTest, TheSettingsBringTheUsersCoverAccount) {
  TestHost host;
  RegisterHostApp(&host);
  CddbRequest before;
  LoadCddbSettings(nullptr, &before);
  EXPECT_FALSE(before.coverAccount.Complete()) << "none until the user enters one";
  ASSERT_EQ(SaveCoverServiceAccount({"https://items.example", "KID", "sekrit"}), plat::S_OK);
  CddbRequest after;
  LoadCddbSettings(nullptr, &after);
  EXPECT_EQ(after.coverAccount.host, "https://items.example");
  EXPECT_EQ(after.coverAccount.keyId, "KID");
  EXPECT_EQ(after.coverAccount.key, "sekrit");
  EXPECT_EQ(host.Profile().GetProfileName(), "Velmorin") << "the profile name is put back";
  RegisterHostApp(nullptr);
}

// --- Set pieces ----------------------------------------------------------------------------------

TEST(CddbSet, ChoosingTheMatchThatFitsTheFirstDisc) {
  auto m = [](const char* artist, const char* title) { return CddbMatch{0, artist, title, "rock"}; };
  struct Case {
    const char* what;
    std::vector<CddbMatch> matches;
    bool found;
    int index;
  } cases[] = {
      {"artist and title exactly", {m("abba", "gold"), m("ABBA", "Gold"), m("ABBA", "Gold")}, true, 1},
      {"both without case before the title alone", {m("Other", "Gold"), m("abba", "GOLD")}, true, 1},
      {"the title alone exactly", {m("x", "GOLD"), m("Y", "Gold")}, true, 1},
      {"the title alone without case", {m("x", "Silver"), m("Y", "gOLD")}, true, 1},
      {"the longest shared start", {m("x", "Go"), m("y", "Gold, CD 2"), m("z", "Gol")}, true, 1},
      {"the earlier on a tie", {m("x", "Golden"), m("y", "Goldfish")}, true, 0},
      {"nothing shared", {m("x", "Silver"), m("y", "Bronze")}, false, -1},
      {"no matches", {}, false, -1},
  };
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(ChooseCddbMatch("ABBA", "Gold", c.matches, &index), c.found) << c.what;
    EXPECT_EQ(index, c.index) << c.what;
  }
}

TEST(CddbSet, TheFirstDiscsArtistAndTitleAndApplyingThem) {
  CddbRequest request;
  EXPECT_FALSE(GetFirstDiscArtistTitle(request, nullptr, nullptr)) << "no disc";
  request.discs.resize(2);
  CddbDisc& first = request.discs[0];
  AddFieldText(&first.values, kFieldArtist, 0, "ABBA");
  AddFieldText(&first.values, kFieldArtist, 3, "Track artist");
  std::string artist, title;
  EXPECT_FALSE(GetFirstDiscArtistTitle(request, &artist, &title)) << "no title";
  AddFieldText(&first.values, kFieldTitle, 0, "Gold");
  first.result = kNotReached;
  EXPECT_FALSE(GetFirstDiscArtistTitle(request, &artist, &title)) << "never reached";
  first.result = plat::VLM_E_NO_MATCH;
  EXPECT_FALSE(GetFirstDiscArtistTitle(request, &artist, &title)) << "failed";
  first.result = 0;
  ASSERT_TRUE(GetFirstDiscArtistTitle(request, &artist, &title));
  EXPECT_EQ(artist, "ABBA");
  EXPECT_EQ(title, "Gold");

  CddbDisc& later = request.discs[1];
  AddFieldText(&later.values, kFieldArtist, 0, "Abba");
  AddFieldText(&later.values, kFieldTitle, 0, "Gold - Disc 2");
  AddFieldText(&later.values, kFieldArtist, 1, "Track one's artist");
  ApplySetArtistTitle(&later, artist, title);
  EXPECT_EQ(TextOf(later, kFieldArtist), "ABBA");
  EXPECT_EQ(TextOf(later, kFieldTitle), "Gold");
  const FieldValue* track = FindFieldValue(&later.values, kFieldArtist, 1);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(FieldValueText(*track), "Track one's artist") << "track artists stay";
  for (CddbDisc& disc : request.discs) FreeFieldValueList(&disc.values);
}

}  // namespace
