/*
 * Turns a list of words into bytes and back, and keeps the list an open catalog uses in memory.
 * One parser serves both byte spans and streams through small source adapters. The list object
 * holds a shared pointer to an immutable set, and a change replaces the pointer instead of editing
 * the set. Operations that need the words load them on demand under the catalog lock. Setting new
 * words swaps the pointer, writes the stream, drops the field indexes and then unlocks, in that
 * order, since the write takes its words from the current pointer.
 */
#include "engine/ignored_words.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "plat/bytes.h"
#include "plat/com/com_ptr.h"
#include "plat/guard.h"
#include "plat/storage/storage_types.h"

namespace tarvik {
namespace {

using plat::HRESULT;

// Three u32 fields come to 12 bytes; a word's head is a u32 and a u16, 6 bytes. A word therefore
// takes at least 6 bytes, which is what lets the parser bound the count.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kWordHeadSize = 6;
// Being the largest value, it turns both size checks in ParseFrom into no-ops: the reservation
// falls back to its other limits and no word length exceeds it.
constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

using plat::LoadLe16;
using plat::LoadLe32;

// The two sources ParseFrom reads: bytes in memory and a stream. A short read ends the parse.
class SpanSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : reader_(plat::ByteView(bytes.data(), bytes.size())) {}
  HRESULT Read(std::uint8_t* out, std::size_t n) { return reader_.Bytes(out, n) ? plat::S_OK : kIgnoredWordsShortRead; }
  std::uint64_t Remaining() const { return reader_.remaining(); }

 private:
  plat::ByteReader reader_;
};

class StreamSource {
 public:
  explicit StreamSource(plat::IStream* stream) : stream_(stream) {}
  // Loops because a stream may deliver fewer bytes than asked without failing. With n == 0 it
  // returns S_OK without touching the stream or the buffer, as happens for a word of length 0.
  HRESULT Read(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      plat::ULONG got = 0;
      const HRESULT hr = stream_->Read(out, static_cast<plat::ULONG>(std::min<std::size_t>(n, 1u << 20)), &got);
      if (plat::FAILED(hr)) return hr;
      // Success with zero bytes means the end of the stream; without this test the loop would spin
      // forever.
      if (got == 0) return kIgnoredWordsShortRead;
      out += got;
      n -= got;
    }
    return plat::S_OK;
  }
  // Only a bound for allocations; the reads themselves find the real end.
  std::uint64_t Remaining() const {
    // STATFLAG_NONAME leaves out the name string, which would otherwise have to be freed here. The
    // seek by 0 from the current position moves nothing and just reports where the stream stands.
    plat::STATSTG st{};
    plat::ULONGLONG pos = 0;
    if (plat::FAILED(stream_->Stat(&st, plat::STATFLAG_NONAME)) ||
        plat::FAILED(stream_->Seek(0, plat::STREAM_SEEK_CUR, &pos)))
      return kUnknownSize;
    // The subtraction is unsigned: at position 25 of a 20-byte stream it would wrap to a huge
    // number, so that case answers 0.
    return st.cbSize > pos ? st.cbSize - pos : 0;
  }

 private:
  // Borrowed without a reference, so the caller must keep the stream alive while the source is in
  // use.
  plat::IStream* stream_;
};

// Appends to *words as it goes and may leave a partial list on failure; ParseAll does the
// clearing. Bytes after the last announced word are not looked at.
template <class Source>
HRESULT ParseFrom(Source& src, std::vector<std::u16string>* words) {
  std::uint8_t head[kHeaderSize];
  if (HRESULT hr = src.Read(head, sizeof head); plat::FAILED(hr)) return hr;
  if (LoadLe32(head) != kIgnoredWordsVersion || LoadLe32(head + 4) != 0) return kIgnoredWordsBadData;
  // With 600 bytes left, a count of 1,000,000 reserves room for 100 words. If the remaining size
  // is unknown, 65,536 is the ceiling, and the vector grows past it as words really arrive.
  const std::uint32_t count = LoadLe32(head + 8);
  // Never reserve for more words than the remaining bytes could hold.
  words->reserve(std::min<std::uint64_t>({count, src.Remaining() / kWordHeadSize, 1u << 16}));
  // Kept outside the loop so that its storage is reused from word to word.
  std::vector<std::uint8_t> units;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t wordHead[kWordHeadSize];
    if (HRESULT hr = src.Read(wordHead, sizeof wordHead); plat::FAILED(hr)) return hr;
    if (LoadLe32(wordHead) != 0) return kIgnoredWordsBadData;
    const std::size_t length = LoadLe16(wordHead + 4);
    // Checked before the buffer grows: a length of 10 needs 20 bytes, so with 12 left the parse
    // ends here. The 16-bit length keeps the buffer within 131,070 bytes in any case.
    if (2 * length > src.Remaining()) return kIgnoredWordsShortRead;
    units.resize(2 * length);
    if (HRESULT hr = src.Read(units.data(), units.size()); plat::FAILED(hr)) return hr;
    if (length == 0) continue;
    std::u16string word(length, u'\0');
    // Each unit is assembled from two bytes in file order, so the result does not depend on the
    // machine's byte order.
    for (std::size_t k = 0; k < length; ++k) word[k] = LoadLe16(&units[2 * k]);
    words->push_back(std::move(word));
  }
  return plat::S_OK;
}

