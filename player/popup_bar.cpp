/*
 * Runs a frameless top-level bar that can be a popup, a floating window or a window docked at a
 * screen edge. Placement, docking, dragging and hiding are decided by functions and models that
 * work on plain rectangles; the widget feeds them cursor positions and applies their answers.
 * TrackPopup shows the bar, grabs the input and blocks in a nested event loop until EndModalLoop
 * stores a result, and DragBar runs a further loop for each drag. Input handlers choose their
 * branch by whether a drag or popup loop is active, so these pointers must be valid exactly while
 * their loops run.
 */
#include "popup_bar.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>
#include <QtWidgets/qdrawutil.h>
#include <cstdlib>

#include "plat/resources/resources.h"
#include "popup_menu.h"
#include "splash_wnd.h"
#include "tray_tip_window.h"

namespace player {

// ---- Models -------------------------------------------------------------------------------------

QSize BarOuterSize(QSize client, bool strip) {
  // The strip lies inside the frame and adds height only. ClientRect takes the same amounts off
  // again, so the two must change together or the client area no longer matches CalcSize.
  return {client.width() + 2 * kBarFrame, client.height() + 2 * kBarFrame + (strip ? kStripHeight : 0)};
}

// Puts the bar right of the anchor with the tops aligned, and flips each axis on its own when the
// bar would cross the screen's edge. With an anchor at x 900 and 50 wide, a bar 200 wide and a
// screen 1024 wide, 950 + 200 is too far, so the left edge becomes 900 - 200 = 700.
PopupPlacement PlacePopup(const QRect& anchor, QSize outer, const QRect& screen) {
  // A bar larger than the screen is cut to it: whatever it holds, it lies on the screen.
  if (!screen.isEmpty()) outer = outer.boundedTo(screen.size());
  // Anchors are rectangles with exclusive right and bottom edges, as the caller's rows are.
  const int anchorRight = anchor.x() + anchor.width();
  const int anchorBottom = anchor.y() + anchor.height();
  const int screenRight = screen.x() + screen.width();
  const int screenBottom = screen.y() + screen.height();
  PopupPlacement placed;

  int top = anchor.y();
  bool up = false;
  if (top + outer.height() > screenBottom) {
    top = anchorBottom - outer.height();
    up = true;
    // With too little room above as well, the bar starts at the screen's top and may cover the
    // anchor. It still fits, because its size was cut to the screen first.
    if (top < screen.y()) top = screen.y();
  }
  int left = anchorRight;
  bool toLeft = false;
  if (left + outer.width() > screenRight) {
    left = anchor.x() - outer.width();
    toLeft = true;
    if (left < screen.x()) left = screen.x();
  }
  placed.rect = QRect(QPoint(left, top), outer);
  placed.directions = toLeft ? kSlideLeft : kSlideRight;
  // Only an anchor without any size, a bare point, adds a vertical slide; a popup opened from a
  // row slides sideways.
  if (anchor.width() == 0 && anchor.height() == 0) placed.directions |= up ? kSlideUp : kSlideDown;
  return placed;
}

// Snaps a rectangle near a screen edge so that its frame lies just outside the screen. The
// distance tests have no lower limit, so a bar dragged past an edge docks there too.
BarDragModel::Step DockRect(const QRect& rect, const QRect& screen) {
  const int f = kBarFrame;
  const int w = screen.x() + screen.width();
  const int h = screen.y() + screen.height();
  BarDragModel::Step step;
  // Each test works on the already moved rectangle: in the top left corner the bar snaps to both
  // edges, although the state names only the left one.
  QRect r = rect;
  step.state = kBarFloating;
  // Later tests win, so a corner docks at the side rather than at the top or bottom.
  if (r.top() - (screen.y() + f) < kDockDistance) {
    r.moveTop(screen.y() - f);
    step.state = kBarDockedTop;
  }
  if (h - (r.y() + r.height() + f) < kDockDistance) {
    r.moveTop(h + f - r.height());
    step.state = kBarDockedBottom;
  }
  if (r.left() - (screen.x() + f) < kDockDistance) {
    r.moveLeft(screen.x() - f);
    step.state = kBarDockedLeft;
  }
  if (w - (r.x() + r.width() + f) < kDockDistance) {
    r.moveLeft(w + f - r.width());
    step.state = kBarDockedRight;
  }
  step.rect = r;
  return step;
}

BarDragModel::BarDragModel(const QRect& startRect, QPoint startCursor, bool startedAsPopup, const QRect& screen)
    : start_(startRect), cursor_(startCursor), popup_(startedAsPopup), screen_(screen) {
  // last_ is filled before any Move, so a press released without motion still has a valid answer.
  last_.rect = startRect;
  if (popup_) {
    last_.attached = true;
    last_.state = kBarPopup;
  } else {
    // A floating or docked bar clicked without moving keeps the place it has.
    last_.state = DockRect(startRect, screen).state;
    // Being near an edge is not enough here: only a rectangle that DockRect would leave in place
    // counts as docked.
    if (last_.state != kBarFloating && DockRect(startRect, screen).rect != startRect) last_.state = kBarFloating;
  }
}

// Each step is computed from the start rectangle and the whole travel, not from the previous step.
// Snapping to an edge therefore adds no error, and moving the cursor back undoes it.
BarDragModel::Step BarDragModel::Move(QPoint cursor) {
  const QPoint travel = cursor - cursor_;
  Step step;
  // A popup stays at its place until the cursor has travelled more than kAttachDistance on either
  // axis, and returns there when the cursor comes back within it.
  if (popup_ && std::abs(travel.x()) <= kAttachDistance && std::abs(travel.y()) <= kAttachDistance) {
    step.rect = start_;
    step.attached = true;
    step.state = kBarPopup;
  } else {
    step = DockRect(start_.translated(travel), screen_);
    // torn_ stays set after a return to the anchor, so firstTearOff is reported once per drag
    // however often the bar leaves again.
    if (popup_ && !torn_) step.firstTearOff = true;
    if (popup_) torn_ = true;
  }
  last_ = step;
  return step;
}

// Leaves a sliver one frame wide on the screen, which the cursor can touch to bring the bar back.
// With a frame of 4, a bar 200 wide docked at the left of a screen starting at 0 moves from -4 to
// -196.
QRect SlideAwayRect(const QRect& rect, int state, const QRect& screen) {
  const int f = kBarFrame;
  QRect r = rect;
  switch (state) {
    case kBarDockedLeft: r.moveLeft(screen.x() + f - r.width()); break;
    case kBarDockedRight: r.moveLeft(screen.x() + screen.width() - f); break;
    case kBarDockedTop: r.moveTop(screen.y() + f - r.height()); break;
    case kBarDockedBottom: r.moveTop(screen.y() + screen.height() - f); break;
    default: break;
  }
  return r;
}

// Gives 31 equal steps and then the exact goal, because the integer division drops the remainder.
// From 0 to 100 the step is 3, so the path reaches 93 and ends with a jump to 100; below 32 pixels
// the step is 0 and only the last point moves.
std::vector<QPoint> SlidePath(QPoint from, QPoint to) {
  const QPoint step((to.x() - from.x()) / 32, (to.y() - from.y()) / 32);
  std::vector<QPoint> path;
  path.reserve(32);
  for (int i = 1; i <= 31; ++i) path.push_back(from + step * i);
  path.push_back(to);
  return path;
}

// Answers true on the second tick in a row with the cursor outside. A held close button or a
// cursor inside starts the count afresh, and a bar already slid away is not counted, so it is not
// sent off twice.
bool AutoHideCounter::Tick(bool cursorInside, bool closePressed, bool slidAway) {
  if (closePressed) {
    count_ = 0;
    return false;
  }
  if (slidAway) return false;
  if (cursorInside) {
    count_ = 0;
    return false;
  }
  if (++count_ < 2) return false;
  count_ = 0;
  return true;
}

// ---- The window ---------------------------------------------------------------------------------

namespace {

// Qt passes event types from QEvent::User upwards to customEvent, so the message number must lie
// in that range.
constexpr QEvent::Type kPopupEndEvent = static_cast<QEvent::Type>(VLM_MSG_POPUP_END);

class PopupEndEvent : public QEvent {
 public:
  explicit PopupEndEvent(int result) : QEvent(kPopupEndEvent), result(result) {}
  int result;
};

constexpr int kAnimationMs = 150;

}  // namespace

// Exists only during a drag, and the input handlers test drag_ for just that. The loop pointer
// refers to a local of DragBar, and startParent is a QPointer because the parent bar can be
// destroyed while that loop runs.
struct CPopupBar::DragState {
  BarDragModel model;
  bool wasPopup;
  QPointer<CPopupBar> startParent;
  QEventLoop* loop = nullptr;
  bool moved = false;
};

CPopupBar::CPopupBar()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint) {
  // Showing the bar leaves the user's active window alone; key input comes through the keyboard
  // grab instead.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Moves without a pressed button are needed for sliding back, for the strip's tip and for
  // passing moves to the parent bar.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  menuAnimation_ = QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
  menuFade_ = QApplication::isEffectEnabled(Qt::UI_FadeMenu);
}

