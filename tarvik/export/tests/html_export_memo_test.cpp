// Unchanged sites: an export into a folder that holds the site of an export with the same inputs
// renders nothing; any change of a record, the template, a setting or a file of the site renders
// the site again, and the folder then holds exactly the bytes of a full export. A run that fails
// or is cancelled leaves no memo, and a damaged memo or a clock text that reads otherwise now is no
// reason to keep a site.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/field_codes.h"
#include "export/html_export_engine.h"
#include "export/site_export_memo.h"
#include "page_catalog.h"
#include "page_test_support.h"
#include "plat/com/vlm_codes.h"
#include "site_export_fixture.h"
#include "views/collection_page.h"
#include "views/tag_table.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using namespace tarvik;

// Every regular file under `root` with its bytes, by its path relative to it.
std::map<std::string, std::string> SiteMemoBytes(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = vlmtest::ReadFile(entry.path());
  return files;
}

// The files of `expected` that `site` lacks or holds other bytes in (files of an older site that
// the export no longer writes stay, as they do after any export).
std::vector<std::string> SiteMemoDifferences(const fs::path& site, const std::map<std::string, std::string>& expected) {
  const std::map<std::string, std::string> actual = SiteMemoBytes(site);
  std::vector<std::string> differing;
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end() || found->second != bytes) differing.push_back(name);
  }
  return differing;
}

// Last write times by relative path. A file written again with the same bytes looks untouched to
// SiteMemoBytes but not here, and because the names are the keys, two equal maps also mean that no
// file came or went.
std::map<std::string, fs::file_time_type> SiteMemoTimes(const fs::path& root) {
  std::map<std::string, fs::file_time_type> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = entry.last_write_time();
  return files;
}

// Cancels at the first question.
class SiteMemoCancellingHost final : public IHtmlExportHost {
 public:
  void SetStatusText(const std::string&) override {}
  void SetProgress(DWORD, DWORD) override {}
  bool QueryCancel() override { return true; }
  std::string OwnerName() override { return {}; }
};

// What a test needs to know of one run, copied out because the engine is gone when Export returns.
// The result starts as E_FAIL, so a run that never filled it in cannot pass for a success.
struct SiteMemoRun {
  HRESULT result = E_FAIL;
  bool kept = false;
  std::size_t pages = 0;
};

class SiteMemoTest : public exporttest::SiteExportFixture {
 protected:
  // Builds settings, style model and engine from scratch and reads theme_ and siteTitle_ at the
  // time of the call. A test changes an input by altering the file or the member between two
  // calls, and a second run gets nothing from the engine object of the first.
  SiteMemoRun Export(const fs::path& folder, IHtmlExportHost* host = nullptr) {
    HtmlExportSettings settings;
    settings.templatePath = theme_.string();
    settings.outputFolder = folder.string();
    settings.siteTitle = siteTitle_;
    settings.openInBrowser = false;
    vlmimg::StyleModelPtr model = LoadExportStyleModel(settings.templatePath, "");
    // The settings take a bare pointer, so `model` has to stay alive until the engine has run.
    settings.styleModel = model.get();
    CHtmlExportEngine engine(db_.Get(), AllIds(), settings, host);
    std::string error;
    SiteMemoRun run;
    run.result = engine.Run(&error);
    // Without a host a result other than S_OK fails the test here. With a host the failure may be
    // what the test wants, so the caller judges it.
    EXPECT_TRUE(run.result == S_OK || host) << error;
    run.kept = engine.SiteKept();
    run.pages = engine.PagesRendered();
    return run;
  }

  // What a full export into an empty folder writes now.
  std::map<std::string, std::string> FreshSite() {
    // The counter gives fresh-1, fresh-2 and so on. A folder used twice could be taken for an
    // unchanged site and kept, and its bytes would then not come from a full render; the check of
    // `kept` below guards this.
    const fs::path folder = env_.path("fresh-" + std::to_string(++freshCount_));
    fs::create_directories(folder);
    const SiteMemoRun run = Export(folder);
    EXPECT_FALSE(run.kept);
    return SiteMemoBytes(folder);
  }

