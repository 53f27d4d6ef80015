/*
 * Draws and runs a combo box with a flat frame on top of QComboBox. Painting is split in two: the
 * widget gathers state, geometry and text into a Paint, and the FlatComboLook functions turn that
 * into pixels without knowing the widget. Hover, focus and popup changes only request a repaint,
 * and the state is worked out afresh in paintEvent. An editable box gets its own edit child, which
 * has to be put back into the text area whenever Qt lays the box out. Wheel and key input is
 * rerouted so that it suits both the open and the closed list.
 */
#include "vlmapi/flat_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <cstdlib>

#include "vlmimg/draw_helpers.h"

namespace vlmapi {

using vlmimg::GetListColor;
using vlmimg::GetSysColor;
using vlmimg::RECT;
using vlmimg::ToQColor;

namespace FlatComboLook {

// The order of the tests is the priority: a disabled box never looks hot, and an open list wins
// over hover and focus.
State StateOf(bool enabled, bool droppedDown, bool hover, bool focused) {
  if (!enabled) return State::kDisabled;
  if (droppedDown) return State::kDroppedDown;
  if (hover || focused) return State::kHot;
  return State::kNormal;
}

// Right and bottom edges are exclusive. For a client of 0,0,100,20 and an arrow width of 17, inner
// is 1,1,99,19, the button spans x 83 to 99 and the text 1 to 82. Column 82 between them stays
// free for the dividing line that the hot look draws.
Geometry Layout(const RECT& client, int arrowWidth) {
  Geometry g;
  g.outer = client;
  g.inner = {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
  g.button = g.inner;
  g.button.left = g.inner.right - arrowWidth + 1;
  g.text = g.inner;
  g.text.right = g.inner.right - arrowWidth;
  return g;
}

QImage ArrowBitmap() {
  QImage bitmap(kArrowWidth, kArrowHeight, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  // Rows 7, 5, 3 and 1 pixels wide, centred, on rows 3 to 6 counted from 1 at the top.
  for (int row = 0; row < 4; ++row) {
    const int width = 7 - 2 * row;
    const int left = (kArrowWidth - width) / 2;
    for (int x = left; x < left + width; ++x) bitmap.setPixel(x, 2 + row, qRgb(0, 0, 0));
  }
  return bitmap;
}

// Centres the arrow; an odd spare pixel goes to the right or bottom. An arrow 7 wide in an area 16
// wide starts 9 / 2 = 4 pixels in.
QPoint ArrowOrigin(const RECT& area, QSize arrow) {
  return {static_cast<int>(area.left + (area.Width() - arrow.width()) / 2),
          static_cast<int>(area.top + (area.Height() - arrow.height()) / 2)};
}

// Turns wheel deltas into whole notches of 120 and carries the rest over, so that fine-grained
// wheels add up. A remainder of 90 and a delta of 60 make 150: one notch, 30 kept. Division
// truncates towards zero, so -150 gives -1 and keeps -30. With a null remainder the rest is
// dropped.
int WheelNotches(int* remainder, int delta) {
  int rest = (remainder ? *remainder : 0) + delta;
  const int notches = rest / 120;
  rest -= notches * 120;
  if (remainder) *remainder = rest;
  return notches;
}

namespace {

QRect Q(const RECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// A negative amount grows the rectangle, which PaintFlat uses to frame around the text area.
RECT Deflated(RECT r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

void Frame(QPainter* p, const RECT& r, QColor colour) {
  if (r.IsEmpty()) return;
  p->setPen(colour);
  p->setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than the given size each way, so the size
  // is reduced by 1 to keep the frame inside the exclusive right and bottom edges.
  p->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void Fill(QPainter* p, const RECT& r, QColor colour) {
  if (!r.IsEmpty()) p->fillRect(Q(r), colour);
}

// A frame in one colour around a filling in another.
void Box(QPainter* p, const RECT& r, QColor frame, QColor fill) {
  Fill(p, r, fill);
  Frame(p, r, frame);
}

// The bitmap as a mask: its black pixels take the colour, the others leave what is there.
void DrawArrow(QPainter* p, const QImage& bitmap, const RECT& area, QColor colour) {
  QImage arrow(bitmap.size(), QImage::Format_ARGB32);
  arrow.fill(Qt::transparent);
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (qGray(bitmap.pixel(x, y)) < 128) arrow.setPixelColor(x, y, colour);
    }
  }
  p->drawImage(ArrowOrigin(area, arrow.size()), arrow);
}

void DrawText(QPainter* p, const Paint& in) {
  const RECT area = Deflated(in.geometry.text, 2);
  // Empty text also skips the highlight below, so a focused box without a choice shows no
  // selection bar.
  if (area.IsEmpty() || in.text.isEmpty()) return;
  QColor colour = ToQColor(GetSysColor(vlmimg::COLOR_WINDOWTEXT));
  if (in.state == State::kDisabled) {
    colour = ToQColor(GetSysColor(vlmimg::COLOR_GRAYTEXT));
  } else if (in.focused && in.state != State::kDroppedDown) {
    // A focused closed list shows its choice selected.
    Fill(p, area, ToQColor(GetSysColor(vlmimg::COLOR_HIGHLIGHT)));
    colour = ToQColor(GetSysColor(vlmimg::COLOR_HIGHLIGHTTEXT));
  }
  p->save();
  p->setClipRect(Q(area));
  p->setPen(colour);
  p->drawText(Q(area).adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, in.text);
  p->restore();
}

}  // namespace

void PaintFlat(QPainter* p, const Paint& in) {
  const Geometry& g = in.geometry;
  const QColor window = ToQColor(GetSysColor(vlmimg::COLOR_WINDOW));
  const QColor windowText = ToQColor(GetSysColor(vlmimg::COLOR_WINDOWTEXT));
  const QColor face = ToQColor(GetSysColor(vlmimg::COLOR_BTNFACE));
  const QColor grey = ToQColor(GetSysColor(vlmimg::COLOR_GRAYTEXT));
  QColor arrow = windowText;
  switch (in.state) {
    case State::kDisabled:
      Box(p, g.outer, grey, face);
      arrow = grey;
      break;
    case State::kDroppedDown:
    case State::kHot: {
      const QColor pen = ToQColor(GetListColor(0));
      Frame(p, g.outer, pen);
      // Grown by 1, the text box overlaps the outer frame on three sides, and its right side falls
      // on the free column beside the button.
      Box(p, Deflated(g.text, -1), pen, window);
      Fill(p, g.button, ToQColor(GetListColor(1)));
      arrow = in.state == State::kDroppedDown ? window : windowText;
      break;
    }
    case State::kNormal: {
      Frame(p, g.outer, face);
      Frame(p, g.inner, window);
      RECT text = g.text;
      // Takes in the free column, as this state has no dividing line.
      text.right += 1;
      Fill(p, text, window);
      Fill(p, Deflated(g.button, 1), face);
      break;
    }
  }
  if (in.arrow && !in.arrow->isNull()) DrawArrow(p, *in.arrow, g.button, arrow);
  // An edit child draws its own text; painting it here as well would double it.
  if (!in.hasEdit) DrawText(p, in);
}

}  // namespace FlatComboLook

// ---- The edit ------------------------------------------------------------------------------------

CFlatComboEdit::CFlatComboEdit(CFlatComboBox* owner) : owner_(owner) {
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (owner_) owner_->update();
  });
}

void CFlatComboEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (owner_) owner_->update();
}

void CFlatComboEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  update();
  if (owner_) owner_->update();
}

