#pragma once
// Album record field codes that several parts of the library read or write (the disc sheet's edit
// set, the lookup's xmcd mapping, the collection document, the reporter, the catalog passes): one
// definition each, so that any of their headers can be included together.
#include "plat/types.h"

namespace vlmapi {

inline constexpr plat::DWORD kFieldArtist = 0x9FEFA437;
inline constexpr plat::DWORD kFieldTitle = 0x062B99E2;
inline constexpr plat::DWORD kFieldCategory = 0x1600323E;
inline constexpr plat::DWORD kFieldVariousArtists = 0x36E74233;  // the tracks have their own artists

inline constexpr plat::DWORD kRatingCode = 0xC663B5A5;      // int, 0 to 100
inline constexpr plat::DWORD kRatingDateCode = 0xC2E5EE24;  // seconds since 1970
inline constexpr plat::DWORD kLastPlayedCode = 0x24E38E77;  // seconds since 1970
inline constexpr plat::DWORD kTrackCountCode = 0x7B2C5C9E;

}  // namespace vlmapi
