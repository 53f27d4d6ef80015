#pragma once
// The database chooser: the modal dialog shown when a program has no usable catalog. The user
// creates a new catalog, opens an existing one, or restores a backup (or a plain copy of a
// catalog file) into a new catalog.
//
// Use: construct, optionally set publishMutex, DoModal, then read path (and message after a
// restore). While the dialog exists its window id is published in "VelmorinBrowserMapping"; a
// caller that passes publishMutex holds it while starting the dialog, and the dialog releases it
// once the id is published and takes it back (waiting) before withdrawing the id.
//
// DatabaseChooserModel makes every decision of the commands over a ChooserPort (file dialogs,
// questions, catalogs and files); the dialog only lays out the buttons and forwards clicks.
#include <memory>
#include <string>
#include <string_view>

#include "plat/sync/sync_handle.h"
#include "plat/types.h"
#include "plat/ui/dialog.h"
#include "vlmapi/database_lock.h"
#include "vlmapi/export.h"

namespace vlmapi {

// Dialog results and the command buttons.
inline constexpr int kChooserNewId = 2433;      // a new catalog was created
inline constexpr int kChooserOpenId = 2443;     // an existing catalog was chosen
inline constexpr int kChooserSearchId = 2475;   // no action
inline constexpr int kChooserRestoreId = 3444;  // a backup or copy was restored
// The labels: the title (title font) and the three captions (caption font).
inline constexpr int kChooserTitleId = 2453;
inline constexpr int kChooserNewCaptionId = 2345;
inline constexpr int kChooserOpenCaptionId = 2347;
inline constexpr int kChooserRestoreCaptionId = 3348;
inline constexpr plat::UINT kChooserTemplate = 558;
inline constexpr plat::UINT kNewButtonBitmap = 64;
inline constexpr plat::UINT kOpenButtonBitmap = 66;

// Language-library texts the commands use.
inline constexpr plat::UINT kCatalogFilterText = 5054;       // catalog files filter
inline constexpr plat::UINT kNewCatalogTitleText = 5073;     // save dialog title
inline constexpr plat::UINT kCatalogExistsText = 5076;       // %1 = path; open it instead?
inline constexpr plat::UINT kOpenCatalogTitleText = 5081;    // open dialog title
inline constexpr plat::UINT kCatalogErrorText = 5085;        // %1 = path, %2 = error text
inline constexpr plat::UINT kBackupFilterText = 5172;        // backup files filter
inline constexpr plat::UINT kRestoreSourceTitleText = 5313;  // open dialog title
inline constexpr plat::UINT kRestoreFailedText = 5315;       // the failure row's name
inline constexpr plat::UINT kRestoredCatalogNameText = 6986; // the default restore name
inline constexpr plat::UINT kRestoreTargetExistsText = 6987; // %1 = target; overwrite?
inline constexpr plat::UINT kRestoredText = 6988;            // %1 = target

// The catalog name a backup may carry is used only when it is a plain file name: not empty, not
// "." or "..", without '/', '\\' or ':'.
VLMAPI_API bool IsPlainFileName(std::string_view name);
// A file name without extension of the form name_Mon_dd_yy ("_", an upper-case letter and two
// lower-case ones, "_", digits, "_", digits at its end): the name part; empty otherwise.
VLMAPI_API std::string DatedBackupBaseName(std::string_view stem);
// The file name a restore proposes: the backup's catalog name when it is plain, else the source's
// dated base name + ".tkb", else `fallback`.
VLMAPI_API std::string RestoreCatalogName(const std::string& sourcePath, const std::string& backupCatalogName,
                                          const std::string& fallback);
// The covers folder that belongs to a catalog path: its folder + its name without extension +
// "_covers/".
VLMAPI_API std::string CoversFolderFor(const std::string& catalogPath);

// The chooser's bold fonts, from the height h of the dialog's own font: captions h + h / 2, the
// title the caption's height and a quarter more.
struct ChooserFontSizes {
  int caption = 0;
  int title = 0;
};
VLMAPI_API ChooserFontSizes ComputeChooserFontSizes(int baseHeight);

// What the chooser asks of the system. The dialog uses the real one (MakeSystemChooserPort);
// tests script their own.
class VLMAPI_API ChooserPort {
 public:
  virtual ~ChooserPort();
  // File dialogs; an empty path means cancelled. A save dialog starts with `initialName`.
  virtual std::string ChooseNewFileName(const std::string& initialName) = 0;
  virtual std::string ChooseCatalogToOpen() = 0;
  virtual std::string ChooseRestoreSource() = 0;
  // The folder new catalogs go to by default; empty when there is none.
  virtual std::string MyMusicFolder() = 0;
  virtual bool FileExists(const std::string& path) = 0;
  // A message box: IDYES, IDNO, IDCANCEL, IDOK.
  virtual int Ask(const std::string& text, plat::UINT type) = 0;
  virtual plat::HRESULT CreateCatalog(const std::string& path) = 0;
  // Opens the catalog read-only and closes it again.
  virtual plat::HRESULT CheckCatalog(const std::string& path) = 0;
  virtual plat::BOOL ReadBackupInfo(const std::string& path, std::string* catalogName) = 0;
  // Shows its own failure.
  virtual plat::BOOL RestoreBackup(const std::string& target, const std::string& coversFolder,
                                   const std::string& source) = 0;
  // Copies, overwriting, and clears the copy's read-only state: 0 or a Win32 error number.
  virtual plat::DWORD CopyCatalogFile(const std::string& source, const std::string& target) = 0;
  // The details dialog with one row named `rowNameId` and the code.
  virtual void ShowFailure(plat::UINT rowNameId, plat::HRESULT code) = 0;
  // Texts: a string of the language library and the error text of a code.
  virtual std::string Text(plat::UINT id) = 0;
  virtual std::string ErrorText(plat::HRESULT code) = 0;
};

// The real port: Qt file dialogs (COpenSaveDialog), message boxes, the catalog engine through
// COM, the backup functions, the file system. `owner` parents its dialogs (may be null).
VLMAPI_API std::unique_ptr<ChooserPort> MakeSystemChooserPort(QWidget* owner);

// What a command leaves: result 0 keeps the dialog open; otherwise the dialog ends with it, and
// path (and message) are what the caller reads.
struct ChooserOutcome {
  int result = 0;
  std::string path;
  std::string message;
};

class VLMAPI_API DatabaseChooserModel {
 public:
  explicit DatabaseChooserModel(ChooserPort& port) : port_(port) {}

