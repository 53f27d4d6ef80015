// set_catalog_settings: writes settings into a catalog's settings record, as the player's options
// would, so that a session test can point the player at its own loopback servers before it starts;
// and prints settings the player wrote, one line each ("print" with the default in place of the
// value), so that the test can check them after the player ended; and names an album's track
// ("track <disc id in hex> <track number> <title>"), to give the player a title that tests it.
//   set_catalog_settings <catalog> (int|text|print <section> <key> <value> | track <id> <n> <title>)...
// The catalog engine must be registered (regsvr) in the registry that XDG_CONFIG_HOME names.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/database_files.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/xmcd.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: set_catalog_settings <catalog> (int|text|print <section> <key> <value> | track <id> <n> "
               "<title>)...\n");
  return 2;
}

// Every value is checked before the catalog opens, so a typo changes nothing.
bool ValidValues(int argc, char** argv) {
  for (int i = 2; i + 3 < argc; i += 4) {
    const std::string type = argv[i];
    if (type == "text" || type == "print") continue;
    char* end = nullptr;
    if (type == "track") {
      std::strtoul(argv[i + 1], &end, 16);
      if (!*argv[i + 1] || *end) return false;
      const long n = std::strtol(argv[i + 2], &end, 10);
      if (!*argv[i + 2] || *end || n < 1 || n > 99) return false;
      continue;
    }
    if (type != "int") return false;
    std::strtol(argv[i + 3], &end, 0);
    if (!*argv[i + 3] || *end) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 2) % 4 != 0 || !ValidValues(argc, argv)) return Usage();
  plat::CoInitialize(nullptr);
  int status = 0;
  {
    plat::ComPtr<tarvik::ICatalogDatabase> db;
    plat::HRESULT hr = vlmapi::CreateDatabaseObject(db.ReleaseAndGetAddressOf());
    if (plat::SUCCEEDED(hr)) hr = db->Open(plat::Utf8ToUtf16(argv[1]).c_str(), plat::FALSE);
    if (plat::FAILED(hr)) {
      std::fprintf(stderr, "set_catalog_settings: %s does not open (0x%08X)\n", argv[1], static_cast<unsigned>(hr));
      status = 1;
    } else {
      try {
        vlmapi::CSettingsRecord settings(db.Get(), plat::FALSE);
        for (int i = 2; i + 3 < argc; i += 4) {
          if (std::string(argv[i]) == "print") {
            std::string text;
            std::printf("%s\n", settings.GetSettingString(&text, argv[i + 1], argv[i + 2], argv[i + 3]).c_str());
          } else if (std::string(argv[i]) == "track") {
            continue;  // albums after the settings
          } else if (std::string(argv[i]) == "int") {
            settings.SetSettingInt(argv[i + 1], argv[i + 2], static_cast<int>(std::strtol(argv[i + 3], nullptr, 0)));
          } else {
            settings.SetSettingString(argv[i + 1], argv[i + 2], argv[i + 3]);
          }
        }
        settings.Close();
        for (int i = 2; i + 3 < argc; i += 4) {
          if (std::string(argv[i]) != "track") continue;
          vlmapi::CDiscRecord album(db.Get(), static_cast<plat::DWORD>(std::strtoul(argv[i + 1], nullptr, 16)),
                                    plat::FALSE);
          album.SetFieldString(vlmapi::kFieldTrack, static_cast<int>(std::strtol(argv[i + 2], nullptr, 10)),
                               argv[i + 3]);
          album.Close();
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "set_catalog_settings: %s\n", e.what());
        status = 1;
      }
      db->Close();
    }
  }
  plat::CoUninitialize();
  return status;
}
