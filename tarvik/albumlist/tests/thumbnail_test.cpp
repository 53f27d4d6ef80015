// The thumbnail cache, the making of one thumbnail from a stored cover, and the loader thread:
// its progress, and its three ways of being stopped (stopped, replaced, catalog closed under it).
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <mutex>

#include "albumlist/list_ctrl.h"
#include "albumlist/thumbnail_loader.h"
#include "engine/catalog_server_app.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "paint_test_support.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using painttest::CatalogAlbum;
using painttest::CoverJpeg;
using painttest::ProgressWindow;
using painttest::RowGate;
using Progress = ProgressWindow::Progress;

constexpr vlmimg::COLORREF kRed = vlmimg::RGB(255, 0, 0);
constexpr vlmimg::COLORREF kBlue = vlmimg::RGB(0, 0, 255);
constexpr vlmimg::COLORREF kWhite = vlmimg::RGB(255, 255, 255);

vlmimg::Bitmap Square(int edge, plat::BYTE level) {
  vlmimg::Bitmap b;
  vlmimg::FillDibHeader(&b.info, edge, edge, 24);
  b.bits.assign(vlmimg::DibStride24(edge) * static_cast<std::size_t>(edge), level);
  return b;
}

TEST(ThumbnailPlacementTest, PicturesAreScaledIntoTheSquareAndCentred) {
  struct Case {
    int width, height, edge;
    ThumbnailPlacement expected;
  };
  const Case cases[] = {
      {600, 300, 80, {80, 40, 0, 20}},   // wide: full width, centred vertically
      {300, 600, 80, {40, 80, 20, 0}},   // tall: full height, centred horizontally
      {300, 298, 80, {80, 80, 0, 0}},    // 79 high is within two pixels of the edge: no margin
      {300, 294, 80, {80, 80, 0, 0}},    // 78 still counts as the edge
      {300, 290, 80, {80, 77, 0, 1}},    // 77 does not
      {80, 80, 80, {80, 80, 0, 0}},
      {4000, 10, 48, {48, 1, 0, 23}},    // a sliver keeps one pixel
      {1, 1, 48, {48, 48, 0, 0}},        // tiny pictures are blown up to the edge
  };
  for (const Case& c : cases) {
    const ThumbnailPlacement p = PlaceThumbnail(c.width, c.height, c.edge);
    EXPECT_EQ(p.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(p.height, c.expected.height) << c.width << "x" << c.height;
    EXPECT_EQ(p.marginX, c.expected.marginX) << c.width << "x" << c.height;
    EXPECT_EQ(p.marginY, c.expected.marginY) << c.width << "x" << c.height;
  }
}

TEST(ThumbnailCacheTest, LookupAddMissingAndInvalidateKeepIndexesAndReuseFreedSlotsLastFirst) {
  CThumbnailCache cache(8, plat::TRUE);
  const vlmimg::Bitmap a = Square(8, 0x00), b = Square(8, 0xFF), wrongSize = Square(9, 0x00);
  EXPECT_EQ(cache.Lookup(1), CThumbnailCache::kUnknown);
  EXPECT_EQ(cache.Add(1, &a), 0);
  EXPECT_EQ(cache.Add(2, &b), 1);
  EXPECT_EQ(cache.Add(3, &a), 2);
  EXPECT_EQ(cache.Add(4, nullptr), CThumbnailCache::kMissing);
  EXPECT_EQ(cache.Add(5, &wrongSize), -1);  // refused insertion: the disc stays unknown
  EXPECT_EQ(cache.Lookup(5), CThumbnailCache::kUnknown);

  cache.MarkMissing(1);  // its slot 0 is freed
  cache.Invalidate(3);   // slot 2 freed after it
  EXPECT_EQ(cache.Lookup(1), CThumbnailCache::kMissing);
  EXPECT_EQ(cache.Lookup(3), CThumbnailCache::kUnknown);
  EXPECT_EQ(cache.FreeSlots(), 2u);
  EXPECT_EQ(cache.Add(6, &b), 2);  // last freed, first reused
  EXPECT_EQ(cache.Add(7, &b), 0);
  EXPECT_EQ(cache.ImageCount(), 3);
  EXPECT_EQ(cache.Lookup(2), 1);  // untouched entries keep their index

  // Adding a disc again replaces its picture in its own slot.
  EXPECT_EQ(cache.Add(2, &a), 1);
  EXPECT_EQ(cache.Image(1).pixel(3, 3), qRgb(0, 0, 0));
  EXPECT_EQ(cache.FreeSlots(), 0u);

  // A disc marked missing that was never added takes no slot; invalidating it forgets it.
  cache.MarkMissing(40);
  EXPECT_EQ(cache.FreeSlots(), 0u);
  cache.Invalidate(40);
  EXPECT_EQ(cache.Lookup(40), CThumbnailCache::kUnknown);
}

class ThumbnailCatalogTest : public vlmtest::IsolatedTest {
 protected:
  // The application exists before any window of a derived fixture, so that their messages arrive.
  ThumbnailCatalogTest() { vlmtest::App(); }

  void SetUp() override {
    path_ = env_.path("covers.tkb").string();
  }

  plat::ComPtr<CTKDatabase> OpenReadOnly() {
    auto db = CTKDatabase::Make();
    EXPECT_EQ(db->Open(path_, true, false), plat::S_OK);
    return db;
  }

  std::string path_;
};

TEST_F(ThumbnailCatalogTest, CoversBecomeCentredThumbnailsAndBadCoversAreMarkedMissing) {
  painttest::MakeCoverCatalog(path_, {{0x0A0B0C01, CoverJpeg(600, 300, kRed, kRed)},
                                      {0x0A0B0C02, ""},
                                      {0x0A0B0C03, "this is no picture at all"},
                                      {0x0A0B0C04, CoverJpeg(300, 298, kBlue, kBlue)}});
  auto db = OpenReadOnly();
  CThumbnailCache cache(80, plat::FALSE);
  const int wide = LoadThumbnail(&cache, 80, db.Get(), 0x0A0B0C01, kWhite);
  ASSERT_GE(wide, 0);
  const QImage w = cache.Image(wide);
  ASSERT_EQ(w.size(), QSize(80, 80));
  // 80 x 40 of red between bands of 20 rows of the background colour.
  EXPECT_EQ(w.pixel(40, 5), qRgb(255, 255, 255));
  EXPECT_EQ(w.pixel(40, 75), qRgb(255, 255, 255));
  EXPECT_GT(qRed(w.pixel(40, 40)), 200);
  EXPECT_LT(qBlue(w.pixel(40, 40)), 60);
  EXPECT_GT(qRed(w.pixel(40, 21)), 200);

  // Almost square: filled to every edge.
  const int square = LoadThumbnail(&cache, 80, db.Get(), 0x0A0B0C04, kWhite);
  ASSERT_GE(square, 0);
  const QImage s = cache.Image(square);
  EXPECT_GT(qBlue(s.pixel(40, 0)), 200);
  EXPECT_GT(qBlue(s.pixel(40, 79)), 200);

  EXPECT_EQ(LoadThumbnail(&cache, 80, db.Get(), 0x0A0B0C02, kWhite), CThumbnailCache::kMissing);
  EXPECT_EQ(LoadThumbnail(&cache, 80, db.Get(), 0x0A0B0C03, kWhite), CThumbnailCache::kMissing);
  EXPECT_EQ(LoadThumbnail(&cache, 80, db.Get(), 0x0A0B0CFE, kWhite), CThumbnailCache::kMissing);  // no record
  EXPECT_EQ(cache.Lookup(0x0A0B0C02), CThumbnailCache::kMissing);
  EXPECT_EQ(cache.Lookup(0x0A0B0C03), CThumbnailCache::kMissing);
  EXPECT_EQ(db->Close(false), plat::S_OK);
}

TEST_F(ThumbnailCatalogTest, SharpeningFollowsTheFailSafeSetting) {
  // A hard edge between two colours: sharpening leaves a trace beside it, plain scaling does not.
  painttest::MakeCoverCatalog(path_, {{0x01020301, CoverJpeg(160, 160, vlmimg::RGB(60, 60, 60), vlmimg::RGB(190, 190, 190))}});
  CThumbnailCache sharpened(80);  // the setting is absent: sharpen
  ASSERT_TRUE(WriteTarvikProfileDword(plat::TRUE, "FailSafe", "DisableUnsharpMask", 1));
  CThumbnailCache plain(80);
  EXPECT_TRUE(sharpened.Sharpen());
  EXPECT_FALSE(plain.Sharpen());
  auto db = OpenReadOnly();
  const QImage a = sharpened.Image(LoadThumbnail(&sharpened, 80, db.Get(), 0x01020301, kWhite));
  const QImage b = plain.Image(LoadThumbnail(&plain, 80, db.Get(), 0x01020301, kWhite));
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  int differing = 0;
  for (int x = 30; x < 50; ++x) differing += a.pixel(x, 40) != b.pixel(x, 40) ? 1 : 0;
  EXPECT_GT(differing, 0);
  EXPECT_EQ(db->Close(false), plat::S_OK);
}

// ---- the loader thread ----

class LoaderTest : public ThumbnailCatalogTest {
 protected:
  // A test that stopped half way leaves no run behind on the fixture's slot.
  void TearDown() override { ThumbnailLoader::Stop(Slot()); }

  // n albums; those at the listed positions have no cover.
  std::vector<ThumbnailRow> Catalog(int n, std::vector<int> withoutCover = {}) {
    std::vector<CatalogAlbum> albums;
    std::vector<ThumbnailRow> rows;
    const std::string cover = CoverJpeg(200, 200, kRed, kBlue);
    for (int i = 0; i < n; ++i) {
      const std::uint32_t id = 0x10000001u + 0x100u * static_cast<std::uint32_t>(i);
      const bool none = std::find(withoutCover.begin(), withoutCover.end(), i) != withoutCover.end();
      albums.push_back({id, none ? std::string() : cover});
      rows.push_back({i, id});
    }
    painttest::MakeCoverCatalog(path_, albums);
    return rows;
  }

  ThumbnailLoader::Job Job(std::vector<ThumbnailRow> rows) {
    ThumbnailLoader::Job job;
    job.cache = &cache_;
    job.edge = 48;
    job.databasePath = path_;
    job.rows = std::move(rows);
    job.notify = window_.GetSafeHwnd();
    return job;
  }

  int Known(const std::vector<ThumbnailRow>& rows) {
    int known = 0;
    for (const ThumbnailRow& r : rows) known += cache_.Lookup(r.discId) != CThumbnailCache::kUnknown ? 1 : 0;
    return known;
  }

  CThumbnailCache cache_{48, plat::FALSE};
  ProgressWindow window_;
  std::recursive_mutex lock_;
  std::shared_ptr<ThumbnailLoader> current_;
  ThumbnailLoaderSlot Slot() { return {&lock_, &current_}; }
};

TEST_F(LoaderTest, ReportsEachMadeThumbnailWithItsPercentThenTheEnd) {
  const std::vector<ThumbnailRow> rows = Catalog(3);
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  EXPECT_EQ(window_.received, (std::vector<Progress>{{0, 0}, {1, 33}, {2, 66}, {-1, -1}}));
  EXPECT_EQ(Known(rows), 3);
  // The run cleared its own name from the slot; stopping finds nothing to stop.
  EXPECT_FALSE(ThumbnailLoader::Stop(Slot()));

  // A second run over the same cache makes nothing again: only the end is reported.
  window_.received.clear();
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  EXPECT_EQ(window_.received, (std::vector<Progress>{{-1, -1}}));
}

// Whoever hears the end may free the slot and its lock at once (a closing control): the run must
// be done with them before it tells its end.
TEST_F(LoaderTest, TheEndIsToldOnlyAfterTheRunLetGoOfItsSlot) {
  Catalog(1);
  {
    std::lock_guard<std::recursive_mutex> holding(lock_);
    ASSERT_TRUE(ThumbnailLoader::Start(Job({}), Slot()));
    // With no rows the run goes straight to its end; while the slot is held it cannot let go.
    EXPECT_FALSE(vlmtest::PumpUntil([&] { return window_.Ended(); }, 1500));
    EXPECT_NE(current_, nullptr);
  }
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  std::lock_guard<std::recursive_mutex> guard(lock_);
  EXPECT_EQ(current_, nullptr);
}

TEST_F(LoaderTest, DiscsWithoutCoverAreNotReportedAndNotReadAgain) {
  const std::vector<ThumbnailRow> rows = Catalog(4, {1, 2});
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  EXPECT_EQ(window_.received, (std::vector<Progress>{{0, 0}, {3, 75}, {-1, -1}}));
  EXPECT_EQ(cache_.Lookup(rows[1].discId), CThumbnailCache::kMissing);
  // The catalog gets the cover now, but the cache still knows the disc as missing.
  {
    auto db = CTKDatabase::Make();
    ASSERT_EQ(db->Open(path_, false, false), plat::S_OK);
    const std::string cover = CoverJpeg(50, 50, kRed, kRed);
    ASSERT_EQ(db->SetPicture(2, rows[1].discId, "cover", 0, reinterpret_cast<const std::uint8_t*>(cover.data()),
                             static_cast<std::uint32_t>(cover.size())),
              plat::S_OK);
    ASSERT_EQ(db->Close(false), plat::S_OK);
  }
  window_.received.clear();
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  EXPECT_EQ(window_.received, (std::vector<Progress>{{-1, -1}}));
  EXPECT_EQ(cache_.Lookup(rows[1].discId), CThumbnailCache::kMissing);
}

TEST_F(LoaderTest, AnUnreadableCatalogMakesNothingButStillEnds) {
  std::vector<ThumbnailRow> rows = {{0, 0x10000001}};
  vlmtest::WriteFile(path_, "not a catalog");
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  EXPECT_EQ(window_.received, (std::vector<Progress>{{-1, -1}}));
  EXPECT_EQ(cache_.Lookup(0x10000001), CThumbnailCache::kUnknown);
}

TEST_F(LoaderTest, StoppedWhileLoadingItEndsWithoutItsFinalMessage) {
  const std::vector<ThumbnailRow> rows = Catalog(6);
  RowGate gate(1);  // the run makes its first thumbnail and waits before the second row
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !window_.received.empty() && gate.Held(); }));
  gate.OpenWhen([&] {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return current_ == nullptr;
  });
  EXPECT_TRUE(ThumbnailLoader::Stop(Slot()));
  EXPECT_EQ(current_, nullptr);
  EXPECT_EQ(Known(rows), 1);  // released after the stop, the run ended before its second row
  vlmtest::PumpUntil([] { return false; }, 200);  // whatever it posted before it ended arrives
  EXPECT_EQ(window_.received, (std::vector<Progress>{{0, 0}}));
  EXPECT_FALSE(window_.Ended());
  EXPECT_EQ(Known(rows), 1);  // nothing more is made after the stop returned
}

