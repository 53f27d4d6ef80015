// Field codes against the hash of their CamelCase names, the tables' shape and lookups.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "field_codes.h"

namespace tarvik {
namespace {

// The hash starts at 0 and, for each character, multiplies by 33 and adds it, wrapping at 32 bits;
// the empty name therefore gives 0. Literal codes pin the function itself, while the kField
// constants are checked to be the hashes of these exact spellings, capitals included.
TEST(FieldCodes, HashOfTheCamelCaseName) {
  struct Case {
    const char* name;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"Artist", 0x9FEFA437},        {"Title", 0x062B99E2},         {"TrackCount", kFieldTrackCount},
      {"Producer", kFieldProducer},  {"MediaLabel", kFieldMediaLabel}, {"AlbumKind", kFieldAlbumKind},
      {"Rating", kFieldRating},      {"Custom1", kFieldCustom1},    {"Live", kFieldLive},
      {"Genre2", kFieldGenre2},      {"TotalInSet", kFieldTotalInSet}, {"NumInSet", kFieldNumInSet},
      {"VariousArtists", kFieldVariousArtists}, {"ProductionCredits", kFieldProductionCredits},
      {"AuthorCredits", kFieldAuthorCredits},  {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HashFieldName(c.name), c.code) << c.name;
  // Bytes above 0x7F count as negative: (-61) * 33 + (-87) = -2100.
  EXPECT_EQ(HashFieldName("\xC3\xA9"), 0xFFFFF7CCu);
}

// Extending carries the hash on over the digits of the index. For Title and 3: 0x062B99E2 * 33 +
// 51, the code of '3', is 0xCB9ED655. Index 0 appends nothing and returns the code unchanged, so
// the first value of a field keeps the bare code.
TEST(FieldCodes, ExtendingAppendsTheDecimalIndex) {
  EXPECT_EQ(ExtendFieldCode(kFieldArtist, 12), 0x5A69947Au);
  EXPECT_EQ(ExtendFieldCode(kFieldTitle, 3), 0xCB9ED655u);
  EXPECT_EQ(ExtendFieldCode(kFieldCustom1, 0), kFieldCustom1);
  struct Case {
    const char* name;
    std::uint32_t index;
  };
  for (Case c : {Case{"Custom1", 10}, Case{"Title", 100}, Case{"Artist", 7}, Case{"Title", 32766},
                 Case{"Producer", 99999}}) {
    // Hashing the joined text, such as "Custom110", must equal extending the code of "Custom1" by
    // 10. The indexes run from one to five digits.
    EXPECT_EQ(ExtendFieldCode(HashFieldName(c.name), c.index), HashFieldName(c.name + std::to_string(c.index)))
        << c.name << c.index;
  }
}

// Fixed positions are checked as well as the size, so a row inserted or moved near the ends or
// around row 55 fails here.
TEST(FieldTables, DiscTableShape) {
  const auto disc = DiscFields();
  ASSERT_EQ(disc.size(), 112u);
  EXPECT_STREQ(disc[0].name, "title");
  EXPECT_STREQ(disc[55].name, "promo");
  EXPECT_STREQ(disc[56].name, "keywords");
  EXPECT_EQ(disc[111].code, 0x100u);
  EXPECT_EQ(disc[111].label, 40042);
  std::set<std::uint32_t> codes;
  std::set<std::int32_t> customLabels;
  for (const DiscFieldRow& row : disc) {
    // insert reports false for a code already in the set, which would make two rows
    // indistinguishable by code.
    EXPECT_TRUE(codes.insert(row.code).second) << row.name;
    EXPECT_GE(row.kind, 1u);
    EXPECT_LE(row.kind, 4u);
    for (const char* p = row.name; *p; ++p) EXPECT_TRUE((*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) << row.name;
    if (row.label < 0) customLabels.insert(row.label);
  }
  // Thirty distinct negative labels with -30 as the lowest and -1 as the highest leave no gap in
  // that range.
  EXPECT_EQ(customLabels.size(), 30u);
  EXPECT_EQ(*customLabels.begin(), -30);
  EXPECT_EQ(*customLabels.rbegin(), -1);
}

// A track row is named "track" plus the name of a disc row and must share its code and kind:
// "trackartist" is compared with "artist". Eight rows have a meaning of their own and are exempt.
TEST(FieldTables, TrackRowsFollowTheDiscFieldsExceptEight) {
  const auto track = TrackFields();
  ASSERT_EQ(track.size(), 73u);
  EXPECT_STREQ(track[0].name, "trackartist");
  EXPECT_STREQ(track[72].name, "trackorigdate");
  const std::set<std::string> own = {"tracktitle", "tracktime", "trackperformer", "trackauthor",
                                     "tracksize",  "tracksingle", "trackbonus",   "trackorigdate"};
  int ownRows = 0;
  for (const TrackFieldRow& row : track) {
    const std::string name = row.name;
    // Stops the test here because substr(5) below relies on the prefix.
    ASSERT_EQ(name.rfind("track", 0), 0u) << name;
    // Has to come before the comparison: "tracktitle" without its prefix is "title", which is a
    // disc row too.
    if (own.count(name)) {
      ++ownRows;
      continue;
    }
    bool matched = false;
    for (const DiscFieldRow& disc : DiscFields()) {
      if (name.substr(5) != disc.name) continue;
      EXPECT_EQ(row.code, disc.code) << name;
      EXPECT_EQ(row.kind, disc.kind) << name;
      matched = true;
    }
    EXPECT_TRUE(matched) << name;
  }
  EXPECT_EQ(ownRows, 8);
}

// Public numbers run from 1 to 119; 0 and 120, just outside the range, give code 0. Callers may
// hold on to these numbers, so the samples pin single positions and the loop at the end demands
// 119 different codes.
TEST(FieldTables, PublicNumbers) {
  EXPECT_EQ(PublicFieldCode(0), 0u);
  EXPECT_EQ(PublicFieldCode(120), 0u);
  EXPECT_EQ(PublicFieldCode(1), kFieldTitle);
  EXPECT_EQ(PublicFieldCode(7), HashFieldName("Genre2"));
  EXPECT_EQ(PublicFieldCode(20), HashFieldName("VariousArtists"));
  EXPECT_EQ(PublicFieldCode(32), HashFieldName("TotalInSet"));
  EXPECT_EQ(PublicFieldCode(33), HashFieldName("NumInSet"));
  EXPECT_EQ(PublicFieldCode(53), kFieldTrackSize);
  EXPECT_EQ(PublicFieldCode(113), kFieldMediaLabel);
  EXPECT_EQ(PublicFieldCode(119), kFieldPlayCount);
  std::set<std::uint32_t> codes;
  for (std::uint32_t n = 1; n <= 119; ++n) EXPECT_TRUE(codes.insert(PublicFieldCode(n)).second) << n;
}

// A credit field such as the producer maps to the code of a credit list and a role number within
// it; a field that is no credit reports false. Categories are found in upper, lower and mixed
// case, and an unknown or empty one gives null instead of a fallback genre.
TEST(FieldTables, CreditMappingAndGenres) {
  std::uint32_t list = 0;
  int role = 0;
  ASSERT_TRUE(FindCreditMapping(kFieldProducer, &list, &role));
  EXPECT_EQ(list, kFieldProductionCredits);
  EXPECT_EQ(role, 8);
  ASSERT_TRUE(FindCreditMapping(kFieldTrackPerformer, &list, &role));
  EXPECT_EQ(list, kFieldAuthorCredits);
  EXPECT_EQ(role, 83);
  EXPECT_FALSE(FindCreditMapping(kFieldTitle, &list, &role));
  EXPECT_EQ(CreditMappings().size(), 9u);

  EXPECT_STREQ(CategoryToGenre("NEWAGE"), "New Age");
  EXPECT_STREQ(CategoryToGenre("misc"), "Other");
  EXPECT_STREQ(CategoryToGenre("Soundtrack"), "Soundtrack");
  EXPECT_EQ(CategoryToGenre("pop"), nullptr);
  EXPECT_EQ(CategoryToGenre(""), nullptr);
}

// As a signed number 2214172800 is -2080794496, so a signed comparison would put 2040 before 2037.
TEST(FieldNumbers, SecondsAndPackedDatesOrderUnsignedEveryOtherNumberSigned) {
  // 2037-06-01 and 2040-03-01 in seconds since 1970; the second has bit 31 set.
  const auto y2037 = static_cast<std::int32_t>(2127427200u), y2040 = static_cast<std::int32_t>(2214172800u);
  for (const std::uint32_t code : {kFieldDateAdded, kFieldLastPlayed, kFieldModDate, kFieldPlayC2E5EE24}) {
    EXPECT_LT(CompareFieldNumbers(code, y2037, y2040), 0) << std::hex << code;
    EXPECT_GT(CompareFieldNumbers(code, y2040, y2037), 0) << std::hex << code;
    EXPECT_EQ(CompareFieldNumbers(code, y2040, y2040), 0) << std::hex << code;
  }
  // A packed date keeps the year less 1900 in its top byte: 0x78 is 120, for 2020, and 0x82 is
  // 130, for 2030. Years from 2028 on set bit 31.
  EXPECT_LT(CompareFieldNumbers(kFieldReleaseDate, 0x78000000, static_cast<std::int32_t>(0x82000000u)), 0);
  EXPECT_LT(CompareFieldNumbers(kFieldPrice, -5, 3), 0) << "a plain number keeps its sign";
}

}  // namespace
}  // namespace tarvik
