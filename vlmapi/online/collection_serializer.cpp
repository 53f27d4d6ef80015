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
#include "online/record_field_reader.h"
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

// The set key text: artist|composer|title|format|set size, into `out`.
void SetKeyTextOf(const RecordFieldReader& record, int setSize, std::string* out) {
  out->clear();
  record.AppendText(out, kAlbumArtistCode);
  *out += '|';
  record.AppendText(out, kAlbumComposerCode);
  *out += '|';
  record.AppendText(out, kAlbumTitleCode);
  *out += '|';
  record.AppendText(out, kAlbumFormatCode);
  *out += '|';
  *out += std::to_string(setSize);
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

// An online id as a fixed key for sorting (ids are at most 16 characters).
using OnlineIdKey = std::array<char, 16>;
OnlineIdKey KeyOf(std::string_view id) {
  OnlineIdKey key{};
  std::memcpy(key.data(), id.data(), std::min(id.size(), key.size()));
  return key;
}
OnlineIdKey KeyOf(const OnlineIdText& id) { return KeyOf(std::string_view(id.c_str())); }
OnlineIdText TextOf(const OnlineIdKey& key) {
  OnlineIdText text;
  text = std::string_view(key.data(), strnlen(key.data(), key.size()));
  return text;
}

// A well-formed id's 16 digits as a number, and which of them are lower-case letters. False for
// anything else.
bool ParseOnlineId(std::string_view id, std::uint64_t* value, std::uint16_t* lowerCase) {
  if (id.size() != 16) return false;
  *value = 0;
  *lowerCase = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = id[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
      *lowerCase |= static_cast<std::uint16_t>(1u << i);
    } else {
      return false;
    }
    *value = *value << 4 | digit;
  }
  return true;
}

// Bits of the given ids' filter (a power of two): four places from the id's number, which is random
// for the ids a run makes. Sixteen bits an album leave a search for one new id in a few hundred.
std::array<std::size_t, 4> FilterBits(std::uint64_t value, std::size_t bits) {
  const std::size_t mask = bits - 1;
  return {static_cast<std::size_t>((value * 0x9E3779B97F4A7C15ull) >> 32) & mask,
          static_cast<std::size_t>((value * 0xC2B2AE3D27D4EB4Full) >> 32) & mask,
          static_cast<std::size_t>((value ^ (value >> 31)) * 0x165667B19E3779F9ull >> 32) & mask,
          static_cast<std::size_t>((value ^ (value >> 29)) * 0xD6E8FEB86659FD93ull >> 32) & mask};
}

// Bits of a sorted row's record index: the row begins a group; the record is a volume of a set of
// two or more (its set size and number are kept aside: a single album's are 1 and 1).
constexpr std::uint32_t kGroupStart = 0x80000000u;
constexpr std::uint32_t kInSet = 0x40000000u;
// The top bit of an original id's position: the id is its group's first item's.
constexpr std::uint32_t kFirstOfGroup = 0x80000000u;

std::string Utf8Of(const plat::BSTR text) {
  return text ? plat::Utf16ToUtf8(std::u16string_view(text, plat::SysStringLen(text))) : std::string();
}

}  // namespace

// ---- Given ids ----

