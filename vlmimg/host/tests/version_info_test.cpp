// The version reader over real modules: the suite's own (whose versions the build sets), fixtures
// whose product versions are written with commas and blanks or cut short, and files without a
// version record.
#include <gtest/gtest.h>

#include <filesystem>

#include "vlmimg/version_info.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;

namespace {

std::string Bin(const char* name) { return (vlmtest::BinDir() / name).string(); }

TEST(VersionNumbers, ReadCommaAndPointForms) {
  // Reading stops at the first part that is not a number and the rest stay zero: "3.1 beta" gives
  // 3, 1, 0, 0 and "v2.5" gives all zeros. Only the revision is signed, so "1.2.-3.4" keeps -3.
  struct Case { const char* text; unsigned major, minor; int revision; unsigned build; } cases[] = {
      {"2, 5, 0, 118", 2, 5, 0, 118},
      {"2.5.0.118", 2, 5, 0, 118},
      {"2.5", 2, 5, 0, 0},
      {"2,5", 2, 5, 0, 0},
      {"7", 7, 0, 0, 0},
      {"", 0, 0, 0, 0},
      {"v2.5", 0, 0, 0, 0},
      {"3.1 beta", 3, 1, 0, 0},
      {"1.2.-3.4", 1, 2, -3, 4},
  };
  for (const Case& c : cases) {
    const VersionNumbers n = ParseVersionNumbers(c.text);
    EXPECT_EQ(c.major, n.major) << c.text;
    EXPECT_EQ(c.minor, n.minor) << c.text;
    EXPECT_EQ(c.revision, n.revision) << c.text;
    EXPECT_EQ(c.build, n.build) << c.text;
  }
}

TEST(VersionInfo, ReadsAProductVersionWithCommasAndBlanks) {
  const CVersionInfo info(Bin("libvlmimg_fixture_ver_commas.so").c_str());
  // The checks below need a record, so the test stops here if there is none.
  ASSERT_TRUE(info.HasVersionRecord());
  EXPECT_EQ("2, 5, 0, 118", info.GetProductVersion());
  // The compact form joins the same four numbers with points and drops the blanks.
  EXPECT_EQ("2.5.0.118", info.GetCompactProductVersion());
  EXPECT_EQ(2u, info.GetMajorVersion());
  EXPECT_EQ(5u, info.GetMinorVersion());
  EXPECT_EQ(0, info.GetRevisionNumber());
  EXPECT_EQ(118u, info.GetBuildNumber());
  EXPECT_EQ("Fixture", info.GetProductName());
  // The file version differs from the product version on purpose here: the numbers above must come
  // from 2, 5, 0, 118, and mixing up the two would show.
  EXPECT_EQ("1.2.3.4", info.GetFileVersion());
  EXPECT_EQ("(C) Fixture Makers", info.GetLegalCopyright());
  EXPECT_EQ("Fixture Makers", info.QueryString("CompanyName"));
  // An unknown string name gives an empty string, not an error.
  EXPECT_EQ("", info.QueryString("NoSuchString"));
}

TEST(VersionInfo, ShortVersionLeavesTheLaterNumbersZero) {
  const CVersionInfo info(Bin("libvlmimg_fixture_ver_short.so").c_str());
  // Only two numbers are present in the product version, so revision and build fall back to zero.
  EXPECT_EQ(2u, info.GetMajorVersion());
  EXPECT_EQ(5u, info.GetMinorVersion());
  EXPECT_EQ(0, info.GetRevisionNumber());
  EXPECT_EQ(0u, info.GetBuildNumber());
}

TEST(VersionInfo, SuiteModulesCarryTheBuildVersion) {
  const CVersionInfo info(Bin("libvlmimg.so").c_str());
  // The build supplies the expected text. Both forms must equal it, so the suite's version has to
  // be written with points and no blanks.
  EXPECT_EQ(VLM_EXPECTED_VERSION, info.GetProductVersion());
  EXPECT_EQ(VLM_EXPECTED_VERSION, info.GetCompactProductVersion());
  EXPECT_EQ("Velmorin", info.GetProductName());
  EXPECT_EQ("Velmorin common library", info.QueryString("FileDescription"));
}

TEST(VersionInfo, NullPathReadsTheProgramNotTheLibrary) {
  const CVersionInfo info(nullptr);
  // This description belongs to the test program. Reading the record of the library that holds the
  // reader would give "Velmorin common library" instead.
  EXPECT_EQ("Velmorin common library host test", info.QueryString("FileDescription"));
}

class VersionInfoFiles : public vlmtest::IsolatedTest {};

TEST_F(VersionInfoFiles, FilesWithoutRecordAnswerEmptyAndZero) {
  vlmtest::WriteFile(env_.path("plain.txt"), "not a module");
  // Three ways to have no record: a file that is not a module, a missing file in the test's
  // directory, and a missing file beside the real modules.
  for (const std::string& path : {env_.path("plain.txt").string(), env_.path("missing.so").string(),
                                  Bin("libnls_en.so") + ".absent"}) {
    const CVersionInfo info(path.c_str());
    EXPECT_FALSE(info.HasVersionRecord()) << path;
    // The getters are called without a record on purpose: callers may skip HasVersionRecord and
    // still get empty strings and zeros.
    EXPECT_EQ("", info.GetProductVersion());
    EXPECT_EQ("", info.GetCompactProductVersion());
    EXPECT_EQ(0u, info.GetMajorVersion());
    EXPECT_EQ(0u, info.GetBuildNumber());
  }
}

}  // namespace
