#pragma once
// The engine of one compound file: the element tree in memory, sector allocation with
// copy-on-write against the last committed state, stream I/O, and commit.
//
// Sector states: a sector is "committed" when the state on disk (the header last written) uses
// it, and "live" when the state in memory uses it for data (a stream or the mini stream). Only a
// sector that is neither may be allocated, so nothing the committed state needs is overwritten
// before the next header is durable. Writing to a committed sector moves that part of the chain
// to a fresh sector first.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cfb_layout.h"
#include "plat/com/com_ptr.h"
#include "plat/storage/storage.h"

namespace plat::stg {

struct Node {
  std::u16string name;
  BYTE type = cfb::kTypeStream;
  CLSID clsid{};
  DWORD stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  ULONGLONG size = 0;  // a stream's size; for the root, the mini stream's size
  bool mini = true;    // a stream below the cutoff lives in mini sectors
  std::vector<DWORD> chain;
  Node* parent = nullptr;
  unsigned depth = 0;
  std::map<std::u16string, std::shared_ptr<Node>, cfb::NameLess> children;
  int openCount = 0;
  bool detached = false;  // destroyed or reverted while an object still referred to it

  bool IsStorage() const { return type != cfb::kTypeStream; }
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

  std::mutex& mutex() { return mu_; }
  const std::shared_ptr<Node>& root() const { return root_; }
  bool writable() const { return writable_; }
  bool transacted() const { return transacted_; }

  // The following require mutex() to be held.
  HRESULT Read(const Node& n, ULONGLONG pos, void* buf, ULONG cb, ULONG* got);
  HRESULT Write(Node& n, ULONGLONG pos, const void* buf, ULONG cb);
  HRESULT SetSize(Node& n, ULONGLONG size);
  HRESULT AddChild(Node& parent, const std::u16string& name, BYTE type, std::shared_ptr<Node>* out);
  void RemoveChild(Node& parent, const std::u16string& name);
  HRESULT Rename(Node& parent, const std::u16string& from, const std::u16string& to);
  void MarkDirty() { dirty_ = true; }
  HRESULT Commit();
  HRESULT Revert();

 private:
  struct Layout;
  explicit CompoundFile(ILockBytes* bytes);

  // Sector store.
  ULONGLONG SectorOffset(DWORD s) const { return (ULONGLONG(s) + 1) << shift_; }
  HRESULT ReadRaw(ULONGLONG off, void* buf, size_t cb);
  HRESULT WriteRaw(ULONGLONG off, const void* buf, size_t cb);
  DWORD AllocSector(BYTE flag);
  void ReleaseSector(DWORD s);
  HRESULT GrowChain(std::vector<DWORD>& chain, size_t sectors);
  void ShrinkChain(std::vector<DWORD>& chain, size_t sectors);

  // Byte I/O through chains.
  HRESULT ReadChain(const std::vector<DWORD>& chain, ULONGLONG pos, BYTE* buf, size_t cb);
  HRESULT WriteChain(std::vector<DWORD>& chain, ULONGLONG pos, const BYTE* buf, size_t cb);
  HRESULT MoveOffCommitted(std::vector<DWORD>& chain, size_t index, bool keepOld);
  HRESULT ReadMini(const std::vector<DWORD>& chain, ULONGLONG pos, BYTE* buf, size_t cb);
  HRESULT WriteMini(const std::vector<DWORD>& chain, ULONGLONG pos, const BYTE* buf, size_t cb);
  HRESULT GrowMini(std::vector<DWORD>& chain, size_t units);
  void ShrinkMini(std::vector<DWORD>& chain, size_t units);
  HRESULT ToRegular(Node& n);
  HRESULT ToMini(Node& n, ULONGLONG newSize);
  HRESULT ZeroExtend(Node& n, ULONGLONG newSize);
  void ReleaseTree(Node& n);

  // Loading (compound_load.cpp).
  HRESULT LoadState();
  HRESULT LoadFat(const cfb::Header& h, ULONGLONG fileSectors, std::vector<DWORD>* fat,
                  std::vector<BYTE>* seen, std::vector<DWORD>* metaSectors);
  HRESULT LoadTree(const std::vector<cfb::DirEntry>& dir, const std::vector<DWORD>& fat,
                   const std::vector<DWORD>& miniFat, std::vector<BYTE>& seen);

  // Committing (compound_commit.cpp).
  void TrimMiniStream();
  void BuildDirectory(std::vector<cfb::DirEntry>* entries) const;
  HRESULT AllocateMeta(Layout& l);
  void BuildFat(const Layout& l, std::vector<DWORD>* fat) const;
  HRESULT WriteMeta(const Layout& l, const std::vector<BYTE>& dirBytes,
                    const std::vector<BYTE>& miniFatBytes, const std::vector<DWORD>& fat);
  void SettleAfterCommit(bool headerKnown);
  HRESULT CommitState();
  void DropReserved();

  std::mutex mu_;
  ComPtr<ILockBytes> bytes_;
  unsigned shift_ = 9;
  bool version4_ = false;
  bool writable_ = false;
  bool transacted_ = false;
  bool dirty_ = false;
  cfb::Header header_;
  std::shared_ptr<Node> root_;
  std::vector<BYTE> state_;    // per sector: kCommitted | kLive | kReserved
  size_t allocHint_ = 0;
  std::vector<BYTE> miniUsed_;  // per mini sector of the mini stream
  size_t miniHint_ = 0;
};

}  // namespace plat::stg
