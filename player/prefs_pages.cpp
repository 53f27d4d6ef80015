/*
 * Three preference pages for the player (general, playback, mouse with tray tips), each a page
 * class over a model that holds the values. Opening a page loads the model from the settings
 * record, and for the general page also from the registry and the desktop, then data exchange
 * fills the controls. On Apply the exchange runs the other way, the model writes what was marked
 * or differs from its baseline, and ApplyStored commits before the main window hears of it. A
 * loading_ counter on each page keeps control changes made by code from counting as the user's
 * edits.
 */
#include "prefs_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <utility>

#include "catalog_connection.h"
#include "main_dlg.h"
#include "plat/cd/cd_drives.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "player_ids.h"
#include "player_services.h"
#include "tray_menu_layout.h"
#include "tray_tips.h"
#include "vlmapi/prompts.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/shell_registration.h"
#include "vlmapi/step_arrows.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/placeholder_button.h"

namespace player {

namespace {

using plat::UINT;

// Labels and tab titles.
constexpr UINT IDS_TAB_GENERAL = 9460, IDS_TAB_PLAYBACK = 9461, IDS_TAB_MOUSE = 9462;
constexpr UINT IDS_DRIVE = 9463, IDS_CATALOG = 9464, IDS_BROWSE = 9465, IDS_DISABLE_LOGO = 9466,
               IDS_DISABLE_ANIME = 9467, IDS_CHECK_IF_DEFAULT = 9468, IDS_CD_PLAYER = 9469, IDS_AUTOPLAY = 9470,
               IDS_AUTORUN = 9471, IDS_RELEASE_DEVICE = 9472;
constexpr UINT IDS_AUTO_PLAY = 9473, IDS_CONT_PLAY = 9474, IDS_RAND_PLAY = 9475, IDS_EJECT_AT_END = 9476,
               IDS_EJECT_ON_EXIT = 9477, IDS_STOP_ON_EXIT = 9478, IDS_EXIT_IF_NO_CD = 9479, IDS_EXIT_SECS = 9480,
               IDS_RECALL_POS = 9481, IDS_RECALL_HRS = 9482;
constexpr UINT IDS_SINGLE_CLICK = 9483, IDS_DOUBLE_CLICK = 9484, IDS_TIP_ON_DISC = 9485, IDS_TIP_ON_TRACK = 9486,
               IDS_TIP_COVER = 9487, IDS_THUMB_SIZE = 9488, IDS_TIP_TEXT = 9489, IDS_CUSTOMIZE_MENU = 9490,
               IDS_RESET_PROMPTS = 9491;
constexpr UINT IDS_GROUP_CATALOG = 9492, IDS_GROUP_DESKTOP = 9493, IDS_GROUP_DISC = 9494, IDS_GROUP_EXIT = 9495,
               IDS_GROUP_MOUSE = 9496, IDS_GROUP_TIPS = 9497;

// What a page applied is stored at once, not when the player next commits after the sheet closed:
// another program reads it right after Apply, and a Cancel after Apply keeps it. The window hears
// of the new values only once they are stored. A save that failed is said, and the page keeps the
// sheet open with the user's values; its writes are taken back out of the player's accessor and
// its model is put back as it was, so that Cancel leaves nothing of them and the next OK writes
// the same values again.
template <class Model, class Write>
bool ApplyStored(QWidget* page, Model& model, Write write) {
  // Opened before the writes, so that the settings written by the model below fall under this one
  // commit.
  vlmapi::CSettingsApply apply(Settings());
  // The copy also holds the model's baselines and marks, not just the visible values. If
  // DisableLogo went from 0 to 1 and the commit fails, the baseline returns to 0 too, so the next
  // Apply still sees a difference and writes it again.
  const Model before = model;
  std::vector<UINT> told;
  // The model gets a notifier that only queues, so nothing has reacted to a message by the time
  // the model's Apply returns.
  write([&told](UINT message) { told.push_back(message); });
  if (!apply.CommitOrSay(page)) {
    model = before;
    return false;
  }
  const PrefsNotifier notify = MainWindowNotifier();
  // Sent in the order the model raised them.
  for (UINT message : told) notify(message);
  return true;
}

constexpr char kDisplay[] = "Display";
constexpr char kPlayback[] = "playback";
constexpr char kSystem[] = "System";
// Goes to the registry functions, while the three names above are sections of the settings record.
// All are stored names, so a changed spelling would no longer find what users have saved.
constexpr char kGeneralKey[] = "General";

QString Text(UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// The tokens offered for the tip formats, in menu order (null: a separator).
constexpr vlmimg::PlaceholderEntry kTipPlaceholders[] = {
    {"%A", 6891}, {"%a", 7038}, {"%D", 7039}, {"%d", 7040}, {nullptr, 0},   {"%t", 7041},
    {"%e", 6892}, {"%r", 6893}, {"%T", 6894}, {"%E", 6895}, {"%R", 6896}, {nullptr, 0},
    {"%n", 6897}, {"%s", 6898}, {nullptr, 0}, {"\\n", 6899},
};

// The settings key that stores one tip format, with the text used while nothing is stored under
// it.
struct FormatKey {
  const char* key;
  const char* defaultText;
};
// The position in this table is the format's index everywhere: in the model's formats, in
// shownFormat and in the page's combo box, whose titles are consecutive string ids. A reordering
// has to be made in those strings as well.
constexpr FormatKey kFormatKeys[kTipFormatCount] = {
    {"TipFmtPlaying", kDefaultTipPlaying}, {"TipFmtPaused", kDefaultTipPaused}, {"TipFmtIdle", kDefaultTipIdle},
    {"TipFmtData", kDefaultTipData},       {"TipFmtNotReady", kDefaultTipNotReady},
};

// The machine's hive may be read-only here, so the player's flags are also kept in the user's
// hive: a value there is the user's latest choice.
plat::DWORD ReadPlayerFlag(const char* name, plat::DWORD defaultValue) {
  // Stands for "no value in the user's hive", so this number cannot itself be used as a flag
  // value. WritePlayerFlag's callers here store just 0 or 1.
  constexpr plat::DWORD kAbsent = 0xFFFFFFFF;
  const plat::DWORD user = GetPlayerRegDword(kGeneralKey, name, kAbsent, plat::TRUE);
  return user != kAbsent ? user : GetPlayerRegDword(kGeneralKey, name, defaultValue, plat::FALSE);
}

// Writes the machine's hive and then the user's. The results are not looked at: where the
// machine's hive refuses the write, the user's copy still carries the choice, because
// ReadPlayerFlag prefers it.
void WritePlayerFlag(const char* name, plat::DWORD value) {
  SetPlayerRegDword(kGeneralKey, name, value, plat::FALSE);
  SetPlayerRegDword(kGeneralKey, name, value, plat::TRUE);
}

// A desktop without a settings port counts as one without the switch.
bool AutoplaySwitchAvailable() {
  vlmapi::DesktopSettingsPort* port = vlmapi::GetDesktopSettingsPort();
  return port && port->Available();
}

// The box is made through the page with its id, since the command handlers, the data exchange and
// the enabling code all address controls by id.
QCheckBox* AddCheck(vlmapi::CVPropertyPage& page, QLayout* layout, int id, UINT text) {
  auto* box = page.AddControl<QCheckBox>(id, Text(text));
  layout->addWidget(box);
  return box;
}

// Returns the layout inside the new group box, which the group owns; callers add their rows to it.
QVBoxLayout* AddGroup(QWidget* parent, QBoxLayout* outer, UINT title) {
  auto* group = new QGroupBox(Text(title), parent);
  outer->addWidget(group);
  return new QVBoxLayout(group);
}

}  // namespace

// The window is looked up at each call instead of being captured, so a notifier that outlives the
// window, or is used before its handle exists, does nothing.
PrefsNotifier MainWindowNotifier() {
  return [](UINT message) {
    if (CMainDlg* window = MainWindow(); window && window->GetSafeHwnd()) window->SendMessage(message, 0, 0);
  };
}

// ---- General: model ---------------------------------------------------------------------------

std::vector<std::string> GeneralPrefsModel::CdDriveNames() {
  // Probes every letter's root, such as "D:\", and lists the CD drives as "D:" in alphabetical
  // order. The combo box shows the same list, so an index in one is an index in the other.
  std::vector<std::string> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char root[4] = {letter, ':', '\\', 0};
    if (plat::GetDriveType(root) == plat::DRIVE_CDROM) names.push_back(plat::Format("%c:", letter));
  }
  return names;
}

// The file is opened positioned at its end, so the read position is its size. An empty path, a
// file that does not open or a failed position gives an empty text rather than a zero size.
std::string GeneralPrefsModel::FileSizeText(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  const std::streamoff size = file.tellg();
  if (size < 0) return {};
  // Whole KB, rounded down, below 1 MB and two decimals from there on: 500,000 bytes give 488,
  // 1,500,000 bytes give 1.43, and a file under 1,024 bytes gives 0.
  const auto kib = static_cast<unsigned long long>(size) / 1024;
  if (size >= 0x100000) {
    const double mib = double(size) / 1024.0 / 1024.0;
    return plat::FormatPlaceholders(plat::LoadString(IDS_PREFS_SIZE_MB), plat::Format("%.2f", mib));
  }
  return plat::FormatPlaceholders(plat::LoadString(IDS_PREFS_SIZE_KB), std::to_string(kib));
}

// Reads everything the page shows and resets the marks and baselines. With null settings the
// values kept in the record read as 0, while the registry and desktop ones are still read.
void GeneralPrefsModel::Load(vlmapi::CSettingsRecord* settings, const std::string& path, int driveInUse) {
  drives = CdDriveNames();
  std::string chosen;
  if (settings) settings->GetSettingString(&chosen, kSystem, "Drive", "");
  // A drive in use outranks the stored one: index 3 gives "D". An index outside 0 to 25, such as
  // the page's -1 for no window, leaves the stored choice.
  if (driveInUse >= 0 && driveInUse < 26) chosen = std::string(1, static_cast<char>('A' + driveInUse));
  drive = drives.empty() ? -1 : 0;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    // Only the first letter counts, in either case, so a stored "d:" finds "D:".
    if (!chosen.empty() && plat::AsciiUpper(chosen[0]) == drives[i][0]) drive = static_cast<int>(i);
  }
  catalogPath = path;
  sizeText = FileSizeText(path);
  // Brought to exactly 0 or 1, the form the check box exchange gives back, so that Apply's
  // comparison with the baseline sees real changes only.
  disableLogo = settings && settings->GetSettingInt(kDisplay, "DisableLogo", 0) ? 1 : 0;
  disableAnime = settings && settings->GetSettingInt(kDisplay, "DisableAnime", 0) ? 1 : 0;
  // Start-up asks while neither hive says not to (see the application's question).
  checkIfDefault = GetPlayerRegDword(kGeneralKey, "CheckIfDefault", 1, plat::FALSE) != 0 &&
                           GetPlayerRegDword(kGeneralKey, "CheckIfDefault", 1, plat::TRUE) != 0
                       ? 1
                       : 0;
  // "DefPlayer" alone would claim the role on a desktop where the user never gave it to the player
  // (or gave it to another program since): the box shows the role the desktop really has.
  cdPlayer = ReadPlayerFlag("DefPlayer", 0) == 0 && vlmapi::IsCdPlayHandler() ? 1 : 0;
  autoplay = vlmapi::GetAudioCdAutoplay() ? 1 : 0;
  autoRun = vlmapi::IsAutoRun() ? 1 : 0;
  releaseDevice = settings && settings->GetSettingInt(kSystem, "ReleaseDevice", 0) ? 1 : 0;
  // Remembers whether the box was clear when loaded, since the warning is meant for switching the
  // option on, not for a user who already had it.
  releaseWasClear_ = releaseDevice == 0;
  releaseWarned_ = false;
  storedLogo_ = disableLogo;
  storedAnime_ = disableAnime;
  // Nothing loaded counts as an edit.
  marks = 0;
}

