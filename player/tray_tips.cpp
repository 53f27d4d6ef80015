// The tray icon and the tip: which icon and format a state shows, the expansion of the user's tip
// formats, and the hand-over to the tray port (only when something changed, so an idle player does
// no work at its poll beyond comparing two small values).
#include "tray_tips.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <QApplication>
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QLoggingCategory>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/cd/audio_output.h"
#include "plat/cd/cd_time.h"
#include "plat/com/com.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/headless.h"
#include "qt_tray_port.h"
#include "tarvik/catalog.h"
#include "tray_port.h"
#include "tray_tip_window.h"
#include "vlmapi/settings_record.h"

namespace player {

namespace {

// The threshold is warnings, so this category's debug lines appear only when logging rules turn
// them on.
Q_LOGGING_CATEGORY(lcTrayTips, "vlm.player.tray", QtWarningMsg)

constexpr plat::UINT IDS_STATE_NO_DISC = 5527;
constexpr plat::UINT IDS_STATE_STOPPED = 5570;
constexpr plat::UINT IDS_STATE_PAUSED = 5571;
constexpr plat::UINT IDS_STATE_PLAYING = 5572;
constexpr plat::UINT IDS_PROGRAM_TITLE = 0xE000;
constexpr plat::UINT IDS_NO_SOUND = 7944;

constexpr char kTipOptionsKey[] = "TipOptions";
constexpr char kTipThumbSizeKey[] = "TipThumbSize";
constexpr int kMinThumbSize = 8;
constexpr int kMaxThumbSize = 256;

struct FormatSetting {
  const char* key;
  const char* defaultText;
};
// The rows stand in the order of tipFormats, which UpdateTrayIcon indexes with the look's format,
// so a row cannot move without its kTip index.
constexpr FormatSetting kFormatSettings[5] = {
    {"TipFmtPlaying", kDefaultTipPlaying}, {"TipFmtPaused", kDefaultTipPaused}, {"TipFmtIdle", kDefaultTipIdle},
    {"TipFmtData", kDefaultTipData},       {"TipFmtNotReady", kDefaultTipNotReady},
};

// Frames of track n (from 1), 0 for a track the disc does not have.
int FramesOfTrack(const PlayerDiscInfo& disc, int track) {
  // A track's length is the distance to the next offset, so frameOffsets needs one entry past the
  // last track, marking the end of the disc. Offsets 150 and 15150 give 15000 frames, 200 seconds
  // at 75 frames a second.
  if (track < 1 || track > disc.trackCount || track > kMaxTracks) return 0;
  return disc.frameOffsets[track] - disc.frameOffsets[track - 1];
}

// Times in seconds; negative: unknown.
std::string FormatTime(long seconds) {
  if (seconds < 0) return "?";
  char text[32];
  // Minutes are not folded into hours: 3725 seconds become "62:05".
  std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

// All in whole seconds. total and elapsed run over the play order, which may repeat or leave out
// tracks; the other two concern the current track alone.
struct TipTimes {
  long total = 0;
  long elapsed = 0;  // -1: the track is not in the play order
  long trackLength = 0;
  long trackRemaining = 0;
};

// Adds up frames and divides once at the end, so the fractions of a second of the single tracks
// are not lost. Entries of playOrder count from 0, track numbers from 1, hence the + 1. Without a
// current track only total is filled and position is not read.
TipTimes ComputeTimes(const CMainDlg& window, plat::DWORD position, bool atTrack) {
  TipTimes times;
  const int count = std::min(window.playOrderCount, kMaxPlayList);
  long totalFrames = 0;
  for (int i = 0; i < count; ++i) totalFrames += FramesOfTrack(window.disc, window.playOrder[i] + 1);
  times.total = totalFrames / plat::cdtime::kFramesPerSecond;
  if (!atTrack) return times;

  const int track = plat::cdtime::TmsfTrack(position);
  // The current entry lies before nextOrderIndex, and the last match wins, which settles tracks
  // listed twice. For tracks 3, 5, 3, 7 with next index 3, a playing track 3 is entry 2, not 0, so
  // both earlier tracks count as elapsed. Without a next index of at least 1 the whole list is
  // searched.
  const int searchEnd = window.nextOrderIndex >= 1 ? std::min(window.nextOrderIndex, count) : count;
  int current = -1;
  for (int i = 0; i < searchEnd; ++i)
    if (window.playOrder[i] + 1 == track) current = i;
  times.trackLength = FramesOfTrack(window.disc, track) / plat::cdtime::kFramesPerSecond;
  // The position carries the track number and the time within that track, not the time on the
  // disc.
  const long intoTrack = plat::cdtime::FramesFromMsf(plat::cdtime::TmsfMinutes(position), plat::cdtime::TmsfSeconds(position),
                                               plat::cdtime::TmsfFrames(position));
  if (current < 0) {
    times.elapsed = -1;
  } else {
    long before = 0;
    for (int i = 0; i < current; ++i) before += FramesOfTrack(window.disc, window.playOrder[i] + 1);
    times.elapsed = (before + intoTrack) / plat::cdtime::kFramesPerSecond;
  }
  // Frames are ignored, as in the %e code, so elapsed and remaining add up to the shown length:
  // 200 seconds at 0:50 leaves 150. A position past the end gives 0.
  times.trackRemaining = std::max(
      0L, times.trackLength - 60L * plat::cdtime::TmsfMinutes(position) - plat::cdtime::TmsfSeconds(position));
  return times;
}

std::string StateText(int state) {
  switch (state) {
    case kStopped: return plat::LoadString(IDS_STATE_STOPPED);
    case kPlaying: return plat::LoadString(IDS_STATE_PLAYING);
    case kPaused: return plat::LoadString(IDS_STATE_PAUSED);
    default: return plat::LoadString(IDS_STATE_NO_DISC);
  }
}

// The artist of the current track from the record, the disc's artist when it has none.
std::string TrackArtist(CMainDlg& window, int track) {
  std::string artist;
  // Track 0 means there is no current track; the disc's artist then serves.
  if (track >= 1) {
    if (vlmapi::CDiscRecord* record = window.CurrentRecord()) record->GetFieldString(&artist, kFieldArtist, track, "");
  }
  return artist.empty() ? window.disc.artist : artist;
}

// The same as JPEG bytes, for the tray port (empty when it does not decode).
std::string CoverThumbnail(const QImage& fitted) {
  if (fitted.isNull()) return {};
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  fitted.save(&buffer, "JPEG", 90);
  return out.toStdString();
}

// Qt lets widgets be made only under a QApplication, so a terminal or test run without one must
// not reach the tip window's constructor.
bool HaveWidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

QImage FitCoverPicture(const std::string& jpeg, int side) {
  QImage image;
  if (jpeg.empty() || !image.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size())))
    return {};
  return FitCoverPicture(image, side);
}

// Keeps the proportions and fits the longer side, also enlarging small pictures: 600 x 300 with
// side 64 becomes 64 x 32.
QImage FitCoverPicture(const QImage& picture, int side) {
  if (picture.isNull()) return {};
  return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

const QImage& CMainDlg::CoverImage() {
  const std::string& bytes = CoverPicture();
  // Compared by content, so the picture is decoded once per set of bytes. Bytes that do not decode
  // are remembered as well and leave a null image instead of a new try at each call.
  if (bytes != coverDecodedFrom) {
    coverDecodedFrom = bytes;
    coverImage = QImage();
    if (!bytes.empty()) coverImage.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  return coverImage;
}

const std::string& CMainDlg::CoverPicture() {
  const plat::DWORD id = state == kNoDisc ? 0 : disc.discId;
  if (id == coverDiscId) return coverJpeg;
  // Noted before the lookup, so a disc without a cover is also asked for only once: the early
  // returns below leave an empty coverJpeg that stands for this id.
  coverDiscId = id;
  coverJpeg.clear();
  if (id == 0) return coverJpeg;
  vlmapi::CDiscRecord* record = CurrentRecord();
  tarvik::ICatalogRecord* catalogRecord = record ? record->GetRecord(plat::FALSE) : nullptr;
  if (!catalogRecord) return coverJpeg;
  // GetPicture hands over a buffer that is copied by assign and then freed here. Both variables
  // start empty, so a call that sets neither yields no cover.
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  if (plat::SUCCEEDED(catalogRecord->GetPicture(u"cover", 0, &size, &bytes)) && bytes)
    coverJpeg.assign(reinterpret_cast<const char*>(bytes), size);
  plat::CoTaskMemFree(bytes);
  return coverJpeg;
}

// Made at the first need and kept; null without a widget application, which callers have to check.
CTrayTipWnd* CMainDlg::TipWindow() {
  if (!tipWindow && HaveWidgetApplication()) tipWindow = std::make_unique<CTrayTipWnd>();
  return tipWindow.get();
}

void CMainDlg::HideTrayTip() {
  if (tipWindow) tipWindow->HideTip();
}

// Expands % codes and the two-character sequences \n and \t. Disc codes add nothing without a
// disc, and track codes nothing unless playing or paused. For track 3, "Blue", 50 seconds into
// 200, the format "%n. %d (%e/%t)" gives "3. Blue (0:50/3:20)".
void FormatTipText(CMainDlg& window, plat::DWORD position, const char* format, std::string* out) {
  out->clear();
  if (!format) return;
  const int state = window.state;
  const bool hasDisc = state != kNoDisc;
  const bool atTrack = state == kPlaying || state == kPaused;
  const TipTimes times = ComputeTimes(window, position, atTrack);
  const int track = atTrack ? plat::cdtime::TmsfTrack(position) : 0;
  const long elapsed = atTrack ? times.elapsed : 0;

  for (const char* p = format; *p; ++p) {
    // A backslash before any other character is copied as it stands.
    if (*p == '\\' && (p[1] == 'n' || p[1] == 't')) {
      *out += p[1] == 'n' ? '\n' : '\t';
      ++p;
      continue;
    }
    if (*p != '%') {
      *out += *p;
      continue;
    }
    const char code = p[1];
    if (!code) break;  // a '%' at the end adds nothing
    ++p;
    switch (code) {
      case 'A': if (hasDisc) *out += window.disc.artist; break;
      case 'D': if (hasDisc) *out += window.disc.title; break;
      case 'a': if (hasDisc) *out += TrackArtist(window, track); break;
      case 'T': if (hasDisc) *out += FormatTime(times.total); break;
      case 'E': if (hasDisc) *out += FormatTime(elapsed); break;
      // An elapsed time of -1 is unknown, so the remaining time must be too; plain subtraction
      // would show one second more than the total.
      case 'R': if (hasDisc) *out += FormatTime(elapsed < 0 ? -1 : times.total - elapsed); break;
      case 'n': if (atTrack) *out += std::to_string(track); break;
      case 'd':
        if (atTrack && track >= 1 && track <= std::min(window.disc.trackCount, kMaxTracks))
          *out += window.disc.trackTitles[track - 1];
        break;
      case 't': if (atTrack) *out += FormatTime(times.trackLength); break;
      case 'e':
        if (atTrack) *out += FormatTime(60L * plat::cdtime::TmsfMinutes(position) + plat::cdtime::TmsfSeconds(position));
        break;
      case 'r': if (atTrack) *out += FormatTime(times.trackRemaining); break;
      case 's': *out += StateText(state); break;
      // An unknown code stands for its own character, which also makes %% a percent sign.
      default: *out += code; break;
    }
  }
  // Keeps the icon of a stopped player from having an empty tip when the format yields nothing.
  if (out->empty() && state == kStopped) *out = plat::LoadString(IDS_PROGRAM_TITLE);
}

TrayLook ChooseTrayLook(const CMainDlg& window) {
  TrayLook look;
  switch (window.state) {
    case kStopped:
      look = {IDI_TRAY_IDLE, kTipIdle, 0};
      break;
    case kPlaying:
      // The two icons alternate with animationPhase, so a change of phase alone is enough for
      // UpdateTrayIcon to hand over a new icon.
      look = {window.animationPhase ? IDI_TRAY_PLAYING_2 : IDI_TRAY_PLAYING_1, kTipPlaying, window.currentPosition};
      break;
    case kPaused:
      look = {window.animationPhase ? IDI_TRAY_PAUSED_2 : IDI_TRAY_PAUSED_1, kTipPaused, window.pausedPosition};
      break;
    default:
      look = window.dataTrack ? TrayLook{IDI_TRAY_DATA, kTipData, 0} : TrayLook{IDI_TRAY_NO_DISC, kTipNotReady, 0};
      break;
  }
  return look;
}

void CMainDlg::LoadTipSettings() {
  // A port set beforehand is kept; otherwise programTray owns the new one and tray only points to
  // it.
  if (!tray) {
    programTray = std::make_shared<QtTrayPort>(stdout);
    tray = programTray.get();
  }
  // The icon's mouse comes back as the tray callback message, as the desktop reports it.
  tray->SetMouseSink([this](plat::UINT mouseMessage) {
    // Posted rather than handled on the spot, so the window's reaction runs from the message loop
    // and not inside the port's callback.
    if (GetSafeHwnd()) PostMessage(VLM_MSG_TRAY_NOTIFY, kTrayIconId, mouseMessage);
  });
  vlmapi::CSettingsRecord* settings = Settings();
  for (int i = 0; i < 5; ++i) {
    // The default is in place before the lookup, so a missing settings record still leaves five
    // usable formats.
    tipFormats[i] = kFormatSettings[i].defaultText;
    if (settings)
      settings->GetSettingString(&tipFormats[i], kDisplaySection, kFormatSettings[i].key, kFormatSettings[i].defaultText);
  }
  tipOptions = settings ? settings->GetSettingInt(kDisplaySection, kTipOptionsKey, kDefaultTipOptions) : kDefaultTipOptions;
  tipThumbSize = settings ? settings->GetSettingInt(kDisplaySection, kTipThumbSizeKey, kDefaultTipThumbSize)
                          : kDefaultTipThumbSize;
  // A size outside 8 to 256 is replaced by the default, not moved to the nearest bound.
  if (tipThumbSize < kMinThumbSize || tipThumbSize > kMaxThumbSize) tipThumbSize = kDefaultTipThumbSize;
  // The thumbnail is made again, for the new size, the next time a tip shows it.
  coverDiscId = 0;
  // Goes together with the id: 0 also stands for no disc, and CoverPicture then returns coverJpeg
  // unread, so old bytes must not remain.
  coverJpeg.clear();
}

// False only when the options switch this kind of tip off or there is no port; true does not
// promise that a tip appeared. The text is shownTip, so UpdateTrayIcon has to run first for the
// tip to tell of the new state.
plat::BOOL CMainDlg::ShowTrayTip(int optionBit) {
  if (!(tipOptions & optionBit)) return plat::FALSE;
  if (!tray) return plat::FALSE;
  QImage cover;
  if (tipOptions & kTipShowCover) cover = FitCoverPicture(CoverImage(), tipThumbSize);
  // The port tells the terminal and answers whether there is an icon for the tip to stand by.
  if (!tray->ShowTip(shownTip, CoverThumbnail(cover))) return plat::TRUE;
  // Ends a hover countdown under way, so that its tip does not replace this one.
  if (hoverTimerRunning) {
    KillTimer(kHoverTipTimer);
    hoverTimerRunning = false;
  }
  CTrayTipWnd* tip = TipWindow();
  if (!tip) return plat::TRUE;
  // The primary screen serves when the icon's place is unknown or lies on no screen.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect icon = tray->IconGeometry();
  if (!icon.isEmpty()) {
    if (QScreen* at = QGuiApplication::screenAt(icon.center())) screen = at;
  }
  const TipAnchor anchor = TrayTipAnchor(icon, screen ? screen->geometry() : QRect(),
                                         screen ? screen->availableGeometry() : QRect());
  const QPixmap pixmap = cover.isNull() ? QPixmap() : QPixmap::fromImage(cover);
  // The pixmap may be a local, as the window keeps its own copy.
  tip->ShowTip(nullptr, anchor.point.x(), anchor.point.y(), shownTip, pixmap.isNull() ? nullptr : &pixmap,
               anchor.options);
  return plat::TRUE;
}

void CMainDlg::TakeSoundProblem() {
  const plat::AudioProblem latest = plat::LatestAudioProblem();
  // The serial tells a new report from one already taken, even when the texts are equal. A new
  // report with an empty text clears the problem, and the tip loses the line at the next
  // UpdateTrayIcon.
  if (latest.serial == soundProblemSerial) return;
  soundProblemSerial = latest.serial;
  soundProblem = latest.text.empty() ? std::string()
                                     : plat::FormatPlaceholders(plat::LoadString(IDS_NO_SOUND), {latest.text});
  if (!soundProblem.empty()) plat::SayOnTerminal(soundProblem);
}

void CMainDlg::UpdateTrayIcon() {
  const TrayLook look = ChooseTrayLook(*this);
  std::string text;
  FormatTipText(*this, look.position, tipFormats[look.format].c_str(), &text);
  // While nothing can be heard, the tip says why.
  if (!soundProblem.empty()) text += "\n" + soundProblem;
  // Without a port the text and icon are still recorded.
  if (!tray) {
    shownTip = text;
    shownIcon = look.icon;
    return;
  }
  // A tray that went away (its panel ended) takes the icon with it; the next poll adds it to the
  // next tray that appears.
  if (trayIconAdded && !tray->IsTrayAvailable()) trayIconAdded = false;
  // Compared before shownTip is overwritten, since the result is needed again below.
  const bool newText = text != shownTip;
  // An icon not yet added gets past this check even when nothing changed, so each call tries again
  // until ShowIcon succeeds.
  if (look.icon == shownIcon && !newText && trayIconAdded) return;
  shownTip = text;
  // A tip on screen follows the text (the playing time moves on under the pointer).
  if (newText && tipWindow && tipWindow->isShown()) tipWindow->SetTipText(shownTip);
  shownIcon = look.icon;
  trayIconAdded = tray->ShowIcon(look.icon, shownTip);
  if (!trayIconAdded) qCDebug(lcTrayTips) << "no tray for the icon yet";
}

}  // namespace player
