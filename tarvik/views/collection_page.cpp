// The collection page context: album selections and their sort, group lists, saved queries,
// catalog facts and navigation links, with the album context answering inside album loops.
#include "collection_page.h"

#include <QDate>
#include <QLocale>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_map>

#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/registry/registry.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "views/catalog_request.h"
#include "views/html_escape.h"
#include "views/link_builder.h"
#include "views/report_page.h"
#include "views/tag_table.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/date_format.h"
#include "vlmimg/style_model.h"
#include "vlmimg/template_processor.h"
#include "vlmimg/text_utils.h"

namespace tarvik {

namespace {

// Texts of the language library.
constexpr unsigned kStrMegabytes = 5308;      // %1 megabytes (a fraction)
constexpr unsigned kStrNever = 5609;          // no backup or synchronisation yet
constexpr unsigned kStrKilobytes = 5610;      // %1 kilobytes
constexpr unsigned kStrEmptyInitial = 5626;   // the group of empty values
constexpr unsigned kStrOtherInitial = 5628;   // names that begin with neither a letter nor a digit
constexpr unsigned kStrDigitInitial = 5629;   // names that begin with a digit
constexpr unsigned kStrDefaultSiteTitle = 5681;
constexpr unsigned kStrJustNow = 6155;
constexpr unsigned kStrMinutesAgo = 6160;     // %1 minutes
constexpr unsigned kStrHourAgo = 6202;
constexpr unsigned kStrHoursAgo = 6203;       // %1 hours
constexpr unsigned kStrDaysAgo = 6205;        // %1 days
constexpr unsigned kStrYesterday = 6208;

// Fields the home view and the ranked selections treat specially.
constexpr std::uint32_t kFieldLastRated = kFieldPlayC2E5EE24;

// The online collection service's user pages: https://<host>/users/<login>/. The host is the
// one the online services use (profile "Pindrel", section "Zephra", "SyncHostName").
constexpr char kServiceKey[] = "SOFTWARE\\Halvorne\\Pindrel\\Zephra";
constexpr char kServiceHostValue[] = "SyncHostName";
constexpr char kDefaultServiceHost[] = "zephra.halvorne.example";

// Field names are looked for on every page (labels, groups, sort fields): by hash of the
// lower-cased name, the first row of a name winning as a walk of the table would find it.
const DiscFieldRow* FindDiscField(const char* name) {
  // A null or empty name counts as unknown, so template arguments and style values can be passed
  // in unchecked.
  if (!name || !*name) return nullptr;
  // The map is built on the first call; C++ runs the initialiser of a local static once even when
  // several threads arrive together, and afterwards the map is only read. Its values point into
  // the table behind DiscFields(), so the rows must stay where they are while the program runs.
  static const std::unordered_map<std::string, const DiscFieldRow*> byName = [] {
    std::unordered_map<std::string, const DiscFieldRow*> rows;
    for (const DiscFieldRow& row : DiscFields()) rows.emplace(plat::AsciiLowered(row.name), &row);
    return rows;
  }();
  const auto found = byName.find(plat::AsciiLowered(name));
  return found == byName.end() ? nullptr : found->second;
}

// Being noreturn, this lets SelectAlbums drop straight through its checks: after the mode chain
// the compiler knows that mode has been assigned.
[[noreturn]] void FailSelection(const char* why) {
  throw vlmimg::CTemplateRunError(plat::VLM_E_COLLECTION_SELECTION, why);
}

// Carries the database's own result code into the template error, where FailSelection uses one
// fixed code for bad arguments.
[[noreturn]] void FailDatabase(plat::HRESULT hr, const char* what) { throw vlmimg::CTemplateRunError(hr, what); }

// A count argument: decimal digits only, 0..1024.
bool ReadCount(const char* text, int* count) {
  // The length test comes before the conversion, so n never passes 9999 and cannot overflow.
  // "1024" is accepted and "1025" refused by the range check below; "0010" reads as 10, while
  // "00010" is refused for its length. On refusal *count keeps its old value.
  if (!text || !*text || std::strlen(text) > 4) return false;
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
  }
  if (n > kMaxSelectionCount) return false;
  *count = n;
  return true;
}

// Frees what GetDistinctValues handed out for one field; id lists taken over are set to null.
struct DistinctAnswer {
  // The three members are filled together by QueryDistinct. Copying is deleted because two copies
  // would free the same arrays.
  int count = 0;
  plat::VARIANT* values = nullptr;
  plat::DWORD** ids = nullptr;
  DistinctAnswer() = default;
  DistinctAnswer(const DistinctAnswer&) = delete;
  DistinctAnswer& operator=(const DistinctAnswer&) = delete;
  ~DistinctAnswer() {
    // Each value and id list is released before the arrays that hold them. Either array may be
    // null, and CoTaskMemFree accepts null, so lists already taken over cost nothing here.
    for (int i = 0; i < count; ++i) {
      if (values) plat::VariantClear(&values[i]);
      if (ids) plat::CoTaskMemFree(ids[i]);
    }
    plat::CoTaskMemFree(values);
    plat::CoTaskMemFree(ids);
  }
};

// Asks for the distinct values of one field, each with the list of disc ids that carry it: ids[v]
// belongs to values[v]. The flags are 0 for whole values or kIndexInitials for the overview
// groups.
plat::HRESULT QueryDistinct(ICatalogDatabase* db, std::uint32_t code, plat::DWORD flags, DistinctAnswer* answer) {
  if (!db) return plat::E_POINTER;
  const plat::DWORD c = code;
  const plat::HRESULT hr = db->GetDistinctValues(2, 1, &flags, &c, 0, &answer->count, &answer->values, &answer->ids,
                                                 nullptr);
  // A positive count without both arrays is turned into a failure, so callers may index values and
  // ids up to count without testing the arrays again.
  if (plat::SUCCEEDED(hr) && answer->count > 0 && (!answer->values || !answer->ids)) return plat::E_UNEXPECTED;
  return hr;
}

// Types other than empty, number and string count as filled, so AddRanked keeps them.
bool IsEmptyOrZero(const plat::VARIANT& v) {
  switch (v.vt) {
    case plat::VT_EMPTY:
      return true;
    case plat::VT_I4:
      return v.lVal == 0;
    case plat::VT_BSTR:
      return !v.bstrVal || !v.bstrVal[0];
    default:
      return false;
  }
}

// Falls back to the default host when the key cannot be opened, the value is missing, is not a
// string or does not fit the buffer, or the text has a character outside the permitted set.
std::string ServiceHost() {
  plat::HKEY key = nullptr;
  std::string host;
  if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kServiceKey, plat::KEY_READ, &key) == 0) {
    char buffer[256];
    // One byte fewer than the buffer is offered, which leaves room for the terminator written
    // below.
    plat::DWORD type = 0, size = sizeof buffer - 1;
    if (plat::RegQueryValueEx(key, kServiceHostValue, &type, reinterpret_cast<plat::BYTE*>(buffer), &size) == 0 &&
        type == plat::REG_SZ) {
      // A registry string need not be stored with its terminating null, so one is set here at the
      // reported size, held within the buffer.
      buffer[std::min<std::size_t>(size, sizeof buffer - 1)] = '\0';
      host = buffer;
    }
    plat::RegCloseKey(key);
  }
  // Only a plain host name may become part of the address.
  const bool plain = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    // The colon lets a host carry a port. A slash, a space or an @ makes the whole value give way
    // to the default instead of being trimmed.
    return plat::IsAsciiAlnum(c) || c == '.' || c == '-' || c == ':';
  });
  return plain ? host : kDefaultServiceHost;
}

}  // namespace

