// The abort callback of catalog enumerations: how often it looks, the events it lets run while it
// looks, WM_QUIT, and its reference count.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/ui/messages.h"
#include "vlmapi/enum_abort_callback.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// Drives the callback with a clock set by hand and a probe that writes each question, and its own
// destruction, into a journal. A test sets the time, queues an event or a quit message where it
// needs one, calls QueryAbort and reads the answer and the journal. The clock and the journal are
// locals declared before the probe, so they are still there when its destructor writes.
VLM_USE_QT_APPLICATION();

// Goes on while `goOn` holds; writes what happens into a shared journal.
class Probe final : public CEnumAbortCallback {
 public:
  // The clock is read through the pointer at each call, so a test moves time just by assigning to
  // its own variable.
  Probe(std::uint64_t* now, std::vector<std::string>* journal)
      : CEnumAbortCallback([now] { return *now; }), journal_(journal) {}
  ~Probe() override { journal_->push_back("gone"); }
  plat::BOOL ShouldContinue() override {
    journal_->push_back("asked");
    return goOn ? plat::TRUE : plat::FALSE;
  }
  bool goOn = true;

 private:
  std::vector<std::string>* journal_;
};

plat::ComPtr<Probe> MakeProbe(std::uint64_t* now, std::vector<std::string>* journal) {
  plat::ComPtr<Probe> probe;
  // A new object already counts one reference, which Attach takes over; adding another here would
  // keep the probe alive for good.
  probe.Attach(new Probe(now, journal));
  return probe;
}

// Runs `step` from the GUI thread's queue the next time events are handled.
void Post(std::function<void()> step) {
  // Queued even though the caller is on the same thread, so the step runs inside QueryAbort and
  // not here.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

void DrainQueue() {
  plat::MSG msg;
  // A message left behind, a WM_QUIT above all, could otherwise decide the answer in the test that
  // follows.
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
  }
}

TEST(EnumAbortCallbackTest, LooksAtMostEveryHundredMilliseconds) {
  DrainQueue();
  std::uint64_t now = 5000;
  std::vector<std::string> journal;
  auto probe = MakeProbe(&now, &journal);
  // The wait counts from the last look: after 5000, 5099 is too soon and 5100 is due; after 5100,
  // 5150 is too soon and 5300 is due.
  struct Step {
    std::uint64_t at;
    bool asked;
  } steps[] = {{5000, true}, {5001, false}, {5099, false}, {5100, true}, {5150, false}, {5300, true}};
  for (const Step& s : steps) {
    now = s.at;
    journal.clear();
    EXPECT_EQ(probe->QueryAbort(), 0) << s.at;
    EXPECT_EQ(!journal.empty(), s.asked) << s.at;
  }
  probe->goOn = false;
  now = 5350;
  EXPECT_EQ(probe->QueryAbort(), 0) << "too soon to look";
  now = 5400;
  EXPECT_EQ(probe->QueryAbort(), 1);
}

TEST(EnumAbortCallbackTest, WaitingEventsRunAndAnEventThatEndsTheWorkStopsIt) {
  DrainQueue();
  std::uint64_t now = 1000;
  std::vector<std::string> journal;
  auto probe = MakeProbe(&now, &journal);
  int ran = 0;
  Post([&] { ++ran; });
  EXPECT_EQ(probe->QueryAbort(), 0);
  EXPECT_EQ(ran, 1);

  // Without these 100 ms the look would be skipped and the queued event would not run.
  now += 100;
  Post([&] { probe->goOn = false; });
  EXPECT_EQ(probe->QueryAbort(), 1) << "the event that ends the work is seen in the same look";
}

TEST(EnumAbortCallbackTest, AQuitMessageEndsTheWorkAndIsPostedAgain) {
  DrainQueue();
  std::uint64_t now = 1000;
  std::vector<std::string> journal;
  auto probe = MakeProbe(&now, &journal);
  plat::PostQuitMessage(7);
  EXPECT_EQ(probe->QueryAbort(), 1);
  plat::MSG msg;
  ASSERT_TRUE(plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE));
  EXPECT_EQ(msg.message, plat::WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST(EnumAbortCallbackTest, ItLivesToTheEndOfALookThatDropsItsLastOtherReference) {
  DrainQueue();
  std::uint64_t now = 1000;
  std::vector<std::string> journal;
  auto probe = MakeProbe(&now, &journal);
  // The queued step empties the smart pointer during the call, so the call goes through a raw
  // pointer and the callback must hold a reference to itself until its last question is asked.
  Probe* raw = probe.Get();
  Post([&] { probe.Reset(); });
  EXPECT_EQ(raw->QueryAbort(), 0);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "gone") << "deleted only after its last question";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), std::string("gone")), 1);
}

TEST(EnumAbortCallbackTest, AnswersItsTwoInterfacesAndCountsReferences) {
  std::uint64_t now = 0;
  std::vector<std::string> journal;
  Probe* probe = new Probe(&now, &journal);
  struct Case {
    const char* what;
    plat::IID iid;
    plat::HRESULT hr;
  } cases[] = {
      {"IUnknown", plat::IID_IUnknown, plat::S_OK},
      {"the abort callback", tarvik::IEnumAbortCallback::kIid, plat::S_OK},
      {"anything else", tarvik::ICatalogDatabase::kIid, plat::E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Not null beforehand, so the refused case shows that the pointer is cleared.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(probe->QueryInterface(c.iid, &object), c.hr) << c.what;
    if (c.hr == plat::S_OK) {
      EXPECT_EQ(object, static_cast<tarvik::IEnumAbortCallback*>(probe)) << c.what;
      EXPECT_EQ(probe->Release(), 1u) << c.what << ": the answer held one reference";
    } else {
      EXPECT_EQ(object, nullptr) << c.what;
    }
  }
  EXPECT_EQ(probe->AddRef(), 2u);
  EXPECT_EQ(probe->Release(), 1u);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_EQ(journal, std::vector<std::string>{"gone"});
}

}  // namespace
