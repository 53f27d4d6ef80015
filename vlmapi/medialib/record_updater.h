#pragma once
// Writes album and track fields only when their value differs from the stored one, and tells at
// the end whether anything was written (so an unchanged record is never saved again).
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {

// The field whose absent value reads as -1 (every other field reads as 0 when absent).
inline constexpr plat::DWORD kNamePatternField = 0x5B4DF679;

class VLMAPI_API CRecordUpdater {
 public:
  // The record is not owned; it must stay open while the updater is used.
  explicit CRecordUpdater(CRecordRef* record) : record(record) {}

  // Reads the field as text (empty when absent); writes the new text when the two differ byte for
  // byte, and notes the change only when the record took it (a reference without a record, or a
  // record that refuses the write, changes nothing).
  void SetText(plat::DWORD fieldCode, int index, const char* text);
  // Reads the field as a number (default -1 for the name pattern, else 0); writes it when it differs,
  // noting the change as SetText does.
  void SetInt(plat::DWORD fieldCode, int index, int value);

  CRecordRef* record;
  plat::BOOL changed = plat::FALSE;

 private:
  // The engine record's UTF-8 and number access, asked for once per record: the scan compares and
  // writes dozens of fields per album, and a VARIANT each way doubles the text conversions.
  // Null when the record offers none (the updater then goes the VARIANT way). No reference is
  // kept: the interface lives as long as the record, which the caller keeps open.
  tarvik::ICatalogRecordText* Direct();

  tarvik::ICatalogRecord* directFor_ = nullptr;
  tarvik::ICatalogRecordText* direct_ = nullptr;
};

}  // namespace vlmapi
