/*
 * Checks the conversions between GUIDs and their braced text: parsing into the 16-byte layout,
 * formatting as narrow and wide text, refusing malformed input and building constants at compile
 * time. GuidFromString reports success as a bool, while CLSIDFromString and IIDFromString give an
 * HRESULT for the same kind of text.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "plat/com/guid.h"
#include "plat/com/unknown.h"

namespace {

using namespace plat;

// Memory bytes of the Data1..Data4 layout, from Python's uuid.UUID(...).bytes_le.
TEST(Guid, ParsesIntoTheSixteenByteLayout) {
  const struct {
    const char* text;
    unsigned char bytes[16];
  } cases[] = {
      {"{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}",
       {0xd0, 0x53, 0x5a, 0xfc, 0x0e, 0x4c, 0xd3, 0x11, 0x8b, 0xda, 0x00, 0x80, 0xad, 0xb8, 0x68, 0x3c}},
      {"{fc5a53d0-4c0e-11d3-8bda-0080adb8683c}",
       {0xd0, 0x53, 0x5a, 0xfc, 0x0e, 0x4c, 0xd3, 0x11, 0x8b, 0xda, 0x00, 0x80, 0xad, 0xb8, 0x68, 0x3c}},
      {"{00000000-0000-0000-C000-000000000046}",
       {0, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46}},
      {"{00000001-0000-0000-C000-000000000046}",
       {1, 0, 0, 0, 0, 0, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0x46}},
  };
  for (const auto& c : cases) {
    GUID g{};
    ASSERT_TRUE(GuidFromString(c.text, &g)) << c.text;
    // The first three fields are numbers in the host's little-endian order, so FC5A53D0 lies in
    // memory as d0 53 5a fc, while the last eight bytes keep the order of the text.
    EXPECT_EQ(std::memcmp(&g, c.bytes, 16), 0) << c.text;
  }
}

TEST(Guid, WellKnownInterfaceIds) {
  EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
}

TEST(Guid, FormatsInUpperCaseAndRoundTrips) {
  GUID g{};
  ASSERT_TRUE(GuidFromString("{ab005629-0afa-11d5-bce6-082201440300}", &g));
  EXPECT_EQ(GuidToString(g), "{AB005629-0AFA-11D5-BCE6-082201440300}");
  // 32 digits, 4 dashes and 2 braces make 38 characters, and the terminator makes 39; the returned
  // count includes it.
  WCHAR wide[39];
  EXPECT_EQ(StringFromGUID2(g, wide, 39), 39);
  EXPECT_EQ(std::u16string(wide), u"{AB005629-0AFA-11D5-BCE6-082201440300}");
  EXPECT_EQ(StringFromGUID2(g, wide, 38), 0);  // no room for the terminator
}

TEST(Guid, MalformedTextIsRefused) {
  // The last four entries keep the full 38 characters, so a length check alone would not refuse
  // them.
  const char* bad[] = {
      "",
      "FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C",      // no braces
      "{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C",     // no closing brace
      "{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}x",   // trailing text
      " {FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}",   // leading space
      "{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683}",     // one digit short
      "{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683G}",    // not hexadecimal
      "{FC5A53D04-C0E-11D3-8BDA-0080ADB8683C}",    // dash out of place
      "{FC5A53D0+4C0E-11D3-8BDA-0080ADB8683C}",
      "{FC5A53D0-4C0E-11D3-8BDA0-080ADB8683C}",
  };
  for (const char* text : bad) {
    // Starting from a known non-zero value makes a partial write by a failed parse visible.
    GUID g = IID_IUnknown;
    EXPECT_FALSE(GuidFromString(text, &g)) << text;
    EXPECT_EQ(g, IID_IUnknown) << "untouched on failure: " << text;
    CLSID c;
    EXPECT_EQ(CLSIDFromString(text, &c), CO_E_CLASSSTRING) << text;
    EXPECT_EQ(IIDFromString(text, &c), E_INVALIDARG) << text;
  }
}

TEST(Guid, CompileTimeConstantsMatchParsedText) {
  // constexpr forces MakeGuid to run in the compiler; the same id in lower case, parsed at run
  // time, must give an equal value and an equal hash.
  constexpr GUID fromLiteral = MakeGuid("{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}");
  GUID parsed{};
  ASSERT_EQ(CLSIDFromString("{5187ea24-1d5d-4820-a5ca-c45cd2db4575}", &parsed), S_OK);
  EXPECT_EQ(fromLiteral, parsed);
  EXPECT_NE(fromLiteral, GUID_NULL);
  EXPECT_EQ(std::hash<GUID>()(fromLiteral), std::hash<GUID>()(parsed));
}

}  // namespace
