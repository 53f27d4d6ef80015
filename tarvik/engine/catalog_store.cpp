// The catalog file: creating it, opening it under the file mutex, the root header with its change
// log, and the settings record in the `global` stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "engine/catalog_record.h"
#include "engine/engine_codes.h"
#include "engine/engine_log.h"
#include "engine/field_codes.h"
#include "engine/recent_list.h"
#include "engine/storage_lock.h"
#include "engine/tk_database_state.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/bytes.h"
#include "plat/com/error_info.h"
#include "plat/com/variant.h"
#include "plat/ini/regular_file.h"
#include "plat/module/last_error.h"
#include "plat/sync/named_mutex.h"
#include "vlmimg/restore_journal.h"

namespace tarvik {

using namespace plat;

namespace {

// What tells one state of the catalog file from another for the answers kept between queries.
// File times move in clock ticks, so two commits in one tick may leave them alike; every commit
// of a compound file also rewrites its header sector with the new places of its tables.
CTKDatabase::Impl::IndexState::FileStamp StampOf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st{};
  std::array<std::uint8_t, 512> header{};
  const bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, header.data(), header.size(), 0) >= 0;
  ::close(fd);
  if (!ok) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, header};
}

constexpr int kShareRetries = 80;
constexpr int kBuildingNameAttempts = 100;
constexpr auto kShareRetryDelay = std::chrono::milliseconds(100);

const std::u16string kRootName = u"root";
const std::u16string kGlobalName = u"global";
const std::u16string kDictArtistName = u"dict_artist";
const std::u16string kDataName = u"cd_data";

HRESULT CreateStreamWith(IStorage* storage, const std::u16string& name, const std::vector<std::uint8_t>& bytes) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->CreateStream(W(name), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = WriteAll(stream.Get(), bytes);
  return hr;
}

// Builds the fresh catalog's elements in an empty compound file.
HRESULT WriteNewCatalog(IStorage* root) {
  std::vector<std::uint8_t> header;
  for (std::uint32_t v : {kRootMagic, kRootVersion, 1u, 1u}) AppendLe32(header, v);
  HRESULT hr = CreateStreamWith(root, kRootName, header);
  // A settings record without fields.
  if (SUCCEEDED(hr)) hr = CreateStreamWith(root, kGlobalName, std::vector<std::uint8_t>(4, 0));
  // An empty artist dictionary: magic, no rows, last-save time 0.
  std::vector<std::uint8_t> dictionary;
  for (std::uint32_t v : {kArtistDictionaryMagic, 0u, 0u}) AppendLe32(dictionary, v);
  if (SUCCEEDED(hr)) hr = CreateStreamWith(root, kDictArtistName, dictionary);
  if (SUCCEEDED(hr)) {
    ComPtr<IStorage> data;
    hr = root->CreateStorage(W(kDataName), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                             data.ReleaseAndGetAddressOf());
  }
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  return hr;
}

bool IsAccessDenied(HRESULT hr) { return hr == E_ACCESSDENIED || hr == STG_E_ACCESSDENIED; }

// What creating a catalog at `path` answers when something is there already, as an exclusive
// create of the file itself answers it; S_OK when nothing is.
HRESULT TakenPathError(const std::string& path) {
  struct stat link{};
  if (::lstat(path.c_str(), &link) != 0) return S_OK;
  struct stat target{};
  if (::stat(path.c_str(), &target) == 0 && (S_ISDIR(target.st_mode) || (target.st_mode & 0222) == 0))
    return STG_E_ACCESSDENIED;
  return STG_E_FILEALREADYEXISTS;
}

