// Reading a compound file. Nothing in the file is trusted: every sector number, count, chain and
// size is checked against the file's real extent, and every chain may visit a sector only once
// (which catches loops and cross-linked chains), so a damaged file gives a clear STG_E_* code and
// never a crash, a hang or an allocation beyond the file's own size.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>

#include "compound_file.h"
#include "sector_state.h"
#include "plat/guard.h"
#include "plat/log.h"

namespace plat::stg {

FILETIME NowFileTime() {
  using namespace std::chrono;
  constexpr ULONGLONG kEpochDelta = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns
  const auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  const ULONGLONG v = ULONGLONG(ticks) + kEpochDelta;
  return FILETIME{DWORD(v), DWORD(v >> 32)};
}

namespace {

constexpr HRESULT kCorrupt = STG_E_DOCFILECORRUPT;

// The code for a damaged file, with the check that failed in the storage diagnostics.
HRESULT Corrupt(const char* what) {
  qCDebug(lcStorage, "damaged compound file: %s", what);
  return kCorrupt;
}
HRESULT Corrupt(const char* what, ULONGLONG where) {
  qCDebug(lcStorage, "damaged compound file: %s (sector or entry %llu)", what, static_cast<unsigned long long>(where));
  return kCorrupt;
}

size_t UnitsFor(ULONGLONG bytes, unsigned shift) {
  return size_t((bytes + (ULONGLONG(1) << shift) - 1) >> shift);
}

}  // namespace

// Which sectors (or mini sectors) some chain or table already uses: one bit each, so that even a
// large file's check costs little memory.
class CompoundFile::SeenSet {
 public:
  explicit SeenSet(size_t count) : bits_((count + 63) / 64, 0), count_(count) {}
  size_t size() const { return count_; }
  // Marks s; false when it was marked already.
  bool Mark(size_t s) { return MarkRange(s, 1) == 1; }
  // Marks [s, s + n) up to the first that was marked already; returns how many it marked.
  size_t MarkRange(size_t s, size_t n) {
    size_t done = 0;
    while (done < n) {
      const size_t at = s + done;
      const size_t inWord = std::min<size_t>(64 - (at & 63), n - done);
      const uint64_t mask = (inWord == 64 ? ~uint64_t(0) : ((uint64_t(1) << inWord) - 1)) << (at & 63);
      uint64_t& word = bits_[at >> 6];
      if (word & mask) {  // mark the ones before the first marked one
        const uint64_t clash = word & mask;
        const int first = std::countr_zero(clash);
        const uint64_t before = (first == 0 ? 0 : ((uint64_t(1) << first) - 1)) & mask;
        word |= before;
        return done + size_t(std::popcount(before));
      }
      word |= mask;
      done += inWord;
    }
    return done;
  }

 private:
  std::vector<uint64_t> bits_;
  size_t count_;
};

// The FAT, read from the file as chains are walked: a few blocks of consecutive FAT sectors are
// kept at a time, so walking the chains of a large file reads each block once in the usual case
// and never holds the whole table. Entries beyond the FAT's last sector do not exist.
class CompoundFile::FatReader {
 public:
  FatReader(CompoundFile& file, std::vector<DWORD> fatSectors)
      : file_(file), sectors_(std::move(fatSectors)),
        perSectorShift_(file.shift_ - 2), size_(sectors_.size() << perSectorShift_) {}

  size_t size() const { return size_; }

  // The entry of sector s (s < size()).
  HRESULT Get(DWORD s, DWORD* out) {
    const Slot* slot = nullptr;
    const HRESULT hr = SlotOf(s, &slot);
    if (SUCCEEDED(hr)) *out = slot->entries[s & (kBlockEntries - 1)];
    return hr;
  }

  // How many sectors from s on follow each other in the chain (each entry naming the next
  // sector), at least 1 and at most max, looking no further than one block.
  HRESULT RunFrom(DWORD s, size_t max, size_t* n) {
    const Slot* slot = nullptr;
    const HRESULT hr = SlotOf(s, &slot);
    if (FAILED(hr)) return hr;
    const size_t at = s & (kBlockEntries - 1);
    const size_t end = std::min(slot->entries.size(), at + max);
    size_t i = at;
    while (i + 1 < end && slot->entries[i] == s + (i - at) + 1) ++i;
    *n = i - at + 1;
    return S_OK;
  }

 private:
  static constexpr unsigned kBlockEntriesShift = 12;  // 16 KiB of FAT a block
  static constexpr size_t kBlockEntries = size_t(1) << kBlockEntriesShift;
  static constexpr size_t kSlots = 4;
  struct Slot {
    size_t block = SIZE_MAX;
    std::vector<DWORD> entries;
  };

