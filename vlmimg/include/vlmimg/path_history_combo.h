#pragma once
// A path field of a dialog: a combo box with the last 16 paths and a browse button for a folder
// or a file. The history lives in the host application's profile, values prefix + "1" (most
// recent) to prefix + "16" under a section the owner chooses.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/registry/app_profile.h"
#include "vlmimg/export.h"
#include "vlmimg/ui_types.h"

class QComboBox;
class QPushButton;
class QWidget;

namespace vlmimg {

class VLMIMG_API CPathHistoryCombo {
 public:
  static constexpr DWORD kSaveMode = 1;
  static constexpr DWORD kFolderMode = 4;
  static constexpr int kHistorySize = 16;
  static constexpr size_t kMaxSectionLength = 31;
  static constexpr UINT kFolderTitleString = 5488;
  static constexpr DWORD kOpenFlags = 0x80180C;  // hide read-only, no dir change, path and file must exist
  static constexpr DWORD kSaveFlags = 0x80880E;  // overwrite prompt, no read-only return as well

  CPathHistoryCombo(QWidget* owner, UINT comboId, UINT buttonId, UINT filterStringId, const char* defaultExt,
                    const char* section, const char* prefix, DWORD flags);
  virtual ~CPathHistoryCombo();
  CPathHistoryCombo(const CPathHistoryCombo&) = delete;
  CPathHistoryCombo& operator=(const CPathHistoryCombo&) = delete;

  // Finds the combo and the button by id, loads the history, sets the initial text (or selects
  // the first path).
  void Attach(const char* initialText);
  void Attach(const char* initialText, QComboBox* combo, QPushButton* button);
  void SetText(const char* text);
  std::string GetText() const;
  void SaveHistory();
  virtual void Browse();
  // The path changed by typing, choosing or browsing.
  virtual void OnPathChosen() {}

  const std::string& Section() const { return section_; }
  const std::string& Prefix() const { return prefix_; }

  // The rules on a profile, without widgets.
  static std::vector<std::string> LoadHistory(const plat::AppProfile& profile, const std::string& section,
                                              const std::string& prefix);
  static void SaveHistory(plat::AppProfile& profile, const std::string& section, const std::string& prefix,
                          const std::string& text, const std::vector<std::string>& items);
  // The combo's text without trailing "\" and "/", as the file dialog starts on it.
  static std::string BrowseStartFile(const std::string& text);

  // Replaces the folder browser (tests): answers the chosen folder, empty for none.
  using FolderRunner = std::function<std::string(const std::string& title)>;
  static void SetFolderRunner(FolderRunner runner);

 private:
  QWidget* owner_;
  UINT comboId_, buttonId_, filterId_;
  std::string defaultExt_;
  bool hasDefaultExt_;
  std::string section_;
  std::string prefix_;
  DWORD flags_;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmimg
