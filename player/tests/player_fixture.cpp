/*
 * Builds the surroundings a player window runs in during a test and takes them down again: time
 * and random numbers under the test's control, a recorded tray, a CD device that can answer from a
 * script, saves that fail, and a catalog. SetUp installs process-wide hooks and opens the catalog,
 * StartPlayer makes the window on top of them, and TearDown removes the window before the things
 * it uses. Poll and PumpMessages then move the window by hand. Stored data is read either through
 * the player's own database after a flush or by a child process that opens the catalog file
 * itself.
 */
#include "player_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "alsa_mixer_port.h"
#include "catalog_connection.h"
#include "player_services.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/cd_time.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/ui/messages.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"
#include "vlmtest/write_fault.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace playertest {

// ---- TestEnv ----------------------------------------------------------------------------------------

void TestEnv::SeedRandom(unsigned seed) {
  seeds.push_back(seed);
  state_ = seed;
  draws = 0;
}

// The state wraps modulo 2^32 and its bits 16 to 30 are the answer, so results lie in 0 to 32767.
// From seed 1 the state becomes 2745024 and the first number is 41.
int TestEnv::NextRandom() {
  ++draws;
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 0x7FFF);
}

void TestEnv::AdvanceMs(std::uint64_t ms) {
  tick += ms;
  // Milliseconds that do not fill a second are carried over, so many small steps do not lose time.
  // Two steps of 600 ms leave the wall clock unchanged after the first, then move it by 1 second
  // and keep 200 ms.
  msPart_ += ms;
  now += static_cast<std::time_t>(msPart_ / 1000);
  msPart_ %= 1000;
}

// ---- RecordingTray ----------------------------------------------------------------------------------

bool RecordingTray::ShowIcon(plat::UINT iconId, const std::string& tipText) {
  // A refused icon leaves the recorded state as it was, including the removed flag.
  if (!available) return false;
  icons.push_back({iconId, tipText});
  removed = false;
  return true;
}

// The list of icons is kept, so CurrentIcon answers 0 through the flag while CurrentTip still
// gives the last tip shown.
void RecordingTray::RemoveIcon() {
  ++removals;
  removed = true;
}

bool RecordingTray::ShowTip(const std::string& tipText, const std::string& coverJpeg) {
  if (!tipsWork) return false;
  tips.push_back({tipText, coverJpeg});
  return true;
}

// ---- ScriptedCdDevice -------------------------------------------------------------------------------

ScriptedCdDevice::ScriptedCdDevice() : inner(CreateMciCdDevice()) {}

ScriptedCdDevice::~ScriptedCdDevice() = default;

// The destructor is private and does not release the inner device, so the object must come from
// new and end here. Nothing may use the pointer after this call.
void ScriptedCdDevice::Destroy() {
  if (inner) inner->Destroy();
  inner = nullptr;
  delete this;
}

plat::DWORD ScriptedCdDevice::Open(int driveIndex, const char* alias) {
  ++opens;
  if (openError) return openError;
  return inner->Open(driveIndex, alias);
}

plat::DWORD ScriptedCdDevice::Play(plat::DWORD from, plat::DWORD to, plat::HWND notifyWindow) {
  ++plays;
  return inner->Play(from, to, notifyWindow);
}
plat::DWORD ScriptedCdDevice::Stop() { return inner->Stop(); }
plat::DWORD ScriptedCdDevice::Close() {
  ++closes;
  return inner->Close();
}
plat::DWORD ScriptedCdDevice::OpenDoor() { return inner->OpenDoor(); }
plat::DWORD ScriptedCdDevice::CloseDoor() { return inner->CloseDoor(); }

plat::DWORD ScriptedCdDevice::GetStatus(plat::DWORD* mode, plat::DWORD* position, plat::DWORD* length) {
  if (status) return status(mode, position, length);
  return inner->GetStatus(mode, position, length);
}

plat::DWORD ScriptedCdDevice::GetMediaIdentity(char* buffer, plat::DWORD bufferSize) {
  if (!scriptedIdentity) return inner->GetMediaIdentity(buffer, bufferSize);
  // The scripted error counts only while scriptedIdentity is set; on its own it has no effect.
  if (identityError) return identityError;
  // Must come before the subtraction below, because a size of 0 minus 1 would wrap to the largest
  // unsigned value.
  if (bufferSize == 0) return 0;
  // Keeps one byte for the closing zero: with a buffer of 5, an eight-character identity is cut to
  // its first four.
  const size_t n = std::min<size_t>(identityText.size(), bufferSize - 1);
  identityText.copy(buffer, n);
  buffer[n] = 0;
  return 0;
}

