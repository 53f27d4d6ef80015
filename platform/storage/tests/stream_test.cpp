// Stream reads, writes, seeks and size changes, checked against a plain byte string as model,
// across the mini-stream cutoff and across closing and reopening the file.
#include <random>

#include "stg_test_util.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

class StreamOps : public vlmtest::IsolatedTest {};

// Grows the model with zeros up to the end of the write, then overwrites in place. Writing "x" at
// 4 into "ab" first makes it 5 long and gives "ab", two zeros and "x". Empty data beyond the end
// would still grow the model, so callers must not pass that.
void ModelWrite(std::string& m, size_t pos, const std::string& data) {
  if (m.size() < pos + data.size()) m.resize(pos + data.size(), '\0');
  m.replace(pos, data.size(), data);
}

TEST_F(StreamOps, SizeChangesAcrossTheCutoffKeepTheBytes) {
  // Each row resizes the same stream; the model says what must be there afterwards.
  const ULONGLONG sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 100000, 4096, 4095, 10, 0, 5000, 512, 70000};
  Storage root = CreateFile(env_.path("s.cfb"));
  Stream s = MakeStream(root.Get(), "data", "");
  std::string model;
  unsigned seed = 1;
  for (ULONGLONG size : sizes) {
    ASSERT_EQ(s->SetSize(size), S_OK) << size;
    // New bytes in the model are zero, so the stream must not show old contents after shrinking
    // and growing. Going from 0 to 5000, the fill covers the last 2500 bytes and the first 2500
    // must read as zeros.
    model.resize(size_t(size), '\0');
    // Fill the upper half with fresh bytes so every move between the mini stream and regular
    // sectors has content to carry.
    const std::string fill = Pattern(seed++, size_t(size / 2));
    // Size 63 writes 31 bytes at 32; sizes 0 and 1 write nothing.
    WriteAt(s.Get(), size - fill.size(), fill);
    ModelWrite(model, size_t(size - fill.size()), fill);
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize, size);
    ASSERT_EQ(ReadAll(s.Get()), model) << "after resizing to " << size;
  }
  // The stream and the root are let go before the reopen, because the root was held exclusively.
  s.Reset();
  root.Reset();
  root = OpenFile(env_.path("s.cfb"), STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(ReadStreamAt(root.Get(), "data"), model);
}

TEST_F(StreamOps, ReadIsShortAtTheEndAndSeekFollowsItsOrigin) {
  Storage root = CreateFile(env_.path("s.cfb"));
  Stream s = MakeStream(root.Get(), "d", "0123456789");
  // The rows run in order on one stream, each starting where the last good one ended: 3, then
  // 3+2=5, then 10-1=9, then 9-9=0. Seeking to 20 in a ten-byte stream is allowed.
  struct Case {
    LONGLONG move;
    DWORD origin;
    HRESULT hr;
    ULONGLONG pos;
  } cases[] = {
      {3, STREAM_SEEK_SET, S_OK, 3},          {2, STREAM_SEEK_CUR, S_OK, 5},
      {-1, STREAM_SEEK_END, S_OK, 9},         {-9, STREAM_SEEK_CUR, S_OK, 0},
      {-1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0}, {5, 7, STG_E_INVALIDFUNCTION, 0},
      {20, STREAM_SEEK_SET, S_OK, 20},
  };
  ULONGLONG pos = 0;
  for (const Case& c : cases) {
    ULONGLONG now = 12345;
    EXPECT_EQ(s->Seek(c.move, c.origin, &now), c.hr) << c.move << "/" << c.origin;
    // A refused seek keeps the last good position, which is 0 in both refused rows.
    if (SUCCEEDED(c.hr)) pos = now;
    EXPECT_EQ(pos, c.pos);
  }
  char buf[8];
  // Starts at 99 so that the zero checked below must have been set by Read.
  ULONG got = 99;
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(got, 0u) << "reading past the end gives nothing";
  // Three bytes remain after position 7, so a read of eight is short and still S_OK.
  s->Seek(7, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "789");
  // Writing past the end fills the gap with zeros.
  WriteAt(s.Get(), 14, "x");
  // The length is given because the literal holds zero bytes: ten digits, four zeros and the "x"
  // make 15.
  EXPECT_EQ(ReadAll(s.Get()), std::string("0123456789\0\0\0\0x", 15));
}

