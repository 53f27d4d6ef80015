// Reading a compound file. Nothing in the file is trusted: every sector number, count, chain and
// size is checked against the file's real extent, and every chain may visit a sector only once
// (which catches loops and cross-linked chains), so a damaged file gives a clear STG_E_* code and
// never a crash, a hang or an allocation beyond the file's own size.
#include <chrono>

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

// Follows a chain through table, taking `needed` units into *out and passing over the rest.
HRESULT WalkChain(DWORD start, const std::vector<DWORD>& table, size_t limit,
                  std::vector<BYTE>& seen, size_t needed, std::vector<DWORD>* out,
                  std::vector<DWORD>* tail) {
  DWORD cur = start;
  while (cur != cfb::kEndOfChain) {
    if (cur >= limit || cur >= table.size()) return Corrupt("chain runs past the end of the file", cur);
    if (seen[cur]) return Corrupt("chain visits a sector twice", cur);
    seen[cur] = 1;
    if (out->size() < needed)
      out->push_back(cur);
    else if (tail)
      tail->push_back(cur);
    cur = table[cur];
  }
  return out->size() < needed ? Corrupt("chain shorter than its stream", start) : S_OK;
}

size_t UnitsFor(ULONGLONG bytes, unsigned shift) {
  return size_t((bytes + (ULONGLONG(1) << shift) - 1) >> shift);
}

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
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::shared_ptr<CompoundFile> f(new CompoundFile(bytes));
    const HRESULT hr = f->LoadState();
    if (FAILED(hr)) return hr;
    f->writable_ = writable;
    f->transacted_ = transacted;
    *out = std::move(f);
    return S_OK;
  });
}

HRESULT CompoundFile::LoadFat(const cfb::Header& h, ULONGLONG fileSectors, std::vector<DWORD>* fat,
                              std::vector<BYTE>* seen, std::vector<DWORD>* meta) {
  if (h.fatSectorCount > fileSectors) return Corrupt("more FAT sectors than the file has", h.fatSectorCount);
  const size_t perSector = size_t(1) << (shift_ - 2);
  std::vector<DWORD> fatSectors;
  for (unsigned i = 0; i < cfb::kHeaderDifatCount && fatSectors.size() < h.fatSectorCount; ++i)
    fatSectors.push_back(h.difat[i]);
  std::vector<BYTE> buf(size_t(1) << shift_);
  DWORD next = h.firstDifatSector;
  while (fatSectors.size() < h.fatSectorCount) {
    if (next >= fileSectors) return Corrupt("DIFAT sector past the end of the file", next);
    if ((*seen)[next]) return Corrupt("DIFAT sector used twice", next);
    (*seen)[next] = 1;
    meta->push_back(next);
    HRESULT hr = ReadRaw(SectorOffset(next), buf.data(), buf.size());
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i + 1 < perSector && fatSectors.size() < h.fatSectorCount; ++i)
      fatSectors.push_back(LoadLe32(buf.data() + 4 * i));
    next = LoadLe32(buf.data() + 4 * (perSector - 1));
  }
  for (DWORD s : fatSectors) {
    if (s >= fileSectors) return Corrupt("FAT sector past the end of the file", s);
    if ((*seen)[s]) return Corrupt("FAT sector used twice", s);
    (*seen)[s] = 1;
    meta->push_back(s);
  }
  // Read runs of consecutive FAT sectors at once; a large file's FAT is mostly one run.
  fat->resize(fatSectors.size() * perSector);
  std::vector<BYTE> run;
  for (size_t k = 0; k < fatSectors.size();) {
    size_t j = k + 1;
    while (j < fatSectors.size() && j - k < 256 && fatSectors[j] == fatSectors[j - 1] + 1) ++j;
    run.resize((j - k) * buf.size());
    const HRESULT hr = ReadRaw(SectorOffset(fatSectors[k]), run.data(), run.size());
    if (FAILED(hr)) return hr;
    for (size_t i = 0; i < (j - k) * perSector; ++i) (*fat)[k * perSector + i] = LoadLe32(run.data() + 4 * i);
    k = j;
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

  std::vector<BYTE> seen(size_t(fileSectors), 0);
  std::vector<DWORD> fat, meta;
  if (FAILED(hr = LoadFat(h, fileSectors, &fat, &seen, &meta))) return hr;

  // Directory and mini FAT: chains of unknown length, bounded by `seen`.
  std::vector<DWORD> dirChain, miniFatChain;
  if (FAILED(hr = WalkChain(h.firstDirSector, fat, fileSectors, seen, 1, &dirChain, &dirChain))) return hr;
  if (h.firstMiniFatSector != cfb::kEndOfChain &&
      FAILED(hr = WalkChain(h.firstMiniFatSector, fat, fileSectors, seen, 1, &miniFatChain, &miniFatChain)))
    return hr;
  meta.insert(meta.end(), dirChain.begin(), dirChain.end());
  meta.insert(meta.end(), miniFatChain.begin(), miniFatChain.end());

  std::vector<BYTE> buf(static_cast<size_t>(sectorSize));
  const size_t perDirSector = size_t(sectorSize / cfb::kDirEntryBytes);
  std::vector<cfb::DirEntry> dir(dirChain.size() * perDirSector);
  for (size_t k = 0; k < dirChain.size(); ++k) {
    if (FAILED(hr = ReadRaw(SectorOffset(dirChain[k]), buf.data(), buf.size()))) return hr;
    for (size_t i = 0; i < perDirSector; ++i)
      if (!cfb::DecodeDirEntry(buf.data() + i * cfb::kDirEntryBytes, version4_, &dir[k * perDirSector + i]))
        return Corrupt("directory entry with an impossible name length", k * perDirSector + i);
  }
  const size_t perSector = size_t(sectorSize / 4);
  std::vector<DWORD> miniFat(miniFatChain.size() * perSector);
  for (size_t k = 0; k < miniFatChain.size(); ++k) {
    if (FAILED(hr = ReadRaw(SectorOffset(miniFatChain[k]), buf.data(), buf.size()))) return hr;
    for (size_t i = 0; i < perSector; ++i) miniFat[k * perSector + i] = LoadLe32(buf.data() + 4 * i);
  }

  state_.assign(size_t(fileSectors), 0);
  for (DWORD s : meta) state_[s] = kCommitted;
  if (FAILED(hr = LoadTree(dir, fat, miniFat, seen))) return hr;
  // Trailing sectors that nothing uses need not stay in the allocator's table.
  while (!state_.empty() && state_.back() == 0) state_.pop_back();
  allocHint_ = 0;
  miniHint_ = 0;
  header_ = h;
  dirty_ = false;
  return S_OK;
}

