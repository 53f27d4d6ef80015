// The time edit, the resizable dialog's arithmetic, the rating combo box and the time list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <cstdio>
#include <memory>

#include "plat/resources/resources.h"
#include "vlmapi/rating_combo_box.h"
#include "vlmapi/resizable_dlg.h"
#include "vlmapi/time_edit.h"
#include "vlmapi/time_list_ctrl.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/image_list.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using vlmimg::RECT;

namespace {

// --- Time edit ---------------------------------------------------------------------------------

TEST(TimeEditRules, Normalisation) {
  // Seconds beyond 59 carry over: 3 minutes and 120 seconds make 300 seconds, or 5:00. Negative
  // parts count as zero, and text counts up to its first non-digit after an optional space or
  // plus. Minutes stop at 2147483647, where the seconds are dropped as well.
  struct Case {
    const char *m, *s, *expected;
  } cases[] = {
      {"2", "5", "2:05"},      {"0", "75", "1:15"},     {"3", "120", "5:00"},   {"-4", "-9", "0:00"},
      {"x", "7y", "0:07"},     {"", "", "0:00"},        {"12abc", "59", "12:59"}, {" 7", "+8", "7:08"},
      {"99999999999999", "0", "2147483647:00"},         {"2147483647", "600", "2147483647:00"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(TimeEditRules::Format(TimeEditRules::Normalize(k.m, k.s)), k.expected) << k.m << " / " << k.s;
  }
  EXPECT_EQ(TimeEditRules::LeadingNumber(std::string(100000, '9')), 2147483647LL) << "a huge text: held at the limit";
}

TEST(TimeEditRules, SettingReadingAndKeys) {
  // Splitting only pads the seconds to two digits. A text without a colon is all seconds, and 75
  // stays 75 until something normalises it.
  EXPECT_EQ(TimeEditRules::SplitSetText("2:5"), (std::pair<std::string, std::string>{"2", "05"}));
  EXPECT_EQ(TimeEditRules::SplitSetText("75"), (std::pair<std::string, std::string>{"0", "75"}));
  // The size includes the closing zero, so a buffer of 3 gets two characters and one of 0 gets
  // none.
  EXPECT_EQ(TimeEditRules::CopyForBuffer("1:15", 3), "1:");
  EXPECT_EQ(TimeEditRules::CopyForBuffer("1:15", 0), "");
  EXPECT_EQ(TimeEditRules::CopyForBuffer("1:15", 100), "1:15");
  for (char16_t c : {u'0', u'9', u':', u'\b'}) EXPECT_TRUE(TimeEditRules::AcceptsChar(c));
  // The slash and the semicolon are the direct neighbours of the accepted range from 0 to the
  // colon, so a range check that is off by one would fail here.
  for (char16_t c : {u'a', u';', u'/', u' ', u'-'}) EXPECT_FALSE(TimeEditRules::AcceptsChar(c));
  // A digit moves on only when it completes two digits with the caret behind them and nothing
  // selected. A colon moves on at once, even from an empty field.
  EXPECT_TRUE(TimeEditRules::JumpsToSeconds(u'4', "34", 2, 2));
  EXPECT_FALSE(TimeEditRules::JumpsToSeconds(u'4', "4", 1, 1));
  EXPECT_FALSE(TimeEditRules::JumpsToSeconds(u'4', "134", 3, 3)) << "caret not at 2";
  EXPECT_FALSE(TimeEditRules::JumpsToSeconds(u'4', "34", 2, 3)) << "a selection";
  EXPECT_TRUE(TimeEditRules::JumpsToSeconds(u':', "", 0, 0));
  const auto l = TimeEditRules::Compute(100, 14, 13, 4);
  EXPECT_EQ(l.seconds, (RECT{79, 3, 97, 18}));  // x = 100 - 14 - 7, width 18, height 15
  EXPECT_EQ(l.colonX, 75);                       // 100 - 4 - 18 - 3
  // The minutes end where the colon begins, so the left edge is 75 - 18 = 57. The colon's four
  // pixels fill the space from 75 to 79, where the seconds start.
  EXPECT_EQ(l.minutes, (RECT{57, 3, 75, 18}));
}

TEST(TimeEdit, TextRoundTripsThroughTheWidget) {
  vlmtest::App();
  QWidget dialog;
  CTimeEdit edit(&dialog);
  edit.resize(80, 22);
  edit.SetText("2:5");
  EXPECT_EQ(edit.MinutesEdit()->text(), "2");
  EXPECT_EQ(edit.SecondsEdit()->text(), "05");
  EXPECT_EQ(edit.GetText(), "2:05");
  edit.SetText("75");
  // Room for two characters and the closing zero. The returned 2 leaves the zero out, while
  // GetTextLength still reports the whole "1:15".
  char buf[3];
  EXPECT_EQ(edit.GetText(buf, 3), 2);
  EXPECT_STREQ(buf, "1:");
  EXPECT_EQ(edit.GetTextLength(), 4);
  EXPECT_EQ(edit.MinutesEdit()->text(), "1") << "reading normalises the children too";
  EXPECT_NE(RegisterTimeEditClass(), 0);
  // Registering again is harmless and returns the same value.
  EXPECT_EQ(RegisterTimeEditClass(), RegisterTimeEditClass());
  // The control has both a parent and a unique_ptr. It is declared after the dialog, so it is
  // destroyed first and the parent does not delete it a second time.
  std::unique_ptr<QWidget> made(CreateRegisteredControl("VelTimeEdit", &dialog, true));
  ASSERT_NE(dynamic_cast<CTimeEdit*>(made.get()), nullptr);
  EXPECT_TRUE(static_cast<CTimeEdit*>(made.get())->SecondsEdit()->isReadOnly());
  EXPECT_EQ(CreateRegisteredControl("NoSuchClass", &dialog, false), nullptr);
}

TEST(TimeEdit, TypingJumpsAndFocusLeavingNotifies) {
  vlmtest::App();
  QWidget dialog;
  // Owned by the dialog through its Qt parent, so nothing here deletes it.
  auto* edit = new CTimeEdit(&dialog);
  auto* other = new QLineEdit(&dialog);
  edit->setGeometry(0, 0, 80, 22);
  other->setGeometry(0, 30, 80, 22);
  int notified = 0;
  edit->onKillFocus = [&] { ++notified; };
  dialog.show();
  // Focus moves only within a shown and active window, and the focus checks below depend on it.
  QApplication::setActiveWindow(&dialog);
  edit->MinutesEdit()->setFocus();
  edit->MinutesEdit()->clear();
  // Sends one key press per character, as a keyboard would. The key code is 0, so the edit has
  // just the event's text to go by.
  auto type = [](QWidget* w, const QString& s) {
    for (QChar c : s) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &press);
    }
  };
  type(edit->MinutesEdit(), "ab");
  EXPECT_EQ(edit->MinutesEdit()->text(), "") << "letters do nothing";
  type(edit->MinutesEdit(), "12");
  EXPECT_EQ(edit->MinutesEdit()->text(), "12");
  EXPECT_TRUE(edit->SecondsEdit()->hasFocus()) << "two digits move on to the seconds";
  EXPECT_EQ(notified, 0) << "moving between the two edits is no leaving";
  // Focus leaves for a widget outside the control, and only this counts as leaving the time edit.
  other->setFocus();
  EXPECT_EQ(notified, 1);
}

