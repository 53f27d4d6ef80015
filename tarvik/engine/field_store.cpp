#include "field_store.h"

#include <algorithm>
#include <unordered_map>

#include "plat/archive/archive_error.h"
#include "plat/com/bstr.h"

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

const FieldEntry* CFieldStore::Find(std::uint32_t code) const {
  for (const FieldEntry& entry : entries_)
    if (entry.code == code) return &entry;
  return nullptr;
}

bool CFieldStore::Set(std::uint32_t code, FieldValue value) {
  for (FieldEntry& entry : entries_) {
    if (entry.code != code) continue;
    const bool changed = !FieldValuesEqual(entry.value, value);
    entry.value = std::move(value);
    return changed;
  }
  const bool counts = !IsEmptyFieldValue(value);
  entries_.push_back(FieldEntry{code, std::move(value)});
  return counts;
}

bool CFieldStore::Remove(std::uint32_t code) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [code](const FieldEntry& e) { return e.code == code; });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

void CFieldStore::Clear() { entries_.clear(); }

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

void CFieldStore::Load(Archive& ar) {
  entries_.clear();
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
}

// A damaged stream may name one code twice; the record keeps one entry per code, the last value
// in the place of the first.
void CFieldStore::DropDuplicates() {
  std::vector<std::uint32_t> codes;
  codes.reserve(entries_.size());
  for (const FieldEntry& entry : entries_) codes.push_back(entry.code);
  std::sort(codes.begin(), codes.end());
  if (std::adjacent_find(codes.begin(), codes.end()) == codes.end()) return;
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
