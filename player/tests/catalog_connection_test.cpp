// The player's catalog connection: opening (and what the user is asked when that fails), the
// record cache and its commits, watched through a wrapper around the real engine.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "catalog_connection.h"
#include "player_fixture.h"
#include "player_services.h"
#include "plat/com/com_object.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/headless.h"
#include "vlmapi/database_files.h"
#include "vlmapi/error_text.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmtest/child_process.h"
#include "vlmtest/forwarding_database.h"
#include "vlmtest/save_fault.h"

namespace playertest {
namespace {

using plat::DWORD;
using plat::HRESULT;

// Passes every call to the engine and keeps count of batches; can make chosen record ids fail.
class WatchedDatabase final : public vlmtest::ForwardingDatabase<WatchedDatabase> {
 public:
  using ForwardingDatabase::ForwardingDatabase;

  static std::atomic<int> batchesBegun;
  static std::atomic<int> batchesEnded;
  static std::atomic<int> locksTaken;  // outermost batches: holds of the catalog's lock
  static std::atomic<int> depth;
  static std::atomic<int> saves;  // records committed while a batch was open
  static std::map<DWORD, HRESULT> failingRecords;
  // Opening for writing is refused as the engine refuses a file the user may not write (a
  // write-protected file or folder, a read-only disk); opening for reading goes through.
  static std::atomic<bool> writeProtected;

  static HRESULT Make(tarvik::ICatalogDatabase** out) {
    plat::ComPtr<tarvik::ICatalogDatabase> engine;
    HRESULT hr = vlmapi::CreateDatabaseObject(engine.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr)) return hr;
    *out = new WatchedDatabase(std::move(engine));
    return plat::S_OK;
  }
  static void Reset() {
    batchesBegun = 0;
    batchesEnded = 0;
    locksTaken = 0;
    depth = 0;
    failingRecords.clear();
    writeProtected = false;
  }

  HRESULT Open(const plat::WCHAR* path, plat::BOOL readOnly) override {
    if (writeProtected && !readOnly) return plat::STG_E_ACCESSDENIED;
    return ForwardingDatabase::Open(path, readOnly);
  }
  HRESULT GetRecord(int kind, DWORD id, DWORD reserved, tarvik::ICatalogRecord** record) override {
    auto failing = failingRecords.find(id);
    if (kind == vlmapi::kAlbumRecordKind && failing != failingRecords.end()) return failing->second;
    return ForwardingDatabase::GetRecord(kind, id, reserved, record);
  }
  HRESULT CreateRecord(int kind, DWORD id, tarvik::ICatalogRecord** record) override {
    auto failing = failingRecords.find(id);
    if (failing != failingRecords.end()) return failing->second;
    return ForwardingDatabase::CreateRecord(kind, id, record);
  }
  HRESULT BeginBatch() override {
    ++batchesBegun;
    if (depth++ == 0) ++locksTaken;
    return ForwardingDatabase::BeginBatch();
  }
  HRESULT EndBatch() override {
    ++batchesEnded;
    --depth;
    return ForwardingDatabase::EndBatch();
  }
};

std::atomic<int> WatchedDatabase::batchesBegun{0};
std::atomic<int> WatchedDatabase::locksTaken{0};
std::atomic<int> WatchedDatabase::batchesEnded{0};
std::atomic<int> WatchedDatabase::depth{0};
std::atomic<int> WatchedDatabase::saves{0};
std::map<DWORD, HRESULT> WatchedDatabase::failingRecords;
std::atomic<bool> WatchedDatabase::writeProtected{false};

// Damage of the kinds the engine's own tests make, written into a catalog the player opens.
void ReplaceStream(const std::string& file, const std::u16string& storage, const std::u16string& stream,
                   const std::string& bytes) {
  constexpr DWORD kWrite = plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE;
  plat::ComPtr<plat::IStorage> root;
  ASSERT_EQ(plat::StgOpenStorage(file, kWrite, root.ReleaseAndGetAddressOf()), plat::S_OK);
  plat::ComPtr<plat::IStorage> parent = root;
  if (!storage.empty()) {
    ASSERT_EQ(root->OpenStorage(storage.c_str(), nullptr, kWrite, nullptr, 0, parent.ReleaseAndGetAddressOf()),
              plat::S_OK);
  }
  plat::ComPtr<plat::IStream> s;
  ASSERT_EQ(parent->CreateStream(stream.c_str(), plat::STGM_CREATE | kWrite, 0, 0, s.ReleaseAndGetAddressOf()),
            plat::S_OK);
  plat::ULONG written = 0;
  ASSERT_EQ(s->Write(bytes.data(), static_cast<plat::ULONG>(bytes.size()), &written), plat::S_OK);
  s.Reset();
  parent.Reset();
  ASSERT_EQ(root->Commit(plat::STGC_DEFAULT), plat::S_OK);
}

std::string Le32(std::uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char(v >> (8 * i) & 0xFF);
  return out;
}

// Another program at work on an album while the player has it cached:
//   <catalog> <id in hex> delete
//   <catalog> <id in hex> [hidden] (<code in hex> <text>)...
// The second form makes the album when it is missing, sets the texts (and with "hidden" hides it)
// and saves it.
VLMTEST_CHILD_ROLE(player_cache_other_writer) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (vlmapi::CreateDatabaseObject(db.ReleaseAndGetAddressOf()) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  const auto id = static_cast<DWORD>(std::stoul(args.at(1), nullptr, 16));
  if (args.at(2) == "delete") return db->DeleteRecord(vlmapi::kAlbumRecordKind, id) == plat::S_OK ? 0 : 4;
  vlmapi::CRecordRef ref;
  ref.id = id;
  if (db->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK &&
      db->CreateRecord(vlmapi::kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK)
    return 5;
  std::size_t i = 2;
  if (args.at(i) == "hidden") {
    const tarvik::RecordHeader header{id, tarvik::kRecordFlagHidden, 0};
    if (ref.record->SetHeader(&header) != plat::S_OK) return 6;
    ++i;
  }
  for (; i + 1 < args.size(); i += 2)
    ref.SetText(static_cast<DWORD>(std::stoul(args[i], nullptr, 16)), 0, args[i + 1].c_str());
  return ref.record->Save() == plat::S_OK ? 0 : 7;
}

// A catalog opened through the watched engine.
class CatalogConnectionTest : public PlayerTest {
 protected:
  CatalogConnectionTest() { openCatalog_ = false; }
  void SetUp() override {
    WatchedDatabase::Reset();
    player::SetCatalogDatabaseCreator(&WatchedDatabase::Make);
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    catalogPath_ = MakeCatalogFile("player.tkb");
    ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenQuiet, catalogPath_.c_str()));
  }
  void TearDown() override {
    PlayerTest::TearDown();
    player::SetCatalogDatabaseCreator(nullptr);
    vlmimg::COpenSaveDialog::SetRunner(nullptr);
  }