void GeneralPrefsModel::ChooseDrive(int index) {
  drive = index;
  marks |= kMarkDrive;
}

// The size text follows the new path at once, but the path itself is stored only by Apply, which
// looks for this mark.
void GeneralPrefsModel::ChooseCatalog(const std::string& path) {
  catalogPath = path;
  sizeText = FileSizeText(path);
  marks |= kMarkCatalogPath;
}

// Marks only accumulate until Apply or Load clears them. A box switched on and off again stays
// marked, so its value is written even though it ended where it began.
void GeneralPrefsModel::Toggle(unsigned mark) { marks |= mark; }

// Marks the option on every click, but returns true at most once per Load, and only if the option
// was clear then. From a clear box the first click returns true and the second false.
bool GeneralPrefsModel::ReleaseDeviceClicked() {
  marks |= kMarkReleaseDevice;
  if (releaseWarned_ || !releaseWasClear_) return false;
  releaseWarned_ = true;
  return true;
}

// Most values are written because their mark is set; the logo and animation boxes are compared
// with their baselines instead. The outcome tells the page what it still has to say or show, as
// the model itself opens no messages.
GeneralPrefsModel::Outcome GeneralPrefsModel::Apply(vlmapi::CSettingsRecord* settings, const PrefsNotifier& notify) {
  Outcome outcome;
  if (marks & kMarkCatalogPath) {
    // Kept in the registry rather than in the settings record, so it is written even when settings
    // is null.
    SetSuiteRegString("Tarvik", "Database", "DefaultDatabase", catalogPath.c_str(), plat::TRUE);
    outcome.catalogChanged = true;
  }
  // The range check also covers drive being -1, when the machine has no CD drive or nothing is
  // selected.
  if ((marks & kMarkDrive) && settings && drive >= 0 && drive < static_cast<int>(drives.size())) {
    settings->SetSettingString(kSystem, "Drive", drives[static_cast<std::size_t>(drive)].c_str());
    outcome.driveChosen = true;
  }
  if (settings && disableLogo != storedLogo_) {
    settings->SetSettingInt(kDisplay, "DisableLogo", disableLogo);
    storedLogo_ = disableLogo;
  }
  if (settings && disableAnime != storedAnime_) {
    settings->SetSettingInt(kDisplay, "DisableAnime", disableAnime);
    storedAnime_ = disableAnime;
  }
  // The notification depends on the mark alone, so it is raised even when the value ended up
  // unchanged.
  if (marks & kMarkReleaseDevice) {
    if (settings) settings->SetSettingInt(kSystem, "ReleaseDevice", releaseDevice);
    if (notify) notify(VLM_MSG_RELEASE_DEVICE_CHANGED);
  }
  if (marks & kMarkAutoplay) vlmapi::SetAudioCdAutoplay(autoplay ? plat::TRUE : plat::FALSE);
  if ((marks & kMarkAutoRun) && vlmapi::SetAutoRun(autoRun ? plat::TRUE : plat::FALSE) != plat::ERROR_SUCCESS) {
    // Nothing changed: the box goes back to what holds.
    autoRun = vlmapi::IsAutoRun() ? 1 : 0;
    outcome.autoRunFailed = true;
  }
  if (marks & kMarkCheckIfDefault) WritePlayerFlag("CheckIfDefault", checkIfDefault ? 1 : 0);
  if (marks & kMarkCdPlayer) {
    // Stored inverted: 0 means this program plays CDs and 1 means it does not. Load reads it the
    // same way, so both places have to change together.
    WritePlayerFlag("DefPlayer", cdPlayer ? 0 : 1);
    vlmapi::RegisterCdPlayHandler(cdPlayer ? vlmapi::kCdPlayThisProgram : vlmapi::kCdPlaySystemPlayer, nullptr);
  }
  // A second Apply without further edits then repeats none of the marked writes.
  marks = 0;
  // Raised on every Apply, whether or not a display value changed.
  if (notify) notify(VLM_MSG_DISPLAY_CHANGED);
  return outcome;
}

