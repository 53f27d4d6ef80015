#pragma once
// CPopupMenu: the menu of the popup toolkit. A popup bar that lays out a vertical list of entries
// with icons from the program's toolbar image strip, bold default entries, check marks, an
// accelerator column after a tab, separators, an optional side bar picture and submenus that open
// at once on hover. A submenu may be another menu or any popup bar (the seek and mixer panes).
// Entries that are not plain commands are drawn by CPopupMenuItem objects. Releasing a button over
// a command entry ends the whole chain's loop with the entry's command id.
//
// Ownership: a menu owns its entries' texts, custom items and submenus, except a submenu that was
// torn off into its entry's owner slot: the slot's owner keeps that one.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "plat/resources/menu.h"
#include "plat/resources/resources.h"
#include "plat/types.h"
#include "popup_bar.h"

namespace player {

using plat::UINT;
// Entry flags (the menu-flag values).
inline constexpr UINT kMenuGrayed = plat::MF_GRAYED;
inline constexpr UINT kMenuDisabled = plat::MF_DISABLED;
inline constexpr UINT kMenuChecked = plat::MF_CHECKED;
inline constexpr UINT kMenuPopup = plat::MF_POPUP;
inline constexpr UINT kMenuSeparator = plat::MF_SEPARATOR;
inline constexpr UINT kMenuDefault = plat::MFS_DEFAULT;

// The program's toolbar of menu icons (16 x 16 images, one command id per image) and the side
// bar picture of the tray menu.
inline constexpr UINT IDR_MENU_TOOLBAR = 44;
inline constexpr UINT IDB_MENU_SIDE_BAR = 34;

class CPopupMenu;

// Draws an entry that is not a plain command (track, drive, header and scroll entries).
class CPopupMenuItem {
 public:
  virtual ~CPopupMenuItem() = default;
  virtual QSize Measure() = 0;
  virtual void Draw(QPainter& painter, const QRect& row, bool highlighted) = 0;
  virtual void SetHot(bool hot) {}
  // The whole text of an entry that its row (client coordinates) shows cut short, for the entry's
  // tip; empty when the row shows it all.
  virtual QString TipText(const QRect& row) { return {}; }
  // The menu that holds the item (set when it is appended).
  CPopupMenu* menu() const { return menu_; }

 private:
  friend class CPopupMenu;
  CPopupMenu* menu_ = nullptr;
};

// A variable outside the menu that receives a submenu when it is torn off.
using PopupBarSlot = std::unique_ptr<CPopupBar>;
// Makes the submenu bar of an entry (the run-time class of the entry).
using PopupBarFactory = std::function<std::unique_ptr<CPopupBar>()>;

struct PopupMenuEntry {
  UINT flags = 0;
  std::string text;  // a tab separates the accelerator column
  UINT command = 0;
  UINT imageCommand = 0;  // 0: the command's own image
  CPopupBar* submenu = nullptr;
  std::unique_ptr<CPopupBar> ownedSubmenu;  // null once the submenu went into its owner slot
  PopupBarSlot* ownerSlot = nullptr;
  std::unique_ptr<CPopupMenuItem> item;

  bool isSeparator() const { return (flags & kMenuSeparator) != 0; }
};

// ---- Models -------------------------------------------------------------------------------------

// Whether releasing a button over an entry with these flags chooses it.
bool EntryTakesClick(UINT flags);
// Whether an entry is drawn in the bold font: a default entry while it is enabled. A greyed
// default cannot run, so it does not stand out as the one a click would run.
bool EntryDrawsBold(UINT flags);

// An entry's text as shown: the part before the first tab and the part after it, without at signs
// and without the mnemonic markers ("&&" shows one ampersand).
struct EntryText {
  QString left;
  QString right;
  bool hasRight = false;
};
EntryText SplitEntryText(const std::string& text);

// A dialog's title from the text of the menu command that opens it, so the window says what the
// user chose: the text as the menu shows it (mnemonic markers out), without an accelerator column
// and without the ellipsis that marks a command asking for more.
std::string MenuTextAsTitle(const std::string& menuText);
// The same of a command's text in the language library (the command id is the string id).
std::string CommandTitle(UINT command);

// The rows of a menu in its client area: the side bar at the left, a one-pixel frame around the
// rest, the rows stacked inside it in entry order.
struct MenuRowLayout {
  int sideBarWidth = 0;
  int entryWidth = 0;  // the widest entry
  std::vector<int> heights;

