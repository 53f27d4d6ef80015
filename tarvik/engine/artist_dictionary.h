#pragma once
// The artist dictionary of a catalog (stream "dict_artist") and the article rule.
//
// Every name an artist is known under is bound to the id of its artist record (a record whose id
// has the low byte 100) and flagged as its sort name (bit 0), display name (bit 1) or an alias
// (0). Rows are kept sorted by exact UTF-16 code-unit order, each name at most once.
//
// Stream layout (root storage of the catalog file, little-endian):
//   u32 magic 0x34268453 | u32 row count N |
//   N x { u32 length L | L UTF-16 units | u32 artist id | u32 flags } | u32 last-save time
// A stream that ends right before the last-save time reads with time 0.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_codes.h"
#include "plat/com/hresult.h"
#include "plat/types.h"

namespace tarvik {

class CTKDatabase;

inline constexpr char16_t kArtistDictionaryStreamName[] = u"dict_artist";
inline constexpr std::uint32_t kArtistDictionaryMagic = 0x34268453;
inline constexpr std::uint32_t kArtistSortName = 0x1;
inline constexpr std::uint32_t kArtistDisplayName = 0x2;

// Codes of an unreadable stream: it ends too early / it is not a dictionary.
inline constexpr plat::HRESULT kArtistDictionaryShortRead = static_cast<plat::HRESULT>(0x80070026);
inline constexpr plat::HRESULT kArtistDictionaryBadData = static_cast<plat::HRESULT>(0x8007000D);

// 'The Who' -> 'Who, The' (the test for "the " ignores case); false when the name has no article.
bool MakeArticleSortForm(std::u16string_view name, std::u16string* sortForm);
bool MakeArticleSortFormA(std::string_view name, std::string* sortForm);
// 'Who, the' -> 'The Who' for names longer than 5 characters ending in ", the" (any case).
bool MakeArticleDisplayForm(std::u16string_view name, std::u16string* displayForm);

// The id an artist record named `name` gets: the field-code hash of the upper-cased UTF-8 text
// with its low byte replaced by 100. `alreadyUpper` skips the upper-casing.
std::uint32_t ArtistIdFromName(std::string_view name, bool alreadyUpper = false);
// Upper case of ASCII and Latin-1 letters, the range a Western ANSI code page upper-cases.
std::string UpperCaseAnsi(std::string_view text);

struct ArtistNameEntry {
  std::u16string name;
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  bool operator==(const ArtistNameEntry&) const = default;
};

// One requested name of SetNames.
struct ArtistNameRequest {
  std::u16string name;
  std::uint32_t flags = 0;
};

struct ArtistDictionaryImage {
  std::vector<ArtistNameEntry> rows;
  std::uint32_t lastSave = 0;
};

// The stream's bytes for sorted rows.
std::vector<std::uint8_t> SerializeArtistDictionary(const ArtistDictionaryImage& image);
// Reads the stream's bytes. Counts and lengths are checked against the bytes that remain before
// anything is allocated. Rows found out of order are sorted, and a name that occurs twice keeps
// only its first row. On failure *image is left empty.
plat::HRESULT ParseArtistDictionary(std::span<const std::uint8_t> bytes, ArtistDictionaryImage* image);

class CArtistDictionary {
 public:
  explicit CArtistDictionary(CTKDatabase* db) : db_(db) {}

  const std::vector<ArtistNameEntry>& Rows() const { return rows_; }
  std::uint32_t Generation() const { return generation_; }
  std::uint32_t LastSave() const { return lastSave_; }
  void SetGeneration(std::uint32_t generation) { generation_ = generation; }

  // Binary search; the index of the name, or its insertion place with *found false.
  std::size_t Find(std::u16string_view name, bool* found) const;
  // The row of a name, or null.
  const ArtistNameEntry* Lookup(std::u16string_view name) const;
  // Nothing for a name already present.
  void Insert(std::u16string_view name, std::uint32_t id, std::uint32_t flags);
  // Every row of the artist, in dictionary order.
  std::vector<ArtistNameEntry> NamesOf(std::uint32_t id) const;

  bool GetSortName(std::u16string_view name, std::u16string* out) const;
  bool GetDisplayName(std::u16string_view name, std::u16string* out) const;

  // Makes `rows` the names of artist `id` (results: one per row). S_OK changed, S_FALSE
  // unchanged, or the conflict codes when `force` is false (then nothing changes).
  plat::HRESULT SetNames(bool force, std::uint32_t id, const std::vector<ArtistNameRequest>& rows,
                         std::vector<plat::LONG>* results);
  // Removes every name of the artist `name` belongs to: S_OK, or S_FALSE for an unknown name.
  plat::HRESULT RemoveArtist(std::u16string_view name);

  // With the catalog locked.
  plat::HRESULT Load();
  plat::HRESULT Save();
  plat::HRESULT Rebuild();

 private:
  plat::HRESULT MergeNames(bool apply, std::uint32_t id, const std::vector<ArtistNameRequest>& rows,
                           std::vector<plat::LONG>* results);
  void AddRecordName(const std::string& name, std::uint32_t id);

  CTKDatabase* db_;
  std::vector<ArtistNameEntry> rows_;
  std::uint32_t generation_ = 0;
  std::uint32_t lastSave_ = 0;
  std::vector<std::u16string> moved_;  // only while SetNames runs
};

}  // namespace tarvik
