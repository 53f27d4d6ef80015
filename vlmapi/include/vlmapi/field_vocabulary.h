#pragma once
// The field vocabulary shared by the property sheets, the catalog views and the online services:
// template keys and kinds of fields, display names, the captions of value groups, and (through
// the headers included here) the custom fields, lookup lists and value receivers.
#include <span>
#include <string>

#include "plat/com/oleauto.h"
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/export.h"
#include "vlmapi/field_codes.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/custom_page_set.h"

namespace plat {
class DataExchange;
}

namespace vlmapi {

// Field kinds.
inline constexpr int kFieldKindText = 1;
inline constexpr int kFieldKindNumber = 2;  // numbers, dates, times, prices
inline constexpr int kFieldKindYesNo = 3;
inline constexpr int kFieldKindLongText = 4;
inline constexpr int kFieldKindBytes = 5;   // byte values (links, credits and the like)

// Group codes FormatGroupValue knows by themselves.
inline constexpr plat::DWORD kDateAddedGroupCode = 0xD117E0DB;
// FormatGroupValue flags: the value is a sort initial.
inline constexpr plat::DWORD kGroupByInitial = 2;

// Texts of the groups.
inline constexpr plat::UINT IDS_GROUP_ADDED_TODAY = 5611;
inline constexpr plat::UINT IDS_GROUP_ADDED_THIS_MONTH = 5612;
inline constexpr plat::UINT IDS_GROUP_UNKNOWN_DATE = 5613;
inline constexpr plat::UINT IDS_GROUP_NO_INITIAL = 5626;
inline constexpr plat::UINT IDS_GROUP_OTHER_INITIAL = 5628;
inline constexpr plat::UINT IDS_GROUP_DIGITS = 5629;
inline constexpr plat::UINT IDS_GROUP_NO_RATING = 6083;
// The rating groups 1-10, 11-20, ..., 91-100.
inline constexpr plat::UINT kRatingDecileStrings[10] = {6209, 6088, 6217, 6092, 6225,
                                                        6164, 6227, 6210, 6230, 6214};

struct FieldKey {
  const char* key;  // the template key
  plat::DWORD code;
};
struct FieldKind {
  plat::DWORD code;
  int kind;
};

// The 57 template keys in their fixed order.
VLMAPI_API std::span<const FieldKey> FieldKeys();
// Every field whose kind is not text; a code without a row is a text field.
VLMAPI_API std::span<const FieldKind> FieldKinds();

// The template key of a field; empty when it has none.
VLMAPI_API void GetFieldKey(plat::DWORD code, std::string* out);
// kFieldKindText ... kFieldKindBytes; text for any code not in the table.
VLMAPI_API int GetFieldKind(plat::DWORD code);

// The media type of a record that stores none, from {record id, flag}: by the low byte of the id,
// 0 gives 3, 101 gives 1, 102 and above 4, and 1 to 100 give 5 with the flag set, else 1.
VLMAPI_API int GetDefaultMediaType(const plat::DWORD pair[2]);

// The name under which a field is shown. A label id of 0 or more, or of -31 or less, is a string id
// of the language library. -1 to -30 name the custom fields 0 to 29: their name from `pages` when
// given, else from the custom page set stored in the database's settings (default captions when
// the database is null or stores none). Answers `out`.
VLMAPI_API std::string* GetFieldDisplayName(std::string* out, int labelId, tarvik::ICatalogDatabase* database,
                                            const vlmimg::CCustomPageSet* pages);

// The caption of one group of a grouped list.
// - flags & kGroupByInitial: GetInitialGroupName of the value's low 16 bits.
// - the date-added group: 0 added today, 1 earlier this month, 0x7FFFFFFF (or no number) without a
//   date, otherwise c months counted down from 100000 after January 1900, shown as the month's name
//   in the user's locale and the year ("January 2000" for c = 98800); a count that names no month
//   between January 1900 and December 9999 shows as without a date.
// - the rating: its decile's text for 1 to 100 (above 100 counts as 100), the no-rating text else.
// - any other field: empty (answer FALSE) for no value, numbers as "%ld", text as it is, "?" for
//   anything else.
// For the date-added group and the rating, *sortKey (when given) receives a malloc'd decimal text
// to sort the groups by, which the caller frees with free(); otherwise it is set to null.
VLMAPI_API plat::BOOL FormatGroupValue(const plat::VARIANT* value, std::string* out, plat::DWORD code,
                                       plat::DWORD flags, char** sortKey);

// The caption of a sort-initial group (as ICatalogDatabase::GetSortInitial answers them): 0 no
// initial, '0' the digits, 0xFFFE other characters, anything else the character itself.
VLMAPI_API void GetInitialGroupName(plat::WORD initial, std::string* out);

// A check box exchanged as 0, 1 or 2; loading 2 makes it a three-state box showing the third state
// (the edited records differ).
VLMAPI_API void DDX_TriStateCheck(plat::DataExchange& dx, int id, int& value);

}  // namespace vlmapi
