/*
 * Draws and runs two popup bars: one shows the play position and seeks in the track, the other
 * holds three mixer sliders. Free functions convert between track frames (75 a second) or slider
 * values (0 to 0xFFFF), pixels and tip text, and both panes draw and hit-test through them.
 * Positions arrive through OnPosition, and a seek goes to the host once, on release. Slider values
 * go to the mixer during the drag and are read back after each write. The mixer port lives from
 * CreateBar to DestroyBar, and mouse capture is released only by the pane that took it.
 */
#include "menu_panes.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>

#include "plat/resources/resources.h"
#include "tray_tip_window.h"

namespace player {

// ---- Ports --------------------------------------------------------------------------------------

namespace {

// Adapts the main window to the SeekHost port by forwarding each call. It holds only a reference,
// so the window has to outlive the adapter.
class MainWindowSeekHost : public SeekHost {
 public:
  explicit MainWindowSeekHost(CMainDlg& window) : window_(window) {}
  void AddPositionListener(IPositionListener* listener) override { window_.AddPositionListener(listener); }
  void RemovePositionListener(IPositionListener* listener) override { window_.RemovePositionListener(listener); }
  void SeekInTrack(int frames) override { window_.SeekInTrack(frames); }

 private:
  CMainDlg& window_;
};

}  // namespace

std::unique_ptr<SeekHost> MakeMainWindowSeekHost(CMainDlg& window) {
  return std::make_unique<MainWindowSeekHost>(window);
}

// ---- Models -------------------------------------------------------------------------------------

SeekTicks SeekTicksFor(int trackFrames) {
  // Spacing and major are frame counts, and major is a multiple of spacing in each row, so long
  // ticks fall on drawn ticks. A 3 minute track (13500 frames) gets a tick every 375 frames (5
  // seconds), 37 in all, with long ones at 0, 4500, 9000 and 13500. Without a track the 5 minute
  // scale of 22500 stands in, so the length is never 0.
  SeekTicks ticks;
  ticks.length = trackFrames > 0 ? trackFrames : 22500;
  const int l = ticks.length;
  if (l <= 22500) ticks = {l, 375, 4500};
  else if (l <= 45000) ticks = {l, 1125, 4500};
  else if (l <= 90000) ticks = {l, 2250, 4500};
  else if (l < 180001) ticks = {l, 4500, 45000};
  else ticks = {l, 9000, 45000};
  return ticks;
}

int SeekTickX(int frames, int grooveLeft, int grooveWidth, int length) {
  if (length <= 0) return grooveLeft;
  // The width less one puts the last frame on the groove's last pixel: with left 8 and width 224,
  // frames equal to length give 8 + 223 = 231. The product is formed in 64 bits because frames
  // times pixels can exceed an int.
  return grooveLeft + static_cast<int>(static_cast<long long>(frames) * (grooveWidth - 1) / length);
}

int SeekPositionAt(int x, int clientWidth, int trackFrames) {
  // The usable span starts at x = 7 and is 17 pixels shorter than the client. In a 240 pixel
  // client it is 223, so x = 118 in a 13500 frame track gives 111 * 13500 / 223 = 6719. Points
  // outside the span clamp to the start or end of the track, which lets a drag run past the edges.
  const int span = clientWidth - 17;
  if (span <= 0) return 0;
  const int clamped = std::clamp(x - 7, 0, span);
  return static_cast<int>(static_cast<long long>(clamped) * trackFrames / span);
}

QString SeekTipText(int frames) {
  // 4500 frames make a minute and 75 a second, both rounded down: 6719 gives "1:29".
  return QStringLiteral("%1:%2").arg(frames / 4500).arg((frames / 75) % 60, 2, 10, QLatin1Char('0'));
}

SeekTimes SeekTimesFor(int shownFrames, int trackFrames) {
  // This test must come before the clamp, whose upper bound may not lie below its lower one.
  if (trackFrames <= 0) return {QStringLiteral("-:--"), QStringLiteral("-:--")};
  return {SeekTipText(std::clamp(shownFrames, 0, trackFrames)), SeekTipText(trackFrames)};
}

QSize SeekPaneSize(int lineHeight) { return {240, kSeekBarHeight + std::max(0, lineHeight)}; }

unsigned SliderValueAt(int y, MixerPort::Control control, bool snap) {
  // Five rows around the middle snap to exactly 0x8000, because one pixel is worth about 819 units
  // and the centre would otherwise be hard to hit. Volume has no centre position and doesn't snap.
  if (snap && control != MixerPort::kVolume && y >= 47 && y <= 51) return 0x8000;
  // Row 89 is 0 and each row above adds 65536 / 80. Row 49 gives 40 * 65536 / 80 = 0x8000, and row
  // 9 gives 65536, which the clamp brings down to 0xFFFF.
  const long long value = static_cast<long long>(89 - y) * 65536 / 80;
  return static_cast<unsigned>(std::clamp<long long>(value, 0, 0xFFFF));
}

int SliderThumbY(unsigned value, int grooveBottom) { return grooveBottom - static_cast<int>(value * 80 / 65536); }

QString SliderTipText(MixerPort::Control control, unsigned value) {
  if (control == MixerPort::kVolume) return QStringLiteral("%1 %").arg(value * 100 / 0xFFFF);
  // Maps 0 to 0xFFFF onto -100 to +100, so 0x8000 gives 100 - 100 and reads "+0 %". A negative
  // number brings its own sign, hence the empty prefix.
  const int change = static_cast<int>(value * 200 / 0xFFFF) - 100;
  return QStringLiteral("%1%2 %").arg(change < 0 ? "" : "+").arg(change);
}

unsigned SliderDefault(MixerPort::Control control) { return control == MixerPort::kVolume ? 0 : 0x8000; }

QSize MixerPaneLayout::ClientSize() const { return {2 + 3 * pitch, 97 + labelHeight}; }

QRect MixerPaneLayout::SliderRect(int control) const {
  // Both corners are inclusive, so a slider is pitch - 2 wide and two pixels separate it from the
  // next. Those gaps belong to no slider, and SliderAt returns -1 there.
  return QRect(QPoint(2 + pitch * control, 3), QPoint(pitch * (control + 1) - 1, 94));
}

QRect MixerPaneLayout::LabelRect(int control) const { return QRect(2 + pitch * control, 95, pitch - 2, labelHeight); }

int MixerPaneLayout::SliderAt(QPoint client) const {
  for (int c = 0; c < 3; ++c)
    if (SliderRect(c).contains(client)) return c;
  return -1;
}

int MixerPaneLayout::TipX(int control) const { return pitch * (control + 1) + 4; }

MixerPaneLayout MixerPaneLayoutFor(QSize widestName) {
  MixerPaneLayout layout;
  if (widestName.width() <= 0) return layout;
  // The pitch only grows. The 6 extra pixels leave the label, which is pitch - 2 wide, 4 pixels
  // more than the widest name.
  layout.pitch = std::max(layout.pitch, widestName.width() + 6);
  layout.labelHeight = widestName.height() + 2;
  return layout;
}

// This and the SliderAt below use a default layout, so they match a pane only while its names
// haven't widened the pitch.
QRect SliderRect(int control) { return MixerPaneLayout{}.SliderRect(control); }

int SliderAt(QPoint client) { return MixerPaneLayout{}.SliderAt(client); }

// ---- Seek pane ----------------------------------------------------------------------------------

namespace {

// The border, the groove and its inside of a seek pane of the given client size (exclusive right
// and bottom edges as the pane's drawing is described).
QRect BorderRect(QSize client) { return QRect(QPoint(3, 4), QPoint(client.width() - 4, client.height() - 4)); }
// Inclusive corners again: a 240 pixel client gives columns 8 to 231 and the two rows 20 and 21.
QRect GrooveInside(QSize client) { return QRect(QPoint(8, 20), QPoint(client.width() - 9, 21)); }

void DrawRaisedBox(QPainter& painter, const QRect& box, const QPalette& pal) {
  qDrawWinButton(&painter, box, pal, false, &pal.brush(QPalette::Button));
  qDrawShadeRect(&painter, box.adjusted(2, 3, -2, -3), pal, true, 1);
}

}  // namespace

CDirectTrackPane::CDirectTrackPane(SeekHost* host) : host_(host) {
  SetStrip(true);
  SetAutoHide(true);
  SetBackBuffer(true);
  SetCaption(plat::LoadString(IDS_SEEK_PANE_CAPTION));
  // The host keeps a pointer to this pane until the destructor removes it, so a host that is given
  // must outlive the pane.
  if (host_) host_->AddPositionListener(this);
}

CDirectTrackPane::~CDirectTrackPane() {
  if (host_) host_->RemovePositionListener(this);
}

QSize CDirectTrackPane::CalcSize() { return SeekPaneSize(QFontMetrics(font()).height()); }

SeekTimes CDirectTrackPane::times() const {
  // A dragPosition_ of 0 or more overrides the played position; -1 means there is no override.
  return SeekTimesFor(dragPosition_ >= 0 ? dragPosition_ : position_, length_);
}

void CDirectTrackPane::Draw(QPainter& painter, const QRect&) {
  const QPalette& pal = palette();
  const QSize client = ClientRect().size();
  painter.fillRect(QRect(QPoint(0, 0), client), pal.color(QPalette::Button));
  qDrawShadeRect(&painter, BorderRect(client), pal, true, 1);
  const QRect inside = GrooveInside(client);
  qDrawWinPanel(&painter, inside.adjusted(-2, -2, 2, 2), pal, true);
  painter.fillRect(inside, pal.color(QPalette::Base));

  const int shown = dragPosition_ >= 0 ? dragPosition_ : position_;
  if (length_ > 0) {
    // The fill follows position_ even during a drag, while the thumb below follows the mouse, so
    // the user sees both where playback is and where it would go.
    const int played = SeekTickX(position_, inside.left(), inside.width(), length_) - inside.left();
    painter.fillRect(QRect(inside.left(), inside.top(), played, inside.height()), pal.color(QPalette::Highlight));
  }
  // With no track this still yields a scale, drawn in the disabled colour and without a thumb.
  const SeekTicks ticks = SeekTicksFor(length_);
  painter.setPen(length_ > 0 ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText));
  for (int t = 0; t <= ticks.length; t += ticks.spacing) {
    const int x = SeekTickX(t, inside.left(), inside.width(), ticks.length) - 1;
    const bool major = t % ticks.major == 0;
    painter.drawLine(x, inside.top() - (major ? 11 : 7), x, inside.top() - 6);
    painter.drawLine(x, inside.bottom() + 1 + 5, x, inside.bottom() + 1 + 6);
  }
  if (length_ > 0) {
    const int x = SeekTickX(shown, inside.left(), inside.width(), length_);
    DrawRaisedBox(painter, QRect(QPoint(x - 3, inside.top() - 9), QPoint(x + 6, inside.bottom() + 9)), pal);
  }
  // Where the thumb is and how long the track is, under the bar at its two ends.
  const SeekTimes now = times();
  // Starts 5 pixels above the end of the bar area, which keeps the text line inside the border's
  // lower edge.
  const QRect line(inside.left(), kSeekBarHeight - 5, inside.width(), client.height() - kSeekBarHeight);
  painter.setFont(font());
  painter.setPen(length_ > 0 ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText));
  painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, now.elapsed);
  painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, now.total);
}

