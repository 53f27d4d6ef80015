// Resource modules and the resource chain, over the English library built from nls/en and a second,
// test-only language library; expectations come from the text sources and picture files.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "plat/module/last_error.h"
#include "plat/resources/resources.h"
#include "vlmtest/temp_env.h"

namespace fs = std::filesystem;
using namespace plat;

namespace {

fs::path English() { return vlmtest::BinDir() / "libnls_en.so"; }
fs::path Override() { return vlmtest::BinDir() / "libvlm_res_override.so"; }
// Expectations are read from the source tree, not from the built libraries, so a fault in building
// the tables shows up as a difference.
fs::path EnglishSources() { return vlmtest::SourceDir() / "nls/en"; }
fs::path OverrideSources() { return vlmtest::SourceDir() / "platform/resources/tests/override"; }

// The strings of a strings.txt, read the way its header describes them.
std::map<UINT, std::string> ReadStringSource(const fs::path& file) {
  std::map<UINT, std::string> strings;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    // The rfind call only asks whether the line starts with 0x. "0xE000" is read in base 16 and
    // gives 57344; "100" is read in base 10.
    UINT id = static_cast<UINT>(std::stoul(line.substr(0, tab), nullptr, line.rfind("0x", 0) == 0 ? 16 : 10));
    std::string text;
    for (size_t i = tab + 1; i < line.size(); ++i) {
      if (line[i] != '\\') {
        text += line[i];
        continue;
      }
      // The escape takes its second character at once, so a doubled backslash followed by n gives
      // a backslash and an n, not a newline.
      char e = line[++i];
      text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    strings[id] = text;
  }
  return strings;
}

// The chain, its owner counts and the current module belong to the whole process, so each test
// clears them before and after itself.
class ResourceTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ClearResourceChain(); }
  void TearDown() override {
    // The chain goes first: its entries point into the libraries' tables, which may be gone after
    // FreeLibrary.
    ClearResourceChain();
    for (HMODULE h : loaded_) FreeLibrary(h);
  }
  HMODULE Load(const fs::path& path) {
    HMODULE h = LoadLibrary(path.c_str());
    EXPECT_NE(h, nullptr) << path << ": " << GetLastLoadErrorText();
    // Each successful load is noted, repeats included, so that TearDown gives back as many
    // references as were taken.
    if (h) loaded_.push_back(h);
    return h;
  }
  // Loads into the chain the way a language loader does: each new library goes to the head.
  HMODULE Chain(const fs::path& path) {
    HMODULE h = Load(path);
    EXPECT_TRUE(AddResourceModule(h)) << path;
    return h;
  }

 private:
  std::vector<HMODULE> loaded_;
};

// The libraries are loaded but not put in the chain; the calls that take a handle look in that one
// module only.
TEST_F(ResourceTest, EachLibraryAnswersEveryStringOfItsSource) {
  struct Case {
    fs::path library, source;
    const char* language;
  } cases[] = {{English(), EnglishSources() / "strings.txt", "en"},
               {Override(), OverrideSources() / "strings.txt", "xx"}};
  for (const auto& c : cases) {
    HMODULE h = Load(c.library);
    ASSERT_TRUE(IsResourceModule(h));
    EXPECT_EQ(GetResourceLanguage(h), c.language);
    auto expected = ReadStringSource(c.source);
    // An empty map, say from a source that was not found, would let the loop below pass without
    // checking anything.
    ASSERT_FALSE(expected.empty());
    for (const auto& [id, text] : expected) {
      std::string got;
      EXPECT_TRUE(LoadString(h, id, got)) << c.library << " " << id;
      EXPECT_EQ(got, text) << c.library << " " << id;
    }
  }
}

