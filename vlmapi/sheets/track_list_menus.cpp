/*
 * Turns menu choices, toolbar ids and mouse drags on the tracks page into operations on its track
 * list. Menu data is loaded and prepared for the page's current state, shown as a QMenu, and the
 * chosen id is then run. List operations change the page's own TrackList in place and hand their
 * result to the page's AfterTrackCommand, while sort-name choices go to the alias updater of the
 * sheet. The row drag is separate: it filters the view's mouse events and passes a pair of rows to
 * a callback.
 */
#include "sheets/track_list_menus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <optional>
#include <string>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "sheets/group_title_dlg.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/message_dialogs.h"

namespace vlmapi {

CTrackCommandPage::~CTrackCommandPage() = default;

// Null when the page has no sheet, so callers test the pointer before they record a name.
CArtistAliasUpdater* CTrackCommandPage::CommandAliases() {
  CDiscPropSheet* sheet = CommandSheet();
  return sheet ? sheet->GetAliasUpdater() : nullptr;
}

namespace {

// Returns a copy, because the loaded menu ends with this function and the callers edit the popup
// for one showing. A missing menu or sub-menu gives an empty item.
plat::MenuItem LoadPopup(plat::UINT menuId, size_t position) {
  const std::optional<plat::Menu> menu = plat::LoadMenu(menuId);
  const plat::MenuItem* popup = menu ? menu->SubMenu(position) : nullptr;
  return popup ? *popup : plat::MenuItem{};
}

// The bullet needs the application object. If the host application is not a CLangEnabledApp, the
// item falls back to an ordinary check mark, so its checked state still shows.
void CheckAction(QAction* action, bool bullet) {
  auto* app = dynamic_cast<CLangEnabledApp*>(GetHostApp());
  if (bullet && app) {
    app->SetRadioCheck(action, plat::TRUE);
    return;
  }
  action->setCheckable(true);
  action->setChecked(true);
}

CArtistAliasUpdater* Aliases(CTrackCommandPage& page) { return page.CommandAliases(); }

void Paste(CTrackCommandPage& page) {
  TrackCommandContext context = page.CommandContext();
  if (!context.editable) return;
  const std::string text = ClipboardPlainText();
  const TrackCommandResult result = PasteTitles(page.CommandTracks(), context, text);
  // A paste can be both modified and listFull, when some lines fitted before the limit. The page
  // is updated first, so the message box does not hold up the handling of the tracks that went in.
  if (result.modified) page.AfterTrackCommand(result);
  if (result.listFull) {
    const std::string message = plat::FormatPlaceholders(plat::LoadString(IDS_TRACK_LIST_FULL),
                                                         std::to_string(kMaxTrackListSize));
    plat::MessageBox(page.CommandParent(), message, {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
}

void Group(CTrackCommandPage& page) {
  TrackList& list = page.CommandTracks();
  const TrackCommandContext context = page.CommandContext();
  switch (GroupActionFor(list, context)) {
    case GroupAction::kNone:
      return;
    case GroupAction::kRemove:
      page.AfterTrackCommand(RemoveGroup(list, context));
      return;
    case GroupAction::kAskTitle: {
      CGroupTitleDlg dialog(page.CommandParent());
      // The index has no check of its own: it relies on GroupActionFor answering kAskTitle only
      // with a track selected.
      dialog.title = list.entries[static_cast<size_t>(SelectedTrack(list, context))].groupTitle;
      if (dialog.DoModal() != plat::IDOK) return;
      // List and context are fetched again because the modal dialog runs an event loop, during
      // which the page's state can change. The values read before it could be out of date.
      page.AfterTrackCommand(BeginGroup(page.CommandTracks(), page.CommandContext(), dialog.title));
      return;
    }
  }
}

void PlayTrack(CTrackCommandPage& page) {
  const int track = SelectedTrack(page.CommandTracks(), page.CommandContext());
  CDiscPropSheet* sheet = page.CommandSheet();
  // The sheet's flag is tested here as well as in the menu state, since the id can reach
  // RunTrackCommand without passing through the menu.
  if (track < 0 || !sheet || (sheet->GetFlags() & kDiscSheetNoTrackCommand) != 0) return;
  sheet->EndWithTrack(track);
}

// The other sort name: asked in the text-entry dialog, preset with the one known.
void ChooseOtherSortName(CTrackCommandPage& page, const NameChoice& choice, int slot) {
  CArtistAliasUpdater* aliases = Aliases(page);
  if (!aliases) return;
  CTextEntryDlg dialog(page.CommandParent());
  // The preset is also what ChooseSortName compares with: confirming the dialog with the text
  // unchanged records nothing.
  dialog.text = choice.sortName;
  if (dialog.DoModal() != plat::IDOK) return;
  ChooseSortName(*aliases, choice, NameCommand::kOther, slot, dialog.text);
}

// Shared by the track menu, which passes the name stored in the track, and the name menus, which
// pass the combo's text. An empty name or a missing updater ends it before the page is called.
void RunSortNameCommand(CTrackCommandPage& page, const std::string& name, NameCommand command, int slot) {
  CArtistAliasUpdater* aliases = Aliases(page);
  if (!aliases || name.empty()) return;
  const NameChoice choice = MakeNameChoice(name, aliases);
  if (command == NameCommand::kOther) {
    ChooseOtherSortName(page, choice, slot);
  } else {
    ChooseSortName(*aliases, choice, command, slot);
  }
  // The choice is kept by the alias updater and not in the track list, so the result leaves
  // modified and rowsChanged false. The page gets this call even when the dialog for another name
  // was cancelled.
  TrackCommandResult repaint;
  repaint.selectTrack = -1;
  page.AfterTrackCommand(repaint);
}

}  // namespace

// Calls itself for nested popups. Sub-menu entries and separators carry no command id, and RunMenu
// relies on that to tell them from commands.
void FillTrackMenu(QMenu* menu, const plat::MenuItem& popup) {
  for (const plat::MenuItem& item : popup.children) {
    if (item.IsSeparator()) {
      menu->addSeparator();
      continue;
    }
    if (item.IsPopup()) {
      QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
      FillTrackMenu(sub, item);
      sub->menuAction()->setEnabled((item.flags & plat::MF_GRAYED) == 0);
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.text));
    action->setData(item.id);
    if (item.flags & plat::MF_CHECKED) CheckAction(action, (item.flags & plat::MFT_RADIOCHECK) != 0);
    if (item.flags & (plat::MF_GRAYED | plat::MF_DISABLED)) action->setEnabled(false);
  }
}

// Blocks until the menu closes and answers the chosen command id, or 0 when it was dismissed, so 0
// cannot serve as a command id. The id is read while the local menu, which owns the actions, still
// exists. The button is held down for as long as the menu is open.
plat::UINT RunMenu(const plat::MenuItem& popup, const QPoint& global, QWidget* parent, QAbstractButton* pressed) {
  QMenu menu(parent);
  FillTrackMenu(&menu, popup);
  if (pressed) pressed->setDown(true);
  QAction* chosen = menu.exec(global);
  if (pressed) pressed->setDown(false);
  return chosen && chosen->data().isValid() ? chosen->data().toUInt() : 0;
}

bool ClipboardHoldsText() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime && mime->hasText();
}

std::string ClipboardPlainText() {
  // Only plain text: whatever else the clipboard holds (markup, files) is not read.
  return ClipboardHoldsText() ? QGuiApplication::clipboard()->text().toStdString() : std::string();
}

plat::MenuItem TrackMenuFor(CTrackCommandPage& page) {
  plat::MenuItem popup = LoadPopup(IDR_TRACK_MENUS, kTrackMenuPosition);
  TrackMenuState state;
  // Points at the page's live list and not at a copy, so the state is good only for the
  // PrepareTrackMenu call below.
  state.list = &page.CommandTracks();
  state.context = page.CommandContext();
  // The clipboard is not queried for a list that cannot be edited, since Paste would refuse there
  // anyway.
  state.clipboardHasText = state.context.editable && ClipboardHoldsText();
  state.artistColumn = page.IsTrackColumnShown(false);
  state.composerColumn = page.IsTrackColumnShown(true);
  state.showSortNames = page.GetShowSortNames();
  CDiscPropSheet* sheet = page.CommandSheet();
  state.noTrackCommand = sheet && (sheet->GetFlags() & kDiscSheetNoTrackCommand) != 0;
  state.aliases = Aliases(page);
  PrepareTrackMenu(popup, state);
  return popup;
}

plat::MenuItem NameMenuFor(CTrackCommandPage& page, bool composer, const std::string& comboText) {
  plat::MenuItem popup = LoadPopup(IDR_SHEET_CONTEXT_MENUS, kTrackNameMenuPosition);
  const TrackList& list = page.CommandTracks();
  const TrackCommandContext context = page.CommandContext();
  const int track = SelectedTrack(list, context);
  NameMenuState state;
  state.composer = composer;
  state.comboText = comboText;
  state.discValue = composer ? context.discComposer : context.discArtist;
  // The test for track >= 0 must come first: SelectedTrack answers -1 for a header row or no row,
  // which would index outside the entries.
  state.hasArtistList = track >= 0 && !list.entries[static_cast<size_t>(track)].artistList.empty();
  state.aliases = Aliases(page);
  PrepareNameMenu(popup, state);
  return popup;
}

// True means that the id was recognised, not that the list changed: an operation whose conditions
// fail still answers true, with an empty result passed to the page. False is left for unknown ids,
// and for the name commands when no track is selected.
bool RunTrackCommand(CTrackCommandPage& page, plat::UINT id) {
  TrackList& list = page.CommandTracks();
  const TrackCommandContext context = page.CommandContext();
  auto after = [&](const TrackCommandResult& result) { page.AfterTrackCommand(result); };
  switch (id) {
    case ID_TRACK_LOWER_CASE: after(ChangeTitleCase(list, TitleCase::kLower)); return true;
    case ID_TRACK_UPPER_CASE: after(ChangeTitleCase(list, TitleCase::kUpper)); return true;
    case ID_TRACK_SENTENCE_CASE: after(ChangeTitleCase(list, TitleCase::kSentence)); return true;
    case ID_TRACK_TITLE_CASE: after(ChangeTitleCase(list, TitleCase::kTitle)); return true;
    case ID_TRACK_REMOVE_QUOTES: after(RemoveTitleQuotes(list)); return true;
    case ID_TRACK_REMOVE_BEGINNING: after(RemoveCommonBeginning(list)); return true;
    case ID_TRACK_REMOVE_NUMBERS: after(RemoveLeadingNumbers(list)); return true;
    case ID_TRACK_SPLIT: after(SplitTitles(list)); return true;
    case ID_TRACK_SWAP: after(SwapTitlesAndArtists(list)); return true;
    case ID_TRACK_PASTE: Paste(page); return true;
    case ID_TRACK_INSERT:
    case ID_TOOLBAR_INSERT: after(InsertTrack(list, context)); return true;
    case ID_TRACK_DELETE:
    case ID_TOOLBAR_DELETE: after(DeleteTrack(list, context)); return true;
    case ID_TRACK_MOVE_UP:
    case ID_TOOLBAR_MOVE_UP: after(MoveTrackUp(list, context)); return true;
    case ID_TRACK_MOVE_DOWN:
    case ID_TOOLBAR_MOVE_DOWN: after(MoveTrackDown(list, context)); return true;
    case ID_TRACK_CLEAR: after(ClearTracks(list, context)); return true;
    case ID_TRACK_SIDE_START: after(ToggleSideStart(list, context)); return true;
    case ID_TRACK_GROUP: Group(page); return true;
    case ID_TRACK_END_GROUP: after(EndGroup(list, context)); return true;
    case ID_TRACK_ARTIST_COLUMN: page.ShowTrackColumn(false, !page.IsTrackColumnShown(false)); return true;
    case ID_TRACK_COMPOSER_COLUMN: page.ShowTrackColumn(true, !page.IsTrackColumnShown(true)); return true;
    case ID_TRACK_SORT_NAMES: page.SetShowSortNames(!page.GetShowSortNames()); return true;
    case ID_TRACK_PLAY: PlayTrack(page); return true;
    default: break;
  }
  NameCommand command{};
  bool composer = false;
  const int track = SelectedTrack(list, context);
  if (track < 0) return false;
  if (id == ID_ARTIST_NAME_AS_IS || id == ID_ARTIST_NAME_TOGGLED || id == ID_ARTIST_NAME_OTHER ||
      id == ID_COMPOSER_NAME_AS_IS || id == ID_COMPOSER_NAME_TOGGLED || id == ID_COMPOSER_NAME_OTHER) {
    NameCommandOf(id, &command, &composer);
    const TrackEntry& entry = list.entries[static_cast<size_t>(track)];
    // Artist and composer choices of one track use separate slots: for track 3 the artist is
    // recorded under 3 and the composer under 1003.
    RunSortNameCommand(page, composer ? entry.composer : entry.artist, command,
                       composer ? ComposerSlot(track) : ArtistSlot(track));
    return true;
  }
  return false;
}

void ShowTrackMenu(CTrackCommandPage& page, const QPoint& global, QAbstractButton* button) {
  const plat::MenuItem popup = TrackMenuFor(page);
  const QPoint at = button ? button->mapToGlobal(button->rect().bottomLeft()) : global;
  const plat::UINT command = RunMenu(popup, at, page.CommandParent(), button);
  if (command != 0) RunTrackCommand(page, command);
}

void ShowNameMenu(CTrackCommandPage& page, bool composer, const std::string& comboText, QAbstractButton* button) {
  // Name commands need a track for their slot, so without one the menu does not open at all.
  if (SelectedTrack(page.CommandTracks(), page.CommandContext()) < 0) return;
  const plat::MenuItem popup = NameMenuFor(page, composer, comboText);
  const QPoint at = button ? button->mapToGlobal(button->rect().topRight()) : QPoint();
  const plat::UINT command = RunMenu(popup, at, page.CommandParent(), button);
  if (command != 0) RunNameCommand(page, composer, comboText, command);
}

void RunNameCommand(CTrackCommandPage& page, bool composer, const std::string& comboText, plat::UINT id) {
  const int track = SelectedTrack(page.CommandTracks(), page.CommandContext());
  if (track < 0) return;
  if (id == ID_SEVERAL_ARTISTS) {
    if (!composer) page.OnSeveralArtists();
    return;
  }
  NameCommand command{};
  bool unused = false;
  // The side reported for the id is ignored. Both name buttons load the same popup, so the
  // caller's composer flag decides the slot.
  if (!NameCommandOf(id, &command, &unused)) return;
  RunSortNameCommand(page, comboText, command, composer ? ComposerSlot(track) : ArtistSlot(track));
}

// --- Drag-moving ---------------------------------------------------------------------------------

CTrackRowDrag::CTrackRowDrag(QAbstractItemView* view, Drop drop)
    : QObject(view), view_(view), viewport_(view->viewport()), drop_(std::move(drop)) {
  // The mouse events of an item view arrive at its viewport, so the filter goes there and not on
  // the view. The view is the parent of this object and deletes it.
  viewport_->installEventFilter(this);
}

CTrackRowDrag::~CTrackRowDrag() = default;

// Returns to the idle state, in which fromRow_ is -1. The cursor is reset only if a drag had
// changed it.
void CTrackRowDrag::Cancel() {
  if (dragging_ && viewport_) viewport_->unsetCursor();
  dragging_ = false;
  fromRow_ = -1;
}

bool CTrackRowDrag::eventFilter(QObject* watched, QEvent* event) {
  if (!viewport_ || watched != viewport_.data()) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      Cancel();
      if (mouse->button() == Qt::LeftButton) {
        // Over empty space indexAt gives row -1, and the move handler then starts no drag. The
        // press itself is passed on, so the view still selects the row.
        fromRow_ = view_->indexAt(mouse->position().toPoint()).row();
        pressedAt_ = mouse->position().toPoint();
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (fromRow_ < 0) return false;
      // Small movements during a click are not a drag. With a start distance of 10, a press at
      // (50, 20) and a move to (56, 24) give 6 + 4 = 10 and start one; a move to (55, 24) gives 9
      // and does not.
      if (!dragging_ &&
          (mouse->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        viewport_->setCursor(Qt::DragMoveCursor);
      }
      // Once dragging, moves are kept from the view, which would otherwise treat them as its own
      // selection or drag gesture.
      return dragging_;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // Both values are copied before Cancel clears them. The state is already idle when drop_
      // runs, so a callback that refills the grid or opens a dialog does not meet a half-finished
      // drag.
      const bool dropping = dragging_;
      const int from = fromRow_;
      Cancel();
      if (!dropping) return false;
      const int to = view_->indexAt(mouse->position().toPoint()).row();
      // These are rows of the view, not track indexes, and header rows count among them. A release
      // outside the rows or on the starting row drops nothing, but the event is still consumed.
      if (to >= 0 && to != from) drop_(from, to);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace vlmapi
