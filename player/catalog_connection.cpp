// The player's one catalog connection and its small cache of album-record accessors.
//
// Accessors live from their first use in a message until the next idle pass, which commits them
// all inside one batch (one write of the catalog's root header, one hold of its file lock).
#include "catalog_connection.h"

#include <array>
#include <memory>
#include <new>

#include <QLoggingCategory>

#include "plat/com/com_ptr.h"
#include "plat/com/hresult.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"
#include "player_services.h"
#include "vlmapi/database_files.h"
#include "vlmapi/error_text.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/open_save_dialog.h"

namespace player {
namespace {

Q_LOGGING_CATEGORY(lcCatalog, "vlm.player")

constexpr plat::UINT IDS_CATALOG_FILTER = 5054;
constexpr plat::UINT IDS_CATALOG_OPEN_FAILED = 5218;
constexpr plat::UINT IDS_CATALOG_OPEN_ASK_BROWSE = 5224;

struct Connection {
  plat::ComPtr<tarvik::ICatalogDatabase> database;
  std::string path;
  std::unique_ptr<vlmapi::CSettingsRecord> settings;
  std::array<vlmapi::CDiscRecord*, kDiscRecordCacheSlots> cacheSlots{};
  int used = 0;
};

CatalogDatabaseCreator g_creator = nullptr;

Connection& Conn() {
  static Connection connection;
  return connection;
}

// Commits an accessor (with the step that keeps a record the player created hidden) and frees it.
void CloseAndDelete(vlmapi::CDiscRecord* record) {
  if (!record) return;
  try {
    record->Close();
  } catch (...) {
    delete record;
    throw;
  }
  delete record;
}

// The database object opened on the path; the failure's HRESULT otherwise.
plat::HRESULT OpenDatabase(const std::string& path, plat::ComPtr<tarvik::ICatalogDatabase>* out) {
  plat::ComPtr<tarvik::ICatalogDatabase> database;
  plat::HRESULT hr = g_creator ? g_creator(database.ReleaseAndGetAddressOf())
                               : vlmapi::CreateDatabaseObject(database.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  if (!database) return plat::E_FAIL;
  std::u16string wide = plat::Utf8ToUtf16(path);
  hr = database->Open(wide.c_str(), plat::FALSE);
  if (plat::FAILED(hr)) return hr;
  *out = std::move(database);
  return plat::S_OK;
}

std::string FailureText(plat::UINT stringId, const std::string& path, plat::HRESULT hr) {
  std::string error;
  vlmapi::GetErrorText(hr, &error);
  return plat::FormatPlaceholders(plat::LoadString(stringId), {path, error});
}

}  // namespace

plat::BOOL OpenCatalogDatabase(int flags, const char* path) {
  std::string chosen = path ? path : "";
  std::string chooserMessage;
  if (chosen.empty()) {
    vlmapi::GetDefaultDatabase(&chosen, nullptr, plat::FALSE, &chooserMessage);
    if (chosen.empty()) return plat::FALSE;
  }

  plat::ComPtr<tarvik::ICatalogDatabase> database;
  plat::HRESULT hr = OpenDatabase(chosen, &database);
  if (plat::SUCCEEDED(hr)) {
    // A connection already open is replaced as a whole, so no accessor outlives its database.
    CloseCatalogDatabase();
    Connection& c = Conn();
    c.database = std::move(database);
    c.path = chosen;
    c.settings = std::make_unique<vlmapi::CSettingsRecord>(c.database.Get(), plat::FALSE);
    if (!chooserMessage.empty()) SetChooserMessage(chooserMessage);
    qCInfo(lcCatalog, "catalog %s open", chosen.c_str());
    return plat::TRUE;
  }

  qCWarning(lcCatalog, "catalog %s cannot be opened (0x%08X)", chosen.c_str(), static_cast<unsigned>(hr));
  if (flags & kOpenAskOnFailure) {
    int answer = plat::AfxMessageBox(FailureText(IDS_CATALOG_OPEN_ASK_BROWSE, chosen, hr),
                                      plat::MB_YESNO | plat::MB_ICONQUESTION);
    if (answer != plat::IDYES) return plat::FALSE;
    std::string filter = plat::LoadString(IDS_CATALOG_FILTER);
    vlmimg::COpenSaveDialog dialog(plat::TRUE, "tkb", chosen.c_str(),
                                   vlmimg::OFN_EXPLORER | vlmimg::OFN_PATHMUSTEXIST | vlmimg::OFN_HIDEREADONLY,
                                   filter.c_str(), nullptr);
    if (dialog.DoModal() != vlmimg::IDOK) return plat::FALSE;
    std::string picked = dialog.GetPathName();
    if (picked.empty()) return plat::FALSE;
    if (!OpenCatalogDatabase(flags & ~kOpenAskOnFailure, picked.c_str())) return plat::FALSE;
    SetSuiteRegString("Tarvik", "Database", "DefaultDatabase", picked.c_str(), plat::TRUE);
    return plat::TRUE;
  }
  if (!(flags & kOpenQuiet)) {
    plat::AfxMessageBox(FailureText(IDS_CATALOG_OPEN_FAILED, chosen, hr), plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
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
    for (int i = c.used - 1; i >= 0; --i) {
      delete c.cacheSlots[static_cast<size_t>(i)];
      c.cacheSlots[static_cast<size_t>(i)] = nullptr;
    }
    c.used = 0;
  }
  c.settings.reset();
  c.database->Close();
  c.database = nullptr;
  c.path.clear();
}

std::string GetCatalogPath() { return Conn().path; }

tarvik::ICatalogDatabase* CatalogDatabase() { return Conn().database.Get(); }

vlmapi::CSettingsRecord* Settings() { return Conn().settings.get(); }

vlmapi::CDiscRecord* GetCachedDiscRecord(plat::DWORD discId, plat::BOOL reopen) {
  Connection& c = Conn();
  if (!c.database) return nullptr;
  for (int i = 0; i < c.used; ++i) {
    vlmapi::CDiscRecord*& slot = c.cacheSlots[static_cast<size_t>(i)];
    if (slot->GetId() != discId) continue;
    if (reopen) {
      vlmapi::CDiscRecord* old = slot;
      slot = nullptr;
      slot = new (std::nothrow) vlmapi::CDiscRecord(c.database.Get(), discId, plat::FALSE);
      CloseAndDelete(old);
      if (!slot) {
        // Keep the cacheSlots packed: the last one fills the gap.
        slot = c.cacheSlots[static_cast<size_t>(c.used - 1)];
        c.cacheSlots[static_cast<size_t>(c.used - 1)] = nullptr;
        --c.used;
        return nullptr;
      }
    }
    return slot;
  }
  // The player asks for one or two albums between idle passes; should it ever ask for more, the
  // cache is committed early rather than grown or overrun.
  if (c.used == kDiscRecordCacheSlots) {
    qCInfo(lcCatalog, "record cache full: committed before album %08X", static_cast<unsigned>(discId));
    FlushDiscRecords();
  }
  auto* record = new (std::nothrow) vlmapi::CDiscRecord(c.database.Get(), discId, plat::FALSE);
  if (!record) return nullptr;
  c.cacheSlots[static_cast<size_t>(c.used++)] = record;
  return record;
}

void FlushDiscRecords() {
  Connection& c = Conn();
  if (!c.database) return;
  const bool batch = c.used > 0;
  if (batch) c.database->BeginBatch();
  // The batch ends however the commits end.
  struct BatchEnd {
    tarvik::ICatalogDatabase* database;
    ~BatchEnd() {
      if (database) database->EndBatch();
    }
  } end{batch ? c.database.Get() : nullptr};
  if (c.settings) c.settings->Close();
  while (c.used > 0) {
    vlmapi::CDiscRecord* record = c.cacheSlots[static_cast<size_t>(c.used - 1)];
    c.cacheSlots[static_cast<size_t>(c.used - 1)] = nullptr;
    --c.used;
    CloseAndDelete(record);
  }
}

int CachedDiscRecordCount() { return Conn().used; }

void SetCatalogDatabaseCreator(CatalogDatabaseCreator creator) { g_creator = creator; }

}  // namespace player
