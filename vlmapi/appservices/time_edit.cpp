/*
 * A minutes-and-seconds field made of two frameless line edits with a painted colon between them.
 * The functions in TimeEditRules parse, format and lay out plain values, and the widget feeds them
 * the edits' texts and its font metrics. An event filter on both edits screens typed characters,
 * moves the focus between them and normalizes the pair when one loses it. At the end, a
 * mutex-guarded table maps a class name to a factory, so RegisterTimeEditClass has to run before
 * CreateRegisteredControl can find the control.
 */
#include "vlmapi/time_edit.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <mutex>

#include "vlmimg/ux_theme.h"

namespace vlmapi {

using vlmimg::RECT;

namespace TimeEditRules {

// Skips blanks, takes one sign and reads digits up to the first other character: "12ab" gives 12,
// while "" and "abc" give 0.
long long LeadingNumber(const std::string& text) {
  const std::string head = text.substr(0, 31);
  size_t i = 0;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
  bool negative = false;
  if (i < head.size() && (head[i] == '-' || head[i] == '+')) negative = head[i++] == '-';
  long long value = 0;
  // Clamping at every digit keeps the product far inside long long and lets callers narrow the
  // result to int without loss.
  for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) value = std::min<long long>(value * 10 + (head[i] - '0'), INT_MAX);
  return negative ? -value : value;
}

// Carries whole minutes out of the seconds: "1" and "75" become 2 and 15. Negative input counts as
// 0, and the seconds end up between 0 and 59.
TimeValue Normalize(const std::string& minutesText, const std::string& secondsText) {
  long long m = std::max(0LL, LeadingNumber(minutesText));
  long long s = std::max(0LL, LeadingNumber(secondsText));
  if (s >= 60) {
    m += s / 60;
    s %= 60;
  }
  // The carry can lift the minutes past INT_MAX although each part was clamped on its own, hence
  // the second clamp.
  return TimeValue{int(std::min<long long>(m, INT_MAX)), int(s)};
}

std::string Format(const TimeValue& v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", v.minutes, v.seconds);
  return buf;
}

// Text without a colon is taken as seconds alone: "90" gives {"0", "90"}, and "3:5" gives {"3",
// "05"}.
std::pair<std::string, std::string> SplitSetText(const std::string& text) {
  char m[32], s[32];
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    std::snprintf(s, sizeof s, "%02d", int(LeadingNumber(text)));
    return {"0", s};
  }
  std::snprintf(m, sizeof m, "%d", int(LeadingNumber(text.substr(0, colon))));
  std::snprintf(s, sizeof s, "%02d", int(LeadingNumber(text.substr(colon + 1))));
  return {m, s};
}

// One byte stays reserved for the terminator: a buffer of 4 turns "12:34" into "12:".
std::string CopyForBuffer(const std::string& text, int bufferSize) {
  if (bufferSize <= 0) return {};
  return text.substr(0, size_t(bufferSize - 1));
}

// One range covers the digits and the colon because ':' directly follows '9' in the character
// codes.
bool AcceptsChar(char16_t ch) { return ch == u'\b' || (ch >= u'0' && ch <= u':'); }

// A colon jumps from any position, a digit only when the caret stands, without a selection, right
// after the second character. Typing 1 and 2 into an empty field therefore moves on at the 2.
bool JumpsToSeconds(char16_t ch, const std::string& minutesText, int selStart, int selEnd) {
  if (ch == u':') return true;
  return ch >= u'0' && ch <= u'9' && minutesText.size() >= 2 && selStart == selEnd && selStart == 2;
}

// Works leftwards from the right edge r, with w the width of two digits, h the line height and c
// the colon's width. For r = 100, w = 14, h = 16, c = 4, the seconds span 79 to 97, the colon
// starts at 75 and ends at 79, and the minutes span 57 to 75.
Layout Compute(int r, int w, int h, int c) {
  Layout out;
  out.seconds = RECT{r - w - 7, 3, r - w - 7 + w + 4, 3 + h + 2};
  out.colonX = r - c - (w + 4) - 3;
  out.minutes = RECT{out.colonX - (w + 4), 3, out.colonX, 3 + h + 2};
  return out;
}

}  // namespace TimeEditRules

