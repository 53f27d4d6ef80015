// Album, artist and alias records (kind 2) in the bucket streams of `cd_data`.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "engine/catalog_record.h"
#include "engine/engine_codes.h"
#include "engine/engine_log.h"
#include "engine/record_bucket.h"
#include "engine/record_fields_view.h"
#include "engine/storage_lock.h"
#include "engine/tk_database_state.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/bytes.h"
#include "plat/guard.h"
#include "plat/storage/stream_heads.h"
#include "plat/text/text.h"

namespace tarvik {

using namespace plat;

namespace {

// A record object of `kind` loaded from its serialized bytes (raises plat::ArchiveError).
ComPtr<CCatalogRecord> LoadRecordBytes(int kind, std::uint32_t id, IRecordHost* host,
                                       std::span<const std::uint8_t> bytes) {
  ComPtr<CCatalogRecord> record = CCatalogRecord::Create(kind, id, host);
  record->LoadBytes(bytes);
  return record;
}

// A record of a bucket saved in this batch and not yet written.
HRESULT LoadPendingRecord(CTKDatabase::Impl::PendingBucket& bucket, std::uint32_t id, IRecordHost* host,
                          ICatalogRecord** out) {
  const auto at = bucket.FirstOf().find(id);
  if (at != bucket.firstOf.end()) {
    const CTKDatabase::Impl::PendingBucket::Record& r = bucket.records[at->second];
    if (!r.intact) return kBucketReadFailed;
    try {
      ComPtr<CCatalogRecord> record = LoadRecordBytes(2, id, host, r.bytes);
      record->SetFlags(r.entry.flags);
      *out = record->Record();
      (*out)->AddRef();
      return S_OK;
    } catch (const std::exception& e) {
      qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record did not load: " << e.what();
      return kBucketReadFailed;
    }
  }
  return VLM_E_RECORD_NOT_FOUND;
}

// The part of a bucket stream that should hold `id`'s record: the header, the directory, and the
// records up to a little past where the directory's place for `id` puts it among records of the
// bucket's average size. A random read then copies about half a bucket instead of all of it;
// *whole tells whether everything was read (small buckets are read at once).
HRESULT ReadBucketPrefix(IStream* stream, std::uint32_t id, std::vector<std::uint8_t>* bytes, bool* whole,
                         std::uint64_t* streamSize) {
  constexpr std::size_t kFirst = 16384;
  *whole = true;
  STATSTG st{};
  const bool sized = SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME));
  *streamSize = sized ? st.cbSize : ~std::uint64_t(0);
  if (!sized || st.cbSize <= kFirst || st.cbSize > (1ull << 30)) return ReadToEnd(stream, bytes);
  *whole = false;
  const std::size_t size = static_cast<std::size_t>(st.cbSize);
  bytes->clear();
  auto readTo = [&](std::size_t want) -> HRESULT {
    want = std::min(want, size);
    const std::size_t old = bytes->size();
    if (want <= old) return S_OK;
    bytes->resize(want);
    ULONG got = 0;
    const HRESULT hr = ReadUpTo(stream, bytes->data() + old, static_cast<ULONG>(want - old), &got);
    bytes->resize(old + got);
    return hr;
  };
  HRESULT hr = readTo(kFirst);
  if (FAILED(hr) || bytes->size() < kBucketHeaderSize) return hr;
  const std::uint32_t n = LoadLe32(bytes->data() + 4);
  const std::uint64_t directoryEnd = kBucketHeaderSize + std::uint64_t(n) * kDirEntrySize;
  if (n == 0 || directoryEnd >= size) return S_OK;  // the lookup tells what is wrong
  hr = readTo(static_cast<std::size_t>(directoryEnd));
  if (FAILED(hr) || bytes->size() < directoryEnd) return hr;
  std::size_t slot = n;
  for (std::uint32_t i = 0; i < n && slot == n; ++i) {
    const std::uint8_t* e = bytes->data() + kBucketHeaderSize + std::size_t(i) * kDirEntrySize;
    if (LoadLe32(e) == id && LoadLe32(e + 4) == 1) slot = i;
  }
  if (slot == n) return S_OK;
  const std::size_t average = (size - static_cast<std::size_t>(directoryEnd)) / n;
  return readTo(static_cast<std::size_t>(directoryEnd) + average * (slot + 1) + average / 2 + 512);
}

// The header and directory of a bucket, all a listing of its ids needs: a short stream gives what
// it has, and the directory check tells that it is short. The header and a directory of a few
// entries, as most buckets have, come in one read.
constexpr std::size_t kFirstDirectoryRead = kBucketHeaderSize + 16 * kDirEntrySize;

// How much of a bucket stream of `size` bytes, whose first bytes are `head`, a listing of its ids
// takes: the header and the directory, or only the header when the directory would run past the
// stream's end (the directory check tells that it is short), or what there is when the stream is
// shorter than a header.
std::size_t BucketDirectoryEnd(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (head.size() < kBucketHeaderSize) return head.size();
  const std::uint64_t want = std::uint64_t(LoadLe32(head.data() + 4)) * kDirEntrySize;
  return want > size - kBucketHeaderSize ? kBucketHeaderSize : kBucketHeaderSize + static_cast<std::size_t>(want);
}

HRESULT ReadBucketDirectory(IStream* stream, std::vector<std::uint8_t>* bytes) {
  STATSTG st{};
  const bool sized = SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME));
  const std::size_t first =
      sized ? static_cast<std::size_t>(std::clamp<std::uint64_t>(st.cbSize, kBucketHeaderSize, kFirstDirectoryRead))
            : kBucketHeaderSize;
  bytes->resize(first);
  ULONG got = 0;
  HRESULT hr = ReadUpTo(stream, bytes->data(), static_cast<ULONG>(first), &got);
  if (FAILED(hr) || got < kBucketHeaderSize) {
    bytes->resize(got);
    return hr;
  }
  const std::size_t end = sized ? BucketDirectoryEnd({bytes->data(), got}, st.cbSize) : kBucketHeaderSize;
  if (end <= got) {
    bytes->resize(end);
    return S_OK;
  }
  bytes->resize(end);
  ULONG more = 0;
  hr = ReadUpTo(stream, bytes->data() + got, static_cast<ULONG>(end - got), &more);
  bytes->resize(got + more);
  return hr;
}

// A thread's read buffer does not keep the memory of an unusually large bucket after the read.
struct TrimmedAfterUse {
  std::vector<std::uint8_t>& buffer;
  ~TrimmedAfterUse() {
    if (buffer.capacity() > (1u << 20)) std::vector<std::uint8_t>().swap(buffer);
  }
};

