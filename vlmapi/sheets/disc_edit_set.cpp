#include "vlmapi/disc_edit_set.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cstdio>

#include "plat/com/error_info.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "appservices/catalog_batch.h"
#include "sheets/record_journal.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/error_text.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/date_format.h"

Q_LOGGING_CATEGORY(lcEditSet, "vlm.sheets.editset", QtWarningMsg)

namespace vlmapi {

namespace {

constexpr plat::HRESULT kRecordNotFound = static_cast<plat::HRESULT>(0x8CB00001);

// The recording texts and the other per-track texts that are not custom fields.
constexpr std::array<plat::DWORD, 11> kPerTrackTexts = {
    0xCA112658, 0x1451944B, 0xEAF021A0, 0x11217F83, 0x002FF78A, 0x0C55F021,
    0xC9518137, 0x6172051F, 0x89C62DD4, 0xE9CF9E64, 0xD3AE945B,
};
constexpr std::array<plat::DWORD, 11> kPerTrackInts = {
    0x002B7B10, 0x002C1FF9, 0xC56DF72C, 0xDEB64CC6, 0xCBD645B2, 0x6A4F00A5,
    0x9113AB3D, 0x45B0BCC6, 0x18016A4C, 0x81E935E5, 0xCE01C40B,
};

bool Contains(const auto& codes, plat::DWORD code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Custom fields by their index range: texts 0..9, check boxes 10..19, memos 20..24, dates 25..29.
bool IsCustomInRange(plat::DWORD code, int first, int last) {
  // GetCustomFieldIndex answers 0 for codes that are no custom field, so look the codes up.
  for (int i = first; i <= last; ++i)
    if (code != 0 && GetCustomFieldCode(static_cast<plat::UINT>(i)) == code) return true;
  return false;
}

// The disc flag that says the tracks carry their own names for artist and composer; 0 otherwise.
plat::DWORD AltFlag(plat::DWORD code) {
  if (code == kFieldArtist) return kFieldVariousArtists;
  if (code == kFieldComposer) return kFieldVariousComposers;
  return 0;
}

// The tracks the per-track rules walk: 1..trackcount, none when the count is out of range.
int TrackCountOf(const CRecordRef* record) {
  if (!record) return 0;
  const int n = record->GetInt(kFieldTrackCount, 0, 0);
  return (n >= 1 && n <= kMaxEditTracks) ? n : 0;
}

std::string ReadText(const CRecordRef* record, plat::DWORD code, int index, const char* defaultText) {
  std::string out;
  if (record) return record->GetText(&out, code, index, defaultText);
  return defaultText ? defaultText : "";
}

int ReadInt(const CRecordRef* record, plat::DWORD code, int index, int defaultValue) {
  return record ? record->GetInt(code, index, defaultValue) : defaultValue;
}

// Collects values and answers whether they all agree.
template <class T>
class Agreement {
 public:
  // FALSE once a value differs from the first one.
  bool Add(const T& value) {
    if (!seen_) {
      seen_ = true;
      value_ = value;
      return true;
    }
    if (value != value_) differ_ = true;
    return !differ_;
  }
  bool Seen() const { return seen_; }
  bool Differ() const { return differ_; }
  const T& Value() const { return value_; }

 private:
  bool seen_ = false;
  bool differ_ = false;
  T value_{};
};

}  // namespace

bool IsPerTrackTextField(plat::DWORD code) {
  return Contains(kPerTrackTexts, code) || IsCustomInRange(code, 0, 9) || IsCustomInRange(code, 20, 24);
}

bool IsPerTrackIntField(plat::DWORD code) {
  return Contains(kPerTrackInts, code) || IsCustomInRange(code, 10, 19) || IsCustomInRange(code, 25, 29);
}

int IsClassicalLayout(CSettingsRecord* settings, const CRecordRef* record) {
  const int layout = ReadInt(record, kFieldClassicalLayout, 0, -1);
  if (layout != -1) return layout;
  if (settings) {
    const int initial = settings->GetNamedInt("init_layout", -1);
    if (initial != -1) return initial;
  }
  const QString category = QString::fromStdString(ReadText(record, kFieldCategory, 0, ""));
  return category.compare(QStringLiteral("classical"), Qt::CaseInsensitive) == 0 ? 1 : 0;
}

std::string& GetVolumeSetKey(std::string* out, const CRecordRef* record) {
  *out = ReadText(record, kFieldArtist, 0, "") + "|" + ReadText(record, kFieldComposer, 0, "") + "|" +
         ReadText(record, kFieldTitle, 0, "") + "|" + ReadText(record, kFieldFormat, 0, "");
  return *out;
}

plat::BOOL IsDifferentDay(std::time_t a, std::time_t b) {
  std::tm ta{};
  std::tm tb{};
  // A time the C library cannot break down counts as its own day.
  if (!localtime_r(&a, &ta) || !localtime_r(&b, &tb)) return a != b ? plat::TRUE : plat::FALSE;
  return (ta.tm_mday != tb.tm_mday || ta.tm_mon != tb.tm_mon || ta.tm_year != tb.tm_year) ? plat::TRUE : plat::FALSE;
}

// ---- life ----------------------------------------------------------------------------------------

CDiscEditSet::CDiscEditSet() = default;

CDiscEditSet::~CDiscEditSet() { Free(); }

void CDiscEditSet::Init(int recordCount, CRecordRef** records, int selectionCount, const TrackRef* selection) {
  Free();
  const int count = (records && recordCount > 0) ? recordCount : 0;
  records_.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) records_.emplace_back(records[i]);
  dirty_.assign(records_.size(), 0);
  ratingChanged_.assign(records_.size(), 0);
  // One whole-disc entry is no selection.
  const bool wholeDisc = selectionCount == 1 && selection && selection[0].track == -1;
  if (selection && selectionCount > 0 && !wholeDisc) selection_.assign(selection, selection + selectionCount);
  modified_ = plat::FALSE;
  lastError_ = plat::S_OK;
  lastCause_ = plat::S_OK;
  lastErrorRecord_ = -1;
  namesOnlyFailed_ = false;
  marker_ = plat::LoadString(IDS_VALUES_DIFFER);
  NoteStoredRecords();
  AdoptRecords();
}

void CDiscEditSet::Free() {
  records_.clear();
  dirty_.clear();
  ratingChanged_.clear();
  storedAtInit_.clear();
  selection_.clear();
}

void CDiscEditSet::SetDatabase(tarvik::ICatalogDatabase* database) {
  database_ = plat::ComPtr<tarvik::ICatalogDatabase>(database);
  NoteStoredRecords();
  AdoptRecords();
}

plat::BOOL CDiscEditSet::IsCatalogReadOnly() const {
  plat::BOOL readOnly = plat::FALSE;
  if (!database_ || plat::FAILED(database_->IsReadOnly(&readOnly))) return plat::FALSE;
  return readOnly ? plat::TRUE : plat::FALSE;
}

void CDiscEditSet::NoteStoredRecords() {
  storedAtInit_.assign(records_.size(), false);
  if (!database_) return;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!records_[i]) continue;
    plat::ComPtr<tarvik::ICatalogRecord> probe;
    storedAtInit_[i] = database_->GetRecord(kAlbumRecordKind, records_[i]->id, 0, probe.ReleaseAndGetAddressOf()) ==
                       plat::S_OK;
  }
}

