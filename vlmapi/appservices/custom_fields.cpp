/*
 * Turns custom field codes into positions in one fixed table and back, and sorts the codes into
 * text, check box, memo and date fields by position alone. The type tests go through InRange,
 * which finds the index with a linear search and compares it with the bounds of a group. Nothing
 * here changes at run time, so the order of the table is the one thing callers depend on: moving a
 * code changes both its index and its type.
 */
#include "vlmapi/custom_fields.h"

#include <algorithm>
#include <iterator>

namespace vlmapi {

using plat::BOOL;
using plat::DWORD;

namespace {

// In custom-field index order; the groups start at 0, 10, 20 and 25.
constexpr DWORD kCustomFieldCodes[30] = {
    0x3ECBFC6C, 0x3ECBFC6D, 0x3ECBFC6E, 0x3ECBFC6F, 0x28555D81,
    0x5E5060EB, 0x33EA1B18, 0x32EEB628, 0x2859BF81, 0x5E50649E,
    0xF7690C29, 0xF76922A1, 0x76342F5F, 0xE485A8A3, 0xE4858F31,
    0xF7691C9B, 0x762082C8, 0x75251DD8, 0xE489F131, 0xF769204E,
    0x92F39D68, 0xF1674ACB, 0x1E50A8D0, 0xF1674B0F, 0x92F39D5C,
    0x7DC20618, 0x7DC205E9, 0x3602C7F0, 0xFD481803, 0xFE349509,
};
static_assert(std::size(kCustomFieldCodes) == vlmimg::kCustomFieldCount);

// Each bound starts one group and ends the one before it: text 0 to 9, check boxes 10 to 19, memos
// 20 to 24, dates 25 to 29.
constexpr int kFirstCheckBox = 10;
constexpr int kFirstMemo = 20;
constexpr int kFirstDate = 25;

// The index of a custom field, or -1.
int FindCustomField(DWORD code) {
  const auto* it = std::find(std::begin(kCustomFieldCodes), std::end(kCustomFieldCodes), code);
  return it == std::end(kCustomFieldCodes) ? -1 : static_cast<int>(it - std::begin(kCustomFieldCodes));
}

// Half-open test. Code 0x92F39D68 has index 20, so it fails 10..20 and passes 20..25. An unknown
// code has index -1, which is below every group.
BOOL InRange(DWORD code, int first, int end) {
  const int index = FindCustomField(code);
  return index >= first && index < end;
}

}  // namespace

BOOL IsCustomField(DWORD code) { return FindCustomField(code) >= 0; }
BOOL IsCustomTextField(DWORD code) { return InRange(code, 0, kFirstCheckBox); }
BOOL IsCustomBoolField(DWORD code) { return InRange(code, kFirstCheckBox, kFirstMemo); }
BOOL IsCustomMemoField(DWORD code) { return InRange(code, kFirstMemo, kFirstDate); }
BOOL IsCustomDateField(DWORD code) { return InRange(code, kFirstDate, vlmimg::kCustomFieldCount); }

// An unknown code gives 0, the same as the first field, so test with IsCustomField where the
// difference matters.
int GetCustomFieldIndex(DWORD code) { return std::max(FindCustomField(code), 0); }

// The index is unsigned, so a negative value passed in becomes huge and gives 0 as well.
DWORD GetCustomFieldCode(plat::UINT index) {
  return index < std::size(kCustomFieldCodes) ? kCustomFieldCodes[index] : 0;
}

const char* GetCustomFieldSetName(int page) {
  // The names as catalogs hold them: page 0 is the second field set.
  static constexpr const char* kNames[vlmimg::kCustomPageCount] = {"CustomFieldSet2", "CustomFieldSet3",
                                                                   "CustomFieldSet4", "CustomFieldSet5"};
  return page >= 0 && page < vlmimg::kCustomPageCount ? kNames[page] : "";
}

}  // namespace vlmapi
