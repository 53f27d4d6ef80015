#include "field_store.h"

#include <algorithm>
#include <unordered_map>

#include "plat/archive/archive_error.h"
#include "plat/bytes.h"
#include "plat/com/bstr.h"
#include "plat/text/text.h"

namespace tarvik {

using namespace plat;

namespace {

// The smallest serialized field: code and type of a field whose type carries no value bytes.
constexpr std::uint64_t kMinFieldBytes = 6;

// The byte count of an archive string, read from its length prefix (the same escapes as the
// archive's own reader; after the UTF-16 marker the length counts units and 0xFFFE is ordinary).
std::uint64_t ReadStringByteLength(Archive& ar) {
  bool wide = false;
  std::uint64_t length = ar.ReadU8();
  if (length == 0xFF) {
    length = ar.ReadU16();
    if (length == 0xFFFE) {
      wide = true;
      length = ar.ReadU8();
      if (length == 0xFF) length = ar.ReadU16();
    }
    if (length == 0xFFFF) length = ar.ReadU32();
  }
  return wide ? length * 2 : length;
}

void SkipBytes(Archive& ar, std::uint64_t count) {
  if (ar.Stream().Remaining() < count) throw ArchiveEofError("record field runs past the end");
  ar.Stream().Seek(static_cast<std::int64_t>(count), SeekOrigin::kCurrent);
}

std::uint32_t CheckedCount(Archive& ar) {
  const std::uint32_t count = ar.ReadU32();
  if (count > ar.Stream().Remaining() / kMinFieldBytes) throw ArchiveEofError("record field count exceeds the data");
  return count;
}

// Reads little-endian values straight from a record's bytes; running short raises the archive's
// own end-of-data error, so callers see the same failures as from the archive reader.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - p_); }
  void Need(std::uint64_t count, const char* what) const {
    if (count > Remaining()) throw ArchiveEofError(what);
  }
  std::uint8_t U8() {
    Need(1, kValueEnds);
    return *p_++;
  }
  std::uint16_t U16() {
    Need(2, kValueEnds);
    const std::uint16_t v = LoadLe16(p_);
    p_ += 2;
    return v;
  }
  std::uint32_t U32() {
    Need(4, kValueEnds);
    const std::uint32_t v = LoadLe32(p_);
    p_ += 4;
    return v;
  }
  const std::uint8_t* Take(std::uint64_t count, const char* what) {
    Need(count, what);
    const std::uint8_t* at = p_;
    p_ += count;
    return at;
  }
  // An archive string's length prefix, with the escapes of the archive's writer.
  std::uint64_t EscapedLength(bool* wide) {
    *wide = false;
    std::uint8_t b = U8();
    if (b < 0xFF) return b;
    std::uint16_t w = U16();
    if (w == 0xFFFE) {
      *wide = true;
      b = U8();
      if (b < 0xFF) return b;
      w = U16();  // after the marker 0xFFFE is an ordinary length
    }
    if (w < 0xFFFF) return w;
    return U32();
  }
  // Into `out`, whose storage is reused.
  void String(std::string* out) {
    bool wide = false;
    const std::uint64_t length = EscapedLength(&wide);
    if (!wide) {
      const std::uint8_t* at = Take(length, "archive ends inside a string");
      out->assign(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length));
      return;
    }
    const std::uint8_t* at = Take(length * 2, "archive ends inside a UTF-16 string");
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(LoadLe16(at + 2 * i));
    *out = Utf16ToUtf8(units);
  }

 private:
  static constexpr const char* kValueEnds = "archive ends inside a value";
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Whether any code occurs twice, in one pass: a small open-addressed table on the stack holds the
// codes of an ordinary record; only records of more than 256 fields take the sort.
bool HasRepeatedCodes(const std::vector<FieldEntry>& entries) {
  constexpr std::size_t kSlots = 512;
  if (entries.size() > kSlots / 2) {
    std::vector<std::uint32_t> codes;
    codes.reserve(entries.size());
    for (const FieldEntry& entry : entries) codes.push_back(entry.code);
    std::sort(codes.begin(), codes.end());
    return std::adjacent_find(codes.begin(), codes.end()) != codes.end();
  }
  std::uint32_t table[kSlots];
  bool used[kSlots] = {};
  for (const FieldEntry& entry : entries) {
    std::size_t at = (entry.code * 2654435761u) >> 23;  // the top 9 bits
    while (used[at]) {
      if (table[at] == entry.code) return true;
      at = (at + 1) & (kSlots - 1);
    }
    used[at] = true;
    table[at] = entry.code;
  }
  return false;
}

}  // namespace

std::uint16_t FieldEntry::Type() const {
  switch (value.index()) {
    case 0:
      return kFieldTypeNumber;
    case 1:
      return kFieldTypeText;
    default:
      return kFieldTypeBlob;
  }
}

