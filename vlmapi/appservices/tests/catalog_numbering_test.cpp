// Catalog numbers on real catalogs, and on a fake catalog where the engine would need too many
// records or a failure the real one does not give on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "settings_catalog_fixture.h"
#include "plat/com/com_object.h"
#include "plat/com/variant.h"
#include "vlmapi/catalog_numbering.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/forwarding_database.h"

using namespace vlmapi;
using plat::ComPtr;
using plat::DWORD;
using plat::FAILED;
using plat::HRESULT;
using plat::SUCCEEDED;
using plat::UINT;

namespace {

// An album to be put into a test catalog. A null member makes Add skip the field, whereas an empty
// string is still passed to SetText, so a test can tell a missing number from an empty one.
struct Album {
  DWORD id;
  const char* category;  // null: the field is not set
  const char* number;    // null: the field is not set
  const char* artist = nullptr;
  const char* title = nullptr;
};

class NumberingTest : public apitest::SettingsCatalogTest {
 protected:
  // Creates the albums under the ids given and saves each before the next. A failed ASSERT ends
  // Add but not the calling test, whose later checks then run on a partly filled catalog.
  void Add(std::initializer_list<Album> albums) {
    for (const Album& a : albums) {
      CRecordRef ref;
      ref.id = a.id;
      ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, a.id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      if (a.category) ref.SetText(kCategoryCode, 0, a.category);
      if (a.number) ref.SetText(kCatalogNumberCode, 0, a.number);
      if (a.artist) ref.SetText(kNumberArtistCode, 0, a.artist);
      if (a.title) ref.SetText(kNumberTitleCode, 0, a.title);
      ASSERT_EQ(ref.record->Save(), plat::S_OK);
    }
  }

  // Writes through the same settings object that Number and Preview pass on, so the value applies
  // from the next run.
  void Setting(const char* key, int value) { settings_->SetSettingInt(kNumberingSection, key, value); }

  // The number as stored in the catalog.
  std::string StoredNumber(DWORD id) {
    CRecordRef ref;
    if (FAILED(db_->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()))) return "<none>";
    std::string number;
    ref.GetText(&number, kCatalogNumberCode, 0, "");
    return number;
  }

  // Numbers records by id; the ids that changed, in order.
  struct Result {
    HRESULT hr;
    std::vector<DWORD> changed;
  };
  Result Number(std::initializer_list<DWORD> ids, UINT flags, NumberingCache* cache = nullptr) {
    std::vector<NumberingItem> items;
    for (DWORD id : ids) items.push_back(NumberingItem{.id = id});
    // Both outputs start with values no run would produce, so a failing call that writes to count
    // is noticed below.
    UINT count = 12345;
    void* out = reinterpret_cast<void*>(1);
    Result r{AssignCatalogNumbers(db_.Get(), settings_.get(), static_cast<UINT>(items.size()), items.data(), flags,
                                  cache, &count, &out),
             {}};
    if (SUCCEEDED(r.hr)) {
      // On success the output is an array of the changed items, which the caller owns. The ids are
      // copied out before CoTaskMemFree releases it.
      auto* changed = static_cast<NumberingItem*>(out);
      for (UINT i = 0; i < count; ++i) r.changed.push_back(changed[i].id);
      plat::CoTaskMemFree(out);
    } else {
      EXPECT_EQ(count, 12345u) << "no output on failure";
    }
    return r;
  }

  // The preview of one record: the text, or "" when nothing would change.
  std::string Preview(DWORD id, UINT flags = 0) {
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the call
    // fails, count normally stays 0 and the result is "", so the recorded EXPECT failure is what
    // tells this from "nothing would change".
    NumberingItem item{.id = id};
    UINT count = 0;
    void* out = nullptr;
    EXPECT_EQ(AssignCatalogNumbers(db_.Get(), settings_.get(), 1, &item, flags | kNumberPreview, nullptr, &count, &out),
              plat::S_OK);
    if (count == 0) {
      EXPECT_EQ(out, nullptr);
      return "";
    }
    EXPECT_EQ(count, 1u);
    // With kNumberPreview the output is a C string instead of an item array, and it is released
    // with std::free, not with CoTaskMemFree as in Number. Mixing up the two would free memory
    // with the wrong allocator.
    std::string text = static_cast<const char*>(out);
    std::free(out);
    return text;
  }
};

}  // namespace

