// Loading pages of a real catalog into rows: disc rows and sets, track rows, query terms, the
// page's remembered selection.
#include <algorithm>
#include <chrono>
#include <future>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "albumlist/column_table.h"
#include "albumlist/row_values.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "engine/record_code_sets.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "views/catalog_request.h"
#include "vlmimg/credits.h"
#include "vlmtest/time_scale.h"

namespace albumtest {
namespace {

using plat::DWORD;
using tarvik::CTarvikListCtrl;

class LoadTest : public AlbumListTest {};

TEST_F(LoadTest, AQueryPageWithoutTermsListsDiscsAndFormsSetsInPageOrder) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  EXPECT_EQ(c->rowKind, 1);
  // The Ferrymen's three discs become set 255, the two Night Train discs set 511.
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x1001, 0x1002, 255, 511, 0x3001}));
  EXPECT_EQ(c->itemStore.Lookup(255).memberIds, (std::vector<std::uint32_t>{0x1A2B, 0x1A2C, 0x1A2D}));
  // Members in disc-number order, whatever the page order.
  EXPECT_EQ(c->itemStore.Lookup(511).memberIds, (std::vector<std::uint32_t>{0x2002, 0x2001}));
  EXPECT_EQ(c->itemStore.Lookup(0x1A2C).groupId, 255u);
  EXPECT_EQ(c->itemStore.Lookup(0x1001).groupId, 0u);
  // The loading text went to the host and was cleared afterwards.
  ASSERT_GE(host_->statusTexts.size(), 2u);
  EXPECT_EQ(host_->statusTexts[host_->statusTexts.size() - 2], plat::LoadString(5558));
  EXPECT_EQ(host_->statusTexts.back(), "");
  EXPECT_EQ(host_->attached, 1);
}

TEST_F(LoadTest, QueryTermsSelectTheDiscsWhoseValuesMatch) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  struct Case {
    const char* what;
    const char* query;
    std::vector<DWORD> rows;
  } cases[] = {
      {"one genre", "?genre=Folk", {0x1002}},
      {"genre under the catalog collation", "?genre=folk", {0x1002}},
      {"a set's discs together", "?genre=Rock", {255}},
      {"two terms intersect", "?genre=Blues&artist=Ada%20Voss", {255}},
      {"terms that exclude each other", "?genre=Blues&artist=Mara%20Olsen", {}},
      {"a value no disc has", "?genre=Polka", {}},
  };
  for (const Case& c : cases) {
    CTarvikListCtrl* control = MakeControl(PageUrl(c.query));
    EXPECT_EQ(RowIds(*control), c.rows) << c.what;
  }
}

// A shelf of `count` discs: every tenth pair a set of two (numbered in reverse page order), the
// rest single discs by a few artists, some with a year and a rating.
std::vector<DiscSpec> LoadTestShelf(int count) {
  std::vector<DiscSpec> discs;
  for (int i = 0; i < count; ++i) {
    DiscSpec d{static_cast<DWORD>(0x100 + i * 0x100 + 0x10), "Artist " + std::to_string(i % 7),
               "Title " + std::to_string(i), i % 3 ? "CD" : "LP", i % 2 ? "Rock" : "Jazz", "", i % 5 ? 1990 + i % 20 : 0,
               0, 0, {}, i % 4 ? i % 101 : -1, ""};
    if (i % 20 == 0 && i + 1 < count) d.discCount = 2, d.discNumber = 2;
    if (i % 20 == 1) {
      d.discCount = 2, d.discNumber = 1;
      d.artist = discs.back().artist, d.title = discs.back().title, d.format = discs.back().format;
    }
    discs.push_back(d);
  }
  return discs;
}

// A column's value in an item: its text, or its number as decimal text.
std::string CellValue(const tarvik::ListItem& item, const tarvik::ListItemStore& store, int column) {
  return tarvik::ListColumn(column).IsText() ? std::string(item.GetText(store, column))
                                             : std::to_string(item.GetValue(column));
}

