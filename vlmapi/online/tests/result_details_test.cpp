// The result details dialog: its rows and transcript, the numbers of its layout, and the dialog
// itself on the offscreen platform with the English library's texts.
#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/win32_errors.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/error_text.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using vlmapi::ResultDetailsModel;

// Checks the dialog at three levels: the model fed with plain strings, the layout functions fed
// with plain integers, and real dialogs whose child controls are fetched by id. Text expectations
// are computed at run time from the same library strings and error lookup, so the English library
// object has to exist before a row or an expected text is made. FirstLine repeats the model's cut
// at the first CR or LF, which lets a test turn a full error text into the row value it should
// match. In the dialog tests rows go in before the window is created, and sizes are read after it
// has been laid out.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find_first_of("\r\n")); }

// ---- The model ----

TEST(ResultDetailsModelTest, RowValuesKeepOnlyTheirFirstLine) {
  // The cut falls on whichever of CR or LF comes first, so a value starting with a break becomes
  // empty. A null name or value gives an empty string, and the row is still added.
  struct Case {
    const char* name;
    const char* value;
    const char* shownName;
    const char* shownValue;
  } cases[] = {
      {"Operation", "Looking up the disc", "Operation", "Looking up the disc"},
      {"Error", "first line\nsecond line", "Error", "first line"},
      {"Error", "first line\r\nsecond line", "Error", "first line"},
      {"Error", "ends at a CR\rrest", "Error", "ends at a CR"},
      {"Error", "\nnothing before the break", "Error", ""},
      {nullptr, nullptr, "", ""},
  };
  ResultDetailsModel model;
  for (const Case& c : cases) model.AddRow(c.name, c.value);
  // The loop below indexes Rows() by case number, so a wrong count has to stop the test here.
  ASSERT_EQ(model.Rows().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(model.Rows()[i].name, cases[i].shownName) << i;
    EXPECT_EQ(model.Rows()[i].value, cases[i].shownValue) << i << ": rows keep the order they were added in";
  }
}

TEST(ResultDetailsModelTest, AResultRowShowsTheErrorTextOfItsCode) {
  vlmtest::EnglishLibrary english;
  // A bare Win32 error number, an HRESULT that carries a Win32 code in its low 16 bits, and a code
  // outside the 0x8007 range.
  const plat::HRESULT codes[] = {plat::ERROR_FILE_NOT_FOUND, static_cast<plat::HRESULT>(0x80070026),
                                 static_cast<plat::HRESULT>(0x81110001)};
  for (plat::HRESULT code : codes) {
    ResultDetailsModel model;
    model.AddResultRow("Writing the backup", code);
    std::string text;
    vlmapi::GetErrorText(code, &text);
    ASSERT_EQ(model.Rows().size(), 1u);
    // Without this check two empty texts would satisfy the comparison that follows.
    EXPECT_FALSE(model.Rows()[0].value.empty()) << std::hex << code;
    EXPECT_EQ(model.Rows()[0].value, FirstLine(text)) << std::hex << code;
  }
}

TEST(ResultDetailsModelTest, TheDialogStartsOnTheFirstRowTheListCutsOff) {
  // StartingRow gives the index of the first width greater than the list's 500, 0 when every row
  // fits, and -1 for an empty list. With {300, 501, 900} it stops at 501 and answers 1; a width of
  // exactly 500 still fits.
  struct Case {
    const char* what;
    std::vector<int> widths;
    int row;
  } cases[] = {
      {"no rows", {}, -1},
      {"every row fits", {300, 500}, 0},
      {"a row as wide as the list fits", {500, 500}, 0},
      {"the second row is cut off", {300, 501, 900}, 1},
      {"the first row is cut off", {800, 300}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultDetailsModel::StartingRow(c.widths, 500), c.row) << c.what;
}

TEST(ResultDetailsModelTest, AResultRowAboutAFolderThatWasNotFoundNamesIt) {
  vlmtest::EnglishLibrary english;
  ResultDetailsModel model;
  const plat::HRESULT folderNotFound = plat::HRESULT_FROM_WIN32(plat::ERROR_PATH_NOT_FOUND);
  // The optional third argument is the path that goes into the message; the second call leaves it
  // out to cover the fallback with the same code.
  model.AddResultRow("Restoring the backup", folderNotFound, "/media/disk/Home_covers");
  model.AddResultRow("Restoring the backup", folderNotFound);
  ASSERT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.Rows()[0].value, "The folder /media/disk/Home_covers was not found.");
  EXPECT_EQ(model.Rows()[1].value, "The folder was not found.") << "without a path, the code's own text";
}