TEST(CatalogNumberParts, PrefixWidthAndCounter) {
  // Style 1 takes the whole category, 2 the artist's first letter and 3 the title's, in upper case
  // and followed by a dash. If nothing is left to take, the prefix is empty, without a lone dash.
  // Leading quotes are skipped, and the é row fails if a letter is taken to be one byte, since é
  // is two bytes in UTF-8.
  const struct {
    int style;
    const char *category, *artist, *title, *expected;
  } prefixes[] = {
      {0, "ROCK", "Abba", "Gold", ""},
      {1, "ROCK", "Abba", "Gold", "ROCK-"},
      {1, "?", "", "", "?-"},
      {1, "", "Abba", "Gold", ""},
      {2, "ROCK", "'Til Tuesday", "Voices", "T-"},
      {2, "ROCK", "\"'\"", "Voices", ""},
      {2, "ROCK", "abba", "Gold", "A-"},
      {2, "ROCK", "\xC3\xA9lan", "Gold", "\xC3\x89-"},  // é -> É
      {3, "ROCK", "Abba", "gold", "G-"},
      {3, "ROCK", "Abba", "", ""},
      {9, "ROCK", "Abba", "Gold", ""},
  };
  for (const auto& p : prefixes) {
    EXPECT_EQ(CatalogNumberPrefix(p.style, p.category, p.artist, p.title), p.expected)
        << p.style << " " << p.category << " " << p.artist << " " << p.title;
  }
  // Widths from 1 to 16 are used as they are; values outside that range, negative ones included,
  // become 4.
  const struct {
    int setting, width;
  } widths[] = {{0, 4}, {17, 4}, {-3, 4}, {1, 1}, {16, 16}, {6, 6}};
  for (const auto& w : widths) EXPECT_EQ(CatalogNumberWidth(w.setting), w.width) << w.setting;
  // The width is a minimum: 13 is padded to 0013, but 12345 keeps its five digits at width 4. A
  // width of 0 passed directly also falls back to 4.
  EXPECT_EQ(FormatCatalogNumber("ROCK-", 13, 4), "ROCK-0013");
  EXPECT_EQ(FormatCatalogNumber("", 12345, 4), "12345");
  EXPECT_EQ(FormatCatalogNumber("X-", 7, 0), "X-0007");
  EXPECT_EQ(FormatCatalogNumber("X-", 7, 16), "X-0000000000000007");
  // Reading stops at the first character that is not a digit, so 12b gives 12. No digits after the
  // prefix, or another prefix, gives 0, which therefore means "no counter".
  EXPECT_EQ(CounterAfterPrefix("ROCK-0012", "ROCK-"), 12u);
  EXPECT_EQ(CounterAfterPrefix("ROCK-12b", "ROCK-"), 12u);
  EXPECT_EQ(CounterAfterPrefix("ROCK-x", "ROCK-"), 0u);
  EXPECT_EQ(CounterAfterPrefix("JAZZ-0099", "ROCK-"), 0u);
  // The run of nines is too long for a 64-bit integer. A wrapped value could come out small and
  // lead to numbers already in use, so the result has to stay large.
  EXPECT_GT(CounterAfterPrefix("ROCK-99999999999999999999999", "ROCK-"), 99999999999u) << "held, not wrapped";
}

// The highest ROCK counter is 12, so the new number is 13. The gaps below it are not filled
// without kNumberLowestFree, and the 40 under JAZZ does not count for ROCK.
TEST_F(NumberingTest, ContinuesAfterTheHighestNumberOfThePrefix) {
  Add({{1, "ROCK", "ROCK-0009"}, {2, "ROCK", "ROCK-0012"}, {3, "JAZZ", "JAZZ-0040"}, {4, "ROCK", nullptr}});
  const Result r = Number({4}, 0);
  ASSERT_EQ(r.hr, plat::S_OK);
  EXPECT_EQ(r.changed, (std::vector<DWORD>{4}));
  EXPECT_EQ(StoredNumber(4), "ROCK-0013") << "saved";
  EXPECT_EQ(StoredNumber(2), "ROCK-0012");
}

