/*
 * Edits the track list on the user's commands and fits the context menus to the selected track. A
 * command resolves the selected grid row through SelectedTrack, changes the entries in place and
 * answers with a TrackCommandResult; a refused command leaves the list as it was. Group membership
 * and sides are stored per track but depend on the neighbours, so commands that insert, delete or
 * move tracks mend those flags in the same call. The menu functions cut a popup down to what
 * applies and fill in its names.
 */
#include "sheets/track_list_commands.h"

#include <QChar>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/text_conversion.h"

namespace vlmapi {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Cuts blanks from both ends; a text of nothing but blanks gives an empty string. The blanks are
// ASCII, so the cut cannot split a multi-byte character.
std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

std::string RightTrimmed(std::string_view text) {
  const size_t last = text.find_last_not_of(kBlanks);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

// One character of a UTF-8 text: its code point and length, or a lone byte that is not valid
// UTF-8 (kept as it is).
struct Utf8Char {
  char32_t codePoint = 0;
  size_t length = 1;
  bool valid = true;
};

// Reads the character that starts at `at`, which must lie inside the text. A broken sequence costs
// one byte, so a caller stepping by length still moves on. For C3 A9 the lead gives 3, and (3 <<
// 6) | 0x29 makes U+00E9 with length 2.
Utf8Char DecodeAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {lead, 1, false};
  }
  if (at + length > text.size()) return {lead, 1, false};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1, false};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters either.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // kSmallest is indexed by the sequence length: E0 80 80 decodes to 0, below the 0x800 a
  // three-byte form must reach, and is refused.
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return {lead, 1, false};
  }
  return {code, length, true};
}

// Decides where ChangeCase sees word borders. Everything outside ASCII, even a broken byte, counts
// as part of a word, so an accented letter does not split one. The apostrophe is in the set so
// that title case makes "Don't" and not "Don'T".
bool IsWordChar(const Utf8Char& c) {
  if (!c.valid || c.codePoint >= 0x80) return true;
  const char32_t a = c.codePoint;
  return (a >= '0' && a <= '9') || (a >= 'A' && a <= 'Z') || (a >= 'a' && a <= 'z') || a == '`' ||
         a == '-' || a == '\'';
}

// The UTF-8 length of a character may change with its case, which is why the result is appended to
// a new string and not written in place. Invalid bytes are copied through unchanged.
void AppendCased(std::string& out, std::string_view text, const Utf8Char& c, size_t at, bool upper) {
  if (!c.valid) {
    out.append(text.substr(at, c.length));
    return;
  }
  plat::AppendUtf8(out, upper ? QChar::toUpper(c.codePoint) : QChar::toLower(c.codePoint));
}