void CDirectTrackPane::OnPosition(int framesIntoTrack, int trackFrames) {
  // A new length means another track. A drag position counts frames of the old one, so it is
  // dropped and nothing is sought.
  if (trackFrames != length_) {
    length_ = trackFrames;
    position_ = framesIntoTrack;
    dragPosition_ = -1;
    if (dragging_) {
      dragging_ = false;
      DestroyTip();
    }
    InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
    return;
  }
  if (framesIntoTrack != position_) {
    position_ = framesIntoTrack;
    InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
  }
  // The thumb stays where a finished drag left it until this first notice after it.
  if (!dragging_ && dragPosition_ >= 0) {
    dragPosition_ = -1;
    InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
  }
}

void CDirectTrackPane::ShowValueTip() {
  if (length_ <= 0 || dragPosition_ < 0) return;
  const int width = ClientRect().width();
  // The reverse of SeekPositionAt, rounded down: frame 6719 of 13500 in a 240 pixel client gives 7
  // + 110 = 117. The guard above also keeps the division from a zero length.
  const QPoint at = ClientToScreen(QPoint(7 + (width - 17) * dragPosition_ / length_, 20));
  TipWindow()->ShowTip(this, at.x(), at.y(), SeekTipText(dragPosition_).toStdString(), nullptr, 0);
}

