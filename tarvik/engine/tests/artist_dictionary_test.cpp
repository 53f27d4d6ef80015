// The artist dictionary: the article rule, the dict_artist stream read from hand-written bytes,
// and the name flows through ICatalogDatabase, including a missing and a damaged stream.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/artist_dictionary.h"
#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/storage_io.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using plat::HRESULT;
using tarvik::ArtistNameIn;
using tarvik::ArtistNameOut;
using tarvik::CTKDatabase;
using tarvik::kFieldArtist;

// What a refused SetArtistNames answers when a name belongs to another artist: kIsDisplay if it is
// that artist's display name, kIsAlias if it is a plain alias or only the sort name.
constexpr HRESULT kIsAlias = plat::VLM_E_NAME_IS_ALIAS;
constexpr HRESULT kIsDisplay = plat::VLM_E_NAME_IS_DISPLAYNAME;
// The low byte 0x64 (100) is what makes an id an artist id. The same value ending in 0x65 is
// refused further down.
constexpr std::uint32_t kBeatles = 0x00AB1264, kOther = 0x00CD3464, kThird = 0x00EF5664;

// Flags are two bits: 1 marks the sort name, 2 the display name, 3 one name that serves as both,
// and 0 a plain alias. The defaulted comparison checks name and flags together, so whole lists can
// be compared in order.
struct NameRow {
  std::string name;
  int flags;
  bool operator==(const NameRow&) const = default;
};
std::ostream& operator<<(std::ostream& os, const NameRow& r) { return os << "{" << r.name << "," << r.flags << "}"; }

std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// Asks for the names that belong to the same artist as `name` and keeps the engine's order, since
// the tests check it. Any answer but S_OK gives an empty list, so a test that expects a failure
// passes hr to tell it from an empty answer. Each string is freed on its own, then the array.
std::vector<NameRow> Names(CTKDatabase* db, const char* name, plat::DWORD flags = 0, HRESULT* hr = nullptr) {
  plat::DWORD count = 0;
  ArtistNameOut* out = nullptr;
  const std::u16string wide = plat::Utf8ToUtf16(name);
  const HRESULT got = db->GetArtistNames(kFieldArtist, wide.c_str(), flags, &count, &out);
  if (hr) *hr = got;
  std::vector<NameRow> rows;
  for (plat::DWORD i = 0; got == plat::S_OK && i < count; ++i) {
    rows.push_back({U8(std::u16string(out[i].name, plat::SysStringLen(out[i].name))), out[i].flags});
    plat::SysFreeString(out[i].name);
  }
  plat::CoTaskMemFree(out);
  return rows;
}

std::vector<std::string> Enum(CTKDatabase* db, plat::DWORD mask) {
  // Starts at a wrong value, so that a call which succeeds without setting the count cannot pass
  // for an empty list.
  plat::DWORD count = 99;
  plat::BSTR* out = nullptr;
  // Checked in here, so every use of Enum also requires S_OK, even where the list comes back empty
  // because the dictionary could not be read.
  EXPECT_EQ(db->EnumArtistNames(kFieldArtist, mask, &count, &out), plat::S_OK);
  std::vector<std::string> names;
  for (plat::DWORD i = 0; i < count; ++i) {
    names.push_back(U8(std::u16string(out[i], plat::SysStringLen(out[i]))));
    plat::SysFreeString(out[i]);
  }
  plat::CoTaskMemFree(out);
  return names;
}

// Sends one request with the whole list of names for an artist. Without `force`, a name owned by
// another artist refuses the request; `results` receives one code per row, in request order.
HRESULT Set(CTKDatabase* db, std::uint32_t id, const std::vector<std::pair<std::u16string, int>>& rows, bool force = false,
            std::vector<plat::LONG>* results = nullptr) {
  std::vector<ArtistNameIn> in;
  // The binding must stay a reference: the engine gets pointers into the strings of `rows`, and a
  // copy made for each turn would be gone before the call.
  for (const auto& [name, flags] : rows) in.push_back({name.c_str(), flags});
  // Filled with a value no test expects, so a row whose result was never written shows up in the
  // comparison.
  std::vector<plat::LONG> local(rows.size(), 0x7777);
  const HRESULT hr = db->SetArtistNames(kFieldArtist, force ? plat::TRUE : plat::FALSE, id,
                                        static_cast<plat::DWORD>(in.size()), in.data(), local.data());
  if (results) *results = local;
  return hr;
}

