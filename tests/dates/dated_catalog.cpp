#include "dated_catalog.h"

#include "engine/field_codes.h"
#include "views/tests/record_writer.h"

namespace datetest {

const std::array<DatedAlbum, 5>& DatedAlbums() {
  // Year - 1900 in bits 24 to 31, the month's index in bits 20 to 23, the day in bits 15 to 19.
  static const std::array<DatedAlbum, 5> albums = {{
      {0x50, "Umber", 1999, 0x63478000},   // 15 March 1999
      {0x20, "Quill", 2027, 0x7F000000},   // the last year of seven year bits
      {0x40, "Fennel", 2028, 0x80100000},  // January 2028: bit 31 set
      {0x10, "Wren", 2030, 0x82000000},
      {0x30, "Amber", 2155, 0xFFFF8000},   // 31 December 2155, the last day there is
  }};
  return albums;
}

std::vector<std::string> TitlesInDateOrder() {
  std::vector<std::string> titles;
  for (const DatedAlbum& album : DatedAlbums()) titles.emplace_back(album.title);
  return titles;
}

plat::HRESULT FillDatedCatalog(tarvik::ICatalogDatabase* db) {
  for (const DatedAlbum& album : DatedAlbums()) {
    const auto packed = static_cast<plat::LONG>(album.packed);
    const plat::HRESULT hr = cattest::RecordWriter(db, album.id)
                                 .Text(tarvik::kFieldTitle, album.title)
                                 .Text(tarvik::kFieldArtist, "Dated Ensemble")
                                 .Number(tarvik::kFieldReleaseDate, packed)
                                 .Tracks({{"Only Track", 200}})
                                 .Number(tarvik::kFieldRecordingDate, packed, 1)
                                 .Save();
    if (plat::FAILED(hr)) return hr;
  }
  return plat::S_OK;
}

}  // namespace datetest
