// The editable grid: its rows, cells and in-place edit, the keys and the mouse, the drop-down and
// the row clipboard, over a dialog's QTreeView.
#include "vlmapi/grid_list_ctrl.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>
#include <limits>

#include "plat/guard.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "plat/ui/dialog.h"
#include "plat/ui/dialog_codes.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"

namespace vlmapi {

using plat::BOOL;
using plat::FALSE;
using plat::TRUE;
using plat::UINT;

namespace {

// A line edit holds at most 32767 characters unless told otherwise, and a longer cell text would
// come back cut short and be written over the stored one. The grid's edit takes any length.
constexpr int kEditMaxLength = std::numeric_limits<int>::max();
// Cells draw no more than this much of their text: nobody sees more in one line.
constexpr qsizetype kMaxDrawnChars = 4096;

// Edit menu commands (sub-menu 10).
constexpr UINT ID_EDIT_UNDO = 57643, ID_EDIT_CUT = 57635, ID_EDIT_COPY = 57634, ID_EDIT_PASTE = 57637,
               ID_EDIT_CLEAR = 32056, ID_EDIT_SELECT_ALL = 57642;

// The clipboard's text: the UTF-8 text/plain bytes, read through the legacy code page when they
// are no valid UTF-8. Empty when there is none.
std::string ClipboardText() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return {};
  QByteArray bytes;
  if (mime->hasFormat(QStringLiteral("text/plain;charset=utf-8"))) {
    bytes = mime->data(QStringLiteral("text/plain;charset=utf-8"));
  } else if (mime->hasFormat(QStringLiteral("text/plain"))) {
    bytes = mime->data(QStringLiteral("text/plain"));
  }
  // For clipboard data that offers text only in some other form Qt can convert.
  if (bytes.isEmpty() && mime->hasText()) bytes = mime->text().toUtf8();
  return plat::LegacyToUtf8(std::string_view(bytes.constData(), size_t(bytes.size())));
}

bool ClipboardHasText() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime && (mime->hasText() || mime->hasFormat(QStringLiteral("text/plain")));
}

// Qt's handlers are where the derived lists' code runs: nothing they throw may leave one.
template <class F>
void Guard(F&& body) noexcept {
  plat::Guarded(0, 0, [&] {
    body();
    return 0;
  });
}

// An empty text counts as fully selected, so in an empty cell the left and right arrows move
// between cells instead of moving a caret that has nowhere to go.
bool WholeTextSelected(const QLineEdit* edit) {
  return edit->text().isEmpty() || (edit->hasSelectedText() && edit->selectedText() == edit->text());
}

// A QMenu from a resource sub-menu; actions carry their command ids.
void FillMenu(QMenu* menu, const std::vector<plat::MenuItem>& items) {
  // Sub-menus are filled by recursion. Only plain items get an id as their data.
  for (const plat::MenuItem& item : items) {
    if (item.IsSeparator()) {
      menu->addSeparator();
    } else if (item.IsPopup()) {
      FillMenu(menu->addMenu(QString::fromStdString(item.text)), item.children);
    } else {
      QAction* action = menu->addAction(QString::fromStdString(item.text));
      action->setData(item.id);
    }
  }
}

// Searches the menu's own level and not its sub-menus. The isValid test keeps separators and
// pop-up entries, which carry no data, from matching an id of 0.
QAction* FindAction(QMenu* menu, UINT id) {
  for (QAction* action : menu->actions())
    if (action->data().isValid() && action->data().toUInt() == id) return action;
  return nullptr;
}

}  // namespace

// The state that exists with or without a view. The base keeps only the number of rows; the texts
// belong to the derived list, reached through GetCellText and SetCellText.
struct CGridListCtrl::Impl {
  struct Column {
    std::string heading;
    int width = 0;
  };
  std::vector<Column> columns;
  int rows = 0;
  // The cell under the edit, or -1 and -1 when none is. Keys, commits and the drop-down all act on
  // this cell.
  int curRow = -1, curCol = -1;
  // The cell that EndEdit(true) left, which F2 returns to through ResumeEdit. It may have become
  // invalid since, so it is checked before use.
  int lastRow = -1, lastCol = -1;
  bool dropOpen = false;
  bool batch = false;  // a paste in progress: the view hears of the rows at its end
  std::function<void()> beep;
};

// ---- The Qt side ----------------------------------------------------------------------------------

namespace {

// A thin adapter: it stores only the headings and asks the grid for counts and texts whenever the
// view wants them. Any change to the counts must therefore run inside Reset or Append, or the view
// would work with stale ones.
class GridModel : public QAbstractTableModel {
 public:
  GridModel(CGridListCtrl* owner, QObject* parent) : QAbstractTableModel(parent), owner_(owner) {}
  // A valid parent has no children: the tree view shows a flat table.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : owner_->GetRowCount(); }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : owner_->GetColumnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (!owner_->IsCellValid(index.row(), index.column())) return {};
    // GetCellText is the derived list's code. An exception from it gives an empty value instead of
    // passing through Qt's painting.
    return plat::Guarded(QVariant(), QVariant(), [&] {
      std::string text;
      owner_->GetCellText(index.row(), index.column(), text);
      return QVariant(QString::fromStdString(text));
    });
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return headings.value(section);
  }
  // Enabled but neither selectable nor editable: the grid keeps its own current cell and its own
  // edit, and the view's must not compete with them.
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled; }

  // `change` has to alter the counts between the two calls, as Qt requires of a model reset.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }
  // `row` is the index of the new row, which equals the row count before `change` raises it: with
  // 3 rows, the new one is row 3.
  void Append(int row, const std::function<void()>& change) {
    beginInsertRows(QModelIndex(), row, row);
    change();
    endInsertRows();
  }
  void CellChanged(int row, int column) {
    const QModelIndex i = index(row, column);
    emit dataChanged(i, i);
  }
  void HeadersChanged() { emit headerDataChanged(Qt::Horizontal, 0, std::max(0, int(headings.size()) - 1)); }

  // Runs parallel to Impl::columns. Attach copies the headings over, and InsertColumn puts a new
  // one into both lists at the same index.
  QStringList headings;

 private:
  CGridListCtrl* owner_;
};

}  // namespace

// Everything that needs a widget: the tree, the one edit that travels from cell to cell, its drop
// button and the drop-down list. As an event filter it sees keys and mouse before the widgets do
// and turns them into calls on the grid. The QPointer members turn null when the dialog destroys
// its widgets first, which is why they are tested before use.
struct CGridListCtrl::View : QObject {
  CGridListCtrl* owner = nullptr;
  QPointer<QTreeView> tree;
  plat::Dialog* holder = nullptr;
  GridModel* model = nullptr;
  QPointer<QLineEdit> edit;
  // The edit as a plain object, for telling its events apart: its own events still arrive while
  // it is being destroyed, when it may no longer be used as a QLineEdit.
  QObject* editObject = nullptr;
  QPointer<QWidget> button;
  QPointer<QFrame> frame;
  QPointer<QListWidget> list;
  // OnScrolled compares the cell's new place with this one to learn how far the edit and the
  // button must move.
  QRect cellRect;           // the current cell in viewport pixels, as last placed
  // While set, the tree's FocusIn does not start an edit and OnFocusChanged does not end one.
  bool internalFocus = false;  // our own focus moves, not the user's
  // While set, OnScrolled does nothing. BeginEdit has already made the new cell current but has
  // not moved the edit there yet.
  bool placing = false;        // BeginEdit scrolls the cell into view

  // ---- Children ----

