// The real program, started as a user starts it: headless (Qt's offscreen platform), on a disc
// image, with the null sound output. It says on its terminal what it found and plays; killed
// outright while playing, it leaves a catalog that opens and holds every record it had committed;
// the demo the README's first command makes is identified and played.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.h"
#include "disc_image.h"
#include "plat/com/com.h"
#include "player_ids.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/child_process.h"

namespace {

class PlayerProcessTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    if (HasFatalFailure()) return;
    plat::CoInitialize(nullptr);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("VELMORIN_AUDIO_SINK", "null", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    ::unsetenv("VELMORIN_CD_IMAGES");
    ::unsetenv("VELMORIN_AUDIO_SINK");
    plat::CoUninitialize();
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

  static vlmtest::ChildProcess StartPlayer(const std::string& catalog, const std::string& cue) {
    ::setenv("VELMORIN_CD_IMAGES", cue.c_str(), 1);
    return vlmtest::ChildProcess::Spawn(
        {(vlmtest::BinDir() / "velmorin").string(), "/nologo", "/db:" + catalog, cue});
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
  ::unsetenv("QT_QPA_PLATFORM");
  const Demo demo = MakeDemo();
  ASSERT_FALSE(HasFailure());
  vlmtest::ChildProcess child = StartPlayer(demo.catalog, demo.cue);
  ASSERT_TRUE(WaitForText(child, "[playing] The Generators: Four Tones")) << child.output();
  EXPECT_NE(child.output().find("the player runs headless"), std::string::npos) << child.output();
  child.Kill(SIGINT);
  EXPECT_EQ(child.Wait(15000), 0) << child.output();
}

}  // namespace
