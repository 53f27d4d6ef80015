// The Qt side of CReportListCtrl: a table model that only counts rows and names columns, a
// delegate that hands each cell to DrawItem, and a header that lets the list draw its own items.
#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "report_list_ctrl_impl.h"

namespace vlmimg {
namespace {

// Rows and columns are counted afresh from the list on each call, so nothing is stored here that
// could go stale. The cost is a rule: the list must change its item vector between a Begin call
// and its End call, or Qt's idea of the row count parts from the real one.
class ReportItemModel : public QAbstractTableModel {
 public:
  ReportItemModel(CReportListCtrl* owner, QObject* parent) : QAbstractTableModel(parent), owner_(owner) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : owner_->GetItemCount(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : owner_->GetColumnCount(); }
  // Painting goes through the delegate, which doesn't read this. The text is here for Qt code that
  // asks the model itself, such as accessibility.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    std::string text;
    owner_->GetCellText(index.row(), owner_->GetItemData(index.row()), index.column(), text);
    return QString::fromStdString(text);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(owner_->GetColumnHeading(section));
    if (role == Qt::TextAlignmentRole) {
      const int format = owner_->GetColumnFormat(section);
      const int h = format == LVCFMT_RIGHT ? Qt::AlignRight : format == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
      return int(h | Qt::AlignVCenter);
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex&) const override { return Qt::ItemIsEnabled | Qt::ItemIsSelectable; }

  void BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
  void EndRemove() { endRemoveRows(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }

 private:
  CReportListCtrl* owner_;
};

class ReportHeader : public QHeaderView {
 public:
  explicit ReportHeader(CReportListCtrl* owner) : QHeaderView(Qt::Horizontal), owner_(owner) {}

 protected:
  // An owner-drawn section gets a DRAWITEMSTRUCT instead of Qt's own painting. The save and
  // restore keep pens, fonts and clips set by DrawHeaderItem from leaking into the next section.
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
    if (!owner_->IsHeaderItemOwnerDrawn(logical)) {
      QHeaderView::paintSection(painter, rect, logical);
      return;
    }
    DRAWITEMSTRUCT dis;
    dis.CtlType = plat::ODT_HEADER;
    dis.itemID = logical;
    dis.rcItem = rect;
    dis.hDC = painter;
    dis.control = const_cast<ReportHeader*>(this);
    painter->save();
    owner_->DrawHeaderItem(&dis);
    painter->restore();
  }

 private:
  CReportListCtrl* owner_;
};

}  // namespace

// The tree pointer clears itself when the widget is destroyed, which is why the methods test it.
// The model is a child of the tree and the header is handed to it by setHeader, so both raw
// pointers die with the tree.
struct CReportListCtrl::View : QObject {
  CReportListCtrl* owner = nullptr;
  QPointer<QTreeView> tree;
  ReportItemModel* model = nullptr;
  ReportHeader* header = nullptr;
  QAbstractItemDelegate* oldDelegate = nullptr;
  bool syncing = false;    // our own changes to the view, not the user's
  // Lets the paint event that PaintViewport sends again pass through the filter to the viewport.
  bool inPaint = false;

  class Delegate : public QStyledItemDelegate {
   public:
    Delegate(View* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      view_->PaintCell(painter, option.rect, index.row());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      return QSize(view_->owner->GetColumnWidth(index.column()), view_->RowHeight());
    }

   private:
    View* view_;
  };

  // Small images set a floor of 17: a font 12 high gives 16, raised to 17 with images, while a
  // font 15 high gives 19 either way.
  int RowHeight() const {
    const int text = tree ? QFontMetrics(tree->font()).height() + 4 : 17;
    return std::max(text, owner->impl_->smallImages ? 17 : 0);
  }

  // The list's widths are the master copy. resizeSection emits sectionResized before it returns,
  // and syncing keeps that handler from taking the change for a user's drag.
  void ApplyWidths() {
    if (!tree) return;
    syncing = true;
    for (int c = 0; c < owner->GetColumnCount(); ++c)
      if (header->sectionSize(c) != owner->GetColumnWidth(c)) header->resizeSection(c, owner->GetColumnWidth(c));
    syncing = false;
  }

