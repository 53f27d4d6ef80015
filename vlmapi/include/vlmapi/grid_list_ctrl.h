#pragma once
// The editable grid: a report list turned into a small spreadsheet of at most three columns.
// The list holds no data: rows are numbers and every cell's text comes from the derived class
// (GetCellText / SetCellText), which also decides what may be edited, when a complete last row
// gets an empty row behind it and what a cell's drop-down offers.
//
// The face is a dialog's QTreeView (attached, not owned) over a table model that asks
// GetCellText, with ONE floating line edit on the view's viewport that moves from cell to cell,
// a drop button beside it for drop-down cells and a drop-down list in a window that is shown
// without activation: the focus stays in the edit while the list is open. The edit's event filter
// takes Enter, Esc, Tab/Backtab, the arrows, PgUp/PgDn and F2/F4 itself, so Enter in a cell moves
// on instead of pressing the dialog's default button, and Esc with a drop-down open closes only
// the drop-down.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/ui_types.h"

class QLineEdit;
class QListWidget;
class QPainter;
class QPoint;
class QRect;
class QTreeView;
class QWidget;

namespace plat {
class Dialog;
}

namespace vlmapi {

// One row of pasted text: the first two fields of a line.
struct GridPasteRow {
  std::string first;
  std::string second;
  bool operator==(const GridPasteRow&) const = default;
};

// The rows of a text pasted into the grid. Lines end at CR LF and also at a bare LF (programs on
// this desktop put bare LF line ends on the clipboard); the text after the last line end is a row
// only when it is not empty. Each line splits at tabs: the first field up to the first tab, the
// second up to the next tab; more fields are dropped, a missing one is empty.
VLMAPI_API std::vector<GridPasteRow> SplitGridPasteText(std::string_view text);

// Whether `text` begins with `prefix`, ignoring case by code point (so "É" matches "é").
VLMAPI_API bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The first of `items` that begins with `prefix` (ignoring case), or -1; -1 for an empty prefix.
VLMAPI_API int FindPrefixNoCase(const std::vector<std::string>& items, std::string_view prefix);

// Where a cell's drop-down stands, in screen pixels, from the cell's screen rectangle: one pixel
// in from its left edge, overlapping its bottom line, three pixels past its right edge; at least
// the measured item width plus the border; `itemHeight` a row; at most kMaxDropItems rows shown,
// and then a scroll bar's width more. A list without items is one row high.
struct GridDropGeometry {
  vlmimg::RECT frame;     // the window, border included
  bool scrollBar = false; // more items than rows shown
  int rowsShown = 0;
};
inline constexpr int kGridMaxDropItems = 16;
VLMAPI_API GridDropGeometry ComputeGridDropGeometry(const vlmimg::RECT& cellOnScreen, int measuredWidth,
                                                   int itemHeight, int itemCount, int scrollBarWidth);

// How much the last column grows (positive) or shrinks so that columns made to fill the client
// area keep filling it when the vertical scroll bar comes or goes.
VLMAPI_API int GridLastColumnFit(int columnsWidth, int clientWidth, int scrollBarWidth);

class VLMAPI_API CGridListCtrl {
 public:
  // Control ids of the children.
  static constexpr int kEditId = 291;
  static constexpr int kDropButtonId = 292;
  // The row commands' menu: sub-menu 17 of menu 203 of the language library.
  static constexpr plat::UINT kContextMenus = 203;
  static constexpr int kGridSubMenu = 17;
  static constexpr int kEditSubMenu = 10;
  static constexpr plat::UINT ID_GRID_CLEAR = 40111;
  static constexpr plat::UINT ID_GRID_COPY = 40112;
  static constexpr plat::UINT ID_GRID_PASTE = 40113;
  static constexpr plat::UINT ID_GRID_CUT = 40114;
  static constexpr int kMaxColumns = 3;
  static constexpr int kMaxDropWidth = 400;
  static constexpr int kTextIndent = 5;