  // A setting as another reader of the file sees it (what was committed).
  int CommittedSetting(const char* section, const char* key) {
    auto other = OpenCatalog("player.tkb", plat::TRUE);
    vlmapi::CSettingsRecord settings(other.Get(), plat::TRUE);
    int value = settings.GetSettingInt(section, key, -1);
    settings.Close();
    return value;
  }
  // An album's title as another reader of the file sees it; "<none>" when it is not stored.
  std::string CommittedTitle(DWORD id) {
    auto other = OpenCatalog("player.tkb", plat::TRUE);
    plat::ComPtr<tarvik::ICatalogRecord> record;
    if (other->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK)
      return "<none>";
    vlmapi::CRecordRef ref{record, id};
    std::string title;
    return ref.GetText(&title, player::kFieldTitle, 0, "");
  }
};

TEST_F(CatalogConnectionTest, TwoUsesOfOneDiscShareOneAccessorAndReopenReplacesIt) {
  vlmapi::CDiscRecord* first = player::GetCachedDiscRecord(0x11111111, plat::FALSE);
  ASSERT_NE(first, nullptr);
  first->SetFieldString(player::kFieldTitle, 0, "Kept");
  EXPECT_EQ(player::GetCachedDiscRecord(0x11111111, plat::FALSE), first);
  EXPECT_EQ(player::CachedDiscRecordCount(), 1);

  // A reopen commits the old accessor; the new one reads what it wrote.
  vlmapi::CDiscRecord* reopened = player::GetCachedDiscRecord(0x11111111, plat::TRUE);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(player::CachedDiscRecordCount(), 1);
  std::string title;
  EXPECT_EQ(reopened->GetFieldString(&title, player::kFieldTitle, 0, ""), "Kept");
  EXPECT_EQ(CommittedTitle(0x11111111), "Kept");
}

TEST_F(CatalogConnectionTest, AFifthDiscCommitsTheFourCachedOnesFirst) {
  const DWORD ids[] = {0x01000001, 0x02000002, 0x03000003, 0x04000004};
  for (DWORD id : ids) {
    vlmapi::CDiscRecord* record = player::GetCachedDiscRecord(id, plat::FALSE);
    ASSERT_NE(record, nullptr);
    record->SetFieldString(player::kFieldTitle, 0, plat::Format("album %08x", id).c_str());
  }
  EXPECT_EQ(player::CachedDiscRecordCount(), player::kDiscRecordCacheSlots);
  EXPECT_EQ(CommittedTitle(ids[0]), "<none>");
  const int locksBefore = WatchedDatabase::locksTaken;

  vlmapi::CDiscRecord* fifth = player::GetCachedDiscRecord(0x05000005, plat::FALSE);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(player::CachedDiscRecordCount(), 1);
  EXPECT_EQ(fifth->GetId(), 0x05000005u);
  EXPECT_EQ(WatchedDatabase::locksTaken, locksBefore + 1);
  EXPECT_EQ(WatchedDatabase::depth, 0);
  for (DWORD id : ids) {
    EXPECT_EQ(CommittedTitle(id), plat::Format("album %08x", id)) << std::hex << id;
    // Records the player made stay out of the lists until something shows them.
    EXPECT_EQ(RecordFlags(id), int(tarvik::kRecordFlagHidden)) << std::hex << id;
  }
}

TEST_F(CatalogConnectionTest, AnIdlePassCommitsTheSettingsAndEveryCachedAlbumInOneHoldOfTheLock) {
  struct Case {
    const char* name;
    int records;
    int locks;
  } cases[] = {
      {"an empty cache commits the settings alone", 0, 1},
      {"one cached album is committed in one batch with the settings", 1, 1},
      {"three cached albums share the one batch", 3, 1},
  };
  int value = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player::Settings()->SetSettingInt("playback", "recall_hrs", ++value);
    for (int i = 0; i < c.records; ++i) {
      player::GetCachedDiscRecord(0x0A000000u + DWORD(i), plat::FALSE)->SetFieldInt(player::kFieldPlayCount, 0, value);
    }
    const int before = WatchedDatabase::locksTaken;
    player::FlushDiscRecords();
    EXPECT_EQ(WatchedDatabase::locksTaken - before, c.locks);
    EXPECT_EQ(WatchedDatabase::batchesBegun, WatchedDatabase::batchesEnded);
    EXPECT_EQ(player::CachedDiscRecordCount(), 0);
    EXPECT_EQ(CommittedSetting("playback", "recall_hrs"), value);
    for (int i = 0; i < c.records; ++i) EXPECT_EQ(RecordInt(0x0A000000u + DWORD(i), player::kFieldPlayCount), value);
  }
}

