// Synchronisation writers on real catalogs: chunk files and their folder, the full and the
// incremental choice of albums, deletions, covers, pending online ids, damaged records; and whole
// synchronisations against the scripted collection service, with a failure in the middle.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <csignal>
#include <functional>
#include <set>

#include "catalog_fixture.h"
#include "collection_server.h"
#include "collection_test_support.h"
#include "plat/bytes.h"
#include "plat/storage/storage.h"
#include "plat/xml/xml.h"
#include "vlmapi/service_requests.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/sync_writers.h"

namespace {

using namespace vlmapi;
using colltest::AlbumSpec;
using colltest::TrackSpec;

using colltest::kOnlineIdField;
constexpr plat::DWORD kTitle = 0x062B99E2;
using colltest::kCommentField;

// An album big enough that a few of them fill a 20 KB chunk.
AlbumSpec BigAlbum(plat::DWORD id, const std::string& title) {
  // The comment texts alone come to 12 x 120 = 1440 bytes an album, so 30 albums carry 43200 bytes
  // before titles and markup, more than two 20 KB chunks (40960) hold. Tests that count chunks
  // depend on this size.
  AlbumSpec spec{.id = id, .artist = "Artist " + title, .title = title, .format = "CD"};
  // The comment letter follows the track number, from 'b' for track 1 to 'm' for track 12.
  for (int t = 1; t <= 12; ++t)
    spec.tracks.push_back(TrackSpec{.title = title + " track " + std::to_string(t), .frames = 4500 * 4,
                                    .texts = {{kCommentField, std::string(120, 'a' + t % 26)}}});
  return spec;
}

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  plat::StoreLe32(reinterpret_cast<std::uint8_t*>(s.data()), v);
  return s;
}
// Low byte first. The braces pick the initializer-list constructor, so a zero byte is kept as a
// character: 8 becomes 08 00 and 0x2011 becomes 11 20.
std::string Le16(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// A record of text fields in the engine's stored form (type 8: an archive string).
std::string TextRecord(const std::vector<std::pair<plat::DWORD, std::string>>& fields) {
  // Layout: a field count, then for each field its code, the type 8, a length and the text. The
  // length is one byte, so texts must stay short. A single field "first" takes 4 + 4 + 2 + 1 + 5 =
  // 16 bytes.
  std::string bytes = Le32(static_cast<std::uint32_t>(fields.size()));
  for (const auto& [code, text] : fields) bytes += Le32(code) + Le16(8) + static_cast<char>(text.size()) + text;
  return bytes;
}

// Writers receive pointers to files_ and covers_ and leave their results there; the helpers below
// read those lists back from disk. A test that runs several writers and inspects each result has
// to empty the lists in between.
class CollectionSyncTest : public apitest::CatalogTest {
 protected:
  // The base class goes first because NewCatalog and env_ belong to it. The temp folder must exist
  // before a writer is given its path.
  void SetUp() override {
    CatalogTest::SetUp();
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
    temp_ = env_.path("sync-temp").string();
    std::filesystem::create_directories(temp_);
  }
  // The generated files are deleted while the lists still name them, and before the base class
  // takes its environment down.
  void TearDown() override {
    DeleteSyncFiles(files_, covers_);
    CatalogTest::TearDown();
  }

  void Put(const AlbumSpec& spec) { colltest::PutAlbum(db_.Get(), spec); }

  // The documents of a writer's run, parsed; every one must be well-formed on its own.
  std::vector<plat::XmlDocument> Documents() {
    std::vector<plat::XmlDocument> docs;
    // Documents come back in the order of files_, so docs.front() is the first chunk. A malformed
    // chunk fails the test but still takes its place in the result.
    for (const std::string& file : files_) {
      const std::string text = colltest::ReadFile(file);
      std::string why;
      EXPECT_TRUE(vlmtest::IsWellFormedXml(text, &why)) << file << ": " << why;
      docs.emplace_back();
      EXPECT_EQ(docs.back().LoadXml(text), plat::XmlLoadStatus::Ok);
    }
    return docs;
  }
  // Gathers the ID attributes over all chunks, so a test need not know which chunk an album landed
  // in. Duplicates are kept: an album sent twice raises the count. Each call reads and parses the
  // files again.
  std::vector<std::string> Ids(const std::string& xpath) {
    std::vector<std::string> ids;
    for (const auto& doc : Documents())
      for (const auto& node : doc.SelectNodes(xpath)) ids.push_back(node.Attribute("ID"));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::vector<std::string> CatalogOnlineIds() {
    // The loop below runs up to total, so a catalog checked here must stay within these 1024
    // slots.
    std::vector<plat::DWORD> ids(1024);
    plat::DWORD total = 0;
    EXPECT_EQ(db_->ListIds(2, 0, static_cast<plat::DWORD>(ids.size()), ids.data(), &total), plat::S_OK);
    std::vector<std::string> out;
    // An album that has no online id yet contributes an empty string, which callers use to tell
    // that nothing was committed.
    for (plat::DWORD i = 0; i < total; ++i) out.push_back(colltest::ReadText(db_.Get(), ids[i], kOnlineIdField));
    std::sort(out.begin(), out.end());
    return out;
  }
  // One row of the service's album list. With the defaults the service reports modification value
  // 0 and no cover hash. snprintf cuts a text that is too long for its field and keeps it
  // terminated.
  ServerAlbumEntry Entry(const std::string& id, plat::DWORD modified = 0, const std::string& hash = "") {
    ServerAlbumEntry e;
    std::snprintf(e.id, sizeof e.id, "%s", id.c_str());
    std::snprintf(e.coverHash, sizeof e.coverHash, "%s", hash.c_str());
    e.modified = modified;
    return e;
  }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  colltest::ProfileHost host_;
  std::string temp_;
  // Paths of the chunks in the order they are to be sent; Deliver in the derived fixture follows
  // this order.
  std::vector<std::string> files_;
  SyncCoverList covers_;
};

TEST_F(CollectionSyncTest, ChunkSizesComeFromTheProfileWithinTheirRange) {
  const struct {
    int profile;
    // A value outside the range falls back to 64 instead of moving to the nearest bound: 10 does
    // not become 20, and 500 does not become 200. Both bounds, 20 and 200, are accepted as they
    // are.
    int expected;
  } cases[] = {{10, 64}, {500, 64}, {20, 20}, {200, 200}};
  for (const auto& c : cases) {
    host_.SetServiceInt(kUploadChunkSizeValue, c.profile);
    CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
    EXPECT_EQ(writer.ChunkSizeKb(), c.expected) << c.profile;
  }
}

TEST_F(CollectionSyncTest, ChunksAreCompleteDocumentsInAPrivateFolder) {
  host_.SetServiceInt(kUploadChunkSizeValue, 20);
  for (plat::DWORD i = 1; i <= 30; ++i) Put(BigAlbum(0x0A300000 + i, "Album " + std::to_string(i)));
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
  ASSERT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
  ASSERT_EQ(writer.RunResult(), plat::S_OK);
  ASSERT_GE(files_.size(), 3u);
  // Together the chunks hold each of the 30 albums once; the split neither drops nor repeats one
  // at a chunk boundary.
  EXPECT_EQ(Ids("//Added/Album").size(), 30u);
  struct stat folder {};
  ASSERT_EQ(::stat(writer.FilesFolder().c_str(), &folder), 0);
  // The mask removes the file type bits from st_mode and leaves the permissions: full access for
  // the owner, none for anyone else.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::filesystem::path path(files_[i]);
    EXPECT_EQ(path.parent_path().string(), writer.FilesFolder());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(path.filename().string().rfind("vlm", 0), 0u);
    struct stat file {};
    ASSERT_EQ(::stat(files_[i].c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0077, 0u) << "nobody else reads a chunk";
    // A chunk closes once it has reached the size, so each but the last is just above it.
    if (i + 1 < files_.size()) {
      EXPECT_GE(file.st_size, 20 * 1024) << i;
    }
    // The 16 KB of slack is room for the one album that carries a chunk past its 20 KB, so a chunk
    // must stay under 36864 bytes.
    EXPECT_LT(file.st_size, 20 * 1024 + 16 * 1024) << i;
  }
}

// Files may grow to this many bytes while it lives (writes beyond fail with EFBIG, not a signal).
class ChunkFileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is lowered, because its default action would end the test
  // process at the first oversized write.
  explicit ChunkFileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise the
    // soft one again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undone in reverse order: the old limit is back before the signal can act again.
  ~ChunkFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the limit and the handler a second time, possibly while another object
  // still relies on them.
  ChunkFileSizeLimit(const ChunkFileSizeLimit&) = delete;
  ChunkFileSizeLimit& operator=(const ChunkFileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

// A chunk is written in large pieces, most of it when it is closed: bytes that cannot be written
// then (a full disk) make the run fail, whether the chunk was the last or one before it, so no
// caller sends a cut document as a complete one.
TEST_F(CollectionSyncTest, AChunkThatCannotBeWrittenWholeFailsTheRun) {
  // The 200-byte limit is below the 1440 bytes of comment text in a single album, so even the
  // smallest run is cut. The 10 KB limit is half a chunk, so with 30 albums the first chunk
  // already fails, well before the last.
  const struct {
    const char* what;
    int albums;
    rlim_t limit;
  } cases[] = {
      {"one small chunk, cut at its close", 1, 200},
      {"a chunk cut before the next one starts", 30, 10 * 1024},
  };
  host_.SetServiceInt(kUploadChunkSizeValue, 20);
  for (const auto& c : cases) {
    // Each case gets a catalog file of its own, so the second holds its 30 albums and nothing from
    // the first.
    db_ = NewCatalog(std::string("limit") + std::to_string(c.albums) + ".tkb");
    for (int i = 1; i <= c.albums; ++i) Put(BigAlbum(0x0A300000 + i, "Album " + std::to_string(i)));
    CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
    {
      // The limit applies to the whole process, so it covers just the writer's run and is gone
      // before the result is examined.
      const ChunkFileSizeLimit limit(c.limit);
      // The return value is 1 here although the run fails. Callers must look at RunResult() before
      // they send anything.
      EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1) << c.what;
    }
    EXPECT_TRUE(plat::FAILED(writer.RunResult())) << c.what << std::hex << " " << writer.RunResult();
  }
  // Without the limit the same catalog goes out.
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
  // db_ is still the 30-album catalog of the last case.
  EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
  EXPECT_EQ(writer.RunResult(), plat::S_OK);
}

TEST_F(CollectionSyncTest, AFullSyncWithoutAServiceListAddsEveryAlbumAndDeletesNothing) {
  for (plat::DWORD i = 1; i <= 3; ++i) Put(AlbumSpec{.id = 0x0A300000 + i, .artist = "A", .title = std::to_string(i)});
  // No list and an empty list must give the same result. The second pass is the harder one: its
  // albums already hold the ids committed in the first, and they still have to go out as added
  // because the service knows none of them.
  for (bool emptyList : {false, true}) {
    ServerAlbumList list;
    CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), emptyList ? &list : nullptr);
    writer.WriteCollectionXml(nullptr, 0);
    writer.CommitOnlineIds();
    EXPECT_EQ(Ids("//Added/Album").size(), 3u);
    EXPECT_EQ(Ids("//Deleted/Album").size(), 0u);
    DeleteSyncFiles(files_, covers_);
    // The paths have to go as well as the files, or Documents() would try to read deleted chunks
    // in the next pass.
    files_.clear();
  }
}

