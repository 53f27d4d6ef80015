#pragma once
// The track list the tracks page edits while the sheet is open: one entry per track in the new
// order, and the grid rows over it (a group's header row stands before the track that begins the
// group). Nothing here touches a record; the page loads the list and writes it back on commit.
// Exported for the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// A list never holds more tracks than a record can (a larger track count reads as "no tracks").
inline constexpr int kMaxTrackListSize = 1024;

// Group states of a track.
inline constexpr std::int32_t kGroupNone = 0;
inline constexpr std::int32_t kGroupContinues = 1;  // part of the group of the tracks before it
inline constexpr std::int32_t kGroupBegins = 3;     // begins a group; its title is groupTitle

struct VLMAPI_API TrackEntry {
  std::string title;
  std::string artist;      // the disc artist when the track has none of its own
  std::string composer;    // the disc composer when the track has none of its own
  std::string artistList;  // several artists in their stored form; kept only with a "|"
  std::int32_t time = 0;   // frames of 1/75 s; -1 = not known
  std::int32_t loadPosition = -1;  // 0-based place in the record when loaded; -1 = added here
  // Who the track is while the sheet stays open, whatever its place: the credit lists follow their
  // tracks by it. -1 until the page that holds the list names the track.
  std::int32_t key = -1;
  std::int32_t sideStart = 0;      // 1: a new side begins with this track
  std::int32_t groupState = kGroupNone;
  std::string groupTitle;  // meaningful with kGroupBegins

  bool IsGrouped() const { return groupState == kGroupContinues || groupState == kGroupBegins; }
};

// A grid row: the track it belongs to and whether it is that track's group header.
struct TrackRow {
  int track = -1;  // -1 outside the list
  bool header = false;
};

class VLMAPI_API TrackList {
 public:
  std::vector<TrackEntry> entries;

  int Count() const { return static_cast<int>(entries.size()); }
  // Tracks plus one header row per track that begins a group.
  int RowCount() const;
  TrackRow RowToTrack(int row) const;
  // The row of the track itself (its header row, if any, is the row before); -1 outside.
  int TrackToRow(int track) const;

  // Sides are in use when the first track starts one.
  bool UsesSides() const { return !entries.empty() && entries.front().sideStart != 0; }
  // The label of the number column: "3.", or with sides "A1.", "B2." and "C." for a side of one
  // track. Empty outside the list.
  std::string NumberLabel(int track) const;
  // The same label without its period followed by ". " and the title ("A1. Intro"), as the
  // credit lists show a track.
  std::string TrackLabel(int track) const;
};

// Only the albums of a media folder (id low byte 0 or 102 to 200) may change their track list;
// a CD album keeps the tracks of its disc.
VLMAPI_API bool IsTrackListEditable(plat::DWORD recordId);
// A CD album (id low byte 1 to 99): its track times come from the disc and are never written.
VLMAPI_API bool IsCdAlbum(plat::DWORD recordId);

}  // namespace vlmapi
