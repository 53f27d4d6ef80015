// The catalog file: creating it, opening it under the file mutex, the root header with its change
// log, and the settings record in the `global` stream.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/recent_list.h"
#include "engine/tk_database_state.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/sync/named_mutex.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr HRESULT kMutexWaitFailed = MakeHResult(0x8111007E);
constexpr HRESULT kBadRootHeader = MakeHResult(0x8111009B);
constexpr HRESULT kAlreadyOpen = MakeHResult(0x8111009C);
constexpr HRESULT kCreateWhileOpen = MakeHResult(0x8111009D);
constexpr HRESULT kSettingsReadFailed = MakeHResult(0x8111009E);
constexpr HRESULT kSettingsWriteFailed = MakeHResult(0x8111009F);
constexpr HRESULT kSaveWhileClosed = MakeHResult(0x81110083);

constexpr int kShareRetries = 80;
constexpr auto kShareRetryDelay = std::chrono::milliseconds(100);

const std::u16string kRootName = u"root";
const std::u16string kGlobalName = u"global";
const std::u16string kDictArtistName = u"dict_artist";
const std::u16string kDataName = u"cd_data";

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

HRESULT CreateStreamWith(IStorage* storage, const std::u16string& name, const std::vector<std::uint8_t>& bytes) {
  StgRef<IStream> stream;
  HRESULT hr = storage->CreateStream(W(name), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, stream.Out());
  if (SUCCEEDED(hr)) hr = WriteAll(stream.Get(), bytes);
  return hr;
}

// Builds the fresh catalog's elements in an empty compound file.
HRESULT WriteNewCatalog(IStorage* root) {
  std::vector<std::uint8_t> header;
  for (std::uint32_t v : {kRootMagic, kRootVersion, 1u, 1u}) PutU32(header, v);
  HRESULT hr = CreateStreamWith(root, kRootName, header);
  // A settings record without fields.
  if (SUCCEEDED(hr)) hr = CreateStreamWith(root, kGlobalName, std::vector<std::uint8_t>(4, 0));
  // An empty artist dictionary: magic, no rows, last-save time 0.
  std::vector<std::uint8_t> dictionary;
  for (std::uint32_t v : {kArtistDictionaryMagic, 0u, 0u}) PutU32(dictionary, v);
  if (SUCCEEDED(hr)) hr = CreateStreamWith(root, kDictArtistName, dictionary);
  if (SUCCEEDED(hr)) {
    StgRef<IStorage> data;
    hr = root->CreateStorage(W(kDataName), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, data.Out());
  }
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  return hr;
}

bool IsAccessDenied(HRESULT hr) { return hr == E_ACCESSDENIED || hr == STG_E_ACCESSDENIED; }

}  // namespace

HRESULT CTKDatabase::Create(const std::string& path) {
  if (IsOpen()) return kCreateWhileOpen;
  s_->readOnly = false;
  if (!s_->mutex) s_->mutex = CreateMutex(kCatalogMutexName, FALSE);
  if (!s_->mutex) return kMutexWaitFailed;
  // The file is made under the mutex, so no other object opens it half-built.
  const DWORD wait = WaitForSingleObject(s_->mutex, INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return kMutexWaitFailed;
  StgRef<IStorage> root;
  HRESULT hr = StgCreateDocfile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.Out());
  if (SUCCEEDED(hr)) {
    hr = WriteNewCatalog(root.Get());
    root.Reset();
    // A file this call made and could not finish is not left behind.
    if (FAILED(hr)) ::unlink(path.c_str());
  }
  ReleaseMutex(s_->mutex);
  if (FAILED(hr)) {
    CloseHandle(s_->mutex);
    s_->mutex = nullptr;
    return hr;
  }
  s_->path = path;
  DeriveCoversFolder();
  s_->tempIndex.Reset();
  s_->ignoredWords.SetDefaultIgnoredWords();
  return S_OK;
}

HRESULT CTKDatabase::Open(const std::string& path, bool readOnly, bool keepOpen) {
  if (IsOpen()) return kAlreadyOpen;
  if (path.empty()) return E_INVALIDARG;
  s_->readOnly = readOnly;
  if (!s_->mutex) s_->mutex = CreateMutex(kCatalogMutexName, FALSE);
  if (!s_->mutex) return kMutexWaitFailed;
  const HRESULT hr = LockStorage(path, readOnly, false);
  if (FAILED(hr)) {
    CloseHandle(s_->mutex);
    s_->mutex = nullptr;
    return hr;
  }
  s_->path = path;
  CRecentList* recent = GetRecentList();
  bool loaded;
  {
    CriticalSectionGuard guard(RecentListLock());
    loaded = recent->loaded;
  }
  if (!loaded) (void)LoadRecent();
  if (!keepOpen) UnlockStorage();
  DeriveCoversFolder();
  s_->tempIndex.Reset();
  return S_OK;
}

