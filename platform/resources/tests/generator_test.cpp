// The table generator refuses damaged sources with the file and line, instead of building a
// library with lost or garbled resources.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vlmtest/child_process.h"
#include "vlmtest/temp_env.h"

namespace fs = std::filesystem;

namespace {

class GeneratorTest : public vlmtest::IsolatedTest {
 protected:
  // Runs the generator on one source; answers its exit code, with its output in `output`.
  int Generate(const std::string& option, const std::string& content, std::string& output) {
    fs::path source = env_.path("source"), out = env_.path("out.cpp");
    // Pictures come from a directory and take their type and id from the file name, so here
    // `content` is that name and the file's bytes do not matter.
    if (option == "--pictures") {
      fs::create_directories(source);
      vlmtest::WriteFile(source / content, "x");
    } else {
      vlmtest::WriteFile(source, content);
    }
    auto child = vlmtest::ChildProcess::Spawn(
        {VLM_PYTHON, (vlmtest::SourceDir() / "platform/resources/make_resource_tables.py").string(), "--out",
         out.string(), option, source.string()});
    // Wait comes first, so the output is read from a child that has ended.
    int code = child.Wait();
    output = child.output();
    return code;
  }
};

TEST_F(GeneratorTest, DamagedSourcesStopTheBuildWithTheirPlace) {
  // `content` is the source's text, or the file name for --pictures; `message` is a part of the
  // expected output, with the line number where the fault has one. In the third case 0x5 clashes
  // with 5, since ids are compared by value and not by spelling.
  struct Case {
    const char* option;
    std::string content;
    const char* message;
  } cases[] = {
      {"--strings", "1\tok\n2\tbad \\q escape\n", "source:2: unknown escape \\q"},
      {"--strings", "1\tends in \\\n", "source:1: text ends in a lone backslash"},
      {"--strings", "5\tone\n0x5\ttwo\n", "source:2: string 5 is defined twice"},
      {"--strings", "12a\ttext\n", "source:1: '12a' is not a decimal or 0x id"},
      {"--strings", "70000\ttext\n", "source:1: id 70000 is outside 0 to 65535"},
      {"--strings", "7 no tab here\n", "source:1: expected an id, a tab and the text"},
      {"--strings", "1\t\xff\xfe broken\n", "source: not UTF-8"},
      {"--menus", "  item 1 \"x\"\n", "source:1: an item before the first 'menu <id>'"},
      {"--menus", "menu 1\n  item 2 \"x\" bold\n", "source:2: unknown flag 'bold'"},
      {"--menus", "menu 1\n  item 2 \"x\"\n    item 3 \"y\"\n", "source:3: indent 4 does not match its siblings' 2"},
      {"--menus", "menu 1\n\titem 2 \"x\"\n", "source:2: indent with spaces, not tabs"},
      {"--menus", "menu 1\n  item 2 x\n", "source:2: expected a quoted text"},
      {"--menus", "menu 1\nmenu 1\n", "source:2: menu 1 is defined twice"},
      {"--menus", "menu 1\n  button 2 \"x\"\n", "source:2: expected popup, item or separator"},
      {"--pictures", "bitmap.bmp", "picture files are named <type>_<id>.<ext>"},
      {"--pictures", "png_12x.png", "'12x' is not a decimal or 0x id"},
  };
  for (const auto& c : cases) {
    std::string output;
    // Any code but 0 counts as a refusal; the message check below tells whether it was refused for
    // the right reason.
    EXPECT_NE(Generate(c.option, c.content, output), 0) << c.content;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.content << "\n" << output;
    // The cases share this path and nothing removes it between them, so a file written by one case
    // would fail the later ones too.
    EXPECT_FALSE(fs::exists(env_.path("out.cpp"))) << "no tables are written from a damaged source";
    // The source is a file in some cases and a directory in others. Left in place, a text file
    // would block the directory, and bitmap.bmp would still be there in the png_12x case.
    fs::remove_all(env_.path("source"));
  }
}

// The clash is again one of value: 0x5 in the second file is the 5 of the first.
TEST_F(GeneratorTest, AnIdDefinedInTwoSourceFilesNamesBothFiles) {
  const fs::path first = env_.path("first.txt"), second = env_.path("second.txt"), out = env_.path("out.cpp");
  vlmtest::WriteFile(first, "5\tone\n6\tsix\n");
  vlmtest::WriteFile(second, "7\tseven\n0x5\tfive again\n");
  auto child = vlmtest::ChildProcess::Spawn({VLM_PYTHON,
                                             (vlmtest::SourceDir() / "platform/resources/make_resource_tables.py").string(),
                                             "--out", out.string(), "--strings", first.string(), second.string()});
  EXPECT_NE(child.Wait(), 0);
  EXPECT_NE(child.output().find("second.txt: string 5 is defined twice (also in " + first.string() + ")"),
            std::string::npos)
      << child.output();
  EXPECT_FALSE(fs::exists(out));

  // The same command with only the clashing line gone must succeed, which shows that the clash
  // alone caused the refusal.
  vlmtest::WriteFile(second, "7\tseven\n");
  auto merged = vlmtest::ChildProcess::Spawn({VLM_PYTHON,
                                              (vlmtest::SourceDir() / "platform/resources/make_resource_tables.py").string(),
                                              "--out", out.string(), "--strings", first.string(), second.string()});
  // An ASSERT, because without a successful run there is no out.cpp to read below.
  ASSERT_EQ(merged.Wait(), 0) << merged.output();
  const std::string tables = vlmtest::ReadFile(out);
  for (const char* text : {"\"one\"", "\"six\"", "\"seven\""}) EXPECT_NE(tables.find(text), std::string::npos) << text;
}

}  // namespace