// The number of bytes that are whole characters of both texts' common beginning.
size_t CommonPrefixBytes(std::string_view a, std::string_view b) {
  size_t at = 0;
  while (at < a.size() && at < b.size()) {
    const Utf8Char ca = DecodeAt(a, at);
    // Compares the whole character, not single bytes: C3 A9 and C3 A8 share their first byte, but
    // the count stays at 0, so a resize to it cannot leave half a character.
    if (ca.length > b.size() - at || a.substr(at, ca.length) != b.substr(at, ca.length)) break;
    at += ca.length;
  }
  return at;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Tells what may stand between a track number and its title. u | 0x20 folds capitals onto small
// letters, so one range test covers both. Bytes from 0x7F up are refused, which keeps the
// separator pure ASCII.
bool IsBlankOrPunctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u == ' ' || u == '\t') return true;
  return u > 0x20 && u < 0x7F && !IsAsciiDigit(c) && !((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

// A fresh track takes over the disc's artist and composer, and loadPosition -1 marks it as having
// no place in the loaded record. Group and side start unset; the inserting command sets them where
// the place demands it.
TrackEntry NewTrack(const TrackCommandContext& context) {
  TrackEntry entry;
  entry.artist = context.discArtist;
  entry.composer = context.discComposer;
  entry.time = 0;
  entry.loadPosition = -1;
  return entry;
}

// Unchecked access: the caller must have tested the index against Count().
TrackEntry& At(TrackList& list, int track) { return list.entries[static_cast<size_t>(track)]; }
const TrackEntry& At(const TrackList& list, int track) { return list.entries[static_cast<size_t>(track)]; }

// The tracks after `track` that continue its group leave it.
void ReleaseFollowers(TrackList& list, int track) {
  // The walk stops at the first track that does not continue, so the next group stays untouched.
  for (int i = track + 1; i < list.Count() && At(list, i).groupState == kGroupContinues; ++i) {
    At(list, i).groupState = kGroupNone;
  }
}

// A track that begins a group ends it: the tracks of the group leave it, the header row goes.
void DissolveGroupOf(TrackList& list, int track) {
  ReleaseFollowers(list, track);
  At(list, track).groupState = kGroupNone;
}

// Sides are in use while the first track starts side A. A command that puts another track first
// hands the flag on, so that the sides the user set stay in use.
void KeepSidesInUse(TrackList& list, bool usedSides) {
  if (usedSides && !list.entries.empty()) list.entries.front().sideStart = 1;
}

// The answer of a command that changed the list. Callers pass rowsChanged as false where the grid
// keeps the same rows in the same order, and selectTrack as -1 when they name no track to select.
TrackCommandResult Modified(int selectTrack, bool rowsChanged) {
  TrackCommandResult result;
  result.modified = true;
  result.rowsChanged = rowsChanged;
  result.selectTrack = selectTrack;
  return result;
}

// Runs change over each title and stores only results that differ, so modified stays unset when a
// tool had nothing to do.
template <class Change>
TrackCommandResult ChangeTitles(TrackList& list, Change change) {
  TrackCommandResult result;
  for (TrackEntry& entry : list.entries) {
    std::string title = change(entry.title);
    if (title == entry.title) continue;
    entry.title = std::move(title);
    result.modified = true;
  }
  return result;
}

// One way to split a title in two. With a closing, the title must also end with it, and it is cut
// off. artistLeft tells which half is the artist: the left in "Artist - Title", the right in
// "Title (Artist)".
struct Separator {
  std::string_view text;
  std::string_view closing;
  bool artistLeft;
};

// Order matters, as SplitTitles takes the first entry that fits all titles. The forms with blanks
// stand before the bare "/" and "-", so "A-B - Song" is split into "A-B" and "Song" and not at the
// first hyphen.
constexpr Separator kSeparators[] = {
    {" / ", "", true}, {" - ", "", true}, {": ", "", true}, {" by ", "", false},
    {"/", "", true},   {"-", "", true},   {"(", ")", false}, {"[", "]", false},
};

bool AllTitlesFit(const TrackList& list, const Separator& separator) {
  return std::all_of(list.entries.begin(), list.entries.end(), [&](const TrackEntry& entry) {
    if (entry.title.find(separator.text) == std::string::npos) return false;
    if (separator.closing.empty()) return true;
    const std::string trimmed = Trimmed(entry.title);
    return trimmed.size() >= separator.closing.size() &&
           std::string_view(trimmed).substr(trimmed.size() - separator.closing.size()) == separator.closing;
  });
}

}  // namespace

// A header row yields -1 just as a row outside the list does, so one test for a negative track
// covers both.
int SelectedTrack(const TrackList& list, const TrackCommandContext& context) {
  const TrackRow row = list.RowToTrack(context.selectedRow);
  return row.header ? -1 : row.track;
}

// --- Text tools ----------------------------------------------------------------------------------

std::string ChangeCase(std::string_view text, TitleCase mode) {
  std::string out;
  out.reserve(text.size());
  // inWord tells whether the previous character belonged to a word, seenWord whether a word has
  // begun at all. Sentence case needs the second: "(HELLO) WORLD" becomes "(Hello) world", the
  // bracket not counting as a word.
  bool inWord = false;
  bool seenWord = false;
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = DecodeAt(text, at);
    const bool word = IsWordChar(c);
    bool upper = mode == TitleCase::kUpper;
    if (word && !inWord) {
      if (mode == TitleCase::kTitle) upper = true;
      if (mode == TitleCase::kSentence && !seenWord) upper = true;
    }
    AppendCased(out, text, c, at, upper);
    inWord = word;
    seenWord = seenWord || word;
    at += c.length;
  }
  return out;
}

TrackCommandResult ChangeTitleCase(TrackList& list, TitleCase mode) {
  return ChangeTitles(list, [mode](const std::string& title) { return ChangeCase(title, mode); });
}

// Strips one pair of straight quotes with the blanks around and inside it. A title without a pair
// comes back exactly as it was, so it does not count as modified. The size test keeps a lone quote
// mark from serving as both ends.
TrackCommandResult RemoveTitleQuotes(TrackList& list) {
  return ChangeTitles(list, [](const std::string& title) {
    const std::string trimmed = Trimmed(title);
    if (trimmed.size() < 2 || trimmed.front() != '"' || trimmed.back() != '"') return title;
    return Trimmed(std::string_view(trimmed).substr(1, trimmed.size() - 2));
  });
}

// Finds what the trimmed titles start with in common. Empty titles before the first filled one are
// skipped, while an empty one after it leaves nothing in common. "Suite: Dawn" and "Suite: Night"
// give "Suite: " with its blank.
std::string CommonTitleBeginning(const TrackList& list) {
  bool started = false;
  std::string common;
  for (const TrackEntry& entry : list.entries) {
    const std::string title = Trimmed(entry.title);
    if (!started) {
      if (title.empty()) continue;
      started = true;
      common = title;
      continue;
    }
    common.resize(CommonPrefixBytes(common, title));
    if (common.empty()) break;
  }
  return common;
}

