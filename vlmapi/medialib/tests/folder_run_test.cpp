// A scan of many folders (CMediaScanner::ScanFolders) groups its saves into catalog batches of a
// slice of time: it stores what a folder-by-folder scan stores, inside a caller's batch too; it
// commits before it reports the last folder and when it is cancelled, so what was saved stays;
// another writer gets in between two groups; a failed save or commit ends the run and is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog_fixture.h"
#include "scan_catalog_fixture.h"
#include "scan_test_fixture.h"
#include "medialib/media_scanner.h"
#include "medialib/record_updater.h"
#include "plat/com/vlm_codes.h"
#include "plat/ini/ini_file.h"
#include "vlmimg/trace_log.h"
#include "vlmtest/forwarding_database.h"
#include "plat/storage/storage_types.h"
#include "vlmtest/time_scale.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
namespace af = vlmapi::album_fields;
using plat::DWORD;
using plat::HRESULT;
using FolderRunHost = medialibtest::PlainScanHost;
using FolderRunOptions = medialibtest::PlainScanOptions;

// A database object whose EndBatch reaches the real catalog but answers a failure, as a commit
// that did not reach the disk does.
class FolderRunFailingCommit final : public vlmtest::ForwardingDatabase<FolderRunFailingCommit> {
 public:
  using ForwardingDatabase::ForwardingDatabase;
  HRESULT EndBatch() override {
    (void)ForwardingDatabase::EndBatch();
    return plat::STG_E_MEDIUMFULL;
  }
};

// Saves one album record through a database object of its own, on a thread of its own (a
// database object belongs to its thread, and the catalog lock is the thread's).
HRESULT FolderRunSaveElsewhere(const std::u16string& catalog, DWORD id, const char* title) {
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  HRESULT hr = plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db);
  if (plat::SUCCEEDED(hr)) hr = db->Open(catalog.c_str(), plat::FALSE);
  vlmapi::CRecordRef ref;
  ref.id = id;
  if (plat::SUCCEEDED(hr)) hr = db->CreateRecord(2, id, ref.record.ReleaseAndGetAddressOf());
  if (plat::SUCCEEDED(hr)) {
    ref.SetText(af::kTitle, 0, title);
    hr = ref.record->Save();
  }
  ref.record.Reset();
  if (db) db->Close();
  return hr;
}

// The album records another database object finds, on a thread of its own: title -> track count.
std::map<std::string, int> FolderRunRecordsElsewhere(const std::u16string& catalog) {
  std::map<std::string, int> records;
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::FAILED(plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db)) ||
      plat::FAILED(db->Open(catalog.c_str(), plat::TRUE)))
    return {{"<catalog not opened>", -1}};
  DWORD ids[256] = {};
  DWORD count = 0;
  db->ListIds(2, plat::FALSE, 256, ids, &count);
  for (DWORD i = 0; i < count && i < 256; ++i) {
    vlmapi::CRecordRef ref;
    ref.id = ids[i];
    if (plat::FAILED(db->GetRecord(2, ids[i], 0, ref.record.ReleaseAndGetAddressOf()))) continue;
    std::string title;
    ref.GetText(&title, af::kTitle, 0, "");
    records[title] = ref.GetInt(af::kTrackCount, 0, 0);
  }
  db->Close();
  return records;
}

// FolderRunRecordsElsewhere on a thread of its own, which a test waits for a while. One that still
// waits for the catalog lock when the test is done with it is left to finish on its own.
class FolderRunReader {
 public:
  using Records = std::map<std::string, int>;
  explicit FolderRunReader(const std::u16string& catalog) : records_(std::make_shared<std::promise<Records>>()) {
    done_ = records_->get_future();
    thread_ = std::thread([records = records_, catalog] { records->set_value(FolderRunRecordsElsewhere(catalog)); });
  }
  ~FolderRunReader() {
    if (done_.valid() && done_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) thread_.detach();
    else thread_.join();
  }
  FolderRunReader(const FolderRunReader&) = delete;
  FolderRunReader& operator=(const FolderRunReader&) = delete;

