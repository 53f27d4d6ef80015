// Crash safety and space: a killed writer, writes that fail at every possible moment, a full
// disk, and the reuse of freed sectors.
#include <sys/mount.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "generations.h"
#include "kill_loop.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

// Memory bytes that stop taking writes after a budget of write operations, as a disk that fills
// up or a machine that stops: everything after the budget fails and changes nothing.
class FailingBytes : public ILockBytes {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT ReadAt(ULONGLONG off, void* pv, ULONG cb, ULONG* got) override {
    std::lock_guard<std::mutex> l(mu_);
    ULONG n = off < bytes_.size() ? ULONG(std::min<ULONGLONG>(cb, bytes_.size() - off)) : 0;
    if (n) std::memcpy(pv, bytes_.data() + off, n);
    if (got) *got = n;
    return S_OK;
  }
  HRESULT WriteAt(ULONGLONG off, const void* pv, ULONG cb, ULONG* put) override {
    std::lock_guard<std::mutex> l(mu_);
    if (put) *put = 0;
    if (!Spend()) return STG_E_MEDIUMFULL;
    if (off + cb > bytes_.size()) bytes_.resize(size_t(off + cb));
    std::memcpy(bytes_.data() + off, pv, cb);
    if (put) *put = cb;
    return S_OK;
  }
  HRESULT Flush() override {
    std::lock_guard<std::mutex> l(mu_);
    return Spend() ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT SetSize(ULONGLONG cb) override {
    std::lock_guard<std::mutex> l(mu_);
    if (!Spend()) return STG_E_MEDIUMFULL;
    bytes_.resize(size_t(cb));
    return S_OK;
  }
  HRESULT Stat(STATSTG* st, DWORD) override {
    std::lock_guard<std::mutex> l(mu_);
    *st = STATSTG{};
    st->cbSize = bytes_.size();
    return S_OK;
  }
  void SetBudget(long ops) { budget_ = ops; }
  long spent() const { return spent_; }
  std::string bytes() {
    std::lock_guard<std::mutex> l(mu_);
    return std::string(bytes_.begin(), bytes_.end());
  }

 private:
  virtual ~FailingBytes() = default;
  bool Spend() {
    if (budget_ >= 0 && spent_ >= budget_) return false;
    ++spent_;
    return true;
  }
  std::atomic<ULONG> refs_{1};
  std::mutex mu_;
  std::vector<BYTE> bytes_;
  long budget_ = -1;
  long spent_ = 0;
};

int64_t GenerationOf(const std::string& bytes, std::string* why) {
  ComPtr<ILockBytes> lb;
  CreateILockBytesOnHGlobal(nullptr, TRUE, lb.ReleaseAndGetAddressOf());
  ULONG put;
  lb->WriteAt(0, bytes.data(), ULONG(bytes.size()), &put);
  Storage s;
  const HRESULT hr = StgOpenStorageOnILockBytes(lb.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, s.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return *why = "open failed " + Hex(hr), -1;
  return ReadGeneration(s.Get(), why);
}

class Durability : public vlmtest::IsolatedTest {};

// A dozen kills at random moments in every run; the long loop of five hundred is the stress test
// (stress_test.cpp, label stress).
TEST_F(Durability, KilledWriterLeavesTheLastCommittedState) {
  RunKillLoop(env_.path("loop.cfb"), 12, 12345);
}

TEST_F(Durability, AWriteFailureAtAnyMomentLeavesOneCommittedState) {
  // Count the operations one round of changes and a commit takes, then fail at each of them.
  long total = 0;
  for (long budget = -1; budget < total; ++budget) {
    ComPtr<FailingBytes> disk;
    disk.Attach(new FailingBytes);
    {
      Storage s;
      ASSERT_EQ(StgCreateDocfileOnILockBytes(disk.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
      WriteGeneration(s.Get(), 1);
      ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
      const long before = disk->spent();
      disk->SetBudget(budget < 0 ? -1 : before + budget);
      WriteGeneration(s.Get(), 2);
      const HRESULT hr = s->Commit(STGC_DEFAULT);
      if (budget < 0) total = disk->spent() - before;
      std::string why;
      const int64_t g = GenerationOf(disk->bytes(), &why);
      if (hr == S_OK) {
        EXPECT_EQ(g, 2) << "budget " << budget << ": " << why;
      } else {
        EXPECT_EQ(Hex(hr), Hex(STG_E_MEDIUMFULL)) << "budget " << budget;
        // Only a failure at the header's own write or flush may leave either state.
        EXPECT_TRUE(g == 1 || (g == 2 && budget >= total - 3)) << "budget " << budget << " of " << total
                                                              << " gave " << g << " " << why;
      }
      disk->SetBudget(-1);  // the final save on release may write again
    }
    // Whatever the failed writes left in the streams, the file itself is sound.
    ComPtr<ILockBytes> lb;
    CreateILockBytesOnHGlobal(nullptr, TRUE, lb.ReleaseAndGetAddressOf());
    const std::string bytes = disk->bytes();
    ULONG put;
    lb->WriteAt(0, bytes.data(), ULONG(bytes.size()), &put);
    Storage s;
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, s.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(ReadStreamAt(s.Get(), "gen").size(), 4u);
  }
  EXPECT_GT(total, 5);
}

TEST_F(Durability, AStateThatLostAWriteIsNeverCommittedEvenOnceTheDiskTakesWritesAgain) {
  // A disk that refuses one write and then takes writes again (space freed meanwhile): the state
  // whose bytes never reached the file must not become the committed one, neither by the next
  // commit nor by the save on release.
  long total = 0;
  for (long budget = -1; budget < total; ++budget) {
    ComPtr<FailingBytes> disk;
    disk.Attach(new FailingBytes);
    HRESULT first = S_OK, again = S_OK;
    {
      Storage s;
      ASSERT_EQ(StgCreateDocfileOnILockBytes(disk.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
      WriteGeneration(s.Get(), 1);
      ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
      const long before = disk->spent();
      disk->SetBudget(budget < 0 ? -1 : before + budget);
      WriteGeneration(s.Get(), 2);
      first = s->Commit(STGC_DEFAULT);
      if (budget < 0) total = disk->spent() - before;
      disk->SetBudget(-1);
      again = s->Commit(STGC_DEFAULT);
    }
    std::string why;
    const int64_t g = GenerationOf(disk->bytes(), &why);
    EXPECT_TRUE(g == 1 || g == 2) << "budget " << budget << " of " << total << ": first commit " << Hex(first)
                                  << ", second " << Hex(again) << ", the file " << why;
  }
  EXPECT_GT(total, 5);
}

TEST_F(Durability, AnAbandonedRootCommitsNothingAndIsReadAfreshNextTime) {
  const auto path = env_.path("abandon.cfb");
  {
    Storage s = CreateFile(path);
    WriteGeneration(s.Get(), 1);
  }
  {
    Storage s;
    ASSERT_EQ(StgOpenStorageKept(path.string(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, s.ReleaseAndGetAddressOf()), S_OK);
    WriteGeneration(s.Get(), 2);
    ASSERT_EQ(StgAbandonChanges(s.Get()), S_OK);
    EXPECT_EQ(Hex(s->Commit(STGC_DEFAULT)), Hex(STG_E_REVERTED));
  }
  Storage again;
  ASSERT_EQ(StgOpenStorageKept(path.string(), STGM_READ | STGM_SHARE_EXCLUSIVE, again.ReleaseAndGetAddressOf()), S_OK);
  std::string why;
  EXPECT_EQ(ReadGeneration(again.Get(), &why), 1) << why;
}

class FullDisk : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    mnt_ = env_.path("small");
    std::filesystem::create_directory(mnt_);
    if (::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=1m") != 0) mnt_.clear();
  }
  void TearDown() override {
    if (!mnt_.empty()) ::umount2(mnt_.c_str(), MNT_DETACH);
  }
  std::filesystem::path mnt_;
};

TEST_F(FullDisk, FailsWithMediumFullAndKeepsTheCommittedState) {
  if (mnt_.empty()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const auto path = mnt_ / "full.cfb";
  Storage s = CreateFile(path);
  WriteGeneration(s.Get(), 1);
  ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  HRESULT hr = S_OK;
  Stream filler = MakeStream(s.Get(), "filler", "");
  const std::string chunk = Pattern(9, 65536);
  for (int i = 0; i < 64 && hr == S_OK; ++i) {
    ULONG put = 0;
    hr = filler->Write(chunk.data(), ULONG(chunk.size()), &put);
    if (hr == S_OK) hr = s->Commit(STGC_DEFAULT);
  }
  EXPECT_EQ(Hex(hr), Hex(STG_E_MEDIUMFULL));
  filler.Reset();
  s.Reset();  // the final save fails too; the file must still hold a committed state
  Storage again = OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE);
  ASSERT_TRUE(again);
  std::string why;
  EXPECT_EQ(ReadGeneration(again.Get(), &why), 1) << why;
}

TEST_F(Durability, RewritingAStreamReusesFreedSectors) {
  const auto path = env_.path("rewrite.cfb");
  const size_t mb = 1 << 20;
  Storage s = CreateFile(path);
  Stream st = MakeStream(s.Get(), "data", "");
  for (int i = 0; i < 1000; ++i) {
    const std::string data = Pattern(unsigned(i % 7), mb);
    ASSERT_EQ(st->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG put = 0;
    ASSERT_EQ(st->Write(data.data(), ULONG(data.size()), &put), S_OK);
    if (i % 2 == 0) {  // the other half is rewritten before the next save
      ASSERT_EQ(st->Commit(STGC_DEFAULT), S_OK);
    }
    ASSERT_LE(std::filesystem::file_size(path), 3 * mb) << "after rewrite " << i;
  }
  st.Reset();
  s.Reset();
  EXPECT_LE(std::filesystem::file_size(path), 3 * mb);
  Storage again = OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(ReadStreamAt(again.Get(), "data"), Pattern(999 % 7, mb));
}

TEST_F(Durability, DestroyedStreamsGiveTheirSpaceBack) {
  const auto path = env_.path("shrink.cfb");
  {
    Storage s = CreateFile(path);
    for (int i = 0; i < 20; ++i) MakeStream(s.Get(), "s" + std::to_string(i), Pattern(i, 200000));
  }
  const auto full = std::filesystem::file_size(path);
  {
    Storage s = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    for (int i = 1; i < 20; ++i) ASSERT_EQ(s->DestroyElement(U16("s" + std::to_string(i)).c_str()), S_OK);
    ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
    MakeStream(s.Get(), "again", Pattern(50, 200000));
  }
  EXPECT_LT(std::filesystem::file_size(path), full / 4);
}

}  // namespace
