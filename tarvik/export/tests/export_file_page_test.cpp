// The export-to-file page: texts by mode, the Unix-text check, the page state it reports to the
// wizard, and the path checks of Next with their messages.
#include "export/export_file_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <filesystem>

#include "export/xml_plugin.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plugin_wizard.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace plat;
using namespace tarvik;
namespace fs = std::filesystem;

VLM_USE_QT_APPLICATION();
// Runs during static initialisation, before a test body starts. The fixtures assert the result in
// SetUp, so a library that fails to load stops their tests there and not at some message
// comparison.
[[maybe_unused]] const bool kPageTexts = vlmtest::LoadEnglishLibrary();

// The caption follows the folder bit alone: 5495 with it, 5496 without. Heading and explanation
// depend on the write bit first. When writing, the folder bit picks 5484 or 5486 and the other
// wording has no effect; when reading, the wording bit picks 5475 or 5490 and the folder bit has
// no effect.
TEST(ExportFileTexts, FollowTheModeFlags) {
  struct Case {
    const char* what;
    DWORD mode;
    ExportFileTexts texts;
  } cases[] = {
      {"write into a folder", kExportFileWrite | kExportFileFolder, {5484, 5485, 5495}},
      {"write a file (the XML export)", kExportFileWrite, {5486, 5487, 5496}},
      {"write a file, read wording ignored", kExportFileWrite | kExportFileAltWording, {5486, 5487, 5496}},
      {"read a file, other wording", kExportFileAltWording, {5475, 5476, 5496}},
      {"read from a folder, other wording", kExportFileAltWording | kExportFileFolder, {5475, 5476, 5495}},
      {"read a file", 0, {5490, 5491, 5496}},
      {"read from a folder", kExportFileFolder, {5490, 5491, 5495}},
  };
  for (const Case& c : cases) {
    const ExportFileTexts texts = ExportFileTextsForMode(c.mode);
    EXPECT_EQ(texts.heading, c.texts.heading) << c.what;
    EXPECT_EQ(texts.explanation, c.texts.explanation) << c.what;
    EXPECT_EQ(texts.caption, c.texts.caption) << c.what;
    // Matching ids are not enough: an id without a string in the library would still leave the
    // page with an empty label.
    for (UINT id : {texts.heading, texts.explanation, texts.caption})
      EXPECT_FALSE(LoadString(id).empty()) << c.what << ": string " << id << " is in the library";
  }
}

// Both the write bit and the option bit are needed; the folder bit changes nothing. The option bit
// alone means reading, so the check stays hidden.
TEST(ExportFileTexts, ShowTheUnixTextOptionOnlyForWritingWithBit3) {
  EXPECT_TRUE(ShowsUnixTextOption(kExportFileWrite | kExportFileUnixOption));
  EXPECT_TRUE(ShowsUnixTextOption(kExportFileWrite | kExportFileUnixOption | kExportFileFolder));
  EXPECT_FALSE(ShowsUnixTextOption(kExportFileWrite));
  EXPECT_FALSE(ShowsUnixTextOption(kExportFileUnixOption));
}

// The state is a sum of two bits: 2 when there is a path, 1 unless bit 0 of the host flags is set.
// A path with host flags 1 gives 2, no path with flags 0 gives 1. Host flags 2 leave bit 0 clear,
// so the last case still gives 3.
TEST(ExportFilePageState, IsNextWithAPathAndBackUnlessTheHostHasNoPageBefore) {
  struct Case {
    bool path;
    DWORD hostFlags;
    DWORD state;
  } cases[] = {{true, 0, 3}, {false, 0, 1}, {true, 1, 2}, {false, 1, 0}, {true, 2, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(ExportFilePageState(c.path, c.hostFlags), c.state) << c.path << " " << c.hostFlags;
}

class ExportFileCheckTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_TRUE(kPageTexts); }
  std::string Path(const std::string& name) { return env_.path(name).string(); }
  // Builds the expected text from the same library string the page uses, with the path filled in
  // exactly as the case typed it.
  static std::string Message(UINT id, const std::string& path) { return FormatPlaceholders(LoadString(id), {path}); }
};

