// A fixed script of engine operations writes a catalog, and every stream of it must keep the bytes
// the same script gave when the expected list in data/streams/ was made: the engine may get faster,
// but the files it writes stay the same for the same operations.
//
// Saves stamp the current time into records, the index header and the artist dictionary, and the
// compound file stamps its own times, so the script runs in a child process under libfaketime with
// the wall clock frozen (the steady clock the catalog lock waits on stays real). Each stream is
// listed by path, size and SHA-256. Where the compound file puts the streams is its own business
// (sector placement moves with the way streams are written), so the whole file is held to no list:
// two runs must give the same bytes, and a strict outside reader must find the listed streams.
//
// Remaking the list: VLM_UPDATE_GOLDEN=1 <build>/bin/engine_streams_test
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalog_record.h"
#include "engine/field_codes.h"
#include "engine/field_index.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/time_scale.h"

namespace {

using namespace enginetest;
using namespace tarvik;
using plat::ComPtr;
using plat::HRESULT;
using plat::Variant;

// The frozen wall clock of the script (UTC) and its time_t.
constexpr char kFrozenClock[] = "2026-03-01 12:00:00";
constexpr std::time_t kFrozenTime = 1772366400;

// ---- the script (runs in the child) ----

// A failed step ends the script with its name and code on stderr.
struct StepFailed {
  std::string step;
  HRESULT hr;
};

void Check(HRESULT hr, const std::string& step) {
  if (plat::FAILED(hr)) throw StepFailed{step, hr};
}

const char* const kArtists[] = {"The Quiet Ones", "Åke Öberg", "Zoë Lindqvist", "Müller & Söhne", "Alpha Band",
                                "alpha band", "Beta", "坂本 龍一", "The The", "Ελένη Καραΐνδρου", "Omega",
                                "Ørjan Nilsen", "Ça Ira", "Delta Blues Trio", "Ēriks Ešenvalds", "Kappa", "Нина"};
const char* const kGenres[] = {"Rock", "Jazz", "Klassik", "Folk", ""};

std::uint32_t TrackCount(int album) { return 1 + static_cast<std::uint32_t>(album % 12); }

// Album ids over five buckets (the top twelve bits), the low byte the track count as disc ids
// have it; a sixth bucket holds one small album of its own.
std::uint32_t AlbumId(int album) {
  static constexpr std::uint32_t kBuckets[] = {0x0A3, 0x0B1, 0x0C2, 0x5E6, 0xD40};
  const auto bucket = kBuckets[album % 5];
  return bucket << 20 | static_cast<std::uint32_t>(album + 1) << 8 | TrackCount(album);
}
constexpr std::uint32_t kLoneAlbum = 0xF0700101;

std::string Title(int album) {
  const std::string n = std::to_string(album);
  if (album % 11 == 0) return "夜想曲 第" + n + "番";
  if (album % 7 == 0) return "Sommarnatt – Ännu en gång ☀ " + n;
  return "Album " + n;
}

// The text of `size` characters that a long comment holds.
std::string LongText(std::size_t size, int album) {
  std::string s;
  while (s.size() < size) s += "Liner notes of album " + std::to_string(album) + ", page " + std::to_string(s.size()) + ". ";
  s.resize(size);
  return s;
}

std::string FieldName(std::uint32_t code, int index) {
  char name[32];
  std::snprintf(name, sizeof name, " field %08X[%d]", static_cast<unsigned>(code), index);
  return name;
}

void SetText(ICatalogRecord* r, std::uint32_t code, int index, const std::string& text, const std::string& step) {
  Variant v(text);
  Check(r->SetField(code, index, &v), step + FieldName(code, index));
}

void SetNumber(ICatalogRecord* r, std::uint32_t code, int index, int number, const std::string& step) {
  Variant v(static_cast<plat::LONG>(number));
  Check(r->SetField(code, index, &v), step + FieldName(code, index));
}

// A per-track person is stored under its extended code, as the engine's own callers store it
// (the interface refuses single-person codes).
void SetPerson(ICatalogRecord* r, std::uint32_t code, int index, const std::string& name, const std::string& step) {
  auto* object = static_cast<CCatalogRecord*>(r);
  Check(object->SetFieldValue(ExtendFieldCode(code, static_cast<std::uint32_t>(index)), Variant(name)),
        step + FieldName(code, index));
}

// Fills a new record with the album's fields; revision 1 is the changed album a later save brings.
void FillAlbum(ICatalogRecord* r, int album, int revision, const std::string& step) {
  SetText(r, kFieldTitle, 0, Title(album) + (revision ? " (remastered)" : ""), step);
  SetText(r, kFieldArtist, 0, kArtists[album % 17], step);
  SetText(r, kFieldGenre, 0, kGenres[album % 5], step);
  SetText(r, kFieldLabel, 0, "Label " + std::to_string(album % 13), step);
  SetText(r, kFieldFormat, 0, album % 6 == 0 ? "LP" : "CD", step);
  SetNumber(r, kFieldTrackCount, 0, static_cast<int>(TrackCount(album)), step);
  SetNumber(r, kFieldRating, 0, (album + revision * 3) % 11, step);
  SetNumber(r, kFieldReleaseDate, 0, (60 + album % 60) << 24 | (1 + album % 12) << 16 | (1 + album % 28), step);
  SetNumber(r, kFieldDateAdded, 0, 1700000000 + album * 86400, step);
  if (album % 9 == 0) SetText(r, kFieldComment, 0, LongText(300, album), step);
  if (album == 42) SetText(r, kFieldComment, 0, LongText(70000, album), step);
  if (revision) SetText(r, kFieldKeywords, 0, "remaster, bonus", step);
  if (album % 10 == 3) {
    const std::string bytes = "blob " + std::to_string(album) + std::string("\0\1\2\377", 4);
    Variant blob(std::span<const plat::BYTE>(reinterpret_cast<const plat::BYTE*>(bytes.data()), bytes.size()));
    Check(r->SetField(kFieldCddbExt, 0, &blob), step + FieldName(kFieldCddbExt, 0));
  }
  for (int t = 1; t <= static_cast<int>(TrackCount(album)); ++t) {
    SetText(r, kFieldTrackTitle, t, "Track " + std::to_string(t) + " of " + Title(album), step);
    SetNumber(r, kFieldTrackTime, t, 180 * 75 + album * 7 + t, step);
    // Revision 1 drops the performer of the first track.
    if (album % 3 == 0 && !(revision && t == 1)) SetPerson(r, kFieldTrackPerformer, t, kArtists[(album + t) % 17], step);
    if (album % 4 == 0) SetNumber(r, kFieldLive, t, t % 2, step);
    if (album % 8 == 5) SetPerson(r, kFieldProducer, t, "Producer " + std::to_string(t % 3), step);
  }
}

void SaveAlbum(CTKDatabase* db, std::uint32_t id, int album, int revision, std::uint32_t flags = 0) {
  const std::string step = "save of album " + std::to_string(album) + " revision " + std::to_string(revision);
  ComPtr<ICatalogRecord> record;
  Check(db->NewRecord(id, record.ReleaseAndGetAddressOf()), step);
  FillAlbum(record.Get(), album, revision, step);
  const RecordHeader header{id, flags, 0};
  Check(record->SetHeader(&header), step + " header");
  Check(record->Save(), step);
}

// Loads a stored album, changes a field and one header flag, and saves it again.
void ResaveLoaded(CTKDatabase* db, std::uint32_t id, std::uint32_t flags, const std::string& comment) {
  const std::string step = "re-save of " + std::to_string(id);
  ComPtr<ICatalogRecord> record;
  Check(db->LoadRecord(id, record.ReleaseAndGetAddressOf()), step + " load");
  SetText(record.Get(), kFieldComment, 0, comment, step);
  Check(record->DeleteField(kFieldTrackTime, 1), step + " delete field");
  const RecordHeader header{id, flags, 0};
  Check(record->SetHeader(&header), step + " header");
  Check(record->Save(), step);
}

std::string Pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed) * 7) & 0xFF);
  return s;
}

