// The settings and album-record accessors, the record reference and the fatal database error.
#include "vlmapi/settings_record.h"

#include <atomic>

#include "appservices/api_log.h"
#include "appservices/catalog_batch.h"
#include "appservices/record_fields.h"
#include "plat/com/error_info.h"
#include "plat/com/vlm_codes.h"
#include "plat/guard.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "plat/ui/message_box.h"
#include "sheets/record_journal.h"

namespace vlmapi {
namespace {

constexpr plat::UINT IDS_UNKNOWN = 5191;
constexpr plat::UINT IDS_RECORD_UNUSABLE = 5584;   // %1 the catalog's path, %2 the record id
constexpr plat::UINT IDS_SETTINGS_UNUSABLE = 5585;  // %1 the catalog's path

// Set at the first fatal error of the process and never cleared: the user is told once.
std::atomic<bool> g_fatalErrorShown{false};

// The catalog's path for the message; the unknown-text stand-in when it cannot be had.
std::string DatabasePathForMessage(tarvik::ICatalogDatabase* database) {
  std::string path = plat::LoadString(IDS_UNKNOWN);
  if (!database) return path;
  std::u16string buffer(4096, u'\0');
  plat::DWORD length = 0;
  if (plat::SUCCEEDED(database->GetInfo(tarvik::kInfoCatalogPath,
                                        static_cast<plat::DWORD>(buffer.size() * sizeof(char16_t)),
                                        buffer.data(), &length))) {
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    path = plat::Utf16ToUtf8(buffer);
  }
  return path;
}

}  // namespace

// ---- CFatalDatabaseException ----

CFatalDatabaseException::CFatalDatabaseException()
    : std::runtime_error("the catalog database record cannot be opened") {}
CFatalDatabaseException::~CFatalDatabaseException() = default;

void RaiseDatabaseError(tarvik::ICatalogDatabase* database, plat::DWORD recordId) {
  if (!g_fatalErrorShown.exchange(true)) {
    const std::string path = DatabasePathForMessage(database);
    const std::string message =
        recordId != 0
            ? plat::FormatPlaceholders(plat::LoadString(IDS_RECORD_UNUSABLE), path, plat::Format("%08X", recordId))
            : plat::FormatPlaceholders(plat::LoadString(IDS_SETTINGS_UNUSABLE), path);
    qCWarning(lcApi) << "fatal database error:" << message.c_str();
    plat::AfxMessageBox(message, plat::MB_OK);
  } else {
    qCDebug(lcApi) << "fatal database error again, record" << recordId;
  }
  throw CFatalDatabaseException();
}

bool SetDatabaseErrorShownForTesting(bool shown) { return g_fatalErrorShown.exchange(shown); }

// ---- CSettingsRecord ----

CSettingsRecord::CSettingsRecord(tarvik::ICatalogDatabase* database, plat::BOOL readOnly)
    : database_(database), readOnly_(readOnly) {}

CSettingsRecord::~CSettingsRecord() {
  // Base-class commit step only: a derived accessor's OnBeforeCommit is gone by now.
  Close();
}

plat::HRESULT CSettingsRecord::Close() {
  const plat::HRESULT hr = Commit();
  // A save that failed keeps the record and what was noted in it: the next commit stores it.
  if (plat::FAILED(hr)) return hr;
  if (record_) ++epoch_;
  record_.Reset();
  journal_ = nullptr;
  return hr;
}

plat::HRESULT CSettingsRecord::Commit() {
  if (!record_ || readOnly_) return plat::S_FALSE;
  OnBeforeCommit();
  SaveStep step;
  const plat::HRESULT hr = SaveInBatch(&step);
  FinishSave(step, plat::SUCCEEDED(hr));
  return hr;
}

plat::HRESULT CSettingsRecord::SaveInBatch(SaveStep* step) {
  // Also called from the destructors: nothing may leave it.
  const plat::HRESULT hr = plat::Guarded(plat::E_OUTOFMEMORY, plat::E_FAIL, [&]() -> plat::HRESULT {
    // The catalog's lock is held from the re-read to the write: another program's save cannot
    // come in between and be overwritten with what was read before it.
    if (!database_) return plat::E_POINTER;
    CatalogBatch batch(database_.Get());
    if (plat::FAILED(batch.Begun())) return batch.Begun();
    // The batch's end is the write that makes the save last; its failure is the save's.
    return batch.Finish(SaveOpenRecord(step));
  });
  if (plat::FAILED(hr)) qCDebug(lcApi) << "record save failed" << Qt::hex << static_cast<plat::DWORD>(hr);
  return hr;
}

plat::HRESULT CSettingsRecord::SaveOpenRecord(SaveStep* step) {
  CRecordJournal* journal = Journal();
  if (!journal) return record_->Save();
  // The settings as the catalog holds them now: another program may have saved them since they
  // were read here.
  plat::ComPtr<tarvik::ICatalogRecord> stored;
  plat::HRESULT hr = database_->GetRecord(kSettingsRecordKind, 0, 0, stored.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  if (!stored) return plat::E_UNEXPECTED;
  if (journal->HasChanges()) {
    hr = journal->ApplyTo(stored.Get());
    if (plat::FAILED(hr)) return hr;
    hr = stored->Save();
    if (plat::FAILED(hr)) return hr;
  } else {
    // Nothing differs from what was read: the catalog's file is left as it is.
    hr = plat::S_FALSE;
  }
  step->stored = std::move(stored);
  return hr;
}

void CSettingsRecord::FinishSave(const SaveStep& step, bool stored) {
  CRecordJournal* journal = Journal();
  // Not stored: every note stays, and the next commit writes them into what the catalog holds then.
  if (!stored || !journal) return;
  ++epoch_;
  // The accessor goes on from the record as it is stored now.
  if (step.stored)
    journal->Rebase(step.stored);
  else if (step.spent)
    journal->Forget();
}

// ---- CCommitBatch ----

CCommitBatch::CCommitBatch(tarvik::ICatalogDatabase* database) : database_(database) {
  begun_ = database_ ? database_->BeginBatch() : plat::E_POINTER;
  if (plat::FAILED(begun_)) result_ = begun_;
}

CCommitBatch::~CCommitBatch() { (void)Finish(); }

plat::HRESULT CCommitBatch::Commit(CSettingsRecord* accessor) {
  if (!accessor || !accessor->HasOpenRecord() || accessor->IsReadOnly()) return plat::S_FALSE;
  if (plat::FAILED(begun_) || finished_) return begun_;
  accessor->OnBeforeCommit();
  Entry entry{accessor, {}, plat::S_OK};
  entry.hr = accessor->SaveInBatch(&entry.step);
  if (plat::FAILED(entry.hr) && plat::SUCCEEDED(result_)) {
    result_ = entry.hr;
    // Kept for Finish, which answers this failure after more calls; the caller sees it now too.
    (void)plat::GetErrorInfo(0, resultCause_.ReleaseAndGetAddressOf());
    (void)plat::SetErrorInfo(0, resultCause_.Get());
  }
  const plat::HRESULT hr = entry.hr;
  entries_.push_back(std::move(entry));
  return hr;
}

plat::HRESULT CCommitBatch::Finish() {
  if (finished_) return result_;
  finished_ = true;
  if (plat::FAILED(begun_)) return result_;
  const plat::HRESULT ended = database_->EndBatch();
  if (plat::FAILED(ended) && plat::SUCCEEDED(result_)) {
    result_ = ended;
    (void)plat::GetErrorInfo(0, resultCause_.ReleaseAndGetAddressOf());
  }
  // Only a batch that reached the file stored anything; a failed end keeps every accessor's notes.
  for (Entry& e : entries_) e.accessor->FinishSave(e.step, plat::SUCCEEDED(e.hr) && plat::SUCCEEDED(ended));
  entries_.clear();
  if (plat::FAILED(result_)) qCDebug(lcApi) << "commit batch failed" << Qt::hex << static_cast<plat::DWORD>(result_);
  (void)plat::SetErrorInfo(0, plat::FAILED(result_) ? resultCause_.Get() : nullptr);
  return result_;
}

void CSettingsRecord::JournalOpenRecord() {
  journal_ = nullptr;
  if (readOnly_ || !record_) return;
  // Every write from now on is noted, so that a commit can carry only the changes.
  plat::ComPtr<CRecordJournal> journal =
      CRecordJournal::Make(record_, CRecordJournal::Findable::kNo, CRecordJournal::Pictures::kWrittenThrough);
  journal->CountChangesIn(changesNoted_);
  journal_ = journal.Get();
  record_ = std::move(journal);
}

CRecordJournal* CSettingsRecord::Journal() const {
  return record_ && journal_ && record_.Get() == static_cast<tarvik::ICatalogRecord*>(journal_) ? journal_ : nullptr;
}

bool CSettingsRecord::HasUnsavedChanges() const {
  const CRecordJournal* journal = Journal();
  return journal && journal->HasChanges();
}

void CSettingsRecord::Discard() {
  if (record_) ++epoch_;
  record_.Reset();
  journal_ = nullptr;
}

CSettingsRecord::WriteMark CSettingsRecord::Mark() const {
  WriteMark mark;
  mark.open = HasOpenRecord();
  mark.epoch = epoch_;
  if (CRecordJournal* journal = Journal()) mark.notes = journal->Mark();
  return mark;
}

void CSettingsRecord::RollBackTo(const WriteMark& mark) {
  if (!record_ || mark.epoch != epoch_) return;
  CRecordJournal* journal = Journal();
  if (!mark.open || !journal || !mark.notes) {
    // Opened since the mark (or not journaled): all it holds beyond the catalog came since then.
    if (!readOnly_) Discard();
    return;
  }
  const plat::HRESULT hr = journal->RollBackTo(*std::static_pointer_cast<const CRecordJournal::Snapshot>(mark.notes));
  if (plat::FAILED(hr)) qCWarning(lcApi) << "taking writes back failed" << Qt::hex << static_cast<plat::DWORD>(hr);
}

tarvik::ICatalogDatabase* CSettingsRecord::GetDatabase(plat::BOOL addRef) const {
  if (addRef && database_) database_->AddRef();
  return database_.Get();
}

tarvik::ICatalogRecord* CSettingsRecord::GetRecord(plat::BOOL addRef) {
  OpenRecord();
  if (addRef && record_) record_->AddRef();
  return record_.Get();
}

void CSettingsRecord::OpenRecord() {
  if (record_) return;
  journal_ = nullptr;
  if (!database_ ||
      plat::FAILED(database_->GetRecord(kSettingsRecordKind, 0, 0, record_.ReleaseAndGetAddressOf())) || !record_) {
    record_.Reset();
    RaiseDatabaseError(database_.Get(), 0);
  }
  JournalOpenRecord();
}

void CSettingsRecord::OnBeforeCommit() {}
void CSettingsRecord::MakeVisible() {}

bool CSettingsRecord::SettingCode(const char* section, const char* key, plat::DWORD* code) {
  const std::string_view s = section ? section : "";
  const std::string_view k = key ? key : "";
  if (s.size() + 1 + k.size() > kMaxSettingNameLength) {
    qCWarning(lcApi) << "setting name too long:" << s.size() + 1 + k.size() << "characters, section"
                     << QByteArray(s.data(), static_cast<int>(std::min<std::size_t>(s.size(), 64)));
    return false;
  }
  std::string joined;
  joined.reserve(s.size() + 1 + k.size());
  joined.append(s).append(1, '\\').append(k);
  *code = HashFieldName(std::string_view(joined));
  return true;
}

int CSettingsRecord::GetSettingInt(const char* section, const char* key, int defaultValue) {
  plat::DWORD code = 0;
  if (!SettingCode(section, key, &code)) return defaultValue;
  return GetFieldInt(code, 0, defaultValue);
}

void CSettingsRecord::SetSettingInt(const char* section, const char* key, int value) {
  plat::DWORD code = 0;
  if (SettingCode(section, key, &code)) SetFieldInt(code, 0, value);
}

std::string& CSettingsRecord::GetSettingString(std::string* out, const char* section, const char* key,
                                               const char* defaultText) {
  plat::DWORD code = 0;
  if (!SettingCode(section, key, &code)) return *out = defaultText ? defaultText : "";
  return GetFieldString(out, code, 0, defaultText);
}

void CSettingsRecord::SetSettingString(const char* section, const char* key, const char* text) {
  plat::DWORD code = 0;
  if (SettingCode(section, key, &code)) SetFieldString(code, 0, text);
}

plat::HRESULT CSettingsRecord::SetSettingBinary(const char* section, const char* key, int length,
                                                const void* bytes) {
  plat::DWORD code = 0;
  if (!SettingCode(section, key, &code)) return plat::E_INVALIDARG;
  OpenRecord();
  return plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&] { return detail::WriteFieldBytes(record_.Get(), code, 0, length, bytes); });
}

