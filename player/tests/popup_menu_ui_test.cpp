// The popup toolkit's modal loop driven by synthetic mouse and keys: hot tracking, submenus that
// open on hover and close on Escape or when the mouse goes to another entry, clicks that choose,
// clicks that do nothing, a click outside that ends the chain, tear-off into an owner slot, the
// scroll arrows of a long track list, and the tray menu's right-click menu with the English texts.
//
// Input goes where the X server would send it while a bar holds the grab: to the grabbing bar,
// with the pointer's screen position.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QCursor>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "popup_bar.h"
#include "popup_menu.h"
#include "popup_script.h"
#include "tray_menu_items.h"
#include "shown_tip.h"
#include "tray_tip_window.h"
#include "vlmtest/ui_support.h"

namespace player {
namespace {

VLM_USE_QT_APPLICATION();

// Qt allows one mouse grabber at a time and returns null when there is none. The tests use this
// both to pick the receiver of input and to check who holds the grab.
QWidget* Grabber() { return QWidget::mouseGrabber(); }

// Without a grab, input goes to the window under the pointer (the fallback).
void MoveTo(QPoint global, QWidget* fallback = nullptr) {
  // A grab wins over the fallback even when both exist, so a caller may pass a fallback and still
  // reach the bar that took the grab.
  QWidget* w = Grabber() ? Grabber() : fallback;
  // A failed ASSERT returns from this helper and not from the calling step or test. The test is
  // marked as failed, but the code after the call still runs.
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  // The event carries both the position inside the widget and the screen position. It reports no
  // held button, even when the step before has pressed one, so a drag in these tests has to go on
  // without seeing a button in its move events.
  QMouseEvent event(QEvent::MouseMove, w->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void Press(QPoint global, Qt::MouseButton button = Qt::LeftButton, QWidget* fallback = nullptr) {
  QWidget* w = Grabber() ? Grabber() : fallback;
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  // The screen point is turned into the receiver's own coordinates at the moment of sending. A
  // point outside the bar therefore arrives as a position beyond its size or below zero, which is
  // how a click outside reaches the menu.
  QTest::mousePress(w, button, {}, w->mapFromGlobal(global));
}

void Release(QPoint global, Qt::MouseButton button = Qt::LeftButton, QWidget* fallback = nullptr) {
  QWidget* w = Grabber() ? Grabber() : fallback;
  ASSERT_NE(w, nullptr) << "no bar holds the grab";
  QTest::mouseRelease(w, button, {}, w->mapFromGlobal(global));
}

void Key(Qt::Key key) {
  // The keyboard grab is separate from the mouse grab, so it is looked up and checked by itself.
  QWidget* w = QWidget::keyboardGrabber();
  ASSERT_NE(w, nullptr) << "no bar holds the keyboard";
  QTest::keyClick(w, key);
}

using popuptest::Script;

// The tests call this inside their steps, after the menu is up, because a row's screen place
// depends on where the window was put.
QPoint RowCentre(CPopupMenu& menu, int index) { return menu.RowScreenRect(index).center(); }

// An anchor of no size, so the menu is placed at a point and not beside a rectangle.
const QRect kAnchor(200, 150, 0, 0);

// ---- A player to read from ----------------------------------------------------------------------

class FakeHost : public TrayMenuHost {
 public:
  // Position and track number start out equal: position 0 plays track 0, "Tone 1". The lengths
  // differ, 4500 frames for track 0 and 4575 for track 1, so no two tracks can be mixed up by
  // their length.
  explicit FakeHost(int tracks) {
    for (int i = 0; i < tracks; ++i) {
      order.push_back(i);
      titles.push_back("Tone " + std::to_string(i + 1));
      frames.push_back((60 + i) * 75);
    }
  }
  int PlayState() override { return 2; }
  int PlayOrderCount() override { return static_cast<int>(order.size()); }
  // A position outside the order gives -1, and the title and length getters answer -1 with an
  // empty string and 0. A lookup through a bad position thus stays within the vectors.
  int PlayOrderTrack(int position) override {
    return position >= 0 && position < PlayOrderCount() ? order[static_cast<size_t>(position)] : -1;
  }
  std::string TrackTitle(int track) override { return track >= 0 ? titles[static_cast<size_t>(track)] : ""; }
  int TrackFrames(int track) override { return track >= 0 ? frames[static_cast<size_t>(track)] : 0; }
  int CurrentDrive() override { return 3; }
  QPixmap MenuCover() override { return {}; }
  int GetDisplayInt(const char* key, int defaultValue) override {
    // Looking up with find leaves the map as it is, so reading a missing setting gives the
    // caller's default and does not store it.
    auto it = settings.find(key);
    return it == settings.end() ? defaultValue : it->second;
  }
  void SetDisplayInt(const char* key, int value) override { settings[key] = value; }

  // Maps a position in the play order to a track number. It is public so that a test can program
  // another order; titles and frames are indexed by track, not by position.
  std::vector<int> order;
  std::vector<std::string> titles;
  std::vector<int> frames;
  std::map<std::string, int> settings;
};

class PopupMenuUiTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without the
  // English texts.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

// ---- Hot tracking and clicks --------------------------------------------------------------------

TEST_F(PopupMenuUiTest, TheEntryUnderTheMouseGetsHotAndAReleaseOverItChoosesItsCommand) {
  CPopupMenu menu;
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  menu.AppendItem(0, "&Stop", 32018);
  menu.AppendItem(kMenuSeparator, "", 0);
  menu.AppendItem(0, "E&xit", 32022);
  std::vector<int> hot;
  Script script;
  // Each step reads what the move of the step before has done and then sends the next input. The
  // menu gets to handle its events between two steps.
  script.Then([&] { MoveTo(RowCentre(menu, 0)); })
      .Then([&] { hot.push_back(menu.hotEntry()); MoveTo(RowCentre(menu, 1)); })
      .Then([&] { hot.push_back(menu.hotEntry()); MoveTo(RowCentre(menu, 2)); })
      .Then([&] { hot.push_back(menu.hotEntry()); Release(RowCentre(menu, 2)); });
  // TrackPopup does not return until the menu ends, so the script has to be started before it. The
  // steps then run inside the menu's own event loop.
  script.Start();
  const int result = menu.TrackPopup(kAnchor, nullptr, nullptr, 0);
  EXPECT_EQ(result, 32022);
  EXPECT_EQ(hot, (std::vector<int>{0, 0, 2})) << "a separator keeps the hot entry";
  EXPECT_FALSE(menu.windowExists()) << "the window goes with the loop";
  EXPECT_EQ(Grabber(), nullptr);
}

TEST_F(PopupMenuUiTest, SeparatorsAndDisabledEntriesIgnoreClicksAndTheRightButtonChoosesToo) {
  CPopupMenu menu;
  menu.AppendItem(kMenuGrayed | kMenuDisabled, "&Close the drive", 32004);
  menu.AppendItem(kMenuSeparator, "", 0);
  menu.AppendItem(0, "&Stop", 32018);
  bool stillOpen = false;
  Script script;
  // The releases come without a press before them: choosing hangs on the release alone.
  script.Then([&] { Release(RowCentre(menu, 0)); })
      .Then([&] { Release(RowCentre(menu, 1)); })
      .Then([&] { stillOpen = menu.inModalLoop(); MoveTo(RowCentre(menu, 2)); })
      .Then([&] { Release(RowCentre(menu, 2), Qt::RightButton); });
  script.Start();
  // The right button chooses here because this is a plain CPopupMenu. On a CCustPopupMenu the same
  // release opens the right-click menu, as RightClickAndChoose relies on.
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), 32018);
  // Read in the step after both idle releases, so it covers the disabled entry and the separator
  // together.
  EXPECT_TRUE(stillOpen);
}

TEST_F(PopupMenuUiTest, AWidgetThatHadTheFocusAndWentWhileTheMenuWasOpenIsLeftAlone) {
  // A progress dialog that closes while the tray menu is open: the menu must not hand the focus
  // back to it.
  auto* edit = new QLineEdit;
  edit->show();
  // Qt reports a focus widget only within the active window, so the window is made active before
  // the focus is set.
  QApplication::setActiveWindow(edit);
  edit->setFocus();
  // Without this check the test could pass for nothing: if the edit never had the focus, the menu
  // would have had nothing to hand back.
  ASSERT_EQ(QApplication::focusWidget(), edit);
  CPopupMenu menu;
  menu.AppendItem(0, "Play", 3001);
  Script script;
  // The edit dies while the loop runs, and Escape then ends the loop in a later step, at which
  // point the remembered focus widget no longer exists.
  script.Then([&] { delete edit; }).Then([&] { Key(Qt::Key_Escape); });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  EXPECT_FALSE(menu.windowExists());
}

TEST_F(PopupMenuUiTest, EscapeAndAClickOutsideEndTheLoopWithMinusOne) {
  // A new menu for each way of ending, so the cancelled mark of one run cannot show up in the
  // other.
  for (bool escape : {true, false}) {
    CPopupMenu menu;
    menu.AppendItem(0, "&Stop", 32018);
    Script script;
    // The press lies 40 pixels beyond the menu's corner in both directions. It is still sent to
    // the menu, which holds the grab and has to see for itself that the point is outside.
    script.Then([&] {
      if (escape) Key(Qt::Key_Escape);
      else Press(menu.geometry().bottomRight() + QPoint(40, 40));
    });
    script.Start();
    EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1) << (escape ? "Escape" : "click outside");
    EXPECT_EQ(menu.isCancelled(), !escape) << "only a click outside cancels the chain";
  }
}

TEST_F(PopupMenuUiTest, AnotherWindowTakingTheGrabEndsTheLoop) {
  CPopupMenu menu;
  menu.AppendItem(0, "&Stop", 32018);
  CPopupBar stranger;
  // The stranger gets a window but is not shown; taking the grab is the one thing it does to the
  // menu.
  stranger.CreateBar(nullptr);
  Script script;
  script.Then([&] { stranger.TakeCapture(); });
  script.Start();
  // No key or click is sent here, so the loss of the grab alone has to end the loop. If it did
  // not, this call would not return.
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  // The stranger has no loop that would give the grab back at its end, so it is released by hand.
  // The input helpers of later tests look for a grabber first.
  stranger.ReleaseCapture();
}

// ---- Submenus -----------------------------------------------------------------------------------

std::unique_ptr<CPopupMenu> MakeSubmenu(UINT first) {
  auto sub = std::make_unique<CPopupMenu>();
  // The two commands are consecutive: MakeSubmenu(1001) gives 1001 for "First" and 1002 for
  // "Second", so a result tells both the submenu and its row.
  sub->AppendItem(0, "First", first);
  sub->AppendItem(0, "Second", first + 1);
  return sub;
}

TEST_F(PopupMenuUiTest, ASubmenuOpensOnHoverAndEscapeClosesOnlyIt) {
  CPopupMenu menu;
  menu.AppendItem(0, "&Stop", 32018);
  menu.AppendSubmenu(kMenuPopup, "&Drives", MakeSubmenu(1001));
  menu.AppendItem(0, "E&xit", 32022);
  // The menu has taken over the submenu with the unique_ptr. This plain pointer is a view of it,
  // good as long as the menu lives.
  auto* sub = static_cast<CPopupMenu*>(menu.entries()[1].submenu);
  // The steps only record what they see, and the checks follow after the loop. The members start
  // as false, so a step that did not run shows up as a failure.
  struct Seen {
    bool subInLoop = false, subIsGrabber = false, subBesideRow = false;
    bool closedAfterEscape = false, menuGrabsAgain = false, reopened = false;
  } seen;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 1)); })
      .Then([&] {
        seen.subInLoop = sub->inModalLoop() && sub->state() == kBarPopup && sub->parentBar() == &menu;
        seen.subIsGrabber = Grabber() == sub;
        // QRect::right() is the last column inside the rectangle. For a row from 200 with a width
        // of 100 it is 299, the row ends at 300, and the extra pixel puts the submenu at 301.
        seen.subBesideRow = sub->geometry().left() == menu.RowScreenRect(1).right() + 2 &&
                            sub->geometry().top() == menu.RowScreenRect(1).top();
        Key(Qt::Key_Escape);
      })
      .Then([&] {
        // Both halves matter: the submenu's window is gone, and the parent's loop, in which the
        // submenu's loop was nested, goes on.
        seen.closedAfterEscape = !sub->windowExists() && menu.inModalLoop();
        seen.menuGrabsAgain = Grabber() == &menu;
        // The pointer leaves for another entry and comes back in the next step, so the reopening
        // is caused by a new move onto the submenu's row.
        MoveTo(RowCentre(menu, 0));
      })
      .Then([&] { MoveTo(RowCentre(menu, 1)); })
      .Then([&] {
        seen.reopened = sub->inModalLoop();
        MoveTo(RowCentre(*sub, 1));
      })
      .Then([&] { Release(RowCentre(*sub, 1)); });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), 1002) << "a submenu's command ends the chain";
  EXPECT_TRUE(seen.subInLoop);
  EXPECT_TRUE(seen.subIsGrabber);
  EXPECT_TRUE(seen.subBesideRow) << "opens at the row's right edge, widened by a pixel";
  EXPECT_TRUE(seen.closedAfterEscape);
  EXPECT_TRUE(seen.menuGrabsAgain);
  EXPECT_TRUE(seen.reopened);
  // The choice was made in the submenu's loop, so the inner window has to close as well as the
  // outer one.
  EXPECT_FALSE(sub->windowExists());
}

