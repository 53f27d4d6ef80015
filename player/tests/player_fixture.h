#pragma once
// The player's test bench: each test gets its own folder and registry, the built engine
// registered there, a fresh catalog opened the way the program opens it, disc images as drives
// D:, E:, ..., a clock and a random source of its own, a recording tray and an application
// object with the English texts. Tests drive the poll themselves (the window's one-second timer
// is stopped unless asked for), so every step is exact.
//
// Programs that use it link player_fixture and depend on tarvik, regsvr and nls_en.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "disc_image.h"
#include "main_dlg.h"
#include "player_env.h"
#include "plat/cd/audio_output.h"
#include "plat/cd/cd_time.h"
#include "plat/mixer/alsa_mixer.h"
#include "plat/ui/message_box.h"
#include "tray_port.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmtest/save_fault.h"

namespace playertest {

// One cause of a failed save: a catalog file that refuses writing or a full disk
// (vlmtest::SaveFault), or a device whose every write fails with EIO (vlmtest::WriteFault, on the
// thread that starts it: the player's own, in these tests).
class SaveCause {
 public:
  enum class Kind { kRefusedWrite, kFullDisk, kWriteError };
  SaveCause(Kind kind, const std::filesystem::path& folder);
  ~SaveCause();
  SaveCause(const SaveCause&) = delete;
  SaveCause& operator=(const SaveCause&) = delete;

  bool Usable() const;
  const char* What() const;
  Kind kind() const { return kind_; }
  // Makes every later save of the catalog at `catalog` fail; End takes the cause away again.
  void Start(const std::filesystem::path& catalog);
  void End();
  // The language library's sentence for the cause: what a failed save's message must name.
  plat::UINT ReasonText() const;

 private:
  Kind kind_;
  vlmtest::SaveFault fault_;
  bool started_ = false;
};

// A clock that moves only when the test says, and the C library's generator (the classic linear
// congruential one) behind a seed the test can read back.
class TestEnv : public player::PlayerEnv {
 public:
  // 2026-01-10 12:00:00 UTC: a plain day well inside the packed-date range.
  static constexpr std::time_t kStartTime = 1768046400;
  static constexpr std::uint64_t kStartTick = 5000;

  std::time_t Now() override { return now; }
  std::uint64_t TickMs() override { return tick; }
  void SeedRandom(unsigned seed) override;
  int NextRandom() override;

  // Moves both clocks on; the wall clock by whole seconds as they fill up.
  void AdvanceMs(std::uint64_t ms);
  void AdvanceSeconds(std::int64_t seconds) { AdvanceMs(static_cast<std::uint64_t>(seconds) * 1000); }

  std::time_t now = kStartTime;
  std::uint64_t tick = kStartTick;
  std::vector<unsigned> seeds;  // every seed given, in order
  int draws = 0;                // NextRandom calls since the last seed

 private:
  std::uint32_t state_ = 1;
  std::uint64_t msPart_ = 0;
};

// Keeps every call the player makes on its tray.
class RecordingTray : public player::TrayPort {
 public:
  struct Icon {
    plat::UINT icon;
    std::string tip;
  };
  struct Tip {
    std::string text;
    std::string coverJpeg;
  };

  bool IsTrayAvailable() override { return available; }
  bool ShowIcon(plat::UINT iconId, const std::string& tipText) override;
  void RemoveIcon() override;
  bool ShowTip(const std::string& tipText, const std::string& coverJpeg) override;

  // The icon now in the tray (0 when none) and its tip.
  plat::UINT CurrentIcon() const { return icons.empty() || removed ? 0 : icons.back().icon; }
  std::string CurrentTip() const { return icons.empty() ? std::string() : icons.back().tip; }

  bool available = true;
  bool tipsWork = true;
  std::vector<Icon> icons;
  std::vector<Tip> tips;
  int removals = 0;
  bool removed = false;  // the last call was RemoveIcon
};

// A drive whose answers a test may rewrite: every operation goes to a real device (an image
// drive) unless the test scripted it. Counts opens and closes.
class ScriptedCdDevice : public CMciCdDevice {
 public:
  ScriptedCdDevice();

