#pragma once
// Five albums whose release dates lie on both sides of 2027, the last year a packed date held in
// seven year bits. Since the year took all of bits 24 to 31, every date from 2028 on is a negative
// number to whoever reads the value as a signed 32-bit integer, so a reader that does sorts those
// albums before 1999 and shows their dates wrong.
//
// The albums are listed in date order. Neither their ids nor their titles are, so a list that
// comes out in date order was sorted by date and by nothing else; and the signed order of the
// values (2028, 2030, 2155, 1999, 2027) is another order again.
//
// Each album has one track, whose recording date is the album's release date, so readers of track
// dates meet the same values.
#include <array>
#include <string>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"

namespace datetest {

struct DatedAlbum {
  plat::DWORD id;
  const char* title;
  int year;
  plat::DWORD packed;  // the release date as the catalog stores it
};

// The albums in date order: 15 March 1999; 2027 alone; January 2028; 2030 alone; 31 December 2155.
const std::array<DatedAlbum, 5>& DatedAlbums();

// The albums' titles in date order.
std::vector<std::string> TitlesInDateOrder();

// Writes the five albums into the catalog through its interfaces. S_OK or the first failure.
plat::HRESULT FillDatedCatalog(tarvik::ICatalogDatabase* db);

}  // namespace datetest
