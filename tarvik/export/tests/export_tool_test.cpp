// The export plug-ins as a host meets them: registered by the engine's self-registration (the
// machine-wide plug-in list only where an installer may write), created by ProgID through COM,
// and driven end to end by the tarvik-export program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "catalog_fixture.h"
#include "export/catalog_plugin.h"
#include "page_catalog.h"
#include "plat/registry/registry.h"
#include "xml_reader.h"

namespace {

using namespace plat;
namespace fs = std::filesystem;

// The default value of HKLM\<kPluginsKey>\<subkey>, or nullopt when the key is missing.
std::optional<std::string> PluginListEntry(const std::string& subkey) {
  // Three results are kept apart: nullopt when the key cannot be opened, a marker text when the
  // key is there but its default value cannot be read as a string, and otherwise the value.
  HKEY key = nullptr;
  const std::string path = std::string(tarvik::kPluginsKey) + "\\" + subkey;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  // Zero filled, so that a short value stored without its terminator still ends properly.
  char buffer[256] = {};
  DWORD type = 0, size = sizeof buffer;
  // A null value name asks for the key's default value.
  const LONG rc = RegQueryValueEx(key, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // This also catches a value too long for the buffer, since the query then fails instead of
  // cutting the text.
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::string("<no default value>");
  return std::string(buffer);
}

// The variable is set through env for the child alone, so this process keeps its own rights to the
// machine's hive. A failure is recorded with the child's output, and the code goes back to the
// caller, which decides whether to stop.
int RegisterEngineAsInstaller() {
  auto child = vlmtest::ChildProcess::Spawn({"env", "VELMORIN_HKLM_WRITABLE=1", (vlmtest::BinDir() / "regsvr").string(),
                                             "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  const int code = child.Wait();
  if (code != 0) ADD_FAILURE() << child.output();
  return code;
}

class PluginRegistrationTest : public apitest::CatalogTest {};

TEST_F(PluginRegistrationTest, ClassesAreFoundByProgIdAndAnswerBothInterfaceIds) {
  struct Case {
    const char* progId;
    CLSID clsid;
  } cases[] = {{"Tarvik.XMLExportPlugin", MakeGuid("{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}")},
               {"Tarvik.HTMLPlugin", MakeGuid("{0245E9B0-3227-11d5-BCF7-0080ADB8683C}")}};
  for (const Case& c : cases) {
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID(c.progId, &found), S_OK) << c.progId;
    EXPECT_EQ(found, c.clsid) << c.progId;
    ComPtr<tarvik::ICatalogPlugin> plugin;
    ASSERT_EQ(CreateInstance(c.clsid, &plugin), S_OK) << c.progId;
    ComPtr<tarvik::ICatalogPlugin> alternate;
    // The second interface id must lead to the same interface as the first, so the pointers are
    // compared and not just the result code.
    ASSERT_EQ(plugin->QueryInterface(tarvik::IID_ICatalogPluginAlt, alternate.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(alternate.Get(), plugin.Get()) << c.progId;
    ComPtr<tarvik::IPluginOptions> options;
    EXPECT_EQ(plugin->QueryInterface(tarvik::IID_IPluginOptions, options.ReleaseAndGetVoidAddressOf()), S_OK);
  }
}

TEST_F(PluginRegistrationTest, AnInstallerListsBothPlugInsUnderTheMachinesPluginsKey) {
  // SetUp's registration leaves the machine's list out, so this second one has to come before the
  // entries are read.
  ASSERT_EQ(RegisterEngineAsInstaller(), 0);
  EXPECT_EQ(std::string(tarvik::kPluginsKey), "SOFTWARE\\Halvorne\\Tarvik\\Plugins");
  EXPECT_EQ(PluginListEntry("{0245E9B0-3227-11d5-BCF7-0080ADB8683C}"), "HTML export");
  EXPECT_EQ(PluginListEntry("{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}"), "XML Export");
  // A host enumerates the key: the subkeys are spelled exactly so.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, tarvik::kPluginsKey, KEY_READ, &key), ERROR_SUCCESS);
  std::vector<std::string> names;
  char name[128];
  for (DWORD i = 0;; ++i) {
    // Reset on each turn: the call replaces it with the length of the name it found, which would
    // otherwise shrink the room for the next name.
    DWORD chars = sizeof name;
    // Running out of subkeys ends the loop, and so does a real error; the comparison of the full
    // list below would show names lost that way.
    if (RegEnumKeyEx(key, i, name, &chars) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  RegCloseKey(key);
  // Sorted because the order of enumeration is not part of what is checked.
  std::sort(names.begin(), names.end());
  // The whole list is compared, so an extra subkey fails too. Letter case counts: the HTML id has
  // a lower-case "11d5".
  EXPECT_EQ(names, (std::vector<std::string>{"{0245E9B0-3227-11d5-BCF7-0080ADB8683C}",
                                             "{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}"}));
}

TEST_F(PluginRegistrationTest, AUsersRegistrationSkipsTheMachinesListAndSaysSoOnlyInTheLog) {
  // SetUp registered without the installer's right to the machine's hive.
  EXPECT_EQ(PluginListEntry("{5187EA24-1D5D-4820-A5CA-C45CD2DB4575}"), std::nullopt);
  // Leaving out the machine's list must not cost the user the class itself.
  CLSID found{};
  EXPECT_EQ(CLSIDFromProgID(tarvik::kXMLPluginProgId, &found), S_OK) << "the class itself is registered";
  // Per-user registration is the usual case on a desktop: nothing to warn the user about.
  auto quiet = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), (vlmtest::BinDir() / "libtarvik.so").string()});
  // The skipped list is not an error, so the exit code stays 0.
  EXPECT_EQ(quiet.Wait(), 0) << quiet.output();
  EXPECT_EQ(quiet.output().find("HKEY_LOCAL_MACHINE"), std::string::npos) << quiet.output();
  // The engine's log tells whoever turns it on.
  auto logged = vlmtest::ChildProcess::Spawn({"env", "QT_LOGGING_RULES=vlm.tarvik.debug=true",
                                              (vlmtest::BinDir() / "regsvr").string(),
                                              (vlmtest::BinDir() / "libtarvik.so").string()});
  EXPECT_EQ(logged.Wait(), 0) << logged.output();
  // QT_LOGGING_RULES turns the debug category on for this child alone. The log then names the
  // variable that would have allowed the machine-wide entry, while the run above stays silent
  // about it.
  EXPECT_NE(logged.output().find("VELMORIN_HKLM_WRITABLE"), std::string::npos) << logged.output();
}

// ---- tarvik-export ------------------------------------------------------------------------------

class ExportToolTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    // The base class goes first: it does the registration and prepares what NewCatalog needs.
    CatalogTest::SetUp();
    auto db = NewCatalog();
    ASSERT_TRUE(db);
    ASSERT_EQ(pagetest::FillPageCatalog(db.Get()), S_OK);
    ASSERT_EQ(pagetest::AddHostileAlbum(db.Get()), S_OK);
    // The catalog is closed before a test starts, because tarvik-export opens the file from
    // another process.
    ASSERT_EQ(db->Close(), S_OK);
  }
  vlmtest::ChildProcess Run(std::vector<std::string> args) {
    // The arguments are taken by value, so putting the program in front changes just this copy.
    // Callers must Wait before they judge the exit code or the output.
    args.insert(args.begin(), (vlmtest::BinDir() / "tarvik-export").string());
    return vlmtest::ChildProcess::Spawn(args);
  }
  std::string Path(const std::string& name) const { return env_.path(name).string(); }
};

TEST_F(ExportToolTest, WritesTheWholeCatalogAsXmlWithProgress) {
  auto child = Run({Path("catalog.tkb"), "xml", Path("albums.vxl")});
  ASSERT_EQ(child.Wait(), 0) << child.output();
  EXPECT_NE(child.output().find("100.0% (5 of 5)"), std::string::npos) << child.output();
  vlmexport::ExportedCatalog catalog;
  std::string error;
  // The file is read back twice: here with the project's reader for its content, and below by
  // xmllint, which knows nothing of this code, for its form.
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("albums.vxl"), &catalog, &error)) << error;
  EXPECT_EQ(catalog.albums.size(), 5u) << "the four albums and the hostile one";
  auto lint = vlmtest::ChildProcess::Spawn({"xmllint", "--noout", Path("albums.vxl")});
  EXPECT_EQ(lint.Wait(), 0) << lint.output();
}