TEST_F(ResourceTest, StringsKeepTheirEscapesBlanksAndUtf8) {
  HMODULE en = Load(English()), ov = Load(Override());
  // The literal for 101 is split after \x9F, because a hex escape would otherwise take the
  // following e as one more digit. The last case is a real backslash and an n, which must not turn
  // into a newline.
  struct Case {
    HMODULE module;
    UINT id;
    std::string text;
  } cases[] = {
      {en, 0xE000, "Velmorin"},
      {ov, 100, "Line one\nLine two\tafter a tab \\ and a backslash"},
      {ov, 101, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"},
      {ov, 102, "  keeps its blanks  "},
      {ov, 0x7FFF, "\\n is not a newline here"},
  };
  for (const auto& c : cases) {
    std::string got;
    EXPECT_TRUE(LoadString(c.module, c.id, got));
    EXPECT_EQ(got, c.text) << c.id;
  }
  // The text is assigned only once a row is found, so a failed load leaves the caller's string as
  // it was.
  std::string untouched = "before";
  // Cleared first, so that the error read below must come from this call.
  SetLastError(0);
  EXPECT_FALSE(LoadString(en, 0xFFFF, untouched));
  EXPECT_EQ(untouched, "before");
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_FALSE(LoadString(ov, 0xE001, untouched)) << "the override library lacks it";
}

TEST_F(ResourceTest, PicturesAreTheSourceFilesByteForByte) {
  HMODULE en = Load(English()), ov = Load(Override());
  // The types are given in mixed case because FindBinary upper-cases the request before it
  // searches.
  struct Case {
    HMODULE module;
    const char* type;
    UINT id;
    fs::path file;
  } cases[] = {
      {en, "PNG", 125, EnglishSources() / "pictures/png_125.png"},
      {en, "png", 125, EnglishSources() / "pictures/png_125.png"},
      {en, "BITMAP", 205, EnglishSources() / "pictures/bitmap_205.bmp"},
      {en, "Bitmap", 205, EnglishSources() / "pictures/bitmap_205.bmp"},
      {ov, "DATA", 9, OverrideSources() / "pictures/data_9.bin"},
  };
  for (const auto& c : cases) {
    ResourceBytes bytes = FindResource(c.module, c.type, c.id);
    // An ASSERT, since the comparison below reads through bytes.data.
    ASSERT_TRUE(bytes) << c.type << " " << c.id;
    EXPECT_EQ(bytes.module, c.module);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), bytes.size), vlmtest::ReadFile(c.file));
  }
  // The pictures are what the controls expect: a 75 x 15 PNG strip and an 18 x 8 bitmap.
  std::string png(reinterpret_cast<const char*>(FindResource(en, "PNG", 125).data), 24);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
  // Bytes 16 to 23 of a PNG are its width and height, high byte first: 0x4B is 75 and 0x0F is 15.
  // The length 8 is spelled out because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x4B\0\0\0\x0F", 8));
  std::string bmp(reinterpret_cast<const char*>(FindResource(en, "BITMAP", 205).data), 26);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // A bitmap keeps its width and height from byte 18 on, low byte first: 0x12 is 18, then 8.
  EXPECT_EQ(bmp.substr(18, 8), std::string("\x12\0\0\0\x08\0\0\0", 8));

  // Type and id must both match. 125 exists as a PNG but not as a BITMAP, PNGX must not match on
  // its first letters, and a null type is turned away before any search.
  EXPECT_FALSE(FindResource(en, "PNG", 126));
  EXPECT_FALSE(FindResource(en, "BITMAP", 125));
  EXPECT_FALSE(FindResource(en, "PNGX", 125));
  EXPECT_FALSE(FindResource(en, nullptr, 125));
}

