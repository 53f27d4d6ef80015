// The Win32 contract of the registry calls: error numbers, size rules, names, order, deletion.
// Expected numbers and bytes are the documented Win32 values and hand-written byte strings.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/registry/registry.h"
#include "registry_test_util.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

using namespace plat;
using namespace regtest;

namespace {

// Collects the handles that a test passes to Keep or gets from Open and closes them in TearDown,
// so a test may stop at a failed ASSERT without closing anything itself.
class RegistryApiTest : public vlmtest::IsolatedTest {
 protected:
  // The results are ignored on purpose: the list may hold the null handle of a failed Open, or a
  // handle whose key the test has deleted.
  void TearDown() override {
    for (HKEY k : opened_) RegCloseKey(k);
  }
  // Returns its argument, so a call can be wrapped in place, as in Keep(CreateKey(...)) or
  // EnumKeys(Open("Software")).
  HKEY Keep(HKEY k) {
    opened_.push_back(k);
    return k;
  }
  // A failed open is recorded but does not end the test; the caller then goes on with a null
  // handle.
  HKEY Open(const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, access, &k), 0) << path;
    return Keep(k);
  }
  std::vector<HKEY> opened_;
};

TEST_F(RegistryApiTest, ErrorNumbersMatchWin32) {
  HKEY t = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\T"));
  SetSz(t, "s", "abc");
  // Creates Child and Grand in one call. Grand is needed by the table below: it is what makes
  // RegDeleteKey refuse "Child" with 5.
  Keep(CreateKey(t, "Child\\Grand"));
  HKEY readOnly = Open("Software\\T", KEY_READ);
  HKEY writeOnly = Open("Software\\T", KEY_WRITE);
  // Not passed to Keep, because it is closed on the next line. Only the handle goes; the key
  // "Closed" stays and is listed at the end of the test.
  HKEY closed = CreateKey(t, "Closed");
  ASSERT_EQ(RegCloseKey(closed), 0);
  // Here the handle stays open while its key is deleted. Calls through it must answer 1018, which
  // tells this state apart from a closed handle, which answers 6.
  HKEY doomed = Keep(CreateKey(t, "Doomed"));
  ASSERT_EQ(RegDeleteKey(t, "Doomed"), 0);

  HKEY out = nullptr;
  // Two bytes are fewer than the four that "abc" and its NUL need, so the query with this buffer
  // must answer 234.
  BYTE small[2];
  DWORD smallSize = sizeof small;
  char name[64];
  DWORD nameChars = sizeof name;
  // The calls are lambdas that capture by reference, so they run in the loop below and not while
  // the table is built. They run in table order on one shared set of keys, so a case that wrongly
  // succeeded could disturb later ones. The enumeration cases count on that set: t has two
  // subkeys, Child and Closed, so index 2 is the first past the end, and one value, "s", so index
  // 1 is.
  struct Case {
    const char* what;
    std::function<LONG()> call;
    LONG expected;
  } cases[] = {
      {"open a missing key", [&] { return RegOpenKeyEx(t, "Missing", KEY_READ, &out); }, 2},
      {"open below a missing key", [&] { return RegOpenKeyEx(HKEY_CURRENT_USER, "Nope\\Deeper", KEY_READ, &out); }, 2},
      {"query a missing value", [&] { return RegQueryValueEx(t, "none", nullptr, nullptr, nullptr); }, 2},
      {"query an unset default value", [&] { return RegQueryValueEx(t, "", nullptr, nullptr, nullptr); }, 2},
      {"delete a missing value", [&] { return RegDeleteValue(t, "none"); }, 2},
      {"delete a missing key", [&] { return RegDeleteKey(t, "none"); }, 2},
      {"delete the tree of a missing key", [&] { return RegDeleteTree(t, "none"); }, 2},
      {"query through a null handle", [&] { return RegQueryValueEx(nullptr, "s", nullptr, nullptr, nullptr); }, 6},
      {"query through a closed handle", [&] { return RegQueryValueEx(closed, "s", nullptr, nullptr, nullptr); }, 6},
      {"close a closed handle", [&] { return RegCloseKey(closed); }, 6},
      {"open below a closed handle", [&] { return RegOpenKeyEx(closed, "", KEY_READ, &out); }, 6},
      {"data buffer without a size", [&] { return RegQueryValueEx(t, "s", nullptr, small, nullptr); }, 87},
      {"create with a null subkey", [&] { return RegCreateKeyEx(t, nullptr, KEY_READ, &out); }, 87},
      {"open without a result pointer", [&] { return RegOpenKeyEx(t, "Child", KEY_READ, nullptr); }, 87},
      {"set null data with a size", [&] { return RegSetValueEx(t, "x", REG_BINARY, nullptr, 4); }, 87},
      {"delete key with an empty name", [&] { return RegDeleteKey(t, ""); }, 87},
      {"create below a leading backslash", [&] { return RegCreateKeyEx(t, "\\Lead", KEY_READ, &out); }, 161},
      {"open through a doubled backslash", [&] { return RegOpenKeyEx(t, "Child\\\\Grand", KEY_READ, &out); }, 161},
      {"delete a key that has subkeys", [&] { return RegDeleteKey(t, "Child"); }, 5},
      {"set through a KEY_READ handle", [&] { return RegSetValueEx(readOnly, "x", REG_SZ, nullptr, 0); }, 5},
      {"delete a value through a KEY_READ handle", [&] { return RegDeleteValue(readOnly, "s"); }, 5},
      {"create a subkey through a KEY_READ handle", [&] { return RegCreateKeyEx(readOnly, "New", KEY_READ, &out); }, 5},
      {"query through a KEY_WRITE handle", [&] { return RegQueryValueEx(writeOnly, "s", nullptr, nullptr, nullptr); }, 5},
      {"small data buffer", [&] { return RegQueryValueEx(t, "s", nullptr, small, &smallSize); }, 234},
      {"enumerate keys past the end", [&] { return RegEnumKeyEx(t, 2, name, &nameChars); }, 259},
      {"enumerate values past the end", [&] { return RegEnumValue(t, 1, name, &nameChars, nullptr, nullptr, nullptr); }, 259},
      {"query a deleted key", [&] { return RegQueryValueEx(doomed, "s", nullptr, nullptr, nullptr); }, 1018},
      {"set a value in a deleted key", [&] { return RegSetValueEx(doomed, "x", REG_SZ, nullptr, 0); }, 1018},
      {"create below a deleted key", [&] { return RegCreateKeyEx(doomed, "Sub", KEY_READ, &out); }, 1018},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so that a handle left by one case cannot be blamed on the next.
    out = nullptr;
    EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(out, nullptr) << c.what << ": a failed open hands out no handle";
  }
  // The refused delete left the key, and the read-only handle wrote nothing.
  EXPECT_EQ(EnumKeys(t), (std::vector<std::string>{"Child", "Closed"}));
  // "s" survived the refused delete, and no "x" appeared, neither from the read-only handle nor
  // from the call that gave null data with a size of 4.
  EXPECT_EQ(EnumValueNames(t), (std::vector<std::string>{"s"}));
}