TEST_F(PopupMenuUiTest, MovingToAnotherSubmenuEntryClosesTheFirstAndOpensTheSecond) {
  CPopupMenu menu;
  menu.AppendSubmenu(kMenuPopup, "One", MakeSubmenu(1001));
  menu.AppendSubmenu(kMenuPopup, "Two", MakeSubmenu(2001));
  CPopupBar* one = menu.entries()[0].submenu;
  CPopupBar* two = menu.entries()[1].submenu;
  bool oneOpen = false, oneClosed = false, twoOpen = false;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 0)); })
      .Then([&] {
        oneOpen = one->inModalLoop();
        // While a submenu holds the grab it gets the moves over its parent too. That is why two
        // moves to the same place are needed, this one to close the first submenu and the next to
        // open the second.
        MoveTo(RowCentre(menu, 1));  // reaches the open submenu, which tells its parent
      })
      .Then([&] {
        oneClosed = !one->windowExists();
        MoveTo(RowCentre(menu, 1));  // the parent's own move switches entries
      })
      .Then([&] {
        twoOpen = two->inModalLoop() && menu.hotEntry() == 1;
        // The second submenu holds the grab at this time, so the press goes there, yet the parent
        // has to end up cancelled too.
        Press(QPoint(5, 1000));
      });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(oneOpen);
  EXPECT_TRUE(oneClosed);
  EXPECT_TRUE(twoOpen);
  EXPECT_TRUE(menu.isCancelled()) << "a click outside closes the whole chain";
  EXPECT_FALSE(two->windowExists());
}

