// Distinct-value queries over the field indexes: finding a stored index current, rebuilding the
// stale ones in one pass over the records, and copying the answer out.
#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <unistd.h>

#include "engine/catalog_record.h"
#include "engine/catalog_server_app.h"
#include "engine/engine_codes.h"
#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "engine/index_contributions.h"
#include "engine/storage_io.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "engine/tk_database_state.h"
#include "plat/archive/memory_file.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmimg/language.h"

namespace tarvik {

using namespace plat;

namespace {

constexpr unsigned kStringVariousArtists = 5383;
constexpr unsigned kStringComposerFlag = 6036;
constexpr DWORD kStreamRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kStreamCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

struct Request {
  std::uint32_t code = 0;
  std::uint32_t flags = 0;
  std::shared_ptr<const CFieldIndex> index;  // the answer
};

// Answers kept between queries of one object; an artist list and a genre list are asked over and
// over while a user browses.
constexpr std::size_t kKeptAnswers = 8;

// The stamp's day: date-added texts count days and months back from it.
int DayOf(std::time_t stamp) {
  std::tm t{};
  localtime_r(&stamp, &t);
  return t.tm_year * 400 + t.tm_yday;
}

// The terminal bell stands in for the 1000 Hz, 200 ms tone where there is a terminal to ring.
void BeepForReindex() {
  if (isatty(STDERR_FILENO)) (void)!write(STDERR_FILENO, "\a", 1);
}

// The UI language the user chose, not the language of whatever resources happen to be chained:
// indexes of names must go stale exactly when that choice changes.
std::uint32_t CurrentCollationId() { return collation::CollationIdFromLanguageCode(vlmimg::GetLanguageCode()); }

bool NamesArtists(std::uint32_t code) {
  return code == kFieldArtist || code == kFieldArtistSort || code == kFieldComposer || code == kFieldComposerSort;
}

std::vector<std::uint8_t> IndexBytes(const IndexStreamHeader& header, const CFieldIndex& index) {
  MemoryFile file;
  Archive ar(file, Archive::Mode::kStore);
  WriteIndexHeader(ar, header);
  index.Save(ar);
  return file.Detach();
}

// Frees what a failed query had copied out so far.
void FreeOutputs(std::size_t filled, const int* counts, VARIANT** values, DWORD*** idLists) {
  for (std::size_t i = 0; i < filled; ++i) {
    for (int k = 0; values[i] && k < counts[i]; ++k) VariantClear(&values[i][k]);
    CoTaskMemFree(values[i]);
    values[i] = nullptr;
    if (!idLists || !idLists[i]) continue;
    for (int k = 0; k < counts[i]; ++k) CoTaskMemFree(idLists[i][k]);
    CoTaskMemFree(idLists[i]);
    idLists[i] = nullptr;
  }
}

HRESULT CopyOut(const CFieldIndex& index, int* count, VARIANT** values, DWORD*** idList) {
  const std::size_t n = index.Count();
  *count = static_cast<int>(n);
  *values = static_cast<VARIANT*>(CoTaskMemAlloc(std::max<std::size_t>(n, 1) * sizeof(VARIANT)));
  if (!*values) return E_OUTOFMEMORY;
  for (std::size_t k = 0; k < n; ++k) {
    VariantInit(&(*values)[k]);
    VariantCopy(&(*values)[k], &index.Entries()[k].value);
  }
  if (!idList) return S_OK;
  *idList = static_cast<DWORD**>(CoTaskMemAlloc(std::max<std::size_t>(n, 1) * sizeof(DWORD*)));
  if (!*idList) return E_OUTOFMEMORY;
  for (std::size_t k = 0; k < n; ++k) {
    const std::vector<std::uint32_t>& ids = index.Entries()[k].ids;
    DWORD* block = static_cast<DWORD*>(CoTaskMemAlloc((ids.size() + 1) * sizeof(DWORD)));
    (*idList)[k] = block;
    if (!block) return E_OUTOFMEMORY;
    std::copy(ids.begin(), ids.end(), block);
    block[ids.size()] = 0;
  }
  return S_OK;
}

}  // namespace

std::shared_ptr<const IgnoredWordSet> CTKDatabase::IndexWords() { return CollationWords(); }

HRESULT CTKDatabase::LastIndexBuildDamage() const { return impl_->index.lastBuildDamage; }

ComPtr<CCatalogRecord> CTKDatabase::LoadRecordFromBytes(std::uint32_t id, std::span<const std::uint8_t> bytes) {
  ComPtr<CCatalogRecord> record = CCatalogRecord::Create(kRecordKindRecord, id, this);
  record->LoadBytes(bytes);
  return record;
}

IndexContext CTKDatabase::MakeIndexContext() {
  IndexContext ctx;
  ctx.stamp = impl_->index.stamp;
  ctx.artists = ArtistDictionary();
  ctx.variousArtists = LoadString(kStringVariousArtists);
  ctx.composerFlagText = LoadString(kStringComposerFlag);
  return ctx;
}

HRESULT CTKDatabase::EnsureTempIndexStorage() {
  if (impl_->file.tempIndex) return S_OK;
  ComPtr<ILockBytes> bytes;
  HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> storage;
  hr = StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                    storage.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  impl_->file.tempIndex = std::move(storage);
  return S_OK;
}

IStorage* CTKDatabase::IndexStorage() {
  if (impl_->file.readOnly) return SUCCEEDED(EnsureTempIndexStorage()) ? impl_->file.tempIndex.Get() : nullptr;
  return impl_->file.root.Get();
}

HRESULT CTKDatabase::OpenIndexStream(std::uint32_t code, std::uint32_t flags, IStream** stream) {
  const std::u16string name = Utf8ToUtf16(IndexStreamName(code, flags));
  HRESULT hr = E_FAIL;
  if (impl_->file.tempIndex) hr = impl_->file.tempIndex->OpenStream(W(name), nullptr, kStreamRead, 0, stream);
  if (FAILED(hr)) hr = impl_->file.root->OpenStream(W(name), nullptr, kStreamRead, 0, stream);
  return hr;
}

bool CTKDatabase::OpenFieldIndex(std::uint32_t code, std::uint32_t flags, std::unique_ptr<CFieldIndex>* out) {
  if (out) out->reset();
  ComPtr<IStream> stream;
  std::vector<std::uint8_t> bytes(kIndexHeaderSize);
  ULONG got = 0;
  if (FAILED(OpenIndexStream(code, flags, stream.ReleaseAndGetAddressOf())) ||
      FAILED(ReadUpTo(stream.Get(), bytes.data(), static_cast<ULONG>(bytes.size()), &got)))
    return false;
  bytes.resize(got);
  IndexStreamHeader header;
  {
    MemoryFile headerFile(bytes);
    Archive headerArchive(headerFile, Archive::Mode::kLoad);
    if (!ReadIndexHeader(headerArchive, &header)) return false;
  }
  if (NamesArtists(code) && header.collationId != CurrentCollationId()) return false;
  if (code == kFieldDateAddedText) {
    // Its values count days and months back from the stamp: only a same-day index is current.
    std::tm then{}, now{};
    const std::time_t written = header.time;
    localtime_r(&written, &then);
    localtime_r(&impl_->index.stamp, &now);
    if (then.tm_year != now.tm_year || then.tm_yday != now.tm_yday) return false;
  }
  const bool current = header.sequence == impl_->header.sequence;
  if (!current && (!out || code == 0xBB6BF04A || code == kFieldDateAddedText)) return false;
  std::size_t newest = 0;
  if (!current && !FindLoggedChanges(header.sequence, &newest)) return false;
  std::unique_ptr<CFieldIndex> index;
  // The answer kept from that same stream spares reading and checking its body again.
  if (!current) index = KeptAnswerAt(code, flags, header.sequence);
  if (!index) {
    // A stored index is answered from only after its body has been checked in full.
    ++impl_->index.indexStreamsRead;
    std::vector<std::uint8_t> rest;
    if (FAILED(ReadToEnd(stream.Get(), &rest))) return false;
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    MemoryFile file(std::move(bytes));
    Archive ar(file, Archive::Mode::kLoad);
    ar.Stream().Seek(static_cast<std::int64_t>(kIndexHeaderSize), SeekOrigin::kBegin);
    index = std::make_unique<CFieldIndex>(IndexWords(), true);
    if (!index->Load(ar, code, flags) || ar.Stream().Seek(0, SeekOrigin::kCurrent) != ar.Stream().Length())
      return false;
  }
  stream.Reset();
  if (!current) {
    ApplyLoggedChanges(code, flags, newest, index.get());
    if (!IndexIdsExist(*index)) return false;
    if (g_verifyIncrementalIndex && !MatchesRebuild(code, flags, *index)) return false;
    if (FAILED(WriteIndexStream(code, flags, *index))) return false;
    ++impl_->index.incrementalUpdates;
  } else if (!IndexIdsExist(*index)) {
    return false;
  }
  if (out) *out = std::move(index);
  return true;
}

bool CTKDatabase::FindLoggedChanges(std::uint32_t storedSequence, std::size_t* last) {
  const std::vector<ChangeLogEntry>& log = impl_->header.changeLog;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const ChangeLogEntry& e = log[i];
    if ((e.id & 0xFF) == 100 || e.id == 0xFFFFFFFF || e.sequence != impl_->header.sequence - i) return false;
    if (e.sequence == storedSequence) {
      *last = i;
      return true;
    }
  }
  return false;  // the change that wrote it has left the log: only a rebuild can catch up
}

