// The artist alias updater: the pending sort names that pages record per slot, and what Apply
// writes into a real catalog's artist dictionary (hidden artists, aliases) or refuses with one
// message for all conflicts; and the names going into the catalog with the edit set's albums, in
// one lock, when its writes fail from any point on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit_set_fixture.h"
#include "plat/com/com.h"
#include "plat/com/error_info.h"
#include "plat/com/oleauto.h"
#include "plat/text/text.h"
#include "plat/resources/resources.h"
#include "plat/storage/storage_types.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/error_text.h"
#include "vlmtest/forwarding_database.h"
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

// A catalog whose artist dictionary cannot be read while the commit stores the names: the finding
// of the sort name fails without a write, so the lock itself holds and the albums are stored.
class UnreadableDictionary final : public vlmtest::ForwardingDatabase<UnreadableDictionary> {
 public:
  using ForwardingDatabase::ForwardingDatabase;
  bool unreadable = true;
  plat::HRESULT FindArtist(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* artistId,
                           tarvik::ICatalogRecord** record) override {
    if (!unreadable) return ForwardingDatabase::FindArtist(code, name, flags, artistId, record);
    plat::SetErrorCause(kDictionaryUnread, plat::STG_E_READFAULT);
    return kDictionaryUnread;
  }
  static constexpr plat::HRESULT kDictionaryUnread = static_cast<plat::HRESULT>(0x811100A6);
};

// The albums and the sort names go into the catalog under one hold of its lock: a write that
// fails at any point of the commit (the disk full, the device failing, from the k-th write of the
// commit on) stores neither, the commit says so naming the cause, and the updater takes its names
// for not stored; the next commit stores them all. For one album as for several in the sheet's
// batch. The writes after the catalog's commit cannot take it back: from some write on the commit
// succeeds; the flush of the commit's last write leaves the outcome in doubt (that write may be
// read already), and there the file holds the whole commit, never a part of it.
TEST_F(ArtistAliasUpdaterTest, ACommitWhoseWritesFailFromAnyPointStoresNothingSaysWhyAndTheNextStoresAll) {
  if (!vlmtest::WriteFault::Active()) GTEST_SKIP() << "the program's writes are not the fault's";
  constexpr plat::DWORD kFirst = 0x0A000001;
  constexpr plat::DWORD kSecond = 0x0B000001;
  const Names expected = {{"Movers, The", 1}, {"The Movers", 2}};
  struct Case {
    const char* what;
    std::vector<plat::DWORD> albums;
    bool batch;  // the sheet's batch over several albums, else a commit of its own
    int error;
    plat::UINT reason;
  } const cases[] = {
      {"one album, the disk full", {kFirst}, false, ENOSPC, 7619},
      {"one album, the device failing", {kFirst}, false, EIO, 7611},
      {"two albums in the sheet's batch, the disk full", {kFirst, kSecond}, true, ENOSPC, 7619},
      {"two albums in the sheet's batch, the device failing", {kFirst, kSecond}, true, EIO, 7611},
  };
  // Albums by the display name, their title edited in the set, the pair pending.
  struct Commit {
    editsettest::TestEditSet set;
    std::unique_ptr<CArtistAliasUpdater> updater;
    bool batch = false;
    plat::BOOL Run(tarvik::ICatalogDatabase* db) {
      return batch ? set.CommitInBatch(db, nullptr, updater.get()) : set.Commit(nullptr, updater.get());
    }
  };
  const auto prepare = [&](const Case& c, const std::string& file, Commit* commit) {
    db_ = NewCatalog(file);
    for (plat::DWORD id : c.albums) {
      StoreAlbum(id, [](const CRecordRef& r) {
        r.SetText(kFieldArtist, 0, "The Movers");
        r.SetText(kFieldTitle, 0, "Old title");
      });
    }
    commit->batch = c.batch;
    commit->set.SetDatabase(db_.Get());
    InitSet(commit->set, c.albums);
    commit->set.SetText(kFieldTitle, "New title");
    commit->updater = std::make_unique<CArtistAliasUpdater>(db_.Get());
    commit->updater->RecordSortName("The Movers", "Movers, The", 1);
  };
  // What a fresh database object reads from the file: each album's title, then whether the
  // dictionary holds the pair.
  const auto stored = [&](const Case& c, const std::string& file) {
    auto reader = OpenCatalog(file, plat::TRUE);
    std::vector<std::string> out;
    for (plat::DWORD id : c.albums) {
      CRecordRef ref;
      ref.id = id;
      std::string title = "<no album>";
      if (reader->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK)
        ref.GetText(&title, kFieldTitle, 0, "");
      out.push_back(title);
    }
    out.push_back(OwnedNames("Movers, The", file) == expected ? "names" : "no names");
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string each = "case" + std::to_string(&c - cases) + "-";
    std::vector<std::string> before(c.albums.size(), "Old title"), after(c.albums.size(), "New title");
    before.push_back("no names");
    after.push_back("names");
    long writes = 0;
    {
      Commit commit;
      prepare(c, each + "count.tkb", &commit);
      vlmtest::WriteFault::Count();
      ASSERT_EQ(commit.Run(db_.Get()), plat::TRUE) << commit.set.GetLastCommitErrorText();
      writes = vlmtest::WriteFault::Seen();
      vlmtest::WriteFault::Off();
      ASSERT_EQ(stored(c, each + "count.tkb"), after);
    }
    ASSERT_GT(writes, 0);
    const std::string said = plat::FormatPlaceholders(plat::LoadString(IDS_COMMIT_FAILED), plat::LoadString(c.reason));
    long firstPassed = writes;
    std::vector<long> inDoubt;
    for (long k = 0; k < writes; ++k) {
      SCOPED_TRACE("from write " + std::to_string(k) + " of " + std::to_string(writes));
      const std::string file = each + "k" + std::to_string(k) + ".tkb";
      Commit commit;
      prepare(c, file, &commit);
      plat::BOOL ok;
      {
        const vlmtest::ScopedWriteFault fault(k, c.error);
        ok = commit.Run(db_.Get());
      }
      if (ok) {
        EXPECT_EQ(stored(c, file), after) << "stored when answered so";
        firstPassed = std::min(firstPassed, k);
        continue;
      }
      EXPECT_LT(k, firstPassed) << "failed after a write that did not";
      const std::vector<std::string> left = stored(c, file);
      if (left != before) {
        EXPECT_EQ(left, after) << "the failed commit stored a part of it";
        inDoubt.push_back(k);
      }
      EXPECT_EQ(commit.set.GetLastCommitErrorText(), said);
      EXPECT_EQ(commit.updater->GetApplyFailure(), commit.set.GetLastCommitError())
          << "the updater takes its names for not stored";
      EXPECT_TRUE(commit.set.IsDirty(0)) << "the edits wait for the next commit";
      EXPECT_EQ(commit.Run(db_.Get()), plat::TRUE) << "again once writes pass: " << commit.set.GetLastCommitErrorText();
      EXPECT_EQ(stored(c, file), after);
      EXPECT_EQ(ArtistFlags("Movers, The", file), static_cast<int>(tarvik::kRecordFlagHidden));
    }
    EXPECT_GT(firstPassed, 0) << "the first write failing failed nothing";
    EXPECT_TRUE(inDoubt.empty() || inDoubt == std::vector<long>{firstPassed - 1})
        << "in doubt after write " << inDoubt.front() << ", the first that passed is " << firstPassed;
  }
  EXPECT_TRUE(boxes_.empty()) << "no pair was refused";
}

