#pragma once
// The dialog where the user arranges the tray menu of each context: the commands in the menu
// (the layout list), the commands still offered (the available list), buttons and drag and drop
// between and within the lists, and the menu's display options.
//
// MenuLayoutModel holds the two lists and every edit without a widget; CMenuLayoutDlg is the thin
// Qt view over it and reads and writes the settings record. The stored layout and the command
// table are those of tray_menu_layout.h.
#include <QDialog>
#include <QListWidget>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "tray_menu_layout.h"

class QCheckBox;
class QComboBox;
class QMimeData;
class QPushButton;
class QSpinBox;

namespace vlmapi {
class CSettingsRecord;
}

namespace player {

// One command the dialog can place: a row of TrayCommandTable or ExtraTrayCommands, or an item
// of a stored layout that neither holds, with its text (ampersands removed).
struct MenuCommandElement {
  plat::GUID owner = plat::GUID_NULL;
  UINT command = 0;
  UINT contextMask = 0;
  std::string text;
};
// The elements in table order, then the extra commands; texts come from the loader (empty when
// one does not load).
std::vector<MenuCommandElement> BuildMenuCommandElements(const TrayStringLoader& load = LoadTrayString);
// The text of a stored item that names no element: its menu text where the menu shows it (owner
// GUID_NULL and a text that loads), else string 8766 with the command's number.
inline constexpr UINT kStringOtherMenuCommand = 8766;
std::string OtherMenuCommandText(const TrayLayoutItem& item, const TrayStringLoader& load = LoadTrayString);

// A list entry: the index of its element in the command array, or kSeparatorEntry.
inline constexpr int kSeparatorEntry = -1;

class MenuLayoutModel {
 public:
  enum class List { kLayout, kAvailable };

  // `load` gives the texts of stored items that name no element.
  explicit MenuLayoutModel(std::vector<MenuCommandElement> elements, TrayStringLoader load = LoadTrayString);

  const std::vector<MenuCommandElement>& elements() const { return elements_; }
  const std::vector<int>& layout() const { return layout_; }
  const std::vector<int>& available() const { return available_; }
  int context() const { return context_; }
  int layoutSelection() const { return layoutSel_; }
  int availableSelection() const { return availableSel_; }
  bool modified() const { return modified_; }
  // Whether there is a layout to store: the user edited it and left it other than it was loaded
  // (an edit undone by hand, or the default button over the default shown, stores nothing).
  bool HasChanges() const;

  // Loads a context from its stored items (null when nothing valid is stored: the default layout).
  // A stored item that names no element (another command, another owner) is kept as it was: it
  // becomes an element of its own, offered in this context once taken out, so that saving gives
  // it back unchanged. Clears the modified flag.
  void Load(int context, const std::vector<TrayLayoutItem>* stored);
  // The default button: the context's default layout, marked modified.
  void ResetToDefault();

  // Edits; each marks the layout modified. Positions out of range are ignored (insert: -1 or a
  // position past the end appends).
  void Insert(int entry, int position);
  void Remove(int position);
  void Move(int from, int to);
  void AddSelected();     // the add button / a double click in the available list: after the
                          // layout selection (at the end without one)
  void RemoveSelected();  // the remove button / a double click in the layout list
  void MoveSelectedUp();
  void MoveSelectedDown();
  void SelectLayout(int row);
  void SelectAvailable(int row);

  bool CanAdd() const { return availableSel_ >= 0; }
  bool CanRemove() const { return layoutSel_ >= 0; }
  bool CanMoveUp() const { return layoutSel_ > 0; }
  bool CanMoveDown() const { return layoutSel_ >= 0 && layoutSel_ + 1 < static_cast<int>(layout_.size()); }

  // A drop of entry `row` of list `from` onto the layout list at insertion index `at`, or onto the
  // available list. False when the drop does nothing (available onto itself, a row out of range).
  bool DropOnLayout(List from, int row, int at);
  bool DropOnAvailable(List from, int row);

  // The items to store for the layout list.
  std::vector<TrayLayoutItem> Items() const;

  // Where a drop at y (in the list's viewport) inserts: top + (itemHeight / 2 + y) / itemHeight,
  // clamped to 0 .. count.
  static int DropIndex(int top, int itemHeight, int y, int count);

 private:
  int ElementOf(UINT command, const plat::GUID& owner = plat::GUID_NULL) const;
  // The element of a stored item, made (and kept from then on) when none names it.
  int EntryFor(const TrayLayoutItem& item);
  void LoadDefault();
  void RebuildAvailable();
  void ReturnToAvailable(int element);

