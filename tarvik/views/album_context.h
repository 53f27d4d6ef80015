#pragma once
// The tags of one album on a catalog page: one disc, or the discs of one multi-disc set, their
// volumes and tracks, covers, ratings, credits, media files and the album's artists. It is a
// data context, not a page of its own: the collection page hands it the engine's callbacks for
// the tags inside an album scope (album pages, track pages, every album of an album loop), and
// it writes link markup straight into the page's output.
//
// Scopes: set scope anywhere; volume scope inside VOLUME (one disc of the set); track scope
// inside TRACK within VOLUME. A track page opens volume 0 and its track up front.
//
// Every record text is escaped for the page (views/html_escape.h) before it is written; links
// and pictures come from the link builder.
//
// Ownership: the disc records, the database, the link builder, the export options and the group
// are the creator's and must outlive the runs; the artist context and the credit lists are owned.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/field_reader.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_template_page.h"
#include "views/disc_collection.h"
#include "views/page_pictures.h"
#include "views/field_values.h"

namespace tarvik {

class CArtistContext;
class RecordPicture;

class CAlbumContext : public CCatalogTemplatePage {
 public:
  // exportOptions and group may be null (live pages; no current group).
  CAlbumContext(CLinkBuilder* links, const PageExportOptions* exportOptions, const GroupEntry* group,
                plat::BOOL elementSyntax);
  ~CAlbumContext() override;

  // Writes into the same output, and names errors after the same template, as `page`.
  void ShareOutputOf(vlmimg::CTemplateProcessor& page);

  // Points the context at an album: the discs in set order (entries with a null record read as
  // empty discs). The per-album state of the previous album (artists list, artist context, open
  // blocks, the track page) goes with it.
  void SetAlbum(ICatalogDatabase* database, const DiscEntry* discs, int discCount);
  // A track page: volume 0 with the given 0-based track open; singleTrackPage changes the track
  // rating markup (the page's own rating, with the not-rated marker).
  void SetTrackPage(int trackIndex, bool singleTrackPage);
  void SetGroup(const GroupEntry* group) { group_ = group; }

  int DiscCount() const { return int(discs_.size()); }
  // The album's artist context, made on first use.
  CArtistContext* GetArtistContext();

  plat::BOOL GetTagTextById(int id, std::string& text) override;
  plat::BOOL NextIterationById(int id, int index) override;
  plat::BOOL BeginTagById(int id, plat::BOOL* repeat) override;
  void EndTagById(int id) override;
  plat::BOOL EvaluateConditionById(int id) override;
  plat::BOOL GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) override;

 private:
  enum CreditKind { kMembers = 0, kGuests, kAuthors, kProduction, kCreditKinds };
  struct CreditBlock {
    std::unique_ptr<CCreditGroupList> list;
    int index = -1;
    int nested = 0;  // blocks of the same kind opened inside this one (they show nothing)
  };
  struct ArtistEntry {
    std::string name;
    std::string joiningWords;
  };

  bool InVolume() const { return volumeIndex_ >= 0 && volumeIndex_ < DiscCount(); }
  bool InTrack() const { return InVolume() && trackIndex_ >= 0 && trackIndex_ < trackCount_; }
  const CFieldReader* Reader(int volume) const;
  const CFieldReader* VolumeReader() const { return Reader(volumeIndex_); }
  const CFieldReader* const* ReaderArray() const { return readerPtrs_.data(); }
  const DiscEntry* const* EntryArray() const { return entryPtrs_.data(); }
  int TrackCountOf(int volume) const;
  std::string SetText(std::uint32_t code) const;
  std::string TrackText(std::uint32_t code) const;
  int TrackInt(std::uint32_t code, int defaultValue) const;

  // Answers by scope.
  plat::BOOL TrackTagText(int id, std::string& text);
  plat::BOOL VolumeTagText(int id, std::string& text);
  plat::BOOL AlbumTagText(int id, std::string& text);
  std::string DiscFieldText(int id) const;
  std::string TrackFieldText(int id) const;
  std::string TrackDisplayNumber();
  std::string TrackGroupTitle() const;
  int TrackGroupState(int track) const;
  std::string ArtistCollaboration() const;
  std::string VolumeNameText() const;
  std::string VolumeTimeText() const;
  std::string ArtistJoinText() const;

  // Links.
  plat::BOOL BeginLinkTag(int id, plat::BOOL* repeat);
  std::string LinkName(bool composer) const;
  bool IsLinkTag(int id) const;

  // Pictures and ratings.
  std::string CoverMarkup(int size, bool realSize);
  bool HasCover() const;
  bool ShowsCover(const RecordPicture& picture) const;
  // The link builder's judge of the first disc's cover forms.
  RecordPicture::Judge CoverJudge() const;
  std::string RatingStars(int rating, const std::string& colour, const std::string& prefix, bool notRatedMarker) const;
  int SetRating() const;
  int TrackRating() const;
  // The export's style variable of that type (the v4_ view options), else the default.
  int StyleInt(const char* name, int type, int defaultValue) const;

  // Media files.
  bool MediaPath(int volume, std::string* path) const;
  std::string TrackFileName() const;

  // Credits and artists.
  static std::uint32_t CreditField(int kind);
  std::unique_ptr<CCreditGroupList> BuildCreditGroups(int kind);
  static int CreditKindOfTag(int id, int* part);  // part: 0 block, 1 name, 2 role, 3 tracks
  const CCreditGroup* CurrentCredit(int kind) const;
  void BuildArtists();
  bool IsArtistTag(int id) const;

  // Conditions.
  bool AnyDisc(const std::function<bool(const CFieldReader&)>& test) const;
  bool AnyTrack(int volume, std::uint32_t code) const;
  plat::BOOL FieldCondition(int id);

  ICatalogDatabase* database_ = nullptr;
  std::vector<DiscEntry> discs_;
  std::vector<std::unique_ptr<CFieldReader>> readers_;
  std::vector<const CFieldReader*> readerPtrs_;
  std::vector<const DiscEntry*> entryPtrs_;
  int volumeIndex_ = -1;
  int trackIndex_ = -1;
  int trackCount_ = -1;
  int artistIndex_ = -1;
  std::vector<ArtistEntry> artists_;
  bool artistsBuilt_ = false;
  const GroupEntry* group_;
  const PageExportOptions* exportOptions_;
  std::string mediaBase_;
  std::unique_ptr<CArtistContext> artistContext_;
  bool singleTrackPage_ = false;
  std::array<CreditBlock, kCreditKinds> credits_;
  std::vector<int> savedTracks_;   // per open TRACK block: the track it interrupted
  std::vector<int> savedArtists_;  // per open ARTISTS block: the entry it interrupted
  CTrackLayout layout_;
};

}  // namespace tarvik
