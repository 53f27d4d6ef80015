// Covers, artist photos and the named images of the pages: which stored picture is sent and
// when it is re-encoded, linked cover files and the rules that keep them inside the album's
// folder, and the image cache.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "protocol_fixture.h"
#include "plat/storage/storage_types.h"
#include "views/picture_renderer.h"
#include "views/resource_image_cache.h"
#include "vlmimg/jpeg_codec.h"

namespace {

using namespace plat;
using namespace protocoltest;
namespace fs = std::filesystem;

constexpr DWORD kAlbum = 0x0A1B2C3D;

class PictureTest : public ProtocolCatalogTest {
 protected:
  void SetUp() override {
    ProtocolCatalogTest::SetUp();
    small_ = PictureOf(100, 100, Qt::blue);
    large_ = PictureOf(300, 300, Qt::green);
  }

  struct Rendered {
    HRESULT hr;
    std::string mime;
    std::string bytes;
  };
  Rendered Render(DWORD id, BOOL full, DWORD width, DWORD height, const char* name = "cover") {
    MemoryFile out;
    Rendered r;
    r.hr = tarvik::RenderPicture(db_.Get(), &out, id, full, width, height, name, &r.mime);
    const auto bytes = out.Bytes();
    r.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return r;
  }

  // An album whose media folder and cover file name are the given texts.
  void AddLinkedAlbum(DWORD id, const std::string& folder, const std::string& coverName) {
    AddAlbum(id, "Linked", [&](tarvik::ICatalogRecord* record) {
      if (!folder.empty()) SetText(record, tarvik::kFieldPath, folder);
      if (!coverName.empty()) SetText(record, tarvik::kFieldCoverSourceFile, coverName);
    });
    SetCovers(id, small_, large_);
  }

  static void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string small_, large_;
};

QSize JpegSize(const std::string& bytes) {
  int w = 0, h = 0;
  if (!vlmimg::GetJpegSize(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), &w, &h)) return {};
  return {w, h};
}

TEST_F(PictureTest, TheStoredPictureOfTheRightSizeIsSentAsItIs) {
  AddAlbum(kAlbum, "Blue Train");
  SetCovers(kAlbum, small_, large_);
  struct Case {
    DWORD width, height;
    std::string expected;
    const char* what;
  } cases[] = {
      {100, 100, small_, "exactly the small picture's size"},
      {0xFFFF, 0xFFFF, large_, "no size asked: the large picture"},
      {300, 300, large_, "exactly the large picture's size"},
  };
  for (const Case& c : cases) {
    const Rendered r = Render(kAlbum, FALSE, c.width, c.height);
    EXPECT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(r.mime, "image/jpeg") << c.what;
    EXPECT_TRUE(r.bytes == c.expected) << c.what << " got " << r.bytes.size() << " bytes of "
                                       << JpegSize(r.bytes).width() << "x" << JpegSize(r.bytes).height()
                                       << ", stored " << c.expected.size() << " of " << JpegSize(c.expected).width();
  }
}

TEST_F(PictureTest, OtherSizesAreFittedIntoACanvasOfExactlyThatSize) {
  AddAlbum(kAlbum, "Blue Train");
  SetCovers(kAlbum, PictureOf(100, 120, Qt::blue), large_);
  struct Case {
    DWORD width, height;
    QColor inside;
    const char* what;
  } cases[] = {
      {100, 100, Qt::blue, "the small picture of 100 x 120 asked as 100 x 100"},
      {171, 50, Qt::green, "an edge above 170 takes the large picture"},
      {40, 171, Qt::green, "a height above 170 too"},
  };
  for (const Case& c : cases) {
    const Rendered r = Render(kAlbum, FALSE, c.width, c.height);
    ASSERT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(r.mime, "image/jpeg") << c.what;
    EXPECT_EQ(JpegSize(r.bytes), QSize(c.width, c.height)) << c.what;
    const QColor centre = ImageOf(r.bytes).pixelColor(c.width / 2, c.height / 2);
    EXPECT_LT(std::abs(centre.red() - c.inside.red()) + std::abs(centre.green() - c.inside.green()) +
                  std::abs(centre.blue() - c.inside.blue()),
              40)
        << c.what;
  }
}

