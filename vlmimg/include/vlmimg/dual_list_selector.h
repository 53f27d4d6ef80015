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

// One list box's contents.
struct DualListBox {
  struct Entry {
    std::string text;
    int data = 0;
    bool selected = false;
  };
  std::vector<Entry> items;
  bool sorted = false;  // adds go in text order
  int caret = -1;
  std::vector<int> SelectedIndexes() const;
  int SelectedCount() const;
  int FindData(int data) const;         // from the top, -1 when absent
  int FindDataFromBottom(int data) const;
};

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

  // The buttons, double-clicks and drops.
  void AddSelected();
  void RemoveSelected();
  void MoveCaretItem(bool up);
  void MoveToSelected(const std::vector<int>& sourceIndexes, int insertAt);
  void MoveToAvailable(const std::vector<int>& sourceIndexes);
  void MoveItem(int from, int to);

  // Drops: whether a drag from the source token may land on a side, and landing it at a
  // position (the item under the point, plus one below its middle; the count below the last).
  bool AcceptsDrop(int side, std::uint32_t source, size_t count) const;
  bool ShowsInsertionMark(int side, std::uint32_t source) const;
  BOOL Drop(int side, const std::vector<std::uint8_t>& data, int position);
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
