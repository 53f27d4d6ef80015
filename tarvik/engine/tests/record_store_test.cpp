// Records in buckets: where they go, how saves and deletions rewrite a bucket, listing and
// enumeration, and buckets that arrive damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "catalog_dump.h"
#include "engine/catalog_record.h"
#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/bytes.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace {

using enginetest::BucketEntry;

using namespace enginetest;
using plat::ComPtr;
using plat::HRESULT;
using tarvik::CTKDatabase;

class RecordStoreTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("music.tkb");
};

std::string TitleRecord(const std::string& title) {
  return Le32Bytes(1) + Le32Bytes(0x062B99E2) + Le16Bytes(8) + static_cast<char>(title.size()) + title;
}

// The bucket's directory ids, in order, read from the file by olefile.
std::vector<std::uint32_t> DirectoryIds(const std::string& bucket) {
  std::vector<std::uint32_t> ids;
  const auto* p = reinterpret_cast<const unsigned char*>(bucket.data());
  const std::uint32_t n = plat::LoadLe32(p + 4);
  for (std::uint32_t i = 0; i < n; ++i) ids.push_back(plat::LoadLe32(p + 8 + 16 * i));
  return ids;
}

// Another program rewrites the record titled "first" of bucket 0A3- in place, as "other": the
// bucket keeps its size.
void RetitleInPlace(const std::filesystem::path& file) {
  std::string bucket = DumpCatalog(file).at("cd_data/0A3-");
  const auto at = bucket.find("first");
  ASSERT_NE(at, std::string::npos);
  bucket.replace(at, 5, "other");
  ReplaceStream(file, u"cd_data", u"0A3-", bucket);
}

TEST_F(RecordStoreTest, SavedAlbumLandsInItsBucketWithTheHandWrittenLayout) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A312B0C, "Blue"), plat::S_OK);
  db->Close(false);
  const auto elements = DumpCatalog(file_);
  ASSERT_TRUE(elements.count("cd_data/0A3-"));
  const std::string bucket = elements.at("cd_data/0A3-");
  // Header, one directory entry, then the record; the record's moddate stamp makes its tail vary.
  EXPECT_EQ(bucket.substr(0, 24), Le32Bytes(0x19599197) + Le32Bytes(1) + BucketEntry(0x0A312B0C));
  EXPECT_EQ(LoadTitle(OpenCatalog(file_).Get(), 0x0A312B0C), "Blue");
}

// Saves inside a batch keep their buckets in memory until the batch ends. The same operations with
// and without a batch give the same streams, and inside the batch the object reads what it saved.
TEST_F(RecordStoreTest, ABatchWritesTheSameStreamsAsSingleSavesAndReadsItsOwnSaves) {
  auto save = [](CTKDatabase* db, std::uint32_t id, const std::string& title) {
    ComPtr<tarvik::ICatalogRecord> record;
    HRESULT hr = db->NewRecord(id, record.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr)) return hr;
    plat::Variant text(title);
    record->SetField(tarvik::kFieldTitle, 0, &text);
    plat::Variant stamp(static_cast<plat::LONG>(1797249600));  // a fixed date: the bytes must match
    auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
    object->SetFieldValue(tarvik::kFieldModDate, stamp);
    return record->Save();
  };
  // Ids over three buckets, some saved twice, one deleted in between.
  const std::vector<std::pair<std::uint32_t, std::string>> saves = {
      {0x0A300001, "a"}, {0x0A300002, "b"}, {0x0B100001, "c"}, {0x0A300001, "a2"},
      {0x0C200005, "d"}, {0x0B100002, std::string(400, 'e')}, {0x0C200005, "d2"}};
  auto run = [&](const std::filesystem::path& file, bool batch) {
    auto db = NewCatalog(file);
    if (batch) {
      EXPECT_EQ(db->BeginBatch(), plat::S_OK);
    }
    for (std::size_t i = 0; i < saves.size(); ++i) {
      EXPECT_EQ(save(db.Get(), saves[i].first, saves[i].second), plat::S_OK);
      if (i == 3) {
        // Read back inside the batch: a record, a listing and an enumeration see the saves.
        EXPECT_EQ(LoadTitle(db.Get(), 0x0A300001), "a2");
        EXPECT_EQ(LoadTitle(db.Get(), 0x0B100001), "c");
        int count = 0;
        db->EnumRecords([](tarvik::CCatalogRecord*, std::uint32_t, void* n) { ++*static_cast<int*>(n); }, &count);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(db->DeleteRecord(0x0A300002), plat::S_OK);
      }
    }
    EXPECT_EQ(LoadTitle(db.Get(), 0x0C200005), "d2");
    if (batch) {
      EXPECT_EQ(db->EndBatch(), plat::S_OK);
    }
    db->Close(false);
  };
  const auto single = env_.path("single.tkb"), batched = env_.path("batched.tkb");
  run(single, false);
  run(batched, true);
  const auto a = DumpCatalog(single), b = DumpCatalog(batched);
  ASSERT_TRUE(a.count("cd_data/0A3-") && a.count("cd_data/0B1-") && a.count("cd_data/0C2-"));
  for (const auto& [name, bytes] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_EQ(Hex(b.at(name)), Hex(bytes)) << name;
  }
  EXPECT_EQ(a.size(), b.size());
  auto reopened = OpenCatalog(batched);
  EXPECT_EQ(LoadTitle(reopened.Get(), 0x0B100002), std::string(400, 'e'));
  EXPECT_EQ(LoadTitle(reopened.Get(), 0x0A300002).rfind("<", 0), 0u) << "the deleted record is gone";
}