// ---- Construction and runs ----

CCollectionPage::CCollectionPage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
                                 CDiscCollection* collection, const PageExportOptions* exportOptions, bool trackPage)
    : CCatalogTemplatePage(buffer, length, links, elementSyntax),
      collection_(collection),
      exportOptions_(exportOptions),
      trackPage_(trackPage) {}

CCollectionPage::~CCollectionPage() = default;

// Null when the page has no collection or the collection has no open database; QueryDistinct and
// LoadSyncFacts test for that.
ICatalogDatabase* CCollectionPage::Database() const {
  return collection_ && collection_->Database() ? static_cast<ICatalogDatabase*>(collection_->Database()) : nullptr;
}

// Null outside album loops. The tag methods use this to decide whether an album can be asked at
// all.
CAlbumContext* CCollectionPage::InnerAlbumContext() const {
  const AlbumLoop* loop = InnerAlbumLoop();
  return loop ? loop->context.get() : nullptr;
}

// The current entry of the innermost group list, or null outside groups. Album selection, album
// contexts and the group tags all take their group from here.
const GroupEntry* CCollectionPage::CurrentGroup() const {
  const GroupList* list = InnerGroupList();
  return list && list->current < list->entries.size() ? &list->entries[list->current] : nullptr;
}

// Puts a list with a single entry on the stack before the run, so the template's group tags find a
// current group without opening a loop. No flag goes onto groupBegun_, so a group end tag cannot
// pop this entry and no iteration can advance past it.
plat::BOOL CCollectionPage::RunGroupPage(const GroupEntry& group) {
  auto list = std::make_unique<GroupList>();
  list->entries.push_back(group.Clone());
  groupLists_.push_back(std::move(list));
  const plat::BOOL ok = Run();
  // The stacks are emptied so that the next run does not start inside this page's group.
  groupLists_.clear();
  albumLoops_.clear();
  albumBegun_.clear();
  groupBegun_.clear();
  return ok;
}

// Sets up one album as if a loop were already open on it. loop->albums stays empty and no flag
// goes onto albumBegun_, so NextIterationWithArgs and EndAlbumLoop leave this loop alone for the
// whole run.
plat::BOOL CCollectionPage::RunAlbumPage(const DiscEntry* discs, int discCount, const GroupEntry* group) {
  auto loop = std::make_unique<AlbumLoop>();
  // The count is held between 0 and kMaxAlbumDiscs before it is used as a pointer offset: -1 gives
  // an empty album, and discs above the limit are dropped.
  loop->entries.assign(discs, discs + std::max(0, std::min(discCount, kMaxAlbumDiscs)));
  loop->context = std::make_unique<CAlbumContext>(GetLinkBuilder(), exportOptions_, group, UsesElementSyntax());
  loop->context->ShareOutputOf(*this);
  // The context receives a pointer into the entries vector, so the vector must not be changed
  // while the context has this album. Moving the loop onto the stack below moves only the owning
  // pointer, not the entries.
  loop->context->SetAlbum(Database(), loop->entries.data(), int(loop->entries.size()));
  albumLoops_.push_back(std::move(loop));
  const plat::BOOL ok = Run();
  albumLoops_.clear();
  groupLists_.clear();
  albumBegun_.clear();
  groupBegun_.clear();
  return ok;
}

// Works like RunAlbumPage, but the context gets no group and is then narrowed to one track.
plat::BOOL CCollectionPage::RunTrackPage(const DiscEntry* discs, int discCount, int trackIndex) {
  auto loop = std::make_unique<AlbumLoop>();
  loop->entries.assign(discs, discs + std::max(0, std::min(discCount, kMaxAlbumDiscs)));
  loop->context = std::make_unique<CAlbumContext>(GetLinkBuilder(), exportOptions_, nullptr, UsesElementSyntax());
  loop->context->ShareOutputOf(*this);
  loop->context->SetAlbum(Database(), loop->entries.data(), int(loop->entries.size()));
  // The track is chosen after SetAlbum has given the context its discs.
  loop->context->SetTrackPage(trackIndex, trackPage_);
  albumLoops_.push_back(std::move(loop));
  const plat::BOOL ok = Run();
  albumLoops_.clear();
  groupLists_.clear();
  albumBegun_.clear();
  groupBegun_.clear();
  return ok;
}

// ---- Album selection ----

