// Committing: the directory, mini FAT, FAT and DIFAT of the state in memory go to sectors that
// neither the committed state nor the data use; after a flush the header is rewritten in place
// and flushed again. Only then do the sectors of the old state become free.
#include <algorithm>

#include "compound_file.h"
#include "sector_state.h"
#include "plat/guard.h"

namespace plat::stg {

struct CompoundFile::Layout {
  std::vector<DWORD> dir, miniFat, fat, difat;
  size_t highest = 0;  // sectors the new state spans
};

namespace {

size_t UnitsFor(size_t bytes, unsigned shift) { return (bytes + (size_t(1) << shift) - 1) >> shift; }

template <class Fn>
void ForEachNode(Node& root, Fn fn) {
  std::vector<Node*> todo{&root};
  while (!todo.empty()) {
    Node* n = todo.back();
    todo.pop_back();
    fn(*n);
    for (auto& [name, child] : n->children) todo.push_back(child.get());
  }
}

// Links a sorted run of sibling entries into a balanced binary tree and colours it so that it is
// a valid red-black tree: every level is full except perhaps the deepest, which is red.
DWORD LinkSiblings(std::vector<cfb::DirEntry>& e, DWORD lo, DWORD hi, unsigned depth,
                   unsigned redDepth) {
  if (lo >= hi) return cfb::kNoStream;
  const DWORD mid = lo + (hi - lo) / 2;
  e[mid].left = LinkSiblings(e, lo, mid, depth + 1, redDepth);
  e[mid].right = LinkSiblings(e, mid + 1, hi, depth + 1, redDepth);
  e[mid].color = depth == redDepth ? cfb::kRed : cfb::kBlack;
  return mid;
}

unsigned RedDepth(size_t count) {
  if (((count + 1) & count) == 0) return ~0u;  // a perfect tree is all black
  unsigned d = 0;
  while ((size_t(2) << d) <= count) ++d;  // floor(log2(count))
  return d;
}

cfb::DirEntry EntryOf(const Node& n) {
  cfb::DirEntry e;
  e.name = n.name;
  e.type = n.type;
  e.clsid = n.clsid;
  e.stateBits = n.stateBits;
  e.ctime = n.ctime;
  e.mtime = n.mtime;
  if (n.type == cfb::kTypeStorage) {
    e.start = 0;
  } else {
    e.start = n.chain.empty() ? cfb::kEndOfChain : n.chain.front();
    e.size = n.size;
  }
  return e;
}

}  // namespace

void CompoundFile::TrimMiniStream() {
  size_t used = miniUsed_.size();
  while (used > 0 && !miniUsed_[used - 1]) --used;
  miniUsed_.resize(used);
  miniHint_ = std::min(miniHint_, used);
  root_->size = ULONGLONG(used) * cfb::kMiniSectorSize;
  ShrinkChain(root_->chain, UnitsFor(size_t(root_->size), shift_));
}

void CompoundFile::BuildDirectory(std::vector<cfb::DirEntry>* entries) const {
  entries->clear();
  entries->push_back(EntryOf(*root_));
  entries->front().color = cfb::kBlack;
  std::vector<std::pair<const Node*, DWORD>> todo{{root_.get(), 0}};
  while (!todo.empty()) {
    auto [node, id] = todo.back();
    todo.pop_back();
    if (node->children.empty()) continue;
    const DWORD base = DWORD(entries->size());
    for (const auto& [name, child] : node->children) {
      if (child->IsStorage()) todo.push_back({child.get(), DWORD(entries->size())});
      entries->push_back(EntryOf(*child));
    }
    const DWORD end = DWORD(entries->size());
    (*entries)[id].child = LinkSiblings(*entries, base, end, 0, RedDepth(end - base));
  }
}

HRESULT CompoundFile::AllocateMeta(Layout& l) {
  auto take = [&](std::vector<DWORD>& list, size_t count) {
    while (list.size() < count) {
      const DWORD s = AllocSector(kReserved);
      if (s == cfb::kFreeSect) return false;
      list.push_back(s);
    }
    return true;
  };
  const size_t perSector = size_t(1) << (shift_ - 2);
  const size_t dirCount = l.dir.size(), miniFatCount = l.miniFat.size();
  l.dir.clear();
  l.miniFat.clear();
  if (!take(l.dir, dirCount) || !take(l.miniFat, miniFatCount)) return STG_E_MEDIUMFULL;
  for (;;) {
    size_t highest = state_.size();
    while (highest > 0 && (state_[highest - 1] & (kLive | kReserved)) == 0) --highest;
    const size_t needFat = (highest + perSector - 1) / perSector;
    const size_t needDifat =
        needFat > cfb::kHeaderDifatCount ? (needFat - cfb::kHeaderDifatCount + perSector - 2) / (perSector - 1) : 0;
    if (l.fat.size() >= needFat && l.difat.size() >= needDifat) {
      l.highest = highest;
      return S_OK;
    }
    if (!take(l.fat, needFat) || !take(l.difat, needDifat)) return STG_E_MEDIUMFULL;
  }
}

// The FAT in its stored form (little-endian entries), built straight into the bytes to write.
void CompoundFile::BuildFat(const Layout& l, std::vector<BYTE>* fatBytes) const {
  fatBytes->assign(l.fat.size() << shift_, 0xFF);  // every entry kFreeSect
  BYTE* fat = fatBytes->data();
  auto set = [&](DWORD s, DWORD v) { StoreLe32(fat + 4 * size_t(s), v); };
  auto link = [&](const std::vector<DWORD>& chain) {
    for (size_t i = 0; i < chain.size(); ++i) set(chain[i], i + 1 < chain.size() ? chain[i + 1] : cfb::kEndOfChain);
  };
  auto linkRuns = [&](const SectorChain& chain) {
    const auto& runs = chain.runs();
    for (size_t k = 0; k < runs.size(); ++k) {
      const SectorChain::Run& r = runs[k];
      for (DWORD j = 0; j + 1 < r.count; ++j) set(r.first + j, r.first + j + 1);
      set(r.first + r.count - 1, k + 1 < runs.size() ? runs[k + 1].first : cfb::kEndOfChain);
    }
  };
  ForEachNode(*root_, [&](Node& n) {
    if (!n.mini || n.type == cfb::kTypeRoot) linkRuns(n.chain);
  });
  link(l.dir);
  link(l.miniFat);
  for (DWORD s : l.fat) set(s, cfb::kFatSect);
  for (DWORD s : l.difat) set(s, cfb::kDifSect);
}

HRESULT CompoundFile::WriteMeta(const Layout& l, const std::vector<BYTE>& dirBytes,
                                const std::vector<BYTE>& miniFatBytes, const std::vector<BYTE>& fatBytes) {
  const size_t sectorSize = size_t(1) << shift_;
  const size_t perSector = sectorSize / 4;
  auto writeSectors = [&](const std::vector<DWORD>& sectors, const BYTE* data) {
    for (size_t i = 0; i < sectors.size();) {
      size_t j = i + 1;
      while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) ++j;
      const HRESULT hr = WriteRaw(SectorOffset(sectors[i]), data + i * sectorSize, (j - i) * sectorSize);
      if (FAILED(hr)) return hr;
      i = j;
    }
    return S_OK;
  };
  std::vector<BYTE> difatBytes(l.difat.size() * sectorSize);
  size_t next = cfb::kHeaderDifatCount;
  for (size_t k = 0; k < l.difat.size(); ++k) {
    BYTE* p = difatBytes.data() + k * sectorSize;
    for (size_t i = 0; i + 1 < perSector; ++i, ++next)
      StoreLe32(p + 4 * i, next < l.fat.size() ? l.fat[next] : cfb::kFreeSect);
    StoreLe32(p + sectorSize - 4, k + 1 < l.difat.size() ? l.difat[k + 1] : cfb::kEndOfChain);
  }
  HRESULT hr = writeSectors(l.dir, dirBytes.data());
  if (SUCCEEDED(hr)) hr = writeSectors(l.miniFat, miniFatBytes.data());
  if (SUCCEEDED(hr)) hr = writeSectors(l.fat, fatBytes.data());
  if (SUCCEEDED(hr)) hr = writeSectors(l.difat, difatBytes.data());
  return hr;
}

