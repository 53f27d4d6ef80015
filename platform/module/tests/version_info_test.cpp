// Version records: read back from the built modules and from blocks written by hand into ELF files
// with objcopy, cross-checked against objcopy's dump of the section.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plat/bytes.h"
#include "plat/module/last_error.h"
#include "plat/module/version_info.h"
#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

const std::string kVersion = std::string(VLM_EXPECTED_VERSION) + "." + std::to_string(VLM_EXPECTED_BUILD);

// Writes each UTF-16 unit as it stands, low byte first, and then a zero unit. Units are not
// checked, so a test can write half of a surrogate pair. "VS_VERSION_INFO" has 15 letters and
// takes 32 bytes.
std::string Utf16z(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += Le16Bytes(c);
  return out + Le16Bytes(0);
}
// The outer remainder keeps a full multiple as it is: 38 bytes gain 2 and become 40, while 40 gain
// none.
std::string Pad4(std::string s) { return s.append((4 - s.size() % 4) % 4, '\0'); }

// One node of the version block, written out by hand: header, key, padding, value, children.
// `padTail` makes wLength cover the padding after the last child, as some writers do.
std::string Node(WORD type, const std::u16string& key, const std::string& value, WORD valueLength,
                 const std::vector<std::string>& children = {}, bool padTail = false) {
  // Six zero bytes hold the header's place, so that padding is counted from the start of the node.
  // For the root, 6 + 32 = 38 is padded to 40, where the value begins.
  std::string body = Pad4(std::string(6, '\0') + Utf16z(key)) + value;
  // Padding goes in front of a child and not behind it, so without padTail the length ends at the
  // last child's final byte. Each child starts on a multiple of 4, which keeps the alignment
  // inside it valid in the whole block.
  for (const auto& child : children) body = Pad4(body) + child;
  if (padTail) body = Pad4(body);
  // wLength covers the header as well, which is why it can only be written once the body is
  // complete.
  std::string head = Le16Bytes(WORD(body.size())) + Le16Bytes(valueLength) + Le16Bytes(type);
  return head + body.substr(6);
}

// Six values and seven more make 13 of 4 bytes, the 52 that callers pass as value length. File and
// product version are the same. The signature is a parameter so that a test can spoil it.
std::string FixedInfo(DWORD ms, DWORD ls, DWORD signature = VS_FFI_SIGNATURE) {
  std::string v = Le32Bytes(signature) + Le32Bytes(VS_FFI_STRUCVERSION) + Le32Bytes(ms) + Le32Bytes(ls) + Le32Bytes(ms) + Le32Bytes(ls);
  // Index 3 of these seven is the file type; the flags, system, subtype and date stay 0.
  for (int i = 0; i < 7; ++i) v += Le32Bytes(i == 3 ? VFT_DLL : 0);
  return v;
}

struct Buffer {
  std::vector<BYTE> bytes;
  bool ok = false;
};