// Makes parsing all or nothing for the error codes: earlier contents of *words are discarded
// first, and words read before a failure are discarded after it.
template <class Source>
HRESULT ParseAll(Source& src, std::vector<std::u16string>* words) {
  words->clear();
  const HRESULT hr = ParseFrom(src, words);
  if (plat::FAILED(hr)) words->clear();
  return hr;
}

// Writes the bytes at the stream's position. No commit: a stream's commit in direct mode commits
// the whole file, and inside a caller's batch that would publish the batch's writes so far.
HRESULT WriteAll(plat::IStream* stream, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    plat::ULONG wrote = 0;
    // Each request is capped at 1 MiB, which also keeps the size within a ULONG. The loop advances
    // by what was really written, so a partial write resumes where it stopped.
    const auto chunk = static_cast<plat::ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    const HRESULT hr = stream->Write(bytes.data() + done, chunk, &wrote);
    if (plat::FAILED(hr)) return hr;
    // A successful write of nothing makes no progress and would repeat endlessly, so it counts as
    // a write fault.
    if (wrote == 0) return plat::STG_E_WRITEFAULT;
    done += wrote;
  }
  return plat::S_OK;
}

// Creates (or truncates) the stream and writes the bytes; on a failed write the stream is
// destroyed, so that nothing of the lock reads a half-written list.
HRESULT WriteStream(plat::IStorage* root, const std::vector<std::uint8_t>& bytes) {
  plat::ComPtr<plat::IStream> stream;
  HRESULT hr = root->CreateStream(kIgnoredWordsStreamName,
                                  plat::STGM_CREATE | plat::STGM_WRITE | plat::STGM_SHARE_EXCLUSIVE, 0, 0,
                                  stream.ReleaseAndGetAddressOf());
  if (plat::FAILED(hr)) return hr;
  hr = WriteAll(stream.Get(), bytes);
  // The stream is let go before its element is destroyed. The code returned below stays that of
  // the write, whatever DestroyElement answers.
  stream.Reset();
  if (plat::FAILED(hr)) root->DestroyElement(kIgnoredWordsStreamName);
  return hr;
}

// A null set gives no words, so saving while nothing is loaded writes just the 12-byte header with
// a count of 0.
std::vector<std::u16string> WideWords(const IgnoredWordSet* set) {
  std::vector<std::u16string> out;
  if (set)
    for (const IgnoredWord& w : set->Words()) out.push_back(w.wide);
  return out;
}

// Releases the catalog lock on every way out, exceptions included; Finish releases it early and
// answers what the unlock answered.
class CatalogLock {
 public:
  // Takes over a lock already held: construct it only after LockCatalog has succeeded, or the
  // destructor would release a lock that was not taken.
  explicit CatalogLock(IgnoredWordsHost& host) : host_(&host) {}
  ~CatalogLock() { (void)Finish(); }
  CatalogLock(const CatalogLock&) = delete;
  CatalogLock& operator=(const CatalogLock&) = delete;
  // Clearing host_ first makes the unlock happen once: a second call, such as the destructor's
  // after an early Finish, does nothing and answers S_OK. The destructor drops the code, so a
  // caller that needs it must call Finish itself.
  HRESULT Finish() {
    IgnoredWordsHost* host = std::exchange(host_, nullptr);
    return host ? host->UnlockCatalog() : plat::S_OK;
  }

 private:
  IgnoredWordsHost* host_;
};

// Frees the first n strings and then the block, so a half-filled block is passed with the number
// of entries filled so far.
void FreeBstrBlock(plat::BSTR* block, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) plat::SysFreeString(block[i]);
  plat::CoTaskMemFree(block);
}

}  // namespace

