/*
 * Writes an album as one XML "Album" element from the catalog records of its volumes, and supplies
 * the formatting and cover helpers this needs. WriteAlbumElement wraps each record in a
 * VolumeFields, sums up dates, times and paths over the volumes, writes the album's own children
 * in a fixed order and ends with the volumes and their tracks. VolumeFields lists the codes a
 * record stores, so that reads of track values that cannot exist are skipped. Two pieces of state
 * live in the writer: AlbumRoot must be set before the volumes are written, and HoistedValues,
 * filled by WriteCommon, tells WriteTrack what to leave out.
 */
#include "vlmapi/album_elements.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appservices/api_log.h"
#include "online/record_field_reader.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "tarvik/derived_track_fields.h"
#include "vlmapi/cover_lookup.h"
#include "vlmimg/credits.h"
#include "vlmimg/date_format.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmimg/md5.h"
#include "vlmimg/resample.h"

namespace vlmapi {
namespace {

using plat::DWORD;

// Track times are counted in frames of 1/75 second, so a minute is 4500 frames and an hour 270000.
constexpr DWORD kFramesPerSecond = 75;
constexpr DWORD kFramesPerMinute = 60 * kFramesPerSecond;
constexpr DWORD kFramesPerHour = 60 * kFramesPerMinute;

constexpr DWORD kPathCode = 0x2C22CF9E;
constexpr DWORD kSubtitleCode = 0xB6C16D92;
constexpr DWORD kVariousArtistsCode = 0x36E74233;
constexpr DWORD kVariousComposersCode = 0x69863143;
constexpr DWORD kTrackTitleCode = 0x06303755;
constexpr DWORD kFileNameCode = 0x34A9E5F2;
constexpr DWORD kFileSizeCode = 0x2FE341BB;
constexpr DWORD kBpmCode = 0xCE01C40B;
constexpr DWORD kLyricsCode = 0x05A39303;
constexpr DWORD kCoverAsinCode = 0x5C426E8A;
constexpr DWORD kCoverStoreCode = 0xFF901841;
constexpr DWORD kCoverClassicalCode = 0x4E3F518E;
constexpr DWORD kBookletPagesCode = 0x017D9FA0;
constexpr plat::WCHAR kCoverPictureName[] = u"cover";

// The kind settles both ends of a value's way: ValueText reads dates and prices as numbers and the
// other two as text, and FieldElementOut picks the element writer that matches.
enum class Kind { kText, kCData, kDate, kPrice };
struct FieldElement {
  const char* name;
  DWORD code;
  Kind kind;
};
// There is no kind here because these values are all read as integers; AddNumberAttribute or the
// album's flag loop decides what is written for them.
struct FieldAttribute {
  const char* name;
  DWORD code;
};

// Album children between "Comment" and "Path", in document order.
constexpr FieldElement kAlbumDetails[] = {
    {"RefNo", 0xEF1AD35F, Kind::kText},        {"UPC", 0x5FAADA15, Kind::kText},
    {"ASIN", 0xC9FDA22A, Kind::kText},         {"ReleaseDate", 0xFF0EE431, Kind::kDate},
    {"Label", 0x05962560, Kind::kText},        {"CatalogNo", 0xBE7507A9, Kind::kText},
    {"Country", 0xD21EE055, Kind::kText},      {"Company", 0xD18EE3B8, Kind::kText},
    {"ReissueLabel", 0x88E347E0, Kind::kText}, {"ReissueDate", 0xE519C83E, Kind::kDate},
    {"Distributor", 0xE9EF765C, Kind::kText},  {"Price", 0x05E7F753, Kind::kPrice},
    {"OriginalPrice", 0xE1DDE8A3, Kind::kPrice}, {"Store", 0x061F750D, Kind::kText},
    {"Location", 0x7216F2F9, Kind::kText},     {"Status", 0x14197ED0, Kind::kText},
    {"Borrower", 0x5BB32092, Kind::kText},     {"CheckinDate", 0xCCA3AF12, Kind::kDate},
    {"CheckoutDate", 0xEDBD6513, Kind::kDate}, {"Packaging", 0x65BE1BEE, Kind::kText},
    {"Condition", 0xA60A6830, Kind::kText},
};

// These are read from the first volume only, and a non-zero value is written as "1".
constexpr FieldAttribute kAlbumFlags[] = {
    {"IsSingle", 0xC9464F42},  {"IsCompilation", 0x334E5E7F}, {"IsSoundtrack", 0xD0B5993E},
    {"IsBootleg", 0xE38A5C4C}, {"IsPromo", 0x02F67850},       {"IsPrivate", 0x1FCD819B},
    {"IsRare", 0x002EA2CA},
};

// Track values a volume's tracks may share; "Bitrate" is a number, the rest are flags.
constexpr FieldAttribute kTrackNumbers[] = {
    {"Mono", 0x002C1FF9},         {"Live", 0x002B7B10},           {"Instrumental", 0x45B0BCC6},
    {"Interview", 0x9113AB3D},    {"Multichannel", 0xC56DF72C},   {"StereoMultichannelHybrid", 0xDEB64CC6},
    {"HighResolution", 0xCBD645B2}, {"HighNormalResolutionHybrid", 0x6A4F00A5}, {"Remastered", 0x18016A4C},
    {"Bitrate", 0x726FFD03},      {"Bool1", 0xF7690C29},          {"Bool2", 0xF76922A1},
    {"Bool3", 0x76342F5F},        {"Bool4", 0xE485A8A3},          {"Bool5", 0xE4858F31},
    {"Bool6", 0xF7691C9B},        {"Bool7", 0x762082C8},          {"Bool8", 0x75251DD8},
    {"Bool9", 0xE489F131},        {"Bool10", 0xF769204E},
};
// Must equal the "Bitrate" entry of kTrackNumbers: AddNumberAttribute compares with it, and on a
// mismatch the bit rate would be written as "1".
constexpr DWORD kBitrateCode = 0x726FFD03;

// These four stand alone because they are used one by one: WriteCommon hoists them by name,
// kTrackTexts points at them, and the two comments are also written for the album itself. Note
// that "Common" puts ReviewCredit before Keywords, while a track has them the other way round.
constexpr FieldElement kComment = {"Comment", 0x734D36D2, Kind::kCData};
constexpr FieldElement kFreeDbComment = {"FreeDBComment", 0x503D0C16, Kind::kCData};
constexpr FieldElement kReviewCredit = {"ReviewCredit", 0x924D8A0D, Kind::kText};
constexpr FieldElement kKeywords = {"Keywords", 0xB8EBBE78, Kind::kText};
// Text1 .. SPARS: the same run in "Common" and on tracks.
constexpr FieldElement kTrackExtras[] = {
    {"Text1", 0x3ECBFC6C, Kind::kText},     {"Text2", 0x3ECBFC6D, Kind::kText},
    {"Text3", 0x3ECBFC6E, Kind::kText},     {"Text4", 0x3ECBFC6F, Kind::kText},
    {"Text5", 0x28555D81, Kind::kText},     {"Text6", 0x5E5060EB, Kind::kText},
    {"Text7", 0x33EA1B18, Kind::kText},     {"Text8", 0x32EEB628, Kind::kText},
    {"Text9", 0x2859BF81, Kind::kText},     {"Text10", 0x5E50649E, Kind::kText},
    {"Date1", 0x7DC20618, Kind::kDate},     {"Date2", 0x7DC205E9, Kind::kDate},
    {"Date3", 0x3602C7F0, Kind::kDate},     {"Date4", 0xFD481803, Kind::kDate},
    {"Date5", 0xFE349509, Kind::kDate},     {"Memo1", 0x92F39D68, Kind::kCData},
    {"Memo2", 0xF1674ACB, Kind::kCData},    {"Memo3", 0x1E50A8D0, Kind::kCData},
    {"Memo4", 0xF1674B0F, Kind::kCData},    {"Memo5", 0x92F39D5C, Kind::kCData},
    {"RecDate", 0x81E935E5, Kind::kDate},   {"RecSource", 0x1451944B, Kind::kText},
    {"RecGeneration", 0xEAF021A0, Kind::kText}, {"RecQuality", 0x11217F83, Kind::kText},
    {"RecTour", 0x002FF78A, Kind::kText},   {"RecCity", 0x0C55F021, Kind::kText},
    {"RecCountry", 0xC9518137, Kind::kText}, {"RecVenue", 0x6172051F, Kind::kText},
    {"RecStudio", 0x89C62DD4, Kind::kText}, {"SPARS", 0xE9CF9E64, Kind::kText},
};

// Lyrics are in the track list but are not hoisted by WriteCommon, so tracks with equal lyrics
// each carry their own copy.
constexpr FieldElement kLyrics = {"Lyrics", kLyricsCode, Kind::kCData};
// A track's text elements after its title, in document order.
constexpr const FieldElement* kTrackTexts[] = {
    &kComment,        &kFreeDbComment,   &kKeywords,        &kReviewCredit,    &kTrackExtras[0],  &kTrackExtras[1],
    &kTrackExtras[2], &kTrackExtras[3],  &kTrackExtras[4],  &kTrackExtras[5],  &kTrackExtras[6],  &kTrackExtras[7],
    &kTrackExtras[8], &kTrackExtras[9],  &kTrackExtras[10], &kTrackExtras[11], &kTrackExtras[12], &kTrackExtras[13],
    &kTrackExtras[14], &kTrackExtras[15], &kTrackExtras[16], &kTrackExtras[17], &kTrackExtras[18], &kTrackExtras[19],
    &kTrackExtras[20], &kTrackExtras[21], &kTrackExtras[22], &kTrackExtras[23], &kTrackExtras[24], &kTrackExtras[25],
    &kTrackExtras[26], &kTrackExtras[27], &kTrackExtras[28], &kTrackExtras[29], &kLyrics,
};
// The 35 are four single fields, the 30 extras and the lyrics. WriteCommon walks kTrackExtras and
// WriteTrack walks kTrackTexts, so a new extra needs its pointer in the second table too;
// otherwise it would be written when all tracks share it and lost when they differ.
static_assert(std::size(kTrackExtras) == 30 && std::size(kTrackTexts) == 35);

// WriteCreditList uses only the name and the code of these entries; the value is read as a variant
// holding credits, so the kind plays no part.
constexpr FieldElement kCreditLists[] = {
    {"Musicians", 0x3482B4AE, Kind::kText},  {"GuestMusicians", 0x56C84FD4, Kind::kText},
    {"Production", 0xCCB979B5, Kind::kText}, {"Credits", 0x86B446A1, Kind::kText},
    {"ArtworkCredits", 0x2648F558, Kind::kText},
};

// ---- Which track fields a volume can answer ----
//
// A track is asked for some eighty fields, most of which a record never holds; each question that
// finds nothing costs the catalog a search of the record and of every place it may answer from
// instead. The codes a volume stores tell beforehand: a field of a track has a value only when the
// record stores it for that track or in the other place the catalog answers it from
// (tarvik/derived_track_fields.h).

// A field's code for a track: the name's hash continued with the track number's digits, that is
// code * 33^digits + (the digits' own hash); the steps of the first 100 tracks are a table.
struct TrackCodeStep {
  // Track 7 has factor 33 and addend 55, the character '7'. Track 42 has factor 33 * 33 = 1089 and
  // addend 52 * 33 + 50 = 1766.
  DWORD factor, addend;
  DWORD inverse;  // factor * inverse == 1 (mod 2^32): the factor is odd
};
// Built at compile time. Entry 0 stays all zero, because index 0 means the record level, where the
// code is used unchanged; TrackFieldCode does not look it up.
constexpr auto kTrackCodeSteps = [] {
  std::array<TrackCodeStep, 100> steps{};
  for (unsigned i = 1; i < steps.size(); ++i) {
    DWORD factor = 1, addend = 0;
    char digits[3] = {};
    int n = 0;
    // The digits come out lowest first, so the loop below takes them from the back: the hash must
    // see the tens before the units.
    for (unsigned rest = i; rest != 0; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
    while (n > 0) {
      factor *= 33u;
      addend = addend * 33u + static_cast<DWORD>(digits[--n]);
    }
    // An odd number is its own inverse modulo 8, so the start value has 3 right bits. The steps
    // bring 6, 12, 24 and 48, which covers the 32 bits after four; the fifth changes nothing.
    DWORD inverse = factor;  // Newton's steps, each doubling the bits that are right
    for (int k = 0; k < 5; ++k) inverse *= 2u - factor * inverse;
    steps[i] = {factor, addend, inverse};
  }
  return steps;
}();
static_assert(kTrackCodeSteps[7].factor * kTrackCodeSteps[7].inverse == 1u &&
              kTrackCodeSteps[42].factor * kTrackCodeSteps[42].inverse == 1u);

// Gives the code under which a record stores this field for one track. Index 0 returns the code
// unchanged, since the digit loop then has nothing to add. Numbers from 100 on take the loop,
// which must compute the same hash as the table steps.
inline DWORD TrackFieldCode(DWORD code, int index) {
  if (index > 0 && static_cast<unsigned>(index) < kTrackCodeSteps.size()) {
    const TrackCodeStep& step = kTrackCodeSteps[static_cast<unsigned>(index)];
    return code * step.factor + step.addend;
  }
  // Ten characters hold the longest 32-bit number, 4294967295.
  char digits[10];
  int n = 0;
  for (auto rest = static_cast<unsigned>(index); rest != 0; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
  while (n > 0) code = code * 33u + static_cast<DWORD>(digits[--n]);
  return code;
}

// Where a track's value of a field can come from besides the track's own code
// (tarvik/derived_track_fields.h), looked up in a small table: most fields have no other place.
enum class OtherPlace : unsigned char { kNone, kRecordLevel, kRecordingPlace, kOtherFields };
// The place, not the code, marks a free slot, so a code of 0 would need no special care here.
struct OtherPlaceSlot {
  DWORD code = 0;
  OtherPlace place = OtherPlace::kNone;
};
constexpr unsigned kOtherPlaceBits = 6;
// The multiplication spreads the code over the upper bits and the shift keeps the top six of them,
// a slot from 0 to 63.
constexpr unsigned OtherPlaceSlotOf(DWORD code) { return (code * 0x9E3779B1u) >> (32 - kOtherPlaceBits); }
using OtherPlaceTable = std::array<OtherPlaceSlot, 1u << kOtherPlaceBits>;
// Takes the next free slot from the hashed one on, wrapping at the end. This ends only while a
// slot is free, which the size check below the table looks after.
constexpr void AddOtherPlace(OtherPlaceTable& table, DWORD code, OtherPlace place) {
  unsigned i = OtherPlaceSlotOf(code);
  while (table[i].place != OtherPlace::kNone) i = (i + 1) % table.size();
  table[i] = OtherPlaceSlot{code, place};
}
// The order of the loops matters: lookup stops at the first entry with a matching code, so if a
// code were in two lists the one added first would decide. Recording-place codes are left out of
// the last loop for the same reason.
constexpr OtherPlaceTable MakeOtherPlaces() {
  OtherPlaceTable table{};
  // Studio and venue are in the list of fields answered from others too: their place is the
  // recording place.
  for (const DWORD code : tarvik::kTrackFieldsFromRecordingPlace)
    AddOtherPlace(table, code, OtherPlace::kRecordingPlace);
  for (const DWORD code : tarvik::kTrackFieldsFromRecordLevel) AddOtherPlace(table, code, OtherPlace::kRecordLevel);
  for (const DWORD code : tarvik::kTrackFieldsAnsweredFromOthers)
    if (!tarvik::IsTrackFieldFromRecordingPlace(code)) AddOtherPlace(table, code, OtherPlace::kOtherFields);
  return table;
}
constexpr OtherPlaceTable kOtherPlaces = MakeOtherPlaces();
// Keeps the table less than half full, so probing stays short and meets a free slot. Longer lists
// in the header need a larger kOtherPlaceBits.
static_assert(std::size(tarvik::kTrackFieldsAnsweredFromOthers) + std::size(tarvik::kTrackFieldsFromRecordLevel) <
              kOtherPlaces.size() / 2);
// Follows the same probe path as AddOtherPlace. A free slot on the way proves that the code was
// not entered, so the field has no other place.
constexpr OtherPlace OtherPlaceOf(DWORD code) {
  for (unsigned i = OtherPlaceSlotOf(code);; i = (i + 1) % kOtherPlaces.size()) {
    if (kOtherPlaces[i].place == OtherPlace::kNone) return OtherPlace::kNone;
    if (kOtherPlaces[i].code == code) return kOtherPlaces[i].place;
  }
}
// One sample for each possible answer, checked at compile time: RecStudio, Text1, a field answered
// from others, and the track title, which has no other place.
static_assert(OtherPlaceOf(0x89C62DD4) == OtherPlace::kRecordingPlace &&
              OtherPlaceOf(0x3ECBFC6C) == OtherPlace::kRecordLevel && OtherPlaceOf(0x880604FF) == OtherPlace::kOtherFields &&
              OtherPlaceOf(0x06303755) == OtherPlace::kNone);

// The codes a record stores, for "is this one among them" in a few instructions: open
// addressing over a power-of-two table, 0 marking a free slot (a stored 0 is kept aside).
class StoredCodeSet {
 public:
  // The table has at least 16 slots and at least twice as many as there are codes: 300 codes need
  // 600, so it gets 1024, with 10 bits and a shift of 22. Being at most half full, it has free
  // slots to end the probing. A repeated code stops at its own slot and is stored once.
  void Build(const std::vector<DWORD>& codes) {
    unsigned bits = 4;
    while ((std::size_t{1} << bits) < codes.size() * 2) ++bits;
    shift_ = 32 - bits;
    mask_ = (DWORD{1} << bits) - 1;
    slots_.assign(std::size_t{1} << bits, 0);
    for (const DWORD code : codes) {
      if (code == 0) {
        hasZero_ = true;
        continue;
      }
      DWORD i = Slot(code);
      while (slots_[i] != 0 && slots_[i] != code) i = (i + 1) & mask_;
      slots_[i] = code;
    }
  }
  // Needs Build first, as there are no slots before it; MayHave therefore looks at codesKnown_
  // before it asks. The probe ends at the code or at the first free slot.
  bool Contains(DWORD code) const {
    if (code == 0) return hasZero_;
    for (DWORD i = Slot(code);; i = (i + 1) & mask_) {
      if (slots_[i] == code) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  // The shift is 32 minus the table's bits, so the result is within the table without masking.
  DWORD Slot(DWORD code) const { return (code * 0x9E3779B1u) >> shift_; }
  std::vector<DWORD> slots_;
  unsigned shift_ = 28;
  DWORD mask_ = 15;
  bool hasZero_ = false;
};

// One volume's fields as the album writer reads them: record-level values are always asked, a
// track's only when the volume's codes say it may have one. Built once per volume: the codes,
// the record's UTF-8 text reader, the track count and the track times, which the album, the
// volume and each track all need.
class VolumeFields {
 public:
  // Keeps a reference to the volume, not a copy, so the CRecordRef must outlive this object.
  // Without a record it returns at once, and the volume has no tracks and no times.
  explicit VolumeFields(const CRecordRef& volume) : volume_(volume), reader_(volume) {
    if (!volume.record) return;
    plat::ULONG count = 0;
    std::vector<DWORD> codes(256);
    // The list comes whole or not at all: a record that cannot tell is asked for everything.
    for (;;) {
      if (plat::FAILED(volume.record->ListCodes(static_cast<plat::ULONG>(codes.size()), &count, codes.data()))) {
        count = 0;
        codes.clear();
        break;
      }
      // A list that fills the buffer exactly may have been cut, so it is asked for again with room
      // for four times as many: 256, 1024, 4096 and so on.
      if (count < codes.size()) break;
      codes.resize(codes.size() * 4);
    }
    // Read before FillCandidates, which needs the track count to undo the track codes. A negative
    // count becomes 0.
    tracks_ = std::max(0, reader_.Int(kTrackCountCode));
    // The vector is empty here only after a failure. A record that lists no codes at all passes
    // this test and counts as known, so its tracks are asked only for fields that may be answered
    // from other fields.
    if (!codes.empty()) {
      codes.resize(count);
      stored_.Build(codes);
      codesKnown_ = true;
      FillCandidates(codes);
    }
    // From here on the codes are in place, so IntAt and AnyTrackMayHave can pass over what is not
    // stored. Moved further up, these steps would give the same values but ask the record about
    // everything.
    times_.reserve(static_cast<std::size_t>(tracks_));
    for (int t = 1; t <= tracks_; ++t) times_.push_back(IntAt(kTrackTimeCode, t));
    // The track tables cut down once to the fields some track may have.
    for (const FieldAttribute& field : kTrackNumbers)
      if (AnyTrackMayHave(field.code)) trackNumbers_.push_back(&field);
    for (const FieldElement* field : kTrackTexts)
      if (AnyTrackMayHave(field->code)) trackTexts_.push_back(field);
  }
  VolumeFields(const VolumeFields&) = delete;
  VolumeFields& operator=(const VolumeFields&) = delete;

  const CRecordRef& Record() const { return volume_; }
  // The record's own values (index 0), which every record may have.
  const RecordFieldReader& Values() const { return reader_; }
  // The entries of kTrackNumbers and kTrackTexts, in their order, that some track may have.
  const std::vector<const FieldAttribute*>& TrackNumbers() const { return trackNumbers_; }
  const std::vector<const FieldElement*>& TrackTexts() const { return trackTexts_; }
  int Tracks() const { return tracks_; }
  // The time of track t (1..Tracks()) as the record answers it.
  int TrackTime(int t) const { return times_[static_cast<std::size_t>(t - 1)]; }
  // The sum of the track times; an unknown time (-1) counts as 0.
  DWORD Frames() const {
    DWORD sum = 0;
    for (const int time : times_)
      if (time > 0) sum += static_cast<DWORD>(time);
    return sum;
  }

  // A field of a track has a value only when the record stores it for that track, or in the one
  // other place the catalog takes it from (tarvik/derived_track_fields.h): the record level for
  // custom1 to custom4, the track's recording place for studio and venue, other fields for the
  // rest of the published list. A record-level field (index 0) is always asked.
  bool AnyTrackMayHave(DWORD code) const { return !codesKnown_ || !candidatesKnown_ || IsCandidate(code); }
  // Tells whether asking the record can be worth it; true is no promise of a value. The tests go
  // from cheap to costly: the candidate filter, the exact code of this track, then the field's
  // other place. The filter was filled for tracks 1 to Tracks() only, so a higher index must go
  // round it.
  bool MayHave(DWORD code, int index) const {
    if (index <= 0 || !codesKnown_) return true;
    if (candidatesKnown_ && index <= tracks_ && !IsCandidate(code)) return false;
    if (stored_.Contains(TrackFieldCode(code, index))) return true;
    switch (OtherPlaceOf(code)) {
      case OtherPlace::kNone: return false;
      case OtherPlace::kRecordLevel: return stored_.Contains(code);
      // The studio of track 3, for instance, may exist when the recording place of track 3 is
      // stored, even if no studio is stored for that track.
      case OtherPlace::kRecordingPlace:
        return stored_.Contains(TrackFieldCode(tarvik::kTrackRecordingPlaceField, index));
      // The stored codes do not settle these fields here, so the catalog has to be asked.
      case OtherPlace::kOtherFields: return true;
    }
    return true;
  }
  // An impossible field gives the same empty text as one without a value, but without a call to
  // the catalog. IntAt does the same with its default.
  std::string TextAt(DWORD code, int index) const {
    if (!MayHave(code, index)) return std::string();
    return reader_.Text(code, index);
  }
  int IntAt(DWORD code, int index, int defaultValue = 0) const {
    if (!MayHave(code, index)) return defaultValue;
    return reader_.Int(code, index, defaultValue);
  }

 private:
  // The candidates: every field some track of the volume may have, that is each stored code read
  // back as the code of a field of track 1..Tracks() (the track code's steps undone), the stored
  // codes themselves, and the fields with another place. A filter over their hashes: a field
  // outside it certainly has no value on any track, the rest are checked exactly.
  static constexpr unsigned kCandidateBits = 12;
  // Gives a bit number from 0 to 4095. The upper part picks one of 64 words and the low six bits
  // the bit in it: bit 200 is bit 8 of word 3.
  static unsigned CandidateBit(DWORD code) { return (code * 0x9E3779B1u) >> (32 - kCandidateBits); }
  void AddCandidate(DWORD code) {
    candidates_[CandidateBit(code) >> 6] |= std::uint64_t{1} << (CandidateBit(code) & 63);
  }
  bool IsCandidate(DWORD code) const { return (candidates_[CandidateBit(code) >> 6] >> (CandidateBit(code) & 63)) & 1; }
  // Fills the filter by reading each stored code as if it belonged to each track in turn. Most of
  // these readings match no real field and just set a bit; a wrong "maybe" costs only the exact
  // test in MayHave, while a missing bit would lose a value.
  void FillCandidates(const std::vector<DWORD>& codes) {
    // Track codes are table steps only below 100 tracks; beyond, every field stays a candidate.
    if (tracks_ >= static_cast<int>(kTrackCodeSteps.size())) return;
    for (const DWORD code : codes) {
      AddCandidate(code);
      for (int t = 1; t <= tracks_; ++t) {
        const TrackCodeStep& step = kTrackCodeSteps[static_cast<unsigned>(t)];
        // A stored track code is field * factor + addend, so taking off the addend and multiplying
        // by the inverse gives the field's code back, all modulo 2^32.
        AddCandidate((code - step.addend) * step.inverse);
      }
    }
    // These fields can have a value on a track without a code of that track being stored, so the
    // loop above would miss them.
    for (const OtherPlaceSlot& slot : kOtherPlaces)
      if (slot.place != OtherPlace::kNone) AddCandidate(slot.code);
    // Set last: until then AnyTrackMayHave answers yes to every field, which is also the state a
    // volume of 100 or more tracks keeps.
    candidatesKnown_ = true;
  }

  const CRecordRef& volume_;
  StoredCodeSet stored_;
  bool codesKnown_ = false;
  std::array<std::uint64_t, (1u << kCandidateBits) / 64> candidates_{};
  bool candidatesKnown_ = false;
  std::vector<const FieldAttribute*> trackNumbers_;
  std::vector<const FieldElement*> trackTexts_;
  RecordFieldReader reader_;
  int tracks_ = 0;
  std::vector<int> times_;
};

// The album's own artist and composer, which every track is compared with.
struct AlbumPeople {
  std::string artist;
  std::string composer;
  // A code other than the album artist's gets the composer, so callers must pass one of these two.
  const std::string& Of(DWORD code) const { return code == kAlbumArtistCode ? artist : composer; }
};

void CDataElement(CXmlWriter& writer, const char* name, const std::string& text) {
  if (text.empty()) return;
  CXmlElementScope scope(writer, name, false);
  writer.WriteCData(text.c_str());
}
// A price of 0 means that none was entered, so a price of nothing cannot be expressed.
void PriceElement(CXmlWriter& writer, const char* name, DWORD cents) {
  if (cents == 0) return;
  TextElement(writer, name, FormatPrice(cents));
}
// The value as the map of shared track values keeps it: texts as they are, numbers in decimal.
std::string ValueText(const VolumeFields& record, const FieldElement& field, int index) {
  // Zero becomes empty text, which gives all kinds the same test for "no value". Other numbers
  // pass through DWORD: a price of 1999 becomes "1999" here and "19.99" when it is written.
  if (field.kind == Kind::kDate || field.kind == Kind::kPrice) {
    const int value = record.IntAt(field.code, index);
    return value ? std::to_string(static_cast<DWORD>(value)) : std::string();
  }
  return record.TextAt(field.code, index);
}
// Dates and prices must come as ValueText makes them, empty or decimal digits, because std::stoul
// throws on text that is not a number. Empty becomes 0, for which the date and price writers put
// out nothing.
void FieldElementOut(CXmlWriter& writer, const FieldElement& field, const std::string& value) {
  switch (field.kind) {
    case Kind::kText: TextElement(writer, field.name, value); break;
    case Kind::kCData: CDataElement(writer, field.name, value); break;
    case Kind::kDate: DateElement(writer, field.name, value.empty() ? 0 : static_cast<DWORD>(std::stoul(value))); break;
    case Kind::kPrice: PriceElement(writer, field.name, value.empty() ? 0 : static_cast<DWORD>(std::stoul(value))); break;
  }
}

// The same length twice, exact and readable: 13500 frames give Frames "13500" and Time "3:00".
void FramesAttributes(XmlElement& element, DWORD frames, bool minutesOnly) {
  element.AddPlainAttribute("Frames", std::to_string(frames));
  element.AddPlainAttribute("Time", FormatFrameTime(frames, minutesOnly));
}

// Returns the code page that was set before; the caller hands it back to SetXmlCodePage when it
// has finished with the record.
plat::UINT SwitchCodePage(CCollectionXmlWriter& writer, const CRecordRef& record) {
  return SetXmlCodePage(writer.RecordCodePage(record));
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// Takes off one separator at most. The path "/" becomes empty and is then treated like a missing
// path.
std::string WithoutTrailingSeparator(std::string path) {
  if (!path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}
// A slash is chosen only for a path that has slashes and no backslash; a path with both, or with
// neither, gets the backslash.
char SeparatorOf(const std::string& path) {
  return path.find('\\') == std::string::npos && path.find('/') != std::string::npos ? '/' : '\\';
}

// ---- Artists and composers ----

void WritePeople(CCollectionXmlWriter& writer, const RecordFieldReader& first, const char* listName, const char* itemName,
                 DWORD variousCode, DWORD nameCode) {
  // The flag wins over a stored name: the list is then an empty element with Various="1", and no
  // name is passed to AddArtistName.
  if (first.Int(variousCode)) {
    XmlElement element(listName);
    element.AddAttribute("Various", "1");
    writer.WriteEmptyElement(&element);
    return;
  }
  const std::string name = first.Text(nameCode);
  if (name.empty()) return;
  CXmlElementScope list(writer, listName, false);
  TextElement(writer, itemName, name);
  writer.AddArtistName(name);
}

void WriteGenres(CCollectionXmlWriter& writer, const RecordFieldReader& first) {
  CXmlElementScope genres(writer, "Genres", false);
  TextElement(writer, "Genre", first.Text(0xAD003362));
  TextElement(writer, "Genre", first.Text(0xAD003363));
}

// Without a rating the element is left out, even if a rating date is stored; a rating without a
// date goes without the "Modified" attribute.
void WriteRating(CCollectionXmlWriter& writer, const RecordFieldReader& first) {
  const int rating = first.Int(kRatingCode);
  if (rating == 0) return;
  XmlElement element("Rating");
  const DWORD ratingDate = static_cast<DWORD>(first.Int(kRatingDateCode));
  if (ratingDate) element.AddAttribute("Modified", FormatHex32(ratingDate).c_str());
  CXmlElementScope scope(writer, &element, false);
  writer.WriteText(std::to_string(rating).c_str());
}

// ---- Credits ----

std::string RoleText(const vlmimg::CCredit& credit) {
  // Role numbers from 1 to kRoleCount have names of their own; with any other number the credit's
  // own text is the role.
  if (credit.role >= 1 && credit.role <= vlmimg::kRoleCount) return vlmimg::GetRoleName(credit.role);
  return credit.customRole;
}
// Compares the role as text, so a numbered role and a typed one that reads the same are one
// credit. Upper and lower case do not count.
bool SameCredit(const vlmimg::CCredit& a, const vlmimg::CCredit& b) {
  return strcasecmp(a.name.c_str(), b.name.c_str()) == 0 && strcasecmp(RoleText(a).c_str(), RoleText(b).c_str()) == 0;
}

// Merges one kind of credit over all volumes. The first list that is not empty is taken whole and
// in order; later ones add only what is not there yet. With "A, drums" on volume 1 and "a, Drums"
// and "A, vocals" on volume 2, just the vocals are added. Volumes without a record, or whose field
// cannot be read as credits, are passed over.
void WriteCreditList(CCollectionXmlWriter& writer, std::span<const CRecordRef> volumes, const FieldElement& list) {
  vlmimg::CCreditArray merged;
  for (const CRecordRef& volume : volumes) {
    if (!volume.record) continue;
    plat::Variant value;
    if (plat::FAILED(volume.record->GetField(list.code, 0, &value))) continue;
    vlmimg::CCreditArray credits;
    if (!vlmimg::VariantToCredits(&value, &credits)) continue;
    if (merged.empty()) {
      merged = std::move(credits);
      continue;
    }
    for (vlmimg::CCredit& credit : credits) {
      // Nameless credits are dropped only here, from the later lists; the first list keeps its
      // own.
      if (credit.name.empty()) continue;
      const bool present = std::any_of(merged.begin(), merged.end(),
                                       [&](const vlmimg::CCredit& c) { return SameCredit(c, credit); });
      if (!present) merged.push_back(std::move(credit));
    }
  }
  if (merged.empty()) return;
  CXmlElementScope scope(writer, list.name, false);
  for (const vlmimg::CCredit& credit : merged) {
    CXmlElementScope item(writer, "Credit", true);
    item.Flush();
    TextElement(writer, "Name", credit.name);
    TextElement(writer, "Role", RoleText(credit));
  }
}

// ---- Tracks ----

struct SharedNumber {
  const FieldAttribute* field;
  int value;
};

// The bit rate is the one entry written with its figure; the others are flags, and a non-zero
// value gives "1".
void AddNumberAttribute(XmlElement& element, const FieldAttribute& field, int value) {
  if (value == 0) return;
  element.AddAttribute(field.name, field.code == kBitrateCode ? std::to_string(value).c_str() : "1");
}

// Writes what all tracks of the volume have in common and records each such value in
// HoistedValues, so that WriteTrack does not repeat it. The map must be empty on entry, and the
// call must come before the first track. Track 1 sets the value and the others are compared with
// it.
void WriteCommon(CCollectionXmlWriter& writer, const VolumeFields& volume, const AlbumPeople& album) {
  const int tracks = volume.Tracks();
  auto& hoisted = writer.HoistedValues();
  CXmlElementScope common(writer, "Common", true);
  // The numbers come first because they are attributes: they have to be on the element before
  // Flush writes it for the first child.
  for (const FieldAttribute& field : kTrackNumbers) {
    const int first = volume.IntAt(field.code, 1);
    if (first == 0) continue;
    bool shared = true;
    // The stored values are compared, not what would be written: a flag of 1 on one track and 2 on
    // another is not shared, although both would be written as "1".
    for (int t = 2; t <= tracks && shared; ++t) shared = volume.IntAt(field.code, t) == first;
    if (!shared) continue;
    AddNumberAttribute(common.Element(), field, first);
    hoisted[field.code] = std::to_string(first);
  }
  // A track without the value gives empty text, which differs from the first, so one gap is enough
  // to leave the value with the tracks.
  auto sharedValue = [&](const FieldElement& field) {
    const std::string first = ValueText(volume, field, 1);
    if (first.empty()) return std::string();
    for (int t = 2; t <= tracks; ++t) {
      if (ValueText(volume, field, t) != first) return std::string();
    }
    return first;
  };
  auto hoist = [&](const FieldElement& field) {
    const std::string value = sharedValue(field);
    if (value.empty()) return;
    // The element was opened with its start held back, so it is flushed before a child goes in.
    common.Flush();
    FieldElementOut(writer, field, value);
    hoisted[field.code] = value;
  };
  for (const FieldElement people : {FieldElement{"Artist", kAlbumArtistCode, Kind::kText},
                                    FieldElement{"Composer", kAlbumComposerCode, Kind::kText}}) {
    const std::string value = sharedValue(people);
    // An artist or composer equal to the album's is not hoisted. WriteTrack makes the same
    // comparison and leaves it out as well, so it appears only at the album.
    if (value.empty() || value == album.Of(people.code)) continue;
    common.Flush();
    TextElement(writer, people.name, value);
    writer.AddArtistName(value);
    hoisted[people.code] = value;
  }
  hoist(kComment);
  hoist(kFreeDbComment);
  hoist(kReviewCredit);
  hoist(kKeywords);
  for (const FieldElement& field : kTrackExtras) hoist(field);
}

// "%02d" for a track number.
std::string TrackNumberText(int t) {
  // 7 gives "07", 12 gives "12" and 100 gives "100".
  if (t >= 0 && t < 10) return std::string{'0', static_cast<char>('0' + t)};
  return std::to_string(t);
}

// `element` is the volume's "Track" element, used again for each track: its attributes go, the
// room for them stays.
void WriteTrack(CCollectionXmlWriter& writer, const VolumeFields& volume, int t, const AlbumPeople& album,
                const std::string* relativeFolder, XmlElement& element) {
  // A volume with one track skips WriteCommon, so the map is empty and the track carries all its
  // values itself.
  const auto& hoisted = writer.HoistedValues();
  element.attributes.clear();
  element.AddPlainAttribute("Number", TrackNumberText(t));
  const int time = volume.TrackTime(t);
  // Both 0 and -1 stand for an unknown time here; cast to DWORD, -1 would become a huge frame
  // count.
  if (time != 0 && time != -1) FramesAttributes(element, static_cast<DWORD>(time), true);
  const int bpm = volume.IntAt(kBpmCode, t);
  if (bpm) element.AddPlainAttribute("BPM", std::to_string(bpm));
  for (const FieldAttribute* field : volume.TrackNumbers()) {
    if (!volume.MayHave(field->code, t) || hoisted.count(field->code)) continue;
    AddNumberAttribute(element, *field, volume.IntAt(field->code, t));
  }
  // The attributes must be complete at this point, since the scope writes the element's start tag
  // from them.
  CXmlElementScope track(writer, &element, false);

  for (const auto& [name, code] : {std::pair{"Artist", kAlbumArtistCode}, std::pair{"Composer", kAlbumComposerCode}}) {
    const std::string value = volume.TextAt(code, t);
    // A name is written only where it adds something: not when it is empty, equals the album's or
    // equals the one in "Common".
    if (value.empty() || value == album.Of(code)) continue;
    auto held = hoisted.find(code);
    if (held != hoisted.end() && held->second == value) continue;
    TextElement(writer, name, value);
    writer.AddArtistName(value);
  }
  TextElement(writer, "Title", volume.TextAt(kTrackTitleCode, t), true);
  // A field the track cannot have would write nothing: it is not read at all.
  auto out = [&](const FieldElement& field) {
    if (!volume.MayHave(field.code, t) || hoisted.count(field.code)) return;
    FieldElementOut(writer, field, ValueText(volume, field, t));
  };
  for (const FieldElement* field : volume.TrackTexts()) out(*field);
  const int rating = volume.IntAt(kRatingCode, t);
  if (rating) TextElement(writer, "Rating", std::to_string(rating));
  // Without a folder below the album root there is nothing to build a relative path from, so the
  // track gets no "File" element.
  if (relativeFolder) {
    const std::string file = volume.TextAt(kFileNameCode, t);
    if (!file.empty()) {
      XmlElement fileElement("File");
      const DWORD size = static_cast<DWORD>(volume.IntAt(kFileSizeCode, t));
      if (size) fileElement.AddPlainAttribute("Size", std::to_string(size));
      CXmlElementScope scope(writer, &fileElement, false);
      writer.WriteText((*relativeFolder + file).c_str());
    }
  }
}

// The volume's folder below the album root, with a separator after it; false when the volume does
// not lie below the root.
bool RelativeFolder(const std::string& root, const RecordFieldReader& volume, std::string* out) {
  // The root comes from AlbumRootOf without a trailing separator, so the volume's path is stripped
  // too before they are compared. With root "D:\M\A", the volume "D:\M\A\CD1\" gives "CD1\", and
  // the volume "D:\M\A" itself gives an empty folder and still counts as found.
  if (root.empty()) return false;
  const std::string path = WithoutTrailingSeparator(volume.Text(kPathCode));
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() == root.size()) {
    out->clear();
    return true;
  }
  // A matching start is not enough: "D:\M\AB" begins with "D:\M\A" but does not lie below it. The
  // path is longer than the root here, so the index is valid.
  if (!IsSeparator(path[root.size()])) return false;
  *out = path.substr(root.size() + 1);
  if (!out->empty()) out->push_back(SeparatorOf(path));
  return true;
}

// Writes one volume with its own record's code page in force. The inner block closes the "Tracks"
// and "Volume" elements before the previous code page is put back.
void WriteVolume(CCollectionXmlWriter& writer, const VolumeFields& fields, const AlbumPeople& album) {
  const CRecordRef& volume = fields.Record();
  const plat::UINT previous = SwitchCodePage(writer, volume);
  XmlElement element("Volume");
  element.AddAttribute("Title", fields.Values().Text(kSubtitleCode).c_str());
  element.AddPlainAttribute("ID", FormatHex32(volume.id));
  const DWORD frames = fields.Frames();
  if (frames) FramesAttributes(element, frames, false);
  {
    CXmlElementScope scope(writer, &element, false);
    CXmlElementScope tracksScope(writer, "Tracks", false);
    // Shared values hold for one volume only. Left over from the volume before, they would make
    // this one's tracks drop fields that its own "Common" does not have.
    writer.HoistedValues().clear();
    const int tracks = fields.Tracks();
    // With a single track every value would count as shared and move away from the track.
    if (tracks > 1) WriteCommon(writer, fields, album);
    std::string folder;
    const bool hasFolder = RelativeFolder(writer.AlbumRoot(), fields.Values(), &folder);
    XmlElement trackElement("Track");
    for (int t = 1; t <= tracks; ++t)
      WriteTrack(writer, fields, t, album, hasFolder ? &folder : nullptr, trackElement);
  }
  SetXmlCodePage(previous);
}

// ---- Artwork ----

int FindCoverStore(DWORD storeCode) {
  const CoverStore* stores = nullptr;
  const int count = GetCoverStores(&stores);
  for (int i = 0; i < count; ++i) {
    std::string upper = stores[i].storeHost;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The store is kept as the hash of its host name, so the table's names are hashed as spelled
    // and in upper case until one fits. The result counts from 1, leaving 0 for an unknown store;
    // it goes out as the "Server" attribute, so the order of the table is part of what is sent.
    if (HashFieldName(stores[i].storeHost) == storeCode || HashFieldName(upper) == storeCode) return i + 1;
  }
  return 0;
}

bool WriteBytes(const std::string& path, const std::vector<plat::BYTE>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Closing writes out what is still buffered, so a full disk may show only here.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

// Adds the "Hash" attribute for the record's own cover, and writes the image file when AddCover
// asks for one. When AddCover returns false no file is written, but the hash still goes out. In
// the other failures the element stays without it.
void PrepareCoverAttribute(CCollectionXmlWriter& writer, XmlElement& element, const CRecordRef& record,
                           const std::string& onlineId) {
  if (!writer.WantCoverImages() || !writer.IsCoverCandidate(record, onlineId.c_str()) || !record.record) return;
  plat::ULONG size = 0;
  plat::BYTE* stored = nullptr;
  if (plat::FAILED(record.record->GetPicture(kCoverPictureName, 0, &size, &stored)) || !stored) return;
  PreparedCover cover;
  const bool prepared = PrepareCover(stored, size, &cover);
  // The picture's memory belongs to this function. PrepareCover has copied what it needs, so it is
  // freed before the result is looked at, on both ways out.
  plat::CoTaskMemFree(stored);
  if (!prepared) {
    qCDebug(lcApi) << "cover of album" << onlineId.c_str() << "does not decode; sent without it";
    return;
  }
  std::string file;
  if (writer.AddCover(record, onlineId.c_str(), cover.hash.c_str(), &file) && !WriteBytes(file, cover.jpeg)) {
    // A hash without its upload would make the service wait for a cover that never comes.
    qCWarning(lcApi) << "cover file" << file.c_str() << "not written; album" << onlineId.c_str()
                     << "goes without its cover";
    writer.WithdrawCover(file);
    return;
  }
  element.AddAttribute("Hash", cover.hash.c_str());
}

}  // namespace

// Fills the eight digits from the last one back, so leading zeros stay: 0x2A gives "0000002A".
std::string FormatHex32(plat::DWORD value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Empty text writes nothing unless `always` is set; albums and tracks set it for their title,
// which is therefore present even when blank.
void TextElement(CXmlWriter& writer, const char* name, const std::string& text, bool always) {
  if (text.empty() && !always) return;
  writer.WriteTextElement(name, text.c_str());
}

// The packed value goes out unchanged in hexadecimal as "Encoded", beside the formatted date as
// text. Zero means no date and writes nothing.
void DateElement(CXmlWriter& writer, const char* name, DWORD packed) {
  if (packed == 0) return;
  XmlElement element(name);
  element.AddAttribute("Encoded", FormatHex32(packed).c_str());
  CXmlElementScope scope(writer, &element, false);
  std::string text;
  vlmimg::FormatPackedDate(packed, text);
  writer.WriteText(text.c_str());
}

// Frames beyond the last full second are dropped. 278400 frames give "1:01:52", or "61:52" with
// minutesOnly, where the minutes run on past 59.
std::string FormatFrameTime(plat::DWORD frames, bool minutesOnly) {
  // "%u" then ":%02u" per further part; the parts after the first are below 60.
  auto appendTwoDigits = [](std::string& text, DWORD value) {
    text += static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
  };
  std::string text;
  if (minutesOnly || frames < kFramesPerHour) {
    text = std::to_string(frames / kFramesPerMinute);
  } else {
    text = std::to_string(frames / kFramesPerHour);
    text += ':';
    appendTwoDigits(text, frames % kFramesPerHour / kFramesPerMinute);
  }
  text += ':';
  appendTwoDigits(text, frames % kFramesPerMinute / kFramesPerSecond);
  return text;
}

// 1999 gives "19.99" and 5 gives "0.05".
std::string FormatPrice(plat::DWORD cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u", static_cast<unsigned>(cents / 100), static_cast<unsigned>(cents % 100));
  return text;
}

// Shrinks to fit a square and does not enlarge. The longer edge becomes `side` and the other
// follows in proportion: with side 500, 1000 x 800 becomes 500 x 400. The short edge of a very
// narrow picture would round down to 0 and is held at 1.
void FitCoverSize(int width, int height, int side, int* outWidth, int* outHeight) {
  if (width <= side && height <= side) {
    *outWidth = width;
    *outHeight = height;
  } else if (width >= height) {
    *outWidth = side;
    *outHeight = std::max(1, static_cast<int>(static_cast<long long>(height) * side / width));
  } else {
    *outHeight = side;
    *outWidth = std::max(1, static_cast<int>(static_cast<long long>(width) * side / height));
  }
}

// Makes the bytes to send for a cover and their MD5. `out` is cleared first, so an earlier cover
// does not survive a failure. A picture that is too large is decoded, scaled, sharpened and
// encoded again; if a step fails the result is false.
bool PrepareCover(const plat::BYTE* bytes, std::size_t length, PreparedCover* out) {
  *out = PreparedCover{};
  if (!bytes || length == 0) return false;
  // The size from the header: a cover that fits is sent as stored, without a decode.
  int width = 0;
  int height = 0;
  if (!vlmimg::GetJpegSize(bytes, length, &width, &height)) return false;
  int fitWidth = 0;
  int fitHeight = 0;
  FitCoverSize(width, height, kCoverSide, &fitWidth, &fitHeight);
  if (fitWidth == width && fitHeight == height) {
    out->jpeg.assign(bytes, bytes + length);
  } else {
    vlmimg::BITMAPINFO info{};
    vlmimg::DibBits bits = vlmimg::DecodeJpeg(bytes, length, &info);
    if (!bits) return false;
    vlmimg::BITMAPINFO fittedInfo{};
    vlmimg::DibBits fitted = vlmimg::FitDibToCanvasCropped(bits.get(), &info, fitWidth, fitHeight, 0, 0,
                                                           vlmimg::RGB(0, 0, 0), 0, 0, &fittedInfo);
    if (!fitted) return false;
    vlmimg::UnsharpMaskDib(fitted.get(), &fittedInfo, 30, 0.5f, 3);
    vlmimg::MallocBytes jpeg;
    std::size_t jpegLength = 0;
    if (!vlmimg::EncodeDibToJpegMemory(fitted.get(), &fittedInfo, &jpeg, &jpegLength, kCoverJpegQuality) || !jpeg)
      return false;
    out->jpeg.assign(jpeg.get(), jpeg.get() + jpegLength);
    out->reencoded = true;
  }
  out->width = fitWidth;
  out->height = fitHeight;
  vlmimg::CMd5 md5;
  // The hash covers the bytes that are sent, which for a scaled cover are the new ones and not
  // those in the record.
  md5.Update(out->jpeg.data(), static_cast<unsigned>(out->jpeg.size()));
  md5.Finalize();
  out->hash = md5.GetHexDigest().get();
  return true;
}

// Finds the deepest folder that holds all the volumes. "D:\M\A\CD1" and "D:\M\A\CD2" agree on nine
// characters, and cutting at the last separator before that point leaves "D:\M\A". `complete`
// turns false when a path is missing or has no folder in common with the rest.
std::string AlbumRootOf(const std::vector<std::string>& paths, bool* complete) {
  *complete = true;
  if (paths.empty()) {
    *complete = false;
    return {};
  }
  std::string root = WithoutTrailingSeparator(paths.front());
  // With an empty first path the loop does not run, so the root stays empty and no volume gets
  // relative file names.
  if (root.empty()) *complete = false;
  for (std::size_t i = 1; i < paths.size() && !root.empty(); ++i) {
    const std::string path = WithoutTrailingSeparator(paths[i]);
    if (path.empty()) {
      *complete = false;
      continue;
    }
    std::size_t common = 0;
    while (common < root.size() && common < path.size() && root[common] == path[common]) ++common;
    // The path is the root itself or lies below it, so the root stands.
    if (common == root.size() && (path.size() == common || IsSeparator(path[common]))) continue;
    // The reverse case: the root so far lies below this path, which becomes the new root. The
    // index is valid because a root of the same length was dealt with above.
    if (common == path.size() && IsSeparator(root[common])) {
      root = path;
      continue;
    }
    std::size_t cut = root.find_last_of("\\/", common == 0 ? 0 : common - 1);
    // With nothing in common but a leading separator, the root found so far is kept. The album
    // then has no "Path", but the volumes that do lie below this root still get their file names.
    if (common == 0 || cut == std::string::npos || cut == 0) {
      *complete = false;
      continue;
    }
    root.resize(cut);
  }
  return root;
}

namespace {

// A known store reference takes the place of an uploaded image, unless the writer forces the
// upload. A store that is not in the table counts as no reference, so the record's own cover is
// tried.
void WriteArtworkStepOf(CCollectionXmlWriter& writer, const RecordFieldReader& first, const std::string& onlineId,
                        bool suppressed) {
  const CRecordRef& firstVolume = first.Record();
  XmlElement element("Artwork");
  bool fromStore = false;
  if (!writer.ForceCoverUpload()) {
    const std::string asin = first.Text(kCoverAsinCode);
    const DWORD store = static_cast<DWORD>(first.Int(kCoverStoreCode));
    if (!asin.empty() && store != 0) {
      if (const int position = FindCoverStore(store)) {
        fromStore = true;
        element.AddAttribute("Server", std::to_string(position).c_str());
        element.AddAttribute("ASIN", asin.c_str());
        if (first.Int(kCoverClassicalCode)) element.AddAttribute("Classical", "1");
      }
    }
  }
  if (!fromStore) PrepareCoverAttribute(writer, element, firstVolume, onlineId);
  const int bookletPages = first.Int(kBookletPagesCode);
  if (bookletPages > 0) element.AddAttribute("BookletPages", std::to_string(bookletPages).c_str());
  // `suppressed` holds back only the element. The cover has already been registered and its file
  // written by then, so callers can have that done without output.
  if (!suppressed && !element.attributes.empty()) writer.WriteEmptyElement(&element);
}

}  // namespace

void WriteArtworkStep(CCollectionXmlWriter& writer, const CRecordRef& firstVolume, const std::string& onlineId,
                      bool suppressed) {
  WriteArtworkStepOf(writer, RecordFieldReader(firstVolume), onlineId, suppressed);
}

void WriteAlbumElement(CCollectionXmlWriter& writer, std::span<const CRecordRef> volumes, const std::string& onlineId) {
  if (volumes.empty()) return;
  // A VolumeFields can be neither copied nor moved. A deque builds each one in place and does not
  // shift it as it grows, which a vector would have to do.
  std::deque<VolumeFields> fields;
  for (const CRecordRef& volume : volumes) fields.emplace_back(volume);
  const CRecordRef& first = volumes.front();
  // The album's own values come from the first volume; only the dates, times, paths and credits
  // are gathered from all of them.
  const RecordFieldReader& values = fields.front().Values();

  DWORD modified = 0;
  DWORD created = 0;
  DWORD played = 0;
  DWORD frames = 0;
  std::vector<std::string> paths;
  for (const VolumeFields& volumeFields : fields) {
    const RecordFieldReader& volume = volumeFields.Values();
    modified = std::max(modified, static_cast<DWORD>(volume.Int(kModifiedCode)));
    const DWORD added = static_cast<DWORD>(volume.Int(kDateAddedCode));
    // The album counts as created on its earliest date. 0 means no date and must not win as the
    // smallest; the other two dates take the latest, where 0 does no harm.
    if (added && (created == 0 || added < created)) created = added;
    played = std::max(played, static_cast<DWORD>(volume.Int(kLastPlayedCode)));
    frames += volumeFields.Frames();
    paths.push_back(volume.Text(kPathCode));
  }
  bool rootComplete = false;
  // Set before the volumes are written, because WriteVolume makes the file names relative to it.
  writer.AlbumRoot() = AlbumRootOf(paths, &rootComplete);

  XmlElement album("Album");
  album.AddAttribute("ID", onlineId.c_str());
  album.AddPlainAttribute("Modified", FormatHex32(modified));
  if (created) album.AddPlainAttribute("Created", FormatHex32(created));
  if (played) album.AddPlainAttribute("Played", FormatHex32(played));
  if (values.Int(0x1F2520ED) == 1) album.AddPlainAttribute("IsClassical", "1");
  for (const FieldAttribute& flag : kAlbumFlags) {
    if (values.Int(flag.code)) album.AddPlainAttribute(flag.name, "1");
  }
  // The default of 1 makes a record without this value count as in the collection, so the
  // attribute appears only for a stored 0.
  if (values.Int(0x05D8B23D, 0, 1) == 0) album.AddPlainAttribute("InCollection", "0");
  // The low byte of a CDDB disc ID is its number of tracks, and a CD has 1 to 99. An id ending in
  // 0C, 12 tracks, is written; one ending in 00 or 64 is not.
  const DWORD lowByte = first.id & 0xFF;
  if (lowByte >= 1 && lowByte <= 99) album.AddPlainAttribute("CDDBID", FormatHex32(first.id));
  if (const DWORD mci = static_cast<DWORD>(values.Int(0x05A970C6))) album.AddPlainAttribute("MCIID", FormatHex32(mci));
  if (const int icon = values.Int(0xE3132A80)) album.AddPlainAttribute("Icon", std::to_string(icon));
  if (frames) FramesAttributes(album, frames, false);

  CXmlElementScope albumScope(writer, &album, false);
  WritePeople(writer, values, "Artists", "Artist", kVariousArtistsCode, kAlbumArtistCode);
  WritePeople(writer, values, "Composers", "Composer", kVariousComposersCode, kAlbumComposerCode);
  TextElement(writer, "Title", values.Text(kAlbumTitleCode), true);
  TextElement(writer, "Year", values.Text(0xE8BE72B2));
  WriteGenres(writer, values);
  TextElement(writer, "Category", values.Text(0x1600323E));
  const std::string format = values.Text(kAlbumFormatCode);
  TextElement(writer, "Format", format.empty() ? std::string("CD") : format);
  WriteRating(writer, values);
  CDataElement(writer, kComment.name, values.Text(kComment.code));
  CDataElement(writer, kFreeDbComment.name, values.Text(kFreeDbComment.code));
  for (const FieldElement& field : kAlbumDetails) FieldElementOut(writer, field, ValueText(fields.front(), field, 0));
  // Written only when the root holds for all volumes; a root found from some of them is still used
  // for their file names.
  if (rootComplete && !writer.AlbumRoot().empty()) TextElement(writer, "Path", writer.AlbumRoot());
  WriteArtworkStepOf(writer, values, onlineId, false);
  for (const FieldElement& list : kCreditLists) WriteCreditList(writer, volumes, list);
  CXmlElementScope volumesScope(writer, "Volumes", false);
  // Every track is compared with the album's own artist and composer: read once.
  const AlbumPeople people{values.Text(kAlbumArtistCode), values.Text(kAlbumComposerCode)};
  for (const VolumeFields& volumeFields : fields) WriteVolume(writer, volumeFields, people);
}

}  // namespace vlmapi
