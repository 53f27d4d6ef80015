/*
 * Builds and draws the special rows of the tray popup menu: disc header, track entries, drive
 * entries and scroll arrows. The rows read disc, drive and settings data through a TrayMenuHost,
 * whose main-window version is here too. AppendTrackList lays out a window onto the play order; a
 * track row adds its fixed slot to the menu's first visible position, so scrolling moves that
 * number and the row commands while the rows stay put. A hot arrow drives the scrolling through
 * one timer in the menu. A right click on an entry opens a nested menu that picks default commands
 * or ends the loop with a properties or customize command.
 */
#include "tray_menu_items.h"

#include <QApplication>
#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/cd/cd_drives.h"
#include "plat/resources/resources.h"
#include "splash_wnd.h"
#include "tray_menu_layout.h"
#include "tray_tips.h"
#include "vlmapi/settings_record.h"

namespace player {

// ---- Models -------------------------------------------------------------------------------------

QString DriveEntryText(int driveIndex, const std::string& source) {
  // Drive indexes count from zero, so 0 gives "A:" and 3 gives "D:".
  const QString letter = QStringLiteral("%1:").arg(QChar(u'A' + driveIndex));
  // The file name says enough: "sr0" of "/dev/sr0", the image's name without its folder.
  QString name = QString::fromStdString(source);
  // Without a slash lastIndexOf returns -1, and the + 1 then keeps the whole name.
  name = name.mid(name.lastIndexOf(u'/') + 1);
  if (name.isEmpty()) return letter;
  if (name.size() > kDriveNameMaxChars) {
    // The ellipsis takes one character of the limit, so the result is exactly kDriveNameMaxChars
    // long. With a limit of 24, for instance, 11 characters stay on the left and 12 on the right,
    // which keeps the file extension in view.
    const qsizetype keepRight = kDriveNameMaxChars / 2;
    const qsizetype keepLeft = kDriveNameMaxChars - 1 - keepRight;
    name = name.left(keepLeft) + QChar(0x2026) + name.right(keepRight);
  }
  return letter + u' ' + name;
}

QString TrackEntryText(int track, const std::string& title) {
  // The track number is zero-based and shown from 1. The title goes in with the last arg call, so
  // a "%1" inside a title is not taken for a placeholder.
  return QStringLiteral("%1. %2").arg(track + 1).arg(QString::fromStdString(title));
}

QString TrackEntryTime(int frames) {
  // CD audio has 75 frames to the second. Part seconds are dropped and negative lengths count as
  // zero: 15000 frames are 200 seconds and read "3:20".
  const int seconds = std::max(0, frames) / 75;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int TrackTextMaxWidth(const QFontMetrics& metrics) { return metrics.averageCharWidth() * kTrackTextMaxChars; }

// What a title may use of a row: 18 pixels at the left for the current-track icon, 16 between
// title and time, and 8 at the right are taken off first. A 300 pixel row with a 30 pixel time
// leaves 228. Draw and TipText both rely on this figure, so that a tip appears exactly when the
// title is cut.
int TrackTextRoom(int rowWidth, int timeWidth) { return std::max(0, rowWidth - 18 - 16 - 8 - timeWidth); }

namespace {

// Undoes the sRGB gamma of each channel and weighs the results by how bright the eye finds them,
// giving 0 for black and 1 for white.
double RelativeLuminance(QColor colour) {
  auto linear = [](double part) { return part <= 0.04045 ? part / 12.92 : std::pow((part + 0.055) / 1.055, 2.4); };
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

}  // namespace

double ContrastRatio(QColor a, QColor b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor HeaderTextColor(QColor background) {
  // A mid grey such as a style's dark shade takes black: white on it reads at little more than
  // 2:1.
  const QColor white(Qt::white), black(Qt::black);
  // The choice turns over at a luminance of about 0.18; brighter backgrounds get black, and so
  // does a tie.
  return ContrastRatio(background, white) > ContrastRatio(background, black) ? white : black;
}

// A known artist wins even on a various-artists disc; the result is empty when neither applies,
// and the header then has a blank first line.
std::string HeaderFirstLine(const std::string& artist, bool variousArtists, const std::string& variousText) {
  if (!artist.empty()) return artist;
  return variousArtists ? variousText : std::string();
}

// Direction 1 moves up and any other value moves down. The return value is the change made to
// first, 0 at either end of the list, so that the caller can shift the row commands by the same
// amount.
int TrackListScroll::Step(int direction) {
  if (direction == 1) {
    if (!CanScrollUp()) return 0;
    --first;
    return -1;
  }
  if (!CanScrollDown()) return 0;
  ++first;
  return 1;
}

// Starts a new hover: the caller must start its timer with the returned delay, and the next OnTick
// counts as the end of that delay.
int ScrollRepeat::Arm() {
  repeating_ = false;
  return kScrollRepeatDelayMs;
}

// The first tick after Arm scrolls nothing; it asks for the timer to go over to the shorter repeat
// interval. The list therefore first moves after the delay plus one interval, and then once per
// tick.
ScrollRepeat::Tick ScrollRepeat::OnTick() {
  Tick tick;
  if (!repeating_) {
    repeating_ = true;
    tick.nextInterval = kScrollRepeatIntervalMs;
    return tick;
  }
  tick.scroll = true;
  return tick;
}

// Sorts entries into two groups. Ordinary commands can be made a default but have no properties;
// tracks and entries with command 0 are the reverse. Requiring a plain command for the check marks
// also keeps a stored 0, meaning no default, from matching a header or an arrow.
EntryMenuState EntryMenuStateFor(UINT entryCommand, UINT default1, UINT default2) {
  EntryMenuState state;
  const bool plain = entryCommand != 0 && !IsTrackEntryCommand(entryCommand);
  state.default1Enabled = plain;
  state.default2Enabled = plain;
  state.default1Checked = plain && entryCommand == default1;
  state.default2Checked = plain && entryCommand == default2;
  state.propertiesEnabled = entryCommand == 0 || IsTrackEntryCommand(entryCommand);
  return state;
}

// Choosing the command that is already the default clears it: 32020 on 32020 gives 0, while 32029
// on 32020 gives 32029.
UINT ToggleDefault(UINT setting, UINT entryCommand) { return setting == entryCommand ? 0 : entryCommand; }

// ---- The main window as host --------------------------------------------------------------------

namespace {

// Answers from the window's current state at the time of each call; apart from the scaled cover
// nothing is copied here. It holds a plain reference, so the window must outlive it.
class MainWindowMenuHost : public TrayMenuHost {
 public:
  explicit MainWindowMenuHost(CMainDlg& window) : window_(window) {}

  int PlayState() override { return window_.state; }
  int PlayOrderCount() override { return window_.playOrderCount; }
  int PlayOrderTrack(int position) override {
    // A position outside the play order yields -1, which TrackTitle below turns into an empty
    // title instead of reading outside the array.
    return position >= 0 && position < window_.playOrderCount ? window_.playOrder[position] : -1;
  }
  std::string TrackTitle(int track) override {
    return track >= 0 && track < kMaxTracks ? window_.disc.trackTitles[track] : std::string();
  }
  // Tracks are zero-based on this interface, while the window's TrackFrames is given the number
  // counted from 1.
  int TrackFrames(int track) override { return window_.TrackFrames(track + 1); }
  int CurrentDrive() override { return window_.driveIndex; }
  std::string DriveSource(int driveIndex) override {
    for (const plat::CdDriveEntry& drive : plat::ListCdDrives())
      if (drive.letter == 'A' + driveIndex) return drive.source;
    return {};
  }
  QPixmap MenuCover() override {
    // Tested before the cache, so switching covers off or losing the picture takes effect at once
    // even if a scaled copy is still held.
    if (!(window_.tipOptions & kTipShowCover) || window_.coverJpeg.empty()) return {};
    // The scaled cover is kept per disc. A null result is not treated as cached, so a picture that
    // arrives later for the same disc is still picked up.
    if (coverFor_ != window_.disc.discId || cover_.isNull()) {
      coverFor_ = window_.disc.discId;
      const QImage& picture = window_.CoverImage();
      // A square of twice the height of an "X" in the menu font, plus 2.
      const int side = 2 * QFontMetrics(QApplication::font("QMenu")).boundingRect(QLatin1Char('X')).height() + 2;
      cover_ = picture.isNull() ? QPixmap()
                                : QPixmap::fromImage(picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return cover_;
  }
  int GetDisplayInt(const char* key, int defaultValue) override {
    vlmapi::CSettingsRecord* settings = Settings();
    // Without a settings record reads fall back to the caller's default, and writes in
    // SetDisplayInt are dropped.
    return settings ? settings->GetSettingInt(kTrayDisplaySection, key, defaultValue) : defaultValue;
  }
  void SetDisplayInt(const char* key, int value) override {
    if (vlmapi::CSettingsRecord* settings = Settings()) settings->SetSettingInt(kTrayDisplaySection, key, value);
  }

 private:
  CMainDlg& window_;
  plat::DWORD coverFor_ = 0;
  QPixmap cover_;
};

// Colours of a row drawn like a menu entry.
void FillRow(QPainter& painter, const QRect& row, bool highlighted, const QPalette& pal) {
  painter.fillRect(row, pal.color(highlighted ? QPalette::Highlight : QPalette::Window));
  // The pen stays set for the caller, which draws its text straight after this; the fill must come
  // first or it would cover that text.
  painter.setPen(pal.color(highlighted ? QPalette::HighlightedText : QPalette::WindowText));
}

void DrawCurrentIcon(QPainter& painter, const QRect& row, bool highlighted, CPopupMenu* menu) {
  if (!menu) return;
  // Command icons are taken from the root menu, so a row in a submenu finds them too. The offset
  // centres a 16 pixel icon: 2 pixels down in a 20 pixel row.
  const QPixmap icon = menu->RootMenu()->GetCommandIcon(highlighted ? ID_CURRENT_ICON_HOT : ID_CURRENT_ICON);
  if (!icon.isNull()) painter.drawPixmap(row.left() + 1, row.top() + (row.height() - 16) / 2, icon);
}

}  // namespace

// The caller owns the host and must keep the window alive for as long as the host is used.
std::unique_ptr<TrayMenuHost> MakeMainWindowMenuHost(CMainDlg& window) {
  return std::make_unique<MainWindowMenuHost>(window);
}

// ---- CCustPopupMenu -----------------------------------------------------------------------------

CCustPopupMenu::CCustPopupMenu(TrayMenuHost* host) : host_(host) {}

CCustPopupMenu::~CCustPopupMenu() {
  if (repeatTimer_) repeatTimer_->stop();
}

// Searches depth first from the root menu, not from this one, so a command is found wherever it
// sits in the open tree. Command 0 is refused because many entries share it. On failure menu and
// index keep their old values.
bool CCustPopupMenu::FindCommand(UINT command, CPopupMenu** menu, int* index) {
  std::function<bool(CPopupMenu*)> search = [&](CPopupMenu* in) {
    std::vector<PopupMenuEntry>& entries = in->entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      // An entry that opens a submenu never matches by its own command; the search goes into its
      // submenu below instead.
      if (entries[i].command == command && !entries[i].isSeparator() && !(entries[i].flags & kMenuPopup)) {
        *menu = in;
        *index = static_cast<int>(i);
        return true;
      }
      if (auto* sub = dynamic_cast<CPopupMenu*>(entries[i].submenu); sub && search(sub)) return true;
    }
    return false;
  };
  return command != 0 && search(RootMenu());
}

// Scrolls by one row without adding or removing entries. With the first visible position at 4, one
// step down makes it 5, and the command of slot 0 goes from ID_TRACK_ENTRY_FIRST + 4 to + 5. Text
// and command must move together, or a click would play a different track from the one shown.
void CCustPopupMenu::ScrollTrackList(int direction) {
  TrackListScroll scroll{firstVisible_, visibleCount_, host_->PlayOrderCount()};
  const int step = scroll.Step(direction);
  if (step == 0) return;
  firstVisible_ = scroll.first;
  std::vector<PopupMenuEntry>& all = entries();
  for (size_t i = 0; i < all.size(); ++i) {
    if (auto* track = dynamic_cast<CTrackMenuItem*>(all[i].item.get())) {
      // Draw and TipText format a row again when its text is empty, so clearing it is enough to
      // bring in the new track.
      track->ClearText();
      all[i].command = static_cast<UINT>(static_cast<int>(all[i].command) + step);
      InvalidateClient(RowRect(static_cast<int>(i)));
    } else if (dynamic_cast<CScrollMenuItem*>(all[i].item.get())) {
      // The arrows are repainted as well, since a step may reach or leave an end of the list and
      // change whether they can scroll.
      InvalidateClient(RowRect(static_cast<int>(i)));
    }
  }
}

// Both arrows share one timer, made on first use and owned by the menu as its Qt parent. The arrow
// that became hot last takes it over and starts again with the full delay.
void CCustPopupMenu::StartRepeat(CScrollMenuItem* item) {
  if (!repeatTimer_) {
    repeatTimer_ = new QTimer(this);
    QObject::connect(repeatTimer_, &QTimer::timeout, this, [this] { RepeatTick(); });
  }
  repeatItem_ = item;
  item->SetRepeating(false);
  repeatTimer_->start(repeat_.Arm());
}

void CCustPopupMenu::StopRepeat(CScrollMenuItem* item) {
  // Only the arrow that holds the timer may stop it. If the pointer goes from one arrow to the
  // other and the new one starts first, the late stop from the old one is ignored.
  if (repeatItem_ != item) return;
  if (repeatTimer_) repeatTimer_->stop();
  repeatItem_ = nullptr;
}

// The tick that ends the delay changes the interval and shows the arrow as pressed; later ticks
// scroll. At the end of the list the timer keeps running and ScrollTrackList simply does nothing.
void CCustPopupMenu::RepeatTick() {
  if (!repeatItem_) return;
  const ScrollRepeat::Tick tick = repeat_.OnTick();
  if (tick.nextInterval && repeatTimer_) repeatTimer_->start(tick.nextInterval);
  if (!tick.scroll) {
    repeatItem_->SetRepeating(true);
    InvalidateItem(repeatItem_);
    return;
  }
  ScrollTrackList(repeatItem_->direction());
}

bool CCustPopupMenu::repeatRunning() const { return repeatTimer_ && repeatTimer_->isActive(); }
int CCustPopupMenu::repeatIntervalMs() const { return repeatTimer_ ? repeatTimer_->interval() : 0; }

void CCustPopupMenu::mouseReleaseEvent(QMouseEvent* event) {
  // The release is not passed on to the base class here, so a right click opens the entry menu and
  // is not handled as an ordinary release.
  if (event->button() == Qt::RightButton && inModalLoop() && hotEntry() >= 0) {
    ShowEntryMenu(event->globalPosition().toPoint());
    return;
  }
  CPopupMenu::mouseReleaseEvent(event);
}

// Runs a second modal menu on top of this one for the entry under the pointer. Setting a default
// or dismissing the nested menu leaves this menu open; properties and customize end its loop with
// their own command as the result.
void CCustPopupMenu::ShowEntryMenu(QPoint global) {
  const int hot = hotEntry();
  if (hot < 0) return;
  const std::optional<plat::Menu> resource = plat::LoadMenu(IDR_TRAY_ENTRY_MENU);
  const plat::MenuItem* items = resource ? resource->SubMenu(0) : nullptr;
  if (!items) return;

  // Read before the nested menu runs, so the choice applies to the entry that was clicked,
  // whatever is hot or scrolled by then.
  const UINT entryCommand = entries()[static_cast<size_t>(hot)].command;
  // The fallback numbers must agree with those in ApplyDefaultChoice, or the check mark shown and
  // the toggle made would differ while nothing is stored.
  const UINT default1 = static_cast<UINT>(host_->GetDisplayInt("DefCmd1_500", 32020));
  const UINT default2 = static_cast<UINT>(host_->GetDisplayInt("DefCmd2_500", 32029));
  const EntryMenuState state = EntryMenuStateFor(entryCommand, default1, default2);

  CPopupMenu menu;
  menu.SetToolbar(toolbarId());
  for (const plat::MenuItem& item : items->children) {
    if (item.IsSeparator()) {
      menu.AppendItem(kMenuSeparator, "", 0);
      continue;
    }
    // The state bits are taken out of the resource flags and put back from enabled and checked
    // below, so that an item greyed in the resource can be enabled here.
    UINT flags = item.flags & ~(kMenuChecked | kMenuGrayed | kMenuDisabled);
    bool enabled = !(item.flags & (kMenuGrayed | kMenuDisabled));
    bool checked = (item.flags & kMenuChecked) != 0;
    if (item.id == ID_DEFAULT_COMMAND_1) {
      enabled = state.default1Enabled;
      checked = state.default1Checked;
    } else if (item.id == ID_DEFAULT_COMMAND_2) {
      enabled = state.default2Enabled;
      checked = state.default2Checked;
    } else if (item.id == ID_ENTRY_TRACK_PROPERTIES && state.propertiesEnabled) {
      // This item is only ever switched on here; for entries without properties it keeps the state
      // it has in the resource.
      enabled = true;
    }
    if (!enabled) flags |= kMenuGrayed | kMenuDisabled;
    if (checked) flags |= kMenuChecked;
    menu.AppendItem(flags, item.text, item.id);
  }

  // The nested menu may take the mouse capture, and that loss must not close this menu beneath it.
  SetCloseOnCaptureLoss(false);
  // This menu can be destroyed while the nested loop runs. The guarded pointer then turns null,
  // and no member may be touched after that.
  QPointer<CCustPopupMenu> alive(this);
  const int chosen = menu.TrackPopup(QRect(global, QSize(0, 0)), owner(), nullptr, 0);
  if (!alive) return;
  SetCloseOnCaptureLoss(true);

  switch (chosen) {
    case static_cast<int>(ID_DEFAULT_COMMAND_1):
    case static_cast<int>(ID_DEFAULT_COMMAND_2):
      ApplyDefaultChoice(static_cast<UINT>(chosen), entryCommand);
      break;
    case static_cast<int>(ID_ENTRY_TRACK_PROPERTIES):
      if (IsTrackEntryCommand(entryCommand)) {
        // The command gives a position in the play order, not a track: ID_TRACK_ENTRY_FIRST + 3 is
        // the fourth position, which the host maps to its track.
        const int track = host_->PlayOrderTrack(static_cast<int>(entryCommand - ID_TRACK_ENTRY_FIRST));
        // The track is handed to this menu and to its kind up the parent chain, so it is also
        // known to the outer menus when the loop ends. This has to happen before EndModalLoop.
        for (CPopupBar* bar = this; bar; bar = bar->parentBar())
          if (auto* cust = dynamic_cast<CCustPopupMenu*>(bar)) cust->SetTrackForProperties(track);
        EndModalLoop(static_cast<int>(ID_ENTRY_TRACK_PROPERTIES));
        return;
      }
      if (entryCommand == 0) {
        // An entry that ties no track (header, arrows, submenus): the disc's own properties.
        EndModalLoop(static_cast<int>(ID_DISC_PROPERTIES));
        return;
      }
      break;
    case static_cast<int>(ID_MENU_CUSTOMIZE):
      SetCancelledFlag(true);
      EndModalLoop(static_cast<int>(ID_MENU_CUSTOMIZE));
      return;
    default:
      break;
  }
  // Reached when the menu stays open. The nested menu may have left it without the capture, which
  // it needs back to go on following the mouse.
  if (inModalLoop() && !HasCapture()) TakeCapture();
}

// Stores the toggled default, then moves the bold mark in the open menus to match. With 32020
// stored, choosing 32029 unmarks the first and marks the second; choosing 32020 again stores 0 and
// just removes the mark.
void CCustPopupMenu::ApplyDefaultChoice(UINT which, UINT entryCommand) {
  const char* key = which == ID_DEFAULT_COMMAND_1 ? "DefCmd1_500" : "DefCmd2_500";
  const UINT before = static_cast<UINT>(host_->GetDisplayInt(key, which == ID_DEFAULT_COMMAND_1 ? 32020 : 32029));
  const UINT after = ToggleDefault(before, entryCommand);
  host_->SetDisplayInt(key, static_cast<int>(after));
  // Bold marking is optional, but the setting itself is already saved by this point.
  if (!host_->GetDisplayInt("BoldDefaultCmds", 1)) return;
  CPopupMenu* menu = nullptr;
  int index = -1;
  if (FindCommand(before, &menu, &index)) {
    menu->entries()[static_cast<size_t>(index)].flags &= ~kMenuDefault;
    menu->InvalidateClient(menu->RowRect(index));
  }
  if (after != 0 && FindCommand(after, &menu, &index)) {
    menu->entries()[static_cast<size_t>(index)].flags |= kMenuDefault;
    menu->InvalidateClient(menu->RowRect(index));
  }
}

// ---- CTrackMenuItem -----------------------------------------------------------------------------

CTrackMenuItem::CTrackMenuItem(TrayMenuHost* host, int slot, int currentPosition)
    : slot_(slot), host_(host), currentPosition_(currentPosition) {}

// Null when the row is in no menu or in one of another kind; the callers check for that.
CCustPopupMenu* CTrackMenuItem::Menu() const { return dynamic_cast<CCustPopupMenu*>(menu()); }

// Slots never change, so scrolling reaches the rows through firstVisible alone: slot 2 with first
// position 5 shows position 7.
int CTrackMenuItem::Position() const {
  CCustPopupMenu* m = Menu();
  return slot_ + (m ? m->firstVisible() : 0);
}

bool CTrackMenuItem::isCurrent() const { return Position() == currentPosition_; }

void CTrackMenuItem::Format() {
  const int track = host_->PlayOrderTrack(Position());
  text_ = TrackEntryText(track, host_->TrackTitle(track));
  time_ = TrackEntryTime(host_->TrackFrames(track));
}

QSize CTrackMenuItem::Measure() {
  CCustPopupMenu* m = Menu();
  if (!m) return {0, 20};
  // A reference to the size kept in the menu: the first row measured fills it for its siblings,
  // and a width of 0 means not measured yet.
  QSize& size = m->trackSize();
  if (size.width() == 0) {
    // One size for every track entry, from every position of the play order (the list scrolls).
    const QFontMetrics metrics(m->NormalFont());
    int width = 0, height = 20;
    const int count = host_->PlayOrderCount();
    for (int position = 0; position < count; ++position) {
      const int track = host_->PlayOrderTrack(position);
      const QString text = TrackEntryText(track, host_->TrackTitle(track));
      // Times are digits and a colon: their widths add up glyph by glyph (cached by the font),
      // which spares shaping a hundred short strings.
      int timeWidth = 0;
      for (QChar c : TrackEntryTime(host_->TrackFrames(track))) timeWidth += metrics.horizontalAdvance(c);
      // The title counts up to its maximum width, while the time is added in full, so a long title
      // is cut and the time stays readable.
      width = std::max(width, std::min(metrics.horizontalAdvance(text), TrackTextMaxWidth(metrics)) + timeWidth);
      height = std::max(height, metrics.height());
    }
    // 42 is the 18 + 16 + 8 that TrackTextRoom takes off again. A 200 pixel title with a 30 pixel
    // time makes a 272 pixel row, which leaves the title just its 200.
    size = QSize(width + 42, height);
  }
  return size;
}

QFont CTrackMenuItem::Font() const {
  CCustPopupMenu* m = Menu();
  return m ? m->NormalFont() : QApplication::font("QMenu");
}

void CTrackMenuItem::Draw(QPainter& painter, const QRect& row, bool highlighted) {
  if (text_.isEmpty()) Format();
  const QPalette& pal = menu()->palette();
  FillRow(painter, row, highlighted, pal);
  painter.setFont(Font());
  const QFontMetrics metrics(painter.font());
  // A title longer than the entry's room ends in an ellipsis; the entry's tip has it whole.
  const int room = TrackTextRoom(row.width(), metrics.horizontalAdvance(time_));
  const QString shown = metrics.horizontalAdvance(text_) > room ? metrics.elidedText(text_, Qt::ElideRight, room) : text_;
  const int textWidth = metrics.horizontalAdvance(shown);
  const QRect text(row.left() + 18, row.top(), std::min(textWidth, std::max(0, row.width() - 18)), row.height());
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  // QRect::right() is the last pixel inside, hence the + 1 before the gap of 16. In a 272 pixel
  // row starting at 0, a 200 pixel title ends at 217, the time starts at 234 and gets 271 - 8 -
  // 234 + 1 = 30 pixels.
  const int timeLeft = text.right() + 1 + 16;
  const QRect time(timeLeft, row.top(), std::max(0, row.right() - 8 - timeLeft + 1), row.height());
  painter.save();
  // A right-aligned time too wide for its box would run left into the title; the clip prevents
  // this, and restore lifts it before the icon is drawn.
  painter.setClipRect(time, Qt::IntersectClip);
  painter.drawText(time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, time_);
  painter.restore();
  if (isCurrent()) DrawCurrentIcon(painter, row, highlighted, menu());
}

QString CTrackMenuItem::TipText(const QRect& row) {
  if (text_.isEmpty()) Format();
  const QFontMetrics metrics(Font());
  // The same test as in Draw, so an empty string, meaning no tip, comes back whenever the title is
  // shown whole.
  return metrics.horizontalAdvance(text_) > TrackTextRoom(row.width(), metrics.horizontalAdvance(time_)) ? text_
                                                                                                         : QString();
}

// ---- CDeviceMenuItem ----------------------------------------------------------------------------

CDeviceMenuItem::CDeviceMenuItem(TrayMenuHost* host, int driveIndex) : drive_(driveIndex), host_(host) {}

QString CDeviceMenuItem::Text() const { return DriveEntryText(drive_, host_->DriveSource(drive_)); }

QSize CDeviceMenuItem::Measure() {
  const QFontMetrics metrics(menu() ? menu()->NormalFont() : QApplication::font("QMenu"));
  // 18 pixels at the left for the current-drive icon, as Draw uses, and 8 to spare at the right.
  return {metrics.horizontalAdvance(Text()) + 26, std::max(metrics.height(), 20)};
}

void CDeviceMenuItem::Draw(QPainter& painter, const QRect& row, bool highlighted) {
  FillRow(painter, row, highlighted, menu()->palette());
  painter.setFont(menu()->NormalFont());
  painter.drawText(row.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Text());
  if (drive_ == host_->CurrentDrive()) DrawCurrentIcon(painter, row, highlighted, menu());
}

// ---- CHeaderPopupMenuItem -----------------------------------------------------------------------

CHeaderPopupMenuItem::CHeaderPopupMenuItem(const std::string& firstLine, const std::string& secondLine,
                                           TrayMenuHost* host, bool showCover)
    : first_(firstLine), second_(secondLine), host_(host), showCover_(showCover) {}

void CHeaderPopupMenuItem::MakeFonts() {
  // The fonts are made once, on first need, and Measure, Draw and TipText each call this first
  // because any of them may come first.
  if (fontsMade_) return;
  fontsMade_ = true;
  normal_ = QApplication::font("QMenu");
  bold_ = normal_;
  bold_.setWeight(QFont::Bold);
}

QSize CHeaderPopupMenuItem::Measure() {
  MakeFonts();
  const QFontMetrics bold(bold_), normal(normal_);
  int width = std::max(bold.horizontalAdvance(QString::fromStdString(first_)),
                       normal.horizontalAdvance(QString::fromStdString(second_)));
  int height = bold.height() + normal.height();
  const QPixmap cover = showCover_ ? host_->MenuCover() : QPixmap();
  if (!cover.isNull()) {
    width += cover.width() + 3;
    height = std::max(height, cover.height());
  }
  // The width is capped at 300 pixels, beyond which Draw cuts the lines. The extra pixel of height
  // is the strip Draw leaves unpainted at the bottom.
  return {std::min(width + 6, 300), height + 1};
}

// Draw and TipText must start from the same left edge, otherwise the tip would misjudge which
// lines are cut.
int CHeaderPopupMenuItem::TextLeft(const QRect& row, const QPixmap& cover) const {
  return cover.isNull() ? row.left() + 4 : row.left() + cover.width() + 4;
}

void CHeaderPopupMenuItem::Draw(QPainter& painter, const QRect& row, bool) {
  MakeFonts();
  const QColor background = menu()->palette().color(QPalette::Dark);
  const QRect area = row.adjusted(0, 0, 0, -1);
  painter.fillRect(area, background);
  const QPixmap cover = showCover_ ? host_->MenuCover() : QPixmap();
  if (!cover.isNull()) painter.drawPixmap(row.left(), row.top() + (area.height() - cover.height()) / 2, cover);
  const int left = TextLeft(row, cover);
  painter.setPen(HeaderTextColor(background));
  const QFontMetrics bold(bold_), normal(normal_);
  const int textHeight = bold.height() + normal.height();
  const int top = row.top() + (area.height() - textHeight) / 2;
  // Never negative, even when the cover takes up the whole row.
  const int width = std::max(0, row.right() - left);
  painter.setFont(bold_);
  painter.drawText(QRect(left, top, width, bold.height()), Qt::AlignLeft | Qt::TextSingleLine,
                   bold.elidedText(QString::fromStdString(first_), Qt::ElideRight, width));
  painter.setFont(normal_);
  painter.drawText(QRect(left, top + bold.height(), width, normal.height()), Qt::AlignLeft | Qt::TextSingleLine,
                   normal.elidedText(QString::fromStdString(second_), Qt::ElideRight, width));
}

QString CHeaderPopupMenuItem::TipText(const QRect& row) {
  MakeFonts();
  // The header is as wide as the menu allows; when either line ends in an ellipsis, the tip has
  // both whole.
  const QPixmap cover = showCover_ ? host_->MenuCover() : QPixmap();
  const int width = std::max(0, row.right() - TextLeft(row, cover));
  const QString first = QString::fromStdString(first_), second = QString::fromStdString(second_);
  const bool cut = QFontMetrics(bold_).horizontalAdvance(first) > width ||
                   QFontMetrics(normal_).horizontalAdvance(second) > width;
  if (!cut) return {};
  return second.isEmpty() ? first : first + QLatin1Char('\n') + second;
}

// ---- CScrollMenuItem ----------------------------------------------------------------------------

CScrollMenuItem::CScrollMenuItem(TrayMenuHost* host, int direction) : host_(host), direction_(direction) {}

CCustPopupMenu* CScrollMenuItem::Menu() const { return dynamic_cast<CCustPopupMenu*>(menu()); }

QSize CScrollMenuItem::Measure() { return {9, 10}; }

// Asked anew at each paint, since the answer depends on the menu's current window onto the play
// order.
bool CScrollMenuItem::CanScroll() const {
  CCustPopupMenu* m = Menu();
  if (!m) return false;
  const TrackListScroll scroll{m->firstVisible(), m->visibleCount(), host_->PlayOrderCount()};
  return direction_ == 1 ? scroll.CanScrollUp() : scroll.CanScrollDown();
}

// Hovering alone scrolls, with no click: becoming hot starts the menu's repeat timer, and leaving
// stops it and clears the pressed look.
void CScrollMenuItem::SetHot(bool hot) {
  hot_ = hot;
  CCustPopupMenu* m = Menu();
  if (!m) return;
  if (hot) m->StartRepeat(this);
  else {
    m->StopRepeat(this);
    repeating_ = false;
  }
  m->InvalidateItem(this);
}

void CScrollMenuItem::Draw(QPainter& painter, const QRect& row, bool) {
  const QPalette& pal = menu()->palette();
  painter.fillRect(row, pal.color(QPalette::Window));
  const bool can = CanScroll();
  if (can && hot_) {
    qDrawShadeRect(&painter, row, pal, false, 1);
    if (repeating_) painter.fillRect(row.adjusted(1, 1, -1, -1), pal.color(QPalette::Highlight));
  }
  if (!imagesLoaded_) {
    imagesLoaded_ = true;
    // Decoded once per process: every track list shows the same arrows.
    static const std::vector<QPixmap> arrows = [] {
      std::vector<QPixmap> images;
      const QImage strip = LoadProgramBitmap(IDB_SCROLL_ARROWS);
      // The strip is cut into cells 9 pixels wide, and a narrower rest is ignored. A picture that
      // failed to load has width 0 and gives no cells, which leads to the triangle below.
      for (int x = 0; x + 9 <= strip.width(); x += 9) {
        const QImage image = strip.copy(x, 0, 9, 6);
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setMask(QBitmap::fromImage(image.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskInColor)));
        images.push_back(pixmap);
      }
      return images;
    }();
    images_ = arrows;
  }
  // Cell order in the strip: 0 down, 1 up, then 2 and 3 for the same arrows when they cannot
  // scroll. An up arrow at the top of the list uses 1 + 2 = 3.
  const size_t index = (direction_ == 1 ? 1 : 0) + (can ? 0 : 2);
  const QPoint at(row.left() + row.width() / 2 - 4, row.top() + 2);
  if (index < images_.size()) {
    painter.drawPixmap(at, images_[index]);
    return;
  }
  // Without the program's picture: a plain triangle, grey when it cannot scroll.
  painter.setPen(Qt::NoPen);
  painter.setBrush(can ? pal.color(QPalette::WindowText) : pal.color(QPalette::Disabled, QPalette::WindowText));
  const QPolygon arrow = direction_ == 1 ? QPolygon({at + QPoint(4, 0), at + QPoint(0, 5), at + QPoint(8, 5)})
                                         : QPolygon({at, at + QPoint(8, 0), at + QPoint(4, 5)});
  painter.drawPolygon(arrow);
}

// ---- Building the track list --------------------------------------------------------------------

void AppendTrackList(CCustPopupMenu& menu, int numOfPopupTracks, int currentPosition) {
  // Appends the visible part of the play order, between two arrows if it does not fit. The rows
  // keep the bare host pointer, so the host must outlive the menu.
  TrayMenuHost* host = menu.host();
  const TrackListWindow window = ComputeTrackListWindow(numOfPopupTracks, host->PlayOrderCount(), currentPosition);
  // Set before the rows are added, because they work out their position from the menu's first
  // visible entry.
  menu.SetTrackWindow(window.first, window.shown);
  if (window.scrollArrows)
    menu.AppendCustomItem(kMenuGrayed | kMenuDisabled, std::make_unique<CScrollMenuItem>(host, 1), 0);
  // Commands follow the position in the play order: with the window starting at 5, slot 2 gets
  // ID_TRACK_ENTRY_FIRST + 7. ScrollTrackList and ShowEntryMenu depend on this numbering.
  for (int slot = 0; slot < window.shown; ++slot)
    menu.AppendCustomItem(0, std::make_unique<CTrackMenuItem>(host, slot, currentPosition),
                          ID_TRACK_ENTRY_FIRST + static_cast<UINT>(window.first + slot));
  if (window.scrollArrows)
    menu.AppendCustomItem(kMenuGrayed | kMenuDisabled, std::make_unique<CScrollMenuItem>(host, 0), 0);
}

}  // namespace player
