// The default and sample databases, creating a catalog, and the passes over all album records.
#include "vlmapi/database_files.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "appservices/api_log.h"
#include "appservices/record_fields.h"
#include "plat/com/com.h"
#include "plat/com/error_info.h"
#include "plat/com/variant.h"
#include "plat/guard.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmapi/database_chooser_dlg.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/data_folders.h"

namespace vlmapi {
namespace {

namespace fs = std::filesystem;
using plat::ComPtr;
using tarvik::ICatalogDatabase;
using tarvik::ICatalogRecord;

constexpr plat::UINT IDS_UNKNOWN = 5191;
constexpr plat::UINT IDS_DATE_HINT_DMY = 5735;
constexpr plat::UINT IDS_DATE_HINT_YMD = 5747;
constexpr plat::UINT IDS_DATE_HINT_MDY = 5748;
constexpr plat::UINT IDS_RECORDING_DATE = 5743;
constexpr plat::UINT IDS_RELEASE_DATE = 5744;

// The first listing covers a usual catalog; a larger one is listed again at its real size.
constexpr plat::DWORD kFirstListCapacity = 65536;

constexpr plat::DWORD kArtistCode = 0x9FEFA437;
constexpr plat::DWORD kTitleCode = 0x062B99E2;

// An empty string stands for a missing value as well as for an empty one, which lets
// SetDefaultDatabase switch a value off by writing "".
std::string RegisteredValue(plat::BOOL currentUser) {
  std::string value;
  ReadCatalogRegString(&value, kDatabaseRegSubkey, kDefaultDatabaseValue, "", currentUser);
  return value;
}

// The local machine's value, or the current user's when the local machine has none.
std::string RegisteredDefault() {
  std::string value = RegisteredValue(plat::FALSE);
  if (value.empty()) value = RegisteredValue(plat::TRUE);
  return value;
}

// A folder does not count as a database file. The error_code forms do not throw on file system
// errors, so a path that cannot be examined gives false.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Absolute and without "." or ".." steps; links are kept as they are.
std::string NormalPath(const std::string& path) {
  // The work is on the text of the path: "/m/./a/../b.tkb" becomes "/m/b.tkb". If no absolute path
  // can be formed, the path comes back as given.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

// On success the database is open and the caller must close it. After a failed open the pointer is
// reset, so no unopened object is left in *db.
plat::HRESULT OpenOwnDatabase(const char* path, ComPtr<ICatalogDatabase>* db) {
  if (!path || !*path) return plat::E_INVALIDARG;
  plat::HRESULT hr = CreateDatabaseObject(db->ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  if (!*db) return plat::E_POINTER;
  hr = (*db)->Open(plat::Utf8ToUtf16(path).c_str(), plat::FALSE);
  if (plat::FAILED(hr)) db->Reset();
  return hr;
}

// Every album and artist record id, hidden ones included, however many there are.
plat::HRESULT ListAllIds(ICatalogDatabase* db, std::vector<plat::DWORD>* ids) {
  // ListIds reports the full total even when the buffer is too small. For 70000 records the first
  // call has 65536 slots and reports 70000, and the second call gets room for all. It is a loop
  // because the total is checked anew after each listing.
  ids->assign(kFirstListCapacity, 0);
  for (;;) {
    plat::DWORD total = 0;
    const plat::HRESULT hr =
        db->ListIds(kAlbumRecordKind, plat::TRUE, static_cast<plat::DWORD>(ids->size()), ids->data(), &total);
    if (plat::FAILED(hr)) return hr;
    // Cuts off the unused zero entries, so the vector holds only ids that were listed.
    if (total <= ids->size()) {
      ids->resize(total);
      return hr;
    }
    qCDebug(lcApi) << "catalog holds" << total << "records; listing them all";
    ids->assign(total, 0);
  }
}

// Progress is reported for every tenth record and for the last.
bool ProgressDue(std::size_t i, std::size_t count) { return i % 10 == 0 || i + 1 == count; }
// Progress on a scale of 0 to 10000: record 250 of 1000 gives 2500 and the last one 9990, so 10000
// is not reached. The 64-bit product avoids overflow. The count must not be 0, which holds because
// the calls come from inside the loop over the ids.
int TenThousandths(std::size_t i, std::size_t count) {
  return static_cast<int>(static_cast<unsigned long long>(i) * 10000ull / count);
}

// One pass over every record of the catalog at `path`, which the pass opens on this thread and
// closes at its end: `visit(db, id, index, count)` for each record id in turn until one fails,
// whose code is then the pass's result.
template <class Visit>
plat::HRESULT RunRecordPass(const char* path, Visit visit) {
  return plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&]() -> plat::HRESULT {
    ComPtr<ICatalogDatabase> db;
    plat::HRESULT hr = OpenOwnDatabase(path, &db);
    if (plat::FAILED(hr)) return hr;
    std::vector<plat::DWORD> ids;
    // The ids are all taken before the first visit, so records that a visit creates, such as new
    // aliases, are not visited in the same pass. A failed listing skips the loop but still reaches
    // the close below.
    hr = ListAllIds(db.Get(), &ids);
    for (std::size_t i = 0; plat::SUCCEEDED(hr) && i < ids.size(); ++i) hr = visit(db.Get(), ids[i], i, ids.size());
    // The failure's error object (its cause) stays the thread's through the close.
    plat::ComPtr<plat::IErrorInfo> cause;
    // GetErrorInfo takes the error object off the thread, so it is held here and put back after
    // Close, which could set another. On success cause stays null and the thread is left without
    // an error object.
    if (plat::FAILED(hr)) (void)plat::GetErrorInfo(0, cause.ReleaseAndGetAddressOf());
    db->Close();
    (void)plat::SetErrorInfo(0, cause.Get());
    // Other success codes become S_OK, so callers can compare with it directly.
    return plat::FAILED(hr) ? hr : plat::S_OK;
  });
}

// ---- The alias pass ----

plat::HRESULT HideArtistRecord(ICatalogDatabase* db, plat::DWORD id) {
  ComPtr<ICatalogRecord> record;
  plat::HRESULT hr = db->GetRecord(kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  const tarvik::RecordHeader header{id, tarvik::kRecordFlagHidden, 0};
  hr = record->SetHeader(&header);
  if (plat::FAILED(hr)) return hr;
  return record->Save();
}

// Writes a hidden record whose id is computed from the album's MCI identity and which holds the
// album's id, so an album can be found from its identity. An album that does not qualify returns
// S_OK, since a failure code would stop the whole pass.
plat::HRESULT BuildAliasOf(ICatalogDatabase* db, plat::DWORD albumId) {
  ComPtr<ICatalogRecord> album;
  plat::HRESULT hr = db->GetRecord(kAlbumRecordKind, albumId, 0, album.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  int identity = 0;
  int tracks = 0;
  // Albums without both values, or with values that cannot be an alias, are passed over.
  if (!detail::ReadFieldStoredInt(album.Get(), kMciIdentityCode, 0, &identity) ||
      !detail::ReadFieldStoredInt(album.Get(), kTrackCountCode, 0, &tracks))
    return plat::S_OK;
  // An audio CD has at most 99 tracks, and an identity of 0 is treated as none.
  if (tracks < 1 || tracks > 99 || identity == 0) {
    qCDebug(lcApi) << "album" << Qt::hex << albumId << "passed over: identity" << identity << "tracks" << Qt::dec
                   << tracks;
    return plat::S_OK;
  }
  // The identity is stored as a signed int but used as 32 plain bits: -1 becomes 0xFFFFFFFF.
  const plat::DWORD aliasId = MciAliasRecordId(static_cast<plat::DWORD>(identity));
  ComPtr<ICatalogRecord> alias;
  hr = db->GetRecord(kAlbumRecordKind, aliasId, 0, alias.ReleaseAndGetAddressOf());
  // An alias that exists is loaded and filled again, so the pass can be repeated. If two albums
  // share an identity they share the alias, and the one visited later is the one it names.
  if (hr == plat::VLM_E_RECORD_NOT_FOUND) hr = db->CreateRecord(kAlbumRecordKind, aliasId, alias.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  const tarvik::RecordHeader header{aliasId, tarvik::kRecordFlagHidden, 0};
  // The first failing write returns before Save is reached.
  if (plat::FAILED(hr = alias->SetHeader(&header))) return hr;
  if (plat::FAILED(hr = detail::WriteFieldInt(alias.Get(), kMciIdentityCode, 0, identity))) return hr;
  if (plat::FAILED(hr = detail::WriteFieldInt(alias.Get(), kAliasDiscIdCode, 0, static_cast<int>(albumId)))) return hr;
  if (plat::FAILED(hr = detail::WriteFieldInt(alias.Get(), kTrackCountCode, 0, tracks))) return hr;
  return alias->Save();
}

// ---- The date conversion ----

enum class FieldOutcome { kUnchanged, kChanged, kCancelled };

// One kind of date to convert: where the text is read, where the packed date is written, and which
// indexes are covered. Both first and last are included. The label and the parse flags are also
// handed to the user's question.
struct DateField {
  plat::DWORD textCode;
  plat::DWORD dateCode;
  plat::UINT labelId;
  int first;
  int last;
  int parseFlags;
};

std::string FormatHint() {
  switch (UserDateOrder()) {
    case DateOrder::DayMonthYear: return plat::LoadString(IDS_DATE_HINT_DMY);
    case DateOrder::YearMonthDay: return plat::LoadString(IDS_DATE_HINT_YMD);
    default: return plat::LoadString(IDS_DATE_HINT_MDY);
  }
}

// The date text of one index: text as it is, a number in decimal; false when there is none.
bool ReadDateText(ICatalogRecord* record, plat::DWORD code, int index, std::string* text) {
  // A number counts as text too, so a year stored as the integer 1998 is read as "1998". A missing
  // field, another type or an empty string gives false.
  plat::Variant v;
  if (plat::FAILED(record->GetField(code, index, &v))) return false;
  if (v.vt == plat::VT_BSTR)
    *text = v.ToUtf8();
  else if (v.vt == plat::VT_I4)
    *text = std::to_string(v.lVal);
  else
    return false;
  return !text->empty();
}

// Converts one date field over its indexes; *changed tells whether anything was written, also
// when the user cancelled part-way.
FieldOutcome ConvertDateField(ICatalogRecord* record, DateAnswerFn answer, std::intptr_t userValue,
                              const DateField& field, bool* changed) {
  // Texts the user has declined in this call. If twelve tracks carry the same unreadable text and
  // the user declines the first, the other eleven are passed over without a question.
  std::set<std::string> declined;
  // Artist and title are needed only for a question, so they are read when the first one comes up
  // and then kept for the rest of the call.
  bool haveNames = false;
  std::string artist;
  std::string title;
  const std::string label = plat::LoadString(field.labelId);
  for (int index = field.first; index <= field.last; ++index) {
    std::string text;
    if (!ReadDateText(record, field.textCode, index, &text) || declined.count(text)) continue;
    int existing = 0;
    // A date that is already there is kept. This also lets a run that was stopped be started again
    // without repeating the finished fields.
    if (detail::ReadFieldStoredInt(record, field.dateCode, index, &existing) && existing != 0) continue;
    plat::DWORD packed = 0;
    if (ParseDateText(text.c_str(), static_cast<plat::DWORD>(field.parseFlags), &packed)) {
      if (plat::SUCCEEDED(detail::WriteFieldInt(record, field.dateCode, index, static_cast<int>(packed))))
        *changed = true;
      continue;
    }
    // With no answer function the conversion runs without questions, and text that cannot be
    // parsed stays as it is.
    if (!answer) continue;
    if (!haveNames) {
      const std::string unknown = plat::LoadString(IDS_UNKNOWN);
      if (!detail::ReadFieldText(record, kArtistCode, 0, &artist) || artist.empty()) artist = unknown;
      if (!detail::ReadFieldText(record, kTitleCode, 0, &title) || title.empty()) title = unknown;
      haveNames = true;
    }
    const std::string hint = FormatHint();
    int answered = 0;
    // The question holds bare pointers to strings of this function. They are valid only during the
    // call, so the answer function must not keep them. It returns its date through the pointer to
    // answered.
    DateQuestion question{text.c_str(), &answered, userValue,     artist.c_str(), title.c_str(),
                          label.c_str(), hint.c_str(), field.parseFlags};
    const int reply = answer(&question);
    // Dates written for earlier indexes remain in the record, and *changed still tells the caller
    // to save them.
    if (reply == kDateAnswerCancel) return FieldOutcome::kCancelled;
    if (reply == kDateAnswerFilled) {
      if (plat::SUCCEEDED(detail::WriteFieldInt(record, field.dateCode, index, answered))) *changed = true;
    } else {
      declined.insert(text);
    }
  }
  // The flag comes in from the caller and is not cleared here, so kChanged may refer to an earlier
  // field of the same record.
  return *changed ? FieldOutcome::kChanged : FieldOutcome::kUnchanged;
}

}  // namespace

// ---- The music folder and the default database ----

void GetMyMusicFolder(std::string* out) {
  // Trailing slashes are cut so that callers can add exactly one themselves; a lone "/" is kept,
  // since cutting it would leave an empty path. A null pointer is ignored.
  if (!out) return;
  *out = vlmimg::GetUserMusicFolder();
  while (out->size() > 1 && out->back() == '/') out->pop_back();
}

// Returns the registered database if its file exists, and otherwise lets the user choose one. The
// result is a reference to *out, so out must not be null, while message may be. *out stays empty
// when dialogs are not allowed or the user cancels.
std::string& GetDefaultDatabase(std::string* out, plat::HANDLE publishMutex, plat::BOOL noDialog,
                                std::string* message) {
  if (message) message->clear();
  out->clear();
  const std::string registered = RegisteredDefault();
  if (FileExists(registered)) return *out = registered;
  if (noDialog) return *out;
  CDatabaseChooserDlg chooser(nullptr);
  chooser.publishMutex = publishMutex;
  const int result = chooser.DoModal();
  if (result == kChooserNewId || result == kChooserOpenId || result == kChooserRestoreId) {
    // The choice is returned below even if it is not registered, as happens when the user picks
    // the sample database.
    SetDefaultDatabase(chooser.path.c_str(), plat::TRUE);
    if (message) *message = chooser.message;
    *out = chooser.path;
  }
  return *out;
}

// Registers a database for the current user. A missing file and the sample database are ignored
// without a report, so a caller that must know has to ask IsDefaultDatabase afterwards.
void SetDefaultDatabase(const char* path, plat::BOOL onlyIfNoneValid) {
  if (onlyIfNoneValid) {
    // Follows the precedence of RegisteredDefault: a machine value hides the user's one even when
    // its file is gone, so the user's value counts only if the machine has none.
    const std::string machine = RegisteredValue(plat::FALSE);
    if (!machine.empty()) {
      if (FileExists(machine)) return;
    } else if (FileExists(RegisteredValue(plat::TRUE))) {
      return;
    }
  }
  if (!path || !FileExists(path) || IsSampleDatabase(path)) return;
  // The path is made absolute, so it does not depend on the working directory of a later process.
  // The machine value is then blanked, because RegisteredDefault reads it first and would
  // otherwise go on returning it.
  WriteCatalogRegString(kDatabaseRegSubkey, kDefaultDatabaseValue, NormalPath(path).c_str(), plat::TRUE);
  WriteCatalogRegString(kDatabaseRegSubkey, kDefaultDatabaseValue, "", plat::FALSE);
}

plat::BOOL IsDefaultDatabase(const char* path) {
  if (!path || !*path) return plat::FALSE;
  // Compares path texts, not files: a relative and an absolute spelling of one path match, but a
  // link and the file it names do not.
  const std::string registered = RegisteredDefault();
  if (registered.empty()) return plat::FALSE;
  // File names differ by case on this system, so the comparison keeps case.
  return NormalPath(registered) == NormalPath(path) ? plat::TRUE : plat::FALSE;
}

plat::BOOL IsSampleDatabase(const char* path) {
  if (!path || !*path) return plat::FALSE;
  std::string music;
  GetMyMusicFolder(&music);
  if (music.empty()) return plat::FALSE;
  std::error_code ec;
  // Links are resolved on both sides, so a link to the sample counts as the sample. canonical
  // needs the file to exist, so a missing path gives FALSE; weakly_canonical lets the sample
  // itself be absent.
  const fs::path given = fs::canonical(path, ec);
  if (ec) return plat::FALSE;
  const fs::path sample = fs::weakly_canonical(fs::path(music) / kSampleDatabaseName, ec);
  if (ec) return plat::FALSE;
  return given == sample ? plat::TRUE : plat::FALSE;
}

// ---- Creating a catalog ----

plat::HRESULT CreateDatabaseObject(ICatalogDatabase** database) {
  // The caller's pointer is set to null before the object is made, so a stale value is not
  // mistaken for a database after a failure.
  if (!database) return plat::E_POINTER;
  *database = nullptr;
  return plat::CoCreateInstance(tarvik::CLSID_TarvikDatabase, nullptr, plat::CLSCTX_INPROC_SERVER,
                                tarvik::IID_ICatalogDatabase, reinterpret_cast<void**>(database));
}

// Makes a catalog with its first settings. If out is given, it receives the open database, which
// the caller must then close and release; if it is null, the catalog is closed before the return.
// A null creator means CreateDatabaseObject.
plat::HRESULT CreateCatalogDatabase(const char* path, DatabaseCreatorFn creator, ICatalogDatabase** out) {
  if (!path || !*path) return plat::E_INVALIDARG;
  ComPtr<ICatalogDatabase> db;
  plat::HRESULT hr = (creator ? creator : CreateDatabaseObject)(db.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  // The creator may be the caller's own function, so a success code without an object is caught
  // here.
  if (!db) return plat::E_POINTER;
  hr = db->Create(plat::Utf8ToUtf16(path).c_str());
  if (plat::FAILED(hr)) return hr;
  hr = plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&]() -> plat::HRESULT {
    try {
      // The settings object lives only inside the try block, so it is gone before either Close
      // below. Its exception becomes E_FAIL, since callers of this function expect a code.
      CSettingsRecord settings(db.Get(), plat::FALSE);
      // A new catalog has no old records to convert, so both passes are marked as done from the
      // start.
      settings.SetNamedInt(kReadyToImportMciSetting, kPassesDone);
      settings.SetNamedInt(kNewDateFormatSetting, kPassesDone);
      return plat::S_OK;
    } catch (const CFatalDatabaseException&) {
      return plat::E_FAIL;
    }
  });
  if (plat::FAILED(hr)) {
    db->Close();
    return hr;
  }
  if (out) {
    *out = db.Detach();
  } else {
    db->Close();
  }
  return plat::S_OK;
}

// ---- The passes ----

plat::HRESULT BuildMciAliasRecords(const char* databasePath, PassProgressFn progress, std::intptr_t userValue) {
  // The low byte of an id decides what happens: the artist byte hides the record, 1 to 99 is
  // treated as an album, and anything else is left alone. An id ending in 0x0C has low byte 12,
  // which lies in the album range.
  return RunRecordPass(databasePath, [&](ICatalogDatabase* db, plat::DWORD id, std::size_t i, std::size_t count) {
    const plat::DWORD low = id & 0xFF;
    plat::HRESULT hr = plat::S_OK;
    if (low == kArtistRecordLowByte)
      hr = HideArtistRecord(db, id);
    else if (low >= 1 && low <= 99)
      hr = BuildAliasOf(db, id);
    if (plat::FAILED(hr)) {
      qCDebug(lcApi) << "alias pass stopped at record" << Qt::hex << id << ":" << static_cast<plat::DWORD>(hr);
      return hr;
    }
    // The callback's return value is not used here, so unlike ConvertDateFields this pass cannot
    // be stopped through it.
    if (progress && ProgressDue(i, count)) progress(TenThousandths(i, count), userValue);
    return hr;
  });
}

plat::HRESULT ConvertDateFields(const char* databasePath, PassProgressFn progress, DateAnswerFn answer,
                                std::intptr_t userValue) {
  // Each album is loaded, converted and saved by itself before the next one, so when the run
  // stops, the albums already done keep their dates.
  return RunRecordPass(databasePath, [&](ICatalogDatabase* db, plat::DWORD id, std::size_t i, std::size_t count) {
    if ((id & 0xFF) == kArtistRecordLowByte) return plat::S_OK;
    ComPtr<ICatalogRecord> record;
    const plat::HRESULT hr = db->GetRecord(kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr)) return hr;
    int tracks = 0;
    // The track count sets the last index of the recording dates, so a record without a count
    // between 1 and 1024 is passed over completely.
    if (detail::ReadFieldStoredInt(record.Get(), kTrackCountCode, 0, &tracks) && tracks >= 1 && tracks <= 1024) {
      // The release date belongs to the album as a whole and uses index 0 only; recording dates
      // belong to tracks and use 1 to tracks. Both conversions share one changed flag, so the
      // record is saved once.
      const DateField release{kReleaseDateTextCode, kReleaseDateCode, IDS_RELEASE_DATE, 0, 0, 0x1001};
      const DateField recording{kRecordingDateTextCode, kRecordingDateCode, IDS_RECORDING_DATE, 1, tracks, 0x1000};
      bool changed = false;
      FieldOutcome outcome = ConvertDateField(record.Get(), answer, userValue, release, &changed);
      if (outcome != FieldOutcome::kCancelled)
        outcome = ConvertDateField(record.Get(), answer, userValue, recording, &changed);
      // What the user already answered in this album is kept, also when the run stops here.
      if (changed) {
        const plat::HRESULT saved = record->Save();
        if (plat::FAILED(saved)) return saved;
      }
      // Comes after the save, so a cancelled album keeps its answers. E_ABORT then ends the loop
      // in RunRecordPass, which closes the database and returns the code.
      if (outcome == FieldOutcome::kCancelled) return plat::E_ABORT;
    }
    // A callback that returns zero stops the run in the same way; the present record has been
    // saved by then.
    if (progress && ProgressDue(i, count) && !progress(TenThousandths(i, count), userValue)) return plat::E_ABORT;
    return hr;
  });
}

}  // namespace vlmapi