// Names that cannot be stored while the lock holds (the dictionary cannot be read: nothing was
// written) leave the albums stored; the message says so, with the cause, and the next commit
// stores the names the updater kept.
TEST_F(ArtistAliasUpdaterTest, NamesThatCannotBeStoredBesideStoredAlbumsAreSaidAsSuchAndTheNextCommitStoresThem) {
  constexpr plat::DWORD kAlbum = 0x0C000001;
  const Names expected = {{"Movers, The", 1}, {"The Movers", 2}};
  StoreAlbum(kAlbum, [](const CRecordRef& r) { r.SetText(kFieldTitle, 0, "Old title"); });
  auto dictionary = UnreadableDictionary::Make(db_.Get());
  editsettest::TestEditSet set;
  set.SetDatabase(db_.Get());
  InitSet(set, {kAlbum});
  set.SetText(kFieldTitle, "New title");
  CArtistAliasUpdater updater(dictionary.Get());
  updater.RecordSortName("The Movers", "Movers, The", 1);

  EXPECT_FALSE(set.Commit(nullptr, &updater));
  EXPECT_EQ(StoredText(kAlbum, kFieldTitle), "New title") << "the albums were stored";
  EXPECT_TRUE(OwnedNames("Movers, The").empty());
  std::string reason;
  GetErrorText(plat::STG_E_READFAULT, &reason);
  EXPECT_EQ(set.GetLastCommitErrorText(), plat::FormatPlaceholders(plat::LoadString(7018), reason));
  EXPECT_EQ(updater.GetApplyFailure(), UnreadableDictionary::kDictionaryUnread);

  dictionary->unreadable = false;
  EXPECT_TRUE(set.Commit(nullptr, &updater)) << set.GetLastCommitErrorText();
  EXPECT_EQ(OwnedNames("Movers, The"), expected);
  EXPECT_EQ(StoredText(kAlbum, kFieldTitle), "New title");
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