  ChooserOutcome OnNew();
  ChooserOutcome OnOpen();
  ChooserOutcome OnRestore();
  // The target a restore of `source` proposes; empty when the user cancelled a file dialog.
  std::string ProposeRestoreTarget(const std::string& source);
  // The error message of New and Open: string 5085 with the path and the code's text.
  std::string CatalogErrorMessage(plat::HRESULT code, const std::string& path);

 private:
  ChooserOutcome CheckExisting(const std::string& path);
  ChooserPort& port_;
};

class VLMAPI_API CDatabaseChooserDlg : public plat::Dialog {
 public:
  explicit CDatabaseChooserDlg(QWidget* parent = nullptr);
  ~CDatabaseChooserDlg() override;

  // Read after DoModal: the catalog chosen, and the confirmation text of a restore.
  std::string path;
  // Set before DoModal by a caller that orders a reader's access to the mapping; else null.
  plat::HANDLE publishMutex = nullptr;
  std::string message;

  // Replaces the system port (tests); null goes back to the real one. Not owned.
  void SetPort(ChooserPort* port) { port_ = port; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override {}
  void OnWidgetCreated() override;
  void OnWidgetDestroying() override;

 private:
  void Run(ChooserOutcome (DatabaseChooserModel::*command)());

  CSharedWindowMapping mapping_;
  ChooserPort* port_ = nullptr;
  std::unique_ptr<ChooserPort> systemPort_;
  struct View;
  std::unique_ptr<View> view_;
};

}  // namespace vlmapi
