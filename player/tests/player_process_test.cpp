// The real program, started as a user starts it: headless (Qt's offscreen platform), on a disc
// image, with the null sound output. It says on its terminal what it found and plays; killed
// outright while playing, it leaves a catalog that opens and holds every record it had committed;
// the demo the README's first command makes is identified and played. Without a display it picks
// the headless platform itself; a start that cannot go on says why and what to do and ends with a
// failure instead of waiting on a dialog nobody sees; a catalog it may not write is played from
// (one whose stopped restore cannot be settled yet, with why and what to do), one that does not
// exist is made; Ctrl-C and termination keep where the disc was playing; trouble
// with the sound is told on the terminal and in the tip.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.h"
#include "disc_image.h"
#include "plat/cd/cd_time.h"
#include "plat/com/com.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "player_app.h"
#include "player_ids.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/restore_journal.h"
#include "vlmtest/child_process.h"
#include "vlmtest/other_user.h"
#include "vlmtest/ui_support.h"

namespace {

class PlayerProcessTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    plat::CoInitialize(nullptr);
  }
  void TearDown() override { plat::CoUninitialize(); }

  // The player started as a user starts it from a terminal without a display: headless, with the
  // null sound output, the disc image as its drive (none without one), and `changes` on top. The
  // environment is the child's own: the tests after this one start with this process's as it was.
  static vlmtest::ChildProcess Start(const std::vector<std::string>& argv, const std::string& cue,
                                     vlmtest::ChildProcess::Environment changes = {}) {
    vlmtest::ChildProcess::Environment environment = {
        {"QT_QPA_PLATFORM", "offscreen"}, {"VELMORIN_AUDIO_SINK", "null"}, {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"VELMORIN_CD_IMAGES", cue.empty() ? std::nullopt : std::optional<std::string>(cue)}};
    environment.insert(environment.end(), changes.begin(), changes.end());
    return vlmtest::ChildProcess::Spawn(argv, environment);
  }

  // Reads the child's output until it holds `text` (anywhere); false after the time-out.
  static bool WaitForText(vlmtest::ChildProcess& child, const std::string& text, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (child.output().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      child.WaitForLine("\x01 no such line", 100);
    }
    return true;
  }

  struct Demo {
    std::string cue;
    std::string catalog;
  };
  // The demo disc and catalog the README's first command makes, in a folder of the test's own.
  Demo MakeDemo(const std::string& name = "demo") {
    const std::string folder = (env_.root() / name).string();
    auto maker = vlmtest::ChildProcess::Spawn({(vlmtest::BinDir() / "mkdemo").string(), folder});
    EXPECT_EQ(maker.Wait(), 0) << maker.output();
    return {folder + "/demo-disc.cue", folder + "/demo.tkb"};
  }

  static vlmtest::ChildProcess StartPlayer(const std::string& catalog, const std::string& cue,
                                           vlmtest::ChildProcess::Environment changes = {}) {
    return Start({Program(), "/nologo", "/db:" + catalog, cue}, cue, std::move(changes));
  }

  static std::string Program() { return (vlmtest::BinDir() / "velmorin").string(); }

  // The first line of a text of the language library, its placeholders filled.
  static std::string FirstLine(plat::UINT id, std::initializer_list<std::string_view> args = {}) {
    const std::string text = plat::FormatPlaceholders(plat::LoadString(id), args);
    return text.substr(0, text.find('\n'));
  }

  // Line `n` (from 0) of a text of the language library, its placeholders filled.
  static std::string Line(plat::UINT id, int n, std::initializer_list<std::string_view> args = {}) {
    std::string text = plat::FormatPlaceholders(plat::LoadString(id), args);
    for (; n > 0 && text.find('\n') != std::string::npos; --n) text.erase(0, text.find('\n') + 1);
    return text.substr(0, text.find('\n'));
  }

  // How many times `text` is in the child's output.
  static int Count(const vlmtest::ChildProcess& child, const std::string& text) {
    int n = 0;
    for (size_t at = child.output().find(text); at != std::string::npos; at = child.output().find(text, at + 1)) ++n;
    return n;
  }

  // The resume position stored in the catalog's only visible album.
  plat::DWORD StoredPosition(const std::string& catalog) {
    auto db = NewDatabaseObject();
    if (!db || db->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::TRUE) != plat::S_OK) return 0;
    plat::DWORD ids[4] = {};
    plat::DWORD total = 0;
    plat::DWORD position = 0;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    if (db->ListIds(vlmapi::kAlbumRecordKind, plat::FALSE, 4, ids, &total) == plat::S_OK && total == 1 &&
        db->GetRecord(vlmapi::kAlbumRecordKind, ids[0], 0, record.ReleaseAndGetAddressOf()) == plat::S_OK) {
      position = static_cast<plat::DWORD>(vlmapi::CRecordRef{record, ids[0]}.GetInt(player::kFieldPosition, 0, 0));
    }
    db->Close();
    return position;
  }
};

