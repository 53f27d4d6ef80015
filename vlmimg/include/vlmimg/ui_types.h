#pragma once
// The drawing vocabulary that the shared controls keep from their window-system origins:
// rectangles in the GDI convention (right and bottom exclusive), the owner-draw item records (the
// platform's), the DrawText flags and a text painter that honours them on a QPainter.
#include <cstdint>
#include <functional>
#include <string>

#include "plat/types.h"
#include "plat/ui/draw_item.h"
#include "vlmimg/dib.h"
#include "vlmimg/export.h"

class QPainter;
class QRect;
class QColor;
class QWidget;

namespace vlmimg {

using plat::UINT;

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(LONG x, LONG y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const RECT&) const = default;
};

struct POINT {
  LONG x = 0;
  LONG y = 0;
};

// Owner-drawn items are the platform's records (the same types, so a drawer serves either side).
using plat::DRAWITEMSTRUCT;
using plat::MEASUREITEMSTRUCT;
using plat::ODS_CHECKED;
using plat::ODS_DISABLED;
using plat::ODS_FOCUS;
using plat::ODS_GRAYED;
using plat::ODS_HOTLIGHT;
using plat::ODS_NOACCEL;
using plat::ODS_NOFOCUSRECT;
using plat::ODS_SELECTED;

// DrawText flags.
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_NOCLIP = 0x0100;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
inline constexpr UINT DT_HIDEPREFIX = 0x100000;

// System colours the controls ask for by index, answered from the application palette (or a
// fixed light scheme when no application object exists yet).
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
VLMIMG_API COLORREF GetSysColor(int index);

// Conversions between the two colour and rectangle conventions.
VLMIMG_API QColor ToQColor(COLORREF colour);
VLMIMG_API COLORREF FromQColor(const QColor& colour);
VLMIMG_API QRect ToQRect(const RECT& r);
VLMIMG_API RECT FromQRect(const QRect& r);

// Draws UTF-8 text into the rectangle the way DrawText lays it out for the flags above (single
// line, alignment, end ellipsis, "&" prefixes unless DT_NOPREFIX). With DT_CALCRECT nothing is
// drawn and *rect becomes the text's extent from its top-left corner. Returns the text height.
VLMIMG_API int GdiDrawText(QPainter* painter, const std::string& text, RECT* rect, UINT flags,
                           LONG leftMargin = 0, LONG rightMargin = 0);

// Controls of a dialog by id. The controls attach to widgets that the dialog layer registers
// under an id; the resolver is how they find them. The default looks for a descendant of the
// dialog whose dynamic property "dlgId" holds the id. Returns null for an unknown id.
using DlgItemResolver = std::function<QWidget*(QWidget* dialog, int id)>;
VLMIMG_API void SetDlgItemResolver(DlgItemResolver resolver);
VLMIMG_API QWidget* FindDlgItem(QWidget* dialog, int id);

}  // namespace vlmimg