  class Delegate : public QStyledItemDelegate {
   public:
    Delegate(View* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      Guard([&] { view_->PaintCell(painter, option.rect, index.row(), index.column()); });
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
      return QSize(view_->owner->GetColumnWidth(index.column()), view_->RowHeight());
    }

   private:
    View* view_;
  };

  class Edit : public QLineEdit {
   public:
    Edit(View* view, QWidget* parent) : QLineEdit(parent), view_(view) {}

   protected:
    // Characters reach the edit after the grid's filter let them through; the derived lists
    // complete the typed text here.
    void keyPressEvent(QKeyEvent* event) override {
      // The base class inserts the character first, so OnCellTyping sees the text with it
      // included.
      QLineEdit::keyPressEvent(event);
      const QString text = event->text();
      // Combinations with Ctrl or Alt are commands and not typing. Backspace is left out above so
      // that a completion does not put back what the user just erased.
      const bool held = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
      if (!text.isEmpty() && text.at(0).isPrint() && event->key() != Qt::Key_Backspace && !held)
        Guard([&] { view_->owner->OnCellTyping(view_->owner->GetCurrentRow(), view_->owner->GetCurrentColumn()); });
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
      Guard([&] { view_->ShowEditMenu(event->globalPos()); });
    }

   private:
    View* view_;
  };

  // Takes no focus, so pressing it leaves the caret in the edit. It acts on release and only when
  // the pointer is still inside, so a press can be called off by dragging away.
  class DropButton : public QWidget {
   public:
    DropButton(View* view, QWidget* parent) : QWidget(parent), view_(view) {
      setFocusPolicy(Qt::NoFocus);
      setCursor(Qt::ArrowCursor);
      setAttribute(Qt::WA_Hover);
    }
    int kind = 0;

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      QStyleOptionButton option;
      option.initFrom(this);
      option.rect = rect();
      if (pushed_) option.state |= QStyle::State_Sunken;
      else option.state |= QStyle::State_Raised;
      if (hot_ && !view_->owner->IsDropDownOpen()) option.state |= QStyle::State_MouseOver;
      style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
      QStyleOption arrow = option;
      // A quarter of the width stays free on each side, but at least 2 pixels: a button 20 pixels
      // wide has an inset of 5 and an arrow area of 10.
      const int inset = std::max(2, width() / 4);
      arrow.rect = rect().adjusted(inset, inset, -inset, -inset);
      if (pushed_) arrow.rect.translate(1, 1);
      style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
    }
    void mousePressEvent(QMouseEvent* event) override {
      if (event->button() != Qt::LeftButton) return;
      tracking_ = true;
      SetPushed(true);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
      // The button looks pressed only while the pointer is over it, which shows what a release
      // would do.
      if (tracking_) SetPushed(rect().contains(event->position().toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
      if (!tracking_ || event->button() != Qt::LeftButton) return;
      tracking_ = false;
      const bool inside = rect().contains(event->position().toPoint());
      SetPushed(false);
      if (inside) Guard([&] { view_->ToggleDropDown(); });
    }
    void enterEvent(QEnterEvent*) override {
      hot_ = true;
      update();
    }
    void leaveEvent(QEvent*) override {
      hot_ = false;
      update();
    }
    void hideEvent(QHideEvent*) override {
      // A button hidden during a press may never see the release. Without this it would come back
      // looking pressed and still tracking.
      tracking_ = false;
      pushed_ = false;
    }

   private:
    void SetPushed(bool pushed) {
      if (pushed == pushed_) return;
      pushed_ = pushed;
      update();
    }
    View* view_;
    bool tracking_ = false;
    bool pushed_ = false;
    bool hot_ = false;
  };

  // ---- Geometry and painting ----

  int RowHeight() const { return tree ? QFontMetrics(tree->font()).height() + 6 : 20; }

  QRect CellRect(int row, int column) const {
    // An empty rectangle stands for a cell that does not exist; otherwise the result is in
    // viewport pixels.
    if (!tree || !owner->IsCellValid(row, column)) return {};
    return tree->visualRect(model->index(row, column));
  }

  // Runs once for each cell, and DrawRow gets its chance at each of them. A derived list may paint
  // the whole row each time, since the clip lets only this cell through.
  void PaintCell(QPainter* painter, const QRect& cell, int row, int column) {
    painter->save();
    painter->setClipRect(cell);
    int total = 0;
    for (int c = 0; c < owner->GetColumnCount(); ++c) total += owner->GetColumnWidth(c);
    // The full row in viewport pixels, whatever cell is being painted: columns of 60 and 140
    // scrolled by 30 give a left edge of -30 and a width of 200.
    const QRect rowRect(-tree->header()->offset(), cell.top(), total, cell.height());
    if (!owner->DrawRow(painter, row, rowRect)) {
      painter->fillRect(cell, vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_WINDOW)));
      std::string text;
      owner->GetCellText(row, column, text);
      const QRect textRect = cell.adjusted(kTextIndent, 0, 0, 0);
      if (!text.empty() && textRect.width() > 0) {
        // Cut before the text is measured and elided, so a huge cell text does not slow down each
        // repaint.
        QString shown = QString::fromStdString(text).left(kMaxDrawnChars);
        // Line breaks become blanks because the cell draws a single line.
        shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        painter->setFont(tree->font());
        painter->setPen(vlmimg::ToQColor(owner->GetCellTextColor(row, column)));
        const QString elided = painter->fontMetrics().elidedText(shown, Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
      }
    }
    // Grid lines on the right and bottom of every cell.
    painter->setPen(tree->palette().color(QPalette::Midlight));
    // Drawn after the content, also for rows that DrawRow painted, so the lines lie on top.
    painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
    painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
    painter->restore();
  }

  // Adjusts the last column by the difference GridLastColumnFit works out from the column total,
  // the viewport width and the scroll bar's width. A difference of 0 ends it, so repeated calls
  // settle.
  void FitLastColumn() {
    if (!tree || owner->GetColumnCount() == 0) return;
    int total = 0;
    for (int c = 0; c < owner->GetColumnCount(); ++c) total += owner->GetColumnWidth(c);
    const int scroll = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    const int delta = GridLastColumnFit(total, tree->viewport()->width(), scroll);
    if (delta == 0) return;
    const int last = owner->GetColumnCount() - 1;
    owner->SetColumnWidth(last, owner->GetColumnWidth(last) + delta);
  }

  void ApplyWidths() {
    if (!tree) return;
    // Bounded by the header's own count too, since the header may not know of as many sections as
    // the grid has columns. Sections that already have their width are left alone and cause no new
    // layout.
    for (int c = 0; c < owner->GetColumnCount() && c < tree->header()->count(); ++c)
      if (tree->header()->sectionSize(c) != owner->GetColumnWidth(c))
        tree->header()->resizeSection(c, owner->GetColumnWidth(c));
  }

  // ---- The edit ----

  QLineEdit* EnsureEdit() {
    // Made at the first edit and then reused for each cell. It is a child of the viewport, so its
    // position is in the same pixels as CellRect.
    if (!edit) {
      edit = new Edit(this, tree->viewport());
      editObject = edit.data();
      edit->setObjectName(QStringLiteral("gridEdit"));
      edit->setProperty("dlgId", kEditId);
      edit->setFrame(false);
      edit->setFont(tree->font());
      edit->setMaxLength(kEditMaxLength);
      edit->hide();
      edit->installEventFilter(this);
      // Fires for setText as well as for typing. OnEditTextChanged therefore does nothing unless
      // the list is open.
      connect(edit, &QLineEdit::textChanged, this, [this] { Guard([&] { OnEditTextChanged(); }); });
    }
    return edit;
  }

