// The in-memory field index and its stream body.
#include "engine/field_index.h"

#include <algorithm>

#include "engine/field_codes.h"
#include "plat/archive/archive_error.h"
#include "plat/bytes.h"
#include "plat/text/text.h"

namespace tarvik {
namespace {

// Type tags that precede each value in the stream. ReadEntry and Save must agree on them, and
// kTypeNone is followed by no value, just the id count.
constexpr std::uint16_t kTypeNone = 0;
constexpr std::uint16_t kTypeInteger = 3;
constexpr std::uint16_t kTypeText = 8;

// Takes a long long so that the difference of two 32-bit numbers cannot overflow before its sign
// is taken.
int Sign(long long v) { return (v > 0) - (v < 0); }

// A null string reads as empty text, so callers need no check of their own.
const char16_t* TextOf(const plat::VARIANT& v) { return v.bstrVal ? v.bstrVal : u""; }

}  // namespace

bool ReadIndexHeader(plat::Archive& ar, IndexStreamHeader* header) {
  std::uint8_t bytes[kIndexHeaderSize];
  if (ar.ReadSome(bytes, sizeof bytes) != sizeof bytes) return false;
  header->sequence = plat::LoadLe32(bytes);
  header->magic = plat::LoadLe32(bytes + 4);
  header->time = plat::LoadLe32(bytes + 8);
  header->collationId = plat::LoadLe32(bytes + 12);
  // The fields are filled in even when the magic does not match; after a short read the header is
  // left untouched.
  return header->magic == kIndexMagic;
}

void WriteIndexHeader(plat::Archive& ar, const IndexStreamHeader& header) {
  ar.WriteU32(header.sequence);
  // Writes the constant, not header.magic, so a caller need not set that field for the header to
  // read back.
  ar.WriteU32(kIndexMagic);
  ar.WriteU32(header.time);
  ar.WriteU32(header.collationId);
}

bool IsBlankIndexValue(const plat::VARIANT& v) {
  switch (v.vt) {
    case plat::VT_EMPTY: return true;
    case plat::VT_I4: return v.lVal == 0;
    case plat::VT_BSTR: return v.bstrVal == nullptr || v.bstrVal[0] == 0;
    default: return false;
  }
}

int CompareIndexValues(const plat::VARIANT& a, const plat::VARIANT& b, const IgnoredWordSet* words,
                       IntegerOrder order) {
  // Blanks of every type share one place, ahead of all values; treating only VT_EMPTY that way
  // would make "" and 0 equal to it yet unequal to each other, and bisection would misplace them.
  const bool blankA = IsBlankIndexValue(a), blankB = IsBlankIndexValue(b);
  // A blank against a value gives 0 - 1 = -1, two blanks give 1 - 1 = 0.
  if (blankA || blankB) return static_cast<int>(blankB) - static_cast<int>(blankA);
  // Values of different types are ordered by type alone, which keeps the entries of one type
  // together within a group.
  if (a.vt != b.vt) return Sign(static_cast<int>(a.vt) - static_cast<int>(b.vt));
  // As an unsigned number 0x80000000 sorts after 0x7FFFFFFF; the signed comparison below would put
  // it first, as -2147483648.
  if (a.vt == plat::VT_I4 && order == IntegerOrder::kUnsigned)
    return Sign(static_cast<long long>(static_cast<std::uint32_t>(a.lVal)) - static_cast<std::uint32_t>(b.lVal));
  if (a.vt == plat::VT_I4) return Sign(static_cast<long long>(a.lVal) - b.lVal);
  if (a.vt == plat::VT_BSTR) return Sign(collation::CompareW(TextOf(a), TextOf(b), 0, words));
  return 0;
}

// A sorted list must already be ascending; the id goes in at its place and a duplicate is dropped.
// An unsorted list drops only an immediate repeat: adding 5, 5, 7, 5 leaves 5, 7, 5.
void FieldIndexEntry::AddId(std::uint32_t id, bool sorted) {
  if (!sorted) {
    if (ids.empty() || ids.back() != id) ids.push_back(id);
    return;
  }
  auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at == ids.end() || *at != id) ids.insert(at, id);
}