bool FieldValueFromVariant(const VARIANT& variant, FieldValue* value) {
  switch (variant.vt) {
    case VT_I4:
      *value = static_cast<std::int32_t>(variant.lVal);
      return true;
    case VT_BSTR:
      *value = BstrToUtf8(variant.bstrVal);
      return true;
    case VT_ARRAY | VT_UI1: {
      SAFEARRAY* array = variant.parray;
      LONG lower = 0, upper = -1;
      if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return false;
      FieldBytes bytes;
      const std::int64_t count = static_cast<std::int64_t>(upper) - lower + 1;
      if (count > 0) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) return false;
        const auto* first = static_cast<const std::uint8_t*>(data);
        bytes.assign(first, first + count);
        SafeArrayUnaccessData(array);
      }
      *value = std::move(bytes);
      return true;
    }
    default:
      return false;
  }
}

bool IsEmptyFieldValue(const FieldValue& value) {
  if (const auto* n = std::get_if<std::int32_t>(&value)) return *n == 0;
  if (const auto* s = std::get_if<std::string>(&value)) return s->empty();
  return false;
}

bool FieldValuesEqual(const FieldValue& a, const FieldValue& b) { return a == b; }

namespace {

// Up to this many fields a scan is as fast as hashing.
constexpr std::size_t kScanLimit = 8;

std::size_t SlotOf(std::uint32_t code, std::size_t mask) {
  return static_cast<std::size_t>((code * 0x9E3779B1u) ^ (code >> 15)) & mask;
}

}  // namespace

int CFieldStore::Position(std::uint32_t code) const {
  if (index_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].code == code) return static_cast<int>(i);
    return -1;
  }
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = SlotOf(code, mask);; at = (at + 1) & mask) {
    const std::uint32_t slot = index_[at];
    if (slot == 0) return -1;
    if (entries_[slot - 1].code == code) return static_cast<int>(slot - 1);
  }
}

void CFieldStore::Reindex() {
  index_.clear();
  if (entries_.size() <= kScanLimit) return;
  std::size_t slots = 32;
  while (slots < entries_.size() * 2) slots *= 2;
  index_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = SlotOf(entries_[i].code, mask);
    while (index_[at] != 0) at = (at + 1) & mask;
    index_[at] = static_cast<std::uint32_t>(i + 1);
  }
}

// After one entry was appended: into the index, or a new index when it is due or too full.
void CFieldStore::IndexAppended() {
  if (index_.empty() || entries_.size() * 2 > index_.size()) {
    if (entries_.size() > kScanLimit) Reindex();
    return;
  }
  const std::size_t mask = index_.size() - 1;
  std::size_t at = SlotOf(entries_.back().code, mask);
  while (index_[at] != 0) at = (at + 1) & mask;
  index_[at] = static_cast<std::uint32_t>(entries_.size());
}

const FieldEntry* CFieldStore::Find(std::uint32_t code) const {
  const int at = Position(code);
  return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)];
}

bool CFieldStore::Set(std::uint32_t code, FieldValue value) {
  const int at = Position(code);
  if (at >= 0) {
    FieldEntry& entry = entries_[static_cast<std::size_t>(at)];
    const bool changed = !FieldValuesEqual(entry.value, value);
    entry.value = std::move(value);
    return changed;
  }
  const bool counts = !IsEmptyFieldValue(value);
  entries_.push_back(FieldEntry{code, std::move(value)});
  IndexAppended();
  return counts;
}

bool CFieldStore::Remove(std::uint32_t code) {
  const int at = Position(code);
  if (at < 0) return false;
  entries_.erase(entries_.begin() + at);
  Reindex();
  return true;
}

void CFieldStore::Clear() {
  entries_.clear();
  index_.clear();
}

void CFieldStore::Store(Archive& ar) const {
  ar.WriteU32(static_cast<std::uint32_t>(entries_.size()));
  for (const FieldEntry& entry : entries_) {
    ar.WriteU32(entry.code);
    ar.WriteU16(entry.Type());
    if (const auto* n = entry.Number()) {
      ar.WriteI32(*n);
    } else if (const auto* s = entry.Text()) {
      ar.WriteString(*s);
    } else {
      const FieldBytes& bytes = *entry.Blob();
      ar.WriteU32(static_cast<std::uint32_t>(bytes.size()));
      ar.Write(bytes.data(), bytes.size());
    }
  }
}

