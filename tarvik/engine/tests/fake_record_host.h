/*
 * Implements the record host interface over public maps and fields, so a test prepares answers
 * before a call and reads afterwards what the engine handed over. Records are keyed by kind and id
 * and pictures by kind, id and name, so storing again under a key replaces what was there.
 * Failures come from saveResult or from a missing key.
 */
#pragma once
// An in-memory database for record tests: saved records become their serialized bytes, pictures
// live in a map, the sync login and the artist dictionary are whatever the test sets.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "catalog_record.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/oleauto.h"
#include "record_host.h"

namespace tarvik::testing {

using namespace plat;  // the Win32 names (S_OK, HRESULT ...) read as they do in the engine

class FakeRecordHost final : public IRecordHost {
 public:
  // Release just counts down and deletes nothing, so a test can hold the host as a plain member or
  // local.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  HRESULT SaveRecord(int kind, std::uint32_t id, CCatalogRecord* record) override {
    // Counted before the failure check, so a refused save still shows up in saves.
    ++saves;
    // A failing saveResult returns before Serialize runs, leaving the bytes of an earlier save in
    // place.
    if (FAILED(saveResult)) return saveResult;
    plat::MemoryFile file;
    plat::Archive ar(file, plat::Archive::Mode::kStore);
    record->Serialize(ar);
    saved[{kind, id}] = std::vector<std::uint8_t>(file.Bytes().begin(), file.Bytes().end());
    return S_OK;
  }
  HRESULT SetPicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t flags,
                     const std::uint8_t* bytes, std::uint32_t size) override {
    pictures[{kind, id, name}] = std::vector<std::uint8_t>(bytes, bytes + size);
    lastPictureFlags = flags;
    return S_OK;
  }
  HRESULT GetPicture(int kind, std::uint32_t id, const std::string& name, std::uint8_t** bytes,
                     std::uint32_t* size, std::uint32_t flags) override {
    auto found = pictures.find({kind, id, name});
    // On a miss neither *bytes nor *size is written.
    if (found == pictures.end()) return plat::MakeHResult(0x8CB00001);
    *size = static_cast<std::uint32_t>(found->second.size());
    // A null bytes pointer asks for the size alone. Otherwise the caller gets its own
    // CoTaskMemAlloc copy and has to free it.
    if (bytes) {
      *bytes = static_cast<std::uint8_t*>(plat::CoTaskMemAlloc(found->second.size()));
      std::memcpy(*bytes, found->second.data(), found->second.size());
    }
    return S_OK;
  }
  HRESULT DeletePicture(int kind, std::uint32_t id, const std::string& name, std::uint32_t) override {
    // S_FALSE is a success code, so SUCCEEDED also holds when there was nothing to delete.
    return pictures.erase({kind, id, name}) ? S_OK : S_FALSE;
  }
  // An empty login is reported as null. The pointer leads into login itself, so changing that
  // string invalidates it.
  const char* GetSyncLogin() override { return login.empty() ? nullptr : login.c_str(); }
  bool LookupArtistSortName(const std::string& name, bool bringUpToDate, std::string* sortName) override {
    // Recorded before the lookup, so a miss updates it too.
    lastBringUpToDate = bringUpToDate;
    auto found = sortNames.find(name);
    if (found == sortNames.end()) return false;
    *sortName = found->second;
    return true;
  }

  int refs = 0;
  int saves = 0;
  HRESULT saveResult = S_OK;
  std::map<std::pair<int, std::uint32_t>, std::vector<std::uint8_t>> saved;
  std::map<std::tuple<int, std::uint32_t, std::string>, std::vector<std::uint8_t>> pictures;
  std::uint32_t lastPictureFlags = 0;
  std::string login;
  std::map<std::string, std::string> sortNames;
  bool lastBringUpToDate = false;
};

}  // namespace tarvik::testing
