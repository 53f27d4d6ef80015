// The seek and mixer panes: tick spacing, positions and slider values as numbers, then the panes
// themselves against a fake player and a fake mixer: dragging a slider to a value and back, the
// centre snap of bass and treble, change notices while open, a mixer that disappears or is not
// there, and a seek by dragging the thumb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QToolTip>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "menu_panes.h"
#include "shown_tip.h"
#include "tray_tip_window.h"
#include "vlmtest/ui_support.h"

namespace player {
namespace {

// Checks the panes' arithmetic through free functions, then sends synthetic mouse events to real
// panes and reads back their state, their tips, some painted pixels and what the fakes recorded.
// Input travels from Mouse() through the pane to MixerPort or SeekHost; notices come back through
// the stored changed callback or OnPosition. The fakes' state sits in the fixture or in a host
// declared before the pane, so it outlives the pane that uses it. A pane has to be floated before
// the mouse is used on it, since the mixer is opened with the window.
VLM_USE_QT_APPLICATION();

// ---- Numbers ------------------------------------------------------------------------------------

TEST(SeekPaneNumbersTest, TickSpacingFollowsTheTrackLength) {
  struct Case {
    const char* what;
    int frames;
    int length, spacing, major;
  };
  const Case cases[] = {
      {"no track is drawn as five minutes", 0, 22500, 375, 4500},
      {"a four-minute track: 5 s and 1 min", 18000, 18000, 375, 4500},
      {"up to ten minutes", 45000, 45000, 1125, 4500},
      {"up to twenty minutes", 90000, 90000, 2250, 4500},
      {"a thirty-minute track: 1 min and 10 min", 135000, 135000, 4500, 45000},
      {"forty minutes", 180000, 180000, 4500, 45000},
      {"longer", 180001, 180001, 9000, 45000},
  };
  for (const Case& c : cases) {
    const SeekTicks t = SeekTicksFor(c.frames);
    EXPECT_EQ(t.length, c.length) << c.what;
    EXPECT_EQ(t.spacing, c.spacing) << c.what;
    EXPECT_EQ(t.major, c.major) << c.what;
  }
  // The width counts pixels, so the end of the track lands on the last one: 8 + 224 - 1 = 231.
  EXPECT_EQ(SeekTickX(0, 8, 224, 18000), 8);
  EXPECT_EQ(SeekTickX(18000, 8, 224, 18000), 8 + 223);
}

TEST(SeekPaneNumbersTest, APointMapsToAPositionInsideTheGroove) {
  struct Case {
    int x;
    int frames;
  };
  // The groove starts at x 7 and spans the width less 17, here 240 - 17 = 223 pixels. Points
  // outside it clamp to 0 or to the length; x 107 gives 100 * 18000 / 223 = 8071, rounded down.
  const Case cases[] = {{0, 0}, {7, 0}, {7 + 223, 18000}, {500, 18000}, {7 + 100, 100 * 18000 / 223}};
  for (const Case& c : cases) EXPECT_EQ(SeekPositionAt(c.x, 240, 18000), c.frames) << "x " << c.x;
  // The 74 spare frames fall short of another second and are dropped, not rounded up to 2:06.
  EXPECT_EQ(SeekTipText(2 * 4500 + 5 * 75 + 74), QStringLiteral("2:05"));
}

// A position beyond the length is clamped before it is formatted. Minutes do not carry into hours,
// so 3605 s reads 60:05, and a length of 0 gives dashes for both times, which keeps "no track"
// apart from the start of a track.
TEST(SeekPaneNumbersTest, TheTimesUnderTheBarShowWhereTheThumbIsAndTheTracksLength) {
  struct Case {
    const char* what;
    int shown;
    int length;
    SeekTimes times;
  } cases[] = {
      {"twenty seconds into four minutes", 1500, 18000, {QStringLiteral("0:20"), QStringLiteral("4:00")}},
      {"the start", 0, 18000, {QStringLiteral("0:00"), QStringLiteral("4:00")}},
      {"past the end reads as the end", 36000, 18000, {QStringLiteral("4:00"), QStringLiteral("4:00")}},
      {"an hour and five seconds", 75, 3605 * 75, {QStringLiteral("0:01"), QStringLiteral("60:05")}},
      {"no track", 0, 0, {QStringLiteral("-:--"), QStringLiteral("-:--")}},
  };
  for (const Case& c : cases) EXPECT_EQ(SeekTimesFor(c.shown, c.length), c.times) << c.what;
  EXPECT_EQ(SeekPaneSize(15), QSize(240, 36 + 15)) << "the bar, and a line for the times under it";
}

TEST(MixerPaneNumbersTest, TheColumnsMakeRoomForTheNamesUnderTheSliders) {
  const MixerPaneLayout bare = MixerPaneLayoutFor(QSize(0, 0));
  EXPECT_EQ(bare.ClientSize(), QSize(92, 97)) << "without names: three columns of 30";
  // Both corners are inclusive. Column 1 starts at 2 + 30 = 32 and its slider takes 28 of the 30
  // pixels, which leaves a gap of 2 before the next column.
  EXPECT_EQ(bare.SliderRect(1), QRect(QPoint(32, 3), QPoint(59, 94)));

  const MixerPaneLayout named = MixerPaneLayoutFor(QSize(40, 14));
  // The pitch is the widest name plus 6, so 40 + 6 = 46, and the slider takes 44 of that. The name
  // line adds its text height plus 2 to the pane: 14 + 2 = 16.
  EXPECT_EQ(named.pitch, 46);
  EXPECT_EQ(named.ClientSize(), QSize(2 + 3 * 46, 97 + 16));
  EXPECT_EQ(named.SliderRect(1), QRect(QPoint(48, 3), QPoint(91, 94)));
  for (int c = 0; c < 3; ++c) {
    const QRect label = named.LabelRect(c);
    EXPECT_GT(label.top(), named.SliderRect(c).bottom()) << c << ": under its slider";
    EXPECT_EQ(label.left(), named.SliderRect(c).left()) << c;
    EXPECT_GE(label.width(), 40) << c << ": as wide as the widest name";
    EXPECT_TRUE(QRect(QPoint(0, 0), named.ClientSize()).contains(label)) << c;
  }
  // Slider 0 covers x 2 to 45 and slider 1 starts at 48, so 46 and 47 belong to neither.
  EXPECT_EQ(named.SliderAt(QPoint(47, 50)), -1) << "between two columns";
  EXPECT_EQ(named.SliderAt(QPoint(70, 50)), 1);
  // Slider 0 ends at x 45, and 45 + 5 = 50.
  EXPECT_EQ(named.TipX(0), 50) << "5 pixels right of the column";
  // 10 + 6 = 16 would be narrower than the minimum, so the pitch stays at 30.
  EXPECT_EQ(MixerPaneLayoutFor(QSize(10, 14)).pitch, 30) << "short names keep the narrowest column";
}

TEST(MixerPaneNumbersTest, SliderValuesFollowTheHeightAndBassAndTrebleSnapToTheCentre) {
  struct Case {
    const char* what;
    int y;
    MixerPort::Control control;
    unsigned value;
  };
  // The value is (89 - y) * 65536 / 80, clamped at both ends. At y 9 that is 65536, one more than
  // the range holds, hence 0xFFFF. Bass and treble give 0x8000 for y 47 to 51, two pixels either
  // side of the true centre at 49; the cases at 46 and 52 pin the edges of that band.
  const Case cases[] = {
      {"the bottom", 89, MixerPort::kVolume, 0},
      {"below the bottom", 100, MixerPort::kVolume, 0},
      {"the top", 9, MixerPort::kVolume, 0xFFFF},
      {"the volume does not snap", 47, MixerPort::kVolume, 42 * 65536 / 80},
      {"bass at 47 snaps", 47, MixerPort::kBass, 0x8000},
      {"treble at 51 snaps", 51, MixerPort::kTreble, 0x8000},
      {"bass at 46 does not", 46, MixerPort::kBass, 43 * 65536 / 80},
      {"bass at 52 does not", 52, MixerPort::kBass, 37 * 65536 / 80},
  };
  for (const Case& c : cases) EXPECT_EQ(SliderValueAt(c.y, c.control, true), c.value) << c.what;
  // The inverse of the value formula, with the y of value 0 passed in: 89 - 0x8000 * 80 / 65536 =
  // 89 - 40 = 49.
  EXPECT_EQ(SliderThumbY(0, 89), 89);
  EXPECT_EQ(SliderThumbY(0x8000, 89), 49);
}

TEST(MixerPaneNumbersTest, TipsShowPercentages) {
  // The full value has to read 100, although 65535 * 100 / 65536 rounded down would give 99.
  EXPECT_EQ(SliderTipText(MixerPort::kVolume, 0xFFFF), QStringLiteral("100 %"));
  EXPECT_EQ(SliderTipText(MixerPort::kVolume, 0), QStringLiteral("0 %"));
  // Bass and treble are shown as a signed distance from the centre, so the middle value reads +0
  // and the two ends read -100 and +100.
  EXPECT_EQ(SliderTipText(MixerPort::kBass, 0x8000), QStringLiteral("+0 %"));
  EXPECT_EQ(SliderTipText(MixerPort::kTreble, 0), QStringLiteral("-100 %"));
  EXPECT_EQ(SliderTipText(MixerPort::kTreble, 0xFFFF), QStringLiteral("+100 %"));
  // This free function works on the narrowest columns, whose sliders cover x 2 to 29, 32 to 59 and
  // 62 to 89.
  EXPECT_EQ(SliderAt(QPoint(15, 50)), 0);
  EXPECT_EQ(SliderAt(QPoint(45, 50)), 1);
  EXPECT_EQ(SliderAt(QPoint(75, 50)), 2);
  EXPECT_EQ(SliderAt(QPoint(31, 50)), -1) << "between two sliders";
}

// ---- Fakes --------------------------------------------------------------------------------------

struct FakeMixerState {
  // Kept apart from FakeMixer because the pane owns the mixer it gets from the factory. The test
  // changes and inspects this state while the pane holds the mixer and after it has closed it.
  bool present = true;
  bool failing = false;
  // One bit per control, 1 << Control: 7 offers all three, 1 the volume only, 0 none.
  int controls = 7;
  // Indexed by Control: the volume starts at a quarter, bass and treble at their centre.
  unsigned values[3] = {0x4000, 0x8000, 0x8000};
  // Successful writes in call order, as control and value.
  std::vector<std::pair<int, unsigned>> writes;
  // Set only while the mixer is open. A test calls it by hand to play a change from outside, as
  // the fake does not call it when a value changes.
  std::function<void()> changed;
  int opens = 0, closes = 0;
  bool isOpen = false;
};

class FakeMixer : public MixerPort {
 public:
  explicit FakeMixer(FakeMixerState* s) : s_(s) {}
  // A mixer that is not present refuses to open and stores no callback, but the attempt is still
  // counted.
  bool Open(std::function<void()> changed) override {
    ++s_->opens;
    if (!s_->present) return false;
    s_->changed = std::move(changed);
    s_->isOpen = true;
    return true;
  }
  // Drops the callback, so no later notice can reach a pane that has closed its mixer.
  void Close() override {
    ++s_->closes;
    s_->isOpen = false;
    s_->changed = nullptr;
  }
  bool HasControl(Control c) override { return (s_->controls & (1 << c)) != 0; }
  // On failure the caller's value is left untouched, so the pane has to supply its own default.
  bool Read(Control c, unsigned* value) override {
    if (s_->failing) return false;
    *value = s_->values[c];
    return true;
  }
  // A failed write is not recorded, so an empty list of writes means that none succeeded, not that
  // none was tried.
  bool Write(Control c, unsigned value) override {
    if (s_->failing) return false;
    s_->writes.push_back({c, value});
    s_->values[c] = value;
    return true;
  }

