#pragma once
// The bytes of one record bucket: a stream in the catalog's `cd_data` storage that holds the
// records whose ids share their top twelve bits.
//
//   u32 magic 0x19599197 | u32 n | n x RecordDirEntry {id, 1, flags, 0} | the n records
//
// Records carry no lengths of their own, so a reader finds each record's end by walking its
// fields. A damaged record would hide every record behind it; the parser therefore looks for the
// place where the following records start again (they must parse one after the other up to the
// end of the stream) and keeps the damaged bytes as they are, so that a rewrite loses nothing.
// When the damage took several records, the records that parse up to the end belong to the last
// entries of the directory; the entries between keep no bytes and read as damaged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

inline constexpr std::uint32_t kBucketMagic = 0x19599197;
inline constexpr std::size_t kBucketHeaderSize = 8;
inline constexpr std::size_t kDirEntrySize = 16;

struct RecordDirEntry {
  std::uint32_t id = 0;
  std::uint32_t one = 1;  // entries whose second word is not 1 are never found by id
  std::uint32_t flags = 0;
  std::uint32_t reserved = 0;
};

// "%03lX-" of the id's top twelve bits: the bucket of 0x0A312B0C is "0A3-".
std::u16string BucketStreamName(std::uint32_t id);
// Any 4-character name whose fourth character is '-' names a bucket.
bool IsBucketStreamName(std::u16string_view name);

// The end offset of the serialized record that starts at `offset`, or nothing when the bytes
// there do not hold a whole record. Nothing is allocated.
std::optional<std::size_t> MeasureRecord(std::span<const std::uint8_t> bytes, std::size_t offset);

class CRecordBucket {
 public:
  enum class Status { kOk, kBadHeader, kShortDirectory };

  struct Slot {
    RecordDirEntry entry;
    std::size_t offset = 0;  // of the record's bytes in the bucket
    std::size_t size = 0;
    bool intact = true;      // false: the bytes could not be read as a record
  };

  // Reads header, directory and record boundaries. The bytes must outlive the bucket.
  Status Parse(std::span<const std::uint8_t> bytes);
  // Header and directory only, for listings.
  static Status ReadDirectory(std::span<const std::uint8_t> bytes, std::vector<RecordDirEntry>* entries);

  const std::vector<Slot>& Slots() const { return slots_; }
  std::span<const std::uint8_t> RecordBytes(const Slot& slot) const { return bytes_.subspan(slot.offset, slot.size); }
  // The slot of `id` among the entries whose second word is 1; -1 when there is none.
  int Find(std::uint32_t id) const;
  // The bytes of `id`'s record when every record up to it measures whole, which is all a reader
  // of one record needs: the boundaries of the records before it do not depend on those after.
  // kNotFound when the directory does not name it; kDamaged when the header or directory is bad;
  // kParse when a record up to it is damaged, so that a full Parse must find the boundaries.
  enum class Lookup { kFound, kNotFound, kDamaged, kParse };
  // `places` (optional) receives the offset and size of every record measured, up to and with it.
  static Lookup FindRecord(std::span<const std::uint8_t> bytes, std::uint32_t id, RecordDirEntry* entry,
                           std::span<const std::uint8_t>* record,
                           std::vector<std::pair<std::size_t, std::size_t>>* places = nullptr);
  bool HasDamage() const;

 private:
  struct Chain {
    std::uint32_t count = 0;  // records that parse one after the other
    bool toEnd = false;       // the last of them ends exactly at the end of the bytes
  };
  void FindRecordBoundaries(std::size_t start);
  Chain ChainFrom(std::size_t p) const;
  std::optional<std::size_t> ResyncAfter(std::size_t damagedStart, std::size_t nextIndex, bool exactEnd) const;
  std::optional<std::pair<std::size_t, std::size_t>> ResyncTail(std::size_t damagedStart, std::size_t needed) const;

  std::span<const std::uint8_t> bytes_;
  std::vector<Slot> slots_;
  // The chains measured behind the first damaged record of a parse, by offset from chainBase_.
  mutable std::vector<std::uint32_t> chains_;
  mutable std::size_t chainBase_ = 0;
};

// Builds a bucket's bytes from directory entries and record bytes, in order.
class CBucketWriter {
 public:
  void Add(const RecordDirEntry& entry, std::span<const std::uint8_t> record);
  std::size_t Count() const { return entries_.size(); }
  std::vector<std::uint8_t> Finish() const;

 private:
  std::vector<RecordDirEntry> entries_;
  std::vector<std::span<const std::uint8_t>> records_;  // the caller keeps the bytes alive
};

}  // namespace tarvik