HRESULT CTKDatabase::Close(bool saveRecent) {
  if (saveRecent && IsOpen() && !s_->readOnly) {
    CRecentList* recent = GetRecentList();
    bool unsaved;
    {
      CriticalSectionGuard guard(RecentListLock());
      unsaved = !recent->stored;
    }
    if (unsaved && SUCCEEDED(LockStorage(s_->path, false, false))) {
      (void)SaveRecent();
      UnlockStorage();
    }
  }
  // Every level of a forgotten batch goes at once.
  if (s_->lockLevel > 0) {
    s_->lockLevel = 1;
    UnlockStorage();
  }
  s_->ignoredWords.FreeIgnoredWords();
  // A dictionary of this file must not be taken for one of the next file opened.
  s_->artists.reset();
  if (!IsOpen()) return S_FALSE;
  s_->path.clear();
  s_->coversFolder.clear();
  s_->readOnly = false;
  if (s_->mutex) CloseHandle(s_->mutex);
  s_->mutex = nullptr;
  s_->tempIndex.Reset();
  return S_OK;
}

HRESULT CTKDatabase::LockStorage(const std::string& path, bool readOnly, bool allowFallback) {
  if (s_->lockLevel > 0) {
    ++s_->lockLevel;
    return S_OK;
  }
  if (!s_->mutex) return kMutexWaitFailed;
  const DWORD wait = WaitForSingleObject(s_->mutex, INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return kMutexWaitFailed;
  s_->mutexHeld = true;

  HRESULT hr = E_FAIL;
  for (int attempt = 1; attempt <= kShareRetries; ++attempt) {
    const DWORD mode = STGM_SHARE_EXCLUSIVE | (readOnly ? STGM_READ : STGM_READWRITE);
    hr = StgOpenStorage(path, mode, s_->root.Out());
    if (IsAccessDenied(hr) && !readOnly && allowFallback) {
      hr = StgOpenStorage(path, STGM_SHARE_EXCLUSIVE | STGM_READ, s_->root.Out());
      if (SUCCEEDED(hr)) s_->readOnly = readOnly = true;  // for good, until Close
    }
    if (hr != STG_E_SHAREVIOLATION || attempt == kShareRetries) break;
    std::this_thread::sleep_for(kShareRetryDelay);
  }
  if (SUCCEEDED(hr)) hr = ReadRootHeader();
  if (SUCCEEDED(hr)) {
    const DWORD mode = STGM_SHARE_EXCLUSIVE | (readOnly ? STGM_READ : STGM_READWRITE);
    hr = s_->root->OpenStorage(W(kDataName), nullptr, mode, nullptr, 0, s_->cdData.Out());
  }
  if (FAILED(hr)) {
    ReleaseFile();
    return hr;
  }
  s_->dictCurrent = false;
  s_->syncLoginCached = false;
  s_->lockLevel = 1;
  s_->sequenceAtLock = s_->sequence;
  s_->uncommitted = false;
  return S_OK;
}

HRESULT CTKDatabase::ReadRootHeader() {
  StgRef<IStream> stream;
  HRESULT hr = s_->root->OpenStream(W(kRootName), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
  if (FAILED(hr)) return hr;
  std::uint8_t header[16];
  ULONG got = 0;
  hr = ReadUpTo(stream.Get(), header, sizeof header, &got);
  if (FAILED(hr)) return hr;
  if ((got != 12 && got != 16) || GetU32(header) != kRootMagic || GetU32(header + 4) != kRootVersion)
    return kBadRootHeader;
  s_->sequence = GetU32(header + 8);
  s_->dictGeneration = got == 16 ? GetU32(header + 12) : 1;
  s_->dictChanged = false;
  s_->changeLog.clear();
  std::uint8_t countBytes[4];
  if (got == 16 && SUCCEEDED(ReadUpTo(stream.Get(), countBytes, 4, &got)) && got == 4) {
    const std::uint32_t count = GetU32(countBytes);
    // The log never holds more than 32 entries; a larger count is damage and reads as none.
    if (count <= kMaxChangeLog) {
      std::uint8_t entries[kMaxChangeLog * 16];
      if (SUCCEEDED(ReadUpTo(stream.Get(), entries, count * 16, &got)) && got == count * 16) {
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint8_t* e = entries + 16 * i;
          s_->changeLog.push_back({GetU32(e), GetU32(e + 4), GetU32(e + 8), GetU32(e + 12)});
        }
      }
    }
  }
  return S_OK;
}

HRESULT CTKDatabase::WriteRootStream() {
  std::vector<std::uint8_t> bytes;
  const std::uint32_t generation = s_->dictGeneration + (s_->dictChanged ? 1 : 0);
  for (std::uint32_t v : {kRootMagic, kRootVersion, s_->sequence, generation}) PutU32(bytes, v);
  PutU32(bytes, static_cast<std::uint32_t>(s_->changeLog.size()));
  for (const ChangeLogEntry& e : s_->changeLog)
    for (std::uint32_t v : {e.id, e.sequence, e.deleted, e.reserved}) PutU32(bytes, v);
  StgRef<IStream> stream;
  HRESULT hr = s_->root->OpenStream(W(kRootName), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
  if (SUCCEEDED(hr)) hr = ReplaceContents(stream.Get(), bytes);
  if (SUCCEEDED(hr)) {
    s_->dictGeneration = generation;
    s_->dictChanged = false;
  }
  return hr;
}

HRESULT CTKDatabase::UnlockStorage() {
  if (s_->lockLevel > 1) {
    --s_->lockLevel;
    return S_OK;
  }
  if (s_->lockLevel == 0) return S_OK;
  s_->lockLevel = 0;
  s_->dictCurrent = false;
  HRESULT hr = S_OK;
  if (s_->root && !s_->readOnly) {
    if (s_->sequence != s_->sequenceAtLock) {
      hr = WriteRootStream();
      s_->uncommitted = true;
    }
    if (s_->uncommitted) {
      const HRESULT commit = s_->root->Commit(STGC_DEFAULT);
      if (SUCCEEDED(hr)) hr = commit;
    }
  }
  ReleaseFile();
  return hr;
}

void CTKDatabase::ReleaseFile() {
  s_->changeLog.clear();
  s_->cdData.Reset();
  s_->root.Reset();
  s_->uncommitted = false;
  if (s_->mutexHeld) {
    ReleaseMutex(s_->mutex);
    s_->mutexHeld = false;
  }
}

void CTKDatabase::LogChange(std::uint32_t id, bool deleted) {
  ++s_->sequence;
  s_->uncommitted = true;
  if ((id & 0xFF) == 100) return;  // artist records are counted, not logged
  s_->changeLog.insert(s_->changeLog.begin(), {id, s_->sequence, deleted ? 1u : 0u, 0});
  if (s_->changeLog.size() > kMaxChangeLog) s_->changeLog.resize(kMaxChangeLog);
}

HRESULT CTKDatabase::GetSettingsRecord(ICatalogRecord** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  HRESULT hr = LockForRead();
  if (FAILED(hr)) return hr;
  StgRef<IStream> stream;
  std::vector<std::uint8_t> bytes;
  hr = s_->root->OpenStream(W(kGlobalName), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
  if (SUCCEEDED(hr)) hr = ReadToEnd(stream.Get(), &bytes);
  stream.Reset();
  if (SUCCEEDED(hr)) {
    try {
      ComPtr<CCatalogRecord> record = CCatalogRecord::Create(1, 0, this);
      MemoryFile file(std::move(bytes));
      Archive ar(file, Archive::Mode::kLoad);
      record->Serialize(ar);
      *out = record->Record();
      (*out)->AddRef();
    } catch (const std::exception&) {
      hr = kSettingsReadFailed;
    }
  }
  UnlockStorage();
  return hr;
}

HRESULT CTKDatabase::SaveSettingsRecord(CCatalogRecord* record) {
  if (!IsOpen()) return kSaveWhileClosed;
  if (s_->readOnly) return VLM_E_READ_ONLY_DATABASE;
  HRESULT hr = LockForWrite();
  if (FAILED(hr)) return hr;
  if (s_->readOnly) {
    UnlockStorage();
    return VLM_E_READ_ONLY_DATABASE;
  }
  MemoryFile file;
  try {
    Archive ar(file, Archive::Mode::kStore);
    record->Serialize(ar);
  } catch (const std::exception&) {
    hr = kSettingsWriteFailed;
  }
  StgRef<IStream> stream;
  if (SUCCEEDED(hr))
    hr = s_->root->OpenStream(W(kGlobalName), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
  // Written from the start and not cut: the record tells its own length.
  if (SUCCEEDED(hr) && FAILED(WriteAll(stream.Get(), file.Bytes()))) hr = kSettingsWriteFailed;
  stream.Reset();
  if (SUCCEEDED(hr)) s_->uncommitted = true;
  const HRESULT unlock = UnlockStorage();
  if (SUCCEEDED(hr)) hr = unlock;
  ResetSyncLogin();
  return hr;
}

const char* CTKDatabase::GetSyncLogin() {
  if (!s_->syncLoginCached) {
    s_->syncLoginCached = true;
    s_->syncLogin.clear();
    ComPtr<ICatalogRecord> settings;
    if (SUCCEEDED(GetSettingsRecord(settings.ReleaseAndGetAddressOf()))) {
      Variant value;
      if (SUCCEEDED(settings->GetField(HashFieldName("db_opts\\sync_rec"), 0, &value)) &&
          value.vt == (VT_ARRAY | VT_UI1)) {
        try {
          MemoryFile file(value.Bytes());
          Archive ar(file, Archive::Mode::kLoad);
          if (ar.ReadU32() == 256) s_->syncLogin = ar.ReadString();
        } catch (const std::exception&) {
          s_->syncLogin.clear();
        }
      }
    }
  }
  return s_->syncLogin.empty() ? nullptr : s_->syncLogin.c_str();
}

void CTKDatabase::ResetSyncLogin() { s_->syncLoginCached = false; }

void CTKDatabase::DeriveCoversFolder() {
  if (s_->path.empty()) {
    s_->coversFolder.clear();
    return;
  }
  const std::filesystem::path p(s_->path);
  s_->coversFolder = (p.parent_path() / (p.stem().string() + "_covers")).string() + "/";
}

}  // namespace tarvik