TEST(ResultDetailsModelTest, TheTranscriptTabExistsOnceATranscriptIsSet) {
  ResultDetailsModel none;
  EXPECT_FALSE(none.HasTranscript());
  EXPECT_EQ(none.TabCount(), 1);
  ResultDetailsModel null;
  // Whether a transcript was set is kept apart from its text: a null one still brings the second
  // tab, with an empty text.
  null.SetTranscript(nullptr);
  EXPECT_TRUE(null.HasTranscript());
  EXPECT_EQ(null.TabCount(), 2);
  EXPECT_EQ(null.Transcript(), "");
  ResultDetailsModel text;
  text.SetTranscript(">| cmd=cddb+query\r\n<| 200 ok\r\n");
  EXPECT_EQ(text.Transcript(), ">| cmd=cddb+query\r\n<| 200 ok\r\n") << "the transcript keeps every line";
}

TEST(ResultDetailsModelTest, AValueIsCutToTheListsBufferAndAlwaysEnded) {
  // The size counts the terminating null: "abcdef" fits in 7 bytes, but 6 leave room for five
  // letters. With size 3 there is room for two bytes of text; the two-byte letter would need bytes
  // two and three, so the copy backs up to "a" and returns 1.
  struct Case {
    std::string value;
    std::size_t size;
    std::string expected;
  } cases[] = {
      {"abcdef", 64, "abcdef"}, {"abcdef", 7, "abcdef"}, {"abcdef", 6, "abcde"}, {"abcdef", 1, ""},
      {"a\xC3\xA9z", 3, "a"},  // é is two bytes: it is not cut in half
      {"a\xC3\xA9z", 4, "a\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // The buffer is larger than the largest size in the table (64), so buffer[c.size] is a valid
    // element to inspect. The fill makes both a missing terminator and a write past the end
    // visible.
    char buffer[80];
    std::memset(buffer, 'X', sizeof buffer);
    const std::size_t n = ResultDetailsModel::CopyValue(c.value, buffer, c.size);
    // The returned count leaves out the terminator.
    EXPECT_EQ(n, c.expected.size()) << c.value << " into " << c.size;
    EXPECT_EQ(std::string(buffer), c.expected) << c.value << " into " << c.size;
    EXPECT_EQ(buffer[c.size], 'X') << "nothing written past the buffer";
  }
  // With size 0 there is no room even for the terminator, so the byte must stay as it was.
  char untouched = 'X';
  EXPECT_EQ(ResultDetailsModel::CopyValue("abc", &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'X');
}

// ---- The layout ----

TEST(ResultDetailsLayoutTest, MarginsMakeRoomForTheGrip) {
  // Each margin is raised on its own to at least (textHeight + 1) / 2 + 1 in integer division. A
  // text height of 16 gives 17 / 2 + 1 = 9, so a left margin of 2 becomes 9 while a top margin of
  // 20 stays. The grip takes the text height unchanged.
  struct Case {
    int left, top, textHeight;
    int marginX, marginY, grip;
  } cases[] = {
      {11, 11, 13, 11, 11, 13},  // the reference's own margins are wide enough
      {2, 3, 13, 8, 8, 13},      // raised to (13 + 1) / 2 + 1
      {2, 20, 16, 9, 20, 16},
      {0, 0, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const auto m = vlmapi::ComputeResultDetailsMetrics(c.left, c.top, c.textHeight);
    EXPECT_EQ(m.marginX, c.marginX) << c.left << "," << c.top << "," << c.textHeight;
    EXPECT_EQ(m.marginY, c.marginY) << c.left << "," << c.top << "," << c.textHeight;
    EXPECT_EQ(m.gripSize, c.grip);
  }
}

TEST(ResultDetailsLayoutTest, TabsFillTheClientAndCloseSitsAtTheRight) {
  // The two margins differ so that a mix-up of the axes shows. The tabs end at 520 - 11 = 509 and
  // 320 - 9 = 311; right and bottom are exclusive edges.
  const vlmapi::ResultDetailsMetrics m{11, 9, 13};
  const auto p = vlmapi::PlaceResultDetails(m, 520, 320, 51, 88, 28, 11);
  EXPECT_EQ(p.tabs.left, 11);
  EXPECT_EQ(p.tabs.top, 51);
  EXPECT_EQ(p.tabs.right, 509);
  EXPECT_EQ(p.tabs.bottom, 311);
  // The button is 88 x 28 and ends at the same right edge as the tabs: 509 - 88 = 421, and 11 + 28
  // = 39.
  EXPECT_EQ(p.close.left, 421);
  EXPECT_EQ(p.close.top, 11);
  EXPECT_EQ(p.close.right, 509);
  EXPECT_EQ(p.close.bottom, 39);
  // The grip is a 13 pixel square held one pixel off the client's corner: 520 - 1 - 13 = 506 and
  // 320 - 1 - 13 = 306.
  EXPECT_EQ(p.grip.left, 506);
  EXPECT_EQ(p.grip.top, 306);
  EXPECT_EQ(p.grip.right, 519);
  EXPECT_EQ(p.grip.bottom, 319);
  const auto noGrip = vlmapi::PlaceResultDetails({0, 9, 13}, 520, 320, 51, 88, 28, 11);
  EXPECT_EQ(noGrip.grip.Width(), 0) << "no grip without a margin to hold it";
}

TEST(ResultDetailsLayoutTest, TheGripAnswersInTheCornerOnly) {
  const vlmapi::ResultDetailsMetrics m{11, 9, 13};
  // The area that answers is larger than the grip as placed: it starts at 520 - 21 = 499 and 320 -
  // 17 = 303, whereas the grip starts at 506 and 306. The client's size is exclusive, so x = 520
  // is already outside.
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {
      {519, 319, true},  {499, 303, true},   // the corner rectangle's far and near ends (21 x 17)
      {498, 319, false}, {519, 302, false},  // just outside it
      {520, 319, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::ResultDetailsGripHit(m, c.x, c.y, 520, 320), c.hit) << c.x << "," << c.y;
  }
  // The same point hits with a margin of 11, so the zero margin alone turns the grip off.
  EXPECT_FALSE(vlmapi::ResultDetailsGripHit({0, 9, 13}, 519, 319, 520, 320));
}

// ---- The dialog ----

class ResultDetailsDialogTest : public ::testing::Test {
 protected:
  // Qt needs its application object before the first widget is built.
  void SetUp() override { vlmtest::App(); }

  template <class W>
  W* Control(vlmapi::CResultDetailsDlg& dialog, int id) {
    // The cast gives null when the control is of another class, so a wrong id or type shows up as
    // a null pointer in the tests.
    return qobject_cast<W*>(dialog.GetDlgItem(id));
  }

  vlmtest::EnglishLibrary english_;
};

TEST_F(ResultDetailsDialogTest, ShowsTheRowsAndATranscriptTabOnlyWhenGiven) {
  for (bool transcript : {false, true}) {
    vlmapi::CResultDetailsDlg dialog(nullptr);
    dialog.AddRow("Operation", "Restoring the backup");
    dialog.AddResultRow("Error", plat::ERROR_FILE_NOT_FOUND);
    if (transcript) dialog.SetTranscript("<| 200 OK\r\n>| quit\r\n");
    ASSERT_TRUE(dialog.CreateModeless());
    auto* tabs = Control<QTabWidget>(dialog, vlmapi::kResultDetailsTabsId);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), transcript ? 2 : 1);
    EXPECT_EQ(tabs->tabText(0).toStdString(), plat::LoadString(vlmapi::kDetailsTabText));
    auto* list = Control<QTreeView>(dialog, vlmapi::kResultDetailsListId);
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* rows = list->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->data(rows->index(0, 0)).toString().toStdString(), "Operation");
    EXPECT_EQ(rows->data(rows->index(0, 1)).toString().toStdString(), "Restoring the backup");
    std::string error;
    vlmapi::GetErrorText(plat::ERROR_FILE_NOT_FOUND, &error);
    EXPECT_EQ(rows->data(rows->index(1, 1)).toString().toStdString(), FirstLine(error));
    EXPECT_EQ(rows->headerData(1, Qt::Horizontal).toString().toStdString(), plat::LoadString(vlmapi::kValueColumnText));
    if (transcript) {
      auto* edit = Control<QPlainTextEdit>(dialog, vlmapi::kResultDetailsTranscriptId);
      // The edit control reports line breaks as LF, so the CRLF pairs that went in come back as
      // single newlines.
      EXPECT_EQ(edit->toPlainText().toStdString(), "<| 200 OK\n>| quit\n");
      EXPECT_TRUE(edit->isReadOnly());
    }
    EXPECT_FALSE(tabs->isWindow()) << "the tabs are part of the dialog";
    dialog.DestroyDialog();
  }
}