// The set edits its own copy of each record behind a journal of what it writes: the host's record
// stays as it was until a commit, and a commit carries only the changed fields into the record as
// the catalog holds it then. A record that cannot be copied is edited in place, still journaled.
void CDiscEditSet::AdoptRecords() {
  if (!database_) return;
  for (const auto& ref : records_) {
    if (!ref || !ref->record || CRecordJournal::Of(ref->record.Get())) continue;
    plat::ComPtr<tarvik::ICatalogRecord> copy;
    tarvik::RecordHeader header{};
    const bool copied =
        plat::SUCCEEDED(database_->CreateRecord(kAlbumRecordKind, ref->id, copy.ReleaseAndGetAddressOf())) && copy &&
        plat::SUCCEEDED(copy->CopyFrom(ref->record.Get(), 0)) && plat::SUCCEEDED(ref->record->GetHeader(&header)) &&
        plat::SUCCEEDED(copy->SetHeader(&header));
    if (!copied) qCInfo(lcEditSet) << "record" << Qt::hex << ref->id << "is edited in place: no copy could be made";
    ref->record = CRecordJournal::Make(copied ? copy : ref->record);
  }
}

// ---- what is edited ------------------------------------------------------------------------------

CRecordRef* CDiscEditSet::GetRecord(int index) const {
  if (index < 0 || index >= GetRecordCount()) return nullptr;
  return records_[static_cast<std::size_t>(index)].get();
}

