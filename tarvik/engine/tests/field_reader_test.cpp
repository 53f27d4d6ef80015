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

class FieldReaderTest : public ::testing::Test {
 protected:
  FakeRecordHost host_;
  plat::ComPtr<CCatalogRecord> record_ = CCatalogRecord::Create(kRecordKindRecord, 5, &host_);
  CFieldReader reader_{record_->Record()};
};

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
  EXPECT_EQ(&reader_.GetText(text, kFieldTitle, 0, ""), &text);
  EXPECT_EQ(text, "not a number");
}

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

Thumbnail Image(std::uint8_t fill) { return std::make_shared<const std::vector<std::uint8_t>>(4, fill); }

TEST(ThumbnailCacheTest, InvalidateFreesTheSlotForTheNextImage) {
  CThumbnailCache cache(96);
  EXPECT_EQ(cache.Size(), 96);
  EXPECT_EQ(cache.m_refs, 0);
  cache.Store(1, Image(1));
  cache.Store(2, Image(2));
  cache.Invalidate(77);
  EXPECT_EQ(cache.FreeSlots(), 0u);
  cache.Invalidate(1);
  EXPECT_EQ(cache.Find(1), nullptr);
  EXPECT_EQ((*cache.Find(2))[0], 2);
  EXPECT_EQ(cache.FreeSlots(), 1u);
  cache.Store(3, Image(3));
  EXPECT_EQ(cache.FreeSlots(), 0u);
  EXPECT_EQ((*cache.Find(3))[0], 3);
  cache.Store(3, Image(4));
  EXPECT_EQ((*cache.Find(3))[0], 4);
}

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

TEST(ProcessCaches, FreeingEmptiesThem) {
  SetRecordGroup(1, {10, 11});
  EXPECT_EQ(FindRecordGroup(1), (std::vector<std::uint32_t>{10, 11}));
  FreeListControlGlobals();
  EXPECT_TRUE(FindRecordGroup(1).empty());
}

}  // namespace
}  // namespace tarvik::testing
