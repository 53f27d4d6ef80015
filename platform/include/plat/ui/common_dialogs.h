#pragma once
// Open, save, folder and colour dialogs over Qt's own (non-native, so they also run offscreen).
// Tests install a responder that answers in place of the user.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

class QFileDialog;

#include "plat/export.h"
#include "plat/types.h"
#include "plat/ui/dialog_codes.h"

namespace plat {

using COLORREF = DWORD;  // 0x00BBGGRR
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;

// One row of a filter: its label and its patterns ("*.txt;*.log" split at ';').
struct FileFilter {
  std::string label;
  std::vector<std::string> patterns;
};
// The suite's filter form "Text files (*.txt)|*.txt|All files (*.*)|*.*||": pairs of label and
// pattern list separated by '|', ended by an empty pair. A trailing half pair is dropped.
PLAT_API std::vector<FileFilter> ParseFileFilter(const std::string& filter);
// The same as Qt name filters ("Text files (*.txt)" stays as it is; a label without the patterns
// gets them appended in parentheses, since Qt reads the patterns from there). "*.*" becomes "*".
PLAT_API std::vector<std::string> ToQtNameFilters(const std::vector<FileFilter>& filters);
// A name the user typed without an extension gets the default one (without its dot), unless it
// already has one (a dot after the last slash, not as the first character of the name).
PLAT_API std::string AddDefaultExtension(const std::string& path, const std::string& defaultExt);

// Makes a file dialog show its columns whole: a start size with room for them (within the
// screen), and each time a folder's listing arrives, the size, type and date columns fit their
// contents and the name column takes the rest, or its own widest name when that is more. Where
// the columns need more room, the dialog grows within the screen; a name that still does not fit
// is shortened, so that the other columns stay in view. Every file dialog of the suite goes
// through it.
PLAT_API void KeepFileDialogColumnsWhole(QFileDialog* dialog);

enum class CommonDialogKind { Open, Save, Folder, Colour };

struct CommonDialogRequest {
  CommonDialogKind kind = CommonDialogKind::Open;
  std::string title;
  std::string initialPath;  // file or folder
  std::vector<FileFilter> filters;
  int filterIndex = 0;  // 0-based
  std::string defaultExt;
  DWORD flags = 0;
  COLORREF colour = 0;
};
struct CommonDialogAnswer {
  bool ok = false;
  std::vector<std::string> paths;  // files (several with OFN_ALLOWMULTISELECT) or one folder
  COLORREF colour = 0;
  int filterIndex = 0;
};
using CommonDialogResponder = std::function<CommonDialogAnswer(const CommonDialogRequest& request)>;
// Process-wide; returns the previous responder. An empty function restores the real dialogs.
PLAT_API CommonDialogResponder SetCommonDialogResponder(CommonDialogResponder responder);

// The file dialog in the shape the suite's code uses it.
class PLAT_API FileDialog {
 public:
  FileDialog(bool openFileDialog, const std::string& defaultExt = {}, const std::string& fileName = {},
             DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const std::string& filter = {},
             QWidget* parent = nullptr);
  void SetTitle(const std::string& title) { request_.title = title; }
  void SetInitialFolder(const std::string& folder) { folder_ = folder; }
  void SetFilterIndex(int index) { request_.filterIndex = index; }

  // IDOK or IDCANCEL.
  int DoModal();
  std::string GetPathName() const;  // the first chosen path
  std::vector<std::string> GetPathNames() const;
  std::string GetFileName() const;   // name with extension
  std::string GetFileTitle() const;  // name without extension
  std::string GetFileExt() const;    // without the dot
  std::string GetFolderPath() const;
  int GetFilterIndex() const { return answer_.filterIndex; }

 private:
  CommonDialogRequest request_;
  std::string folder_;
  QWidget* parent_;
  CommonDialogAnswer answer_;
};

// The folder browser: TRUE with the chosen folder.
PLAT_API BOOL BrowseForFolder(QWidget* parent, const std::string& title, const std::string& initialFolder,
                              std::string* folder);
// The colour chooser: TRUE with the chosen colour.
PLAT_API BOOL ChooseColour(QWidget* parent, COLORREF initial, COLORREF* chosen);

}  // namespace plat