TEST_F(PlayerProcessTest, AKillDuringPlayLeavesACatalogThatOpensWithEveryCommittedRecord) {
  const std::string catalog = env_.path("kill.tkb").string();
  constexpr plat::DWORD kOtherAlbum = 0x0A0B0C03;
  {
    plat::ComPtr<tarvik::ICatalogDatabase> db;
    ASSERT_EQ(vlmapi::CreateCatalogDatabase(catalog.c_str(), nullptr, db.ReleaseAndGetAddressOf()), plat::S_OK);
    vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
    settings.SetSettingInt("internet2", "NewCDAction", 2);  // no question at the disc's arrival
    settings.Close();
    vlmapi::CDiscRecord other(db.Get(), kOtherAlbum, plat::FALSE);
    other.SetFieldString(player::kFieldArtist, 0, "Already Here");
    other.MakeVisible();
    other.Close();
    db->Close();
  }
  const discimage::Image image =
      discimage::WriteCueBin(env_.root() / "discs", "kill", discimage::ToneDisc({60 * 75, 60 * 75, 60 * 75}));

  vlmtest::ChildProcess child = StartPlayer(catalog, image.cue.string());
  ASSERT_TRUE(WaitForText(child, "[playing]")) << child.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  child.Kill(SIGKILL);
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);

  auto db = NewDatabaseObject();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::FALSE), plat::S_OK);
  plat::DWORD ids[16] = {};
  plat::DWORD total = 0;
  ASSERT_EQ(db->ListIds(vlmapi::kAlbumRecordKind, plat::TRUE, 16, ids, &total), plat::S_OK);
  plat::ComPtr<tarvik::ICatalogRecord> other;
  ASSERT_EQ(db->GetRecord(vlmapi::kAlbumRecordKind, kOtherAlbum, 0, other.ReleaseAndGetAddressOf()), plat::S_OK);
  vlmapi::CRecordRef otherRef{other, kOtherAlbum};
  std::string artist;
  EXPECT_EQ(otherRef.GetText(&artist, player::kFieldArtist, 0, ""), "Already Here");
  // The disc's record was committed when the disc was found new: it is there with its facts.
  bool found = false;
  for (plat::DWORD i = 0; i < total && i < 16; ++i) {
    if (ids[i] == kOtherAlbum || (ids[i] & 0xFF) != 3) continue;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->GetRecord(vlmapi::kAlbumRecordKind, ids[i], 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    vlmapi::CRecordRef ref{record, ids[i]};
    EXPECT_EQ(ref.GetInt(player::kFieldTrackCount, 0, -1), 3);
    EXPECT_TRUE(ref.GetInt(player::kFieldUpdate, 0, 0) & player::kUpdateFactsStored);
    EXPECT_EQ(ref.GetInt(player::kFieldTime, 2, -1), 60 * 75);
    found = true;
  }
  EXPECT_TRUE(found) << "the new disc's record was committed before the kill";
  db->Close();
}

