// Record pictures: streams beside the buckets, files in the covers folder, and the caches they
// invalidate.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/engine_codes.h"
#include "engine/thumbnail_cache.h"
#include "engine/tk_database.h"
#include "engine_test_util.h"
#include "plat/com/oleauto.h"
#include "plat/com/vlm_codes.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace enginetest;
using tarvik::CTKDatabase;

// Each test gets a catalog path and the folder the database derives from it: the catalog's stem
// plus "_covers", beside the file. The fixture creates neither; NewCatalog makes the catalog, and
// the folder appears with the first picture stored as a file or when a test makes it by hand.
class PictureTest : public vlmtest::IsolatedTest {
 protected:
  std::filesystem::path file_ = env_.path("My.tkb");
  std::filesystem::path covers_ = env_.path("My_covers");
};

// The pointer is into the string, so it is valid only as long as the string is. A literal passed
// here makes a temporary that lives to the end of the full expression, which covers the SetPicture
// call it is an argument of.
const std::uint8_t* BytePointer(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Yields the picture's bytes, or the failing result as hex text in angle brackets such as
// "<80030002>", so one string comparison checks both outcomes. Flags 0 tries the stream first and
// then the file, flags 2 the file first and then the stream.
std::string Picture(CTKDatabase* db, std::uint32_t id, const std::string& name, std::uint32_t flags) {
  return PictureBytes(db, id, name, flags);
}

TEST_F(PictureTest, StreamPicturesAreNamedAfterNameAndId) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->SetPicture(2, 0x0012AB34, "cover", 0, BytePointer("JPEGDATA"), 8), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 0x0012AB34, "cover", 0), "JPEGDATA");
  std::uint32_t size = 0;
  // A null buffer asks for the size alone.
  EXPECT_EQ(db->GetPicture(2, 0x0012AB34, "cover", nullptr, &size, 0), plat::S_OK);
  EXPECT_EQ(size, 8u);
  db->Close(false);
  // The stream sits in the cd_data storage and its name is the picture name followed by the id as
  // eight upper-case hex digits.
  EXPECT_EQ(DumpCatalog(file_).at("cd_data/cover0012AB34"), "JPEGDATA");
}

TEST_F(PictureTest, CoversFolderFilesAndWhichOneIsPreferred) {
  auto db = NewCatalog(file_);
  EXPECT_EQ(db->CoversFolder(), covers_.string() + "/");
  // Flag 1 stores a file instead of a stream and creates the covers folder if it is not there yet.
  ASSERT_EQ(db->SetPicture(2, 0x0012AB34, "cover", 1, BytePointer("FILE"), 4), plat::S_OK);
  ASSERT_EQ(db->SetPicture(2, 0x0012AB34, "bandpic0", 1, BytePointer("BAND"), 4), plat::S_OK);
  // File names use lower-case hex. A "cover" file is named by the id alone, while another picture
  // puts its name before the id, so the two kinds cannot collide for one record.
  EXPECT_EQ(vlmtest::ReadFile(covers_ / "0012ab34.jpg"), "FILE");
  EXPECT_EQ(vlmtest::ReadFile(covers_ / "bandpic00012ab34.jpg"), "BAND");
  // Only the file: both flags find it.
  EXPECT_EQ(Picture(db.Get(), 0x0012AB34, "cover", 0), "FILE");
  // From here on both forms exist with different bytes, so the answer shows which one was read.
  ASSERT_EQ(db->SetPicture(2, 0x0012AB34, "cover", 0, BytePointer("STREAM"), 6), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 0x0012AB34, "cover", 0), "STREAM");
  EXPECT_EQ(Picture(db.Get(), 0x0012AB34, "cover", 2), "FILE");
  // An empty file does not count.
  vlmtest::WriteFile(covers_ / "0012ab34.jpg", "");
  EXPECT_EQ(Picture(db.Get(), 0x0012AB34, "cover", 2), "STREAM");
  // With neither a file nor a stream under the id, the read ends in STG_E_FILENOTFOUND,
  // 0x80030002.
  EXPECT_EQ(Picture(db.Get(), 0x0099AA00, "cover", 2), "<80030002>");
}

