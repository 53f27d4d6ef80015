/*
 * Keeps a per-catalog list of recently used record ids in memory, and reads and writes it as a
 * stream of little-endian 32-bit values in the catalog's root storage. Database methods find their
 * list by normalized path, then take the shared lock again to work on it. Changing a list clears
 * its stored flag, and a completed save sets it.
 */
#include "engine/recent_list.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "engine/storage_io.h"
#include "engine/tk_database_state.h"
#include "plat/bytes.h"

namespace tarvik {

using namespace plat;

namespace {

std::map<std::string, std::unique_ptr<CRecentList>>& Lists() {
  // Held through a pointer that is not deleted, so no static destructor ends the map at exit;
  // FreeRecentLists empties it.
  static auto* lists = new std::map<std::string, std::unique_ptr<CRecentList>>();
  return *lists;
}

std::string ListKey(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  // When links cannot be resolved, the key falls back to a purely lexical cleanup of the absolute
  // path.
  if (ec) p = std::filesystem::absolute(path, ec).lexically_normal();
  return p.string();
}

const std::u16string kRecentName = u"recent";

}  // namespace

void CRecentList::Touch(std::uint32_t id) {
  auto found = std::find(ids.rbegin(), ids.rend(), id);
  // A reverse iterator's base lies one past its element, hence the step: touching 8 in {7, 8, 9}
  // erases index 1 and gives {8, 7, 9}.
  if (found != ids.rend()) ids.erase(std::next(found).base());
  else if (ids.size() >= kMaxRecentIds) ids.pop_back();
  ids.insert(ids.begin(), id);
  stored = false;
}

bool CRecentList::Remove(std::uint32_t id) {
  auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return false;
  ids.erase(found);
  stored = false;
  return true;
}

CCriticalSection& RecentListLock() {
  static auto* lock = new CCriticalSection();
  return *lock;
}

CRecentList* RecentListFor(const std::string& catalogPath) {
  // Built before locking, so file system calls do not hold up other users of the lists.
  const std::string key = ListKey(catalogPath);
  CriticalSectionGuard guard(RecentListLock());
  auto& slot = Lists()[key];
  if (!slot) slot = std::make_unique<CRecentList>();
  // The pointer outlives the guard but not FreeRecentLists, and its contents may be touched only
  // under the lock.
  return slot.get();
}

void FreeRecentLists() {
  CriticalSectionGuard guard(RecentListLock());
  Lists().clear();
}

CRecentList* CTKDatabase::GetRecentList() { return RecentListFor(impl_->file.path); }

HRESULT CTKDatabase::LoadRecent() {
  if (impl_->file.readOnly) return E_FAIL;
  if (!impl_->file.root) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  HRESULT hr = impl_->file.root->OpenStream(W(kRecentName), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                            stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> bytes;
  // More than a full list is never read: the stream's tail cannot matter.
  hr = ReadToEnd(stream.Get(), &bytes, 4 * kMaxRecentIds + 4096);
  if (FAILED(hr)) return hr;
  if (bytes.size() % 4 != 0) return E_UNEXPECTED;
  if (bytes.size() < 4) return S_OK;
  const std::size_t count = std::min(bytes.size() / 4, kMaxRecentIds);
  CRecentList* list = GetRecentList();
  CriticalSectionGuard guard(RecentListLock());
  list->ids.resize(count);
  for (std::size_t i = 0; i < count; ++i) list->ids[i] = LoadLe32(bytes.data() + 4 * i);
  list->loaded = true;
  // A stream of 300 ids fills the list with the first 257 and leaves stored false, since the two
  // then differ.
  list->stored = bytes.size() / 4 == count;
  return S_OK;
}

HRESULT CTKDatabase::SaveRecent() {
  if (!impl_->file.root) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  HRESULT hr = impl_->file.root->CreateStream(W(kRecentName), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                              stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return WriteFailed(hr);
  CRecentList* list = GetRecentList();
  // Held until stored is set, so no Touch can slip in between writing the ids and marking them
  // stored.
  CriticalSectionGuard guard(RecentListLock());
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t id : list->ids) AppendLe32(bytes, id);
  hr = WriteAll(stream.Get(), bytes);
  // The stream is open exclusively, so it is released before its element is destroyed; a partly
  // written list is not left behind.
  stream.Reset();
  if (FAILED(hr)) {
    impl_->file.root->DestroyElement(W(kRecentName));
    return WriteFailed(hr);
  }
  // Stored once the lock commits; a lock abandoned takes this back (AbandonLock).
  list->stored = true;
  impl_->file.recentSaved = true;
  return NoteWrite(S_OK);
}

void CTKDatabase::TouchRecent(std::uint32_t id) {
  CRecentList* list = GetRecentList();
  CriticalSectionGuard guard(RecentListLock());
  list->Touch(id);
}

int CTKDatabase::GetRecentIds(std::uint32_t* ids, int capacity) {
  if (capacity <= 0 || !ids) return 0;
  CRecentList* list = GetRecentList();
  CriticalSectionGuard guard(RecentListLock());
  // A smaller capacity gets the newest ids, as the list runs newest first.
  const int count = std::min<int>(capacity, static_cast<int>(list->ids.size()));
  std::copy_n(list->ids.begin(), count, ids);
  return count;
}

void CTKDatabase::RemoveRecent(std::uint32_t id) {
  CRecentList* list = GetRecentList();
  CriticalSectionGuard guard(RecentListLock());
  list->Remove(id);
}

}  // namespace tarvik
