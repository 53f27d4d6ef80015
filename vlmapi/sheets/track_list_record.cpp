// Loading the tracks page's list from its album record and writing it back in the new order.
#include "sheets/track_list_record.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "plat/com/variant.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmimg/credits.h"

namespace vlmapi {

namespace {

// The per-track fields of the catalog, less the credit views the catalog computes itself.
constexpr plat::DWORD kMovableTrackFields[] = {
    0x9FEFA437, 0x734D36D2, 0x503D0C16, 0x002C1FF9, 0x002B7B10, 0x06303755, 0x45B0BCC6, 0x05A39303,
    0x002FDCEF, 0xCA112658, 0x81E935E5, 0xD3AE945B, 0x3C26E848, 0x9113AB3D, 0xC56DF72C, 0xDEB64CC6,
    0xCBD645B2, 0x6A4F00A5, 0x3ECBFC6C, 0x3ECBFC6D, 0x3ECBFC6E, 0x3ECBFC6F, 0x726FFD03, 0x34A9E5F2,
    0x2FE341BB, 0xB8EBBE78, 0x28555D81, 0x5E5060EB, 0x33EA1B18, 0x32EEB628, 0x2859BF81, 0x5E50649E,
    0xF7690C29, 0xF76922A1, 0x76342F5F, 0xE485A8A3, 0xE4858F31, 0xF7691C9B, 0x762082C8, 0x75251DD8,
    0xE489F131, 0xF769204E, 0xC663B5A5, 0xC2E5EE24, 0x92F39D68, 0xF1674ACB, 0x1E50A8D0, 0xF1674B0F,
    0x92F39D5C, 0x7DC20618, 0x7DC205E9, 0x3602C7F0, 0xFD481803, 0xFE349509, 0x1451944B, 0xEAF021A0,
    0x11217F83, 0x002FF78A, 0x0C55F021, 0xC9518137, 0x6172051F, 0x89C62DD4, 0xCE01C40B, 0xE9CF9E64,
    0x3E663B77, 0x18016A4C, 0x924D8A0D, 0x8D532CFA, 0xCD9F9FF4, 0xC735CB05, 0x3E773B77, 0x34983B77,
};
// Adding or dropping a code in the table has to change this count as well, so an accidental edit
// stops the build.
static_assert(std::size(kMovableTrackFields) == 72);

bool IsTextKind(plat::DWORD code) {
  const int kind = GetFieldKind(code);
  return kind == kFieldKindText || kind == kFieldKindLongText;
}

// What a field without a value stands for: empty text or 0.
plat::Variant EmptyValue(plat::DWORD code) {
  // The type follows the field's kind because SameValue tells values of different types apart. Two
  // tracks that both lack a value for the same code therefore compare as equal.
  return IsTextKind(code) ? plat::Variant(std::string_view{}) : plat::Variant(plat::LONG{0});
}

// A field's value as the record holds it; a field without one reads as its empty value.
plat::Variant ReadValue(tarvik::ICatalogRecord* record, plat::DWORD code, int index) {
  plat::Variant value;
  // A failed read and an empty result are treated alike, so callers get a typed value and have no
  // error to handle.
  if (plat::FAILED(record->GetField(code, index, &value)) || value.Type() == plat::VT_EMPTY) return EmptyValue(code);
  return value;
}

using FieldBuffer = std::vector<plat::Variant>;

// `track` is 1-based, as index 0 holds the disc's own values. Element f of the buffer belongs to
// kMovableTrackFields[f], which is the order WriteTrack relies on.
FieldBuffer ReadTrack(tarvik::ICatalogRecord* record, int track) {
  FieldBuffer buffer;
  buffer.reserve(std::size(kMovableTrackFields));
  for (plat::DWORD code : kMovableTrackFields) buffer.push_back(ReadValue(record, code, track));
  return buffer;
}

void WriteTrack(tarvik::ICatalogRecord* record, int track, const FieldBuffer& buffer) {
  // Fields the source track lacked are written too, as their empty value, so that nothing of the
  // track that stood at this position before stays behind. The buffer must hold a value for the
  // whole table.
  for (size_t f = 0; f < std::size(kMovableTrackFields); ++f) record->SetField(kMovableTrackFields[f], track, &buffer[f]);
}

bool SameValue(const plat::Variant& a, const plat::Variant& b) {
  if (a.Type() != b.Type()) return false;
  if (a.Type() == plat::VT_BSTR) return a.ToUtf8() == b.ToUtf8();
  if (a.Type() == plat::VT_I4) return a.lVal == b.lVal;
  // Types other than text and 32-bit integers compare by their raw content.
  return a.Bytes() == b.Bytes();
}

// A new track takes what every old track shares (the album's common value), else the empty value.
FieldBuffer DefaultTrack(tarvik::ICatalogRecord* record, int oldCount) {
  FieldBuffer buffer;
  buffer.reserve(std::size(kMovableTrackFields));
  for (plat::DWORD code : kMovableTrackFields) {
    plat::Variant first = ReadValue(record, code, 1);
    bool common = oldCount >= 1;
    // Stops at the first track that differs: with 5, 5, 7 in three tracks the new track gets the
    // empty value, with 5, 5, 5 it gets 5. Without old tracks nothing is common, and with a single
    // one all its values are.
    for (int t = 2; common && t <= oldCount; ++t) common = SameValue(first, ReadValue(record, code, t));
    buffer.push_back(common ? std::move(first) : EmptyValue(code));
  }
  return buffer;
}

void SetText(tarvik::ICatalogRecord* record, plat::DWORD code, int index, const std::string& text) {
  const plat::Variant value{std::string_view(text)};
  record->SetField(code, index, &value);
}

void SetInt(tarvik::ICatalogRecord* record, plat::DWORD code, int index, plat::LONG number) {
  const plat::Variant value{number};
  record->SetField(code, index, &value);
}

// The fields the page itself edits, for the track at 1-based position `index`.
void WriteEntry(tarvik::ICatalogRecord* record, plat::DWORD recordId, const TrackList& list, int position,
                const TrackListDisc& disc) {
  const TrackEntry& entry = list.entries[position];
  // List positions count from 0 and the record's tracks from 1.
  const int index = position + 1;
  SetText(record, kFieldTrackTitle, index, entry.title);
  // A composer equal to the disc's is stored as empty text, which LoadTrackList turns back into
  // the disc's composer.
  SetText(record, kFieldComposer, index, entry.composer == disc.composer ? std::string() : entry.composer);
  SetInt(record, kFieldSideStart, index, entry.sideStart && list.UsesSides() ? 1 : 0);
  // On a track that does not begin a group, the title already in the record at this position is
  // left alone.
  if (entry.groupState == kGroupBegins) SetText(record, kFieldGroupTitle, index, entry.groupTitle);
  SetInt(record, kFieldGroupState, index, entry.groupState);
  // A negative time means unknown, so the time that came along with the track is kept.
  if (!IsCdAlbum(recordId) && entry.time >= 0) SetInt(record, kFieldTrackTime, index, entry.time);
  if (entry.artist != disc.artist) {
    SetText(record, kFieldArtist, index, entry.artist);
    // The search starts at the second character, so a leading bar does not count as a separator:
    // "Ann|Bob" is several artists, "|Ann" is one.
    const bool several = entry.artistList.find('|', 1) != std::string::npos;
    SetText(record, kFieldArtistList, index, several ? entry.artistList : std::string());
  } else {
    // Both fields are emptied together, so that no artist list of its own outlives the track's
    // return to the disc's artist.
    SetText(record, kFieldArtist, index, {});
    SetText(record, kFieldArtistList, index, {});
  }
}

// The credits name tracks by their old index; each follows its track, and a deleted track is
// dropped. A credit left without tracks names no particular tracks (rather than every track).
void RenumberCredits(tarvik::ICatalogRecord* record, const std::map<int, int>& newPositionOf,
                     const std::set<plat::DWORD>& inListOrder) {
  for (plat::DWORD code : kTrackCreditListFields) {
    // Renumbering such a list again would shift its tracks a second time.
    if (inListOrder.count(code)) continue;
    plat::Variant stored;
    if (plat::FAILED(record->GetField(code, 0, &stored)) || stored.Type() == plat::VT_EMPTY) continue;
    vlmimg::CCreditArray credits;
    if (!vlmimg::VariantToCredits(&stored, &credits)) continue;  // unreadable: leave it as it is
    bool changed = false;
    for (vlmimg::CCredit& credit : credits) {
      // A credit that names no tracks has nothing to renumber, and its allTracks flag stays as
      // stored.
      if (credit.tracks.empty()) continue;
      std::vector<plat::WORD> renumbered;
      // The keys are old 0-based positions and the values new ones. If the second of three tracks
      // is deleted and the third moved to the front, the map holds 0 to 1 and 2 to 0, and a credit
      // for 0, 1, 2 becomes 1, 0. The credit's own order is kept, not sorted.
      for (plat::WORD old : credit.tracks) {
        const auto it = newPositionOf.find(old);
        if (it != newPositionOf.end()) renumbered.push_back(static_cast<plat::WORD>(it->second));
      }
      if (renumbered == credit.tracks) continue;
      changed = true;
      credit.tracks = std::move(renumbered);
      if (credit.tracks.empty()) credit.allTracks = plat::FALSE;
    }
    plat::Variant blob;
    // The stored list is replaced only if a credit changed and the conversion succeeded.
    if (changed && vlmimg::CreditsToVariant(&credits, &blob)) record->SetField(code, 0, &blob);
  }
}

// An out-of-range count becomes 0 rather than the nearest limit. Loading and committing share this
// rule, so they agree on how many old tracks there are.
int ClampedTrackCount(int count) { return count < 0 || count > kMaxTrackListSize ? 0 : count; }

}  // namespace

std::span<const plat::DWORD> MovableTrackFields() { return kMovableTrackFields; }

LoadedTrackList LoadTrackList(const CRecordRef& record) {
  LoadedTrackList loaded;
  TrackListDisc& disc = loaded.disc;
  const bool variousArtists = record.GetInt(kFieldVariousArtists, 0, 0) != 0;
  const bool variousComposers = record.GetInt(kFieldVariousComposers, 0, 0) != 0;
  // For various artists the disc's values stay empty, so a track without an artist does not
  // inherit one.
  if (!variousArtists) {
    record.GetText(&disc.artist, kFieldArtist, 0, "");
    record.GetText(&disc.artistList, kFieldArtistList, 0, "");
  }
  if (!variousComposers) record.GetText(&disc.composer, kFieldComposer, 0, "");

  const int count = ClampedTrackCount(record.GetInt(kFieldTrackCount, 0, 0));
  auto& entries = loaded.list.entries;
  entries.reserve(count);
  for (int i = 1; i <= count; ++i) {
    TrackEntry entry;
    record.GetText(&entry.title, kFieldTrackTitle, i, "");
    // The placeholder, such as "Track 07", is an ordinary title from here on, and CommitTrackList
    // writes it to the record.
    if (entry.title.empty()) {
      char fallback[24];
      std::snprintf(fallback, sizeof fallback, "Track %02d", i);
      entry.title = fallback;
    }
    record.GetText(&entry.artist, kFieldArtist, i, disc.artist.c_str());
    // The default above serves a missing field; this serves a stored empty text, which is how
    // WriteEntry marks a track that follows the disc.
    if (entry.artist.empty()) entry.artist = disc.artist;
    record.GetText(&entry.artistList, kFieldArtistList, i, "");
    if (entry.artistList.find('|') == std::string::npos) entry.artistList.clear();
    record.GetText(&entry.composer, kFieldComposer, i, disc.composer.c_str());
    if (entry.composer.empty()) entry.composer = disc.composer;
    entry.time = record.GetInt(kFieldTrackTime, i, -1);
    // The 0-based place in the record is how CommitTrackList later finds the track's old fields; a
    // negative one marks a new track.
    entry.loadPosition = i - 1;
    // The first track decides for the album: if it does not start a side, the side starts of later
    // tracks are ignored.
    const bool sides = i == 1 || entries.front().sideStart != 0;
    entry.sideStart = sides && record.GetInt(kFieldSideStart, i, 0) != 0 ? 1 : 0;
    const int state = record.GetInt(kFieldGroupState, i, 0);
    // A track can continue a group only if the one before it is in a group. The states none,
    // continues, begins, continues load as none, none, begins, continues.
    const bool follows = !entries.empty() && entries.back().groupState != kGroupNone;
    entry.groupState = state == kGroupBegins || (state == kGroupContinues && follows) ? state : kGroupNone;
    record.GetText(&entry.groupTitle, kFieldGroupTitle, i, "");
    entries.push_back(std::move(entry));
  }

  loaded.artistColumn = variousArtists || std::any_of(entries.begin(), entries.end(), [&](const TrackEntry& e) {
                          return e.artist != disc.artist;
                        });
  loaded.composerColumn = variousComposers || std::any_of(entries.begin(), entries.end(), [&](const TrackEntry& e) {
                            return e.composer != entries.front().composer;
                          });
  return loaded;
}

void CommitTrackList(tarvik::ICatalogRecord* record, plat::DWORD recordId, const TrackList& list,
                     const TrackListDisc& disc, const std::set<plat::DWORD>& creditsInListOrder) {
  // The steps depend on their order: old tracks are read before any is overwritten, whole tracks
  // are written before the page's own fields, and the old count is taken before the new one
  // replaces it.
  if (!record) return;
  const int oldCount = ClampedTrackCount(CRecordRef{plat::ComPtr<tarvik::ICatalogRecord>(record), recordId}
                                             .GetInt(kFieldTrackCount, 0, 0));
  const int newCount = list.Count();

  // Read every moved track before any track is overwritten.
  std::vector<std::optional<FieldBuffer>> moved(newCount);
  bool anyNew = false;
  for (int i = 0; i < newCount; ++i) {
    const int from = list.entries[i].loadPosition;
    // A track that kept its place needs no copy, as its fields are already there. For the new
    // order 3, 1, 2, writing position 1 first would destroy track 1 before position 2 could take
    // it, hence the buffers.
    if (from < 0) anyNew = true;
    else if (from != i && from < oldCount) moved[i] = ReadTrack(record, from + 1);
  }
  // This compares the old tracks, so it too must run before the first write.
  const FieldBuffer fresh = anyNew ? DefaultTrack(record, oldCount) : FieldBuffer{};

  for (int i = 0; i < newCount; ++i) {
    if (moved[i]) WriteTrack(record, i + 1, *moved[i]);
    else if (list.entries[i].loadPosition < 0) WriteTrack(record, i + 1, fresh);
  }
  // Runs after the moves because the moved buffers carry old values, group and side fields among
  // them, that would otherwise replace the user's edits.
  for (int i = 0; i < newCount; ++i) WriteEntry(record, recordId, list, i, disc);

  // Going from 12 tracks to 10 empties tracks 11 and 12.
  for (int t = newCount + 1; t <= oldCount; ++t)
    for (plat::DWORD code : kMovableTrackFields) {
      const plat::Variant empty = EmptyValue(code);
      record->SetField(code, t, &empty);
    }

  std::map<int, int> newPositionOf;
  // Deleted tracks get no entry, which is how RenumberCredits recognises them.
  for (int i = 0; i < newCount; ++i)
    if (list.entries[i].loadPosition >= 0) newPositionOf[list.entries[i].loadPosition] = i;
  RenumberCredits(record, newPositionOf, creditsInListOrder);

  SetInt(record, kFieldTrackCount, 0, newCount);
}

}  // namespace vlmapi