// ---- General: page ----------------------------------------------------------------------------

CGeneralPrefsPage::CGeneralPrefsPage() : CVPropertyPage(IDD_PREFS_GENERAL, IDS_TAB_GENERAL) {
  OnNotifyCode(IDC_PREFS_DRIVE, plat::CBN_SELCHANGE, [this] { Changed(kMarkDrive); });
  OnCommandId(IDC_PREFS_CATALOG_BROWSE, [this] { OnBrowse(); });
  OnCommandId(IDC_PREFS_RELEASE_DEVICE, [this] { OnReleaseDevice(); });
  // No mark for this box or the next: the model finds their changes by comparing with the loaded
  // values, so the call only enables Apply.
  OnCommandId(IDC_PREFS_DISABLE_LOGO, [this] { Changed(0); });
  OnCommandId(IDC_PREFS_DISABLE_ANIME, [this] { Changed(0); });
  OnCommandId(IDC_PREFS_CHECK_IF_DEFAULT, [this] { Changed(kMarkCheckIfDefault); });
  OnCommandId(IDC_PREFS_CD_PLAYER, [this] { Changed(kMarkCdPlayer); });
  OnCommandId(IDC_PREFS_AUTOPLAY, [this] { Changed(kMarkAutoplay); });
  OnCommandId(IDC_PREFS_AUTORUN, [this] { Changed(kMarkAutoRun); });
}

CGeneralPrefsPage::~CGeneralPrefsPage() = default;

// Builds the controls without any values; OnInitDialog fills them once the model is loaded.
void CGeneralPrefsPage::CreateControls() {
  QWidget* w = GetWidget();
  auto* outer = new QVBoxLayout(w);

  auto* disc = AddGroup(w, outer, IDS_GROUP_DISC);
  auto* driveRow = new QHBoxLayout;
  driveRow->addWidget(new QLabel(Text(IDS_DRIVE), w));
  auto* combo = AddControl<QComboBox>(IDC_PREFS_DRIVE);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  driveRow->addWidget(combo);
  driveRow->addStretch(1);
  disc->addLayout(driveRow);
  driveCombo_ = std::make_unique<vlmimg::CAutoComboBox>();
  driveCombo_->Attach(combo);
  AddCheck(*this, disc, IDC_PREFS_RELEASE_DEVICE, IDS_RELEASE_DEVICE);
  AddCheck(*this, disc, IDC_PREFS_DISABLE_LOGO, IDS_DISABLE_LOGO);
  AddCheck(*this, disc, IDC_PREFS_DISABLE_ANIME, IDS_DISABLE_ANIME);

  auto* catalog = AddGroup(w, outer, IDS_GROUP_CATALOG);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(new QLabel(Text(IDS_CATALOG), w));
  auto* path = AddControl<QLineEdit>(IDC_PREFS_CATALOG_PATH);
  // The path comes from the browse dialog, so what is stored is a file that exists.
  path->setReadOnly(true);
  path->setMinimumWidth(260);
  pathRow->addWidget(path, 1);
  pathRow->addWidget(AddControl<QPushButton>(IDC_PREFS_CATALOG_BROWSE, Text(IDS_BROWSE)));
  catalog->addLayout(pathRow);
  auto* size = AddControl<QLabel>(IDC_PREFS_CATALOG_SIZE);
  // Keeps the label from detecting markup, so the text is shown exactly as it is.
  size->setTextFormat(Qt::PlainText);
  catalog->addWidget(size);

  auto* desktop = AddGroup(w, outer, IDS_GROUP_DESKTOP);
  AddCheck(*this, desktop, IDC_PREFS_CD_PLAYER, IDS_CD_PLAYER);
  AddCheck(*this, desktop, IDC_PREFS_CHECK_IF_DEFAULT, IDS_CHECK_IF_DEFAULT);
  AddCheck(*this, desktop, IDC_PREFS_AUTOPLAY, IDS_AUTOPLAY);
  AddCheck(*this, desktop, IDC_PREFS_AUTORUN, IDS_AUTORUN);
  outer->addStretch(1);
}