// ---- Tear-off -----------------------------------------------------------------------------------

std::unique_ptr<CPopupBar> MakePane() {
  // Used as a factory: the tests hand the function itself to AppendClassSubmenu, which calls it to
  // build the pane. The strip gives the pane a place to be dragged by.
  auto pane = std::make_unique<CPopupMenu>();
  pane->SetStrip(true);
  pane->SetCaption("Pane");
  pane->AppendItem(0, "Inside the pane", 3001);
  return pane;
}

// A point on the strip, 20 pixels from the bar's left edge and 5 below its frame. It is worked out
// from the bar's present place, so a test that needs the same point after the bar has moved saves
// it first.
QPoint StripPoint(CPopupBar& bar) { return bar.geometry().topLeft() + QPoint(20, kBarFrame + 5); }

TEST_F(PopupMenuUiTest, DraggingTheStripSixteenPixelsKeepsThePaneAttachedAndTheMenuOpen) {
  // Declared before the menu and so destroyed after it. A pane that has moved into the slot
  // outlives the menu it came from.
  PopupBarSlot slot;
  CPopupMenu menu;
  menu.AppendClassSubmenu(kMenuPopup, "&Volume", MakePane, &slot, 32017);
  CPopupBar* pane = menu.entries()[0].submenu;
  bool attached = false;
  QRect before;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 0)); })
      .Then([&] {
        // Kept to show that a drag which stays below the limit puts the pane exactly where it was.
        before = pane->geometry();
        Press(StripPoint(*pane));  // the drag's own loop runs from here
      })
      .Then([&] { MoveTo(StripPoint(*pane) + QPoint(16, 16)); })
      .Then([&] { Release(StripPoint(*pane) + QPoint(16, 16)); })
      .Then([&] {
        // The move of (16, 16) is about 22.6 pixels long and still does not tear the pane off,
        // while (17, 0) in the next test does. The limit is therefore counted along each axis and
        // not along the path.
        attached = pane->inModalLoop() && pane->state() == kBarPopup && !pane->isTornOff() &&
                   pane->geometry() == before;
        // This Escape closes the pane; the one in the next step ends the menu itself.
        Key(Qt::Key_Escape);
      })
      .Then([&] { Key(Qt::Key_Escape); });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  EXPECT_TRUE(attached);
  // The pane is still the menu's: the slot is filled by a tear-off, not by the pane being built or
  // opened.
  EXPECT_EQ(slot, nullptr);
}

