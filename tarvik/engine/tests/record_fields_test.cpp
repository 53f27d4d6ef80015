// Setting and reading fields through ICatalogRecord and ICatalogRecordValues: argument checks,
// fields that cannot be set, stamping, the sync login, track aggregates, computed fields, genre,
// sort names, credit views and merges, headers, copying and saving. Records live in a fake host.
#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "catalog_record.h"
#include "fake_record_host.h"
#include "field_codes.h"
#include "field_reader.h"
#include "field_store.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"
#include "plat/bytes.h"
#include "record_code_sets.h"
#include "record_fields_view.h"
#include "record_test_support.h"
#include "tarvik/derived_track_fields.h"
#include "vlmimg/credits.h"
#include "vlmimg/date_format.h"

namespace tarvik::testing {
namespace {

using plat::VLM_E_FIELD_CANNOT_BE_SET;
using plat::VLM_E_NO_VALUE;

class RecordFields : public ::testing::Test {
 protected:
  void SetUp() override { record_ = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_); }
  // A record with `tracks` tracks.
  void Tracks(int tracks) { StoreNumber(*record_, kFieldTrackCount, 0, tracks); }
  bool Has(std::uint32_t extendedCode) const { return record_->Fields().Find(extendedCode) != nullptr; }
  std::int32_t StoredNumber(std::uint32_t extendedCode) const {
    const FieldEntry* e = record_->Fields().Find(extendedCode);
    return e && e->Number() ? *e->Number() : -1;
  }

  FakeRecordHost host_;
  plat::ComPtr<CCatalogRecord> record_;
};

// The field store against a plain map under random sets, removals and loads, across the size at
// which it starts to keep an index: every code is found where the map says, in first-set order.
TEST(FieldStore, AgreesWithAMapUnderRandomChanges) {
  std::mt19937 random(5);
  for (std::size_t codes : {4u, 9u, 40u, 300u}) {
    CFieldStore store;
    std::vector<std::pair<std::uint32_t, std::int32_t>> model;  // in first-set order
    for (int step = 0; step < 3000; ++step) {
      // Codes collide in their low bits on purpose: the index must tell them apart.
      const std::uint32_t code = static_cast<std::uint32_t>(random() % codes) << 20 | 0x5A5;
      auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == code; });
      if (random() % 5 == 0) {
        EXPECT_EQ(store.Remove(code), at != model.end());
        if (at != model.end()) model.erase(at);
      } else {
        const auto value = static_cast<std::int32_t>(random() % 1000) + 1;
        store.Set(code, value);
        if (at != model.end()) at->second = value;
        else model.emplace_back(code, value);
      }
      if (step % 500 == 499) {  // a round trip through the serialized form keeps it all
        plat::MemoryFile file;
        plat::Archive out(file, plat::Archive::Mode::kStore);
        store.Store(out);
        CFieldStore loaded;
        loaded.Load(file.Bytes());
        store = loaded;
      }
      ASSERT_EQ(store.Size(), model.size()) << codes << " codes, step " << step;
    }
    for (std::size_t i = 0; i < model.size(); ++i) {
      const FieldEntry* entry = store.Find(model[i].first);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(*entry->Number(), model[i].second);
      EXPECT_EQ(store.Entries()[i].code, model[i].first) << "order of first setting";
    }
    for (std::uint32_t c = 0; c < codes; ++c) {
      const std::uint32_t absent = c << 20 | 0x5A6;
      EXPECT_EQ(store.Find(absent), nullptr);
    }
  }
}

TEST_F(RecordFields, SetFieldArgumentChecks) {
  plat::Variant boolean;
  boolean.vt = plat::VT_BOOL;
  boolean.boolVal = -1;
  EXPECT_EQ(record_->SetField(kFieldTitle, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(record_->SetField(kFieldTitle, 0, &boolean), E_INVALIDARG);
  EXPECT_EQ(SetText(*record_, kFieldTitle, 0x7FFF, "x"), E_INVALIDARG);
  EXPECT_EQ(SetText(*record_, kFieldTitle, -1, "x"), E_INVALIDARG);
  EXPECT_EQ(SetText(*record_, kFieldDateAddedText, 0, "x"), E_INVALIDARG);
  EXPECT_EQ(record_->Fields().Size(), 0u);
  EXPECT_FALSE(record_->IsModified());

  ASSERT_EQ(SetText(*record_, kFieldTitle, 0x7FFE, "x"), S_OK);
  EXPECT_TRUE(Has(HashFieldName("Title32766")));
  EXPECT_EQ(GetValue(*record_, kFieldTitle, 0x7FFE).Text(), "x");
}

// The engine's own callers hand texts in UTF-8 without a VARIANT: the record ends up as the
// VARIANT would have left it, also for bytes that are not UTF-8, and the same changes stamp.
TEST_F(RecordFields, TextsSetInUtf8MatchTheVariantPath) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {{"ASCII", "Blue Train"},
               {"accents and a character beyond the BMP", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
               {"a lone continuation byte", "bad \x80 byte"},
               {"a cut sequence at the end", "cut \xE2\x82"},
               {"an encoded surrogate", "sur\xED\xA0\x80rogate"},
               {"empty", ""}};
  for (const auto& c : cases) {
    auto typed = CCatalogRecord::Create(kRecordKindRecord, 0x0A000001, &host_);
    auto variant = CCatalogRecord::Create(kRecordKindRecord, 0x0A000001, &host_);
    ASSERT_EQ(typed->SetFieldValue(kFieldTitle, FieldValue(c.text)), S_OK) << c.what;
    ASSERT_EQ(variant->SetFieldValue(kFieldTitle, plat::Variant(std::u16string(plat::Utf8ToUtf16(c.text)))), S_OK)
        << c.what;
    const FieldEntry* a = typed->Fields().Find(kFieldTitle);
    const FieldEntry* b = variant->Fields().Find(kFieldTitle);
    ASSERT_EQ(a == nullptr, b == nullptr) << c.what;
    if (a) {
      EXPECT_EQ(*a->Text(), *b->Text()) << c.what;
    }
    EXPECT_TRUE(!a || plat::IsValidUtf8(*a->Text())) << c.what;
    EXPECT_EQ(typed->Fields().Find(kFieldModDate) != nullptr, variant->Fields().Find(kFieldModDate) != nullptr)
        << c.what;
  }
}

TEST_F(RecordFields, FieldsThatCannotBeSet) {
  struct Case {
    std::uint32_t code;
    int index;
  };
  const Case refused[] = {
      {kFieldProducer, 0},     {kFieldProducer, 3},    {kFieldTrackAuthor, 1}, {kFieldChorus, 0},
      {kFieldMediaLabel, 0},   {kFieldAlbumKind, 0},   {kFieldYear, 0},        {kFieldArtistSort, 2},
      {kFieldComposerSort, 0}, {0x28DD41BB, 5},        {kFieldVenue, 0},       {kFieldBpm, 0},
      {kFieldLive, 0},         {kFieldRecordingDate, 0}, {kFieldCustom7, 0},   {kFieldCheckbox3, 0},
      {kFieldMemo2, 0},        {kFieldDate5, 0},       {kFieldTrackRecordingPlace, 0},
  };
  for (const Case& c : refused)
    EXPECT_EQ(SetText(*record_, c.code, c.index, "v"), VLM_E_FIELD_CANNOT_BE_SET) << std::hex << c.code;
  const Case allowed[] = {{kFieldVenue, 2}, {kFieldLive, 1}, {kFieldCustom7, 4}, {kFieldBpm, 9}, {kFieldGenre, 0}};
  for (const Case& c : allowed) EXPECT_EQ(SetText(*record_, c.code, c.index, "v"), S_OK) << std::hex << c.code;
}

TEST_F(RecordFields, TrackTextsAggregateAtIndexZero) {
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 0).hr, tarvik::kErrNoTracks);
  Tracks(2);
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 0).value.vt, plat::VT_EMPTY);
  ASSERT_EQ(SetText(*record_, kFieldVenue, 2, "Hall"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 0).Text(), EnglishString(5360));
  ASSERT_EQ(SetText(*record_, kFieldVenue, 1, "Hall"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 0).Text(), "Hall");
  // A number counts as its decimal text.
  StoreNumber(*record_, kFieldVenue, 1, 12);
  ASSERT_EQ(SetText(*record_, kFieldVenue, 2, "12"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 0).Text(), "12");
  // The stored index-0 value is reached with flag 2 only.
  StoreText(*record_, kFieldVenue, 0, "Disc level");
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 0, kReadStoredValue).Text(), "Disc level");
}