  std::vector<MenuCommandElement> elements_;
  std::size_t listedCount_ = 0;  // the elements given; those after them were kept from stored layouts
  TrayStringLoader load_;
  std::vector<int> layout_;
  std::vector<int> available_;
  int context_ = 0;
  int layoutSel_ = -1;
  int availableSel_ = -1;
  bool modified_ = false;
  std::vector<TrayLayoutItem> loaded_;  // the items as Load showed them
};

// The six display options the dialog edits (section "Display"): as stored, as shown and as the
// user left them. Write stores only what the user changed: a value other than the one shown, or
// one the user changed and left on a value other than the stored one (a stored 0 tracks shows as
// 1, a stored 2 as a tick, and a user who changed it and came back chose what shows). A value
// left alone is not written, so that a default stays a default and what another program stored
// meanwhile stands.
class MenuLayoutDisplay {
 public:
  enum Option : std::size_t { kBold, kCredits, kCover, kSideBar, kTracksSubmenu, kPopupTracks, kOptionCount };
  // The range the dialog shows and the user sets the tracks in.
  static constexpr int kMinPopupTracks = 1, kMaxPopupTracks = 99;

  static MenuLayoutDisplay Read(vlmapi::CSettingsRecord& settings);
  // As shown: 0 or 1 for a flag, the tracks within the range.
  int Shown(Option option) const { return shown_[option]; }
  // The user set a value (a flag as 0 or 1).
  void UserSet(Option option, int value);
  void Write(vlmapi::CSettingsRecord& settings) const;

 private:
  std::array<int, kOptionCount> stored_{};  // the stored values, the defaults where none is stored
  std::array<int, kOptionCount> shown_{};
  std::array<int, kOptionCount> now_{};
  std::array<bool, kOptionCount> touched_{};
};

// One of the dialog's two lists: a drag source and a drop target that takes entries only from
// the lists of its own dialog.
class MenuLayoutList : public QListWidget {
 public:
  MenuLayoutList(class CMenuLayoutDlg* dialog, MenuLayoutModel::List which);
  MenuLayoutModel::List which() const { return which_; }
  // The insertion index shown by the marker, or -1.
  int markerIndex() const { return marker_; }
  // The drop as a drop event would run it; public so that tests can hand in any payload and
  // source. False when the payload is refused.
  bool AcceptDrop(const QMimeData* data, QObject* source, QPoint pos);

 protected:
  void startDrag(Qt::DropActions supported) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool Understands(const QMimeData* data, QObject* source, int* row) const;
  int InsertionIndexAt(QPoint pos) const;

  class CMenuLayoutDlg* dialog_;
  MenuLayoutModel::List which_;
  int marker_ = -1;
};

// The commands' pictures in the lists: the menu's image strip (16 x 16).
inline constexpr int kMenuLayoutIconSize = 16;

// The payload's private type; the payload is {list (0 layout, 1 available), row} as text.
inline constexpr char kMenuCommandMime[] = "application/x-velmorin-menucommand";

class CMenuLayoutDlg : public QDialog {
 public:
  // settings outlives the dialog.
  CMenuLayoutDlg(vlmapi::CSettingsRecord& settings, int context, QWidget* parent = nullptr);
  ~CMenuLayoutDlg() override;

  MenuLayoutModel& model() { return model_; }
  MenuLayoutList* layoutList() const { return layoutList_; }
  MenuLayoutList* availableList() const { return availableList_; }
  QComboBox* contextCombo() const { return contextCombo_; }
  QSpinBox* popupTracks() const { return popupTracks_; }
  QPushButton* button(int id) const;
  QCheckBox* check(int id) const;

  // The combo box's choice: asks to save an edited layout, then loads the new context.
  void ChangeContext(int context);
  // Shows the model again (lists, selections, buttons).
  void Refresh();
  void accept() override;

 private:
  void Build();
  void LoadContext(int context);
  bool SaveContext();

  vlmapi::CSettingsRecord& settings_;
  MenuLayoutModel model_;
  QComboBox* contextCombo_ = nullptr;
  MenuLayoutList* layoutList_ = nullptr;
  MenuLayoutList* availableList_ = nullptr;
  QSpinBox* popupTracks_ = nullptr;
  std::vector<std::pair<int, QPushButton*>> buttons_;
  std::vector<std::pair<int, QCheckBox*>> checks_;
  MenuLayoutDisplay display_;
  bool refreshing_ = false;
};

}  // namespace player
