// Line-ups: the blob layout against hand-written bytes, the row test with a null list, damaged
// blobs and the VARIANT types.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blob_bytes.h"

#include "plat/com/variant.h"
#include "vlmimg/lineup.h"

namespace {

using vlmimg::CLineupArray;
using vlmimg::LineupEntry;

using namespace blobtest;

Bytes GoldenLineupBytes() {
  Bytes b = Header(256, 2);
  for (const char* s : {"Ann", "Vocals", "1990-1995", "Bob", "Drums", ""}) Str(b, s);
  return b;
}

// VariantToLineup over the bytes in a VT_ARRAY|VT_UI1.
bool ReadBlob(const Bytes& b, CLineupArray* rows) {
  plat::Variant v{std::span<const plat::BYTE>(b)};
  return vlmimg::VariantToLineup(&v, rows) != 0;
}

TEST(Lineup, StoresNamedRowsAsTheHandWrittenBytes) {
  const CLineupArray rows = {{"Ann", "Vocals", "1990-1995"}, {"", "Bass", "1991"}, {"Bob", "Drums", ""}};
  plat::Variant v;
  ASSERT_TRUE(vlmimg::LineupToVariant(&rows, &v));
  EXPECT_EQ(v.vt, plat::VT_ARRAY | plat::VT_UI1);
  EXPECT_EQ(v.Bytes(), GoldenLineupBytes());

  CLineupArray back;
  ASSERT_TRUE(vlmimg::VariantToLineup(&v, &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, "Ann");
  EXPECT_EQ(back[0].period, "1990-1995");
  EXPECT_EQ(back[1].name, "Bob");
  EXPECT_EQ(back[1].role, "Drums");
}

TEST(Lineup, NamelessRowsInTheBlobAreDropped) {
  Bytes b = Header(256, 3);
  for (const char* s : {"", "x", "y", "Cy", "Keys", "2001", "", "", ""}) Str(b, s);
  CLineupArray rows;
  ASSERT_TRUE(ReadBlob(b, &rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Cy");
  EXPECT_EQ(rows[0].role, "Keys");
}

TEST(Lineup, NullListAsksWhetherThereAreRows) {
  // The rows are not read: a count of 3 without any row bytes still answers TRUE.
  EXPECT_TRUE(ReadBlob(Header(256, 3), nullptr));
  EXPECT_FALSE(ReadBlob(Header(256, 0), nullptr));
  EXPECT_FALSE(ReadBlob(Header(255, 3), nullptr));
  plat::Variant empty;
  EXPECT_FALSE(vlmimg::VariantToLineup(&empty, nullptr));
  EXPECT_FALSE(ReadBlob({}, nullptr));
}

TEST(Lineup, DamagedBlobsGiveFalseAndAnEmptyList) {
  Bytes cut = GoldenLineupBytes();
  cut.pop_back();
  cut.pop_back();
  Bytes longRole = Header(256, 1);
  Str(longRole, "A");
  longRole.push_back(0xFF);
  longRole.push_back(0xF0);
  longRole.push_back(0xFF);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"version 257", Header(257, 1)},
      {"data ending early", cut},
      {"absurd count", Header(256, 0xFFFFFFFFu)},
      {"string longer than the data", longRole},
      {"three bytes", Bytes{0, 1, 0}},
  };
  for (const auto& [what, bytes] : cases) {
    CLineupArray rows = {{"left", "over", ""}};
    EXPECT_FALSE(ReadBlob(bytes, &rows)) << what;
    EXPECT_TRUE(rows.empty()) << what;
  }
}

TEST(Lineup, VariantTypes) {
  CLineupArray rows = {{"kept", "", ""}};
  plat::Variant text("Ann");
  EXPECT_FALSE(vlmimg::VariantToLineup(&text, &rows));
  ASSERT_EQ(rows.size(), 1u);
  plat::Variant empty;
  EXPECT_TRUE(vlmimg::VariantToLineup(&empty, &rows));
  EXPECT_TRUE(rows.empty());
  rows = {{"kept", "", ""}};
  EXPECT_TRUE(ReadBlob({}, &rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(vlmimg::VariantToLineup(nullptr, &rows));
}

TEST(Lineup, EmptyListIsTheHeaderAlone) {
  const CLineupArray none;
  plat::Variant v;
  ASSERT_TRUE(vlmimg::LineupToVariant(&none, &v));
  EXPECT_EQ(v.Bytes(), Header(256, 0));
}

}  // namespace
