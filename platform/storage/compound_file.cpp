#include "compound_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "file_lock_bytes.h"
#include "sector_state.h"
#include "plat/guard.h"

namespace plat::stg {

namespace {

// Calls fn(unitPosition, length, bufferOffset) for each run of consecutive units that the byte
// range [pos, pos + cb) of a chain covers; unitPosition is the run's start in unit space.
template <class Fn>
HRESULT ForEachRun(const SectorChain& chain, unsigned unitShift, ULONGLONG pos, size_t cb, Fn fn) {
  if (cb == 0) return S_OK;
  const ULONGLONG unit = ULONGLONG(1) << unitShift;
  ULONGLONG i = pos >> unitShift;
  ULONGLONG off = pos & (unit - 1);
  if (i >= chain.size()) return STG_E_DOCFILECORRUPT;
  const auto& runs = chain.runs();
  size_t k = chain.RunOf(size_t(i));
  size_t done = 0;
  while (done < cb) {
    if (k >= runs.size()) return STG_E_DOCFILECORRUPT;
    const SectorChain::Run& r = runs[k];
    const ULONGLONG into = i - r.index;
    const ULONGLONG avail = ((ULONGLONG(r.count) - into) << unitShift) - off;
    const size_t len = size_t(std::min<ULONGLONG>(avail, cb - done));
    const HRESULT hr = fn(((ULONGLONG(r.first) + into) << unitShift) + off, len, done);
    if (FAILED(hr)) return hr;
    done += len;
    i = ULONGLONG(r.index) + r.count;
    off = 0;
    ++k;
  }
  return S_OK;
}

size_t UnitsFor(ULONGLONG bytes, unsigned shift) {
  return size_t((bytes + (ULONGLONG(1) << shift) - 1) >> shift);
}

// Version 3 keeps 32-bit stream sizes.
constexpr ULONGLONG kMaxStreamSize = 0xFFFFFFFFull;

}  // namespace

CompoundFile::CompoundFile(ILockBytes* bytes)
    : bytes_(bytes), file_(dynamic_cast<FileLockBytes*>(bytes)) {}

CompoundFile::~CompoundFile() {
  if (writable_ && !transacted_ && dirty_) Commit();
  FlushPending();  // uncommitted bytes still reach the file, as every write does
}

bool CompoundFile::Settle() {
  if (transacted_ || !bytes_) return false;
  // An abandoned state refuses every commit: kept, it would refuse the next opening's too, even
  // when nothing of it was written.
  if (FAILED(lost_)) return false;
  // What the destructor would do, but a failure means the tables no longer tell what the file holds.
  if (writable_ && dirty_ && FAILED(Commit())) return false;
  return SUCCEEDED(FlushPending()) && !dirty_;
}

void CompoundFile::Detach() {
  bytes_.Reset();
  file_ = nullptr;
}

void CompoundFile::Reattach(ILockBytes* bytes, bool writable) {
  bytes_ = ComPtr<ILockBytes>(bytes);
  file_ = dynamic_cast<FileLockBytes*>(bytes);
  writable_ = writable;
  allocHint_ = 0;
  miniHint_ = 0;
}

HRESULT CompoundFile::ReadRaw(ULONGLONG off, void* buf, size_t cb) {
  HRESULT hr = FlushPending();
  if (FAILED(hr)) return hr;
  auto* p = static_cast<BYTE*>(buf);
  while (cb > 0) {
    const ULONG chunk = ULONG(std::min<size_t>(cb, 1u << 30));
    ULONG got = 0;
    hr = bytes_->ReadAt(off, p, chunk, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) {  // a file may end inside its last sector; the rest reads as zeros
      std::memset(p, 0, cb);
      return S_OK;
    }
    p += got;
    off += got;
    cb -= got;
  }
  return S_OK;
}

HRESULT CompoundFile::WriteThrough(ULONGLONG off, const void* buf, size_t cb) {
  auto* p = static_cast<const BYTE*>(buf);
  while (cb > 0) {
    const ULONG chunk = ULONG(std::min<size_t>(cb, 1u << 30));
    ULONG put = 0;
    const HRESULT hr = bytes_->WriteAt(off, p, chunk, &put);
    if (FAILED(hr)) return hr;
    if (put == 0) return STG_E_WRITEFAULT;
    p += put;
    off += put;
    cb -= put;
  }
  return S_OK;
}

HRESULT CompoundFile::FlushPending() {
  if (pending_.empty()) return S_OK;
  const HRESULT hr = WriteThrough(pendingAt_, pending_.data(), pending_.size());
  pending_.clear();  // a failed write is reported once, as it was when written through
  if (FAILED(hr) && !writingTables_ && SUCCEEDED(lost_)) lost_ = hr;
  return hr;
}

void CompoundFile::Abandon(HRESULT why) {
  if (SUCCEEDED(lost_)) lost_ = FAILED(why) ? why : STG_E_REVERTED;
}

HRESULT CompoundFile::WriteTwo(ULONGLONG off, const BYTE* a, size_t na, const BYTE* b, size_t nb) {
  if (file_) return file_->WriteTwoAt(off, a, na, b, nb);
  const HRESULT hr = WriteThrough(off, a, na);
  return FAILED(hr) ? hr : WriteThrough(off + na, b, nb);
}

// Writes reach the byte array in the order given, except that the part of a write after its
// last page boundary is held until the next write continues it (or anything else happens). A
// write that continues it goes out together with it, up to its own last page boundary, so a
// series of writes of any size reaches the file as page-aligned pieces.
HRESULT CompoundFile::WriteRaw(ULONGLONG off, const void* buf, size_t cb) {
  constexpr ULONGLONG kPage = 4096;
  if (cb == 0) return S_OK;
  HRESULT hr = S_OK;
  if (!pending_.empty() && off != pendingAt_ + pending_.size() && FAILED(hr = FlushPending())) return hr;
  const auto* p = static_cast<const BYTE*>(buf);
  const ULONGLONG cut = (off + cb) & ~(kPage - 1);
  if (cut <= off) {  // ends inside the page it starts in
    if (pending_.empty()) pendingAt_ = off;
    pending_.insert(pending_.end(), p, p + cb);
    return S_OK;
  }
  const size_t now = size_t(cut - off);
  if (pending_.empty()) {
    hr = WriteThrough(off, p, now);
  } else {
    hr = WriteTwo(pendingAt_, pending_.data(), pending_.size(), p, now);
    pending_.clear();
  }
  if (FAILED(hr)) return hr;
  if (now < cb) {
    pendingAt_ = cut;
    pending_.assign(p + now, p + cb);
  }
  return S_OK;
}

DWORD CompoundFile::AllocSector(BYTE flag) {
  while (allocHint_ < state_.size() && state_[allocHint_] != 0) ++allocHint_;
  if (allocHint_ == state_.size()) {
    if (state_.size() >= cfb::kMaxRegSect) return cfb::kFreeSect;
    state_.push_back(0);
  }
  state_[allocHint_] = flag;
  return DWORD(allocHint_++);
}

void CompoundFile::ReleaseSector(DWORD s) {
  if (s >= state_.size()) return;  // a read-only file keeps no allocator table
  state_[s] &= BYTE(~kLive);
  if (state_[s] == 0 && s < allocHint_) allocHint_ = s;
}

HRESULT CompoundFile::GrowChain(SectorChain& chain, size_t sectors) {
  while (chain.size() < sectors) {
    const DWORD s = AllocSector(kLive);
    if (s == cfb::kFreeSect) return STG_E_MEDIUMFULL;
    chain.push_back(s);
  }
  return S_OK;
}

void CompoundFile::ShrinkChain(SectorChain& chain, size_t sectors) {
  while (chain.size() > sectors) {
    ReleaseSector(chain.back());
    chain.pop_back();
  }
}

HRESULT CompoundFile::ReadChain(const SectorChain& chain, ULONGLONG pos, BYTE* buf, size_t cb) {
  return ForEachRun(chain, shift_, pos, cb, [&](ULONGLONG at, size_t len, size_t done) {
    return ReadRaw(at + (ULONGLONG(1) << shift_), buf + done, len);
  });
}

// Gives the positions [first, last] of a chain fresh sectors where the committed state uses the
// current ones. A sector the write [pos, pos + cb) covers only in part gets the old bytes first.
HRESULT CompoundFile::MoveOffCommitted(SectorChain& chain, size_t first, size_t last, ULONGLONG pos,
                                       size_t cb) {
  const size_t unit = size_t(1) << shift_;
  std::vector<BYTE> sector;
  for (size_t i = first; i <= last; ++i) {
    const DWORD old = chain[i];
    if ((state_[old] & kCommitted) == 0) continue;
    const DWORD fresh = AllocSector(kLive);
    if (fresh == cfb::kFreeSect) return STG_E_MEDIUMFULL;
    const bool partial = (i == first && (pos & (unit - 1)) != 0) ||
                         (i == last && ((pos + cb) & (unit - 1)) != 0);
    if (partial) {
      sector.resize(unit);
      HRESULT hr = ReadRaw(SectorOffset(old), sector.data(), sector.size());
      if (SUCCEEDED(hr)) hr = WriteRaw(SectorOffset(fresh), sector.data(), sector.size());
      if (FAILED(hr)) {
        ReleaseSector(fresh);
        return hr;
      }
    }
    chain.Set(i, fresh);
    ReleaseSector(old);
  }
  return S_OK;
}

HRESULT CompoundFile::WriteChain(SectorChain& chain, ULONGLONG pos, const BYTE* buf, size_t cb) {
  if (cb == 0) return S_OK;
  const size_t unit = size_t(1) << shift_;
  const size_t first = size_t(pos >> shift_);
  const size_t last = size_t((pos + cb - 1) >> shift_);
  if (last >= chain.size()) return STG_E_DOCFILECORRUPT;
  HRESULT hr = MoveOffCommitted(chain, first, last, pos, cb);
  if (SUCCEEDED(hr)) {
    hr = ForEachRun(chain, shift_, pos, cb, [&](ULONGLONG at, size_t len, size_t done) {
      return WriteRaw(at + unit, buf + done, len);
    });
  }
  // The chain may already name fresh sectors that never received their bytes.
  if (FAILED(hr) && SUCCEEDED(lost_)) lost_ = hr;
  return hr;
}

HRESULT CompoundFile::ReadMini(const SectorChain& chain, ULONGLONG pos, BYTE* buf, size_t cb) {
  return ForEachRun(chain, cfb::kMiniSectorShift, pos, cb, [&](ULONGLONG at, size_t len, size_t done) {
    return ReadChain(root_->chain, at, buf + done, len);
  });
}

HRESULT CompoundFile::WriteMini(const SectorChain& chain, ULONGLONG pos, const BYTE* buf, size_t cb) {
  return ForEachRun(chain, cfb::kMiniSectorShift, pos, cb, [&](ULONGLONG at, size_t len, size_t done) {
    return WriteChain(root_->chain, at, buf + done, len);
  });
}

HRESULT CompoundFile::GrowMini(SectorChain& chain, size_t units) {
  while (chain.size() < units) {
    while (miniHint_ < miniUsed_.size() && miniUsed_[miniHint_]) ++miniHint_;
    if (miniHint_ == miniUsed_.size()) {
      const ULONGLONG newSize = ULONGLONG(miniUsed_.size() + 1) * cfb::kMiniSectorSize;
      const HRESULT hr = GrowChain(root_->chain, UnitsFor(newSize, shift_));
      if (FAILED(hr)) return hr;
      miniUsed_.push_back(0);
      root_->size = newSize;
    }
    miniUsed_[miniHint_] = 1;
    chain.push_back(DWORD(miniHint_++));
  }
  return S_OK;
}

void CompoundFile::ShrinkMini(SectorChain& chain, size_t units) {
  while (chain.size() > units) {
    const DWORD m = chain.back();
    chain.pop_back();
    miniUsed_[m] = 0;
    if (m < miniHint_) miniHint_ = m;
  }
}

HRESULT CompoundFile::Read(const Node& n, ULONGLONG pos, void* buf, ULONG cb, ULONG* got) {
  *got = 0;
  if (pos >= n.size || cb == 0) return S_OK;
  const size_t len = size_t(std::min<ULONGLONG>(cb, n.size - pos));
  auto* out = static_cast<BYTE*>(buf);
  const HRESULT hr = n.mini ? ReadMini(n.chain, pos, out, len) : ReadChain(n.chain, pos, out, len);
  if (SUCCEEDED(hr)) *got = ULONG(len);
  return hr;
}

namespace {

// Pieces of the file this close together are read as one: copying a few KiB more costs less than
// another system call. A read takes about a window, in one buffer used again for every read (a
// fresh process pays for every page it touches first).
constexpr ULONGLONG kHeadsGap = 4096;
constexpr ULONGLONG kHeadsWindow = ULONGLONG(64) << 10;

struct HeadPiece {
  ULONGLONG at;   // in the file
  ULONG len;
  ULONG to;       // in the stream's head
  size_t stream;  // which of the wanted streams
};

}  // namespace

HRESULT CompoundFile::ReadHeads(const Node& parent, const std::function<ULONG(std::u16string_view, ULONGLONG)>& want,
                                const std::function<ULONG(const StreamHead&)>& visit, std::u16string_view firstName,
                                std::u16string_view lastName) {
  constexpr size_t kWhole = SIZE_MAX;
  struct Wanted {
    const Node* node;
    ULONG cb;
    HRESULT hr;
    size_t left;      // pieces not read yet
    size_t gathered;  // where a head of several pieces is put together, kWhole for one piece
  };
  std::vector<Wanted> wanted;
  std::vector<HeadPiece> pieces;
  auto begin = parent.children.begin();
  auto end = parent.children.end();
  if (!firstName.empty()) begin = parent.children.lower_bound(std::u16string(firstName));
  if (!lastName.empty()) end = parent.children.upper_bound(std::u16string(lastName));
  if (!firstName.empty() && !lastName.empty() && cfb::CompareNames(firstName, lastName) > 0) end = begin;
  size_t gatherBytes = 0;
  const ULONGLONG sectorBytes = ULONGLONG(1) << shift_;
  for (auto it = begin; it != end; ++it) {
    const std::shared_ptr<Node>& child = it->second;
    if (child->IsStorage()) continue;
    const ULONG w = want(child->name, child->size);
    if (w == 0) continue;
    const ULONG cb = ULONG(std::min<ULONGLONG>(w, child->size));
    const size_t index = wanted.size();
    const size_t first = pieces.size();
    auto addPiece = [&](ULONGLONG at, size_t len, size_t done) {
      at += sectorBytes;
      if (pieces.size() > first && pieces.back().at + pieces.back().len == at)
        pieces.back().len += ULONG(len);  // next to the last one in the file
      else
        pieces.push_back({at, ULONG(len), ULONG(done), index});
      return S_OK;
    };
    const HRESULT hr = child->mini
                           ? ForEachRun(child->chain, cfb::kMiniSectorShift, 0, cb,
                                        [&](ULONGLONG miniAt, size_t len, size_t done) {
                                          return ForEachRun(root_->chain, shift_, miniAt, len,
                                                            [&](ULONGLONG at, size_t piece, size_t within) {
                                                              return addPiece(at, piece, done + within);
                                                            });
                                        })
                           : ForEachRun(child->chain, shift_, 0, cb, addPiece);
    if (FAILED(hr)) pieces.resize(first);
    Wanted entry{child.get(), cb, hr, pieces.size() - first, kWhole};
    if (entry.left > 1) {
      entry.gathered = gatherBytes;
      gatherBytes += cb;
    }
    wanted.push_back(entry);
  }

  // Not zeroed: every byte is written before its stream is handed over.
  const std::unique_ptr<BYTE[]> gathered(new BYTE[std::max<size_t>(gatherBytes, 1)]);
  std::vector<BYTE> more;
  auto hand = [&](const Wanted& w, const BYTE* bytes) {
    StreamHead head{w.node->name, w.node->size, w.hr, bytes, FAILED(w.hr) ? 0 : w.cb};
    ULONG need = visit(head);
    while (SUCCEEDED(head.hr) && need > head.cb && head.cb < w.node->size) {
      more.resize(size_t(std::min<ULONGLONG>(need, w.node->size)));
      ULONG got = 0;
      head.hr = Read(*w.node, 0, more.data(), ULONG(more.size()), &got);
      head.bytes = more.data();
      head.cb = got;
      need = visit(head);
    }
  };
  for (const Wanted& w : wanted)
    if (w.left == 0) hand(w, nullptr);  // nothing to read: empty, or its chain is damaged

  std::sort(pieces.begin(), pieces.end(), [](const HeadPiece& a, const HeadPiece& b) { return a.at < b.at; });
  std::unique_ptr<BYTE[]> window;
  size_t windowBytes = 0;
  for (size_t i = 0; i < pieces.size();) {
    const ULONGLONG start = pieces[i].at;
    ULONGLONG end = start + pieces[i].len;
    size_t j = i + 1;
    while (j < pieces.size() && pieces[j].at <= end + kHeadsGap &&
           std::max(end, pieces[j].at + pieces[j].len) - start <= kHeadsWindow) {
      end = std::max(end, pieces[j].at + pieces[j].len);
      ++j;
    }
    if (end - start > windowBytes) {
      windowBytes = size_t(end - start);
      window.reset(new BYTE[windowBytes]);
    }
    const HRESULT hr = ReadRaw(start, window.get(), size_t(end - start));
    for (size_t k = i; k < j; ++k) {
      const HeadPiece& piece = pieces[k];
      Wanted& w = wanted[piece.stream];
      if (FAILED(hr) && SUCCEEDED(w.hr)) w.hr = hr;
      const BYTE* bytes = window.get() + (piece.at - start);
      if (w.gathered == kWhole) {
        hand(w, bytes);
        continue;
      }
      if (SUCCEEDED(w.hr)) std::memcpy(gathered.get() + w.gathered + piece.to, bytes, piece.len);
      if (--w.left == 0) hand(w, gathered.get() + w.gathered);
    }
    i = j;
  }
  return S_OK;
}

HRESULT CompoundFile::ToRegular(Node& n) {
  std::vector<BYTE> data(static_cast<size_t>(n.size));
  HRESULT hr = ReadMini(n.chain, 0, data.data(), data.size());
  SectorChain chain;
  if (SUCCEEDED(hr)) hr = GrowChain(chain, UnitsFor(n.size, shift_));
  if (SUCCEEDED(hr)) hr = WriteChain(chain, 0, data.data(), data.size());
  if (FAILED(hr)) {
    ShrinkChain(chain, 0);
    return hr;
  }
  ShrinkMini(n.chain, 0);
  n.chain = std::move(chain);
  n.mini = false;
  return S_OK;
}

HRESULT CompoundFile::ToMini(Node& n, ULONGLONG newSize) {
  std::vector<BYTE> data(static_cast<size_t>(newSize));
  HRESULT hr = ReadChain(n.chain, 0, data.data(), data.size());
  SectorChain chain;
  if (SUCCEEDED(hr)) hr = GrowMini(chain, UnitsFor(newSize, cfb::kMiniSectorShift));
  if (SUCCEEDED(hr)) hr = WriteMini(chain, 0, data.data(), data.size());
  if (FAILED(hr)) {
    ShrinkMini(chain, 0);
    return hr;
  }
  ShrinkChain(n.chain, 0);
  n.chain = std::move(chain);
  n.mini = true;
  n.size = newSize;
  return S_OK;
}

HRESULT CompoundFile::ZeroExtend(Node& n, ULONGLONG newSize) {
  static const std::vector<BYTE> zeros(1 << 16, 0);
  while (n.size < newSize) {
    const ULONG chunk = ULONG(std::min<ULONGLONG>(zeros.size(), newSize - n.size));
    const HRESULT hr = Write(n, n.size, zeros.data(), chunk);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CompoundFile::Write(Node& n, ULONGLONG pos, const void* buf, ULONG cb) {
  if (cb == 0) return S_OK;
  const ULONGLONG end = pos + cb;
  if (end > kMaxStreamSize) return STG_E_MEDIUMFULL;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    dirty_ = true;
    HRESULT hr = S_OK;
    if (pos > n.size) hr = ZeroExtend(n, pos);
    if (SUCCEEDED(hr) && n.mini && end >= cfb::kMiniStreamCutoff) hr = ToRegular(n);
    if (FAILED(hr)) return hr;
    const auto* src = static_cast<const BYTE*>(buf);
    if (n.mini) {
      hr = GrowMini(n.chain, UnitsFor(end, cfb::kMiniSectorShift));
      if (SUCCEEDED(hr)) hr = WriteMini(n.chain, pos, src, cb);
    } else {
      hr = GrowChain(n.chain, UnitsFor(end, shift_));
      if (SUCCEEDED(hr)) hr = WriteChain(n.chain, pos, src, cb);
    }
    if (FAILED(hr)) return hr;
    n.size = std::max(n.size, end);
    return S_OK;
  });
}

HRESULT CompoundFile::SetSize(Node& n, ULONGLONG size) {
  if (size == n.size) return S_OK;
  if (size > kMaxStreamSize) return STG_E_MEDIUMFULL;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    dirty_ = true;
    if (size > n.size) return ZeroExtend(n, size);
    if (!n.mini && size < cfb::kMiniStreamCutoff) return ToMini(n, size);
    if (n.mini)
      ShrinkMini(n.chain, UnitsFor(size, cfb::kMiniSectorShift));
    else
      ShrinkChain(n.chain, UnitsFor(size, shift_));
    n.size = size;
    return S_OK;
  });
}