// Stores an artist through the record interface instead of SetArtistNames, which is what the
// rebuild tests need: records that carry a name while the dictionary stream is taken away. The
// first failing step skips the rest and is the answer.
plat::HRESULT SaveArtistRecord(CTKDatabase* db, std::uint32_t id, const std::string& name) {
  ComPtr<tarvik::ICatalogRecord> record;
  HRESULT hr = db->NewRecord(id, record.ReleaseAndGetAddressOf());
  plat::Variant text(name);
  if (plat::SUCCEEDED(hr)) hr = record->SetField(kFieldArtist, 0, &text);
  const tarvik::RecordHeader header{id, 0, 0};
  if (plat::SUCCEEDED(hr)) hr = record->SetHeader(&header);
  if (plat::SUCCEEDED(hr)) hr = record->Save();
  return hr;
}

// Deletes a stream behind the engine's back. The file is opened for exclusive use, so callers let
// their database object go first. A failing ASSERT leaves only this helper; the calling test goes
// on.
void RemoveStream(const std::filesystem::path& file, const char16_t* name) {
  ComPtr<plat::IStorage> root;
  ASSERT_EQ(plat::StgOpenStorage(file.string(), plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE,
                                 root.ReleaseAndGetAddressOf()),
            plat::S_OK);
  ASSERT_EQ(root->DestroyElement(name), plat::S_OK);
  ASSERT_EQ(root->Commit(plat::STGC_DEFAULT), plat::S_OK);
}

// One stream row written by hand from the layout.
std::string RowBytes(const std::u16string& name, std::uint32_t id, std::uint32_t flags) {
  // The length counts UTF-16 units, not bytes, and no terminator follows. Name B with id 0x164 and
  // flags 3 takes 4 + 2 + 4 + 4 = 14 bytes.
  std::string s = Le32Bytes(static_cast<std::uint32_t>(name.size()));
  for (char16_t c : name) s += Le16Bytes(c);
  return s + Le32Bytes(id) + Le32Bytes(flags);
}

std::vector<std::uint8_t> ByteVector(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test a catalog path inside its own environment. Nothing exists there until the test
// calls NewCatalog.
class ArtistDictionaryTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("music.tkb");
};

// The sort form needs the article, a space and something after it, so Theatre and a bare The are
// refused, and A does not count as an article. The article matches in any case and is written back
// as The, while the rest keeps its case: "the the" becomes "the, The".
TEST(ArticleRule, FormsAndIds) {
  const struct {
    std::u16string in;
    bool sortable;
    std::u16string sortForm;
  } sortCases[] = {
      {u"The Who", true, u"Who, The"},  {u"the the", true, u"the, The"}, {u"THE Beatles", true, u"Beatles, The"},
      {u"Theatre", false, u""},         {u"The", false, u""},           {u"A Tribe", false, u""},
  };
  for (const auto& c : sortCases) {
    std::u16string out;
    EXPECT_EQ(tarvik::MakeArticleSortForm(c.in, &out), c.sortable) << U8(c.in);
    // The output is compared only where the rule applies; what a refusal leaves in it is not fixed
    // here.
    if (c.sortable) { EXPECT_EQ(U8(out), U8(c.sortForm)); }
    std::string outA;
    // The narrow variant must give the same answers as the UTF-16 one for the same text in UTF-8.
    EXPECT_EQ(tarvik::MakeArticleSortFormA(U8(c.in), &outA), c.sortable) << U8(c.in);
    if (c.sortable) { EXPECT_EQ(outA, U8(c.sortForm)); }
  }
  // The reverse direction: the suffix must be the very end of the text, so a trailing space
  // refuses it, and something must stand before the comma.
  const struct {
    std::u16string in;
    bool ok;
    std::u16string display;
  } displayCases[] = {
      {u"Beatles, the", true, u"The Beatles"}, {u"Who, THE", true, u"The Who"}, {u", the", false, u""},
      {u"Beatles", false, u""},                {u"x, the ", false, u""},
  };
  for (const auto& c : displayCases) {
    std::u16string out;
    EXPECT_EQ(tarvik::MakeArticleDisplayForm(c.in, &out), c.ok) << U8(c.in);
    if (c.ok) { EXPECT_EQ(U8(out), U8(c.display)); }
  }
  // h = h * 33 + c over the upper-cased bytes, low byte 100; worked by hand.
  EXPECT_EQ(tarvik::ArtistIdFromName("ABBA"), 0x0024C664u);
  // Both spellings run through 65, 2211, 73029 and 2410022, which is 0x24C626; replacing the low
  // byte by 0x64 gives 0x24C664.
  EXPECT_EQ(tarvik::ArtistIdFromName("abba"), 0x0024C664u);
  // With true the bytes are hashed as they are: 65, 2243, 74117, 2445958, which is 0x255286 and
  // becomes 0x255264. One name can therefore have two derived ids, depending on its case.
  EXPECT_EQ(tarvik::ArtistIdFromName("Abba", true), 0x00255264u);
}

