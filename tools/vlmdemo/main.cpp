// vlmdemo: what the suite can do today, end to end. It writes a disc image of generated tones,
// puts it in an image drive, reads the disc's table of contents through the MCI CD device,
// computes the disc id, stores the album in a catalog created through "Tarvik.Database", and
// plays the first seconds of track 1 into the configured sound output (a WAV file by default).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "disc_image.h"
#include "plat/cd/audio_output.h"
#include "plat/cd/cd_drives.h"
#include "plat/cd/cd_time.h"
#include "plat/com/com.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "tarvik/catalog.h"
#include "vlmapi/mci_cd_device.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

constexpr DWORD kFieldArtist = 0x9FEFA437;
constexpr DWORD kFieldTitle = 0x062B99E2;
constexpr DWORD kFieldTrackCount = 0x7B2C5C9E;

const char* const kTrackTitles[] = {"Morning Tone", "Second Tone", "Long Tone", "Last Tone"};

int Fail(const char* what, long code) {
  std::fprintf(stderr, "vlmdemo: %s failed (0x%08lX)\n", what, static_cast<unsigned long>(code));
  return 1;
}

// The freedb disc id: digit sums of the track start seconds (mod 255) in the top byte, the
// playing time in seconds in the middle, the track count in the low byte.
DWORD DiscId(const std::vector<long>& startFrames, long leadoutFrames) {
  unsigned digits = 0;
  for (long f : startFrames)
    for (long s = f / cdtime::kFramesPerSecond; s > 0; s /= 10) digits += unsigned(s % 10);
  const long seconds = leadoutFrames / cdtime::kFramesPerSecond - startFrames.front() / cdtime::kFramesPerSecond;
  return (digits % 255) << 24 | DWORD(seconds) << 8 | DWORD(startFrames.size());
}

HRESULT SetText(tarvik::ICatalogRecord* record, DWORD code, LONG index, const std::string& text) {
  const Variant v{std::string_view(text)};
  return record->SetField(code, index, &v);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc >= 2 ? argv[1] : "";
  if (argc == 2 && (first == "-h" || first == "--help")) {
    std::printf("usage: vlmdemo [folder]   (the folder defaults to ./demo)\n");
    return 0;
  }
  // A folder named like an option is a mistyped option, never a place to write into.
  if (argc > 2 || (argc == 2 && (first.empty() || first[0] == '-'))) {
    std::fprintf(stderr, "usage: vlmdemo [folder]\n");
    return 2;
  }
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path() / "demo";
  fs::create_directories(folder);

  discimage::Disc disc = discimage::ToneDisc({20 * 75, 35 * 75, 62 * 75, 18 * 75});
  disc.title = "Four Tones";
  disc.performer = "The Generators";
  for (size_t i = 0; i < disc.tracks.size(); ++i) disc.tracks[i].title = kTrackTitles[i];
  const discimage::Image image = discimage::WriteCueBin(folder, "four-tones", disc);
  SetRealCdDrivesEnabled(false);
  SetCdImages({image.cue.string()});
  if (!std::getenv("VELMORIN_AUDIO_SINK")) SetAudioSinkSpec("wav:" + (folder / "track1.wav").string());

  CMciCdDevice* device = CreateMciCdDevice();
  const char letter = ListCdDrives().at(0).letter;
  if (DWORD err = device->Open(letter - 'A', "cd")) return Fail("opening the image drive", long(err));
  int count = 0;
  DWORD positions[100] = {};
  if (DWORD err = device->GetTrackPositions(&count, positions)) return Fail("reading the TOC", long(err));
  std::vector<long> starts;
  for (int i = 0; i < count; ++i) starts.push_back(cdtime::PackedMsfToFrames(positions[i]));
  const long leadout = cdtime::PackedMsfToFrames(positions[count]);
  const DWORD discId = DiscId(starts, leadout);
  std::printf("Disc in drive %c: %d tracks, disc id %08x\n", letter, count, discId);
  for (int i = 0; i < count; ++i) {
    const long len = (i + 1 < count ? starts[i + 1] : leadout) - starts[i];
    std::printf("  %2d  %-14s %2ld:%02ld\n", i + 1, kTrackTitles[i], len / 4500, len / 75 % 60);
  }

  CoInitialize(nullptr);
  ComPtr<tarvik::ICatalogDatabase> db;
  HRESULT hr = CreateInstance(tarvik::kTarvikDatabaseProgId, &db);
  if (FAILED(hr)) return Fail("creating Tarvik.Database (run regsvr on libtarvik.so first)", hr);
  const fs::path catalog = folder / "demo.tkb";
  const std::u16string widePath = Utf8ToUtf16(catalog.string());
  hr = fs::exists(catalog) ? db->Open(widePath.c_str(), FALSE) : db->Create(widePath.c_str());
  if (FAILED(hr)) return Fail("opening the catalog", hr);

  ComPtr<tarvik::ICatalogRecord> record;
  hr = db->GetRecord(2, discId, 0, record.ReleaseAndGetAddressOf());
  if (hr == MakeHResult(0x8CB00001)) hr = db->CreateRecord(2, discId, record.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return Fail("opening the album record", hr);
  SetText(record.Get(), kFieldArtist, 0, disc.performer);
  SetText(record.Get(), kFieldTitle, 0, disc.title);
  const Variant tracks{LONG(count)};
  record->SetField(kFieldTrackCount, 0, &tracks);
  for (int i = 0; i < count; ++i) SetText(record.Get(), kFieldTitle, i + 1, kTrackTitles[i]);
  if (FAILED(hr = record->Save())) return Fail("saving the album", hr);
  DWORD ids[16] = {}, total = 0;
  db->ListIds(2, TRUE, 16, ids, &total);
  std::printf("Catalog %s holds %u album(s); this one is \"%s\" by %s.\n", catalog.c_str(), total,
              disc.title.c_str(), disc.performer.c_str());

  std::printf("Playing the first 3 seconds of track 1...\n");
  if (DWORD err = device->Play(cdtime::PackTmsf(1, 0, 0, 0), cdtime::PackTmsf(1, 0, 3, 0), nullptr))
    return Fail("playing", long(err));
  DWORD mode = 0, position = 0, length = 0;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    device->GetStatus(&mode, &position, &length);
    if (mode != MCI_MODE_PLAY) break;
  }
  std::printf("Stopped at track %d, %d:%02d.\n", cdtime::TmsfTrack(position), cdtime::TmsfMinutes(position),
              cdtime::TmsfSeconds(position));
  if (!std::getenv("VELMORIN_AUDIO_SINK")) std::printf("The sound is in %s.\n", (folder / "track1.wav").c_str());
  device->Close();
  device->Destroy();
  record.Reset();
  db->Close();
  db.Reset();
  CoUninitialize();
  return 0;
}