plat::DWORD ScriptedCdDevice::GetTrackPositions(int* count, plat::DWORD* positions) {
  if (!scriptedToc) return inner->GetTrackPositions(count, positions);
  *count = tocCount;
  // The count and the positions are scripted separately, so they may disagree; entries past the
  // end of tocMsf keep what the caller had there. The limit of 100 fits the 99 tracks a CD can
  // have plus the lead-out.
  for (size_t i = 0; i < tocMsf.size() && i < 100; ++i) positions[i] = tocMsf[i];
  return 0;
}

plat::DWORD ScriptedCdDevice::GetTrackType(int trackIndex, plat::DWORD* type) {
  if (trackTypes.empty()) return inner->GetTrackType(trackIndex, type);
  // Once one type is scripted, the list answers for the whole disc: a track past its end is out of
  // range even if the inner device has it.
  if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= trackTypes.size()) return plat::MCIERR_OUTOFRANGE;
  *type = trackTypes[static_cast<size_t>(trackIndex)];
  return 0;
}

// ---- PlayerTest -------------------------------------------------------------------------------------

void PlayerTest::SetUp() {
  apitest::CatalogTest::SetUp();
  // A fatal assertion in the base class only returns from that function, so it has to be checked
  // here to stop this one as well.
  if (HasFatalFailure()) return;
  vlmtest::App();
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  previousErrorShown_ = vlmapi::SetDatabaseErrorShownForTesting(false);
  previousErrorSeen_ = player::SetFatalDatabaseErrorSeenForTesting(false);
  host_.SetAppName("Velmorin");
  host_.SetRegistryKey("Halvorne");
  vlmapi::RegisterHostApp(&host_);
  // The responder captures this fixture, so TearDown has to put the previous one back before the
  // fixture goes. Each box is recorded before it is answered, and queued answers are used up
  // first: with one queued answer, the second box gets boxAnswer_.
  previousResponder_ = plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& request) {
    boxes_.push_back(request);
    if (!boxAnswers_.empty()) {
      int answer = boxAnswers_.front();
      boxAnswers_.erase(boxAnswers_.begin());
      return answer;
    }
    return boxAnswer_;
  });
  player::SetPlayerEnv(&clock);
  plat::SetRealCdDrivesEnabled(false);
  plat::SetCdImages({});
  plat::SetAudioSinkSpec("null-fast");
  // Opened after the hooks are in place, so a message box or a clock reading during the open
  // already meets the test's own.
  if (openCatalog_) {
    catalogPath_ = MakeCatalogFile("player.tkb");
    ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str()));
  }
}

void PlayerTest::TearDown() {
  // The window goes first, while its catalog, clock and message box responder still stand.
  if (window_) StopPlayer();
  player::CloseCatalogDatabase();
  // Dispatches what the window left in the thread's queue while the test's hooks are still
  // installed, so that it does not run in the next test.
  PumpMessages();
  plat::SetAudioOutputFactory(nullptr);
  plat::SetAudioSinkSpec("");
  plat::SetCdImages({});
  plat::SetRealCdDrivesEnabled(true);
  player::SetPlayerEnv(nullptr);
  plat::SetMessageBoxResponder(previousResponder_);
  vlmapi::RegisterHostApp(nullptr);
  vlmapi::SetDatabaseErrorShownForTesting(previousErrorShown_);
  player::SetFatalDatabaseErrorSeenForTesting(previousErrorSeen_);
}