// An idle pass that cannot save (a full disk, a catalog file that refuses writing, a device that
// fails) is told once with its cause, as a catalog that can only be read is told, not at every
// pass; the player keeps what it noted, and the first pass after the cause is gone stores it,
// without a restart.
TEST_F(CatalogConnectionTest, AnIdlePassThatCannotSaveIsToldOnceAndWhatItNotedIsStoredLater) {
  constexpr DWORD kAlbum = 0x0C000001;
  // Large enough that no save of it fits into what a full disk has left of the file.
  const std::string notes(300000, 'n');
  const int usable = ForEachSaveFault("", [&](playertest::SaveCause& fault) {
    boxes_.clear();
    fault.Start(catalogPath_);
    player::Settings()->SetSettingInt("playback", "recall_hrs", 7);
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldInt(player::kFieldPlayCount, 0, 3);
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldString(player::kFieldTitle, 0, notes.c_str());
    player::FlushDiscRecords();
    // The disc plays on; the next passes fail as well.
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldInt(player::kFieldPlayCount, 0, 4);
    player::FlushDiscRecords();
    player::FlushDiscRecords();
    ASSERT_EQ(boxes_.size(), 1u) << "told once";
    const std::string told = plat::FormatPlaceholders(Text(7947), {catalogPath_, "\x01"});
    EXPECT_EQ(boxes_[0].text.rfind(told.substr(0, told.find('\x01')), 0), 0u) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find(Text(fault.ReasonText())), std::string::npos)
        << "names the cause: " << boxes_[0].text;
    EXPECT_EQ(player::CachedDiscRecordCount(), 1) << "the album's accessor is kept";
    EXPECT_EQ(SettingsReadElsewhere({"playback\\recall_hrs"}), std::vector<std::string>{"<none>"});
    fault.End();
    player::FlushDiscRecords();
    EXPECT_EQ(player::CachedDiscRecordCount(), 0);
    EXPECT_EQ(RecordInt(kAlbum, player::kFieldPlayCount), 4);
    EXPECT_TRUE(RecordText(kAlbum, player::kFieldTitle) == notes);
    EXPECT_EQ(SettingsReadElsewhere({"playback\\recall_hrs"}), std::vector<std::string>{"7"});
    EXPECT_EQ(boxes_.size(), 1u);
  });
  EXPECT_GT(usable, 0);
}

// Every warning and worse of any category while it lives: what the player's terminal shows.
class TerminalLines {
 public:
  TerminalLines() {
    Current() = this;
    previous_ = qInstallMessageHandler(&TerminalLines::Handle);
  }
  ~TerminalLines() {
    qInstallMessageHandler(previous_);
    Current() = nullptr;
  }
  TerminalLines(const TerminalLines&) = delete;
  TerminalLines& operator=(const TerminalLines&) = delete;

  std::vector<std::string> lines;

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg || !Current()) return;
    Current()->lines.push_back(std::string(context.category ? context.category : "") + ": " + text.toStdString());
  }
  static TerminalLines*& Current() {
    static TerminalLines* current = nullptr;
    return current;
  }
  QtMessageHandler previous_ = nullptr;
};

// Idle passes come about twice a second. While the catalog cannot be saved, the passes do not all
// try again: a pass tries when something new was noted since the last try, else when the wait
// since the last try is over, which grows from a second to at most a minute; the terminal hears
// of the failure once until a save succeeds. Once the cause is gone, a pass within the longest
// wait stores everything that was kept, and a later failure is said again.
TEST_F(CatalogConnectionTest, SavesThatKeepFailingAreTriedOnAGentlerScheduleAndSaidOnce) {
  constexpr DWORD kAlbum = 0x0C000002;
  constexpr std::uint64_t kPassMs = 500;
  constexpr std::uint64_t kLongestWaitMs = 60000;
  // Large enough that no save of it fits into what a full disk has left of the file.
  const std::string notes(300000, 'n');
  const int usable = ForEachSaveFault("-schedule", [&](playertest::SaveCause& fault) {
    boxes_.clear();
    TerminalLines terminal;
    fault.Start(catalogPath_);
    player::Settings()->SetSettingInt("playback", "recall_hrs", 7);
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldString(player::kFieldTitle, 0, notes.c_str());
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldInt(player::kFieldPlayCount, 0, 1);

    // Five minutes of idle passes with nothing new: the times (ms from the start) of the passes
    // that tried. Meanwhile another program takes and frees space on the catalog's disk, which
    // says nothing of a cause other than a full disk (its own thread: the write faults are the
    // test thread's).
    std::vector<std::uint64_t> tries;
    const std::uint64_t start = clock.tick;
    const auto pass = [&] {
      const int before = WatchedDatabase::locksTaken;
      player::FlushDiscRecordsOnIdle();
      if (WatchedDatabase::locksTaken != before) tries.push_back(clock.tick - start);
      clock.AdvanceMs(kPassMs);
    };
    const std::filesystem::path otherProgramsFile =
        std::filesystem::path(catalogPath_).parent_path().parent_path() / "other-program.bin";
    const bool otherProgramFreesSpace = fault.kind() != playertest::SaveCause::Kind::kFullDisk;
    for (int i = 0; i < 600; ++i) {
      if (otherProgramFreesSpace && i == 100) {
        std::thread([&] { std::ofstream(otherProgramsFile, std::ios::binary) << std::string(4 << 20, 'x'); }).join();
      }
      if (otherProgramFreesSpace && i == 150) std::filesystem::remove(otherProgramsFile);
      pass();
    }
    ASSERT_GE(tries.size(), 2u);
    EXPECT_EQ(tries[0], 0u) << "the first pass tries";
    EXPECT_LE(tries[1], 1000u + kPassMs) << "the first try again comes soon";
    for (std::size_t i = 2; i < tries.size(); ++i) {
      EXPECT_GE(tries[i] - tries[i - 1], tries[i - 1] - tries[i - 2]) << "the waits never shrink: try " << i;
      EXPECT_LE(tries[i] - tries[i - 1], kLongestWaitMs + kPassMs) << "nor grow beyond a minute: try " << i;
    }
    EXPECT_LE(tries.size(), 15u) << "600 passes, tried at most at growing intervals";
    EXPECT_GE(tries.size(), 5u) << "five minutes, tried at least once a minute";
    ASSERT_EQ(terminal.lines.size(), 1u) << "said once; the last line: "
                                         << (terminal.lines.empty() ? "" : terminal.lines.back());
    EXPECT_NE(terminal.lines[0].find(catalogPath_), std::string::npos) << terminal.lines[0];
    EXPECT_EQ(boxes_.size(), 1u) << "the user is told once";

    // Something new noted: the next pass tries at once, the one after waits again.
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldInt(player::kFieldPlayCount, 0, 2);
    tries.clear();
    pass();
    pass();
    EXPECT_EQ(tries.size(), 1u) << "a pass after a new note tries, and only that one";
    // A value written again as it was is nothing new.
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldInt(player::kFieldPlayCount, 0, 2);
    tries.clear();
    pass();
    EXPECT_EQ(tries.size(), 0u);
    EXPECT_EQ(terminal.lines.size(), 1u);
    EXPECT_EQ(SettingsReadElsewhere({"playback\\recall_hrs"}), std::vector<std::string>{"<none>"});

    // The cause goes while the schedule waits long: what was kept lands within seconds all the
    // same, though nothing new was noted, when the system shows the cause going (space freed, a
    // protection taken off); a device that works again is found at the wait's end.
    fault.End();
    int passes = 0;
    const bool shown = fault.kind() != playertest::SaveCause::Kind::kWriteError;
    const int passesAllowed = int((shown ? 2000 : kLongestWaitMs) / kPassMs) + (shown ? 0 : 1);
    while (player::CachedDiscRecordCount() != 0 && passes < passesAllowed) {
      pass();
      ++passes;
    }
    EXPECT_EQ(player::CachedDiscRecordCount(), 0) << "stored within " << passesAllowed * kPassMs
                                                  << " ms of the cause going";
    EXPECT_EQ(RecordInt(kAlbum, player::kFieldPlayCount), 2);
    EXPECT_TRUE(RecordText(kAlbum, player::kFieldTitle) == notes);
    EXPECT_EQ(SettingsReadElsewhere({"playback\\recall_hrs"}), std::vector<std::string>{"7"});
    EXPECT_EQ(terminal.lines.size(), 1u);

    // After a pass that saved, every pass tries what there is, and a new failure is said again.
    fault.Start(catalogPath_);
    player::GetCachedDiscRecord(kAlbum, plat::FALSE)->SetFieldString(player::kFieldTitle, 0, (notes + "2").c_str());
    tries.clear();
    pass();
    EXPECT_EQ(tries.size(), 1u);
    EXPECT_EQ(terminal.lines.size(), 2u) << "a failure after a save is said again";
    fault.End();
    player::FlushDiscRecords();
    EXPECT_EQ(player::CachedDiscRecordCount(), 0);
  });
  EXPECT_GT(usable, 0);
}

