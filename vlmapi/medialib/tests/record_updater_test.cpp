// The record updater writes a field only when its value changes and says whether anything was
// written, the same on an engine record (UTF-8 and numbers straight) and on a record that only
// offers the VARIANT interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "medialib/record_updater.h"
#include "plat/com/variant.h"

namespace {

using plat::DWORD;
using plat::HRESULT;

// Forwards every call to an engine record but answers no other interface than ICatalogRecord.
class UpdaterVariantOnlyRecord final : public plat::ComObject<UpdaterVariantOnlyRecord, tarvik::ICatalogRecord> {
 public:
  plat::ComPtr<tarvik::ICatalogRecord> inner;
  bool refuseWrites = false;
  HRESULT SetField(DWORD code, plat::LONG index, const plat::VARIANT* value) override {
    return refuseWrites ? plat::E_ACCESSDENIED : inner->SetField(code, index, value);
  }
  HRESULT GetField(DWORD code, plat::LONG index, plat::VARIANT* out) override { return inner->GetField(code, index, out); }
  HRESULT DeleteField(DWORD code, plat::LONG index) override { return inner->DeleteField(code, index); }
  HRESULT ListCodes(plat::ULONG capacity, plat::ULONG* count, DWORD* codes) override {
    return inner->ListCodes(capacity, count, codes);
  }
  HRESULT SetPicture(const plat::WCHAR*, DWORD, const plat::BYTE*, plat::ULONG) override { return plat::E_NOTIMPL; }
  HRESULT GetPicture(const plat::WCHAR*, DWORD, plat::ULONG*, plat::BYTE**) override { return plat::E_NOTIMPL; }
  HRESULT DeletePicture(const plat::WCHAR*, DWORD) override { return plat::E_NOTIMPL; }
  HRESULT Save() override { return inner->Save(); }
  HRESULT GetHeader(tarvik::RecordHeader* header) override { return inner->GetHeader(header); }
  HRESULT SetHeader(const tarvik::RecordHeader* header) override { return inner->SetHeader(header); }
  HRESULT CopyFrom(tarvik::ICatalogRecord* source, DWORD flags) override { return inner->CopyFrom(source, flags); }
};

constexpr DWORD kUpdaterGenreCode = 0xAD003362;
constexpr DWORD kUpdaterPlayedCode = 0x55B66067;  // a number the record stores as given

struct UpdaterStep {
  bool number;
  DWORD code;
  int index;
  const char* text;
  int value;
  bool changes;  // whether this write changes the record
};
// Applied in order to one record.
const UpdaterStep kUpdaterSteps[] = {
    {false, apitest::kTitleCode, 0, "", 0, false},              // absent reads as empty
    {false, apitest::kTitleCode, 0, nullptr, 0, false},         // so does no text
    {false, apitest::kTitleCode, 0, "Blue Train", 0, true},
    {false, apitest::kTitleCode, 0, "Blue Train", 0, false},
    {false, apitest::kTitleCode, 0, "Blue train", 0, true},     // byte for byte, not case-blind
    {false, apitest::kTitleCode, 2, "Moment's Notice", 0, true},  // a track's own title
    {false, apitest::kTitleCode, 2, "Moment's Notice", 0, false},
    {false, apitest::kArtistCode, 0, "Caf\xC3\xA9 \xE2\x82\xAC", 0, true},
    {false, apitest::kArtistCode, 0, "Caf\xC3\xA9 \xE2\x82\xAC", 0, false},
    {false, kUpdaterGenreCode, 0, "Jazz", 0, true},
    {false, apitest::kTitleCode, 0, "", 0, true},               // emptied
    {true, kUpdaterPlayedCode, 0, nullptr, 0, false},            // absent reads as 0
    {true, kUpdaterPlayedCode, 0, nullptr, 1957, true},
    {true, kUpdaterPlayedCode, 0, nullptr, 1957, false},
    {true, kUpdaterPlayedCode, 0, nullptr, -3, true},
    {true, vlmapi::kNamePatternField, 0, nullptr, -1, false},  // absent pattern reads as -1
    {true, vlmapi::kNamePatternField, 0, nullptr, 0, true},
    {false, kUpdaterPlayedCode, 0, "-3", 0, false},              // the number read as text
};

class RecordUpdaterTest : public apitest::CatalogTest {};

TEST_F(RecordUpdaterTest, WritesOnlyChangesTheSameWithAndWithoutDirectAccess) {
  auto db = NewCatalog();
  ASSERT_TRUE(db);
  std::vector<std::vector<std::string>> finals;
  for (const bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "engine record" : "VARIANT only");
    plat::ComPtr<tarvik::ICatalogRecord> engine;
    ASSERT_EQ(db->CreateRecord(vlmapi::kAlbumRecordKind, direct ? 0x100 : 0x200, engine.ReleaseAndGetAddressOf()),
              plat::S_OK);
    vlmapi::CRecordRef ref;
    if (direct) {
      ref.record = engine;
    } else {
      auto wrapper = UpdaterVariantOnlyRecord::Make();
      wrapper->inner = engine;
      ref.record = wrapper;
    }
    vlmapi::CRecordUpdater updater(&ref);
    int step = 0;
    for (const UpdaterStep& s : kUpdaterSteps) {
      SCOPED_TRACE(step++);
      updater.changed = plat::FALSE;
      if (s.number) {
        updater.SetInt(s.code, s.index, s.value);
      } else {
        updater.SetText(s.code, s.index, s.text);
      }
      EXPECT_EQ(updater.changed != plat::FALSE, s.changes);
    }
    std::vector<std::string> values;
    for (const UpdaterStep& s : kUpdaterSteps) {
      std::string text;
      values.push_back(ref.GetText(&text, s.code, s.index, "(none)"));
    }
    EXPECT_EQ(values[0], "");
    EXPECT_EQ(values[5], "Moment's Notice");
    EXPECT_EQ(values[7], "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(values[9], "Jazz");
    EXPECT_EQ(values[11], "-3");
    EXPECT_EQ(values[15], "0");
    finals.push_back(values);
  }
  EXPECT_EQ(finals[0], finals[1]);
}

// A reference without a record, and a record that refuses every write: nothing was written, so
// the updater must not say that the record changed (its caller would save it and count it).
TEST_F(RecordUpdaterTest, AWriteThatDoesNotHappenIsNoChange) {
  auto db = NewCatalog();
  ASSERT_TRUE(db);
  plat::ComPtr<tarvik::ICatalogRecord> engine;
  ASSERT_EQ(db->CreateRecord(vlmapi::kAlbumRecordKind, 0x300, engine.ReleaseAndGetAddressOf()), plat::S_OK);
  auto refusing = UpdaterVariantOnlyRecord::Make();
  refusing->inner = engine;
  refusing->refuseWrites = true;
  struct Case {
    const char* what;
    plat::ComPtr<tarvik::ICatalogRecord> record;
  } cases[] = {{"no record", nullptr}, {"a record that refuses writes", refusing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vlmapi::CRecordRef ref;
    ref.record = c.record;
    vlmapi::CRecordUpdater updater(&ref);
    updater.SetText(apitest::kTitleCode, 0, "Blue Train");
    EXPECT_FALSE(updater.changed) << "text";
    updater.SetInt(kUpdaterPlayedCode, 0, 1957);
    EXPECT_FALSE(updater.changed) << "number";
    updater.SetInt(vlmapi::kNamePatternField, 0, 0);
    EXPECT_FALSE(updater.changed) << "name pattern";
  }
  std::string title;
  EXPECT_EQ(vlmapi::CRecordRef{engine}.GetText(&title, apitest::kTitleCode, 0, "(none)"), "(none)");
}

}  // namespace