TEST(ArtistDictionaryStream, ReadsHandWrittenBytes) {
  const std::string head = Le32Bytes(0x34268453);
  // Chosen for code-unit order: A (0x41), B (0x42), a (0x61). A comparison that ignored case would
  // place a before B and fail the sorting case.
  const std::string b = RowBytes(u"B", 0x164, 3), a = RowBytes(u"a", 0x264, 1), A = RowBytes(u"A", 0x364, 2);
  const struct {
    const char* what;
    std::string bytes;
    HRESULT hr;
    std::vector<std::string> names;
    std::uint32_t time;
  } cases[] = {
      {"sorted with time", head + Le32Bytes(2) + A + b + Le32Bytes(77), plat::S_OK, {"A", "B"}, 77},
      {"no time field", head + Le32Bytes(1) + A, plat::S_OK, {"A"}, 0},
      {"out of order is sorted", head + Le32Bytes(3) + a + b + A + Le32Bytes(5), plat::S_OK, {"A", "B", "a"}, 5},
      {"a name twice keeps one row", head + Le32Bytes(3) + b + A + b + Le32Bytes(5), plat::S_OK, {"A", "B"}, 5},
      {"empty", head + Le32Bytes(0) + Le32Bytes(0), plat::S_OK, {}, 0},
      {"wrong magic", Le32Bytes(0x34268454) + Le32Bytes(0) + Le32Bytes(0), tarvik::kArtistDictionaryBadData, {}, 0},
      {"row cut short", head + Le32Bytes(2) + A + b.substr(0, 7), tarvik::kArtistDictionaryShortRead, {}, 0},
      {"huge count", head + Le32Bytes(0xFFFFFFFF) + A, tarvik::kArtistDictionaryShortRead, {}, 0},
      {"huge name length", head + Le32Bytes(1) + Le32Bytes(0x7FFFFFFF) + Le32Bytes(0) + Le32Bytes(0), tarvik::kArtistDictionaryShortRead, {}, 0},
      {"two bytes", "\x53\x84", tarvik::kArtistDictionaryShortRead, {}, 0},
  };
  // On failure the image must stay empty as well. In the row cut short, A is complete and B ends
  // after the first byte of its id, yet no name may be left in the image. The huge count and the
  // huge length must end as short reads on a few bytes of input.
  for (const auto& c : cases) {
    tarvik::ArtistDictionaryImage image;
    EXPECT_EQ(tarvik::ParseArtistDictionary(ByteVector(c.bytes), &image), c.hr) << c.what;
    std::vector<std::string> names;
    for (const auto& row : image.rows) names.push_back(U8(row.name));
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(image.lastSave, c.time) << c.what;
  }
  // Writing back gives the same bytes only because this input is already sorted, has no repeated
  // name and carries its time field.
  tarvik::ArtistDictionaryImage image;
  ASSERT_EQ(tarvik::ParseArtistDictionary(ByteVector(head + Le32Bytes(2) + A + b + Le32Bytes(77)), &image), plat::S_OK);
  EXPECT_EQ(tarvik::SerializeArtistDictionary(image), ByteVector(head + Le32Bytes(2) + A + b + Le32Bytes(77)));
}