// Measures the records after the last known place of a kept bucket up to `slot`; false when a
// record there does not measure whole (the full read finds out why).
bool MeasurePlacesTo(IStream* stream, CTKDatabase::Impl::BucketPlaces::Bucket& bucket, std::size_t slot) {
  const std::size_t directoryEnd = kBucketHeaderSize + bucket.directory.size() * kDirEntrySize;
  std::size_t start = bucket.places.empty() ? directoryEnd : bucket.places.back().first + bucket.places.back().second;
  if (bucket.streamSize > (1ull << 30) || start > bucket.streamSize) return false;
  const std::size_t size = static_cast<std::size_t>(bucket.streamSize);
  const std::size_t known = std::max<std::size_t>(1, bucket.places.size());
  const std::size_t average = std::max<std::size_t>(64, (start - directoryEnd) / known);
  // Reads on from `start` far enough for the records up to the slot, as their average size
  // foretells, and further where one of them turns out longer. The bytes are read over, never
  // cleared first: a large bucket's first look reaches far.
  std::size_t want = std::min(size - start, (slot + 1 - bucket.places.size()) * average + average / 2 + 512);
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t have = 0;
  if (FAILED(stream->Seek(static_cast<LONGLONG>(start), STREAM_SEEK_SET, nullptr))) return false;
  std::size_t pos = 0;
  while (bucket.places.size() <= slot) {
    const auto end = MeasureRecord(std::span<const std::uint8_t>(bytes.get(), have), pos);
    if (end) {
      bucket.places.emplace_back(start + pos, *end - pos);
      pos = *end;
      continue;
    }
    if (start + have >= size) return false;  // the stream ends inside the record
    want = std::min(std::max(want, have * 2), size - start);
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[want]);
    if (have) std::memcpy(grown.get(), bytes.get(), have);
    bytes = std::move(grown);
    ULONG got = 0;
    if (FAILED(ReadUpTo(stream, bytes.get() + have, static_cast<ULONG>(want - have), &got)) || got == 0) return false;
    have += got;
  }
  return true;
}

// Directories up to this many entries are searched in order rather than through a hash of ids.
constexpr std::size_t kDirectorySearchedInOrder = 16;

// The directory slot of `id` in a kept bucket (the first entry that names it), or nothing.
std::optional<std::size_t> SlotOf(const CTKDatabase::Impl::BucketPlaces::Bucket& bucket, std::uint32_t id) {
  if (bucket.directory.size() > kDirectorySearchedInOrder) {
    const auto found = bucket.slotOf.find(id);
    if (found == bucket.slotOf.end()) return std::nullopt;
    return found->second;
  }
  for (std::size_t i = 0; i < bucket.directory.size(); ++i)
    if (bucket.directory[i].one == 1 && bucket.directory[i].id == id) return i;
  return std::nullopt;
}

void KeepDirectory(CTKDatabase::Impl::BucketPlaces::Bucket* kept, std::uint64_t streamSize,
                   std::vector<RecordDirEntry> directory) {
  kept->streamSize = streamSize;
  kept->directory = std::move(directory);
  kept->slotOf.clear();
  kept->places.clear();
  if (kept->directory.size() <= kDirectorySearchedInOrder) return;
  kept->slotOf.reserve(kept->directory.size());
  for (std::size_t i = 0; i < kept->directory.size(); ++i)
    if (kept->directory[i].one == 1) kept->slotOf.emplace(kept->directory[i].id, i);
}

// The place of a record whose bytes are damaged, among a kept bucket's places.
constexpr std::size_t kDamagedPlace = ~std::size_t(0);

// A bucket with damage is parsed whole once: its places, the damaged ones marked, serve the reads
// that follow, so that every record behind the damage does not parse the bucket again.
void KeepParsedPlaces(CTKDatabase::Impl::BucketPlaces& known, std::uint32_t id, const CRecordBucket& bucket,
                      std::uint64_t streamSize) {
  constexpr std::size_t kMostBuckets = 4096;  // every bucket a catalog can have
  if (streamSize == ~std::uint64_t(0)) return;
  if (known.buckets.size() >= kMostBuckets && !known.buckets.count(id >> 20)) return;
  std::vector<RecordDirEntry> directory;
  directory.reserve(bucket.Slots().size());
  for (const CRecordBucket::Slot& slot : bucket.Slots()) directory.push_back(slot.entry);
  auto& kept = known.buckets[id >> 20];
  KeepDirectory(&kept, streamSize, std::move(directory));
  kept.places.reserve(bucket.Slots().size());
  for (const CRecordBucket::Slot& slot : bucket.Slots())
    kept.places.emplace_back(slot.offset, slot.intact ? slot.size : kDamagedPlace);
}

// Keeps a record's bytes as read, while the object's budget for them lasts (a long walk over a
// large catalog keeps its first records, not the whole catalog).
void KeepRecordBytes(CTKDatabase::Impl::BucketPlaces* known, std::uint32_t id, std::uint32_t flags,
                     std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kMostKeptRecordBytes = std::size_t(4) << 20;
  std::vector<std::uint8_t>& kept = known->recordBytes;
  if (kept.size() + bytes.size() > kMostKeptRecordBytes) return;
  const auto [at, added] = known->records.try_emplace(
      id, CTKDatabase::Impl::BucketPlaces::KeptRecord{static_cast<std::uint32_t>(kept.size()),
                                                      static_cast<std::uint32_t>(bytes.size()), flags});
  if (!added) return;
  // All the room at once: grown by doubling, the buffer was copied at every step and a fresh
  // process paid for the pages of every copy; reserved, only the pages written are ever touched.
  if (kept.capacity() == 0) kept.reserve(kMostKeptRecordBytes);
  kept.insert(kept.end(), bytes.begin(), bytes.end());
}

// A record from the bytes an earlier read at this state of the file kept.
HRESULT LoadKeptRecord(std::uint32_t id, IRecordHost* host, const CTKDatabase::Impl::BucketPlaces& known,
                       const CTKDatabase::Impl::BucketPlaces::KeptRecord& kept, ICatalogRecord** out) {
  try {
    ComPtr<CCatalogRecord> record =
        LoadRecordBytes(2, id, host, std::span<const std::uint8_t>(known.recordBytes).subspan(kept.offset, kept.size));
    record->SetFlags(kept.flags);
    *out = record->Record();
    (*out)->AddRef();
    return S_OK;
  } catch (const std::exception& e) {
    qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record did not load: " << e.what();
    return kBucketReadFailed;
  }
}

// The record bytes and bucket places of one state of one catalog file, shared by the database
// objects of the process: a page request makes an object of its own, which would otherwise read
// every record of its page through the kernel again. Keyed as the shared index answers are (the
// file's identity and header sector, the change sequence, the path), so that a write by anyone
// leaves them behind; bounded like an object's own.
struct SharedRecords {
  static constexpr std::size_t kMostBytes = std::size_t(4) << 20;
  static constexpr std::size_t kMostPlaces = 32768;  // directory entries of the kept buckets
  struct Contents {
    std::unordered_map<std::uint32_t, CTKDatabase::Impl::BucketPlaces::KeptRecord> records;
    std::vector<std::uint8_t> bytes;
    std::unordered_map<std::uint32_t, CTKDatabase::Impl::BucketPlaces::Bucket> buckets;
    std::size_t places = 0;
  };
  std::mutex mutex;
  CTKDatabase::Impl::IndexState::FileStamp stamp;
  std::uint32_t sequence = 0;
  std::string path;
  Contents kept;
};

SharedRecords& ProcessRecords() {
  static SharedRecords* shared = new SharedRecords;  // used by objects released at exit
  return *shared;
}