  // A member, so that a case can change it. The new title stays for the cases after it, and
  // FreshSite reads the same member, so the expected bytes follow.
  std::string siteTitle_ = "Our records";
  int freshCount_ = 0;
};

TEST_F(SiteMemoTest, AnUnchangedSiteIsKeptAsItIsWithoutRenderingAPage) {
  const SiteMemoRun first = Export(site_);
  ASSERT_EQ(first.result, S_OK);
  EXPECT_FALSE(first.kept);
  EXPECT_GT(first.pages, 10u);
  const auto bytes = SiteMemoBytes(site_);
  const auto times = SiteMemoTimes(site_);

  const SiteMemoRun second = Export(site_);
  ASSERT_EQ(second.result, S_OK);
  EXPECT_TRUE(second.kept);
  EXPECT_EQ(second.pages, 0u);
  EXPECT_EQ(SiteMemoTimes(site_), times);
  EXPECT_EQ(SiteMemoDifferences(site_, FreshSite()), std::vector<std::string>{})
      << "the kept site is the one a full export writes";
  // SiteMemoDifferences reports what is missing or differs but not what is extra, so the number of
  // files is compared as well.
  EXPECT_EQ(SiteMemoBytes(site_).size(), bytes.size());
}

TEST_F(SiteMemoTest, AnyChangedInputOrFileOfTheSiteRendersTheSiteAgainAsAFullExportWouldWriteIt) {
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a record changes",
       [this] {
         ASSERT_EQ(viewstest::RecordWriter(db_.Get(), pagetest::kHarbourSongs)
                       .Text(kFieldTitle, 0, "Harbour Songs (Remastered)")
                       .Save(),
                   S_OK);
       }},
      {"the template changes",
       [this] {
         std::string text = vlmtest::ReadFile(theme_);
         const std::size_t at = text.find("Last backup:");
         ASSERT_NE(at, std::string::npos);
         // "Last backup:" is 12 characters, the count replaced here, and the new text has 11, so
         // the length of the template changes along with its bytes.
         text.replace(at, 12, "Saved last:");
         vlmtest::WriteFile(theme_, text);
       }},
      {"the site title changes", [this] { siteTitle_ = "Their records"; }},
      {"a page of the site is edited",
       [this] { vlmtest::WriteFile(site_ / "00000012.html", "<html>mine</html>"); }},
      {"a page of the site is deleted", [this] { ASSERT_TRUE(fs::remove(site_ / "0a1b2c3d_0.html")); }},
      {"a picture of the site is deleted", [this] { ASSERT_TRUE(fs::remove(site_ / "covers" / "0a1b2c3d.jpeg")); }},
  };
  // The cases share one fixture, so changes to the catalog, the template and the title pile up
  // from row to row. That is harmless because the site folder is emptied first and FreshSite
  // renders from the inputs as they are by then.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(site_);
    fs::create_directories(site_);
    ASSERT_EQ(Export(site_).result, S_OK);
    ASSERT_TRUE(fs::exists(site_ / "covers" / "0a1b2c3d.jpeg"));
    // The site must be kept once before the change. Without this step a memo that never matched
    // would also give the `kept == false` expected below.
    ASSERT_TRUE(Export(site_).kept);
    c.change();
    const SiteMemoRun run = Export(site_);
    ASSERT_EQ(run.result, S_OK);
    EXPECT_FALSE(run.kept);
    EXPECT_GT(run.pages, 10u);
    EXPECT_EQ(SiteMemoDifferences(site_, FreshSite()), std::vector<std::string>{});
    EXPECT_TRUE(Export(site_).kept) << "the site rendered again is kept the time after";
  }
}