// The sorted flag decides how ids are kept: ascending and unique when true, in the order they were
// added when false.
CFieldIndex::CFieldIndex(std::shared_ptr<const IgnoredWordSet> words, bool sorted, IntegerOrder order)
    : words_(std::move(words)), sorted_(sorted), order_(order) {}

// The order of entries_: by group first, by value within a group. Every bisection and merge here
// relies on it.
int CFieldIndex::CompareEntry(const FieldIndexEntry& e, const plat::VARIANT& value, std::int32_t group) const {
  if (e.group != group) return e.group < group ? -1 : 1;
  return CompareIndexValues(e.value, value, words_.get(), order_);
}

// While ids are unsorted, values of the three usual types are only gathered, and Settle later
// sorts them all at once instead of shifting entries_ for each new value. Everything else settles
// first, then goes straight to its place.
void CFieldIndex::AddValue(const plat::VARIANT& value, std::int32_t group, std::uint32_t id) {
  if (!sorted_ && (value.vt == plat::VT_EMPTY || value.vt == plat::VT_I4 || value.vt == plat::VT_BSTR))
    return Gather(value, group, id);
  Settle();
  // The 0 is a placeholder for the searched value; the lambda takes the real value and group from
  // its captures.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), 0, [&](const FieldIndexEntry& e, int) {
    return CompareEntry(e, value, group) < 0;
  });
  if (at == entries_.end() || CompareEntry(*at, value, group) != 0) {
    FieldIndexEntry entry;
    entry.value = plat::Variant(value);
    entry.group = group;
    at = entries_.insert(at, std::move(entry));
  }
  at->AddId(id, sorted_);
}

// The initial serves as both value and group. Blanks get 0 without consulting the collation.
void CFieldIndex::AddInitial(const plat::VARIANT& value, std::uint32_t id) {
  const plat::LONG initial = IsBlankIndexValue(value) ? 0 : collation::GetSortInitial(&value, words_.get());
  plat::Variant v(initial);
  AddValue(v, initial, id);
}

namespace {

// The exact value and group as one key: type, group, then the integer or the text's units.
void GatherKey(const plat::VARIANT& value, std::int32_t group, std::u16string* key) {
  key->clear();
  const auto g = static_cast<std::uint32_t>(group);
  key->push_back(static_cast<char16_t>(value.vt));
  key->push_back(static_cast<char16_t>(g & 0xFFFF));
  key->push_back(static_cast<char16_t>(g >> 16));
  if (value.vt == plat::VT_I4) {
    const auto v = static_cast<std::uint32_t>(value.lVal);
    key->push_back(static_cast<char16_t>(v & 0xFFFF));
    key->push_back(static_cast<char16_t>(v >> 16));
  } else if (value.vt == plat::VT_BSTR) {
    key->append(TextOf(value));
  }
}

}  // namespace

void CFieldIndex::Gather(const plat::VARIANT& value, std::int32_t group, std::uint32_t id) {
  // Reused between calls to spare an allocation for each value added.
  thread_local std::u16string key;
  GatherKey(value, group, &key);
  // The size is the index the new element is about to get, so the push_back must follow at once.
  // For a known key the old index comes back instead.
  auto [at, added] = gatheredAt_.try_emplace(key, gathered_.size());
  if (added) gathered_.push_back({plat::Variant(value), group, {}});
  // The running number records when the id was added, which lets Settle restore that order across
  // several values.
  gathered_[at->second].ids.emplace_back(adds_++, id);
}

