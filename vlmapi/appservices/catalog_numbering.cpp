/*
 * Gives album records catalog numbers built from a prefix and a zero-padded counter, passing over
 * numbers the cache knows another album to hold. A call checks its arguments, begins a catalog
 * batch, reads style and width from the settings, fills the cache if needed and numbers the items
 * in order. The cache is the shared state: `used` maps a number to its album and `next` keeps the
 * counter a prefix goes on with, so a reused cache continues the count. Results go out only after
 * the batch has ended well.
 */
#include "vlmapi/catalog_numbering.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_set>

#include "appservices/api_log.h"
#include "appservices/catalog_batch.h"
#include "plat/com/com_ptr.h"
#include "plat/com/hresult.h"
#include "plat/com/oleauto.h"
#include "plat/text/format.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/settings_record.h"

namespace vlmapi {
namespace {

using plat::FAILED;
using plat::HRESULT;
using plat::SUCCEEDED;

// The engine lists this many ids at first; a larger catalog is listed again with room for all.
constexpr plat::DWORD kFirstListCapacity = 65536;

// Asks again while the total exceeds the room given: with 70000 albums the first call reports
// 70000 against 65536, and the second has room for all. A failure leaves `ids` empty.
HRESULT ListAlbumIds(tarvik::ICatalogDatabase* db, std::vector<plat::DWORD>& ids) {
  ids.assign(kFirstListCapacity, 0);
  plat::DWORD total = 0;
  for (;;) {
    const auto capacity = static_cast<plat::DWORD>(ids.size());
    const HRESULT hr = db->ListIds(kAlbumRecordKind, plat::FALSE, capacity, ids.data(), &total);
    if (FAILED(hr)) {
      ids.clear();
      return hr;
    }
    if (total <= capacity) break;
    ids.assign(total, 0);  // more albums than room: ask again with room for all of them
  }
  ids.resize(total);
  return plat::S_OK;
}

std::string NumberOf(const CRecordRef& record) {
  std::string number;
  record.GetText(&number, kCatalogNumberCode, 0, "");
  return number;
}

// Every album that is not being numbered now enters its number.
void BuildCache(tarvik::ICatalogDatabase* db, NumberingCache& cache, const std::unordered_set<plat::DWORD>& numbering) {
  cache.built = plat::TRUE;
  const HRESULT hr = ListAlbumIds(db, cache.ids);
  if (FAILED(hr)) {
    qCWarning(lcApi, "catalog numbering: listing the albums failed (0x%08X); no numbers in use are known",
              static_cast<unsigned>(hr));
    return;
  }
  for (plat::DWORD id : cache.ids) {
    // Left out so that the items' current numbers do not count as taken; under
    // kNumberKeepExisting, ReserveKeptNumbers enters them again.
    if (numbering.count(id)) continue;
    CRecordRef record;
    record.id = id;
    if (FAILED(db->GetRecord(kAlbumRecordKind, id, 0, record.record.ReleaseAndGetAddressOf()))) continue;
    const std::string number = NumberOf(record);
    if (!number.empty()) cache.used[number] = id;
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// One item opened for the run: a caller's reference, or a record opened here and released when
// this goes.
struct OpenItem {
  CRecordRef own;
  CRecordRef* record = nullptr;
};

HRESULT OpenItemRecord(tarvik::ICatalogDatabase* db, const NumberingItem& item, bool references, OpenItem& out) {
  if (references) {
    out.record = item.record;
    return out.record ? plat::S_OK : plat::E_POINTER;
  }
  out.own.id = item.id;
  const HRESULT hr = db->GetRecord(kAlbumRecordKind, item.id, 0, out.own.record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // Points into `out` itself, so a filled OpenItem must not be copied or moved.
  out.record = &out.own;
  return plat::S_OK;
}

plat::DWORD ItemId(const NumberingItem& item, bool references) {
  return references ? (item.record ? item.record->id : 0) : item.id;
}

// One pass over the items of a call. It updates the borrowed cache as it goes, so a number given
// out is seen by the items after it.
class NumberingRun {
 public:
  NumberingRun(tarvik::ICatalogDatabase* db, NumberingCache& cache, plat::UINT flags, int style, int width)
      : db_(db), cache_(cache), flags_(flags), style_(style), width_(width) {}

  // Numbers every item in order; stops at the first record that cannot be opened.
  HRESULT Run(plat::UINT count, const NumberingItem* items) {
    if (flags_ & kNumberKeepExisting) {
      // Numbers that are kept must not be given to another item of this run first.
      const HRESULT hr = ReserveKeptNumbers(count, items);
      if (FAILED(hr)) return hr;
    }
    for (plat::UINT i = 0; i < count; ++i) {
      OpenItem open;
      const HRESULT hr = OpenItemRecord(db_, items[i], References(), open);
      if (FAILED(hr)) return hr;
      NumberOne(items[i], *open.record);
    }
    return plat::S_OK;
  }

  std::vector<NumberingItem> changed;
  std::optional<std::string> preview;

 private:
  bool References() const { return (flags_ & kNumberReferences) != 0; }

  // Goes over all items before one is numbered. With A unnumbered and B holding "R-0001", A would
  // otherwise be given "R-0001" when counting starts at 1. try_emplace leaves a number with a
  // holder already known.
  HRESULT ReserveKeptNumbers(plat::UINT count, const NumberingItem* items) {
    for (plat::UINT i = 0; i < count; ++i) {
      OpenItem open;
      const HRESULT hr = OpenItemRecord(db_, items[i], References(), open);
      if (FAILED(hr)) return hr;
      const std::string number = NumberOf(*open.record);
      if (!number.empty()) cache_.used.try_emplace(number, ItemId(items[i], References()));
    }
    return plat::S_OK;
  }

  // Reads only the text that the style needs; style 0 reads none and has no prefix. A text of "?"
  // gives "?-".
  std::string Prefix(const CRecordRef& record) const {
    std::string category, artist, title;
    switch (style_) {
      case 1: record.GetText(&category, kCategoryCode, 0, "?"); break;
      case 2: record.GetText(&artist, kNumberArtistCode, 0, "?"); break;
      case 3: record.GetText(&title, kNumberTitleCode, 0, "?"); break;
      default: break;
    }
    return CatalogNumberPrefix(style_, category, artist, title);
  }

  bool HeldByAnother(const std::string& number, plat::DWORD id) const {
    const auto it = cache_.used.find(number);
    return it != cache_.used.end() && it->second != id;
  }

  // Picks where counting starts. A counter kept for the prefix comes first; else kNumberLowestFree
  // starts at 1 and leaves NumberOne to step over held numbers; else it is one past the largest in
  // use. With "R-0003" and "R-0007" held, "R-" starts at 8, but at 1 for the lowest free.
  std::uint64_t FirstCounter(const std::string& prefix) const {
    if (const auto it = cache_.next.find(prefix); it != cache_.next.end()) return it->second;
    if (flags_ & kNumberLowestFree) return 1;
    std::uint64_t largest = 0;
    for (const auto& [number, holder] : cache_.used) {
      if (StartsWith(number, prefix)) largest = std::max(largest, CounterAfterPrefix(number, prefix));
    }
    return std::max<std::uint64_t>(largest + 1, 1);
  }

  void NumberOne(const NumberingItem& item, CRecordRef& record) {
    const plat::DWORD id = ItemId(item, References());
    const std::string current = NumberOf(record);
    if (!current.empty() && (flags_ & kNumberKeepExisting)) return;
    // An earlier item of this run may have been given this very number, since a freshly built
    // cache lacks the items' own numbers; this album then needs a new one.
    const bool ownsCurrent = !current.empty() && !HeldByAnother(current, id);
    const std::string prefix = Prefix(record);
    // A number that already fits is kept: "R-0007" stays for prefix "R-" but is replaced once the
    // prefix is "J-". An empty prefix cannot show a fit, so the album is numbered again.
    if (ownsCurrent && !prefix.empty() && StartsWith(current, prefix)) {
      cache_.used[current] = id;
      return;
    }
    std::uint64_t n = FirstCounter(prefix);
    std::string number = FormatCatalogNumber(prefix, n, width_);
    // Whatever the mode, a number that another record holds is never given out again.
    while (HeldByAnother(number, id)) number = FormatCatalogNumber(prefix, ++n, width_);
    if (flags_ & kNumberPreview) {
      preview = number;
    } else {
      record.SetText(kCatalogNumberCode, 0, number.c_str());
      if (!(flags_ & kNumberNoSave) && record.record) {
        const HRESULT hr = record.record->Save();
        if (FAILED(hr)) qCWarning(lcApi, "catalog numbering: saving album %u failed (0x%08X)", id, static_cast<unsigned>(hr));
      }
    }
    cache_.next[prefix] = n + 1;
    changed.push_back(item);
    // The old number is freed before the new one is entered. With an empty prefix both can be the
    // same text, and the other order would erase the entry just made.
    if (ownsCurrent) {
      const auto it = cache_.used.find(current);
      if (it != cache_.used.end() && it->second == id) cache_.used.erase(it);
    }
    cache_.used[number] = id;
  }

  tarvik::ICatalogDatabase* db_;
  NumberingCache& cache_;
  plat::UINT flags_;
  int style_;
  int width_;
};

// The caller frees what it gets: malloc'ed text for a preview, otherwise a CoTaskMemAlloc'ed array
// of NumberingItem. Nothing to report is a count of 0, a null pointer and S_OK; when memory runs
// out, the outputs stay untouched.
HRESULT WriteOutputs(NumberingRun& run, plat::UINT flags, plat::UINT* changedCount, void** changed) {
  if (flags & kNumberPreview) {
    if (!run.preview) {
      *changedCount = 0;
      *changed = nullptr;
      return plat::S_OK;
    }
    char* text = static_cast<char*>(std::malloc(run.preview->size() + 1));
    if (!text) return plat::E_OUTOFMEMORY;
    std::memcpy(text, run.preview->c_str(), run.preview->size() + 1);
    *changedCount = 1;
    *changed = text;
    return plat::S_OK;
  }
  void* block = nullptr;
  if (!run.changed.empty()) {
    block = plat::CoTaskMemAlloc(run.changed.size() * sizeof(NumberingItem));
    if (!block) return plat::E_OUTOFMEMORY;
    std::memcpy(block, run.changed.data(), run.changed.size() * sizeof(NumberingItem));
  }
  *changedCount = static_cast<plat::UINT>(run.changed.size());
  *changed = block;
  return plat::S_OK;
}

HRESULT AssignNumbers(tarvik::ICatalogDatabase* db, CSettingsRecord* settings, plat::UINT count,
                      const NumberingItem* items, plat::UINT flags, NumberingCache* callerCache,
                      plat::UINT* changedCount, void** changed) {
  CatalogBatch batch(db);
  HRESULT hr = batch.Begun();
  if (FAILED(hr)) return hr;
  NumberingCache ownCache;
  NumberingCache& cache = callerCache ? *callerCache : ownCache;
  // Only BuildCache needs the id list. Swapping in an empty vector gives its memory back on each
  // way out, where clear() would leave it in a caller's cache.
  struct ForgetIds {
    NumberingCache& cache;
    ~ForgetIds() { std::vector<plat::DWORD>().swap(cache.ids); }
  } forgetIds{cache};

  int style = settings->GetSettingInt(kNumberingSection, kAutoNumberStyleKey, 1);
  if (style < 0 || style > 3) style = 0;
  const int width = CatalogNumberWidth(settings->GetSettingInt(kNumberingSection, kAutoNumberWidthKey, 4));
  const bool references = (flags & kNumberReferences) != 0;
  if (!cache.built) {
    std::unordered_set<plat::DWORD> numbering;
    for (plat::UINT i = 0; i < count; ++i) numbering.insert(ItemId(items[i], references));
    BuildCache(db, cache, numbering);
  }
  NumberingRun run(db, cache, flags, style, width);
  hr = run.Run(count, items);
  if (FAILED(hr)) return hr;  // the scope ends the batch
  // Ended before the outputs are written, since saves inside the batch count only once its end
  // succeeds.
  hr = batch.Finish();
  if (FAILED(hr)) return hr;
  return WriteOutputs(run, flags, changedCount, changed);
}

}  // namespace

NumberingCache::NumberingCache() = default;
NumberingCache::~NumberingCache() = default;

// Style 1 takes the whole category, styles 2 and 3 the first character of artist or title after
// leading quotes, in upper case: 'heroes' in quotes gives "H-". A text that is empty or only
// quotes gives no prefix and no dash.
std::string CatalogNumberPrefix(int style, const std::string& category, const std::string& artist,
                                const std::string& title) {
  std::string prefix;
  if (style == 1) {
    prefix = category;
  } else if (style == 2 || style == 3) {
    const std::string& text = style == 2 ? artist : title;
    const std::size_t first = text.find_first_not_of("\"'");
    if (first != std::string::npos) {
      const QString rest = QString::fromUtf8(text.data() + first, static_cast<qsizetype>(text.size() - first));
      // A character beyond U+FFFF takes two UTF-16 units; cutting after the first would leave half
      // a pair.
      const qsizetype length = rest.size() > 1 && rest.at(0).isHighSurrogate() ? 2 : 1;
      prefix = rest.left(length).toUpper().toStdString();
    }
  }
  if (!prefix.empty()) prefix += '-';
  return prefix;
}

int CatalogNumberWidth(int setting) { return setting >= 1 && setting <= 16 ? setting : 4; }

// The width is a minimum: "R-" with width 4 gives "R-0007" for 7 and "R-12345" for 12345.
std::string FormatCatalogNumber(const std::string& prefix, std::uint64_t counter, int width) {
  return prefix + plat::Format("%0*llu", CatalogNumberWidth(width), static_cast<unsigned long long>(counter));
}

// Reads the digits right after the prefix up to the first other character: for "R-", "R-0007b"
// gives 7 and "R-x" gives 0.
std::uint64_t CounterAfterPrefix(const std::string& number, const std::string& prefix) {
  if (!StartsWith(number, prefix)) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kLimit = (std::uint64_t{1} << 62);
  for (std::size_t i = prefix.size(); i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(number[i] - '0');
    if (value >= kLimit) return kLimit;  // held, so that one more still fits
  }
  return value;
}

plat::HRESULT AssignCatalogNumbers(tarvik::ICatalogDatabase* db, CSettingsRecord* settings, plat::UINT count,
                                   const NumberingItem* items, plat::UINT flags, NumberingCache* cache,
                                   plat::UINT* changedCount, void** changed) {
  if (!db || !settings || !changedCount || !changed || (count > 0 && !items)) return plat::E_POINTER;
  // The preview output is one text, so several items are refused.
  if ((flags & kNumberPreview) && count > 1) return plat::E_FAIL;
  try {
    return AssignNumbers(db, settings, count, items, flags, cache, changedCount, changed);
  } catch (const CFatalDatabaseException&) {
    throw;  // the host closes its catalog on this one (the batch has been ended)
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

// S_FALSE means nothing was done: the record has a number, or automatic numbering is set to 0. The
// number is only set in the caller's record, which the caller must still save. No cache is passed
// on, so each numbering lists the catalog's albums anew.
plat::HRESULT AutoNumberRecord(CRecordRef* record, tarvik::ICatalogDatabase* db, CSettingsRecord* settings) {
  if (!record || !db || !settings) return plat::E_POINTER;
  if (!NumberOf(*record).empty()) return plat::S_FALSE;
  if (settings->GetSettingInt(kNumberingSection, kAutoNumberKey, 1) == 0) return plat::S_FALSE;
  NumberingItem item;
  item.record = record;
  plat::UINT changedCount = 0;
  void* changed = nullptr;
  const HRESULT hr = AssignCatalogNumbers(db, settings, 1, &item, kNumberKeepExisting | kNumberLowestFree |
                                              kNumberReferences | kNumberNoSave, nullptr, &changedCount, &changed);
  if (SUCCEEDED(hr)) plat::CoTaskMemFree(changed);
  return hr;
}

}  // namespace vlmapi
