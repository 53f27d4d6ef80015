/*
 * Gives the CD tests a fixture that replaces the drives and the sound output with disc images and
 * a clock the test controls, plus a recorder that collects notifies. A test installs images, opens
 * a drive letter and then sends commands through thin wrappers that fill the MCI parameter blocks.
 * Played frames advance only as the test grants them, unless it switches to the fast WAV output.
 * The hooks used are process-wide, so tear-down closes the devices and puts the hooks back.
 */
#pragma once
// Shared pieces of the CD tests: disc images in the test's folder, a recorder for MM_MCINOTIFY
// and an audio output that a test drives (manual clock) or lets run (fast WAV file).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "disc_image.h"
#include "plat/cd/audio_output.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/mci.h"
#include "vlmtest/temp_env.h"

namespace cdtest {

struct Notify {
  plat::HWND window;
  plat::UINT message;
  plat::WPARAM code;
  plat::LPARAM device;
};

// The handler captures this and there is one handler per process, so use a single recorder at a
// time and create it before the play whose notify it must catch.
class NotifyRecorder {
 public:
  NotifyRecorder() {
    plat::SetMciNotifyHandler([this](plat::HWND w, plat::UINT m, plat::WPARAM wp, plat::LPARAM lp) {
      std::lock_guard lock(mu_);
      seen_.push_back({w, m, wp, lp});
      cv_.notify_all();
    });
  }
  ~NotifyRecorder() { plat::SetMciNotifyHandler(nullptr); }
  // Waits (a safety limit, not a timing claim) until `count` notifies arrived.
  bool WaitFor(size_t count, int timeoutMs = 10000) {
    std::unique_lock lock(mu_);
    // More notifies than asked for also satisfy the wait, so a test that needs an exact number
    // must check the size of seen() as well.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return seen_.size() >= count; });
  }
  // Returns a copy, because notifies may still arrive on another thread while the test reads.
  std::vector<Notify> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Notify> seen_;
};

// The number only has to tell windows apart in the recorded notifies; no real window stands behind
// it.
inline plat::HWND FakeWindow(std::uintptr_t n) { return reinterpret_cast<plat::HWND>(n); }

// Images only (a machine with a real drive must not shift the letters), a manual clock and a null
// sink unless a test asks for the WAV file.
class CdFixture : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    // The clock must exist before UseManualClock, which copies the pointer into the output
    // factory.
    clock_ = std::make_shared<plat::ManualClock>();
    UseManualClock();
  }
  void TearDown() override {
    // Devices are closed while the test's output and images are still installed. An id the test
    // has already closed merely returns an error, since ids are not reused.
    for (plat::MCIDEVICEID id : opened_) plat::mciSendCommand(id, plat::MCI_CLOSE, plat::MCI_WAIT, 0);
    plat::SetAudioOutputFactory(nullptr);
    plat::SetRealCdDrivesEnabled(true);
    plat::SetCdImages({});
  }

  void UseManualClock(const std::string& wavPath = "") {
    // A copy of the shared pointer is captured, so the factory does not reach back into the
    // fixture and every output it makes runs on the same clock.
    auto clock = clock_;
    plat::SetAudioOutputFactory([clock, wavPath] {
      // The fast sink brings its own clock, which the next line replaces with the manual one.
      plat::AudioOutput out = plat::CreateAudioOutput(wavPath.empty() ? "null-fast" : "wav-fast:" + wavPath);
      out.clock = clock;
      return out;
    });
  }
  void UseFastWav(const std::string& wavPath) {
    plat::SetAudioOutputFactory([wavPath] { return plat::CreateAudioOutput("wav-fast:" + wavPath); });
  }

  // Installs the images as drives D:, E:, ...
  void SetImages(const std::vector<std::string>& paths) {
    plat::SetRealCdDrivesEnabled(false);
    plat::SetCdImages(paths);
  }

  discimage::Image MakeImage(const std::string& name, const discimage::Disc& disc) {
    return discimage::WriteCueBin(env_.root() / "discs", name, disc);
  }

  plat::MCIERROR OpenDrive(char letter, plat::MCIDEVICEID* id, const char* alias = nullptr, bool shareable = true) {
    // The drive name lives on the stack, which is enough because Open only takes the letter from
    // it during the call.
    char element[3] = {letter, ':', 0};
    plat::MCI_OPEN_PARMS open{};
    open.lpstrDeviceType = "cdaudio";
    open.lpstrElementName = element;
    open.lpstrAlias = alias;
    plat::DWORD flags = plat::MCI_WAIT | plat::MCI_OPEN_TYPE | plat::MCI_OPEN_ELEMENT |
                        (alias ? plat::MCI_OPEN_ALIAS : 0) | (shareable ? plat::MCI_OPEN_SHAREABLE : 0);
    plat::MCIERROR e = plat::mciSendCommand(0, plat::MCI_OPEN, flags, plat::DWORD_PTR(&open));
    // On failure the caller's id stays untouched and nothing is added for tear-down to close.
    if (e == 0) {
      *id = open.wDeviceID;
      opened_.push_back(open.wDeviceID);
    }
    return e;
  }

  // Track 0 leaves out MCI_TRACK, so the item is asked of the device or the disc as a whole. The
  // value is written only on success.
  plat::MCIERROR Status(plat::MCIDEVICEID id, plat::DWORD item, plat::DWORD* value, int track = 0) {
    plat::MCI_STATUS_PARMS s{};
    s.dwItem = item;
    s.dwTrack = plat::DWORD(track);
    plat::MCIERROR e = plat::mciSendCommand(id, plat::MCI_STATUS,
                                            plat::MCI_WAIT | plat::MCI_STATUS_ITEM | (track ? plat::MCI_TRACK : 0),
                                            plat::DWORD_PTR(&s));
    if (e == 0) *value = plat::DWORD(s.dwReturn);
    return e;
  }

  plat::MCIERROR SetFormat(plat::MCIDEVICEID id, plat::DWORD format) {
    plat::MCI_SET_PARMS s{};
    s.dwTimeFormat = format;
    return plat::mciSendCommand(id, plat::MCI_SET, plat::MCI_WAIT | plat::MCI_SET_TIME_FORMAT, plat::DWORD_PTR(&s));
  }

  // The start and end are always filled in, but they count only when the flags hold MCI_FROM or
  // MCI_TO.
  plat::MCIERROR Play(plat::MCIDEVICEID id, plat::HWND window, plat::DWORD flags, plat::DWORD from = 0,
                      plat::DWORD to = 0) {
    plat::MCI_PLAY_PARMS p{};
    p.dwCallback = plat::DWORD_PTR(window);
    p.dwFrom = from;
    p.dwTo = to;
    return plat::mciSendCommand(id, plat::MCI_PLAY, flags, plat::DWORD_PTR(&p));
  }

  plat::MCIERROR Command(plat::MCIDEVICEID id, plat::UINT message, plat::DWORD flags = plat::MCI_WAIT) {
    plat::MCI_SET_PARMS p{};  // large enough for the generic block
    return plat::mciSendCommand(id, message, flags, plat::DWORD_PTR(&p));
  }

  std::shared_ptr<plat::ManualClock> clock_;
  std::vector<plat::MCIDEVICEID> opened_;
};

}  // namespace cdtest
