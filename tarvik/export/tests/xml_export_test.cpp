// The export host's XML: it reads back into the albums it was written from, an outside validator
// accepts it, hostile texts stay text, and the target file is replaced only by a complete export.
// Also the host's sink: progress at most once per thousandth, the owner's name, cancel.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "catalog_fixture.h"
#include "engine/field_codes.h"
#include "export_host.h"
#include "page_catalog.h"
#include "plat/com/variant.h"
#include "plat/win32_errors.h"
#include "vlmtest/umask_watch.h"
#include "xml_reader.h"
#include "xml_writer.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;
using vlmexport::ExportedCatalog;

constexpr HRESULT kIsAFolder = HRESULT_FROM_WIN32(267);

std::vector<DWORD> AllAlbums(tarvik::ICatalogDatabase* db) {
  ComPtr<tarvik::ICatalogDiscs> discs;
  EXPECT_EQ(db->QueryInterface(tarvik::IID_ICatalogDiscs, discs.ReleaseAndGetVoidAddressOf()), S_OK);
  DWORD count = 0;
  discs->ListDiscIds(nullptr, &count);
  std::vector<DWORD> ids(count);
  discs->ListDiscIds(ids.data(), &count);
  return ids;
}

// What a text value must read back as: the characters XML cannot carry become U+FFFD.
std::string CarriedText(const std::string& text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

// The value of a record's field as the XML carries it, or nullopt when the record has none.
std::optional<vlmexport::ExportedField> Expected(tarvik::ICatalogRecord* record, DWORD code, LONG index,
                                                 const char* name) {
  Variant value;
  if (FAILED(record->GetField(code, index, &value))) return std::nullopt;
  switch (value.Type()) {
    case VT_BSTR: return vlmexport::ExportedField{name, "text", CarriedText(value.ToUtf8())};
    case VT_BOOL: return vlmexport::ExportedField{name, "bool", value.boolVal ? "1" : "0"};
    case VT_EMPTY: return std::nullopt;
    case VT_ARRAY | VT_UI1:
      if (value.Bytes().empty()) return std::nullopt;
      return vlmexport::ExportedField{name, "bytes", "<bytes>"};
    default:
      if (FAILED(value.ChangeType(VT_I4))) return std::nullopt;
      return vlmexport::ExportedField{name, "int", std::to_string(value.lVal)};
  }
}

class XmlExportTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    ASSERT_EQ(pagetest::FillPageCatalog(db_.Get()), S_OK);
    ASSERT_EQ(pagetest::AddHostileAlbum(db_.Get()), S_OK);
    ids_ = AllAlbums(db_.Get());
    ASSERT_GE(ids_.size(), 5u);
  }
  std::string Path(const std::string& name) const { return env_.path(name).string(); }
  // The names in a folder, hidden ones too (a left-over temporary file shows here).
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  vlmexport::XmlExportResult Export(const std::string& path, const vlmexport::XmlExportCallbacks& callbacks = {}) {
    return vlmexport::WriteCatalogXml(db_.Get(), ids_, path, callbacks);
  }

  ComPtr<tarvik::ICatalogDatabase> db_;
  std::vector<DWORD> ids_;
};

TEST_F(XmlExportTest, ReadsBackIntoTheSameAlbumsFieldsAndTracks) {
  const auto result = Export(Path("albums.vxl"));
  ASSERT_EQ(result.result, S_OK) << result.error;
  EXPECT_EQ(result.albums, ids_.size());
  ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("albums.vxl"), &catalog, &error)) << error;
  EXPECT_EQ(catalog.version, 1);
  ASSERT_EQ(catalog.albums.size(), ids_.size());
  for (std::size_t a = 0; a < ids_.size(); ++a) {
    const vlmexport::ExportedAlbum& album = catalog.albums[a];
    EXPECT_EQ(album.id, ids_[a]);
    ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(2, ids_[a], 0, record.ReleaseAndGetAddressOf()), S_OK);
    std::vector<vlmexport::ExportedField> expected;
    for (const tarvik::DiscFieldRow& field : tarvik::DiscFields())
      if (auto value = Expected(record.Get(), field.code, 0, field.name)) expected.push_back(*value);
    std::vector<vlmexport::ExportedField> read = album.fields;
    for (auto& field : read)
      if (field.type == "bytes") field.value = "<bytes>";
    EXPECT_EQ(read, expected) << "album " << album.id;
    ASSERT_NE(album.Find("trackcount"), nullptr) << album.id;
    ASSERT_EQ(std::to_string(album.tracks.size()), album.Find("trackcount")->value) << album.id;
    for (const vlmexport::ExportedTrack& track : album.tracks) {
      std::vector<vlmexport::ExportedField> trackExpected;
      for (const tarvik::TrackFieldRow& field : tarvik::TrackFields())
        if (field.code)
          if (auto value = Expected(record.Get(), field.code, track.index, field.name)) trackExpected.push_back(*value);
      EXPECT_EQ(track.fields, trackExpected) << "album " << album.id << " track " << track.index;
    }
  }
}

