// The streamed XML writer: layout, deferred scopes, escaping, code pages, CDATA, and that every
// document it writes is well-formed whatever bytes the texts hold.
#include "vlmapi/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "plat/xml/xml.h"

namespace {

using vlmapi::CXmlElementScope;
using vlmapi::CXmlWriter;
using vlmapi::XmlElement;
using vlmapi::XmlStringOutput;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Restores the process-wide code page, which every writer sets.
class XmlWriterTest : public ::testing::Test {
 protected:
  // Passing 0 selects the default, 1252, so a code page set by one test does not reach the next.
  void TearDown() override { vlmapi::SetXmlCodePage(0); }
};

struct LayoutCase {
  const char* what;
  // Scopes opened inside the function close when it returns, in reverse order of declaration, so
  // the document is complete by the time its text is compared.
  std::function<void(CXmlWriter&)> build;
  std::string expected;  // after the declaration
};

TEST_F(XmlWriterTest, ElementsAreLaidOutOnePerLineWithTextOnTheLineOfItsTag) {
  const LayoutCase cases[] = {
      {"the first element follows the declaration without indentation",
       [](CXmlWriter& w) { CXmlElementScope c(w, "Collection", false); }, "<Collection></Collection>"},
      {"children one tab deeper, end tags on lines of their own",
       [](CXmlWriter& w) {
         CXmlElementScope c(w, "Collection", false);
         CXmlElementScope a(w, "Albums", false);
         {
           // The braces end Title before Year is opened; without them Year would become a child of
           // Title. The last constructor argument says whether the start tag is deferred, and with
           // false it is written at once.
           CXmlElementScope t(w, "Title", false);
           w.WriteText("x");
         }
         CXmlElementScope y(w, "Year", false);
         w.WriteText("1999");
       },
       "<Collection>\n\t<Albums>\n\t\t<Title>x</Title>\n\t\t<Year>1999</Year>\n\t</Albums>\n</Collection>"},
      {"a deferred scope without attributes or content leaves no trace",
       [](CXmlWriter& w) {
         CXmlElementScope c(w, "Collection", false);
         { CXmlElementScope gone(w, "Deleted", true); }
         CXmlElementScope t(w, "Title", false);
       },
       "<Collection>\n\t<Title></Title>\n</Collection>"},
      {"a deferred scope with attributes only becomes an empty-element tag",
       [](CXmlWriter& w) {
         CXmlElementScope c(w, "Albums", false);
         CXmlElementScope a(w, "Album", true);
         // Only ID reaches the output, because attributes with an empty or null value are not
         // added.
         a.Element().AddAttribute("ID", "00AB");
         a.Element().AddAttribute("Empty", "");
         a.Element().AddAttribute("Null", nullptr);
       },
       "<Albums>\n\t<Album ID=\"00AB\"/>\n</Albums>"},
      {"a child opened in deferred scopes writes their start tags first, outermost first",
       [](CXmlWriter& w) {
         // Neither deferred tag has been written when Album opens, so Album's start has to bring
         // out Collection and then Added before its own tag.
         CXmlElementScope c(w, "Collection", true);
         CXmlElementScope s(w, "Added", true);
         CXmlElementScope a(w, "Album", false);
       },
       "<Collection>\n\t<Added>\n\t\t<Album></Album>\n\t</Added>\n</Collection>"},
      {"text is written into a deferred scope once it is flushed",
       [](CXmlWriter& w) {
         CXmlElementScope c(w, "Comment", true);
         // Writes the pending start tag, so that the CDATA section lands inside Comment.
         c.Flush();
         w.WriteCData("line");
       },
       "<Comment><![CDATA[line]]></Comment>"},
      {"the caller's element keeps its attributes in the order added",
       [](CXmlWriter& w) {
         // The scope works on the caller's element through a pointer. Declared first, the element
         // is destroyed after the scope that uses it.
         XmlElement e("Rating");
         e.AddAttribute("Modified", "5F000000");
         e.AddAttribute("Scale", "100");
         CXmlElementScope r(w, &e, false);
         w.WriteText("80");
       },
       "<Rating Modified=\"5F000000\" Scale=\"100\">80</Rating>"},
      {"text elements in one piece lay out as scopes around their text, in deferred scopes too",
       [](CXmlWriter& w) {
         CXmlElementScope c(w, "Collection", true);
         CXmlElementScope a(w, "Album", true);
         // Brings out the pending Collection and Album tags itself, with no call to Flush. Unlike
         // an unused deferred scope, a text element with empty or null text still leaves its pair
         // of tags.
         w.WriteTextElement("Title", "R&B <live>");
         w.WriteTextElement("Year", "");
         {
           CXmlElementScope v(w, "Volume", false);
           w.WriteTextElement("Title", "\x01x");
         }
         w.WriteTextElement("Format", nullptr);
       },
       "<Collection>\n\t<Album>\n\t\t<Title>R&amp;B &lt;live&gt;</Title>\n\t\t<Year></Year>\n\t\t<Volume>\n"
       "\t\t\t<Title>x</Title>\n\t\t</Volume>\n\t\t<Format></Format>\n\t</Album>\n</Collection>"},
      {"a text element first in the document and after text",
       [](CXmlWriter& w) {
         w.WriteTextElement("Only", "1");
         CXmlElementScope c(w, "Memo", false);
         w.WriteText("a");
         // After text, a child starts on the same line, since a line break there would add to the
         // text of Memo. Once a child has been written, the end tag of Memo goes on a line of its
         // own.
         w.WriteTextElement("B", "b");
       },
       "<Only>1</Only>\n<Memo>a<B>b</B>\n</Memo>"},
  };
  for (const LayoutCase& c : cases) {
    XmlStringOutput out;
    {
      CXmlWriter writer(&out, 0);
      c.build(writer);
      // Null here means that each scope took itself off the writer's chain when it closed.
      EXPECT_EQ(writer.InnermostScope(), nullptr) << c.what;
    }
    EXPECT_EQ(out.Text(), kDeclaration + c.expected) << c.what;
  }
}

TEST_F(XmlWriterTest, AWriterWithoutOutputWritesNothingUntilItGetsOne) {
  // Derives from the writer so that the output can be attached after construction and changed
  // later.
  struct ChunkWriter : CXmlWriter {
    ChunkWriter() : CXmlWriter(nullptr, 0) {}
    void Start(vlmapi::XmlOutput* output) {
      // The output has to be set before the declaration is written; the other way round, the
      // declaration would go to the previous output or to none.
      SetOutput(output);
      WriteDeclaration();
    }
  } writer;
  XmlStringOutput first;
  XmlStringOutput second;
  {
    // Opened and closed while there is no output. The text of first must show neither this tag nor
    // a line break or indentation caused by it.
    CXmlElementScope lost(writer, "Lost", false);
  }
  writer.Start(&first);
  {
    CXmlElementScope c(writer, "Collection", false);
    CXmlElementScope a(writer, "Albums", false);
  }
  // A document written after another one starts as fresh as the first.
  writer.Start(&second);
  { CXmlElementScope c(writer, "Collection", false); }
  EXPECT_EQ(first.Text(), std::string(kDeclaration) + "<Collection>\n\t<Albums></Albums>\n</Collection>");
  EXPECT_EQ(second.Text(), std::string(kDeclaration) + "<Collection></Collection>");
}

struct TextCase {
  const char* what;
  plat::UINT codePage;
  std::string text;
  std::string expected;
};

TEST_F(XmlWriterTest, TextIsConvertedToUtf8AndEscaped) {
  // Literals such as "a\x01" "b" are split because a hex escape takes as many hex digits as
  // follow, and "\x01b" would be one character.
  const TextCase cases[] = {
      {"markup characters become entities, an apostrophe stays", 0, "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"byte E9 of code page 1252 becomes C3 A9", 1252, "caf\xE9", "caf\xC3\xA9"},
      {"a code page of 0 means 1252", 0, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"byte E9 of code page 1251 is a Cyrillic letter", 1251, "\xE9", "\xD0\xB9"},
      {"valid UTF-8 passes as it is, never encoded twice", 1252, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"C0 controls are dropped, tab and line ends kept", 0, "a\x01" "b\x1F" "c\td\ne\rf", "abc\td\ne\rf"},
      {"the non-characters U+FFFE and U+FFFF are dropped", 0, "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
      {"an empty text writes nothing", 0, "", ""},
  };
  for (const TextCase& c : cases) {
    XmlStringOutput out;
    // Has no output and writes nothing. It is here because its constructor sets the process-wide
    // code page that XmlEscapeText and AddAttribute convert with, so it must come before them.
    CXmlWriter writer(nullptr, c.codePage);
    EXPECT_EQ(vlmapi::XmlEscapeText(c.text.c_str()), c.expected) << c.what;
    XmlElement e("E");
    e.AddAttribute("A", c.text.c_str());
    // An attribute whose text is empty is not stored, so there is no entry to look at.
    if (c.expected.empty()) {
      EXPECT_TRUE(e.attributes.empty()) << c.what;
    } else {
      ASSERT_EQ(e.attributes.size(), 1u) << c.what;
      EXPECT_EQ(e.attributes[0].value, c.expected) << c.what;
    }
  }
}

TEST_F(XmlWriterTest, WideTextIsEscapedLikeNarrowText) {
  // The control character U+0001 is dropped, as in narrow text, and leaves the two brackets next
  // to each other.
  EXPECT_EQ(vlmapi::XmlEscapeWideText(u"\u00e9<\u0001>"), "\xC3\xA9&lt;&gt;");
  EXPECT_EQ(vlmapi::XmlEscapeWideText(nullptr), "");
  XmlStringOutput out;
  CXmlWriter writer(&out, 0);
  writer.WriteWideText(u"R&B");
  EXPECT_EQ(out.Text(), std::string(kDeclaration) + "R&amp;B");
  EXPECT_EQ(writer.GetState(), CXmlWriter::kText);
}

TEST_F(XmlWriterTest, TheCodePageIsOneProcessWideValue) {
  CXmlWriter writer(nullptr, 1251);
  EXPECT_EQ(vlmapi::GetXmlCodePage(), 1251u);
  // Returns the value it replaces, and stores 0 as 1252. The writer still reports 1251 afterwards,
  // since it keeps the page it was built with apart from the shared one.
  EXPECT_EQ(vlmapi::SetXmlCodePage(0), 1251u);
  EXPECT_EQ(vlmapi::GetXmlCodePage(), 1252u);
  EXPECT_EQ(writer.GetCodePage(), 1251u);
}

TEST_F(XmlWriterTest, ConvertToXmlUtf8GivesAHeapCopyOrNull) {
  CXmlWriter writer(nullptr, 1252);
  EXPECT_EQ(vlmapi::ConvertToXmlUtf8(nullptr), nullptr);
  EXPECT_EQ(vlmapi::ConvertToXmlUtf8(""), nullptr);
  EXPECT_EQ(vlmapi::ConvertToXmlUtf8("\x02"), nullptr);  // nothing left that XML can carry
  // The copy belongs to the caller and is released with free, not delete.
  char* copy = vlmapi::ConvertToXmlUtf8("\xE9&");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "\xC3\xA9&");  // converted, not escaped
  std::free(copy);
}

struct CDataCase {
  const char* what;
  std::string text;
  std::string expected;
};

TEST_F(XmlWriterTest, CDataIsSplitWhereItWouldEndEarlyAndKeepsLineFeedsOnly) {
  // A section cannot contain "]]>", so the text is cut after the first bracket: "a]]>b" becomes
  // one section holding "a]" and another holding "]>b". A parser joins the two and gets the
  // original text back.
  const CDataCase cases[] = {
      {"a]]>b gives two sections", "a]]>b", "<![CDATA[a]]]><![CDATA[]>b]]>"},
      {"every ]]> splits once more", "]]>]]>", "<![CDATA[]]]><![CDATA[]>]]]><![CDATA[]>]]>"},
      {"CR LF becomes LF, a lone CR stays", "one\r\ntwo\rthree", "<![CDATA[one\ntwo\rthree]]>"},
      {"code page bytes are converted", "\xE9", "<![CDATA[\xC3\xA9]]>"},
      {"C0 controls are dropped", "a\x07z", "<![CDATA[az]]>"},
      {"an empty text is an empty section", "", "<![CDATA[]]>"},
  };
  for (const CDataCase& c : cases) {
    XmlStringOutput out;
    CXmlWriter writer(&out, 1252);
    writer.WriteCData(c.text.c_str());
    EXPECT_EQ(out.Text(), kDeclaration + c.expected) << c.what;
  }
  XmlStringOutput out;
  CXmlWriter writer(&out, 0);
  // Null differs from empty text: it writes no section at all and leaves the writer's state as it
  // was after the declaration.
  writer.WriteCData(nullptr);
  EXPECT_EQ(out.Text(), kDeclaration);
  EXPECT_EQ(writer.GetState(), CXmlWriter::kNothing);
}

TEST_F(XmlWriterTest, EveryByteInTextsAttributesAndCDataGivesAWellFormedDocument) {
  for (plat::UINT codePage : {0u, 1251u, 65001u}) {
    XmlStringOutput out;
    {
      CXmlWriter writer(&out, codePage);
      CXmlElementScope root(writer, "Collection", false);
      // Starts at 1 because a zero byte would end the C string early.
      for (int b = 1; b < 256; ++b) {
        // The byte stands once before "]]>" and once at the very end, so a lone byte from 80 up is
        // tried both in front of ASCII and cut off by the end of the text, next to a sequence that
        // CDATA has to split.
        const std::string text = "x" + std::string(1, static_cast<char>(b)) + "]]>" + std::string(1, static_cast<char>(b));
        XmlElement e("Album");
        e.AddAttribute("Title", text.c_str());
        CXmlElementScope album(writer, &e, false);
        {
          CXmlElementScope t(writer, "Title", false);
          writer.WriteText(text.c_str());
        }
        CXmlElementScope c(writer, "Comment", false);
        writer.WriteCData(text.c_str());
      }
    }
    plat::XmlDocument document;
    ASSERT_EQ(document.LoadXml(out.Text()), plat::XmlLoadStatus::Ok)
        << "code page " << codePage << ": " << document.ParseError();
    // One album for each byte from 1 to 255. XPath counts from 1, so Album[65] is the one for byte
    // 65, the letter A, and Album[38] the one for the ampersand.
    EXPECT_EQ(document.SelectNodes("Collection/Album").size(), 255u);
    // What went in comes back: the letter A is one of the bytes written.
    EXPECT_EQ(document.SelectSingleNode("Collection/Album[65]/Title").Text(), "xA]]>A");
    EXPECT_EQ(document.SelectSingleNode("Collection/Album[65]/Comment").Text(), "xA]]>A");
    EXPECT_EQ(document.SelectSingleNode("Collection/Album[38]").Attribute("Title"), "x&]]>&");
  }
}

TEST_F(XmlWriterTest, AFailedWriteIsReportedNotSkipped) {
  char path[] = "/tmp/vlm-xml-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A stream opened for reading refuses writes, which gives a dependable write error without
  // filling a disk.
  std::FILE* readOnly = std::fopen(path, "r");
  ASSERT_NE(readOnly, nullptr);
  vlmapi::XmlFileOutput out(readOnly);
  // The constructor already writes the declaration, so the error comes out of the constructor and
  // no writer exists afterwards.
  EXPECT_THROW(CXmlWriter writer(&out, 0), std::system_error);
  EXPECT_EQ(out.BytesWritten(), 0u);
  std::fclose(readOnly);
  ::close(fd);
  std::remove(path);
}

TEST_F(XmlWriterTest, AFileOutputCountsTheBytesItWrote) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  vlmapi::XmlFileOutput out(file);
  {
    CXmlWriter writer(&out, 0);
    CXmlElementScope c(writer, "C", false);
  }
  // The 7 bytes are "<C></C>", three for the start tag and four for the end tag.
  EXPECT_EQ(out.BytesWritten(), std::string(kDeclaration).size() + 7);
  // The stream's own position confirms the count, so bytes counted but not written would show.
  EXPECT_EQ(std::ftell(file), static_cast<long>(out.BytesWritten()));
  std::fclose(file);
}

}  // namespace
