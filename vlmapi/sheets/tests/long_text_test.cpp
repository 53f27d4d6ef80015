// The long texts of the sheets' text pages without windows: which stored comments are taken for
// escaped CDDB values, and how line ends come out for the edit.
#include <gtest/gtest.h>

#include "sheets/long_text.h"

namespace {

TEST(LongTextComment, EscapedValuesShowTheirBreaksAndTypedBackslashesStay) {
  struct Case {
    const char* what;
    const char* stored;
    // True also for texts without any backslash, such as the plain and empty rows. One backslash
    // that starts no known escape makes it false for the whole text: in the path row \M does so,
    // and the later \n stays two characters.
    bool escaped;
    const char* shown;
  };
  const Case cases[] = {
      {"a CDDB value with a break", "First line\\nSecond line", true, "First line\nSecond line"},
      {"tab, dropped CR and an escaped backslash", "a\\tb\\r\\nc\\\\d", true, "a\tb\nc\\d"},
      {"stored by the page with CR LF", "Verse\r\nChorus\r\n", true, "Verse\nChorus\n"},
      {"a lone CR is a break too", "one\rtwo", true, "one\ntwo"},
      {"a band name with a backslash", "AC\\DC live", false, "AC\\DC live"},
      {"a path and a break", "C:\\Music\\nSecond", false, "C:\\Music\\nSecond"},
      {"a backslash at the end", "ends with \\", false, "ends with \\"},
      {"nothing special", "Plain review.", true, "Plain review."},
      {"empty", "", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vlmapi::LongText::IsEscapedValue(c.stored), c.escaped) << c.what;
    // Where the value is not escaped, the shown text equals the stored one, backslashes included.
    EXPECT_EQ(vlmapi::LongText::ShownComment(c.stored), c.shown) << c.what;
  }
}

TEST(LongTextComment, LineEndsBecomeLfAndNothingElseChanges) {
  struct Case {
    const char* what;
    std::string text;
    std::string lf;
  };
  // In a CR CR LF the first CR counts alone and the CR LF pair as one, giving two LFs. The literal
  // is split after \xA0 because the following b is a hex digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", "a\nb\n"},
      {"CR CR LF is two breaks", "a\r\r\nb", "a\n\nb"},
      {"LF stays", "a\nb", "a\nb"},
      {"a non-breaking space and a tab stay", "a\xC2\xA0" "b\tc", "a\xC2\xA0" "b\tc"},
  };
  for (const Case& c : cases) EXPECT_EQ(vlmapi::LongText::WithLfLineEnds(c.text), c.lf) << c.what;
}

}  // namespace