// A record keeps its cover in two forms, and a request reads first the one its size asks for: the
// stored picture up to 170 pixels, the covers-folder file above. A form that would be refused gives
// way to the other, as it does for the page that linked the request (page_pictures.h).
TEST_F(PictureTest, AFormThatWouldBeRefusedGivesWayToTheOther) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>";
  struct Case {
    const char* what;
    std::string small, large;
    DWORD edge;
    QColor sent;  // invalid: refused
  } cases[] = {
      {"both forms pictures, a small size", small_, large_, 120, Qt::blue},
      {"both forms pictures, a large size", small_, large_, 240, Qt::green},
      {"SVG stored, a JPEG in the covers folder, a small size", svg, large_, 120, Qt::green},
      {"a JPEG stored, SVG in the covers folder, a large size", small_, svg, 240, Qt::blue},
      {"SVG in both forms", svg, svg, 120, QColor()},
  };
  DWORD id = 0x700;
  for (const Case& c : cases) {
    AddAlbum(++id, "Two forms");
    SetCovers(id, c.small, c.large);
    const Rendered r = Render(id, FALSE, c.edge, c.edge);
    if (!c.sent.isValid()) {
      EXPECT_EQ(r.hr, STG_E_FILENOTFOUND) << c.what;
      EXPECT_TRUE(r.bytes.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(r.hr, S_OK) << c.what;
    if (r.hr != S_OK) continue;
    EXPECT_EQ(r.mime, "image/jpeg") << c.what;
    EXPECT_EQ(JpegSize(r.bytes), QSize(c.edge, c.edge)) << c.what;
    const QColor centre = ImageOf(r.bytes).pixelColor(c.edge / 2, c.edge / 2);
    EXPECT_LT(std::abs(centre.red() - c.sent.red()) + std::abs(centre.green() - c.sent.green()) +
                  std::abs(centre.blue() - c.sent.blue()),
              40)
        << c.what;
  }
}

TEST_F(PictureTest, BadArgumentsAndAbsentRecordsAreRefused) {
  AddAlbum(kAlbum, "Blue Train");
  EXPECT_EQ(Render(0, FALSE, 100, 100).hr, E_INVALIDARG);
  EXPECT_EQ(Render(0xFFFFFFFF, FALSE, 100, 100).hr, E_INVALIDARG);
  MemoryFile out;
  std::string mime;
  EXPECT_EQ(tarvik::RenderPicture(nullptr, &out, kAlbum, FALSE, 1, 1, "cover", &mime), E_INVALIDARG);
  EXPECT_EQ(Render(0x0BADBAD0, FALSE, 100, 100).hr, MakeHResult(0x8CB00001));
  EXPECT_TRUE(FAILED(Render(kAlbum, FALSE, 100, 100).hr)) << "no stored picture";
}

// A record's stored pictures hold whatever was written into them; only a picture its decoder
// reads goes out, with the type its bytes have, and anything else is answered as no picture.
TEST_F(PictureTest, AStoredPictureGoesOutOnlyWhenItsBytesAreAPicture) {
  const std::string png = PictureOf(100, 100, Qt::red, "PNG");
  const std::string bmp = PictureOf(100, 100, Qt::red, "BMP");
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"><rect width=\"9\" height=\"9\"/></svg>";
  struct Case {
    const char* what;
    std::string stored;
    DWORD width, height;
    const char* mime;  // empty: refused as no picture
  } cases[] = {
      {"an SVG", svg, 100, 100, ""},
      {"an SVG, no size asked", svg, 0xFFFF, 0xFFFF, ""},
      {"a page", "<html><script>alert(1)</script></html>", 100, 100, ""},
      {"the first bytes of a JPEG", small_.substr(0, 40), 100, 100, ""},
      {"the first bytes of a JPEG, another size asked", small_.substr(0, 200), 50, 50, ""},
      {"a PNG signature and nothing else", std::string("\x89PNG\r\n\x1A\n") + "no picture", 100, 100, ""},
      {"a PNG", png, 100, 100, "image/png"},
      {"a PNG, another size asked", png, 50, 50, "image/png"},
      {"a BMP", bmp, 100, 100, "image/bmp"},
      {"a JPEG", small_, 100, 100, "image/jpeg"},
  };
  DWORD id = 0x500;
  for (const Case& c : cases) {
    AddAlbum(++id, "Stored");
    SetCovers(id, c.stored, c.stored);
    const Rendered r = Render(id, FALSE, c.width, c.height);
    if (*c.mime == '\0') {
      EXPECT_EQ(r.hr, STG_E_FILENOTFOUND) << c.what;
      EXPECT_TRUE(r.bytes.empty()) << c.what << ": " << r.bytes.substr(0, 40);
      EXPECT_TRUE(r.mime.empty()) << c.what << ": " << r.mime;
    } else {
      EXPECT_EQ(r.hr, S_OK) << c.what;
      EXPECT_EQ(r.mime, c.mime) << c.what;
      EXPECT_TRUE(r.bytes == c.stored) << c.what;
    }
  }
}

// Whether a JPEG is a picture is decided once per picture's bytes: a picture of the same length
// whose frame is one the decoder refuses (lossless, marker C3) is judged on its own, before and
// after the good one.
TEST(DecodablePictureTypeTest, EachJpegIsJudgedByItsOwnBytesWhateverCameBefore) {
  const std::string good = PictureOf(120, 80, Qt::darkCyan);
  std::string lossless = good;
  const std::size_t frame = lossless.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  lossless[frame + 1] = '\xC3';
  ASSERT_EQ(lossless.size(), good.size());
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(tarvik::DecodablePictureType(lossless), "") << "round " << round;
    EXPECT_EQ(tarvik::DecodablePictureType(good), "image/jpeg") << "round " << round;
    EXPECT_EQ(tarvik::DecodablePictureType(lossless), "") << "round " << round;
  }
}