CCollectionPage::AlbumChoice CCollectionPage::SelectAlbums(int argc, char** argv) {
  // Arguments are the mode, then a count for every mode but "all", then field names. Bad arguments
  // throw and so end the template run, while a valid selection that finds nothing returns an empty
  // list. The pointers returned refer to albums owned by the collection.
  if (argc < 1 || !argv[0]) FailSelection("Missing album selection mode");
  enum { kTop, kBottom, kHome, kAll } mode;
  const char* m = argv[0];
  if (plat::EqualsAsciiNoCase(m, "top"))
    mode = kTop;
  else if (plat::EqualsAsciiNoCase(m, "bottom"))
    mode = kBottom;
  else if (plat::EqualsAsciiNoCase(m, "home"))
    mode = kHome;
  else if (plat::EqualsAsciiNoCase(m, "all"))
    mode = kAll;
  else
    FailSelection("Invalid album selection mode");

  // With "all" the fields start at argument 1; the other modes have their count there, so their
  // fields start at 2.
  int count = 0;
  int firstField = 1;
  if (mode != kAll) {
    if (argc < 2 || !ReadCount(argv[1], &count)) FailSelection("Invalid album count");
    firstField = 2;
  }
  std::vector<SortField> fields;
  // Reading stops once kMaxSortFields fields are held, so names after that are not even looked up.
  // A repeated field is skipped: "top 10 artist artist" ends with one field and passes the check
  // below.
  for (int i = firstField; i < argc && int(fields.size()) < kMaxSortFields; ++i) {
    const DiscFieldRow* row = FindDiscField(argv[i]);
    if (!row) FailSelection("Invalid album selection field");
    if (std::any_of(fields.begin(), fields.end(), [&](const SortField& f) { return f.code == row->code; })) continue;
    fields.push_back({row->code, GetFieldKind(row->code) == kKindText});
  }
  // Counted after repeats are dropped. The ranked cases below read fields[0] and depend on this
  // check.
  if ((mode == kTop || mode == kBottom) && fields.size() != 1) FailSelection("TOP and BOTTOM need one field");
  if (mode == kHome && !fields.empty()) FailSelection("HOME takes no field");

  // The ranked and recent selections look their discs up one by one; only "all" needs every album.
  AlbumChoice chosen;
  switch (mode) {
    case kTop:
    case kBottom: {
      // A count of 0 would select nothing anyway; leaving early spares the database query.
      if (count == 0) break;
      // Newest first is what "top" means for the date added, so its walk runs the other way.
      const bool fromTop = (mode == kTop) != (fields[0].code == kFieldDateAdded);
      AddRanked(fields[0].code, fromTop, std::size_t(count), &chosen);
      break;
    }
    case kHome: {
      if (count == 0) break;
      // The user's home view picks the date that ranks the albums. Views 1 to 4 walk the values
      // from the end, so the highest come first; any other setting uses the list of recent ids.
      switch (vlmimg::GetHomeView()) {
        case 1:
          AddRanked(kFieldDateAdded, false, std::size_t(count), &chosen);
          break;
        case 2:
          AddRanked(tarvik::kFieldModDate, false, std::size_t(count), &chosen);
          break;
        case 3:
          AddRanked(kFieldLastPlayed, false, std::size_t(count), &chosen);
          break;
        case 4:
          AddRanked(kFieldLastRated, false, std::size_t(count), &chosen);
          break;
        default:
          AddRecent(std::size_t(count), &chosen);
          break;
      }
      break;
    }
    case kAll: {
      // Inside a group loop, "all" means the albums of that group.
      const GroupEntry* group = CurrentGroup();
      for (std::size_t a = 0; a < collection_->AlbumCount(); ++a) {
        if (group) {
          bool inGroup = false;
          // One disc in the group is enough: a three-disc album with only its second disc in the
          // group is listed whole.
          for (plat::DWORD id : collection_->Album(a).discs)
            if (IdListContains(id, group->discIds.get())) {
              inGroup = true;
              break;
            }
          if (!inGroup) continue;
        }
        chosen.push_back(&collection_->Album(a));
      }
      // Without sort fields the albums keep the collection's own order, and no records are read
      // for keys.
      if (!fields.empty()) SortAlbums(fields, &chosen);
      break;
    }
  }
  return chosen;
}

// An album with several discs is taken once, at the place of the first disc met. An id that
// belongs to no album of the collection is passed over, so it does not use up the count.
void CCollectionPage::AddAlbumOfDisc(plat::DWORD id, AlbumChoice* chosen, std::unordered_set<const AlbumRef*>* taken) {
  const AlbumRef* album = collection_->FindAlbumOf(id);
  if (album && taken->insert(album).second) chosen->push_back(album);
}

// Walks the distinct values of one field and collects the albums of their discs until the limit is
// reached. With values A (ids 3, 5) and B (id 9), each id in its own album, and limit 2, the walk
// from the top takes 3 and 5, and the walk from the bottom takes 9 and 5.
void CCollectionPage::AddRanked(std::uint32_t code, bool fromTop, std::size_t limit, AlbumChoice* chosen) {
  DistinctAnswer answer;
  const plat::HRESULT hr = QueryDistinct(Database(), code, 0, &answer);
  if (plat::FAILED(hr)) FailDatabase(hr, "The values of the selection field could not be read");
  // Only these two fields leave out empty and zero values; for other fields such values take part
  // in the ranking like the rest.
  const bool skipEmpty = code == kFieldLastPlayed || code == kFieldLastRated;
  std::unordered_set<const AlbumRef*> taken;
  for (int k = 0; k < answer.count && chosen->size() < limit; ++k) {
    // With 5 values and the walk from the end, k = 0 gives index 4 and k = 4 gives index 0.
    const int v = fromTop ? k : answer.count - 1 - k;
    if (skipEmpty && IsEmptyOrZero(answer.values[v])) continue;
    const plat::DWORD* ids = answer.ids[v];
    const std::size_t n = IdListLength(ids);
    // The limit is tested here too, because a single value can bring more discs than are still
    // wanted. The ids are reversed along with the values, so a bottom walk is the exact reverse of
    // a top walk.
    for (std::size_t j = 0; j < n && chosen->size() < limit; ++j)
      AddAlbumOfDisc(fromTop ? ids[j] : ids[n - 1 - j], chosen, &taken);
  }
}

// Keeps the order in which the database returns the recent ids. At most kMaxRecentIds are fetched
// before several discs of one album are merged, so the result can be shorter than the limit.
// Without a database it is empty.
void CCollectionPage::AddRecent(std::size_t limit, AlbumChoice* chosen) {
  std::uint32_t ids[kMaxRecentIds] = {};
  const int n = collection_->Database() ? collection_->Database()->GetRecentIds(ids, kMaxRecentIds) : 0;
  std::unordered_set<const AlbumRef*> taken;
  for (int i = 0; i < n && chosen->size() < limit; ++i) AddAlbumOfDisc(ids[i], chosen, &taken);
}

