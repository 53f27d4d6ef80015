#pragma once
// The list view that the album list control fills and draws: a headless model of a report or icon
// list (rows with their 32-bit item data and state bits, the column array with its display order,
// widths and header formats, the scroll position, the row height, hit tests) that tells its
// owner about changes through plain callbacks. The control's own list view object
// (CAlbumListView) derives from it; a thin Qt widget (AlbumListWidget) paints from it and turns
// Qt input into the handlers, so every behaviour is testable without a display.
//
// Coordinates are those of the rows area (the widget's viewport, below the header): row 0 of a
// report list scrolled to the top starts at y = 0.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plat/types.h"

class QMimeData;
class QPainter;

namespace tarvik {

class CTarvikListCtrl;

// Row state bits (the list view's LVIS_* values).
inline constexpr plat::UINT LVIS_FOCUSED = 0x0001;
inline constexpr plat::UINT LVIS_SELECTED = 0x0002;
inline constexpr plat::UINT LVIS_DROPHILITED = 0x0008;
inline constexpr plat::UINT LVIS_STATEMASK = LVIS_FOCUSED | LVIS_SELECTED | LVIS_DROPHILITED;

// GetNextItem flags (LVNI_*).
inline constexpr plat::UINT LVNI_ALL = 0x0000;
inline constexpr plat::UINT LVNI_FOCUSED = 0x0001;
inline constexpr plat::UINT LVNI_SELECTED = 0x0002;
inline constexpr plat::UINT LVNI_ABOVE = 0x0100;
inline constexpr plat::UINT LVNI_BELOW = 0x0200;

// Column alignment and header item flags.
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int HDF_OWNERDRAW = 0x8000;

// The child id of the list view inside the control.
inline constexpr int kListViewId = 1001;

enum class ListViewMode { Report, Icon };

struct ListViewColumn {
  std::string title;
  int width = 0;
  int format = LVCFMT_LEFT;  // LVCFMT_* of the cells
  int headerFormat = 0;      // HDF_OWNERDRAW when the control draws the header item (sort mark)
};

class ListViewModel {
 public:
  // What the list tells its owner. Every callback may be empty.
  struct Notifications {
    // A row's state bits are about to change; false keeps the old state (LVN_ITEMCHANGING).
    std::function<bool(int row, plat::UINT oldState, plat::UINT newState)> itemChanging;
    // A row's state bits changed (LVN_ITEMCHANGED).
    std::function<void(int row, plat::UINT oldState, plat::UINT newState)> itemChanged;
    // This area of the rows must be painted again (invalidation; the widget schedules it).
    std::function<void(const QRect& area)> invalidate;
    // Pending invalidations must be painted now (UpdateWindow).
    std::function<void()> update;
    // Rows, columns, sizes or the scroll position changed: scroll bars and header follow.
    std::function<void()> layoutChanged;
  };
  Notifications notify;

  ListViewModel() = default;
  virtual ~ListViewModel() = default;
  ListViewModel(const ListViewModel&) = delete;
  ListViewModel& operator=(const ListViewModel&) = delete;

  // The window's life: Create sets the mode and makes the list exist; Destroy removes every row
  // and column and makes it not exist (IsWindow false), as destroying the window does.
  void Create(ListViewMode mode, QSize clientSize);
  void Destroy();
  bool IsWindow() const { return exists_; }
  ListViewMode Mode() const { return mode_; }

  // Rows.
  int GetItemCount() const { return static_cast<int>(rows_.size()); }
  // Inserts at `index` (at the end when index is out of range); returns the new row's index. A
  // state with LVIS_FOCUSED takes the focus from the row that had it. No notification is sent for
  // the inserted state.
  int InsertItem(int index, plat::DWORD itemData, plat::UINT state = 0);
  bool DeleteItem(int row);
  void DeleteAllItems();
  plat::DWORD GetItemData(int row) const;
  bool SetItemData(int row, plat::DWORD itemData);
  plat::UINT GetItemState(int row, plat::UINT mask) const;
  // Changes the bits of `mask` to those of `state`, for one row or for every row (row -1), with
  // the changing/changed notifications for rows whose bits really change. Setting LVIS_FOCUSED
  // takes it from the row that had it.
  bool SetItemState(int row, plat::UINT state, plat::UINT mask);
  // The next row after `start` (-1: from the first) with all bits of `flags` (LVNI_SELECTED,
  // LVNI_FOCUSED; LVNI_ALL any row), or -1.
  int GetNextItem(int start, plat::UINT flags) const;
  int GetSelectedCount() const;
  // The first row whose item data is `itemData` at or after `start`, or -1.
  int FindItemData(plat::DWORD itemData, int start = 0) const;