TEST_F(PlayerProcessTest, TheDemoIsIdentifiedPlayedAndEndsCleanlyOnCtrlC) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  const std::string& cue = demo.cue;
  const std::string& catalog = demo.catalog;

  vlmtest::ChildProcess child = StartPlayer(catalog, cue);
  EXPECT_TRUE(WaitForText(child, "no system tray here")) << child.output();
  ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones | Morning Tone [0:0")) << child.output();
  child.Kill(SIGINT);
  EXPECT_EQ(child.Wait(15000), 0) << child.output();
  // A run where nothing goes wrong prints the player's own lines only: the diagnostic categories
  // stay quiet until someone turns them on.
  EXPECT_EQ(child.output().find("vlm."), std::string::npos) << child.output();

  auto db = NewDatabaseObject();
  ASSERT_TRUE(db);
  ASSERT_EQ(db->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::FALSE), plat::S_OK);
  plat::DWORD ids[4] = {};
  plat::DWORD total = 0;
  ASSERT_EQ(db->ListIds(vlmapi::kAlbumRecordKind, plat::FALSE, 4, ids, &total), plat::S_OK);
  ASSERT_EQ(total, 1u) << "the demo album is the one visible entry";
  plat::ComPtr<tarvik::ICatalogRecord> record;
  ASSERT_EQ(db->GetRecord(vlmapi::kAlbumRecordKind, ids[0], 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
  vlmapi::CRecordRef ref{record, ids[0]};
  std::string title;
  EXPECT_EQ(ref.GetText(&title, player::kFieldTrack, 3, ""), "Long Tone");
  EXPECT_EQ(ref.GetInt(player::kFieldTrackCount, 0, -1), 4) << "the player stored the disc's facts";
  db->Close();
}

// Started from a terminal without a display and without a platform chosen for it, the program
// picks the headless one itself, says so, plays and ends cleanly on Ctrl-C.
TEST_F(PlayerProcessTest, WithoutADisplayTheProgramRunsHeadlessOnItsOwn) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  vlmtest::ChildProcess child = StartPlayer(demo.catalog, demo.cue, {{"QT_QPA_PLATFORM", std::nullopt}});
  ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones")) << child.output();
  EXPECT_NE(child.output().find("the player runs headless"), std::string::npos) << child.output();
  child.Kill(SIGINT);
  EXPECT_EQ(child.Wait(15000), 0) << child.output();
}

// ---- Starts that cannot go on ----------------------------------------------------------------------

// Without a display nobody could answer a question: the start says on the terminal what went wrong
// and what to do, and ends with a failure, instead of waiting on a dialog nobody sees.
TEST_F(PlayerProcessTest, StartsThatCannotGoOnSayWhyAndWhatToDoAndEndWithAFailure) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  const std::string damaged = env_.path("damaged.tkb").string();
  vlmtest::WriteFile(damaged, std::string(20000, 'Z'));
  const std::string cut = env_.path("cut.tkb").string();
  vlmtest::WriteFile(cut, vlmtest::ReadFile(demo.catalog).substr(0, 3000));
  const std::string lost = env_.path("gone/catalog.tkb").string();
  const std::string whatToDo = "/db:<catalog file>";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool images;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a damaged catalog", {"/db:" + damaged}, true, {FirstLine(5218, {damaged, ""}), whatToDo}},
      {"a catalog cut short", {"/db:" + cut}, true, {FirstLine(5218, {cut, ""}), whatToDo}},
      {"a catalog in a folder that does not exist", {"/db:" + lost}, true, {FirstLine(5218, {lost, ""}), whatToDo}},
      {"no catalog chosen yet", {}, true, {"no catalog is chosen yet", whatToDo}},
      {"no CD drive", {"/db:" + demo.catalog, "Z:\\TRACK01.CDA"}, false, {FirstLine(5204), "VELMORIN_CD_IMAGES"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {Program(), "/nologo"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto child = Start(argv, c.images ? demo.cue : "");
    EXPECT_EQ(child.Wait(30000), player::kExitFailed) << c.what << "\n" << child.output();
    for (const std::string& text : c.said) {
      EXPECT_NE(child.output().find(text), std::string::npos) << c.what << ": " << text << "\n" << child.output();
    }
  }
}

// ---- Catalogs it may not write, catalogs that do not exist ------------------------------------------

// What keeps a folder from being written for the player: for a user, its mode bits; root passes
// them, so for root the player runs with a read-only view of the folder (a bind mount in a mount
// namespace of its own). The launcher to put before the program's arguments, and in *how which
// way; none where neither works here.
std::optional<std::vector<std::string>> ReadOnlyLauncher(const std::string& folder, std::string* how) {
  if (::geteuid() != 0) {
    *how = "mode bits 0444 / 0555, the tests running as a user";
    return std::vector<std::string>{};
  }
  const std::string script = "mount --bind -o ro \"$0\" \"$0\" || exit 99; touch \"$0/.probe\" 2>/dev/null && exit 98; exit 0";
  auto probe = vlmtest::ChildProcess::Spawn({"unshare", "--mount", "--", "sh", "-c", script, folder});
  if (probe.Wait() != 0) return std::nullopt;
  *how = "a read-only bind mount of the catalog's folder (the tests running as root)";
  return std::vector<std::string>{"unshare", "--mount", "--", "sh", "-c",
                                  "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", folder};
}

TEST_F(PlayerProcessTest, ACatalogItMayNotWriteIsPlayedFromAndSaidSoOnce) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  const std::filesystem::path folder = env_.path("read-only");
  std::filesystem::create_directories(folder);
  const std::string catalog = (folder / "demo.tkb").string();
  std::filesystem::copy_file(demo.catalog, catalog);
  const std::string before = vlmtest::ReadFile(catalog);
  ::chmod(catalog.c_str(), 0444);
  ::chmod(folder.c_str(), 0555);
  // The folder goes back to writable, so that the test's folder can be removed.
  struct Writable {
    std::filesystem::path folder;
    ~Writable() { ::chmod(folder.c_str(), 0755); }
  } writable{folder};
  std::string how;
  const auto launcher = ReadOnlyLauncher(folder.string(), &how);
  if (!launcher) GTEST_SKIP() << "running as root without the right to mount: no way to make the folder read-only";
  RecordProperty("read_only_by", how);
  SCOPED_TRACE(how);

  std::vector<std::string> argv = *launcher;
  for (const std::string& a : {Program(), std::string("/nologo"), "/db:" + catalog}) argv.push_back(a);
  auto child = Start(argv, demo.cue);
  ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones | Morning Tone")) << child.output();
  EXPECT_EQ(Count(child, FirstLine(7941, {catalog})), 1) << child.output();
  child.Kill(SIGINT);
  EXPECT_EQ(child.Wait(15000), 0) << child.output();
  EXPECT_TRUE(vlmtest::ReadFile(catalog) == before) << "the catalog was written";
}