// An accessor that holds what a failed save kept is never dropped with it while the player runs:
// not when the album is read anew (reopen), nor when the cache is full and cannot be saved.
TEST_F(CatalogConnectionTest, AnAccessorWithNotesAFailedSaveKeptIsNeitherReopenedNorPushedOut) {
  const std::string notes(300000, 'k');
  const int usable = ForEachSaveFault("-kept", [&](playertest::SaveCause& fault) {
    fault.Start(catalogPath_);
    const DWORD ids[] = {0x0D000001, 0x0D000002, 0x0D000003, 0x0D000004, 0x0D000005};
    for (DWORD id : ids) {
      player::GetCachedDiscRecord(id, plat::FALSE)
          ->SetFieldString(player::kFieldTitle, 0, (notes + plat::Format("%08x", id)).c_str());
    }
    vlmapi::CDiscRecord* reopened = player::GetCachedDiscRecord(ids[4], plat::TRUE);
    ASSERT_NE(reopened, nullptr);
    std::string title;
    EXPECT_TRUE(reopened->GetFieldString(&title, player::kFieldTitle, 0, "") == notes + plat::Format("%08x", ids[4]))
        << "a reopen keeps what could not be saved";
    fault.End();
    player::FlushDiscRecords();
    for (DWORD id : ids) {
      EXPECT_TRUE(RecordText(id, player::kFieldTitle) == notes + plat::Format("%08x", id)) << std::hex << id;
    }
  });
  EXPECT_GT(usable, 0);
}

TEST_F(CatalogConnectionTest, ARecordThatCannotBeOpenedEndsItsBatchAndIsToldOnce) {
  // The album exists but cannot be read: the accessor's fatal error, after one message box.
  WatchedDatabase::failingRecords[0x0BAD0001] = plat::E_UNEXPECTED;
  vlmapi::CDiscRecord* good = player::GetCachedDiscRecord(0x0600D001, plat::FALSE);
  good->SetFieldString(player::kFieldTitle, 0, "good");
  vlmapi::CDiscRecord* bad = player::GetCachedDiscRecord(0x0BAD0001, plat::FALSE);
  ASSERT_NE(bad, nullptr);
  EXPECT_THROW(bad->GetFieldInt(player::kFieldUpdate, 0, 0), vlmapi::CFatalDatabaseException);
  player::FlushDiscRecords();
  EXPECT_EQ(WatchedDatabase::depth, 0);
  EXPECT_EQ(player::CachedDiscRecordCount(), 0);
  EXPECT_EQ(CommittedTitle(0x0600D001), "good");
}

TEST_F(CatalogConnectionTest, CloseCommitsEverythingAndForgetsTheConnection) {
  player::Settings()->SetSettingInt("System", "ReleaseDevice", 1);
  player::GetCachedDiscRecord(0x07000007, plat::FALSE)->SetFieldString(player::kFieldTitle, 0, "closing");
  player::CloseCatalogDatabase();
  EXPECT_EQ(player::CatalogDatabase(), nullptr);
  EXPECT_EQ(player::Settings(), nullptr);
  EXPECT_EQ(player::GetCatalogPath(), "");
  EXPECT_EQ(player::GetCachedDiscRecord(0x07000007, plat::FALSE), nullptr);
  EXPECT_EQ(CommittedSetting("System", "ReleaseDevice"), 1);
  EXPECT_EQ(CommittedTitle(0x07000007), "closing");
  EXPECT_EQ(WatchedDatabase::depth, 0);
}

// The player's cache holds an album from its first use until the idle pass; another program (the
// catalog program, a sheet in another process) may save the same album meanwhile. The pass writes
// only what the player changed into the album as the catalog holds it then.
class CacheFlushTest : public CatalogConnectionTest {
 protected:
  static constexpr DWORD kAlbum = 0x2A0B0C03;
  static constexpr DWORD kFieldLabel = 0x05962560;
  static constexpr DWORD kFieldNumber = 0xBE7507A9;

