// The disc edit set over real catalogs: what the pages read when records and tracks disagree,
// which records and tracks a write reaches, the per-track fields in disc mode and their track
// counts, damaged records, and the flags a commit clears.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "edit_set_fixture.h"
#include "plat/com/variant.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/disc_edit_set.h"

using namespace vlmapi;
using editsettest::EditSetCatalogTest;
using editsettest::TestEditSet;

namespace {

constexpr plat::DWORD kRecordingText = 0xCA112658;  // a per-track text
constexpr plat::DWORD kStudio = 0x89C62DD4;         // a per-track text
constexpr plat::DWORD kLive = 0x002B7B10;           // a per-track integer
constexpr plat::DWORD kBpm = 0xCE01C40B;            // a per-track integer
// This code is worked out at compile time from the field's name. The field is used at index 0
// below, so it stands for a disc-level text, unlike the per-track codes above it.
constexpr plat::DWORD kLabel = HashFieldName("label");

// The index given to GetCustomFieldCode runs through the kinds in blocks: 0 to 9 texts, 10 to 19
// check boxes, 20 to 24 memos, 25 to 29 dates. The rows take the first and last index of each
// block, so a boundary that is off by one shows up. Texts and memos belong to the text family,
// check boxes and dates to the integer family, and no row belongs to both. The disc's own fields
// and code 0 belong to neither.
TEST(EditSetFieldFamilies, PerTrackCodesAreTheRecordingAndCustomFields) {
  struct Case {
    const char* what;
    plat::DWORD code;
    bool text;
    bool number;
  } cases[] = {
      {"recording texts", kRecordingText, true, false},
      {"the text recording date", 0xD3AE945B, true, false},
      {"spars", 0xE9CF9E64, true, false},
      {"custom1", GetCustomFieldCode(0), true, false},
      {"custom10", GetCustomFieldCode(9), true, false},
      {"memo1", GetCustomFieldCode(20), true, false},
      {"memo5", GetCustomFieldCode(24), true, false},
      {"live", kLive, false, true},
      {"bpm", kBpm, false, true},
      {"the numeric recording date", 0x81E935E5, false, true},
      {"checkbox1", GetCustomFieldCode(10), false, true},
      {"checkbox10", GetCustomFieldCode(19), false, true},
      {"date1", GetCustomFieldCode(25), false, true},
      {"date5", GetCustomFieldCode(29), false, true},
      {"artist is the disc's", kFieldArtist, false, false},
      {"title is the disc's", kFieldTitle, false, false},
      {"rating is the disc's", kFieldRating, false, false},
      {"code 0", 0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPerTrackTextField(c.code), c.text) << c.what;
    EXPECT_EQ(IsPerTrackIntField(c.code), c.number) << c.what;
  }
}

// Two times are compared by local year, month and day, not by the seconds between them. The rows
// therefore include a pair almost 24 hours apart that counts as one day and a pair 6 seconds apart
// that counts as two.
TEST(EditSetDays, ADifferentDayIsTheLocalCalendarDay) {
  std::tm morning{};
  morning.tm_year = 2024 - 1900;
  morning.tm_mon = 2;
  morning.tm_mday = 9;
  morning.tm_hour = 0;
  morning.tm_min = 0;
  // Five seconds past midnight, so that `a - 6` in the last row is 23:59:59 on the day before.
  morning.tm_sec = 5;
  morning.tm_isdst = -1;
  // mktime also normalises `morning` in place and fills in its tm_isdst. The copies made from it
  // below would inherit that resolved value, so each sets the field back to -1 to let the library
  // find out whether summer time applies on its own date. Otherwise the copy a month later could
  // come out an hour off.
  const std::time_t a = std::mktime(&morning);
  std::tm late = morning;
  late.tm_hour = 23;
  late.tm_min = 59;
  late.tm_isdst = -1;
  std::tm nextYear = morning;
  nextYear.tm_year += 1;
  nextYear.tm_isdst = -1;
  std::tm nextMonth = morning;
  nextMonth.tm_mon += 1;
  nextMonth.tm_isdst = -1;
  std::tm nextDay = morning;
  nextDay.tm_mday += 1;
  nextDay.tm_isdst = -1;
  struct Case {
    const char* what;
    std::time_t b;
    plat::BOOL differ;
  } cases[] = {
      {"the same second", a, plat::FALSE},
      {"the last minute of the same day", std::mktime(&late), plat::FALSE},
      {"the next day", std::mktime(&nextDay), plat::TRUE},
      {"the same day of the next month", std::mktime(&nextMonth), plat::TRUE},
      {"the same day of the next year", std::mktime(&nextYear), plat::TRUE},
      {"a second before local midnight", a - 6, plat::TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDifferentDay(a, c.b), c.differ) << c.what;
    // The answer must not depend on which of the two times is the earlier one.
    EXPECT_EQ(IsDifferentDay(c.b, a), c.differ) << c.what << " (reversed)";
  }
}

// Index 0 of a field holds the disc's value and indexes 1 and up hold the tracks' values, whereas
// a selection entry {record, track} counts both from 0. So {0, 2} selects track 3 of the first
// record, whose values are stored at index 3. The expected values in the track-mode tests depend
// on this shift by one.
class DiscEditSetTest : public EditSetCatalogTest {
 protected:
  // An album with disc-level texts and `tracks` tracks titled "t1".."tn".
  void StoreDisc(plat::DWORD id, const char* artist, const char* title, int tracks = 0) {
    StoreAlbum(id, [&](const CRecordRef& r) {
      r.SetText(kFieldArtist, 0, artist);
      r.SetText(kFieldTitle, 0, title);
      // With `tracks` at 0 no count is stored at all, which is a different state from a stored
      // count of 0.
      if (tracks) r.SetInt(kFieldTrackCount, 0, tracks);
      for (int n = 1; n <= tracks; ++n) r.SetText(kFieldTitle, n, ("t" + std::to_string(n)).c_str());
    });
  }
  std::string Get(const CDiscEditSet& set, plat::DWORD code, const char* defaultText = "") {
    std::string out;
    // The returned string is built before `out` goes out of scope, so a result that refers into
    // that buffer is still valid when it is copied.
    return set.GetText(&out, code, defaultText);
  }
};

// A selection made of the single entry {0, -1} is turned into an empty one: the count reads 0 and
// the set works on the disc level. The table then shows that -1 has this effect only when it
// stands alone; next to another entry, the set stays in track mode.
TEST_F(DiscEditSetTest, TheMarkerIsTheLanguageLibrarysTextAndOneWholeDiscEntryIsDiscMode) {
  StoreDisc(0x101, "A", "T", 3);
  TestEditSet set;
  InitSet(set, {0x101}, {{0, -1}});
  EXPECT_EQ(set.GetMarker(), "(various)");
  EXPECT_FALSE(set.IsTrackMode());
  EXPECT_EQ(set.GetSelectionCount(), 0);
  EXPECT_EQ(set.GetSingleTrack(), -1);
  // Disc mode reads the disc level: the title of the disc, not of a track.
  EXPECT_EQ(Get(set, kFieldTitle), "T");

  // `single` is the zero-based track of a selection with one entry, and -1 in disc mode or with
  // several entries. Track 0 is a real answer, so callers have to compare with -1 and not test for
  // zero.
  struct Case {
    const char* what;
    std::vector<TrackRef> selection;
    bool trackMode;
    int single;
  } cases[] = {
      {"no selection", {}, false, -1},
      {"one track", {{0, 2}}, true, 2},
      {"track 0", {{0, 0}}, true, 0},
      {"two tracks", {{0, 0}, {0, 1}}, true, -1},
      {"a whole-disc entry among others stays a selection", {{0, -1}, {0, 1}}, true, -1},
  };
  for (const auto& c : cases) {
    TestEditSet s;
    InitSet(s, {0x101}, c.selection);
    EXPECT_EQ(s.IsTrackMode() != plat::FALSE, c.trackMode) << c.what;
    EXPECT_EQ(s.GetSingleTrack(), c.single) << c.what;
  }
}

// Two comparisons with different rules meet here. Reading a field compares exactly, so "A" and "a"
// disagree and give the marker, while the test for a volume set ignores case and still puts both
// discs in one set.
TEST_F(DiscEditSetTest, TitlesThatDifferOnlyInCaseShowTheMarkerWhileTheyStillFormOneSet) {
  StoreAlbum(0x201, [](const CRecordRef& r) {
    r.SetText(kFieldArtist, 0, "Band");
    r.SetText(kFieldTitle, 0, "A");
    r.SetText(kFieldFormat, 0, "CD");
    r.SetInt(kFieldDiscsInSet, 0, 2);
  });
  StoreAlbum(0x202, [](const CRecordRef& r) {
    r.SetText(kFieldArtist, 0, "band");
    r.SetText(kFieldTitle, 0, "a");
    r.SetText(kFieldFormat, 0, "cd");
    r.SetInt(kFieldDiscsInSet, 0, 2);
  });
  TestEditSet set;
  InitSet(set, {0x201, 0x202});
  EXPECT_EQ(Get(set, kFieldTitle), set.GetMarker());
  EXPECT_EQ(Get(set, kFieldArtist), set.GetMarker());
  EXPECT_TRUE(set.IsVolumeSet());
  std::string key;
  // The key joins its parts with bars and leaves an empty part in place, hence the two bars in a
  // row. It keeps the record's own capitals, so ignoring case is the job of whatever compares two
  // keys.
  EXPECT_EQ(GetVolumeSetKey(&key, set.GetRecord(0)), "Band||A|CD");
}

// The count is how many discs the set is said to have, not how many records are being edited:
// three records that each say 256 qualify. The accepted range is 2 to 256, and the rows sit on
// both sides of each end.
TEST_F(DiscEditSetTest, AVolumeSetNeedsSeveralRecordsWithTheSameCountOf2To256AndTheSameKey) {
  struct Album {
    const char* title;
    int discs;  // 0: not stored (reads as 1)
  };
  struct Case {
    const char* what;
    std::vector<Album> albums;
    plat::BOOL set;
  } cases[] = {
      {"one record", {{"X", 2}}, plat::FALSE},
      {"two of two", {{"X", 2}, {"x", 2}}, plat::TRUE},
      {"three of 256", {{"X", 256}, {"X", 256}, {"X", 256}}, plat::TRUE},
      {"counts of 1", {{"X", 1}, {"X", 1}}, plat::FALSE},
      {"no count stored reads as 1", {{"X", 0}, {"X", 0}}, plat::FALSE},
      {"counts above 256", {{"X", 257}, {"X", 257}}, plat::FALSE},
      {"different counts", {{"X", 2}, {"X", 3}}, plat::FALSE},
      {"different titles", {{"X", 2}, {"Y", 2}}, plat::FALSE},
      {"one differs among three", {{"X", 3}, {"x", 3}, {"Xx", 3}}, plat::FALSE},
      {"accented letters ignore case by code point", {{"\xC3\x89t\xC3\xA9", 2}, {"\xC3\xA9T\xC3\x89", 2}}, plat::TRUE},
  };
  // The id is raised before each use, so every album in every case gets a record of its own and no
  // case sees the values of an earlier one.
  plat::DWORD id = 0x1000;
  for (const auto& c : cases) {
    std::vector<plat::DWORD> ids;
    for (const Album& a : c.albums) {
      StoreAlbum(++id, [&](const CRecordRef& r) {
        r.SetText(kFieldTitle, 0, a.title);
        // A count of 0 in the table leaves the field out, to test the value the set assumes when
        // nothing is stored.
        if (a.discs) r.SetInt(kFieldDiscsInSet, 0, a.discs);
      });
      ids.push_back(id);
    }
    TestEditSet set;
    InitSet(set, ids);
    EXPECT_EQ(set.IsVolumeSet(), c.set) << c.what;
  }
}

// The disc's artist stands in for a track's when the track's is missing or empty, unless the
// various-artists flag is set. With the flag set, a track without an artist reads as empty,
// because the disc's name would be wrong for it.
TEST_F(DiscEditSetTest, ATrackWithoutItsOwnArtistShowsTheDiscsUnlessTheDiscSaysTracksHaveTheirOwn) {
  struct Case {
    const char* what;
    const char* trackArtist;  // null: none stored
    int various;              // -1: flag not stored
    const char* shown;
  } cases[] = {
      {"no track artist on a plain disc", nullptr, -1, "Disc Artist"},
      {"an empty track artist on a plain disc", "", 0, "Disc Artist"},
      {"no track artist on a various-artists disc", nullptr, 1, ""},
      {"the track's own artist", "Guest", 0, "Guest"},
      {"the track's own artist on a various-artists disc", "Guest", 1, "Guest"},
  };
  plat::DWORD id = 0x300;
  for (const auto& c : cases) {
    StoreAlbum(++id, [&](const CRecordRef& r) {
      r.SetText(kFieldArtist, 0, "Disc Artist");
      r.SetInt(kFieldTrackCount, 0, 4);
      if (c.trackArtist) r.SetText(kFieldArtist, 3, c.trackArtist);
      if (c.various >= 0) r.SetInt(kFieldVariousArtists, 0, c.various);
    });
    TestEditSet set;
    // Entry {0, 2} is the third track, whose artist was stored at index 3 above.
    InitSet(set, {id}, {{0, 2}});
    EXPECT_EQ(Get(set, kFieldArtist), c.shown) << c.what;
  }
}

// This is the writing side of the same inheritance. Typing the disc's name for a track stores an
// empty text, so the track goes on following the disc if the disc's artist is changed later. When
// the flag says tracks have their own names, an empty text would read as no artist, so the name is
// stored in full.
TEST_F(DiscEditSetTest, StoringTheDiscsOwnArtistForATrackStoresTheEmptyText) {
  struct Case {
    const char* what;
    plat::DWORD code;
    plat::DWORD flag;
    int flagValue;
    const char* typed;
    const char* stored;
  } cases[] = {
      {"the disc's artist on a plain disc", kFieldArtist, kFieldVariousArtists, 0, "Disc Name", ""},
      {"the disc's composer on a plain disc", kFieldComposer, kFieldVariousComposers, 0, "Disc Name", ""},
      {"the disc's artist on a various-artists disc", kFieldArtist, kFieldVariousArtists, 1, "Disc Name", "Disc Name"},
      {"the disc's composer with various composers", kFieldComposer, kFieldVariousComposers, 1, "Disc Name",
       "Disc Name"},
      {"another artist", kFieldArtist, kFieldVariousArtists, 0, "Guest", "Guest"},
      {"the disc's name in other case is another name", kFieldArtist, kFieldVariousArtists, 0, "disc name",
       "disc name"},
      {"the title is never inherited", kFieldTitle, 0, 0, "Disc Name", "Disc Name"},
  };
  plat::DWORD id = 0x400;
  for (const auto& c : cases) {
    StoreAlbum(++id, [&](const CRecordRef& r) {
      r.SetText(c.code, 0, "Disc Name");
      r.SetInt(kFieldTrackCount, 0, 2);
      // The track starts with a different text, so each typed value is a real change. In track
      // mode an unchanged value is not written, and the dirty check below would then fail.
      r.SetText(c.code, 2, "Old");
      // The title row has no flag, so none is stored for it.
      if (c.flag) r.SetInt(c.flag, 0, c.flagValue);
    });
    TestEditSet set;
    InitSet(set, {id}, {{0, 1}});
    set.SetText(c.code, c.typed);
    EXPECT_TRUE(set.IsDirty(0)) << c.what;
    ASSERT_TRUE(set.Commit(nullptr, nullptr)) << c.what << ": " << set.GetLastCommitErrorText();
    EXPECT_EQ(StoredText(id, c.code, 2), c.stored) << c.what;
    EXPECT_EQ(StoredText(id, c.code, 0), "Disc Name") << c.what;
  }
}

// One track is selected in each of two records, and the other tracks and the disc levels have to
// come through the commit untouched. The second half reads two tracks that the commit has made
// different.
TEST_F(DiscEditSetTest, TrackModeReadsAndWritesOnlyTheSelectedTracks) {
  StoreDisc(0x501, "A", "One", 3);
  StoreDisc(0x502, "B", "Two", 2);
  TestEditSet set;
  // Entry {0, 1} is track 2 of the first record and {1, 1} is track 2 of the second; both are
  // titled "t2", so the read gives a common value.
  InitSet(set, {0x501, 0x502}, {{0, 1}, {1, 1}});
  // "t2" on both.
  EXPECT_EQ(Get(set, kFieldTitle), "t2");
  set.SetText(kFieldTitle, set.GetMarker().c_str());
  EXPECT_FALSE(set.IsAnyDirty()) << "the marker writes nothing";
  set.SetText(kFieldTitle, "t2");
  EXPECT_FALSE(set.IsAnyDirty()) << "an unchanged value writes nothing in track mode";
  set.SetText(kFieldTitle, "Same");
  // The last argument is the integer the caller uses for "values differ". As 120 is not -1, it is
  // taken as a real value and written.
  set.SetInt(kBpm, 120, -1);
  EXPECT_TRUE(set.IsDirty(0));
  EXPECT_TRUE(set.IsDirty(1));
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  // A number of -999 is what the fixture reports where none is stored, so those rows prove that
  // the neighbouring tracks got no value. The 0 in the index 0 rows is a filler, since the loop
  // skips the number there.
  const struct {
    plat::DWORD id;
    int index;
    const char* title;
    int bpm;
  } expected[] = {
      {0x501, 0, "One", 0}, {0x501, 1, "t1", -999}, {0x501, 2, "Same", 120}, {0x501, 3, "t3", -999},
      {0x502, 0, "Two", 0}, {0x502, 1, "t1", -999}, {0x502, 2, "Same", 120},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(StoredText(e.id, kFieldTitle, e.index), e.title) << std::hex << e.id << " index " << e.index;
    // The engine answers the disc level of a per-track number itself.
    if (e.index > 0) {
      EXPECT_EQ(StoredInt(e.id, kBpm, e.index), e.bpm) << std::hex << e.id << " index " << e.index;
    }
  }
  // Tracks that now differ show the marker; integers the caller's value.
  TestEditSet other;
  // Track 1 still has the title "t1" and no bpm, while track 2 now has "Same" and 120, so both
  // fields disagree.
  InitSet(other, {0x501}, {{0, 0}, {0, 1}});
  EXPECT_EQ(Get(other, kFieldTitle), other.GetMarker());
  EXPECT_EQ(other.GetInt(kBpm, 0, -7, nullptr), -7);
  // The value equals the values-differ integer passed with it, which makes it the number
  // counterpart of the text marker. A page can hand back what it was shown without overwriting
  // anything.
  other.SetInt(kBpm, -7, -7);
  EXPECT_FALSE(other.IsAnyDirty()) << "the values-differ integer writes nothing";
}

// In disc mode a per-track field stands for the tracks of all records together, here 2 + 3 = 5.
// Reading gives a common value only if all five agree, and writing reaches each of them up to its
// record's own track count.
TEST_F(DiscEditSetTest, PerTrackFieldsInDiscModeCoverEveryTrackOfEveryRecord) {
  StoreAlbum(0x601, [](const CRecordRef& r) {
    r.SetInt(kFieldTrackCount, 0, 2);
    r.SetText(kStudio, 1, "Abbey");
    r.SetText(kStudio, 2, "Abbey");
  });
  StoreAlbum(0x602, [](const CRecordRef& r) {
    r.SetInt(kFieldTrackCount, 0, 3);
    for (int n = 1; n <= 3; ++n) r.SetText(kStudio, n, "Abbey");
    // Only track 2 of the second record is live. The other four have nothing stored and read as
    // the default 0, so the five disagree and the read below gives -1.
    r.SetInt(kLive, 2, 1);
  });
  TestEditSet set;
  InitSet(set, {0x601, 0x602});
  EXPECT_EQ(Get(set, kStudio), "Abbey");
  EXPECT_EQ(set.GetInt(kLive, 0, -1, nullptr), -1) << "one live track among five";
  set.SetText(kStudio, "Abbey");
  EXPECT_FALSE(set.IsAnyDirty()) << "every track holds the value already";
  // The second record becomes dirty as well, because its tracks 1 and 3 were not live, even though
  // track 2 already was.
  set.SetInt(kLive, 1, -1);
  EXPECT_TRUE(set.IsDirty(0)) << "the first record's tracks were not live";
  EXPECT_TRUE(set.IsDirty(1));
  set.SetText(kStudio, "Hansa");
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  // Track counts differ between the records, so each one is checked to its own last track. The
  // index just past that must still be unstored, which shows that a write does not use the larger
  // count for both.
  for (plat::DWORD id : {0x601u, 0x602u}) {
    const int tracks = id == 0x601 ? 2 : 3;
    for (int n = 1; n <= tracks; ++n) {
      EXPECT_EQ(StoredText(id, kStudio, n), "Hansa") << std::hex << id << " track " << n;
      EXPECT_EQ(StoredInt(id, kLive, n), 1) << std::hex << id << " track " << n;
    }
    // Nothing beyond the track count.
    EXPECT_EQ(StoredText(id, kStudio, tracks + 1), "<none>") << std::hex << id;
  }
}

// A count outside the range is treated as no tracks and is not cut down to the nearest limit: 1025
// does not become 1024. Such a record takes no per-track reads or writes, alone or next to a
// record with tracks.
TEST_F(DiscEditSetTest, RecordsWithATrackCountOutside1To1024HaveNoTracks) {
  // One more than the largest signed 32-bit number, kept as text so that the conversion to a
  // number is tested too.
  const plat::Variant bigText("2147483648");
  struct Case {
    const char* what;
    bool asText;
    int count;
  } cases[] = {
      {"0 tracks", false, 0},
      {"1025 tracks", false, 1025},
      {"2^31 as the 32-bit value", false, INT_MIN},
      {"a negative count", false, -3},
      {"2^31 written as text", true, 0},
  };
  plat::DWORD id = 0x700;
  for (const auto& c : cases) {
    StoreAlbum(++id, [&](const CRecordRef& r) {
      if (c.asText) {
        // The field is set directly on the record because the value has to go in as text, and
        // SetInt would store a number.
        r.record->SetField(kFieldTrackCount, 0, &bigText);
      } else {
        r.SetInt(kFieldTrackCount, 0, c.count);
      }
      // Values at the first track indexes that must not be seen.
      r.SetText(kStudio, 1, "hidden");
      r.SetInt(kLive, 1, 1);
    });
    TestEditSet alone;
    InitSet(alone, {id});
    // The two kinds differ when there are no tracks: a text read drops the caller's default and
    // gives an empty text, while an integer read does return the default.
    EXPECT_EQ(Get(alone, kStudio, "dflt"), "") << c.what << ": no tracks give the empty text, not the default";
    EXPECT_EQ(alone.GetInt(kLive, 42, -1, nullptr), 42) << c.what << ": no tracks give the default";
    alone.SetText(kStudio, "written");
    // The stored value is 1, so 0 would be a change if track 1 were reached. The record stays
    // clean because no track is visited.
    alone.SetInt(kLive, 0, -1);
    EXPECT_FALSE(alone.IsDirty(0)) << c.what;
    ASSERT_TRUE(alone.Commit(nullptr, nullptr)) << c.what;
    EXPECT_EQ(StoredText(id, kStudio, 1), "hidden") << c.what;

    // Beside a record with tracks, it adds no values.
    const plat::DWORD good = id + 0x100;
    // The ids of the broken records run from 0x701 to 0x705, so these run from 0x801 to 0x805 and
    // do not collide with them.
    StoreAlbum(good, [](const CRecordRef& r) {
      r.SetInt(kFieldTrackCount, 0, 1);
      r.SetText(kStudio, 1, "Real");
    });
    TestEditSet both;
    InitSet(both, {id, good});
    // If the broken record's track 1 were counted, "hidden" beside "Real" would give the marker,
    // and its live value of 1 beside the default 0 would give -1.
    EXPECT_EQ(Get(both, kStudio), "Real") << c.what;
    EXPECT_EQ(both.GetInt(kLive, 0, -1, nullptr), 0) << c.what;
  }
}

// The largest accepted count, with a value on the last track only. A walk that stopped one track
// short would find 1023 empty texts that agree, and would read as empty instead of as the marker.
TEST_F(DiscEditSetTest, ATrackCountOf1024IsWalkedToTheLastTrack) {
  StoreAlbum(0x801, [](const CRecordRef& r) {
    r.SetInt(kFieldTrackCount, 0, 1024);
    r.SetText(kStudio, 1024, "last");
  });
  TestEditSet set;
  InitSet(set, {0x801});
  EXPECT_EQ(Get(set, kStudio), set.GetMarker()) << "track 1024 differs from the 1023 empty ones";
  set.SetText(kStudio, "all");
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  EXPECT_EQ(StoredText(0x801, kStudio, 1), "all");
  EXPECT_EQ(StoredText(0x801, kStudio, 1024), "all");
}

// With a single record in disc mode even an unchanged text makes it dirty, so a commit saves it.
// That save also clears the hidden bit, which is how a record stored as hidden becomes visible.
TEST_F(DiscEditSetTest, OneRecordIsAlwaysWrittenAndCommittingItMakesItVisible) {
  StoreDisc(0x901, "A", "Same");
  // The last argument stores the record as hidden; the header check below confirms this before the
  // test relies on it.
  StoreAlbum(0x902, [](const CRecordRef& r) { r.SetText(kFieldTitle, 0, "Hidden"); }, true);
  ASSERT_EQ(Stored(0x902).record ? 1 : 0, 1);
  tarvik::RecordHeader header{};
  ASSERT_EQ(Stored(0x902).record->GetHeader(&header), plat::S_OK);
  ASSERT_EQ(header.flags, tarvik::kRecordFlagHidden);

  TestEditSet set;
  InitSet(set, {0x902});
  set.SetText(kFieldTitle, "Hidden");
  EXPECT_TRUE(set.IsDirty(0)) << "an unchanged value still marks the one record dirty";
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  EXPECT_FALSE(set.IsDirty(0));
  ASSERT_EQ(Stored(0x902).record->GetHeader(&header), plat::S_OK);
  EXPECT_EQ(header.flags, 0u) << "the committed record lost its hidden bit";
  // These counters go up by one for each record saved, not for each commit: the last test saves
  // two records in one commit and expects 2.
  EXPECT_EQ(set.before, 1);
  EXPECT_EQ(set.after, 1);
}

// With several records the rule changes from the single-record case: each is compared with the new
// value and only those that differ become dirty. The artist "A" is already in the first two, so
// the third is the one written.
TEST_F(DiscEditSetTest, SeveralRecordsAreWrittenOnlyWhereTheyDifferAndTheMarkerWritesNothing) {
  StoreDisc(0xA01, "A", "One");
  StoreDisc(0xA02, "A", "Two");
  StoreDisc(0xA03, "B", "One", 0);
  StoreAlbum(0xA04, [](const CRecordRef& r) { r.SetText(kFieldTitle, 0, "Hidden"); }, true);
  TestEditSet set;
  InitSet(set, {0xA01, 0xA02, 0xA03});
  set.SetText(kFieldTitle, set.GetMarker().c_str());
  EXPECT_FALSE(set.IsAnyDirty());
  set.SetText(kFieldArtist, "A");
  EXPECT_FALSE(set.IsDirty(0));
  EXPECT_FALSE(set.IsDirty(1));
  EXPECT_TRUE(set.IsDirty(2));
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  EXPECT_EQ(StoredText(0xA01, kFieldTitle), "One");
  EXPECT_EQ(StoredText(0xA02, kFieldTitle), "Two");
  EXPECT_EQ(StoredText(0xA03, kFieldArtist), "A");
}

// The field is shown as a day, so a new time on the same local day is dropped and the stored
// second is kept. This goes before the rule that one record is written even when unchanged, as the
// first row shows.
TEST_F(DiscEditSetTest, DateAddedOnTheSameLocalDayChangesNothing) {
  std::tm noon{};
  noon.tm_year = 2023 - 1900;
  noon.tm_mon = 5;
  noon.tm_mday = 15;
  // Noon leaves room on both sides: two hours later is 14:00 and an hour earlier is 11:00, both
  // still the same day, while a whole day or week later is plainly another one.
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const std::time_t stored = std::mktime(&noon);
  struct Case {
    const char* what;
    int records;
    std::time_t value;
    bool written;
  } cases[] = {
      {"one record, two hours later", 1, stored + 7200, false},
      {"one record, the next day", 1, stored + 86400, true},
      {"three records, an hour earlier", 3, stored - 3600, false},
      {"three records, a week later", 3, stored + 7 * 86400, true},
  };
  plat::DWORD id = 0xB00;
  for (const auto& c : cases) {
    std::vector<plat::DWORD> ids;
    for (int i = 0; i < c.records; ++i) {
      StoreAlbum(++id, [&](const CRecordRef& r) { r.SetInt(kFieldDateAdded, 0, static_cast<int>(stored)); });
      ids.push_back(id);
    }
    TestEditSet set;
    InitSet(set, ids);
    set.SetInt(kFieldDateAdded, static_cast<int>(c.value), -1);
    EXPECT_EQ(set.IsAnyDirty() != plat::FALSE, c.written) << c.what;
    ASSERT_TRUE(set.Commit(nullptr, nullptr)) << c.what;
    for (plat::DWORD each : ids)
      EXPECT_EQ(StoredInt(each, kFieldDateAdded), static_cast<int>(c.written ? c.value : stored)) << c.what;
  }
}

// A changed rating sets a second flag beside the dirty one. In disc mode both follow the same
// comparison, so a record that already has the rating gets neither flag, and a lone record gets
// both. In track mode only the dirty flag is set.
TEST_F(DiscEditSetTest, RatingsFlagRecordsInDiscModeOnly) {
  for (plat::DWORD id : {0xC01u, 0xC02u, 0xC03u})
    StoreAlbum(id, [&](const CRecordRef& r) {
      r.SetInt(kFieldTrackCount, 0, 2);
      // The ratings are 60, 40 and 40, so setting 60 leaves the first record alone and changes the
      // other two.
      r.SetInt(kFieldRating, 0, id == 0xC01 ? 60 : 40);
    });
  TestEditSet set;
  InitSet(set, {0xC01, 0xC02, 0xC03});
  EXPECT_EQ(set.GetInt(kFieldRating, 0, -1, nullptr), -1);
  set.SetInt(kFieldRating, -1, -1);
  EXPECT_FALSE(set.IsAnyDirty());
  set.SetInt(kFieldRating, 60, -1);
  EXPECT_FALSE(set.IsRatingChanged(0)) << "it was rated 60 already";
  EXPECT_TRUE(set.IsRatingChanged(1));
  EXPECT_TRUE(set.IsRatingChanged(2));
  ASSERT_TRUE(set.Commit(nullptr, nullptr));
  EXPECT_FALSE(set.IsRatingChanged(1)) << "commit clears the flags";

  TestEditSet one;
  InitSet(one, {0xC01});
  one.SetInt(kFieldRating, 60, -1);
  EXPECT_TRUE(one.IsRatingChanged(0)) << "one record is written and flagged even unchanged";

  TestEditSet tracks;
  InitSet(tracks, {0xC02}, {{0, 0}});
  tracks.SetInt(kFieldRating, 90, -1);
  EXPECT_TRUE(tracks.IsDirty(0));
  EXPECT_FALSE(tracks.IsRatingChanged(0)) << "track ratings send no report";
}

// The missing value counts as 1 when a write is compared, so setting 1 skips the first record.
// Setting 0 afterwards is a real change from that assumed 1 and makes the same record dirty.
TEST_F(DiscEditSetTest, InCollectionReadsAsSetWhereNoValueIsStored) {
  StoreAlbum(0xD01, [](const CRecordRef&) {});
  StoreAlbum(0xD02, [](const CRecordRef& r) { r.SetInt(kFieldInCollection, 0, 0); });
  TestEditSet set;
  InitSet(set, {0xD01, 0xD02});
  set.SetInt(kFieldInCollection, 1, -1);
  EXPECT_FALSE(set.IsDirty(0)) << "a missing value counts as in the collection";
  EXPECT_TRUE(set.IsDirty(1));
  set.SetInt(kFieldInCollection, 0, -1);
  EXPECT_TRUE(set.IsDirty(0));
}

// The sources are asked in order: the layout stored in the record, then `init_layout` in the
// settings, then whether the category is "Classical" in any case. A -1 in either of the first two
// means undecided and passes the question on. The first row shows the order, since a stored 0 wins
// over both a setting of 1 and a classical category.
TEST_F(DiscEditSetTest, TheClassicalLayoutComesFromTheRecordTheSettingsOrTheCategory) {
  struct Case {
    const char* what;
    int layout;  // -2: not stored
    int initLayout;
    const char* category;
    int expected;
  } cases[] = {
      {"the record's own layout", 0, 1, "Classical", 0},
      {"the record's own classical layout", 1, 0, "", 1},
      {"a stored -1 falls to the settings", -1, 1, "", 1},
      {"the settings' layout", -2, 0, "CLASSICAL", 0},
      {"the category ignoring case", -2, -1, "cLaSsIcAl", 1},
      {"another category", -2, -1, "Classic", 0},
  };
  plat::DWORD id = 0xE00;
  // The settings are kept in the same catalog and shared by all rows, so each row writes its own
  // `init_layout` before reading.
  CSettingsRecord settings(db_.Get(), plat::FALSE);
  for (const auto& c : cases) {
    StoreAlbum(++id, [&](const CRecordRef& r) {
      if (c.layout != -2) r.SetInt(kFieldClassicalLayout, 0, c.layout);
      r.SetText(kFieldCategory, 0, c.category);
    });
    settings.SetNamedInt("init_layout", c.initLayout);
    TestEditSet set;
    InitSet(set, {id});
    // The default is -5 and the values-differ integer -6, neither of which is a layout. A read
    // that fell through to one of them could not pass for a real answer.
    EXPECT_EQ(set.GetInt(kFieldClassicalLayout, -5, -6, &settings), c.expected) << c.what;
  }
  // Without settings the category decides.
  TestEditSet noSettings;
  // Record 0xE05 comes from the fifth row, which has no stored layout and a classical category.
  // The ids follow the order of the rows, so a row inserted before it would make this read another
  // record.
  InitSet(noSettings, {0xE05});
  EXPECT_EQ(noSettings.GetInt(kFieldClassicalLayout, -5, -6, nullptr), 1);
  // Records that disagree give the caller's value.
  TestEditSet mixed;
  // The first two rows stored the layouts 0 and 1 in their records.
  InitSet(mixed, {0xE01, 0xE02});
  EXPECT_EQ(mixed.GetInt(kFieldClassicalLayout, -5, -6, &settings), -6);
}

TEST_F(DiscEditSetTest, TenRecordsWithDifferentValuesInEveryFieldShowTheMarkerAndTakeOneValue) {
  const plat::DWORD texts[] = {kFieldArtist, kFieldComposer, kFieldTitle, kFieldFormat, kFieldCategory, kLabel};
  const plat::DWORD numbers[] = {kFieldRating, kFieldDiscsInSet, kFieldInCollection, kFieldDateAdded};
  std::vector<plat::DWORD> ids;
  for (int i = 0; i < 10; ++i) {
    const plat::DWORD id = 0xF01 + static_cast<plat::DWORD>(i);
    StoreAlbum(id, [&](const CRecordRef& r) {
      for (plat::DWORD code : texts) r.SetText(code, 0, ("v" + std::to_string(i)).c_str());
      // The numbers run from 1 to 900001 in steps of 100000. A step is longer than the 86400
      // seconds of a day, so the dates added differ by day too, not just by second.
      for (plat::DWORD code : numbers) r.SetInt(code, 0, i * 100000 + 1);
      r.SetInt(kFieldTrackCount, 0, i + 1);
      // Record i has i + 1 tracks, which makes 55 in all, and the tracks of one record share their
      // values. The disagreement therefore lies between records and not within one.
      for (int n = 1; n <= i + 1; ++n) {
        r.SetText(kStudio, n, ("s" + std::to_string(i)).c_str());
        r.SetInt(kBpm, n, i);
      }
    });
    ids.push_back(id);
  }
  TestEditSet set;
  InitSet(set, ids);
  for (plat::DWORD code : texts) EXPECT_EQ(Get(set, code), set.GetMarker()) << std::hex << code;
  for (plat::DWORD code : numbers) EXPECT_EQ(set.GetInt(code, 0, -77, nullptr), -77) << std::hex << code;
  EXPECT_EQ(Get(set, kStudio), set.GetMarker());
  EXPECT_EQ(set.GetInt(kBpm, 0, -77, nullptr), -77);
  EXPECT_FALSE(set.IsVolumeSet());
  for (plat::DWORD code : texts) set.SetText(code, set.GetMarker().c_str());
  for (plat::DWORD code : numbers) set.SetInt(code, -77, -77);
  set.SetText(kStudio, set.GetMarker().c_str());
  set.SetInt(kBpm, -77, -77);
  EXPECT_FALSE(set.IsAnyDirty()) << "the marker and the values-differ integer keep ten different values";

  // One text and one number are changed for all ten records. The other fields were handed back as
  // the marker or -77, so each record must keep its own value for them, as the artist check in the
  // loop confirms.
  set.SetText(kFieldTitle, "One Title");
  set.SetInt(kBpm, 128, -77);
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(StoredText(ids[i], kFieldTitle), "One Title") << i;
    EXPECT_EQ(StoredText(ids[i], kFieldArtist), "v" + std::to_string(i)) << i;
    // Index i + 1 is the last track of each record, so this also shows that the write reached the
    // end of every track list.
    EXPECT_EQ(StoredInt(ids[i], kBpm, i + 1), 128) << i;
  }
  // The set is read again without a new Init, so it has to see the values it has just committed.
  EXPECT_EQ(Get(set, kFieldTitle), "One Title");
}