// The bucket without `id`'s record and with `record` (when given) appended as the last one.
std::vector<std::uint8_t> RebuildBucket(const CRecordBucket& bucket, std::uint32_t id,
                                        const RecordDirEntry* entry, std::span<const std::uint8_t> record) {
  CBucketWriter writer;
  for (const CRecordBucket::Slot& slot : bucket.Slots()) {
    if (slot.entry.one == 1 && slot.entry.id == id) continue;
    // Damaged records keep their bytes: a later repair can still reach them.
    writer.Add(slot.entry, bucket.RecordBytes(slot));
  }
  if (entry) writer.Add(*entry, record);
  return writer.Finish();
}

}  // namespace

HRESULT CTKDatabase::ReadBucket(std::uint32_t id, bool forWrite, IStream** stream, std::vector<std::uint8_t>* bytes) {
  const DWORD mode = STGM_SHARE_EXCLUSIVE | (forWrite ? STGM_READWRITE : STGM_READ);
  HRESULT hr = impl_->file.cdData->OpenStream(W(BucketStreamName(id)), nullptr, mode, 0, stream);
  if (FAILED(hr)) return hr;
  hr = ReadToEnd(*stream, bytes);
  if (FAILED(hr)) {
    (*stream)->Release();
    *stream = nullptr;
  }
  return hr;
}

void CTKDatabase::RememberPlaces(std::uint32_t id, std::span<const std::uint8_t> bytes, std::uint64_t streamSize,
                                 std::vector<std::pair<std::size_t, std::size_t>> places) {
  constexpr std::size_t kMostBuckets = 4096;  // every bucket a catalog can have
  Impl::BucketPlaces& known = impl_->bucketPlaces;
  if (streamSize == ~std::uint64_t(0)) return;
  auto& bucket = known.buckets[id >> 20];
  if (places.size() <= bucket.places.size() && bucket.streamSize == streamSize) return;
  if (known.buckets.size() > kMostBuckets) {
    known.buckets.clear();
    return;
  }
  std::vector<RecordDirEntry> directory;
  if (CRecordBucket::ReadDirectory(bytes, &directory) != CRecordBucket::Status::kOk) return;
  auto& kept = known.buckets[id >> 20];
  KeepDirectory(&kept, streamSize, std::move(directory));
  kept.places = std::move(places);
  // Not offered: a small bucket is read whole at once, and its records are offered themselves.
}


namespace {

bool SameState(const SharedRecords& shared, const CTKDatabase::Impl& impl) {
  return shared.stamp == impl.index.fileStamp && shared.sequence == impl.header.sequence &&
         shared.path == impl.file.path;
}

// Makes the shared store the one of the state of the file `impl` sees, handing what it held of
// another state to `old` (let go of by the caller outside the lock).
void MoveToState(SharedRecords& shared, const CTKDatabase::Impl& impl, SharedRecords::Contents* old) {
  if (SameState(shared, impl)) return;
  std::swap(*old, shared.kept);
  shared.stamp = impl.index.fileStamp;
  shared.sequence = impl.header.sequence;
  shared.path = impl.file.path;
}

}  // namespace

bool CTKDatabase::TakeSharedRecord(std::uint32_t id, std::vector<std::uint8_t>* bytes, std::uint32_t* flags) {
  if (!CanShareAnswers()) return false;
  SharedRecords& shared = ProcessRecords();
  std::lock_guard<std::mutex> hold(shared.mutex);
  if (!SameState(shared, *impl_)) return false;
  const auto found = shared.kept.records.find(id);
  if (found == shared.kept.records.end()) return false;
  const auto start = shared.kept.bytes.begin() + found->second.offset;
  bytes->assign(start, start + found->second.size);
  *flags = found->second.flags;
  return true;
}

void CTKDatabase::OfferRecord(std::uint32_t id, std::uint32_t flags, std::span<const std::uint8_t> bytes) {
  if (!CanShareAnswers()) return;
  SharedRecords& shared = ProcessRecords();
  SharedRecords::Contents old;  // let go of outside the lock
  std::lock_guard<std::mutex> hold(shared.mutex);
  MoveToState(shared, *impl_, &old);
  if (shared.kept.bytes.size() + bytes.size() > SharedRecords::kMostBytes) return;
  const auto [at, added] = shared.kept.records.try_emplace(
      id, Impl::BucketPlaces::KeptRecord{static_cast<std::uint32_t>(shared.kept.bytes.size()),
                                         static_cast<std::uint32_t>(bytes.size()), flags});
  if (!added) return;
  if (shared.kept.bytes.capacity() == 0) shared.kept.bytes.reserve(SharedRecords::kMostBytes);  // as KeepRecordBytes
  shared.kept.bytes.insert(shared.kept.bytes.end(), bytes.begin(), bytes.end());
}

bool CTKDatabase::TakeSharedPlaces(std::uint32_t key) {
  if (!CanShareAnswers()) return false;
  SharedRecords& shared = ProcessRecords();
  std::lock_guard<std::mutex> hold(shared.mutex);
  if (!SameState(shared, *impl_)) return false;
  const auto found = shared.kept.buckets.find(key);
  if (found == shared.kept.buckets.end()) return false;
  impl_->bucketPlaces.buckets.insert_or_assign(key, found->second);
  return true;
}

// Offers this object's places of a large or damaged bucket, which another object would otherwise
// measure or parse again: the whole bucket the first time, later only the places measured since
// (a large bucket is measured as far as the reads ask).
void CTKDatabase::OfferPlaces(std::uint32_t key) {
  if (!CanShareAnswers()) return;
  const auto mine = impl_->bucketPlaces.buckets.find(key);
  if (mine == impl_->bucketPlaces.buckets.end()) return;
  const Impl::BucketPlaces::Bucket& bucket = mine->second;
  SharedRecords& shared = ProcessRecords();
  SharedRecords::Contents old;  // let go of outside the lock
  std::lock_guard<std::mutex> hold(shared.mutex);
  MoveToState(shared, *impl_, &old);
  const auto found = shared.kept.buckets.find(key);
  if (found == shared.kept.buckets.end()) {
    if (shared.kept.places + bucket.directory.size() > SharedRecords::kMostPlaces) return;
    shared.kept.places += bucket.directory.size();
    shared.kept.buckets.emplace(key, bucket);
    return;
  }
  Impl::BucketPlaces::Bucket& kept = found->second;
  // The same bucket at the same state of the file has the same directory: only places are added.
  if (kept.streamSize != bucket.streamSize || kept.directory.size() != bucket.directory.size()) return;
  if (bucket.places.size() > kept.places.size())
    kept.places.insert(kept.places.end(), bucket.places.begin() + static_cast<std::ptrdiff_t>(kept.places.size()),
                       bucket.places.end());
}