TEST_F(RecordFields, TrackNumbersAndFlagsAggregate) {
  EXPECT_EQ(GetValue(*record_, kFieldBpm, 0).hr, tarvik::kErrNoTracks);
  Tracks(3);
  for (int t = 1; t <= 3; ++t) StoreNumber(*record_, kFieldRecordingDate, t, 0x63000000);
  EXPECT_EQ(GetValue(*record_, kFieldRecordingDate, 0).value.lVal, 0x63000000);
  StoreNumber(*record_, kFieldRecordingDate, 3, 5);
  EXPECT_EQ(GetValue(*record_, kFieldRecordingDate, 0).value.lVal, 1);
  StoreNumber(*record_, kFieldBpm, 1, 120);
  EXPECT_EQ(GetValue(*record_, kFieldBpm, 0).value.lVal, 0x7FFFFFFF);
  EXPECT_EQ(GetValue(*record_, kFieldDate2, 0).value.vt, plat::VT_EMPTY);

  struct Case {
    std::vector<std::pair<int, int>> flags;  // track, value
    int aggregate;
  };
  const Case cases[] = {
      {{}, 0}, {{{1, 1}, {2, 1}, {3, 1}}, 1}, {{{2, 1}}, 1}, {{{1, 0}, {3, 0}}, 0}, {{{1, 1}, {2, 0}}, 2},
      {{{1, 5}, {4, 0}}, 1},  // track 4 is beyond the track count
  };
  for (const Case& c : cases) {
    for (int t = 1; t <= 4; ++t) record_->DeleteField(kFieldMono, t);
    for (auto [t, v] : c.flags) StoreNumber(*record_, kFieldMono, t, v);
    const Read r = GetValue(*record_, kFieldMono, 0);
    EXPECT_EQ(r.value.vt, plat::VT_I4);
    EXPECT_EQ(r.value.lVal, c.aggregate);
  }
}

TEST_F(RecordFields, TrackSizeSumsUntilATrackHasNoNumber) {
  Tracks(4);
  StoreNumber(*record_, kFieldTrackSize, 1, 100);
  StoreNumber(*record_, kFieldTrackSize, 2, 20);
  StoreText(*record_, kFieldTrackSize, 3, "7");
  StoreNumber(*record_, kFieldTrackSize, 4, 3);
  EXPECT_EQ(GetValue(*record_, kFieldTrackSize, 0).value.lVal, 120);
}

TEST_F(RecordFields, YearFromTheReleaseDate) {
  EXPECT_EQ(GetValue(*record_, kFieldYear, 0).hr, VLM_E_NO_VALUE);
  struct Case {
    std::int32_t release;
    HRESULT hr;
    std::int32_t year;
  };
  const Case cases[] = {
      {300, S_OK, 1690},       {2, S_OK, 1392},          {510, S_OK, 1900}, {1, E_FAIL, 0}, {511, E_FAIL, 0},
      {0, E_FAIL, 0},          {99 << 24, S_OK, 1999},   {(107 << 24) | (3 << 20) | (14 << 15), S_OK, 2007},
      {(1 << 24) | 300, S_OK, 1901},
  };
  for (const Case& c : cases) {
    StoreNumber(*record_, kFieldReleaseDate, 0, c.release);
    const Read r = GetValue(*record_, kFieldYear, 0);
    EXPECT_EQ(r.hr, c.hr) << c.release;
    if (c.hr == S_OK) {
      EXPECT_EQ(r.value.lVal, c.year) << c.release;
    }
  }
  StoreText(*record_, kFieldReleaseDate, 0, "1999");
  EXPECT_EQ(GetValue(*record_, kFieldYear, 0).hr, E_FAIL);
}

TEST_F(RecordFields, MediaLabelFromThePath) {
  EXPECT_EQ(GetValue(*record_, kFieldMediaLabel, 0).hr, VLM_E_NO_VALUE);
  struct Case {
    const char* path;
    const char* label;  // null: no value
  };
  const Case cases[] = {
      {"%Backup 3%\\music\\a.mp3", "Backup 3"}, {"%X%", "X"}, {"%%x%", nullptr},
      {"%open", nullptr},                       {"C:\\music", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetText(*record_, kFieldPath, 0, c.path), S_OK);
    const Read r = GetValue(*record_, kFieldMediaLabel, 0);
    if (c.label) {
      EXPECT_EQ(r.Text(), c.label) << c.path;
    } else {
      EXPECT_EQ(r.hr, VLM_E_NO_VALUE) << c.path;
    }
  }
  StoreNumber(*record_, kFieldPath, 0, 4);
  EXPECT_EQ(GetValue(*record_, kFieldMediaLabel, 0).hr, E_FAIL);
}

TEST_F(RecordFields, AlbumKindNamesComeFromTheLanguageLibrary) {
  Tracks(2);
  EXPECT_EQ(GetValue(*record_, kFieldAlbumKind, 0).Text(), EnglishString(5554));
  StoreNumber(*record_, kFieldLive, 1, 1);
  StoreNumber(*record_, kFieldLive, 2, 0);
  EXPECT_EQ(GetValue(*record_, kFieldAlbumKind, 0).Text(), EnglishString(5554));
  StoreNumber(*record_, kFieldLive, 2, 1);
  EXPECT_EQ(GetValue(*record_, kFieldAlbumKind, 0).Text(), EnglishString(5555));
  const std::pair<std::uint32_t, unsigned> kinds[] = {
      {kFieldBootleg, 5553}, {kFieldSoundtrack, 5552}, {kFieldCompilation, 5551}, {kFieldSingle, 5550}};
  for (auto [code, id] : kinds) {
    StoreNumber(*record_, code, 0, 1);
    ASSERT_FALSE(EnglishString(id).empty());
    EXPECT_EQ(GetValue(*record_, kFieldAlbumKind, 0).Text(), EnglishString(id)) << id;
  }
}

TEST_F(RecordFields, DateAddedText) {
  Read r = GetValue(*record_, kFieldDateAddedText, 0);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.vt, plat::VT_BSTR);
  EXPECT_EQ(r.value.bstrVal, nullptr);
  const std::int32_t when = 1000000000;
  StoreNumber(*record_, kFieldDateAdded, 0, when);
  char expected[256];
  vlmimg::FormatTimeAsDate(when, expected, sizeof expected);
  ASSERT_NE(expected[0], '\0');
  EXPECT_EQ(GetValue(*record_, kFieldDateAddedText, 0).Text(), expected);

  // Seconds past bit 31 (2040-03-01) are a day after 2038, not one before 1970.
  const std::uint32_t later = 2214172800u;
  StoreNumber(*record_, kFieldDateAdded, 0, static_cast<std::int32_t>(later));
  vlmimg::FormatTimeAsDate(static_cast<std::time_t>(later), expected, sizeof expected);
  ASSERT_NE(expected[0], '\0');
  EXPECT_EQ(GetValue(*record_, kFieldDateAddedText, 0).Text(), expected);
}

TEST_F(RecordFields, GenreReadsAndCategoryFallback) {
  EXPECT_EQ(GetValue(*record_, kFieldGenre, 0).hr, VLM_E_NO_VALUE);
  ASSERT_EQ(SetText(*record_, kFieldCategory, 0, "NEWAGE"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldGenre, 0).Text(), "New Age");
  ASSERT_EQ(SetText(*record_, kFieldCategory, 0, "polka"), S_OK);
  Read r = GetValue(*record_, kFieldGenre, 0);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.vt, plat::VT_EMPTY);
  ASSERT_EQ(SetBytes(*record_, kFieldCategory, 0, Bytes{1}), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldGenre, 0).hr, tarvik::kErrCategoryNotText);
  for (auto [stored, shown] : {std::pair{"newage", "New Age"}, {"Misc", "Other"}, {"Rock", "Rock"}}) {
    ASSERT_EQ(SetText(*record_, kFieldGenre, 0, stored), S_OK);
    EXPECT_EQ(GetValue(*record_, kFieldGenre, 0).Text(), shown);
  }
}

TEST_F(RecordFields, GeneratedCddbCommentsReadAsEmpty) {
  ASSERT_EQ(SetText(*record_, kFieldCddbExt, 0, "YEAR: 1987"), S_OK);
  Read r = GetValue(*record_, kFieldCddbExt, 0);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.vt, plat::VT_EMPTY);
  ASSERT_EQ(SetText(*record_, kFieldCddbExt, 2, "YEAR: 1987"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldCddbExt, 2).Text(), "YEAR: 1987");
  ASSERT_EQ(SetText(*record_, kFieldCddbExt, 0, "Recorded live"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldCddbExt, 0).Text(), "Recorded live");
}