 private:
  FakeMixerState* s_;
};

class FakeSeekHost : public SeekHost {
 public:
  // Reports the current position from inside the call, so a pane that registers in its constructor
  // already knows the track length when the constructor returns.
  void AddPositionListener(IPositionListener* l) override {
    listener = l;
    l->OnPosition(position, length);
  }
  // Forgets the listener only if it is the registered one; a null listener afterwards proves that
  // the pane signed itself off.
  void RemovePositionListener(IPositionListener* l) override {
    if (listener == l) listener = nullptr;
  }
  // Only records the request and sends no position back. A test that needs the notice after a seek
  // calls OnPosition itself.
  void SeekInTrack(int frames) override { seeks.push_back(frames); }
  IPositionListener* listener = nullptr;
  // 1500 frames is 0:20 into a track of 18000 frames, or 4:00.
  int position = 1500;
  int length = 18000;
  std::vector<int> seeks;
};

// Takes a point in client coordinates, the ones the layout and the number tests use, and converts
// it through the screen to the widget coordinates that a Qt event carries. sendEvent runs the
// handler before it returns, so the result can be checked on the next line.
void Mouse(CPopupBar& bar, QEvent::Type type, QPoint client) {
  const QPoint global = bar.ClientToScreen(client);
  // Qt's convention: a move names no button but lists the left one as held, and a release names
  // the left button but no longer lists it.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, bar.mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&bar, &event);
}

// The middle of a mixer pane's slider column (its columns are as wide as the names under them).
int SliderX(const CVolCtrlPane& pane, int control) { return pane.layout().SliderRect(control).center().x(); }

// A pane floating on screen, as after a tear-off.
void Float(CPopupBar& pane) {
  // The window is created before it is shown. The ASSERT macros return without a value, which is
  // why this helper has to be void.
  ASSERT_TRUE(pane.CreateBar(nullptr));
  ASSERT_TRUE(pane.ShowAt(QRect(100, 100, 0, 0), 1));
}

class MenuPanesTest : public ::testing::Test {
 protected:
  // Captions, slider names and the note are compared as English text. If loading fails, the
  // assertion keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
  MixerFactory Factory() {
    // Each call makes a new mixer over the same fixture state, so two panes in one test see the
    // same values and add to the same list of writes.
    return [this] { return std::make_unique<FakeMixer>(&mixer); };
  }
  FakeMixerState mixer;
};

// ---- Mixer pane ---------------------------------------------------------------------------------

TEST_F(MenuPanesTest, TheMixerIsOpenExactlyWhileThePaneHasItsWindow) {
  CVolCtrlPane pane(Factory());
  // Constructing the pane is not enough to open the mixer; creating its window is.
  EXPECT_FALSE(mixer.isOpen);
  Float(pane);
  EXPECT_TRUE(mixer.isOpen);
  EXPECT_EQ(pane.value(MixerPort::kVolume), 0x4000u);
  EXPECT_EQ(pane.caption(), "Volume");
  pane.DestroyBar();
  EXPECT_FALSE(mixer.isOpen);
  EXPECT_EQ(mixer.closes, 1);
}

TEST_F(MenuPanesTest, DraggingTheVolumeSliderWritesEachValueAndBack) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 0), 49));
  // dragged() is the slider's number plus one, so that 0 can mean that no drag is going on.
  EXPECT_EQ(pane.dragged(), 1);
  // The press itself already writes: (89 - 49) * 65536 / 80 = 0x8000.
  EXPECT_EQ(mixer.values[MixerPort::kVolume], 0x8000u);
  Mouse(pane, QEvent::MouseMove, QPoint(SliderX(pane, 0), 9));
  EXPECT_EQ(mixer.values[MixerPort::kVolume], 0xFFFFu);
  Mouse(pane, QEvent::MouseMove, QPoint(SliderX(pane, 0), 49));
  // Released 20 pixels below the last move on purpose: the release has to write the value of its
  // own position, 20 * 65536 / 80 = 0x4000, and not keep the last dragged one.
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 0), 69));
  EXPECT_EQ(pane.dragged(), 0);
  EXPECT_EQ(pane.value(MixerPort::kVolume), 20u * 65536 / 80);
  const std::vector<std::pair<int, unsigned>> expected = {
      {0, 0x8000}, {0, 0xFFFF}, {0, 0x8000}, {0, 20 * 65536 / 80}};
  EXPECT_EQ(mixer.writes, expected);
}

