// The record object: life cycle, serialization, setting fields and the ICatalogRecord and
// ICatalogRecordValues operations. Reading and computed values are in catalog_record_values.cpp,
// credit views and merging in catalog_record_credits.cpp.
#include "catalog_record.h"

#include <charconv>
#include <ctime>
#include <optional>

#include "field_codes.h"
#include "plat/com/bstr.h"
#include "plat/com/error_info.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/guard.h"
#include "plat/text/text.h"
#include "record_code_sets.h"
#include "vlmimg/date_format.h"

namespace tarvik {

using namespace plat;

namespace {

bool EmptyName(const WCHAR* name) { return !name || !*name; }

std::string NameUtf8(const WCHAR* name) { return Utf16ToUtf8(std::u16string_view(name)); }

}  // namespace

ComPtr<CCatalogRecord> CCatalogRecord::Create(int kind, std::uint32_t id, IRecordHost* db) {
  return Make(kind, id, db);
}

CCatalogRecord::CCatalogRecord(int kind, std::uint32_t id, IRecordHost* db) : db_(db), kind_(kind), id_(id) {
  if (db_) db_->AddRef();
}

CCatalogRecord::~CCatalogRecord() {
  if (db_) db_->Release();
}

void* CCatalogRecord::FindInterface(REFIID iid) {
  if (iid == kCatalogRecordObjectIid) return this;
  return ComObject::FindInterface(iid);
}

void CCatalogRecord::Serialize(Archive& ar) {
  if (ar.IsStoring()) {
    fields_.Store(ar);
  } else {
    fields_.Load(ar);
  }
}

std::vector<std::uint8_t> CCatalogRecord::StoredBytes() const {
  // Built in one reused buffer, handed out at its size: records held for a batch waste nothing.
  thread_local std::vector<std::uint8_t> scratch;
  scratch.clear();
  fields_.StoreBytes(&scratch);
  return std::vector<std::uint8_t>(scratch.begin(), scratch.end());
}

void CCatalogRecord::LoadBytes(std::span<const std::uint8_t> bytes) { fields_.Load(bytes); }

bool CCatalogRecord::ReloadIfUnshared(std::uint32_t id, std::span<const std::uint8_t> bytes) {
  const ULONG held = AddRef();
  Release();
  if (held != 2) return false;
  id_ = id;
  flags_ = 0;
  modified_ = false;
  stamped_ = false;
  fields_.Load(bytes);
  return true;
}

void CCatalogRecord::Skip(Archive& ar) { CFieldStore::Skip(ar); }

void CCatalogRecord::OnSaved() {
  modified_ = false;
  stamped_ = false;
}

int CCatalogRecord::TrackCount() const { return direct::TrackCount(fields_); }

// ---- Setting fields ----

bool CCatalogRecord::StampDue(std::uint32_t code, bool counts, bool isNew, const FieldValue& value) const {
  if (stamped_ || !counts || codesets::Contains(codesets::kUnstamped, code)) return false;
  if (code == kFieldGenre && isNew) {
    // A genre that only repeats what the category already says is no edit of the user's.
    const char* implied = ImpliedGenre();
    const std::string* text = std::get_if<std::string>(&value);
    if (implied && text && *text == implied) return false;
  }
  return true;
}

HRESULT CCatalogRecord::SetFieldValue(std::uint32_t code, const VARIANT& variant) {
  FieldValue value;
  if (!FieldValueFromVariant(variant, &value)) return E_INVALIDARG;
  return SetFieldValue(code, std::move(value));
}

HRESULT CCatalogRecord::SetFieldValue(std::uint32_t code, FieldValue value) {
  // Stored texts are UTF-8 as a VARIANT's text would have become; other bytes take that way.
  if (std::string* text = std::get_if<std::string>(&value); text && !IsValidUtf8(*text))
    *text = Utf16ToUtf8(Utf8ToUtf16(*text));
  const bool isNew = fields_.Find(code) == nullptr;
  // Decided before the value goes in: the genre test reads the record as it was.
  const bool due = StampDue(code, true, isNew, value);
  const bool counts = fields_.Set(code, std::move(value));
  const bool stamp = due && counts;
  modified_ = true;
  if (counts && kind_ == kRecordKindRecord && db_) {
    const char* login = db_->GetSyncLogin();
    if (login && *login) fields_.Set(kFieldSyncLoginStamp, std::string(login));
  }
  if (stamp) {
    // The date changed holds unsigned 32-bit seconds; a clock past what it can hold leaves it.
    if (const std::optional<std::uint32_t> now = vlmimg::SecondsFieldOfTime(std::time(nullptr)))
      fields_.Set(kFieldModDate, static_cast<std::int32_t>(*now));
    stamped_ = true;
  }
  if (IsCreditsListCode(code)) DropPersonFields(code);
  return S_OK;
}

HRESULT CCatalogRecord::CheckSettable(DWORD code, LONG index) const {
  if (codesets::IsSinglePersonCode(code) || codesets::Contains(codesets::kNeverSettable, code))
    return VLM_E_FIELD_CANNOT_BE_SET;
  if (index == 0 && codesets::IsTrackAggregated(code)) return VLM_E_FIELD_CANNOT_BE_SET;
  return S_OK;
}

// ---- ICatalogRecord ----

HRESULT CCatalogRecord::SetField(DWORD code, LONG index, const VARIANT* value) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (!value || index < 0 || index >= kMaxFieldIndex || code == kFieldDateAddedText) return E_INVALIDARG;
    if (value->vt != VT_I4 && value->vt != VT_BSTR && value->vt != (VT_ARRAY | VT_UI1)) return E_INVALIDARG;
    const HRESULT settable = CheckSettable(code, index);
    if (FAILED(settable)) return settable;
    return SetFieldValue(ExtendFieldCode(code, static_cast<std::uint32_t>(index)), *value);
  });
}