// A restore that stopped part way and cannot be settled keeps the catalog from being written: the
// player plays from it and says why, with the remedy that finishes it, instead of a write
// protection there is none of: which covers go with the catalog is unknown (the new covers folder
// it made is gone), its covers link leads elsewhere than when it stopped, its covers folder (no
// link then) was moved away and a link put at its name, or the folder its covers link leads to
// cannot be reached (a disk not connected).
TEST_F(PlayerProcessTest, ACatalogWhoseStoppedRestoreCannotBeSettledSaysWhyAndWhatToDo) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  enum class Change { kNone, kPointedElsewhere, kUnplugged, kReplacedByALink };
  struct Case {
    const char* what;
    bool linked;  // the covers folder is a link...
    Change change;  // ...changed so after the stop
    plat::UINT text;
  } cases[] = {
      {"its sides cannot be told apart", false, Change::kNone, 7951},
      {"its covers link leads elsewhere", true, Change::kPointedElsewhere, 7949},
      {"its covers folder cannot be reached", true, Change::kUnplugged, 7950},
      {"its covers folder was moved and a link put in its place", false, Change::kReplacedByALink, 7953},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(plat::LoadString(c.text).empty()) << c.what;
    const std::filesystem::path folder = env_.path("case" + std::to_string(static_cast<int>(c.change)));
    const std::string catalog = (folder / "demo.tkb").string();
    const std::filesystem::path covers = folder / "demo_covers";
    std::filesystem::create_directories(folder);
    if (c.linked) {
      std::filesystem::create_directories(folder / "art" / "covers");
      std::filesystem::create_directories(folder / "art" / "elsewhere");
      std::filesystem::create_directory_symlink("art/covers", covers);
    } else {
      std::filesystem::create_directories(covers);
    }
    std::filesystem::copy_file(demo.catalog, catalog);
    const std::string before = vlmtest::ReadFile(catalog);
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog, covers.string(), "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    ASSERT_EQ(vlmimg::PrintOf(catalog, &plan.oldCatalogPrint), 0);
    plan.newCatalogPrint = {true, 1, 1};
    plan.swapsCovers = plan.oldCoversPresent = true;
    plan.state = vlmimg::RestoreJournal::State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    const std::string link = (std::filesystem::canonical(folder) / "demo_covers").string();
    // Where the folder moved away is, which the link leads to.
    const std::string moved = (std::filesystem::canonical(folder) / "demo_covers moved").string();
    const std::string unplugged = (std::filesystem::canonical(folder) / "art" / "covers").string();
    std::string said = FirstLine(c.text, {catalog});
    if (c.change == Change::kPointedElsewhere) {
      std::filesystem::remove(covers);
      std::filesystem::create_directory_symlink("art/elsewhere", covers);
      said = FirstLine(c.text, {catalog, link, "art/covers"});
    } else if (c.change == Change::kUnplugged) {
      std::filesystem::rename(folder / "art", folder / "unplugged");
      said = FirstLine(c.text, {catalog, unplugged});
    } else if (c.change == Change::kReplacedByALink) {
      std::filesystem::rename(covers, folder / "demo_covers moved");
      std::filesystem::create_directory_symlink("demo_covers moved", covers);
      said = FirstLine(c.text, {catalog, link, "demo_covers", moved});
    }

    auto child = StartPlayer(catalog, demo.cue);
    ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones")) << c.what << child.output();
    EXPECT_EQ(Count(child, said), 1) << c.what << child.output();
    if (c.change == Change::kReplacedByALink) {
      // The remedy, on the line after: the folder back at its name from where it is now, no link
      // pointed back.
      const std::string remedy = Line(c.text, 1, {catalog, link, "demo_covers", moved});
      EXPECT_EQ(Count(child, remedy), 1) << c.what << child.output();
      EXPECT_NE(remedy.find("move the folder \"" + moved + "\" back"), std::string::npos) << remedy;
      EXPECT_EQ(Count(child, "Point it back"), 0) << c.what << child.output();
    }
    if (c.change == Change::kUnplugged) {
      // The remedy where the disk is gone for good, and what that disk, mounted again later, does.
      const std::string remedy = Line(c.text, 1, {catalog, unplugged});
      EXPECT_EQ(Count(child, remedy), 1) << c.what << child.output();
      EXPECT_NE(remedy.find("make an empty folder \"" + unplugged + "\""), std::string::npos) << remedy;
      EXPECT_NE(remedy.find("Should that disk be mounted again later, what the restore wrote into the folder you made "
                            "is hidden under it"),
                std::string::npos)
          << remedy;
    }
    EXPECT_EQ(Count(child, FirstLine(7941, {catalog})), 0) << c.what << child.output();
    child.Kill(SIGINT);
    EXPECT_EQ(child.Wait(15000), 0) << c.what << child.output();
    EXPECT_TRUE(vlmtest::ReadFile(catalog) == before) << c.what << ": the catalog was written";
  }
}