namespace {

// Up to this many children the ordered map is searched as it is.
constexpr std::size_t kIndexedChildren = 64;

// The name with every unit upper-cased as CompareNames compares it; false for a name no element
// can have (element names are at most 31 units).
bool FoldName(std::u16string_view name, char16_t (&out)[32], std::u16string_view* folded) {
  if (name.size() >= 32) return false;
  for (std::size_t i = 0; i < name.size(); ++i) out[i] = cfb::UpperUnit(name[i]);
  *folded = std::u16string_view(out, name.size());
  return true;
}

}  // namespace

const std::shared_ptr<Node>* Node::FindChild(std::u16string_view name) {
  // The index pays for itself once the storage has been searched about a quarter as many times as
  // it has children: an object that opens a few hundred of a catalog's streams once (a page
  // request's) searches the map instead of indexing thousands of names.
  const bool indexed = childIndex_ && !childIndex_->empty();
  if (children.size() <= kIndexedChildren || (!indexed && ++mapSearches_ <= children.size() / 4)) {
    const auto it = children.find(std::u16string(name));
    return it == children.end() ? nullptr : &it->second;
  }
  char16_t buffer[32];
  std::u16string_view folded;
  if (!indexed) {
    auto index = std::make_unique<ChildIndex>();
    index->reserve(children.size());
    for (const auto& [childName, child] : children) {
      if (!FoldName(childName, buffer, &folded)) {
        // A name the map holds but cannot be folded: search the map.
        const auto it = children.find(std::u16string(name));
        return it == children.end() ? nullptr : &it->second;
      }
      index->emplace(std::u16string(folded), &child);
    }
    childIndex_ = std::move(index);
  }
  if (!FoldName(name, buffer, &folded)) return nullptr;
  const auto it = childIndex_->find(folded);
  return it == childIndex_->end() ? nullptr : it->second;
}