TEST_F(RegistryApiTest, QueryReportsTypeAndSizeAsWin32Does) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Sizes"));
  // For text the two strings may differ: a missing NUL is added, so 3 bytes written read back as
  // 4, and text ends at its first NUL, so the 6 bytes of "ab\0cd\0" read back as 3. Other types
  // keep their exact bytes. Strings with a NUL inside need the constructor with a count, since a
  // plain literal would stop at the first NUL.
  struct Case {
    const char* name;
    DWORD type;
    std::string written;  // bytes and count given to RegSetValueEx
    std::string readBack;  // bytes RegQueryValueEx must give
  } cases[] = {
      {"sz", REG_SZ, std::string("abc\0", 4), std::string("abc\0", 4)},
      {"sz counted without NUL", REG_SZ, "abc", std::string("abc\0", 4)},
      {"sz with an inner NUL", REG_SZ, std::string("ab\0cd\0", 6), std::string("ab\0", 3)},
      {"empty sz", REG_SZ, std::string("\0", 1), std::string("\0", 1)},
      {"utf-8 sz", REG_SZ, std::string("Gr\xC3\xBC\xC3\x9F" "e\0", 8), std::string("Gr\xC3\xBC\xC3\x9F" "e\0", 8)},
      {"dword", REG_DWORD, "\x78\x56\x34\x12", "\x78\x56\x34\x12"},
      {"binary", REG_BINARY, std::string("\x00\x01\xFF\x7F\x80", 5), std::string("\x00\x01\xFF\x7F\x80", 5)},
      {"empty binary", REG_BINARY, "", ""},
      {"odd type keeps its bytes", 7, std::string("a\0b\0\0", 5), std::string("a\0b\0\0", 5)},
  };
  // All values are written before the first is read, so the loop below also shows that they leave
  // one another alone.
  for (const Case& c : cases) SetBytes(k, c.name, c.type, c.written);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD want = static_cast<DWORD>(c.readBack.size());
    // Start values that no case expects, so an output the call failed to fill is noticed.
    DWORD type = 99, size = 12345;
    // With no data buffer the call succeeds and reports only the type and the size needed.
    ASSERT_EQ(RegQueryValueEx(k, c.name, &type, nullptr, &size), 0);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, want);
    // An empty value has no buffer that is too small, and want - 1 would wrap around for the
    // unsigned 0.
    if (want > 0) {
      // One byte too few: for "abc\0" the call is offered 3 bytes, answers 234 and still reports
      // the full 4, so a caller can allocate and ask again.
      std::string buf(want - 1, '#');
      size = want - 1;
      EXPECT_EQ(RegQueryValueEx(k, c.name, &type, reinterpret_cast<BYTE*>(buf.data()), &size), 234);
      EXPECT_EQ(size, want);
    }
    // Three spare bytes beyond the data. They must still read "###" afterwards, which shows that
    // nothing is written past the reported size.
    std::string buf(want + 3, '#');
    size = want + 3;
    ASSERT_EQ(RegQueryValueEx(k, c.name, &type, reinterpret_cast<BYTE*>(buf.data()), &size), 0);
    EXPECT_EQ(size, want);
    EXPECT_EQ(buf.substr(0, want), c.readBack);
    EXPECT_EQ(buf.substr(want), "###");
  }
}