// A restore stopped before its commit whose covers folder's disk is not connected now: the catalog
// opens whole and is written, but what the restore left waits for that disk, and no new restore can
// be made meanwhile. The player says so once, naming the folder, with what to do; the catalog is not
// said to be read-only. Done as it says (the disk connected again, or, gone for good, an empty
// folder made in its place), what was left goes at the next start, and nothing more is said.
TEST_F(PlayerProcessTest, ACatalogWhoseStoppedRestoreWaitsForItsCoversDiskSaysWhereOnce) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  struct Case {
    const char* what;
    bool gone;  // the disk is gone for good: an empty folder is made in its place
  } const cases[] = {{"the disk connected again", false}, {"the disk gone, an empty folder made in its place", true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = env_.path("waiting" + std::to_string(n++));
    const std::string catalog = (folder / "demo.tkb").string();
    const std::filesystem::path covers = folder / "demo_covers";
    std::filesystem::create_directories(folder / "art" / "covers");
    std::filesystem::create_directory_symlink("art/covers", covers);
    std::filesystem::copy_file(demo.catalog, catalog);
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog, covers.string(), "t0k3n");
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
    vlmtest::WriteFile(plan.newCatalog, "a restored catalog, cut short");
    std::filesystem::rename(folder / "art", folder / "unplugged");
    const std::string unplugged = (std::filesystem::canonical(folder) / "art" / "covers").string();
    const std::string said = FirstLine(7954, {catalog, unplugged});

    auto child = StartPlayer(catalog, demo.cue);
    ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones")) << child.output();
    EXPECT_EQ(Count(child, said), 1) << child.output();
    const std::string remedy = Line(7954, 1, {catalog, unplugged});
    EXPECT_EQ(Count(child, remedy), 1) << child.output();
    EXPECT_NE(remedy.find("make an empty folder \"" + unplugged + "\""), std::string::npos) << remedy;
    EXPECT_NE(remedy.find("Should that disk be mounted again later"), std::string::npos) << remedy;
    EXPECT_EQ(Count(child, FirstLine(7941, {catalog})), 0) << "the catalog is written as usual\n" << child.output();
    child.Kill(SIGINT);
    EXPECT_EQ(child.Wait(15000), 0) << child.output();
    EXPECT_TRUE(std::filesystem::exists(vlmimg::RestoreJournalPath(catalog))) << "what was left waits for the disk";

    if (c.gone) {
      std::filesystem::remove_all(folder / "unplugged");
      std::filesystem::create_directories(unplugged);
    } else {
      std::filesystem::rename(folder / "unplugged", folder / "art");
    }
    auto again = StartPlayer(catalog, demo.cue);
    ASSERT_TRUE(WaitForText(again, "[playing] The Generators: Four Tones")) << again.output();
    EXPECT_EQ(Count(again, said), 0) << again.output();
    again.Kill(SIGINT);
    EXPECT_EQ(again.Wait(15000), 0) << again.output();
    EXPECT_FALSE(std::filesystem::exists(vlmimg::RestoreJournalPath(catalog)));
    EXPECT_FALSE(std::filesystem::exists(plan.newCovers));
    EXPECT_FALSE(std::filesystem::exists(plan.newCatalog));
  }
}