plat::BOOL CGeneralPrefsPage::OnInitDialog() {
  // Raised before the controls are filled, since filling them can fire the same handlers as the
  // user does. It is a counter, so guarded stretches may nest.
  ++loading_;
  const CMainDlg* window = MainWindow();
  model_.Load(Settings(), GetCatalogPath(), window ? window->driveIndex : -1);
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PREFS_DRIVE));
  // The combo box needs its entries before the exchange below selects one by index.
  for (const std::string& name : model_.drives) combo->addItem(QString::fromStdString(name));
  SetDlgItemText(IDC_PREFS_CATALOG_SIZE, model_.sizeText);
  // Autoplay is a switch of the desktop's own media handling, which not every desktop has.
  EnableDlgItem(IDC_PREFS_AUTOPLAY, AutoplaySwitchAvailable() ? plat::TRUE : plat::FALSE);
  UpdatePageData(plat::FALSE);
  --loading_;
  return plat::TRUE;
}

// Serves both directions: UpdatePageData(FALSE) copies the model into the controls, TRUE copies
// the controls into the model. The size text is left out because it is derived from the path and
// set by hand.
void CGeneralPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_CBIndex(dx, IDC_PREFS_DRIVE, model_.drive);
  plat::DDX_Text(dx, IDC_PREFS_CATALOG_PATH, model_.catalogPath);
  plat::DDX_Check(dx, IDC_PREFS_DISABLE_LOGO, model_.disableLogo);
  plat::DDX_Check(dx, IDC_PREFS_DISABLE_ANIME, model_.disableAnime);
  plat::DDX_Check(dx, IDC_PREFS_CHECK_IF_DEFAULT, model_.checkIfDefault);
  plat::DDX_Check(dx, IDC_PREFS_CD_PLAYER, model_.cdPlayer);
  plat::DDX_Check(dx, IDC_PREFS_AUTOPLAY, model_.autoplay);
  plat::DDX_Check(dx, IDC_PREFS_AUTORUN, model_.autoRun);
  plat::DDX_Check(dx, IDC_PREFS_RELEASE_DEVICE, model_.releaseDevice);
}

// Leaves the model's value alone; the control keeps it until the next exchange, and only the mark
// is recorded here.
void CGeneralPrefsPage::Changed(unsigned mark) {
  if (loading_) return;
  model_.Toggle(mark);
  SetModified(plat::TRUE);
}

