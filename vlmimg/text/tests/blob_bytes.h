#pragma once
// Little-endian pieces of hand-written record blobs (credits, line-ups): the tests build the
// expected bytes from the layout with these, never from the writers under test.
#include <cstdint>
#include <string>
#include <vector>

namespace blobtest {

using Bytes = std::vector<std::uint8_t>;

inline void U32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void U16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The archive string's short form only: a length below 255.
inline void Str(Bytes& b, const std::string& s) {
  b.push_back(static_cast<std::uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// A blob's version, two reserved words and its entry count.
inline Bytes Header(std::uint32_t version, std::uint32_t count) {
  Bytes b;
  U32(b, version);
  U32(b, 0);
  U32(b, 0);
  U32(b, count);
  return b;
}

}  // namespace blobtest