  CGridListCtrl();
  virtual ~CGridListCtrl();
  CGridListCtrl(const CGridListCtrl&) = delete;
  CGridListCtrl& operator=(const CGridListCtrl&) = delete;

  // Drives `view` (a control of `holder`, a page or a dialog) as this grid. The holder decides
  // where Esc and Ctrl+Enter go: a page's sheet, else the dialog itself.
  void Attach(QTreeView* view, plat::Dialog* holder);
  void Detach();
  QTreeView* GetView() const;
  QLineEdit* GetEdit() const;        // null before the first edit
  QWidget* GetDropButton() const;    // null before the first drop-down cell
  QWidget* GetDropDownFrame() const; // null while closed
  QListWidget* GetDropList() const;  // null while closed

  // --- Columns and rows ---
  // At most kMaxColumns; answers the index or -1.
  int InsertColumn(int column, const std::string& heading, int width);
  int GetColumnCount() const;
  int GetColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  int GetRowCount() const;
  bool IsCellValid(int row, int column) const;

  // --- Editing ---
  void BeginEdit(int row, int column);
  void CommitEdit();
  void EndEdit(bool remember);
  void ResumeEdit();
  void InvalidateCell(int row, int column);
  void RefreshEditText();
  void AppendRowIfComplete(bool force);
  int GetCurrentRow() const;
  int GetCurrentColumn() const;
  int GetLastRow() const;
  int GetLastColumn() const;

  // --- Drop-down ---
  void OpenDropDown();
  void CloseDropDown();
  void CommitDropDown();
  bool IsDropDownOpen() const;

  // --- Row clipboard and the row commands ---
  // More than one row, or one complete row.
  bool HasContent();
  void CopyRows();
  void PasteRows();
  void CutRows();
  // The paste itself, on a text already taken from the clipboard (UTF-8).
  void PasteText(const std::string& text);
  // The row commands' menu, at a global position; answers the command chosen (0 for none) after
  // running it.
  plat::UINT ShowGridMenu(const QPoint& global);

  // Every MessageBeep of the grid goes here (QApplication::beep unless set).
  void SetBeepHandler(std::function<void()> beep);

  // --- What the derived lists provide ---
  virtual void ClearEntries() = 0;
  // The rows as text for the clipboard (lines of tab-separated fields); empty copies nothing.
  virtual std::string GetEntriesText() = 0;
  // Adds `count` rows behind the present ones; callers call DeleteAllRows first.
  virtual void SetRowCount(int count);
  virtual plat::BOOL DeleteAllRows();
  virtual plat::BOOL CommitDropSelection(int row, int column, QListWidget* list, std::string& out);
  virtual void GetCellText(int row, int column, std::string& out) = 0;
  // `text` null means empty.
  virtual void SetCellText(int row, int column, const char* text) = 0;
  virtual plat::BOOL SelectAllOnEdit(int row, int column);
  // 1: a drop-down cell; 0: a plain text cell.
  virtual int GetCellKind(int row, int column);
  virtual plat::BOOL IsRowComplete(int row);
  virtual plat::BOOL AppendEntry(int index);
  virtual plat::BOOL DropOnEdit(int row, int column);
  virtual plat::BOOL FillDropDown(int row, int column, QListWidget* list);
  virtual void NextCell(int& row, int& column);
  virtual plat::BOOL IsCellEditable(int row, int column);
  virtual QListWidget* CreateDropDown(QWidget* frame, int row, int column);
  virtual int MeasureDropDown(int row, int column, QListWidget* list);
  virtual void OnCellTyping(int row, int column);
  // TRUE when the row was drawn whole (the cells are then not drawn); the painter is clipped to
  // the cell being painted.
  virtual plat::BOOL DrawRow(QPainter* painter, int row, const QRect& rowRect);
  virtual vlmimg::COLORREF GetCellTextColor(int row, int column);
  virtual void ClearCell(int row, int column);

 private:
  struct Impl;
  struct View;
  friend struct View;
  void Beep();
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<View> view_;
};

}  // namespace vlmapi
