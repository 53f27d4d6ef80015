#pragma once
// How much of the catalog has one value of one field (an artist's name, an initial letter, or the
// whole catalog): album records, albums, tracks and playing time, their averages, and the share
// of the catalog as a pie. A host builds the page for a field and a value and usually passes it as
// the extra page of the folder sheet.
//
// The counting is a model of its own, CStatisticsCounter, which works on the database without a
// window: it lists the matching records once from the value indexes, then sums them record by
// record, a slice of records per call, each slice inside its own catalog batch so the catalog is
// never locked between slices. The page runs one slice per tick of a 50 ms timer and shows the
// figures growing. What the figures look like as text and pie is StatisticsRules.
//
// Ownership: the page does not own the database, which must outlive it; the subset id list is
// copied when the page is made.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

class QPainter;
class QRect;

namespace vlmapi {

struct CRecordRef;

inline constexpr plat::UINT IDD_STATISTICS_PAGE = 648;          // the full form, with the pie
inline constexpr plat::UINT IDD_STATISTICS_PAGE_COMPACT = 586;  // figures only

// Controls of the page.
inline constexpr int IDC_STATISTICS_PIE = 2241;
inline constexpr int IDC_STATISTICS_CATALOG_SWATCH = 2259;  // blue: the rest of the catalog
inline constexpr int IDC_STATISTICS_SHARE_SWATCH = 2257;    // magenta: the records counted
inline constexpr int IDC_STATISTICS_CATALOG_LEGEND = 1110;
inline constexpr int IDC_STATISTICS_SHARE_LEGEND = 1111;
inline constexpr int IDC_STATISTICS_VALUE = 2255;
inline constexpr int IDC_STATISTICS_SHOW_GROUP = 1112;
inline constexpr int IDC_STATISTICS_SHOW_CATALOG = 2239;
inline constexpr int IDC_STATISTICS_SHOW_SUBSET = 2556;
inline constexpr int IDC_STATISTICS_TRACKS = 2350;
inline constexpr int IDC_STATISTICS_TOTAL_TIME = 2348;
inline constexpr int IDC_STATISTICS_TRACKS_PER_ALBUM = 2356;
inline constexpr int IDC_STATISTICS_TIME_PER_TRACK = 2354;
inline constexpr int IDC_STATISTICS_TIME_PER_ALBUM = 2353;
inline constexpr int IDC_STATISTICS_ALBUMS = 2349;
inline constexpr int IDC_STATISTICS_RECORDS = 2352;

// The subset button's text: %1 the subset's caption.
inline constexpr plat::UINT IDS_STATISTICS_SUBSET = 5304;

// Page flags: the value is an initial letter (the database's grouping by first letter).
inline constexpr plat::DWORD kStatisticsByInitial = 2;

// The counting's pace: records per slice, and the page's timer.
inline constexpr int kStatisticsRecordsPerTick = 256;
inline constexpr plat::UINT_PTR kStatisticsTimerId = 1002;
inline constexpr plat::UINT kStatisticsTimerPeriod = 50;

// Fields the counting reads.
inline constexpr plat::DWORD kStatisticsArtistCode = 0x9FEFA437;
inline constexpr plat::DWORD kStatisticsTitleCode = 0x062B99E2;
inline constexpr plat::DWORD kStatisticsFormatCode = 0xAB621BC9;
inline constexpr plat::DWORD kStatisticsDiscsInSetCode = 0x0F65FA47;
inline constexpr plat::DWORD kStatisticsTrackCountCode = 0x7B2C5C9E;
inline constexpr plat::DWORD kStatisticsTrackTimeCode = 0x002FDCEF;  // frames of 1/75 s

struct StatisticsTotals {
  std::uint32_t seconds = 0;         // total playing time
  std::uint32_t recordTotal = 0;     // the records the share is measured against
  std::uint32_t recordsCounted = 0;  // album records that carry the value in their disc field
  std::uint32_t tracks = 0;
  std::uint32_t albums = 0;          // a single disc counts per record, a set of discs once
};

// What one album record adds.
struct StatisticsRecord {
  std::string artist;
  std::string title;
  std::string format;
  int discsInSet = 1;
  std::vector<std::uint32_t> trackFrames;  // per track, 0 or 0xFFFFFFFF when not known
};

// One block of figures with the albums seen so far. Albums are told apart by their text (artist,
// title, format and set size), never by a hash of it, so two different albums never merge.
class VLMAPI_API CStatisticsTally {
 public:
  StatisticsTotals totals;

  // A record that carries the value in its disc field.
  void AddRecord(const StatisticsRecord& record);
  // Tracks of a record that carries the value only on some tracks: no record, no album.
  void AddTracks(std::uint32_t tracks, std::uint32_t seconds);
  // Forgets the albums seen (the figures stay).
  void ForgetAlbums() { albums_.clear(); }
  std::size_t AlbumsKept() const { return albums_.size(); }

