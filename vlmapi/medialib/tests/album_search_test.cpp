// The record search of the folder scan over many folders whose files give one album id: each
// folder gets the next free id of the chain and opens only the record it ends with, whatever the
// number of folders before it; records written by someone else between the scans are never taken
// over or overwritten; a renamed first track still gives a new record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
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
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
namespace af = vlmapi::album_fields;
using plat::DWORD;
using plat::HRESULT;

// These scans leave notes and covers out.
struct AlbumSearchHost : medialibtest::PlainScanHost {
  AlbumSearchHost() { skipNotesAndCovers = true; }
};
using AlbumSearchOptions = medialibtest::PlainScanOptions;

// A catalog that counts the records opened and created through it, and forwards everything.
class AlbumSearchCountingCatalog final : public vlmtest::ForwardingDatabase<AlbumSearchCountingCatalog> {
 public:
  using ForwardingDatabase::ForwardingDatabase;
  int opened = 0;
  int created = 0;

  HRESULT GetRecord(int kind, DWORD id, DWORD reserved, tarvik::ICatalogRecord** record) override {
    ++opened;
    return ForwardingDatabase::GetRecord(kind, id, reserved, record);
  }
  HRESULT CreateRecord(int kind, DWORD id, tarvik::ICatalogRecord** record) override {
    ++created;
    return ForwardingDatabase::CreateRecord(kind, id, record);
  }
};

class AlbumSearchTest : public medialibtest::ScanCatalogTest<AlbumSearchHost> {
 protected:
  void SetUp() override {
    medialibtest::ScanCatalogTest<AlbumSearchHost>::SetUp();
    if (HasFatalFailure()) return;
    counting_ = AlbumSearchCountingCatalog::Make(db_.Get());
    host_.database = counting_.Get();
  }

  // Folders of the same two files: every one gives the same album id.
  fs::path MakeFolder(int index) {
    const fs::path folder = env_.path("music") / ("Album " + std::to_string(index));
    vlmtest::WriteFile(folder / "01 - One.wav", medialibtest::SilentWave(1600));
    vlmtest::WriteFile(folder / "02 - Two.wav", medialibtest::SilentWave(3200));
    return folder;
  }

  void Scan(vlmapi::CMediaScanner& scanner, const fs::path& folder) {
    std::vector<vlmapi::MediaFileEntry> entries;
    DWORD stamp = 0;
    scanner.ListFolderFiles(folder.c_str(), &entries, &stamp, plat::TRUE);
    ASSERT_TRUE(scanner.ScanFolder(&options_, folder.c_str(), &entries, stamp, nullptr));
  }

  DWORD IdOf(const fs::path& folder) {
    return static_cast<DWORD>(
        std::stoul(plat::ini::GetProfileString((folder / "velmorin.ini").string(), "ScanOptions", "ID", "0"), nullptr, 16));
  }

  std::string PathOf(DWORD id) {
    vlmapi::CRecordRef ref;
    ref.id = id;
    EXPECT_EQ(db_->GetRecord(2, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    std::string path;
    ref.GetText(&path, af::kPath, 0, "");
    return path;
  }

  plat::ComPtr<AlbumSearchCountingCatalog> counting_;
  AlbumSearchOptions options_;
};

TEST_F(AlbumSearchTest, FoldersOfOneAlbumIdTakeTheNextFreeIdsOpeningOnlyTheRecordTheyEndWith) {
  vlmapi::CMediaScanner scanner(&host_);
  constexpr int kFolders = 40;
  std::vector<fs::path> folders;
  for (int i = 0; i < kFolders; ++i) folders.push_back(MakeFolder(i));
  for (int i = 0; i < 2; ++i) Scan(scanner, folders[static_cast<std::size_t>(i)]);
  const DWORD first = IdOf(folders[0]);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(IdOf(folders[1]), first + 256);

  // The first two folders showed the chain; every later folder opens its free slot and no other.
  const int openedBefore = counting_->opened;
  for (int i = 2; i < kFolders; ++i) Scan(scanner, folders[static_cast<std::size_t>(i)]);
  EXPECT_LE(counting_->opened - openedBefore, 2 * (kFolders - 2)) << "not a walk over the chain per folder";
  EXPECT_EQ(counting_->created, kFolders);
  EXPECT_EQ(host_.created, kFolders);
  for (int i = 0; i < kFolders; ++i) {
    const fs::path& folder = folders[static_cast<std::size_t>(i)];
    EXPECT_EQ(IdOf(folder), first + 256u * static_cast<DWORD>(i)) << folder;
    EXPECT_EQ(PathOf(IdOf(folder)), folder.string());
  }

  // Without their ini files the folders find their own records again, in the middle of the chain.
  const int openedBeforeRescan = counting_->opened;
  for (const int i : {17, 3, 39}) {
    const fs::path& folder = folders[static_cast<std::size_t>(i)];
    ASSERT_TRUE(fs::remove(folder / "velmorin.ini"));
    Scan(scanner, folder);
    EXPECT_EQ(IdOf(folder), first + 256u * static_cast<DWORD>(i)) << folder;
  }
  EXPECT_LE(counting_->opened - openedBeforeRescan, 3 * 2);
  EXPECT_EQ(counting_->created, kFolders) << "no folder got a second record";
}

TEST_F(AlbumSearchTest, RecordsWrittenBySomeoneElseBetweenScansAreNeverTakenOverOrOverwritten) {
  vlmapi::CMediaScanner scanner(&host_);
  const fs::path a = MakeFolder(0), b = MakeFolder(1), c = MakeFolder(2), d = MakeFolder(3);
  Scan(scanner, a);
  Scan(scanner, b);
  const DWORD first = IdOf(a);

  // Another program puts an album at the slot the next folder would take.
  {
    plat::ComPtr<tarvik::ICatalogDatabase> other = OpenCatalog();
    ASSERT_TRUE(other);
    vlmapi::CRecordRef foreign;
    foreign.id = first + 512;
    ASSERT_EQ(other->CreateRecord(2, foreign.id, foreign.record.ReleaseAndGetAddressOf()), plat::S_OK);
    foreign.SetText(af::kPath, 0, "/elsewhere/Album");
    foreign.SetText(af::kTrackFileName, 1, "01 - One.wav");
    ASSERT_EQ(foreign.record->Save(), plat::S_OK);
    ASSERT_EQ(other->Close(), plat::S_OK);
  }
  Scan(scanner, c);
  EXPECT_EQ(IdOf(c), first + 768);
  EXPECT_EQ(PathOf(first + 512), "/elsewhere/Album") << "the other program's album stays as it was";

  // A record of this object's own catalog, saved past the scanner, is found all the same.
  vlmapi::CRecordRef inProcess;
  inProcess.id = first + 1024;
  ASSERT_EQ(db_->CreateRecord(2, inProcess.id, inProcess.record.ReleaseAndGetAddressOf()), plat::S_OK);
  inProcess.SetText(af::kPath, 0, "/elsewhere/Other");
  ASSERT_EQ(inProcess.record->Save(), plat::S_OK);
  Scan(scanner, d);
  EXPECT_EQ(IdOf(d), first + 1280);
  EXPECT_EQ(PathOf(first + 1024), "/elsewhere/Other");

  // A renamed first track is no longer the record's: the folder gets a new one at the chain's end.
  fs::remove(a / "velmorin.ini");
  fs::rename(a / "01 - One.wav", a / "01 - Uno.wav");
  Scan(scanner, a);
  EXPECT_EQ(IdOf(a), first + 1536);
}

}  // namespace