// Column runs of dark pixels across an image: each glyph, or group of touching glyphs, is one run.
std::vector<std::pair<int, int>> InkRuns(const QImage& image, int threshold = 110) {
  // Each pair is a start column and the column just past the end, so the gap between two runs is a
  // plain subtraction.
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  // Goes one column past the right edge, where no ink can be found, so that a run touching the
  // edge is closed as well. The inner loop tests the width before it reads a pixel.
  for (int x = 0; x <= image.width(); ++x) {
    bool ink = false;
    for (int y = 0; x < image.width() && y < image.height() && !ink; ++y) ink = qGray(image.pixel(x, y)) < threshold;
    if (ink && start < 0) start = x;
    if (!ink && start >= 0) {
      runs.emplace_back(start, x);
      start = -1;
    }
  }
  return runs;
}

// The gaps between the glyphs of "m:ss" as the control draws them must be those of the same text
// drawn in one piece with its font: "4:07", not "4 :07".
TEST(TimeEdit, ColonSitsAgainstTheDigitsAsInOneLineOfText) {
  vlmtest::App();
  struct Case {
    int pixels;
    const char* text;
  } cases[] = {{12, "4:07"}, {12, "12:59"}, {15, "4:07"}, {15, "12:59"}};
  for (const auto& [pixels, text] : cases) {
    QWidget dialog;
    QFont font("DejaVu Sans");
    font.setPixelSize(pixels);
    dialog.setFont(font);
    CTimeEdit edit(&dialog);
    edit.resize(80, pixels + 12);
    edit.SetText(text);
    // Only the digits and the colon: the frame is left out of the picture.
    const QRect band(4, 4, edit.width() - 8, edit.height() - 8);
    const QImage shown = edit.grab(band).toImage();
    // The same size as the grabbed band. Only gaps are compared later, so the two texts need not
    // sit at the same place.
    QImage reference(band.size(), QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
      // The inner block ends the painter before the image is read.
      QPainter p(&reference);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(reference.rect(), Qt::AlignCenter, text);
    }
    const auto got = InkRuns(shown), want = InkRuns(reference);
    // A different number of runs means that glyphs touch in one picture only, and the gaps could
    // not be paired.
    ASSERT_EQ(got.size(), want.size()) << text << " at " << pixels << " px";
    for (size_t i = 1; i < got.size(); ++i) {
      const int gap = got[i].first - got[i - 1].second, expected = want[i].first - want[i - 1].second;
      // One pixel of leeway, since glyph edges may fall differently in the two pictures.
      EXPECT_NEAR(gap, expected, 1) << text << " at " << pixels << " px: gap before glyph run " << i;
    }
  }
}