TEST_F(PopupMenuUiTest, SeventeenPixelsTearThePaneOffIntoItsSlotAndTheMenuChainEnds) {
  PopupBarSlot slot;
  // Watches the pane without owning it and turns null when the pane is destroyed, so the test can
  // ask whether it is alive after ownership has moved.
  QPointer<CPopupBar> pane;
  {
    CPopupMenu menu;
    menu.AppendClassSubmenu(kMenuPopup, "&Volume", MakePane, &slot, 32017);
    pane = menu.entries()[0].submenu;
    QPoint start;
    Script script;
    script.Then([&] { MoveTo(RowCentre(menu, 0)); })
        .Then([&] {
          // Saved once, because the tear-off moves the pane and StripPoint would then give another
          // point in the later steps.
          start = StripPoint(*pane);
          Press(start);
        })
        .Then([&] { MoveTo(start + QPoint(17, 0)); })
        .Then([&] { Release(start + QPoint(17, 0)); });
    script.Start();
    // A tear-off is not a choice, so the chain ends without a command.
    EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
    EXPECT_TRUE(menu.isCancelled());
    EXPECT_FALSE(menu.windowExists());
    ASSERT_TRUE(pane);
    // Ownership has passed from the menu's entry to the slot. The cleared parent checked below
    // keeps the pane from reaching back to a menu that is about to be destroyed.
    EXPECT_EQ(slot.get(), pane.data());
    EXPECT_TRUE(pane->isTornOff());
    EXPECT_EQ(pane->state(), kBarFloating);
    EXPECT_EQ(pane->parentBar(), nullptr);
  }
  ASSERT_TRUE(pane) << "the menu's deletion leaves the torn-off pane alive";
  EXPECT_TRUE(pane->isVisible());

  // The next pane torn off into the same slot replaces it.
  CPopupMenu next;
  next.AppendClassSubmenu(kMenuPopup, "&Volume", MakePane, &slot, 32017);
  CPopupBar* second = next.entries()[0].submenu;
  // Detached directly, without a drag, since only the handover to the slot matters here. Putting
  // the second pane into the slot destroys the first, which the QPointer shows.
  next.DetachSubmenu(second);
  EXPECT_EQ(slot.get(), second);
  EXPECT_FALSE(pane) << "the pane the slot held is destroyed";
  slot.reset();
}

TEST_F(PopupMenuUiTest, ATornOffBarDroppedNearTheLeftEdgeDocksSlidesAwayAndComesBack) {
  PopupBarSlot slot;
  CPopupMenu menu;
  menu.AppendClassSubmenu(kMenuPopup, "&Volume", MakePane, &slot, 32017);
  CPopupBar* pane = menu.entries()[0].submenu;
  QPoint start;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 0)); })
      .Then([&] {
        start = StripPoint(*pane);
        // The bar is gripped 20 pixels from its left edge. The next step moves the pointer to x =
        // 28 + kBarFrame, so the bar's edge would land at kBarFrame + 8, which is near enough to
        // the screen's edge to dock.
        Press(start);
      })
      .Then([&] { MoveTo(QPoint(20 + kBarFrame + 8, start.y() + 100)); })
      .Then([&] { Release(QPoint(20 + kBarFrame + 8, start.y() + 100)); });
  script.Start();
  menu.TrackPopup(kAnchor, nullptr, nullptr, 0);
  ASSERT_EQ(slot.get(), pane);
  EXPECT_EQ(pane->state(), kBarDockedLeft);
  // Docked, the bar sits further left than the screen's edge by the width of its frame, so its
  // content begins at x = 0.
  EXPECT_EQ(pane->geometry().left(), -kBarFrame);
  EXPECT_TRUE(pane->autoHideTimerRunning());

  // The pointer is parked away from the bar, as a bar under the pointer is not meant to slide
  // away.
  QCursor::setPos(700, 500);
  // The ticks are called by hand, so the test does not wait for the timer. The first tick with the
  // pointer away changes nothing and the second slides the bar out.
  pane->AutoHideTick();
  EXPECT_FALSE(pane->isSlidAway());
  pane->AutoHideTick();
  EXPECT_TRUE(pane->isSlidAway());
  // right() + 1 is the first column past the bar, so columns 0 to kBarFrame - 1 remain on the
  // screen.
  EXPECT_EQ(pane->geometry().right() + 1, kBarFrame) << "a band of the frame's width stays";
  pane->SlideBack();
  EXPECT_EQ(pane->geometry().left(), -kBarFrame);
  slot.reset();
}

TEST_F(PopupMenuUiTest, AFloatingBarMovesByItsStripAndClosesOnlyWhenReleasedOnItsCloseButton) {
  auto bar = MakePane();
  // This bar stands alone, with no menu and no loop. Nothing holds the grab yet, so the first
  // press below names the bar as its fallback.
  ASSERT_TRUE(bar->CreateBar(nullptr));
  ASSERT_TRUE(bar->ShowAt(QRect(300, 200, 0, 0), 1));
  const QRect start = bar->geometry();
  // Dragging by the strip; Escape ends the drag where the bar is.
  Script script;
  // The press starts the drag, which takes the grab and runs its own loop. The move and the Escape
  // then find the bar through the grabs.
  script.Then([&] { Press(StripPoint(*bar), Qt::LeftButton, bar.get()); })
      .Then([&] { MoveTo(StripPoint(*bar) + QPoint(60, 30)); })
      .Then([&] { Key(Qt::Key_Escape); });
  script.Start();
  // No TrackPopup runs here, so the events are pumped by the test. The limit of 5000 ms keeps a
  // drag that does not end from hanging it, and the checks below then say what went wrong.
  vlmtest::PumpUntil([&] { return bar->geometry().topLeft() == start.topLeft() + QPoint(60, 30) && !bar->isDragging(); },
                     5000);
  // Escape keeps the bar at its new place, 60 right and 30 down, and does not take it back to the
  // start.
  EXPECT_EQ(bar->geometry().topLeft(), start.topLeft() + QPoint(60, 30));
  EXPECT_EQ(bar->state(), kBarFloating);
  EXPECT_FALSE(bar->isDragging());
  EXPECT_EQ(Grabber(), nullptr) << "the drag gives its grab back";

  // The close button: released off it, nothing; released on it, the window closes.
  const QRect strip(bar->geometry().topLeft() + QPoint(kBarFrame, kBarFrame), QSize(bar->width() - 2 * kBarFrame, kStripHeight));
  // The close button is taken as a square as high as the strip at its right end. Half that height
  // inwards and downwards is its centre.
  const QPoint button = strip.topRight() + QPoint(-kStripHeight / 2, kStripHeight / 2);
  // Unlike a press on the strip, this one returns at once without a loop of its own, so the checks
  // can follow directly and no script is needed.
  Press(button, Qt::LeftButton, bar.get());
  // Pressed with the pointer on the button gives 3. Moving off while still pressed drops it to 1,
  // so one bit stays with the press and the other follows the pointer.
  EXPECT_EQ(bar->closeButtonBits(), 3);
  MoveTo(button + QPoint(-40, 0));
  EXPECT_EQ(bar->closeButtonBits(), 1) << "pressed, the cursor off the button";
  Release(button + QPoint(-40, 0));
  EXPECT_TRUE(bar->windowExists());
  Press(button, Qt::LeftButton, bar.get());
  Release(button);
  // Closing destroys the window and not the object, so the bar can still be asked for its state.
  EXPECT_FALSE(bar->windowExists());
  EXPECT_EQ(bar->state(), kBarClosed);
}

