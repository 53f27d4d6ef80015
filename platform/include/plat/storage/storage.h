#pragma once
// Structured storage: compound files (the published format, version 3 written, versions 3 and 4
// read) behind IStorage/IStream-like interfaces, over a file or over memory.
//
// Every object is reference counted: it starts with one reference for the caller, AddRef adds
// one, Release drops one and destroys the object at zero. Objects of one compound file may be
// used from several threads; calls are serialized per file.
//
// Durability: a compound file on disk always holds the state of its last completed commit.
// Changes go to sectors that the committed state does not use; Commit (and the final Release of a
// root storage opened in direct mode) writes the new tables, flushes, rewrites the header and
// flushes again. A process killed at any moment leaves the last committed state.
#include <string>

#include "plat/com/unknown.h"
#include "plat/export.h"
#include "plat/storage/storage_types.h"

namespace plat {

// A byte array that a compound file lives on (a file, or a growing memory block).
class PLAT_API ILockBytes : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{0000000A-0000-0000-C000-000000000046}");
  // Reading past the end is not an error: *pcbRead tells how much arrived.
  virtual HRESULT ReadAt(ULONGLONG offset, void* pv, ULONG cb, ULONG* pcbRead) = 0;
  virtual HRESULT WriteAt(ULONGLONG offset, const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
  // Makes everything written so far durable (fdatasync for files).
  virtual HRESULT Flush() = 0;
  virtual HRESULT SetSize(ULONGLONG cb) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

class PLAT_API IStream : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{0000000C-0000-0000-C000-000000000046}");
  virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;  // short (S_OK) at the end
  virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
  virtual HRESULT Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) = 0;
  virtual HRESULT SetSize(ULONGLONG libNewSize) = 0;
  virtual HRESULT CopyTo(IStream* pstm, ULONGLONG cb, ULONGLONG* pcbRead, ULONGLONG* pcbWritten) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULONGLONG libOffset, ULONGLONG cb, DWORD dwLockType) = 0;
  virtual HRESULT UnlockRegion(ULONGLONG libOffset, ULONGLONG cb, DWORD dwLockType) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
  virtual HRESULT Clone(IStream** ppstm) = 0;
};

class PLAT_API IEnumSTATSTG : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{0000000D-0000-0000-C000-000000000046}");
  // S_OK when celt elements were returned, S_FALSE when fewer (the end was reached).
  virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;
};

class PLAT_API IStorage : public IUnknown {
 public:
  static constexpr IID kIid = MakeGuid("{0000000B-0000-0000-C000-000000000046}");
  // Child elements must be opened with STGM_SHARE_EXCLUSIVE; an element is open at most once.
  virtual HRESULT CreateStream(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                               DWORD reserved2, IStream** ppstm) = 0;
  virtual HRESULT OpenStream(const WCHAR* pwcsName, void* reserved1, DWORD grfMode,
                             DWORD reserved2, IStream** ppstm) = 0;
  virtual HRESULT CreateStorage(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved1,
                                DWORD reserved2, IStorage** ppstg) = 0;
  virtual HRESULT OpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                              WCHAR** snbExclude, DWORD reserved, IStorage** ppstg) = 0;
  virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
  // Transacted roots go back to the last committed state; open children become reverted.
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                               IEnumSTATSTG** ppenum) = 0;
  // Destroys a stream, or a storage with everything in it.
  virtual HRESULT DestroyElement(const WCHAR* pwcsName) = 0;
  virtual HRESULT RenameElement(const WCHAR* pwcsOldName, const WCHAR* pwcsNewName) = 0;
  virtual HRESULT SetElementTimes(const WCHAR* pwcsName, const FILETIME* pctime,
                                  const FILETIME* patime, const FILETIME* pmtime) = 0;
  virtual HRESULT SetClass(const CLSID& clsid) = 0;
  virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
  virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
};

// Creates a compound file. Without STGM_CREATE an existing file gives STG_E_FILEALREADYEXISTS.
// A null path creates a temporary file that disappears when the storage is released.
PLAT_API HRESULT StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved,
                                  IStorage** ppstgOpen);
PLAT_API HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode,
                                WCHAR** snbExclude, DWORD reserved, IStorage** ppstgOpen);
PLAT_API HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved,
                                              IStorage** ppstgOpen);
PLAT_API HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority,
                                            DWORD grfMode, WCHAR** snbExclude, DWORD reserved,
                                            IStorage** ppstgOpen);
// S_OK when the file starts with the compound-file signature, S_FALSE when not.
PLAT_API HRESULT StgIsStorageFile(const WCHAR* pwcsName);

// Memory forms. There are no global-memory handles here: hGlobal must be null (a new, growing
// block owned by the object, freed on its last release; fDeleteOnRelease must be TRUE).
PLAT_API HRESULT CreateILockBytesOnHGlobal(void* hGlobal, BOOL fDeleteOnRelease,
                                           ILockBytes** pplkbyt);
PLAT_API HRESULT CreateStreamOnHGlobal(void* hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);

// UTF-8 path conveniences for code that holds the suite's "ANSI" paths.
PLAT_API HRESULT StgCreateDocfile(const std::string& path, DWORD grfMode, IStorage** ppstgOpen);
PLAT_API HRESULT StgOpenStorage(const std::string& path, DWORD grfMode, IStorage** ppstgOpen);
// StgOpenStorage for a caller that opens one file over and over (the catalog engine opens its
// file around every call): the directory and allocation tables parsed at an earlier opening are
// used again while the file is unchanged (same identity, size, times and header sector). Between
// openings nothing is held open or locked. Transacted openings are always parsed afresh.
PLAT_API HRESULT StgOpenStorageKept(const std::string& path, DWORD grfMode, IStorage** ppstgOpen);
// For the owner of a root opened in direct mode whose changes went wrong part way: nothing written
// through it since its last commit is committed any more, neither by Commit (which answers
// STG_E_REVERTED) nor when it is released, so the file keeps its last committed state. The state in
// memory is not kept for a later opening. STG_E_INVALIDFUNCTION for a storage that is not a root
// of ours.
PLAT_API HRESULT StgAbandonChanges(IStorage* root);
// How many openings so far used tables kept from an earlier one.
PLAT_API unsigned long long StgKeptOpenings();

}  // namespace plat
