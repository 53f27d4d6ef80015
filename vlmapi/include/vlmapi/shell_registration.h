#pragma once
// The player as the program that runs for audio CDs and their ".cda" track files, the audio-CD
// autoplay default and the start at log-in.
//
// The registry entries are written as the suite always wrote them (HKEY_CLASSES_ROOT for the CD
// play handler, the current user's Run key for the start at log-in), and each also has its effect
// on the desktop, which is what users see here:
//   - taking the CD play role writes the desktop entry "velmorin-cdplay.desktop" in
//     $XDG_DATA_HOME/applications and makes it the default for x-content/audio-cdda in
//     $XDG_CONFIG_HOME/mimeapps.list; giving the role away (to the system player or to another
//     program) puts that file back exactly as it was before and removes the entry;
//   - the start at log-in writes $XDG_CONFIG_HOME/autostart/velmorin.desktop, and turning it off
//     puts back whatever was there before (nothing, usually);
//   - audio-CD autoplay also switches GNOME's media-handling setting when the desktop has it.
// What stood in mimeapps.list and the autostart folder before is kept under
// HKCU\Software\Halvorne\Velmorin\ShellRestore until it has been put back.
//
// The program registered is the running program (the player) unless SetShellProgramPath names
// another. Paths are written in full (there are no short paths) and quoted where a command holds
// them, so a folder with blanks works.
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Modes of RegisterCdPlayHandler.
inline constexpr int kCdPlayThisProgram = 0;
inline constexpr int kCdPlaySystemPlayer = 1;
inline constexpr int kCdPlayOtherProgram = 2;

// TRUE when the AudioCD and cdafile play commands are this program's (compared without regard to
// case), ".cda" is "cdafile", and the desktop's default for audio CDs is this program's entry.
VLMAPI_API plat::BOOL IsCdPlayHandler();
// Both DefaultIcon keys always point at this program's icon 7. Mode 0 takes the role; mode 1
// writes the system CD player's command ("cdplayer.exe /play %1"); mode 2 writes `otherProgram`
// with the quoted file argument (an empty or null path writes nothing but the icons); modes 1 and
// 2 give the desktop role back. Any other mode writes the icons only. Failures are not reported.
VLMAPI_API void RegisterCdPlayHandler(int mode, const char* otherProgram);
// The default verb of AudioCD\shell is not empty.
VLMAPI_API plat::BOOL GetAudioCdAutoplay();
// Sets the default verb of AudioCD\shell to "play" or to none, and GNOME's media-handling
// setting for audio CDs where that setting exists. Answers the registry's result.
VLMAPI_API plat::LONG SetAudioCdAutoplay(plat::BOOL on);
// The value "Velmorin" of HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Run can be read.
VLMAPI_API plat::BOOL IsAutoRun();
// Writes (on) or deletes (off) the Run value and the autostart entry. Answers the error of opening
// the Run key; ERROR_ACCESS_DENIED when the autostart entry cannot be written or put back (then
// neither changed); else the result of closing the key (so turning off an absent value succeeds).
VLMAPI_API plat::LONG SetAutoRun(plat::BOOL on);

// --- The program and its commands ---------------------------------------------------------------
// The program that the functions above register: the running program's path unless overridden.
VLMAPI_API std::string GetShellProgramPath();
// Overrides the program (null or empty goes back to the running program).
VLMAPI_API void SetShellProgramPath(const char* path);

// Registry command texts for a program path.
VLMAPI_API std::string AudioCdPlayCommand(const std::string& program);   // "\"P\" /autorun \"%1\""
VLMAPI_API std::string CdaFilePlayCommand(const std::string& program);   // "\"P\" /nologo \"%1\""
VLMAPI_API std::string OtherProgramCommand(const std::string& program);  // "\"P\" \"%1\""
VLMAPI_API std::string RunKeyCommand(const std::string& program);        // "\"P\" /nologo"
VLMAPI_API std::string ProgramIconValue(const std::string& program);     // "P,7"

// An argument of a desktop entry's Exec key, quoted as the desktop-entry format wants it:
// in double quotes, with '"', '`', '$' and '\' escaped by a backslash, '%' doubled, and the
// key file's own escape of '\' applied on top.
VLMAPI_API std::string QuoteDesktopExecArgument(const std::string& argument);
// The two desktop entries' text for a program path.
VLMAPI_API std::string CdPlayDesktopEntry(const std::string& program);
VLMAPI_API std::string AutostartDesktopEntry(const std::string& program);

// Where the desktop side lives (following XDG_DATA_HOME and XDG_CONFIG_HOME).
VLMAPI_API std::string CdPlayDesktopEntryPath();
VLMAPI_API std::string AutostartEntryPath();
VLMAPI_API std::string MimeAppsListPath();

// --- The desktop's program for a file type ----------------------------------------------------------
// What the desktop starts for files of a MIME type: its default application as the mimeapps.list
// files name it (the user's, then the system's, each desktop's own list before the common one, as
// the XDG rules order them), the first named entry that is installed and not hidden. `play` is the
// entry's Exec line; `enqueue` the Exec line of its action "enqueue" or "queue" (either case),
// else empty. Only files are read, never a program or a shell. All empty when none is set.
struct DesktopHandlerCommands {
  std::string entry;  // the desktop entry's id ("player.desktop")
  std::string play;
  std::string enqueue;
};
VLMAPI_API DesktopHandlerCommands DesktopDefaultCommands(const char* mimeType);

// --- Desktop settings ---------------------------------------------------------------------------
// GNOME's settings as the autoplay switch needs them: lists of strings by schema and key. The
// default port runs the `gsettings` program (never through a shell) and is available only when
// that program and the schema org.gnome.desktop.media-handling are installed.
class VLMAPI_API DesktopSettingsPort {
 public:
  virtual ~DesktopSettingsPort();
  virtual bool Available() = 0;
  virtual bool GetStringList(const char* schema, const char* key, std::vector<std::string>* out) = 0;
  virtual bool SetStringList(const char* schema, const char* key, const std::vector<std::string>& values) = 0;
};
// The port in use; SetDesktopSettingsPort(null) goes back to the gsettings program. The port is
// not owned and must outlive its use.
VLMAPI_API DesktopSettingsPort* GetDesktopSettingsPort();
VLMAPI_API void SetDesktopSettingsPort(DesktopSettingsPort* port);

}  // namespace vlmapi
