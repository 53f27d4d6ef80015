#include "vlmapi/collection_serializer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "appservices/api_log.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "vlmapi/album_elements.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/links_list.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/service_host.h"
#include "vlmapi/sync_state.h"
#include "vlmapi/text_conversion.h"
#include "vlmimg/date_format.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/lineup.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {
namespace {

using plat::DWORD;

constexpr DWORD kArtistTypeCode = 0x226D2588;
constexpr DWORD kArtistCountryCode = 0xBB6BF04A;
constexpr DWORD kDateFormedCode = 0xA7D28833;
constexpr DWORD kDateDisbandedCode = 0x79CDEE74;
constexpr DWORD kLineupCode = 0x0007ABA3;

struct LookupListElement {
  const char* list;
  const char* item;
  DWORD code;
  const char* modifiedKey;
};
constexpr LookupListElement kLookupListElements[] = {
    {"Formats", "Format", 0xAB621BC9, "t_user_formats"},
    {"Categories", "Category", 0x1600323E, "t_user_categories"},
    {"Genres", "Genre", 0xAD003362, "t_user_genres"},
    {"Statuses", "Status", 0x14197ED0, "t_user_stati"},
    {"Locations", "Location", 0x7216F2F9, "t_user_locations"},
    {"Sources", "Source", 0x1451944B, "t_user_rsrc"},
    {"Generations", "Generation", 0xEAF021A0, "t_user_rgen"},
    {"Qualities", "Quality", 0x11217F83, "t_user_rqual"},
    {"Conditions", "Condition", 0xA60A6830, "t_user_conditions"},
    {"Packagings", "Packaging", 0x65BE1BEE, "t_user_packagings"},
};

std::string Text(const CRecordRef& record, DWORD code) {
  std::string text;
  record.GetText(&text, code, 0, "");
  return text;
}

// The set key text: artist|composer|title|format|set size.
std::string SetKeyTextOf(const CRecordRef& record, int setSize) {
  return Text(record, kAlbumArtistCode) + "|" + Text(record, kAlbumComposerCode) + "|" + Text(record, kAlbumTitleCode) +
         "|" + Text(record, kAlbumFormatCode) + "|" + std::to_string(setSize);
}

// Frees a block of BSTRs the engine handed out.
struct BstrBlock {
  plat::BSTR* names = nullptr;
  DWORD count = 0;
  ~BstrBlock() {
    for (DWORD i = 0; i < count; ++i) plat::SysFreeString(names[i]);
    plat::CoTaskMemFree(names);
  }
};
struct NameRowBlock {
  tarvik::ArtistNameOut* rows = nullptr;
  DWORD count = 0;
  ~NameRowBlock() {
    for (DWORD i = 0; i < count; ++i) plat::SysFreeString(rows[i].name);
    plat::CoTaskMemFree(rows);
  }
};

// Tries before a source that keeps giving ids already taken counts as broken: with 64 random
// bits, even one repeat is beyond any catalog's luck.
constexpr int kOnlineIdAttempts = 16;

// A new online id that `taken` does not know. Without random bytes there is none to give: an album
// under an empty or made-up id would clash with others on the service, so the run stops instead.
template <class Taken>
std::string NewOnlineId(Taken&& taken) {
  for (int attempt = 0; attempt < kOnlineIdAttempts; ++attempt) {
    std::string id;
    MakeRandomHexId(&id);
    if (id.empty()) break;
    if (!taken(id)) return id;
  }
  throw vlmimg::COleException(plat::E_FAIL, "no random bytes for a new online id");
}

// An online id as a fixed key for sorting and hashing (ids are at most 16 characters).
using OnlineIdKey = std::array<char, 16>;
OnlineIdKey KeyOf(const char* id) {
  OnlineIdKey key{};
  std::memcpy(key.data(), id, strnlen(id, key.size()));
  return key;
}
OnlineIdKey KeyOf(const std::string& id) { return KeyOf(id.c_str()); }
OnlineIdKey KeyOf(const OnlineIdText& id) { return KeyOf(id.c_str()); }

// The ids given to the groups so far, as the items that hold them: an open-addressed table of item
// positions, sized once for all groups, so that a large catalog costs four bytes a slot and no
// copy of any id. An item's id must not change while the table holds it.
class OnlineIdSet {
 public:
  OnlineIdSet(const std::vector<AlbumSyncItem>& items, std::size_t capacity) : items_(items) {
    std::size_t size = 16;
    while (size < capacity * 2) size *= 2;
    slots_.assign(size, 0);
  }
  template <class Id>
  bool Holds(const Id& id) const {
    return slots_[Find(KeyOf(id))] != 0;
  }
  void Insert(std::size_t item) {
    const OnlineIdKey key = KeyOf(items_[item].onlineId);
    if (key == OnlineIdKey{}) return;
    std::uint32_t& slot = slots_[Find(key)];
    if (slot != 0) return;
    slot = static_cast<std::uint32_t>(item + 1);
    // A run inserts at most one id per group; keep the load at half all the same.
    if (++count_ * 2 > slots_.size()) Grow();
  }

