// A full synchronisation of a catalog with more albums than an id list of 65,536 holds: every
// album the service knows must be found, so none of them is sent for deletion. The catalog is
// made through the engine's own classes (fast, one batch) and handed to the writer directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "engine/catalog_record.h"
#include "engine/storage_lock.h"
#include "engine/tk_database.h"
#include "plat/com/variant.h"
#include "plat/xml/xml.h"
#include "vlmapi/sync_writers.h"
#include "vlmtest/temp_env.h"

namespace {

using namespace vlmapi;

constexpr int kAlbums = 65536 + 64;
constexpr plat::DWORD kTitle = 0x062B99E2;
constexpr plat::DWORD kOnlineIdField = 0xFF412A5A;
constexpr plat::DWORD kModified = 0x7EFE5974;
constexpr plat::DWORD kSyncedTime = 1700000000;

std::string OnlineIdOf(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016X", static_cast<unsigned>(i) + 0x100000u);
  return id;
}

class ManyAlbumsTest : public vlmtest::IsolatedTest {};

TEST_F(ManyAlbumsTest, AFullSyncFindsEveryAlbumOfALargeCatalogAndDeletesOnlyWhatIsGone) {
  auto db = tarvik::CTKDatabase::Make();
  ASSERT_EQ(db->Create(env_.path("many.tkb").string()), plat::S_OK);
  {
    tarvik::StorageLock lock = tarvik::StorageLock::ForWrite(*db.Get());
    for (int i = 0; i < kAlbums; ++i) {
      const std::uint32_t id = (static_cast<std::uint32_t>(i + 1) << 8) | 1;
      plat::ComPtr<tarvik::ICatalogRecord> record;
      ASSERT_EQ(db->NewRecord(id, record.ReleaseAndGetAddressOf()), plat::S_OK);
      auto* object = static_cast<tarvik::CCatalogRecord*>(record.Get());
      object->SetFieldValue(kTitle, plat::Variant("Album " + std::to_string(i)));
      object->SetFieldValue(kOnlineIdField, plat::Variant(OnlineIdOf(i)));
      // The time the service holds too, so that no album counts as changed.
      object->SetFieldValue(kModified, plat::Variant(static_cast<plat::LONG>(kSyncedTime)));
      tarvik::RecordHeader header{id, 0, 0};
      record->SetHeader(&header);
      ASSERT_EQ(record->Save(), plat::S_OK);
    }
    ASSERT_EQ(lock.Finish(), plat::S_OK);
  }

  ServerAlbumList list(kAlbums + 1);
  for (int i = 0; i < kAlbums; ++i) {
    std::snprintf(list[i].id, sizeof list[i].id, "%s", OnlineIdOf(i).c_str());
    list[i].modified = kSyncedTime;
  }
  std::snprintf(list[kAlbums].id, sizeof list[kAlbums].id, "%s", "FFFFFFFFFFFFFFFF");

  std::vector<std::string> files;
  SyncCoverList covers;
  const std::string temp = env_.path("out").string();
  std::filesystem::create_directories(temp);
  {
    CFullSyncWriter writer(temp, &files, &covers, 0, db.Get(), &list);
    ASSERT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
    ASSERT_EQ(writer.RunResult(), plat::S_OK);
    EXPECT_EQ(writer.AlbumsSeen(), kAlbums);
    EXPECT_EQ(writer.AlbumsWritten(), 0);
  }
  int unseen = 0;
  for (const ServerAlbumEntry& e : list) unseen += e.seen ? 0 : 1;
  EXPECT_EQ(unseen, 1);

  ASSERT_EQ(files.size(), 1u) << "nothing but the deletion and the artists";
  std::ifstream in(files[0]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plat::XmlDocument doc;
  ASSERT_EQ(doc.LoadXml(text), plat::XmlLoadStatus::Ok);
  const auto deleted = doc.SelectNodes("//Deleted/Album");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].Attribute("ID"), "FFFFFFFFFFFFFFFF");
  DeleteSyncFiles(files, covers);
}

}  // namespace
