/*
 * Turns a context's menu layout, stored or built in, into the rows of the tray menu without
 * touching a widget. Stored bytes go through ReadTrayMenuLayout and ParseTrayMenuLayout to
 * TrayMenuEntries, which loads the texts or falls back to the default tables; PlanTrayMenu then
 * gives each entry its row kind and drops surplus separators. The way back is
 * SerializeTrayMenuLayout and WriteTrayMenuLayout. The functions share no mutable state: the
 * tables are constant, and settings and string loader are passed in, so the rules can run against
 * substitutes.
 */
#include "tray_menu_layout.h"

#include <QLoggingCategory>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "plat/bytes.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "player_ids.h"
#include "vlmapi/settings_record.h"

namespace player {

namespace {

// The threshold is warning, so the info message about a damaged layout stays silent until logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcTrayLayout, "vlm.player.tray", QtWarningMsg)

constexpr UINT kAll = 7;  // every context
// Each mask is 1 shifted left by its context's number: audio 0 gives 1, data 1 gives 2, no disc 2
// gives 4. A new context needs its own bit here and in kAll.
constexpr UINT kAudio = 1;
constexpr UINT kData = 2;
constexpr UINT kNoDiscMask = 4;

// A 0 is a separator. The one next to ID_TRACK_LIST may vanish later, when the track list has
// nothing to show.
constexpr UINT kDefaultAudio[] = {ID_EJECT, ID_STOP, ID_PLAY_PAUSE, 0, ID_TRACK_LIST, 0, ID_SEEK_PANE, ID_VOLUME,
                                  ID_DRIVES_SUBMENU, ID_PROGRAM, 0, ID_QUERY_CDDB, ID_SUBMIT_CDDB, ID_SERVICE_PAGE,
                                  ID_CATALOG_PROGRAM, ID_PREFERENCES, ID_DISC_PROPERTIES, ID_TRACK_PROPERTIES,
                                  ID_ABOUT, ID_EXIT};
constexpr UINT kDefaultData[] = {ID_EJECT, ID_OPEN_DRIVE, 0, ID_EXPLORE_DRIVE, ID_VOLUME, ID_DRIVES_SUBMENU, 0,
                                 ID_CATALOG_PROGRAM, ID_PREFERENCES, ID_ABOUT, ID_EXIT};
constexpr UINT kDefaultNoDisc[] = {ID_EJECT, ID_CLOSE_DOOR, 0, ID_VOLUME, ID_DRIVES_SUBMENU, 0,
                                   ID_CATALOG_PROGRAM, ID_PREFERENCES, ID_ABOUT, ID_EXIT};

bool ValidContext(int context) { return context >= 0 && context < kTrayMenuContextCount; }

// Writes 16 bytes at p field by field, so the stored order is little-endian whatever the host's
// is; Data4 is plain bytes and keeps its order. LoadGuid must mirror any change here.
void StoreGuid(std::uint8_t* p, const plat::GUID& g) {
  plat::StoreLe32(p, g.Data1);
  plat::StoreLe16(p + 4, g.Data2);
  plat::StoreLe16(p + 6, g.Data3);
  std::copy(std::begin(g.Data4), std::end(g.Data4), p + 8);
}

plat::GUID LoadGuid(const std::uint8_t* p) {
  plat::GUID g{};
  g.Data1 = plat::LoadLe32(p);
  g.Data2 = plat::LoadLe16(p + 4);
  g.Data3 = plat::LoadLe16(p + 6);
  std::copy(p + 8, p + 16, std::begin(g.Data4));
  return g;
}

}  // namespace

// The play state wins: dataTrack is looked at only when the state is kNoDisc.
TrayMenuContext TrayMenuContextFor(int playState, bool dataTrack) {
  if (playState != kNoDisc) return kTrayContextAudio;
  return dataTrack ? kTrayContextData : kTrayContextNoDisc;
}

const std::array<TrayCommand, kTrayCommandCount> TrayCommandTable = {{
    {ID_EJECT, kAll},
    {ID_CLOSE_DOOR, kNoDiscMask},
    {ID_STOP, kAudio},
    {ID_PLAY_PAUSE, kAudio},
    {ID_PREVIOUS, kAudio},
    {ID_NEXT, kAudio},
    {ID_SKIP_BACK, kAudio},
    {ID_SKIP_FORWARD, kAudio},
    {ID_PROGRAM, kAudio},
    {ID_SEEK_PANE, kAudio},
    {ID_QUERY_CDDB, kAudio},
    {ID_SUBMIT_CDDB, kAudio},
    {ID_CATALOG_PROGRAM, kAll},
    {ID_PREFERENCES, kAll},
    {ID_DISC_PROPERTIES, kAudio},
    {ID_TRACK_PROPERTIES, kAudio},
    {ID_ABOUT, kAll},
    {ID_EXIT, kAll},
    {ID_CONTINUOUS, kAll},
    {ID_RANDOM, kAll},
    {ID_TRACK_LIST, kAudio},
    {ID_DRIVES_SUBMENU, kAll},
    {ID_OPEN_DRIVE, kData},
    {ID_EXPLORE_DRIVE, kData},
    {ID_VOLUME, kAll},
}};

const std::array<TrayCommand, kExtraTrayCommandCount> ExtraTrayCommands = {{
    {ID_SERVICE_PAGE, kAudio},
}};

// Searches TrayCommandTable alone, so ID_SERVICE_PAGE, which stands in ExtraTrayCommands, yields
// null although the audio default layout holds it.
const TrayCommand* FindTrayCommand(UINT command) {
  for (const TrayCommand& row : TrayCommandTable)
    if (row.command == command) return &row;
  return nullptr;
}

std::span<const UINT> DefaultTrayLayout(int context) {
  switch (context) {
    case kTrayContextAudio: return kDefaultAudio;
    case kTrayContextData: return kDefaultData;
    case kTrayContextNoDisc: return kDefaultNoDisc;
    default: return {};
  }
}

bool ParseTrayMenuLayout(const void* bytes, std::size_t length, std::vector<TrayLayoutItem>* items) {
  items->clear();
  if (!bytes || length < kTrayLayoutHeaderSize) return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  if (plat::LoadLe32(p) != kTrayLayoutMagic) return false;
  const std::uint32_t count = plat::LoadLe32(p + 4);
  // Every item takes at least a separator's bytes: a count that cannot fit is refused before
  // anything is reserved for it.
  const std::size_t room = length - kTrayLayoutHeaderSize;
  // Dividing the room avoids the overflow that count * size could give. This is only a lower
  // bound, as commands take 36 bytes rather than 20, so the loop still checks each field.
  if (count > room / kTrayLayoutSeparatorSize) return false;
  // Items collect in a local vector, so a failure halfway leaves *items empty rather than partly
  // filled.
  std::vector<TrayLayoutItem> read;
  read.reserve(count);
  std::size_t at = kTrayLayoutHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each check precedes its advance, which keeps at <= length and the unsigned subtraction from
    // wrapping. Bytes left after the last item are accepted.
    if (length - at < 4) return false;
    TrayLayoutItem item;
    item.command = plat::LoadLe32(p + at);
    at += 4;
    if (item.command != 0) {
      if (length - at < 16) return false;
      item.owner = LoadGuid(p + at);
      at += 16;
    }
    if (length - at < 16) return false;
    // Steps over the item's reserved bytes, which must be present but are not looked at.
    at += 16;
    read.push_back(item);
  }
  *items = std::move(read);
  return true;
}