void SetPicture(CTKDatabase* db, std::uint32_t id, const char16_t* name, const std::string& bytes) {
  ComPtr<ICatalogRecord> record;
  Check(db->LoadRecord(id, record.ReleaseAndGetAddressOf()), "picture load");
  Check(record->SetPicture(name, 0, reinterpret_cast<const plat::BYTE*>(bytes.data()),
                           static_cast<plat::ULONG>(bytes.size())),
        "picture of " + std::to_string(id));
}

// Distinct values of one or more fields in one call; everything handed out is freed again.
void Distinct(CTKDatabase* db, std::vector<plat::DWORD> codes, std::vector<plat::DWORD> flags) {
  const std::size_t n = codes.size();
  std::vector<int> counts(n, 0);
  std::vector<plat::VARIANT*> values(n, nullptr);
  std::vector<plat::DWORD**> ids(n, nullptr);
  Check(db->GetDistinctValues(2, static_cast<plat::DWORD>(n), flags.data(), codes.data(), 0, counts.data(),
                              values.data(), ids.data(), nullptr),
        "distinct values");
  for (std::size_t f = 0; f < n; ++f) {
    for (int i = 0; i < counts[f]; ++i) {
      plat::VariantClear(&values[f][i]);
      plat::CoTaskMemFree(ids[f][i]);
    }
    plat::CoTaskMemFree(values[f]);
    plat::CoTaskMemFree(ids[f]);
  }
}