void CGeneralPrefsPage::OnReleaseDevice() {
  if (loading_) return;
  // The model is asked first because the call also sets the mark, which is needed when the box is
  // being cleared too. The check on the box then limits the warning to switching the option on.
  if (model_.ReleaseDeviceClicked() && IsDlgButtonChecked(IDC_PREFS_RELEASE_DEVICE)) {
    plat::MessageBox(GetWidget(), plat::LoadString(IDS_PREFS_RELEASE_DEVICE_WARNING), {},
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
  SetModified(plat::TRUE);
}

void CGeneralPrefsPage::OnBrowse() {
  const std::string current = GetDlgItemText(IDC_PREFS_CATALOG_PATH);
  const std::string filter = plat::LoadString(IDS_PREFS_CATALOG_FILTER);
  vlmimg::COpenSaveDialog dialog(plat::TRUE, "tkb", current.c_str(),
                                 vlmimg::OFN_EXPLORER | vlmimg::OFN_PATHMUSTEXIST | vlmimg::OFN_HIDEREADONLY,
                                 filter.c_str(), GetWidget());
  dialog.SetTitle(plat::LoadString(IDS_PREFS_CATALOG_BROWSE_TITLE));
  // Cancelling, or an empty path below, leaves the model, the controls and the Apply state
  // untouched.
  if (dialog.DoModal() != vlmimg::IDOK) return;
  const std::string chosen = dialog.GetPathName();
  if (chosen.empty()) return;
  // Keeps the other controls' edits: they go into the model first.
  UpdatePageData(plat::TRUE);
  // Has to follow the exchange above: the path control still shows the old path, and an exchange
  // made after this call would copy it over the new one.
  model_.ChooseCatalog(chosen);
  ++loading_;
  SetDlgItemText(IDC_PREFS_CATALOG_PATH, model_.catalogPath);
  SetDlgItemText(IDC_PREFS_CATALOG_SIZE, model_.sizeText);
  --loading_;
  SetModified(plat::TRUE);
}

// Returning FALSE keeps the sheet open, either because the exchange refused a value or because the
// save failed.
plat::BOOL CGeneralPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  // Filled inside the write but used only after the commit succeeded, so a failed save neither
  // sets driveChosen_ nor shows the messages below.
  GeneralPrefsModel::Outcome outcome;
  if (!ApplyStored(GetWidget(), model_,
                   [&](const PrefsNotifier& notify) { outcome = model_.Apply(Settings(), notify); }))
    return plat::FALSE;
  // Stays set once any Apply has stored a drive, even if a later Apply stores something else.
  driveChosen_ = driveChosen_ || outcome.driveChosen;
  if (outcome.autoRunFailed) {
    // The model already reread the real state after the failure; this shows it without marking the
    // page as edited again.
    ++loading_;
    CheckDlgButton(IDC_PREFS_AUTORUN, model_.autoRun);
    --loading_;
    plat::MessageBox(GetWidget(),
                     plat::FormatPlaceholders(plat::LoadString(IDS_PREFS_AUTORUN_FAILED), vlmapi::AutostartEntryPath()),
                     {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
  if (outcome.catalogChanged)
    plat::MessageBox(GetWidget(), plat::LoadString(IDS_PREFS_CATALOG_NEXT_START), {}, plat::MB_OK | plat::MB_ICONINFORMATION);
  return plat::TRUE;
}

// ---- Playback ---------------------------------------------------------------------------------

void PlaybackPrefsModel::Load(vlmapi::CSettingsRecord* settings) {
  // Without a settings record each value takes its default.
  auto get = [settings](const char* key, int defaultValue) {
    return settings ? settings->GetSettingInt(kPlayback, key, defaultValue) : defaultValue;
  };
  // Any nonzero stored value becomes 1, matching what a check box gives back.
  auto flag = [&](const char* key, int defaultValue) { return get(key, defaultValue) ? 1 : 0; };
  autoPlay = flag("auto_play", 1);
  contPlay = flag("cont_play", 1);
  randPlay = flag("rand_play", 0);
  ejectAtEnd = flag("eject_at_end", 0);
  ejectOnExit = flag("eject_on_exit", 0);
  stopOnExit = flag("stop_on_exit", 0);
  exitIfNoCd = flag("exit_if_no_cd", 0);
  // Raised to zero before the cast: a stored -5 gives 0, where casting it directly would give a
  // huge unsigned number.
  exitIfNoCdSecs = static_cast<UINT>(std::max(0, get("exit_if_no_cd_secs", 60)));
  recallPos = flag("recall_pos", 1);
  recallHrs = static_cast<UINT>(std::max(0, get("recall_hrs", 2)));
  // The baseline is taken after the values were normalised, so a stored -5 that is shown as 0 is
  // not rewritten until the user changes the field.
  stored_ = Values();
}

// Pairs every setting's key with its current value in a fixed order, which lets Apply compare two
// snapshots position by position. A new setting needs its line in Load, its pair here and a
// matching kSettingCount.
std::array<std::pair<const char*, int>, PlaybackPrefsModel::kSettingCount> PlaybackPrefsModel::Values() const {
  return {{
      {"auto_play", autoPlay},       {"cont_play", contPlay},
      {"rand_play", randPlay},       {"eject_at_end", ejectAtEnd},
      {"eject_on_exit", ejectOnExit}, {"stop_on_exit", stopOnExit},
      {"exit_if_no_cd", exitIfNoCd}, {"exit_if_no_cd_secs", static_cast<int>(exitIfNoCdSecs)},
      {"recall_pos", recallPos},     {"recall_hrs", static_cast<int>(recallHrs)},
  }};
}

// Writes only the values that differ from the baseline: changing the recall hours from 2 to 5
// writes "recall_hrs" alone. With no baseline, when Load has not run, everything is written.
void PlaybackPrefsModel::Apply(vlmapi::CSettingsRecord* settings, const PrefsNotifier& notify) {
  if (settings) {
    const auto values = Values();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!stored_ || (*stored_)[i].second != values[i].second)
        settings->SetSettingInt(kPlayback, values[i].first, values[i].second);
    }
    stored_ = values;
  }
  // Raised on every Apply, also when nothing differed or settings is null.
  if (notify) notify(VLM_MSG_EXIT_IF_NO_CD_CHANGED);
}

CPlaybackPrefsPage::CPlaybackPrefsPage() : CVPropertyPage(IDD_PREFS_PLAYBACK, IDS_TAB_PLAYBACK) {
  for (int id : {IDC_PREFS_AUTO_PLAY, IDC_PREFS_CONT_PLAY, IDC_PREFS_RAND_PLAY, IDC_PREFS_EJECT_AT_END,
                 IDC_PREFS_EJECT_ON_EXIT, IDC_PREFS_STOP_ON_EXIT}) {
    OnCommandId(id, [this] { Changed(); });
  }
  // These two boxes each govern a number field, so its enabled state is renewed before the page is
  // marked.
  for (int id : {IDC_PREFS_EXIT_IF_NO_CD, IDC_PREFS_RECALL_POS}) {
    OnCommandId(id, [this] {
      EnablePairs();
      Changed();
    });
  }
  // An edit control reports changes made by code as well, which is why Changed looks at loading_.
  for (int id : {IDC_PREFS_EXIT_SECS, IDC_PREFS_RECALL_HRS}) OnNotifyCode(id, plat::EN_CHANGE, [this] { Changed(); });
}

CPlaybackPrefsPage::~CPlaybackPrefsPage() = default;

void CPlaybackPrefsPage::CreateControls() {
  QWidget* w = GetWidget();
  auto* outer = new QVBoxLayout(w);
  auto* disc = AddGroup(w, outer, IDS_GROUP_DISC);
  AddCheck(*this, disc, IDC_PREFS_AUTO_PLAY, IDS_AUTO_PLAY);
  AddCheck(*this, disc, IDC_PREFS_CONT_PLAY, IDS_CONT_PLAY);
  AddCheck(*this, disc, IDC_PREFS_RAND_PLAY, IDS_RAND_PLAY);
  AddCheck(*this, disc, IDC_PREFS_EJECT_AT_END, IDS_EJECT_AT_END);
  AddCheck(*this, disc, IDC_PREFS_RECALL_POS, IDS_RECALL_POS);
  // Builds an indented row of a number field and its label, to stand under the check box it
  // belongs to. The label gets an id of its own so that EnablePairs can grey it together with the
  // field.
  auto number = [&](QBoxLayout* into, int editId, int labelId, UINT label) {
    auto* row = new QHBoxLayout;
    row->addSpacing(24);
    auto* edit = AddControl<QLineEdit>(editId);
    // Five characters allow numbers up to 99999; the width is measured for six digits so that they
    // fit with room to spare.
    edit->setMaxLength(5);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    row->addWidget(edit);
    row->addWidget(AddControl<QLabel>(labelId, Text(label)));
    row->addStretch(1);
    into->addLayout(row);
  };
  number(disc, IDC_PREFS_RECALL_HRS, IDC_PREFS_RECALL_HRS_LABEL, IDS_RECALL_HRS);

  auto* exit = AddGroup(w, outer, IDS_GROUP_EXIT);
  AddCheck(*this, exit, IDC_PREFS_STOP_ON_EXIT, IDS_STOP_ON_EXIT);
  AddCheck(*this, exit, IDC_PREFS_EJECT_ON_EXIT, IDS_EJECT_ON_EXIT);
  AddCheck(*this, exit, IDC_PREFS_EXIT_IF_NO_CD, IDS_EXIT_IF_NO_CD);
  number(exit, IDC_PREFS_EXIT_SECS, IDC_PREFS_EXIT_SECS_LABEL, IDS_EXIT_SECS);
  outer->addStretch(1);
}

plat::BOOL CPlaybackPrefsPage::OnInitDialog() {
  ++loading_;
  model_.Load(Settings());
  UpdatePageData(plat::FALSE);
  // Comes after the exchange because it reads the check boxes, which have their loaded state only
  // by then.
  EnablePairs();
  --loading_;
  return plat::TRUE;
}

// The seconds and hours are exchanged whether or not their boxes are checked, so switching an
// option off does not drop its number.
void CPlaybackPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Check(dx, IDC_PREFS_AUTO_PLAY, model_.autoPlay);
  plat::DDX_Check(dx, IDC_PREFS_CONT_PLAY, model_.contPlay);
  plat::DDX_Check(dx, IDC_PREFS_RAND_PLAY, model_.randPlay);
  plat::DDX_Check(dx, IDC_PREFS_EJECT_AT_END, model_.ejectAtEnd);
  plat::DDX_Check(dx, IDC_PREFS_EJECT_ON_EXIT, model_.ejectOnExit);
  plat::DDX_Check(dx, IDC_PREFS_STOP_ON_EXIT, model_.stopOnExit);
  plat::DDX_Check(dx, IDC_PREFS_EXIT_IF_NO_CD, model_.exitIfNoCd);
  plat::DDX_Text(dx, IDC_PREFS_EXIT_SECS, model_.exitIfNoCdSecs);
  plat::DDX_Check(dx, IDC_PREFS_RECALL_POS, model_.recallPos);
  plat::DDX_Text(dx, IDC_PREFS_RECALL_HRS, model_.recallHrs);
}

// Reads the boxes rather than the model, since the model lags behind the controls until the next
// exchange.
void CPlaybackPrefsPage::EnablePairs() {
  const plat::BOOL exit = IsDlgButtonChecked(IDC_PREFS_EXIT_IF_NO_CD) ? plat::TRUE : plat::FALSE;
  const plat::BOOL recall = IsDlgButtonChecked(IDC_PREFS_RECALL_POS) ? plat::TRUE : plat::FALSE;
  EnableDlgItem(IDC_PREFS_EXIT_SECS, exit);
  EnableDlgItem(IDC_PREFS_EXIT_SECS_LABEL, exit);
  EnableDlgItem(IDC_PREFS_RECALL_HRS, recall);
  EnableDlgItem(IDC_PREFS_RECALL_HRS_LABEL, recall);
}

void CPlaybackPrefsPage::Changed() {
  if (!loading_) SetModified(plat::TRUE);
}

plat::BOOL CPlaybackPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  return ApplyStored(GetWidget(), model_, [&](const PrefsNotifier& notify) { model_.Apply(Settings(), notify); })
             ? plat::TRUE
             : plat::FALSE;
}