TEST_F(MenuPanesTest, TheBassSliderSnapsToTheCentreOnTheWayThrough) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 1), 20));
  // Without the snap, y 48 would give 41 * 65536 / 80 = 33587, a little above the centre.
  Mouse(pane, QEvent::MouseMove, QPoint(SliderX(pane, 1), 48));
  EXPECT_EQ(pane.value(MixerPort::kBass), 0x8000u);
  EXPECT_EQ(SliderTipText(MixerPort::kBass, pane.value(MixerPort::kBass)), QStringLiteral("+0 %"));
  Mouse(pane, QEvent::MouseMove, QPoint(SliderX(pane, 1), 51));
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 1), 51));
  EXPECT_EQ(pane.value(MixerPort::kBass), 0x8000u) << "released in the band it stays centred";
}

TEST_F(MenuPanesTest, AChangeByAnotherProgramMovesTheSliderWhileThePaneIsOpen) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  // Calling an empty std::function throws, so make sure the pane has handed over its callback.
  ASSERT_TRUE(mixer.changed);
  mixer.values[MixerPort::kTreble] = 0xC000;
  mixer.changed();
  EXPECT_EQ(pane.value(MixerPort::kTreble), 0xC000u);
}

TEST_F(MenuPanesTest, AMixerThatDisappearsLeavesTheDefaultsAndDraggingStillWorks) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  mixer.failing = true;
  // The notice makes the pane read again, and the failed reads put it back to its defaults: volume
  // 0, bass at the centre.
  mixer.changed();
  EXPECT_EQ(pane.value(MixerPort::kVolume), 0u);
  EXPECT_EQ(pane.value(MixerPort::kBass), 0x8000u);
  Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 0), 30));
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 0), 30));
  // The control mask still offers the volume, so the drag runs its course and ends, but the fake
  // turns down its writes.
  EXPECT_TRUE(mixer.writes.empty());
  EXPECT_EQ(pane.dragged(), 0);
  pane.grab();  // paints with the defaults
}

