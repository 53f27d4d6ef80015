// mkdemo: writes the demo disc (a cue/bin image of four generated tones, with CD-TEXT) and a demo
// catalog holding that album as a visible entry with its artist, title and track titles, so that
// the player started on them knows the disc at once.
//   mkdemo <folder>
// Prints three lines: the image's cue path, the catalog's path and the disc id. The catalog is
// made once and kept (what the player stores in it survives the next run); the album's names are
// written again each time.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "disc_image.h"
#include "main_dlg.h"
#include "plat/cd/cd_drives.h"
#include "plat/com/com.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/database_files.h"
#include "vlmapi/mci_cd_device.h"
#include "vlmapi/settings_record.h"

namespace fs = std::filesystem;

namespace {

const char* const kTrackTitles[] = {"Morning Tone", "Second Tone", "Long Tone", "Last Tone"};
constexpr char kArtist[] = "The Generators";
constexpr char kTitle[] = "Four Tones";
constexpr char kCategory[] = "misc";

int Fail(const char* what, unsigned long code) {
  std::fprintf(stderr, "mkdemo: %s failed (0x%08lX)\n", what, code);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc == 2 ? argv[1] : "";
  if (first == "-h" || first == "--help") {
    std::printf("usage: mkdemo <folder>\n");
    return 0;
  }
  // A folder named like an option is a mistyped option, never a place to write into.
  if (argc != 2 || first.empty() || first[0] == '-') {
    std::fprintf(stderr, "usage: mkdemo <folder>\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  discimage::Image image;
  try {
    fs::create_directories(folder);
    discimage::Disc disc = discimage::ToneDisc({40 * 75, 55 * 75, 75 * 75, 30 * 75});
    disc.title = kTitle;
    disc.performer = kArtist;
    for (size_t i = 0; i < disc.tracks.size(); ++i) disc.tracks[i].title = kTrackTitles[i];
    image = discimage::WriteCueBin(folder, "demo-disc", disc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdemo: %s\n", e.what());
    return 1;
  }

  // The disc id as the player computes it, from the TOC the image drive reports.
  plat::SetRealCdDrivesEnabled(false);
  plat::SetCdImages({image.cue.string()});
  CMciCdDevice* device = CreateMciCdDevice();
  if (plat::DWORD err = device->Open(plat::ListCdDrives().at(0).letter - 'A', "mkdemo"))
    return Fail("opening the demo disc", err);
  int count = 0;
  plat::DWORD positions[100] = {};
  const plat::DWORD tocError = device->GetTrackPositions(&count, positions);
  device->Close();
  device->Destroy();
  if (tocError || count < 1) return Fail("reading the demo disc's TOC", tocError);
  const plat::DWORD discId = player::ComputeCddbDiscId(count, positions);

  plat::CoInitialize(nullptr);
  const fs::path catalogPath = folder / "demo.tkb";
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  plat::HRESULT hr;
  if (fs::exists(catalogPath)) {
    if (plat::FAILED(hr = vlmapi::CreateDatabaseObject(db.ReleaseAndGetAddressOf())))
      return Fail("creating Tarvik.Database (register libtarvik.so with regsvr first)", static_cast<unsigned long>(hr));
    hr = db->Open(plat::Utf8ToUtf16(catalogPath.string()).c_str(), plat::FALSE);
  } else {
    hr = vlmapi::CreateCatalogDatabase(catalogPath.string().c_str(), nullptr, db.ReleaseAndGetAddressOf());
  }
  if (plat::FAILED(hr)) return Fail("opening the demo catalog", static_cast<unsigned long>(hr));
  try {
    vlmapi::CDiscRecord album(db.Get(), discId, plat::FALSE);
    album.SetFieldString(player::kFieldArtist, 0, kArtist);
    album.SetFieldString(player::kFieldTitle, 0, kTitle);
    album.SetFieldString(player::kFieldCategory, 0, kCategory);
    for (int n = 1; n <= count && n <= 4; ++n) album.SetFieldString(player::kFieldTrack, n, kTrackTitles[n - 1]);
    // Known, as after a lookup: the player offers no lookup for it. Its disc facts (track count,
    // lengths, date added) are left for the player to store when it first sees the disc.
    album.SetFieldInt(player::kFieldUpdate, 0,
                      album.GetFieldInt(player::kFieldUpdate, 0, 0) | player::kUpdateDataFound | player::kUpdateLookedUp);
    album.MakeVisible();
    album.Close();
  } catch (const std::exception&) {
    return Fail("storing the demo album", 0);
  }
  db->Close();
  db.Reset();
  plat::CoUninitialize();
  std::printf("%s\n%s\n%08x\n", image.cue.c_str(), catalogPath.c_str(), static_cast<unsigned>(discId));
  return 0;
}