TEST_F(StreamOps, RandomOperationsMatchTheModelThroughReopens) {
  // A fixed seed repeats the same operations on each run, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  const auto path = env_.path("r.cfb");
  { Storage r = CreateFile(path); MakeStream(r.Get(), "a", ""); MakeStream(r.Get(), "b", ""); }
  std::string model[2];
  for (int round = 0; round < 8; ++round) {
    Storage root = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    Stream s[2] = {OpenStreamRW(root.Get(), "a"), OpenStreamRW(root.Get(), "b")};
    for (int op = 0; op < 40; ++op) {
      const int k = int(rng() % 2);
      // One operation in four may reach up to 20000; the others stay below 6000, which keeps them
      // crossing the 4096-byte cutoff.
      const size_t limit = (rng() % 4 == 0) ? 20000 : 6000;
      if (rng() % 5 == 0) {
        const size_t size = rng() % limit;
        ASSERT_EQ(s[k]->SetSize(size), S_OK);
        model[k].resize(size, '\0');
      } else {
        const size_t pos = rng() % limit, len = rng() % 3000;
        const std::string data = Pattern(unsigned(rng()), len);
        WriteAt(s[k].Get(), pos, data);
        // An empty write leaves the stream's size alone, while ModelWrite would grow the model to
        // pos.
        if (len) ModelWrite(model[k], pos, data);
      }
    }
    for (int k = 0; k < 2; ++k) ASSERT_EQ(ReadAll(s[k].Get()), model[k]) << "round " << round;
    // Even rounds only release the root. The changes must survive either way, as it is not opened
    // as transacted.
    if (round % 2) {
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
  }
  Storage root = OpenFile(path, STGM_READ | STGM_SHARE_DENY_WRITE);
  EXPECT_EQ(ReadStreamAt(root.Get(), "a"), model[0]);
  EXPECT_EQ(ReadStreamAt(root.Get(), "b"), model[1]);
}

TEST_F(StreamOps, CloneAndCopyToAndStat) {
  Storage root = CreateFile(env_.path("c.cfb"));
  const std::string big = Pattern(7, 9000);
  Stream src = MakeStream(root.Get(), "src", big);
  Stream dst = MakeStream(root.Get(), "dst", "");
  // The clone takes over this position, so the copy below covers bytes 1000 to 5999 of the
  // pattern.
  src->Seek(1000, STREAM_SEEK_SET, nullptr);
  Stream clone;
  ASSERT_EQ(src->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  ULONGLONG r = 0, w = 0;
  ASSERT_EQ(clone->CopyTo(dst.Get(), 5000, &r, &w), S_OK);
  EXPECT_EQ(r, 5000u);
  EXPECT_EQ(w, 5000u);
  EXPECT_EQ(ReadAll(dst.Get()), big.substr(1000, 5000));
  STATSTG st{};
  ASSERT_EQ(src->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.cbSize, 9000u);
  EXPECT_EQ(std::u16string(st.pwcsName), u"src");
  std::free(st.pwcsName);
  // The clone shares the open element: it is still open after the original goes.
  src.Reset();
  Stream again;
  // Only the clone is left, and it alone keeps the element open and the second open refused.
  EXPECT_EQ(root->OpenStream(u"src", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, again.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED);
  clone.Reset();
  EXPECT_EQ(root->OpenStream(u"src", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, again.ReleaseAndGetAddressOf()), S_OK);
}

}  // namespace
