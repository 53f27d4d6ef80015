// Reads arbitrary bytes as a "dict_artist" stream: every outcome is a dictionary or one of the two
// damage codes; a dictionary read is sorted with each name once, reads back from its own bytes
// unchanged, and stays sorted and unique through name changes taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/artist_dictionary.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckSortedUnique(const std::vector<tarvik::ArtistNameEntry>& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) Check(rows[i - 1].name < rows[i].name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  tarvik::ArtistDictionaryImage image;
  const plat::HRESULT hr = tarvik::ParseArtistDictionary(bytes, &image);
  Check(hr == plat::S_OK || hr == tarvik::kArtistDictionaryShortRead || hr == tarvik::kArtistDictionaryBadData);
  if (plat::FAILED(hr)) {
    Check(image.rows.empty());
    return 0;
  }
  CheckSortedUnique(image.rows);
  tarvik::ArtistDictionaryImage again;
  Check(tarvik::ParseArtistDictionary(tarvik::SerializeArtistDictionary(image), &again) == plat::S_OK);
  Check(again.rows == image.rows && again.lastSave == image.lastSave);

  // Give the first row's name to a new artist, by force, as its sort and display name.
  tarvik::CArtistDictionary dictionary(nullptr);
  for (const auto& row : image.rows) dictionary.Insert(row.name, row.id, row.flags);
  Check(dictionary.Rows() == image.rows);
  if (image.rows.empty() || image.rows[0].name.empty()) return 0;
  std::vector<plat::LONG> results;
  const std::vector<tarvik::ArtistNameRequest> request = {{image.rows[0].name, 3}};
  Check(plat::SUCCEEDED(dictionary.SetNames(true, 0x7FFFFF64, request, &results)));
  CheckSortedUnique(dictionary.Rows());
  const tarvik::ArtistNameEntry* row = dictionary.Lookup(image.rows[0].name);
  Check(row && row->id == 0x7FFFFF64 && row->flags == 3);
  Check(dictionary.RemoveArtist(image.rows[0].name) == plat::S_OK);
  Check(dictionary.Lookup(image.rows[0].name) == nullptr);
  return 0;
}
