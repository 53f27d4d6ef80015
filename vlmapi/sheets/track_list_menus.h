#pragma once
// The tracks page's commands on screen: the track menu, the name menus, paste from the clipboard,
// the group-title dialog and the track command, run against the page through CTrackCommandPage.
// The decisions are the headless operations of track_list_commands.h; this file only asks the
// user, reads the clipboard and tells the page what changed.
#include <functional>
#include <string>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "plat/resources/menu.h"
#include "plat/types.h"
#include "sheets/track_list_commands.h"
#include "vlmapi/export.h"

class QAbstractButton;
class QAbstractItemView;
class QMenu;
class QWidget;

namespace vlmapi {

class CArtistAliasUpdater;
class CDiscPropSheet;

// What the tracks page offers its commands.
class VLMAPI_API CTrackCommandPage {
 public:
  virtual ~CTrackCommandPage();
  virtual TrackList& CommandTracks() = 0;
  // Editable list, the grid's selected row, the disc artist and composer.
  virtual TrackCommandContext CommandContext() = 0;
  // After a command: set the modified bit, refill the grid when rows changed, select the track,
  // show the Artist column when asked, load the selected track into the editor panel again and
  // repaint the grid.
  virtual void AfterTrackCommand(const TrackCommandResult& result) = 0;
  virtual bool IsTrackColumnShown(bool composer) = 0;
  virtual void ShowTrackColumn(bool composer, bool show) = 0;
  virtual bool GetShowSortNames() = 0;
  virtual void SetShowSortNames(bool show) = 0;
  // The parent of the dialogs and message boxes the commands show.
  virtual QWidget* CommandParent() = 0;
  // The sheet (track command, flags); may be null.
  virtual CDiscPropSheet* CommandSheet() = 0;
  // Where sort-name choices go: the sheet's alias updater (null without a sheet).
  virtual CArtistAliasUpdater* CommandAliases();
  // The several-artists item of the artist's name menu: the page opens the multiple-artist dialog.
  virtual void OnSeveralArtists() = 0;
};

// A QMenu from prepared menu data: actions carry their command ids, checked items are checked
// (those with MFT_RADIOCHECK show the menu bullet), grayed items are disabled.
VLMAPI_API void FillTrackMenu(QMenu* menu, const plat::MenuItem& popup);
// Opens the menu at a screen position and answers the chosen command, 0 for none (the command is
// returned, not sent). `pressed` is shown pressed while the menu is open.
VLMAPI_API plat::UINT RunMenu(const plat::MenuItem& popup, const QPoint& global, QWidget* parent,
                              QAbstractButton* pressed = nullptr);

// The clipboard's plain text (UTF-8), empty when it holds none.
VLMAPI_API bool ClipboardHoldsText();
VLMAPI_API std::string ClipboardPlainText();

// The prepared track menu and name menus for the page as it stands.
VLMAPI_API plat::MenuItem TrackMenuFor(CTrackCommandPage& page);
VLMAPI_API plat::MenuItem NameMenuFor(CTrackCommandPage& page, bool composer, const std::string& comboText);

// Runs a command of the track menu or the toolbar, and the sort-name commands of the track menu;
// false for an id that is none of them.
VLMAPI_API bool RunTrackCommand(CTrackCommandPage& page, plat::UINT id);
// The track menu from the grid's context menu (at the mouse) or under the menu button.
VLMAPI_API void ShowTrackMenu(CTrackCommandPage& page, const QPoint& global, QAbstractButton* button = nullptr);
// The name menu of the artist (button 1098) or composer (button 1097) at the button's top-right
// corner, for the text of its combo box; nothing without a selected track. The composer's own text
// is whatever the combo shows.
VLMAPI_API void ShowNameMenu(CTrackCommandPage& page, bool composer, const std::string& comboText,
                             QAbstractButton* button);
// A name-menu command for the selected track (as-is, toggled, other, several artists).
VLMAPI_API void RunNameCommand(CTrackCommandPage& page, bool composer, const std::string& comboText,
                               plat::UINT id);

// The several-artists item of the artist's name menu: the multiple-artist dialog over the selected
// track's artists (its own list, else the combo's name, else the disc's list), with the sheet as
// parent. On OK the track takes the answer (or follows the disc's artists again) and *outcome
// tells the page what its artist combo shows; false when cancelled or without a selected track.
VLMAPI_API bool RunSeveralArtists(CTrackCommandPage& page, const std::string& comboText,
                                  SeveralArtistsOutcome* outcome);

// Drag-moving a track in the grid: a row pressed with the left button and released over another
// row (once the pointer went further than the platform's drag distance) is dropped there. The
// press itself goes on to whoever handles it (the page selects the track); the drag only watches.
// Install on the grid's view; it filters the viewport's events.
class VLMAPI_API CTrackRowDrag : public QObject {
 public:
  using Drop = std::function<void(int fromRow, int toRow)>;
  CTrackRowDrag(QAbstractItemView* view, Drop drop);
  ~CTrackRowDrag() override;

  bool IsDragging() const { return dragging_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Cancel();

  QAbstractItemView* view_;
  // Kept apart from the view: the viewport's last events (it is hidden) come while the view is
  // being destroyed, when it can no longer be asked for its viewport.
  QPointer<QWidget> viewport_;
  Drop drop_;
  int fromRow_ = -1;
  QPoint pressedAt_;
  bool dragging_ = false;
};

}  // namespace vlmapi
