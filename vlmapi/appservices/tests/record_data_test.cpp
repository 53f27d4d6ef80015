// The links list of a record and storing pictures into records, over real catalogs.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "plat/archive/archive.h"
#include "plat/archive/memory_file.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/links_list.h"
#include "vlmapi/prompts.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
namespace fs = std::filesystem;

namespace {

// Checks two kinds of record data against real catalogs: the links list, kept as a blob in a
// field, and the cover picture, kept in the record, in a file beside the catalog, or in both as a
// thumbnail and a full picture. RecordDataTest creates one album record for each test. Links go in
// as bytes built by hand and come out through ReadLinkList, or the other way round through
// WriteLinkList. RecordPictureTest adds the settings: Imaging chooses the place, Store saves, and
// FileCopy and RecordCopy then look at each place separately.
constexpr plat::DWORD kAlbumId = 0x0A0B0C0D;

// Archive bytes written here by hand, so the reader is checked against the layout itself.
struct BlobBuilder {
  // Declared before the archive because members are initialised in that order and the archive is
  // constructed on this file.
  plat::MemoryFile file;
  plat::Archive ar{file, plat::Archive::Mode::kStore};
  // Returns the builder so that a whole blob can be written as one expression on a temporary,
  // which lives until Bytes() has returned.
  BlobBuilder& U32(std::uint32_t v) {
    ar.WriteU32(v);
    return *this;
  }
  BlobBuilder& Str(const std::string& s) {
    ar.WriteString(s);
    return *this;
  }
  std::vector<std::uint8_t> Bytes() { return file.Detach(); }
};

class RecordDataTest : public apitest::CatalogTest {
 protected:
  // The base class comes first, as NewCatalog relies on its environment. The record is created
  // under kAlbumId and the same id is put in ref_, which carries both together.
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    ASSERT_EQ(db_->CreateRecord(2, kAlbumId, ref_.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref_.id = kAlbumId;
  }

  // A failed ASSERT leaves only this helper: the test is marked as failed but its body goes on.
  void SetLinksValue(const std::vector<std::uint8_t>& bytes) {
    const plat::Variant v{std::span<const plat::BYTE>(bytes)};
    ASSERT_EQ(ref_.record->SetField(kLinksFieldCode, 0, &v), plat::S_OK);
  }
  // A field that cannot be read gives an empty vector, the same as a value without bytes.
  std::vector<std::uint8_t> LinksValue() {
    plat::Variant v;
    if (plat::FAILED(ref_.record->GetField(kLinksFieldCode, 0, &v))) return {};
    return v.Bytes();
  }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  CRecordRef ref_;
};

// --- Links list -----------------------------------------------------------------------------------

TEST_F(RecordDataTest, LinksListsOfBothVersionsAreRead) {
  // The blob and the entry order their parts differently. An item is stored as name, address,
  // description and, from version 257, a 32-bit value, while CLinkEntryArray lists address,
  // description, name, value. So "Home", stored first, is expected in third place. Version 256
  // stores no value and the entry gets 0.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
    CLinkEntryArray expected;
  } cases[] = {
      {"version 256 gives value 0",
       BlobBuilder().U32(256).U32(2).Str("Home").Str("http://a.example/").Str("The site").Str("Fans").Str("http://b.example/").Str("").Bytes(),
       {{"http://a.example/", "The site", "Home", 0}, {"http://b.example/", "", "Fans", 0}}},
      {"version 257 carries the value",
       BlobBuilder().U32(257).U32(1).Str("Label").Str("http://c.example/").Str("Records").U32(0xDEADBEEF).Bytes(),
       {{"http://c.example/", "Records", "Label", 0xDEADBEEF}}},
      {"an item without a name is kept",
       BlobBuilder().U32(257).U32(1).Str("").Str("http://d.example/").Str("").U32(7).Bytes(),
       {{"http://d.example/", "", "", 7}}},
      {"no items", BlobBuilder().U32(257).U32(0).Bytes(), {}},
      {"text beyond ASCII", BlobBuilder().U32(257).U32(1).Str("Björk").Str("http://e.example/ö").Str("Ísland").U32(1).Bytes(),
       {{"http://e.example/ö", "Ísland", "Björk", 1}}},
  };
  for (const Case& c : cases) {
    SetLinksValue(c.blob);
    // The stale entry shows that reading replaces the caller's list instead of adding to it, also
    // when the blob holds no items.
    CLinkEntryArray out{{"stale", "stale", "stale", 9}};
    EXPECT_EQ(ReadLinkList(&ref_, &out), static_cast<int>(c.expected.size())) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
    // A null list is allowed and still gives the number of items.
    EXPECT_EQ(ReadLinkList(&ref_, nullptr), static_cast<int>(c.expected.size())) << c.what;
  }
}

TEST_F(RecordDataTest, ADamagedLinksListGivesNoItemsAtAll) {
  // Two whole items to cut from. Dropping the last 3 bytes leaves one byte of the second item's
  // value, and the first item, though complete, must not be returned either. Keeping 6 bytes
  // leaves the version and half of the four-byte count.
  const std::vector<std::uint8_t> good =
      BlobBuilder().U32(257).U32(2).Str("One").Str("http://1/").Str("d").U32(1).Str("Two").Str("http://2/").Str("d").U32(2).Bytes();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> blob;
  } cases[] = {
      {"version 258", BlobBuilder().U32(258).U32(1).Str("a").Str("b").Str("c").U32(1).Bytes()},
      {"version 255", BlobBuilder().U32(255).U32(0).Bytes()},
      {"cut inside the second item", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
      {"cut inside the count", std::vector<std::uint8_t>(good.begin(), good.begin() + 6)},
      {"a count far beyond the data", BlobBuilder().U32(257).U32(0xFFFFFFFF).Str("a").Bytes()},
      {"a string longer than the data", BlobBuilder().U32(256).U32(1).U32(0x00FFFFFF).Bytes()},
  };
  for (const Case& c : cases) {
    SetLinksValue(c.blob);
    // Filled beforehand so that a reader that gives up without clearing the list is caught.
    CLinkEntryArray out{{"stale", "", "", 0}};
    EXPECT_EQ(ReadLinkList(&ref_, &out), 0) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

// Four ways to have no list: the field was never set, it holds text instead of bytes, the
// reference has no record, and there is no reference. Each one counts as 0 items and none is
// reported as an error.
TEST_F(RecordDataTest, AMissingOrForeignLinksValueReadsAsEmpty) {
  CLinkEntryArray out{{"stale", "", "", 0}};
  EXPECT_EQ(ReadLinkList(&ref_, &out), 0);
  EXPECT_TRUE(out.empty());
  const plat::Variant text("not a blob");
  ASSERT_EQ(ref_.record->SetField(kLinksFieldCode, 0, &text), plat::S_OK);
  // Filled again, since the first read has emptied it and a second read that left it alone would
  // go unnoticed.
  out = {{"stale", "", "", 0}};
  EXPECT_EQ(ReadLinkList(&ref_, &out), 0);
  EXPECT_TRUE(out.empty());
  CRecordRef empty;
  EXPECT_EQ(ReadLinkList(&empty, &out), 0);
  EXPECT_EQ(ReadLinkList(nullptr, &out), 0);
}

TEST_F(RecordDataTest, WrittenLinksAreVersion257InTheirLayout) {
  // The second entry has an empty description and the largest 32-bit value, so that neither is
  // dropped or changed on the way.
  const CLinkEntryArray items{{"http://a/", "first", "A", 1}, {"http://b/", "", "B", 0xFFFFFFFF}};
  ASSERT_EQ(WriteLinkList(&ref_, &items), plat::TRUE);
  // Compared with bytes built by hand, not only read back: a writer and a reader that shared the
  // same mistake would still agree with each other.
  EXPECT_EQ(LinksValue(),
            BlobBuilder().U32(257).U32(2).Str("A").Str("http://a/").Str("first").U32(1).Str("B").Str("http://b/").Str("").U32(0xFFFFFFFF).Bytes());
  CLinkEntryArray back;
  // Reads from the same record before Save, so a written list is visible at once to whoever holds
  // the record.
  EXPECT_EQ(ReadLinkList(&ref_, &back), 2);
  EXPECT_EQ(back, items);
  // The list survives a save and a fresh look at the catalog.
  ASSERT_EQ(ref_.record->Save(), plat::S_OK);
  // A second opening of the catalog finds the record by its id, so the list has to come from what
  // was saved and not from the first record object.
  auto other = OpenCatalog();
  CRecordRef again;
  ASSERT_EQ(other->GetRecord(2, kAlbumId, 0, again.record.ReleaseAndGetAddressOf()), plat::S_OK);
  EXPECT_EQ(ReadLinkList(&again, &back), 2);
  EXPECT_EQ(back, items);
}

// The first two calls have nowhere to write. The third has a good record but no list, which is a
// failure and not a request to store an empty list.
TEST_F(RecordDataTest, WritingLinksWithoutARecordFails) {
  const CLinkEntryArray items{{"http://a/", "", "A", 0}};
  CRecordRef empty;
  EXPECT_EQ(WriteLinkList(&empty, &items), plat::FALSE);
  EXPECT_EQ(WriteLinkList(nullptr, &items), plat::FALSE);
  EXPECT_EQ(WriteLinkList(&ref_, nullptr), plat::FALSE);
}

// --- Record pictures ----------------------------------------------------------------------------------

// A JPEG of the given size with a gradient, made by the common library's encoder.
std::vector<std::uint8_t> MakeJpeg(int width, int height) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // Rows of a 24-bit DIB are padded to a multiple of four bytes: 50 pixels need 150 bytes but take
  // 152. Indexing by 3 * width would slant the picture.
  const std::size_t stride = vlmimg::DibStride24(width);
  std::vector<plat::BYTE> bits(stride * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      plat::BYTE* p = &bits[y * stride + 3 * x];
      // The casts keep the low eight bits, so the gradient starts again at 256 in pictures larger
      // than that.
      p[0] = plat::BYTE(x), p[1] = plat::BYTE(y), p[2] = plat::BYTE(x + y);
    }
  vlmimg::MallocBytes jpeg;
  std::size_t size = 0;
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &size, 90));
  return std::vector<std::uint8_t>(jpeg.get(), jpeg.get() + size);
}

