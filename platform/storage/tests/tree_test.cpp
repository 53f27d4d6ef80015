// Elements inside storages: names, order, nesting, enumeration, destroy and rename.
#include "stg_test_util.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace stgtest;

namespace {

// env_ belongs to the base class and so is ready before root_ is initialised. Each test starts
// with a new, empty root.
class Tree : public vlmtest::IsolatedTest {
 protected:
  Storage root_ = CreateFile(env_.path("t.cfb"));
};

// The rows share one root, so their order matters: "INDEX-1" is refused only because "index-1" was
// created before it. The accented pair shows that case folding goes beyond ASCII. 31 units is the
// longest name accepted, and a control character at the start is allowed.
TEST_F(Tree, NamesAreCheckedAndCompareWithoutCase) {
  struct Case {
    std::u16string name;
    HRESULT expected;
  } cases[] = {
      {u"", STG_E_INVALIDNAME},
      {u"a/b", STG_E_INVALIDNAME},
      {u"a\\b", STG_E_INVALIDNAME},
      {u"a:b", STG_E_INVALIDNAME},
      {u"a!b", STG_E_INVALIDNAME},
      {std::u16string(32, u'n'), STG_E_INVALIDNAME},
      {std::u16string(31, u'n'), S_OK},
      {u"\u0005SummaryInformation", S_OK},
      {u"index-1", S_OK},
      {u"INDEX-1", STG_E_FILEALREADYEXISTS},
      {u"\u00E9t\u00E9", S_OK},
      {u"\u00C9T\u00C9", STG_E_FILEALREADYEXISTS},
  };
  for (const Case& c : cases) {
    // Closed at the end of each pass, which lets "index-1" be opened again after the loop.
    Stream s;
    EXPECT_EQ(root_->CreateStream(c.name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, s.ReleaseAndGetAddressOf()), c.expected)
        << std::string(c.name.begin(), c.name.end());
  }
  Stream s;
  EXPECT_EQ(root_->OpenStream(u"INDEX-1", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf()), S_OK);
  STATSTG st{};
  s->Stat(&st, STATFLAG_DEFAULT);
  EXPECT_EQ(std::u16string(st.pwcsName), u"index-1") << "the stored name keeps its case";
  std::free(st.pwcsName);
}

TEST_F(Tree, ChildModesAreChecked) {
  MakeStream(root_.Get(), "s", "x");
  // Opening a child needs STGM_SHARE_EXCLUSIVE. Leaving it out, denying only writing, adding
  // STGM_CREATE or setting an unknown high bit is a flag error.
  struct Case {
    DWORD mode;
    HRESULT expected;
  } cases[] = {
      {STGM_READ, STG_E_INVALIDFLAG},
      {STGM_READ | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG},
      {STGM_READ | STGM_SHARE_EXCLUSIVE | STGM_CREATE, STG_E_INVALIDFLAG},
      {STGM_READ | STGM_SHARE_EXCLUSIVE | 0x80000000u, STG_E_INVALIDFLAG},
      {STGM_READ | STGM_SHARE_EXCLUSIVE, S_OK},
  };
  for (const Case& c : cases) {
    Stream s;
    EXPECT_EQ(root_->OpenStream(u"s", nullptr, c.mode, 0, s.ReleaseAndGetAddressOf()), c.expected) << std::hex << c.mode;
  }
  // Held until the end of the test, so the second open and the replacing create both meet an open
  // element.
  Stream a = OpenStreamRW(root_.Get(), "s");
  Stream b;
  EXPECT_EQ(root_->OpenStream(u"s", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, b.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED)
      << "an element is open once at a time";
  EXPECT_EQ(root_->OpenStream(u"none", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, b.ReleaseAndGetAddressOf()), STG_E_FILENOTFOUND);
  Storage sub;
  // The lookup goes by kind as well as name, so the answer is not found, rather than access
  // denied, although "s" is open.
  EXPECT_EQ(root_->OpenStorage(u"s", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.ReleaseAndGetAddressOf()), STG_E_FILENOTFOUND)
      << "a stream is not a storage";
  EXPECT_EQ(root_->CreateStream(u"s", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, b.ReleaseAndGetAddressOf()), STG_E_ACCESSDENIED)
      << "an open element is not replaced";
}

TEST_F(Tree, EnumerationFollowsTheDirectoryOrder) {
  // Created out of order on purpose, so the listing cannot match by following creation order.
  for (const char* n : {"bb", "B", "a", "ccc", "Ab", "aa"}) MakeStream(root_.Get(), n, std::string(3, 'x'));
  MakeStorage(root_.Get(), "cd_data");
  std::vector<std::string> names;
  for (const Element& e : List(root_.Get())) names.push_back(e.name);
  // shorter names first; equal lengths compare upper-cased
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "aa", "Ab", "bb", "ccc", "cd_data"}));
  const auto list = List(root_.Get());
  // A storage is listed with size 0, a stream with its byte count.
  EXPECT_EQ(list.back(), (Element{"cd_data", STGTY_STORAGE, 0}));
  EXPECT_EQ(list.front(), (Element{"a", STGTY_STREAM, 3}));
}

