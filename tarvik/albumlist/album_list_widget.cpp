// The control's widget: paints through the list view and forwards input to its handlers.
#include "albumlist/album_list_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <cstdlib>

#include "albumlist/list_ctrl.h"

namespace tarvik {

namespace {

// Row tips are made of record texts, and Qt reads a tip that looks like markup as rich text: a
// title holding an <img> would be fetched and drawn. The tip goes out as rich text that holds the
// escaped text, with its line breaks and spaces kept (long lines still wrap).
QString PlainTextTip(const std::string& text) {
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + QString::fromStdString(text).toHtmlEscaped() +
         QStringLiteral("</p>");
}

// Move wins over copy and copy over link when several bits are set; with none of the three the
// drop is ignored.
Qt::DropAction DropActionOf(plat::DWORD effect) {
  if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
  if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

}  // namespace

// ---- header ----

AlbumListHeaderWidget::AlbumListHeaderWidget(CTarvikListCtrl* control, AlbumListWidget* list)
    : QWidget(list), control_(control) {
  // Without tracking, Qt reports moves just while a button is held, and the split cursor over a
  // divider would not appear on hover.
  setMouseTracking(true);
}

void AlbumListHeaderWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const ListViewModel& list = control_->listView;
  int x = -list.ScrollX();
  const std::vector<int> order = list.GetColumnOrder();
  for (int position = 0; position < static_cast<int>(order.size()); ++position) {
    const int index = order[static_cast<std::size_t>(position)];
    const ListViewColumn* column = list.GetColumn(index);
    const QRect area(x, 0, column->width, height());
    // x moves on before the skip below, so a column that is not drawn still takes up its width.
    // With ScrollX 50 and widths 40 and 100, the first column covers -50 to -11 and is skipped,
    // and the second starts at -10.
    x += column->width;
    if (area.width() <= 0 || area.right() < 0 || area.left() > width()) continue;
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = area;
    option.section = position;
    option.text = QString::fromStdString(column->title);
    option.textAlignment = (column->format & LVCFMT_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
    option.position = QStyleOptionHeader::Middle;
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
    // Comes after the style's section, which would otherwise cover the owner-drawn content.
    if (column->headerFormat & HDF_OWNERDRAW) control_->header.DrawItem(painter, index, area);
  }
  if (x < width()) {
    QStyleOptionHeader option;
    option.initFrom(this);
    option.rect = QRect(x, 0, width() - x, height());
    style()->drawControl(QStyle::CE_HeaderEmptyArea, &option, &painter, this);
  }
  if (moving_) PaintMovingColumn(painter);
}

// The moved column follows the pointer, half see-through, over the header; a bar in the
// highlight colour marks the boundary where it will land.
void AlbumListHeaderWidget::PaintMovingColumn(QPainter& painter) {
  const ListViewModel& list = control_->listView;
  const int index = list.ColumnAtPosition(pressPosition_);
  const ListViewColumn* column = list.GetColumn(index);
  if (!column) return;
  int left = -list.ScrollX();
  for (int position = 0; position < pressPosition_; ++position) left += list.GetColumnWidth(list.ColumnAtPosition(position));
  // The sections drawn before may leave a clip behind: the whole strip is drawn over here.
  painter.setClipping(false);
  QStyleOptionHeader option;
  option.initFrom(this);
  // Keeps the pointer on the spot of the column that was pressed: left edge 100, press at 130 and
  // pointer at 180 draw it at 150.
  option.rect = QRect(left + moveX_ - pressX_, 0, column->width, height());
  option.section = pressPosition_;
  option.text = QString::fromStdString(column->title);
  option.textAlignment =
      (column->format & LVCFMT_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter;
  option.state |= QStyle::State_Sunken;
  // save and restore confine the opacity to the moved column, so the marker bar below is drawn
  // solid.
  painter.save();
  painter.setOpacity(0.6);
  style()->drawControl(QStyle::CE_Header, &option, &painter, this);
  painter.restore();
  const int boundary = DropMarker();
  if (boundary < 0) return;
  int edge = -list.ScrollX();
  for (int position = 0; position < boundary; ++position) edge += list.GetColumnWidth(list.ColumnAtPosition(position));
  painter.fillRect(QRect(edge - 1, 0, 3, height()), palette().color(QPalette::Highlight));
}

int AlbumListHeaderWidget::DropMarker() const { return moving_ ? control_->header.BoundaryAt(moveX_) : -1; }

// Starts one of two gestures that the move and release handlers carry on: a divider sets
// dragColumn_ for a resize, anything else sets pressPosition_ for a click or a column move. The
// divider is tested first, so a press on it neither sorts nor moves.
void AlbumListHeaderWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  const int divider = control_->header.DividerAt(x);
  if (divider >= 0) {
    dragColumn_ = control_->listView.ColumnAtPosition(divider);
    dragStartX_ = x;
    dragStartWidth_ = control_->listView.GetColumnWidth(dragColumn_);
    return;
  }
  pressPosition_ = control_->header.PositionAt(x);
  pressX_ = x;
  moving_ = false;
}

void AlbumListHeaderWidget::mouseMoveEvent(QMouseEvent* event) {
  const int x = event->position().toPoint().x();
  if (dragColumn_ >= 0) {
    // Measured from the start of the drag, not added up move by move, so the pointer can come back
    // from beyond the limit without an offset. A 120 pixel column pressed at x 300 and dragged to
    // 150 would be -30 wide and is held at 0.
    control_->listView.SetColumnWidth(dragColumn_, std::max(0, dragStartWidth_ + x - dragStartX_));
    update();
    return;
  }
  if (pressPosition_ >= 0 && (event->buttons() & Qt::LeftButton)) {
    // Below Qt's drag distance the press still counts as a click. Once set, moving_ stays on until
    // the release, even if the pointer returns to its start.
    if (!moving_ && std::abs(x - pressX_) >= QApplication::startDragDistance()) moving_ = true;
    if (moving_) {
      moveX_ = x;
      update();
      return;
    }
  }
  setCursor(control_->header.DividerAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void AlbumListHeaderWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  if (dragColumn_ >= 0) {
    // The drag is ended before the control is told, so its handler runs with no resize pending.
    // The moves have already applied the width.
    const int column = dragColumn_;
    dragColumn_ = -1;
    control_->OnColumnResized(column, control_->listView.GetColumnWidth(column));
    return;
  }
  const int pressed = pressPosition_;
  const bool moved = moving_;
  pressPosition_ = -1;
  moving_ = false;
  if (pressed < 0) return;
  if (moved) {
    // DropMarker cannot serve here: it gives a boundary, not a position, and returns -1 now that
    // moving_ is cleared.
    control_->header.MoveColumn(pressed, control_->header.DropPositionAt(pressed, x));
    update();
    return;
  }
  // A click sorts when the button comes up over the column it went down on.
  if (control_->header.PositionAt(x) == pressed) control_->OnColumnClick(control_->listView.ColumnAtPosition(pressed));
}

// Qt sends the second press of a double click as this event instead of a press. pressPosition_
// therefore stays -1, and the second release does not sort again.
void AlbumListHeaderWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  control_->header.OnLButtonDblClk(event->position().toPoint());
}

void AlbumListHeaderWidget::contextMenuEvent(QContextMenuEvent* event) { control_->OnContextMenu(event->globalPos()); }

// ---- list ----

AlbumListWidget::AlbumListWidget(CTarvikListCtrl* control, QWidget* parent)
    : QAbstractScrollArea(parent), control_(control), header_(new AlbumListHeaderWidget(control, this)) {
  setObjectName(QStringLiteral("AlbumList"));
  viewport()->setObjectName(QStringLiteral("AlbumListRows"));
  viewport()->setMouseTracking(true);
  viewport()->setAcceptDrops(true);
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  AttachList();
}

AlbumListWidget::~AlbumListWidget() {
  // The control outlives its widget when the host deletes the parent first: it must not call in.
  ListViewModel& list = control_->listView;
  list.notify.invalidate = nullptr;
  list.notify.update = nullptr;
  list.notify.layoutChanged = nullptr;
  if (control_->widget == this) control_->widget = nullptr;
}

// The hooks are how the list view reaches the screen: invalidate queues a repaint of an area,
// update paints at once, and layoutChanged brings header and scroll bars into step. They capture
// this, so the destructor has to clear them.
void AlbumListWidget::AttachList() {
  ListViewModel& list = control_->listView;
  list.notify.invalidate = [this](const QRect& area) { viewport()->update(area); };
  list.notify.update = [this] { viewport()->repaint(); };
  list.notify.layoutChanged = [this] { SyncLayout(); };
  list.SetHeaderHeight(fontMetrics().height() + 8);
  SyncLayout();
}

// Carries the list view's state over to the Qt parts. Setting margins and bars makes Qt call back
// into this class, so syncing_ keeps scrollContentsBy from writing half-set values back and makes
// viewportEvent note a resize in resyncPending_ instead of starting a nested pass.
void AlbumListWidget::SyncLayout() {
  if (syncing_) return;
  syncing_ = true;
  const ListViewModel& list = control_->listView;
  const bool report = list.IsWindow() && list.Mode() == ListViewMode::Report;
  const int headerHeight = report ? list.HeaderHeight() : 0;
  setViewportMargins(0, headerHeight, 0, 0);
  header_->setVisible(report);
  // Follows the margins, because they decide the viewport's x and width that the header copies.
  header_->setGeometry(viewport()->x(), frameWidth(), viewport()->width(), headerHeight);
  // The vertical bar counts lines: 100 lines at 20 per page give 0 to 80, so the last page ends
  // with the last line. The horizontal bar counts pixels.
  verticalScrollBar()->setRange(0, std::max(0, list.LineCount() - list.GetCountPerPage()));
  verticalScrollBar()->setPageStep(list.GetCountPerPage());
  verticalScrollBar()->setValue(list.TopLine());
  const int contentWidth = report ? list.TotalColumnWidth() : 0;
  horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
  horizontalScrollBar()->setValue(list.ScrollX());
  header_->update();
  syncing_ = false;
  // viewportEvent set resyncPending_ if the rows area changed size during the pass above.
  // resyncing_ stops the nested call from starting a third pass.
  if (resyncPending_ && !resyncing_) {
    // Once more for the size the scroll bars left; a further change waits for the next resize,
    // so that bars that come and go cannot keep this going.
    resyncing_ = true;
    resyncPending_ = false;
    SyncLayout();
    resyncing_ = false;
    resyncPending_ = false;
  }
}

void AlbumListWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  control_->listView.OnPaint(painter, event->rect());
}

void AlbumListWidget::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The list view needs the new size before SyncLayout asks it for the lines per page.
  control_->listView.SetClientSize(viewport()->size());
  SyncLayout();
}

