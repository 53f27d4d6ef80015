// Lists of values over real catalogs: the distinct stored values of a field (grouped fields,
// skipped values, an interrupted fill resumed or restarted), lookup lists kept in the settings,
// custom field names stored with the catalog, and the settings-backed page store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "catalog_fixture.h"
#include "plat/com/com_object.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "recording_sink.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using apitest::RecordingSink;
using plat::ComPtr;
using plat::DWORD;
using tarvik::ICatalogDatabase;

namespace {

constexpr DWORD kArtist = apitest::kArtistCode;
constexpr DWORD kBookletPages = 0x017D9FA0;
constexpr DWORD kLabel = 0x05962560;
constexpr DWORD kReissueLabel = 0x88E347E0;
constexpr DWORD kCountry = 0xD21EE055;
constexpr DWORD kRecordingCountry = 0xC9518137;  // kept per track
constexpr DWORD kTrackCount = 0x7B2C5C9E;
constexpr DWORD kGenre = 0xAD003362;
constexpr DWORD kLocation = 0x7216F2F9;

using Fields = std::vector<std::pair<DWORD, plat::Variant>>;

// Answers 1 (stop) once its condition holds; counts how often it was asked.
class StopWhen final : public plat::ComObject<StopWhen, tarvik::IEnumAbortCallback> {
 public:
  explicit StopWhen(std::function<bool()> condition) : condition_(std::move(condition)) {}
  int QueryAbort() override {
    ++asked;
    return condition_() ? 1 : 0;
  }
  int asked = 0;

 private:
  std::function<bool()> condition_;
};

class FieldValuesTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(english_.ok());
  }

  // Album ids end in 0x0A: the low byte 100 would make an artist record.
  static DWORD AlbumId(int n) { return (static_cast<DWORD>(n) << 8) | 0x0A; }

  // `trackFields` go to the album's one track.
  static void AddAlbum(ICatalogDatabase* db, DWORD id, const Fields& fields, const Fields& trackFields = {}) {
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db->CreateRecord(2, id, record.ReleaseAndGetAddressOf()), plat::S_OK);
    for (const auto& [code, value] : fields) ASSERT_EQ(record->SetField(code, 0, &value), plat::S_OK) << std::hex << code;
    if (!trackFields.empty()) {
      const plat::Variant one(1);
      ASSERT_EQ(record->SetField(kTrackCount, 0, &one), plat::S_OK);
    }
    for (const auto& [code, value] : trackFields) {
      ASSERT_EQ(record->SetField(code, 1, &value), plat::S_OK) << std::hex << code;
    }
    ASSERT_EQ(record->Save(), plat::S_OK);
  }

  // Albums 1..count with the artists "Artist 00001" ... in one batch.
  static void AddArtists(ICatalogDatabase* db, int first, int count) {
    ASSERT_EQ(db->BeginBatch(), plat::S_OK);
    for (int n = first; n < first + count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "Artist %05d", n);
      AddAlbum(db, AlbumId(n), {{kArtist, plat::Variant(name)}});
    }
    ASSERT_EQ(db->EndBatch(), plat::S_OK);
  }

  static std::vector<std::string> AllValues(ICatalogDatabase* db, DWORD code) {
    RecordingSink sink;
    int total = -1, added = -1;
    FillFieldValueList(db, &sink, code, nullptr, &total, &added);
    return sink.items;
  }

  vlmtest::EnglishLibrary english_;
};