CPopupBar::~CPopupBar() {
  drag_.reset();
  ReleaseCapture();
}

CTrayTipWnd* CPopupBar::TipWindow() {
  if (!tip_) tip_ = std::make_unique<CTrayTipWnd>();
  return tip_.get();
}

void CPopupBar::DestroyTip() {
  if (tip_) tip_->HideTip();
  tip_.reset();
}

QSize CPopupBar::CalcSize() { return {100, 100}; }
// Zero tells BarMousePress that the parent did not use the press, so the bar goes on handling it
// itself.
int CPopupBar::OnParentMouse(CPopupBar*, QPoint, bool) { return 0; }
void CPopupBar::Draw(QPainter&, const QRect&) {}

// The widget exists since construction, so this only marks the bar as in use. DestroyBar clears
// the mark, and the next TrackPopup comes through here again.
bool CPopupBar::CreateBar(QWidget* owner) {
  owner_ = owner;
  created_ = true;
  state_ = kBarFloating;
  return true;
}

// A point on no screen gets the primary one, and without any screen a fixed rectangle keeps the
// placement arithmetic meaningful.
QRect CPopupBar::ScreenRectAt(QPoint global) {
  QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

bool CPopupBar::ShowAt(const QRect& anchor, int flags) {
  const QSize outer = BarOuterSize(CalcSize(), strip_);
  const PopupPlacement placed = PlacePopup(anchor, outer, ScreenRectAt(anchor.topLeft()));
  setGeometry(placed.rect);
  // Any non-zero flags value shows the bar at once, without an effect.
  if (flags == 0 && menuAnimation_) {
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Copied for the lambda, which runs after ShowAt has returned and its locals are gone.
    const int directions = placed.directions;
    const bool fade = menuFade_;
    QObject::connect(animation, &QVariantAnimation::valueChanged, this, [this, directions, fade](const QVariant& v) {
      const double t = v.toDouble();
      if (fade) {
        setWindowOpacity(t);
        return;
      }
      // Slides in from the anchor's side: the revealed part grows away from it.
      const int w = std::max(1, static_cast<int>(width() * t));
      // At least one pixel stays in the mask, since an empty region means no mask and would show
      // the whole bar for a moment.
      const int h = (directions & (kSlideDown | kSlideUp)) ? std::max(1, static_cast<int>(height() * t)) : height();
      QRect shown(0, 0, w, h);
      // The revealed part keeps to the edge nearest the anchor; the 1 is taken off because QRect's
      // right and bottom are inclusive.
      if (directions & kSlideLeft) shown.moveRight(width() - 1);
      if (directions & kSlideUp) shown.moveBottom(height() - 1);
      setMask(shown);
    });
    QObject::connect(animation, &QVariantAnimation::finished, this, [this] {
      // A mask left behind would clip the bar if it were later shown larger.
      clearMask();
      setWindowOpacity(1.0);
    });
    // Made transparent before show(), or the bar would flash at full opacity ahead of the first
    // animation step.
    if (fade) setWindowOpacity(0.0);
    show();
    raise();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  } else {
    show();
    raise();
  }
  return true;
}

// Blocks until the popup ends, while other events go on being handled. Returns the result given to
// EndModalLoop, or -1 if the bar could not be shown, was cancelled or was deleted meanwhile. On
// return the bar is hidden unless it was torn off.
int CPopupBar::TrackPopup(const QRect& anchor, QWidget* owner, CPopupBar* parentBar, int flags) {
  parent_ = parentBar;
  owner_ = owner;
  cancelled_ = false;
  if (!created_ && !CreateBar(owner)) return -1;
  state_ = kBarPopup;
  if (!ShowAt(anchor, flags)) {
    DestroyBar();
    return -1;
  }
  tornOff_ = false;
  update();
  // Must be read before TakeCapture, which moves the focus to this bar.
  previousFocus_ = QApplication::focusWidget();
  TakeCapture();
  focus_ = true;
  // An X server refuses a grab on a window it has not mapped yet; once it is on screen, ask again.
  QTimer::singleShot(50, this, [this] {
    // By now the popup may have ended, a submenu may hold the capture or a drag may be running;
    // grabbing again would then take the input from its rightful holder.
    if (loop_ && HasCapture() && !drag_) {
      grabMouse();
      grabKeyboard();
    }
  });

  QEventLoop loop;
  loop_ = &loop;
  loopResult_ = -1;
  QPointer<CPopupBar> alive(this);
  loop.exec();
  // A handler run by the loop may have deleted the bar, and then no member may be touched.
  if (!alive) return -1;
  loop_ = nullptr;

  if (focus_ && previousFocus_) previousFocus_->setFocus();
  focus_ = false;
  if (HasCapture()) ReleaseCapture();
  // A torn-off bar stays on the screen as a window of its own after its popup loop has ended.
  if (!tornOff_) DestroyBar();
  return loopResult_;
}

// The result travels in loopResult_, not in the exit code. The loop stops only after the current
// handler has returned, so callers may go on using the bar.
void CPopupBar::EndModalLoop(int result) {
  if (!loop_) return;
  loopResult_ = result;
  loop_->exit(0);
}

// Ends the loop from a later event rather than inside the caller's own call; Qt takes over the
// event and deletes it.
void CPopupBar::PostEndModalLoop(int result) { QCoreApplication::postEvent(this, new PopupEndEvent(result)); }

void CPopupBar::CancelMode() {
  if (!loop_) return;
  // Escape and a lost capture also end with -1, so this flag is what marks an explicit cancel.
  cancelled_ = true;
  EndModalLoop(-1);
}

void CPopupBar::customEvent(QEvent* event) {
  if (event->type() == kPopupEndEvent) EndModalLoop(static_cast<PopupEndEvent*>(event)->result);
}

// Ends the bar's use, not the object. It does not stop a popup loop: TrackPopup calls it after its
// own loop has finished. A running drag loop is told to quit, and DragBar then cleans up its
// state.
void CPopupBar::DestroyBar() {
  StopAutoHideTimer();
  if (stripTipTimer_) stripTipTimer_->stop();
  DestroyTip();
  if (drag_ && drag_->loop) drag_->loop->exit(0);
  ReleaseCapture();
  state_ = kBarClosed;
  slidAway_ = false;
  created_ = false;
  hide();
}

void CPopupBar::CloseBar() {
  if (menuAnimation_ && menuFade_ && isVisible()) {
    QEventLoop wait;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    QObject::connect(animation, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& v) { setWindowOpacity(v.toDouble()); });
    QObject::connect(animation, &QVariantAnimation::finished, &wait, &QEventLoop::quit);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // Waits for the fade to finish, since DestroyBar hides the window at once.
    wait.exec();
    // The same window is used for the next showing, which must not start transparent.
    setWindowOpacity(1.0);
  }
  DestroyBar();
}

