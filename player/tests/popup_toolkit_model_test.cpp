// The popup toolkit's rules without a window: where a popup opens, how a drag tears a bar off and
// docks it, how a docked bar slides away, the menu's rows and hot entry, entry texts, the toolbar
// resource, and the tray menu's track-list scrolling, repeat timing and right-click rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "popup_bar.h"
#include "popup_menu.h"
#include "tray_menu_items.h"

namespace player {
namespace {

// Checks the popup toolkit's geometry, drag, timing and text rules by calling plain functions and
// small model objects and comparing what they return, so no popup is opened and no timer runs.
// Many tests walk a local table of cases whose text names the failing row in the output. The
// screen rectangle below is the shared input of the placement, docking and slide tests. The drag,
// auto-hide, scroll and repeat models remember earlier calls, so the order of calls in their tests
// is part of what is checked. One test changes the process environment and puts it back at its
// end.
const QRect kScreen(0, 0, 1280, 1024);

// ---- Placement ----------------------------------------------------------------------------------

TEST(PopupPlacementTest, OpensBesideTheAnchorAndStaysOnScreen) {
  // An anchor of zero size is a point, such as a cursor position; one with a size is a menu row
  // that the bar must open beside rather than cover.
  struct Case {
    const char* what;
    QRect anchor;
    QSize outer;
    QRect expected;
    // Compared as a whole, so a surplus flag fails as well as a missing one. In the rows below a
    // point anchor gives a horizontal and a vertical flag, a row anchor only the horizontal one.
    int directions;
  };
  // Worked from the row at x 1100, 150 wide: its right edge is 1250, and 1250 + 200 passes 1280,
  // so the bar goes to 1100 - 200 = 900. For the row at y 1000, 1000 + 100 passes 1024, so the bar
  // ends with the row at 1020 and starts at 920. Where flipping would give a negative position, as
  // in 50 - 1000, the position becomes 0 but the flag still tells the flipped direction.
  const Case cases[] = {
      {"a point in the open opens right and down", QRect(100, 100, 0, 0), QSize(200, 300), QRect(100, 100, 200, 300),
       kSlideRight | kSlideDown},
      {"a point near the bottom-right corner opens above and to the left", QRect(1270, 1010, 0, 0), QSize(200, 300),
       QRect(1070, 710, 200, 300), kSlideLeft | kSlideUp},
      {"a row near the right edge opens at its left edge, from its top", QRect(1100, 200, 150, 20), QSize(200, 100),
       QRect(900, 200, 200, 100), kSlideLeft},
      {"a row near the bottom ends at the row's bottom", QRect(100, 1000, 150, 20), QSize(200, 100),
       QRect(250, 920, 200, 100), kSlideRight},
      {"a bar taller than the space above is put at the top", QRect(100, 50, 0, 0), QSize(100, 1000),
       QRect(100, 0, 100, 1000), kSlideRight | kSlideUp},
      {"a bar wider than the space on the left is put at the left edge", QRect(50, 10, 1200, 20), QSize(300, 100),
       QRect(0, 10, 300, 100), kSlideLeft},
      {"a bar wider than the screen is cut to the screen's width", QRect(1000, 300, 0, 0), QSize(32767, 200),
       QRect(0, 300, 1280, 200), kSlideLeft | kSlideDown},
      {"a bar taller than the screen is cut to the screen's height", QRect(100, 900, 0, 0), QSize(200, 5000),
       QRect(100, 0, 200, 1024), kSlideRight | kSlideUp},
  };
  for (const Case& c : cases) {
    const PopupPlacement placed = PlacePopup(c.anchor, c.outer, kScreen);
    EXPECT_EQ(placed.rect, c.expected) << c.what;
    EXPECT_EQ(placed.directions, c.directions) << c.what;
  }
}

TEST(PopupPlacementTest, TheOuterSizeAddsTheFrameAndTheStrip) {
  // The frame adds 6 to the width and to the height. The strip adds 12 more to the height alone:
  // 50 + 6 + 12 = 68.
  EXPECT_EQ(BarOuterSize(QSize(100, 50), false), QSize(106, 56));
  EXPECT_EQ(BarOuterSize(QSize(100, 50), true), QSize(106, 68));
}

TEST(PopupPlacementTest, UnderWaylandTheToolkitAsksForXcbUnlessAPlatformWasChosen) {
  // A null pointer means that the variable is not set, both for the three inputs and for the
  // expected result.
  struct Case {
    const char* what;
    const char* chosen;
    const char* wayland;
    const char* x11;
    const char* expected;
  };
  const Case cases[] = {
      {"a Wayland session with XWayland", nullptr, "wayland-0", ":0", "xcb"},
      {"the user's own choice stays", "wayland", "wayland-0", ":0", "wayland"},
      {"without XWayland nothing changes", nullptr, "wayland-0", nullptr, nullptr},
      {"an X session needs nothing", nullptr, nullptr, ":0", nullptr},
  };
  // Overwrites or removes, so that a value from the row before can't leak into the next one.
  auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  const char* saved[3] = {std::getenv("QT_QPA_PLATFORM"), std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY")};
  // getenv returns pointers into the environment, which the calls in the loop may overwrite or
  // free, so the texts are copied before the first change. Afterwards the saved pointers are only
  // tested for null: that tells an unset variable from an empty one, since both leave an empty
  // copy.
  const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
  for (const Case& c : cases) {
    set("QT_QPA_PLATFORM", c.chosen);
    set("WAYLAND_DISPLAY", c.wayland);
    set("DISPLAY", c.x11);
    PreferX11UnderWayland();
    const char* now = std::getenv("QT_QPA_PLATFORM");
    // An unset variable is compared as the text (none), because a std::string can't be built from
    // null. The check must not be an ASSERT: that would leave the test before the environment is
    // restored.
    EXPECT_EQ(now ? std::string(now) : std::string("(none)"), c.expected ? std::string(c.expected) : "(none)") << c.what;
  }
  set("QT_QPA_PLATFORM", saved[0] ? keep[0].c_str() : nullptr);
  set("WAYLAND_DISPLAY", saved[1] ? keep[1].c_str() : nullptr);
  set("DISPLAY", saved[2] ? keep[2].c_str() : nullptr);
}

// ---- Tear-off and docking -----------------------------------------------------------------------

TEST(BarDragTest, SixteenPixelsKeepAPopupAttachedAndSeventeenTearItOff) {
  // Placed well away from the screen's edges, so that a move of 17 pixels can't also dock the bar
  // and change the expected rectangle.
  const QRect start(400, 300, 120, 80);
  const QPoint cursor(450, 305);
  struct Case {
    const char* what;
    QPoint travel;
    bool attached;
  };
  const Case cases[] = {
      {"16 pixels right", {16, 0}, true},    {"16 pixels up and left", {-16, -16}, true},
      {"17 pixels right", {17, 0}, false},   {"17 pixels down", {0, 17}, false},
      {"16 across and 17 down", {16, 17}, false},
  };
  for (const Case& c : cases) {
    // A new model for each row, because it remembers that a bar was torn off and firstTearOff
    // would stay false in the later rows.
    BarDragModel drag(start, cursor, true, kScreen);
    // Move takes the cursor's position on the screen, not the distance; the model compares it with
    // the position given at construction. Either axis alone can pass the limit, so 16 across and
    // 17 down tears the bar off.
    const BarDragModel::Step step = drag.Move(cursor + c.travel);
    EXPECT_EQ(step.attached, c.attached) << c.what;
    EXPECT_EQ(step.firstTearOff, !c.attached) << c.what;
    EXPECT_EQ(step.rect, c.attached ? start : start.translated(c.travel)) << c.what;
    EXPECT_EQ(step.state, c.attached ? kBarPopup : kBarFloating) << c.what;
  }
}

TEST(BarDragTest, MovingBackWithinSixteenPixelsAttachesAgainAndTearsOffOnlyOnce) {
  const QRect start(400, 300, 120, 80);
  BarDragModel drag(start, QPoint(450, 305), true, kScreen);
  EXPECT_TRUE(drag.Move(QPoint(500, 305)).firstTearOff);
  EXPECT_TRUE(drag.Move(QPoint(460, 310)).attached);
  // The cursor is now 70 pixels from its start, after 50 (torn off) and then 10 across and 5 down
  // (attached again). The bar floats again, but a caller that acts on firstTearOff does so a
  // single time per drag.
  const BarDragModel::Step again = drag.Move(QPoint(520, 305));
  EXPECT_FALSE(again.attached);
  EXPECT_FALSE(again.firstTearOff) << "a drag detaches its bar from the menu once";
  EXPECT_TRUE(drag.everTornOff());
}

TEST(BarDragTest, AFloatingBarDocksAtTheEdgeItComesNear) {
  const int f = kBarFrame;
  struct Case {
    const char* what;
    QRect rect;
    int state;
    QRect docked;
  };
  // A docked bar is moved one frame width past the screen's edge, which puts its frame on that
  // side out of sight. On the right that is a left edge of 1280 + f - 100. In the corner both
  // coordinates are moved, yet the state can name one edge only.
  const Case cases[] = {
      {"left edge 15 pixels from the frame width", QRect(f + 15, 400, 100, 60), kBarDockedLeft,
       QRect(-f, 400, 100, 60)},
      {"left edge 16 pixels from it floats", QRect(f + 16, 400, 100, 60), kBarFloating, QRect(f + 16, 400, 100, 60)},
      {"right edge near the screen's right", QRect(1280 - 100 - f - 15, 400, 100, 60), kBarDockedRight,
       QRect(1280 + f - 100, 400, 100, 60)},
      {"top edge near the top", QRect(500, f + 3, 100, 60), kBarDockedTop, QRect(500, -f, 100, 60)},
      {"bottom edge near the bottom", QRect(500, 1024 - 60 - f - 10, 100, 60), kBarDockedBottom,
       QRect(500, 1024 + f - 60, 100, 60)},
      {"the top-left corner docks at the left (later tests win)", QRect(5, 5, 100, 60), kBarDockedLeft,
       QRect(-f, -f, 100, 60)},
      {"dragged past the left edge still docks there", QRect(-200, 400, 100, 60), kBarDockedLeft,
       QRect(-f, 400, 100, 60)},
  };
  for (const Case& c : cases) {
    const BarDragModel::Step step = DockRect(c.rect, kScreen);
    EXPECT_EQ(step.state, c.state) << c.what;
    EXPECT_EQ(step.rect, c.docked) << c.what;
  }
}

TEST(BarDragTest, ATornOffPopupDroppedNearTheLeftEdgeDocksThere) {
  const QRect start(300, 300, 120, 80);
  BarDragModel drag(start, QPoint(350, 305), true, kScreen);
  // The bar keeps its offset from the cursor. The cursor travels kBarFrame + 10 - 300, so the
  // bar's left edge goes from 300 to kBarFrame + 10, which is within the 15 pixels beyond the
  // frame width that still dock.
  const BarDragModel::Step step = drag.Move(QPoint(350 - 300 + kBarFrame + 10, 305));
  EXPECT_EQ(step.state, kBarDockedLeft);
  EXPECT_EQ(step.rect.left(), -kBarFrame);
}

// ---- Sliding away -------------------------------------------------------------------------------

TEST(AutoHideTest, ADockedBarKeepsABandOfTheFrameWidthOnScreen) {
  const int f = kBarFrame;
  const QRect r(-f, 400, 100, 60);
  // QRect::right() and bottom() give the last pixel inside, hence the + 1 to get the width of the
  // band that stays visible.
  EXPECT_EQ(SlideAwayRect(r, kBarDockedLeft, kScreen).right() + 1, f);
  // 1183 here and 967 below are the docked positions 1280 + 3 - 100 and 1024 + 3 - 60 written out
  // for a frame of 3, so they have to follow if the frame width changes.
  EXPECT_EQ(SlideAwayRect(QRect(1183, 400, 100, 60), kBarDockedRight, kScreen).left(), 1280 - f);
  EXPECT_EQ(SlideAwayRect(QRect(500, -f, 100, 60), kBarDockedTop, kScreen).bottom() + 1, f);
  EXPECT_EQ(SlideAwayRect(QRect(500, 967, 100, 60), kBarDockedBottom, kScreen).top(), 1024 - f);
}

TEST(AutoHideTest, ASlideTakesThirtyOneEqualStepsThenLandsOnTheGoal) {
  const std::vector<QPoint> path = SlidePath(QPoint(-3, 400), QPoint(-97, 400));
  // The path leaves out the starting point and ends with the goal. An ASSERT, since the lines
  // below index up to 31.
  ASSERT_EQ(path.size(), 32u);
  EXPECT_EQ(path[0], QPoint(-3 - 2, 400)) << "-94 / 32 is -2 in integer division";
  // 31 steps of -2 reach only -65, as the division drops the remainder. The last entry is
  // therefore the goal itself and covers the other 32 pixels at once.
  EXPECT_EQ(path[30], QPoint(-3 - 62, 400));
  EXPECT_EQ(path[31], QPoint(-97, 400));
}

TEST(AutoHideTest, TheSecondTickInARowOutsideSlidesTheBarAway) {
  // One counter serves the whole test, so each line depends on those before it. The arguments are
  // whether the cursor is over the bar, whether the close button is pressed and whether the bar is
  // slid away.
  AutoHideCounter counter;
  EXPECT_FALSE(counter.Tick(false, false, false));
  EXPECT_FALSE(counter.Tick(true, false, false)) << "the cursor came back: the count starts again";
  EXPECT_FALSE(counter.Tick(false, false, false));
  EXPECT_TRUE(counter.Tick(false, false, false));
  EXPECT_EQ(counter.count(), 0);
  // Each blocking condition is given two ticks in a row, because a single one would return false
  // even if it were counted.
  EXPECT_FALSE(counter.Tick(false, true, false)) << "while the close button is pressed";
  EXPECT_FALSE(counter.Tick(false, true, false));
  EXPECT_FALSE(counter.Tick(false, false, true)) << "while slid away nothing counts";
  EXPECT_FALSE(counter.Tick(false, false, true));
}

// ---- Menu rows ----------------------------------------------------------------------------------

TEST(MenuRowsTest, RowsStackInsideTheFrameRightOfTheSideBar) {
  MenuRowLayout layout;
  layout.sideBarWidth = 22;
  layout.entryWidth = 150;
  layout.heights = {20, 9, 24};
  EXPECT_EQ(layout.ClientSize(), QSize(22 + 150 + 2, 53 + 2));
  // The frame is 1 pixel, so rows start at x = 22 + 1 and y = 1. Row 2 starts at 1 + 20 + 9 = 30
  // and its last pixel is (172, 53), the one hit below.
  EXPECT_EQ(layout.RowRect(0), QRect(23, 1, 150, 20));
  EXPECT_EQ(layout.RowRect(2), QRect(23, 30, 150, 24));
  EXPECT_TRUE(layout.RowRect(3).isNull());
  struct Case {
    const char* what;
    QPoint point;
    int hit;
  };
  // The hit test reports a separator like another row; keeping it from becoming hot is left to
  // NextHotEntry.
  const Case cases[] = {
      {"first row", {30, 1}, 0},        {"separator row", {100, 25}, 1},  {"last pixel of the last row", {172, 53}, 2},
      {"the frame above", {30, 0}, -1}, {"over the side bar", {10, 10}, -1}, {"below the rows", {30, 54}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(layout.HitTest(c.point), c.hit) << c.what;
}

TEST(MenuRowsTest, ASeparatorKeepsTheHotEntryAndNoRowClearsIt) {
  std::vector<PopupMenuEntry> entries(3);
  entries[1].flags = kMenuSeparator;
  // The first argument is the row under the cursor, or -1 for none, and the second the entry that
  // is hot now.
  EXPECT_EQ(NextHotEntry(1, 0, entries), 0);
  EXPECT_EQ(NextHotEntry(2, 0, entries), 2);
  EXPECT_EQ(NextHotEntry(-1, 2, entries), -1);
}

TEST(MenuRowsTest, OnlyPlainEnabledEntriesTakeAClick) {
  EXPECT_TRUE(EntryTakesClick(0));
  // Being checked or the default doesn't stop a click.
  EXPECT_TRUE(EntryTakesClick(kMenuChecked | kMenuDefault));
  EXPECT_FALSE(EntryTakesClick(kMenuSeparator));
  EXPECT_FALSE(EntryTakesClick(kMenuPopup));
  EXPECT_FALSE(EntryTakesClick(kMenuGrayed | kMenuDisabled));
}

TEST(MenuRowsTest, OnlyAnEnabledDefaultEntryIsBold) {
  struct Case {
    const char* what;
    UINT flags;
    bool bold;
  } cases[] = {
      {"a plain entry", 0, false},
      {"the default", kMenuDefault, true},
      {"a checked default", kMenuDefault | kMenuChecked, true},
      {"a greyed default", kMenuDefault | kMenuGrayed | kMenuDisabled, false},
      {"a disabled default", kMenuDefault | kMenuDisabled, false},
      {"a grey-looking default", kMenuDefault | kMenuGrayed, false},
  };
  // Grayed alone and disabled alone each take the bold away, so a test for just one of the two
  // flags would fail here.
  for (const Case& c : cases) EXPECT_EQ(EntryDrawsBold(c.flags), c.bold) << c.what;
}

TEST(MenuRowsTest, EntryTextsSplitAtTheFirstTabAndNeverShowAtSignsOrMnemonicMarks) {
  struct Case {
    const char* what;
    const char* text;
    const char* left;
    const char* right;
    bool hasRight;
  };
  // A single & is dropped and a doubled one leaves one, while @ is dropped on both sides of the
  // tab. After the split a further tab stays in the right part as it is.
  const Case cases[] = {
      {"plain", "Stop", "Stop", "", false},
      {"mnemonic", "&Stop", "Stop", "", false},
      {"doubled ampersand", "Rock && Roll", "Rock & Roll", "", false},
      {"accelerator column", "E&xit\tAlt+F4", "Exit", "Alt+F4", true},
      {"only the first tab splits", "a\tb\tc", "a", "b\tc", true},
      {"at signs go", "mail@home\tx@y", "mailhome", "xy", true},
  };
  for (const Case& c : cases) {
    const EntryText t = SplitEntryText(c.text);
    EXPECT_EQ(t.left, QString::fromUtf8(c.left)) << c.what;
    EXPECT_EQ(t.right, QString::fromUtf8(c.right)) << c.what;
    EXPECT_EQ(t.hasRight, c.hasRight) << c.what;
  }
}

TEST(MenuRowsTest, AToolbarResourceNamesOneCommandPerImageAndShortOnesAreRefused) {
  const std::vector<std::uint8_t> good = {1, 0, 16, 0, 16, 0, 3, 0, 0x25, 0x7D, 0, 0, 0x24, 0x7D};
  ToolbarResource toolbar;
  ASSERT_TRUE(ParseToolbarResource(plat::ByteView(good), &toolbar));
  EXPECT_EQ(toolbar.imageWidth, 16);
  EXPECT_EQ(toolbar.commands, (std::vector<UINT>{32037, 32036})) << "a gap (0) has no image";

  // Tries each shorter length from 0 up, so a cut inside the header and one inside the command
  // list must both be refused without reading past the end.
  for (size_t length = 0; length < good.size(); ++length) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
    EXPECT_FALSE(ParseToolbarResource(plat::ByteView(cut), &toolbar)) << "cut to " << length << " bytes";
  }
  std::vector<std::uint8_t> huge = good;
  // Sets both bytes of the count, which then claims 65535 entries while 6 bytes follow it.
  huge[6] = 0xFF;
  huge[7] = 0xFF;
  EXPECT_FALSE(ParseToolbarResource(plat::ByteView(huge), &toolbar)) << "a count beyond the bytes";
}

// ---- Tray menu items ----------------------------------------------------------------------------

TEST(TrackListScrollTest, ScrollsOneStepUntilEachEndAndNoFurther) {
  // The values are the first visible position, the number of visible rows and the number of
  // tracks. From 11, eight rows show 11 to 18, so one step down is left before position 19 is in
  // view.
  TrackListScroll scroll{11, 8, 20};
  EXPECT_TRUE(scroll.CanScrollUp());
  EXPECT_TRUE(scroll.CanScrollDown());
  // Step takes 0 for down and 1 for up, and returns how many rows the list moved, with 0 at an
  // end.
  EXPECT_EQ(scroll.Step(0), 1);
  EXPECT_EQ(scroll.first, 12);
  EXPECT_FALSE(scroll.CanScrollDown()) << "positions 12 to 19: the last one is visible";
  EXPECT_EQ(scroll.Step(0), 0);
  EXPECT_EQ(scroll.first, 12);
  TrackListScroll top{0, 8, 20};
  EXPECT_EQ(top.Step(1), 0);
  EXPECT_EQ(top.first, 0);
}

TEST(TrackListScrollTest, TheRepeatScrollsFirstAfter260MsThenEvery60Ms) {
  // A timeline of the timer as the menu runs it: armed at 0, each tick restarts it.
  ScrollRepeat repeat;
  // Arm gives the first wait of 200 ms. The tick at 200 doesn't scroll yet but shortens the
  // interval to 60, so the scrolls come at 260, 320, 380 and so on.
  int interval = repeat.Arm();
  int now = 0;
  std::vector<int> scrolls;
  while (now < 500) {
    now += interval;
    const ScrollRepeat::Tick tick = repeat.OnTick();
    // A nextInterval of 0 means that the present interval stays.
    if (tick.nextInterval) interval = tick.nextInterval;
    if (tick.scroll) scrolls.push_back(now);
  }
  ASSERT_GE(scrolls.size(), 3u);
  EXPECT_EQ(scrolls[0], 260);
  EXPECT_EQ(scrolls[1], 320);
  EXPECT_EQ(scrolls[2], 380);
  EXPECT_EQ(repeat.Arm(), 200) << "becoming hot again starts over";
  EXPECT_FALSE(repeat.repeating());
}

TEST(TrayMenuItemTextTest, TracksShowNumberTitleAndMinutesAndSeconds) {
  // The track index counts from 0, the shown number from 1.
  EXPECT_EQ(TrackEntryText(2, "Morning Tone"), QStringLiteral("3. Morning Tone"));
  EXPECT_EQ(TrackEntryTime(125 * 75), QStringLiteral("2:05"));
  // Lengths are in CD frames, 75 to the second. The 74 left over are dropped, not rounded up, and
  // minutes run on past 59 instead of becoming hours.
  EXPECT_EQ(TrackEntryTime(3600 * 75 + 74), QStringLiteral("60:00"));
  EXPECT_EQ(TrackEntryTime(0), QStringLiteral("0:00"));
}

TEST(TrayMenuItemTextTest, DrivesShowTheirLetterAndTheDeviceOrImageBehindIt) {
  // Drive numbers count from 0 for A, so 3 is D. A source without a name after its last slash
  // leaves the letter and colon with no trailing space. The long name is cut to 24 characters: 11
  // from the start, the ellipsis, and the last 12. The letter in front isn't counted.
  struct Case {
    const char* what;
    int drive;
    std::string source;
    QString text;
  } cases[] = {
      {"a real drive", 3, "/dev/sr0", QStringLiteral("D: sr0")},
      {"an image", 4, "/home/someone/discs/demo.cue", QStringLiteral("E: demo.cue")},
      {"an image named without a folder", 5, "demo.toc", QStringLiteral("F: demo.toc")},
      {"nothing known", 3, "", QStringLiteral("D:")},
      {"a folder path without a name", 3, "/dev/", QStringLiteral("D:")},
      {"a long image name keeps its start and its extension",
       6, "/srv/rips/The Complete Recordings of Everyone (Disc 4).cue",
       QStringLiteral("G: The Complet\u2026(Disc 4).cue")},
      {"24 characters stay whole", 3, "/x/abcdefghijklmnopqrst.cue", QStringLiteral("D: abcdefghijklmnopqrst.cue")},
  };
  for (const Case& c : cases) EXPECT_EQ(DriveEntryText(c.drive, c.source), c.text) << c.what;
}

TEST(TrayMenuItemTextTest, TheHeaderIsWhiteOverADarkBackgroundAndBlackOverALightOne) {
  struct Case {
    const char* what;
    QColor background;
    QColor text;
  } cases[] = {
      {"black", QColor(0, 0, 0), QColor(Qt::white)},
      {"a dark workspace blue", QColor(0, 64, 128), QColor(Qt::white)},
      {"a dark grey", QColor(96, 96, 96), QColor(Qt::white)},
      {"the mid grey of a style's dark shade", QColor(160, 160, 160), QColor(Qt::black)},
      {"a light grey", QColor(201, 201, 201), QColor(Qt::black)},
      {"white", QColor(255, 255, 255), QColor(Qt::black)},
  };
  // The change from white to black text lies between the greys 96 and 160. On 160 white would
  // reach a ratio of only 2.61.
  for (const Case& c : cases) EXPECT_EQ(HeaderTextColor(c.background), c.text) << c.what;
}

TEST(TrayMenuItemTextTest, TheHeaderTextReachesFourAndAHalfToOneOverAnyBackground) {
  // Greys and the corners of the colour cube in between: the worst case of either text colour
  // lies near a luminance of 0.18, a mid grey.
  for (int level = 0; level < 256; level += 5) {
    for (const QColor background : {QColor(level, level, level), QColor(level, 0, 0), QColor(0, level, 0),
                                    QColor(0, 0, level), QColor(level, level, 255 - level)}) {
      // The ratios of white and of black text over one background multiply to 21, so the better of
      // the two is at least the square root of 21, about 4.58. The margin over 4.5 is thin: a
      // switch point set much away from a luminance of 0.18 fails here.
      EXPECT_GE(ContrastRatio(HeaderTextColor(background), background), 4.5) << background.name().toStdString();
    }
  }
}

// The first two rows swap their colours, as the ratio must not depend on the order. It runs from 1
// for equal colours to 1.05 / 0.05 = 21 for black and white.
TEST(TrayMenuItemTextTest, ContrastRatiosFollowTheRelativeLuminance) {
  struct Case {
    QColor a, b;
    double ratio;
  } cases[] = {
      {QColor(0, 0, 0), QColor(255, 255, 255), 21.0},
      {QColor(255, 255, 255), QColor(0, 0, 0), 21.0},
      {QColor(119, 119, 119), QColor(255, 255, 255), 4.48},
      {QColor(160, 160, 160), QColor(255, 255, 255), 2.61},
      {QColor(255, 0, 0), QColor(255, 255, 255), 4.0},
      {QColor(90, 90, 90), QColor(90, 90, 90), 1.0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString() << " / " << c.b.name().toStdString();
}

// The flag and the substitute text count only when the artist is empty; a given artist is returned
// unchanged even on a disc with the flag set.
TEST(TrayMenuItemTextTest, AnEmptyArtistShowsTheVariousArtistsTextOnlyOnSuchADisc) {
  EXPECT_EQ(HeaderFirstLine("", true, "Various Artists"), "Various Artists");
  EXPECT_EQ(HeaderFirstLine("", false, "Various Artists"), "");
  EXPECT_EQ(HeaderFirstLine("The Generators", true, "Various Artists"), "The Generators");
}

TEST(EntryMenuRulesTest, DefaultsAreForPlainCommandsAndPropertiesForTracksAndEntriesWithoutOne) {
  struct Case {
    const char* what;
    UINT command;
    bool defaultsEnabled;
    bool default1Checked;
    bool default2Checked;
    bool properties;
  };
  const Case cases[] = {
      {"the single-click default", 32020, true, true, false, false},
      {"the double-click default", 32029, true, false, true, false},
      {"another command", 32018, true, false, false, false},
      {"a track entry", 32570 + 4, false, false, false, true},
      {"the last track entry", 32669, false, false, false, true},
      {"the header or an arrow", 0, false, false, false, true},
  };
  for (const Case& c : cases) {
    // The last two arguments are the commands now set as single-click and double-click default.
    // Command 0 matches neither and can't be made a default, but still offers the properties.
    const EntryMenuState s = EntryMenuStateFor(c.command, 32020, 32029);
    EXPECT_EQ(s.default1Enabled, c.defaultsEnabled) << c.what;
    EXPECT_EQ(s.default2Enabled, c.defaultsEnabled) << c.what;
    EXPECT_EQ(s.default1Checked, c.default1Checked) << c.what;
    EXPECT_EQ(s.default2Checked, c.default2Checked) << c.what;
    EXPECT_EQ(s.propertiesEnabled, c.properties) << c.what;
  }
}

// The first argument is the present default and the second the chosen command. 0 stands for no
// default, so choosing a different command replaces the old one and choosing the same one clears
// it.
TEST(EntryMenuRulesTest, ChoosingTheDefaultAgainRemovesIt) {
  EXPECT_EQ(ToggleDefault(32020, 32018), 32018u);
  EXPECT_EQ(ToggleDefault(32020, 32020), 0u);
  EXPECT_EQ(ToggleDefault(0, 32020), 32020u);
}

}  // namespace
}  // namespace player