// The size is 12 bytes plus 6 + 2L for each word: "a" and "the" give 12 + 8 + 12 = 32 bytes.
std::vector<std::uint8_t> SerializeIgnoredWords(const std::vector<std::u16string>& words) {
  std::vector<std::uint8_t> out;
  plat::AppendLe32(out, kIgnoredWordsVersion);
  plat::AppendLe32(out, 0);
  plat::AppendLe32(out, static_cast<std::uint32_t>(words.size()));
  for (const std::u16string& w : words) {
    plat::AppendLe32(out, 0);
    // The cast keeps the low 16 bits. A longer word would announce fewer units than follow it, and
    // the parser would lose its place, hence the limit on callers.
    plat::AppendLe16(out, static_cast<std::uint16_t>(w.size()));
    for (char16_t u : w) plat::AppendLe16(out, u);
  }
  return out;
}

HRESULT ParseIgnoredWords(std::span<const std::uint8_t> bytes, std::vector<std::u16string>* words) {
  SpanSource src(bytes);
  return ParseAll(src, words);
}

HRESULT ReadIgnoredWords(plat::IStream* stream, std::vector<std::u16string>* words) {
  StreamSource src(stream);
  return ParseAll(src, words);
}

// The set is const, so replacing this pointer cannot alter a list that a snapshot still holds.
struct IgnoredWordList::Impl {
  std::shared_ptr<const IgnoredWordSet> current;  // null: not loaded
};

IgnoredWordList::IgnoredWordList() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
IgnoredWordList::~IgnoredWordList() = default;

IgnoredWordList::State IgnoredWordList::GetState() const {
  if (!impl_->current) return State::kNotLoaded;
  return impl_->current->IsBuiltIn() ? State::kBuiltIn : State::kLoaded;
}

std::shared_ptr<const IgnoredWordSet> IgnoredWordList::Snapshot() const { return impl_->current; }

void IgnoredWordList::SetDefaultIgnoredWords() { impl_->current = IgnoredWordSet::BuiltIn(); }

void IgnoredWordList::FreeIgnoredWords() { impl_->current.reset(); }

HRESULT IgnoredWordList::LoadIgnoredWords(plat::IStorage* root) {
  // Tested before the root, so an already loaded list gives S_FALSE even when root is null.
  if (impl_->current) return plat::S_FALSE;
  if (!root) return plat::E_UNEXPECTED;
  plat::ComPtr<plat::IStream> stream;
  HRESULT hr = root->OpenStream(kIgnoredWordsStreamName, nullptr, plat::STGM_READ | plat::STGM_SHARE_EXCLUSIVE, 0,
                                stream.ReleaseAndGetAddressOf());
  // Just this code means that the catalog has no list of its own. Falling back on other failures
  // would hide a stored list behind the built-in one.
  if (hr == plat::STG_E_FILENOTFOUND) {
    impl_->current = IgnoredWordSet::BuiltIn();
    return plat::S_OK;
  }
  if (plat::FAILED(hr)) return hr;
  std::vector<std::u16string> words;
  hr = ReadIgnoredWords(stream.Get(), &words);
  if (plat::FAILED(hr)) return hr;
  // Assigned after a complete parse, so a failure above leaves the pointer null and a later call
  // can try again.
  impl_->current = std::make_shared<const IgnoredWordSet>(words);
  return plat::S_OK;
}

HRESULT IgnoredWordList::SaveIgnoredWords(plat::IStorage* root) const {
  if (!root) return plat::E_UNEXPECTED;
  return WriteStream(root, SerializeIgnoredWords(WideWords(impl_->current.get())));
}

std::shared_ptr<const IgnoredWordSet> IgnoredWordList::MakeAvailable(IgnoredWordsHost& host) {
  if (impl_->current || !host.HasCatalog()) return impl_->current;
  if (plat::FAILED(host.LockCatalog())) return nullptr;
  const CatalogLock lock(host);
  // The load's HRESULT is ignored on purpose of the return value: the pointer is still null after
  // a failed load, and null is what callers test.
  const bool loaded = plat::GuardedAlloc(false, [&] {
    LoadIgnoredWords(host.CatalogRoot());
    return true;
  });
  if (!loaded) impl_->current.reset();
  return impl_->current;
}

HRESULT IgnoredWordList::GetIgnoredWords(IgnoredWordsHost& host, int which, plat::DWORD* count, plat::BSTR** words) {
  if (!count || !words) return plat::E_INVALIDARG;
  *count = 0;
  *words = nullptr;
  // Loading is attempted even when the built-in list is asked for, but its failure matters only
  // when which is 0.
  const std::shared_ptr<const IgnoredWordSet> loaded = MakeAvailable(host);
  const std::shared_ptr<const IgnoredWordSet> set = which != 0 ? IgnoredWordSet::BuiltIn() : loaded;
  if (!set) return plat::E_FAIL;
  const std::size_t n = set->Size();
  auto* block = static_cast<plat::BSTR*>(plat::CoTaskMemAlloc(n * sizeof(plat::BSTR)));
  if (!block) return plat::E_OUTOFMEMORY;
  for (std::size_t i = 0; i < n; ++i) {
    const std::u16string& w = set->Words()[i].wide;
    // The caller owns the result: each string is released with SysFreeString and the block with
    // CoTaskMemFree.
    block[i] = plat::SysAllocStringLen(w.data(), static_cast<plat::UINT>(w.size()));
    if (!block[i]) {
      // Entry i was not created, so i strings are freed. The outputs still hold 0 and null,
      // because they are set only once the block is complete.
      FreeBstrBlock(block, i);
      return plat::E_OUTOFMEMORY;
    }
  }
  *count = static_cast<plat::DWORD>(n);
  *words = block;
  return plat::S_OK;
}