TEST_F(MenuPanesTest, ACardUnpluggedWhileThePaneIsOpenGreysItsSlidersAndEndsADrag) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 0), 49));
  ASSERT_EQ(pane.dragged(), 1);
  mixer.controls = 0;  // the line is gone: the port reports no control any more
  mixer.failing = true;
  // Both changes are in place before the notice, because the pane asks for its controls and values
  // again when it arrives.
  mixer.changed();
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(pane.hasControl(c)) << c;
  EXPECT_EQ(pane.dragged(), 0);
  // Counted after the notice: the press has already written one value while the mixer still
  // worked.
  const std::size_t written = mixer.writes.size();
  Mouse(pane, QEvent::MouseMove, QPoint(SliderX(pane, 0), 9));
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 0), 9));
  EXPECT_EQ(mixer.writes.size(), written);
}

TEST_F(MenuPanesTest, WithoutAMixerOrAControlTheSlidersWriteNothing) {
  // Open() returns false, which the pane has to survive. The inner scope ends this pane before the
  // state changes for the next one.
  mixer.present = false;
  {
    CVolCtrlPane pane(Factory());
    Float(pane);
    EXPECT_FALSE(pane.mixerOpen());
    EXPECT_FALSE(pane.hasControl(MixerPort::kVolume));
    Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 0), 30));
    Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 0), 30));
    EXPECT_EQ(pane.value(MixerPort::kVolume), 0u);
  }
  mixer.present = true;
  mixer.controls = 1;  // volume only, as on most cards and sound servers
  CVolCtrlPane pane(Factory());
  Float(pane);
  Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 2), 30));
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 2), 30));
  // Covers both panes, as they share the one list of writes.
  EXPECT_TRUE(mixer.writes.empty());
  EXPECT_EQ(pane.value(MixerPort::kTreble), 0x8000u);
  EXPECT_TRUE(pane.mixerOpen());
}

