// Reading record fields: values aggregated over the tracks, computed fields, stored values and
// their fall-backs.
#include <string>

#include "catalog_record.h"
#include "field_codes.h"
#include "plat/com/bstr.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/text/text.h"
#include "record_code_sets.h"
#include "record_direct_read.h"
#include "record_variant.h"
#include "vlmimg/date_format.h"
#include "vlmimg/text_utils.h"

namespace tarvik {

using namespace plat;

namespace {

// Answers a field read by trying sources in a fixed order: the credit view, a value combined from
// the tracks, a computed value, the stored entry and at last a fall-back. Each step reports
// through a handled or found flag whether it settled the read, and its HRESULT counts only then.
// The fall-back may call GetFieldValue again with another index or code, so one read can pass
// through the chain twice. Success with an empty VARIANT is a regular answer meaning there is
// nothing to show, distinct from VLM_E_NO_VALUE.
std::uint32_t TrackCode(std::uint32_t code, int track) { return ExtendFieldCode(code, static_cast<std::uint32_t>(track)); }

HRESULT PutString(VARIANT* out, unsigned stringId) { return PutText(out, plat::LoadString(stringId)); }

bool IsNonZeroNumber(const FieldEntry* entry) { return EntryNumber(entry) != 0; }

}  // namespace

HRESULT CCatalogRecord::GetFieldValue(std::uint32_t code, int index, VARIANT* out, std::uint32_t flags) {
  if (!out || index < 0) return E_INVALIDARG;
  // VariantInit does not free what the VARIANT held, so the caller must clear a used one first.
  // Paths that return S_OK without writing a value rely on this to answer VT_EMPTY.
  VariantInit(out);
  const std::uint32_t traits = codesets::Traits(code);
  if (!(flags & kReadNoCreditView) && (traits & codesets::kTraitSinglePerson)) return ReadCreditView(code, index, out);
  bool handled = false;
  HRESULT hr = S_OK;
  // kReadStoredValue skips only the aggregation; the computed fields below are still worked out at
  // index 0.
  if (index == 0 && !(flags & kReadStoredValue) && (traits & codesets::kTraitTrackAggregated)) {
    hr = ReadAggregate(code, out, &handled);
    if (handled) return hr;
  }
  if (index == 0 && (traits & codesets::kTraitComputed)) {
    hr = ReadComputed(code, out, &handled);
    if (handled) return hr;
  }
  hr = ReadStored(code, index, out, flags, &handled);
  if (handled) return hr;
  return ReadFallback(code, index, out, flags);
}

// The direct reads are one body over the record's store and over a record's bytes
// (record_direct_read.h).
static_assert(kDirectMaxTrackCount == kMaxTrackCount && kDirectStringTracksDiffer == kStringTracksDiffer);

std::uint32_t CCatalogRecord::TrackSizeSum() const { return direct::TrackSizeSum(fields_); }

// Must answer as GetFieldValue does with flags 0, so a change to the reading rules in this file
// has to be matched in direct::Read.
CCatalogRecord::DirectValue CCatalogRecord::ReadDirect(std::uint32_t code, int index) {
  return direct::Read(fields_, code, index, &textScratch_);
}

int CCatalogRecord::TrackFlagAggregate(std::uint32_t code) const { return direct::TrackFlagAggregate(fields_, code); }

HRESULT CCatalogRecord::ReadAggregate(std::uint32_t code, VARIANT* out, bool* handled) {
  *handled = true;
  // Flags are tested before the track count is looked at, so they never answer kErrNoTracks here,
  // unlike the texts and numbers below.
  if (codesets::Contains(codesets::kTrackFlag, code)) {
    PutNumber(out, TrackFlagAggregate(code));
    return S_OK;
  }
  const int tracks = TrackCount();
  if (codesets::Contains(codesets::kTrackText, code)) {
    // handled is already true, so a record without tracks ends with this error and its stored
    // index 0 entry is not tried.
    if (tracks == 0) return kErrNoTracks;
    std::string text = EntryText(fields_.Find(TrackCode(code, 1)));
    for (int j = 2; j <= tracks; ++j) {
      if (EntryText(fields_.Find(TrackCode(code, j))) != text) {
        text = plat::LoadString(kStringTracksDiffer);
        break;
      }
    }
    // An empty text shared by all tracks leaves the VARIANT empty and still succeeds.
    return text.empty() ? S_OK : PutText(out, text);
  }
  if (codesets::Contains(codesets::kTrackNumber, code) || code == kFieldBpm) {
    if (tracks == 0) return kErrNoTracks;
    std::int32_t number = EntryNumber(fields_.Find(TrackCode(code, 1)));
    for (int j = 2; j <= tracks; ++j) {
      if (EntryNumber(fields_.Find(TrackCode(code, j))) != number) {
        // Differing numbers give a marker instead of a value: BPM 120, 120, 128 reads as
        // 0x7FFFFFFF, while another code with 0, 0, 5 reads as 1.
        number = code == kFieldBpm ? 0x7FFFFFFF : 1;
        break;
      }
    }
    if (number != 0) PutNumber(out, number);
    return S_OK;
  }
  *handled = false;
  return S_OK;
}

HRESULT CCatalogRecord::ReadComputed(std::uint32_t code, VARIANT* out, bool* handled) {
  *handled = true;
  switch (code) {
    case kFieldTrackSize: {
      const std::uint32_t sum = TrackSizeSum();
      // The sum is unsigned but travels as a signed number: 3,000,000,000 arrives as
      // -1,294,967,296, and a reader has to cast it back.
      PutNumber(out, static_cast<std::int32_t>(sum));
      return S_OK;
    }
    case kFieldAlbumKind:
      return ReadAlbumKind(out);
    case kFieldDateAddedText:
      return ReadDateAddedText(out);
    case kFieldYear:
      return ReadYear(out);
    case kFieldMediaLabel:
      return ReadMediaLabel(out);
    default:
      *handled = false;
      return S_OK;
  }
}

// The first flag set wins, so a record marked both soundtrack and bootleg reads as soundtrack.
// Without any of the four, only an aggregate of exactly 1 gives live.
HRESULT CCatalogRecord::ReadAlbumKind(VARIANT* out) {
  if (IsNonZeroNumber(fields_.Find(kFieldSingle))) return PutString(out, kStringKindSingle);
  if (IsNonZeroNumber(fields_.Find(kFieldCompilation))) return PutString(out, kStringKindCompilation);
  if (IsNonZeroNumber(fields_.Find(kFieldSoundtrack))) return PutString(out, kStringKindSoundtrack);
  if (IsNonZeroNumber(fields_.Find(kFieldBootleg))) return PutString(out, kStringKindBootleg);
  return PutString(out, TrackFlagAggregate(kFieldLive) == 1 ? kStringKindLive : kStringKindStudio);
}

HRESULT CCatalogRecord::ReadDateAddedText(VARIANT* out) {
  const FieldEntry* entry = fields_.Find(kFieldDateAdded);
  const std::int32_t* seconds = entry ? entry->Number() : nullptr;
  if (!seconds) {
    // A missing or non-numeric date succeeds with a null BSTR, which COM treats as an empty
    // string.
    out->vt = VT_BSTR;
    out->bstrVal = nullptr;
    return S_OK;
  }
  char buffer[256];
  vlmimg::FormatTimeAsDate(vlmimg::TimeOfSecondsField(*seconds), buffer, sizeof buffer);
  return PutText(out, buffer);
}

HRESULT CCatalogRecord::ReadYear(VARIANT* out) {
  const FieldEntry* entry = fields_.Find(kFieldReleaseDate);
  if (!entry) return VLM_E_NO_VALUE;
  const std::int32_t* n = entry->Number();
  if (!n) return E_FAIL;
  // Unsigned, so that the shift brings in zeros: 0x80000000 gives 128 and thus 2028, not a
  // negative number.
  const auto packed = static_cast<std::uint32_t>(*n);
  // The year takes the whole top byte: bit 31 carries the years from 2028 on.
  const std::uint32_t yearBits = packed >> 24;
  if (yearBits != 0) {
    PutNumber(out, static_cast<std::int32_t>(yearBits + 1900));
  } else if (packed >= 2 && packed <= 510) {
    // Small values hold a bare year: 2 to 510 stand for 1392 to 1900, so 460 reads as 1850. 0, 1
    // and 511 to 0xFFFFFF fail.
    PutNumber(out, static_cast<std::int32_t>(packed + 1390));
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CCatalogRecord::ReadMediaLabel(VARIANT* out) {
  const FieldEntry* entry = fields_.Find(kFieldPath);
  if (!entry) return VLM_E_NO_VALUE;
  const std::string* path = entry->Text();
  if (!path) return E_FAIL;
  // "%label%rest": the label of a removable medium the path was recorded on.
  if (path->empty() || (*path)[0] != '%') return VLM_E_NO_VALUE;
  const std::size_t close = path->find('%', 1);
  // A second percent sign at position 1 means an empty label. For "%AB%x" it is at 3 and the label
  // is the 2 characters from position 1.
  if (close == std::string::npos || close < 2) return VLM_E_NO_VALUE;
  return PutText(out, std::string_view(*path).substr(1, close - 1));
}

const char* CCatalogRecord::ImpliedGenre() const {
  const FieldEntry* category = fields_.Find(kFieldCategory);
  if (!category || category->Blob()) return nullptr;
  return CategoryToGenre(EntryText(category));
}

HRESULT CCatalogRecord::ReadGenreFromCategory(VARIANT* out) {
  const FieldEntry* category = fields_.Find(kFieldCategory);
  if (!category) return VLM_E_NO_VALUE;
  if (category->Blob()) return kErrCategoryNotText;
  const char* genre = CategoryToGenre(EntryText(category));
  // A category without a matching genre succeeds with an empty VARIANT; only a missing category
  // answers VLM_E_NO_VALUE.
  return genre ? PutText(out, genre) : S_OK;
}

HRESULT CCatalogRecord::ReadStored(std::uint32_t code, int index, VARIANT* out, std::uint32_t flags, bool* found) {
  std::uint32_t lookup = code;
  // The two sort codes read the entry of the name itself, which ApplySortName can then replace.
  if (code == kFieldArtistSort) lookup = kFieldArtist;
  if (code == kFieldComposerSort) lookup = kFieldComposer;
  const FieldEntry* entry = fields_.Find(TrackCode(lookup, index));
  *found = entry != nullptr;
  if (!entry) return S_OK;
  HRESULT hr = S_OK;
  if (const std::string* text = entry->Text()) {
    if (code == kFieldGenre && EqualsNoCase(*text, "newage")) {
      hr = PutText(out, "New Age");
    } else if (code == kFieldGenre && EqualsNoCase(*text, "misc")) {
      hr = PutText(out, "Other");
    } else if (code == kFieldCddbExt && index == 0 && vlmimg::IsGeneratedComment(text->c_str())) {
      return S_OK;  // a comment the lookup service generated is no comment of the user's
    } else {
      hr = PutText(out, *text);
    }
  } else if (entry->Number()) {
    PutNumber(out, *entry->Number());
  } else {
    FieldBytes merged;
    const bool merge = IsCreditsListCode(code) && !(flags & kReadNoCreditMerge);
    // A false MergeCredits means no per-person text was found, and the stored list goes out
    // unchanged.
    hr = PutBlob(out, merge && MergeCredits(code, entry->Blob(), &merged) ? merged : *entry->Blob());
  }
  if (SUCCEEDED(hr) && codesets::IsSortNameCode(code)) ApplySortName(out, flags);
  return hr;
}

// Replaces the name in the VARIANT by its sort name; when the lookup or the allocation fails, the
// name stays as it was. A name stored as a number, such as 311, is looked up as text.
void CCatalogRecord::ApplySortName(VARIANT* out, std::uint32_t flags) {
  std::string name;
  if (out->vt == VT_BSTR) {
    name = BstrToUtf8(out->bstrVal);
  } else if (out->vt == VT_I4) {
    name = std::to_string(out->lVal);
  } else {
    return;
  }
  std::string sortName;
  if (!db_ || !db_->LookupArtistSortName(name, !(flags & kReadDictionaryAsLoaded), &sortName)) return;
  // Allocated before the old value is cleared, so a failure loses nothing. The VARIANT then owns
  // the new string.
  BSTR s = SysAllocStringUtf8(sortName);
  if (!s) return;
  VariantClear(out);
  out->vt = VT_BSTR;
  out->bstrVal = s;
}

HRESULT CCatalogRecord::ReadFallback(std::uint32_t code, int index, VARIANT* out, std::uint32_t flags) {
  if (index > 0 && codesets::Contains(codesets::kRecordLevelCustom, code))
    return GetFieldValue(code, 0, out, kReadStoredValue);
  if (index == 0 && code == kFieldGenre) return ReadGenreFromCategory(out);
  if (index > 0 && (code == kFieldStudio || code == kFieldVenue)) {
    // The aggregate over the record decides, not this track's own flag. Only the matching one of
    // studio and venue takes the recording place; the other ends without a value.
    const bool live = TrackFlagAggregate(kFieldLive) != 0;
    if ((code == kFieldStudio && !live) || (code == kFieldVenue && live))
      return GetFieldValue(kFieldTrackRecordingPlace, index, out, 0);
  }
  if (codesets::IsSortNameCode(code)) {
    // The second call has index 0, so it cannot come back to this branch.
    if (index > 0 && !(flags & kReadNoSortFallback)) return GetFieldValue(code, 0, out, flags);
    return S_OK;
  }
  if (IsCreditsListCode(code) && !(flags & kReadNoCreditMerge)) {
    FieldBytes merged;
    // With no stored list, one is built from the per-person texts of the tracks alone.
    if (MergeCredits(code, nullptr, &merged)) return PutBlob(out, merged);
  }
  return VLM_E_NO_VALUE;
}

}  // namespace tarvik
