// Collation and ignored words as a client sees them through ICatalogDatabase: the list a catalog
// starts with, the igwords stream across Close and Open, damaged streams, and an object without
// a catalog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using plat::ComPtr;
using plat::HRESULT;
using tarvik::CTKDatabase;
using tarvik::ICatalogDatabase;

// Gives each test a path of its own in the isolated environment and creates no catalog there. A
// test makes one with NewCatalog before OpenCatalog or DumpCatalog can find anything at that path.
class DatabaseCollationTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("music.tkb");
};

// The list answered by GetIgnoredWords as UTF-8, or the failure code as "<hr>".
std::vector<std::string> Words(ICatalogDatabase* cat, int which) {
  // Starts at 99, so a call that answers S_OK without setting the count can't pass for an empty
  // list.
  plat::DWORD count = 99;
  plat::BSTR* words = nullptr;
  const HRESULT hr = cat->GetIgnoredWords(which, &count, &words);
  // Anything but S_OK counts as failure, S_FALSE too. The code is printed as an unsigned decimal,
  // so E_FAIL (0x80004005) becomes "<2147500037>".
  if (hr != plat::S_OK) return {"<" + std::to_string(static_cast<unsigned>(hr)) + ">"};
  std::vector<std::string> out;
  for (plat::DWORD i = 0; i < count; ++i) {
    // The length comes from the BSTR itself, not from a terminator, so a zero inside a word would
    // show up in the comparison.
    out.push_back(plat::Utf16ToUtf8(std::u16string_view(words[i], plat::SysStringLen(words[i]))));
    // The caller owns both levels of the answer: first the strings, one by one, then the array
    // that held them.
    plat::SysFreeString(words[i]);
  }
  plat::CoTaskMemFree(words);
  return out;
}

// Must format the code exactly as Words does, since tests compare the two vectors directly.
std::vector<std::string> Fail(HRESULT hr) { return {"<" + std::to_string(static_cast<unsigned>(hr)) + ">"}; }

// Tests fix the direction of a comparison, not its size: -7 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

// A null argument reaches the call as null; the empty string standing in for it here is never
// passed. An output left at 99 would read as 1 and fail where 0 or -1 is expected.
int CompareW(ICatalogDatabase* cat, const char* a, const char* b, plat::DWORD flags = 0) {
  const std::u16string wa = a ? plat::Utf8ToUtf16(a) : u"", wb = b ? plat::Utf8ToUtf16(b) : u"";
  int out = 99;
  EXPECT_EQ(cat->CompareW(a ? wa.c_str() : nullptr, b ? wb.c_str() : nullptr, flags, &out), plat::S_OK);
  return Sign(out);
}

int CompareA(ICatalogDatabase* cat, const char* a, const char* b, plat::DWORD flags = 0) {
  int out = 99;
  EXPECT_EQ(cat->CompareA(a, b, flags, &out), plat::S_OK);
  return Sign(out);
}

// The preset value differs from 0, so an expected 0 proves that the call wrote it.
char16_t Initial(ICatalogDatabase* cat, const plat::VARIANT& value) {
  plat::WCHAR out = 0x1234;
  EXPECT_EQ(cat->GetSortInitial(&value, &out), plat::S_OK);
  return out;
}

// The pointers borrow from `words`, which outlives the call.
HRESULT SetWords(ICatalogDatabase* cat, const std::vector<std::u16string>& words) {
  std::vector<const plat::WCHAR*> ptrs;
  for (const auto& w : words) ptrs.push_back(w.c_str());
  return cat->SetIgnoredWords(static_cast<plat::DWORD>(ptrs.size()), ptrs.data());
}

// The igwords stream written by hand from its layout.
std::string IgwordsBytes(const std::vector<std::u16string>& words) {
  // Header of three 32-bit fields: 256, zero, word count. A word follows as a 32-bit zero, a
  // 16-bit length in UTF-16 units and its characters without terminator, so {"Der"} takes 12 + 4 +
  // 2 + 6 = 24 bytes.
  std::string s = Le32Bytes(256) + Le32Bytes(0) + Le32Bytes(static_cast<std::uint32_t>(words.size()));
  for (const auto& w : words) {
    s += Le32Bytes(0) + Le16Bytes(static_cast<std::uint16_t>(w.size()));
    for (char16_t c : w) s += Le16Bytes(c);
  }
  return s;
}

// Order matters, as the lists are compared as vectors.
const std::vector<std::string> kBuiltIn = {"a", "an", "the"};

TEST_F(DatabaseCollationTest, NewCatalogAnswersTheBuiltInWords) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(Words(db.Get(), 0), kBuiltIn);
  EXPECT_EQ(Words(db.Get(), 1), kBuiltIn);
  // Creation writes no list: the built-in one is what a catalog without the stream uses.
  EXPECT_EQ(DumpCatalog(file_).count("igwords"), 0u);
  db->Close(true);
  auto again = OpenCatalog(file_);
  EXPECT_EQ(Words(again.Get(), 0), kBuiltIn);
}

