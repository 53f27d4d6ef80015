// Field reports over small catalogs: the counted rows and their order, the "Other" row, the
// legend markup with hostile values, the palette's spacing rules, and the pie chart's pixels read
// back from the PNG at known angles.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "plat/resources/resources.h"
#include "report_catalog.h"
#include "views/report_chart.h"
#include "vlmimg/text_utils.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using tarvik::ValueCount;
using tarvik::ValueCountList;
using viewstest::AlbumSpec;

constexpr std::uint32_t kGenre = tarvik::kFieldGenre;

std::vector<AlbumSpec> Genres(const std::vector<std::string>& genres) {
  std::vector<AlbumSpec> albums;
  std::uint32_t id = 0x0C000001;
  for (const std::string& g : genres)
    albums.push_back({id++, {{tarvik::kFieldTitle, 0, "Album " + std::to_string(id)}, {kGenre, 0, g}}});
  return albums;
}

struct Row {
  std::string text;  // "<other>" for the merged row
  std::uint32_t count;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << "{" << r.text << " " << r.count << "}"; }

std::vector<Row> Rows(const ValueCountList& list) {
  std::vector<Row> rows;
  for (const ValueCount& v : list.rows) rows.push_back({v.text.value_or("<other>"), v.count});
  return rows;
}

QColor Color(vlmimg::COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The pixel at `radius` from the chart's centre, `degrees` clockwise from twelve o'clock.
QColor PixelAt(const QImage& image, double degrees, double radius) {
  const double a = degrees * std::numbers::pi / 180.0;
  const int x = int(std::lround(90 + radius * std::sin(a)));
  const int y = int(std::lround(90 - radius * std::cos(a)));
  return image.pixelColor(x, y);
}

QImage ChartOf(tarvik::ICatalogDatabase* db) {
  std::string png;
  EXPECT_EQ(tarvik::RenderReportChartPngBytes(db, kGenre, &png), plat::S_OK);
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  return QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
}

class ReportTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
  plat::ComPtr<tarvik::CTKDatabase> Catalog(const std::vector<AlbumSpec>& albums) {
    return viewstest::MakeCatalog(env_.path("music.tkb"), albums);
  }
};

TEST_F(ReportTest, CountsValuesLargestFirstAndEqualCountsInCollationOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> genres;
    std::vector<Row> rows;
  } cases[] = {
      {"three Rock, one Jazz", {"Jazz", "Rock", "Rock", "Rock"}, {{"Rock", 3}, {"Jazz", 1}}},
      // Byte order would put "Cream" first; the catalog's collation skips the leading article.
      {"ties by collation", {"Cream", "The Beatles"}, {{"The Beatles", 1}, {"Cream", 1}}},
      {"an empty value is a value of its own", {"", "Pop", "Pop"}, {{"Pop", 2}, {"", 1}}},
  };
  for (const Case& c : cases) {
    vlmtest::TempEnv env;
    auto db = viewstest::MakeCatalog(env.path("music.tkb"), Genres(c.genres));
    ValueCountList list;
    EXPECT_TRUE(tarvik::CountFieldValues(db.Get(), kGenre, &list)) << c.what;
    EXPECT_EQ(Rows(list), c.rows) << c.what;
    EXPECT_EQ(list.total, c.genres.size()) << c.what;
  }
}

TEST_F(ReportTest, AFieldWithoutValuesCountsNothing) {
  auto db = Catalog({});
  ValueCountList list;
  EXPECT_FALSE(tarvik::CountFieldValues(db.Get(), kGenre, &list));
  EXPECT_TRUE(list.rows.empty());
  EXPECT_EQ(list.total, 0u);
  EXPECT_EQ(tarvik::BuildReportLegendMarkup(list, "genre"), "");
}

