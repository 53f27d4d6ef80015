// The Qt side of CDualListSelector: two QListWidgets that show its lists, buttons that run its
// moves, and the mouse and drag-and-drop protocol, whose decisions are the selector's (ButtonDown,
// MouseMove, ButtonUp, DragOver, Drop); this file only forwards events and shows the results.
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <chrono>

#include "vlmimg/dual_list_selector.h"

namespace vlmimg {
namespace {

std::uint32_t NextToken() {
  static std::atomic<std::uint32_t> next{0x4C440001};
  return next++;
}

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::uint8_t> DragBytes(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(kDualListDataFormat)) return {};
  const QByteArray data = mime->data(kDualListDataFormat);
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

POINT ToPoint(const QPoint& p) { return POINT{p.x(), p.y()}; }

// How often a drag resting in a list's scroll margin is looked at again: a drag that does not
// move gets no events of its own, yet the list should keep scrolling under it.
constexpr int kDragScrollTickMs = 50;

// The insertion mark: a band over the list's items, in the halftone pattern.
class InsertionMark : public QWidget {
 public:
  explicit InsertionMark(QWidget* viewport) : QWidget(viewport) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("dualListInsertionMark"));
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QBrush(palette().color(QPalette::Text), Qt::Dense4Pattern));
  }
};

}  // namespace

struct CDualListSelector::View : QObject {
  CDualListSelector* owner = nullptr;
  QPointer<QListWidget> lists[2];
  // The lists' viewports, which the filter watches. Told apart as plain objects: a viewport is
  // destroyed inside its list's destruction, when the list may no longer be used as a QListWidget.
  QPointer<QObject> viewports[2];
  QPointer<QPushButton> buttons[4];
  QPointer<InsertionMark> marks[2];
  bool syncing = false;
  bool ownsButton[2] = {false, false};  // a press this view took from the list
  // The drag resting over a list, for the scroll timer.
  QTimer scrollTimer;
  int scrollSide = -1;
  QPoint scrollAt;
  std::vector<std::uint8_t> hovering;

  View() {
    scrollTimer.setInterval(kDragScrollTickMs);
    QObject::connect(&scrollTimer, &QTimer::timeout, this, [this] { ScrollTick(); });
  }

  int SideOf(QObject* viewport) const {
    for (int s = 0; s < 2; ++s)
      if (!viewports[s].isNull() && viewports[s].data() == viewport) return s;
    return -1;
  }

  void ReadSelection(int side) {
    if (syncing || !lists[side]) return;
    DualListBox& box = owner->lists_[side];
    for (int i = 0; i < lists[side]->count() && i < int(box.items.size()); ++i)
      box.items[size_t(i)].selected = lists[side]->item(i)->isSelected();
    box.caret = lists[side]->currentRow();
    owner->UpdateButtons();
  }

  // Puts the model's selection and caret on the widget without rebuilding it.
  void ShowSelection(int side) {
    QListWidget* list = lists[side];
    if (!list) return;
    const DualListBox& box = owner->lists_[side];
    syncing = true;
    for (int i = 0; i < list->count() && i < int(box.items.size()); ++i)
      list->item(i)->setSelected(box.items[size_t(i)].selected);
    if (box.caret >= 0 && box.caret < list->count()) list->setCurrentRow(box.caret, QItemSelectionModel::NoUpdate);
    syncing = false;
  }

  int ItemAt(int side, const QPoint& at) const {
    QListWidgetItem* item = lists[side]->itemAt(at);
    return item ? lists[side]->row(item) : -1;
  }

  int DropPosition(int side, const QPoint& at) const {
    QListWidget* list = lists[side];
    QListWidgetItem* item = list->itemAt(at);
    if (!item) return list->count();
    const QRect r = list->visualItemRect(item);
    return list->row(item) + (at.y() > r.center().y() ? 1 : 0);
  }