// Sorts in three steps: make a key per album, sort a list of positions by those keys, then rebuild
// the album list in that order. Reading the records first means the comparison touches no records,
// however often std::sort calls it.
void CCollectionPage::SortAlbums(const std::vector<SortField>& fields, AlbumChoice* albums) {
  ICatalogDatabase* db = Database();
  struct Key {
    // Both vectors are indexed by sort field, and a field fills only one of them: texts for text
    // fields, numbers for the rest. The other slot keeps its empty or zero default.
    std::vector<std::string> texts;
    std::vector<std::int32_t> numbers;
  };
  // Keys are made once per album and field, before the sort; they belong to this page alone, so
  // sorts of pages on other threads never meet.
  std::vector<Key> keys(albums->size());
  for (std::size_t k = 0; k < albums->size(); ++k) {
    const std::vector<plat::DWORD>& ids = (*albums)[k]->discs;
    // Holds the references to the records while the readers, which are made from raw pointers, are
    // in use. Being declared first, it is destroyed after them.
    std::vector<plat::ComPtr<ICatalogRecord>> records;
    std::vector<CFieldReader> readers;
    for (std::size_t d = 0; d < ids.size() && int(d) < kMaxAlbumDiscs; ++d) {
      plat::ComPtr<ICatalogRecord> record;
      const plat::HRESULT hr = db->GetRecord(2, ids[d], 0, record.ReleaseAndGetAddressOf());
      if (plat::FAILED(hr)) FailDatabase(hr, "An album to sort could not be read");
      records.push_back(record);
      readers.emplace_back(record.Get(), ids[d]);
    }
    // Pointers are gathered only once all readers exist, because a growing vector may move its
    // elements and leave earlier pointers dangling.
    std::vector<const CFieldReader*> pointers;
    for (const CFieldReader& r : readers) pointers.push_back(&r);
    Key& key = keys[k];
    key.texts.resize(fields.size());
    key.numbers.resize(fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].text) {
        FormatSetFieldValue(&key.texts[f], int(pointers.size()), pointers.data(), fields[f].code, "");
      } else if (fields[f].code == kFieldAlbumTime) {
        // Playing time is the sum over the album's discs: two discs of 2400 and 1800 seconds sort
        // as 4200.
        key.numbers[f] = SumTrackSeconds(int(pointers.size()), pointers.data());
      } else if (!pointers.empty()) {
        // Other numbers come from the first disc alone. An album without discs keeps 0.
        key.numbers[f] = pointers[0]->GetInt(fields[f].code, 0, 0);
      }
    }
  }
  plat::HRESULT compareFailure = plat::S_OK;
  // Positions are sorted, not the albums themselves, so that keys[a] stays matched to its album.
  // An order of 2, 0, 1 puts the third album first.
  std::vector<std::size_t> order(albums->size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // The first field that differs decides; later fields only break ties. Equal keys return false
    // both ways round, which std::sort requires of its comparison.
    for (std::size_t f = 0; f < fields.size(); ++f) {
      int c = 0;
      if (fields[f].text) {
        const plat::HRESULT hr = db->CompareA(keys[a].texts[f].c_str(), keys[b].texts[f].c_str(), 0, &c);
        // The comparison does not throw in the middle of the sort. It remembers the first failure
        // and lets strcmp answer, and the failure is raised once std::sort has returned.
        if (plat::FAILED(hr)) {
          if (plat::SUCCEEDED(compareFailure)) compareFailure = hr;
          c = std::strcmp(keys[a].texts[f].c_str(), keys[b].texts[f].c_str());
        }
      } else {
        c = CompareFieldNumbers(fields[f].code, keys[a].numbers[f], keys[b].numbers[f]);
      }
      if (c != 0) return c < 0;
    }
    return false;
  });
  if (plat::FAILED(compareFailure)) FailDatabase(compareFailure, "Albums could not be compared");
  AlbumChoice sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back((*albums)[i]);
  albums->swap(sorted);
}

// A flag goes onto albumBegun_ whether or not albums were found, so each end tag has one to pop;
// false records that there is no loop to remove with it.
plat::BOOL CCollectionPage::BeginAlbumLoop(int argc, char** argv) {
  AlbumChoice chosen = SelectAlbums(argc, argv);
  // Taken before the list is moved away, and also set to 0 for an empty selection. The value
  // outlives the loop, so the album count tag reports the loop begun last.
  albumCount_ = std::uint32_t(chosen.size());
  if (chosen.empty()) {
    albumBegun_.push_back(false);
    return plat::FALSE;
  }
  PushAlbumLoop(std::move(chosen));
  albumBegun_.push_back(true);
  return plat::TRUE;
}

// The new context gets the group that is current now. Expects at least one album, because
// LoadAlbum reads the first one straight away; BeginAlbumLoop returns before this for an empty
// list.
void CCollectionPage::PushAlbumLoop(AlbumChoice albums) {
  auto loop = std::make_unique<AlbumLoop>();
  loop->albums = std::move(albums);
  loop->context = std::make_unique<CAlbumContext>(GetLinkBuilder(), exportOptions_, CurrentGroup(), UsesElementSyntax());
  loop->context->ShareOutputOf(*this);
  // Stays valid after the move below, since moving a unique_ptr does not move the loop it owns.
  AlbumLoop* raw = loop.get();
  albumLoops_.push_back(std::move(loop));
  LoadAlbum(raw);
}

// Replaces the discs of the loop with those of albums[current]. Runs once when the loop is pushed
// and again at each step, so only the current album's records are held by the loop.
void CCollectionPage::LoadAlbum(AlbumLoop* loop) {
  loop->entries.clear();
  loop->opened.clear();
  // The context forgets the old album before its records go.
  loop->context->SetAlbum(Database(), nullptr, 0);
  const std::vector<plat::DWORD>& ids = loop->albums[loop->current]->discs;
  for (std::size_t d = 0; d < ids.size() && int(d) < kMaxAlbumDiscs; ++d) {
    // A record the collection hands over is used as it is; the database is asked only when none
    // comes.
    plat::ComPtr<ICatalogRecord> record = collection_->TakeOpenedRecord(ids[d]);
    const plat::HRESULT hr = record ? plat::S_OK : Database()->GetRecord(2, ids[d], 0, record.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr)) FailDatabase(hr, "An album of the list could not be read");
    // The entry holds a bare pointer, and the reference that keeps the record alive goes into
    // opened. The two vectors must be filled and cleared together.
    loop->entries.push_back(DiscEntry{record.Get(), ids[d]});
    loop->opened.push_back(std::move(record));
  }
  // Called after the last push_back, because the context gets the address of the entries and a
  // growing vector would move them.
  loop->context->SetAlbum(Database(), loop->entries.data(), int(loop->entries.size()));
}