 private:
  static std::size_t Hash(const OnlineIdKey& key) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, key.data(), 8);
    std::memcpy(&b, key.data() + 8, 8);
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (a >> 29) ^ (b >> 31));
  }
  // The slot of the key, or the empty slot where it would go.
  std::size_t Find(const OnlineIdKey& key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Hash(key) & mask;
    while (slots_[i] != 0 && KeyOf(items_[slots_[i] - 1].onlineId) != key) i = (i + 1) & mask;
    return i;
  }
  void Grow() {
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    for (const std::uint32_t item : old)
      if (item != 0) slots_[Find(KeyOf(items_[item - 1].onlineId))] = item;
  }
  const std::vector<AlbumSyncItem>& items_;
  std::vector<std::uint32_t> slots_;
  std::size_t count_ = 0;
};

std::string Utf8Of(const plat::BSTR text) {
  return text ? plat::Utf16ToUtf8(std::u16string_view(text, plat::SysStringLen(text))) : std::string();
}

}  // namespace

CRecordRef OpenAlbumRecord(tarvik::ICatalogDatabase* database, DWORD id) {
  CRecordRef ref;
  if (!database) return ref;
  if (plat::SUCCEEDED(database->GetRecord(kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf())) &&
      ref.record) {
    ref.id = id;
  } else {
    ref.record.Reset();
  }
  return ref;
}

CCollectionXmlWriter::CCollectionXmlWriter(XmlOutput* output, plat::UINT codePage, tarvik::ICatalogDatabase* database,
                                           CSettingsRecord* settings)
    : CXmlWriter(output, codePage), database_(database), settings_(settings) {}

CCollectionXmlWriter::~CCollectionXmlWriter() {
  sectionScope_.reset();
  albumsScope_.reset();
  collectionScope_.reset();
}

// ---- Hooks ----

const char* CCollectionXmlWriter::GetSectionName(int index) { return index == 0 ? "All" : nullptr; }
plat::BOOL CCollectionXmlWriter::SelectAlbum(int, AlbumSyncItem*, int, plat::BOOL*) { return 1; }
plat::BOOL CCollectionXmlWriter::WantLookupLists() { return 1; }
CSettingsRecord* CCollectionXmlWriter::GetSettings() { return settings_; }
plat::BOOL CCollectionXmlWriter::WriteDeletedSection() { return 0; }
int CCollectionXmlWriter::GetRecordFlags(const CRecordRef&) { return 0; }
plat::BOOL CCollectionXmlWriter::OnOnlineIdDropped(const char*) { return 0; }
plat::BOOL CCollectionXmlWriter::IsChunkFull() { return 0; }
void CCollectionXmlWriter::StartNewChunk() {}
plat::BOOL CCollectionXmlWriter::ForceCoverUpload() { return 1; }
plat::BOOL CCollectionXmlWriter::WantCoverImages() { return 0; }
plat::BOOL CCollectionXmlWriter::AddCover(const CRecordRef&, const char*, const char*, std::string*) { return 0; }
plat::BOOL CCollectionXmlWriter::IsCoverCandidate(const CRecordRef&, const char*) { return 0; }
void CCollectionXmlWriter::WithdrawCover(const std::string& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}
plat::HRESULT CCollectionXmlWriter::ReadyToRun() { return plat::S_OK; }