TEST_F(XmlExportTest, ListsPicturesByNameAndSize) {
  ASSERT_EQ(Export(Path("albums.vxl")).result, S_OK);
  ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("albums.vxl"), &catalog, &error)) << error;
  ComPtr<tarvik::ICatalogRecord> record;
  ASSERT_EQ(db_->GetRecord(2, pagetest::kNorthernLights, 0, record.ReleaseAndGetAddressOf()), S_OK);
  ULONG size = 0;
  ASSERT_EQ(record->GetPicture(u"cover", 0, &size, nullptr), S_OK);
  for (const auto& album : catalog.albums) {
    if (album.id != pagetest::kNorthernLights) continue;
    ASSERT_EQ(album.pictures.size(), 1u);
    EXPECT_EQ(album.pictures[0].name, "cover");
    EXPECT_EQ(album.pictures[0].size, size);
    return;
  }
  FAIL() << "the album with the cover was not exported";
}

TEST_F(XmlExportTest, PassesTheOutsideValidatorAndKeepsHostileTextsAsText) {
  const std::string path = Path("albums.vxl");
  ASSERT_EQ(Export(path).result, S_OK);
  auto lint = vlmtest::ChildProcess::Spawn({"xmllint", "--noout", path});
  EXPECT_EQ(lint.Wait(), 0) << lint.output();
  const std::string bytes = vlmtest::ReadFile(path);
  EXPECT_EQ(bytes.find("<script"), std::string::npos);
  EXPECT_EQ(bytes.find("<img"), std::string::npos);
  EXPECT_EQ(bytes.find("<iframe"), std::string::npos);
  EXPECT_NE(bytes.find("&lt;script&gt;"), std::string::npos);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b < 0x20 && c != '\n' && c != '\t') << "control byte " << int(b);
  }
  ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(path, &catalog, &error)) << error;
  for (const auto& album : catalog.albums) {
    if (album.id != pagetest::kHostile) continue;
    ASSERT_NE(album.Find("artist"), nullptr);
    EXPECT_EQ(album.Find("artist")->value, "<img src=x onerror=\"window.pwned=2\">Evil\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD Band");
    ASSERT_EQ(album.tracks.size(), 2u);
    ASSERT_FALSE(album.tracks[1].fields.empty());
    EXPECT_EQ(album.tracks[1].fields[0].value, "Line\r\nbreak") << "CR LF survives the parser";
  }
}