TEST_F(RecordFields, SortNamesComeFromTheArtistDictionary) {
  Read r = GetValue(*record_, kFieldArtistSort, 0);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.value.vt, plat::VT_EMPTY);
  host_.sortNames["The Band"] = "Band, The";
  host_.sortNames["1999"] = "Nineteen";
  ASSERT_EQ(SetText(*record_, kFieldArtist, 0, "The Band"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldArtistSort, 0).Text(), "Band, The");
  EXPECT_TRUE(host_.lastBringUpToDate);
  EXPECT_EQ(GetValue(*record_, kFieldArtistSort, 0, kReadDictionaryAsLoaded).Text(), "Band, The");
  EXPECT_FALSE(host_.lastBringUpToDate);
  // A track without an artist of its own shows the record's, unless flag 0x10 asks otherwise.
  EXPECT_EQ(GetValue(*record_, kFieldArtistSort, 3).Text(), "Band, The");
  EXPECT_EQ(GetValue(*record_, kFieldArtistSort, 3, kReadNoSortFallback).value.vt, plat::VT_EMPTY);
  ASSERT_EQ(SetText(*record_, kFieldArtist, 3, "Unknown Person"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldArtistSort, 3).Text(), "Unknown Person");
  StoreNumber(*record_, kFieldComposer, 0, 1999);
  EXPECT_EQ(GetValue(*record_, kFieldComposerSort, 0).Text(), "Nineteen");
}

TEST_F(RecordFields, TrackFallbacks) {
  Tracks(2);
  // SetField refuses custom fields at index 0; the record level is written from inside.
  EXPECT_EQ(SetText(*record_, kFieldCustom2, 0, "Record level"), VLM_E_FIELD_CANNOT_BE_SET);
  StoreText(*record_, kFieldCustom2, 0, "Record level");
  EXPECT_EQ(GetValue(*record_, kFieldCustom2, 1).Text(), "Record level");
  ASSERT_EQ(SetText(*record_, kFieldCustom2, 1, "Own"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldCustom2, 1).Text(), "Own");
  StoreText(*record_, kFieldCustom5, 0, "Record level");
  EXPECT_EQ(GetValue(*record_, kFieldCustom5, 1).hr, VLM_E_NO_VALUE);

  // The per-track place stands for the studio of a studio record and the venue of a live one.
  ASSERT_EQ(SetText(*record_, kFieldTrackRecordingPlace, 2, "Abbey"), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldStudio, 2).Text(), "Abbey");
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 2).hr, VLM_E_NO_VALUE);
  StoreNumber(*record_, kFieldLive, 1, 1);
  EXPECT_EQ(GetValue(*record_, kFieldVenue, 2).Text(), "Abbey");
  EXPECT_EQ(GetValue(*record_, kFieldStudio, 2).hr, VLM_E_NO_VALUE);
}

// The credit blob of one credit, written by hand.
Bytes OneCreditBlob(const std::string& name, std::int32_t role, int mode, std::vector<std::uint16_t> tracks = {}) {
  Bytes b;
  AppendLe32(b, 256);
  AppendLe32(b, 0);
  AppendLe32(b, 0);
  AppendLe32(b, 1);
  PutStr(b, name);
  AppendLe32(b, static_cast<std::uint32_t>(role));
  b.push_back(static_cast<std::uint8_t>(mode));
  if (mode == 2) {
    AppendLe16(b, static_cast<std::uint16_t>(tracks.size()));
    for (std::uint16_t t : tracks) AppendLe16(b, t);
  }
  return b;
}

TEST_F(RecordFields, SinglePersonViewJoinsTrackTextsAndTheCreditList) {
  Tracks(3);
  StoreText(*record_, kFieldProducer, 1, "Ann");
  StoreText(*record_, kFieldProducer, 2, "Ann");
  ASSERT_EQ(SetBytes(*record_, kFieldProductionCredits, 0, OneCreditBlob("Bo", 8, 0)), S_OK);
  // Setting the list removed the per-person texts it stands for; put them back.
  StoreText(*record_, kFieldProducer, 1, "Ann");
  StoreText(*record_, kFieldProducer, 2, "Ann");
  EXPECT_EQ(GetValue(*record_, kFieldProducer, 0).Text(), "Ann/Bo");
  EXPECT_EQ(GetValue(*record_, kFieldProducer, 1).Text(), "Ann/Bo");
  EXPECT_EQ(GetValue(*record_, kFieldProducer, 3).Text(), "Bo");
  EXPECT_EQ(GetValue(*record_, kFieldEngineer, 0).hr, VLM_E_NO_VALUE);
  EXPECT_EQ(GetValue(*record_, kFieldProducer, 1, kReadNoCreditView).Text(), "Ann");

  // A credit bound to track 2 (0-based 1) shows on that track only; an album-level one on none.
  ASSERT_EQ(SetBytes(*record_, kFieldProductionCredits, 0, OneCreditBlob("Cy", 4, 2, {1})), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldEngineer, 2).Text(), "Cy");
  EXPECT_EQ(GetValue(*record_, kFieldEngineer, 1).hr, VLM_E_NO_VALUE);
  EXPECT_EQ(GetValue(*record_, kFieldEngineer, 0).Text(), "Cy");
  ASSERT_EQ(SetBytes(*record_, kFieldProductionCredits, 0, OneCreditBlob("Di", 4, 1)), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldEngineer, 2).Text(), "Di");  // an empty set counts as covering
}

TEST_F(RecordFields, CreditListsMergeThePerPersonTexts) {
  Tracks(3);
  EXPECT_EQ(GetValue(*record_, kFieldProductionCredits, 0).hr, VLM_E_NO_VALUE);
  for (int t = 1; t <= 3; ++t) StoreText(*record_, kFieldProducer, t, "Ann");
  EXPECT_EQ(GetValue(*record_, kFieldProductionCredits, 0).value.Bytes(), OneCreditBlob("Ann", 8, 0));

  record_->DeleteField(kFieldProducer, 1);
  record_->DeleteField(kFieldProducer, 3);
  EXPECT_EQ(GetValue(*record_, kFieldProductionCredits, 0).value.Bytes(), OneCreditBlob("Ann", 8, 2, {1}));
  // The stored list is read as stored with flag 8, and the record itself is not changed.
  ASSERT_EQ(SetBytes(*record_, kFieldAuthorCredits, 0, OneCreditBlob("Ed", 80, 1)), S_OK);
  StoreText(*record_, kFieldConductor, 3, "Ed");
  EXPECT_EQ(GetValue(*record_, kFieldAuthorCredits, 0).value.Bytes(), OneCreditBlob("Ed", 80, 2, {2}));
  EXPECT_EQ(GetValue(*record_, kFieldAuthorCredits, 0, kReadNoCreditMerge).value.Bytes(), OneCreditBlob("Ed", 80, 1));
  EXPECT_TRUE(Has(ExtendFieldCode(kFieldConductor, 3)));
}

TEST_F(RecordFields, SettingACreditListDropsItsPerPersonTexts) {
  Tracks(2);
  for (int t = 1; t <= 6; ++t) StoreText(*record_, kFieldTrackPerformer, t, "P");
  StoreText(*record_, kFieldTrackPerformer, 7, "beyond");
  StoreText(*record_, kFieldProducer, 1, "Kept");
  ASSERT_EQ(SetBytes(*record_, kFieldAuthorCredits, 0, OneCreditBlob("X", 83, 0)), S_OK);
  for (int t = 1; t <= 6; ++t) EXPECT_FALSE(Has(ExtendFieldCode(kFieldTrackPerformer, t))) << t;
  EXPECT_TRUE(Has(ExtendFieldCode(kFieldTrackPerformer, 7)));
  EXPECT_TRUE(Has(ExtendFieldCode(kFieldProducer, 1)));
}

// A credit list of credits that cover every track, written by hand.
Bytes DerivedFieldsCreditsBlob(const std::vector<std::pair<std::string, std::int32_t>>& credits) {
  Bytes b;
  AppendLe32(b, 256);
  AppendLe32(b, 0);
  AppendLe32(b, 0);
  AppendLe32(b, static_cast<std::uint32_t>(credits.size()));
  for (const auto& [name, role] : credits) {
    PutStr(b, name);
    AppendLe32(b, static_cast<std::uint32_t>(role));
    b.push_back(0);
  }
  return b;
}

