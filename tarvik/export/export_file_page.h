#pragma once
// The export-to-file wizard page: one path (a file or a folder, written or read) with its history
// combo and browse button, and the optional Unix-text check. Its mode flags choose the wording,
// the browse dialog and the checks on Next; the XML export uses it to pick the file it writes.
//
// The rules live in the plain functions below (tested without widgets); the page applies them.
#include <memory>
#include <string>

#include "export/catalog_plugin.h"

class QWidget;

namespace tarvik {

// Mode flags of the page.
inline constexpr plat::DWORD kExportFileWrite = 0x1;        // the target is written
inline constexpr plat::DWORD kExportFileAltWording = 0x2;   // a source that is read, other words
inline constexpr plat::DWORD kExportFileFolder = 0x4;       // the target is a folder
inline constexpr plat::DWORD kExportFileUnixOption = 0x8;   // offer "UnixText" (with kExportFileWrite)

// String ids of the three labels for a mode.
struct ExportFileTexts {
  plat::UINT heading;      // label 2305
  plat::UINT explanation;  // label 2375
  plat::UINT caption;      // label 2545
};
ExportFileTexts ExportFileTextsForMode(plat::DWORD mode);
bool ShowsUnixTextOption(plat::DWORD mode);
// The page-state flags: Next with a path typed, Back unless no host page comes first.
plat::DWORD ExportFilePageState(bool pathTyped, plat::DWORD hostFlags);

// The checks of Next on a typed path. Messages go through plat::MessageBox (tests answer them
// with the responder). Answers whether the wizard may go on, with the target path to use.
struct ExportFileDecision {
  bool goOn = false;
  std::string path;
};
ExportFileDecision CheckExportFileTarget(plat::DWORD mode, const std::string& typed, QWidget* parent);

class CExportFilePage : public CIEPropertyPage {
 public:
  static constexpr plat::UINT kTemplateId = 602;
  static constexpr int kHeadingId = 2305;
  static constexpr int kExplanationId = 2375;
  static constexpr int kCaptionId = 2545;
  static constexpr int kPathComboId = 2518;
  static constexpr int kBrowseId = 2443;
  static constexpr int kUnixTextId = 2526;
  // Posted to itself when the combo reports a chosen path.
  static constexpr plat::UINT kPathChosenMessage = plat::WM_APP + 0x20;

  static constexpr const char* kRuntimeClassName = "CExportFilePage";
  const char* RuntimeClassName() const override { return kRuntimeClassName; }

  // `plugin` owns the page (its host flags decide Back). The section is the profile section of
  // the history and of "UnixText"; initialPath may be null or empty.
  CExportFilePage(CCatalogPluginBase* plugin, const char* section, const char* initialPath, plat::UINT filterId,
                  const char* defaultExt, plat::DWORD mode, plat::UINT titleId);
  ~CExportFilePage() override;

  plat::DWORD Mode() const { return mode_; }
  // The path taken on Next (or set by a host through the plug-in's options).
  const std::string& TargetPath() const { return targetPath_; }
  void SetTargetPath(std::string path) { targetPath_ = std::move(path); }
  int UnixText() const { return unixText_; }
  void SetUnixText(int on) { unixText_ = on ? 1 : 0; }

  // The flags last posted to the sheet (0 before the first).
  plat::DWORD LastPageState() const { return lastState_; }

  plat::BOOL OnSetActive() override;
  plat::LRESULT OnWizardNext() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  class PathCombo;
  void ReportPageState();
  std::string ComboText() const;

  CCatalogPluginBase* plugin_;
  std::string section_;
  std::string initialPath_;
  plat::UINT filterId_;
  std::string defaultExt_;
  plat::DWORD mode_;
  std::string targetPath_;
  int unixText_ = 0;
  plat::DWORD lastState_ = 0;
  std::unique_ptr<PathCombo> combo_;
};

}  // namespace tarvik