void GivenOnlineIds::Reserve(std::size_t count) {
  std::size_t bits = 4096;
  while (bits < count * 16) bits *= 2;
  if (filter_.size() * 64 >= bits) return;
  filter_.assign(bits / 64, 0);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    for (const std::size_t bit : FilterBits(std::uint64_t{rows_[i].high} << 32 | rows_[i].low, bits))
      filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

void GivenOnlineIds::Add(DWORD recordId, const OnlineIdText& id) {
  std::uint64_t value = 0;
  std::uint16_t lowerCase = 0;
  if (!ParseOnlineId(id.c_str(), &value, &lowerCase)) {
    // Only well-formed ids are given; anything else would come back as another text.
    throw vlmimg::COleException(plat::E_INVALIDARG, "online id not well formed");
  }
  if (lowerCase) lowerCase_.emplace_back(static_cast<std::uint32_t>(rows_.size()), lowerCase);
  rows_.push_back({recordId, static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value)});
  if (filter_.empty()) Reserve(rows_.size());
  for (const std::size_t bit : FilterBits(value, filter_.size() * 64)) filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool GivenOnlineIds::Contains(std::string_view id) const {
  std::uint64_t value = 0;
  std::uint16_t lowerCase = 0;
  if (rows_.empty() || !ParseOnlineId(id, &value, &lowerCase)) return false;
  for (const std::size_t bit : FilterBits(value, filter_.size() * 64))
    if (!(filter_[bit / 64] >> (bit % 64) & 1)) return false;
  const auto high = static_cast<std::uint32_t>(value >> 32);
  const auto low = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].low == low && rows_[i].high == high && LowerCaseOf(i) == lowerCase) return true;
  }
  return false;
}

std::uint16_t GivenOnlineIds::LowerCaseOf(std::size_t row) const {
  const auto at = std::lower_bound(lowerCase_.begin(), lowerCase_.end(), std::make_pair(static_cast<std::uint32_t>(row),
                                                                                       std::uint16_t{0}));
  return at != lowerCase_.end() && at->first == row ? at->second : 0;
}

OnlineIdText GivenOnlineIds::Id(std::size_t i) const {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const std::uint64_t value = std::uint64_t{rows_[i].high} << 32 | rows_[i].low;
  const std::uint16_t lowerCase = LowerCaseOf(i);
  char digits[16];
  for (int d = 0; d < 16; ++d) {
    const unsigned digit = static_cast<unsigned>(value >> (60 - 4 * d)) & 0xF;
    digits[d] = (lowerCase >> d & 1) ? kLower[digit] : kUpper[digit];
  }
  OnlineIdText text;
  text = std::string_view(digits, sizeof digits);
  return text;
}

void GivenOnlineIds::clear() {
  std::deque<Row>().swap(rows_);
  std::vector<std::pair<std::uint32_t, std::uint16_t>>().swap(lowerCase_);
  std::vector<std::uint64_t>().swap(filter_);
}

// ---- What a run holds ----

// A record in the run's order: sorted by set key, set size, the set's whole text, number in set and
// the catalog's order. Eight bytes an album: the albums are read again group by group in this
// order, so nothing else of a record is held between the readings.
struct SortRow {
  DWORD setKey;
  std::uint32_t recordIndex;  // in the id list, with kInSet; kGroupStart once grouped
};

// An online id as the catalog holds it, at its record's place in the order (kFirstOfGroup marks
// a group's first item). Only albums with a well-formed id have one.
struct OriginalId {
  OnlineIdKey key;
  std::uint32_t at;
};

struct CCollectionXmlWriter::RunState {
  std::vector<DWORD> ids;
  std::vector<SortRow> rows;
  // The volumes of sets: their set sizes and numbers, and their keys' texts, since unrelated albums
  // may hash alike. By record index, in the order read.
  struct SetVolume {
    std::uint32_t recordIndex;
    int setSize;
    int volume;
    std::string text;
  };
  std::vector<SetVolume> setVolumes;
  std::vector<OriginalId> originals;       // by place in the order
  std::vector<std::uint32_t> originalsByKey;  // positions in `originals`, by key
  std::size_t groups = 0;
  // What SelectAlbum answered for the sections after the first, asked while the group's records
  // were open for the first: two bits a group and section (selected, cover only).
  int laterSections = 0;
  std::vector<std::uint8_t> laterChoices;
  void SetLaterChoice(std::size_t group, int section, bool selected, bool coverOnly) {
    const std::size_t at = group * static_cast<std::size_t>(laterSections) + static_cast<std::size_t>(section - 1);
    laterChoices[at / 4] |= static_cast<std::uint8_t>(((selected ? 1 : 0) | (coverOnly ? 2 : 0)) << (at % 4 * 2));
  }
  unsigned LaterChoice(std::size_t group, int section) const {
    const std::size_t at = group * static_cast<std::size_t>(laterSections) + static_cast<std::size_t>(section - 1);
    return laterChoices[at / 4] >> (at % 4 * 2) & 3u;
  }

