// The Qt side of CStyleListCtrl: a two-column table model over its rows, a delegate that paints
// each row through DrawRow, clicks and keys that start edits, and the in-place editors.
#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "vlmimg/style_list_ctrl.h"

namespace vlmimg {
namespace {

// Rows are read from the owner at each call and never copied, so the model holds no data that
// could go stale. Its one text is the caption in column 0; the value column answers with an empty
// QVariant, because the delegate paints both columns itself.
class StyleRowsModel : public QAbstractTableModel {
 public:
  StyleRowsModel(CStyleListCtrl* owner, QObject* parent) : QAbstractTableModel(parent), owner_(owner) {}
  // A valid parent would ask for the children of a row. Answering 0 here and in columnCount keeps
  // the table flat inside a tree view.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(owner_->Rows().size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || index.column() != 0) return {};
    const StyleNode* node = owner_->Rows()[size_t(index.row())].node;
    return QString::fromUtf8(node->caption ? node->caption : "");
  }
  // Called after the owner's rows have changed. The begin and end pair makes the view drop its
  // indexes and selection and ask for the row count again, so no index into the old rows survives.
  void Reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  CStyleListCtrl* owner_;
};

}  // namespace

// The state that lives as long as one attachment. The tree and the editor may be destroyed by
// their parents, so they are QPointers that turn null by themselves; the model is a child of the
// tree, so its plain pointer is good only while `tree` is not null.
struct CStyleListCtrl::View : QObject {
  CStyleListCtrl* owner = nullptr;
  QPointer<QTreeView> tree;
  StyleRowsModel* model = nullptr;
  QPointer<QWidget> editor;
  // Set by Escape and read by CloseEditor, which then stores nothing. OpenEditor clears it, or one
  // cancelled edit would discard the next one too.
  bool cancelled = false;

  class Delegate : public QStyledItemDelegate {
   public:
    Delegate(View* v, QObject* parent) : QStyledItemDelegate(parent), v_(v) {}
    // Qt calls this once per cell, while DrawRow paints a whole row. Both calls use the same row
    // rectangle, and the clip to option.rect lets through just the part that belongs to the cell,
    // so the two halves fit together.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      const RECT row = v_->RowRect(index.row());
      p->save();
      p->setClipRect(option.rect);
      UINT state = 0;
      if (option.state & QStyle::State_Selected) state |= ODS_SELECTED;
      if (option.state & QStyle::State_HasFocus) state |= ODS_FOCUS;
      v_->owner->DrawRow(p, index.row(), row, v_->tree->header()->sectionSize(0), state, v_->Focused());
      p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
      // Four pixels more than the font's height, but at least 17: a 12 pixel font gives 16 and is
      // raised to 17, a 15 pixel font gives 19.
      return QSize(100, std::max(option.fontMetrics.height() + 4, 17));
    }