TEST_F(DatabaseCollationTest, SetIgnoredWordsPersistsAcrossCloseAndOpen) {
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  const std::vector<std::u16string> words = {u"Der", u"Die", u"Das", u"Les"};
  ASSERT_EQ(SetWords(cat, words), plat::S_OK);
  EXPECT_EQ(DumpCatalog(file_).at("igwords"), IgwordsBytes(words));
  EXPECT_EQ(SetWords(cat, words), plat::S_FALSE);
  // Case counts when deciding whether the list changed.
  EXPECT_EQ(SetWords(cat, {u"der", u"Die", u"Das", u"Les"}), plat::S_OK);
  // Puts the capitalised list back, as that is the one expected after reopening.
  ASSERT_EQ(SetWords(cat, words), plat::S_OK);
  EXPECT_EQ(cat->Close(), plat::S_OK);

  auto reopened = OpenCatalog(file_);
  ICatalogDatabase* cat2 = reopened.Get();
  EXPECT_EQ(Words(cat2, 0), (std::vector<std::string>{"Der", "Die", "Das", "Les"}));
  // Selector 1 keeps answering the built-in words while selector 0 answers the stored list.
  EXPECT_EQ(Words(cat2, 1), kBuiltIn);
  EXPECT_EQ(CompareW(cat2, "Die Ärzte", "Ärzte"), 0);
  EXPECT_EQ(CompareA(cat2, "Les Rita Mitsouko", "rita mitsouko"), 0);
  // "The" is no longer ignored.
  EXPECT_EQ(CompareW(cat2, "The Beatles", "Beatles"), 1);
  // The list loaded from the file is what a new one is compared with, so setting the same words is
  // no change even in a new object.
  EXPECT_EQ(SetWords(cat2, words), plat::S_FALSE);
}

// A good first word doesn't save the list: one empty or null entry refuses it whole, with neither
// the list in use nor the file changed.
TEST_F(DatabaseCollationTest, InvalidWordListsChangeNothing) {
  auto db = NewCatalog(file_);
  const plat::WCHAR* withEmpty[] = {u"Der", u""};
  const plat::WCHAR* withNull[] = {u"Der", nullptr};
  EXPECT_EQ(db->SetIgnoredWords(2, withEmpty), plat::E_INVALIDARG);
  EXPECT_EQ(db->SetIgnoredWords(2, withNull), plat::E_INVALIDARG);
  EXPECT_EQ(Words(db.Get(), 0), kBuiltIn);
  EXPECT_EQ(DumpCatalog(file_).count("igwords"), 0u);
}

TEST_F(DatabaseCollationTest, CollationAnswersThroughTheInterface) {
  auto db = NewCatalog(file_);
  ICatalogDatabase* cat = db.Get();
  // Digits compare as numbers: "Track 9" sorts before "Track 10", though character by character
  // '9' is above '1'. A leading quote doesn't count either, so "\"Heroes\"" equals "Heroes\"".
  const struct {
    const char* a;
    const char* b;
    plat::DWORD flags;
    int sign;
  } cases[] = {
      {"The Beatles", "Beatles", 0, 0},
      {"The Beatles", "Beatles", 1, 1},  // flags bit 0 keeps the word
      {"A-ha", "ha", 0, -1},             // no white space after "A"
      {"An Album", "Album", 0, 0},
      {"\"Heroes\"", "Heroes\"", 0, 0},
      {"Track 9", "Track 10", 0, -1},
      {"track 10", "Track 10", 0, 0},
      {"Vol. 2", "Vol. 10", 0, -1},
      {"Them", "hem", 0, 1},  // "Them" keeps its letters
      {nullptr, "", 0, 0},
      {nullptr, "x", 0, -1},
      {"x", nullptr, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareW(cat, c.a, c.b, c.flags), c.sign) << "W " << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
    EXPECT_EQ(CompareA(cat, c.a, c.b, c.flags), c.sign) << "A " << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
  }

  // Numbers and leading digits share '0'. Ignored words and leading punctuation are skipped and
  // the letter is upper-cased: "the beatles" gives 'B'. Text with nothing left to sort by, such as
  // "The  ", gives 0xFFFE, while an empty string or empty variant gives 0.
  const struct {
    plat::Variant value;
    char16_t initial;
  } initials[] = {
      {plat::Variant(plat::LONG(42)), u'0'},
      {plat::Variant("the beatles"), u'B'},
      {plat::Variant("\"Heroes\""), u'H'},
      {plat::Variant("9 Lives"), u'0'},
      {plat::Variant("...And Justice"), char16_t(0xFFFE)},
      {plat::Variant("The  "), char16_t(0xFFFE)},
      {plat::Variant("ärzte"), u'Ä'},
      {plat::Variant(""), 0},
      {plat::Variant(), 0},
  };
  for (const auto& c : initials) EXPECT_EQ(int(Initial(cat, c.value)), int(c.initial));
}