TEST_F(RegistryApiTest, CreateTellsNewFromExistingAndMakesTheWholePath) {
  DWORD disposition = 0;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\A\\B\\C", KEY_ALL_ACCESS, &k, &disposition), 0);
  Keep(k);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // One trailing backslash is accepted and names the same key, unlike a leading or doubled one,
  // which the error table expects to fail with 161. The first handle is already in opened_, so k
  // can be overwritten.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\A\\B\\C\\", KEY_ALL_ACCESS, &k, &disposition), 0);
  Keep(k);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // The levels in between must be real keys that open on their own, not just parts of C's path.
  Open("Software\\A");
  Open("Software\\A\\B");
  // An empty subkey names the parent key itself, so it counts as existing. k can be both parent
  // and result because the parent is passed by value.
  ASSERT_EQ(RegCreateKeyEx(k, "", KEY_ALL_ACCESS, &k, &disposition), 0);
  Keep(k);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryApiTest, NamesIgnoreCaseAndKeepTheirFirstCase) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Halvorne\\Velmorin"));
  SetSz(k, "Language", "de");
  // Path and value name are looked up in another case than the one they were created with.
  HKEY upper = Open("SOFTWARE\\HALVORNE\\velmorin");
  EXPECT_EQ(QueryBytes(upper, "LANGUAGE"), std::string("de\0", 3));
  // Writing under a name that differs only in case replaces the value; the list below must still
  // hold one name, spelled as first written.
  SetSz(upper, "language", "fr");
  EXPECT_EQ(QueryBytes(k, "Language"), std::string("fr\0", 3));
  EXPECT_EQ(EnumValueNames(k), (std::vector<std::string>{"Language"}));
  DWORD disposition = 0;
  HKEY again = nullptr;
  // Creating follows the same rule as opening: the other spelling finds the existing key and adds
  // no second one, so "Software" still has a single child.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\halvorne\\VELMORIN", KEY_READ, &again, &disposition), 0);
  Keep(again);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(EnumKeys(Open("Software")), (std::vector<std::string>{"Halvorne"}));

  // Beyond ASCII: each letter upper-cased on its own, so "ä" meets "Ä" but "ß" stays apart from "SS".
  Keep(CreateKey(k, "\xC3\x84rger"));
  // The bytes C3 84 are "Ä" in UTF-8 and C3 A4 are "ä", so this opens the key created just above
  // through its other case.
  Open("Software\\Halvorne\\Velmorin\\\xC3\xA4RGER");
  // The literal is split before "e" because e is a hex digit and would otherwise become part of
  // the escape.
  Keep(CreateKey(k, "Stra\xC3\x9F" "e"));
  HKEY miss = nullptr;
  EXPECT_EQ(RegOpenKeyEx(k, "STRASSE", KEY_READ, &miss), 2);
}