TEST_F(ExportFileCheckTest, WritingAFileAcceptsNewAndExistingFilesAsTypedAndRefusesFolders) {
  vlmtest::WriteFile(env_.path("old.vxl"), "old");
  fs::create_directory(env_.path("dir"));
  struct Case {
    const char* what;
    std::string typed;
    bool goOn;
    std::string message;
  } cases[] = {
      {"a new file, no extension added", Path("albums"), true, ""},
      {"an existing file is replaced later", Path("old.vxl"), true, ""},
      {"a folder", Path("dir"), false, Message(5497, Path("dir"))},
      {"a folder typed with a trailing separator", Path("dir") + "/", false, Message(5497, Path("dir") + "/")},
  };
  for (const Case& c : cases) {
    // Answers message boxes with OK and records them. A new one per case keeps the request counts
    // of the cases apart.
    vlmtest::RecordingResponder responder(IDOK);
    const ExportFileDecision decision = CheckExportFileTarget(kExportFileWrite, c.typed, nullptr);
    EXPECT_EQ(decision.goOn, c.goOn) << c.what;
    // The path is compared for accepted targets alone; these cases fix nothing about it after a
    // refusal.
    if (c.goOn) {
      EXPECT_EQ(decision.path, c.typed) << c.what;
    }
    if (c.message.empty()) {
      EXPECT_TRUE(responder.requests.empty()) << c.what;
    } else {
      ASSERT_EQ(responder.requests.size(), 1u) << c.what;
      EXPECT_EQ(responder.requests[0].text, c.message) << c.what;
      // The mask keeps just the button set, so the icon bits of the box are not part of the check.
      EXPECT_EQ(responder.requests[0].type & MB_TYPEMASK, MB_OK) << c.what;
    }
  }
}

// The two blocks depend on their order: the declined question must leave no folder behind, or the
// second block would find "site" in place and not be asked. The scopes also end the first
// responder before the second one starts answering.
TEST_F(ExportFileCheckTest, AFolderTargetIsCreatedOnlyAfterTheUserAgrees) {
  const DWORD mode = kExportFileWrite | kExportFileFolder;
  {
    vlmtest::RecordingResponder responder(IDCANCEL);
    EXPECT_FALSE(CheckExportFileTarget(mode, Path("site"), nullptr).goOn);
    ASSERT_EQ(responder.requests.size(), 1u);
    EXPECT_EQ(responder.requests[0].text, Message(5492, Path("site")));
    EXPECT_EQ(responder.requests[0].type & MB_TYPEMASK, MB_OKCANCEL);
    EXPECT_FALSE(fs::exists(env_.path("site"))) << "declined: nothing made";
  }
  {
    vlmtest::RecordingResponder responder(IDOK);
    const ExportFileDecision decision = CheckExportFileTarget(mode, Path("site") + "/", nullptr);
    EXPECT_TRUE(decision.goOn);
    // The typed text ends in "/", the returned path does not. Code that joins file names to the
    // path relies on this form.
    EXPECT_EQ(decision.path, Path("site")) << "one trailing separator goes";
    EXPECT_TRUE(fs::is_directory(env_.path("site")));
    // The one request is the question itself; a successful creation adds no further message.
    EXPECT_EQ(responder.requests.size(), 1u);
  }
}