std::string Be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG of the given header whose pixel data holds only the first two rows of zeros: every chunk
// before the pixels is right, and a decoder that reads the pixels runs out of them.
std::string PngWithTwoRows(std::uint32_t width, std::uint32_t height, char depth = 8, char colorType = 2) {
  const std::string header = Be32(width) + Be32(height) + std::string{depth, colorType, 0, 0, 0};
  const QByteArray rows(2 * (1 + 3 * static_cast<int>(width)), '\0');
  const QByteArray zlib = qCompress(rows).mid(4);  // Qt puts the length before the zlib stream
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) +
         PngChunk("IDAT", zlib.toStdString()) + PngChunk("IEND", "");
}

// A BMP file header and 40-byte info header of 24 bits per pixel, then `rows` bytes of pixels.
std::string BmpOf(std::uint32_t width, std::uint32_t height, std::uint32_t compression, const std::string& rows) {
  const auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::uint32_t offset = 14 + 40;
  return "BM" + le32(offset + static_cast<std::uint32_t>(rows.size())) + le32(0) + le32(offset) + le32(40) +
         le32(width) + le32(height) + std::string{1, 0, 24, 0} + le32(compression) +
         le32(static_cast<std::uint32_t>(rows.size())) + le32(0) + le32(0) + le32(0) + le32(0) + rows;
}