TEST_F(MenuPanesTest, EachSliderIsNamedInFullUnderIt) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  const QFontMetrics metrics(pane.font());
  const char* names[] = {"Volume", "Bass", "Treble"};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(pane.sliderName(c).toStdString(), names[c]);
    const QRect label = pane.layout().LabelRect(c);
    EXPECT_GT(label.top(), pane.layout().SliderRect(c).bottom()) << names[c];
    // Measured with the pane's own font, so the check holds whatever font the machine supplies.
    EXPECT_LE(metrics.horizontalAdvance(pane.sliderName(c)), label.width()) << names[c] << " is cut off";
    EXPECT_GE(label.height(), metrics.height()) << names[c];
    EXPECT_TRUE(pane.sliderUsable(c)) << names[c];
  }
  // The treble label is the rightmost, so this also shows that the calculated pane width covers
  // all three columns.
  EXPECT_TRUE(QRect(QPoint(0, 0), pane.CalcSize()).contains(pane.layout().LabelRect(2)));
  EXPECT_TRUE(pane.note().isEmpty()) << "no note over a working mixer";
}

// Whether any pixel left and right of a slider's groove, near its bottom, has the light shade of a
// raised thumb (the ticks there are drawn in the text colour, the groove and the frame are left
// out).
bool ThumbNearTheBottom(CVolCtrlPane& pane, int control) {
  // Grabbing just the client area makes the image start at the client origin, so the layout's
  // rectangles can be used as pixel positions.
  const QImage image = pane.grab(pane.ClientRect()).toImage();
  const QColor light = pane.palette().color(QPalette::Light);
  const QRect r = pane.layout().SliderRect(control).adjusted(1, 1, -1, -1);
  // The eight columns from cx - 4 to cx + 3 hold the groove and are skipped below.
  const int cx = r.left() + r.width() / 2;
  // The trimmed slider ends at y 93, so this scans rows 73 to 92, where the thumb of a value of 0
  // sits.
  for (int y = r.bottom() - 20; y < r.bottom(); ++y)  // the frame's own light line is the last
    for (int x = r.left() + 3; x <= r.right() - 3; ++x)
      if ((x < cx - 4 || x > cx + 3) && image.pixelColor(x, y).rgb() == light.rgb()) return true;
  return false;
}

