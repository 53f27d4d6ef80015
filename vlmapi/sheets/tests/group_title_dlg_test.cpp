// The group-title dialog driven by real key events, with the English library's texts.
#include "sheets/group_title_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "plat/resources/resources.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace vlmapi;

VLM_USE_QT_APPLICATION();

class GroupTitleDlgTest : public vlmtest::IsolatedTest {
 protected:
  // The expected box text and caption come from LoadString, so a failed load is fatal here and the
  // test body doesn't run.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }

  static QLineEdit* Edit(CGroupTitleDlg& dialog) {
    return vlmtest::Control<QLineEdit>(dialog.GetWidget(), IDC_GROUP_TITLE_EDIT);
  }
};

TEST_F(GroupTitleDlgTest, OkWithoutATitleSaysSoAndStaysOpen) {
  // No text and spaces alone must both be refused, each with a fresh dialog and recorder.
  for (const char* empty : {"", "   "}) {
    vlmtest::RecordingResponder boxes(plat::IDOK);
    CGroupTitleDlg dialog(nullptr);
    // Filled inside the callback and checked after RunModal returns, when the dialog has already
    // been closed.
    bool openAfterOk = false;
    bool editHasFocus = false;
    const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
      QLineEdit* edit = Edit(dialog);
      QTest::keyClicks(edit, empty);
      QTest::keyClick(edit, Qt::Key_Return);
      // GetWidget is tested for null first, so a dialog that closed too early gives a failed
      // expectation instead of a crash.
      openAfterOk = dialog.GetWidget() && dialog.GetWidget()->isVisible();
      editHasFocus = dialog.GetWidget() && dialog.GetWidget()->focusWidget() == edit;
      // Nothing clears the edit before this, so three refused spaces would still be there if
      // typing did not replace them.
      QTest::keyClicks(edit, "Symphony No. 5");
      QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(result, plat::IDOK) << '"' << empty << '"';
    // Fatal because requests[0] is read next. Exactly one box also means the second Return, with a
    // real title, raised none.
    ASSERT_EQ(boxes.requests.size(), 1u) << '"' << empty << '"';
    EXPECT_EQ(boxes.requests[0].text, plat::LoadString(IDS_GROUP_TITLE_EMPTY));
    // Without this, a missing text that loads as empty would match an equally empty box.
    EXPECT_FALSE(boxes.requests[0].text.empty());
    EXPECT_TRUE(openAfterOk);
    EXPECT_TRUE(editHasFocus);
    EXPECT_EQ(dialog.title, "Symphony No. 5");  // the refused text was selected again
  }
}

TEST_F(GroupTitleDlgTest, TheEarlierTitleShowsAndEscapeKeepsIt) {
  vlmtest::RecordingResponder boxes(plat::IDOK);
  CGroupTitleDlg dialog(nullptr);
  dialog.title = "Act I";
  QString shown;
  QString caption;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QLineEdit* edit = Edit(dialog);
    shown = edit->text();
    caption = dialog.GetWidget()->windowTitle();
    QTest::keyClick(edit, Qt::Key_Delete);  // the whole text is selected
    QTest::keyClicks(edit, "Act II");
    QTest::keyClick(edit, Qt::Key_Escape);
  });
  EXPECT_EQ(result, plat::IDCANCEL);
  EXPECT_EQ(shown, "Act I");
  EXPECT_EQ(caption.toStdString(), plat::LoadString(IDS_GROUP_TITLE_CAPTION));
  // The edit held "Act II" when Escape came, so the member must not follow the edit until the
  // dialog is accepted.
  EXPECT_EQ(dialog.title, "Act I");
  EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(GroupTitleDlgTest, TypedTitleReplacesTheSelectedOne) {
  CGroupTitleDlg dialog(nullptr);
  dialog.title = "Old";
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QLineEdit* edit = Edit(dialog);
    QTest::keyClicks(edit, "Sonate ");
    // The letter travels as the event's text. C3 A0 is its UTF-8 form, and the title must hold the
    // same two bytes.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Agrave, QString::fromUtf8("\xC3\xA0"), Qt::NoModifier);
    QTest::keyClicks(edit, " Kreutzer");
    vlmtest::Click(dialog.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(dialog.title, "Sonate \xC3\xA0 Kreutzer");
}

}  // namespace