  static std::uint32_t IndexOf(const SortRow& row) { return row.recordIndex & ~(kGroupStart | kInSet); }
  DWORD RecordIdAt(std::size_t position) const { return ids[IndexOf(rows[position])]; }
  // Only for rows with kInSet.
  const SetVolume& SetOf(const SortRow& row) const {
    return *std::lower_bound(setVolumes.begin(), setVolumes.end(), IndexOf(row),
                             [](const SetVolume& s, std::uint32_t index) { return s.recordIndex < index; });
  }
  int SetSizeOf(const SortRow& row) const { return (row.recordIndex & kInSet) ? SetOf(row).setSize : 1; }
  int VolumeOf(const SortRow& row) const { return (row.recordIndex & kInSet) ? SetOf(row).volume : 1; }
  static std::uint32_t PlaceOf(const OriginalId& id) { return id.at & ~kFirstOfGroup; }
  // The originals that hold `key`.
  auto HoldersOf(const OnlineIdKey& key) const {
    return std::equal_range(originalsByKey.begin(), originalsByKey.end(), key,
                            [this](const auto& a, const auto& b) { return KeyAt(a) < KeyAt(b); });
  }
  const OnlineIdKey& KeyAt(std::uint32_t i) const { return originals[i].key; }
  const OnlineIdKey& KeyAt(const OnlineIdKey& key) const { return key; }
};

// Where a walk over the groups stands in the given and original ids, both in the run's order.
struct CCollectionXmlWriter::GroupCursor {
  std::size_t given = 0;
  std::size_t original = 0;
};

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
  // Most names come again and again and need no conversion. A name that is an entry already is valid
  // UTF-8 with nothing XML cannot carry, which the conversion gives back unchanged: it is known.
  if (artistNames_.count(name)) return;
  char* utf8 = ConvertToXmlUtf8(name.c_str());
  if (utf8) {
    artistNames_.insert(utf8);
  }
  std::free(utf8);
}

plat::UINT CCollectionXmlWriter::RecordCodePage(const CRecordRef& record) const {
  const int index = RecordFieldReader(record).Int(kCodePageIndexCode, 0, 0);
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
  given_.clear();
  runResult_ = ReadyToRun();
  if (plat::FAILED(runResult_)) return 1;
  if (!database_) {
    runResult_ = plat::E_POINTER;
    return 1;
  }
  const plat::HRESULT batch = database_->BeginBatch();
  int result = 1;
  try {
    run_ = std::make_unique<RunState>();
    result = Run(callback, userValue);
  } catch (...) {
    runResult_ = ExceptionToHResult(std::current_exception());
    qCWarning(lcApi) << "collection run stopped:" << Qt::hex << runResult_;
  }
  sectionScope_.reset();
  albumsScope_.reset();
  collectionScope_.reset();
  run_.reset();
  OnRunEnd();
  if (plat::SUCCEEDED(batch)) database_->EndBatch();
  return result;
}