// A stored PNG or BMP is judged by its headers, with the checks its decoder makes before the first
// pixel: a large picture whose pixel data is cut short still goes out as it is (its pixels were
// never read), while a header the decoder refuses (beyond its limits, a wrong check sum, a depth
// the colour type lacks, pixel rows past the end of a BMP) is no picture.
TEST_F(PictureTest, StoredPngAndBmpPicturesAreJudgedByTheirHeaders) {
  std::string badCrc = PngWithTwoRows(100, 100);
  badCrc[8 + 8 + 13] ^= 0x01;  // the first byte of IHDR's check sum
  struct Case {
    const char* what;
    std::string stored;
    const char* mime;  // empty: refused as no picture
  } cases[] = {
      {"a PNG of 16000 x 4000 whose pixel data stops after two rows", PngWithTwoRows(16000, 4000), "image/png"},
      {"a PNG one pixel wider than the decoder's side limit", PngWithTwoRows(16385, 1), ""},
      {"a PNG whose rows exceed the decoder's memory limit", PngWithTwoRows(16384, 16384), ""},
      {"a PNG whose header has a wrong check sum", badCrc, ""},
      {"a PNG of RGB at 4 bits", PngWithTwoRows(100, 100, 4, 2), ""},
      {"a BMP of 4 x 4", BmpOf(4, 4, 0, std::string(48, '\x7f')), "image/bmp"},
      {"a BMP whose pixel rows are cut short", BmpOf(4, 4, 0, std::string(47, '\x7f')), ""},
      {"a BMP wider than the decoder's side limit", BmpOf(20000, 1, 0, std::string(60000, '\0')), ""},
      {"a BMP in a run-length form", BmpOf(4, 4, 1, std::string(48, '\0')), ""},
  };
  DWORD id = 0x600;
  for (const Case& c : cases) {
    AddAlbum(++id, "Stored");
    SetCovers(id, c.stored, c.stored);
    for (DWORD edge : {DWORD(100), DWORD(0xFFFF)}) {
      const Rendered r = Render(id, FALSE, edge, edge);
      if (*c.mime == '\0') {
        EXPECT_EQ(r.hr, STG_E_FILENOTFOUND) << c.what << ", edge " << edge;
        EXPECT_TRUE(r.bytes.empty()) << c.what << ", edge " << edge;
      } else {
        EXPECT_EQ(r.hr, S_OK) << c.what << ", edge " << edge;
        EXPECT_EQ(r.mime, c.mime) << c.what << ", edge " << edge;
        EXPECT_TRUE(r.bytes == c.stored) << c.what << ", edge " << edge << ": sent unchanged";
      }
    }
  }
}

TEST_F(PictureTest, AFullSizeCoverIsTheLinkedFileWithTheMimeTypeOfItsExtension) {
  const fs::path folder = env_.path("Music/Album");
  struct Case {
    const char* name;
    const char* format;
    const char* mime;
  } cases[] = {{"Front.PNG", "PNG", "image/png"}, {"scan.bmp", "BMP", "image/bmp"}, {"cover.jpeg", "JPG", "image/jpeg"}};
  DWORD id = 0x100;
  for (const Case& c : cases) {
    const std::string bytes = PictureOf(20, 20, Qt::red, c.format);
    WriteFile(folder / c.name, bytes);
    AddLinkedAlbum(++id, folder.string(), c.name);
    const Rendered r = Render(id, TRUE, 0xFFFF, 0xFFFF);
    EXPECT_EQ(r.hr, S_OK) << c.name;
    EXPECT_EQ(r.mime, c.mime) << c.name;
    EXPECT_TRUE(r.bytes == bytes) << c.name;
    // Once the file is gone, the large stored picture stands in.
    fs::remove(folder / c.name);
    const Rendered fallback = Render(id, TRUE, 0xFFFF, 0xFFFF);
    EXPECT_EQ(fallback.mime, "image/jpeg") << c.name;
    EXPECT_TRUE(fallback.bytes == large_) << c.name;
  }
}

// A record names its cover file, so a record can name any file of its folder; only a picture the
// decoders read through goes out, with the type its bytes have.
TEST_F(PictureTest, ALinkedFileIsSentOnlyWhenItsBytesAreAPicture) {
  const fs::path folder = env_.path("Music/Album");
  const std::string jpeg = PictureOf(20, 20, Qt::red, "JPG");
  const std::string png = PictureOf(20, 20, Qt::red, "PNG");
  const std::string bmp = PictureOf(20, 20, Qt::red, "BMP");
  WriteFile(folder / "notes.txt", "user=ann\npassword=secret\n");
  WriteFile(folder / "page.jpg", "<html><script>alert(1)</script></html>");
  WriteFile(folder / "head.jpg", jpeg.substr(0, 20));
  WriteFile(folder / "fake.png", std::string("\x89PNG\r\n\x1A\n") + "not the rest of a picture");
  WriteFile(folder / "fake.bmp", "BM not a bitmap at all, only its first two letters");
  WriteFile(folder / "png.jpg", png);
  WriteFile(folder / "bmp.jpeg", bmp);
  struct Case {
    const char* what;
    std::string folder;
    const char* name;
    std::string bytes;  // empty: the stored picture stands in
    const char* mime;
  } cases[] = {
      {"a system file named from the root", "/", "etc/passwd", "", "image/jpeg"},
      {"a text file of the album's folder", folder.string(), "notes.txt", "", "image/jpeg"},
      {"a page named like a picture", folder.string(), "page.jpg", "", "image/jpeg"},
      {"the first bytes of a JPEG only", folder.string(), "head.jpg", "", "image/jpeg"},
      {"a PNG signature and nothing else", folder.string(), "fake.png", "", "image/jpeg"},
      {"the letters BM and nothing else", folder.string(), "fake.bmp", "", "image/jpeg"},
      {"a PNG named .jpg goes out as a PNG", folder.string(), "png.jpg", png, "image/png"},
      {"a BMP named .jpeg goes out as a BMP", folder.string(), "bmp.jpeg", bmp, "image/bmp"},
  };
  DWORD id = 0x300;
  for (const Case& c : cases) {
    AddLinkedAlbum(++id, c.folder, c.name);
    const Rendered r = Render(id, TRUE, 0xFFFF, 0xFFFF);
    EXPECT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(r.mime, c.mime) << c.what;
    EXPECT_TRUE(r.bytes == (c.bytes.empty() ? large_ : c.bytes)) << c.what << ": " << r.bytes.substr(0, 40);
  }
}

