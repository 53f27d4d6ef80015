#pragma once
// The field vocabulary of catalog records: field codes (the 33-multiplier hash of a field's
// CamelCase name), their extension by a track or person index, the disc and track field tables
// the catalog views build their tags and captions from, the single-person to credit-list mapping,
// the category-to-genre mapping and the public field numbers 1 to 119.
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvik {

// h = h * 33 + c over the signed bytes of the name, from 0, wrapping at 32 bits.
constexpr std::uint32_t HashFieldName(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) h = h * 33u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h;
}

// Continues the hash with the decimal digits of the index (no leading zeros); index 0 gives the
// code unchanged. Indexes are 0 for the record (disc) level, 1..n for tracks or persons.
constexpr std::uint32_t ExtendFieldCode(std::uint32_t code, std::uint32_t index) {
  if (index == 0) return code;
  char digits[10];
  int n = 0;
  for (; index != 0; index /= 10) digits[n++] = static_cast<char>('0' + index % 10);
  while (n > 0) code = code * 33u + static_cast<std::uint32_t>(digits[--n]);
  return code;
}

// ---- Disc fields ----
inline constexpr std::uint32_t kFieldTitle = 0x062B99E2;
inline constexpr std::uint32_t kFieldArtist = 0x9FEFA437;
inline constexpr std::uint32_t kFieldArtistSort = 0x880604FF;
inline constexpr std::uint32_t kFieldYear = 0xE8BE72B2;
inline constexpr std::uint32_t kFieldAlbumKind = 0xCFF4B037;
inline constexpr std::uint32_t kFieldCategory = 0x1600323E;
inline constexpr std::uint32_t kFieldGenre = 0xAD003362;
inline constexpr std::uint32_t kFieldGenre2 = 0xAD003363;
inline constexpr std::uint32_t kFieldFormat = 0xAB621BC9;
inline constexpr std::uint32_t kFieldComment = 0x734D36D2;
inline constexpr std::uint32_t kFieldCddbExt = 0x503D0C16;
inline constexpr std::uint32_t kFieldTrackCount = 0x7B2C5C9E;
inline constexpr std::uint32_t kFieldReleaseDate = 0xFF0EE431;
inline constexpr std::uint32_t kFieldLabel = 0x05962560;
inline constexpr std::uint32_t kFieldNumber = 0xBE7507A9;
inline constexpr std::uint32_t kFieldMono = 0x002C1FF9;
inline constexpr std::uint32_t kFieldLive = 0x002B7B10;
inline constexpr std::uint32_t kFieldInstrumental = 0x45B0BCC6;
inline constexpr std::uint32_t kFieldEngineer = 0xB931EE0D;
inline constexpr std::uint32_t kFieldProducer = 0x26419F64;
inline constexpr std::uint32_t kFieldConductor = 0xF2645351;
inline constexpr std::uint32_t kFieldSoloist = 0xFFEF52CD;
inline constexpr std::uint32_t kFieldOrchestra = 0xE67A628B;
inline constexpr std::uint32_t kFieldRecordingDate = 0x81E935E5;
inline constexpr std::uint32_t kFieldSingle = 0xC9464F42;
inline constexpr std::uint32_t kFieldCompilation = 0x334E5E7F;
inline constexpr std::uint32_t kFieldSoundtrack = 0xD0B5993E;
inline constexpr std::uint32_t kFieldComposer = 0x3C26E848;
inline constexpr std::uint32_t kFieldComposerSort = 0xE41102F0;  // computed from composer
inline constexpr std::uint32_t kFieldDateAdded = 0xC485DAE7;
inline constexpr std::uint32_t kFieldDateAddedText = 0xD117E0DB;  // computed from dateadded
inline constexpr std::uint32_t kFieldLastPlayed = 0x24E38E77;
inline constexpr std::uint32_t kFieldTotalPlayed = 0x55B66067;
inline constexpr std::uint32_t kFieldPrivate = 0x1FCD819B;
inline constexpr std::uint32_t kFieldRare = 0x002EA2CA;
inline constexpr std::uint32_t kFieldBootleg = 0xE38A5C4C;
inline constexpr std::uint32_t kFieldInCollection = 0x05D8B23D;
inline constexpr std::uint32_t kFieldInterview = 0x9113AB3D;
inline constexpr std::uint32_t kFieldQuadro = 0xC56DF72C;
inline constexpr std::uint32_t kFieldHybridQuadro = 0xDEB64CC6;
inline constexpr std::uint32_t kFieldHiRes = 0xCBD645B2;
inline constexpr std::uint32_t kFieldHybridHiRes = 0x6A4F00A5;
inline constexpr std::uint32_t kFieldCustom1 = 0x3ECBFC6C;
inline constexpr std::uint32_t kFieldCustom2 = 0x3ECBFC6D;
inline constexpr std::uint32_t kFieldCustom3 = 0x3ECBFC6E;
inline constexpr std::uint32_t kFieldCustom4 = 0x3ECBFC6F;
inline constexpr std::uint32_t kFieldCustom5 = 0x28555D81;
inline constexpr std::uint32_t kFieldCustom6 = 0x5E5060EB;
inline constexpr std::uint32_t kFieldCustom7 = 0x33EA1B18;
inline constexpr std::uint32_t kFieldCustom8 = 0x32EEB628;
inline constexpr std::uint32_t kFieldCustom9 = 0x2859BF81;
inline constexpr std::uint32_t kFieldCustom10 = 0x5E50649E;
inline constexpr std::uint32_t kFieldCheckbox1 = 0xF7690C29;
inline constexpr std::uint32_t kFieldCheckbox2 = 0xF76922A1;
inline constexpr std::uint32_t kFieldCheckbox3 = 0x76342F5F;
inline constexpr std::uint32_t kFieldCheckbox4 = 0xE485A8A3;
inline constexpr std::uint32_t kFieldCheckbox5 = 0xE4858F31;
inline constexpr std::uint32_t kFieldCheckbox6 = 0xF7691C9B;
inline constexpr std::uint32_t kFieldCheckbox7 = 0x762082C8;
inline constexpr std::uint32_t kFieldCheckbox8 = 0x75251DD8;
inline constexpr std::uint32_t kFieldCheckbox9 = 0xE489F131;
inline constexpr std::uint32_t kFieldCheckbox10 = 0xF769204E;
inline constexpr std::uint32_t kFieldMemo1 = 0x92F39D68;
inline constexpr std::uint32_t kFieldMemo2 = 0xF1674ACB;
inline constexpr std::uint32_t kFieldMemo3 = 0x1E50A8D0;
inline constexpr std::uint32_t kFieldMemo4 = 0xF1674B0F;
inline constexpr std::uint32_t kFieldMemo5 = 0x92F39D5C;
inline constexpr std::uint32_t kFieldDate1 = 0x7DC20618;
inline constexpr std::uint32_t kFieldDate2 = 0x7DC205E9;
inline constexpr std::uint32_t kFieldDate3 = 0x3602C7F0;
inline constexpr std::uint32_t kFieldDate4 = 0xFD481803;
inline constexpr std::uint32_t kFieldDate5 = 0xFE349509;
inline constexpr std::uint32_t kFieldShelfId = 0xEF1AD35F;
inline constexpr std::uint32_t kFieldPrice = 0x05E7F753;
inline constexpr std::uint32_t kFieldOrigPrice = 0xE1DDE8A3;
inline constexpr std::uint32_t kFieldBitrate = 0x726FFD03;
inline constexpr std::uint32_t kFieldPath = 0x2C22CF9E;
inline constexpr std::uint32_t kFieldUpc = 0x5FAADA15;
inline constexpr std::uint32_t kFieldSubtitle = 0xB6C16D92;
inline constexpr std::uint32_t kFieldCountry = 0xD21EE055;
inline constexpr std::uint32_t kFieldCompany = 0xD18EE3B8;
inline constexpr std::uint32_t kFieldReissueLabel = 0x88E347E0;
inline constexpr std::uint32_t kFieldReissueDate = 0xE519C83E;
inline constexpr std::uint32_t kFieldDistributor = 0xE9EF765C;
inline constexpr std::uint32_t kFieldPromo = 0x02F67850;
inline constexpr std::uint32_t kFieldKeywords = 0xB8EBBE78;
inline constexpr std::uint32_t kFieldStore = 0x061F750D;
inline constexpr std::uint32_t kFieldLocation = 0x7216F2F9;
inline constexpr std::uint32_t kFieldStatus = 0x14197ED0;
inline constexpr std::uint32_t kFieldBorrower = 0x5BB32092;
inline constexpr std::uint32_t kFieldRating = 0xC663B5A5;
inline constexpr std::uint32_t kFieldCheckinDate = 0xCCA3AF12;
inline constexpr std::uint32_t kFieldCheckoutDate = 0xEDBD6513;
inline constexpr std::uint32_t kFieldModDate = 0x7EFE5974;
inline constexpr std::uint32_t kFieldSource = 0x1451944B;
inline constexpr std::uint32_t kFieldGeneration = 0xEAF021A0;
inline constexpr std::uint32_t kFieldQuality = 0x11217F83;
inline constexpr std::uint32_t kFieldTour = 0x002FF78A;
inline constexpr std::uint32_t kFieldRecordingCity = 0x0C55F021;
inline constexpr std::uint32_t kFieldRecordingCountry = 0xC9518137;
inline constexpr std::uint32_t kFieldVenue = 0x6172051F;
inline constexpr std::uint32_t kFieldStudio = 0x89C62DD4;
inline constexpr std::uint32_t kFieldBpm = 0xCE01C40B;
inline constexpr std::uint32_t kFieldSpars = 0xE9CF9E64;
inline constexpr std::uint32_t kFieldPackaging = 0x65BE1BEE;
inline constexpr std::uint32_t kFieldCondition = 0xA60A6830;
inline constexpr std::uint32_t kFieldBookletPages = 0x017D9FA0;
inline constexpr std::uint32_t kFieldQuantity = 0xD97E75DF;
inline constexpr std::uint32_t kFieldMediaLabel = 0xF07AD9C0;
inline constexpr std::uint32_t kFieldRemastered = 0x18016A4C;
inline constexpr std::uint32_t kFieldReviewSource = 0x924D8A0D;
inline constexpr std::uint32_t kFieldEnsemble = 0x8A41C72B;
inline constexpr std::uint32_t kFieldChorus = 0xA18F6534;
inline constexpr std::uint32_t kFieldPlayCount = 0x5CB5A09F;
inline constexpr std::uint32_t kFieldAlbumTime = 0x00000100;  // no hash: computed by the views
inline constexpr std::uint32_t kFieldTotalInSet = 0x0F65FA47;
inline constexpr std::uint32_t kFieldNumInSet = 0x2E15AA53;
inline constexpr std::uint32_t kFieldVariousArtists = 0x36E74233;
inline constexpr std::uint32_t kFieldOnlineId = 0xFF412A5A;

