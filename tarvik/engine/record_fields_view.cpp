/*
 * Reads a record's serialized fields in one pass into a flat list whose texts point into the
 * caller's bytes, then builds a hash index from field code to list position. Parse fills both,
 * Find probes the index, and the GetField calls hand the view to the direct reader, turning its
 * result into an HRESULT plus a flag that sends the caller to the record object. Look fields up
 * only after a Parse that returned true. Texts built here live in one shared scratch string, so
 * the next call may overwrite them.
 */
#include "record_fields_view.h"

#include <charconv>

#include "field_store.h"
#include "plat/bytes.h"
#include "plat/com/hresult.h"

namespace tarvik {

using plat::HRESULT;

namespace {

// Largest index GetFieldUtf8 and GetFieldInt accept (catalog_record.h's kMaxFieldIndex).
constexpr int kLargestIndex = 0x7FFF;
// The smallest serialized field: code and type of a field whose type carries no value bytes.
constexpr std::size_t kMinFieldBytes = 6;

// The mask must be a power of two less one. The low bits of the product depend only on the low
// bits of the code, so the shifted part is mixed in to separate codes that differ only higher up.
std::size_t SlotOf(std::uint32_t code, std::size_t mask) {
  return static_cast<std::size_t>((code * 0x9E3779B1u) ^ (code >> 15)) & mask;
}

}  // namespace

const std::int32_t* CRecordFieldsView::Entry::Number() const { return type == kFieldTypeNumber ? &number : nullptr; }

const std::string_view* CRecordFieldsView::Entry::Text() const { return type == kFieldTypeText ? &text : nullptr; }

bool CRecordFieldsView::Parse(std::span<const std::uint8_t> bytes) {
  entries_.clear();
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  const auto left = [&] { return static_cast<std::size_t>(end - p); };
  // The checks of the record's own reader (CFieldStore::Load); where it would raise, the record
  // is read by the record object, which raises.
  if (left() < 4) return false;
  const std::uint32_t count = plat::LoadLe32(p);
  p += 4;
  // Bounds the reservation by what the bytes could hold: with 100 bytes left, a count above 16 is
  // refused before any memory is taken for it.
  if (count > left() / kMinFieldBytes) return false;
  entries_.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (left() < 6) return false;
    Entry entry;
    entry.code = plat::LoadLe32(p);
    entry.type = plat::LoadLe16(p + 4);
    p += 6;
    if (entry.type == kFieldTypeNumber) {
      if (left() < 4) return false;
      // The same four bytes are read as signed: FF FF FF FF gives -1.
      entry.number = static_cast<std::int32_t>(plat::LoadLe32(p));
      p += 4;
    } else if (entry.type == kFieldTypeText) {
      // The archive string's length escapes; after the UTF-16 marker the record converts the text.
      if (left() < 1) return false;
      // Lengths up to 254 take this one byte; a text of 300 bytes starts FF 2C 01.
      std::uint64_t length = *p++;
      if (length == 0xFF) {
        if (left() < 2) return false;
        length = plat::LoadLe16(p);
        p += 2;
        if (length == 0xFFFE) return false;
        if (length == 0xFFFF) {
          if (left() < 4) return false;
          length = plat::LoadLe32(p);
          p += 4;
        }
      }
      // Compared before p moves, so p never passes the end and left() cannot wrap.
      if (length > left()) return false;
      entry.text = std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
      p += length;
    } else if (entry.type == kFieldTypeBlob) {
      if (left() < 4) return false;
      const std::uint32_t size = plat::LoadLe32(p);
      p += 4;
      if (size > left()) return false;
      entry.text = std::string_view(reinterpret_cast<const char*>(p), size);
      p += size;
    } else {
      continue;  // no value bytes: dropped, as the record drops it
    }
    entries_.push_back(entry);
  }
  // The index; a code given again takes the value of its last entry in the place of its first.
  std::size_t slots = 16;
  while (slots < entries_.size() * 2) slots *= 2;
  // Counted before duplicates merge, so at least half the slots stay empty, which is what ends
  // every probe: 8 entries get 16 slots, 9 get 32.
  index_.assign(slots, 0);
  const std::size_t mask = slots - 1;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t at = SlotOf(entries_[i].code, mask);
    while (index_[at] != 0 && entries_[index_[at] - 1].code != entries_[i].code) at = (at + 1) & mask;
    if (index_[at] != 0) {
      entries_[index_[at] - 1] = entries_[i];
      continue;
    }
    // kept never exceeds i, so packing overwrites only entries already handled. Codes 5, 7, 5 end
    // as two entries, the first holding the third's value.
    entries_[kept] = entries_[i];
    index_[at] = static_cast<std::uint32_t>(++kept);
  }
  entries_.resize(kept);
  return true;
}

