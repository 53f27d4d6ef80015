#pragma once
// Albums an export could not read. A record whose bytes were overwritten (a bad sector over a
// bucket) reads as the bucket read failure while the bucket's directory still lists its id; an
// export goes on past such an album and, at the end, says which ones are missing, so that a site
// or a file that lacks them is never taken for a complete one.
//
// An export that went past unreadable albums answers kExportIncomplete, a success code: what it
// wrote is as good as a complete export of the albums it could read. The text of
// UnreadableAlbumsReport then says how many and which (ICatalogPlugin::GetLastError for the
// plug-ins, standard error for tarvik-export).
//
// This file is also compiled into the command-line export host, which reaches the engine through
// COM only: nothing here may need more than the platform library.
#include <string>
#include <vector>

#include "plat/com/com.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"

namespace tarvik {

inline constexpr plat::HRESULT kExportIncomplete = plat::MakeHResult(0x01110001);

struct UnreadableAlbum {
  plat::DWORD id = 0;
  plat::HRESULT reason = plat::S_OK;  // the failure of the record's read
  std::string artist;                 // as the catalog's artist index still has it; empty: unknown
};

// How an export treats the failure of one album's read: the album is left out and reported
// (damaged bytes, a record the catalog does not hold), or the whole export fails with it (no
// lock, no memory, a call from the wrong thread).
enum class AlbumReadFailure { kSkip, kFail };
AlbumReadFailure ClassifyAlbumReadFailure(plat::HRESULT hr);

// The artists the catalog's artist index still holds for the albums (their records are not read:
// the index has its own stream). Albums the index does not name keep an empty artist; an index
// that cannot be read changes nothing.
void AddIndexedArtists(ICatalogDatabase* db, std::vector<UnreadableAlbum>* albums);

// What can still be told of an album from its id alone: the id in hexadecimal (the site's file
// names) and decimal (the XML file's ids), the kind of album the id's low byte names and its track
// or file count, and the artist when it is known ("0x0A312B0C (170994444), an audio CD of 12
// tracks by Mira Holt").
std::string DescribeUnreadableAlbum(const UnreadableAlbum& album);

// The report: a summary line and one line per album, each ending in a line feed. `listing` is
// not S_OK when a part of the catalog could not even be listed (a bucket whose directory is
// damaged), whose albums are then missing without their ids. Empty when there is nothing to say.
std::string UnreadableAlbumsReport(const std::vector<UnreadableAlbum>& albums, plat::HRESULT listing = plat::S_OK);

// The summary line alone (no line feed), for a status line.
std::string UnreadableAlbumsSummary(const std::vector<UnreadableAlbum>& albums, plat::HRESULT listing = plat::S_OK);

// The string ids of the report.
inline constexpr unsigned kStrAlbumsNotRead = 8280;        // %1 the count
inline constexpr unsigned kStrOneAlbumNotRead = 8281;
inline constexpr unsigned kStrAlbumDamaged = 8282;         // %1 the id, %2 what it was
inline constexpr unsigned kStrAlbumNotInCatalog = 8283;    // %1 the id
inline constexpr unsigned kStrAlbumKindCd = 8284;          // %1 the track count
inline constexpr unsigned kStrAlbumKindFolder = 8285;      // %1 the file count
inline constexpr unsigned kStrAlbumKindFolderMany = 8286;  // 99 files or more
inline constexpr unsigned kStrAlbumKindOther = 8287;
inline constexpr unsigned kStrCatalogNotListed = 8288;     // %1 the failure code
inline constexpr unsigned kStrAlbumKindBy = 8290;          // %1 what the id tells, %2 the artist

}  // namespace tarvik
