#pragma once
// The field entries of one record: an unsorted list keyed by extended field code, in the order the
// fields were first set, and their serialized form inside bucket and settings streams.
//
// Serialized record (little-endian): u32 count; per field u32 extended code, u16 type, then for
// type 3 an int32, for type 8 an archive string, for type 0x2011 a u32 length and that many bytes.
// Fields of any other type carry no value bytes and are dropped when read.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "plat/archive/archive.h"
#include "plat/com/oleauto.h"
#include "plat/types.h"

namespace tarvik {

inline constexpr std::uint16_t kFieldTypeNumber = 3;     // VT_I4
inline constexpr std::uint16_t kFieldTypeText = 8;       // VT_BSTR, held as UTF-8
inline constexpr std::uint16_t kFieldTypeBlob = 0x2011;  // VT_ARRAY | VT_UI1

using FieldBytes = std::vector<std::uint8_t>;
using FieldValue = std::variant<std::int32_t, std::string, FieldBytes>;

struct FieldEntry {
  std::uint32_t code = 0;  // already extended by the index
  FieldValue value;

  std::uint16_t Type() const;
  const std::int32_t* Number() const { return std::get_if<std::int32_t>(&value); }
  const std::string* Text() const { return std::get_if<std::string>(&value); }
  const FieldBytes* Blob() const { return std::get_if<FieldBytes>(&value); }
};

// The value of a VARIANT of the three stored types; false for any other type.
bool FieldValueFromVariant(const plat::VARIANT& variant, FieldValue* value);
// True when the value counts as empty for a new entry: 0, or an empty text (a blob never does).
bool IsEmptyFieldValue(const FieldValue& value);
// Same type and equal value; an empty text equals no text.
bool FieldValuesEqual(const FieldValue& a, const FieldValue& b);

// Lookups by code go through a small hash index once a record has more than a few fields, so that
// building or reading a record of n fields costs n lookups, not n * n comparisons.
class CFieldStore {
 public:
  const FieldEntry* Find(std::uint32_t code) const;
  const std::vector<FieldEntry>& Entries() const { return entries_; }
  std::size_t Size() const { return entries_.size(); }

  // Replaces the value of an entry, keeping its place, or appends a new one. Answers whether the
  // change counts: the value differs from the stored one, or a new entry's value is not empty.
  bool Set(std::uint32_t code, FieldValue value);
  // False when there was no such entry.
  bool Remove(std::uint32_t code);
  void Clear();

  void Store(plat::Archive& ar) const;
  // The same bytes appended to `out` directly, for records on their way into a bucket.
  void StoreBytes(std::vector<std::uint8_t>* out) const;
  // Frees the old entries first. Damage raises ArchiveError / ArchiveEofError.
  void Load(plat::Archive& ar);
  // The same from the serialized bytes themselves (a record inside a bucket): every check of the
  // archive reader, without its call chain per value. Bytes after the record are not looked at.
  void Load(std::span<const std::uint8_t> bytes);
  // Reads past one serialized record without keeping it.
  static void Skip(plat::Archive& ar);

 private:
  void DropDuplicates();
  // Position of the entry with `code`, or -1.
  int Position(std::uint32_t code) const;
  // Rebuilds the index for the current entries (none for a few fields).
  void Reindex();
  void IndexAppended();
  std::vector<FieldEntry> entries_;
  // Open addressing: slot → entry position + 1, 0 for an empty slot; empty while the entries are
  // few enough for a plain scan. Kept current by every change, so reading never writes it.
  std::vector<std::uint32_t> index_;
};

}  // namespace tarvik