// ---- The tray menu's track list -----------------------------------------------------------------

TEST_F(PopupMenuUiTest, ThePointerRestingOnAPanesStripShowsTheTearOffTipInThePlayersTipWindow) {
  PopupBarSlot slot;
  CPopupMenu menu;
  menu.AppendClassSubmenu(kMenuPopup, "&Volume", MakePane, &slot, 32017);
  CPopupBar* pane = menu.entries()[0].submenu;
  const int interval = QApplication::doubleClickInterval();
  // Shortened so that the rest before the tip is brief: the wait below is this interval plus 150
  // ms, 250 ms in all. The setting belongs to the whole application and is put back after the
  // loop.
  QApplication::setDoubleClickInterval(100);
  QString shown;
  QPoint anchor, at;
  // This value and standardTip start out wrong, so that a step which did not run cannot pass the
  // checks.
  int options = -1;
  bool standardTip = true, goneWithTheBar = false;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 0)); })
      .Then([&] {
        at = StripPoint(*pane);
        // The real cursor and the synthetic move go to the same point, so it does not matter which
        // of the two the tip code asks for the position.
        QCursor::setPos(at);
        MoveTo(at);
      })
      .Then([&] {
        // qWait keeps handling events, which lets the timer behind the tip fire; a plain sleep
        // would block it.
        QTest::qWait(QApplication::doubleClickInterval() + 150);
        if (const CTrayTipWnd* tip = ShownTip()) {
          shown = tip->text();
          anchor = tip->anchor();
          options = tip->options();
        }
        standardTip = QToolTip::isVisible();
        // The first Escape closes the pane and the tip has to go with it; the second one ends the
        // menu.
        Key(Qt::Key_Escape);
      })
      .Then([&] {
        goneWithTheBar = ShownTip() == nullptr;
        Key(Qt::Key_Escape);
      });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  QApplication::setDoubleClickInterval(interval);
  EXPECT_EQ(shown.toStdString(), plat::LoadString(IDS_TEAR_OFF_TIP));
  // Guards the comparison above, which two empty strings would also satisfy.
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_EQ(anchor, at) << "shown where the pointer rests";
  EXPECT_EQ(options, kTipHideOnButton | kTipHideOnLeave) << "a click or the pointer moving away hides it";
  EXPECT_FALSE(standardTip);
  EXPECT_TRUE(goneWithTheBar) << "the tip goes when its pane closes";
}

TEST_F(PopupMenuUiTest, TwentyPositionsWithEightShownAroundPositionFifteenShowElevenToEighteen) {
  FakeHost host(20);
  CCustPopupMenu menu(&host);
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  // Eight shown around position 15 start four before it, at 11, and run to 18.
  AppendTrackList(menu, 8, 15);
  ASSERT_EQ(menu.entries().size(), 10u) << "an arrow, eight tracks, an arrow";
  EXPECT_NE(dynamic_cast<CScrollMenuItem*>(menu.entries()[0].item.get()), nullptr);
  EXPECT_NE(dynamic_cast<CScrollMenuItem*>(menu.entries()[9].item.get()), nullptr);
  for (int slot = 0; slot < 8; ++slot) {
    // The command carries the position: slot 0 has the first track command plus 11, slot 7 the
    // first plus 18. Entry 0 is the upper arrow, hence the index slot + 1.
    EXPECT_EQ(menu.entries()[static_cast<size_t>(slot + 1)].command, ID_TRACK_ENTRY_FIRST + 11u + static_cast<UINT>(slot));
    EXPECT_EQ(static_cast<CTrackMenuItem*>(menu.entries()[static_cast<size_t>(slot + 1)].item.get())->Position(), 11 + slot);
  }
  // Entry 5 is slot 4, and 11 + 4 is position 15, the current one.
  EXPECT_TRUE(static_cast<CTrackMenuItem*>(menu.entries()[5].item.get())->isCurrent());

  // With fewer tracks than the eight that fit, the list needs no scrolling and the arrows are left
  // out.
  FakeHost few(5);
  CCustPopupMenu small(&few);
  AppendTrackList(small, 8, 2);
  EXPECT_EQ(small.entries().size(), 5u) << "five tracks and no arrows";
}

