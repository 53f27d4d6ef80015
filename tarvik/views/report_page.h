#pragma once
// The report page of the live catalog: how many records hold each value of one field, as a
// coloured legend table and a pie chart (the chart is a second request, "?report=<key>&image=1",
// answered from report_chart.h).
#include <cstdint>
#include <string>

#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_template_page.h"

namespace tarvik {

class CReportPage final : public CCatalogTemplatePage {
 public:
  // The text is not copied and must outlive the run; the database and the link builder are the
  // creator's.
  CReportPage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
              ICatalogDatabase* database, std::uint32_t reportField);

  // charset, css, reportchart, reportlegend, reportfield; every other tag is left to the base.
  plat::BOOL GetTagTextById(int id, std::string& text) override;

 private:
  ICatalogDatabase* database_;
  std::uint32_t reportField_;
};

// The legend markup of a field of a catalog (report_chart.h); empty when the field has no values.
std::string BuildReportLegend(ICatalogDatabase* database, std::uint32_t fieldCode);
// The field's key in the URL field-key table, or "" when the code is not in it.
std::string GetReportKey(std::uint32_t fieldCode);
// The text of the field's label string in that table, or "" when the code is not in it.
std::string GetReportLabel(std::uint32_t fieldCode);

}  // namespace tarvik

namespace tarvik {
// The index 0..29 of one of the 30 custom fields (custom1-10, checkbox1-10, memo1-5, date1-5), or
// -1 for any other code.
int FindCustomFieldIndex(std::uint32_t fieldCode);
}  // namespace tarvik
