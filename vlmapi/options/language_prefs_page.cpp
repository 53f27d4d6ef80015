// The language page of the options.
#include "vlmapi/language_prefs_page.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/control_messages.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "vlmapi/error_text.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/data_folders.h"
#include "vlmimg/host_app.h"
#include "vlmimg/language.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "libnls_";
constexpr char kSuffix[] = ".so";

// Only A to Z change, whatever the locale, so the bytes of other characters stay as they are.
std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
  return text;
}

}  // namespace

// Turns file names such as "libnls_DE.so" into codes such as "de" and keeps the codes that
// GetLanguageName knows. A folder that cannot be opened gives an empty list, and an error partway
// ends the scan with the names found so far.
std::vector<LanguageEntry> FindLanguageLibraries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0 || name.size() <= sizeof kSuffix || !name.ends_with(kSuffix)) continue;
    // stat follows links, so a link to a library counts while a dangling link is skipped.
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    names.push_back(name);
  }
  // A directory is read in no fixed order. Sorting keeps the rows, and the choice between two
  // files with the same code, the same from run to run.
  std::sort(names.begin(), names.end());
  std::vector<LanguageEntry> languages;
  for (const std::string& name : names) {
    // sizeof counts the closing null, so start is 7. In "libnls_de.1.so" the first dot is at 9 and
    // the code is "de"; in "libnls_.so" it is at 7 and the file is skipped.
    const std::size_t start = sizeof kPrefix - 1;
    const std::size_t dot = name.find('.', start);
    if (dot == std::string::npos || dot == start) continue;
    const std::string code = Lowered(name.substr(start, dot - start));
    std::string english;
    if (!vlmimg::GetLanguageName(code.c_str(), english)) continue;
    const bool known = std::any_of(languages.begin(), languages.end(), [&](const auto& l) { return l.code == code; });
    if (!known) languages.push_back({code, english});
  }
  return languages;
}

CLanguagePrefsPage::CLanguagePrefsPage() : CLanguagePrefsPage(vlmimg::GetLibraryFolder()) {}

CLanguagePrefsPage::CLanguagePrefsPage(std::string folder)
    : CVPropertyPage(IDD_LANGUAGE_PREFS_PAGE, IDS_LANGUAGE_PAGE_TITLE),
      folder_(std::move(folder)),
      combo_(std::make_unique<vlmimg::CAutoComboBox>()) {
  // OnInitDialog raises filling_ while it fills the combo, so that only a later change of the
  // selection marks the page as modified.
  OnNotifyCode(IDC_LANGUAGE_COMBO, plat::CBN_SELCHANGE, [this] {
    if (filling_ == 0) SetModified(plat::TRUE);
  });
}

CLanguagePrefsPage::~CLanguagePrefsPage() = default;

// A choice needs two languages: with one or none the answer is FALSE. It scans the library folder
// afresh and uses neither folder_ nor the list kept by Languages().
plat::BOOL CLanguagePrefsPage::FindLanguages() {
  const vlmimg::CWaitCursorScope wait;
  return FindLanguageLibraries(vlmimg::GetLibraryFolder()).size() > 1 ? plat::TRUE : plat::FALSE;
}

// Scans once and keeps the result, even an empty one. The combo's item data are indexes into this
// vector, so it must not be rebuilt while the combo is filled.
const std::vector<LanguageEntry>& CLanguagePrefsPage::Languages() {
  if (!languagesFound_) {
    const vlmimg::CWaitCursorScope wait;
    languages_ = FindLanguageLibraries(folder_);
    languagesFound_ = plat::TRUE;
  }
  return languages_;
}

void CLanguagePrefsPage::CreateControls() {
  const auto text = [](plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); };
  auto* outer = new QVBoxLayout(GetWidget());
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(text(IDS_LANGUAGE_LABEL), ControlParent());
  auto* combo = AddControl<QComboBox>(IDC_LANGUAGE_COMBO);
  label->setBuddy(combo);
  row->addWidget(label);
  row->addWidget(combo, 1);
  outer->addLayout(row);
  auto* note = AddControl<QLabel>(IDC_LANGUAGE_NOTE, text(IDS_LANGUAGE_NOTE));
  note->setWordWrap(true);
  outer->addWidget(note);
  outer->addStretch(1);
}

plat::BOOL CLanguagePrefsPage::OnInitDialog() {
  ++filling_;
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_LANGUAGE_COMBO));
  combo_->Attach(combo);
  // The stored code decides which row is selected, the running one only which row is shown under
  // its own name; the two can differ.
  storedCode_ = vlmimg::ReadLanguageCode();
  const std::string running = vlmimg::GetLanguageCode();
  const std::string ownName = plat::LoadString(IDS_LANGUAGE_OWN_NAME);
  selected_ = -1;
  combo->clear();
  const std::vector<LanguageEntry>& languages = Languages();
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const LanguageEntry& language = languages[i];
    // The language the program runs in is named in its own words, as its library has it.
    const std::string& shown = language.code == running && !ownName.empty() ? ownName : language.name;
    // The item data carries the index into languages_, which OnApply uses to get from the selected
    // row back to a code.
    combo->addItem(QString::fromStdString(shown), int(i));
    if (selected_ < 0 && language.code == storedCode_) selected_ = int(i);
  }
  // When no library was found for the stored code, the first language is selected. Its code
  // differs from storedCode_, so an Apply then writes it.
  if (selected_ < 0 && !languages.empty()) selected_ = 0;
  UpdatePageData(plat::FALSE);
  --filling_;
  return plat::TRUE;
}

void CLanguagePrefsPage::DoDataExchange(plat::DataExchange& dx) { plat::DDX_CBIndex(dx, IDC_LANGUAGE_COMBO, selected_); }

plat::BOOL CLanguagePrefsPage::OnApply() {
  if (!IsCreated()) return plat::TRUE;  // never shown: nothing of it changed
  // The exchange has to come first: it brings the combo's current row into selected_, which the
  // lines below rely on.
  if (!UpdatePageData(plat::TRUE) || selected_ < 0) return plat::FALSE;
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_LANGUAGE_COMBO));
  bool ok = false;
  const int index = combo ? combo->itemData(selected_).toInt(&ok) : -1;
  if (!ok || index < 0 || index >= int(languages_.size())) return plat::FALSE;
  const std::string& chosen = languages_[size_t(index)].code;
  if (chosen == storedCode_) return plat::TRUE;
  const plat::LONG written = vlmimg::WriteLanguageCode(chosen.c_str());
  if (written != plat::ERROR_SUCCESS) {
    std::string reason;
    GetErrorText(plat::HRESULT(written), &reason);
    plat::MessageBox(GetWidget(), plat::FormatPlaceholders(plat::LoadString(IDS_LANGUAGE_NOT_SAVED), reason), {},
                     plat::MB_OK | plat::MB_ICONEXCLAMATION);
    GotoDlgCtrl(IDC_LANGUAGE_COMBO);
    return plat::FALSE;
  }
  // Set only after a successful write, so that after a failure the next Apply sees a difference
  // and tries again.
  storedCode_ = chosen;
  return plat::TRUE;
}

void CLanguagePrefsPage::OnWidgetDestroying() {
  combo_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

}  // namespace vlmapi