// Ids of the batch loop: ten records in each of four buckets.
std::vector<std::uint32_t> BatchLoopIds() {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t bucket : {0x0A3u, 0x0B1u, 0x0C2u, 0x0D4u})
    for (std::uint32_t i = 1; i <= 10; ++i) ids.push_back(bucket << 20 | i);
  return ids;
}

// Saves every record again in one batch per round, for ever, saying which round it committed.
VLMTEST_CHILD_ROLE(catalog_batch_loop) {
  auto db = OpenCatalog(args.at(0));
  if (!db) return 2;
  int round = std::stoi(args.at(1));
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    ++round;
    if (plat::FAILED(db->BeginBatch())) return 3;
    for (std::uint32_t id : BatchLoopIds())
      if (plat::FAILED(SaveAlbum(db.Get(), id, "round " + std::to_string(round)))) return 4;
    if (plat::FAILED(db->EndBatch())) return 5;
    std::printf("committed %d\n", round);
    std::fflush(stdout);
  }
}

// A process killed at any moment of a batch leaves the catalog as the last ended batch made it:
// every record from one round, never a mix, never an older round than one already committed.
TEST_F(RecordStoreTest, AKilledBatchLeavesTheLastEndedBatchWhole) {
  {
    auto db = NewCatalog(file_);
    ASSERT_EQ(db->BeginBatch(), plat::S_OK);
    for (std::uint32_t id : BatchLoopIds()) ASSERT_EQ(SaveAlbum(db.Get(), id, "round 0"), plat::S_OK);
    ASSERT_EQ(db->EndBatch(), plat::S_OK);
    db->Close(false);
  }
  std::mt19937 random(3);
  int previous = 0;
  for (int kill = 0; kill < 12; ++kill) {
    auto child = vlmtest::ChildProcess::SpawnRole("catalog_batch_loop", {file_.string(), std::to_string(previous)});
    ASSERT_TRUE(child.WaitForLine("ready")) << child.output();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 80000));
    child.Kill(SIGKILL);
    ASSERT_EQ(child.Wait(), 128 + SIGKILL) << "the child ended by itself:\n" << child.output();
    int committed = previous;
    std::istringstream lines(child.output());
    for (std::string word; lines >> word;)
      if (word == "committed") lines >> committed;
    auto db = OpenCatalog(file_);
    ASSERT_TRUE(db) << "kill " << kill;
    std::set<std::string> titles;
    for (std::uint32_t id : BatchLoopIds()) titles.insert(LoadTitle(db.Get(), id));
    ASSERT_EQ(titles.size(), 1u) << "kill " << kill << " left records of different rounds: " << *titles.begin() << " / "
                                 << *titles.rbegin();
    const int round = std::stoi(titles.begin()->substr(6));
    ASSERT_GE(round, committed) << "kill " << kill << " lost an ended batch";
    previous = round;
    db->Close(false);
  }
  EXPECT_GT(previous, 0) << "no batch ever ended before a kill";
}

TEST_F(RecordStoreTest, SavingTwiceKeepsOneEntryNowTheLast) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300001, "a"), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300002, "b"), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300001, "a2"), plat::S_OK);
  db->Close(false);
  const std::string bucket = DumpCatalog(file_).at("cd_data/0A3-");
  EXPECT_EQ(DirectoryIds(bucket), (std::vector<std::uint32_t>{0x0A300002, 0x0A300001}));
  auto again = OpenCatalog(file_);
  EXPECT_EQ(LoadTitle(again.Get(), 0x0A300001), "a2");
  EXPECT_EQ(LoadTitle(again.Get(), 0x0A300002), "b");
}