  QWidget* EnsureButton() {
    if (!button) {
      button = new DropButton(this, tree->viewport());
      button->setObjectName(QStringLiteral("gridDropButton"));
      button->setProperty("dlgId", kDropButtonId);
      button->hide();
    }
    return button;
  }

  void PlaceEdit(const QRect& cell, int kind) {
    // One pixel less than the cell's height, so the grid line at the bottom stays visible under
    // the edit.
    QRect editRect(cell.left() + kTextIndent, cell.top(), cell.width() - kTextIndent, cell.height() - 1);
    if (kind != 0) {
      QWidget* b = EnsureButton();
      static_cast<DropButton*>(b)->kind = kind;
      // The button is a square cut from the right end. An edit area from x 10, 90 wide and 20 high
      // ends at pixel 99: the button starts at 99 - 20 + 1 = 80, and the edit keeps 70 pixels, 10
      // to 79.
      const int side = editRect.height();
      b->setGeometry(editRect.right() - side + 1, editRect.top(), side, side);
      // Never below zero, for a column narrower than the button.
      editRect.setWidth(std::max(0, editRect.width() - side));
      b->show();
      b->raise();
    } else if (button) {
      button->hide();
    }
    edit->setGeometry(editRect);
    edit->show();
    edit->raise();
  }

  void FocusEdit() {
    if (!edit) return;
    // The flag brackets the move because Qt reports focus changes during setFocus, before it
    // returns.
    internalFocus = true;
    edit->setFocus(Qt::OtherFocusReason);
    internalFocus = false;
  }

  // Hides the edit without letting the focus wander out of the grid.
  void HideEdit() {
    // The focus goes to the tree before the edit is hidden. Qt would otherwise pass it to some
    // other control of the dialog.
    if (edit && edit->hasFocus() && tree) {
      internalFocus = true;
      tree->setFocus(Qt::OtherFocusReason);
      internalFocus = false;
    }
    if (edit) edit->hide();
    if (button) button->hide();
  }

  void OnEditTextChanged() {
    // Typing moves the selection in an open list. In a cell that cannot be edited a text change is
    // not typing, so the list keeps its selection.
    if (!owner->impl_->dropOpen || !list || !edit) return;
    if (!owner->IsCellEditable(owner->impl_->curRow, owner->impl_->curCol)) return;
    SelectPrefix(edit->text().toStdString());
  }

  void SelectPrefix(const std::string& text) {
    std::vector<std::string> items;
    items.reserve(size_t(list->count()));
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
    const int found = FindPrefixNoCase(items, text);
    // Without a match nothing stays selected, so committing the list then takes nothing and the
    // typed text remains. A stale selection would replace it with an entry the user did not mean.
    if (found < 0) {
      list->clearSelection();
      list->setCurrentRow(-1, QItemSelectionModel::Clear);
    } else {
      list->setCurrentRow(found, QItemSelectionModel::ClearAndSelect);
      list->scrollToItem(list->item(found));
    }
  }

  // ---- The drop-down ----

  void ToggleDropDown() {
    if (owner->impl_->dropOpen) {
      owner->CloseDropDown();
    } else {
      owner->OpenDropDown();
    }
    // Also after closing, so the keys keep going to the edit whichever way the list went.
    FocusEdit();
  }

  void MoveListBy(int delta) {
    if (!list || list->count() == 0) return;
    // Without a current entry the start lies just outside the list: one step down from -1 reaches
    // entry 0, one step up from 10 in a list of 10 reaches entry 9.
    const int from = list->currentRow() < 0 ? (delta > 0 ? -1 : list->count()) : list->currentRow();
    // Stops at the ends and does not wrap: in a list of 10, a page of 5 down from entry 7 aims at
    // 12 and lands on 9.
    const int to = std::clamp(from + delta, 0, list->count() - 1);
    list->setCurrentRow(to, QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(to));
  }

  int ListPage() const {
    if (!list || list->count() == 0) return 1;
    // Both inner and outer minimum are 1, so an unknown row height cannot divide by zero and a
    // page always moves.
    return std::max(1, list->viewport()->height() / std::max(1, list->sizeHintForRow(0)));
  }

  // ---- Keys ----

  // The holding window: a page's sheet, or the dialog itself.
  plat::Dialog* Holder() const {
    if (!holder) return nullptr;
    // The default and cancel buttons of a property page belong to its sheet, so commands go there.
    // The result is null if the sheet is not of the expected class, and callers test for that.
    if (auto* page = dynamic_cast<CVPropertyPage*>(holder)) return dynamic_cast<CVPropertySheet*>(page->GetSheet());
    return holder;
  }

