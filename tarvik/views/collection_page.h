#pragma once
// The page context of everything that spans the catalog or a part of it: the live start page,
// the index, group, album and track pages of an exported site, and template previews.
//
// It answers the collection-wide tags: "album" loops that choose albums (top, bottom, home, all,
// sorted by up to 16 fields), "group" loops that group albums by the values of one field (or by
// initial letter), the saved-query loop "search", facts about the catalog file and its backups,
// and the navigation links of its link builder. Inside an "album" loop every other tag goes to an
// album context (album_context.h) pointed at the current album's discs.
//
// Errors: a bad album selection ends the run with VLM_E_COLLECTION_SELECTION (0x81110014); a
// record or index that cannot be read while choosing or loading albums ends it with the
// database's code; a failed group build is silent (no groups).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/album_context.h"
#include "views/catalog_template_page.h"
#include "views/disc_collection.h"
#include "views/field_values.h"

namespace tarvik {

// Albums that one selection may hold in the counted modes, and what the recent list offers.
inline constexpr int kMaxSelectionCount = 1024;
inline constexpr int kMaxRecentIds = 256;
// Discs of one album that a loop opens and a sort reads.
inline constexpr int kMaxAlbumDiscs = 64;
// Fields one "album" selection sorts by.
inline constexpr int kMaxSortFields = 16;

class CCollectionPage final : public CCatalogTemplatePage {
 public:
  // The collection and the export options (null on live pages) are the creator's and must
  // outlive the runs. trackPage: set by the live track page, handed to the album context.
  CCollectionPage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
                  CDiscCollection* collection, const PageExportOptions* exportOptions, bool trackPage = false);
  ~CCollectionPage() override;

  // Run() renders the page without a current album or group (start page, export index).
  // With one group open: "album" loops keep to its discs and "groupfield" gives its title.
  plat::BOOL RunGroupPage(const GroupEntry& group);
  // With one album open (the records stay the caller's).
  plat::BOOL RunAlbumPage(const DiscEntry* discs, int discCount, const GroupEntry* group);
  // With one album open at one track (0-based).
  plat::BOOL RunTrackPage(const DiscEntry* discs, int discCount, int trackIndex);

  // What the most recent album selection and group build produced.
  std::uint32_t AlbumCount() const { return albumCount_; }
  std::uint32_t GroupCount() const { return groupCount_; }

  plat::BOOL GetTagTextById(int id, std::string& text) override;
  plat::BOOL NextIterationById(int id, int index) override;
  plat::BOOL BeginTagById(int id, plat::BOOL* repeat) override;
  void EndTagById(int id) override;
  plat::BOOL EvaluateConditionById(int id) override;
  plat::BOOL GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) override;
  plat::BOOL NextIterationWithArgs(int id, int argc, char** argv, int index) override;
  plat::BOOL BeginTagWithArgs(int id, int argc, char** argv, plat::BOOL* repeat) override;
  void EndTagWithArgs(int id, int argc, char** argv) override;

  // The elapsed-time text of a stored time (seconds since 1970) at `now`: string 5609 for 0,
  // else "just now" ... "%1 days" (in red after six days).
  static std::string FormatElapsed(std::int64_t stored, std::int64_t now);
  // What a clock-dependent tag (the date, the last backup or sync) shows now, counted from
  // `stored`; empty for any other tag.
  static std::string ClockText(int tag, std::int64_t stored);
  // The size text of a catalog file of `bytes` bytes.
  static std::string FormatFileSize(std::uint64_t bytes);

 private:
  // Adds a clock-dependent text to the export's readings, when the export wants them.
  void NoteClockReading(int tag, std::int64_t stored, const std::string& text) const;
  struct AlbumLoop {
    std::vector<const AlbumRef*> albums;  // the collection's albums, in output order
    std::size_t current = 0;
    std::unique_ptr<CAlbumContext> context;
    std::vector<plat::ComPtr<ICatalogRecord>> opened;  // records of the current album
    std::vector<DiscEntry> entries;
  };
  struct GroupList {
    std::vector<GroupEntry> entries;
    std::size_t current = 0;
  };
  struct SavedQuery {
    std::string path;
    std::string title;
  };
  struct SortField {
    std::uint32_t code;
    bool text;
  };

  ICatalogDatabase* Database() const;
  AlbumLoop* InnerAlbumLoop() const { return albumLoops_.empty() ? nullptr : albumLoops_.back().get(); }
  CAlbumContext* InnerAlbumContext() const;
  GroupList* InnerGroupList() const { return groupLists_.empty() ? nullptr : groupLists_.back().get(); }
  const GroupEntry* CurrentGroup() const;

  // "album": chooses albums, pushes a loop when there are any; answers the repeat flag.
  plat::BOOL BeginAlbumLoop(int argc, char** argv);
  using AlbumChoice = std::vector<const AlbumRef*>;
  AlbumChoice SelectAlbums(int argc, char** argv);
  void AddRanked(std::uint32_t code, bool fromTop, std::size_t limit, AlbumChoice* chosen);
  void AddRecent(std::size_t limit, AlbumChoice* chosen);
  void AddAlbumOfDisc(plat::DWORD id, AlbumChoice* chosen, std::unordered_set<const AlbumRef*>* taken);
  void SortAlbums(const std::vector<SortField>& fields, AlbumChoice* albums);
  void PushAlbumLoop(AlbumChoice albums);
  void LoadAlbum(AlbumLoop* loop);
  void EndAlbumLoop();

  // "group": builds the groups of a field; pushes a list when there are any.
  plat::BOOL BeginGroupLoop(const char* fieldName, bool overview);
  std::unique_ptr<GroupList> BuildGroups(const char* fieldName, bool overview);
  // The title of the group of one value of the field `code`.
  std::optional<std::string> GroupTitle(std::uint32_t code, const plat::VARIANT& value, bool overview) const;

  plat::BOOL BeginSearchLoop(plat::BOOL* repeat);
  void LoadSyncFacts();
  // The text of a style variable of the export options that names a field, or null.
  const char* StyleFieldName(const char* variable) const;
  std::string FieldLabel(const char* fieldName, bool keepCustomCase, bool* found);
  plat::BOOL OpenLink(plat::BOOL answered, const std::string& markup, plat::BOOL* repeat);

  CDiscCollection* collection_;
  std::vector<std::unique_ptr<AlbumLoop>> albumLoops_;
  std::vector<std::unique_ptr<GroupList>> groupLists_;
  // One entry per "album" / "group" tag that was begun: whether it pushed a level.
  std::vector<bool> albumBegun_;
  std::vector<bool> groupBegun_;
  const PageExportOptions* exportOptions_;
  std::uint32_t albumCount_ = 0;
  std::uint32_t groupCount_ = 0;
  std::int32_t groupGeneration_ = 0;
  std::optional<std::vector<SavedQuery>> savedQueries_;
  int savedQueryIndex_ = -1;
  bool trackPage_;
  bool syncFactsRead_ = false;
  std::string syncLogin_;
  std::int32_t lastBackupTime_ = 0;
  std::int32_t lastSyncTime_ = 0;
  CustomPageSetSlot customPages_;
};

}  // namespace tarvik