// The missing folder is asked about first (5492) and fails after the OK (5494), because its parent
// "a" does not exist either. The file is refused at once with 5493, without a question.
TEST_F(ExportFileCheckTest, AFolderTargetThatCannotBeMadeOrIsAFileKeepsThePage) {
  const DWORD mode = kExportFileWrite | kExportFileFolder;
  vlmtest::WriteFile(env_.path("file.txt"), "x");
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> messages;
  } cases[] = {
      {"two levels missing: only one is made", Path("a/b"), {Message(5492, Path("a/b")), Message(5494, Path("a/b"))}},
      {"the path names a file", Path("file.txt"), {Message(5493, Path("file.txt"))}},
  };
  for (const Case& c : cases) {
    vlmtest::RecordingResponder responder(IDOK);
    EXPECT_FALSE(CheckExportFileTarget(mode, c.typed, nullptr).goOn) << c.what;
    std::vector<std::string> texts;
    for (const auto& request : responder.requests) texts.push_back(request.text);
    // Comparing the whole list checks the order of the messages as well as their number.
    EXPECT_EQ(texts, c.messages) << c.what;
  }
}

TEST_F(ExportFileCheckTest, ReadingAFileNeedsAMatchThatIsNotAFolder) {
  // The file comes first because create_directory makes a single level: "in" must already be there
  // when "in/folder.vxl" is created.
  vlmtest::WriteFile(env_.path("in/albums1.vxl"), "x");
  fs::create_directory(env_.path("in/folder.vxl"));
  struct Case {
    const char* what;
    DWORD mode;
    std::string typed;
    bool goOn;
    UINT message;
  } cases[] = {
      {"the file itself", 0, Path("in/albums1.vxl"), true, 0},
      {"a wildcard that matches a file", 0, Path("in/albums*.vxl"), true, 0},
      {"only a folder matches", 0, Path("in/folder.vxl"), false, 5467},
      {"nothing matches", 0, Path("in/none*.vxl"), false, 5467},
      {"nothing matches, other wording", kExportFileAltWording, Path("in/none.vxl"), false, 5477},
  };
  for (const Case& c : cases) {
    vlmtest::RecordingResponder responder(IDOK);
    EXPECT_EQ(CheckExportFileTarget(c.mode, c.typed, nullptr).goOn, c.goOn) << c.what;
    // A message id of 0 in the table means that no box may appear.
    if (c.message) {
      ASSERT_EQ(responder.requests.size(), 1u) << c.what;
      EXPECT_EQ(responder.requests[0].text, Message(c.message, c.typed)) << c.what;
    } else {
      EXPECT_TRUE(responder.requests.empty()) << c.what;
    }
  }
}

// ---- The page in a wizard -----------------------------------------------------------------------

class ExportFilePageTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kPageTexts);
    // Each test gets its own plug-in, so host flags or a path set by one test cannot reach the
    // next.
    plugin_.Attach(new CXMLPlugin(nullptr));
  }
  // Types into the path combo as a user would (the combo reports the edit).
  static void TypePath(QWidget* page, const QString& text) {
    auto* combo = vlmtest::Control<QComboBox>(page, CExportFilePage::kPathComboId);
    // A fatal failure here leaves this helper only; the calling test goes on.
    ASSERT_NE(combo, nullptr);
    combo->lineEdit()->setText(text);
    // QLineEdit sends textEdited for user input but not for setText, so the signal is raised by
    // hand. Without it the page would not hear of the new path.
    Q_EMIT combo->lineEdit()->textEdited(text);
  }
  ComPtr<CXMLPlugin> plugin_;
};