TEST_F(LoaderTest, ANewRunReplacesTheRunningOneWhichEndsSilently) {
  const std::vector<ThumbnailRow> rows = Catalog(8);
  RowGate gate(1);
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));
  std::shared_ptr<ThumbnailLoader> first;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    first = current_;
  }
  ASSERT_TRUE(first);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !window_.received.empty() && gate.Held(); }));
  // The first run is held before its second row until the refresh has replaced it.
  gate.OpenWhen([&] {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return current_ != first;
  });
  ASSERT_TRUE(ThumbnailLoader::Start(Job(rows), Slot()));  // the refresh
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  EXPECT_EQ(first->Handle().Wait(10000), plat::WAIT_OBJECT_0);
  vlmtest::PumpUntil([] { return false; }, 200);
  // Exactly one end: the replaced run ended without one, and only after its first row. A disc
  // that both runs made at the same moment keeps one slot, so the cache holds no more pictures
  // than discs.
  EXPECT_EQ(std::count(window_.received.begin(), window_.received.end(), Progress{-1, -1}), 1);
  EXPECT_EQ(std::count(window_.received.begin(), window_.received.end(), Progress{0, 0}), 1);
  EXPECT_EQ(Known(rows), 8);
  EXPECT_LE(cache_.ImageCount(), 8);
  EXPECT_EQ(cache_.FreeSlots(), 0u);
}

