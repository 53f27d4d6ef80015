/*
 * Models a report-style list with columns, a display order, rows and per-row state, and paints it
 * through a QPainter. Columns can share the window width in the proportions recorded by
 * CaptureColumnWidths until the user drags a divider. PaintRows builds a context for one pass and
 * calls DrawItem for each visible row, which takes its colours and edges from ComputeReportRowLook
 * and its cell contents from the overridables. The sortable subclass adds a header cell drawn with
 * an arrow.
 */
#include <QPainter>
#include <algorithm>

#include "report_list_ctrl_impl.h"
#include "vlmimg/draw_helpers.h"

namespace vlmimg {
namespace {

// Stands for "no colour of its own". RGB() leaves the top byte zero, so no real colour equals it.
constexpr COLORREF kDefaultColour = 0xFFFFFFFF;

// Takes long long so that a large product is clamped before it is narrowed to int.
int ClampWidth(long long width) { return int(std::clamp<long long>(width, 0, kReportMaxColumnWidth)); }

void FillRect(QPainter* p, const RECT& r, COLORREF c) {
  if (!r.IsEmpty()) p->fillRect(ToQRect(r), ToQColor(c));
}

}  // namespace

// Decides a row's look from its state alone, without painting. Selected neighbours merge into one
// framed block: with rows 2 to 4 selected, row 2 gets the top edge, row 4 the bottom edge and row
// 3 just the sides. A disabled list takes precedence over selection and gets no selection edges.
ReportRowLook ComputeReportRowLook(const ReportRowState& s) {
  ReportRowLook look;
  look.selected = (s.itemState & ODS_SELECTED) != 0;
  const COLORREF fill = GetListColor(s.listFocused ? 1 : 3);
  if (!s.listEnabled) {
    look.text = GetSysColor(COLOR_GRAYTEXT);
    look.background = GetSysColor(COLOR_BTNFACE);
    look.perCellColours = false;
  } else if (look.selected) {
    look.text = GetSysColor(COLOR_WINDOWTEXT);
    look.background = fill;
  } else {
    look.text = GetSysColor(COLOR_WINDOWTEXT);
    look.background = GetSysColor(COLOR_WINDOW);
  }
  const bool next = look.selected && s.nextSelected;
  // Between two selected rows the separator takes the fill colour, so the block shows no gap.
  look.separator = next ? fill : GetSysColor(COLOR_BTNFACE);
  look.frame = GetListColor(s.listFocused ? 0 : 2);
  // The focus frame is for a focused row that is not selected, in a list that has the focus.
  if ((s.itemState & (ODS_FOCUS | ODS_SELECTED | ODS_NOFOCUSRECT)) == ODS_FOCUS && s.listFocused) {
    look.focusFrame = true;
    look.frame = GetListColor(2);
  } else if (look.selected && s.listEnabled) {
    look.leftRightEdges = true;
    look.topEdge = !s.prevSelected;
    look.bottomEdge = !next;
    look.edgesOverSeparator = s.separatorLines && next;
  }
  return look;
}

// Shares the available width among the columns that are not fixed, in proportion to their recorded
// widths. Recorded 100, 200 and a fixed 50 with 500 available leave D = 450 and give 150, 300 and
// -1, where -1 means leave the column alone. An empty result means nothing can be stretched.
std::vector<int> ComputeStretchedWidths(const std::vector<int>& recorded, const std::vector<bool>& fixed,
                                        int available) {
  long long F = 0, S = 0, M = 0;
  int last = -1;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const bool isFixed = i < fixed.size() && fixed[i];
    if (isFixed) {
      F += recorded[i];
    } else {
      S += recorded[i];
      // Reserves 5 per stretchable column as a floor for their sum, not for each one: 100 and 200
      // with nothing available share 10 as 3 and 7.
      M += 5;
      last = int(i);
    }
  }
  // Also keeps the division by S below from dividing by zero, and guarantees that last is a valid
  // index.
  if (S <= 0 || M == 0) return {};
  const long long D = std::max<long long>(available, F + M) - F;
  std::vector<int> widths(recorded.size(), -1);
  long long given = 0;
  for (size_t i = 0; i < recorded.size(); ++i) {
    if ((i < fixed.size() && fixed[i]) || int(i) == last) continue;
    widths[i] = ClampWidth(D * recorded[i] / S);
    given += widths[i];
  }
  // The last stretchable column takes the rounding remainder: three equal columns in 100 become
  // 33, 33 and 34.
  widths[size_t(last)] = ClampWidth(D - given);
  return widths;
}



