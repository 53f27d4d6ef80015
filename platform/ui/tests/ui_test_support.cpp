#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <thread>

namespace uitest {

namespace {

// The GUI thread of every test here is the main thread with a QApplication, as in the program.
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "plat_ui_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

WindowThread::WindowThread(std::function<void(TestWindow&)> setup) : setup_(std::move(setup)) {}

WindowThread::~WindowThread() {
  if (!stopped_ && ThreadId() != 0) Stop();
}

plat::HWND WindowThread::Start() {
  auto created = created_.get_future();
  if (!CreateThread()) return nullptr;
  return created.get();
}

plat::DWORD WindowThread::Stop(plat::WPARAM exitCode) {
  stopped_ = true;
  PostThreadMessage(plat::WM_QUIT, exitCode, 0);
  Wait(plat::INFINITE);
  plat::DWORD code = 0;
  GetExitCode(&code);
  return code;
}

plat::BOOL WindowThread::InitInstance() {
  window_ = std::make_unique<TestWindow>();
  if (setup_) setup_(*window_);
  window_->Create();
  created_.set_value(window_->GetSafeHwnd());
  return plat::TRUE;
}

int WindowThread::ExitInstance() {
  window_.reset();
  return WinThread::ExitInstance();
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace uitest
