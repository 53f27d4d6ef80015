#pragma once
// Pieces of hand-written record blobs (credits, line-ups), besides plat/bytes.h's little-endian
// numbers: the tests build the expected bytes from the layout with these, never from the writers
// under test.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace blobtest {

using Bytes = std::vector<std::uint8_t>;

// The archive string's short form only: a length below 255.
inline void Str(Bytes& b, const std::string& s) {
  b.push_back(static_cast<std::uint8_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}
// A blob's version, two reserved words and its entry count.
inline Bytes Header(std::uint32_t version, std::uint32_t count) {
  Bytes b;
  plat::AppendLe32(b, version);
  plat::AppendLe32(b, 0);
  plat::AppendLe32(b, 0);
  plat::AppendLe32(b, count);
  return b;
}

}  // namespace blobtest