  void OtherProgram(std::vector<std::string> args) {
    args.insert(args.begin(), {catalogPath_, plat::Format("%X", kAlbum)});
    auto child = vlmtest::ChildProcess::SpawnRole("player_cache_other_writer", args);
    ASSERT_EQ(child.Wait(), 0) << child.output();
  }
  std::string Label() { return RecordText(kAlbum, kFieldLabel, 0, "<none>"); }
  std::string Number() { return RecordText(kAlbum, kFieldNumber, 0, "<none>"); }
  std::string Title() { return RecordText(kAlbum, player::kFieldTitle, 0, "<none>"); }
};

TEST_F(CacheFlushTest, AFlushKeepsWhatAnotherProgramStoredInFieldsThePlayerDidNotChange) {
  struct Case {
    const char* what;
    bool storedHidden;
    std::function<void(vlmapi::CDiscRecord*)> player;
    std::string label, number, title;
    int playCount;
    bool hiddenAfter;
  };
  const Case cases[] = {
      {"a play counted", false,
       [](vlmapi::CDiscRecord* r) {
         r->SetFieldInt(player::kFieldPlayCount, 0, r->GetFieldInt(player::kFieldPlayCount, 0, 0) + 1);
       },
       "New label", "New number", "Four Tones", 4, false},
      {"a lookup's title on a hidden album, made visible", true,
       [](vlmapi::CDiscRecord* r) {
         r->SetFieldString(player::kFieldTitle, 0, "Looked up");
         r->MakeVisible();
       },
       "New label", "New number", "Looked up", 3, false},
      {"a field both wrote: the player's value wins, the other's other field stands", false,
       [](vlmapi::CDiscRecord* r) { r->SetFieldString(kFieldLabel, 0, "Player's label"); },
       "Player's label", "New number", "Four Tones", 3, false},
      {"a field written back as it was is no change", false,
       [](vlmapi::CDiscRecord* r) {
         std::string label;
         r->SetFieldString(kFieldLabel, 0, r->GetFieldString(&label, kFieldLabel, 0, "").c_str());
       },
       "New label", "New number", "Four Tones", 3, false},
      {"only read: a hidden album stays hidden", true,
       [](vlmapi::CDiscRecord* r) { r->GetFieldInt(player::kFieldUpdate, 0, 0); },
       "New label", "New number", "Four Tones", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> stored{"062B99E2", "Four Tones", "05962560", "Old label", "BE7507A9", "Old number",
                                    "5CB5A09F", "3"};
    if (c.storedHidden) stored.insert(stored.begin(), "hidden");
    OtherProgram(stored);
    vlmapi::CDiscRecord* record = player::GetCachedDiscRecord(kAlbum, plat::FALSE);
    ASSERT_NE(record, nullptr);
    c.player(record);
    OtherProgram({"05962560", "New label", "BE7507A9", "New number"});
    player::FlushDiscRecords();
    EXPECT_EQ(Label(), c.label);
    EXPECT_EQ(Number(), c.number);
    EXPECT_EQ(Title(), c.title);
    EXPECT_EQ(RecordInt(kAlbum, player::kFieldPlayCount), c.playCount);
    EXPECT_EQ(RecordFlags(kAlbum), c.hiddenAfter ? int(tarvik::kRecordFlagHidden) : 0);
    OtherProgram({"delete"});
  }
}

// The one commit before the disc sheet opens, and a reopen, take the same way as the idle pass.
TEST_F(CacheFlushTest, ACommitOrReopenOfTheCachedAlbumKeepsTheOtherProgramsFieldsToo) {
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "reopen" : "commit");
    OtherProgram({"062B99E2", "Four Tones", "05962560", "Old label"});
    vlmapi::CDiscRecord* record = player::GetCachedDiscRecord(kAlbum, plat::FALSE);
    ASSERT_NE(record, nullptr);
    record->SetFieldInt(player::kFieldPlayCount, 0, 9);
    OtherProgram({"05962560", "New label"});
    if (reopen) {
      record = player::GetCachedDiscRecord(kAlbum, plat::TRUE);
    } else {
      record->Commit();
    }
    // The accessor goes on from what the catalog holds now.
    std::string label;
    EXPECT_EQ(record->GetFieldString(&label, kFieldLabel, 0, ""), "New label");
    EXPECT_EQ(record->GetFieldInt(player::kFieldPlayCount, 0, 0), 9);
    player::FlushDiscRecords();
    EXPECT_EQ(Label(), "New label");
    EXPECT_EQ(RecordInt(kAlbum, player::kFieldPlayCount), 9);
    OtherProgram({"delete"});
  }
}