namespace {

// The settings record of the catalog named first, opened in this process for writing.
// A reader opens for reading only, so that it can read a catalog that refuses writing too.
int OpenSettingsOf(const std::string& catalog, plat::ComPtr<tarvik::ICatalogDatabase>* db, vlmapi::CRecordRef* ref,
                   plat::BOOL readOnly = plat::FALSE) {
  // These codes become the child's exit code, so the parent's failed check tells which step
  // stopped: 2 creating the object, 3 opening the file, 4 getting the record. The storing role
  // adds 5 for a failed save.
  if (vlmapi::CreateDatabaseObject(db->ReleaseAndGetAddressOf()) != plat::S_OK) return 2;
  if ((*db)->Open(plat::Utf8ToUtf16(catalog).c_str(), readOnly) != plat::S_OK) return 3;
  if ((*db)->GetRecord(vlmapi::kSettingsRecordKind, 0, 0, ref->record.ReleaseAndGetAddressOf()) != plat::S_OK) return 4;
  return 0;
}

}  // namespace

// <catalog> (<section\key> <value>)...: another program stores settings and saves them.
VLMTEST_CHILD_ROLE(player_settings_store) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  vlmapi::CRecordRef ref;
  if (const int failed = OpenSettingsOf(args.at(0), &db, &ref)) return failed;
  // Walks the arguments in pairs after the catalog path; a last name without a value is passed
  // over.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    const plat::DWORD code = vlmapi::HashFieldName(args[i]);
    const std::string& value = args[i + 1];
    // Only a non-empty run of digits is stored as a number: "12" becomes a number, while "-1",
    // "1.5" and an empty value stay text. The digits must fit an int, since std::stoi throws
    // beyond that.
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      ref.SetInt(code, 0, std::stoi(value));
    else
      ref.SetText(code, 0, value.c_str());
  }
  return ref.record->Save() == plat::S_OK ? 0 : 5;
}

// <catalog> <section\key>...: another program prints each setting as a line "setting <text>".
VLMTEST_CHILD_ROLE(player_settings_read) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  vlmapi::CRecordRef ref;
  if (const int failed = OpenSettingsOf(args.at(0), &db, &ref, plat::TRUE)) return failed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string text;
    // The parent finds values by this prefix and matches them to names by order, so each name must
    // give exactly one line, stored or not. A value with a line break would lose all after the
    // break.
    std::printf("setting %s\n", ref.GetText(&text, vlmapi::HashFieldName(args[i]), 0, "<none>").c_str());
  }
  return 0;
}

void PlayerTest::StoreSettingsElsewhere(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<std::string> args{catalogPath_};
  // Flattens the pairs into the order the child reads: path, name, value, name, value.
  for (const auto& [name, value] : settings) args.insert(args.end(), {name, value});
  auto child = vlmtest::ChildProcess::SpawnRole("player_settings_store", args);
  EXPECT_EQ(child.Wait(), 0) << child.output();
}

// The values come back in the order of the names. If the child fails, the test is marked failed
// but goes on, and the list may be shorter than the names.
std::vector<std::string> PlayerTest::SettingsReadElsewhere(const std::vector<std::string>& names) {
  std::vector<std::string> args{catalogPath_};
  args.insert(args.end(), names.begin(), names.end());
  auto child = vlmtest::ChildProcess::SpawnRole("player_settings_read", args);
  EXPECT_EQ(child.Wait(), 0) << child.output();
  std::vector<std::string> values;
  std::stringstream out(child.output());
  // Only the role's own lines: the output holds what the child logged too.
  const std::string head = "setting ";
  for (std::string line; std::getline(out, line);)
    if (line.compare(0, head.size(), head) == 0) values.push_back(line.substr(head.size()));
  return values;
}

std::string PlayerTest::MakeCatalogFile(const std::string& name) {
  // A failed creation marks the test but still returns the path; the caller's open then fails on
  // its own.
  std::string path = env_.path(name).string();
  EXPECT_EQ(vlmapi::CreateCatalogDatabase(path.c_str(), nullptr, nullptr), plat::S_OK) << path;
  return path;
}

// For kWriteError the file fault is built too, as a refused write, but it is never started or
// asked: the other methods look at kind_ first.
SaveCause::SaveCause(Kind kind, const std::filesystem::path& folder)
    : kind_(kind),
      fault_(kind == Kind::kFullDisk ? vlmtest::SaveFault::Kind::kFullDisk : vlmtest::SaveFault::Kind::kRefusedWrite,
             folder) {}

// Takes the cause away even when a test body leaves early through a failed assertion.
SaveCause::~SaveCause() { End(); }

bool SaveCause::Usable() const {
  return kind_ == Kind::kWriteError ? vlmtest::WriteFault::Active() : fault_.Usable();
}

