// The catalog file: its layout as an outside reader sees it, the root header and change log,
// the lock, the read-only fallback and closing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/sync/named_mutex.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using tarvik::CTKDatabase;

class CatalogStoreTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("music.tkb");
};

std::string RootBytes(std::uint32_t sequence, std::uint32_t generation,
                      const std::vector<std::array<std::uint32_t, 2>>& log) {
  std::string s = U32(0x19199975) + U32(0x00010000) + U32(sequence) + U32(generation) + U32(log.size());
  for (auto [id, seq] : log) s += U32(id) + U32(seq) + U32(0) + U32(0);
  return s;
}

TEST_F(CatalogStoreTest, NewCatalogHasTheFixedElements) {
  NewCatalog(file_);
  const auto elements = DumpCatalog(file_);
  EXPECT_EQ(Hex(elements.at("root")), "75991919" "00000100" "01000000" "01000000");
  EXPECT_EQ(elements.at("global"), std::string(4, '\0'));
  EXPECT_EQ(Hex(elements.at("dict_artist")), "53842634" "00000000" "00000000");
  EXPECT_EQ(elements.at("cd_data"), "<storage>");
  EXPECT_EQ(elements.size(), 4u);
}

TEST_F(CatalogStoreTest, CreateOverAnExistingFileFailsAndLeavesItAlone) {
  vlmtest::WriteFile(file_, "not a catalog");
  auto db = CTKDatabase::Make();
  EXPECT_EQ(db->Create(file_.string()), plat::STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(vlmtest::ReadFile(file_), "not a catalog");
  EXPECT_FALSE(db->IsOpen());
}

TEST_F(CatalogStoreTest, CreateAndOpenRefuseAnObjectThatHasACatalog) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(db->Create(env_.path("other.tkb").string()), plat::MakeHResult(0x8111009D));
  EXPECT_EQ(db->Open(file_.string(), false, false), plat::MakeHResult(0x8111009C));
  EXPECT_FALSE(std::filesystem::exists(env_.path("other.tkb")));
}

TEST_F(CatalogStoreTest, OpenOfAMissingFileFails) {
  auto db = CTKDatabase::Make();
  EXPECT_EQ(db->Open(env_.path("missing.tkb").string(), false, false), plat::STG_E_FILENOTFOUND);
  EXPECT_FALSE(db->IsOpen());
}

TEST_F(CatalogStoreTest, OlderTwelveByteRootReadsAsGenerationOneAndIsRewrittenInFull) {
  NewCatalog(file_);
  ReplaceStream(file_, u"", u"root", U32(0x19199975) + U32(0x00010000) + U32(7));
  auto db = OpenCatalog(file_);
  ASSERT_EQ(db->LockStorage(db->Path(), false, false), plat::S_OK);
  EXPECT_EQ(db->DictionaryGeneration(), 1u);
  EXPECT_EQ(db->ChangeSequence(), 7u);
  EXPECT_TRUE(db->ChangeLog().empty());
  db->UnlockStorage();
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "x"), plat::S_OK);
  db->Close(false);
  EXPECT_EQ(DumpCatalog(file_).at("root"), RootBytes(8, 1, {{0x0A312B0C, 8}}));
}

TEST_F(CatalogStoreTest, WrongRootHeadersFailTheLockAndFreeTheMutex) {
  const struct {
    const char* what;
    std::string root;
  } cases[] = {
      {"14 bytes", U32(0x19199975) + U32(0x00010000) + U32(1) + "\x01\x00"},
      {"wrong magic", U32(0x19199976) + U32(0x00010000) + U32(1) + U32(1)},
      {"wrong version", U32(0x19199975) + U32(0x00020000) + U32(1) + U32(1)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    NewCatalog(file_);
    ReplaceStream(file_, u"", u"root", c.root);
    auto db = CTKDatabase::Make();
    EXPECT_EQ(db->Open(file_.string(), false, false), plat::MakeHResult(0x8111009B)) << c.what;
    // Nobody holds the file mutex afterwards.
    plat::HANDLE mutex = plat::CreateMutex(tarvik::kCatalogMutexName, plat::FALSE);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(plat::WaitForSingleObject(mutex, 0), plat::WAIT_OBJECT_0) << c.what;
    plat::ReleaseMutex(mutex);
    plat::CloseHandle(mutex);
  }
}

TEST_F(CatalogStoreTest, ThirtyThreeSavesInOneBatchKeepThirtyTwoEntries) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  for (std::uint32_t i = 1; i <= 33; ++i) ASSERT_EQ(SaveAlbum(db.Get(), 0x01000000 + i, "t"), plat::S_OK);
  ASSERT_EQ(db->EndBatch(), plat::S_OK);
  db->Close(false);
  std::vector<std::array<std::uint32_t, 2>> log;
  // Newest first; the first save (id ...01, sequence 2) has dropped out.
  for (std::uint32_t i = 33; i >= 2; --i) log.push_back({0x01000000 + i, 1 + i});
  EXPECT_EQ(DumpCatalog(file_).at("root"), RootBytes(34, 1, log));
}

TEST_F(CatalogStoreTest, ArtistRecordsRaiseTheSequenceWithoutALogEntry) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x12345664, "artist"), plat::S_OK);  // low byte 100
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "album"), plat::S_OK);
  ASSERT_EQ(db->DeleteRecord(0x0A312B0C), plat::S_OK);
  db->Close(false);
  const std::string expected = U32(0x19199975) + U32(0x00010000) + U32(4) + U32(1) + U32(2) +
                               U32(0x0A312B0C) + U32(4) + U32(1) + U32(0) + U32(0x0A312B0C) + U32(3) + U32(0) + U32(0);
  EXPECT_EQ(DumpCatalog(file_).at("root"), expected);
}

