// The player's edit set: the current disc as a whole or one track, no way to other discs, and the
// record reference released with the set.
#include "player_disc_edit_set.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog_fixture.h"
#include "vlmtest/ui_support.h"

namespace {

using player::CPlayerDiscEditSet;
using vlmapi::CRecordRef;

// Runs the player's edit set against a catalog that holds one ten-track album, with the album
// title at field index 0 and the track titles at indexes 1 to 10. SetUp saves that album through
// db_, and OpenDisc loads it again into a new reference for each set. The tests read through a
// set, commit through one, and commit after a second connection has deleted the record. What
// reached the catalog is looked up through a separately opened database, not through the set.
class PlayerDiscEditSetTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    CRecordRef ref;
    ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, kDisc, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(vlmapi::kFieldTitle, 0, "Disc");
    ref.SetInt(vlmapi::kFieldTrackCount, 0, 10);
    for (int n = 1; n <= 10; ++n) ref.SetText(vlmapi::kFieldTitle, n, ("Track " + std::to_string(n)).c_str());
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  CRecordRef* OpenDisc() {
    // No test deletes this object: InitForDisc takes it over, and the count check in the commit
    // test shows that the set lets go of its record.
    auto* ref = new CRecordRef{};
    ref->id = kDisc;
    EXPECT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, kDisc, 0, ref->record.ReleaseAndGetAddressOf()), plat::S_OK);
    return ref;
  }
  static constexpr plat::DWORD kDisc = 0x4A0B0C00;
  plat::ComPtr<tarvik::ICatalogDatabase> db_;
};

TEST_F(PlayerDiscEditSetTest, EditsTheWholeDiscOrOneTrackAndOffersNoOtherDisc) {
  // The track argument counts from 0 with -1 for the disc, while title fields count from 1 with 0
  // for the disc. So -1 reads index 0, "Disc", and 3 reads index 4, "Track 4".
  struct Case {
    const char* what;
    int track;
    bool trackMode;
    const char* title;
  } cases[] = {
      {"disc mode", -1, false, "Disc"},
      {"the first track", 0, true, "Track 1"},
      {"track index 3", 3, true, "Track 4"},
  };
  for (const auto& c : cases) {
    CPlayerDiscEditSet set;
    set.InitForDisc(OpenDisc(), c.track);
    EXPECT_EQ(set.IsTrackMode() != plat::FALSE, c.trackMode) << c.what;
    EXPECT_EQ(set.GetSingleTrack(), c.track) << c.what;
    std::string title;
    EXPECT_EQ(set.GetText(&title, vlmapi::kFieldTitle, ""), c.title) << c.what;
    EXPECT_FALSE(set.HasNavigation()) << c.what;
    EXPECT_FALSE(set.CanGoNext()) << c.what;
    EXPECT_FALSE(set.CanGoPrev()) << c.what;
    EXPECT_FALSE(set.GoNext()) << c.what;
    EXPECT_FALSE(set.GoPrev()) << c.what;
  }
}

TEST_F(PlayerDiscEditSetTest, ATrackEditIsCommittedAndTheRecordIsReleasedWithTheSet) {
  CRecordRef* ref = OpenDisc();
  // Taken before the set gets the reference, so the record outlives the set and its count can
  // still be asked for.
  plat::ComPtr<tarvik::ICatalogRecord> held(ref->record.Get());
  {
    CPlayerDiscEditSet set;
    set.InitForDisc(ref, 2);
    set.SetText(vlmapi::kFieldTitle, "Renamed");
    ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  }
  // Only this test's reference is left: one more and one less give 2 and 1.
  EXPECT_EQ(held->AddRef(), 2u);
  EXPECT_EQ(held->Release(), 1u);
  auto reader = OpenCatalog("catalog.tkb", plat::TRUE);
  CRecordRef stored;
  ASSERT_EQ(reader->GetRecord(vlmapi::kAlbumRecordKind, kDisc, 0, stored.record.ReleaseAndGetAddressOf()), plat::S_OK);
  std::string title;
  EXPECT_EQ(stored.GetText(&title, vlmapi::kFieldTitle, 3, ""), "Renamed");
  // Track index 2 was edited, which is field index 3; the album title at index 0 must not have
  // changed with it.
  EXPECT_EQ(stored.GetText(&title, vlmapi::kFieldTitle, 0, ""), "Disc");
}

TEST_F(PlayerDiscEditSetTest, AnAlbumDeletedElsewhereWhileTheSheetIsOpenIsReportedAtCommit) {
  CPlayerDiscEditSet set;
  set.InitForDisc(OpenDisc(), -1, db_.Get());
  set.SetText(vlmapi::kFieldTitle, "Edited");
  // The deletion comes after the set has loaded the record and taken the edit, so only Commit can
  // find out.
  auto other = OpenCatalog();
  ASSERT_EQ(other->DeleteRecord(vlmapi::kAlbumRecordKind, kDisc), plat::S_OK);
  EXPECT_FALSE(set.Commit(nullptr, nullptr));
  EXPECT_EQ(set.GetLastCommitError(), static_cast<plat::HRESULT>(0x8CB00001));
  EXPECT_NE(set.GetLastCommitErrorText().find("4A0B0C00"), std::string::npos) << set.GetLastCommitErrorText();
  CRecordRef gone;
  EXPECT_EQ(other->GetRecord(vlmapi::kAlbumRecordKind, kDisc, 0, gone.record.ReleaseAndGetAddressOf()),
            static_cast<plat::HRESULT>(0x8CB00001))
      << "the commit brought the deleted album back";
}

}  // namespace