TrackCommandResult RemoveCommonBeginning(TrackList& list) {
  const std::string common = CommonTitleBeginning(list);
  if (common.empty()) return {};
  return ChangeTitles(list, [&](const std::string& title) {
    const std::string trimmed = Trimmed(title);
    // Only the empty titles skipped by the search can be shorter than common; substr would throw
    // for them.
    return trimmed.size() >= common.size() ? trimmed.substr(common.size()) : trimmed;
  });
}

// Collects first and writes later, so nothing changes unless every title starts with a digit. "1.
// Dawn" and "2. Night" leave ". Dawn" and ". Night" after their digits, share ". " and end as
// "Dawn" and "Night".
TrackCommandResult RemoveLeadingNumbers(TrackList& list) {
  if (list.entries.empty()) return {};
  std::vector<std::string> rests;  // each trimmed title after its digits
  for (const TrackEntry& entry : list.entries) {
    const std::string trimmed = Trimmed(entry.title);
    if (trimmed.empty() || !IsAsciiDigit(trimmed.front())) return {};
    size_t digits = 0;
    while (digits < trimmed.size() && IsAsciiDigit(trimmed[digits])) ++digits;
    rests.push_back(trimmed.substr(digits));
  }
  // The separator: what the first title has after its digits, up to 15 blanks and punctuation,
  // shortened to what every title has there.
  std::string separator;
  for (char c : rests.front()) {
    if (separator.size() == 15 || !IsBlankOrPunctuation(c)) break;
    separator += c;
  }
  // Each round can only shorten the separator, so in the end it is a beginning of every rest and
  // the substr below stays in range.
  for (const std::string& rest : rests) separator.resize(CommonPrefixBytes(separator, rest));
  TrackCommandResult result;
  for (size_t i = 0; i < rests.size(); ++i) {
    // What stays is trimmed again ("1 - A" with "2 -B" shares only " -"), and a title that is
    // nothing but a number keeps it rather than becoming empty.
    std::string title = Trimmed(std::string_view(rests[i]).substr(separator.size()));
    if (title.empty() || title == list.entries[i].title) continue;
    list.entries[i].title = std::move(title);
    result.modified = true;
  }
  return result;
}

// Splits all titles with the first separator that suits every one of them, or changes nothing. The
// halves are copied out before the entry is written, since the title is both source and target.
TrackCommandResult SplitTitles(TrackList& list) {
  if (list.entries.empty()) return {};
  for (const Separator& separator : kSeparators) {
    if (!AllTitlesFit(list, separator)) continue;
    for (TrackEntry& entry : list.entries) {
      const size_t at = entry.title.find(separator.text);
      std::string left = Trimmed(std::string_view(entry.title).substr(0, at));
      std::string right = entry.title.substr(at + separator.text.size());
      if (!separator.closing.empty()) {
        // The bracket must be the last byte before resize drops it, hence the trim first.
        // AllTitlesFit has seen it at the end, so right is not empty: "Song (Artist) " gives
        // "Artist) ", then "Artist)", then "Artist".
        right = RightTrimmed(right);
        right.resize(right.size() - separator.closing.size());
      }
      right = Trimmed(right);
      entry.artist = std::move(separator.artistLeft ? left : right);
      entry.title = std::move(separator.artistLeft ? right : left);
      entry.artistList.clear();
    }
    TrackCommandResult result = Modified(-1, false);
    result.showArtistColumn = true;
    return result;
  }
  return {};
}

// A second run brings the texts back, but not the artist lists: they belong to the former artist
// and are cleared.
TrackCommandResult SwapTitlesAndArtists(TrackList& list) {
  if (list.entries.empty()) return {};
  for (TrackEntry& entry : list.entries) {
    std::swap(entry.title, entry.artist);
    entry.artistList.clear();
  }
  TrackCommandResult result = Modified(-1, false);
  result.showArtistColumn = true;
  return result;
}

// --- Editing the list ------------------------------------------------------------------------------

std::vector<std::string> PastedLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // On the last line find_first_of gives npos, which min turns into the end of the text. The
    // search from end then skips a whole run of line breaks, so CR LF and empty lines yield no
    // entries.
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string line = Trimmed(text.substr(at, end - at));
    if (!line.empty()) lines.push_back(std::move(line));
    at = text.find_first_not_of("\r\n", end);
    if (at == std::string_view::npos) break;
  }
  return lines;
}