  // The records read, or nothing when the reader still waits after `wait`.
  std::optional<Records> Within(std::chrono::milliseconds wait) {
    if (done_.wait_for(wait) != std::future_status::ready) return std::nullopt;
    return done_.get();
  }

 private:
  std::shared_ptr<std::promise<Records>> records_;
  std::future<Records> done_;
  std::thread thread_;
};

constexpr std::chrono::milliseconds kFolderRunPatience{20000};

class FolderRun : public medialibtest::ScanCatalogTest<FolderRunHost> {
 protected:

  std::u16string CatalogPath(const std::string& name = "catalog.tkb") { return Wide(env_.path(name).string()); }

  // `count` album folders "Artist/Album NN", folder i with i + 1 WAV files of sizes no other
  // folder shares, so every folder has an album id of its own.
  std::vector<std::string> MakeFolders(int count) {
    std::vector<std::string> folders;
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Album %02d", i);
      const fs::path folder = env_.path("music") / "Artist" / name;
      for (int t = 0; t <= i; ++t)
        vlmtest::WriteFile(folder / ("0" + std::to_string(t + 1) + " - Song.wav"),
                           medialibtest::SilentWave(static_cast<std::uint32_t>(1600 * (i + 1) + 2 * t)));
      folders.push_back(folder.string());
    }
    return folders;
  }
  static void ForgetIniFiles(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) fs::remove(fs::path(folder) / vlmapi::kFolderIniName);
  }

  // Every field the scan writes of every album record (the date added aside), by id.
  static std::map<DWORD, std::map<std::string, std::string>> Contents(tarvik::ICatalogDatabase* db) {
    std::map<DWORD, std::map<std::string, std::string>> contents;
    DWORD ids[256] = {};
    DWORD count = 0;
    EXPECT_EQ(db->ListIds(2, plat::FALSE, 256, ids, &count), plat::S_OK);
    for (DWORD i = 0; i < count && i < 256; ++i) {
      vlmapi::CRecordRef ref;
      ref.id = ids[i];
      EXPECT_EQ(db->GetRecord(2, ids[i], 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
      auto& values = contents[ids[i]];
      for (const DWORD code : {af::kPath, af::kFormat, af::kArtist, af::kTitle, af::kTrackCount, af::kFolderStamp,
                               af::kScanFlags, af::kDiscCount}) {
        std::string text;
        values[std::to_string(code)] = ref.GetText(&text, code, 0, "<none>") + "|" + std::to_string(ref.GetInt(code, 0, -7));
      }
      for (int t = 1; t <= ref.GetInt(af::kTrackCount, 0, 0); ++t) {
        for (const DWORD code : {af::kTrackTitle, af::kTrackTime, af::kTrackSize, af::kTrackFileName}) {
          std::string text;
          values[std::to_string(code) + "/" + std::to_string(t)] = ref.GetText(&text, code, t, "<none>");
        }
      }
    }
    return contents;
  }

  FolderRunOptions options_;
};

TEST_F(FolderRun, ARunStoresWhatAFolderByFolderScanStoresInsideACallersBatchOrNot) {
  const std::vector<std::string> folders = MakeFolders(6);
  // The reference: each folder scanned alone, every save committed on its own.
  {
    vlmapi::CMediaScanner scanner(&host_);
    for (const std::string& folder : folders) {
      std::vector<vlmapi::MediaFileEntry> entries;
      DWORD stamp = 0;
      ASSERT_TRUE(scanner.ListFolderFiles(folder.c_str(), &entries, &stamp, plat::TRUE));
      ASSERT_TRUE(scanner.ScanFolder(&options_, folder.c_str(), &entries, stamp, nullptr));
    }
  }
  const auto expected = Contents(db_.Get());
  ASSERT_EQ(expected.size(), folders.size());

  struct Case {
    const char* what;
    int sliceMs;
    bool callersBatch;
  } cases[] = {{"a group per folder", 0, false},
               {"one group for the run", 600000, false},
               {"the default slice", vlmapi::kScanSaveGroupMs, false},
               {"inside the caller's batch", 0, true}};
  for (const Case& c : cases) {
    ForgetIniFiles(folders);
    const std::string name = std::string("run-") + std::to_string(&c - cases) + ".tkb";
    plat::ComPtr<tarvik::ICatalogDatabase> db = NewCatalog(name);
    ASSERT_TRUE(db) << c.what;
    FolderRunHost host;
    host.database = db.Get();
    if (c.callersBatch) {
      ASSERT_EQ(db->BeginBatch(), plat::S_OK);
    }
    vlmapi::MediaFolderRunResult result;
    {
      vlmapi::CMediaScanner scanner(&host);
      result = scanner.ScanFolders(&options_, folders, {}, c.sliceMs);
    }
    EXPECT_EQ(result.scanned, folders.size()) << c.what;
    EXPECT_FALSE(result.cancelled) << c.what;
    EXPECT_EQ(result.saved, plat::S_OK) << c.what;
    EXPECT_EQ(host.created, static_cast<int>(folders.size())) << c.what;
    if (c.callersBatch) {
      // The run's groups nest in the caller's batch: nothing is committed, and nobody else gets
      // in, before the caller ends it.
      FolderRunReader reader(CatalogPath(name));
      EXPECT_FALSE(reader.Within(std::chrono::milliseconds(300))) << c.what;
      EXPECT_EQ(db->EndBatch(), plat::S_OK) << c.what;
      const auto records = reader.Within(kFolderRunPatience);
      ASSERT_TRUE(records) << c.what;
      EXPECT_EQ(records->size(), folders.size()) << c.what;
    }
    EXPECT_EQ(Contents(db.Get()), expected) << c.what;
    // Nothing is held after the run: another object on another thread reads every record.
    FolderRunReader reader(CatalogPath(name));
    const auto records = reader.Within(kFolderRunPatience);
    ASSERT_TRUE(records) << c.what;
    EXPECT_EQ(records->size(), folders.size()) << c.what;
  }
}

TEST_F(FolderRun, TheLastFolderIsCommittedBeforeItsProgressAndACancelledRunKeepsWhatItSaved) {
  const std::vector<std::string> folders = MakeFolders(6);
  struct Case {
    const char* what;
    std::size_t stopAfter;  // the progress answers false after this many folders; 0 never
    std::size_t stored;     // records another object finds afterwards (and at the last report)
  } cases[] = {{"cancelled after three", 3, 3}, {"run to the end", 0, 6}};
  for (const Case& c : cases) {
    ForgetIniFiles(folders);
    const std::string name = std::string("progress-") + std::to_string(&c - cases) + ".tkb";
    plat::ComPtr<tarvik::ICatalogDatabase> db = NewCatalog(name);
    FolderRunHost host;
    host.database = db.Get();
    std::vector<std::size_t> told;
    std::size_t seenAtTheEnd = 0;
    vlmapi::MediaFolderRunResult result;
    {
      vlmapi::CMediaScanner scanner(&host);
      // One group would hold every folder: only the end of the run and the cancel commit.
      result = scanner.ScanFolders(&options_, folders, [&](std::size_t done, std::size_t total) {
        told.push_back(done);
        EXPECT_EQ(total, folders.size());
        if (done == folders.size()) {
          FolderRunReader reader(CatalogPath(name));
          if (const auto records = reader.Within(kFolderRunPatience)) seenAtTheEnd = records->size();
        }
        return done != c.stopAfter;
      }, 600000);
      // The scanner is still alive: what another object finds was committed by the run itself.
      FolderRunReader reader(CatalogPath(name));
      const auto read = reader.Within(kFolderRunPatience);
      ASSERT_TRUE(read) << c.what;
      const auto& records = *read;
      EXPECT_EQ(records.size(), c.stored) << c.what;
      for (std::size_t i = 0; i < c.stored; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "Album %02d", static_cast<int>(i));
        ASSERT_TRUE(records.count(title)) << c.what << ": " << title;
        EXPECT_EQ(records.at(title), static_cast<int>(i + 1)) << c.what << ": " << title;
      }
    }
    EXPECT_EQ(result.scanned, c.stored) << c.what;
    EXPECT_EQ(result.cancelled, c.stopAfter != 0) << c.what;
    EXPECT_EQ(result.saved, plat::S_OK) << c.what;
    EXPECT_EQ(told.size(), c.stored) << c.what;
    if (c.stopAfter == 0) {
      EXPECT_EQ(seenAtTheEnd, folders.size()) << "committed before the last report";
    }
  }
}

