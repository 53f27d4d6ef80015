#pragma once
// The catalog's collation: how texts sort on a record shelf.
//
// A leading quotation mark and one leading ignored word ("The", "A", ... followed by white space)
// do not count, runs of ASCII digits compare by their numeric value ('Vol. 2' before 'Vol. 10'),
// and the rest compares without regard to case (simple case folding of plat::FoldCase).
//
// These are pure functions of their arguments: the ignored words come in as an
// `IgnoredWordSet` (null = none). An index build takes one set at its start and passes that same
// set to every comparison and initial, so one build never mixes two orders even when the
// catalog's list changes or is loaded half-way.
//
// UTF-8 (the suite's ANSI text) and UTF-16 forms of a text collate alike: both are compared by
// Unicode code points, so CompareA of the UTF-8 forms and CompareW of the UTF-16 forms agree.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/com/oleauto.h"

namespace tarvik {

// Flags of CompareW and CompareA.
inline constexpr std::uint32_t kCollateKeepIgnoredWords = 0x1;

// What GetSortInitial answers for a text that starts with neither a letter nor a digit.
inline constexpr char16_t kSortInitialOther = 0xFFFE;

// One ignored word, in the forms the comparisons need.
struct IgnoredWord {
  std::u16string wide;    // as stored and handed out
  std::string ansi;       // UTF-8 copy
  std::u32string folded;  // case-folded code points, for matching
};

// An immutable list of ignored words, in list order (the first match wins).
class IgnoredWordSet {
 public:
  explicit IgnoredWordSet(const std::vector<std::u16string>& words, bool builtIn = false);

  // The built-in list "a", "an", "the", shared and never changed.
  static std::shared_ptr<const IgnoredWordSet> BuiltIn();

  const std::vector<IgnoredWord>& Words() const { return words_; }
  std::size_t Size() const { return words_.size(); }
  bool IsBuiltIn() const { return builtIn_; }
  // Exact, case-sensitive, in order.
  bool SameWords(const std::vector<std::u16string>& words) const;

 private:
  std::vector<IgnoredWord> words_;
  bool builtIn_;
};

namespace collation {

// Texts may be null. A null text equals an empty one; a non-empty text is greater than null.
// The result is negative, 0 or positive.
int CompareW(const char16_t* a, const char16_t* b, std::uint32_t flags, const IgnoredWordSet* words);
int CompareA(const char* a, const char* b, std::uint32_t flags, const IgnoredWordSet* words);

// VT_I4: '0'. A non-empty VT_BSTR: after a leading quotation mark and an ignored word, the upper
// case of a first letter, '0' for a first digit, else kSortInitialOther. Anything else: 0.
char16_t GetSortInitial(const plat::VARIANT* value, const IgnoredWordSet* words);

// The collation id of a UI language code, as stored in every field index: c[0] | c[1] << 8,
// or-ed with (c[2] | c[3] << 8) << 16 when the code has a third character. Bytes count as signed,
// positions beyond the code as 0. "en" gives 0x00006E65, "ptbr" 0x72627470.
std::uint32_t CollationIdFromLanguageCode(std::string_view code);

}  // namespace collation
}  // namespace tarvik
