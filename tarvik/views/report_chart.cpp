// Field reports: value counts from the catalog's distinct-value index, the report palette, the
// legend markup and the pie chart drawn with QPainter.
#include "report_chart.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "vlmimg/image_stream.h"
#include "vlmimg/png_codec.h"
#include "vlmimg/text_utils.h"

namespace tarvik {

namespace {

constexpr unsigned kStringEmptyValue = 5626;  // label of the value with an empty text

// Frees what GetDistinctValues handed out for one field, whatever was consumed already.
struct DistinctAnswer {
  int count = 0;
  plat::VARIANT* values = nullptr;
  plat::DWORD** ids = nullptr;
  ~DistinctAnswer() {
    for (int i = 0; i < count; ++i) {
      if (values) plat::VariantClear(&values[i]);
      if (ids) plat::CoTaskMemFree(ids[i]);
    }
    plat::CoTaskMemFree(values);
    plat::CoTaskMemFree(ids);
  }
};

int Collate(ICatalogDatabase* db, const std::string& a, const std::string& b) {
  int result = 0;
  if (db && plat::SUCCEEDED(db->CompareA(a.c_str(), b.c_str(), 0, &result))) return result;
  return std::strcmp(a.c_str(), b.c_str());
}

// ---- Palette ----

vlmimg::COLORREF g_palette[kReportPaletteSize];
std::once_flag g_paletteOnce;

int Red(vlmimg::COLORREF c) { return int(c & 0xFF); }
int Green(vlmimg::COLORREF c) { return int((c >> 8) & 0xFF); }
int Blue(vlmimg::COLORREF c) { return int((c >> 16) & 0xFF); }

bool AllWithin(vlmimg::COLORREF a, vlmimg::COLORREF b, int limit) {
  return std::abs(Red(a) - Red(b)) < limit && std::abs(Green(a) - Green(b)) < limit &&
         std::abs(Blue(a) - Blue(b)) < limit;
}

void DrawPalette() {
  // A generator of our own with a fixed seed: the colours are the same in every process, so a
  // chart reads the same today and tomorrow, and nobody else's use of rand() shifts them.
  std::minstd_rand generator(0x5EED);
  std::uniform_int_distribution<int> rand15(0, 32767);
  auto component = [&] { return (rand15(generator) * 256) / 32768; };
  auto draw = [&] {
    const int blue = component();
    const int green = component();
    const int red = component();
    return vlmimg::RGB(plat::BYTE(red), plat::BYTE(green), plat::BYTE(blue));
  };
  do g_palette[0] = draw();
  while (g_palette[0] == 0);
  for (int i = 1; i < kReportPaletteSize; ++i) {
    for (;;) {
      const vlmimg::COLORREF c = draw();
      bool clash = AllWithin(c, g_palette[i - 1], 64);
      for (int j = 0; !clash && j + 1 < i; ++j) clash = AllWithin(c, g_palette[j], 32);
      if (!clash) {
        g_palette[i] = c;
        break;
      }
    }
  }
}

QColor ToQColor(vlmimg::COLORREF c) { return QColor(Red(c), Green(c), Blue(c)); }

}  // namespace

// ---- Counting ----

void SortAndCapValueCounts(ICatalogDatabase* db, ValueCountList* list) {
  std::stable_sort(list->rows.begin(), list->rows.end(), [db](const ValueCount& a, const ValueCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return Collate(db, a.text.value_or(""), b.text.value_or("")) < 0;
  });
  if (list->rows.size() > kMaxReportRows) {
    std::uint32_t merged = 0;
    for (std::size_t i = kMaxReportRows - 1; i < list->rows.size(); ++i) merged += list->rows[i].count;
    list->rows.resize(kMaxReportRows);
    list->rows.back() = ValueCount{std::nullopt, merged};
  }
}

plat::BOOL CountFieldValues(ICatalogDatabase* db, plat::DWORD fieldCode, ValueCountList* out) {
  if (!out) return plat::FALSE;
  FreeValueCounts(out);
  if (!db) return plat::FALSE;
  DistinctAnswer answer;
  const plat::DWORD flags = 0;
  if (plat::FAILED(db->GetDistinctValues(2, 1, &flags, &fieldCode, 0, &answer.count, &answer.values, &answer.ids,
                                         nullptr)) ||
      !answer.values || !answer.ids)
    return plat::FALSE;
  for (int i = 0; i < answer.count; ++i) {
    std::uint32_t n = 0;
    for (const plat::DWORD* p = answer.ids[i]; p && *p; ++p) ++n;
    if (n == 0) continue;
    out->total += n;
    plat::Variant text;
    std::string value;
    if (plat::SUCCEEDED(plat::VariantChangeType(&text, &answer.values[i], 0, plat::VT_BSTR))) value = text.ToUtf8();
    out->rows.push_back(ValueCount{std::move(value), n});
  }
  if (out->rows.empty()) {
    out->total = 0;
    return plat::FALSE;
  }
  SortAndCapValueCounts(db, out);
  return plat::TRUE;
}

void FreeValueCounts(ValueCountList* list) {
  if (!list) return;
  list->rows.clear();
  list->total = 0;
}

// ---- Palette ----

void InitReportPalette() { std::call_once(g_paletteOnce, DrawPalette); }

vlmimg::COLORREF ReportColor(std::size_t row) {
  InitReportPalette();
  return g_palette[row % kReportPaletteSize];
}

// ---- Legend ----

std::string BuildReportLegendMarkup(const ValueCountList& list, const std::string& reportKey) {
  if (list.rows.empty()) return {};
  static constexpr char kSwatch[] =
      "<tr><td><table border=1 bordercolor=black cellpadding=0 cellspacing=0><tr><td style=\"border-style:none\" "
      "bgcolor=#%02X%02X%02X><small>&nbsp;&nbsp;&nbsp;&nbsp;</small></td></tr></table></td>";
  std::string markup = "<table>";
  char buffer[512];
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    const ValueCount& row = list.rows[i];
    const vlmimg::COLORREF c = ReportColor(i);
    std::snprintf(buffer, sizeof buffer, kSwatch, Red(c), Green(c), Blue(c));
    markup += buffer;
    const double share = list.total ? row.count * 100.0 / list.total : 0.0;
    if (row.text) {
      const std::string label = row.text->empty() ? plat::LoadString(kStringEmptyValue) : *row.text;
      // Both the value and the label travel URL-encoded: nothing of them can leave the attribute.
      const std::string link =
          "?" + reportKey + "=" + vlmimg::UrlEncode(*row.text) + "&term=" + vlmimg::UrlEncode(label);
      markup += "<td bgcolor=#eeeeee><a href=\"" + link + "\">" + vlmimg::HtmlEscape(label.c_str()) + "</a></td>";
    } else {
      markup += "<td bgcolor=#eeeeee>Other</td>";
    }
    std::snprintf(buffer, sizeof buffer, "<td bgcolor=#eeeeee nowrap>&nbsp;<b>%d</b> (%.1f%%)</td></tr>\n",
                  int(row.count), share);
    markup += buffer;
  }
  markup += "</table>";
  return markup;
}

