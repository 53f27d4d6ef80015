// Credits: the blob layout against hand-written bytes, damaged blobs, VARIANT forms, the track
// text and the role table read from the English language library.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blob_bytes.h"

#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "vlmimg/credits.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using vlmimg::CCredit;
using vlmimg::CCreditArray;

using namespace blobtest;

// Builds a credit in one expression. A custom text reaches the blob only with role 0, so the cases
// that use one pass 0.
CCredit Credit(const std::string& name, int role, std::vector<std::uint16_t> tracks = {}, bool all = true,
               const std::string& custom = "") {
  CCredit c;
  c.name = name;
  c.role = role;
  c.customRole = custom;
  c.tracks = std::move(tracks);
  c.allTracks = all ? 1 : 0;
  return c;
}

Bytes ToBlob(const CCreditArray& credits) {
  void* data = nullptr;
  int length = 0;
  // EXPECT is used because ASSERT needs a function that returns void. If the call fails, data
  // stays null and length 0, which gives empty bytes.
  EXPECT_TRUE(vlmimg::CreditsToBlob(&credits, &data, &length));
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
  // CreditsToBlob allocates with malloc, so the test frees the block the same way.
  std::free(data);
  return out;
}

bool FromBlob(const Bytes& b, CCreditArray* credits) {
  return vlmimg::BlobToCredits(b.data(), static_cast<int>(b.size()), credits) != 0;
}

// The golden list: a producer for all tracks, a nameless credit, a custom role on tracks 1 and 3,
// and an album-level soloist.
CCreditArray GoldenList() {
  return {Credit("Jo", 8), Credit("", 5, {1}), Credit("Mo", 0, {0, 2}, true, "Tabla player"),
          Credit("Al", 81, {}, false)};
}
Bytes GoldenBytes() {
  // The count is 3 although GoldenList has four entries: the nameless one is not written.
  Bytes b = Header(256, 3);
  Str(b, "Jo");
  plat::AppendLe32(b, 8);
  b.push_back(0);  // no list, all tracks
  Str(b, "Mo");
  plat::AppendLe32(b, 0);
  Str(b, "Tabla player");
  b.push_back(2);  // a list follows
  // The track count and the tracks are 16-bit numbers, and the tracks count from 0.
  plat::AppendLe16(b, 2);
  plat::AppendLe16(b, 0);
  plat::AppendLe16(b, 2);
  Str(b, "Al");
  plat::AppendLe32(b, 81);
  b.push_back(1);  // no list, no particular track
  return b;
}

// The credit's own == ignores tracks and allTracks, so a round trip has to compare them
// separately.
bool SameCredit(const CCredit& a, const CCredit& b) {
  return a == b && a.tracks == b.tracks && a.allTracks == b.allTracks;
}

TEST(CreditBlob, WritesTheHandWrittenBytes) { EXPECT_EQ(ToBlob(GoldenList()), GoldenBytes()); }

TEST(CreditBlob, ReadsTheHandWrittenBytesWithoutTheNamelessCredit) {
  CCreditArray read;
  ASSERT_TRUE(FromBlob(GoldenBytes(), &read));
  // Entry 1 is the nameless credit. The credit with a track list has allTracks set in GoldenList,
  // which is also what ReadCredit gives when a list follows.
  const CCreditArray expected = {GoldenList()[0], GoldenList()[2], GoldenList()[3]};
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(SameCredit(read[i], expected[i])) << i;
}