// Inserts each line that is not blank as a track, before the selected one, or after it when the
// last row is selected. Without a selection the lines go to the top. Lines that no longer fit are
// dropped and reported through listFull, while those already inserted stay.
TrackCommandResult PasteTitles(TrackList& list, const TrackCommandContext& context, std::string_view text) {
  if (!context.editable || text.empty()) return {};
  const std::vector<std::string> lines = PastedLines(text);
  if (lines.empty()) return {};
  // The pasted titles replace a list of one untitled track, such as ClearTracks leaves, and a list
  // with header rows, the only case where RowCount() differs from Count(). On the insert path row
  // and track numbers are therefore equal.
  const bool replace = (list.Count() == 1 && list.entries.front().title.empty()) ||
                       list.RowCount() != list.Count();
  const bool usedSides = list.UsesSides() && !replace;
  int insertAt = 0;
  if (!replace && context.selectedRow >= 0) {
    const TrackRow row = list.RowToTrack(context.selectedRow);
    if (row.track >= 0) insertAt = context.selectedRow == list.RowCount() - 1 ? row.track + 1 : row.track;
  }
  if (replace) list.entries.clear();
  TrackCommandResult result;
  const int first = insertAt;
  for (const std::string& line : lines) {
    if (list.Count() >= kMaxTrackListSize) {
      result.listFull = true;
      break;
    }
    TrackEntry entry = NewTrack(context);
    entry.title = line;
    list.entries.insert(list.entries.begin() + insertAt, std::move(entry));
    ++insertAt;
  }
  if (insertAt == first) return result;
  if (first == 0 && usedSides) At(list, insertAt).sideStart = 0;  // the old first track goes on side A
  KeepSidesInUse(list, usedSides);
  result.modified = true;
  result.rowsChanged = true;
  result.selectTrack = first;
  result.firstInserted = first;
  result.lastInserted = insertAt - 1;
  return result;
}

// Puts a new track in front of the selected one and selects it. max turns the -1 of a header row
// or of no selection into 0, the top of the list.
TrackCommandResult InsertTrack(TrackList& list, const TrackCommandContext& context) {
  if (!context.editable || list.Count() >= kMaxTrackListSize) return {};
  const int at = std::max(SelectedTrack(list, context), 0);
  const bool usedSides = list.UsesSides();
  TrackEntry entry = NewTrack(context);
  // Inside a group the new track joins it; before a group's first track it goes before the header
  // row, outside the group.
  if (at < list.Count() && At(list, at).groupState == kGroupContinues) entry.groupState = kGroupContinues;
  list.entries.insert(list.entries.begin() + at, std::move(entry));
  if (at == 0 && usedSides) At(list, 1).sideStart = 0;  // the new track begins side A
  KeepSidesInUse(list, usedSides);
  return Modified(at, true);
}

// The last remaining track cannot be deleted. If the track begins a group, its followers are
// released first, as they would otherwise continue a group that has no beginning. The selection
// goes to the next track, or to the first when the deleted one stood last.
TrackCommandResult DeleteTrack(TrackList& list, const TrackCommandContext& context) {
  const int track = SelectedTrack(list, context);
  if (!context.editable || list.Count() < 2 || track < 0) return {};
  const bool usedSides = list.UsesSides();
  if (At(list, track).groupState == kGroupBegins) ReleaseFollowers(list, track);
  list.entries.erase(list.entries.begin() + track);
  KeepSidesInUse(list, usedSides);
  return Modified(track < list.Count() ? track : 0, true);
}

// Swaps the track with the one above. A track that begins a group dissolves it first, since the
// header would otherwise travel with it. In [begins, continues, none], moving the last track up
// puts it between the members, and all three end up in the group.
TrackCommandResult MoveTrackUp(TrackList& list, const TrackCommandContext& context) {
  const int track = SelectedTrack(list, context);
  if (!context.editable || track < 1) return {};
  const bool usedSides = list.UsesSides();
  if (At(list, track).groupState == kGroupBegins) DissolveGroupOf(list, track);
  std::swap(At(list, track - 1), At(list, track));
  // The swap carried the side flags along with the entries. Exchanging them back keeps the start
  // of side A on the first place.
  if (track == 1 && usedSides) std::swap(At(list, 0).sideStart, At(list, 1).sideStart);
  // On the first place it stands in no group; further down it joins the group it now ends.
  TrackEntry& moved = At(list, track - 1);
  moved.groupState = track - 1 > 0 && At(list, track - 2).IsGrouped() ? kGroupContinues : kGroupNone;
  return Modified(track - 1, true);
}

// Works like MoveTrackUp, but the track that now follows decides the group state: if it continues
// a group, the moved track stands inside that group. In [none, begins, continues], moving the
// first track down gives [begins, continues, continues].
TrackCommandResult MoveTrackDown(TrackList& list, const TrackCommandContext& context) {
  const int track = SelectedTrack(list, context);
  if (!context.editable || track < 0 || track + 1 >= list.Count()) return {};
  const bool usedSides = list.UsesSides();
  if (At(list, track).groupState == kGroupBegins) DissolveGroupOf(list, track);
  std::swap(At(list, track), At(list, track + 1));
  if (track == 0 && usedSides) std::swap(At(list, 0).sideStart, At(list, 1).sideStart);
  TrackEntry& moved = At(list, track + 1);
  if (track + 2 < list.Count()) {
    moved.groupState = At(list, track + 2).groupState == kGroupContinues ? kGroupContinues : kGroupNone;
  } else if (!At(list, track).IsGrouped()) {
    moved.groupState = kGroupNone;  // the last track continues no group that ended before it
  }
  return Modified(track + 1, true);
}