TEST_F(PictureTest, ALinkedFileInTheParentFolderIsNamedWithDotDotBackslash) {
  const fs::path album = env_.path("Music/Artist/CD1");
  fs::create_directories(album);
  const std::string bytes = PictureOf(20, 20, Qt::red);
  WriteFile(env_.path("Music/Artist/folder.jpg"), bytes);
  AddLinkedAlbum(kAlbum, album.string(), "..\\folder.jpg");
  const Rendered r = Render(kAlbum, TRUE, 0xFFFF, 0xFFFF);
  EXPECT_TRUE(r.bytes == bytes);
}

// Record texts name the file, so they decide nothing outside the album's folder (or its parent).
TEST_F(PictureTest, LinkedFilesOutsideTheAlbumsFoldersAreNeverRead) {
  const fs::path album = env_.path("Music/Artist/CD1");
  fs::create_directories(album);
  WriteFile(env_.path("secret.jpg"), PictureOf(8, 8, Qt::black));
  WriteFile(env_.path("Music/secret.jpg"), PictureOf(8, 8, Qt::black));
  fs::create_symlink(env_.path("secret.jpg"), album / "link.jpg");
  fs::create_symlink("/dev/zero", album / "zero.jpg");
  fs::create_directories(album / "dir.jpg");
  ASSERT_EQ(::mkfifo((album / "fifo.jpg").c_str(), 0600), 0);
  {
    std::ofstream big(album / "big.jpg", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(tarvik::kMaxLinkedPictureBytes));
    big.put('x');  // one byte over the limit, sparse
  }
  struct Case {
    std::string folder;
    std::string name;
    const char* what;
  } cases[] = {
      {album.string(), "..\\..\\secret.jpg", "two levels up"},
      {album.string(), "..\\..\\..\\secret.jpg", "three levels up"},
      {album.string(), "sub\\..\\..\\..\\secret.jpg", "climbing out in the middle"},
      {album.string(), "link.jpg", "a link that leads outside"},
      {album.string(), "zero.jpg", "a link to a device"},
      {album.string(), "fifo.jpg", "a FIFO"},
      {album.string(), "dir.jpg", "a folder"},
      {album.string(), "big.jpg", "a file above the size limit"},
      {album.string(), env_.path("secret.jpg").string(), "an absolute name"},
      {"%MUSIC%\\CD1", "cover.jpg", "a folder beginning with %"},
      {"relative/CD1", "cover.jpg", "a relative folder"},
  };
  DWORD id = 0x200;
  for (const Case& c : cases) {
    AddLinkedAlbum(++id, c.folder, c.name);
    const Rendered r = Render(id, TRUE, 0xFFFF, 0xFFFF);
    EXPECT_EQ(r.hr, S_OK) << c.what;
    EXPECT_EQ(r.mime, "image/jpeg") << c.what;
    EXPECT_TRUE(r.bytes == large_) << c.what << ": the stored picture stands in";
  }
}