const char* SaveCause::What() const { return kind_ == Kind::kWriteError ? "a device that fails" : fault_.What(); }

void SaveCause::Start(const std::filesystem::path& catalog) {
  // Lets End run twice without harm, once from the body and once from the destructor, and makes it
  // do nothing for a cause that was never started.
  started_ = true;
  if (kind_ == Kind::kWriteError)
    vlmtest::WriteFault::FailFrom(0, EIO);
  else
    fault_.Start(catalog);
}

void SaveCause::End() {
  if (!started_) return;
  started_ = false;
  if (kind_ == Kind::kWriteError)
    vlmtest::WriteFault::Off();
  else
    fault_.End();
}

plat::UINT SaveCause::ReasonText() const {
  switch (kind_) {
    case Kind::kRefusedWrite: return 5178;  // the catalog is read-only
    case Kind::kFullDisk: return 7619;      // the disk is full
    case Kind::kWriteError: return 7611;    // the device could not be written to
  }
  return 0;
}

int PlayerTest::ForEachSaveFault(const std::string& suffix, const std::function<void(SaveCause& fault)>& body) {
  int usable = 0;
  for (auto kind : {SaveCause::Kind::kRefusedWrite, SaveCause::Kind::kFullDisk, SaveCause::Kind::kWriteError}) {
    const char* name = kind == SaveCause::Kind::kFullDisk ? "full" : kind == SaveCause::Kind::kWriteError ? "failing" : "refused";
    const std::string folder = name + suffix;
    // Lives until the end of this round, so the player has already moved to a catalog outside the
    // folder when the fault is destroyed.
    SaveCause fault(kind, env_.path(folder));
    // Skipped before the open catalog is touched, so the player stays where it was.
    if (!fault.Usable()) continue;
    ++usable;
    SCOPED_TRACE(fault.What());
    player::CloseCatalogDatabase();
    // With the suffix "-x", the full disk round works on "full-x/player.tkb" and ends on
    // "after-full-x.tkb".
    catalogPath_ = MakeCatalogFile(folder + "/player.tkb");
    if (player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str())) {
      body(fault);
    } else {
      ADD_FAILURE() << "cannot open " << catalogPath_;
    }
    // Runs whether or not the body did, because the next catalog must replace this one before the
    // fault goes.
    player::CloseCatalogDatabase();
    catalogPath_ = MakeCatalogFile("after-" + folder + ".tkb");
    EXPECT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str())) << catalogPath_;
  }
  return usable;
}

plat::ComPtr<tarvik::ICatalogRecord> PlayerTest::Record(plat::DWORD id) {
  plat::ComPtr<tarvik::ICatalogRecord> record;
  tarvik::ICatalogDatabase* db = player::CatalogDatabase();
  if (!db) return record;
  // Commits the player's cached changes first; without it the lookup could give the state before
  // the latest edit.
  Flush();
  if (db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK) record = nullptr;
  return record;
}

bool PlayerTest::RecordExists(plat::DWORD id) { return static_cast<bool>(Record(id)); }

// Fetches the record anew on each call, flush included, so readings before and after a player
// action can be compared.
int PlayerTest::RecordInt(plat::DWORD id, plat::DWORD code, int index, int defaultValue) {
  vlmapi::CRecordRef ref;
  ref.record = Record(id);
  ref.id = id;
  return ref.GetInt(code, index, defaultValue);
}

std::string PlayerTest::RecordText(plat::DWORD id, plat::DWORD code, int index, const char* defaultText) {
  vlmapi::CRecordRef ref;
  ref.record = Record(id);
  ref.id = id;
  std::string text;
  return ref.GetText(&text, code, index, defaultText);
}

int PlayerTest::RecordFlags(plat::DWORD id) {
  auto record = Record(id);
  if (!record) return -1;
  tarvik::RecordHeader header{};
  if (record->GetHeader(&header) != plat::S_OK) return -1;
  return static_cast<int>(header.flags);
}

discimage::Image PlayerTest::MakeDisc(const std::string& name, const std::vector<long>& trackFrames, bool silent) {
  discimage::Disc disc = discimage::ToneDisc(trackFrames);
  // The argument replaces the setting of each track, so one disc made here cannot mix silent and
  // sounding tracks; the other overload takes such a disc.
  for (auto& track : disc.tracks) track.silent = silent;
  return MakeDisc(name, disc);
}