void CDirectTrackPane::mousePressEvent(QMouseEvent* event) {
  if (BarMousePress(event)) return;
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  if (event->button() != Qt::LeftButton || length_ <= 0 || !BorderRect(ClientRect().size()).contains(client)) return;
  dragging_ = true;
  dragPosition_ = position_;
  // Capture may already be held, in which case it isn't this drag's to release. tookCapture_
  // records that the grab was made here.
  if (!HasCapture()) {
    grabMouse();
    tookCapture_ = true;
  }
  const int at = SeekPositionAt(client.x(), ClientRect().width(), length_);
  if (at != dragPosition_) {
    dragPosition_ = at;
    InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
  }
  ShowValueTip();
}

void CDirectTrackPane::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    BarMouseMove(event);
    return;
  }
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  const int at = SeekPositionAt(client.x(), ClientRect().width(), length_);
  if (at == dragPosition_) return;
  dragPosition_ = at;
  InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
  ShowValueTip();
}

void CDirectTrackPane::mouseReleaseEvent(QMouseEvent* event) {
  if (BarMouseRelease(event) || !dragging_ || event->button() != Qt::LeftButton) return;
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  dragPosition_ = SeekPositionAt(client.x(), ClientRect().width(), length_);
  dragging_ = false;
  InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
  // dragging_ is already false here, so a position notice sent from inside this call counts as the
  // first after the drag and frees the thumb. Otherwise the thumb waits at the dropped position
  // for the next notice instead of jumping back.
  if (host_) host_->SeekInTrack(dragPosition_);
  DestroyTip();
  if (tookCapture_ && QWidget::mouseGrabber() == this) releaseMouse();
  tookCapture_ = false;
}