TEST_F(ResourceTest, MenuTreeIsAsWritten) {
  HMODULE ov = Load(Override());
  auto menu = LoadMenu(ov, 300);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->id, 300u);
  ASSERT_EQ(menu->items.size(), 2u);
  const MenuItem* file = menu->SubMenu(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->text, "&File");
  // The expected children of File in source order. Separators and popups have id 0, so position,
  // not id, tells the rows apart.
  struct Row {
    UINT id;
    const char* text;
    UINT flags;
    size_t children;
  } fileRows[] = {
      {0xE100, "&Open...\tCtrl+O", MFS_DEFAULT, 0},
      {0xE101, "Say \"hi\"", MF_STRING, 0},
      {0, "", MF_SEPARATOR, 0},
      {0, "&Recent", MF_POPUP, 2},
      {57665, "E&xit", MF_STRING, 0},
  };
  // Stops the test on a wrong count, as the loop and the fixed indexes below would read past the
  // end.
  ASSERT_EQ(file->children.size(), std::size(fileRows));
  for (size_t i = 0; i < std::size(fileRows); ++i) {
    const MenuItem& item = file->children[i];
    EXPECT_EQ(item.id, fileRows[i].id) << i;
    EXPECT_EQ(item.text, fileRows[i].text) << i;
    EXPECT_EQ(item.flags, fileRows[i].flags) << i;
    EXPECT_EQ(item.children.size(), fileRows[i].children) << i;
  }
  EXPECT_TRUE(file->children[2].IsSeparator());
  const MenuItem& recent = file->children[3];
  EXPECT_EQ(recent.children[0].id, 40001u);
  // Flags are compared whole, so a missing flag and an extra one both fail.
  EXPECT_EQ(recent.children[0].flags, MF_CHECKED | MFT_RADIOCHECK);
  EXPECT_EQ(recent.children[1].flags, MF_GRAYED);

  const MenuItem* help = menu->SubMenu(1);
  ASSERT_NE(help, nullptr);
  ASSERT_EQ(help->children.size(), 1u);
  EXPECT_EQ(help->children[0].id, 0xE145u);
  EXPECT_EQ(help->children[0].flags, MF_DISABLED | MF_MENUBREAK);
  EXPECT_EQ(menu->SubMenu(2), nullptr);

  // A menu without items is still a menu: 301 gives an empty tree, while the unknown id 302 gives
  // nullopt.
  auto empty = LoadMenu(ov, 301);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_FALSE(LoadMenu(ov, 302));
}

TEST_F(ResourceTest, ChainTakesTheFirstLibraryThatHasTheId) {
  HMODULE en = Chain(English());
  HMODULE ov = Chain(Override());
  // Each added module goes to the head, so the library added last is searched first.
  EXPECT_EQ(GetResourceChain(), (std::vector<HMODULE>{ov, en}));

  EXPECT_EQ(LoadString(0xE000), "Velmorin Test Edition");  // overridden
  EXPECT_EQ(LoadString(0xE001), "Ready");                  // missing in the first, found in the second
  EXPECT_EQ(LoadString(100), "Line one\nLine two\tafter a tab \\ and a backslash");
  // STRING and MENU are looked up in their own tables and other type names among the binaries; the
  // answer is the first module in search order that has the id.
  EXPECT_EQ(FindResourceHandle("STRING", 0xE000), ov);
  EXPECT_EQ(FindResourceHandle("string", 0xE001), en);
  EXPECT_EQ(FindResourceHandle("MENU", 300), ov);
  EXPECT_EQ(FindResource("PNG", 125).module, en);
  EXPECT_EQ(FindResource("DATA", 9).module, ov);
  EXPECT_TRUE(LoadMenu(300));

  std::string untouched = "before";
  EXPECT_FALSE(LoadString(0xFFFE, untouched));
  EXPECT_EQ(untouched, "before");
  // The form that returns the text gives an empty string for an unknown id, so only the bool form
  // tells a missing string from an empty one.
  EXPECT_EQ(LoadString(0xFFFE), "");
  EXPECT_EQ(FindResourceHandle("STRING", 0xFFFE), nullptr);
  EXPECT_FALSE(FindResource("PNG", 999));
  EXPECT_FALSE(LoadMenu(999));

  // Added again, a module moves to the head instead of standing twice in the chain.
  EXPECT_TRUE(AddResourceModule(en));
  EXPECT_EQ(GetResourceChain(), (std::vector<HMODULE>{en, ov}));
  EXPECT_EQ(LoadString(0xE000), "Velmorin");

  // Chain and the second add make two owners. The first removal takes the count from 2 to 1 and
  // leaves the chain alone, the second takes it to 0 and drops the module, and the third finds
  // nothing to remove.
  EXPECT_TRUE(RemoveResourceModule(en));
  EXPECT_TRUE(RemoveResourceModule(en)) << "added twice, it leaves at the second removal";
  EXPECT_FALSE(RemoveResourceModule(en));
  // The library is still loaded and this thread has found 0xE001 before. The empty answer shows
  // that the removal also put an end to the kept rows.
  EXPECT_EQ(LoadString(0xE001), "");
  EXPECT_EQ(LoadString(0xE000), "Velmorin Test Edition");
}

