#pragma once
// The option page for music files: which file extensions count as music files (the media scanner
// reads the list), and how several files are handed to a player: the built-in way, the desktop's
// program for a playlist type, or two command lines of the user's own (play, and add to the
// queue). The values live in the host application's profile (section "Settings"), read when the
// page is first shown and written when the sheet applies.
//
// A command line of the user's own is checked before it is stored: no control characters, and a
// program that exists (a name found on the search path, or an absolute path); the page stays open
// on the offending line and says why. The page keeps the settings object it is given (not owned).
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmimg {
class CAutoComboBox;
}

namespace vlmapi {

class CSettingsRecord;

inline constexpr plat::UINT IDD_MEDIA_FILES_PREFS_PAGE = 623;

inline constexpr int IDC_MEDIA_IGNORE_PARTIAL = 1135;
inline constexpr int IDC_MEDIA_PLAY_METHOD = 2605;
inline constexpr int IDC_MEDIA_PLAY_COMMAND = 2610;
inline constexpr int IDC_MEDIA_EXTENSIONS = 3612;
inline constexpr int IDC_MEDIA_ENQUEUE_COMMAND = 3614;

// Host profile, section "Settings".
inline constexpr char kMediaSettingsSection[] = "Settings";
inline constexpr char kMediaPlayMethodKey[] = "MultipleFilesPlayMethod";    // default 4
inline constexpr char kMediaPlayCommandKey[] = "MultipleFilesPlayCmdLine";  // default ""
inline constexpr char kMediaEnqueueCommandKey[] = "MultipleFilesPlayCmdLine2";
inline constexpr char kMediaExtensionsKey[] = "MediaFileExtensions";  // "" stands for the default list
inline constexpr char kMediaIgnorePartialKey[] = "IgnorePartialAlbumPlayback";

// Play methods as stored.
inline constexpr int kPlayWithPlsProgram = 0;
inline constexpr int kPlayWithM3uProgram = 1;
inline constexpr int kPlayWithB4sProgram = 2;
inline constexpr int kPlayWithOwnCommands = 3;
inline constexpr int kPlayBuiltIn = 4;
inline constexpr int kPlayMethodCount = 5;

// Texts: the methods' names ("\n"-separated, in combo order), the text shown for the built-in
// way, and the messages of a refused command line.
inline constexpr plat::UINT IDS_MEDIA_METHODS = 5785;
inline constexpr plat::UINT IDS_MEDIA_BUILT_IN = 6053;
inline constexpr plat::UINT IDS_MEDIA_NO_PLAY_COMMAND = 5721;
inline constexpr plat::UINT IDS_MEDIA_COMMAND_CONTROL_CHARS = 62350;
inline constexpr plat::UINT IDS_MEDIA_COMMAND_NO_PROGRAM = 62351;  // %1 the program

// The combo's order: built-in, .pls, .m3u, .b4s, own. An unknown method shows as built-in; an
// index outside the list stands for built-in.
VLMAPI_API int MediaMethodIndex(int method);
VLMAPI_API int MediaMethodOfIndex(int index);
// The MIME type of a playlist method's files; null for the others (and for .b4s, which has none
// on the desktop).
VLMAPI_API const char* MediaMethodMimeType(int method);

// The extension list as the page stores it, typed text in: every run of blanks and punctuation
// becomes one ";", none at either end; letter case and everything else stays. An empty result is
// the default list. `stored` receives "" when the list is the default one exactly.
VLMAPI_API std::string NormaliseMediaExtensions(const std::string& typed, std::string* stored);

// Whether a user's command line may be stored: no control characters, and its program (the first
// word, or the text in double quotes at its start) is an executable file given by its absolute
// path or found on the search path. `program` receives the program as read.
enum class CommandLineCheck { kAccepted, kControlCharacters, kNoProgram };
VLMAPI_API CommandLineCheck CheckUserCommandLine(const std::string& commandLine, std::string* program);

class VLMAPI_API CMediaFilesPrefsPage : public CVPropertyPage {
 public:
  explicit CMediaFilesPrefsPage(CSettingsRecord* settings);
  ~CMediaFilesPrefsPage() override;

  plat::BOOL OnApply() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  void OnMethodChanged();
  // Edits read-only unless the method is the user's own; filled with the method's commands.
  void ShowCommands(int method, bool fill);
  void CheckCommandLines(plat::DataExchange& dx);

  CSettingsRecord* settings_;
  int method_ = 0;
  std::unique_ptr<vlmimg::CAutoComboBox> methodCombo_;
  int methodIndex_ = -1;
  // A method this version does not know (from a newer one) is kept while the user picks none.
  int loadedMethod_ = kPlayBuiltIn;
  int loadedIndex_ = -1;
  std::string playCommand_;
  std::string enqueueCommand_;
  std::string extensions_;
  int ignorePartial_ = 0;
  int loading_ = 0;
};

}  // namespace vlmapi