// A record read once is read again from the bytes the object kept. Every way the record can
// change behind them, each leaving the bucket the same size (so the kept places alone would not
// tell), must reach the next read: the object's own saves and deletes, in and out of a batch,
// another object of this process, and another program writing the stream.
TEST_F(RecordStoreTest, KeptRecordBytesNeverOutliveTheRecordOnDisk) {
  constexpr std::uint32_t kId = 0x0A300001, kNeighbour = 0x0A300002;
  const struct Case {
    const char* what;
    std::function<void(CTKDatabase* reader, const std::filesystem::path& file)> change;
    const char* expected;
  } cases[] = {
      {"saved by the reading object",
       [](CTKDatabase* reader, const auto&) { ASSERT_EQ(SaveAlbum(reader, kId, "other"), plat::S_OK); }, "other"},
      {"saved by the reading object in a batch, read inside it and after it",
       [](CTKDatabase* reader, const auto&) {
         ASSERT_EQ(reader->BeginBatch(), plat::S_OK);
         ASSERT_EQ(SaveAlbum(reader, kId, "other"), plat::S_OK);
         EXPECT_EQ(LoadTitle(reader, kId), "other");
         ASSERT_EQ(reader->EndBatch(), plat::S_OK);
       },
       "other"},
      {"deleted by the reading object",
       [](CTKDatabase* reader, const auto&) { ASSERT_EQ(reader->DeleteRecord(kId), plat::S_OK); }, "<8CB00001>"},
      {"saved by another object",
       [](CTKDatabase*, const auto& file) { ASSERT_EQ(SaveAlbum(OpenCatalog(file).Get(), kId, "other"), plat::S_OK); },
       "other"},
      {"deleted by another object",
       [](CTKDatabase*, const auto& file) { ASSERT_EQ(OpenCatalog(file)->DeleteRecord(kId), plat::S_OK); },
       "<8CB00001>"},
      {"rewritten in place by another program",
       [](CTKDatabase*, const auto& file) { RetitleInPlace(file); },
       "other"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = env_.path(std::string("kept") + std::to_string(&c - cases) + ".tkb");
    auto reader = NewCatalog(file);
    ASSERT_EQ(SaveAlbum(reader.Get(), kNeighbour, "second"), plat::S_OK);
    ASSERT_EQ(SaveAlbum(reader.Get(), kId, "first", tarvik::kRecordFlagHidden), plat::S_OK);
    for (int read = 0; read < 2; ++read) {
      ComPtr<tarvik::ICatalogRecord> record;
      ASSERT_EQ(reader->LoadRecord(kId, record.ReleaseAndGetAddressOf()), plat::S_OK) << c.what;
      // The directory's flags come with the kept bytes.
      EXPECT_EQ(static_cast<tarvik::CCatalogRecord*>(record.Get())->Flags() & tarvik::kRecordFlagHidden,
                tarvik::kRecordFlagHidden)
          << c.what;
      EXPECT_EQ(LoadTitle(reader.Get(), kId), "first") << c.what;
    }
    c.change(reader.Get(), file);
    EXPECT_EQ(LoadTitle(reader.Get(), kId), c.expected) << c.what;
    EXPECT_EQ(LoadTitle(reader.Get(), kId), c.expected) << c.what << ", read again";
    EXPECT_EQ(LoadTitle(reader.Get(), kNeighbour), "second") << c.what;
  }
}

// Saves one album's title in a process of its own: args are the file, the id in hex, the title.
VLMTEST_CHILD_ROLE(album_title_saver) {
  auto db = OpenCatalog(args.at(0));
  if (!db) return 2;
  return plat::FAILED(SaveAlbum(db.Get(), static_cast<std::uint32_t>(std::stoul(args.at(1), nullptr, 16)), args.at(2)))
             ? 3
             : 0;
}

// The objects of a process share the record bytes and bucket places one of them read, since a
// page request makes an object of its own. Whoever changes the record behind them, each change
// leaving its bucket the same size, the next object reads the record as the file now has it, and
// so does an object that took the shared bytes before the change.
TEST_F(RecordStoreTest, SharedRecordBytesNeverOutliveTheRecordOnDisk) {
  constexpr std::uint32_t kId = 0x0A300001, kNeighbour = 0x0A300002, kElsewhere = 0x0B100001;
  const struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& file)> change;
    const char* expected;
  } cases[] = {
      {"saved by another object",
       [](const auto& file) { ASSERT_EQ(SaveAlbum(OpenCatalog(file).Get(), kId, "other"), plat::S_OK); }, "other"},
      {"deleted by another object",
       [](const auto& file) { ASSERT_EQ(OpenCatalog(file)->DeleteRecord(kId), plat::S_OK); }, "<8CB00001>"},
      {"saved by another object in a batch, which read through the shared bytes meanwhile",
       [](const auto& file) {
         auto writer = OpenCatalog(file);
         ASSERT_EQ(writer->BeginBatch(), plat::S_OK);
         ASSERT_EQ(SaveAlbum(writer.Get(), kId, "other"), plat::S_OK);
         EXPECT_EQ(LoadTitle(writer.Get(), kElsewhere), "third");
         EXPECT_EQ(LoadTitle(writer.Get(), kId), "other");
         ASSERT_EQ(writer->EndBatch(), plat::S_OK);
       },
       "other"},
      {"saved by another process",
       [](const auto& file) {
         auto child = vlmtest::ChildProcess::SpawnRole("album_title_saver", {file.string(), "0A300001", "other"});
         ASSERT_EQ(child.Wait(), 0) << child.output();
       },
       "other"},
      {"rewritten in place by another program",
       [](const auto& file) { RetitleInPlace(file); },
       "other"},
  };
  // A small bucket is read whole; in a large one the places of its records are measured and shared.
  for (const std::string& second : {std::string("second"), "second" + std::string(20000, '.')})
    for (const Case& c : cases) {
      const std::string what = std::string(c.what) + (second.size() > 6 ? ", large bucket" : "");
      const std::filesystem::path file =
          env_.path("shared" + std::to_string(second.size()) + "-" + std::to_string(&c - cases) + ".tkb");
      {
        auto maker = NewCatalog(file);
        ASSERT_EQ(SaveAlbum(maker.Get(), kNeighbour, second), plat::S_OK);
        ASSERT_EQ(SaveAlbum(maker.Get(), kId, "first", tarvik::kRecordFlagHidden), plat::S_OK);
        ASSERT_EQ(SaveAlbum(maker.Get(), kElsewhere, "third"), plat::S_OK);
      }
      // The first object reads from the file and offers what it read; the next ones take it.
      for (int object = 0; object < 3; ++object) {
        auto reader = OpenCatalog(file);
        ComPtr<tarvik::ICatalogRecord> record;
        ASSERT_EQ(reader->LoadRecord(kId, record.ReleaseAndGetAddressOf()), plat::S_OK) << what;
        // The directory's flags come with the shared bytes.
        EXPECT_EQ(static_cast<tarvik::CCatalogRecord*>(record.Get())->Flags() & tarvik::kRecordFlagHidden,
                  tarvik::kRecordFlagHidden)
            << what << ", object " << object;
        EXPECT_EQ(LoadTitle(reader.Get(), kId), "first") << what << ", object " << object;
        EXPECT_EQ(LoadTitle(reader.Get(), kElsewhere), "third") << what << ", object " << object;
        if (object > 0) {
          EXPECT_EQ(LoadTitle(reader.Get(), kNeighbour), second) << what << ", object " << object;
        }
      }
      auto before = OpenCatalog(file);
      EXPECT_EQ(LoadTitle(before.Get(), kId), "first") << what;
      c.change(file);
      EXPECT_EQ(LoadTitle(before.Get(), kId), c.expected) << what << ", an object that read before the change";
      for (int object = 0; object < 2; ++object) {
        auto after = OpenCatalog(file);
        EXPECT_EQ(LoadTitle(after.Get(), kId), c.expected) << what << ", object " << object << " after the change";
        EXPECT_EQ(LoadTitle(after.Get(), kNeighbour), second) << what << ", object " << object;
        EXPECT_EQ(LoadTitle(after.Get(), kElsewhere), "third") << what << ", object " << object;
      }
    }
}