Buffer Read(const fs::path& file) {
  Buffer b;
  // Starts at a value other than 0, so the check below proves that the call wrote to it.
  DWORD handle = 99;
  DWORD size = GetFileVersionInfoSize(file.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  // An empty buffer with ok false tells the caller that there was no record, so tests assert on ok
  // before they query.
  if (!size) return b;
  b.bytes.resize(size);
  b.ok = GetFileVersionInfo(file.c_str(), 0, size, b.bytes.data());
  return b;
}

std::string Text(const Buffer& b, const std::string& path) {
  void* p = nullptr;
  UINT len = 0;
  // A marker that differs from "", because an entry that exists with an empty text is a different
  // answer from no entry.
  if (!VerQueryValue(b.bytes.data(), path.c_str(), &p, &len)) return "<none>";
  const char* text = static_cast<const char*>(p);
  // The length counts the closing NUL: a text of 4 characters reports 5.
  EXPECT_EQ(len, std::strlen(text) + 1) << path;
  return text;
}

VS_FIXEDFILEINFO Fixed(const Buffer& b) {
  void* p = nullptr;
  UINT len = 0;
  // Stays all zero if the query fails, so the caller's comparisons fail instead of reading through
  // a null pointer.
  VS_FIXEDFILEINFO info{};
  EXPECT_TRUE(VerQueryValue(b.bytes.data(), "\\", &p, &len));
  EXPECT_EQ(len, sizeof info);
  if (p) std::memcpy(&info, p, sizeof info);
  return info;
}

// A failing tool is recorded with its output but does not stop the test, so the later checks still
// run on whatever it left.
int RunTool(const std::vector<std::string>& argv) {
  auto child = vlmtest::ChildProcess::Spawn(argv);
  int code = child.Wait();
  EXPECT_EQ(code, 0) << argv[0] << ": " << child.output();
  return code;
}

class VersionInfoTest : public vlmtest::IsolatedTest {
 protected:
  // A copy of a library without a version record, given a ".vlmver" section with these bytes.
  fs::path WithSection(const std::string& name, const std::string& section) {
    // Both files are named after the case, so names must differ within one test. The library in
    // the build folder is only read; objcopy writes the copy.
    fs::path blob = env_.path(name + ".bin"), out = env_.path(name + ".so");
    vlmtest::WriteFile(blob, section);
    RunTool({"objcopy", "--add-section", ".vlmver=" + blob.string(), (vlmtest::BinDir() / "libmodule_probe.so").string(),
         out.string()});
    return out;
  }
};

struct BuiltModule {
  const char* file;
  const char* description;
};

TEST_F(VersionInfoTest, BuiltModulesCarryTheSuitesRecord) {
  for (const BuiltModule& m : {BuiltModule{"libvlmplatform.so", "Velmorin platform layer"},
                               BuiltModule{"libnls_en.so", "Velmorin English language library"}}) {
    SCOPED_TRACE(m.file);
    Buffer b = Read(vlmtest::BinDir() / m.file);
    // Ends the test here on failure, as the queries below need a filled buffer.
    ASSERT_TRUE(b.ok) << GetLastError();
    VS_FIXEDFILEINFO f = Fixed(b);
    EXPECT_EQ(f.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(f.dwStrucVersion, 0x00010000u);
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(VLM_EXPECTED_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    // Two 16-bit numbers share each field: version 1.2.3 with build 4 gives 0x00010002 here and
    // 0x00030004 in the next one.
    EXPECT_EQ(f.dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(f.dwFileVersionLS, (patch << 16) | unsigned(VLM_EXPECTED_BUILD));
    EXPECT_EQ(f.dwProductVersionMS, f.dwFileVersionMS);
    EXPECT_EQ(f.dwProductVersionLS, f.dwFileVersionLS);
    EXPECT_EQ(f.dwFileType, VFT_DLL);

    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\CompanyName"), "Halvorne");
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\ProductName"), "Velmorin");
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\FileDescription"), m.description);
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\FileVersion"), kVersion);
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\ProductVersion"), kVersion);
    // The table name as a reader formats it from the translation ("%08lx": lower case).
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904b0\\productversion"), kVersion);
    // Neither an entry the record lacks nor a table of another language may fall back to something
    // similar.
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\Comments"), "<none>");
    EXPECT_EQ(Text(b, "\\StringFileInfo\\04070000\\ProductName"), "<none>");

    void* p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValue(b.bytes.data(), "\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 4u);
    const BYTE* t = static_cast<const BYTE*>(p);
    // Language first, code page second. The same two numbers in hex, 0409 and 04B0, form the table
    // name used in the queries above.
    EXPECT_EQ(LoadLe16(t), 0x0409);
    EXPECT_EQ(LoadLe16(t + 2), 0x04B0);
  }
}

// objcopy's dump of the section is decoded here by the layout's rules alone.
TEST_F(VersionInfoTest, SectionBytesMatchObjcopysDumpAndTheLayout) {
  fs::path lib = vlmtest::BinDir() / "libnls_en.so", dump = env_.path("vlmver.bin");
  RunTool({"objcopy", "-O", "binary", "--only-section=.vlmver", lib.string(), dump.string()});
  std::string raw = vlmtest::ReadFile(dump);
  // The root's header, key and padding take 40 bytes and the fixed info 52, so the fixed offsets
  // below stay inside the data.
  ASSERT_GE(raw.size(), 92u);
  WORD length = LoadLe16(raw.data() + 0);
  EXPECT_LE(length, raw.size());
  // The section may be longer than the record only by padding up to the next multiple of 4, so by
  // 3 bytes at most.
  EXPECT_LT(raw.size() - length, 4u);
  EXPECT_EQ(LoadLe16(raw.data() + 2), 52);  // the fixed info
  EXPECT_EQ(LoadLe16(raw.data() + 4), 0);
  EXPECT_EQ(raw.substr(6, 32), Utf16z(u"VS_VERSION_INFO"));
  EXPECT_EQ(LoadLe32(raw.data() + 40), 0xFEEF04BDu);  // 6 + 32 = 38, padded to 40
  EXPECT_EQ(LoadLe32(raw.data() + 44), 0x00010000u);
  // The fixed info ends at 92, already a multiple of 4, so the first child starts there and its
  // key follows 6 bytes later. Its 14 letters and the NUL take 30 bytes.
  EXPECT_EQ(raw.substr(92 + 6, 30), Utf16z(u"StringFileInfo"));

  // The String entry: its header just before the key, the value on the next 32-bit boundary.
  size_t key = raw.find(Utf16z(u"ProductVersion"));
  ASSERT_NE(key, std::string::npos);
  size_t entry = key - 6;
  // Offsets here count from the start of the section, so every entry must begin on a multiple of
  // 4.
  EXPECT_EQ(entry % 4, 0u);
  EXPECT_EQ(LoadLe16(raw.data() + entry + 2), kVersion.size() + 1);  // value length in characters with the NUL
  EXPECT_EQ(LoadLe16(raw.data() + entry + 4), 1);                    // text
  // Skips the key's 30 bytes and rounds up. For an entry at 100 the key is at 106 and ends at 136,
  // which needs no padding.
  size_t value = (key + 30 + 3) & ~size_t{3};
  std::u16string expected(kVersion.begin(), kVersion.end());
  EXPECT_EQ(raw.substr(value, 2 * (kVersion.size() + 1)), Utf16z(expected));
  // The entry's length runs from its header to the end of the text and leaves out the padding
  // before the next entry.
  EXPECT_EQ(LoadLe16(raw.data() + entry), value + 2 * (kVersion.size() + 1) - entry);

  size_t translation = raw.find(Utf16z(u"Translation"));
  ASSERT_NE(translation, std::string::npos);
  EXPECT_EQ(LoadLe32(raw.data() + translation + 24 + 2), 0x04B00409u);  // 6 + 24 = 30 -> 32 from the entry

  Buffer b = Read(lib);
  ASSERT_TRUE(b.ok);
  // The reader must hand out the record's bytes unchanged. Only the first wLength are compared, as
  // the padding behind them is not part of it.
  EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.begin() + length), raw.substr(0, length));
}

TEST_F(VersionInfoTest, HandWrittenBlocksOfOtherWritersAreRead) {
  // Builds the same record in the styles of different writers. The flags change only how text
  // lengths are counted and whether lengths cover the closing padding, so all variants must give
  // the same answers.
  auto table = [](bool lengthInBytes, bool padTail) {
    auto entry = [&](const std::u16string& k, const std::u16string& v) {
      std::string text = Utf16z(v);
      // For "Zürich Disc", 11 letters and the NUL give 12 when counted in characters and 24 in
      // bytes.
      return Node(1, k, text, WORD(lengthInBytes ? text.size() : text.size() / 2));
    };
    // The table name is written in lower case here and queried in upper case below, so the match
    // must ignore case.
    std::string strings = Node(1, u"040904b0", "", 0,
                               {entry(u"ProductName", u"Z\u00fcrich Disc"), entry(u"ProductVersion", u"2, 5, 0, 118"),
                                entry(u"Comments", u"\U0001F600 ok"), entry(u"LegalCopyright", u"bad \xD800x"),
                                entry(u"Empty", u"")},
                               padTail);
    std::string vars = Node(1, u"VarFileInfo", "", 0, {Node(0, u"Translation", Le16Bytes(0x0407) + Le16Bytes(1252), 4)});
    // The two numbers hold 2, 5, 0 and 118 (0x76), the same version that the ProductVersion text
    // spells out.
    return Node(0, u"VS_VERSION_INFO", FixedInfo(0x00020005, 0x00000076), 52,
                {Node(1, u"StringFileInfo", "", 0, {strings}, padTail), vars}, padTail);
  };
  struct Case {
    const char* name;
    bool lengthInBytes, padTail;
  } cases[] = {{"words", false, false}, {"bytes", true, false}, {"padded", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = Read(WithSection(c.name, table(c.lengthInBytes, c.padTail)));
    ASSERT_TRUE(b.ok) << GetLastError();
    EXPECT_EQ(Fixed(b).dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\ProductName"), "Z\xC3\xBCrich Disc");
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\ProductVersion"), "2, 5, 0, 118");
    // A surrogate pair is one character and becomes a single UTF-8 sequence of four bytes.
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\Comments"), "\xF0\x9F\x98\x80 ok");
    // Half of a pair on its own cannot be written in UTF-8, so the replacement character U+FFFD
    // takes its place and the text after it is kept.
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\LegalCopyright"), "bad \xEF\xBF\xBDx");
    EXPECT_EQ(Text(b, "\\StringFileInfo\\040904B0\\Empty"), "");
    void* p = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValue(b.bytes.data(), "\\VarFileInfo\\Translation", &p, &len));
    // The value comes back as raw little-endian bytes: 0x0407, then 1252, which is 0x04E4.
    EXPECT_EQ(std::memcmp(p, "\x07\x04\xE4\x04", 4), 0);
  }
}

TEST_F(VersionInfoTest, FilesWithoutASoundRecordFailCleanly) {
  std::string good = Node(0, u"VS_VERSION_INFO", FixedInfo(1, 2), 52);
  std::string overrun = good;
  overrun[0] = char(0x40);  // wLength beyond the section
  // The child claims 64 bytes (0x40), but its parent ends after the 6 that are there.
  std::string badChild = Node(0, u"VS_VERSION_INFO", FixedInfo(1, 2), 52, {std::string("\x40\x00\x00\x00\x01\x00", 6)});
  std::string keyWithoutNul = Le16Bytes(14) + Le16Bytes(0) + Le16Bytes(0) + "V\0S\0_\0V\0";
  std::string nls = vlmtest::ReadFile(vlmtest::BinDir() / "libnls_en.so");
  // The first 4096 bytes keep the ELF header, but the section headers it points to lie beyond the
  // cut.
  vlmtest::WriteFile(env_.path("truncated.so"), nls.substr(0, 4096));
  vlmtest::WriteFile(env_.path("text.txt"), "plain text, no ELF header at all");
  // The magic alone: it starts like an ELF file but ends before the header does.
  vlmtest::WriteFile(env_.path("short.so"), "\x7f" "ELF");
  fs::create_directories(env_.path("folder"));

  // The error number tells how far the reader came: no such file, no usable ELF file, no section
  // of that name, or a section whose content is not a valid record. "wrongkey" ends in the digit 0
  // instead of the letter O, and "signature" is one below the right value.
  struct Case {
    fs::path file;
    DWORD error;
  } cases[] = {
      {env_.path("missing.so"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)},
      {env_.path("text.txt"), ERROR_BAD_EXE_FORMAT},
      {env_.path("short.so"), ERROR_BAD_EXE_FORMAT},
      {env_.path("truncated.so"), ERROR_BAD_EXE_FORMAT},
      {env_.path("folder"), ERROR_BAD_EXE_FORMAT},
      {vlmtest::BinDir() / "libmodule_probe.so", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {WithSection("junk", "0123456789abcdef"), ERROR_RESOURCE_DATA_NOT_FOUND},
      {WithSection("overrun", overrun), ERROR_RESOURCE_DATA_NOT_FOUND},
      {WithSection("badchild", badChild), ERROR_RESOURCE_DATA_NOT_FOUND},
      {WithSection("nokeyend", keyWithoutNul), ERROR_RESOURCE_DATA_NOT_FOUND},
      {WithSection("wrongkey", Node(0, u"VS_VERSION_INF0", FixedInfo(1, 2), 52)), ERROR_RESOURCE_DATA_NOT_FOUND},
      {WithSection("signature", Node(0, u"VS_VERSION_INFO", FixedInfo(1, 2, 0xFEEF04BC), 52)),
       ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSize(c.file.c_str(), nullptr), 0u) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
    // Larger than any record written here, so a refusal comes from the file and not from the
    // buffer size.
    BYTE buffer[4096];
    EXPECT_FALSE(GetFileVersionInfo(c.file.c_str(), 0, sizeof buffer, buffer)) << c.file;
  }
  // The counter-check: an unspoiled record that goes through the same builder and objcopy step is
  // accepted.
  EXPECT_GT(GetFileVersionInfoSize(WithSection("good", good).c_str(), nullptr), 0u);
}

TEST_F(VersionInfoTest, ABufferSmallerThanAskedForIsRefused) {
  fs::path lib = vlmtest::BinDir() / "libnls_en.so";
  DWORD size = GetFileVersionInfoSize(lib.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  // 16 bytes of 0xAB behind the asked size reveal any write past it.
  std::vector<BYTE> buffer(size + 16, 0xAB);
  SetLastError(0);
  // One byte less than asked for is refused, and the exact size below is accepted, which pins the
  // limit from both sides.
  EXPECT_FALSE(GetFileVersionInfo(lib.c_str(), 0, size - 1, buffer.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(GetFileVersionInfo(lib.c_str(), 0, size, buffer.data()));
  for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << "written past the buffer at " << i;
}

TEST_F(VersionInfoTest, QueriesOnABlockThatWasNotFilledByTheReaderAnswerNoText) {
  std::string block = Node(0, u"VS_VERSION_INFO", FixedInfo(1, 2), 52,
                           {Node(1, u"StringFileInfo", "", 0,
                                 {Node(1, u"040904B0", "", 0, {Node(1, u"ProductName", Utf16z(u"X"), 2)})})});
  // Three more lengths of zeros follow the record, so a query that looks behind it still reads
  // memory the block owns and finds nothing there.
  block.resize(block.size() * 4, '\0');
  void* p = nullptr;
  UINT len = 0;
  EXPECT_TRUE(VerQueryValue(block.data(), "\\", &p, &len));
  // The entry is in the record, yet the query must answer false and not hand out a pointer to
  // something that is no converted text. The fixed info above needs no conversion and is still
  // found.
  EXPECT_FALSE(VerQueryValue(block.data(), "\\StringFileInfo\\040904B0\\ProductName", &p, &len));
  EXPECT_FALSE(VerQueryValue(nullptr, "\\", &p, &len));
  EXPECT_FALSE(VerQueryValue(block.data(), nullptr, &p, &len));
}

}  // namespace
