#pragma once
// The groups of field codes that the record treats alike: values aggregated over the tracks, codes
// that cannot be set, and codes whose change does not stamp the modification date.
#include <algorithm>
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

inline bool Contains(std::span<const std::uint32_t> set, std::uint32_t code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

inline bool IsTrackAggregated(std::uint32_t code) {
  return Contains(kTrackText, code) || Contains(kTrackNumber, code) || Contains(kTrackFlag, code) ||
         code == kFieldBpm;
}

inline bool IsSinglePersonCode(std::uint32_t code) { return FindCreditMapping(code, nullptr, nullptr); }

inline bool IsSortNameCode(std::uint32_t code) { return code == kFieldArtistSort || code == kFieldComposerSort; }

}  // namespace tarvik::codesets