  void PressDefaultButton() {
    plat::Dialog* target = Holder();
    if (!target || !target->GetWidget()) return;
    for (QPushButton* b : target->GetWidget()->findChildren<QPushButton*>()) {
      if (!b->isDefault() || !b->isEnabled()) continue;
      const int id = target->GetDlgCtrlID(b);
      // Posted and not sent: the command may close the dialog, and with it this view, so it must
      // run after the key handler has returned.
      if (id > 0) target->PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(UINT(id), plat::BN_CLICKED), 0);
      return;
    }
  }

  void PostCancel() {
    if (plat::Dialog* target = Holder())
      target->PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(plat::IDCANCEL, plat::BN_CLICKED), 0);
  }

  // Gives the focus to the next (previous) control of the dialog outside the grid.
  void LeaveGrid(bool backwards) {
    // Walks the focus chain from the tree and skips the grid's own children, such as the edit,
    // which would otherwise take the focus straight back. The chain is a ring, so coming round to
    // the tree means there is nowhere to go.
    QWidget* w = tree;
    // An upper bound, so that an unusual chain cannot keep the loop running forever.
    for (int guard = 0; guard < 10000; ++guard) {
      w = backwards ? w->previousInFocusChain() : w->nextInFocusChain();
      if (!w || w == tree) return;
      if (tree->isAncestorOf(w)) continue;
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->window() == tree->window()) {
        // Focus leaves the grid here, which makes OnFocusChanged commit and end the edit.
        w->setFocus(backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return;
      }
    }
  }

  void MoveTo(int row, int column) {
    owner->CommitEdit();
    owner->BeginEdit(row, column);
  }

  // Next or previous cell, column by column and then row by row, without wrapping; false at the
  // end.
  bool Step(bool forward) {
    int row = owner->impl_->curRow, column = owner->impl_->curCol;
    const int columns = owner->GetColumnCount();
    if (forward) {
      // With 3 columns, forward from row 0, column 2 goes to row 1, column 0, and backward from
      // there returns to row 0, column 2. Past either end the row is invalid and nothing moves.
      if (++column >= columns) column = 0, ++row;
    } else {
      if (--column < 0) column = columns - 1, --row;
    }
    if (!owner->IsCellValid(row, column)) return false;
    MoveTo(row, column);
    return true;
  }

  // Sees each key before the edit does. True means the grid has used the key up; false lets the
  // line edit handle it as usual.
  bool OnEditKey(QKeyEvent* event) {
    Impl& s = *owner->impl_;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
    const int row = s.curRow, column = s.curCol;
    if (!owner->IsCellValid(row, column)) return false;
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        // With the list open, Enter takes the selected entry and stays in the cell. A second Enter
        // then moves on.
        if (s.dropOpen) {
          owner->CommitDropDown();
          owner->CloseDropDown();
        } else if (ctrl) {
          PressDefaultButton();
        } else {
          // Committed before NextCell is asked: filling the last row may append a new one, and the
          // move should be able to reach it.
          owner->CommitEdit();
          int r = row, c = column;
          owner->NextCell(r, c);
          // NextCell signals that there is nowhere to go by leaving the position unchanged, as the
          // base version does in a grid of one cell.
          if (r == row && c == column) {
            owner->Beep();
          } else {
            owner->BeginEdit(r, c);
          }
        }
        return true;
      }
      case Qt::Key_Escape:
        if (!shift && !ctrl) {
          // The first Escape only closes the list; the dialog's cancel needs one more.
          if (s.dropOpen) {
            owner->CloseDropDown();
          } else {
            PostCancel();
          }
        }
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab: {
        // Ctrl+Tab is not a cell move, so it is left to the edit and the widgets around it.
        if (ctrl) return false;
        const bool back = shift || event->key() == Qt::Key_Backtab;
        if (!Step(!back)) LeaveGrid(back);
        return true;
      }
      case Qt::Key_Left:
      case Qt::Key_Right:
        // With part of the text selected, or none of it, the arrows move the caret. Only a fully
        // selected or empty text sends them to the neighbouring cell.
        if (!WholeTextSelected(edit)) return false;
        Step(event->key() == Qt::Key_Right);
        return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (alt && event->key() == Qt::Key_Down) {
          if (owner->GetCellKind(row, column) != 0) ToggleDropDown();
          return true;
        }
        if (s.dropOpen) {
          MoveListBy(event->key() == Qt::Key_Down ? 1 : -1);
        } else {
          // At the first or last row the target is invalid: the key is used up but the edit stays
          // where it is.
          const int target = row + (event->key() == Qt::Key_Down ? 1 : -1);
          if (owner->IsCellValid(target, column)) MoveTo(target, column);
        }
        return true;
      case Qt::Key_PageUp:
      case Qt::Key_PageDown: {
        const bool down = event->key() == Qt::Key_PageDown;
        if (s.dropOpen) {
          MoveListBy(down ? ListPage() : -ListPage());
        } else {
          // Whole rows that fit in the viewport: 200 pixels with rows of 20 make a page of 10.
          const int page = std::max(1, tree->viewport()->height() / std::max(1, RowHeight()));
          // From row 3 a page of 10 up aims at -7 and lands on row 0.
          const int target = std::clamp(row + (down ? page : -page), 0, s.rows - 1);
          if (target != row) MoveTo(target, column);
        }
        return true;
      }
      case Qt::Key_Home:
      case Qt::Key_End:
        // Plain Home and End, and the selecting forms with Shift, belong to the caret. Ctrl alone
        // jumps to the first or last row.
        if (!ctrl || shift) return false;
        MoveTo(event->key() == Qt::Key_Home ? 0 : s.rows - 1, 0);
        return true;
      case Qt::Key_Delete:
      case Qt::Key_Backspace:
        // Deleting the whole text lets the derived list clear what it keeps for the cell. The key
        // then still goes to an editable edit, which removes the visible text.
        if (WholeTextSelected(edit)) owner->ClearCell(row, column);
        if (owner->IsCellEditable(row, column)) return false;
        owner->Beep();
        return true;
      case Qt::Key_F4:
        if (!shift && !ctrl && owner->GetCellKind(row, column) != 0) ToggleDropDown();
        return true;
      case Qt::Key_F2:
        // Used up without effect, since the cell is being edited already.
        return true;
      default:
        break;
    }
    const QString text = event->text();
    // The read-only edit would drop the character silently; the beep tells the user why nothing
    // appears.
    if (!text.isEmpty() && text.at(0).isPrint() && !ctrl && !alt && !owner->IsCellEditable(row, column)) {
      owner->Beep();
      return true;
    }
    return false;
  }

  // The keys for which the grid claims precedence over the dialog's shortcuts. Caret keys such as
  // Left, Home and Delete are not among them and take Qt's normal way.
  static bool IsGridKey(const QKeyEvent* event) {
    switch (event->key()) {
      case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape: case Qt::Key_Tab: case Qt::Key_Backtab:
      case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown:
      case Qt::Key_F2: case Qt::Key_F4:
        return true;
      default:
        return false;
    }
  }

  // ---- Mouse ----

  void OnViewportPress(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = tree->indexAt(pos);
    if (index.isValid()) {
      BeginEditAt(index.row(), index.column(), pos);
      return;
    }
    // Commits the current cell first. That may append a row, so the row count is read only
    // afterwards.
    owner->EndEdit(false);
    if (owner->impl_->rows == 0) return;
    // Below the rows: the last row's cell under the pointer's column.
    const int x = pos.x() + tree->header()->offset();
    int edge = 0;
    for (int c = 0; c < owner->GetColumnCount(); ++c) {
      edge += owner->GetColumnWidth(c);
      // The first column whose right edge reaches the pointer: with widths 100 and 50 and x at
      // 120, the edge 100 falls short and 150 reaches, so column 1 is taken. To the right of the
      // last column nothing starts.
      if (edge >= x) {
        BeginEditAt(owner->impl_->rows - 1, c, pos);
        return;
      }
    }
  }

  void BeginEditAt(int row, int column, QPoint viewportPoint) {
    // Read before BeginEdit, which makes the cell current and would hide the difference.
    const bool wasCurrent = row == owner->impl_->curRow && column == owner->impl_->curCol;
    owner->BeginEdit(row, column);
    // A click in the cell already being edited keeps its caret and selection. The last two tests
    // cover a BeginEdit that did not end up in the wanted cell.
    if (wasCurrent || !edit || row != owner->impl_->curRow || column != owner->impl_->curCol) return;
    if (owner->SelectAllOnEdit(row, column)) return;
    // The caret goes to the clicked character.
    QPoint p = edit->mapFrom(tree->viewport(), viewportPoint);
    // The click may fall on the indent or the drop button beside the edit, so the point is pulled
    // inside it before the caret is looked up.
    p.setX(std::clamp(p.x(), 0, std::max(0, edit->width() - 1)));
    p.setY(std::clamp(p.y(), 0, std::max(0, edit->height() - 1)));
    edit->deselect();
    edit->setCursorPosition(edit->cursorPositionAt(p));
  }

  void OnListMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QListWidgetItem* item = list->itemAt(mouse->position().toPoint());
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
        // The entry under the pointer is selected by mere movement, so a release takes what is
        // highlighted. Off the entries the selection stays.
        if (item) list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        break;
      case QEvent::MouseButtonRelease:
        if (item && mouse->button() == Qt::LeftButton) {
          list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
          // Committed before closing, because closing drops the list pointer that the commit reads
          // from.
          owner->CommitDropDown();
          owner->CloseDropDown();
        }
        break;
      default:
        break;
    }
    // The edit gets the focus back after each mouse event on the list, so typing goes on in the
    // cell.
    FocusEdit();
  }

  // ---- Scrolling ----

  void OnScrolled() {
    // BeginEdit is scrolling to its new cell. Acting now would shift the edit by the old cell's
    // offset or end the edit that is just starting.
    if (placing) return;
    Impl& s = *owner->impl_;
    if (owner->IsCellValid(s.curRow, s.curCol)) {
      const QRect rect = CellRect(s.curRow, s.curCol);
      // The cell must lie wholly inside the viewport. Once any part of it is scrolled out, the
      // edit ends and F2 can bring it back.
      if (tree->viewport()->rect().contains(rect)) {
        if (rect != cellRect) {
          // The list stands at screen positions and would be left behind by the moving cell.
          owner->CloseDropDown();
          // Edit and button move by the same distance as the cell, which keeps their places within
          // it: a cell going from y 60 to y 40 moves both up by 20.
          const QPoint by = rect.topLeft() - cellRect.topLeft();
          if (edit) edit->move(edit->pos() + by);
          if (button) button->move(button->pos() + by);
          cellRect = rect;
        }
      } else {
        owner->EndEdit(true);
      }
    }
    tree->viewport()->update();
  }

  // ---- Menus ----

  void ShowEditMenu(const QPoint& global) {
    if (!edit) return;
    const std::optional<plat::Menu> resource = plat::LoadMenu(kContextMenus);
    const plat::MenuItem* sub = resource ? resource->SubMenu(kEditSubMenu) : nullptr;
    // Without the resource there is no menu at all; Qt's own context menu is not used instead.
    if (!sub) return;
    QMenu menu(tree);
    FillMenu(&menu, sub->children);
    const bool editable = owner->IsCellEditable(owner->impl_->curRow, owner->impl_->curCol);
    const bool selection = edit->hasSelectedText();
    const bool text = ClipboardHasText();
    auto enable = [&](UINT id, bool on) {
      if (QAction* a = FindAction(&menu, id)) a->setEnabled(on);
    };
    enable(ID_EDIT_UNDO, editable && edit->isUndoAvailable());
    enable(ID_EDIT_CUT, selection && editable);
    enable(ID_EDIT_COPY, selection);
    enable(ID_EDIT_CLEAR, selection && editable);
    enable(ID_EDIT_PASTE, editable && text);
    QAction* chosen = menu.exec(global);
    // The menu took the focus while it was open. The edit is tested again below because events run
    // during exec and may have destroyed it.
    FocusEdit();
    if (!chosen || !edit) return;
    switch (chosen->data().toUInt()) {
      case ID_EDIT_UNDO: if (editable) edit->undo(); break;
      case ID_EDIT_CUT: if (editable) edit->cut(); break;
      case ID_EDIT_COPY: edit->copy(); break;
      // Pasted from ClipboardText and not with the edit's own paste, so text in the legacy code
      // page is read correctly.
      case ID_EDIT_PASTE: if (editable) edit->insert(QString::fromStdString(ClipboardText())); break;
      case ID_EDIT_CLEAR: if (editable) edit->del(); break;
      case ID_EDIT_SELECT_ALL: edit->selectAll(); break;
      default: break;
    }
  }

  // ---- Events ----

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A throwing derived list loses the event, never the dialog.
    return plat::Guarded(true, true, [&] { return Filter(watched, event); });
  }

  bool Filter(QObject* watched, QEvent* event) {
    if (!tree) return false;
    if (!edit.isNull() && watched == editObject) {
      if (event->type() == QEvent::ShortcutOverride && IsGridKey(static_cast<QKeyEvent*>(event))) {
        // The grid takes these keys: no shortcut of the dialog may have them first.
        event->accept();
        return true;
      }
      if (event->type() == QEvent::KeyPress) return OnEditKey(static_cast<QKeyEvent*>(event));
      return false;
    }
    if (list && watched == list->viewport()) {
      switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
          OnListMouse(event);
          return true;
        case QEvent::MouseButtonDblClick:
          // Used up so that the second press of a double click does not reach the list widget's
          // own handling.
          return true;
        default:
          return false;
      }
    }
    if (watched == tree->viewport()) {
      switch (event->type()) {
        case QEvent::MouseButtonPress: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton ||
              mouse->button() == Qt::MiddleButton)
            OnViewportPress(mouse);
          // The view never sees the press, so it makes no selection and sets no current index of
          // its own.
          return true;
        }
        case QEvent::MouseButtonDblClick:
          return true;
        case QEvent::MouseButtonRelease: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          // The press has already moved the edit to this cell, so the menu opens over the row the
          // user pointed at.
          if (mouse->button() == Qt::RightButton) owner->ShowGridMenu(mouse->globalPosition().toPoint());
          return true;
        }
        case QEvent::Wheel:
          if (owner->impl_->dropOpen && list) {
            // The wheel belongs to the open list, even with the pointer over the grid.
            QCoreApplication::sendEvent(list->viewport(), event);
            return true;
          }
          // The edit ends before the view scrolls, and the cell is remembered for F2.
          owner->EndEdit(true);
          return false;
        default:
          return false;
      }
    }
    if (watched == tree->header()->viewport()) {
      // Presses, releases and moves on the headings are used up: they neither sort nor resize, and
      // only the right button does something.
      switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
          return true;
        case QEvent::MouseButtonRelease: {
          auto* mouse = static_cast<QMouseEvent*>(event);
          if (mouse->button() == Qt::RightButton) owner->ShowGridMenu(mouse->globalPosition().toPoint());
          return true;
        }
        case QEvent::MouseMove:
          return true;  // no divider dragging
        default:
          return false;
      }
    }
    if (tree && watched == tree->window() && watched != tree) {
      // The drop-down stands at screen positions: it does not follow a window that moves.
      if (event->type() == QEvent::Move || event->type() == QEvent::Hide) owner->CloseDropDown();
      return false;
    }
    if (watched == tree) {
      switch (event->type()) {
        case QEvent::KeyPress: {
          auto* key = static_cast<QKeyEvent*>(event);
          // The tree itself has the focus only while no cell is being edited. F2 then goes back to
          // the cell left last.
          if (key->key() == Qt::Key_F2 && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            owner->ResumeEdit();
            return true;
          }
          return false;
        }
        case QEvent::FocusIn: {
          if (internalFocus) return false;
          const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
          // With the mouse, the press on the viewport decides which cell is edited. After a popup,
          // the code that opened it puts the focus back.
          if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason) return false;
          // The edit of the current cell is still there, for example after the window was
          // activated again, so it just gets the focus back.
          if (owner->IsCellValid(owner->impl_->curRow, owner->impl_->curCol)) {
            FocusEdit();
          } else if (reason != Qt::ActiveWindowFocusReason) {
            // Focus arriving from another control starts editing at the first cell.
            owner->BeginEdit(0, 0);
          }
          return false;
        }
        case QEvent::Resize:
          // The last column follows the new width of the view.
          FitLastColumn();
          return false;
        default:
          return false;
      }
    }
    return false;
  }

  bool IsOurs(const QWidget* w) const {
    // The drop-down frame is tested separately because it is a window of its own, and isAncestorOf
    // does not look across windows.
    return w && tree && (w == tree || tree->isAncestorOf(w) || (frame && (w == frame || frame->isAncestorOf(w))));
  }

  void OnFocusChanged(QWidget* old, QWidget* now) {
    // Only a move from inside the grid to the outside counts. Moves among the tree, the edit and
    // the list leave the edit alone.
    if (internalFocus || !IsOurs(old) || IsOurs(now)) return;
    if (!now) {
      // The application lost the activation: the edit stays, but a list floating over other
      // programs' windows goes.
      Guard([&] { owner->CloseDropDown(); });
      return;
    }
    // Another control took the focus: the text is committed and the cell remembered.
    Guard([&] { owner->EndEdit(true); });
  }

  void Connect() {
    connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Guard([&] { OnScrolled(); }); });
    connect(tree->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Guard([&] { OnScrolled(); }); });
    // The vertical scroll bar comes and goes with the number of rows, which changes the width left
    // for the columns.
    connect(tree->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { FitLastColumn(); });
    connect(qApp, &QApplication::focusChanged, this, &View::OnFocusChanged);
  }
};