// ---- The combo box -------------------------------------------------------------------------------

CFlatComboBox::CFlatComboBox(QWidget* parent) : QComboBox(parent), arrow_(FlatComboLook::ArrowBitmap()) {
  // Keeps Qt from adding typed text to the list when Enter is pressed.
  setInsertPolicy(QComboBox::NoInsert);
  setMinimumWidth(FlatComboLook::MinimumWidth(ArrowWidth()));
  Attach(this);
}

CFlatComboBox::~CFlatComboBox() {
  // The edit child outlives this part of the object while the widget is taken down.
  if (auto* flatEdit = dynamic_cast<CFlatComboEdit*>(edit_.data())) flatEdit->ForgetOwner();
  Detach();
}

int CFlatComboBox::ArrowWidth() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

FlatComboLook::Geometry CFlatComboBox::CurrentGeometry() const {
  return FlatComboLook::Layout(RECT{0, 0, width(), height()}, ArrowWidth());
}

bool CFlatComboBox::IsDroppedDown() const {
  // A view whose window is the box's own top-level window is not a popup; without that test the
  // list would count as open whenever the dialog is visible.
  const QWidget* popup = view() ? view()->window() : nullptr;
  return popup && popup != window() && popup->isVisible();
}

FlatComboLook::State CFlatComboBox::CurrentState() const {
  const bool focused = hasFocus() || (edit_ && edit_->hasFocus());
  return FlatComboLook::StateOf(isEnabled(), IsDroppedDown(), hover_, focused);
}

