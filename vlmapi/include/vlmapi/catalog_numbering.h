#pragma once
// Catalog numbers: shelf marks such as ROCK-0042 in an album's catalog-number field.
//
// A number is a prefix chosen by the setting db_opts\auto_number_style (0 none, 1 the category,
// 2 the first letter of the artist, 3 of the title, each followed by "-"; other values count as
// 0) and a counter zero-padded to db_opts\auto_number_width digits (1 to 16; other values count
// as 4). A new counter continues after the highest one in use with that prefix, or with
// kNumberLowestFree takes the lowest free one. A number is never handed out twice: every album of
// the catalog is looked at once per cache, and each number given in a run is taken at once.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CSettingsRecord;
struct CRecordRef;

// The catalog-number, category, artist and title fields.
inline constexpr plat::DWORD kCatalogNumberCode = 0xEF1AD35F;
inline constexpr plat::DWORD kCategoryCode = 0x1600323E;
inline constexpr plat::DWORD kNumberArtistCode = 0x9FEFA437;
inline constexpr plat::DWORD kNumberTitleCode = 0x062B99E2;

// Settings (section "db_opts").
inline constexpr char kNumberingSection[] = "db_opts";
inline constexpr char kAutoNumberKey[] = "auto_number";             // default 1
inline constexpr char kAutoNumberStyleKey[] = "auto_number_style";  // default 1
inline constexpr char kAutoNumberWidthKey[] = "auto_number_width";  // default 4

// Flags of AssignCatalogNumbers.
inline constexpr plat::UINT kNumberKeepExisting = 0x01;  // leave records that have a number alone
inline constexpr plat::UINT kNumberLowestFree = 0x04;    // lowest free counter from 1 up
inline constexpr plat::UINT kNumberReferences = 0x08;    // items are open records (CRecordRef*)
inline constexpr plat::UINT kNumberNoSave = 0x10;        // set the field, do not save the record
inline constexpr plat::UINT kNumberPreview = 0x20;       // one item; nothing written; the text back

// One item to number: a record id, or with kNumberReferences an open record the caller holds.
union NumberingItem {
  plat::DWORD id;
  CRecordRef* record;
};

// The working state of one or more runs. Keep one across calls so that the catalog is read once;
// the numbers of those runs are then known to the next ones.
struct VLMAPI_API NumberingCache {
  NumberingCache();
  ~NumberingCache();
  NumberingCache(const NumberingCache&) = delete;
  NumberingCache& operator=(const NumberingCache&) = delete;

  plat::BOOL built = plat::FALSE;
  // The album ids listed when the cache was built; emptied at the end of each run.
  std::vector<plat::DWORD> ids;
  // Each number in use (exact, case-sensitive) and the record id that holds it.
  std::unordered_map<std::string, plat::DWORD> used;
  // The next counter for each prefix seen.
  std::unordered_map<std::string, std::uint64_t> next;
};

// Numbers `count` items in order.
// - Normal run: *changedCount is the number of records that got a new number and *changed a
//   CoTaskMem array of those items (input order), which the caller frees with CoTaskMemFree; null
//   when there are none.
// - kNumberPreview (exactly one item, else E_FAIL): nothing is written; *changedCount is 1 and
//   *changed a malloc'd copy of the number text (NUL-terminated, freed with free), or 0 and null
//   when the record keeps its number.
// - On failure (BeginBatch, or a record that cannot be opened) the error is returned and the
//   outputs are not written; records numbered before it keep their numbers (saved unless
//   kNumberNoSave). The batch is ended on every path.
// `cache` may be null (one is made for the call). db, settings, items (when count > 0) and the
// outputs must not be null (E_POINTER). A settings record that cannot be opened ends, as with
// every accessor, in CFatalDatabaseException, which leaves this call after the batch is ended;
// other exceptions become their HRESULT.
VLMAPI_API plat::HRESULT AssignCatalogNumbers(tarvik::ICatalogDatabase* db, CSettingsRecord* settings,
                                              plat::UINT count, const NumberingItem* items, plat::UINT flags,
                                              NumberingCache* cache, plat::UINT* changedCount, void** changed);

// Numbers one open record when its number is empty and db_opts\auto_number is on (lowest free
// counter, field set but not saved); S_FALSE when there was nothing to do.
VLMAPI_API plat::HRESULT AutoNumberRecord(CRecordRef* record, tarvik::ICatalogDatabase* db, CSettingsRecord* settings);

// --- The pieces of a run, for callers and tests ---------------------------------------------
// The prefix of a style for a record's texts: "" for style 0 and for an artist or title that is
// empty once leading quotes are dropped; else the category, or the first letter in upper case,
// followed by "-".
VLMAPI_API std::string CatalogNumberPrefix(int style, const std::string& category, const std::string& artist,
                                           const std::string& title);
// The width setting as used: 1 to 16, anything else 4.
VLMAPI_API int CatalogNumberWidth(int setting);
// The prefix followed by the counter, zero-padded to `width` digits.
VLMAPI_API std::string FormatCatalogNumber(const std::string& prefix, std::uint64_t counter, int width);
// The counter written right after the prefix in a number (its leading decimal digits), or 0.
VLMAPI_API std::uint64_t CounterAfterPrefix(const std::string& number, const std::string& prefix);

}  // namespace vlmapi