// ---- The grid ---------------------------------------------------------------------------------------

CGridListCtrl::CGridListCtrl() : impl_(std::make_unique<Impl>()) {}

// Detaching in the destructor keeps the tree, which may outlive the grid, from calling back into
// it.
CGridListCtrl::~CGridListCtrl() { Detach(); }

// Binds the grid to a tree and replaces any earlier binding. Rows and columns set up beforehand
// are kept in Impl and show up at once. A null tree only detaches.
void CGridListCtrl::Attach(QTreeView* tree, plat::Dialog* holder) {
  Detach();
  if (!tree) return;
  view_ = std::make_unique<View>();
  View& v = *view_;
  v.owner = this;
  v.tree = tree;
  v.holder = holder;
  v.model = new GridModel(this, tree);
  // The headings must be in the model before the tree gets it, since the column widths applied
  // below need the header's sections.
  for (const Impl::Column& c : impl_->columns) v.model->headings << QString::fromStdString(c.heading);
  tree->setModel(v.model);
  tree->setItemDelegate(new View::Delegate(&v, tree));
  tree->setRootIsDecorated(false);
  tree->setIndentation(0);
  tree->setUniformRowHeights(true);
  tree->setItemsExpandable(false);
  // The view's own selection and editing are switched off; the grid's edit, keys and current cell
  // take their place.
  tree->setSelectionMode(QAbstractItemView::NoSelection);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree->setFocusPolicy(Qt::StrongFocus);
  tree->viewport()->setCursor(Qt::IBeamCursor);
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  header->setSectionsClickable(false);
  // Widths come only from the grid, through ApplyWidths, so the header must not change them on its
  // own.
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setCursor(Qt::ArrowCursor);
  v.ApplyWidths();
  tree->installEventFilter(&v);
  tree->viewport()->installEventFilter(&v);
  header->viewport()->installEventFilter(&v);
  // The window is watched so that the drop-down closes when it moves or hides. A tree that is
  // itself the window has the filter already.
  if (tree->window() != tree) tree->window()->installEventFilter(&v);
  v.Connect();
  v.FitLastColumn();
}