discimage::Image PlayerTest::MakeDisc(const std::string& name, const discimage::Disc& disc) {
  return discimage::WriteCueBin(env_.root() / "discs", name, disc);
}

void PlayerTest::InsertImages(const std::vector<discimage::Image>& images) {
  std::vector<std::string> paths;
  for (const auto& image : images) paths.push_back(image.cue.string());
  InsertImagePaths(paths);
}

void PlayerTest::InsertImagePaths(const std::vector<std::string>& paths) {
  plat::SetRealCdDrivesEnabled(false);
  plat::SetCdImages(paths);
}

void PlayerTest::UseManualClock() {
  clock_ = std::make_shared<plat::ManualClock>();
  // The factory keeps its own share of the clock and does not depend on the fixture. All outputs
  // it makes run on this one clock, so a single Grant serves whichever output is playing.
  auto manual = clock_;
  plat::SetAudioOutputFactory([manual] {
    plat::AudioOutput out = plat::CreateAudioOutput("null-fast");
    out.clock = manual;
    return out;
  });
}

void PlayerTest::UseWavSink(const std::string& path, bool manualClock) {
  // This path leaves clock_ as it was, null if no manual clock was made, so Grant cannot drive
  // this sink.
  if (!manualClock) {
    plat::SetAudioOutputFactory([path] { return plat::CreateAudioOutput("wav-fast:" + path); });
    return;
  }
  clock_ = std::make_shared<plat::ManualClock>();
  auto manual = clock_;
  plat::SetAudioOutputFactory([manual, path] {
    plat::AudioOutput out = plat::CreateAudioOutput("wav-fast:" + path);
    out.clock = manual;
    return out;
  });
}

player::CMainDlg* PlayerTest::StartPlayer(int driveIndex, int startTrack, bool initialize, bool keepTimer,
                                          plat::BOOL* initialized) {
  // Call StopPlayer before starting a second window: this assignment deletes an older one without
  // the steps taken there.
  window_ = std::make_unique<player::CMainDlg>(driveIndex, startTrack);
  // Set before the handle is made and Initialize runs, so that icons shown during the start are
  // recorded too.
  window_->tray = &tray;
  player::SetMainWindow(window_.get());
  EXPECT_TRUE(window_->CreateWindowHandle());
  if (initialize) {
    plat::BOOL ok = window_->Initialize();
    if (initialized) {
      *initialized = ok;
    } else {
      EXPECT_TRUE(ok) << "Initialize failed";
    }
    // Initialize may leave the window without a handle, hence the check. With the timer gone, only
    // Poll brings timer messages, and the number of ticks is exact.
    if (!keepTimer && window_->GetSafeHwnd()) window_->KillTimer(player::kPollTimer);
  }
  return window_.get();
}

ScriptedCdDevice* PlayerTest::UseScriptedDevice() {
  EXPECT_TRUE(window_);
  if (!window_) return nullptr;
  // The old device is closed if open and then destroyed before its pointer is overwritten. The new
  // one is put in unopened, so deviceOpen has to be false.
  if (window_->device) {
    if (window_->deviceOpen) window_->device->Close();
    window_->device->Destroy();
  }
  window_->deviceOpen = false;
  auto* device = new ScriptedCdDevice;
  window_->device = device;
  return device;
}

void PlayerTest::Poll(std::uint64_t advanceMs) {
  // The clocks move before the handler runs, so it sees the new time. SendMessage returns after
  // the handler, and its effects can be checked at once.
  clock.AdvanceMs(advanceMs);
  ASSERT_TRUE(window_);
  window_->SendMessage(plat::WM_TIMER, player::kPollTimer, 0);
}

int PlayerTest::PumpMessages() {
  int count = 0;
  plat::MSG msg;
  // Runs until the queue is empty, so messages posted by a handler are dispatched and counted in
  // the same call. A handler that always posts another message would keep it from returning.
  while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
    if (msg.message == plat::WM_QUIT) {
      quitPosted_ = true;
      // Neither dispatched nor counted; going on instead of returning keeps the messages behind it
      // from being left over.
      continue;
    }
    plat::DispatchMessage(&msg);
    ++count;
  }
  return count;
}

bool PlayerTest::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  // Measured in real time, not on the test's clock, since the wait is for work on other threads.
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    PumpMessages();
    // Asked after pumping and before the time check, so the condition is tried at least once even
    // with a timeout of 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool PlayerTest::HasQueued(plat::UINT message) {
  if (!window_ || !window_->GetSafeHwnd()) return false;
  plat::MSG msg;
  // The same value as lower and upper bound limits the look to this one message.
  return plat::PeekMessage(&msg, window_->GetSafeHwnd(), message, message, plat::PM_NOREMOVE) != plat::FALSE;
}

void PlayerTest::StopPlayer() {
  if (!window_) return;
  // The handle goes while the object still exists and is still the main window, so its closing
  // handlers can reach both. The global pointer is cleared before the object is deleted, or it
  // would dangle.
  if (window_->GetSafeHwnd()) window_->DestroyWindow();
  if (player::MainWindow() == window_.get()) player::SetMainWindow(nullptr);
  window_.reset();
}

void PlayerTest::Flush() { player::FlushDiscRecords(); }

std::string PlayerTest::Text(plat::UINT id) { return plat::LoadString(id); }

void PlayerTest::SetInt(const char* section, const char* key, int value) {
  player::Settings()->SetSettingInt(section, key, value);
}

int PlayerTest::GetInt(const char* section, const char* key, int defaultValue) {
  return player::Settings()->GetSettingInt(section, key, defaultValue);
}

void PlayerTest::QuietPlayback() {
  SetInt("playback", "auto_play", 0);
  SetInt("internet2", "NewCDAction", 2);
}

plat::DWORD ImageDiscId(const discimage::Image& image) {
  namespace cdt = plat::cdtime;
  std::vector<plat::DWORD> toc;
  // Image positions count from logical sector 0, which lies at 00:02:00 on a CD, so the lead-in is
  // added before packing.
  for (long lsn : image.startLsn) toc.push_back(cdt::FramesToPackedMsf(lsn + cdt::kLeadInFrames));
  // The lead-out follows the tracks: three tracks give four entries, but the count passed on stays
  // 3.
  toc.push_back(cdt::FramesToPackedMsf(image.leadoutLsn + cdt::kLeadInFrames));
  return player::ComputeCddbDiscId(int(image.startLsn.size()), toc.data());
}

vlmapi::CDiscRecord* AlbumOf(plat::DWORD discId) { return player::GetCachedDiscRecord(discId, plat::FALSE); }

std::function<std::unique_ptr<player::MixerPort>()> MixerFactoryOver(plat::FakeMixer* card) {
  return [card]() -> std::unique_ptr<player::MixerPort> {
    // The port takes ownership of the mixer it is given. This wrapper passes each call on without
    // owning the card, so destroying a pane's port leaves the card to the test. As all ports share
    // one card, a Close from one of them closes it for the others.
    struct Borrowed : plat::Mixer {
      explicit Borrowed(plat::FakeMixer* m) : m_(m) {}
      bool Open(const std::string& d, std::function<void()> c) override { return m_->Open(d, std::move(c)); }
      void Close() override { m_->Close(); }
      bool IsOpen() const override { return m_->IsOpen(); }
      bool HasControl(Control c) const override { return m_->HasControl(c); }
      bool Read(Control c, unsigned* v) override { return m_->Read(c, v); }
      bool Write(Control c, unsigned v) override { return m_->Write(c, v); }
      plat::FakeMixer* m_;
    };
    return std::make_unique<player::AlsaMixerPort>(std::make_unique<Borrowed>(card));
  };
}

bool StoreCoverOfCurrentDisc(player::CMainDlg& window, unsigned rgb) {
  QImage cover(200, 100, QImage::Format_RGB32);
  // Takes the colour as 0xRRGGBB; the alpha byte is ignored.
  cover.fill(QColor::fromRgb(rgb));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!cover.save(&buffer, "JPEG")) return false;
  vlmapi::CDiscRecord* record = window.CurrentRecord();
  if (!record) return false;
  // Only sets the picture on the record; nothing is saved here.
  return record->GetRecord(plat::FALSE)->SetPicture(u"cover", 0, reinterpret_cast<const plat::BYTE*>(jpeg.data()),
                                                    static_cast<plat::ULONG>(jpeg.size())) == plat::S_OK;
}

}  // namespace playertest