TEST_F(ExportFilePageTest, ReportsItsStateOnActivationAndAfterThePathChanges) {
  struct Case {
    const char* what;
    DWORD hostFlags;
    DWORD empty, typed;
  } cases[] = {{"a host page comes before", 0, 1, 3}, {"no host page before", 1, 0, 2}};
  for (const Case& c : cases) {
    // The flags are set before the pages are added, so the first state reported on activation
    // already reflects them. With flags 1 the Back bit is missing throughout: 0, then 2, then 0.
    plugin_->SetHostFlags(c.hostFlags);
    plugintest::PluginWizardSheet sheet("Export");
    ASSERT_EQ(sheet.AddPluginPages(plugin_.Get()), 1);
    CExportFilePage& page = plugin_->Page();
    std::vector<DWORD> seen;
    vlmtest::RunModal(sheet, [&] {
      // Each step waits for its state before the next edit is made. Otherwise two edits could run
      // together and the list would no longer show one state per step.
      EXPECT_TRUE(vlmtest::PumpUntil([&] { return !sheet.states.empty(); })) << c.what;
      TypePath(page.GetWidget(), "/tmp/albums.vxl");
      EXPECT_TRUE(vlmtest::PumpUntil([&] { return sheet.states.size() >= 2; })) << c.what;
      TypePath(page.GetWidget(), "");
      EXPECT_TRUE(vlmtest::PumpUntil([&] { return sheet.states.size() >= 3; })) << c.what;
      EXPECT_FALSE(page.GetWidget()->isWindow()) << c.what << ": the page sits inside the sheet";
      // Copied before Cancel is pressed, so that nothing reported while the sheet closes can enter
      // the comparison.
      seen = sheet.states;
      sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(seen, (std::vector<DWORD>{c.empty, c.typed, c.empty})) << c.what;
  }
}

TEST_F(ExportFilePageTest, ShowsTheFileWordingInBoldAndHidesTheUnixTextCheck) {
  plugintest::PluginWizardSheet sheet("Export");
  sheet.AddPluginPages(plugin_.Get());
  QWidget* widget = nullptr;
  vlmtest::RunModal(sheet, [&] {
    widget = plugin_->Page().GetWidget();
    auto* heading = vlmtest::Control<QLabel>(widget, CExportFilePage::kHeadingId);
    auto* caption = vlmtest::Control<QLabel>(widget, CExportFilePage::kCaptionId);
    auto* unix = vlmtest::Control<QCheckBox>(widget, CExportFilePage::kUnixTextId);
    ASSERT_TRUE(heading && caption && unix);
    EXPECT_EQ(heading->text().toStdString(), LoadString(5486));
    EXPECT_EQ(caption->text().toStdString(), LoadString(5496));
    EXPECT_TRUE(heading->font().bold());
    // isVisibleTo asks whether the check would show if the page did, so the answer does not depend
    // on the window being on the screen.
    EXPECT_FALSE(unix->isVisibleTo(widget));
    sheet.PressButton(PSBTN_CANCEL);
  });
  // The checks above sit in the callback; a null widget here shows that it never ran.
  ASSERT_NE(widget, nullptr);
}

TEST_F(ExportFilePageTest, NextTakesTheTypedPathOrStaysOnAFolder) {
  plugintest::PluginWizardSheet sheet("Export");
  sheet.AddPluginPages(plugin_.Get());
  fs::create_directory(env_.path("dir"));
  const std::string file = env_.path("albums").string();
  // Both start at the opposite of the expected result, so a callback that never ran cannot pass.
  LRESULT onFolder = 0, onFile = -1;
  std::vector<MessageBoxRequest> shown;
  vlmtest::RunModal(sheet, [&] {
    vlmtest::RecordingResponder responder(IDOK);
    TypePath(plugin_->Page().GetWidget(), QString::fromStdString(env_.path("dir").string()));
    // Next is called directly on the page: -1 keeps the wizard on it, 0 lets it go on.
    onFolder = plugin_->Page().OnWizardNext();
    TypePath(plugin_->Page().GetWidget(), QString::fromStdString(file));
    onFile = plugin_->Page().OnWizardNext();
    // The responder ends with the callback, so its requests are copied out for the checks below.
    shown = responder.requests;
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(onFolder, -1);
  EXPECT_EQ(onFile, 0);
  // Next ran twice but one box appeared, the one for the folder; the new file was accepted
  // silently.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, FormatPlaceholders(LoadString(5497), {env_.path("dir").string()}));
  // Read after the sheet was cancelled: the path taken by the successful Next outlives the wizard.
  EXPECT_EQ(plugin_->Page().TargetPath(), file);
}

}  // namespace
