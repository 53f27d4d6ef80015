#pragma once
// A field index: the distinct values one field takes over the album records, in value order,
// each with the ids of the records that hold it, and the "index-..." stream that keeps it in
// the catalog file.
//
// Stream layout (little-endian): u32 change sequence, u32 magic 0xFFFF0109, u32 time written
// (seconds since 1970 UTC), u32 collation id, u32 entry count, then per entry: u16 value type
// (0 none, 3 i32, 8 text), the value (nothing, an i32, or an archive string in UTF-8), u32 id
// count (at least 1), the ids.
//
// The reader trusts nothing: a truncated body, an unknown type, an empty id list, entries out of
// value order or ids out of ascending order all make Load fail, and the caller rebuilds.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/collation.h"
#include "plat/archive/archive.h"
#include "plat/com/variant.h"

namespace tarvik {

inline constexpr std::uint32_t kIndexMagic = 0xFFFF0109;
inline constexpr std::size_t kIndexHeaderSize = 16;

// Index flags.
inline constexpr std::uint32_t kIndexWithTracks = 0x1;
inline constexpr std::uint32_t kIndexInitials = 0x2;

// What a record contributes to an index (a bit set).
inline constexpr std::uint32_t kIndexDiscValue = 0x1;
inline constexpr std::uint32_t kIndexTrackValues = 0x2;

struct IndexStreamHeader {
  std::uint32_t sequence = 0;
  std::uint32_t magic = kIndexMagic;
  std::uint32_t time = 0;
  std::uint32_t collationId = 0;
};

// False on a short read or a wrong magic.
bool ReadIndexHeader(plat::Archive& ar, IndexStreamHeader* header);
void WriteIndexHeader(plat::Archive& ar, const IndexStreamHeader& header);

// "index-%c%c-%x": the initials bit, the tracks bit, the code in lower-case hex.
std::string IndexStreamName(std::uint32_t code, std::uint32_t flags);
bool IsDiscListField(std::uint32_t code);
bool IsTrackListField(std::uint32_t code);
// kIndexDiscValue / kIndexTrackValues for the flags and the code (0: the code contributes nothing).
std::uint32_t IndexValueKind(std::uint32_t code, std::uint32_t flags);

// How the integers of an index order. Dates are 32-bit values whose top bit belongs to the date
// (the year of a packed date reaches bit 31; a time in seconds since 1970 passes it in 2038), so
// they order as unsigned numbers; every other integer orders as a signed one.
enum class IntegerOrder { kSigned, kUnsigned };
// kUnsigned for the packed-date and time fields, kSigned for every other code.
IntegerOrder IndexIntegerOrder(std::uint32_t code);

// The value order: blanks (no value, null or empty text, integer 0) first and equal, then
// integers as numbers of `order`, then texts by the collation (flags 0) over `words` (may be null).
int CompareIndexValues(const plat::VARIANT& a, const plat::VARIANT& b, const IgnoredWordSet* words,
                       IntegerOrder order = IntegerOrder::kSigned);
bool IsBlankIndexValue(const plat::VARIANT& v);

struct FieldIndexEntry {
  plat::Variant value;  // VT_EMPTY, VT_I4 or VT_BSTR
  std::int32_t group = 0;
  std::vector<std::uint32_t> ids;

  // Sorted: inserted in ascending order (no duplicates). Otherwise appended unless equal to the last.
  void AddId(std::uint32_t id, bool sorted);
};

class CFieldIndex {
 public:
  // `sorted` is the insertion mode of ids; `words` orders the texts and gives the initials and
  // must stay the same for the life of the index; `order` orders the integers (see
  // IndexIntegerOrder).
  CFieldIndex(std::shared_ptr<const IgnoredWordSet> words, bool sorted, IntegerOrder order = IntegerOrder::kSigned);

  void AddValue(const plat::VARIANT& value, std::int32_t group, std::uint32_t id);
  // Adds the value's sort initial (an integer, 0 for a blank value) with that initial as its group.
  void AddInitial(const plat::VARIANT& value, std::uint32_t id);
  void RemoveId(std::uint32_t id);
  // Drops the entries left without ids.
  void Compact();
  // Sorts every id list ascending without duplicates and switches to sorted insertion: a full
  // rebuild appends ids in reading order, while updates search the lists by bisection.
  void SortIds();

  // Reads the body (after the header) for the index of `code` and `flags`, whose integer order it
  // takes; false on any fault, leaving the index empty.
  bool Load(plat::Archive& ar, std::uint32_t code, std::uint32_t flags);
  void Save(plat::Archive& ar) const;
  bool IsEqual(const CFieldIndex& other) const;
  // True when every listed id passes `exists`.
  bool AllIds(const std::function<bool(std::uint32_t)>& exists) const;

  const std::vector<FieldIndexEntry>& Entries() const {
    Settle();
    return entries_;
  }
  std::size_t Count() const { return Entries().size(); }
  bool Sorted() const { return sorted_; }
  const IgnoredWordSet* Words() const { return words_.get(); }
  IntegerOrder Order() const { return order_; }

 private:
  int CompareEntry(const FieldIndexEntry& e, const plat::VARIANT& value, std::int32_t group) const;
  bool ReadEntry(plat::Archive& ar, std::uint32_t code, std::uint32_t flags, FieldIndexEntry* entry) const;

  // A rebuild adds each record's values in reading order. They are gathered by their exact
  // value first and put in collation order once, when the entries are first looked at: the same
  // entries, values and id lists as inserting each value in order, at a fraction of the
  // comparisons.
  struct Gathered {
    plat::Variant value;
    std::int32_t group = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> ids;  // (order of the add, id)
  };
  void Gather(const plat::VARIANT& value, std::int32_t group, std::uint32_t id);
  void Settle() const;

  std::shared_ptr<const IgnoredWordSet> words_;
  bool sorted_;
  IntegerOrder order_;
  mutable std::vector<FieldIndexEntry> entries_;
  mutable std::vector<Gathered> gathered_;  // in the order each value was first added
  mutable std::unordered_map<std::u16string, std::size_t> gatheredAt_;
  std::uint64_t adds_ = 0;
};

}  // namespace tarvik
