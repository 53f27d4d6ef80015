#pragma once
// The COM face of a catalog database: `ICatalogDatabase`, `ICatalogDiscs` and the abort callback
// of distinct-value queries. Custom vtables: IUnknown's three slots first, then the slots below
// in this exact order (the comments give the vtable slot).
//
// Ownership: every BSTR, VARIANT and CoTaskMemAlloc block handed out belongs to the caller.
#include <cstdint>

#include "plat/com/guid.h"
#include "plat/com/oleauto.h"
#include "plat/com/unknown.h"
#include "plat/types.h"
#include "tarvik/catalog_record_interfaces.h"

namespace tarvik {

// The class registered as "Tarvik.Database".
inline constexpr plat::CLSID CLSID_TarvikDatabase = plat::MakeGuid("{FC5A53D0-4C0E-11D3-8BDA-0080ADB8683C}");
inline constexpr char kTarvikDatabaseProgId[] = "Tarvik.Database";

// Polled while field indexes are rebuilt; an answer of 1 stops the query with E_ABORT.
struct IEnumAbortCallback : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{F0E69D20-38EF-40BC-88B6-D006585E142B}");
  virtual int QueryAbort() = 0;  // 3

 protected:
  ~IEnumAbortCallback() = default;
};

// One name of an artist with its flags: bit 0 sort name, bit 1 display name, 0 another alias.
struct ArtistNameOut {
  plat::BSTR name;
  plat::LONG flags;
};
struct ArtistNameIn {
  const plat::WCHAR* name;
  plat::LONG flags;
};

// GetInfo kinds.
inline constexpr int kInfoCatalogPath = 1;
inline constexpr int kInfoAlbumKindNames = 2;
inline constexpr int kInfoArtistDictionaryTime = 3;
inline constexpr int kInfoSyncLogin = 4;

struct ICatalogDatabase : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{483AF850-4C0D-11D3-8BDA-0080ADB8683C}");

  virtual plat::HRESULT Create(const plat::WCHAR* path) = 0;                         // 3
  virtual plat::HRESULT Open(const plat::WCHAR* path, plat::BOOL readOnly) = 0;      // 4
  virtual plat::HRESULT Close() = 0;                                                 // 5
  virtual plat::HRESULT GetRecord(int kind, plat::DWORD id, plat::DWORD reserved,
                                  ICatalogRecord** record) = 0;                      // 6
  virtual plat::HRESULT CreateRecord(int kind, plat::DWORD id, ICatalogRecord** record) = 0;  // 7
  virtual plat::HRESULT DeleteRecord(int kind, plat::DWORD id) = 0;                  // 8
  virtual plat::HRESULT BeginBatch() = 0;                                            // 9
  virtual plat::HRESULT EndBatch() = 0;                                              // 10
  // *count receives the total, which may exceed the capacity.
  virtual plat::HRESULT ListIds(int kind, plat::BOOL includeHidden, plat::DWORD capacity, plat::DWORD* ids,
                                plat::DWORD* count) = 0;  // 11
  // Per field: counts[i] entries, values[i] a CoTaskMem block of VARIANTs, idLists[i] (optional) a
  // CoTaskMem block of pointers to 0-terminated CoTaskMem id lists.
  virtual plat::HRESULT GetDistinctValues(int kind, plat::DWORD fieldCount, const plat::DWORD* flags,
                                          const plat::DWORD* codes, int reserved, int* counts,
                                          plat::VARIANT** values, plat::DWORD*** idLists,
                                          IEnumAbortCallback* abort) = 0;  // 12
  virtual plat::HRESULT GetInfo(int infoKind, plat::DWORD bufferSize, void* buffer, plat::DWORD* length) = 0;  // 13
  virtual plat::HRESULT FindArtist(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags, plat::DWORD* artistId,
                                   ICatalogRecord** record) = 0;  // 14
  virtual plat::HRESULT GetArtistNames(plat::DWORD code, const plat::WCHAR* name, plat::DWORD flags,
                                       plat::DWORD* count, ArtistNameOut** names) = 0;  // 15
  virtual plat::HRESULT SetArtistNames(plat::DWORD code, plat::BOOL force, plat::DWORD artistId, plat::DWORD count,
                                       const ArtistNameIn* names, plat::LONG* results) = 0;  // 16
  virtual plat::HRESULT RemoveArtistName(plat::DWORD code, const plat::WCHAR* name, plat::DWORD reserved) = 0;  // 17
  virtual plat::HRESULT GetIgnoredWords(int which, plat::DWORD* count, plat::BSTR** words) = 0;  // 18
  virtual plat::HRESULT SetIgnoredWords(plat::DWORD count, const plat::WCHAR* const* words) = 0;  // 19
  virtual plat::HRESULT CompareW(const plat::WCHAR* a, const plat::WCHAR* b, plat::DWORD flags, int* result) = 0;  // 20
  virtual plat::HRESULT CompareA(const char* a, const char* b, plat::DWORD flags, int* result) = 0;  // 21
  virtual plat::HRESULT GetSortInitial(const plat::VARIANT* value, plat::WCHAR* initial) = 0;  // 22
  virtual plat::HRESULT EnumArtistNames(plat::DWORD code, plat::DWORD mask, plat::DWORD* count,
                                        plat::BSTR** names) = 0;  // 23
  virtual plat::HRESULT IsReadOnly(plat::BOOL* readOnly) = 0;    // 24
  // *ids is a CoTaskMem block of *count disc ids in disc order.
  virtual plat::HRESULT GetVolumeSet(plat::DWORD discId, plat::DWORD* count, plat::DWORD** ids) = 0;  // 25

 protected:
  ~ICatalogDatabase() = default;
};

struct ICatalogDiscs : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{C64AB117-EE2B-48BB-9E20-ED1BF6951DF9}");

  // *count is the capacity on entry (0 when ids is null) and the total of visible records on return.
  virtual plat::HRESULT ListDiscIds(plat::DWORD* ids, plat::DWORD* count) = 0;                   // 3
  virtual plat::HRESULT GetDiscValues(plat::DWORD discId, ICatalogRecordValues** values) = 0;  // 4

 protected:
  ~ICatalogDiscs() = default;
};

inline constexpr plat::IID IID_ICatalogDatabase = ICatalogDatabase::kIid;
inline constexpr plat::IID IID_ICatalogDiscs = ICatalogDiscs::kIid;
inline constexpr plat::IID IID_IEnumAbortCallback = IEnumAbortCallback::kIid;

}  // namespace tarvik
