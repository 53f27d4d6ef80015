#pragma once
// What the tray menu holds, without any widget: the commands it may show in each context, the
// built-in layout of each context, the stored layout blob (reading, writing, and the settings it
// lives in), the entries a menu is built from, the display options that shape it, the window of
// the track list and the separator rule of the finished menu.
//
// The stored layout is the byte image of an archive (all values little-endian):
//   0  4   magic 0x4D644370 (bytes 70 43 64 4D)
//   4  4   item count n
//   8  16  reserved, written as zeros, not read
//   24 ... n items: command id (0 = separator); when not 0, the 16-byte owner GUID; then 16
//          reserved bytes, written as zeros, not read.
// A blob shorter than its header, with another magic, or whose items do not fit in its bytes is
// invalid: the count is checked against the length before anything is reserved for the items, so
// a damaged count can never make the reader allocate or read beyond the blob.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plat/com/guid.h"
#include "plat/types.h"
#include "player_ids.h"

namespace vlmapi {
class CSettingsRecord;
}

namespace player {

using plat::UINT;

// TrayMenuContext: which menu a right click shows.
enum TrayMenuContext : int { kTrayContextAudio = 0, kTrayContextData = 1, kTrayContextNoDisc = 2 };
inline constexpr int kTrayMenuContextCount = 3;

// The context of the current drive: an audio disc while the play state is not the no-disc state,
// else a data disc when the data-track flag is set, else no disc.
TrayMenuContext TrayMenuContextFor(int playState, bool dataTrack);

// Commands that expand into structures rather than plain entries (player_ids.h): the drives
// submenu ID_DRIVES_SUBMENU, the track list ID_TRACK_LIST, the seek pane ID_SEEK_PANE and the
// mixer pane ID_VOLUME.

// One row of TrayCommandTable: a command a layout may hold and the contexts it is offered in
// (bit 0 context 0, bit 1 context 1, bit 2 context 2). Its menu text is the language library's
// string with the command's id.
struct TrayCommand {
  UINT command;
  UINT contextMask;
};
inline constexpr std::size_t kTrayCommandCount = 25;
extern const std::array<TrayCommand, kTrayCommandCount> TrayCommandTable;
// The table row of a command, or null when the table does not hold it.
const TrayCommand* FindTrayCommand(UINT command);
// Commands a layout may hold beyond the table, with the contexts they are offered in: the audio
// disc's built-in layout shows the disc in the online collection (ID_SERVICE_PAGE). The menu
// builds them as plain entries; the layout dialog offers them after the table's commands, so that
// one taken out of a menu can be put back.
inline constexpr std::size_t kExtraTrayCommandCount = 1;
extern const std::array<TrayCommand, kExtraTrayCommandCount> ExtraTrayCommands;

// DefaultTrayLayouts: the built-in layout of a context (0 = separator); empty for a context out
// of range.
std::span<const UINT> DefaultTrayLayout(int context);

// One stored item: command 0 is a separator (its owner is not stored).
struct TrayLayoutItem {
  UINT command = 0;
  plat::GUID owner = plat::GUID_NULL;
};

inline constexpr std::uint32_t kTrayLayoutMagic = 0x4D644370;
inline constexpr std::size_t kTrayLayoutHeaderSize = 24;
inline constexpr std::size_t kTrayLayoutSeparatorSize = 4 + 16;
inline constexpr std::size_t kTrayLayoutCommandSize = 4 + 16 + 16;

// Reads a stored layout. False (with *items empty) for an invalid blob; true with the items in
// stored order otherwise (a valid layout may hold no item).
bool ParseTrayMenuLayout(const void* bytes, std::size_t length, std::vector<TrayLayoutItem>* items);
// The blob of a layout, reserved bytes zero.
std::vector<std::uint8_t> SerializeTrayMenuLayout(std::span<const TrayLayoutItem> items);

// TrayMenuLayout: binary setting "MenuCtx_500_<context>" in section "Layout" of the settings
// record.
inline constexpr char kTrayLayoutSection[] = "Layout";
std::string TrayMenuLayoutKey(int context);
// False when the layout is missing, unreadable or invalid (*items then empty).
bool ReadTrayMenuLayout(vlmapi::CSettingsRecord& settings, int context, std::vector<TrayLayoutItem>* items);
// The record's HRESULT (E_INVALIDARG for a context out of range; nothing is stored then).
plat::HRESULT WriteTrayMenuLayout(vlmapi::CSettingsRecord& settings, int context,
                                  std::span<const TrayLayoutItem> items);

// Loads the text of a string id; false when the id has no text. The default loader reads the
// language library through the resource chain.
using TrayStringLoader = std::function<bool(UINT id, std::string* text)>;
bool LoadTrayString(UINT id, std::string* text);

// One entry a tray menu is built from: command 0 is a separator (empty text).
struct TrayMenuEntry {
  UINT command = 0;
  std::string text;
  bool operator==(const TrayMenuEntry&) const = default;
};

// The entries of a context from a stored layout (null: missing or invalid). A valid layout keeps
// its separators and each item whose owner is GUID_NULL and whose text loads; other items are
// left out without a message. Without a valid layout, the context's default layout is used, each
// command with its loaded text (empty when it does not load, and for separators).
std::vector<TrayMenuEntry> TrayMenuEntriesFrom(const std::vector<TrayLayoutItem>* stored, int context,
                                               const TrayStringLoader& load);
// The same from the settings record.
std::vector<TrayMenuEntry> TrayMenuEntries(vlmapi::CSettingsRecord& settings, int context,
                                           const TrayStringLoader& load = LoadTrayString);

// The text of a plain entry before its update handler runs: pause/resume reads string 5574 while
// paused; the skip commands read strings 5575 and 5576 with the skip time in place of %1. Every
// other command keeps the text it came with.
inline constexpr UINT kStringResume = 5574;
inline constexpr UINT kStringSkipForward = 5575;
inline constexpr UINT kStringSkipBack = 5576;
std::string TrayCommandText(const TrayMenuEntry& entry, bool paused, int skipSeconds, const TrayStringLoader& load);

// Display options of the tray menu (section "Display").
struct TrayMenuDisplay {
  bool boldDefaultCmds = true;
  UINT defaultCommand1 = 32020;
  UINT defaultCommand2 = 32029;
  bool menuCredits = true;
  bool menuCover = true;
  bool menuSideBar = false;
  int numOfPopupTracks = 8;
  bool showTracksOnSubmenu = false;