void CPopupBar::closeEvent(QCloseEvent* event) {
  // Only the strip's button closes a bar for good; a close from outside ends a loop like Escape.
  if (loop_) {
    EndModalLoop(-1);
    // The window must stay for now; TrackPopup hides it once its loop has returned.
    event->ignore();
    return;
  }
  DestroyBar();
  event->accept();
}

void CPopupBar::SetCaption(const std::string& caption) {
  caption_ = caption;
  // An empty pixmap differs in size from the strip, which makes PaintStrip draw the caption anew.
  stripCache_[0] = QPixmap();
  stripCache_[1] = QPixmap();
}

// ---- Geometry -----------------------------------------------------------------------------------

QRect CPopupBar::ClientRect() const {
  const int top = kBarFrame + (strip_ ? kStripHeight : 0);
  // The limits at zero keep the size from going negative while the window is smaller than its
  // frame and strip.
  return QRect(kBarFrame, top, std::max(0, width() - 2 * kBarFrame), std::max(0, height() - top - kBarFrame));
}

QRect CPopupBar::StripRect() const {
  return strip_ ? QRect(kBarFrame, kBarFrame, std::max(0, width() - 2 * kBarFrame), kStripHeight) : QRect();
}

QRect CPopupBar::CloseButtonRect() const {
  const QRect s = StripRect();
  return s.isNull() ? QRect() : QRect(s.x() + s.width() - kStripHeight, s.y(), kStripHeight, kStripHeight);
}