void CCollectionXmlWriter::StoreOnlineId(DWORD recordId, const std::string& onlineId) {
  CRecordRef record = OpenAlbumRecord(database_.Get(), recordId);
  if (!record.record) {
    qCWarning(lcApi) << "online id" << onlineId.c_str() << "not stored: album" << recordId << "does not open";
    return;
  }
  record.SetText(kOnlineIdCode, 0, onlineId.c_str());
  const plat::HRESULT hr = record.record->Save();
  if (plat::FAILED(hr)) qCWarning(lcApi) << "online id of album" << recordId << "not saved:" << Qt::hex << hr;
}

// ---- Helpers ----

void CCollectionXmlWriter::AddArtistName(const std::string& name) {
  if (name.empty()) return;
  // Most names come again and again and need no conversion: those are known by a hash lookup.
  if (namesAsTheyAre_.count(name)) return;
  char* utf8 = ConvertToXmlUtf8(name.c_str());
  if (utf8) {
    artistNames_.insert(utf8);
    // Only valid UTF-8 comes out unchanged, whatever the code page: its set entry is the name.
    if (name == utf8) namesAsTheyAre_.insert(name);
  }
  std::free(utf8);
}

plat::UINT CCollectionXmlWriter::RecordCodePage(const CRecordRef& record) const {
  const int index = record.GetInt(kCodePageIndexCode, 0, 0);
  int count = 0;
  const vlmimg::HtmlCharset* sets = vlmimg::GetHtmlCharsets(&count);
  if (index <= 0 || index > count || !sets) return GetCodePage();
  const vlmimg::HtmlCharset& row = sets[index - 1];
  if (row.flags & vlmimg::kCharsetSevenBit) return 1252;
  return row.codePage > 0 ? static_cast<plat::UINT>(row.codePage) : GetCodePage();
}

// ---- The run ----

int CCollectionXmlWriter::WriteCollectionXml(CollectionProgressCallback callback, int userValue) {
  albumsSeen_ = 0;
  albumsWritten_ = 0;
  unreadable_ = 0;
  runResult_ = ReadyToRun();
  if (plat::FAILED(runResult_)) return 1;
  if (!database_) {
    runResult_ = plat::E_POINTER;
    return 1;
  }
  const plat::HRESULT batch = database_->BeginBatch();
  int result = 1;
  try {
    result = Run(callback, userValue);
  } catch (...) {
    runResult_ = ExceptionToHResult(std::current_exception());
    qCWarning(lcApi) << "collection run stopped:" << Qt::hex << runResult_;
  }
  sectionScope_.reset();
  albumsScope_.reset();
  collectionScope_.reset();
  items_.clear();
  setKeyTexts_.clear();
  groups_.clear();
  OnRunEnd();
  if (plat::SUCCEEDED(batch)) database_->EndBatch();
  return result;
}

