// The player's tip window: its size with and without a cover, where it goes for each anchor and
// option and how it is kept on the screen, where a tip about the tray goes for a panel at each
// edge, the hide rules of its timer and buttons, the hover countdown over the icon, and the
// window itself (never activated, refilled in place, hidden by a click when asked to).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QTest>
#include <QToolTip>

#include "tray_tip_window.h"
#include "vlmtest/ui_support.h"

namespace player {
namespace {

// Widgets, pixmaps and the tooltip font all need a QApplication in the process before the first of
// them is used.
VLM_USE_QT_APPLICATION();

// Text adds 10 to the width and 4 to the height, so 120 x 30 gives 130 x 34; without text only a
// width of 3 is left. A cover adds its 50 to that width, and the greater height wins: 15 + 4 = 19
// gives way to 53, while 80 + 4 = 84 stands.
TEST(TipSizeTest, TheTextGetsAMarginAndACoverWidensAndHeightensIt) {
  struct Case {
    const char* what;
    QSize text;
    bool hasText;
    QSize cover;
    QSize expected;
  } cases[] = {
      {"text only", {120, 30}, true, {}, {130, 34}},
      {"no text", {0, 0}, false, {}, {3, 0}},
      // 40 x 40 cover: framed 42 x 42; width + 42 + 8, height at least 42 + 11.
      {"tall cover over short text", {120, 15}, true, {40, 40}, {180, 53}},
      {"cover shorter than the text", {120, 80}, true, {40, 40}, {180, 84}},
      {"cover without text", {0, 0}, false, {40, 40}, {53, 53}},
  };
  for (const Case& c : cases) EXPECT_EQ(TipSize(c.text, c.hasText, c.cover), c.expected) << c.what;
}

// With no option set the tip goes 16 pixels below the cursor, unless it would not fit: from 1000
// it would end at 1056, past 1024, so it stands above at 960. Afterwards it is pushed back onto
// the screen. Only the right side keeps a gap, 1280 - 2 - 200 = 1078; the other three sides are
// used to the edge.
TEST(TipPlacementTest, TheTipGoesByItsOptionsAndStaysOnTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize size(200, 40);
  struct Case {
    const char* what;
    QPoint anchor;
    int options;
    QRect expected;
  } cases[] = {
      {"top-left corner at the anchor", {300, 36}, kTipTopLeftAtAnchor, {300, 36, 200, 40}},
      {"above the anchor", {300, 1000}, kTipAboveAnchor, {300, 960, 200, 40}},
      {"16 pixels below a cursor", {300, 500}, 0, {300, 516, 200, 40}},
      {"above a cursor near the bottom", {300, 1000}, 0, {300, 960, 200, 40}},
      {"the right edge 2 pixels inside", {1279, 36}, kTipTopLeftAtAnchor, {1078, 36, 200, 40}},
      {"not left of the screen", {-50, 300}, kTipTopLeftAtAnchor, {0, 300, 200, 40}},
      {"not above the screen", {300, 10}, kTipAboveAnchor, {300, 0, 200, 40}},
      {"not below the screen", {300, 1010}, kTipTopLeftAtAnchor, {300, 984, 200, 40}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceTip(size, c.anchor, c.options, screen), c.expected) << c.what;
}

// With an icon, the anchor is its right edge, 1250 + 24 - 1 = 1273, and either the first row below
// it, 4 + 24 = 28, or its top row, 996. Without one, the screen's last column and the edge of the
// area left free by the panel take over, and with no panel at all the tip stands on the screen's
// bottom edge.
TEST(TipPlacementTest, ATrayTipHangsBelowATopPanelAndStandsAboveABottomOne) {
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    const char* what;
    QRect icon;
    QRect available;
    QPoint point;
    int options;
  } cases[] = {
      {"icon in a top panel", {1250, 4, 24, 24}, {0, 36, 1280, 988}, {1273, 28}, 0x1003},
      {"icon in a bottom panel", {1250, 996, 24, 24}, {0, 0, 1280, 990}, {1273, 996}, 0x2003},
      {"no icon, panel at the top", {}, {0, 36, 1280, 988}, {1279, 36}, 0x1003},
      {"no icon, panel at the bottom", {}, {0, 0, 1280, 990}, {1279, 990}, 0x2003},
      {"no icon and no panel", {}, {0, 0, 1280, 1024}, {1279, 1024}, 0x2003},
  };
  for (const Case& c : cases) {
    const TipAnchor anchor = TrayTipAnchor(c.icon, screen, c.available);
    EXPECT_EQ(anchor.point, c.point) << c.what;
    EXPECT_EQ(anchor.options, c.options) << c.what;
  }
  // Where those tips end up: hanging below the top panel's icon, standing on the bottom one's.
  EXPECT_EQ(PlaceTip({200, 40}, {1273, 28}, 0x1003, screen), QRect(1078, 28, 200, 40));
  // Both tips are moved left from 1273 to 1078 to fit. With 0x1003 the rectangle begins at the
  // anchor's row, with 0x2003 it ends there: 996 - 40 = 956.
  EXPECT_EQ(PlaceTip({200, 40}, {1273, 996}, 0x2003, screen), QRect(1078, 956, 200, 40));
}

// Without a known icon, a square reaching 16 pixels from the pointer stands in for it. For a
// pointer at 1262,10 its last row is 26, so the tip starts at 27; for one at 1262,1010 the tip
// ends above row 994.
TEST(TipPlacementTest, TheHoverTipStandsBesideTheIconAndNeverCoversIt) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize size(200, 40);
  // Each hover anchor must carry these two options besides its side, so the tip goes on a button
  // press or when the pointer leaves.
  constexpr int kHover = kTipHideOnButton | kTipHideOnLeave;
  struct Case {
    const char* what;
    QPoint cursor;
    QRect icon;
    QPoint point;
    int options;
  } cases[] = {
      {"icon in a top panel: below it", {1262, 16}, {1250, 4, 24, 24}, {1273, 28}, kTipTopLeftAtAnchor | kHover},
      {"icon in a bottom panel: above it", {1262, 1008}, {1250, 996, 24, 24}, {1273, 996}, kTipAboveAnchor | kHover},
      {"icon in the middle of a bottom panel", {640, 1008}, {628, 996, 24, 24}, {651, 996}, kTipAboveAnchor | kHover},
      {"icon in a left panel near the top", {16, 200}, {4, 188, 24, 24}, {27, 212}, kTipTopLeftAtAnchor | kHover},
      {"icon not known, pointer at the bottom: clear of the spot above it",
       {1262, 1010}, {}, {1278, 994}, kTipAboveAnchor | kHover},
      {"icon not known, pointer at the top: clear of the spot below it",
       {1262, 10}, {}, {1278, 27}, kTipTopLeftAtAnchor | kHover},
  };
  for (const Case& c : cases) {
    const TipAnchor anchor = HoverTipAnchor(c.cursor, c.icon, screen);
    EXPECT_EQ(anchor.point, c.point) << c.what;
    EXPECT_EQ(anchor.options, c.options) << c.what;
    const QRect spot = c.icon.isEmpty() ? QRect(c.cursor - QPoint(16, 16), c.cursor + QPoint(16, 16)) : c.icon;
    // The overlap is tested on the final rectangle, because being pushed back from the screen's
    // edge could move a well-anchored tip onto the icon.
    const QRect tip = PlaceTip(size, anchor.point, anchor.options, screen);
    EXPECT_FALSE(tip.intersects(spot)) << c.what << ": the tip covers the icon";
    EXPECT_TRUE(screen.contains(tip)) << c.what;
  }
}

// Each rule works only when its option is set. The time counts as up at exactly 8000, not after
// it. The distance is taken per axis: 2 across and 2 up still counts as on the spot, 3 in one
// direction does not.
TEST(TipTimerTest, TheTipGoesAfterItsTimeOrWhenTheCursorLeavesItsSpot) {
  const QPoint at(500, 500);
  struct Case {
    const char* what;
    int options;
    QPoint cursor;
    std::int64_t now;
    bool hides;
  } cases[] = {
      {"time not up", kTipHideAtTime, at, 7999, false},
      {"time up", kTipHideAtTime, at, 8000, true},
      {"time up but not asked to hide then", kTipHideOnLeave, at, 9000, false},
      {"cursor 2 pixels away stays", kTipHideOnLeave, at + QPoint(2, -2), 0, false},
      {"cursor 3 pixels away leaves", kTipHideOnLeave, at + QPoint(3, 0), 0, true},
      {"cursor away but not asked to hide then", kTipHideAtTime, at + QPoint(50, 0), 0, false},
      {"value tip (options 0) never hides by itself", 0, at + QPoint(50, 0), 99999, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TipTimerHides(c.options, c.cursor, at, c.now, 8000), c.hides) << c.what;
}

// The count starts at 4, so three ticks only count and the fourth shows the tip. A pointer
// trembling by one pixel does not start the count again.
TEST(TrayHoverTest, ThePointerHeldStillShowsTheTipOnTheFourthTick) {
  TrayHoverCountdown hover;
  hover.Start({100, 10});
  using Step = TrayHoverCountdown::Step;
  EXPECT_EQ(hover.Tick({100, 10}), Step::kCount);
  EXPECT_EQ(hover.Tick({101, 11}), Step::kCount) << "less than 2 pixels is still";
  EXPECT_EQ(hover.Tick({101, 11}), Step::kCount);
  EXPECT_EQ(hover.Tick({100, 10}), Step::kShowTip);
  EXPECT_EQ(hover.lastPoint(), QPoint(100, 10));
}

// Moving to 105,12 is 5 pixels across: the count returns to 4 and the new place becomes the one to
// hold still at, so four more ticks are needed. At 8 pixels from the start the countdown ends
// instead.
TEST(TrayHoverTest, AMoveNearTheStartRestartsTheCountAndAFarOneEndsIt) {
  TrayHoverCountdown hover;
  hover.Start({100, 10});
  using Step = TrayHoverCountdown::Step;
  EXPECT_EQ(hover.Tick({100, 10}), Step::kCount);
  EXPECT_EQ(hover.Tick({105, 12}), Step::kRestart);
  EXPECT_EQ(hover.remaining(), 4);
  EXPECT_EQ(hover.lastPoint(), QPoint(105, 12));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(hover.Tick({105, 12}), Step::kCount) << i;
  EXPECT_EQ(hover.Tick({105, 12}), Step::kShowTip);

  hover.Start({100, 10});
  EXPECT_EQ(hover.Tick({108, 10}), Step::kStop) << "8 pixels from the start is outside";
}

// ---- The window ---------------------------------------------------------------------------------

class TipWindowTest : public ::testing::Test {
 protected:
  // The window asks this clock for the time, so its deadline is an exact number. The pointer is
  // put well away from the tips the tests show, so that it does not happen to lie over one.
  void SetUp() override {
    tip.clock = [this] { return now; };
    QCursor::setPos(640, 500);
  }
  // Declared before the tip because the tip's clock reads it: members are destroyed in reverse
  // order, so the window goes first.
  std::int64_t now = 100000;
  CTrayTipWnd tip;
};

TEST_F(TipWindowTest, ItShowsBesideTheAnchorWithoutTakingTheFocusAndIsNoChildWindow) {
  ASSERT_TRUE(tip.ShowTip(nullptr, 300, 36, "Artist: Album\nTrack [0:12]", nullptr, 0x1003));
  EXPECT_TRUE(tip.isShown());
  EXPECT_TRUE(tip.isVisible());
  EXPECT_TRUE(tip.isWindow());
  EXPECT_TRUE(tip.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(tip.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(tip.geometry().topLeft(), QPoint(300, 36));
  EXPECT_EQ(tip.hideAtMs(), now + kTipLifeMs);
  EXPECT_TRUE(tip.hideTimerRunning());
  EXPECT_NE(QApplication::activeWindow(), &tip);
  // Two lines are taller than one.
  const int twoLines = tip.height();
  // A new text has to be measured and placed again. The corner stays put only if the window
  // remembers its anchor and options, since neither is passed here.
  tip.SetTipText("Artist: Album");
  EXPECT_LT(tip.height(), twoLines);
  EXPECT_EQ(tip.geometry().topLeft(), QPoint(300, 36)) << "placed again from the same anchor";
}

TEST_F(TipWindowTest, ANameThatLooksLikeMarkupShowsAsItsCharacters) {
  // The disc's artist as a catalog or a server may hand it over.
  const std::string artist = vlmtest::kMarkupPayload;
  ASSERT_TRUE(tip.ShowTip(nullptr, 300, 36, artist + ": Album\nTrack [0:12]", nullptr, 0x1003));
  EXPECT_EQ(tip.text().toStdString(), artist + ": Album\nTrack [0:12]");
  // The first line is painted character by character: its ink spans the literal text's width,
  // where markup would leave a bold "x" and a picture.
  const QString firstLine = QString::fromStdString(artist + ": Album");
  // What the line would measure if every character, angle brackets included, were drawn as it
  // stands.
  const int literalWidth = QFontMetrics(QToolTip::font()).horizontalAdvance(firstLine);
  const QImage image = tip.grab().toImage();
  const QColor background = QToolTip::palette().color(QPalette::ToolTipBase);
  const int lineBottom = 2 + QFontMetrics(QToolTip::font()).lineSpacing();
  // Goes through the columns of the first line inside the border and notes the leftmost and
  // rightmost that hold a pixel other than the background. One such pixel settles a column, hence
  // the break.
  int first = -1, last = -1;
  for (int x = 3; x < image.width() - 3; ++x) {
    for (int y = 3; y < lineBottom; ++y) {
      if (image.pixelColor(x, y).rgb() == background.rgb()) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  // A tenth is allowed for, since a font's advance includes space beside the glyphs that carries
  // no ink.
  EXPECT_GE(last - first, literalWidth * 9 / 10) << "ink from " << first << " to " << last << " of " << literalWidth;
}

TEST_F(TipWindowTest, ACoverMakesItWiderAndTallerAndGoesWhenItHides) {
  // Shown first without a cover to get a size to compare with: the same text with a 40 x 40 cover
  // must be exactly 50 pixels wider.
  tip.ShowTip(nullptr, 300, 36, "Artist: Album", nullptr, 0x1003);
  const QSize plain = tip.size();
  QPixmap cover(40, 40);
  cover.fill(Qt::red);
  tip.ShowTip(nullptr, 300, 36, "Artist: Album", &cover, 0x1003);
  EXPECT_EQ(tip.width(), plain.width() + 42 + 8);
  EXPECT_GE(tip.height(), 53);
  EXPECT_TRUE(tip.hasCover());
  // The result tells whether a shown tip was hidden, so a second call returns false. Hiding also
  // drops the cover and stops the timer, so a later tip without a picture does not inherit this
  // one.
  EXPECT_TRUE(tip.HideTip());
  EXPECT_FALSE(tip.hasCover());
  EXPECT_FALSE(tip.isVisible());
  EXPECT_FALSE(tip.hideTimerRunning());
  EXPECT_FALSE(tip.HideTip()) << "hidden already";
}

TEST_F(TipWindowTest, TheTimerHidesItAtItsTimeOrWhenTheCursorLeaves) {
  tip.ShowTip(nullptr, 300, 36, "New disc", nullptr, 0x1003);
  // The ticks are called by hand with a chosen pointer and time, so no real waiting is needed and
  // the limit can be tried on both sides: shown at 7900, gone at 8000.
  tip.HideTimerTick(QPoint(900, 900), now + 7900);
  EXPECT_TRUE(tip.isShown()) << "option 4 is off: the cursor may go where it likes";
  tip.HideTimerTick(QPoint(900, 900), now + 8000);
  EXPECT_FALSE(tip.isShown());

  tip.ShowTip(nullptr, 300, 36, "Hover", nullptr, kTipHideOnButton | kTipHideOnLeave);
  // Distances are taken from the position the tip noted when it was shown. One pixel off is
  // tolerated even long after the usual life; three pixels down hides it.
  tip.HideTimerTick(tip.cursorAtShow() + QPoint(1, 1), now + 60000);
  EXPECT_TRUE(tip.isShown()) << "option 1 is off: no time limit";
  tip.HideTimerTick(tip.cursorAtShow() + QPoint(0, 3), now + 60000);
  EXPECT_FALSE(tip.isShown());
}

TEST_F(TipWindowTest, AButtonOverItHidesItOnlyWhenAskedTo) {
  struct Case {
    const char* what;
    int options;
    bool hides;
  } cases[] = {{"hover tip", kTipHideOnButton | kTipHideOnLeave, true},
               {"taskbar tip", 0x1003, true},
               {"value tip of a pane", 0, false}};
  for (const Case& c : cases) {
    tip.ShowTip(nullptr, 300, 300, "Tip", nullptr, c.options);
    QTest::mousePress(&tip, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(!tip.isShown(), c.hides) << c.what;
    // A value tip ignores the press and is still open here, so it is closed to let every case
    // start from a hidden window.
    tip.HideTip();
  }
}

TEST_F(TipWindowTest, ALongTextIsBrokenIntoLinesThatFitAndNothingIsLost) {
  const QFontMetrics metrics(QToolTip::font());
  // The limit follows the font in use, about 30 average characters, so the cases do not depend on
  // one font's pixel sizes.
  const int width = metrics.averageCharWidth() * 30;
  struct Case {
    const char* what;
    QString text;
    int maxLines;
    bool cut;  // the text does not fit in maxLines: the last line ends in an ellipsis
  };
  // The two cases of 5000 letters differ only in the lines allowed. With 1000 lines, five letters
  // a line are enough to fit them all; five lines cannot hold them, so the text is cut. The blank
  // case joins its copies without a blank, so it contains words such as twelveone.
  const Case cases[] = {
      {"a short text stays one line", QStringLiteral("3. Short"), 10, false},
      {"words wrap at blanks", QStringLiteral("one two three four five six seven eight nine ten eleven twelve").repeated(4),
       40, false},
      {"one long word breaks inside", QString(5000, QLatin1Char('W')), 1000, false},
      {"line ends in the text stay", QStringLiteral("first line\nsecond line"), 10, false},
      {"more lines than allowed end in an ellipsis", QString(5000, QLatin1Char('W')), 5, true},
  };
  for (const Case& c : cases) {
    const QString wrapped = WrapTipText(c.text, metrics, width, c.maxLines);
    const QStringList lines = wrapped.split(QLatin1Char('\n'));
    EXPECT_LE(lines.size(), c.maxLines) << c.what;
    // This covers the cut case's last line too, so room for the ellipsis must be made within the
    // width.
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << c.what << ": " << line.toStdString();
    if (c.cut) {
      EXPECT_EQ(lines.size(), c.maxLines) << c.what;
      EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << c.what;
    } else {
      // Wrapping may turn a blank into a line end, so both are removed on each side before
      // comparing. What remains must be the same characters in the same order.
      EXPECT_EQ(QString(wrapped).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                QString(c.text).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')))
          << c.what;
    }
  }
  // The comparison in the loop ignores line ends, so it could not notice one being moved or lost;
  // here the text is compared as it stands.
  EXPECT_EQ(WrapTipText(QStringLiteral("first line\nsecond line"), metrics, width, 10),
            QStringLiteral("first line\nsecond line"));
}

}  // namespace
}  // namespace player