int CDiscEditSet::GetSingleTrack() const { return selection_.size() == 1 ? selection_[0].track : -1; }

plat::BOOL CDiscEditSet::IsVolumeSet() const {
  if (records_.size() < 2) return plat::FALSE;
  QString firstKey;
  int firstCount = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const CRecordRef* record = records_[i].get();
    const int n = ReadInt(record, kFieldDiscsInSet, 0, 1);
    if (n < 2 || n > 256) return plat::FALSE;
    std::string key;
    GetVolumeSetKey(&key, record);
    const QString wide = QString::fromStdString(key);
    if (i == 0) {
      firstKey = wide;
      firstCount = n;
    } else if (n != firstCount || wide.compare(firstKey, Qt::CaseInsensitive) != 0) {
      return plat::FALSE;
    }
  }
  return plat::TRUE;
}

// Calls visit(recordIndex, record, fieldIndex) for every track of every record; stops when visit
// answers false.
template <class Visit>
void CDiscEditSet::ForEachTrack(Visit&& visit) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const CRecordRef* record = records_[i].get();
    const int tracks = TrackCountOf(record);
    for (int n = 1; n <= tracks; ++n)
      if (!visit(static_cast<int>(i), record, n)) return;
  }
}

// ---- reading -------------------------------------------------------------------------------------

std::string& CDiscEditSet::GetText(std::string* out, plat::DWORD code, const char* defaultText) const {
  Agreement<std::string> values;
  if (IsTrackMode()) {
    const plat::DWORD alt = AltFlag(code);
    for (const TrackRef& t : selection_) {
      const CRecordRef* record = GetRecord(t.recordIndex);
      std::string value = ReadText(record, code, t.track + 1, defaultText);
      // A track without its own name shows the disc's, unless the disc says its tracks have their own.
      if (value.empty() && alt && ReadInt(record, alt, 0, 0) == 0) value = ReadText(record, code, 0, defaultText);
      if (!values.Add(value)) break;
    }
  } else if (IsPerTrackTextField(code)) {
    ForEachTrack([&](int, const CRecordRef* record, int n) { return values.Add(ReadText(record, code, n, defaultText)); });
    if (!values.Seen()) {
      out->clear();
      return *out;
    }
  } else {
    for (const auto& record : records_)
      if (!values.Add(ReadText(record.get(), code, 0, defaultText))) break;
    if (!values.Seen()) {
      *out = defaultText ? defaultText : "";
      return *out;
    }
  }
  *out = values.Differ() ? marker_ : values.Value();
  return *out;
}

int CDiscEditSet::GetInt(plat::DWORD code, int defaultValue, int differentValue, CSettingsRecord* settings) const {
  Agreement<int> values;
  if (IsTrackMode()) {
    for (const TrackRef& t : selection_)
      if (!values.Add(ReadInt(GetRecord(t.recordIndex), code, t.track + 1, defaultValue))) break;
  } else if (IsPerTrackIntField(code)) {
    ForEachTrack([&](int, const CRecordRef* record, int n) { return values.Add(ReadInt(record, code, n, defaultValue)); });
  } else if (code == kFieldClassicalLayout) {
    for (const auto& record : records_)
      if (!values.Add(IsClassicalLayout(settings, record.get()))) break;
  } else {
    for (const auto& record : records_)
      if (!values.Add(ReadInt(record.get(), code, 0, defaultValue))) break;
  }
  if (!values.Seen()) return defaultValue;
  return values.Differ() ? differentValue : values.Value();
}

