// The field reader, the volume-set key, the credit track test, the thumbnail cache shell, field
// text for list columns and the process-wide caches.
#include <string>

#include <gtest/gtest.h>

#include "catalog_record.h"
#include "fake_record_host.h"
#include "field_codes.h"
#include "field_reader.h"
#include "record_test_support.h"
#include "thumbnail_cache.h"

namespace tarvik::testing {
namespace {

// The declaration order matters: the record is created with a pointer to the host and the reader
// from the record, and destruction runs the other way round, so the host outlives both.
class FieldReaderTest : public ::testing::Test {
 protected:
  FakeRecordHost host_;
  plat::ComPtr<CCatalogRecord> record_ = CCatalogRecord::Create(kRecordKindRecord, 5, &host_);
  CFieldReader reader_{record_->Record()};
};

// Numbers and texts convert both ways: the text "42" reads as 42 and the number 7 as "7". The
// default is returned for a missing field and for a text that is no number.
TEST_F(FieldReaderTest, IntsAndTextsWithDefaults) {
  StoreText(*record_, kFieldLabel, 0, "42");
  StoreText(*record_, kFieldTitle, 0, "not a number");
  StoreNumber(*record_, kFieldRating, 0, 7);
  EXPECT_EQ(reader_.GetInt(kFieldLabel, 0, -1), 42);
  EXPECT_EQ(reader_.GetInt(kFieldTitle, 0, -1), -1);
  EXPECT_EQ(reader_.GetInt(kFieldComposer, 0, -5), -5);
  std::string text;
  EXPECT_EQ(reader_.GetText(text, kFieldRating, 0, "d"), "7");
  EXPECT_EQ(reader_.GetText(text, kFieldComposer, 0, "d"), "d");
  // The result refers to the buffer passed in, so it lives no longer than that string.
  EXPECT_EQ(&reader_.GetText(text, kFieldTitle, 0, ""), &text);
  EXPECT_EQ(text, "not a number");
}

// The key joins artist, composer, title and format with bars. The total in the set is added only
// while the format is empty, so "A|C|T||3" becomes "A|C|T|CD" once a format is stored, and the 3
// no longer counts.
TEST_F(FieldReaderTest, VolumeSetKeyHashesTheJoinedTexts) {
  EXPECT_EQ(HashVolumeSetKey(reader_), HashFieldName("||||0"));
  StoreText(*record_, kFieldArtist, 0, "A");
  StoreText(*record_, kFieldComposer, 0, "C");
  StoreText(*record_, kFieldTitle, 0, "T");
  StoreNumber(*record_, kFieldTotalInSet, 0, 3);
  EXPECT_EQ(HashVolumeSetKey(reader_), HashFieldName("A|C|T||3"));
  StoreText(*record_, kFieldFormat, 0, "CD");
  EXPECT_EQ(HashVolumeSetKey(reader_), HashFieldName("A|C|T|CD"));
}

// A list of tracks decides alone: {0, 2} does not cover track 1 even with the all-tracks mark set.
// With an empty list the mark covers any track, and without the mark the emptyCovers argument
// gives the answer.
TEST(CreditCoversTrackTest, TrackSetsAndTheAllTracksMark) {
  struct Case {
    std::vector<plat::WORD> tracks;
    bool all;
    int track;
    plat::BOOL emptyCovers;
    bool covers;
  };
  const Case cases[] = {
      {{0, 2}, false, 2, 0, true}, {{0, 2}, true, 1, 1, false}, {{}, true, 5, 0, true},
      {{}, false, 5, 0, false},    {{}, false, 5, 1, true},     {{3}, false, -1, 0, false},
  };
  for (const Case& c : cases) {
    vlmimg::CCredit credit;
    credit.name = "x";
    credit.tracks = c.tracks;
    credit.allTracks = c.all ? 1 : 0;
    EXPECT_EQ(CreditCoversTrack(credit, c.track, c.emptyCovers) != 0, c.covers) << c.track;
  }
}

// An edge x edge 24-bit picture of one grey level.
vlmimg::Bitmap Picture(int edge, std::uint8_t level) {
  vlmimg::Bitmap b;
  vlmimg::FillDibHeader(&b.info, edge, edge, 24);
  // The stride is the row length in bytes including padding, so the buffer holds edge full rows:
  // 24 * 8 = 192 bytes for edge 8.
  b.bits.assign(vlmimg::DibStride24(edge) * static_cast<std::size_t>(edge), level);
  return b;
}

TEST(ThumbnailCacheTest, InvalidateFreesTheSlotForTheNextImage) {
  CThumbnailCache cache(8, plat::TRUE);
  EXPECT_EQ(cache.Edge(), 8);
  EXPECT_EQ(cache.m_refs, 0);
  const vlmimg::Bitmap one = Picture(8, 0x00), two = Picture(8, 0x80), three = Picture(8, 0xFF);
  EXPECT_EQ(cache.Add(1, &one), 0);
  EXPECT_EQ(cache.Add(2, &two), 1);
  // An id the cache does not hold frees nothing.
  cache.Invalidate(77);
  EXPECT_EQ(cache.FreeSlots(), 0u);
  cache.Invalidate(1);
  EXPECT_EQ(cache.Lookup(1), CThumbnailCache::kUnknown);
  EXPECT_EQ(cache.Lookup(2), 1);
  EXPECT_EQ(cache.FreeSlots(), 1u);
  // Takes over slot 0, freed by image 1, instead of opening slot 2.
  EXPECT_EQ(cache.Add(3, &three), 0);
  EXPECT_EQ(cache.FreeSlots(), 0u);
  // Slot 0 held black before, so white shows that the pixels were replaced along with the id.
  EXPECT_EQ(cache.Image(0).pixel(0, 0), qRgb(0xFF, 0xFF, 0xFF));
}

// The result tells whether there was a value. An empty one still sets the text, "0" for the rating
// and "" for the title, replacing what out held. A blob counts as a value and shows as "?".
TEST(FieldTextTest, ColumnTextOfEachType) {
  plat::Variant empty, number(static_cast<plat::LONG>(-12)), text("Blue"), blob{std::span<const plat::BYTE>()};
  std::string out = "x";
  EXPECT_FALSE(VariantToFieldText(kFieldRating, empty, out));
  EXPECT_EQ(out, "0");
  EXPECT_FALSE(VariantToFieldText(kFieldTitle, empty, out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(VariantToFieldText(kFieldRating, number, out));
  EXPECT_EQ(out, "-12");
  EXPECT_TRUE(VariantToFieldText(kFieldTitle, text, out));
  EXPECT_EQ(out, "Blue");
  EXPECT_TRUE(VariantToFieldText(kFieldTitle, blob, out));
  EXPECT_EQ(out, "?");
}

// The groups are process-wide and outlast a test, so freeing them also keeps group 1 from reaching
// later tests. An unknown group reads as an empty list.
TEST(ProcessCaches, FreeingEmptiesThem) {
  SetRecordGroup(1, {10, 11});
  EXPECT_EQ(FindRecordGroup(1), (std::vector<std::uint32_t>{10, 11}));
  FreeListControlGlobals();
  EXPECT_TRUE(FindRecordGroup(1).empty());
}

}  // namespace
}  // namespace tarvik::testing
