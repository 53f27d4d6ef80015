// Large streams written and read in pieces of every awkward size: interleaved writes give two
// streams chains that are not contiguous, so reads and writes that span runs of sectors have to
// follow every turn of the chain. And the bytes a file holds for a fixed series of calls are
// pinned by a digest, so a faster path cannot change what ends up on disk.
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <random>

#include "plat/storage/stream_heads.h"
#include "stg_test_util.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

class SequentialIo : public vlmtest::IsolatedTest {};

std::string Sha256(const std::string& data) { return stgtest::HexDigest(data, EVP_sha256()); }

// Writes both streams to their full size in turns, each with its own series of piece sizes.
void WriteInTurns(IStream* a, IStream* b, const std::string& da, const std::string& db,
                  const std::vector<size_t>& pieces) {
  size_t pa = 0, pb = 0, k = 0;
  while (pa < da.size() || pb < db.size()) {
    const size_t na = std::min(pieces[k % pieces.size()], da.size() - pa);
    const size_t nb = std::min(pieces[(k + 3) % pieces.size()], db.size() - pb);
    ULONG put = 0;
    ASSERT_EQ(a->Write(da.data() + pa, ULONG(na), &put), S_OK);
    ASSERT_EQ(put, na);
    ASSERT_EQ(b->Write(db.data() + pb, ULONG(nb), &put), S_OK);
    ASSERT_EQ(put, nb);
    pa += na;
    pb += nb;
    ++k;
  }
}

// Reads the stream front to back in pieces of one size, then at random places with random sizes
// (reads that run past the end included), comparing every byte with the model.
void CheckReads(IStream* s, const std::string& model, unsigned seed, const std::string& what) {
  for (size_t piece : {size_t(1000), size_t(4096), size_t(65536 + 7)}) {
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    std::string got, buf(piece, '\0');
    for (;;) {
      ULONG n = 0;
      ASSERT_EQ(s->Read(buf.data(), ULONG(piece), &n), S_OK);
      if (n == 0) break;
      got.append(buf.data(), n);
    }
    ASSERT_EQ(got.size(), model.size()) << what << ", pieces of " << piece;
    ASSERT_TRUE(got == model) << what << ", pieces of " << piece;
  }
  const size_t sizes[] = {1, 63, 64, 500, 512, 513, 4095, 4096, 70000, size_t(1) << 20};
  std::mt19937 rng(seed);
  std::string buf;
  for (int i = 0; i < 60; ++i) {
    const size_t pos = rng() % (model.size() + 100);
    const size_t len = sizes[rng() % std::size(sizes)];
    buf.assign(len, '\0');
    ULONGLONG at = 0;
    ASSERT_EQ(s->Seek(LONGLONG(pos), STREAM_SEEK_SET, &at), S_OK);
    ASSERT_EQ(at, pos);
    ULONG n = 0;
    ASSERT_EQ(s->Read(buf.data(), ULONG(len), &n), S_OK);
    const size_t want = pos < model.size() ? std::min(len, model.size() - pos) : 0;
    ASSERT_EQ(n, want) << what << ": read " << len << " at " << pos;
    ASSERT_TRUE(buf.compare(0, n, model, std::min(pos, model.size()), n) == 0)
        << what << ": read " << len << " at " << pos;
  }
}