TEST_F(MenuPanesTest, WithoutAMixerThePaneIsGreyedWithANoteInsteadOfAMutedLookingSlider) {
  mixer.present = false;
  CVolCtrlPane pane(Factory());
  Float(pane);
  EXPECT_EQ(pane.note().toStdString(), "No sound mixer");
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(pane.sliderUsable(c)) << c;
  // The value reads 0 here just as it does for a silent card, so only the painting can tell the
  // two apart.
  EXPECT_FALSE(ThumbNearTheBottom(pane, MixerPort::kVolume)) << "a thumb at the bottom reads as 0 %";
  // Nothing to set: a press starts no drag and shows no value.
  Mouse(pane, QEvent::MouseButtonPress, QPoint(SliderX(pane, 0), 60));
  EXPECT_EQ(pane.dragged(), 0);
  EXPECT_FALSE(QToolTip::isVisible());
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(SliderX(pane, 0), 60));

  // A card with a volume control only: bass and treble greyed, the volume as it is, no note.
  mixer.present = true;
  mixer.controls = 1;
  // Puts the thumb at the very bottom, the place where the pane without a mixer must show none.
  mixer.values[MixerPort::kVolume] = 0;
  CVolCtrlPane partial(Factory());
  Float(partial);
  EXPECT_TRUE(partial.note().isEmpty());
  EXPECT_TRUE(partial.sliderUsable(MixerPort::kVolume));
  EXPECT_FALSE(partial.sliderUsable(MixerPort::kBass));
  EXPECT_TRUE(ThumbNearTheBottom(partial, MixerPort::kVolume)) << "a real volume of 0 shows its thumb";
  Mouse(partial, QEvent::MouseButtonPress, QPoint(SliderX(partial, 1), 30));
  EXPECT_EQ(partial.dragged(), 0);
  Mouse(partial, QEvent::MouseButtonRelease, QPoint(SliderX(partial, 1), 30));
}