// --- Columns ---------------------------------------------------------------------------------

int CReportListCtrl::InsertColumn(int column, const std::string& heading, int format, int width) {
  auto& cols = impl_->columns;
  column = std::clamp(column, 0, int(cols.size()));
  cols.insert(cols.begin() + column, ReportColumn{heading, format, ClampWidth(width)});
  // order holds column indexes by display position, so those at or behind the new column move up
  // by one. The new column is shown last: inserting at 1 turns {1, 0} into {2, 0, 1}.
  for (int& o : impl_->order)
    if (o >= column) ++o;
  impl_->order.push_back(column);
  // Rows may hold fewer texts than there are columns; missing ones read as empty, so short rows
  // need no change.
  for (ReportItem& item : impl_->items)
    if (int(item.texts.size()) > column) item.texts.insert(item.texts.begin() + column, std::string());
  InvalidateHeader();
  InvalidateList();
  return column;
}

BOOL CReportListCtrl::DeleteColumn(int column) {
  auto& cols = impl_->columns;
  if (column < 0 || column >= int(cols.size())) return plat::FALSE;
  cols.erase(cols.begin() + column);
  auto& order = impl_->order;
  // The index must go before the others are lowered. Deleting 1 from {2, 1, 0} gives {2, 0} and
  // then {1, 0}; lowering first would give {1, 1, 0} and lose both.
  order.erase(std::remove(order.begin(), order.end(), column), order.end());
  for (int& o : order)
    if (o > column) --o;
  for (ReportItem& item : impl_->items)
    if (int(item.texts.size()) > column) item.texts.erase(item.texts.begin() + column);
  InvalidateHeader();
  InvalidateList();
  return plat::TRUE;
}

int CReportListCtrl::GetColumnCount() const { return int(impl_->columns.size()); }

int CReportListCtrl::GetColumnWidth(int column) const {
  if (column < 0 || column >= GetColumnCount()) return 0;
  return impl_->columns[size_t(column)].width;
}

BOOL CReportListCtrl::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return plat::FALSE;
  impl_->columns[size_t(column)].width = ClampWidth(width);
  InvalidateHeader();
  InvalidateList();
  return plat::TRUE;
}

std::string CReportListCtrl::GetColumnHeading(int column) const {
  if (column < 0 || column >= GetColumnCount()) return {};
  return impl_->columns[size_t(column)].heading;
}

int CReportListCtrl::GetColumnFormat(int column) const {
  if (column < 0 || column >= GetColumnCount()) return LVCFMT_LEFT;
  return impl_->columns[size_t(column)].format;
}

std::vector<int> CReportListCtrl::GetColumnOrder() const { return impl_->order; }

// Accepts a permutation of the column indexes and nothing else. With the size checked, refusing
// repeats and out-of-range values is enough: {0, 0, 2} fails at the second 0. A refused order
// changes nothing.
BOOL CReportListCtrl::SetColumnOrder(const std::vector<int>& order) {
  if (int(order.size()) != GetColumnCount()) return plat::FALSE;
  std::vector<bool> seen(order.size());
  for (int c : order) {
    if (c < 0 || c >= int(order.size()) || seen[size_t(c)]) return plat::FALSE;
    seen[size_t(c)] = true;
  }
  impl_->order = order;
  InvalidateHeader();
  InvalidateList();
  return plat::TRUE;
}

// --- Rows ------------------------------------------------------------------------------------

void CReportListCtrl::OnItemChanged(int item, UINT oldState, UINT newState) {
  const UINT changed = oldState ^ newState;
  // The whole list is invalidated because a row's selection also changes the edges and separator
  // of its neighbours.
  if (changed & LVIS_SELECTED) InvalidateList();
  // Moving the focus alone counts as a selection change for the overridable.
  if (changed & (LVIS_SELECTED | LVIS_FOCUSED)) OnSelectionChanged();
}

std::string CReportListCtrl::GetItemText(int item, int column) const {
  if (item < 0 || item >= GetItemCount() || column < 0) return {};
  const auto& texts = impl_->items[size_t(item)].texts;
  return column < int(texts.size()) ? texts[size_t(column)] : std::string();
}