  // Columns, by column index (insertion order); the display order is a permutation of them.
  int InsertColumn(int index, const ListViewColumn& column);
  bool DeleteColumn(int index);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const ListViewColumn* GetColumn(int index) const;
  int GetColumnWidth(int index) const;
  bool SetColumnWidth(int index, int width);
  bool SetHeaderFormat(int index, int headerFormat);
  std::vector<int> GetColumnOrder() const { return order_; }
  // Refused unless `order` is a permutation of the column indexes.
  bool SetColumnOrder(std::span<const int> order);
  // Column index at a display position, or -1.
  int ColumnAtPosition(int position) const;
  // Display position of a column index, or -1.
  int PositionOfColumn(int index) const;
  // Sum of the column widths (the report row's width).
  int TotalColumnWidth() const;

  // Geometry.
  QSize ClientSize() const { return client_; }
  void SetClientSize(QSize size);
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int height);
  QSize IconSpacing() const { return iconSpacing_; }
  void SetIconSpacing(QSize spacing);
  int HeaderHeight() const { return mode_ == ListViewMode::Report ? headerHeight_ : 0; }
  void SetHeaderHeight(int height) { headerHeight_ = height; }
  // Icon view: cells per line of the client width (at least 1).
  int IconsPerLine() const;
  // Report view: the first visible row. Icon view: the first cell of the first visible line.
  int GetTopIndex() const;
  // Scrolls so that `line` (a row, or an icon line) is the first visible one, within range.
  void SetTopLine(int line);
  int TopLine() const { return topLine_; }
  int LineCount() const;
  // Whole lines that fit the client height (at least 1).
  int GetCountPerPage() const;
  // Scrolls by whole lines (negative: up), within range.
  void Scroll(int lines);
  int ScrollX() const { return scrollX_; }
  void SetScrollX(int x);
  // Scrolls the least needed so the row is entirely visible (partial: partly is enough).
  void EnsureVisible(int row, bool partialOk);
  // The row's bounds (report: the whole row across every column; icon: the cell).
  QRect GetItemRect(int row) const;
  // Icon view: the picture part of the cell (the cell without the caption lines); report: bounds.
  QRect GetIconRect(int row) const;
  // Report view: the cell of a column index in a row.
  QRect GetSubItemRect(int row, int column) const;
  // The row under a point of the rows area, or -1; `column` gets the column index under it.
  int HitTest(QPoint point, int* column = nullptr) const;

  // The list's own mouse and keyboard selection: a click selects the row alone (Ctrl toggles it,
  // Shift selects the range from the anchor) and focuses it; a click outside every row clears the
  // selection. Arrow, page and Home/End keys move the focus with the selection (Shift extends it).
  void ClickRow(int row, Qt::KeyboardModifiers modifiers);
  bool NavigateKey(int key, Qt::KeyboardModifiers modifiers);

  // Redrawing: while off, invalidations are collected into one and sent when it is turned on.
  void SetRedraw(bool on);
  bool RedrawOn() const { return redraw_; }
  void InvalidateRect(const QRect& area);
  void InvalidateAll();
  void UpdateWindow();

 private:
  struct Row {
    plat::DWORD data = 0;
    plat::UINT state = 0;
  };
  bool ValidRow(int row) const { return row >= 0 && row < GetItemCount(); }
  void ChangeState(int row, plat::UINT state, plat::UINT mask);
  void ClampTop();
  void LayoutChanged();

  bool exists_ = false;
  ListViewMode mode_ = ListViewMode::Report;
  std::vector<Row> rows_;
  std::vector<ListViewColumn> columns_;
  std::vector<int> order_;
  QSize client_{0, 0};
  int itemHeight_ = 17;
  int headerHeight_ = 20;
  QSize iconSpacing_{96, 110};
  int topLine_ = 0;
  int scrollX_ = 0;
  int anchor_ = -1;
  bool redraw_ = true;
  bool pendingInvalidate_ = false;
  QRect pendingArea_;
};

// The control's list view: the list plus the handlers the control gives it. It keeps a back
// pointer to its control; the control owns it.
class CAlbumListView : public ListViewModel {
 public:
  explicit CAlbumListView(CTarvikListCtrl* control) : control_(control) {}
  CTarvikListCtrl* Control() const { return control_; }

  // colours: set by Redraw so that the next paint reads the list colours again
  bool coloursStale = true;

  // ---- selection and record queries (D)
  // Invalidates the row's bounds (erased).
  void InvalidateRow(int row);
  // Invalidates every selected row that is visible.
  void InvalidateSelectedRows();