// ---- Mouse: model -----------------------------------------------------------------------------

std::vector<MousePrefsModel::Command> MousePrefsModel::TrayCommands(const TextLoader& load) {
  // Lists the commands whose text can be loaded and skips the others, so a combo box index is a
  // position in this list and not in TrayCommandTable. Without a loader the list is empty.
  std::vector<Command> out;
  for (const TrayCommand& row : TrayCommandTable) {
    std::string text;
    if (!load || !load(row.command, &text)) continue;
    out.push_back({row.command, StripMenuAmpersands(text)});
  }
  return out;
}

// Packs the three check boxes into one option value, one bit each; any nonzero argument counts as
// set.
int MousePrefsModel::TipOptionsOf(int onDisc, int onTrack, int cover) {
  return (onDisc ? kTipOnNewDisc : 0) | (onTrack ? kTipOnTrackChange : 0) | (cover ? kTipShowCover : 0);
}

void MousePrefsModel::Load(vlmapi::CSettingsRecord* settings, const TextLoader& load) {
  commands = TrayCommands(load);
  auto get = [settings](const char* key, int defaultValue) {
    return settings ? settings->GetSettingInt(kDisplay, key, defaultValue) : defaultValue;
  };
  // The stored ids are kept beside the list indexes because a stored command may be missing from
  // the list. Its index is then -1, and the id is all that remains of it.
  storedSingle_ = get("DefCmd1_500", int(ID_PLAY_PAUSE));
  storedDouble_ = get("DefCmd2_500", int(ID_DISC_PROPERTIES));
  auto indexOf = [this](int id) {
    for (std::size_t i = 0; i < commands.size(); ++i)
      if (int(commands[i].id) == id) return static_cast<int>(i);
    return -1;
  };
  singleClick = indexOf(storedSingle_);
  doubleClick = indexOf(storedDouble_);
  const int options = get("TipOptions", kDefaultTipOptions);
  tipOnDisc = options & kTipOnNewDisc ? 1 : 0;
  tipOnTrack = options & kTipOnTrackChange ? 1 : 0;
  tipCover = options & kTipShowCover ? 1 : 0;
  // A size outside the range reads as the default, as the tip itself reads it; shown as stored,
  // it would make OK refuse a number the user never typed.
  thumbSize = get("TipThumbSize", kDefaultTipThumbSize);
  if (thumbSize < kMinTipThumbSize || thumbSize > kMaxTipThumbSize) thumbSize = kDefaultTipThumbSize;
  // The default goes in first and stands when there is no settings record.
  for (int i = 0; i < kTipFormatCount; ++i) {
    formats[i] = kFormatKeys[i].defaultText;
    if (settings) settings->GetSettingString(&formats[i], kDisplay, kFormatKeys[i].key, kFormatKeys[i].defaultText);
  }
  // Has to agree with the page, which selects entry 0 and puts formats[0] in the edit field.
  shownFormat = 0;
  // Taken after the size was corrected, so a stored size outside the range counts as unchanged and
  // is rewritten only once the user picks another one.
  RememberShown();
}

// Snapshots the options, size and formats as the page shows them, for Apply to compare with. The
// click commands are tracked by their stored ids instead.
void MousePrefsModel::RememberShown() {
  shown_.emplace();
  shown_->tipOptions = TipOptionsOf(tipOnDisc, tipOnTrack, tipCover);
  shown_->thumbSize = thumbSize;
  for (int i = 0; i < kTipFormatCount; ++i) shown_->formats[i] = formats[i];
}

// One edit field serves all formats, so the text of the format being left is saved before the
// switch. With format 0 shown and index 2 chosen, editText goes into formats[0] and formats[2] is
// returned. An index out of range, such as -1 for no selection, keeps the current format. The
// result refers into the model and is not a copy.
const std::string& MousePrefsModel::ShowFormat(int index, const std::string& editText) {
  if (shownFormat >= 0 && shownFormat < kTipFormatCount) formats[shownFormat] = editText;
  if (index >= 0 && index < kTipFormatCount) shownFormat = index;
  return formats[shownFormat];
}