constexpr int kBatchAlbums = 300;

void RunScript(const std::string& file) {
  auto db = CTKDatabase::Make();
  Check(db->Create(file), "create");

  // The catalog's settings and its ignored words.
  ComPtr<ICatalogRecord> settings;
  Check(db->GetSettingsRecord(settings.ReleaseAndGetAddressOf()), "settings");
  SetNumber(settings.Get(), kFieldRating, 0, 1234, "settings");
  Check(settings->Save(), "settings save");
  const plat::WCHAR* words[] = {u"the", u"a", u"le", u"die"};
  Check(db->SetIgnoredWords(4, words), "ignored words");

  // Single saves, each committed on its own; one album alone in its bucket.
  for (int album = 0; album < 6; ++album) SaveAlbum(db.Get(), AlbumId(album), album, 0);
  SaveAlbum(db.Get(), kLoneAlbum, 1000, 0);
  SetPicture(db.Get(), AlbumId(0), u"cover", Pattern(6000, 0));  // past the small-stream limit
  SetPicture(db.Get(), AlbumId(0), u"bandpic0", Pattern(300, 1));
  SetPicture(db.Get(), kLoneAlbum, u"cover", Pattern(100, 2));

  // One batch: a few hundred saves, changed albums saved again, deletions, hidden albums.
  {
    StorageLock lock = StorageLock::ForWrite(*db.Get());
    Check(lock.Result(), "batch lock");
    for (int album = 6; album < 6 + kBatchAlbums; ++album)
      SaveAlbum(db.Get(), AlbumId(album), album, 0, album % 25 == 0 ? kRecordFlagHidden : 0);
    for (int album = 10; album < 250; album += 12) SaveAlbum(db.Get(), AlbumId(album), album, 1);
    for (int album = 15; album < 300; album += 29) Check(db->DeleteRecord(AlbumId(album)), "delete in batch");
    ResaveLoaded(db.Get(), AlbumId(3), kRecordFlagHidden, "hidden inside the batch");
    SetPicture(db.Get(), AlbumId(100), u"cover", Pattern(4096, 3));
    Check(lock.Finish(), "batch end");
  }

  // After the batch: single changes, a deletion, a hidden album shown again, a picture removed.
  ResaveLoaded(db.Get(), AlbumId(50), 0, "shown again");
  SaveAlbum(db.Get(), AlbumId(61), 61, 1);
  Check(db->DeleteRecord(AlbumId(2)), "delete");
  {
    ComPtr<ICatalogRecord> record;
    Check(db->LoadRecord(AlbumId(0), record.ReleaseAndGetAddressOf()), "picture owner");
    Check(record->DeletePicture(u"bandpic0", 0), "delete picture");
  }

  // A second batch through the client's pair, with a save of an album the first one deleted.
  Check(db->BeginBatch(), "begin batch");
  SaveAlbum(db.Get(), AlbumId(15), 15, 1);
  ResaveLoaded(db.Get(), AlbumId(7), 0, LongText(1000, 7));
  Check(db->EndBatch(), "end batch");

  // The distinct-value indexes, one at a time and two in one pass, and the artist dictionary.
  Distinct(db.Get(), {kFieldArtist}, {0});
  Distinct(db.Get(), {kFieldTitle}, {kIndexInitials});
  Distinct(db.Get(), {kFieldGenre, kFieldLabel}, {0, 0});
  Distinct(db.Get(), {kFieldTrackPerformer}, {kIndexWithTracks});
  Distinct(db.Get(), {kFieldProductionCredits}, {0});
  const ArtistNameIn names[] = {{u"The Quiet Ones", 2}, {u"Quiet Ones, The", 1}, {u"Quiet Ones", 0}};
  Check(db->SetArtistNames(kFieldArtist, plat::FALSE, 0x00AB1264, 3, names, nullptr), "artist names");

  // The recently viewed list goes with the close.
  for (int album : {9, 4, 12}) db->TouchRecent(AlbumId(album));
  Check(db->Close(true), "close");

  // Reopened: one new album, one changed, one deleted; the indexes follow the change log.
  auto again = CTKDatabase::Make();
  Check(again->Open(file, false, false), "reopen");
  SaveAlbum(again.Get(), AlbumId(400), 400, 0);
  SaveAlbum(again.Get(), AlbumId(22), 22, 1);
  Check(again->DeleteRecord(AlbumId(23)), "delete after reopening");
  Distinct(again.Get(), {kFieldArtist}, {0});
  Distinct(again.Get(), {kFieldGenre, kFieldLabel}, {0, 0});
  Check(again->Close(false), "last close");
}

