// The option page for automatic backups of the catalog.
#include "vlmapi/backup_prefs_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "options/option_spin.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/save_failure.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/open_save_dialog.h"

namespace vlmapi {

namespace {

// Shows and stores the choices for automatic backups: whether they run, how often, whether to ask
// first, and the name of the backup file. Values go from the settings record into the page's
// fields in OnInitDialog, and between fields and controls, in both directions, through
// DoDataExchange. OnApply pulls the controls back into the fields, stops if a check refuses them,
// then writes the fields to the record and commits. The loading_ counter marks the stretches where
// the page itself fills the edits, so that this does not count as a change by the user.
constexpr char kBackupOptionsSection[] = "db_opts";
constexpr char kBackupExtension[] = ".vbk";

constexpr plat::UINT IDS_BACKUP_TITLE = 56000;
constexpr plat::UINT IDS_BACKUP_AUTO = 56001;
constexpr plat::UINT IDS_BACKUP_EVERY = 56002;
constexpr plat::UINT IDS_BACKUP_EVERY_UNIT = 56003;
constexpr plat::UINT IDS_BACKUP_BROWSE_FIRST = 56004;
constexpr plat::UINT IDS_BACKUP_FILE = 56005;
constexpr plat::UINT IDS_BACKUP_BROWSE = 56006;
// The save dialog's filter and caption.
constexpr plat::UINT IDS_BACKUP_FILTER = 5172;
constexpr plat::UINT IDS_BACKUP_DIALOG_TITLE = 5173;

constexpr int kBackupMargin = 10;
constexpr int kBackupSpacing = 6;
constexpr int kBackupNumberWidth = 60;
// Wide enough for a path of a few folders.
constexpr int kBackupFileBoxWidth = 320;
// A path is never cut by its box.
constexpr int kBackupMaxChars = 1 << 16;

QString BackupText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  // Without this test the index below would wrap around for a text shorter than the tail.
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char a = text[text.size() - tail.size() + i];
    // The casts are needed because std::tolower is undefined for negative values, which a plain
    // char outside ASCII can have.
    if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(tail[i]))) return false;
  }
  return true;
}

}  // namespace

// An interval out of range falls back to the default, not to the nearest end: 0 and
// kMaxBackupInterval + 1 both show kDefaultBackupInterval.
int BackupIntervalShown(int stored) {
  return stored >= 1 && stored <= kMaxBackupInterval ? stored : kDefaultBackupInterval;
}

// Swaps an ending .bak, in either case, for the page's own extension: "music/cat.BAK" becomes
// "music/cat.vbk". This changes the text alone; no file is renamed.
std::string BackupFileNameShown(const std::string& stored) {
  if (!EndsWithNoCase(stored, ".bak")) return stored;
  return stored.substr(0, stored.size() - 4) + kBackupExtension;
}

// Splits at the last slash and then at the last dot of the file part, so a dot in a folder's name
// is not taken for an extension: "my.music/cat" gives "my.music/", "cat" and no extension. An
// accepted name leaves kind at its default.
BackupFileNameCheck CheckBackupFileName(const std::string& typed) {
  BackupFileNameCheck check;
  const std::size_t slash = typed.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : typed.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? typed : typed.substr(slash + 1);
  // A leading dot belongs to the name (".catalog" is a hidden file, not an extension).
  const std::size_t dot = file.rfind('.');
  const bool hasDot = dot != std::string::npos && dot > 0;
  const std::string name = hasDot ? file.substr(0, dot) : file;
  const std::string extension = hasDot ? file.substr(dot) : std::string();
  // The name is empty for an empty text or one that ends in a slash, so "music/" is reported as
  // having no name before the folder test is reached.
  if (name.empty()) {
    check.kind = BackupFileNameCheck::Kind::kNoName;
    return check;
  }
  std::error_code ec;
  // The error_code form does not throw, and a path that does not exist counts as no folder. The
  // text is tested as typed: "music" is refused when such a folder exists, although "music.vbk"
  // would be stored.
  if (std::filesystem::is_directory(typed, ec)) {
    check.kind = BackupFileNameCheck::Kind::kFolder;
    return check;
  }
  // "cat" and "cat." both become "cat.vbk" and ".catalog" becomes ".catalog.vbk", while "cat.old"
  // keeps the extension it was typed with.
  check.name = extension.empty() || extension == "." ? folder + name + kBackupExtension : typed;
  return check;
}