// Clients (the collection document) ask a track only for the fields its record stores for that
// track, the record-level custom fields the record stores, studio and venue where the track has a
// recording place, plus the published list of fields the record answers from others. Over every
// code the tables know, a track value found anywhere else means a field missing from those lists;
// a listed field the fixture never answers means the list names one the record no longer derives.
TEST_F(RecordFields, TrackValuesComeFromStoredCodesOrThePublishedDerivedFields) {
  std::vector<std::uint32_t> codes;
  for (const DiscFieldRow& row : DiscFields()) codes.push_back(row.code);
  for (const TrackFieldRow& row : TrackFields()) codes.push_back(row.code);
  for (const CreditMappingRow& row : CreditMappings()) codes.push_back(row.personCode);
  for (std::uint32_t n = 1; n <= kPublicFieldCount; ++n) codes.push_back(PublicFieldCode(n));
  for (const std::uint32_t code : CustomFieldCodes()) codes.push_back(code);
  codes.push_back(kFieldTrackRecordingPlace);
  codes.insert(codes.end(), std::begin(kTrackFieldsAnsweredFromOthers), std::end(kTrackFieldsAnsweredFromOthers));
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

  std::vector<std::uint32_t> answered;  // listed codes some track of some record answered
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live record" : "studio record");
    record_ = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
    Tracks(3);
    host_.sortNames["The Band"] = "Band, The";
    host_.sortNames["Composer"] = "Composer, A";
    ASSERT_EQ(SetText(*record_, kFieldArtist, 0, "The Band"), S_OK);
    ASSERT_EQ(SetText(*record_, kFieldComposer, 0, "Composer"), S_OK);
    ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "Album"), S_OK);
    StoreText(*record_, kFieldCustom1, 0, "Record level");
    StoreText(*record_, kFieldCustom7, 0, "Record level");
    std::vector<std::pair<std::string, std::int32_t>> production, authors;
    for (const CreditMappingRow& row : CreditMappings())
      (row.listCode == kFieldProductionCredits ? production : authors).emplace_back("P" + std::to_string(row.role), row.role);
    ASSERT_EQ(SetBytes(*record_, kFieldProductionCredits, 0, DerivedFieldsCreditsBlob(production)), S_OK);
    ASSERT_EQ(SetBytes(*record_, kFieldAuthorCredits, 0, DerivedFieldsCreditsBlob(authors)), S_OK);
    // Track 3 has no recording place: its studio and venue have nowhere to come from.
    for (int t = 1; t <= 3; ++t) {
      ASSERT_EQ(SetText(*record_, kFieldTrackTitle, t, "Track " + std::to_string(t)), S_OK);
      if (t < 3) {
        ASSERT_EQ(SetText(*record_, kFieldTrackRecordingPlace, t, "Hall"), S_OK);
      }
    }
    ASSERT_EQ(SetText(*record_, kFieldArtist, 2, "Guest"), S_OK);
    StoreText(*record_, kFieldProducer, 3, "Own producer");
    StoreText(*record_, kFieldConductor, 2, "Own conductor");
    if (live) StoreNumber(*record_, kFieldLive, 1, 1);

    for (const std::uint32_t code : codes) {
      for (int t = 1; t <= 3; ++t) {
        const Read r = GetValue(*record_, code, t);
        if (FAILED(r.hr) || r.value.vt == plat::VT_EMPTY) continue;
        const bool own = Has(ExtendFieldCode(code, static_cast<std::uint32_t>(t)));
        if (IsTrackFieldFromRecordingPlace(code)) {
          EXPECT_TRUE(own || Has(ExtendFieldCode(kTrackRecordingPlaceField, static_cast<std::uint32_t>(t))))
              << std::hex << "0x" << code << " answers track " << std::dec << t << " without a recording place";
        }
        if (IsTrackFieldAnsweredFromOthers(code)) {
          answered.push_back(code);
          continue;
        }
        if (!own && IsTrackFieldFromRecordLevel(code)) answered.push_back(code);
        EXPECT_TRUE(own || (IsTrackFieldFromRecordLevel(code) && Has(code)))
            << std::hex << "0x" << code << " answers track " << std::dec << t
            << " from a field the record does not store under its code";
      }
    }
  }
  for (const std::uint32_t code : kTrackFieldsAnsweredFromOthers)
    EXPECT_NE(std::find(answered.begin(), answered.end(), code), answered.end())
        << std::hex << "0x" << code << " is listed as answered from other fields, but no track showed it";
  // Custom1 is the one of them the fixture stores at the record level only.
  EXPECT_NE(std::find(answered.begin(), answered.end(), kFieldCustom1), answered.end())
      << "no track shows the record's custom1";
}

// Every code a direct read is checked on: the known disc, track, person, public and custom codes
// and the computed and derived ones.
std::vector<std::uint32_t> DirectReadCodes() {
  std::vector<std::uint32_t> codes;
  for (const DiscFieldRow& row : DiscFields()) codes.push_back(row.code);
  for (const TrackFieldRow& row : TrackFields()) codes.push_back(row.code);
  for (const CreditMappingRow& row : CreditMappings()) codes.push_back(row.personCode);
  for (std::uint32_t n = 1; n <= kPublicFieldCount; ++n) codes.push_back(PublicFieldCode(n));
  for (const std::uint32_t code : CustomFieldCodes()) codes.push_back(code);
  codes.insert(codes.end(), {kFieldTrackRecordingPlace, kFieldAlbumKind, kFieldDateAddedText, kFieldYear,
                             kFieldMediaLabel, kFieldTrackSize, kFieldArtistSort, kFieldComposerSort});
  codes.insert(codes.end(), std::begin(kTrackFieldsAnsweredFromOthers), std::end(kTrackFieldsAnsweredFromOthers));
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// The records the direct reads are compared on: the title's bytes and the stored genre differ.
struct DirectReadRecord {
  const char* what;
  std::string title;
  std::string genre;
  bool allLive = false;  // every track live: the venue, not the studio, reads the recording place
};
const DirectReadRecord kDirectReadRecords[] = {{"ASCII", "Blue Train", "Rock"},
                                               {"non-ASCII", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "newage", true},
                                               {"empty texts", "", ""},
                                               {"bytes that are not UTF-8", "bad \x80 byte \xE2\x82", "misc"},
                                               {"a genre word in capitals", "Kind of Blue", "NewAge", true},
                                               {"a genre word with a long s", "Giant Steps", "MI\xC5\xBF" "C"}};

// A record of three tracks with stored texts, numbers, blobs, absent values, aggregated, computed,
// translated and looked-up values and values answered from other fields.
void FillDirectReadRecord(CCatalogRecord& record, FakeRecordHost& host, const DirectReadRecord& r) {
  StoreNumber(record, kFieldTrackCount, 0, 3);
  host.sortNames["The Band"] = "Band, The";
  StoreText(record, kFieldTitle, 0, r.title);
  StoreText(record, kFieldArtist, 0, "The Band");
  StoreText(record, kFieldComposer, 0, r.title);
  if (!r.genre.empty()) StoreText(record, kFieldGenre, 0, r.genre);  // else read from the category
  StoreText(record, kFieldCategory, 0, "jazz");
  // Author texts of their own but no author list: the list is made from them.
  for (const CreditMappingRow& row : CreditMappings()) {
    if (row.listCode != kFieldAuthorCredits) continue;
    StoreText(record, row.personCode, 0, r.title + "A");
    StoreText(record, row.personCode, 2, r.title + "B");
    break;
  }
  StoreText(record, kFieldPath, 0, "%" + r.title + "x%\\music");
  StoreText(record, kFieldCustom1, 0, r.title);
  StoreText(record, kFieldCddbExt, 0, "YEAR: 1987");
  StoreNumber(record, kFieldReleaseDate, 0, 87 << 24);
  StoreNumber(record, kFieldDateAdded, 0, 1000000000);
  StoreNumber(record, kFieldLabel, 0, 42);
  // Texts that read as numbers, one too large for 32 bits, and a word a number conversion knows.
  StoreText(record, kFieldNumber, 0, " -17 ");
  StoreText(record, kFieldComment, 0, "TRUE");
  StoreText(record, kFieldComment, 1, "99999999999");
  ASSERT_EQ(SetBytes(record, kFieldProductionCredits, 0, OneCreditBlob(r.title + "P", 1, 0)), S_OK);
  for (int t = 1; t <= 3; ++t) {
    StoreText(record, kFieldTrackTitle, t, r.title + std::to_string(t));
    StoreText(record, kFieldTrackRecordingPlace, t, r.title);
    StoreNumber(record, kFieldTrackSize, t, 1000 * t);
  }
  StoreText(record, kFieldArtist, 2, r.title);
  StoreNumber(record, kFieldLive, 1, 1);
  if (r.allLive) {
    StoreNumber(record, kFieldLive, 2, 1);
    StoreNumber(record, kFieldLive, 3, 1);
  }
  // Values the record answers from the tracks: texts all alike (empty for the empty title), texts
  // that differ, a track without its text, a number among texts, numbers alike and not, flags.
  StoreText(record, kFieldCustom1, 2, r.title + "T");  // a track's own beside the record's
  for (int t = 1; t <= 3; ++t) {
    StoreText(record, kFieldCustom3, t, r.title);
    StoreText(record, kFieldCustom2, t, r.title + std::to_string(t));
    if (t < 3) StoreText(record, kFieldCustom6, t, r.title);
    StoreText(record, kFieldTour, t, "7");
    StoreNumber(record, kFieldRecordingDate, t, 1990);
    StoreNumber(record, kFieldDate1, t, 1990 + t);
    StoreNumber(record, kFieldBpm, t, 100 + t);
    StoreNumber(record, kFieldMono, t, 1);
  }
  StoreNumber(record, kFieldTour, 3, 7);
  StoreText(record, kFieldDate2, 1, "5");
  StoreNumber(record, kFieldDate2, 2, 5);
}

// Readers in this process take texts in UTF-8 straight from the record. Whatever the field (stored
// text, number, blob, absent, aggregated, computed, translated, looked up in the artist dictionary
// or answered from other fields, with bytes that are not UTF-8), the bytes and the outcome must be
// those of GetField's value turned into text, as the readers did before.
TEST_F(RecordFields, Utf8TextReadsMatchTheVariantPath) {
  const std::vector<std::uint32_t> codes = DirectReadCodes();
  int fastReads = 0;
  for (const DirectReadRecord& r : kDirectReadRecords) {
    SCOPED_TRACE(r.what);
    record_ = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
    FillDirectReadRecord(*record_, host_, r);

    plat::ComPtr<ICatalogRecordText> reader;
    ASSERT_EQ(record_->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf())),
              S_OK);
    for (const std::uint32_t code : codes) {
      for (int index = 0; index <= 4; ++index) {
        plat::Variant value;
        const HRESULT expectedHr = record_->GetField(code, index, &value);
        const bool expectText =
            SUCCEEDED(expectedHr) && (value.vt == plat::VT_BSTR || SUCCEEDED(value.ChangeType(plat::VT_BSTR)));
        const char* bytes = nullptr;
        ULONG size = 0;
        const HRESULT hr = reader->GetFieldUtf8(code, index, &bytes, &size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(hr == S_OK, expectText) << std::hex << "0x" << code << std::dec << " index " << index;
        EXPECT_EQ(SUCCEEDED(hr), SUCCEEDED(expectedHr)) << std::hex << "0x" << code << std::dec << " index " << index;
        if (FAILED(expectedHr)) {
          EXPECT_EQ(hr, expectedHr) << std::hex << "0x" << code << std::dec << " index " << index;
        }
        if (!expectText) continue;
        EXPECT_EQ(std::string(bytes, size), plat::BstrToUtf8(value.bstrVal))
            << std::hex << "0x" << code << std::dec << " index " << index;
        const FieldEntry* stored = record_->Fields().Find(ExtendFieldCode(code, static_cast<std::uint32_t>(index)));
        if (stored && stored->Text() && bytes == stored->Text()->data()) ++fastReads;
      }
    }
  }
  // Stored UTF-8 texts are answered in place, without a copy.
  EXPECT_GT(fastReads, 0);

  const char* bytes = nullptr;
  ULONG size = 0;
  plat::ComPtr<ICatalogRecordText> reader;
  ASSERT_EQ(record_->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(reader->GetFieldUtf8(kFieldTitle, -1, &bytes, &size), E_INVALIDARG);
  EXPECT_EQ(reader->GetFieldUtf8(kFieldTitle, kMaxFieldIndex + 1, &bytes, &size), E_INVALIDARG);
  EXPECT_EQ(reader->GetFieldUtf8(kFieldTitle, 0, nullptr, &size), E_POINTER);
}

// Album values worked out from the tracks, read straight and read again after every kind of change
// of the tracks: the direct reads give what the VARIANT path gives.
TEST_F(RecordFields, DirectAggregateReadsFollowEveryChange) {
  plat::ComPtr<ICatalogRecordText> reader;
  ASSERT_EQ(record_->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf())),
            S_OK);
  auto source = CCatalogRecord::Create(kRecordKindRecord, 7, &host_);
  StoreNumber(*source, kFieldTrackCount, 0, 2);
  StoreText(*source, kFieldVenue, 1, "Arena");
  StoreText(*source, kFieldVenue, 2, "Arena");
  StoreNumber(*source, kFieldMono, 2, 1);
  const struct {
    const char* what;
    std::function<void()> change;
  } steps[] = {
      {"three tracks in one hall",
       [&] {
         Tracks(3);
         for (int t = 1; t <= 3; ++t) StoreText(*record_, kFieldVenue, t, "Hall");
       }},
      {"one track elsewhere", [&] { ASSERT_EQ(SetText(*record_, kFieldVenue, 2, "Club"), S_OK); }},
      {"back in the hall", [&] { ASSERT_EQ(SetText(*record_, kFieldVenue, 2, "Hall"), S_OK); }},
      {"a mono track", [&] { StoreNumber(*record_, kFieldMono, 1, 1); }},
      {"a stereo track beside it", [&] { StoreNumber(*record_, kFieldMono, 2, 0); }},
      {"the stereo flag removed", [&] { ASSERT_EQ(record_->DeleteField(kFieldMono, 2), S_OK); }},
      {"a track less", [&] { Tracks(2); }},
      {"another record's fields", [&] { ASSERT_EQ(record_->CopyFrom(source->Record(), 0), S_OK); }},
  };
  for (const auto& step : steps) {
    step.change();
    for (const std::uint32_t code : {kFieldVenue, kFieldMono}) {
      // Twice: a second read answers as the first.
      for (int read = 0; read < 2; ++read) {
        plat::Variant value;
        ASSERT_EQ(record_->GetField(code, 0, &value), S_OK) << step.what;
        ASSERT_EQ(value.ChangeType(plat::VT_BSTR), S_OK) << step.what;
        const char* bytes = nullptr;
        ULONG size = 0;
        ASSERT_EQ(reader->GetFieldUtf8(code, 0, &bytes, &size), S_OK) << step.what;
        EXPECT_EQ(std::string(bytes, size), plat::BstrToUtf8(value.bstrVal)) << step.what << ", field " << code;
      }
    }
  }
}