// Goes in single steps, so each neighbour passed gets the group and side handling of one move. The
// selected row is worked out anew each time, as header rows may vanish or shift on the way. The
// checks up front ensure that each step succeeds and brings track one closer to target; the loop
// relies on that to end.
TrackCommandResult MoveTrackTo(TrackList& list, const TrackCommandContext& context, int target) {
  int track = SelectedTrack(list, context);
  if (!context.editable || track < 0 || target < 0 || target >= list.Count() || target == track) return {};
  TrackCommandResult result;
  TrackCommandContext step = context;
  while (track != target) {
    step.selectedRow = list.TrackToRow(track);
    result = target < track ? MoveTrackUp(list, step) : MoveTrackDown(list, step);
    track = result.selectTrack;
  }
  return result;
}

// Either row may be a header and then stands for the track below it, so dragging a header moves
// only the track that begins the group.
TrackCommandResult DragTrackRow(TrackList& list, const TrackCommandContext& context, int fromRow, int toRow) {
  const int from = list.RowToTrack(fromRow).track;
  const int to = list.RowToTrack(toRow).track;
  if (from < 0 || to < 0) return {};
  TrackCommandContext moving = context;
  moving.selectedRow = list.TrackToRow(from);
  return MoveTrackTo(list, moving, to);
}

// Leaves one fresh track and not an empty list; groups and sides go with the old entries.
TrackCommandResult ClearTracks(TrackList& list, const TrackCommandContext& context) {
  if (!context.editable) return {};
  list.entries.assign(1, NewTrack(context));
  return Modified(0, true);
}

// Turning a side on also sets the flag of the first track, because UsesSides looks only there and
// the new side would not show otherwise. Taking the flag from the first track returns all labels
// to plain numbers, though flags further down stay stored.
TrackCommandResult ToggleSideStart(TrackList& list, const TrackCommandContext& context) {
  const int track = SelectedTrack(list, context);
  if (list.Count() < 2 || track < 0) return {};
  TrackEntry& entry = At(list, track);
  entry.sideStart = entry.sideStart != 0 ? 0 : 1;
  if (entry.sideStart != 0) list.entries.front().sideStart = 1;
  return Modified(-1, false);
}

GroupAction GroupActionFor(const TrackList& list, const TrackCommandContext& context) {
  const int track = SelectedTrack(list, context);
  if (track < 0) return GroupAction::kNone;
  return At(list, track).IsGrouped() ? GroupAction::kRemove : GroupAction::kAskTitle;
}

// The group takes in the ungrouped tracks that follow, up to the next group or the end of the
// list; EndGroup can shorten it afterwards. With four ungrouped tracks, beginning at the second
// gives [none, begins, continues, continues].
TrackCommandResult BeginGroup(TrackList& list, const TrackCommandContext& context, const std::string& title) {
  const int track = SelectedTrack(list, context);
  if (track < 0 || title.empty() || At(list, track).groupState != kGroupNone) return {};
  TrackEntry& entry = At(list, track);
  entry.groupState = kGroupBegins;
  entry.groupTitle = title;
  for (int i = track + 1; i < list.Count() && At(list, i).groupState == kGroupNone; ++i) {
    At(list, i).groupState = kGroupContinues;
  }
  return Modified(track, true);
}

// Works from any member: a continuing track is followed back to the one that begins its group. The
// selected track stays selected, although its row number drops by one with the header gone.
TrackCommandResult RemoveGroup(TrackList& list, const TrackCommandContext& context) {
  int track = SelectedTrack(list, context);
  if (track < 0) return {};
  const int selected = track;
  if (At(list, track).groupState == kGroupContinues) {
    while (track >= 0 && At(list, track).groupState != kGroupBegins) --track;
  }
  if (track < 0 || At(list, track).groupState != kGroupBegins) return {};
  DissolveGroupOf(list, track);
  return Modified(selected, true);
}

// Makes the selected track the last of its group by releasing the members after it. No header
// comes or goes, hence rowsChanged is false. If the next track does not continue the group, there
// is nothing to end.
TrackCommandResult EndGroup(TrackList& list, const TrackCommandContext& context) {
  const int track = SelectedTrack(list, context);
  if (track < 0 || track + 1 >= list.Count() || !At(list, track).IsGrouped()) return {};
  if (At(list, track + 1).groupState != kGroupContinues) return {};
  ReleaseFollowers(list, track);
  return Modified(track, false);
}

// --- Sort-name choices -----------------------------------------------------------------------------

NameChoice MakeNameChoice(const std::string& name, CArtistAliasUpdater* aliases) {
  NameChoice choice;
  choice.name = name;
  choice.toggled = name;
  ToggleSortName(&choice.toggled);
  // An empty toggled tells the menus and ChooseSortName that the name has no second form.
  if (choice.toggled == name) choice.toggled.clear();
  if (aliases && !name.empty()) aliases->GetSortName(&choice.sortName, name.c_str());
  return choice;
}

