#include "engine/record_bucket.h"

#include <cstdio>
#include <cstring>

namespace tarvik {
namespace {

constexpr std::uint16_t kTypeNumber = 3;
constexpr std::uint16_t kTypeText = 8;
constexpr std::uint16_t kTypeBlob = 0x2011;
// The smallest field: code (4) and type (2) of a field whose type carries no value.
constexpr std::size_t kMinFieldSize = 6;

// Reads little-endian values from a span; every read checks the bytes that remain.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
  std::size_t Pos() const { return pos_; }
  std::size_t Remaining() const { return pos_ <= bytes_.size() ? bytes_.size() - pos_ : 0; }
  bool Skip(std::uint64_t count) {
    if (count > Remaining()) return false;
    pos_ += static_cast<std::size_t>(count);
    return true;
  }
  bool U8(std::uint8_t* v) { return Le(v, 1); }
  bool U16(std::uint16_t* v) { return Le(v, 2); }
  bool U32(std::uint32_t* v) { return Le(v, 4); }

 private:
  template <typename T>
  bool Le(T* v, std::size_t n) {
    if (n > Remaining()) return false;
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
    *v = static_cast<T>(x);
    pos_ += n;
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
};

// The escaped length of an archive string, in its units; *wide tells the UTF-16 form.
bool ReadStringLength(Cursor& c, std::uint64_t* length, bool* wide) {
  *wide = false;
  std::uint8_t b = 0;
  if (!c.U8(&b)) return false;
  if (b < 0xFF) return *length = b, true;
  std::uint16_t w = 0;
  if (!c.U16(&w)) return false;
  if (w == 0xFFFE) {
    *wide = true;
    if (!c.U8(&b)) return false;
    if (b < 0xFF) return *length = b, true;
    if (!c.U16(&w)) return false;
  }
  if (w < 0xFFFF) return *length = w, true;
  std::uint32_t d = 0;
  if (!c.U32(&d)) return false;
  *length = d;
  return true;
}

bool SkipField(Cursor& c) {
  std::uint32_t code = 0;
  std::uint16_t type = 0;
  if (!c.U32(&code) || !c.U16(&type)) return false;
  switch (type) {
    case kTypeNumber: return c.Skip(4);
    case kTypeText: {
      std::uint64_t length = 0;
      bool wide = false;
      if (!ReadStringLength(c, &length, &wide)) return false;
      return c.Skip(wide ? length * 2 : length);
    }
    case kTypeBlob: {
      std::uint32_t n = 0;
      return c.U32(&n) && c.Skip(n);
    }
    default: return true;  // a type without value bytes; the record reader drops the field
  }
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::u16string BucketStreamName(std::uint32_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%03X-", static_cast<unsigned>(id >> 20));
  return std::u16string(text, text + 4);
}

bool IsBucketStreamName(std::u16string_view name) { return name.size() == 4 && name[3] == u'-'; }

std::optional<std::size_t> MeasureRecord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  Cursor c(bytes, offset);
  std::uint32_t count = 0;
  if (!c.U32(&count)) return std::nullopt;
  if (std::uint64_t(count) * kMinFieldSize > c.Remaining()) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!SkipField(c)) return std::nullopt;
  return c.Pos();
}

CRecordBucket::Status CRecordBucket::ReadDirectory(std::span<const std::uint8_t> bytes,
                                                   std::vector<RecordDirEntry>* entries) {
  entries->clear();
  Cursor c(bytes, 0);
  std::uint32_t magic = 0, n = 0;
  if (!c.U32(&magic) || !c.U32(&n) || magic != kBucketMagic) return Status::kBadHeader;
  // The count is checked against the bytes that are there before anything is reserved.
  if (std::uint64_t(n) * kDirEntrySize > c.Remaining()) return Status::kShortDirectory;
  entries->resize(n);
  for (RecordDirEntry& e : *entries) {
    c.U32(&e.id);
    c.U32(&e.one);
    c.U32(&e.flags);
    c.U32(&e.reserved);
  }
  return Status::kOk;
}

CRecordBucket::Status CRecordBucket::Parse(std::span<const std::uint8_t> bytes) {
  bytes_ = bytes;
  slots_.clear();
  std::vector<RecordDirEntry> entries;
  const Status status = ReadDirectory(bytes, &entries);
  if (status != Status::kOk) return status;
  slots_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) slots_[i].entry = entries[i];
  FindRecordBoundaries(kBucketHeaderSize + entries.size() * kDirEntrySize);
  return Status::kOk;
}

void CRecordBucket::FindRecordBoundaries(std::size_t pos) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    slot.offset = pos;
    if (auto end = MeasureRecord(bytes_, pos)) {
      slot.size = *end - pos;
      pos = *end;
      continue;
    }
    slot.intact = false;
    std::optional<std::size_t> next;
    if (i + 1 < slots_.size()) {
      next = ResyncAfter(pos, i + 1, true);
      if (!next) next = ResyncAfter(pos, i + 1, false);
    }
    const std::size_t end = next ? *next : bytes_.size();
    slot.size = end > pos ? end - pos : 0;
    pos = end;
    if (!next) {
      // Nothing behind the damage can be told apart: the rest counts as damaged too.
      for (std::size_t j = i + 1; j < slots_.size(); ++j) slots_[j] = {slots_[j].entry, end, 0, false};
      return;
    }
  }
}

// The first offset after `damagedStart` from which the records nextIndex..n-1 parse one after the
// other, ending exactly at the end of the bytes (or, failing that, anywhere before it).
std::optional<std::size_t> CRecordBucket::ResyncAfter(std::size_t damagedStart, std::size_t nextIndex,
                                                      bool exactEnd) const {
  for (std::size_t p = damagedStart + 1; p < bytes_.size(); ++p) {
    std::size_t pos = p;
    bool ok = true;
    for (std::size_t j = nextIndex; j < slots_.size() && ok; ++j) {
      auto end = MeasureRecord(bytes_, pos);
      ok = end.has_value();
      if (ok) pos = *end;
    }
    if (ok && (!exactEnd || pos == bytes_.size())) return p;
  }
  return std::nullopt;
}

int CRecordBucket::Find(std::uint32_t id) const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].entry.one == 1 && slots_[i].entry.id == id) return static_cast<int>(i);
  return -1;
}

bool CRecordBucket::HasDamage() const {
  for (const Slot& s : slots_)
    if (!s.intact) return true;
  return false;
}

void CBucketWriter::Add(const RecordDirEntry& entry, std::span<const std::uint8_t> record) {
  entries_.push_back(entry);
  records_.push_back(record);
}

std::vector<std::uint8_t> CBucketWriter::Finish() const {
  std::size_t total = kBucketHeaderSize + entries_.size() * kDirEntrySize;
  for (auto r : records_) total += r.size();
  std::vector<std::uint8_t> out;
  out.reserve(total);
  PutU32(out, kBucketMagic);
  PutU32(out, static_cast<std::uint32_t>(entries_.size()));
  for (const RecordDirEntry& e : entries_) {
    PutU32(out, e.id);
    PutU32(out, e.one);
    PutU32(out, e.flags);
    PutU32(out, e.reserved);
  }
  for (auto r : records_) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace tarvik
