// Openings that keep the parsed tables of a file for the next opening: they must be used again
// only while the file is exactly as they were parsed from, and must hold nothing between openings.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "stg_test_util.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

constexpr DWORD kKeptRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kKeptWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

class KeptOpenTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    Storage s = CreateFile(path_);
    MakeStream(s.Get(), "small", "first");
    Storage data = MakeStorage(s.Get(), "data");
    MakeStream(data.Get(), "big", Pattern(1, 9000));
  }
  Storage OpenKept(DWORD mode) {
    Storage s;
    const HRESULT hr = StgOpenStorageKept(path_.string(), mode, s.ReleaseAndGetAddressOf());
    EXPECT_EQ(hr, S_OK) << Hex(hr);
    return s;
  }
  // Opens and closes once, so that the tables of the file as it is now are kept.
  void Prime(DWORD mode) { (void)OpenKept(mode); }

  std::filesystem::path path_ = env_.path("kept.tkb");
};

TEST_F(KeptOpenTest, AnUnchangedFileIsOpenedFromItsKeptTablesAndReadsTheSame) {
  Prime(kKeptRead);
  const auto before = StgKeptOpenings();
  Storage s = OpenKept(kKeptRead);
  EXPECT_EQ(StgKeptOpenings(), before + 1);
  EXPECT_EQ(ReadStreamAt(s.Get(), "small"), "first");
  EXPECT_EQ(ReadStreamAt(s.Get(), "data/big"), Pattern(1, 9000));
}

// Every way the file can change between openings makes the next opening read it afresh.
TEST_F(KeptOpenTest, AFileChangedSinceItsTablesWereKeptIsParsedAgain) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    std::string small;
  };
  const Case cases[] = {
      {"a commit by a plain opening", [](const std::filesystem::path& p) {
         Storage s = OpenFile(p, kKeptWrite);
         MakeStream(s.Get(), "small", "second");
       }, "second"},
      {"a commit through a kept writable opening", [this](const std::filesystem::path&) {
         Storage s = OpenKept(kKeptWrite);
         MakeStream(s.Get(), "small", "third, longer than before");
       }, "third, longer than before"},
      {"another file renamed over it", [this](const std::filesystem::path& p) {
         const auto other = env_.path("other.tkb");
         {
           Storage s = CreateFile(other);
           MakeStream(s.Get(), "small", "replaced");
         }
         std::filesystem::rename(other, p);
       }, "replaced"},
  };
  for (const Case& c : cases) {
    Prime(kKeptRead);
    c.change(path_);
    Storage s = OpenKept(kKeptRead);
    EXPECT_EQ(ReadStreamAt(s.Get(), "small"), c.small) << c.what;
  }
}

// A writer that reuses kept tables must allocate around what the file already uses: the file it
// leaves reads back whole through a plain opening.
TEST_F(KeptOpenTest, WritesThroughKeptTablesLeaveAConsistentFile) {
  for (int round = 0; round < 4; ++round) {
    Storage s = OpenKept(kKeptWrite);
    MakeStream(s.Get(), "round" + std::to_string(round), Pattern(10 + round, 5000 + 700 * round));
    Storage data = OpenSub(s.Get(), "data");
    MakeStream(data.Get(), "big", Pattern(20 + round, 9000 + 100 * round));
  }
  EXPECT_GE(StgKeptOpenings(), 3u);
  Storage plain = OpenFile(path_, kKeptRead);
  for (int round = 0; round < 4; ++round)
    EXPECT_EQ(ReadStreamAt(plain.Get(), "round" + std::to_string(round)), Pattern(10 + round, 5000 + 700 * round));
  EXPECT_EQ(ReadStreamAt(plain.Get(), "data/big"), Pattern(23, 9300));
  EXPECT_EQ(ReadStreamAt(plain.Get(), "small"), "first");
}

TEST_F(KeptOpenTest, TablesKeptFromAReadingNeverServeAWriter) {
  Prime(kKeptRead);
  const auto before = StgKeptOpenings();
  {
    Storage s = OpenKept(kKeptWrite);
    EXPECT_EQ(StgKeptOpenings(), before) << "a read-only state has no allocation table to write with";
    MakeStream(s.Get(), "small", "written");
  }
  Storage s = OpenKept(kKeptRead);
  EXPECT_EQ(StgKeptOpenings(), before + 1) << "a writer's state serves a reader";
  EXPECT_EQ(ReadStreamAt(s.Get(), "small"), "written");
}

// A writer that gave its changes up before it wrote any (its work failed elsewhere) leaves nothing
// kept that refuses the next writer's commit.
TEST_F(KeptOpenTest, AnOpeningAbandonedBeforeItWroteAnythingLeavesTheNextWriterFree) {
  Prime(kKeptWrite);
  {
    Storage s = OpenKept(kKeptWrite);
    ASSERT_EQ(StgAbandonChanges(s.Get()), S_OK);
  }
  {
    Storage s = OpenKept(kKeptWrite);
    MakeStream(s.Get(), "small", "after the abandoned one");
    EXPECT_EQ(Hex(s->Commit(STGC_DEFAULT)), Hex(S_OK));
  }
  Storage plain = OpenFile(path_, kKeptRead);
  EXPECT_EQ(ReadStreamAt(plain.Get(), "small"), "after the abandoned one");
}

TEST_F(KeptOpenTest, NothingIsHeldOpenOrLockedBetweenOpenings) {
  Prime(kKeptWrite);
  // Another process's exclusive claim is a flock on the file: it must be free.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  // And this process's own share claim.
  Storage plain = OpenFile(path_, kKeptWrite);
  EXPECT_TRUE(plain);
}

}  // namespace