// Const so that readers such as Save can call it, although it rewrites entries_. For threads
// sharing an index it counts as a write as long as values are gathered.
void CFieldIndex::Settle() const {
  if (gathered_.empty()) return;
  // Entries made before (by values of other types) take part in the order like gathered ones.
  std::vector<std::size_t> order(gathered_.size());
  // Sorts indexes, not elements. They start in the order of first adding, which the stable sort
  // keeps among equals.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto compare = [&](std::size_t a, std::size_t b) {
    const Gathered& x = gathered_[a];
    const Gathered& y = gathered_[b];
    if (x.group != y.group) return x.group < y.group ? -1 : 1;
    return CompareIndexValues(x.value, y.value, words_.get(), order_);
  };
  // Equal values keep the order they were first added in: the first of them names the entry.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
  std::vector<FieldIndexEntry> settled;
  settled.reserve(order.size() + entries_.size());
  std::vector<std::pair<std::uint64_t, std::uint32_t>> merged;
  auto appendIds = [](FieldIndexEntry* entry, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& ids) {
    for (const auto& [n, id] : ids) entry->AddId(id, false);
  };
  // Each pass takes one run of equal values, from i up to end, and makes one entry of it.
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i + 1;
    while (end < order.size() && compare(order[i], order[end]) == 0) ++end;
    Gathered& first = gathered_[order[i]];
    FieldIndexEntry entry;
    // The value can be moved out here because the run's end is already known and later passes
    // compare only elements beyond it.
    entry.value = std::move(first.value);
    entry.group = first.group;
    if (end == i + 1) {
      appendIds(&entry, first.ids);
    } else {
      // Values that compare equal share one entry; their ids go in the order they were added.
      merged.clear();
      for (std::size_t k = i; k < end; ++k)
        merged.insert(merged.end(), gathered_[order[k]].ids.begin(), gathered_[order[k]].ids.end());
      // Sorts by running number: if one spelling holds (0, 7), (2, 9) and an equal one (1, 8), the
      // entry lists 7, 8, 9.
      std::sort(merged.begin(), merged.end());
      appendIds(&entry, merged);
    }
    settled.push_back(std::move(entry));
    i = end;
  }
  // Both are cleared together, since the map holds indexes into gathered_.
  gathered_.clear();
  gatheredAt_.clear();
  if (!entries_.empty()) {
    // Only values of other types were inserted directly; they keep their places by value.
    std::vector<FieldIndexEntry> all;
    all.reserve(settled.size() + entries_.size());
    std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
               std::make_move_iterator(settled.begin()), std::make_move_iterator(settled.end()),
               std::back_inserter(all), [&](const FieldIndexEntry& a, const FieldIndexEntry& b) {
                 return CompareEntry(a, b.value, b.group) < 0;
               });
    settled = std::move(all);
  }
  entries_ = std::move(settled);
}

// An id can stand under several entries, so all are searched. Entries left without ids stay until
// Compact.
void CFieldIndex::RemoveId(std::uint32_t id) {
  Settle();
  for (FieldIndexEntry& e : entries_) {
    if (sorted_) {
      auto at = std::lower_bound(e.ids.begin(), e.ids.end(), id);
      if (at != e.ids.end() && *at == id) e.ids.erase(at);
    } else {
      e.ids.erase(std::remove(e.ids.begin(), e.ids.end(), id), e.ids.end());
    }
  }
}

void CFieldIndex::Compact() {
  Settle();
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const FieldIndexEntry& e) { return e.ids.empty(); }),
                 entries_.end());
}

// Settles first, because gathered ids are in the order of adding and would miss the sort.
// Afterwards AddValue inserts directly and keeps the lists ascending.
void CFieldIndex::SortIds() {
  Settle();
  for (FieldIndexEntry& e : entries_) {
    std::sort(e.ids.begin(), e.ids.end());
    e.ids.erase(std::unique(e.ids.begin(), e.ids.end()), e.ids.end());
  }
  sorted_ = true;
}

