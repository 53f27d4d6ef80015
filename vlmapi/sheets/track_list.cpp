/*
 * Translates between the grid rows of the tracks page and track indexes, and builds the number
 * labels. Both directions walk entries from the start and count a header row before each track
 * whose groupState is kGroupBegins, so RowCount, RowToTrack and TrackToRow must keep counting
 * alike. Nothing is cached, so the answers follow an edit of entries at once.
 */
#include "sheets/track_list.h"

#include <string>

namespace vlmapi {

int TrackList::RowCount() const {
  int rows = 0;
  for (const TrackEntry& entry : entries) rows += entry.groupState == kGroupBegins ? 2 : 1;
  return rows;
}

TrackRow TrackList::RowToTrack(int row) const {
  if (row < 0) return {};
  int at = 0;
  for (int track = 0; track < Count(); ++track) {
    if (entries[static_cast<size_t>(track)].groupState == kGroupBegins) {
      if (at == row) return {track, true};
      ++at;
    }
    if (at == row) return {track, false};
    ++at;
  }
  return {};
}

int TrackList::TrackToRow(int track) const {
  if (track < 0 || track >= Count()) return -1;
  int row = 0;
  for (int i = 0; i <= track; ++i) {
    if (entries[static_cast<size_t>(i)].groupState == kGroupBegins) ++row;
    // Only the tracks before the wanted one add a row of their own. With track 0 beginning a group
    // and track 1 continuing it, TrackToRow(1) counts the header and track 0 and returns 2.
    if (i < track) ++row;
  }
  return row;
}

namespace {

// The label without its period: "3", "A1" or "C".
std::string BareLabel(const TrackList& list, int track) {
  if (!list.UsesSides()) return std::to_string(track + 1);
  char side = 'A';
  int position = 0;
  for (int i = 0; i <= track; ++i) {
    if (i > 0 && list.entries[static_cast<size_t>(i)].sideStart != 0) {
      // Past 26 sides the letter stays at Z and only the position restarts.
      if (side < 'Z') ++side;
      position = 0;
    }
    ++position;
  }
  const std::string letter(1, side);
  if (position > 1) return letter + std::to_string(position);
  // The first track of a side carries a number only when the side has more tracks.
  const bool sideGoesOn = track + 1 < list.Count() && list.entries[static_cast<size_t>(track) + 1].sideStart == 0;
  return sideGoesOn ? letter + "1" : letter;
}

}  // namespace

std::string TrackList::NumberLabel(int track) const {
  if (track < 0 || track >= Count()) return {};
  return BareLabel(*this, track) + ".";
}

std::string TrackList::TrackLabel(int track) const {
  if (track < 0 || track >= Count()) return {};
  return BareLabel(*this, track) + ". " + entries[static_cast<size_t>(track)].title;
}

bool IsTrackListEditable(plat::DWORD recordId) {
  const plat::DWORD kind = recordId & 0xFF;
  return kind == 0 || (kind >= 102 && kind <= 200);
}

bool IsCdAlbum(plat::DWORD recordId) {
  const plat::DWORD kind = recordId & 0xFF;
  return kind >= 1 && kind <= 99;
}

}  // namespace vlmapi
