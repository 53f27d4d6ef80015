#pragma once
// The player's own pages of its preferences sheet: General (drive, catalog file, logo and
// animation, the desktop integration), Playback (play order and exit behaviour) and Mouse (the
// icon's click defaults and the tips).
//
// Each page keeps its values in a model without widgets (GeneralPrefsModel, PlaybackPrefsModel,
// MousePrefsModel): the model reads the settings, takes the user's edits, and when the sheet
// applies writes the values that differ from those it read (or last wrote), telling the main
// window what changed. A value the user left alone is never written: a default stays a default
// that a later version may change, and a sheet only looked at leaves the catalog's file as it was.
// The pages are thin views that exchange the model's members with their controls. Nothing is
// written before Apply, so a sheet closed with Cancel leaves every setting as it was.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plat/types.h"
#include "vlmapi/v_property_page.h"

namespace vlmapi {
class CSettingsRecord;
}
namespace vlmimg {
class CAutoComboBox;
class CPlaceholderButton;
}  // namespace vlmimg

namespace player {

// Dialog templates.
inline constexpr plat::UINT IDD_PREFS_GENERAL = 534;
inline constexpr plat::UINT IDD_PREFS_MOUSE = 535;
inline constexpr plat::UINT IDD_PREFS_PLAYBACK = 536;

// Controls of the General page.
inline constexpr int IDC_PREFS_DRIVE = 2069;
inline constexpr int IDC_PREFS_CATALOG_PATH = 2208;
inline constexpr int IDC_PREFS_CATALOG_SIZE = 2209;
inline constexpr int IDC_PREFS_CATALOG_BROWSE = 2058;
inline constexpr int IDC_PREFS_DISABLE_LOGO = 2025;
inline constexpr int IDC_PREFS_DISABLE_ANIME = 2098;
inline constexpr int IDC_PREFS_CHECK_IF_DEFAULT = 2033;
inline constexpr int IDC_PREFS_CD_PLAYER = 2035;
inline constexpr int IDC_PREFS_AUTOPLAY = 2039;
inline constexpr int IDC_PREFS_AUTORUN = 2029;
inline constexpr int IDC_PREFS_RELEASE_DEVICE = 2091;
// Controls of the Playback page.
inline constexpr int IDC_PREFS_AUTO_PLAY = 2016;
inline constexpr int IDC_PREFS_CONT_PLAY = 2013;
inline constexpr int IDC_PREFS_RAND_PLAY = 2012;
inline constexpr int IDC_PREFS_EJECT_AT_END = 2067;
inline constexpr int IDC_PREFS_EJECT_ON_EXIT = 2068;
inline constexpr int IDC_PREFS_STOP_ON_EXIT = 2017;
inline constexpr int IDC_PREFS_EXIT_IF_NO_CD = 2130;
inline constexpr int IDC_PREFS_EXIT_SECS = 2131;
inline constexpr int IDC_PREFS_EXIT_SECS_LABEL = 2141;
inline constexpr int IDC_PREFS_RECALL_POS = 2019;
inline constexpr int IDC_PREFS_RECALL_HRS = 2134;
inline constexpr int IDC_PREFS_RECALL_HRS_LABEL = 2143;
// Controls of the Mouse page.
inline constexpr int IDC_PREFS_SINGLE_CLICK = 2105;
inline constexpr int IDC_PREFS_DOUBLE_CLICK = 2106;
inline constexpr int IDC_PREFS_TIP_ON_DISC = 2028;
inline constexpr int IDC_PREFS_TIP_ON_TRACK = 2190;
inline constexpr int IDC_PREFS_TIP_COVER = 2097;
inline constexpr int IDC_PREFS_THUMB_SIZE = 2413;
inline constexpr int IDC_PREFS_THUMB_SPIN = 2204;
inline constexpr int IDC_PREFS_THUMB_LABEL = 2207;
inline constexpr int IDC_PREFS_TIP_WHICH = 2005;
inline constexpr int IDC_PREFS_TIP_FORMAT = 2218;
inline constexpr int IDC_PREFS_TIP_PLACEHOLDER = 2203;
inline constexpr int IDC_PREFS_CUSTOMIZE_MENU = 2202;
inline constexpr int IDC_PREFS_RESET_PROMPTS = 2056;

// Texts of the pages' messages.
inline constexpr plat::UINT IDS_PREFS_CATALOG_FILTER = 5054;
inline constexpr plat::UINT IDS_PREFS_CATALOG_BROWSE_TITLE = 5055;
inline constexpr plat::UINT IDS_PREFS_SIZE_KB = 5193;
inline constexpr plat::UINT IDS_PREFS_SIZE_MB = 5194;
inline constexpr plat::UINT IDS_PREFS_CATALOG_NEXT_START = 5195;
inline constexpr plat::UINT IDS_PREFS_RELEASE_DEVICE_WARNING = 5212;
inline constexpr plat::UINT IDS_PREFS_PROMPTS_RESET = 5300;
inline constexpr plat::UINT IDS_PREFS_TIP_FORMAT_FIRST = 5561;  // playing, paused, idle, data disc, not ready
inline constexpr plat::UINT IDS_PREFS_AUTORUN_FAILED = 9498;  // %1 the autostart entry's path

// Change marks of the General page: which values Apply writes beyond those it always writes.
inline constexpr unsigned kMarkCatalogPath = 0x1;
inline constexpr unsigned kMarkDrive = 0x2;
inline constexpr unsigned kMarkCdPlayer = 0x4;
inline constexpr unsigned kMarkCheckIfDefault = 0x8;
inline constexpr unsigned kMarkAutoplay = 0x10;
inline constexpr unsigned kMarkAutoRun = 0x20;
inline constexpr unsigned kMarkReleaseDevice = 0x40;

// Where a page tells what it applied: the main window's private message. The pages send to the
// player's main window; null drops the message.
using PrefsNotifier = std::function<void(plat::UINT message)>;
PrefsNotifier MainWindowNotifier();

// ---- General ----------------------------------------------------------------------------------

class GeneralPrefsModel {
 public:
  // The CD drives as "D:" in letter order.
  static std::vector<std::string> CdDriveNames();
  // The size of a file as the page shows it: below 1 MiB string 5193 with whole KiB, else string
  // 5194 with MiB and two decimals; empty when the file cannot be opened.
  static std::string FileSizeText(const std::string& path);