// A name the dictionary does not hold is still answered: with an article as a display and sort
// pair, otherwise as one name that is both.
TEST_F(ArtistDictionaryTest, UnknownNamesAnswerTheArticleRule) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(Names(db.Get(), "The Who"), (std::vector<NameRow>{{"The Who", 2}, {"Who, The", 1}}));
  // With flag 4 the asked name is taken as a sort form, so its display form is worked out from it.
  EXPECT_EQ(Names(db.Get(), "Who, The", 4), (std::vector<NameRow>{{"Who, The", 1}, {"The Who", 2}}));
  EXPECT_EQ(Names(db.Get(), "Prince"), (std::vector<NameRow>{{"Prince", 3}}));
  EXPECT_EQ(Names(db.Get(), "Prince", 4), (std::vector<NameRow>{{"Prince", 3}}));
  // Asking must not add anything to the dictionary.
  EXPECT_TRUE(Enum(db.Get(), 1).empty());
  std::string sortName;
  EXPECT_TRUE(db->LookupArtistSortName("The Who", true, &sortName));
  EXPECT_EQ(sortName, "Who, The");
  // False because the rule finds no sort form that differs from the name itself.
  EXPECT_FALSE(db->LookupArtistSortName("Prince", true, &sortName));
}

TEST_F(ArtistDictionaryTest, SetNamesSavesAndSameNamesAgainChangeNothing) {
  auto db = NewCatalog(file_);
  std::vector<plat::LONG> results;
  ASSERT_EQ(Set(db.Get(), kBeatles, {{u"The Beatles", 2}, {u"Beatles, The", 1}, {u"Fab Four", 0}}, false, &results),
            plat::S_OK);
  EXPECT_EQ(results, (std::vector<plat::LONG>{0, 0, 0}));
  // Taken after the first save. If the repeated request saved again, these numbers would move.
  const std::uint32_t generation = db->DictionaryGeneration();
  const std::uint32_t sequence = db->ChangeSequence();
  // The same three names in another order: the request is compared as a set, so it answers
  // S_FALSE, and each row answers 1 for unchanged.
  EXPECT_EQ(Set(db.Get(), kBeatles, {{u"Fab Four", 0}, {u"The Beatles", 2}, {u"Beatles, The", 1}}, false, &results),
            plat::S_FALSE);
  EXPECT_EQ(results, (std::vector<plat::LONG>{1, 1, 1}));
  EXPECT_EQ(db->ChangeSequence(), sequence);  // not saved again
  EXPECT_EQ(db->DictionaryGeneration(), generation);
  db->Close(true);

  // Rows in code-unit order, each {length, units, id, flags}, then the save time.
  const std::string stored = DumpCatalog(file_).at("dict_artist");
  const std::string expected = Le32Bytes(0x34268453) + Le32Bytes(3) + RowBytes(u"Beatles, The", kBeatles, 1) +
                               RowBytes(u"Fab Four", kBeatles, 0) + RowBytes(u"The Beatles", kBeatles, 2);
  // The last four bytes are the save time, which a test cannot predict, so it is only required to
  // be present and not zero.
  ASSERT_EQ(stored.size(), expected.size() + 4);
  EXPECT_EQ(Hex(stored.substr(0, expected.size())), Hex(expected));
  EXPECT_NE(stored.substr(expected.size()), Le32Bytes(0));
  // The save raised the generation in the root header, and logged two dictionary entries.
  const std::string root = DumpCatalog(file_).at("root");
  // The root header holds magic, version, sequence and generation in four bytes each, so the
  // generation sits at 12, the log count at 16 and the first entry's id at 20. A new catalog
  // starts at generation 1.
  EXPECT_EQ(root.substr(12, 4), Le32Bytes(2));
  EXPECT_EQ(root.substr(16, 4), Le32Bytes(2));
  // Dictionary entries carry this id in the log; its low byte is 0xFF, so it cannot be mistaken
  // for an artist's.
  EXPECT_EQ(root.substr(20, 4), Le32Bytes(0xFFFFFFFF));

  // A new object, so the answers below come from the file and not from the memory of the one that
  // saved.
  auto again = OpenCatalog(file_);
  EXPECT_EQ(Names(again.Get(), "Fab Four"),
            (std::vector<NameRow>{{"Beatles, The", 1}, {"Fab Four", 0}, {"The Beatles", 2}}));
  EXPECT_EQ(Enum(again.Get(), 1), (std::vector<std::string>{"Beatles, The"}));
  EXPECT_EQ(Enum(again.Get(), 2), (std::vector<std::string>{"The Beatles"}));
  std::string sortName;
  // An alias leads to its artist's sort name, not to a form worked out from the alias.
  EXPECT_TRUE(again->LookupArtistSortName("Fab Four", true, &sortName));
  EXPECT_EQ(sortName, "Beatles, The");
  // Dropping an alias is a change.
  EXPECT_EQ(Set(again.Get(), kBeatles, {{u"The Beatles", 2}, {u"Beatles, The", 1}}), plat::S_OK);
  EXPECT_EQ(Names(again.Get(), "The Beatles"), (std::vector<NameRow>{{"Beatles, The", 1}, {"The Beatles", 2}}));
  // Names differing only in case are different names.
  EXPECT_EQ(Names(again.Get(), "the beatles"), (std::vector<NameRow>{{"the beatles", 2}, {"beatles, The", 1}}));
}