TEST_F(FolderRun, AnotherWriterSavesBetweenTwoGroupsOfALongRun) {
  const std::vector<std::string> folders = MakeFolders(10);
  const auto saved = std::make_shared<std::promise<HRESULT>>();
  std::future<HRESULT> done = saved->get_future();
  std::thread writer;
  bool writerFinishedDuringRun = false;
  vlmapi::CMediaScanner scanner(&host_);
  // Groups of no length: every folder commits before its report, so the run holds nothing while
  // it reports. The writer saves while the run waits in the first report, and the run goes on
  // with the next group afterwards. The limit only bounds a writer that hangs; it is then left to
  // itself, with what it uses.
  const vlmapi::MediaFolderRunResult result = scanner.ScanFolders(&options_, folders, [&](std::size_t folder, std::size_t) {
    if (folder == 1) {
      writer = std::thread([saved, path = CatalogPath()] { saved->set_value(FolderRunSaveElsewhere(path, 0x00ABCD66, "written meanwhile")); });
      writerFinishedDuringRun =
          done.wait_for(std::chrono::milliseconds(vlmtest::ScaledMs(60000))) == std::future_status::ready;
    }
    return true;
  }, 0);
  if (writer.joinable()) {
    if (writerFinishedDuringRun) writer.join();
    else writer.detach();
  }
  EXPECT_EQ(result.saved, plat::S_OK);
  EXPECT_EQ(result.scanned, folders.size());
  ASSERT_TRUE(writerFinishedDuringRun);
  EXPECT_EQ(done.get(), plat::S_OK);
  const auto records = FolderRunRecordsElsewhere(CatalogPath());
  EXPECT_EQ(records.size(), folders.size() + 1);
  EXPECT_TRUE(records.count("written meanwhile"));
}