// A value of the wrong kind counts as missing, so the caller's default is used in its place. The
// damage is held to its own field and record: the good record next to it still reads and saves
// normally.
TEST_F(DiscEditSetTest, DamagedRecordsReadAsTheirDefaults) {
  // Values of the wrong kind where the pages expect text or numbers.
  const unsigned char bytes[] = {0xFF, 0x00, 0x80};
  const plat::Variant blob(std::span<const plat::BYTE>(bytes, sizeof bytes));
  const plat::Variant word("not a number");
  StoreAlbum(0x1101, [&](const CRecordRef& r) {
    r.record->SetField(kFieldTitle, 0, &blob);
    r.record->SetField(kFieldRating, 0, &word);
    r.record->SetField(kFieldTrackCount, 0, &word);
    r.record->SetField(kFieldDiscsInSet, 0, &blob);
  });
  StoreDisc(0x1102, "Fine", "Fine", 2);
  TestEditSet set;
  // The references are built by hand because the middle one has to be a record without an
  // interface. Reads and writes must pass over it and still reach the third record.
  std::vector<CRecordRef*> refs{OpenRef(0x1101), new CRecordRef{}, OpenRef(0x1102)};
  refs[1]->id = 0x1103;  // a record that could not be opened: no interface
  set.Init(3, refs.data(), 0, nullptr);
  // The first record's bytes and the missing record both read as "dflt", which disagrees with
  // "Fine" and gives the marker. Taken alone, the damaged record further down gives "dflt" itself.
  EXPECT_EQ(Get(set, kFieldTitle, "dflt"), set.GetMarker()) << "defaults beside a real title";
  EXPECT_EQ(set.GetInt(kFieldRating, 5, -1, nullptr), 5) << "a rating that is not a number reads as the default";
  // The first record's track count is a word, so it has no tracks, and the missing record has none
  // either. That leaves the two tracks of the good record, which hold no text.
  EXPECT_EQ(Get(set, kStudio), "") << "only the good record's empty tracks";
  EXPECT_FALSE(set.IsVolumeSet());

  TestEditSet alone;
  std::vector<CRecordRef*> one{OpenRef(0x1101)};
  alone.Init(1, one.data(), 0, nullptr);
  EXPECT_EQ(Get(alone, kFieldTitle, "dflt"), "dflt");
  EXPECT_EQ(alone.GetInt(kFieldRating, 5, -1, nullptr), 5);

  // Writing over all three does not stop at the empty one, and the commit saves the others.
  set.SetText(kFieldTitle, "Mended");
  set.SetInt(kFieldRating, 80, -1);
  set.SetText(kStudio, "Room");
  ASSERT_TRUE(set.Commit(nullptr, nullptr)) << set.GetLastCommitErrorText();
  EXPECT_EQ(StoredText(0x1101, kFieldTitle), "Mended");
  EXPECT_EQ(StoredInt(0x1101, kFieldRating), 80);
  EXPECT_EQ(StoredText(0x1102, kStudio, 2), "Room");

  // A selection that names records or tracks the set does not have reads defaults.
  TestEditSet wild;
  // The set has one record, so record indexes 5 and -1 both lie outside it. No entry has a target:
  // the read falls back to the default and the write makes nothing dirty.
  InitSet(wild, {0x1102}, {{5, 0}, {-1, 1}});
  EXPECT_EQ(Get(wild, kFieldTitle, "dflt"), "dflt");
  wild.SetText(kFieldTitle, "x");
  EXPECT_FALSE(wild.IsAnyDirty());
}