  // Copies the tree's outer width, frame and scroll bar into the list. A scroll range maximum
  // above 0 counts as a visible bar.
  void UpdateWindowFacts() {
    owner->SetWindowWidth(tree->width());
    owner->SetEdgeWidth(tree->frameWidth());
    owner->SetVerticalScrollBar(tree->verticalScrollBar()->maximum() > 0,
                                tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree));
  }

  // Runs the view's own paint inside a paint context, as the list's WM_PAINT does.
  bool PaintViewport(QEvent* event) {
    // This is the event sent from further down, arriving here a second time; returning false lets
    // the viewport paint it.
    if (inPaint) return false;
    if (owner->impl_->paint) return true;  // a nested paint draws nothing
    auto ctx = std::make_unique<ReportPaintContext>();
    ctx->listFocused = tree->hasFocus();
    ctx->listDisabled = !tree->isEnabled();
    owner->SetFocused(ctx->listFocused);
    owner->SetEnabled(!ctx->listDisabled);
    // The order holds logical column numbers by display position. With widths 50, 80 and 30 shown
    // in the order 2, 0, 1, the edges become 0, 30, 80, 160.
    for (int v = 0; v < header->count() && v < kReportMaxPaintColumns; ++v) ctx->order.push_back(header->logicalIndex(v));
    ctx->edges.assign(1, 0);
    for (int c : ctx->order) ctx->edges.push_back(ctx->edges.back() + header->sectionSize(c));
    ctx->clipRight = tree->viewport()->width();
    owner->impl_->paint = std::move(ctx);
    inPaint = true;
    // sendEvent returns after the painting is done, so the context is alive for each PaintCell
    // call and can be dropped right after.
    QCoreApplication::sendEvent(tree->viewport(), event);
    inPaint = false;
    owner->impl_->paint.reset();
    return true;
  }

  // DrawItem is given the rectangle of the whole row, but the delegate calls this once per cell.
  // The clip range tells it which part is wanted, so a row with three visible columns gets three
  // DrawItem calls, each confined to one cell.
  void PaintCell(QPainter* painter, const QRect& cell, int row) {
    ReportPaintContext* ctx = owner->impl_->paint.get();
    if (!ctx) return;
    ctx->clipLeft = cell.left();
    // QRect::right() is the last pixel inside, hence the 1: a cell at 30 with width 50 has right()
    // 79 and clipRight 80.
    ctx->clipRight = cell.right() + 1;
    DRAWITEMSTRUCT dis;
    dis.itemID = row;
    dis.CtlType = plat::ODT_LISTVIEW;
    // The row is placed in viewport coordinates. Scrolled by 40 with a last edge of 160, it runs
    // from -40 to 120.
    dis.rcItem = ToQRect(RECT{-header->offset(), cell.top(), -header->offset() + ctx->edges.back(), cell.bottom() + 1});
    dis.hDC = painter;
    dis.control = tree;
    dis.itemData = owner->GetItemData(row);
    // Selection and focus come from the list's stored state, not from the style option Qt passes
    // to the delegate.
    const UINT state = owner->GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
    if (state & LVIS_SELECTED) dis.itemState |= ODS_SELECTED;
    if (state & LVIS_FOCUSED) dis.itemState |= ODS_FOCUS;
    painter->save();
    painter->setClipRect(cell);
    painter->setFont(tree->font());
    owner->DrawItem(&dis);
    painter->restore();
  }

