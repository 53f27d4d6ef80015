// The match dialog with the English texts: its lines in the server's order, OK only with a
// selection, a double click as OK, the remember box only where the caller allows it. With
// VLM_SHOT_DIR set, the dialog is also saved as a picture there (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to see it as a person would).
#include "vlmapi/cddb_match_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <cstdlib>
#include <vector>

#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

// The third entry has no artist, so its line has to leave out the " / " as well. The dialog tests
// share this list; where they compare a chosen index, it is an index into it.
const std::vector<CddbMatch> kMatches = {
    {0x10000000, "Artist 0", "Title 0", "rock"},
    {0x10000001, "Artist 1", "Title 1", "jazz"},
    {0x10000002, "", "Only A Title", "misc"},
};

// Stores a pointer into the caller's vector instead of a copy, so the vector must outlive the
// choice and must not grow or shrink meanwhile. kMatches lives for the whole program. The -1
// stands for no choice made yet.
CddbMatchChoice ChoiceOf(const std::vector<CddbMatch>& matches) {
  CddbMatchChoice choice;
  choice.count = static_cast<plat::UINT>(matches.size());
  choice.chosen = -1;
  choice.matches = matches.data();
  return choice;
}

QListWidget* List(CCddbMatchDlg& dlg) { return vlmtest::Control<QListWidget>(dlg.GetWidget(), IDC_CDDB_MATCH_LIST); }
QCheckBox* Remember(CCddbMatchDlg& dlg) { return vlmtest::Control<QCheckBox>(dlg.GetWidget(), IDC_CDDB_MATCH_AUTO); }
QWidget* OkButton(CCddbMatchDlg& dlg) { return dlg.GetDlgItem(plat::IDOK); }

// A double click as the mouse makes it: press, release, double click, release on the row.
void DoubleClickRow(QListWidget* list, int row) {
  // An item view takes its mouse input on the viewport, and visualItemRect answers in viewport
  // coordinates, so the same point serves as the local position of the events sent there.
  QWidget* viewport = list->viewport();
  const QPointF at = list->visualItemRect(list->item(row)).center();
  const QPointF global = viewport->mapToGlobal(at);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    // The last but one argument is the set of buttons still held after the event. On a release the
    // left button is named as the cause but is no longer held, hence NoButton there.
    QMouseEvent event(type, at, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }
}

class CddbMatchDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

TEST_F(CddbMatchDlgTest, TheLinesShowEachMatchInTheServersOrder) {
  // The last case puts "%2" and "%1" into the texts themselves. Filling a pattern in two passes
  // would replace them again, so the line must come out with both markers untouched.
  struct Case {
    CddbMatch match;
    const char* line;
  } cases[] = {
      {{1, "Artist", "Title", "rock"}, "Artist / Title (rock)"},
      {{1, "", "Only A Title", "misc"}, "Only A Title (misc)"},
      {{1, "AC", "DC", "rock"}, "AC / DC (rock)"},
      {{1, "%2", "%1", "blues"}, "%2 / %1 (blues)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CddbMatchLine(c.match), c.line) << c.line;

  CddbMatchChoice choice = ChoiceOf(kMatches);
  CCddbMatchDlg dlg(&choice, plat::TRUE, nullptr);
  std::vector<std::string> lines;
  // Starts at -2 because currentRow() gives -1 when there is no current row. If the callback did
  // not get as far as reading it, the check below would not mistake that for an answer from the
  // list.
  int selected = -2;
  bool okEnabled = false;
  std::string caption;
  vlmtest::RunModal(dlg, [&] {
    QListWidget* list = List(dlg);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
    selected = list->currentRow();
    okEnabled = OkButton(dlg)->isEnabled();
    caption = dlg.GetWindowText();
    vlmtest::Click(dlg.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"Artist 0 / Title 0 (rock)", "Artist 1 / Title 1 (jazz)",
                                             "Only A Title (misc)"}));
  EXPECT_EQ(selected, 0) << "the first line is selected";
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(caption, "Choose the Album");
  EXPECT_EQ(choice.chosen, -1) << "Cancel leaves the choice unmade";
}

TEST_F(CddbMatchDlgTest, ChoosingByOkOrDoubleClick) {
  struct Case {
    const char* what;
    int row;
    bool doubleClick;
  } cases[] = {{"OK on the first line", 0, false}, {"OK on the last line", 2, false},
               {"a double click on the second line", 1, true}};
  for (const Case& c : cases) {
    CddbMatchChoice choice = ChoiceOf(kMatches);
    CCddbMatchDlg dlg(&choice, plat::FALSE, nullptr);
    // The callback works the dialog while it is open. What the dialog returns and what it wrote
    // into the choice are compared after RunModal comes back.
    const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
      QListWidget* list = List(dlg);
      ASSERT_NE(list, nullptr);
      if (c.doubleClick) {
        DoubleClickRow(list, c.row);
      } else {
        list->setCurrentRow(c.row);
        vlmtest::Click(dlg.GetWidget(), plat::IDOK);
      }
    });
    EXPECT_EQ(result, plat::IDOK) << c.what;
    EXPECT_EQ(dlg.Selected(), c.row) << c.what;
    // The row must arrive by both ways out: Selected() on the closed dialog and the chosen field
    // of the caller's struct. For the double click on row 1, both must be 1.
    EXPECT_EQ(choice.chosen, c.row) << c.what;
    EXPECT_FALSE(dlg.AutoTicked()) << c.what;
  }
}

