// One record end to end through the database object: created, filled, saved into a catalog file,
// read back by a second database object with its stamps, texts and credit blob intact.
#include <string>

#include <gtest/gtest.h>

#include "catalog_record.h"
#include "field_codes.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"
#include "record_test_support.h"
#include "tk_database.h"
#include "vlmtest/temp_env.h"

namespace tarvik::testing {
namespace {

// Runs a record through a real catalog file in two phases. The first database object writes and
// closes inside its own scope, then a second one opens the same path, so what it reads has to come
// from the file. Some values read back were never set directly: the record derives them from the
// track venues and the credit blob, or stamped them on a change.
class RecordThroughDatabase : public vlmtest::IsolatedTest {
 protected:
  std::u16string CatalogPath() { return plat::Utf8ToUtf16(env_.path("albums.tkb").string()); }
};

// Returns the value and puts the outcome in hr, which each call overwrites, so a check of hr
// concerns the latest read.
plat::Variant Field(ICatalogRecord* record, std::uint32_t code, int index, HRESULT* hr) {
  plat::Variant v;
  *hr = record->GetField(code, index, &v);
  return v;
}

TEST_F(RecordThroughDatabase, SavedFieldsComeBackFromTheFile) {
  const std::string t32(32, 'k');
  Bytes credits;
  AppendLe32(credits, 256);
  AppendLe32(credits, 0);
  AppendLe32(credits, 0);
  // One credit follows: its name, role 8 and a mode byte, where 0 means every track and no track
  // list comes after it.
  AppendLe32(credits, 1);
  PutStr(credits, "Ann");
  AppendLe32(credits, 8);
  credits.push_back(0);
  {
    auto db = CTKDatabase::Make();
    ASSERT_EQ(db->Create(CatalogPath().c_str()), S_OK);
    plat::ComPtr<ICatalogRecord> record;
    ASSERT_EQ(db->CreateRecord(kRecordKindRecord, 0x0A312B0C, record.ReleaseAndGetAddressOf()), S_OK);
    plat::Variant title{std::string_view(t32)}, tracks(static_cast<plat::LONG>(2)), blob{std::span<const plat::BYTE>(credits)};
    plat::Variant venue{std::string_view("Hall")};
    ASSERT_EQ(record->SetField(kFieldTitle, 0, &title), S_OK);
    ASSERT_EQ(record->SetField(kFieldTrackCount, 0, &tracks), S_OK);
    ASSERT_EQ(record->SetField(kFieldVenue, 1, &venue), S_OK);
    ASSERT_EQ(record->SetField(kFieldVenue, 2, &venue), S_OK);
    ASSERT_EQ(record->SetField(kFieldProductionCredits, 0, &blob), S_OK);
    ASSERT_EQ(record->Save(), S_OK);
    // Nothing has changed since the first save, so there is nothing to write.
    EXPECT_EQ(record->Save(), S_FALSE);
    record.Reset();
    ASSERT_EQ(db->Close(), S_OK);
  }
  auto db = CTKDatabase::Make();
  ASSERT_EQ(db->Open(CatalogPath().c_str(), 0), S_OK);
  plat::ComPtr<ICatalogRecord> record;
  ASSERT_EQ(db->GetRecord(kRecordKindRecord, 0x0A312B0C, 0, record.ReleaseAndGetAddressOf()), S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Field(record.Get(), kFieldTitle, 0, &hr).ToUtf8(), t32);
  EXPECT_EQ(hr, S_OK);
  // SetField refuses the venue at index 0; the read gives "Hall" because tracks 1 and 2 agree on
  // it.
  EXPECT_EQ(Field(record.Get(), kFieldVenue, 0, &hr).ToUtf8(), "Hall");
  // No producer text was set: "Ann" comes from the credit with role 8.
  EXPECT_EQ(Field(record.Get(), kFieldProducer, 0, &hr).ToUtf8(), "Ann");
  EXPECT_EQ(Field(record.Get(), kFieldProductionCredits, 0, &hr).Bytes(), credits);
  const plat::Variant stamped = Field(record.Get(), kFieldModDate, 0, &hr);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(stamped.vt, plat::VT_I4);
  EXPECT_GT(stamped.lVal, 0);
  plat::ComPtr<ICatalogRecordValues> values;
  ASSERT_EQ(record.As(&values), S_OK);
  plat::Variant trackVenue;
  EXPECT_EQ(values->GetValue(105, 2, &trackVenue), S_OK);
  EXPECT_EQ(trackVenue.ToUtf8(), "Hall");
  // Track 3 lies beyond the stored track count of 2.
  EXPECT_EQ(values->GetValue(105, 3, &trackVenue), E_FAIL);
}

}  // namespace
}  // namespace tarvik::testing