TEST_F(LoadTest, AWholeCataloguePageShowsWhatEachRecordHolds) {
  // Large enough that its rows are read in one walk of the catalog.
  std::vector<DiscSpec> shelf = LoadTestShelf(300);
  // Texts the rows take in several ways: non-ASCII, a genre the record translates, none (the
  // category's genre), a second genre joined to the first or alone.
  for (std::size_t i = 2; i < shelf.size(); i += 10) {
    shelf[i].title += " caf\xC3\xA9 \xE2\x82\xAC";
    shelf[i + 1].genre = "newage";
    shelf[i + 2].genre = "";
    shelf[i + 2].category = "jazz";
  }
  MakeCatalog(shelf);
  for (std::size_t i = 5; i < shelf.size(); i += 10) {
    ASSERT_EQ(SetDiscText(db_.Get(), shelf[i].id, tarvik::kFieldGenre2, "Blues"), plat::S_OK);
    ASSERT_EQ(SetDiscText(db_.Get(), shelf[i + 1].id, tarvik::kFieldGenre2, "Soul"), plat::S_OK);
    ASSERT_EQ(SetDiscText(db_.Get(), shelf[i + 1].id, tarvik::kFieldGenre, ""), plat::S_OK);
  }
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const std::vector<DWORD> rows = RowIds(*c);
  EXPECT_EQ(rows.size(), 300u - 15u) << "fifteen sets of two";
  EXPECT_EQ(c->itemStore.Lookup(255).memberIds, (std::vector<std::uint32_t>{0x210, 0x110}));
  EXPECT_EQ(c->itemStore.Lookup(0x210).groupId, 255u);
  // Every disc's item holds what the disc read on its own gives, in every column.
  for (DWORD id : c->pageRecords) {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    tarvik::ListItem alone;
    c->LoadAlbumItem(record.Get(), alone);
    const tarvik::ListItem& shown = c->itemStore.Lookup(id);
    for (int column = 0; column < tarvik::kListColumnCount; ++column)
      EXPECT_EQ(CellValue(shown, c->itemStore, column), CellValue(alone, c->itemStore, column)) << id << " " << column;
    EXPECT_EQ(shown.discCount, alone.discCount) << id;
    EXPECT_EQ(shown.discNumber, alone.discNumber) << id;
    // Both ways share the row's code: the texts also as the disc's text reader gives them.
    const tarvik::CFieldReader reader(record.Get());
    for (const auto& [column, code] : {std::pair{tarvik::kColumnTitle, tarvik::kFieldTitle},
                                       std::pair{tarvik::kColumnArtist, tarvik::kFieldArtist},
                                       std::pair{tarvik::kColumnFormat, tarvik::kFieldFormat},
                                       std::pair{6, tarvik::kFieldGenre}, std::pair{3, tarvik::kFieldYear}}) {
      ASSERT_TRUE(c->itemStore.IsRequested(column)) << column;
      EXPECT_EQ(shown.GetText(c->itemStore, column), tarvik::GetDiscText(reader, code)) << id << " " << column;
    }
  }
}

TEST_F(LoadTest, TheWalkReadsCoverPicturesAsARowReadAloneDoes) {
  std::vector<DiscSpec> discs = LoadTestShelf(300);
  for (std::size_t i = 0; i < discs.size(); i += 10) discs[i].coverJpeg = SolidJpeg(40 + int(i % 7), 30, 0x336699);
  MakeCatalog(discs);
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const int cover = tarvik::kColumnCoverSize;
  c->itemStore.RequestColumns(1, &cover);
  std::unordered_map<DWORD, std::unique_ptr<tarvik::ListItem>> walked;
  std::vector<tarvik::ListItem*> stored;
  EXPECT_FALSE(c->LoadDiscItemsInOneWalk(&walked, &stored)) << "the page's rows are in the store already";
  ASSERT_EQ(walked.size(), 300u);
  int withCover = 0;
  for (const auto& [id, item] : walked) {
    ASSERT_NE(item, nullptr) << id;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    tarvik::ListItem alone;
    c->LoadAlbumItem(record.Get(), alone);
    EXPECT_EQ(item->GetValue(cover), alone.GetValue(cover)) << id;
    withCover += item->GetValue(cover) != 0;
  }
  EXPECT_EQ(withCover, 30);
}

// Writes one record field by field through the record's interface; the first refusal is kept
// with the code and index it came from.
class FieldWriter {
 public:
  FieldWriter(tarvik::ICatalogDatabase* db, DWORD id) : id_(id) {
    hr_ = db->CreateRecord(2, id, record_.ReleaseAndGetAddressOf());
  }
  void Text(DWORD code, int index, const std::string& text) { Set(code, index, plat::Variant(text)); }
  void Number(DWORD code, int index, plat::LONG number) { Set(code, index, plat::Variant(number)); }
  void Credits(DWORD listCode, const vlmimg::CCreditArray& credits) {
    plat::Variant blob;
    if (!vlmimg::CreditsToVariant(&credits, &blob)) {
      Refuse(plat::E_FAIL, listCode, 0);
      return;
    }
    Set(listCode, 0, blob);
  }
  void Picture(const char16_t* name, const std::string& bytes) {
    if (plat::FAILED(hr_)) return;
    const plat::HRESULT hr = record_->SetPicture(name, 0, reinterpret_cast<const plat::BYTE*>(bytes.data()),
                                                 static_cast<plat::ULONG>(bytes.size()));
    if (plat::FAILED(hr)) Refuse(hr, 0, 0);
  }
  plat::HRESULT Save() {
    if (plat::FAILED(hr_)) return hr_;
    const tarvik::RecordHeader header{id_, 0, 0};
    if (plat::FAILED(hr_ = record_->SetHeader(&header))) return hr_;
    return hr_ = record_->Save();
  }
  // The refused write, for a failure message.
  std::string Refused() const {
    std::ostringstream out;
    out << "code 0x" << std::hex << refusedCode_ << std::dec << " index " << refusedIndex_ << " hr 0x" << std::hex
        << static_cast<std::uint32_t>(hr_);
    return out.str();
  }

 private:
  void Set(DWORD code, int index, const plat::Variant& value) {
    if (plat::FAILED(hr_)) return;
    const plat::HRESULT hr = record_->SetField(code, index, &value);
    if (plat::FAILED(hr)) Refuse(hr, code, index);
  }
  void Refuse(plat::HRESULT hr, DWORD code, int index) {
    hr_ = hr;
    refusedCode_ = code;
    refusedIndex_ = index;
  }
  DWORD id_;
  plat::HRESULT hr_;
  DWORD refusedCode_ = 0;
  int refusedIndex_ = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record_;
};

