// File, folder and colour dialogs: the filter form, default extensions, scripted answers and the
// real Qt dialogs accepted on the offscreen screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QAbstractItemView>
#include <filesystem>
#include <functional>

#include "plat/ui/common_dialogs.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace plat;

TEST(CommonDialogsTest, FilterStringsParseIntoLabelsAndPatterns) {
  // Labels and patterns alternate between the bars, so these four pieces make two filters, and the
  // closing "||" adds none.
  auto filters = ParseFileFilter("Playlists (*.m3u;*.pls)|*.m3u;*.pls|All files (*.*)|*.*||");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].label, "Playlists (*.m3u;*.pls)");
  EXPECT_EQ(filters[0].patterns, (std::vector<std::string>{"*.m3u", "*.pls"}));
  EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*.*"}));
  // Qt reads the patterns from the parentheses, separated by spaces. A label that already shows
  // its patterns must not get them twice, and "*.*" becomes "*" because as a plain wildcard it
  // would miss names without a dot.
  EXPECT_EQ(ToQtNameFilters(filters),
            (std::vector<std::string>{"Playlists (*.m3u *.pls)", "All files (*)"}));
  // A label without patterns gets them; a half pair at the end and an empty filter give nothing.
  EXPECT_EQ(ToQtNameFilters(ParseFileFilter("Covers|*.jpg; *.png|Broken")),
            (std::vector<std::string>{"Covers (*.jpg *.png)"}));
  EXPECT_TRUE(ParseFileFilter("").empty());
  EXPECT_TRUE(ParseFileFilter("||").empty());
}

TEST(CommonDialogsTest, DefaultExtensionOnlyForBareNames) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  // Only a dot inside the last path component counts as an extension: the one in "a.b/" does not,
  // nor does the leading dot of ".hidden". The extension may be given with or without its dot, and
  // a path that ends in a slash has no name to extend.
  const Case cases[] = {
      {"/tmp/list", "m3u", "/tmp/list.m3u"},   {"/tmp/list", ".m3u", "/tmp/list.m3u"},
      {"/tmp/list.pls", "m3u", "/tmp/list.pls"}, {"/tmp/.hidden", "m3u", "/tmp/.hidden.m3u"},
      {"/tmp/a.b/list", "m3u", "/tmp/a.b/list.m3u"}, {"/tmp/list", "", "/tmp/list"},
      {"/tmp/", "m3u", "/tmp/"},
  };
  for (const Case& c : cases) EXPECT_EQ(AddDefaultExtension(c.path, c.ext), c.expected) << c.path;
}

TEST(CommonDialogsTest, FileDialogWithScriptedAnswers) {
  CommonDialogRequest seen;
  // The responder answers in place of a window and keeps the request, so the test can check both
  // what the dialog asked for and what it made of the answer.
  auto previous = SetCommonDialogResponder([&](const CommonDialogRequest& request) {
    seen = request;
    CommonDialogAnswer answer;
    answer.ok = true;
    // Given without an extension, so the ".m3u" expected below can only come from the dialog's
    // default extension.
    answer.paths = {"/music/lists/Road Trip"};
    answer.filterIndex = 1;
    return answer;
  });
  FileDialog save(false, "m3u", "Road Trip", OFN_OVERWRITEPROMPT, "M3U (*.m3u)|*.m3u|PLS|*.pls||");
  save.SetInitialFolder("/music/lists");
  ASSERT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(seen.kind, CommonDialogKind::Save);
  // The proposed name is joined to the initial folder set after construction.
  EXPECT_EQ(seen.initialPath, "/music/lists/Road Trip");
  EXPECT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.flags & OFN_OVERWRITEPROMPT, OFN_OVERWRITEPROMPT);
  EXPECT_EQ(save.GetPathName(), "/music/lists/Road Trip.m3u");
  EXPECT_EQ(save.GetFileName(), "Road Trip.m3u");
  EXPECT_EQ(save.GetFileTitle(), "Road Trip");
  EXPECT_EQ(save.GetFileExt(), "m3u");
  EXPECT_EQ(save.GetFolderPath(), "/music/lists");
  EXPECT_EQ(save.GetFilterIndex(), 1);

  // An untouched answer stands for the user cancelling. It also replaces the responder that refers
  // to the local `seen`.
  SetCommonDialogResponder([](const CommonDialogRequest&) { return CommonDialogAnswer{}; });
  FileDialog open(true);
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  EXPECT_EQ(open.GetPathName(), "");
  // A value the call would have to overwrite, which shows that a cancelled browse leaves the
  // output alone.
  std::string folder = "unchanged";
  EXPECT_FALSE(BrowseForFolder(nullptr, "", "/", &folder));
  EXPECT_EQ(folder, "unchanged");
  // The responder outlives the test, so the earlier one is put back for whatever runs next.
  SetCommonDialogResponder(previous);
}

TEST(CommonDialogsTest, ColourValuesKeepTheirByteOrder) {
  // Red sits in the lowest byte and blue in the third: 0x12 + (0x34 << 8) + (0x56 << 16) gives
  // 0x00563412.
  EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x00563412u);
  EXPECT_EQ(GetRValue(0x00563412u), 0x12);
  EXPECT_EQ(GetBValue(0x00563412u), 0x56);
  auto previous = SetCommonDialogResponder([](const CommonDialogRequest& request) {
    CommonDialogAnswer answer;
    // The answer doubles as a check: if the request is of another kind or has lost the starting
    // colour, ok is false and ChooseColour below fails the test.
    answer.ok = request.kind == CommonDialogKind::Colour && request.colour == RGB(1, 2, 3);
    answer.colour = RGB(200, 100, 50);
    return answer;
  });
  COLORREF chosen = 0;
  EXPECT_TRUE(ChooseColour(nullptr, RGB(1, 2, 3), &chosen));
  EXPECT_EQ(chosen, RGB(200, 100, 50));
  SetCommonDialogResponder(previous);
}

