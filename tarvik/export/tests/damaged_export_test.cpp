// Exports of a damaged catalog: a run of bad bytes over a few records of a bucket (as a bad sector
// leaves it) costs those albums only. The HTML site, the XML file and tarvik-export go on past
// them and end by saying how many albums could not be read and which; a cancel still fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <set>

#include "catalog_fixture.h"
#include "damaged_bucket.h"
#include "export/catalog_plugin.h"
#include "export/unreadable_albums.h"
#include "export_host.h"
#include "page_catalog.h"
#include "plat/com/bstr.h"
#include "plat/com/vlm_codes.h"
#include "plat/storage/storage.h"
#include "plat/win32_errors.h"
#include "xml_reader.h"
#include "xml_writer.h"

namespace {

using namespace plat;
using namespace damagedbucket;
namespace fs = std::filesystem;

// Thirty albums in one bucket ("0A3-"); the bad run covers the records of albums 10 to 12.
constexpr DWORD kDamagedFirstId = 0x0A300101;
constexpr int kDamagedAlbums = 30;
constexpr int kDamagedFrom = 10, kDamagedTo = 12;
// A second bucket whose header is overwritten in one of the cases.
constexpr DWORD kDamagedOtherBucketId = 0x0B100105;

DWORD DamagedAlbumId(int index) { return kDamagedFirstId + static_cast<DWORD>(index); }

std::string DamagedHex8(DWORD id) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, static_cast<std::uint32_t>(id));
  return text;
}

class DamagedExportTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    {
      auto db = NewCatalog();
      ASSERT_TRUE(db);
      ASSERT_EQ(pagetest::AddGeneratedAlbums(db.Get(), kDamagedFirstId, kDamagedAlbums, 4), S_OK);
      ASSERT_EQ(pagetest::AddGeneratedAlbums(db.Get(), kDamagedOtherBucketId, 1, 4), S_OK);
      // The artist list a catalog program shows stores the artist index in the catalog.
      int count = 0;
      VARIANT* values = nullptr;
      DWORD** idLists = nullptr;
      const DWORD code = apitest::kArtistCode, flags = 0;
      ASSERT_EQ(db->GetDistinctValues(2, 1, &flags, &code, 0, &count, &values, &idLists, nullptr), S_OK);
      for (int v = 0; v < count; ++v) {
        VariantClear(&values[v]);
        CoTaskMemFree(idLists[v]);
      }
      CoTaskMemFree(values);
      CoTaskMemFree(idLists);
      ASSERT_EQ(db->Close(), S_OK);
    }
    // From the title field of album 10 (its code, type and length first: damage inside a text
    // reads as other text) to just past the title of album 12.
    const std::string bucket = DamagedReadBucket(env_.path("catalog.tkb"), u"0A3-");
    std::size_t from = DamagedTitleAt(bucket, kDamagedFrom), to = DamagedTitleAt(bucket, kDamagedTo);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    ASSERT_LT(from + 8, to);
    from -= 8;
    DamageBucketInPlace(env_.path("catalog.tkb"), u"0A3-", from, to + 10 - from);
    for (int i = kDamagedFrom; i <= kDamagedTo; ++i) damaged_.push_back(DamagedAlbumId(i));
    for (int i = 0; i < kDamagedAlbums; ++i)
      if (i < kDamagedFrom || i > kDamagedTo) readable_.push_back(DamagedAlbumId(i));
    readable_.push_back(kDamagedOtherBucketId);
    db_ = OpenCatalog();
    ASSERT_TRUE(db_);
  }

  std::vector<DWORD> Selection() const {
    std::vector<DWORD> ids;
    for (int i = 0; i < kDamagedAlbums; ++i) ids.push_back(DamagedAlbumId(i));
    ids.push_back(kDamagedOtherBucketId);
    return ids;
  }
  std::string Path(const std::string& name) const { return env_.path(name).string(); }

  ComPtr<tarvik::ICatalogDatabase> db_;
  std::vector<DWORD> damaged_, readable_;
};