TEST_F(SiteMemoTest, ACancelledRunLeavesNoMemoAndTheNextRunRendersEverything) {
  ASSERT_EQ(Export(site_).result, S_OK);
  const std::string memo = CSiteExportMemo::PathFor(site_.string() + "/");
  ASSERT_TRUE(fs::exists(memo)) << memo;
  // The changed record makes the next run render. With unchanged inputs it could keep the site
  // instead, and the cancel would not be put to the test.
  ASSERT_EQ(viewstest::RecordWriter(db_.Get(), pagetest::kHarbourSongs).Text(kFieldTitle, 0, "Changed").Save(), S_OK);
  SiteMemoCancellingHost cancelling;
  EXPECT_EQ(Export(site_, &cancelling).result, E_ABORT);
  EXPECT_FALSE(fs::exists(memo)) << "the folder is half old, half new";
  const SiteMemoRun run = Export(site_);
  EXPECT_FALSE(run.kept);
  EXPECT_EQ(SiteMemoDifferences(site_, FreshSite()), std::vector<std::string>{});
}

TEST_F(SiteMemoTest, AMemoIsKeptOnlyWhenWholeForItsFolderAndWhileItsClockTextsReadTheSame) {
  const fs::path folder = env_.path("memo-site");
  fs::create_directories(folder);
  vlmtest::WriteFile(folder / "index.html", "<html></html>");
  CSiteExportMemo memo;
  memo.folder = folder.string() + "/";
  memo.key = "0123456789abcdef";
  memo.outputs.push_back({"index.html", SiteFileState::Of((folder / "index.html").string())});
  // This file does not exist, so the state taken here records its absence. The memo has to carry
  // that through Save and Load like the state of a real file.
  memo.outputs.push_back({"covers/none.jpeg", SiteFileState::Of((folder / "covers/none.jpeg").string())});
  memo.clock.push_back({static_cast<int>(kTagLastBackupDate), 0, CCollectionPage::ClockText(kTagLastBackupDate, 0)});
  const std::string path = CSiteExportMemo::PathFor(folder.string());
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(memo.Save(path));

  CSiteExportMemo loaded;
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.folder, memo.folder);
  EXPECT_EQ(loaded.key, memo.key);
  EXPECT_EQ(loaded.outputs, memo.outputs);
  EXPECT_EQ(loaded.clock, memo.clock);
  EXPECT_TRUE(loaded.FilesAndClockUnchanged()) << "a file that was not there and is not there now is unchanged";

  const struct {
    const char* what;
    std::function<void(CSiteExportMemo&)> change;
  } stale[] = {
      {"a clock text that reads otherwise now", [](CSiteExportMemo& m) { m.clock.front().text = "long ago"; }},
      {"a file that is there now", [&](CSiteExportMemo&) { vlmtest::WriteFile(folder / "covers/none.jpeg", "x"); }},
  };
  // Each row alters a copy, so the changed clock text does not reach the next one. The second row
  // writes a real file that stays on disk, so it has to come last: before the clock row it would
  // make that row pass for the wrong reason.
  for (const auto& c : stale) {
    CSiteExportMemo copy = loaded;
    c.change(copy);
    EXPECT_FALSE(copy.FilesAndClockUnchanged()) << c.what;
  }

  // A memo cut short, of another format or naming a path it cannot hold is no memo.
  const std::string whole = vlmtest::ReadFile(path);
  // The first text loses its last "end" and what follows it; the second has its first line
  // replaced by "other 1" and keeps the rest. Load has to refuse both.
  for (const std::string& damaged : {whole.substr(0, whole.rfind("end")), "other 1\n" + whole.substr(whole.find('\n') + 1)}) {
    vlmtest::WriteFile(path, damaged);
    EXPECT_FALSE(CSiteExportMemo().Load(path));
  }
  memo.outputs.push_back({"line\nbreak.html", {}});
  EXPECT_FALSE(memo.Save(path));
}

}  // namespace