// --- Resizable dialog --------------------------------------------------------------------------

TEST(ResizableLayout, AnchorsFollowTheSize) {
  ResizableLayout l;
  // The first pair is the window size and the second the client size. Movement is measured from
  // the client size: 401 - 300 = 101 and 251 - 200 = 51.
  l.Start(320, 240, 300, 200, 13);
  // Stretching moves only the far edges: right 110 + 101 = 211, bottom 60 + 51 = 111.
  l.AddAnchor(1, kAnchorStretchWidth | kAnchorStretchHeight, RECT{10, 10, 110, 60});
  l.AddAnchor(2, kAnchorHalfX | kAnchorHalfY, RECT{100, 80, 140, 100});
  l.AddAnchor(3, kAnchorRight | kAnchorBottom, RECT{240, 170, 290, 190});
  l.AddAnchor(4, 0, RECT{5, 5, 20, 20});
  const auto placed = l.Layout(401, 251);  // dx 101, dy 51
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[0].second, (RECT{10, 10, 211, 111}));
  EXPECT_EQ(placed[1].second, (RECT{150, 105, 190, 125})) << "half of 101 rounds toward zero";
  EXPECT_EQ(placed[2].second, (RECT{341, 221, 391, 241}));
  EXPECT_EQ(placed[3].second, (RECT{5, 5, 20, 20}));
  EXPECT_EQ(l.Layout(299, 199)[1].second, (RECT{100, 80, 140, 100})) << "-1 / 2 is 0";
  // The minimum is the window's starting width, not the 300 of the client area.
  EXPECT_EQ(l.MinWidth(), 320);
  EXPECT_TRUE(ResizableLayout().Layout(500, 500).empty()) << "nothing before the start";
}

