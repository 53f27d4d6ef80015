#pragma once
// The process-wide table of in-process server libraries loaded for object creation.
#include <memory>
#include <string>

#include "plat/com/com.h"

namespace plat::com_detail {

class LibraryTable {
 public:
  static LibraryTable& Instance();

  // Loads the library at `path` (or finds it loaded) and asks its DllGetClassObject. The library
  // cannot be unloaded while the call runs.
  HRESULT GetClassObject(const std::string& path, REFCLSID clsid, REFIID iid, void** object);
  // Unloads every library whose DllCanUnloadNow answers S_OK and has kept answering so for at
  // least `delayMs` (0: at once).
  void FreeUnused(DWORD delayMs);

  LibraryTable(const LibraryTable&) = delete;
  LibraryTable& operator=(const LibraryTable&) = delete;

 private:
  LibraryTable();
  ~LibraryTable();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::com_detail