// An album deleted by another program while the player had it cached is not brought back with
// what it held. What the player itself changed goes into a new blank record, hidden, as when the
// album was missing at the player's first use; with nothing changed, nothing is made.
TEST_F(CacheFlushTest, AnAlbumDeletedMeanwhileComesBackOnlyAsABlankHiddenRecordOfThePlayersChanges) {
  struct Case {
    const char* what;
    bool change;
  } cases[] = {{"a play counted", true}, {"only read", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProgram({"062B99E2", "Four Tones", "05962560", "Old label", "5CB5A09F", "3"});
    vlmapi::CDiscRecord* record = player::GetCachedDiscRecord(kAlbum, plat::FALSE);
    ASSERT_NE(record, nullptr);
    const int count = record->GetFieldInt(player::kFieldPlayCount, 0, 0);
    if (c.change) record->SetFieldInt(player::kFieldPlayCount, 0, count + 1);
    OtherProgram({"delete"});
    player::FlushDiscRecords();
    if (!c.change) {
      EXPECT_FALSE(RecordExists(kAlbum));
      continue;
    }
    EXPECT_EQ(Title(), "<none>");
    EXPECT_EQ(Label(), "<none>");
    EXPECT_EQ(RecordInt(kAlbum, player::kFieldPlayCount), 4);
    EXPECT_EQ(RecordFlags(kAlbum), int(tarvik::kRecordFlagHidden));
    OtherProgram({"delete"});
  }
}

// The player made the album (it was missing), and another program stored one of the same id
// before the pass: that album is not replaced by the player's new one.
TEST_F(CacheFlushTest, AnAlbumAnotherProgramStoredWhileThePlayersNewOneWasCachedIsKept) {
  vlmapi::CDiscRecord* record = player::GetCachedDiscRecord(kAlbum, plat::FALSE);
  ASSERT_NE(record, nullptr);
  record->SetFieldInt(player::kFieldPlayCount, 0, 1);
  ASSERT_TRUE(record->WasCreatedHere());
  OtherProgram({"062B99E2", "Added elsewhere", "05962560", "Their label"});
  player::FlushDiscRecords();
  EXPECT_EQ(Title(), "Added elsewhere");
  EXPECT_EQ(Label(), "Their label");
  EXPECT_EQ(RecordInt(kAlbum, player::kFieldPlayCount), 1);
  EXPECT_EQ(RecordFlags(kAlbum), 0) << "the other program's album stays visible";
}

TEST_F(CatalogConnectionTest, AnAliasRecordThatCanBeNeitherReadNorMadeLeavesTheDiscNew) {
  InsertImages({MakeDisc("alias", {300, 300})});
  player::Settings()->SetSettingInt("playback", "auto_play", 0);
  WatchedDatabase::failingRecords[vlmapi::MciAliasRecordId(4242)] = plat::E_UNEXPECTED;
  StartPlayer(kFirstImageDrive, -1, false);
  ScriptedCdDevice* device = UseScriptedDevice();
  device->scriptedIdentity = true;
  device->identityText = "4242";
  ASSERT_TRUE(window_->Initialize());
  const DWORD id = window_->disc.discId;
  EXPECT_TRUE(window_->discIsNew);
  EXPECT_TRUE(HasQueued(player::VLM_MSG_NEW_DISC));
  EXPECT_EQ(RecordInt(id, player::kFieldMciId), 4242);
  EXPECT_EQ(RecordInt(id, player::kFieldUpdate), player::kUpdateFactsStored);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(WatchedDatabase::depth, 0);
}

class DamagedRecordTest : public CatalogConnectionTest {
 protected:
  // Makes the disc's record, then damages its bucket in the file and opens the catalog again.
  DWORD MakeDamagedRecord(const discimage::Image& image) {
    InsertImages({image});
    player::Settings()->SetSettingInt("playback", "auto_play", 0);
    StartPlayer();
    const DWORD id = window_->disc.discId;
    EXPECT_TRUE(RecordExists(id));
    StopPlayer();
    PumpMessages();
    player::CloseCatalogDatabase();
    char bucket[8];
    std::snprintf(bucket, sizeof bucket, "%03X-", unsigned(id >> 20));
    ReplaceStream(catalogPath_, u"cd_data", std::u16string(bucket, bucket + 4),
                  Le32(0x12345678) + Le32(1) + Le32(id) + "junk");
    EXPECT_TRUE(player::OpenCatalogDatabase(0, catalogPath_.c_str()));
    return id;
  }
};

TEST_F(DamagedRecordTest, AtTheStartItEndsTheStartWithOneMessage) {
  MakeDamagedRecord(MakeDisc("early", {300, 300}));
  plat::BOOL initialized = plat::TRUE;
  StartPlayer(kFirstImageDrive, -1, true, false, &initialized);
  EXPECT_FALSE(initialized);
  EXPECT_TRUE(player::FatalDatabaseErrorSeen());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(catalogPath_), std::string::npos) << boxes_[0].text;
  StopPlayer();
  player::CloseCatalogDatabase();
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(DamagedRecordTest, InThePollItReachesTheApplicationsHookAndNothingIsSaved) {
  MakeDamagedRecord(MakeDisc("late", {300, 300}));
  // The same disc arrives in another drive while the timer runs.
  InsertImagePaths({(env_.root() / "discs" / "again.cue").string()});
  StartPlayer();
  ASSERT_EQ(window_->state, player::kNoDisc);
  bool fatalSeen = false;
  auto previous = plat::SetWndProcExceptionHook([&](plat::Window& w, plat::UINT, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const vlmapi::CFatalDatabaseException&) {
      fatalSeen = true;
      player::SetFatalDatabaseErrorSeen();
      w.DestroyWindow();
    } catch (...) {
    }
    return plat::LRESULT(0);
  });
  MakeDisc("again", {300, 300});
  Poll();
  plat::SetWndProcExceptionHook(previous);
  EXPECT_TRUE(fatalSeen);
  EXPECT_FALSE(window_->GetSafeHwnd());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(catalogPath_), std::string::npos) << boxes_[0].text;
  // Closing the catalog afterwards tells nothing more.
  StopPlayer();
  player::CloseCatalogDatabase();
  EXPECT_EQ(boxes_.size(), 1u);
}

// ---- Opening --------------------------------------------------------------------------------------

class CatalogOpenTest : public PlayerTest {
 protected:
  CatalogOpenTest() { openCatalog_ = false; }
  void TearDown() override {
    PlayerTest::TearDown();
    vlmimg::COpenSaveDialog::SetRunner(nullptr);
  }
  // The text the box of a string shows for a path, with the engine's own reason.
  std::string FailureText(plat::UINT id, const std::string& path) {
    const HRESULT hr = NewDatabaseObject()->Open(Wide(path).c_str(), plat::FALSE);
    EXPECT_TRUE(plat::FAILED(hr));
    std::string error;
    vlmapi::GetErrorText(hr, &error);
    return plat::FormatPlaceholders(Text(id), {path, error});
  }
};