TEST_F(LoaderTest, TheCatalogClosedAndChangedUnderTheLoaderLeavesItsOwnCopyReading) {
  const std::vector<ThumbnailRow> rows = Catalog(40);
  // The page's database object: the one that owns the cache and drops entries when covers go.
  auto pageDb = CTKDatabase::Make();
  ASSERT_EQ(pageDb->Open(path_, false, false), plat::S_OK);
  CThumbnailCache* cache = pageDb->AcquireThumbnailCache(48);
  ThumbnailLoader::Job job = Job(rows);
  job.cache = cache;
  RowGate gate(1);
  ASSERT_TRUE(ThumbnailLoader::Start(std::move(job), Slot()));
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !window_.received.empty() && gate.Held(); }));
  // Covers deleted while the loader is in the middle of its rows, adding to the same cache; then
  // the page's catalog is closed and the loader goes on.
  for (int i = 0; i < 40; i += 4) {
    EXPECT_EQ(pageDb->DeletePicture(2, rows[static_cast<std::size_t>(i)].discId, "cover", 4), plat::S_OK);
  }
  EXPECT_EQ(pageDb->Close(false), plat::S_OK);
  gate.Open();
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return window_.Ended(); }));
  ThumbnailLoader::Stop(Slot());
  // The loader read to the end from its own database object: every cover left has its thumbnail.
  for (int i = 0; i < 40; ++i) {
    if (i % 4 != 0) {
      EXPECT_GE(cache->Lookup(rows[static_cast<std::size_t>(i)].discId), 0) << i;
    }
  }
  pageDb->ReleaseThumbnailCache(cache);
}

