// The statistics page's figures without a window: album tallies, texts, the pie's shape, and the
// counting over a catalog in slices.
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>

#include "plat/com/com_ptr.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/text/format.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/statistics_page.h"

namespace vlmapi {

namespace {

Q_LOGGING_CATEGORY(lcStatistics, "vlmapi.statistics", QtWarningMsg)

constexpr std::uint32_t kStatisticsFramesPerSecond = 75;
// A rest above this many frames rounds the second up.
constexpr std::uint32_t kStatisticsRoundingFrames = 37;
constexpr std::uint32_t kStatisticsUnknownFrames = 0xFFFFFFFF;
constexpr std::uint32_t kStatisticsWholePie = 10000;
// The first ListIds asks for this many ids; a larger catalog is asked again with its real count.
constexpr plat::DWORD kStatisticsFirstIdGuess = 4096;
// GetDistinctValues flags: the values at every index, not only the disc field's.
constexpr plat::DWORD kStatisticsEveryIndex = 1;

// The GetDistinctValues answer for one field, freed whatever happens.
struct StatisticsDistinct {
  int count = 0;
  plat::VARIANT* values = nullptr;
  plat::DWORD** idLists = nullptr;

  ~StatisticsDistinct() {
    for (int i = 0; i < count; ++i) {
      if (values) plat::VariantClear(&values[i]);
      if (idLists) plat::CoTaskMemFree(idLists[i]);
    }
    plat::CoTaskMemFree(values);
    plat::CoTaskMemFree(idLists);
  }
};

// A catalog batch around one slice of work; the batch is closed even when the work throws.
class StatisticsBatch {
 public:
  explicit StatisticsBatch(tarvik::ICatalogDatabase* db) : db_(db), open_(plat::SUCCEEDED(db->BeginBatch())) {}
  ~StatisticsBatch() {
    if (open_) db_->EndBatch();
  }
  StatisticsBatch(const StatisticsBatch&) = delete;
  StatisticsBatch& operator=(const StatisticsBatch&) = delete;

 private:
  tarvik::ICatalogDatabase* db_;
  bool open_;
};

std::string MinutesAndSeconds(std::uint32_t seconds) {
  return plat::Format("%u:%02u", seconds / 60, seconds % 60);
}

}  // namespace

// --- Tally ---------------------------------------------------------------------------------------

void CStatisticsTally::AddRecord(const StatisticsRecord& record) {
  std::uint32_t seconds = 0;
  for (std::uint32_t frames : record.trackFrames) seconds += StatisticsRules::FramesToSeconds(frames);
  totals.seconds += seconds;
  totals.recordsCounted += 1;
  totals.tracks += static_cast<std::uint32_t>(record.trackFrames.size());
  // Every copy of a single disc is an album of its own; the volumes of a set make one album. The
  // figure is the sum of the counts, kept as it changes: summing the map again after each record
  // would cost the whole catalog per record.
  std::uint32_t& count = albums_[StatisticsRules::AlbumKey(record)];
  const std::uint32_t before = count;
  if (record.discsInSet < 2) {
    ++count;
  } else {
    count = 1;
  }
  totals.albums += count - before;
}

void CStatisticsTally::AddTracks(std::uint32_t tracks, std::uint32_t seconds) {
  totals.tracks += tracks;
  totals.seconds += seconds;
}

// --- Rules ---------------------------------------------------------------------------------------

namespace StatisticsRules {

std::uint32_t FramesToSeconds(std::uint32_t frames) {
  if (frames == 0 || frames == kStatisticsUnknownFrames) return 0;
  const std::uint32_t rest = frames % kStatisticsFramesPerSecond;
  return frames / kStatisticsFramesPerSecond + (rest > kStatisticsRoundingFrames ? 1 : 0);
}

std::string AlbumKey(const StatisticsRecord& record) {
  return record.artist + "|" + record.title + "|" + record.format + "|" + std::to_string(std::max(record.discsInSet, 1));
}

Texts FormatTotals(const StatisticsTotals& t, bool showPercentage) {
  Texts texts;
  texts.albums = std::to_string(t.albums);
  texts.tracks = std::to_string(t.tracks);
  texts.tracksPerAlbum = t.albums ? plat::Format("%.2f", static_cast<double>(t.tracks) / t.albums) : "0.00";
  texts.timePerAlbum = t.albums ? MinutesAndSeconds(t.seconds / t.albums) : "0:00";
  texts.timePerTrack = t.tracks ? MinutesAndSeconds(t.seconds / t.tracks) : "0:00";
  texts.totalTime = plat::Format("%u:%02u:%02u", t.seconds / 3600, t.seconds / 60 % 60, t.seconds % 60);
  if (showPercentage) {
    const double share = t.recordTotal ? static_cast<double>(t.recordsCounted) * 100.0 / t.recordTotal : 0.0;
    texts.records = plat::Format("%u (%.1f%%)", t.recordsCounted, share);
  } else {
    texts.records = std::to_string(t.recordsCounted);
  }
  return texts;
}

std::uint32_t PieValue(const StatisticsTotals& t) {
  if (t.recordTotal == 0) return 0;
  const std::uint64_t value = static_cast<std::uint64_t>(t.recordsCounted) * kStatisticsWholePie / t.recordTotal;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, kStatisticsWholePie));
}