  // The facts are refreshed before OnSize so that it works with the new width. Returning false for
  // the resize leaves the tree to handle it as well.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!tree) return false;
    if (watched == tree->viewport() && event->type() == QEvent::Paint) return PaintViewport(event);
    if (watched == tree && event->type() == QEvent::Resize) {
      UpdateWindowFacts();
      owner->OnSize(0, tree->width(), tree->height());
    }
    return false;
  }

  // Carries the user's selection into the stored item states. Comparing old and new state means a
  // row met twice, or already set, isn't reported again.
  void OnSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (syncing) return;
    auto apply = [&](const QItemSelection& ranges, bool on) {
      for (const QItemSelectionRange& r : ranges) {
        for (int row = r.top(); row <= r.bottom(); ++row) {
          ReportItem& item = owner->impl_->items[size_t(row)];
          const UINT old = item.state;
          item.state = on ? (old | LVIS_SELECTED) : (old & ~LVIS_SELECTED);
          if (old != item.state) owner->OnItemChanged(row, old, item.state);
        }
      }
    };
    apply(deselected, false);
    apply(selected, true);
  }

  // Moves the focus bit from the previous row to the current one. An invalid index has row -1,
  // which the range test drops.
  void OnCurrent(const QModelIndex& current, const QModelIndex& previous) {
    if (syncing) return;
    auto set = [&](int row, bool on) {
      if (row < 0 || row >= owner->GetItemCount()) return;
      ReportItem& item = owner->impl_->items[size_t(row)];
      const UINT old = item.state;
      item.state = on ? (old | LVIS_FOCUSED) : (old & ~LVIS_FOCUSED);
      if (old != item.state) owner->OnItemChanged(row, old, item.state);
    };
    set(previous.row(), false);
    set(current.row(), true);
  }

  // The selection model is created by setModel, so this must run after the model is set on the
  // tree.
  void Connect() {
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
      // Past this test the width was changed in the header itself. OnHeaderBeginTrack runs at each
      // size step, before the new width is stored.
      if (syncing || owner->impl_->stretching) return;
      owner->OnHeaderBeginTrack();
      if (logical < owner->GetColumnCount()) owner->impl_->columns[size_t(logical)].width = size;
    });
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int logical) { owner->OnHeaderDividerDoubleClick(logical); });
    // The header has already moved the section, so the full display order is read back from it:
    // dragging column 2 to the front of three gives 2, 0, 1.
    connect(header, &QHeaderView::sectionMoved, this, [this] {
      std::vector<int> order;
      for (int v = 0; v < header->count(); ++v) order.push_back(header->logicalIndex(v));
      syncing = true;
      owner->SetColumnOrder(order);
      syncing = false;
    });
    // The vertical scroll bar comes and goes with the rows: the room for the columns changes.
    connect(tree->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
      if (!tree) return;
      const bool shown = tree->verticalScrollBar()->maximum() > 0;
      // The range changes with most row changes; only a bar that appears or goes away matters
      // here.
      if (shown == owner->impl_->vscroll) return;
      UpdateWindowFacts();
      owner->impl_->vscroll = shown;
      owner->OnSize(0, tree->width(), tree->height());
    });
    connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this, &View::OnSelection);
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &View::OnCurrent);
  }
};

CReportListCtrl::CReportListCtrl() : impl_(std::make_unique<Impl>()) {
  // A stand-by measure of 7 per byte, so "abc" gives 21. The cap of 1048576 bytes keeps the
  // product at 7340032 or less, well inside an int.
  impl_->measure = [](const std::string& s) { return int(std::min<size_t>(s.size(), 1u << 20)) * 7; };
}

// Detaching first matters because the model, header and delegate hold pointers to this object and
// the tree may outlive it.
CReportListCtrl::~CReportListCtrl() { Detach(); }

// --- Parts of the list that tell the view ----------------------------------------------------

int CReportListCtrl::InsertItem(int item, const std::string& text, std::uintptr_t data) {
  // An index past the end appends and a negative one inserts at the front; the return value is
  // where the row really went.
  item = std::clamp(item, 0, GetItemCount());
  if (view_) view_->model->BeginInsert(item);
  ReportItem row;
  row.texts.push_back(text);
  row.data = data;
  impl_->items.insert(impl_->items.begin() + item, std::move(row));
  if (view_) view_->model->EndInsert();
  return item;
}

BOOL CReportListCtrl::DeleteItem(int item) {
  if (item < 0 || item >= GetItemCount()) return plat::FALSE;
  // The selection model lets go of the row while this call runs, so OnSelection and OnCurrent can
  // still find it in the vector. Erasing first would shift the rows under them.
  if (view_) view_->model->BeginRemove(item, item);
  impl_->items.erase(impl_->items.begin() + item);
  if (view_) view_->model->EndRemove();
  return plat::TRUE;
}