int CCollectionXmlWriter::Run(CollectionProgressCallback callback, int userValue) {
  auto cancelled = [&] { return callback && callback(userValue) == 0; };

  // Every album takes part, however many: the count comes first, then a list that holds them all.
  std::vector<DWORD> ids(1);
  DWORD total = 0;
  plat::HRESULT listed = database_->ListIds(kAlbumRecordKind, 0, 0, ids.data(), &total);
  if (total > 0) {
    ids.resize(total);
    listed = database_->ListIds(kAlbumRecordKind, 0, total, ids.data(), &total);
    ids.resize(std::min<std::size_t>(total, ids.size()));
  } else {
    ids.clear();
  }
  if (plat::FAILED(listed)) {
    if (ids.empty()) {
      runResult_ = listed;
      return 1;
    }
    // Some bucket could not be read while the others were listed: albums may be missing from the
    // list, which must never make them look deleted.
    qCWarning(lcApi) << "catalog listed with damage:" << Qt::hex << listed;
    CountUnreadable();
  }
  if (cancelled()) return 0;

  if (!ReadItems(ids, callback, userValue)) return 0;
  std::stable_sort(items_.begin(), items_.end(), [this](const AlbumSyncItem& a, const AlbumSyncItem& b) {
    if (a.setKey != b.setKey) return a.setKey < b.setKey;
    if (a.setSize != b.setSize) return a.setSize < b.setSize;
    // Only sets carry their text; items of one set size are both sets or both single albums.
    if (a.setSize >= 2) {
      if (const int order = setKeyTexts_[static_cast<std::size_t>(a.setKeyText)].compare(
              setKeyTexts_[static_cast<std::size_t>(b.setKeyText)]))
        return order < 0;
    }
    return a.volume < b.volume;
  });
  // The hash sorts; the whole text decides, since unrelated albums may hash alike.
  for (std::size_t i = 0; i < items_.size();) {
    std::size_t n = 1;
    while (i + n < items_.size() && items_[i].setSize >= 2 && items_[i + n].setKey == items_[i].setKey &&
           items_[i + n].setSize == items_[i].setSize &&
           setKeyTexts_[static_cast<std::size_t>(items_[i + n].setKeyText)] ==
               setKeyTexts_[static_cast<std::size_t>(items_[i].setKeyText)])
      ++n;
    groups_.push_back({i, n});
    i += n;
  }
  AssignOnlineIds();

  OpenCollection();
  // A group whose names are in the set already (written, or collected in an earlier section)
  // needs no second reading unless its cover is wanted.
  std::vector<bool> named(groups_.size(), false);
  for (sectionIndex_ = 0;; ++sectionIndex_) {
    const char* section = GetSectionName(sectionIndex_);
    if (!section) break;
    sectionScope_ = std::make_unique<CXmlElementScope>(*this, section, true);
    bool firstInSection = true;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const Group& group = groups_[g];
      if (cancelled()) return 0;
      if (sectionIndex_ == 0) ++albumsSeen_;
      AlbumSyncItem& first = items_[group.first];
      plat::BOOL coverOnly = 0;
      const plat::BOOL selected = SelectAlbum(sectionIndex_, &first, static_cast<int>(group.count), &coverOnly);
      if (!selected && !coverOnly && named[g]) continue;
      std::vector<CRecordRef> volumes = OpenGroup(group);
      named[g] = true;
      if (selected) {
        SetSomethingWritten();
        if (volumes.empty()) continue;
        const plat::UINT previous = SetXmlCodePage(RecordCodePage(volumes.front()));
        if (!firstInSection && IsChunkFull()) {
          CloseCollection();
          StartNewChunk();
          OpenCollection();
          sectionScope_ = std::make_unique<CXmlElementScope>(*this, section, true);
        }
        firstInSection = false;
        ++albumsWritten_;
        WriteAlbumElement(*this, volumes, first.onlineId.str());
        SetXmlCodePage(previous);
      } else {
        if (volumes.empty()) continue;
        if (coverOnly) WriteArtworkStep(*this, volumes.front(), first.onlineId.str(), true);
        CollectNamesOfUnselected(volumes);
      }
    }
    sectionScope_.reset();
  }
  if (WriteDeletedSection()) SetSomethingWritten();
  albumsScope_.reset();
  WriteArtists();
  if (WantLookupLists()) WriteLookupLists();
  collectionScope_.reset();
  artistNames_.clear();
  namesAsTheyAre_.clear();
  return 1;
}