plat::HRESULT CSettingsRecord::GetSettingBinary(const char* section, const char* key, plat::UINT* length,
                                                void** bytes) {
  if (length) *length = 0;
  if (bytes) *bytes = nullptr;
  plat::DWORD code = 0;
  if (!SettingCode(section, key, &code)) return plat::S_OK;
  OpenRecord();
  return detail::ReadFieldBytes(record_.Get(), code, 0, length, bytes);
}

int CSettingsRecord::GetNamedInt(const char* name, int defaultValue) {
  return GetFieldInt(HashFieldName(name), 0, defaultValue);
}

void CSettingsRecord::SetNamedInt(const char* name, int value) { SetFieldInt(HashFieldName(name), 0, value); }

std::string& CSettingsRecord::GetNamedString(std::string* out, const char* name, const char* defaultText) {
  return GetFieldString(out, HashFieldName(name), 0, defaultText);
}

void CSettingsRecord::SetNamedString(const char* name, const char* text) {
  SetFieldString(HashFieldName(name), 0, text);
}

plat::HRESULT CSettingsRecord::GetNamedBinary(const char* name, plat::UINT* length, void** bytes) {
  OpenRecord();
  return detail::ReadFieldBytes(record_.Get(), HashFieldName(name), 0, length, bytes);
}