// Builds a small tree, renames its top storage, then destroys it while a stream deep inside is
// still open, and checks the result both in memory and after a reopen.
TEST_F(Tree, NestedStoragesDestroyAndRename) {
  {
    Storage a = MakeStorage(root_.Get(), "a");
    Storage b = MakeStorage(a.Get(), "b");
    Storage c = MakeStorage(b.Get(), "c");
    // 5000 bytes lie above the 4096-byte cutoff and the 100 of "mid" below it, so the tree holds
    // both kinds of stream data.
    MakeStream(c.Get(), "deep", Pattern(1, 5000));
    MakeStream(b.Get(), "mid", Pattern(2, 100));
    MakeStream(root_.Get(), "top", "top");
  }
  EXPECT_EQ(ReadStreamAt(root_.Get(), "a/b/c/deep"), Pattern(1, 5000));
  ASSERT_EQ(root_->RenameElement(u"a", u"z"), S_OK);
  // Streams and storages share one set of names, compared without case, so the storage "z" cannot
  // take the name of the stream "top".
  EXPECT_EQ(root_->RenameElement(u"z", u"TOP"), STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(root_->RenameElement(u"nothing", u"x"), STG_E_FILENOTFOUND);
  EXPECT_EQ(root_->RenameElement(u"z", u"bad/name"), STG_E_INVALIDNAME);
  // The refused renames changed nothing, and the whole subtree moved along with its renamed top.
  EXPECT_EQ(ReadStreamAt(root_.Get(), "z/b/mid"), Pattern(2, 100));

  // Declared outside the block so that the stream outlives the two storages it was reached
  // through.
  Stream open;
  {
    Storage z = OpenSub(root_.Get(), "z");
    Storage b = OpenSub(z.Get(), "b");
    open = OpenStreamRW(b.Get(), "mid");
  }
  // Removes everything below "z" too, including the element that is still open.
  ASSERT_EQ(root_->DestroyElement(u"z"), S_OK);
  EXPECT_EQ(root_->DestroyElement(u"z"), STG_E_FILENOTFOUND);
  ULONG got = 0;
  char c;
  EXPECT_EQ(open->Read(&c, 1, &got), STG_E_REVERTED) << "a destroyed element's open stream is reverted";
  open.Reset();
  EXPECT_EQ(List(root_.Get()), (std::vector<Element>{{"top", STGTY_STREAM, 3}}));
  // The root is held exclusively and must go before the file can be opened again; the second
  // listing then comes from the file.
  root_.Reset();
  Storage again = OpenFile(env_.path("t.cfb"), STGM_READ | STGM_SHARE_EXCLUSIVE);
  EXPECT_EQ(List(again.Get()), (std::vector<Element>{{"top", STGTY_STREAM, 3}}));
}

TEST_F(Tree, ClassStateBitsAndTimesPersist) {
  const CLSID clsid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  {
    Storage sub = MakeStorage(root_.Get(), "sub");
    ASSERT_EQ(sub->SetClass(clsid), S_OK);
    // The second argument is the mask: the low eight bits are replaced by 0xF0 and the others stay
    // as they were.
    ASSERT_EQ(sub->SetStateBits(0xF0, 0xFF), S_OK);
  }
  const FILETIME when{0x11223344, 0x01D00000};
  // The null in the middle leaves the access time alone; creation and modification time get the
  // same value.
  ASSERT_EQ(root_->SetElementTimes(u"sub", &when, nullptr, &when), S_OK);
  root_.Reset();
  Storage again = OpenFile(env_.path("t.cfb"), STGM_READ | STGM_SHARE_EXCLUSIVE);
  Storage sub = OpenSub(again.Get(), "sub", STGM_READ);
  STATSTG st{};
  ASSERT_EQ(sub->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, STGTY_STORAGE);
  EXPECT_EQ(st.clsid.Data1, clsid.Data1);
  EXPECT_EQ(st.clsid.Data4[7], 8);
  EXPECT_EQ(st.grfStateBits, 0xF0u);
  // One half of each time is compared, the low one for modification and the high one for creation.
  EXPECT_EQ(st.mtime.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(st.ctime.dwHighDateTime, when.dwHighDateTime);
}

// Each level is created inside the one before, and all of them stay open in chain. The loop must
// end on the error before its 400 tries run out, with at least 200 storages made, counting the
// first.
TEST_F(Tree, NestingHasALimit) {
  std::vector<Storage> chain;
  chain.push_back(MakeStorage(root_.Get(), "d"));
  HRESULT hr = S_OK;
  for (int i = 0; i < 400 && hr == S_OK; ++i) {
    Storage next;
    hr = chain.back()->CreateStorage(u"d", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, next.ReleaseAndGetAddressOf());
    if (hr == S_OK) chain.push_back(std::move(next));
  }
  EXPECT_EQ(hr, STG_E_INVALIDFUNCTION);
  EXPECT_GE(chain.size(), 200u);
}

// A storage of many streams (as a catalog's record streams) finds each by name, in any case, after
// every kind of change to its children, and forgets what a revert takes back.
class ManyChildren : public vlmtest::IsolatedTest {};

TEST_F(ManyChildren, EachIsFoundByNameAfterEveryChange) {
  // Transacted, so that the revert at the end can go back to the commit below.
  Storage root = CreateFile(env_.path("many.cfb"), STGM_TRANSACTED);
  constexpr int kStreams = 300;
  const auto name = [](int i) { return "bucket-" + std::to_string(i); };
  // Each stream holds its original name as contents, so reading it tells which stream a lookup
  // found, even after a rename.
  for (int i = 0; i < kStreams; ++i) MakeStream(root.Get(), name(i), name(i));
  ASSERT_EQ(root->Commit(0), S_OK);
  // Gives the contents on success and the hex code on failure, so one string comparison covers
  // both. The stream closes on return and does not block later changes.
  const auto open = [&](const std::string& n) {
    Stream s;
    const std::u16string wide = U16(n);
    const HRESULT hr = root->OpenStream(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, s.ReleaseAndGetAddressOf());
    return SUCCEEDED(hr) ? ReadAll(s.Get()) : Hex(hr);
  };
  const std::string missing = Hex(STG_E_FILENOTFOUND);
  // The first searches go through the map, the later ones through the index made after them.
  for (int i = 0; i < kStreams; ++i) ASSERT_EQ(open(name(i)), name(i));
  EXPECT_EQ(open("bucket-17"), "bucket-17");
  EXPECT_EQ(open("BUCKET-299"), "bucket-299") << "names compare without case";
  // The names run from 0 to 299, so this is the first one missing.
  EXPECT_EQ(open("bucket-300"), missing);

  ASSERT_EQ(root->DestroyElement(u"bucket-5"), S_OK);
  ASSERT_EQ(root->RenameElement(u"bucket-6", u"moved-6"), S_OK);
  // A change of case alone matches the element itself and must not be refused as a duplicate.
  ASSERT_EQ(root->RenameElement(u"bucket-7", u"BUCKET-7"), S_OK);
  MakeStream(root.Get(), "added-1", "added-1");
  // Reuses the name of the destroyed stream, so a lookup that still remembered the old element
  // would show up here.
  ASSERT_EQ(root->RenameElement(u"moved-6", u"bucket-5"), S_OK);
  struct Case {
    const char* name;
    std::string expected;
  } afterChanges[] = {
      {"bucket-5", "bucket-6"},  // another stream now goes by the destroyed one's name
      {"moved-6", missing},
      {"bucket-6", missing},
      {"bucket-7", "bucket-7"},
      {"Added-1", "added-1"},
      {"bucket-8", "bucket-8"},
  };
  for (const Case& c : afterChanges) EXPECT_EQ(open(c.name), c.expected) << "after the changes: " << c.name;

  // Takes back the destroy, the renames and the addition together, since the only commit came
  // before them.
  ASSERT_EQ(root->Revert(), S_OK);
  const Case afterRevert[] = {
      {"bucket-5", "bucket-5"},
      {"bucket-6", "bucket-6"},
      {"moved-6", missing},
      {"added-1", missing},
      {"bucket-299", "bucket-299"},
  };
  for (const Case& c : afterRevert) EXPECT_EQ(open(c.name), c.expected) << "after the revert: " << c.name;
}

}  // namespace
