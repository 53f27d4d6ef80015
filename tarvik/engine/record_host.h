#pragma once
// What a record object needs from the database that owns it. CTKDatabase implements this; the
// record's tests use a small in-memory host instead, so the record can be exercised without files.
#include <cstdint>
#include <string>

#include "plat/types.h"

namespace tarvik {

// The platform's Win32-named types, as the engine's interfaces spell them.
using plat::BYTE;
using plat::DWORD;
using plat::HRESULT;
using plat::LONG;
using plat::ULONG;
using plat::WCHAR;

class CCatalogRecord;

class IRecordHost {
 public:
  // The record holds one reference to its database for its whole life.
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

  // Writes the record (kind 1 into the settings stream, kind 2 into its bucket).
  virtual HRESULT SaveRecord(int kind, std::uint32_t id, CCatalogRecord* record) = 0;

  virtual HRESULT SetPicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags,
                             const std::uint8_t* bytes, std::uint32_t size) = 0;
  // *bytes receives a CoTaskMemAlloc'd copy; bytes may be null to ask only the size.
  virtual HRESULT GetPicture(int kind, std::uint32_t id, const std::string& name, std::uint8_t** bytes,
                             std::uint32_t* size, std::uint32_t flags) = 0;
  virtual HRESULT DeletePicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags) = 0;

  // The login stamped into changed album records; null when none is configured.
  virtual const char* GetSyncLogin() = 0;

  // The artist dictionary's sort name for `name`; false when the dictionary knows none.
  virtual bool LookupArtistSortName(const std::string& name, bool bringUpToDate, std::string* sortName) = 0;

 protected:
  ~IRecordHost() = default;
};

}  // namespace tarvik