TEST_F(ArtistDictionaryTest, TakingAnotherArtistsDisplayNameNeedsForce) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(Set(db.Get(), kBeatles, {{u"The Beatles", 2}, {u"Beatles, The", 1}, {u"Fab Four", 0}}), plat::S_OK);
  std::vector<plat::LONG> results;
  const std::uint32_t sequence = db->ChangeSequence();
  // The answer names the conflict, and the results show which row caused it: New was acceptable
  // but is not stored either, because a request is taken whole or not at all.
  EXPECT_EQ(Set(db.Get(), kOther, {{u"The Beatles", 3}, {u"New", 0}}, false, &results), kIsDisplay);
  EXPECT_EQ(results, (std::vector<plat::LONG>{kIsDisplay, 0}));
  EXPECT_EQ(db->ChangeSequence(), sequence);
  EXPECT_EQ(Names(db.Get(), "New"), (std::vector<NameRow>{{"New", 3}}));  // unknown still

  EXPECT_EQ(Set(db.Get(), kOther, {{u"The Beatles", 3}, {u"New", 0}}, true, &results), plat::S_OK);
  EXPECT_EQ(results, (std::vector<plat::LONG>{0, 0}));
  // All of the other artist's names came over as aliases and stay although not requested.
  EXPECT_EQ(Names(db.Get(), "New"),
            (std::vector<NameRow>{{"Beatles, The", 0}, {"Fab Four", 0}, {"New", 0}, {"The Beatles", 3}}));
  plat::DWORD id = 0;
  // The alias was never requested, yet it now leads to the new owner.
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Fab Four", 0, &id, nullptr), plat::S_OK);
  EXPECT_EQ(id, kOther);
}

TEST_F(ArtistDictionaryTest, TakingAnotherArtistsSortNameLeavesItsDisplayNameSorting) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(Set(db.Get(), kBeatles, {{u"Prince", 2}, {u"Prince Sort", 1}, {u"TAFKAP", 0}}), plat::S_OK);
  std::vector<plat::LONG> results;
  EXPECT_EQ(Set(db.Get(), kOther, {{u"TAFKAP", 3}}, false, &results), kIsAlias);
  // Each row is judged separately: the sort name and the plain alias of the other artist both
  // answer kIsAlias.
  EXPECT_EQ(Set(db.Get(), kOther, {{u"Prince Sort", 3}, {u"TAFKAP", 0}}, false, &results), kIsAlias);
  EXPECT_EQ(results, (std::vector<plat::LONG>{kIsAlias, kIsAlias}));
  // Unlike a display name, a forced sort name comes over alone. Prince loses its sort name and
  // takes that part itself, so its flags go from 2 to 3, and TAFKAP stays with it.
  EXPECT_EQ(Set(db.Get(), kOther, {{u"Prince Sort", 3}}, true, &results), plat::S_OK);
  EXPECT_EQ(Names(db.Get(), "Prince"), (std::vector<NameRow>{{"Prince", 3}, {"TAFKAP", 0}}));
  EXPECT_EQ(Names(db.Get(), "Prince Sort"), (std::vector<NameRow>{{"Prince Sort", 3}}));
}

