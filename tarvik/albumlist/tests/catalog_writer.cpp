// Changes a catalog from a process of its own, as another program would while a list shows the
// catalog. Usage: albumlist_catalog_writer <catalog> set-artist <hex id> <text>
//                                        | delete <hex id>
// Exits 0 when the change was saved.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "albumlist_fixture.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/text/text.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <catalog> set-artist <hex id> <text> | delete <hex id>\n", argv[0]);
    return 2;
  }
  plat::ComPtr<tarvik::CTKDatabase> db = tarvik::CTKDatabase::Make();
  if (plat::FAILED(db->Open(plat::Utf8ToUtf16(argv[1]).c_str(), plat::FALSE))) return 3;
  const std::string action = argv[2];
  const auto id = static_cast<plat::DWORD>(std::strtoul(argv[3], nullptr, 16));
  plat::HRESULT hr = plat::E_INVALIDARG;
  if (action == "set-artist" && argc >= 5) {
    hr = albumtest::SetDiscText(db.Get(), id, tarvik::kFieldArtist, argv[4]);
  } else if (action == "delete") {
    hr = db->DeleteRecord(2, id);
  }
  db->Close();
  return plat::SUCCEEDED(hr) ? 0 : 4;
}
