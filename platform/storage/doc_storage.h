#pragma once
#include <memory>
#include <string>

#include "compound_file.h"
#include "ref_counted.h"

namespace plat::stg {

// A storage element, or the root storage of a compound file.
class DocStorage : public RefCounted<IStorage> {
 public:
  // The caller holds the file's mutex (or is the only user, for a new root).
  DocStorage(std::shared_ptr<CompoundFile> file, std::shared_ptr<Node> node, DWORD mode,
             bool isRoot, std::u16string rootName = {});

  HRESULT CreateStream(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                       IStream** ppstm) override;
  HRESULT OpenStream(const WCHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                     IStream** ppstm) override;
  HRESULT CreateStorage(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                        IStorage** ppstg) override;
  HRESULT OpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                      WCHAR** snbExclude, DWORD reserved, IStorage** ppstg) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                       IEnumSTATSTG** ppenum) override;
  HRESULT DestroyElement(const WCHAR* pwcsName) override;
  HRESULT RenameElement(const WCHAR* pwcsOldName, const WCHAR* pwcsNewName) override;
  HRESULT SetElementTimes(const WCHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime,
                          const FILETIME* pmtime) override;
  HRESULT SetClass(const CLSID& clsid) override;
  HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  // StgAbandonChanges on this storage.
  HRESULT AbandonChanges();
  // StgReadStreamHeads over this storage's streams.
  HRESULT ReadStreamHeads(const std::function<ULONG(std::u16string_view, ULONGLONG)>& want,
                          const std::function<ULONG(const StreamHead&)>& visit, std::u16string_view first,
                          std::u16string_view last);

 private:
  ~DocStorage() override;
  // Checks shared by the create and open operations; on success *name holds the element name.
  HRESULT PrepareChild(const WCHAR* pwcsName, DWORD grfMode, bool create, std::u16string* name);
  HRESULT CreateChild(const WCHAR* pwcsName, DWORD grfMode, BYTE type, std::shared_ptr<Node>* out);
  HRESULT OpenChild(const WCHAR* pwcsName, DWORD grfMode, BYTE type, std::shared_ptr<Node>* out);
  HRESULT CheckWritable() const;

  std::shared_ptr<CompoundFile> file_;
  std::shared_ptr<Node> node_;
  DWORD mode_;
  bool isRoot_;
  std::u16string rootName_;
};

}  // namespace plat::stg
