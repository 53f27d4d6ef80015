// Outside readers and writers agree with us: python3-olefile and libgsf's gsf tool read the files
// we write (names, tree, bytes), and we read what gsf and a hand-made version-4 writer produce.
#include <cstring>
#include <map>
#include <openssl/evp.h>
#include <random>
#include <sstream>

#include "plat/bytes.h"
#include "stg_test_util.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

std::string Md5(const std::string& data) { return stgtest::HexDigest(data, EVP_md5()); }

// What is compared for one element: type 1 is a storage, 2 a stream. Storages carry size 0 and an
// empty digest.
struct Expected {
  int type;
  size_t size;
  std::string md5;
};
using Listing = std::map<std::string, Expected>;

// Turns the dump script's output into a Listing keyed by full path. Only lines that begin with "E"
// and a tab count, so the "TREE" verdict is passed over and callers look for it themselves.
Listing ParseOlefile(const std::string& out) {
  Listing l;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("E\t", 0) != 0) continue;
    std::istringstream f(line.substr(2));
    std::string type, path, size, md5;
    std::getline(f, type, '\t');
    std::getline(f, path, '\t');
    std::getline(f, size, '\t');
    std::getline(f, md5, '\t');
    // A dash stands where there is no digest; it becomes the empty string that WriteRandomTree
    // records for storages.
    l[path] = {std::stoi(type), std::stoul(size), md5 == "-" ? "" : md5};
  }
  return l;
}

// Writes a random tree through our writer and returns what it holds, computed from the generator.
Listing WriteRandomTree(const std::filesystem::path& path, unsigned seed, int streams) {
  // The standard fixes the output of mt19937, and plain remainders are used below, so a seed gives
  // the same tree with every standard library.
  std::mt19937 rng(seed);
  Listing expected;
  Storage root = CreateFile(path);
  struct Level {
    Storage stg;
    std::string prefix;
  };
  std::vector<Level> open;  // the path of open storages, root first
  // The root's level holds an empty Storage, because root itself owns the real one. That is why
  // the code below takes root.Get() whenever open.size() is 1.
  open.push_back({Storage(), ""});
  for (int i = 0; i < streams; ++i) {
    // Wander: sometimes go up, sometimes down into a new storage (up to 4 deep).
    const unsigned move = rng() % 10;
    if (move == 0 && open.size() > 1) open.pop_back();
    if (move == 1 && open.size() < 5) {
      IStorage* parent = open.size() == 1 ? root.Get() : open.back().stg.Get();
      const std::string name = "dir" + std::to_string(i);
      // The braces are evaluated before push_back changes the vector, so open.back() still means
      // the parent here. On the next line it means the new level, whose prefix "dir3/dir7/" loses
      // its slash to become the key "dir3/dir7".
      open.push_back({MakeStorage(parent, name), open.back().prefix + name + "/"});
      expected[open.back().prefix.substr(0, open.back().prefix.size() - 1)] = {1, 0, ""};
    }
    IStorage* where = open.size() == 1 ? root.Get() : open.back().stg.Get();
    size_t size;
    const unsigned kind = rng() % 100;
    // Of 100 kinds, 60 give sizes under 600, 25 give 4088 to 4103, 14 give up to 199999, and one
    // gives 1000000 to 4999999.
    if (kind < 60) size = rng() % 600;
    else if (kind < 85) size = 4096 - 8 + rng() % 16;  // around the cutoff
    else if (kind < 99) size = rng() % 200000;
    else size = 1000000 + rng() % 4000000;
    // The index makes each name unique, so no entry in the listing overwrites another.
    const std::string name = "s" + std::to_string(i) + (rng() % 2 ? "_Mixed" : "");
    // Each stream gets its own pattern seed, for example 2 * 7919 + 3 = 15841, so bytes that end
    // up in the wrong stream change a digest.
    const std::string data = Pattern(seed * 7919 + i, size);
    MakeStream(where, name, data);
    expected[open.back().prefix + name] = {2, size, Md5(data)};
  }
  return expected;
}