class RecordPictureTest : public RecordDataTest {
 protected:
  void SetUp() override {
    RecordDataTest::SetUp();
    settings_ = std::make_unique<CSettingsRecord>(db_.Get(), plat::FALSE);
  }
  // The settings were built on the catalog in db_, so they are let go before the base class tears
  // down.
  void TearDown() override {
    settings_.reset();
    RecordDataTest::TearDown();
  }

  // Writes the three values together so that no case inherits one from the case before. The size
  // limit is in kilobytes, and with 0 a picture of any tested size goes to the file.
  void Imaging(int coverInFiles, int sizeLimit, int leaveThumbs) {
    settings_->SetSettingInt("Imaging", "CoverInFiles", coverInFiles);
    settings_->SetSettingInt("Imaging", "SizeLimit", sizeLimit);
    settings_->SetSettingInt("Imaging", "LeaveThumbs", leaveThumbs);
  }
  // The folder is the catalog's name without its extension plus "_covers", and the file is the
  // record id as eight hex digits: 0x0A0B0C0D gives 0a0b0c0d.jpg.
  fs::path CoverFile() const { return env_.path("catalog_covers/0a0b0c0d.jpg"); }
  // No value means that there is no file, which is different from a file without bytes.
  std::optional<std::vector<std::uint8_t>> FileCopy() const {
    if (!fs::exists(CoverFile())) return std::nullopt;
    const std::string s = vlmtest::ReadFile(CoverFile());
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }
  // The record's own copy: the stream when there is one (the call falls back to the file, so
  // the file is moved aside while asking).
  std::optional<std::vector<std::uint8_t>> RecordCopy() {
    const fs::path aside = CoverFile().string() + ".aside";
    const bool hadFile = fs::exists(CoverFile());
    if (hadFile) fs::rename(CoverFile(), aside);
    plat::ULONG size = 0;
    plat::BYTE* bytes = nullptr;
    const plat::HRESULT hr = ref_.record->GetPicture(u"cover", 0, &size, &bytes);
    // Moved back before the result is looked at, so that a failed read does not leave the cover
    // under its other name.
    if (hadFile) fs::rename(aside, CoverFile());
    if (plat::FAILED(hr)) return std::nullopt;
    // The buffer belongs to the caller, so it is copied and then freed with CoTaskMemFree.
    std::vector<std::uint8_t> out(bytes, bytes + size);
    plat::CoTaskMemFree(bytes);
    return out;
  }
  // Puts an older picture in both places.
  void StoreOldPicture() {
    // 40 x 40 matches no picture or thumbnail that the tests expect, so a leftover cannot be
    // mistaken for a new one.
    const std::vector<std::uint8_t> old = MakeJpeg(40, 40);
    ASSERT_EQ(ref_.record->SetPicture(u"cover", 0, old.data(), static_cast<plat::ULONG>(old.size())), plat::S_OK);
    ASSERT_EQ(ref_.record->SetPicture(u"cover", 1, old.data(), static_cast<plat::ULONG>(old.size())), plat::S_OK);
  }
  plat::HRESULT Store(const std::vector<std::uint8_t>& bytes, const QImage* image = nullptr) {
    return StoreRecordPicture(ref_.record.Get(), settings_.get(), bytes.data(), static_cast<plat::UINT>(bytes.size()), image,
                              u"cover");
  }