// Gives the finished catalog its name, unless something took that name meanwhile (which is left
// alone).
HRESULT PublishNewCatalog(const std::string& built, const std::string& path) {
  if (::renameat2(AT_FDCWD, built.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return S_OK;
  int error = errno;
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
    // A file system without the exclusive rename: under the catalog mutex no other catalog is
    // made meanwhile.
    struct stat there{};
    if (::lstat(path.c_str(), &there) == 0) error = EEXIST;
    else if (::rename(built.c_str(), path.c_str()) == 0) return S_OK;
    else error = errno;
  }
  qCDebug(lcTarvik) << "Create: naming the new catalog failed; errno" << error;
  switch (error) {
    case EEXIST:
    case ENOTEMPTY: return STG_E_FILEALREADYEXISTS;
    case ENOSPC: return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return STG_E_ACCESSDENIED;
    default: return STG_E_UNKNOWN;
  }
}

// A restore killed part way leaves a journal beside the catalog; under the file mutex it is settled
// before the file is opened (or made), so that the catalog and its covers folder are the old ones
// or the restored ones, each whole, and the restore's working files go. Without a journal this is
// one failed open. A journal that cannot be settled now (its folders cannot be written, it failed,
// another process's restore holds it) may yet change the catalog: true then, and the catalog is
// not written until it is settled, as a later settle would undo what was written meanwhile.
bool RestoreUnsettled(const std::string& path) {
  const vlmimg::RecoveryResult r = vlmimg::RecoverRestore(path);
  switch (r.outcome) {
    case vlmimg::RestoreRecovery::kNothing: return false;
    case vlmimg::RestoreRecovery::kSettled:
      qCDebug(lcTarvik) << "an interrupted restore of" << path.c_str() << "was settled";
      return false;
    case vlmimg::RestoreRecovery::kIgnored:
      qCDebug(lcTarvik) << "the file" << r.journal.c_str() << "is no restore journal of" << path.c_str();
      return false;
    case vlmimg::RestoreRecovery::kLeftAlone:
    case vlmimg::RestoreRecovery::kFailed: {
      // Met at every lock while it stays: said once for each catalog.
      static std::mutex lock;
      static std::set<std::string> said;
      const std::lock_guard<std::mutex> guard(lock);
      if (said.insert(path).second) {
        qCWarning(lcTarvik).noquote() << "an interrupted restore of" << path.c_str() << "cannot be settled yet ("
                                      << std::strerror(r.error) << "at" << r.blocking.c_str()
                                      << "): the catalog is read-only until it is";
      }
      return true;
    }
  }
  return false;
}
}  // namespace

HRESULT CTKDatabase::Create(const std::string& path) {
  if (IsOpen()) return kCreateWhileOpen;
  impl_->file.readOnly = impl_->file.openedReadOnly = false;
  if (!OpenCatalogMutex()) return kMutexWaitFailed;
  // The file is made under the mutex, so no other object opens it half-built.
  const DWORD wait = WaitForSingleObject(impl_->file.mutex.Get(), INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    qCDebug(lcTarvik) << "Create: waiting for the catalog mutex answered" << wait;
    return kMutexWaitFailed;
  }
  // A killed restore may yet put its catalog at this name.
  const bool unsettled = RestoreUnsettled(path);
  // The catalog is built under a name of its own beside the final one and takes the final name
  // only when it is whole: a process killed part way leaves no file there that cannot be opened
  // and that keeps a new catalog from being made. The working name is hidden and short, so a
  // catalog's name may take all of the 255 bytes a file name can have.
  HRESULT hr = unsettled ? STG_E_ACCESSDENIED : TakenPathError(path);
  if (SUCCEEDED(hr)) {
    // A name taken already was left by a killed process: the next one is tried, the file is not
    // ours to delete.
    std::string building;
    ComPtr<IStorage> root;
    hr = STG_E_FILEALREADYEXISTS;
    for (int attempt = 0; attempt < kBuildingNameAttempts && hr == STG_E_FILEALREADYEXISTS; ++attempt) {
      building = plat::WorkingFilePath(
          path, ".part" + std::to_string(::getpid()) + (attempt ? "-" + std::to_string(attempt) : ""));
      hr = StgCreateDocfile(building, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, root.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr)) {
      hr = WriteNewCatalog(root.Get());
      root.Reset();
      if (SUCCEEDED(hr)) hr = PublishNewCatalog(building, path);
      // A file this call made and could not finish is not left behind.
      if (FAILED(hr)) ::unlink(building.c_str());
    }
  }
  ReleaseMutex(impl_->file.mutex.Get());
  if (FAILED(hr)) {
    impl_->file.mutex.Reset();
    return hr;
  }
  impl_->file.path = path;
  DeriveCoversFolder();
  impl_->file.tempIndex.Reset();
  impl_->ignoredWords.SetDefaultIgnoredWords();
  return S_OK;
}

HRESULT CTKDatabase::Open(const std::string& path, bool readOnly, bool keepOpen) {
  if (IsOpen()) return kAlreadyOpen;
  if (path.empty()) return E_INVALIDARG;
  impl_->file.readOnly = impl_->file.openedReadOnly = readOnly;
  if (!OpenCatalogMutex()) return kMutexWaitFailed;
  StorageLock lock(*this, path, readOnly, false);
  if (!lock.Held()) {
    impl_->file.mutex.Reset();
    return lock.Result();
  }
  impl_->file.path = path;
  CRecentList* recent = GetRecentList();
  bool loaded;
  {
    CriticalSectionGuard guard(RecentListLock());
    loaded = recent->loaded;
  }
  if (!loaded) (void)LoadRecent();
  if (keepOpen) lock.Keep();
  else (void)lock.Finish();
  DeriveCoversFolder();
  impl_->file.tempIndex.Reset();
  return S_OK;
}