// ---- Seek pane ----------------------------------------------------------------------------------

TEST_F(MenuPanesTest, TheSeekPaneWritesTheTimeIntoTheTrackAndItsLengthUnderTheBar) {
  FakeSeekHost host;
  CDirectTrackPane pane(&host);
  Float(pane);
  EXPECT_EQ(pane.times(), (SeekTimes{QStringLiteral("0:20"), QStringLiteral("4:00")}));
  const int line = QFontMetrics(pane.font()).height();
  EXPECT_EQ(pane.CalcSize(), QSize(240, 36 + line)) << "room for the times under the bar";
  // The thumb dragged: the time follows it.
  Mouse(pane, QEvent::MouseButtonPress, QPoint(7 + 223 / 2, 20));
  // x 118 is 111 pixels along the groove: 111 * 18000 / 223 = 8959 frames, which reads 1:59.
  EXPECT_EQ(pane.times().elapsed, SeekTipText(pane.dragPosition()));
  EXPECT_EQ(pane.times().total, QStringLiteral("4:00"));
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(7 + 223 / 2, 20));
  // Text is drawn under the bar, at both ends.
  const QImage image = pane.grab(pane.ClientRect()).toImage();
  const QColor background = pane.palette().color(QPalette::Button);
  // Looks for any pixel in columns left up to but not including right that differs from the plain
  // background. The rows start below the bar and stop 4 short of the bottom edge to keep the frame
  // out.
  auto inked = [&](int left, int right) {
    for (int y = 31; y < image.height() - 4; ++y)
      for (int x = left; x < right; ++x)
        if (image.pixelColor(x, y).rgb() != background.rgb()) return true;
    return false;
  };
  EXPECT_TRUE(inked(8, 60)) << "the time into the track";
  EXPECT_TRUE(inked(180, 232)) << "the track's length";
}

TEST_F(MenuPanesTest, DraggingTheThumbSeeksWhereItIsReleased) {
  FakeSeekHost host;
  {
    CDirectTrackPane pane(&host);
    EXPECT_EQ(host.listener, &pane);
    EXPECT_EQ(pane.length(), 18000) << "a new listener hears the current values at once";
    EXPECT_EQ(pane.caption(), "Seek");
    Float(pane);
    Mouse(pane, QEvent::MouseButtonPress, QPoint(7 + 50, 20));
    EXPECT_TRUE(pane.dragging());
    Mouse(pane, QEvent::MouseMove, QPoint(7 + 100, 20));
    EXPECT_EQ(pane.dragPosition(), 100 * 18000 / 223);
    Mouse(pane, QEvent::MouseButtonRelease, QPoint(7 + 120, 20));
    // The seek uses the release point, 120 * 18000 / 223 = 9686, not the last move at 100, and the
    // moves themselves send no seek.
    EXPECT_EQ(host.seeks, std::vector<int>{120 * 18000 / 223});
    EXPECT_FALSE(pane.dragging());
    EXPECT_EQ(pane.dragPosition(), 120 * 18000 / 223) << "the thumb stays until the next notice";
    pane.OnPosition(120 * 18000 / 223, 18000);
    // -1 means that no dragged position is held and the thumb follows the reported one again.
    EXPECT_EQ(pane.dragPosition(), -1);
    pane.grab();
  }
  // Checked outside the scope, once the pane's destructor has run.
  EXPECT_EQ(host.listener, nullptr) << "the pane leaves the listeners when it goes";
}