TEST_F(CollectionSyncTest, TheServiceListDecidesAddedUpdatedUnchangedAndDeleted) {
  Put(AlbumSpec{.id = 0x0A300001, .artist = "A", .title = "New"});
  Put(AlbumSpec{.id = 0x0A300002, .artist = "A", .title = "Changed", .onlineId = "00000000000000C2"});
  Put(AlbumSpec{.id = 0x0A300003, .artist = "A", .title = "Same", .onlineId = "00000000000000C3"});
  // Reads the catalog's own modification value for an album, so that a list entry can be made to
  // match it exactly.
  const auto modified = [&](plat::DWORD id) {
    return static_cast<plat::DWORD>(colltest::ReadInt(db_.Get(), id, 0x7EFE5974));
  };
  // DD has no album in the catalog and is deleted. C2 has one, but its modification value 1
  // differs, so it is updated. C3 carries the catalog's own value and appears nowhere. The album
  // without an online id has no entry and is added.
  ServerAlbumList list{Entry("00000000000000DD"), Entry("00000000000000C2", 1),
                       Entry("00000000000000C3", modified(0x0A300003), std::string(32, 'a'))};
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), &list);
  writer.WriteCollectionXml(nullptr, 0);
  // Only the count can be checked, since the new album gets its id during the run.
  EXPECT_EQ(Ids("//Added/Album").size(), 1u);
  EXPECT_EQ(Ids("//Updated/Album"), (std::vector<std::string>{"00000000000000C2"}));
  EXPECT_EQ(Ids("//Deleted/Album"), (std::vector<std::string>{"00000000000000DD"}));
  EXPECT_TRUE(covers_.empty());
}