BOOL CReportListCtrl::SetItemText(int item, int column, const std::string& text) {
  // Column 0 is accepted even before a column exists, so rows can be given their text first.
  if (item < 0 || item >= GetItemCount() || column < 0 || column >= std::max(1, GetColumnCount()))
    return plat::FALSE;
  auto& texts = impl_->items[size_t(item)].texts;
  if (int(texts.size()) <= column) texts.resize(size_t(column) + 1);
  texts[size_t(column)] = text;
  InvalidateList();
  return plat::TRUE;
}

BOOL CReportListCtrl::SetItemData(int item, std::uintptr_t data) {
  if (item < 0 || item >= GetItemCount()) return plat::FALSE;
  impl_->items[size_t(item)].data = data;
  return plat::TRUE;
}

std::uintptr_t CReportListCtrl::GetItemData(int item) const {
  if (item < 0 || item >= GetItemCount()) return 0;
  return impl_->items[size_t(item)].data;
}

int CReportListCtrl::GetItemCount() const { return int(impl_->items.size()); }

UINT CReportListCtrl::GetItemState(int item, UINT mask) const {
  if (item < 0 || item >= GetItemCount()) return 0;
  return impl_->items[size_t(item)].state & mask;
}

int CReportListCtrl::GetSelectedCount() const {
  return int(std::count_if(impl_->items.begin(), impl_->items.end(),
                           [](const ReportItem& i) { return (i.state & LVIS_SELECTED) != 0; }));
}

// --- Window facts ----------------------------------------------------------------------------

void CReportListCtrl::SetWindowWidth(int width) { impl_->windowWidth = std::max(0, width); }
int CReportListCtrl::GetWindowWidth() const { return impl_->windowWidth; }
// Like the other setters here, this just stores the facts; column widths follow at the next
// StretchColumns.
void CReportListCtrl::SetVerticalScrollBar(bool shown, int width) {
  impl_->vscroll = shown;
  impl_->vscrollWidth = std::max(0, width);
}
void CReportListCtrl::SetEdgeWidth(int width) { impl_->edgeWidth = std::max(0, width); }
void CReportListCtrl::SetEnabled(bool enabled) { impl_->enabled = enabled; }
bool CReportListCtrl::IsEnabled() const { return impl_->enabled; }
void CReportListCtrl::SetFocused(bool focused) { impl_->focused = focused; }
bool CReportListCtrl::IsFocused() const { return impl_->focused; }
void CReportListCtrl::SetTextMeasure(std::function<int(const std::string&)> measure) {
  // An empty function is ignored, since FitColumnToContent calls measure without testing it.
  if (measure) impl_->measure = std::move(measure);
}

// --- Stretching and fitting ------------------------------------------------------------------

void CReportListCtrl::CaptureColumnWidths() {
  // A count above zero is also the switch that turns stretching on.
  impl_->capturedCount = GetColumnCount();
  impl_->recorded.assign(size_t(impl_->capturedCount), 0);
  for (int i = 0; i < impl_->capturedCount; ++i) impl_->recorded[size_t(i)] = GetColumnWidth(i);
  StretchColumns();
}

void CReportListCtrl::StretchColumns() {
  // Columns may have been deleted since the capture, so the smaller count applies.
  const int count = std::min(impl_->capturedCount, GetColumnCount());
  if (count <= 0) return;
  // Stretching starts from the recorded widths, not the current ones, so rounding does not build
  // up over many resizes.
  std::vector<int> recorded(impl_->recorded.begin(), impl_->recorded.begin() + count);
  std::vector<bool> fixed(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) fixed[size_t(i)] = IsFixedWidthColumn(i) != plat::FALSE;
  // A window of 400 with edges of 2 and a visible scroll bar of 17 leaves 379.
  const int available =
      impl_->windowWidth - 2 * impl_->edgeWidth - (impl_->vscroll ? impl_->vscrollWidth : 0);
  const std::vector<int> widths = ComputeStretchedWidths(recorded, fixed, available);
  // Restores the earlier value instead of false, because OnSize has already set the flag when it
  // calls this.
  const bool was = impl_->stretching;
  impl_->stretching = true;  // the view must not take these as the user's drags
  for (int i = 0; i < int(widths.size()); ++i)
    if (widths[size_t(i)] >= 0) SetColumnWidth(i, widths[size_t(i)]);
  impl_->stretching = was;
}