void CDirectTrackPane::OnCaptureLost(QWidget* taker) {
  CPopupBar::OnCaptureLost(taker);
  // A drag cut short is dropped without a seek. After a normal release dragging_ is false, so
  // losing the grab then leaves the held thumb alone.
  if (!dragging_) return;
  dragging_ = false;
  dragPosition_ = -1;
  tookCapture_ = false;
  DestroyTip();
  InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
}

// ---- Mixer pane ---------------------------------------------------------------------------------

CVolCtrlPane::CVolCtrlPane(MixerFactory mixer) : makeMixer_(std::move(mixer)) {
  SetStrip(true);
  SetAutoHide(true);
  SetBackBuffer(true);
  SetCaption(plat::LoadString(IDS_MIXER_PANE_CAPTION));
  const QFontMetrics metrics(font());
  QSize widest(0, 0);
  for (int c = 0; c < 3; ++c) {
    // The three names are consecutive string ids in the order of MixerPort::Control.
    names_[c] = QString::fromStdString(plat::LoadString(IDS_MIXER_SLIDER_NAMES + static_cast<plat::UINT>(c)));
    if (!names_[c].isEmpty()) widest = widest.expandedTo(metrics.size(Qt::TextSingleLine, names_[c]));
  }
  layout_ = MixerPaneLayoutFor(widest);
}

QString CVolCtrlPane::note() const {
  return mixerOpen() ? QString() : QString::fromStdString(plat::LoadString(IDS_MIXER_NONE));
}

CVolCtrlPane::~CVolCtrlPane() { CloseMixer(); }

bool CVolCtrlPane::CreateBar(QWidget* owner) {
  if (!CPopupBar::CreateBar(owner)) return false;
  // The mixer is open exactly while the pane's window exists.
  mixer_ = makeMixer_ ? makeMixer_() : nullptr;
  controls_ = 0;
  // The callback captures this pane, so the port has to be closed before the pane goes. If Open
  // fails the port is discarded, and the pane still opens, with its sliders greyed and the note
  // shown.
  if (mixer_ && !mixer_->Open([this] { OnMixerChange(); })) mixer_.reset();
  if (mixer_) {
    for (int c = 0; c < 3; ++c)
      if (mixer_->HasControl(static_cast<MixerPort::Control>(c))) controls_ |= 1 << c;
  }
  ReadValues();
  return true;
}