TEST_F(CollectionSyncTest, AnUnchangedAlbumWithoutCoverOnTheServiceSendsItsCoverAlone) {
  AlbumSpec spec{.id = 0x0A300001, .artist = "A", .title = "Pictured", .onlineId = "00000000000000C1"};
  spec.cover = colltest::MakeJpeg(400, 300);
  Put(spec);
  const auto modified = static_cast<plat::DWORD>(colltest::ReadInt(db_.Get(), 0x0A300001, 0x7EFE5974));
  // Entry() uses 0 when no value is given, so a zero here would make the match below meaningless.
  ASSERT_NE(modified, 0u);
  // Id and modification value match, which makes the album unchanged; the hash stays empty, which
  // tells the writer that the service has no cover for it.
  ServerAlbumList list{Entry("00000000000000C1", modified)};
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), &list);
  writer.WriteCollectionXml(nullptr, 0);
  EXPECT_TRUE(Ids("//Album").empty()) << "the album itself is unchanged";
  ASSERT_EQ(covers_.size(), 1u);
  EXPECT_EQ(covers_[0].onlineId, "00000000000000C1");
  const std::string bytes = colltest::ReadFile(covers_[0].path);
  const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  // The cover is scaled to fit 160 pixels: 400x300 times 0.4 gives 160x120.
  EXPECT_EQ(image.size(), QSize(160, 120));
}

