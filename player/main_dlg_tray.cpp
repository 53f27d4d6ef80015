// The main window at the tray: the icon's mouse (the hover tip, the two default commands, the
// right button's tray menu), the building of the tray menu for the drive's context, and the
// program dialog the menu offers.
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "menu_panes.h"
#include "plat/bytes.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/cd_time.h"
#include "plat/resources/resources.h"
#include "plat/ui/dialog_codes.h"
#include "player_services.h"
#include "program_dlg.h"
#include "tray_menu_items.h"
#include "tray_menu_layout.h"
#include "tray_port.h"
#include "tray_tip_window.h"
#include "tray_tips.h"
#include "vlmapi/settings_record.h"

namespace player {

namespace {

Q_LOGGING_CATEGORY(lcTrayMenu, "vlm.player.tray", QtWarningMsg)

constexpr plat::UINT IDS_DRIVES_SUBMENU = 5000;
constexpr plat::UINT IDS_TRACKS_SUBMENU = 5199;
constexpr plat::UINT kSingleClickMs = 300;
// Track entries are numbered 32570 + play-order position up to 32669: a play order longer than
// that (a stored play list may repeat tracks) shows its first hundred positions, so that no entry
// takes the number of a drive entry (32671 and up).
constexpr int kMaxTrackEntries = static_cast<int>(ID_PLAY_ENTRY_LAST - ID_PLAY_ENTRY_FIRST) + 1;

bool HaveWidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

int DisplayInt(const char* key, int defaultValue) {
  vlmapi::CSettingsRecord* settings = Settings();
  return settings ? settings->GetSettingInt(kDisplaySection, key, defaultValue) : defaultValue;
}

std::string Text(plat::UINT id) {
  std::string text;
  LoadTrayString(id, &text);
  return text;
}

// The main window's menu host with the play order cut to the positions the track entries can
// number.
class TrackEntryHost : public TrayMenuHost {
 public:
  explicit TrackEntryHost(std::unique_ptr<TrayMenuHost> inner) : inner_(std::move(inner)) {}
  int PlayState() override { return inner_->PlayState(); }
  int PlayOrderCount() override { return std::min(inner_->PlayOrderCount(), kMaxTrackEntries); }
  int PlayOrderTrack(int position) override {
    return position < kMaxTrackEntries ? inner_->PlayOrderTrack(position) : -1;
  }
  std::string TrackTitle(int track) override { return inner_->TrackTitle(track); }
  int TrackFrames(int track) override { return inner_->TrackFrames(track); }
  int CurrentDrive() override { return inner_->CurrentDrive(); }
  std::string DriveSource(int driveIndex) override { return inner_->DriveSource(driveIndex); }
  QPixmap MenuCover() override { return inner_->MenuCover(); }
  int GetDisplayInt(const char* key, int defaultValue) override { return inner_->GetDisplayInt(key, defaultValue); }
  void SetDisplayInt(const char* key, int value) override { inner_->SetDisplayInt(key, value); }