TEST_F(RegistryApiTest, KeysEnumerateSortedAndValuesInInsertionOrder) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Order"));
  // Created out of order and in mixed case. Sorting by plain bytes would put "ALPHA2" before
  // "Alpha" and "alpha1"; the expected list compares without case, so it runs Alpha, alpha1,
  // ALPHA2.
  for (const char* n : {"beta", "Alpha", "gamma", "ALPHA2", "alpha1"}) Keep(CreateKey(k, n));
  for (const char* n : {"z", "a", "Mid"}) SetDword(k, n, 1);
  EXPECT_EQ(EnumKeys(k), (std::vector<std::string>{"Alpha", "alpha1", "ALPHA2", "beta", "gamma"}));
  EXPECT_EQ(EnumValueNames(k), (std::vector<std::string>{"z", "a", "Mid"}));

  DWORD subKeys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
  // The longest names are counted without their NUL: 6 for "alpha1" and "ALPHA2", 3 for "Mid". The
  // largest data is the 4 bytes of a DWORD.
  ASSERT_EQ(RegQueryInfoKey(k, &subKeys, &maxKey, &values, &maxName, &maxData), 0);
  EXPECT_EQ(subKeys, 5u);
  EXPECT_EQ(maxKey, 6u);
  EXPECT_EQ(values, 3u);
  EXPECT_EQ(maxName, 3u);
  EXPECT_EQ(maxData, 4u);

  char name[6];  // room for "Alpha" and its NUL, not for "alpha1"
  DWORD chars = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(k, 0, name, &chars), 0);
  // The count goes in as the buffer size with room for the NUL and comes out as the length without
  // it: 6 in, 5 out.
  EXPECT_EQ(std::string(name, chars), "Alpha");
  // Must be set again, because the call before replaced it with the length of "Alpha".
  chars = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(k, 1, name, &chars), 234);
}

TEST_F(RegistryApiTest, EnumValueGivesNameTypeAndData) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Enum"));
  // A null name writes the default value, which enumerates with an empty name, here at index 0
  // because it was written first.
  SetSz(k, nullptr, "default text");
  SetDword(k, "Count", 7);
  char name[32];
  DWORD chars = sizeof name, type = 0, size = 0;
  BYTE data[32];
  size = sizeof data;
  ASSERT_EQ(RegEnumValue(k, 0, name, &chars, &type, data, &size), 0);
  EXPECT_EQ(std::string(name, chars), "");
  EXPECT_EQ(type, REG_SZ);
  // The size includes the terminator: 12 characters and the NUL make 13.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("default text\0", 13));
  chars = sizeof name;
  // Two bytes are offered for a 4-byte DWORD, so the call answers 234 and puts the needed size, 4,
  // in place of the 2.
  size = 2;
  EXPECT_EQ(RegEnumValue(k, 1, name, &chars, &type, data, &size), 234);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(QueryBytes(k, ""), QueryBytes(k, nullptr));
}