// A catalog whose open finishes a restore made over one that had stopped part way: what that one
// left is kept beside the catalog, and the player says once where, each name on a line of its own.
TEST_F(PlayerProcessTest, WhatAnOpenKeptBesideIsSaidOnce) {
  const std::filesystem::path folder = env_.path("kept");
  const std::string catalog = (folder / "cat.tkb").string();
  const std::filesystem::path covers = folder / "cat_covers";
  vlmtest::WriteFile(catalog, "THE OLD CATALOG");
  vlmtest::WriteFile(covers / "old.jpg", "an old cover");
  // A restore committed, then its covers folder moved away and a link put at its name: it cannot
  // be finished until the folder is moved back.
  auto commit = [&](const std::string& token, const std::string& newBytes, const std::string& stopped, int* lock) {
    vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog, covers.string(), token);
    plan.stopped = stopped;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan, lock), 0);
    vlmtest::WriteFile(plan.newCatalog, newBytes);
    std::filesystem::create_hard_link(catalog, plan.oldCatalog);
    ASSERT_EQ(vlmimg::MakeNewCoversFolder(plan), 0);
    vlmtest::WriteFile(std::filesystem::path(plan.newCovers) / (token + ".jpg"), "a cover of " + token);
    ASSERT_EQ(vlmimg::PrintOf(plan.newCatalog, &plan.newCatalogPrint), 0);
    ASSERT_EQ(vlmimg::PrintOf(catalog, &plan.oldCatalogPrint), 0);
    plan.swapsCovers = plan.oldCoversPresent = true;
    plan.state = vlmimg::RestoreJournal::State::kCommitted;
    ASSERT_EQ(vlmimg::WriteRestoreJournal(plan, lock), 0);
  };
  commit("st0p", "THE FIRST RESTORED CATALOG", {}, nullptr);
  if (HasFatalFailure()) return;
  std::filesystem::rename(covers, folder / "cat_covers moved");
  std::filesystem::create_directory_symlink("cat_covers moved", covers);
  ASSERT_TRUE(vlmimg::RecoverRestore(catalog).Unsettled());
  // A new restore takes it over and is committed; the process making it is gone.
  vlmimg::StoppedRestore stopped = vlmimg::TakeOverStoppedRestore(catalog, covers.string());
  ASSERT_FALSE(stopped.bytes.empty());
  int lock = stopped.lock;
  commit("m4de", "THE SECOND RESTORED CATALOG", stopped.bytes, &lock);
  ::close(lock);
  if (HasFatalFailure()) return;

  EXPECT_FALSE(vlmimg::RecoverRestore(catalog).Unsettled());
  const std::string said = player::KeptBesideText(catalog);
  EXPECT_EQ(said.rfind(FirstLine(7955, {catalog, ""}), 0), 0u) << said;
  for (const char* name : {"cat.1.tkb", "cat.1_covers", "cat.2.tkb", "cat.2_covers"}) {
    EXPECT_NE(said.find("\n" + (folder / name).string()), std::string::npos) << name << " is not named: " << said;
  }
  EXPECT_EQ(vlmtest::ReadFile(folder / "cat.1.tkb"), "THE OLD CATALOG");
  EXPECT_EQ(vlmtest::ReadFile(folder / "cat.1_covers" / "old.jpg"), "an old cover");
  EXPECT_EQ(vlmtest::ReadFile(folder / "cat.2.tkb"), "THE FIRST RESTORED CATALOG");
  EXPECT_EQ(vlmtest::ReadFile(folder / "cat.2_covers" / "st0p.jpg"), "a cover of st0p");
  EXPECT_EQ(player::KeptBesideText(catalog), "") << "said once";
}