// ---- Track fields that have no disc counterpart ----
inline constexpr std::uint32_t kFieldTrackTitle = 0x06303755;
inline constexpr std::uint32_t kFieldTrackTime = 0x002FDCEF;
inline constexpr std::uint32_t kFieldTrackPerformer = 0xDA528B72;
inline constexpr std::uint32_t kFieldTrackAuthor = 0xA025E8F3;
inline constexpr std::uint32_t kFieldTrackSize = 0x2FE341BB;
inline constexpr std::uint32_t kFieldTrackSingle = 0x8D532CFA;
inline constexpr std::uint32_t kFieldTrackBonus = 0xCD9F9FF4;
inline constexpr std::uint32_t kFieldTrackOrigDate = 0xC735CB05;

// ---- Credit lists ----
inline constexpr std::uint32_t kFieldProductionCredits = 0xCCB979B5;
inline constexpr std::uint32_t kFieldAuthorCredits = 0x86B446A1;

// ---- Codes known by number only ----
inline constexpr std::uint32_t kFieldSyncLoginStamp = 0x7019CFDE;     // login of the last change
inline constexpr std::uint32_t kFieldTrackRecordingPlace = 0xCA112658;  // per-track studio or venue
inline constexpr std::uint32_t kFieldTrackText0D3AE945B = 0xD3AE945B;
inline constexpr std::uint32_t kFieldFixed28DD41BB = 0x28DD41BB;
inline constexpr std::uint32_t kFieldPlay251E61A5 = 0x251E61A5;
inline constexpr std::uint32_t kFieldPlay5A6363D1 = 0x5A6363D1;
inline constexpr std::uint32_t kFieldPlay5B4DF679 = 0x5B4DF679;
inline constexpr std::uint32_t kFieldPlayC2E5EE24 = 0xC2E5EE24;
inline constexpr std::uint32_t kFieldPublic18 = 0x05A39303;
inline constexpr std::uint32_t kFieldPublic21 = 0x69863143;
inline constexpr std::uint32_t kFieldPublic42 = 0x1F31A28A;
inline constexpr std::uint32_t kFieldPublic51 = 0x34A9E5F2;
inline constexpr std::uint32_t kFieldPublic54 = 0xE3132A80;
inline constexpr std::uint32_t kFieldPublic55 = 0xC9FDA22A;