TEST(ResizableLayout, CollapseTwiceThenExpand) {
  ResizableLayout l;
  l.Start(300, 400, 300, 400, 13);
  l.AddAnchor(1, 0, RECT{0, 10, 50, 30});
  l.AddAnchor(2, 0, RECT{0, 200, 50, 220});
  l.AddAnchor(3, 0, RECT{0, 300, 50, 320});
  auto visible = [](int) { return true; };
  // The ids start at 1 and follow the order of adding, so id - 1 finds the anchor.
  auto current = [&](int id) { return l.Anchors()[size_t(id - 1)].rect; };
  // Controls below the new height are returned for hiding. Number 3 starts at 300 and goes; number
  // 2 ends at 220 and still fits in 250.
  EXPECT_EQ(l.Collapse(250, 250, 400, visible, current), (std::vector<int>{3}));
  EXPECT_EQ(l.CollapseHeight(), 250);
  std::vector<bool> shown = {true, true, false};
  auto stillVisible = [&](int id) { return bool(shown[size_t(id - 1)]); };
  // Number 3 also lies below 150 but is already hidden, so it is not reported again.
  EXPECT_EQ(l.Collapse(150, 150, 250, stillVisible, current), (std::vector<int>{2}));
  EXPECT_EQ(l.SavedHeight(), 250) << "a second collapse saves the collapsed height";
  int height = 0;
  // One expand brings back what both collapses hid, but returns the height saved last, 250, not
  // the original 400.
  EXPECT_EQ(l.Expand(&height), (std::vector<int>{2, 3}));
  EXPECT_EQ(height, 250);
  EXPECT_EQ(l.CollapseHeight(), 0);
}

TEST(ResizableLayout, LimitsFollowCollapseAndExpand) {
  ResizableLayout l;
  EXPECT_EQ(l.Limits(), ResizableLayout::ClientLimits{}) << "no limits before the start";
  l.Start(320, 430, 300, 400, 13);  // a frame of 20 x 30 around the client area
  l.AddAnchor(1, 0, RECT{0, 300, 50, 320});
  const auto visible = [](int) { return true; };
  const auto current = [&](int) { return l.Anchors()[0].rect; };
  // The third number caps the height: 0 leaves it open, while a collapsed layout sets it equal to
  // the minimum.
  const ResizableLayout::ClientLimits started{300, 400, 0};
  EXPECT_EQ(l.Limits(), started);
  l.Collapse(230, 200, 430, visible, current);
  EXPECT_EQ(l.Limits(), (ResizableLayout::ClientLimits{300, 200, 200})) << "collapsed: the height is fixed";
  // Converts by the frame recorded at the start: 200 + 30 = 230, and back again 430 - 30 = 400.
  EXPECT_EQ(l.WindowHeightFor(200), 230);
  int height = 0;
  l.Expand(&height);
  EXPECT_EQ(height, 430);
  EXPECT_EQ(l.ClientHeightFor(height), 400);
  EXPECT_EQ(l.Limits(), started) << "expanded: the starting size is the minimum again";
}

TEST(ResizableLayout, GripAndRestoreRules) {
  ResizableLayout l;
  l.Start(200, 100, 200, 100, 10);
  // The grip is a square of side 10 that keeps one pixel from the corner: 200 - 1 - 10 = 189.
  EXPECT_EQ(l.GripRect(200, 100), (RECT{189, 89, 199, 99}));
  // The area that reacts is larger than the drawn grip. It begins at 200 - 19 = 181, so column 180
  // is already outside.
  EXPECT_TRUE(l.GripHit(181, 81, 200, 100));   // side 2s - 1 = 19
  EXPECT_FALSE(l.GripHit(180, 99, 200, 100));
  struct Case {
    // A saved size must be no smaller than 200 by 100 and must fit the 1920 by 1080 screen. The
    // starting size itself is allowed, and 0 by 0 is refused.
    int sw, sh;
    bool ok;
  } cases[] = {{0, 0, false}, {300, 200, true}, {199, 300, false}, {3000, 200, false}, {200, 100, true}};
  for (const Case& k : cases) EXPECT_EQ(ResizableLayout::CanRestore(k.sw, k.sh, 200, 100, 1920, 1080), k.ok) << k.sw;
}