void CFieldStore::StoreBytes(std::vector<std::uint8_t>* out) const {
  // The archive writer's string length escapes: a byte below 0xFF; 0xFF and a u16 below 0xFFFE;
  // 0xFF, 0xFFFF and a u32 (0xFFFE as a u16 would read back as the UTF-16 marker).
  constexpr std::uint64_t kLongest = 0xFFFFFFFEu;
  auto length = [out](std::uint64_t n) {
    if (n > kLongest) throw ArchiveError(ArchiveError::Cause::kBadLength, "string too long for an archive");
    if (n < 0xFF) return out->push_back(static_cast<std::uint8_t>(n));
    out->push_back(0xFF);
    if (n < 0xFFFE) return AppendLe16(*out, static_cast<std::uint16_t>(n));
    AppendLe16(*out, 0xFFFF);
    AppendLe32(*out, static_cast<std::uint32_t>(n));
  };
  AppendLe32(*out, static_cast<std::uint32_t>(entries_.size()));
  for (const FieldEntry& entry : entries_) {
    AppendLe32(*out, entry.code);
    AppendLe16(*out, entry.Type());
    if (const auto* n = entry.Number()) {
      AppendLe32(*out, static_cast<std::uint32_t>(*n));
    } else if (const auto* s = entry.Text()) {
      length(s->size());
      out->insert(out->end(), s->begin(), s->end());
    } else {
      const FieldBytes& bytes = *entry.Blob();
      AppendLe32(*out, static_cast<std::uint32_t>(bytes.size()));
      out->insert(out->end(), bytes.begin(), bytes.end());
    }
  }
}

void CFieldStore::Load(Archive& ar) {
  Clear();
  const std::uint32_t count = CheckedCount(ar);
  std::vector<FieldEntry> loaded;
  loaded.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t code = ar.ReadU32();
    const std::uint16_t type = ar.ReadU16();
    // Each value is made in its entry's place: moving an entry's variant out of a temporary makes
    // the compiler's flow analysis read alternatives that are not live (-Wmaybe-uninitialized).
    if (type == kFieldTypeNumber) {
      const std::int32_t number = ar.ReadI32();
      FieldEntry& entry = loaded.emplace_back();
      entry.code = code;
      entry.value.emplace<std::int32_t>(number);
    } else if (type == kFieldTypeText) {
      std::string text = ar.ReadString();
      FieldEntry& entry = loaded.emplace_back();
      entry.code = code;
      entry.value.emplace<std::string>(std::move(text));
    } else if (type == kFieldTypeBlob) {
      FieldBytes bytes = ar.ReadBytes(ar.ReadU32());
      FieldEntry& entry = loaded.emplace_back();
      entry.code = code;
      entry.value.emplace<FieldBytes>(std::move(bytes));
    }
    // Any other type carries no value bytes: the field is dropped and the next one follows.
  }
  entries_ = std::move(loaded);
  DropDuplicates();
  Reindex();
}

void CFieldStore::Load(std::span<const std::uint8_t> bytes) {
  // The entries already here lend their storage: a record object loaded again and again (a walk
  // over the catalog) keeps its texts' buffers instead of allocating them anew.
  std::size_t n = 0;
  try {
    ByteReader in(bytes);
    const std::uint32_t count = in.U32();
    if (count > in.Remaining() / kMinFieldBytes) throw ArchiveEofError("record field count exceeds the data");
    if (entries_.capacity() < count) entries_.reserve(count);
    auto next = [&](std::uint32_t code) -> FieldEntry& {
      if (n == entries_.size()) entries_.emplace_back();
      FieldEntry& entry = entries_[n++];
      entry.code = code;
      return entry;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t code = in.U32();
      const std::uint16_t type = in.U16();
      if (type == kFieldTypeNumber) {
        const auto number = static_cast<std::int32_t>(in.U32());
        next(code).value.emplace<std::int32_t>(number);
      } else if (type == kFieldTypeText) {
        FieldValue& value = next(code).value;
        std::string* text = std::get_if<std::string>(&value);
        if (!text) text = &value.emplace<std::string>();
        in.String(text);
      } else if (type == kFieldTypeBlob) {
        const std::uint32_t size = in.U32();
        const std::uint8_t* at = in.Take(size, "archive ends inside a block");
        next(code).value.emplace<FieldBytes>(at, at + size);
      }
      // Any other type carries no value bytes: the field is dropped and the next one follows.
    }
  } catch (...) {
    Clear();
    throw;
  }
  entries_.resize(n);
  DropDuplicates();
  Reindex();
}

// A damaged stream may name one code twice; the record keeps one entry per code, the last value
// in the place of the first.
void CFieldStore::DropDuplicates() {
  if (!HasRepeatedCodes(entries_)) return;
  std::unordered_map<std::uint32_t, std::size_t> first;
  std::vector<FieldEntry> unique;
  for (FieldEntry& entry : entries_) {
    auto [at, added] = first.emplace(entry.code, unique.size());
    if (added) {
      unique.push_back(std::move(entry));
    } else {
      unique[at->second].value = std::move(entry.value);
    }
  }
  entries_ = std::move(unique);
}

void CFieldStore::Skip(Archive& ar) {
  const std::uint32_t count = CheckedCount(ar);
  for (std::uint32_t i = 0; i < count; ++i) {
    ar.ReadU32();
    const std::uint16_t type = ar.ReadU16();
    if (type == kFieldTypeNumber) {
      SkipBytes(ar, 4);
    } else if (type == kFieldTypeText) {
      SkipBytes(ar, ReadStringByteLength(ar));
    } else if (type == kFieldTypeBlob) {
      SkipBytes(ar, ar.ReadU32());
    }
  }
}

}  // namespace tarvik