TEST(XmlEscaping, EscapesMarkupReplacesWhatXmlCannotCarryAndKeepsTheRest) {
  struct Case {
    const char* what;
    std::string in;
    bool attribute;
    std::string out;
  } cases[] = {
      {"markup", "<a href=\"x\">&</a>", false, "&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;"},
      {"quotes in an attribute", "say \"hi\"", true, "say &quot;hi&quot;"},
      {"line ends in text", "a\r\nb\tc", false, "a&#13;\nb\tc"},
      {"line ends in an attribute", "a\r\nb\tc", true, "a&#13;&#10;b&#9;c"},
      {"control characters", std::string("x\x01y\x1Fz\0w", 7), false, "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBDw"},
      {"bytes that are not UTF-8", "a\xC3\x28 \xFF", false, "a\xEF\xBF\xBD( \xEF\xBF\xBD"},
      {"an overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate in UTF-8", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"the non-characters U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"other scripts and emoji", "K\xC3\xB6ln \xE6\x9D\xB1 \xF0\x9F\x8E\xB5", false, "K\xC3\xB6ln \xE6\x9D\xB1 \xF0\x9F\x8E\xB5"},
  };
  for (const Case& c : cases) {
    std::string out;
    vlmexport::AppendXmlEscaped(out, c.in, c.attribute);
    EXPECT_EQ(out, c.out) << c.what;
  }
}

TEST_F(XmlExportTest, RefusesTargetsThatAreFoldersOrInMissingFolders) {
  fs::create_directory(env_.path("dir"));
  struct Case {
    const char* what;
    std::string path;
    HRESULT result;
  } cases[] = {
      {"the target is a folder", Path("dir"), kIsAFolder},
      {"the folder does not exist", Path("missing/albums.vxl"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {"no target at all", "", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    const auto result = Export(c.path);
    EXPECT_EQ(result.result, c.result) << c.what;
    EXPECT_FALSE(result.error.empty()) << c.what;
  }
  EXPECT_TRUE(fs::is_directory(env_.path("dir")));
  EXPECT_TRUE(fs::is_empty(env_.path("dir")));
  EXPECT_FALSE(fs::exists(env_.path("missing")));
}

TEST_F(XmlExportTest, ReplacesAnExistingFileKeepingItsModeAndLeavesNoTemporaryFile) {
  fs::create_directory(env_.path("out"));
  const std::string path = Path("out/albums.vxl");
  vlmtest::WriteFile(path, "old contents");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(Export(path).result, S_OK);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(vlmtest::ReadFile(path).find("<catalog"), std::string::npos);
  EXPECT_EQ(Names(Path("out")), std::vector<std::string>{"albums.vxl"});
}

TEST_F(XmlExportTest, ANewFileGetsTheModeOfAnyNewFile) {
  ASSERT_TRUE(vlmtest::UmaskWatched());
  const mode_t old = ::umask(027);
  const int calls = vlmtest::UmaskCalls();
  const auto result = Export(Path("albums.vxl"));
  EXPECT_EQ(vlmtest::UmaskCalls(), calls) << "the process's umask was set to read it";
  ::umask(old);
  ASSERT_EQ(result.result, S_OK);
  struct stat st {};
  ASSERT_EQ(::stat(Path("albums.vxl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(XmlExportTest, ReplacesASymlinkAtTheTargetNameWithoutWritingThroughIt) {
  fs::create_directory(env_.path("out"));
  vlmtest::WriteFile(env_.path("elsewhere.txt"), "keep me");
  fs::create_symlink(env_.path("elsewhere.txt"), env_.path("out/albums.vxl"));
  ASSERT_EQ(Export(Path("out/albums.vxl")).result, S_OK);
  EXPECT_FALSE(fs::is_symlink(env_.path("out/albums.vxl")));
  EXPECT_NE(vlmtest::ReadFile(env_.path("out/albums.vxl")).find("<catalog"), std::string::npos);
  EXPECT_EQ(vlmtest::ReadFile(env_.path("elsewhere.txt")), "keep me");
}

TEST_F(XmlExportTest, CancelInTheMiddleLeavesTheOldFileAndNothingElse) {
  fs::create_directory(env_.path("out"));
  const std::string path = Path("out/albums.vxl");
  vlmtest::WriteFile(path, "old contents");
  DWORD polls = 0;
  vlmexport::XmlExportCallbacks callbacks;
  callbacks.cancelled = [&] { return ++polls > 2; };
  const auto result = Export(path, callbacks);
  EXPECT_EQ(result.result, E_ABORT);
  EXPECT_EQ(result.albums, 2u);
  EXPECT_EQ(vlmtest::ReadFile(path), "old contents");
  EXPECT_EQ(Names(Path("out")), std::vector<std::string>{"albums.vxl"});
}

TEST_F(XmlExportTest, AFolderThatFillsUpFailsAndLeavesTheOldFile) {
  fs::create_directory(env_.path("out"));
  const std::string path = Path("out/albums.vxl");
  vlmtest::WriteFile(path, "old contents");
  // A file size limit stands in for a full disk: the write fails the same way, part-way.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<DWORD> many;
  for (int i = 0; i < 40; ++i) many.insert(many.end(), ids_.begin(), ids_.end());
  const auto result = vlmexport::WriteCatalogXml(db_.Get(), many, path);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result.result, HRESULT_FROM_WIN32(ERROR_DISK_FULL)) << result.error;
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(vlmtest::ReadFile(path), "old contents");
  EXPECT_EQ(Names(Path("out")), std::vector<std::string>{"albums.vxl"});
}

TEST_F(XmlExportTest, AFolderThatIsNotWritableIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  fs::create_directory(env_.path("locked"));
  ASSERT_EQ(::chmod(Path("locked").c_str(), 0555), 0);
  const auto result = Export(Path("locked/albums.vxl"));
  ::chmod(Path("locked").c_str(), 0755);
  EXPECT_EQ(result.result, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_empty(env_.path("locked")));
}

TEST_F(XmlExportTest, TheReaderRefusesFilesOfAnotherKind) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not XML", "albums"},
      {"another root", "<albums xmlns=\"urn:velmorin:catalog-export\" version=\"1\"/>"},
      {"another namespace", "<catalog version=\"1\"/>"},
      {"a later version", "<catalog xmlns=\"urn:velmorin:catalog-export\" version=\"2\"/>"},
      {"an album without an id", "<catalog xmlns=\"urn:velmorin:catalog-export\" version=\"1\"><album/></catalog>"},
  };
  for (const Case& c : cases) {
    vlmtest::WriteFile(env_.path("in.vxl"), c.bytes);
    ExportedCatalog catalog;
    std::string error;
    EXPECT_FALSE(vlmexport::ReadCatalogXml(Path("in.vxl"), &catalog, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// ---- The host's sink ----------------------------------------------------------------------------

TEST(ExportHostProgress, PrintsAtMostOncePerThousandth) {
  struct Case {
    DWORD total;
    unsigned printed;
  } cases[] = {{10000, 1001}, {500, 500}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    auto host = vlmexport::CExportHost::Make(nullptr, std::vector<DWORD>{}, nullptr);
    DWORD calls = 0;
    host->SetProgressObserver([&](DWORD, DWORD) { ++calls; });
    for (DWORD done = 1; done <= c.total; ++done) host->SetProgress(done, c.total);
    if (c.total == 0) host->SetProgress(0, 0);
    EXPECT_EQ(host->ProgressPrinted(), c.printed) << c.total;
    EXPECT_EQ(calls, std::max<DWORD>(c.total, c.total == 0 ? 1 : 0)) << c.total;
  }
}

TEST(ExportHostText, GivesTheOwnersNameForKind2WithinTheBuffer) {
  auto host = vlmexport::CExportHost::Make(nullptr, std::vector<DWORD>{}, nullptr);
  WCHAR buffer[256];
  EXPECT_TRUE(FAILED(host->GetHostText(2, sizeof buffer, buffer))) << "no owner known";
  host->SetOwnerName("Mira Holt");
  ASSERT_EQ(host->GetHostText(2, sizeof buffer, buffer), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Mira Holt");
  EXPECT_TRUE(FAILED(host->GetHostText(1, sizeof buffer, buffer))) << "only kind 2 is known";
  host->SetOwnerName(std::string(1000, 'x'));
  WCHAR small[9];
  small[8] = u'!';
  ASSERT_EQ(host->GetHostText(2, 8 * sizeof(WCHAR), small), S_OK);
  EXPECT_EQ(std::u16string(small), u"xxxxxxx");
  EXPECT_EQ(small[8], u'!') << "nothing written past the buffer";
}

TEST_F(XmlExportTest, TheHostsExportXmlWritesItsSelectionAndHonoursCancel) {
  std::vector<DWORD> two(ids_.begin(), ids_.begin() + 2);
  auto host = vlmexport::CExportHost::Make(db_.Get(), two, nullptr);
  const std::u16string path = Wide(Path("two.vxl"));
  ASSERT_EQ(host->ExportXml(path.c_str()), S_OK) << host->LastError();
  ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("two.vxl"), &catalog, &error)) << error;
  EXPECT_EQ(catalog.albums.size(), 2u);

  host->RequestCancel();
  EXPECT_EQ(host->QueryCancel(), 1);
  const std::u16string other = Wide(Path("cancelled.vxl"));
  EXPECT_EQ(host->ExportXml(other.c_str()), E_ABORT);
  EXPECT_FALSE(fs::exists(env_.path("cancelled.vxl")));
  EXPECT_FALSE(host->LastError().empty());
}

}  // namespace