void CTKDatabase::ApplyLoggedChanges(std::uint32_t code, std::uint32_t flags, std::size_t last, CFieldIndex* index) {
  if (code == kFieldArtistSort || code == kFieldComposerSort) EnsureArtistDictionary();
  const IndexContext ctx = MakeIndexContext();
  const std::uint32_t kind = IndexValueKind(code, flags);
  std::unordered_set<std::uint32_t> done;
  for (std::size_t i = 0; i <= last; ++i) {
    const ChangeLogEntry& e = impl_->header.changeLog[i];
    if (!done.insert(e.id).second) continue;
    index->RemoveId(e.id);
    if (e.deleted) continue;
    ComPtr<ICatalogRecord> loaded;
    if (FAILED(LoadRecord(e.id, loaded.ReleaseAndGetAddressOf()))) continue;
    auto* record = static_cast<CCatalogRecord*>(loaded.Get());
    IndexRecordValues(ctx, (record->Flags() & kRecordFlagHidden) != 0, code, flags, kind, record, e.id, index);
  }
  index->Compact();
}

bool CTKDatabase::MatchesRebuild(std::uint32_t code, std::uint32_t flags, const CFieldIndex& updated) {
  std::vector<std::unique_ptr<CFieldIndex>> built;
  ComPtr<IStream> scratch;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, scratch.ReleaseAndGetAddressOf()))) return false;
  IStream* target = scratch.Get();
  if (FAILED(BuildFieldIndexes(&code, 1, &flags, &target, nullptr, &built))) return false;
  const bool same = built[0]->IsEqual(updated);
  if (!same) ++impl_->index.incrementalMismatches;
  return same;
}

