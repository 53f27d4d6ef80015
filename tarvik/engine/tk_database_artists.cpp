// CTKDatabase: the artist dictionary slots of ICatalogDatabase and keeping the loaded dictionary
// up to date with its catalog.
#include <random>

#include "engine/artist_dictionary.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "engine/tk_database_state.h"
#include "plat/com/vlm_codes.h"
#include "plat/text/text.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr HRESULT kFindArtistClosed = MakeHResult(0x81110098);
constexpr HRESULT kGetArtistNamesClosed = MakeHResult(0x81110099);
constexpr HRESULT kArtistOperationClosed = MakeHResult(0x8111009A);

// Holds one level of the storage lock for a scope.
class StorageLock {
 public:
  explicit StorageLock(CTKDatabase& db) : db_(db), hr_(db.LockStorage(db.Path(), db.ReadOnlyFlag(), true)) {}
  ~StorageLock() {
    if (SUCCEEDED(hr_)) db_.UnlockStorage();
  }
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  CTKDatabase& db_;
  HRESULT hr_;
};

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

}  // namespace

CArtistDictionary* CTKDatabase::ArtistDictionary() const { return s_->artists.get(); }

void CTKDatabase::MarkArtistDictionaryChanged() { s_->dictChanged = true; }

void CTKDatabase::EnsureArtistDictionary() {
  if (s_->dictCurrent) return;
  StorageLock lock(*this);
  if (FAILED(lock.Result())) return;
  if (s_->artists && s_->artists->Generation() == s_->dictGeneration) {
    s_->dictCurrent = true;
    return;
  }
  s_->artists.reset();
  s_->dictCurrent = true;
  auto dictionary = std::make_unique<CArtistDictionary>(this);
  HRESULT hr = dictionary->Load();
  if (hr == STG_E_FILENOTFOUND) {
    hr = dictionary->Rebuild();
    if (SUCCEEDED(hr)) hr = dictionary->Save();
  }
  if (SUCCEEDED(hr)) s_->artists = std::move(dictionary);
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
  const bool known = s_->artists ? s_->artists->GetSortName(wide, &sorted) : MakeArticleSortForm(wide, &sorted);
  if (known) *sortName = Utf16ToUtf8(sorted);
  return known;
}

HRESULT CTKDatabase::FindArtist(DWORD code, const WCHAR* name, DWORD flags, DWORD* artistId, ICatalogRecord** record) {
  if (!IsOpen()) return kFindArtistClosed;
  if (code != kFieldArtist || !name || !*name || flags >= 4 || (!artistId && !record)) return E_INVALIDARG;
  if (record) *record = nullptr;
  try {
    StorageLock lock(*this);
    if (FAILED(lock.Result())) return lock.Result();
    EnsureArtistDictionary();
    const ArtistNameEntry* row = s_->artists ? s_->artists->Lookup(name) : nullptr;
    std::uint32_t id = row ? row->id : 0;
    const bool create = (flags & 1) != 0;
    bool isNew = false;
    if (id == 0) {
      if (!create) return VLM_E_RECORD_NOT_FOUND;
      if (!record) return E_INVALIDARG;
      id = NewArtistId();
      isNew = true;
    }
    if (record) {
      ComPtr<ICatalogRecord> found;
      HRESULT hr = isNew ? VLM_E_RECORD_NOT_FOUND : LoadRecord(id, found.ReleaseAndGetAddressOf());
      // The dictionary may name a record that was deleted since; a new one takes its id.
      if (hr == VLM_E_RECORD_NOT_FOUND && create) hr = NewRecord(id, found.ReleaseAndGetAddressOf());
      if (FAILED(hr)) return hr;
      *record = found.Detach();
    }
    if (artistId) *artistId = id;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTKDatabase::GetArtistNames(DWORD code, const WCHAR* name, DWORD flags, DWORD* count, ArtistNameOut** names) {
  if (!IsOpen()) return kGetArtistNamesClosed;
  if (code != kFieldArtist || !name || !*name || (flags != 0 && flags != 4) || !count || !names) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  try {
    StorageLock lock(*this);
    if (FAILED(lock.Result())) return lock.Result();
    EnsureArtistDictionary();
    if (!s_->artists) return kNoArtistDictionaryForNames;
    const ArtistNameEntry* row = s_->artists->Lookup(name);
    if (row && row->id != 0) return CopyNameRows(s_->artists->NamesOf(row->id), count, names);
    return CopyNameRows(ArticleRows(name, flags), count, names);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTKDatabase::SetArtistNames(DWORD code, BOOL force, DWORD artistId, DWORD count, const ArtistNameIn* names,
                                    LONG* results) {
  if (!IsOpen()) return kArtistOperationClosed;
  if (code != kFieldArtist || (artistId & 0xFF) != 100) return E_INVALIDARG;
  try {
    std::vector<ArtistNameRequest> rows;
    if (!ValidNameRequest(count, names, &rows)) return E_INVALIDARG;
    StorageLock lock(*this);
    if (FAILED(lock.Result())) return lock.Result();
    EnsureArtistDictionary();
    if (!s_->artists) return kNoArtistDictionary;
    std::vector<LONG> outcome;
    const HRESULT hr = s_->artists->SetNames(force != FALSE, artistId, rows, &outcome);
    if (results) std::copy(outcome.begin(), outcome.end(), results);
    if (hr != S_OK) return hr;
    if (HRESULT saved = s_->artists->Save(); FAILED(saved)) {
      // The stream is gone; the next object rebuilds it. This one must not keep a copy it
      // believes stored.
      s_->artists.reset();
      return saved;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTKDatabase::RemoveArtistName(DWORD code, const WCHAR* name, DWORD reserved) {
  if (!IsOpen()) return kArtistOperationClosed;
  if (code != kFieldArtist || reserved != 0 || !name || !*name) return E_INVALIDARG;
  try {
    StorageLock lock(*this);
    if (FAILED(lock.Result())) return lock.Result();
    EnsureArtistDictionary();
    if (!s_->artists) return kNoArtistDictionary;
    const HRESULT hr = s_->artists->RemoveArtist(name);
    if (hr != S_OK) return hr;
    if (HRESULT saved = s_->artists->Save(); FAILED(saved)) {
      s_->artists.reset();
      return saved;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CTKDatabase::EnumArtistNames(DWORD code, DWORD mask, DWORD* count, BSTR** names) {
  if (!IsOpen()) return kArtistOperationClosed;
  if (code != kFieldArtist || (mask != 1 && mask != 2) || !count || !names) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  try {
    EnsureArtistDictionary();
    std::vector<const std::u16string*> picked;
    if (s_->artists)
      for (const ArtistNameEntry& row : s_->artists->Rows())
        if (row.flags & mask) picked.push_back(&row.name);
    return CopyNames(picked, count, names);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace tarvik