  HRESULT SlotOf(DWORD s, const Slot** out) {
    const size_t block = size_t(s) >> kBlockEntriesShift;
    Slot* slot = last_;
    if (!slot || slot->block != block) {
      slot = Find(block);
      if (!slot) {
        const HRESULT hr = Fill(block, &slot);
        if (FAILED(hr)) return hr;
      }
      last_ = slot;
    }
    *out = slot;
    return S_OK;
  }

  Slot* Find(size_t block) {
    for (Slot& sl : slots_)
      if (sl.block == block) return &sl;
    return nullptr;
  }

  HRESULT Fill(size_t block, Slot** out) {
    Slot& sl = slots_[next_];
    next_ = (next_ + 1) % kSlots;
    sl.block = SIZE_MAX;
    const size_t firstEntry = block << kBlockEntriesShift;
    const size_t entries = std::min(kBlockEntries, size_ - firstEntry);
    sl.entries.resize(entries);
    auto* bytes = reinterpret_cast<BYTE*>(sl.entries.data());
    const size_t sectorBytes = size_t(1) << file_.shift_;
    const size_t firstSector = firstEntry >> perSectorShift_;
    const size_t sectorCount = entries >> perSectorShift_;
    // Runs of consecutive FAT sectors in one read; a large file's FAT is mostly one run.
    for (size_t k = 0; k < sectorCount;) {
      size_t j = k + 1;
      while (j < sectorCount && sectors_[firstSector + j] == sectors_[firstSector + j - 1] + 1) ++j;
      const HRESULT hr = file_.ReadRaw(file_.SectorOffset(sectors_[firstSector + k]), bytes + k * sectorBytes,
                                       (j - k) * sectorBytes);
      if (FAILED(hr)) return hr;
      k = j;
    }
    for (size_t i = 0; i < entries; ++i) sl.entries[i] = LoadLe32(bytes + 4 * i);
    sl.block = block;
    *out = &sl;
    return S_OK;
  }

  CompoundFile& file_;
  std::vector<DWORD> sectors_;
  unsigned perSectorShift_;
  size_t size_;
  Slot slots_[kSlots];
  size_t next_ = 0;
  Slot* last_ = nullptr;
};

namespace {

// Follows a chain, taking `needed` units into *out and passing the rest to *tail (which may be
// out itself, or null to drop them). The table answers next(unit, &successor) and
// run(unit, max, &n): how many units from unit on follow each other, so that a chain of
// consecutive units is checked a run at a time. `limit` is where the file or the mini stream
// ends, or the table if that ends first.
template <class Seen, class Table>
HRESULT WalkChain(DWORD start, Table& table, size_t limit, Seen& seen, size_t needed, SectorChain* out,
                  SectorChain* tail) {
  DWORD cur = start;
  while (cur != cfb::kEndOfChain) {
    if (cur >= limit) return Corrupt("chain runs past the end of the file", cur);
    size_t n = 1;
    HRESULT hr = table.RunFrom(cur, limit - cur, &n);
    if (FAILED(hr)) return hr;
    const size_t marked = seen.MarkRange(cur, n);
    size_t toOut = out->size() < needed ? std::min(marked, needed - out->size()) : 0;
    out->AppendRun(cur, DWORD(toOut));
    if (tail) tail->AppendRun(DWORD(cur + toOut), DWORD(marked - toOut));
    if (marked < n) return Corrupt("chain visits a sector twice", cur + marked);
    const DWORD last = DWORD(cur + n - 1);
    if (FAILED(hr = table.Get(last, &cur))) return hr;
  }
  return out->size() < needed ? Corrupt("chain shorter than its stream", start) : S_OK;
}

// The mini FAT, held whole (it is small), answering as the FAT reader does.
struct MiniFatTable {
  const std::vector<DWORD>& entries;
  HRESULT Get(DWORD m, DWORD* out) const {
    *out = entries[m];
    return S_OK;
  }
  HRESULT RunFrom(DWORD m, size_t max, size_t* n) const {
    const size_t end = std::min(entries.size(), size_t(m) + max);
    size_t i = m;
    while (i + 1 < end && entries[i] == i + 1) ++i;
    *n = i - m + 1;
    return S_OK;
  }
};

}  // namespace

HRESULT CompoundFile::CreateNew(ILockBytes* bytes, bool transacted, std::shared_ptr<CompoundFile>* out) {
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::shared_ptr<CompoundFile> f(new CompoundFile(bytes));
    f->writable_ = true;
    f->transacted_ = transacted;
    f->root_ = std::make_shared<Node>();
    f->root_->type = cfb::kTypeRoot;
    f->root_->name = u"Root Entry";
    f->root_->mini = false;
    HRESULT hr = bytes->SetSize(0);
    if (SUCCEEDED(hr)) {
      f->dirty_ = true;
      hr = f->Commit();
    }
    if (FAILED(hr)) {
      f->writable_ = false;  // nothing to save from the destructor
      return hr;
    }
    *out = std::move(f);
    return S_OK;
  });
}

