#pragma once
// The discs a page or an export works on, grouped into albums: the discs of one multi-disc set
// (equal volume-set key and set size) form one album, ordered by their number within the set.
// HashVolumeSetKey, the key both this collection and CTKDatabase::GetVolumeSet use, lives with
// the engine's field reader (engine/field_reader.h).
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/field_reader.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_request.h"

namespace tarvik {

class CTKDatabase;

// One disc of an album as the pages and link builders see it. The record is not owned here: the
// code that opened it releases it.
struct DiscEntry {
  ICatalogRecord* record = nullptr;
  plat::DWORD id = 0;
};

// One group of a "group" loop, and the record the export keeps per group page.
struct GroupEntry {
  IdListPtr discIds;                 // 0-terminated, CoTaskMem; the discs of this group
  std::optional<std::string> title;  // no title: the group of values without a type
  std::int32_t generation = 0;       // the page's group generation when the list was built

  // Same generation and byte-equal titles (two missing titles are equal).
  bool SameGroup(const GroupEntry& other) const {
    return generation == other.generation && title == other.title;
  }
  GroupEntry Clone() const {
    return GroupEntry{CopyIdList(discIds.get()), title, generation};
  }
};

// An album of the collection: the indexes (into DiscIds()) of its discs in set order; one index
// for a single-disc album.
struct AlbumRef {
  std::vector<std::uint16_t> discs;
};

class CDiscCollection {
 public:
  // Every record of the catalog that is not hidden (read at the first Build, at most 65536).
  explicit CDiscCollection(CTKDatabase* database);
  // The given discs, in the given order.
  CDiscCollection(CTKDatabase* database, const plat::DWORD* ids, plat::DWORD count);
  ~CDiscCollection();
  CDiscCollection(const CDiscCollection&) = delete;
  CDiscCollection& operator=(const CDiscCollection&) = delete;

  // Forms the albums once; later calls do nothing until Reset. Records that cannot be opened and
  // discs without a title belong to no album; nothing is reported.
  void Build();
  // The album that holds the disc, or null (builds first).
  const AlbumRef* FindAlbumOf(plat::DWORD discId);
  // The ids that stand for the album of ids[0]: its whole set in set order, or just ids[0] for a
  // single-disc album; unchanged when ids[0] is in no album (builds first).
  std::vector<plat::DWORD> ExpandToVolumeSet(std::vector<plat::DWORD> ids);
  // Back to the unbuilt state; ids the collection read itself are read again by the next Build,
  // given ids stay.
  void Reset();

  CTKDatabase* Database() const { return database_; }
  // The disc ids (those given, or those read by Build).
  const std::vector<plat::DWORD>& DiscIds() const { return discIds_; }
  plat::DWORD DiscCount() const { return static_cast<plat::DWORD>(discIds_.size()); }
  bool IsBuilt() const { return built_; }
  std::size_t AlbumCount() const { return albums_.size(); }
  const AlbumRef& Album(std::size_t index) const { return albums_[index]; }
  // The disc ids of an album in set order.
  std::vector<plat::DWORD> AlbumDiscIds(const AlbumRef& album) const;

 private:
  struct Note;
  void NoteDisc(const CFieldReader& reader, std::uint16_t index, std::vector<Note>* notes) const;

  CTKDatabase* database_;
  bool built_ = false;
  bool idsPresent_;
  bool ownIds_;
  std::vector<plat::DWORD> discIds_;
  std::vector<AlbumRef> albums_;
  std::unordered_map<plat::DWORD, std::size_t> albumOfDisc_;  // disc id -> album index
};

// The most discs a collection takes from the catalog.
inline constexpr std::size_t kMaxCollectionDiscs = 65536;

}  // namespace tarvik
