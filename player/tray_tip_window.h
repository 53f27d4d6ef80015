#pragma once
// CTrayTipWnd: the player's own tooltip window. A frameless stay-on-top window that shows a text
// (several lines, tabs expanded), optionally with the disc's cover at its left, placed beside an
// anchor point and moved back onto the screen. It never takes the focus. It hides by itself as its
// show options say: after eight seconds, on any button over it, or once the cursor left the spot
// where it was when the tip came up. The tray icon's tip, the new-disc and new-track tips and the
// value tips of the tray menu's panes all use it.
//
// The numbers (size, placement, hide rules, where a taskbar tip goes, the hover countdown over the
// icon) are plain functions and small models below, tested without a window.
#include <QFontMetrics>
#include <QPixmap>
#include <QPointer>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;
class QVariantAnimation;

namespace player {

// Show options of a tip.
inline constexpr int kTipHideAtTime = 1;       // hide eight seconds after it was shown
inline constexpr int kTipHideOnButton = 2;     // hide on any button pressed or released over it
inline constexpr int kTipHideOnLeave = 4;      // hide once the cursor left the spot it was at
inline constexpr int kTipTopLeftAtAnchor = 0x1000;
inline constexpr int kTipAboveAnchor = 0x2000;

inline constexpr int kTipHideTimer = 11;
inline constexpr int kTipHideTimerMs = 100;
inline constexpr int kTipLifeMs = 8000;
inline constexpr int kTipAnimationMs = 150;
// How far the cursor may move from where it was at show time (option 4), and how far below a
// cursor anchor a tip goes.
inline constexpr int kTipLeaveDistance = 2;
inline constexpr int kTipBelowCursor = 16;

// ---- Models -------------------------------------------------------------------------------------

// The outer size of a tip: the text's extent plus 10 x 4 (3 x 0 without text); a cover (its size
// with a one-pixel frame on each side) widens it by its width + 8 and makes it at least its
// height + 11 tall.
QSize TipSize(QSize textExtent, bool hasText, QSize coverSize);
// The tip's rectangle for an anchor: top-left at the anchor (0x1000), ending at it (0x2000), else
// 16 pixels below it or, when it would reach the screen's bottom, ending at it; then moved back
// onto the screen (right edge at most 2 pixels inside, left, bottom and top inside).
QRect PlaceTip(QSize size, QPoint anchor, int options, const QRect& screen);

// A long text made into lines for a tip: each line broken at word ends (inside a word where one
// word is wider) to at most maxWidth; more than maxLines lines end in an ellipsis on the last.
QString WrapTipText(const QString& text, const QFontMetrics& metrics, int maxWidth, int maxLines);

// Where a tip about the tray goes: at the right end of the panel that holds the icon, above a
// panel at the bottom (0x2003) and below any other (0x1003). The icon's geometry stands for the
// panel; without it, the edge where the screen's available area is cut off does; a screen with no
// panel at all is treated as one at the bottom.
struct TipAnchor {
  QPoint point;
  int options = 0;
};
TipAnchor TrayTipAnchor(const QRect& iconGeometry, const QRect& screen, const QRect& available);
// Where the tip of the pointer resting on the icon goes: beside the icon as a tray tip goes, so
// that it never covers the icon it tells about (a tip hung from the pointer would cover the icon
// of a panel at the bottom), with the hover tip's options (hide on a click and when the pointer
// leaves). Without the icon's geometry, a square of 32 pixels around the pointer stands for it.
TipAnchor HoverTipAnchor(QPoint cursor, const QRect& iconGeometry, const QRect& screen);

// What the hide timer decides at a tick.
bool TipTimerHides(int options, QPoint cursor, QPoint cursorAtShow, std::int64_t nowMs, std::int64_t hideAtMs);

// The countdown while the pointer rests on the tray icon: started by a move onto the icon, ticked
// every quarter of the double-click time. The tip shows on the fourth tick in a row with the
// pointer still (less than 2 pixels moved); a move within 8 pixels of where it started restarts
// the count, a larger one ends it.
class TrayHoverCountdown {
 public:
  enum class Step { kCount, kShowTip, kRestart, kStop };
  void Start(QPoint cursor);
  Step Tick(QPoint cursor);
  QPoint lastPoint() const { return last_; }
  int remaining() const { return count_; }

 private:
  QPoint last_;
  QPoint origin_;
  int count_ = 0;
};

// ---- The window ---------------------------------------------------------------------------------

class CTrayTipWnd : public QWidget {
 public:
  CTrayTipWnd();
  ~CTrayTipWnd() override;

  // Shows (or moves and refills) the tip: owner (not owned, may be null), anchor in screen
  // coordinates, the text ("\n" starts a line), the cover (null: none) and the show options.
  bool ShowTip(QWidget* owner, int x, int y, const std::string& text, const QPixmap* cover, int options);
  // Hides a visible tip; false when it was hidden already.
  bool HideTip();
  // A new text for a tip on screen (placed again and repainted at once).
  void SetTipText(const std::string& text);

  // One tick of the hide timer with the given cursor and time (the timer passes the real ones).
  void HideTimerTick(QPoint cursor, std::int64_t nowMs);
  bool hideTimerRunning() const;
  bool isShown() const { return shown_; }
  const QString& text() const { return text_; }
  int options() const { return options_; }
  QPoint anchor() const { return anchor_; }
  QPoint cursorAtShow() const { return cursorAtShow_; }
  std::int64_t hideAtMs() const { return hideAt_; }
  bool hasCover() const { return !cover_.isNull(); }
  QWidget* tipOwner() const { return owner_; }
  // The clock of the hide time (milliseconds of a steady clock); tests put in theirs.
  std::function<std::int64_t()> clock;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QSize TextExtent() const;
  void Place();
  void Animate(bool show);
  const QFont& TipFont();

  QTimer* hideTimer_ = nullptr;
  QVariantAnimation* animation_ = nullptr;
  bool animate_ = false;
  bool fade_ = false;
  QPixmap cover_;
  QString text_;
  int options_ = 0;
  QPoint anchor_;
  QPoint cursorAtShow_;
  std::int64_t hideAt_ = 0;
  bool shown_ = false;
  QFont font_;
  bool fontMade_ = false;
  QPointer<QWidget> owner_;  // may go while the tip shows
};

}  // namespace player