TEST_F(ReportTest, MoreThan128ValuesEndInOneOtherRowWithTheRestsSum) {
  ValueCountList list;
  for (std::uint32_t n = 1; n <= 200; ++n) {
    list.rows.push_back({"v" + std::to_string(n), n});
    list.total += n;
  }
  tarvik::SortAndCapValueCounts(nullptr, &list);
  ASSERT_EQ(list.rows.size(), 128u);
  EXPECT_EQ(Rows(list)[0], (Row{"v200", 200}));
  EXPECT_EQ(Rows(list)[126], (Row{"v74", 74}));
  EXPECT_EQ(Rows(list)[127], (Row{"<other>", 73 * 74 / 2}));
  EXPECT_EQ(list.total, 200u * 201 / 2);
  // The shares keep the total of all 200 values.
  const std::string legend = tarvik::BuildReportLegendMarkup(list, "genre");
  EXPECT_NE(legend.find("<td bgcolor=#eeeeee>Other</td><td bgcolor=#eeeeee nowrap>&nbsp;<b>2701</b> (13.4%)</td>"),
            std::string::npos);
  EXPECT_NE(legend.find("<b>200</b> (1.0%)"), std::string::npos);
}

TEST_F(ReportTest, LegendRowsCarryColourLinkCountAndShare) {
  auto db = Catalog(Genres({"Jazz", "Rock", "Rock", "Rock"}));
  ValueCountList list;
  ASSERT_TRUE(tarvik::CountFieldValues(db.Get(), kGenre, &list));
  const std::string legend = tarvik::BuildReportLegendMarkup(list, "genre");
  char swatch[16];
  const vlmimg::COLORREF c0 = tarvik::ReportColor(0);
  std::snprintf(swatch, sizeof swatch, "#%02X%02X%02X", unsigned(c0 & 0xFF), unsigned((c0 >> 8) & 0xFF),
                unsigned((c0 >> 16) & 0xFF));
  const std::string rock = std::string("<tr><td><table border=1 bordercolor=black cellpadding=0 cellspacing=0><tr>") +
                           "<td style=\"border-style:none\" bgcolor=" + swatch +
                           "><small>&nbsp;&nbsp;&nbsp;&nbsp;</small></td></tr></table></td>" +
                           "<td bgcolor=#eeeeee><a href=\"?genre=Rock&term=Rock\">Rock</a></td>" +
                           "<td bgcolor=#eeeeee nowrap>&nbsp;<b>3</b> (75.0%)</td></tr>\n";
  EXPECT_EQ(legend.rfind("<table>", 0), 0u);
  EXPECT_NE(legend.find(rock), std::string::npos) << legend;
  EXPECT_NE(legend.find("<a href=\"?genre=Jazz&term=Jazz\">Jazz</a></td><td bgcolor=#eeeeee nowrap>&nbsp;<b>1</b> (25.0%)"),
            std::string::npos);
  EXPECT_LT(legend.find(">Rock<"), legend.find(">Jazz<"));
  EXPECT_EQ(legend.substr(legend.size() - 8), "</table>");
}

TEST_F(ReportTest, LegendShowsOddValuesAsTextAndKeepsThemInsideTheLink) {
  const std::string none = plat::LoadString(5626);
  ASSERT_FALSE(none.empty());
  struct Case {
    const char* what;
    std::string value;
    std::string link;   // the href
    std::string label;  // the element text
  } cases[] = {
      {"empty value", "", "?genre=&term=" + vlmimg::UrlEncode(none), vlmimg::HtmlEscape(none.c_str())},
      {"markup", "<script>alert(1)</script>", "?genre=%3Cscript%3Ealert%281%29%3C%2Fscript%3E&term=%3Cscript%3Ealert%281%29%3C%2Fscript%3E",
       "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"quotes and ampersand", "Rock \"n\" Roll & more", "?genre=Rock%20%22n%22%20Roll%20%26%20more&term=Rock%20%22n%22%20Roll%20%26%20more",
       "Rock &quot;n&quot; Roll &amp; more"},
  };
  for (const Case& c : cases) {
    ValueCountList list;
    list.rows = {{c.value, 1}, {"Other genre", 1}};
    list.total = 2;
    const std::string legend = tarvik::BuildReportLegendMarkup(list, "genre");
    EXPECT_NE(legend.find("<a href=\"" + c.link + "\">" + c.label + "</a>"), std::string::npos) << c.what << "\n" << legend;
    EXPECT_EQ(legend.find("<script"), std::string::npos) << c.what;
  }
}

