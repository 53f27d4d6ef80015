// The catalog lock across processes (with the catalog engine on the other side), and the shared
// window mapping read from another process.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "plat/com/com_ptr.h"
#include "plat/com/variant.h"
#include "plat/sync/named_mutex.h"
#include "plat/sync/unique_handle.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_lock.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

namespace fs = std::filesystem;
using plat::ComPtr;
using tarvik::ICatalogDatabase;
using tarvik::ICatalogRecord;

constexpr int kAlbumKind = 2;
// How long a waiter is given to show that it does not get through; only a waiter that wrongly
// gets through can make the check fail, never a slow machine.
constexpr auto kStillWaiting = std::chrono::milliseconds(300);

plat::DWORD AlbumId(int i) { return (static_cast<plat::DWORD>(i) << 8) | 10; }
std::string AlbumTitle(int i) { return "Album " + std::to_string(i); }

void WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }

// Holds the catalog lock until the file named by args[0] exists.
VLMTEST_CHILD_ROLE(hold_catalog_lock) {
  vlmapi::CDatabaseLock lock;
  std::printf("%s\n", lock.Held() ? "held" : "not held");
  std::fflush(stdout);
  WaitForFile(args.at(0));
  return 0;
}

// Takes the catalog lock and dies holding it.
VLMTEST_CHILD_ROLE(die_holding_catalog_lock) {
  static vlmapi::CDatabaseLock lock;
  std::printf("held\n");
  std::fflush(stdout);
  std::_Exit(0);
}