TEST_F(CatalogOpenTest, AFailedOpenAsksOrTellsAsItsFlagsSay) {
  std::string good = MakeCatalogFile("good.tkb");
  std::string missing = env_.path("gone/missing.tkb").string();
  std::string alsoMissing = env_.path("gone/also.tkb").string();

  struct Case {
    const char* name;
    int flags;
    std::vector<int> answers;  // message boxes in order
    bool dialogRuns;           // whether the file dialog is expected
    std::string picked;        // empty: the dialog is cancelled
    bool opened;
    std::vector<plat::UINT> texts;  // string ids of the boxes shown, in order
    std::string openPath;
  } cases[] = {
      {"without flags the failure is told", 0, {}, false, "", false, {5218}, ""},
      {"quiet says nothing", player::kOpenQuiet, {}, false, "", false, {}, ""},
      {"asking, No ends it", player::kOpenAskOnFailure, {plat::IDNO}, false, "", false, {5224}, ""},
      {"asking, Yes and a cancelled dialog ends it", player::kOpenAskOnFailure, {plat::IDYES}, true, "", false, {5224},
       ""},
      {"asking, Yes and a good file opens it", player::kOpenAskOnFailure, {plat::IDYES}, true, good, true, {5224}, good},
      {"asking, Yes and another missing file tells that failure", player::kOpenAskOnFailure, {plat::IDYES}, true,
       alsoMissing, false, {5224, 5218}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player::CloseCatalogDatabase();
    boxes_.clear();
    boxAnswers_ = c.answers;
    int runnerCalls = 0;
    std::string picked = c.picked;
    vlmimg::COpenSaveDialog* seen = nullptr;
    std::string initialFile;
    vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog& dialog) {
      ++runnerCalls;
      seen = &dialog;
      initialFile = dialog.FileBuffer();
      EXPECT_TRUE(dialog.IsOpen());
      EXPECT_STREQ(dialog.DefaultExt(), "tkb");
      EXPECT_EQ(dialog.Flags() & (vlmimg::OFN_EXPLORER | vlmimg::OFN_PATHMUSTEXIST | vlmimg::OFN_HIDEREADONLY),
                vlmimg::OFN_EXPLORER | vlmimg::OFN_PATHMUSTEXIST | vlmimg::OFN_HIDEREADONLY);
      if (picked.empty()) return false;
      std::snprintf(dialog.FileBuffer(), vlmimg::COpenSaveDialog::kFileBufferSize, "%s", picked.c_str());
      return true;
    });

    EXPECT_EQ(player::OpenCatalogDatabase(c.flags, missing.c_str()) != plat::FALSE, c.opened);
    EXPECT_EQ(runnerCalls, c.dialogRuns ? 1 : 0);
    if (c.dialogRuns) {
      EXPECT_EQ(initialFile, missing);
    }
    ASSERT_EQ(boxes_.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      const std::string& failed = i == 0 ? missing : alsoMissing;
      EXPECT_EQ(boxes_[i].text, FailureText(c.texts[i], failed));
      EXPECT_EQ(boxes_[i].type & plat::MB_TYPEMASK, c.texts[i] == 5224 ? plat::MB_YESNO : plat::MB_OK);
    }
    EXPECT_EQ(player::GetCatalogPath(), c.openPath);
    EXPECT_EQ(player::Settings() != nullptr, c.opened);
    std::string registered;
    vlmapi::ReadCatalogRegString(&registered, vlmapi::kDatabaseRegSubkey, vlmapi::kDefaultDatabaseValue, "",
                                 plat::TRUE);
    // A catalog the user looked for becomes their default.
    if (c.opened) {
      EXPECT_EQ(registered, good);
    } else {
      EXPECT_EQ(registered, "");
    }
    vlmapi::WriteCatalogRegString(vlmapi::kDatabaseRegSubkey, vlmapi::kDefaultDatabaseValue, "", plat::TRUE);
  }
}

TEST_F(CatalogOpenTest, WithoutAPathTheRegisteredDefaultOpens) {
  std::string path = MakeCatalogFile("default.tkb");
  vlmapi::SetDefaultDatabase(path.c_str(), plat::FALSE);
  ASSERT_TRUE(player::OpenCatalogDatabase(0, nullptr));
  EXPECT_EQ(player::GetCatalogPath(), path);
  EXPECT_TRUE(boxes_.empty());
}

// A catalog the user may not write opens for reading: nothing is asked, what the player learns
// stays in memory, and the file stays as it was.
TEST_F(CatalogOpenTest, ACatalogThatMayNotBeWrittenOpensForReadingOnly) {
  const std::string path = MakeCatalogFile("protected.tkb");
  const std::string before = vlmtest::ReadFile(path);
  WatchedDatabase::Reset();
  WatchedDatabase::writeProtected = true;
  player::SetCatalogDatabaseCreator(&WatchedDatabase::Make);
  int runnerCalls = 0;
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog&) {
    ++runnerCalls;
    return false;
  });
  ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenAskOnFailure, path.c_str()));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(runnerCalls, 0);
  EXPECT_TRUE(player::CatalogIsReadOnly());
  plat::BOOL engineReadOnly = plat::FALSE;
  EXPECT_EQ(player::CatalogDatabase()->IsReadOnly(&engineReadOnly), plat::S_OK);
  EXPECT_TRUE(engineReadOnly);
  player::Settings()->SetSettingInt("playback", "auto_play", 0);
  EXPECT_EQ(player::Settings()->GetSettingInt("playback", "auto_play", 1), 0) << "kept while the player runs";
  player::GetCachedDiscRecord(0x0A0B0C03, plat::FALSE)->SetFieldString(player::kFieldTitle, 0, "Not Kept");
  player::FlushDiscRecords();
  player::CloseCatalogDatabase();
  EXPECT_FALSE(player::CatalogIsReadOnly());
  EXPECT_TRUE(vlmtest::ReadFile(path) == before) << "the file was written";
  player::SetCatalogDatabaseCreator(nullptr);
  // Where it may be written, the same file opens for writing.
  ASSERT_TRUE(player::OpenCatalogDatabase(player::kOpenAskOnFailure, path.c_str()));
  EXPECT_FALSE(player::CatalogIsReadOnly());
}

