#pragma once
// The engine of one compound file: the element tree in memory, sector allocation with
// copy-on-write against the last committed state, stream I/O, and commit.
//
// Sector states: a sector is "committed" when the state on disk (the header last written) uses
// it, and "live" when the state in memory uses it for data (a stream or the mini stream). Only a
// sector that is neither may be allocated, so nothing the committed state needs is overwritten
// before the next header is durable. Writing to a committed sector moves that part of the chain
// to a fresh sector first.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cfb_layout.h"
#include "sector_chain.h"
#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"
#include "plat/storage/stream_heads.h"

namespace plat::stg {

class FileLockBytes;

struct Node {
  std::u16string name;
  BYTE type = cfb::kTypeStream;
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  ULONGLONG size = 0;  // a stream's size; for the root, the mini stream's size
  bool mini = true;    // a stream below the cutoff lives in mini sectors
  SectorChain chain;
  Node* parent = nullptr;
  unsigned depth = 0;
  std::map<std::u16string, std::shared_ptr<Node>, cfb::NameLess> children;
  int openCount = 0;
  bool detached = false;  // destroyed or reverted while an object still referred to it

  Node() = default;
  Node(const Node&) = delete;  // the index points into this node's own map
  Node& operator=(const Node&) = delete;

  bool IsStorage() const { return type != cfb::kTypeStream; }

  // The child of a name (compared as CompareNames does), or null. A storage of many children
  // (a catalog keeps up to 4,096 record streams in one) is searched through a hashed index by
  // folded name, made once it has been searched often enough; walking the ordered map cost a
  // dozen comparisons of names on separate heap blocks for every stream a reader opened.
  const std::shared_ptr<Node>* FindChild(std::u16string_view name);
  // Every change to `children` goes through these, so that the index stays true.
  void ChildAdded(const std::shared_ptr<Node>* child);
  void ChildRemoving(std::u16string_view name);
  void ChildrenReplaced() { childIndex_.reset(); }

 private:
  struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view folded) const { return std::hash<std::u16string_view>{}(folded); }
  };
  // Folded name -> the map's value (its address holds until that entry is erased). Null or empty:
  // not made. Apart from the node, as only a few storages of a file ever have one.
  using ChildIndex = std::unordered_map<std::u16string, const std::shared_ptr<Node>*, FoldedHash, std::equal_to<>>;
  std::unique_ptr<ChildIndex> childIndex_;
  std::size_t mapSearches_ = 0;  // searches of the map before the index was made
};

// Storages may nest this deep; deeper trees are refused (on create and on read) so that no
// recursion over a hostile file can exhaust the stack.
inline constexpr unsigned kMaxDepth = 256;

class CompoundFile {
 public:
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  // Writes an empty version-3 file onto the (empty) byte array and commits it.
  static HRESULT CreateNew(ILockBytes* bytes, bool transacted, std::shared_ptr<CompoundFile>* out);
  // Reads and checks every table of an existing file.
  static HRESULT Load(ILockBytes* bytes, bool writable, bool transacted,
                      std::shared_ptr<CompoundFile>* out);
  static HRESULT Load(ILockBytes* bytes, bool writable, bool transacted,
                      std::unique_ptr<CompoundFile>* out);

  // Keeping the parsed tables of a closed file for its next opening (kept_files.cpp). Settle
  // commits what a direct-mode file still holds and hands every held byte to the file; false
  // when the tables may not match the file (a failed commit or write), and then the object must
  // go. Detach lets go of the byte array (the descriptor and the file's lock); Reattach puts a
  // detached file over a new opening of the same, unchanged file.
  bool Settle();
  void Detach();
  void Reattach(ILockBytes* bytes, bool writable);
  FileLockBytes* fileBytes() const { return file_; }

  std::mutex& mutex() { return mu_; }
  const std::shared_ptr<Node>& root() const { return root_; }
  bool writable() const { return writable_; }
  bool transacted() const { return transacted_; }

  // The following require mutex() to be held.
  HRESULT Read(const Node& n, ULONGLONG pos, void* buf, ULONG cb, ULONG* got);
  // The first bytes of each stream child of `parent`, read in file order (StgReadStreamHeads).
  // Only children named from `first` to `last` (each bound left out when empty).
  HRESULT ReadHeads(const Node& parent, const std::function<ULONG(std::u16string_view, ULONGLONG)>& want,
                    const std::function<ULONG(const StreamHead&)>& visit, std::u16string_view first = {},
                    std::u16string_view last = {});
  HRESULT Write(Node& n, ULONGLONG pos, const void* buf, ULONG cb);
  HRESULT SetSize(Node& n, ULONGLONG size);
  HRESULT AddChild(Node& parent, const std::u16string& name, BYTE type, std::shared_ptr<Node>* out);
  void RemoveChild(Node& parent, const std::u16string& name);
  HRESULT Rename(Node& parent, const std::u16string& from, const std::u16string& to);
  void MarkDirty() { dirty_ = true; }
  HRESULT Commit();
  HRESULT Revert();
  // Nothing of the state in memory is committed from now on, by Commit or at release: the file
  // keeps its last committed state. For the owner of a direct-mode file whose changes went wrong
  // part way (a transacted file simply reverts).
  void Abandon(HRESULT why);