TEST_F(FieldValuesTest, ListsEachStoredTextOnceWithoutBlanksOrTheMultipleValuesMarker) {
  auto db = NewCatalog();
  const std::string marker = plat::LoadString(IDS_MULTIPLE_VALUES);
  ASSERT_FALSE(marker.empty());
  AddAlbum(db.Get(), AlbumId(1), {{kArtist, plat::Variant("Nina Simone")}, {kBookletPages, plat::Variant(12)}});
  AddAlbum(db.Get(), AlbumId(2), {{kArtist, plat::Variant("Nina Simone")}, {kBookletPages, plat::Variant(12)}});
  AddAlbum(db.Get(), AlbumId(3), {{kArtist, plat::Variant(marker)}, {kBookletPages, plat::Variant("24")}});
  AddAlbum(db.Get(), AlbumId(4), {{kArtist, plat::Variant("")}, {kBookletPages, plat::Variant(24)}});
  AddAlbum(db.Get(), AlbumId(5), {{kArtist, plat::Variant("Björk")}, {kBookletPages, plat::Variant(-3)}});

  RecordingSink sink;
  sink.items = {"left from before"};
  int total = -1, added = -1;
  EXPECT_EQ(FillFieldValueList(db.Get(), &sink, kArtist, nullptr, &total, &added), 2);
  std::vector<std::string> artists = sink.items;
  std::sort(artists.begin(), artists.end());
  EXPECT_EQ(artists, (std::vector<std::string>{"Björk", "Nina Simone"}));
  // A fresh fill empties the receiver first and reserves room for every value it may give.
  EXPECT_EQ(sink.resets, 1);
  ASSERT_EQ(sink.reserves.size(), 1u);
  EXPECT_GE(sink.reserves[0].first, 2);
  EXPECT_EQ(sink.reserves[0].second, 16);
  EXPECT_TRUE(std::all_of(sink.itemData.begin(), sink.itemData.end(), [](DWORD d) { return d == 0; }));
  // A fill that ran to its end leaves nothing to resume.
  EXPECT_EQ(total, -1);
  EXPECT_EQ(added, -1);

  // Numbers come as decimal text; a number and the same text stored as text are one value.
  std::vector<std::string> pages = AllValues(db.Get(), kBookletPages);
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"-3", "12", "24"}));
}