TEST_F(ResultDetailsDialogTest, NamesAndValuesAreNeverCutOff) {
  // Where the columns end up: inside the list (the dialog grown for them when it shows), or, when
  // the screen is too narrow for that, with the dialog as wide as the screen and the list scrolling.
  enum Outcome { kInside, kInsideOrScreenWide, kScreenWide };
  // A null value stands for the endless string built below.
  struct Case {
    const char* what;
    const char* name;
    const char* value;
    Outcome outcome;
  } cases[] = {
      {"short rows", "Operation", "Restoring the backup", kInside},
      {"a name wider than a third of the list", "Lookup of disc 2200c804 on the CDDB server",
       "The server name could not be found.", kInside},
      {"a value a little wider than the rest", "Backup", "/home/user/Music/Backups/Home_Mar_05_24_evening.vbk",
       kInside},
      {"a value wider than the rest", "Error",
       "The server answered with a status that this program does not know how to read at all, so it gave up.",
       kInsideOrScreenWide},
      {"a lookup that failed", "Looking up disc 2200c804 on the CDDB server",
       "The server name or address could not be resolved. Check the server in the CDDB settings.",
       kInsideOrScreenWide},
      {"a value wider than any screen", "Error", nullptr, kScreenWide},
  };
  const std::string endless(200, 'w');
  for (const Case& c : cases) {
    const char* value = c.value ? c.value : endless.c_str();
    vlmapi::CResultDetailsDlg dialog(nullptr);
    dialog.AddRow(c.name, value);
    ASSERT_TRUE(dialog.CreateModeless());
    dialog.GetWidget()->show();
    auto* list = Control<QTreeView>(dialog, vlmapi::kResultDetailsListId);
    ASSERT_NE(list, nullptr);
    // Columns and window width are final only after the dialog has been shown and its events
    // handled, so nothing is measured before this.
    vlmtest::Settle(dialog.GetWidget());
    // Measuring with the list's own font keeps the expected widths independent of which font the
    // platform supplies.
    const QFontMetrics fm(list->font());
    // The row icon (16 pixels) sits before the name.
    EXPECT_GE(list->header()->sectionSize(0), fm.horizontalAdvance(QString::fromUtf8(c.name)) + 16) << c.what;
    EXPECT_GE(list->header()->sectionSize(1), fm.horizontalAdvance(QString::fromUtf8(value))) << c.what;
    EXPECT_GE(list->header()->sectionSize(0), list->viewport()->width() / 3) << c.what << ": at least a third";
    // Both columns lie inside the list, the dialog grown for them when it shows; only a value wider
    // than the screen leaves the list to scroll, with the dialog as wide as the screen.
    const QRect room = dialog.GetWidget()->screen()->availableGeometry();
    const int columns = list->header()->sectionSize(0) + list->header()->sectionSize(1);
    // The frame counts here, because the whole window has to fit the screen's available area.
    const int width = dialog.GetWidget()->frameGeometry().width();
    const bool inside = columns <= list->viewport()->width();
    switch (c.outcome) {
      case kInside: EXPECT_TRUE(inside) << c.what << ": " << columns << " > " << list->viewport()->width(); break;
      // Which of the two happens depends on the font and the screen, so either is accepted;
      // scrolling in a dialog narrower than the screen is not.
      case kInsideOrScreenWide: EXPECT_TRUE(inside || width == room.width()) << c.what; break;
      case kScreenWide: EXPECT_EQ(width, room.width()) << c.what; break;
    }
    EXPECT_LE(width, room.width()) << c.what << ": never wider than the screen";
    EXPECT_GE(dialog.GetWidget()->width(), dialog.MinimumWidth()) << c.what;
    dialog.DestroyDialog();
  }
}