  std::unique_ptr<CSettingsRecord> settings_;
};

std::pair<int, int> JpegSize(const std::vector<std::uint8_t>& bytes) {
  int w = 0, h = 0;
  EXPECT_TRUE(vlmimg::GetJpegSize(bytes.data(), bytes.size(), &w, &h));
  return {w, h};
}

TEST_F(RecordPictureTest, ThePictureGoesWhereTheSettingsSay) {
  // With files on, the whole picture goes to the file and at most a thumbnail to the record. The
  // longer side becomes 170: 400 x 300 gives 300 * 170 / 400 = 127.5, cut to 127. Both sides must
  // reach 200, so 150 x 300 gets no thumbnail and the call returns E_FAIL although the file has
  // been written. Below the size limit, or with files off, the record holds the whole picture and
  // there is no file.
  struct Case {
    const char* what;
    int coverInFiles, sizeLimitKb, leaveThumbs;
    int width, height;
    bool inFile;
    std::optional<std::pair<int, int>> thumbnail;  // the record's copy when it is a thumbnail
    plat::HRESULT result;
  } cases[] = {
      {"files, no thumbnails", 1, 0, 0, 400, 300, true, std::nullopt, plat::S_OK},
      {"files with a landscape thumbnail", 1, 0, 1, 400, 300, true, std::pair{170, 127}, plat::S_OK},
      {"files with a portrait thumbnail", 1, 0, 1, 300, 600, true, std::pair{85, 170}, plat::S_OK},
      {"a square of exactly 200", 1, 0, 1, 200, 200, true, std::pair{170, 170}, plat::S_OK},
      {"too small for a thumbnail", 1, 0, 1, 150, 300, true, std::nullopt, plat::E_FAIL},
      {"under the size limit stays in the record", 1, 1000, 1, 400, 300, false, std::nullopt, plat::S_OK},
      {"no files at all", 0, 0, 1, 400, 300, false, std::nullopt, plat::S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Put back for each case, so that both places hold something that the store must replace or
    // remove.
    StoreOldPicture();
    Imaging(c.coverInFiles, c.sizeLimitKb, c.leaveThumbs);
    const std::vector<std::uint8_t> picture = MakeJpeg(c.width, c.height);
    EXPECT_EQ(Store(picture), c.result);
    const auto file = FileCopy();
    const auto record = RecordCopy();
    if (c.inFile) {
      // The file has to hold the very bytes that were given, not a picture encoded anew.
      EXPECT_EQ(file, picture);
      if (c.thumbnail) {
        ASSERT_TRUE(record);
        EXPECT_EQ(JpegSize(*record), *c.thumbnail);
      } else {
        // No thumbnail written: the old one went with the old picture.
        EXPECT_EQ(record, std::nullopt);
      }
    } else {
      // The old cover file has to go when the new picture is kept in the record, or two different
      // covers would exist for one album.
      EXPECT_EQ(file, std::nullopt);
      EXPECT_EQ(record, picture);
    }
  }
}

TEST_F(RecordPictureTest, AThumbnailIsMadeFromTheGivenImage) {
  Imaging(1, 0, 1);
  // 500 x 250 shrinks to 170 x 85. A thumbnail taken from the 50 x 50 bytes would have been
  // refused.
  QImage image(500, 250, QImage::Format_RGB32);
  image.fill(Qt::red);
  // The bytes are too small for a thumbnail of their own: the image decides.
  EXPECT_EQ(Store(MakeJpeg(50, 50), &image), plat::S_OK);
  const auto record = RecordCopy();
  ASSERT_TRUE(record);
  EXPECT_EQ(JpegSize(*record), (std::pair{170, 85}));
  vlmimg::BITMAPINFO info{};
  vlmimg::DibBits bits = vlmimg::DecodeJpeg(record->data(), record->size(), &info);
  ASSERT_TRUE(bits);
  // Bottom-up B, G, R: a red picture stays red.
  EXPECT_LT(bits[0], 40);
  EXPECT_LT(bits[1], 40);
  // The limits leave room for JPEG losses; exact values of 0 and 255 cannot be expected after
  // encoding.
  EXPECT_GT(bits[2], 215);
}

TEST_F(RecordPictureTest, BytesThatAreNoJpegGiveNoThumbnailButStayStored) {
  Imaging(1, 0, 1);
  StoreOldPicture();
  const std::vector<std::uint8_t> garbage(3000, 0x5A);
  // The failure speaks of the thumbnail only. The bytes are in the file, and the old picture has
  // left the record, so the two places do not disagree.
  EXPECT_EQ(Store(garbage), plat::E_FAIL);
  EXPECT_EQ(FileCopy(), garbage);
  EXPECT_EQ(RecordCopy(), std::nullopt);
}

TEST_F(RecordPictureTest, TheThumbnailUsesTheHostsJpegQuality) {
  CLangEnabledApp app;
  app.SetRegistryKey("Halvorne");
  app.SetProfileName("Velmorin");
  // Restores the previous host even when an ASSERT leaves the test early. It is declared after
  // app, so it is destroyed first and no pointer to a dead app stays registered.
  struct HostScope {
    vlmimg::IHostApp* previous;
    explicit HostScope(vlmimg::IHostApp* app) : previous(GetHostApp()) { RegisterHostApp(app); }
    ~HostScope() { RegisterHostApp(previous); }
  } host(&app);
  Imaging(1, 0, 1);
  const std::vector<std::uint8_t> picture = MakeJpeg(800, 800);
  std::vector<std::size_t> sizes;
  // The sizes must come out in the order 10, 5000, 100: a value that is out of range acts as 80,
  // which lies between the other two.
  for (int quality : {10, 100, 5000}) {
    ASSERT_EQ(app.WriteProfileInt("Settings", "JpegQuality", quality), plat::TRUE);
    EXPECT_EQ(Store(picture), plat::S_OK);
    // A missing thumbnail counts as size 0, which fails the comparisons below instead of ending
    // the program.
    sizes.push_back(RecordCopy().value_or(std::vector<std::uint8_t>()).size());
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[2], sizes[1]);  // out of range counts as 80
  EXPECT_GT(sizes[2], sizes[0]);
}

TEST_F(RecordPictureTest, AFailedStoreIsTheResultAndChangesNothing) {
  StoreOldPicture();
  ASSERT_EQ(ref_.record->Save(), plat::S_OK);
  // The settings, the record and the catalog are released before the same catalog is opened again
  // as read-only.
  settings_.reset();
  ref_.record.Reset();
  db_.Reset();
  auto readOnly = OpenCatalog("catalog.tkb", plat::TRUE);
  ASSERT_EQ(readOnly->GetRecord(2, kAlbumId, 0, ref_.record.ReleaseAndGetAddressOf()), plat::S_OK);
  settings_ = std::make_unique<CSettingsRecord>(readOnly.Get(), plat::TRUE);
  // The old picture's file; a refused store must neither replace nor delete it.
  const auto before = FileCopy();
  const plat::HRESULT hr = Store(MakeJpeg(400, 300));
  EXPECT_TRUE(plat::FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(FileCopy(), before);
}

// With covers in files, a catalog whose name is too long for its "<stem>_covers" folder keeps the
// picture in the record (the store answers S_FALSE): whole, not replaced by its thumbnail.
TEST_F(RecordPictureTest, ACatalogWhoseCoversFolderCannotExistKeepsTheWholePictureInTheRecord) {
  // The objects from SetUp belong to the usual catalog and are replaced by ones for the long name.
  settings_.reset();
  ref_.record.Reset();
  // The file name fits with 249 + 4 = 253 bytes, but the folder needs 249 + 7 = 256, one more than
  // the 255 that common file systems allow for a name.
  db_ = NewCatalog(std::string(249, 'n') + ".tkb");  // 253 bytes
  ASSERT_TRUE(db_);
  ASSERT_EQ(db_->CreateRecord(2, kAlbumId, ref_.record.ReleaseAndGetAddressOf()), plat::S_OK);
  settings_ = std::make_unique<CSettingsRecord>(db_.Get(), plat::FALSE);
  Imaging(1, 0, 1);
  const std::vector<std::uint8_t> picture = MakeJpeg(400, 300);
  EXPECT_EQ(Store(picture), plat::S_OK);
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  // Asks the record directly: RecordCopy moves aside the cover file of the usual catalog, which is
  // not the one used here.
  ASSERT_EQ(ref_.record->GetPicture(u"cover", 0, &size, &bytes), plat::S_OK);
  const std::vector<std::uint8_t> stored(bytes, bytes + size);
  plat::CoTaskMemFree(bytes);
  EXPECT_EQ(stored, picture) << "the picture, not a thumbnail of " << JpegSize(stored).first << " px";
}

TEST_F(RecordPictureTest, ALargePictureInTheRecordAsksOnceFirst) {
  const vlmtest::EnglishLibrary english;
  const std::string text = plat::LoadString(kLargePictureInRecordPrompt);
  ASSERT_FALSE(text.empty());
  std::vector<std::pair<std::string, plat::UINT>> shown;
  // Notes each prompt and answers OK. It does not set dontShowAgain, so the count of one does not
  // come from a silenced prompt.
  PromptResponder previous = SetPromptResponder([&](CPromptDlg& dialog) {
    shown.emplace_back(dialog.message, dialog.type);
    return plat::IDOK;
  });
  // With files off, the picture goes into the record, the case in which the prompt about size
  // applies.
  Imaging(0, 0, 0);
  const std::vector<std::uint8_t> small = MakeJpeg(100, 100);
  // Guards the test's own premise: 65536 bytes is the largest size stored without asking, and the
  // large picture below has one byte more.
  ASSERT_LE(small.size(), 65536u);
  EXPECT_EQ(Store(small), plat::S_OK);
  EXPECT_TRUE(shown.empty());
  std::vector<std::uint8_t> large = MakeJpeg(100, 100);
  large.resize(65537, 0);  // JPEG readers stop at the end marker
  EXPECT_EQ(Store(large), plat::S_OK);
  // Put back before the checks, since the responder refers to the local list and an ASSERT could
  // leave the test early.
  SetPromptResponder(previous);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, text);
  // The mask keeps the icon bits of the type, so the check does not depend on the buttons.
  EXPECT_EQ(shown[0].second & 0xF0, plat::MB_ICONEXCLAMATION);
  EXPECT_EQ(RecordCopy(), large);
}

// A grey JPEG of the given size and level.
std::vector<std::uint8_t> GreyJpeg(int width, int height, plat::BYTE level) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // The padding bytes get the level too, which does no harm because they are not part of the
  // picture.
  const std::vector<plat::BYTE> bits(vlmimg::DibStride24(width) * std::size_t(height), level);
  vlmimg::MallocBytes jpeg;
  std::size_t size = 0;
  EXPECT_TRUE(vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &jpeg, &size, 90));
  return std::vector<std::uint8_t>(jpeg.get(), jpeg.get() + size);
}