// ---- writing -------------------------------------------------------------------------------------

void CDiscEditSet::MarkDirty(int index) {
  if (index >= 0 && index < GetRecordCount()) dirty_[static_cast<std::size_t>(index)] = 1;
}

void CDiscEditSet::SetText(plat::DWORD code, const char* text) {
  const std::string value = text ? text : "";
  const bool marker = value == marker_;
  if (IsTrackMode()) {
    if (marker) return;
    const plat::DWORD alt = AltFlag(code);
    for (const TrackRef& t : selection_) {
      const CRecordRef* record = GetRecord(t.recordIndex);
      if (!record) continue;
      std::string stored = value;
      // The disc's own name stored for a track is stored as none: the track inherits it.
      if (alt && !value.empty() && ReadInt(record, alt, 0, 0) == 0 && value == ReadText(record, code, 0, ""))
        stored.clear();
      if (ReadText(record, code, t.track + 1, "") != stored) {
        record->SetText(code, t.track + 1, stored.c_str());
        MarkDirty(t.recordIndex);
      }
    }
  } else if (IsPerTrackTextField(code)) {
    if (marker) return;
    ForEachTrack([&](int i, const CRecordRef* record, int n) {
      if (ReadText(record, code, n, "") != value) {
        record->SetText(code, n, value.c_str());
        MarkDirty(i);
      }
      return true;
    });
  } else if (records_.size() == 1) {
    // One record is always written and saved, so that saving it also makes it visible.
    if (records_[0]) records_[0]->SetText(code, 0, value.c_str());
    MarkDirty(0);
  } else {
    if (marker) return;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const CRecordRef* record = records_[i].get();
      if (!record || ReadText(record, code, 0, "") == value) continue;
      record->SetText(code, 0, value.c_str());
      MarkDirty(static_cast<int>(i));
    }
  }
}

void CDiscEditSet::SetInt(plat::DWORD code, int value, int differentValue) {
  if (IsTrackMode()) {
    if (value == differentValue) return;
    for (const TrackRef& t : selection_) {
      const CRecordRef* record = GetRecord(t.recordIndex);
      if (!record || ReadInt(record, code, t.track + 1, 0) == value) continue;
      record->SetInt(code, t.track + 1, value);
      MarkDirty(t.recordIndex);
    }
    return;
  }
  if (IsPerTrackIntField(code)) {
    if (value == differentValue) return;
    ForEachTrack([&](int i, const CRecordRef* record, int n) {
      if (ReadInt(record, code, n, 0) != value) {
        record->SetInt(code, n, value);
        MarkDirty(i);
      }
      return true;
    });
    return;
  }
  const bool several = records_.size() > 1;
  if (several && value == differentValue) return;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const CRecordRef* record = records_[i].get();
    const int current = ReadInt(record, code, 0, code == kFieldInCollection ? 1 : 0);
    if (code == kFieldDateAdded && !IsDifferentDay(vlmimg::TimeOfSecondsField(static_cast<std::int32_t>(current)),
                                                   vlmimg::TimeOfSecondsField(static_cast<std::int32_t>(value))))
      continue;
    // One record becomes dirty even when the value did not change; several only where it differs.
    // A value that did not change is not written again: a field the record lacks stays missing.
    if (several && current == value) continue;
    if (record && current != value) record->SetInt(code, 0, value);
    MarkDirty(static_cast<int>(i));
    if (code == kFieldRating) ratingChanged_[i] = 1;
  }
}

// ---- flags ---------------------------------------------------------------------------------------

plat::BOOL CDiscEditSet::IsDirty(int index) const {
  return (index >= 0 && index < GetRecordCount() && dirty_[static_cast<std::size_t>(index)]) ? plat::TRUE : plat::FALSE;
}

void CDiscEditSet::SetDirty(int index) { MarkDirty(index); }

