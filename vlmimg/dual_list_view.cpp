// The Qt side of CDualListSelector: two QListWidgets that show its lists, buttons that run its
// moves, and drag and drop that carries the drag data between the two lists.
#include <QApplication>
#include <atomic>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "vlmimg/dual_list_selector.h"

namespace vlmimg {
namespace {
// Gives each list its own number within the process. It travels in the drag data, so a drop target
// can tell which list the indexes belong to. The counter is atomic, so concurrent constructors
// cannot draw the same number.
std::uint32_t NextToken() {
  static std::atomic<std::uint32_t> next{0x4C440001};
  return next++;
}
}  // namespace

// Links the widgets to the selector, which keeps the actual lists. The widgets belong to the
// dialog side, so they are held by QPointer, which turns null when a widget is destroyed; each use
// has to allow for that.
struct CDualListSelector::View : QObject {
  CDualListSelector* owner = nullptr;
  QPointer<QListWidget> lists[2];
  QPointer<QPushButton> buttons[4];
  bool syncing = false;
  bool tracking = false;
  QPoint start;

  int SideOf(QObject* viewport) const {
    // The filter sits on the viewports, which receive the mouse and drop events, so the viewport
    // is compared and not the list itself.
    for (int s = 0; s < 2; ++s)
      if (lists[s] && lists[s]->viewport() == viewport) return s;
    return -1;
  }

  void ReadSelection(int side) {
    // SyncView clears and refills the widget, which emits selection changes. Without the syncing
    // test a half-filled widget would overwrite the selection and caret in the model.
    if (syncing || !lists[side]) return;
    DualListBox& box = owner->lists_[side];
    for (int i = 0; i < lists[side]->count() && i < int(box.items.size()); ++i)
      box.items[size_t(i)].selected = lists[side]->item(i)->isSelected();
    box.caret = lists[side]->currentRow();
    owner->UpdateButtons();
  }

  // Returns the row to insert before. If row 2 covers y 40 to 59, its centre is 49, so a drop at
  // 45 gives 2 and one at 55 gives 3. Below the last item the count is returned, which appends.
  int DropPosition(int side, const QPoint& at) const {
    QListWidget* list = lists[side];
    QListWidgetItem* item = list->itemAt(at);
    if (!item) return list->count();
    const QRect r = list->visualItemRect(item);
    return list->row(item) + (at.y() > r.center().y() ? 1 : 0);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const int side = SideOf(watched);
    if (side < 0) return false;
    QListWidget* list = lists[side];
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only a plain left press on an item can start a drag; with Shift or Ctrl the press is
        // left to the list's extended selection. Returning false below lets the list handle the
        // press and select the item as usual.
        tracking = e->button() == Qt::LeftButton && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) &&
                   list->itemAt(e->position().toPoint());
        start = e->position().toPoint();
        return false;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!tracking || (e->position().toPoint() - start).manhattanLength() < QApplication::startDragDistance()) return false;
        // Cleared before exec, which runs its own event loop until the drag ends, so that later
        // moves cannot start a second drag.
        tracking = false;
        // Read from the model, which ReadSelection has kept in step with the widget.
        const std::vector<int> indexes = owner->lists_[side].SelectedIndexes();
        if (indexes.empty()) return true;
        const std::vector<std::uint8_t> bytes = EncodeDualListDragData(owner->tokens_[side], indexes);
        auto* mime = new QMimeData;
        mime->setData(kDualListDataFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        auto* drag = new QDrag(list);
        // The drag takes ownership of the mime data. The result of exec is not needed, because the
        // Drop branch hands the move to the owner.
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction);
        return true;
      }
      case QEvent::MouseButtonRelease: tracking = false; return false;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // One cast serves both events, since QDragEnterEvent derives from QDragMoveEvent.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (Accepts(side, e->mimeData())) {
          e->setDropAction(Qt::MoveAction);
          e->accept();
        } else {
          e->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QByteArray data = e->mimeData()->data(kDualListDataFormat);
        const std::vector<std::uint8_t> bytes(data.begin(), data.end());
        if (owner->Drop(side, bytes, DropPosition(side, e->position().toPoint()))) {
          e->setDropAction(Qt::MoveAction);
          e->accept();
          list->setFocus();
        }
        return true;
      }
      default: return false;
    }
  }

  bool Accepts(int side, const QMimeData* mime) const {
    if (!mime || !mime->hasFormat(kDualListDataFormat)) return false;
    const QByteArray data = mime->data(kDualListDataFormat);
    std::uint32_t source = 0;
    std::vector<int> indexes;
    // Data that cannot be decoded is refused here, before the owner is asked about the source and
    // the number of items.
    if (!DecodeDualListDragData(reinterpret_cast<const std::uint8_t*>(data.constData()), size_t(data.size()), &source,
                                &indexes))
      return false;
    return owner->AcceptsDrop(side, source, indexes.size());
  }
};

