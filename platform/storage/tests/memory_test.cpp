// Compound files over memory, and plain streams over memory.
#include "stg_test_util.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

class Memory : public vlmtest::IsolatedTest {};

// Stat supplies the size and a single ReadAt from offset 0 fetches everything. The string is then
// cut to the count delivered, so a short read gives a shorter result instead of trailing zeros.
// The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
std::string BytesOf(ILockBytes* lb) {
  STATSTG st{};
  EXPECT_EQ(lb->Stat(&st, STATFLAG_NONAME), S_OK);
  std::string out(size_t(st.cbSize), '\0');
  ULONG got = 0;
  EXPECT_EQ(lb->ReadAt(0, out.data(), ULONG(out.size()), &got), S_OK);
  out.resize(got);
  return out;
}

TEST_F(Memory, CompoundFileInMemoryIsAValidFileAndReopens) {
  ComPtr<ILockBytes> lb;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, lb.ReleaseAndGetAddressOf()), S_OK);
  {
    // Both storages live only in this scope, so they are released before the bytes are opened
    // again. lb holds its own reference, which keeps the memory alive.
    Storage s;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
    // 7000 bytes lie above the 4096-byte cutoff and use regular sectors, while the one-byte stream
    // below goes into the mini stream.
    MakeStream(s.Get(), "index-9", Pattern(3, 7000));
    Storage sub = MakeStorage(s.Get(), "sub");
    MakeStream(sub.Get(), "tiny", "t");
    ASSERT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  }
  Storage s;
  // The refusal must also leave the bytes alone, since the open that follows reads the same
  // streams back.
  EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()),
            STG_E_FILEALREADYEXISTS) << "creating over existing bytes needs STGM_CREATE";
  ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, s.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(ReadStreamAt(s.Get(), "index-9"), Pattern(3, 7000));
  EXPECT_EQ(ReadStreamAt(s.Get(), "sub/tiny"), "t");
  s.Reset();
  // An outside reader agrees on the bytes of the memory block.
  vlmtest::WriteFile(env_.path("mem.cfb"), BytesOf(lb.Get()));
  const std::string out = RunPython("olefile_dump.py", {env_.path("mem.cfb").string()});
  // Fields are separated by tabs: type 2 for a stream, path, size, digest. The tab after the size
  // keeps 7000 from matching a longer number.
  EXPECT_NE(out.find("E\t2\tindex-9\t7000\t"), std::string::npos) << out;
  EXPECT_NE(out.find("E\t2\tsub/tiny\t1\t"), std::string::npos) << out;
  EXPECT_NE(out.find("TREE ok"), std::string::npos) << out;
}

TEST_F(Memory, MemoryFormsRefuseHandles) {
  ComPtr<ILockBytes> lb;
  int dummy = 0;
  EXPECT_EQ(CreateILockBytesOnHGlobal(&dummy, TRUE, lb.ReleaseAndGetAddressOf()), E_INVALIDARG);
  Stream s;
  EXPECT_EQ(CreateStreamOnHGlobal(&dummy, TRUE, s.ReleaseAndGetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, s.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

TEST_F(Memory, StreamOnMemoryReadsWritesSeeksAndResizes) {
  Stream s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, s.ReleaseAndGetAddressOf()), S_OK);
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  ULONGLONG pos = 0;
  // 11 - 5 = 6, so "world" is left. The read asks for 32 bytes and still returns S_OK with n = 5.
  ASSERT_EQ(s->Seek(-5, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 6u);
  char buf[32];
  ASSERT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(s->Seek(-1, STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->SetSize(5), S_OK);
  EXPECT_EQ(ReadAll(s.Get()), "hello");
  // The stream is 5 bytes long here, so one byte written at 8 makes it 9 long, with zeros at 5 to
  // 7. The expected string needs its explicit length because of those zeros.
  s->Seek(8, STREAM_SEEK_SET, nullptr);
  s->Write("!", 1, &n);
  EXPECT_EQ(ReadAll(s.Get()), std::string("hello\0\0\0!", 9));
  Stream clone;
  ASSERT_EQ(s->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  clone->Seek(0, STREAM_SEEK_SET, nullptr);
  clone->Write("J", 1, &n);
  EXPECT_EQ(ReadAll(s.Get()).substr(0, 5), "Jello") << "clones share the bytes";
  STATSTG st{};
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize, 9u);
  // Into a stream of a compound file and back.
  ComPtr<ILockBytes> lb;
  CreateILockBytesOnHGlobal(nullptr, TRUE, lb.ReleaseAndGetAddressOf());
  Storage stg;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, stg.ReleaseAndGetAddressOf()), S_OK);
  Stream target = MakeStream(stg.Get(), "copy", "");
  // CopyTo starts at the source's current position, hence the rewind. Asking for 100 bytes then
  // copies the 9 there are.
  s->Seek(0, STREAM_SEEK_SET, nullptr);
  ULONGLONG r = 0, w = 0;
  ASSERT_EQ(s->CopyTo(target.Get(), 100, &r, &w), S_OK);
  EXPECT_EQ(r, 9u);
  EXPECT_EQ(ReadAll(target.Get()), std::string("Jello\0\0\0!", 9));
}

}  // namespace