TEST_F(DatabaseCollationTest, DamagedStreamSortsWithoutWordsUntilANewListIsSet) {
  NewCatalog(file_)->Close(true);
  const std::string igwords = IgwordsBytes({u"Der"});
  // Offsets into the 24-byte stream: 0 version, 4 zero field, 8 count, 12 the word's zero field,
  // 16 its length. Each case damages one thing; the truncated one loses half of the final 'r'.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong version", Le32Bytes(257) + igwords.substr(4)},
      {"non-zero second field", Le32Bytes(256) + Le32Bytes(1) + igwords.substr(8)},
      {"non-zero word field", igwords.substr(0, 12) + Le32Bytes(1) + igwords.substr(16)},
      {"truncated word", igwords.substr(0, igwords.size() - 1)},
      {"more words announced", Le32Bytes(256) + Le32Bytes(0) + Le32Bytes(2) + igwords.substr(12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceStream(file_, u"", u"igwords", c.bytes);
    auto db = OpenCatalog(file_);
    ICatalogDatabase* cat = db.Get();
    // The damage is reported for the catalog's own list, while the built-in one can still be asked
    // for.
    EXPECT_EQ(Words(cat, 0), Fail(plat::E_FAIL));
    EXPECT_EQ(Words(cat, 1), kBuiltIn);
    // Neither the built-in words nor "Der" are ignored now: 'T' sorts after 'B' and 'D' before
    // 'P'. With either list in force, its pair would answer 0.
    EXPECT_EQ(CompareW(cat, "The Beatles", "Beatles"), 1);
    EXPECT_EQ(CompareW(cat, "Der Plan", "Plan"), -1);
    // The catalog itself stays usable, and the stream is left as it was.
    EXPECT_EQ(SaveAlbum(db.Get(), 0x1234, "Album"), plat::S_OK);
    EXPECT_EQ(LoadTitle(db.Get(), 0x1234), "Album");
    EXPECT_EQ(DumpCatalog(file_).at("igwords"), c.bytes);
  }
  // Setting a list writes a good stream again.
  auto db = OpenCatalog(file_);
  // The file still holds the last damaged stream here, so this shows that a list can be set over
  // damage.
  ASSERT_EQ(SetWords(db.Get(), {u"Der"}), plat::S_OK);
  EXPECT_EQ(CompareW(db.Get(), "Der Plan", "Plan"), 0);
  db->Close(true);
  EXPECT_EQ(DumpCatalog(file_).at("igwords"), igwords);
  EXPECT_EQ(Words(OpenCatalog(file_).Get(), 0), (std::vector<std::string>{"Der"}));
}

TEST_F(DatabaseCollationTest, ObjectWithoutACatalogUsesNoIgnoredWords) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SetWords(db.Get(), {u"Der"}), plat::S_OK);
  ASSERT_EQ(db->Close(), plat::S_OK);
  auto never = CTKDatabase::Make();
  // Two ways to have no catalog: one object closed after it held a list, the other never opened.
  for (ICatalogDatabase* cat : {static_cast<ICatalogDatabase*>(db.Get()), static_cast<ICatalogDatabase*>(never.Get())}) {
    // Closing freed the list, and without a catalog none is loaded.
    EXPECT_EQ(Words(cat, 0), Fail(plat::E_FAIL));
    EXPECT_EQ(Words(cat, 1), kBuiltIn);
    EXPECT_EQ(CompareW(cat, "The Beatles", "Beatles"), 1);
    EXPECT_EQ(CompareA(cat, "Der Plan", "plan"), -1);
    EXPECT_EQ(CompareW(cat, "Track 9", "track 10"), -1);
    // 'T' because "The" counts as part of the name; with the built-in words ignored it would be
    // 'W'.
    EXPECT_EQ(int(Initial(cat, plat::Variant("The Who"))), int(u'T'));
    // No catalog to store a list in: the lock's failure comes back.
    EXPECT_TRUE(plat::FAILED(SetWords(cat, {u"Die"})));
  }
  // The stored list was not touched by the refused call.
  EXPECT_EQ(Words(OpenCatalog(file_).Get(), 0), (std::vector<std::string>{"Der"}));
}

TEST_F(DatabaseCollationTest, ReadOnlyCatalogRefusesANewListAndKeepsItsOwn) {
  {
    // The inner scope lets go of the writing object before the file is opened read-only.
    auto db = NewCatalog(file_);
    ASSERT_EQ(SetWords(db.Get(), {u"Der"}), plat::S_OK);
  }
  auto db = OpenCatalog(file_, true);
  EXPECT_TRUE(plat::FAILED(SetWords(db.Get(), {u"Die"})));
  // The refused call must leave the list in memory alone too, so "Der" is still answered and still
  // skipped in comparisons.
  EXPECT_EQ(Words(db.Get(), 0), (std::vector<std::string>{"Der"}));
  EXPECT_EQ(CompareW(db.Get(), "Der Plan", "Plan"), 0);
  db->Close(true);
  EXPECT_EQ(DumpCatalog(file_).at("igwords"), IgwordsBytes({u"Der"}));
}

}  // namespace