// ---- the control's side ----

class ControlLoaderTest : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  }

  // Thumbnails of the rows: albums ids[0] and ids[1], a set of ids[2] and ids[3], album ids[3].
  plat::ComPtr<CTarvikListCtrl> Control(const std::vector<ThumbnailRow>& rows) {
    auto control = painttest::MakeListControl(0, {kColumnTitle, kColumnArtist}, QSize(400, 300));
    CTarvikListCtrl& c = *control;
    painttest::AddAlbumRow(c, rows[0].discId, "One");
    painttest::AddAlbumRow(c, rows[1].discId, "Two");
    painttest::AddSetRow(c, 0x1FF, {rows[2].discId, rows[3].discId});
    painttest::AddAlbumRow(c, rows[3].discId, "Four");
    c.thumbnailCache = &cache80_;
    c.databasePath = path_;
    c.host = plat::ComPtr<ICatalogHost>(host_.Get());
    c.listView.notify.invalidate = [this](const QRect& area) { invalidated_.push_back(area); };
    return control;
  }

  static bool Running(CTarvikListCtrl& c) {
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    return c.loaderThread != nullptr;
  }

  CThumbnailCache cache80_{80, plat::FALSE};
  plat::ComPtr<painttest::RecordingHost> host_ = painttest::RecordingHost::Make();
  std::vector<QRect> invalidated_;
};

