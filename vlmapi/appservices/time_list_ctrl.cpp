/*
 * List rows carry a record pointer as their item data, and GetCellText turns it back into the
 * record's text for column 0 or its local time for other columns.
 */
#include "vlmapi/time_list_ctrl.h"

#include <ctime>

#include "plat/resources/resources.h"

namespace vlmapi {

// The row keeps the pointer itself, so the record has to outlive it.
int CTimeListCtrl::AddRecord(const TimeListRecord* record) {
  return InsertItem(GetItemCount(), record ? record->text : std::string(), reinterpret_cast<std::uintptr_t>(record));
}

std::string CTimeListCtrl::FormatLocalTime(std::int32_t time) {
  const std::time_t t = time;
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  char buf[128];
  const size_t n = std::strftime(buf, sizeof buf, "%x %X", &local);
  return std::string(buf, n);
}

void CTimeListCtrl::GetCellText(int item, std::uintptr_t data, int column, std::string& text) {
  const auto* record = reinterpret_cast<const TimeListRecord*>(data);
  if (!record) {
    text.clear();
    return;
  }
  if (column == 0) {
    text = record->text;
  } else {
    // A time of 0 means none is set.
    text = record->time ? FormatLocalTime(record->time) : plat::LoadString(kNoTimeString);
  }
}

}  // namespace vlmapi
