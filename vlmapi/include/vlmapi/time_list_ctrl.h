#pragma once
// A report list whose first column shows an item's text and whose other columns its time in
// local time, or the language library's "no time" text when it has none.
#include <cstdint>
#include <string>

#include "vlmapi/export.h"
#include "vlmimg/report_list_ctrl.h"

namespace vlmapi {

// What an item's data points to.
struct TimeListRecord {
  std::string text;
  std::int32_t time = 0;  // seconds since 1970, 0 = none
};

class VLMAPI_API CTimeListCtrl : public vlmimg::CReportListCtrl {
 public:
  static constexpr plat::UINT kNoTimeString = 5031;
  // Adds a row whose data points to the record (kept alive by the caller).
  int AddRecord(const TimeListRecord* record);
  void GetCellText(int item, std::uintptr_t data, int column, std::string& text) override;
  // "%x %X" of the time in local time.
  static std::string FormatLocalTime(std::int32_t time);
};

}  // namespace vlmapi