QPoint CPopupBar::ScreenToClient(QPoint global) const { return global - ClientToScreen(QPoint(0, 0)); }

// geometry() is already in screen coordinates because the bar is a top-level window without a
// system frame.
QPoint CPopupBar::ClientToScreen(QPoint client) const { return geometry().topLeft() + ClientRect().topLeft() + client; }

QRect CPopupBar::ClientScreenRect() const { return QRect(ClientToScreen(QPoint(0, 0)), ClientRect().size()); }

void CPopupBar::InvalidateClient(const QRect& clientRect) { update(clientRect.translated(ClientRect().topLeft())); }

// ---- Capture ------------------------------------------------------------------------------------

void CPopupBar::TakeCapture() {
  // Qt does not tell a widget that another one has taken its mouse grab, so a bar that held it is
  // informed here, before the grab moves.
  QWidget* previous = QWidget::mouseGrabber();
  if (previous && previous != this) {
    if (auto* bar = dynamic_cast<CPopupBar*>(previous)) bar->OnCaptureLost(this);
  }
  grabMouse();
  grabKeyboard();
  setFocus(Qt::PopupFocusReason);
}

void CPopupBar::ReleaseCapture() {
  // Gives back only what this bar holds, so a grab already taken over by another bar is left
  // alone.
  if (QWidget::mouseGrabber() == this) releaseMouse();
  if (QWidget::keyboardGrabber() == this) releaseKeyboard();
}

