// CTKDatabase: the artist dictionary slots of ICatalogDatabase and keeping the loaded dictionary
// up to date with its catalog.
#include <random>

#include "engine/artist_dictionary.h"
#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "engine/tk_database_state.h"
#include "plat/com/error_info.h"
#include "plat/guard.h"
#include "plat/text/text.h"

namespace tarvik {

using namespace plat;

namespace {

// A CoTaskMemAlloc array of name rows; on failure nothing is left allocated.
HRESULT CopyNameRows(const std::vector<ArtistNameEntry>& rows, DWORD* count, ArtistNameOut** out) {
  auto* block = static_cast<ArtistNameOut*>(CoTaskMemAlloc(rows.size() * sizeof(ArtistNameOut)));
  if (!block) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    block[i].name = SysAllocStringLen(rows[i].name.data(), static_cast<UINT>(rows[i].name.size()));
    block[i].flags = static_cast<LONG>(rows[i].flags);
    if (!block[i].name) {
      for (std::size_t j = 0; j < i; ++j) SysFreeString(block[j].name);
      CoTaskMemFree(block);
      return E_OUTOFMEMORY;
    }
  }
  *count = static_cast<DWORD>(rows.size());
  *out = block;
  return S_OK;
}

HRESULT CopyNames(const std::vector<const std::u16string*>& names, DWORD* count, BSTR** out) {
  auto* block = static_cast<BSTR*>(CoTaskMemAlloc(names.size() * sizeof(BSTR)));
  if (!block) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < names.size(); ++i) {
    block[i] = SysAllocStringLen(names[i]->data(), static_cast<UINT>(names[i]->size()));
    if (!block[i]) {
      for (std::size_t j = 0; j < i; ++j) SysFreeString(block[j]);
      CoTaskMemFree(block);
      return E_OUTOFMEMORY;
    }
  }
  *count = static_cast<DWORD>(names.size());
  *out = block;
  return S_OK;
}

// The rows an unknown name would get from the article rule.
std::vector<ArtistNameEntry> ArticleRows(std::u16string_view name, DWORD flags) {
  std::u16string other;
  if ((flags & 4) && MakeArticleDisplayForm(name, &other))
    return {{std::u16string(name), 0, kArtistSortName}, {other, 0, kArtistDisplayName}};
  if (!(flags & 4) && MakeArticleSortForm(name, &other))
    return {{std::u16string(name), 0, kArtistDisplayName}, {other, 0, kArtistSortName}};
  return {{std::u16string(name), 0, kArtistSortName | kArtistDisplayName}};
}

// The argument checks of SetArtistNames, made before anything is locked.
bool ValidNameRequest(DWORD count, const ArtistNameIn* names, std::vector<ArtistNameRequest>* rows) {
  if (count == 0 || !names) return false;
  int sortRows = 0, displayRows = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!names[i].name || !names[i].name[0] || names[i].flags < 0 || names[i].flags > 3) return false;
    sortRows += (names[i].flags & kArtistSortName) ? 1 : 0;
    displayRows += (names[i].flags & kArtistDisplayName) ? 1 : 0;
    std::u16string name(names[i].name);
    for (const ArtistNameRequest& earlier : *rows)
      if (earlier.name == name) return false;
    rows->push_back({std::move(name), static_cast<std::uint32_t>(names[i].flags)});
  }
  return sortRows == 1 && displayRows == 1;
}

// Answers `site` for a dictionary the object does not have, once the lock is let go (an outermost
// unlock tells the lock's own failure again), with what left none as the cause: a save that failed
// earlier in the lock (the disk filled up), or a stream that did not load.
HRESULT AnswerNoDictionary(StorageLock& lock, HRESULT site, HRESULT lostTo) {
  (void)lock.Finish();
  SetErrorCause(site, FAILED(lostTo) ? lostTo : site);
  return site;
}

}  // namespace

CArtistDictionary* CTKDatabase::ArtistDictionary() const { return impl_->artists.dictionary.get(); }

void CTKDatabase::MarkArtistDictionaryChanged() { impl_->header.dictChanged = true; }