 private:
  std::unique_ptr<TrayMenuHost> inner_;
};

}  // namespace

// ---- The icon's mouse -----------------------------------------------------------------------------

plat::LRESULT CMainDlg::OnTrayNotify(plat::UINT id, plat::UINT mouseMessage) {
  if (id != kTrayIconId || !HaveWidgetApplication()) return 0;
  if (mouseMessage == WM_MOUSEMOVE || mouseMessage == WM_LBUTTONUP) {
    if (trayMenu || hoverTimerRunning || (tipWindow && tipWindow->isShown())) return 0;
    hover->Start(QCursor::pos());
    hoverTimerRunning = true;
    SetTimer(kHoverTipTimer, static_cast<plat::UINT>(std::max(1, QApplication::doubleClickInterval() / 4)));
    return 0;
  }
  if (hoverTimerRunning) {
    KillTimer(kHoverTipTimer);
    hoverTimerRunning = false;
  }
  HideTrayTip();
  switch (mouseMessage) {
    case WM_LBUTTONDOWN:
      // A desktop that reports no double clicks sends none to wait for.
      if (!tray || !tray->HasHover()) {
        RunDefaultCommand(false);
        break;
      }
      if (singleClickPending) {
        KillTimer(kSingleClickTimer);
        singleClickPending = false;
        RunDefaultCommand(false);
      }
      SetTimer(kSingleClickTimer, kSingleClickMs);
      singleClickPending = true;
      break;
    case WM_LBUTTONDBLCLK:
      if (singleClickPending) {
        KillTimer(kSingleClickTimer);
        singleClickPending = false;
      }
      RunDefaultCommand(true);
      break;
    case WM_RBUTTONUP: {
      const QPoint at = QCursor::pos();
      ShowTrayMenu(at.x(), at.y());
      break;
    }
    default: break;
  }
  return 0;
}

void CMainDlg::RunDefaultCommand(bool doubleClick) {
  const int command = doubleClick ? DisplayInt("DefCmd2_500", 32029) : DisplayInt("DefCmd1_500", 32020);
  if (command != 0 && GetSafeHwnd()) SendMessage(plat::WM_COMMAND, static_cast<plat::WPARAM>(command), 0);
}

void CMainDlg::OnHoverTimer() {
  switch (hover->Tick(QCursor::pos())) {
    case TrayHoverCountdown::Step::kCount: return;
    case TrayHoverCountdown::Step::kShowTip: {
      // While a command just changed the drive (eject, door) the tip would tell the old state.
      if (suppressHoverTip) return;
      KillTimer(kHoverTipTimer);
      hoverTimerRunning = false;
      CTrayTipWnd* tip = TipWindow();
      if (!tip) return;
      QPixmap cover;
      if (tipOptions & kTipShowCover) cover = QPixmap::fromImage(FitCoverPicture(CoverImage(), tipThumbSize));
      const QPoint at = hover->lastPoint();
      QScreen* screen = QGuiApplication::screenAt(at);
      if (!screen) screen = QGuiApplication::primaryScreen();
      const TipAnchor anchor =
          HoverTipAnchor(at, tray ? tray->IconGeometry() : QRect(), screen ? screen->geometry() : QRect());
      tip->ShowTip(nullptr, anchor.point.x(), anchor.point.y(), shownTip, cover.isNull() ? nullptr : &cover,
                   anchor.options);
      return;
    }
    case TrayHoverCountdown::Step::kRestart:
      KillTimer(kHoverTipTimer);
      SetTimer(kHoverTipTimer, static_cast<plat::UINT>(std::max(1, QApplication::doubleClickInterval() / 4)));
      return;
    case TrayHoverCountdown::Step::kStop:
      KillTimer(kHoverTipTimer);
      hoverTimerRunning = false;
      return;
  }
}

// ---- The tray menu --------------------------------------------------------------------------------

void CMainDlg::ShowTrayMenu(int x, int y) {
  if (trayMenu || !HaveWidgetApplication()) return;
  HideTrayTip();
  trayMenuContext = TrayMenuContextFor(state, dataTrack);
  std::unique_ptr<CCustPopupMenu> menu = BuildTrayMenu(trayMenuContext);
  if (DisplayInt("MenuSideBar", 0)) menu->SetSideBar(IDB_MENU_SIDE_BAR, Qt::black);
  int result = menu->TrackPopup(QRect(QPoint(x, y), QSize(0, 0)), nullptr, nullptr, 0);
  int track = -1;
  if (result == static_cast<int>(ID_ENTRY_TRACK_PROPERTIES)) {
    track = menu->trackForProperties();
    result = -1;
  }
  trayMenu = nullptr;
  menu.reset();
  // The menu is gone before its command runs; the context stays set meanwhile, so that the
  // layout dialog opens on the menu the user customized.
  if (result != -1 && GetSafeHwnd()) SendMessage(plat::WM_COMMAND, static_cast<plat::WPARAM>(result), 0);
  trayMenuContext = -1;
  if (track >= 0) OpenTrackProperties(track);
}

std::unique_ptr<CCustPopupMenu> CMainDlg::BuildTrayMenu(int context) {
  if (!trayMenuHost) trayMenuHost = std::make_unique<TrackEntryHost>(MakeMainWindowMenuHost(*this));
  if (!seekHost) seekHost = MakeMainWindowSeekHost(*this);
  auto menu = std::make_unique<CCustPopupMenu>(trayMenuHost.get());
  trayMenu = menu.get();
  menu->SetToolbar(IDR_MENU_TOOLBAR);

  vlmapi::CSettingsRecord* settings = Settings();
  const TrayMenuDisplay display = settings ? TrayMenuDisplay::Read(*settings) : TrayMenuDisplay{};
  const std::vector<TrayMenuEntry> entries =
      settings ? TrayMenuEntries(*settings, context) : TrayMenuEntriesFrom(nullptr, context, LoadTrayString);
  // The header's cover is read before the menu measures it.
  if (display.menuCredits && display.menuCover && (tipOptions & kTipShowCover)) CoverPicture();

  const int shownTracks = std::min(display.numOfPopupTracks, trayMenuHost->PlayOrderCount());
  const bool trackListHasEntries =
      state != kNoDisc && (display.menuCredits || display.showTracksOnSubmenu || shownTracks > 0);
  const int skipSeconds = settings ? settings->GetSettingInt("General", "SkipTime", 15) : 15;

  using Kind = TrayMenuPlan::Kind;
  const TrayMenuPlan plan = PlanTrayMenu(entries, trackListHasEntries);
  for (const TrayMenuPlan::Row& row : plan.rows()) {
    switch (row.kind) {
      case Kind::kSeparator: menu->AppendItem(kMenuSeparator, "", 0); break;
      case Kind::kTrackList: AddTrackListItems(*menu); break;
      case Kind::kDrives: AddDrivesSubmenu(*menu); break;
      case Kind::kMixerPane:
        menu->AppendClassSubmenu(
            kMenuPopup, row.text, [this] { return std::make_unique<CVolCtrlPane>(mixerFactory); }, &mixerPaneSlot,
            ID_VOLUME);
        break;
      case Kind::kSeekPane:
        menu->AppendClassSubmenu(
            kMenuPopup, row.text, [this] { return std::make_unique<CDirectTrackPane>(seekHost.get()); },
            &seekPaneSlot, ID_VOLUME);
        break;
      case Kind::kCommand: {
        std::string text = TrayCommandText({row.command, row.text}, state == kPaused, skipSeconds, LoadTrayString);
        CCmdUIRecorder recorder;
        recorder.id = row.command;
        UpdateCommandUI(recorder);
        UINT flags = recorder.enabled ? 0 : kMenuGrayed | kMenuDisabled;
        if (recorder.checked) flags |= kMenuChecked;
        if (display.IsDefaultCommand(row.command)) flags |= kMenuDefault;
        if (!recorder.text.empty()) text = recorder.text;
        menu->AppendItem(flags, text, row.command);
        break;
      }
    }
  }
  return menu;
}

void CMainDlg::AddTrackListItems(CCustPopupMenu& menu) {
  if (state == kNoDisc) return;
  TrayMenuHost* host = menu.host();
  vlmapi::CSettingsRecord* settings = Settings();
  const TrayMenuDisplay display = settings ? TrayMenuDisplay::Read(*settings) : TrayMenuDisplay{};
  if (display.menuCredits) {
    const std::string first = HeaderFirstLine(disc.artist, disc.variousArtists != 0, Text(IDS_VARIOUS_ARTISTS));
    menu.AppendCustomItem(kMenuGrayed | kMenuDisabled,
                          std::make_unique<CHeaderPopupMenuItem>(first, disc.title, host, display.menuCover), 0);
  }
  CCustPopupMenu* target = &menu;
  if (display.showTracksOnSubmenu) {
    auto tracks = std::make_unique<CCustPopupMenu>(host);
    target = tracks.get();
    menu.AppendSubmenu(kMenuPopup, Text(IDS_TRACKS_SUBMENU), std::move(tracks));
  }
  int track = 0;  // from 1; 0: none
  if (state == kPlaying) track = plat::cdtime::TmsfTrack(currentPosition);
  if (state == kPaused) track = plat::cdtime::TmsfTrack(pausedPosition);
  int current = track >= 1 ? FindOrderEntry(track - 1) : -1;
  if (current >= host->PlayOrderCount()) current = -1;
  AppendTrackList(*target, display.numOfPopupTracks, current);
}

void CMainDlg::AddDrivesSubmenu(CCustPopupMenu& menu) {
  auto drives = std::make_unique<CCustPopupMenu>(menu.host());
  for (int index = 0; index < 26; ++index) {
    const char root[4] = {static_cast<char>('A' + index), ':', '\\', 0};
    if (plat::GetDriveType(root) != plat::DRIVE_CDROM) continue;
    drives->AppendCustomItem(0, std::make_unique<CDeviceMenuItem>(menu.host(), index),
                             ID_DRIVE_FIRST + static_cast<UINT>(index));
  }
  menu.AppendSubmenu(kMenuPopup, Text(IDS_DRIVES_SUBMENU), std::move(drives));
}

bool CMainDlg::HasCommandHandler(plat::UINT id) const {
  switch (id) {
    case ID_PREFERENCES:
    case ID_DISC_PROPERTIES:
    case ID_TRACK_PROPERTIES: return true;
    case ID_SERVICE_PAGE:
    case ID_CUSTOMIZE_MENU: return true;
    default: break;
  }
  if (id >= ID_PLAY_ENTRY_FIRST && id <= ID_PLAY_ENTRY_LAST) return true;
  if (id >= ID_DRIVE_FIRST && id <= ID_DRIVE_LAST) return true;
  return FindTrayCommand(id) != nullptr;
}

void CMainDlg::UpdateCommandUI(CCmdUIRecorder& recorder) {
  const CommandState state = QueryCommandState(recorder.id);
  recorder.enabled = state.enabled && HasCommandHandler(recorder.id);
  recorder.checked = state.checked;
}

void CMainDlg::CancelTrayMenu() {
  if (!trayMenu || !HaveWidgetApplication()) return;
  // Every loop of the menu chain ends: the submenus' loops run inside the menu's.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* bar = dynamic_cast<CPopupBar*>(widget); bar && bar->inModalLoop()) bar->CancelMode();
  }
}

