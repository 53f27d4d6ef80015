// Creating the control's list view and loading the page's records into rows: the page address,
// the view, the layout, the records of the page, disc rows with their sets, track rows, and the
// remembered selection.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "albumlist/album_list_widget.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/list_ctrl_views.h"
#include "engine/catalog_record.h"
#include "engine/field_reader.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "views/field_values.h"

namespace tarvik {

using plat::BOOL;
using plat::DWORD;
using plat::HRESULT;

namespace {

constexpr DWORD kListIdsCapacity = 65536;
// Pages of at least this many records fill their disc rows from one walk of the catalog.
constexpr std::size_t kWalkThreshold = 256;
constexpr std::uint32_t kArtistCode = 0x9FEFA437;
constexpr std::uint32_t kTitleCode = 0x062B99E2;
constexpr std::uint32_t kFormatCode = 0xAB621BC9;
constexpr std::uint32_t kTrackCountCode = 0x7B2C5C9E;
constexpr std::uint32_t kArtistSortCode = 0x880604FF;
constexpr std::uint32_t kComposerSortCode = 0xE41102F0;

// The wait cursor while rows load, for controls that show a widget.
class WaitCursor {
 public:
  explicit WaitCursor(bool show) : shown_(show && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (shown_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  bool shown_;
};

// Every visible record id of the database, in storage order; empty on failure. The list grows
// until it holds them all: a fixed capacity would drop the rows of large catalogs unnoticed.
std::vector<DWORD> ListVisibleIds(ICatalogDatabase* database) {
  if (auto* engine = dynamic_cast<CTKDatabase*>(database)) {
    // One walk of the buckets however large the catalog: the capacity form below walks them again
    // when the first list was too short.
    std::vector<std::uint32_t> ids;
    if (plat::FAILED(engine->ListIds(2, false, &ids))) return {};
    ids.erase(std::find(ids.begin(), ids.end(), 0u), ids.end());
    return ids;
  }
  std::vector<DWORD> ids(kListIdsCapacity);
  DWORD total = 0;
  for (;;) {
    const auto capacity = static_cast<DWORD>(ids.size());
    if (plat::FAILED(database->ListIds(2, plat::FALSE, capacity, ids.data(), &total))) return {};
    if (total <= capacity) break;
    ids.assign(total, 0);  // records were added between the two calls: ask again
  }
  ids.resize(total);
  // The list ends at its first 0 whatever the total says.
  ids.erase(std::find(ids.begin(), ids.end(), 0u), ids.end());
  return ids;
}

// What GetDistinctValues handed out for several fields; frees what was not taken.
struct DistinctValues {
  std::vector<int> counts;
  std::vector<plat::VARIANT*> values;
  std::vector<DWORD**> idLists;
  explicit DistinctValues(std::size_t fields) : counts(fields), values(fields), idLists(fields) {}
  DistinctValues(const DistinctValues&) = delete;
  DistinctValues& operator=(const DistinctValues&) = delete;
  ~DistinctValues() {
    for (std::size_t f = 0; f < counts.size(); ++f) {
      for (int i = 0; i < counts[f]; ++i) {
        if (values[f]) plat::VariantClear(&values[f][i]);
        if (idLists[f]) plat::CoTaskMemFree(idLists[f][i]);
      }
      plat::CoTaskMemFree(values[f]);
      plat::CoTaskMemFree(idLists[f]);
    }
  }
};

std::vector<DWORD> IdListToVector(const DWORD* list) {
  std::vector<DWORD> ids;
  for (; list && *list; ++list) ids.push_back(*list);
  return ids;
}

int TextHeight(QWidget* widget) {
  if (widget) return widget->fontMetrics().height();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QFontMetrics(QFont()).height();
  return 13;
}

int TextWidth(QWidget* widget, const QString& text) {
  if (widget) return widget->fontMetrics().horizontalAdvance(text);
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QFontMetrics(QFont()).horizontalAdvance(text);
  return 8 * static_cast<int>(text.size());
}

}  // namespace

int CTarvikListCtrl::ReadPageRequest() {
  request = std::make_unique<CatalogRequest>();
  if (!site) return 0;
  plat::Bstr url;
  if (plat::FAILED(site->GetUrl(url.ReleaseAndGetAddressOf())) || !url.Get()) return 0;
  const std::string address = plat::BstrToUtf8(url.Get());
  if (pageKey == 0) pageKey = PageKeyOfAddress(address);
  CatalogRequestKind kind = ReqInvalid;
  DWORD ids[kMaxRequestIds] = {};
  DWORD extra = 0;
  if (plat::FAILED(ParseCatalogUrl(address, &kind, &databasePath, ids, &extra, request.get()))) return 0;
  return kind;
}

void CTarvikListCtrl::CreateListView(int newView, const ColumnLayout* layout) {
  const int kind = ReadPageRequest();

  // What to restore from the page's remembered state.
  const PageState* remembered = FindPageState(pageKey);
  std::vector<DWORD> restoreIds;
  DWORD focusId = 0;
  int restoredView = -1;
  if (newView >= 0 && newView <= 3) {
    if (remembered) {
      restoreIds = remembered->selected;
      focusId = remembered->focused;
    }
  } else if (host && remembered) {
    BOOL restore = plat::FALSE;
    if (plat::SUCCEEDED(host->ShouldRestorePageState(&restore)) && restore) {
      restoreIds = remembered->selected;
      focusId = remembered->focused;
      restoredView = remembered->view;
    }
  }
  if (newView < 0 || newView > 3) {
    if (restoredView >= 0 && restoredView <= 3) {
      newView = restoredView;
    } else if (kind == ReqAlbumSearch || kind == ReqTrackSearch) {
      newView = remembered ? remembered->view : (kind == ReqAlbumSearch ? 1 : 2);
    } else {
      newView = ReadAlbumListSettings().style;
    }
    if (newView < 0 || newView > 3) newView = 3;
  }

  ColumnLayout saved;
  if (!layout) {
    saved = LoadColumnLayout(newView);
    layout = &saved;
  }
  view = newView;
  ApplyLayoutColumns(*layout);
  CreateListWindow(newView);

  const AlbumListSettings settings = ReadAlbumListSettings();
  gridLines = (settings.styleEx & 0x01) != 0 ? plat::TRUE : plat::FALSE;
  oneClickOpen = (settings.styleEx & 0x40) != 0 ? plat::TRUE : plat::FALSE;
  interactiveRatings = settings.interactiveRatings;
  highlightSortColumn = settings.highlightSortColumn;
  InsertListColumns();
  AcquireThumbnailCacheForView();

  const std::string loading = plat::LoadString(5558);
  SetHostStatus(&loading);
  // No batch around the load: the rows' records are read a slice of time under the catalog lock
  // at a time, so another process saving meanwhile waits a slice, not the whole load.
  sortKeyCount = 0;
  if (!(shownListId != 0 && hostListLoaded)) ApplyLayoutSortKeys(*layout);
  PopulateRows(kind, request.get(), restoreIds, focusId);
  SetHostStatus(nullptr);

  if (!restoreIds.empty()) {
    const int focused = listView.GetNextItem(-1, LVNI_FOCUSED);
    if (focused >= 0) {
      // Report views show about half a page below the focused row.
      const int show = view == 0 ? focused
                                 : std::min(focused + listView.GetCountPerPage() / 2, listView.GetItemCount() - 1);
      listView.EnsureVisible(show, false);
    }
  }
  StartThumbnailLoader();
  dropTarget = std::make_unique<CAlbumListDropTarget>(this);
  if (widget) widget->SyncLayout();
}

void CTarvikListCtrl::CreateListWindow(int newView) {
  view = newView;
  listView.coloursStale = true;
  listView.Create(newView == 0 ? ListViewMode::Icon : ListViewMode::Report, ClientSize());
  if (widget) {
    widget->AttachList();
    listView.SetClientSize(widget->viewport()->size());
  }
  const int textHeight = TextHeight(widget);
  if (newView == 0) {
    header.subclassed = false;
    // The icon cell: the thumbnail frame, two caption lines and the spacing between cells.
    const int xWidth = TextWidth(widget, QStringLiteral("X"));
    const int imageHeight = thumbSize + 13 + xWidth;
    listView.SetIconSpacing(QSize(thumbSize + 4 + 2 * xWidth + 8, imageHeight + 2 * textHeight + 6));
  } else {
    header.subclassed = true;
    const int e = newView == 3 ? smallThumbSize + 4 : 16;
    smallImages = QSize(e, e);
    listView.SetItemHeight(std::max(e, textHeight + 4));
  }
}

void CTarvikListCtrl::InsertListColumns() {
  for (int i = 0; i < columnCount; ++i) {
    const int row = columns[static_cast<std::size_t>(i)];
    if (row < 0 || row >= kListColumnCount) continue;
    const ListColumnDef& def = ListColumn(row);
    ListViewColumn column;
    GetViewFieldLabel(&column.title, def.labelId, database.Get(), nullptr);
    column.width = widths[static_cast<std::size_t>(i)];
    column.format = def.IsRightAligned() ? LVCFMT_RIGHT : LVCFMT_LEFT;
    listView.InsertColumn(listView.GetColumnCount(), column);
  }
}

void CTarvikListCtrl::AcquireThumbnailCacheForView() {
  if (view != 0 && view != 3) return;
  const int edge = view == 3 ? smallThumbSize : thumbSize;
  auto* engine = dynamic_cast<CTKDatabase*>(database.Get());
  if (thumbnailCache && thumbnailCache->Edge() == edge) {
    thumbnailCache->EnsureImageList();
    return;
  }
  if (!thumbnailCache && !engine) return;
  ReleaseThumbnailCacheOfView();
  if (!engine) return;
  thumbnailCache = engine->AcquireThumbnailCache(edge);
  if (thumbnailCache) {
    thumbnailOwner = engine;
    thumbnailDatabase = database;
    thumbnailCache->EnsureImageList();
  }
}

void CTarvikListCtrl::ReleaseThumbnailCacheOfView() {
  if (thumbnailCache && thumbnailOwner) thumbnailOwner->ReleaseThumbnailCache(thumbnailCache);
  thumbnailCache = nullptr;
  thumbnailOwner = nullptr;
  thumbnailDatabase.Reset();
}

void CTarvikListCtrl::GetPageRecordIds(int kind, const CatalogRequest& pageRequest) {
  pageRecords.clear();
  pageIsWholeCatalog = false;
  if (kind == ReqQueryPage) {
    shownListId = 0;
    if (!database) return;
    if (pageRequest.terms.empty()) {
      pageIsWholeCatalog = true;
      // Disc rows of the engine's catalog take the ids from the walk that loads their values.
      pageIdsFromWalk = view != 2 && dynamic_cast<CTKDatabase*>(database.Get()) != nullptr;
      if (!pageIdsFromWalk) pageRecords = ListVisibleIds(database.Get());
      return;
    }
    pageRecords = QueryRecordIds(pageRequest);
    return;
  }
  if (kind == ReqAlbumSearch || kind == ReqTrackSearch) {
    shownListId = static_cast<DWORD>(pageRequest.searchNumber);
    const HostRecordList* list = FindHostRecordList(shownListId);
    if (!list) {
      CreateHostRecordList(shownListId, kind == ReqTrackSearch);
      return;
    }
    if (list->ids.empty() || !database) return;
    const std::vector<DWORD> held = ListVisibleIds(database.Get());
    const std::unordered_set<DWORD> present(held.begin(), held.end());
    std::unordered_set<DWORD> taken;
    for (DWORD id : list->ids) {
      if (present.count(id) && taken.insert(id).second) pageRecords.push_back(id);
    }
  }
}

std::vector<DWORD> CTarvikListCtrl::QueryRecordIds(const CatalogRequest& pageRequest) {
  // The distinct (field, flags) pairs of the terms, in order of first appearance.
  std::vector<DWORD> codes;
  std::vector<DWORD> flags;
  auto pairOf = [&](const CatalogRequestTerm& term) -> std::size_t {
    for (std::size_t p = 0; p < codes.size(); ++p) {
      if (codes[p] == term.fieldCode && flags[p] == term.flags) return p;
    }
    return codes.size();
  };
  for (const CatalogRequestTerm& term : pageRequest.terms) {
    if (pairOf(term) == codes.size()) {
      codes.push_back(term.fieldCode);
      flags.push_back(term.flags);
    }
  }
  DistinctValues answer(codes.size());
  if (plat::FAILED(database->GetDistinctValues(2, static_cast<DWORD>(codes.size()), flags.data(), codes.data(), 0,
                                               answer.counts.data(), answer.values.data(), answer.idLists.data(),
                                               nullptr))) {
    return {};
  }
  DWORD* result = nullptr;
  for (const CatalogRequestTerm& term : pageRequest.terms) {
    const std::size_t p = pairOf(term);
    DWORD** lists = answer.idLists[p];
    const plat::VARIANT* values = answer.values[p];
    int match = -1;
    for (int i = 0; values && i < answer.counts[p] && match < 0; ++i) {
      if (term.flags & kTermOverview) {
        if (values[i].vt == plat::VT_I4 && values[i].lVal == static_cast<std::uint16_t>(term.number)) match = i;
      } else {
        std::string text;
        VariantToFieldText(term.fieldCode, values[i], &text);
        int order = 1;
        if (plat::SUCCEEDED(database->CompareA(text.c_str(), term.text.c_str(), 0, &order)) && order == 0) match = i;
      }
    }
    if (match < 0 || !lists || !lists[match]) {
      plat::CoTaskMemFree(result);
      return {};
    }
    DWORD* ids = lists[match];
    lists[match] = nullptr;
    if (!result) {
      result = ids;
      continue;
    }
    result = IntersectIdLists(result, ids, -1);
    plat::CoTaskMemFree(ids);
    if (!result) return {};
  }
  std::vector<DWORD> records = IdListToVector(result);
  plat::CoTaskMemFree(result);
  return records;
}

void CTarvikListCtrl::ResetRows() {
  InvalidateSelectionCache();
  itemStore.Clear();
  pageItems.clear();
}

void CTarvikListCtrl::PopulateRows(int kind, const CatalogRequest* pageRequest, std::span<const DWORD> restoreIds,
                                   DWORD focusId) {
  WaitCursor wait(widget != nullptr);
  const int needed = view == 2 ? 2 : 1;
  const bool hostListStale = shownListId != 0 && !hostListLoaded;
  const CatalogRequest empty;
  const CatalogRequest& req = pageRequest ? *pageRequest : empty;
  if (rowKind != needed || hostListStale) {
    if (hostListStale) {
      ResetRows();
      pageRecords.clear();
      recordCountCache = -1;
      GetPageRecordIds(kind, req);
    } else if (rowKind != 0) {
      ResetRows();
    } else {
      GetPageRecordIds(kind, req);
    }
    rowKind = needed;
    if (needed == 2) {
      BuildTrackRows();
    } else {
      BuildDiscRows();
    }
    if (sortKeyCount > 0) {
      SortPageRows(*this, pageItems);
      lastSortKeys = sortKeys;
      lastSortKeyCount = sortKeyCount;
      MarkSortHeader();
    }
  } else {
    CollapseAllGroups();
    if (sortKeyCount > 0) {
      const bool same = sortKeyCount == lastSortKeyCount &&
                        std::equal(sortKeys.begin(), sortKeys.begin() + sortKeyCount, lastSortKeys.begin());
      if (!same) {
        SortPageRows(*this, pageItems);
        lastSortKeys = sortKeys;
        lastSortKeyCount = sortKeyCount;
      }
      MarkSortHeader();
    }
  }

  const std::unordered_set<DWORD> restore(restoreIds.begin(), restoreIds.end());
  listView.SetRedraw(false);
  bool focusGiven = false;
  for (DWORD id : pageItems) {
    if (id == 0) break;
    plat::UINT state = restore.count(id) ? LVIS_SELECTED : 0;
    if (focusId != 0 && id == focusId && !focusGiven) {
      state |= LVIS_FOCUSED;
      focusGiven = true;
    }
    listView.InsertItem(listView.GetItemCount(), id, state);
  }
  if (!focusGiven) {
    const int first = listView.GetNextItem(-1, LVNI_SELECTED);
    if (first >= 0) listView.SetItemState(first, LVIS_FOCUSED, LVIS_FOCUSED);
  }
  listView.SetRedraw(true);
}

bool CTarvikListCtrl::LoadDiscItemsInOneWalk(std::unordered_map<DWORD, std::unique_ptr<ListItem>>* loaded,
                                             std::vector<ListItem*>* storedItems) {
  auto* engine = dynamic_cast<CTKDatabase*>(database.Get());
  const bool listIds = pageIdsFromWalk;
  pageIdsFromWalk = false;
  if (!engine || !pageIsWholeCatalog || (!listIds && pageRecords.size() < kWalkThreshold)) {
    if (listIds) pageRecords = ListVisibleIds(database.Get());
    return false;
  }
  // Every record of the page, read in storage order from each bucket once instead of one random
  // read per row, the catalog lock held a slice of time at a time; the values are read from the
  // records' bytes where they lie. A record the walk does not reach (damaged, or saved meanwhile)
  // is read alone; one handed on twice keeps its first values.
  // A page that takes its ids from the walk, over a store that holds no row yet, puts each item
  // straight into the store.
  struct Walk {
    CTarvikListCtrl* self;
    std::unordered_map<DWORD, std::unique_ptr<ListItem>>* loaded;
    // The page's ids as the walk meets them, when the page takes them from the walk.
    std::vector<DWORD>* ids;
    bool intoStore;
    std::vector<ListItem*>* items;  // intoStore: the stored item of each id
    bool idsEnded;  // a listing ends at an id 0
  } walk{this, loaded, listIds ? &pageRecords : nullptr, listIds && itemStore.ItemCount() == 0, storedItems, false};
  if (listIds) {
    pageRecords.clear();
  } else {
    loaded->reserve(pageRecords.size());
    for (DWORD id : pageRecords)
      if (id != 0) loaded->emplace(id, nullptr);
  }
  const HRESULT walked = engine->WalkRecordsInSlices(
      [](CWalkedRecord& record, void* user) {
        auto* w = static_cast<Walk*>(user);
        const DWORD id = record.Id();
        std::unique_ptr<ListItem>* slot = nullptr;
        if (w->ids) {
          if (w->idsEnded || id == 0) {
            w->idsEnded = true;
            return;
          }
          if (w->intoStore) {
            // Filled where it is stored; a record whose bytes raise leaves no item behind, so
            // that it is read alone later.
            ListItem* stored = w->self->itemStore.CreateIfAbsent(id);
            if (stored == nullptr) return;
            try {
              w->self->LoadAlbumValues(record, *stored);
            } catch (...) {
              w->self->itemStore.DeleteItem(id);
              throw;
            }
            w->ids->push_back(id);
            w->items->push_back(stored);
            return;
          }
          auto [at, added] = w->loaded->try_emplace(id);
          if (!added) return;
          w->ids->push_back(id);
          slot = &at->second;
        } else {
          const auto at = w->loaded->find(id);
          if (at == w->loaded->end() || at->second) return;
          slot = &at->second;
        }
        auto item = std::make_unique<ListItem>(w->self->itemStore);
        w->self->LoadAlbumValues(record, *item);
        *slot = std::move(item);
      },
      &walk);
  // A walk that passed over a damaged bucket or record may have listed fewer ids than the
  // catalog's directories hold: the page lists them from there, and reads the rest alone.
  if (listIds && walked != plat::S_OK) {
    pageRecords = ListVisibleIds(database.Get());
    storedItems->clear();  // the positions no longer match: the store is asked instead
  }
  return walk.intoStore;
}

void CTarvikListCtrl::LoadMissingDiscItems(std::unordered_map<DWORD, std::unique_ptr<ListItem>>* loaded) {
  auto* engine = dynamic_cast<CTKDatabase*>(database.Get());
  if (!engine) return;
  // The page's records no walk loaded, read in page order a slice of time under the lock at a time.
  std::vector<std::uint32_t> missing;
  for (DWORD id : pageRecords) {
    if (id == 0) continue;
    const auto found = loaded->find(id);
    if (found == loaded->end() || !found->second) missing.push_back(id);
  }
  if (missing.empty()) return;
  loaded->reserve(loaded->size() + missing.size());
  (void)engine->ReadRecords(missing, [&](std::uint32_t id, ICatalogRecord* record, HRESULT) {
    if (record) {
      auto item = std::make_unique<ListItem>(itemStore);
      LoadAlbumValues(record, *item);
      (*loaded)[id] = std::move(item);
    }
    return true;
  });
}

int CTarvikListCtrl::BuildDiscRows() {
  recordCountCache = -1;
  const std::size_t n = pageRecords.size();
  std::vector<DWORD> ids;
  std::vector<DWORD> keys;
  ids.reserve(n);
  keys.reserve(n);
  std::unordered_map<DWORD, std::unique_ptr<ListItem>> walked;
  // Items the walk put into the store are found there; a record it missed is read alone.
  std::vector<ListItem*> storedItems;  // the item of each page record, when the walk gave them all
  const bool inStore = LoadDiscItemsInOneWalk(&walked, &storedItems);
  if (!inStore) LoadMissingDiscItems(&walked);
  const bool itemsInOrder = inStore && storedItems.size() == pageRecords.size();
  // Discs of a set group by their "artist|title|format|count" text. Each distinct text gets a number
  // of its own, so neither two sets nor a set and a single disc share a key by a hash collision; a
  // single disc (key 0) is never a set's partner, and needs no text.
  std::unordered_map<std::string, DWORD> setKeys;
  for (std::size_t r = 0; r < pageRecords.size(); ++r) {
    const DWORD record = pageRecords[r];
    if (record == 0) continue;
    ListItem* item = itemsInOrder ? storedItems[r] : inStore ? itemStore.Find(record) : nullptr;
    if (!item) {
      const auto found = walked.find(record);
      std::unique_ptr<ListItem> made = found != walked.end() ? std::move(found->second) : nullptr;
      if (!made) {
        made = std::make_unique<ListItem>(itemStore);
        CreateItem(record, *made);
      }
      item = &itemStore.Insert(record, std::move(made));
    }
    ListItem& stored = *item;
    DWORD key = 0;
    if (stored.discCount > 1) {
      std::string keyText = std::string(stored.GetText(itemStore, kColumnArtist)) + "|" +
                            stored.GetText(itemStore, kColumnTitle) + "|" + stored.GetText(itemStore, kColumnFormat) +
                            "|" + std::to_string(stored.discCount);
      const DWORD next = static_cast<DWORD>(setKeys.size() + 1);
      key = setKeys.try_emplace(std::move(keyText), next).first->second;
    }
    ids.push_back(record);
    keys.push_back(key);
  }
  std::vector<DWORD> rows;
  const int count = GroupDiscSets(ids, keys, rows);
  pageItems = std::move(rows);
  return count;
}

int CTarvikListCtrl::GroupDiscSets(std::span<const DWORD> ids, std::span<const DWORD> keys, std::vector<DWORD>& rows) {
  rows.clear();
  std::vector<bool> taken(ids.size(), false);
  // Every position by key, then page order: a disc of a set finds its partners among the later
  // rows of its key without looking at every later row.
  std::vector<std::pair<DWORD, std::size_t>> byKey;
  byKey.reserve(ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j)
    if (ids[j] != 0 && keys[j] != 0) byKey.emplace_back(keys[j], j);
  std::sort(byKey.begin(), byKey.end());
  DWORD group = 255;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (ids[k] == 0 || taken[k]) continue;
    // Key 0 marks a disc of no set: its item need not be looked up.
    std::vector<DWORD> members;
    if (keys[k] != 0 && itemStore.Lookup(ids[k]).discCount > 1 && k + 1 < ids.size()) {
      auto j = std::upper_bound(byKey.begin(), byKey.end(), std::make_pair(keys[k], k));
      for (; j != byKey.end() && j->first == keys[k] && members.size() < 256; ++j) {
        if (!taken[j->second]) {
          taken[j->second] = true;
          members.push_back(ids[j->second]);
        }
      }
    }
    if (members.empty()) {
      rows.push_back(ids[k]);
      continue;
    }
    members.insert(members.begin(), ids[k]);
    // Members in disc-number order; a selection sort keeps the first of equal numbers first.
    for (std::size_t a = 0; a + 1 < members.size(); ++a) {
      std::size_t smallest = a;
      for (std::size_t b = a + 1; b < members.size(); ++b) {
        if (itemStore.Lookup(members[b]).discNumber < itemStore.Lookup(members[smallest]).discNumber) smallest = b;
      }
      std::swap(members[a], members[smallest]);
    }
    for (DWORD member : members) {
      if (ListItem* m = itemStore.Find(member)) m->groupId = group;
    }
    ListItem& set = itemStore.Create(group);
    set.memberIds = std::move(members);
    rows.push_back(group);
    group += 256;
  }
  return static_cast<int>(rows.size());
}

int CTarvikListCtrl::BuildTrackRows() {
  recordCountCache = -1;
  pageItems.clear();
  if (!database) return 0;
  const HostRecordList* list = shownListId != 0 ? FindHostRecordList(shownListId) : nullptr;
  const bool trackList = list && list->hasTracks;
  pageItems.reserve(32 + 11 * pageRecords.size());
  if (request) {
    const bool needsArtists = std::any_of(request->terms.begin(), request->terms.end(), [](const CatalogRequestTerm& t) {
      return t.fieldCode == kArtistSortCode || t.fieldCode == kComposerSortCode;
    });
    if (needsArtists) {
      if (auto* engine = dynamic_cast<CTKDatabase*>(database.Get())) engine->EnsureArtistDictionary();
    }
  }
  const auto addRecord = [&](std::size_t i, ICatalogRecord* opened) {
    const DWORD record = pageRecords[i];
    const int tracks = CFieldReader(opened, record).GetInt(kTrackCountCode, 0, 0);
    if (tracks <= 0) return;
    const auto addTrack = [&](int trackIndex, bool always) {
      auto item = std::make_unique<ListItem>(itemStore);
      BOOL keep = plat::TRUE;
      LoadTrackItem(opened, trackIndex, *item, &keep);
      if (!always && !keep) return;
      const DWORD rowId = TrackRowId(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(trackIndex));
      itemStore.Insert(rowId, std::move(item));
      pageItems.push_back(rowId);
    };
    if (trackList) {
      std::vector<bool> used(static_cast<std::size_t>(tracks) + 1, false);
      for (std::size_t e = 0; e < list->ids.size() && e < list->tracks.size(); ++e) {
        if (list->ids[e] != record) continue;
        const DWORD t = list->tracks[e];
        // Track numbers are 1-based; 0 and numbers beyond the disc's tracks name nothing.
        if (t < 1 || t > static_cast<DWORD>(tracks) || t > kTrackRowIdStep || used[t]) continue;
        used[t] = true;
        addTrack(static_cast<int>(t) - 1, true);
      }
    } else {
      for (int t = 0; t < std::min<int>(tracks, static_cast<int>(kTrackRowIdStep)); ++t) addTrack(t, false);
    }
  };
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < pageRecords.size(); ++i) {
    if (pageRecords[i] == 0) continue;
    ids.push_back(pageRecords[i]);
    positions.push_back(i);
  }
  if (auto* engine = dynamic_cast<CTKDatabase*>(database.Get())) {
    // Read a slice of time under the catalog lock at a time; the visits come in the order of ids.
    std::size_t next = 0;
    (void)engine->ReadRecords(ids, [&](std::uint32_t, ICatalogRecord* opened, HRESULT) {
      const std::size_t i = positions[next++];
      if (opened) addRecord(i, opened);
      return true;
    });
  } else {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      plat::ComPtr<ICatalogRecord> opened;
      if (plat::FAILED(database->GetRecord(2, ids[k], 0, opened.ReleaseAndGetAddressOf())) || !opened) continue;
      addRecord(positions[k], opened.Get());
    }
  }
  pageItems.shrink_to_fit();
  return static_cast<int>(pageItems.size());
}

void CTarvikListCtrl::CollapseAllGroups() {
  for (DWORD id : pageItems) {
    if (id == 0) break;
    if (ListItem* item = itemStore.Find(id)) item->flags &= ~kItemExpanded;
  }
}

}  // namespace tarvik