void CTKDatabase::EnsureArtistDictionary() {
  if (impl_->artists.current) return;
  const StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return;
  if (impl_->artists.dictionary && impl_->artists.dictionary->Generation() == impl_->header.dictGeneration) {
    impl_->artists.current = true;
    return;
  }
  impl_->artists.dictionary.reset();
  impl_->artists.current = true;
  auto dictionary = std::make_unique<CArtistDictionary>(this);
  HRESULT hr = dictionary->Load();
  if (hr == STG_E_FILENOTFOUND) {
    hr = dictionary->Rebuild();
    if (SUCCEEDED(hr)) hr = dictionary->Save();
  }
  if (SUCCEEDED(hr)) impl_->artists.dictionary = std::move(dictionary);
  // A write of the lock that failed (saving the rebuilt dictionary, or the batch's records it was
  // rebuilt from) tells the cause beneath its own code.
  impl_->artists.lostTo = FAILED(hr) && FAILED(impl_->file.writeCause) ? impl_->file.writeCause : hr;
}

HRESULT CTKDatabase::SaveArtistDictionary() {
  const HRESULT saved = impl_->artists.dictionary->Save();
  // This object must not keep a copy it believes stored: the next call reads the file again.
  if (FAILED(saved)) {
    impl_->artists.dictionary.reset();
    impl_->artists.lostTo = FAILED(impl_->file.writeCause) ? impl_->file.writeCause : saved;
  }
  return saved;
}

std::uint32_t CTKDatabase::NewArtistId() {
  static thread_local std::mt19937 random{std::random_device{}()};
  for (;;) {
    const std::uint32_t id = 100u | (random() & 0xFFFFFF00u);
    ComPtr<ICatalogRecord> record;
    if (LoadRecord(id, record.ReleaseAndGetAddressOf()) == VLM_E_RECORD_NOT_FOUND) return id;
  }
}

bool CTKDatabase::LookupArtistSortName(const std::string& name, bool bringUpToDate, std::string* sortName) {
  if (bringUpToDate && IsOpen()) EnsureArtistDictionary();
  const std::u16string wide = Utf8ToUtf16(name);
  std::u16string sorted;
  const CArtistDictionary* artists = impl_->artists.dictionary.get();
  const bool known = artists ? artists->GetSortName(wide, &sorted) : MakeArticleSortForm(wide, &sorted);
  if (known) *sortName = Utf16ToUtf8(sorted);
  return known;
}

HRESULT CTKDatabase::FindArtist(DWORD code, const WCHAR* name, DWORD flags, DWORD* artistId, ICatalogRecord** record) {
  if (!IsOpen()) return kFindArtistClosed;
  if (code != kFieldArtist || !name || !*name || flags >= 4 || (!artistId && !record)) return E_INVALIDARG;
  if (record) *record = nullptr;
  return GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    // Bringing the dictionary up to date may save one rebuilt from the records: held as the
    // outermost lock, the call answers that save's commit too.
    StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    std::uint32_t id = 0;
    ComPtr<ICatalogRecord> found;
    const HRESULT hr = lock.Finish(FindArtistLocked(name, flags, record != nullptr, &id, &found));
    if (FAILED(hr)) return hr;
    if (record) *record = found.Detach();
    if (artistId) *artistId = id;
    return hr;
  });
}