TEST_F(PictureTest, LinkedCoverPathsFollowTheStoredTexts) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  } cases[] = {
      {"/m/Artist/CD1", "cover.jpg", "/m/Artist/CD1/cover.jpg"},
      {"/m/Artist/CD1/", "scans\\front.jpg", "/m/Artist/CD1/scans/front.jpg"},
      {"/m/Artist/CD1", "..\\folder.jpg", "/m/Artist/folder.jpg"},
      {"/m/Artist/CD1", "../folder.jpg", "/m/Artist/folder.jpg"},
      {"/m/Artist/CD1", "..\\..\\x.jpg", ""},
      {"/m/Artist/CD1", "", ""},
      {"", "cover.jpg", ""},
      {"%HOME%/CD1", "cover.jpg", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tarvik::LinkedCoverPath(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}

TEST_F(PictureTest, ArtistPhotosAreTheRecordsBandPictures) {
  AddAlbum(kAlbum, "Some Band");
  const std::string photo = PictureOf(50, 60, Qt::yellow);
  ASSERT_EQ(db_->SetPicture(2, kAlbum, "bandpic0", 1, reinterpret_cast<const std::uint8_t*>(photo.data()),
                            static_cast<std::uint32_t>(photo.size())),
            S_OK);
  const Rendered r = Render(kAlbum, TRUE, 0xFFFF, 0xFFFF, tarvik::kBandPhotoPictureName);
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_TRUE(r.bytes == photo);
}

class ResourceImageTest : public ProtocolCatalogTest {
 protected:
  void SetUp() override {
    ProtocolCatalogTest::SetUp();
    tarvik::CResourceImageCache::Free();
  }
  void TearDown() override {
    tarvik::CResourceImageCache::Free();
    ProtocolCatalogTest::TearDown();
  }
  std::string Render(const char* name, const char* colour, std::string* mime = nullptr, HRESULT* hr = nullptr) {
    MemoryFile out;
    std::string m;
    const HRESULT result = tarvik::RenderResourceImage(&out, name, colour, FALSE, &m);
    if (mime) *mime = m;
    if (hr) *hr = result;
    const auto bytes = out.Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

TEST_F(ResourceImageTest, EachStarIsItsBandOfTheStripOverTheBackgroundColour) {
  std::string mime;
  const QImage full = ImageOf(Render("fullstar", "#FF0000", &mime));
  EXPECT_EQ(mime, "image/png");
  ASSERT_EQ(full.size(), QSize(15, 15));
  const QImage none = ImageOf(Render("nostar", "#FF0000"));
  ASSERT_EQ(none.size(), QSize(15, 15));
  EXPECT_NE(full, none) << "two different bands of the strip";
  // The strip's transparent corner shows the background.
  EXPECT_EQ(full.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(ImageOf(Render("fullstar", "")).pixelColor(0, 0), QColor(255, 255, 255)) << "white by default";
  EXPECT_EQ(ImageOf(Render("fullstar", "#0000ff")).pixelColor(0, 0), QColor(0, 0, 255));
}

TEST_F(ResourceImageTest, TheCacheKeepsOneEntryPerNameAsWrittenColourAndFormat) {
  Render("fullstar", "#FF0000");
  Render("fullstar", "#ff0000");
  EXPECT_EQ(tarvik::CResourceImageCache::Size(), 1u) << "the same colour";
  const std::string upper = Render("FullStar", "#ff0000");
  EXPECT_EQ(tarvik::CResourceImageCache::Size(), 2u) << "the name as the URL wrote it";
  EXPECT_EQ(upper, Render("fullstar", "#FF0000")) << "the same picture";
  HRESULT hr = S_OK;
  Render("nosuchstar", "", nullptr, &hr);
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(tarvik::CResourceImageCache::Size(), 2u) << "a failure caches nothing";
  tarvik::CResourceImageCache::Free();
  EXPECT_EQ(tarvik::CResourceImageCache::Size(), 0u);
}

TEST_F(ResourceImageTest, JpegStarsAreTheSameBandAsJpeg) {
  std::string bytes;
  ASSERT_TRUE(tarvik::RenderStarImage("halfstar", 0x00FFFFFF, &bytes, TRUE));
  EXPECT_EQ(JpegSize(bytes), QSize(15, 15));
  EXPECT_FALSE(tarvik::RenderStarImage("quarterstar", 0, &bytes, TRUE));
}

}  // namespace