// A walk over the catalog reads a few fields of every record from the record's bytes where they
// lie. Whatever it answers itself must be the record's answer, byte for byte and code for code;
// whatever it leaves to the record object it says so. The same records as above, a disc of a set
// and one whose release date does not make a year.
TEST_F(RecordFields, ReadsFromARecordsBytesMatchTheRecord) {
  const std::vector<std::uint32_t> codes = DirectReadCodes();
  std::vector<std::function<void(CCatalogRecord&)>> fills;
  for (const DirectReadRecord& r : kDirectReadRecords)
    fills.push_back([this, &r](CCatalogRecord& record) { FillDirectReadRecord(record, host_, r); });
  fills.push_back([](CCatalogRecord& record) {
    StoreText(record, kFieldTitle, 0, "Disc two \xC3\xA9");
    StoreNumber(record, kFieldTotalInSet, 0, 2);
    StoreNumber(record, kFieldNumInSet, 0, 2);
    StoreNumber(record, kFieldReleaseDate, 0, static_cast<std::int32_t>(0x80u << 24));  // 2028
  });
  fills.push_back([](CCatalogRecord& record) {
    StoreNumber(record, kFieldReleaseDate, 0, 600);  // no year
    StoreText(record, kFieldGenre, 0, "");
  });
  fills.push_back([](CCatalogRecord& record) { StoreText(record, kFieldReleaseDate, 0, "1999"); });
  int direct = 0, longWay = 0;
  for (std::size_t f = 0; f < fills.size(); ++f) {
    SCOPED_TRACE(f);
    auto filled = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
    fills[f](*filled);
    const std::vector<std::uint8_t> bytes = filled->StoredBytes();
    // The record object as a walk makes it from the same bytes.
    auto record = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
    record->LoadBytes(bytes);
    CRecordFieldsView view;
    ASSERT_TRUE(view.Parse(bytes));
    EXPECT_EQ(view.Size(), record->Fields().Size());
    for (const std::uint32_t code : codes) {
      for (int index = 0; index <= 4; ++index) {
        std::string_view text;
        bool viaRecord = false;
        const HRESULT hr = view.GetFieldUtf8(code, index, &text, &viaRecord);
        const char* expected = nullptr;
        ULONG size = 0;
        const HRESULT expectedHr = record->GetFieldUtf8(code, index, &expected, &size);
        (viaRecord ? longWay : direct)++;
        if (!viaRecord) {
          EXPECT_EQ(hr, expectedHr) << std::hex << "text 0x" << code << std::dec << " index " << index;
          EXPECT_EQ(text, std::string_view(expected, size)) << std::hex << "0x" << code << std::dec << " index " << index;
        }
        std::int32_t number = -1;
        const HRESULT numberHr = view.GetFieldInt(code, index, &number, &viaRecord);
        LONG expectedNumber = -1;
        const HRESULT expectedNumberHr = record->GetFieldInt(code, index, &expectedNumber);
        if (!viaRecord) {
          EXPECT_EQ(numberHr, expectedNumberHr) << std::hex << "number 0x" << code << std::dec << " index " << index;
          EXPECT_EQ(number, expectedNumber) << std::hex << "0x" << code << std::dec << " index " << index;
        }
      }
    }
    // What the album list shows of every row never needs the record object: stored texts and
    // numbers, the year, the tracks' size.
    for (const std::uint32_t code : {kFieldTitle, kFieldArtist, kFieldYear, kFieldTrackSize, kFieldTotalInSet}) {
      std::string_view text;
      bool viaRecord = true;
      (void)view.GetFieldUtf8(code, 0, &text, &viaRecord);
      EXPECT_FALSE(viaRecord) << std::hex << "0x" << code;
    }
  }
  EXPECT_GT(direct, 0);
  EXPECT_GT(longWay, 0);
}