HRESULT CTKDatabase::WriteIndexStream(std::uint32_t code, std::uint32_t flags, const CFieldIndex& index) {
  IStorage* storage = IndexStorage();
  if (!storage) return E_UNEXPECTED;
  ComPtr<IStream> stream;
  const std::u16string name = Utf8ToUtf16(IndexStreamName(code, flags));
  HRESULT hr = storage->CreateStream(W(name), kStreamCreate, 0, 0, stream.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) {
    const IndexStreamHeader header{impl_->header.sequence, kIndexMagic,
                                   static_cast<std::uint32_t>(impl_->index.stamp), CurrentCollationId()};
    hr = WriteAll(stream.Get(), IndexBytes(header, index));
  }
  // A stream of the catalog's own is written with its lock: a failure fails the lock, so that no
  // half-written index is committed.
  return storage == impl_->file.root.Get() ? NoteWrite(hr) : hr;
}

int CTKDatabase::IncrementalIndexMismatches() const { return impl_->index.incrementalMismatches; }
int CTKDatabase::IncrementalIndexUpdates() const { return impl_->index.incrementalUpdates; }

// Brings the set of record ids forward from the change log, when the log holds every change since
// the set was made (one entry per sequence step, none missing). An unlogged step (an artist record)
// or changes that have left the log make the caller read the buckets again.
bool CTKDatabase::AdvanceKnownIds() {
  const std::vector<ChangeLogEntry>& log = impl_->header.changeLog;
  std::vector<const ChangeLogEntry*> steps;
  for (std::uint32_t expect = impl_->header.sequence; expect != impl_->knownIds.sequence; --expect) {
    const std::size_t i = steps.size();
    if (i >= log.size() || log[i].sequence != expect) return false;
    steps.push_back(&log[i]);
  }
  if (!steps.empty() && impl_->knownIds.ids.use_count() > 1) WithdrawKnownIds();
  if (!steps.empty() && impl_->knownIds.ids.use_count() > 1)
    impl_->knownIds.ids = std::make_shared<Impl::RecordIdSet>(*impl_->knownIds.ids);
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    const ChangeLogEntry& e = **it;
    if (e.id == 0xFFFFFFFF) continue;  // an artist-dictionary save names no record
    if (e.deleted) impl_->knownIds.ids->Erase(e.id);
    else impl_->knownIds.ids->Insert(e.id);
  }
  impl_->knownIds.sequence = impl_->header.sequence;
  return true;
}

namespace {

// The ids of one state of one catalog file, shared by the database objects of the process: a
// list, a view and a worker each open their own object on the same file.
struct SharedKnownIds {
  std::mutex mutex;
  CTKDatabase::Impl::IndexState::FileStamp stamp;
  std::uint32_t sequence = 0;
  std::string path;
  std::shared_ptr<CTKDatabase::Impl::RecordIdSet> ids;
};

SharedKnownIds& ProcessKnownIds() {
  static SharedKnownIds* shared = new SharedKnownIds;  // used by objects released at exit
  return *shared;
}

}  // namespace

