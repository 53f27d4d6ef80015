/*
 * Presents a storage as a view onto a shared tree of nodes: it opens, creates, removes and renames
 * children, and commits or undoes the file's changes. An object keeps just its mode, root flag and
 * root name of its own; the data sits in the node and the compound file, so methods take the
 * file's mutex before touching either. Making a child object runs through PrepareChild for the
 * checks, then CreateChild or OpenChild for the node, and ends in a constructor that counts itself
 * in the node's openCount. Once a node is detached, calls that reach it answer STG_E_REVERTED.
 */
#include "doc_storage.h"

#include <vector>

#include "doc_stream.h"
#include "element_enum.h"
#include "plat/guard.h"

namespace plat::stg {

DocStorage::DocStorage(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode,
                       bool isRoot, std::u16string rootName)
    : file_(std::move(file)), node_(std::move(node)), mode_(mode), isRoot_(isRoot),
      rootName_(std::move(rootName)) {
  // Undone in the destructor. While the count is above zero, OpenChild, CreateChild and
  // RenameElement refuse this element to others.
  ++node_->openCount;
}

DocStorage::~DocStorage() {
  // The guard unlocks when this body ends, before file_ is released, so the mutex still exists at
  // that point. The mutex isn't recursive: the last reference must not be dropped by a thread that
  // already holds it.
  std::lock_guard<std::mutex> lock(file_->mutex());
  --node_->openCount;
  // Releasing a root opened in direct mode saves it; a transacted root drops what was not
  // committed (the file itself is untouched until a commit).
  if (isRoot_ && !file_->transacted()) file_->Commit();
}

// Expects the mutex to be held, since it reads the node's state. Both the mode of this object and
// the file itself must allow writing.
HRESULT DocStorage::CheckWritable() const {
  if (node_->detached) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !file_->writable()) return STG_E_ACCESSDENIED;
  return S_OK;
}

HRESULT DocStorage::PrepareChild(const WCHAR* pwcsName, DWORD grfMode, bool create, std::u16string* name) {
  HRESULT hr = TakeName(pwcsName, name);
  if (FAILED(hr)) return hr;
  // Children are opened for exclusive use only. STGM_CREATE makes sense just when creating, so an
  // open that carries it is refused.
  if (!IsValidMode(grfMode) || (grfMode & kShareMask) != STGM_SHARE_EXCLUSIVE ||
      (grfMode & (STGM_DELETEONRELEASE | STGM_CONVERT)) || (!create && (grfMode & STGM_CREATE)))
    return STG_E_INVALIDFLAG;
  if (!cfb::IsValidElementName(*name)) return STG_E_INVALIDNAME;
  if (node_->detached) return STG_E_REVERTED;
  // Creating changes this storage, so it needs write access here even if the child itself is to be
  // read-only. With a parent opened for reading, opening a child for reading passes, while opening
  // it for reading and writing gives STG_E_ACCESSDENIED.
  if ((create || CanWrite(grfMode)) && (!CanWrite(mode_) || !file_->writable())) return STG_E_ACCESSDENIED;
  return S_OK;
}

// Runs under the caller's lock and leaves *out unset on the failures found here. The caller must
// build its object before unlocking, so that the node is counted as open.
HRESULT DocStorage::CreateChild(const WCHAR* pwcsName, DWORD grfMode, BYTE type, std::shared_ptr<Node>* out) {
  std::u16string name;
  HRESULT hr = PrepareChild(pwcsName, grfMode, true, &name);
  if (FAILED(hr)) return hr;
  auto it = node_->children.find(name);
  if (it != node_->children.end()) {
    // STGM_CREATE means replace. The old element's type isn't compared, so a new stream can take
    // the place of a storage with the same name.
    if (!(grfMode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
    if (it->second->openCount > 0) return STG_E_ACCESSDENIED;
    file_->RemoveChild(*node_, name);
  }
  return file_->AddChild(*node_, name, type, out);
}

HRESULT DocStorage::OpenChild(const WCHAR* pwcsName, DWORD grfMode, BYTE type, std::shared_ptr<Node>* out) {
  std::u16string name;
  HRESULT hr = PrepareChild(pwcsName, grfMode, false, &name);
  if (FAILED(hr)) return hr;
  const std::shared_ptr<Node>* child = node_->FindChild(name);
  // A type mismatch is reported as a missing element: OpenStream on the name of a storage gives
  // STG_E_FILENOTFOUND.
  if (!child || (*child)->type != type) return STG_E_FILENOTFOUND;
  // An element has one opener at a time, even for reading; a second open succeeds only after the
  // first object and its clones are gone.
  if ((*child)->openCount > 0) return STG_E_ACCESSDENIED;
  *out = *child;
  return S_OK;
}

HRESULT DocStorage::CreateStream(const WCHAR* pwcsName, DWORD grfMode, DWORD, DWORD, IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    // Held from the openCount check in CreateChild until the constructor has raised the count, so
    // two threads can't both obtain the same element.
    std::lock_guard<std::mutex> lock(file_->mutex());
    std::shared_ptr<Node> node;
    // STGM_CREATE has done its work once this returns; it is masked out of the mode the new object
    // keeps, and so out of what its Stat reports.
    const HRESULT hr = CreateChild(pwcsName, grfMode, cfb::kTypeStream, &node);
    if (FAILED(hr)) return hr;
    *out = new DocStream(file_, node, grfMode & ~STGM_CREATE);
    return S_OK;
  });
}