TEST_F(FolderRun, AFailedSaveOrCommitEndsTheRunAndIsReported) {
  const std::vector<std::string> folders = MakeFolders(4);
  struct Case {
    const char* what;
    HRESULT reported;
    std::size_t stored;  // records of the catalog afterwards
  } cases[] = {{"read-only catalog: the save fails", plat::VLM_E_READ_ONLY_DATABASE, 0},
               {"the commit does not reach the disk", plat::STG_E_MEDIUMFULL, 1}};
  for (const Case& c : cases) {
    ForgetIniFiles(folders);
    const std::string name = std::string("failing-") + std::to_string(&c - cases) + ".tkb";
    NewCatalog(name)->Close();
    const bool readOnly = c.reported == plat::VLM_E_READ_ONLY_DATABASE;
    plat::ComPtr<tarvik::ICatalogDatabase> real = OpenCatalog(name, readOnly ? plat::TRUE : plat::FALSE);
    plat::ComPtr<tarvik::ICatalogDatabase> db = real;
    if (!readOnly) db = FolderRunFailingCommit::Make(real.Get());
    FolderRunHost host;
    host.database = db.Get();
    int reports = 0;
    vlmapi::CMediaScanner scanner(&host);
    const vlmapi::MediaFolderRunResult result = scanner.ScanFolders(&options_, folders, [&](std::size_t, std::size_t) {
      ++reports;
      return true;
    }, 0);
    EXPECT_EQ(result.saved, c.reported) << c.what;
    EXPECT_EQ(result.scanned, 1u) << c.what << ": the run ends at the first folder";
    EXPECT_FALSE(result.cancelled) << c.what;
    EXPECT_EQ(reports, 0) << c.what;
    EXPECT_EQ(FolderRunRecordsElsewhere(CatalogPath(name)).size(), c.stored) << c.what;
  }
}