// Texts of several kinds, turning with k: plain, non-ASCII, none, a number kept where a text is,
// blanks and separators, one text many records share, bytes that are not UTF-8.
void WriteAnyText(FieldWriter& w, DWORD code, int index, int k, const std::string& seed) {
  switch (k % 7) {
    case 0: w.Text(code, index, seed); break;
    case 1: w.Text(code, index, "caf\xC3\xA9 \xE2\x82\xAC " + seed); break;
    case 2: break;
    case 3: w.Number(code, index, 1000 + k); break;
    case 4: w.Text(code, index, " a|b\t" + seed + " "); break;
    case 5: w.Text(code, index, "Shared"); break;
    default: w.Text(code, index, "bad \x80 byte " + seed); break;
  }
}

// Numbers of several kinds, turning with k: none, small, large, negative, a text that holds a
// number, a text that holds none.
void WriteAnyNumber(FieldWriter& w, DWORD code, int index, int k) {
  switch (k % 6) {
    case 0: break;
    case 1: w.Number(code, index, 1 + k % 50); break;
    case 2: w.Number(code, index, 1000000000 + k); break;
    case 3: w.Number(code, index, -7 - k); break;
    case 4: w.Text(code, index, " " + std::to_string(40 + k) + " "); break;
    default: w.Text(code, index, "n/a"); break;
  }
}

// A long text of several kinds, turning with k: one line, two lines, a first line that is empty,
// a line break at the end only, none, non-ASCII with a bare line feed.
void WriteAnyLongText(FieldWriter& w, DWORD code, int index, int k) {
  static const char* const kTexts[] = {"one line", "first\r\nsecond", "\r\nafter a break", "last line\r\n", "",
                                       "caf\xC3\xA9\nmore"};
  const std::string text = kTexts[k % 6];
  if (!text.empty()) w.Text(code, index, text);
}

// The tracks' values of a field the record works out from its tracks, turning with k: alike on
// every track, a different one on each, one track without it, a number among texts, none.
void WriteTrackTexts(FieldWriter& w, DWORD code, int tracks, int k) {
  for (int t = 1; t <= tracks; ++t) {
    switch (k % 5) {
      case 0: w.Text(code, t, "Same"); break;
      case 1: w.Text(code, t, "v" + std::to_string(t)); break;
      case 2: if (t != 2) w.Text(code, t, "Same"); break;
      case 3: if (t == tracks) w.Number(code, t, 7); else w.Text(code, t, "7"); break;
      default: break;
    }
  }
}

void WriteTrackNumbers(FieldWriter& w, DWORD code, int tracks, int k) {
  for (int t = 1; t <= tracks; ++t) {
    switch (k % 5) {
      case 0: w.Number(code, t, 1990); break;
      case 1: w.Number(code, t, 1990 + t); break;
      case 2: if (t != 1) w.Number(code, t, 120); break;
      case 3: if (t == 1) w.Text(code, t, "5"); else w.Number(code, t, 5); break;
      default: break;
    }
  }
}

// Yes/no flags of the tracks: none stored, all set, set and clear, only some tracks holding it.
void WriteTrackFlags(FieldWriter& w, DWORD code, int tracks, int k) {
  for (int t = 1; t <= tracks; ++t) {
    switch (k % 4) {
      case 0: break;
      case 1: w.Number(code, t, 1); break;
      case 2: w.Number(code, t, t % 2); break;
      default: if (t == tracks) w.Number(code, t, 3); break;
    }
  }
}

// Bitrates of the tracks: constant, mixed constant, variable, constant beside variable, none.
void WriteBitrates(FieldWriter& w, int tracks, int k) {
  for (int t = 1; t <= tracks; ++t) {
    switch (k % 5) {
      case 0: w.Number(tarvik::kFieldBitrate, t, 320); break;
      case 1: w.Number(tarvik::kFieldBitrate, t, t == 1 ? 192 : 320); break;
      case 2: w.Number(tarvik::kFieldBitrate, t, -180 - 10 * t); break;
      case 3: w.Number(tarvik::kFieldBitrate, t, t == 1 ? 256 : -256); break;
      default: break;
    }
  }
}

// Credits for every person column: on all tracks, on some, on none; or no list at all.
void WriteCredits(FieldWriter& w, int tracks, int k) {
  if (k % 4 == 3) return;
  for (const DWORD listCode : {tarvik::kFieldProductionCredits, tarvik::kFieldAuthorCredits}) {
    vlmimg::CCreditArray credits;
    for (const tarvik::CreditMappingRow& row : tarvik::CreditMappings()) {
      if (row.listCode != listCode) continue;
      vlmimg::CCredit credit;
      credit.name = "Person " + std::to_string(row.role) + (k % 2 ? " caf\xC3\xA9" : "");
      credit.role = row.role;
      if (k % 4 == 1 && tracks > 1) credit.tracks = {0, static_cast<plat::WORD>(tracks - 1)};
      if (k % 4 == 2) credit.allTracks = 0;
      credits.push_back(credit);
    }
    w.Credits(listCode, credits);
  }
}

