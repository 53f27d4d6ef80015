// Album pages rendered on several threads at once, as the protocol's request workers do: each
// thread has its own database object and context; the tag table and the language texts are
// shared. Every thread must produce exactly the page one thread alone produces.
#include <gtest/gtest.h>

#include <thread>

#include "engine/field_codes.h"
#include "page_test_support.h"
#include "views/album_context.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace tarvik;
using viewstest::RecordWriter;

constexpr std::uint32_t kDisc = 0x0A1B2C03;
const char kTemplate[] =
    "<tkx:title/>|<tkx:artist/>|<tkx:ratingcombo/>|<tkx:volume><tkx:volumename/><tkx:track><tkx:tracknum/> "
    "<tkx:tracktitle/> <tkx:tracktime/><tkx:lyrics/>;</tkx:track></tkx:volume>|<tkx:albumtime/>"
    "<tkx:artists><tkx:artistlink><tkx:artist/></tkx:artistlink><tkx:artistjoin/></tkx:artists>";

// Everything the page needs is created here and belongs to the calling thread. Failures come back
// as text, so a worker reports them as a page that differs from the expected one.
std::string RenderOnce(const std::filesystem::path& file) {
  auto db = CTKDatabase::Make();
  if (db->Open(file.string(), true, false) != plat::S_OK) return "open failed";
  plat::ComPtr<ICatalogRecord> record;
  if (db->LoadRecord(kDisc, record.ReleaseAndGetAddressOf()) != plat::S_OK) return "load failed";
  viewstest::FakeLinkBuilder links;
  CAlbumContext album(&links, nullptr, nullptr, plat::TRUE);
  const DiscEntry entry{record.Get(), kDisc};
  album.SetAlbum(db.Get(), &entry, 1);
  return viewstest::RenderPage(album, kTemplate);
}

TEST(AlbumContextThreadsTest, PagesOnParallelWorkersMatchTheSingleThreadedPage) {
  vlmtest::TempEnv env;
  ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
  const auto file = env.path("music.tkb");
  {
    // The writing database is closed and released at the end of this block, before any reader
    // opens the file.
    auto db = viewstest::NewPageCatalog(file);
    RecordWriter w(db.Get(), kDisc);
    w.Text(kFieldTitle, 0, "Shared <page>")
        .Text(kFieldJoinedArtists, 0, "A|B|C")
        .Number(kFieldRating, 0, 70)
        .Tracks({"one", "", "three", "four"});
    ASSERT_EQ(w.Save(), plat::S_OK);
    ASSERT_EQ(db->Close(true), plat::S_OK);
  }
  const std::string expected = RenderOnce(file);
  ASSERT_EQ(expected.find("FAILED"), std::string::npos) << expected;
  // Proves that the reference page is a real one: the text "open failed" would pass the check
  // above but not this one.
  ASSERT_NE(expected.find(">B</a> &amp; <a"), std::string::npos) << expected;

  constexpr int kThreads = 4;
  constexpr int kPagesEach = 40;
  // One slot per thread, sized before the workers start, so they write without a lock and the
  // vector does not move.
  std::vector<std::string> firstMismatch(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop goes on changing it while the worker runs.
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPagesEach; ++i) {
        const std::string page = RenderOnce(file);
        if (page != expected) {
          firstMismatch[t] = page;
          return;
        }
      }
    });
  }
  // Joining first makes the slots ready to be read below.
  for (auto& w : workers) w.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(firstMismatch[t], "") << "thread " << t;
}

}  // namespace
