// The tracks page's list against real album records: what loading reads, and what writing the
// list back in a new order leaves in the file as another process reads it — every per-track field
// moves with its track, dropped tracks are cleared, the credit lists follow, CD albums keep times.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edit_set_fixture.h"
#include "plat/com/variant.h"
#include "sheets/track_list_record.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmimg/credits.h"
#include "vlmtest/child_process.h"
#include "sheet_test_helpers.h"

using namespace vlmapi;

namespace {

constexpr plat::DWORD kListRecordMediaAlbum = 0x3100;  // low byte 0: an album of a media folder
constexpr plat::DWORD kListRecordCdAlbum = 0x3105;     // low byte 5: a CD album
constexpr plat::DWORD kAuthorCredits = 0x86B446A1;
constexpr plat::DWORD kMusicians = 0x3482B4AE;

using sheettest::Hex;

// Separates the fields written with SetText from those written with SetInt. Both text kinds count
// as text, and yes/no fields fall on the number side.
bool IsText(plat::DWORD code) {
  const int kind = GetFieldKind(code);
  return kind == kFieldKindText || kind == kFieldKindLongText;
}

// A value of field `code` that tells track `track` apart from every other track, as the catalog
// reads it back as text. The fields the page edits itself hold values it keeps as they are.
std::string TrackValue(plat::DWORD code, int track) {
  // These three fields need values that loading keeps as they are. State 3 begins a group and 1
  // continues it, so odd tracks begin groups and even tracks continue them. The artist list needs
  // its "|", because loading drops a list without one.
  switch (code) {
    case kFieldSideStart: return "1";  // every track starts a side: sides stay in use
    case kFieldGroupState: return track % 2 ? "3" : "1";
    case kFieldArtistList: return "Ann|Bo " + std::to_string(track);
    default: break;
  }
  // The end of the field code names the field and the suffix names the track, so a value in the
  // wrong place shows where it came from: one ending in " t3" was written for old track 3.
  if (IsText(code)) return Hex(code).substr(4) + " t" + std::to_string(track);
  // With only two values to give, tracks 1 and 3 look alike here; a mix-up shows only between an
  // odd and an even track.
  if (GetFieldKind(code) == kFieldKindYesNo) return track % 2 ? "1" : "0";
  // The remainder is at most 96, so the numbers of two tracks cannot meet: track 3 gives 300 to
  // 396, and track 4 starts at 400.
  return std::to_string(track * 100 + static_cast<int>(code % 97));
}

void FillTrack(const CRecordRef& ref, int track) {
  for (plat::DWORD code : MovableTrackFields()) {
    const std::string value = TrackValue(code, track);
    // For a field that is not text, TrackValue must hand back digits, because std::stoi throws on
    // anything else.
    if (IsText(code)) ref.SetText(code, track, value.c_str());
    else ref.SetInt(code, track, std::stoi(value));
  }
}

// Gives the unchanged order 0 to count - 1 for a test to rearrange; a count of 0 gives an empty
// order.
std::vector<int> Order(int count) {
  std::vector<int> order;
  for (int i = 0; i < count; ++i) order.push_back(i);
  return order;
}

// Takes an album through the whole round trip: a test stores it, Rearranged loads its list and
// reorders the entries, Commit writes the list back and saves, and the result is read from the
// catalog again. Two ways of counting meet here. In the record, index 0 holds the values of the
// whole disc and tracks run from 1, while list entries, orders and the track numbers inside
// credits run from 0.
class TrackListRecordTest : public editsettest::EditSetCatalogTest {
 protected:
  // An album whose tracks hold a distinct value in every movable field.
  void StoreFilledAlbum(plat::DWORD id, int tracks, const std::function<void(const CRecordRef&)>& more = {}) {
    StoreAlbum(id, [&](const CRecordRef& r) {
      // The disc's artist and composer differ from what TrackValue gives any track. A track value
      // equal to the disc's would be stored empty on commit and so could not be followed to its
      // new position.
      r.SetText(kFieldArtist, 0, "Disc Artist");
      r.SetText(kFieldComposer, 0, "Disc Composer");
      r.SetInt(kFieldTrackCount, 0, tracks);
      for (int t = 1; t <= tracks; ++t) FillTrack(r, t);
      // Runs last, so the caller can add to the filled fields or replace them before the album is
      // stored.
      if (more) more(r);
    });
  }

