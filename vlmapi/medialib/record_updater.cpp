#include "medialib/record_updater.h"

#include <string>

namespace vlmapi {

void CRecordUpdater::SetText(plat::DWORD fieldCode, int index, const char* text) {
  if (!record) return;
  const std::string wanted = text ? text : "";
  std::string stored;
  record->GetText(&stored, fieldCode, index, "");
  if (stored == wanted) return;
  record->SetText(fieldCode, index, wanted.c_str());
  changed = plat::TRUE;
}

void CRecordUpdater::SetInt(plat::DWORD fieldCode, int index, int value) {
  if (!record) return;
  const int absent = fieldCode == kNamePatternField ? -1 : 0;
  if (record->GetInt(fieldCode, index, absent) == value) return;
  record->SetInt(fieldCode, index, value);
  changed = plat::TRUE;
}

}  // namespace vlmapi
