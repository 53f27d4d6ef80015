/*
 * Runs an open or save file dialog and keeps its answer in one fixed-size character buffer, laid
 * out as in the Windows common dialog. The constructor seeds the buffer and splits the filter,
 * DoModal hands control to an installed runner or else to a Qt dialog, and the path getters then
 * read the buffer. One chosen file is stored as a full path, several as the folder followed by
 * bare names, each ended by a NUL.
 */
#include "vlmimg/open_save_dialog.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "plat/ui/common_dialogs.h"
#include "plat/ui/headless.h"

namespace vlmimg {
namespace {

COpenSaveDialog::Runner& TheRunner() {
  static COpenSaveDialog::Runner runner;
  return runner;
}

bool IsExistingFolder(const char* path) {
  // The error_code overload does not throw; a path that cannot be examined counts as no folder.
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

bool HasFileNamePart(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? !path.empty() : slash + 1 < path.size();
}

}  // namespace

void COpenSaveDialog::SetRunner(Runner runner) { TheRunner() = std::move(runner); }

COpenSaveDialog::COpenSaveDialog(BOOL open, const char* defaultExt, const char* initialFile, DWORD flags,
                                 const char* filter, QWidget* owner)
    : open_(open), flags_(flags | OFN_EXPLORER | OFN_ENABLESIZING), defaultExt_(defaultExt), owner_(owner),
      buffer_(kFileBufferSize, '\0') {
  // A folder, or a path ending in a separator, proposes no file name and leaves the buffer empty.
  if (initialFile && !IsExistingFolder(initialFile) && HasFileNamePart(initialFile)) {
    const size_t n = std::min(std::strlen(initialFile), kFileBufferSize - 1);
    std::memcpy(buffer_.data(), initialFile, n);
  }
  if (filter) {
    filter_ = filter;
    std::replace(filter_.begin(), filter_.end(), '|', '\0');
  }
}

COpenSaveDialog::~COpenSaveDialog() = default;

// Pairs each caption with its patterns: "JPEG (*.jpg)|*.jpg;*.jpeg||" gives "JPEG (*.jpg *.jpeg)".
// An empty part ends the list, and a last caption without patterns is dropped.
std::vector<std::string> COpenSaveDialog::NameFilters() const {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < filter_.size()) {
    const size_t end = filter_.find('\0', start);
    const std::string part = filter_.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) break;
    parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    // Qt takes the patterns from the parentheses of the name: give it the filter's own patterns.
    const size_t paren = parts[i].find('(');
    std::string name = paren == std::string::npos ? parts[i] : parts[i].substr(0, paren);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.push_back(name + " (" + patterns + ")");
  }
  return out;
}

int COpenSaveDialog::DoModal() {
  // Everything after the first string is cleared, so a multiple selection ends in two NULs.
  const size_t first = std::strlen(buffer_.data());
  std::fill(buffer_.begin() + std::ptrdiff_t(std::min(first, kFileBufferSize - 1)), buffer_.end(), '\0');
  // Headless, nobody could pick a file: cancelled.
  const bool ok = TheRunner() ? TheRunner()(*this) : !plat::IsHeadless() && RunQtDialog();
  // The getters read up to a NUL, so the last byte is set again once the runner or dialog has
  // finished.
  buffer_.back() = '\0';
  return ok ? IDOK : IDCANCEL;
}

bool COpenSaveDialog::RunQtDialog() {
  // The dialog is a child of owner_ and may be deleted with it while exec() runs; the QPointer
  // then turns null and the result counts as cancelled.
  QPointer<QFileDialog> dialog = new QFileDialog(owner_);
  // Qt wants this option set before the dialog's other properties.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  plat::KeepFileDialogColumnsWhole(dialog);
  dialog->setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  const bool multi = open_ && (flags_ & OFN_ALLOWMULTISELECT);
  dialog->setFileMode(open_ ? (multi ? QFileDialog::ExistingFiles
                                     : (flags_ & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile)
                            : QFileDialog::AnyFile);
  if (!(flags_ & OFN_OVERWRITEPROMPT)) dialog->setOption(QFileDialog::DontConfirmOverwrite);
  if (defaultExt_) dialog->setDefaultSuffix(QString::fromUtf8(defaultExt_));
  QStringList filters;
  for (const std::string& f : NameFilters()) filters << QString::fromStdString(f);
  if (!filters.isEmpty()) dialog->setNameFilters(filters);
  if (!initialFolder_.empty()) dialog->setDirectory(QString::fromStdString(initialFolder_));
  if (!title_.empty()) dialog->setWindowTitle(QString::fromStdString(title_));
  // Comes after setDirectory, so a full path in the buffer wins over initialFolder_.
  if (buffer_[0]) dialog->selectFile(QString::fromUtf8(buffer_.data()));
  const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
  QStringList files = accepted ? dialog->selectedFiles() : QStringList();
  delete dialog;
  if (files.isEmpty()) return false;
  std::string result;
  if (files.size() == 1) {
    result = files[0].toStdString();
    result.push_back('\0');
  } else {
    // The files share one folder, so the first one supplies it: /p/a.jpg and /p/b.jpg become "/p",
    // "a.jpg", "b.jpg", each with its NUL.
    result = std::filesystem::path(files[0].toStdString()).parent_path().string();
    result.push_back('\0');
    for (const QString& f : files) {
      result += std::filesystem::path(f.toStdString()).filename().string();
      result.push_back('\0');
    }
  }
  // The extra 1 is the second NUL that ends the list. Failing here leaves the buffer as it was.
  if (result.size() + 1 > kFileBufferSize) return false;  // does not fit: the dialog fails
  std::fill(buffer_.begin(), buffer_.end(), '\0');
  std::copy(result.begin(), result.end(), buffer_.begin());
  return true;
}

std::string COpenSaveDialog::GetPathName() const { return std::string(buffer_.data()); }

// Walks the list with pos as its one piece of state: null means finished, otherwise it must point
// into buffer_. With "/p", "a.jpg", "b.jpg" the first call returns /p/a.jpg and moves pos to
// "b.jpg"; the second returns /p/b.jpg and sets pos to null.
std::string COpenSaveDialog::GetNextPathName(const char*& pos) const {
  if (!pos) return {};
  const char* const begin = buffer_.data();
  const char* const end = begin + buffer_.size() - 1;  // the last byte is always NUL
  const bool explorer = (flags_ & OFN_EXPLORER) != 0;
  const char separator = explorer ? '\0' : ' ';
  auto findSeparator = [&](const char* from) {
    const char* p = from;
    while (p < end && *p != separator && *p != '\0') ++p;
    return p;
  };
  if (pos == begin) {
    if (!(flags_ & OFN_ALLOWMULTISELECT)) {
      pos = nullptr;
      return std::string(begin);
    }
    const char* afterFolder = findSeparator(begin);
    // Nothing follows the first string when a single file was picked, so that string is already
    // the full path.
    if (afterFolder >= end || afterFolder[1] == '\0' || *afterFolder != separator) {
      pos = nullptr;
      return std::string(begin);
    }
    pos = afterFolder + 1;
  }
  const std::string folder(begin, size_t(findSeparator(begin) - begin));
  const char* nameEnd = findSeparator(pos);
  const std::string name(pos, size_t(nameEnd - pos));
  if (nameEnd < end && *nameEnd == separator && (explorer || separator != '\0')) {
    pos = nameEnd + 1;
    if (pos >= end || *pos == '\0') pos = nullptr;
  } else {
    pos = nullptr;
  }
  // A root such as "/" already ends in a separator and must not get a second one.
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

}  // namespace vlmimg