TEST_F(CollectionSyncTest, AWrittenAlbumsCoverHashIsTheHashOfItsCoverFile) {
  // Larger images shrink to 160 pixels in width and smaller ones are not enlarged. In the last
  // case the height is 20 x 160 / 161 = 19.9, which is cut to 19, not rounded to 20.
  const struct {
    int width, height, fileWidth, fileHeight;
  } cases[] = {{400, 300, 160, 120}, {150, 150, 150, 150}, {161, 20, 160, 19}};
  plat::DWORD id = 0x0A300001;
  for (const auto& c : cases) {
    // The title doubles as the key that finds the album again in the document, because its online
    // id is not known beforehand.
    AlbumSpec spec{.id = id++, .artist = "A", .title = std::to_string(c.width) + "x" + std::to_string(c.height)};
    spec.cover = colltest::MakeJpeg(c.width, c.height);
    Put(spec);
  }
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
  writer.WriteCollectionXml(nullptr, 0);
  ASSERT_EQ(covers_.size(), 3u);
  const auto docs = Documents();
  for (const auto& c : cases) {
    const std::string title = std::to_string(c.width) + "x" + std::to_string(c.height);
    const auto album = docs.front().SelectSingleNode("//Album[Title='" + title + "']");
    ASSERT_TRUE(album) << title;
    const std::string albumId = album.Attribute("ID");
    const auto cover = std::find_if(covers_.begin(), covers_.end(), [&](const SyncCoverFile& f) { return f.onlineId == albumId; });
    ASSERT_NE(cover, covers_.end()) << title;
    const std::string bytes = colltest::ReadFile(cover->path);
    // The hash covers the bytes of the scaled file that is uploaded, not those of the picture
    // stored in the catalog.
    EXPECT_EQ(album.SelectSingleNode("Artwork").Attribute("Hash"), vlmtest::Md5Hex(bytes)) << title;
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    EXPECT_EQ(image.size(), QSize(c.fileWidth, c.fileHeight)) << title;
  }
}

// A full-sync writer whose first cover file cannot be written: a folder stands where its bytes go.
class FirstCoverUnwritable : public CFullSyncWriter {
 public:
  using CFullSyncWriter::CFullSyncWriter;
  // The base class registers the cover and chooses its path; a folder of the same name then takes
  // that place, so writing the bytes there fails later. This works because the path is filled
  // after AddCover returns. Only the first cover that is accepted is spoiled, and its id is kept
  // for the test.
  plat::BOOL AddCover(const CRecordRef& record, const char* onlineId, const char* hash, std::string* file) override {
    const plat::BOOL added = CFullSyncWriter::AddCover(record, onlineId, hash, file);
    if (added && !spoiled_) {
      spoiled_ = true;
      std::filesystem::remove(*file);
      std::filesystem::create_directory(*file);
      spoiledId_ = onlineId;
    }
    return added;
  }
  const std::string& SpoiledId() const { return spoiledId_; }

 private:
  bool spoiled_ = false;
  std::string spoiledId_;
};

TEST_F(CollectionSyncTest, ACoverThatCannotBeWrittenLeavesTheUploadAndTheAlbumsHash) {
  for (plat::DWORD i = 1; i <= 2; ++i) {
    AlbumSpec spec{.id = 0x0A300000 + i, .artist = "A", .title = "Pictured " + std::to_string(i)};
    spec.cover = colltest::MakeJpeg(200, 100);
    Put(spec);
  }
  FirstCoverUnwritable writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
  writer.WriteCollectionXml(nullptr, 0);
  // A lost cover does not fail the run, unlike a chunk that cannot be written.
  ASSERT_EQ(writer.RunResult(), plat::S_OK);
  ASSERT_FALSE(writer.SpoiledId().empty());
  ASSERT_EQ(covers_.size(), 1u) << "only the cover that was written is to be uploaded";
  EXPECT_NE(covers_[0].onlineId, writer.SpoiledId());
  EXPECT_FALSE(colltest::ReadFile(covers_[0].path).empty());
  const auto docs = Documents();
  ASSERT_EQ(docs.size(), 1u);
  const auto spoiled = docs[0].SelectSingleNode("//Album[@ID='" + writer.SpoiledId() + "']");
  ASSERT_TRUE(spoiled);
  // Holds both when the Artwork element is absent and when it is there without a hash.
  EXPECT_TRUE(spoiled.SelectNodes("Artwork[@Hash]").empty()) << "no hash for a cover that never comes";
  const auto sent = docs[0].SelectSingleNode("//Album[@ID='" + covers_[0].onlineId + "']");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent.SelectSingleNode("Artwork").Attribute("Hash"), vlmtest::Md5Hex(colltest::ReadFile(covers_[0].path)));
  std::vector<std::string> left;
  // The folder must hold just what the lists name, here one chunk and one cover; the folder put in
  // place of the spoiled cover would make a third entry.
  for (const auto& entry : std::filesystem::directory_iterator(writer.FilesFolder())) left.push_back(entry.path());
  EXPECT_EQ(left.size(), files_.size() + covers_.size()) << "the unwritten file is gone";
}

