// Which fields a record contributes to an index with tracks, and the names of index streams.
#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/field_codes.h"
#include "engine/field_index.h"

namespace tarvik {
namespace {

// Codes whose album value goes into an index with tracks. A code may stand in both lists, as
// kFieldArtist does, and then contributes at both levels. The order has no meaning, because the
// lookup scans the whole array.
constexpr std::uint32_t kDiscListFields[] = {
    kFieldTitle, kFieldArtist, kFieldArtistSort, kFieldYear, kFieldAlbumKind, kFieldCategory, kFieldGenre,
    kFieldGenre2, kFieldFormat, kFieldComment, kFieldCddbExt, kFieldTrackCount, 0xE8B2E01F, kFieldReleaseDate,
    kFieldLabel, kFieldNumber, 0x36E74233, 0x69863143, 0x294D7234, 0x05A970C6, 0xA393B51A, 0x1F2520ED,
    kFieldSingle, kFieldCompilation, kFieldSoundtrack, kFieldComposer, 0xE41102F0, 0xCE69B7C3,
    kFieldDateAdded, kFieldLastPlayed, kFieldTotalPlayed, 0x26BDCC4F, kFieldPrivate, 0x0F65FA47, 0x2E15AA53,
    kFieldRare, kFieldBootleg, kFieldInCollection, 0x1F31A28A, 0x28DD41BB, kFieldShelfId, kFieldPrice,
    kFieldOrigPrice, 0xD117E0DB, kFieldPath, 0xE3132A80, 0xC9FDA22A, kFieldUpc, 0xDF076E14, 0x403572B4,
    0x3482B4AE, 0xCCB979B5, 0x2648F558, 0x86B446A1, 0x56C84FD4, kFieldSubtitle, kFieldCountry,
    kFieldCompany, kFieldReissueLabel, kFieldReissueDate, kFieldDistributor, kFieldPromo, kFieldKeywords,
    kFieldStore, kFieldLocation, kFieldStatus, kFieldBorrower, kFieldCheckbox1, kFieldCheckbox2,
    kFieldCheckbox3, kFieldCheckbox4, kFieldCheckbox5, kFieldCheckbox6, kFieldCheckbox7, kFieldCheckbox8,
    kFieldCheckbox9, kFieldCheckbox10, kFieldRating, 0xC2E5EE24, kFieldDate1, kFieldDate2, kFieldDate3,
    kFieldDate4, kFieldDate5, kFieldCheckinDate, kFieldCheckoutDate, kFieldModDate, kFieldPackaging,
    kFieldCondition, kFieldBookletPages, 0x5C426E8A, 0x96367577, 0xFF901841, 0x672FDB05, 0x4E3F518E,
    0xFF412A5A, 0x7019CFDE, 0x569331FD, 0x251E61A5, 0x5A6363D1, kFieldQuantity, 0x5B4DF679,
    kFieldMediaLabel, kFieldReviewSource, 0xFF752A5A, kFieldPlayCount,
};
// Stops the build when an entry is lost or added by accident; a deliberate change must update the
// number too. It counts entries and does not detect duplicates.
static_assert(std::size(kDiscListFields) == 106);

// Codes whose per-track values go into an index with tracks. A code missing here gets no track
// values from AddTrackValues, even if the tracks hold some.
constexpr std::uint32_t kTrackListFields[] = {
    kFieldArtist, 0x880604FF, kFieldComment, kFieldCddbExt, kFieldMono, kFieldLive, kFieldTrackTitle,
    kFieldInstrumental, 0x05A39303, kFieldTrackTime, 0xCA112658, kFieldEngineer, kFieldProducer,
    kFieldConductor, kFieldSoloist, kFieldOrchestra, kFieldRecordingDate, 0xD3AE945B, kFieldTrackPerformer,
    kFieldTrackAuthor, kFieldComposer, 0xE41102F0, kFieldInterview, kFieldQuadro, kFieldHybridQuadro,
    kFieldHiRes, kFieldHybridHiRes, kFieldCustom1, kFieldCustom2, kFieldCustom3, kFieldCustom4,
    kFieldBitrate, 0x34A9E5F2, kFieldTrackSize, kFieldKeywords, kFieldCustom5, kFieldCustom6, kFieldCustom7,
    kFieldCustom8, kFieldCustom9, kFieldCustom10, kFieldCheckbox1, kFieldCheckbox2, kFieldCheckbox3,
    kFieldCheckbox4, kFieldCheckbox5, kFieldCheckbox6, kFieldCheckbox7, kFieldCheckbox8, kFieldCheckbox9,
    kFieldCheckbox10, kFieldRating, 0xC2E5EE24, kFieldMemo1, kFieldMemo2, kFieldMemo3, kFieldMemo4,
    kFieldMemo5, kFieldDate1, kFieldDate2, kFieldDate3, kFieldDate4, kFieldDate5, kFieldSource,
    kFieldGeneration, kFieldQuality, kFieldTour, kFieldRecordingCity, kFieldRecordingCountry, kFieldVenue,
    kFieldStudio, kFieldBpm, kFieldSpars, 0x3E663B77, kFieldRemastered, kFieldReviewSource, kFieldEnsemble,
    kFieldChorus, kFieldTrackSingle, kFieldTrackBonus, kFieldTrackOrigDate, 0x3E773B77, 0x34983B77,
};
static_assert(std::size(kTrackListFields) == 83);

// Taking the array by reference lets the compiler deduce its length, so the search cannot run with
// a wrong bound.
template <std::size_t N>
bool Contains(const std::uint32_t (&list)[N], std::uint32_t code) {
  return std::find(std::begin(list), std::end(list), code) != std::end(list);
}

}  // namespace

bool IsDiscListField(std::uint32_t code) { return Contains(kDiscListFields, code); }
bool IsTrackListField(std::uint32_t code) { return Contains(kTrackListFields, code); }

// As a signed 32-bit number 0x80000000 is -2147483648 and would sort before every earlier time;
// unsigned, it follows 0x7FFFFFFF. Other fields stay signed so that negative numbers come before
// 0.
IntegerOrder IndexIntegerOrder(std::uint32_t code) {
  // Times in seconds pass bit 31 in 2038, packed dates in 2028: both order unsigned.
  return IsPackedDateField(code) || IsSecondsField(code) ? IntegerOrder::kUnsigned : IntegerOrder::kSigned;
}

// The result decides which of the two passes IndexRecordValues runs. Without kIndexWithTracks the
// lists are not consulted and any code gives its album value. With it, a code in neither list
// gives 0, and then only the credit paths can add anything.
std::uint32_t IndexValueKind(std::uint32_t code, std::uint32_t flags) {
  if ((flags & kIndexWithTracks) == 0) return kIndexDiscValue;
  std::uint32_t kind = 0;
  if (IsDiscListField(code)) kind |= kIndexDiscValue;
  if (IsTrackListField(code)) kind |= kIndexTrackValues;
  return kind;
}

// The two digits are bit 1 and bit 0 of the flags, followed by the code in lowercase hex without
// leading zeros: flags 2 and code 0x05A970C6 give "index-10-5a970c6". Higher flag bits do not
// show, so indexes differing only in those share a name. The longest name has 17 characters, which
// fits both the buffer and the 31-character limit of compound file element names.
std::string IndexStreamName(std::uint32_t code, std::uint32_t flags) {
  char name[32];
  std::snprintf(name, sizeof name, "index-%c%c-%x", static_cast<char>('0' + ((flags >> 1) & 1)),
                static_cast<char>('0' + (flags & 1)), static_cast<unsigned>(code));
  return name;
}

}  // namespace tarvik
