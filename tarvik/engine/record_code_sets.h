#pragma once
// The groups of field codes that the record treats alike: values aggregated over the tracks, codes
// that cannot be set, and codes whose change does not stamp the modification date.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "field_codes.h"

namespace tarvik::codesets {

// Read at index 0 as the common text of the tracks.
inline constexpr std::uint32_t kTrackText[] = {
    kFieldTour,    kFieldRecordingCity,    kFieldQuality, kFieldSource,           kFieldVenue,
    kFieldBitrate, kFieldStudio,           kFieldRecordingCountry, kFieldTrackRecordingPlace,
    kFieldTrackText0D3AE945B, kFieldSpars, kFieldGeneration,
    kFieldCustom1, kFieldCustom2, kFieldCustom3, kFieldCustom4, kFieldCustom5,
    kFieldCustom6, kFieldCustom7, kFieldCustom8, kFieldCustom9, kFieldCustom10,
    kFieldMemo1,   kFieldMemo2,   kFieldMemo3,   kFieldMemo4,   kFieldMemo5,
};

// Read at index 0 as the common number of the tracks (1 when they differ).
inline constexpr std::uint32_t kTrackNumber[] = {
    kFieldRecordingDate, kFieldDate1, kFieldDate2, kFieldDate3, kFieldDate4, kFieldDate5,
};

// Read at index 0 as 0 (none set), 1 (all set) or 2 (mixed) over the tracks that hold them.
inline constexpr std::uint32_t kTrackFlag[] = {
    kFieldLive,      kFieldMono,      kFieldRemastered, kFieldInstrumental, kFieldHybridHiRes,
    kFieldInterview, kFieldQuadro,    kFieldHiRes,      kFieldHybridQuadro,
    kFieldCheckbox1, kFieldCheckbox2, kFieldCheckbox3,  kFieldCheckbox4,    kFieldCheckbox5,
    kFieldCheckbox6, kFieldCheckbox7, kFieldCheckbox8,  kFieldCheckbox9,    kFieldCheckbox10,
};

// Computed or derived: SetField refuses them at any index (besides the nine single-person codes).
inline constexpr std::uint32_t kNeverSettable[] = {
    kFieldMediaLabel, kFieldAlbumKind, kFieldYear, kFieldArtistSort, kFieldComposerSort, kFieldFixed28DD41BB,
};

// Play statistics, ratings and bookkeeping: changing them does not stamp the modification date.
inline constexpr std::uint32_t kUnstamped[] = {
    kFieldLastPlayed, kFieldPlay251E61A5, kFieldTotalPlayed, kFieldPlay5A6363D1, kFieldPlay5B4DF679,
    kFieldPlayC2E5EE24, kFieldRating, kFieldOnlineId,
    0x0F614577, 0x34BE0525, 0x39219C72, 0x49019495, 0x5BC33604,
    0x608DD577, 0x781E5AE7, 0x8C3776ED, 0xCA067464, 0xD8198334,
};

// Records keep custom1 to custom4 at the record level too, and a track without its own value shows it.
inline constexpr std::uint32_t kRecordLevelCustom[] = {kFieldCustom1, kFieldCustom2, kFieldCustom3, kFieldCustom4};

// The person codes that read as a view of a credit list (FindCreditMapping's rows; field_codes.cpp
// checks that the two agree).
inline constexpr std::uint32_t kSinglePerson[] = {
    kFieldProducer, kFieldEngineer, kFieldOrchestra, kFieldSoloist, kFieldConductor,
    kFieldTrackAuthor, kFieldTrackPerformer, kFieldEnsemble, kFieldChorus,
};

// Record-level codes the record computes instead of reading them as stored.
inline constexpr std::uint32_t kComputed[] = {
    kFieldTrackSize, kFieldAlbumKind, kFieldDateAddedText, kFieldYear, kFieldMediaLabel,
};

inline bool Contains(std::span<const std::uint32_t> set, std::uint32_t code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

// ---- Traits: every group a code belongs to, in one lookup ----
// Every field read asks which groups its code is in; scanning the lists above costs more than the
// read itself, so the groups are folded into one small hash table made at compile time. A code in
// no group (most reads) answers 0.
inline constexpr std::uint32_t kTraitTrackText = 0x1;
inline constexpr std::uint32_t kTraitTrackNumber = 0x2;
inline constexpr std::uint32_t kTraitTrackFlag = 0x4;
inline constexpr std::uint32_t kTraitBpm = 0x8;
inline constexpr std::uint32_t kTraitSinglePerson = 0x10;
inline constexpr std::uint32_t kTraitSortName = 0x20;
inline constexpr std::uint32_t kTraitComputed = 0x40;
inline constexpr std::uint32_t kTraitCddbExt = 0x80;
inline constexpr std::uint32_t kTraitGenre = 0x100;
inline constexpr std::uint32_t kTraitCreditsList = 0x200;
// A track without its own value reads the record's (kRecordLevelCustom).
inline constexpr std::uint32_t kTraitRecordLevelCustom = 0x400;
// A track without its own value reads its recording place, live or not (studio and venue).
inline constexpr std::uint32_t kTraitPlaceFallback = 0x800;
// Read at index 0 from the tracks (kTrackText, kTrackNumber, kTrackFlag and the BPM).
inline constexpr std::uint32_t kTraitTrackAggregated = kTraitTrackText | kTraitTrackNumber | kTraitTrackFlag | kTraitBpm;

namespace traits_detail {

struct Slot {
  std::uint32_t code;
  std::uint32_t traits;
};
inline constexpr std::size_t kSlots = 256;  // a power of two, over twice the codes below
constexpr std::size_t Home(std::uint32_t code) { return (code * 0x9E3779B1u) >> 24; }

constexpr void Add(std::array<Slot, kSlots>& table, std::uint32_t code, std::uint32_t traits) {
  for (std::size_t i = Home(code);; i = (i + 1) & (kSlots - 1)) {
    if (table[i].code == code || table[i].code == 0) {
      table[i].code = code;
      table[i].traits |= traits;
      return;
    }
  }
}

constexpr std::array<Slot, kSlots> Build() {
  std::array<Slot, kSlots> table{};
  for (std::uint32_t code : kTrackText) Add(table, code, kTraitTrackText);
  for (std::uint32_t code : kTrackNumber) Add(table, code, kTraitTrackNumber);
  for (std::uint32_t code : kTrackFlag) Add(table, code, kTraitTrackFlag);
  for (std::uint32_t code : kSinglePerson) Add(table, code, kTraitSinglePerson);
  for (std::uint32_t code : kComputed) Add(table, code, kTraitComputed);
  Add(table, kFieldBpm, kTraitBpm);
  Add(table, kFieldArtistSort, kTraitSortName);
  Add(table, kFieldComposerSort, kTraitSortName);
  Add(table, kFieldCddbExt, kTraitCddbExt);
  Add(table, kFieldGenre, kTraitGenre);
  Add(table, kFieldProductionCredits, kTraitCreditsList);
  Add(table, kFieldAuthorCredits, kTraitCreditsList);
  for (std::uint32_t code : kRecordLevelCustom) Add(table, code, kTraitRecordLevelCustom);
  Add(table, kFieldStudio, kTraitPlaceFallback);
  Add(table, kFieldVenue, kTraitPlaceFallback);
  return table;
}

inline constexpr std::array<Slot, kSlots> kTable = Build();

}  // namespace traits_detail

// The kTrait* bits of a code (0 for code 0, which no group holds).
constexpr std::uint32_t Traits(std::uint32_t code) {
  using namespace traits_detail;
  for (std::size_t i = Home(code);; i = (i + 1) & (kSlots - 1)) {
    if (kTable[i].code == code || kTable[i].code == 0) return kTable[i].code == code ? kTable[i].traits : 0;
  }
}

inline bool IsTrackAggregated(std::uint32_t code) { return (Traits(code) & kTraitTrackAggregated) != 0; }

inline bool IsSinglePersonCode(std::uint32_t code) { return (Traits(code) & kTraitSinglePerson) != 0; }

inline bool IsSortNameCode(std::uint32_t code) { return code == kFieldArtistSort || code == kFieldComposerSort; }

}  // namespace tarvik::codesets
