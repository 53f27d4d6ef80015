/*
 * Lets the user pick files, folders or a colour through modal Qt dialogs. The public entry points
 * fill a CommonDialogRequest and pass it to Run, which prefers an installed responder, cancels
 * when headless, and otherwise opens the matching Qt dialog. A CommonDialogAnswer whose `ok` was
 * not set means cancelled. FileDialog keeps its request from construction and the answer of its
 * latest DoModal, so its path getters have something to return only after a successful run. The
 * responder is shared by the whole process and is read and replaced under one mutex.
 */
#include "plat/ui/common_dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <mutex>

#include "plat/ui/headless.h"
#include "ui_text.h"

namespace plat {

namespace {

// A function-local static is built on first use, so the mutex and the responder below are ready
// even for a call made during static initialisation.
std::mutex& ResponderMutex() {
  static std::mutex mutex;
  return mutex;
}
CommonDialogResponder& Responder() {
  static CommonDialogResponder responder;
  return responder;
}

// Cuts at semicolons, trims spaces and drops blank items. With "*.txt; *.log" the first cut is at
// 5, the second item is trimmed to "*.log", and `start` becomes 13, past the size of 12, which
// ends the loop.
std::vector<std::string> SplitPatterns(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(start, end - start);
    size_t first = one.find_first_not_of(' ');
    size_t last = one.find_last_not_of(' ');
    if (first != std::string::npos) out.push_back(one.substr(first, last - first + 1));
    start = end + 1;
  }
  return out;
}

QStringList ToQStrings(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& s : list) out << QString::fromStdString(s);
  return out;
}

// Serves both opening and saving; a kind other than Open is handled as a save.
CommonDialogAnswer RunFileDialog(QWidget* parent, const CommonDialogRequest& request) {
  QFileDialog dialog(parent, QString::fromStdString(request.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  bool open = request.kind == CommonDialogKind::Open;
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  if (open) {
    dialog.setFileMode((request.flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                              : QFileDialog::ExistingFile);
  } else {
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so the question has to be switched off when the
    // caller did not set OFN_OVERWRITEPROMPT.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
  }
  QStringList nameFilters = ToQStrings(ToQtNameFilters(request.filters));
  if (!nameFilters.isEmpty()) {
    dialog.setNameFilters(nameFilters);
    // The index counts from zero; one out of range leaves the dialog's own choice of filter in
    // place.
    if (request.filterIndex >= 0 && request.filterIndex < nameFilters.size()) {
      dialog.selectNameFilter(nameFilters[request.filterIndex]);
    }
  }
  if (!request.defaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
  QFileInfo initial(QString::fromStdString(request.initialPath));
  if (!request.initialPath.empty()) {
    // An existing folder is only opened. Any other path is split, so the dialog starts in its
    // folder with the file name filled in.
    if (initial.isDir()) {
      dialog.setDirectory(initial.absoluteFilePath());
    } else {
      dialog.setDirectory(initial.absolutePath());
      dialog.selectFile(initial.fileName());
    }
  }
  CommonDialogAnswer answer;
  if (dialog.exec() != QDialog::Accepted) return answer;
  answer.ok = true;
  for (const QString& file : dialog.selectedFiles()) answer.paths.push_back(file.toStdString());
  // Searching the list that was passed in keeps the index in step with `request.filters`. A filter
  // not found there, as when the request had none, gives -1 and is reported as 0.
  answer.filterIndex = static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter()));
  if (answer.filterIndex < 0) answer.filterIndex = 0;
  return answer;
}

CommonDialogAnswer RunFolderDialog(QWidget* parent, const CommonDialogRequest& request) {
  QFileDialog dialog(parent, QString::fromStdString(request.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!request.initialPath.empty()) dialog.setDirectory(QString::fromStdString(request.initialPath));
  CommonDialogAnswer answer;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.ok = true;
  answer.paths.push_back(dialog.selectedFiles().front().toStdString());
  return answer;
}

// Qt's colour channels run from 0 to 255, so the casts to BYTE on the way back lose nothing.
CommonDialogAnswer RunColourDialog(QWidget* parent, const CommonDialogRequest& request) {
  QColorDialog dialog(QColor(GetRValue(request.colour), GetGValue(request.colour), GetBValue(request.colour)), parent);
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  CommonDialogAnswer answer;
  if (dialog.exec() != QDialog::Accepted) return answer;
  QColor chosen = dialog.selectedColor();
  answer.ok = true;
  answer.colour = RGB(static_cast<BYTE>(chosen.red()), static_cast<BYTE>(chosen.green()), static_cast<BYTE>(chosen.blue()));
  return answer;
}

// A responder comes before the headless test, so it can supply answers even where no dialog could
// be shown.
CommonDialogAnswer Run(QWidget* parent, const CommonDialogRequest& request) {
  CommonDialogResponder responder;
  {
    // The lock covers just the copy. The responder runs outside it and may therefore install
    // another one or open a further dialog without blocking on this mutex.
    std::lock_guard lock(ResponderMutex());
    responder = Responder();
  }
  if (responder) return responder(request);
  if (IsHeadless()) return {};  // nobody to pick anything: cancelled
  switch (request.kind) {
    case CommonDialogKind::Folder: return RunFolderDialog(parent, request);
    case CommonDialogKind::Colour: return RunColourDialog(parent, request);
    default: return RunFileDialog(parent, request);
  }
}

}  // namespace

// Splits at bars and takes the parts in pairs of label and patterns. "Text|*.txt|All|*.*||" gives
// five parts, the last one empty; the pair loop leaves that odd part out and returns two filters.
std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < filter.size()) {
    size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    parts.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FileFilter> out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
    out.push_back({parts[i], SplitPatterns(parts[i + 1])});
  }
  return out;
}

