/*
 * Sizes, places, draws, animates and hides a small tooltip window, and works out where tips about
 * the tray icon belong. ShowTip stores text, cover, options and anchor; Place turns them into a
 * rectangle through TextExtent, TipSize and PlaceTip, and paintEvent draws by the same margins, so
 * layout and painting must change together. The state the rest hangs on is shown_: it flips at
 * once in ShowTip and HideTip, while the window may stay visible until the closing animation ends.
 * While a tip is shown, a timer hands cursor and clock to HideTimerTick, which leaves the decision
 * to TipTimerHides. The anchor functions supply a point and options for ShowTip, and the hover
 * countdown keeps its own state apart from the window.
 */
#include "tray_tip_window.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>
#include <QtWidgets/qdrawutil.h>
#include <chrono>
#include <algorithm>
#include <cstdlib>

namespace player {

namespace {

// Inside the raised edge: 5 pixels at the left and right, 2 at the top and bottom.
constexpr int kTextMarginX = 5;
constexpr int kTextMarginY = 2;
// The cover sits 2 pixels below the top margin; the text starts 4 pixels right of its frame.
constexpr int kCoverDown = 2;
constexpr int kCoverGap = 4;

// A steady clock, so that setting the system time neither cuts a tip short nor keeps it up.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A point outside every screen falls back to the primary one; with no screen at all a fixed size
// keeps PlaceTip working.
QRect ScreenAt(QPoint global) {
  QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// ---- Models -------------------------------------------------------------------------------------

QSize TipSize(QSize textExtent, bool hasText, QSize coverSize) {
  // A text of 100 x 30 gives 110 x 34. With a 64 x 64 cover, framed to 66 x 66, the width grows to
  // 110 + 66 + 8 = 184 and the height to max(34, 77) = 77.
  QSize size = hasText ? textExtent + QSize(2 * kTextMarginX, 2 * kTextMarginY) : QSize(3, 0);
  if (!coverSize.isEmpty()) {
    const QSize framed = coverSize + QSize(2, 2);
    size.rwidth() += framed.width() + 8;
    size.setHeight(std::max(size.height(), framed.height() + 11));
  }
  return size;
}

QString WrapTipText(const QString& text, const QFontMetrics& metrics, int maxWidth, int maxLines) {
  QStringList lines;
  // At least eight average characters wide, so a tiny or negative limit does not chop the text
  // into single letters.
  maxWidth = std::max(maxWidth, metrics.averageCharWidth() * 8);
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString rest = paragraph;
    while (metrics.horizontalAdvance(rest) > maxWidth) {
      // The longest head that fits, ended at the last blank in it when there is one.
      int fit = 1;
      while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= maxWidth) ++fit;
      // The look goes one character past the fitting head, so a blank right after a word that just
      // fits still counts. A blank at index 0 does not, as it would give an empty line. Since fit
      // is at least 1, the rest shrinks on each pass and the loop ends.
      const int blank = rest.left(fit + 1).lastIndexOf(QLatin1Char(' '));
      const int cut = blank > 0 ? blank : fit;
      lines << rest.left(cut);
      rest = rest.mid(cut).trimmed();
    }
    lines << rest;
  }
  // A maxLines of 0 or less means no limit. The ellipsis is added before eliding, so it appears
  // even when the last kept line is short, and the result still fits maxWidth.
  if (maxLines > 0 && lines.size() > maxLines) {
    lines = lines.mid(0, maxLines);
    lines.back() = metrics.elidedText(lines.back() + QStringLiteral(" \u2026"), Qt::ElideRight, maxWidth);
  }
  return lines.join(QLatin1Char('\n'));
}

QRect PlaceTip(QSize size, QPoint anchor, int options, const QRect& screen) {
  QRect rect(QPoint(anchor.x(), 0), size);
  if (options & kTipTopLeftAtAnchor) {
    rect.moveTop(anchor.y());
  } else if (options & kTipAboveAnchor) {
    // A QRect's bottom is its last row, so the tip ends on the row just above the anchor.
    rect.moveBottom(anchor.y() - 1);
  } else {
    rect.moveTop(anchor.y() + kTipBelowCursor);
    // On a screen with bottom row 1079, a tip 40 tall at anchor y 1040 would cover rows 1056 to
    // 1095; it is moved to end at 1039 instead.
    if (rect.bottom() > screen.bottom()) rect.moveBottom(anchor.y() - 1);
  }
  // Back onto the screen; the left and top edges win over the right and bottom ones.
  if (rect.right() > screen.right() - 2) rect.moveRight(screen.right() - 2);
  if (rect.left() < screen.left()) rect.moveLeft(screen.left());
  if (rect.bottom() > screen.bottom()) rect.moveBottom(screen.bottom());
  if (rect.top() < screen.top()) rect.moveTop(screen.top());
  return rect;
}

TipAnchor TrayTipAnchor(const QRect& iconGeometry, const QRect& screen, const QRect& available) {
  const int right = screen.right();
  // The icon tells which panel it sits in: one in the lower half of the screen is in a panel at
  // the bottom, and the tip goes above it.
  if (!iconGeometry.isEmpty()) {
    // The 3 in these options is kTipHideAtTime | kTipHideOnButton. The tip's left edge starts at
    // the icon's right end; PlaceTip then pushes it back from the screen's edge.
    if (iconGeometry.center().y() > screen.center().y())
      return {QPoint(iconGeometry.right(), iconGeometry.top()), kTipAboveAnchor | 3};
    return {QPoint(iconGeometry.right(), iconGeometry.bottom() + 1), kTipTopLeftAtAnchor | 3};
  }
  // Taken only when the available area is cut at the top and reaches the bottom; with panels at
  // both ends the tip goes to the lower one.
  if (available.isValid() && available.top() > screen.top() && available.bottom() >= screen.bottom())
    return {QPoint(right, available.top()), kTipTopLeftAtAnchor | 3};
  // One row past the available area: if that ends at row 1039, the anchor is 1040 and a tip above
  // it ends exactly at 1039.
  const int bottom = available.isValid() ? available.bottom() + 1 : screen.bottom() + 1;
  return {QPoint(available.isValid() ? available.right() : right, bottom), kTipAboveAnchor | 3};
}

TipAnchor HoverTipAnchor(QPoint cursor, const QRect& iconGeometry, const QRect& screen) {
  const QPoint reach(kTipBelowCursor, kTipBelowCursor);
  const QRect icon = iconGeometry.isEmpty() ? QRect(cursor - reach, cursor + reach) : iconGeometry;
  // The icon rectangle is never empty here, so TrayTipAnchor returns before it reads the available
  // area and an empty one will do.
  TipAnchor anchor = TrayTipAnchor(icon, screen, QRect());
  // Only the placement bits are kept. Without kTipHideAtTime the tip stays for as long as the
  // pointer rests.
  anchor.options = (anchor.options & (kTipTopLeftAtAnchor | kTipAboveAnchor)) | kTipHideOnButton | kTipHideOnLeave;
  return anchor;
}

bool TipTimerHides(int options, QPoint cursor, QPoint cursorAtShow, std::int64_t nowMs, std::int64_t hideAtMs) {
  if (options & kTipHideOnLeave) {
    // Each axis is checked by itself: a move of 2 pixels keeps the tip, one of 3 hides it.
    if (std::abs(cursor.x() - cursorAtShow.x()) > kTipLeaveDistance ||
        std::abs(cursor.y() - cursorAtShow.y()) > kTipLeaveDistance)
      return true;
  }
  return (options & kTipHideAtTime) && nowMs >= hideAtMs;
}

void TrayHoverCountdown::Start(QPoint cursor) {
  last_ = origin_ = cursor;
  count_ = 4;
}

TrayHoverCountdown::Step TrayHoverCountdown::Tick(QPoint cursor) {
  // A still tick leaves last_ alone, so a slow drift adds up until it counts as a move. From 4,
  // three still ticks answer kCount and the fourth kShowTip; further still ticks would answer
  // kShowTip again, so the caller has to stop ticking.
  if (std::abs(cursor.x() - last_.x()) < 2 && std::abs(cursor.y() - last_.y()) < 2) {
    if (--count_ > 0) return Step::kCount;
    return Step::kShowTip;
  }
  last_ = cursor;
  // Measured from origin_, not from the last point, so many small moves cannot carry the count
  // along indefinitely. After kStop a new count needs Start.
  if (std::abs(cursor.x() - origin_.x()) < 8 && std::abs(cursor.y() - origin_.y()) < 8) {
    count_ = 4;
    return Step::kRestart;
  }
  return Step::kStop;
}

// ---- The window ---------------------------------------------------------------------------------

CTrayTipWnd::CTrayTipWnd()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);  // it paints every pixel itself
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  resize(100, 100);
  clock = &SteadyMs;
  // The desktop's tooltip animation: a fade where it fades tooltips, else a slide.
  animate_ = QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
  // Without fade_, an enabled animation is the slide made with a mask.
  fade_ = animate_ && QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
  hideTimer_ = new QTimer(this);
  hideTimer_->setInterval(kTipHideTimerMs);
  QObject::connect(hideTimer_, &QTimer::timeout, this, [this] { HideTimerTick(QCursor::pos(), clock()); });
}