HRESULT CTKDatabase::FindArtistLocked(const WCHAR* name, DWORD flags, bool wantRecord, std::uint32_t* artistId,
                                      ComPtr<ICatalogRecord>* record) {
  EnsureArtistDictionary();
  const ArtistNameEntry* row = impl_->artists.dictionary ? impl_->artists.dictionary->Lookup(name) : nullptr;
  std::uint32_t id = row ? row->id : 0;
  const bool create = (flags & 1) != 0;
  bool isNew = false;
  if (id == 0) {
    if (!create) return VLM_E_RECORD_NOT_FOUND;
    if (!wantRecord) return E_INVALIDARG;
    id = NewArtistId();
    isNew = true;
  }
  if (wantRecord) {
    HRESULT hr = isNew ? VLM_E_RECORD_NOT_FOUND : LoadRecord(id, record->ReleaseAndGetAddressOf());
    // The dictionary may name a record that was deleted since; a new one takes its id.
    if (hr == VLM_E_RECORD_NOT_FOUND && create) hr = NewRecord(id, record->ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
  }
  *artistId = id;
  return S_OK;
}

HRESULT CTKDatabase::GetArtistNames(DWORD code, const WCHAR* name, DWORD flags, DWORD* count, ArtistNameOut** names) {
  if (!IsOpen()) return kGetArtistNamesClosed;
  if (code != kFieldArtist || !name || !*name || (flags != 0 && flags != 4) || !count || !names) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  return GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    // The lock's own result counts too: bringing the dictionary up to date may save it.
    StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    EnsureArtistDictionary();
    if (!impl_->artists.dictionary) return AnswerNoDictionary(lock, kNoArtistDictionaryForNames, impl_->artists.lostTo);
    const ArtistNameEntry* row = impl_->artists.dictionary->Lookup(name);
    const std::vector<ArtistNameEntry> rows =
        row && row->id != 0 ? impl_->artists.dictionary->NamesOf(row->id) : ArticleRows(name, flags);
    const HRESULT hr = lock.Finish(S_OK);
    return FAILED(hr) ? hr : CopyNameRows(rows, count, names);
  });
}

// The calls that write start without an error object: one they set names their own failure.
HRESULT CTKDatabase::SetArtistNames(DWORD code, BOOL force, DWORD artistId, DWORD count, const ArtistNameIn* names,
                                    LONG* results) {
  SetErrorInfo(0, nullptr);
  if (!IsOpen()) return kArtistOperationClosed;
  if (code != kFieldArtist || (artistId & 0xFF) != 100) return E_INVALIDARG;
  return GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    std::vector<ArtistNameRequest> rows;
    if (!ValidNameRequest(count, names, &rows)) return E_INVALIDARG;
    // Held as the outermost lock, the call answers the lock's commit: names answered as stored
    // are in the file. Inside a batch the batch's end answers it.
    StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    EnsureArtistDictionary();
    if (!impl_->artists.dictionary) return AnswerNoDictionary(lock, kNoArtistDictionary, impl_->artists.lostTo);
    std::vector<LONG> outcome;
    const HRESULT hr = impl_->artists.dictionary->SetNames(force != FALSE, artistId, rows, &outcome);
    if (results) std::copy(outcome.begin(), outcome.end(), results);
    return lock.Finish(hr == S_OK ? SaveArtistDictionary() : hr);
  });
}

HRESULT CTKDatabase::RemoveArtistName(DWORD code, const WCHAR* name, DWORD reserved) {
  SetErrorInfo(0, nullptr);
  if (!IsOpen()) return kArtistOperationClosed;
  if (code != kFieldArtist || reserved != 0 || !name || !*name) return E_INVALIDARG;
  return GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    StorageLock lock = StorageLock::ForRead(*this);
    if (!lock.Held()) return lock.Result();
    EnsureArtistDictionary();
    if (!impl_->artists.dictionary) return AnswerNoDictionary(lock, kNoArtistDictionary, impl_->artists.lostTo);
    const HRESULT hr = impl_->artists.dictionary->RemoveArtist(name);
    return lock.Finish(hr == S_OK ? SaveArtistDictionary() : hr);
  });
}

HRESULT CTKDatabase::EnumArtistNames(DWORD code, DWORD mask, DWORD* count, BSTR** names) {
  if (!IsOpen()) return kArtistOperationClosed;
  if (code != kFieldArtist || (mask != 1 && mask != 2) || !count || !names) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  return GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    EnsureArtistDictionary();
    std::vector<const std::u16string*> picked;
    if (impl_->artists.dictionary)
      for (const ArtistNameEntry& row : impl_->artists.dictionary->Rows())
        if (row.flags & mask) picked.push_back(&row.name);
    return CopyNames(picked, count, names);
  });
}

}  // namespace tarvik
