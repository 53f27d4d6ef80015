#pragma once
// What the tests and pictures of the HTML export's pages share: a host application whose profile
// points the templates folder at a test folder, small template packages, and a snapshotter that
// answers with a fixed picture instead of running the browser.
#include <QImage>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/html_template_page.h"
#include "export/page_snapshot.h"
#include "plat/registry/app_profile.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmtest/temp_env.h"

namespace htmlpagestest {

// The profile the common library reads the templates folder from; registered while it lives.
class TemplatesFolderHost final : public vlmimg::IHostApp {
 public:
  explicit TemplatesFolderHost(const std::filesystem::path& folder) : profile_("Test") {
    profile_.SetRegistryKey("Halvorne");
    profile_.SetProfileName("Tarvik");
    profile_.WriteProfileString("HTML", "TemplateDir", folder.string().c_str());
    previous_ = vlmimg::GetRegisteredHostApp();
    vlmimg::SetHostApp(this);
    vlmimg::ResetDataFolders();
  }
  ~TemplatesFolderHost() override {
    vlmimg::SetHostApp(previous_);
    vlmimg::ResetDataFolders();
  }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_;
  vlmimg::IHostApp* previous_ = nullptr;
};

// A package with the given start page (CR LF line ends, as packages need) and an optional header.
inline std::string StartPackage(const std::string& body, const std::string& header = "tkx_version = 2;\r\n") {
  return header + "::start\r\n" + body + "\r\n";
}

// A header with one style value of each kind the option page edits.
inline std::string StyledHeader() {
  return "tkx_version = 2; tkx_css = true;\r\n"
         "look [\"Look\"] {\r\n"
         "  background [\"Page background\"] : color = #FFFFFF;\r\n"
         "  showCovers [\"Show covers\"] : bool = true;\r\n"
         "  textfont [\"Text font\"] : font = \"small Verdana\";\r\n"
         "  v4_coversize [\"Cover size\"] : int = 170;\r\n"
         "}\r\n";
}

// What the fake browser was asked and what it answers.
struct SnapshotLog {
  int made = 0;                         // browsers made
  std::vector<std::string> urls;        // every page asked for
  std::vector<std::string> pageTexts;   // the page file's bytes when it was asked for
  std::vector<std::string> folderModes; // the page folder's parent's mode, octal ("700")
  QImage answer = [] {
    QImage image(636, 800, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
  }();
  bool answerOtherDocument = false;     // answer as if another document had loaded
  int answerDelayMs = 0;                // how long the page takes to load
};

class FakeSnapshotter final : public tarvik::IPageSnapshotter {
 public:
  explicit FakeSnapshotter(SnapshotLog* log) : log_(log) { ++log_->made; }
  ~FakeSnapshotter() override { *alive_ = false; }

  void Snapshot(const std::string& url, int, int, Done done) override {
    log_->urls.push_back(url);
    const std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
    log_->pageTexts.push_back(std::filesystem::exists(path) ? vlmtest::ReadFile(path) : std::string());
    std::error_code error;
    const auto perms = std::filesystem::status(std::filesystem::path(path).parent_path().parent_path(), error).permissions();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(perms) & 0777u);
    log_->folderModes.emplace_back(mode);
    const std::string answered = log_->answerOtherDocument ? "file:///elsewhere/other.htm" : url;
    QTimer::singleShot(log_->answerDelayMs, [done = std::move(done), answered, image = log_->answer, alive = alive_] {
      if (*alive) done(answered, image);
    });
  }
  std::vector<std::string> RefusedRequests() const override { return {}; }

 private:
  SnapshotLog* log_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

inline tarvik::CTemplatePresetPage::SnapshotterFactory FakeBrowser(SnapshotLog* log) {
  return [log](std::string*) { return std::unique_ptr<tarvik::IPageSnapshotter>(new FakeSnapshotter(log)); };
}

}  // namespace htmlpagestest