std::vector<std::uint8_t> SerializeTrayMenuLayout(std::span<const TrayLayoutItem> items) {
  std::size_t size = kTrayLayoutHeaderSize;
  for (const TrayLayoutItem& item : items) size += item.command ? kTrayLayoutCommandSize : kTrayLayoutSeparatorSize;
  // The zero fill supplies the reserved bytes, which the writing loop merely skips. The size
  // computed above must match that loop's steps: command, separator, command gives 24 + 36 + 20 +
  // 36 = 116 bytes.
  std::vector<std::uint8_t> out(size, 0);
  plat::StoreLe32(out.data(), kTrayLayoutMagic);
  plat::StoreLe32(out.data() + 4, static_cast<std::uint32_t>(items.size()));
  std::size_t at = kTrayLayoutHeaderSize;
  for (const TrayLayoutItem& item : items) {
    plat::StoreLe32(out.data() + at, item.command);
    at += 4;
    if (item.command != 0) {
      StoreGuid(out.data() + at, item.owner);
      at += 16;
    }
    at += 16;
  }
  return out;
}

std::string TrayMenuLayoutKey(int context) { return "MenuCtx_500_" + std::to_string(context); }

bool ReadTrayMenuLayout(vlmapi::CSettingsRecord& settings, int context, std::vector<TrayLayoutItem>* items) {
  items->clear();
  if (!ValidContext(context)) return false;
  plat::UINT length = 0;
  void* bytes = nullptr;
  const plat::HRESULT hr =
      settings.GetSettingBinary(kTrayLayoutSection, TrayMenuLayoutKey(context).c_str(), &length, &bytes);
  // Takes ownership of the buffer before the first return that follows, so it is freed on failure
  // and on damaged content too.
  std::unique_ptr<void, decltype(&std::free)> owned(bytes, &std::free);
  if (plat::FAILED(hr) || !bytes) return false;
  if (!ParseTrayMenuLayout(bytes, length, items)) {
    qCInfo(lcTrayLayout, "tray menu layout %d is damaged (%u bytes); using the default", context, length);
    return false;
  }
  return true;
}