void CTKDatabase::PublishKnownIds() {
  const Impl::KnownIds& known = impl_->knownIds;
  if (!known.ids || known.sequence != impl_->header.sequence || known.path != impl_->file.path ||
      impl_->index.fileStamp.inode == 0)
    return;
  SharedKnownIds& shared = ProcessKnownIds();
  std::shared_ptr<Impl::RecordIdSet> old;  // let go of outside the lock
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.ids != known.ids) old = std::move(shared.ids);
  shared.stamp = impl_->index.fileStamp;
  shared.sequence = known.sequence;
  shared.path = known.path;
  shared.ids = known.ids;
}

void CTKDatabase::WithdrawKnownIds() {
  SharedKnownIds& shared = ProcessKnownIds();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (shared.ids == impl_->knownIds.ids) shared.ids.reset();
}

bool CTKDatabase::AdoptKnownIds() {
  if (impl_->index.fileStamp.inode == 0 || !impl_->pendingBuckets.buckets.empty() ||
      impl_->header.sequence != impl_->header.sequenceAtLock)
    return false;
  SharedKnownIds& shared = ProcessKnownIds();
  std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.ids || !(shared.stamp == impl_->index.fileStamp) || shared.sequence != impl_->header.sequence ||
      shared.path != impl_->file.path)
    return false;
  impl_->knownIds.ids = shared.ids;
  impl_->knownIds.sequence = shared.sequence;
  impl_->knownIds.path = shared.path;
  return true;
}

bool CTKDatabase::IndexIdsExist(const CFieldIndex& index) {
  // The set belongs to one catalog at one change sequence; later saves and deletes are applied
  // from the change log when it still holds them all.
  if (impl_->knownIds.ids && impl_->knownIds.path != impl_->file.path) impl_->knownIds.ids.reset();
  if (impl_->knownIds.ids && impl_->knownIds.sequence != impl_->header.sequence && !AdvanceKnownIds())
    impl_->knownIds.ids.reset();
  if (!impl_->knownIds.ids && !AdoptKnownIds()) {
    impl_->knownIds.sequence = impl_->header.sequence;
    impl_->knownIds.path = impl_->file.path;
    std::vector<std::uint32_t> ids;
    HRESULT damage = S_OK;
    // As every listing does, what a batch saved so far is written first.
    if (SUCCEEDED(FlushPendingBuckets()) && ListBucketIdsInFileOrder(*impl_, &ids, &damage) == E_NOINTERFACE)
      WalkBuckets(false, [&](const RecordDirEntry& e, std::span<const std::uint8_t>, bool) { ids.push_back(e.id); },
                  &damage);
    impl_->knownIds.ids = std::make_shared<Impl::RecordIdSet>(ids);
  }
  return index.AllIds([&](std::uint32_t id) { return impl_->knownIds.ids->Contains(id); });
}

