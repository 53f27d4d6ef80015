/*
 * Computes MD5 digests over data that arrives in pieces. Init sets the starting state, Update
 * gathers bytes in a 64-byte buffer and runs Transform on each full block, and Finalize pads the
 * data and stores the digest. After Finalize further updates are ignored until Init is called
 * again. The digest getters finish a copy, so hashing can go on after them.
 */
#include "vlmimg/md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plat/bytes.h"

namespace vlmimg {
namespace {

using plat::BYTE;
using plat::DWORD;

// The count must be 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
constexpr DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of RFC 1321, section 3.4.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void CMd5::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  count_[0] = count_[1] = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(digest_, 0, sizeof digest_);
  finalized_ = 0;
}

void CMd5::Transform(const BYTE block[64]) {
  DWORD m[16];
  for (int i = 0; i < 16; ++i) m[i] = plat::LoadLe32(block + 4 * i);
  DWORD a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Four rounds of 16 steps, each with its own mixing function f and its own order g of the
  // message words. The second round starts with words 1 and 6: (5 * 16 + 1) % 16 = 1, (5 * 17 + 1)
  // % 16 = 6.
  for (int i = 0; i < 64; ++i) {
    DWORD f;
    int g;
    if (i < 16) f = (b & c) | (~b & d), g = i;
    else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
    else f = c ^ (b | ~d), g = (7 * i) % 16;
    const DWORD next = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = d, d = c, c = b, b = next;
  }
  // The result is added to the old state, which chains each block to those before it.
  state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
}

void CMd5::Update(const void* data, unsigned size) {
  if (finalized_ || size == 0) return;
  const BYTE* in = static_cast<const BYTE*>(data);
  // count_ is in bits, so this is the number of bytes waiting in the buffer. It must be read
  // before the new size is added.
  unsigned used = (count_[0] >> 3) & 63;
  const unsigned long long bits = (static_cast<unsigned long long>(count_[1]) << 32 | count_[0]) +
                                  static_cast<unsigned long long>(size) * 8;
  count_[0] = DWORD(bits), count_[1] = DWORD(bits >> 32);
  while (size > 0) {
    // With 60 bytes waiting and 10 given, 4 complete a block and 6 stay for the next call.
    const unsigned take = std::min(size, 64 - used);
    std::memcpy(buffer_ + used, in, take);
    used += take, in += take, size -= take;
    if (used == 64) {
      Transform(buffer_);
      used = 0;
    }
  }
}

void CMd5::Finalize() {
  if (finalized_) return;
  BYTE length[8];
  // The length is saved first because Update counts the padding as well.
  plat::StoreLe32(length, count_[0]);
  plat::StoreLe32(length + 4, count_[1]);
  const unsigned used = (count_[0] >> 3) & 63;
  static const BYTE kPad[64] = {0x80};
  // Pads to 56 bytes modulo 64, leaving 8 for the length: 3 waiting bytes get 53 more, and 56 get
  // a full 64.
  Update(kPad, used < 56 ? 56 - used : 120 - used);
  Update(length, 8);
  for (int i = 0; i < 4; ++i) plat::StoreLe32(digest_ + 4 * i, state_[i]);
  // Set last, because Update does nothing once it is set.
  finalized_ = 1;
}

std::unique_ptr<BYTE[]> CMd5::GetRawDigest() const {
  CMd5 done = *this;
  done.Finalize();
  std::unique_ptr<BYTE[]> out(new BYTE[16]);
  std::memcpy(out.get(), done.digest_, 16);
  return out;
}

std::unique_ptr<char[]> CMd5::GetHexDigest() const {
  const std::unique_ptr<BYTE[]> raw = GetRawDigest();
  std::unique_ptr<char[]> out(new char[33]);
  // Each call writes two digits and a NUL that the next call overwrites; the last NUL lands at
  // index 32.
  for (int i = 0; i < 16; ++i) std::snprintf(out.get() + 2 * i, 3, "%02x", raw[i]);
  return out;
}

}  // namespace vlmimg