HRESULT CCatalogRecord::SetFieldDirect(DWORD code, LONG index, FieldValue value) {
  // SetField's checks in SetField's order; the value is already what its VARIANT would become
  // (SetFieldValue makes a text that is no valid UTF-8 what its UTF-16 form would give).
  if (index < 0 || index >= kMaxFieldIndex || code == kFieldDateAddedText) return E_INVALIDARG;
  const HRESULT settable = CheckSettable(code, index);
  if (FAILED(settable)) return settable;
  return SetFieldValue(ExtendFieldCode(code, static_cast<std::uint32_t>(index)), std::move(value));
}

HRESULT CCatalogRecord::SetFieldUtf8(DWORD code, LONG index, const char* text, ULONG size) {
  if (!text && size != 0) return E_POINTER;
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    return SetFieldDirect(code, index, FieldValue(std::string(text ? text : "", size)));
  });
}

HRESULT CCatalogRecord::SetFieldInt(DWORD code, LONG index, LONG value) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    return SetFieldDirect(code, index, FieldValue(static_cast<std::int32_t>(value)));
  });
}

HRESULT CCatalogRecord::GetField(DWORD code, LONG index, VARIANT* out) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (!out || index < 0 || index > kMaxFieldIndex) return E_INVALIDARG;
    return GetFieldValue(code, index, out, 0);
  });
}

HRESULT CCatalogRecord::GetFieldUtf8(DWORD code, LONG index, const char** text, ULONG* size) {
  if (!text || !size) return E_POINTER;
  *text = "";
  *size = 0;
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (index < 0 || index > kMaxFieldIndex) return E_INVALIDARG;
    // Most list and document texts are stored as they are shown, or are another field's stored
    // text or a number the record holds: hand out those bytes without a VARIANT.
    std::string_view found;
    const DirectValue direct = ReadDirect(code, index);
    switch (direct.kind) {
      case DirectValue::kFailed:
        return direct.hr;
      case DirectValue::kEmpty:
        return S_OK;
      case DirectValue::kText:
        found = direct.text;
        break;
      case DirectValue::kNumber:
        found = DecimalText(direct.number);
        break;
      case DirectValue::kLongWay: {
        Variant value;
        const HRESULT hr = GetFieldValue(code, index, &value, 0);
        if (FAILED(hr)) return hr;
        if (value.vt == VT_I4) {
          found = DecimalText(value.lVal);
        } else {
          if (value.vt != VT_BSTR && FAILED(value.ChangeType(VT_BSTR))) return S_FALSE;
          textScratch_ = BstrToUtf8(value.bstrVal);
          found = textScratch_;
        }
        break;
      }
    }
    *text = found.data();
    *size = static_cast<ULONG>(found.size());
    return S_OK;
  });
}

std::string_view CCatalogRecord::DecimalText(std::int32_t number) {
  // The decimal text a conversion to VT_BSTR writes, without the wide string between.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  textScratch_.assign(digits, end);
  return textScratch_;
}

HRESULT CCatalogRecord::GetFieldInt(DWORD code, LONG index, LONG* value) {
  if (!value) return E_POINTER;
  *value = 0;
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (index < 0 || index > kMaxFieldIndex) return E_INVALIDARG;
    // A number the record holds or works out needs no VARIANT; texts, blobs and the values read
    // the long way take GetField's way and the conversion a caller of GetField would make.
    const DirectValue direct = ReadDirect(code, index);
    if (direct.kind == DirectValue::kFailed) return direct.hr;
    if (direct.kind == DirectValue::kNumber) {
      *value = direct.number;
      return S_OK;
    }
    if (direct.kind == DirectValue::kEmpty) return S_OK;  // an empty value converts to 0
    Variant read;
    const HRESULT hr = GetFieldValue(code, index, &read, 0);
    if (FAILED(hr)) return hr;
    if (read.vt != VT_I4 && FAILED(read.ChangeType(VT_I4))) return S_FALSE;
    *value = read.lVal;
    return S_OK;
  });
}