// With equal counts, finding every wanted path also proves that nothing extra was read. A failed
// ASSERT leaves only this helper; the calling test goes on.
void ExpectSame(const Listing& want, const Listing& got) {
  ASSERT_EQ(want.size(), got.size());
  for (const auto& [path, e] : want) {
    auto it = got.find(path);
    ASSERT_NE(it, got.end()) << "missing " << path;
    EXPECT_EQ(it->second.type, e.type) << path;
    EXPECT_EQ(it->second.size, e.size) << path;
    EXPECT_EQ(it->second.md5, e.md5) << path;
  }
}

class Oracle : public vlmtest::IsolatedTest {};

TEST_F(Oracle, OlefileReadsRandomTreesWithTheSameBytesAndAValidTree) {
  for (auto [seed, streams] : {std::pair{1u, 1000}, std::pair{2u, 60}, std::pair{3u, 3}}) {
    const auto path = env_.path("tree" + std::to_string(seed) + ".cfb");
    const Listing want = WriteRandomTree(path, seed, streams);
    const std::string out = RunPython("olefile_dump.py", {path.string()});
    ExpectSame(want, ParseOlefile(out));
    EXPECT_NE(out.find("TREE ok"), std::string::npos) << out.substr(out.rfind('\n', out.size() - 2));
  }
}

TEST_F(Oracle, OlefileReadsAFileNeedingDifatSectors) {
  // More than 109 FAT sectors: about 7.5 MB in 512-byte sectors.
  const auto path = env_.path("difat.cfb");
  // 7800000 bytes need 15235 sectors of 512 bytes. A FAT sector maps 128 of them, so at least 120
  // FAT sectors are needed, more than the 109 the header can list.
  const std::string data = Pattern(5, 7800000);
  {
    Storage root = CreateFile(path);
    MakeStream(root.Get(), "huge", data);
  }
  const std::string bytes = vlmtest::ReadFile(path);
  // Offsets 44 and 72 of the header hold the counts of FAT and DIFAT sectors, little-endian.
  const uint32_t fatSectors = LoadLe32(bytes.data() + 44);
  const uint32_t difatSectors = LoadLe32(bytes.data() + 72);
  EXPECT_GT(fatSectors, 109u);
  EXPECT_GE(difatSectors, 1u);
  ExpectSame({{"huge", {2, data.size(), Md5(data)}}}, ParseOlefile(RunPython("olefile_dump.py", {path.string()})));
  Storage root = OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(Md5(ReadStreamAt(root.Get(), "huge")), Md5(data));
}

std::string Gsf(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"gsf"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto child = vlmtest::ChildProcess::Spawn(argv);
  EXPECT_EQ(child.Wait(60000), 0) << child.output();
  return child.output();
}

bool HaveGsf() { return std::system("command -v gsf >/dev/null 2>&1") == 0; }

TEST_F(Oracle, GsfListsAndCatsWhatWeWrite) {
  if (!HaveGsf()) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
  const auto path = env_.path("g.cfb");
  const Listing want = WriteRandomTree(path, 11, 40);
  std::istringstream in(Gsf({"list", path.string()}));
  std::string line;
  Listing got;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<std::string> tok;
    for (std::string t; f >> t;) tok.push_back(t);
    // Tokens are split at white space, which works because the generated names contain none. The
    // first is the kind, the last the path and the one before it the size. Other lines and the
    // root entry are dropped.
    if (tok.size() < 3 || (tok[0] != "f" && tok[0] != "d") || tok.back() == "*root*") continue;
    got[tok.back()] = {tok[0] == "f" ? 2 : 1, std::stoul(tok[tok.size() - 2]), ""};
  }
  ASSERT_EQ(got.size(), want.size());
  int catted = 0;
  for (const auto& [p, e] : want) {
    ASSERT_TRUE(got.count(p)) << p;
    EXPECT_EQ(got[p].type, e.type) << p;
    EXPECT_EQ(got[p].size, e.size) << p;
    // The type is tested first, so storages do not use up the limit of 12 streams. Each cat starts
    // a process of its own.
    if (e.type == 2 && catted++ < 12) {
      EXPECT_EQ(Md5(Gsf({"cat", path.string(), p})), e.md5) << p;
    }
  }
}

