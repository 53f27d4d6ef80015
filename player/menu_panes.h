#pragma once
// The two panes the tray menu opens instead of submenus: the seek pane (a position bar over the
// current track that seeks when dragged) and the mixer pane (volume, bass and treble sliders).
// Both are popup bars with a tear-off strip, auto-hide when docked and a back buffer, so the user
// can keep them on screen.
//
// The panes reach the player and the sound card through two small ports (the main window and the
// desktop's mixer in the program, fakes in tests); the numbers that place ticks, thumbs and values
// are plain functions below.
#include <QString>
#include <functional>
#include <memory>

#include "main_dlg.h"
#include "popup_bar.h"

namespace player {

// Captions of the panes (language library).
inline constexpr plat::UINT IDS_SEEK_PANE_CAPTION = 5648;
inline constexpr plat::UINT IDS_MIXER_PANE_CAPTION = 5001;
// The names under the mixer pane's sliders (volume, bass, treble) and its note without a mixer.
inline constexpr plat::UINT IDS_MIXER_SLIDER_NAMES = 8770;
inline constexpr plat::UINT IDS_MIXER_NONE = 8773;

// ---- Ports --------------------------------------------------------------------------------------

// What the seek pane needs of the player.
class SeekHost {
 public:
  virtual ~SeekHost() = default;
  // The host calls a new listener at once with the current values.
  virtual void AddPositionListener(IPositionListener* listener) = 0;
  virtual void RemovePositionListener(IPositionListener* listener) = 0;
  virtual void SeekInTrack(int frames) = 0;
};
std::unique_ptr<SeekHost> MakeMainWindowSeekHost(CMainDlg& window);

// The speaker line of the sound card: volume, bass and treble as 0 to 0xFFFF.
class MixerPort {
 public:
  enum Control : int { kVolume = 0, kBass = 1, kTreble = 2 };
  virtual ~MixerPort() = default;
  // False when there is no mixer or no speaker line; the pane then works without one.
  virtual bool Open(std::function<void()> changed) = 0;
  virtual void Close() = 0;
  virtual bool HasControl(Control control) = 0;
  virtual bool Read(Control control, unsigned* value) = 0;
  virtual bool Write(Control control, unsigned value) = 0;
};
using MixerFactory = std::function<std::unique_ptr<MixerPort>()>;

// ---- Models -------------------------------------------------------------------------------------

// Tick spacing of the seek pane for a track length in frames (0: no track, drawn as 22500).
struct SeekTicks {
  int length = 0;  // the length the ticks are spread over
  int spacing = 0;
  int major = 0;
};
SeekTicks SeekTicksFor(int trackFrames);
// x of a position on a groove (left edge and width of its inside).
int SeekTickX(int frames, int grooveLeft, int grooveWidth, int length);
// The position of a client x on a pane of the given width.
int SeekPositionAt(int x, int clientWidth, int trackFrames);
// "m:ss" of a position in frames.
QString SeekTipText(int frames);
// What the seek pane writes under its bar: the time into the track the thumb shows, and the
// track's length; "-:--" for both while no track is known.
struct SeekTimes {
  QString elapsed;
  QString total;
  bool operator==(const SeekTimes&) const = default;
};
SeekTimes SeekTimesFor(int shownFrames, int trackFrames);
// The seek pane's client size: the bar of 240 x 36, and a line of times under it.
inline constexpr int kSeekBarHeight = 36;
QSize SeekPaneSize(int lineHeight);

// The value of a client y on a slider; bass and treble snap to the centre for y 47 to 51 when
// snapping.
unsigned SliderValueAt(int y, MixerPort::Control control, bool snap);
// The y of a value's thumb on a groove whose bottom is at grooveBottom.
int SliderThumbY(unsigned value, int grooveBottom);
// "80 %" for the volume, "+0 %" for bass and treble.
QString SliderTipText(MixerPort::Control control, unsigned value);
// The value a slider shows without a mixer or without its control.
unsigned SliderDefault(MixerPort::Control control);
// Where the mixer pane's sliders and their names go. Each slider has a column as wide as its name
// needs (at least 30 pixels); the names stand in a row under the sliders.
struct MixerPaneLayout {
  int pitch = 30;        // a slider's column
  int labelHeight = 0;   // the row of names (0: none)
  QSize ClientSize() const;
  QRect SliderRect(int control) const;
  QRect LabelRect(int control) const;
  int SliderAt(QPoint client) const;  // -1 none
  // x of a value tip, 5 pixels right of the slider's column.
  int TipX(int control) const;
};
MixerPaneLayout MixerPaneLayoutFor(QSize widestName);
// The slider under a client point (-1 none) and a slider's rectangle, with no names.
int SliderAt(QPoint client);
QRect SliderRect(int control);

// ---- The panes ----------------------------------------------------------------------------------

class CDirectTrackPane : public CPopupBar, public IPositionListener {
 public:
  explicit CDirectTrackPane(SeekHost* host);
  ~CDirectTrackPane() override;

  QSize CalcSize() override;
  void Draw(QPainter& painter, const QRect& update) override;
  void OnPosition(int framesIntoTrack, int trackFrames) override;
  // The times written under the bar now.
  SeekTimes times() const;

  int length() const { return length_; }
  int position() const { return position_; }
  int dragPosition() const { return dragPosition_; }
  bool dragging() const { return dragging_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void OnCaptureLost(QWidget* taker) override;

 private:
  void ShowValueTip();
  SeekHost* host_;
  int length_ = 0;
  int position_ = 0;
  int dragPosition_ = -1;
  bool dragging_ = false;
  bool tookCapture_ = false;
};

class CVolCtrlPane : public CPopupBar {
 public:
  explicit CVolCtrlPane(MixerFactory mixer);
  ~CVolCtrlPane() override;

  QSize CalcSize() override { return layout_.ClientSize(); }
  void Draw(QPainter& painter, const QRect& update) override;
  bool CreateBar(QWidget* owner) override;
  void DestroyBar() override;

  unsigned value(int control) const { return values_[control]; }
  bool hasControl(int control) const { return (controls_ & (1 << control)) != 0; }
  bool mixerOpen() const { return mixer_ != nullptr; }
  // A slider works (and shows a thumb) only over a mixer that has its control; the others are
  // greyed, since a thumb at the bottom would read as a muted card.
  bool sliderUsable(int control) const { return mixerOpen() && hasControl(control); }
  const MixerPaneLayout& layout() const { return layout_; }
  const QString& sliderName(int control) const { return names_[control]; }
  // The note the pane shows over its greyed sliders without a mixer; empty while there is one.
  QString note() const;
  int dragged() const { return dragged_; }  // 0 none, 1 volume, 2 bass, 3 treble
  // The mixer reported a change: read the values again, repaint when one changed.
  void OnMixerChange();
  void CloseMixer();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void OnCaptureLost(QWidget* taker) override;

 private:
  bool ReadValues();
  void WriteValue(int control, unsigned value);
  void ShowValueTip();
  void EndDrag();
  MixerFactory makeMixer_;
  QString names_[3];
  MixerPaneLayout layout_;
  std::unique_ptr<MixerPort> mixer_;
  unsigned values_[3] = {0, 0x8000, 0x8000};
  int controls_ = 0;  // bit per control the line has
  int dragged_ = 0;
  bool tookCapture_ = false;
};

}  // namespace player
