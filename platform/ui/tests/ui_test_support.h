#pragma once
// Shared pieces of the window-message tests: a window whose message map tests can fill and a
// thread that owns one such window and runs the default loop. The Qt application and the wait that
// keeps the GUI thread's loop turning are the shared UI test support's.
#include <functional>
#include <future>
#include <memory>

#include "plat/ui/win_thread.h"
#include "plat/ui/window.h"
#include "vlmtest/ui_support.h"

namespace uitest {

class TestWindow : public plat::Window {
 public:
  using Window::OnMessage;
};

// Owns one TestWindow made on its own thread; `setup` fills the message map there.
class WindowThread : public plat::WinThread {
 public:
  explicit WindowThread(std::function<void(TestWindow&)> setup = {});
  ~WindowThread() override;
  // Starts the thread and returns the window's handle once it exists.
  plat::HWND Start();
  // Posts WM_QUIT and waits for the thread's end; returns its exit code.
  plat::DWORD Stop(plat::WPARAM exitCode = 0);

 protected:
  plat::BOOL InitInstance() override;
  int ExitInstance() override;

 private:
  std::function<void(TestWindow&)> setup_;
  std::unique_ptr<TestWindow> window_;
  std::promise<plat::HWND> created_;
  bool stopped_ = false;
};

}  // namespace uitest