// One disc whose record holds a value for every column the list can show, each column's kind of
// value turning with n (and the column, so that one record mixes them): texts, long texts,
// numbers, dates, ratings, yes/no flags, values worked out from the tracks (track times and sizes,
// bitrates, per-track texts, numbers and flags, credits), sets, media and covers.
void WriteEveryColumn(FieldWriter& w, int n) {
  using namespace tarvik;
  // One record in thirteen has no tracks; one in thirty-one a track count past the tracks it holds.
  const int tracks = n % 13 == 12 ? 0 : 1 + n % 5;
  if (tracks > 0) w.Number(kFieldTrackCount, 0, n % 31 == 30 ? 1500 : tracks);
  static const char* const kArtists[] = {"The Kestrels", "Ada Voss", "", "A Tribe Apart", "Mara Olsen"};
  static const char* const kComposers[] = {"The Bach Ensemble", "", "Clara Weiss"};
  static const char* const kCategories[] = {"jazz", "rock", "", "classical", "Studio"};
  static const char* const kGenres[] = {"Rock", "newage", "misc", "", "NewAge", "Jazz"};
  static const char* const kFormats[] = {"", "CD", "LP", "SACD"};
  const std::string paths[] = {"%Summer Disc%\\music\\" + std::to_string(n), "C:\\Music\\" + std::to_string(n), "",
                               "%%x"};
  for (int column = 0; column < kListColumnCount; ++column) {
    const ListColumnDef& def = ListColumn(column);
    const int k = n + column;
    const std::string seed = "c" + std::to_string(column) + " n" + std::to_string(n % 9);
    switch (def.code) {
      // Worked out by the record from other fields, written below; or no field at all.
      case kFieldArtistSort: case kFieldComposerSort: case kFieldYear: case kFieldAlbumKind:
      case kFieldMediaLabel: case kFieldTrackSize: case kFieldTrackTime:
      case kColumnCodeBitrate: case kColumnCodeCoverSize: case kColumnCodeTrackPosition:
        continue;
      case kFieldTrackCount:
        continue;  // written above
      case kFieldArtist:
        if (*kArtists[n % 5]) w.Text(def.code, 0, kArtists[n % 5]);
        if (tracks > 1 && n % 3 == 0) w.Text(def.code, 2, "Guest");
        continue;
      case kFieldComposer:
        if (*kComposers[n % 3]) w.Text(def.code, 0, kComposers[n % 3]);
        continue;
      case kFieldCategory:
        if (*kCategories[n % 5]) w.Text(def.code, 0, kCategories[n % 5]);
        continue;
      case kFieldGenre:
        if (*kGenres[n % 6]) w.Text(def.code, 0, kGenres[n % 6]);
        continue;
      case kFieldFormat:
        if (*kFormats[n % 4]) w.Text(def.code, 0, kFormats[n % 4]);
        continue;
      case kFieldPath:
        if (!paths[n % 4].empty()) w.Text(def.code, 0, paths[n % 4]);
        continue;
      case kFieldCddbExt: {
        static const char* const kExts[] = {"YEAR: 1987", "ID3G: 17", "user text\nmore", ""};
        if (*kExts[n % 4]) w.Text(def.code, 0, kExts[n % 4]);
        continue;
      }
      case kFieldReleaseDate: {
        // A packed date with a year, one past 2027, days without a year, none, a text.
        switch (n % 5) {
          case 0: w.Number(def.code, 0, static_cast<plat::LONG>((static_cast<DWORD>(60 + n % 60) << 24) | 0x0312)); break;
          case 1: w.Number(def.code, 0, static_cast<plat::LONG>(0x81u << 24)); break;
          case 2: w.Number(def.code, 0, 300 + n % 200); break;
          case 3: w.Number(def.code, 0, 600); break;
          default: w.Text(def.code, 0, "1999"); break;
        }
        continue;
      }
      case kFieldRating:
        if (n % 6 == 5) w.Text(def.code, 0, "80");
        else if (n % 6 != 0) w.Number(def.code, 0, (n * 17) % 101);
        for (int t = 1; t <= tracks; ++t) w.Number(def.code, t, (n + t) % 101);
        continue;
      // The kind of album: at most one of the flags that name it, else live or studio from the
      // tracks.
      case kFieldSingle: case kFieldCompilation: case kFieldSoundtrack: case kFieldBootleg: {
        static const std::uint32_t kKinds[] = {kFieldSingle, kFieldCompilation, kFieldSoundtrack, kFieldBootleg};
        if (n % 6 < 4 && kKinds[n % 6] == def.code) w.Number(def.code, 0, n % 12 < 6 ? 1 : 5);
        continue;
      }
      case kFieldInCollection:
        if (n % 3 != 0) w.Number(def.code, 0, n % 3 - 1);  // none (counts as set), 0, 1
        continue;
      default:
        break;
    }
    const std::uint32_t traits = codesets::Traits(def.code);
    if (traits & codesets::kTraitSinglePerson) continue;  // credits, written below
    if (traits & codesets::kTraitTrackAggregated) {
      if (def.kind == kColumnKindFlag) WriteTrackFlags(w, def.code, tracks, k);
      else if (def.kind == kColumnKindNumber) WriteTrackNumbers(w, def.code, tracks, k);
      else WriteTrackTexts(w, def.code, tracks, k);
      // Studio and venue fall back on the tracks' recording places.
      if ((traits & codesets::kTraitPlaceFallback) && n % 4 == 0)
        for (int t = 1; t <= tracks; ++t) w.Text(kFieldTrackRecordingPlace, t, "Place " + std::to_string(t));
      continue;
    }
    // Every other field at the record's level, and per track where the column reads tracks.
    switch (def.kind) {
      case kColumnKindText: WriteAnyText(w, def.code, 0, k, seed); break;
      case kColumnKindLongText: WriteAnyLongText(w, def.code, 0, k); break;
      case kColumnKindFlag:
        if (k % 4) w.Number(def.code, 0, k % 4 == 3 ? 7 : k % 2);
        break;
      default: WriteAnyNumber(w, def.code, 0, k); break;
    }
    if (def.IsTrackValue())
      for (int t = 1; t <= tracks; ++t) WriteAnyText(w, def.code, t, k + t, seed);
  }
  for (int t = 1; t <= tracks; ++t) {
    // A track without a length (0 or -1) leaves the album without a time.
    const int length = n % 11 == 5 && t == 2 ? 0 : n % 11 == 6 && t == 1 ? -1 : (100 + 7 * t + n) * 75;
    w.Number(kFieldTrackTime, t, length);
    if (!(n % 7 == 3 && t == 2)) w.Number(kFieldTrackSize, t, 1000000 * t + n);
    w.Number(kFieldSideStart, t, t == 1 || (n % 2 && t == 3) ? 1 : 0);
    if (n % 4 == 1) w.Text(kFieldArtistList, t, "Ada Voss|\tnote|The Kestrels\tlead");
  }
  WriteBitrates(w, tracks, n);
  WriteCredits(w, tracks, n);
  // Sets: the first and second disc of two, the third of three without its number, one of one.
  switch (n % 10) {
    case 0: w.Number(kFieldTotalInSet, 0, 2); w.Number(kFieldNumInSet, 0, 1); break;
    case 1: w.Number(kFieldTotalInSet, 0, 2); w.Number(kFieldNumInSet, 0, 2); break;
    case 2: w.Number(kFieldTotalInSet, 0, 3); break;
    case 3: w.Number(kFieldTotalInSet, 0, 1); w.Number(kFieldNumInSet, 0, 1); break;
    default: break;
  }
  if (n % 3 != 2) w.Number(kFieldMediaType, 0, n % 4);
  if (n % 9 == 4) w.Number(kFieldVariousArtists, 0, 1);
  if (n % 8 == 3) w.Number(kFieldVariousComposers, 0, 1);
  if (n % 4 == 1) w.Text(kFieldGenre2, 0, "Soul");
  if (n % 5 == 0) w.Picture(u"cover", SolidJpeg(20 + n % 13, 10 + n % 7, 0x336699));
  if (n % 5 == 1) w.Picture(u"cover", "\x89PNG\r\n\x1A\n not a JPEG");
}