bool CPopupBar::HasCapture() const { return QWidget::mouseGrabber() == this; }

void CPopupBar::OnCaptureLost(QWidget* taker) {
  if (drag_ && drag_->loop) drag_->loop->exit(0);
  if (!loop_ || !closeOnCaptureLoss_) return;
  // A submenu opened from this bar may take the capture; any other taker closes the popup.
  if (auto* bar = dynamic_cast<CPopupBar*>(taker); bar && bar->parentBar() == this) return;
  PostEndModalLoop(-1);
}

// ---- Input --------------------------------------------------------------------------------------

void CPopupBar::mousePressEvent(QMouseEvent* event) { BarMousePress(event); }
void CPopupBar::mouseMoveEvent(QMouseEvent* event) { BarMouseMove(event); }
void CPopupBar::mouseReleaseEvent(QMouseEvent* event) { BarMouseRelease(event); }

// Returns true when the bar used the press, false to leave it to the caller. During a popup loop
// the grab brings in presses from outside the bar too, so the places are tried in order: parent
// bar, own client area, strip, anywhere else.
bool CPopupBar::BarMousePress(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  const QPoint local = event->position().toPoint();
  if (drag_) return true;
  if (stripTipTimer_) stripTipTimer_->stop();
  if (loop_) {
    if (parent_ && parent_->ClientScreenRect().contains(global)) {
      if (parent_->OnParentMouse(this, parent_->ScreenToClient(global), true)) return true;
    }
    if (ClientRect().contains(local)) return false;  // entries act on the release
    if (strip_ && event->button() == Qt::LeftButton && StripRect().contains(local)) {
      // True means the bar now stands on its own. tornOff_ must be set before the loop ends,
      // because TrackPopup would otherwise hide the bar.
      if (DragBar(global)) {
        tornOff_ = true;
        cancelled_ = true;
        EndModalLoop(-1);
      }
      return true;
    }
    // Any press elsewhere closes the chain; the press itself goes nowhere.
    cancelled_ = true;
    EndModalLoop(-1);
    return true;
  }
  if (strip_ && event->button() == Qt::LeftButton && StripRect().contains(local)) {
    if (CloseButtonRect().contains(local)) {
      // Bit 1 says the press began on the close button, bit 2 that the cursor is over it now. The
      // grab makes sure that a release outside the bar still arrives.
      closeBits_ = 3;
      grabMouse();
      update(CloseButtonRect());
    } else {
      DragBar(global);
    }
    return true;
  }
  return false;
}