// ---- Pie ----

void DrawReportPie(QPainter& painter, const QRect& rect, const ValueCountList& list) {
  painter.save();
  painter.fillRect(rect, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The circle keeps a 5-pixel margin inside the picture, as the chart's frame always had.
  const QRectF box = QRectF(rect).adjusted(5.5, 5.5, -5.5, -5.5);
  if (list.rows.size() <= 1) {
    painter.setBrush(ToQColor(ReportColor(0)));
    painter.drawEllipse(box);
    painter.restore();
    return;
  }
  // Slices follow one another clockwise from twelve o'clock; slice i ends where the running sum
  // of the counts reaches its share of the full turn. Angles are kept exact rather than aimed at
  // rounded points, so a slice too thin to show is left out instead of turning into a full
  // circle that hides the slices before it.
  double sum = 0;
  double previous = 0;  // degrees clockwise from twelve o'clock
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    sum += list.rows[i].count;
    const double end = sum * 360.0 / list.total;
    const int span = int(std::lround((end - previous) * 16));
    if (span > 0) {
      painter.setBrush(ToQColor(ReportColor(i)));
      // QPainter counts counterclockwise from three o'clock in 1/16 degree.
      painter.drawPie(box, int(std::lround((90.0 - end) * 16)), span);
    }
    previous = end;
  }
  painter.restore();
}

plat::BOOL DrawReportPie(QPainter& painter, const QRect& rect, ICatalogDatabase* db, plat::DWORD fieldCode) {
  ValueCountList list;
  CountFieldValues(db, fieldCode, &list);
  DrawReportPie(painter, rect, list);
  return plat::TRUE;
}

vlmimg::BitmapPtr RenderReportChart(const ValueCountList& list) {
  InitReportPalette();
  QImage image(kReportChartSize, kReportChartSize, QImage::Format_RGB888);
  if (image.isNull()) return nullptr;
  {
    QPainter painter(&image);
    if (!painter.isActive()) return nullptr;
    painter.setPen(QPen(Qt::black, 1));
    DrawReportPie(painter, image.rect(), list);
  }
  // QImage rows run top down as R,G,B; the picture convention is bottom-up B,G,R.
  vlmimg::BITMAPINFO info;
  vlmimg::FillDibHeader(&info, kReportChartSize, kReportChartSize, 24);
  const std::size_t stride = vlmimg::DibStride24(kReportChartSize);
  std::vector<plat::BYTE> bits(stride * kReportChartSize, 0);
  for (int y = 0; y < kReportChartSize; ++y) {
    const uchar* src = image.constScanLine(y);
    plat::BYTE* dst = bits.data() + std::size_t(kReportChartSize - 1 - y) * stride;
    for (int x = 0; x < kReportChartSize; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return vlmimg::MakeBitmap(info, bits.data());
}

vlmimg::BitmapPtr RenderReportChart(ICatalogDatabase* db, plat::DWORD fieldCode) {
  ValueCountList list;
  CountFieldValues(db, fieldCode, &list);
  return RenderReportChart(list);
}

plat::HRESULT RenderReportChartPngBytes(ICatalogDatabase* db, plat::DWORD fieldCode, std::string* png) {
  if (!png) return plat::E_INVALIDARG;
  png->clear();
  const vlmimg::BitmapPtr bitmap = RenderReportChart(db, fieldCode);
  if (!bitmap) return plat::E_FAIL;
  vlmimg::MemoryImageStream stream;
  try {
    if (!vlmimg::SaveBitmapAsPng(*bitmap, &stream)) return plat::E_FAIL;
  } catch (const vlmimg::ImageStreamError&) {
    return plat::E_FAIL;
  }
  png->assign(reinterpret_cast<const char*>(stream.data()), stream.size());
  return plat::S_OK;
}

}  // namespace tarvik