void CFlatComboBox::SetFlat(plat::BOOL flat, plat::BOOL redraw) {
  flat_ = flat != plat::FALSE;
  PlaceEdit();
  if (redraw) Repaint();
}

void CFlatComboBox::CreateEditChild() {
  // Makes repeated calls harmless: an edit already in place is kept together with its text.
  if (edit_ && lineEdit() == edit_) return;
  QLineEdit* edit = CreateEdit();
  setLineEdit(edit);
  // Completion is the lookup combo box's own business; Qt's inline completer stays out.
  setCompleter(nullptr);
  setInsertPolicy(QComboBox::NoInsert);
  edit_ = edit;
  // Keys go to the view while the list is open; the filter lets eventFilter hand the editing keys
  // to the edit.
  view()->installEventFilter(this);
  PlaceEdit();
}

QLineEdit* CFlatComboBox::CreateEdit() { return new CFlatComboEdit(this); }

void CFlatComboBox::PreSubclassWindow() {
  // Runs on the Polish event and swaps an edit that Qt made itself for the one from CreateEdit.
  if (isEditable() && lineEdit() != edit_) CreateEditChild();
}

void CFlatComboBox::Repaint() {
  update();
  if (edit_) edit_->update();
}

void CFlatComboBox::PlaceEdit() {
  // Without the flat look, Qt's own placement of the edit stands.
  if (!edit_ || !flat_) return;
  const vlmimg::RECT text = CurrentGeometry().text;
  if (!text.IsEmpty()) edit_->setGeometry(text.left, text.top, text.Width(), text.Height());
}

void CFlatComboBox::UpdateHoverFromCursor() {
  // The pointer may have left the box while the list was open, so hover is read from the cursor
  // position instead of waiting for an enter or leave event.
  const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
  if (inside != hover_) hover_ = inside;
  Repaint();
}

void CFlatComboBox::showPopup() {
  QComboBox::showPopup();
  Repaint();
}

void CFlatComboBox::hidePopup() {
  QComboBox::hidePopup();
  UpdateHoverFromCursor();
}

bool CFlatComboBox::event(QEvent* event) {
  if (event->type() == QEvent::Polish) PreSubclassWindow();
  const bool handled = QComboBox::event(event);
  // Qt places the edit of an editable combo box where its style puts the text; the flat look
  // keeps it in the text area.
  if (event->type() == QEvent::Show) PlaceEdit();
  return handled;
}

void CFlatComboBox::paintEvent(QPaintEvent* event) {
  if (!flat_) {
    QComboBox::paintEvent(event);
    return;
  }
  QPainter painter(this);
  FlatComboLook::Paint paint;
  paint.state = CurrentState();
  paint.geometry = CurrentGeometry();
  paint.arrow = &arrow_;
  paint.hasEdit = edit_ != nullptr;
  paint.focused = hasFocus() || (edit_ && edit_->hasFocus());
  // With no current item the text stays empty, and DrawText then paints nothing.
  if (currentIndex() >= 0) paint.text = currentText();
  FlatComboLook::PaintFlat(&painter, paint);
  hotDrawn_ = paint.state == FlatComboLook::State::kHot || paint.state == FlatComboLook::State::kDroppedDown;
}