// The walk reads the values of a row from the record's bytes where they lie, and leaves the rest to
// the record object: over records that hold something for every column, every column of every
// row is what the record read on its own gives.
TEST_F(LoadTest, TheWalkReadsEveryColumnOfEveryKindOfRecordAsARowReadAloneDoes) {
  constexpr int kDiscs = 320;
  MakeCatalog({});
  ASSERT_EQ(db_->BeginBatch(), plat::S_OK);
  for (int n = 0; n < kDiscs; ++n) {
    FieldWriter w(db_.Get(), static_cast<DWORD>(n + 1) << 8 | 0x10);
    WriteEveryColumn(w, n);
    ASSERT_EQ(w.Save(), plat::S_OK) << "disc " << n << ": " << w.Refused();
  }
  ASSERT_EQ(db_->EndBatch(), plat::S_OK);
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  std::vector<int> every(tarvik::kListColumnCount);
  std::iota(every.begin(), every.end(), 0);
  c->itemStore.RequestColumns(static_cast<int>(every.size()), every.data());
  std::unordered_map<DWORD, std::unique_ptr<tarvik::ListItem>> walked;
  std::vector<tarvik::ListItem*> stored;
  EXPECT_FALSE(c->LoadDiscItemsInOneWalk(&walked, &stored)) << "the page's rows are in the store already";
  ASSERT_EQ(walked.size(), static_cast<std::size_t>(kDiscs));
  std::vector<std::set<std::string>> seen(tarvik::kListColumnCount);
  int wrong = 0;
  for (const auto& [id, item] : walked) {
    ASSERT_NE(item, nullptr) << std::hex << id;
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    tarvik::ListItem alone;
    c->LoadAlbumItem(record.Get(), alone);
    for (int column = 0; column < tarvik::kListColumnCount; ++column) {
      const std::string expected = CellValue(alone, c->itemStore, column);
      const std::string shown = CellValue(*item, c->itemStore, column);
      if (shown != expected && ++wrong <= 20)
        ADD_FAILURE() << "disc 0x" << std::hex << id << std::dec << " column " << column << ": walked \"" << shown
                      << "\", read alone \"" << expected << "\"";
      seen[static_cast<std::size_t>(column)].insert(expected);
    }
    EXPECT_EQ(item->discCount, alone.discCount) << std::hex << id;
    EXPECT_EQ(item->discNumber, alone.discNumber) << std::hex << id;
    EXPECT_EQ(item->mediaType, alone.mediaType) << std::hex << id;
    EXPECT_EQ(item->flags, alone.flags) << std::hex << id;
  }
  EXPECT_EQ(wrong, 0) << "cells that differ";
  // The records fill every column with more than one value: no column is compared on its default
  // alone; the album kind takes all six of its names. A disc row has no track position.
  constexpr int kColumnAlbumKind = 4;
  for (int column = 0; column < tarvik::kListColumnCount; ++column) {
    if (column == tarvik::kColumnTrackPosition) continue;
    EXPECT_GE(seen[static_cast<std::size_t>(column)].size(), column == kColumnAlbumKind ? 6u : 2u) << "column " << column;
  }
}