bool CReportListCtrl::IsStretching() const { return impl_->capturedCount > 0; }
const std::vector<int>& CReportListCtrl::GetRecordedWidths() const { return impl_->recorded; }

void CReportListCtrl::OnSize(UINT type, int cx, int cy) {
  // Sizes reported during a stretch are ignored, which prevents recursion. The width comes from
  // windowWidth, so SetWindowWidth has to be called before this.
  if (impl_->capturedCount > 0 && !impl_->stretching) {
    impl_->stretching = true;
    StretchColumns();
    impl_->stretching = false;
  }
}

// A width set by the user ends the stretching until CaptureColumnWidths is called again.
void CReportListCtrl::OnHeaderBeginTrack() { impl_->capturedCount = 0; }

void CReportListCtrl::OnHeaderDividerDoubleClick(int column) {
  impl_->capturedCount = 0;
  FitColumnToContent(column);
}

// Uses the width an override offers, or measures when GetBestColumnWidth is negative, as in the
// base class. A heading of 50 counts as 54; with a widest cell text of 60 the column becomes 69. A
// list without rows keeps its width.
void CReportListCtrl::FitColumnToContent(int column) {
  if (column < 0 || column >= GetColumnCount()) return;
  int width = GetBestColumnWidth(column);
  if (width < 0) {
    if (GetItemCount() == 0) return;
    int widest = impl_->measure(GetColumnHeading(column).substr(0, 256)) + 4;
    std::string text;
    for (int i = 0; i < GetItemCount(); ++i) {
      // Cleared for each row, so an override that leaves the string alone does not pass on the
      // previous row's text.
      text.clear();
      GetCellText(i, GetItemData(i), column, text);
      widest = std::max(widest, impl_->measure(text));
    }
    width = widest + 9;
  }
  SetColumnWidth(column, width);
}

ImageList* CReportListCtrl::EnsureSmallImageList() {
  if (impl_->smallImages) return impl_->smallImages.get();
  impl_->smallImages = std::make_unique<ImageList>();
  impl_->smallImages->Create(16, 16);
  InvalidateList();
  return nullptr;
}

// --- Painting --------------------------------------------------------------------------------

void CReportListCtrl::PaintRows(QPainter* painter, const RECT& client, int topItem, int rowHeight) {
  // An existing context means a pass is already running, so a nested call is refused.
  if (!painter || rowHeight <= 0 || impl_->paint) return;
  impl_->paint = std::make_unique<ReportPaintContext>();
  ReportPaintContext& ctx = *impl_->paint;
  ctx.listFocused = impl_->focused;
  ctx.listDisabled = !impl_->enabled;
  ctx.clipLeft = 0;
  ctx.clipRight = client.Width();
  ctx.order.assign(impl_->order.begin(), impl_->order.begin() + std::min<size_t>(impl_->order.size(), kReportMaxPaintColumns));
  // Holds the running left edges in display order, one more than the columns: widths 50 and 80
  // give 0, 50, 130.
  ctx.edges.assign(1, 0);
  for (int c : ctx.order) ctx.edges.push_back(ctx.edges.back() + GetColumnWidth(c));
  painter->save();
  painter->translate(client.left, client.top);
  // Runs while a row's top is inside the client area, so a partly visible last row is painted too.
  for (int item = std::max(0, topItem), y = 0; item < GetItemCount() && y < client.Height(); ++item, y += rowHeight) {
    DRAWITEMSTRUCT dis;
    dis.itemID = item;
    dis.CtlType = plat::ODT_LISTVIEW;
    dis.rcItem = ToQRect(RECT{0, y, ctx.edges.back(), y + rowHeight});
    dis.hDC = painter;
    dis.itemData = GetItemData(item);
    const UINT state = GetItemState(item, LVIS_SELECTED | LVIS_FOCUSED);
    if (state & LVIS_SELECTED) dis.itemState |= ODS_SELECTED;
    if (state & LVIS_FOCUSED) dis.itemState |= ODS_FOCUS;
    DrawItem(&dis);
  }
  painter->restore();
  // DrawItem does nothing without a context, so calls outside a pass have no effect.
  impl_->paint.reset();
}