HRESULT CTKDatabase::BuildFieldIndexes(const std::uint32_t* codes, std::size_t count, const std::uint32_t* flags,
                                       IStream* const* targets, IEnumAbortCallback* abort,
                                       std::vector<std::unique_ptr<CFieldIndex>>* built) {
  if (count == 0) return S_FALSE;
  IStorage* storage = IndexStorage();
  if (!storage) return impl_->file.readOnly ? EnsureTempIndexStorage() : E_UNEXPECTED;
  std::vector<std::unique_ptr<CFieldIndex>> indexes;
  const auto words = IndexWords();
  for (std::size_t i = 0; i < count; ++i)
    indexes.push_back(std::make_unique<CFieldIndex>(words, false, IndexIntegerOrder(codes[i])));
  const IndexContext ctx = MakeIndexContext();
  HRESULT damage = S_OK;
  bool aborted = false;
  // The caller is asked once per 64 elements of `cd_data` (buckets and pictures alike), which
  // keeps a callback that pumps messages off the per-record path; once it says stop, no further
  // bucket is read.
  int countdown = 64;
  auto keepGoing = [&] {
    if (--countdown > 0) return true;
    countdown = 64;
    aborted = abort && abort->QueryAbort() == 1;
    return !aborted;
  };
  // The walk sees every record id of this sequence: the check of stored indexes needs no walk of its own.
  std::vector<std::uint32_t> seen;
  ComPtr<CCatalogRecord> record;  // loaded again for each record: the index keeps none of them
  const HRESULT walked = WalkBuckets(true, [&](const RecordDirEntry& e, std::span<const std::uint8_t> bytes, bool intact) {
    seen.push_back(e.id);
    if (!intact) return;
    try {
      if (!record || !record->ReloadIfUnshared(e.id, bytes)) record = LoadRecordFromBytes(e.id, bytes);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t f = flags ? flags[i] : 0;
        IndexRecordValues(ctx, (e.flags & kRecordFlagHidden) != 0, codes[i], f, IndexValueKind(codes[i], f),
                          record.Get(), e.id, indexes[i].get());
      }
    } catch (const std::exception&) {
      // A damaged record is left out; the rest of its bucket still counts.
      record.Reset();
    }
  }, &damage, keepGoing);
  if (FAILED(walked)) return walked;
  if (aborted) return E_ABORT;
  if (impl_->pendingBuckets.buckets.empty()) {
    impl_->knownIds.ids = std::make_shared<Impl::RecordIdSet>(seen);
    impl_->knownIds.sequence = impl_->header.sequence;
    impl_->knownIds.path = impl_->file.path;
  }
  const IndexStreamHeader header{impl_->header.sequence, kIndexMagic, static_cast<std::uint32_t>(impl_->index.stamp),
                                 CurrentCollationId()};
  // Each stream is made only when its index is whole, and written with it at once: a build the
  // caller stops leaves no stream made and left empty. (Such a stream reads as damaged: every later
  // query would build it again and rewrite the file, stopped or not.)
  for (std::size_t i = 0; i < count; ++i) {
    if (abort && abort->QueryAbort() == 1) return E_ABORT;
    indexes[i]->SortIds();
    ComPtr<IStream> stream;
    IStream* target = targets ? targets[i] : nullptr;
    if (!target) {
      const std::u16string name = Utf8ToUtf16(IndexStreamName(codes[i], flags ? flags[i] : 0));
      const HRESULT made = storage->CreateStream(W(name), kStreamCreate, 0, 0, stream.ReleaseAndGetAddressOf());
      if (FAILED(made)) return storage == impl_->file.root.Get() ? WriteFailed(made) : made;
      target = stream.Get();
    }
    const HRESULT hr = WriteAll(target, IndexBytes(header, *indexes[i]));
    // As WriteIndexStream: a failed write of the catalog's own stream fails the lock.
    if (FAILED(hr)) return target == stream.Get() && storage == impl_->file.root.Get() ? WriteFailed(hr) : hr;
  }
  if (storage == impl_->file.root.Get()) impl_->file.uncommitted = true;
  if (built) *built = std::move(indexes);
  impl_->index.lastBuildDamage = damage;
  return S_OK;
}

HRESULT CTKDatabase::GetDistinctValues(int kind, DWORD fieldCount, const DWORD* flags, const DWORD* codes, int reserved,
                                       int* counts, VARIANT** values, DWORD*** idLists, IEnumAbortCallback* abort) {
  if (kind != 2 || reserved != 0 || fieldCount == 0 || !codes || !counts || !values) return E_INVALIDARG;
  if (!OnCreatingThread()) return kWrongThreadDistinctQuery;
  return QueryDistinctValues(fieldCount, flags, codes, counts, values, idLists, abort);
}

HRESULT CTKDatabase::QueryDistinctValues(DWORD fieldCount, const DWORD* flags, const DWORD* codes, int* counts,
                                         VARIANT** values, DWORD*** idLists, IEnumAbortCallback* abort) {
  if (fieldCount == 0 || !codes || !counts || !values) return E_INVALIDARG;
  if (impl_->index.queryActive) return kQueryRunning;
  for (DWORD i = 0; i < fieldCount; ++i) {
    const std::uint32_t f = flags ? flags[i] : 0;
    if (codes[i] == 0 || (codes[i] == kFieldTitle && f != kIndexInitials)) return E_INVALIDARG;
    if ((codes[i] == kFieldDateAddedText || codes[i] == kFieldRating) && (f & kIndexInitials)) return E_INVALIDARG;
  }
  impl_->index.queryActive = true;
  AddRef();
  HRESULT hr = E_UNEXPECTED;
  try {
    hr = RunDistinctQuery(fieldCount, flags, codes, counts, values, idLists, abort);
  } catch (const std::exception&) {
    hr = E_OUTOFMEMORY;
  }
  impl_->index.queryActive = false;
  Release();
  return hr;
}

HRESULT CTKDatabase::RunDistinctQuery(DWORD n, const DWORD* flags, const DWORD* codes, int* counts, VARIANT** values,
                                      DWORD*** idLists, IEnumAbortCallback* abort) {
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  HRESULT hr = S_OK;
  impl_->index.stamp = std::time(nullptr);
  std::vector<Request> requests(n);
  std::vector<std::uint32_t> rebuildCodes, rebuildFlags;
  std::vector<std::size_t> rebuildOf;
  for (DWORD i = 0; i < n; ++i) {
    requests[i].code = codes[i];
    requests[i].flags = flags ? flags[i] : 0;
    if ((requests[i].index = AnswerWithoutRebuild(requests[i].code, requests[i].flags))) continue;
    rebuildCodes.push_back(requests[i].code);
    rebuildFlags.push_back(requests[i].flags);
    rebuildOf.push_back(i);
  }
  if (!rebuildCodes.empty()) hr = RebuildForQuery(&rebuildCodes, &rebuildFlags, rebuildOf, &requests, abort);
  if (FAILED(hr)) return hr;
  std::size_t filled = 0;
  for (; filled < n && SUCCEEDED(hr); ++filled)
    hr = CopyOut(*requests[filled].index, &counts[filled], &values[filled], idLists ? &idLists[filled] : nullptr);
  if (FAILED(hr)) FreeOutputs(filled, counts, values, idLists);
  (void)lock.Finish();
  return hr;
}

