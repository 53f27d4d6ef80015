// Expected conversions are those of Windows' VariantChangeType for the kept types.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"

namespace {

using namespace plat;

// These helpers return plain VARIANTs holding only a number, so nothing has to be freed even
// though no destructor clears them.
VARIANT MakeI4(LONG v) { VARIANT x; VariantInit(&x); x.vt = VT_I4; x.lVal = v; return x; }
VARIANT MakeUI1(BYTE v) { VARIANT x; VariantInit(&x); x.vt = VT_UI1; x.bVal = v; return x; }
VARIANT MakeUI4(ULONG v) { VARIANT x; VariantInit(&x); x.vt = VT_UI4; x.ulVal = v; return x; }
VARIANT MakeI2(SHORT v) { VARIANT x; VariantInit(&x); x.vt = VT_I2; x.iVal = v; return x; }
// VARIANT_TRUE is -1, not 1, which is why a true value turns into the text "-1" below.
VARIANT MakeBool(bool v) { VARIANT x; VariantInit(&x); x.vt = VT_BOOL; x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return x; }
// Sets the tag alone, which allows type codes the library does not know, such as 0x0FFF.
VARIANT MakeType(VARTYPE vt) { VARIANT x; VariantInit(&x); x.vt = vt; return x; }
Variant MakeText(const char16_t* text) { return Variant(std::u16string_view(text)); }

// VARIANT_ALPHABOOL is what switches a boolean from its number to a word: true gives "-1" without
// the flag and "True" with it. An empty variant becomes an empty string, not an error.
TEST(VariantChangeType, ToText) {
  const struct {
    const char* name;
    Variant src;
    USHORT flags;
    const char16_t* text;
  } cases[] = {
      {"i4", Variant(MakeI4(42)), 0, u"42"},
      {"negative", Variant(MakeI4(-7)), 0, u"-7"},
      {"i4 min", Variant(MakeI4(INT_MIN)), 0, u"-2147483648"},
      {"ui1", Variant(MakeUI1(255)), 0, u"255"},
      {"ui4", Variant(MakeUI4(4294967295u)), 0, u"4294967295"},
      {"i2", Variant(MakeI2(-32768)), 0, u"-32768"},
      {"bool", Variant(MakeBool(true)), 0, u"-1"},
      {"bool alpha", Variant(MakeBool(true)), VARIANT_ALPHABOOL, u"True"},
      {"false alpha", Variant(MakeBool(false)), VARIANT_ALPHABOOL, u"False"},
      {"empty", Variant(), 0, u""},
      {"text stays", MakeText(u"abc"), 0, u"abc"},
  };
  for (const auto& c : cases) {
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &c.src, c.flags, VT_BSTR), S_OK) << c.name;
    ASSERT_EQ(out.vt, VT_BSTR) << c.name;
    // The view takes its length from the BSTR, so a wrong stored length fails here even when the
    // characters match.
    EXPECT_EQ(std::u16string_view(out.bstrVal, SysStringLen(out.bstrVal)), c.text) << c.name;
  }
}

