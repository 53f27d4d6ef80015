// Reading many records a slice at a time: every id in order with its own result, a stop on
// request, and the lock let go between slices so that another writer gets in meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <future>
#include <thread>
#include <vector>

#include "engine/field_codes.h"
#include "engine/catalog_record.h"
#include "engine/record_bucket.h"
#include "engine/record_fields_view.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/vlm_codes.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"

namespace {

using plat::HRESULT;

class RecordReaderTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    db_ = enginetest::NewCatalog(file_);
    for (std::uint32_t i = 1; i <= 6; ++i) ASSERT_EQ(enginetest::SaveAlbum(db_.Get(), ReaderId(i), "album " + std::to_string(i)), plat::S_OK);
  }
  static std::uint32_t ReaderId(std::uint32_t i) { return 0x0A300000 | i << 8 | 1; }

  std::filesystem::path file_ = env_.path("reader.tkb");
  plat::ComPtr<tarvik::CTKDatabase> db_;
};

// Another writer, with a database object of its own on a thread of its own, that saves while a
// sliced read of this thread has let go of the catalog lock. The read calls Start in a visit,
// with the lock held: the writer's save then waits for the lock, the read's slice ends after that
// visit, and the read waits there, nothing held, until the save is done. The wait's limit only
// bounds a writer that hangs; one still saving at the end is left to itself, with what it uses.
class WriterInBetween {
 public:
  WriterInBetween(const std::filesystem::path& file, std::function<HRESULT(tarvik::CTKDatabase*)> save)
      : shared_(std::make_shared<Shared>()), done_(shared_->saved.get_future()) {
    thread_ = std::thread([shared = shared_, file, save = std::move(save)] {
      auto other = enginetest::OpenCatalog(file);
      shared->go.get_future().wait();
      const HRESULT hr = save(other.Get());
      other->Close(false);
      shared->saved.set_value(hr);
    });
    tarvik::CTKDatabase::SetSliceHooksForTesting({[this] { return started_ && !paused_; },
                                                  [this] {
                                                    if (!started_ || paused_) return;
                                                    paused_ = true;
                                                    savedInBetween_ = done_.wait_for(std::chrono::milliseconds(
                                                                          vlmtest::ScaledMs(60000))) ==
                                                                      std::future_status::ready;
                                                  }});
  }
  ~WriterInBetween() {
    tarvik::CTKDatabase::SetSliceHooksForTesting({});
    Start();
    if (done_.wait_for(std::chrono::milliseconds(vlmtest::ScaledMs(60000))) == std::future_status::ready) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  void Start() {
    if (started_) return;
    started_ = true;
    shared_->go.set_value();
  }
  bool SavedInBetween() const { return savedInBetween_; }
  // The save's result; E_FAIL while it is not done.
  HRESULT Result() const {
    return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? done_.get() : plat::E_FAIL;
  }

 private:
  struct Shared {
    std::promise<void> go;
    std::promise<HRESULT> saved;
  };
  std::shared_ptr<Shared> shared_;
  std::shared_future<HRESULT> done_;
  bool started_ = false;
  bool paused_ = false;
  bool savedInBetween_ = false;
  std::thread thread_;
};

TEST_F(RecordReaderTest, VisitsEveryIdInOrderWithItsOwnResult) {
  const std::vector<std::uint32_t> ids{ReaderId(3), ReaderId(1), 0x0A3FFF01, ReaderId(6)};
  std::vector<std::pair<std::uint32_t, HRESULT>> seen;
  std::vector<std::string> titles;
  ASSERT_EQ(db_->ReadRecords(ids, [&](std::uint32_t id, tarvik::ICatalogRecord* record, HRESULT hr) {
    seen.emplace_back(id, hr);
    EXPECT_EQ(record != nullptr, plat::SUCCEEDED(hr));
    if (record) titles.push_back(enginetest::LoadTitle(db_.Get(), id));
    return true;
  }), plat::S_OK);
  const std::vector<std::pair<std::uint32_t, HRESULT>> expected{
      {ReaderId(3), plat::S_OK}, {ReaderId(1), plat::S_OK}, {0x0A3FFF01, plat::VLM_E_RECORD_NOT_FOUND}, {ReaderId(6), plat::S_OK}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(titles, (std::vector<std::string>{"album 3", "album 1", "album 6"}));
  EXPECT_EQ(db_->LockLevel(), 0);
}

TEST_F(RecordReaderTest, AVisitThatSaysStopEndsTheRead) {
  const std::vector<std::uint32_t> ids{ReaderId(1), ReaderId(2), ReaderId(3)};
  int visits = 0;
  EXPECT_EQ(db_->ReadRecords(ids, [&](std::uint32_t, tarvik::ICatalogRecord*, HRESULT) { return ++visits < 2; }),
            plat::S_FALSE);
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(db_->LockLevel(), 0);
}

// A writer on another thread waits for the catalog lock while the read runs: it gets in between
// two slices, and the read goes on over the catalog as the writer left it.
TEST_F(RecordReaderTest, AnotherWriterGetsInBetweenSlices) {
  const std::vector<std::uint32_t> ids{ReaderId(1), ReaderId(2), ReaderId(3), ReaderId(4), ReaderId(5), ReaderId(6)};
  WriterInBetween writer(file_, [](tarvik::CTKDatabase* other) {
    HRESULT hr = enginetest::SaveAlbum(other, ReaderId(9), "written meanwhile");
    if (plat::SUCCEEDED(hr)) hr = enginetest::SaveAlbum(other, ReaderId(5), "album 5, rewritten");
    return hr;
  });
  std::vector<std::string> titles;
  ASSERT_EQ(db_->ReadRecords(ids, [&](std::uint32_t id, tarvik::ICatalogRecord* record, HRESULT) {
    if (id == ReaderId(2)) writer.Start();
    titles.push_back(record ? enginetest::LoadTitle(db_.Get(), id) : "(none)");
    return true;
  }), plat::S_OK);
  EXPECT_TRUE(writer.SavedInBetween());
  EXPECT_EQ(writer.Result(), plat::S_OK);
  EXPECT_EQ(titles, (std::vector<std::string>{"album 1", "album 2", "album 3", "album 4", "album 5, rewritten", "album 6"}));
  EXPECT_EQ(enginetest::LoadTitle(db_.Get(), ReaderId(9)), "written meanwhile");
  EXPECT_EQ(db_->LockLevel(), 0);
}

// The whole catalog walked a slice at a time: every record once, nothing held afterwards, and a
// writer on another thread gets in while the walk runs.
struct ReaderWalk {
  std::vector<std::uint32_t> ids;
  std::function<void(std::uint32_t)> onRecord;
};

void ReaderWalkVisit(tarvik::CCatalogRecord*, std::uint32_t id, void* user) {
  auto* walk = static_cast<ReaderWalk*>(user);
  walk->ids.push_back(id);
  if (walk->onRecord) walk->onRecord(id);
}

TEST_F(RecordReaderTest, AWalkInSlicesVisitsEveryRecordOnce) {
  for (const int sliceMs : {0, 50}) {
    ReaderWalk walk;
    ASSERT_EQ(db_->EnumRecordsInSlices(&ReaderWalkVisit, &walk, sliceMs), plat::S_OK) << sliceMs;
    std::sort(walk.ids.begin(), walk.ids.end());
    EXPECT_EQ(walk.ids, (std::vector<std::uint32_t>{ReaderId(1), ReaderId(2), ReaderId(3), ReaderId(4), ReaderId(5),
                                                     ReaderId(6)}))
        << sliceMs;
    EXPECT_EQ(db_->LockLevel(), 0) << sliceMs;
  }
}

// A walk for readers of a few fields: the records in the order the catalog lists its ids (a list
// takes its ids from it), each one's fields read in its bytes as the record reads them, and the
// record object made only when asked for.
struct BytesWalk {
  std::vector<std::uint32_t> ids;
  std::vector<std::string> viewed, recorded;
  bool asked = false;
};

void BytesWalkVisit(tarvik::CWalkedRecord& record, void* user) {
  auto* walk = static_cast<BytesWalk*>(user);
  walk->ids.push_back(record.Id());
  tarvik::CRecordFieldsView* fields = record.Fields();
  ASSERT_NE(fields, nullptr);
  std::string_view text;
  bool viaRecord = true;
  ASSERT_EQ(fields->GetFieldUtf8(tarvik::kFieldTitle, 0, &text, &viaRecord), plat::S_OK);
  EXPECT_FALSE(viaRecord);
  walk->viewed.emplace_back(text);
  // Every other record asks for its record object too.
  walk->asked = !walk->asked;
  if (!walk->asked) return;
  const char* bytes = nullptr;
  plat::ULONG size = 0;
  ASSERT_EQ(record.Record()->GetFieldUtf8(tarvik::kFieldTitle, 0, &bytes, &size), plat::S_OK);
  EXPECT_EQ(record.Record()->Id(), record.Id());
  walk->recorded.emplace_back(bytes, size);
}

TEST_F(RecordReaderTest, AWalkOfRecordBytesMeetsTheRecordsInListOrder) {
  for (std::uint32_t i = 10; i < 40; ++i)
    ASSERT_EQ(enginetest::SaveAlbum(db_.Get(), ReaderId(i), "title " + std::to_string(i)), plat::S_OK);
  std::vector<std::uint32_t> listed;
  ASSERT_EQ(db_->ListIds(2, false, &listed), plat::S_OK);
  BytesWalk walk;
  ASSERT_EQ(db_->WalkRecordsInSlices(&BytesWalkVisit, &walk, 0), plat::S_OK);
  EXPECT_EQ(walk.ids, listed);
  ASSERT_EQ(walk.viewed.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(walk.viewed[i], enginetest::LoadTitle(db_.Get(), listed[i])) << i;
    if (i % 2 == 0) {
      EXPECT_EQ(walk.recorded[i / 2], walk.viewed[i]) << i;
    }
  }
  EXPECT_EQ(db_->LockLevel(), 0);
}

TEST_F(RecordReaderTest, AnotherWriterGetsInWhileTheWholeCatalogIsWalked) {
  for (std::uint32_t i = 10; i < 50; ++i) ASSERT_EQ(enginetest::SaveAlbum(db_.Get(), ReaderId(i), "more"), plat::S_OK);
  WriterInBetween writer(file_, [](tarvik::CTKDatabase* other) {
    return enginetest::SaveAlbum(other, ReaderId(9), "written meanwhile");
  });
  ReaderWalk walk;
  // Each visit runs under the lock: the writer can only get in between two of them.
  walk.onRecord = [&](std::uint32_t) {
    if (walk.ids.size() == 1) writer.Start();
  };
  const HRESULT walked = db_->EnumRecordsInSlices(&ReaderWalkVisit, &walk, 0);
  ASSERT_EQ(walked, plat::S_OK);
  EXPECT_TRUE(writer.SavedInBetween());
  EXPECT_EQ(writer.Result(), plat::S_OK);
  EXPECT_EQ(enginetest::LoadTitle(db_.Get(), ReaderId(9)), "written meanwhile");
  // What was there before is handed on once, whatever the save moved.
  for (std::uint32_t i : {1u, 2u, 3u, 4u, 5u, 6u, 10u, 49u})
    EXPECT_EQ(std::count(walk.ids.begin(), walk.ids.end(), ReaderId(i)), 1) << i;
  EXPECT_EQ(db_->LockLevel(), 0);
}

// A catalog of a few MiB: the walk reads its buckets a part at a time. Every record comes in list
// order with its own bytes, and a writer that gets in between two parts leaves the walk with the
// catalog as it then is: a deleted record is not handed on, a rewritten one comes with its new
// bytes, and nothing comes twice.
class LargeCatalogWalkTest : public vlmtest::IsolatedTest {
 protected:
  static constexpr std::uint32_t kBuckets = 12;
  // One record in each bucket, each about 700 KB.
  static std::uint32_t Id(std::uint32_t bucket) { return bucket << 20 | 0x101; }
  static std::string Title(std::uint32_t bucket) { return std::string(700 * 1024, char('a' + bucket)) + std::to_string(bucket); }
  void SetUp() override {
    db_ = enginetest::NewCatalog(file_);
    // Saved last bucket first, so that the file holds them in the other order than the list.
    for (std::uint32_t b = kBuckets; b >= 1; --b) ASSERT_EQ(enginetest::SaveAlbum(db_.Get(), Id(b), Title(b)), plat::S_OK);
  }
  std::filesystem::path file_ = env_.path("large.tkb");
  plat::ComPtr<tarvik::CTKDatabase> db_;
};

struct TitleWalk {
  std::vector<std::uint32_t> ids;
  std::vector<std::string> titles;
  std::function<void()> afterEach;
};

void TitleWalkVisit(tarvik::CWalkedRecord& record, void* user) {
  auto* walk = static_cast<TitleWalk*>(user);
  std::string_view text;
  bool viaRecord = true;
  ASSERT_EQ(record.Fields()->GetFieldUtf8(tarvik::kFieldTitle, 0, &text, &viaRecord), plat::S_OK);
  walk->ids.push_back(record.Id());
  walk->titles.emplace_back(text);
  if (walk->afterEach) walk->afterEach();
}

TEST_F(LargeCatalogWalkTest, EveryRecordInListOrderWithItsOwnBytes) {
  std::vector<std::uint32_t> listed;
  ASSERT_EQ(db_->ListIds(2, false, &listed), plat::S_OK);
  ASSERT_EQ(listed.size(), kBuckets);
  for (const int sliceMs : {0, 50}) {
    TitleWalk walk;
    ASSERT_EQ(db_->WalkRecordsInSlices(&TitleWalkVisit, &walk, sliceMs), plat::S_OK) << sliceMs;
    EXPECT_EQ(walk.ids, listed) << sliceMs;
    for (std::size_t i = 0; i < walk.ids.size(); ++i) EXPECT_EQ(walk.titles[i], Title(walk.ids[i] >> 20)) << i;
    EXPECT_EQ(db_->LockLevel(), 0);
  }
}

TEST_F(LargeCatalogWalkTest, AWriterBetweenTwoPartsLeavesTheCatalogAsItThenIs) {
  std::vector<std::uint32_t> listed;
  ASSERT_EQ(db_->ListIds(2, false, &listed), plat::S_OK);
  // The last two records in list order change while the walk is at its first.
  const std::uint32_t deleted = listed.back(), rewritten = listed[listed.size() - 2];
  TitleWalk walk;
  WriterInBetween writer(file_, [&](tarvik::CTKDatabase* other) {
    HRESULT hr = other->DeleteRecord(deleted);
    if (plat::SUCCEEDED(hr)) hr = enginetest::SaveAlbum(other, rewritten, "short now");
    return hr;
  });
  // Each visit runs under the lock: the writer gets in between the first two, while the walk is
  // still in its first part.
  walk.afterEach = [&] {
    if (walk.ids.size() == 1) writer.Start();
  };
  const HRESULT walked = db_->WalkRecordsInSlices(&TitleWalkVisit, &walk, 0);
  ASSERT_EQ(walked, plat::S_OK);
  ASSERT_TRUE(writer.SavedInBetween());
  ASSERT_EQ(writer.Result(), plat::S_OK);
  std::vector<std::uint32_t> expected(listed.begin(), listed.end() - 1);
  EXPECT_EQ(walk.ids, expected);
  for (std::size_t i = 0; i < walk.ids.size(); ++i)
    EXPECT_EQ(walk.titles[i], walk.ids[i] == rewritten ? "short now" : Title(walk.ids[i] >> 20)) << i;
  EXPECT_EQ(db_->LockLevel(), 0);
}

// Walks of two objects at once on two threads (each object on its own thread, as a list's load
// opens one): each gets every record with its own bytes, whichever takes the buffer the process
// keeps for the next walk.
TEST_F(LargeCatalogWalkTest, WalksOfTwoObjectsAtOnceEachGetTheirOwnBytes) {
  std::vector<std::uint32_t> listed;
  ASSERT_EQ(db_->ListIds(2, false, &listed), plat::S_OK);
  db_->Close(false);
  TitleWalk walks[2];
  HRESULT results[2] = {plat::E_FAIL, plat::E_FAIL};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      auto db = enginetest::OpenCatalog(file_, true);
      for (int round = 0; round < 3; ++round) {
        walks[t].ids.clear();
        walks[t].titles.clear();
        results[t] = db->WalkRecordsInSlices(&TitleWalkVisit, &walks[t], 50);
        if (results[t] != plat::S_OK || walks[t].ids != listed) break;
      }
      db->Close(false);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(results[t], plat::S_OK) << t;
    EXPECT_EQ(walks[t].ids, listed) << t;
    for (std::size_t i = 0; i < walks[t].ids.size(); ++i)
      EXPECT_EQ(walks[t].titles[i], Title(walks[t].ids[i] >> 20)) << t << ", " << i;
  }
}

// A bucket whose bytes are not a bucket (a cut header) or that is empty, in the middle of the
// walk: the walk says so, and every record of the other buckets still comes once, in list order.
TEST_F(LargeCatalogWalkTest, ADamagedBucketIsReportedAndTheOthersAreWalked) {
  std::vector<std::uint32_t> listed;
  ASSERT_EQ(db_->ListIds(2, false, &listed), plat::S_OK);
  db_->Close(false);
  const std::uint32_t damaged = listed[5];
  for (const std::string& bytes : {std::string("\x01\x02\x03", 3), std::string()}) {
    enginetest::ReplaceStream(file_, u"cd_data", tarvik::BucketStreamName(damaged), bytes);
    auto db = enginetest::OpenCatalog(file_, true);
    TitleWalk walk;
    EXPECT_TRUE(plat::FAILED(db->WalkRecordsInSlices(&TitleWalkVisit, &walk, 50))) << bytes.size();
    std::vector<std::uint32_t> expected = listed;
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(walk.ids, expected) << bytes.size();
    for (std::size_t i = 0; i < walk.ids.size(); ++i) EXPECT_EQ(walk.titles[i], Title(walk.ids[i] >> 20)) << i;
    EXPECT_EQ(db->LockLevel(), 0);
    db->Close(false);
  }
}

}  // namespace
