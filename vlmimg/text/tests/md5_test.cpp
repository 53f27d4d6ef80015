// CMd5 against the RFC 1321 test suite; the digests were checked with md5sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "vlmimg/md5.h"

using vlmimg::CMd5;

namespace {

struct Vector {
  std::string input;
  const char* hex;
};

std::string Bytes1024PlusXyz() {
  std::string s;
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 256; ++i) s += char(i);
  return s + "xyz";
}

const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    {Bytes1024PlusXyz(), "e2301d76c2219cb28dfe5f06cb60d53d"},
};

std::string Hex(const CMd5& md5) { return std::string(md5.GetHexDigest().get()); }

TEST(CMd5, PublishedDigestsInOnePieceBytewiseAndInChunks) {
  for (const Vector& v : kVectors) {
    CMd5 whole;
    whole.Update(v.input.data(), unsigned(v.input.size()));
    whole.Finalize();
    EXPECT_EQ(v.hex, Hex(whole)) << v.input.size();

    CMd5 chunked;  // uneven pieces that straddle the 64-byte blocks
    const unsigned sizes[] = {1, 7, 63, 64, 65, 200};
    std::size_t at = 0;
    for (int i = 0; at < v.input.size(); ++i) {
      const unsigned n = unsigned(std::min<std::size_t>(sizes[i % 6], v.input.size() - at));
      chunked.Update(v.input.data() + at, n);
      at += n;
    }
    chunked.Finalize();
    EXPECT_EQ(v.hex, Hex(chunked)) << v.input.size();

    if (v.input.size() > 2000) continue;
    CMd5 bytewise;
    for (char c : v.input) bytewise.Update(&c, 1);
    bytewise.Finalize();
    EXPECT_EQ(v.hex, Hex(bytewise)) << v.input.size();
  }
}

TEST(CMd5, RawDigestMatchesHexAndUpdateAfterFinalizeIsIgnored) {
  CMd5 md5;
  md5.Update("abc", 3);
  md5.Finalize();
  md5.Update("more", 4);
  md5.Finalize();
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(md5));
  const auto raw = md5.GetRawDigest();
  const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                      0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(0, std::memcmp(expected, raw.get(), 16));
  const auto hex = md5.GetHexDigest();
  EXPECT_EQ('\0', hex[32]);
}

TEST(CMd5, DigestBeforeFinalizeLeavesTheObjectOpen) {
  CMd5 md5;
  md5.Update("ab", 2);
  EXPECT_EQ("187ef4436122d1cc2f40dc2b92f0eba0", Hex(md5));  // md5("ab")
  md5.Update("c", 1);
  md5.Finalize();
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Hex(md5));
  md5.Init();
  md5.Finalize();
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(md5));
}

}  // namespace
