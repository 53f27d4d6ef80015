#pragma once
// Values to offer while a field is edited: the user-editable lookup lists of eleven fields (kept
// in the settings record, section "db_opts", items separated by "\n", with a built-in list while
// the stored text is empty) and the distinct values that a catalog stores for any field.
#include <span>
#include <string>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/value_sink.h"

namespace vlmapi {

class CSettingsRecord;

inline constexpr char kLookupListSection[] = "db_opts";
// The marker that stands for "several values" in edited records; never offered as a value.
inline constexpr plat::UINT IDS_MULTIPLE_VALUES = 5360;

struct LookupListInfo {
  plat::DWORD code;                        // the field
  const char* settingKey;                  // its key in section "db_opts"
  std::span<const char* const> builtIn;    // the list used while nothing is stored
};

// The eleven lookup-list fields in their fixed order: format, category, genre, location, status,
// source, generation, quality, SPARS, packaging, condition.
VLMAPI_API std::span<const LookupListInfo> LookupLists();
// The row of a lookup-list field; null for any other code.
VLMAPI_API const LookupListInfo* FindLookupList(plat::DWORD code);

VLMAPI_API plat::BOOL IsLookupListField(plat::DWORD code);

// The stored list text of a lookup-list field, or its built-in list joined by "\n" when the stored
// text is empty or absent (or no settings are given); an empty text for any other code. Answers
// `out`. The settings accessor's CFatalDatabaseException passes through.
VLMAPI_API std::string* GetLookupListText(std::string* out, CSettingsRecord* settings, plat::DWORD code);

// Hands the items of GetLookupListText to the sink with AddValue(text, 0): every piece that ends
// in "\n" (empty ones too) and the last piece when it is not empty. Answers the number given.
VLMAPI_API int FillLookupList(CSettingsRecord* settings, CValueSink* sink, plat::DWORD code);

// Hands the distinct stored values of a field to the sink, as text ("%d" for numbers), without
// empty values, the multiple-values marker or repeats. The label and the reissue label are listed
// together, and so are the country, the artist country and the recording country.
//
// Resumable: when the abort callback stops a fill, *total receives the number of values the catalog
// answered and *added the number of distinct texts numbered so far; a later call with those
// counters and an unchanged total delivers only the rest, while a changed total resets the sink
// and delivers everything. A fill that ran to its end sets both to -1; so does a failed query,
// which answers 0. A call that does not resume resets the sink first; pass -1 in both (or null
// counters) for a fresh fill. `abort` (may be null) is asked before every
// 1024th value of a field and while the engine rebuilds its indexes; an answer of 1 stops.
// Answers the number of distinct texts seen in this call.
VLMAPI_API int FillFieldValueList(tarvik::ICatalogDatabase* database, CValueSink* sink, plat::DWORD code,
                                  tarvik::IEnumAbortCallback* abort, int* total, int* added);

}  // namespace vlmapi
