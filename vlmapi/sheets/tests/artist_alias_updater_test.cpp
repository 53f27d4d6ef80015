// The artist alias updater: the pending sort names that pages record per slot, and what Apply
// writes into a real catalog's artist dictionary (hidden artists, aliases) or refuses with one
// message for all conflicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "edit_set_fixture.h"
#include "plat/com/com.h"
#include "plat/com/oleauto.h"
#include "plat/text/text.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmtest/write_fault.h"

using namespace vlmapi;

namespace {

using Names = std::vector<std::pair<std::string, int>>;  // name, flags in dictionary order

class ArtistAliasUpdaterTest : public editsettest::EditSetCatalogTest {
 protected:
  void SetUp() override {
    EditSetCatalogTest::SetUp();
    previous_ = plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& request) {
      boxes_.push_back(request.text);
      return plat::IDOK;
    });
  }
  void TearDown() override { plat::SetMessageBoxResponder(previous_); }

  // The names of the artist that owns `name`, as a fresh database object reads the dictionary;
  // empty when no artist owns it.
  Names OwnedNames(const std::string& name, const std::string& file = "catalog.tkb") {
    auto db = OpenCatalog(file, plat::TRUE);
    plat::DWORD id = 0;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    if (db->FindArtist(kFieldArtist, plat::Utf8ToUtf16(name).c_str(), 0, &id, record.ReleaseAndGetAddressOf()) !=
        plat::S_OK)
      return {};
    plat::DWORD count = 0;
    tarvik::ArtistNameOut* names = nullptr;
    Names out;
    if (db->GetArtistNames(kFieldArtist, plat::Utf8ToUtf16(name).c_str(), 0, &count, &names) != plat::S_OK) return {};
    for (plat::DWORD i = 0; i < count; ++i) {
      out.emplace_back(plat::Utf16ToUtf8(std::u16string(names[i].name, plat::SysStringLen(names[i].name))),
                       names[i].flags);
      plat::SysFreeString(names[i].name);
    }
    plat::CoTaskMemFree(names);
    return out;
  }
  // The header flags of the artist record that owns the name, as stored; -1 without one.
  int ArtistFlags(const std::string& name, const std::string& file = "catalog.tkb") {
    auto db = OpenCatalog(file, plat::TRUE);
    plat::DWORD id = 0;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    if (db->FindArtist(kFieldArtist, plat::Utf8ToUtf16(name).c_str(), 0, &id, record.ReleaseAndGetAddressOf()) !=
            plat::S_OK ||
        !record)
      return -1;
    tarvik::RecordHeader header{};
    if (record->GetHeader(&header) != plat::S_OK) return -1;
    return static_cast<int>(header.flags);
  }
  // An artist with a sort and a display name (and aliases), made through the dictionary.
  void MakeArtist(const std::string& sort, const std::string& display, const std::vector<std::string>& aliases = {}) {
    plat::DWORD id = 0;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    const std::u16string wideSort = plat::Utf8ToUtf16(sort);
    ASSERT_EQ(db_->FindArtist(kFieldArtist, wideSort.c_str(), 1, &id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    std::vector<std::u16string> texts{wideSort, plat::Utf8ToUtf16(display)};
    for (const auto& a : aliases) texts.push_back(plat::Utf8ToUtf16(a));
    std::vector<tarvik::ArtistNameIn> names;
    for (std::size_t i = 0; i < texts.size(); ++i)
      names.push_back({texts[i].c_str(), i == 0 ? kArtistNameSort : i == 1 ? kArtistNameDisplay : 0});
    ASSERT_EQ(db_->SetArtistNames(kFieldArtist, plat::FALSE, id, static_cast<plat::DWORD>(names.size()), names.data(),
                                  nullptr),
              plat::S_OK);
    ASSERT_EQ(record->Save(), plat::S_OK);
  }
  std::string Pending(const CArtistAliasUpdater& updater, const char* display, std::vector<int>* claims = nullptr) {
    std::string sort;
    if (!updater.GetPending(display, &sort, claims)) return "<none>";
    return sort;
  }

  plat::MessageBoxResponder previous_;
  std::vector<std::string> boxes_;
};

TEST_F(ArtistAliasUpdaterTest, SlotsClaimOnePairingEachAndTheLatestSortNameWins) {
  CArtistAliasUpdater updater(db_.Get());
  std::vector<int> claims;

  // The same slot twice with two sort names keeps only the second.
  updater.RecordSortName("The Band", "Band, The", 1);
  updater.RecordSortName("The Band", "Band The", 1);
  EXPECT_EQ(Pending(updater, "The Band", &claims), "Band The");
  EXPECT_EQ(claims, std::vector<int>({1}));

  // A second slot with the same pair shares the entry; forgetting one keeps it.
  updater.RecordSortName("The Band", "Band The", 2);
  EXPECT_EQ(updater.GetPendingCount(), 1);
  Pending(updater, "The Band", &claims);
  EXPECT_EQ(claims, std::vector<int>({1, 2}));
  updater.ForgetSlot(1);
  EXPECT_EQ(Pending(updater, "The Band", &claims), "Band The");
  EXPECT_EQ(claims, std::vector<int>({2}));

  // Another slot naming a different sort name takes the display name over.
  updater.RecordSortName("The Band", "Band, The", 3);
  Pending(updater, "The Band", &claims);
  EXPECT_EQ(claims, std::vector<int>({3}));
  updater.ForgetSlot(2);  // its claim lapsed already
  EXPECT_EQ(Pending(updater, "The Band"), "Band, The");

  // A slot that moves to another display name leaves the first; the last claim going removes it.
  updater.RecordSortName("Solo", "Solo", 3);
  EXPECT_EQ(Pending(updater, "The Band"), "<none>");
  EXPECT_EQ(Pending(updater, "Solo"), "Solo");
  updater.ForgetSlot(3);
  EXPECT_EQ(updater.GetPendingCount(), 0);

  // Display names compare exactly.
  updater.RecordSortName("abc", "x", 4);
  updater.RecordSortName("ABC", "y", 5);
  EXPECT_EQ(updater.GetPendingCount(), 2);
  updater.Clear();
  EXPECT_EQ(updater.GetPendingCount(), 0);
}

TEST_F(ArtistAliasUpdaterTest, TheSortNameOfADisplayNameIsPendingElseTheDictionarysElseEmpty) {
  MakeArtist("Doe, Jane", "Jane Doe", {"J. Doe"});
  CArtistAliasUpdater updater(db_.Get());
  updater.RecordSortName("Pending Name", "Name, Pending", 1);
  struct Case {
    const char* what;
    const char* display;
    const char* sort;
  } cases[] = {
      {"pending first", "Pending Name", "Name, Pending"},
      {"the owner's sort name for its display name", "Jane Doe", "Doe, Jane"},
      {"the owner's sort name for an alias", "J. Doe", "Doe, Jane"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(updater.GetSortName(&out, c.display), c.sort) << c.what;
  }
  std::string out = "stale";
  EXPECT_EQ(updater.GetSortName(&out, nullptr), "");
  CArtistAliasUpdater none(nullptr);
  EXPECT_EQ(none.GetSortName(&out, "Jane Doe"), "");
}

TEST_F(ArtistAliasUpdaterTest, ASortNameNoArtistOwnsMakesOneHiddenArtist) {
  struct Case {
    const char* what;
    const char* display;
    const char* sort;
    Names names;
  } cases[] = {
      {"two names", "The Movers", "Movers, The", {{"Movers, The", 1}, {"The Movers", 2}}},
      {"one name for both", "Prince Of Nothing", "Prince Of Nothing", {{"Prince Of Nothing", 3}}},
      {"names outside ASCII", "\xC3\x89mile Zola", "Zola, \xC3\x89mile", {{"Zola, \xC3\x89mile", 1}, {"\xC3\x89mile Zola", 2}}},
  };
  for (const auto& c : cases) {
    CArtistAliasUpdater updater(db_.Get());
    updater.RecordSortName(c.display, c.sort, 1);
    EXPECT_EQ(updater.Apply(), "") << c.what;
    EXPECT_EQ(OwnedNames(c.sort), c.names) << c.what;
    EXPECT_EQ(ArtistFlags(c.sort), static_cast<int>(tarvik::kRecordFlagHidden)) << c.what;
    EXPECT_EQ(updater.GetPendingCount(), 1) << c.what << ": Apply keeps the pairs";
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ArtistAliasUpdaterTest, AnOwnedSortNameGetsTheDisplayNameAsAnAliasOnce) {
  MakeArtist("Doe, Jane", "Jane Doe");
  CArtistAliasUpdater updater(db_.Get());
  updater.RecordSortName("Janie", "Doe, Jane", 1);
  updater.RecordSortName("Jane Doe", "Doe, Jane", 2);  // already her display name: no write
  EXPECT_EQ(updater.Apply(), "");
  const Names expected = {{"Doe, Jane", 1}, {"Jane Doe", 2}, {"Janie", 0}};
  EXPECT_EQ(OwnedNames("Doe, Jane"), expected);
  // Applying again finds the alias listed and writes nothing more.
  EXPECT_EQ(updater.Apply(), "");
  EXPECT_EQ(OwnedNames("Doe, Jane"), expected);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ArtistAliasUpdaterTest, ConflictsChangeNothingAndAreShownTogetherOnce) {
  MakeArtist("Doe, Jane", "Jane Doe", {"JD"});
  MakeArtist("Roe, Richard", "Richard Roe");
  const Names jane = OwnedNames("Doe, Jane");
  const Names richard = OwnedNames("Roe, Richard");
  CArtistAliasUpdater updater(db_.Get());
  // A sort name that is another artist's display name, and one that is an alias.
  updater.RecordSortName("Someone", "Jane Doe", 1);
  updater.RecordSortName("Other", "JD", 2);
  // A display name that already belongs to another artist.
  updater.RecordSortName("Richard Roe", "Doe, Jane", 3);
  const std::string conflicts = updater.Apply();
  EXPECT_EQ(OwnedNames("Doe, Jane"), jane);
  EXPECT_EQ(OwnedNames("Roe, Richard"), richard);
  ASSERT_EQ(boxes_.size(), 1u);
  for (const char* pair : {"\"Someone\" cannot be filed under \"Jane Doe\"", "\"Other\" cannot be filed under \"JD\"",
                           "\"Richard Roe\" cannot be filed under \"Doe, Jane\""}) {
    EXPECT_NE(conflicts.find(pair), std::string::npos) << pair << " in " << conflicts;
    EXPECT_NE(boxes_[0].find(pair), std::string::npos) << pair << " in " << boxes_[0];
  }
  // Each line ends with its own line end: three lines.
  EXPECT_EQ(std::count(conflicts.begin(), conflicts.end(), '\n'), 3);
}

TEST_F(ArtistAliasUpdaterTest, EmptyNamesAreKeptButNeverApplied) {
  CArtistAliasUpdater updater(db_.Get());
  updater.RecordSortName("Nobody", "", 1);
  updater.RecordSortName("", "Sort Only", 2);
  EXPECT_EQ(updater.GetPendingCount(), 2);
  EXPECT_EQ(updater.Apply(), "");
  EXPECT_TRUE(OwnedNames("Nobody").empty());
  EXPECT_TRUE(OwnedNames("Sort Only").empty());
  EXPECT_TRUE(boxes_.empty());
}

// The names are written after the records, each in a lock of its own: a write of theirs that
// fails, at any write, is the commit's failure, said as a record's is, and the next commit stores
// them.
TEST_F(ArtistAliasUpdaterTest, NamesTheCatalogCannotStoreFailTheCommitAndTheNextCommitStoresThem) {
  if (!vlmtest::WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  constexpr plat::DWORD kAlbum = 0x0A000001;
  const Names expected = {{"Movers, The", 1}, {"The Movers", 2}};
  const std::string said = plat::LoadString(IDS_COMMIT_FAILED).substr(0, 20);
  // An album by the display name, its set with nothing to save and the pair pending.
  struct Commit {
    editsettest::TestEditSet set;
    std::unique_ptr<CArtistAliasUpdater> updater;
  };
  const auto prepare = [&](const std::string& file, Commit* commit) {
    db_ = NewCatalog(file);
    StoreAlbum(kAlbum, [](const CRecordRef& r) { r.SetText(kFieldArtist, 0, "The Movers"); });
    InitSet(commit->set, {kAlbum});
    commit->updater = std::make_unique<CArtistAliasUpdater>(db_.Get());
    commit->updater->RecordSortName("The Movers", "Movers, The", 1);
  };
  long writes = 0;
  {
    Commit commit;
    prepare("count.tkb", &commit);
    vlmtest::WriteFault::Count();
    ASSERT_EQ(commit.set.Commit(nullptr, commit.updater.get()), plat::TRUE);
    writes = vlmtest::WriteFault::Seen();
    vlmtest::WriteFault::Off();
    ASSERT_EQ(OwnedNames("Movers, The", "count.tkb"), expected);
  }
  int failed = 0;
  for (long k = 0; k < writes; ++k) {
    SCOPED_TRACE("from write " + std::to_string(k) + " of " + std::to_string(writes));
    const std::string file = "k" + std::to_string(k) + ".tkb";
    Commit commit;
    prepare(file, &commit);
    plat::BOOL ok;
    {
      const vlmtest::ScopedWriteFault fault(k, ENOSPC);
      ok = commit.set.Commit(nullptr, commit.updater.get());
    }
    if (!ok) {
      ++failed;
      EXPECT_EQ(commit.set.GetLastCommitErrorText().rfind(said, 0), 0u) << commit.set.GetLastCommitErrorText();
      EXPECT_EQ(commit.set.Commit(nullptr, commit.updater.get()), plat::TRUE) << "again once writes pass";
    }
    EXPECT_EQ(OwnedNames("Movers, The", file), expected);
    EXPECT_EQ(ArtistFlags("Movers, The", file), static_cast<int>(tarvik::kRecordFlagHidden));
  }
  EXPECT_GT(failed, 0);
  EXPECT_TRUE(boxes_.empty()) << "no pair was refused";
}

}  // namespace
