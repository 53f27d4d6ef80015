#include "engine/record_bucket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/bytes.h"

namespace tarvik {
namespace {

constexpr std::uint16_t kTypeNumber = 3;
constexpr std::uint16_t kTypeText = 8;
constexpr std::uint16_t kTypeBlob = 0x2011;
// The smallest field: code (4) and type (2) of a field whose type carries no value.
constexpr std::size_t kMinFieldSize = 6;

using plat::ByteReader;

// A reader of the bytes from `offset` on; an offset past the end reads as no bytes.
ByteReader ReaderAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return ByteReader(plat::ByteView(bytes.data(), bytes.size()).From(offset));
}

bool U8(ByteReader& c, std::uint8_t* v) { return c.Bytes(v, 1); }

// The escaped length of an archive string, in its units; *wide tells the UTF-16 form.
bool ReadStringLength(ByteReader& c, std::uint64_t* length, bool* wide) {
  *wide = false;
  std::uint8_t b = 0;
  if (!U8(c, &b)) return false;
  if (b < 0xFF) return *length = b, true;
  std::uint16_t w = 0;
  if (!c.Le16(&w)) return false;
  if (w == 0xFFFE) {
    *wide = true;
    if (!U8(c, &b)) return false;
    if (b < 0xFF) return *length = b, true;
    if (!c.Le16(&w)) return false;
  }
  if (w < 0xFFFF) return *length = w, true;
  std::uint32_t d = 0;
  if (!c.Le32(&d)) return false;
  *length = d;
  return true;
}

bool SkipField(ByteReader& c) {
  std::uint32_t code = 0;
  std::uint16_t type = 0;
  if (!c.Le32(&code) || !c.Le16(&type)) return false;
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
      return c.Le32(&n) && c.Skip(n);
    }
    default: return true;  // a type without value bytes; the record reader drops the field
  }
}

}  // namespace

std::u16string BucketStreamName(std::uint32_t id) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::uint32_t top = id >> 20;
  return {kHex[(top >> 8) & 0xF], kHex[(top >> 4) & 0xF], kHex[top & 0xF], u'-'};
}

bool IsBucketStreamName(std::u16string_view name) { return name.size() == 4 && name[3] == u'-'; }

std::optional<std::size_t> MeasureRecord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  ByteReader c = ReaderAt(bytes, offset);
  std::uint32_t count = 0;
  if (!c.Le32(&count)) return std::nullopt;
  if (std::uint64_t(count) * kMinFieldSize > c.remaining()) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!SkipField(c)) return std::nullopt;
  return offset + c.offset();
}

CRecordBucket::Status CRecordBucket::ReadDirectory(std::span<const std::uint8_t> bytes,
                                                   std::vector<RecordDirEntry>* entries) {
  entries->clear();
  ByteReader c = ReaderAt(bytes, 0);
  std::uint32_t magic = 0, n = 0;
  if (!c.Le32(&magic) || !c.Le32(&n) || magic != kBucketMagic) return Status::kBadHeader;
  // The count is checked against the bytes that are there before anything is reserved.
  if (std::uint64_t(n) * kDirEntrySize > c.remaining()) return Status::kShortDirectory;
  entries->resize(n);
  for (RecordDirEntry& e : *entries) {
    c.Le32(&e.id);
    c.Le32(&e.one);
    c.Le32(&e.flags);
    c.Le32(&e.reserved);
  }
  return Status::kOk;
}

namespace {

// The last damaged bucket this thread parsed, with its bytes: finding where records start again
// behind damage measures every place there, so a walk that meets the same bytes again takes the
// boundaries from here. Equal bytes give equal boundaries, so the bytes are the whole key.
struct KeptDamagedParse {
  std::vector<std::uint8_t> bytes;
  std::vector<CRecordBucket::Slot> slots;
};
constexpr std::size_t kMostKeptDamagedBytes = std::size_t(64) << 20;

KeptDamagedParse& ThreadKeptDamagedParse() {
  thread_local KeptDamagedParse kept;
  return kept;
}

}  // namespace

CRecordBucket::Status CRecordBucket::Parse(std::span<const std::uint8_t> bytes) {
  bytes_ = bytes;
  slots_.clear();
  chains_.clear();
  std::vector<RecordDirEntry> entries;
  const Status status = ReadDirectory(bytes, &entries);
  if (status != Status::kOk) return status;
  KeptDamagedParse& kept = ThreadKeptDamagedParse();
  if (!kept.bytes.empty() && kept.bytes.size() == bytes.size() &&
      std::memcmp(kept.bytes.data(), bytes.data(), bytes.size()) == 0) {
    slots_ = kept.slots;
    return Status::kOk;
  }
  slots_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) slots_[i].entry = entries[i];
  FindRecordBoundaries(kBucketHeaderSize + entries.size() * kDirEntrySize);
  chains_.clear();
  chains_.shrink_to_fit();
  if (HasDamage() && bytes.size() <= kMostKeptDamagedBytes) {
    kept.bytes.assign(bytes.begin(), bytes.end());
    kept.slots = slots_;
  }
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
    std::size_t resumeAt = i + 1;
    if (i + 1 < slots_.size()) {
      next = ResyncAfter(pos, i + 1, true);
      if (!next) next = ResyncAfter(pos, i + 1, false);
      if (!next) {
        // The damage took more than one record: the records that still parse up to the end are
        // the last ones of the directory, and the entries between them and the damage lost theirs.
        if (auto tail = ResyncTail(pos, slots_.size() - (i + 1))) {
          next = tail->first;
          resumeAt = slots_.size() - tail->second;
        }
      }
    }
    const std::size_t end = next ? *next : bytes_.size();
    slot.size = end > pos ? end - pos : 0;
    pos = end;
    if (!next) {
      // Nothing behind the damage can be told apart: the rest counts as damaged too.
      for (std::size_t j = i + 1; j < slots_.size(); ++j) slots_[j] = {slots_[j].entry, end, 0, false};
      return;
    }
    for (std::size_t j = i + 1; j < resumeAt; ++j) slots_[j] = {slots_[j].entry, end, 0, false};
    i = resumeAt - 1;
  }
}

