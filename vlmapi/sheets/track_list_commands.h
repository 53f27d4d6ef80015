#pragma once
// The commands of the tracks page on its track list, without widgets: the text tools over the
// titles, paste, insert, delete, move, clear, sides and groups, the sort-name choices of the name
// menus, and the preparation of the track menu and the name menus as menu data.
//
// Every operation changes the TrackList in place, only when its conditions hold (otherwise it does
// nothing and answers an empty result), and answers what the page must do afterwards: set its
// modified bit, refill the grid, select a track, show the Artist column, tell the user that the
// list is full. Nothing here reaches a record; the page commits the list with the sheet.
//
// Text is UTF-8 and is handled by code point; bytes that are not valid UTF-8 are kept as they are
// and count as letters. Pasted text is stored as it is, never interpreted.
#include <string>
#include <string_view>
#include <vector>

#include "plat/resources/menu.h"
#include "plat/types.h"
#include "sheets/track_list.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CArtistAliasUpdater;

// --- Menus and commands ----------------------------------------------------------------------------
// The track menu: menu 202, sub-menu 0. The name menus of the two name buttons: menu 203, sub-menu 16.
inline constexpr plat::UINT IDR_TRACK_MENUS = 202;
inline constexpr size_t kTrackMenuPosition = 0;
inline constexpr plat::UINT IDR_SHEET_CONTEXT_MENUS = 203;
inline constexpr size_t kTrackNameMenuPosition = 16;
// Positions inside the track menu: the list-editing sub-menu and the separator after it (removed
// for a list that cannot change), and the artist and composer sort-name sub-menus.
inline constexpr size_t kTrackMenuListPosition = 2;
inline constexpr size_t kTrackMenuArtistNamesPosition = 18;
inline constexpr size_t kTrackMenuComposerNamesPosition = 19;

inline constexpr plat::UINT ID_TRACK_SPLIT = 32048;
inline constexpr plat::UINT ID_TRACK_REMOVE_QUOTES = 32049;
inline constexpr plat::UINT ID_TRACK_LOWER_CASE = 32050;
inline constexpr plat::UINT ID_TRACK_ARTIST_COLUMN = 32051;
inline constexpr plat::UINT ID_TRACK_SWAP = 32052;
inline constexpr plat::UINT ID_TRACK_UPPER_CASE = 32053;
inline constexpr plat::UINT ID_TRACK_TITLE_CASE = 32054;
inline constexpr plat::UINT ID_TRACK_PLAY = 32140;
inline constexpr plat::UINT ID_TRACK_COMPOSER_COLUMN = 40005;
inline constexpr plat::UINT ID_TRACK_SENTENCE_CASE = 40006;
inline constexpr plat::UINT ID_TRACK_PASTE = 40047;
inline constexpr plat::UINT ID_TRACK_REMOVE_NUMBERS = 40048;
inline constexpr plat::UINT ID_TRACK_INSERT = 40049;
inline constexpr plat::UINT ID_TRACK_DELETE = 40050;
inline constexpr plat::UINT ID_TRACK_MOVE_UP = 40051;
inline constexpr plat::UINT ID_TRACK_MOVE_DOWN = 40052;
inline constexpr plat::UINT ID_TRACK_CLEAR = 40053;
inline constexpr plat::UINT ID_ARTIST_NAME_OTHER = 40055;
inline constexpr plat::UINT ID_ARTIST_NAME_AS_IS = 40056;
inline constexpr plat::UINT ID_ARTIST_NAME_TOGGLED = 40057;
inline constexpr plat::UINT ID_TRACK_SORT_NAMES = 40058;
inline constexpr plat::UINT ID_COMPOSER_NAME_AS_IS = 40059;
inline constexpr plat::UINT ID_COMPOSER_NAME_TOGGLED = 40060;
inline constexpr plat::UINT ID_COMPOSER_NAME_OTHER = 40061;
inline constexpr plat::UINT ID_TRACK_SIDE_START = 40094;
inline constexpr plat::UINT ID_TRACK_REMOVE_BEGINNING = 40102;
inline constexpr plat::UINT ID_SEVERAL_ARTISTS = 40115;
inline constexpr plat::UINT ID_TRACK_GROUP = 40120;
inline constexpr plat::UINT ID_TRACK_END_GROUP = 40121;
// The toolbar's buttons, which run the same operations as the menu's list commands.
inline constexpr plat::UINT ID_TOOLBAR_INSERT = 32166;
inline constexpr plat::UINT ID_TOOLBAR_DELETE = 32167;
inline constexpr plat::UINT ID_TOOLBAR_MOVE_UP = 32168;
inline constexpr plat::UINT ID_TOOLBAR_MOVE_DOWN = 32169;