// Request threads each make their own objects and read through the bytes the others shared, while
// the catalog changes between rounds: every read gives the title of the round it was made in.
TEST_F(RecordStoreTest, ThreadsReadThroughSharedRecordBytes) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < 60; ++i) ids.push_back((0x0A0u + i % 6) << 20 | (i + 1));  // six buckets
  auto writer = NewCatalog(file_);
  auto title = [](int round, std::uint32_t id) { return "round " + std::to_string(round) + " " + std::to_string(id); };
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(writer->BeginBatch(), plat::S_OK);
    for (std::uint32_t id : ids) ASSERT_EQ(SaveAlbum(writer.Get(), id, title(round, id)), plat::S_OK);
    ASSERT_EQ(writer->EndBatch(), plat::S_OK);
    std::vector<std::string> wrong[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
      threads[t] = std::thread([&, t] {
        for (int request = 0; request < 8; ++request) {
          auto db = OpenCatalog(file_);
          for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::uint32_t id = ids[(i + t * 7) % ids.size()];
            const std::string got = LoadTitle(db.Get(), id);
            if (got != title(round, id)) wrong[t].push_back(got + " for " + title(round, id));
          }
        }
      });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) EXPECT_TRUE(wrong[t].empty()) << "round " << round << ", thread " << t << ": " << wrong[t].front();
  }
}