bool CCollectionXmlWriter::ReadItems(const std::vector<DWORD>& ids, CollectionProgressCallback callback,
                                     int userValue) {
  items_.clear();
  setKeyTexts_.clear();
  items_.reserve(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    CRecordRef record = OpenAlbumRecord(database_.Get(), ids[i]);
    if (!record.record) {
      qCWarning(lcApi) << "album" << Qt::hex << ids[i] << "does not open; left out of the run";
      CountUnreadable();
    } else {
      AlbumSyncItem item;
      item.recordIndex = static_cast<int>(i);
      item.recordId = ids[i];
      item.setSize = std::max(1, record.GetInt(kSetSizeCode, 0, 1));
      item.volume = std::min(item.setSize, std::max(1, record.GetInt(kNumberInSetCode, 0, 1)));
      std::string keyText = SetKeyTextOf(record, item.setSize);
      item.setKey = HashFieldName(keyText);
      // A single album is nobody's partner: its text is never compared.
      if (item.setSize >= 2) {
        item.setKeyText = static_cast<int>(setKeyTexts_.size());
        setKeyTexts_.push_back(std::move(keyText));
      }
      std::string onlineId = Text(record, kOnlineIdCode);
      // An id the service cannot hold (wrong length, not hex) would never be matched again: the
      // album is given a proper one instead.
      if (IsWellFormedOnlineId(onlineId.c_str())) item.onlineId = onlineId;
      item.modified = static_cast<DWORD>(record.GetInt(kModifiedCode, 0, 0));
      item.lastPlayed = static_cast<DWORD>(record.GetInt(kLastPlayedCode, 0, 0));
      item.ratingDate = record.GetInt(kRatingCode, 0, 0) ? static_cast<DWORD>(record.GetInt(kRatingDateCode, 0, 0)) : 0;
      item.flags = GetRecordFlags(record) ? kItemFlagHook : 0;
      items_.push_back(std::move(item));
    }
    if (callback && callback(userValue) == 0) return false;
  }
  return true;
}

void CCollectionXmlWriter::AssignOnlineIds() {
  // Which groups use each id, as the catalog holds them: one flat row per id in use, sorted, since
  // a node and a list per album of a large catalog cost the run more memory than all else it holds.
  std::vector<std::pair<OnlineIdKey, std::size_t>> users;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    for (std::size_t i = groups_[g].first; i < groups_[g].first + groups_[g].count; ++i) {
      if (!items_[i].onlineId.empty()) users.emplace_back(KeyOf(items_[i].onlineId), g);
    }
  }
  std::sort(users.begin(), users.end());
  auto usersOf = [&](const auto& id) {
    const OnlineIdKey key = KeyOf(id);
    return std::equal_range(users.begin(), users.end(), std::pair<OnlineIdKey, std::size_t>(key, 0),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
  };
  auto usedOutside = [&](const OnlineIdText& id, std::size_t g) {
    const auto [from, to] = usersOf(id);
    return std::any_of(from, to, [&](const auto& user) { return user.second != g; });
  };
  OnlineIdSet earlier(items_, groups_.size());
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const std::size_t begin = groups_[g].first;
    const std::size_t end = begin + groups_[g].count;
    // Two albums under one id: the later one gives it up.
    for (std::size_t i = begin; i < end; ++i) {
      if (!items_[i].onlineId.empty() && earlier.Holds(items_[i].onlineId)) items_[i].onlineId.clear();
    }
    AlbumSyncItem& first = items_[begin];
    if (first.onlineId.empty()) {
      const std::string id =
          NewOnlineId([&](const std::string& made) {
            const auto [from, to] = usersOf(made);
            return from != to || earlier.Holds(made);
          });
      first.onlineId = id;
      StoreOnlineId(first.recordId, id);
      for (std::size_t i = begin; i < end; ++i) items_[i].flags |= kItemFlagNewId;
    }
    // The volumes of a set share the first volume's id.
    for (std::size_t i = begin + 1; i < end; ++i) {
      AlbumSyncItem& item = items_[i];
      if (item.onlineId == first.onlineId) continue;
      if (!item.onlineId.empty() && !usedOutside(item.onlineId, g) && OnOnlineIdDropped(item.onlineId.c_str()))
        SetSomethingWritten();
      item.onlineId = first.onlineId;
      StoreOnlineId(item.recordId, first.onlineId.str());
    }
    earlier.Insert(begin);
  }
}