TEST_F(PopupMenuUiTest, AVeryLongTitleIsCutInItsEntryAndShownWholeInTheEntrysTip) {
  FakeHost host(3);
  host.titles[1] = std::string(5000, 'W') + " end of the title";  // 5,017 characters
  // The first long title is nearly one unbroken word, while this one has many places to break. The
  // phrase has 43 characters, so it is added 14 times and the title ends with 602.
  host.titles[2].clear();
  while (host.titles[2].size() < 600) host.titles[2] += "Variations on a theme that goes on and on, ";
  CCustPopupMenu menu(&host);
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  AppendTrackList(menu, 8, 0);
  ASSERT_EQ(menu.entries().size(), 3u);
  const QFontMetrics metrics(menu.NormalFont());
  const int widest = TrackTextMaxWidth(metrics) + metrics.horizontalAdvance(QStringLiteral("0:00")) * 2 + 42;
  EXPECT_LE(menu.CalcSize().width(), widest) << "the titles do not set the menu's width";
  // Three tracks fit without arrows, so here a row's index is also its position and its track
  // number.
  for (int row : {1, 2}) {
    EXPECT_EQ(menu.entries()[static_cast<size_t>(row)].item->TipText(menu.RowRect(row)),
              TrackEntryText(row, host.titles[static_cast<size_t>(row)]))
        << row;
  }
  EXPECT_TRUE(menu.entries()[0].item->TipText(menu.RowRect(0)).isEmpty()) << "a short title shows whole";

  QString longTip;
  QRect tipRect;
  bool shortTip = true;
  QRect shown;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 2)); })
      .Then([&] {
        if (const CTrayTipWnd* tip = ShownTip()) {
          longTip = tip->text();
          tipRect = tip->geometry();
        }
        // Taken while the menu is open, because the window is gone once TrackPopup returns.
        shown = menu.geometry();
        MoveTo(RowCentre(menu, 0));
      })
      .Then([&] {
        shortTip = ShownTip() != nullptr;
        Key(Qt::Key_Escape);
      });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  const QString whole = TrackEntryText(2, host.titles[2]);
  // A line break may stand in place of a space or fall inside the long word. Both texts are
  // therefore compared without spaces, and the tip also without its line breaks.
  EXPECT_EQ(QString(longTip).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')), QString(whole).remove(QLatin1Char(' ')))
      << "the tip has the whole text, broken into lines";
  EXPECT_GT(longTip.count(QLatin1Char('\n')), 0);
  EXPECT_FALSE(shortTip) << "the tip goes when the pointer moves to an entry shown whole";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(shown)) << "the menu lies on the screen";
  EXPECT_TRUE(screen.contains(tipRect)) << "and so does the tip";
}

TEST_F(PopupMenuUiTest, HoveringTheDownArrowScrollsUntilTheLastPositionShowsThenStops) {
  FakeHost host(20);
  CCustPopupMenu menu(&host);
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  AppendTrackList(menu, 8, 15);
  auto* down = static_cast<CScrollMenuItem*>(menu.entries()[9].item.get());
  bool armedAt200 = false, repeatedAt60 = false, reachedEnd = false, stopped = false;
  Script script;
  script.Then([&] { MoveTo(RowCentre(menu, 9)); })
      .Then([&] {
        // Entering the arrow only starts the timer with the longer first delay; the list does not
        // repeat until that has run out. After that the timer goes on with the shorter interval.
        armedAt200 = menu.repeatRunning() && menu.repeatIntervalMs() == kScrollRepeatDelayMs && !down->isRepeating();
        // PumpUntil handles events inside this step, so the menu's timer keeps firing while the
        // step waits.
        repeatedAt60 = vlmtest::PumpUntil([&] { return down->isRepeating(); }, 5000) &&
                       menu.repeatIntervalMs() == kScrollRepeatIntervalMs;
        // The last window of eight out of twenty starts at 20 - 8 = 12. The list began at 11, so a
        // single step brings it to the end.
        reachedEnd = vlmtest::PumpUntil([&] { return menu.firstVisible() == 12; }, 5000);
        // Further ticks find the end and change nothing.
        for (int i = 0; i < 3; ++i) menu.RepeatTick();
        MoveTo(RowCentre(menu, 3));
      })
      .Then([&] {
        // The position is checked again to show that neither the extra ticks nor the move away has
        // shifted the list.
        stopped = !menu.repeatRunning() && menu.firstVisible() == 12;
        Key(Qt::Key_Escape);
      });
  script.Start();
  menu.TrackPopup(kAnchor, nullptr, nullptr, 0);
  EXPECT_TRUE(armedAt200);
  EXPECT_TRUE(repeatedAt60);
  EXPECT_TRUE(reachedEnd);
  EXPECT_FALSE(down->CanScroll()) << "the arrow draws dimmed at the end";
  EXPECT_TRUE(stopped) << "leaving the arrow stops the timer";
  for (int slot = 0; slot < 8; ++slot)
    EXPECT_EQ(menu.entries()[static_cast<size_t>(slot + 1)].command, ID_TRACK_ENTRY_FIRST + 12u + static_cast<UINT>(slot));
}

TEST_F(PopupMenuUiTest, NinetyNineTracksScrollOneStepAtATimeAndTheirTextsFollow) {
  FakeHost host(99);
  CCustPopupMenu menu(&host);
  AppendTrackList(menu, 8, 98);
  // Four before position 98 would be 94, but eight entries from there would run past the end. The
  // start is held at 99 - 8 = 91.
  EXPECT_EQ(menu.firstVisible(), 91);
  menu.CalcSize();
  auto* last = static_cast<CTrackMenuItem*>(menu.entries()[8].item.get());
  EXPECT_EQ(last->Position(), 98);
  // Written as a number and not through the constant, so the test also fails if the command range
  // itself is moved.
  EXPECT_EQ(menu.entries()[8].command, 32570u + 98u);
  // The argument gives the direction: 0 goes towards the end, 1 towards the beginning.
  menu.ScrollTrackList(0);
  EXPECT_EQ(menu.firstVisible(), 91) << "no step past the end";
  // 91 of the 100 steps bring the list to the beginning; the other nine find nothing left and
  // change nothing.
  for (int i = 0; i < 100; ++i) menu.ScrollTrackList(1);
  EXPECT_EQ(menu.firstVisible(), 0);
  EXPECT_EQ(menu.entries()[1].command, 32570u);
  // Scrolling gives new positions to the same item objects, so the pointer taken before still
  // names the last entry, which now shows 0 + 7.
  EXPECT_EQ(last->Position(), 7);
  EXPECT_GE(menu.trackSize().width(), 42) << "one size for all entries, measured once";
}

// ---- The right-click menu -----------------------------------------------------------------------

