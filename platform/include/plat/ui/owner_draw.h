#pragma once
// Owner drawing: a control hands each item to a drawer with a painter, the item's rectangle and
// its state, and asks it for the item's size. The drawer paints from its model; the adapters
// below make Qt's list views, combo boxes, buttons and tab bars call it.
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>

#include "plat/export.h"
#include "plat/types.h"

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
inline constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

struct DrawItemStruct {
  UINT ctlType = 0;
  UINT ctlId = 0;
  int itemId = -1;  // the item's index (row, tab); -1 for a button or an empty list
  UINT itemAction = ODA_DRAWENTIRE;
  UINT itemState = 0;
  QPainter* painter = nullptr;  // clipped to nothing; the drawer keeps inside rcItem
  QRect rcItem;
  quintptr itemData = 0;  // the item's user data (Qt::UserRole) when it holds a number
  QWidget* control = nullptr;
};

struct MeasureItemStruct {
  UINT ctlType = 0;
  UINT ctlId = 0;
  int itemId = -1;
  UINT itemWidth = 0;   // in: the control's width
  UINT itemHeight = 0;  // in: the style's default height; out: the drawer's
  quintptr itemData = 0;
};

class PLAT_API OwnerDrawClient {
 public:
  virtual ~OwnerDrawClient();
  virtual void DrawItem(DrawItemStruct& item) = 0;
  // The default keeps the height it is given.
  virtual void MeasureItem(MeasureItemStruct& item);
};

// The ODS_* state of a Qt style state (selected, disabled, focus, on = checked, mouse over).
PLAT_API UINT OwnerDrawStateFromStyle(QStyle::State state);

// For QListView, QListWidget, QTableView and QComboBox (set it with setItemDelegate): every item
// goes to the drawer; sizeHint asks MeasureItem.
class PLAT_API OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  OwnerDrawDelegate(OwnerDrawClient* drawer, UINT ctlType, UINT ctlId, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  OwnerDrawClient* drawer_;
  UINT ctlType_;
  UINT ctlId_;
};

// A push button whose face the drawer paints (ODS_SELECTED while pressed, ODS_DEFAULT for the
// default button, ODS_CHECKED when checked).
class PLAT_API OwnerDrawButton : public QPushButton {
 public:
  OwnerDrawButton(OwnerDrawClient* drawer, UINT ctlId, QWidget* parent = nullptr);
  void SetDrawer(OwnerDrawClient* drawer) { drawer_ = drawer; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OwnerDrawClient* drawer_;
  UINT ctlId_;
};

// A tab bar that paints its tabs through a drawer once one is set, and like any tab bar without.
class PLAT_API OwnerDrawTabBar : public QTabBar {
 public:
  explicit OwnerDrawTabBar(QWidget* parent = nullptr);
  void SetDrawer(OwnerDrawClient* drawer, UINT ctlId);
  bool IsOwnerDrawn() const { return drawer_ != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OwnerDrawClient* drawer_ = nullptr;
  UINT ctlId_ = 0;
};

}  // namespace plat