  // ---- painting (F)
  // The list view's paint: report rows through the control's row drawing, or the thumbnail view.
  void OnPaint(QPainter& painter, const QRect& updateArea);
  // Background of the rows area outside any row.
  void OnEraseBackground(QPainter& painter, const QRect& area);
  // The list colour scheme as the last paint read it (entries 0..11).
  std::array<std::uint32_t, 12> colours{};
  // Whether the list has the keyboard focus (its widget's, false without one).
  bool HasFocus() const;
  // The thumbnail view's paint of the cells that overlap the area, and of one cell.
  void PaintThumbnails(QPainter& painter, const QRect& area);
  void PaintThumbnailCell(QPainter& painter, int index, const QRect& cell, int cellsPerRow,
                          std::span<const int> selected);

  // ---- input, sets and ratings (F)
  // mode 0 toggles, 1 expands only, 2 collapses only; TRUE when the set changed.
  plat::BOOL ToggleSet(int row, int mode);
  // The row whose expand glyph lies under the point, or -1.
  int HitTestGlyph(QPoint point) const;
  // Each answers true when it handled the event (false: the list's default handling runs).
  bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
  bool OnLButtonDown(QPoint point, Qt::KeyboardModifiers modifiers);
  bool OnLButtonDblClk(QPoint point, Qt::KeyboardModifiers modifiers);
  void OnMouseMove(QPoint point, Qt::KeyboardModifiers modifiers);
  void OnMouseLeave();
  // The cursor over a point (the hand over covers that open with one click).
  Qt::CursorShape OnSetCursor(QPoint point) const;
  void OnTimer(int timerId);

  // hover state (F)
  bool hoverActive = false;
  int hoverRow = -1;
  int hoverColumn = -1;
  int hoverTimer = 0;
  QPoint hoverPoint;  // where the pointer was last seen over the rows
  // The rating cell (report views) under a point: its row and column index.
  bool HitCell(QPoint point, int* row, int* column) const;
  // Ends an active hover without writing and stops its timer.
  void EndHover();

 private:
  CTarvikListCtrl* control_;
};

// The subclass of the list view's header in the report views: the header's items are the list's
// columns (ListViewModel keeps their order, widths and formats); this object adds the handlers.
class CAlbumHeaderCtrl {
 public:
  explicit CAlbumHeaderCtrl(CTarvikListCtrl* control) : control_(control) {}
  CTarvikListCtrl* Control() const { return control_; }
  // Whether the header is subclassed (report views only).
  bool subclassed = false;

  // ---- header geometry (E)
  // The display position under a header x coordinate (rows-area x, scrolled), or -1.
  int PositionAt(int x) const;
  // The display position whose right edge lies within 4 pixels of x (a width drag), or -1.
  int DividerAt(int x) const;
  // ---- column drag (E)
  // The boundary between columns nearest to x, as the display position of the column right of
  // it (the column count for the right edge of the last one); -1 without columns.
  int BoundaryAt(int x) const;
  // The display position that the column dragged from `from` takes when it is let go at x;
  // `from` itself when it stays where it is.
  int DropPositionAt(int from, int x) const;
  // Moves the column at display position `from` to display position `to` and tells the control;
  // false when nothing moved.
  bool MoveColumn(int from, int to);

  // ---- painting (F)
  // Draws the owner-drawn header item (the sort column with its sort mark).
  void DrawItem(QPainter& painter, int column, const QRect& area);
  // ---- input (F)
  void OnLButtonDblClk(QPoint point);
  // Set while a divider double-click sizes a column to its content.
  bool doubleClicking = false;

 private:
  CTarvikListCtrl* control_;
};

// The drop target of the list view: forwards the drag calls to the control. Effects are the
// DROPEFFECT_* bits.
inline constexpr plat::DWORD DROPEFFECT_NONE = 0;
inline constexpr plat::DWORD DROPEFFECT_COPY = 1;
inline constexpr plat::DWORD DROPEFFECT_MOVE = 2;
inline constexpr plat::DWORD DROPEFFECT_LINK = 4;

class CAlbumListDropTarget {
 public:
  explicit CAlbumListDropTarget(CTarvikListCtrl* control) : control_(control) {}
  plat::DWORD OnDragEnter(const QMimeData* data, QPoint point);
  plat::DWORD OnDragOver(const QMimeData* data, QPoint point);
  void OnDragLeave();
  bool OnDrop(const QMimeData* data, QPoint point);
  plat::DWORD OnDragScroll(QPoint point);

 private:
  CTarvikListCtrl* control_;
};

}  // namespace tarvik
