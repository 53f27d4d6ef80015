/*
 * Computes the colours of list rows and draws star ratings, column headers and bold labels. Layout
 * is kept apart from painting: StarRatingLayout and ComputeHeaderItemLayout only work out
 * positions, which DrawStarRating and DrawHeaderItemText then paint. DrawHeaderItem takes text and
 * alignment from the header's model and hands them on. The colour table, the star pictures and the
 * bold font are made on first use and kept in function statics shared by all callers; of these the
 * colour table can be invalidated, through GetListColor.
 */
#include "vlmimg/draw_helpers.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>

#include "plat/text/text.h"
#include "vlmimg/png_resource.h"
#include "vlmimg/ux_theme.h"

namespace vlmimg {
namespace {

// A COLORREF holds red in its lowest byte, then green, then blue, the reverse of Qt's QRgb.
int R(COLORREF c) { return int(c & 0xFF); }
int G(COLORREF c) { return int((c >> 8) & 0xFF); }
int B(COLORREF c) { return int((c >> 16) & 0xFF); }
// The BYTE casts cut off higher bits, so a channel has to be brought into 0 .. 255 before it gets
// here.
COLORREF Make(int r, int g, int b) { return RGB(BYTE(r), BYTE(g), BYTE(b)); }

// Lowers a channel by `by`, or raises it by as much where lowering would pass 0.
int LowerOrRaise(int channel, int by) { return channel - by < 0 ? channel + by : channel - by; }
// Raises a channel by `by`, or lowers it by as much where raising would pass 255.
int RaiseOrLower(int channel, int by) { return channel + by > 255 ? channel - by : channel + by; }

std::array<COLORREF, kListColorCount>& ListColorCache() {
  static std::array<COLORREF, kListColorCount> cache = [] {
    std::array<COLORREF, kListColorCount> c{};
    c[0] = 0xFFFFFFFF;  // no system colour has this value: the cache is invalid
    return c;
  }();
  return cache;
}

// One image list holds the strips of the backgrounds used so far, one behind the other; the map
// gives the index at which a background's strip begins.
struct StarCache {
  ImageList images;
  std::map<COLORREF, int> firstIndex;
};
StarCache& Stars() {
  static StarCache cache;
  return cache;
}

// The star strip blended over the background, as a picture (null when it cannot be had).
QImage LoadStarStrip(COLORREF background) {
  BITMAPINFO info{};
  DibBits bits = LoadPngResource(background, kStarStripResource, &info);
  if (!bits) return QImage();
  const LONG w = info.bmiHeader.biWidth;
  const LONG h = info.bmiHeader.biHeight;
  if (w <= 0 || h == 0) return QImage();
  // A negative height marks a bitmap stored top-down, a positive one bottom-up; the picture needs
  // the plain row count.
  const LONG rows = h < 0 ? -h : h;
  QImage out(w, rows, QImage::Format_RGB32);
  const size_t stride = DibStride(info.bmiHeader);
  const int bytesPerPixel = info.bmiHeader.biBitCount / 8;
  for (LONG y = 0; y < rows; ++y) {
    // Bottom-up rows are read in reverse: with 16 rows, picture row 0 comes from stored row 15.
    const BYTE* src = bits.get() + stride * size_t(h < 0 ? y : rows - 1 - y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    // The bitmap stores a pixel as blue, green, red, while qRgb takes red first.
    for (LONG x = 0; x < w; ++x) dst[x] = qRgb(src[x * bytesPerPixel + 2], src[x * bytesPerPixel + 1], src[x * bytesPerPixel]);
  }
  return out;
}

int FirstStarImage(COLORREF background) {
  StarCache& cache = Stars();
  auto it = cache.firstIndex.find(background);
  if (it != cache.firstIndex.end()) return it->second;
  if (!cache.images.IsCreated()) cache.images.Create(kStarSize, kStarSize);
  // The strip is blended with its background, so a new background needs its own copy of the stars.
  const int first = cache.images.Add(LoadStarStrip(background));
  if (first < 0) return -1;  // nothing cached: the next call tries again
  cache.firstIndex.emplace(background, first);
  return first;
}

// Answers the pointer by reference so that SetBoldLabel can fill it the first time.
std::unique_ptr<QFont>& BoldFont() {
  static std::unique_ptr<QFont> font;
  return font;
}

QString ControlText(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return control->windowTitle();
}

}  // namespace

// The weight w is the share of the first colour in thousandths. With w = 250, channels 0 and 255
// give (250 * 0 + 750 * 255) / 1000 = 191, the fraction being cut off.
COLORREF BlendColors(COLORREF a, COLORREF b, int w) {
  auto mix = [w](int ca, int cb) { return (w * ca + (1000 - w) * cb) / 1000; };
  return Make(mix(R(a), R(b)), mix(G(a), G(b)), mix(B(a), B(b)));
}

std::array<COLORREF, kListColorCount> ComputeListColors(COLORREF window, COLORREF highlight) {
  std::array<COLORREF, kListColorCount> c{};
  c[0] = highlight;
  c[1] = BlendColors(highlight, window, 250);
  c[2] = BlendColors(highlight, window, 500);
  c[3] = BlendColors(highlight, window, 125);
  // For a white window these three entries are (255, 243, 231), then (239, 239, 239), because
  // adding 16 would pass 255, then (241, 245, 255).
  c[4] = Make(R(window), std::max(G(window) - 12, 0), std::max(B(window) - 24, 0));
  c[5] = Make(RaiseOrLower(R(window), 16), RaiseOrLower(G(window), 16), RaiseOrLower(B(window), 16));
  c[6] = Make(LowerOrRaise(R(window), 14), LowerOrRaise(G(window), 10), B(window));
  c[7] = c[8] = c[9] = BlendColors(highlight, window, 125);
  // The last two entries mix entries 1, 3 and 4, so those must be computed first.
  c[10] = BlendColors(c[1], c[4], 500);
  c[11] = BlendColors(c[3], c[4], 500);
  return c;
}

COLORREF GetListColor(int entry) {
  auto& cache = ListColorCache();
  // Invalidating only marks the table; the next valid request computes it again from the system
  // colours of that moment.
  if (entry == kListColorInvalidate) {
    cache[0] = 0xFFFFFFFF;
    return 0;
  }
  // An unknown entry answers 255, which as a COLORREF is pure red.
  if (entry < 0 || entry >= kListColorCount) return 255;
  if (cache[0] == 0xFFFFFFFF) cache = ComputeListColors(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_HIGHLIGHT));
  return cache[size_t(entry)];
}

std::vector<StarCell> StarRatingLayout(const RECT& rect, int rating, BOOL alternate) {
  std::vector<StarCell> cells;
  const int y = rect.top + (rect.Height() - kStarSize) / 2;
  for (int k = 0; k < 5; ++k) {
    const int x = rect.left + k * kStarPitch;
    // A star that would start at or beyond the right edge is left out; the last one that still
    // starts inside is cut to the width that remains.
    if (x >= rect.right) break;
    StarCell cell{x, y, std::min(kStarSize, int(rect.right - x)), kStarEmpty};
    // Each star stands for 20 points, its first 10 showing a half. A rating of 50 gives two full
    // stars, a half one (40 < 50 <= 50) and two empty ones; 51 makes the third star full.
    if (rating <= 20 * k) {
      cell.image = kStarEmpty;
    } else if (rating <= 20 * k + 10) {
      cell.image = alternate ? kStarHalfAlt : kStarHalf;
    } else {
      cell.image = alternate ? kStarFullAlt : kStarFull;
    }
    cells.push_back(cell);
  }
  return cells;
}

// Answers how many stars were drawn, which a narrow rectangle can bring below 5, or -1 when there
// is no painter, rectangle or star picture.
int DrawStarRating(QPainter* dc, const RECT* rect, COLORREF background, int rating, BOOL alternate) {
  if (!dc || !rect) return -1;
  const int first = FirstStarImage(background);
  if (first < 0) return -1;
  const std::vector<StarCell> cells = StarRatingLayout(*rect, rating, alternate);
  for (const StarCell& cell : cells) Stars().images.Draw(dc, first + cell.image, cell.x, cell.y, cell.width);
  return int(cells.size());
}

HeaderItemLayout ComputeHeaderItemLayout(const RECT& item, UINT itemState, bool themed) {
  HeaderItemLayout out;
  out.textInset = themed ? 9 : 6;
  out.work = RECT{item.left + out.textInset, item.top + 1, item.right - out.textInset, item.bottom - 1};
  if (itemState & ODS_SELECTED) {
    // The content of a pressed header moves one pixel right and down, text and arrow together.
    out.work.left += 1, out.work.right += 1, out.work.top += 1, out.work.bottom += 1;
  }
  if (out.work.Width() > 9) {
    out.arrow = true;
    out.arrowAt = POINT{out.work.right - 9, out.work.top + (out.work.Height() - 9) / 2};
  }
  out.textRect = out.work;
  // The text gives up 16 pixels at the right for the arrow. An unthemed item from 0 to 100 has a
  // work area of 6 .. 94, its arrow at 85 and its text ending at 78.
  out.textRect.right -= 16;
  out.text = out.textRect.Width() > 0;
  return out;
}

void DrawHeaderItemText(const DRAWITEMSTRUCT* item, const ImageList* arrows, BOOL descending, const std::string& text,
                        bool rightAligned) {
  if (!item || !item->hDC) return;
  QPainter* dc = item->hDC;
  // The handle is null when theming is off or the class cannot be opened; the plain colours and
  // text are used then.
  HTHEME theme = UxIsAppThemed() ? UxOpenThemeData(item->control, u"Header") : nullptr;
  int state = kHeaderItemNormal;
  if (item->itemState & ODS_SELECTED) {
    state = kHeaderItemPressed;
  } else if (item->itemState & ODS_HOTLIGHT) {
    state = kHeaderItemHot;
  }
  RECT rc = FromQRect(item->rcItem);
  if (theme) {
    // A partly transparent header lets what is below show through, so the parent's background has
    // to be painted first.
    if (UxIsThemeBackgroundPartiallyTransparent(theme, 1, state)) UxDrawThemeParentBackground(item->control, dc, &rc);
    UxDrawThemeBackground(theme, dc, 1, state, &rc, nullptr);
  } else {
    dc->fillRect(ToQRect(rc), ToQColor(GetSysColor(COLOR_BTNFACE)));
  }
  const HeaderItemLayout layout = ComputeHeaderItemLayout(rc, item->itemState, theme != nullptr);
  if (layout.arrow && arrows) arrows->Draw(dc, descending ? 1 : 0, layout.arrowAt.x, layout.arrowAt.y);
  if (layout.text) {
    const UINT flags = kHeaderTextFlags | (rightAligned ? DT_RIGHT : 0);
    RECT textRect = layout.textRect;
    if (theme) {
      const std::u16string wide = plat::Utf8ToUtf16(text);
      UxDrawThemeText(theme, dc, 1, state, wide.c_str(), -1, flags, 0, &textRect);
    } else {
      dc->save();
      dc->setPen(ToQColor(GetSysColor(COLOR_BTNTEXT)));
      GdiDrawText(dc, text, &textRect, flags);
      dc->restore();
    }
  }
  // The handle was opened for this one call; a return added above this line would leak it.
  if (theme) UxCloseThemeData(theme);
}

void DrawHeaderItem(const DRAWITEMSTRUCT* item, const ImageList* arrows, BOOL descending) {
  if (!item) return;
  std::string text;
  bool right = false;
  // For a control that is not a header view with a model the text stays empty, and the background
  // and arrow are still drawn.
  if (auto* header = qobject_cast<QHeaderView*>(item->control); header && header->model()) {
    QAbstractItemModel* model = header->model();
    text = model->headerData(item->itemID, header->orientation(), Qt::DisplayRole).toString().left(1023).toStdString();
    // A model that gives no alignment yields 0, which means left-aligned text.
    const int align = model->headerData(item->itemID, header->orientation(), Qt::TextAlignmentRole).toInt();
    right = (align & Qt::AlignRight) != 0;
  }
  DrawHeaderItemText(item, arrows, descending, text, right);
}

void CHandCursor::Load() { loaded_ = plat::TRUE; }

void CHandCursor::Apply(QWidget* widget) {
  if (!loaded_) Load();
  if (widget) widget->setCursor(QCursor(Qt::PointingHandCursor));
}

void SetBoldLabel(QWidget* dialog, QWidget* control) {
  if (!BoldFont()) {
    if (!dialog) return;
    // The font is copied from the first dialog that asks and then serves every later label, even
    // in a dialog with another font.
    auto font = std::make_unique<QFont>(dialog->font());
    font->setWeight(QFont::Bold);
    BoldFont() = std::move(font);
  }
  if (!control) return;
  control->setFont(*BoldFont());
  // Bold text is wider than the text the control was laid out for, so the width is measured again
  // in the bold font; position and height stay.
  const int width = QFontMetrics(*BoldFont()).horizontalAdvance(ControlText(control)) + 6;
  control->setGeometry(control->x(), control->y(), width, control->height());
  control->update();
}

void SetBoldLabel(QWidget* dialog, int controlId) { SetBoldLabel(dialog, FindDlgItem(dialog, controlId)); }

}  // namespace vlmimg