CTrayTipWnd::~CTrayTipWnd() = default;

// Cached until changeEvent drops it, so that measuring and painting use the same font.
const QFont& CTrayTipWnd::TipFont() {
  if (!fontMade_) {
    font_ = QToolTip::font();
    fontMade_ = true;
  }
  return font_;
}

QSize CTrayTipWnd::TextExtent() const {
  const QFontMetrics metrics(fontMade_ ? font_ : QToolTip::font());
  const QStringList lines = text_.split('\n');
  int width = 0;
  // Measured with tabs expanded, as paintEvent draws them; the height uses the same line spacing
  // as its steps.
  for (const QString& line : lines)
    width = std::max(width, metrics.boundingRect(QRect(0, 0, 4000, 400), Qt::TextExpandTabs, line).width());
  return {width, static_cast<int>(lines.size()) * metrics.lineSpacing()};
}

void CTrayTipWnd::Place() {
  // Fills the font cache first, because TextExtent is const and cannot do it.
  TipFont();
  const QSize size = TipSize(TextExtent(), !text_.isEmpty(), cover_.isNull() ? QSize() : cover_.size());
  setGeometry(PlaceTip(size, anchor_, options_, ScreenAt(anchor_)));
}

bool CTrayTipWnd::ShowTip(QWidget* owner, int x, int y, const std::string& text, const QPixmap* cover, int options) {
  owner_ = owner;
  cover_ = cover ? *cover : QPixmap();
  options_ = options;
  // Each call starts the eight seconds and the resting spot of the cursor anew, also for a tip
  // already on screen.
  hideAt_ = clock() + kTipLifeMs;
  text_ = QString::fromStdString(text);
  if (!hideTimer_->isActive()) hideTimer_->start();
  anchor_ = QPoint(x, y);
  cursorAtShow_ = QCursor::pos();
  Place();
  const bool wasHidden = !shown_;
  shown_ = true;
  if (wasHidden && animate_) {
    Animate(true);
  } else {
    // A tip that is up is refilled without an animation. One still running is stopped midway,
    // which does not emit finished, so opacity and mask are reset here.
    if (animation_) animation_->stop();
    setWindowOpacity(1.0);
    clearMask();
    show();
    raise();
    repaint();
  }
  return true;
}

