#pragma once
// The track fields a catalog record answers from other fields when the track stores no value of
// its own: the sort names (from the artist and composer names), studio and venue (from the
// track's recording place), the two credit lists (merged from the per-person texts) and the
// persons (producer, engineer, conductor, soloist, orchestra, ensemble, chorus, track performer
// and author, read from the credit lists). Every other field of a track has a value only when the
// record stores it for that track (or, for the few fields below, in their one other place), so a
// client that knows the codes a record stores can skip asking for the rest. The engine checks
// these lists against its own tables when it is built.
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tarvik {

// In ascending order.
inline constexpr std::uint32_t kTrackFieldsAnsweredFromOthers[] = {
    0x26419F64,  // Producer
    0x6172051F,  // Venue
    0x86B446A1,  // AuthorCredits
    0x880604FF,  // ArtistSort
    0x89C62DD4,  // Studio
    0x8A41C72B,  // Ensemble
    0xA025E8F3,  // TrackAuthor
    0xA18F6534,  // Chorus
    0xB931EE0D,  // Engineer
    0xCCB979B5,  // ProductionCredits
    0xDA528B72,  // TrackPerformer
    0xE41102F0,  // ComposerSort
    0xE67A628B,  // Orchestra
    0xF2645351,  // Conductor
    0xFFEF52CD,  // Soloist
};
static_assert(std::is_sorted(std::begin(kTrackFieldsAnsweredFromOthers), std::end(kTrackFieldsAnsweredFromOthers)));

constexpr bool IsTrackFieldAnsweredFromOthers(std::uint32_t code) {
  return std::binary_search(std::begin(kTrackFieldsAnsweredFromOthers), std::end(kTrackFieldsAnsweredFromOthers), code);
}

// Where a track's value comes from when the track stores none of its own, for the fields that
// have such a place besides the list above:
// - custom1 to custom4: the record's own value of the field. No other field of a track shows
//   what the record stores at its own level.
inline constexpr std::uint32_t kTrackFieldsFromRecordLevel[] = {0x3ECBFC6C, 0x3ECBFC6D, 0x3ECBFC6E, 0x3ECBFC6F};
// - venue and studio (both in the list above): the track's recording place, as the studio of a
//   studio record and as the venue of a live one; nothing when the track stores no place.
inline constexpr std::uint32_t kTrackRecordingPlaceField = 0xCA112658;
inline constexpr std::uint32_t kTrackFieldsFromRecordingPlace[] = {0x6172051F, 0x89C62DD4};

constexpr bool IsTrackFieldFromRecordLevel(std::uint32_t code) {
  return std::find(std::begin(kTrackFieldsFromRecordLevel), std::end(kTrackFieldsFromRecordLevel), code) !=
         std::end(kTrackFieldsFromRecordLevel);
}
constexpr bool IsTrackFieldFromRecordingPlace(std::uint32_t code) {
  return std::find(std::begin(kTrackFieldsFromRecordingPlace), std::end(kTrackFieldsFromRecordingPlace), code) !=
         std::end(kTrackFieldsFromRecordingPlace);
}

}  // namespace tarvik