plat::HRESULT CSettingsRecord::SetNamedBinary(const char* name, int length, const void* bytes) {
  OpenRecord();
  return plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&] { return detail::WriteFieldBytes(record_.Get(), HashFieldName(name), 0, length, bytes); });
}

int CSettingsRecord::GetFieldInt(plat::DWORD code, int index, int defaultValue) {
  OpenRecord();
  int value = 0;
  return detail::ReadFieldInt(record_.Get(), code, index, &value) ? value : defaultValue;
}

void CSettingsRecord::SetFieldInt(plat::DWORD code, int index, int value) {
  OpenRecord();
  const plat::HRESULT hr = detail::WriteFieldInt(record_.Get(), code, index, value);
  if (plat::FAILED(hr)) qCDebug(lcApi) << "field" << Qt::hex << code << "not set:" << static_cast<plat::DWORD>(hr);
}

std::string& CSettingsRecord::GetFieldString(std::string* out, plat::DWORD code, int index,
                                             const char* defaultText) {
  OpenRecord();
  if (!detail::ReadFieldText(record_.Get(), code, index, out)) *out = defaultText ? defaultText : "";
  return *out;
}

void CSettingsRecord::SetFieldString(plat::DWORD code, int index, const char* text) {
  OpenRecord();
  const plat::HRESULT hr = detail::WriteFieldText(record_.Get(), code, index, text);
  if (plat::FAILED(hr)) qCDebug(lcApi) << "field" << Qt::hex << code << "not set:" << static_cast<plat::DWORD>(hr);
}