void CFlatComboBox::mousePressEvent(QMouseEvent* event) {
  // Only the left button in the flat look is handled here; everything else keeps Qt's behaviour.
  if (!flat_ || event->button() != Qt::LeftButton) {
    QComboBox::mousePressEvent(event);
    return;
  }
  if (!rect().contains(event->position().toPoint())) return;
  setFocus(Qt::MouseFocusReason);
  // A press anywhere in the box toggles the list, not just one on the arrow.
  if (IsDroppedDown()) {
    hidePopup();
  } else {
    showPopup();
  }
  event->accept();
}

void CFlatComboBox::enterEvent(QEnterEvent* event) {
  QComboBox::enterEvent(event);
  hover_ = true;
  Repaint();
}

void CFlatComboBox::leaveEvent(QEvent* event) {
  QComboBox::leaveEvent(event);
  hover_ = false;
  Repaint();
}

void CFlatComboBox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  Repaint();
}

void CFlatComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  Repaint();
}

void CFlatComboBox::wheelEvent(QWheelEvent* event) {
  const int notches = FlatComboLook::WheelNotches(&wheelRemainder_, event->angleDelta().y());
  // Each line is posted, so the scrolling happens after the wheel event, in order.
  const int code = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
  for (int i = 0; i < std::abs(notches); ++i) {
    // One call is queued per notch, so a delta of 240 scrolls two lines up. With this as the
    // context object, Qt drops calls still waiting when the box is destroyed.
    QMetaObject::invokeMethod(this, [this, code] { OnVScroll(code); }, Qt::QueuedConnection);
  }
  event->accept();
}

void CFlatComboBox::OnVScroll(int code) {
  // An open list only scrolls its view; the current choice stays as it is.
  if (IsDroppedDown()) {
    if (QScrollBar* bar = view()->verticalScrollBar()) {
      bar->triggerAction(code == SB_LINEDOWN ? QAbstractSlider::SliderSingleStepAdd
                                             : QAbstractSlider::SliderSingleStepSub);
    }
    return;
  }
  const int next = currentIndex() + (code == SB_LINEDOWN ? 1 : -1);
  // The choice stops at both ends without wrapping. From no choice (-1) a line down selects item
  // 0, and an empty list changes nothing.
  if (next < 0 || next >= count()) return;
  setCurrentIndex(next);
  // setCurrentIndex does not emit the activated signals, which Qt keeps for user choices. The
  // wheel is one, so they are sent by hand, after the index has changed.
  emit activated(next);
  emit textActivated(itemText(next));
}

void CFlatComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  PlaceEdit();
}

// Keys that belong to the edit while the list is open: letters, deletions and moves within the
// text. The list keeps the keys that move in it and those that close it.
static bool IsEditingKey(const QKeyEvent* key) {
  // Shortcuts stay with the list; Shift is not tested, so capitals and Shift+arrow selection still
  // reach the edit.
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
      return true;
    default:
      // Enter and Escape carry control characters or no printable text, and Up and Down carry
      // none, so they fall through to the list.
      return !key->text().isEmpty() && key->text().at(0).isPrint();
  }
}

bool CFlatComboBox::eventFilter(QObject* watched, QEvent* event) {
  // The type first: the view may be on its way out and only a QObject any more.
  const QEvent::Type type = event->type();
  if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && edit_ && watched == view() &&
      IsEditingKey(static_cast<QKeyEvent*>(event))) {
    QApplication::sendEvent(edit_, event);
    // Consumed, so that the view does not also take the letter for its own keyboard search.
    return true;
  }
  return QComboBox::eventFilter(watched, event);
}

void CFlatComboBox::changeEvent(QEvent* event) {
  QComboBox::changeEvent(event);
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
    // The arrow width comes from the style's scroll bar extent, so a new style can move the border
    // between text and button; the minimum width and the edit have to follow.
    setMinimumWidth(FlatComboLook::MinimumWidth(ArrowWidth()));
    PlaceEdit();
  }
  if (event->type() == QEvent::EnabledChange) Repaint();
}

}  // namespace vlmapi