// Records the picked sort name under the given slot. A missing toggled form is skipped, and so is
// another text that equals the present sort name.
void ChooseSortName(CArtistAliasUpdater& aliases, const NameChoice& choice, NameCommand command, int slot,
                    const std::string& otherText) {
  if (choice.name.empty()) return;
  switch (command) {
    case NameCommand::kAsIs:
      aliases.RecordSortName(choice.name.c_str(), choice.name.c_str(), slot);
      break;
    case NameCommand::kToggled:
      if (!choice.toggled.empty()) aliases.RecordSortName(choice.name.c_str(), choice.toggled.c_str(), slot);
      break;
    case NameCommand::kOther:
      if (otherText != choice.sortName) aliases.RecordSortName(choice.name.c_str(), otherText.c_str(), slot);
      break;
  }
}

// On an unknown id both outputs stay unwritten, so the caller must test the return value before
// using them.
bool NameCommandOf(plat::UINT id, NameCommand* command, bool* composer) {
  switch (id) {
    case ID_ARTIST_NAME_AS_IS: *command = NameCommand::kAsIs; *composer = false; return true;
    case ID_ARTIST_NAME_TOGGLED: *command = NameCommand::kToggled; *composer = false; return true;
    case ID_ARTIST_NAME_OTHER: *command = NameCommand::kOther; *composer = false; return true;
    case ID_COMPOSER_NAME_AS_IS: *command = NameCommand::kAsIs; *composer = true; return true;
    case ID_COMPOSER_NAME_TOGGLED: *command = NameCommand::kToggled; *composer = true; return true;
    case ID_COMPOSER_NAME_OTHER: *command = NameCommand::kOther; *composer = true; return true;
    default: return false;
  }
}

// Goes from the most specific source down: the track's own list, then the disc's list if the text
// is still the disc artist, else the text as a plain name. Without a list or a text the preset
// stays empty.
SeveralArtistsPreset PresetSeveralArtists(const TrackEntry& track, const std::string& comboText,
                                          const std::string& discArtist, const std::string& discArtistList) {
  SeveralArtistsPreset preset;
  if (!track.artistList.empty()) {
    preset.stored = track.artistList;
  } else if (!comboText.empty()) {
    if (comboText != discArtist || discArtistList.empty()) {
      preset.name = comboText;
    } else {
      preset.stored = discArtistList;
    }
  }
  return preset;
}

// Takes over the artists chosen for one track. Text and stored list must both match the disc's to
// count as following the disc; that case returns with storePanel set and the entry unwritten.
// Otherwise the entry is replaced, and the updater forgets the slot of the track's artist.
SeveralArtistsOutcome ApplySeveralArtists(TrackList& list, int track, const std::string& display,
                                          const std::string& stored, const std::string& discArtist,
                                          const std::string& discArtistList, CArtistAliasUpdater* aliases) {
  SeveralArtistsOutcome outcome;
  outcome.comboText = display;
  outcome.result.showArtistColumn = true;
  if (track < 0 || track >= list.Count()) return outcome;
  if (display == discArtist && stored == discArtistList) {
    outcome.storePanel = true;  // the track follows the disc's artists again
    return outcome;
  }
  outcome.readOnly = !stored.empty();
  TrackEntry& entry = At(list, track);
  entry.artistList = stored;
  entry.artist = display;
  if (aliases) aliases->ForgetSlot(ArtistSlot(track));
  outcome.result.modified = true;
  return outcome;
}

// --- Menus as data -----------------------------------------------------------------------------------

std::string FormatMenuName(const std::string& format, const std::string& name) {
  std::string escaped;
  for (char c : name) {
    // A single ampersand marks the access key in a menu text, so it is doubled to be shown: "A &
    // B" becomes "A && B".
    escaped += c;
    if (c == '&') escaped += '&';
  }
  std::string out;
  // The format is walked once and inserted names are not searched again, so a name that itself
  // contains %1 comes through intact.
  for (size_t at = 0; at < format.size(); ++at) {
    if (format.compare(at, 2, "%1") == 0) {
      out += escaped;
      ++at;
    } else {
      out += format[at];
    }
  }
  return out;
}

// Searches depth first for a command item; a popup or separator is not matched by its id. The
// result points into a children vector, so it must not be used after items were removed from
// there.
plat::MenuItem* FindMenuItem(plat::MenuItem& popup, plat::UINT id) {
  for (plat::MenuItem& item : popup.children) {
    if (!item.IsPopup() && !item.IsSeparator() && item.id == id) return &item;
    if (item.IsPopup()) {
      if (plat::MenuItem* inner = FindMenuItem(item, id)) return inner;
    }
  }
  return nullptr;
}