void CGridListCtrl::Detach() {
  if (!view_) return;
  CloseDropDown();
  if (QTreeView* tree = view_->tree) {
    // The filters go before the widgets are taken apart, so that no event of this work runs
    // through the view.
    tree->removeEventFilter(view_.get());
    tree->viewport()->removeEventFilter(view_.get());
    tree->header()->viewport()->removeEventFilter(view_.get());
    tree->window()->removeEventFilter(view_.get());
    delete view_->edit.data();
    delete view_->button.data();
    // The model and the delegate call back into this object: they go with it.
    QAbstractItemDelegate* delegate = tree->itemDelegate();
    tree->setModel(nullptr);
    // The tree gets a plain delegate before the grid's own is deleted, so it is not left pointing
    // at a deleted object.
    tree->setItemDelegate(new QStyledItemDelegate(tree));
    delete delegate;
    delete view_->model;
  }
  // Last, because the widgets deleted above hold pointers to the view. Its signal connections end
  // with it.
  view_.reset();
  impl_->curRow = impl_->curCol = -1;
}

QTreeView* CGridListCtrl::GetView() const { return view_ ? view_->tree.data() : nullptr; }
QLineEdit* CGridListCtrl::GetEdit() const { return view_ ? view_->edit.data() : nullptr; }
QWidget* CGridListCtrl::GetDropButton() const { return view_ ? view_->button.data() : nullptr; }
QWidget* CGridListCtrl::GetDropDownFrame() const { return view_ ? view_->frame.data() : nullptr; }
QListWidget* CGridListCtrl::GetDropList() const { return view_ ? view_->list.data() : nullptr; }

// ---- Columns and rows ----

int CGridListCtrl::InsertColumn(int column, const std::string& heading, int width) {
  // -1 tells the caller that the grid already has its maximum of columns. Otherwise the result is
  // the index really used: column 9 in a grid of two columns becomes 2.
  if (GetColumnCount() >= kMaxColumns) return -1;
  column = std::clamp(column, 0, GetColumnCount());
  auto change = [&] {
    impl_->columns.insert(impl_->columns.begin() + column, Impl::Column{heading, std::max(0, width)});
  };
  if (view_ && view_->model) {
    // Column and heading are added within one reset, so the view never sees lists of different
    // lengths. The widths follow after it, when the header has the new section.
    view_->model->Reset([&] {
      change();
      view_->model->headings.insert(column, QString::fromStdString(heading));
    });
    view_->ApplyWidths();
  } else {
    change();
  }
  return column;
}

int CGridListCtrl::GetColumnCount() const { return static_cast<int>(impl_->columns.size()); }

int CGridListCtrl::GetColumnWidth(int column) const {
  return column >= 0 && column < GetColumnCount() ? impl_->columns[size_t(column)].width : 0;
}

void CGridListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return;
  impl_->columns[size_t(column)].width = std::max(0, width);
  if (view_) view_->ApplyWidths();
}

int CGridListCtrl::GetRowCount() const { return impl_->rows; }

bool CGridListCtrl::IsCellValid(int row, int column) const {
  return row >= 0 && row < impl_->rows && column >= 0 && column < GetColumnCount();
}

int CGridListCtrl::GetCurrentRow() const { return impl_->curRow; }
int CGridListCtrl::GetCurrentColumn() const { return impl_->curCol; }
int CGridListCtrl::GetLastRow() const { return impl_->lastRow; }
int CGridListCtrl::GetLastColumn() const { return impl_->lastCol; }

// Changes only the count. The derived list must keep its own rows in step, and an edit in a row
// that disappears should be ended first, as DeleteAllRows does.
void CGridListCtrl::SetRowCount(int count) {
  count = std::max(0, count);
  auto change = [&] { impl_->rows = count; };
  // During a paste the model is already inside a reset, and a second one must not be nested in it.
  if (view_ && view_->model && !impl_->batch) {
    view_->model->Reset(change);
  } else {
    change();
  }
  if (view_) view_->FitLastColumn();
}

BOOL CGridListCtrl::DeleteAllRows() {
  // Ending the edit commits it and may even append a row; setting the count to 0 afterwards drops
  // that as well.
  EndEdit(false);
  SetRowCount(0);
  return TRUE;
}

// Keeps a fresh row at the end of the grid: when the last row is complete, another is added.
// Without `force` this happens only while the current cell is in the last row. With `force` an
// empty grid gets its first row.
void CGridListCtrl::AppendRowIfComplete(bool force) {
  const int last = impl_->rows - 1;
  if (!force && (impl_->curRow != last || last < 0)) return;
  if (last >= 0 && !IsRowComplete(last)) return;
  // The derived list makes room for the new row first, and may refuse by returning FALSE. Only
  // then does the count grow and the view ask for the row's texts.
  if (!AppendEntry(impl_->rows)) return;
  auto change = [&] { ++impl_->rows; };
  if (view_ && view_->model && !impl_->batch) {
    view_->model->Append(impl_->rows, change);
  } else {
    change();
  }
  if (view_ && !impl_->batch) view_->FitLastColumn();
}

// ---- Editing ----

