/*
 * Writes text and integer fields to a catalog record only where the value differs from the stored
 * one, and sets changed when a write succeeds. Both setters prefer the direct text interface that
 * Direct looks up and otherwise go through the record wrapper and the detail helpers.
 */
#include "medialib/record_updater.h"

#include <string>
#include <string_view>

#include "appservices/record_fields.h"

namespace vlmapi {

tarvik::ICatalogRecordText* CRecordUpdater::Direct() {
  tarvik::ICatalogRecord* current = record ? record->record.Get() : nullptr;
  // The lookup runs only when the record pointer differs from the last one. A failed lookup is
  // remembered too, as null, so it is not repeated for each field.
  if (current != directFor_) {
    directFor_ = current;
    direct_ = nullptr;
    void* found = nullptr;
    if (current && plat::SUCCEEDED(current->QueryInterface(tarvik::IID_ICatalogRecordText, &found)) && found) {
      direct_ = static_cast<tarvik::ICatalogRecordText*>(found);
      direct_->Release();  // the record holds it
    }
  }
  return direct_;
}

void CRecordUpdater::SetText(plat::DWORD fieldCode, int index, const char* text) {
  // Without a record nothing can be written, so nothing changed.
  if (!record || !record->record) return;
  // A null text counts as empty.
  const std::string_view wanted = text ? std::string_view(text) : std::string_view();
  if (tarvik::ICatalogRecordText* direct = Direct()) {
    // The stored bytes are only valid until the next call on the record: compared at once.
    const char* stored = nullptr;
    plat::ULONG size = 0;
    const bool found = direct->GetFieldUtf8(fieldCode, index, &stored, &size) == plat::S_OK;
    // A field that is not found compares as empty, so writing empty text to it does nothing.
    const std::string_view storedText = found ? std::string_view(stored, size) : std::string_view();
    if (storedText == wanted) return;
    if (plat::SUCCEEDED(direct->SetFieldUtf8(fieldCode, index, wanted.data(), static_cast<plat::ULONG>(wanted.size()))))
      changed = plat::TRUE;
    return;
  }
  std::string stored;
  record->GetText(&stored, fieldCode, index, "");
  if (stored == wanted) return;
  if (plat::SUCCEEDED(detail::WriteFieldText(record->record.Get(), fieldCode, index, std::string(wanted).c_str())))
    changed = plat::TRUE;
}

void CRecordUpdater::SetInt(plat::DWORD fieldCode, int index, int value) {
  if (!record || !record->record) return;
  // An absent field reads as 0, so writing 0 to it is skipped. For the name pattern it reads as
  // -1, so a 0 is written.
  const int absent = fieldCode == kNamePatternField ? -1 : 0;
  if (tarvik::ICatalogRecordText* direct = Direct()) {
    plat::LONG stored = 0;
    const int current = direct->GetFieldInt(fieldCode, index, &stored) == plat::S_OK ? static_cast<int>(stored) : absent;
    if (current == value) return;
    if (plat::SUCCEEDED(direct->SetFieldInt(fieldCode, index, value))) changed = plat::TRUE;
    return;
  }
  if (record->GetInt(fieldCode, index, absent) == value) return;
  if (plat::SUCCEEDED(detail::WriteFieldInt(record->record.Get(), fieldCode, index, value))) changed = plat::TRUE;
}

}  // namespace vlmapi