VLMTEST_CHILD_ROLE(catalog_stream_script) {
  std::printf("clock %lld\n", static_cast<long long>(std::time(nullptr)));
  try {
    RunScript(args.at(0));
  } catch (const StepFailed& f) {
    std::fprintf(stderr, "%s failed: %08X\n", f.step.c_str(), static_cast<unsigned>(f.hr));
    return 3;
  }
  std::printf("done\n");
  std::fflush(stdout);
  return 0;
}

// ---- the listing (in the test) ----

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return Hex(std::string(reinterpret_cast<const char*>(digest), length));
}

// One line per element as olefile reads it: "storage <path>" or "stream <path> <size> <sha256>".
struct Listing {
  std::map<std::string, std::string> elements;  // path -> "storage" or "<size> <sha256>"
  std::string file;                             // the whole file's size and SHA-256, never listed
};

Listing ListCatalog(const std::filesystem::path& catalog) {
  Listing out;
  for (const auto& [path, bytes] : DumpCatalog(catalog))
    out.elements[path] = bytes == "<storage>" ? "storage" : std::to_string(bytes.size()) + " " + Sha256(bytes);
  const std::string whole = vlmtest::ReadFile(catalog);
  out.file = std::to_string(whole.size()) + " " + Sha256(whole);
  return out;
}

std::string Format(const Listing& listing) {
  std::ostringstream text;
  text << "# Elements of the catalog the script of catalog_streams_test.cpp writes under a frozen clock.\n"
          "# stream <path> <size> <sha256> | storage <path>\n";
  for (const auto& [path, what] : listing.elements)
    text << (what == "storage" ? "storage " + path : "stream " + path + " " + what) << "\n";
  return text.str();
}

std::optional<Listing> Parse(const std::string& text) {
  Listing out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, path, size, digest;
    words >> kind;
    if (kind == "storage" && words >> path) out.elements[path] = "storage";
    else if (kind == "stream" && words >> path >> size >> digest) out.elements[path] = size + " " + digest;
    else return std::nullopt;
  }
  return out;
}

std::filesystem::path ExpectedFile() {
  return vlmtest::SourceDir() / "tarvik/engine/tests/data/streams/script_catalog.txt";
}

// Sets environment variables for the children started while it lives.
class ScopedEnv {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs the script twice under the frozen clock, once for the whole suite: two runs, so that what
// is compared is known to depend on the operations alone.
class CatalogStreamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = std::make_unique<vlmtest::TempEnv>();
    const std::string library = FakeTimeLibrary();
    if (library.empty()) {
      failure_ = "the faketime program is missing (tools/setup installs it)";
      return;
    }
    for (const char* name : {"first.tkb", "second.tkb"}) {
      failure_ = RunFrozen(library, env_->path(name));
      if (!failure_.empty()) return;
      runs_.push_back(ListCatalog(env_->path(name)));
    }
  }
  // A repeated run of the program sets the suite up again: its runs start from none.
  static void TearDownTestSuite() {
    env_.reset();
    runs_.clear();
  }

  void SetUp() override { ASSERT_EQ(failure_, ""); }

  static bool Updating() {
    const char* update = std::getenv("VLM_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
  }

  // The expected list; a failed assertion when it cannot be read.
  static void ReadExpected(Listing* out) {
    const auto expected = Parse(vlmtest::ReadFile(ExpectedFile()));
    ASSERT_TRUE(expected) << ExpectedFile() << " does not parse";
    *out = *expected;
  }

  static inline std::unique_ptr<vlmtest::TempEnv> env_;
  static inline std::string failure_;
  static inline std::vector<Listing> runs_;

 private:
  // The library the faketime program preloads, asked of the program itself; empty when missing.
  static std::string FakeTimeLibrary() {
    auto probe = vlmtest::ChildProcess::Spawn({"faketime", "-f", kFrozenClock, "printenv", "LD_PRELOAD"});
    if (probe.Wait() != 0) return {};
    std::string path = probe.output();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
  }

  // Runs the script into `file`; empty on success, else what went wrong.
  static std::string RunFrozen(const std::string& library, const std::filesystem::path& file) {
    std::optional<vlmtest::ChildProcess> child;
    {
      ScopedEnv env;
      env.Set("LD_PRELOAD", library);
      env.Set("FAKETIME", kFrozenClock);
      env.Set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
      env.Set("TZ", "UTC");
#if defined(__SANITIZE_ADDRESS__)
      // The preloaded clock comes before AddressSanitizer's runtime in the library list.
      const char* options = std::getenv("ASAN_OPTIONS");
      env.Set("ASAN_OPTIONS", std::string(options ? options : "") + ":verify_asan_link_order=0");
#endif
      child.emplace(vlmtest::ChildProcess::SpawnRole("catalog_stream_script", {file.string()}));
    }
    const int code = child->Wait(vlmtest::ScaledMs(120000));
    const std::string clock = "clock " + std::to_string(kFrozenTime) + "\n";
    if (code != 0) return "the script ended with " + std::to_string(code) + ": " + child->output();
    if (child->output().rfind(clock, 0) != 0) return "the clock was not frozen: " + child->output();
    return {};
  }
};