// A language library has several owners in one process (the program's language loader, the
// engine's, a test's own scope): each adds it once, and one letting go must not take the texts
// from the others.
TEST_F(ResourceTest, ALibraryAddedTwiceStaysUntilItsLastOwnerLetsGo) {
  // A way to become an owner, paired with the call that gives it up again; the test body is the
  // same for both.
  struct Way {
    const char* what;
    std::function<HMODULE()> take;
    std::function<BOOL(HMODULE)> release;
  };
  // In the first way the fixture keeps the load references and frees them in TearDown. In the
  // second, each LoadResourceLibrary takes a reference of its own that FreeResourceLibrary gives
  // back.
  const Way ways[] = {
      {"added and removed", [&] { return Chain(English()); }, [](HMODULE h) { return RemoveResourceModule(h); }},
      {"loaded and freed", [] { return LoadResourceLibrary(English().c_str()); },
       [](HMODULE h) { return FreeResourceLibrary(h); }},
  };
  for (const Way& way : ways) {
    // Resets the owner counts along with the chain, so the second way does not start with owners
    // left by the first.
    ClearResourceChain();
    HMODULE ov = Chain(Override());
    HMODULE first = way.take();
    HMODULE second = way.take();
    ASSERT_NE(first, nullptr) << way.what;
    // Loading a library that is already loaded gives the same handle, and the owners are counted
    // by handle.
    ASSERT_EQ(second, first) << way.what;
    EXPECT_EQ(GetResourceChain(), (std::vector<HMODULE>{first, ov})) << way.what << ": it stands once";

    EXPECT_TRUE(way.release(second)) << way.what;
    // The order is checked too: letting go of one owner must not move the module.
    EXPECT_EQ(GetResourceChain(), (std::vector<HMODULE>{first, ov})) << way.what << ": the other owner still holds it";
    EXPECT_EQ(LoadString(0xE001), "Ready") << way.what;
    EXPECT_EQ(LoadString(0xE000), "Velmorin") << way.what;

    EXPECT_TRUE(way.release(first)) << way.what;
    EXPECT_EQ(GetResourceChain(), std::vector<HMODULE>{ov}) << way.what;
    EXPECT_EQ(LoadString(0xE001), "") << way.what;
    // With the last owner gone the handle is no longer in the chain, so one removal too many is
    // reported and not counted.
    EXPECT_FALSE(RemoveResourceModule(first)) << way.what;
  }
}

TEST_F(ResourceTest, CurrentResourceModuleIsSearchedBeforeTheChain) {
  HMODULE en = Chain(English());
  HMODULE ov = Chain(Override());
  // The override library heads the chain, so the plain text below can only come from the current
  // module being asked first.
  AfxSetResourceHandle(en);
  EXPECT_EQ(AfxGetResourceHandle(), en);
  EXPECT_EQ(LoadString(0xE000), "Velmorin");
  EXPECT_EQ(LoadString(100).substr(0, 8), "Line one") << "the chain is still searched after it";
  {
    ResourceModuleScope scope(ov);
    // A thread's own module goes before the process's, so the scope wins although the handle set
    // above still stands.
    EXPECT_EQ(LoadString(0xE000), "Velmorin Test Edition");
    std::string other;
    // The new thread has no module of its own and falls back to the process's current one, the
    // English library.
    std::thread([&] { other = LoadString(0xE000); }).join();
    EXPECT_EQ(other, "Velmorin") << "the scope belongs to the thread that opened it";
  }
  EXPECT_EQ(LoadString(0xE000), "Velmorin");
  // With no current module left the chain alone decides, and its head is the override library
  // again.
  AfxSetResourceHandle(nullptr);
  EXPECT_EQ(LoadString(0xE000), "Velmorin Test Edition");
}