HRESULT CTKDatabase::LoadPlacedRecord(IStream* stream, std::uint32_t id, ICatalogRecord** out) {
  constexpr std::uint64_t kLargeBucket = 16384;  // smaller ones are read whole at once
  constexpr std::size_t kMostBuckets = 4096;      // every bucket a catalog can have
  Impl::BucketPlaces& known = impl_->bucketPlaces;
  auto at = known.buckets.find(id >> 20);
  STATSTG st{};
  if (FAILED(stream->Stat(&st, STATFLAG_NONAME))) return S_FALSE;
  if (at == known.buckets.end() && known.buckets.size() < kMostBuckets && TakeSharedPlaces(id >> 20))
    at = known.buckets.find(id >> 20);
  if (at == known.buckets.end()) {
    // A large bucket seen first: its directory is kept, and its records are measured from the
    // start as far as the reads ask, each once.
    if (st.cbSize <= kLargeBucket || known.buckets.size() >= kMostBuckets) return S_FALSE;
    std::vector<std::uint8_t> head;
    std::vector<RecordDirEntry> directory;
    if (FAILED(ReadBucketDirectory(stream, &head)) ||
        CRecordBucket::ReadDirectory(head, &directory) != CRecordBucket::Status::kOk) {
      (void)stream->Seek(0, STREAM_SEEK_SET, nullptr);
      return S_FALSE;
    }
    at = known.buckets.emplace(id >> 20, Impl::BucketPlaces::Bucket{}).first;
    KeepDirectory(&at->second, st.cbSize, std::move(directory));
  }
  Impl::BucketPlaces::Bucket& bucket = at->second;
  if (st.cbSize != bucket.streamSize) {
    // The bucket is not what its places were measured on: nothing kept of the file can be trusted.
    known.Forget();
    return S_FALSE;
  }
  const std::optional<std::size_t> found = SlotOf(bucket, id);
  if (!found) return VLM_E_RECORD_NOT_FOUND;
  const std::size_t slot = *found;
  if (slot >= bucket.places.size()) {
    if (!MeasurePlacesTo(stream, bucket, slot)) {
      (void)stream->Seek(0, STREAM_SEEK_SET, nullptr);
      return S_FALSE;
    }
    OfferPlaces(id >> 20);
  }
  const auto [offset, size] = bucket.places[slot];
  if (size == kDamagedPlace) {
    qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record's bytes are damaged";
    return kBucketReadFailed;
  }
  // One buffer for the reads of this thread: a record read allocates only the record itself.
  thread_local std::vector<std::uint8_t> bytes;
  const TrimmedAfterUse trim{bytes};
  bytes.resize(size);
  ULONG got = 0;
  if (FAILED(stream->Seek(static_cast<LONGLONG>(offset), STREAM_SEEK_SET, nullptr)) ||
      FAILED(ReadUpTo(stream, bytes.data(), static_cast<ULONG>(size), &got)) || got != size) {
    (void)stream->Seek(0, STREAM_SEEK_SET, nullptr);
    return S_FALSE;
  }
  try {
    ComPtr<CCatalogRecord> record = LoadRecordBytes(2, id, this, bytes);
    KeepRecordBytes(&known, id, bucket.directory[slot].flags, bytes);
    OfferRecord(id, bucket.directory[slot].flags, bytes);
    record->SetFlags(bucket.directory[slot].flags);
    *out = record->Record();
    (*out)->AddRef();
    return S_OK;
  } catch (const std::exception& e) {
    qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record did not load: " << e.what();
    return kBucketReadFailed;
  }
}

HRESULT CTKDatabase::LoadRecord(std::uint32_t id, ICatalogRecord** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  ComPtr<IStream> stream;
  thread_local std::vector<std::uint8_t> bytes;  // one buffer for the reads of this thread
  const TrimmedAfterUse trim{bytes};
  const auto pending = impl_->pendingBuckets.buckets.find(id >> 20);
  if (pending != impl_->pendingBuckets.buckets.end()) return LoadPendingRecord(pending->second, id, this, out);
  Impl::BucketPlaces& known = impl_->bucketPlaces;
  if (known.sequence != impl_->header.sequence) {
    known.Forget();
    known.sequence = impl_->header.sequence;
  }
  if (const auto kept = known.records.find(id); kept != known.records.end())
    return LoadKeptRecord(id, this, known, kept->second, out);
  // Another object of the process may have read it at this state of the file (a page request
  // makes an object of its own).
  if (std::uint32_t flags = 0; TakeSharedRecord(id, &bytes, &flags)) {
    try {
      ComPtr<CCatalogRecord> record = LoadRecordBytes(2, id, this, bytes);
      KeepRecordBytes(&known, id, flags, bytes);
      record->SetFlags(flags);
      *out = record->Record();
      (*out)->AddRef();
      return S_OK;
    } catch (const std::exception& e) {
      qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record did not load: " << e.what();
      return kBucketReadFailed;
    }
  }
  HRESULT hr = impl_->file.cdData->OpenStream(W(BucketStreamName(id)), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0,
                                              stream.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr)) {
    const HRESULT placed = LoadPlacedRecord(stream.Get(), id, out);
    if (placed != S_FALSE) return placed;
  }
  bool whole = true;
  std::uint64_t streamSize = 0;
  if (SUCCEEDED(hr)) hr = ReadBucketPrefix(stream.Get(), id, &bytes, &whole, &streamSize);
  // kBucketReadFailed stands for four causes; the log tells which.
  if (hr == STG_E_FILENOTFOUND) {
    hr = VLM_E_RECORD_NOT_FOUND;
  } else if (FAILED(hr)) {
    qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the bucket stream did not read (0x"
                                << static_cast<quint32>(hr) << ")";
    hr = kBucketReadFailed;
  }
  if (SUCCEEDED(hr)) {
    RecordDirEntry entry;
    std::span<const std::uint8_t> found;
    std::vector<std::pair<std::size_t, std::size_t>> places;
    switch (CRecordBucket::FindRecord(bytes, id, &entry, &found, &places)) {
      case CRecordBucket::Lookup::kFound:
        RememberPlaces(id, bytes, streamSize, std::move(places));
        try {
          ComPtr<CCatalogRecord> record = LoadRecordBytes(2, id, this, found);
          KeepRecordBytes(&known, id, entry.flags, found);
          OfferRecord(id, entry.flags, found);
          record->SetFlags(entry.flags);
          *out = record->Record();
          (*out)->AddRef();
          return S_OK;
        } catch (const std::exception& e) {
          qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record did not load: " << e.what();
          return kBucketReadFailed;
        }
      case CRecordBucket::Lookup::kNotFound: return VLM_E_RECORD_NOT_FOUND;
      case CRecordBucket::Lookup::kDamaged:
      case CRecordBucket::Lookup::kParse: break;  // the full parse below tells what is wrong
    }
    if (!whole) {
      hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(hr)) hr = ReadToEnd(stream.Get(), &bytes);
      if (FAILED(hr)) {
        qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the bucket stream did not read (0x"
                                    << static_cast<quint32>(hr) << ")";
        return kBucketReadFailed;
      }
    }
  }
  stream.Reset();
  if (SUCCEEDED(hr)) {
    CRecordBucket bucket;
    const int slot = bucket.Parse(bytes) == CRecordBucket::Status::kOk ? bucket.Find(id) : -2;
    if (slot != -2 && bucket.HasDamage()) {
      KeepParsedPlaces(impl_->bucketPlaces, id, bucket, streamSize);
      OfferPlaces(id >> 20);
    }
    if (slot == -2) {
      qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the bucket's header or directory is damaged";
      hr = kBucketReadFailed;
    } else if (slot < 0) {
      hr = VLM_E_RECORD_NOT_FOUND;
    } else if (!bucket.Slots()[slot].intact) {
      qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record's bytes are damaged";
      hr = kBucketReadFailed;
    } else {
      try {
        const CRecordBucket::Slot& s = bucket.Slots()[slot];
        ComPtr<CCatalogRecord> record = LoadRecordBytes(2, id, this, bucket.RecordBytes(s));
        record->SetFlags(s.entry.flags);
        *out = record->Record();
        (*out)->AddRef();
      } catch (const std::exception& e) {
        qCDebug(lcTarvik).nospace() << "LoadRecord " << Qt::hex << id << ": the record did not load: " << e.what();
        hr = kBucketReadFailed;
      }
    }
  }
  return hr;
}