TEST_F(ResultDetailsDialogTest, EveryRowIsReadWholeWithoutScrollingSideways) {
  // A restore stopped by an unreachable covers folder, as the restore reports it, on a screen
  // 1280 pixels wide; and a value a server sent, which stays text.
  std::string notFound;
  vlmapi::GetErrorText(plat::ERROR_FILE_NOT_FOUND, &notFound);
  const std::vector<vlmapi::DetailRow> rows = {
      {plat::LoadString(vlmapi::kBackupRestoreFailedText), FirstLine(notFound)},
      {"/home/user/Music/Home_covers", plat::LoadString(vlmapi::kBackupRestoreUnreachableText)},
      {"Server", std::string("Answered ") + vlmtest::kMarkupPayload},
  };
  // The test needs a text too long for the list; this stops it early if the library's wording
  // becomes short.
  ASSERT_GT(rows[1].value.size(), 150u) << "the long row of the restore";
  vlmapi::CResultDetailsDlg dialog(nullptr);
  for (const vlmapi::DetailRow& row : rows) dialog.AddRow(row.name.c_str(), row.value.c_str());
  ASSERT_TRUE(dialog.CreateModeless());
  QWidget* w = dialog.GetWidget();
  w->show();
  vlmtest::Settle(w);
  // resize() sets the size without the frame, so the frame's width is taken off to make the whole
  // window 1280 pixels wide. The frame is known only once the window is shown, hence the Settle
  // before this line.
  w->resize(1280 - (w->frameGeometry().width() - w->width()), w->height());
  vlmtest::Settle(w);
  auto* list = Control<QTreeView>(dialog, vlmapi::kResultDetailsListId);
  ASSERT_NE(list, nullptr);
  // The pane is not asserted here: a row that fits the list passes without it, so inPane treats
  // null as not shown and the later checks are guarded.
  auto* pane = Control<QPlainTextEdit>(dialog, vlmapi::kResultDetailsRowTextId);
  const QFontMetrics fm(list->font());
  // The value counts as readable when the start of its column plus its text width stays within the
  // viewport.
  auto inList = [&](const vlmapi::DetailRow& row) {
    return list->header()->sectionPosition(1) + fm.horizontalAdvance(QString::fromStdString(row.value)) <=
           list->viewport()->width();
  };
  // A scroll bar maximum of 0 in both directions means the whole text is visible at once, without
  // scrolling.
  auto inPane = [&](int row) {
    return pane && pane->isVisible() && pane->toPlainText().toStdString() == dialog.Model().WholeText(row) &&
           pane->horizontalScrollBar()->maximum() == 0 && pane->verticalScrollBar()->maximum() == 0;
  };
  ASSERT_FALSE(inList(rows[1])) << "the restore's long row is wider than the list at 1280 pixels";
  // Checked before the loop chooses a row, so it covers the dialog's own choice of row.
  EXPECT_TRUE(inPane(1)) << "the row the list cuts off is shown whole from the start";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Chosen as a click chooses it.
    list->setCurrentIndex(list->model()->index(static_cast<int>(i), 0));
    QApplication::processEvents();
    EXPECT_TRUE(inList(rows[i]) || inPane(static_cast<int>(i))) << "row " << i << ": " << rows[i].value;
    if (pane) {
      // The pane joins name and value with a newline; the server's markup has to come back
      // character for character.
      EXPECT_EQ(pane->toPlainText().toStdString(), rows[i].name + "\n" + rows[i].value) << "row " << i;
    }
  }
  if (pane) {
    EXPECT_FALSE(pane->isWindow()) << "the pane is part of the dialog";
  }
  dialog.DestroyDialog();
}

