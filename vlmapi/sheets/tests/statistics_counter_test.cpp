// The statistics figures without a window: seconds from frames, album keys, the texts and the
// pie's shape; then the counting over real catalogs (a value in the disc field or only on some
// tracks, initial letters, sets of discs, a subset, a 1,000-album catalog slice by slice, another
// process writing between slices) and over a fake catalog larger than any fixed id buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "plat/com/variant.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/statistics_page.h"
#include "vlmtest/forwarding_database.h"

using namespace vlmapi;

namespace {

// --- Rules ---------------------------------------------------------------------------------------

TEST(StatisticsRules, FramesBecomeSecondsRoundedAboveHalfASecond) {
  // Seconds are frames divided by 75, with a remainder of 38 or more rounding up: 4538 frames are
  // 60 seconds and 38 frames, so 61. The last row guards the top of the range: 0xFFFFFFFE leaves a
  // remainder of 44 and rounds up, and adding half a second to the frames before dividing would
  // wrap in 32 bits. 0xFFFFFFFF is the mark for an unknown time and counts as zero.
  struct Case {
    const char* what;
    std::uint32_t frames;
    std::uint32_t seconds;
  } cases[] = {
      {"a minute and 38 frames rounds up", 75 * 60 + 38, 61},
      {"a minute and 37 frames rounds down", 75 * 60 + 37, 60},
      {"38 frames alone are a second", 38, 1},
      {"37 frames alone are nothing", 37, 0},
      {"exactly a second", 75, 1},
      {"no time", 0, 0},
      {"time not known", 0xFFFFFFFF, 0},
      {"the longest time that is known", 0xFFFFFFFE, 0xFFFFFFFEu / 75 + 1},
  };
  for (const Case& c : cases) EXPECT_EQ(StatisticsRules::FramesToSeconds(c.frames), c.seconds) << c.what;
}

// The totals are listed as seconds, record total, records counted, tracks, albums. Averages per
// album divide by albums, not by records: 360000 seconds over 900 albums is 400, shown as 6:40.
// Times drop the fraction, so 3725 seconds over 3 albums, 1241.67, shows 20:41, and over 10
// tracks, 372.5, shows 6:12. The empty catalog checks that zero divisors give zeros.
TEST(StatisticsRules, TextsOfTheFigures) {
  struct Case {
    const char* what;
    StatisticsTotals totals;
    bool percentage;
    StatisticsRules::Texts texts;
  } cases[] = {
      {"a quarter of the catalog", {0, 100, 25, 0, 25}, true, {"25", "0", "0.00", "0:00", "0:00", "0:00:00", "25 (25.0%)"}},
      {"without a share", {0, 100, 25, 0, 25}, false, {"25", "0", "0.00", "0:00", "0:00", "0:00:00", "25"}},
      {"an empty catalog", {}, true, {"0", "0", "0.00", "0:00", "0:00", "0:00:00", "0 (0.0%)"}},
      {"three albums of ten tracks", {3725, 7, 3, 10, 3}, true,
       {"3", "10", "3.33", "20:41", "6:12", "1:02:05", "3 (42.9%)"}},
      {"the whole catalog", {360000, 1000, 1000, 12000, 900}, true,
       {"900", "12000", "13.33", "6:40", "0:30", "100:00:00", "1000 (100.0%)"}},
  };
  for (const Case& c : cases) {
    const StatisticsRules::Texts t = StatisticsRules::FormatTotals(c.totals, c.percentage);
    EXPECT_EQ(t.albums, c.texts.albums) << c.what;
    EXPECT_EQ(t.tracks, c.texts.tracks) << c.what;
    EXPECT_EQ(t.tracksPerAlbum, c.texts.tracksPerAlbum) << c.what;
    EXPECT_EQ(t.timePerAlbum, c.texts.timePerAlbum) << c.what;
    EXPECT_EQ(t.timePerTrack, c.texts.timePerTrack) << c.what;
    EXPECT_EQ(t.totalTime, c.texts.totalTime) << c.what;
    EXPECT_EQ(t.records, c.texts.records) << c.what;
  }
}

// The pie value is the share in hundredths of a percent, so 25 of 100 is 2500. Angles are in
// sixteenths of a degree as Qt draws them: zero lies at three o'clock and positive runs
// counterclockwise, hence a start of 90 * 16 and negative spans. A value of 1 is 0.576 of a
// sixteenth and must still give a span of one. An empty and a complete share are both full
// circles, and fullShare tells them apart.
TEST(StatisticsRules, ThePieShowsTheShareClockwiseFromTwelve) {
  struct Case {
    const char* what;
    std::uint32_t counted, total;
    std::uint32_t value;
    bool full, fullShare;
    int span16;
  } cases[] = {
      {"no record total", 5, 0, 0, true, false, 0},
      {"nothing counted", 0, 100, 0, true, false, 0},
      {"a quarter", 25, 100, 2500, false, false, -90 * 16},
      {"three quarters", 75, 100, 7500, false, false, -270 * 16},
      {"a sliver still shows", 1, 10000, 1, false, false, -1},
      {"everything", 100, 100, 10000, true, true, 0},
  };
  for (const Case& c : cases) {
    StatisticsTotals totals;
    totals.recordsCounted = c.counted;
    totals.recordTotal = c.total;
    EXPECT_EQ(StatisticsRules::PieValue(totals), c.value) << c.what;
    const StatisticsRules::PieShape shape = StatisticsRules::ShapeOf(c.value);
    EXPECT_EQ(shape.full, c.full) << c.what;
    EXPECT_EQ(shape.fullShare, c.fullShare) << c.what;
    // A full circle has no meaningful angles, so the zero span in those rows is a filler and is
    // not compared.
    if (!c.full) {
      EXPECT_EQ(shape.startAngle16, 90 * 16) << c.what;
      EXPECT_EQ(shape.spanAngle16, c.span16) << c.what;
    }
  }
}

// Qt takes a single ampersand in a caption as the mark of a shortcut key and shows a doubled one
// as a plain ampersand. Each one is doubled on its own, so an existing pair becomes four.
TEST(StatisticsRules, CaptionsKeepTheirAmpersands) {
  EXPECT_EQ(StatisticsRules::EscapeMnemonics("Rock & Roll"), "Rock && Roll");
  EXPECT_EQ(StatisticsRules::EscapeMnemonics("&&"), "&&&&");
  EXPECT_EQ(StatisticsRules::EscapeMnemonics("Plain"), "Plain");
}

// --- Albums --------------------------------------------------------------------------------------

StatisticsRecord StatisticsDisc(const char* artist, const char* title, int discs, std::vector<std::uint32_t> frames = {}) {
  // The format is the same for every disc made here, so two records can differ as albums only by
  // artist, title or set size.
  return {artist, title, "CD", discs, std::move(frames)};
}

// The set size takes part in telling sets apart: a two-disc and a three-disc Box by one artist are
// two albums. For the hash rows, 65 * 33 + 98 and 66 * 33 + 65 are both 2243, so a tally that kept
// such a number instead of the text would merge the two sets into one album.
TEST(StatisticsTally, SetsCountOnceAndCopiesOfSingleDiscsEach) {
  struct Case {
    const char* what;
    std::vector<StatisticsRecord> records;
    std::uint32_t counted, albums;
  } cases[] = {
      {"three volumes of one set", {StatisticsDisc("A", "Box", 3), StatisticsDisc("A", "Box", 3), StatisticsDisc("A", "Box", 3)}, 3, 1},
      {"two copies of one disc", {StatisticsDisc("A", "One", 1), StatisticsDisc("A", "One", 1)}, 2, 2},
      {"a set size below 1 is a single disc", {StatisticsDisc("A", "One", 0), StatisticsDisc("A", "One", 1)}, 2, 2},
      {"two different sets", {StatisticsDisc("A", "Box", 2), StatisticsDisc("A", "Box", 3)}, 2, 2},
      // Under a 33-times hash "Ab" and "BA" give the same number: told apart by their text.
      {"names that a hash would merge", {StatisticsDisc("Ab", "T", 1), StatisticsDisc("BA", "T", 1)}, 2, 2},
      {"sets whose keys would collide", {StatisticsDisc("Ab", "T", 2), StatisticsDisc("BA", "T", 2)}, 2, 2},
  };
  for (const Case& c : cases) {
    CStatisticsTally tally;
    for (const StatisticsRecord& r : c.records) tally.AddRecord(r);
    EXPECT_EQ(tally.totals.recordsCounted, c.counted) << c.what;
    EXPECT_EQ(tally.totals.albums, c.albums) << c.what;
  }
}

TEST(StatisticsTally, TheAlbumsFigureIsRightAfterEveryRecordOfAMixedRun) {
  // Volumes of sets, copies of single discs and set sizes below 1 interleaved; after every record
  // the figure must equal the albums of the records so far, counted afresh.
  std::vector<StatisticsRecord> run;
  // Artist and title together repeat after 74 records: records 2 and 76 are both "B" with "T2" and
  // both single discs, so copies turn up far apart in the run.
  for (int i = 0; i < 300; ++i) {
    const std::string title = "T" + std::to_string(i % 37);
    // The test for 5 comes first, so record 35, a multiple of both, is a set of three and not a
    // size of 0.
    const int discs = i % 5 == 0 ? 3 : i % 7 == 0 ? 0 : 1;
    run.push_back(StatisticsDisc(i % 2 ? "A" : "B", title.c_str(), discs));
  }
  CStatisticsTally tally;
  for (std::size_t n = 0; n < run.size(); ++n) {
    tally.AddRecord(run[n]);
    std::map<std::string, std::uint32_t> albums;
    // The reference figure is built anew from the start of the run for each record, which is
    // quadratic but cheap at 300 records. It shares AlbumKey with the tally, so this test checks
    // the running count and not the key itself.
    for (std::size_t k = 0; k <= n; ++k) {
      std::uint32_t& count = albums[StatisticsRules::AlbumKey(run[k])];
      // A set stays at one however many volumes arrive, while each copy of a single disc,
      // including sizes below 1, adds one.
      count = run[k].discsInSet < 2 ? count + 1 : 1;
    }
    std::uint32_t expected = 0;
    for (const auto& entry : albums) expected += entry.second;
    // An assertion rather than an expectation: once the running figure is off, later records would
    // mostly repeat the same failure, so the first wrong record is the one reported.
    ASSERT_EQ(tally.totals.albums, expected) << "after record " << n;
  }
}

TEST(StatisticsTally, TracksAddTheirTimeAndTracksOfAnotherArtistNoRecord) {
  CStatisticsTally tally;
  // A track without a known time still counts as a track. The four tracks give 61 + 0 + 0 + 60 =
  // 121 seconds, each rounded before it is added.
  tally.AddRecord(StatisticsDisc("A", "One", 1, {75 * 60 + 38, 0, 0xFFFFFFFF, 75 * 60 + 37}));
  EXPECT_EQ(tally.totals.tracks, 4u);
  EXPECT_EQ(tally.totals.seconds, 121u);
  // The arguments are a number of tracks and their seconds. This path serves albums where the
  // artist is credited on some tracks, so records and albums must stay as they are.
  tally.AddTracks(2, 100);
  EXPECT_EQ(tally.totals.tracks, 6u);
  EXPECT_EQ(tally.totals.seconds, 221u);
  EXPECT_EQ(tally.totals.recordsCounted, 1u);
  EXPECT_EQ(tally.totals.albums, 1u);
  // Forgetting drops the kept album keys but not the figure reached with them.
  tally.ForgetAlbums();
  EXPECT_EQ(tally.AlbumsKept(), 0u);
  EXPECT_EQ(tally.totals.albums, 1u);
}

// --- Counting over real catalogs ---------------------------------------------------------------

constexpr plat::DWORD kStatisticsFirstAlbum = 0x10000;

// One album record of the test catalogs.
struct StatisticsAlbum {
  std::string artist;
  std::string title;
  // The value 1 is never written to the record, so such an album also tests how the counter reads
  // a missing set size.
  int discs = 1;
  // The length of this list also becomes the stored track count.
  std::vector<int> frames;                 // per track
  // May be shorter than the frames; tracks past its end get no artist.
  std::vector<std::string> trackArtists;   // per track, "" for none
  bool hidden = false;
};

// Each test gets a new, empty catalog, fills it through Store and then drives a counter over it
// with CountAll or slice by slice.
class StatisticsCounterTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    db_ = NewCatalog();
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // the pointer before closing.
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    if (db_) db_->Close();
  }

  // Stores the albums in one batch; ids from kStatisticsFirstAlbum on, 0x100 apart.
  std::vector<plat::DWORD> Store(const std::vector<StatisticsAlbum>& albums) {
    std::vector<plat::DWORD> ids;
    EXPECT_EQ(db_->BeginBatch(), plat::S_OK);
    for (const StatisticsAlbum& a : albums) {
      // The running number belongs to the fixture, not to the call, so a second Store continues
      // where the first ended: after four albums the next id is 0x10400. Tests rely on this to
      // work out ids without keeping them.
      const plat::DWORD id = kStatisticsFirstAlbum + next_++ * 0x100;
      CRecordRef ref;
      ref.id = id;
      EXPECT_EQ(db_->CreateRecord(kAlbumRecordKind, id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      // Leaves the loop rather than the function, so the batch is still ended. The returned list
      // is then shorter than the albums given.
      if (!ref.record) break;
      ref.SetText(kStatisticsArtistCode, 0, a.artist.c_str());
      ref.SetText(kStatisticsTitleCode, 0, a.title.c_str());
      ref.SetText(kStatisticsFormatCode, 0, "CD");
      if (a.discs != 1) ref.SetInt(kStatisticsDiscsInSetCode, 0, a.discs);
      ref.SetInt(kStatisticsTrackCountCode, 0, static_cast<int>(a.frames.size()));
      for (std::size_t t = 0; t < a.frames.size(); ++t) {
        // Index 0 holds the values of the whole disc, so tracks start at 1. A track's artist uses
        // the same field code as the album's artist and differs only by this index.
        ref.SetInt(kStatisticsTrackTimeCode, static_cast<int>(t + 1), a.frames[t]);
        if (t < a.trackArtists.size() && !a.trackArtists[t].empty()) {
          ref.SetText(kStatisticsArtistCode, static_cast<int>(t + 1), a.trackArtists[t].c_str());
        }
      }
      if (a.hidden) {
        // Hiding is a flag in the record's header, not a field, and has to be set before the
        // record is saved.
        const tarvik::RecordHeader header{id, tarvik::kRecordFlagHidden, 0};
        EXPECT_EQ(ref.record->SetHeader(&header), plat::S_OK);
      }
      EXPECT_EQ(ref.record->Save(), plat::S_OK);
      ids.push_back(id);
    }
    EXPECT_EQ(db_->EndBatch(), plat::S_OK);
    return ids;
  }

  // Prepares and runs the counter to its end; answers the number of slices it took.
  int CountAll(CStatisticsCounter& counter) {
    // Prepare finds the matching records and the catalog's total; the ticks then read the records.
    // Pending is asked before the first tick, so a search without matches takes no slices at all.
    counter.Prepare(db_.Get());
    int ticks = 0;
    // The limit turns a counter that never finishes into a failed expectation instead of a hanging
    // test.
    while (counter.Pending() && ticks < 100000) {
      counter.Tick(db_.Get());
      ++ticks;
    }
    return ticks;
  }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  int next_ = 0;
};

// n albums of `artist` with two tracks of a minute and 38 frames each.
std::vector<StatisticsAlbum> StatisticsAlbumsOf(const char* artist, int n, const char* titlePrefix = "Album") {
  std::vector<StatisticsAlbum> albums;
  for (int i = 0; i < n; ++i) {
    // The number in the title makes each album distinct, so albums and records come out equal. The
    // odd 38 frames make the rounding visible in the sums.
    albums.push_back({artist, std::string(titlePrefix) + " " + std::to_string(i), 1, {75 * 60 + 38, 75 * 60 + 38}, {}});
  }
  return albums;
}

TEST_F(StatisticsCounterTest, AQuarterOfTheCatalogCarriesTheArtist) {
  Store(StatisticsAlbumsOf("Lena Marwick", 25));
  Store(StatisticsAlbumsOf("Tomas Brenner", 75));
  // The name is given in lower case while the records hold capitals: the match must ignore case.
  CStatisticsCounter counter(kStatisticsArtistCode, 0, "lena marwick", 0, nullptr);
  CountAll(counter);
  const StatisticsTotals& t = counter.CatalogTotals();
  EXPECT_EQ(t.recordTotal, 100u);
  EXPECT_EQ(t.recordsCounted, 25u);
  EXPECT_EQ(t.albums, 25u);
  EXPECT_EQ(t.tracks, 50u);
  // Rounding happens per track: 50 tracks of 61 seconds are 3050, whereas adding all the frames
  // first would give about 3025.
  EXPECT_EQ(t.seconds, 50u * 61);
  EXPECT_EQ(StatisticsRules::FormatTotals(t, true).records, "25 (25.0%)");
  EXPECT_EQ(StatisticsRules::PieValue(t), 2500u);
  EXPECT_EQ(counter.AlbumsKept(), 0u) << "the albums are forgotten once the counting ends";
}

TEST_F(StatisticsCounterTest, SetsTracksOfAnArtistAndHiddenRecords) {
  const auto ids = Store({
      {"Lena Marwick", "Box", 3, {75 * 60 + 38}, {}},
      {"Lena Marwick", "Box", 3, {75 * 60 + 37}, {}},
      {"Lena Marwick", "Box", 3, {0}, {}},
      {"Lena Marwick", "Live", 1, {7500}, {}},
      {"Lena Marwick", "Live", 1, {7500}, {}},
      // Credited on two of four tracks only: those tracks and their time, no record, no album.
      {"Various Artists", "Sampler", 1, {750, 1500, 2250, 3000}, {"Lena Marwick", "", "Lena Marwick", "Tomas Brenner"}},
      {"Lena Marwick", "Hidden", 1, {7500}, {}, true},
      {"Tomas Brenner", "Other", 1, {7500}, {}},
  });
  CStatisticsCounter counter(kStatisticsArtistCode, 0, "Lena Marwick", 0, nullptr);
  counter.Prepare(db_.Get());
  // Three volumes of the box and two live copies match in the disc field. The hidden album has the
  // same artist but must not be listed.
  EXPECT_EQ(counter.DiscMatches().size(), 5u);
  EXPECT_EQ(counter.TrackMatches(), std::vector<plat::DWORD>{ids[5]});
  // The body is empty because Tick does the work and answers whether more is left.
  while (counter.Tick(db_.Get())) {
  }
  const StatisticsTotals& t = counter.CatalogTotals();
  EXPECT_EQ(t.recordTotal, 7u) << "the hidden record is not part of the catalog's total";
  EXPECT_EQ(t.recordsCounted, 5u);
  EXPECT_EQ(t.albums, 3u) << "the set once, each copy of the live album";
  EXPECT_EQ(t.tracks, 5u + 2u);
  // In order: the three box volumes, the two live copies at 7500 / 75 = 100 each, then the first
  // and third track of the sampler.
  EXPECT_EQ(t.seconds, 61u + 60u + 0u + 100u + 100u + 10u + 30u);
}

TEST_F(StatisticsCounterTest, InitialLettersAndTheWholeCatalog) {
  Store(StatisticsAlbumsOf("Lena Marwick", 3));
  Store(StatisticsAlbumsOf("Luis Ortega", 2));
  Store(StatisticsAlbumsOf("Tomas Brenner", 4));
  // With the initial flag the letter decides and the name is left empty: three albums by Lena and
  // two by Luis make five of nine.
  CStatisticsCounter byLetter(kStatisticsArtistCode, kStatisticsByInitial, "", 'L', nullptr);
  CountAll(byLetter);
  EXPECT_EQ(byLetter.CatalogTotals().recordsCounted, 5u);
  EXPECT_EQ(byLetter.CatalogTotals().recordTotal, 9u);

  // A field code of 0 selects no field and so counts the whole catalog.
  CStatisticsCounter whole(0, 0, "", 0, nullptr);
  CountAll(whole);
  EXPECT_EQ(whole.CatalogTotals().recordsCounted, 9u);
  EXPECT_EQ(whole.CatalogTotals().albums, 9u);
  EXPECT_EQ(whole.CatalogTotals().tracks, 18u);

  CStatisticsCounter nobody(kStatisticsArtistCode, 0, "Nobody", 0, nullptr);
  nobody.Prepare(db_.Get());
  EXPECT_FALSE(nobody.Pending()) << "nothing to count, nothing to wait for";
  // The total is filled in by Prepare, so a share of zero can be shown without a single slice.
  EXPECT_EQ(nobody.CatalogTotals().recordTotal, 9u);
}

TEST_F(StatisticsCounterTest, ASubsetHasFiguresOfItsOwn) {
  const auto lena = Store(StatisticsAlbumsOf("Lena Marwick", 4));
  Store(StatisticsAlbumsOf("Tomas Brenner", 4));
  // The list ends with a 0. Its third id is the seventh album stored, the third one by Tomas
  // Brenner, so the subset has three records of which two match.
  std::vector<plat::DWORD> subset = {lena[1], lena[3], kStatisticsFirstAlbum + 0x100 * 6, 0};
  CStatisticsCounter counter(kStatisticsArtistCode, 0, "Lena Marwick", 0, subset.data());
  // The host's list may go once the counter is made.
  std::fill(subset.begin(), subset.end(), 0xDEADBE00);
  // Overwriting comes before releasing on purpose: if the freed memory were still readable, a
  // counter that kept the pointer would find wrong ids instead of passing by luck.
  subset.clear();
  subset.shrink_to_fit();
  CountAll(counter);
  // The subset does not narrow the catalog's own figures; both are counted in the same run.
  EXPECT_EQ(counter.CatalogTotals().recordsCounted, 4u);
  const StatisticsTotals& s = counter.SubsetTotals();
  EXPECT_EQ(s.recordTotal, 3u);
  EXPECT_EQ(s.recordsCounted, 2u);
  EXPECT_EQ(s.albums, 2u);
  EXPECT_EQ(s.tracks, 4u);
  EXPECT_EQ(StatisticsRules::FormatTotals(s, true).records, "2 (66.7%)");
}

// Opens the catalog in this process and writes one record in a batch of its own: it can only do
// so while no other process holds the catalog's lock.
VLMTEST_CHILD_ROLE(statistics_writer) {
  // Each step has its own exit code, from 2 to 7, so a failed wait in the parent tells which call
  // was refused.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::FALSE) != plat::S_OK) return 3;
  if (db->BeginBatch() != plat::S_OK) return 4;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  // The id arrives in decimal, as std::to_string wrote it.
  const plat::DWORD id = static_cast<plat::DWORD>(std::stoul(args.at(1)));
  if (db->CreateRecord(kAlbumRecordKind, id, record.ReleaseAndGetAddressOf()) != plat::S_OK) return 5;
  const plat::Variant title("Written between slices");
  record->SetField(kStatisticsTitleCode, 0, &title);
  if (record->Save() != plat::S_OK) return 6;
  return db->EndBatch() == plat::S_OK ? 0 : 7;
}

TEST_F(StatisticsCounterTest, AThousandAlbumsGrowSliceBySliceAndTheCatalogStaysFreeBetween) {
  std::vector<StatisticsAlbum> albums;
  for (int i = 0; i < 1000; ++i) {
    albums.push_back({"Artist " + std::to_string(i % 40), "Album " + std::to_string(i), 1, {7500}, {}});
  }
  Store(albums);
  CStatisticsCounter counter(0, 0, "", 0, nullptr);
  counter.Prepare(db_.Get());
  EXPECT_EQ(counter.CatalogTotals().recordTotal, 1000u);
  EXPECT_EQ(counter.CatalogTotals().recordsCounted, 0u);
  // A slice takes 256 records, so 1000 need three full slices and a last one of 232.
  const std::uint32_t expected[] = {256, 512, 768, 1000};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const bool more = counter.Tick(db_.Get());
    EXPECT_EQ(counter.CatalogTotals().recordsCounted, expected[i]) << "slice " << i;
    EXPECT_EQ(counter.CatalogTotals().tracks, expected[i]) << "slice " << i;
    // The slice that takes the last record already answers false; no further empty call is needed
    // to learn that the count is done.
    EXPECT_EQ(more, i + 1 < std::size(expected)) << "slice " << i;
    // The new id lies above the stored ones, which end at 0x4E700, so nothing is overwritten. The
    // count still ends at 1000 because the ids were listed in Prepare, before this record existed.
    if (i == 1) {
      // Another process writes while the counting is half way: the catalog is not locked.
      auto child = vlmtest::ChildProcess::SpawnRole(
          "statistics_writer", {env_.path("catalog.tkb").string(), std::to_string(0x7F0000)});
      EXPECT_EQ(child.Wait(), 0) << child.output();
    }
  }
  EXPECT_FALSE(counter.Pending());
  EXPECT_EQ(counter.CatalogTotals().albums, 1000u);
  EXPECT_EQ(counter.CatalogTotals().seconds, 100000u);
  EXPECT_FALSE(counter.Tick(db_.Get())) << "a finished count stays finished";
  EXPECT_EQ(counter.CatalogTotals().recordsCounted, 1000u);
}