void Node::ChildAdded(const std::shared_ptr<Node>* child) {
  if (!childIndex_ || childIndex_->empty()) return;  // made at a later search
  char16_t buffer[32];
  std::u16string_view folded;
  if (FoldName((*child)->name, buffer, &folded))
    childIndex_->insert_or_assign(std::u16string(folded), child);
  else
    childIndex_.reset();
}

void Node::ChildRemoving(std::u16string_view name) {
  if (!childIndex_ || childIndex_->empty()) return;
  char16_t buffer[32];
  std::u16string_view folded;
  if (!FoldName(name, buffer, &folded)) return childIndex_.reset();
  const auto it = childIndex_->find(folded);
  if (it != childIndex_->end()) childIndex_->erase(it);
}

HRESULT CompoundFile::AddChild(Node& parent, const std::u16string& name, BYTE type,
                               std::shared_ptr<Node>* out) {
  if (parent.depth + 1 >= kMaxDepth) return STG_E_INVALIDFUNCTION;
  auto node = std::make_shared<Node>();
  node->name = name;
  node->type = type;
  node->parent = &parent;
  node->depth = parent.depth + 1;
  if (type == cfb::kTypeStorage) node->ctime = node->mtime = NowFileTime();
  const auto added = parent.children.emplace(name, node).first;
  parent.ChildAdded(&added->second);
  dirty_ = true;
  *out = std::move(node);
  return S_OK;
}