  // The list of the album rearranged: `order` names the old 0-based track of each new position.
  LoadedTrackList Rearranged(plat::DWORD id, const std::vector<int>& order) {
    // Only the entries are rebuilt; the disc values and column flags stay as loaded, because
    // Commit passes the disc values on. An old track that `order` leaves out counts as deleted.
    // Each copied entry keeps the loadPosition it was loaded with, and at() throws on an index the
    // album does not have.
    std::unique_ptr<CRecordRef> ref(OpenRef(id));
    LoadedTrackList loaded = LoadTrackList(*ref);
    TrackList list;
    for (int old : order) list.entries.push_back(loaded.list.entries.at(old));
    loaded.list = list;
    return loaded;
  }

  // Writes the list into the album and saves it.
  void Commit(plat::DWORD id, const LoadedTrackList& loaded) {
    // Opens the album anew instead of reusing the reference the list was loaded from.
    // CommitTrackList changes the record, and the Save after it is what the later reads depend on.
    std::unique_ptr<CRecordRef> ref(OpenRef(id));
    CommitTrackList(ref->record.Get(), id, loaded.list, loaded.disc);
    ASSERT_EQ(ref->record->Save(), plat::S_OK);
  }

  // "code:index" -> text, as another process reads the fields from the file.
  std::map<std::string, std::string> ReadInAnotherProcess(plat::DWORD id, const std::vector<std::string>& fields) {
    // The child gets the catalog path and then one "id:code:index" argument per field, and answers
    // with lines of the form "id:code:index=value".
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    for (const std::string& field : fields) args.push_back(Hex(id) + ":" + field);
    auto child = vlmtest::ChildProcess::SpawnRole("editset_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    std::map<std::string, std::string> values;
    std::stringstream out(child.output());
    for (std::string line; std::getline(out, line);) {
      const auto eq = line.find('=');
      // The first 9 characters of a line are the 8 digits of the album id and a colon. They are
      // cut off, so the keys match what Key() builds. Lines without a "=" behind that prefix are
      // other output and are skipped; a "=" inside a value stays, because only the first one
      // splits the line.
      if (eq == std::string::npos || eq < 9) continue;
      values[line.substr(9, eq - 9)] = line.substr(eq + 1);
    }
    return values;
  }

  // Credits belong to the whole album, so they are read at index 0; the tracks they apply to are
  // named inside the decoded array.
  vlmimg::CCreditArray StoredCredits(plat::DWORD id, plat::DWORD code) {
    plat::Variant value;
    Stored(id).record->GetField(code, 0, &value);
    vlmimg::CCreditArray credits;
    EXPECT_TRUE(vlmimg::VariantToCredits(&value, &credits));
    return credits;
  }
};

using sheettest::Key;

TEST_F(TrackListRecordTest, EveryMovableFieldMovesWithItsTrackAndDroppedTracksAreCleared) {
  struct Case {
    const char* what;
    int tracks;
    std::vector<int> order;  // old track of each new position
  };
  std::vector<int> twelve = Order(12);
  // Taking out index 2 and putting it back in front turns 0, 1, 2, 3 ... 11 into 2, 0, 1, 3 ...
  // 11.
  twelve.erase(twelve.begin() + 2);
  twelve.insert(twelve.begin(), 2);
  // Each order puts an odd old track first (3, 3, 1 and 5), so the new first track begins a group.
  // An even one would stand there with state 1 and no group before it to continue.
  const std::vector<Case> cases = {
      {"track 3 of 12 to the top", 12, twelve},
      {"track 3 to the top, then track 5 of 5 deleted", 5, {2, 0, 1, 3}},
      {"track 5 of 5 deleted", 5, {0, 1, 2, 3}},
      {"reversed", 5, {4, 3, 2, 1, 0}},
  };
  plat::DWORD id = kListRecordMediaAlbum;
  for (const Case& c : cases) {
    // Adding 0x100 keeps the low byte 0, so each case gets a media folder album of its own:
    // 0x3200, 0x3300, 0x3400 and 0x3500.
    id += 0x100;
    StoreFilledAlbum(id, c.tracks);
    Commit(id, Rearranged(id, c.order));

    // Asks for the positions of all old tracks, not just the new count, so that the cleared ones
    // can be checked too. One child process reads them all.
    std::vector<std::string> fields{Key(kFieldTrackCount, 0)};
    for (plat::DWORD code : MovableTrackFields())
      for (int t = 1; t <= c.tracks; ++t) fields.push_back(Key(code, t));
    auto stored = ReadInAnotherProcess(id, fields);
    EXPECT_EQ(stored[Key(kFieldTrackCount, 0)], std::to_string(c.order.size())) << c.what;
    for (plat::DWORD code : MovableTrackFields()) {
      // With the order {2, 0, 1, 3}, index 1 must hold the values of old track 3 and index 2 those
      // of old track 1. Both sides add 1 to get from list positions to record indices.
      for (size_t i = 0; i < c.order.size(); ++i)
        EXPECT_EQ(stored[Key(code, static_cast<int>(i) + 1)], TrackValue(code, c.order[i] + 1))
            << c.what << ": field " << Hex(code) << " at new position " << i + 1;
      // Runs only where the list became shorter: 4 entries left of 5 tracks leave index 5 to
      // check. A field without a value, an empty text and a zero all count as cleared.
      for (int t = static_cast<int>(c.order.size()) + 1; t <= c.tracks; ++t) {
        const std::string& left = stored[Key(code, t)];
        EXPECT_TRUE(left == "<none>" || left == "" || left == "0")
            << c.what << ": field " << Hex(code) << " of dropped track " << t << " holds " << left;
      }
    }
  }
}

TEST_F(TrackListRecordTest, CreditsFollowTheirTracksAndForgetDeletedOnes) {
  // The flag is TRUE in all four credits, but only the last one has an empty track list and so
  // means every track.
  vlmimg::CCreditArray credits(4);
  credits[0] = {"Moved", 1, "", {2, 4}, plat::TRUE};   // tracks 3 and 5
  credits[1] = {"Gone", 2, "", {4}, plat::TRUE};       // only the deleted track
  credits[2] = {"Early", 3, "", {0, 1}, plat::TRUE};
  credits[3] = {"Everyone", 4, "", {}, plat::TRUE};
  plat::Variant blob;
  ASSERT_TRUE(vlmimg::CreditsToVariant(&credits, &blob));
  StoreFilledAlbum(kListRecordMediaAlbum, 5, [&](const CRecordRef& r) {
    r.record->SetField(kAuthorCredits, 0, &blob);
    r.record->SetField(kMusicians, 0, &blob);
  });
  // Old tracks 0, 1, 2 and 3 move to 1, 2, 0 and 3, and track 4 is deleted. The credit for {2, 4}
  // therefore becomes {0}, {0, 1} becomes {1, 2}, and {4} becomes empty.
  Commit(kListRecordMediaAlbum, Rearranged(kListRecordMediaAlbum, {2, 0, 1, 3}));

  for (plat::DWORD code : {kAuthorCredits, kMusicians}) {
    const vlmimg::CCreditArray stored = StoredCredits(kListRecordMediaAlbum, code);
    // All four credits stay, in their old order; the one that loses its only track is not removed
    // from the list.
    ASSERT_EQ(stored.size(), 4u) << Hex(code);
    EXPECT_EQ(stored[0].tracks, (std::vector<plat::WORD>{0})) << Hex(code);
    EXPECT_TRUE(stored[1].tracks.empty());
    EXPECT_FALSE(stored[1].allTracks) << "a credit of a deleted track names no tracks, not every track";
    EXPECT_EQ(stored[2].tracks, (std::vector<plat::WORD>{1, 2}));
    EXPECT_TRUE(stored[3].tracks.empty());
    EXPECT_TRUE(stored[3].allTracks);
  }
}

TEST_F(TrackListRecordTest, NinetyNineTracksWithADamagedCreditBlobLoseNoTrackAndKeepTheBlob) {
  const std::vector<plat::BYTE> damaged{0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0x13, 0x37};
  const plat::Variant blob{std::span<const plat::BYTE>(damaged)};
  StoreAlbum(kListRecordMediaAlbum, [&](const CRecordRef& r) {
    r.SetInt(kFieldTrackCount, 0, 99);
    for (int t = 1; t <= 99; ++t) r.SetText(kFieldTrackTitle, t, ("Song " + std::to_string(t)).c_str());
    r.record->SetField(kAuthorCredits, 0, &blob);
  });
  // Position i, counted from 1, gets old track 100 - i: "Song 99" comes first and "Song 1" last.
  std::vector<int> reversed;
  for (int t = 98; t >= 0; --t) reversed.push_back(t);
  Commit(kListRecordMediaAlbum, Rearranged(kListRecordMediaAlbum, reversed));

  EXPECT_EQ(StoredInt(kListRecordMediaAlbum, kFieldTrackCount), 99);
  for (int i = 1; i <= 99; ++i) EXPECT_EQ(StoredText(kListRecordMediaAlbum, kFieldTrackTitle, i), "Song " + std::to_string(100 - i));
  plat::Variant kept;
  // Compares the raw bytes. Credits that cannot be decoded cannot be renumbered, so the commit has
  // to leave them as stored instead of writing an empty list over them.
  Stored(kListRecordMediaAlbum).record->GetField(kAuthorCredits, 0, &kept);
  EXPECT_EQ(kept.Bytes(), damaged);
}

TEST_F(TrackListRecordTest, ACdAlbumNeverHasItsTimesWritten) {
  StoreAlbum(kListRecordCdAlbum, [](const CRecordRef& r) {
    // Times count 75 units to the second, so 9000 is 2:00 and 13500 is 3:00.
    r.SetInt(kFieldTrackCount, 0, 2);
    r.SetInt(kFieldTrackTime, 1, 9000);
    r.SetInt(kFieldTrackTime, 2, 13500);
  });
  LoadedTrackList loaded = Rearranged(kListRecordCdAlbum, {0, 1});
  // This is 4:05, or 18375 units. The new time must not reach the file, while the new title of the
  // other track must, which shows that the commit did write the rest.
  loaded.list.entries[0].time = 4 * 4500 + 5 * 75;
  loaded.list.entries[1].title = "Renamed";
  Commit(kListRecordCdAlbum, loaded);
  EXPECT_EQ(StoredInt(kListRecordCdAlbum, kFieldTrackTime, 1), 9000);
  EXPECT_EQ(StoredText(kListRecordCdAlbum, kFieldTrackTitle, 2), "Renamed");

  // The same edit on an album of a media folder does write the time.
  StoreAlbum(kListRecordMediaAlbum, [](const CRecordRef& r) { r.SetInt(kFieldTrackCount, 0, 1); });
  LoadedTrackList media = Rearranged(kListRecordMediaAlbum, {0});
  media.list.entries[0].time = 4 * 4500 + 5 * 75;
  Commit(kListRecordMediaAlbum, media);
  EXPECT_EQ(StoredInt(kListRecordMediaAlbum, kFieldTrackTime, 1), 18375);
}

TEST_F(TrackListRecordTest, NewTracksTakeWhatEveryOldTrackSharesAndNothingElse) {
  StoreAlbum(kListRecordMediaAlbum, [](const CRecordRef& r) {
    r.SetInt(kFieldTrackCount, 0, 3);
    for (int t = 1; t <= 3; ++t) {
      r.SetText(0x1451944B, t, "Vinyl");                       // source: shared by all
      r.SetText(0x734D36D2, t, ("Note " + std::to_string(t)).c_str());  // comment: differs
      r.SetInt(0xCE01C40B, t, 120);                            // BPM: shared
      r.SetInt(0xC663B5A5, t, 10 * t);                         // rating: differs
    }
  });
  LoadedTrackList loaded = Rearranged(kListRecordMediaAlbum, {0, 1, 2});
  // Only the title is set; this entry does not come from the record. The commit fills its other
  // fields from values that are the same on all three old tracks: "Vinyl" and 120 are taken over,
  // while the differing notes and the ratings 10, 20 and 30 are not.
  TrackEntry added;
  added.title = "Hidden Track";
  loaded.list.entries.push_back(added);
  Commit(kListRecordMediaAlbum, loaded);

  EXPECT_EQ(StoredInt(kListRecordMediaAlbum, kFieldTrackCount), 4);
  EXPECT_EQ(StoredText(kListRecordMediaAlbum, kFieldTrackTitle, 4), "Hidden Track");
  EXPECT_EQ(StoredText(kListRecordMediaAlbum, 0x1451944B, 4), "Vinyl");
  EXPECT_EQ(StoredInt(kListRecordMediaAlbum, 0xCE01C40B, 4), 120);
  EXPECT_EQ(StoredInt(kListRecordMediaAlbum, 0xC663B5A5, 4, 0), 0);
  const std::string comment = StoredText(kListRecordMediaAlbum, 0x734D36D2, 4);
  EXPECT_TRUE(comment == "" || comment == "<none>") << comment;
}

TEST_F(TrackListRecordTest, ArtistsAndComposersEqualToTheDiscAreStoredEmptySoTheTrackInherits) {
  StoreAlbum(kListRecordMediaAlbum, [](const CRecordRef& r) {
    r.SetText(kFieldArtist, 0, "Band");
    r.SetText(kFieldComposer, 0, "Writer");
    r.SetInt(kFieldTrackCount, 0, 2);
    r.SetText(kFieldArtist, 1, "Guest");
    r.SetText(kFieldArtistList, 1, "Guest|Band");
  });
  // Entry 0 gives up "Guest" for the disc's artist, so both its artist and its list "Guest|Band"
  // must end up empty. Entry 1 keeps "Other", which differs from the disc, but its composer equals
  // the disc's and is stored empty.
  LoadedTrackList loaded = Rearranged(kListRecordMediaAlbum, {0, 1});
  loaded.list.entries[0].artist = "Band";   // typed equal to the disc artist
  loaded.list.entries[1].artist = "Other";
  loaded.list.entries[1].composer = "Writer";
  Commit(kListRecordMediaAlbum, loaded);
  EXPECT_EQ(StoredText(kListRecordMediaAlbum, kFieldArtist, 1), "");
  EXPECT_EQ(StoredText(kListRecordMediaAlbum, kFieldArtistList, 1), "");
  EXPECT_EQ(StoredText(kListRecordMediaAlbum, kFieldArtist, 2), "Other");
  EXPECT_EQ(StoredText(kListRecordMediaAlbum, kFieldComposer, 2), "");
}

TEST_F(TrackListRecordTest, LoadingNormalisesTitlesSidesAndGroups) {
  StoreAlbum(kListRecordMediaAlbum, [](const CRecordRef& r) {
    r.SetText(kFieldArtist, 0, "Band");
    r.SetText(kFieldComposer, 0, "Writer");
    r.SetInt(kFieldTrackCount, 0, 5);
    r.SetText(kFieldTrackTitle, 1, "One");
    const int groups[] = {0, 1, 3, 1, 7};  // 1 after 0 is no group; unknown states are none
    for (int t = 1; t <= 5; ++t) r.SetInt(kFieldGroupState, t, groups[t - 1]);
    r.SetInt(kFieldSideStart, 3, 1);       // no side on track 1: no sides at all
    r.SetText(kFieldComposer, 4, "Other Writer");
    r.SetInt(kFieldTrackTime, 1, 18375);
  });
  std::unique_ptr<CRecordRef> ref(OpenRef(kListRecordMediaAlbum));
  const LoadedTrackList loaded = LoadTrackList(*ref);
  ASSERT_EQ(loaded.list.Count(), 5);
  const auto& e = loaded.list.entries;
  EXPECT_EQ(e[0].title, "One");
  // A track without a stored title gets one made from its number, padded to two digits.
  EXPECT_EQ(e[1].title, "Track 02");
  std::vector<int> groups, sides, positions;
  for (const TrackEntry& entry : e) {
    groups.push_back(entry.groupState);
    sides.push_back(entry.sideStart);
    positions.push_back(entry.loadPosition);
  }
  EXPECT_EQ(groups, (std::vector<int>{0, 0, 3, 1, 0}));
  EXPECT_EQ(sides, (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3, 4}));
  // Track 1 has no artist of its own, so loading fills in the disc's. Writing the list back turns
  // an equal artist into an empty field again.
  EXPECT_EQ(e[0].artist, "Band");
  EXPECT_EQ(e[3].composer, "Other Writer");
  EXPECT_EQ(e[0].time, 18375);
  // A track without a stored time loads as -1, which keeps it apart from a time of 0.
  EXPECT_EQ(e[1].time, -1);
  // A column is wanted when some track differs from the disc: here no track has another artist,
  // but track 4 has another composer.
  EXPECT_FALSE(loaded.artistColumn);
  EXPECT_TRUE(loaded.composerColumn);
}

TEST_F(TrackListRecordTest, VariousArtistsLeaveTheDiscArtistEmptyAndShowTheColumn) {
  StoreAlbum(kListRecordMediaAlbum, [](const CRecordRef& r) {
    r.SetText(kFieldArtist, 0, "Various");
    r.SetInt(kFieldVariousArtists, 0, 1);
    r.SetInt(kFieldTrackCount, 0, 2);
    r.SetText(kFieldArtist, 1, "Solo");
    r.SetText(kFieldArtistList, 2, "Nobar");  // without "|": not an artist list
  });
  std::unique_ptr<CRecordRef> ref(OpenRef(kListRecordMediaAlbum));
  const LoadedTrackList loaded = LoadTrackList(*ref);
  // On a various-artists album the disc artist loads empty although the record holds "Various".
  // Track 2 therefore has nothing to inherit, and its artist stays empty below.
  EXPECT_EQ(loaded.disc.artist, "");
  EXPECT_EQ(loaded.list.entries[0].artist, "Solo");
  EXPECT_EQ(loaded.list.entries[1].artist, "");
  EXPECT_EQ(loaded.list.entries[1].artistList, "");
  EXPECT_TRUE(loaded.artistColumn);
}

TEST_F(TrackListRecordTest, ATrackCountBeyondTheLargestListLoadsNoTracks) {
  // One track over the limit gives an empty list, not a list cut off at the limit.
  StoreAlbum(kListRecordMediaAlbum, [](const CRecordRef& r) { r.SetInt(kFieldTrackCount, 0, kMaxTrackListSize + 1); });
  std::unique_ptr<CRecordRef> ref(OpenRef(kListRecordMediaAlbum));
  EXPECT_EQ(LoadTrackList(*ref).list.Count(), 0);
}

}  // namespace