void CPopupBar::BarMouseMove(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  const QPoint local = event->position().toPoint();
  if (drag_) {
    DragMove(global);
    return;
  }
  // The first touch of the visible sliver only brings the bar back; the move has no other effect.
  if (slidAway_) {
    SlideBack();
    return;
  }
  if (closeBits_ & 1) {
    // Dragging off the held button turns 3 into 1 and returning makes it 3 again, with a repaint
    // only when the value changes.
    const int over = CloseButtonRect().contains(local) ? 2 : 0;
    if ((closeBits_ & 2) != over) {
      closeBits_ = (closeBits_ & 1) | over;
      update(CloseButtonRect());
    }
  }
  // This bar's grab keeps moves from reaching the parent, so they are passed on, with false for
  // "not a press".
  if (loop_ && parent_ && parent_->ClientScreenRect().contains(global))
    parent_->OnParentMouse(this, parent_->ScreenToClient(global), false);
  if (strip_ && state_ == kBarPopup && StripRect().contains(local)) {
    if (!stripTipTimer_) {
      stripTipTimer_ = new QTimer(this);
      stripTipTimer_->setSingleShot(true);
      QObject::connect(stripTipTimer_, &QTimer::timeout, this, [this] {
        // The position is read afresh when the timer fires; the tip appears only if the cursor
        // rested within 2 pixels on both axes.
        const QPoint now = QCursor::pos();
        if (std::abs(now.x() - stripTipPoint_.x()) <= 2 && std::abs(now.y() - stripTipPoint_.y()) <= 2)
          ShowStripTip(stripTipPoint_);
      });
    }
    // The reference point is fixed when the timer starts. Moving further than 2 pixels stops the
    // timer, and the next move over the strip starts it from the new place.
    if (!stripTipTimer_->isActive()) {
      stripTipPoint_ = global;
      stripTipTimer_->start(QApplication::doubleClickInterval());
    } else if (std::abs(global.x() - stripTipPoint_.x()) > 2 || std::abs(global.y() - stripTipPoint_.y()) > 2) {
      stripTipTimer_->stop();
    }
  } else if (stripTipTimer_ && stripTipTimer_->isActive()) {
    stripTipTimer_->stop();
  }
}

bool CPopupBar::BarMouseRelease(QMouseEvent* event) {
  if (drag_) {
    if (event->button() == Qt::LeftButton && drag_->loop) drag_->loop->exit(0);
    return true;
  }
  if (closeBits_ & 1) {
    const bool over = CloseButtonRect().contains(event->position().toPoint());
    closeBits_ = 0;
    // A popup loop still needs the grab, so it is released only when the button press was what
    // took it.
    if (QWidget::mouseGrabber() == this && !loop_) releaseMouse();
    update(CloseButtonRect());
    // The button acts on release, so moving off it before letting go cancels the close.
    if (over && event->button() == Qt::LeftButton) CloseBar();
    return true;
  }
  return false;
}

void CPopupBar::keyPressEvent(QKeyEvent* event) {
  if (drag_) {
    // A drag takes every key; Escape ends it where the bar is now.
    if (event->key() == Qt::Key_Escape && drag_->loop) drag_->loop->exit(0);
    return;
  }
  // There is no keyboard navigation: Escape is the only key a bar knows.
  if (event->key() == Qt::Key_Escape && loop_) EndModalLoop(-1);
}

void CPopupBar::enterEvent(QEnterEvent*) {
  if (slidAway_) SlideBack();
}

void CPopupBar::ShowStripTip(QPoint global) {
  TipWindow()->ShowTip(this, global.x(), global.y(), plat::LoadString(IDS_TEAR_OFF_TIP), nullptr,
                       kTipHideOnButton | kTipHideOnLeave);
}

// ---- Tear-off, docking, sliding -----------------------------------------------------------------

bool CPopupBar::DragBar() { return DragBar(QCursor::pos()); }