TEST_F(NumberingTest, LowestFreeCounter) {
  Add({{1, "ROCK", "ROCK-0009"}, {2, "ROCK", "ROCK-0012"}, {3, "ROCK", nullptr}});
  ASSERT_EQ(Number({3}, kNumberLowestFree).hr, plat::S_OK);
  EXPECT_EQ(StoredNumber(3), "ROCK-0001");

  // Now 1, 2, 9 and 12 are taken, 1 even twice, so 3 is the first gap. Record 6 has an empty
  // number, which counts as having none.
  Add({{4, "ROCK", "ROCK-0001"}, {5, "ROCK", "ROCK-0002"}, {6, "ROCK", ""}});
  ASSERT_EQ(Number({6}, kNumberLowestFree).hr, plat::S_OK);
  EXPECT_EQ(StoredNumber(6), "ROCK-0003") << "the first free value";
}

TEST_F(NumberingTest, PrefixStylesAndWidths) {
  const struct {
    const char* what;
    int style, width;
    Album album;
    const char* expected;
  } cases[] = {
      {"the artist's first letter after quotes", 2, 4, {10, "ROCK", nullptr, "'Til Tuesday", "Voices"}, "T-0001"},
      {"an artist of only quotes gives no prefix", 2, 4, {11, "ROCK", nullptr, "''", "Voices"}, "0001"},
      {"the title's first letter", 3, 4, {12, "ROCK", nullptr, "Abba", "gold"}, "G-0001"},
      {"no category: the default one", 1, 4, {13, nullptr, nullptr, "Abba", "Gold"}, "?-0001"},
      {"no artist: the default one", 2, 4, {14, "ROCK", nullptr, nullptr, "Gold"}, "?-0001"},
      {"width 0 counts as 4", 1, 0, {15, "ROCK", nullptr}, "ROCK-0001"},
      {"width 17 counts as 4", 1, 17, {16, "ROCK", nullptr}, "ROCK-0001"},
      {"width 1", 1, 1, {17, "POP", nullptr}, "POP-1"},
      {"width 16", 1, 16, {18, "FOLK", nullptr}, "FOLK-0000000000000001"},
      {"an unknown style counts as none", 7, 4, {19, "ROCK", nullptr}, "0001"},
  };
  for (const auto& c : cases) {
    // Both settings must be written before the run, because they decide the prefix and padding of
    // the number it assigns.
    Setting(kAutoNumberStyleKey, c.style);
    Setting(kAutoNumberWidthKey, c.width);
    Add({c.album});
    // Each case numbers its own new record with the lowest free counter of its prefix.
    ASSERT_EQ(Number({c.album.id}, kNumberLowestFree).hr, plat::S_OK) << c.what;
    EXPECT_EQ(StoredNumber(c.album.id), c.expected) << c.what;
    // Frees the number again. Several cases share a prefix and expect counter 1, such as the two
    // with "?-", and would get 2 if the earlier record were still there.
    db_->DeleteRecord(kAlbumRecordKind, c.album.id);
  }
}

// Without kNumberKeepExisting a number stays if it has the right prefix and no other record uses
// it. The 42 of record 3, itself part of the run, does not raise the counter: record 2 gets 6
// after record 1's 5, and record 4 gets 7, not 43.
TEST_F(NumberingTest, KeepsNumbersThatFitAndRenumbersDuplicates) {
  Add({{1, "ROCK", "ROCK-0005"}, {2, "ROCK", "ROCK-0005"}, {3, "ROCK", "ROCK-0042"}, {4, "ROCK", "JAZZ-0001"}});
  const Result r = Number({2, 3, 4}, 0);
  ASSERT_EQ(r.hr, plat::S_OK);
  EXPECT_EQ(r.changed, (std::vector<DWORD>{2, 4})) << "3 keeps its number and is not reported";
  EXPECT_EQ(StoredNumber(1), "ROCK-0005");
  EXPECT_EQ(StoredNumber(2), "ROCK-0006") << "a duplicate is renumbered";
  EXPECT_EQ(StoredNumber(3), "ROCK-0042");
  EXPECT_EQ(StoredNumber(4), "ROCK-0007") << "a number of another prefix is replaced";
}

