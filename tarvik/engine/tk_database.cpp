// CTKDatabase: construction, the interface layer of ICatalogDatabase and ICatalogDiscs (thread
// check and argument tests before any work) and GetInfo.
#include "engine/tk_database.h"

#include <algorithm>

#include "engine/catalog_record.h"
#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database_state.h"
#include "plat/bytes.h"
#include "plat/com/bstr.h"
#include "plat/com/error_info.h"
#include "plat/guard.h"
#include "plat/resources/resources.h"
#include "plat/sync/named_mutex.h"
#include "plat/text/text.h"

namespace tarvik {

using namespace plat;

namespace {

// The album-kind names in the order GetInfo hands them out.
constexpr UINT kAlbumKindStrings[] = {5554, 5550, 5551, 5552, 5553, 5555};

// 0xFFFFFFFF is excluded because the change log uses it for an artist-dictionary save.
bool IsRecordId(DWORD id) { return id != 0 && id != 0xFFFFFFFF; }

// The view finds the length by looking for the terminating zero, so text must not be null; the
// callers test that first.
std::string WideToUtf8(const WCHAR* text) { return Utf16ToUtf8(std::u16string_view(text)); }

}  // namespace

CTKDatabase::CTKDatabase(ServerModule* module) : ComObject(module), impl_(std::make_unique<Impl>()) {
  // The thread-checked slots compare the caller with this id, so the object must be constructed on
  // the thread that will use them.
  impl_->creator = std::this_thread::get_id();
}

CTKDatabase::~CTKDatabase() {
  // A batch a client forgot would keep the file mutex from every other process: drop it whole.
  DropStorageLock();
  impl_->file.mutex.Reset();
  // The newest cache goes first, as the list controls made them.
  while (!impl_->thumbnailCaches.empty()) impl_->thumbnailCaches.pop_back();
}

bool CTKDatabase::OnCreatingThread() const { return std::this_thread::get_id() == impl_->creator; }

const std::string& CTKDatabase::Path() const { return impl_->file.path; }
// The path doubles as the open flag. The compound file is open only inside a lock, so a null root
// storage does not mean a closed catalog.
bool CTKDatabase::IsOpen() const { return !impl_->file.path.empty(); }
bool CTKDatabase::ReadOnlyFlag() const { return impl_->file.readOnly; }
bool CTKDatabase::OpenedReadOnly() const { return impl_->file.openedReadOnly; }
bool CTKDatabase::WritesRefused() const {
  // Inside a lock, readOnly tells what that lock found. Outside, it may be left over from the last
  // lock, so only the way the catalog was opened counts, and a file that once refused writes can
  // be tried again.
  return impl_->file.lockLevel > 0 ? impl_->file.readOnly : impl_->file.openedReadOnly;
}
int CTKDatabase::LockLevel() const { return impl_->file.lockLevel; }
std::uint32_t CTKDatabase::ChangeSequence() const { return impl_->header.sequence; }
std::uint32_t CTKDatabase::DictionaryGeneration() const { return impl_->header.dictGeneration; }
const std::vector<ChangeLogEntry>& CTKDatabase::ChangeLog() const { return impl_->header.changeLog; }
IStorage* CTKDatabase::RootStorage() const { return impl_->file.root.Get(); }
IStorage* CTKDatabase::DataStorage() const { return impl_->file.cdData.Get(); }
const std::string& CTKDatabase::CoversFolder() const { return impl_->file.coversFolder; }

// ---- ICatalogDatabase ----

HRESULT CTKDatabase::Create(const WCHAR* path) {
  // The thread test comes first, so a call from another thread gets the thread code even when its
  // path is null.
  if (!OnCreatingThread()) return kWrongThreadCreate;
  if (!path || !*path) return E_INVALIDARG;
  // The conversion to UTF-8 allocates, so it runs inside the guard together with the class method
  // that does the work.
  return GuardedAlloc(E_OUTOFMEMORY, [&] { return Create(WideToUtf8(path)); });
}

HRESULT CTKDatabase::Open(const WCHAR* path, BOOL readOnly) {
  if (!OnCreatingThread()) return kWrongThreadOpen;
  if (!path || !*path) return E_INVALIDARG;
  return GuardedAlloc(E_OUTOFMEMORY, [&] { return Open(WideToUtf8(path), readOnly != FALSE, false); });
}

HRESULT CTKDatabase::Close() {
  if (!OnCreatingThread()) return kWrongThreadClose;
  return Close(true);
}

HRESULT CTKDatabase::GetRecord(int kind, DWORD id, DWORD, ICatalogRecord** record) {
  if (!OnCreatingThread()) return kWrongThreadGetRecord;
  if (!record) return E_INVALIDARG;
  *record = nullptr;
  // Kind 1 has just the settings record, under id 0, while kind 2 takes ordinary record ids. Any
  // other pair fails with *record already null.
  if (kind == 1 && id == 0) return GetSettingsRecord(record);
  if (kind == 2 && IsRecordId(id)) return LoadRecord(id, record);
  return E_INVALIDARG;
}

HRESULT CTKDatabase::CreateRecord(int kind, DWORD id, ICatalogRecord** record) {
  if (!OnCreatingThread()) return kWrongThreadCreateRecord;
  if (!record) return E_INVALIDARG;
  *record = nullptr;
  // Kind 1 is refused here, so the settings record is reached through GetRecord only.
  if (kind != 2 || !IsRecordId(id)) return E_INVALIDARG;
  return NewRecord(id, record);
}

// The calls that write start without an error object: one they set names their own failure.
HRESULT CTKDatabase::DeleteRecord(int kind, DWORD id) {
  // Cleared even before the thread test, so that an error object left by an earlier call is not
  // taken for this call's failure.
  SetErrorInfo(0, nullptr);
  if (!OnCreatingThread()) return kWrongThreadDeleteRecord;
  if (kind != 2 || !IsRecordId(id)) return E_INVALIDARG;
  return DeleteRecord(static_cast<std::uint32_t>(id));
}

HRESULT CTKDatabase::BeginBatch() {
  SetErrorInfo(0, nullptr);
  if (!OnCreatingThread()) return kWrongThreadBeginBatch;
  if (!IsOpen()) return kBeginBatchClosed;
  // Locks nest, so every successful BeginBatch needs its own EndBatch. The last argument lets the
  // lock fall back to reading when the file refuses writes; WritesRefused then answers true for as
  // long as it is held.
  return LockStorage(impl_->file.path, impl_->file.openedReadOnly, true);
}

HRESULT CTKDatabase::EndBatch() {
  SetErrorInfo(0, nullptr);
  if (!OnCreatingThread()) return kWrongThreadEndBatch;
  if (!IsOpen()) return kEndBatchClosed;
  // The last level commits the batch; a failed commit is reported, not swallowed.
  return UnlockStorage();
}

HRESULT CTKDatabase::ListIds(int kind, BOOL includeHidden, DWORD capacity, DWORD* ids, DWORD* count) {
  if (!OnCreatingThread()) return kWrongThreadListIds;
  if (!ids || !count || kind != 2) return E_INVALIDARG;
  // The comparison yields a bool, which selects the class method. Passing the BOOL itself would
  // match this slot again and recurse without end.
  return ListIds(kind, includeHidden != FALSE, static_cast<std::uint32_t>(capacity), ids, count);
}

HRESULT CTKDatabase::GetInfo(int infoKind, DWORD bufferSize, void* buffer, DWORD* length) {
  // The buffer is tested before the thread here, so a null buffer gives E_INVALIDARG from any
  // thread.
  if (bufferSize == 0 || !buffer) return E_INVALIDARG;
  if (!OnCreatingThread()) return kWrongThreadGetInfo;
  if (!IsOpen()) return kGetInfoClosed;
  return GuardedAlloc(E_OUTOFMEMORY, [&]() -> HRESULT {
    switch (infoKind) {
      case kInfoCatalogPath: return CopyInfoText(impl_->file.path, bufferSize, buffer, length);
      case kInfoAlbumKindNames: return AlbumKindNames(bufferSize, buffer, length);
      case kInfoArtistDictionaryTime: return ArtistDictionaryTime(bufferSize, buffer, length);
      case kInfoSyncLogin: {
        // A std::string cannot be made from a null pointer, so a null login is answered as empty
        // text with length 0.
        const char* login = GetSyncLogin();
        return CopyInfoText(login ? login : "", bufferSize, buffer, length);
      }
      default: return E_INVALIDARG;
    }
  });
}

// The text as UTF-16, cut to the buffer and always terminated inside it.
HRESULT CTKDatabase::CopyInfoText(const std::string& text, DWORD bufferSize, void* buffer, DWORD* length) {
  // bufferSize counts bytes: 9 bytes have room for 4 characters, so at most 3 are copied before
  // the terminator.
  const DWORD chars = bufferSize / sizeof(WCHAR);
  // A buffer without room for one character cannot even hold the terminator.
  if (chars == 0) return E_OUTOFMEMORY;
  const std::u16string wide = Utf8ToUtf16(text);
  const std::size_t copied = std::min<std::size_t>(wide.size(), chars - 1);
  auto* out = static_cast<WCHAR*>(buffer);
  std::copy_n(wide.data(), copied, out);
  out[copied] = 0;
  out[chars - 1] = 0;
  // The length is in characters, without the terminator, and counts what was copied. A cut text
  // also answers S_OK, so a length of chars - 1 may mean that more was there.
  if (length) *length = static_cast<DWORD>(copied);
  return S_OK;
}

HRESULT CTKDatabase::AlbumKindNames(DWORD bufferSize, void* buffer, DWORD* length) {
  constexpr DWORD kNames = static_cast<DWORD>(std::size(kAlbumKindStrings));
  // The buffer is an array of BSTR pointers and only whole ones count: with 8-byte pointers, 20
  // bytes take 2 names. Less than one pointer gives no names and still S_OK.
  const DWORD count = std::min<DWORD>(kNames, bufferSize / sizeof(BSTR));
  auto* out = static_cast<BSTR*>(buffer);
  for (DWORD i = 0; i < count; ++i) {
    // Each name is a fresh allocation that passes to the caller, who frees it with SysFreeString.
    out[i] = SysAllocStringUtf8(LoadString(kAlbumKindStrings[i]));
    if (!out[i]) {
      // The names made so far are released here, so after a failure the caller must neither use
      // nor free what the buffer holds.
      for (DWORD j = 0; j < i; ++j) SysFreeString(out[j]);
      return E_OUTOFMEMORY;
    }
  }
  // Unlike the text kinds, this length is in bytes: six names with 8-byte pointers give 48.
  if (length) *length = count * static_cast<DWORD>(sizeof(BSTR));
  return S_OK;
}

// The last-save time of the artist dictionary, once it is up to date with the catalog (loaded,
// reloaded after another object's save, or rebuilt and saved when its stream is missing); 0 when
// the catalog has none.
HRESULT CTKDatabase::ArtistDictionaryTime(DWORD bufferSize, void* buffer, DWORD* length) {
  if (bufferSize < 4) return E_OUTOFMEMORY;
  // This has to run before the pointer is read, since it may load, replace or drop the dictionary.
  EnsureArtistDictionary();
  const std::uint32_t saved = impl_->artists.dictionary ? impl_->artists.dictionary->LastSave() : 0;
  StoreLe32(static_cast<std::uint8_t*>(buffer), saved);
  if (length) *length = 4;
  return S_OK;
}

HRESULT CTKDatabase::IsReadOnly(BOOL* readOnly) {
  // There is no thread test in this slot, and a closed catalog is answered as read-only with S_OK,
  // not as an error.
  if (!readOnly) return E_INVALIDARG;
  *readOnly = (!IsOpen() || impl_->file.readOnly) ? TRUE : FALSE;
  return S_OK;
}

HRESULT CTKDatabase::GetVolumeSet(DWORD discId, DWORD* count, DWORD** ids) {
  if (discId == 0 || !count || !ids) return E_INVALIDARG;
  if (!IsOpen()) return kCatalogUnusable;
  // The null last argument asks for ids without their records. The id array comes from the COM
  // task allocator, so the caller releases it with CoTaskMemFree.
  return GuardedAlloc(E_OUTOFMEMORY,
                      [&] { return GetVolumeSet(static_cast<std::uint32_t>(discId), count, ids, nullptr); });
}

// ---- ICatalogDiscs ----

HRESULT CTKDatabase::ListDiscIds(DWORD* ids, DWORD* count) {
  if (!OnCreatingThread()) return kWrongThreadListIds;
  if (!count) return E_INVALIDARG;
  // *count is the capacity on the way in and the total on the way out. Without an ids array the
  // capacity is 0, whatever *count holds.
  const std::uint32_t capacity = ids ? *count : 0;
  std::uint32_t total = 0;
  const HRESULT hr = ListIds(2, false, capacity, ids, &total);
  // After a failure *count still holds the caller's own number.
  if (SUCCEEDED(hr)) *count = total;
  return hr;
}

HRESULT CTKDatabase::GetDiscValues(DWORD discId, ICatalogRecordValues** values) {
  if (!OnCreatingThread()) return kWrongThreadGetRecord;
  if (!IsRecordId(discId) || !values) return E_INVALIDARG;
  *values = nullptr;
  ComPtr<ICatalogRecord> record;
  const HRESULT hr = LoadRecord(discId, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // QueryInterface gives the caller a reference of its own; the one from loading ends with the
  // local pointer.
  return record->QueryInterface(IID_ICatalogRecordValues, reinterpret_cast<void**>(values));
}

}  // namespace tarvik