// The settings pointer may be null, so test it before any use, as OnInitDialog and OnApply do.
CBackupPrefsPage::CBackupPrefsPage(CSettingsRecord* settings)
    : CVPropertyPage(IDD_BACKUP_PREFS_PAGE, IDS_BACKUP_TITLE), settings_(settings) {
  OnNotifyCode(IDC_BACKUP_AUTO, plat::BN_CLICKED, [this] {
    EnableInterval(IsDlgButtonChecked(IDC_BACKUP_AUTO) != 0);
    SetModified(plat::TRUE);
  });
  // The ask-first box marks nothing by itself; its value is still written on Apply.
  for (int id : {IDC_BACKUP_EVERY, IDC_BACKUP_FILE})
    OnNotifyCode(id, plat::EN_CHANGE, [this] {
      if (!loading_) SetModified(plat::TRUE);
    });
  OnCommandId(IDC_BACKUP_BROWSE, [this] { OnBrowse(); });
}

CBackupPrefsPage::~CBackupPrefsPage() = default;

void CBackupPrefsPage::CreateControls() {
  QWidget* page = GetWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kBackupMargin, kBackupMargin, kBackupMargin, kBackupMargin);
  outer->setSpacing(kBackupSpacing * 2);
  outer->addWidget(AddControl<QCheckBox>(IDC_BACKUP_AUTO, BackupText(IDS_BACKUP_AUTO)));

  auto* every = AddControl<QLineEdit>(IDC_BACKUP_EVERY);
  every->setFixedWidth(kBackupNumberWidth);
  COptionSpin* spin = COptionSpin::Create(*this, IDC_BACKUP_EVERY, IDC_BACKUP_EVERY_SPIN);
  // This label gets an id so that EnableInterval can grey it with the edit; the unit's label has
  // none and keeps its state.
  auto* lead = AddControl<QLabel>(IDC_BACKUP_EVERY_LABEL, BackupText(IDS_BACKUP_EVERY));
  lead->setBuddy(every);
  auto* everyRow = new QHBoxLayout;
  everyRow->setContentsMargins(20, 0, 0, 0);
  everyRow->setSpacing(kBackupSpacing);
  everyRow->addWidget(lead);
  // The edit is not added to the row directly; the spin's own layout takes its place between the
  // label and the unit.
  everyRow->addLayout(spin->Row());
  everyRow->addWidget(new QLabel(BackupText(IDS_BACKUP_EVERY_UNIT), page));
  everyRow->addStretch(1);
  outer->addLayout(everyRow);

  outer->addWidget(AddControl<QCheckBox>(IDC_BACKUP_BROWSE_FIRST, BackupText(IDS_BACKUP_BROWSE_FIRST)));
  auto* file = AddControl<QLineEdit>(IDC_BACKUP_FILE);
  // QLineEdit stops at 32767 characters unless told otherwise.
  file->setMaxLength(kBackupMaxChars);
  file->setMinimumWidth(kBackupFileBoxWidth);
  auto* fileLabel = new QLabel(BackupText(IDS_BACKUP_FILE), page);
  fileLabel->setBuddy(file);
  outer->addWidget(fileLabel);
  auto* fileRow = new QHBoxLayout;
  fileRow->setSpacing(kBackupSpacing);
  fileRow->addWidget(file, 1);
  fileRow->addWidget(AddControl<QPushButton>(IDC_BACKUP_BROWSE, BackupText(IDS_BACKUP_BROWSE)));
  outer->addLayout(fileRow);
  outer->addStretch(1);
}

// Flags are reduced to 0 or 1, and the interval and file name are corrected in the fields alone.
// The record keeps what it had until OnApply writes the fields back.
plat::BOOL CBackupPrefsPage::OnInitDialog() {
  auto storedInt = [this](const char* key, int defaultValue) {
    return settings_ ? settings_->GetSettingInt(kBackupOptionsSection, key, defaultValue) : defaultValue;
  };
  autoBackup_ = storedInt(kAutoBackupKey, 1) != 0 ? 1 : 0;
  interval_ = static_cast<plat::UINT>(BackupIntervalShown(storedInt(kAutoBackupEveryKey, kDefaultBackupInterval)));
  browseFirst_ = storedInt(kBrowseBeforeBackupKey, 1) != 0 ? 1 : 0;
  std::string stored;
  if (settings_) settings_->GetSettingString(&stored, kBackupOptionsSection, kBackupFileNameKey, "");
  fileName_ = BackupFileNameShown(stored);
  ++loading_;
  UpdatePageData(plat::FALSE);
  --loading_;
  // These are the limits DoDataExchange checks against, so change both together.
  if (auto* spin = dynamic_cast<COptionSpin*>(GetDlgItem(IDC_BACKUP_EVERY_SPIN))) {
    spin->SetRange(1, kMaxBackupInterval);
    spin->SetPos(static_cast<int>(interval_));
  }
  EnableInterval(autoBackup_ != 0);
  // A host that gives no settings gets the page greyed over the defaults: it has nothing of its
  // own to show or to store.
  if (!settings_) GetWidget()->setEnabled(false);
  return plat::TRUE;
}