TEST_F(FieldValuesTest, LabelsAndCountriesAreOfferedAsGroups) {
  auto db = NewCatalog();
  AddAlbum(db.Get(), AlbumId(1), {{kLabel, plat::Variant("Blue Note")}, {kReissueLabel, plat::Variant("Verve")}});
  AddAlbum(db.Get(), AlbumId(2), {{kReissueLabel, plat::Variant("Blue Note")}, {kCountry, plat::Variant("Iceland")}});
  AddAlbum(db.Get(), AlbumId(3), {{kGenre, plat::Variant("Griot")}}, {{kRecordingCountry, plat::Variant("Mali")}});
  AddAlbum(db.Get(), AlbumId(4), {{kGenre, plat::Variant("Jazz")}});

  struct Case {
    const char* what;
    DWORD code;
    std::vector<std::string> values;
  } cases[] = {
      {"label", kLabel, {"Blue Note", "Verve"}},
      {"reissue label", kReissueLabel, {"Blue Note", "Verve"}},
      {"country", kCountry, {"Iceland", "Mali"}},
      {"recording country", kRecordingCountry, {"Iceland", "Mali"}},
      {"a field alone", kGenre, {"Griot", "Jazz"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values = AllValues(db.Get(), c.code);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, c.values) << c.what;
  }
}

TEST_F(FieldValuesTest, AnInterruptedFillResumesWhereItStoppedWhileTheTotalIsUnchanged) {
  auto db = NewCatalog();
  AddArtists(db.Get(), 1, 3000);
  const std::vector<std::string> everything = AllValues(db.Get(), kArtist);
  ASSERT_EQ(everything.size(), 3000u);

  RecordingSink sink;
  int total = -1, added = -1;
  auto stop = StopWhen::Make([&] { return sink.items.size() >= 1500; });
  const int first = FillFieldValueList(db.Get(), &sink, kArtist, stop.Get(), &total, &added);
  // The callback is asked before values 0, 1024, 2048 ...: the first chance after 1,500 values.
  EXPECT_EQ(first, 2048);
  EXPECT_EQ(total, 3000);
  EXPECT_EQ(added, 2048);
  ASSERT_EQ(sink.items.size(), 2048u);
  EXPECT_TRUE(std::equal(sink.items.begin(), sink.items.end(), everything.begin()));

  // Called again with the same counters: only the rest arrives, after the values already there.
  const int second = FillFieldValueList(db.Get(), &sink, kArtist, nullptr, &total, &added);
  EXPECT_EQ(second, 3000);
  EXPECT_EQ(sink.resets, 1);
  EXPECT_EQ(sink.reserves.back(), std::make_pair(952, 16));
  EXPECT_EQ(sink.items, everything);
  EXPECT_EQ(total, -1);
  EXPECT_EQ(added, -1);
}

TEST_F(FieldValuesTest, AnInterruptedFillStartsOverWhenTheTotalChanged) {
  auto db = NewCatalog();
  AddArtists(db.Get(), 1, 3000);
  RecordingSink sink;
  int total = -1, added = -1;
  auto stop = StopWhen::Make([&] { return sink.items.size() >= 1500; });
  FillFieldValueList(db.Get(), &sink, kArtist, stop.Get(), &total, &added);
  ASSERT_EQ(total, 3000);
  ASSERT_EQ(added, 2048);

  AddArtists(db.Get(), 3001, 1);
  const int again = FillFieldValueList(db.Get(), &sink, kArtist, nullptr, &total, &added);
  EXPECT_EQ(again, 3001);
  EXPECT_EQ(sink.resets, 2);
  EXPECT_EQ(sink.reserves.back(), std::make_pair(3001, 16));
  EXPECT_EQ(sink.items, AllValues(db.Get(), kArtist));
  EXPECT_EQ(sink.items.size(), 3001u);
}

TEST_F(FieldValuesTest, ResumingCountsValuesSharedByTwoFieldsOfAGroupOnce) {
  auto db = NewCatalog();
  // 1,200 labels "Name 0000 a" ...; every second reissue label repeats its album's label and the
  // others are new ("Name 0001 b"), so in value order repeats and new names alternate.
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  for (int n = 0; n < 1200; ++n) {
    char label[32], reissue[32];
    std::snprintf(label, sizeof label, "Name %04d a", n);
    std::snprintf(reissue, sizeof reissue, "Name %04d %c", n, n % 2 ? 'b' : 'a');
    AddAlbum(db.Get(), AlbumId(n + 1), {{kLabel, plat::Variant(label)}, {kReissueLabel, plat::Variant(reissue)}});
  }
  ASSERT_EQ(db->EndBatch(), plat::S_OK);
  const std::vector<std::string> everything = AllValues(db.Get(), kLabel);
  ASSERT_EQ(everything.size(), 1800u);

  RecordingSink sink;
  int total = -1, added = -1;
  // Asked before value 0 and 1024 of each field: the stop comes before the reissue labels' 1024th
  // value, when 512 of the 1,024 before it were new.
  auto stop = StopWhen::Make([&] { return sink.items.size() > 1200; });
  EXPECT_EQ(FillFieldValueList(db.Get(), &sink, kLabel, stop.Get(), &total, &added), 1712);
  EXPECT_EQ(total, 2400);
  EXPECT_EQ(added, 1712);
  ASSERT_EQ(sink.items.size(), 1712u);

  // The rest holds 88 repeats and 88 new names; only the new ones arrive.
  const size_t before = sink.reserves.size();
  EXPECT_EQ(FillFieldValueList(db.Get(), &sink, kLabel, nullptr, &total, &added), 1800);
  ASSERT_EQ(sink.reserves.size(), before + 1);
  EXPECT_EQ(sink.reserves.back().first, 2400 - 1712);
  EXPECT_EQ(sink.items, everything);
}

TEST_F(FieldValuesTest, AFailedQueryReportsNothingAndLeavesTheReceiverAlone) {
  // A second query on the same database object from inside the callback is refused.
  auto db = NewCatalog();
  AddArtists(db.Get(), 1, 3);
  RecordingSink inner;
  int innerTotal = 5, innerAdded = 5, innerResult = -1;
  bool asked = false;
  auto nested = StopWhen::Make([&] {
    if (!asked) {
      asked = true;
      innerResult = FillFieldValueList(db.Get(), &inner, kGenre, nullptr, &innerTotal, &innerAdded);
    }
    return false;
  });
  RecordingSink outer;
  int total = -1, added = -1;
  EXPECT_EQ(FillFieldValueList(db.Get(), &outer, kArtist, nested.Get(), &total, &added), 3);
  ASSERT_TRUE(asked);
  EXPECT_EQ(innerResult, 0);
  EXPECT_EQ(innerTotal, -1);
  EXPECT_EQ(innerAdded, -1);
  EXPECT_TRUE(inner.items.empty());
  EXPECT_EQ(inner.resets, 0);

  // A database object that opened no catalog, and no database at all.
  auto closed = NewDatabaseObject();
  RecordingSink sink;
  sink.items = {"kept"};
  for (ICatalogDatabase* target : {closed.Get(), static_cast<ICatalogDatabase*>(nullptr)}) {
    total = added = 7;
    EXPECT_EQ(FillFieldValueList(target, &sink, kArtist, nullptr, &total, &added), 0);
    EXPECT_EQ(total, -1);
    EXPECT_EQ(added, -1);
  }
  EXPECT_EQ(sink.items, std::vector<std::string>{"kept"});
}

TEST_F(FieldValuesTest, StoppingWhileTheEngineRebuildsItsIndexesLeavesNothingToResume) {
  auto db = NewCatalog();
  AddArtists(db.Get(), 1, 200);
  RecordingSink sink;
  int total = -1, added = -1;
  auto stop = StopWhen::Make([] { return true; });
  EXPECT_EQ(FillFieldValueList(db.Get(), &sink, kArtist, stop.Get(), &total, &added), 0);
  EXPECT_GE(stop->asked, 1);
  EXPECT_EQ(total, -1);
  EXPECT_EQ(added, -1);
  EXPECT_TRUE(sink.items.empty());
}

// --- Lookup lists kept in the settings ---------------------------------------------------------

TEST_F(FieldValuesTest, StoredListsAreSplitAtLineBreaks) {
  struct Case {
    const char* what;
    const char* stored;
    std::vector<std::string> items;
  } cases[] = {
      {"two items with an empty line between", "Car\n\nHome", {"Car", "", "Home"}},
      {"a final line break adds nothing", "Car\nHome\n", {"Car", "Home"}},
      {"two final line breaks add one empty item", "Car\n\n", {"Car", ""}},
      {"a lone line break", "\n", {""}},
      {"one item", "Garage", {"Garage"}},
      {"blanks are kept", " Attic ", {" Attic "}},
      {"nothing stored gives the built-in list", "", {"Car", "Home", "Work"}},
  };
  auto db = NewCatalog();
  CSettingsRecord settings(db.Get(), plat::FALSE);
  for (const Case& c : cases) {
    settings.SetSettingString("db_opts", "user_locations", c.stored);
    RecordingSink sink;
    EXPECT_EQ(FillLookupList(&settings, &sink, kLocation), static_cast<int>(c.items.size())) << c.what;
    EXPECT_EQ(sink.items, c.items) << c.what;
    EXPECT_EQ(sink.resets, 0) << c.what;
  }
}

TEST_F(FieldValuesTest, EachListReadsItsOwnKeyAndOthersKeepTheirBuiltInList) {
  auto db = NewCatalog();
  {
    CSettingsRecord settings(db.Get(), plat::FALSE);
    settings.SetSettingString("db_opts", "user_genres", "Fado\nMorna");
    settings.SetSettingString("db_opts", "user_formats", "");
    // The same key in another section is not the list.
    settings.SetSettingString("General", "user_stati", "Elsewhere");
  }
  auto reopened = OpenCatalog();
  CSettingsRecord settings(reopened.Get(), plat::TRUE);
  std::string text;
  EXPECT_EQ(*GetLookupListText(&text, &settings, kGenre), "Fado\nMorna");
  GetLookupListText(&text, &settings, 0x14197ED0);
  EXPECT_EQ(text, "Borrowed\nHeard\nLoaned\nLost\nOrdered\nOwned\nSold\nWant");
  GetLookupListText(&text, &settings, 0xAB621BC9);
  EXPECT_EQ(text.substr(0, 12), "CD\n3\" CD\n5\" ");
  GetLookupListText(&text, &settings, kArtist);
  EXPECT_EQ(text, "");
}

// --- Custom field names and the page store ------------------------------------------------------

vlmimg::CCustomPageSet NewPageSet() {
  return vlmimg::CCustomPageSet(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP,
                                IDS_CUSTOM_DATE_GROUP);
}

// Page 0 names text field 3 "Lent &to" and page 1 names it and date field 2 differently.
void StoreSamplePages(ICatalogDatabase* db) {
  vlmimg::CCustomPageSet pages = NewPageSet();
  vlmimg::CustomPageDef first;
  first.count = 1;
  first.fieldIndexes[0] = 2;
  first.labels[0] = "Lent &to";
  pages.SetPage(0, first);
  vlmimg::CustomPageDef second;
  second.count = 2;
  second.fieldIndexes[0] = 2;
  second.labels[0] = "Ignored";
  second.fieldIndexes[1] = 26;
  second.labels[1] = "Bought on";
  pages.SetPage(1, second);
  CSettingsRecord settings(db, plat::FALSE);
  CSettingsPageStore store(&settings);
  pages.Save(&store);
}

TEST_F(FieldValuesTest, DisplayNamesOfCustomFieldsComeFromThePagesStoredWithTheCatalog) {
  {
    auto db = NewCatalog();
    StoreSamplePages(db.Get());
  }
  auto db = OpenCatalog();
  struct Case {
    int label;
    const char* name;
  } cases[] = {
      {-3, "Lent to"},     // the first page that lists the field, without its mnemonic
      {-27, "Bought on"},  // found on the second page
      {-1, "Text 1"},      // listed nowhere: the group caption and number
      {-10, "Text 10"},
      {-11, "Check box 1"},
      {-25, "Memo 5"},
      {-30, "Date 5"},
      {static_cast<int>(IDS_MULTIPLE_VALUES), "(various)"},  // a string id
      {-31, ""},           // below the custom fields: a string id that does not exist
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(GetFieldDisplayName(&out, c.label, db.Get(), nullptr), &out);
    EXPECT_EQ(out, c.name) << c.label;
  }

  // Pages handed in win over the stored ones; no database gives the default captions.
  vlmimg::CCustomPageSet given = NewPageSet();
  vlmimg::CustomPageDef page;
  page.count = 1;
  page.fieldIndexes[0] = 2;
  page.labels[0] = "Shelf";
  given.SetPage(0, page);
  std::string out;
  EXPECT_EQ(*GetFieldDisplayName(&out, -3, db.Get(), &given), "Shelf");
  EXPECT_EQ(*GetFieldDisplayName(&out, -3, nullptr, nullptr), "Text 3");
}

TEST_F(FieldValuesTest, ThePageStoreKeepsEachPageUnderItsOwnName) {
  auto db = NewCatalog();
  StoreSamplePages(db.Get());
  CSettingsRecord settings(db.Get(), plat::TRUE);
  struct Case {
    const char* name;
    bool stored;
  } cases[] = {{"CustomFieldSet2", true}, {"CustomFieldSet3", true}, {"CustomFieldSet4", true},
               {"CustomFieldSet5", true}, {"CustomFieldSet1", false}, {"CustomFieldSet6", false}};
  for (const Case& c : cases) {
    plat::UINT length = 0;
    void* bytes = nullptr;
    settings.GetNamedBinary(c.name, &length, &bytes);
    EXPECT_EQ(length > 0, c.stored) << c.name;
    std::free(bytes);
  }

  CSettingsPageStore store(&settings);
  int size = -1;
  void* data = reinterpret_cast<void*>(&size);
  store.ReadPage(1, &size, &data);
  ASSERT_NE(data, nullptr);
  EXPECT_GT(size, 0);
  std::free(data);
  // Pages outside 0 to 3 have nothing.
  for (int page : {-1, 4}) {
    store.ReadPage(page, &size, &data);
    EXPECT_EQ(size, 0) << page;
    EXPECT_EQ(data, nullptr) << page;
  }
}

TEST_F(FieldValuesTest, ABlobThatCouldNotBeBuiltLeavesTheStoredPageAlone) {
  auto db = NewCatalog();
  StoreSamplePages(db.Get());
  CSettingsRecord settings(db.Get(), plat::FALSE);
  CSettingsPageStore store(&settings);
  store.WritePage(0, 0, nullptr);
  vlmimg::CCustomPageSet reloaded = NewPageSet();
  reloaded.Load(&store);
  EXPECT_EQ(reloaded.GetPage(0).count, 1);
  EXPECT_EQ(reloaded.GetPage(0).labels[0], "Lent &to");
}

}  // namespace
