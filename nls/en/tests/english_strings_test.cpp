// Texts that other modules take from the English library by id and put where a person sees them,
// or into data: a missing one shows (or is stored) as an empty text.
#include <gtest/gtest.h>

#include <string>

#include "plat/resources/resources.h"
#include "vlmtest/temp_env.h"

namespace {

class EnglishLibrary : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    module_ = plat::LoadResourceLibrary((vlmtest::BinDir() / "libnls_en.so").c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (module_) plat::FreeResourceLibrary(module_);
  }
  plat::HMODULE module_ = nullptr;
};

TEST_F(EnglishLibrary, NamesAlbumsOfVariousArtistsAndComposers) {
  // The catalog indexes and shows a flagged album under these texts instead of its stored name.
  struct Case {
    plat::UINT id;
    const char* text;
    const char* what;
  } cases[] = {
      {5383, "Various Artists", "artist of a various-artists album"},
      {6036, "Various Composers", "composer of an album flagged for various composers"},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_TRUE(plat::LoadString(module_, c.id, text)) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(plat::LoadString(c.id), c.text) << c.what << " through the resource chain";
  }
}

}  // namespace