HRESULT CTKDatabase::RebuildForQuery(std::vector<std::uint32_t>* codes, std::vector<std::uint32_t>* flags,
                                     const std::vector<std::size_t>& requestOf, void* requestsPtr,
                                     IEnumAbortCallback* abort) {
  auto& requests = *static_cast<std::vector<Request>*>(requestsPtr);
  for (std::uint32_t c : *codes)
    if (c == kFieldArtistSort || c == kFieldComposerSort) EnsureArtistDictionary();
  if (g_beepOnReindex) BeepForReindex();
  bool dateListed = false;
  for (std::size_t i = 0; i < codes->size(); ++i) dateListed |= (*codes)[i] == kFieldDateAdded && (*flags)[i] == 0;
  if (!dateListed && !OpenFieldIndex(kFieldDateAdded, 0, nullptr)) {
    codes->push_back(kFieldDateAdded);
    flags->push_back(0);
  }
  std::vector<std::unique_ptr<CFieldIndex>> built;
  const HRESULT hr = BuildFieldIndexes(codes->data(), codes->size(), flags->data(), nullptr, abort, &built);
  if (FAILED(hr)) return hr;
  for (std::size_t k = 0; k < requestOf.size(); ++k) {
    Request& request = requests[requestOf[k]];
    request.index = std::move(built[k]);
    KeepAnswer(request.code, request.flags, request.index);
  }
  // The date-added index built alongside is kept too: the next batch brings it forward from there.
  if (built.size() > requestOf.size()) KeepAnswer(kFieldDateAdded, 0, std::move(built.back()));
  return S_OK;
}

std::shared_ptr<const CFieldIndex> CTKDatabase::CurrentFieldIndex(std::uint32_t code, std::uint32_t flags) {
  if (impl_->index.queryActive) return nullptr;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return nullptr;
  impl_->index.queryActive = true;
  std::shared_ptr<const CFieldIndex> answer;
  try {
    impl_->index.stamp = std::time(nullptr);
    answer = AnswerWithoutRebuild(code, flags);
    if (!answer) {
      std::vector<Request> requests(1, Request{code, flags, nullptr});
      std::vector<std::uint32_t> codes{code}, allFlags{flags};
      if (SUCCEEDED(RebuildForQuery(&codes, &allFlags, {0}, &requests, nullptr))) answer = requests[0].index;
    }
  } catch (const std::exception&) {
    answer.reset();
  }
  impl_->index.queryActive = false;
  return answer;
}

void CTKDatabase::KeepListIndexesCurrent() {
  // A single change is left to the query, which brings the index forward from the change log
  // only when someone asks; a batch is brought forward here, while its records are at hand.
  const std::uint32_t changes = impl_->header.sequence - impl_->header.sequenceAtLock;
  if (changes < 2 || impl_->index.queryActive || impl_->header.dictChanged) return;
  impl_->index.queryActive = true;
  try {
    impl_->index.stamp = std::time(nullptr);
    std::vector<std::uint32_t> rebuild;
    for (const std::uint32_t code : {kFieldArtist, kFieldDateAdded})
      if (!BringIndexForward(code)) rebuild.push_back(code);
    // Past the change log's reach a query could only rebuild: the walk is made now, once for both.
    if (!rebuild.empty() && changes > kMaxChangeLog) {
      const std::vector<std::uint32_t> flags(rebuild.size(), 0);
      std::vector<std::unique_ptr<CFieldIndex>> built;
      if (SUCCEEDED(BuildFieldIndexes(rebuild.data(), rebuild.size(), flags.data(), nullptr, nullptr, &built)))
        for (std::size_t k = 0; k < rebuild.size(); ++k) KeepAnswer(rebuild[k], 0, std::move(built[k]));
    }
  } catch (const std::exception&) {
    // The streams stay as they were; the next query rebuilds what is stale.
  }
  impl_->index.queryActive = false;
}

