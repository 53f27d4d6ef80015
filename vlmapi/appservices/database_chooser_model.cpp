// The decisions of the database chooser's commands, and the system port they run over.
#include <sys/stat.h>

#include <cerrno>

#include "appservices/api_log.h"
#include "appservices/backup_io.h"
#include "plat/com/com_ptr.h"
#include "plat/resources/resources.h"
#include "plat/text/ascii.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/message_box.h"
#include "tarvik/catalog.h"
#include "vlmapi/backup_file.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/database_files.h"
#include "vlmapi/error_text.h"
#include "vlmapi/exception_result.h"
#include "vlmapi/result_details_dlg.h"
#include "vlmimg/error_codes.h"
#include "vlmimg/host_app.h"
#include "vlmimg/restore_journal.h"

namespace vlmapi {
namespace {

// The two sets differ in OFN_FILEMUSTEXIST: a new catalog may name a file that does not exist yet,
// a catalog to open may not.
constexpr plat::DWORD kNewFileFlags = plat::OFN_HIDEREADONLY | plat::OFN_PATHMUSTEXIST | plat::OFN_EXPLORER;
constexpr plat::DWORD kOpenFileFlags =
    plat::OFN_HIDEREADONLY | plat::OFN_PATHMUSTEXIST | plat::OFN_FILEMUSTEXIST | plat::OFN_EXPLORER;
constexpr char kCatalogExtension[] = "tkb";
constexpr char kBackupExtension[] = "vbk";

// A path without a slash is its own name, and a path that ends in a slash gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name without its extension: everything before the last '.' of the name.
std::string StemOf(const std::string& name) {
  // Only the last dot counts: "a.b.tkb" gives "a.b", and ".tkb" gives an empty stem.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

// ProposeRestoreTarget appends the name stored in a backup to a folder. A name with a separator,
// or "..", would lead out of that folder, so such names are refused.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 4 is needed to get the NUL into the set; without it the view would end before that
  // character.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Strips a date tail from a backup's name, or returns an empty string when the tail does not match
// completely. "Music_Mar_05_2024" is read from the right: end goes from 17 to 13 over "2024", to
// 12, to 10 over "05", to 9, to 6 over "Mar" and to 5, which leaves "Music".
std::string DatedBackupBaseName(std::string_view stem) {
  std::size_t end = stem.size();
  // Read backwards: digits, '_', digits, '_', three letters Ull, '_', then a non-empty name.
  auto digits = [&]() {
    const std::size_t start = end;
    while (end > 0 && plat::IsAsciiDigit(stem[end - 1])) --end;
    // At least one digit must have been passed, so two underscores in a row do not match.
    return end < start;
  };
  auto underscore = [&]() {
    if (end == 0 || stem[end - 1] != '_') return false;
    --end;
    return true;
  };
  // Both helpers move the shared end, so the calls must stay in this right-to-left order; the
  // first one that fails ends the match.
  if (!digits() || !underscore() || !digits() || !underscore()) return {};
  // The length test comes first and keeps the three index expressions inside the text. Only the
  // letter case is checked, so "Abc" passes as well as "Mar".
  if (end < 3 || !plat::IsAsciiUpper(stem[end - 3]) || !plat::IsAsciiLower(stem[end - 2]) ||
      !plat::IsAsciiLower(stem[end - 1])) {
    return {};
  }
  end -= 3;
  // With nothing before the tail, as in "_Mar_05_2024", there is no name to restore to.
  if (!underscore() || end == 0) return {};
  return std::string(stem.substr(0, end));
}

// Picks the catalog name in order of trust in its source: the name recorded in the backup, then
// the source's file name without its date tail, then the fallback. Without a recorded name,
// "/x/Music_Mar_05_2024.vbk" gives "Music.tkb".
std::string RestoreCatalogName(const std::string& sourcePath, const std::string& backupCatalogName,
                               const std::string& fallback) {
  if (IsPlainFileName(backupCatalogName)) return backupCatalogName;
  const std::string base = DatedBackupBaseName(StemOf(FileNameOf(sourcePath)));
  if (!base.empty()) return base + "." + kCatalogExtension;
  return fallback;
}

// The covers folder stands beside the catalog and takes its stem: "/m/Rock.tkb" gives
// "/m/Rock_covers/". A bare file name gives a relative folder.
std::string CoversFolderFor(const std::string& catalogPath) {
  const std::size_t slash = catalogPath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : catalogPath.substr(0, slash + 1);
  return folder + StemOf(FileNameOf(catalogPath)) + "_covers/";
}

// Captions are one and a half times the base height, and the title is a quarter larger again. The
// divisions round down: a base of 13 gives 13 + 6 = 19 and 19 + 4 = 23.
ChooserFontSizes ComputeChooserFontSizes(int baseHeight) {
  ChooserFontSizes sizes;
  sizes.caption = baseHeight + baseHeight / 2;
  sizes.title = sizes.caption + sizes.caption / 4;
  return sizes;
}

// ---- The commands ---------------------------------------------------------------------------------

std::string DatabaseChooserModel::CatalogErrorMessage(plat::HRESULT code, const std::string& path) {
  // The path fills the first placeholder of the text and the error description the second.
  return plat::FormatPlaceholders(port_.Text(kCatalogErrorText), path, port_.ErrorText(code));
}

// Shared by OnOpen and by OnNew when the chosen file exists. It reports kChooserOpenId in both
// cases, so the caller learns that a catalog was opened and not created. On failure the user sees
// the reason and the empty outcome keeps the chooser open.
ChooserOutcome DatabaseChooserModel::CheckExisting(const std::string& path) {
  const plat::HRESULT result = port_.CheckCatalog(path);
  if (plat::SUCCEEDED(result)) return ChooserOutcome{kChooserOpenId, path, {}};
  port_.Ask(CatalogErrorMessage(result, path), plat::MB_OK | plat::MB_ICONSTOP);
  return {};
}

// An existing file is not created over: the user may open it instead, and any answer but Yes ends
// the command. An empty path means that the file dialog was cancelled.
ChooserOutcome DatabaseChooserModel::OnNew() {
  const std::string path = port_.ChooseNewFileName({});
  if (path.empty()) return {};
  if (port_.FileExists(path)) {
    const int answer = port_.Ask(plat::FormatPlaceholders(port_.Text(kCatalogExistsText), path),
                                 plat::MB_YESNO | plat::MB_ICONQUESTION);
    return answer == plat::IDYES ? CheckExisting(path) : ChooserOutcome{};
  }
  const plat::HRESULT result = port_.CreateCatalog(path);
  if (plat::SUCCEEDED(result)) return ChooserOutcome{kChooserNewId, path, {}};
  port_.Ask(CatalogErrorMessage(result, path), plat::MB_OK | plat::MB_ICONSTOP);
  return {};
}

ChooserOutcome DatabaseChooserModel::OnOpen() {
  const std::string path = port_.ChooseCatalogToOpen();
  if (path.empty()) return {};
  return CheckExisting(path);
}

// Works out where a restored catalog goes. With a music folder the target is formed without
// asking; only when there is none does the file dialog appear, with the proposed name filled in.
// An empty result means that this dialog was cancelled.
std::string DatabaseChooserModel::ProposeRestoreTarget(const std::string& source) {
  std::string backupName;
  // After a failed read the name is emptied, so RestoreCatalogName goes on to the source's file
  // name.
  if (!port_.ReadBackupInfo(source, &backupName)) backupName.clear();
  const std::string name = RestoreCatalogName(source, backupName, port_.Text(kRestoredCatalogNameText));
  const std::string music = port_.MyMusicFolder();
  if (!music.empty()) return backup_io::WithSlash(music) + name;
  return port_.ChooseNewFileName(name);
}

// Restores from either a backup or a plain catalog file. The target is settled first, with the
// user's consent if a file is there, and only then is the source's kind tested and the work done.
ChooserOutcome DatabaseChooserModel::OnRestore() {
  const std::string source = port_.ChooseRestoreSource();
  if (source.empty()) return {};
  std::string target = ProposeRestoreTarget(source);
  if (target.empty()) return {};
  if (port_.FileExists(target)) {
    const int answer = port_.Ask(plat::FormatPlaceholders(port_.Text(kRestoreTargetExistsText), target),
                                 plat::MB_YESNOCANCEL | plat::MB_ICONEXCLAMATION);
    // Yes keeps the target, No asks for another name starting from the present one, and every
    // other answer drops the restore.
    if (answer == plat::IDNO) {
      target = port_.ChooseNewFileName(FileNameOf(target));
      if (target.empty()) return {};
    } else if (answer != plat::IDYES) {
      return {};
    }
  }
  // With a null name pointer the call serves only as a test of whether the source is a backup.
  // Anything that is not one is copied as a catalog file.
  if (port_.ReadBackupInfo(source, nullptr)) {
    // A failed restore has shown its own message.
    if (!port_.RestoreBackup(target, CoversFolderFor(target), source)) return {};
  } else if (const plat::DWORD error = port_.CopyCatalogFile(source, target); error != 0) {
    // CopyCatalogFile carries its HRESULT in a DWORD, so the cast brings back the same code.
    port_.ShowFailure(kRestoreFailedText, static_cast<plat::HRESULT>(error));
    return {};
  }
  return ChooserOutcome{kChooserRestoreId, target, plat::FormatPlaceholders(port_.Text(kRestoredText), target)};
}

// ---- The system port ------------------------------------------------------------------------------

ChooserPort::~ChooserPort() = default;

namespace {

// Copies through a temporary file beside the target, so a failed copy leaves an existing target
// as it was; the copy keeps the source's permissions, except that it is always writable. The
// target is worked on where it is, as a restore from a backup does: a link at its name stays a
// link, and the file it names gets the copy.
void CopyCatalogFileOrThrow(const std::string& source, const std::string& named) {
  using namespace backup_io;
  const std::string target = vlmimg::ResolvedCatalogPath(named);
  // Each is the old catalog or a restored one, never a restore's half.
  (void)SettleInterruptedRestore(source, {});
  (void)SettleInterruptedRestore(target, {});
  struct stat ss{}, ts{};
  if (::stat(source.c_str(), &ss) != 0) ThrowErrno(errno, "stat " + source);
  // Comparing device and inode catches one file reached by two names or through a link, which
  // comparing paths would miss. A target that does not exist yet fails the stat and passes.
  if (::stat(target.c_str(), &ts) == 0 && ss.st_dev == ts.st_dev && ss.st_ino == ts.st_ino) {
    throw vlmimg::CFileException(plat::ERROR_SHARING_VIOLATION, "a file cannot be copied onto itself");
  }
  UniqueFd in = OpenForReading(source, true);
  std::string tempPath;
  // The temporary file must be in the target's own folder: a rename replaces a file in one step
  // only within a file system.
  UniqueFd out = CreateUniqueFile(FolderOf(target), NameOf(target), &tempPath);
  try {
    std::vector<std::uint8_t> block(kBlockSize);
    // ReadSome returns 0 at the end of the file, which ends the loop.
    while (const std::size_t n = ReadSome(in.Get(), block.data(), block.size(), "read " + source)) {
      WriteAll(out.Get(), block.data(), n, "write " + target);
    }
    // The mask takes the permission bits without the file type. A read-only source of mode 0444
    // gives a copy of mode 0644.
    if (::fchmod(out.Get(), (ss.st_mode & 07777) | S_IWUSR) != 0) ThrowErrno(errno, "set the mode of " + target);
    // The data is flushed before the rename, so that the target's name does not come to stand for
    // content still unwritten after a crash. EINVAL is let through because it is what fsync gives
    // for a file that cannot be synchronised.
    if (::fsync(out.Get()) != 0 && errno != EINVAL) ThrowErrno(errno, "flush " + target);
    // Closed by hand and not by the destructor, so that an error reported at closing stops the
    // copy before the rename.
    out.Close("close " + target);
    Rename(tempPath, target);
  } catch (...) {
    // Reached from any failed step, the rename included. The temporary file goes, and the
    // exception travels on to CopyCatalogFile, which turns it into a code.
    RemoveQuietly(tempPath);
    throw;
  }
}

// The port over the real dialogs, files and database. It keeps a plain pointer to the owner
// widget, which must outlive it; the chooser drops its port in OnWidgetDestroying for that reason.
class SystemChooserPort final : public ChooserPort {
 public:
  explicit SystemChooserPort(QWidget* owner) : owner_(owner) {}

  // A cancelled dialog returns an empty string, as in the other two choosing methods; the model
  // reads that as the end of the command.
  std::string ChooseNewFileName(const std::string& initialName) override {
    plat::FileDialog dialog(false, kCatalogExtension, initialName, kNewFileFlags, Text(kCatalogFilterText), owner_);
    dialog.SetTitle(Text(kNewCatalogTitleText));
    StartInMusicFolder(dialog);
    return dialog.DoModal() == plat::IDOK ? dialog.GetPathName() : std::string();
  }

  std::string ChooseCatalogToOpen() override {
    plat::FileDialog dialog(true, kCatalogExtension, {}, kOpenFileFlags, Text(kCatalogFilterText), owner_);
    dialog.SetTitle(Text(kOpenCatalogTitleText));
    StartInMusicFolder(dialog);
    return dialog.DoModal() == plat::IDOK ? dialog.GetPathName() : std::string();
  }

  std::string ChooseRestoreSource() override {
    plat::FileDialog dialog(true, kBackupExtension, {}, plat::OFN_HIDEREADONLY, Text(kBackupFilterText), owner_);
    dialog.SetTitle(Text(kRestoreSourceTitleText));
    return dialog.DoModal() == plat::IDOK ? dialog.GetPathName() : std::string();
  }

  std::string MyMusicFolder() override {
    std::string folder;
    GetMyMusicFolder(&folder);
    return folder;
  }

  // stat follows links, so a link whose file is gone counts as absent, while a folder counts as
  // existing.
  bool FileExists(const std::string& path) override {
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0;
  }

  int Ask(const std::string& text, plat::UINT type) override { return plat::MessageBox(owner_, text, {}, type); }

  // With no creator and no out pointer, CreateCatalogDatabase uses the standard database object
  // and closes the new catalog before it returns.
  plat::HRESULT CreateCatalog(const std::string& path) override {
    vlmimg::CWaitCursorScope wait;
    return CreateCatalogDatabase(path.c_str(), nullptr, nullptr);
  }

  // The test is a real open, closed again at once, so the code returned on failure is the
  // database's own reason.
  plat::HRESULT CheckCatalog(const std::string& path) override {
    vlmimg::CWaitCursorScope wait;
    plat::ComPtr<tarvik::ICatalogDatabase> database;
    plat::HRESULT result = CreateDatabaseObject(database.ReleaseAndGetAddressOf());
    if (plat::FAILED(result)) return result;
    result = database->Open(plat::Utf8ToUtf16(path).c_str(), plat::TRUE);
    if (plat::SUCCEEDED(result)) database->Close();
    return result;
  }

  plat::BOOL ReadBackupInfo(const std::string& path, std::string* catalogName) override {
    return vlmapi::ReadBackupInfo(path.c_str(), catalogName);
  }

  plat::BOOL RestoreBackup(const std::string& target, const std::string& coversFolder,
                           const std::string& source) override {
    return RestoreBackupFile(target.c_str(), coversFolder.c_str(), source.c_str());
  }

  // Returns 0 for success and otherwise the HRESULT of whatever was thrown. Catching everything
  // here keeps exceptions out of the model, which works with codes only.
  plat::DWORD CopyCatalogFile(const std::string& source, const std::string& target) override {
    vlmimg::CWaitCursorScope wait;
    try {
      // No database object touches a catalog file while it is copied.
      CDatabaseLock lock;
      CopyCatalogFileOrThrow(source, target);
      return 0;
    } catch (...) {
      return static_cast<plat::DWORD>(ExceptionToHResult(std::current_exception()));
    }
  }

  void ShowFailure(plat::UINT rowNameId, plat::HRESULT code) override {
    CResultDetailsDlg dialog(nullptr);
    dialog.AddResultRow(Text(rowNameId).c_str(), code);
    dialog.DoModal();
  }

  std::string Text(plat::UINT id) override { return plat::LoadString(id); }

  std::string ErrorText(plat::HRESULT code) override {
    std::string text;
    GetErrorText(code, &text);
    return text;
  }

 private:
  // Without a music folder the dialog keeps its own choice of starting folder.
  void StartInMusicFolder(plat::FileDialog& dialog) {
    const std::string music = MyMusicFolder();
    if (!music.empty()) dialog.SetInitialFolder(music);
  }

  QWidget* owner_;
};

}  // namespace

std::unique_ptr<ChooserPort> MakeSystemChooserPort(QWidget* owner) {
  return std::make_unique<SystemChooserPort>(owner);
}

}  // namespace vlmapi