HRESULT DocStorage::OpenStream(const WCHAR* pwcsName, void*, DWORD grfMode, DWORD, IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(file_->mutex());
    std::shared_ptr<Node> node;
    const HRESULT hr = OpenChild(pwcsName, grfMode, cfb::kTypeStream, &node);
    if (FAILED(hr)) return hr;
    *out = new DocStream(file_, node, grfMode);
    return S_OK;
  });
}

HRESULT DocStorage::CreateStorage(const WCHAR* pwcsName, DWORD grfMode, DWORD, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(file_->mutex());
    std::shared_ptr<Node> node;
    // The new object gets isRoot false, so releasing it does not commit the file as releasing a
    // direct-mode root does.
    const HRESULT hr = CreateChild(pwcsName, grfMode, cfb::kTypeStorage, &node);
    if (FAILED(hr)) return hr;
    *out = new DocStorage(file_, node, grfMode & ~STGM_CREATE, false);
    return S_OK;
  });
}

HRESULT DocStorage::OpenStorage(const WCHAR* pwcsName, IStorage* priority, DWORD grfMode,
                                WCHAR** snbExclude, DWORD, IStorage** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  if (priority || snbExclude) return STG_E_INVALIDPARAMETER;  // neither is supported
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(file_->mutex());
    std::shared_ptr<Node> node;
    const HRESULT hr = OpenChild(pwcsName, grfMode, cfb::kTypeStorage, &node);
    if (FAILED(hr)) return hr;
    *out = new DocStorage(file_, node, grfMode, false);
    return S_OK;
  });
}

// The commit flags are ignored. In direct mode a commit on a nested storage commits the whole
// file, not just its own subtree.
HRESULT DocStorage::Commit(DWORD) {
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  if (file_->transacted() && !isRoot_) return S_OK;  // pending in the root until it commits
  return file_->Commit();
}

HRESULT DocStorage::AbandonChanges() {
  // Can be tested before locking because isRoot_ doesn't change after construction.
  if (!isRoot_) return STG_E_INVALIDFUNCTION;
  std::lock_guard<std::mutex> lock(file_->mutex());
  file_->Abandon(STG_E_REVERTED);
  return S_OK;
}

HRESULT DocStorage::Revert() {
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  // Changes are undone for the file as a whole, so a nested storage reports success without
  // undoing anything.
  return isRoot_ ? file_->Revert() : S_OK;
}

// Copies the children's descriptions under the lock. The enumerator then works on its own list, so
// later changes to the storage don't show in it and it needs no mutex.
HRESULT DocStorage::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  *out = nullptr;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(file_->mutex());
    if (node_->detached) return STG_E_REVERTED;
    std::vector<ElementEnum::Item> items;
    items.reserve(node_->children.size());
    for (const auto& [name, child] : node_->children) {
      // The name travels beside the STATSTG, whose pwcsName stays null; ElementEnum::Next
      // allocates a separate copy for each caller.
      ElementEnum::Item it{child->name, STATSTG{}};
      it.stat.type = child->IsStorage() ? STGTY_STORAGE : STGTY_STREAM;
      it.stat.cbSize = child->IsStorage() ? 0 : child->size;
      it.stat.mtime = child->mtime;
      it.stat.ctime = child->ctime;
      it.stat.clsid = child->clsid;
      it.stat.grfStateBits = child->stateBits;
      items.push_back(std::move(it));
    }
    *out = new ElementEnum(std::move(items));
    return S_OK;
  });
}

