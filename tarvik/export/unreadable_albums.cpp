#include "export/unreadable_albums.h"

#include <cinttypes>
#include <cstdio>
#include <unordered_map>

#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"

using namespace plat;

namespace tarvik {

namespace {

std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(hr));
  return text;
}

// The kind of album the id's low byte names: 1 to 99 an audio CD (the track count), 102 to 200 a
// media folder (101 plus its file count, capped at 99).
std::string KindOf(DWORD id) {
  const DWORD low = id & 0xFF;
  if (low >= 1 && low <= 99) return FormatPlaceholders(LoadString(kStrAlbumKindCd), std::to_string(low));
  if (low >= 102 && low < 200) return FormatPlaceholders(LoadString(kStrAlbumKindFolder), std::to_string(low - 101));
  if (low == 200) return LoadString(kStrAlbumKindFolderMany);
  return LoadString(kStrAlbumKindOther);
}

// A text from the catalog as one line of a report: control characters would break the line or
// drive a terminal.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace

void AddIndexedArtists(ICatalogDatabase* db, std::vector<UnreadableAlbum>* albums) {
  if (!db || !albums || albums->empty()) return;
  std::unordered_map<DWORD, UnreadableAlbum*> byId;
  for (UnreadableAlbum& album : *albums) byId.emplace(album.id, &album);
  const DWORD code = kFieldArtist, flags = 0;
  int count = 0;
  VARIANT* values = nullptr;
  DWORD** idLists = nullptr;
  if (FAILED(db->GetDistinctValues(2, 1, &flags, &code, 0, &count, &values, &idLists, nullptr))) return;
  for (int v = 0; v < count; ++v) {
    if (values && idLists && idLists[v] && values[v].vt == VT_BSTR && values[v].bstrVal) {
      for (const DWORD* id = idLists[v]; *id; ++id) {
        const auto found = byId.find(*id);
        if (found != byId.end() && found->second->artist.empty())
          found->second->artist = OneLine(BstrToUtf8(values[v].bstrVal));
      }
    }
    if (values) VariantClear(&values[v]);
    if (idLists) CoTaskMemFree(idLists[v]);
  }
  CoTaskMemFree(values);
  CoTaskMemFree(idLists);
}

AlbumReadFailure ClassifyAlbumReadFailure(HRESULT hr) {
  // The bucket read failure covers a stream that does not read, a damaged bucket header or
  // directory and a record whose bytes are damaged: in each case this album is lost, not the
  // catalog.
  return hr == kBucketReadFailed || hr == VLM_E_RECORD_NOT_FOUND ? AlbumReadFailure::kSkip : AlbumReadFailure::kFail;
}

std::string DescribeUnreadableAlbum(const UnreadableAlbum& album) {
  char id[40];
  std::snprintf(id, sizeof id, "0x%08" PRIX32 " (%" PRIu32 ")", static_cast<std::uint32_t>(album.id),
                static_cast<std::uint32_t>(album.id));
  if (album.artist.empty()) return std::string(id) + ", " + KindOf(album.id);
  return std::string(id) + ", " + FormatPlaceholders(LoadString(kStrAlbumKindBy), KindOf(album.id), album.artist);
}

std::string UnreadableAlbumsSummary(const std::vector<UnreadableAlbum>& albums, HRESULT listing) {
  if (!albums.empty())
    return albums.size() == 1 ? LoadString(kStrOneAlbumNotRead)
                              : FormatPlaceholders(LoadString(kStrAlbumsNotRead), std::to_string(albums.size()));
  if (listing != S_OK) return FormatPlaceholders(LoadString(kStrCatalogNotListed), HexCode(listing));
  return {};
}

std::string UnreadableAlbumsReport(const std::vector<UnreadableAlbum>& albums, HRESULT listing) {
  std::string report;
  if (!albums.empty()) {
    report = UnreadableAlbumsSummary(albums, S_OK) + "\n";
    for (const UnreadableAlbum& album : albums) {
      report += "  ";
      report += album.reason == VLM_E_RECORD_NOT_FOUND
                    ? FormatPlaceholders(LoadString(kStrAlbumNotInCatalog), DescribeUnreadableAlbum(album))
                    : FormatPlaceholders(LoadString(kStrAlbumDamaged), DescribeUnreadableAlbum(album));
      report += "\n";
    }
  }
  if (listing != S_OK) report += FormatPlaceholders(LoadString(kStrCatalogNotListed), HexCode(listing)) + "\n";
  return report;
}

}  // namespace tarvik