CTimeEdit::CTimeEdit(QWidget* parent, bool readOnly)
    : QWidget(parent), minutes_(new QLineEdit("0", this)), seconds_(new QLineEdit("00", this)), readOnly_(readOnly) {
  minutes_->setAlignment(Qt::AlignRight);
  for (QLineEdit* child : {minutes_, seconds_}) {
    child->setFrame(false);
    child->setReadOnly(readOnly);
    // The frame paints the field; the edits only carry the digits.
    QPalette pal = child->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    child->setPalette(pal);
    child->setContentsMargins(0, 0, 0, 0);
    // Keys, clicks and focus changes of the edits reach eventFilter before the edits handle them.
    child->installEventFilter(this);
  }
  if (parent) setFont(parent->font());
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(nullptr);
  // Needed even when no font change event has triggered a layout, for instance without a parent.
  Relayout();
}

CTimeEdit::~CTimeEdit() = default;

namespace {

// QLineEdit lines its text up by its alignment only while the text and the cursor fit inside its
// line (its rectangle less a 2-pixel margin on each side). Two digits in an edit that is two
// digits and 4 pixels wide do not, and Qt then scrolls them by the cursor, a pixel either way. A
// line that reaches far out on the side away from the colon always fits, and Qt then puts the
// text at fixed insets from the colon's side: a left-aligned text starts after the margin, a
// right-aligned one ends before the margin, the cursor and Qt's one pixel of rounding.
constexpr int kLineEditMargin = 2;

// Room for any number of minutes an int holds, and then some.
int FarReach(const QFontMetrics& fm) {
  return fm.horizontalAdvance(QStringLiteral("00000000000")) + 4 * kLineEditMargin;
}

int RightAlignedTextInset(const QWidget* edit) {
  return kLineEditMargin + edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit) + 1;
}

}  // namespace

void CTimeEdit::Relayout() {
  const QFontMetrics fm(font());
  const auto l = TimeEditRules::Compute(width(), fm.horizontalAdvance("99"), fm.height(), fm.horizontalAdvance(":"));
  const int reach = FarReach(fm);
  // A negative margin widens the edit's line beyond its rectangle, to the left for the minutes and
  // to the right for the seconds.
  minutes_->setTextMargins(-reach, 0, 0, 0);
  seconds_->setTextMargins(0, 0, -reach, 0);
  // The minutes end where the colon starts and the seconds start where it ends, as "4:07" reads
  // in one line of text.
  minutes_->setGeometry(vlmimg::ToQRect(l.minutes).translated(RightAlignedTextInset(minutes_), 0));
  // The shift cancels the margin Qt puts before a left-aligned text, so the first digit starts
  // right at the colon's end.
  seconds_->setGeometry(vlmimg::ToQRect(l.seconds).translated(-kLineEditMargin, 0));
  // paintEvent draws the colon at this position, so a repaint has to follow each change.
  colonX_ = l.colonX;
  update();
}

// Formatting the pair and splitting it again gives the seconds their leading zero. Format writes a
// colon every time, so the search cannot fail.
void CTimeEdit::NormalizeChildren() {
  const TimeValue v = TimeEditRules::Normalize(minutes_->text().toStdString(), seconds_->text().toStdString());
  const std::string text = TimeEditRules::Format(v);
  const size_t colon = text.find(':');
  minutes_->setText(QString::fromStdString(text.substr(0, colon)));
  seconds_->setText(QString::fromStdString(text.substr(colon + 1)));
}