void MousePrefsModel::Apply(vlmapi::CSettingsRecord* settings, const std::string& editText, const PrefsNotifier& notify) {
  // Only the format on display can have unsaved text in the edit field; ShowFormat has already
  // collected the others.
  if (shownFormat >= 0 && shownFormat < kTipFormatCount) formats[shownFormat] = editText;
  if (settings) {
    // Options with bits the page does not show are rewritten (without them) only when one of the
    // page's own bits changed.
    const int options = TipOptionsOf(tipOnDisc, tipOnTrack, tipCover);
    if (!shown_ || options != shown_->tipOptions) settings->SetSettingInt(kDisplay, "TipOptions", options);
    for (int i = 0; i < kTipFormatCount; ++i) {
      if (!shown_ || formats[i] != shown_->formats[i])
        settings->SetSettingString(kDisplay, kFormatKeys[i].key, formats[i].c_str());
    }
    if (!shown_ || thumbSize != shown_->thumbSize) settings->SetSettingInt(kDisplay, "TipThumbSize", thumbSize);
    RememberShown();
    // A command the list does not offer stays as stored until another is chosen.
    auto chosen = [this](int index, int stored) {
      // An index of -1 falls back to the stored id, which then compares equal below and is not
      // written.
      return index >= 0 && index < static_cast<int>(commands.size()) ? int(commands[std::size_t(index)].id) : stored;
    };
    const int single = chosen(singleClick, storedSingle_);
    const int dbl = chosen(doubleClick, storedDouble_);
    if (single != storedSingle_) settings->SetSettingInt(kDisplay, "DefCmd1_500", single);
    if (dbl != storedDouble_) settings->SetSettingInt(kDisplay, "DefCmd2_500", dbl);
    // The new baseline for the next Apply; ApplyStored puts the old ids back if the save fails.
    storedSingle_ = single;
    storedDouble_ = dbl;
  }
  if (notify) notify(VLM_MSG_DISPLAY_CHANGED);
}

// ---- Mouse: page ------------------------------------------------------------------------------

CMousePrefsPage::CMousePrefsPage() : CVPropertyPage(IDD_PREFS_MOUSE, IDS_TAB_MOUSE) {
  OnNotifyCode(IDC_PREFS_SINGLE_CLICK, plat::CBN_SELCHANGE, [this] { Changed(); });
  OnNotifyCode(IDC_PREFS_DOUBLE_CLICK, plat::CBN_SELCHANGE, [this] { Changed(); });
  // Choosing which format to look at is not an edit, so this handler does not mark the page.
  OnNotifyCode(IDC_PREFS_TIP_WHICH, plat::CBN_SELCHANGE, [this] { OnFormatChosen(); });
  for (int id : {IDC_PREFS_TIP_ON_DISC, IDC_PREFS_TIP_ON_TRACK}) OnCommandId(id, [this] { Changed(); });
  OnCommandId(IDC_PREFS_TIP_COVER, [this] {
    EnableThumbnail();
    Changed();
  });
  OnNotifyCode(IDC_PREFS_THUMB_SIZE, plat::EN_CHANGE, [this] { Changed(); });
  OnNotifyCode(IDC_PREFS_TIP_FORMAT, plat::EN_CHANGE, [this] { Changed(); });
  // Passes the command on to the main window; nothing on this page changes, so it is not marked.
  OnCommandId(IDC_PREFS_CUSTOMIZE_MENU, [] {
    if (CMainDlg* window = MainWindow(); window && window->GetSafeHwnd())
      window->SendMessage(plat::WM_COMMAND, ID_CUSTOMIZE_MENU, 0);
  });
  OnCommandId(IDC_PREFS_RESET_PROMPTS, [this] { OnResetPrompts(); });
}

CMousePrefsPage::~CMousePrefsPage() = default;

void CMousePrefsPage::CreateControls() {
  QWidget* w = GetWidget();
  auto* outer = new QVBoxLayout(w);

  auto* mouse = new QGridLayout;
  {
    auto* group = new QGroupBox(Text(IDS_GROUP_MOUSE), w);
    group->setLayout(mouse);
    outer->addWidget(group);
  }
  int row = 0;
  for (auto [id, label] : {std::pair{IDC_PREFS_SINGLE_CLICK, IDS_SINGLE_CLICK}, std::pair{IDC_PREFS_DOUBLE_CLICK, IDS_DOUBLE_CLICK}}) {
    mouse->addWidget(new QLabel(Text(label), w), row, 0);
    auto* combo = AddControl<QComboBox>(id);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mouse->addWidget(combo, row, 1);
    ++row;
  }
  // The empty third column takes the spare width, which keeps the combo boxes next to their
  // labels.
  mouse->setColumnStretch(2, 1);

  auto* tips = AddGroup(w, outer, IDS_GROUP_TIPS);
  AddCheck(*this, tips, IDC_PREFS_TIP_ON_DISC, IDS_TIP_ON_DISC);
  AddCheck(*this, tips, IDC_PREFS_TIP_ON_TRACK, IDS_TIP_ON_TRACK);
  AddCheck(*this, tips, IDC_PREFS_TIP_COVER, IDS_TIP_COVER);
  auto* sizeRow = new QHBoxLayout;
  sizeRow->addSpacing(24);
  sizeRow->addWidget(AddControl<QLabel>(IDC_PREFS_THUMB_LABEL, Text(IDS_THUMB_SIZE)));
  auto* size = AddControl<QLineEdit>(IDC_PREFS_THUMB_SIZE);
  // Limits the typing to four characters; the real range is enforced by the data exchange.
  size->setMaxLength(4);
  size->setFixedWidth(size->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
  sizeRow->addWidget(size);
  auto* arrows = new vlmapi::CStepArrows(w);
  arrows->onStep = [this](int delta) { StepThumbSize(delta); };
  // Registered under an id so that EnableThumbnail can switch the arrows together with the field
  // and its label.
  RegisterControl(IDC_PREFS_THUMB_SPIN, arrows);
  sizeRow->addWidget(arrows);
  sizeRow->addStretch(1);
  tips->addLayout(sizeRow);

  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(new QLabel(Text(IDS_TIP_TEXT), w));
  auto* which = AddControl<QComboBox>(IDC_PREFS_TIP_WHICH);
  which->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  formatRow->addWidget(which);
  formatRow->addStretch(1);
  tips->addLayout(formatRow);
  auto* editRow = new QHBoxLayout;
  editRow->addWidget(AddControl<QLineEdit>(IDC_PREFS_TIP_FORMAT), 1);
  editRow->addWidget(AddControl<QPushButton>(IDC_PREFS_TIP_PLACEHOLDER));
  tips->addLayout(editRow);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddControl<QPushButton>(IDC_PREFS_CUSTOMIZE_MENU, Text(IDS_CUSTOMIZE_MENU)));
  buttons->addWidget(AddControl<QPushButton>(IDC_PREFS_RESET_PROMPTS, Text(IDS_RESET_PROMPTS)));
  buttons->addStretch(1);
  outer->addLayout(buttons);
  outer->addStretch(1);

  const int comboIds[3] = {IDC_PREFS_SINGLE_CLICK, IDC_PREFS_DOUBLE_CLICK, IDC_PREFS_TIP_WHICH};
  for (int i = 0; i < 3; ++i) {
    combos_[i] = std::make_unique<vlmimg::CAutoComboBox>();
    combos_[i]->Attach(qobject_cast<QComboBox*>(GetDlgItem(comboIds[i])));
  }
  // Refers to the edit field and the button by id, so both are created before it.
  placeholder_ = std::make_unique<vlmimg::CPlaceholderButton>(w, IDC_PREFS_TIP_FORMAT, IDC_PREFS_TIP_PLACEHOLDER);
  placeholder_->Attach(kTipPlaceholders, static_cast<int>(std::size(kTipPlaceholders)));
}