bool CTrayTipWnd::HideTip() {
  if (!shown_) return false;
  // Cleared before Animate, since the finished handler hides the window only when shown_ is false.
  shown_ = false;
  hideTimer_->stop();
  cover_ = QPixmap();
  if (animate_ && isVisible()) {
    Animate(false);
  } else {
    hide();
  }
  return true;
}

void CTrayTipWnd::SetTipText(const std::string& text) {
  const QString next = QString::fromStdString(text);
  // The hide time, cursor spot and options stay as they were, so a text that changes every second
  // does not prolong the tip.
  if (next == text_) return;
  text_ = next;
  if (!shown_) return;
  Place();
  repaint();
}

void CTrayTipWnd::Animate(bool showing) {
  if (!animation_) {
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kTipAnimationMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      const double v = value.toDouble();
      if (fade_) {
        setWindowOpacity(v);
      } else {
        // A slide from the top down: more of the tip is uncovered at each step.
        setMask(QRegion(0, 0, width(), std::max(1, static_cast<int>(height() * v))));
      }
    });
    // Serves both directions: after showing it only removes the effect, after hiding it also takes
    // the window off the screen.
    QObject::connect(animation_, &QVariantAnimation::finished, this, [this] {
      clearMask();
      setWindowOpacity(1.0);
      if (!shown_) hide();
    });
  }
  animation_->stop();
  animation_->setDirection(showing ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
  // Opacity or mask is set before show(), else the whole tip would flash up before the first step.
  if (showing) {
    if (fade_) setWindowOpacity(0.0);
    else setMask(QRegion(0, 0, width(), 1));
    show();
    raise();
  }
  animation_->start();
}