HRESULT CTKDatabase::Close(bool saveRecent) {
  if (saveRecent && IsOpen() && !impl_->file.openedReadOnly) {
    CRecentList* recent = GetRecentList();
    bool unsaved;
    {
      CriticalSectionGuard guard(RecentListLock());
      unsaved = !recent->stored;
    }
    if (unsaved) {
      StorageLock lock(*this, impl_->file.path, false, false);
      if (lock.Held()) (void)SaveRecent();
    }
  }
  DropStorageLock();
  impl_->ignoredWords.FreeIgnoredWords();
  // A dictionary of this file must not be taken for one of the next file opened.
  impl_->artists.dictionary.reset();
  if (!IsOpen()) return S_FALSE;
  impl_->file.path.clear();
  impl_->file.coversFolder.clear();
  impl_->file.readOnly = impl_->file.openedReadOnly = false;
  impl_->file.mutex.Reset();
  impl_->file.tempIndex.Reset();
  impl_->index.answers.clear();
  impl_->index.setKeys.members.clear();
  impl_->index.artistNames = {};
  impl_->bucketPlaces.Forget();
  impl_->index.fileStamp = {};
  return S_OK;
}

bool CTKDatabase::OpenCatalogMutex() {
  if (!impl_->file.mutex) impl_->file.mutex.Reset(CreateMutex(kCatalogMutexName, FALSE));
  if (!impl_->file.mutex) qCDebug(lcTarvik) << "the catalog mutex could not be made; error" << GetLastError();
  return static_cast<bool>(impl_->file.mutex);
}

void CTKDatabase::DropStorageLock() {
  // Every level of a forgotten batch goes at once.
  if (impl_->file.lockLevel > 0) {
    impl_->file.lockLevel = 1;
    UnlockStorage();
  }
}

HRESULT CTKDatabase::LockStorage(const std::string& path, bool readOnly, bool allowFallback) {
  if (impl_->file.lockLevel > 0) {
    ++impl_->file.lockLevel;
    return S_OK;
  }
  if (!impl_->file.mutex) {
    qCDebug(lcTarvik) << "LockStorage: no catalog mutex (no catalog was opened or created)";
    return kMutexWaitFailed;
  }
  const DWORD wait = WaitForSingleObject(impl_->file.mutex.Get(), INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    qCDebug(lcTarvik) << "LockStorage: waiting for the catalog mutex answered" << wait;
    return kMutexWaitFailed;
  }
  impl_->file.mutexHeld = true;
  if (RestoreUnsettled(path) && !readOnly) {
    // As for a write-protected catalog: read-only where the caller takes that, else refused.
    if (!allowFallback) {
      ReleaseFile();
      return STG_E_ACCESSDENIED;
    }
    readOnly = true;
  }

  HRESULT hr = E_FAIL;
  for (int attempt = 1; attempt <= kShareRetries; ++attempt) {
    const DWORD mode = STGM_SHARE_EXCLUSIVE | (readOnly ? STGM_READ : STGM_READWRITE);
    hr = StgOpenStorageKept(path, mode, impl_->file.root.ReleaseAndGetAddressOf());
    if (IsAccessDenied(hr) && !readOnly && allowFallback) {
      hr = StgOpenStorageKept(path, STGM_SHARE_EXCLUSIVE | STGM_READ, impl_->file.root.ReleaseAndGetAddressOf());
      // For this lock only: the next one tries writing again, so a cause the user removed meanwhile
      // (a protection taken off) does not keep the catalog unwritable until it is closed.
      if (SUCCEEDED(hr)) readOnly = true;
    }
    if (hr != STG_E_SHAREVIOLATION || attempt == kShareRetries) break;
    std::this_thread::sleep_for(kShareRetryDelay);
  }
  if (SUCCEEDED(hr)) hr = ReadRootHeader();
  if (SUCCEEDED(hr)) {
    const DWORD mode = STGM_SHARE_EXCLUSIVE | (readOnly ? STGM_READ : STGM_READWRITE);
    hr = impl_->file.root->OpenStorage(W(kDataName), nullptr, mode, nullptr, 0,
                                       impl_->file.cdData.ReleaseAndGetAddressOf());
  }
  if (FAILED(hr)) {
    ReleaseFile();
    return hr;
  }
  impl_->artists.current = false;
  impl_->syncLogin.cached = false;
  // Another process may have written the file since this object last held it.
  const auto stamp = StampOf(path);
  if (!(stamp == impl_->index.fileStamp)) {
    impl_->index.answers.clear();
    impl_->index.setKeys.members.clear();
    impl_->bucketPlaces.Forget();
    impl_->index.fileStamp = stamp;
  }
  impl_->file.lockLevel = 1;
  impl_->file.readOnly = readOnly;
  impl_->file.writeFailure = S_OK;
  impl_->file.writeCause = S_OK;
  impl_->header.sequenceAtLock = impl_->header.sequence;
  impl_->header.dictGenerationAtLock = impl_->header.dictGeneration;
  impl_->file.uncommitted = false;
  impl_->file.recentSaved = false;
  impl_->file.coversFolderMissing = false;
  impl_->index.changedInLock.clear();
  impl_->index.changedOverflow = false;
  return S_OK;
}

