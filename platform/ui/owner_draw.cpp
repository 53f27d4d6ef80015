/*
 * Lets a drawer object paint Qt item views, buttons and tab bars through Win32-style draw
 * structures. The delegate, the button and the tab bar each turn Qt's state and geometry into a
 * DRAWITEMSTRUCT and hand it to DrawItem with a painter that is meant for that paint call alone.
 * Without a drawer they fall back to Qt's own painting.
 */
#include "plat/ui/owner_draw.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>

namespace plat {

OwnerDrawClient::~OwnerDrawClient() = default;

// The empty default keeps the sizes sizeHint has already filled in.
void OwnerDrawClient::MeasureItem(MEASUREITEMSTRUCT&) {}

UINT OwnerDrawStateFromStyle(QStyle::State state) {
  UINT out = 0;
  if (state & QStyle::State_Selected) out |= ODS_SELECTED;
  // A pressed button and a selected row share ODS_SELECTED, so enabled, sunken and focused gives
  // ODS_SELECTED | ODS_FOCUS.
  if (state & QStyle::State_Sunken) out |= ODS_SELECTED;
  if (!(state & QStyle::State_Enabled)) out |= ODS_DISABLED | ODS_GRAYED;
  if (state & QStyle::State_On) out |= ODS_CHECKED;
  if (state & QStyle::State_HasFocus) out |= ODS_FOCUS;
  if (state & QStyle::State_MouseOver) out |= ODS_HOTLIGHT;
  return out;
}

namespace {

quintptr ItemData(const QVariant& value) {
  bool ok = false;
  qulonglong number = value.toULongLong(&ok);
  // Data that is missing or not a number becomes 0, the same as a stored 0.
  return ok ? static_cast<quintptr>(number) : 0;
}

}  // namespace

OwnerDrawDelegate::OwnerDrawDelegate(OwnerDrawClient* drawer, UINT ctlType, UINT ctlId, QObject* parent)
    : QStyledItemDelegate(parent), drawer_(drawer), ctlType_(ctlType), ctlId_(ctlId) {}

void OwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  if (!drawer_) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  DRAWITEMSTRUCT item;
  item.CtlType = ctlType_;
  item.CtlID = ctlId_;
  item.itemID = index.row();
  item.itemState = OwnerDrawStateFromStyle(option.state);
  item.hDC = painter;
  item.rcItem = option.rect;
  item.itemData = ItemData(index.data(Qt::UserRole));
  item.control = const_cast<QWidget*>(option.widget);
  // The view paints its items with a shared painter, so a pen or clip left behind by the drawer
  // would spoil the next one.
  painter->save();
  painter->setClipRect(option.rect);
  drawer_->DrawItem(item);
  painter->restore();
}

QSize OwnerDrawDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize base = QStyledItemDelegate::sizeHint(option, index);
  if (!drawer_) return base;
  MEASUREITEMSTRUCT item;
  item.CtlType = ctlType_;
  item.CtlID = ctlId_;
  item.itemID = index.row();
  // Clamped before the cast, since a size of -1 would turn into a huge unsigned number. With an
  // option width of 0 and a base of 80 by 20 the drawer starts from 80 by 20.
  item.itemWidth = static_cast<UINT>(std::max(0, option.rect.width() > 0 ? option.rect.width() : base.width()));
  item.itemHeight = static_cast<UINT>(std::max(0, base.height()));
  item.itemData = ItemData(index.data(Qt::UserRole));
  drawer_->MeasureItem(item);
  return QSize(static_cast<int>(item.itemWidth), static_cast<int>(item.itemHeight));
}

OwnerDrawButton::OwnerDrawButton(OwnerDrawClient* drawer, UINT ctlId, QWidget* parent)
    : QPushButton(parent), drawer_(drawer), ctlId_(ctlId) {}

void OwnerDrawButton::paintEvent(QPaintEvent* event) {
  if (!drawer_) {
    QPushButton::paintEvent(event);
    return;
  }
  QStyleOptionButton option;
  initStyleOption(&option);
  QPainter painter(this);
  DRAWITEMSTRUCT item;
  item.CtlType = ODT_BUTTON;
  item.CtlID = ctlId_;
  item.itemState = OwnerDrawStateFromStyle(option.state);
  // Qt keeps the default mark in the option's features, not in its state, so it is added here.
  if (isDefault()) item.itemState |= ODS_DEFAULT;
  item.hDC = &painter;
  item.rcItem = rect();
  item.control = this;
  drawer_->DrawItem(item);
}

OwnerDrawTabBar::OwnerDrawTabBar(QWidget* parent) : QTabBar(parent) {}

void OwnerDrawTabBar::SetDrawer(OwnerDrawClient* drawer, UINT ctlId) {
  drawer_ = drawer;
  ctlId_ = ctlId;
  update();
}

void OwnerDrawTabBar::mousePressEvent(QMouseEvent* event) {
  const int index = event->button() == Qt::LeftButton ? tabAt(event->position().toPoint()) : -1;
  // The base class would switch tabs at once on a press; a left press on another enabled tab of a
  // fixed bar is held back so that onTabRequested can decide.
  if (index < 0 || index == currentIndex() || isMovable() || !isTabEnabled(index)) {
    QTabBar::mousePressEvent(event);
    return;
  }
  event->accept();
  // Emitted by hand because the base handler, which normally does it, is skipped.
  emit tabBarClicked(index);
  if (onTabRequested) {
    onTabRequested(index);
  } else {
    setCurrentIndex(index);
  }
}

void OwnerDrawTabBar::paintEvent(QPaintEvent* event) {
  if (!drawer_) {
    QTabBar::paintEvent(event);
    return;
  }
  QPainter painter(this);
  for (int i = 0; i < count(); ++i) {
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_TAB;
    item.CtlID = ctlId_;
    item.itemID = i;
    if (i == currentIndex()) item.itemState |= ODS_SELECTED;
    if (!isTabEnabled(i) || !isEnabled()) item.itemState |= ODS_DISABLED | ODS_GRAYED;
    item.hDC = &painter;
    item.rcItem = tabRect(i);
    item.itemData = ItemData(tabData(i));
    item.control = this;
    painter.save();
    painter.setClipRect(item.rcItem);
    drawer_->DrawItem(item);
    painter.restore();
  }
}

}  // namespace plat