TEST_F(CollectionSyncTest, NewOnlineIdsWaitForTheCallersCommit) {
  Put(AlbumSpec{.id = 0x0A300001, .artist = "A", .title = "One"});
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), nullptr);
  writer.WriteCollectionXml(nullptr, 0);
  const std::vector<std::string> sent = Ids("//Added/Album");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0A300001, kOnlineIdField), "") << "nothing changes before delivery";
  EXPECT_EQ(writer.CommitOnlineIds(), plat::S_OK);
  EXPECT_EQ(colltest::ReadText(db_.Get(), 0x0A300001, kOnlineIdField), sent[0]);
  // Committed ids leave the pending list, so a second commit has nothing left to store.
  EXPECT_TRUE(writer.PendingOnlineIds().empty());
}

TEST_F(CollectionSyncTest, ADamagedRecordNeverMakesTheServiceDeleteAnAlbum) {
  // Three albums in one bucket, the middle one damaged; the service holds all three and one that
  // is really gone.
  db_->Close();
  // The catalog is created for its structure and closed at once, because the storage is opened
  // exclusively below.
  apitest::CatalogTest::NewCatalog("damaged.tkb")->Close();
  // Starts like a TextRecord with one field, but has type 0x2011 where the text fields have 8, and
  // the large number after it is followed by only four bytes of data.
  const std::string damaged = Le32(1) + Le32(0x11) + Le16(0x2011) + Le32(0x00FFFFFF) + "junk";
  const auto entry = [](plat::DWORD id) { return Le32(id) + Le32(1) + Le32(0) + Le32(0); };
  // The header and count take 8 bytes and the three 16-byte entries 48, so the first record starts
  // at byte 56. The records follow in the order of their entries, with the damaged one between two
  // good ones.
  const std::string bucket = Le32(0x19599197) + Le32(3) + entry(0x0A300001) + entry(0x0A300002) + entry(0x0A300003) +
                             TextRecord({{kTitle, "first"}, {kOnlineIdField, "00000000000000A1"}}) + damaged +
                             TextRecord({{kTitle, "third"}, {kOnlineIdField, "00000000000000A3"}});
  {
    plat::ComPtr<plat::IStorage> root;
    ASSERT_EQ(plat::StgOpenStorage(env_.path("damaged.tkb").string(), plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE,
                                   root.ReleaseAndGetAddressOf()),
              plat::S_OK);
    plat::ComPtr<plat::IStorage> data;
    ASSERT_EQ(root->OpenStorage(u"cd_data", nullptr, plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                data.ReleaseAndGetAddressOf()),
              plat::S_OK);
    plat::ComPtr<plat::IStream> stream;
    ASSERT_EQ(data->CreateStream(u"0A3-", plat::STGM_CREATE | plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE, 0, 0,
                                 stream.ReleaseAndGetAddressOf()),
              plat::S_OK);
    plat::ULONG written = 0;
    ASSERT_EQ(stream->Write(bucket.data(), static_cast<plat::ULONG>(bucket.size()), &written), plat::S_OK);
    // The stream and its parent storage are released before the root commits, and the root itself
    // goes at the end of the block, so the catalog can then be opened again.
    stream.Reset();
    data.Reset();
    ASSERT_EQ(root->Commit(0), plat::S_OK);
  }
  db_ = OpenCatalog("damaged.tkb");

  // A2 belongs to the damaged record and DD to no record at all. The writer cannot read the id in
  // the damaged one, so it cannot tell the two apart and must delete neither.
  ServerAlbumList list{Entry("00000000000000A1"), Entry("00000000000000A2"), Entry("00000000000000A3"),
                       Entry("00000000000000DD")};
  CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), &list);
  writer.WriteCollectionXml(nullptr, 0);
  EXPECT_EQ(writer.RunResult(), plat::S_OK);
  EXPECT_GE(writer.UnreadableRecords(), 1);
  EXPECT_TRUE(Ids("//Deleted/Album").empty());
  EXPECT_TRUE(Ids("//Added/Album").empty()) << "the readable albums are known to the service";
  for (const ServerAlbumEntry& e : list) {
    const bool readable = std::string(e.id) == "00000000000000A1" || std::string(e.id) == "00000000000000A3";
    // The writer marks the entries it matched to an album. A2 and DD both stay unmarked, and still
    // no deletion is sent for them.
    EXPECT_EQ(e.seen != 0, readable) << e.id;
  }
}