// Record 1 comes first, when counter 1 would look free unless the numbers kept later in the run
// were taken into account. It must get 2, since record 2 keeps 1. Record 3 keeps JAZZ-0001
// although its category is ROCK.
TEST_F(NumberingTest, KeepExistingLeavesNumberedRecordsAndNeverHandsTheirNumbersOut) {
  Add({{1, "ROCK", nullptr}, {2, "ROCK", "ROCK-0001"}, {3, "ROCK", "JAZZ-0001"}});
  const Result r = Number({1, 2, 3}, kNumberKeepExisting | kNumberLowestFree);
  ASSERT_EQ(r.hr, plat::S_OK);
  EXPECT_EQ(r.changed, (std::vector<DWORD>{1}));
  EXPECT_EQ(StoredNumber(1), "ROCK-0002") << "ROCK-0001 stays with the record that has it";
  EXPECT_EQ(StoredNumber(2), "ROCK-0001");
  EXPECT_EQ(StoredNumber(3), "JAZZ-0001");
}

TEST_F(NumberingTest, ConsecutiveNumbersInOneRunAndAcrossACache) {
  Add({{1, "ROCK", "ROCK-0012"}, {2, "ROCK", nullptr}, {3, "ROCK", nullptr}, {4, "ROCK", nullptr}});
  NumberingCache cache;
  // The first run fills the cache and hands out 13 and 14 after the stored 12. The second run must
  // go on with 15, so the cache also has to hold the numbers assigned during a run, not just those
  // found in the catalog.
  ASSERT_EQ(Number({2, 3}, 0, &cache).hr, plat::S_OK);
  EXPECT_EQ(StoredNumber(2), "ROCK-0013");
  EXPECT_EQ(StoredNumber(3), "ROCK-0014");
  EXPECT_TRUE(cache.built);
  EXPECT_TRUE(cache.ids.empty()) << "the id list goes at the end of a run";
  EXPECT_EQ(cache.used.count("ROCK-0014"), 1u) << "the maps stay";

  // The next run with the same cache reads no catalog and continues from the cache's counter.
  ASSERT_EQ(Number({4}, 0, &cache).hr, plat::S_OK);
  EXPECT_EQ(StoredNumber(4), "ROCK-0015");
}

// Style 0 gives an empty prefix, so the counter must start the text: 0007 counts, ROCK-0100 does
// not. Record 3 goes from 2 to 8 although no other record has 0002.
TEST_F(NumberingTest, BareCountersWithoutPrefix) {
  Setting(kAutoNumberStyleKey, 0);
  Add({{1, "ROCK", "0007"}, {2, "ROCK", "ROCK-0100"}, {3, "POP", "0002"}, {4, "JAZZ", nullptr}});
  const Result r = Number({3, 4}, 0);
  ASSERT_EQ(r.hr, plat::S_OK);
  EXPECT_EQ(r.changed, (std::vector<DWORD>{3, 4})) << "without a prefix no number is kept";
  EXPECT_EQ(StoredNumber(3), "0008");
  EXPECT_EQ(StoredNumber(4), "0009");
}

TEST_F(NumberingTest, PreviewWritesNothing) {
  Add({{1, "ROCK", "ROCK-0012"}, {2, "ROCK", nullptr}, {3, "ROCK", "JAZZ-0003"}});
  EXPECT_EQ(Preview(2), "ROCK-0013");
  EXPECT_EQ(StoredNumber(2), "");
  EXPECT_EQ(Preview(3, kNumberKeepExisting), "") << "a record with a number that is kept";
  // Gives 13 again, as for record 2 above, because a preview reserves nothing.
  EXPECT_EQ(Preview(3), "ROCK-0013");

  // A preview returns a single text, so a call with two items fails and leaves count as it was.
  NumberingItem two[] = {{.id = 2}, {.id = 3}};
  UINT count = 99;
  void* out = nullptr;
  EXPECT_EQ(AssignCatalogNumbers(db_.Get(), settings_.get(), 2, two, kNumberPreview, nullptr, &count, &out),
            plat::E_FAIL);
  EXPECT_EQ(count, 99u);
}

