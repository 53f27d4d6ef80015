#pragma once
// The tray menu's own entries: CCustPopupMenu, the popup menu that knows the player, keeps the
// scrolling window of the track list and answers a right click on an entry with a small menu of
// its own; and the items that draw the entries that are not plain commands: the header with
// cover, artist and title, one entry per play-order position, the scroll arrows around the track
// list and one entry per CD drive.
//
// The items read the player through TrayMenuHost (the main window in the program, a table in
// tests). The rules that decide what they show are plain functions and small models below.
#include <QColor>
#include <QFontMetrics>
#include <QPixmap>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "popup_menu.h"

class QTimer;

namespace player {

class CMainDlg;

// Command ids of the tray menu's entries and of its right-click menu.
inline constexpr UINT ID_TRACK_ENTRY_FIRST = 32570;  // + play-order position
inline constexpr UINT ID_TRACK_ENTRY_LAST = 32669;
inline constexpr UINT ID_DRIVE_ENTRY_FIRST = 32671;  // + drive index
inline constexpr UINT ID_DEFAULT_COMMAND_2 = 32040;
inline constexpr UINT ID_DEFAULT_COMMAND_1 = 32041;
inline constexpr UINT ID_ENTRY_TRACK_PROPERTIES = 32046;
inline constexpr UINT ID_MENU_CUSTOMIZE = 32039;
// The current track's icon in the image strip: hot and not hot.
inline constexpr UINT ID_CURRENT_ICON_HOT = 32045;
inline constexpr UINT ID_CURRENT_ICON = 32027;
// Menu resource of the right-click menu (its submenu 0) and the program's scroll-arrow picture
// (four 9 x 6 images: down, up, down dimmed, up dimmed; magenta transparent).
inline constexpr UINT IDR_TRAY_ENTRY_MENU = 201;
inline constexpr UINT IDB_SCROLL_ARROWS = 35;
inline constexpr UINT IDS_VARIOUS_ARTISTS = 5383;
// The scroll items' repeat timer: the first tick after 200 ms starts the repeat, then a step every
// 60 ms (so the first step comes 260 ms after the arrow became hot).
inline constexpr int kScrollRepeatTimer = 1234;
inline constexpr int kScrollRepeatDelayMs = 200;
inline constexpr int kScrollRepeatIntervalMs = 60;

// What the tray menu's items read of the player.
class TrayMenuHost {
 public:
  virtual ~TrayMenuHost() = default;
  virtual int PlayState() = 0;  // PlayerState of player_ids.h
  virtual int PlayOrderCount() = 0;
  virtual int PlayOrderTrack(int position) = 0;  // track index (0 = track 1), -1 out of range
  virtual std::string TrackTitle(int track) = 0;
  virtual int TrackFrames(int track) = 0;  // the track's length
  virtual int CurrentDrive() = 0;          // 0 = A:
  // What stands behind a drive letter: a device path ("/dev/sr0") or a disc image's path; empty
  // when unknown.
  virtual std::string DriveSource(int driveIndex) {
    (void)driveIndex;
    return {};
  }
  // The disc's cover at the tray menu's size; null when there is none or covers are off.
  virtual QPixmap MenuCover() = 0;
  // Settings of section "Display".
  virtual int GetDisplayInt(const char* key, int defaultValue) = 0;
  virtual void SetDisplayInt(const char* key, int value) = 0;
};

// The main window as the menu's host (settings from the catalog's settings record).
std::unique_ptr<TrayMenuHost> MakeMainWindowMenuHost(CMainDlg& window);

// ---- Models -------------------------------------------------------------------------------------

// A drive entry's text: the letter and what stands behind it, kept short: "D: sr0", "E: demo.cue"
// (a long image name loses its middle, never its extension). Just "D:" when the source is unknown.
inline constexpr int kDriveNameMaxChars = 24;
QString DriveEntryText(int driveIndex, const std::string& source);
// "%d. %s" of a track (index 0 = track 1) and "%d:%02d" of a length in frames.
QString TrackEntryText(int track, const std::string& title);
QString TrackEntryTime(int frames);
// The widest a track entry's text may make the menu: fifty average characters of the menu font. A
// longer title is cut with an ellipsis in its row and shown whole in the entry's tip.
inline constexpr int kTrackTextMaxChars = 50;
int TrackTextMaxWidth(const QFontMetrics& metrics);
// The room for a track entry's text in its row: 18 pixels before it for the current-track mark, 16
// between it and the time, 8 after the time.
int TrackTextRoom(int rowWidth, int timeWidth);
// The contrast ratio of two colours as the accessibility guidelines define it: (L1 + 0.05) /
// (L2 + 0.05) of their relative luminances, lighter over darker; 1 to 21.
double ContrastRatio(QColor a, QColor b);
// The header's text colour over a background: white or black, whichever stands out more. One of
// the two always reaches 4.5:1, the ratio asked of body text.
QColor HeaderTextColor(QColor background);
// The header's first line: the artist, or the various-artists text when the artist is empty on
// such a disc, else empty.
std::string HeaderFirstLine(const std::string& artist, bool variousArtists, const std::string& variousText);

// The visible part of the track list while it scrolls.
struct TrackListScroll {
  int first = 0;
  int shown = 0;
  int count = 0;
  bool CanScrollUp() const { return first > 0; }
  bool CanScrollDown() const { return first < count - shown; }
  // One step (direction 1 up, 0 down): the change of the first position (0 at the limit).
  int Step(int direction);
};

// The repeat of a hot scroll arrow: becoming hot arms it; the first tick only starts repeating,
// each later tick scrolls one step.
class ScrollRepeat {
 public:
  // The interval to start the timer with.
  int Arm();
  struct Tick {
    bool scroll = false;
    int nextInterval = 0;  // 0: keep the interval
  };
  Tick OnTick();
  bool repeating() const { return repeating_; }

