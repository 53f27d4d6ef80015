// Outside text in a page: element text, attributes, script strings and stored web addresses, fed
// the texts a hostile or damaged catalog holds.
#include "views/html_escape.h"

#include <gtest/gtest.h>

#include "plat/text/text.h"

namespace tarvik {
namespace {

TEST(HtmlEscapeTest, ElementTextShowsEveryTextAsText) {
  // The control character case needs an explicit length, since a plain literal would end at its
  // first zero byte; 9 covers the eight written characters and the literal's closing zero, which
  // must go too. Literals such as "\x9F" "b" are split because b is a hex digit and would be read
  // as part of the escape.
  const struct {
    const char* what;
    std::string text;
    std::string html;
  } cases[] = {
      {"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"both quotes and ampersands", "Tom's \"Best\" & more", "Tom&#39;s &quot;Best&quot; &amp; more"},
      {"an entity stays visible", "&amp;", "&amp;amp;"},
      {"line breaks of every kind", "a\r\nb\rc\nd", "a<br />b<br />c<br />d"},
      {"control characters go, TAB stays", std::string("a\0b\x01\x1B\x7F\tc", 9), "ab\tc"},
      {"C1 controls go", "a\xC2\x85\xC2\x9F" "b", "ab"},
      {"valid UTF-8 stays", "Bj\xC3\xB6rk \xE2\x82\xAC", "Bj\xC3\xB6rk \xE2\x82\xAC"},
      {"invalid UTF-8 is read as the legacy code page", "Bj\xF6rk", "Bj\xC3\xB6rk"},
      {"a no-break space stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"characters to escape at either end", "&x<", "&amp;x&lt;"},
      {"a CR at the very end", "a\r", "a<br />"},
      {"DEL among text beyond ASCII", "\xC3\xB6\x7F!", "\xC3\xB6!"},
      {"nothing to escape", "plain words", "plain words"},
  };
  for (const auto& c : cases) {
    const std::string html = EscapeHtmlText(c.text);
    EXPECT_EQ(html, c.html) << c.what;
    // Checked on each result, as the legacy input byte F6 must come out as the two bytes C3 B6.
    EXPECT_TRUE(plat::IsValidUtf8(html)) << c.what;
  }
  // Appending escapes only the new text; the <p> already in the string stays markup.
  std::string appended = "<p>";
  AppendHtmlText(&appended, "<b>");
  EXPECT_EQ(appended, "<p>&lt;b&gt;");
}

// Each < grows to the four characters of &lt;, so 5000 of them must give exactly 20000, with
// nothing cut off or escaped twice.
TEST(HtmlEscapeTest, LongTextsKeepEveryCharacter) {
  const std::string title(10000, 'x');
  EXPECT_EQ(EscapeHtmlText(title), title);
  const std::string tags = std::string(5000, '<');
  EXPECT_EQ(EscapeHtmlText(tags).size(), 5000u * 4);
}

// Unlike element text, where a line break becomes <br />, an attribute gets one space for it, and
// CR LF counts as a single break: "two\r\nlines\n" ends up with two spaces, not three.
TEST(HtmlEscapeTest, AttributesCannotBeLeft) {
  EXPECT_EQ(EscapeHtmlAttribute("\" onmouseover='x' a=\"b"), "&quot; onmouseover=&#39;x&#39; a=&quot;b");
  EXPECT_EQ(EscapeHtmlAttribute("two\r\nlines\n"), "two lines ");
  EXPECT_EQ(EscapeHtmlAttribute("<>&"), "&lt;&gt;&amp;");
  EXPECT_EQ(EscapeHtmlAttribute("a\x01<b\xC2\x85"), "a&lt;b");
  EXPECT_EQ(EscapeHtmlAttribute("Bj\xF6rk's"), "Bj\xC3\xB6rk&#39;s");
}

// Markup characters are written as hex escapes because an HTML parser ends a script element at
// </script> even inside a string. U+2028 and U+2029 are escaped since older JavaScript engines
// treat them as line ends, which would break the literal.
TEST(HtmlEscapeTest, ScriptStringsCannotBeLeft) {
  const struct {
    std::string text;
    std::string script;
  } cases[] = {
      {"'); alert(1); ('", "\\x27); alert(1); (\\x27"},
      {"\"</script><script>", "\\x22\\x3C/script\\x3E\\x3Cscript\\x3E"},
      {"a\\b&c", "a\\\\b\\x26c"},
      {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
      {"line\xE2\x80\xA8sep\xE2\x80\xA9", "line\\u2028sep\\u2029"},
  };
  for (const auto& c : cases) {
    const std::string script = EscapeScriptString(c.text);
    EXPECT_EQ(script, c.script) << c.text;
    // Holds whatever the expected text says: no quote, markup character or line end may remain.
    // The backslash is not in the set, because the escapes themselves start with it.
    EXPECT_EQ(script.find_first_of("'\"<>&\n\r"), std::string::npos) << c.text;
  }
}

// The scheme decides whether there is a link; the rest is percent-encoded byte by byte where
// needed, so C3 A9 becomes %C3%A9. An existing %41 is kept, while the % in %zz starts no valid
// escape and turns into %25.
TEST(HtmlEscapeTest, OnlyWebAndMailAddressesBecomeLinks) {
  const struct {
    const char* what;
    std::string address;
    bool linked;
    std::string href;
  } cases[] = {
      {"http", "http://example.com/a?b=1&c=2", true, "http://example.com/a?b=1&amp;c=2"},
      {"https in capitals", "HTTPS://Example.com/", true, "HTTPS://Example.com/"},
      {"ftp (no page a browser shows)", "ftp://files.example.com/x", false, ""},
      {"mailto", "mailto:ann@example.com", true, "mailto:ann@example.com"},
      {"leading spaces", "  http://example.com", true, "http://example.com"},
      {"quotes and markup are encoded", "http://x/\"><script>'", true, "http://x/%22%3E%3Cscript%3E%27"},
      {"spaces and non-ASCII are encoded", "http://x/a b/\xC3\xA9", true, "http://x/a%20b/%C3%A9"},
      {"existing escapes stay, a lone % is encoded", "http://x/%41%zz", true, "http://x/%41%25zz"},
      {"javascript", "javascript:alert(1)", false, ""},
      {"javascript in mixed case after spaces", " JaVaScRiPt:alert(1)", false, ""},
      {"javascript hidden by a control character", "\x01javascript:alert(1)", false, ""},
      {"data", "data:text/html,<script>alert(1)</script>", false, ""},
      {"file", "file:///etc/passwd", false, ""},
      {"vbscript", "vbscript:msgbox", false, ""},
      {"a relative address", "/local/page.html", false, ""},
      {"a scheme without its slashes", "http:example.com", false, ""},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    // Starts with a filler so that the refused cases, which expect an empty href, prove that the
    // function clears the output and does not merely leave it alone.
    std::string href = "unchanged";
    EXPECT_EQ(MakeSafeHref(c.address, &href), c.linked) << c.what;
    EXPECT_EQ(href, c.href) << c.what;
  }
  // MakeSafeUrl encodes the quotes like MakeSafeHref but leaves & as it is, where the href form
  // above has &amp;. Its result is therefore not yet escaped for HTML.
  std::string url;
  ASSERT_TRUE(MakeSafeUrl("http://x/?a=1&b='2'", &url));
  EXPECT_EQ(url, "http://x/?a=1&b=%272%27");
}

}  // namespace
}  // namespace tarvik