TEST_F(RecordStoreTest, DeleteAnswersAsTheBucketAllows) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(db->DeleteRecord(0x0B000001u), plat::S_FALSE);  // no bucket
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300001, "a"), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300002, "b"), plat::S_OK);
  const std::uint32_t before = db->ChangeSequence();
  db->Close(false);
  const std::string bucketBefore = DumpCatalog(file_).at("cd_data/0A3-");

  auto again = OpenCatalog(file_);
  EXPECT_EQ(again->DeleteRecord(0x0A300003u), plat::S_OK);  // not held: unchanged, but logged
  again->Close(false);
  auto elements = DumpCatalog(file_);
  EXPECT_EQ(elements.at("cd_data/0A3-"), bucketBefore);
  EXPECT_EQ(elements.at("root").substr(8, 4), Le32Bytes(before + 1));
  EXPECT_EQ(elements.at("root").substr(20, 12), Le32Bytes(0x0A300003) + Le32Bytes(before + 1) + Le32Bytes(1));

  again = OpenCatalog(file_);
  EXPECT_EQ(again->DeleteRecord(0x0A300001u), plat::S_OK);
  EXPECT_EQ(LoadTitle(again.Get(), 0x0A300001), "<8CB00001>");
  EXPECT_EQ(LoadTitle(again.Get(), 0x0A300002), "b");
}

TEST_F(RecordStoreTest, HiddenRecordsAreListedOnlyOnRequestAndNeverEnumerated) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x01000001, "visible"), plat::S_OK);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x02000001, "hidden", tarvik::kRecordFlagHidden), plat::S_OK);
  std::uint32_t ids[4] = {};
  std::uint32_t total = 0;
  ASSERT_EQ(db->ListIds(2, false, 4, ids, &total), plat::S_OK);
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(ids[0], 0x01000001u);
  ASSERT_EQ(db->ListIds(2, true, 4, ids, &total), plat::S_OK);
  EXPECT_EQ(total, 2u);

  std::vector<std::uint32_t> seen;
  ASSERT_EQ(db->EnumRecords([](tarvik::CCatalogRecord*, std::uint32_t id, void* user) {
    static_cast<std::vector<std::uint32_t>*>(user)->push_back(id);
  }, &seen), plat::S_OK);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{0x01000001});
  ComPtr<tarvik::ICatalogRecord> hidden;
  ASSERT_EQ(db->LoadRecord(0x02000001, hidden.ReleaseAndGetAddressOf()), plat::S_OK);
  tarvik::RecordHeader header{};
  ASSERT_EQ(hidden->GetHeader(&header), plat::S_OK);
  EXPECT_EQ(header.flags, tarvik::kRecordFlagHidden);
}

// A walk loads each record into one object while the callback keeps none; a callback that keeps
// some must find each kept one still holding its own record, whichever order it keeps them in.
TEST_F(RecordStoreTest, RecordsKeptByTheEnumerationCallbackStayTheirOwn) {
  auto db = NewCatalog(file_);
  std::map<std::uint32_t, std::string> titles;
  for (std::uint32_t i = 0; i < 40; ++i) {
    const std::uint32_t id = 0x01000001u + (i % 4) * 0x00100000u + i * 0x100u;  // four buckets
    titles[id] = std::string(i % 3 ? 40 : 3, static_cast<char>('a' + i % 26)) + std::to_string(i);
    ASSERT_EQ(SaveAlbum(db.Get(), id, titles[id]), plat::S_OK);
  }
  for (int keepEvery : {1, 2, 3, 1000}) {
    struct Walk {
      int keepEvery = 0, n = 0;
      std::vector<std::pair<std::uint32_t, ComPtr<tarvik::CCatalogRecord>>> kept;
      std::map<std::uint32_t, std::string> seen;  // read inside the callback
    } walk;
    walk.keepEvery = keepEvery;
    ASSERT_EQ(db->EnumRecords([](tarvik::CCatalogRecord* r, std::uint32_t id, void* user) {
      auto* w = static_cast<Walk*>(user);
      plat::Variant title;
      r->Record()->GetField(tarvik::kFieldTitle, 0, &title);
      w->seen[id] = title.ToUtf8();
      if (++w->n % w->keepEvery == 0) w->kept.emplace_back(id, ComPtr<tarvik::CCatalogRecord>(r));
    }, &walk), plat::S_OK);
    EXPECT_EQ(walk.seen, titles) << "keeping every " << keepEvery;
    for (const auto& [id, record] : walk.kept) {
      EXPECT_EQ(record->Id(), id);
      plat::Variant title;
      ASSERT_EQ(record->Record()->GetField(tarvik::kFieldTitle, 0, &title), plat::S_OK);
      EXPECT_EQ(title.ToUtf8(), titles[id]) << "keeping every " << keepEvery;
    }
  }
}

