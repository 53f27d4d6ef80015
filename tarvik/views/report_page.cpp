// The report page context and the report's field names.
#include "report_page.h"

#include "engine/field_codes.h"
#include "plat/resources/resources.h"
#include "views/catalog_request.h"
#include "views/field_values.h"
#include "views/html_escape.h"
#include "views/link_builder.h"
#include "views/report_chart.h"
#include "views/tag_table.h"

namespace tarvik {

// Linear search over CustomFieldCodes(); the position of the match is the index, so the order of
// that table decides the numbering.
int FindCustomFieldIndex(std::uint32_t fieldCode) {
  const auto codes = CustomFieldCodes();
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == fieldCode) return int(i);
  return -1;
}

std::string GetReportKey(std::uint32_t fieldCode) {
  const UrlFieldKey* row = FindUrlFieldKeyByCode(fieldCode);
  return row ? row->key : "";
}

// A row whose label number is zero or negative has no label string and gives an empty text. That
// test must stay ahead of the cast, which would turn -1 into a huge string number.
std::string GetReportLabel(std::uint32_t fieldCode) {
  const UrlFieldKey* row = FindUrlFieldKeyByCode(fieldCode);
  if (!row || row->label <= 0) return {};
  return LoadPageString(unsigned(row->label));
}

// Counts the values anew on every call. The chart request counts them again by itself; swatches
// and slices still match because both take their colour from the row's position after the same
// sort. A failed or empty count gives no markup at all, not an empty table.
std::string BuildReportLegend(ICatalogDatabase* database, std::uint32_t fieldCode) {
  InitReportPalette();
  ValueCountList list;
  if (!CountFieldValues(database, fieldCode, &list)) return {};
  return BuildReportLegendMarkup(list, GetReportKey(fieldCode));
}

CReportPage::CReportPage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
                         ICatalogDatabase* database, std::uint32_t reportField)
    : CCatalogTemplatePage(buffer, length, links, elementSyntax), database_(database), reportField_(reportField) {}

plat::BOOL CReportPage::GetTagTextById(int id, std::string& text) {
  text.clear();
  switch (id) {
    case kTagCharset:
      DeclareCharset(FormatCharsetMeta(&text, database_, 0));
      return plat::TRUE;
    case kTagCss:
      // Without a link builder the tag still counts as handled and writes nothing.
      if (GetLinkBuilder()) GetLinkBuilder()->StyleSheet(this, &text);
      return plat::TRUE;
    case kTagReportChart:
      // The key comes from our own table, never from the request: nothing else reaches the markup.
      text = "<img class=piechart width=180 height=180 src=\"?report=" + GetReportKey(reportField_) +
             "&image=1\">";
      return plat::TRUE;
    case kTagReportLegend:
      // Goes out as it is: the legend builder has already escaped its labels, and escaping here
      // would show the table's markup as text.
      text = BuildReportLegend(database_, reportField_);
      return plat::TRUE;
    case kTagReportField: {
      std::string label;
      const int custom = FindCustomFieldIndex(reportField_);
      // Index 0 is a valid custom field, so only a negative result selects the label table.
      if (custom >= 0)
        GetCustomFieldName(&label, custom, database_, nullptr);
      else
        label = GetReportLabel(reportField_);
      text = EscapeHtmlText(label);
      return plat::TRUE;
    }
    default:
      return plat::FALSE;
  }
}

}  // namespace tarvik