TEST_F(CddbMatchDlgTest, OkOnlyWithASelection) {
  CddbMatchChoice choice = ChoiceOf(kMatches);
  CCddbMatchDlg dlg(&choice, plat::FALSE, nullptr);
  // Each flag starts as the opposite of what is expected, so a callback that stopped early cannot
  // pass for a good run.
  bool enabledWithout = true;
  bool enabledAgain = false;
  bool stillOpen = false;
  const plat::INT_PTR result = vlmtest::RunModal(dlg, [&] {
    QListWidget* list = List(dlg);
    list->clearSelection();
    // clearSelection() takes away the highlight but leaves the current row where it was. Setting
    // row -1 clears that too, so the dialog has neither to fall back on.
    list->setCurrentRow(-1);
    enabledWithout = OkButton(dlg)->isEnabled();
    // Sends the OK command straight to the dialog, past the disabled button. The dialog's own
    // handler therefore has to refuse it, and graying the button would not be enough.
    dlg.SendMessage(plat::WM_COMMAND, plat::MAKEWPARAM(plat::IDOK, plat::BN_CLICKED), 0);  // Enter
    stillOpen = dlg.GetWidget() && dlg.GetWidget()->isVisible();
    list->setCurrentRow(1);
    enabledAgain = OkButton(dlg)->isEnabled();
    vlmtest::Click(dlg.GetWidget(), plat::IDOK);
  });
  EXPECT_FALSE(enabledWithout) << "no line, no OK";
  EXPECT_TRUE(stillOpen) << "OK without a line does not end the dialog";
  EXPECT_TRUE(enabledAgain);
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(choice.chosen, 1);
}

TEST_F(CddbMatchDlgTest, TheRememberBoxCountsOnlyWhereAllowed) {
  struct Case {
    const char* what;
    plat::BOOL allow;
    bool tick;
    bool enabled;
    plat::BOOL ticked;
  } cases[] = {
      {"allowed and ticked", plat::TRUE, true, true, plat::TRUE},
      {"allowed, left alone", plat::TRUE, false, true, plat::FALSE},
      {"not allowed, ticked all the same", plat::FALSE, true, false, plat::FALSE},
  };
  for (const Case& c : cases) {
    CddbMatchChoice choice = ChoiceOf(kMatches);
    CCddbMatchDlg dlg(&choice, c.allow, nullptr);
    // Begins as the opposite of the expected state, so the check fails unless the callback really
    // read the box.
    bool enabled = !c.enabled;
    std::string text;
    vlmtest::RunModal(dlg, [&] {
      QCheckBox* box = Remember(dlg);
      ASSERT_NE(box, nullptr);
      enabled = box->isEnabled();
      text = box->text().toStdString();
      // setChecked() also works on a disabled box. In the third case the box is therefore ticked
      // although it is not allowed, and AutoTicked() must still answer FALSE.
      if (c.tick) box->setChecked(true);
      vlmtest::Click(dlg.GetWidget(), plat::IDOK);
    });
    EXPECT_EQ(enabled, c.enabled) << c.what;
    EXPECT_EQ(text, "Take the first match &without asking when the choice is clear") << c.what;
    EXPECT_EQ(dlg.AutoTicked(), c.ticked) << c.what;
    // No row is picked in this test, so OK takes the line that was selected when the dialog
    // opened, row 0.
    EXPECT_EQ(choice.chosen, 0) << c.what;
  }
}

TEST_F(CddbMatchDlgTest, ThePictureAPersonSees) {
  CddbMatchChoice choice = ChoiceOf(kMatches);
  CCddbMatchDlg dlg(&choice, plat::TRUE, nullptr);
  // Stays true when VLM_SHOT_DIR is not set, so an ordinary run checks the size of the picture but
  // does not fail for want of a folder.
  bool saved = true;
  vlmtest::RunModal(dlg, [&] {
    vlmtest::Settle(dlg.GetWidget());
    const QImage picture = vlmtest::GrabFromScreen(dlg.GetWidget());
    EXPECT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 420);
    if (const char* folder = std::getenv("VLM_SHOT_DIR")) {
      saved = vlmtest::SavePicture(picture, QString::fromLocal8Bit(folder), "cddb_match_dlg");
    }
    vlmtest::Click(dlg.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_TRUE(saved);
}

}  // namespace