// Paints one row in layers: separator, cell backgrounds, texts, then the frame on top. It works
// only within PaintRows, whose context supplies the column edges and remembers the row drawn
// before.
void CReportListCtrl::DrawItem(DRAWITEMSTRUCT* dis) {
  ReportPaintContext* ctx = impl_->paint.get();
  if (!ctx || !dis || !dis->hDC) return;
  QPainter* p = dis->hDC;
  const int row = dis->itemID;
  ReportRowState state;
  state.listFocused = ctx->listFocused;
  state.listEnabled = !ctx->listDisabled;
  state.separatorLines = separatorLines != plat::FALSE;
  state.itemState = dis->itemState;
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  // Behind the last row GetItemState returns 0, so that row counts as having no selected neighbour
  // below.
  if (selected) state.nextSelected = GetItemState(row + 1, LVIS_SELECTED) != 0;
  if (row > 0) {
    // Rows normally arrive in sequence and reuse the state just drawn; the first row of a pass has
    // to look up the one above it.
    state.prevSelected = ctx->previousRow == row - 1 ? ctx->previousSelected : GetItemState(row - 1, LVIS_SELECTED) != 0;
  }
  const ReportRowLook look = ComputeReportRowLook(state);

  RECT rc = FromQRect(dis->rcItem);
  if (state.separatorLines) {
    FillRect(p, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, look.separator);
    // The separator takes the row's lowest pixel line, and the cells must stay off it.
    rc.bottom -= 1;
  }
  p->save();
  const QFont rowFont = p->font();
  bool emphasised = false;
  COLORREF lastColour = kDefaultColour;
  const int sortColumn = GetSortColumn();
  for (size_t i = 0; i + 1 < ctx->edges.size(); ++i) {
    const int column = ctx->order[i];
    RECT cell{rc.left + ctx->edges[i], rc.top, rc.left + ctx->edges[i + 1], rc.bottom};
    // Skips columns outside the clip range and those of zero width.
    if (cell.right < std::max(0, ctx->clipLeft) || cell.left >= ctx->clipRight || cell.right <= cell.left) continue;
    COLORREF background = look.background;
    // Selection hides the tint of the sort column.
    if (column == sortColumn && !selected) background = GetListColor(5);
    bool separatorDrawn = false;
    if (state.separatorLines && !selected) {
      FillRect(p, RECT{cell.right - 1, cell.top, cell.right, cell.bottom}, GetSysColor(COLOR_BTNFACE));
      cell.right -= 1;
      separatorDrawn = true;
    }
    FillRect(p, cell, background);
    RECT textRect = cell;
    // The text rectangle loses one pixel with or without a divider, so the text does not shift
    // when a row is selected.
    if (!separatorDrawn) textRect.right -= 1;
    // An override returning true has drawn the cell contents over the filled background. It should
    // put the painter's pen and font back, because the loop sets them again only when it sees a
    // change.
    if (DrawCell(dis->itemData, column, dis, &textRect)) continue;
    std::string text;
    GetCellText(row, dis->itemData, column, text);
    if (text.empty()) continue;
    const bool right = GetColumnAlign(column) == 1;
    if (IsCellBold(dis->itemData, column)) {
      // The bold font is prepared once per pass, at the first cell that needs it.
      if (!ctx->emphasis) {
        QFont f = rowFont;
        AdjustBoldFont(&f);
        ctx->emphasis = f;
      }
      p->setFont(*ctx->emphasis);
      emphasised = true;
    } else if (emphasised) {
      p->setFont(rowFont);
      emphasised = false;
    }
    // A disabled list ignores the cells' own colours; otherwise an override returning the default
    // value gets the row's text colour.
    COLORREF colour = look.perCellColours ? GetCellTextColor(row, dis->itemData, column) : kDefaultColour;
    if (colour == kDefaultColour) colour = look.text;
    if (colour != lastColour) {
      p->setPen(ToQColor(colour));
      lastColour = colour;
    }
    GdiDrawText(p, text, &textRect, right ? kCellTextRight : kCellTextLeft, 4, right ? 4 : 1);
  }
  p->restore();

  if (look.focusFrame) {
    p->save();
    p->setPen(ToQColor(look.frame));
    p->setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel past the given width and height, so 100 by 20 is passed as
    // 99 by 19 to stay inside the row.
    p->drawRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1));
    p->restore();
  } else if (look.leftRightEdges) {
    // rc.bottom lies above the separator, so the sides reach one pixel further to join the
    // selected row below.
    const LONG sideBottom = look.edgesOverSeparator ? rc.bottom + 1 : rc.bottom;
    FillRect(p, RECT{rc.left, rc.top, rc.left + 1, sideBottom}, look.frame);
    FillRect(p, RECT{rc.right - 1, rc.top, rc.right, sideBottom}, look.frame);
    if (look.topEdge) FillRect(p, RECT{rc.left, rc.top, rc.right, rc.top + 1}, look.frame);
    if (look.bottomEdge) FillRect(p, RECT{rc.left, rc.bottom - 1, rc.right, rc.bottom}, look.frame);
  }
  ctx->previousRow = row;
  ctx->previousSelected = selected;
}