TEST_F(LoadTest, ACatalogueOfMoreThan65536DiscsListsEveryDisc) {
  constexpr int kDiscs = 65536 + 70;
  MakeCatalog({});
  ASSERT_EQ(db_->BeginBatch(), plat::S_OK);
  for (int i = 0; i < kDiscs; ++i) {
    DiscSpec d;
    d.id = static_cast<DWORD>(i + 1) << 8 | 0x10;
    d.title = "T" + std::to_string(i);
    ASSERT_EQ(AddDisc(db_.Get(), d), plat::S_OK) << i;
  }
  ASSERT_EQ(db_->EndBatch(), plat::S_OK);
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const std::vector<DWORD> rows = RowIds(*c);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDiscs));
  EXPECT_EQ(std::count(rows.begin(), rows.end(), static_cast<DWORD>(kDiscs) << 8 | 0x10), 1) << "the last disc";
  EXPECT_STREQ(c->itemStore.Lookup(static_cast<DWORD>(kDiscs) << 8 | 0x10).GetText(c->itemStore, tarvik::kColumnTitle),
               ("T" + std::to_string(kDiscs - 1)).c_str());
  // However long the list, one walk of the buckets lists the page's ids and loads their rows.
  auto* engine = dynamic_cast<tarvik::CTKDatabase*>(c->database.Get());
  ASSERT_NE(engine, nullptr);
  const std::uint64_t buckets = ((static_cast<DWORD>(kDiscs) << 8 | 0x10) >> 20) + 1;
  const std::uint64_t before = engine->BucketsRead();
  c->GetPageRecordIds(tarvik::ReqQueryPage, tarvik::CatalogRequest{});
  c->BuildDiscRows();
  EXPECT_EQ(c->pageRecords.size(), static_cast<std::size_t>(kDiscs));
  EXPECT_EQ(c->pageItems.size(), static_cast<std::size_t>(kDiscs));
  EXPECT_EQ(engine->BucketsRead() - before, buckets);
}

// The load holds the catalog lock a slice of time at a time: another database object saves while
// a list of 100,000 discs loads, and the list still shows every disc as it was read.
TEST_F(LoadTest, AnotherWriterSavesWhileAHundredThousandDiscsLoad) {
  constexpr int kDiscs = 100000;
  const auto discId = [](int i) { return static_cast<DWORD>(i + 1) << 8 | 0x10; };
  MakeCatalog({});
  ASSERT_EQ(db_->BeginBatch(), plat::S_OK);
  for (int i = 0; i < kDiscs; ++i) {
    DiscSpec d;
    d.id = discId(i);
    d.artist = "Before";
    d.title = "T" + std::to_string(i);
    ASSERT_EQ(AddDisc(db_.Get(), d), plat::S_OK) << i;
  }
  ASSERT_EQ(db_->EndBatch(), plat::S_OK);
  const DWORD changed = discId(kDiscs / 2);

  // The writer's database object belongs to its own thread; it opens the catalog first and saves
  // once the load holds the lock for its first slice of records: the save waits for the lock, that
  // slice ends at once, and the load waits, nothing held, until the save is done. The limit only
  // bounds a writer that hangs; it is then left to itself, with what it uses.
  struct Shared {
    std::promise<void> go, ready;
    std::promise<plat::HRESULT> saved;
  };
  const auto shared = std::make_shared<Shared>();
  std::promise<void>& go = shared->go;
  const std::shared_future<plat::HRESULT> done = shared->saved.get_future();
  std::thread writer([shared, catalog = env_.path("catalog.tkb").string(), changed] {
    plat::ComPtr<tarvik::CTKDatabase> other = tarvik::CTKDatabase::Make();
    plat::HRESULT hr = other->Open(catalog, false, false);
    shared->ready.set_value();
    shared->go.get_future().wait();
    if (plat::SUCCEEDED(hr)) hr = other->BeginBatch();
    if (plat::SUCCEEDED(hr)) {
      hr = SetDiscText(other.Get(), changed, tarvik::kFieldArtist, "Written meanwhile");
      const plat::HRESULT ended = other->EndBatch();
      if (plat::SUCCEEDED(hr)) hr = ended;
    }
    other->Close(false);
    shared->saved.set_value(hr);
  });
  const auto limit = std::chrono::milliseconds(vlmtest::ScaledMs(60000));
  if (shared->ready.get_future().wait_for(limit) != std::future_status::ready) {
    writer.detach();
    FAIL() << "the writer never opened the catalog";
  }
  bool loading = false, started = false, paused = false, savedDuringLoad = false;
  host_->onStatus = [&](const std::string& text) { loading = !text.empty(); };
  tarvik::CTKDatabase::SetSliceHooksForTesting(
      {[&] {
         if (!loading || started) return false;
         started = true;
         go.set_value();
         return true;
       },
       [&] {
         if (!started || paused) return;
         paused = true;
         savedDuringLoad = loading && done.wait_for(limit) == std::future_status::ready;
       }});
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  tarvik::CTKDatabase::SetSliceHooksForTesting({});
  host_->onStatus = nullptr;
  if (!started) go.set_value();
  if (done.wait_for(limit) != std::future_status::ready) {
    writer.detach();
    FAIL() << "the writer never ended";
  }
  writer.join();
  EXPECT_TRUE(started) << "the load read no record in slices";
  EXPECT_TRUE(savedDuringLoad);
  EXPECT_EQ(done.get(), plat::S_OK);

  const std::vector<DWORD> rows = RowIds(*c);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDiscs));
  int wrong = 0;
  for (int i = 0; i < kDiscs; ++i) {
    const tarvik::ListItem* item = c->itemStore.Find(discId(i));
    const bool right = item != nullptr && item->GetText(c->itemStore, tarvik::kColumnTitle) == "T" + std::to_string(i);
    if (!right && ++wrong <= 5) ADD_FAILURE() << "disc " << i;
  }
  EXPECT_EQ(wrong, 0);
  // The changed disc shows its artist from before or after the save, never anything else.
  const std::string artist = c->itemStore.Lookup(changed).GetText(c->itemStore, tarvik::kColumnArtist);
  EXPECT_TRUE(artist == "Before" || artist == "Written meanwhile") << artist;
}