bool CTrayTipWnd::hideTimerRunning() const { return hideTimer_->isActive(); }

void CTrayTipWnd::HideTimerTick(QPoint cursor, std::int64_t nowMs) {
  // HideTip stops the timer itself; this covers a tick that arrives for a tip already hidden.
  if (!shown_) {
    hideTimer_->stop();
    return;
  }
  if (TipTimerHides(options_, cursor, cursorAtShow_, nowMs, hideAt_)) HideTip();
}

void CTrayTipWnd::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (options_ & kTipHideOnButton) HideTip();
}

void CTrayTipWnd::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // When the press has already begun the hiding, shown_ is false and this does nothing.
  if (options_ & kTipHideOnButton) HideTip();
}

void CTrayTipWnd::changeEvent(QEvent* event) {
  // The desktop's fonts changed: the next layout takes the new one.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) fontMade_ = false;
  QWidget::changeEvent(event);
}

void CTrayTipWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette palette = QToolTip::palette();
  const QRect all = rect();
  painter.fillRect(all, palette.color(QPalette::ToolTipBase));
  qDrawWinPanel(&painter, all, palette, false);

  int textLeft = kTextMarginX;
  if (!cover_.isNull()) {
    // For a 64-pixel cover the frame spans x 3 to 68 and the text starts at 73. In the 184-pixel
    // tip of TipSize's sums that leaves 184 - 73 - 5 = 106 for a text of 100.
    const QRect frame(kTextMarginX - 2, kTextMarginY + kCoverDown, cover_.width() + 2, cover_.height() + 2);
    qDrawShadePanel(&painter, frame, palette, true, 1);
    painter.drawPixmap(frame.left() + 1, frame.top() + 1, cover_);
    textLeft = frame.right() + 1 + kCoverGap;
  }
  if (text_.isEmpty()) return;
  painter.setFont(TipFont());
  painter.setPen(palette.color(QPalette::ToolTipText));
  const QRect textRect(textLeft, kTextMarginY, all.width() - textLeft - kTextMarginX, all.height() - 2 * kTextMarginY);
  // Each line ends in an ellipsis where the tip is narrower than the screen would need.
  const QFontMetrics metrics(TipFont());
  const QStringList lines = text_.split('\n');
  int y = textRect.top();
  for (const QString& line : lines) {
    const QString shown = metrics.horizontalAdvance(line) > textRect.width()
                              ? metrics.elidedText(line, Qt::ElideRight, textRect.width(), Qt::TextExpandTabs)
                              : line;
    painter.drawText(QRect(textRect.left(), y, textRect.width(), metrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextDontClip, shown);
    y += metrics.lineSpacing();
  }
}

}  // namespace player