// The mean of every channel of every pixel of a JPEG; -1 when it does not decode.
double MeanLevel(const std::vector<std::uint8_t>& jpeg) {
  vlmimg::BITMAPINFO info{};
  const vlmimg::DibBits bits = vlmimg::DecodeJpeg(jpeg.data(), jpeg.size(), &info);
  if (!bits) return -1;
  // Used as a row count, so the height must be positive, which in a DIB header means that the rows
  // are stored bottom-up.
  const int w = info.bmiHeader.biWidth, h = info.bmiHeader.biHeight;
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) sum += bits[std::size_t(y) * vlmimg::DibStride24(w) + std::size_t(x)];
  // Starting with 3.0 makes the whole product a double, so a large picture cannot overflow int.
  return sum / (3.0 * w * h);
}

// The thumbnail a record keeps of a large grey cover is as grey as the cover, whether the cover
// comes as JPEG bytes (the player's and the online lookup's store) or as the picture the cover
// page shows.
TEST_F(RecordPictureTest, TheThumbnailOfALargeGreyCoverKeepsItsGrey) {
  // Covers far larger than 170 pixels, where one thumbnail pixel stands for many: 3000 / 170 is
  // almost 18 in each direction. An error in adding up or averaging that many would shift the
  // grey.
  struct Case {
    int side;
    plat::BYTE level;
    bool asImage;
  } cases[] = {{3000, 128, false}, {3000, 200, false}, {1500, 128, false}, {3000, 128, true}, {2000, 60, true}};
  Imaging(1, 0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " px of " + std::to_string(c.level) + (c.asImage ? " as a picture" : " as JPEG"));
    const std::vector<std::uint8_t> bytes = GreyJpeg(c.side, c.side, c.level);
    QImage image;
    if (c.asImage) {
      image = QImage(c.side, c.side, QImage::Format_RGB32);
      image.fill(QColor(c.level, c.level, c.level));
    }
    // The JPEG bytes are handed over in both forms; with an image given, the thumbnail is made
    // from that instead.
    ASSERT_EQ(Store(bytes, c.asImage ? &image : nullptr), plat::S_OK);
    const auto thumbnail = RecordCopy();
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(JpegSize(*thumbnail), (std::pair{170, 170}));
    // Encoding and scaling may move the mean a little, so 1.5 levels of 255 are allowed.
    EXPECT_NEAR(MeanLevel(*thumbnail), c.level, 1.5);
  }
}

TEST(ThumbnailSizes, LongerSideBecomes170) {
  // A side of 199 is refused whichever side it is, and 200 is enough. Fractions are cut off, but a
  // side never falls below 1: 20000 x 200 gives 200 * 170 / 20000 = 1.7, so 1, and 100000 x 201
  // gives 0.34, which is raised to 1.
  struct Case {
    int w, h;
    bool made;
    int tw, th;
  } cases[] = {{400, 300, true, 170, 127}, {300, 400, true, 127, 170}, {200, 200, true, 170, 170},
               {199, 400, false, 0, 0},    {400, 199, false, 0, 0},     {20000, 200, true, 170, 1},
               {200, 20000, true, 1, 170}, {100000, 201, true, 170, 1}};
  for (const Case& c : cases) {
    int tw = 0, th = 0;
    EXPECT_EQ(ThumbnailSize(c.w, c.h, &tw, &th), c.made) << c.w << "x" << c.h;
    // The sizes are compared only when a thumbnail is made; after a refusal the test expects
    // nothing of them.
    if (c.made) {
      EXPECT_EQ(std::pair(tw, th), std::pair(c.tw, c.th)) << c.w << "x" << c.h;
    }
  }
}

}  // namespace
