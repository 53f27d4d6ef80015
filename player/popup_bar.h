#pragma once
// CPopupBar: the base of the player's popup toolkit. A frameless stay-on-top window with a thin
// frame that opens beside an anchor rectangle and runs its own modal loop, holding the mouse and
// keyboard grab while it runs; a bar with a tear-off strip can be dragged off its menu, floated,
// docked to a screen edge and slid away. The toolkit knows nothing of the player: a loop answers a
// command id (or -1) and its caller decides what to do with it.
//
// Placement, dragging, docking and sliding are plain functions and small models below (tested
// without a window); the widget forwards input to them and paints.
//
// Absolute placement and grabs need X11: under a Wayland session the player runs on Qt's xcb
// platform (PreferX11UnderWayland).
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"

class QEventLoop;
class QPainter;
class QTimer;

namespace player {

// Posted to a bar: ends its modal loop with wParam as the result.
inline constexpr plat::UINT VLM_MSG_POPUP_END = 0x8210;

// Timers of a bar.
inline constexpr int kAutoHideTimer = 4000;
inline constexpr int kBackBufferTimer = 4001;
inline constexpr int kStripTipTimer = 4002;
inline constexpr int kAutoHideIntervalMs = 100;
inline constexpr int kBackBufferKeepMs = 10000;

// The bar's frame on each side and the height of the tear-off strip above the client area.
inline constexpr int kBarFrame = 3;
inline constexpr int kStripHeight = 12;
// How far the strip may be dragged and still count as attached, and how near an edge docks.
inline constexpr int kAttachDistance = 16;
inline constexpr int kDockDistance = 16;
// Text of the strip's hover tip.
inline constexpr plat::UINT IDS_TEAR_OFF_TIP = 5545;
// The program's picture of the strip's close button: two 12 x 12 images (normal, pressed),
// magenta transparent.
inline constexpr plat::UINT IDB_STRIP_BUTTONS = 45;

enum PopupBarState : int {
  kBarClosed = 0,
  kBarPopup = 1,  // inside its modal loop
  kBarFloating = 2,
  kBarDockedLeft = 3,
  kBarDockedRight = 4,
  kBarDockedTop = 5,
  kBarDockedBottom = 6,
};
inline bool IsDockedState(int state) { return state >= kBarDockedLeft && state <= kBarDockedBottom; }

// Direction bits of the opening animation.
inline constexpr int kSlideRight = 1;  // opened to the right of the anchor
inline constexpr int kSlideLeft = 2;
inline constexpr int kSlideDown = 4;   // anchored at a point: below it
inline constexpr int kSlideUp = 8;

// ---- Models -------------------------------------------------------------------------------------

// Where a bar of the given outer size opens beside an anchor (screen coordinates) inside the
// screen: to the right of the anchor from its top, else ending at its left edge and/or bottom,
// never above or left of the screen; with the direction bits of the slide. A bar larger than the
// screen is made as large as the screen.
struct PopupPlacement {
  QRect rect;
  int directions = 0;
};
PopupPlacement PlacePopup(const QRect& anchor, QSize outer, const QRect& screen);

// The outer size of a bar whose client area has the given size.
QSize BarOuterSize(QSize client, bool strip);

// One drag of a bar by its strip: the window follows the cursor; a bar that started as a popup
// stays attached (at its start) while the cursor is within kAttachDistance of the start in both
// directions; any other place docks at an edge it comes near or floats.
class BarDragModel {
 public:
  BarDragModel(const QRect& startRect, QPoint startCursor, bool startedAsPopup, const QRect& screen);

  struct Step {
    QRect rect;
    int state = kBarFloating;
    bool attached = false;
    bool firstTearOff = false;  // this move tore the bar off for the first time in the drag
  };
  Step Move(QPoint cursor);
  const Step& last() const { return last_; }
  bool everTornOff() const { return torn_; }