plat::HRESULT WriteTrayMenuLayout(vlmapi::CSettingsRecord& settings, int context,
                                  std::span<const TrayLayoutItem> items) {
  if (!ValidContext(context)) return plat::E_INVALIDARG;
  const std::vector<std::uint8_t> bytes = SerializeTrayMenuLayout(items);
  return settings.SetSettingBinary(kTrayLayoutSection, TrayMenuLayoutKey(context).c_str(),
                                   static_cast<int>(bytes.size()), bytes.data());
}

bool LoadTrayString(UINT id, std::string* text) { return plat::LoadString(id, *text); }

std::vector<TrayMenuEntry> TrayMenuEntriesFrom(const std::vector<TrayLayoutItem>* stored, int context,
                                               const TrayStringLoader& load) {
  std::vector<TrayMenuEntry> entries;
  // A non-null but empty layout is honoured and gives no entries; only null selects the defaults.
  if (stored) {
    for (const TrayLayoutItem& item : *stored) {
      if (item.command == 0) {
        entries.push_back({0, {}});
        continue;
      }
      std::string text;
      // The owner is tested first, so no text is loaded for an item with a foreign owner. Dropping
      // an item can leave two separators side by side; TrayMenuPlan merges them.
      if (item.owner != plat::GUID_NULL || !load(item.command, &text)) continue;
      entries.push_back({item.command, std::move(text)});
    }
    return entries;
  }
  for (UINT command : DefaultTrayLayout(context)) {
    std::string text;
    // Unlike a stored item, a default command without text keeps its place, and whatever a failed
    // load wrote is discarded.
    if (command != 0 && !load(command, &text)) text.clear();
    entries.push_back({command, std::move(text)});
  }
  return entries;
}

std::vector<TrayMenuEntry> TrayMenuEntries(vlmapi::CSettingsRecord& settings, int context,
                                           const TrayStringLoader& load) {
  std::vector<TrayLayoutItem> items;
  const bool valid = ReadTrayMenuLayout(settings, context, &items);
  return TrayMenuEntriesFrom(valid ? &items : nullptr, context, load);
}

// A string that fails to load falls through to the entry's own text, as does ID_PLAY_PAUSE when
// not paused.
std::string TrayCommandText(const TrayMenuEntry& entry, bool paused, int skipSeconds, const TrayStringLoader& load) {
  std::string text;
  switch (entry.command) {
    case ID_PLAY_PAUSE:
      if (paused && load(kStringResume, &text)) return text;
      break;
    case ID_SKIP_FORWARD:
    case ID_SKIP_BACK:
      if (load(entry.command == ID_SKIP_FORWARD ? kStringSkipForward : kStringSkipBack, &text))
        return plat::FormatPlaceholders(text, std::to_string(skipSeconds));
      break;
    default: break;
  }
  return entry.text;
}