  plat::DWORD Open(int driveIndex, const char* alias) override;
  plat::DWORD Play(plat::DWORD from, plat::DWORD to, plat::HWND notifyWindow) override;
  plat::DWORD Stop() override;
  plat::DWORD Close() override;
  plat::DWORD OpenDoor() override;
  plat::DWORD CloseDoor() override;
  plat::DWORD GetStatus(plat::DWORD* mode, plat::DWORD* position, plat::DWORD* length) override;
  plat::DWORD GetMediaIdentity(char* buffer, plat::DWORD bufferSize) override;
  plat::DWORD GetTrackPositions(int* count, plat::DWORD* positions) override;
  plat::DWORD GetTrackType(int trackIndex, plat::DWORD* type) override;
  void Destroy() override;

  // Scripts (unset: the real device answers).
  std::function<plat::DWORD(plat::DWORD* mode, plat::DWORD* position, plat::DWORD* length)> status;
  plat::DWORD openError = 0;       // answered by Open instead of opening
  bool scriptedToc = false;        // answer tocCount and tocMsf (at most 100 entries written)
  int tocCount = 0;
  std::vector<plat::DWORD> tocMsf;
  std::vector<plat::DWORD> trackTypes;  // per track; empty: the real types
  bool scriptedIdentity = false;   // answer identityError, else identityText
  plat::DWORD identityError = 0;
  std::string identityText;

  int opens = 0;   // Open calls, failed ones included
  int closes = 0;
  int plays = 0;

  CMciCdDevice* inner;

 private:
  ~ScriptedCdDevice() override;
};

class PlayerTest : public apitest::CatalogTest {
 protected:
  // The first image drive (D:) as a drive index.
  static constexpr int kFirstImageDrive = 'D' - 'A';

  void SetUp() override;
  void TearDown() override;

  // ---- Settings ---------------------------------------------------------------------------------
  // The player's settings through its one settings object.
  static void SetInt(const char* section, const char* key, int value);
  static int GetInt(const char* section, const char* key, int defaultValue);
  // For tests that start every play themselves: no auto-play, and a new disc asks nothing.
  static void QuietPlayback();
  // Another program (a process of its own, on the catalog's file) stores settings by their joined
  // names ("section\key"): a value of digits as a number, any other as text.
  void StoreSettingsElsewhere(const std::vector<std::pair<std::string, std::string>>& settings);
  // The settings as another program reads them from the catalog's file now, as text; "<none>"
  // for a setting that is not stored.
  std::vector<std::string> SettingsReadElsewhere(const std::vector<std::string>& names);

  // ---- The catalog ------------------------------------------------------------------------------
  // The catalog the player has open (made by SetUp unless openCatalog_ was cleared first).
  std::string catalogPath_;
  bool openCatalog_ = true;
  // Makes a catalog file as the suite makes new ones (the one-time passes marked done).
  std::string MakeCatalogFile(const std::string& name);
  // Runs `body` once for each cause of a failed save that this machine can make (a full disk
  // needs root for its small file system), with the player on a new catalog in a folder of its
  // own, "<cause><suffix>"; the body starts and ends the fault. Afterwards the player goes on to a
  // catalog elsewhere, before the fault's file system goes. Answers how many causes ran.
  int ForEachSaveFault(const std::string& suffix, const std::function<void(SaveCause& fault)>& body);
  // Fields of a record as stored in the catalog (the player's cache committed first); the default
  // when the record or the field is missing.
  bool RecordExists(plat::DWORD id);
  int RecordInt(plat::DWORD id, plat::DWORD code, int index = 0, int defaultValue = -1);
  std::string RecordText(plat::DWORD id, plat::DWORD code, int index = 0, const char* defaultText = "");
  // The header flags (bit 0 hidden); -1 when the record is missing.
  int RecordFlags(plat::DWORD id);
  // The record through the player's database, or null.
  plat::ComPtr<tarvik::ICatalogRecord> Record(plat::DWORD id);