PieShape ShapeOf(std::uint32_t value) {
  PieShape shape;
  if (value == 0) return shape;
  if (value >= kStatisticsWholePie) {
    shape.fullShare = true;
    return shape;
  }
  // value is in hundredths of a percent: 10,000 make 360 degrees, 5760 sixteenths.
  shape.full = false;
  shape.spanAngle16 = -static_cast<int>((static_cast<std::uint64_t>(value) * 360 * 16 + kStatisticsWholePie / 2) /
                                        kStatisticsWholePie);
  if (shape.spanAngle16 == 0) shape.spanAngle16 = -1;
  return shape;
}

std::string EscapeMnemonics(const std::string& caption) {
  std::string out;
  out.reserve(caption.size());
  for (char c : caption) {
    out.push_back(c);
    if (c == '&') out.push_back('&');
  }
  return out;
}

}  // namespace StatisticsRules

// --- Counter -------------------------------------------------------------------------------------

CStatisticsCounter::CStatisticsCounter(plat::DWORD code, plat::DWORD flags, std::string value, plat::WORD initial,
                                       const plat::DWORD* subset)
    : code_(code), flags_(flags), value_(std::move(value)), initial_(initial), hasSubset_(subset != nullptr) {
  // Kept sorted: each counted record is looked up in it, and a subset may be as large as the catalog.
  for (const plat::DWORD* p = subset; p && *p; ++p) subsetSorted_.push_back(*p);
  subsetLength_ = static_cast<std::uint32_t>(subsetSorted_.size());
  std::sort(subsetSorted_.begin(), subsetSorted_.end());
}

bool CStatisticsCounter::Pending() const { return !done_; }

bool CStatisticsCounter::InSubset(plat::DWORD id) const {
  return std::binary_search(subsetSorted_.begin(), subsetSorted_.end(), id);
}

void CStatisticsCounter::Prepare(tarvik::ICatalogDatabase* db) {
  discMatches_.clear();
  trackMatches_.clear();
  position_ = 0;
  countingTracks_ = false;
  done_ = true;
  if (!db) return;
  StatisticsBatch batch(db);
  if (hasSubset_ && code_ != 0) subsetTally_.totals.recordTotal = subsetLength_;
  // The catalog's real count: asked once with a guess, and again with room for every id when the
  // catalog holds more.
  std::vector<plat::DWORD> ids(kStatisticsFirstIdGuess);
  plat::DWORD total = 0;
  plat::HRESULT hr = db->ListIds(kAlbumRecordKind, plat::FALSE, static_cast<plat::DWORD>(ids.size()), ids.data(), &total);
  if (plat::SUCCEEDED(hr) && total > ids.size()) {
    ids.resize(total);
    hr = db->ListIds(kAlbumRecordKind, plat::FALSE, static_cast<plat::DWORD>(ids.size()), ids.data(), &total);
  }
  if (plat::FAILED(hr)) {
    qCDebug(lcStatistics) << "ListIds failed with" << Qt::hex << hr;
    total = 0;
  }
  ids.resize(std::min<std::size_t>(total, ids.size()));
  catalog_.totals.recordTotal = static_cast<std::uint32_t>(ids.size());
  if (code_ == 0) {
    discMatches_ = std::move(ids);
  } else {
    const plat::DWORD initialFlag = flags_ & kStatisticsByInitial;
    trackMatches_ = MatchingIds(db, initialFlag | kStatisticsEveryIndex);
    discMatches_ = MatchingIds(db, initialFlag);
    // Records with the value in the disc field are counted whole; the rest hold it on some tracks.
    std::vector<plat::DWORD> sortedDisc = discMatches_;
    std::sort(sortedDisc.begin(), sortedDisc.end());
    std::erase_if(trackMatches_,
                  [&](plat::DWORD id) { return std::binary_search(sortedDisc.begin(), sortedDisc.end(), id); });
  }
  countingTracks_ = discMatches_.empty();
  done_ = discMatches_.empty() && trackMatches_.empty();
}

std::vector<plat::DWORD> CStatisticsCounter::MatchingIds(tarvik::ICatalogDatabase* db, plat::DWORD queryFlags) const {
  StatisticsDistinct answer;
  const plat::DWORD codes[] = {code_};
  const plat::DWORD flags[] = {queryFlags};
  const plat::HRESULT hr =
      db->GetDistinctValues(kAlbumRecordKind, 1, flags, codes, 0, &answer.count, &answer.values, &answer.idLists, nullptr);
  std::vector<plat::DWORD> ids;
  if (plat::FAILED(hr)) {
    qCDebug(lcStatistics) << "GetDistinctValues failed with" << Qt::hex << hr;
    answer.count = 0;
    return ids;
  }
  if (!answer.values || !answer.idLists) return ids;
  for (int i = 0; i < answer.count; ++i) {
    if (!ValueMatches(db, answer.values[i])) continue;
    for (const plat::DWORD* p = answer.idLists[i]; p && *p; ++p) ids.push_back(*p);
    break;
  }
  return ids;
}