// The fallbacks repeat the member initializers of TrayMenuDisplay; change both together.
// numOfPopupTracks is taken as stored, and ComputeTrackListWindow answers zero or less with an
// empty window.
TrayMenuDisplay TrayMenuDisplay::Read(vlmapi::CSettingsRecord& settings) {
  TrayMenuDisplay d;
  const char* s = kTrayDisplaySection;
  d.boldDefaultCmds = settings.GetSettingInt(s, "BoldDefaultCmds", 1) != 0;
  d.defaultCommand1 = static_cast<UINT>(settings.GetSettingInt(s, "DefCmd1_500", 32020));
  d.defaultCommand2 = static_cast<UINT>(settings.GetSettingInt(s, "DefCmd2_500", 32029));
  d.menuCredits = settings.GetSettingInt(s, "MenuCredits", 1) != 0;
  d.menuCover = settings.GetSettingInt(s, "MenuCover", 1) != 0;
  d.menuSideBar = settings.GetSettingInt(s, "MenuSideBar", 0) != 0;
  d.numOfPopupTracks = settings.GetSettingInt(s, "NumOfPopupTracks", 8);
  d.showTracksOnSubmenu = settings.GetSettingInt(s, "ShowTrksOnSubmenu", 0) != 0;
  return d;
}

bool TrayMenuDisplay::IsDefaultCommand(UINT command) const {
  // The test for 0 matters because a default command can itself be 0, meaning none, which would
  // otherwise match separators.
  return boldDefaultCmds && command != 0 && (command == defaultCommand1 || command == defaultCommand2);
}

TrackListWindow ComputeTrackListWindow(int maxShown, int count, int current) {
  TrackListWindow w;
  if (count <= 0 || maxShown <= 0) return w;
  w.shown = std::min(maxShown, count);
  if (maxShown < count) {
    w.scrollArrows = true;
    // Centres the current track, then holds the window inside the list. With maxShown 8 and count
    // 20, current 12 gives first 8 (positions 8 to 15), current 19 gives 15 cut to 12, and current
    // -1 gives -5 raised to 0. The enclosing test keeps the upper limit positive, as std::clamp
    // needs.
    w.first = std::clamp(current - maxShown / 2, 0, count - maxShown);
  }
  return w;
}

// Looks only at the row before, so a separator that ends the layout stays.
void TrayMenuPlan::AppendSeparator() {
  if (rows_.empty() || rows_.back().kind == Kind::kSeparator) return;
  rows_.push_back({Kind::kSeparator, 0, {}});
}

void TrayMenuPlan::Append(Kind kind, UINT command, std::string text) {
  // Routes separators through AppendSeparator so that this way in cannot bypass its rule; command
  // and text are ignored then.
  if (kind == Kind::kSeparator) {
    AppendSeparator();
    return;
  }
  rows_.push_back({kind, command, std::move(text)});
}

TrayMenuPlan PlanTrayMenu(std::span<const TrayMenuEntry> entries, bool trackListHasEntries) {
  using Kind = TrayMenuPlan::Kind;
  TrayMenuPlan plan;
  for (const TrayMenuEntry& e : entries) {
    switch (e.command) {
      case 0: plan.AppendSeparator(); break;
      case ID_DRIVES_SUBMENU: plan.Append(Kind::kDrives, e.command, e.text); break;
      case ID_TRACK_LIST:
        // With the list left out of "pause, 0, list, 0, seek pane", the second 0 finds a separator
        // as the last row and is dropped, leaving one between pause and seek pane.
        if (trackListHasEntries) plan.Append(Kind::kTrackList, e.command, e.text);
        break;
      case ID_VOLUME: plan.Append(Kind::kMixerPane, e.command, e.text); break;
      case ID_SEEK_PANE: plan.Append(Kind::kSeekPane, e.command, e.text); break;
      default: plan.Append(Kind::kCommand, e.command, e.text); break;
    }
  }
  return plan;
}

}  // namespace player
