/*
 * Provides Win32-style colour, rectangle, text and dialog-item helpers on top of Qt. GetSysColor
 * answers from the application palette when there is a GUI application, and from a fixed light
 * scheme otherwise. GdiDrawText measures or draws one line of UTF-8 text through a QPainter, using
 * the rectangle conversions defined here. FindDlgItem finds a child widget by number, asking a
 * process-wide resolver first if one is installed.
 */
#include "vlmimg/ui_types.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace vlmimg {
namespace {

// The light scheme used before an application object exists (and for unknown indexes).
COLORREF FixedSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    default: return RGB(0, 0, 0);
  }
}

// Takes "&&" as one ampersand and drops the single "&" that marks a mnemonic.
QString StripPrefixes(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the ampersand and keeps the character after it, so "&File" gives "File" and "A&&B"
    // gives "A&B". An ampersand at the very end has nothing after it and is kept.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out.append(text[i]);
  }
  return out;
}

}  // namespace

COLORREF GetSysColor(int index) {
  // A plain QCoreApplication has no palette, so the cast asks for a GUI application and not just
  // for an instance.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return FixedSysColor(index);
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case COLOR_WINDOW: return FromQColor(pal.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return FromQColor(pal.color(QPalette::Text));
    case COLOR_HIGHLIGHT: return FromQColor(pal.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT: return FromQColor(pal.color(QPalette::HighlightedText));
    case COLOR_BTNFACE: return FromQColor(pal.color(QPalette::Button));
    case COLOR_BTNSHADOW: return FromQColor(pal.color(QPalette::Mid));
    case COLOR_GRAYTEXT: return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT: return FromQColor(pal.color(QPalette::ButtonText));
    default: return FixedSysColor(index);
  }
}

// Red sits in the lowest byte: RGB(0, 120, 215) is 0xD77800 and splits into 0x00, 0x78 and 0xD7.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

COLORREF FromQColor(const QColor& c) { return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue())); }

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// RECT's right and bottom are exclusive, while QRect::right() is left + width - 1. Adding the
// width brings back the exclusive edge: 10 to 30 becomes left 10, width 20, and returns as 30
// where right() would give 29.
RECT FromQRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

int GdiDrawText(QPainter* painter, const std::string& text, RECT* rect, UINT flags, LONG leftMargin,
                LONG rightMargin) {
  if (!painter || !rect) return 0;
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  if (!(flags & DT_NOPREFIX)) s = StripPrefixes(s);
  if (flags & DT_SINGLELINE) s.replace(u'\n', u' ').replace(u'\r', u' ');
  const QFontMetrics fm = painter->fontMetrics();
  if (flags & DT_CALCRECT) {
    // Round the exact advance up, so that drawing into the measured width never elides.
    const int width = int(std::ceil(QFontMetricsF(painter->font()).horizontalAdvance(s)));
    rect->right = rect->left + width + leftMargin + rightMargin;
    rect->bottom = rect->top + fm.height();
    return fm.height();
  }
  // With left 10, right 110 and margins of 6, text gets 16 to 104, which is 88 pixels. Alignment,
  // ellipsis and clipping all work on this reduced area.
  QRect area = ToQRect(*rect).adjusted(leftMargin, 0, -rightMargin, 0);
  if (area.width() <= 0) return fm.height();
  if ((flags & DT_END_ELLIPSIS) && QFontMetricsF(painter->font()).horizontalAdvance(s) > area.width())
    s = fm.elidedText(s, Qt::ElideRight, area.width());
  int align = (flags & DT_RIGHT) ? Qt::AlignRight : (flags & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : (flags & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
  painter->save();
  if (!(flags & DT_NOCLIP)) painter->setClipRect(area, Qt::IntersectClip);
  painter->drawText(area, align | Qt::TextSingleLine, s);
  painter->restore();
  return fm.height();
}

}  // namespace vlmimg

#include <QVariant>
#include <QWidget>

namespace vlmimg {
namespace {
DlgItemResolver& Resolver() {
  static DlgItemResolver resolver;
  return resolver;
}
}  // namespace

void SetDlgItemResolver(DlgItemResolver resolver) { Resolver() = std::move(resolver); }

QWidget* FindDlgItem(QWidget* dialog, int id) {
  if (!dialog) return nullptr;
  // An installed resolver has the last word: if it returns null, the property search below is not
  // tried. Setting an empty resolver brings that search back.
  if (Resolver()) return Resolver()(dialog, id);
  const auto children = dialog->findChildren<QWidget*>();
  for (QWidget* child : children) {
    // A missing property would convert to 0 and match id 0, hence the isValid test.
    const QVariant v = child->property("dlgId");
    if (v.isValid() && v.toInt() == id) return child;
  }
  return nullptr;
}

}  // namespace vlmimg
