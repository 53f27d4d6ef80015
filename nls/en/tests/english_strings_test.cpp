// Texts that other modules take from the English library by id and put where a person sees them,
// or into data: a missing one shows (or is stored) as an empty text.
#include <gtest/gtest.h>

#include <string>

#include "plat/resources/resources.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

class EnglishLibrary : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_TRUE(english_.ok()); }
  vlmtest::EnglishLibrary english_;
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
    EXPECT_TRUE(plat::LoadString(english_.module(), c.id, text)) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
    EXPECT_EQ(plat::LoadString(c.id), c.text) << c.what << " through the resource chain";
  }
}

}  // namespace