HRESULT CTKDatabase::NewRecord(std::uint32_t id, ICatalogRecord** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return GuardedAlloc(E_OUTOFMEMORY, [&] {
    ComPtr<CCatalogRecord> record = CCatalogRecord::Create(2, id, this);
    // Its first Save stores it even without fields.
    record->MarkModified();
    *out = record->Record();
    (*out)->AddRef();
    return S_OK;
  });
}

HRESULT CTKDatabase::SaveRecord(int kind, std::uint32_t id, CCatalogRecord* record) {
  if (!record) return E_INVALIDARG;
  if (kind == 1) return id == 0 ? SaveSettingsRecord(record) : E_INVALIDARG;
  if (kind != 2) return E_INVALIDARG;
  return SaveBucketRecord(id, record);
}

HRESULT CTKDatabase::SaveBucketRecord(std::uint32_t id, CCatalogRecord* record) {
  if (!IsOpen()) return kSaveWhileClosed;
  if (WritesRefused()) return VLM_E_READ_ONLY_DATABASE;
  // Inside a batch every save of a bucket would read, parse and rewrite the whole bucket: the
  // bucket stays in memory instead and is written once when the batch ends.
  if (impl_->file.lockLevel > 0) return SaveBucketRecordDeferred(id, record);
  impl_->bucketPlaces.Forget();
  StorageLock lock = StorageLock::ForWrite(*this);
  if (!lock.Held()) return lock.Result();
  if (impl_->file.readOnly) return VLM_E_READ_ONLY_DATABASE;  // the lock fell back to reading only
  ComPtr<IStream> stream;
  std::vector<std::uint8_t> bytes;
  HRESULT hr = ReadBucket(id, true, stream.ReleaseAndGetAddressOf(), &bytes);
  if (hr == STG_E_FILENOTFOUND) {
    bytes.clear();
    hr = impl_->file.cdData->CreateStream(W(BucketStreamName(id)), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                          0, 0, stream.ReleaseAndGetAddressOf());
  } else if (FAILED(hr)) {
    hr = kSaveReadFailed;
  }
  CRecordBucket bucket;
  if (SUCCEEDED(hr) && !bytes.empty() && bucket.Parse(bytes) != CRecordBucket::Status::kOk) hr = kSaveReadFailed;
  std::vector<std::uint8_t> serialized;
  if (SUCCEEDED(hr)) {
    try {
      serialized = record->StoredBytes();
    } catch (const std::exception&) {
      hr = kSaveWriteFailed;
    }
  }
  if (SUCCEEDED(hr)) {
    const RecordDirEntry entry{id, 1, record->Flags(), 0};
    const std::vector<std::uint8_t> rebuilt = RebuildBucket(bucket, id, &entry, serialized);
    const HRESULT written = ReplaceContents(stream.Get(), rebuilt);
    if (FAILED(written)) hr = WriteFailed(kSaveWriteFailed, written);
  }
  stream.Reset();
  if (SUCCEEDED(hr)) LogChange(id, false);
  const HRESULT unlock = lock.Finish();
  return SUCCEEDED(hr) ? unlock : hr;
}

namespace {
// Pending buckets beyond this many bytes are written out early, so a batch over a huge catalog does
// not hold the whole catalog in memory.
constexpr std::size_t kPendingBucketBytes = 64u << 20;
}  // namespace

HRESULT CTKDatabase::SaveBucketRecordDeferred(std::uint32_t id, CCatalogRecord* record) {
  StorageLock lock = StorageLock::ForWrite(*this);
  if (!lock.Held()) return lock.Result();
  if (impl_->file.readOnly) return VLM_E_READ_ONLY_DATABASE;  // the lock fell back to reading only
  Impl::PendingBuckets& pending = impl_->pendingBuckets;
  const std::uint32_t key = id >> 20;
  HRESULT hr = S_OK;
  auto held = pending.buckets.find(key);
  if (held == pending.buckets.end()) {
    // The bucket as the file has it, split into its records once.
    ComPtr<IStream> stream;
    std::vector<std::uint8_t> bytes;
    Impl::PendingBucket bucket;
    hr = ReadBucket(id, false, stream.ReleaseAndGetAddressOf(), &bytes);
    if (hr == STG_E_FILENOTFOUND) {
      bytes.clear();
      hr = S_OK;
    } else if (FAILED(hr)) {
      hr = kSaveReadFailed;
    }
    CRecordBucket parsed;
    if (SUCCEEDED(hr) && !bytes.empty() && parsed.Parse(bytes) != CRecordBucket::Status::kOk) hr = kSaveReadFailed;
    if (FAILED(hr)) return hr;
    bucket.size = kBucketHeaderSize;
    for (const CRecordBucket::Slot& slot : parsed.Slots()) {
      const auto recordBytes = parsed.RecordBytes(slot);
      bucket.records.push_back({slot.entry, std::vector<std::uint8_t>(recordBytes.begin(), recordBytes.end()), slot.intact});
      bucket.size += kDirEntrySize + recordBytes.size();
    }
    held = pending.buckets.emplace(key, std::move(bucket)).first;
    pending.total += held->second.size;
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = record->StoredBytes();
  } catch (const std::exception&) {
    hr = kSaveWriteFailed;
  }
  if (SUCCEEDED(hr)) {
    // As a rewrite of the bucket does it: the record's old entries go, the new one comes last.
    Impl::PendingBucket& bucket = held->second;
    const std::size_t before = bucket.size;
    if (bucket.FirstOf().count(id)) {
      std::erase_if(bucket.records, [&](const Impl::PendingBucket::Record& r) {
        const bool drop = r.entry.one == 1 && r.entry.id == id;
        if (drop) bucket.size -= kDirEntrySize + r.bytes.size();
        return drop;
      });
      bucket.firstOfStale = true;
    }
    bucket.size += kDirEntrySize + bytes.size();
    bucket.records.push_back({RecordDirEntry{id, 1, record->Flags(), 0}, std::move(bytes), true});
    if (!bucket.firstOfStale) bucket.firstOf.emplace(id, bucket.records.size() - 1);
    pending.total = pending.total - before + bucket.size;
    LogChange(id, false);
    if (pending.total > kPendingBucketBytes) hr = FlushPendingBuckets();
  }
  const HRESULT unlock = lock.Finish();
  return SUCCEEDED(hr) ? unlock : hr;
}

