// Case-insensitive comparison of UTF-8 text by simple case folding.
#include "plat/text/compare.h"

#include <iterator>

#include "plat/text/text.h"
#include "utf_codec.h"

namespace plat {
namespace {

// Unicode simple case folding (CaseFolding.txt, status C and S) for U+0000..U+052F, as runs:
// every `stride`-th code point from `first` to `last` folds to itself plus `delta`.
struct FoldRun {
  char32_t first;
  char32_t last;
  int stride;
  // Signed, because some folded forms lie lower: 0x0178 with -121 gives 0x00FF.
  int delta;
};

// Runs must stay in ascending order and must not overlap, since FoldCase stops at the first run
// that begins above its character. A character in no run, such as U+0130, folds to itself.
constexpr FoldRun kFoldRuns[] = {
    {0x0041, 0x005A, 1, 32},     {0x00B5, 0x00B5, 1, 775},    {0x00C0, 0x00D6, 1, 32},
    {0x00D8, 0x00DE, 1, 32},     {0x0100, 0x012E, 2, 1},      {0x0132, 0x0136, 2, 1},
    {0x0139, 0x0147, 2, 1},      {0x014A, 0x0176, 2, 1},      {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},      {0x017F, 0x017F, 1, -268},   {0x0181, 0x0181, 1, 210},
    {0x0182, 0x0184, 2, 1},      {0x0186, 0x0186, 1, 206},    {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 1, 205},    {0x018B, 0x018B, 1, 1},      {0x018E, 0x018E, 1, 79},
    {0x018F, 0x018F, 1, 202},    {0x0190, 0x0190, 1, 203},    {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 1, 205},    {0x0194, 0x0194, 1, 207},    {0x0196, 0x0196, 1, 211},
    {0x0197, 0x0197, 1, 209},    {0x0198, 0x0198, 1, 1},      {0x019C, 0x019C, 1, 211},
    {0x019D, 0x019D, 1, 213},    {0x019F, 0x019F, 1, 214},    {0x01A0, 0x01A4, 2, 1},
    {0x01A6, 0x01A6, 1, 218},    {0x01A7, 0x01A7, 1, 1},      {0x01A9, 0x01A9, 1, 218},
    {0x01AC, 0x01AC, 1, 1},      {0x01AE, 0x01AE, 1, 218},    {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 1, 217},    {0x01B3, 0x01B5, 2, 1},      {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},      {0x01BC, 0x01BC, 1, 1},      {0x01C4, 0x01C4, 1, 2},
    {0x01C5, 0x01C5, 1, 1},      {0x01C7, 0x01C7, 1, 2},      {0x01C8, 0x01C8, 1, 1},
    {0x01CA, 0x01CA, 1, 2},      {0x01CB, 0x01DB, 2, 1},      {0x01DE, 0x01EE, 2, 1},
    {0x01F1, 0x01F1, 1, 2},      {0x01F2, 0x01F4, 2, 1},      {0x01F6, 0x01F6, 1, -97},
    {0x01F7, 0x01F7, 1, -56},    {0x01F8, 0x021E, 2, 1},      {0x0220, 0x0220, 1, -130},
    {0x0222, 0x0232, 2, 1},      {0x023A, 0x023A, 1, 10795},  {0x023B, 0x023B, 1, 1},
    {0x023D, 0x023D, 1, -163},   {0x023E, 0x023E, 1, 10792},  {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, 1, -195},   {0x0244, 0x0244, 1, 69},     {0x0245, 0x0245, 1, 71},
    {0x0246, 0x024E, 2, 1},      {0x0345, 0x0345, 1, 116},    {0x0370, 0x0372, 2, 1},
    {0x0376, 0x0376, 1, 1},      {0x037F, 0x037F, 1, 116},    {0x0386, 0x0386, 1, 38},
    {0x0388, 0x038A, 1, 37},     {0x038C, 0x038C, 1, 64},     {0x038E, 0x038F, 1, 63},
    {0x0391, 0x03A1, 1, 32},     {0x03A3, 0x03AB, 1, 32},     {0x03C2, 0x03C2, 1, 1},
    {0x03CF, 0x03CF, 1, 8},      {0x03D0, 0x03D0, 1, -30},    {0x03D1, 0x03D1, 1, -25},
    {0x03D5, 0x03D5, 1, -15},    {0x03D6, 0x03D6, 1, -22},    {0x03D8, 0x03EE, 2, 1},
    {0x03F0, 0x03F0, 1, -54},    {0x03F1, 0x03F1, 1, -48},    {0x03F4, 0x03F4, 1, -60},
    {0x03F5, 0x03F5, 1, -64},    {0x03F7, 0x03F7, 1, 1},      {0x03F9, 0x03F9, 1, -7},
    {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, 1, -130},   {0x0400, 0x040F, 1, 80},
    {0x0410, 0x042F, 1, 32},     {0x0460, 0x0480, 2, 1},      {0x048A, 0x04BE, 2, 1},
    {0x04C0, 0x04C0, 1, 15},     {0x04C1, 0x04CD, 2, 1},      {0x04D0, 0x052E, 2, 1},
};

// Reads the next code point of text already known to be valid UTF-8.
char32_t NextFolded(std::string_view s, std::size_t& pos) {
  // Moves pos past the character it decodes, which is what ends the callers' loops; pos must be
  // below s.size() on entry.
  return FoldCase(text_detail::DecodeUtf8(s, pos));
}

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The last run ends at 0x052E, so a table extended upwards needs this bound raised with it.
  if (c > 0x052E) return c;
  for (const FoldRun& run : kFoldRuns) {
    if (c < run.first) break;
    // For 0x0101 in the run from 0x0100 with stride 2, the remainder is 1 and the character stays
    // as it is; for 0x0102 it is 0 and the result is 0x0103.
    if (c <= run.last && (c - run.first) % run.stride == 0)
      return static_cast<char32_t>(static_cast<int>(c) + run.delta);
  }
  return c;
}

// Returns -1, 0 or 1 by the first pair of folded code points that differ, which is code point
// order and not the alphabetical order of a language.
int CompareNoCase(std::string_view a, std::string_view b) {
  std::string ca, cb;
  // The view is pointed at ca, which has to live as long as the loop below reads from it. Each
  // side is checked alone, so legacy bytes can be compared with UTF-8.
  if (!IsValidUtf8(a)) a = ca = LegacyToUtf8(a);
  if (!IsValidUtf8(b)) b = cb = LegacyToUtf8(b);
  std::size_t pa = 0, pb = 0;
  while (pa < a.size() && pb < b.size()) {
    const char32_t fa = NextFolded(a, pa);
    const char32_t fb = NextFolded(b, pb);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  // All compared characters matched, so the text with something left over is the greater: "abc"
  // against "AB" gives 1.
  if (pa < a.size()) return 1;
  if (pb < b.size()) return -1;
  return 0;
}

// Byte lengths cannot give a quick answer, as U+017F takes two bytes and still equals the one-byte
// S.
bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

std::string FoldCaseUtf8(std::string_view text) {
  std::string converted;
  if (!IsValidUtf8(text)) text = converted = LegacyToUtf8(text);
  std::string out;
  // Only a first guess at the size: U+023A takes two bytes and folds to U+2C65, which takes three.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) text_detail::AppendUtf8(out, NextFolded(text, pos));
  return out;
}

}  // namespace plat