TEST_F(SequentialIo, InterleavedStreamsReadBackThroughAssortedReadsSeeksAndOverwrites) {
  struct Case {
    const char* what;
    size_t sizeA, sizeB;
    std::vector<size_t> pieces;
  } cases[] = {
      {"below the mini-stream cutoff", 1000, 300, {77, 1, 64, 200}},
      {"one sector each", 512, 512, {512}},
      {"exactly the cutoff", 4096, 4096, {1000, 96, 3000}},
      {"just past the cutoff in small pieces", 4097, 5000, {1, 511, 513}},
      {"many sectors in sector-sized turns", 700000, 300000, {512, 4096, 1536}},
      {"megabytes in uneven turns", 3u << 20, (1u << 20) + 300, {65536 + 13, 511, 200000, 4096, 1}},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = env_.path(std::string("f") + std::to_string(seed) + ".cfb");
    std::string model[2] = {Pattern(seed, c.sizeA), Pattern(seed + 100, c.sizeB)};
    {
      Storage root = CreateFile(path);
      Stream a = MakeStream(root.Get(), "a", ""), b = MakeStream(root.Get(), "b", "");
      WriteInTurns(a.Get(), b.Get(), model[0], model[1], c.pieces);
      CheckReads(a.Get(), model[0], seed, "a, before the commit");
      CheckReads(b.Get(), model[1], seed + 1, "b, before the commit");
      ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    {
      // Overwrite a middle part of each committed stream, unaligned at both ends, and append.
      Storage root = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
      Stream s[2] = {OpenStreamRW(root.Get(), "a"), OpenStreamRW(root.Get(), "b")};
      for (int k = 0; k < 2; ++k) {
        const size_t pos = model[k].size() / 3 + 5, len = model[k].size() / 2 + 1;
        const std::string patch = Pattern(seed + 200 + unsigned(k), len);
        WriteAt(s[k].Get(), pos, patch);
        model[k].replace(pos, len, patch);
        const std::string tail = Pattern(seed + 300 + unsigned(k), 777);
        WriteAt(s[k].Get(), model[k].size(), tail);
        model[k] += tail;
      }
      for (int k = 0; k < 2; ++k) CheckReads(s[k].Get(), model[k], seed + 2, "after overwriting");
    }
    Storage root = OpenFile(path, STGM_READ | STGM_SHARE_DENY_WRITE);
    Stream s[2] = {OpenStreamRW(root.Get(), "a", STGM_READ), OpenStreamRW(root.Get(), "b", STGM_READ)};
    for (int k = 0; k < 2; ++k) CheckReads(s[k].Get(), model[k], seed + 3, "reopened");
    seed += 10;
  }
}

// A fixed series of calls: interleaved large writes, mini streams, moves across the cutoff in
// both directions, overwrites of committed sectors, a gap, shrinking, a transacted session, a
// reverted one and one released without a commit. The digest was taken from the file this
// series wrote before stream I/O worked in runs of sectors and page-aligned writes; any change
// to the bytes on disk shows here.
TEST_F(SequentialIo, AFixedSeriesOfCallsWritesTheSameFileBytes) {
  const auto path = env_.path("fixed.cfb");
  const FILETIME when{0x12345678, 0x01D00000};
  {
    Storage root = CreateFile(path);
    Stream big = MakeStream(root.Get(), "big", ""), other = MakeStream(root.Get(), "other", "");
    Stream small = MakeStream(root.Get(), "small", "");
    const std::string bigData = Pattern(1, 2000000), otherData = Pattern(2, 300001);
    WriteInTurns(big.Get(), other.Get(), bigData, otherData, {70000, 513, 4096, 100, 130000, 3000, 511});
    for (unsigned i = 0; i < 5; ++i) WriteAt(small.Get(), i * 100, Pattern(10 + i, 100));
    Storage sub = MakeStorage(root.Get(), "sub");
    MakeStream(sub.Get(), "inner", Pattern(3, 9000));
    ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
    sub.Reset();
    const std::u16string subName = U16("sub");
    ASSERT_EQ(root->SetElementTimes(subName.c_str(), &when, nullptr, &when), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

    WriteAt(big.Get(), 1000, Pattern(4, 10000));      // partial sectors of committed data
    ASSERT_EQ(other->SetSize(2000), S_OK);            // back into the mini stream
    WriteAt(small.Get(), 200, Pattern(5, 5000));      // out of the mini stream
    Stream gap = MakeStream(root.Get(), "gap", "");
    WriteAt(gap.Get(), 10000, Pattern(6, 20));        // zeros before the bytes
  }  // the direct-mode root commits as it goes
  {
    Storage root = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    Stream other = OpenStreamRW(root.Get(), "other"), big = OpenStreamRW(root.Get(), "big");
    WriteAt(other.Get(), 2000, Pattern(7, 300000));
    ASSERT_EQ(big->SetSize(1500001), S_OK);
    WriteAt(big.Get(), 1499000, Pattern(8, 1001));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  {
    Storage root = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
    Stream big = OpenStreamRW(root.Get(), "big");
    WriteAt(big.Get(), 0, Pattern(9, 100000));
    big.Reset();
    ASSERT_EQ(root->Revert(), S_OK);
    big = OpenStreamRW(root.Get(), "big");
    WriteAt(big.Get(), 700000, Pattern(11, 250000));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
  }
  {
    // Released without a commit: the file keeps its committed state, and the bytes written
    // meanwhile stay where they went.
    Storage root = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED);
    Stream big = OpenStreamRW(root.Get(), "big");
    WriteAt(big.Get(), 5000, Pattern(12, 3001));
    MakeStream(root.Get(), "scratch", Pattern(13, 70001));
  }
  const std::string bytes = vlmtest::ReadFile(path);
  EXPECT_EQ(bytes.size(), 2359296u);
  EXPECT_EQ(Sha256(bytes), "3dfdbe0484f53305145feecf01914c611cf1c5f29bcb1ada2d977ce2cf3c63f0");
}

}  // namespace

namespace {

// Every head StgReadStreamHeads hands over, by name, with the order it came in; `more` makes the visitor
// ask once for that many bytes in all of the streams it names.
struct Heads {
  std::vector<std::string> order;
  std::map<std::string, std::string> bytes;
  std::map<std::string, ULONGLONG> sizes;
  std::map<std::string, int> visits;
};

HRESULT ReadHeads(IStorage* stg, ULONG head, const std::map<std::string, ULONG>& more, Heads* out) {
  return StgReadStreamHeads(
      stg,
      [&](std::u16string_view name, ULONGLONG) -> ULONG { return name.substr(0, 4) == u"skip" ? 0 : head; },
      [&](const StreamHead& h) -> ULONG {
        const std::string name(h.name.begin(), h.name.end());
        EXPECT_EQ(h.hr, S_OK) << name;
        if (out->visits[name]++ == 0) out->order.push_back(name);
        out->bytes[name].assign(reinterpret_cast<const char*>(h.bytes), h.cb);
        out->sizes[name] = h.size;
        const auto it = more.find(name);
        return it != more.end() && out->visits[name] == 1 ? it->second : 0;
      });
}

}  // namespace

// The heads of many streams read at once are the first bytes each stream reads alone: mini and
// regular streams whose chains interleave (so their pieces lie apart and next to each other in the
// file), heads that cross sector and mini-sector boundaries, streams shorter than the head, an
// empty stream, streams the caller does not want, a sub-storage, and a stream whose caller asks
// for more than its head; over a file opened afresh and over the storage that wrote it.
TEST_F(SequentialIo, StreamHeadsAreTheFirstBytesOfEachWantedStream) {
  const auto path = env_.path("heads.cfb");
  std::map<std::string, std::string> model;
  {
    Storage root = CreateFile(path);
    Storage sub = MakeStorage(root.Get(), "sub");
    MakeStream(sub.Get(), "inner", Pattern(99, 300));
    Stream a = MakeStream(root.Get(), "mini-a", ""), b = MakeStream(root.Get(), "mini-b", "");
    Stream c = MakeStream(root.Get(), "big-c", ""), d = MakeStream(root.Get(), "big-d", "");
    model = {{"mini-a", Pattern(1, 3000)}, {"mini-b", Pattern(2, 2500)}, {"big-c", Pattern(3, 9000)},
             {"big-d", Pattern(4, 70000)}, {"short", Pattern(5, 5)}, {"empty", ""}, {"skip-me", Pattern(6, 800)}};
    WriteInTurns(a.Get(), b.Get(), model["mini-a"], model["mini-b"], {63, 1, 130, 64, 7});
    WriteInTurns(c.Get(), d.Get(), model["big-c"], model["big-d"], {511, 1, 1300, 512, 4097});
    for (const char* name : {"short", "empty", "skip-me"}) MakeStream(root.Get(), name, model[name]);
    ASSERT_EQ(root->Commit(0), S_OK);

    Heads heads;
    ASSERT_EQ(ReadHeads(root.Get(), 600, {}, &heads), S_OK);
    EXPECT_EQ(heads.bytes["mini-a"], model["mini-a"].substr(0, 600)) << "through the writing storage";
    EXPECT_EQ(heads.bytes["big-d"], model["big-d"].substr(0, 600)) << "through the writing storage";
  }
  const std::vector<std::string> listed = [&] {
    std::vector<std::string> names;
    for (const Element& e : List(OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE).Get()))
      if (e.type == STGTY_STREAM && e.name != "skip-me") names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }();
  struct Case {
    const char* what;
    ULONG head;
    std::map<std::string, ULONG> more;
  } cases[] = {
      {"a head inside the first mini sector", 40, {}},
      {"a head across mini sectors and sectors", 700, {}},
      {"a head longer than most streams", 20000, {}},
      {"more asked of a mini and of a regular stream", 100, {{"mini-b", 2100}, {"big-d", 66000}, {"short", 50}}},
  };
  for (const Case& c : cases) {
    Storage root = OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE);
    Heads heads;
    ASSERT_EQ(ReadHeads(root.Get(), c.head, c.more, &heads), S_OK) << c.what;
    std::vector<std::string> handed = heads.order;
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, listed) << c.what << ": each wanted stream, once";
    for (const std::string& name : listed) {
      const auto more = c.more.find(name);
      const size_t want = more != c.more.end() ? std::max(c.head, more->second) : c.head;
      EXPECT_EQ(heads.bytes[name], model[name].substr(0, want)) << c.what << ": " << name;
      EXPECT_EQ(heads.sizes[name], model[name].size()) << c.what << ": " << name;
      // Asked again only when the stream had more than its head to give.
      const bool again = more != c.more.end() && more->second > c.head && model[name].size() > c.head;
      EXPECT_EQ(heads.visits[name], again ? 2 : 1) << c.what << ": " << name;
    }
  }
}