TEST_F(RegistryApiTest, DeleteKeyValueAndTree) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Del"));
  SetSz(k, "v", "x");
  Keep(CreateKey(k, "Leaf"));
  // Three levels deep, so that RegDeleteTree has something to remove that RegDeleteKey would
  // refuse. The handle to Bud outlives its key and is closed in TearDown.
  Keep(CreateKey(k, "Branch\\Twig\\Bud"));
  EXPECT_EQ(RegDeleteValue(k, "V"), 0);
  EXPECT_EQ(RegDeleteKey(k, "LEAF"), 0);
  EXPECT_EQ(RegDeleteTree(k, "Branch"), 0);
  EXPECT_TRUE(EnumKeys(k).empty());
  EXPECT_TRUE(EnumValueNames(k).empty());

  Keep(CreateKey(k, "Again\\Deeper"));
  SetSz(k, "w", "y");
  EXPECT_EQ(RegDeleteTree(k, nullptr), 0);  // contents go, the key stays
  EXPECT_TRUE(EnumKeys(k).empty());
  EXPECT_TRUE(EnumValueNames(k).empty());
  Open("Software\\Del");
}

TEST_F(RegistryApiTest, PredefinedHandlesCloseHarmlessly) {
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), 0);
  // The root must still work as a parent after the close above, for creating, writing and reading.
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Still"));
  SetDword(k, "x", 3);
  EXPECT_EQ(QueryBytes(k, "x"), std::string("\x03\x00\x00\x00", 4));
}

// Handle values are not reused: a closed handle keeps failing while new keys are opened.
TEST_F(RegistryApiTest, ClosedHandleNeverReachesALaterKey) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Reuse"));
  SetSz(k, "v", "x");
  // If numbers were reused, fresh would probably get the one stale just gave up, and the query
  // through stale would find "v" and return 0. The fresh handles stay open, so the table of open
  // handles also grows from round to round.
  for (int round = 0; round < 50; ++round) {
    HKEY stale = nullptr;
    ASSERT_EQ(RegOpenKeyEx(k, "", KEY_READ, &stale), 0);
    ASSERT_EQ(RegCloseKey(stale), 0);
    HKEY fresh = nullptr;
    ASSERT_EQ(RegOpenKeyEx(k, "", KEY_READ, &fresh), 0);
    Keep(fresh);
    EXPECT_EQ(RegQueryValueEx(stale, "v", nullptr, nullptr, nullptr), 6) << round;
  }
}

// A hive written by hand in the documented file form reads back with its types and bytes.
TEST_F(RegistryApiTest, ReadsAHandWrittenHive) {
  // Written before the first registry call of the test, so the hive is loaded from this text. It
  // covers each data member (sz, dword, hex) and both ways to give a name: name for text and
  // name_hex for raw bytes.
  vlmtest::WriteFile(HiveFile("HKCU.json"), R"({
  "format": "velmorin-registry-hive", "version": 1,
  "root": {"keys": [{"name": "Software", "keys": [{"name": "Halvorne", "keys": [{"name": "Velmorin",
    "values": [
      {"name": "Language", "type": 1, "sz": "de"},
      {"name": "Volume", "type": 4, "dword": 305419896},
      {"name": "Layout", "type": 3, "hex": "00ff10"},
      {"name_hex": "ff41", "type": 1, "hex": "e9"},
      {"name": "", "type": 1, "sz": "default"}
    ]}]}]}]}
})");
  HKEY k = Open("software\\halvorne\\velmorin", KEY_READ);
  DWORD type = 0;
  EXPECT_EQ(QueryBytes(k, "Language", &type), std::string("de\0", 3));
  EXPECT_EQ(type, REG_SZ);
  // 305419896 is 0x12345678, which reads back low byte first as 78 56 34 12.
  EXPECT_EQ(QueryBytes(k, "Volume", &type), "\x78\x56\x34\x12");
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(QueryBytes(k, "Layout", &type), std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(type, REG_BINARY);
  // name_hex "ff41" is the byte FF followed by "A". The data holds the single byte E9 without a
  // NUL, and reading it as text adds one, which gives two bytes.
  EXPECT_EQ(QueryBytes(k, "\xFF" "A", &type), std::string("\xE9\0", 2));
  EXPECT_EQ(QueryBytes(k, nullptr), std::string("default\0", 8));
}

