// The XML reader of online answers and the HTML-to-text routine of reviews.
#include <gtest/gtest.h>

#include <string>

#include "vlmapi/text_conversion.h"
#include "vlmapi/xml_reader.h"

using namespace vlmapi;

namespace {

// --- HtmlToText ----------------------------------------------------------------------------------

TEST(HtmlToText, DropsTagsAndDecodesDecimalCharacterReferences) {
  // A reference is decoded when its decimal digits end in a semicolon and name a character;
  // otherwise it stays as written. 1114111 is U+10FFFF and becomes four bytes, while 1114112 lies
  // one past the end. 55357 and 56832 are the surrogates D83D and DE00, which are not joined even
  // side by side. NUL is the exception: it is removed, not kept as text.
  struct Case {
    const char* what;
    const char* html;
    std::string text;
  } cases[] = {
      {"text between tags", "a<b>b</b>c", "abc"},
      {"nested tags only around text", "<p><i>x</i></p>", "x"},
      {"consecutive tags", "<br><br/><hr>end", "end"},
      {"an unterminated tag drops the rest", "x<unterminated", "x"},
      {"an unterminated tag after text with references", "&#65;<b", "A"},
      {"a lone closing bracket is text", "1 > 0", "1 > 0"},
      {"a tag's attributes go with it", "<a href=\"http://x/?a=1&b=2\">link</a>", "link"},
      {"a reference below 128", "&#65;&#66;", "AB"},
      {"a Latin-1 reference becomes UTF-8", "&#233;", "\xc3\xa9"},
      {"a reference above one byte", "&#8364; &#1488;", "\xe2\x82\xac \xd7\x90"},
      {"a reference outside the basic plane", "&#127925;", "\xf0\x9f\x8e\xb5"},
      {"the last code point", "&#1114111;", "\xf4\x8f\xbf\xbf"},
      {"leading zeros", "&#00065;", "A"},
      {"a reference to NUL is dropped", "a&#0;b&#000;c", "abc"},
      {"named entities stay", "&amp; &lt;b&gt; &eacute;", "&amp; &lt;b&gt; &eacute;"},
      {"hexadecimal references stay", "&#x41; &#X41;", "&#x41; &#X41;"},
      {"no digits", "&#;", "&#;"},
      {"no semicolon", "&#233 rest", "&#233 rest"},
      {"cut off at the end", "text&#23", "text&#23"},
      {"a lone ampersand", "Tom & Jerry &", "Tom & Jerry &"},
      {"beyond the last code point", "&#1114112;", "&#1114112;"},
      {"a number that would overflow", "&#99999999999999999999;", "&#99999999999999999999;"},
      {"a surrogate is no character", "&#55357;&#56832;", "&#55357;&#56832;"},
      {"a reference right after a tag", "<b>&#65;</b>", "A"},
      {"UTF-8 text passes through", "Caf\xc3\xa9 <i>cr\xc3\xa8me</i>", "Caf\xc3\xa9 cr\xc3\xa8me"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    // Text left in the string shows that the routine replaces the content and does not append,
    // also for empty and null input.
    std::string out = "previous";
    HtmlToText(c.html, &out);
    EXPECT_EQ(out, c.text) << c.what;
    // Dropped tags only shorten the text, and a decoded reference is shorter than its spelling:
    // "&#233;" has six bytes and gives two.
    EXPECT_LE(out.size(), std::string(c.html).size()) << c.what << ": never longer than the input";
  }
  std::string out = "previous";
  HtmlToText(nullptr, &out);
  EXPECT_EQ(out, "") << "null html";
  HtmlToText("x", nullptr);  // no out: nothing to write, and no crash
}

// --- CXmlDomReader --------------------------------------------------------------------------------

constexpr char kAnswer[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ItemLookupResponse xmlns="http://services.example.com/ProductLookup/2011-08-01">
  <Items>
    <Item>
      <ItemAttributes>
        <Artist>Beyonc&#233; &amp; Friends</Artist>
        <Title>Caf&#233; Nights</Title>
        <Label>&#8364; Records</Label>
      </ItemAttributes>
      <EditorialReviews><EditorialReview>
        <Content>&lt;p&gt;A &lt;i&gt;fine&lt;/i&gt; record&#160;&amp;#233;&lt;/p&gt;</Content>
      </EditorialReview></EditorialReviews>
    </Item>
  </Items>
</ItemLookupResponse>)";

// A reader for answers in that default namespace, mapped to the prefix z.
class ServiceReader : public CXmlDomReader {
 protected:
  // In XPath an unprefixed name matches only elements in no namespace, so elements under the
  // answer's default namespace can be selected only through a prefix bound to the same URI. The
  // URI must equal the one in kAnswer exactly.
  const char16_t* GetSelectionNamespaces() const override {
    return u"xmlns:z='http://services.example.com/ProductLookup/2011-08-01'";
  }
};

TEST(XmlDomReader, SelectsThroughTheDerivedReadersNamespacePrefix) {
  ServiceReader reader;
  plat::XmlDocument doc;
  ASSERT_EQ(reader.LoadXmlDocument(kAnswer, &doc), plat::S_OK);
  struct Case {
    const char16_t* xpath;
    std::string text;
  } cases[] = {
      {u"/z:ItemLookupResponse/z:Items/z:Item/z:ItemAttributes/z:Title", "Caf\xc3\xa9 Nights"},
      {u"//z:Artist", "Beyonc\xc3\xa9 & Friends"},
      {u"//z:Label", "\xe2\x82\xac Records"},
  };
  for (const Case& c : cases) {
    // A selection that finds nothing leaves the string alone, so "unset" would show up in the
    // comparison.
    std::string out = "unset";
    reader.SelectNodeText(doc, c.xpath, &out);
    EXPECT_EQ(out, c.text);
  }
  // The review, as the lookup turns it into plain text.
  std::string review;
  // The text is decoded twice. The XML parser turns "&lt;p&gt;" into a tag, "&#160;" into a
  // no-break space and "&amp;#233;" into the characters "&#233;"; HtmlToText then drops the tags
  // and decodes that last reference.
  reader.SelectNodeText(doc, u"//z:EditorialReview/z:Content", &review);
  std::string plain;
  HtmlToText(review.c_str(), &plain);
  EXPECT_EQ(plain, "A fine record\xc2\xa0\xc3\xa9");
}

TEST(XmlDomReader, NothingSelectedLeavesTheOutTextAlone) {
  CXmlDomReader plainReader;  // no namespace declarations
  plat::XmlDocument doc;
  ASSERT_EQ(plainReader.LoadXmlDocument(kAnswer, &doc), plat::S_OK);
  // Each path fails in its own way: an undeclared prefix, an unprefixed name that misses the
  // default namespace, a name the answer lacks as well, a syntax error and an empty path. None of
  // them may clear the string.
  for (const char16_t* xpath : {u"//z:Title", u"//Title", u"//z:NoSuchThing", u"//[", u""}) {
    std::string out = "kept";
    plainReader.SelectNodeText(doc, xpath, &out);
    EXPECT_EQ(out, "kept");
  }
  ServiceReader reader;
  std::string out = "kept";
  reader.SelectNodeText(plat::XmlNode(), u"//z:Title", &out);
  EXPECT_EQ(out, "kept") << "a null context node";
  reader.SelectNodeText(doc, nullptr, &out);
  EXPECT_EQ(out, "kept") << "a null XPath";
}

TEST(XmlDomReader, TextsLeaveInTheReadersCodePage) {
  ServiceReader reader;
  plat::XmlDocument doc;
  ASSERT_EQ(reader.LoadXmlDocument(kAnswer, &doc), plat::S_OK);
  // The same title in several code pages: e acute is C3 A9 in UTF-8, E9 in 1252 and 82 in 850. A
  // character the page lacks becomes a question mark.
  struct Case {
    plat::UINT codePage;
    std::string title;
  } cases[] = {
      {CP_ACP, "Caf\xc3\xa9 Nights"},
      {CP_UTF8, "Caf\xc3\xa9 Nights"},
      {1252, "Caf\xe9 Nights"},
      {850, "Caf\x82 Nights"},
      {1251, "Caf? Nights"},  // Cyrillic has no e acute
  };
  for (const Case& c : cases) {
    // The document is loaded once and stays as it is; the code page takes effect when a text is
    // selected.
    reader.SetCodePage(c.codePage);
    std::string out;
    reader.SelectNodeText(doc, u"//z:Title", &out);
    EXPECT_EQ(out, c.title) << "code page " << c.codePage;
  }
}

TEST(XmlDomReader, RejectedTextGivesEFailAndNoDocument) {
  ServiceReader reader;
  // The HTML page fails because its br element is never closed. The last row is well-formed XML,
  // yet is refused for declaring an entity.
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"plain text", "Service temporarily unavailable"},
      {"an HTML error page", "<html><body><h1>503</h1><p>busy<br></body></html>"},
      {"empty", ""},
      {"cut off", "<ItemLookupResponse><Items>"},
      {"an entity declaration", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>"},
  };
  for (const Case& c : cases) {
    // A new document for each row, so IsLoaded tells about this load and not an earlier one.
    plat::XmlDocument doc;
    EXPECT_EQ(reader.LoadXmlDocument(c.text, &doc), plat::E_FAIL) << c.what;
    EXPECT_FALSE(doc.IsLoaded()) << c.what;
  }
  plat::XmlDocument doc;
  // Null arguments have a code of their own, E_POINTER, so callers can tell them from text that
  // was rejected.
  EXPECT_EQ(reader.LoadXmlDocument(nullptr, &doc), plat::E_POINTER);
  EXPECT_EQ(reader.LoadXmlDocument("<r/>", nullptr), plat::E_POINTER);
}

TEST(XmlDomReader, TheDocumentsOwnEncodingDecides) {
  CXmlDomReader reader;
  plat::XmlDocument doc;
  // A lone E9 byte is not valid UTF-8, so this loads only if the declared encoding is followed.
  // The text still comes out as UTF-8, because the output depends on the reader's code page and
  // not on the document's encoding.
  ASSERT_EQ(reader.LoadXmlDocument("<?xml version='1.0' encoding='ISO-8859-1'?><r>Caf\xe9</r>", &doc), plat::S_OK);
  std::string out;
  reader.SelectNodeText(doc, u"/r", &out);
  EXPECT_EQ(out, "Caf\xc3\xa9");
}

}  // namespace