HRESULT CTKDatabase::ReadRootHeader() {
  ComPtr<IStream> stream;
  HRESULT hr = impl_->file.root->OpenStream(W(kRootName), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                            stream.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  std::uint8_t header[16];
  ULONG got = 0;
  hr = ReadUpTo(stream.Get(), header, sizeof header, &got);
  if (FAILED(hr)) return hr;
  // One code answers three causes; the log tells which one it was.
  if (got != 12 && got != 16) {
    qCDebug(lcTarvik) << "root header refused: its stream holds" << got << "bytes, not 12 or at least 16";
    return kCatalogUnusable;
  }
  if (LoadLe32(header) != kRootMagic) {
    qCDebug(lcTarvik).nospace() << "root header refused: magic 0x" << Qt::hex << LoadLe32(header) << " is not 0x"
                                << kRootMagic;
    return kCatalogUnusable;
  }
  if (LoadLe32(header + 4) != kRootVersion) {
    qCDebug(lcTarvik).nospace() << "root header refused: version 0x" << Qt::hex << LoadLe32(header + 4)
                                << " is not 0x" << kRootVersion;
    return kCatalogUnusable;
  }
  impl_->header.sequence = LoadLe32(header + 8);
  impl_->header.dictGeneration = got == 16 ? LoadLe32(header + 12) : 1;
  impl_->header.dictChanged = false;
  impl_->header.changeLog.clear();
  std::uint8_t countBytes[4];
  if (got == 16 && SUCCEEDED(ReadUpTo(stream.Get(), countBytes, 4, &got)) && got == 4) {
    const std::uint32_t count = LoadLe32(countBytes);
    // The log never holds more than 32 entries; a larger count is damage and reads as none.
    if (count <= kMaxChangeLog) {
      std::uint8_t entries[kMaxChangeLog * 16];
      if (SUCCEEDED(ReadUpTo(stream.Get(), entries, count * 16, &got)) && got == count * 16) {
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint8_t* e = entries + 16 * i;
          impl_->header.changeLog.push_back({LoadLe32(e), LoadLe32(e + 4), LoadLe32(e + 8), LoadLe32(e + 12)});
        }
      }
    }
  }
  return S_OK;
}

HRESULT CTKDatabase::WriteRootStream() {
  std::vector<std::uint8_t> bytes;
  const std::uint32_t generation = impl_->header.dictGeneration + (impl_->header.dictChanged ? 1 : 0);
  for (std::uint32_t v : {kRootMagic, kRootVersion, impl_->header.sequence, generation}) AppendLe32(bytes, v);
  AppendLe32(bytes, static_cast<std::uint32_t>(impl_->header.changeLog.size()));
  for (const ChangeLogEntry& e : impl_->header.changeLog)
    for (std::uint32_t v : {e.id, e.sequence, e.deleted, e.reserved}) AppendLe32(bytes, v);
  ComPtr<IStream> stream;
  HRESULT hr = impl_->file.root->OpenStream(W(kRootName), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                            stream.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) hr = ReplaceContents(stream.Get(), bytes);
  if (SUCCEEDED(hr)) {
    impl_->header.dictGeneration = generation;
    impl_->header.dictChanged = false;
  }
  return hr;
}