// Pops the flag of the innermost album tag, and the loop only if that tag opened one. Without
// this, an empty selection nested in an album loop would close the outer loop.
void CCollectionPage::EndAlbumLoop() {
  if (albumBegun_.empty()) return;
  const bool pushed = albumBegun_.back();
  albumBegun_.pop_back();
  if (pushed && !albumLoops_.empty()) albumLoops_.pop_back();
}

// ---- Groups ----

std::optional<std::string> CCollectionPage::GroupTitle(std::uint32_t code, const plat::VARIANT& value,
                                                       bool overview) const {
  // In the overview the value is a number whose low 16 bits are the initial. 65 gives "A", 48 (the
  // character '0') the digit group, 0 the empty group and 0xFFFE the group of other names. A value
  // that cannot be read as a number joins that last group.
  if (overview) {
    plat::Variant number;
    if (plat::FAILED(plat::VariantChangeType(&number, &value, 0, plat::VT_I4))) return plat::LoadString(kStrOtherInitial);
    // Bits above the low 16 are ignored: 0x10041 is read as 0x41, the letter A.
    const std::uint32_t initial = std::uint32_t(number.lVal) & 0xFFFF;
    if (initial == 0) return plat::LoadString(kStrEmptyInitial);
    if (initial == '0') return plat::LoadString(kStrDigitInitial);
    if (initial == 0xFFFE) return plat::LoadString(kStrOtherInitial);
    std::string letter;
    plat::AppendUtf8(letter, char32_t(initial));
    return letter;
  }
  switch (value.vt) {
    case plat::VT_EMPTY:
      // No title at all differs from an empty one: BuildGroups uses it to move the group to the
      // end.
      return std::nullopt;
    case plat::VT_I4: {
      // A group of a date shows the date, not the number it is packed into.
      if (!IsPackedDateField(code)) return std::to_string(value.lVal);
      std::string date;
      vlmimg::FormatPackedDate(static_cast<plat::DWORD>(value.lVal), date);
      return date;
    }
    case plat::VT_BSTR:
      // The title is kept as plain text and escaped only when the tag writes it.
      return plat::Variant(value).ToUtf8();
    default:
      return std::string("?");
  }
}

// Makes one group per distinct value that has discs in this collection. Returns null for an
// unknown field, a page without a collection or a failed query; BeginGroupLoop treats these like a
// list without groups.
std::unique_ptr<CCollectionPage::GroupList> CCollectionPage::BuildGroups(const char* fieldName, bool overview) {
  const DiscFieldRow* row = FindDiscField(fieldName);
  if (!row || !collection_) return nullptr;
  DistinctAnswer answer;
  if (plat::FAILED(QueryDistinct(Database(), row->code, overview ? kIndexInitials : 0, &answer))) return nullptr;
  // The collection has to be built before its disc ids are read.
  collection_->Build();
  const std::vector<plat::DWORD>& discs = collection_->DiscIds();
  auto list = std::make_unique<GroupList>();
  std::optional<GroupEntry> untyped;
  for (int v = 0; v < answer.count; ++v) {
    // The values come from the whole catalog, so each id list is cut down to the discs of this
    // collection: ids 2, 5, 9 against a collection of 5 and 7 leave 5. The slot is set to null
    // right after the call, since the destructor of answer would otherwise free the list a second
    // time.
    plat::DWORD* ids = IntersectIdLists(answer.ids[v], discs.data(), int(discs.size()));
    answer.ids[v] = nullptr;  // taken over (and freed when nothing stayed)
    if (!ids) continue;
    // All groups of one list carry the same generation number, which goes up once the list is
    // complete, so groups of different lists can be told apart.
    GroupEntry entry{IdListPtr(ids), GroupTitle(row->code, answer.values[v], overview), groupGeneration_};
    // The first group of values without a type goes last; any further one keeps its place.
    if (!entry.title && !untyped) {
      untyped = std::move(entry);
      continue;
    }
    list->entries.push_back(std::move(entry));
  }
  if (untyped) list->entries.push_back(std::move(*untyped));
  ++groupGeneration_;
  return list;
}

// Follows the same flag scheme as BeginAlbumLoop. groupCount_ becomes 0 when nothing is found, and
// keeps its value after the loop ends.
plat::BOOL CCollectionPage::BeginGroupLoop(const char* fieldName, bool overview) {
  std::unique_ptr<GroupList> list = BuildGroups(fieldName, overview);
  groupCount_ = list ? std::uint32_t(list->entries.size()) : 0;
  if (!list || list->entries.empty()) {
    groupBegun_.push_back(false);
    return plat::FALSE;
  }
  groupLists_.push_back(std::move(list));
  groupBegun_.push_back(true);
  return plat::TRUE;
}

// ---- Saved queries ----

plat::BOOL CCollectionPage::BeginSearchLoop(plat::BOOL* repeat) {
  // An index of 0 or more means a search loop is already running, and a second one inside it is
  // refused because both would share that index.
  if (savedQueryIndex_ >= 0 || !GetLinkBuilder() || !GetLinkBuilder()->SupportsSavedQueries()) return plat::FALSE;
  // The folder is read only when no list is held. EndTagById keeps the list while an album loop is
  // open, so a search loop repeated for each album does not read the folder again.
  if (!savedQueries_) {
    savedQueries_.emplace();
    vlmimg::InitDataFolders(plat::FALSE);
    std::string folder;
    vlmimg::GetQueriesFolder(folder);
    std::error_code ec;
    // The error code form does not throw: a folder that cannot be opened gives an empty list, and
    // an error during the walk ends it with the queries found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Hidden files are dot files here; folders are not queries.
      if (name.empty() || name[0] == '.' || !plat::EqualsAsciiNoCase(it->path().extension().string(), ".tkq")) continue;
      // Has its own error code because ec ends the walk; a single entry whose type cannot be read
      // is merely skipped.
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      // The full path is for the link, the name without its extension is the title shown.
      savedQueries_->push_back({it->path().string(), it->path().stem().string()});
    }
  }
  // With no queries the tag still counts as handled, but the index stays -1 and *repeat is not
  // set.
  if (!savedQueries_->empty()) {
    savedQueryIndex_ = 0;
    *repeat = plat::TRUE;
  }
  return plat::TRUE;
}