// A document asks every album for its cover inside one batch; without a covers folder each look
// could only fail. The folder found missing is not looked for again in that batch, but a cover
// file this object writes, and every later batch or single call, look again.
TEST_F(PictureTest, ACoversFolderFoundMissingInABatchIsLookedForAgainWhenItCanHaveAppeared) {
  auto db = NewCatalog(file_);
  // Writes past the database object, as another program would, so the object gets no hint that the
  // folder now exists.
  auto putByHand = [&](const char* file, const char* bytes) {
    std::filesystem::create_directories(covers_);
    vlmtest::WriteFile(covers_ / file, bytes);
  };
  // The error text is kept as the yardstick for "no picture"; the check below makes sure it is an
  // error and not picture bytes.
  const std::string none = Picture(db.Get(), 1, "cover", 0);
  ASSERT_EQ(none.front(), '<') << none;

  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), none);
  putByHand("00000001.jpg", "OTHER");
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), none) << "the batch took the folder as missing";
  // Storing a file for record 2 has to drop what the batch remembered about the folder, not just
  // about that record: the next line reads record 1, whose file was put there by hand.
  ASSERT_EQ(db->SetPicture(2, 2, "cover", 1, BytePointer("OWN"), 3), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), "OTHER") << "a cover file of the object's own";
  EXPECT_EQ(Picture(db.Get(), 2, "cover", 0), "OWN");
  ASSERT_EQ(db->EndBatch(), plat::S_OK);

  std::filesystem::remove_all(covers_);
  // This batch finds the folder missing and ends. If EndBatch left that finding in place, the
  // single read after it would miss the new file.
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), none);
  ASSERT_EQ(db->EndBatch(), plat::S_OK);
  putByHand("00000001.jpg", "AGAIN");
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), "AGAIN") << "a single call outside a batch";
  std::filesystem::remove_all(covers_);
  // A miss outside a batch must not be remembered either, or the batch begun below would start out
  // with a stale answer.
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), none);
  putByHand("00000001.jpg", "LATER");
  ASSERT_EQ(db->BeginBatch(), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 0), "LATER") << "the next batch";
  ASSERT_EQ(db->EndBatch(), plat::S_OK);
}

TEST_F(PictureTest, CoversFolderEntriesThatAreNoFilesOfTheFolderAreNotRead) {
  auto db = NewCatalog(file_);
  // Creates the folder and the one plain file in it, which is also the target of the link for
  // record 3.
  ASSERT_EQ(db->SetPicture(2, 1, "cover", 1, BytePointer("OWN"), 3), plat::S_OK);
  vlmtest::WriteFile(env_.path("secret.txt"), "SECRET");
  std::filesystem::create_symlink(env_.path("secret.txt"), covers_ / "00000002.jpg");
  std::filesystem::create_symlink(covers_ / "00000001.jpg", covers_ / "00000003.jpg");
  std::filesystem::create_symlink(env_.path("secret.txt"), covers_ / "bandpic000000004.jpg");
  // Opening a FIFO for reading waits for a writer, and none ever comes here, so a reader that
  // opens the entry in blocking mode would hang the test.
  ASSERT_EQ(::mkfifo((covers_ / "00000005.jpg").c_str(), 0600), 0);
  std::filesystem::create_directory(covers_ / "00000006.jpg");
  struct Case {
    const char* what;
    std::uint32_t id;
    const char* name;
  } cases[] = {
      {"a link that points out of the folder", 2, "cover"},
      {"a link to another cover of the folder", 3, "cover"},
      {"a band picture that is a link", 4, "bandpic0"},
      {"a FIFO (must not block)", 5, "cover"},
      {"a folder", 6, "cover"},
  };
  for (const Case& c : cases) {
    // With a stream stored as well, a read that prefers files must pass over the odd entry and
    // fall back, not fail.
    ASSERT_EQ(db->SetPicture(2, c.id, c.name, 0, BytePointer("STREAM"), 6), plat::S_OK) << c.what;
    EXPECT_EQ(Picture(db.Get(), c.id, c.name, 2), "STREAM") << c.what << ": the stored picture stands in";
    // Flag 4 removes the stream alone, so the read below has only the folder entry left to find
    // and must report no picture.
    ASSERT_EQ(db->DeletePicture(2, c.id, c.name, 4), plat::S_OK) << c.what;
    EXPECT_EQ(Picture(db.Get(), c.id, c.name, 0), "<80030002>") << c.what << ": no picture without the stream";
  }
  EXPECT_EQ(Picture(db.Get(), 1, "cover", 2), "OWN") << "a plain file of the folder is read";
}