// The deltas are ignored, since a vertical step is a line and not a pixel: the bars' positions go
// to the list view and the whole viewport is repainted.
void AlbumListWidget::scrollContentsBy(int, int) {
  if (syncing_) return;
  control_->listView.SetTopLine(verticalScrollBar()->value());
  control_->listView.SetScrollX(horizontalScrollBar()->value());
  viewport()->update();
}

void AlbumListWidget::mousePressEvent(QMouseEvent* event) {
  CAlbumListView& list = control_->listView;
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // The list view's own handler goes first, and ClickRow runs when it declines. A point that
    // hits no row is passed on too, not filtered out here.
    if (!list.OnLButtonDown(point, event->modifiers())) list.ClickRow(list.HitTest(point), event->modifiers());
  } else if (event->button() == Qt::RightButton) {
    // A right click on an unselected row selects it before the menu, as lists do.
    const int row = list.HitTest(point);
    // A row that is already selected is left alone, so a right click inside a multiple selection
    // keeps it for the menu.
    if (row >= 0 && !list.GetItemState(row, LVIS_SELECTED)) list.ClickRow(row, Qt::NoModifier);
  }
}

void AlbumListWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  CAlbumListView& list = control_->listView;
  const QPoint point = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return;
  if (list.OnLButtonDblClk(point, event->modifiers())) return;
  if (list.HitTest(point) >= 0) control_->OnDoubleClick();
}