// The tests on this fixture set no responder, so DoModal brings up the real Qt dialog. The files
// they need go into the temporary folder of env_.
class RealCommonDialogsTest : public vlmtest::IsolatedTest {};

// The file is chosen as a user chooses it, whether the dialog's name field has the focus when
// the answer comes or not.
TEST_F(RealCommonDialogsTest, OpenDialogAndColourDialogAcceptOffscreen) {
  auto file = env_.path("disc.cue");
  vlmtest::WriteFile(file, "FILE \"disc.bin\" BINARY\n");
  for (const bool nameFocused : {true, false}) {
    SCOPED_TRACE(nameFocused ? "the name field has the focus" : "the list of files has the focus");
    // Prepared before DoModal, which does not return until the dialog closes; the lambda has to
    // run from inside that call.
    vlmtest::ModalAnswer answer = vlmtest::AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
      // The focus moves for real only in the active window.
      dialog->activateWindow();
      // "fileNameEdit", "listView" and "treeView" are the object names Qt's own file dialog gives
      // its widgets.
      QWidget* focus = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!nameFocused) {
        focus = nullptr;
        for (const char* view : {"listView", "treeView"})  // the one of the view mode
          if (auto* list = dialog->findChild<QAbstractItemView*>(QString::fromLatin1(view)); list && list->isVisible())
            focus = list;
      }
      ASSERT_NE(focus, nullptr);
      focus->setFocus();
      EXPECT_TRUE(vlmtest::PumpUntil([&] { return focus->hasFocus(); }));
      // The name typed into the name field: selectFile leaves a field that has the focus as it is.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      // Only the bare name is typed, so the dialog has to resolve it against the initial folder.
      name->setText(QString::fromStdString(file.filename().string()));
      // accept is protected in QFileDialog, so it is called by name through the meta-object.
      QMetaObject::invokeMethod(dialog, "accept");  // as the Open button does
    });
    FileDialog open(true, "", "", OFN_FILEMUSTEXIST, "Cue sheets|*.cue||");
    open.SetInitialFolder(env_.root().string());
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(std::filesystem::path(open.GetPathName()), file);
  }

  vlmtest::ModalAnswer answer = vlmtest::AnswerModal<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(QColor(10, 20, 30));
    dialog->accept();
  });
  COLORREF chosen = 0;
  ASSERT_TRUE(ChooseColour(nullptr, RGB(255, 255, 255), &chosen));
  // 10, 20 and 30 are 0x0A, 0x14 and 0x1E, stored with blue highest: 0x001E140A.
  EXPECT_EQ(chosen, 0x001E140Au);
}

namespace {

// Each column narrower than it needs ("Name 140 < 288"), the name column left out when `name` is
// false, and a line when the columns reach past the list's edge.
std::vector<std::string> CutColumns(const vlmtest::FileDialogColumns& seen, bool name) {
  std::vector<std::string> cut;
  if (!seen.listed) cut.push_back("the folder was never listed");
  // The name column is index 0, so starting at 1 leaves it out. The total width is still checked
  // with it included.
  for (std::size_t i = name ? 0 : 1; i < seen.columns.size(); ++i) {
    const auto& c = seen.columns[i];
    if (c.width < c.needed) cut.push_back(c.heading + " " + std::to_string(c.width) + " < " + std::to_string(c.needed));
  }
  if (seen.Total() > seen.viewport) cut.push_back("the columns reach past the list: " + std::to_string(seen.Total()));
  return cut;
}

}  // namespace

TEST_F(RealCommonDialogsTest, FileDialogsShowTheirColumnsWhole) {
  struct Case {
    const char* what;
    bool open;
    DWORD flags;
    const char* name;
    bool nameWhole;  // false: a name too long for any screen gives way to the other columns
  } cases[] = {
      {"open", true, OFN_FILEMUSTEXIST, "Collection of compact discs, 2024.tkb", true},
      {"save", false, OFN_OVERWRITEPROMPT, "Collection of compact discs, 2024.tkb", true},
      {"a name longer than the screen", true, OFN_FILEMUSTEXIST, nullptr, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so the list holds just the three entries made below.
    vlmtest::TempEnv folder;
    // 180 letters and ".tkb" make a name of 184 characters.
    const std::string name = c.name ? c.name : std::string(180, 'n') + ".tkb";
    vlmtest::WriteFile(folder.path(name), "x");
    vlmtest::WriteFile(folder.path("Another catalog.tkb"), "x");
    std::filesystem::create_directories(folder.path("Older catalogs"));
    // Replaced only when the listing callback runs, so a dialog that never appears or never lists
    // its folder cannot pass as having no cut columns.
    std::vector<std::string> cut = {"the dialog never came up"};
    vlmtest::ModalAnswer answer = vlmtest::AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
      // Waits for the two files and the folder. `dialog` is captured by value because this
      // callback can run after the outer lambda, whose parameter it is, has returned; `cut` lives
      // until the end of the loop pass.
      vlmtest::WhenFileDialogListed(dialog, 3, [&, dialog](const vlmtest::FileDialogColumns& seen) {
        cut = CutColumns(seen, c.nameWhole);
        // Closes the dialog once it is measured, which is why DoModal is expected to return
        // IDCANCEL.
        dialog->reject();
      });
    });
    FileDialog dialog(c.open, "tkb", "", c.flags, "Catalogs|*.tkb||");
    dialog.SetInitialFolder(folder.root().string());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.what;
    EXPECT_TRUE(cut.empty()) << c.what << ": " << (cut.empty() ? "" : cut.front());
  }
}