bool CFieldIndex::ReadEntry(plat::Archive& ar, std::uint32_t code, std::uint32_t flags, FieldIndexEntry* entry) const {
  const std::uint16_t type = ar.ReadU16();
  if (type == kTypeInteger) {
    entry->value = plat::Variant(static_cast<plat::LONG>(ar.ReadI32()));
    // The group is not in the stream. For these two kinds of index it equals the value, so a
    // stored 65 gets group 65; for others it is 0.
    const bool grouped = (flags & kIndexInitials) != 0 || code == kFieldDateAddedText;
    entry->group = grouped ? entry->value.lVal : 0;
  } else if (type == kTypeText) {
    entry->value = plat::Variant(std::string_view(ar.ReadString()));
  } else if (type != kTypeNone) {
    return false;
  }
  const std::uint32_t count = ar.ReadU32();
  if (count < 1) return false;
  // Widened before multiplying: a count of 0x40000000 times 4 would wrap to 0 in 32 bits.
  const std::vector<std::uint8_t> bytes = ar.ReadBytes(static_cast<std::uint64_t>(count) * 4);
  entry->ids.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    entry->ids[i] = plat::LoadLe32(&bytes[i * 4u]);
    if (i > 0 && entry->ids[i] <= entry->ids[i - 1]) return false;  // updates bisect these lists
  }
  return true;
}

bool CFieldIndex::Load(plat::Archive& ar, std::uint32_t code, std::uint32_t flags) {
  entries_.clear();
  gathered_.clear();
  gatheredAt_.clear();
  sorted_ = true;
  // Must be set before the loop, whose order check compares integers by it.
  order_ = IndexIntegerOrder(code);
  try {
    const std::uint32_t count = ar.ReadU32();
    // No reservation from the count: a damaged count must not allocate before the bytes are there.
    for (std::uint32_t i = 0; i < count; ++i) {
      FieldIndexEntry entry;
      if (!ReadEntry(ar, code, flags, &entry)) break;
      // Entries must ascend strictly by the current collation and ignored words, or bisection
      // would miss some. A stream sorted by other rules is refused here.
      if (!entries_.empty() && CompareEntry(entries_.back(), entry.value, entry.group) >= 0) break;
      entries_.push_back(std::move(entry));
    }
    // A break above leaves fewer entries than the count. A count of 0 succeeds with an empty
    // index.
    if (entries_.size() == count) return true;
  } catch (const plat::ArchiveError&) {
  }
  entries_.clear();
  return false;
}

// Load accepts only ascending ids and at least one per entry, so an unsorted index needs SortIds,
// and one with ids removed needs Compact, before its stream can be read back.
void CFieldIndex::Save(plat::Archive& ar) const {
  Settle();
  std::vector<std::uint8_t> ids;
  ar.WriteU32(static_cast<std::uint32_t>(entries_.size()));
  for (const FieldIndexEntry& e : entries_) {
    if (e.value.vt == plat::VT_I4) {
      ar.WriteU16(kTypeInteger);
      ar.WriteI32(e.value.lVal);
    } else if (e.value.vt == plat::VT_BSTR) {
      ar.WriteU16(kTypeText);
      ar.WriteString(plat::Utf16ToUtf8(TextOf(e.value)));
    } else {
      ar.WriteU16(kTypeNone);
    }
    ar.WriteU32(static_cast<std::uint32_t>(e.ids.size()));
    // The ids go out in one piece: an index of a large catalog holds one for every record.
    ids.clear();
    for (std::uint32_t id : e.ids) plat::AppendLe32(ids, id);
    if (!ids.empty()) ar.Write(ids.data(), ids.size());
  }
}

// Ids must match in order too, and texts are compared by this index's ignored words. Types are
// checked separately because a blank integer and a blank text compare equal.
bool CFieldIndex::IsEqual(const CFieldIndex& other) const {
  Settle();
  other.Settle();
  if (entries_.size() != other.entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const FieldIndexEntry& a = entries_[i];
    const FieldIndexEntry& b = other.entries_[i];
    if (a.group != b.group || a.value.vt != b.value.vt || a.ids != b.ids) return false;
    if (CompareIndexValues(a.value, b.value, words_.get(), order_) != 0) return false;
  }
  return true;
}

// Stops at the first id that does not exist; an index without ids gives true.
bool CFieldIndex::AllIds(const std::function<bool(std::uint32_t)>& exists) const {
  Settle();
  for (const FieldIndexEntry& e : entries_)
    for (std::uint32_t id : e.ids)
      if (!exists(id)) return false;
  return true;
}

}  // namespace tarvik
