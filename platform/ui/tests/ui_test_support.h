#pragma once
// Shared pieces of the window-message tests: a window whose message map tests can fill, a thread
// that owns one such window and runs the default loop, and a wait that keeps the GUI thread's
// Qt loop turning.
#include <functional>
#include <future>
#include <memory>

#include "plat/ui/win_thread.h"
#include "plat/ui/window.h"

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

// Lets the calling (GUI) thread's Qt loop run until `done` holds; false when `timeoutMs` passes
// first. The bound only keeps a broken build from hanging; no test measures time with it.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000);

}  // namespace uitest
