#pragma once
// Field codes and control ids that several pages of the disc sheet share.
#include "plat/types.h"

namespace vlmapi {

// Per-track fields.
inline constexpr plat::DWORD kFieldTrackTitle = 0x06303755;
inline constexpr plat::DWORD kFieldArtistList = 0x403572B4;  // several artists in their stored form
inline constexpr plat::DWORD kFieldTrackTime = 0x002FDCEF;   // frames of 1/75 s; -1 not known
inline constexpr plat::DWORD kFieldInstrumental = 0x45B0BCC6;  // yes/no; the disc's on the recording page

// The band line-up of an artist record (the line-up blob): the line-up page edits it, the credit
// lists take a disc's musicians from it.
inline constexpr plat::DWORD kFieldLineup = 0x7ABA3;

// The boxes of a track's names and time, on the tracks page and the track general page alike.
inline constexpr int IDC_TRACK_TITLE = 2211;
inline constexpr int IDC_TRACK_ARTIST = 2376;
inline constexpr int IDC_TRACK_COMPOSER = 2235;
inline constexpr int IDC_TRACK_TIME = 2348;
// A typed time that is no minutes:seconds below 60 seconds.
inline constexpr plat::UINT IDS_TRACK_TIME_INVALID = 5595;

}  // namespace vlmapi