TEST_F(ResultDetailsDialogTest, NeverShrinksBelowItsStartingSizeAndFollowsGrowth) {
  vlmapi::CResultDetailsDlg dialog(nullptr);
  dialog.AddRow("Operation", "x");
  ASSERT_TRUE(dialog.CreateModeless());
  QWidget* w = dialog.GetWidget();
  // The size straight after creation is the minimum that both getters report.
  const QSize start = w->size();
  EXPECT_EQ(dialog.MinimumWidth(), start.width());
  EXPECT_EQ(dialog.MinimumHeight(), start.height());
  w->resize(start.width() / 2, start.height() / 2);
  QApplication::processEvents();
  // The request for half the size is clamped in both directions, back to exactly the starting
  // size.
  EXPECT_EQ(w->size(), start);
  w->resize(start.width() + 200, start.height() + 100);
  QApplication::processEvents();
  auto* tabs = Control<QTabWidget>(dialog, vlmapi::kResultDetailsTabsId);
  auto* close = Control<QPushButton>(dialog, vlmapi::kResultDetailsCloseId);
  const auto& m = dialog.Metrics();
  // QRect::right() is the last pixel inside the rectangle, so 1 is added to compare with the width
  // less the margin; bottom() works the same way.
  EXPECT_EQ(tabs->geometry().right() + 1, w->width() - m.marginX);
  EXPECT_EQ(tabs->geometry().bottom() + 1, w->height() - m.marginY);
  EXPECT_EQ(close->geometry().right() + 1, w->width() - m.marginX);
  dialog.DestroyDialog();
}