// Runs the tray menu, right-clicks entry `entry`, then releases the left button on the row of the
// right-click menu that carries `command`; `after` runs in the tray menu's loop afterwards.
int RightClickAndChoose(CCustPopupMenu& menu, int entry, UINT command, std::function<void()> after) {
  Script script;
  CPopupMenu* entryMenu = nullptr;
  script.Then([&] { MoveTo(RowCentre(menu, entry)); })
      .Then([&] { Release(RowCentre(menu, entry), Qt::RightButton); })
      .Then([&] {
        // The right-click menu runs its own loop and takes the grab, so it can be found as the
        // grabber without any access to the tray menu's inside.
        entryMenu = dynamic_cast<CPopupMenu*>(Grabber());
        // If the tray menu still has the grab, the right click opened nothing. The failure is
        // recorded and the step ends before it could click in the wrong menu.
        if (!entryMenu || entryMenu == &menu) {
          ADD_FAILURE() << "no right-click menu";
          return;
        }
        for (size_t i = 0; i < entryMenu->entries().size(); ++i)
          if (entryMenu->entries()[i].command == command) {
            // The row is looked up by its command and not by a fixed index, so the tests do not
            // depend on the order of the right-click menu.
            MoveTo(RowCentre(*entryMenu, static_cast<int>(i)));
            Release(RowCentre(*entryMenu, static_cast<int>(i)));
          }
      })
      .Then([&] { after(); });
  script.Start();
  return menu.TrackPopup(kAnchor, nullptr, nullptr, 0);
}

TEST_F(PopupMenuUiTest, TheRightClickMenuMakesAnEntryTheBoldDefaultAndTheMenuStaysOpen) {
  FakeHost host(3);
  CCustPopupMenu menu(&host);
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  menu.AppendItem(0, "&Stop", 32018);
  menu.AppendItem(kMenuDefault, "&Play/Pause", 32020);
  bool open = false;
  // Choosing the default does not end the tray menu. The -1 comes from the Escape sent afterwards,
  // in the step that also looks at the open menu.
  const int result = RightClickAndChoose(menu, 0, ID_DEFAULT_COMMAND_1, [&] {
    open = menu.inModalLoop() && Grabber() == &menu;
    Key(Qt::Key_Escape);
  });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(open);
  EXPECT_EQ(host.settings["DefCmd1_500"], 32018);
  EXPECT_TRUE(menu.entries()[0].flags & kMenuDefault);
  // The default moves from one entry to the other in the open menu; two entries are not left bold.
  EXPECT_FALSE(menu.entries()[1].flags & kMenuDefault);

  // Choosing it again removes the default and its bold look.
  RightClickAndChoose(menu, 0, ID_DEFAULT_COMMAND_1, [&] { Key(Qt::Key_Escape); });
  // The map still held 32018 from the first run, so the 0 shows that the second choice wrote the
  // setting again.
  EXPECT_EQ(host.settings["DefCmd1_500"], 0);
  EXPECT_FALSE(menu.entries()[0].flags & kMenuDefault);
}

TEST_F(PopupMenuUiTest, TrackPropertiesOnATrackEntryEndTheChainWithTheTrack) {
  FakeHost host(20);
  host.order[12] = 3;  // a programmed order: position 12 plays track 4
  CCustPopupMenu menu(&host);
  AppendTrackList(menu, 8, 15);  // positions 11 to 18 in entries 1 to 8
  // Entry 2 is position 12, the second one shown after 11. Nothing has to be done afterwards,
  // because this command ends the chain by itself.
  const int result = RightClickAndChoose(menu, 2, ID_ENTRY_TRACK_PROPERTIES, [] {});
  EXPECT_EQ(result, static_cast<int>(ID_ENTRY_TRACK_PROPERTIES));
  // The menu hands out the track and not the position: position 12 was programmed to play track
  // number 3, counted from 0.
  EXPECT_EQ(menu.trackForProperties(), 3);
}

TEST_F(PopupMenuUiTest, CustomizeEndsTheWholeChain) {
  FakeHost host(3);
  CCustPopupMenu menu(&host);
  menu.AppendItem(0, "&Stop", 32018);
  EXPECT_EQ(RightClickAndChoose(menu, 0, ID_MENU_CUSTOMIZE, [] {}), static_cast<int>(ID_MENU_CUSTOMIZE));
  // The command is returned and the menu also counts as cancelled, so a caller has to look at the
  // result and not at the cancelled mark alone.
  EXPECT_TRUE(menu.isCancelled());
}

// ---- How entries look ---------------------------------------------------------------------------

// The menu's client area as it is painted, on screen without a loop of its own.
QImage ClientPicture(CPopupMenu& menu) {
  // A menu that is already up is pictured again as it stands. The function returns a value, which
  // rules out ASSERT, so EXPECT is used.
  if (!menu.windowExists()) {
    EXPECT_TRUE(menu.CreateBar(nullptr));
    EXPECT_TRUE(menu.ShowAt(QRect(100, 100, 0, 0), 1));
  }
  // Renders the widget itself and not the screen. Callers use row rectangles as pixel positions in
  // this picture, which fits a device pixel ratio of 1.
  return menu.grab(menu.ClientRect()).toImage();
}

// The strongest contrast of any pixel of a row against the row's background (its first pixel
// inside, where no text reaches).
double StrongestContrast(const QImage& picture, const QRect& row, QColor* background) {
  *background = picture.pixelColor(row.left() + 1, row.top() + 1);
  // 1.0 is the contrast of a colour with itself, so an empty row yields 1.0.
  double strongest = 1.0;
  // QRect::bottom() is the last line inside the row, so the loop leaves that line out, while the
  // columns run to the last one.
  for (int y = row.top(); y < row.bottom(); ++y)
    for (int x = row.left(); x <= row.right(); ++x)
      strongest = std::max(strongest, ContrastRatio(picture.pixelColor(x, y), *background));
  return strongest;
}