TEST_F(LoadTest, ADiscOfASetWithoutItsPartnerOnThePageStaysAPlainRow) {
  MakeCatalog({{0x10, "A", "Half", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x11, "B", "Other", "CD", "Jazz", "", 2000, 0, 0, {"y"}, -1, ""}});
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x10, 0x11}));
  EXPECT_EQ(c->itemStore.Lookup(0x10).groupId, 0u);
}

// Discs of a set find each other by their whole "artist|title|format|count" text. The artists
// below are chosen so that the texts hash alike under h * 33 + c: a single disc beside a set, and
// two sets that differ only in their artist, must still stay apart.
TEST_F(LoadTest, SetsGroupByTheirWholeKeyNotItsHash) {
  MakeCatalog({{0x10, "MMMMMMMM", "T", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x11, "MMMMMMMM", "T", "CD", "Rock", "", 2000, 2, 2, {"x"}, -1, ""},
               {0x12, "MN\\[PCG]", "T", "CD", "Rock", "", 2000, 0, 0, {"x"}, -1, ""},
               {0x13, "ab", "T", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x14, "bA", "T", "CD", "Rock", "", 2000, 2, 1, {"x"}, -1, ""},
               {0x15, "ab", "T", "CD", "Rock", "", 2000, 2, 2, {"x"}, -1, ""},
               {0x16, "bA", "T", "CD", "Rock", "", 2000, 2, 2, {"x"}, -1, ""}});
  ASSERT_EQ(tarvik::PageKeyOfAddress("MMMMMMMM|T|CD|2"), tarvik::PageKeyOfAddress("MN\\[PCG]|T|CD|1"));
  ASSERT_EQ(tarvik::PageKeyOfAddress("ab|T|CD|2"), tarvik::PageKeyOfAddress("bA|T|CD|2"));
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const auto group = [&](DWORD id) { return c->itemStore.Lookup(id).groupId; };
  EXPECT_EQ(RowIds(*c).size(), 4u);
  EXPECT_EQ(group(0x12), 0u);
  EXPECT_NE(group(0x10), 0u);
  EXPECT_EQ(c->itemStore.Lookup(group(0x10)).memberIds, (std::vector<std::uint32_t>{0x10, 0x11}));
  EXPECT_EQ(c->itemStore.Lookup(group(0x13)).memberIds, (std::vector<std::uint32_t>{0x13, 0x15}));
  EXPECT_EQ(c->itemStore.Lookup(group(0x14)).memberIds, (std::vector<std::uint32_t>{0x14, 0x16}));
}

TEST_F(LoadTest, TheTrackViewMakesOneRowPerTrackWithPositionalIds) {
  std::vector<DiscSpec> discs = SampleShelf();
  discs[1].tracks = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  MakeCatalog(discs);
  SetStyle(2);
  CTarvikListCtrl* c = MakeControl(PageUrl("?genre=Folk"));
  EXPECT_EQ(c->rowKind, 2);
  std::vector<DWORD> expected;
  for (DWORD t = 0; t < 12; ++t) expected.push_back(1024 + t);
  EXPECT_EQ(RowIds(*c), expected);
  EXPECT_EQ(c->pageRecords, (std::vector<DWORD>{0x1002}));
}

TEST_F(LoadTest, ANinetyNineTrackAlbumGivesNinetyNineTrackRows) {
  DiscSpec disc{0x77, "Many", "Long Album", "CD", "Pop", "", 2001, 0, 0, {}, -1, ""};
  for (int t = 1; t <= 99; ++t) disc.tracks.push_back("Track " + std::to_string(t));
  MakeCatalog({disc});
  SetStyle(2);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ASSERT_EQ(c->listView.GetItemCount(), 99);
  EXPECT_EQ(c->listView.GetItemData(0), 1024u);
  EXPECT_EQ(c->listView.GetItemData(98), 1024u + 98);
  char text[64];
  const int titleColumn = static_cast<int>(std::find(c->columns.begin(), c->columns.begin() + c->columnCount, 16) - c->columns.begin());
  ASSERT_LT(titleColumn, c->columnCount);
  c->OnGetDispInfo(98, titleColumn, text, sizeof text);
  EXPECT_STREQ(text, "Track 99");
}