TEST(CreditBlob, LongNamesUseTheEscapedLength) {
  const std::string name(300, 'x');
  Bytes expected = Header(256, 1);
  // A length of 255 or more does not fit the single byte: 0xFF announces a 16-bit length after it,
  // here 300.
  expected.push_back(0xFF);
  plat::AppendLe16(expected, 300);
  expected.insert(expected.end(), name.begin(), name.end());
  plat::AppendLe32(expected, 12);
  expected.push_back(0);
  EXPECT_EQ(ToBlob({Credit(name, 12)}), expected);
  CCreditArray read;
  ASSERT_TRUE(FromBlob(expected, &read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, name);
}

TEST(CreditBlob, EmptyListIsTheHeaderAlone) { EXPECT_EQ(ToBlob({}), Header(256, 0)); }

TEST(CreditBlob, NamelessRecordsInTheMiddleAreSkipped) {
  Bytes b = Header(256, 3);
  // A nameless record before and after the named one makes ReadCredits reuse a slot and then trim
  // the end.
  for (const char* name : {"", "B", ""}) {
    Str(b, name);
    plat::AppendLe32(b, 3);
    b.push_back(0);
  }
  CCreditArray read;
  ASSERT_TRUE(FromBlob(b, &read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "B");
}

struct DamagedBlob {
  const char* what;
  Bytes bytes;
};

// Each blob breaks one rule of the layout and is otherwise well formed up to that point, so a
// failure names the check that is missing.
std::vector<DamagedBlob> DamagedBlobs() {
  std::vector<DamagedBlob> cases;
  Bytes v257 = Header(257, 0);
  cases.push_back({"version 257", v257});
  Bytes mode3 = Header(256, 1);
  Str(mode3, "A");
  plat::AppendLe32(mode3, 1);
  mode3.push_back(3);
  cases.push_back({"track mode 3", mode3});
  Bytes zeroTracks = Header(256, 1);
  Str(zeroTracks, "A");
  plat::AppendLe32(zeroTracks, 1);
  // Mode 2 promises a list, so a count of 0 is invalid; the writer stores an empty list as mode 0
  // or 1.
  zeroTracks.push_back(2);
  plat::AppendLe16(zeroTracks, 0);
  cases.push_back({"track count 0", zeroTracks});
  Bytes manyTracks = Header(256, 1);
  Str(manyTracks, "A");
  plat::AppendLe32(manyTracks, 1);
  manyTracks.push_back(2);
  // 0x7000 tracks would need 57344 bytes, and two follow.
  plat::AppendLe16(manyTracks, 0x7000);
  plat::AppendLe16(manyTracks, 1);
  cases.push_back({"track count beyond the data", manyTracks});
  // Nothing follows the header, so the largest permitted count is 0. This has to fail before
  // memory for two billion credits is requested.
  cases.push_back({"absurd credit count", Header(256, 0x7FFFFFFF)});
  // The reader takes the count as signed, which makes this the lowest negative number.
  cases.push_back({"negative credit count", Header(256, 0x80000000u)});
  Bytes cut = GoldenBytes();
  // The cut falls inside the last record, after two good ones have been read, so it also shows
  // that a partial list is dropped.
  cut.resize(cut.size() - 3);
  cases.push_back({"data ending early", cut});
  Bytes longName = Header(256, 1);
  // 0xFF and then 0xFFFF lead to a 32-bit length. The 7 bytes after the header just pass the count
  // check, as 7 / 6 = 1, so the reader does get as far as the name.
  longName.push_back(0xFF);
  plat::AppendLe16(longName, 0xFFFF);
  plat::AppendLe32(longName, 0xFFFFFF00u);
  cases.push_back({"name length beyond the data", longName});
  // Three bytes are too few even for the version number.
  cases.push_back({"header cut short", Bytes{0x00, 0x01, 0x00}});
  return cases;
}

TEST(CreditBlob, DamagedBlobsGiveAnEmptyListAndFalse) {
  for (const DamagedBlob& c : DamagedBlobs()) {
    // The list starts with an entry, so that being empty afterwards proves it was cleared.
    CCreditArray credits = {Credit("left over", 1)};
    EXPECT_FALSE(FromBlob(c.bytes, &credits)) << c.what;
    EXPECT_TRUE(credits.empty()) << c.what;
  }
}

TEST(CreditBlob, LengthZeroEmptiesTheList) {
  CCreditArray credits = {Credit("left over", 1)};
  EXPECT_TRUE(vlmimg::BlobToCredits(nullptr, 0, &credits));
  EXPECT_TRUE(credits.empty());
}

TEST(CreditVariant, CarriesTheBlobAsAByteArray) {
  plat::Variant v;
  const CCreditArray list = GoldenList();
  ASSERT_TRUE(vlmimg::CreditsToVariant(&list, &v));
  EXPECT_EQ(v.vt, plat::VT_ARRAY | plat::VT_UI1);
  EXPECT_EQ(v.Bytes(), GoldenBytes());
  CCreditArray back;
  ASSERT_TRUE(vlmimg::VariantToCredits(&v, &back));
  EXPECT_EQ(back.size(), 3u);
}

// The order matters: the wrong types come first, while the list still has its entry to keep, and
// the empty values then clear it.
TEST(CreditVariant, EmptyValuesEmptyTheListAndOtherTypesLeaveIt) {
  CCreditArray credits = {Credit("kept", 2)};
  plat::Variant text("not a blob");
  EXPECT_FALSE(vlmimg::VariantToCredits(&text, &credits));
  ASSERT_EQ(credits.size(), 1u);
  EXPECT_EQ(credits[0].name, "kept");

  plat::Variant number(static_cast<plat::LONG>(5));
  EXPECT_FALSE(vlmimg::VariantToCredits(&number, &credits));
  EXPECT_EQ(credits.size(), 1u);

  // A byte array without elements counts as an empty list, not as a damaged blob.
  plat::Variant noElements{std::span<const plat::BYTE>()};
  EXPECT_TRUE(vlmimg::VariantToCredits(&noElements, &credits));
  EXPECT_TRUE(credits.empty());

  // Filled again, since the step before left nothing to clear.
  credits = {Credit("again", 2)};
  plat::Variant empty;
  EXPECT_TRUE(vlmimg::VariantToCredits(&empty, &credits));
  EXPECT_TRUE(credits.empty());
}

// The two credits differ in tracks and allTracks but share name and role, so they are equal. Find
// returns 1, the first of two matches.
TEST(CreditCompare, EqualityIgnoresTracksAndFindUsesIt) {
  const CCredit a = Credit("Jo", 8, {1, 2}), b = Credit("Jo", 8, {}, false);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == Credit("jo", 8));
  EXPECT_FALSE(a == Credit("Jo", 0, {}, true, "x"));
  const CCreditArray list = {Credit("Al", 1), Credit("Jo", 8), Credit("Jo", 8)};
  EXPECT_EQ(list.Find(b), 1);
  EXPECT_EQ(list.Find(Credit("Nobody", 8)), -1);
}

TEST(CreditCompare, ListsCompareNamedCreditsWithoutTracks) {
  struct Case {
    const char* what;
    CCreditArray a, b;
    bool equal;
  };
  // Nameless entries are dropped before pairing, so their place and role do not matter. The second
  // case is deliberate: identical lists still compare as different when a paired credit has
  // tracks.
  const Case cases[] = {
      {"different unnamed entries", {Credit("A", 1), Credit("", 2), Credit("B", 3)},
       {Credit("A", 1), Credit("B", 3), Credit("", 9)}, true},
      {"paired credit with tracks", {Credit("A", 1, {0})}, {Credit("A", 1, {0})}, false},
      {"different count", {Credit("A", 1)}, {Credit("A", 1), Credit("B", 1)}, false},
      {"different role", {Credit("A", 1)}, {Credit("A", 2)}, false},
      {"different order", {Credit("A", 1), Credit("B", 1)}, {Credit("B", 1), Credit("A", 1)}, false},
      {"both empty", {}, {Credit("", 4)}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmimg::CreditListsEqual(&c.a, &c.b) != 0, c.equal) << c.what;
}

// A record of n tracks whose discs start at the given tracks (none: a single disc).
class Layout : public vlmimg::ITrackLayout {
 public:
  // With no starts given, no track begins a disc, not even track 0; the cases below use this for
  // numbering without disc letters.
  Layout(int tracks, std::vector<int> discStarts) : tracks_(tracks), starts_(std::move(discStarts)) {}
  int GetTrackCount() override { return tracks_; }
  plat::BOOL IsDiscStart(int track) override {
    for (int s : starts_)
      if (s == track) return 1;
    return 0;
  }

 private:
  int tracks_;
  std::vector<int> starts_;
};

TEST(CreditTracks, TextOfTheTrackList) {
  struct Case {
    int tracks;
    std::vector<int> discs;
    bool all;
    std::vector<plat::WORD> list;
    const char* text;
  };
  // The lists count tracks from 0 and the text counts from 1. Three tracks in a row become a
  // range, two stay separate: "1-3" but "1,2". With disc starts a complete disc is just its
  // letter, so tracks 5 to 8 of {0, 5} give "B", and a partial one puts the letter before its
  // first number, as in "B2,3". A track list takes precedence over the flag for all tracks.
  const Case cases[] = {
      {6, {}, false, {0, 1, 2, 4}, "1-3,5"},
      {6, {}, false, {0, 1}, "1,2"},
      {6, {}, false, {3}, "4"},
      {6, {}, true, {5, 4, 3}, "4-6"},  // the order of the list does not matter
      {9, {0, 5}, false, {5, 6, 7, 8}, "B"},
      {9, {0, 5}, false, {0, 6, 7}, "A1,B2,3"},
      {9, {0, 5}, false, {0, 1, 2, 3, 4, 6}, "A,B2"},
      {12, {}, true, {}, "1-12"},
      {12, {0, 6}, true, {}, "A,B"},
      {12, {0, 4, 8}, true, {}, "A-C"},
      {12, {0}, true, {}, "A"},
      {12, {}, false, {}, ""},
      {0, {}, true, {}, ""},
      {3, {}, false, {7}, ""},  // a track the record does not have
  };
  for (const Case& c : cases) {
    Layout layout(c.tracks, c.discs);
    EXPECT_EQ(vlmimg::FormatCreditTracks(&layout, c.all ? 1 : 0, c.list.data(), static_cast<int>(c.list.size())),
              c.text)
        << c.text;
  }
}

TEST(CreditTracks, DiscLettersStopAtZ) {
  std::vector<int> starts;
  // Thirty discs of one track each run past the alphabet. The last track is a complete disc, so
  // its text is the letter alone.
  for (int i = 0; i < 30; ++i) starts.push_back(i);
  Layout layout(30, starts);
  const plat::WORD last[] = {29};
  EXPECT_EQ(vlmimg::FormatCreditTracks(&layout, 0, last, 1), "Z");
  EXPECT_EQ(vlmimg::FormatCreditTracks(&layout, 1, nullptr, 0), "A-Z");
}

// The English texts of the role strings, read from the language library's source.
std::string EnglishString(unsigned id) {
  std::ifstream in(vlmtest::SourceDir() / "nls/en/strings.txt");
  std::string line;
  // The tab belongs to the key, so that an id does not match a longer one beginning with the same
  // digits. An id that is not found gives an empty string, which the table test asserts against.
  const std::string key = std::to_string(id) + "\t";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

// Loads the English library once for all the tests of the group. The role name cache is emptied
// before each test, so every test has the names looked up afresh.
class RoleTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { english_ = std::make_unique<vlmtest::EnglishLibrary>(); }
  static void TearDownTestSuite() {
    // The cached names were read from this library, so the cache goes before it.
    vlmimg::FreeRoleNameCache();
    english_.reset();
  }
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running without the library.
    ASSERT_TRUE(english_->ok());
    vlmimg::FreeRoleNameCache();
  }
  static std::unique_ptr<vlmtest::EnglishLibrary> english_;
};
std::unique_ptr<vlmtest::EnglishLibrary> RoleTable::english_;

TEST_F(RoleTable, NamesComeFromTheLanguageLibrary) {
  struct Row {
    int role;
    unsigned stringId;
  };
  // The string ids do not follow the role numbers: role 11 has 6819 but role 28 has 6808. The rows
  // therefore sample the table at many points.
  for (Row r : {Row{1, 6788}, Row{5, 6792}, Row{11, 6819}, Row{28, 6808}, Row{31, 6839}, Row{64, 6872},
                Row{65, 6063}, Row{66, 6071}, Row{79, 6885}, Row{80, 6187}, Row{83, 6940}, Row{86, 6032},
                Row{87, 5233}, Row{88, 5238}, Row{90, 5276}}) {
    const std::string expected = EnglishString(r.stringId);
    ASSERT_FALSE(expected.empty()) << r.stringId;
    EXPECT_EQ(vlmimg::GetRoleName(r.role), expected) << r.role;
  }
  // Roles outside 1 to 90 give an empty string and not null, which EXPECT_STREQ would tell apart.
  EXPECT_STREQ(vlmimg::GetRoleName(0), "");
  EXPECT_STREQ(vlmimg::GetRoleName(91), "");
}

TEST_F(RoleTable, GroupsHoldTenFourteenSixtyThreeAndThreeRoles) {
  // Index 0 collects roles without a group and must stay at zero; the other four add up to all 90
  // roles.
  int counts[5] = {};
  for (int role = 1; role <= 90; ++role) ++counts[vlmimg::GetRoleGroup(role)];
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 10);
  EXPECT_EQ(counts[2], 14);
  EXPECT_EQ(counts[3], 63);
  EXPECT_EQ(counts[4], 3);
  EXPECT_EQ(vlmimg::GetRoleGroup(0), 0);
  EXPECT_EQ(vlmimg::GetRoleGroup(91), 0);
  EXPECT_EQ(vlmimg::GetRoleGroup(-3), 0);
  // These are the strings of roles 80 and 28 in the table test above, so the lookup by name is
  // tested for two different groups.
  EXPECT_EQ(vlmimg::GetRoleGroupFromName(EnglishString(6187).c_str()), 2);
  EXPECT_EQ(vlmimg::GetRoleGroupFromName(EnglishString(6808).c_str()), 4);
  EXPECT_EQ(vlmimg::GetRoleGroupFromName("no such role"), 0);
  EXPECT_EQ(vlmimg::GetRoleGroupFromName(""), 0);
  EXPECT_EQ(vlmimg::GetRoleGroupFromName(nullptr), 0);
}

