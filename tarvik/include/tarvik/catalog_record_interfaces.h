#pragma once
// The two COM interfaces of a catalog record and the record header they exchange. Custom vtables:
// IUnknown's three slots first, then the slots below in this exact order.
#include <cstdint>

#include "plat/com/oleauto.h"
#include "plat/com/unknown.h"
#include "plat/types.h"

namespace tarvik {

// The platform's Win32-named types, as the engine's interfaces spell them.
using plat::BYTE;
using plat::DWORD;
using plat::HRESULT;
using plat::LONG;
using plat::ULONG;
using plat::WCHAR;

// Exchanged by GetHeader and SetHeader; 12 bytes.
struct RecordHeader {
  std::uint32_t id;        // the record id
  std::uint32_t flags;     // bit 0 hidden; no other bit may be set
  std::uint32_t reserved;  // 0
};
static_assert(sizeof(RecordHeader) == 12);

inline constexpr std::uint32_t kRecordFlagHidden = 1;

// Fields by code and index, pictures, save, header and copy. Indexes are 0 for the record (disc)
// level and 1..n for tracks or persons; negative indexes are refused like those above the limit.
struct ICatalogRecord : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{483AF851-4C0D-11D3-8BDA-0080ADB8683C}");

  virtual HRESULT SetField(DWORD code, LONG index, const plat::VARIANT* value) = 0;             // 3
  virtual HRESULT GetField(DWORD code, LONG index, plat::VARIANT* out) = 0;                     // 4
  virtual HRESULT DeleteField(DWORD code, LONG index) = 0;                                      // 5
  virtual HRESULT ListCodes(ULONG capacity, ULONG* count, DWORD* codes) = 0;                    // 6
  // Flag 1 stores into the covers folder; where that folder cannot exist (a catalog name too long
  // for its "_covers" folder) the picture goes into the record and S_FALSE is answered. Inside a
  // batch the covers-folder file, like everything else, is the album's only once EndBatch commits:
  // a batch that fails leaves the old file (or none), and until its end only this database
  // object reads the new one.
  virtual HRESULT SetPicture(const WCHAR* name, DWORD flags, const BYTE* bytes, ULONG size) = 0;  // 7
  // *bytes (optional) receives a CoTaskMemAlloc'd copy that the caller frees with CoTaskMemFree.
  virtual HRESULT GetPicture(const WCHAR* name, DWORD flags, ULONG* size, BYTE** bytes) = 0;  // 8
  // Flag 1 the covers-folder file, 4 the record's own copy, 0 both; a file removed inside a batch
  // goes when EndBatch commits.
  virtual HRESULT DeletePicture(const WCHAR* name, DWORD flags) = 0;                         // 9
  virtual HRESULT Save() = 0;                                                                // 10
  virtual HRESULT GetHeader(RecordHeader* header) = 0;                                       // 11
  virtual HRESULT SetHeader(const RecordHeader* header) = 0;                                 // 12
  // The source must be a record object of this library.
  virtual HRESULT CopyFrom(ICatalogRecord* source, DWORD flags) = 0;  // 13

 protected:
  ~ICatalogRecord() = default;
};

// Values by public field number (1 to 119).
struct ICatalogRecordValues : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{C44CED72-60FA-4A80-9222-BCB4D0785DD2}");

  virtual HRESULT GetTrackCount(int* count) = 0;                                // 3
  virtual HRESULT GetValue(ULONG number, LONG trackIndex, plat::VARIANT* out) = 0;  // 4

 protected:
  ~ICatalogRecordValues() = default;
};

// Field texts in UTF-8 and numbers as the record keeps them, for readers and writers in this
// process that would otherwise take each value of GetField or SetField through a VARIANT (the album
// list, the collection writer, the folder scan's record updates).
struct ICatalogRecordText : plat::IUnknown {
  static constexpr plat::IID kIid = plat::MakeGuid("{9D3B6E41-2A7C-4F05-B8E1-5C0A7F2D9364}");

  // GetField's value as text (numbers in decimal), byte for byte what converting that value to a
  // BSTR and the BSTR to UTF-8 gives. S_OK: *text and *size hold the bytes, valid until the next
  // call on this record or a change to it; S_FALSE: the value is no text (a blob); a failure of
  // GetField is answered as GetField answers it. *text is "" unless S_OK.
  virtual HRESULT GetFieldUtf8(DWORD code, LONG index, const char** text, ULONG* size) = 0;  // 3
  // GetField's value as a 32-bit number, what converting that value to VT_I4 gives. S_OK: *value
  // holds it; S_FALSE: the value does not convert; a failure of GetField is answered as GetField
  // answers it. *value is 0 unless S_OK.
  virtual HRESULT GetFieldInt(DWORD code, LONG index, LONG* value) = 0;  // 4
  // SetField with a VT_BSTR made from these UTF-8 bytes (null with size 0 is the empty text): the
  // same checks, answers and stored bytes, without the UTF-16 string between.
  virtual HRESULT SetFieldUtf8(DWORD code, LONG index, const char* text, ULONG size) = 0;  // 5
  // SetField with a VT_I4 of this value.
  virtual HRESULT SetFieldInt(DWORD code, LONG index, LONG value) = 0;  // 6

 protected:
  ~ICatalogRecordText() = default;
};

inline constexpr plat::IID IID_ICatalogRecord = ICatalogRecord::kIid;
inline constexpr plat::IID IID_ICatalogRecordValues = ICatalogRecordValues::kIid;
inline constexpr plat::IID IID_ICatalogRecordText = ICatalogRecordText::kIid;

// CopyFrom flag: leave the online id (0xFF412A5A) of the target alone.
inline constexpr DWORD kCopySkipOnlineId = 1;

}  // namespace tarvik