// Runs the drag in its own loop until the left button is released, Escape is pressed or the
// capture is lost. Returns true if the bar ends up floating or docked, and false if a popup went
// back to its anchor or the bar was deleted.
bool CPopupBar::DragBar(QPoint cursor) {
  const bool wasPopup = state_ == kBarPopup;
  drag_ = std::make_unique<DragState>(DragState{BarDragModel(geometry(), cursor, wasPopup, ScreenRectAt(cursor)),
                                                wasPopup, parent_});
  // Taken before the loop, as each move overwrites the model's last step; a bar clicked without
  // moving gets this state back.
  const int startState = drag_->model.last().state;
  // Drawn as a floating bar during the drag, so the strip changes colour and shows its close
  // button.
  state_ = kBarFloating;
  StopAutoHideTimer();
  if (tip_) tip_->HideTip();
  update();
  // A floating bar takes the grab for the drag (Escape included); a popup already holds it.
  const bool hadCapture = HasCapture();
  if (!hadCapture) {
    grabMouse();
    grabKeyboard();
  }

  QEventLoop loop;
  drag_->loop = &loop;
  QPointer<CPopupBar> alive(this);
  loop.exec();
  if (!alive) return false;

  // These values are copied out because resetting drag_ destroys the model and the parent pointer;
  // startParent is null if that bar was deleted during the drag.
  const BarDragModel::Step last = drag_->model.last();
  const bool moved = drag_->moved;
  CPopupBar* startParent = drag_->startParent;
  drag_.reset();
  if (!hadCapture) ReleaseCapture();

  // A popup that was not moved, or was brought back near its anchor, goes on as a popup of the
  // same parent, and its loop keeps running.
  if (wasPopup && (!moved || last.attached)) {
    state_ = kBarPopup;
    parent_ = startParent;
    update();
    return false;
  }
  state_ = moved ? last.state : startState;
  if (state_ == kBarPopup) state_ = kBarFloating;
  update();
  if (IsDockedState(state_)) {
    autoHideCount_.Reset();
    StartAutoHideTimer();
  }
  return true;
}

void CPopupBar::DragMove(QPoint global) {
  drag_->moved = true;
  const BarDragModel::Step step = drag_->model.Move(global);
  if (drag_->wasPopup) {
    // On leaving the anchor the parent menu is told to let go of this bar, and the parent link is
    // cut so that moves and presses are no longer passed to it. Coming back within reach restores
    // the link.
    if (step.firstTearOff) {
      if (auto* menu = dynamic_cast<CPopupMenu*>(parent_.data())) menu->DetachSubmenu(this);
      parent_ = nullptr;
    }
    if (step.attached) parent_ = drag_->startParent;
  }
  move(step.rect.topLeft());
}

void CPopupBar::SetAutoHide(bool on) {
  if (autoHide_ == on) return;
  autoHide_ = on;
  // Without a bar in use only the wish is stored; no timer may run for a hidden window.
  if (!created_) return;
  if (on && IsDockedState(state_)) StartAutoHideTimer();
  else if (!on) StopAutoHideTimer();
}

bool CPopupBar::autoHideTimerRunning() const { return autoHideTimer_ && autoHideTimer_->isActive(); }

void CPopupBar::StartAutoHideTimer() {
  if (!autoHideTimer_) {
    autoHideTimer_ = new QTimer(this);
    QObject::connect(autoHideTimer_, &QTimer::timeout, this, [this] { AutoHideTick(); });
  }
  // Starting a timer that already runs begins its interval again.
  autoHideTimer_->start(kAutoHideIntervalMs);
}

void CPopupBar::StopAutoHideTimer() {
  if (autoHideTimer_) autoHideTimer_->stop();
}

void CPopupBar::AutoHideTick() {
  const bool inside = frameGeometry().contains(QCursor::pos());
  if (!autoHideCount_.Tick(inside, (closeBits_ & 1) != 0, slidAway_)) return;
  // Saved before the slide because SlideBack returns the bar to this place.
  savedRect_ = geometry();
  slidAway_ = true;
  // The screen is looked up by the bar's centre: a docked bar's corner lies outside the edge and
  // could belong to a neighbouring monitor.
  SlideTo(SlideAwayRect(savedRect_, state_, ScreenRectAt(savedRect_.center())).topLeft());
}

void CPopupBar::SlideBack() {
  if (!slidAway_) return;
  slidAway_ = false;
  // Gives the user two full ticks before the bar can hide again.
  autoHideCount_.Reset();
  SlideTo(savedRect_.topLeft());
}

void CPopupBar::SlideTo(QPoint goal) {
  for (const QPoint& p : SlidePath(pos(), goal)) {
    move(p);
    // No events are handled during this loop, so each position is painted directly; an ordinary
    // update would show only the end.
    repaint();
  }
}

// ---- Painting -----------------------------------------------------------------------------------