TEST_F(PopupMenuUiTest, TheHeaderTextStandsOutFromItsBackgroundByAtLeastFourAndAHalfToOne) {
  FakeHost host(3);
  CCustPopupMenu menu(&host);
  menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                        std::make_unique<CHeaderPopupMenuItem>("The Generators", "Four Tones", &host, false), 0);
  menu.AppendItem(0, "&Stop", 32018);
  const QImage picture = ClientPicture(menu);
  QColor background;
  const double contrast = StrongestContrast(picture, menu.RowRect(0), &background);
  // Makes sure that the sampled pixel really was background; had it hit text or a border, the
  // contrast would be measured against the wrong colour.
  EXPECT_EQ(background.rgb(), menu.palette().color(QPalette::Dark).rgb()) << "the header's own background";
  EXPECT_GE(contrast, 4.5) << "text over " << background.name().toStdString();
}

TEST_F(PopupMenuUiTest, AHeaderCutToTheMenusWidthShowsBothLinesWholeInItsTip) {
  const std::string artist = "The Generators and the Orchestra of the Long Names Playing Together Again";
  const std::string album = "Four Tones, Seven Variations and a Coda Recorded Live in a Very Long Hall";
  // It is enough that one of the two lines is cut for the tip to show both; with both lines whole
  // there is no tip.
  struct Case {
    std::string first, second;
    QString tip;
  } cases[] = {
      {"The Generators", "Four Tones", QString()},
      {artist, "Four Tones", QString::fromStdString(artist + "\nFour Tones")},
      {"The Generators", album, QString::fromStdString("The Generators\n" + album)},
  };
  for (const Case& c : cases) {
    FakeHost host(2);
    CCustPopupMenu menu(&host);
    menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                          std::make_unique<CHeaderPopupMenuItem>(c.first, c.second, &host, false), 0);
    menu.AppendItem(0, "&Stop", 32018);
    ClientPicture(menu);  // measured and drawn
    EXPECT_LE(menu.RowRect(0).width(), 300) << "the header does not widen the menu past its cap";
    EXPECT_EQ(menu.entries()[0].item->TipText(menu.RowRect(0)), c.tip) << c.first << " / " << c.second;
  }

  FakeHost host(2);
  CCustPopupMenu menu(&host);
  menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                        std::make_unique<CHeaderPopupMenuItem>(artist, album, &host, false), 0);
  menu.AppendItem(0, "&Stop", 32018);
  QString shownTip;
  Script script;
  // The header is greyed and disabled, and a pointer resting on it still has to bring up its tip.
  script.Then([&] { MoveTo(RowCentre(menu, 0)); })
      .Then([&] {
        if (const CTrayTipWnd* tip = ShownTip()) shownTip = tip->text();
        Key(Qt::Key_Escape);
      });
  script.Start();
  EXPECT_EQ(menu.TrackPopup(kAnchor, nullptr, nullptr, 0), -1);
  EXPECT_EQ(QString(shownTip).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
            QString::fromStdString(artist + album).remove(QLatin1Char(' ')))
      << "resting on the header shows its tip";
}

TEST_F(PopupMenuUiTest, NamesThatLookLikeMarkupShowAsTheirCharactersInTheMenu) {
  const std::string markup = vlmtest::kMarkupPayload;
  FakeHost host(2);
  host.titles[0] = markup;
  CCustPopupMenu menu(&host);
  menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                        std::make_unique<CHeaderPopupMenuItem>(markup, "Four Tones", &host, false), 0);
  // The -1 means that no position is current. Two tracks need no arrows, so the first track
  // follows the header as entry 1.
  AppendTrackList(menu, 8, -1);
  ClientPicture(menu);  // measured and drawn
  auto* header = dynamic_cast<CHeaderPopupMenuItem*>(menu.entries()[0].item.get());
  auto* track = dynamic_cast<CTrackMenuItem*>(menu.entries()[1].item.get());
  ASSERT_TRUE(header && track);
  QFont bold = QApplication::font("QMenu");
  bold.setWeight(QFont::Bold);
  // A lower bound is enough: text taken as markup would lose its tags and come out narrower than
  // the sum of its characters.
  EXPECT_GE(header->Measure().width(), QFontMetrics(bold).horizontalAdvance(QString::fromStdString(markup)))
      << "the header makes room for every character";
  EXPECT_EQ(track->text().toStdString(), "1. " + markup);
  EXPECT_GE(menu.RowRect(1).width(), QFontMetrics(menu.NormalFont()).horizontalAdvance(track->text()));
}

TEST_F(PopupMenuUiTest, AGreyedDefaultEntryIsNotBoldWhileAnEnabledOneIs) {
  CPopupMenu menu;
  menu.SetToolbar(IDR_MENU_TOOLBAR);
  // Text and command are the same in the three entries, so a difference in width can only come
  // from their flags.
  const std::string text = "D&isc properties...";
  menu.AppendItem(0, text, 32029);
  menu.AppendItem(kMenuDefault, text, 32029);
  menu.AppendItem(kMenuDefault | kMenuGrayed | kMenuDisabled, text, 32029);
  const int plain = menu.MeasureItem(menu.entries()[0]).width();
  EXPECT_GT(menu.MeasureItem(menu.entries()[1]).width(), plain) << "the enabled default is bold";
  EXPECT_EQ(menu.MeasureItem(menu.entries()[2]).width(), plain) << "the greyed default is measured in the normal font";
  // And drawn in it: the greyed row's text spans as many columns as a plain row's.
  const QImage picture = ClientPicture(menu);
  // Goes through the row column by column and notes the first and the last one with a pixel that
  // differs from the background. A row without ink keeps both at -1 and gives 0.
  auto inkSpan = [&](int index) {
    const QRect row = menu.RowRect(index);
    const QColor background = picture.pixelColor(row.right() - 1, row.top() + 1);
    int first = -1, last = -1;
    for (int x = row.left(); x <= row.right(); ++x) {
      for (int y = row.top(); y <= row.bottom(); ++y) {
        if (picture.pixelColor(x, y) == background) continue;
        if (first < 0) first = x;
        last = x;
        // One differing pixel settles a column, so the rest of it is skipped.
        break;
      }
    }
    return last - first;
  };
  EXPECT_GT(inkSpan(1), inkSpan(0));
  EXPECT_LE(inkSpan(2), inkSpan(0) + 1) << "one more for the engraved copy of the greyed text";
}

}  // namespace
}  // namespace player