// The answer kept for the sequence the lock began with, with this lock's changes applied and
// written for the new sequence; false when there is no such answer or the changes are unknown.
bool CTKDatabase::BringIndexForward(std::uint32_t code) {
  if (impl_->index.changedOverflow) return false;
  const Impl::IndexState::Answer* base = nullptr;
  for (const Impl::IndexState::Answer& a : impl_->index.answers)
    if (a.code == code && a.flags == 0 && a.sequence == impl_->header.sequenceAtLock &&
        a.collationId == CurrentCollationId() && a.dictGeneration == impl_->header.dictGeneration &&
        a.index->Words() == IndexWords().get())
      base = &a;
  if (!base) return false;
  auto index = std::make_shared<CFieldIndex>(*base->index);
  const IndexContext ctx = MakeIndexContext();
  const std::uint32_t kind = IndexValueKind(code, 0);
  for (const auto& [id, deleted] : impl_->index.changedInLock) {
    index->RemoveId(id);
    if (deleted) continue;
    ComPtr<ICatalogRecord> loaded;
    if (FAILED(LoadRecord(id, loaded.ReleaseAndGetAddressOf()))) continue;
    auto* record = static_cast<CCatalogRecord*>(loaded.Get());
    IndexRecordValues(ctx, (record->Flags() & kRecordFlagHidden) != 0, code, 0, kind, record, id, index.get());
  }
  index->Compact();
  if (g_verifyIncrementalIndex && !MatchesRebuild(code, 0, *index)) return false;
  if (FAILED(WriteIndexStream(code, 0, *index))) return false;
  KeepAnswer(code, 0, std::move(index));
  return true;
}

std::unique_ptr<CFieldIndex> CTKDatabase::KeptAnswerAt(std::uint32_t code, std::uint32_t flags,
                                                       std::uint32_t sequence) {
  const IgnoredWordSet* words = IndexWords().get();
  for (const Impl::IndexState::Answer& a : impl_->index.answers)
    if (a.code == code && a.flags == flags && a.sequence == sequence && a.collationId == CurrentCollationId() &&
        a.day == DayOf(impl_->index.stamp) && a.index->Words() == words && a.index->Sorted())
      return std::make_unique<CFieldIndex>(*a.index);
  return nullptr;
}

std::shared_ptr<const CFieldIndex> CTKDatabase::KeptAnswer(std::uint32_t code, std::uint32_t flags) {
  auto& answers = impl_->index.answers;
  const std::uint32_t collationId = CurrentCollationId();
  const int day = DayOf(impl_->index.stamp);
  const IgnoredWordSet* words = nullptr;
  bool wordsKnown = false;
  if (impl_->header.dictChanged) return nullptr;
  for (auto it = answers.begin(); it != answers.end(); ++it) {
    if (it->code != code || it->flags != flags) continue;
    if (!wordsKnown) {
      words = IndexWords().get();
      wordsKnown = true;
    }
    // An answer of an earlier sequence stays: the next change may be brought forward from it.
    if (it->sequence != impl_->header.sequence) return nullptr;
    if (it->collationId != collationId || it->dictGeneration != impl_->header.dictGeneration || it->day != day ||
        it->index->Words() != words) {
      answers.erase(it);
      return nullptr;
    }
    auto kept = std::move(*it);
    answers.erase(it);
    answers.push_back(std::move(kept));
    return answers.back().index;
  }
  return nullptr;
}

std::shared_ptr<const CFieldIndex> CTKDatabase::AnswerWithoutRebuild(std::uint32_t code, std::uint32_t flags) {
  if (std::shared_ptr<const CFieldIndex> kept = KeptAnswer(code, flags)) return kept;
  if (std::shared_ptr<const CFieldIndex> shared = SharedAnswer(code, flags)) {
    KeepAnswer(code, flags, shared);
    return shared;
  }
  const int updates = impl_->index.incrementalUpdates;
  std::unique_ptr<CFieldIndex> opened;
  if (!OpenFieldIndex(code, flags, &opened)) return nullptr;
  std::shared_ptr<const CFieldIndex> answer = std::move(opened);
  KeepAnswer(code, flags, answer);
  // An index brought forward here is written when this lock commits, which changes the file: only
  // a stream that was current as stored is offered to the other objects.
  if (impl_->index.incrementalUpdates == updates) PublishAnswer(code, flags, answer);
  return answer;
}

namespace {

// Index answers of one state of one catalog file, shared by the database objects of the process:
// a page request makes an object of its own, which would otherwise read, check and order the
// stored stream again for every page.
struct SharedAnswers {
  std::mutex mutex;
  CTKDatabase::Impl::IndexState::FileStamp stamp;
  std::uint32_t sequence = 0;
  std::string path;
  std::vector<CTKDatabase::Impl::IndexState::Answer> answers;  // the most recently offered last
};

SharedAnswers& ProcessAnswers() {
  static SharedAnswers* shared = new SharedAnswers;  // used by objects released at exit
  return *shared;
}

}  // namespace