  void ShowMark(int side) {
    QListWidget* list = lists[side];
    if (!list) return;
    if (!marks[side]) marks[side] = new InsertionMark(list->viewport());
    const int position = owner->lists_[side].insertionMark;
    if (position < 0) {
      marks[side]->hide();
      return;
    }
    const int anchor = position == 0 ? 0 : position - 1;
    RECT item{0, 0, list->viewport()->width(), list->fontMetrics().height()};
    if (anchor < list->count()) item = FromQRect(list->visualItemRect(list->item(anchor)));
    marks[side]->setGeometry(ToQRect(DualListInsertionMarkRect(position, item, list->viewport()->width())));
    marks[side]->raise();
    marks[side]->show();
  }

  // One drag-scroll call, then the drag-over answer at the same point.
  bool DragAt(int side, const QPoint& at, const std::vector<std::uint8_t>& bytes) {
    QListWidget* list = lists[side];
    const int line = owner->lists_[side].autoScroll.Step(at.y(), list->viewport()->height(), NowMs());
    if (line != 0) {
      owner->lists_[side].insertionMark = -1;
      ShowMark(side);
      list->verticalScrollBar()->triggerAction(line < 0 ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
    }
    const bool accepted = owner->DragOver(side, bytes, DropPosition(side, at));
    ShowMark(side);
    if (owner->lists_[side].autoScroll.direction != DualListAutoScroll::kNone) {
      scrollSide = side;
      scrollAt = at;
      hovering = bytes;
      if (!scrollTimer.isActive()) scrollTimer.start();
    } else if (scrollSide == side) {
      StopScrolling();
    }
    return accepted;
  }

  void ScrollTick() {
    if (scrollSide < 0 || !lists[scrollSide]) {
      StopScrolling();
      return;
    }
    DragAt(scrollSide, scrollAt, hovering);
  }

  void StopScrolling() {
    scrollTimer.stop();
    scrollSide = -1;
    hovering.clear();
  }

  void EndDrag(int side) {
    owner->DragLeave(side);
    ShowMark(side);
    if (scrollSide == side) StopScrolling();
  }

  void RunDrag(int side, const std::vector<std::uint8_t>& bytes) {
    auto* mime = new QMimeData;
    mime->setData(kDualListDataFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    auto* drag = new QDrag(lists[side]);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
      case QEvent::UngrabMouse:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        break;
      default:
        // Other events also come while a list is being destroyed, when it may no longer be used
        // as a QListWidget.
        return false;
    }
    const int side = SideOf(watched);
    if (side < 0) return false;
    if (event->type() == QEvent::UngrabMouse) {
      // Also sent while the list is being destroyed: nothing here may use the list.
      ownsButton[side] = false;
      owner->CancelTracking(side);
      return false;
    }
    QListWidget* list = lists[side];
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        const QPoint at = e->position().toPoint();
        const bool extend = (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) != 0;
        // The list's own press handling would start a rubber-band selection on the first small
        // move and shrink the selection to one item before a drag could carry it.
        if (!owner->ButtonDown(side, ItemAt(side, at), ToPoint(at), extend)) return false;
        ownsButton[side] = true;
        ShowSelection(side);
        list->setFocus(Qt::MouseFocusReason);
        return true;
      }
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || ItemAt(side, e->position().toPoint()) < 0) return false;
        ownsButton[side] = true;
        owner->DoubleClick(side);
        if (lists[1 - side]) lists[1 - side]->setFocus(Qt::OtherFocusReason);
        return true;
      }
      case QEvent::MouseMove: {
        if (!ownsButton[side]) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const int distance = 2 * QApplication::startDragDistance();
        bool consumed = false;
        const std::vector<std::uint8_t> bytes =
            owner->MouseMove(side, ToPoint(e->position().toPoint()), distance, distance, &consumed);
        if (!bytes.empty()) {
          ownsButton[side] = false;
          RunDrag(side, bytes);
        }
        return true;
      }
      case QEvent::MouseButtonRelease: {
        if (!ownsButton[side]) return false;
        ownsButton[side] = false;
        auto* e = static_cast<QMouseEvent*>(event);
        if (owner->ButtonUp(side, ItemAt(side, e->position().toPoint()))) ShowSelection(side);
        return true;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (DragAt(side, e->position().toPoint(), DragBytes(e->mimeData()))) {
          e->setDropAction(Qt::MoveAction);
          e->accept();
        } else {
          e->ignore();
        }
        return true;
      }
      case QEvent::DragLeave: EndDrag(side); return true;
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const int position = DropPosition(side, e->position().toPoint());
        const std::vector<std::uint8_t> bytes = DragBytes(e->mimeData());
        EndDrag(side);
        if (owner->Drop(side, bytes, position)) {
          e->setDropAction(Qt::MoveAction);
          e->accept();
          list->setFocus(Qt::OtherFocusReason);
        } else {
          e->ignore();
        }
        return true;
      }
      default: return false;
    }
  }
};