TEST(ReportPalette, ColoursAreNeverBlackNorCloseToTheirNeighbours) {
  std::vector<vlmimg::COLORREF> colours;
  for (int i = 0; i < tarvik::kReportPaletteSize; ++i) colours.push_back(tarvik::ReportColor(std::size_t(i)));
  auto within = [](vlmimg::COLORREF a, vlmimg::COLORREF b, int limit) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) >= limit) return false;
    return true;
  };
  EXPECT_NE(colours[0], 0u);
  for (std::size_t i = 1; i < colours.size(); ++i) {
    EXPECT_FALSE(within(colours[i], colours[i - 1], 64)) << i;
    for (std::size_t j = 0; j + 1 < i; ++j) EXPECT_FALSE(within(colours[i], colours[j], 32)) << i << " " << j;
  }
  EXPECT_EQ(tarvik::ReportColor(128), colours[0]);
  EXPECT_EQ(tarvik::ReportColor(129), colours[1]);
}

TEST_F(ReportTest, ChartSlicesRunClockwiseFromTwelveLargestFirst) {
  auto db = Catalog(Genres({"Jazz", "Rock", "Rock", "Rock"}));
  const QImage chart = ChartOf(db.Get());
  ASSERT_EQ(chart.size(), QSize(180, 180));
  const QColor rock = Color(tarvik::ReportColor(0)), jazz = Color(tarvik::ReportColor(1));
  ASSERT_NE(rock, jazz);
  struct Probe {
    double degrees;
    QColor expected;
  } probes[] = {
      {5, rock},   {45, rock},  {90, rock},  {135, rock}, {180, rock},
      {225, rock}, {265, rock}, {275, jazz}, {315, jazz}, {355, jazz},
  };
  for (const Probe& p : probes)
    for (double radius : {20.0, 50.0, 78.0})
      EXPECT_EQ(PixelAt(chart, p.degrees, radius), p.expected) << p.degrees << " deg at " << radius;
  // White outside the circle, the outline black where the circle meets the margin.
  for (QPoint corner : {QPoint(0, 0), QPoint(179, 0), QPoint(0, 179), QPoint(179, 179), QPoint(2, 90)})
    EXPECT_EQ(chart.pixelColor(corner), QColor(Qt::white)) << corner.x() << "," << corner.y();
  EXPECT_LT(chart.pixelColor(90, 6).lightness(), 80);
}

TEST_F(ReportTest, OneValueOrNoneDrawsOneCircleInTheFirstColour) {
  struct Case {
    const char* what;
    std::vector<std::string> genres;
  } cases[] = {{"one value", {"Rock", "Rock"}}, {"no value", {}}};
  for (const Case& c : cases) {
    vlmtest::TempEnv env;
    auto db = viewstest::MakeCatalog(env.path("music.tkb"), Genres(c.genres));
    const QImage chart = ChartOf(db.Get());
    ASSERT_FALSE(chart.isNull()) << c.what;
    for (double degrees = 0; degrees < 360; degrees += 30)
      EXPECT_EQ(PixelAt(chart, degrees, 60), Color(tarvik::ReportColor(0))) << c.what << " " << degrees;
    EXPECT_EQ(chart.pixelColor(0, 0), QColor(Qt::white)) << c.what;
  }
}

TEST_F(ReportTest, ThinSlicesNeverCoverTheOthers) {
  // 1 in 100000: the slice's edge moves by less than a whole point, so it has nothing to draw;
  // the big slice must still show all round.
  ValueCountList list;
  list.rows = {{"big", 99999}, {"thin", 1}};
  list.total = 100000;
  const vlmimg::BitmapPtr bitmap = tarvik::RenderReportChart(list);
  ASSERT_TRUE(bitmap);
  // Bottom-up B,G,R rows: the pixel at (x, y) from the top.
  auto pixel = [&](int x, int y) {
    const std::size_t stride = vlmimg::DibStride24(bitmap->width());
    const plat::BYTE* p = bitmap->bits.data() + std::size_t(bitmap->height() - 1 - y) * stride + 3 * std::size_t(x);
    return QColor(p[2], p[1], p[0]);
  };
  const QColor big = Color(tarvik::ReportColor(0));
  for (QPoint at : {QPoint(125, 55), QPoint(140, 90), QPoint(90, 140), QPoint(55, 55)})
    EXPECT_EQ(pixel(at.x(), at.y()), big) << at.x() << "," << at.y();
}

}  // namespace