TEST_F(LoadTest, APageWithoutDatabaseOrAddressShowsNoRows) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  struct Case {
    const char* what;
    std::string url;
    bool withHost;
  } cases[] = {
      {"no host, so no database", PageUrl("?term=All"), false},
      {"an address that is not a catalog page", "https://example.invalid/page", true},
      {"an empty address", "", true},
  };
  for (const Case& c : cases) {
    CTarvikListCtrl* control = MakeControl(c.url, nullptr, c.withHost);
    EXPECT_EQ(control->listView.GetItemCount(), 0) << c.what;
    EXPECT_TRUE(control->listView.IsWindow()) << c.what;
    EXPECT_GT(control->listView.GetColumnCount(), 0) << c.what;
  }
}

TEST_F(LoadTest, TheRememberedSelectionAndFocusComeBackWhenTheHostAsks) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  const std::string url = PageUrl("?term=All");
  tarvik::PageState& state = tarvik::StorePageState(tarvik::PageKeyOfAddress(url));
  state.selected = {0x1002, 511};
  state.focused = 511;
  state.view = 3;
  host_->restorePageState = plat::TRUE;
  CTarvikListCtrl* c = MakeControl(url);
  EXPECT_EQ(c->view, 3);
  EXPECT_EQ(c->listView.GetItemData(c->listView.GetNextItem(-1, tarvik::LVNI_FOCUSED)), 511u);
  std::vector<DWORD> selected;
  for (int r = c->listView.GetNextItem(-1, tarvik::LVNI_SELECTED); r >= 0; r = c->listView.GetNextItem(r, tarvik::LVNI_SELECTED))
    selected.push_back(c->listView.GetItemData(r));
  EXPECT_EQ(selected, (std::vector<DWORD>{0x1002, 511}));
}

TEST_F(LoadTest, WithoutTheHostsConsentNothingIsRestored) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  const std::string url = PageUrl("?term=All");
  tarvik::PageState& state = tarvik::StorePageState(tarvik::PageKeyOfAddress(url));
  state.selected = {0x1002};
  state.focused = 0x1002;
  state.view = 0;
  host_->restorePageState = plat::FALSE;
  CTarvikListCtrl* c = MakeControl(url);
  EXPECT_EQ(c->view, 1);
  EXPECT_EQ(c->listView.GetSelectedCount(), 0);
}

TEST_F(LoadTest, ChangingTheViewKeepsTheSelectedAndFocusedDiscs) {
  MakeCatalog(SampleShelf());
  SetStyle(1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  c->listView.SetItemState(c->listView.FindItemData(0x1002), tarvik::LVIS_SELECTED, tarvik::LVIS_SELECTED);
  c->listView.SetItemState(c->listView.FindItemData(511), tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED,
                           tarvik::LVIS_SELECTED | tarvik::LVIS_FOCUSED);
  ASSERT_EQ(c->AlbumList()->SetView(3), plat::S_OK);
  EXPECT_EQ(c->view, 3);
  EXPECT_EQ(RowIds(*c), (std::vector<DWORD>{0x1001, 0x1002, 255, 511, 0x3001}));
  EXPECT_EQ(c->listView.GetItemData(c->listView.GetNextItem(-1, tarvik::LVNI_FOCUSED)), 511u);
  std::vector<DWORD> selected;
  for (int r = c->listView.GetNextItem(-1, tarvik::LVNI_SELECTED); r >= 0; r = c->listView.GetNextItem(r, tarvik::LVNI_SELECTED))
    selected.push_back(c->listView.GetItemData(r));
  EXPECT_EQ(selected, (std::vector<DWORD>{0x1002, 511}));
  // The track view builds track rows from the same page records.
  ASSERT_EQ(c->AlbumList()->SetView(2), plat::S_OK);
  EXPECT_EQ(c->rowKind, 2);
  EXPECT_EQ(c->listView.GetItemCount(), 8 * 3);
}

TEST_F(LoadTest, ARestoredFocusFarDownShowsHalfAPageBelowIt) {
  std::vector<DiscSpec> discs;
  for (DWORD i = 0; i < 60; ++i) discs.push_back({0x100 + i, "Artist " + std::to_string(i), "Title " + std::to_string(i), "CD", "Rock", "", 2000, 0, 0, {}, -1, ""});
  MakeCatalog(discs);
  SetStyle(1);
  const std::string url = PageUrl("?term=All");
  for (const auto& [focus, lastVisible] : std::vector<std::pair<DWORD, int>>{{0x100 + 30, -2}, {0x100 + 58, 59}}) {
    tarvik::PageState& state = tarvik::StorePageState(tarvik::PageKeyOfAddress(url));
    state.selected = {focus};
    state.focused = focus;
    state.view = 1;
    host_->restorePageState = plat::TRUE;
    CTarvikListCtrl* c = MakeControl(url);
    const int perPage = c->listView.GetCountPerPage();
    const int focusedRow = c->listView.GetNextItem(-1, tarvik::LVNI_FOCUSED);
    const int expectLast = lastVisible == -2 ? focusedRow + perPage / 2 : lastVisible;
    EXPECT_EQ(c->listView.GetTopIndex() + perPage - 1, expectLast) << "focus row " << focusedRow;
  }
}

}  // namespace
}  // namespace albumtest