// Sixty or more seconds stay visible as given until GetText, or a loss of focus with
// normalizeOnLeave set, carries them into the minutes.
void CTimeEdit::SetText(const std::string& text) {
  const auto [m, s] = TimeEditRules::SplitSetText(text);
  minutes_->setText(QString::fromStdString(m));
  seconds_->setText(QString::fromStdString(s));
}

// Reading also rewrites what the user sees, because the edits are normalized first.
std::string CTimeEdit::GetText() {
  NormalizeChildren();
  return TimeEditRules::Format(
      TimeEditRules::Normalize(minutes_->text().toStdString(), seconds_->text().toStdString()));
}

// Returns the number of characters copied, without the terminator. A null buffer or a size below 1
// gives 0, but the edits have been normalized by then.
int CTimeEdit::GetText(char* buffer, int bufferSize) {
  const std::string copied = TimeEditRules::CopyForBuffer(GetText(), bufferSize);
  if (!buffer || bufferSize <= 0) return 0;
  std::copy(copied.begin(), copied.end(), buffer);
  buffer[copied.size()] = '\0';
  return int(copied.size());
}

// The terminator is not counted, so a buffer for the whole text needs one byte more.
int CTimeEdit::GetTextLength() { return int(GetText().size()); }

void CTimeEdit::SetReadOnly(bool readOnly) {
  // Kept beside the edits' own flags because FilterChar and paintEvent consult it.
  readOnly_ = readOnly;
  minutes_->setReadOnly(readOnly);
  seconds_->setReadOnly(readOnly);
  update();
}

// The focus has to move first: the other edit's FocusOut handler may rewrite both texts, and
// setText would drop a selection made earlier.
void CTimeEdit::SelectAllIn(QLineEdit* child) {
  child->setFocus(Qt::OtherFocusReason);
  child->selectAll();
}

// True keeps the character from the edit, false lets the edit process it. Backspace and accepted
// characters in the seconds take the second way.
bool CTimeEdit::FilterChar(QLineEdit* child, char16_t ch) {
  if (!TimeEditRules::AcceptsChar(ch)) return true;  // swallowed
  if (ch == u'\b' || child != minutes_ || !isEnabled() || readOnly_) return false;
  // The character lands first (replacing a selection), then the jump is decided.
  child->insert(QString(QChar(ch)));
  // After the insertion nothing is selected, so the caret serves as both start and end of the
  // selection.
  const int caret = child->cursorPosition();
  if (TimeEditRules::JumpsToSeconds(ch, child->text().toStdString(), caret, caret)) SelectAllIn(seconds_);
  return true;
}

bool CTimeEdit::eventFilter(QObject* watched, QEvent* event) {
  auto* child = qobject_cast<QLineEdit*>(watched);
  if (child != minutes_ && child != seconds_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusOut: {
      if (normalizeOnLeave) NormalizeChildren();
      // Qt has already recorded the new focus holder when FocusOut arrives, so a move between the
      // two edits does not count as leaving. No holder at all does.
      QWidget* next = QApplication::focusWidget();
      if (next != this && next != minutes_ && next != seconds_ && onKillFocus) onKillFocus();
      return false;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!child->isEnabled()) return false;
      // With a selection, the arrow key stays with the edit, which first collapses the selection;
      // only a bare caret at the end crosses over.
      if (key->key() == Qt::Key_Right && child == minutes_ && !child->hasSelectedText() &&
          child->cursorPosition() == child->text().size()) {
        SelectAllIn(seconds_);
        return true;
      }
      if (key->key() == Qt::Key_Left && child == seconds_ && !child->hasSelectedText() && child->cursorPosition() == 0) {
        SelectAllIn(minutes_);
        return true;
      }
      const QString text = key->text();
      // Backspace is not printable and needs its own test. Keys without a single printable
      // character, such as the arrows, go on to the edit.
      if (text.size() == 1 && (text[0].isPrint() || text[0] == u'\b')) return FilterChar(child, text[0].unicode());
      return false;
    }
    case QEvent::MouseButtonPress:
      // The first click is swallowed, since the edit would otherwise place the caret and lose the
      // selection. Later clicks position the caret as usual.
      if (!child->hasFocus()) {
        SelectAllIn(child);
        return true;
      }
      return false;
    default: return false;
  }
}