// A file name may have up to 255 bytes: the export is written under a working name that still
// fits beside such a target, and only the target is left.
TEST_F(ExportToolTest, WritesTheXmlToATargetWhoseNameHas255Bytes) {
  // A folder of its own, so that the listing below holds nothing but what the export left.
  const std::filesystem::path folder = env_.path("long");
  std::filesystem::create_directories(folder);
  // 251 letters and the 4 bytes of ".vxl" make 255. A working name formed by adding a suffix to
  // this one would be too long to create.
  const std::string name = std::string(251, 'x') + ".vxl";
  auto child = Run({"-q", Path("catalog.tkb"), "xml", (folder / name).string()});
  ASSERT_EQ(child.Wait(), 0) << child.output();
  vlmexport::ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml((folder / name).string(), &catalog, &error)) << error;
  EXPECT_EQ(catalog.albums.size(), 5u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  // A working file that stayed behind would appear here as a second name.
  EXPECT_EQ(left, std::vector<std::string>{name});
}

TEST_F(ExportToolTest, ExportsOnlyTheAlbumsAskedFor) {
  // The ids are given in hexadecimal, separated by commas without spaces. The checks below expect
  // the two albums in the order asked for.
  auto child = Run({"--ids", "0x12,0x666", "-q", Path("catalog.tkb"), "xml", Path("two.vxl")});
  ASSERT_EQ(child.Wait(), 0) << child.output();
  EXPECT_EQ(child.output(), "") << "quiet";
  vlmexport::ExportedCatalog catalog;
  std::string error;
  ASSERT_TRUE(vlmexport::ReadCatalogXml(Path("two.vxl"), &catalog, &error)) << error;
  ASSERT_EQ(catalog.albums.size(), 2u);
  EXPECT_EQ(catalog.albums[0].id, pagetest::kHarbourSongs);
  EXPECT_EQ(catalog.albums[1].id, pagetest::kHostile);
}