// A commit that succeeds clears the dirty and modified flags, and the next one finds nothing to
// save. Comparing the bytes of the catalog file shows that it was not rewritten even with the same
// content.
TEST_F(DiscEditSetTest, ASecondCommitAfterSuccessSavesNothing) {
  StoreDisc(0x1201, "A", "One");
  StoreDisc(0x1202, "A", "Two");
  TestEditSet set;
  InitSet(set, {0x1201, 0x1202});
  set.SetText(kFieldArtist, "B");
  set.SetModified(plat::TRUE);
  ASSERT_TRUE(set.Commit(nullptr, nullptr));
  EXPECT_FALSE(set.IsAnyDirty());
  EXPECT_FALSE(set.IsModified());
  const std::string after = vlmtest::ReadFile(env_.path("catalog.tkb"));
  ASSERT_TRUE(set.Commit(nullptr, nullptr));
  EXPECT_EQ(vlmtest::ReadFile(env_.path("catalog.tkb")), after) << "the second commit wrote the file";
  // The counters stay at 2, one for each record of the first commit, so the second commit did not
  // even call the steps around a save.
  EXPECT_EQ(set.before, 2);
  EXPECT_EQ(set.after, 2);
  EXPECT_EQ(set.GetLastCommitError(), plat::S_OK);
  EXPECT_EQ(set.GetLastCommitErrorText(), "");
}

}  // namespace
