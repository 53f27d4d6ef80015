#pragma once
// The catalog the page tests, the screenshots, the golden files and the benchmark show: a few
// albums with tracks, ratings, prices and covers, a two-disc set, and (on request) an album whose
// texts try everything a hostile import could: markup, quotes, script links, a 10,000-character
// title, control characters and bytes that are not UTF-8. Made through ICatalogDatabase only, so
// it works on the engine's class and on an object created through COM alike.
#include <cstdint>
#include <string>

#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"

namespace pagetest {

inline constexpr plat::DWORD kNorthernLights = 0x0A1B2C3D;  // 4 tracks, cover, Jazz
inline constexpr plat::DWORD kHarbourSongs = 0x00000012;    // 3 tracks, Rock
inline constexpr plat::DWORD kLongRoad1 = 0x00000021;       // disc 1 of 2, Rock
inline constexpr plat::DWORD kLongRoad2 = 0x00000022;       // disc 2 of 2, Rock
inline constexpr plat::DWORD kHostile = 0x00000666;
inline constexpr plat::DWORD kNoTracks = 0x00000030;  // no tracks; a title over two lines
inline constexpr char kArtist[] = "Kestrel Quartet";

// The albums above but the hostile one. S_OK or the first failure.
plat::HRESULT FillPageCatalog(tarvik::ICatalogDatabase* db);
plat::HRESULT AddHostileAlbum(tarvik::ICatalogDatabase* db);
// An album nobody has entered tracks for yet, whose title holds a line end.
plat::HRESULT AddAlbumWithoutTracks(tarvik::ICatalogDatabase* db);

// `count` albums with ids from `firstId`, each with `tracks` tracks, genres and artists spread
// over small sets (for the benchmark's large catalog).
plat::HRESULT AddGeneratedAlbums(tarvik::ICatalogDatabase* db, plat::DWORD firstId, int count, int tracks);

// A JPEG of one colour.
std::string JpegOf(int width, int height, std::uint32_t rgb);

}  // namespace pagetest