TEST_F(ExportToolTest, AnswersEachProblemWithItsExitCodeAndASentence) {
  fs::create_directory(env_.path("dir"));
  vlmtest::WriteFile(env_.path("file.txt"), "x");
  // The codes group the problems: 1 for a wrong command line, 2 for a catalog that does not open,
  // 4 for a plug-in option, 5 for the target. In "12,,3" the empty entry between the commas makes
  // the list invalid.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {"no target", {Path("catalog.tkb"), "xml"}, 1, "usage:"},
      {"an unknown kind", {Path("catalog.tkb"), "pdf", Path("x")}, 1, "usage:"},
      {"bad ids", {"--ids", "12,,3", Path("catalog.tkb"), "xml", Path("x")}, 1, "usage:"},
      {"no such catalog", {Path("none.tkb"), "xml", Path("x.vxl")}, 2, "none.tkb: The file was not found. (0x80030002)"},
      {"a text file as the catalog", {Path("file.txt"), "xml", Path("x.vxl")}, 2,
       "file.txt: The file is not in the expected format. (0x800300FB)"},
      {"an unknown option", {"-o", "Colour=blue", Path("catalog.tkb"), "xml", Path("x.vxl")}, 4, "unknown option"},
      {"a refused value", {"-o", "UnixText=maybe", Path("catalog.tkb"), "xml", Path("x.vxl")}, 4, "value refused"},
      {"the target is a folder", {Path("catalog.tkb"), "xml", Path("dir")}, 5, "is a folder"},
      {"the target's folder is missing", {Path("catalog.tkb"), "xml", Path("no/x.vxl")}, 5, "cannot create a file"},
      {"a site into a file", {Path("catalog.tkb"), "html", Path("file.txt")}, 5, "is not a folder"},
      {"a site two levels down", {Path("catalog.tkb"), "html", Path("no/site")}, 5, "cannot create the folder"},
  };
  for (const Case& c : cases) {
    auto child = Run(c.args);
    EXPECT_EQ(child.Wait(), c.code) << c.what << "\n" << child.output();
    // Just part of the sentence is looked for, so the words around it may change without breaking
    // the test.
    EXPECT_NE(child.output().find(c.says), std::string::npos) << c.what << "\n" << child.output();
  }
  // Checked after all cases together: a refused export must leave no new file or folder and must
  // not touch what was there. "no" is absent because a site creates one folder level at most, and
  // "no/site" would need two.
  EXPECT_FALSE(fs::exists(env_.path("x.vxl")));
  EXPECT_FALSE(fs::exists(env_.path("no")));
  EXPECT_TRUE(fs::is_empty(env_.path("dir")));
  EXPECT_EQ(vlmtest::ReadFile(env_.path("file.txt")), "x");
}