void CPopupBar::paintEvent(QPaintEvent* event) {
  if (event->rect().isEmpty()) return;
  QPainter painter(this);
  // The thin raised frame of a dialog.
  qDrawWinPanel(&painter, rect(), palette(), false);
  // The raised panel is 2 pixels thick, so the background starts inside it.
  painter.fillRect(rect().adjusted(2, 2, -2, -2).intersected(rect()), palette().color(QPalette::Window));
  if (strip_) PaintStrip(painter);

  const QRect client = ClientRect();
  if (client.isEmpty()) return;
  // Draw works in client coordinates, so the damaged area is cut to the client and shifted to its
  // origin.
  const QRect update = event->rect().intersected(client).translated(-client.topLeft());
  if (update.isEmpty()) return;
  if (backBuffer_) {
    const bool fresh = backBufferPixmap_.size() != client.size();
    if (fresh) backBufferPixmap_ = QPixmap(client.size());
    {
      QPainter buffer(&backBufferPixmap_);
      // A new pixmap has undefined content and must be drawn in full; an existing one needs only
      // the damaged part.
      const QRect part = fresh ? QRect(QPoint(0, 0), client.size()) : update;
      buffer.setClipRect(part);
      Draw(buffer, part);
    }
    painter.drawPixmap(client.topLeft() + update.topLeft(), backBufferPixmap_, update);
    if (!backBufferTimer_) {
      backBufferTimer_ = new QTimer(this);
      backBufferTimer_->setSingleShot(true);
      QObject::connect(backBufferTimer_, &QTimer::timeout, this, [this] { backBufferPixmap_ = QPixmap(); });
    }
    // Restarted at every paint, so the buffer's memory is released only after painting has paused
    // for kBackBufferKeepMs.
    backBufferTimer_->start(kBackBufferKeepMs);
    return;
  }
  painter.save();
  painter.translate(client.topLeft());
  painter.setClipRect(update);
  Draw(painter, update);
  painter.restore();
}

void CPopupBar::PaintStrip(QPainter& painter) {
  const QRect strip = StripRect();
  // Two pictures are kept, one for a popup and one for a floating or docked bar, so changing state
  // needs no redraw of the caption.
  const int group = state_ == kBarPopup ? 0 : 1;
  QPixmap& cache = stripCache_[group];
  if (cache.size() != strip.size()) {
    cache = QPixmap(strip.size());
    cache.fill(palette().color(group == 0 ? QPalette::Inactive : QPalette::Active, QPalette::Highlight));
    if (!caption_.empty()) {
      QPainter p(&cache);
      QFont font("Arial");
      font.setPixelSize(12);
      font.setWeight(QFont::Black);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(QRect(2, 0, std::max(0, strip.width() - 2 - 14), strip.height()),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(caption_));
    }
  }
  painter.drawPixmap(strip.topLeft(), cache);
  // A popup has no close button: there the whole strip serves for tearing off.
  if (state_ == kBarPopup) return;

  if (!stripButtonsLoaded_) {
    // Set before loading, so a missing picture is not looked for again at every paint.
    stripButtonsLoaded_ = true;
    const QImage strip45 = LoadProgramBitmap(IDB_STRIP_BUTTONS);
    // Cuts the picture into squares and ignores a narrower rest: with squares of 15, a width of 45
    // gives pieces at 0, 15 and 30.
    for (int x = 0; x + kStripHeight <= strip45.width(); x += kStripHeight) {
      QPixmap image = QPixmap::fromImage(strip45.copy(x, 0, kStripHeight, kStripHeight));
      // Pixels of pure magenta become transparent.
      image.setMask(QBitmap::fromImage(strip45.copy(x, 0, kStripHeight, kStripHeight)
                                           .createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor)));
      stripButtons_.push_back(image);
    }
  }
  const QRect button = CloseButtonRect();
  // The pressed picture needs both bits: the press began on the button and the cursor is still
  // over it.
  const size_t index = (closeBits_ & 3) == 3 ? 1 : 0;
  if (index < stripButtons_.size()) {
    painter.drawPixmap(button.topLeft(), stripButtons_[index]);
  } else {
    // Without the program's picture the button still shows, as a plain cross.
    painter.setPen(QPen(Qt::white, 1.5));
    // While pressed, the cross moves one pixel right and down.
    const QRect r = button.adjusted(3, 3, -3, -3).translated((closeBits_ & 3) == 3 ? QPoint(1, 1) : QPoint());
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
  }
}

// Chooses Qt's X11 backend when both display systems are offered, because Wayland does not let a
// program place its windows at screen positions or grab the pointer freely, and the bars need
// both. It must run before the QApplication is built, which is when Qt reads the variable. A
// platform the user has named is kept.
void PreferX11UnderWayland() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen && *chosen) return;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland && *wayland && x11 && *x11) ::setenv("QT_QPA_PLATFORM", "xcb", 0);
}

}  // namespace player