TEST_F(RecordStoreTest, ListingBeyondTheCapacityStillCountsEverything) {
  auto db = NewCatalog(file_);
  for (std::uint32_t id : {0x01000001u, 0x02000001u, 0x02000002u, 0x03000001u, 0x04000001u})
    ASSERT_EQ(SaveAlbum(db.Get(), id, "x"), plat::S_OK);
  std::uint32_t ids[2] = {};
  std::uint32_t total = 0;
  ASSERT_EQ(db->ListIds(2, false, 2, ids, &total), plat::S_OK);
  EXPECT_EQ(total, 5u);
  EXPECT_NE(ids[0], 0u);
  EXPECT_NE(ids[1], 0u);
}

TEST_F(RecordStoreTest, ADamagedRecordHidesNoOtherRecordOfItsBucket) {
  NewCatalog(file_);
  const std::string damaged = Le32Bytes(1) + Le32Bytes(0x11) + Le16Bytes(0x2011) + Le32Bytes(0x00FFFFFF) + "junk";
  ReplaceStream(file_, u"cd_data", u"0A3-",
                Le32Bytes(0x19599197) + Le32Bytes(3) + BucketEntry(0x0A300001) + BucketEntry(0x0A300002) + BucketEntry(0x0A300003) +
                    TitleRecord("first") + damaged + TitleRecord("third"));
  auto db = OpenCatalog(file_);
  EXPECT_EQ(LoadTitle(db.Get(), 0x0A300001), "first");
  EXPECT_EQ(LoadTitle(db.Get(), 0x0A300002), "<8111007F>");
  EXPECT_EQ(LoadTitle(db.Get(), 0x0A300003), "third");

  std::vector<std::uint32_t> seen;
  EXPECT_EQ(db->EnumRecords([](tarvik::CCatalogRecord*, std::uint32_t id, void* user) {
    static_cast<std::vector<std::uint32_t>*>(user)->push_back(id);
  }, &seen), plat::E_UNEXPECTED);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x0A300001, 0x0A300003}));

  // A save into that bucket keeps the damaged bytes for a later repair and loses nothing.
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300004, "fourth"), plat::S_OK);
  db->Close(false);
  const std::string bucket = DumpCatalog(file_).at("cd_data/0A3-");
  EXPECT_NE(bucket.find(damaged), std::string::npos);
  auto again = OpenCatalog(file_);
  for (auto [id, title] : {std::pair{0x0A300001u, "first"}, {0x0A300003u, "third"}, {0x0A300004u, "fourth"}})
    EXPECT_EQ(LoadTitle(again.Get(), id), title);
}

// An id is found by the first directory entry that names it with 1 as its second word, whether
// the record is the first read of its bucket, or a later one found by the places that read kept,
// in a directory of a few entries (searched in order) and of many (searched through a hash).
TEST_F(RecordStoreTest, AnIdIsTheFirstDirectoryEntryThatNamesItWithOne) {
  constexpr std::uint32_t kFirst = 0x0A300001, kTwice = 0x0A300002, kNotOne = 0x0A300003;
  const std::string notOne = Le32Bytes(kNotOne) + Le32Bytes(2) + Le32Bytes(0) + Le32Bytes(0);
  for (const std::size_t fillers : {std::size_t(0), std::size_t(20)}) {
    const std::filesystem::path file = env_.path("directory" + std::to_string(fillers) + ".tkb");
    NewCatalog(file);
    std::string directory = BucketEntry(kFirst) + notOne + BucketEntry(kTwice) + BucketEntry(kTwice);
    std::string records = TitleRecord("first") + TitleRecord("not one") + TitleRecord("twice, first") +
                          TitleRecord("twice, second");
    for (std::size_t i = 0; i < fillers; ++i) {
      directory += BucketEntry(0x0A300100 + static_cast<std::uint32_t>(i));
      records += TitleRecord("filler");
    }
    ReplaceStream(file, u"cd_data", u"0A3-",
                  Le32Bytes(0x19599197) + Le32Bytes(static_cast<std::uint32_t>(4 + fillers)) + directory + records);
    auto db = OpenCatalog(file);
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(LoadTitle(db.Get(), kFirst), "first") << fillers << " fillers, pass " << pass;
      EXPECT_EQ(LoadTitle(db.Get(), kTwice), "twice, first") << fillers << " fillers, pass " << pass;
      EXPECT_EQ(LoadTitle(db.Get(), kNotOne), "<8CB00001>") << fillers << " fillers, pass " << pass;
    }
  }
}