TEST_F(FolderRun, EachFolderOfARunNamesItsRecordInItsIniFileOnceItsGroupIsCommitted) {
  const std::vector<std::string> folders = MakeFolders(5);
  struct Case {
    const char* what;
    std::vector<int> order;  // indexes into `folders`
    std::size_t stopAfter;   // the progress answers false after this many folders; 0 never
    int sliceMs;
    std::size_t named;       // folders (from the first of `order`) whose ini file names their record
  } cases[] = {{"a group per folder", {0, 1, 2, 3, 4}, 0, 0, 5},
               {"one group for the run", {0, 1, 2, 3, 4}, 0, 600000, 5},
               {"cancelled after two in one group", {0, 1, 2, 3, 4}, 2, 600000, 2},
               {"a folder listed twice in one group", {0, 1, 0, 2, 3, 4}, 0, 600000, 5}};
  for (const Case& c : cases) {
    ForgetIniFiles(folders);
    const std::string name = std::string("ini-") + std::to_string(&c - cases) + ".tkb";
    plat::ComPtr<tarvik::ICatalogDatabase> db = NewCatalog(name);
    ASSERT_TRUE(db) << c.what;
    FolderRunHost host;
    host.database = db.Get();
    std::vector<std::string> run;
    for (const int i : c.order) run.push_back(folders[static_cast<std::size_t>(i)]);
    std::size_t namedDuringRun = 0;
    vlmapi::MediaFolderRunResult result;
    {
      vlmapi::CMediaScanner scanner(&host);
      result = scanner.ScanFolders(&options_, run, [&](std::size_t done, std::size_t) {
        if (done == run.size())
          for (const std::string& folder : folders)
            namedDuringRun += fs::exists(fs::path(folder) / vlmapi::kFolderIniName) ? 1 : 0;
        return done != c.stopAfter;
      }, c.sliceMs);
    }
    EXPECT_EQ(result.saved, plat::S_OK) << c.what;
    if (c.stopAfter == 0) {
      EXPECT_EQ(namedDuringRun, folders.size()) << c.what << ": written before the last report";
    }
    EXPECT_EQ(host.created, static_cast<int>(c.named)) << c.what << ": a record for each folder, once";
    std::size_t named = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const std::string ini = (fs::path(folders[i]) / vlmapi::kFolderIniName).string();
      const std::string idText = plat::ini::GetProfileString(ini, vlmapi::kFolderIniDefaultSection, "ID", "");
      if (idText.empty()) continue;
      ++named;
      vlmapi::CRecordRef ref;
      ref.id = static_cast<DWORD>(std::stoul(idText, nullptr, 16));
      ASSERT_EQ(db->GetRecord(2, ref.id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK) << c.what << ": " << idText;
      std::string stored;
      EXPECT_EQ(ref.GetText(&stored, af::kPath, 0, ""), folders[i]) << c.what << ": the record of another folder";
      for (const auto& entry : fs::directory_iterator(folders[i]))
        EXPECT_NE(entry.path().filename().string()[0], '.') << c.what << ": left " << entry.path();
    }
    EXPECT_EQ(named, c.named) << c.what;
  }
}

}  // namespace