// ---- Program and track properties -----------------------------------------------------------------

void CMainDlg::OnProgram() {
  if (state == kNoDisc || !discLoaded || disc.trackCount < 1) return;
  if (!PlayerCanAsk() || !TryEnterModal(kGuardProgram)) return;
  // The poll goes on while the dialog is open, so the disc in the drive may change meanwhile: the
  // program belongs to the disc it was made for.
  const plat::DWORD programDisc = disc.discId;
  const int trackCount = std::min(disc.trackCount, kMaxTracks);
  std::vector<int> lengths(static_cast<std::size_t>(trackCount));
  for (int n = 1; n <= trackCount; ++n) lengths[static_cast<std::size_t>(n - 1)] = TrackFrames(n);
  const std::vector<int> before(playList, playList + std::clamp(playListCount, 0, kMaxPlayList));
  CProgramDlg dialog(trackCount, lengths.data(), disc.trackTitles, static_cast<int>(before.size()), before.data());
  const bool ok = dialog.DoModal() == plat::IDOK;
  LeaveModal(kGuardProgram);
  if (!ok) return;
  const std::vector<int>& program = dialog.GetProgram();
  // An unchanged program is not written, and the play order is left alone (rebuilding it would
  // start a playing disc over).
  if (program.empty() || program == before) return;
  std::vector<std::uint8_t> bytes(program.size() * 4);
  for (std::size_t i = 0; i < program.size(); ++i)
    plat::StoreLe32(bytes.data() + 4 * i, static_cast<std::uint32_t>(program[i]));
  vlmapi::CDiscRecord* record = GetCachedDiscRecord(programDisc, plat::FALSE);
  if (!record) {
    qCWarning(lcTrayMenu, "no record for disc %08x: the program cannot be kept", static_cast<unsigned>(programDisc));
    return;
  }
  record->SetNamedBinary(kFieldPlayList, static_cast<int>(bytes.size()), bytes.data());
  // Another disc in the drive, or none, keeps its own order and goes on as it was; the program
  // is used when its disc comes back.
  if (state != kNoDisc && discLoaded && disc.discId == programDisc) RebuildPlayOrder();
}


}  // namespace player