// --- Overridables ----------------------------------------------------------------------------

void CReportListCtrl::GetCellText(int item, std::uintptr_t, int column, std::string& text) {
  text = GetItemText(item, column);
}
int CReportListCtrl::GetColumnAlign(int column) { return GetColumnFormat(column) == LVCFMT_RIGHT ? 1 : 0; }
BOOL CReportListCtrl::DrawCell(std::uintptr_t, int, DRAWITEMSTRUCT*, RECT*) { return plat::FALSE; }
void CReportListCtrl::OnSelectionChanged() {}
// A negative width tells FitColumnToContent to measure the texts itself.
int CReportListCtrl::GetBestColumnWidth(int) { return -1; }
BOOL CReportListCtrl::IsCellBold(std::uintptr_t, int) { return plat::FALSE; }
void CReportListCtrl::AdjustBoldFont(QFont*) {}
COLORREF CReportListCtrl::GetCellTextColor(int, std::uintptr_t, int) { return kDefaultColour; }
// No column has index -1, so nothing is tinted as sorted.
int CReportListCtrl::GetSortColumn() { return -1; }
BOOL CReportListCtrl::GetSortDescending() { return plat::FALSE; }
BOOL CReportListCtrl::IsFixedWidthColumn(int) { return plat::FALSE; }
bool CReportListCtrl::IsHeaderItemOwnerDrawn(int) const { return false; }
void CReportListCtrl::DrawHeaderItem(DRAWITEMSTRUCT*) {}

// --- Sortable ----------------------------------------------------------------------------------

CSortableReportListCtrl::CSortableReportListCtrl() = default;
CSortableReportListCtrl::~CSortableReportListCtrl() = default;

void CSortableReportListCtrl::SetSortColumn(int column, BOOL descending) {
  // The arrow images are loaded at the first call, with magenta as the transparent colour.
  if (arrows_.GetImageCount() == 0) {
    arrows_.Create(9, 8);
    arrows_.Add(LoadPictureResource("BITMAP", kSortArrowsResource), RGB(255, 0, 255));
  }
  const bool changed = column != sortColumn_;
  if (changed) {
    bool any = false;
    for (size_t i = 0; i < ownerDrawn_.size(); ++i) any = any || ownerDrawn_[i];
    // Resets the marks to the present column count, so at most one is set afterwards. A column of
    // -1 just removes the old mark.
    ownerDrawn_.assign(size_t(std::max(0, GetColumnCount())), false);
    if (any) InvalidateHeader();
    InvalidateList();
  }
  sortColumn_ = column;
  descending_ = descending;
  if (changed && column >= 0 && column < GetColumnCount()) {
    ownerDrawn_[size_t(column)] = true;
    InvalidateHeader();
  }
}

bool CSortableReportListCtrl::IsHeaderItemOwnerDrawn(int column) const {
  // The size test covers columns added after the marks were last reset.
  return column >= 0 && column < int(ownerDrawn_.size()) && ownerDrawn_[size_t(column)];
}

// itemID is the column index here, not a row.
void CSortableReportListCtrl::DrawHeaderItem(DRAWITEMSTRUCT* item) {
  if (!item) return;
  DrawHeaderItemText(item, &arrows_, descending_, GetColumnHeading(item->itemID),
                     GetColumnFormat(item->itemID) == LVCFMT_RIGHT);
}

}  // namespace vlmimg