TEST_F(ArtistDictionaryTest, InvalidRequestsAreRefusedBeforeAnythingChanges) {
  auto db = NewCatalog(file_);
  // One valid name is stored first, so that the last check can show that no refused request
  // changed it.
  ASSERT_EQ(Set(db.Get(), kBeatles, {{u"X", 3}}), plat::S_OK);
  const struct {
    const char* what;
    std::uint32_t id;
    std::vector<std::pair<std::u16string, int>> rows;
  } cases[] = {
      {"no display name", kOther, {{u"A", 1}}},
      {"no sort name", kOther, {{u"A", 2}}},
      {"two sort names", kOther, {{u"A", 3}, {u"B", 1}}},
      {"two display names", kOther, {{u"A", 3}, {u"B", 2}}},
      {"empty name", kOther, {{u"A", 3}, {u"", 0}}},
      {"same name twice", kOther, {{u"A", 3}, {u"A", 0}}},
      {"flags beyond 3", kOther, {{u"A", 7}}},
      {"negative flags", kOther, {{u"A", 3}, {u"B", -1}}},
      {"not an artist id", 0x00AB1265, {{u"A", 3}}},
      {"nothing", kOther, {}},
  };
  // A request needs exactly one sort name and one display name, which a single row with flags 3
  // can supply, names that are neither empty nor repeated, flags from 0 to 3, and an id ending in
  // 0x64.
  for (const auto& c : cases) EXPECT_EQ(Set(db.Get(), c.id, c.rows), plat::E_INVALIDARG) << c.what;
  EXPECT_EQ(db->SetArtistNames(0x062B99E2, plat::FALSE, kOther, 0, nullptr, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(Enum(db.Get(), 1), (std::vector<std::string>{"X"}));
}

TEST_F(ArtistDictionaryTest, RemoveFindAndClosedCatalog) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(Set(db.Get(), kBeatles, {{u"The Beatles", 2}, {u"Beatles, The", 1}}), plat::S_OK);
  ASSERT_EQ(Set(db.Get(), kThird, {{u"Queen", 3}}), plat::S_OK);

  plat::DWORD id = 0;
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Beatles, The", 0, &id, nullptr), plat::S_OK);
  EXPECT_EQ(id, kBeatles);
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Nobody", 0, &id, nullptr), plat::VLM_E_RECORD_NOT_FOUND);
  // Flag 1 asks for a record to be created, which makes no sense without a place to hand it back.
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Nobody", 1, &id, nullptr), plat::E_INVALIDARG);
  tarvik::ICatalogRecord* record = nullptr;
  // The dictionary names a record that was never stored: without create that is the answer.
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Queen", 0, &id, &record), plat::VLM_E_RECORD_NOT_FOUND);
  // Creating for a name the dictionary knows keeps the id found there instead of making a new one.
  ASSERT_EQ(db->FindArtist(kFieldArtist, u"Queen", 1, &id, &record), plat::S_OK);
  EXPECT_EQ(id, kThird);
  tarvik::RecordHeader header{};
  ASSERT_EQ(record->GetHeader(&header), plat::S_OK);
  EXPECT_EQ(header.id, kThird);
  // The pointer is a raw one, so the reference from each successful call is released by hand
  // before the variable is used again.
  record->Release();
  record = nullptr;
  // For an unknown name a new artist id is made: low byte 100, and different from the ids already
  // in use here.
  ASSERT_EQ(db->FindArtist(kFieldArtist, u"Nobody", 1, &id, &record), plat::S_OK);
  EXPECT_EQ(id & 0xFF, 100u);
  EXPECT_NE(id, kBeatles);
  EXPECT_NE(id, kThird);
  record->Release();
  // The record was released without Save, so the name is still unknown.
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Nobody", 0, &id, nullptr), plat::VLM_E_RECORD_NOT_FOUND);

  EXPECT_EQ(db->RemoveArtistName(kFieldArtist, u"Nobody", 0), plat::S_FALSE);
  EXPECT_EQ(db->RemoveArtistName(kFieldArtist, u"The Beatles", 1), plat::E_INVALIDARG);
  EXPECT_EQ(db->RemoveArtistName(kFieldArtist, u"", 0), plat::E_INVALIDARG);
  EXPECT_EQ(db->RemoveArtistName(kFieldArtist, u"The Beatles", 0), plat::S_OK);
  // Removing the display name does not promote another name of that artist: the list of display
  // names holds only Queen.
  EXPECT_EQ(Enum(db.Get(), 2), (std::vector<std::string>{"Queen"}));

  ASSERT_EQ(db->Close(), plat::S_OK);
  plat::DWORD count = 0;
  ArtistNameOut* names = nullptr;
  plat::BSTR* list = nullptr;
  const ArtistNameIn in[] = {{u"A", 3}};
  // On a closed object, finding an artist and reading names each have a code of their own, while
  // setting, removing and listing share one.
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Queen", 0, &id, nullptr), tarvik::kFindArtistClosed);
  EXPECT_EQ(db->GetArtistNames(kFieldArtist, u"Queen", 0, &count, &names), tarvik::kGetArtistNamesClosed);
  EXPECT_EQ(db->SetArtistNames(kFieldArtist, plat::FALSE, kOther, 1, in, nullptr), tarvik::kArtistOperationClosed);
  EXPECT_EQ(db->RemoveArtistName(kFieldArtist, u"Queen", 0), tarvik::kArtistOperationClosed);
  EXPECT_EQ(db->EnumArtistNames(kFieldArtist, 1, &count, &list), tarvik::kArtistOperationClosed);
}

TEST_F(ArtistDictionaryTest, MissingStreamIsRebuiltFromArtistRecords) {
  {
    auto db = NewCatalog(file_);
    ASSERT_EQ(SaveArtistRecord(db.Get(), 0x0024C664, "ABBA"), plat::S_OK);     // id from "ABBA"
    ASSERT_EQ(SaveArtistRecord(db.Get(), 0x12345664, "The Who"), plat::S_OK);  // a random id
    ASSERT_EQ(SaveArtistRecord(db.Get(), 0x00255264, "Abba"), plat::S_OK);     // id from the text as it is
    ASSERT_EQ(SaveArtistRecord(db.Get(), 0x22222264, ""), plat::S_OK);         // no name
    ASSERT_EQ(SaveAlbum(db.Get(), 0x33333301, "An album, not an artist"), plat::S_OK);
  }
  // The object above went out of scope first, as the exclusive open needs. The next use of names
  // finds no stream and rebuilds it.
  RemoveStream(file_, u"dict_artist");
  auto db = OpenCatalog(file_);
  EXPECT_EQ(Names(db.Get(), "ABBA"), (std::vector<NameRow>{{"ABBA", 3}}));
  EXPECT_EQ(Names(db.Get(), "Who, The"), (std::vector<NameRow>{{"The Who", 2}, {"Who, The", 1}}));
  // Only two of the stored records supply sort names. The one with an empty name, the album and
  // the Abba record, whose id is hashed from the text as it is, add nothing.
  EXPECT_EQ(Enum(db.Get(), 1), (std::vector<std::string>{"ABBA", "Who, The"}));
  plat::DWORD id = 0;
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"The Who", 0, &id, nullptr), plat::S_OK);
  // The record's own id is kept, although it is not the one the name would hash to.
  EXPECT_EQ(id, 0x12345664u);
  db->Close(true);
  // The rebuilt dictionary was stored.
  tarvik::ArtistDictionaryImage image;
  ASSERT_EQ(tarvik::ParseArtistDictionary(ByteVector(DumpCatalog(file_).at("dict_artist")), &image), plat::S_OK);
  // ABBA, The Who and the sort form worked out for The Who.
  EXPECT_EQ(image.rows.size(), 3u);
}

