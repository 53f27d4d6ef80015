// The player's one catalog connection and its small cache of album-record accessors.
//
// Accessors live from their first use in a message until the next idle pass, which commits them
// all inside one batch (one write of the catalog's root header, one hold of its file lock). While
// saves fail, the accessors keep what they noted, and the idle passes try again only when
// something new was noted or a wait that grows up to a minute is over.
#include "catalog_connection.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include <QLoggingCategory>

#include "plat/com/com_ptr.h"
#include "plat/com/error_info.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/storage/storage_types.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/headless.h"
#include "plat/ui/message_box.h"
#include "plat/win32_errors.h"
#include "player_env.h"
#include "player_services.h"
#include "vlmapi/database_files.h"
#include "vlmapi/error_text.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/open_save_dialog.h"

namespace player {
namespace {

Q_LOGGING_CATEGORY(lcCatalog, "vlm.player", QtWarningMsg)

constexpr plat::UINT IDS_CATALOG_FILTER = 5054;
constexpr plat::UINT IDS_CATALOG_OPEN_FAILED = 5218;
constexpr plat::UINT IDS_CATALOG_OPEN_ASK_BROWSE = 5224;
constexpr plat::UINT IDS_CATALOG_MISSING_ASK_CREATE = 7942;
constexpr plat::UINT IDS_CATALOG_CREATED = 7943;
constexpr plat::UINT IDS_CATALOG_NOT_SAVED = 7947;  // %1 the catalog's path, %2 the reason

// What a user without a display is told to do when no catalog could be opened.
constexpr char kCatalogHint[] =
    "start the player with /db:<catalog file>; a file that does not exist is made as a new, empty catalog";

// The first wait before an idle pass tries a failed save again, and the longest one.
constexpr std::uint64_t kFirstRetryWaitMs = 1000;
constexpr std::uint64_t kLongestRetryWaitMs = 60000;

// What the system shows of the usual causes of a failed save: the free space of the catalog's file
// system and whether it is mounted read-only, and the file's mode and change time (a protection
// taken off). Two cheap calls, so that an idle pass can tell when a cause may have gone and try at
// once instead of waiting out the schedule.
struct SaveConditions {
  bool known = false;
  bool spaceMatters = true;  // the failure was a full disk, or its cause is not known
  std::uint64_t freeBytes = 0;
  bool readOnlyMount = false;
  mode_t mode = 0;
  std::int64_t changedNs = 0;
};

// True unless the failure's cause is known and is not a full disk: other programs free space on a
// shared disk all the time, which says nothing about a file that refuses writing or a failing
// device, and must not make every pass try.
bool SpaceMatters(plat::HRESULT cause) {
  return plat::SUCCEEDED(cause) || cause == plat::STG_E_MEDIUMFULL ||
         cause == plat::HRESULT_FROM_WIN32(plat::ERROR_DISK_FULL);
}

SaveConditions ConditionsOf(const std::string& path) {
  SaveConditions now;
  struct statvfs fs{};
  struct stat st{};
  if (path.empty() || ::statvfs(path.c_str(), &fs) != 0 || ::stat(path.c_str(), &st) != 0) return now;
  now.known = true;
  now.freeBytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  now.readOnlyMount = (fs.f_flag & ST_RDONLY) != 0;
  now.mode = st.st_mode;
  now.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return now;
}

// Space freed beyond what other programs' small writes come and go by.
constexpr std::uint64_t kFreedSpaceWorthATry = 64 * 1024;

bool CauseMayHaveGone(const SaveConditions& then, const SaveConditions& now) {
  if (!then.known || !now.known) return false;
  return (then.spaceMatters && now.freeBytes >= then.freeBytes + kFreedSpaceWorthATry) ||
         (then.readOnlyMount && !now.readOnlyMount) ||
         now.mode != then.mode || now.changedNs != then.changedNs;
}

// When the idle passes try again after a failed save.
struct RetrySchedule {
  bool failing = false;  // the last save failed, and none has succeeded since
  std::uint64_t triedAtMs = 0;
  std::uint64_t waitMs = 0;
  std::uint64_t changesAtTry = 0;  // what the accessors had noted then (ChangesNoted)
  bool dueNow = false;             // a save has worked since: the next pass tries
  SaveConditions conditions;       // as the last failed try left them
};

struct Connection {
  plat::ComPtr<tarvik::ICatalogDatabase> database;
  std::string path;
  bool readOnly = false;
  std::unique_ptr<vlmapi::CSettingsRecord> settings;
  // Usually at most kDiscRecordCacheSlots; more only while saves fail and every accessor holds
  // what it could not save.
  std::vector<std::unique_ptr<vlmapi::CDiscRecord>> cache;
  // The user (and the terminal) was told that the player's saves fail; cleared by a pass that
  // saved again.
  bool toldNotSaved = false;
  RetrySchedule retry;
};

CatalogDatabaseCreator g_creator = nullptr;

Connection& Conn() {
  static Connection connection;
  return connection;
}

// Every change the accessors of the connection have noted: it moves when something new is noted.
std::uint64_t ChangesNoted(const Connection& c) {
  std::uint64_t sum = c.settings ? c.settings->ChangesNoted() : 0;
  for (const auto& record : c.cache) sum += record->ChangesNoted();
  return sum;
}

bool IsAccessDenied(plat::HRESULT hr) { return hr == plat::E_ACCESSDENIED || hr == plat::STG_E_ACCESSDENIED; }

// The database object opened on the path, for writing where the user may write, else for
// reading (*readOnly); the failure's HRESULT otherwise.
plat::HRESULT OpenDatabase(const std::string& path, plat::ComPtr<tarvik::ICatalogDatabase>* out, bool* readOnly) {
  plat::ComPtr<tarvik::ICatalogDatabase> database;
  plat::HRESULT hr = g_creator ? g_creator(database.ReleaseAndGetAddressOf())
                               : vlmapi::CreateDatabaseObject(database.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  if (!database) return plat::E_FAIL;
  std::u16string wide = plat::Utf8ToUtf16(path);
  hr = database->Open(wide.c_str(), plat::FALSE);
  *readOnly = false;
  if (IsAccessDenied(hr)) {
    // A catalog on a read-only disk or behind write protection can still be played from.
    hr = database->Open(wide.c_str(), plat::TRUE);
    *readOnly = plat::SUCCEEDED(hr);
    if (*readOnly) qCInfo(lcCatalog, "catalog %s may not be written: open for reading only", path.c_str());
  }
  if (plat::FAILED(hr)) return hr;
  *out = std::move(database);
  return plat::S_OK;
}

// The path names no file, in a folder that exists: a new catalog could be made there. (A folder
// that is missing too is more likely a slip or a disk not mounted: the user looks for the file.)
bool CouldBeMadeThere(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

enum class MissingCatalog { kCreated, kLookForIt, kCancelled, kFailed };

// A catalog path that names no file in an existing folder: made as the database chooser makes a
// new catalog, after the user agreed (headless nobody is asked, and the terminal hears it).
// kLookForIt when the user would rather pick a file; kFailed with the failure in *hr.
MissingCatalog CreateMissingCatalog(const std::string& path, plat::HRESULT* hr) {
  if (!plat::IsHeadless()) {
    const int answer = plat::AfxMessageBox(
        plat::FormatPlaceholders(plat::LoadString(IDS_CATALOG_MISSING_ASK_CREATE), {path}),
        plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
    if (answer == plat::IDNO) return MissingCatalog::kLookForIt;
    if (answer != plat::IDYES) return MissingCatalog::kCancelled;
  }
  *hr = vlmapi::CreateCatalogDatabase(path.c_str(), g_creator, nullptr);
  if (plat::FAILED(*hr)) {
    qCWarning(lcCatalog, "catalog %s cannot be made (0x%08X)", path.c_str(), static_cast<unsigned>(*hr));
    return MissingCatalog::kFailed;
  }
  if (plat::IsHeadless()) plat::SayOnTerminal(plat::FormatPlaceholders(plat::LoadString(IDS_CATALOG_CREATED), {path}));
  return MissingCatalog::kCreated;
}

// The open dialog for another catalog file; the one picked is opened and becomes the user's
// default catalog.
plat::BOOL BrowseForCatalog(int flags, const std::string& failedPath) {
  std::string filter = plat::LoadString(IDS_CATALOG_FILTER);
  vlmimg::COpenSaveDialog dialog(plat::TRUE, "tkb", failedPath.c_str(),
                                 vlmimg::OFN_EXPLORER | vlmimg::OFN_PATHMUSTEXIST | vlmimg::OFN_HIDEREADONLY,
                                 filter.c_str(), nullptr);
  if (dialog.DoModal() != vlmimg::IDOK) return plat::FALSE;
  std::string picked = dialog.GetPathName();
  if (picked.empty()) return plat::FALSE;
  if (!OpenCatalogDatabase(flags & ~kOpenAskOnFailure, picked.c_str())) return plat::FALSE;
  SetSuiteRegString("Tarvik", "Database", "DefaultDatabase", picked.c_str(), plat::TRUE);
  return plat::TRUE;
}

// Keeps the open database as the one connection.
void Connect(plat::ComPtr<tarvik::ICatalogDatabase> database, const std::string& path, bool readOnly,
             const std::string& chooserMessage) {
  // A connection already open is replaced as a whole, so no accessor outlives its database.
  CloseCatalogDatabase();
  Connection& c = Conn();
  c.database = std::move(database);
  c.path = path;
  c.readOnly = readOnly;
  c.toldNotSaved = false;
  c.retry = RetrySchedule{};
  c.settings = std::make_unique<vlmapi::CSettingsRecord>(c.database.Get(), readOnly ? plat::TRUE : plat::FALSE);
  if (!chooserMessage.empty()) SetChooserMessage(chooserMessage);
  qCInfo(lcCatalog, "catalog %s open%s", path.c_str(), readOnly ? " for reading only" : "");
}

std::string FailureText(plat::UINT stringId, const std::string& path, plat::HRESULT hr) {
  std::string error;
  // A file whose catalog header the engine refuses is told as a damaged file (GetErrorText).
  vlmapi::GetErrorText(hr, &error);
  return plat::FormatPlaceholders(plat::LoadString(stringId), {path, error});
}

}  // namespace

plat::BOOL OpenCatalogDatabase(int flags, const char* path) {
  const bool ask = (flags & kOpenAskOnFailure) != 0;
  std::string chosen = path ? path : "";
  std::string chooserMessage;
  if (chosen.empty()) {
    // Headless the chooser cannot be shown: only a registered default that exists will do.
    vlmapi::GetDefaultDatabase(&chosen, nullptr, plat::IsHeadless() ? plat::TRUE : plat::FALSE, &chooserMessage);
    if (chosen.empty()) {
      if (plat::IsHeadless()) plat::SayOnTerminal(std::string("no catalog is chosen yet: ") + kCatalogHint);
      return plat::FALSE;
    }
  }

  plat::HRESULT hr = plat::S_OK;
  const MissingCatalog missing = ask && CouldBeMadeThere(chosen) ? CreateMissingCatalog(chosen, &hr) : MissingCatalog::kCreated;
  if (missing == MissingCatalog::kCancelled) return plat::FALSE;
  if (missing == MissingCatalog::kLookForIt) return BrowseForCatalog(flags, chosen);
  plat::ComPtr<tarvik::ICatalogDatabase> database;
  bool readOnly = false;
  if (missing != MissingCatalog::kFailed) hr = OpenDatabase(chosen, &database, &readOnly);
  if (plat::SUCCEEDED(hr)) {
    Connect(std::move(database), chosen, readOnly, chooserMessage);
    return plat::TRUE;
  }

  qCWarning(lcCatalog, "catalog %s cannot be opened (0x%08X)", chosen.c_str(), static_cast<unsigned>(hr));
  if (ask && !plat::IsHeadless()) {
    const int answer = plat::AfxMessageBox(FailureText(IDS_CATALOG_OPEN_ASK_BROWSE, chosen, hr),
                                           plat::MB_YESNO | plat::MB_ICONQUESTION);
    return answer == plat::IDYES ? BrowseForCatalog(flags, chosen) : plat::FALSE;
  }
  if (ask || !(flags & kOpenQuiet)) {
    plat::AfxMessageBox(FailureText(IDS_CATALOG_OPEN_FAILED, chosen, hr), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
  // Headless nobody could look for the file: the terminal says what to do instead.
  if (ask) plat::SayOnTerminal(kCatalogHint);
  return plat::FALSE;
}

void CloseCatalogDatabase() {
  Connection& c = Conn();
  if (!c.database) return;
  try {
    FlushDiscRecords();
  } catch (const vlmapi::CFatalDatabaseException&) {
    // The user was told when the record failed; the connection still has to go.
    qCWarning(lcCatalog, "records of %s could not be committed at close", c.path.c_str());
  }
  // Albums a failed save kept: each one tries once more as it goes, and the connection goes.
  while (!c.cache.empty()) c.cache.pop_back();
  c.settings.reset();
  c.database->Close();
  c.database = nullptr;
  c.path.clear();
  c.readOnly = false;
}

std::string GetCatalogPath() { return Conn().path; }

bool CatalogIsReadOnly() { return Conn().database && Conn().readOnly; }

tarvik::ICatalogDatabase* CatalogDatabase() { return Conn().database.Get(); }

vlmapi::CSettingsRecord* Settings() { return Conn().settings.get(); }

namespace {

// Said once, as a catalog that can only be read is: the player plays on, and what it learns stays
// with its accessors until a pass saves it. The terminal hears of it once too, until a save works.
// `cause` names why (what the save's error object named, taken on the thread that saved), `hr` is
// the code the save answered.
void TellNotSaved(Connection& c, plat::HRESULT hr, plat::HRESULT cause) {
  if (c.toldNotSaved) {
    qCDebug(lcCatalog, "catalog %s: saving failed again (0x%08X, cause 0x%08X)", c.path.c_str(),
            static_cast<unsigned>(hr), static_cast<unsigned>(cause));
    return;
  }
  qCWarning(lcCatalog, "catalog %s: saving failed (0x%08X, cause 0x%08X)", c.path.c_str(), static_cast<unsigned>(hr),
            static_cast<unsigned>(cause));
  c.toldNotSaved = true;  // before the box: its own idle passes must not say it again
  std::string reason;
  vlmapi::GetErrorText(cause, &reason);
  plat::AfxMessageBox(plat::FormatPlaceholders(plat::LoadString(IDS_CATALOG_NOT_SAVED), {c.path, reason}),
                      plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

// A save failed: told once, and the idle passes wait longer before the next try than before this.
void SaveFailed(Connection& c, plat::HRESULT hr, plat::HRESULT cause) {
  RetrySchedule& r = c.retry;
  r.waitMs = r.failing ? std::min(2 * r.waitMs, kLongestRetryWaitMs) : kFirstRetryWaitMs;
  r.failing = true;
  r.dueNow = false;
  r.triedAtMs = Env().TickMs();
  r.changesAtTry = ChangesNoted(c);
  r.conditions = ConditionsOf(c.path);
  r.conditions.spaceMatters = SpaceMatters(cause);
  TellNotSaved(c, hr, cause);
}

// The outcome of a save of one album outside the idle pass. A failure is told as the idle pass
// tells it (the accessor keeps what it noted); a save that works while the others fail lets the
// next idle pass try them at once.
plat::HRESULT OneSaved(Connection& c, plat::HRESULT hr) {
  if (plat::FAILED(hr)) {
    SaveFailed(c, hr, plat::TakeErrorCause(hr));
  } else if (c.retry.failing) {
    c.retry.dueNow = true;
  }
  return hr;
}

std::unique_ptr<vlmapi::CDiscRecord> NewAccessor(Connection& c, plat::DWORD discId) {
  return std::unique_ptr<vlmapi::CDiscRecord>(new (std::nothrow)
                                                  vlmapi::CDiscRecord(c.database.Get(), discId, plat::FALSE));
}

}  // namespace

vlmapi::CDiscRecord* GetCachedDiscRecord(plat::DWORD discId, plat::BOOL reopen) {
  Connection& c = Conn();
  if (!c.database) return nullptr;
  for (auto it = c.cache.begin(); it != c.cache.end(); ++it) {
    if ((*it)->GetId() != discId) continue;
    if (!reopen) return it->get();
    // Read anew once what the old accessor noted is saved (with the step that keeps a record the
    // player created hidden). When that fails, the old one stays, with what it noted: its next
    // save reads the album again anyway.
    const plat::HRESULT closed = (*it)->Close();
    if (!c.readOnly && plat::FAILED(OneSaved(c, closed))) return it->get();
    std::unique_ptr<vlmapi::CDiscRecord> fresh = NewAccessor(c, discId);
    if (!fresh) {
      c.cache.erase(it);
      return nullptr;
    }
    *it = std::move(fresh);
    return it->get();
  }
  // The player asks for one or two albums between idle passes; should it ever ask for more, the
  // cache is committed early rather than grown or overrun.
  if (c.cache.size() >= kDiscRecordCacheSlots) {
    qCInfo(lcCatalog, "record cache full: committed before album %08X", static_cast<unsigned>(discId));
    FlushDiscRecords();
  }
  // A cache that could not be saved is still full: the albums that hold nothing unsaved make room.
  // Those that hold what the save could not store stay, and the cache grows until a save works.
  if (c.cache.size() >= kDiscRecordCacheSlots) {
    std::erase_if(c.cache, [](const std::unique_ptr<vlmapi::CDiscRecord>& record) {
      if (record->HasUnsavedChanges()) return false;
      record->Discard();
      return true;
    });
  }
  std::unique_ptr<vlmapi::CDiscRecord> record = NewAccessor(c, discId);
  if (!record) return nullptr;
  c.cache.push_back(std::move(record));
  return c.cache.back().get();
}

vlmapi::CDiscRecord* FindCachedDiscRecord(plat::DWORD discId) {
  for (const auto& record : Conn().cache)
    if (record->GetId() == discId) return record.get();
  return nullptr;
}

plat::HRESULT SaveCachedDiscRecord(vlmapi::CDiscRecord* record) {
  Connection& c = Conn();
  if (!record || !c.database || c.readOnly) return plat::S_FALSE;
  return OneSaved(c, record->Commit());
}

void FlushDiscRecords() {
  Connection& c = Conn();
  if (!c.database) return;
  if (c.readOnly) {
    // Nothing of a catalog that can only be read is saved, as the user was told at the start.
    if (c.settings) c.settings->Close();
    while (!c.cache.empty()) {
      c.cache.back()->Close();
      c.cache.pop_back();
    }
    return;
  }
  const bool settingsOpen = c.settings && c.settings->HasOpenRecord();
  if (!settingsOpen && c.cache.empty()) return;
  plat::HRESULT hr = plat::S_OK;
  plat::HRESULT cause = plat::S_OK;
  {
    // One batch for them all; each accessor counts as saved only once the batch reached the file.
    vlmapi::CCommitBatch batch(c.database.Get());
    if (settingsOpen) batch.Commit(c.settings.get());
    for (const auto& record : c.cache) batch.Commit(record.get());
    hr = batch.Finish();
    cause = plat::TakeErrorCause(hr);
  }
  if (plat::FAILED(hr)) {
    // Everything stays as noted, for a later pass.
    SaveFailed(c, hr, cause);
    return;
  }
  if (c.retry.failing) qCInfo(lcCatalog, "catalog %s: saved again", c.path.c_str());
  c.toldNotSaved = false;
  c.retry = RetrySchedule{};
  // Saved: the accessors hold nothing unsaved, and go without saving again.
  if (c.settings) c.settings->Discard();
  while (!c.cache.empty()) {
    c.cache.back()->Discard();
    c.cache.pop_back();
  }
}

void FlushDiscRecordsOnIdle() {
  Connection& c = Conn();
  const RetrySchedule& r = c.retry;
  // While saves fail, a pass tries only for something new, once the wait is over, or (at most once
  // a second) when the cause may have gone: space was freed, the file or its mount became writable.
  if (c.database && r.failing && !r.dueNow && ChangesNoted(c) == r.changesAtTry) {
    const std::uint64_t waited = Env().TickMs() - r.triedAtMs;
    if (waited < r.waitMs && (waited < kFirstRetryWaitMs || !CauseMayHaveGone(r.conditions, ConditionsOf(c.path))))
      return;
  }
  FlushDiscRecords();
}

int CachedDiscRecordCount() { return static_cast<int>(Conn().cache.size()); }

void SetCatalogDatabaseCreator(CatalogDatabaseCreator creator) { g_creator = creator; }

}  // namespace player