std::vector<CRecordRef> CCollectionXmlWriter::OpenGroup(const Group& group) {
  std::vector<CRecordRef> volumes;
  for (std::size_t i = group.first; i < group.first + group.count; ++i) {
    CRecordRef record = OpenAlbumRecord(database_.Get(), items_[i].recordId);
    if (record.record) {
      volumes.push_back(std::move(record));
    } else {
      CountUnreadable();
    }
  }
  return volumes;
}

void CCollectionXmlWriter::OpenCollection() {
  auto collection = std::make_unique<XmlElement>("Collection");
  collection->AddAttribute("Version", "1.0");
  collectionElement_ = std::move(collection);
  collectionScope_ = std::make_unique<CXmlElementScope>(*this, collectionElement_.get(), false);
  albumsScope_ = std::make_unique<CXmlElementScope>(*this, "Albums", false);
}

void CCollectionXmlWriter::CloseCollection() {
  sectionScope_.reset();
  albumsScope_.reset();
  collectionScope_.reset();
}

void CCollectionXmlWriter::CollectNamesOfUnselected(const std::vector<CRecordRef>& volumes) {
  for (const CRecordRef& volume : volumes) {
    const plat::UINT previous = SetXmlCodePage(RecordCodePage(volume));
    const std::string artist = Text(volume, kAlbumArtistCode);
    const std::string composer = Text(volume, kAlbumComposerCode);
    AddArtistName(artist);
    AddArtistName(composer);
    const int tracks = volume.GetInt(kTrackCountCode, 0, 0);
    for (int t = 1; t <= tracks; ++t) {
      std::string text;
      volume.GetText(&text, kAlbumArtistCode, t, "");
      if (text != artist) AddArtistName(text);
      volume.GetText(&text, kAlbumComposerCode, t, "");
      if (text != composer) AddArtistName(text);
    }
    SetXmlCodePage(previous);
  }
}