TEST_F(NumberingTest, NoSaveSetsTheFieldOnly) {
  Add({{1, "ROCK", nullptr}});
  CRecordRef ref;
  ref.id = 1;
  ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, 1, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
  // With kNumberReferences the item points to an open record instead of giving an id. The returned
  // array holds the same pointer, so ref must outlive its use, and CoTaskMemFree releases just the
  // array.
  NumberingItem item{.record = &ref};
  UINT count = 0;
  void* out = nullptr;
  ASSERT_EQ(AssignCatalogNumbers(db_.Get(), settings_.get(), 1, &item, kNumberReferences | kNumberNoSave, nullptr,
                                 &count, &out),
            plat::S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(static_cast<NumberingItem*>(out)[0].record, &ref) << "references come back as given";
  plat::CoTaskMemFree(out);
  std::string number;
  EXPECT_EQ(ref.GetText(&number, kCatalogNumberCode, 0, ""), "ROCK-0001");
  EXPECT_EQ(StoredNumber(1), "") << "not saved";
}

// AutoNumberRecord sets the field on the given record without saving it. S_FALSE is a success code
// meaning that nothing was done, so callers that test with SUCCEEDED cannot tell it from S_OK.
// With 1 and 9 taken the number is 2, not 10.
TEST_F(NumberingTest, AutoNumberRecord) {
  Add({{1, "ROCK", "ROCK-0001"}, {2, "ROCK", nullptr}, {3, "ROCK", "ROCK-0009"}});
  CRecordRef ref;
  ref.id = 2;
  ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, 2, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
  Setting(kAutoNumberKey, 0);
  EXPECT_EQ(AutoNumberRecord(&ref, db_.Get(), settings_.get()), plat::S_FALSE) << "numbering is off";
  Setting(kAutoNumberKey, 1);
  EXPECT_EQ(AutoNumberRecord(&ref, db_.Get(), settings_.get()), plat::S_OK);
  std::string number;
  EXPECT_EQ(ref.GetText(&number, kCatalogNumberCode, 0, ""), "ROCK-0002") << "the lowest free counter";
  EXPECT_EQ(StoredNumber(2), "") << "the caller saves";
  EXPECT_EQ(AutoNumberRecord(&ref, db_.Get(), settings_.get()), plat::S_FALSE) << "it has a number now";
  EXPECT_EQ(AutoNumberRecord(nullptr, db_.Get(), settings_.get()), plat::E_POINTER);
}

// Record 77 does not exist, so the run fails at its second item. The number saved for record 1 is
// not rolled back, and record 2 is left without one until the later run.
TEST_F(NumberingTest, AMissingRecordStopsTheRunAndKeepsWhatWasNumbered) {
  Add({{1, "ROCK", nullptr}, {2, "ROCK", nullptr}});
  const Result r = Number({1, 77, 2}, 0);
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_EQ(StoredNumber(1), "ROCK-0001") << "numbered before the failure, and saved";
  EXPECT_EQ(StoredNumber(2), "");
  // The catalog goes on: a later run numbers the rest, and what was saved is in the file.
  ASSERT_EQ(Number({2}, 0).hr, plat::S_OK);
  // The settings object is released before its catalog is closed. Reopening through a new database
  // object makes the last two checks read from the file, not from what the old object held.
  settings_.reset();
  db_->Close();
  db_ = OpenCatalog("catalog.tkb", plat::TRUE);
  ASSERT_TRUE(db_);
  EXPECT_EQ(StoredNumber(1), "ROCK-0001");
  EXPECT_EQ(StoredNumber(2), "ROCK-0002");
}

// --- A fake catalog ------------------------------------------------------------------------------

namespace {

class FakeRecord final : public plat::ComObject<FakeRecord, tarvik::ICatalogRecord> {
 public:
  // Fields by code; the second argument of SetField and GetField is ignored. A value is visible as
  // soon as it is set, saved or not, so tests look at saves to learn whether Save was called.
  std::map<DWORD, plat::Variant> fields;
  int saves = 0;

  HRESULT SetField(DWORD code, plat::LONG, const plat::VARIANT* value) override {
    fields[code] = plat::Variant(*value);
    return plat::S_OK;
  }
  HRESULT GetField(DWORD code, plat::LONG, plat::VARIANT* out) override {
    const auto it = fields.find(code);
    // A missing field must give a failing HRESULT, which has its top bit set, so that the caller
    // does not take the output for a value.
    if (it == fields.end()) return static_cast<HRESULT>(0x8CB00002);
    return plat::VariantCopy(out, &it->second);
  }
  HRESULT DeleteField(DWORD, plat::LONG) override { return plat::E_NOTIMPL; }
  HRESULT ListCodes(plat::ULONG, plat::ULONG*, DWORD*) override { return plat::E_NOTIMPL; }
  HRESULT SetPicture(const plat::WCHAR*, DWORD, const plat::BYTE*, plat::ULONG) override { return plat::E_NOTIMPL; }
  HRESULT GetPicture(const plat::WCHAR*, DWORD, plat::ULONG*, plat::BYTE**) override { return plat::E_NOTIMPL; }
  HRESULT DeletePicture(const plat::WCHAR*, DWORD) override { return plat::E_NOTIMPL; }
  HRESULT Save() override {
    ++saves;
    return plat::S_OK;
  }
  HRESULT GetHeader(tarvik::RecordHeader*) override { return plat::E_NOTIMPL; }
  HRESULT SetHeader(const tarvik::RecordHeader*) override { return plat::E_NOTIMPL; }
  HRESULT CopyFrom(tarvik::ICatalogRecord*, DWORD) override { return plat::E_NOTIMPL; }
};

// Albums 1..albumCount; those in `numbers` carry that catalog number and the category ROCK.
// Batches are counted; GetRecord of `failingId` fails.
class FakeCatalog final : public vlmtest::ForwardingDatabase<FakeCatalog> {
 public:
  DWORD albumCount = 0;
  std::map<DWORD, std::string> numbers;
  // 0 means that no album fails on purpose, since GetRecord refuses id 0 anyway.
  DWORD failingId = 0;
  HRESULT beginResult = plat::S_OK;
  HRESULT endResult = plat::S_OK;
  int begun = 0, ended = 0, listCalls = 0;
  ComPtr<FakeRecord> settings = FakeRecord::Make();
  // Keeps one object per album, so a number set during a run can still be read afterwards. An
  // absent id shows that the run never opened that record.
  std::map<DWORD, ComPtr<FakeRecord>> opened;

  HRESULT GetRecord(int kind, DWORD id, DWORD, tarvik::ICatalogRecord** record) override {
    if (kind == kSettingsRecordKind) {
      *record = settings.Get();
      // The caller releases the pointer it receives, so it needs a reference of its own beside the
      // one the catalog holds. The album branch below does the same.
      settings->AddRef();
      return plat::S_OK;
    }
    if (id == failingId || id == 0 || id > albumCount) return static_cast<HRESULT>(0x8CB00001);
    auto& r = opened[id];
    if (!r) {
      r = FakeRecord::Make();
      r->fields[kCategoryCode] = plat::Variant("ROCK");
      // Looks with count first, because numbers[id] alone would insert an empty entry for an album
      // without a number.
      if (numbers.count(id)) r->fields[kCatalogNumberCode] = plat::Variant(numbers[id]);
    }
    *record = r.Get();
    r->AddRef();
    return plat::S_OK;
  }
  HRESULT BeginBatch() override {
    // Counts successful begins, whereas ended counts each EndBatch call, even one that returns a
    // failure.
    if (SUCCEEDED(beginResult)) ++begun;
    return beginResult;
  }
  HRESULT EndBatch() override {
    ++ended;
    return endResult;
  }
  // Fills at most capacity ids but reports the full number of albums, so a caller whose buffer was
  // too small learns how much room to ask for.
  HRESULT ListIds(int, plat::BOOL, DWORD capacity, DWORD* ids, DWORD* count) override {
    ++listCalls;
    for (DWORD i = 0; i < albumCount && i < capacity; ++i) ids[i] = i + 1;
    *count = albumCount;
    return plat::S_OK;
  }
  std::string NumberOf(DWORD id) {
    auto it = opened.find(id);
    if (it == opened.end()) return "<never opened>";
    auto f = it->second->fields.find(kCatalogNumberCode);
    return f == it->second->fields.end() ? "" : f->second.ToUtf8();
  }

  // Closing succeeds; every other call answers E_NOTIMPL (no inner catalog).
  HRESULT Close() override { return plat::S_OK; }
};

struct FakeRun {
  HRESULT hr;
  UINT count = 777;
  void* out = reinterpret_cast<void*>(1);
};

FakeRun RunOn(FakeCatalog& db, const std::vector<DWORD>& ids, UINT flags = 0) {
  CSettingsRecord settings(&db, plat::TRUE);
  std::vector<NumberingItem> items;
  for (DWORD id : ids) items.push_back(NumberingItem{.id = id});
  FakeRun run{};
  run.hr = AssignCatalogNumbers(&db, &settings, static_cast<UINT>(items.size()), items.data(), flags, nullptr,
                                &run.count, &run.out);
  // On failure out still holds the marker value 1, which is not an allocation and must not be
  // freed.
  if (SUCCEEDED(run.hr)) plat::CoTaskMemFree(run.out);
  return run;
}

}  // namespace

// The first listing has too little room for 70000 ids. If the run stopped there, album 69999 would
// be missed and the new number would not follow its 99.
TEST(NumberingOnAFakeCatalog, EveryAlbumIsVisitedBeyondTheFirstListing) {
  auto db = FakeCatalog::Make();
  db->albumCount = 70000;
  db->numbers[69999] = "ROCK-0099";  // only a listing of all albums finds it
  const FakeRun run = RunOn(*db, {70000});
  ASSERT_EQ(run.hr, plat::S_OK);
  EXPECT_EQ(db->NumberOf(70000), "ROCK-0100");
  EXPECT_EQ(db->listCalls, 2) << "asked again with room for all";
  EXPECT_EQ(db->begun, 1);
  EXPECT_EQ(db->ended, 1);
}

TEST(NumberingOnAFakeCatalog, EveryPathEndsTheBatch) {
  // A batch that never began must not be ended, so ended is 0 there. After a successful begin it
  // is ended once, even when a record fails. A failing EndBatch becomes the result of the run
  // although its items went well.
  const struct {
    const char* what;
    DWORD failingId;
    HRESULT beginResult, endResult;
    std::vector<DWORD> items;
    HRESULT expected;
    int ended;
  } cases[] = {
      {"a record that cannot be opened", 2, plat::S_OK, plat::S_OK, {1, 2, 3}, static_cast<HRESULT>(0x8CB00001), 1},
      {"a batch that cannot begin", 0, plat::E_ACCESSDENIED, plat::S_OK, {1}, plat::E_ACCESSDENIED, 0},
      {"a batch whose commit fails", 0, plat::S_OK, plat::E_FAIL, {1}, plat::E_FAIL, 1},
      {"a run that goes well", 0, plat::S_OK, plat::S_OK, {1, 3}, plat::S_OK, 1},
  };
  for (const auto& c : cases) {
    auto db = FakeCatalog::Make();
    db->albumCount = 3;
    db->failingId = c.failingId;
    db->beginResult = c.beginResult;
    db->endResult = c.endResult;
    const FakeRun run = RunOn(*db, c.items);
    EXPECT_EQ(run.hr, c.expected) << c.what;
    EXPECT_EQ(db->ended, c.ended) << c.what;
    if (FAILED(c.expected)) {
      EXPECT_EQ(run.count, 777u) << c.what << ": outputs untouched";
      EXPECT_EQ(run.out, reinterpret_cast<void*>(1)) << c.what;
    }
  }
  auto db = FakeCatalog::Make();
  db->albumCount = 3;
  db->failingId = 2;
  // All three albums are items of the run, so album 3 staying unopened also shows that, with no
  // flags, the run does not read its own items ahead of their turn.
  RunOn(*db, {1, 2, 3});
  EXPECT_EQ(db->NumberOf(1), "ROCK-0001") << "numbered before the failure";
  EXPECT_EQ(db->opened[1]->saves, 1) << "and saved";
  EXPECT_EQ(db->NumberOf(3), "<never opened>") << "not reached";
}