CDualListSelector::CDualListSelector(QWidget* owner, int availableId, int selectedId, int addId, int removeId,
                                     int upId, int downId)
    : owner_(owner), ids_{availableId, selectedId, addId, removeId, upId, downId}, tokens_{NextToken(), NextToken()} {}

// Defined here because destroying the View through its owning pointer needs the complete type.
CDualListSelector::~CDualListSelector() = default;

void CDualListSelector::Attach(QListWidget* available, QListWidget* chosen, QPushButton* add, QPushButton* remove,
                               QPushButton* up, QPushButton* down) {
  attached_ = true;
  // A repeated Attach destroys the previous View. It is the filter object and the context of the
  // connections below, so its filters and connections go with it.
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
    list->viewport()->installEventFilter(&v);
    QObject::connect(list, &QListWidget::itemSelectionChanged, &v, [&v, side] { v.ReadSelection(side); });
    // A double-click moves the selection across and sends the focus after it; 1 - side is the
    // other list.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &v, [this, side] {
      side == kAvailable ? AddSelected() : RemoveSelected();
      if (view_->lists[1 - side]) view_->lists[1 - side]->setFocus();
    });
  }
  // Must be read before the first SyncView, which turns the widget's sorting off and would lose
  // the setting.
  if (available) Available().sorted = available->isSortingEnabled();
  auto wire = [&](QPushButton* b, auto action) {
    if (b) QObject::connect(b, &QPushButton::clicked, &v, action);
  };
  wire(add, [this] { AddSelected(); });
  wire(remove, [this] { RemoveSelected(); });
  wire(up, [this] { MoveCaretItem(true); });
  wire(down, [this] { MoveCaretItem(false); });
}

void CDualListSelector::SyncView() {
  if (!view_) return;
  View& v = *view_;
  v.syncing = true;
  for (int side = 0; side < 2; ++side) {
    QListWidget* list = v.lists[side];
    if (!list) continue;
    // With sorting on, inserted items could move, and widget rows would no longer match the
    // indexes in the model.
    list->setSortingEnabled(false);  // the model keeps the order
    list->clear();
    const DualListBox& box = lists_[side];
    for (const auto& e : box.items) {
      auto* item = new QListWidgetItem(QString::fromStdString(e.text), list);
      item->setData(Qt::UserRole, e.data);
      item->setSelected(e.selected);
    }
    // NoUpdate moves the current row without touching the selection restored above; the default
    // would select by the current mode. A caret outside the list is ignored.
    if (box.caret >= 0 && box.caret < list->count()) list->setCurrentRow(box.caret, QItemSelectionModel::NoUpdate);
  }
  v.syncing = false;
}

void CDualListSelector::UpdateButtons() {
  if (!view_) return;
  const Buttons b = ButtonStates();
  // Must keep the order of the buttons array in Attach: add, remove, up, down.
  const bool states[] = {b.add, b.remove, b.up, b.down};
  for (int i = 0; i < 4; ++i)
    if (view_->buttons[i]) view_->buttons[i]->setEnabled(states[i]);
}

}  // namespace vlmimg