// --- A catalog larger than any fixed id buffer -------------------------------------------------

// A database that lists `total` ids and opens none of them, and notes how deep its batches are.
class StatisticsHugeCatalog final : public vlmtest::ForwardingDatabase<StatisticsHugeCatalog> {
 public:
  explicit StatisticsHugeCatalog(plat::DWORD total) : total_(total) {}
  int depth = 0;
  int deepest = 0;
  int opened = 0;

  plat::HRESULT BeginBatch() override {
    // Depth rises before it is compared, so the first batch is noted as 1 and a nested one would
    // show as 2.
    deepest = std::max(deepest, ++depth);
    return plat::S_OK;
  }
  plat::HRESULT EndBatch() override {
    --depth;
    return plat::S_OK;
  }
  plat::HRESULT ListIds(int, plat::BOOL, plat::DWORD capacity, plat::DWORD* ids, plat::DWORD* count) override {
    // Fills no more than the buffer holds but reports the full number below, so a caller with too
    // small a buffer can see that ids are missing and ask again. Ids start at 0x100 and are never
    // 0.
    for (plat::DWORD i = 0; i < std::min(capacity, total_); ++i) ids[i] = (i + 1) << 8;
    *count = total_;
    return plat::S_OK;
  }
  plat::HRESULT GetRecord(int, plat::DWORD, plat::DWORD, tarvik::ICatalogRecord**) override {
    // Attempts are counted although each fails, which lets a test check how many records a slice
    // tried.
    ++opened;
    return plat::E_FAIL;
  }
  // Every other call answers E_NOTIMPL (no inner catalog).
  plat::HRESULT GetDistinctValues(int, plat::DWORD, const plat::DWORD*, const plat::DWORD*, int, int*, plat::VARIANT**,
                                  plat::DWORD***, tarvik::IEnumAbortCallback*) override {
    // Stands for a query by value that fails while listing ids still works.
    return plat::E_FAIL;
  }

