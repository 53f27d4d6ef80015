#include "ui_test_support.h"

namespace uitest {

namespace {

// The GUI thread of every test here is the main thread with a QApplication, as in the program.
VLM_USE_QT_APPLICATION();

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

}  // namespace uitest