// ---- Tables ----
enum FieldKind : std::uint32_t { kKindText = 1, kKindNumber = 2, kKindFlag = 3, kKindLongText = 4 };

struct DiscFieldRow {
  std::uint32_t code;
  std::int32_t label;  // a string id when positive; -n names custom field n (1 to 30)
  std::uint32_t kind;
  const char* name;  // the template name, lower-case ASCII
};

struct TrackFieldRow {
  std::uint32_t code;
  const char* name;
  std::uint32_t kind;
};

struct CreditMappingRow {
  std::uint32_t personCode;  // the single-person field
  std::uint32_t listCode;    // ProductionCredits or AuthorCredits
  int role;                  // role id in the credit list
};

inline constexpr std::size_t kDiscFieldCount = 112;
inline constexpr std::size_t kTrackFieldCount = 73;
inline constexpr std::size_t kCreditMappingCount = 9;
inline constexpr std::uint32_t kPublicFieldCount = 119;
inline constexpr int kCustomFieldCount = 30;

// In template order.
std::span<const DiscFieldRow> DiscFields();
std::span<const TrackFieldRow> TrackFields();
std::span<const CreditMappingRow> CreditMappings();
// The 30 custom fields in custom-field order: 10 text, 10 check box, 5 memo, 5 date.
std::span<const std::uint32_t> CustomFieldCodes();

// The field code of a public field number, 0 for a number outside 1 to 119.
std::uint32_t PublicFieldCode(std::uint32_t number);
// The list and role a single-person code maps to; false for any other code.
bool FindCreditMapping(std::uint32_t personCode, std::uint32_t* listCode, int* role);
bool IsCreditsListCode(std::uint32_t code);
// The fields that hold packed dates (vlmimg/date_format.h): release, recording, reissue, check-in
// and check-out dates, the five custom dates and a track's original date. Their year fills bits
// 24 to 31, so every date from 2028 on has bit 31 set.
bool IsPackedDateField(std::uint32_t code);
// The fields of seconds since 1970 (date added, last played, date changed, the rating's date):
// unsigned 32-bit values, which pass bit 31 in 2038 and hold times to 2106-02-07.
bool IsSecondsField(std::uint32_t code);
// Orders two numbers of a field as its values order: packed dates and seconds as unsigned numbers,
// every other number as a signed one. -1, 0 or 1.
int CompareFieldNumbers(std::uint32_t code, std::int32_t a, std::int32_t b);
// The genre a CDDB category implies (compared without regard to case), or null.
const char* CategoryToGenre(std::string_view category);

}  // namespace tarvik