TEST_F(CatalogStreamsTest, TwoRunsOfTheScriptWriteTheSameFile) {
  ASSERT_EQ(runs_.size(), 2u);
  EXPECT_EQ(Format(runs_[1]), Format(runs_[0]));
  EXPECT_EQ(runs_[1].file, runs_[0].file) << "the same streams, but not the same file";
  if (Updating() && !HasFailure()) {  // a list only from runs that agree
    vlmtest::WriteFile(ExpectedFile(), Format(runs_[0]));
    std::printf("wrote %s\n", ExpectedFile().c_str());
  }
}

TEST_F(CatalogStreamsTest, EveryStreamHasTheSizeAndDigestOfTheExpectedList) {
  if (Updating()) GTEST_SKIP() << "the list is being written";
  Listing expected;
  ASSERT_NO_FATAL_FAILURE(ReadExpected(&expected));
  // The list must hold what the script is there to write, or comparing with it proves little.
  for (const char* element : {"root", "global", "igwords", "recent", "dict_artist", "cd_data/0A3-", "cd_data/F07-",
                              "cd_data/cover0A300101", "cd_data/coverF0700101"})
    EXPECT_TRUE(expected.elements.count(element)) << "the expected list has no " << element;
  int indexes = 0;
  for (const auto& [path, what] : expected.elements) indexes += path.rfind("index-", 0) == 0;
  EXPECT_GE(indexes, 5) << "the expected list has too few index streams";

  const Listing& got = runs_.at(0);
  for (const auto& [path, what] : expected.elements) {
    const auto it = got.elements.find(path);
    if (it == got.elements.end()) ADD_FAILURE() << path << " is missing";
    else EXPECT_EQ(it->second, what) << path << " differs (size and SHA-256)";
  }
  for (const auto& [path, what] : got.elements)
    EXPECT_TRUE(expected.elements.count(path)) << path << " is new: " << what;
}

// olefile in its strict mode (any incorrect structure raises) lists every stream of the file with
// its size from the directory and the length its sector chain reads; both must be the listed size.
TEST_F(CatalogStreamsTest, AStrictOutsideReaderFindsTheListedStreamsAndSizes) {
  if (Updating()) GTEST_SKIP() << "the list is being written";
  Listing expected;
  ASSERT_NO_FATAL_FAILURE(ReadExpected(&expected));
  static constexpr char kStrictList[] = R"(
import sys, olefile
with olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT) as ole:
    for entry in ole.listdir(streams=True, storages=False):
        print("/".join(entry), ole.get_size(entry), len(ole.openstream(entry).read()))
)";
  auto reader = vlmtest::ChildProcess::Spawn({"/usr/bin/python3", "-c", kStrictList, env_->path("first.tkb").string()});
  ASSERT_EQ(reader.Wait(), 0) << reader.output();
  std::map<std::string, std::string> read;
  std::istringstream lines(reader.output());
  for (std::string path, size, length; lines >> path >> size >> length;) read[path] = size + " " + length;
  for (const auto& [path, what] : expected.elements) {
    if (what == "storage") continue;
    const std::string size = what.substr(0, what.find(' '));
    EXPECT_EQ(read[path], size + " " + size) << path << ": size in the directory, then read";
    read.erase(path);
  }
  for (const auto& [path, what] : read) ADD_FAILURE() << path << " is not listed (" << what << ")";
}

}  // namespace