// A record read alone comes from the part of its bucket that holds it; records longer or shorter
// than the bucket's average, a damaged record before the one asked for, and ids the directory
// does not name must come out as when the whole bucket is read.
TEST_F(RecordStoreTest, RecordsOfALargeBucketReadAloneAsFromTheWholeBucket) {
  auto padded = [](const std::string& title, std::size_t filler) {
    return Le32Bytes(2) + Le32Bytes(0x062B99E2) + Le16Bytes(8) + static_cast<char>(title.size()) + title +
           Le32Bytes(0x11223344) + Le16Bytes(8) + "\xFF" + Le16Bytes(static_cast<std::uint16_t>(filler)) +
           std::string(filler, 'f');
  };
  const std::string damaged = Le32Bytes(1) + Le32Bytes(0x11) + Le16Bytes(0x2011) + Le32Bytes(0x00FFFFFF) + "junk";
  for (std::size_t damagedAt : {std::size_t(99), std::size_t(0), std::size_t(2), std::size_t(8), std::size_t(19)}) {
    const std::filesystem::path file = env_.path("large" + std::to_string(damagedAt) + ".tkb");
    NewCatalog(file);
    std::string directory, records;
    std::vector<std::pair<std::uint32_t, std::string>> expected;
    for (std::size_t i = 0; i < 20; ++i) {
      const std::uint32_t id = 0x0A300100u + static_cast<std::uint32_t>(i);
      directory += BucketEntry(id);
      const std::string title = "album " + std::to_string(i);
      // Past 16 KiB, with three long records first: the records after them lie beyond where an
      // even spread would put them.
      records += i == damagedAt ? damaged : padded(title, i < 3 ? 7000 : 300 + 40 * i);
      expected.emplace_back(id, i == damagedAt ? "<8111007F>" : title);
    }
    ReplaceStream(file, u"cd_data", u"0A3-", Le32Bytes(0x19599197) + Le32Bytes(20) + directory + records);
    auto db = OpenCatalog(file);
    // Forwards, backwards and again: the second and third passes go by the places the first
    // reads kept.
    for (int pass = 0; pass < 3; ++pass) {
      for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& [id, title] = expected[pass == 1 ? expected.size() - 1 - k : k];
        EXPECT_EQ(LoadTitle(db.Get(), id), title) << "damaged at " << damagedAt << ", pass " << pass;
      }
      ComPtr<tarvik::ICatalogRecord> none;
      EXPECT_EQ(db->LoadRecord(0x0A300999, none.ReleaseAndGetAddressOf()), plat::VLM_E_RECORD_NOT_FOUND);
    }
    // The bucket rewritten by another program in another order with other sizes, then by this
    // object: the kept places must not outlive either.
    std::string reordered, reorderedDirectory;
    for (std::size_t i = expected.size(); i-- > 0;) {
      if (i == damagedAt) continue;
      reorderedDirectory += BucketEntry(expected[i].first);
      reordered += padded(expected[i].second + " again", 100 + 90 * i);
    }
    const auto kept = static_cast<std::uint32_t>(expected.size() - (damagedAt < expected.size() ? 1 : 0));
    ReplaceStream(file, u"cd_data", u"0A3-", Le32Bytes(0x19599197) + Le32Bytes(kept) + reorderedDirectory + reordered);
    for (const auto& [id, title] : expected) {
      if (title[0] == '<') continue;
      EXPECT_EQ(LoadTitle(db.Get(), id), title + " again") << "damaged at " << damagedAt;
    }
    ASSERT_EQ(SaveAlbum(db.Get(), expected[3].first, "saved here"), plat::S_OK);
    EXPECT_EQ(LoadTitle(db.Get(), expected[3].first), "saved here");
    EXPECT_EQ(LoadTitle(db.Get(), expected[4].first), expected[4].second + " again");
  }
}