TEST_F(MenuPanesTest, TheSeekPaneIgnoresPressesWithoutATrackAndANewTrackCancelsADrag) {
  FakeSeekHost host;
  host.length = 0;
  host.position = 0;
  CDirectTrackPane pane(&host);
  Float(pane);
  // With a length of 0 there is no position to map the point to, so no drag may start.
  Mouse(pane, QEvent::MouseButtonPress, QPoint(60, 20));
  EXPECT_FALSE(pane.dragging());
  pane.OnPosition(0, 18000);
  Mouse(pane, QEvent::MouseButtonPress, QPoint(60, 20));
  EXPECT_TRUE(pane.dragging());
  // A different length in mid-drag means another track. The dragged position belonged to the old
  // one, so it is dropped and the later release must not seek.
  pane.OnPosition(0, 30000);
  EXPECT_FALSE(pane.dragging());
  EXPECT_EQ(pane.dragPosition(), -1);
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(60, 20));
  EXPECT_TRUE(host.seeks.empty());
}

// ---- Value tips while dragging --------------------------------------------------------------------

// Each drag shows its value in the player's tip window at a fixed point over the thumb, follows
// the thumb while the mouse moves and goes with the release.
TEST_F(MenuPanesTest, TheSeekPaneShowsThePositionInThePlayersTipOverTheThumbWhileDragging) {
  FakeSeekHost host;
  CDirectTrackPane pane(&host);
  Float(pane);
  // The same groove span as in the number tests, 240 - 17 = 223.
  const int span = pane.ClientRect().width() - 17;
  QPoint lastAnchor;
  for (int x : {7 + 50, 7 + 150, 7 + 200}) {
    Mouse(pane, x == 7 + 50 ? QEvent::MouseButtonPress : QEvent::MouseMove, QPoint(x, 20));
    const CTrayTipWnd* tip = ShownTip();
    ASSERT_NE(tip, nullptr) << "no tip at x " << x;
    EXPECT_EQ(tip->text(), SeekTipText(pane.dragPosition())) << x;
    // The anchor is worked out from the position, not from the mouse, because the two roundings
    // can differ by a pixel: x 57 gives position 4035, and 7 + 223 * 4035 / 18000 is 56.
    EXPECT_EQ(tip->anchor(), pane.ClientToScreen(QPoint(7 + span * pane.dragPosition() / pane.length(), 20))) << x;
    EXPECT_GT(tip->anchor().x(), lastAnchor.x()) << "the tip follows the thumb";
    EXPECT_EQ(tip->options(), 0) << "the pane hides it, not the cursor";
    EXPECT_FALSE(QToolTip::isVisible()) << "the standard tooltip is not used";
    lastAnchor = tip->anchor();
  }
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(7 + 200, 20));
  EXPECT_EQ(ShownTip(), nullptr) << "the tip goes with the release";
  EXPECT_EQ(pane.tipWindow(), nullptr) << "and its window is freed";
}

TEST_F(MenuPanesTest, TheMixerPaneShowsTheSlidersValueInThePlayersTipBesideTheThumbWhileDragging) {
  CVolCtrlPane pane(Factory());
  Float(pane);
  const int x = SliderX(pane, MixerPort::kVolume);
  struct Step {
    QEvent::Type type;
    int y;
    const char* text;
  };
  const Step steps[] = {{QEvent::MouseButtonPress, 49, "50 %"}, {QEvent::MouseMove, 9, "100 %"},
                        {QEvent::MouseMove, 69, "25 %"}};
  for (const Step& step : steps) {
    Mouse(pane, step.type, QPoint(x, step.y));
    const CTrayTipWnd* tip = ShownTip();
    ASSERT_NE(tip, nullptr) << step.text;
    EXPECT_EQ(tip->text().toStdString(), step.text);
    // Measured from the window's top left corner, where value 0 sits at 87. The three steps give
    // 87 - 40 = 47, 87 - 79 = 8 (0xFFFF falls just short of 80 pixels) and 87 - 20 = 67.
    const int thumbY = 87 - static_cast<int>(pane.value(MixerPort::kVolume) * 80 / 65536);
    EXPECT_EQ(tip->anchor(), pane.geometry().topLeft() + QPoint(pane.layout().TipX(MixerPort::kVolume), thumbY))
        << step.text;
    EXPECT_FALSE(QToolTip::isVisible()) << step.text;
  }
  Mouse(pane, QEvent::MouseButtonRelease, QPoint(x, 69));
  EXPECT_EQ(ShownTip(), nullptr);
}

}  // namespace
}  // namespace player