// The report names every damaged album by its id and what the id tells, and no other.
void ExpectNamesDamaged(const std::string& report, const std::vector<DWORD>& damaged, const std::vector<DWORD>& readable,
                        std::size_t count = 0, bool artistKnown = true) {
  EXPECT_NE(report.find(std::to_string(count ? count : damaged.size()) + " albums could not be read from the catalog"),
            std::string::npos)
      << report;
  for (const DWORD id : damaged) {
    // The id tells the kind and the track count; the artist index, which has a stream of its
    // own, still knows the artist while it is current.
    char line[128];
    std::snprintf(line, sizeof line, "0x%08" PRIX32 " (%" PRIu32 "), an audio CD of %" PRIu32 " tracks",
                  static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id & 0xFF));
    std::string expected = line;
    expected += artistKnown ? " by Artist " + std::to_string(id - kDamagedFirstId) + ": its record" : ": its record";
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  for (const DWORD id : readable) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(id));
    EXPECT_EQ(report.find(hex), std::string::npos) << hex << " was read\n" << report;
  }
}

TEST_F(DamagedExportTest, TheEngineTellsTheDamagedRecordsFromAbsentOnes) {
  for (const DWORD id : damaged_) {
    ComPtr<tarvik::ICatalogRecord> record;
    EXPECT_EQ(tarvik::ClassifyAlbumReadFailure(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf())),
              tarvik::AlbumReadFailure::kSkip);
    EXPECT_NE(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), VLM_E_RECORD_NOT_FOUND);
  }
  for (const DWORD id : readable_) {
    ComPtr<tarvik::ICatalogRecord> record;
    EXPECT_EQ(db_->GetRecord(2, id, 0, record.ReleaseAndGetAddressOf()), S_OK) << std::hex << id;
  }
  ComPtr<tarvik::ICatalogRecord> record;
  EXPECT_EQ(db_->GetRecord(2, 0x0A3001FF, 0, record.ReleaseAndGetAddressOf()), VLM_E_RECORD_NOT_FOUND);
  // The listing still names the damaged ones: the export sees them and can say they are missing.
  std::vector<DWORD> ids(64);
  DWORD total = 0;
  ASSERT_EQ(db_->ListIds(2, FALSE, static_cast<DWORD>(ids.size()), ids.data(), &total), S_OK);
  ids.resize(total);
  for (const DWORD id : damaged_) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
}

TEST_F(DamagedExportTest, TheXmlFileHoldsEveryReadableAlbumAndNamesTheOthers) {
  std::vector<DWORD> selection = Selection();
  selection.push_back(0x0A3001FF);  // asked for, not in the catalog
  const vlmexport::XmlExportResult result = vlmexport::WriteCatalogXml(db_.Get(), selection, Path("albums.vxl"));
  ASSERT_EQ(result.result, tarvik::kExportIncomplete) << result.error;
  EXPECT_EQ(result.albums, readable_.size());
  std::vector<DWORD> missing = damaged_;
  missing.push_back(0x0A3001FF);
  ExpectNamesDamaged(result.error, damaged_, readable_, missing.size());
  EXPECT_NE(result.error.find("0x0A3001FF (170918399), a record of another kind: the catalog holds no such album."),
            std::string::npos)
      << result.error;

  vlmexport::ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("albums.vxl"), &catalog, &error)) << error;
  std::vector<DWORD> written;
  for (const auto& album : catalog.albums) written.push_back(album.id);
  EXPECT_EQ(written, readable_);
  EXPECT_EQ(catalog.missing, missing);
  EXPECT_EQ(catalog.declaredAlbums, selection.size());
  for (const auto& album : catalog.albums) {
    ASSERT_NE(album.Find("title"), nullptr);
    EXPECT_EQ(album.tracks.size(), 4u) << album.Find("title")->value;
  }
}

