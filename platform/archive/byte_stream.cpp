/*
 * Derives the bytes left from position and length, giving 0 for a position past the end.
 */
#include "plat/archive/byte_stream.h"

namespace plat {

ByteStream::~ByteStream() = default;

std::uint64_t ByteStream::Remaining() {
  const std::uint64_t pos = Position();
  const std::uint64_t len = Length();
  return pos < len ? len - pos : 0;
}

}  // namespace plat