  // Reads every value. The drive selected is the one in use (a drive index, 0 for A:) when it is
  // listed, else the one named by System\Drive, else the first: the player may have been started
  // on another drive than the setting names, and the page shows the drive the user hears.
  void Load(vlmapi::CSettingsRecord* settings, const std::string& catalogPath, int driveInUse = -1);

  // Edits of the user; each sets its change mark.
  void ChooseDrive(int index);
  void ChooseCatalog(const std::string& path);
  void Toggle(unsigned mark);
  // The release-device box was clicked: true the first time while the page is open when the box
  // was clear at the start, when the warning is due.
  bool ReleaseDeviceClicked();

  struct Outcome {
    bool catalogChanged = false;  // message 5195: the new catalog is used from the next start
    bool driveChosen = false;     // a drive was chosen, maybe the one stored: compare with the one in use
    bool autoRunFailed = false;   // start at log-in could not be changed; autoRun shows what holds
  };
  // Writes what the marks name and a display flag that differs from the one read, clears the
  // marks, then tells the main window (VLM_MSG_RELEASE_DEVICE_CHANGED after the release flag,
  // VLM_MSG_DISPLAY_CHANGED last).
  Outcome Apply(vlmapi::CSettingsRecord* settings, const PrefsNotifier& notify);

  // Values as the page's controls show them (check boxes 0 or 1).
  std::vector<std::string> drives;
  int drive = -1;
  std::string catalogPath;
  std::string sizeText;
  int disableLogo = 0;
  int disableAnime = 0;
  int checkIfDefault = 1;
  int cdPlayer = 0;  // this player plays audio CDs ("DefPlayer" 0)
  int autoplay = 0;
  int autoRun = 0;
  int releaseDevice = 0;
  unsigned marks = 0;

 private:
  bool releaseWasClear_ = true;
  bool releaseWarned_ = false;
  // The display flags as read or last written (-1 before Load: written whatever they hold).
  int storedLogo_ = -1;
  int storedAnime_ = -1;
};

class CGeneralPrefsPage : public vlmapi::CVPropertyPage {
 public:
  CGeneralPrefsPage();
  ~CGeneralPrefsPage() override;
  GeneralPrefsModel& model() { return model_; }
  // A drive was chosen on the page and applied since the page was made.
  bool DriveChosen() const { return driveChosen_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnApply() override;

 private:
  void OnBrowse();
  void OnReleaseDevice();
  void Changed(unsigned mark);

  GeneralPrefsModel model_;
  std::unique_ptr<vlmimg::CAutoComboBox> driveCombo_;
  int loading_ = 0;
  bool driveChosen_ = false;
};

// ---- Playback ---------------------------------------------------------------------------------

class PlaybackPrefsModel {
 public:
  void Load(vlmapi::CSettingsRecord* settings);
  // Writes those of the ten settings that differ from what Load read (all ten without a Load) and
  // sends VLM_MSG_EXIT_IF_NO_CD_CHANGED.
  void Apply(vlmapi::CSettingsRecord* settings, const PrefsNotifier& notify);