namespace {

// Removes the id at every level, not just its first match. Positions and pointers taken before may
// no longer hold.
void RemoveItem(plat::MenuItem& popup, plat::UINT id) {
  auto& items = popup.children;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [id](const plat::MenuItem& item) {
                               return !item.IsPopup() && !item.IsSeparator() && item.id == id;
                             }),
              items.end());
  for (plat::MenuItem& item : items) {
    if (item.IsPopup()) RemoveItem(item, id);
  }
}

void RemoveAt(plat::MenuItem& popup, size_t position) {
  if (position < popup.children.size()) popup.children.erase(popup.children.begin() + static_cast<std::ptrdiff_t>(position));
}

// Accepts the null that FindMenuItem gives for a missing id, so Check, CheckWithBullet and Disable
// then do nothing.
void SetFlag(plat::MenuItem* item, plat::UINT flag, bool on) {
  if (!item) return;
  item->flags = on ? (item->flags | flag) : (item->flags & ~flag);
}

void Check(plat::MenuItem& popup, plat::UINT id, bool on) { SetFlag(FindMenuItem(popup, id), plat::MF_CHECKED, on); }

// A checked name choice shows the menu bullet.
void CheckWithBullet(plat::MenuItem& popup, plat::UINT id) {
  SetFlag(FindMenuItem(popup, id), plat::MF_CHECKED | plat::MFT_RADIOCHECK, true);
}

void Disable(plat::MenuItem& popup, plat::UINT id) { SetFlag(FindMenuItem(popup, id), plat::MF_GRAYED, true); }

// The item's own text is the format, and an empty name just takes the %1 out. This uses the
// placeholder up, so a popup can be prepared only once.
void Name(plat::MenuItem& popup, plat::UINT id, const std::string& name) {
  if (plat::MenuItem* item = FindMenuItem(popup, id)) item->text = FormatMenuName(item->text, name);
}

struct NameIds {
  plat::UINT asIs;
  plat::UINT toggled;
  plat::UINT other;
};

// Step by step as the track menu's sort-name sub-menu shows a name; false when it has none to show.
bool PrepareNameChoices(plat::MenuItem& popup, const NameIds& ids, const std::string& name,
                        const std::string& discValue, CArtistAliasUpdater* aliases) {
  if (name.empty() || name == discValue) return false;
  const NameChoice choice = MakeNameChoice(name, aliases);
  if (choice.toggled.empty()) {
    RemoveItem(popup, ids.toggled);
  } else {
    Name(popup, ids.toggled, choice.toggled);
  }
  Name(popup, ids.asIs, choice.name);
  // One choice gets the bullet. A sort name unlike both other forms is shown in the `other` item,
  // one equal to the toggled form marks that item, and none, or one equal to the name, marks the
  // name as it is.
  if (!choice.sortName.empty() && choice.sortName != choice.name) {
    if (choice.sortName != choice.toggled) {
      Name(popup, ids.other, choice.sortName);
      CheckWithBullet(popup, ids.other);
    } else {
      Name(popup, ids.other, {});
      CheckWithBullet(popup, ids.toggled);
    }
  } else {
    Name(popup, ids.other, {});
    CheckWithBullet(popup, ids.asIs);
  }
  return true;
}

}  // namespace