plat::HRESULT CSettingsRecord::SetFieldVariant(plat::DWORD code, int index, const plat::VARIANT* value) {
  OpenRecord();
  return record_->SetField(code, index, value);
}

// ---- CDiscRecord ----

CDiscRecord::CDiscRecord(tarvik::ICatalogDatabase* database, plat::DWORD recordId, plat::BOOL readOnly)
    : CSettingsRecord(database, readOnly), recordId_(recordId) {}

CDiscRecord::~CDiscRecord() {
  // The base destructor's Close would save the whole record as read: only the changes go, here.
  if (record_ && !readOnly_) {
    visibilityStep_ = false;
    SaveStep step;
    // Nothing leaves SaveInBatch; a failure was logged, and the record stays as the catalog holds it.
    (void)SaveInBatch(&step);
  }
  record_.Reset();
}

void CDiscRecord::OpenRecord() {
  if (record_) return;
  plat::HRESULT hr = plat::E_POINTER;
  if (database_) hr = database_->GetRecord(kAlbumRecordKind, recordId_, 0, record_.ReleaseAndGetAddressOf());
  if (plat::SUCCEEDED(hr)) {
    createdHere_ = plat::FALSE;
  } else if (hr == plat::VLM_E_RECORD_NOT_FOUND &&
             plat::SUCCEEDED(database_->CreateRecord(kAlbumRecordKind, recordId_, record_.ReleaseAndGetAddressOf()))) {
    createdHere_ = plat::TRUE;
  } else {
    record_.Reset();
    RaiseDatabaseError(database_.Get(), recordId_);
  }
  storedHere_ = false;
  JournalOpenRecord();
}