// The bytes the view looks at are those the record reads: a code given twice answers its last
// value, fields of unknown types are passed over, a text in the UTF-16 form and damaged bytes are
// left to the record object.
TEST_F(RecordFields, ARecordsBytesAreReadAsTheRecordReadsThem) {
  const auto field = [](std::vector<std::uint8_t>& out, std::uint32_t code, std::uint16_t type) {
    plat::AppendLe32(out, code);
    plat::AppendLe16(out, type);
  };
  const auto text = [&](std::vector<std::uint8_t>& out, std::uint32_t code, std::string_view value) {
    field(out, code, kFieldTypeText);
    out.push_back(static_cast<std::uint8_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  };
  std::vector<std::uint8_t> twice;
  plat::AppendLe32(twice, 4);
  text(twice, kFieldTitle, "First");
  field(twice, kFieldArtist, 0x13);  // a type without value bytes
  field(twice, kFieldRating, kFieldTypeNumber);
  plat::AppendLe32(twice, 70);
  text(twice, kFieldTitle, "Last");
  CRecordFieldsView view;
  ASSERT_TRUE(view.Parse(twice));
  auto record = CCatalogRecord::Create(kRecordKindRecord, 1, &host_);
  record->LoadBytes(twice);
  EXPECT_EQ(view.Size(), record->Fields().Size());
  for (const std::uint32_t code : {kFieldTitle, kFieldArtist, kFieldRating}) {
    std::string_view got;
    bool viaRecord = true;
    const HRESULT hr = view.GetFieldUtf8(code, 0, &got, &viaRecord);
    ASSERT_FALSE(viaRecord) << std::hex << code;
    const char* expected = nullptr;
    ULONG size = 0;
    EXPECT_EQ(hr, record->GetFieldUtf8(code, 0, &expected, &size)) << std::hex << code;
    EXPECT_EQ(got, std::string_view(expected, size)) << std::hex << code;
  }

  std::vector<std::uint8_t> wide;
  plat::AppendLe32(wide, 1);
  field(wide, kFieldTitle, kFieldTypeText);
  wide.insert(wide.end(), {0xFF, 0xFE, 0xFF, 2, 'H', 0, 'i', 0});
  EXPECT_FALSE(view.Parse(wide)) << "a UTF-16 text is the record's to convert";
  record->LoadBytes(wide);
  const char* bytes = nullptr;
  ULONG size = 0;
  ASSERT_EQ(record->GetFieldUtf8(kFieldTitle, 0, &bytes, &size), S_OK);
  EXPECT_EQ(std::string(bytes, size), "Hi");

  const std::vector<std::uint8_t> whole = [&] {
    std::vector<std::uint8_t> out;
    plat::AppendLe32(out, 1);
    text(out, kFieldTitle, "Title");
    return out;
  }();
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const std::span<const std::uint8_t> part(whole.data(), cut);
    EXPECT_FALSE(view.Parse(part)) << cut;
    EXPECT_ANY_THROW(record->LoadBytes(part)) << cut;
  }
  EXPECT_TRUE(view.Parse(whole));
}

// Numbers straight from the record: for every field of the same records, the outcome and the
// value are those of GetField's value converted to VT_I4 (stored numbers, texts that hold numbers,
// texts that do not, blobs, absent, aggregated and computed values).
TEST_F(RecordFields, NumberReadsMatchTheVariantPath) {
  const std::vector<std::uint32_t> codes = DirectReadCodes();
  int numbers = 0, converted = 0, refused = 0;
  for (const DirectReadRecord& r : kDirectReadRecords) {
    SCOPED_TRACE(r.what);
    record_ = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
    FillDirectReadRecord(*record_, host_, r);
    plat::ComPtr<ICatalogRecordText> reader;
    ASSERT_EQ(record_->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf())),
              S_OK);
    const CFieldReader fields(record_.Get());
    for (const std::uint32_t code : codes) {
      for (int index = 0; index <= 4; ++index) {
        plat::Variant value;
        const HRESULT expectedHr = record_->GetField(code, index, &value);
        const bool wasNumber = value.vt == plat::VT_I4;
        const bool expectNumber =
            SUCCEEDED(expectedHr) && (value.vt == plat::VT_I4 || SUCCEEDED(value.ChangeType(plat::VT_I4)));
        LONG number = -12345;
        const HRESULT hr = reader->GetFieldInt(code, index, &number);
        EXPECT_EQ(hr == S_OK, expectNumber) << std::hex << "0x" << code << std::dec << " index " << index;
        if (FAILED(expectedHr)) {
          EXPECT_EQ(hr, expectedHr) << std::hex << "0x" << code << std::dec << " index " << index;
        } else if (!expectNumber) {
          EXPECT_EQ(hr, S_FALSE) << std::hex << "0x" << code << std::dec << " index " << index;
          ++refused;
        }
        EXPECT_EQ(number, expectNumber ? value.lVal : 0) << std::hex << "0x" << code << std::dec << " index " << index;
        // The field reader's default stands for every value that is not a number.
        EXPECT_EQ(fields.GetInt(code, index, -99), expectNumber ? value.lVal : -99)
            << std::hex << "0x" << code << std::dec << " index " << index;
        if (expectNumber) ++(wasNumber ? numbers : converted);
      }
    }
  }
  // The records hold each kind of value the comparison is about.
  EXPECT_GT(numbers, 0);
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);

  LONG number = 7;
  plat::ComPtr<ICatalogRecordText> reader;
  ASSERT_EQ(record_->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(reader.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(reader->GetFieldInt(kFieldLabel, -1, &number), E_INVALIDARG);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(reader->GetFieldInt(kFieldLabel, kMaxFieldIndex + 1, &number), E_INVALIDARG);
  EXPECT_EQ(reader->GetFieldInt(kFieldLabel, 0, nullptr), E_POINTER);
}

// Writers in this process set texts from UTF-8 and numbers without a VARIANT. Whatever the field
// (settable or refused, record level or track, with a genre the category implies, a credits list
// that drops per-person texts) and whatever the bytes (UTF-8 or not, empty), every answer and the
// stored record bytes must be those of SetField with the VARIANT a caller made before.
TEST_F(RecordFields, DirectWritesStoreWhatTheVariantPathStores) {
  struct WriteStep {
    bool number;
    std::string text;
    std::int32_t value;
  };
  const WriteStep steps[] = {{false, "Blue Train", 0},     {false, "Caf\xC3\xA9 \xF0\x9F\x8E\xB5", 0},
                             {false, "bad \xC3( \xFF", 0}, {true, "", 7},
                             {false, "", 0},               {true, "", 0},
                             {false, "12", 0},             {true, "", -1}};
  const int indexes[] = {-1, 0, 1, 3, kMaxFieldIndex - 1, kMaxFieldIndex};
  const std::vector<std::uint32_t> codes = DirectReadCodes();
  int written = 0, refused = 0;
  for (const char* login : {"", "sync-user"}) {
    host_.login = login;
    for (const DirectReadRecord& r : kDirectReadRecords) {
      for (const std::uint32_t code : codes) {
        for (const int index : indexes) {
          SCOPED_TRACE(::testing::Message() << r.what << " login '" << login << "' 0x" << std::hex << code << std::dec
                                            << " index " << index);
          plat::ComPtr<CCatalogRecord> viaVariant = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
          plat::ComPtr<CCatalogRecord> direct = CCatalogRecord::Create(kRecordKindRecord, 0x0A312B0C, &host_);
          FillDirectReadRecord(*viaVariant, host_, r);
          FillDirectReadRecord(*direct, host_, r);
          plat::ComPtr<ICatalogRecordText> writer;
          ASSERT_EQ(direct->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(writer.ReleaseAndGetAddressOf())),
                    S_OK);
          for (const WriteStep& step : steps) {
            const HRESULT expected = step.number ? SetNumber(*viaVariant, code, index, step.value)
                                                 : SetText(*viaVariant, code, index, step.text);
            const HRESULT hr = step.number ? writer->SetFieldInt(code, index, step.value)
                                           : writer->SetFieldUtf8(code, index, step.text.data(),
                                                                  static_cast<ULONG>(step.text.size()));
            EXPECT_EQ(hr, expected) << (step.number ? "number " : "text ") << step.text << step.value;
            ++(SUCCEEDED(expected) ? written : refused);
          }
          // The change stamp holds the clock's second: the same on both when both have one.
          const bool stampedA = viaVariant->Fields().Find(kFieldModDate) != nullptr;
          const bool stampedB = direct->Fields().Find(kFieldModDate) != nullptr;
          ASSERT_EQ(stampedA, stampedB);
          if (stampedA) {
            StoreNumber(*viaVariant, kFieldModDate, 0, 1);
            StoreNumber(*direct, kFieldModDate, 0, 1);
          }
          ASSERT_EQ(SerializeRecord(*direct), SerializeRecord(*viaVariant));
        }
      }
    }
  }
  // Both kinds of outcome were compared.
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0);

  plat::ComPtr<ICatalogRecordText> writer;
  ASSERT_EQ(record_->QueryInterface(IID_ICatalogRecordText, reinterpret_cast<void**>(writer.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(writer->SetFieldUtf8(kFieldTitle, 0, nullptr, 3), E_POINTER);
  EXPECT_FALSE(Has(kFieldTitle));
  // No bytes at all are the empty text, as an empty VARIANT text is.
  EXPECT_EQ(writer->SetFieldUtf8(kFieldTitle, 0, "Kind of Blue", 12), S_OK);
  EXPECT_EQ(writer->SetFieldUtf8(kFieldTitle, 0, nullptr, 0), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldTitle, 0).Text(), "");
  // The size counts, not a terminator.
  EXPECT_EQ(writer->SetFieldUtf8(kFieldTitle, 0, "Kind of Blue", 4), S_OK);
  EXPECT_EQ(GetValue(*record_, kFieldTitle, 0).Text(), "Kind");
}

// The one-lookup traits of a code say the same as the groups they are made from, for every known
// code, every code of a group and codes no group holds.
TEST(RecordCodeTraits, AgreeWithTheGroups) {
  std::vector<std::uint32_t> codes = DirectReadCodes();
  for (std::span<const std::uint32_t> group :
       {std::span<const std::uint32_t>(codesets::kTrackText), std::span<const std::uint32_t>(codesets::kTrackNumber),
        std::span<const std::uint32_t>(codesets::kTrackFlag), std::span<const std::uint32_t>(codesets::kComputed),
        std::span<const std::uint32_t>(codesets::kNeverSettable), std::span<const std::uint32_t>(codesets::kUnstamped)})
    codes.insert(codes.end(), group.begin(), group.end());
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) codes.push_back(static_cast<std::uint32_t>(random()));
  codes.push_back(0);
  for (const std::uint32_t code : codes) {
    const std::uint32_t traits = codesets::Traits(code);
    const auto has = [&](std::uint32_t bit) { return (traits & bit) != 0; };
    SCOPED_TRACE(::testing::Message() << std::hex << "0x" << code);
    EXPECT_EQ(has(codesets::kTraitTrackText), codesets::Contains(codesets::kTrackText, code));
    EXPECT_EQ(has(codesets::kTraitTrackNumber), codesets::Contains(codesets::kTrackNumber, code));
    EXPECT_EQ(has(codesets::kTraitTrackFlag), codesets::Contains(codesets::kTrackFlag, code));
    EXPECT_EQ(has(codesets::kTraitBpm), code == kFieldBpm);
    EXPECT_EQ(has(codesets::kTraitSinglePerson), FindCreditMapping(code, nullptr, nullptr));
    EXPECT_EQ(has(codesets::kTraitSortName), code == kFieldArtistSort || code == kFieldComposerSort);
    EXPECT_EQ(has(codesets::kTraitComputed), codesets::Contains(codesets::kComputed, code));
    EXPECT_EQ(has(codesets::kTraitCddbExt), code == kFieldCddbExt);
    EXPECT_EQ(has(codesets::kTraitGenre), code == kFieldGenre);
    EXPECT_EQ(has(codesets::kTraitCreditsList), IsCreditsListCode(code));
    EXPECT_EQ(has(codesets::kTraitRecordLevelCustom), codesets::Contains(codesets::kRecordLevelCustom, code));
    EXPECT_EQ(has(codesets::kTraitPlaceFallback), code == kFieldStudio || code == kFieldVenue);
    EXPECT_EQ(traits & ~0xFFFu, 0u);
  }
}