// Bytes overwritten where three records of a large bucket were (a bad sector): the records after
// them still read, again and again, and the three answer the read failure.
TEST_F(RecordStoreTest, ABadRunOverSeveralRecordsOfALargeBucketHidesOnlyThose) {
  NewCatalog(file_);
  std::string directory, records;
  std::vector<std::pair<std::uint32_t, std::string>> expected;
  for (std::size_t i = 0; i < 80; ++i) {
    const std::uint32_t id = 0x0A300200u + static_cast<std::uint32_t>(i);
    directory += BucketEntry(id);
    const std::string title = "album " + std::to_string(i) + " " + std::string(200, 'x');
    const bool lost = i >= 8 && i <= 10;
    if (i == 8) records += std::string(3 * TitleRecord(title).size() - 5, '\xFF');
    if (!lost) records += TitleRecord(title);
    expected.emplace_back(id, lost ? "<8111007F>" : title);
  }
  ReplaceStream(file_, u"cd_data", u"0A3-", Le32Bytes(0x19599197) + Le32Bytes(80) + directory + records);
  auto db = OpenCatalog(file_);
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const auto& [id, title] = expected[pass == 1 ? expected.size() - 1 - k : k];
      EXPECT_EQ(LoadTitle(db.Get(), id), title) << "pass " << pass;
    }
  }
}

TEST_F(RecordStoreTest, BucketsWithBadHeadersAnswerTheirCodesAndHideNoOtherBucket) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"wrong magic", Le32Bytes(0x12345678) + Le32Bytes(1) + BucketEntry(0x0A300001) + TitleRecord("x")},
      {"directory count beyond the stream", Le32Bytes(0x19599197) + Le32Bytes(0x10000000) + BucketEntry(0x0A300001) + TitleRecord("x")},
      {"header cut short", Le32Bytes(0x19599197)},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file_);
    auto db = NewCatalog(file_);
    ASSERT_EQ(SaveAlbum(db.Get(), 0x0B000001, "other bucket"), plat::S_OK);
    db->Close(false);
    ReplaceStream(file_, u"cd_data", u"0A3-", c.bytes);
    db = OpenCatalog(file_);
    EXPECT_EQ(LoadTitle(db.Get(), 0x0A300001), "<8111007F>") << c.what;
    EXPECT_EQ(SaveAlbum(db.Get(), 0x0A300001, "y"), tarvik::kSaveReadFailed) << c.what;
    EXPECT_EQ(db->DeleteRecord(0x0A300001u), tarvik::kDeleteReadFailed) << c.what;
    std::uint32_t ids[4] = {};
    std::uint32_t total = 0;
    EXPECT_EQ(db->ListIds(2, true, 4, ids, &total), plat::E_FAIL) << c.what;
    EXPECT_EQ(total, 1u) << c.what;
    EXPECT_EQ(ids[0], 0x0B000001u) << c.what;
    EXPECT_EQ(LoadTitle(db.Get(), 0x0B000001), "other bucket") << c.what;
    // The unreadable bucket was not overwritten.
    db->Close(false);
    EXPECT_EQ(DumpCatalog(file_).at("cd_data/0A3-"), c.bytes) << c.what;
  }
}

TEST_F(RecordStoreTest, UnknownFieldTypesAndWideTextsSurviveARewriteOfTheirBucket) {
  NewCatalog(file_);
  // A record written by another program: a field of type 11 and a UTF-16 title.
  const std::string foreign = Le32Bytes(2) + Le32Bytes(0x0BADF00D) + Le16Bytes(11) + Le32Bytes(0x062B99E2) + Le16Bytes(8) + "\xFF" + Le16Bytes(0xFFFE) +
                              "\x02" + std::string("h\0i\0", 4);
  ReplaceStream(file_, u"cd_data", u"0A3-", Le32Bytes(0x19599197) + Le32Bytes(1) + BucketEntry(0x0A300001) + foreign);
  auto db = OpenCatalog(file_);
  EXPECT_EQ(LoadTitle(db.Get(), 0x0A300001), "hi");
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300002, "new"), plat::S_OK);
  db->Close(false);
  EXPECT_NE(DumpCatalog(file_).at("cd_data/0A3-").find(foreign), std::string::npos);
}

TEST_F(RecordStoreTest, ReadOnlyCatalogRefusesWritesButReads) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300001, "a"), plat::S_OK);
  db->Close(false);
  auto ro = OpenCatalog(file_, true);
  EXPECT_EQ(LoadTitle(ro.Get(), 0x0A300001), "a");
  EXPECT_EQ(SaveAlbum(ro.Get(), 0x0A300002, "b"), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_EQ(ro->DeleteRecord(0x0A300001u), plat::VLM_E_READ_ONLY_DATABASE);
}

TEST_F(RecordStoreTest, ClosedCatalogRefusesSavesAndDeletes) {
  auto db = CTKDatabase::Make();
  EXPECT_EQ(SaveAlbum(db.Get(), 0x0A300001, "a"), tarvik::kSaveWhileClosed);
  EXPECT_EQ(db->DeleteRecord(0x0A300001u), tarvik::kDeleteWhileClosed);
}

}  // namespace