plat::HRESULT CDiscRecord::SaveOpenRecord(SaveStep* step) {
  createdBefore_ = createdHere_;
  storedBefore_ = storedHere_;
  return SaveChanges(visibilityStep_, step);
}

void CDiscRecord::FinishSave(const SaveStep& step, bool stored) {
  if (!stored) {
    // What this save decided about the album is decided again by the next one.
    createdHere_ = createdBefore_;
    storedHere_ = storedBefore_;
    return;
  }
  if ((step.stored || step.spent) && createdHere_) storedHere_ = true;
  CSettingsRecord::FinishSave(step, stored);
}

plat::HRESULT CDiscRecord::SaveChanges(bool visibilityStep, SaveStep* step) {
  CRecordJournal* journal = Journal();
  if (!journal) return record_->Save();
  plat::ComPtr<tarvik::ICatalogRecord> stored;
  plat::HRESULT hr = database_->GetRecord(kAlbumRecordKind, recordId_, 0, stored.ReleaseAndGetAddressOf());
  if (hr == plat::VLM_E_RECORD_NOT_FOUND) {
    if (createdHere_ && !storedHere_) {
      // This accessor's own new record, still the only one: it is saved as it was made here (the
      // visibility step, when asked for, already ran on it).
      hr = journal->Save();
      if (plat::SUCCEEDED(hr)) step->spent = true;
      return hr;
    }
    // Deleted by another program since it was read: the old contents do not come back.
    if (!journal->HasChanges()) {
      qCDebug(lcApi) << "album" << Qt::hex << recordId_ << "was deleted meanwhile: nothing to save";
      return plat::S_FALSE;
    }
    hr = database_->CreateRecord(kAlbumRecordKind, recordId_, stored.ReleaseAndGetAddressOf());
    if (plat::FAILED(hr)) return hr;
    qCDebug(lcApi) << "album" << Qt::hex << recordId_ << "was deleted meanwhile: only the changes are saved";
    createdHere_ = plat::TRUE;
    storedHere_ = false;
    // A new record's header tells no visibility yet: the step decides it whatever the caller asked.
    visibilityStep = true;
  } else if (plat::FAILED(hr)) {
    return hr;
  } else if (!stored) {
    return plat::E_UNEXPECTED;
  } else if (createdHere_ && !storedHere_) {
    // Another program stored an album of this id meanwhile: it is found, not made here.
    createdHere_ = plat::FALSE;
  }
  hr = journal->ApplyTo(stored.Get());
  if (plat::FAILED(hr)) return hr;
  if (visibilityStep) ApplyVisibility(stored.Get());
  hr = stored->Save();
  if (plat::FAILED(hr)) return hr;
  step->stored = std::move(stored);
  return hr;
}

void CDiscRecord::OnBeforeCommit() { ApplyVisibility(record_.Get()); }

void CDiscRecord::ApplyVisibility(tarvik::ICatalogRecord* record) {
  bool hide = false;
  if (createdHere_ && !keepVisible_) {
    hide = true;
  } else if (!createdHere_ && keepVisible_) {
    hide = false;
  } else {
    return;
  }
  tarvik::RecordHeader header{};
  if (!record || plat::FAILED(record->GetHeader(&header))) return;
  if (hide)
    header.flags |= tarvik::kRecordFlagHidden;
  else
    header.flags &= ~tarvik::kRecordFlagHidden;
  record->SetHeader(&header);
}

void CDiscRecord::MakeVisible() { keepVisible_ = plat::TRUE; }

// ---- CRecordRef ----

std::string& CRecordRef::GetText(std::string* out, plat::DWORD code, int index, const char* defaultText) const {
  if (!detail::ReadFieldText(record.Get(), code, index, out)) *out = defaultText ? defaultText : "";
  return *out;
}

int CRecordRef::GetInt(plat::DWORD code, int index, int defaultValue) const {
  int value = 0;
  return detail::ReadFieldInt(record.Get(), code, index, &value) ? value : defaultValue;
}

void CRecordRef::SetInt(plat::DWORD code, int index, int value) const {
  if (record) detail::WriteFieldInt(record.Get(), code, index, value);
}

void CRecordRef::SetText(plat::DWORD code, int index, const char* text) const {
  if (record) detail::WriteFieldText(record.Get(), code, index, text);
}

}  // namespace vlmapi
