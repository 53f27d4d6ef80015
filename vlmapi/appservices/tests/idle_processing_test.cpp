// Idle processing of the application base: OnIdle runs when the program's loop is about to wait,
// once per wait (the loop never spins for it), not inside modal loops, and an exception from it
// does not end the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "vlmapi/lang_enabled_app.h"
#include "vlmtest/ui_support.h"

namespace {

VLM_USE_QT_APPLICATION();

class CountingApp : public vlmapi::CLangEnabledApp {
 public:
  plat::BOOL OnIdle(long count) override {
    counts.push_back(count);
    if (inModal) ++callsWhileModal;
    if (throwOnce) {
      throwOnce = false;
      throw std::runtime_error("idle work failed");
    }
    return plat::FALSE;
  }
  std::vector<long> counts;
  bool inModal = false;
  int callsWhileModal = 0;
  bool throwOnce = false;
};

TEST(IdleProcessingTest, RunsOncePerWaitAndCountsFromZeroAfterWork) {
  CountingApp app;
  long countBeforeWork = -1;
  QTimer::singleShot(100, [&] { countBeforeWork = app.counts.empty() ? -1 : app.counts.back(); });
  QTimer::singleShot(200, [] { QCoreApplication::quit(); });
  app.Run();
  ASSERT_FALSE(app.counts.empty());
  EXPECT_EQ(app.counts.front(), 0);
  EXPECT_GE(countBeforeWork, 0);
  // The timers woke the loop: the idle count started again from 0 after them.
  int zeros = 0;
  for (long c : app.counts) zeros += c == 0;
  EXPECT_GE(zeros, 2);
  // A loop that spun for idle work would call it thousands of times in 200 ms; waiting calls it
  // once per wake-up, a handful here.
  EXPECT_LT(app.counts.size(), 100u);
}

TEST(IdleProcessingTest, ModalLoopsDoNotRunIt) {
  CountingApp app;
  QTimer::singleShot(20, [&] {
    app.inModal = true;
    QEventLoop modal;
    QTimer::singleShot(150, &modal, &QEventLoop::quit);
    QTimer ticks;  // work inside the modal loop, so it waits and wakes several times
    QObject::connect(&ticks, &QTimer::timeout, [] {});
    ticks.start(20);
    modal.exec();
    app.inModal = false;
    QTimer::singleShot(50, [] { QCoreApplication::quit(); });
  });
  app.Run();
  EXPECT_FALSE(app.counts.empty());
  EXPECT_EQ(app.callsWhileModal, 0);
}

TEST(IdleProcessingTest, AnExceptionFromIdleWorkDoesNotEndTheLoop) {
  CountingApp app;
  app.throwOnce = true;
  bool ranAfter = false;
  QTimer::singleShot(100, [&] {
    ranAfter = true;
    QCoreApplication::quit();
  });
  app.Run();
  EXPECT_TRUE(ranAfter);
  EXPECT_GE(app.counts.size(), 2u);
}

}  // namespace