// Saves one album through the engine into the catalog args[0].
VLMTEST_CHILD_ROLE(save_one_album) {
  ComPtr<ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  std::printf("starting\n");
  std::fflush(stdout);
  if (db->Open(Wide(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  ComPtr<ICatalogRecord> record;
  if (db->CreateRecord(kAlbumKind, AlbumId(1), record.ReleaseAndGetAddressOf()) != plat::S_OK) return 4;
  const plat::Variant title(AlbumTitle(1));
  if (record->SetField(apitest::kTitleCode, 0, &title) != plat::S_OK || record->Save() != plat::S_OK) return 5;
  record.Reset();
  db->Close();
  std::printf("saved\n");
  std::fflush(stdout);
  return 0;
}

// Saves albums 1..args[1] one by one (each save is committed on its own) into the catalog args[0];
// after album args[2] it says "paused" and waits for the file args[3].
VLMTEST_CHILD_ROLE(save_many_albums) {
  ComPtr<ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(Wide(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  const int count = std::stoi(args.at(1));
  const int pauseAfter = std::stoi(args.at(2));
  for (int i = 1; i <= count; ++i) {
    ComPtr<ICatalogRecord> record;
    if (db->CreateRecord(kAlbumKind, AlbumId(i), record.ReleaseAndGetAddressOf()) != plat::S_OK) return 4;
    const plat::Variant title(AlbumTitle(i));
    if (record->SetField(apitest::kTitleCode, 0, &title) != plat::S_OK) return 5;
    if (record->Save() != plat::S_OK) return 6;
    if (i == pauseAfter) {
      std::printf("paused\n");
      std::fflush(stdout);
      WaitForFile(args.at(3));
    }
  }
  db->Close();
  return 0;
}

// Prints the id in a window mapping, or "none".
VLMTEST_CHILD_ROLE(read_window_mapping) {
  plat::DWORD id = 0;
  if (vlmapi::ReadPublishedWindowId(args.at(0).c_str(), &id)) {
    std::printf("id %u\n", id);
  } else {
    std::printf("none\n");
  }
  std::fflush(stdout);
  return 0;
}

class CatalogLockTest : public apitest::CatalogTest {
 protected:
  std::string Path(const std::string& name) const { return env_.path(name).string(); }
};

// While another process holds the lock, every kind of whole-catalog work waits for it.
TEST_F(CatalogLockTest, WorkOnCatalogFilesWaitsForAnotherHolder) {
  vlmtest::WriteFile(env_.path("catalog.tkb"), "CATALOG");
  ASSERT_EQ(vlmapi::WriteBackup(Path("catalog.tkb").c_str(), nullptr, Path("ready.vbk").c_str(), plat::FALSE),
            plat::S_OK);
  struct Case {
    const char* what;
    std::function<void()> work;
  } cases[] = {
      {"taking the lock", [] { vlmapi::CDatabaseLock lock; }},
      {"writing a backup",
       [this] { vlmapi::WriteBackup(Path("catalog.tkb").c_str(), nullptr, Path("b.vbk").c_str(), plat::FALSE); }},
      {"restoring a backup",
       [this] { vlmapi::RestoreBackup(Path("restored.tkb").c_str(), nullptr, Path("ready.vbk").c_str()); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    const std::string release = Path("release" + std::to_string(++round));
    auto holder = vlmtest::ChildProcess::SpawnRole("hold_catalog_lock", {release});
    ASSERT_TRUE(holder.WaitForLine("held")) << c.what << holder.output();
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      c.work();
      done = true;
    });
    std::this_thread::sleep_for(kStillWaiting);
    EXPECT_FALSE(done) << c.what << " went ahead while another process held the lock";
    vlmtest::WriteFile(release, "");
    waiter.join();
    EXPECT_TRUE(done) << c.what;
    EXPECT_EQ(holder.Wait(), 0) << c.what;
  }
}

TEST_F(CatalogLockTest, TheEngineWaitsWhileWeHoldTheLock) {
  NewCatalog()->Close();
  std::optional<vlmtest::ChildProcess> saver;
  {
    vlmapi::CDatabaseLock lock;
    ASSERT_TRUE(lock.Held());
    saver.emplace(vlmtest::ChildProcess::SpawnRole("save_one_album", {Path("catalog.tkb")}));
    ASSERT_TRUE(saver->WaitForLine("starting")) << saver->output();
    EXPECT_FALSE(saver->WaitForLine("saved", static_cast<int>(kStillWaiting.count())))
        << "the engine saved while the lock was held";
  }
  EXPECT_TRUE(saver->WaitForLine("saved")) << saver->output();
  EXPECT_EQ(saver->Wait(), 0);
}

TEST_F(CatalogLockTest, ALockWhoseHolderDiedIsTakenOver) {
  // Our own handle keeps the mutex in being while its holder dies (a mutex nobody holds any more
  // is made anew, not abandoned).
  plat::UniqueHandle keeper(plat::CreateMutex(vlmapi::kCatalogLockName, plat::FALSE));
  ASSERT_TRUE(keeper);
  auto holder = vlmtest::ChildProcess::SpawnRole("die_holding_catalog_lock");
  ASSERT_TRUE(holder.WaitForLine("held"));
  holder.Wait();
  vlmapi::CDatabaseLock lock;
  EXPECT_TRUE(lock.Held());
  EXPECT_TRUE(lock.WasAbandoned());
  EXPECT_TRUE(lock.Finish());
  EXPECT_FALSE(lock.Held());
  EXPECT_TRUE(lock.Finish()) << "finishing twice releases nothing";
}

// Backups taken while another process keeps saving each hold a committed state: exactly the
// first n albums, each whole; the catalog ends with every album.
TEST_F(CatalogLockTest, ABackupDuringSavesHoldsACommittedState) {
  constexpr int kAlbums = 200;
  constexpr int kPause = 60;
  NewCatalog()->Close();
  auto saver = vlmtest::ChildProcess::SpawnRole(
      "save_many_albums", {Path("catalog.tkb"), std::to_string(kAlbums), std::to_string(kPause), Path("go")});
  ASSERT_TRUE(saver.WaitForLine("paused")) << saver.output();
  std::vector<std::string> backups = {Path("paused.vbk")};
  ASSERT_EQ(vlmapi::WriteBackup(Path("catalog.tkb").c_str(), nullptr, backups.back().c_str(), plat::FALSE),
            plat::S_OK);
  vlmtest::WriteFile(Path("go"), "");
  for (int k = 0; k < 6; ++k) {
    backups.push_back(Path("during" + std::to_string(k) + ".vbk"));
    ASSERT_EQ(vlmapi::WriteBackup(Path("catalog.tkb").c_str(), nullptr, backups.back().c_str(), plat::FALSE),
              plat::S_OK);
  }
  ASSERT_EQ(saver.Wait(), 0) << saver.output();
  backups.push_back(Path("after.vbk"));
  ASSERT_EQ(vlmapi::WriteBackup(Path("catalog.tkb").c_str(), nullptr, backups.back().c_str(), plat::FALSE),
            plat::S_OK);

  for (std::size_t k = 0; k < backups.size(); ++k) {
    const std::string name = "restored" + std::to_string(k) + ".tkb";
    ASSERT_EQ(vlmapi::RestoreBackup(Path(name).c_str(), nullptr, backups[k].c_str()), plat::S_OK);
    auto db = OpenCatalog(name, plat::TRUE);
    ASSERT_TRUE(db);
    std::vector<plat::DWORD> ids(kAlbums + 10);
    plat::DWORD count = 0;
    ASSERT_EQ(db->ListIds(kAlbumKind, plat::TRUE, static_cast<plat::DWORD>(ids.size()), ids.data(), &count),
              plat::S_OK)
        << name;
    const std::set<plat::DWORD> present(ids.begin(), ids.begin() + count);
    for (int i = 1; i <= static_cast<int>(count); ++i) {
      ASSERT_TRUE(present.count(AlbumId(i))) << name << ": album " << i << " missing from " << count;
      ComPtr<ICatalogRecord> record;
      ASSERT_EQ(db->GetRecord(kAlbumKind, AlbumId(i), 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
      plat::Variant title;
      ASSERT_EQ(record->GetField(apitest::kTitleCode, 0, &title), plat::S_OK);
      EXPECT_EQ(title.ToUtf8(), AlbumTitle(i)) << name;
    }
    if (k == 0) {
      EXPECT_EQ(count, static_cast<plat::DWORD>(kPause)) << "the backup taken during the pause";
    }
    if (k + 1 == backups.size()) {
      EXPECT_EQ(count, static_cast<plat::DWORD>(kAlbums)) << "the backup taken at the end";
    }
  }
}

TEST(WindowMappingTest, AnotherProcessReadsThePublishedIdUntilItIsClosed) {
  vlmtest::TempEnv env;
  const std::string name = "TestBrowserMapping";
  vlmapi::CSharedWindowMapping mapping;
  EXPECT_FALSE(mapping.Close()) << "nothing to close yet";
  ASSERT_TRUE(mapping.Publish(nullptr, name.c_str()));
  EXPECT_TRUE(mapping.IsPublished());
  auto reader = vlmtest::ChildProcess::SpawnRole("read_window_mapping", {name});
  EXPECT_TRUE(reader.WaitForLine("id 0")) << reader.output();
  reader.Wait();
  EXPECT_TRUE(mapping.Close());
  EXPECT_FALSE(mapping.IsPublished());
  auto after = vlmtest::ChildProcess::SpawnRole("read_window_mapping", {name});
  EXPECT_TRUE(after.WaitForLine("none")) << after.output();
  after.Wait();
}

}  // namespace