 private:
  std::unordered_map<std::string, std::uint32_t> albums_;
};

namespace StatisticsRules {

// A track's frames as whole seconds: frames / 75, one more when the rest exceeds 37 frames;
// 0 and 0xFFFFFFFF (not known) give 0.
VLMAPI_API std::uint32_t FramesToSeconds(std::uint32_t frames);
// The text that tells albums apart: artist|title|format|discs (below 1 taken as 1).
VLMAPI_API std::string AlbumKey(const StatisticsRecord& record);

// The texts of the figures as the page shows them.
struct Texts {
  std::string albums, tracks, tracksPerAlbum, timePerAlbum, timePerTrack, totalTime, records;
};
VLMAPI_API Texts FormatTotals(const StatisticsTotals& totals, bool showPercentage);
// The share in hundredths of a percent, 0 to 10,000 (0 without a record total).
VLMAPI_API std::uint32_t PieValue(const StatisticsTotals& totals);

// How the pie is drawn in a square of `side` pixels: a full circle of one colour, or the share as
// a magenta wedge clockwise from twelve o'clock over a blue circle. Angles in 1/16 degree as
// QPainter::drawPie takes them (0 at three o'clock, counter-clockwise positive).
struct PieShape {
  bool full = true;
  bool fullShare = false;  // the full circle is magenta
  int startAngle16 = 90 * 16;
  int spanAngle16 = 0;     // negative: clockwise
};
VLMAPI_API PieShape ShapeOf(std::uint32_t value);

// Paints the pie of a share (hundredths of a percent) into `square`: blue circle, magenta share
// clockwise from twelve o'clock, outlined with the painter's pen.
VLMAPI_API void PaintPie(QPainter* painter, const QRect& square, std::uint32_t value);

// The subset button's text: each "&" of the caption doubled, so it shows as written.
VLMAPI_API std::string EscapeMnemonics(const std::string& caption);

}  // namespace StatisticsRules

// A sheet that hosts the page and can hide its general page (the folder sheet's names-only form):
// the page then shows its figures only, without the pie and without percentages.
class VLMAPI_API CStatisticsHost {
 public:
  virtual plat::BOOL HidesGeneralPage() const = 0;

 protected:
  ~CStatisticsHost() = default;
};

// The counting behind the page. Prepare lists the records once; each Tick sums the next slice.
class VLMAPI_API CStatisticsCounter {
 public:
  // code 0 counts the whole catalog. With kStatisticsByInitial in flags the value is `initial`,
  // else `value`. subset: a 0-terminated id list or null (copied).
  CStatisticsCounter(plat::DWORD code, plat::DWORD flags, std::string value, plat::WORD initial,
                     const plat::DWORD* subset);

  // Lists the records: the catalog's record total, the records that carry the value in their disc
  // field, and those that carry it only on some tracks. One batch.
  void Prepare(tarvik::ICatalogDatabase* db);
  // Sums the next slice of records inside one batch; false once both lists are done.
  bool Tick(tarvik::ICatalogDatabase* db);
  bool Pending() const;

  bool HasSubset() const { return hasSubset_; }
  const StatisticsTotals& CatalogTotals() const { return catalog_.totals; }
  const StatisticsTotals& SubsetTotals() const { return subsetTally_.totals; }
  const std::vector<plat::DWORD>& DiscMatches() const { return discMatches_; }
  const std::vector<plat::DWORD>& TrackMatches() const { return trackMatches_; }
  // Albums still kept for telling them apart (none once the counting is done).
  std::size_t AlbumsKept() const { return catalog_.AlbumsKept() + subsetTally_.AlbumsKept(); }

 private:
  std::vector<plat::DWORD> MatchingIds(tarvik::ICatalogDatabase* db, plat::DWORD queryFlags) const;
  bool ValueMatches(tarvik::ICatalogDatabase* db, const plat::VARIANT& value) const;
  bool TrackHasValue(tarvik::ICatalogDatabase* db, const CRecordRef& ref, int track) const;
  bool InSubset(plat::DWORD id) const;
  void CountDiscRecord(tarvik::ICatalogDatabase* db, plat::DWORD id);
  void CountTrackRecord(tarvik::ICatalogDatabase* db, plat::DWORD id);
  void Finish();

  plat::DWORD code_;
  plat::DWORD flags_;
  std::string value_;
  plat::WORD initial_;
  bool hasSubset_;
  std::uint32_t subsetLength_ = 0;        // as the host gave it, duplicates too
  std::vector<plat::DWORD> subsetSorted_;
  std::vector<plat::DWORD> discMatches_;
  std::vector<plat::DWORD> trackMatches_;
  std::size_t position_ = 0;
  bool countingTracks_ = false;
  bool done_ = true;
  CStatisticsTally catalog_;
  CStatisticsTally subsetTally_;
};

class VLMAPI_API CStatisticsPage : public CVPropertyPage {
 public:
  // valueText: the value, or with kStatisticsByInitial in flags the initial letter in the low 16
  // bits of the pointer's value (see InitialArgument). subsetIds: 0-terminated, or null for none.
  // fullLayout: the form with the pie; 0 the compact form.
  CStatisticsPage(plat::DWORD fieldCode, plat::DWORD flags, plat::DWORD unused, const char* valueText,
                  tarvik::ICatalogDatabase* db, const plat::DWORD* subsetIds, const char* subsetCaption,
                  plat::BOOL fullLayout);
  ~CStatisticsPage() override;

  // An initial letter in the form the constructor takes it.
  static const char* InitialArgument(plat::WORD initial);

  const CStatisticsCounter& Counter() const { return *counter_; }
  bool IsCounting() const { return timerRunning_; }
  int RadioIndex() const { return radio_; }
  bool ShowsPercentage() const { return showPercentage_; }
  // The share the pie shows, in hundredths of a percent.
  std::uint32_t PieValue() const { return pieValue_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::LRESULT WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void OnWidgetDestroying() override;

 private:
  void OnTick();
  void OnShowChanged();
  void HideForNamesOnlyHost();
  static std::string InitialCaption(plat::WORD initial);

  plat::DWORD flags_;
  std::string subsetCaption_;
  std::string valueCaption_;  // what the page says it counts
  tarvik::ICatalogDatabase* db_;
  std::unique_ptr<CStatisticsCounter> counter_;
  bool fullLayout_;
  bool showPercentage_ = true;
  bool started_ = false;
  bool timerRunning_ = false;
  int radio_ = 0;
  std::uint32_t pieValue_ = 0;
  class CPieChartCtrl* pie_ = nullptr;
};

}  // namespace vlmapi