TEST_F(PictureTest, DeletingPicturesByForm) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->SetPicture(2, 7, "cover", 0, BytePointer("S"), 1), plat::S_OK);
  ASSERT_EQ(db->SetPicture(2, 7, "cover", 1, BytePointer("F"), 1), plat::S_OK);
  // Only the stream goes, which the next read proves by returning the file's "F" although flags 0
  // prefers streams.
  EXPECT_EQ(db->DeletePicture(2, 7, "cover", 4), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 7, "cover", 0), "F");
  // Flags 0 takes the file too; that the stream is already gone is no error.
  EXPECT_EQ(db->DeletePicture(2, 7, "cover", 0), plat::S_OK);
  EXPECT_FALSE(std::filesystem::exists(covers_ / "00000007.jpg"));
  EXPECT_EQ(db->DeletePicture(2, 7, "cover", 8), plat::E_INVALIDARG);
}

TEST_F(PictureTest, DeletingARecordTakesItsCoverButNotItsBandPictureStream) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(SaveAlbum(db.Get(), 0x0A300001, "a"), plat::S_OK);
  ASSERT_EQ(db->SetPicture(2, 0x0A300001, "cover", 0, BytePointer("C"), 1), plat::S_OK);
  ASSERT_EQ(db->SetPicture(2, 0x0A300001, "bandpic0", 0, BytePointer("B"), 1), plat::S_OK);
  // The cover is stored in both forms, because deleting the record has to remove the stream and
  // the file.
  ASSERT_EQ(db->SetPicture(2, 0x0A300001, "cover", 1, BytePointer("F"), 1), plat::S_OK);
  ASSERT_EQ(db->DeleteRecord(0x0A300001u), plat::S_OK);
  EXPECT_FALSE(std::filesystem::exists(covers_ / "0a300001.jpg"));
  db->Close(false);
  const auto elements = DumpCatalog(file_);
  EXPECT_FALSE(elements.count("cd_data/cover0A300001"));
  EXPECT_EQ(elements.at("cd_data/bandpic00A300001"), "B");
}

TEST_F(PictureTest, ArgumentsAndErrors) {
  auto db = NewCatalog(file_);
  std::uint32_t size = 0;
  EXPECT_EQ(db->GetPicture(1, 7, "cover", nullptr, &size, 0), plat::E_INVALIDARG);
  // Flag 1 selects the file form when storing but is no valid flag for reading.
  EXPECT_EQ(db->GetPicture(2, 7, "cover", nullptr, &size, 1), plat::E_INVALIDARG);
  EXPECT_EQ(db->SetPicture(1, 7, "cover", 0, BytePointer("x"), 1), plat::E_INVALIDARG);
  // Null data is refused when the size is not zero. Zero bytes can be stored, as the next call
  // shows, but reading that picture back gives an error of its own instead of an empty success.
  EXPECT_EQ(db->SetPicture(2, 7, "cover", 0, nullptr, 5), plat::E_INVALIDARG);
  ASSERT_EQ(db->SetPicture(2, 7, "cover", 0, BytePointer(""), 0), plat::S_OK);
  EXPECT_EQ(Picture(db.Get(), 7, "cover", 0), "<81110086>");
  // A covers folder that cannot be made.
  vlmtest::WriteFile(covers_, "a file in the way");
  // A plain file holds the folder's name. The folder could exist in principle, so the store fails
  // and does not turn to the record.
  EXPECT_EQ(db->SetPicture(2, 7, "cover", 1, BytePointer("x"), 1), tarvik::kPictureFileFailed);
}