// Frees the sectors of a subtree and marks it detached, without recursion.
void CompoundFile::ReleaseTree(Node& top) {
  std::vector<Node*> todo{&top};
  while (!todo.empty()) {
    Node* n = todo.back();
    todo.pop_back();
    n->detached = true;
    if (n->mini)
      ShrinkMini(n->chain, 0);
    else
      ShrinkChain(n->chain, 0);
    n->size = 0;
    for (auto& [name, child] : n->children) todo.push_back(child.get());
  }
}

void CompoundFile::RemoveChild(Node& parent, const std::u16string& name) {
  auto it = parent.children.find(name);
  if (it == parent.children.end()) return;
  ReleaseTree(*it->second);
  parent.ChildRemoving(it->first);
  parent.children.erase(it);
  dirty_ = true;
}

HRESULT CompoundFile::Rename(Node& parent, const std::u16string& from, const std::u16string& to) {
  auto it = parent.children.find(from);
  if (it == parent.children.end()) return STG_E_FILENOTFOUND;
  auto other = parent.children.find(to);
  if (other != parent.children.end() && other != it) return STG_E_FILEALREADYEXISTS;
  std::shared_ptr<Node> node = it->second;
  parent.ChildRemoving(it->first);
  parent.children.erase(it);
  node->name = to;
  const auto added = parent.children.emplace(to, node).first;
  parent.ChildAdded(&added->second);
  dirty_ = true;
  return S_OK;
}

}  // namespace plat::stg