  static TrayMenuDisplay Read(vlmapi::CSettingsRecord& settings);
  // Whether the command is drawn bold: one of the two default commands while bold is on.
  bool IsDefaultCommand(UINT command) const;
};
inline constexpr char kTrayDisplaySection[] = "Display";

// The visible part of the track list: play-order positions first .. first + shown - 1, with
// scroll arrows above and below when not every position fits. current is the play-order
// position of the current track, or -1.
struct TrackListWindow {
  int first = 0;
  int shown = 0;
  bool scrollArrows = false;
  bool operator==(const TrackListWindow&) const = default;
};
TrackListWindow ComputeTrackListWindow(int maxShown, int count, int current);

// The tray menu as it will be shown: entries in order, each a plain command, a separator or one
// of the expanding structures.
class TrayMenuPlan {
 public:
  enum class Kind { kCommand, kSeparator, kTrackList, kDrives, kMixerPane, kSeekPane };
  struct Row {
    Kind kind;
    UINT command;
    std::string text;
    bool operator==(const Row&) const = default;
  };

  // The menu never starts with a separator nor shows two in a row: a separator asked for then is
  // dropped.
  void AppendSeparator();
  void Append(Kind kind, UINT command, std::string text);
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

// Lays the entries out as the builder appends them. The track list adds nothing when
// trackListHasEntries is false (no audio disc, or neither a header nor a track to show), so the
// separators around it do not double.
TrayMenuPlan PlanTrayMenu(std::span<const TrayMenuEntry> entries, bool trackListHasEntries);

}  // namespace player