// How many records parse one after the other from `p`, and whether the last of them ends exactly
// at the end of the bytes. Every place is measured once per parse, so a search over all the bytes
// behind a damaged record costs one walk, not one walk per place.
CRecordBucket::Chain CRecordBucket::ChainFrom(std::size_t p) const {
  constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
  constexpr std::uint32_t kToEnd = 0x80000000;
  if (chains_.empty()) {
    chainBase_ = p;
    chains_.assign(bytes_.size() + 1 - p, kUnknown);
  }
  if (p < chainBase_ || p > bytes_.size()) return {};  // not reached: searches only move forward
  std::vector<std::size_t> walked;
  std::size_t q = p;
  Chain tail{};
  for (;;) {
    const std::uint32_t known = chains_[q - chainBase_];
    if (known != kUnknown) {
      tail = {known & ~kToEnd, (known & kToEnd) != 0};
      break;
    }
    const auto end = MeasureRecord(bytes_, q);
    if (!end) {
      tail = {0, q == bytes_.size()};
      chains_[q - chainBase_] = tail.toEnd ? kToEnd : 0;
      break;
    }
    walked.push_back(q);
    q = *end;
  }
  for (auto it = walked.rbegin(); it != walked.rend(); ++it) {
    tail.count = std::min<std::uint32_t>(tail.count + 1, kToEnd - 1);
    chains_[*it - chainBase_] = tail.count | (tail.toEnd ? kToEnd : 0);
  }
  return tail;
}

// The first offset after `damagedStart` from which the records nextIndex..n-1 parse one after the
// other, ending exactly at the end of the bytes (or, failing that, anywhere before it).
std::optional<std::size_t> CRecordBucket::ResyncAfter(std::size_t damagedStart, std::size_t nextIndex,
                                                      bool exactEnd) const {
  const std::size_t needed = slots_.size() - nextIndex;
  for (std::size_t p = damagedStart + 1; p < bytes_.size(); ++p) {
    const Chain chain = ChainFrom(p);
    if (exactEnd ? chain.count == needed && chain.toEnd : chain.count >= needed) return p;
  }
  return std::nullopt;
}

// The first offset after `damagedStart` from which fewer than `needed` records, at least one,
// parse one after the other up to exactly the end of the bytes, with their count.
std::optional<std::pair<std::size_t, std::size_t>> CRecordBucket::ResyncTail(std::size_t damagedStart,
                                                                              std::size_t needed) const {
  for (std::size_t p = damagedStart + 1; p < bytes_.size(); ++p) {
    const Chain chain = ChainFrom(p);
    if (chain.toEnd && chain.count >= 1 && chain.count < needed) return std::make_pair(p, std::size_t(chain.count));
  }
  return std::nullopt;
}

CRecordBucket::Lookup CRecordBucket::FindRecord(std::span<const std::uint8_t> bytes, std::uint32_t id,
                                                RecordDirEntry* entry, std::span<const std::uint8_t>* record,
                                                std::vector<std::pair<std::size_t, std::size_t>>* places) {
  if (places) places->clear();
  ByteReader c = ReaderAt(bytes, 0);
  std::uint32_t magic = 0, n = 0;
  if (!c.Le32(&magic) || !c.Le32(&n) || magic != kBucketMagic) return Lookup::kDamaged;
  if (std::uint64_t(n) * kDirEntrySize > c.remaining()) return Lookup::kDamaged;
  std::size_t slot = n;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = bytes.data() + kBucketHeaderSize + std::size_t(i) * kDirEntrySize;
    if (plat::LoadLe32(e + 4) == 1 && plat::LoadLe32(e) == id) {
      slot = i;
      *entry = {plat::LoadLe32(e), 1, plat::LoadLe32(e + 8), plat::LoadLe32(e + 12)};
      break;
    }
  }
  if (slot == n) return Lookup::kNotFound;
  std::size_t pos = kBucketHeaderSize + std::size_t(n) * kDirEntrySize;
  for (std::size_t i = 0;; ++i) {
    const auto end = MeasureRecord(bytes, pos);
    if (!end) return Lookup::kParse;
    if (places) places->emplace_back(pos, *end - pos);
    if (i == slot) {
      *record = bytes.subspan(pos, *end - pos);
      return Lookup::kFound;
    }
    pos = *end;
  }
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
  plat::AppendLe32(out, kBucketMagic);
  plat::AppendLe32(out, static_cast<std::uint32_t>(entries_.size()));
  for (const RecordDirEntry& e : entries_) {
    plat::AppendLe32(out, e.id);
    plat::AppendLe32(out, e.one);
    plat::AppendLe32(out, e.flags);
    plat::AppendLe32(out, e.reserved);
  }
  for (auto r : records_) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace tarvik