// A handle names its key, so it keeps working when another writer replaces the file.
TEST_F(RegistryApiTest, HandlesSurviveTheFileBeingReplaced) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Live"));
  SetSz(k, "v", "before");
  const std::string replaced = R"({"format": "velmorin-registry-hive", "version": 1, "root": {"keys": [
    {"name": "Software", "keys": [{"name": "Live", "values": [{"name": "v", "type": 1, "sz": "after, and longer"}]}]}]}})";
  // The new text is completed under another name and then renamed over the hive, so the old file
  // is replaced whole and never seen half written.
  auto tmp = HiveFile("HKCU.json.new");
  vlmtest::WriteFile(tmp, replaced);
  std::filesystem::rename(tmp, HiveFile("HKCU.json"));
  EXPECT_EQ(QueryBytes(k, "v"), std::string("after, and longer\0", 18));
  // This write has to build on the replaced file. The query above already returned its text, 17
  // characters and a NUL, and afterwards both v and w must be there.
  SetSz(k, "w", "added");
  EXPECT_EQ(EnumValueNames(k), (std::vector<std::string>{"v", "w"}));
}

// Python's json module reads the file we write, and sees the documented form.
TEST_F(RegistryApiTest, WrittenHiveIsTheDocumentedJson) {
  HKEY k = Keep(CreateKey(HKEY_CURRENT_USER, "Software\\Halvorne\\Velmorin"));
  SetSz(k, "Language", "Gr\xC3\xBC\xC3\x9F" "e");
  SetDword(k, "Volume", 0x12345678);
  SetBytes(k, "Layout", REG_BINARY, std::string("\x00\x01\xFE", 3));
  SetBytes(k, "Legacy", REG_SZ, std::string("\xE9t\xE9\0", 4));  // not UTF-8: kept as bytes
  // Two bytes do not make a DWORD number, so the file keeps them as hex under type 4.
  SetBytes(k, "Short", REG_DWORD, std::string("\x01\x02", 2));
  // Prints one line per value, as path|name|type|member|data, where member is whichever of sz,
  // dword or hex holds the data. The last line, "end", shows that the walk got through the whole
  // tree.
  const char* script = R"(
import json, sys
d = json.load(open(sys.argv[1], encoding='utf-8'))
assert d['format'] == 'velmorin-registry-hive' and d['version'] == 1, d
def walk(node, path):
    for v in node.get('values', []):
        kind = [k for k in ('sz', 'dword', 'hex') if k in v]
        print('%s|%s|%d|%s|%s' % (path, v['name'], v['type'], kind[0], v[kind[0]]))
    for k in node.get('keys', []):
        walk(k, (path + '\\' if path else '') + k['name'])
walk(d['root'], '')
print('end')
)";
  // "-X utf8" makes Python print UTF-8 whatever the locale, so the output can be compared byte by
  // byte.
  auto py = vlmtest::ChildProcess::Spawn({"python3", "-X", "utf8", "-c", script, HiveFile("HKCU.json").string()});
  ASSERT_EQ(py.Wait(), 0) << py.output();
  // Text is stored without its NUL: "Legacy" was set with 4 bytes and appears as the three bytes
  // e974e9. Values come in the order they were set.
  EXPECT_EQ(py.output(),
            "Software\\Halvorne\\Velmorin|Language|1|sz|Gr\xC3\xBC\xC3\x9F" "e\n"
            "Software\\Halvorne\\Velmorin|Volume|4|dword|305419896\n"
            "Software\\Halvorne\\Velmorin|Layout|3|hex|0001fe\n"
            "Software\\Halvorne\\Velmorin|Legacy|1|hex|e974e9\n"
            "Software\\Halvorne\\Velmorin|Short|4|hex|0102\n"
            "end\n");
}

}  // namespace