// ---- Catalog facts ----

void CCollectionPage::LoadSyncFacts() {
  // The facts are read once per page object, on the first tag that needs them. The flag is set
  // before the read, so a failed attempt is not repeated by later tags and the members keep their
  // initial values.
  if (syncFactsRead_) return;
  syncFactsRead_ = true;
  ICatalogDatabase* db = Database();
  if (!db) return;
  plat::ComPtr<ICatalogRecord> settings;
  if (plat::FAILED(db->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf())) || !settings) return;
  plat::Variant value;
  // A setting is taken only if it has the expected type; otherwise its member stays as it was.
  if (plat::SUCCEEDED(settings->GetField(HashFieldName("db_opts\\sync_login"), 0, &value)) && value.vt == plat::VT_BSTR)
    syncLogin_ = value.ToUtf8();
  // Frees the previous content before the variant is used as an output again.
  value.Clear();
  if (plat::SUCCEEDED(settings->GetField(HashFieldName("db_opts\\last_bkp_date"), 0, &value)) && value.vt == plat::VT_I4)
    lastBackupTime_ = value.lVal;
  value.Clear();
  if (plat::SUCCEEDED(settings->GetField(HashFieldName("db_opts\\sync_date"), 0, &value)) && value.vt == plat::VT_I4)
    lastSyncTime_ = value.lVal;
}

// Turns a stored time in seconds into wording by elapsed time, with 0 meaning that nothing has
// happened yet. 120 seconds give 2 minutes, 3599 give 59, 3600 the single hour, 7200 give 2 hours
// and 86400 yesterday, which therefore means 24 to 48 hours ago and not the calendar day.
std::string CCollectionPage::FormatElapsed(std::int64_t stored, std::int64_t now) {
  if (stored == 0) return plat::LoadString(kStrNever);
  const std::int64_t s = now - stored;
  // A stored time later than now gives a negative difference and also ends up here.
  if (s <= 119) return plat::LoadString(kStrJustNow);
  if (s < 3600) return plat::FormatPlaceholders(plat::LoadString(kStrMinutesAgo), std::to_string(s / 60));
  if (s < 7200) return plat::LoadString(kStrHourAgo);
  if (s < 86400) return plat::FormatPlaceholders(plat::LoadString(kStrHoursAgo), std::to_string(s / 3600));
  if (s < 172800) return plat::LoadString(kStrYesterday);
  const std::int64_t days = s / 86400;
  std::string text = plat::FormatPlaceholders(plat::LoadString(kStrDaysAgo), std::to_string(days));
  // From the seventh full day (604800 seconds) the text is shown in red. The result is then
  // markup, so callers must not escape it.
  if (days > 6) text = "<span style=\"color: red;\">" + text + "</span>";
  return text;
}

// The result depends only on the tag, the stored time, the clock and the locale. The same tag and
// stored time can therefore give another text later, which is why NoteClockReading keeps all three
// together.
std::string CCollectionPage::ClockText(int tag, std::int64_t stored) {
  switch (tag) {
    case kTagCurDate:
      return QLocale().toString(QDate::currentDate(), QLocale::LongFormat).toStdString();
    case kTagLastBackupDate:
    case kTagZpLastSyncDate:
      return FormatElapsed(stored, std::int64_t(std::time(nullptr)));
    default:
      return {};
  }
}

// Adds a reading to the export's list, if the options supply one. A page that uses the same tag
// repeatedly with the same text adds it once.
void CCollectionPage::NoteClockReading(int tag, std::int64_t stored, const std::string& text) const {
  if (!exportOptions_ || !exportOptions_->clockReadings) return;
  std::vector<PageClockReading>& readings = *exportOptions_->clockReadings;
  PageClockReading reading{tag, stored, text};
  if (std::find(readings.begin(), readings.end(), reading) == readings.end()) readings.push_back(std::move(reading));
}

std::string CCollectionPage::FormatFileSize(std::uint64_t bytes) {
  // Kilobytes are rounded down, so 1023 bytes show as 0 and 1048576 as 1024; one byte more
  // switches to megabytes.
  if (bytes <= 1048576) return plat::FormatPlaceholders(plat::LoadString(kStrKilobytes), std::to_string(bytes / 1024));
  return plat::FormatPlaceholders(plat::LoadString(kStrMegabytes), FormatMegabytesExact(bytes));
}

// Returns the field name a style variable holds, or null without a style, for an unknown variable,
// one of another type or an empty text. The pointer belongs to the style model, so it must not be
// freed.
const char* CCollectionPage::StyleFieldName(const char* variable) const {
  if (!exportOptions_ || !exportOptions_->styleModel) return nullptr;
  const vlmimg::StyleNode* node =
      vlmimg::FindStyleVariable(variable, int(std::strlen(variable)), exportOptions_->styleModel);
  if (!node || node->type != vlmimg::kStyleField || !node->text || !*node->text) return nullptr;
  return node->text;
}

std::string CCollectionPage::FieldLabel(const char* fieldName, bool keepCustomCase, bool* found) {
  *found = false;
  // *found separates an unknown field from a label that happens to be empty.
  const DiscFieldRow* row = FindDiscField(fieldName);
  if (!row) return {};
  *found = true;
  // The artist sort field is shown under the artist's label.
  const DiscFieldRow* labelRow = row->code == kFieldArtistSort ? FindDiscField("artist") : row;
  std::string label;
  GetViewFieldLabel(&label, labelRow->label, Database(), &customPages_);
  // Labels are lowered for use inside a sentence, ASCII letters only. A custom field keeps its
  // spelling when the caller asks: the field name tag does, the group field name tag does not.
  if (!(keepCustomCase && FindCustomFieldIndex(row->code) >= 0)) label = plat::AsciiLowered(label);
  return EscapeHtmlText(label);
}

// The return value says that the tag was recognised, and *repeat says that there is a body to run.
// An unanswered link writes nothing and leaves *repeat alone.
plat::BOOL CCollectionPage::OpenLink(plat::BOOL answered, const std::string& markup, plat::BOOL* repeat) {
  if (answered) {
    Write(markup);
    *repeat = plat::TRUE;
  }
  return plat::TRUE;
}

