#pragma once
// The tray tip's text: a user's format with the current disc's names and times filled in.
#include <QImage>
#include <string>

#include "plat/types.h"

namespace player {

class CMainDlg;

// Settings of section "Display".
inline constexpr char kDisplaySection[] = "Display";
inline constexpr char kDefaultTipPlaying[] = "%A: %D\\n%d [%e]";
inline constexpr char kDefaultTipPaused[] = "%A: %D\\n%d [%e - paused]";
inline constexpr char kDefaultTipIdle[] = "%A: %D";
inline constexpr char kDefaultTipData[] = "Data CD - no audio";
inline constexpr char kDefaultTipNotReady[] = "No media found";
inline constexpr int kDefaultTipOptions = 0x1003;
inline constexpr int kDefaultTipThumbSize = 40;

// TipOptions bits.
inline constexpr int kTipOnNewDisc = 1;
inline constexpr int kTipOnTrackChange = 2;
inline constexpr int kTipShowCover = 0x1000;

// Index into CMainDlg::tipFormats.
enum TipFormat : int { kTipPlaying = 0, kTipPaused = 1, kTipIdle = 2, kTipData = 3, kTipNotReady = 4 };

// Expands a format for the window's disc and state. position: TMSF of the current position when
// playing, of the paused position when paused, else 0. A "\n" or "\t" (backslash and letter)
// becomes a new line or a tab; "%x" placeholders become names and "m:ss" times ("?" for a time
// that cannot be known); a placeholder that does not apply in the state adds nothing. An empty
// text while stopped becomes the program's title. A null format gives "".
void FormatTipText(CMainDlg& window, plat::DWORD position, const char* format, std::string* out);

// A stored cover picture (JPEG bytes) fitted into a square of the given side; null when it does not
// decode.
QImage FitCoverPicture(const std::string& jpeg, int side);
QImage FitCoverPicture(const QImage& picture, int side);

// The tray icon and the tip format of a state (the data flag counts only without a disc).
struct TrayLook {
  plat::UINT icon = 0;
  int format = kTipNotReady;
  plat::DWORD position = 0;
};
TrayLook ChooseTrayLook(const CMainDlg& window);

}  // namespace player
