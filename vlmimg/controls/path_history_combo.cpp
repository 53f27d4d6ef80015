/*
 * Ties an editable combo box and a browse button to a list of recent paths kept in the host
 * application's profile. Attach fills the combo from the stored history and connects the widgets;
 * typing, picking an entry or browsing then ends in OnPathChosen. SaveHistory writes the list back
 * with the current text in front, and has to be called while the combo still exists.
 */
#include "vlmimg/path_history_combo.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "plat/resources/resources.h"
#include "vlmimg/host_app.h"
#include "vlmimg/open_save_dialog.h"

namespace vlmimg {
namespace {

CPathHistoryCombo::FolderRunner& Runner() {
  static CPathHistoryCombo::FolderRunner runner;
  return runner;
}

std::string ValueName(const std::string& prefix, int n) { return prefix + std::to_string(n); }

}  // namespace

// Serves as the context object of the signal connections, so replacing or destroying the view cuts
// them and no lambda runs with a dead this. The QPointers turn null when the dialog deletes its
// widgets.
struct CPathHistoryCombo::View : QObject {
  QPointer<QComboBox> combo;
  QPointer<QPushButton> button;
};

void CPathHistoryCombo::SetFolderRunner(FolderRunner runner) { Runner() = std::move(runner); }

// An empty or null section switches the history off, and an empty or null prefix becomes "Path".
// hasDefaultExt_ keeps a null extension apart from an empty one.
CPathHistoryCombo::CPathHistoryCombo(QWidget* owner, UINT comboId, UINT buttonId, UINT filterStringId,
                                     const char* defaultExt, const char* section, const char* prefix, DWORD flags)
    : owner_(owner), comboId_(comboId), buttonId_(buttonId), filterId_(filterStringId),
      defaultExt_(defaultExt ? defaultExt : ""), hasDefaultExt_(defaultExt != nullptr),
      section_(section ? std::string(section).substr(0, kMaxSectionLength) : std::string()),
      prefix_(prefix && *prefix ? prefix : "Path"), flags_(flags) {}

CPathHistoryCombo::~CPathHistoryCombo() = default;

std::vector<std::string> CPathHistoryCombo::LoadHistory(const plat::AppProfile& profile, const std::string& section,
                                                        const std::string& prefix) {
  std::vector<std::string> paths;
  if (section.empty()) return paths;
  for (int n = 1; n <= kHistorySize; ++n) {
    std::string value = profile.GetProfileString(section.c_str(), ValueName(prefix, n).c_str(), "");
    // The first empty slot ends the list, so SaveHistory must number its entries without gaps.
    if (value.empty()) break;
    paths.push_back(std::move(value));
  }
  return paths;
}

// Puts text in slot 1 and the items behind it, leaving out empty ones and those equal to text: "b"
// with a, b, c is stored as b, a, c. The comparison is exact, so paths differing in case both
// stay.
void CPathHistoryCombo::SaveHistory(plat::AppProfile& profile, const std::string& section, const std::string& prefix,
                                    const std::string& text, const std::vector<std::string>& items) {
  if (section.empty()) return;
  int n = 1;
  if (!text.empty()) profile.WriteProfileString(section.c_str(), ValueName(prefix, n++).c_str(), text.c_str());
  for (const std::string& item : items) {
    if (n > kHistorySize) break;
    if (item.empty() || item == text) continue;
    profile.WriteProfileString(section.c_str(), ValueName(prefix, n++).c_str(), item.c_str());
  }
  // Without this pass a list that got shorter would read back its old tail.
  for (; n <= kHistorySize; ++n) profile.WriteProfileString(section.c_str(), ValueName(prefix, n).c_str(), nullptr);
}

// Turns "/pics/" into "/pics". If that folder exists the file dialog starts without a name;
// otherwise "pics" is proposed as the file name.
std::string CPathHistoryCombo::BrowseStartFile(const std::string& text) {
  std::string out = text;
  while (!out.empty() && (out.back() == '\\' || out.back() == '/')) out.pop_back();
  return out;
}

void CPathHistoryCombo::Attach(const char* initialText) {
  Attach(initialText, qobject_cast<QComboBox*>(FindDlgItem(owner_, int(comboId_))),
         qobject_cast<QPushButton*>(FindDlgItem(owner_, int(buttonId_))));
}

void CPathHistoryCombo::Attach(const char* initialText, QComboBox* combo, QPushButton* button) {
  view_ = std::make_unique<View>();
  view_->combo = combo;
  view_->button = button;
  if (!combo) return;
  // Has to come before lineEdit() is used below, which is null for a combo that is not editable.
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  if (IHostApp* app = GetRegisteredHostApp()) {
    for (const std::string& path : LoadHistory(app->Profile(), section_, prefix_)) combo->addItem(QString::fromStdString(path));
  }
  // A null text selects the newest history entry, while an empty string gives an empty edit.
  if (initialText) {
    combo->setEditText(QString::fromUtf8(initialText));
  } else if (combo->count() > 0) {
    combo->setCurrentIndex(0);
  }
  // textEdited and activated report the user's actions, not changes made by code, so SetText does
  // not trigger OnPathChosen.
  QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, view_.get(), [this] { OnPathChosen(); });
  QObject::connect(combo, &QComboBox::activated, view_.get(), [this] { OnPathChosen(); });
  if (button) QObject::connect(button, &QPushButton::clicked, view_.get(), [this] { Browse(); });
}

void CPathHistoryCombo::SetText(const char* text) {
  if (view_ && view_->combo) view_->combo->setEditText(QString::fromUtf8(text ? text : ""));
}

std::string CPathHistoryCombo::GetText() const {
  return view_ && view_->combo ? view_->combo->currentText().toStdString() : std::string();
}

void CPathHistoryCombo::SaveHistory() {
  IHostApp* app = GetRegisteredHostApp();
  if (!app || !view_ || !view_->combo) return;
  std::vector<std::string> items;
  for (int i = 0; i < view_->combo->count(); ++i) items.push_back(view_->combo->itemText(i).toStdString());
  SaveHistory(app->Profile(), section_, prefix_, GetText(), items);
}

void CPathHistoryCombo::Browse() {
  if (flags_ & kFolderMode) {
    const std::string title = plat::LoadString(kFolderTitleString);
    std::string folder;
    if (Runner()) {
      folder = Runner()(title);
    } else {
      folder = QFileDialog::getExistingDirectory(owner_, QString::fromStdString(title), QString(),
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog)
                   .toStdString();
    }
    // An empty folder means cancelled: the text stays and nobody is notified.
    if (folder.empty()) return;
    SetText(folder.c_str());
    OnPathChosen();
    return;
  }
  const std::string filter = plat::LoadString(filterId_);
  const std::string start = BrowseStartFile(GetText());
  COpenSaveDialog dialog((flags_ & kSaveMode) ? plat::FALSE : plat::TRUE, hasDefaultExt_ ? defaultExt_.c_str() : nullptr,
                         start.c_str(), (flags_ & kSaveMode) ? kSaveFlags : kOpenFlags,
                         filter.empty() ? nullptr : filter.c_str(), owner_);
  if (dialog.DoModal() != IDOK) return;
  SetText(dialog.GetPathName().c_str());
  // Called by hand because SetText emits neither of the connected signals.
  OnPathChosen();
}

}  // namespace vlmimg