// The administrator restored the user's catalog (with sudo) and that restore was stopped part way:
// its journal is root's and only root may read it. The user is told that the administrator must
// finish it, not to correct a refusal that only the administrator can.
TEST_F(PlayerProcessTest, AStoppedRestoreOfTheAdministratorsIsLeftToTheAdministratorAndSaidSo) {
  if (!vlmtest::CanActAsNobody()) GTEST_SKIP() << "the user is played by the user nobody, which takes root";
  ASSERT_EQ(::chmod(env_.root().c_str(), 0755), 0);
  const vlmtest::PassableForNobody passable(env_.root());
  const std::filesystem::path folder = env_.path("users");
  const std::string catalog = (folder / "demo.tkb").string();
  const std::filesystem::path covers = folder / "demo_covers";
  std::filesystem::create_directories(covers);
  vlmtest::WriteFile(catalog, "THE USER'S CATALOG");
  for (const std::filesystem::path& path : {folder, std::filesystem::path(catalog), covers}) {
    ASSERT_EQ(::chown(path.c_str(), vlmtest::kNobody, vlmtest::kNobody), 0) << path;
  }
  // Root's restore, committed: its journal root's, mode 0600.
  vlmimg::RestoreJournal plan = vlmimg::PlanRestore(catalog, covers.string(), "t0k3n");
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
  ASSERT_EQ(vlmimg::PrintOf(catalog, &plan.oldCatalogPrint), 0);
  plan.newCatalogPrint = {true, 1, 1};
  plan.swapsCovers = plan.oldCoversPresent = true;
  plan.state = vlmimg::RestoreJournal::State::kCommitted;
  ASSERT_EQ(vlmimg::WriteRestoreJournal(plan), 0);
  const std::string journal = vlmimg::RestoreJournalPath(catalog);
  ASSERT_EQ(::chmod(journal.c_str(), 0600), 0);
  if (const std::string why = vlmtest::WhyNobodyCannotReach({{folder, R_OK | W_OK | X_OK}}); !why.empty())
    GTEST_SKIP() << why;

  // What the player says, as the user.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    if (!vlmtest::BecomeNobody()) ::_exit(2);
    const bool readOnly = vlmimg::RecoverRestore(catalog).Unsettled();
    const std::string text = player::ReadOnlyCatalogText(catalog);
    const bool written = ::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written && readOnly ? 0 : 1);
  }
  ::close(out[1]);
  std::string said;
  char block[4096];
  for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;) said.append(block, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the catalog was handed out for writing";
  const std::string expected = plat::FormatPlaceholders(plat::LoadString(7952), {catalog, journal});
  EXPECT_EQ(said, expected);
  EXPECT_NE(expected.find("Ask the administrator to open the catalog once"), std::string::npos) << expected;
  EXPECT_EQ(vlmtest::ReadFile(catalog), "THE USER'S CATALOG");
}

