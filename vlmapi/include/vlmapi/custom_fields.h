#pragma once
// The 30 custom fields of a catalog record in their fixed order: 10 text fields (index 0-9),
// 10 check boxes (10-19), 5 memo fields (20-24) and 5 date fields (25-29). The index is the one
// the custom page set uses, and a field label of -1 to -30 names index -label - 1.
#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/custom_page_set.h"

namespace vlmapi {

// Default captions of the four groups, as every custom page set of the suite is built with them.
inline constexpr plat::UINT IDS_CUSTOM_TEXT_GROUP = 6814;
inline constexpr plat::UINT IDS_CUSTOM_CHECK_GROUP = 6815;
inline constexpr plat::UINT IDS_CUSTOM_MEMO_GROUP = 6922;
inline constexpr plat::UINT IDS_CUSTOM_DATE_GROUP = 6923;

VLMAPI_API plat::BOOL IsCustomField(plat::DWORD code);
VLMAPI_API plat::BOOL IsCustomTextField(plat::DWORD code);
VLMAPI_API plat::BOOL IsCustomBoolField(plat::DWORD code);
VLMAPI_API plat::BOOL IsCustomMemoField(plat::DWORD code);
VLMAPI_API plat::BOOL IsCustomDateField(plat::DWORD code);
// The index 0 to 29; 0 also for a code that is no custom field (ask IsCustomField first).
VLMAPI_API int GetCustomFieldIndex(plat::DWORD code);
// The code at an index; 0 above 29.
VLMAPI_API plat::DWORD GetCustomFieldCode(plat::UINT index);
// The settings name of custom page 0 to 3: "CustomFieldSet2" to "CustomFieldSet5"; an empty
// name for any other page number.
VLMAPI_API const char* GetCustomFieldSetName(int page);

}  // namespace vlmapi