 private:
  plat::DWORD total_;
};

TEST(StatisticsCounterHuge, EveryRecordOfALargeCatalogIsListedAndUnreadableOnesAreSkipped) {
  constexpr plat::DWORD kTotal = 70000;  // more than 65,536
  auto db = StatisticsHugeCatalog::Make(kTotal);
  CStatisticsCounter counter(0, 0, "", 0, nullptr);
  counter.Prepare(db.Get());
  EXPECT_EQ(counter.CatalogTotals().recordTotal, kTotal);
  ASSERT_EQ(counter.DiscMatches().size(), kTotal);
  // The last id shows that the end of the list arrived too and not just the right number of
  // entries.
  EXPECT_EQ(counter.DiscMatches().back(), kTotal << 8);
  EXPECT_EQ(db->depth, 0);
  int ticks = 0;
  // The call that ends the loop also reads records but is not counted in ticks, hence the one
  // added below. With slices of 256, 70000 records take 274 of them, the last holding 112.
  while (counter.Tick(db.Get())) {
    ++ticks;
    EXPECT_EQ(db->depth, 0) << "no batch stays open between slices";
    if (ticks == 1) {
      EXPECT_EQ(db->opened, kStatisticsRecordsPerTick);
    }
  }
  EXPECT_EQ(ticks + 1, (static_cast<int>(kTotal) + kStatisticsRecordsPerTick - 1) / kStatisticsRecordsPerTick);
  EXPECT_EQ(db->opened, static_cast<int>(kTotal));
  // Exactly 1 says two things: the slices do read inside a batch, and they never nest one.
  EXPECT_EQ(db->deepest, 1);
  // Records that cannot be opened are passed over without ending the count, and they stay in the
  // record total.
  EXPECT_EQ(counter.CatalogTotals().recordsCounted, 0u);
}

TEST(StatisticsCounterHuge, AFailedQueryLeavesItsListEmptyAndNoDatabaseShowsZeros) {
  auto db = StatisticsHugeCatalog::Make(10);
  CStatisticsCounter byArtist(kStatisticsArtistCode, 0, "Lena Marwick", 0, nullptr);
  // The query for the artist fails, so neither list has entries and nothing is pending. The total
  // comes from listing the ids and is still 10.
  byArtist.Prepare(db.Get());
  EXPECT_TRUE(byArtist.DiscMatches().empty());
  EXPECT_TRUE(byArtist.TrackMatches().empty());
  EXPECT_FALSE(byArtist.Pending());
  EXPECT_EQ(byArtist.CatalogTotals().recordTotal, 10u);

  CStatisticsCounter none(0, 0, "", 0, nullptr);
  // Without a database both Prepare and Tick must return quietly and leave the figures at zero.
  none.Prepare(nullptr);
  EXPECT_FALSE(none.Pending());
  EXPECT_FALSE(none.Tick(nullptr));
  EXPECT_EQ(none.CatalogTotals().recordTotal, 0u);
}

}  // namespace
