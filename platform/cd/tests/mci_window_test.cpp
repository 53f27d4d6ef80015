// The end-of-play notify reaches a real window, on the thread that owns it.
#include "cd_fixture.h"
#include "plat/cd/cd_time.h"
#include "plat/ui/window.h"

using namespace plat;

namespace {

// Plays a short disc to its end with a real window as the notify target, and checks what arrives
// there. The window's handlers feed the message loop's result: the notify records its code, device
// and thread and quits with 0, while the timer quits with 1. The window must be created before the
// play, which needs its handle, and on the thread that runs the loop.
class NotifyWindow : public Window {
 public:
  NotifyWindow() {
    OnMessage(MM_MCINOTIFY, [this](WPARAM code, LPARAM device) {
      codes.push_back(code);
      devices.push_back(device);
      threads.push_back(GetCurrentThreadId());
      PostQuitMessage(0);
      return 0;
    });
    OnMessage(WM_TIMER, [](WPARAM, LPARAM) {  // a safety net, so a lost notify fails instead of hanging
      PostQuitMessage(1);
      return 0;
    });
  }
  std::vector<WPARAM> codes;
  std::vector<LPARAM> devices;
  std::vector<DWORD> threads;
};

class MciWindowTest : public cdtest::CdFixture {};

TEST_F(MciWindowTest, SuccessfulNotifyArrivesOnTheWindowsThread) {
  auto image = MakeImage("w", discimage::ToneDisc({60, 40}));
  SetImages({image.cue.string()});
  SetAudioOutputFactory([] { return CreateAudioOutput("null-fast"); });
  NotifyWindow window;
  ASSERT_TRUE(window.Create());
  // Ten seconds, set before the play starts so that the wait is bounded from the beginning.
  window.SetTimer(1, 10000);
  MCIDEVICEID id = 0;
  ASSERT_EQ(0u, OpenDrive('D', &id));
  ASSERT_EQ(0u, Play(id, window.GetSafeHwnd(), MCI_NOTIFY));
  // Zero means the notify ended the loop; the timer would give 1.
  EXPECT_EQ(0, RunMessageLoop());
  ASSERT_EQ(1u, window.codes.size());
  EXPECT_EQ(WPARAM(MCI_NOTIFY_SUCCESSFUL), window.codes[0]);
  EXPECT_EQ(LPARAM(id), window.devices[0]);
  EXPECT_EQ(GetCurrentThreadId(), window.threads[0]);
  window.DestroyWindow();
}

}  // namespace