bool CStatisticsCounter::ValueMatches(tarvik::ICatalogDatabase* db, const plat::VARIANT& value) const {
  if (flags_ & kStatisticsByInitial) return static_cast<plat::WORD>(value.iVal) == initial_;
  std::string text;
  if (!FormatGroupValue(&value, &text, code_, flags_, nullptr)) return value_.empty();
  int order = 1;
  return plat::SUCCEEDED(db->CompareA(text.c_str(), value_.c_str(), 0, &order)) && order == 0;
}

bool CStatisticsCounter::TrackHasValue(tarvik::ICatalogDatabase* db, const CRecordRef& ref, int track) const {
  if (flags_ & kStatisticsByInitial) {
    plat::Variant value;
    if (plat::FAILED(ref.record->GetField(code_, track, &value))) return false;
    plat::WCHAR initial = 0;
    return plat::SUCCEEDED(db->GetSortInitial(&value, &initial)) && initial == initial_;
  }
  std::string text;
  ref.GetText(&text, code_, track, "");
  int order = 1;
  return plat::SUCCEEDED(db->CompareA(text.c_str(), value_.c_str(), 0, &order)) && order == 0;
}

void CStatisticsCounter::CountDiscRecord(tarvik::ICatalogDatabase* db, plat::DWORD id) {
  CRecordRef ref;
  ref.id = id;
  if (plat::FAILED(db->GetRecord(kAlbumRecordKind, id, 1, ref.record.ReleaseAndGetAddressOf())) || !ref.record) return;
  StatisticsRecord record;
  ref.GetText(&record.artist, kStatisticsArtistCode, 0, "");
  ref.GetText(&record.title, kStatisticsTitleCode, 0, "");
  ref.GetText(&record.format, kStatisticsFormatCode, 0, "");
  record.discsInSet = std::max(ref.GetInt(kStatisticsDiscsInSetCode, 0, 1), 1);
  const int tracks = std::max(ref.GetInt(kStatisticsTrackCountCode, 0, 0), 0);
  record.trackFrames.reserve(static_cast<std::size_t>(tracks));
  for (int track = 1; track <= tracks; ++track) {
    record.trackFrames.push_back(static_cast<std::uint32_t>(ref.GetInt(kStatisticsTrackTimeCode, track, 0)));
  }
  catalog_.AddRecord(record);
  if (InSubset(id)) subsetTally_.AddRecord(record);
}

void CStatisticsCounter::CountTrackRecord(tarvik::ICatalogDatabase* db, plat::DWORD id) {
  CRecordRef ref;
  ref.id = id;
  if (plat::FAILED(db->GetRecord(kAlbumRecordKind, id, 1, ref.record.ReleaseAndGetAddressOf())) || !ref.record) return;
  const int tracks = std::max(ref.GetInt(kStatisticsTrackCountCode, 0, 0), 0);
  std::uint32_t matching = 0;
  std::uint32_t seconds = 0;
  for (int track = 1; track <= tracks; ++track) {
    if (!TrackHasValue(db, ref, track)) continue;
    ++matching;
    seconds += StatisticsRules::FramesToSeconds(static_cast<std::uint32_t>(ref.GetInt(kStatisticsTrackTimeCode, track, 0)));
  }
  catalog_.AddTracks(matching, seconds);
  if (InSubset(id)) subsetTally_.AddTracks(matching, seconds);
}

bool CStatisticsCounter::Tick(tarvik::ICatalogDatabase* db) {
  if (done_ || !db) return false;
  StatisticsBatch batch(db);
  std::vector<plat::DWORD>& list = countingTracks_ ? trackMatches_ : discMatches_;
  const std::size_t end = std::min(list.size(), position_ + kStatisticsRecordsPerTick);
  for (; position_ < end; ++position_) {
    if (countingTracks_) {
      CountTrackRecord(db, list[position_]);
    } else {
      CountDiscRecord(db, list[position_]);
    }
  }
  if (position_ < list.size()) return true;
  // This list is done: free it, and go on with the tracks' list when it holds records.
  list.clear();
  list.shrink_to_fit();
  position_ = 0;
  if (!countingTracks_ && !trackMatches_.empty()) {
    countingTracks_ = true;
    return true;
  }
  Finish();
  return false;
}

void CStatisticsCounter::Finish() {
  done_ = true;
  catalog_.ForgetAlbums();
  subsetTally_.ForgetAlbums();
}

}  // namespace vlmapi