// "%1" the common beginning (the text of the remove-beginning item).
inline constexpr plat::UINT IDS_REMOVE_BEGINNING = 5074;
inline constexpr plat::UINT IDS_BEGIN_GROUP = 5293;
inline constexpr plat::UINT IDS_REMOVE_GROUP = 5303;
inline constexpr plat::UINT IDS_END_GROUP = 5305;
// A paste stopped at the largest track list; "%1" the number of tracks.
inline constexpr plat::UINT IDS_TRACK_LIST_FULL = 5310;

// The slot under which a track's sort-name choice is recorded with the alias updater.
inline constexpr int ArtistSlot(int track) { return track; }
inline constexpr int ComposerSlot(int track) { return track + 1000; }

// --- What a command works on and what it answers ---------------------------------------------------
struct TrackCommandContext {
  bool editable = false;    // one media-folder album (IsTrackListEditable)
  int selectedRow = -1;     // the grid's selected row; -1 without one
  std::string discArtist;   // empty for a various-artists album
  std::string discComposer;
  std::string discArtistList;  // the disc's several artists in their stored form, if any
};

struct TrackCommandResult {
  bool modified = false;          // the list changed: the page sets its modified bit
  bool rowsChanged = false;       // rows came or went: refill the grid, widths with the scroll bar
  int selectTrack = -1;           // select this track afterwards; -1 leaves the selection alone
  bool showArtistColumn = false;
  bool listFull = false;          // a paste stopped at kMaxTrackListSize: IDS_TRACK_LIST_FULL
  int firstInserted = -1;         // a paste's first and last new tracks, to scroll into view
  int lastInserted = -1;
};

// The track of the selected row, or -1 when no row or a header row is selected.
VLMAPI_API int SelectedTrack(const TrackList& list, const TrackCommandContext& context);

// --- Text tools over the titles -------------------------------------------------------------------
enum class TitleCase { kLower, kUpper, kSentence, kTitle };

// Word characters are ASCII letters and digits, "`", "-", "'" and every other non-ASCII code point;
// in sentence case only the first word character of the text is upper case, in title case the
// first of every word.
VLMAPI_API std::string ChangeCase(std::string_view text, TitleCase mode);
VLMAPI_API TrackCommandResult ChangeTitleCase(TrackList& list, TitleCase mode);
// A title whose trimmed text is in double quotes becomes the trimmed text between them.
VLMAPI_API TrackCommandResult RemoveTitleQuotes(TrackList& list);
// The longest common beginning of the trimmed titles (empty titles at the top are passed over, a
// later empty title leaves none); whole code points only.
VLMAPI_API std::string CommonTitleBeginning(const TrackList& list);
VLMAPI_API TrackCommandResult RemoveCommonBeginning(TrackList& list);
// "01. Intro", "02. Song", "10. Outro" -> "Intro", "Song", "Outro": only when every title begins
// with a digit; the separator is what the titles share after their digits.
VLMAPI_API TrackCommandResult RemoveLeadingNumbers(TrackList& list);
// Splits every title at the first separator of the table that every title holds ("Artist - Title",
// "Title (Artist)" ...); nothing when none does. Success shows the Artist column.
VLMAPI_API TrackCommandResult SplitTitles(TrackList& list);
// Title and artist change places in every track; artist lists are dropped.
VLMAPI_API TrackCommandResult SwapTitlesAndArtists(TrackList& list);

// --- Editing the list -------------------------------------------------------------------------------
// The lines of a pasted text: split at every run of CR and LF, trimmed, empty ones left out.
VLMAPI_API std::vector<std::string> PastedLines(std::string_view text);
// Each line becomes a track. The list is replaced when it holds one untitled track or has groups;
// otherwise the lines go before the selected row (at the top without one, after it when it is the
// last row). Stops at kMaxTrackListSize tracks and says so in listFull.
VLMAPI_API TrackCommandResult PasteTitles(TrackList& list, const TrackCommandContext& context,
                                          std::string_view text);
VLMAPI_API TrackCommandResult InsertTrack(TrackList& list, const TrackCommandContext& context);
VLMAPI_API TrackCommandResult DeleteTrack(TrackList& list, const TrackCommandContext& context);
VLMAPI_API TrackCommandResult MoveTrackUp(TrackList& list, const TrackCommandContext& context);
VLMAPI_API TrackCommandResult MoveTrackDown(TrackList& list, const TrackCommandContext& context);
// Moves the selected track step by step to the place of track `target` (a drag in the grid).
VLMAPI_API TrackCommandResult MoveTrackTo(TrackList& list, const TrackCommandContext& context, int target);
// A row dragged in the grid onto another row: the track of the first (a header row stands for its
// track) moves to the place of the track of the second.
VLMAPI_API TrackCommandResult DragTrackRow(TrackList& list, const TrackCommandContext& context, int fromRow,
                                           int toRow);