TEST_F(RecordFields, ChangesStampTheModificationDateOncePerSave) {
  const std::int32_t before = static_cast<std::int32_t>(std::time(nullptr));
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "A"), S_OK);
  EXPECT_GE(StoredNumber(kFieldModDate), before);
  EXPECT_TRUE(record_->IsModified());

  // An older date written now is not overwritten by the next changes before a save.
  ASSERT_EQ(SetNumber(*record_, kFieldModDate, 0, 5), S_OK);
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "B"), S_OK);
  EXPECT_EQ(StoredNumber(kFieldModDate), 5);
  ASSERT_EQ(record_->Save(), S_OK);
  EXPECT_FALSE(record_->IsModified());

  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "B"), S_OK);  // the same value
  EXPECT_EQ(StoredNumber(kFieldModDate), 5);
  ASSERT_EQ(SetNumber(*record_, kFieldRating, 0, 8), S_OK);  // ratings never stamp
  ASSERT_EQ(SetNumber(*record_, kFieldLastPlayed, 0, 77), S_OK);
  EXPECT_EQ(StoredNumber(kFieldModDate), 5);
  ASSERT_EQ(SetText(*record_, kFieldArtist, 0, ""), S_OK);  // an empty new value is no change
  EXPECT_EQ(StoredNumber(kFieldModDate), 5);
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "C"), S_OK);
  EXPECT_GE(StoredNumber(kFieldModDate), before);
}

TEST_F(RecordFields, AGenreTheCategoryImpliesDoesNotStamp) {
  StoreText(*record_, kFieldCategory, 0, "rock");
  ASSERT_EQ(record_->DeleteField(kFieldModDate, 0), S_OK);
  ASSERT_EQ(record_->Save(), S_OK);
  ASSERT_EQ(SetText(*record_, kFieldGenre, 0, "Rock"), S_OK);
  EXPECT_FALSE(Has(kFieldModDate));
  ASSERT_EQ(SetText(*record_, kFieldGenre, 0, "Jazz"), S_OK);
  EXPECT_TRUE(Has(kFieldModDate));
}

TEST_F(RecordFields, SyncLoginStampsChangedAlbumRecords) {
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "A"), S_OK);
  EXPECT_FALSE(Has(kFieldSyncLoginStamp));
  host_.login = "me@example.org";
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "A"), S_OK);
  EXPECT_FALSE(Has(kFieldSyncLoginStamp));
  ASSERT_EQ(SetNumber(*record_, kFieldRating, 0, 3), S_OK);  // unstamped for the date, but a change
  EXPECT_EQ(GetValue(*record_, kFieldSyncLoginStamp, 0).Text(), "me@example.org");

  auto settings = CCatalogRecord::Create(kRecordKindSettings, 0, &host_);
  ASSERT_EQ(SetText(*settings, kFieldTitle, 0, "S"), S_OK);
  EXPECT_EQ(settings->Fields().Find(kFieldSyncLoginStamp), nullptr);
}

