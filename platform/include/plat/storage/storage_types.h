/*
 * Supplies compile-time constants and two plain records for code that opens, seeks, commits and
 * describes storages and streams. A caller ORs one choice from each mode group into a single word,
 * tests results against the failure codes, and reads an element's description from STATSTG, whose
 * times are FILETIME pairs. Some groups are independent bits and others are numbers sharing a
 * field, so the correct test differs by group.
 */
#pragma once
// Flags, codes and records of structured storage, with the values the suite's callers rely on.
#include "plat/com/guid.h"
#include "plat/com/hresult.h"
#include "plat/types.h"

namespace plat {

#ifndef PLAT_FILETIME_DEFINED
#define PLAT_FILETIME_DEFINED
// 100-nanosecond intervals since 1601-01-01 UTC, split as the on-disk layouts store it.
struct FILETIME {
  // The full count is (high << 32) | low, with the high half widened to 64 bits before the shift:
  // high 1 and low 0 give 4294967296 intervals, about 429.5 seconds.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
#endif

// Access, share and creation modes (grfMode).
inline constexpr DWORD STGM_DIRECT = 0x00000000;
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
// Zero, like STGM_DIRECT and STGM_FAILIFTHERE, so an & test never finds it. Access is a number in
// the low bits: READ | WRITE is 1, which is write-only, not STGM_READWRITE.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
// The share modes are values of one field, not separate bits. Mask with 0x70 and compare: 0x30
// (deny read) also contains the bits of 0x20 and 0x10.
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;

// Element types (STATSTG::type).
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;
inline constexpr DWORD STGTY_ROOT = 5;  // the on-disk type of the root entry; Stat reports STGTY_STORAGE

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

// Zero means no option; the others are single bits and combine, so 3 is overwrite plus
// only-if-current.
inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;

// Structured-storage failure codes.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001);
// The literal exceeds the range of the signed 32-bit HRESULT. With the same bits it is
// -2147287038, so a test for a negative value catches every code in this group. The 0x8003 prefix
// marks a storage failure and the low word, here 2, tells which.
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHResult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = MakeHResult(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = MakeHResult(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = MakeHResult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = MakeHResult(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = MakeHResult(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = MakeHResult(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = MakeHResult(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = MakeHResult(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHResult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = MakeHResult(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = MakeHResult(0x80030021);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = MakeHResult(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = MakeHResult(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = MakeHResult(0x800300FA);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHResult(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = MakeHResult(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = MakeHResult(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = MakeHResult(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = MakeHResult(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = MakeHResult(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = MakeHResult(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = MakeHResult(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = MakeHResult(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = MakeHResult(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = MakeHResult(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = MakeHResult(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = MakeHResult(0x80030107);
inline constexpr HRESULT STG_E_EXTANTMARSHALLINGS = MakeHResult(0x80030108);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = MakeHResult(0x80030109);

// One element as Stat and enumeration describe it. pwcsName is a null-terminated UTF-16 name
// allocated with std::malloc (the task-memory allocator); the receiver frees it.
struct STATSTG {
  // Copying the record copies only this pointer, so exactly one of the copies may free the name.
  WCHAR* pwcsName;
  DWORD type;
  ULONGLONG cbSize;
  FILETIME mtime;
  // Creation time, unlike the POSIX ctime; it sits between modification and access, which matters
  // to positional initialisation.
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

}  // namespace plat