// The first pass of a rebuild takes the albums' artist names from the Artist index; the thread
// that needs the dictionary need not be the one that created the object.
TEST_F(ArtistDictionaryTest, RebuildOnAnotherThreadReadsTheAlbumsArtists) {
  // The id has to be the hash of the name: it is the only link between the nameless artist record
  // and the text on the album.
  const std::uint32_t beatles = tarvik::ArtistIdFromName("The Beatles");
  {
    auto db = NewCatalog(file_);
    ComPtr<tarvik::ICatalogRecord> album;
    ASSERT_EQ(db->NewRecord(0x33333301, album.ReleaseAndGetAddressOf()), plat::S_OK);
    plat::Variant artist("The Beatles");
    ASSERT_EQ(album->SetField(kFieldArtist, 0, &artist), plat::S_OK);
    ASSERT_EQ(album->Save(), plat::S_OK);
    // An artist record without a name of its own: only the albums can name it.
    ASSERT_EQ(SaveArtistRecord(db.Get(), beatles, ""), plat::S_OK);
  }
  RemoveStream(file_, u"dict_artist");
  auto db = OpenCatalog(file_);
  // Joined at once, so the rebuild runs wholly on the other thread and nothing here uses the
  // object meanwhile.
  std::thread([&] { db->EnsureArtistDictionary(); }).join();
  EXPECT_EQ(Names(db.Get(), "The Beatles"), (std::vector<NameRow>{{"Beatles, The", 1}, {"The Beatles", 2}}));
  plat::DWORD id = 0;
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"Beatles, The", 0, &id, nullptr), plat::S_OK);
  EXPECT_EQ(id, beatles);
}

