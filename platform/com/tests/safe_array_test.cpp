/*
 * Covers one-dimensional byte arrays: their bounds, the requests that are refused, locking,
 * element access and copying. Elements are addressed either by index, counted from the lower
 * bound, or directly through pvData, counted from zero. SafeArrayAccessData locks an array and
 * SafeArrayUnaccessData unlocks it, and destroying works only while it is unlocked.
 */
#include <limits>

#include <gtest/gtest.h>

#include "plat/com/oleauto.h"

namespace {

using namespace plat;

// The upper bound is lower + count - 1, so 10 with 3 elements ends at 12 and -2 with 4 ends at 1.
TEST(SafeArray, BoundsOfByteVectors) {
  const struct {
    LONG lower;
    ULONG count;
    LONG upper;
  } cases[] = {
      {0, 5, 4},
      {10, 3, 12},
      {-2, 4, 1},
      {0, 0, -1},  // empty: one below the lower bound
      {std::numeric_limits<LONG>::max(), 1, std::numeric_limits<LONG>::max()},
  };
  for (const auto& c : cases) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, c.lower, c.count);
    ASSERT_NE(a, nullptr) << c.lower << "+" << c.count;
    // Both start at a value no case expects, so a bound that was not written shows up.
    LONG lb = 99, ub = 99;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
    EXPECT_EQ(lb, c.lower);
    EXPECT_EQ(ub, c.upper);
    EXPECT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(a), 1u);
    // Dimensions count from 1, and a vector has just that one.
    EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  }
}

TEST(SafeArray, RefusesWhatItCannotHold) {
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 4), nullptr);
  // Two elements would put the upper bound one past the largest LONG, whereas a single element at
  // this lower bound still fits.
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, std::numeric_limits<LONG>::max(), 2), nullptr);
  LONG bound;
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, AccessLocksTheArray) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  static_cast<BYTE*>(data)[2] = 0x7F;
  // The refused destroy must leave the array intact, because the lines below unlock it and read
  // the element back.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  LONG index = 2;
  BYTE value = 0;
  EXPECT_EQ(SafeArrayGetElement(a, &index, &value), S_OK);
  EXPECT_EQ(value, 0x7F);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, ElementsOutsideTheBoundsAreRefused) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 5, 2);
  ASSERT_NE(a, nullptr);
  BYTE v = 1;
  // Valid indexes are 5 and 6, so 4 and 7 are the nearest ones outside on either side.
  for (LONG index : {4, 7, -1}) {
    EXPECT_EQ(SafeArrayPutElement(a, &index, &v), DISP_E_BADINDEX) << index;
    EXPECT_EQ(SafeArrayGetElement(a, &index, &v), DISP_E_BADINDEX) << index;
  }
  LONG index = 6;
  v = 0xEE;
  EXPECT_EQ(SafeArrayPutElement(a, &index, &v), S_OK);
  // Index 6 minus the lower bound 5 is byte offset 1.
  EXPECT_EQ(static_cast<BYTE*>(a->pvData)[1], 0xEE);
  SafeArrayDestroy(a);
}

TEST(SafeArray, CopyIsIndependent) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 1, 4);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 4; ++i) static_cast<BYTE*>(a->pvData)[i] = static_cast<BYTE>(i + 1);
  SAFEARRAY* c = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &c), S_OK);
  // Changing the source after the copy shows that the copy has its own storage: its first byte
  // must still be 1.
  static_cast<BYTE*>(a->pvData)[0] = 0xFF;
  LONG lb = 0;
  SafeArrayGetLBound(c, 1, &lb);
  EXPECT_EQ(lb, 1);
  const BYTE* copied = static_cast<BYTE*>(c->pvData);
  EXPECT_EQ(copied[0], 1);
  EXPECT_EQ(copied[3], 4);
  SafeArrayDestroy(a);
  SafeArrayDestroy(c);
}

}  // namespace
