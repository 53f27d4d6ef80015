#pragma once
// What a catalog keeps between two synchronisations with the collection service. (The album list
// the service answers to a "list" request is ServerAlbumList of service_requests.h.)
//
// The state lives in the catalog's settings (db_opts\sync_rec, a byte value; db_opts\sync_dict, an
// integer). sync_rec is an archive, little-endian: version 256 (u32), the key (archive string), the
// count of deleted ids (u32), each deleted id (archive string), the artist dictionary's save time
// (u32) and a reserved u32 written 0. An empty state is 17 bytes.
//
// The key is also the text the engine stamps into every album it changes (field 0x7019CFDE): the
// catalog program rotates it after each delivered synchronisation, so that the albums stamped with
// the previous key (the token of the next run) are the ones changed since.
//
// A state belongs to one thread; nothing here takes a lock.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CSettingsRecord;

inline constexpr std::uint32_t kSyncStateVersion = 256;
inline constexpr char kSyncStateKey[] = "sync_rec";
inline constexpr char kSyncDictionaryKey[] = "sync_dict";
inline constexpr char kSyncLiveUpdatesKey[] = "sync_live_updates";
// The record field the engine stamps with the key on every counted change of an album, and the one
// it stamps when the album's cover changes.
inline constexpr plat::DWORD kSyncStampCode = 0x7019CFDE;
inline constexpr plat::DWORD kCoverSyncStampCode = 0x569331FD;

// True for exactly 16 hexadecimal digits (either case): the only form the service keeps an album
// under. Anything else in a record counts as no online id.
VLMAPI_API bool IsWellFormedOnlineId(const char* id);

class VLMAPI_API ServiceSyncState {
 public:
  std::string key;
  std::string token;  // never saved
  plat::DWORD dictionaryTime = 0;
  plat::BOOL dictionaryChanged = 0;
  std::vector<std::string> deleted;

  // Reads sync_rec and sync_dict. A value of another version or a damaged archive empties key,
  // token and deleted ids (the dictionary time keeps its value); a good one replaces key, deleted
  // ids and dictionary time and leaves the token. Answers the dictionary-changed flag.
  int Load(CSettingsRecord* settings);
  // Writes sync_rec (an empty value when the archive cannot be built) and sets sync_dict to 0.
  void Save(CSettingsRecord* settings);
  // The artist dictionary's save time (database information 3): 0 when the call fails, 1 for a
  // time of 0. Answers the call's HRESULT.
  plat::HRESULT StoreDictionaryTime(tarvik::ICatalogDatabase* database);
  void ClearDeleted() { deleted.clear(); }
  // Appends the id unless an equal one is listed. Answers 0.
  int AddDeleted(const std::string* id);
  // Removes the first equal id; TRUE when one was removed.
  plat::BOOL RemoveDeleted(const char* id);
  // TRUE for a null text, an empty key or a text other than the key.
  plat::BOOL DiffersFrom(const char* text) const;

  // The archive sync_rec holds.
  std::vector<std::uint8_t> Serialize() const;
  // False (and nothing changed) for a damaged archive or another version.
  bool Deserialize(const std::uint8_t* bytes, std::size_t length);
};

// *target = text (null counts as empty). Answers *target.
VLMAPI_API std::string& AssignServiceText(std::string* target, const char* text);

}  // namespace vlmapi