HRESULT CTKDatabase::UnlockStorage() {
  if (impl_->file.lockLevel > 1) {
    --impl_->file.lockLevel;
    return S_OK;
  }
  if (impl_->file.lockLevel == 0) return S_OK;
  // A write of the lock that failed already: nothing more is written for it.
  HRESULT hr = impl_->file.writeFailure;
  // Told again with its cause: the calls since the failed write may have replaced the thread's
  // error object.
  if (FAILED(hr)) SetErrorCause(hr, impl_->file.writeCause);
  // Buckets saved during the lock go to their streams before the commit that makes them last.
  if (SUCCEEDED(hr) && impl_->file.cdData && !impl_->file.readOnly) hr = FlushPendingBuckets();
  // Still inside the lock: bringing the indexes forward reads records through it.
  if (SUCCEEDED(hr) && impl_->file.root && !impl_->file.readOnly &&
      impl_->header.sequence != impl_->header.sequenceAtLock)
    KeepListIndexesCurrent();
  // The buckets and the indexes brought forward are written too, with their cause told again.
  if (SUCCEEDED(hr) && FAILED(impl_->file.writeFailure)) {
    hr = impl_->file.writeFailure;
    SetErrorCause(hr, impl_->file.writeCause);
  }
  impl_->file.lockLevel = 0;
  impl_->artists.current = false;
  bool abandoned = false;
  if (impl_->file.root && !impl_->file.readOnly) {
    if (SUCCEEDED(hr) && impl_->header.sequence != impl_->header.sequenceAtLock) {
      hr = WriteRootStream();
      impl_->file.uncommitted = true;
    }
    if (SUCCEEDED(hr) && impl_->file.uncommitted) hr = impl_->file.root->Commit(STGC_DEFAULT);
    if (FAILED(hr)) {
      // Part of the lock's changes did not reach the file: none of them is committed, not even
      // when the file is released, so the catalog keeps the whole state it had before the lock.
      AbandonLock();
      abandoned = true;
    } else if (impl_->file.uncommitted) {
      // The file as this object left it.
      impl_->index.fileStamp = StampOf(impl_->file.path);
      PublishKnownIds();
    }
  }
  // A lock that wrote nothing leaves the file in the state its stamp was taken of.
  if (!abandoned && !impl_->file.uncommitted && impl_->header.sequence == impl_->header.sequenceAtLock)
    PublishKnownIds();
  hr = SettleCoverFiles(hr);  // after the catalog's commit, still under the file mutex
  ReleaseFile();
  return hr;
}

HRESULT CTKDatabase::WriteFailed(HRESULT hr) { return WriteFailed(hr, hr); }

HRESULT CTKDatabase::WriteFailed(HRESULT site, HRESULT cause) {
  if (FAILED(site) && SUCCEEDED(impl_->file.writeFailure) && !impl_->file.readOnly) {
    impl_->file.writeFailure = site;
    impl_->file.writeCause = cause;
  }
  if (FAILED(site)) SetErrorCause(site, cause);
  return site;
}

HRESULT CTKDatabase::NoteWrite(HRESULT hr) {
  if (SUCCEEDED(hr)) impl_->file.uncommitted = true;
  return WriteFailed(hr);
}

void CTKDatabase::AbandonLock() {
  (void)StgAbandonChanges(impl_->file.root.Get());
  qCDebug(lcTarvik) << "a write of the lock failed: none of its changes is committed";
  // What this object read or changed within the lock may not match the file any more: what it
  // keeps of the file goes, and is read again when next needed.
  impl_->index.answers.clear();
  impl_->index.setKeys.members.clear();
  impl_->index.artistNames = {};
  impl_->bucketPlaces.Forget();
  impl_->knownIds.ids.reset();  // may hold ids of the lock's saves; a set shared with others is theirs
  impl_->artists.dictionary.reset();
  impl_->ignoredWords.FreeIgnoredWords();
  impl_->syncLogin.cached = false;
  impl_->header.sequence = impl_->header.sequenceAtLock;
  impl_->header.dictGeneration = impl_->header.dictGenerationAtLock;
  impl_->header.dictChanged = false;
  if (impl_->file.recentSaved) {
    // The list is the process's: the next object to close the catalog writes it.
    CRecentList* recent = GetRecentList();
    CriticalSectionGuard guard(RecentListLock());
    recent->stored = false;
  }
  impl_->file.uncommitted = false;
}

