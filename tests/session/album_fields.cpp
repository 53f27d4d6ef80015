// album_fields: another program at work on an album of a catalog while the player runs, so that a
// session test can change or delete the album under an open sheet and read what the catalog holds
// afterwards.
//   album_fields <catalog> <album id, hex> (set <code, hex> <text> | print <code, hex> | delete)...
// "print" writes one line: the text, "<none>" for a missing field, "<missing>" for a missing album.
// The sets are saved together at the end; the catalog engine must be registered (regsvr) in the
// registry that XDG_CONFIG_HOME names.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: album_fields <catalog> <id> (set <code> <text> | print <code> | delete)...\n");
  return 2;
}

plat::DWORD Hex(const char* text) { return static_cast<plat::DWORD>(std::strtoul(text, nullptr, 16)); }

int Run(tarvik::ICatalogDatabase* db, int argc, char** argv) {
  vlmapi::CRecordRef album;
  album.id = Hex(argv[2]);
  const bool found = db->GetRecord(vlmapi::kAlbumRecordKind, album.id, 0, album.record.ReleaseAndGetAddressOf()) ==
                     plat::S_OK;
  bool changed = false;
  for (int i = 3; i < argc; ++i) {
    const std::string verb = argv[i];
    if (verb == "delete") {
      if (db->DeleteRecord(vlmapi::kAlbumRecordKind, album.id) != plat::S_OK) return 3;
      album.record.Reset();
    } else if (verb == "print" && i + 1 < argc) {
      std::string text = "<missing>";
      if (album.record) album.GetText(&text, Hex(argv[i + 1]), 0, "<none>");
      std::printf("%s\n", text.c_str());
      ++i;
    } else if (verb == "set" && i + 2 < argc) {
      if (!found || !album.record) return 4;
      album.SetText(Hex(argv[i + 1]), 0, argv[i + 2]);
      changed = true;
      i += 2;
    } else {
      return Usage();
    }
  }
  if (changed && album.record && plat::FAILED(album.record->Save())) return 5;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  plat::CoInitialize(nullptr);
  int status = 1;
  {
    plat::ComPtr<tarvik::ICatalogDatabase> db;
    plat::HRESULT hr = vlmapi::CreateDatabaseObject(db.ReleaseAndGetAddressOf());
    if (plat::SUCCEEDED(hr)) hr = db->Open(plat::Utf8ToUtf16(argv[1]).c_str(), plat::FALSE);
    if (plat::FAILED(hr)) {
      std::fprintf(stderr, "album_fields: %s does not open (0x%08X)\n", argv[1], static_cast<unsigned>(hr));
    } else {
      status = Run(db.Get(), argc, argv);
      db->Close();
    }
  }
  plat::CoUninitialize();
  return status;
}