 private:
  bool repeating_ = false;
};

// The right-click menu's commands for an entry, and what choosing a default does.
struct EntryMenuState {
  bool default1Enabled = false, default1Checked = false;
  bool default2Enabled = false, default2Checked = false;
  bool propertiesEnabled = false;  // false: keep the state the menu resource gives it
};
EntryMenuState EntryMenuStateFor(UINT entryCommand, UINT default1, UINT default2);
// The setting after choosing a default for an entry: 0 when the entry already was that default.
UINT ToggleDefault(UINT setting, UINT entryCommand);
inline bool IsTrackEntryCommand(UINT command) { return command >= ID_TRACK_ENTRY_FIRST && command <= ID_TRACK_ENTRY_LAST; }

// ---- The menu -----------------------------------------------------------------------------------

class CScrollMenuItem;

class CCustPopupMenu : public CPopupMenu {
 public:
  explicit CCustPopupMenu(TrayMenuHost* host);
  ~CCustPopupMenu() override;

  TrayMenuHost* host() const { return host_; }
  // Finds a command's entry in the whole menu tree from the root, depth first in entry order.
  bool FindCommand(UINT command, CPopupMenu** menu, int* index);
  // Scrolls the track list one step (1 up, 0 down).
  void ScrollTrackList(int direction);
  void StartRepeat(CScrollMenuItem* item);
  void StopRepeat(CScrollMenuItem* item);
  // One tick of the repeat timer (for tests that do not wait for it).
  void RepeatTick();
  bool repeatRunning() const;
  int repeatIntervalMs() const;

  // The track list's window, set by the builder.
  void SetTrackWindow(int first, int shown) {
    firstVisible_ = first;
    visibleCount_ = shown;
  }
  int firstVisible() const { return firstVisible_; }
  int visibleCount() const { return visibleCount_; }
  QSize& trackSize() { return trackSize_; }
  // The track recorded by the right-click menu's track properties (-1 none).
  int trackForProperties() const { return trackForProperties_; }
  void SetTrackForProperties(int track) { trackForProperties_ = track; }

  // The right-click menu over the hot entry at a screen point; runs its own loop.
  void ShowEntryMenu(QPoint global);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyDefaultChoice(UINT which, UINT entryCommand);

  QSize trackSize_{0, 0};  // width 0: not measured yet
  int firstVisible_ = 0;
  int visibleCount_ = 0;
  TrayMenuHost* host_;
  int trackForProperties_ = -1;
  CScrollMenuItem* repeatItem_ = nullptr;
  QTimer* repeatTimer_ = nullptr;
  ScrollRepeat repeat_;
};

// One play-order position of the track list.
class CTrackMenuItem : public CPopupMenuItem {
 public:
  CTrackMenuItem(TrayMenuHost* host, int slot, int currentPosition);
  QSize Measure() override;
  void Draw(QPainter& painter, const QRect& row, bool highlighted) override;
  QString TipText(const QRect& row) override;
  // The menu scrolled: the texts are made again at the next paint.
  void ClearText() {
    text_.clear();
    time_.clear();
  }
  int Position() const;  // play-order position shown now
  bool isCurrent() const;
  const QString& text() const { return text_; }
  const QString& time() const { return time_; }

 private:
  void Format();
  CCustPopupMenu* Menu() const;
  QFont Font() const;
  int slot_;
  TrayMenuHost* host_;
  QString text_;
  QString time_;
  int currentPosition_;
};

// One CD drive of the drives submenu.
class CDeviceMenuItem : public CPopupMenuItem {
 public:
  CDeviceMenuItem(TrayMenuHost* host, int driveIndex);
  QSize Measure() override;
  void Draw(QPainter& painter, const QRect& row, bool highlighted) override;
  QString Text() const;

 private:
  int drive_;
  TrayMenuHost* host_;
};

// The disc's header: cover, artist (bold) and title.
class CHeaderPopupMenuItem : public CPopupMenuItem {
 public:
  CHeaderPopupMenuItem(const std::string& firstLine, const std::string& secondLine, TrayMenuHost* host, bool showCover);
  QSize Measure() override;
  void Draw(QPainter& painter, const QRect& row, bool highlighted) override;
  QString TipText(const QRect& row) override;

 private:
  void MakeFonts();
  int TextLeft(const QRect& row, const QPixmap& cover) const;
  QFont bold_;
  QFont normal_;
  bool fontsMade_ = false;
  std::string first_;
  std::string second_;
  TrayMenuHost* host_;
  bool showCover_;
};

// The arrow above (direction 1) or below (0) the track list.
class CScrollMenuItem : public CPopupMenuItem {
 public:
  CScrollMenuItem(TrayMenuHost* host, int direction);
  QSize Measure() override;
  void Draw(QPainter& painter, const QRect& row, bool highlighted) override;
  void SetHot(bool hot) override;
  bool CanScroll() const;
  int direction() const { return direction_; }
  bool isHot() const { return hot_; }
  bool isRepeating() const { return repeating_; }
  void SetRepeating(bool on) { repeating_ = on; }

 private:
  CCustPopupMenu* Menu() const;
  TrayMenuHost* host_;
  int direction_;
  std::vector<QPixmap> images_;
  bool imagesLoaded_ = false;
  bool hot_ = false;
  bool repeating_ = false;
};

// Appends the track list as the menu builder does: the arrows when not every position fits, and
// one entry per visible position. currentPosition: the play-order position of the current track,
// or -1.
void AppendTrackList(CCustPopupMenu& menu, int numOfPopupTracks, int currentPosition);

}  // namespace player