TEST_F(DamagedExportTest, ACancelAndAnUnwritableTargetStillFailTheXmlExport) {
  const std::vector<DWORD> selection = Selection();
  struct Case {
    const char* what;
    std::string path;
    bool cancel;
    HRESULT expected;
  } cases[] = {
      {"cancelled", Path("cancelled.vxl"), true, E_ABORT},
      {"no folder for the file", Path("no/such.vxl"), false, HRESULT_FROM_WIN32(static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND))},
  };
  for (const Case& c : cases) {
    vlmexport::XmlExportCallbacks callbacks;
    int polls = 0;
    if (c.cancel) callbacks.cancelled = [&polls] { return ++polls > 15; };  // past the damaged albums
    const auto result = vlmexport::WriteCatalogXml(db_.Get(), selection, c.path, callbacks);
    EXPECT_EQ(result.result, c.expected) << c.what;
    EXPECT_FALSE(fs::exists(c.path)) << c.what;
  }
}

class DamagedExportPluginRun {
 public:
  DamagedExportPluginRun(tarvik::ICatalogDatabase* db, const std::vector<DWORD>& ids) {
    EXPECT_EQ(CreateInstance(tarvik::kHTMLPluginProgId, &plugin), S_OK);
    host = vlmexport::CExportHost::Make(db, ids, nullptr);
    if (!plugin) return;
    EXPECT_EQ(plugin->QueryInterface(tarvik::IID_IPluginOptions, options.ReleaseAndGetVoidAddressOf()), S_OK);
    plugin->SetHost(host.Get());
    plugin->SetHostFlags(tarvik::kHostFlagNoPageBefore);
    EXPECT_EQ(plugin->SetSource(db, static_cast<DWORD>(ids.size()), ids.data()), S_OK);
  }
  // The installed theme as a user has it, into `site` (made here), without opening a browser.
  void ChooseSite(const fs::path& site) {
    ASSERT_TRUE(plugin && options);
    ASSERT_EQ(options->SetOption("Template", (vlmtest::BinDir() / "Templates" / "Default V6.tkx").c_str()), S_OK);
    ASSERT_EQ(options->SetOption("Path", site.c_str()), S_OK);
    ASSERT_EQ(options->SetOption("PreviewIndex", "0"), S_OK);
    fs::create_directories(site);
  }
  std::string LastError() {
    Bstr text;
    if (plugin->GetLastError(text.ReleaseAndGetAddressOf()) != S_OK) return {};
    return BstrToUtf8(text.Get());
  }
  ComPtr<tarvik::ICatalogPlugin> plugin;
  ComPtr<tarvik::IPluginOptions> options;
  ComPtr<vlmexport::CExportHost> host;
};

TEST_F(DamagedExportTest, TheSiteHoldsEveryReadableAlbumAndTheRunNamesTheOthersEveryTime) {
  DamagedExportPluginRun run(db_.Get(), Selection());
  ASSERT_NO_FATAL_FAILURE(run.ChooseSite(env_.path("site")));
  for (int pass = 0; pass < 2; ++pass) {
    // A second run over the same site must not keep it quietly: it says the same again.
    ASSERT_EQ(run.plugin->Run(), tarvik::kExportIncomplete) << "pass " << pass << ": " << run.LastError();
    ExpectNamesDamaged(run.LastError(), damaged_, readable_);
    EXPECT_EQ(run.host->LastStatus(), "3 albums could not be read from the catalog and are missing from the export:")
        << "the status line the wizard is left with";
    const std::string index = vlmtest::ReadFile(env_.path("site") / "index.html");
    for (const DWORD id : readable_) {
      EXPECT_TRUE(fs::exists(env_.path("site") / (DamagedHex8(id) + ".html"))) << std::hex << id;
      EXPECT_NE(index.find(DamagedHex8(id) + ".html"), std::string::npos) << std::hex << id;
    }
    for (const DWORD id : damaged_) {
      EXPECT_FALSE(fs::exists(env_.path("site") / (DamagedHex8(id) + ".html"))) << std::hex << id;
      EXPECT_EQ(index.find(DamagedHex8(id)), std::string::npos) << std::hex << id;
    }
  }
  // An undamaged selection is complete again, and says nothing.
  DamagedExportPluginRun whole(db_.Get(), readable_);
  ASSERT_NO_FATAL_FAILURE(whole.ChooseSite(env_.path("site")));
  EXPECT_EQ(whole.plugin->Run(), S_OK) << whole.LastError();
  EXPECT_EQ(whole.LastError(), "");
}

