#pragma once
// The suite's open and save dialog: a 16 KB result buffer that holds one path, or for a multiple
// selection the folder and the file names separated by NULs (explorer form) or spaces (old form),
// a filter written with "|" separators, and a modal run that answers IDOK or IDCANCEL.
#include <functional>
#include <string>
#include <vector>

#include "vlmimg/export.h"
#include "vlmimg/ui_types.h"

class QWidget;

namespace vlmimg {

inline constexpr DWORD OFN_READONLY = 0x1;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
inline constexpr DWORD OFN_HIDEREADONLY = 0x4;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x8;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x8000;
inline constexpr DWORD OFN_EXPLORER = 0x80000;
inline constexpr DWORD OFN_ENABLESIZING = 0x800000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class VLMIMG_API COpenSaveDialog {
 public:
  static constexpr size_t kFileBufferSize = 16384;
  static constexpr size_t kFileTitleSize = 64;

  // defaultExt is not copied (may be null); an initial file naming an existing folder, or with no
  // file name part, starts the dialog empty. The filter ends in "||".
  COpenSaveDialog(BOOL open, const char* defaultExt, const char* initialFile, DWORD flags, const char* filter,
                  QWidget* owner);
  ~COpenSaveDialog();
  COpenSaveDialog(const COpenSaveDialog&) = delete;
  COpenSaveDialog& operator=(const COpenSaveDialog&) = delete;

  // The folder the dialog opens in (empty: the dialog's own choice); set before DoModal.
  void SetInitialFolder(const std::string& folder) { initialFolder_ = folder; }
  const std::string& InitialFolder() const { return initialFolder_; }
  // The dialog's title (empty: the dialog's own); set before DoModal.
  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& Title() const { return title_; }

  int DoModal();
  // The single chosen path: the buffer up to its first NUL.
  std::string GetPathName() const;
  // Walks a selection: start with GetStartPosition(); each call answers one full path and moves
  // pos on, to null after the last one.
  const char* GetStartPosition() const { return buffer_.data(); }
  std::string GetNextPathName(const char*& pos) const;

  DWORD Flags() const { return flags_; }
  BOOL IsOpen() const { return open_; }
  const char* DefaultExt() const { return defaultExt_; }
  // The filter with "|" turned into NUL characters.
  const std::string& Filter() const { return filter_; }
  // The filter as Qt name filters ("Text files (*.txt)").
  std::vector<std::string> NameFilters() const;
  char* FileBuffer() { return buffer_.data(); }
  const char* FileBuffer() const { return buffer_.data(); }
  QWidget* Owner() const { return owner_; }

  // Replaces the real dialog (tests, scripted runs): the runner fills the file buffer and answers
  // true for OK. An empty function restores the real dialog.
  using Runner = std::function<bool(COpenSaveDialog& dialog)>;
  static void SetRunner(Runner runner);

 private:
  bool RunQtDialog();

  BOOL open_;
  DWORD flags_;
  const char* defaultExt_;
  QWidget* owner_;
  std::string filter_;
  std::vector<char> buffer_;
  std::string initialFolder_;
  std::string title_;
};

}  // namespace vlmimg
