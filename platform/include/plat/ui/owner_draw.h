#pragma once
// Owner drawing: a control hands each item to a drawer with a painter, the item's rectangle and
// its state, and asks it for the item's size. The drawer paints from its model; the adapters
// below make Qt's list views, combo boxes, buttons and tab bars call it.
#include <functional>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/draw_item.h"

namespace plat {

class PLAT_API OwnerDrawClient {
 public:
  virtual ~OwnerDrawClient();
  virtual void DrawItem(DRAWITEMSTRUCT& item) = 0;
  // The default keeps the height it is given.
  virtual void MeasureItem(MEASUREITEMSTRUCT& item);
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
// A press on another tab only asks for it through onTabRequested, when set: the owner may keep
// the current tab (and say why in a message, which then takes the release), so the row never
// shows a tab selected or held down for a page that is not shown.
class PLAT_API OwnerDrawTabBar : public QTabBar {
 public:
  explicit OwnerDrawTabBar(QWidget* parent = nullptr);
  void SetDrawer(OwnerDrawClient* drawer, UINT ctlId);
  bool IsOwnerDrawn() const { return drawer_ != nullptr; }
  std::function<void(int index)> onTabRequested;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  OwnerDrawClient* drawer_ = nullptr;
  UINT ctlId_ = 0;
};

}  // namespace plat