HRESULT CompoundFile::LoadTree(const std::vector<cfb::DirEntry>& dir, const std::vector<DWORD>& fat,
                               const std::vector<DWORD>& miniFat, std::vector<BYTE>& seen) {
  if (dir.empty() || dir[0].type != cfb::kTypeRoot) return Corrupt("first directory entry is not the root");
  const size_t fileSectors = seen.size();
  auto markData = [&](const std::vector<DWORD>& chain, const std::vector<DWORD>& tail) {
    for (DWORD s : chain) state_[s] = kCommitted | kLive;
    for (DWORD s : tail) state_[s] = kCommitted;  // beyond the size: old bytes nobody reads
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
  std::vector<DWORD> tail;
  HRESULT hr = S_OK;
  if (miniUnits > 0) {
    hr = WalkChain(dir[0].start, fat, fileSectors, seen, UnitsFor(dir[0].size, shift_), &root.chain, &tail);
    if (FAILED(hr)) return hr;
  }
  markData(root.chain, tail);
  root.size = ULONGLONG(miniUnits) * cfb::kMiniSectorSize;
  miniUsed_.assign(miniUnits, 0);
  std::vector<BYTE> miniSeen(miniUnits, 0);

  std::vector<BYTE> visited(dir.size(), 0);
  visited[0] = 1;
  struct Item {
    DWORD id;
    Node* parent;
  };
  std::vector<Item> todo;
  if (dir[0].child != cfb::kNoStream) todo.push_back({dir[0].child, &root});
  while (!todo.empty()) {
    const Item it = todo.back();
    todo.pop_back();
    if (it.id >= dir.size()) return Corrupt("directory link past the last entry", it.id);
    if (visited[it.id]) return Corrupt("directory entry linked twice", it.id);
    visited[it.id] = 1;
    const cfb::DirEntry& e = dir[it.id];
    if (e.type != cfb::kTypeStorage && e.type != cfb::kTypeStream)
      return Corrupt("linked directory entry is neither a storage nor a stream", it.id);
    if (it.parent->depth + 1 >= kMaxDepth) return Corrupt("storages nested too deep", it.id);
    auto node = std::make_shared<Node>();
    node->name = e.name;
    node->type = e.type;
    node->clsid = e.clsid;
    node->stateBits = e.stateBits;
    node->ctime = e.ctime;
    node->mtime = e.mtime;
    node->parent = it.parent;
    node->depth = it.parent->depth + 1;
    if (e.type == cfb::kTypeStream) {
      node->size = e.size;
      node->mini = e.size < cfb::kMiniStreamCutoff;
      tail.clear();
      if (e.size == 0) {
        // Writers differ in what an empty stream's start holds; nothing is read from it.
      } else if (node->mini) {
        hr = WalkChain(e.start, miniFat, miniUnits, miniSeen, UnitsFor(e.size, cfb::kMiniSectorShift),
                       &node->chain, nullptr);
        for (DWORD m : node->chain) miniUsed_[m] = 1;
      } else {
        hr = WalkChain(e.start, fat, fileSectors, seen, UnitsFor(e.size, shift_), &node->chain, &tail);
        if (SUCCEEDED(hr)) markData(node->chain, tail);
      }
      if (FAILED(hr)) return hr;
    } else if (e.child != cfb::kNoStream) {
      todo.push_back({e.child, node.get()});
    }
    if (!it.parent->children.emplace(e.name, node).second) return Corrupt("two elements of one name", it.id);
    if (e.left != cfb::kNoStream) todo.push_back({e.left, it.parent});
    if (e.right != cfb::kNoStream) todo.push_back({e.right, it.parent});
  }
  return S_OK;
}

HRESULT CompoundFile::Revert() {
  if (!transacted_) return S_OK;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::shared_ptr<CompoundFile> fresh;
    HRESULT hr = Load(bytes_.Get(), writable_, transacted_, &fresh);
    if (FAILED(hr)) return hr;
    for (auto& [name, child] : root_->children) ReleaseTree(*child);
    Node& r = *root_;
    r.children = std::move(fresh->root_->children);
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
    fresh->writable_ = false;
    return S_OK;
  });
}

}  // namespace plat::stg