HRESULT CTKDatabase::FlushPendingBuckets() {
  if (!impl_->pendingBuckets.buckets.empty()) impl_->bucketPlaces.Forget();  // their places move
  Impl::PendingBuckets& pending = impl_->pendingBuckets;
  HRESULT result = S_OK;
  HRESULT cause = S_OK;
  for (const auto& [key, bucket] : pending.buckets) {
    CBucketWriter writer;
    for (const Impl::PendingBucket::Record& r : bucket.records) writer.Add(r.entry, r.bytes);
    const std::vector<std::uint8_t> bytes = writer.Finish();
    const std::u16string name = BucketStreamName(key << 20);
    ComPtr<IStream> stream;
    HRESULT hr = impl_->file.cdData->OpenStream(W(name), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                                stream.ReleaseAndGetAddressOf());
    if (hr == STG_E_FILENOTFOUND)
      hr = impl_->file.cdData->CreateStream(W(name), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                            stream.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = ReplaceContents(stream.Get(), bytes);
    if (FAILED(hr) && SUCCEEDED(result)) {
      qCDebug(lcTarvik).nospace() << "a bucket saved in a batch was not written (0x" << Qt::hex
                                  << static_cast<quint32>(hr) << ")";
      result = kSaveWriteFailed;
      cause = hr;
    }
  }
  pending.buckets.clear();
  pending.total = 0;
  return WriteFailed(result, cause);
}

HRESULT CTKDatabase::DeleteRecord(std::uint32_t id) {
  if (!IsOpen()) return kDeleteWhileClosed;
  if (WritesRefused()) return VLM_E_READ_ONLY_DATABASE;
  StorageLock lock = StorageLock::ForWrite(*this);
  if (!lock.Held()) return lock.Result();
  if (impl_->file.readOnly) return VLM_E_READ_ONLY_DATABASE;  // the lock fell back to reading only
  HRESULT hr = RemoveFromBucket(id);
  if (FAILED(hr) || hr == S_FALSE) return hr;
  char name[16];
  std::snprintf(name, sizeof name, "cover%08X", static_cast<unsigned>(id));
  (void)impl_->file.cdData->DestroyElement(W(std::u16string(name, name + 13)));
  // A cover file that cannot go fails the lock: the record stays too.
  HRESULT removed = StageCoverRemoval(id, "cover");
  if (SUCCEEDED(removed)) removed = StageCoverRemoval(id, "bandpic0");
  LogChange(id, true);
  hr = lock.Finish();
  InvalidateThumbnails(id);
  return FAILED(removed) ? removed : hr;
}

HRESULT CTKDatabase::RemoveFromBucket(std::uint32_t id) {
  impl_->bucketPlaces.Forget();  // the places of written buckets move
  const HRESULT flushed = FlushPendingBuckets();
  if (FAILED(flushed)) return flushed;
  ComPtr<IStream> stream;
  std::vector<std::uint8_t> bytes;
  HRESULT hr = ReadBucket(id, true, stream.ReleaseAndGetAddressOf(), &bytes);
  if (hr == STG_E_FILENOTFOUND) return S_FALSE;
  if (FAILED(hr)) return kDeleteReadFailed;
  CRecordBucket bucket;
  if (bucket.Parse(bytes) != CRecordBucket::Status::kOk) return kDeleteReadFailed;
  if (bucket.Slots().empty()) return S_FALSE;
  const std::vector<std::uint8_t> rebuilt = RebuildBucket(bucket, id, nullptr, {});
  const HRESULT written = ReplaceContents(stream.Get(), rebuilt);
  if (FAILED(written)) return WriteFailed(kDeleteWriteFailed, written);
  return S_OK;
}

HRESULT CTKDatabase::WalkBuckets(bool readRecords, const BucketVisitor& visit, HRESULT* damage,
                                 const std::function<bool()>& afterElement) {
  *damage = S_OK;
  // Listings read the streams: what a batch saved so far is written first.
  const HRESULT flushed = FlushPendingBuckets();
  if (FAILED(flushed)) return flushed;
  struct Element {
    std::u16string name;
    bool bucket;
  };
  auto note = [damage](HRESULT hr) {
    if (*damage == S_OK) *damage = hr;
  };
  std::vector<RecordDirEntry> entries;
  std::vector<Element> elements;
  {
    ComPtr<IEnumSTATSTG> listing;
    HRESULT hr = impl_->file.cdData->EnumElements(0, nullptr, 0, listing.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    STATSTG st[2];
    ULONG fetched = 0;
    do {
      fetched = 0;
      hr = listing->Next(2, st, &fetched);
      if (FAILED(hr)) return hr;
      for (ULONG i = 0; i < fetched; ++i) {
        std::u16string name = st[i].pwcsName ? std::u16string(st[i].pwcsName) : std::u16string();
        const bool bucket = st[i].type == STGTY_STREAM && IsBucketStreamName(name);
        // Only the pacing of a caller that counts elements needs the others.
        if (bucket || afterElement) elements.push_back({std::move(name), bucket});
        CoTaskMemFree(st[i].pwcsName);
      }
    } while (hr == S_OK && fetched > 0);
  }
  std::vector<std::uint8_t> bytes;       // each bucket's, one buffer for the walk
  auto walkBucket = [&](const std::u16string& name) {
    ComPtr<IStream> stream;
    HRESULT hr = impl_->file.cdData->OpenStream(W(name), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                                stream.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = readRecords ? ReadToEnd(stream.Get(), &bytes) : ReadBucketDirectory(stream.Get(), &bytes);
    if (FAILED(hr)) return note(hr);
    ++impl_->index.bucketsRead;
    if (!readRecords) {
      if (CRecordBucket::ReadDirectory(bytes, &entries) != CRecordBucket::Status::kOk) return note(E_FAIL);
      for (const RecordDirEntry& e : entries) visit(e, {}, true);
      return;
    }
    CRecordBucket bucket;
    if (bucket.Parse(bytes) != CRecordBucket::Status::kOk) return note(E_FAIL);
    for (const CRecordBucket::Slot& slot : bucket.Slots()) visit(slot.entry, bucket.RecordBytes(slot), slot.intact);
  };
  for (const Element& element : elements) {
    if (element.bucket) walkBucket(element.name);
    if (afterElement && !afterElement()) return S_FALSE;
  }
  return S_OK;
}

HRESULT ListBucketIdsInFileOrder(CTKDatabase::Impl& impl, std::vector<std::uint32_t>* ids, HRESULT* damage) {
  *damage = S_OK;
  auto note = [damage](HRESULT hr) {
    if (*damage == S_OK) *damage = hr;
  };
  std::vector<RecordDirEntry> entries;
  return StgReadStreamHeads(
      impl.file.cdData.Get(),
      [](std::u16string_view name, ULONGLONG size) -> ULONG {
        return IsBucketStreamName(name) ? ULONG(std::clamp<std::uint64_t>(size, kBucketHeaderSize, kFirstDirectoryRead))
                                        : 0;
      },
      [&](const StreamHead& head) -> ULONG {
        if (FAILED(head.hr)) {
          note(head.hr);
          return 0;
        }
        const std::span<const std::uint8_t> bytes(head.bytes, head.cb);
        const std::size_t end = BucketDirectoryEnd(bytes, head.size);
        if (end > bytes.size()) return ULONG(end);
        ++impl.index.bucketsRead;
        if (CRecordBucket::ReadDirectory(bytes.first(end), &entries) != CRecordBucket::Status::kOk) {
          note(E_FAIL);
          return 0;
        }
        for (const RecordDirEntry& e : entries) ids->push_back(e.id);
        return 0;
      });
}

std::uint64_t CTKDatabase::BucketsRead() const { return impl_->index.bucketsRead; }

HRESULT CTKDatabase::ListIds(int kind, bool includeHidden, std::uint32_t capacity, std::uint32_t* ids,
                             std::uint32_t* total) {
  if (!total || (capacity > 0 && !ids)) return E_INVALIDARG;
  *total = 0;
  if (kind != 2) return E_INVALIDARG;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  std::uint32_t count = 0;
  HRESULT damage = S_OK;
  const HRESULT hr = WalkBuckets(false, [&](const RecordDirEntry& e, std::span<const std::uint8_t>, bool) {
    if (!includeHidden && (e.flags & kRecordFlagHidden)) return;
    if (count < capacity) ids[count] = e.id;
    ++count;
  }, &damage);
  (void)lock.Finish();
  *total = count;
  // Every readable bucket was listed; a damaged one is still reported.
  return FAILED(hr) ? hr : damage;
}

HRESULT CTKDatabase::ListIds(int kind, bool includeHidden, std::vector<std::uint32_t>* ids) {
  if (!ids) return E_INVALIDARG;
  ids->clear();
  if (kind != 2) return E_INVALIDARG;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  HRESULT damage = S_OK;
  const HRESULT hr = WalkBuckets(false, [&](const RecordDirEntry& e, std::span<const std::uint8_t>, bool) {
    if (includeHidden || !(e.flags & kRecordFlagHidden)) ids->push_back(e.id);
  }, &damage);
  (void)lock.Finish();
  return FAILED(hr) ? hr : damage;
}

HRESULT CTKDatabase::EnumRecords(EnumRecordsCallback callback, void* user) {
  if (!callback) return E_INVALIDARG;
  StorageLock lock = StorageLock::ForRead(*this);
  if (!lock.Held()) return lock.Result();
  HRESULT damage = S_OK;
  bool recordDamaged = false;
  ComPtr<CCatalogRecord> record;  // loaded again for the next record when the callback kept no reference
  const HRESULT hr = WalkBuckets(true, [&](const RecordDirEntry& e, std::span<const std::uint8_t> bytes, bool intact) {
    if (e.flags & kRecordFlagHidden) return;
    if (!intact) {
      recordDamaged = true;
      return;
    }
    try {
      if (!record || !record->ReloadIfUnshared(e.id, bytes)) record = LoadRecordBytes(2, e.id, this, bytes);
      record->SetFlags(e.flags);
      callback(record.Get(), e.id, user);
    } catch (const std::exception&) {
      record.Reset();
      recordDamaged = true;
    }
  }, &damage);
  (void)lock.Finish();
  if (FAILED(hr)) return hr;
  if (FAILED(damage)) return damage;
  return recordDamaged ? E_UNEXPECTED : S_OK;
}

namespace {

// The bytes of a walk's chunk of buckets. A fresh buffer of a few MiB costs a page fault per page
// each time, and a list opens a database object of its own for every load: the process keeps one
// buffer for the next walk, whichever object makes it.
class WalkChunk {
 public:
  static WalkChunk Take() {
    WalkChunk chunk;
    const std::lock_guard<std::mutex> hold(SpareMutex());
    chunk.bytes = std::move(Spare().bytes);
    chunk.capacity = std::exchange(Spare().capacity, 0);
    return chunk;
  }
  WalkChunk() = default;
  // A moved-from chunk holds nothing, so that its end gives nothing back.
  WalkChunk(WalkChunk&& other) noexcept
      : bytes(std::move(other.bytes)), capacity(std::exchange(other.capacity, 0)) {}
  WalkChunk& operator=(WalkChunk&&) = delete;
  ~WalkChunk() {
    if (capacity == 0) return;
    const std::lock_guard<std::mutex> hold(SpareMutex());
    if (capacity > Spare().capacity) {
      Spare().bytes = std::move(bytes);
      Spare().capacity = capacity;
    }
  }
  std::uint8_t* Reserve(std::size_t size, std::size_t atLeast) {
    if (capacity < size) {
      capacity = std::max(size, atLeast);
      bytes.reset(new std::uint8_t[capacity]);
    }
    return bytes.get();
  }
  std::uint8_t* Data() const { return bytes.get(); }

 private:
  struct Kept {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
  };
  static Kept& Spare() {
    static Kept* kept = new Kept;  // never destroyed: walks may run while the process exits
    return *kept;
  }
  static std::mutex& SpareMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
};

}  // namespace

HRESULT CTKDatabase::WalkSlotsInSlices(const SlotVisitor& visit, int sliceMs) {
  const auto slice = std::chrono::milliseconds(std::max(0, sliceMs));
  std::optional<StorageLock> lock;
  auto until = std::chrono::steady_clock::time_point::min();
  // The lock for the next step: the one held while its slice lasts, else taken anew after a pause
  // that lets a process woken by the release get it first (locks do not queue their waiters).
  // A slice of some length looks at the clock every 16th step: a step is a record of a few
  // microseconds at most.
  unsigned steps = 0;
  const SliceHooks& hooks = ThreadSliceHooks();
  const auto hold = [&]() -> HRESULT {
    if (lock) {
      if (hooks.endSlice ? !hooks.endSlice()
                         : (slice.count() > 0 && (++steps & 15) != 0) || std::chrono::steady_clock::now() < until)
        return S_OK;
      lock.reset();
      if (hooks.between && LockLevel() == 0) hooks.between();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lock.emplace(*this, Path(), OpenedReadOnly(), true);
    if (!lock->Held()) {
      const HRESULT hr = lock->Result();
      lock.reset();
      return hr;
    }
    until = std::chrono::steady_clock::now() + slice;
    return S_OK;
  };
  HRESULT hr = hold();
  if (FAILED(hr)) return hr;
  // Listings read the streams: what a batch saved so far is written first.
  hr = FlushPendingBuckets();
  if (FAILED(hr)) return hr;
  // The buckets are read a chunk at a time, each chunk in the order its streams lie in the file,
  // many streams to a read, and handed on in the listing's order (the order a page without a sort
  // shows). The first read lists every bucket with its size, which cuts the listing into chunks of
  // about kWalkChunkBytes. A bucket that went while the lock was let go had its records moved or
  // deleted; one made meanwhile is not walked.
  constexpr std::uint64_t kWalkChunkBytes = std::uint64_t(2) << 20;
  constexpr std::uint64_t kLargestBucket = std::uint64_t(1) << 31;
  // A bucket's name is four UTF-16 units: its key holds them all.
  const auto keyOf = [](std::u16string_view name) {
    std::uint64_t key = 0;
    for (char16_t c : name) key = key << 16 | c;
    return key;
  };
  const auto nameOf = [](std::uint64_t key) {
    return std::u16string{char16_t(key >> 48), char16_t(key >> 32), char16_t(key >> 16), char16_t(key)};
  };
  std::vector<std::uint64_t> listedKeys;   // the listing, by ordinal
  std::vector<std::uint64_t> listedSizes;  // each bucket's size when listed
  std::uint64_t listedBytesInAll = 0;
  // Open addressing over the listing's keys: ordinal + 1, 0 for an empty entry.
  std::vector<std::uint32_t> table;
  const auto slotOf = [&](std::uint64_t key) {
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (table.size() - 1);
  };
  const auto findOrdinal = [&](std::uint64_t key) -> std::size_t {
    for (std::size_t at = slotOf(key);; at = (at + 1) & (table.size() - 1)) {
      if (table[at] == 0) return SIZE_MAX;
      if (listedKeys[table[at] - 1] == key) return table[at] - 1;
    }
  };
  struct Piece {
    std::size_t offset = 0;
    std::size_t size = 0;
    HRESULT hr = S_OK;
    bool present = false;  // the chunk's read found the stream
  };
  std::vector<Piece> pieces;  // the chunk's buckets, by ordinal - from
  WalkChunk chunk = WalkChunk::Take();
  hr = StgReadStreamHeads(
      impl_->file.cdData.Get(),
      [&](std::u16string_view name, ULONGLONG size) -> ULONG {
        if (IsBucketStreamName(name)) {
          listedKeys.push_back(keyOf(name));
          listedSizes.push_back(size);
          listedBytesInAll += size;
        }
        return 0;
      },
      [](const StreamHead&) -> ULONG { return 0; });
  if (FAILED(hr)) return hr;
  {
    std::size_t tableSize = 16;
    while (tableSize < listedKeys.size() * 2) tableSize *= 2;
    table.assign(tableSize, 0);
    for (std::size_t i = 0; i < listedKeys.size(); ++i) {
      std::size_t at = slotOf(listedKeys[i]);
      while (table[at] != 0) at = (at + 1) & (tableSize - 1);
      table[at] = std::uint32_t(i + 1);
    }
  }
  HRESULT damage = S_OK;
  bool recordDamaged = false;
  CRecordBucket bucket;
  for (std::size_t from = 0, to = 0; from < listedKeys.size(); from = to) {
    hr = hold();
    if (FAILED(hr)) return hr;
    std::uint64_t listedBytes = 0;
    while (to < listedKeys.size() && (to == from || listedBytes + listedSizes[to] <= kWalkChunkBytes))
      listedBytes += listedSizes[to++];
    pieces.assign(to - from, Piece{});
    std::size_t chunkBytes = 0;
    const auto want = [&](std::u16string_view name, ULONGLONG size) -> ULONG {
      if (!IsBucketStreamName(name)) return 0;
      const std::size_t ordinal = findOrdinal(keyOf(name));
      if (ordinal < from || ordinal >= to) return 0;
      Piece& piece = pieces[ordinal - from];
      piece.present = true;
      if (size > kLargestBucket) {
        piece.hr = STG_E_DOCFILECORRUPT;
        return 0;
      }
      piece.offset = chunkBytes;
      piece.size = std::size_t(size);
      chunkBytes += piece.size;
      return ULONG(size);  // an empty stream is not handed over: it stays empty, and damaged
    };
    const auto take = [&](const StreamHead& head) -> ULONG {
      Piece& piece = pieces[findOrdinal(keyOf(head.name)) - from];
      if (FAILED(head.hr)) {
        piece.hr = head.hr;
        return 0;
      }
      // Grown past what the chunk asks, so that the next chunks, a little larger, fit; a small
      // catalog's walk asks no more than the catalog holds.
      std::uint8_t* bytes = chunk.Reserve(
          chunkBytes, std::size_t(std::min(listedBytesInAll, kWalkChunkBytes + kWalkChunkBytes / 4)));
      piece.size = std::min<std::size_t>(head.cb, piece.size);
      std::memcpy(bytes + piece.offset, head.bytes, piece.size);
      return 0;
    };
    // Only the run's part of the storage is looked at: the streams named from its first bucket
    // to its last.
    hr = StgReadStreamHeads(impl_->file.cdData.Get(), want, take, nameOf(listedKeys[from]), nameOf(listedKeys[to - 1]));
    if (FAILED(hr)) return hr;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& piece = pieces[i];
      if (!piece.present) continue;  // gone while the lock was let go
      if (FAILED(piece.hr)) {
        if (damage == S_OK) damage = piece.hr;
        continue;
      }
      ++impl_->index.bucketsRead;
      if (bucket.Parse(std::span<const std::uint8_t>(chunk.Data() + piece.offset, piece.size)) !=
          CRecordBucket::Status::kOk) {
        if (damage == S_OK) damage = E_FAIL;
        continue;
      }
      // The chunk's bytes are this walk's own: its records are handed on from them even when the
      // slice ends inside it (the lock stays for what the callback reads besides).
      for (const CRecordBucket::Slot& slot : bucket.Slots()) {
        if (slot.entry.flags & kRecordFlagHidden) continue;
        if (!slot.intact) {
          recordDamaged = true;
          continue;
        }
        hr = hold();
        if (FAILED(hr)) return hr;
        try {
          visit(slot.entry, bucket.RecordBytes(slot));
        } catch (const std::exception&) {
          recordDamaged = true;
        }
      }
    }
  }
  if (lock) {
    hr = lock->Finish();
    lock.reset();
    if (FAILED(hr)) return hr;
  }
  if (FAILED(damage)) return damage;
  return recordDamaged ? E_UNEXPECTED : S_OK;
}

HRESULT CTKDatabase::EnumRecordsInSlices(EnumRecordsCallback callback, void* user, int sliceMs) {
  if (!callback) return E_INVALIDARG;
  ComPtr<CCatalogRecord> record;  // loaded again for the next record when the callback kept no reference
  const HRESULT hr = WalkSlotsInSlices(
      [&](const RecordDirEntry& entry, std::span<const std::uint8_t> bytes) {
        try {
          if (!record || !record->ReloadIfUnshared(entry.id, bytes)) record = LoadRecordBytes(2, entry.id, this, bytes);
        } catch (...) {
          record.Reset();
          throw;
        }
        record->SetFlags(entry.flags);
        callback(record.Get(), entry.id, user);
      },
      sliceMs);
  record.Reset();
  return hr;
}

CCatalogRecord* CWalkedRecord::Record() {
  if (!loaded_) {
    ComPtr<CCatalogRecord>& record = *record_;
    try {
      if (!record || !record->ReloadIfUnshared(id_, bytes_)) record = LoadRecordBytes(2, id_, db_, bytes_);
    } catch (...) {
      record.Reset();
      throw;
    }
    record->SetFlags(flags_);
    loaded_ = true;
  }
  return record_->Get();
}

HRESULT CTKDatabase::WalkRecordsInSlices(WalkRecordsCallback callback, void* user, int sliceMs) {
  if (!callback) return E_INVALIDARG;
  ComPtr<CCatalogRecord> record;
  CRecordFieldsView view;
  CWalkedRecord walked;
  walked.db_ = this;
  walked.view_ = &view;
  walked.record_ = &record;
  const HRESULT hr = WalkSlotsInSlices(
      [&](const RecordDirEntry& entry, std::span<const std::uint8_t> bytes) {
        walked.id_ = entry.id;
        walked.flags_ = entry.flags;
        walked.bytes_ = bytes;
        walked.loaded_ = false;
        walked.viewed_ = view.Parse(bytes);
        callback(walked, user);
      },
      sliceMs);
  record.Reset();
  return hr;
}

}  // namespace tarvik