void PrepareTrackMenu(plat::MenuItem& popup, const TrackMenuState& state) {
  static const TrackList kEmpty;
  // A null list counts as an empty one: no track is selected and there is no common beginning.
  const TrackList& list = state.list ? *state.list : kEmpty;
  const int track = SelectedTrack(list, state.context);
  // The sub-menus by position first, from the back, while the positions still hold.
  bool composerNames = false;
  bool artistNames = false;
  if (track >= 0) {
    const TrackEntry& entry = At(list, track);
    const plat::MenuItem* composerMenu = kTrackMenuComposerNamesPosition < popup.children.size()
                                             ? &popup.children[kTrackMenuComposerNamesPosition]
                                             : nullptr;
    const plat::MenuItem* artistMenu = kTrackMenuArtistNamesPosition < popup.children.size()
                                           ? &popup.children[kTrackMenuArtistNamesPosition]
                                           : nullptr;
    if (composerMenu && composerMenu->IsPopup()) {
      composerNames = PrepareNameChoices(popup.children[kTrackMenuComposerNamesPosition],
                                         {ID_COMPOSER_NAME_AS_IS, ID_COMPOSER_NAME_TOGGLED, ID_COMPOSER_NAME_OTHER},
                                         entry.composer, state.context.discComposer, state.aliases);
    }
    if (artistMenu && artistMenu->IsPopup()) {
      artistNames = PrepareNameChoices(popup.children[kTrackMenuArtistNamesPosition],
                                       {ID_ARTIST_NAME_AS_IS, ID_ARTIST_NAME_TOGGLED, ID_ARTIST_NAME_OTHER},
                                       entry.artist, state.context.discArtist, state.aliases);
    }
  }
  if (!composerNames) RemoveAt(popup, kTrackMenuComposerNamesPosition);
  if (!artistNames) RemoveAt(popup, kTrackMenuArtistNamesPosition);

  if (track < 0) {
    RemoveItem(popup, ID_TRACK_GROUP);
    RemoveItem(popup, ID_TRACK_END_GROUP);
  } else {
    const TrackEntry& entry = At(list, track);
    Check(popup, ID_TRACK_SIDE_START, entry.sideStart != 0);
    plat::MenuItem* group = FindMenuItem(popup, ID_TRACK_GROUP);
    if (entry.IsGrouped()) {
      if (group) group->text = plat::LoadString(IDS_REMOVE_GROUP);
      if (plat::MenuItem* end = FindMenuItem(popup, ID_TRACK_END_GROUP)) end->text = plat::LoadString(IDS_END_GROUP);
    } else {
      // The text is set before RemoveItem runs, since erasing an item can shift its neighbours and
      // leave `group` pointing at the wrong one.
      if (group) group->text = plat::LoadString(IDS_BEGIN_GROUP);
      RemoveItem(popup, ID_TRACK_END_GROUP);
    }
  }

  Check(popup, ID_TRACK_ARTIST_COLUMN, state.artistColumn);
  Check(popup, ID_TRACK_COMPOSER_COLUMN, state.composerColumn);
  if (!state.context.editable || !state.clipboardHasText) Disable(popup, ID_TRACK_PASTE);
  Check(popup, ID_TRACK_SORT_NAMES, state.showSortNames);
  if (!state.context.editable) {
    // The higher position goes first; removing the lower one before it would shift it out of
    // place.
    RemoveAt(popup, kTrackMenuListPosition + 1);
    RemoveAt(popup, kTrackMenuListPosition);
  }
  if (state.noTrackCommand) Disable(popup, ID_TRACK_PLAY);
  // RemoveCommonBeginning asks the same function, so the item names the very text that the command
  // would cut.
  const std::string common = CommonTitleBeginning(list);
  if (common.empty()) {
    Disable(popup, ID_TRACK_REMOVE_BEGINNING);
  } else if (plat::MenuItem* item = FindMenuItem(popup, ID_TRACK_REMOVE_BEGINNING)) {
    item->text = FormatMenuName(plat::LoadString(IDS_REMOVE_BEGINNING), common);
  }
}

void PrepareNameMenu(plat::MenuItem& popup, const NameMenuState& state) {
  const std::string& name = state.comboText;
  if (state.composer) {
    RemoveItem(popup, ID_SEVERAL_ARTISTS);
    // The separator that stood after it would open the menu.
    if (!popup.children.empty() && popup.children.front().IsSeparator()) RemoveAt(popup, 0);
  } else {
    Check(popup, ID_SEVERAL_ARTISTS, state.hasArtistList);
    // Here there is no single name of the track's own to sort, so the three name items leave
    // together with the separator behind ID_SEVERAL_ARTISTS. Index 1 relies on that item standing
    // first.
    if (name.empty() || name == state.discValue || state.hasArtistList) {
      RemoveItem(popup, ID_ARTIST_NAME_AS_IS);
      RemoveItem(popup, ID_ARTIST_NAME_TOGGLED);
      RemoveItem(popup, ID_ARTIST_NAME_OTHER);
      if (popup.children.size() > 1 && popup.children[1].IsSeparator()) RemoveAt(popup, 1);
      return;
    }
  }
  // The name menu shares the artist's command ids for both names; the slot tells them apart.
  if (name.empty()) {
    RemoveItem(popup, ID_ARTIST_NAME_AS_IS);
    RemoveItem(popup, ID_ARTIST_NAME_TOGGLED);
    Name(popup, ID_ARTIST_NAME_OTHER, {});
    Disable(popup, ID_ARTIST_NAME_OTHER);
    return;
  }
  const NameChoice choice = MakeNameChoice(name, state.aliases);
  if (choice.toggled.empty()) {
    RemoveItem(popup, ID_ARTIST_NAME_TOGGLED);
  } else {
    Name(popup, ID_ARTIST_NAME_TOGGLED, choice.toggled);
  }
  Name(popup, ID_ARTIST_NAME_AS_IS, choice.name);
  // The same choice as in PrepareNameChoices with the cases in another order. MakeNameChoice
  // clears a toggled form equal to the name, so a sort name cannot match both, and a single item
  // gets the bullet.
  if (!choice.sortName.empty() && choice.sortName != choice.name && choice.sortName != choice.toggled) {
    Name(popup, ID_ARTIST_NAME_OTHER, choice.sortName);
    CheckWithBullet(popup, ID_ARTIST_NAME_OTHER);
  } else if (!choice.sortName.empty() && choice.sortName == choice.toggled) {
    Name(popup, ID_ARTIST_NAME_OTHER, {});
    CheckWithBullet(popup, ID_ARTIST_NAME_TOGGLED);
  } else {
    Name(popup, ID_ARTIST_NAME_OTHER, {});
    CheckWithBullet(popup, ID_ARTIST_NAME_AS_IS);
  }
}

}  // namespace vlmapi