// A thread keeps the strings it loaded while the search order stands. Another thread changing the
// chain under it: every answer is one of the chain's texts, and the first answer after the last
// change is the new chain's.
TEST_F(ResourceTest, KeptStringsFollowChangesMadeByAnotherThread) {
  HMODULE en = Chain(English());
  // Loaded but not chained. The fixture holds it loaded for the whole test, so the rounds below
  // change the search order only and never unload it.
  HMODULE ov = Load(Override());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string text = LoadString(0xE000);
      // Only two chains can be seen, English alone or the override before it, and both have the
      // id. Anything else, an empty string included, is a wrong answer.
      if (text != "Velmorin" && text != "Velmorin Test Edition") ++wrong;
    }
  });
  // Each round has one add and one removal by the sole owner, so the order really changes twice:
  // 400 changes under the reader.
  for (int i = 0; i < 200; ++i) {
    EXPECT_TRUE(AddResourceModule(ov));
    EXPECT_TRUE(RemoveResourceModule(ov));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  // This load leaves the English row in the main thread's kept strings, which the next change must
  // make stale.
  EXPECT_EQ(LoadString(0xE000), "Velmorin") << "now kept by this thread";
  std::string after;
  // This thread loads, changes the chain and loads again, so its own kept row must go stale as
  // well.
  std::thread([&] {
    EXPECT_EQ(LoadString(0xE000), "Velmorin");
    EXPECT_TRUE(AddResourceModule(ov));
    after = LoadString(0xE000);
  }).join();
  EXPECT_EQ(after, "Velmorin Test Edition");
  std::string mine = LoadString(0xE000);
  EXPECT_EQ(mine, "Velmorin Test Edition") << "a change by another thread reaches this one's kept strings";
  EXPECT_TRUE(RemoveResourceModule(ov));
  EXPECT_EQ(LoadString(0xE000), "Velmorin");
  EXPECT_NE(en, nullptr);
}

TEST_F(ResourceTest, LibrariesWithoutSoundTablesAreRefusedAndFreed) {
  struct Case {
    fs::path path;
    DWORD error;
  } cases[] = {
      {vlmtest::BinDir() / "libvlmplatform.so", ERROR_RESOURCE_DATA_NOT_FOUND},
      {vlmtest::BinDir() / "libvlm_res_unsorted.so", ERROR_INVALID_DATA},
      {env_.path("libnls_missing.so"), ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadResourceLibrary(c.path.c_str()), nullptr) << c.path;
    // The error must outlast the clean-up: LoadResourceLibrary saves it before it frees the
    // refused library and sets it again afterwards.
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
  EXPECT_TRUE(GetResourceChain().empty());
  EXPECT_EQ(GetModuleHandle("libvlm_res_unsorted.so"), nullptr) << "a refused library is unloaded again";
  // A null name gives the handle of the running program, which is a real module but has no
  // resource table.
  EXPECT_FALSE(AddResourceModule(GetModuleHandle(nullptr)));
  EXPECT_FALSE(AddResourceModule(nullptr));

  // Not loaded through the fixture, so TearDown will not free it and the test has to do so itself.
  HMODULE en = LoadResourceLibrary(English().c_str());
  ASSERT_NE(en, nullptr);
  EXPECT_EQ(GetResourceChain(), std::vector<HMODULE>{en});
  EXPECT_TRUE(FreeResourceLibrary(en));
  EXPECT_TRUE(GetResourceChain().empty());
  // The search order moved before the unload, so no row kept from the freed library is read here.
  EXPECT_EQ(LoadString(0xE000), "");
}

}  // namespace
