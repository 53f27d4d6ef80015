#pragma once
// Filling the album list's rows from catalog records: the disc values of an album row, the values
// of one track, the special texts of some disc fields, the computed columns, and the filter that
// keeps on a query page only the tracks its terms name. The control's row-value methods
// (CTarvikListCtrl::LoadAlbumValues, LoadTrackValues...) call these with its store and request.
//
// Only requested columns are filled; the others keep 0.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "albumlist/item_store.h"
#include "engine/field_reader.h"
#include "tarvik/catalog_database_interfaces.h"

namespace tarvik {

struct CatalogRequest;
class CWalkedRecord;

inline constexpr unsigned kStrVariousComposers = 6036;

// Codes read here besides the column codes.
inline constexpr std::uint32_t kFieldMediaType = 0xE3132A80;
inline constexpr std::uint32_t kFieldVariousComposers = 0x69863143;
inline constexpr std::uint32_t kFieldArtistList = 0x403572B4;
inline constexpr std::uint32_t kFieldSideStart = 0x3E663B77;

// Frames per second of a track length.
inline constexpr int kTrackFramesPerSecond = 75;

// The disc-level text of a field as a row shows it: the various-artists and various-composers
// texts when the disc says so, "CD" for an empty format, the two genres joined by "; ".
std::string GetDiscText(const CFieldReader& record, std::uint32_t code);

// The first line of a long text; when more lines followed, " ..." marks the cut.
std::string FirstLineOf(std::string_view text);

// Seconds of the whole disc; 0 when a track has no length.
int AlbumTimeSeconds(const CFieldReader& record);

// The width * 65536 + height of the record's JPEG cover (the covers-folder file first), or 0.
int CoverSizeValue(ICatalogRecord* record);

// The track position of track t (1-based) from the side-start flags of tracks 1..n (index 0 is
// track 1): t itself without sides, else side * 65536 + position on the side, with position 0 for
// a side of one track.
int TrackPositionValue(const std::vector<bool>& sideStarts, int t);

// Whether an artist list ("Name|Other\tmore|...") names an artist whose names include `lowerTerm`
// (lower case): with the artist sort code only the sort names of the dictionary count.
plat::BOOL ArtistListMatches(ICatalogDatabase* database, std::string_view lowerTerm, std::string_view list,
                             std::uint32_t code);

// Zeroes nothing: fills every requested column of `item` from the album record, then its disc
// number, disc count and media type, and marks it loaded.
void LoadAlbumRowValues(ListItemStore& store, ICatalogRecord* record, ListItem& item);
// The same from a record a walk of the catalog hands on: the values are read from its bytes where
// they lie, and the record object is made only for a value that needs it. Damaged bytes raise as
// CWalkedRecord::Record does.
void LoadAlbumRowValues(ListItemStore& store, CWalkedRecord& record, ListItem& item);

// Fills the requested columns from track k (0-based) of the record and marks the item loaded.
// With a request that has terms, *keep becomes FALSE when the track does not match them.
void LoadTrackRowValues(ListItemStore& store, ICatalogDatabase* database, const CatalogRequest* request,
                        ICatalogRecord* record, int k, ListItem& item, plat::BOOL* keep, TrackSideCache& sides);

}  // namespace tarvik