 private:
  QRect start_;
  QPoint cursor_;
  bool popup_;
  QRect screen_;
  bool torn_ = false;
  Step last_;
};

// Where a free (not attached) bar rectangle ends up: docked at the edge it comes near, later
// tests winning (top, bottom, left, right), else floating.
BarDragModel::Step DockRect(const QRect& rect, const QRect& screen);

// Where a docked bar sits while slid away: only a band of kBarFrame pixels on screen.
QRect SlideAwayRect(const QRect& rect, int state, const QRect& screen);
// The positions of a slide: 31 steps of one thirty-second of the distance each, then the goal.
std::vector<QPoint> SlidePath(QPoint from, QPoint to);

// The auto-hide countdown of a docked bar, one call per tick: true when the bar is to slide away
// now (the second tick in a row with the cursor outside).
class AutoHideCounter {
 public:
  bool Tick(bool cursorInside, bool closePressed, bool slidAway);
  void Reset() { count_ = 0; }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// ---- The window ---------------------------------------------------------------------------------

class CPopupMenu;
class CTrayTipWnd;

class CPopupBar : public QWidget {
 public:
  CPopupBar();
  ~CPopupBar() override;

  // --- Operations a derived bar gives its own meaning ---
  // Size of the client area; 100 x 100 unless overridden.
  virtual QSize CalcSize();
  // A child bar reports the mouse over this bar's client area (client coordinates; click: a
  // button press). Non-zero when handled.
  virtual int OnParentMouse(CPopupBar* child, QPoint clientPoint, bool click);
  // Paints the client area (painter in client coordinates).
  virtual void Draw(QPainter& painter, const QRect& update);
  // Makes the window, owned by owner (may be null). The bar starts floating.
  virtual bool CreateBar(QWidget* owner);
  // Places the bar beside the anchor (screen coordinates) and shows it; flags 0 allows animation.
  virtual bool ShowAt(const QRect& anchor, int flags);

  // Runs the bar's modal loop beside the anchor: the command id that ended it, or -1.
  int TrackPopup(const QRect& anchor, QWidget* owner, CPopupBar* parentBar, int flags);
  void SetAutoHide(bool on);
  // Drags the bar by its strip until the button is released or Escape is pressed; true when the
  // bar was torn off (floating or docked at the end).
  bool DragBar();
  // The same from a known cursor position (the press that started it).
  bool DragBar(QPoint cursor);

  // Ends the running modal loop with the result (nothing when no loop runs).
  void EndModalLoop(int result);
  // VLM_MSG_POPUP_END: the same, posted.
  void PostEndModalLoop(int result);
  // The system cancels the mode (a dialog comes up, the session locks): ends a running loop with
  // -1 and the cancelled flag.
  void CancelMode();
  // The window goes (WM_DESTROY): timers stop, the state becomes closed, the tip goes.
  virtual void DestroyBar();
  // The strip's close button: the window closes (fading out when the desktop fades menus).
  void CloseBar();

  // --- Set-up ---
  void SetStrip(bool on) { strip_ = on; }
  void SetBackBuffer(bool on) { backBuffer_ = on; }
  void SetCaption(const std::string& caption);
  void SetCloseOnCaptureLoss(bool on) { closeOnCaptureLoss_ = on; }
  // Whether bars animate (the desktop's menu animation and fade settings, read at construction).
  void SetAnimation(bool animate, bool fade) {
    menuAnimation_ = animate;
    menuFade_ = fade;
  }

  // --- State ---
  int state() const { return state_; }
  bool hasStrip() const { return strip_; }
  bool autoHide() const { return autoHide_; }
  bool isTornOff() const { return tornOff_; }
  bool isCancelled() const { return cancelled_; }
  bool isSlidAway() const { return slidAway_; }
  bool isDragging() const { return drag_ != nullptr; }
  bool windowExists() const { return created_; }
  bool inModalLoop() const { return loop_ != nullptr; }
  bool autoHideTimerRunning() const;
  CPopupBar* parentBar() const { return parent_; }
  QWidget* owner() const { return owner_; }
  const std::string& caption() const { return caption_; }
  int closeButtonBits() const { return closeBits_; }
  // The bar's own tip window (the strip's tip, a pane's value, an entry's whole text); null until
  // the first tip and after the window went.
  CTrayTipWnd* tipWindow() const { return tip_.get(); }

