#pragma once
// The reads GetFieldValue(code, index, flags 0) answers from stored entries without a VARIANT, over
// any set of fields: the record object's own store, or a record's bytes looked at in place (a walk
// over the catalog that shows a few fields of every record). One body for both, so the two cannot
// answer differently. `Fields` has Find(code) giving null or an entry with Number() (a pointer to
// the stored int32 or null) and Text() (a pointer to something a string_view is made from, or null).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine_codes.h"
#include "field_codes.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/compare.h"
#include "plat/text/text.h"
#include "record_code_sets.h"

namespace tarvik {

// Defined in catalog_record.h as well; both name the same limits.
inline constexpr int kDirectMaxTrackCount = 1024;
inline constexpr unsigned kDirectStringTracksDiffer = 5360;

struct DirectValue {
  enum Kind { kLongWay, kFailed, kEmpty, kText, kNumber };
  Kind kind = kLongWay;
  plat::HRESULT hr = plat::S_OK;  // kFailed: GetFieldValue's failure
  std::string_view text;         // kText: valid UTF-8, the bytes GetFieldValue's text turns into
  std::int32_t number = 0;       // kNumber
};

namespace direct {

inline std::uint32_t TrackCode(std::uint32_t code, int track) {
  return ExtendFieldCode(code, static_cast<std::uint32_t>(track));
}

template <typename Entry>
std::int32_t NumberOf(const Entry* entry) {
  const std::int32_t* n = entry ? entry->Number() : nullptr;
  return n ? *n : 0;
}

// Two genre names of the lookup service that read as ours. An ASCII text equals an ASCII word
// without regard to case exactly when it does letter by letter; other texts take the full
// comparison.
inline bool EqualsWordNoCase(std::string_view text, std::string_view word) {
  for (unsigned char c : text)
    if (c >= 0x80) return plat::EqualsNoCase(text, word);
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

inline bool IsTranslatedGenreName(std::string_view text) {
  return EqualsWordNoCase(text, "newage") || EqualsWordNoCase(text, "misc");
}

// The stored TrackCount when it is 1 to 1024, else 0.
template <typename Fields>
int TrackCount(const Fields& fields) {
  const auto* entry = fields.Find(kFieldTrackCount);
  const std::int32_t* n = entry ? entry->Number() : nullptr;
  return n && *n >= 1 && *n <= kDirectMaxTrackCount ? *n : 0;
}

// The tracks' sizes added up to the first track without one; it wraps like the 32-bit sum it
// stands for.
template <typename Fields>
std::uint32_t TrackSizeSum(const Fields& fields) {
  std::uint32_t sum = 0;
  const int tracks = TrackCount(fields);
  for (int j = 1; j <= tracks; ++j) {
    const auto* entry = fields.Find(TrackCode(kFieldTrackSize, j));
    const std::int32_t* n = entry ? entry->Number() : nullptr;
    if (!n) break;
    sum += static_cast<std::uint32_t>(*n);
  }
  return sum;
}

// 0 (none set), 1 (all set) or 2 (mixed) over the tracks that hold the flag.
template <typename Fields>
int TrackFlagAggregate(const Fields& fields, std::uint32_t code) {
  bool set = false, clear = false;
  const int tracks = TrackCount(fields);
  for (int j = 1; j <= tracks; ++j) {
    const auto* entry = fields.Find(TrackCode(code, j));
    const std::int32_t* n = entry ? entry->Number() : nullptr;
    if (!n) continue;
    (*n != 0 ? set : clear) = true;
  }
  if (set && clear) return 2;
  return set ? 1 : 0;
}

// The year of the packed release date, as the record computes it.
template <typename Fields>
DirectValue ReadYear(const Fields& fields) {
  DirectValue answer;
  const auto* entry = fields.Find(kFieldReleaseDate);
  answer.kind = DirectValue::kFailed;
  if (!entry) {
    answer.hr = plat::VLM_E_NO_VALUE;
    return answer;
  }
  const std::int32_t* n = entry->Number();
  answer.hr = plat::E_FAIL;
  if (!n) return answer;
  const auto packed = static_cast<std::uint32_t>(*n);
  // The year takes the whole top byte: bit 31 carries the years from 2028 on.
  const std::uint32_t yearBits = packed >> 24;
  if (yearBits != 0) {
    answer.number = static_cast<std::int32_t>(yearBits + 1900);
  } else if (packed >= 2 && packed <= 510) {
    answer.number = static_cast<std::int32_t>(packed + 1390);
  } else {
    return answer;
  }
  answer.kind = DirectValue::kNumber;
  answer.hr = plat::S_OK;
  return answer;
}

// GetFieldValue's values at index 0 of the codes aggregated over the tracks, for flags 0.
// `scratch` holds a text that is not stored (the language library's "tracks differ").
template <typename Fields>
DirectValue ReadAggregate(const Fields& fields, std::uint32_t code, std::uint32_t traits, std::string* scratch) {
  DirectValue answer;
  if (traits & codesets::kTraitTrackFlag) {
    answer.kind = DirectValue::kNumber;
    answer.number = TrackFlagAggregate(fields, code);
    return answer;
  }
  const int tracks = TrackCount(fields);
  if (tracks == 0) {
    answer.kind = DirectValue::kFailed;
    answer.hr = kErrNoTracks;
    return answer;
  }
  if (traits & codesets::kTraitTrackText) {
    // The texts compared in place; a number among them (compared as its decimal text) goes the
    // long way.
    std::string_view first;
    bool differ = false;
    for (int j = 1; j <= tracks; ++j) {
      const auto* entry = fields.Find(TrackCode(code, j));
      std::string_view text;
      if (entry) {
        if (entry->Number()) return answer;
        if (const auto* t = entry->Text()) text = std::string_view(*t);
      }
      if (j == 1) {
        first = text;
      } else if (text != first) {
        differ = true;
        break;
      }
    }
    if (differ) {
      *scratch = plat::LoadString(kDirectStringTracksDiffer);
      first = *scratch;
    }
    if (first.empty()) {
      answer.kind = DirectValue::kEmpty;
    } else if (plat::IsValidUtf8(first)) {
      answer.kind = DirectValue::kText;
      answer.text = first;
    }
    return answer;
  }
  // The numbers of the tracks and the BPM.
  std::int32_t number = NumberOf(fields.Find(TrackCode(code, 1)));
  for (int j = 2; j <= tracks; ++j) {
    if (NumberOf(fields.Find(TrackCode(code, j))) != number) {
      number = code == kFieldBpm ? 0x7FFFFFFF : 1;
      break;
    }
  }
  if (number != 0) {
    answer.kind = DirectValue::kNumber;
    answer.number = number;
  } else {
    answer.kind = DirectValue::kEmpty;
  }
  return answer;
}

// Follows GetFieldValue for flags 0 step by step (credit views, aggregates, computed values, the
// stored value, the fall-backs); every value it cannot give as GetFieldValue's bytes is kLongWay.
// The engine tests that read every field both ways hold the two together.
// `traits` are codesets::Traits(code): a reader of the same few codes for every record of a walk
// looks them up once.
template <typename Fields>
DirectValue ReadWithTraits(const Fields& fields, std::uint32_t code, std::uint32_t traits, int index,
                           std::string* scratch) {
  DirectValue answer;
  if (traits & (codesets::kTraitSinglePerson | codesets::kTraitSortName)) return answer;
  if (index == 0 && (traits & codesets::kTraitTrackAggregated)) return ReadAggregate(fields, code, traits, scratch);
  if (index == 0 && (traits & codesets::kTraitComputed)) {
    if (code == kFieldTrackSize) {
      answer.kind = DirectValue::kNumber;
      answer.number = static_cast<std::int32_t>(TrackSizeSum(fields));
    } else if (code == kFieldYear) {
      return ReadYear(fields);
    }
    return answer;  // the other computed values go the long way
  }
  if (index == 0 && (traits & codesets::kTraitCddbExt)) return answer;
  if (const auto* entry = fields.Find(TrackCode(code, index))) {
    if (const std::int32_t* n = entry->Number()) {
      answer.kind = DirectValue::kNumber;
      answer.number = *n;
    } else if (const auto* stored = entry->Text()) {
      const std::string_view text(*stored);
      if ((traits & codesets::kTraitGenre) && IsTranslatedGenreName(text)) return answer;
      if (!plat::IsValidUtf8(text)) return answer;
      answer.kind = DirectValue::kText;
      answer.text = text;
    }
    return answer;  // a blob goes the long way
  }
  // Nothing stored: ReadFallback's cases.
  if (index > 0 && (traits & codesets::kTraitRecordLevelCustom)) {
    // GetFieldValue(code, 0, kReadStoredValue): the stored record-level value, or none.
    const auto* entry = fields.Find(code);
    if (!entry) {
      answer.kind = DirectValue::kFailed;
      answer.hr = plat::VLM_E_NO_VALUE;
    } else if (const std::int32_t* n = entry->Number()) {
      answer.kind = DirectValue::kNumber;
      answer.number = *n;
    } else if (const auto* stored = entry->Text(); stored && plat::IsValidUtf8(std::string_view(*stored))) {
      answer.kind = DirectValue::kText;
      answer.text = std::string_view(*stored);
    }
    return answer;
  }
  if (index == 0 && (traits & (codesets::kTraitGenre | codesets::kTraitCreditsList))) return answer;
  if (index > 0 && (traits & codesets::kTraitPlaceFallback)) {
    const bool live = TrackFlagAggregate(fields, kFieldLive) != 0;
    if ((code == kFieldStudio && !live) || (code == kFieldVenue && live))
      return ReadWithTraits(fields, kFieldTrackRecordingPlace, codesets::Traits(kFieldTrackRecordingPlace), index,
                            scratch);
  }
  if (traits & codesets::kTraitCreditsList) return answer;
  answer.kind = DirectValue::kFailed;
  answer.hr = plat::VLM_E_NO_VALUE;
  return answer;
}

template <typename Fields>
DirectValue Read(const Fields& fields, std::uint32_t code, int index, std::string* scratch) {
  return ReadWithTraits(fields, code, codesets::Traits(code), index, scratch);
}

}  // namespace direct
}  // namespace tarvik
