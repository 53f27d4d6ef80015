#pragma once
// Pieces that the tag readers of the APE, MP4, Ogg, FLAC and WMA files share: reading a stream
// without trusting the lengths a file announces, and the small text rules of tag values.
//
// The readers themselves are declared in media_file_info.h, where the scan finds them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/archive/byte_stream.h"

namespace vlmapi::tags {

// Reads up to `count` bytes from the position, going on after short reads; fewer only at the end.
std::size_t ReadUpTo(plat::ByteStream* file, void* buffer, std::size_t count);

// Reads exactly `count` bytes from the position into *out. A length that runs past the end of
// the stream is refused before anything is allocated for it (false, *out empty), so a length
// field of a damaged file never makes a reader allocate more than the file holds.
bool ReadExactly(plat::ByteStream* file, std::uint64_t count, std::vector<std::uint8_t>* out);

// The text without blanks (space, tab, CR, LF) on either side.
std::string_view TrimBlanks(std::string_view text);

// The leading decimal number of a text, with an optional sign: "3/12" -> 3, "-4" -> -4, "x" -> 0.
// Values beyond the range of int are held at its ends.
int LeadingNumber(std::string_view text);

// `value` × `multiplier` / `divisor`, rounded half away from zero as the system's multiply-divide
// rounds; false (result untouched) when the divisor is 0 or the result does not fit an int.
bool MulDivRounded(std::uint64_t value, std::uint32_t multiplier, std::uint64_t divisor, int* result);

}  // namespace vlmapi::tags
