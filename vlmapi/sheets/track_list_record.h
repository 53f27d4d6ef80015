#pragma once
// The tracks page's list against its album record: loading the list from the record's tracks,
// and writing it back in the new order. Writing moves every per-track field a track carries with
// the track (not only what the page shows), clears the tracks that fell off the end, and
// renumbers the tracks the album's credit lists name. No widgets; the page and the tests use it.
#include <set>
#include <span>
#include <string>

#include "plat/types.h"
#include "sheets/track_list.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/settings_record.h"
#include "sheets/sheet_fields.h"

namespace vlmapi {

// Per-track fields the list page reads or writes itself.
inline constexpr plat::DWORD kFieldSideStart = 0x3E663B77;
inline constexpr plat::DWORD kFieldGroupState = 0x3E773B77;
inline constexpr plat::DWORD kFieldGroupTitle = 0x34983B77;

// The credit lists whose credits name tracks by their 0-based index.
inline constexpr plat::DWORD kTrackCreditListFields[] = {0x86B446A1, 0xCCB979B5, 0x3482B4AE, 0x2648F558,
                                                         0x56C84FD4};

// The disc-level values a track falls back on when it has none of its own; empty for a
// various-artists (various-composers) album.
struct TrackListDisc {
  std::string artist;
  std::string artistList;
  std::string composer;
};

struct LoadedTrackList {
  TrackList list;
  TrackListDisc disc;
  bool artistColumn = false;    // various artists, or a track's artist differs from the disc's
  bool composerColumn = false;  // various composers, or a track's composer differs from the first's
};

// Every per-track field that moves with its track (the fields the catalog computes from the
// credit lists are not among them), in a fixed order.
VLMAPI_API std::span<const plat::DWORD> MovableTrackFields();

// The record's tracks as the page edits them. A track count outside 0..kMaxTrackListSize reads as
// no tracks.
VLMAPI_API LoadedTrackList LoadTrackList(const CRecordRef& record);

// Writes the list into the record in its new order (nothing is saved; the edit set does that).
// A CD album (IsCdAlbum of recordId) never has its times written. A credit list the record holds
// in a form that cannot be read is left as it is, and so is one named in `creditsInListOrder`:
// its track numbers were written for the new order already.
VLMAPI_API void CommitTrackList(tarvik::ICatalogRecord* record, plat::DWORD recordId, const TrackList& list,
                                const TrackListDisc& disc, const std::set<plat::DWORD>& creditsInListOrder = {});

}  // namespace vlmapi