void CBackupPrefsPage::EnableInterval(bool on) {
  for (int id : {IDC_BACKUP_EVERY_LABEL, IDC_BACKUP_EVERY_SPIN, IDC_BACKUP_EVERY})
    EnableDlgItem(id, on ? plat::TRUE : plat::FALSE);
}

void CBackupPrefsPage::OnBrowse() {
  // Starts from the text in the box, not from fileName_, so a path typed but not yet applied is
  // kept as the starting point.
  const std::string current = GetDlgItemText(IDC_BACKUP_FILE);
  const std::string filter = plat::LoadString(IDS_BACKUP_FILTER);
  // The + 1 skips the dot, so the dialog is given "vbk" as its extension.
  vlmimg::COpenSaveDialog dialog(plat::FALSE, kBackupExtension + 1, current.c_str(), vlmimg::OFN_HIDEREADONLY,
                                 filter.c_str(), nullptr);
  dialog.SetTitle(plat::LoadString(IDS_BACKUP_DIALOG_TITLE));
  if (dialog.DoModal() != vlmimg::IDOK) return;
  SetDlgItemText(IDC_BACKUP_FILE, dialog.GetPathName());
  SetModified(plat::TRUE);
}

void CBackupPrefsPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Check(dx, IDC_BACKUP_AUTO, autoBackup_);
  plat::DDX_Text(dx, IDC_BACKUP_EVERY, interval_);
  // The range is checked even while automatic backups are off. Filling the page passes it, since
  // BackupIntervalShown has already put the value in range.
  plat::DDV_MinMaxUInt(dx, interval_, 1, kMaxBackupInterval);
  plat::DDX_Check(dx, IDC_BACKUP_BROWSE_FIRST, browseFirst_);
  plat::DDX_Text(dx, IDC_BACKUP_FILE, fileName_);
  // An empty name is allowed and is stored as an empty string; the name check runs for a typed
  // one, and on saving only.
  if (!dx.saving() || fileName_.empty()) return;
  const BackupFileNameCheck check = CheckBackupFileName(fileName_);
  switch (check.kind) {
    case BackupFileNameCheck::Kind::kNoName:
      dx.Fail(plat::FormatPlaceholders(plat::LoadString(IDS_BACKUP_NAME_MISSING), fileName_));
      return;
    case BackupFileNameCheck::Kind::kFolder:
      dx.Fail(plat::FormatPlaceholders(plat::LoadString(IDS_BACKUP_NAME_IS_FOLDER), fileName_));
      return;
    case BackupFileNameCheck::Kind::kAccepted:
      // Puts the completed name back in the box, so that "cat" reads "cat.vbk" as it is stored.
      // The loading_ guard keeps this from marking the page as changed in the middle of Apply.
      if (check.name != fileName_) {
        fileName_ = check.name;
        ++loading_;
        SetDlgItemText(IDC_BACKUP_FILE, fileName_);
        --loading_;
      }
      break;
  }
}

plat::BOOL CBackupPrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  if (!settings_) return plat::TRUE;     // greyed: nothing to store
  // This runs DoDataExchange, so a refused interval or name ends Apply before anything is written.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  // Created before the first write and committed after the last; a new setting belongs between the
  // two.
  CSettingsApply apply(settings_);
  settings_->SetSettingInt(kBackupOptionsSection, kAutoBackupKey, autoBackup_);
  settings_->SetSettingInt(kBackupOptionsSection, kAutoBackupEveryKey, static_cast<int>(interval_));
  settings_->SetSettingInt(kBackupOptionsSection, kBrowseBeforeBackupKey, browseFirst_);
  settings_->SetSettingString(kBackupOptionsSection, kBackupFileNameKey, fileName_.c_str());
  // Stored at once: another program reads it right after Apply, and Cancel after Apply keeps it. A
  // save that failed is said, and the sheet stays open with the user's values.
  return apply.CommitOrSay(GetWidget()) ? plat::TRUE : plat::FALSE;
}

}  // namespace vlmapi