CDualListSelector::CDualListSelector(QWidget* owner, int availableId, int selectedId, int addId, int removeId,
                                     int upId, int downId)
    : owner_(owner), ids_{availableId, selectedId, addId, removeId, upId, downId}, tokens_{NextToken(), NextToken()} {}

CDualListSelector::~CDualListSelector() = default;

void CDualListSelector::Attach(QListWidget* available, QListWidget* chosen, QPushButton* add, QPushButton* remove,
                               QPushButton* up, QPushButton* down) {
  attached_ = true;
  view_ = std::make_unique<View>();
  View& v = *view_;
  v.owner = this;
  v.lists[kAvailable] = available;
  v.lists[kChosen] = chosen;
  QPushButton* buttons[] = {add, remove, up, down};
  for (int i = 0; i < 4; ++i) v.buttons[i] = buttons[i];
  for (int side = 0; side < 2; ++side) {
    QListWidget* list = v.lists[side];
    if (!list) continue;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->viewport()->setAcceptDrops(true);
    v.viewports[side] = list->viewport();
    list->viewport()->installEventFilter(&v);
    QObject::connect(list, &QListWidget::itemSelectionChanged, &v, [&v, side] { v.ReadSelection(side); });
  }
  if (available) Available().sorted = available->isSortingEnabled();
  // A button that had the focus hands it to the list it acted on: the button may just have been
  // disabled by its own move.
  auto wire = [&](QPushButton* b, int focusSide, auto action) {
    if (!b) return;
    QObject::connect(b, &QPushButton::clicked, &v, [this, b, focusSide, action] {
      const bool hadFocus = b->hasFocus();
      action();
      if (hadFocus && view_ && view_->lists[focusSide]) view_->lists[focusSide]->setFocus(Qt::OtherFocusReason);
    });
  };
  wire(add, kChosen, [this] { AddSelected(); });
  wire(remove, kAvailable, [this] { RemoveSelected(); });
  wire(up, kChosen, [this] { MoveCaretItem(true); });
  wire(down, kChosen, [this] { MoveCaretItem(false); });
}

void CDualListSelector::SyncView() {
  if (!view_) return;
  View& v = *view_;
  v.syncing = true;
  for (int side = 0; side < 2; ++side) {
    QListWidget* list = v.lists[side];
    if (!list) continue;
    const int scrolled = list->verticalScrollBar()->value();
    list->setSortingEnabled(false);  // the model keeps the order
    list->clear();
    const DualListBox& box = lists_[side];
    for (const auto& e : box.items) {
      auto* item = new QListWidgetItem(QString::fromStdString(e.text), list);
      item->setData(Qt::UserRole, e.data);
      item->setSelected(e.selected);
    }
    if (box.caret >= 0 && box.caret < list->count()) list->setCurrentRow(box.caret, QItemSelectionModel::NoUpdate);
    list->verticalScrollBar()->setValue(scrolled);
  }
  v.syncing = false;
}

void CDualListSelector::UpdateButtons() {
  if (!view_) return;
  const Buttons b = ButtonStates();
  const bool states[] = {b.add, b.remove, b.up, b.down};
  for (int i = 0; i < 4; ++i)
    if (view_->buttons[i]) view_->buttons[i]->setEnabled(states[i]);
}

}  // namespace vlmimg
