#pragma once
// The owner-drawn report list. The object holds the list's columns and rows and every rule of
// its look: a tinted selection whose one-pixel frame joins adjacent selected rows, separator
// lines, a tinted sort column, per-cell text, alignment, colour and emphasis from virtual
// operations, columns stretched in proportion to recorded widths, and a column fitted to its
// content on a divider double-click. It paints onto any QPainter (PaintRows) and, attached to a
// QTreeView of a dialog, drives that view: the view shows the rows, the object draws them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vlmimg/export.h"
#include "vlmimg/image_list.h"
#include "vlmimg/ui_types.h"

class QFont;
class QPainter;
class QTreeView;

namespace vlmimg {

// Item states.
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
// Column formats.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

inline constexpr int kReportMaxPaintColumns = 64;
inline constexpr int kReportMaxColumnWidth = 32767;

// Text layouts of a cell.
inline constexpr UINT kCellTextRight = DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
inline constexpr UINT kCellTextLeft = DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;

// How one row is drawn: colours and the parts of its selection outline.
struct ReportRowLook {
  COLORREF text = 0;
  COLORREF background = 0;
  bool selected = false;
  COLORREF separator = 0;      // the bottom pixel line (with separator lines)
  bool focusFrame = false;     // 1-pixel frame in list colour 2 around the row
  bool leftRightEdges = false; // the selection outline's sides
  bool topEdge = false;
  bool bottomEdge = false;
  bool edgesOverSeparator = false;  // the sides reach down over the separator line
  COLORREF frame = 0;          // colour of the selection outline
  bool perCellColours = true;  // a disabled list ignores the cells' own colours
};
struct ReportRowState {
  bool listFocused = false;
  bool listEnabled = true;
  bool separatorLines = true;
  UINT itemState = 0;  // ODS_*
  bool prevSelected = false;
  bool nextSelected = false;
};
// The rules of DrawItem for one row, without drawing.
VLMIMG_API ReportRowLook ComputeReportRowLook(const ReportRowState& state);

// Widths for the stretched columns: recorded widths, which columns are fixed, and the available
// width. The last non-fixed column takes the remainder. Empty when nothing stretches.
VLMIMG_API std::vector<int> ComputeStretchedWidths(const std::vector<int>& recorded, const std::vector<bool>& fixed,
                                                   int available);

class VLMIMG_API CReportListCtrl {
 public:
  CReportListCtrl();
  virtual ~CReportListCtrl();
  CReportListCtrl(const CReportListCtrl&) = delete;
  CReportListCtrl& operator=(const CReportListCtrl&) = delete;

  // --- Columns and rows (the list-control part) ---
  int InsertColumn(int column, const std::string& heading, int format = LVCFMT_LEFT, int width = 80);
  BOOL DeleteColumn(int column);
  int GetColumnCount() const;
  int GetColumnWidth(int column) const;  // 0 for an unknown column
  BOOL SetColumnWidth(int column, int width);
  std::string GetColumnHeading(int column) const;
  int GetColumnFormat(int column) const;
  // Display order: column indexes left to right.
  std::vector<int> GetColumnOrder() const;
  BOOL SetColumnOrder(const std::vector<int>& order);

  int InsertItem(int item, const std::string& text, std::uintptr_t data = 0);
  BOOL SetItemText(int item, int column, const std::string& text);
  std::string GetItemText(int item, int column) const;
  BOOL SetItemData(int item, std::uintptr_t data);
  std::uintptr_t GetItemData(int item) const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();
  int GetItemCount() const;
  UINT GetItemState(int item, UINT mask) const;
  BOOL SetItemState(int item, UINT state, UINT mask);
  int GetSelectedCount() const;

  // --- Window facts that the rules read (the attached view keeps them current) ---
  void SetWindowWidth(int width);
  int GetWindowWidth() const;
  void SetVerticalScrollBar(bool shown, int width);
  void SetEdgeWidth(int width);  // SM_CXEDGE, 2 by default
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void SetFocused(bool focused);
  bool IsFocused() const;
  // Text widths for fitting a column; the view measures in its font, headless callers may set
  // their own measure (7 pixels a byte by default).
  void SetTextMeasure(std::function<int(const std::string&)> measure);

  // --- Behaviour ---
  BOOL separatorLines = plat::TRUE;
  // Records the present widths as proportions and stretches at once; stretching then follows
  // every size change until a divider is dragged or double-clicked.
  void CaptureColumnWidths();
  void StretchColumns();
  bool IsStretching() const;
  const std::vector<int>& GetRecordedWidths() const;
  void OnSize(UINT type, int cx, int cy);
  void OnHeaderBeginTrack();
  void OnHeaderDividerDoubleClick(int column);
  void FitColumnToContent(int column);
  // Makes the small image list (16 x 16) and returns the one before (null the first time).
  ImageList* EnsureSmallImageList();
  int GetRowHeight() const;

  // --- Painting ---
  // Draws the rows that meet the client rectangle, `topItem` at its top, into any painter.
  void PaintRows(QPainter* painter, const RECT& client, int topItem, int rowHeight);
  // One row; only inside a paint (PaintRows or the attached view's paint).
  virtual void DrawItem(DRAWITEMSTRUCT* item);

  // --- Overridables ---
  virtual void GetCellText(int item, std::uintptr_t data, int column, std::string& text);
  virtual int GetColumnAlign(int column);  // 1 right-aligned
  virtual BOOL DrawCell(std::uintptr_t data, int column, DRAWITEMSTRUCT* item, RECT* textRect);
  virtual void OnSelectionChanged();
  virtual int GetBestColumnWidth(int column);  // negative: measure
  virtual BOOL IsCellBold(std::uintptr_t data, int column);
  virtual void AdjustBoldFont(QFont* font);
  virtual COLORREF GetCellTextColor(int item, std::uintptr_t data, int column);  // 0xFFFFFFFF: the row's
  virtual int GetSortColumn();
  virtual BOOL GetSortDescending();
  virtual BOOL IsFixedWidthColumn(int column);
  // Called when the list or its header must repaint (the view repaints; tests count).
  virtual void InvalidateList();
  virtual void InvalidateHeader();
  // Header items that this list draws itself (the sortable list's sort column).
  virtual bool IsHeaderItemOwnerDrawn(int column) const;
  virtual void DrawHeaderItem(DRAWITEMSTRUCT* item);

  // --- The view ---
  // Drives a dialog's tree view (not owned) as this list: rows, header, selection, sizes, paint.
  void Attach(QTreeView* view);
  void Detach();
  QTreeView* GetView() const;

 protected:
  // Selection or focus changed for an item (from the view or SetItemState).
  void OnItemChanged(int item, UINT oldState, UINT newState);

 private:
  struct Impl;
  struct View;
  friend struct View;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<View> view_;
};

// Adds a sort column and direction, shown by an arrow in the owner-drawn header item.
class VLMIMG_API CSortableReportListCtrl : public CReportListCtrl {
 public:
  static constexpr UINT kSortArrowsResource = 205;
  CSortableReportListCtrl();
  ~CSortableReportListCtrl() override;

  void SetSortColumn(int column, BOOL descending);
  int GetSortColumn() override { return sortColumn_; }
  BOOL GetSortDescending() override { return descending_; }
  bool IsHeaderItemOwnerDrawn(int column) const override;
  void DrawHeaderItem(DRAWITEMSTRUCT* item) override;
  const ImageList& SortArrows() const { return arrows_; }

 private:
  ImageList arrows_;
  int sortColumn_ = -1;
  BOOL descending_ = plat::FALSE;
  std::vector<bool> ownerDrawn_;
};

}  // namespace vlmimg