void CGridListCtrl::BeginEdit(int row, int column) {
  // The old cell is committed before anything else. That may append a row, so the test of the
  // target below already sees the new count.
  CommitEdit();
  if (!view_ || !view_->tree || !IsCellValid(row, column)) return;
  // The cell is being edited already; starting again would lose the caret and the selection.
  if (row == impl_->curRow && column == impl_->curCol) return;
  View& v = *view_;
  // Closed before the current cell changes: an open list belongs to the old cell, and the setText
  // below would search it as if the user had typed.
  CloseDropDown();
  impl_->curRow = row;
  impl_->curCol = column;
  QRect rect = v.CellRect(row, column);
  // The cell is above or below the visible part, wholly or partly. Its rectangle is read again
  // after scrolling, since the first one no longer holds.
  if (rect.top() < 0 || rect.bottom() >= v.tree->viewport()->height()) {
    v.placing = true;
    v.tree->scrollTo(v.model->index(row, column), QAbstractItemView::EnsureVisible);
    v.placing = false;
    v.tree->viewport()->update();
    rect = v.CellRect(row, column);
  }
  std::string text;
  GetCellText(row, column, text);
  v.cellRect = rect;
  // The edit moves while shown: hiding the focused edit would send the focus out of the grid.
  QLineEdit* edit = v.EnsureEdit();
  edit->setText(QString::fromStdString(text));
  edit->setReadOnly(!IsCellEditable(row, column));
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Text, vlmimg::ToQColor(GetCellTextColor(row, column)));
  edit->setPalette(palette);
  v.PlaceEdit(rect, GetCellKind(row, column));
  if (SelectAllOnEdit(row, column)) {
    edit->selectAll();
  } else {
    edit->setCursorPosition(0);
  }
  v.FocusEdit();
  // The list opens by itself only for kind 1 and when the derived list asks for it, and last,
  // because it needs the edit's text and the cell's rectangle.
  if (GetCellKind(row, column) == 1 && DropOnEdit(row, column)) OpenDropDown();
}

// Writes the edit's text to the current cell but leaves the edit open. It may be called
// repeatedly: once the stored text equals the edit's, it does nothing.
void CGridListCtrl::CommitEdit() {
  if (!view_ || !view_->edit) return;
  const int row = impl_->curRow, column = impl_->curCol;
  // A cell that cannot be edited is never written from the edit, which only shows its text.
  if (!IsCellValid(row, column) || !IsCellEditable(row, column)) return;
  const std::string typed = view_->edit->text().toStdString();
  std::string stored;
  GetCellText(row, column, stored);
  // An unchanged text is not stored, so merely walking through cells does not call SetCellText.
  if (typed == stored) return;
  SetCellText(row, column, typed.c_str());
  InvalidateCell(row, column);
  AppendRowIfComplete(false);
}

void CGridListCtrl::EndEdit(bool remember) {
  // Committed while the current cell is still set, since CommitEdit needs it to know where the
  // text belongs.
  CommitEdit();
  const int row = impl_->curRow, column = impl_->curCol;
  if (IsCellValid(row, column)) {
    CloseDropDown();
    if (remember) {
      impl_->lastRow = row;
      impl_->lastCol = column;
    }
  }
  // From here on no cell is current, so nothing that runs while the edit is hidden can write to
  // the old one.
  impl_->curRow = impl_->curCol = -1;
  if (view_) view_->HideEdit();
}

void CGridListCtrl::ResumeEdit() {
  if (IsCellValid(impl_->lastRow, impl_->lastCol)) {
    BeginEdit(impl_->lastRow, impl_->lastCol);
  } else {
    BeginEdit(0, 0);
  }
}

void CGridListCtrl::InvalidateCell(int row, int column) {
  // During a paste the closing reset repaints everything, so single cells are not announced.
  if (!view_ || !view_->model || !IsCellValid(row, column) || impl_->batch) return;
  view_->model->CellChanged(row, column);
  if (view_->tree) view_->tree->viewport()->update(view_->CellRect(row, column));
}

// For a derived list that has changed the current cell's stored text itself. The edit takes over
// the new text, so the next commit does not write the old one back, and a row completed this way
// still gets its successor.
void CGridListCtrl::RefreshEditText() {
  if (!view_ || !view_->edit || !IsCellValid(impl_->curRow, impl_->curCol)) return;
  std::string text;
  GetCellText(impl_->curRow, impl_->curCol, text);
  view_->edit->setText(QString::fromStdString(text));
  view_->edit->selectAll();
  AppendRowIfComplete(false);
}

// ---- Drop-down ----

bool CGridListCtrl::IsDropDownOpen() const { return impl_->dropOpen; }