void CTKDatabase::ReleaseFile() {
  impl_->pendingBuckets.buckets.clear();
  impl_->pendingBuckets.total = 0;
  impl_->header.changeLog.clear();
  impl_->file.cdData.Reset();
  impl_->file.root.Reset();
  impl_->file.uncommitted = false;
  if (impl_->file.mutexHeld) {
    ReleaseMutex(impl_->file.mutex.Get());
    impl_->file.mutexHeld = false;
  }
}

void CTKDatabase::LogChange(std::uint32_t id, bool deleted) {
  ++impl_->header.sequence;
  impl_->file.uncommitted = true;
  if (id != 0xFFFFFFFF && !impl_->index.changedOverflow) {
    constexpr std::size_t kMostTracked = 4096;  // beyond this a rebuild is the cheaper way forward
    impl_->index.changedInLock[id] = deleted;
    if (impl_->index.changedInLock.size() > kMostTracked) {
      impl_->index.changedOverflow = true;
      impl_->index.changedInLock.clear();
    }
  }
  if ((id & 0xFF) == 100) return;  // artist records are counted, not logged
  impl_->header.changeLog.insert(impl_->header.changeLog.begin(), {id, impl_->header.sequence, deleted ? 1u : 0u, 0});
  if (impl_->header.changeLog.size() > kMaxChangeLog) impl_->header.changeLog.resize(kMaxChangeLog);
}

HRESULT CTKDatabase::GetSettingsRecord(ICatalogRecord** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  ComPtr<IStream> stream;
  std::vector<std::uint8_t> bytes;
  HRESULT hr = impl_->file.root->OpenStream(W(kGlobalName), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                            stream.ReleaseAndGetAddressOf());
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
  return hr;
}

HRESULT CTKDatabase::SaveSettingsRecord(CCatalogRecord* record) {
  if (!IsOpen()) return kSaveWhileClosed;
  if (WritesRefused()) return VLM_E_READ_ONLY_DATABASE;
  StorageLock lock = StorageLock::ForWrite(*this);
  if (!lock.Held()) return lock.Result();
  if (impl_->file.readOnly) return VLM_E_READ_ONLY_DATABASE;  // the lock fell back to reading only
  HRESULT hr = S_OK;
  MemoryFile file;
  try {
    Archive ar(file, Archive::Mode::kStore);
    record->Serialize(ar);
  } catch (const std::exception&) {
    hr = kSettingsWriteFailed;
  }
  ComPtr<IStream> stream;
  if (SUCCEEDED(hr))
    hr = impl_->file.root->OpenStream(W(kGlobalName), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                      stream.ReleaseAndGetAddressOf());
  // Written from the start and not cut: the record tells its own length.
  if (SUCCEEDED(hr)) {
    const HRESULT written = WriteAll(stream.Get(), file.Bytes());
    if (FAILED(written)) hr = WriteFailed(kSettingsWriteFailed, written);
  }
  stream.Reset();
  if (SUCCEEDED(hr)) impl_->file.uncommitted = true;
  const HRESULT unlock = lock.Finish();
  if (SUCCEEDED(hr)) hr = unlock;
  ResetSyncLogin();
  return hr;
}

const char* CTKDatabase::GetSyncLogin() {
  if (!impl_->syncLogin.cached) {
    impl_->syncLogin.cached = true;
    impl_->syncLogin.text.clear();
    ComPtr<ICatalogRecord> settings;
    if (SUCCEEDED(GetSettingsRecord(settings.ReleaseAndGetAddressOf()))) {
      Variant value;
      if (SUCCEEDED(settings->GetField(HashFieldName("db_opts\\sync_rec"), 0, &value)) &&
          value.vt == (VT_ARRAY | VT_UI1)) {
        try {
          MemoryFile file(value.Bytes());
          Archive ar(file, Archive::Mode::kLoad);
          if (ar.ReadU32() == 256) impl_->syncLogin.text = ar.ReadString();
        } catch (const std::exception&) {
          impl_->syncLogin.text.clear();
        }
      }
    }
  }
  return impl_->syncLogin.text.empty() ? nullptr : impl_->syncLogin.text.c_str();
}

void CTKDatabase::ResetSyncLogin() { impl_->syncLogin.cached = false; }

void CTKDatabase::DeriveCoversFolder() {
  if (impl_->file.path.empty()) {
    impl_->file.coversFolder.clear();
    return;
  }
  const std::filesystem::path p(impl_->file.path);
  impl_->file.coversFolder = (p.parent_path() / (p.stem().string() + "_covers")).string() + "/";
}

}  // namespace tarvik
