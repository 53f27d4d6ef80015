#pragma once
// The owner-draw item records: what a control hands to the code that paints its items, and what
// it asks that code for an item's size. One record serves the dialogs' owner-draw adapters and
// the common library's controls alike, so a drawer written for one can paint for the other.
#include <QRect>
#include <QtGlobal>

#include "plat/types.h"

class QPainter;
class QWidget;

namespace plat {

// Control kinds.
inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODT_HEADER = 100;
inline constexpr UINT ODT_TAB = 101;
inline constexpr UINT ODT_LISTVIEW = 102;
// What to draw.
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODA_SELECT = 0x0002;
inline constexpr UINT ODA_FOCUS = 0x0004;
// Item state.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;
inline constexpr UINT ODS_DEFAULT = 0x0020;
inline constexpr UINT ODS_HOTLIGHT = 0x0040;
inline constexpr UINT ODS_NOACCEL = 0x0100;
inline constexpr UINT ODS_NOFOCUSRECT = 0x0200;
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  int itemID = -1;  // the item's index (row, tab, header section); -1 for a button or an empty list
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  QPainter* hDC = nullptr;  // the drawer keeps inside rcItem
  QRect rcItem;
  quintptr itemData = 0;  // the item's user data (Qt::UserRole) when it holds a number
  QWidget* control = nullptr;  // the control the item belongs to
};

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  int itemID = -1;
  UINT itemWidth = 0;   // in: the control's width
  UINT itemHeight = 0;  // in: the style's default height; out: the drawer's
  quintptr itemData = 0;
};

}  // namespace plat