  // The client area inside the widget (below the strip, inside the frame).
  QRect ClientRect() const;
  // Screen point to client coordinates and back.
  QPoint ScreenToClient(QPoint global) const;
  QPoint ClientToScreen(QPoint client) const;
  // The client area in screen coordinates.
  QRect ClientScreenRect() const;
  // Repaints part of the client area (client coordinates).
  void InvalidateClient(const QRect& clientRect);
  // Takes the mouse and keyboard grab (a bar in a loop does, and takes it back after a child).
  void TakeCapture();
  void ReleaseCapture();
  bool HasCapture() const;

  // One auto-hide tick (timer 4000), for tests that do not wait for the timer.
  void AutoHideTick();
  // Slides a slid-away bar back (the cursor touched its band).
  void SlideBack();

 protected:
  // Another window took the grab. The default ends the loop unless the taker is a child bar of
  // this one or the close-on-capture-loss flag is off; derived bars also end their drags.
  virtual void OnCaptureLost(QWidget* taker);
  void SetCancelledFlag(bool cancelled) { cancelled_ = cancelled; }
  // The tip window, made on first use and owned by the bar; DestroyTip hides and frees it.
  CTrayTipWnd* TipWindow();
  void DestroyTip();
  // The bar's own part of input, before a derived class's: each answers true when it used the
  // event up (a drag, the close button, a click outside).
  bool BarMousePress(QMouseEvent* event);
  void BarMouseMove(QMouseEvent* event);
  bool BarMouseRelease(QMouseEvent* event);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void customEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  // The screen the bar opens on (the one holding the point).
  static QRect ScreenRectAt(QPoint global);

 private:
  struct DragState;
  void PaintStrip(QPainter& painter);
  void ShowStripTip(QPoint global);
  void StartAutoHideTimer();
  void StopAutoHideTimer();
  void SlideTo(QPoint goal);
  QRect StripRect() const;
  QRect CloseButtonRect() const;
  void DragMove(QPoint global);

  // Strip-button images, made on first strip paint.
  std::vector<QPixmap> stripButtons_;
  bool stripButtonsLoaded_ = false;
  bool focus_ = false;
  bool strip_ = false;
  bool autoHide_ = false;
  bool backBuffer_ = false;
  QRect savedRect_;
  bool slidAway_ = false;
  QPixmap backBufferPixmap_;
  QTimer* backBufferTimer_ = nullptr;
  QTimer* autoHideTimer_ = nullptr;
  AutoHideCounter autoHideCount_;
  QTimer* stripTipTimer_ = nullptr;
  QPoint stripTipPoint_;
  int closeBits_ = 0;  // bit 0 pressed, bit 1 cursor over the button
  QPixmap stripCache_[2];  // popup state, other states
  std::string caption_;
  int state_ = kBarClosed;
  bool tornOff_ = false;
  bool closeOnCaptureLoss_ = true;
  bool menuAnimation_ = false;
  bool menuFade_ = false;
  QPointer<QWidget> owner_;
  // The bar whose entry opened this one; watched, as it may go while this bar's loop runs.
  QPointer<CPopupBar> parent_;
  bool cancelled_ = false;
  bool created_ = false;
  QEventLoop* loop_ = nullptr;
  int loopResult_ = -1;
  // The widget that had the focus when the loop began; it may go while the loop runs (a progress
  // dialog closing), so the bar only watches it.
  QPointer<QWidget> previousFocus_;
  std::unique_ptr<DragState> drag_;
  std::unique_ptr<CTrayTipWnd> tip_;
};

// Under a Wayland session with XWayland, asks Qt for its xcb platform (unless the user chose a
// platform): the toolkit places its windows at absolute positions and grabs the pointer, which
// only X11 allows. Call before the application object is made.
void PreferX11UnderWayland();

}  // namespace player
