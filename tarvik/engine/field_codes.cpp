// The field tables and lookups of the record vocabulary.
#include "field_codes.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "plat/text/compare.h"
#include "record_code_sets.h"
#include "tarvik/derived_track_fields.h"

namespace tarvik {

namespace {

// Each row gives the code, a number, the kind and the name. The names do double duty:
// BuildTrackFields finds the disc field of a track row by them, so renaming a row that a track
// name refers to stops the build. The thirty custom fields carry the numbers -1 to -30, in the
// order kCustomFields lists them.
constexpr DiscFieldRow kDiscFields[] = {
    {kFieldTitle, 5329, kKindText, "title"},
    {kFieldArtist, 5330, kKindText, "artist"},
    {kFieldArtistSort, 5643, kKindText, "artistsort"},
    {kFieldYear, 5331, kKindText, "year"},
    {kFieldAlbumKind, 5332, kKindText, "albumkind"},
    {kFieldCategory, 5333, kKindText, "category"},
    {kFieldGenre, 5334, kKindText, "genre"},
    {kFieldFormat, 5335, kKindText, "format"},
    {kFieldComment, 5005, kKindLongText, "comment"},
    {kFieldCddbExt, 5006, kKindLongText, "cddbext"},
    {kFieldTrackCount, 5007, kKindNumber, "trackcount"},
    {kFieldReleaseDate, 5744, kKindNumber, "releasedate"},
    {kFieldLabel, 5337, kKindText, "label"},
    {kFieldNumber, 5338, kKindText, "number"},
    {kFieldMono, 5339, kKindFlag, "mono"},
    {kFieldLive, 5340, kKindFlag, "live"},
    {kFieldInstrumental, 5341, kKindFlag, "instrumental"},
    {kFieldEngineer, 5343, kKindText, "engineer"},
    {kFieldProducer, 5344, kKindText, "producer"},
    {kFieldConductor, 5345, kKindText, "conductor"},
    {kFieldSoloist, 5346, kKindText, "soloist"},
    {kFieldOrchestra, 5347, kKindText, "orchestra"},
    {kFieldRecordingDate, 5743, kKindNumber, "recordingdate"},
    {kFieldSingle, 5350, kKindFlag, "single"},
    {kFieldCompilation, 5351, kKindFlag, "compilation"},
    {kFieldSoundtrack, 5352, kKindFlag, "soundtrack"},
    {kFieldComposer, 5015, kKindText, "composer"},
    {kFieldDateAdded, 5679, kKindNumber, "dateadded"},
    {kFieldLastPlayed, 6983, kKindNumber, "lastplayed"},
    {kFieldTotalPlayed, 6984, kKindNumber, "totalplayed"},
    {kFieldPrivate, 5353, kKindFlag, "private"},
    {kFieldRare, 5354, kKindFlag, "rare"},
    {kFieldBootleg, 5355, kKindFlag, "bootleg"},
    {kFieldInCollection, 5356, kKindFlag, "incollection"},
    {kFieldInterview, 5357, kKindFlag, "interview"},
    {kFieldQuadro, 6358, kKindFlag, "quadro"},
    {kFieldHybridQuadro, 6996, kKindFlag, "hybridquadro"},
    {kFieldHiRes, 6997, kKindFlag, "hires"},
    {kFieldHybridHiRes, 6998, kKindFlag, "hybridhires"},
    {kFieldCustom1, -1, kKindText, "custom1"},
    {kFieldCustom2, -2, kKindText, "custom2"},
    {kFieldCustom3, -3, kKindText, "custom3"},
    {kFieldCustom4, -4, kKindText, "custom4"},
    {kFieldShelfId, 5420, kKindText, "shelfid"},
    {kFieldPrice, 5421, kKindNumber, "price"},
    {kFieldOrigPrice, 6927, kKindNumber, "origprice"},
    {kFieldBitrate, 5623, kKindNumber, "bitrate"},
    {kFieldPath, 5624, kKindText, "path"},
    {kFieldUpc, 6368, kKindText, "upc"},
    {kFieldSubtitle, 6369, kKindText, "subtitle"},
    {kFieldCountry, 6526, kKindText, "country"},
    {kFieldCompany, 6544, kKindText, "company"},
    {kFieldReissueLabel, 6546, kKindText, "reissuelabel"},
    {kFieldReissueDate, 6811, kKindNumber, "reissuedate"},
    {kFieldDistributor, 6603, kKindText, "distributor"},
    {kFieldPromo, 6812, kKindFlag, "promo"},
    {kFieldKeywords, 6813, kKindText, "keywords"},
    {kFieldStore, 6928, kKindText, "store"},
    {kFieldLocation, 6929, kKindText, "location"},
    {kFieldStatus, 6930, kKindText, "status"},
    {kFieldBorrower, 6931, kKindText, "borrower"},
    {kFieldCustom5, -5, kKindText, "custom5"},
    {kFieldCustom6, -6, kKindText, "custom6"},
    {kFieldCustom7, -7, kKindText, "custom7"},
    {kFieldCustom8, -8, kKindText, "custom8"},
    {kFieldCustom9, -9, kKindText, "custom9"},
    {kFieldCustom10, -10, kKindText, "custom10"},
    {kFieldCheckbox1, -11, kKindFlag, "checkbox1"},
    {kFieldCheckbox2, -12, kKindFlag, "checkbox2"},
    {kFieldCheckbox3, -13, kKindFlag, "checkbox3"},
    {kFieldCheckbox4, -14, kKindFlag, "checkbox4"},
    {kFieldCheckbox5, -15, kKindFlag, "checkbox5"},
    {kFieldCheckbox6, -16, kKindFlag, "checkbox6"},
    {kFieldCheckbox7, -17, kKindFlag, "checkbox7"},
    {kFieldCheckbox8, -18, kKindFlag, "checkbox8"},
    {kFieldCheckbox9, -19, kKindFlag, "checkbox9"},
    {kFieldCheckbox10, -20, kKindFlag, "checkbox10"},
    {kFieldRating, 6079, kKindNumber, "rating"},
    {kFieldMemo1, -21, kKindText, "memo1"},
    {kFieldMemo2, -22, kKindText, "memo2"},
    {kFieldMemo3, -23, kKindText, "memo3"},
    {kFieldMemo4, -24, kKindText, "memo4"},
    {kFieldMemo5, -25, kKindText, "memo5"},
    {kFieldDate1, -26, kKindNumber, "date1"},
    {kFieldDate2, -27, kKindNumber, "date2"},
    {kFieldDate3, -28, kKindNumber, "date3"},
    {kFieldDate4, -29, kKindNumber, "date4"},
    {kFieldDate5, -30, kKindNumber, "date5"},
    {kFieldCheckinDate, 6932, kKindNumber, "checkindate"},
    {kFieldCheckoutDate, 6933, kKindNumber, "checkoutdate"},
    {kFieldModDate, 6189, kKindNumber, "moddate"},
    {kFieldSource, 6614, kKindText, "source"},
    {kFieldGeneration, 6615, kKindText, "generation"},
    {kFieldQuality, 6941, kKindText, "quality"},
    {kFieldTour, 6942, kKindText, "tour"},
    {kFieldRecordingCity, 6943, kKindText, "recordingcity"},
    {kFieldRecordingCountry, 6944, kKindText, "recordingcountry"},
    {kFieldVenue, 6945, kKindText, "venue"},
    {kFieldStudio, 6946, kKindText, "studio"},
    {kFieldBpm, 6948, kKindNumber, "bpm"},
    {kFieldSpars, 6949, kKindText, "spars"},
    {kFieldPackaging, 6990, kKindText, "packaging"},
    {kFieldCondition, 6991, kKindText, "condition"},
    {kFieldBookletPages, 6994, kKindNumber, "bookletpages"},
    {kFieldQuantity, 6290, kKindNumber, "quantity"},
    {kFieldMediaLabel, 5202, kKindText, "medialabel"},
    {kFieldRemastered, 5239, kKindFlag, "remastered"},
    {kFieldReviewSource, 5240, kKindLongText, "reviewsource"},
    {kFieldEnsemble, 5241, kKindText, "ensemble"},
    {kFieldChorus, 5242, kKindText, "chorus"},
    {kFieldPlayCount, 5309, kKindNumber, "playcount"},
    {kFieldAlbumTime, 40042, kKindNumber, "albumtime"},
};
// The array takes its size from its rows, so a row added or dropped without changing
// kDiscFieldCount is caught here.
static_assert(std::size(kDiscFields) == kDiscFieldCount);

// The track rows name either a disc field (same code and kind, the name prefixed by "track") or
// one of the eight fields of their own.
struct TrackSource {
  // Must begin with "track", because BuildTrackFields skips five characters without looking at
  // them.
  const char* name;
  std::uint32_t ownCode;  // 0: the disc field of the same name
  std::uint32_t ownKind;
};

// The order of these rows becomes the order of TrackFields(). A pair of zeros borrows code and
// kind from the disc table: "trackmono" takes kFieldMono and kKindFlag from "mono". A row with its
// own code never looks there, which matters for "tracktitle" and "tracksingle": disc fields named
// "title" and "single" exist, but the track fields have separate codes.
constexpr TrackSource kTrackSources[] = {
    {"trackartist", 0, 0},       {"trackcomment", 0, 0},     {"trackcddbext", 0, 0},
    {"trackmono", 0, 0},         {"tracklive", 0, 0},        {"tracktitle", kFieldTrackTitle, kKindText},
    {"trackinstrumental", 0, 0}, {"tracktime", kFieldTrackTime, kKindNumber},
    {"trackengineer", 0, 0},     {"trackproducer", 0, 0},    {"trackconductor", 0, 0},
    {"tracksoloist", 0, 0},      {"trackorchestra", 0, 0},   {"trackrecordingdate", 0, 0},
    {"trackperformer", kFieldTrackPerformer, kKindText},     {"trackauthor", kFieldTrackAuthor, kKindText},
    {"trackcomposer", 0, 0},     {"trackinterview", 0, 0},   {"trackquadro", 0, 0},
    {"trackhybridquadro", 0, 0}, {"trackhires", 0, 0},       {"trackhybridhires", 0, 0},
    {"trackcustom1", 0, 0},      {"trackcustom2", 0, 0},     {"trackcustom3", 0, 0},
    {"trackcustom4", 0, 0},      {"trackbitrate", 0, 0},     {"tracksize", kFieldTrackSize, kKindNumber},
    {"trackkeywords", 0, 0},     {"trackcustom5", 0, 0},     {"trackcustom6", 0, 0},
    {"trackcustom7", 0, 0},      {"trackcustom8", 0, 0},     {"trackcustom9", 0, 0},
    {"trackcustom10", 0, 0},     {"trackcheckbox1", 0, 0},   {"trackcheckbox2", 0, 0},
    {"trackcheckbox3", 0, 0},    {"trackcheckbox4", 0, 0},   {"trackcheckbox5", 0, 0},
    {"trackcheckbox6", 0, 0},    {"trackcheckbox7", 0, 0},   {"trackcheckbox8", 0, 0},
    {"trackcheckbox9", 0, 0},    {"trackcheckbox10", 0, 0},  {"trackrating", 0, 0},
    {"trackmemo1", 0, 0},        {"trackmemo2", 0, 0},       {"trackmemo3", 0, 0},
    {"trackmemo4", 0, 0},        {"trackmemo5", 0, 0},       {"trackdate1", 0, 0},
    {"trackdate2", 0, 0},        {"trackdate3", 0, 0},       {"trackdate4", 0, 0},
    {"trackdate5", 0, 0},        {"tracksource", 0, 0},      {"trackgeneration", 0, 0},
    {"trackquality", 0, 0},      {"tracktour", 0, 0},        {"trackrecordingcity", 0, 0},
    {"trackrecordingcountry", 0, 0}, {"trackvenue", 0, 0},   {"trackstudio", 0, 0},
    {"trackbpm", 0, 0},          {"trackspars", 0, 0},       {"trackremastered", 0, 0},
    {"trackreviewsource", 0, 0}, {"trackensemble", 0, 0},    {"trackchorus", 0, 0},
    {"tracksingle", kFieldTrackSingle, kKindFlag},           {"trackbonus", kFieldTrackBonus, kKindFlag},
    {"trackorigdate", kFieldTrackOrigDate, kKindNumber},
};
static_assert(std::size(kTrackSources) == kTrackFieldCount);

// Usable in constant expressions, as the tables are built by the compiler. The comparison is
// exact, including case. The loop stops at the first difference or at the end of a, and since it
// moves on only past equal non-zero characters, it cannot run beyond the end of b. "mono" against
// "monox" stops at zero against 'x' and is false.
constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Takes the first row with that name, so disc names have to be unique. The pointer leads into the
// constant table; null means no such name.
constexpr const DiscFieldRow* DiscFieldNamed(const char* name) {
  for (const DiscFieldRow& row : kDiscFields)
    if (SameText(row.name, name)) return &row;
  return nullptr;
}

// Joins kTrackSources with kDiscFields into complete rows, so code and kind of a shared field are
// written down once and cannot drift apart between disc and track.
constexpr std::array<TrackFieldRow, kTrackFieldCount> BuildTrackFields() {
  std::array<TrackFieldRow, kTrackFieldCount> rows{};
  for (std::size_t i = 0; i < kTrackFieldCount; ++i) {
    const TrackSource& source = kTrackSources[i];
    // An own code wins before any lookup. This is why 0 can serve as the mark for "borrowed" and
    // no real field may have the code 0.
    if (source.ownCode != 0) {
      rows[i] = {source.ownCode, source.name, source.ownKind};
      continue;
    }
    // For "trackhires" this looks up "hires".
    const DiscFieldRow* disc = DiscFieldNamed(source.name + 5);  // after "track"
    // A name without a disc field leaves code 0 in the row. Nothing is reported here;
    // EveryTrackRowFound turns it into a build error.
    rows[i] = {disc ? disc->code : 0, source.name, disc ? disc->kind : 0};
  }
  return rows;
}

// Being constexpr, the table is finished before the program starts, so no other static initializer
// can see it half built.
constexpr std::array<TrackFieldRow, kTrackFieldCount> kTrackFields = BuildTrackFields();

// Looks for the code 0 that BuildTrackFields leaves when a name was not found. A misspelt
// "trackmnoo" would end up here.
constexpr bool EveryTrackRowFound() {
  for (const TrackFieldRow& row : kTrackFields)
    if (row.code == 0) return false;
  return true;
}
static_assert(EveryTrackRowFound(), "a track row names no disc field");

// Ties a person field to the credit list that holds such persons and to the role number that marks
// them in it. kFieldSoloist, for example, stands for the entries of kFieldAuthorCredits with role
// 81. A person appears in one row only, since FindCreditMapping stops at the first, and no role is
// used twice within a list, so a list and role also lead back to one person.
constexpr CreditMappingRow kCreditMappings[] = {
    {kFieldProducer, kFieldProductionCredits, 8},   {kFieldEngineer, kFieldProductionCredits, 4},
    {kFieldOrchestra, kFieldAuthorCredits, 82},     {kFieldSoloist, kFieldAuthorCredits, 81},
    {kFieldConductor, kFieldAuthorCredits, 80},     {kFieldTrackAuthor, kFieldAuthorCredits, 12},
    {kFieldTrackPerformer, kFieldAuthorCredits, 83}, {kFieldEnsemble, kFieldAuthorCredits, 88},
    {kFieldChorus, kFieldAuthorCredits, 87},
};
// The count is also used to size the array in PublishedDerivedTrackFieldsMatch, which relies on it
// being the true number of rows.
static_assert(std::size(kCreditMappings) == kCreditMappingCount);

// The record's code traits name the same persons as the rows above.
constexpr bool SinglePersonCodesMatch() {
  // The loop below tests one direction only, that every mapped person has the trait. Equal counts
  // cover the other one: a person added to kSinglePerson alone makes the sizes differ.
  if (std::size(codesets::kSinglePerson) != kCreditMappingCount) return false;
  for (const CreditMappingRow& row : kCreditMappings)
    if (!(codesets::Traits(row.personCode) & codesets::kTraitSinglePerson)) return false;
  return true;
}
static_assert(SinglePersonCodesMatch(), "record_code_sets.h names other persons than the credit mappings");

// Clients skip asking a track for fields its record does not store, except those the record reads
// from other fields (ReadStored, ReadFallback and the credit views): the published list must name
// exactly the persons and credit lists above, the two sort names, studio and venue.
constexpr bool PublishedDerivedTrackFieldsMatch() {
  // Six codes that are not persons come first, in slots 0 to 5, and the persons fill the rest from
  // slot 6. Another fixed code means changing the 6 here and the 6 in the loop together.
  std::uint32_t derived[kCreditMappingCount + 6] = {
      kFieldProductionCredits, kFieldAuthorCredits, kFieldArtistSort, kFieldComposerSort, kFieldStudio, kFieldVenue};
  for (std::size_t i = 0; i < kCreditMappingCount; ++i) derived[6 + i] = kCreditMappings[i].personCode;
  // The tables are in no particular order, so the codes are sorted before comparing. The published
  // list therefore has to be in ascending order of code: the right codes in another order fail the
  // check too.
  std::sort(std::begin(derived), std::end(derived));
  return std::equal(std::begin(derived), std::end(derived), std::begin(kTrackFieldsAnsweredFromOthers),
                    std::end(kTrackFieldsAnsweredFromOthers));
}
// A new credit mapping also needs its person in the published list. Without it clients would not
// ask a track for that field, although the record could answer.
static_assert(PublishedDerivedTrackFieldsMatch(), "tarvik/derived_track_fields.h differs from the engine's tables");
// ReadFallback's other places of a track value: the record-level custom fields, and the recording
// place behind studio and venue.
static_assert(std::equal(std::begin(codesets::kRecordLevelCustom), std::end(codesets::kRecordLevelCustom),
                         std::begin(kTrackFieldsFromRecordLevel), std::end(kTrackFieldsFromRecordLevel)),
              "tarvik/derived_track_fields.h names other record-level fields than the engine");
// Finding both studio and venue does not rule out further fields. The size of 2 does, as it leaves
// no room for a third.
static_assert(kTrackRecordingPlaceField == kFieldTrackRecordingPlace && IsTrackFieldFromRecordingPlace(kFieldStudio) &&
                  IsTrackFieldFromRecordingPlace(kFieldVenue) && std::size(kTrackFieldsFromRecordingPlace) == 2,
              "tarvik/derived_track_fields.h names another recording place than the engine");

// Ten texts, ten checkboxes, five memos and five dates, in the order of their negative numbers in
// kDiscFields: the entry at index i has the number -(i + 1), so kFieldCheckbox1 at index 10 has
// -11. The size is fixed by kCustomFieldCount, so the compiler would fill a forgotten entry with 0
// and not complain; keep the two in step by hand.
constexpr std::uint32_t kCustomFields[kCustomFieldCount] = {
    kFieldCustom1,    kFieldCustom2,    kFieldCustom3,    kFieldCustom4,    kFieldCustom5,
    kFieldCustom6,    kFieldCustom7,    kFieldCustom8,    kFieldCustom9,    kFieldCustom10,
    kFieldCheckbox1,  kFieldCheckbox2,  kFieldCheckbox3,  kFieldCheckbox4,  kFieldCheckbox5,
    kFieldCheckbox6,  kFieldCheckbox7,  kFieldCheckbox8,  kFieldCheckbox9,  kFieldCheckbox10,
    kFieldMemo1,      kFieldMemo2,      kFieldMemo3,      kFieldMemo4,      kFieldMemo5,
    kFieldDate1,      kFieldDate2,      kFieldDate3,      kFieldDate4,      kFieldDate5,
};

// Public numbers 1 to 119, in order.
constexpr std::uint32_t kPublicFields[kPublicFieldCount] = {
    kFieldTitle, kFieldArtist, kFieldArtistSort, kFieldYear, kFieldCategory, kFieldGenre, kFieldGenre2,
    kFieldFormat, kFieldComment, kFieldCddbExt,  // 1-10
    kFieldReleaseDate, kFieldLabel, kFieldNumber, kFieldMono, kFieldLive, kFieldTrackTitle,
    kFieldInstrumental, kFieldPublic18, kFieldTrackTime, kFieldVariousArtists,  // 11-20
    kFieldPublic21, kFieldRecordingDate, kFieldSingle, kFieldCompilation, kFieldSoundtrack, kFieldComposer,
    kFieldComposerSort, kFieldDateAdded, kFieldLastPlayed, kFieldTotalPlayed,  // 21-30
    kFieldPrivate, kFieldTotalInSet, kFieldNumInSet, kFieldRare, kFieldBootleg, kFieldInCollection,
    kFieldInterview, kFieldQuadro, kFieldHybridQuadro, kFieldHiRes,  // 31-40
    kFieldHybridHiRes, kFieldPublic42, kFieldCustom1, kFieldCustom2, kFieldCustom3, kFieldCustom4,
    kFieldShelfId, kFieldPrice, kFieldOrigPrice, kFieldBitrate,  // 41-50
    kFieldPublic51, kFieldPath, kFieldTrackSize, kFieldPublic54, kFieldPublic55, kFieldUpc,
    kFieldSubtitle, kFieldCountry, kFieldCompany, kFieldReissueLabel,  // 51-60
    kFieldReissueDate, kFieldDistributor, kFieldPromo, kFieldKeywords, kFieldStore, kFieldLocation,
    kFieldStatus, kFieldBorrower, kFieldCustom5, kFieldCustom6,  // 61-70
    kFieldCustom7, kFieldCustom8, kFieldCustom9, kFieldCustom10, kFieldCheckbox1, kFieldCheckbox2,
    kFieldCheckbox3, kFieldCheckbox4, kFieldCheckbox5, kFieldCheckbox6,  // 71-80
    kFieldCheckbox7, kFieldCheckbox8, kFieldCheckbox9, kFieldCheckbox10, kFieldRating, kFieldMemo1,
    kFieldMemo2, kFieldMemo3, kFieldMemo4, kFieldMemo5,  // 81-90
    kFieldDate1, kFieldDate2, kFieldDate3, kFieldDate4, kFieldDate5, kFieldCheckinDate,
    kFieldCheckoutDate, kFieldModDate, kFieldSource, kFieldGeneration,  // 91-100
    kFieldQuality, kFieldTour, kFieldRecordingCity, kFieldRecordingCountry, kFieldVenue, kFieldStudio,
    kFieldBpm, kFieldSpars, kFieldPackaging, kFieldCondition,  // 101-110
    kFieldBookletPages, kFieldQuantity, kFieldMediaLabel, kFieldRemastered, kFieldReviewSource,
    kFieldTrackSingle, kFieldTrackBonus, kFieldTrackOrigDate, kFieldPlayCount,  // 111-119
};

// One row of the translation from a category name to the genre text shown for it.
struct GenreRow {
  // Compared without regard to case by CategoryToGenre.
  const char* category;
  // A string literal, so the pointer CategoryToGenre returns stays valid and is never freed.
  const char* genre;
};

// Most genres are the category with a capital letter, but "misc" becomes "Other" and "newage"
// becomes "New Age", so the text cannot be derived from the category by changing case.
constexpr GenreRow kGenres[] = {
    {"blues", "Blues"}, {"classical", "Classical"}, {"country", "Country"}, {"data", "Data"},
    {"folk", "Folk"},   {"jazz", "Jazz"},           {"misc", "Other"},      {"newage", "New Age"},
    {"reggae", "Reggae"}, {"rock", "Rock"},         {"soundtrack", "Soundtrack"},
};

}  // namespace

// This and the three functions after it hand out views of constant tables. They stay valid for as
// long as the library is loaded, and the caller neither frees nor changes them.
std::span<const DiscFieldRow> DiscFields() { return kDiscFields; }
// The rows are the joined ones from BuildTrackFields, with borrowed codes and kinds filled in.
std::span<const TrackFieldRow> TrackFields() { return kTrackFields; }
std::span<const CreditMappingRow> CreditMappings() { return kCreditMappings; }
std::span<const std::uint32_t> CustomFieldCodes() { return kCustomFields; }

// Public numbers start at 1 and the table at 0, so number 11 reads index 10, kFieldReleaseDate.
// Number 0 and numbers past the table give 0, which is no field's code. The position in
// kPublicFields is the public number itself: inserting or removing an entry in the middle would
// give every later number another meaning, so new fields belong at the end.
std::uint32_t PublicFieldCode(std::uint32_t number) {
  return number >= 1 && number <= kPublicFieldCount ? kPublicFields[number - 1] : 0;
}

// Either out pointer may be null when the caller wants only the other half or just the yes or no.
// When the code is no mapped person, false is returned and both outputs keep what they held, so
// callers must not read them without testing the result.
bool FindCreditMapping(std::uint32_t personCode, std::uint32_t* listCode, int* role) {
  for (const CreditMappingRow& row : kCreditMappings) {
    if (row.personCode != personCode) continue;
    if (listCode) *listCode = row.listCode;
    if (role) *role = row.role;
    return true;
  }
  return false;
}

// These are the two lists that kCreditMappings points into. A mapping to a third list would need
// its code here as well, and no check in the build would notice if it were left out.
bool IsCreditsListCode(std::uint32_t code) {
  return code == kFieldProductionCredits || code == kFieldAuthorCredits;
}

// Decides, together with IsSecondsField, how CompareFieldNumbers orders a value. A date field left
// out of this list would be compared as a signed number. kFieldTrackOrigDate is the one entry that
// only tracks have; the others are also disc fields.
bool IsPackedDateField(std::uint32_t code) {
  switch (code) {
    case kFieldReleaseDate: case kFieldRecordingDate: case kFieldReissueDate: case kFieldCheckinDate:
    case kFieldCheckoutDate: case kFieldDate1: case kFieldDate2: case kFieldDate3: case kFieldDate4:
    case kFieldDate5: case kFieldTrackOrigDate:
      return true;
    default:
      return false;
  }
}

// These hold a count of seconds, not a packed date, so the two groups are kept apart even though
// CompareFieldNumbers treats them alike.
bool IsSecondsField(std::uint32_t code) {
  return code == kFieldDateAdded || code == kFieldLastPlayed || code == kFieldModDate || code == kFieldPlayC2E5EE24;
}

// Returns -1, 0 or 1. It compares and does not subtract, because a - b could overflow for values
// far apart.
int CompareFieldNumbers(std::uint32_t code, std::int32_t a, std::int32_t b) {
  // Dates and times use all 32 bits, so a value with the top bit set arrives here as a negative
  // number. Read as unsigned, 0x80000000 comes after 0x7FFFFFFF; read as signed it would sort
  // before every other date. With a = -1 and b = 1 a date field gives 1, since -1 is 0xFFFFFFFF,
  // while kFieldRating gives -1.
  if (IsPackedDateField(code) || IsSecondsField(code)) {
    const auto ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
    return ua < ub ? -1 : ua > ub ? 1 : 0;
  }
  return a < b ? -1 : a > b ? 1 : 0;
}

// "NewAge" gives "New Age". An unknown category gives null and not "Other", so the caller can tell
// it from "misc" and must test the result before using it as text.
const char* CategoryToGenre(std::string_view category) {
  for (const GenreRow& row : kGenres)
    if (plat::EqualsNoCase(category, row.category)) return row.genre;
  return nullptr;
}

}  // namespace tarvik