TEST_F(CollectionSyncTest, TheIncrementalWriterSendsNewStampedAndDeletedAlbums) {
  CSettingsRecord settings(db_.Get(), plat::FALSE);
  ServiceSyncState state;
  AssignServiceText(&state.key, "K1");
  state.Save(&settings);
  settings.Close();
  // Saved while the key is K1: this album carries the stamp K1, the later ones K2.
  Put(AlbumSpec{.id = 0x0A300001, .artist = "A", .title = "Stamped", .onlineId = "00000000000000B1"});
  AssignServiceText(&state.key, "K2");
  state.Save(&settings);
  settings.Close();
  Put(AlbumSpec{.id = 0x0A300002, .artist = "A", .title = "Back", .onlineId = "00000000000000B2"});
  Put(AlbumSpec{.id = 0x0A300003, .artist = "A", .title = "Brand new"});
  Put(AlbumSpec{.id = 0x0A300004, .artist = "A", .title = "Quiet", .onlineId = "00000000000000B4"});

  // The token names the stamp to send: "Stamped" carries K1 and goes out, while "Quiet" carries K2
  // and stays behind.
  AssignServiceText(&state.token, "K1");
  const std::string back = "00000000000000B2";
  const std::string gone = "00000000000000B9";
  // B2 is noted as deleted but is in the catalog again, so it is sent as updated although its
  // stamp is K2. B9 has no album and is sent as a deletion.
  state.AddDeleted(&back);
  state.AddDeleted(&gone);
  CChangesSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), &state);
  writer.WriteCollectionXml(nullptr, 0);
  ASSERT_EQ(writer.RunResult(), plat::S_OK);
  EXPECT_EQ(Ids("//Added/Album").size(), 1u);
  EXPECT_EQ(Ids("//Updated/Album"), (std::vector<std::string>{"00000000000000B1", "00000000000000B2"}));
  EXPECT_EQ(Ids("//Deleted/Album"), (std::vector<std::string>{gone}));
  // The writer changes the state it was given: B2 is struck from the list, while B9 stays until
  // the caller clears it after delivery.
  EXPECT_EQ(state.deleted, (std::vector<std::string>{gone})) << "an album found again is no longer deleted";
}


// The catalog program's side of a synchronisation, against the scripted service: list (for a full
// run), write, deliver every chunk and cover, and only then commit the ids and move the state on.
class ServiceSyncTest : public CollectionSyncTest {
 protected:
  void SetUp() override {
    CollectionSyncTest::SetUp();
    ASSERT_GT(SetServiceHost(server_.Host().c_str()), 0);
    ServiceLimits limits;
    // Five seconds keep a request that gets no answer from holding up the test run.
    limits.connectTimeoutMs = 5000;
    limits.idleTimeoutMs = 5000;
    SetServiceLimits(limits);
    // The key every change from now on is stamped with.
    CSettingsRecord settings(db_.Get(), plat::FALSE);
    // The stored state is loaded first, so saving it again changes nothing but the key.
    state_.Load(&settings);
    AssignServiceText(&state_.key, "K1");
    state_.Save(&settings);
  }
  void TearDown() override {
    // The host setting outlives the fixture, so it is reset before the next test runs.
    SetServiceHost(nullptr);
    CollectionSyncTest::TearDown();
  }