// "<stem>_covers" of a catalog named with 253 to 255 bytes passes the 255 bytes a file name may
// have: its covers folder can never exist, and a picture stored into it is kept in the record,
// which every read of the picture finds. A folder that merely cannot be made still fails.
TEST_F(PictureTest, ACatalogWhoseCoversFolderCannotExistKeepsItsPicturesInTheRecord) {
  // The lengths count the whole file name with ".tkb". The stem is 4 bytes shorter and "_covers"
  // adds 7, so 253 gives a folder name of 256 bytes and 255 gives 258. A name of 252 bytes would
  // still fit with exactly 255.
  for (const std::size_t length : {253u, 255u}) {
    const std::filesystem::path file = env_.path(std::string(length - 4, 'n') + ".tkb");
    auto db = NewCatalog(file);
    ASSERT_TRUE(db) << length;
    // The result is a code of its own, not S_OK, so the caller can tell that the file it asked for
    // became a stream.
    EXPECT_EQ(db->SetPicture(2, 7, "cover", 1, BytePointer("FILE"), 4), tarvik::kPictureKeptInRecord) << length;
    EXPECT_EQ(db->SetPicture(2, 7, "bandpic0", 1, BytePointer("BAND"), 4), tarvik::kPictureKeptInRecord) << length;
    EXPECT_EQ(Picture(db.Get(), 7, "cover", 2), "FILE") << length << ": the covers folder is read first";
    EXPECT_EQ(Picture(db.Get(), 7, "cover", 0), "FILE") << length;
    EXPECT_EQ(Picture(db.Get(), 7, "bandpic0", 2), "BAND") << length;
    db->Close(false);
    // The picture kept in the record uses the ordinary stream name, so it is indistinguishable
    // from one stored with flags 0.
    EXPECT_EQ(DumpCatalog(file).at("cd_data/cover00000007"), "FILE") << length;
  }
}

TEST_F(PictureTest, ReadOnlyCatalog) {
  auto db = NewCatalog(file_);
  ASSERT_EQ(db->SetPicture(2, 7, "cover", 0, BytePointer("S"), 1), plat::S_OK);
  db->Close(false);
  auto ro = OpenCatalog(file_, true);
  // Storing and deleting refuse a read-only catalog with different codes; callers that test for
  // one must not expect it from the other.
  EXPECT_EQ(ro->SetPicture(2, 7, "cover", 0, BytePointer("x"), 1), plat::VLM_E_READ_ONLY_DATABASE);
  EXPECT_EQ(ro->DeletePicture(2, 7, "cover", 4), plat::STG_E_ACCESSDENIED);
  EXPECT_EQ(Picture(ro.Get(), 7, "cover", 0), "S");
}

TEST_F(PictureTest, ThumbnailCachesPerSizeAndTheirInvalidation) {
  auto db = NewCatalog(file_);
  tarvik::CThumbnailCache* small = db->AcquireThumbnailCache(64);
  // Caches are shared by edge length: a second request for 64 returns the same object and adds a
  // reference, so each acquire needs its own release.
  EXPECT_EQ(db->AcquireThumbnailCache(64), small);
  EXPECT_EQ(small->m_refs, 2);
  // A remembered miss would hide a picture stored later, so SetPicture has to set the record's
  // entry back to unknown in caches that are in use.
  small->MarkMissing(7);
  ASSERT_EQ(small->Lookup(7), tarvik::CThumbnailCache::kMissing);
  ASSERT_EQ(db->SetPicture(2, 7, "cover", 0, BytePointer("S"), 1), plat::S_OK);
  EXPECT_EQ(small->Lookup(7), tarvik::CThumbnailCache::kUnknown);
  db->ReleaseThumbnailCache(small);
  db->ReleaseThumbnailCache(small);
  // The count is read after the last release, so the test relies on the database keeping a cache
  // object whose count has dropped to zero.
  EXPECT_EQ(small->m_refs, 0);
  tarvik::CThumbnailCache* large = db->AcquireThumbnailCache(128);
  EXPECT_EQ(large->Edge(), 128);
  EXPECT_EQ(large->m_refs, 1);
  db->ReleaseThumbnailCache(large);
}

}  // namespace