 private:
  struct Layout;
  explicit CompoundFile(ILockBytes* bytes);

  // Sector store.
  ULONGLONG SectorOffset(DWORD s) const { return (ULONGLONG(s) + 1) << shift_; }
  HRESULT ReadRaw(ULONGLONG off, void* buf, size_t cb);
  HRESULT WriteRaw(ULONGLONG off, const void* buf, size_t cb);
  HRESULT WriteThrough(ULONGLONG off, const void* buf, size_t cb);
  HRESULT WriteTwo(ULONGLONG off, const BYTE* a, size_t na, const BYTE* b, size_t nb);
  HRESULT FlushPending();
  DWORD AllocSector(BYTE flag);
  void ReleaseSector(DWORD s);
  HRESULT GrowChain(SectorChain& chain, size_t sectors);
  void ShrinkChain(SectorChain& chain, size_t sectors);

  // Byte I/O through chains, one call of the byte array per run of consecutive sectors.
  HRESULT ReadChain(const SectorChain& chain, ULONGLONG pos, BYTE* buf, size_t cb);
  HRESULT WriteChain(SectorChain& chain, ULONGLONG pos, const BYTE* buf, size_t cb);
  HRESULT MoveOffCommitted(SectorChain& chain, size_t first, size_t last, ULONGLONG pos, size_t cb);
  HRESULT ReadMini(const SectorChain& chain, ULONGLONG pos, BYTE* buf, size_t cb);
  HRESULT WriteMini(const SectorChain& chain, ULONGLONG pos, const BYTE* buf, size_t cb);
  HRESULT GrowMini(SectorChain& chain, size_t units);
  void ShrinkMini(SectorChain& chain, size_t units);
  HRESULT ToRegular(Node& n);
  HRESULT ToMini(Node& n, ULONGLONG newSize);
  HRESULT ZeroExtend(Node& n, ULONGLONG newSize);
  void ReleaseTree(Node& n);

  // Loading (compound_load.cpp).
  HRESULT LoadState();
  class FatReader;
  class SeenSet;
  HRESULT LoadFat(const cfb::Header& h, ULONGLONG fileSectors, std::vector<DWORD>* fatSectors,
                  SeenSet& seen);
  HRESULT LoadTree(const std::vector<cfb::DirEntry>& dir, FatReader& fat,
                   const std::vector<DWORD>& miniFat, SeenSet& seen);
  void MarkLoaded(const SectorChain& chain, BYTE flags);
  template <class Fn>
  HRESULT ForEachSectorPiece(const SectorChain& chain, Fn fn);

  // Committing (compound_commit.cpp).
  void TrimMiniStream();
  void BuildDirectory(std::vector<cfb::DirEntry>* entries) const;
  HRESULT AllocateMeta(Layout& l);
  void BuildFat(const Layout& l, std::vector<BYTE>* fatBytes) const;
  HRESULT WriteMeta(const Layout& l, const std::vector<BYTE>& dirBytes,
                    const std::vector<BYTE>& miniFatBytes, const std::vector<BYTE>& fatBytes);
  void SettleAfterCommit(bool headerKnown);
  HRESULT CommitState();
  void DropReserved();

  std::mutex mu_;
  ComPtr<ILockBytes> bytes_;
  FileLockBytes* file_;  // bytes_ when it is a file of ours, which writes two pieces at once
  unsigned shift_ = 9;
  bool version4_ = false;
  bool writable_ = false;
  bool transacted_ = false;
  bool dirty_ = false;
  cfb::Header header_;
  std::shared_ptr<Node> root_;
  std::vector<BYTE> state_;    // per sector: kCommitted | kLive | kReserved; empty when read-only
  size_t allocHint_ = 0;
  std::vector<BYTE> miniUsed_;  // per mini sector of the mini stream
  size_t miniHint_ = 0;
  // Bytes written but not yet handed to the byte array: the part of a write after its last page
  // boundary, held until the next write continues it, so that sequential writes reach the file
  // in page-aligned pieces (the OS caches and reads those back much faster). Every other use of
  // the byte array hands them over first.
  std::vector<BYTE> pending_;
  ULONGLONG pendingAt_ = 0;
  // The first failure that left the state in memory telling of bytes the file does not hold (a
  // stream's write, or held bytes that could not be handed over): such a state is never committed,
  // however many later writes succeed. S_OK while every write of the state reached the file.
  HRESULT lost_ = S_OK;
  // Set while a commit writes its own tables, whose failure loses nothing: the next commit writes
  // them all again.
  bool writingTables_ = false;
};

}  // namespace plat::stg
