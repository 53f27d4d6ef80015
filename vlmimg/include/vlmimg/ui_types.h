#pragma once
// The drawing vocabulary that the shared controls keep from their window-system origins:
// rectangles in the GDI convention (right and bottom exclusive), the owner-draw item states, the
// DrawText flags and a text painter that honours them on a QPainter.
#include <cstdint>
#include <functional>
#include <string>

#include "plat/types.h"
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

// One owner-drawn item: where and how to draw it. `control` is the widget the item belongs to.
struct DRAWITEMSTRUCT {
  UINT itemState = 0;
  int itemID = -1;
  RECT rcItem;
  QPainter* hDC = nullptr;
  QWidget* control = nullptr;
  std::uintptr_t itemData = 0;
};

// Owner-draw item states.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;
inline constexpr UINT ODS_HOTLIGHT = 0x0040;
inline constexpr UINT ODS_NOACCEL = 0x0100;
inline constexpr UINT ODS_NOFOCUSRECT = 0x0200;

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