void CVolCtrlPane::DestroyBar() {
  // The drag ends first, while the window still exists to release the mouse, close the tip and
  // repaint.
  EndDrag();
  CloseMixer();
  CPopupBar::DestroyBar();
}

void CVolCtrlPane::CloseMixer() {
  if (!mixer_) return;
  mixer_->Close();
  mixer_.reset();
}

bool CVolCtrlPane::ReadValues() {
  bool changed = false;
  for (int c = 0; c < 3; ++c) {
    const auto control = static_cast<MixerPort::Control>(c);
    unsigned value = SliderDefault(control);
    // A mixer gone or failing leaves the slider at its default.
    if (!mixer_ || !hasControl(c) || !mixer_->Read(control, &value)) value = SliderDefault(control);
    // Keeps value * 80 / 65536 at 79 or less, so the thumb stays within the groove.
    value = std::min(value, 0xFFFFu);
    if (value != values_[c]) {
      values_[c] = value;
      changed = true;
    }
  }
  return changed;
}

void CVolCtrlPane::WriteValue(int control, unsigned value) {
  if (!mixer_ || !hasControl(control) || value == values_[control]) return;
  mixer_->Write(static_cast<MixerPort::Control>(control), value);
  // Reads back what the mixer made of the value, which may differ from what was written.
  // Repainting is left to the caller.
  ReadValues();
}

void CVolCtrlPane::OnMixerChange() {
  // A card that went away takes its controls with it: the sliders grey instead of looking usable.
  int controls = 0;
  if (mixer_) {
    for (int c = 0; c < 3; ++c)
      if (mixer_->HasControl(static_cast<MixerPort::Control>(c))) controls |= 1 << c;
  }
  const bool lost = controls != controls_;
  if (lost) {
    controls_ = controls;
    // dragged_ is the control's index plus one, with 0 for no drag.
    if (dragged_ != 0 && !hasControl(dragged_ - 1)) EndDrag();
  }
  // ReadValues must stand first: with the operands swapped, a changed control set would skip the
  // reading and leave old values on the sliders. Despite its name, lost is also true when a
  // control appears.
  if (ReadValues() || lost) InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
}

void CVolCtrlPane::ShowValueTip() {
  if (dragged_ == 0) return;
  const int c = dragged_ - 1;
  const QPoint at = geometry().topLeft() + QPoint(layout_.TipX(c), 87 - static_cast<int>(values_[c] * 80 / 65536));
  TipWindow()->ShowTip(this, at.x(), at.y(), SliderTipText(static_cast<MixerPort::Control>(c), values_[c]).toStdString(),
                       nullptr, 0);
}

void CVolCtrlPane::EndDrag() {
  if (dragged_ == 0) return;
  // Cleared before the mouse is released, so that an OnCaptureLost caused by the release finds no
  // drag and returns here at once.
  dragged_ = 0;
  if (tookCapture_ && QWidget::mouseGrabber() == this) releaseMouse();
  tookCapture_ = false;
  DestroyTip();
  InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
}

void CVolCtrlPane::mousePressEvent(QMouseEvent* event) {
  if (BarMousePress(event) || event->button() != Qt::LeftButton) return;
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  const int c = layout_.SliderAt(client);
  // A greyed slider takes no drag and shows no value: there is nothing to set.
  if (c < 0 || !sliderUsable(c)) return;
  dragged_ = c + 1;
  if (!HasCapture()) {
    grabMouse();
    tookCapture_ = true;
  }
  WriteValue(c, SliderValueAt(client.y(), static_cast<MixerPort::Control>(c), true));
  // Repaints even when the value stayed the same, because the dragged slider's fill changes to the
  // highlight colour.
  InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
  ShowValueTip();
}

