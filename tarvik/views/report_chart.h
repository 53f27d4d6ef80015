#pragma once
// What a field report is made of: how many records hold each value of one field, the colours the
// rows are drawn in, the legend table and the pie chart. The report page (report_page.h) writes
// the legend and an <img> of the chart; the chart request draws the pie into a 180 x 180 picture.
//
// Rows are sorted by count, largest first (equal counts by the catalog's collation of their
// texts); at most kMaxReportRows remain, the last one merging everything from there on under the
// label "Other". Shares are always taken of the total of all values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "vlmimg/dib.h"

class QPainter;
class QRect;

namespace tarvik {

inline constexpr std::uint32_t kMaxReportRows = 128;
inline constexpr int kReportPaletteSize = 128;
inline constexpr int kReportChartSize = 180;

struct ValueCount {
  std::optional<std::string> text;  // empty optional: the merged "Other" row
  std::uint32_t count = 0;
};

struct ValueCountList {
  std::uint32_t total = 0;  // of all values, also those merged into "Other"
  std::vector<ValueCount> rows;
};

// The rows of one field's report. FALSE when the query fails or no value has a record; the
// list is then empty.
plat::BOOL CountFieldValues(ICatalogDatabase* db, plat::DWORD fieldCode, ValueCountList* out);
// Sorts and caps rows made by hand the way CountFieldValues does (db for the collation; null
// compares bytes).
void SortAndCapValueCounts(ICatalogDatabase* db, ValueCountList* list);
void FreeValueCounts(ValueCountList* list);

// Draws the process-wide palette once: 128 colours (0x00BBGGRR), none black, where neighbours
// never lie within 64 of each other in all three components and no colour lies within 32 of an
// older one in all three. Safe from any thread.
void InitReportPalette();
// Colour of row i (i mod 128); draws the palette when needed.
vlmimg::COLORREF ReportColor(std::size_t row);

// The legend table of a counted list: one row per value with its colour swatch, the value as a
// link to the query page "?<key>=<value>&term=<label>", its count and share. Empty for no rows.
std::string BuildReportLegendMarkup(const ValueCountList& list, const std::string& reportKey);

// The pie of a counted list into `rect`: white background, one slice per row clockwise from
// twelve o'clock (largest first) in the rows' colours, outlined with the painter's pen; zero or
// one row gives one full circle in colour 0.
void DrawReportPie(QPainter& painter, const QRect& rect, const ValueCountList& list);
// As above for a field of a catalog. TRUE.
plat::BOOL DrawReportPie(QPainter& painter, const QRect& rect, ICatalogDatabase* db, plat::DWORD fieldCode);

// The 180 x 180 chart as a 24-bit picture (save it with vlmimg::SaveBitmapAsPng); null only
// when drawing fails.
vlmimg::BitmapPtr RenderReportChart(ICatalogDatabase* db, plat::DWORD fieldCode);
vlmimg::BitmapPtr RenderReportChart(const ValueCountList& list);
// The same chart as PNG bytes; E_FAIL when it cannot be drawn or encoded.
plat::HRESULT RenderReportChartPngBytes(ICatalogDatabase* db, plat::DWORD fieldCode, std::string* png);

}  // namespace tarvik
