#pragma once
// The components dialog: our programs and libraries beside the running program, with their
// product versions, for support questions; a button copies the list as text.
//
// ComponentList is the model (plain C++): three passes over the program folder — executables
// (regular ELF files with an execute bit that are not shared libraries), then "*.so" files, then
// "*.so" files of its sub-folder "Plugins" — each in name order, names as they are on disk, names
// that begin with "unins" in any case left out, versions from the file's version record (compact product version,
// empty when it has none).
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"

namespace vlmapi {

struct ComponentEntry {
  std::string name;     // the file's name as it is on disk
  std::string version;  // compact product version, may be empty
  bool operator==(const ComponentEntry&) const = default;
};

class VLMAPI_API ComponentList {
 public:
  // Scans `folder` (the running program's folder when empty).
  void Scan(const std::string& folder = std::string());
  const std::vector<ComponentEntry>& Entries() const { return entries_; }
  // One line per entry with a name: "NAME\tVERSION\n"; empty when there is none.
  std::string CopyText() const;

  // The running program's folder.
  static std::string ProgramFolder();
  // Whether a file counts for the executables pass (regular, an execute bit, an ELF executable,
  // not named like a shared library).
  static bool IsExecutableFile(const std::string& path);

 private:
  void AddPass(const std::string& folder, bool executables);
  std::vector<ComponentEntry> entries_;
};

class VLMAPI_API CComponentsDlg : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 570;
  static constexpr int kListId = 2427;
  static constexpr int kCopyButtonId = 2165;
  static constexpr plat::UINT kNameColumnString = 7000;
  static constexpr plat::UINT kVersionColumnString = 7001;

  explicit CComponentsDlg(QWidget* parent = nullptr);
  ~CComponentsDlg() override;

  // The folder to list; empty (the default) lists the running program's folder.
  std::string folder;

  const ComponentList& List() const { return list_; }
  // What the copy button does: the list's text on the clipboard unless it is empty.
  void CopyToClipboard();

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;

 private:
  struct View;
  ComponentList list_;
  std::unique_ptr<View> view_;
};

// Runs the components dialog modally with the given parent.
VLMAPI_API void ShowComponentsDlg(QWidget* parent);

}  // namespace vlmapi