TEST_F(ControlLoaderTest, ProgressShowsInTheHostStatusAndTheRowsWithNewCoversAreRepainted) {
  const std::vector<ThumbnailRow> rows = Catalog(4);
  auto control = Control(rows);
  CTarvikListCtrl& c = *control;
  c.StartThumbnailLoader();
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !Running(c) && !host_->statusTexts.empty() && host_->statusTexts.back().empty(); }));
  EXPECT_EQ(host_->statusTexts, (std::vector<std::string>{"Loading cover pictures: 0%", "Loading cover pictures: 25%",
                                                         "Loading cover pictures: 50%", "Loading cover pictures: 75%",
                                                         ""}));
  EXPECT_EQ(c.statusPercent, -1);
  // The set's cover is its first disc's.
  EXPECT_GE(cache80_.Lookup(rows[2].discId), 0);
  EXPECT_GE(cache80_.Lookup(rows[3].discId), 0);
  for (int row = 0; row < 4; ++row) {
    QRect frame = c.listView.GetIconRect(row);
    c.GetThumbnailFrame(frame);
    EXPECT_NE(std::find(invalidated_.begin(), invalidated_.end(), frame), invalidated_.end()) << row;
  }
  EXPECT_FALSE(c.StopThumbnailLoader());
}

TEST_F(ControlLoaderTest, OnlyThumbnailViewsWithRowsAndACacheStartALoader) {
  const std::vector<ThumbnailRow> rows = Catalog(4);
  struct Case {
    int view;
    bool cache;
    bool started;
  };
  const Case cases[] = {{0, true, true}, {3, true, true}, {1, true, false}, {2, true, false}, {0, false, false}};
  for (const Case& k : cases) {
    auto control = Control(rows);
    CTarvikListCtrl& c = *control;
    c.view = k.view;
    if (!k.cache) c.thumbnailCache = nullptr;
    host_->statusTexts.clear();
    c.StartThumbnailLoader();
    // A run always ends by clearing the status; without a run nothing reaches the host.
    vlmtest::PumpUntil([&] { return !Running(c) && !host_->statusTexts.empty(); }, 1000);
    EXPECT_EQ(!host_->statusTexts.empty(), k.started) << k.view;
    c.StopThumbnailLoader();
  }
}