TEST_F(ArtistDictionaryTest, DamagedStreamLeavesAUsableCatalogWithoutDictionary) {
  NewCatalog(file_)->Close(true);
  // Announces five rows and holds one, which reads as cut short.
  const std::string damaged = Le32Bytes(0x34268453) + Le32Bytes(5) + RowBytes(u"A", kBeatles, 3);
  ReplaceStream(file_, u"", u"dict_artist", damaged);
  auto db = OpenCatalog(file_);
  HRESULT hr = plat::S_OK;
  EXPECT_TRUE(Names(db.Get(), "The Who", 0, &hr).empty());
  EXPECT_EQ(hr, tarvik::kNoArtistDictionaryForNames);
  EXPECT_EQ(Set(db.Get(), kBeatles, {{u"A", 3}}), tarvik::kNoArtistDictionary);
  EXPECT_EQ(db->RemoveArtistName(kFieldArtist, u"A", 0), tarvik::kNoArtistDictionary);
  // Listing does not report the damage: it answers S_OK with no names, and finding an artist
  // answers not found.
  EXPECT_TRUE(Enum(db.Get(), 1).empty());
  plat::DWORD id = 0;
  EXPECT_EQ(db->FindArtist(kFieldArtist, u"A", 0, &id, nullptr), plat::VLM_E_RECORD_NOT_FOUND);
  std::string sortName;
  EXPECT_TRUE(db->LookupArtistSortName("The Who", true, &sortName));  // the article rule still holds
  EXPECT_EQ(sortName, "Who, The");
  EXPECT_EQ(SaveAlbum(db.Get(), 0x1234, "Still works"), plat::S_OK);
  EXPECT_EQ(LoadTitle(db.Get(), 0x1234), "Still works");
  db->Close(true);
  // A damaged stream is left byte for byte as it was, unlike a missing one, which is rebuilt and
  // stored.
  EXPECT_EQ(DumpCatalog(file_).at("dict_artist"), damaged);
}

TEST_F(ArtistDictionaryTest, AnotherObjectsSaveIsSeenThroughTheGeneration) {
  auto first = NewCatalog(file_);
  auto second = OpenCatalog(file_);
  // Makes the second object load its dictionary before the change; otherwise it would simply read
  // the new one and the test would prove nothing.
  EXPECT_EQ(Names(second.Get(), "Queen"), (std::vector<NameRow>{{"Queen", 3}}));  // loads the empty one
  ASSERT_EQ(Set(first.Get(), kThird, {{u"Queen", 2}, {u"Queen Sort", 1}}), plat::S_OK);
  // A stale copy would still answer Queen with flags 3. The raised generation makes this object
  // load the stream again.
  EXPECT_EQ(Names(second.Get(), "Queen"), (std::vector<NameRow>{{"Queen", 2}, {"Queen Sort", 1}}));
}

TEST_F(ArtistDictionaryTest, ReadOnlyCatalogReportsTheFailedSave) {
  {
    auto db = NewCatalog(file_);
    ASSERT_EQ(Set(db.Get(), kBeatles, {{u"Queen", 3}}), plat::S_OK);
  }
  const std::string before = DumpCatalog(file_).at("dict_artist");
  auto db = OpenCatalog(file_, true);
  // The change could not be stored: that is the answer, and the object keeps no unsaved copy.
  EXPECT_TRUE(plat::FAILED(Set(db.Get(), kBeatles, {{u"Queen", 3}, {u"Freddie", 0}})));
  // Flags 3 with no other name is the answer for an unknown name; had the failed change stayed in
  // memory, Queen would be listed too.
  EXPECT_EQ(Names(db.Get(), "Freddie"), (std::vector<NameRow>{{"Freddie", 3}}));
  EXPECT_TRUE(plat::FAILED(db->RemoveArtistName(kFieldArtist, u"Queen", 0)));
  EXPECT_EQ(Names(db.Get(), "Queen"), (std::vector<NameRow>{{"Queen", 3}}));
  db->Close(true);
  EXPECT_EQ(DumpCatalog(file_).at("dict_artist"), before);
}

}  // namespace
