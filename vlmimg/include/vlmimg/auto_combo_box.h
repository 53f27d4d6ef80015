#pragma once
// The combo box whose drop-down list widens to its widest item (up to 440 pixels plus the scroll
// bar) the first time it drops down. It attaches to a QComboBox of a dialog; the arithmetic lives
// in DropDownWidth so that it can be checked without a window. Derived combo boxes (the rating
// combo box) may draw their items themselves through DrawItem and MeasureItem.
#include <functional>
#include <memory>

#include "vlmimg/export.h"
#include "vlmimg/ui_types.h"

class QComboBox;

namespace vlmimg {

class VLMIMG_API CAutoComboBox {
 public:
  static constexpr DWORD kMeasuredBit = 1;
  static constexpr DWORD kAutoWidthOffBit = 4;
  static constexpr int kMaxItemWidth = 440;

  CAutoComboBox();
  virtual ~CAutoComboBox();
  CAutoComboBox(const CAutoComboBox&) = delete;
  CAutoComboBox& operator=(const CAutoComboBox&) = delete;

  // A TRUE answer makes every drop-down measure again.
  virtual BOOL HasItemsChanged() const { return itemsChanged_; }

  // Owner-drawn items: a derived class that answers TRUE paints every item (index -1 is the
  // closed field's current item when nothing is selected) and gives its size.
  virtual BOOL IsOwnerDrawn() const { return plat::FALSE; }
  virtual void DrawItem(DRAWITEMSTRUCT* item) {}
  virtual void MeasureItem(int index, int* width, int* height) {}

  // The drop-down rule. `measure` gives an item's text width; the answer is the width to set, or
  // -1 when the width stays (auto-width off, already measured, or not wider than `current`).
  // Sets the measured bit unless auto-width is off.
  int DropDownWidth(int count, const std::function<int(int index)>& measure, int scrollBarWidth, int current);

  // The attached combo box's drop-down: measures its items in its font and widens the list.
  // Always FALSE, as the notification goes on to the parent.
  BOOL OnDropDown();
  // The window went away: only the auto-width-off bit survives, so a new window measures again.
  void OnDestroy();

  // Companion of a dialog's combo box (not owned). Detach leaves the widget as it was.
  void Attach(QComboBox* combo);
  void Detach();
  QComboBox* Combo() const;
  // The drop-down width last set on the attached combo (its own width before that).
  int GetDroppedWidth() const;

  // Bit 0 measured, bit 2 auto-width off (derived classes that size their list set it).
  DWORD flags = 0;

 protected:
  // For derived classes that know their items changed.
  void SetItemsChanged(BOOL changed) { itemsChanged_ = changed; }

 private:
  BOOL itemsChanged_ = plat::FALSE;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
