#pragma once
// The vocabulary of catalog page templates: every tag a page template may name, by a fixed
// numeric id. The ids are one space of 302:
//   0..111    disc field tags: the index of the field in the disc field table (DiscFields()),
//             named by that row's key ("title" is 0, "albumtime" 111)
//   112..184  track field tags: 112 + the index in the track field table (TrackFields())
//   185..301  the named tags of the views (NamedTag below)
// Names are lower-case ASCII; the template engine lower-cases what a template writes before it
// asks, so "TITLE" and "Title" both find id 0.
#include <cstdint>
#include <string_view>

namespace tarvik {

inline constexpr int kFirstDiscFieldTag = 0;
inline constexpr int kFirstTrackFieldTag = 112;
inline constexpr int kFirstNamedTag = 185;
inline constexpr int kTagCount = 302;

enum NamedTag : int {
  kTagGroup = 185,
  kTagAlbum,
  kTagCover,
  kTagMediaLink,
  kTagQueueMediaLink,
  kTagMediaFileLink,  // 190
  kTagMediaFilePath,
  kTagMediaFileName,
  kTagMediaFileDir,
  kTagCharset,
  kTagCss,  // 195
  kTagCustomName1,
  kTagCustomName2,
  kTagCustomName3,
  kTagCustomName4,
  kTagTrackNum,  // 200
  kTagTrackNumZ,
  kTagLyrics,
  kTagVolumeName,
  kTagVolumeTime,
  kTagArtistLink,  // 205
  kTagArtistInfoLink,
  kTagComposerLink,
  kTagComposerInfoLink,
  kTagAlbumPageLink,
  kTagTrackLink,  // 210
  kTagCoverLink,
  kTagVolume,
  kTagTrack,
  kTagWebShortcut,
  kTagWebShortcutLink,  // 215
  kTagWebShortcutTitle,
  kTagWebShortcutDesc,
  kTagQueryTitle,
  kTagQueryPartTitle,
  kTagQueryPart,  // 220
  kTagQueryPartLink,
  kTagGroupField,
  kTagGroupCount,
  kTagCurDate,
  kTagDataFileName,  // 225
  kTagDataFileSize,
  kTagTotalVolumes,
  kTagLastBackupDate,
  kTagReportChart,
  kTagReportLegend,  // 230
  kTagReportField,
  kTagRootPageLink,
  kTagHomePageLink,
  kTagGroupPageLink,
  kTagOwnerName,  // 235
  kTagFieldName,
  kTagGroupFieldName,
  kTagAlbumAnchorLink,
  kTagAlbumAnchor,
  kTagAlbumCount,  // 240
  kTagThumbnail,
  kTagSiteTitle,
  kTagCddbId,
  kTagMciId,
  kTagAlbumSize,  // 245
  kTagAlbumSizeKb,
  kTagAlbumSizeMb,
  kTagVolumeSize,
  kTagVolumeSizeKb,
  kTagVolumeSizeMb,  // 250
  kTagTrackSizeKb,
  kTagTrackSizeMb,
  kTagPrimaryName,
  kTagSortName,
  kTagArtistCountry,  // 255
  kTagDateFormed,
  kTagDateDisbanded,
  kTagBiography,
  kTagAwards,
  kTagArtistNotes,  // 260
  kTagIsBand,
  kTagLineup,
  kTagLineupName,
  kTagLineupRole,
  kTagLineupPeriod,  // 265
  kTagArtistPhoto,
  kTagArtistPhotoLink,
  kTagMember,
  kTagMemberName,
  kTagMemberRole,  // 270
  kTagMemberTracks,
  kTagGuest,
  kTagGuestName,
  kTagGuestRole,
  kTagGuestTracks,  // 275
  kTagAuthor,
  kTagAuthorName,
  kTagAuthorRole,
  kTagAuthorTracks,
  kTagProduction,  // 280
  kTagProductionName,
  kTagProductionRole,
  kTagProductionTracks,
  kTagSearch,
  kTagSearchLink,  // 285
  kTagSearchName,
  kTagZpUserName,
  kTagZpLastSyncDate,
  kTagZpWebLink,
  kTagRatingCombo,  // 290
  kTagTrackRatingCombo,
  kTagMediaFilePathU,
  kTagArtists,
  kTagArtistJoin,
  kTagCustomHead,  // 295
  kTagMediaFileDirU,
  kTagTrackArtistCollab,
  kTagTrackGroupTitle,
  kTagTrackIsInGroup,
  kTagTrackBeginsGroup,  // 300
  kTagTrackEndsGroup,    // 301
};
static_assert(kTagTrackEndsGroup == kTagCount - 1);

// A few field tags the contexts treat specially, by their position in the field tables.
inline constexpr int kTagTitle = 0;
inline constexpr int kTagArtist = 1;
inline constexpr int kTagComposer = 26;
inline constexpr int kTagAlbumTime = 111;
inline constexpr int kTagTrackArtist = 112;
inline constexpr int kTagTrackTitle = 117;
inline constexpr int kTagTrackTime = 119;
inline constexpr int kTagTrackRecordingDate = 125;
inline constexpr int kTagTrackOrigDate = 184;

constexpr bool IsDiscFieldTag(int id) { return id >= kFirstDiscFieldTag && id < kFirstTrackFieldTag; }
constexpr bool IsTrackFieldTag(int id) { return id >= kFirstTrackFieldTag && id < kFirstNamedTag; }

// The tag id of a lower-case name, or -1 when the table has no such name. Safe from any thread:
// the sorted table is built once, before the first search returns.
int FindTagId(std::string_view name);
// The name of an id, or "" outside 0..301.
std::string_view TagName(int id);
// The field code behind a disc or track field tag; 0 for any other id. A track field tag gives
// the code of the field per track (its disc counterpart's code where the track row borrows one).
std::uint32_t TagFieldCode(int id);
// The field kind (1 text, 2 number or date, 3 yes/no, 4 long text) of a field tag; 0 otherwise.
std::uint32_t TagFieldKind(int id);

}  // namespace tarvik