TEST_F(Oracle, WeReadWhatGsfWrites) {
  if (!HaveGsf()) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
  const auto src = env_.path("src");
  // The sizes 4096 and 4095 sit on either side of the cutoff: the first belongs in regular
  // sectors, the second in the mini stream.
  const std::map<std::string, std::string> files = {
      {"big", Pattern(1, 300000)}, {"cut", Pattern(2, 4096)}, {"under", Pattern(3, 4095)},
      {"empty", ""}, {"sub/inner", Pattern(4, 70)}, {"sub/deeper/leaf", Pattern(5, 9000)}};
  for (const auto& [p, d] : files) vlmtest::WriteFile(src / p, d);
  const auto out = env_.path("gsf.cfb");
  // The cd makes the names given to gsf relative, so they become top-level elements, not paths
  // below src.
  auto child = vlmtest::ChildProcess::Spawn(
      {"sh", "-c", "cd '" + src.string() + "' && gsf createole '" + out.string() + "' big cut under empty sub"});
  ASSERT_EQ(child.Wait(60000), 0) << child.output();
  Storage root = OpenFile(out, STGM_READ | STGM_SHARE_EXCLUSIVE);
  for (const auto& [p, d] : files) EXPECT_EQ(Md5(ReadStreamAt(root.Get(), p)), Md5(d)) << p;
  // The five are big, cut, under, empty and sub; what lies inside sub is not counted.
  EXPECT_EQ(List(root.Get()).size(), 5u);
  // And we can change such a file: it then still reads in olefile.
  root.Reset();
  {
    Storage rw = OpenFile(out, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    MakeStream(rw.Get(), "added", Pattern(6, 5000));
    ASSERT_EQ(rw->DestroyElement(u"cut"), S_OK);
  }
  const Listing l = ParseOlefile(RunPython("olefile_dump.py", {out.string()}));
  EXPECT_EQ(l.at("added").md5, Md5(Pattern(6, 5000)));
  EXPECT_EQ(l.at("sub/deeper/leaf").md5, Md5(Pattern(5, 9000)));
  EXPECT_EQ(l.count("cut"), 0u);
}

TEST_F(Oracle, WeReadAHandMadeVersion4File) {
  const auto path = env_.path("v4.cfb");
  RunPython("make_v4.py", {path.string()});
  std::string big(10000, '\0'), small(100, '\0');
  // These formulas must agree with what make_v4.py writes. As 251 does not divide 4096, the second
  // sector starts with 80, not 0, so swapped sectors would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i % 251);
  for (size_t i = 0; i < small.size(); ++i) small[i] = char((3 * i) % 256);
  Storage root = OpenFile(path, STGM_READ | STGM_SHARE_EXCLUSIVE);
  // Elements come in the format's name order, shorter names first, which puts "Sub" before
  // "Small".
  EXPECT_EQ(List(root.Get()), (std::vector<Element>{{"Big", STGTY_STREAM, 10000}, {"Sub", STGTY_STORAGE, 0},
                                                    {"Small", STGTY_STREAM, 100}}));
  EXPECT_EQ(ReadStreamAt(root.Get(), "Big"), big);
  EXPECT_EQ(ReadStreamAt(root.Get(), "Small"), small);
  EXPECT_EQ(ReadStreamAt(root.Get(), "Sub/Inner"), "hello");
  root.Reset();
  // Changing a version-4 file keeps it version 4 with 4096-byte sectors.
  {
    Storage rw = OpenFile(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    MakeStream(rw.Get(), "More", Pattern(8, 20000));
  }
  const std::string bytes = vlmtest::ReadFile(path);
  // Byte 26 is the low byte of the major version. Byte 30 is the sector shift: 1 << 12 = 4096.
  EXPECT_EQ(uint8_t(bytes[26]), 4);
  EXPECT_EQ(uint8_t(bytes[30]), 12);
  const Listing l = ParseOlefile(RunPython("olefile_dump.py", {path.string()}));
  EXPECT_EQ(l.at("More").md5, Md5(Pattern(8, 20000)));
  EXPECT_EQ(l.at("Big").md5, Md5(big));
}

}  // namespace