TEST_F(DamagedExportTest, ACancelledSiteStillFails) {
  DamagedExportPluginRun run(db_.Get(), Selection());
  ASSERT_NO_FATAL_FAILURE(run.ChooseSite(env_.path("site")));
  run.host->RequestCancel();
  EXPECT_EQ(run.plugin->Run(), E_ABORT);
}

// ---- tarvik-export -----------------------------------------------------------------------------

class DamagedExportToolTest : public DamagedExportTest {
 protected:
  vlmtest::ChildProcess RunTool(std::vector<std::string> args) {
    db_.Reset();  // the tool opens the catalog itself
    args.insert(args.begin(), (vlmtest::BinDir() / "tarvik-export").string());
    return vlmtest::ChildProcess::Spawn(args);
  }
};

TEST_F(DamagedExportToolTest, BothExportsEndWithTheirOwnStatusAndTheListOfWhatIsMissing) {
  const std::string theme = "Template=" + (vlmtest::BinDir() / "Templates" / "Default V6.tkx").string();
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"xml", {Path("catalog.tkb"), "xml", Path("albums.vxl")}},
      {"xml, quiet", {"-q", Path("catalog.tkb"), "xml", Path("quiet.vxl")}},
      {"html", {"-o", theme, Path("catalog.tkb"), "html", Path("site")}},
  };
  for (const Case& c : cases) {
    auto child = RunTool(c.args);
    EXPECT_EQ(child.Wait(), 7) << c.what << "\n" << child.output();
    ExpectNamesDamaged(child.output(), damaged_, readable_);
  }
  vlmexport::ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("quiet.vxl"), &catalog, &error)) << error;
  EXPECT_EQ(catalog.albums.size(), readable_.size());
  EXPECT_EQ(catalog.missing, damaged_);
  for (const DWORD id : readable_) EXPECT_TRUE(fs::exists(env_.path("site") / (DamagedHex8(id) + ".html")));

  auto help = RunTool({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_NE(help.output().find("7 done, but some albums could not\nbe read"), std::string::npos) << help.output();
}

TEST_F(DamagedExportToolTest, ABucketWhoseDirectoryIsLostCostsOnlyItsOwnAlbums) {
  db_.Reset();
  // One bucket's header and directory overwritten after the other: its ids are gone with it.
  const struct {
    std::u16string bucket;
    std::size_t albums;
  } steps[] = {{u"0B1-", readable_.size() - 1}, {u"0A3-", 0}};
  for (const auto& step : steps) {
    DamageBucketInPlace(env_.path("catalog.tkb"), step.bucket, 0, 24);
    auto child = RunTool({"-q", Path("catalog.tkb"), "xml", Path("albums.vxl")});
    EXPECT_EQ(child.Wait(), 7) << child.output();
    // Here the stored artist index does not serve: the query builds it anew from the records
    // that read, and it knows no artist of the damaged ones.
    if (step.albums > 0) ExpectNamesDamaged(child.output(), damaged_, {}, 0, false);
    EXPECT_NE(child.output().find("A part of the catalog could not be listed (0x80004005): the albums stored there"),
              std::string::npos)
        << child.output();
    vlmexport::ExportedCatalog catalog;
    std::string error;
    ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("albums.vxl"), &catalog, &error)) << error;
    EXPECT_EQ(catalog.albums.size(), step.albums);
  }
}

}  // namespace