// A catalog named on the command line that does not exist, in a folder that does: the user may
// have it made (as the database chooser makes a new one), look for the file, or end the start.
TEST_F(CatalogOpenTest, AMissingCatalogInAFolderThatExistsIsOfferedToBeMade) {
  struct Case {
    const char* what;
    int answer;
    bool dialogRuns;
    bool opened;
  };
  const Case cases[] = {
      {"Yes makes it", plat::IDYES, false, true},
      {"No lets the user look for it (and a cancelled file dialog ends it)", plat::IDNO, true, false},
      {"Cancel ends it", plat::IDCANCEL, false, false},
  };
  int runnerCalls = 0;
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog&) {
    ++runnerCalls;
    return false;
  });
  int n = 0;
  for (const Case& c : cases) {
    player::CloseCatalogDatabase();
    const std::string path = env_.path("new" + std::to_string(++n) + ".tkb").string();
    boxes_.clear();
    boxAnswers_ = {c.answer};
    runnerCalls = 0;
    EXPECT_EQ(player::OpenCatalogDatabase(player::kOpenAskOnFailure, path.c_str()) != plat::FALSE, c.opened) << c.what;
    ASSERT_EQ(boxes_.size(), 1u) << c.what;
    EXPECT_EQ(boxes_[0].text, plat::FormatPlaceholders(Text(7942), {path})) << c.what;
    EXPECT_EQ(boxes_[0].type & plat::MB_TYPEMASK, plat::MB_YESNOCANCEL) << c.what;
    EXPECT_EQ(runnerCalls, c.dialogRuns ? 1 : 0) << c.what;
    EXPECT_EQ(std::filesystem::exists(path), c.opened) << c.what;
    EXPECT_EQ(player::GetCatalogPath(), c.opened ? path : "") << c.what;
    if (c.opened) {
      // Made as the chooser makes a new catalog: its one-time passes count as done.
      EXPECT_EQ(player::Settings()->GetNamedInt(vlmapi::kReadyToImportMciSetting, 0), vlmapi::kPassesDone);
    }
  }
}

// Without a display nothing is asked and no file dialog shows: a missing catalog in a folder that
// exists is made and said so; any other failure is told with what to do instead.
TEST_F(CatalogOpenTest, HeadlessNothingIsAskedAndTheTerminalSaysWhatToDo) {
  const std::string damaged = MakeCatalogFile("damaged.tkb");
  {
    std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
    file.write("this is no catalog at all", 25);
  }
  struct Case {
    const char* what;
    std::string path;
    bool opened;
    std::vector<plat::UINT> boxes;  // the texts the terminal gets as boxes
    std::string said;               // on the terminal besides
  };
  const std::string made = env_.path("made.tkb").string();
  const Case cases[] = {
      {"missing in a folder that exists: made", made, true, {},
       plat::FormatPlaceholders(Text(7943), {made})},
      {"in a folder that does not exist", env_.path("gone/missing.tkb").string(), false, {5218}, "/db:<catalog file>"},
      {"damaged", damaged, false, {5218}, "/db:<catalog file>"},
      {"no path and no catalog registered", "", false, {}, "no catalog is chosen yet"},
  };
  int runnerCalls = 0;
  vlmimg::COpenSaveDialog::SetRunner([&](vlmimg::COpenSaveDialog&) {
    ++runnerCalls;
    return false;
  });
  const bool wasHeadless = plat::SetHeadless(true);
  for (const Case& c : cases) {
    player::CloseCatalogDatabase();
    boxes_.clear();
    testing::internal::CaptureStderr();
    const bool opened = player::OpenCatalogDatabase(player::kOpenAskOnFailure, c.path.c_str()) != plat::FALSE;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened, c.opened) << c.what << "\n" << said;
    ASSERT_EQ(boxes_.size(), c.boxes.size()) << c.what;
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(boxes_[i].text.rfind(Text(c.boxes[i]).substr(0, 12), 0), 0u) << c.what << ": " << boxes_[i].text;
      EXPECT_EQ(boxes_[i].type & plat::MB_TYPEMASK, plat::MB_OK) << c.what << ": nothing is asked";
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << c.what << "\n" << said;
  }
  plat::SetHeadless(wasHeadless);
  EXPECT_EQ(runnerCalls, 0);
}

TEST_F(CatalogOpenTest, ADamagedFileIsToldAndLeavesNoConnection) {
  std::string path = MakeCatalogFile("damaged.tkb");
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write("this is no catalog at all", 25);
  }
  EXPECT_FALSE(player::OpenCatalogDatabase(0, path.c_str()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find(path), std::string::npos) << boxes_[0].text;
  EXPECT_EQ(boxes_[0].text.rfind(Text(5218).substr(0, 10), 0), 0u) << boxes_[0].text;
  EXPECT_EQ(player::CatalogDatabase(), nullptr);
  EXPECT_EQ(player::Settings(), nullptr);
}

// A compound file whose catalog header is no longer one (its magic overwritten) is a damaged
// catalog to the user, not an unexpected error.
TEST_F(CatalogOpenTest, ACatalogWhoseHeaderIsNoneIsToldAsDamaged) {
  const std::string path = MakeCatalogFile("header.tkb");
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string magic("\x75\x99\x19\x19", 4);  // the header's first word, little-endian
    // Earlier copies of the header may lie in free sectors: every one goes.
    std::size_t at = bytes.find(magic);
    ASSERT_NE(at, std::string::npos);
    for (; at != std::string::npos; at = bytes.find(magic, at + 1)) {
      file.seekp(static_cast<std::streamoff>(at));
      file.write("\0\0\0\0", 4);
    }
  }
  EXPECT_FALSE(player::OpenCatalogDatabase(0, path.c_str()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, plat::FormatPlaceholders(Text(5218), {path, Text(7665)}));
  EXPECT_EQ(player::CatalogDatabase(), nullptr);
}

TEST_F(CatalogOpenTest, DamagedSettingsEndTheStartWithOneMessage) {
  catalogPath_ = MakeCatalogFile("settings.tkb");
  ReplaceStream(catalogPath_, u"", u"global", Le32(5) + Le32(0x11));  // five fields announced, none there
  ASSERT_TRUE(player::OpenCatalogDatabase(0, catalogPath_.c_str()));
  InsertImages({MakeDisc("disc", {300, 300})});
  plat::BOOL initialized = plat::TRUE;
  StartPlayer(kFirstImageDrive, -1, true, false, &initialized);
  EXPECT_FALSE(initialized);
  EXPECT_TRUE(player::FatalDatabaseErrorSeen());
  ASSERT_GE(boxes_.size(), 1u);
  EXPECT_NE(boxes_.back().text.find(catalogPath_), std::string::npos) << boxes_.back().text;
  // Closing saves nothing more and does not fail again.
  const size_t shown = boxes_.size();
  StopPlayer();
  player::CloseCatalogDatabase();
  EXPECT_EQ(boxes_.size(), shown);
}

}  // namespace
}  // namespace playertest