void CCollectionXmlWriter::WriteArtists() {
  XmlElement artists("Artists");
  DWORD saved = 0;
  DWORD length = 0;
  if (plat::SUCCEEDED(database_->GetInfo(tarvik::kInfoArtistDictionaryTime, sizeof saved, &saved, &length)))
    artists.AddAttribute("Modified", FormatHex32(saved ? saved : 1).c_str());
  CXmlElementScope artistsScope(*this, &artists, false);
  if (artistNames_.empty()) return;

  BstrBlock displayNames;
  if (plat::FAILED(database_->EnumArtistNames(kAlbumArtistCode, 2, &displayNames.count, &displayNames.names))) return;
  // Names are written as UTF-8 from here on, whatever code page the albums had.
  const plat::UINT previous = SetXmlCodePage(65001);
  for (DWORD i = 0; i < displayNames.count; ++i) {
    NameRowBlock rows;
    if (plat::FAILED(database_->GetArtistNames(kAlbumArtistCode, displayNames.names[i], 0, &rows.count, &rows.rows)))
      continue;
    bool named = false;
    for (DWORD r = 0; r < rows.count && !named; ++r) named = artistNames_.count(Utf8Of(rows.rows[r].name)) > 0;
    if (!named) continue;

    CRecordRef record;
    DWORD artistId = 0;
    if (plat::SUCCEEDED(database_->FindArtist(kAlbumArtistCode, displayNames.names[i], 0, &artistId,
                                              record.record.ReleaseAndGetAddressOf())) &&
        record.record) {
      record.id = artistId;
    } else {
      record.record.Reset();
    }
    XmlElement artist("Artist");
    const int type = record.GetInt(kArtistTypeCode, 0, 0);
    if (type == 1) artist.AddAttribute("IsPerson", "1");
    if (type == 2) artist.AddAttribute("IsBand", "1");
    CXmlElementScope artistScope(*this, &artist, false);

    std::string display;
    std::string sort;
    std::vector<std::string> others;
    for (DWORD r = 0; r < rows.count; ++r) {
      const std::string name = Utf8Of(rows.rows[r].name);
      if ((rows.rows[r].flags & 2) && display.empty()) {
        display = name;
      } else if ((rows.rows[r].flags & 1) && sort.empty()) {
        sort = name;
      } else if (rows.rows[r].flags == 0) {
        others.push_back(name);
      }
    }
    if (display.empty()) display = Utf8Of(displayNames.names[i]);
    TextElement(*this, "Name", display);
    if (sort != display) TextElement(*this, "SortName", sort);
    if (!others.empty()) {
      CXmlElementScope alt(*this, "AltNames", false);
      for (const std::string& name : others) TextElement(*this, "AltName", name);
    }
    if (!record.record) continue;
    TextElement(*this, "Country", Text(record, kArtistCountryCode));
    DateElement(*this, "DateFormed", static_cast<DWORD>(record.GetInt(kDateFormedCode, 0, 0)));
    DateElement(*this, "DateDisbanded", static_cast<DWORD>(record.GetInt(kDateDisbandedCode, 0, 0)));
    plat::Variant lineupValue;
    vlmimg::CLineupArray lineup;
    if (plat::SUCCEEDED(record.record->GetField(kLineupCode, 0, &lineupValue)) &&
        vlmimg::VariantToLineup(&lineupValue, &lineup) && !lineup.empty()) {
      CXmlElementScope lineupScope(*this, "Lineup", false);
      for (const vlmimg::LineupEntry& row : lineup) {
        CXmlElementScope person(*this, "Person", false);
        TextElement(*this, "Name", row.name);
        TextElement(*this, "Role", row.role);
        TextElement(*this, "Period", row.period);
      }
    }
    CLinkEntryArray links;
    if (ReadLinkList(&record, &links) > 0) {
      CXmlElementScope linksScope(*this, "Links", false);
      for (const LinkEntry& link : links) {
        XmlElement element("Link");
        element.AddAttribute("URL", link.url.c_str());
        CXmlElementScope linkScope(*this, &element, true);
        if (!link.name.empty()) {
          linkScope.Flush();
          TextElement(*this, "Name", link.name);
        }
        if (!link.description.empty()) {
          linkScope.Flush();
          CXmlElementScope description(*this, "Description", false);
          WriteCData(link.description.c_str());
        }
      }
    }
  }
  SetXmlCodePage(previous);
}

void CCollectionXmlWriter::WriteLookupLists() {
  CSettingsRecord* settings = GetSettings();
  for (const LookupListElement& list : kLookupListElements) {
    const int modified = settings ? settings->GetSettingInt(kLookupListSection, list.modifiedKey, 0) : 0;
    XmlElement element(list.list);
    element.AddAttribute("Modified", FormatHex32(static_cast<DWORD>(modified)).c_str());
    CXmlElementScope scope(*this, &element, false);
    std::string text;
    GetLookupListText(&text, settings, list.code);
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      CXmlElementScope child(*this, list.item, false);
      if (!item.empty()) WriteText(item.c_str());
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

}  // namespace vlmapi