// Bounds on the names: only the streams named from the first to the last, both included, in the
// storage's order of names (shorter first, then compared without case), are asked about and read.
TEST_F(SequentialIo, StreamHeadsBetweenTwoNamesAreTheOnlyOnesRead) {
  const auto path = env_.path("bounds.cfb");
  const std::vector<std::string> names{"a", "bb", "Bc", "cc", "dd", "eee"};
  {
    Storage root = CreateFile(path);
    for (std::size_t i = 0; i < names.size(); ++i) MakeStream(root.Get(), names[i].c_str(), Pattern(unsigned(i) + 1, 100));
    MakeStorage(root.Get(), "bz");  // a storage within the bounds is never asked about
    ASSERT_EQ(root->Commit(0), S_OK);
  }
  struct Case {
    std::u16string first, last;
    std::vector<std::string> expected;
  } cases[] = {
      {u"", u"", names},
      {u"bb", u"dd", {"bb", "Bc", "cc", "dd"}},
      {u"BC", u"cc", {"Bc", "cc"}},
      {u"b", u"zz", {"bb", "Bc", "cc", "dd"}},
      {u"", u"bb", {"a", "bb"}},
      {u"cc", u"", {"cc", "dd", "eee"}},
      {u"dd", u"bb", {}},
      {u"ca", u"cb", {}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.first.begin(), c.first.end()) + ".." + std::string(c.last.begin(), c.last.end());
    Storage root = OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE);
    std::vector<std::string> asked, handed;
    ASSERT_EQ(StgReadStreamHeads(
                  root.Get(),
                  [&](std::u16string_view name, ULONGLONG) -> ULONG {
                    asked.emplace_back(name.begin(), name.end());
                    return 10;
                  },
                  [&](const StreamHead& h) -> ULONG {
                    const std::string name(h.name.begin(), h.name.end());
                    handed.push_back(name);
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes), h.cb),
                              Pattern(unsigned(std::find(names.begin(), names.end(), name) - names.begin()) + 1, 100).substr(0, 10))
                        << what << ": " << name;
                    return 0;
                  },
                  c.first, c.last),
              S_OK)
        << what;
    EXPECT_EQ(asked, c.expected) << what << ": asked in the storage's order";
    std::sort(handed.begin(), handed.end());
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handed, expected) << what;
  }
}