  // Sends every chunk, then the covers; `beforePut` runs before chunk i is sent. 0 or the failure.
  plat::HRESULT Deliver(const std::function<void(std::size_t)>& beforePut = {}) {
    // Stops at the first failure: later chunks and the covers are then not sent, while the chunks
    // before it have already reached the service.
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (beforePut) beforePut(i);
      ServiceRequestExtra extra;
      extra.payloadPath = &files_[i];
      const plat::HRESULT hr = PostServiceRequest("put", nullptr, nullptr, nullptr, "Velmorin test", nullptr, &extra);
      if (hr != 0) return hr;
    }
    if (covers_.empty()) return 0;
    std::vector<std::string> bytes;
    ServiceCoverArray covers;
    // All files are read before any pointer is taken. Filling both lists in one loop could move
    // the strings while covers already points into them.
    for (const SyncCoverFile& file : covers_) bytes.push_back(colltest::ReadFile(file.path));
    for (std::size_t i = 0; i < covers_.size(); ++i) {
      covers.push_back({reinterpret_cast<const plat::BYTE*>(bytes[i].data()), static_cast<plat::DWORD>(bytes[i].size()),
                        covers_[i].onlineId});
    }
    ServiceRequestExtra extra;
    extra.covers = &covers;
    return PostServiceRequestWithCovers("cover", nullptr, nullptr, nullptr, "Velmorin test", nullptr, &extra);
  }
  // Called after failed runs as well, so that the next run does not send old chunks along with its
  // own.
  void Forget() {
    DeleteSyncFiles(files_, covers_);
    files_.clear();
    covers_.clear();
  }
  // After a delivered run: changes from now on count for the next one.
  void MoveStateOn(const std::string& nextKey) {
    CSettingsRecord settings(db_.Get(), plat::FALSE);
    state_.ClearDeleted();
    AssignServiceText(&state_.key, nextKey.c_str());
    state_.Save(&settings);
  }
  std::vector<std::uint8_t> StoredState() {
    CSettingsRecord settings(db_.Get(), plat::TRUE);
    plat::UINT length = 0;
    void* bytes = nullptr;
    // The buffer comes from the settings record and is freed here once its bytes are copied. With
    // no stored value the length stays 0 and the result is empty.
    settings.GetSettingBinary("db_opts", "sync_rec", &length, &bytes);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + length);
    std::free(bytes);
    return out;
  }

  // The order matters: the ids are committed only after every chunk and cover has been delivered,
  // so each earlier return leaves the catalog's ids untouched. The files stay on disk for the
  // caller to inspect and then Forget().
  plat::HRESULT FullSync(const std::function<void(std::size_t)>& beforePut = {}) {
    ServerAlbumList list;
    ServiceRequestExtra listExtra;
    listExtra.albumList = &list;
    const plat::HRESULT listed = PostServiceRequest("list", nullptr, nullptr, nullptr, "Velmorin test", nullptr, &listExtra);
    if (listed != 0) return listed;
    CFullSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), &list);
    writer.WriteCollectionXml(nullptr, 0);
    if (plat::FAILED(writer.RunResult())) return writer.RunResult();
    const plat::HRESULT delivered = Deliver(beforePut);
    if (delivered != 0) return delivered;
    return writer.CommitOnlineIds();
  }
  plat::HRESULT IncrementalSync(const std::function<void(std::size_t)>& beforePut = {}) {
    // Changes since the last run carry the current key, so that key becomes the token. After
    // MoveStateOn("K2"), for example, edits are stamped K2 and the next incremental run asks for
    // K2.
    AssignServiceText(&state_.token, state_.key.c_str());
    CChangesSyncWriter writer(temp_, &files_, &covers_, 0, db_.Get(), &state_);
    writer.WriteCollectionXml(nullptr, 0);
    if (plat::FAILED(writer.RunResult())) return writer.RunResult();
    const plat::HRESULT delivered = Deliver(beforePut);
    if (delivered != 0) return delivered;
    return writer.CommitOnlineIds();
  }
  // The service must hold exactly the catalog's ids. Since an uncommitted album reads as an empty
  // id, the second check catches a run that delivered albums without storing their ids.
  void ExpectServiceHoldsTheCatalog(const char* when) {
    const std::vector<std::string> catalog = CatalogOnlineIds();
    EXPECT_EQ(server_.AlbumIds(), catalog) << when;
    EXPECT_TRUE(std::none_of(catalog.begin(), catalog.end(), [](const std::string& id) { return id.empty(); })) << when;
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(server_.problems().empty()) << when << ": " << server_.problems().front();
    for (const auto& envelope : server_.envelopes()) EXPECT_TRUE(envelope.wellFormed) << when;
  }

  vlmtest::CollectionTestServer server_;
  ServiceSyncState state_;
};