void CGridListCtrl::OpenDropDown() {
  if (!view_ || !view_->tree || impl_->dropOpen) return;
  const int row = impl_->curRow, column = impl_->curCol;
  if (!IsCellValid(row, column)) return;
  View& v = *view_;
  // A window of its own that is never activated: the focus stays in the edit, which passes the
  // list its keys.
  auto* frame = new QFrame(v.tree, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  frame->setObjectName(QStringLiteral("gridDropDown"));
  frame->setAttribute(Qt::WA_ShowWithoutActivating);
  frame->setFocusPolicy(Qt::NoFocus);
  frame->setFrameShape(QFrame::Box);
  frame->setLineWidth(1);
  QListWidget* list = CreateDropDown(frame, row, column);
  if (!list) {
    // A derived list may decline by returning null; the frame goes again and the drop-down counts
    // as closed.
    delete frame;
    return;
  }
  list->setFocusPolicy(Qt::NoFocus);
  list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list->setMouseTracking(true);
  list->viewport()->setMouseTracking(true);
  list->setUniformItemSizes(true);
  // Stored before the list is filled, because SelectPrefix works on v.list.
  v.frame = frame;
  v.list = list;
  // FillDropDown returns TRUE to have the entry matching the edit's text selected; with FALSE the
  // selection is as the derived list left it.
  if (FillDropDown(row, column, list) && v.edit && !v.edit->text().isEmpty())
    v.SelectPrefix(v.edit->text().toStdString());
  const QPoint topLeft = v.tree->viewport()->mapToGlobal(v.cellRect.topLeft());
  const vlmimg::RECT cell{topLeft.x(), topLeft.y(), topLeft.x() + v.cellRect.width(),
                          topLeft.y() + v.cellRect.height()};
  // An empty list has no row to measure, so the height of a line of text stands in.
  const int itemHeight = list->count() > 0 ? list->sizeHintForRow(0) : QFontMetrics(list->font()).height() + 2;
  const GridDropGeometry g =
      ComputeGridDropGeometry(cell, MeasureDropDown(row, column, list), itemHeight, list->count(),
                              list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
  frame->setGeometry(vlmimg::ToQRect(g.frame));
  // One pixel on each side is left for the frame's line: a frame 120 wide holds a list 118 wide.
  list->setGeometry(1, 1, g.frame.Width() - 2, g.frame.Height() - 2);
  list->viewport()->installEventFilter(&v);
  list->show();
  frame->show();
  // Now that the list has its size: the selected item becomes the bottom row when it lies below.
  list->scrollToTop();
  if (QListWidgetItem* current = list->currentItem()) list->scrollToItem(current);
  // Set only when the list stands complete. Until then text changes and keys treat it as closed.
  impl_->dropOpen = true;
  if (v.button) v.button->update();
}

void CGridListCtrl::CloseDropDown() {
  if (!view_) {
    impl_->dropOpen = false;
    return;
  }
  View& v = *view_;
  if (v.frame) {
    // The list may be inside one of its own handlers (a release on an item): it goes later.
    QFrame* frame = v.frame;
    frame->hide();
    frame->deleteLater();
  }
  // Cleared at once although the widgets live on until the event loop runs, so the rest of the
  // code sees the list as closed and a new one can open.
  v.frame = nullptr;
  v.list = nullptr;
  const bool wasOpen = impl_->dropOpen;
  impl_->dropOpen = false;
  if (wasOpen) {
    if (v.edit) v.edit->update();
    if (v.button) v.button->update();
  }
}

void CGridListCtrl::CommitDropDown() {
  if (!view_ || !view_->list || !view_->edit) return;
  std::string chosen;
  // The derived list stores the entry itself and hands back the text to show. FALSE means nothing
  // was selected, and the typed text stays.
  if (!CommitDropSelection(impl_->curRow, impl_->curCol, view_->list, chosen)) return;
  // The text is in the cell already. Putting it in the edit as well makes the next CommitEdit find
  // no difference.
  view_->edit->setText(QString::fromStdString(chosen));
  view_->edit->selectAll();
  InvalidateCell(impl_->curRow, impl_->curCol);
  AppendRowIfComplete(false);
}

// ---- Row clipboard ----

bool CGridListCtrl::HasContent() { return impl_->rows > 1 || (impl_->rows == 1 && IsRowComplete(0)); }

void CGridListCtrl::CopyRows() {
  const std::string text = GetEntriesText();
  // With nothing to copy, the clipboard keeps what it had.
  if (text.empty()) return;
  auto* mime = new QMimeData;
  mime->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(mime);
}

void CGridListCtrl::CutRows() {
  CopyRows();
  ClearEntries();
}

void CGridListCtrl::PasteRows() { PasteText(ClipboardText()); }

void CGridListCtrl::PasteText(const std::string& text) {
  if (text.empty()) return;
  const std::vector<GridPasteRow> rows = SplitGridPasteText(text);
  if (rows.empty()) return;
  // The edit is closed first: its text would otherwise be committed later, over a pasted row.
  EndEdit(false);
  // A grid without rows has no last row to paste into: it gets its first row the way a complete
  // row gets the next one.
  if (impl_->rows == 0) AppendRowIfComplete(true);
  // The derived list refused a first row, so there is nowhere to paste.
  if (impl_->rows == 0) return;
  // The view hears of the new rows once, at the end: a paste of thousands of lines would
  // otherwise lay the view out again for each one.
  auto fill = [&] {
    impl_->batch = true;
    // Each line goes into the last row, and the row appended after it takes the next. One blank
    // row and two lines fill rows 0 and 1 and leave a blank row 2, where the edit starts
    // afterwards.
    for (const GridPasteRow& row : rows) {
      const int last = impl_->rows - 1;
      SetCellText(last, 0, row.first.c_str());
      // The first part goes to column 0 and the second to column 1; a grid with one column takes
      // only the first.
      if (GetColumnCount() > 1) SetCellText(last, 1, row.second.c_str());
      AppendRowIfComplete(true);
    }
    // Cleared before the reset ends, so the changes that follow reach the view again.
    impl_->batch = false;
  };
  if (view_ && view_->model) {
    view_->model->Reset(fill);
    view_->FitLastColumn();
    if (view_->tree) view_->tree->viewport()->update();
  } else {
    fill();
  }
  BeginEdit(impl_->rows - 1, 0);
}

// Returns the id of the command that was carried out, or 0 when the menu was missing, left without
// a choice or gave an id not handled here.
plat::UINT CGridListCtrl::ShowGridMenu(const QPoint& global) {
  const std::optional<plat::Menu> resource = plat::LoadMenu(kContextMenus);
  const plat::MenuItem* sub = resource ? resource->SubMenu(kGridSubMenu) : nullptr;
  if (!sub) return 0;
  QMenu menu(GetView());
  FillMenu(&menu, sub->children);
  // A single row that is not complete does not count as content, so copy, cut and clear are
  // disabled for a grid with only its blank row.
  const bool content = HasContent();
  if (QAction* a = FindAction(&menu, ID_GRID_PASTE)) a->setEnabled(ClipboardHasText());
  for (UINT id : {ID_GRID_COPY, ID_GRID_CUT, ID_GRID_CLEAR})
    if (QAction* a = FindAction(&menu, id)) a->setEnabled(content);
  QAction* chosen = menu.exec(global);
  if (!chosen) return 0;
  const UINT id = chosen->data().toUInt();
  switch (id) {
    case ID_GRID_CLEAR: ClearEntries(); break;
    case ID_GRID_COPY: CopyRows(); break;
    case ID_GRID_PASTE: PasteRows(); break;
    case ID_GRID_CUT: CutRows(); break;
    default: return 0;
  }
  return id;
}

void CGridListCtrl::SetBeepHandler(std::function<void()> beep) { impl_->beep = std::move(beep); }

void CGridListCtrl::Beep() {
  if (impl_->beep) {
    impl_->beep();
  } else {
    QApplication::beep();
  }
}

// ---- The base behaviour of the overridables ----

BOOL CGridListCtrl::CommitDropSelection(int row, int column, QListWidget* list, std::string& out) {
  QListWidgetItem* item = list ? list->currentItem() : nullptr;
  // A current entry that is not selected does not count: SelectPrefix clears the selection when
  // the typed text matches no entry.
  if (!item || !item->isSelected()) return FALSE;
  out = item->text().toStdString();
  SetCellText(row, column, out.c_str());
  return TRUE;
}

BOOL CGridListCtrl::SelectAllOnEdit(int, int) { return TRUE; }
// 0 means a cell without a drop button; the base gives each cell one.
int CGridListCtrl::GetCellKind(int, int) { return 1; }

// Complete means that no cell is empty. A derived list with optional columns has to override this,
// or its rows would not get a successor until those are filled too.
BOOL CGridListCtrl::IsRowComplete(int row) {
  for (int c = 0; c < GetColumnCount(); ++c) {
    std::string text;
    GetCellText(row, c, text);
    if (text.empty()) return FALSE;
  }
  return TRUE;
}

BOOL CGridListCtrl::AppendEntry(int) { return TRUE; }
BOOL CGridListCtrl::DropOnEdit(int, int) { return FALSE; }
BOOL CGridListCtrl::FillDropDown(int, int, QListWidget*) { return FALSE; }

// Goes right and then down, and wraps from the last cell to the first: with 3 rows and 2 columns,
// row 2, column 1 leads to row 0, column 0.
void CGridListCtrl::NextCell(int& row, int& column) {
  if (++column >= GetColumnCount()) {
    column = 0;
    if (++row >= GetRowCount()) row = 0;
  }
}

BOOL CGridListCtrl::IsCellEditable(int, int) { return TRUE; }

QListWidget* CGridListCtrl::CreateDropDown(QWidget* frame, int, int) {
  auto* list = new QListWidget(frame);
  list->setObjectName(QStringLiteral("gridDropList"));
  if (QTreeView* tree = GetView()) list->setFont(tree->font());
  return list;
}

int CGridListCtrl::MeasureDropDown(int, int, QListWidget* list) {
  const QFontMetrics metrics(GetView() ? GetView()->font() : list->font());
  int widest = 0;
  // Stops as soon as the widest text reaches the limit, since further entries cannot change the
  // result. Long texts are cut before they are measured.
  for (int i = 0; i < list->count() && widest < kMaxDropWidth; ++i)
    widest = std::max(widest, metrics.horizontalAdvance(list->item(i)->text().left(kMaxDrawnChars)));
  return std::min(widest, kMaxDropWidth) + 4;
}

void CGridListCtrl::OnCellTyping(int, int) {}
// FALSE leaves the cell to PaintCell; TRUE means the override has painted it, and only the grid
// lines are added.
BOOL CGridListCtrl::DrawRow(QPainter*, int, const QRect&) { return FALSE; }
vlmimg::COLORREF CGridListCtrl::GetCellTextColor(int, int) { return vlmimg::GetSysColor(vlmimg::COLOR_WINDOWTEXT); }
void CGridListCtrl::ClearCell(int, int) {}

}  // namespace vlmapi