// headerKnown: the new header is on disk for sure. Otherwise it may or may not be, so both the
// old and the new state stay protected.
void CompoundFile::SettleAfterCommit(bool headerKnown) {
  for (BYTE& s : state_) {
    const bool used = (s & (kLive | kReserved)) != 0;
    if (headerKnown)
      s = BYTE((s & kLive) | (used ? kCommitted : 0));
    else
      s = BYTE((s & (kLive | kCommitted)) | (used ? kCommitted : 0));
  }
  allocHint_ = 0;
}

HRESULT CompoundFile::Commit() {
  if (!writable_ || !dirty_) return S_OK;
  // A state some of whose bytes never reached the file must not become the file's state.
  if (FAILED(lost_)) return lost_;
  // The streams' held bytes go first: from here on a failed write costs only the tables.
  HRESULT hr = FlushPending();
  if (FAILED(hr)) return hr;
  writingTables_ = true;
  hr = GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&] { return CommitState(); });
  writingTables_ = false;
  // Running out of memory part way may leave sectors reserved for tables never written.
  if (hr == STG_E_INSUFFICIENTMEMORY) DropReserved();
  return hr;
}

void CompoundFile::DropReserved() {
  for (BYTE& s : state_) s &= BYTE(~kReserved);
}

HRESULT CompoundFile::CommitState() {
  const size_t sectorSize = size_t(1) << shift_;
  TrimMiniStream();
  std::vector<cfb::DirEntry> entries;
  BuildDirectory(&entries);
  const size_t perDir = sectorSize / cfb::kDirEntryBytes;
  const size_t dirSectors = (entries.size() + perDir - 1) / perDir;
  std::vector<BYTE> dirBytes(dirSectors * sectorSize);
  entries.resize(dirSectors * perDir);
  for (size_t i = 0; i < entries.size(); ++i)
    cfb::EncodeDirEntry(entries[i], dirBytes.data() + i * cfb::kDirEntryBytes);

  std::vector<DWORD> miniFat(miniUsed_.size(), cfb::kFreeSect);
  ForEachNode(*root_, [&](Node& n) {
    if (!n.mini || n.type != cfb::kTypeStream) return;
    DWORD prev = cfb::kEndOfChain;
    n.chain.ForEach([&](DWORD m) {
      if (prev != cfb::kEndOfChain) miniFat[prev] = m;
      prev = m;
    });
    if (prev != cfb::kEndOfChain) miniFat[prev] = cfb::kEndOfChain;
  });
  const size_t miniFatSectors = UnitsFor(miniFat.size() * 4, shift_);
  std::vector<BYTE> miniFatBytes(miniFatSectors * sectorSize, 0xFF);
  for (size_t i = 0; i < miniFat.size(); ++i) StoreLe32(miniFatBytes.data() + 4 * i, miniFat[i]);

  Layout l;
  l.dir.resize(dirSectors);
  l.miniFat.resize(miniFatSectors);
  HRESULT hr = AllocateMeta(l);
  std::vector<BYTE> fatBytes;
  if (SUCCEEDED(hr)) {
    BuildFat(l, &fatBytes);
    hr = WriteMeta(l, dirBytes, miniFatBytes, fatBytes);
  }
  const ULONGLONG fileSize = ULONGLONG(l.highest + 1) << shift_;
  STATSTG st{};
  if (SUCCEEDED(hr)) hr = FlushPending();
  if (SUCCEEDED(hr)) hr = bytes_->Stat(&st, STATFLAG_NONAME);
  if (SUCCEEDED(hr) && st.cbSize < fileSize) hr = bytes_->SetSize(fileSize);
  if (SUCCEEDED(hr)) hr = bytes_->Flush();
  if (FAILED(hr)) {
    DropReserved();
    allocHint_ = 0;
    return hr;
  }

  cfb::Header h = header_;
  h.majorVersion = version4_ ? 4 : 3;
  h.sectorShift = WORD(shift_);
  h.dirSectorCount = version4_ ? DWORD(l.dir.size()) : 0;
  h.fatSectorCount = DWORD(l.fat.size());
  h.firstDirSector = l.dir.front();
  h.transactionSignature = header_.transactionSignature + 1;
  h.firstMiniFatSector = l.miniFat.empty() ? cfb::kEndOfChain : l.miniFat.front();
  h.miniFatSectorCount = DWORD(l.miniFat.size());
  h.firstDifatSector = l.difat.empty() ? cfb::kEndOfChain : l.difat.front();
  h.difatSectorCount = DWORD(l.difat.size());
  for (size_t i = 0; i < cfb::kHeaderDifatCount; ++i) h.difat[i] = i < l.fat.size() ? l.fat[i] : cfb::kFreeSect;
  BYTE head[cfb::kHeaderBytes];
  cfb::EncodeHeader(h, head);
  hr = WriteThrough(0, head, sizeof head);
  if (SUCCEEDED(hr)) hr = bytes_->Flush();
  SettleAfterCommit(SUCCEEDED(hr));
  if (FAILED(hr)) return hr;

  header_ = h;
  dirty_ = false;
  state_.resize(l.highest);
  if (st.cbSize > fileSize) bytes_->SetSize(fileSize);  // the old state's tail is free now
  return S_OK;
}

}  // namespace plat::stg