   private:
    View* v_;
  };

  // An in-place editor takes the focus away from the tree, yet the list should still look focused
  // while one of its values is being edited.
  bool Focused() const { return tree && (tree->hasFocus() || (editor && editor->hasFocus())); }

  RECT RowRect(int row) const {
    const QRect first = tree->visualRect(model->index(row, 0));
    // QRect::bottom() is the last row of pixels inside the rectangle, while a RECT ends one past
    // it. A row at top 34 with height 17 has bottom() 50 and gets 51 here.
    return RECT{first.left(), first.top(), tree->viewport()->width(), first.bottom() + 1};
  }
  RECT ValueCell(int row) const {
    RECT r = RowRect(row);
    r.left += tree->header()->sectionSize(0);
    r.bottom -= 1;
    return r;
  }

  void FitColumns() {
    if (!tree) return;
    const int width = tree->viewport()->width();
    // In a viewport at least as wide as the reserve, the value column gets the reserve and the
    // captions the rest. In a narrower one the captions shrink to 0 and the value column takes the
    // whole width, so the sizes still add up to the viewport.
    tree->header()->resizeSection(0, std::max(0, width - kValueColumnReserve));
    tree->header()->resizeSection(1, std::max(0, std::min(width, kValueColumnReserve)));
  }

  // BeginEdit decides what an edit of this row means, and this method just carries out the results
  // that need a Qt widget or a beep. A start from the keyboard passes -1, -1 as the position.
  void Edit(int row, int x, int y) {
    const RECT cell = ValueCell(row);
    switch (owner->BeginEdit(row, x, y, cell)) {
      case EditAction::Beep: QApplication::beep(); break;
      case EditAction::NumberEditor: OpenNumberEditor(row, cell); break;
      case EditAction::FieldEditor: OpenFieldEditor(row, cell); break;
      default: break;
    }
  }

  void OpenNumberEditor(int row, const RECT& cell) {
    auto* edit = new QLineEdit(QString::number(owner->Rows()[size_t(row)].node->value), tree->viewport());
    edit->setAlignment(Qt::AlignCenter);
    edit->setValidator(new QIntValidator(0, INT_MAX, edit));
    OpenEditor(edit, ToQRect(cell).adjusted(-1, -1, 1, 1));
    edit->selectAll();
  }

  void OpenFieldEditor(int row, const RECT& cell) {
    auto* combo = new QComboBox(tree->viewport());
    const auto& fields = owner->FieldTable();
    // Each item carries its index in the field table as data, because the sort below changes the
    // positions: after it the combo box index says nothing about the table.
    for (size_t i = 0; i < fields.size(); ++i) combo->addItem(QString::fromStdString(fields[i].caption), int(i));
    combo->model()->sort(0);
    const int current = owner->FieldIndex(owner->Rows()[size_t(row)].node);
    // FieldIndex counts from 1 here, so 3 looks for the item with data 2. With 0 or less nothing
    // is preselected, and CloseEditor stores nothing unless an item is picked.
    combo->setCurrentIndex(current > 0 ? combo->findData(current - 1) : -1);
    OpenEditor(combo, ToQRect(cell).adjusted(-1, -1, 1, 1));
  }

  void OpenEditor(QWidget* w, const QRect& at) {
    cancelled = false;
    // Set before the filter is installed and the focus moves, since eventFilter recognises the
    // editor's events by comparing with this pointer.
    editor = w;
    w->setGeometry(at);
    w->setFont(tree->font());
    w->installEventFilter(this);
    w->show();
    w->raise();
    w->setFocus();
  }

  void CloseEditor() {
    QWidget* w = editor;
    const int row = owner->EditedRow();
    if (!w) return;
    // Cleared before anything is stored, so that a second FocusOut, or a RefreshView reached from
    // the calls below, finds no editor and cannot close or delete the same widget again.
    editor = nullptr;
    if (!cancelled) {
      if (auto* edit = qobject_cast<QLineEdit*>(w)) owner->StoreNumber(row, edit->text().toStdString());
      if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->currentIndex() >= 0)
        owner->StoreField(row, combo->currentData().toInt());
    }
    owner->EndInPlaceEdit();
    w->removeEventFilter(this);
    // CloseEditor runs inside the editor's own event delivery, so the widget must outlive this
    // call; the event loop deletes it afterwards.
    w->deleteLater();
    if (tree) tree->viewport()->update();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == editor) {
      if (event->type() == QEvent::FocusOut) {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (combo && combo->view()->isVisible()) return false;  // its own popup took the focus
        CloseEditor();
      } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) cancelled = true;
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
          // The keys do not close the editor themselves. Moving the focus to the tree sends the
          // editor a FocusOut, which comes back through this filter and reaches CloseEditor with
          // `cancelled` already set for Escape.
          tree->setFocus();
          return true;
        }
      }
      return false;
    }
    if (!tree) return false;
    if (watched == tree->viewport()) {
      if (event->type() == QEvent::Resize) FitColumns();
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pt = e->position().toPoint();
        const QModelIndex index = tree->indexAt(pt);
        // Taking the focus first finishes an open editor through its FocusOut, so its value is
        // stored before the click can start another edit.
        tree->setFocus();
        if (!index.isValid() || e->button() != Qt::LeftButton) return false;
        tree->setCurrentIndex(index);
        // A single click edits only inside the value cell; a double click does so anywhere on the
        // row, the caption included.
        if (ValueCell(index.row()).Contains(pt.x(), pt.y()) || event->type() == QEvent::MouseButtonDblClick)
          Edit(index.row(), pt.x(), pt.y());
        return true;
      }
      if (event->type() == QEvent::MouseMove) {
        const QPoint pt = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = tree->indexAt(pt);
        const StyleNode* node = index.isValid() ? owner->Rows()[size_t(index.row())].node : nullptr;
        const bool inValue = node && owner->IsNodeEnabled(node) && ValueCell(index.row()).Contains(pt.x(), pt.y());
        if (inValue && node->type == kStyleInt) {
          tree->viewport()->setCursor(Qt::IBeamCursor);
        } else if (inValue && (node->type == kStyleColor || node->type == kStyleFont)) {
          owner->hand_.Apply(tree->viewport());
        } else {
          tree->viewport()->unsetCursor();
        }
      }
      return false;
    }
    if (watched == tree && event->type() == QEvent::KeyPress) {
      auto* e = static_cast<QKeyEvent*>(event);
      // Combinations with Alt, Ctrl or Shift stay with the tree. The keypad modifier is not in the
      // mask, so Enter on the numeric keypad still starts an edit.
      if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)) return false;
      const int row = tree->currentIndex().row();
      if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && row >= 0) {
        Edit(row, -1, -1);
        return true;
      }
      // Escape closes the window around the list, but not when the tree is itself the top-level
      // window.
      if (e->key() == Qt::Key_Escape && tree->window() != tree) {
        tree->window()->close();
        return true;
      }
    }
    if ((watched == tree || watched == tree->viewport()) && event->type() == QEvent::Resize) FitColumns();
    return false;
  }
};