void CTimeEdit::paintEvent(QPaintEvent*) {
  QPainter p(this);
  RECT client = vlmimg::FromQRect(rect());
  vlmimg::HTHEME theme = vlmimg::UxIsAppThemed() ? vlmimg::UxOpenThemeData(this, u"Edit") : nullptr;
  if (theme) {
    const int state = !isEnabled() ? vlmimg::kEditDisabled : readOnly_ ? vlmimg::kEditReadOnly : vlmimg::kEditNormal;
    // The parent's background has to be down first, because it shows through the transparent parts
    // of the theme's frame.
    if (vlmimg::UxIsThemeBackgroundPartiallyTransparent(theme, 1, state)) vlmimg::UxDrawThemeParentBackground(this, &p, &client);
    vlmimg::UxDrawThemeBackground(theme, &p, 1, state, &client, nullptr);
  } else {
    p.fillRect(rect(), vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_BTNSHADOW)));
    // Leaves a border of 2 pixels in the shadow colour from the fill before.
    p.fillRect(rect().adjusted(2, 2, -2, -2),
               vlmimg::ToQColor(vlmimg::GetSysColor(!isEnabled() || readOnly_ ? vlmimg::COLOR_BTNFACE : vlmimg::COLOR_WINDOW)));
  }
  p.setFont(font());
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
  // drawText expects the baseline: 3 is the top of the edits, and 1 centres a line of height h in
  // edits that are h + 2 high.
  p.drawText(QPoint(colonX_, 3 + QFontMetrics(font()).ascent() + 1), ":");
  if (theme) vlmimg::UxCloseThemeData(theme);
}

void CTimeEdit::resizeEvent(QResizeEvent*) { Relayout(); }

void CTimeEdit::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // Relayout measures with this widget's font, so the edits must carry the same one.
    minutes_->setFont(font());
    seconds_->setFont(font());
    Relayout();
  }
  QWidget::changeEvent(event);
}

void CTimeEdit::focusInEvent(QFocusEvent*) { SelectAllIn(minutes_); }

void CTimeEdit::mousePressEvent(QMouseEvent*) { SelectAllIn(minutes_); }

namespace {
using Factory = QWidget* (*)(QWidget*, bool);
// Built on first use; callers hold g_classesLock while they work with the table.
std::map<std::string, std::pair<unsigned short, Factory>>& Classes() {
  static std::map<std::string, std::pair<unsigned short, Factory>> classes;
  return classes;
}
std::mutex g_classesLock;
}  // namespace

// Registering again returns the number from the first call. Numbers count up from 0xC000 by table
// size, so the first entry gets 0xC000.
unsigned short RegisterTimeEditClass() {
  std::lock_guard<std::mutex> lock(g_classesLock);
  auto& classes = Classes();
  auto it = classes.find("VelTimeEdit");
  if (it != classes.end()) return it->second.first;
  const auto atom = static_cast<unsigned short>(0xC000 + classes.size());
  classes["VelTimeEdit"] = {atom, [](QWidget* parent, bool readOnly) -> QWidget* { return new CTimeEdit(parent, readOnly); }};
  return atom;
}

// A null or unregistered name gives null.
QWidget* CreateRegisteredControl(const char* className, QWidget* parent, bool readOnly) {
  if (!className) return nullptr;
  Factory factory = nullptr;
  {
    // The lock covers the lookup alone. The factory runs after its release, so a constructor that
    // uses the table cannot deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_classesLock);
    auto it = Classes().find(className);
    if (it == Classes().end()) return nullptr;
    factory = it->second.second;
  }
  return factory(parent, readOnly);
}

}  // namespace vlmapi