// ---- Tags ----

plat::BOOL CCollectionPage::GetTagTextById(int id, std::string& text) {
  // Inside an album loop the album is asked first, and the page answers only what the album
  // declines. The text is cleared afterwards so that nothing from a declined attempt remains.
  if (CAlbumContext* album = InnerAlbumContext())
    if (album->GetTagTextById(id, text)) return plat::TRUE;
  text.clear();
  switch (id) {
    case kTagGroupField: {
      const GroupEntry* group = CurrentGroup();
      if (!group) return plat::FALSE;
      // A group without a title answers with an empty text and not with a refusal.
      if (group->title) text = EscapeHtmlText(*group->title);
      return plat::TRUE;
    }
    case kTagGroupCount:
      text = std::to_string(groupCount_);
      return plat::TRUE;
    case kTagGroupFieldName: {
      const char* field = StyleFieldName("v4_groupfield");
      bool found = false;
      if (field) text = FieldLabel(field, false, &found);
      return found ? plat::TRUE : plat::FALSE;
    }
    case kTagAlbumCount:
      text = std::to_string(albumCount_);
      return plat::TRUE;
    case kTagTotalVolumes:
      // The count is only meaningful once the collection is built.
      if (collection_) collection_->Build();
      text = std::to_string(collection_ ? int(collection_->DiscCount()) : 0);
      return plat::TRUE;
    case kTagCurDate:
      text = ClockText(kTagCurDate, 0);
      NoteClockReading(kTagCurDate, 0, text);
      return plat::TRUE;
    case kTagDataFileName:
      if (collection_ && collection_->Database()) text = EscapeHtmlText(collection_->Database()->Path());
      return plat::TRUE;
    case kTagDataFileSize: {
      struct stat st {};
      // Anything but a regular file that can be examined leaves the text empty, though the tag
      // still counts as answered.
      if (collection_ && collection_->Database() && ::stat(collection_->Database()->Path().c_str(), &st) == 0 &&
          S_ISREG(st.st_mode))
        text = FormatFileSize(std::uint64_t(st.st_size));
      return plat::TRUE;
    }
    case kTagLastBackupDate:
      // Must come before the stored time is used, or the tag would report that no backup has been
      // made.
      LoadSyncFacts();
      text = ClockText(kTagLastBackupDate, lastBackupTime_);
      NoteClockReading(kTagLastBackupDate, lastBackupTime_, text);
      return plat::TRUE;
    case kTagZpLastSyncDate:
      LoadSyncFacts();
      text = ClockText(kTagZpLastSyncDate, lastSyncTime_);
      NoteClockReading(kTagZpLastSyncDate, lastSyncTime_, text);
      return plat::TRUE;
    case kTagZpUserName:
      LoadSyncFacts();
      text = EscapeHtmlText(syncLogin_);
      return plat::TRUE;
    case kTagCharset:
      // One call writes the meta markup into text and yields the charset declared for the page, so
      // the two agree.
      DeclareCharset(FormatCharsetMeta(&text, Database(), 0));
      return plat::TRUE;
    case kTagCss:
      if (GetLinkBuilder()) GetLinkBuilder()->StyleSheet(this, &text);
      return plat::TRUE;
    case kTagOwnerName:
      if (GetLinkBuilder()) text = EscapeHtmlText(GetLinkBuilder()->OwnerName());
      return plat::TRUE;
    case kTagSiteTitle:
      text = exportOptions_ && !exportOptions_->siteTitle.empty() ? EscapeHtmlText(exportOptions_->siteTitle)
                                                                  : EscapeHtmlText(plat::LoadString(kStrDefaultSiteTitle));
      return plat::TRUE;
    case kTagCustomHead:
      // Markup the user wrote for the head of the exported pages, taken as it is.
      if (exportOptions_) text = exportOptions_->customHead;
      return plat::TRUE;
    case kTagSearchName:
      // Outside a search loop there is no current query and the tag is refused.
      if (!savedQueries_ || savedQueryIndex_ < 0 || std::size_t(savedQueryIndex_) >= savedQueries_->size())
        return plat::FALSE;
      text = EscapeHtmlText((*savedQueries_)[std::size_t(savedQueryIndex_)].title);
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

plat::BOOL CCollectionPage::GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) {
  if (CAlbumContext* album = InnerAlbumContext())
    if (album->GetTagTextWithArgs(id, argc, argv, text)) return plat::TRUE;
  text.clear();
  // The page itself answers a single tag with arguments, and only when it has exactly one.
  if (id != kTagFieldName || argc != 1) return plat::FALSE;
  bool found = false;
  text = FieldLabel(argv[0], true, &found);
  return found ? plat::TRUE : plat::FALSE;
}

// An album can only settle a condition as true; its false passes the question on to the page.
plat::BOOL CCollectionPage::EvaluateConditionById(int id) {
  if (CAlbumContext* album = InnerAlbumContext())
    if (album->EvaluateConditionById(id)) return plat::TRUE;
  switch (id) {
    case kTagZpUserName:
      LoadSyncFacts();
      return syncLogin_.empty() ? plat::FALSE : plat::TRUE;
    case kTagCss: {
      // The markup is thrown away. The condition only needs to know whether a style sheet link can
      // be made.
      std::string markup;
      return GetLinkBuilder() ? GetLinkBuilder()->StyleSheet(this, &markup) : plat::FALSE;
    }
    default:
      return plat::FALSE;
  }
}

// Here the order is reversed compared with tag texts: the page looks at the tag first and the
// album gets what is left, because loops and page links are run by the page.
plat::BOOL CCollectionPage::BeginTagById(int id, plat::BOOL* repeat) {
  CLinkBuilder* links = GetLinkBuilder();
  std::string markup;
  switch (id) {
    case kTagAlbum: {
      // An album tag without arguments behaves like "all" with the two sort fields of the style,
      // and is refused if either is missing.
      const char* first = StyleFieldName("v4_sortfield1");
      const char* second = StyleFieldName("v4_sortfield2");
      if (!first || !second) return plat::FALSE;
      char all[] = "all";
      // The arguments must be writable char pointers, so the names are copied into strings that
      // live until BeginAlbumLoop returns.
      std::string f1 = first, f2 = second;
      char* args[] = {all, f1.data(), f2.data(), nullptr};
      *repeat = BeginAlbumLoop(3, args);
      return plat::TRUE;
    }
    case kTagGroup: {
      const char* field = StyleFieldName("v4_groupfield");
      if (!field) return plat::FALSE;
      *repeat = BeginGroupLoop(field, false);
      return plat::TRUE;
    }
    case kTagSearch:
      return BeginSearchLoop(repeat);
    case kTagSearchLink: {
      if (!savedQueries_ || savedQueryIndex_ < 0 || std::size_t(savedQueryIndex_) >= savedQueries_->size() || !links)
        return plat::FALSE;
      if (links->SavedQueryLink((*savedQueries_)[std::size_t(savedQueryIndex_)].path.c_str(), &markup) &&
          !markup.empty()) {
        Write(markup);
        *repeat = plat::TRUE;
      } else {
        // Unlike OpenLink, a query without a link still writes an opening anchor, one without an
        // address.
        Write("<a>");
      }
      return plat::TRUE;
    }
    case kTagRootPageLink:
      return links ? OpenLink(links->RootLink(&markup), markup, repeat) : plat::FALSE;
    case kTagHomePageLink:
      return links ? OpenLink(links->HomeLink(&markup), markup, repeat) : plat::FALSE;
    case kTagGroupPageLink:
      if (const GroupEntry* group = CurrentGroup())
        return links ? OpenLink(links->GroupLink(*group, &markup), markup, repeat) : plat::FALSE;
      // Outside a group the tag is not refused yet; the album context below gets a chance to
      // answer. EndTagById makes the same choice.
      break;
    case kTagZpWebLink: {
      LoadSyncFacts();
      if (syncLogin_.empty() || !links) return plat::FALSE;
      // The login is encoded because it becomes one segment of the path, where a slash or a
      // question mark would change the address.
      const std::string address = "https://" + ServiceHost() + "/users/" + vlmimg::UrlEncode(syncLogin_) + "/";
      return OpenLink(links->WebLink(address.c_str(), &markup), markup, repeat);
    }
    default:
      break;
  }
  if (CAlbumContext* album = InnerAlbumContext()) return album->BeginTagById(id, repeat);
  return plat::FALSE;
}

plat::BOOL CCollectionPage::BeginTagWithArgs(int id, int argc, char** argv, plat::BOOL* repeat) {
  switch (id) {
    case kTagAlbum:
      *repeat = BeginAlbumLoop(argc, argv);
      return plat::TRUE;
    case kTagGroup: {
      // Only the word "overview" as second argument groups by initials; any other word is ignored
      // and gives groups of whole values.
      const bool overview = argc >= 2 && argv[1] && plat::EqualsAsciiNoCase(argv[1], "overview");
      *repeat = BeginGroupLoop(argc >= 1 ? argv[0] : nullptr, overview);
      return plat::TRUE;
    }
    default:
      return plat::FALSE;
  }
}

plat::BOOL CCollectionPage::NextIterationById(int id, int index) {
  switch (id) {
    case kTagAlbum:
      return NextIterationWithArgs(id, 0, nullptr, index);
    case kTagGroup:
      return NextIterationWithArgs(id, 0, nullptr, index);
    case kTagSearch:
      if (!savedQueries_ || savedQueryIndex_ < 0) return plat::FALSE;
      // With 3 queries, index 2 is the last: 2 + 1 is not below 3, so the loop ends and the index
      // stays until the end tag resets it.
      if (std::size_t(savedQueryIndex_) + 1 >= savedQueries_->size()) return plat::FALSE;
      ++savedQueryIndex_;
      return plat::TRUE;
    default:
      break;
  }
  if (CAlbumContext* album = InnerAlbumContext()) return album->NextIterationById(id, index);
  return plat::FALSE;
}

// The arguments are ignored, since the loop on top of the stack already holds its selection and
// position.
plat::BOOL CCollectionPage::NextIterationWithArgs(int id, int, char**, int) {
  if (id == kTagAlbum) {
    AlbumLoop* loop = InnerAlbumLoop();
    // A false flag means the innermost tag opened no loop, so the loop on top belongs to an outer
    // tag and must not be advanced.
    if (!loop || albumBegun_.empty() || !albumBegun_.back()) return plat::FALSE;
    if (loop->current + 1 >= loop->albums.size()) return plat::FALSE;
    ++loop->current;
    LoadAlbum(loop);
    return plat::TRUE;
  }
  if (id == kTagGroup) {
    GroupList* list = InnerGroupList();
    if (!list || groupBegun_.empty() || !groupBegun_.back()) return plat::FALSE;
    if (list->current + 1 >= list->entries.size()) return plat::FALSE;
    ++list->current;
    return plat::TRUE;
  }
  return plat::FALSE;
}

void CCollectionPage::EndTagById(int id) {
  switch (id) {
    case kTagAlbum:
      EndAlbumLoop();
      return;
    case kTagGroup:
      EndTagWithArgs(id, 0, nullptr);
      return;
    case kTagSearch:
      // Inside an album loop the list is kept for the next album; elsewhere it is dropped and the
      // folder is read again next time.
      if (albumLoops_.empty()) savedQueries_.reset();
      savedQueryIndex_ = -1;
      return;
    case kTagSearchLink:
    case kTagRootPageLink:
    case kTagHomePageLink:
    case kTagZpWebLink:
      WriteLinkEnd();
      return;
    case kTagGroupPageLink:
      // Must match BeginTagById: in a group the page opened the link and closes it, otherwise the
      // album did and the call goes on to its context.
      if (CurrentGroup()) {
        WriteLinkEnd();
        return;
      }
      break;
    default:
      break;
  }
  if (CAlbumContext* album = InnerAlbumContext()) album->EndTagById(id);
}

void CCollectionPage::EndTagWithArgs(int id, int, char**) {
  if (id == kTagAlbum) {
    EndAlbumLoop();
  } else if (id == kTagGroup) {
    // Pops the flag and, only if it is true, the list. The list RunGroupPage sets up has no flag
    // and so stays for the whole run.
    if (groupBegun_.empty()) return;
    const bool pushed = groupBegun_.back();
    groupBegun_.pop_back();
    if (pushed && !groupLists_.empty()) groupLists_.pop_back();
  }
}

}  // namespace tarvik