void CVolCtrlPane::mouseMoveEvent(QMouseEvent* event) {
  if (dragged_ == 0) {
    BarMouseMove(event);
    return;
  }
  const int c = dragged_ - 1;
  const unsigned before = values_[c];
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  WriteValue(c, SliderValueAt(client.y(), static_cast<MixerPort::Control>(c), true));
  // Compares the values read back, so a move the mixer rounds to the same value neither repaints
  // nor moves the tip.
  if (values_[c] != before) {
    InvalidateClient(QRect(QPoint(0, 0), CalcSize()));
    ShowValueTip();
  }
}

void CVolCtrlPane::mouseReleaseEvent(QMouseEvent* event) {
  if (BarMouseRelease(event) || dragged_ == 0 || event->button() != Qt::LeftButton) return;
  const int c = dragged_ - 1;
  const QPoint client = ScreenToClient(event->globalPosition().toPoint());
  WriteValue(c, SliderValueAt(client.y(), static_cast<MixerPort::Control>(c), true));
  EndDrag();
}

void CVolCtrlPane::OnCaptureLost(QWidget* taker) {
  CPopupBar::OnCaptureLost(taker);
  // Another widget may hold the capture now, so EndDrag must not release it. Values written so far
  // stay, since each move has already reached the mixer.
  tookCapture_ = false;
  EndDrag();
}

void CVolCtrlPane::Draw(QPainter& painter, const QRect&) {
  const QPalette& pal = palette();
  const QRect client(QPoint(0, 0), ClientRect().size());
  painter.fillRect(client, pal.color(QPalette::Button));
  painter.setFont(font());
  for (int c = 0; c < 3; ++c) {
    const bool usable = sliderUsable(c);
    const QColor ink = usable ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText);
    const QRect r = layout_.SliderRect(c).adjusted(1, 1, -1, -1);
    qDrawShadeRect(&painter, r, pal, true, 1);
    const int cx = r.left() + r.width() / 2;
    const QRect groove(QPoint(cx - 3, r.top() + 2), QPoint(cx + 2, r.bottom() - 2));
    qDrawWinPanel(&painter, groove, pal, true);
    const QRect inside(QPoint(groove.left() + 2, groove.top() + 3), QPoint(groove.right() - 2, groove.bottom() - 3));
    painter.setPen(ink);
    // One tick every 4 rows, from 9 to 85, is 20 ticks, each step worth a twentieth of the range.
    for (int y = r.top() + 5; y <= r.bottom() - 5; y += 4) {
      painter.drawLine(r.left() + 5, y, groove.left() - 5, y);
      painter.drawLine(groove.right() + 5, y, r.right() - 5, y);
    }
    if (usable) {
      // The inside ends at row 88, so the base passed is 89, the row SliderValueAt reads as 0. The
      // value 0x8000 puts the thumb at 49; 0 puts it at 89, where the fill below is empty.
      const int y = SliderThumbY(values_[c], inside.bottom() + 1);
      painter.fillRect(QRect(QPoint(inside.left(), y), QPoint(inside.right(), inside.bottom())),
                       pal.color(dragged_ == c + 1 ? QPalette::Highlight : QPalette::Dark));
      DrawRaisedBox(painter, QRect(QPoint(r.left() + 3, y - 5), QPoint(r.right() - 3, y + 4)), pal);
    }
    if (layout_.labelHeight > 0) {
      painter.setPen(ink);
      painter.drawText(layout_.LabelRect(c), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, names_[c]);
    }
  }
  const QString text = note();
  if (text.isEmpty()) return;
  // Without a mixer, a note over the greyed sliders says why nothing moves.
  const QRect sliders(layout_.SliderRect(0).topLeft(), layout_.SliderRect(2).bottomRight());
  // The sliders are 92 rows high, so 26 come off above and below, leaving a centred box of 40.
  const QRect box = sliders.adjusted(4, sliders.height() / 2 - 20, -4, -(sliders.height() / 2 - 20));
  painter.fillRect(box, pal.color(QPalette::Button));
  qDrawShadeRect(&painter, box, pal, false, 1);
  painter.setPen(pal.color(QPalette::WindowText));
  painter.drawText(box.adjusted(3, 2, -3, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
}

}  // namespace player