TEST_F(ResultDetailsDialogTest, CloseEndsTheDialogAndAResponderAnswersInsteadOfTheUser) {
  vlmapi::CResultDetailsDlg dialog(nullptr);
  dialog.AddRow("Operation", "x");
  int seenRows = -1;
  // The responder holds a reference to seenRows, so the earlier one must be put back before this
  // function ends, and also so that the second DoModal opens a real window.
  auto previous = vlmapi::SetResultDetailsResponder([&](const ResultDetailsModel& model) {
    seenRows = static_cast<int>(model.Rows().size());
    return plat::IDCANCEL;
  });
  EXPECT_EQ(dialog.DoModal(), plat::IDCANCEL);
  EXPECT_EQ(seenRows, 1);
  vlmapi::SetResultDetailsResponder(previous);

  // The real dialog: its close button ends it (a stuck dialog ends with 99 after a while).
  QObject guard;
  // The guard is the timer's context object and is destroyed before the dialog, so the callback
  // cannot run on a dialog that is gone. 99 differs from IDCANCEL, so a timeout fails the check
  // below.
  QTimer::singleShot(10000, &guard, [&] { dialog.EndDialog(99); });
  // DoModal blocks until the dialog ends, so the click is queued beforehand and delivered by the
  // event loop DoModal runs, when the button exists.
  QMetaObject::invokeMethod(
      vlmtest::App(),
      [&] {
        if (auto* close = Control<QPushButton>(dialog, vlmapi::kResultDetailsCloseId)) close->click();
      },
      Qt::QueuedConnection);
  EXPECT_EQ(dialog.DoModal(), plat::IDCANCEL);
  EXPECT_FALSE(dialog.IsCreated());
}

}  // namespace