// The real dialog widget: resize attempts below the starting size are refused, also once it has
// been collapsed and expanded again.
class Collapsible : public CResizableDlg {
 protected:
  void CreateControls() override {
    // Field 10 lies above the collapse height of 90 used below; field 11 and the button lie under
    // it and must disappear.
    AddControl<QLineEdit>(10)->setGeometry(10, 10, 200, 24);
    AddControl<QLineEdit>(11)->setGeometry(10, 120, 200, 24);
    AddControl<QPushButton>(12, "OK")->setGeometry(130, 160, 80, 26);
  }
  BOOL OnInitDialog() override {
    // The size is set before the base class does its part, and the anchors are added afterwards.
    // The OK button ends at 210 and 186, which leaves ten pixels on either side.
    GetWidget()->resize(220, 196);
    CResizableDlg::OnInitDialog();
    AddAnchor(10, kAnchorStretchWidth);
    AddAnchor(11, kAnchorStretchWidth | kAnchorBottom);
    AddAnchor(12, kAnchorRight | kAnchorBottom);
    return plat::TRUE;
  }
};

TEST(ResizableDialog, ShrinkingBelowTheStartSizeIsRefusedAfterCollapseAndExpand) {
  vlmtest::App();
  Collapsible dialog;
  ASSERT_TRUE(dialog.CreateModeless());
  QWidget* w = dialog.GetWidget();
  // Lets pending events settle, so that the size read next is the final starting size.
  QApplication::processEvents();
  const QSize start = w->size();
  w->resize(start.width() - 60, start.height() - 60);
  EXPECT_EQ(w->size(), start) << "before any collapse";
  w->resize(start.width() + 100, start.height() + 80);
  EXPECT_EQ(w->size(), start + QSize(100, 80));
  // The argument is a window height, and ClientHeightFor takes the frame off for the comparison
  // with the widget.
  dialog.Collapse(90);
  const int collapsed = dialog.Layout().ClientHeightFor(90);
  EXPECT_EQ(w->height(), collapsed);
  EXPECT_TRUE(dialog.GetDlgItem(11)->isHidden());
  EXPECT_FALSE(dialog.GetDlgItem(10)->isHidden());
  w->resize(w->width(), collapsed + 50);
  EXPECT_EQ(w->height(), collapsed) << "collapsed: the height stays";
  // Zero stands for expanding and brings back the enlarged height, not the starting one.
  dialog.Collapse(0);
  EXPECT_EQ(w->size(), start + QSize(100, 80)) << "expanding returns to the height before";
  EXPECT_FALSE(dialog.GetDlgItem(11)->isHidden());
  // Repeats the first attempt, because collapsing replaced the height limits and expanding has to
  // put the old minimum back.
  w->resize(start.width() - 60, start.height() - 60);
  EXPECT_EQ(w->size(), start) << "after collapse and expand, the starting size is still the minimum";
  w->resize(start.width(), start.height() + 40);
  EXPECT_EQ(w->height(), start.height() + 40) << "and it can grow again";
  dialog.DestroyDialog();
}

TEST(ResizableDialog, ItsBigIconIsTheApplicationsIcon) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  const QImage picture = vlmimg::LoadPictureResource("ICON", CResizableDlg::kApplicationIconId);
  ASSERT_FALSE(picture.isNull()) << "the resource chain has no application icon";
  // As a window icon holds it: a pixmap of the picture.
  const QImage application = QPixmap::fromImage(picture).toImage().convertToFormat(QImage::Format_ARGB32);
  Collapsible dialog;
  ASSERT_TRUE(dialog.CreateModeless());
  const QIcon shown = dialog.GetWidget()->windowIcon();
  ASSERT_FALSE(shown.isNull()) << "the window has no icon";
  // The pixmap is requested at the picture's own size to avoid scaling, and both sides use one
  // pixel format so that they compare equal.
  EXPECT_EQ(shown.pixmap(application.size()).toImage().convertToFormat(QImage::Format_ARGB32), application);
  EXPECT_EQ(dialog.GetIcon(plat::TRUE).pixmap(application.size()).toImage().convertToFormat(QImage::Format_ARGB32),
            application);
  EXPECT_TRUE(dialog.GetIcon(plat::FALSE).isNull()) << "the small icon is left to the host";
  dialog.DestroyDialog();
}