// Two kinds of failure are kept apart: well-formed numbers that do not fit the target overflow,
// even with more digits than 64 bits can hold, while text that is no number is a type mismatch.
// Blanks around the number are accepted, but not between sign and digits.
TEST(VariantChangeType, TextToNumbers) {
  const struct {
    const char16_t* text;
    VARTYPE vt;
    HRESULT hr;
    long long value;
  } cases[] = {
      {u"123", VT_I4, S_OK, 123},
      {u"  -45 \t", VT_I4, S_OK, -45},
      {u"+5", VT_I4, S_OK, 5},
      {u"-2147483648", VT_I4, S_OK, INT_MIN},
      {u"2147483647", VT_I4, S_OK, INT_MAX},
      {u"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
      {u"-2147483649", VT_I4, DISP_E_OVERFLOW, 0},
      {u"99999999999999999999999", VT_I4, DISP_E_OVERFLOW, 0},
      {u"12a", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"   ", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"- 5", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"70000", VT_I2, DISP_E_OVERFLOW, 0},
      {u"-1", VT_UI1, DISP_E_OVERFLOW, 0},
      {u"255", VT_UI1, S_OK, 255},
      {u"4294967295", VT_UI4, S_OK, 4294967295LL},
      {u"True", VT_BOOL, S_OK, VARIANT_TRUE},
      {u"0", VT_BOOL, S_OK, VARIANT_FALSE},
  };
  for (const auto& c : cases) {
    const Variant src = MakeText(c.text);
    // The destination starts as a recognisable value so that a failed conversion can be seen to
    // leave it alone.
    Variant out(MakeI4(99));
    const HRESULT hr = VariantChangeType(&out, &src, 0, c.vt);
    EXPECT_EQ(hr, c.hr) << Utf16ToUtf8(c.text);
    if (FAILED(hr)) {
      EXPECT_EQ(out.vt, VT_I4);  // left as it was
      EXPECT_EQ(out.lVal, 99);
      continue;
    }
    ASSERT_EQ(out.vt, c.vt);
    // The cast of ulVal makes the whole conditional signed 64-bit. Without it the common type
    // would be unsigned 32-bit, and -45 from lVal would arrive as 4294967251.
    long long got = c.vt == VT_I4 ? out.lVal : c.vt == VT_I2 ? out.iVal : c.vt == VT_UI1 ? out.bVal
                  : c.vt == VT_UI4 ? static_cast<long long>(out.ulVal) : out.boolVal;
    EXPECT_EQ(got, c.value);
  }
}

// The limits are tried from just above or well above: 300 does not fit a byte, and 0x80000000 is
// one more than the largest LONG. Empty converts to a number but null does not. An unknown type
// code on either side is a bad type, whereas an array target is a known type that cannot be
// reached.
TEST(VariantChangeType, BetweenNumbersAndOddTypes) {
  const struct {
    const char* name;
    VARIANT src;
    VARTYPE vt;
    HRESULT hr;
  } cases[] = {
      {"i4 to ui1 too big", MakeI4(300), VT_UI1, DISP_E_OVERFLOW},
      {"ui4 to i4 too big", MakeUI4(0x80000000u), VT_I4, DISP_E_OVERFLOW},
      {"empty to i4", MakeType(VT_EMPTY), VT_I4, S_OK},
      {"null to i4", MakeType(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH},
      {"null to text", MakeType(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH},
      {"unknown type", MakeType(0x0FFF), VT_I4, DISP_E_BADVARTYPE},
      {"to unknown type", MakeI4(1), 0x0FFF, DISP_E_BADVARTYPE},
      {"i4 to array", MakeI4(1), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH},
  };
  for (const auto& c : cases) {
    VARIANT out;
    // The conversion replaces what the destination holds, so the destination needs a valid tag
    // beforehand.
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &c.src, 0, c.vt), c.hr) << c.name;
    VariantClear(&out);
  }
  // This source owns an array, so it is a Variant that frees it on destruction rather than a row
  // in the table of plain VARIANTs.
  const Variant bytes(std::span<const BYTE>(reinterpret_cast<const BYTE*>("ab"), 2));
  Variant out;
  EXPECT_EQ(VariantChangeType(&out, &bytes, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
}

TEST(VariantChangeType, InPlace) {
  Variant v(u"  17 ");
  // ChangeType passes the same object as source and destination, so the text must be read before
  // it is replaced. The blanks are lost on the way through the number: "  17 " becomes 17 and then
  // "17".
  ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 17);
  ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_EQ(v.ToUtf8(), "17");
  Variant bad("x");
  // A failed conversion in place must not cost the caller the original text.
  EXPECT_EQ(bad.ChangeType(VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(bad.ToUtf8(), "x");
}

TEST(VariantCopy, CopiesDeeply) {
  Variant text("\xC3\xA9t\xC3\xA9");
  Variant textCopy;
  ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
  EXPECT_NE(textCopy.bstrVal, text.bstrVal);
  // Freeing the original before reading the copy shows that the copy does not lean on the
  // original's string.
  text.Clear();
  EXPECT_EQ(textCopy.ToUtf8(), "\xC3\xA9t\xC3\xA9");

  const BYTE raw[] = {1, 2, 3};
  Variant bytes{std::span<const BYTE>(raw)};
  Variant bytesCopy(bytes);
  // Writes to the source after the copy was made; a shared array would show the 9 in bytesCopy as
  // well.
  static_cast<BYTE*>(bytes.parray->pvData)[0] = 9;
  EXPECT_EQ(bytesCopy.Bytes(), (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(bytes.Bytes(), (std::vector<BYTE>{9, 2, 3}));

  // A BSTR of an odd byte length keeps its length through a copy.
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = VT_BSTR;
  // Three bytes are one and a half UTF-16 units, so a copy sized by character count would keep
  // only two of them.
  odd.bstrVal = SysAllocStringByteLen("abc", 3);
  Variant oddCopy(odd);
  EXPECT_EQ(SysStringByteLen(oddCopy.bstrVal), 3u);
  // A plain VARIANT has no destructor, so its string has to be freed by hand.
  VariantClear(&odd);
}

TEST(VariantClear, RefusesWhatItCannotFree) {
  // An empty span still creates an array, one with zero elements, so there is something to lock.
  Variant bytes{std::span<const BYTE>()};
  void* data;
  ASSERT_EQ(SafeArrayAccessData(bytes.parray, &data), S_OK);
  EXPECT_EQ(VariantClear(&bytes), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(bytes.vt, VT_ARRAY | VT_UI1);  // still holds the array
  // The lock has to go before the clear can succeed and free the array.
  SafeArrayUnaccessData(bytes.parray);
  EXPECT_EQ(VariantClear(&bytes), S_OK);
  EXPECT_EQ(bytes.vt, VT_EMPTY);

  VARIANT odd = MakeType(0x0FFF);
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// An object that counts its references, to watch VT_UNKNOWN copies and clears.
struct Counted final : ComObject<Counted, IUnknown> {
  // Points to a flag in the test, which must outlive the object because the destructor writes to
  // it.
  bool* destroyed;
  explicit Counted(bool* d) : destroyed(d) {}
  ~Counted() override { *destroyed = true; }
};

TEST(VariantCopy, UnknownIsCountedNotCopied) {
  bool destroyed = false;
  auto object = Counted::Make(&destroyed);
  {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = object.Get();
    // Storing the pointer in punkVal takes no reference by itself; this one belongs to v and is
    // given back by VariantClear below.
    object->AddRef();
    Variant copy(v);
    EXPECT_EQ(copy.punkVal, object.Get());
    EXPECT_EQ(object->AddRef(), 4u);  // ours, v's, copy's, this one
    object->Release();
    VariantClear(&v);
  }
  // By now v has been cleared and copy destroyed, each releasing one reference, so only the one
  // held by object remains.
  EXPECT_FALSE(destroyed);
  object.Reset();
  EXPECT_TRUE(destroyed);
}

TEST(VariantWrapper, MovesAndDetaches) {
  Variant a(LONG{5});
  Variant b(std::move(a));
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(b.lVal, 5);
  VARIANT out;
  VariantInit(&out);
  // Detach empties the temporary as it hands the string over, so the temporary's destructor at the
  // end of the statement frees nothing that out now owns.
  EXPECT_EQ(Variant("x").Detach(&out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  Variant c;
  // Attach takes the string over and leaves out empty, so only c frees it.
  c.Attach(&out);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(c.ToUtf8(), "x");
}

}  // namespace