TEST_F(ServiceSyncTest, AFullThenAnIncrementalSyncLeaveTheServiceWithExactlyTheCatalogsAlbums) {
  for (plat::DWORD i = 1; i <= 6; ++i) {
    AlbumSpec spec = BigAlbum(0x0A300000 + i, "Album " + std::to_string(i));
    if (i == 2) spec.cover = colltest::MakeJpeg(400, 300);
    Put(spec);
  }
  ASSERT_EQ(FullSync(), 0);
  Forget();
  // The key has to move on before the edits below; otherwise they would carry K1 like the albums
  // already delivered, and the next run would send those again.
  MoveStateOn("K2");
  ExpectServiceHoldsTheCatalog("after the full sync");
  const std::string coverAlbum = colltest::ReadText(db_.Get(), 0x0A300002, kOnlineIdField);
  EXPECT_EQ(server_.Albums().at(coverAlbum).coverHash.size(), 32u);

  // Three albums change, one goes: the catalog program notes the id before it deletes the record.
  for (plat::DWORD i : {1u, 3u, 5u}) {
    AlbumSpec spec = BigAlbum(0x0A300000 + i, "Album " + std::to_string(i));
    spec.title = "Renamed " + std::to_string(i);
    // The new spec names no online id, so the album must keep its stored one; without it the album
    // would go out as added and not as updated.
    Put(spec);
  }
  // The id has to be read before DeleteRecord, since it is stored in the record itself.
  const std::string goneId = colltest::ReadText(db_.Get(), 0x0A300006, kOnlineIdField);
  {
    CSettingsRecord settings(db_.Get(), plat::FALSE);
    state_.AddDeleted(&goneId);
    state_.Save(&settings);
  }
  ASSERT_EQ(db_->DeleteRecord(2, 0x0A300006), plat::S_OK);
  // Marks where the incremental run begins among the recorded envelopes.
  const std::size_t sentBefore = server_.envelopes().size();

  ASSERT_EQ(IncrementalSync(), 0);
  Forget();
  MoveStateOn("K3");
  ExpectServiceHoldsTheCatalog("after the incremental sync");
  EXPECT_EQ(server_.Albums().count(goneId), 0u);
  for (plat::DWORD i : {1u, 3u, 5u}) {
    const std::string id = colltest::ReadText(db_.Get(), 0x0A300000 + i, kOnlineIdField);
    EXPECT_NE(server_.Albums().at(id).element.find("Renamed " + std::to_string(i)), std::string::npos) << i;
  }
  // Only the changes travelled: one put (three small albums and a deletion), no covers.
  const auto envelopes = server_.envelopes();
  ASSERT_GT(envelopes.size(), sentBefore);
  std::size_t updated = 0;
  for (std::size_t e = sentBefore; e < envelopes.size(); ++e) {
    plat::XmlDocument doc;
    // Requests whose payload is not a readable document are passed over; only album documents
    // count.
    if (doc.LoadXml(envelopes[e].payloadDocument) == plat::XmlLoadStatus::Ok) {
      updated += doc.SelectNodes("//Updated/Album").size();
    }
  }
  EXPECT_EQ(updated, 3u);
}

TEST_F(ServiceSyncTest, AFailureInTheMiddleOfAChunkedUploadChangesNothingAndTheNextRunHeals) {
  host_.SetServiceInt(kUploadChunkSizeValue, 20);
  // The comments alone come to 24 x 1440 = 34560 bytes, so at 20 KB a run has at least two chunks
  // and the fault has a second one to hit.
  for (plat::DWORD i = 1; i <= 24; ++i) Put(BigAlbum(0x0A300000 + i, "Album " + std::to_string(i)));
  const std::vector<std::uint8_t> stateBefore = StoredState();

  const struct {
    const char* what;
    vlmtest::CollectionFaultSpec fault;
  } faults[] = {
      {"an error code in the reply", {vlmtest::CollectionFault::ErrorCode, 17, "", 0}},
      {"a reset connection", {vlmtest::CollectionFault::Reset, 17, "", 0}},
      {"a reply that is not XML", {vlmtest::CollectionFault::MalformedXml, 17, "", 0}},
  };
  for (const auto& f : faults) {
    const plat::HRESULT hr = FullSync([&](std::size_t chunk) {
      // The fault is set just before the second chunk, so the first has already been accepted and
      // its albums are left on the service.
      if (chunk == 1) server_.SetFault(f.fault);
    });
    server_.ClearFault();
    ASSERT_GE(files_.size(), 2u) << f.what;
    EXPECT_NE(hr, 0) << f.what;
    Forget();
    // Neither the stored state nor the online ids may move after a failure, so the next run starts
    // from the same point.
    EXPECT_EQ(StoredState(), stateBefore) << f.what;
    for (const std::string& id : CatalogOnlineIds()) EXPECT_EQ(id, "") << f.what << ": the catalog stays as it was";
  }

  // The first chunk reached the service under ids the catalog never took; the next full run
  // sends the albums under their new ids and deletes those orphans.
  EXPECT_FALSE(server_.AlbumIds().empty());
  // The list request now returns the leftover ids. No catalog album carries them, so the writer
  // sends them as deletions together with the newly added albums.
  ASSERT_EQ(FullSync(), 0);
  Forget();
  MoveStateOn("K2");
  ExpectServiceHoldsTheCatalog("after the healing run");
}

}  // namespace
