/*
 * Gives the tag readers bounded stream reads and forgiving number parsing. ReadExactly builds on
 * ReadUpTo, which hides short reads, and the numeric helpers work in wider types before they
 * narrow to int.
 */
#include "medialib/tag_readers.h"

#include <climits>

namespace vlmapi::tags {

std::size_t ReadUpTo(plat::ByteStream* file, void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t got = file->Read(out + done, count - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool ReadExactly(plat::ByteStream* file, std::uint64_t count, std::vector<std::uint8_t>* out) {
  out->clear();
  if (count > file->Remaining()) return false;
  out->resize(static_cast<std::size_t>(count));
  // The stream may still deliver less than Remaining announced; a partial buffer is then dropped.
  if (ReadUpTo(file, out->data(), out->size()) != out->size()) {
    out->clear();
    return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits after the value has passed INT_MAX are skipped, so it cannot overflow: "99999999999"
    // stops growing at 9999999999 and is then held at INT_MAX.
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool MulDivRounded(std::uint64_t value, std::uint32_t multiplier, std::uint64_t divisor, int* result) {
  if (divisor == 0) return false;
  // 64 by 32 bits needs at most 96, so the product is exact.
  const unsigned __int128 product = static_cast<unsigned __int128>(value) * multiplier;
  // Adding half the divisor rounds: 7 × 3 / 2 gives (21 + 1) / 2 = 11.
  const unsigned __int128 quotient = (product + divisor / 2) / divisor;
  if (quotient > static_cast<unsigned __int128>(INT_MAX)) return false;
  *result = static_cast<int>(quotient);
  return true;
}

}  // namespace vlmapi::tags