TEST_F(PlayerProcessTest, ACatalogThatDoesNotExistYetIsMadeAndSaidSo) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  const std::string catalog = env_.path("first.tkb").string();
  vlmtest::ChildProcess child = StartPlayer(catalog, demo.cue);
  ASSERT_TRUE(WaitForText(child, "[playing]")) << child.output();
  EXPECT_NE(child.output().find(FirstLine(7943, {catalog})), std::string::npos) << child.output();
  child.Kill(SIGINT);
  EXPECT_EQ(child.Wait(15000), 0) << child.output();
  // A real catalog, holding the disc the player found in it.
  auto db = NewDatabaseObject();
  ASSERT_EQ(db->Open(plat::Utf8ToUtf16(catalog).c_str(), plat::TRUE), plat::S_OK);
  plat::DWORD ids[4] = {};
  plat::DWORD total = 0;
  ASSERT_EQ(db->ListIds(vlmapi::kAlbumRecordKind, plat::TRUE, 4, ids, &total), plat::S_OK);
  EXPECT_GE(total, 1u);
  db->Close();
}

// ---- The end of a run ---------------------------------------------------------------------------------

// The player reads the disc and plays its sound itself, so its end stops the disc: Ctrl-C and
// termination keep where it was playing, and the next start goes on from there.
TEST_F(PlayerProcessTest, CtrlCAndTerminationKeepWhereTheDiscWasPlaying) {
  for (int signal : {SIGINT, SIGTERM}) {
    const Demo demo = MakeDemo("demo" + std::to_string(signal));
    ASSERT_FALSE(HasFailure());
    auto first = Start({Program(), "/nologo", "/db:" + demo.catalog, "D:\\TRACK03.CDA"}, demo.cue);
    ASSERT_TRUE(WaitForText(first, "[playing] The Generators: Four Tones | Long Tone")) << first.output();
    first.Kill(signal);
    EXPECT_EQ(first.Wait(15000), 0) << signal << "\n" << first.output();
    EXPECT_EQ(plat::cdtime::TmsfTrack(StoredPosition(demo.catalog)), 3) << signal;

    auto next = Start({Program(), "/nologo", "/db:" + demo.catalog}, demo.cue);
    ASSERT_TRUE(WaitForText(next, "[playing] The Generators: Four Tones")) << next.output();
    EXPECT_NE(next.output().find("[playing] The Generators: Four Tones | Long Tone"), std::string::npos)
        << signal << ": the next start did not go on with track 3\n" << next.output();
    next.Kill(SIGINT);
    EXPECT_EQ(next.Wait(15000), 0) << next.output();
  }
}

// ---- Sound ------------------------------------------------------------------------------------------

TEST_F(PlayerProcessTest, TroubleWithTheSoundIsSaidOnTheTerminalAndInTheTipWhileThePlayerPlaysOn) {
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  const std::string lostFile = env_.path("gone/played.wav").string();
  struct Case {
    const char* what;
    std::string sink;
    std::string why;
  };
  const Case cases[] = {
      {"an output name that does not exist", "speaker", "there is no sound output named \"speaker\""},
      {"an ALSA device that does not exist", "alsa:velmorin_no_such_device",
       "the sound card (ALSA device \"velmorin_no_such_device\") cannot be opened"},
      {"a sound file in a folder that does not exist", "wav:" + lostFile,
       "the sound file " + lostFile + " cannot be made"},
  };
  for (const Case& c : cases) {
    vlmtest::ChildProcess child = StartPlayer(demo.catalog, demo.cue, {{"VELMORIN_AUDIO_SINK", c.sink}});
    const std::string said = FirstLine(7944, {c.why});
    ASSERT_TRUE(WaitForText(child, said)) << c.what << "\n" << child.output();
    // The tip, which the terminal shows with each change of state, carries it while it lasts.
    ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones")) << c.what << "\n" << child.output();
    const size_t line = child.output().find("[playing]");
    const std::string tip = child.output().substr(line, child.output().find('\n', line) - line);
    EXPECT_NE(tip.find(" | " + said), std::string::npos) << c.what << "\n" << tip;
    child.Kill(SIGINT);
    EXPECT_EQ(child.Wait(15000), 0) << c.what << "\n" << child.output();
  }
}

}  // namespace