TEST_F(ControlLoaderTest, StoppingWhileLoadingClearsTheStatusAndNothingArrivesAfterwards) {
  const std::vector<ThumbnailRow> rows = Catalog(4);
  auto control = Control(rows);
  CTarvikListCtrl& c = *control;
  RowGate gate(1);  // the run shows its first progress and waits before the second row
  c.StartThumbnailLoader();
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return !host_->statusTexts.empty() && gate.Held(); }));
  gate.OpenWhen([&] { return !Running(c); });
  EXPECT_TRUE(c.StopThumbnailLoader());
  EXPECT_EQ(c.statusPercent, -1);
  ASSERT_FALSE(host_->statusTexts.empty());
  EXPECT_EQ(host_->statusTexts.back(), "");
  const std::size_t shown = host_->statusTexts.size();
  vlmtest::PumpUntil([] { return false; }, 200);
  // Progress posted before the stop may still arrive, but no end and no second clearing.
  EXPECT_EQ(std::count(host_->statusTexts.begin() + static_cast<std::ptrdiff_t>(shown), host_->statusTexts.end(), ""), 0);
  EXPECT_FALSE(Running(c));
  EXPECT_EQ(host_->statusTexts, (std::vector<std::string>{"Loading cover pictures: 0%", ""}));
  EXPECT_EQ(cache80_.Lookup(rows[1].discId), CThumbnailCache::kUnknown);  // the held row was never made
}

}  // namespace