// --- Rating combo box and time list ------------------------------------------------------------

TEST(RatingComboBox, SizesAndDrawing) {
  vlmtest::App();
  vlmtest::EnglishLibrary english;
  int w = 0, h = 0;
  // An item is four pixels larger than its text each way but at least 91 by 19. A text of 20 by 10
  // gets the minimum; one of 120 by 18 becomes 124 by 22.
  CRatingComboBox::ItemSize(20, 10, &w, &h);
  EXPECT_EQ(w, 91);
  EXPECT_EQ(h, 19);
  CRatingComboBox::ItemSize(120, 18, &w, &h);
  EXPECT_EQ(w, 124);
  EXPECT_EQ(h, 22);
  CRatingComboBox rating;
  EXPECT_NE(rating.flags & vlmimg::CAutoComboBox::kAutoWidthOffBit, 0u);
  QComboBox combo;
  rating.Attach(&combo);
  rating.FillRatings();
  // The entry for no rating and ten ratings; an item's number times ten is the value drawn.
  ASSERT_EQ(combo.count(), 11);
  EXPECT_EQ(combo.itemText(0).toStdString(), plat::LoadString(CRatingComboBox::kNoRatingString));
  // The empty selection field (-1) shows five empty stars, as a rating of 0 does.
  auto draw = [&](int id) {
    // The image starts with undefined pixels, so DrawItem has to paint its whole rectangle for the
    // comparison below to hold.
    QImage img(100, 19, QImage::Format_RGB32);
    QPainter p(&img);
    vlmimg::DRAWITEMSTRUCT d;
    d.itemID = id;
    d.rcItem = QRect(0, 0, 100, 19);
    d.hDC = &p;
    rating.DrawItem(&d);
    return img;
  };
  QImage none = draw(-1), empty(100, 19, QImage::Format_RGB32);
  {
    QPainter p(&empty);
    p.fillRect(empty.rect(), vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_WINDOW)));
    // The stars begin four pixels in from the left edge, and the drawing has to match DrawItem
    // pixel for pixel.
    RECT r{4, 0, 100, 19};
    ASSERT_EQ(vlmimg::DrawStarRating(&p, &r, vlmimg::GetSysColor(vlmimg::COLOR_WINDOW), 0, 0), 5);
  }
  EXPECT_EQ(none, empty);
  EXPECT_NE(draw(5), empty) << "item 5 draws 50, not empty stars";
}

TEST(TimeList, CellsInLocalTime) {
  vlmtest::EnglishLibrary english;
  // The cell shows local time, so the process must be in the same zone as the date command below.
  const vlmtest::ScopedTimeZone utc("UTC");
  // The C library's own rendering through date(1) is the oracle for "%x %X".
  FILE* pipe = popen("LC_ALL=C TZ=UTC date -d @86400 '+%x %X'", "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  pclose(pipe);
  std::string expected(line);
  // The command ends its line with a newline that the cell text does not have.
  expected.erase(expected.find_last_not_of("\n") + 1);
  // Records are added by address, so they are declared before the list and outlive it.
  TimeListRecord a{"Album", 86400}, b{"Never played", 0};
  CTimeListCtrl list;
  list.InsertColumn(0, "Title");
  list.InsertColumn(1, "Played");
  list.AddRecord(&a);
  list.AddRecord(&b);
  std::string text;
  list.GetCellText(0, list.GetItemData(0), 0, text);
  EXPECT_EQ(text, "Album");
  list.GetCellText(0, list.GetItemData(0), 1, text);
  EXPECT_EQ(text, expected);
  list.GetCellText(1, list.GetItemData(1), 1, text);
  EXPECT_EQ(text, plat::LoadString(CTimeListCtrl::kNoTimeString));
  EXPECT_FALSE(text.empty());
  // Item data of 0 means there is no record at all, which differs from a record with time 0: that
  // one shows the resource text.
  list.GetCellText(0, 0, 1, text);
  EXPECT_EQ(text, "") << "a row without a record shows nothing";
}

}  // namespace