  int autoPlay = 1;
  int contPlay = 1;
  int randPlay = 0;
  int ejectAtEnd = 0;
  int ejectOnExit = 0;
  int stopOnExit = 0;
  int exitIfNoCd = 0;
  plat::UINT exitIfNoCdSecs = 60;
  int recallPos = 1;
  plat::UINT recallHrs = 2;

 private:
  static constexpr std::size_t kSettingCount = 10;
  // The ten settings with their keys, as the members hold them now.
  std::array<std::pair<const char*, int>, kSettingCount> Values() const;
  // The values as read or last written.
  std::optional<std::array<std::pair<const char*, int>, kSettingCount>> stored_;
};

class CPlaybackPrefsPage : public vlmapi::CVPropertyPage {
 public:
  CPlaybackPrefsPage();
  ~CPlaybackPrefsPage() override;
  PlaybackPrefsModel& model() { return model_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnApply() override;

 private:
  void EnablePairs();
  void Changed();

  PlaybackPrefsModel model_;
  int loading_ = 0;
};

// ---- Mouse ------------------------------------------------------------------------------------

inline constexpr int kTipFormatCount = 5;
inline constexpr int kMinTipThumbSize = 8;
inline constexpr int kMaxTipThumbSize = 256;

class MousePrefsModel {
 public:
  struct Command {
    plat::UINT id = 0;
    std::string text;  // the menu text without "&"
  };
  // The tray menu's commands whose text loads, in table order.
  using TextLoader = std::function<bool(plat::UINT id, std::string* text)>;
  static std::vector<Command> TrayCommands(const TextLoader& load);

  // TipOptions from the three boxes: only the bits the page shows are kept.
  static int TipOptionsOf(int onDisc, int onTrack, int cover);

  // Reads the commands, the two click defaults, the tip options, the thumbnail size and the five
  // formats; format 0 is shown.
  void Load(vlmapi::CSettingsRecord* settings, const TextLoader& load);
  // Another format is chosen for the edit: the edit's text goes back into the slot of the format
  // shown so far; answers the text of the new one.
  const std::string& ShowFormat(int index, const std::string& editText);
  // Stores the edit's text in the shown slot and writes what differs from what Load read (all of
  // it without a Load); sends VLM_MSG_DISPLAY_CHANGED.
  void Apply(vlmapi::CSettingsRecord* settings, const std::string& editText, const PrefsNotifier& notify);

  std::vector<Command> commands;
  int singleClick = -1;  // index into commands; -1 when the stored command is not offered
  int doubleClick = -1;
  int tipOnDisc = 1;
  int tipOnTrack = 1;
  int tipCover = 1;
  int thumbSize = 40;
  std::string formats[kTipFormatCount];
  int shownFormat = 0;

 private:
  // Commands stored that the list does not offer (kept when nothing else is chosen).
  int storedSingle_ = 0;
  int storedDouble_ = 0;
  // The tip values as the members hold them now become those to compare with.
  void RememberShown();
  // The tip values as shown when read, or as last written.
  struct Shown {
    int tipOptions = 0;
    int thumbSize = 0;
    std::string formats[kTipFormatCount];
  };
  std::optional<Shown> shown_;
};

class CMousePrefsPage : public vlmapi::CVPropertyPage {
 public:
  CMousePrefsPage();
  ~CMousePrefsPage() override;
  MousePrefsModel& model() { return model_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  plat::BOOL OnApply() override;

 private:
  void OnFormatChosen();
  void OnResetPrompts();
  void EnableThumbnail();
  void StepThumbSize(int delta);
  void Changed();

  MousePrefsModel model_;
  std::unique_ptr<vlmimg::CPlaceholderButton> placeholder_;
  std::unique_ptr<vlmimg::CAutoComboBox> combos_[3];
  int loading_ = 0;
};

}  // namespace player