  QSize ClientSize() const;
  QRect RowRect(int index) const;  // client coordinates; empty for an index out of range
  int HitTest(QPoint client) const;  // -1: no row there
};

// The hot entry after the mouse moved to a row: a separator (or no row at all when keepOnNoRow)
// keeps the current one.
int NextHotEntry(int hit, int currentHot, const std::vector<PopupMenuEntry>& entries);

// A toolbar resource: words of version, image width, image height, image count, then one command
// id per image (0 marks a gap and has no image).
struct ToolbarResource {
  int imageWidth = 0;
  int imageHeight = 0;
  std::vector<UINT> commands;  // per image
};
bool ParseToolbarResource(plat::ByteView bytes, ToolbarResource* toolbar);

// ---- The menu -----------------------------------------------------------------------------------

class CPopupMenu : public CPopupBar {
 public:
  CPopupMenu();
  ~CPopupMenu() override;

  QSize CalcSize() override;
  int OnParentMouse(CPopupBar* child, QPoint clientPoint, bool click) override;
  void Draw(QPainter& painter, const QRect& update) override;
  virtual QSize MeasureItem(PopupMenuEntry& entry);
  virtual void DrawItem(QPainter& painter, const QRect& row, PopupMenuEntry& entry, bool highlighted);

  void AppendItem(UINT flags, const std::string& text, UINT command, UINT imageCommand = 0);
  void AppendCustomItem(UINT flags, std::unique_ptr<CPopupMenuItem> item, UINT command);
  void AppendSubmenu(UINT flags, const std::string& text, std::unique_ptr<CPopupBar> submenu, UINT imageCommand = 0);
  void AppendClassSubmenu(UINT flags, const std::string& text, const PopupBarFactory& make, PopupBarSlot* ownerSlot,
                          UINT imageCommand = 0);
  void SetToolbar(UINT toolbarId);
  void SetSideBar(UINT bitmapId, QColor fill);
  // The icon of a command in the image strip; null when it has none.
  QPixmap GetCommandIcon(UINT command);
  void InvalidateItem(CPopupMenuItem* item);
  // A submenu was torn off: it goes into its entry's owner slot (replacing and destroying what the
  // slot held), which keeps it from then on.
  void DetachSubmenu(CPopupBar* bar);

  std::vector<PopupMenuEntry>& entries() { return entries_; }
  const MenuRowLayout& layout() const { return layout_; }
  int hotEntry() const { return hot_; }
  QRect RowRect(int index) const { return layout_.RowRect(index); }
  QRect RowScreenRect(int index) const;
  const QFont& NormalFont();
  const QFont& BoldFont();
  QSize ImageSize();
  UINT toolbarId() const { return toolbarId_; }
  bool hasSideBar() const { return sideBarId_ != 0 && !sideBar_.isNull(); }
  // The menu's root: the first bar up the parent chain that has no parent menu.
  CPopupMenu* RootMenu();

  // Makes an entry hot (as a mouse move onto it does), opening its submenu when it has one.
  void ChangeHot(int index);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Chooses the entry under a button release; true when one ended the loop.
  bool ChooseAt(QPoint client);

 private:
  void LoadImageStrip();
  void OpenSubmenu(int index);
  // Shows the whole text of the hot entry in the bar's tip window when its row cuts it short, and
  // hides the tip of the entry before.
  void ShowEntryTip(int index);

  QFont font_;
  QFont boldFont_;
  bool fontsMade_ = false;
  MenuRowLayout layout_;
  UINT toolbarId_ = 0;
  bool stripLoaded_ = false;
  ToolbarResource toolbar_;
  std::vector<QPixmap> icons_;
  UINT sideBarId_ = 0;
  QColor sideBarFill_;
  QPixmap sideBar_;
  bool sideBarLoaded_ = false;
  std::vector<PopupMenuEntry> entries_;
  int hot_ = -1;
};

// The icon of a command in a toolbar's image strip (the images every menu shows); null when the
// toolbar has none for it or does not load.
QPixmap ToolbarCommandIcon(UINT toolbarId, UINT command);

// The program's resource of a type and id (the player's own pictures), null when missing.
plat::ResourceBytes LoadProgramResource(const char* type, UINT id);

}  // namespace player