HRESULT CCatalogRecord::DeleteField(DWORD code, LONG index) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (index < 0 || index > kMaxFieldIndex) return E_INVALIDARG;
    if (!fields_.Remove(ExtendFieldCode(code, static_cast<std::uint32_t>(index)))) return S_FALSE;
    modified_ = true;
    return S_OK;
  });
}

HRESULT CCatalogRecord::ListCodes(ULONG capacity, ULONG* count, DWORD* codes) {
  if (capacity == 0 || !count || !codes) return E_INVALIDARG;
  const std::vector<FieldEntry>& entries = fields_.Entries();
  ULONG copied = 0;
  for (; copied < capacity && copied < entries.size(); ++copied) codes[copied] = entries[copied].code;
  *count = copied;
  return S_OK;
}

// The calls that write start without an error object: one they set names their own failure.
HRESULT CCatalogRecord::SetPicture(const WCHAR* name, DWORD flags, const BYTE* bytes, ULONG size) {
  SetErrorInfo(0, nullptr);
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (EmptyName(name) || (!bytes && size != 0)) return E_INVALIDARG;
    if (!db_) return E_UNEXPECTED;
    return db_->SetPicture(kind_, id_, NameUtf8(name), flags, bytes, size);
  });
}

HRESULT CCatalogRecord::GetPicture(const WCHAR* name, DWORD flags, ULONG* size, BYTE** bytes) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (EmptyName(name) || !size) return E_INVALIDARG;
    if (bytes) *bytes = nullptr;
    if (!db_) return E_UNEXPECTED;
    return db_->GetPicture(kind_, id_, NameUtf8(name), bytes, size, flags);
  });
}

HRESULT CCatalogRecord::DeletePicture(const WCHAR* name, DWORD flags) {
  SetErrorInfo(0, nullptr);
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (EmptyName(name)) return E_INVALIDARG;
    if (!db_) return E_UNEXPECTED;
    return db_->DeletePicture(kind_, id_, NameUtf8(name), flags);
  });
}

HRESULT CCatalogRecord::Save() {
  SetErrorInfo(0, nullptr);
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (!modified_) return S_FALSE;
    if (!db_) return E_UNEXPECTED;
    const HRESULT hr = db_->SaveRecord(kind_, id_, this);
    if (FAILED(hr)) return hr;
    OnSaved();
    return S_OK;
  });
}

HRESULT CCatalogRecord::GetHeader(RecordHeader* header) {
  if (!header) return E_INVALIDARG;
  *header = RecordHeader{id_, flags_, 0};
  return S_OK;
}

HRESULT CCatalogRecord::SetHeader(const RecordHeader* header) {
  if (!header) return E_INVALIDARG;
  if (header->id != id_ || header->reserved != 0 || header->flags > kRecordFlagHidden) return E_NOTIMPL;
  flags_ = header->flags;
  modified_ = true;
  return S_OK;
}

HRESULT CCatalogRecord::CopyFrom(ICatalogRecord* source, DWORD flags) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (!source || flags > kCopySkipOnlineId) return E_INVALIDARG;
    ComPtr<CCatalogRecord> from;
    if (FAILED(source->QueryInterface(kCatalogRecordObjectIid, from.ReleaseAndGetVoidAddressOf())) || !from)
      return E_INVALIDARG;
    // A copy of the entries first, so that copying a record onto itself reads a stable list.
    const std::vector<FieldEntry> entries = from->fields_.Entries();
    for (const FieldEntry& entry : entries) {
      if ((flags & kCopySkipOnlineId) && entry.code == kFieldOnlineId) continue;
      fields_.Set(entry.code, entry.value);
    }
    modified_ = true;
    return S_OK;
  });
}

// ---- ICatalogRecordValues ----

HRESULT CCatalogRecord::GetTrackCount(int* count) {
  if (!count) return E_INVALIDARG;
  const FieldEntry* entry = fields_.Find(kFieldTrackCount);
  const std::int32_t* n = entry ? entry->Number() : nullptr;
  *count = n ? *n : 0;
  return S_OK;
}

HRESULT CCatalogRecord::GetValue(ULONG number, LONG trackIndex, VARIANT* out) {
  return Guarded(E_OUTOFMEMORY, E_FAIL, [&]() -> HRESULT {
    if (!out || trackIndex < 0 || trackIndex > kMaxFieldIndex) return E_INVALIDARG;
    const std::uint32_t code = PublicFieldCode(number);
    if (code == 0) return E_FAIL;
    if (trackIndex > 0) {
      VARIANT tracks;
      VariantInit(&tracks);
      HRESULT hr = GetFieldValue(kFieldTrackCount, 0, &tracks, 0);
      if (SUCCEEDED(hr)) hr = VariantChangeType(&tracks, &tracks, 0, VT_I4);
      const LONG count = tracks.vt == VT_I4 ? tracks.lVal : 0;
      VariantClear(&tracks);
      if (FAILED(hr)) return hr;
      if (count < trackIndex) return E_FAIL;
    }
    return GetFieldValue(code, trackIndex, out, 0);
  });
}

}  // namespace tarvik