const CRecordFieldsView::Entry* CRecordFieldsView::Find(std::uint32_t code) const {
  // Before the first Parse there are no slots, and size() - 1 would wrap.
  if (index_.empty()) return nullptr;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = SlotOf(code, mask);; at = (at + 1) & mask) {
    const std::uint32_t slot = index_[at];
    if (slot == 0) return nullptr;
    if (entries_[slot - 1].code == code) return &entries_[slot - 1];
  }
}

HRESULT CRecordFieldsView::GetFieldUtf8(std::uint32_t code, int index, std::string_view* text, bool* longWay) {
  return GetFieldUtf8(code, codesets::Traits(code), index, text, longWay);
}

HRESULT CRecordFieldsView::GetFieldInt(std::uint32_t code, int index, std::int32_t* value, bool* longWay) {
  return GetFieldInt(code, codesets::Traits(code), index, value, longWay);
}

HRESULT CRecordFieldsView::GetFieldUtf8(std::uint32_t code, std::uint32_t traits, int index, std::string_view* text,
                                        bool* longWay) {
  *text = {};
  *longWay = false;
  // Both outputs are already reset here, so a refused index leaves an empty text and no request
  // for the long way.
  if (index < 0 || index > kLargestIndex) return plat::E_INVALIDARG;
  const DirectValue direct = direct::ReadWithTraits(*this, code, traits, index, &scratch_);
  switch (direct.kind) {
    case DirectValue::kFailed:
      return direct.hr;
    case DirectValue::kEmpty:
      return plat::S_OK;
    case DirectValue::kText:
      *text = direct.text;
      return plat::S_OK;
    case DirectValue::kNumber: {
      // The decimal text a conversion to VT_BSTR writes.
      char digits[16];
      // The longest 32-bit value, -2147483648, takes 11 characters, so the buffer always suffices.
      // to_chars writes no terminator, hence the copy by range.
      const auto last = std::to_chars(digits, digits + sizeof digits, direct.number).ptr;
      scratch_.assign(digits, last);
      *text = scratch_;
      return plat::S_OK;
    }
    case DirectValue::kLongWay:
      break;
  }
  *longWay = true;
  return plat::S_OK;
}

HRESULT CRecordFieldsView::GetFieldInt(std::uint32_t code, std::uint32_t traits, int index, std::int32_t* value,
                                       bool* longWay) {
  *value = 0;
  *longWay = false;
  if (index < 0 || index > kLargestIndex) return plat::E_INVALIDARG;
  const DirectValue direct = direct::ReadWithTraits(*this, code, traits, index, &scratch_);
  if (direct.kind == DirectValue::kFailed) return direct.hr;
  if (direct.kind == DirectValue::kNumber) {
    *value = direct.number;
    return plat::S_OK;
  }
  // A text falls through to the long way, so S_OK alone does not mean *value was read: check
  // *longWay first.
  if (direct.kind == DirectValue::kEmpty) return plat::S_OK;  // an empty value converts to 0
  *longWay = true;
  return plat::S_OK;
}

}  // namespace tarvik