TEST_F(ExportToolTest, WritesAnHtmlSiteIntoTheTargetFolder) {
  // The installed theme as a user has it.
  const std::string text = vlmtest::ReadFile(vlmtest::BinDir() / "Templates" / "Default V6.tkx");
  // An empty text means that the theme is not installed beside the test programs; stopping here
  // keeps that apart from a failed export.
  ASSERT_FALSE(text.empty());
  vlmtest::WriteFile(env_.path("site.tkx"), text);
  // The option value and the owner's name contain what they like, spaces included, because the
  // arguments go to the child as a list and not through a shell.
  auto child = Run({"-o", "Template=" + Path("site.tkx"), "--owner", "Mira Holt", Path("catalog.tkb"), "html", Path("site")});
  ASSERT_EQ(child.Wait(), 0) << child.output();
  ASSERT_TRUE(fs::is_directory(env_.path("site")));
  // One page with either extension is enough; the names of the site's files are left to the theme.
  bool page = false;
  for (const auto& entry : fs::directory_iterator(env_.path("site")))
    page = page || entry.path().extension() == ".html" || entry.path().extension() == ".htm";
  EXPECT_TRUE(page) << "the site has its start page";
}

TEST_F(ExportToolTest, ASiteWithoutATemplateTakesTheInstalledTheme) {
  auto child = Run({"-q", "-o", "PreviewIndex=0", Path("catalog.tkb"), "html", Path("site")});
  ASSERT_EQ(child.Wait(), 0) << child.output();
  EXPECT_EQ(child.output(), "");
  const std::string index = vlmtest::ReadFile(env_.path("site") / "index.html");
  // No Template option was given, so finding the artist on index.html shows that a theme was found
  // and filled with the catalog's albums.
  EXPECT_NE(index.find(pagetest::kArtist), std::string::npos) << "the theme's start page lists the albums";
}

TEST_F(ExportToolTest, TheSiteOpensInTheBrowserOnlyWhenAsked) {
  // An opener that notes what it was asked to open, in place of the desktop's browser.
  const fs::path opened = env_.path("opened.txt");
  const fs::path opener = env_.path("opener");
  // The script appends, so notes from both exports would stay in the file and a wrong opening
  // could not be overwritten by the right one.
  vlmtest::WriteFile(opener, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
  // The execute permission is needed, since the script is started as a program.
  fs::permissions(opener, fs::perms::owner_all);
  const std::string theme = "Template=" + (vlmtest::BinDir() / "Templates" / "Default V6.tkx").string();
  // The name ends in an underscore because export is a C++ keyword. Options go in front of the
  // catalog, kind and folder.
  auto export_ = [&](const std::vector<std::string>& more, const std::string& site) {
    std::vector<std::string> args = {"env", "VELMORIN_URL_OPENER=" + opener.string(),
                                     (vlmtest::BinDir() / "tarvik-export").string(), "-q", "-o", theme};
    args.insert(args.end(), more.begin(), more.end());
    for (const std::string& arg : {Path("catalog.tkb"), std::string("html"), Path(site)}) args.push_back(arg);
    auto child = vlmtest::ChildProcess::Spawn(args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
  };
  // The plain export goes first, so a browser wrongly opened for it has had the longer time to
  // leave its note.
  export_({}, "plain");
  export_({"-o", "PreviewIndex=1"}, "asked");
  // The opener runs on its own after the export ends: wait for its note.
  for (int i = 0; i < 200 && vlmtest::ReadFile(opened).find("asked") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above gives up after 200 pauses of 50 ms, about ten seconds; a note that never came
  // then fails the next check instead of hanging the test.
  const std::string notes = vlmtest::ReadFile(opened);
  EXPECT_NE(notes.find((env_.path("asked") / "index.html").string()), std::string::npos) << notes;
  EXPECT_EQ(notes.find("plain"), std::string::npos) << "the site of the plain command was opened: " << notes;
}

TEST_F(ExportToolTest, ListsThePlugInsOptionsAndExplainsItselfOnHelp) {
  auto list = Run({"--list-options", Path("catalog.tkb"), "xml"});
  ASSERT_EQ(list.Wait(), 0) << list.output();
  // The full output is compared, so a new option, another order or an extra line has to be
  // reflected here.
  EXPECT_EQ(list.output(), "TargetPath\nUnixText\n");
  auto help = Run({"--help"});
  ASSERT_EQ(help.Wait(), 0);
  EXPECT_NE(help.output().find("exit codes:"), std::string::npos);
}

}  // namespace