plat::BOOL CMousePrefsPage::OnInitDialog() {
  ++loading_;
  model_.Load(Settings(), LoadTrayString);
  auto* which = qobject_cast<QComboBox*>(GetDlgItem(IDC_PREFS_TIP_WHICH));
  // The titles are consecutive string ids in the order of kFormatKeys.
  for (int i = 0; i < kTipFormatCount; ++i) which->addItem(Text(IDS_PREFS_TIP_FORMAT_FIRST + UINT(i)));
  which->setCurrentIndex(0);
  for (int id : {IDC_PREFS_SINGLE_CLICK, IDC_PREFS_DOUBLE_CLICK}) {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id));
    for (const MousePrefsModel::Command& command : model_.commands)
      combo->addItem(QString::fromStdString(command.text), QVariant(command.id));
  }
  // Selects the commands by index, so the combo boxes have to be filled by now.
  UpdatePageData(plat::FALSE);
  // The format text is not part of the data exchange: it goes in here and is read back through
  // placeholder_ when another format is chosen or the page is applied.
  placeholder_->SetText(model_.formats[0].c_str());
  EnableThumbnail();
  --loading_;
  return plat::TRUE;
}

void CMousePrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_CBIndex(dx, IDC_PREFS_SINGLE_CLICK, model_.singleClick);
  plat::DDX_CBIndex(dx, IDC_PREFS_DOUBLE_CLICK, model_.doubleClick);
  plat::DDX_Check(dx, IDC_PREFS_TIP_ON_DISC, model_.tipOnDisc);
  plat::DDX_Check(dx, IDC_PREFS_TIP_ON_TRACK, model_.tipOnTrack);
  plat::DDX_Check(dx, IDC_PREFS_TIP_COVER, model_.tipCover);
  plat::DDX_Text(dx, IDC_PREFS_THUMB_SIZE, model_.thumbSize);
  // The range check follows directly after the exchange of its field, so that a refusal concerns
  // that field. It makes UpdatePageData fail, and OnApply then keeps the sheet open.
  plat::DDV_MinMaxInt(dx, model_.thumbSize, kMinTipThumbSize, kMaxTipThumbSize);
}

void CMousePrefsPage::Changed() {
  if (!loading_) SetModified(plat::TRUE);
}

void CMousePrefsPage::OnFormatChosen() {
  if (loading_) return;
  std::string edited;
  placeholder_->GetText(edited);
  const int index = qobject_cast<QComboBox*>(GetDlgItem(IDC_PREFS_TIP_WHICH))->currentIndex();
  // Hands over the text being left and gets the chosen format's text in one call; the edit field
  // must be read before this and set after it.
  const std::string& shown = model_.ShowFormat(index, edited);
  // Without the guard, merely looking at another format would enable Apply, since setting the text
  // fires the edit's change handler.
  ++loading_;
  placeholder_->SetText(shown.c_str());
  --loading_;
}

void CMousePrefsPage::EnableThumbnail() {
  const plat::BOOL on = IsDlgButtonChecked(IDC_PREFS_TIP_COVER) ? plat::TRUE : plat::FALSE;
  for (int id : {IDC_PREFS_THUMB_SIZE, IDC_PREFS_THUMB_LABEL, IDC_PREFS_THUMB_SPIN}) EnableDlgItem(id, on);
}

// Steps from the number in the field, or from the model's last value when the field holds no
// number. The result is clamped, so a step up from kMaxTipThumbSize stays there. loading_ is not
// raised, because a step is the user's own edit.
void CMousePrefsPage::StepThumbSize(int delta) {
  plat::BOOL ok = plat::FALSE;
  int value = GetDlgItemInt(IDC_PREFS_THUMB_SIZE, &ok);
  if (!ok) value = model_.thumbSize;
  SetDlgItemInt(IDC_PREFS_THUMB_SIZE, std::clamp(value + delta, kMinTipThumbSize, kMaxTipThumbSize));
}

// Takes effect at once and not on Apply, so Cancel does not bring the answers back. The button is
// then disabled, as there is nothing left to reset.
void CMousePrefsPage::OnResetPrompts() {
  vlmapi::ResetPrompts();
  plat::MessageBox(GetWidget(), plat::LoadString(IDS_PREFS_PROMPTS_RESET), {}, plat::MB_OK | plat::MB_ICONINFORMATION);
  EnableDlgItem(IDC_PREFS_RESET_PROMPTS, plat::FALSE);
}

plat::BOOL CMousePrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  // Read separately because the exchange above does not cover the format text; the model files it
  // under the format on display.
  std::string edited;
  placeholder_->GetText(edited);
  return ApplyStored(GetWidget(), model_,
                     [&](const PrefsNotifier& notify) { model_.Apply(Settings(), edited, notify); })
             ? plat::TRUE
             : plat::FALSE;
}

}  // namespace player