// A count of 0 is accepted, even with a null array, and stores an empty list. Every word is
// checked before the catalog is locked for writing, so a bad argument changes nothing.
HRESULT IgnoredWordList::SetIgnoredWords(IgnoredWordsHost& host, plat::DWORD count, const plat::WCHAR* const* words) {
  if (count > 0 && !words) return plat::E_INVALIDARG;
  return plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&]() -> HRESULT {
    std::vector<std::u16string> list;
    list.reserve(std::min<plat::DWORD>(count, 1024));
    for (plat::DWORD i = 0; i < count; ++i) {
      // The stream holds a word's length in 16 bits.
      if (!words[i] || !words[i][0]) return plat::E_INVALIDARG;
      list.emplace_back(words[i]);
      if (list.back().size() > 0xFFFF) return plat::E_INVALIDARG;
    }
    // Compare with what the catalog really holds, not with a list that was never read.
    if (const auto loaded = MakeAvailable(host); loaded && loaded->SameWords(list)) return plat::S_FALSE;
    // MakeAvailable has already released any lock it took, so the write takes its own. A list
    // equal to the loaded one has returned by now, without a write or a loss of indexes.
    if (HRESULT hr = host.LockCatalog(); plat::FAILED(hr)) return hr;
    CatalogLock lock(host);
    // Built before the swap, so running out of memory here leaves the old list in place.
    auto next = std::make_shared<const IgnoredWordSet>(list);
    // The swap has to precede the save, which serializes impl_->current; the old pointer is kept
    // for putting back.
    std::shared_ptr<const IgnoredWordSet> previous = std::exchange(impl_->current, std::move(next));
    // A failed write fails the lock, so the file keeps its list; memory keeps it too, so that what
    // is sorted matches what is stored.
    const HRESULT hr = host.Written(SaveIgnoredWords(host.CatalogRoot()));
    if (plat::FAILED(hr)) impl_->current = std::move(previous);
    host.DropFieldIndexes();
    // Held as the outermost lock, the list is stored only when the unlock's commit says so.
    const HRESULT unlocked = lock.Finish();
    // The write's failure comes first, then the unlock's; if both succeeded, the write's own
    // success code is returned.
    return plat::FAILED(hr) ? hr : plat::FAILED(unlocked) ? unlocked : hr;
  });
}

HRESULT IgnoredWordList::CompareW(IgnoredWordsHost& host, const plat::WCHAR* a, const plat::WCHAR* b,
                                  plat::DWORD flags, int* result) {
  if (!result) return plat::E_INVALIDARG;
  // With the flag set the list is not needed, so no load or lock takes place. A list that cannot
  // be loaded does not fail the call: the comparison runs with null words. The local pointer keeps
  // the set alive meanwhile.
  const auto words = (flags & kCollateKeepIgnoredWords) ? nullptr : MakeAvailable(host);
  *result = collation::CompareW(a, b, flags, words.get());
  return plat::S_OK;
}

HRESULT IgnoredWordList::CompareA(IgnoredWordsHost& host, const char* a, const char* b, plat::DWORD flags,
                                  int* result) {
  if (!result) return plat::E_INVALIDARG;
  const auto words = (flags & kCollateKeepIgnoredWords) ? nullptr : MakeAvailable(host);
  // *result is assigned once the comparison has returned, so one that is cut short leaves the
  // caller's value untouched.
  return plat::GuardedAlloc(plat::E_OUTOFMEMORY, [&] {
    *result = collation::CompareA(a, b, flags, words.get());
    return plat::S_OK;
  });
}

HRESULT IgnoredWordList::GetSortInitial(IgnoredWordsHost& host, const plat::VARIANT* value, plat::WCHAR* initial) {
  if (!initial) return plat::E_INVALIDARG;
  // There is no flag to skip the words here, so the first call may lock the catalog and read the
  // stream.
  const auto words = MakeAvailable(host);
  *initial = collation::GetSortInitial(value, words.get());
  return plat::S_OK;
}

}  // namespace tarvik