HRESULT CompoundFile::Load(ILockBytes* bytes, bool writable, bool transacted,
                           std::shared_ptr<CompoundFile>* out) {
  std::unique_ptr<CompoundFile> f;
  const HRESULT hr = Load(bytes, writable, transacted, &f);
  if (SUCCEEDED(hr)) *out = std::move(f);
  return hr;
}

HRESULT CompoundFile::Load(ILockBytes* bytes, bool writable, bool transacted,
                           std::unique_ptr<CompoundFile>* out) {
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::unique_ptr<CompoundFile> f(new CompoundFile(bytes));
    f->writable_ = writable;
    f->transacted_ = transacted;
    const HRESULT hr = f->LoadState();
    if (FAILED(hr)) {
      f->writable_ = false;  // nothing to save from the destructor
      return hr;
    }
    *out = std::move(f);
    return S_OK;
  });
}

HRESULT CompoundFile::LoadFat(const cfb::Header& h, ULONGLONG fileSectors, std::vector<DWORD>* fatSectors,
                              SeenSet& seen) {
  if (h.fatSectorCount > fileSectors) return Corrupt("more FAT sectors than the file has", h.fatSectorCount);
  const size_t perSector = size_t(1) << (shift_ - 2);
  for (unsigned i = 0; i < cfb::kHeaderDifatCount && fatSectors->size() < h.fatSectorCount; ++i)
    fatSectors->push_back(h.difat[i]);
  std::vector<BYTE> buf(size_t(1) << shift_);
  DWORD next = h.firstDifatSector;
  while (fatSectors->size() < h.fatSectorCount) {
    if (next >= fileSectors) return Corrupt("DIFAT sector past the end of the file", next);
    if (!seen.Mark(next)) return Corrupt("DIFAT sector used twice", next);
    if (!state_.empty()) state_[next] = kCommitted;
    HRESULT hr = ReadRaw(SectorOffset(next), buf.data(), buf.size());
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i + 1 < perSector && fatSectors->size() < h.fatSectorCount; ++i)
      fatSectors->push_back(LoadLe32(buf.data() + 4 * i));
    next = LoadLe32(buf.data() + 4 * (perSector - 1));
  }
  for (DWORD s : *fatSectors) {
    if (s >= fileSectors) return Corrupt("FAT sector past the end of the file", s);
    if (!seen.Mark(s)) return Corrupt("FAT sector used twice", s);
    if (!state_.empty()) state_[s] = kCommitted;
  }
  return S_OK;
}

void CompoundFile::MarkLoaded(const SectorChain& chain, BYTE flags) {
  if (state_.empty()) return;
  chain.ForEach([&](DWORD s) { state_[s] = flags; });
}

// Reads the sectors of a chain in order, a run (or 64 KiB of it) per read, handing each piece to
// fn(bytes, sectors).
template <class Fn>
HRESULT CompoundFile::ForEachSectorPiece(const SectorChain& chain, Fn fn) {
  const size_t maxSectors = std::max<size_t>(1, (size_t(64) << 10) >> shift_);
  std::vector<BYTE> buf;
  for (const SectorChain::Run& r : chain.runs()) {
    for (DWORD k = 0; k < r.count;) {
      const size_t n = std::min<size_t>(maxSectors, r.count - k);
      buf.resize(n << shift_);
      HRESULT hr = ReadRaw(SectorOffset(r.first + k), buf.data(), buf.size());
      if (SUCCEEDED(hr)) hr = fn(buf.data(), n);
      if (FAILED(hr)) return hr;
      k += DWORD(n);
    }
  }
  return S_OK;
}