void AlbumListWidget::mouseMoveEvent(QMouseEvent* event) {
  CAlbumListView& list = control_->listView;
  const QPoint point = event->position().toPoint();
  list.OnMouseMove(point, event->modifiers());
  viewport()->setCursor(list.OnSetCursor(point));
}

void AlbumListWidget::leaveEvent(QEvent* event) {
  control_->listView.OnMouseLeave();
  QAbstractScrollArea::leaveEvent(event);
}

void AlbumListWidget::keyPressEvent(QKeyEvent* event) {
  CAlbumListView& list = control_->listView;
  // The keypad's + and - reach the handler with the keypad flag, which is not a modifier there.
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  // The first taker wins. The base class comes last because it scrolls on arrow and page keys,
  // which would compete with the list view's own navigation.
  if (list.OnKeyDown(event->key(), modifiers)) return;
  if (list.NavigateKey(event->key(), modifiers)) return;
  QAbstractScrollArea::keyPressEvent(event);
}

void AlbumListWidget::contextMenuEvent(QContextMenuEvent* event) { control_->OnContextMenu(event->globalPos()); }

void AlbumListWidget::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  control_->OnSetFocus();
  viewport()->update();
}

void AlbumListWidget::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void AlbumListWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (!control_->dropTarget) return event->ignore();
  const plat::DWORD effect = control_->dropTarget->OnDragEnter(event->mimeData(), event->position().toPoint());
  // Entering is accepted even over empty space, so that moves over rows keep arriving.
  event->accept();
  event->setDropAction(DropActionOf(effect));
}

void AlbumListWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (!control_->dropTarget) return event->ignore();
  const QPoint point = event->position().toPoint();
  // Called before OnDragOver, so that any scrolling is done when the effect for the point is asked
  // for.
  control_->dropTarget->OnDragScroll(point);
  const plat::DWORD effect = control_->dropTarget->OnDragOver(event->mimeData(), point);
  if (effect == DROPEFFECT_NONE) {
    event->ignore();
  } else {
    // The action is set by hand and then accepted; acceptProposedAction would put the source's
    // proposal in its place.
    event->setDropAction(DropActionOf(effect));
    event->accept();
  }
}

void AlbumListWidget::dragLeaveEvent(QDragLeaveEvent*) {
  if (control_->dropTarget) control_->dropTarget->OnDragLeave();
}

void AlbumListWidget::dropEvent(QDropEvent* event) {
  if (control_->dropTarget && control_->dropTarget->OnDrop(event->mimeData(), event->position().toPoint())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

bool AlbumListWidget::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // The rows area also changes size when a scroll bar comes or goes.
    control_->listView.SetClientSize(viewport()->size());
    // The resize came from SyncLayout's own changes to margins or bars. A call now would return at
    // its guard, so the pass under way is told to run once more.
    if (syncing_) {
      resyncPending_ = true;
    } else {
      SyncLayout();
    }
  }
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // Rows have tips in view 0; in other views, and off the rows, the text stays empty and a tip
    // still showing is hidden.
    const int row = control_->view == 0 ? control_->listView.HitTest(help->pos()) : -1;
    const std::string tip = row >= 0 ? control_->GetInfoTip(row) : std::string();
    if (tip.empty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), PlainTextTip(tip), viewport());
    }
    // Handled in both cases, so the base class does not see the tip request.
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace tarvik