TEST_F(CatalogStoreTest, WriteProtectedCatalogFallsBackToReadingOnly) {
  NewCatalog(file_);
  ::chmod(file_.c_str(), 0444);
  auto plain = CTKDatabase::Make();
  EXPECT_EQ(plain->Open(file_.string(), false, false), plat::STG_E_ACCESSDENIED);

  auto db = OpenCatalog(file_, true);
  ASSERT_TRUE(db->ReadOnlyFlag());
  EXPECT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "x"), plat::VLM_E_READ_ONLY_DATABASE);
  db->Close(false);
  ::chmod(file_.c_str(), 0644);

  // Writable when opened; protected afterwards: the batch's lock falls back for good.
  auto later = OpenCatalog(file_);
  ::chmod(file_.c_str(), 0444);
  EXPECT_EQ(later->BeginBatch(), plat::S_OK);
  EXPECT_TRUE(later->ReadOnlyFlag());
  EXPECT_EQ(SaveAlbum(later.Get(), 0x0A312B0C, "x"), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_EQ(later->EndBatch(), plat::S_OK);
  EXPECT_EQ(SaveAlbum(later.Get(), 0x0A312B0C, "x"), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_EQ(later->Close(false), plat::S_OK);
  EXPECT_FALSE(later->ReadOnlyFlag());
}

TEST_F(CatalogStoreTest, CloseDropsEveryBatchLevel) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  EXPECT_EQ(db->LockLevel(), 2);
  EXPECT_EQ(db->Close(false), plat::S_OK);
  EXPECT_EQ(db->LockLevel(), 0);
  EXPECT_EQ(db->Close(false), plat::S_FALSE);
  // The file is free again for another object.
  auto other = OpenCatalog(file_);
  EXPECT_EQ(other->BeginBatch(), plat::S_OK);
  EXPECT_EQ(other->EndBatch(), plat::S_OK);
}

TEST_F(CatalogStoreTest, ReleasingAnObjectInsideABatchFreesTheFileMutex) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  auto mutexFreeElsewhere = [] {
    plat::DWORD wait = plat::WAIT_FAILED;
    std::thread([&] {
      plat::HANDLE mutex = plat::CreateMutex(tarvik::kCatalogMutexName, plat::FALSE);
      wait = plat::WaitForSingleObject(mutex, 0);
      if (wait == plat::WAIT_OBJECT_0) plat::ReleaseMutex(mutex);
      plat::CloseHandle(mutex);
    }).join();
    return wait == plat::WAIT_OBJECT_0;
  };
  EXPECT_FALSE(mutexFreeElsewhere());
  db.Reset();  // the client forgot both EndBatch calls
  EXPECT_TRUE(mutexFreeElsewhere());
}

TEST_F(CatalogStoreTest, DamagedSettingsStreamAnswersItsCode) {
  NewCatalog(file_);
  ReplaceStream(file_, u"", u"global", U32(5) + U32(0x11));  // five fields announced, none there
  auto db = OpenCatalog(file_);
  ComPtr<tarvik::ICatalogRecord> settings;
  EXPECT_EQ(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), plat::MakeHResult(0x8111009E));
  EXPECT_EQ(db->LockLevel(), 0);
}

TEST_F(CatalogStoreTest, KeepOpenHoldsTheFileUntilUnlocked) {
  NewCatalog(file_);
  auto db = CTKDatabase::Make();
  ASSERT_EQ(db->Open(file_.string(), false, true), plat::S_OK);
  EXPECT_EQ(db->LockLevel(), 1);
  EXPECT_NE(db->RootStorage(), nullptr);
  db->UnlockStorage();
  EXPECT_EQ(db->RootStorage(), nullptr);
}

TEST_F(CatalogStoreTest, SettingsRecordRoundTripsThroughTheGlobalStream) {
  auto db = NewCatalog(file_);
  ComPtr<tarvik::ICatalogRecord> settings;
  ASSERT_EQ(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), plat::S_OK);
  plat::Variant value(static_cast<plat::LONG>(1234));
  ASSERT_EQ(settings->SetField(0xC663B5A5, 0, &value), plat::S_OK);
  ASSERT_EQ(settings->Save(), plat::S_OK);
  db->Close(false);
  // count 1, code, type 3, value: a record written by hand from its layout (rating stamps no date).
  EXPECT_EQ(DumpCatalog(file_).at("global"), U32(1) + U32(0xC663B5A5) + U16(3) + U32(1234));
  // Not a record change: the sequence stays.
  EXPECT_EQ(DumpCatalog(file_).at("root").substr(8, 4), U32(1));
}

TEST_F(CatalogStoreTest, SyncLoginComesFromTheSettingsRecord) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(db->GetSyncLogin(), nullptr);
  ComPtr<tarvik::ICatalogRecord> settings;
  ASSERT_EQ(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), plat::S_OK);
  const std::string blob = U32(256) + "\x05" + "alice" + "rest of the state";
  plat::Variant value(std::span<const plat::BYTE>(reinterpret_cast<const plat::BYTE*>(blob.data()), blob.size()));
  // The setting code of db_opts\sync_rec.
  std::uint32_t code = 0;
  for (char c : std::string("db_opts\\sync_rec")) code = code * 33 + static_cast<std::uint32_t>(c);
  ASSERT_EQ(settings->SetField(code, 0, &value), plat::S_OK);
  ASSERT_EQ(settings->Save(), plat::S_OK);
  ASSERT_NE(db->GetSyncLogin(), nullptr);
  EXPECT_STREQ(db->GetSyncLogin(), "alice");
}

}  // namespace