BOOL CReportListCtrl::DeleteAllItems() {
  if (view_) view_->model->BeginReset();
  impl_->items.clear();
  if (view_) {
    view_->model->EndReset();
    // A model reset can make the header set up its sections again, so the list's widths are
    // applied once more.
    view_->ApplyWidths();
  }
  return plat::TRUE;
}

// Bits outside mask keep their value: clearing LVIS_SELECTED with a mask of LVIS_SELECTED leaves
// LVIS_FOCUSED as it was. The view is updated under syncing so that its signals don't report the
// change too; the call at the end does that.
BOOL CReportListCtrl::SetItemState(int item, UINT state, UINT mask) {
  if (item < 0 || item >= GetItemCount()) return plat::FALSE;
  ReportItem& row = impl_->items[size_t(item)];
  const UINT old = row.state;
  row.state = (old & ~mask) | (state & mask);
  if (view_ && view_->tree && !view_->syncing) {
    view_->syncing = true;
    QItemSelectionModel* sel = view_->tree->selectionModel();
    const QModelIndex index = view_->model->index(item, 0);
    if ((old ^ row.state) & LVIS_SELECTED)
      sel->select(index, ((row.state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                             QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection.
    if ((row.state & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view_->syncing = false;
  }
  if (old != row.state) OnItemChanged(item, old, row.state);
  return plat::TRUE;
}

int CReportListCtrl::GetRowHeight() const { return view_ ? view_->RowHeight() : (impl_->smallImages ? 17 : 17); }

void CReportListCtrl::InvalidateList() {
  if (view_ && view_->tree) {
    view_->ApplyWidths();
    view_->tree->viewport()->update();
  }
}

void CReportListCtrl::InvalidateHeader() {
  if (view_ && view_->tree) {
    // An empty reset makes the header ask columnCount again after columns were added or removed.
    if (view_->model && view_->header->count() != GetColumnCount()) {
      view_->model->BeginReset();
      view_->model->EndReset();
    }
    view_->ApplyWidths();
    view_->header->viewport()->update();
  }
}

// The owner, tree and header are filled in before setModel, because Qt may call back into them
// from there on. Connect comes last, so that the first widths aren't taken for a user's resize.
void CReportListCtrl::Attach(QTreeView* tree) {
  Detach();
  if (!tree) return;
  view_ = std::make_unique<View>();
  View& v = *view_;
  v.owner = this;
  v.tree = tree;
  v.header = new ReportHeader(this);
  tree->setHeader(v.header);
  v.model = new ReportItemModel(this, tree);
  tree->setModel(v.model);
  v.oldDelegate = tree->itemDelegate();
  tree->setItemDelegate(new View::Delegate(&v, tree));
  tree->setRootIsDecorated(false);
  // Without indentation the first cell starts at its section's edge, which the edges built in
  // PaintViewport rely on.
  tree->setIndentation(0);
  tree->setUniformRowHeights(true);
  tree->setAllColumnsShowFocus(false);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A stretched last section would take a width from Qt that differs from the one the list stores.
  v.header->setStretchLastSection(false);
  v.header->setSectionsMovable(true);
  v.header->setSectionResizeMode(QHeaderView::Interactive);
  v.ApplyWidths();
  v.UpdateWindowFacts();
  tree->installEventFilter(&v);
  tree->viewport()->installEventFilter(&v);
  v.Connect();
}

// The filters come off first, so the events caused by taking the view apart don't reach it.
// Destroying the View then ends its signal connections. If the tree is already gone, that last
// step is enough.
void CReportListCtrl::Detach() {
  if (!view_) return;
  if (QTreeView* tree = view_->tree) {
    tree->removeEventFilter(view_.get());
    tree->viewport()->removeEventFilter(view_.get());
    // The model and delegate call back into this object: take them off the view.
    tree->setModel(nullptr);
    tree->setItemDelegate(new QStyledItemDelegate(tree));
    tree->setHeader(new QHeaderView(Qt::Horizontal));
  }
  view_.reset();
}

QTreeView* CReportListCtrl::GetView() const { return view_ ? view_->tree.data() : nullptr; }

}  // namespace vlmimg