HRESULT DocStorage::ReadStreamHeads(const std::function<ULONG(std::u16string_view, ULONGLONG)>& want,
                                    const std::function<ULONG(const StreamHead&)>& visit,
                                    std::u16string_view first, std::u16string_view last) {
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(file_->mutex());
    if (node_->detached) return STG_E_REVERTED;
    if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
    // The mutex stays locked for the whole call, so a want or visit callback run from inside it
    // must not use an object of the same file: that would lock the mutex twice.
    return file_->ReadHeads(*node_, want, visit, first, last);
  });
}

// Unlike RenameElement, this doesn't look at openCount, so an element in use can be destroyed
// under its holders.
HRESULT DocStorage::DestroyElement(const WCHAR* pwcsName) {
  std::u16string name;
  HRESULT hr = TakeName(pwcsName, &name);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (FAILED(hr = CheckWritable())) return hr;
  if (node_->children.find(name) == node_->children.end()) return STG_E_FILENOTFOUND;
  file_->RemoveChild(*node_, name);  // open objects of the subtree become reverted
  return S_OK;
}

HRESULT DocStorage::RenameElement(const WCHAR* oldName, const WCHAR* newName) {
  std::u16string from, to;
  HRESULT hr = TakeName(oldName, &from);
  if (SUCCEEDED(hr)) hr = TakeName(newName, &to);
  if (FAILED(hr)) return hr;
  // Only the new name needs this test; the old one has to match an existing child anyway.
  if (!cfb::IsValidElementName(to)) return STG_E_INVALIDNAME;
  return GuardedAlloc(STG_E_INSUFFICIENTMEMORY, [&]() -> HRESULT {
    std::lock_guard<std::mutex> lock(file_->mutex());
    if (FAILED(hr = CheckWritable())) return hr;
    auto it = node_->children.find(from);
    if (it == node_->children.end()) return STG_E_FILENOTFOUND;
    if (it->second->openCount > 0) return STG_E_ACCESSDENIED;
    return file_->Rename(*node_, from, to);
  });
}

// A null name addresses this storage itself, and a null time pointer leaves that time as it was.
// The access time is ignored.
HRESULT DocStorage::SetElementTimes(const WCHAR* pwcsName, const FILETIME* ctime, const FILETIME*,
                                    const FILETIME* mtime) {
  std::u16string name;
  HRESULT hr = pwcsName ? TakeName(pwcsName, &name) : S_OK;
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (FAILED(hr = CheckWritable())) return hr;
  Node* target = node_.get();
  if (pwcsName) {
    auto it = node_->children.find(name);
    if (it == node_->children.end()) return STG_E_FILENOTFOUND;
    target = it->second.get();
  }
  if (ctime) target->ctime = *ctime;
  if (mtime) target->mtime = *mtime;
  // The node's fields were set directly, without going through a method of the file, so the file
  // has to be told of the change.
  file_->MarkDirty();
  return S_OK;
}

HRESULT DocStorage::SetClass(const CLSID& clsid) {
  std::lock_guard<std::mutex> lock(file_->mutex());
  const HRESULT hr = CheckWritable();
  if (FAILED(hr)) return hr;
  node_->clsid = clsid;
  file_->MarkDirty();
  return S_OK;
}

HRESULT DocStorage::SetStateBits(DWORD bits, DWORD mask) {
  std::lock_guard<std::mutex> lock(file_->mutex());
  const HRESULT hr = CheckWritable();
  if (FAILED(hr)) return hr;
  // Bits outside the mask keep their value. With state 1100, bits 0011 and mask 0110 (binary),
  // 1000 is kept and 0010 is set, which gives 1010.
  node_->stateBits = (node_->stateBits & ~mask) | (bits & mask);
  file_->MarkDirty();
  return S_OK;
}

HRESULT DocStorage::Stat(STATSTG* st, DWORD flag) {
  if (!st) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(file_->mutex());
  if (node_->detached) return STG_E_REVERTED;
  *st = STATSTG{};
  // The caller owns the allocated name. With STATFLAG_NONAME nothing is allocated and pwcsName
  // stays null from the reset above. A root reports the name it was constructed with, not its
  // node's.
  if (flag != STATFLAG_NONAME && !(st->pwcsName = TaskMemName(isRoot_ ? rootName_ : node_->name)))
    return STG_E_INSUFFICIENTMEMORY;
  st->type = STGTY_STORAGE;
  st->mtime = node_->mtime;
  st->ctime = node_->ctime;
  st->grfMode = mode_;
  st->clsid = node_->clsid;
  st->grfStateBits = node_->stateBits;
  return S_OK;
}

}  // namespace plat::stg