HRESULT CompoundFile::LoadState() {
  BYTE head[cfb::kHeaderBytes];
  STATSTG st{};
  HRESULT hr = bytes_->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (st.cbSize < cfb::kHeaderBytes) {
    qCDebug(lcStorage, "not a compound file: %llu bytes, shorter than a header",
            static_cast<unsigned long long>(st.cbSize));
    return STG_E_INVALIDHEADER;
  }
  if (FAILED(hr = ReadRaw(0, head, sizeof head))) return hr;
  cfb::Header h;
  if (FAILED(hr = cfb::DecodeHeader(head, &h))) return hr;
  shift_ = h.sectorShift;
  version4_ = h.majorVersion == 4;
  const ULONGLONG sectorSize = ULONGLONG(1) << shift_;
  if (st.cbSize < sectorSize) return Corrupt("file shorter than one sector");
  const ULONGLONG fileSectors =
      std::min<ULONGLONG>((st.cbSize - sectorSize + sectorSize - 1) >> shift_, cfb::kMaxRegSect);

  // Only a file that may change needs the allocator's table; every file gets the checks.
  SeenSet seen{size_t(fileSectors)};
  if (writable_ || transacted_) state_.assign(size_t(fileSectors), 0);
  std::vector<DWORD> fatSectors;
  if (FAILED(hr = LoadFat(h, fileSectors, &fatSectors, seen))) return hr;
  FatReader fat(*this, std::move(fatSectors));
  const size_t fatLimit = size_t(std::min<ULONGLONG>(fileSectors, fat.size()));

  // Directory and mini FAT: chains of unknown length, bounded by `seen`.
  SectorChain dirChain, miniFatChain;
  if (FAILED(hr = WalkChain(h.firstDirSector, fat, fatLimit, seen, 1, &dirChain, &dirChain))) return hr;
  if (h.firstMiniFatSector != cfb::kEndOfChain &&
      FAILED(hr = WalkChain(h.firstMiniFatSector, fat, fatLimit, seen, 1, &miniFatChain, &miniFatChain)))
    return hr;
  MarkLoaded(dirChain, kCommitted);
  MarkLoaded(miniFatChain, kCommitted);

  const size_t perDirSector = size_t(sectorSize / cfb::kDirEntryBytes);
  std::vector<cfb::DirEntry> dir(dirChain.size() * perDirSector);
  size_t at = 0;
  hr = ForEachSectorPiece(dirChain, [&](const BYTE* bytes, size_t sectors) {
    for (size_t i = 0; i < sectors * perDirSector; ++i, ++at)
      if (!cfb::DecodeDirEntry(bytes + i * cfb::kDirEntryBytes, version4_, &dir[at]))
        return Corrupt("directory entry with an impossible name length", at);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  const size_t perSector = size_t(sectorSize / 4);
  std::vector<DWORD> miniFat(miniFatChain.size() * perSector);
  at = 0;
  hr = ForEachSectorPiece(miniFatChain, [&](const BYTE* bytes, size_t sectors) {
    for (size_t i = 0; i < sectors * perSector; ++i) miniFat[at++] = LoadLe32(bytes + 4 * i);
    return S_OK;
  });
  if (FAILED(hr)) return hr;

  if (FAILED(hr = LoadTree(dir, fat, miniFat, seen))) return hr;
  // Trailing sectors that nothing uses need not stay in the allocator's table.
  while (!state_.empty() && state_.back() == 0) state_.pop_back();
  allocHint_ = 0;
  miniHint_ = 0;
  header_ = h;
  dirty_ = false;
  return S_OK;
}

HRESULT CompoundFile::LoadTree(const std::vector<cfb::DirEntry>& dir, FatReader& fat,
                               const std::vector<DWORD>& miniFat, SeenSet& seen) {
  if (dir.empty() || dir[0].type != cfb::kTypeRoot) return Corrupt("first directory entry is not the root");
  MiniFatTable miniTable{miniFat};
  const size_t fatLimit = std::min(seen.size(), fat.size());
  auto markData = [&](const SectorChain& chain, const SectorChain& tail) {
    MarkLoaded(chain, kCommitted | kLive);
    MarkLoaded(tail, kCommitted);  // beyond the size: old bytes nobody reads
  };

  root_ = std::make_shared<Node>();
  Node& root = *root_;
  root.type = cfb::kTypeRoot;
  root.name = u"Root Entry";
  root.mini = false;
  root.clsid = dir[0].clsid;
  root.stateBits = dir[0].stateBits;
  root.ctime = dir[0].ctime;
  root.mtime = dir[0].mtime;
  const size_t miniUnits = UnitsFor(dir[0].size, cfb::kMiniSectorShift);
  SectorChain tail;
  HRESULT hr = S_OK;
  if (miniUnits > 0) {
    hr = WalkChain(dir[0].start, fat, fatLimit, seen, UnitsFor(dir[0].size, shift_), &root.chain, &tail);
    if (FAILED(hr)) return hr;
  }
  markData(root.chain, tail);
  root.size = ULONGLONG(miniUnits) * cfb::kMiniSectorSize;
  miniUsed_.assign(miniUnits, 0);
  SeenSet miniSeen{miniUnits};
  const size_t miniLimit = std::min(miniUnits, miniFat.size());

  std::vector<BYTE> visited(dir.size(), 0);
  visited[0] = 1;
  // A storage whose tree of children is still to be read: its top entry and its node.
  struct Pending {
    DWORD top;
    Node* storage;
  };
  std::vector<Pending> storages;
  std::vector<DWORD> path;  // the entries above the one read next, left links taken
  if (dir[0].child != cfb::kNoStream) storages.push_back({dir[0].child, &root});
  while (!storages.empty()) {
    const Pending p = storages.back();
    storages.pop_back();
    // In order, which is name order in a tree as the format keeps it: each child then goes in at
    // the end of its parent's map, no comparisons of names on the way down.
    DWORD cur = p.top;
    while (cur != cfb::kNoStream || !path.empty()) {
      for (; cur != cfb::kNoStream; cur = dir[cur].left) {
        if (cur >= dir.size()) return Corrupt("directory link past the last entry", cur);
        if (visited[cur]) return Corrupt("directory entry linked twice", cur);
        visited[cur] = 1;
        path.push_back(cur);
      }
      const DWORD id = path.back();
      path.pop_back();
      const cfb::DirEntry& e = dir[id];
      cur = e.right;
      if (e.type != cfb::kTypeStorage && e.type != cfb::kTypeStream)
        return Corrupt("linked directory entry is neither a storage nor a stream", id);
      Node& parent = *p.storage;
      if (parent.depth + 1 >= kMaxDepth) return Corrupt("storages nested too deep", id);
      auto node = std::make_shared<Node>();
      node->name = e.name;
      node->type = e.type;
      node->clsid = e.clsid;
      node->stateBits = e.stateBits;
      node->ctime = e.ctime;
      node->mtime = e.mtime;
      node->parent = &parent;
      node->depth = parent.depth + 1;
      if (e.type == cfb::kTypeStream) {
        node->size = e.size;
        node->mini = e.size < cfb::kMiniStreamCutoff;
        tail.clear();
        if (e.size == 0) {
          // Writers differ in what an empty stream's start holds; nothing is read from it.
        } else if (node->mini) {
          hr = WalkChain(e.start, miniTable, miniLimit, miniSeen, UnitsFor(e.size, cfb::kMiniSectorShift),
                         &node->chain, nullptr);
          node->chain.ForEach([&](DWORD m) { miniUsed_[m] = 1; });
        } else {
          hr = WalkChain(e.start, fat, fatLimit, seen, UnitsFor(e.size, shift_), &node->chain, &tail);
          if (SUCCEEDED(hr)) markData(node->chain, tail);
        }
        if (FAILED(hr)) return hr;
      } else if (e.child != cfb::kNoStream) {
        storages.push_back({e.child, node.get()});
      }
      const size_t before = parent.children.size();
      parent.children.emplace_hint(parent.children.end(), e.name, std::move(node));
      if (parent.children.size() == before) return Corrupt("two elements of one name", id);
    }
  }
  return S_OK;
}

HRESULT CompoundFile::Revert() {
  if (!transacted_) return S_OK;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::shared_ptr<CompoundFile> fresh;
    HRESULT hr = FlushPending();  // the bytes written so far reach the file, committed or not
    if (FAILED(hr)) return hr;
    hr = Load(bytes_.Get(), writable_, transacted_, &fresh);
    if (FAILED(hr)) return hr;
    for (auto& [name, child] : root_->children) ReleaseTree(*child);
    Node& r = *root_;
    r.children = std::move(fresh->root_->children);
    r.ChildrenReplaced();
    for (auto& [name, child] : r.children) child->parent = &r;
    r.chain = std::move(fresh->root_->chain);
    r.size = fresh->root_->size;
    r.clsid = fresh->root_->clsid;
    r.stateBits = fresh->root_->stateBits;
    state_ = std::move(fresh->state_);
    miniUsed_ = std::move(fresh->miniUsed_);
    header_ = fresh->header_;
    allocHint_ = miniHint_ = 0;
    dirty_ = false;
    lost_ = S_OK;  // what was lost belonged to the state just dropped
    fresh->writable_ = false;
    return S_OK;
  });
}

}  // namespace plat::stg