int CCollectionXmlWriter::Run(CollectionProgressCallback callback, int userValue) {
  auto cancelled = [&] { return callback && callback(userValue) == 0; };
  RunState& run = *run_;

  // Every album takes part, however many: the count comes first, then a list that holds them all.
  std::vector<DWORD>& ids = run.ids;
  ids.resize(1);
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

  if (!ReadSortRows(callback, userValue)) return 0;
  FormGroups();
  AssignOnlineIds();

  OpenCollection();
  while (GetSectionName(run.laterSections + 1)) ++run.laterSections;
  run.laterChoices.assign((run.groups * static_cast<std::size_t>(run.laterSections) + 3) / 4, 0);
  std::vector<AlbumSyncItem> items;
  for (sectionIndex_ = 0;; ++sectionIndex_) {
    const char* section = GetSectionName(sectionIndex_);
    if (!section) break;
    sectionScope_ = std::make_unique<CXmlElementScope>(*this, section, true);
    bool firstInSection = true;
    GroupCursor cursor;
    std::size_t g = 0;
    for (std::size_t begin = 0; begin < run.rows.size(); ++g) {
      std::size_t end = begin + 1;
      while (end < run.rows.size() && !(run.rows[end].recordIndex & kGroupStart)) ++end;
      const std::size_t groupBegin = begin;
      begin = end;
      if (cancelled()) return 0;
      bool newId = false;
      const OnlineIdText onlineId = GroupOnlineId(groupBegin, end, cursor, &newId);
      plat::BOOL coverOnly = 0;
      plat::BOOL selected = 0;
      std::vector<CRecordRef> volumes;
      if (sectionIndex_ == 0) {
        ++albumsSeen_;
        // Every group is read here, so its items are made from this reading, and the later
        // sections are asked now: their albums are read again only when written or their covers
        // wanted.
        volumes = OpenGroup(groupBegin, end, onlineId, newId, &items);
        selected = SelectAlbum(0, items.data(), static_cast<int>(items.size()), &coverOnly);
        for (int later = 1; later <= run.laterSections; ++later) {
          plat::BOOL laterCover = 0;
          const plat::BOOL laterSelected =
              SelectAlbum(later, items.data(), static_cast<int>(items.size()), &laterCover);
          run.SetLaterChoice(g, later, laterSelected, laterCover);
        }
      } else {
        const unsigned choice = run.LaterChoice(g, sectionIndex_);
        selected = choice & 1;
        coverOnly = (choice & 2) ? 1 : 0;
        // The group's names are in the set already, collected when it was first read.
        if (!selected && !coverOnly) continue;
        volumes = OpenGroup(groupBegin, end, onlineId, newId, nullptr);
      }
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
        WriteAlbumElement(*this, volumes, onlineId.str());
        SetXmlCodePage(previous);
      } else {
        if (volumes.empty()) continue;
        if (coverOnly) WriteArtworkStep(*this, volumes.front(), onlineId.str(), true);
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
  return 1;
}

bool CCollectionXmlWriter::ReadSortRows(CollectionProgressCallback callback, int userValue) {
  RunState& run = *run_;
  run.rows.reserve(run.ids.size());
  std::string keyText;
  std::string onlineId;
  for (std::size_t i = 0; i < run.ids.size(); ++i) {
    CRecordRef record = OpenAlbumRecord(database_.Get(), run.ids[i]);
    if (!record.record) {
      qCWarning(lcApi) << "album" << Qt::hex << run.ids[i] << "does not open; left out of the run";
      CountUnreadable();
    } else {
      const auto index = static_cast<std::uint32_t>(i);
      const RecordFieldReader values(record);
      const int setSize = std::max(1, values.Int(kSetSizeCode, 0, 1));
      const int volume = std::min(setSize, std::max(1, values.Int(kNumberInSetCode, 0, 1)));
      SetKeyTextOf(values, setSize, &keyText);
      run.rows.push_back({HashFieldName(keyText), setSize >= 2 ? index | kInSet : index});
      // A single album is nobody's partner: its text is never compared.
      if (setSize >= 2) run.setVolumes.push_back({index, setSize, volume, keyText});
      // An id the service cannot hold (wrong length, not hex) would never be matched again: the
      // album is given a proper one instead.
      onlineId.clear();
      values.AppendText(&onlineId, kOnlineIdCode);
      if (IsWellFormedOnlineId(onlineId.c_str())) run.originals.push_back({KeyOf(onlineId), index});
    }
    if (callback && callback(userValue) == 0) return false;
  }
  return true;
}

void CCollectionXmlWriter::FormGroups() {
  RunState& run = *run_;
  std::sort(run.rows.begin(), run.rows.end(), [&run](const SortRow& a, const SortRow& b) {
    if (a.setKey != b.setKey) return a.setKey < b.setKey;
    const int sizeA = run.SetSizeOf(a), sizeB = run.SetSizeOf(b);
    if (sizeA != sizeB) return sizeA < sizeB;
    // Only sets carry their text; items of one set size are both sets or both single albums.
    if (sizeA >= 2) {
      if (const int order = run.SetOf(a).text.compare(run.SetOf(b).text)) return order < 0;
    }
    const int volumeA = run.VolumeOf(a), volumeB = run.VolumeOf(b);
    if (volumeA != volumeB) return volumeA < volumeB;
    return RunState::IndexOf(a) < RunState::IndexOf(b);
  });
  // The hash sorts; the whole text decides, since unrelated albums may hash alike.
  for (std::size_t i = 0; i < run.rows.size(); ++i) {
    const SortRow& row = run.rows[i];
    const bool joins = i > 0 && run.rows[i - 1].setKey == row.setKey && run.SetSizeOf(row) >= 2 &&
                       run.SetSizeOf(run.rows[i - 1]) == run.SetSizeOf(row) &&
                       run.SetOf(run.rows[i - 1]).text == run.SetOf(row).text;
    if (!joins) {
      run.rows[i].recordIndex |= kGroupStart;
      ++run.groups;
    }
  }
  if (run.originals.empty()) return;
  // The original ids at their records' places in the order, then an index of them by id.
  std::vector<std::uint32_t> placeOf(run.ids.size(), 0);
  for (std::size_t p = 0; p < run.rows.size(); ++p) {
    placeOf[RunState::IndexOf(run.rows[p])] =
        static_cast<std::uint32_t>(p) | ((run.rows[p].recordIndex & kGroupStart) ? kFirstOfGroup : 0);
  }
  for (OriginalId& id : run.originals) id.at = placeOf[id.at];
  std::vector<std::uint32_t>().swap(placeOf);
  std::sort(run.originals.begin(), run.originals.end(),
            [](const OriginalId& a, const OriginalId& b) { return RunState::PlaceOf(a) < RunState::PlaceOf(b); });
  run.originalsByKey.resize(run.originals.size());
  for (std::size_t i = 0; i < run.originals.size(); ++i) run.originalsByKey[i] = static_cast<std::uint32_t>(i);
  std::sort(run.originalsByKey.begin(), run.originalsByKey.end(), [&run](std::uint32_t a, std::uint32_t b) {
    return run.originals[a].key < run.originals[b].key;
  });
}

void CCollectionXmlWriter::AssignOnlineIds() {
  RunState& run = *run_;
  // Two albums under one id: the later one gives it up. The groups keep the first items' ids, so an
  // id is held by an earlier group exactly when an earlier group's first item holds it as stored
  // (new ids are never ids the catalog holds).
  auto heldEarlier = [&run](const OnlineIdKey& key, std::size_t begin) {
    const auto [from, to] = run.HoldersOf(key);
    return std::any_of(from, to, [&](std::uint32_t i) {
      return (run.originals[i].at & kFirstOfGroup) && RunState::PlaceOf(run.originals[i]) < begin;
    });
  };
  auto usedOutside = [&run](const OnlineIdKey& key, std::size_t begin, std::size_t end) {
    const auto [from, to] = run.HoldersOf(key);
    return std::any_of(from, to, [&](std::uint32_t i) {
      const std::uint32_t place = RunState::PlaceOf(run.originals[i]);
      return place < begin || place >= end;
    });
  };
  given_.Reserve(run.groups);
  std::vector<OnlineIdText> own;
  std::size_t original = 0;
  for (std::size_t begin = 0; begin < run.rows.size();) {
    std::size_t end = begin + 1;
    while (end < run.rows.size() && !(run.rows[end].recordIndex & kGroupStart)) ++end;
    own.assign(end - begin, OnlineIdText{});
    for (; original < run.originals.size() && RunState::PlaceOf(run.originals[original]) < end; ++original) {
      const OriginalId& id = run.originals[original];
      if (!heldEarlier(id.key, begin)) own[RunState::PlaceOf(id) - begin] = TextOf(id.key);
    }
    OnlineIdText first = own[0];
    if (first.empty()) {
      const std::string id = NewOnlineId([&](const std::string& made) {
        const auto [from, to] = run.HoldersOf(KeyOf(made));
        return from != to || given_.Contains(made);
      });
      first = id;
      given_.Add(run.RecordIdAt(begin), first);
      StoreOnlineId(run.RecordIdAt(begin), id);
    }
    // The volumes of a set share the first volume's id.
    for (std::size_t i = 1; i < own.size(); ++i) {
      if (own[i] == first) continue;
      if (!own[i].empty() && !usedOutside(KeyOf(own[i]), begin, end) && OnOnlineIdDropped(own[i].c_str()))
        SetSomethingWritten();
      given_.Add(run.RecordIdAt(begin + i), first);
      StoreOnlineId(run.RecordIdAt(begin + i), first.str());
    }
    begin = end;
  }
}

// The group's online id after AssignOnlineIds: the one given to its records in this run, else its
// first item's as stored. *newId: the first item was given one (the album is new to the service).
OnlineIdText CCollectionXmlWriter::GroupOnlineId(std::size_t begin, std::size_t end, GroupCursor& cursor,
                                                 bool* newId) const {
  const RunState& run = *run_;
  OnlineIdText id;
  bool given = false;
  *newId = false;
  // The given ids are in the order of the groups, the group's own together.
  while (cursor.given < given_.size()) {
    const DWORD recordId = given_.RecordId(cursor.given);
    std::size_t i = begin;
    while (i < end && run.RecordIdAt(i) != recordId) ++i;
    if (i == end) break;
    if (!given) id = given_.Id(cursor.given);
    given = true;
    if (i == begin) *newId = true;
    ++cursor.given;
  }
  while (cursor.original < run.originals.size() && RunState::PlaceOf(run.originals[cursor.original]) < begin)
    ++cursor.original;
  if (!given && cursor.original < run.originals.size() &&
      RunState::PlaceOf(run.originals[cursor.original]) == begin)
    id = TextOf(run.originals[cursor.original].key);
  return id;
}

// Opens the group's records; with `items`, also fills one item per record (those that no longer
// open keep what the order and the ids know of them).
std::vector<CRecordRef> CCollectionXmlWriter::OpenGroup(std::size_t begin, std::size_t end,
                                                        const OnlineIdText& onlineId, bool newId,
                                                        std::vector<AlbumSyncItem>* items) {
  const RunState& run = *run_;
  std::vector<CRecordRef> volumes;
  if (items) items->clear();
  for (std::size_t p = begin; p < end; ++p) {
    const SortRow& row = run.rows[p];
    CRecordRef record = OpenAlbumRecord(database_.Get(), run.RecordIdAt(p));
    if (items) {
      AlbumSyncItem item;
      item.setKey = row.setKey;
      item.recordIndex = static_cast<int>(RunState::IndexOf(row));
      item.recordId = run.RecordIdAt(p);
      item.setSize = run.SetSizeOf(row);
      item.volume = run.VolumeOf(row);
      item.onlineId = onlineId;
      item.flags = newId ? kItemFlagNewId : 0;
      if (record.record) {
        const RecordFieldReader values(record);
        item.modified = static_cast<DWORD>(values.Int(kModifiedCode, 0, 0));
        item.lastPlayed = static_cast<DWORD>(values.Int(kLastPlayedCode, 0, 0));
        item.ratingDate = values.Int(kRatingCode, 0, 0) ? static_cast<DWORD>(values.Int(kRatingDateCode, 0, 0)) : 0;
        if (GetRecordFlags(record)) item.flags |= kItemFlagHook;
      }
      items->push_back(item);
    }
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