VLMAPI_API TrackCommandResult ClearTracks(TrackList& list, const TrackCommandContext& context);
VLMAPI_API TrackCommandResult ToggleSideStart(TrackList& list, const TrackCommandContext& context);

// The group command of the selected track: a track outside a group asks for a title and begins a
// group; a track inside one removes its group.
enum class GroupAction { kNone, kAskTitle, kRemove };
VLMAPI_API GroupAction GroupActionFor(const TrackList& list, const TrackCommandContext& context);
// The selected ungrouped track begins a group titled `title` (not empty) that takes in the
// ungrouped tracks after it.
VLMAPI_API TrackCommandResult BeginGroup(TrackList& list, const TrackCommandContext& context,
                                         const std::string& title);
VLMAPI_API TrackCommandResult RemoveGroup(TrackList& list, const TrackCommandContext& context);
// The group of the selected track ends after it.
VLMAPI_API TrackCommandResult EndGroup(TrackList& list, const TrackCommandContext& context);

// --- Sort-name choices -------------------------------------------------------------------------------
// For a name N: T its toggled form (empty when that equals N) and P the sort name the alias updater
// knows for it (empty without one).
struct NameChoice {
  std::string name;
  std::string toggled;
  std::string sortName;
};
VLMAPI_API NameChoice MakeNameChoice(const std::string& name, CArtistAliasUpdater* aliases);

enum class NameCommand { kAsIs, kToggled, kOther };
// Records the choice for the slot: N as its own sort name, T, or `otherText` (only when it
// differs from P). Nothing for an empty N.
VLMAPI_API void ChooseSortName(CArtistAliasUpdater& aliases, const NameChoice& choice, NameCommand command,
                               int slot, const std::string& otherText = {});
// The command of a menu id (as-is, toggled, other of the artist or composer); false for others.
VLMAPI_API bool NameCommandOf(plat::UINT id, NameCommand* command, bool* composer);

// The multiple-artist dialog's preset for the selected track: its own artist list, else the name
// in the artist combo, or the disc's artist list when the name is the disc artist.
struct SeveralArtistsPreset {
  std::string stored;  // SetStoredValue when not empty
  std::string name;    // AddName when not empty
};
VLMAPI_API SeveralArtistsPreset PresetSeveralArtists(const TrackEntry& track, const std::string& comboText,
                                                     const std::string& discArtist,
                                                     const std::string& discArtistList);
// After the dialog's OK: display and stored are its answer (stored empty for one name).
struct SeveralArtistsOutcome {
  std::string comboText;
  bool readOnly = false;     // the artist combo becomes read-only
  bool storePanel = false;   // the page stores its editor panel (the track follows the disc artist)
  TrackCommandResult result; // modified; the Artist column is shown in every case
};
VLMAPI_API SeveralArtistsOutcome ApplySeveralArtists(TrackList& list, int track, const std::string& display,
                                                     const std::string& stored, const std::string& discArtist,
                                                     const std::string& discArtistList,
                                                     CArtistAliasUpdater* aliases);

// --- Menus as data ------------------------------------------------------------------------------------
struct TrackMenuState {
  const TrackList* list = nullptr;
  TrackCommandContext context;
  bool clipboardHasText = false;
  bool artistColumn = false;     // the grid shows the Artist column
  bool composerColumn = false;
  bool showSortNames = false;
  bool noTrackCommand = false;   // the sheet offers no track command (kDiscSheetNoTrackCommand)
  CArtistAliasUpdater* aliases = nullptr;  // may be null: no sort names are known
};
// Prepares a copy of the track menu's popup (menu 202, sub-menu 0): removes, checks, disables
// and names its items for the state. A checked item that marks a name choice also carries
// MFT_RADIOCHECK, drawn with the menu bullet.
VLMAPI_API void PrepareTrackMenu(plat::MenuItem& popup, const TrackMenuState& state);

struct NameMenuState {
  bool composer = false;       // the composer's menu (button 1097), else the artist's (1098)
  std::string comboText;       // N: the text of the artist or composer combo
  std::string discValue;       // the disc artist (only the artist's menu compares with it)
  bool hasArtistList = false;  // the track has several artists
  CArtistAliasUpdater* aliases = nullptr;
};
// Prepares a copy of the name menu's popup (menu 203, sub-menu 16).
VLMAPI_API void PrepareNameMenu(plat::MenuItem& popup, const NameMenuState& state);

// A name menu item's own text is a format: "%1" receives the name, its "&" doubled.
VLMAPI_API std::string FormatMenuName(const std::string& format, const std::string& name);
// The item with the command id, searched through sub-menus; null when there is none.
VLMAPI_API plat::MenuItem* FindMenuItem(plat::MenuItem& popup, plat::UINT id);

}  // namespace vlmapi