TEST_F(RoleTable, SetRoleMatchesNamesExactly) {
  const std::string name5 = EnglishString(6792);
  CCredit c;
  c.SetRole(name5.c_str());
  EXPECT_EQ(c.role, 5);
  EXPECT_EQ(c.customRole, "");

  std::string other = name5;
  for (char& ch : other) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // If upper case left the name unchanged, the next check would prove nothing.
  ASSERT_NE(other, name5);
  c.SetRole(other.c_str());
  EXPECT_EQ(c.role, 0);
  EXPECT_EQ(c.customRole, other);

  // Called after a custom role was set, so it shows that empty text clears the old one; the null
  // case below does the same with "Spoons".
  c.SetRole("");
  EXPECT_EQ(c.role, 0);
  EXPECT_EQ(c.customRole, "");
  c.SetRole("Spoons");
  c.SetRole(nullptr);
  EXPECT_EQ(c.customRole, "");
}

TEST_F(RoleTable, NamesAreFilledOnceAcrossThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one appends to its own string and the vector does not
  // move. SetUp has emptied the cache, so the threads compete to fill it.
  std::vector<std::string> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &seen] {
      for (int role = 1; role <= 90; ++role) seen[t] += vlmimg::GetRoleName(role);
    });
  for (std::thread& th : threads) th.join();
  // Compared after all the joins. The last check rules out eight equal but empty results.
  for (int t = 1; t < 8; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_FALSE(seen[0].empty());
}

}  // namespace