  // ---- Discs ------------------------------------------------------------------------------------
  // An image of audio tracks of the given lengths in frames (silent: the .bin is a sparse hole).
  discimage::Image MakeDisc(const std::string& name, const std::vector<long>& trackFrames, bool silent = true);
  discimage::Image MakeDisc(const std::string& name, const discimage::Disc& disc);
  // The images become drives D:, E:, ... (images only, no real drive shifts the letters).
  void InsertImages(const std::vector<discimage::Image>& images);
  void InsertImagePaths(const std::vector<std::string>& paths);

  // ---- Sound ------------------------------------------------------------------------------------
  // Default: the null sink at disc speed. A manual clock lets playback move only by Grant; a WAV
  // file keeps the played bytes (44-byte header, then the frames).
  void UseManualClock();
  void Grant(int frames) { clock_->Grant(frames); }
  std::shared_ptr<plat::ManualClock> clock_;
  void UseWavSink(const std::string& path, bool manualClock = true);

  // ---- The player -------------------------------------------------------------------------------
  // Makes the main window on the drive (or -1 to let it find one), gives it the recording tray,
  // creates its handle and, with initialize, runs Initialize (whose result goes to *initialized
  // when given, else must be TRUE). The poll timer is stopped afterwards unless keepTimer.
  player::CMainDlg* StartPlayer(int driveIndex = kFirstImageDrive, int startTrack = -1, bool initialize = true,
                                bool keepTimer = false, plat::BOOL* initialized = nullptr);
  // Puts a scripted device into a window made without Initialize (StartPlayer(..., false)).
  ScriptedCdDevice* UseScriptedDevice();
  // One tick of the poll timer: the clocks move on by `advanceMs`, then the timer handler runs.
  void Poll(std::uint64_t advanceMs = 1000);
  // Dispatches what is queued for this thread (posted messages, notifies); answers how many. A
  // WM_QUIT is taken out of the queue and noted in quitPosted_.
  int PumpMessages();
  bool quitPosted_ = false;
  // Dispatches until `done` holds (a bound against hangs only); false when it never did.
  bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
  // Whether a message is queued for the window now (not removed).
  bool HasQueued(plat::UINT message);
  // Destroys the window (WM_DESTROY runs) and deletes it.
  void StopPlayer();
  // The player's cache committed (as an idle pass does).
  void Flush();

  std::unique_ptr<player::CMainDlg> window_;
  TestEnv clock;
  RecordingTray tray;
  vlmapi::CLangEnabledApp host_;
  // Every message box of the test, answered with boxAnswer_ (IDOK by default).
  std::vector<plat::MessageBoxRequest> boxes_;
  int boxAnswer_ = plat::IDOK;
  // Answers for message boxes in order, used before boxAnswer_.
  std::vector<int> boxAnswers_;

  // The text of a language-library string, for comparing with what a box showed.
  static std::string Text(plat::UINT id);

 private:
  plat::MessageBoxResponder previousResponder_;
  // The process-wide once-only flags of a fatal database error, as this test found them: each
  // test starts as a fresh program does, and a test that met the error does not silence the next.
  bool previousErrorShown_ = false;
  bool previousErrorSeen_ = false;
};

// Stores a 200×100 JPEG of one colour as the cover of the disc the window stands on; false when
// the window has no record or the store failed.
bool StoreCoverOfCurrentDisc(player::CMainDlg& window, unsigned rgb);

// The freedb id of an image, as the player computes it from the TOC the drive reports.
plat::DWORD ImageDiscId(const discimage::Image& image);
// The cached album record of a disc id (null when there is none).
vlmapi::CDiscRecord* AlbumOf(plat::DWORD discId);
// A window's mixer factory whose every pane gets a port over the one fake card, which must
// outlive the panes.
std::function<std::unique_ptr<player::MixerPort>()> MixerFactoryOver(plat::FakeMixer* card);

// The packed track/minute/second/frame position `frames` into `track`.
inline plat::DWORD Tmsf(int track, long frames) {
  namespace cdt = plat::cdtime;
  return cdt::PackTmsf(track, int(cdt::MinutesOfFrames(frames)), int(cdt::SecondsOfFrames(frames)),
                       int(cdt::FrameInSecond(frames)));
}

}  // namespace playertest
