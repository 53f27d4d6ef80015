// The rules of a credit's tracks: which credits a track has, how a track's credits go back into
// the disc's whole list, and what a click in the tracks drop-down does.
#include <algorithm>

#include "credit_list.h"

namespace vlmapi {

using vlmimg::CCredit;
using vlmimg::CCreditArray;

namespace {

bool Lists(const CCredit& credit, int track) {
  return std::find(credit.tracks.begin(), credit.tracks.end(), static_cast<plat::WORD>(track)) != credit.tracks.end();
}

// Inserting at the lower bound keeps the track list ascending, which the next insertion relies on
// in turn. A track already listed would go in twice, so both callers make sure first that it is
// missing.
void AddTrack(CCredit& credit, int track) {
  const auto t = static_cast<plat::WORD>(track);
  credit.tracks.insert(std::lower_bound(credit.tracks.begin(), credit.tracks.end(), t), t);
}

// This can leave the list empty, which CoversTrack reads as every track, so the callers test for
// that afterwards.
void RemoveTrack(CCredit& credit, int track) {
  credit.tracks.erase(std::remove(credit.tracks.begin(), credit.tracks.end(), static_cast<plat::WORD>(track)),
                      credit.tracks.end());
}

// Spells out a credit that named no tracks: leaving out track 1 of 4 gives 0, 2, 3. The allTracks
// flag is not touched.
void EveryTrackBut(CCredit& credit, int track, int count) {
  credit.tracks.clear();
  for (int t = 0; t < count; ++t)
    if (t != track) credit.tracks.push_back(static_cast<plat::WORD>(t));
}

void AllTracks(CCredit& credit) {
  credit.tracks.clear();
  credit.allTracks = plat::TRUE;
}

}  // namespace

bool CoversTrack(const CCredit& credit, int track) { return credit.tracks.empty() || Lists(credit, track); }

CCreditArray CreditsOfTrack(const CCreditArray& whole, int track) {
  CCreditArray credits;
  for (const CCredit& credit : whole)
    if (CoversTrack(credit, track)) credits.push_back(credit);
  return credits;
}

// Two passes: the first adds or extends credits from the rows, the second takes the track away
// from credits without a matching row. The second starts from the size before the additions, so
// the credits just appended are not visited.
bool MergeTrackCredits(const CCreditArray& rows, CCreditArray& whole, int track, int count) {
  bool changed = false;
  const size_t before = whole.size();
  for (const CCredit& row : rows) {
    if (!row.HasName()) continue;
    const int found = whole.Find(row);
    if (found < 0) {
      CCredit added = row;
      added.tracks.clear();
      if (count == 1) {
        added.allTracks = plat::TRUE;
      } else {
        added.tracks.push_back(static_cast<plat::WORD>(track));
      }
      whole.push_back(std::move(added));
      changed = true;
      continue;
    }
    CCredit& credit = whole[static_cast<size_t>(found)];
    if (CoversTrack(credit, track)) continue;
    // The credit names every track but this one, so it collapses to the all-tracks form: of 4
    // tracks, 0, 1, 3 plus track 2 becomes an empty list with the flag set.
    if (static_cast<int>(credit.tracks.size()) == count - 1) {
      AllTracks(credit);
    } else {
      AddTrack(credit, track);
    }
    changed = true;
  }
  // Credits the track had and the rows no longer hold, last first so that deleting keeps the
  // indexes of those still to come.
  for (size_t i = before; i-- > 0;) {
    CCredit& credit = whole[i];
    if (!credit.HasName() || !CoversTrack(credit, track)) continue;
    const bool kept = std::any_of(rows.begin(), rows.end(), [&](const CCredit& row) { return row.HasName() && row == credit; });
    if (kept) continue;
    changed = true;
    if (!credit.tracks.empty()) {
      RemoveTrack(credit, track);
      if (!credit.tracks.empty()) continue;
    } else if (count != 1) {
      // The credit covered the track by naming none, so the others must be named to keep them:
      // removing track 1 of 3 leaves 0 and 2.
      EveryTrackBut(credit, track, count);
      continue;
    }
    // Reached when this was the last track named, or the only track of the disc. Keeping the
    // credit with an empty list would make it cover every track.
    whole.erase(whole.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return changed;
}

void ToggleAllTracks(CCredit& credit) {
  if (credit.tracks.empty()) {
    credit.allTracks = credit.allTracks ? plat::FALSE : plat::TRUE;
  } else {
    AllTracks(credit);
  }
}

void ToggleCreditTrack(CCredit& credit, int track, int count) {
  if (credit.tracks.empty()) {
    if (credit.allTracks) {
      EveryTrackBut(credit, track, count);
    } else if (count == 1) {
      credit.allTracks = plat::TRUE;
    } else {
      credit.tracks.push_back(static_cast<plat::WORD>(track));
    }
    return;
  }
  if (Lists(credit, track)) {
    RemoveTrack(credit, track);
    // With the flag still set, the emptied list would tick every track.
    if (credit.tracks.empty()) credit.allTracks = plat::FALSE;
  } else if (static_cast<int>(credit.tracks.size()) + 1 >= count) {
    AllTracks(credit);
  } else {
    AddTrack(credit, track);
  }
}

bool AllTracksTicked(const CCredit& credit) { return !credit.tracks.empty() || credit.allTracks; }

// Stricter than CoversTrack: a credit with no tracks and no flag covers the track there but shows
// no tick here.
bool TrackTicked(const CCredit& credit, int track) {
  return credit.tracks.empty() ? credit.allTracks != plat::FALSE : Lists(credit, track);
}

}  // namespace vlmapi
