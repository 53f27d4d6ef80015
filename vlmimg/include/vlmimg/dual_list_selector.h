#pragma once
// Two list boxes of a dialog, the available items and the chosen ones in order, with Add,
// Remove, Up and Down buttons, double-clicks and drag and drop between and within the lists.
// Items are 32-bit ids kept as item data; their captions come from GetItemText. The lists'
// contents and every move live here (Available, Chosen); the attached QListWidgets show them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vlmimg/export.h"
#include "vlmimg/ui_types.h"

class QListWidget;
class QPushButton;
class QWidget;

namespace vlmimg {

// Scrolling a list while a drag hovers near its top or bottom edge. Each drag-scroll call passes
// the point's y in the list's client area and the time in milliseconds; the answer is the line to
// scroll by (-1 up, +1 down, 0 none). Within kMargin pixels of an edge the direction is set, and
// entering that margin starts a kDelay wait; once it is over, every further call in the same
// margin scrolls one line. Anywhere else the direction is cleared.
struct VLMIMG_API DualListAutoScroll {
  enum Direction : int { kNone = 0, kUp = 1, kDown = 2 };
  static constexpr int kMargin = 10;
  static constexpr long long kDelay = 300;
  int direction = kNone;
  long long scrollFrom = 0;  // the time at which scrolling may start
  int Step(int y, int clientHeight, long long nowMs);
  void Reset() { direction = kNone, scrollFrom = 0; }
};

// One list box's contents, and its part in a drag: the press that may start one, and the
// insertion mark shown while one hovers over it.
struct VLMIMG_API DualListBox {
  struct Entry {
    std::string text;
    int data = 0;
    bool selected = false;
  };
  std::vector<Entry> items;
  bool sorted = false;  // adds go in text order
  int caret = -1;
  bool tracking = false;   // the button went down on an item; a drag may follow
  POINT dragStart;
  int insertionMark = -1;  // the position the mark stands at, -1 none
  DualListAutoScroll autoScroll;
  std::vector<int> SelectedIndexes() const;
  int SelectedCount() const;
  int FindData(int data) const;         // from the top, -1 when absent
  int FindDataFromBottom(int data) const;
  std::vector<int> DataAt(const std::vector<int>& indexes) const;  // item data; bad indexes skipped
};

// The insertion mark for a drop position: a band 3 pixels high across the list, 1 pixel in from
// either side. For position 0 it covers the top 3 rows of item 0, otherwise it runs from 1 pixel
// above to 2 pixels below the bottom edge of item position - 1; `item` is that item's rectangle
// and `clientWidth` the list's.
VLMIMG_API RECT DualListInsertionMarkRect(int position, const RECT& item, int clientWidth);
// Whether a point has left the drag rectangle (dragWidth x dragHeight centred on the start).
VLMIMG_API bool DualListBeyondDragRect(const POINT& start, const POINT& at, int dragWidth, int dragHeight);

// The drag data: the source list box's token, then the count and its selected indexes, each a
// little-endian 32-bit integer.
VLMIMG_API std::vector<std::uint8_t> EncodeDualListDragData(std::uint32_t source, const std::vector<int>& indexes);
// False for a block shorter than its count says, a negative count, or one out of proportion.
VLMIMG_API bool DecodeDualListDragData(const std::uint8_t* bytes, size_t size, std::uint32_t* source,
                                       std::vector<int>* indexes);
inline constexpr const char* kDualListDataFormat = "Velmorin.DualListData";

class VLMIMG_API CDualListSelector {
 public:
  enum Side : int { kAvailable = 0, kChosen = 1 };

  CDualListSelector(QWidget* owner, int availableId, int selectedId, int addId, int removeId, int upId, int downId);
  virtual ~CDualListSelector();
  CDualListSelector(const CDualListSelector&) = delete;
  CDualListSelector& operator=(const CDualListSelector&) = delete;

  // ids null: 0 to n - 1. The first call attaches the dialog's controls by id.
  void Fill(int n, const int* ids, int m, const int* selectedIds);
  unsigned GetSelectedItems(int* out, unsigned capacity) const;
  virtual void UpdateButtons();

  virtual void GetItemText(int id, int side, std::string& text) {}
  virtual int ConvertItemData(int data, int sideItLeaves) { return data; }
  virtual BOOL KeepInAvailable(int id) { return plat::TRUE; }

  // The buttons, double-clicks and drops. A double-click in the available list adds, one in the
  // chosen list removes.
  void AddSelected();
  void RemoveSelected();
  void MoveCaretItem(bool up);
  void DoubleClick(int side);
  void MoveToSelected(const std::vector<int>& sourceIndexes, int insertAt);
  void MoveToAvailable(const std::vector<int>& sourceIndexes);
  void MoveItem(int from, int to);

  // Drops: whether a drag from the source token may land on a side, and landing it at a
  // position (the item under the point, plus one below its middle; the count below the last).
  bool AcceptsDrop(int side, std::uint32_t source, size_t count) const;
  bool ShowsInsertionMark(int side, std::uint32_t source) const;
  BOOL Drop(int side, const std::vector<std::uint8_t>& data, int position);
  // A drag hovering over a side at a drop position: answers whether it would be taken, and puts
  // the side's insertion mark there when it shows one (else hides it).
  bool DragOver(int side, const std::vector<std::uint8_t>& data, int position);
  // The drag left the side (or dropped): the mark goes, auto-scroll starts afresh.
  void DragLeave(int side);

  // The mouse on a list, as its view reports it. `index` is the item under the point, -1 when
  // the point is below the items.
  // Button down: without Shift or Ctrl and on an item, an unselected item becomes the only
  // selection while a selected one keeps the whole selection (so that a drag carries all of it);
  // the item becomes the caret and tracking starts. Answers whether it did; otherwise the list's
  // own selection handling takes the press.
  bool ButtonDown(int side, int index, const POINT& at, bool shiftOrCtrl);
  // A move while tracking: once outside the drag rectangle tracking ends and the answer is the
  // drag data of the side's selection (empty when nothing is selected: no drag). Inside it, or
  // when not tracking, the answer is empty; `consumed` tells whether tracking swallowed the move.
  std::vector<std::uint8_t> MouseMove(int side, const POINT& at, int dragWidth, int dragHeight, bool* consumed);
  // Button up without a drag: only the item under the point stays selected. Answers whether
  // tracking was on.
  bool ButtonUp(int side, int index);
  // The capture went elsewhere: tracking ends, the selection stays.
  void CancelTracking(int side) {
    if (side == kAvailable || side == kChosen) lists_[side].tracking = false;
  }
  std::uint32_t Token(int side) const { return tokens_[side]; }

  struct Buttons {
    bool add = false, remove = false, up = false, down = false;
  };
  Buttons ButtonStates() const;
  DualListBox& Available() { return lists_[kAvailable]; }
  DualListBox& Chosen() { return lists_[kChosen]; }
  const DualListBox& Available() const { return lists_[kAvailable]; }
  const DualListBox& Chosen() const { return lists_[kChosen]; }

  BOOL bothLists = plat::FALSE;

  // Shows the lists in the dialog's widgets (any may be null); Fill does this by id.
  void Attach(QListWidget* available, QListWidget* chosen, QPushButton* add, QPushButton* remove, QPushButton* up,
              QPushButton* down);

 private:
  void InsertSorted(DualListBox& box, DualListBox::Entry entry);
  void SyncView();

  QWidget* owner_;
  int ids_[6];
  DualListBox lists_[2];
  std::uint32_t tokens_[2];
  bool attached_ = false;
  struct View;
  friend struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