// Only a state every object sees alike is shared: a file of known identity, without saves of this
// object's lock that are not written yet, nor a changed artist dictionary.
std::uint64_t CTKDatabase::IndexStreamsRead() const { return impl_->index.indexStreamsRead; }

bool CTKDatabase::CanShareAnswers() const {
  return impl_->index.fileStamp.inode != 0 && !impl_->file.path.empty() && impl_->pendingBuckets.buckets.empty() &&
         impl_->header.sequence == impl_->header.sequenceAtLock && !impl_->header.dictChanged;
}

std::shared_ptr<const CFieldIndex> CTKDatabase::SharedAnswer(std::uint32_t code, std::uint32_t flags) {
  if (!CanShareAnswers()) return nullptr;
  const IgnoredWordSet* words = IndexWords().get();
  const std::uint32_t collationId = CurrentCollationId();
  const int day = DayOf(impl_->index.stamp);
  SharedAnswers& shared = ProcessAnswers();
  std::lock_guard<std::mutex> hold(shared.mutex);
  if (!(shared.stamp == impl_->index.fileStamp) || shared.sequence != impl_->header.sequence ||
      shared.path != impl_->file.path)
    return nullptr;
  for (const Impl::IndexState::Answer& a : shared.answers)
    if (a.code == code && a.flags == flags && a.collationId == collationId &&
        a.dictGeneration == impl_->header.dictGeneration && a.day == day && a.index->Words() == words)
      return a.index;
  return nullptr;
}

void CTKDatabase::PublishAnswer(std::uint32_t code, std::uint32_t flags, const std::shared_ptr<const CFieldIndex>& index) {
  if (!index || !CanShareAnswers()) return;
  (void)index->Entries();  // ordered now: the objects that share it only read it
  std::vector<Impl::IndexState::Answer> old;  // let go of outside the lock
  SharedAnswers& shared = ProcessAnswers();
  std::lock_guard<std::mutex> hold(shared.mutex);
  if (!(shared.stamp == impl_->index.fileStamp) || shared.sequence != impl_->header.sequence ||
      shared.path != impl_->file.path) {
    old.swap(shared.answers);
    shared.stamp = impl_->index.fileStamp;
    shared.sequence = impl_->header.sequence;
    shared.path = impl_->file.path;
  }
  for (auto it = shared.answers.begin(); it != shared.answers.end(); ++it)
    if (it->code == code && it->flags == flags) {
      old.push_back(std::move(*it));
      shared.answers.erase(it);
      break;
    }
  if (shared.answers.size() >= kKeptAnswers) {
    old.push_back(std::move(shared.answers.front()));
    shared.answers.erase(shared.answers.begin());
  }
  shared.answers.push_back({code, flags, impl_->header.sequence, CurrentCollationId(), impl_->header.dictGeneration,
                            DayOf(impl_->index.stamp), index});
}

void CTKDatabase::KeepAnswer(std::uint32_t code, std::uint32_t flags, std::shared_ptr<const CFieldIndex> index) {
  // Saves of this lock not yet written leave nothing to check a kept answer against later.
  if (!index || !impl_->pendingBuckets.buckets.empty() || impl_->header.dictChanged) return;
  auto& answers = impl_->index.answers;
  std::erase_if(answers, [&](const Impl::IndexState::Answer& a) { return a.code == code && a.flags == flags; });
  if (answers.size() >= kKeptAnswers) answers.erase(answers.begin());
  answers.push_back({code, flags, impl_->header.sequence, CurrentCollationId(), impl_->header.dictGeneration,
                     DayOf(impl_->index.stamp), std::move(index)});
}

HRESULT CTKDatabase::DropFieldIndexStreams() {
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  IStorage* storage = IndexStorage();
  if (!storage) return impl_->file.readOnly ? E_OUTOFMEMORY : E_UNEXPECTED;
  std::vector<std::u16string> names;
  ComPtr<IEnumSTATSTG> elements;
  const HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) {
    STATSTG st;
    ULONG fetched = 0;
    while (elements->Next(1, &st, &fetched) == S_OK && fetched == 1) {
      const std::u16string name = st.pwcsName ? std::u16string(st.pwcsName) : std::u16string();
      if (st.type == STGTY_STREAM && name.rfind(u"index-", 0) == 0) names.push_back(name);
      CoTaskMemFree(st.pwcsName);
    }
  }
  for (const std::u16string& name : names) storage->DestroyElement(W(name));
  impl_->index.answers.clear();
  impl_->index.setKeys.members.clear();
  if (!names.empty() && storage == impl_->file.root.Get()) impl_->file.uncommitted = true;
  elements.Reset();
  (void)lock.Finish();
  return hr;
}

}  // namespace tarvik