TEST_F(RecordFields, GetFieldAndDeleteFieldChecks) {
  plat::Variant v;
  EXPECT_EQ(record_->GetField(kFieldTitle, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(record_->GetField(kFieldTitle, 0x8000, &v), E_INVALIDARG);
  EXPECT_EQ(record_->GetField(kFieldTitle, 0x7FFF, &v), VLM_E_NO_VALUE);
  EXPECT_EQ(record_->DeleteField(kFieldTitle, 0x8000), E_INVALIDARG);
  EXPECT_EQ(record_->DeleteField(kFieldTitle, 0), S_FALSE);
  EXPECT_FALSE(record_->IsModified());
  StoreText(*record_, kFieldTitle, 0x7FFF, "edge");
  record_->OnSaved();
  EXPECT_EQ(record_->DeleteField(kFieldTitle, 0x7FFF), S_OK);
  EXPECT_TRUE(record_->IsModified());
}

TEST_F(RecordFields, ListCodesCopiesInEntryOrder) {
  StoreText(*record_, kFieldTitle, 0, "a");
  StoreText(*record_, kFieldArtist, 0, "b");
  StoreNumber(*record_, kFieldRating, 0, 1);
  ASSERT_EQ(record_->DeleteField(kFieldModDate, 0), S_OK);
  ULONG count = 99;
  DWORD codes[4] = {};
  EXPECT_EQ(record_->ListCodes(0, &count, codes), E_INVALIDARG);
  EXPECT_EQ(record_->ListCodes(2, nullptr, codes), E_INVALIDARG);
  EXPECT_EQ(record_->ListCodes(2, &count, nullptr), E_INVALIDARG);
  ASSERT_EQ(record_->ListCodes(2, &count, codes), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(codes[0], kFieldTitle);
  EXPECT_EQ(codes[1], kFieldArtist);
  ASSERT_EQ(record_->ListCodes(4, &count, codes), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(codes[2], kFieldRating);
}

TEST_F(RecordFields, HeaderExchange) {
  RecordHeader h{};
  EXPECT_EQ(record_->GetHeader(nullptr), E_INVALIDARG);
  ASSERT_EQ(record_->GetHeader(&h), S_OK);
  EXPECT_EQ(h.id, 0x0A312B0Cu);
  EXPECT_EQ(h.flags, 0u);
  EXPECT_EQ(h.reserved, 0u);
  EXPECT_EQ(record_->SetHeader(nullptr), E_INVALIDARG);
  const RecordHeader refused[] = {{0x0A312B0C, 2, 0}, {0x0A312B0C, 3, 0}, {0x0A312B0D, 1, 0}, {0x0A312B0C, 1, 1}};
  for (const RecordHeader& r : refused) EXPECT_EQ(record_->SetHeader(&r), E_NOTIMPL);
  EXPECT_FALSE(record_->IsModified());
  const RecordHeader hidden{0x0A312B0C, 1, 0};
  ASSERT_EQ(record_->SetHeader(&hidden), S_OK);
  EXPECT_TRUE(record_->IsModified());
  ASSERT_EQ(record_->GetHeader(&h), S_OK);
  EXPECT_EQ(h.flags, 1u);
}

TEST_F(RecordFields, PublicFieldNumbers) {
  plat::Variant v;
  EXPECT_EQ(record_->GetValue(1, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(record_->GetValue(1, 0x8000, &v), E_INVALIDARG);
  EXPECT_EQ(record_->GetValue(0, 0, &v), E_FAIL);
  EXPECT_EQ(record_->GetValue(120, 0, &v), E_FAIL);
  EXPECT_EQ(record_->GetValue(16, 1, &v), VLM_E_NO_VALUE);  // no TrackCount to check against
  Tracks(2);
  StoreText(*record_, kFieldTrackTitle, 2, "Second");
  ASSERT_EQ(record_->GetValue(16, 2, &v), S_OK);
  EXPECT_EQ(v.ToUtf8(), "Second");
  v.Clear();
  EXPECT_EQ(record_->GetValue(16, 3, &v), E_FAIL);
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "Album"), S_OK);
  ASSERT_EQ(record_->GetValue(1, 0, &v), S_OK);
  EXPECT_EQ(v.ToUtf8(), "Album");
  int tracks = 0;
  EXPECT_EQ(record_->GetTrackCount(nullptr), E_INVALIDARG);
  ASSERT_EQ(record_->GetTrackCount(&tracks), S_OK);
  EXPECT_EQ(tracks, 2);
}

TEST_F(RecordFields, TrackCountOutsideTheRangeMeansNoTracks) {
  for (std::int32_t stored : {0, -1, 1025}) {
    Tracks(stored);
    EXPECT_EQ(record_->TrackCount(), 0) << stored;
    EXPECT_EQ(GetValue(*record_, kFieldTour, 0).hr, tarvik::kErrNoTracks) << stored;
  }
  Tracks(1024);
  EXPECT_EQ(record_->TrackCount(), 1024);
}

class ForeignRecord final : public plat::ComObject<ForeignRecord, ICatalogRecord> {
 public:
  HRESULT SetField(DWORD, LONG, const plat::VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetField(DWORD, LONG, plat::VARIANT*) override { return E_NOTIMPL; }
  HRESULT DeleteField(DWORD, LONG) override { return E_NOTIMPL; }
  HRESULT ListCodes(ULONG, ULONG*, DWORD*) override { return E_NOTIMPL; }
  HRESULT SetPicture(const WCHAR*, DWORD, const BYTE*, ULONG) override { return E_NOTIMPL; }
  HRESULT GetPicture(const WCHAR*, DWORD, ULONG*, BYTE**) override { return E_NOTIMPL; }
  HRESULT DeletePicture(const WCHAR*, DWORD) override { return E_NOTIMPL; }
  HRESULT Save() override { return E_NOTIMPL; }
  HRESULT GetHeader(RecordHeader*) override { return E_NOTIMPL; }
  HRESULT SetHeader(const RecordHeader*) override { return E_NOTIMPL; }
  HRESULT CopyFrom(ICatalogRecord*, DWORD) override { return E_NOTIMPL; }
};

TEST_F(RecordFields, CopyFromCopiesEveryEntry) {
  auto source = CCatalogRecord::Create(kRecordKindRecord, 7, &host_);
  StoreText(*source, kFieldTitle, 0, "New title");
  StoreText(*source, kFieldProducer, 2, "Per track");
  StoreNumber(*source, kFieldOnlineId, 0, 42);
  ASSERT_EQ(source->DeleteField(kFieldModDate, 0), S_OK);
  StoreText(*record_, kFieldTitle, 0, "Old title");
  StoreText(*record_, kFieldLabel, 0, "Kept");
  ASSERT_EQ(record_->DeleteField(kFieldModDate, 0), S_OK);
  record_->OnSaved();

  EXPECT_EQ(record_->CopyFrom(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(record_->CopyFrom(source->Record(), 2), E_INVALIDARG);
  auto foreign = ForeignRecord::Make();
  EXPECT_EQ(record_->CopyFrom(foreign.Get(), 0), E_INVALIDARG);
  EXPECT_FALSE(record_->IsModified());

  ASSERT_EQ(record_->CopyFrom(source->Record(), kCopySkipOnlineId), S_OK);
  EXPECT_TRUE(record_->IsModified());
  EXPECT_EQ(GetValue(*record_, kFieldTitle, 0).Text(), "New title");
  EXPECT_EQ(GetValue(*record_, kFieldLabel, 0).Text(), "Kept");
  EXPECT_TRUE(Has(ExtendFieldCode(kFieldProducer, 2)));
  EXPECT_FALSE(Has(kFieldOnlineId));
  EXPECT_FALSE(Has(kFieldModDate));  // copying does not stamp
  ASSERT_EQ(record_->CopyFrom(source->Record(), 0), S_OK);
  EXPECT_EQ(StoredNumber(kFieldOnlineId), 42);
  ASSERT_EQ(record_->CopyFrom(record_->Record(), 0), S_OK);
  EXPECT_EQ(record_->Fields().Size(), 4u);
}

TEST_F(RecordFields, SaveGoesThroughTheDatabase) {
  EXPECT_EQ(record_->Save(), S_FALSE);
  EXPECT_EQ(host_.saves, 0);
  ASSERT_EQ(SetText(*record_, kFieldTitle, 0, "Saved"), S_OK);
  host_.saveResult = plat::VLM_E_READ_ONLY_DATABASE;
  EXPECT_EQ(record_->Save(), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_TRUE(record_->IsModified());
  host_.saveResult = S_OK;
  ASSERT_EQ(record_->Save(), S_OK);
  EXPECT_FALSE(record_->IsModified());
  EXPECT_EQ(host_.saved.at({kRecordKindRecord, 0x0A312B0C}), SerializeRecord(*record_));
  EXPECT_EQ(record_->Save(), S_FALSE);
  // A new record is saved once even without fields.
  auto fresh = CCatalogRecord::Create(kRecordKindRecord, 9, &host_);
  fresh->MarkModified();
  ASSERT_EQ(fresh->Save(), S_OK);
  EXPECT_EQ(host_.saved.at({kRecordKindRecord, 9}), (Bytes{0, 0, 0, 0}));
}

TEST_F(RecordFields, PicturesGoToTheDatabaseWithKindAndId) {
  const BYTE jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
  EXPECT_EQ(record_->SetPicture(u"", 0, jpeg, 4), E_INVALIDARG);
  EXPECT_EQ(record_->SetPicture(nullptr, 0, jpeg, 4), E_INVALIDARG);
  EXPECT_EQ(record_->SetPicture(u"cover", 0, nullptr, 4), E_INVALIDARG);
  ASSERT_EQ(record_->SetPicture(u"cover", 1, jpeg, 4), S_OK);
  EXPECT_EQ(host_.lastPictureFlags, 1u);
  ULONG size = 0;
  BYTE* bytes = nullptr;
  EXPECT_EQ(record_->GetPicture(u"cover", 0, nullptr, &bytes), E_INVALIDARG);
  EXPECT_EQ(record_->GetPicture(u"", 0, &size, &bytes), E_INVALIDARG);
  ASSERT_EQ(record_->GetPicture(u"cover", 0, &size, nullptr), S_OK);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(record_->GetPicture(u"cover", 0, &size, &bytes), S_OK);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(Bytes(bytes, bytes + size), Bytes(jpeg, jpeg + 4));
  plat::CoTaskMemFree(bytes);
  EXPECT_EQ(record_->DeletePicture(u"", 0), E_INVALIDARG);
  EXPECT_EQ(record_->DeletePicture(u"cover", 0), S_OK);
  EXPECT_TRUE(host_.pictures.empty());
}

TEST(RecordLifetime, HoldsOneDatabaseReferenceWhileItLives) {
  FakeRecordHost host;
  {
    auto record = CCatalogRecord::Create(kRecordKindRecord, 1, &host);
    EXPECT_EQ(host.refs, 1);
    plat::ComPtr<ICatalogRecordValues> values;
    ASSERT_EQ(plat::ComPtr<ICatalogRecord>(record->Record()).As(&values), S_OK);
    EXPECT_EQ(values.Get(), record->Values());
    EXPECT_EQ(host.refs, 1);
  }
  EXPECT_EQ(host.refs, 0);
}

}  // namespace
}  // namespace tarvik::testing
