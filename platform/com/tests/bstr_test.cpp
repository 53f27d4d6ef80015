/*
 * Checks the memory layout and ownership rules of BSTRs, of the Bstr class that owns one, and of
 * the task allocator. The layout tests look at the raw bytes around the text, because callers may
 * rely on the length prefix and the terminator. The others follow a string through conversion,
 * copy, move, detach and reallocation, and free by hand whatever has left a Bstr.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "plat/com/bstr.h"

namespace {

using namespace plat;

// Reads the byte count stored in the four bytes before the text, so `s` must not be null.
std::uint32_t PrefixOf(BSTR s) {
  std::uint32_t n;
  std::memcpy(&n, reinterpret_cast<const char*>(s) - 4, 4);
  return n;
}

TEST(Bstr, LengthPrefixAndTerminator) {
  // `bytes` is what the prefix holds and `chars` is half of it, rounded down: three bytes from
  // SysAllocStringByteLen make one character.
  const struct {
    const char* name;
    BSTR s;
    UINT chars;
    UINT bytes;
  } cases[] = {
      {"SysAllocString", SysAllocString(u"abc"), 3, 6},
      {"SysAllocString empty", SysAllocString(u""), 0, 0},
      {"SysAllocStringLen keeps NULs", SysAllocStringLen(u"a\0b", 3), 3, 6},
      {"SysAllocStringLen cuts", SysAllocStringLen(u"abcdef", 2), 2, 4},
      {"SysAllocStringByteLen odd", SysAllocStringByteLen("abc", 3), 1, 3},
      {"SysAllocStringLen zeroed", SysAllocStringLen(nullptr, 4), 4, 8},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.s, nullptr) << c.name;
    EXPECT_EQ(SysStringLen(c.s), c.chars) << c.name;
    EXPECT_EQ(SysStringByteLen(c.s), c.bytes) << c.name;
    EXPECT_EQ(PrefixOf(c.s), c.bytes) << c.name;
    const auto* raw = reinterpret_cast<const unsigned char*>(c.s);
    // The terminator is two zero bytes placed after the last byte, not the last whole character;
    // for the odd case these are bytes 3 and 4.
    EXPECT_EQ(raw[c.bytes], 0) << c.name;
    EXPECT_EQ(raw[c.bytes + 1], 0) << c.name;
    SysFreeString(c.s);
  }
  BSTR zeroed = SysAllocStringLen(nullptr, 2);
  // A null source with a length asks for zeroed text, to be filled in by the caller.
  EXPECT_EQ(zeroed[0], 0);
  EXPECT_EQ(zeroed[1], 0);
  SysFreeString(zeroed);
}

TEST(Bstr, NullIsTheEmptyText) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  Bstr empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.ToUtf8(), "");
  // Equality goes by text, so a Bstr holding null equals one built from an empty string.
  EXPECT_EQ(empty, Bstr(u""));
}

TEST(Bstr, Utf8BridgeKeepsEveryCharacter) {
  // "é€𝄞" in UTF-8 and UTF-16, from Python's str.encode.
  const Bstr text("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  const std::u16string expected = {u'\u00E9', u'\u20AC', char16_t(0xD834), char16_t(0xDD1E)};
  EXPECT_EQ(text.View(), expected);
  // Three characters take four units, as the last lies beyond U+FFFF and needs the surrogate pair
  // D834 DD1E.
  EXPECT_EQ(text.Length(), 4u);
  EXPECT_EQ(text.ToUtf8(), "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
}

TEST(Bstr, OwnershipMoves) {
  Bstr a(u"first");
  Bstr b = a;  // deep copy
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(a, b);
  // After Detach the string belongs to `raw` until c.Attach takes it over, so it is not freed in
  // between.
  BSTR raw = a.Detach();
  EXPECT_EQ(a.Get(), nullptr);
  Bstr c;
  c.Attach(raw);
  EXPECT_EQ(c.View(), u"first");
  Bstr d(std::move(c));
  EXPECT_EQ(c.Get(), nullptr);
  EXPECT_EQ(d.View(), u"first");
  BSTR out = d.Copy();
  EXPECT_EQ(std::u16string_view(out, SysStringLen(out)), u"first");
  SysFreeString(out);
  *d.ReleaseAndGetAddressOf() = SysAllocString(u"second");
  // ReleaseAndGetAddressOf lets go of "first" before the new pointer is stored in its place.
  EXPECT_EQ(d.View(), u"second");
}

TEST(Bstr, ReallocReplacesTheText) {
  BSTR s = SysAllocString(u"old");
  // Takes the address of `s` because the text may move; the old pointer must not be used
  // afterwards.
  ASSERT_TRUE(SysReAllocStringLen(&s, u"newer", 5));
  EXPECT_EQ(std::u16string_view(s, SysStringLen(s)), u"newer");
  SysFreeString(s);
}

TEST(TaskMemory, AllocatesReallocatesAndFrees) {
  auto* p = static_cast<unsigned char*>(CoTaskMemAlloc(0));
  // A request for zero bytes must still give a real block, which can then be grown.
  ASSERT_NE(p, nullptr);
  p = static_cast<unsigned char*>(CoTaskMemRealloc(p, 64));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 64);
  p = static_cast<unsigned char*>(CoTaskMemRealloc(p, 128));
  ASSERT_NE(p, nullptr);
  // Byte 63 is the last of the 64 filled before growing, so it shows that the old contents were
  // carried over whole.
  EXPECT_EQ(p[63], 0xAB);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}

}  // namespace