plat::BOOL CDiscEditSet::IsAnyDirty() const {
  return std::any_of(dirty_.begin(), dirty_.end(), [](std::int32_t d) { return d != 0; }) ? plat::TRUE : plat::FALSE;
}

plat::BOOL CDiscEditSet::IsRatingChanged(int index) const {
  return (index >= 0 && index < GetRecordCount() && ratingChanged_[static_cast<std::size_t>(index)]) ? plat::TRUE
                                                                                                     : plat::FALSE;
}

// ---- commit --------------------------------------------------------------------------------------

plat::HRESULT CDiscEditSet::CheckStillStored(int index) const {
  const auto i = static_cast<std::size_t>(index);
  if (!database_ || !storedAtInit_[i] || !records_[i]) return plat::S_OK;
  plat::ComPtr<tarvik::ICatalogRecord> probe;
  const plat::HRESULT hr = database_->GetRecord(kAlbumRecordKind, records_[i]->id, 0, probe.ReleaseAndGetAddressOf());
  // Other failures to look are left to the save, which meets the same catalog.
  return hr == kRecordNotFound ? kRecordNotFound : plat::S_OK;
}

// Makes a hidden record visible and saves it. A failed save puts the hidden bit back, so that the
// record object is as the user left it.
plat::HRESULT CDiscEditSet::SaveRecord(int index) {
  tarvik::ICatalogRecord* record = records_[static_cast<std::size_t>(index)]->record.Get();
  if (!record) return plat::S_OK;
  tarvik::RecordHeader header{};
  const bool hidden = plat::SUCCEEDED(record->GetHeader(&header)) && (header.flags & tarvik::kRecordFlagHidden);
  if (hidden) {
    tarvik::RecordHeader visible = header;
    visible.flags &= ~tarvik::kRecordFlagHidden;
    const plat::HRESULT hr = record->SetHeader(&visible);
    if (plat::FAILED(hr)) return hr;
  }
  const plat::HRESULT hr = record->Save();
  if (plat::FAILED(hr) && hidden) record->SetHeader(&header);
  return hr;
}

void CDiscEditSet::SendRatingReports(CSettingsRecord* settings) {
  auto* app = dynamic_cast<CLangEnabledApp*>(GetHostApp());
  int sent = 0;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!ratingChanged_[i]) continue;
    if (++sent <= kMaxRatingReportsPerCommit && app && records_[i]) app->ReportRating(settings, records_[i].get());
  }
}

void CDiscEditSet::ClearFlags() {
  std::fill(dirty_.begin(), dirty_.end(), 0);
  std::fill(ratingChanged_.begin(), ratingChanged_.end(), 0);
  modified_ = plat::FALSE;
}

// Saves one dirty record. A record the catalog held when the set was given it is read again and
// only the fields changed in the sheet are written into it, so that what another program stored
// meanwhile in the other fields stands; a record without a journal, or one not stored yet, is
// saved as the set holds it. *stored receives the record that was saved when it is not the set's.
// The look at the catalog and the write are inside one batch of it (one hold of its lock), so
// that another program's save cannot come in between; the batch nests into the sheet's own.
plat::HRESULT CDiscEditSet::SaveOne(int index, plat::ComPtr<tarvik::ICatalogRecord>* stored) {
  CatalogBatch batch(database_.Get());
  if (plat::FAILED(batch.Begun())) return batch.Begun();
  return batch.Finish(SaveOneLocked(index, stored));
}