std::vector<std::string> ToQtNameFilters(const std::vector<FileFilter>& filters) {
  std::vector<std::string> out;
  for (const auto& filter : filters) {
    std::string patterns;
    for (const auto& pattern : filter.patterns) {
      if (!patterns.empty()) patterns += ' ';
      // As a Qt wildcard "*.*" would demand a dot in the name, so it is turned into "*" to match
      // files without an extension too.
      patterns += pattern == "*.*" ? "*" : pattern;
    }
    // Qt takes the patterns from the last parentheses of the label; a label that shows its own
    // (say "Text (*.txt)") is replaced there by the real list, so the two never disagree.
    std::string label = filter.label;
    // `label.back()` is reached only after a parenthesis was found, so the label can't be empty
    // there.
    if (size_t open = label.rfind('('); open != std::string::npos && label.back() == ')') {
      label = label.substr(0, open);
      while (!label.empty() && label.back() == ' ') label.pop_back();
    }
    out.push_back(label + " (" + (patterns.empty() ? "*" : patterns) + ")");
  }
  return out;
}

// Leaves a name that has an extension alone, whatever it is. With "txt", "/a.b/notes" becomes
// "/a.b/notes.txt" because the dot belongs to the folder, and "/a/.profile" becomes
// "/a/.profile.txt" because a leading dot doesn't start an extension.
std::string AddDefaultExtension(const std::string& path, const std::string& defaultExt) {
  std::string ext = !defaultExt.empty() && defaultExt.front() == '.' ? defaultExt.substr(1) : defaultExt;
  if (ext.empty() || path.empty()) return path;
  size_t slash = path.find_last_of('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart) return path;
  if (nameStart == path.size()) return path;  // a folder, not a file name
  return path + "." + ext;
}

// Returns the responder that was installed before, so a caller can put it back later. Passing an
// empty one makes Run go on to the headless test and the Qt dialogs.
CommonDialogResponder SetCommonDialogResponder(CommonDialogResponder responder) {
  std::lock_guard lock(ResponderMutex());
  std::swap(responder, Responder());
  return responder;
}

// Only stores the settings; no dialog appears before DoModal. The default extension loses its
// leading dot here, so ".txt" and "txt" are equivalent.
FileDialog::FileDialog(bool openFileDialog, const std::string& defaultExt, const std::string& fileName,
                       DWORD flags, const std::string& filter, QWidget* parent)
    : parent_(parent) {
  request_.kind = openFileDialog ? CommonDialogKind::Open : CommonDialogKind::Save;
  request_.defaultExt = !defaultExt.empty() && defaultExt.front() == '.' ? defaultExt.substr(1) : defaultExt;
  request_.initialPath = fileName;
  request_.flags = flags;
  request_.filters = ParseFileFilter(filter);
}

int FileDialog::DoModal() {
  // The folder is worked into a copy, so `request_` stays as it was and a second DoModal starts
  // from the same settings.
  CommonDialogRequest request = request_;
  if (!folder_.empty()) {
    QFileInfo name(QString::fromStdString(request.initialPath));
    // An absolute initial path wins over `folder_`, an empty one is replaced by it, and a relative
    // one is appended: "/data" and "a.txt" give "/data/a.txt".
    request.initialPath = request.initialPath.empty() || name.isAbsolute()
                              ? (request.initialPath.empty() ? folder_ : request.initialPath)
                              : folder_ + "/" + request.initialPath;
  }
  answer_ = Run(parent_, request);
  // An accepted answer without a path counts as cancelled too. Clearing the paths makes the
  // getters return empty strings.
  if (!answer_.ok || answer_.paths.empty()) {
    answer_.ok = false;
    answer_.paths.clear();
    return IDCANCEL;
  }
  // Applied to a responder's paths as well, so a save gets its extension no matter where the
  // answer came from.
  if (request_.kind == CommonDialogKind::Save) {
    for (auto& path : answer_.paths) path = AddDefaultExtension(path, request_.defaultExt);
  }
  return IDOK;
}

std::string FileDialog::GetPathName() const { return answer_.paths.empty() ? std::string() : answer_.paths.front(); }
std::vector<std::string> FileDialog::GetPathNames() const { return answer_.paths; }

std::string FileDialog::GetFileName() const {
  return QFileInfo(QString::fromStdString(GetPathName())).fileName().toStdString();
}

// Cuts at the last dot, so "archive.tar.gz" gives "archive.tar". A name whose only dot comes
// first, such as ".profile", is kept whole, and GetFileExt returns an empty string for it.
std::string FileDialog::GetFileTitle() const {
  std::string name = GetFileName();
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string FileDialog::GetFileExt() const {
  std::string name = GetFileName();
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string FileDialog::GetFolderPath() const {
  if (GetPathName().empty()) return {};
  return QFileInfo(QString::fromStdString(GetPathName())).absolutePath().toStdString();
}

// `folder` may be null and is written only when a folder was picked, so the caller's value
// survives a cancel.
BOOL BrowseForFolder(QWidget* parent, const std::string& title, const std::string& initialFolder,
                     std::string* folder) {
  CommonDialogRequest request;
  request.kind = CommonDialogKind::Folder;
  request.title = title.empty() ? ui_detail::UiText(5488, "Browse") : title;
  request.initialPath = initialFolder;
  CommonDialogAnswer answer = Run(parent, request);
  if (!answer.ok || answer.paths.empty()) return FALSE;
  if (folder) *folder = answer.paths.front();
  return TRUE;
}

// `chosen` may be null and keeps its value on a cancel.
BOOL ChooseColour(QWidget* parent, COLORREF initial, COLORREF* chosen) {
  CommonDialogRequest request;
  request.kind = CommonDialogKind::Colour;
  request.colour = initial;
  CommonDialogAnswer answer = Run(parent, request);
  if (!answer.ok) return FALSE;
  if (chosen) *chosen = answer.colour;
  return TRUE;
}

}  // namespace plat