CStyleListCtrl::CStyleListCtrl() = default;
CStyleListCtrl::~CStyleListCtrl() { Detach(); }

void CStyleListCtrl::RefreshView() {
  // Rows can change while no tree is attached or after it was destroyed; there is nothing to
  // refresh then, and the model went with its tree.
  if (!view_ || !view_->tree) return;
  // The editor stands over a row of the old list, so it has to go before the model is reset.
  if (view_->editor) delete view_->editor.data();
  view_->model->Reset();
  view_->FitColumns();
}

void CStyleListCtrl::Announce() {
  // The repaint depends on a living tree, the notification does not: OnStyleChanged is called
  // without a view as well.
  if (view_ && view_->tree) view_->tree->viewport()->update();
  OnStyleChanged();
}

void CStyleListCtrl::Attach(QTreeView* tree) {
  // Detaching first lets the same control move from one tree to another, and makes a null tree a
  // plain detach.
  Detach();
  if (!tree) return;
  view_ = std::make_unique<View>();
  View& v = *view_;
  v.owner = this;
  v.tree = tree;
  v.model = new StyleRowsModel(this, tree);
  tree->setModel(v.model);
  tree->setItemDelegate(new View::Delegate(&v, tree));
  tree->setRootIsDecorated(false);
  tree->setIndentation(0);
  // Holds because sizeHint ignores its index; a height that differed by row would break it.
  tree->setUniformRowHeights(true);
  tree->setHeaderHidden(true);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setAllColumnsShowFocus(false);
  tree->header()->setStretchLastSection(false);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the two columns fill the width
  // Without tracking, Qt sends MouseMove only while a button is held, and the cursor would not
  // change on hovering.
  tree->viewport()->setMouseTracking(true);
  tree->installEventFilter(&v);
  // Keys arrive at the tree but mouse events at its viewport, so the filter has to sit on both.
  tree->viewport()->installEventFilter(&v);
  RefreshView();
}

void CStyleListCtrl::Detach() {
  if (!view_) return;
  if (view_->editor) delete view_->editor.data();
  if (QTreeView* tree = view_->tree) {
    tree->removeEventFilter(view_.get());
    tree->viewport()->removeEventFilter(view_.get());
    tree->setModel(nullptr);
    // The old delegate keeps a raw pointer to the View that is freed below. Putting a plain
    // delegate in its place first means that a later paint cannot reach freed memory.
    tree->setItemDelegate(new QStyledItemDelegate(tree));
  }
  view_.reset();
}

QTreeView* CStyleListCtrl::GetView() const { return view_ ? view_->tree.data() : nullptr; }

}  // namespace vlmimg