plat::HRESULT CDiscEditSet::SaveOneLocked(int index, plat::ComPtr<tarvik::ICatalogRecord>* stored) {
  const auto i = static_cast<std::size_t>(index);
  CRecordJournal* journal = CRecordJournal::Of(records_[i]->record.Get());
  if (!journal || !database_ || !storedAtInit_[i]) {
    const plat::HRESULT hr = CheckStillStored(index);
    return plat::SUCCEEDED(hr) ? SaveRecord(index) : hr;
  }
  plat::ComPtr<tarvik::ICatalogRecord> current;
  plat::HRESULT hr = database_->GetRecord(kAlbumRecordKind, records_[i]->id, 0, current.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  if (!current) return plat::E_UNEXPECTED;
  // Saving a record makes it visible, even when nothing in it changed.
  tarvik::RecordHeader header{};
  const bool hidden = plat::SUCCEEDED(current->GetHeader(&header)) && (header.flags & tarvik::kRecordFlagHidden);
  if (journal->HasChanges() || hidden) {
    hr = journal->ApplyTo(current.Get());
    if (plat::SUCCEEDED(hr) && hidden) {
      header.flags &= ~tarvik::kRecordFlagHidden;
      hr = current->SetHeader(&header);
    }
    if (plat::SUCCEEDED(hr)) hr = current->Save();
    if (plat::FAILED(hr)) return hr;
  }
  *stored = std::move(current);
  return plat::S_OK;
}

// Saves every dirty record in order; stops at the first one that fails and notes why. The records
// saved are listed in *saved, with the record that reached the catalog where it is another.
bool CDiscEditSet::SaveDirtyRecords(std::vector<SavedRecord>* saved) {
  for (int i = 0; i < GetRecordCount(); ++i) {
    if (!dirty_[static_cast<std::size_t>(i)] || !records_[static_cast<std::size_t>(i)]) continue;
    SavedRecord done{i, {}};
    const plat::HRESULT hr = SaveOne(i, &done.stored);
    if (plat::FAILED(hr)) {
      qCWarning(lcEditSet) << "commit: record" << Qt::hex << records_[static_cast<std::size_t>(i)]->id
                           << "not saved, code" << static_cast<plat::DWORD>(hr);
      lastError_ = hr;
      lastCause_ = plat::TakeErrorCause(hr);
      lastErrorRecord_ = i;
      return false;
    }
    saved->push_back(std::move(done));
  }
  return true;
}

// Records whose saves reached the file: the set goes on from what the catalog holds now, and their
// notes are spent.
void CDiscEditSet::KeepSaved(const std::vector<SavedRecord>& saved) {
  for (const SavedRecord& done : saved) {
    const auto i = static_cast<std::size_t>(done.index);
    CRecordJournal* journal = CRecordJournal::Of(records_[i]->record.Get());
    if (!journal) continue;
    if (done.stored) {
      journal->Rebase(done.stored);
    } else {
      journal->Forget();
      if (database_) storedAtInit_[i] = true;
    }
  }
}

void CDiscEditSet::BeginCommit() {
  lastError_ = plat::S_OK;
  lastCause_ = plat::S_OK;
  lastErrorRecord_ = -1;
  namesOnlyFailed_ = false;
  OnBeforeCommit();
}

void CDiscEditSet::NoteCommitFailure(plat::HRESULT hr, plat::HRESULT cause, int record) {
  lastError_ = hr;
  lastCause_ = cause;
  lastErrorRecord_ = record;
}

plat::BOOL CDiscEditSet::Commit(CSettingsRecord* settings, CArtistAliasUpdater* updater) {
  // The lock of the set's catalog, else of the one the names go to: without either, nothing holds
  // the saves together.
  tarvik::ICatalogDatabase* database = database_ ? database_.Get() : updater ? updater->GetDatabase() : nullptr;
  return CommitInBatch(database, settings, updater);
}

plat::BOOL CDiscEditSet::CommitInBatch(tarvik::ICatalogDatabase* database, CSettingsRecord* settings,
                                       CArtistAliasUpdater* updater) {
  if (!database && (database_ || (updater && updater->GetDatabase()))) return Commit(settings, updater);
  if (CommitAll(database, settings, updater)) return plat::TRUE;
  // Whatever the updater wrote went with the commit that failed: its names are not stored. When
  // only they failed, the updater knows it already.
  if (updater && !namesOnlyFailed_) updater->NoteLost(lastError_, lastCause_);
  return plat::FALSE;
}

// The records, the pictures they hold and the updater's names go into the catalog in one batch of
// it (one hold of its lock), so that they are stored all together or none of them: a write that
// fails anywhere fails the lock, and its end then answers the failure with its cause. The host's
// hook runs before the batch: what it saves of its own is no part of the user's edit, and a save
// of its own inside the batch would take itself for stored when the batch is lost. Refused
// names are told only once the batch is stored, never while the lock is held.
bool CDiscEditSet::CommitAll(tarvik::ICatalogDatabase* database, CSettingsRecord* settings,
                             CArtistAliasUpdater* updater) {
  BeginCommit();
  if (database) {
    const plat::HRESULT begun = database->BeginBatch();
    if (plat::FAILED(begun)) {
      qCWarning(lcEditSet) << "commit: the batch did not begin, code" << Qt::hex << static_cast<plat::DWORD>(begun);
      NoteCommitFailure(begun, plat::TakeErrorCause(begun), -1);
      return false;
    }
  }
  std::vector<SavedRecord> saved;
  const bool recordsSaved = SaveDirtyRecords(&saved);
  std::string conflicts;
  plat::HRESULT names = plat::S_OK;
  if (recordsSaved && updater) {
    conflicts = updater->ApplyPairs();
    names = updater->GetApplyFailure();
  }
  if (database) {
    // The batch's writes reach the file only here; a failed end is the commit's failure even after
    // a record or a name failed on its own, since everything before it was lost with the batch.
    const plat::HRESULT ended = database->EndBatch();
    if (plat::FAILED(ended)) {
      qCWarning(lcEditSet) << "commit: the batch did not end, code" << Qt::hex << static_cast<plat::DWORD>(ended);
      plat::HRESULT cause = plat::TakeErrorCause(ended);
      // An end that names no cause of its own fails for the failure met inside the batch, if any.
      if (cause == ended && plat::FAILED(lastError_)) cause = lastCause_;
      if (cause == ended && plat::FAILED(names)) cause = updater->GetApplyFailureCause();
      NoteCommitFailure(ended, cause, -1);
      MarkDirtyRecordsChanged();
      return false;
    }
  }
  KeepSaved(saved);
  if (!recordsSaved) return false;
  SendRatingReports(settings);
  if (updater) updater->ShowConflicts(conflicts);
  OnAfterCommit();
  ClearFlags();
  if (plat::SUCCEEDED(names)) return true;
  // The records are stored and the names are not, though the lock held (a failure that wrote
  // nothing): the message says what was stored, and the updater keeps the names for the next OK.
  qCWarning(lcEditSet) << "commit: the artist names were not stored, code" << Qt::hex << static_cast<plat::DWORD>(names);
  NoteCommitFailure(names, updater->GetApplyFailureCause(), -1);
  namesOnlyFailed_ = true;
  return false;
}

// The records saved into a lost batch take themselves for stored: a header write marks each one
// changed again, so that the next commit saves it.
void CDiscEditSet::MarkDirtyRecordsChanged() {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (!dirty_[i] || !records_[i] || !records_[i]->record) continue;
    tarvik::RecordHeader header{};
    if (plat::SUCCEEDED(records_[i]->record->GetHeader(&header))) records_[i]->record->SetHeader(&header);
  }
}

std::string CDiscEditSet::GetLastCommitErrorText() const {
  if (plat::SUCCEEDED(lastError_)) return {};
  if (lastError_ == kRecordNotFound && lastErrorRecord_ >= 0) {
    const CRecordRef* record = records_[static_cast<std::size_t>(lastErrorRecord_)].get();
    char id[16];
    std::snprintf(id, sizeof id, "%08X", record->id);
    return plat::FormatPlaceholders(plat::LoadString(IDS_COMMIT_RECORD_DELETED), std::string(id),
                                    ReadText(record, kFieldTitle, 0, ""));
  }
  std::string reason;
  GetErrorText(lastCause_, &reason);
  return plat::FormatPlaceholders(plat::LoadString(namesOnlyFailed_ ? IDS_COMMIT_NAMES_FAILED : IDS_COMMIT_FAILED),
                                  reason);
}

}  // namespace vlmapi
