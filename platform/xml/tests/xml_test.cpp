// XML documents: what a load accepts and refuses, encodings, XPath with prefixes for namespaces,
// and nodes that outlive their document.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plat/xml/xml.h"
#include "vlmtest/temp_env.h"

namespace plat {
// Readable failures.
void PrintTo(XmlLoadStatus s, std::ostream* os);
}  // namespace plat

using plat::XmlDocument;
using plat::XmlLoadStatus;
using plat::XmlNode;
using plat::XmlNodeType;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators points at a
// status added later. The final return covers a value outside the four.
const char* StatusName(XmlLoadStatus s) {
  switch (s) {
    case XmlLoadStatus::Ok: return "Ok";
    case XmlLoadStatus::NotWellFormed: return "NotWellFormed";
    case XmlLoadStatus::Refused: return "Refused";
    case XmlLoadStatus::OutOfMemory: return "OutOfMemory";
  }
  return "?";
}

// A product lookup answer as a web service sends it: everything in one default namespace, an
// attribute with units, two items, an escaped HTML review.
constexpr char kLookupAnswer[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ItemLookupResponse xmlns="http://services.example.com/ProductLookup/2011-08-01">
  <OperationRequest>
    <RequestId>6c1d7f0e-2a4b-4c55-9e0b-8f1e2d3c4b5a</RequestId>
    <Arguments>
      <Argument Name="Operation" Value="ItemLookup"/>
      <Argument Name="ResponseGroup" Value="Images,EditorialReview,ItemAttributes"/>
    </Arguments>
    <RequestProcessingTime>0.0213</RequestProcessingTime>
  </OperationRequest>
  <Items>
    <Request><IsValid>True</IsValid></Request>
    <Item>
      <ItemId>B000002UAL</ItemId>
      <LargeImage>
        <URL>http://images.example.com/I/51ABCDEF.jpg</URL>
        <Height Units="pixels">500</Height>
        <Width Units="pixels">500</Width>
      </LargeImage>
      <ItemAttributes>
        <Artist>Crêpe &amp; Sœurs</Artist>
        <Title>Nocturnes for a Quiet Harbour</Title>
      </ItemAttributes>
      <EditorialReviews>
        <EditorialReview>
          <Source>Product Description</Source>
          <Content>&lt;b&gt;Remastered&lt;/b&gt; edition &#233;dition</Content>
        </EditorialReview>
      </EditorialReviews>
    </Item>
    <Item>
      <ItemId>B000002UAM</ItemId>
      <ItemAttributes><Title>Second Pressing</Title></ItemAttributes>
    </Item>
  </Items>
</ItemLookupResponse>
)";
// Must equal the xmlns value in kLookupAnswer character for character: XPath compares namespace
// URIs as plain strings, so a difference in one letter or a trailing slash makes the prefixed
// selections below come back empty.
constexpr char kLookupNs[] = "http://services.example.com/ProductLookup/2011-08-01";

}  // namespace

// Defined in plat, the namespace of the enum, because gtest finds PrintTo by argument-dependent
// lookup. Inside the unnamed namespace it would not be found, and a failed comparison would not
// show the status name.
void plat::PrintTo(XmlLoadStatus s, std::ostream* os) { *os << StatusName(s); }

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. After a failed load the calling test therefore goes on with an empty document.
XmlDocument Load(const std::string& bytes) {
  XmlDocument doc;
  EXPECT_EQ(doc.LoadXml(bytes), XmlLoadStatus::Ok) << doc.ParseError();
  return doc;
}

// Each row runs through a fresh document, so one outcome cannot colour the next. The rows with
// entities are refused at the declaration, whether or not the entity is used, while a DOCTYPE that
// declares just an element still loads.
TEST(XmlLoad, AcceptsWellFormedDocumentsAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string bytes;
    XmlLoadStatus expected;
  } cases[] = {
      {"a plain document", "<r><a>1</a></r>", XmlLoadStatus::Ok},
      {"a declaration and a comment", "<?xml version='1.0'?><!-- c --><r/>", XmlLoadStatus::Ok},
      {"a doctype that declares no entities", "<!DOCTYPE r [<!ELEMENT r (#PCDATA)>]><r>x</r>", XmlLoadStatus::Ok},
      {"predefined entities and character references", "<r>&lt;&amp;&#233;&#x41;</r>", XmlLoadStatus::Ok},
      {"no bytes", "", XmlLoadStatus::NotWellFormed},
      {"plain text", "this is no XML", XmlLoadStatus::NotWellFormed},
      {"an unclosed element", "<r><a></r>", XmlLoadStatus::NotWellFormed},
      {"two top elements", "<a/><b/>", XmlLoadStatus::NotWellFormed},
      {"an HTML page", "<html><body><p>one<br></body></html>", XmlLoadStatus::NotWellFormed},
      {"an undeclared entity", "<r>&nbsp;</r>", XmlLoadStatus::NotWellFormed},
      {"bytes that are not UTF-8 in a UTF-8 document", "<?xml version='1.0' encoding='UTF-8'?><r>\xff\xfe</r>",
       XmlLoadStatus::NotWellFormed},
      {"a document cut off", "<r><a>text", XmlLoadStatus::NotWellFormed},
      {"an internal entity", "<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", XmlLoadStatus::Refused},
      {"an entity declared but never used", "<!DOCTYPE r [<!ENTITY e 'x'>]><r/>", XmlLoadStatus::Refused},
      {"a parameter entity", "<!DOCTYPE r [<!ENTITY % p 'x'>]><r/>", XmlLoadStatus::Refused},
      {"an unparsed entity", "<!DOCTYPE r [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u.bin' NDATA n>]><r/>",
       XmlLoadStatus::Refused},
      {"nested entities that would expand a billion times",
       "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'><!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>]><r>&d;&d;&d;</r>",
       XmlLoadStatus::Refused},
  };
  // The row's description goes into each message, since the line number of a failure is the same
  // for the whole table.
  for (const Case& c : cases) {
    XmlDocument doc;
    const XmlLoadStatus got = doc.LoadXml(c.bytes);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << StatusName(got) << " (" << doc.ParseError() << ")";
    EXPECT_EQ(doc.IsLoaded(), c.expected == XmlLoadStatus::Ok) << c.what;
    // Both kinds of failure, Refused and NotWellFormed, must leave a reason in ParseError and no
    // tree behind.
    if (c.expected != XmlLoadStatus::Ok) {
      EXPECT_FALSE(doc.ParseError().empty()) << c.what << ": a failure says why";
      EXPECT_FALSE(doc.DocumentElement()) << c.what;
    }
  }
}

// Tries two ways to the same file: an external entity declared in the document itself, and one
// declared in an outside DTD that the document merely names. Real files are written so that a
// parser that did follow the names would find them and the text would show it.
TEST(XmlLoad, NeverReadsAFileThatAnEntityOrDoctypeNames) {
  vlmtest::TempEnv env;
  const auto secret = env.path("secret.txt");
  vlmtest::WriteFile(secret, "TOPSECRET");
  const auto dtd = env.path("outside.dtd");
  vlmtest::WriteFile(dtd, "<!ENTITY leak SYSTEM \"" + secret.string() + "\">");

  XmlDocument direct;
  // The load stops at the declaration, before the reference inside the element is reached, so the
  // result is Refused and not a document with a gap in its text.
  EXPECT_EQ(direct.LoadXml("<!DOCTYPE r [<!ENTITY leak SYSTEM \"" + secret.string() + "\">]><r>a&leak;b</r>"),
            XmlLoadStatus::Refused);

  // The outside DTD is not loaded, so its entity stays an empty reference.
  XmlDocument viaDtd;
  // This document declares no entity itself, so the guard is not triggered. XML counts a reference
  // to an unknown entity as a well-formedness error if there is no DTD, but not if the document
  // names an external one that was not read. That is why this loads while the &nbsp; row in the
  // table above does not.
  ASSERT_EQ(viaDtd.LoadXml("<!DOCTYPE r SYSTEM \"" + dtd.string() + "\"><r>a&leak;b</r>"), XmlLoadStatus::Ok)
      << viaDtd.ParseError();
  // Only the literal characters on either side of the reference remain. Any part of the file's
  // content between a and b would mean that the DTD and then the file had been read.
  EXPECT_EQ(viaDtd.DocumentElement().Text(), "ab");
}

// The tags take 3 and 4 bytes, so the document has 207. With a limit of 206 it is refused, with
// 207 it loads. The same object is used for both, which also shows that a refusal does not spoil a
// later load.
TEST(XmlLoad, RefusesADocumentAboveTheSizeLimitUnread) {
  XmlDocument doc;
  EXPECT_EQ(doc.MaxBytes(), plat::kXmlDefaultMaxBytes);
  const std::string bytes = "<r>" + std::string(200, 'x') + "</r>";
  doc.SetMaxBytes(bytes.size() - 1);
  EXPECT_EQ(doc.LoadXml(bytes), XmlLoadStatus::Refused);
  doc.SetMaxBytes(bytes.size());
  EXPECT_EQ(doc.LoadXml(bytes), XmlLoadStatus::Ok) << "the limit itself is allowed";
}

// Whatever encoding goes in, Text gives UTF-8. The single byte E9 of ISO-8859-1 comes out as C3
// A9, and byte 80 of windows-1252, the euro sign, as E2 82 AC. The UTF-16 row passes its length of
// 18 explicitly, a 2-byte mark and 8 characters of 2 bytes, because the literal contains zero
// bytes at which a plain C string would end.
TEST(XmlLoad, ReadsTheBytesInTheEncodingTheDocumentDeclares) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* text;  // UTF-8
  } cases[] = {
      {"UTF-8 without declaration", "<r>Caf\xc3\xa9</r>", "Caf\xc3\xa9"},
      {"UTF-8 with a byte-order mark", "\xef\xbb\xbf<r>\xe2\x82\xac</r>", "\xe2\x82\xac"},
      {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><r>Caf\xe9</r>", "Caf\xc3\xa9"},
      {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>\x80 \x93x\x94</r>",
       "\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d"},
      {"UTF-16LE with a byte-order mark", std::string("\xff\xfe<\0r\0>\0\xe9\0<\0/\0r\0>\0", 18), "\xc3\xa9"},
      {"character references above one byte", "<r>&#8364;&#x1F3B5;</r>", "\xe2\x82\xac\xf0\x9f\x8e\xb5"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    // A failed load leaves no element to read, so the test stops here instead of adding a
    // misleading text mismatch.
    ASSERT_EQ(doc.LoadXml(c.bytes), XmlLoadStatus::Ok) << c.what << ": " << doc.ParseError();
    EXPECT_EQ(doc.DocumentElement().Text(), c.text) << c.what;
  }
}

TEST(XmlLoad, ANewLoadReplacesTheTreeButNodesOfTheOldOneStayValid) {
  XmlDocument doc = Load("<old>first</old>");
  // Taken before the second load: the node holds its own share of the first tree, so the document
  // letting go of that tree does not free it.
  const XmlNode old = doc.DocumentElement();
  ASSERT_EQ(doc.LoadXml("<new>second</new>"), XmlLoadStatus::Ok);
  EXPECT_EQ(doc.DocumentElement().Name(), "new");
  EXPECT_EQ(old.Name(), "old");
  EXPECT_EQ(old.Text(), "first");
  // The failed load drops the second tree as well, since the old tree is released before the new
  // bytes are looked at. The node from the first load is untouched by either step.
  EXPECT_NE(doc.LoadXml("garbage"), XmlLoadStatus::Ok);
  EXPECT_FALSE(doc.DocumentElement()) << "a failed load leaves the document empty";
  EXPECT_EQ(old.Text(), "first");
}

// --- XPath ---------------------------------------------------------------------------------------

TEST(XmlXPath, ADefaultNamespaceIsSelectedThroughTheRegisteredPrefix) {
  XmlDocument doc;
  // The prefix z appears nowhere in the document. XPath matches on the URI the prefix stands for,
  // so any name would do as long as the expressions use the same one.
  ASSERT_TRUE(doc.SetSelectionNamespaces(std::string("xmlns:z='") + kLookupNs + "'"));
  ASSERT_EQ(doc.LoadXml(kLookupAnswer), XmlLoadStatus::Ok) << doc.ParseError();

  // The expected texts are what the parser makes of the source: &amp; has become an ampersand and
  // the escaped HTML is plain characters, not elements. In the last row the literal is split after
  // \xa9 because the d that follows is a hex digit and would be read as part of the escape.
  struct Case {
    const char* xpath;
    const char* text;
  } cases[] = {
      {"/z:ItemLookupResponse/z:Items/z:Item/z:ItemAttributes/z:Title", "Nocturnes for a Quiet Harbour"},
      {"//z:Item[2]/z:ItemAttributes/z:Title", "Second Pressing"},
      {"//z:Item/z:ItemAttributes/z:Artist", "Cr\xc3\xaape & S\xc5\x93urs"},
      {"//z:LargeImage/z:URL", "http://images.example.com/I/51ABCDEF.jpg"},
      {"//z:LargeImage/z:Height/@Units", "pixels"},
      {"//z:Argument[@Name='ResponseGroup']/@Value", "Images,EditorialReview,ItemAttributes"},
      {"//z:EditorialReview/z:Content", "<b>Remastered</b> edition \xc3\xa9" "dition"},
  };
  for (const Case& c : cases) {
    const XmlNode node = doc.SelectSingleNode(c.xpath);
    ASSERT_TRUE(node) << c.xpath;
    // For a path ending in an attribute, such as @Units, the selected node is the attribute itself
    // and its text is the value.
    EXPECT_EQ(node.Text(), c.text) << c.xpath;
  }
  EXPECT_EQ(doc.SelectNodes("//z:Item").size(), 2u);
  EXPECT_EQ(doc.SelectNodes("//z:Item/z:ItemId")[1].Text(), "B000002UAM") << "document order";

  // Selecting relative to a node.
  const XmlNode second = doc.SelectNodes("//z:Item")[1];
  // The path has no leading slash, so it starts at the node it is called on. With // in front it
  // would search the whole document and find the first item's title.
  EXPECT_EQ(second.SelectSingleNode("z:ItemAttributes/z:Title").Text(), "Second Pressing");
  EXPECT_FALSE(second.SelectSingleNode("z:LargeImage")) << "the first item's picture is not below the second";
}

TEST(XmlXPath, WithoutTheDeclarationNamesInTheDefaultNamespaceSelectNothing) {
  XmlDocument doc = Load(kLookupAnswer);
  EXPECT_FALSE(doc.SelectSingleNode("/ItemLookupResponse/Items")) << "XPath names without prefix have no namespace";
  // Starts out true so that the false checked below must have been written by the call.
  bool valid = true;
  EXPECT_TRUE(doc.SelectNodes("//z:Item", &valid).empty());
  EXPECT_FALSE(valid) << "an undeclared prefix is an error of the expression";
  // local-name() looks past the namespace, so this works with no prefix registered.
  EXPECT_EQ(doc.SelectNodes("//*[local-name()='Item']").size(), 2u);

  // Declarations given after the load, and a default declaration alone, which XPath cannot use.
  ASSERT_TRUE(doc.SetSelectionNamespaces(std::string("xmlns='") + kLookupNs + "'"));
  EXPECT_FALSE(doc.SelectSingleNode("/ItemLookupResponse"));
  // Replaces the default declaration set just before and takes effect without a new load, because
  // the loaded tree and the document share one list. It also covers double quotes around the URI.
  ASSERT_TRUE(doc.SetSelectionNamespaces(std::string("xmlns:q=\"") + kLookupNs + "\""));
  EXPECT_EQ(doc.SelectNodes("//q:Item").size(), 2u);
}

// An empty result alone is ambiguous, so the flag separates an expression that cannot be evaluated
// from one that matches nothing. SelectSingleNode has no such flag and returns a null node in both
// cases.
TEST(XmlXPath, AMalformedExpressionSelectsNothingAndSaysSo) {
  XmlDocument doc = Load("<r><a/></r>");
  for (const char* xpath : {"//[", "", "/r/a[", "count(", "///"}) {
    bool valid = true;
    EXPECT_TRUE(doc.SelectNodes(xpath, &valid).empty()) << xpath;
    EXPECT_FALSE(valid) << xpath;
    EXPECT_FALSE(doc.SelectSingleNode(xpath)) << xpath;
  }
  // Starts out false here, the opposite of the loop above, so that the true checked below must
  // come from the call.
  bool valid = false;
  EXPECT_TRUE(doc.SelectNodes("count(//a)", &valid).empty()) << "a number is no node";
  EXPECT_TRUE(valid);
  XmlDocument empty;
  EXPECT_FALSE(empty.SelectSingleNode("/r")) << "nothing to select before a load";
}

// The refused rows each break one rule: a quote or a letter directly after a closing quote, an
// empty prefix, a prefix that starts with a digit, no colon before the prefix, a value without
// quotes, a value left open, and a name other than xmlns.
TEST(XmlNamespaces, DeclarationListsAreReadAsAttributesAre) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    bool ok;
    Pairs expected;
  } cases[] = {
      {"", true, {}},
      {"   ", true, {}},
      {"xmlns:z='urn:a'", true, {{"z", "urn:a"}}},
      {"xmlns:z=\"urn:a\"  xmlns:y='urn:b'", true, {{"z", "urn:a"}, {"y", "urn:b"}}},
      {" xmlns:a_1.b-c = 'u' ", true, {{"a_1.b-c", "u"}}},
      {"xmlns='urn:default'", true, {{"", "urn:default"}}},
      {"xmlns:z='urn:it''s'", false, {}},
      {"xmlns:z='urn:a'xmlns:y='urn:b'", false, {}},
      {"xmlns:='urn:a'", false, {}},
      {"xmlns:1z='urn:a'", false, {}},
      {"xmlnsz='urn:a'", false, {}},
      {"xmlns:z=urn:a", false, {}},
      {"xmlns:z='urn:a", false, {}},
      {"z='urn:a'", false, {}},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show both outcomes: an accepted list replaces the content, even when it
    // declares nothing, and a refused one leaves it as it was.
    Pairs got{{"left", "alone"}};
    EXPECT_EQ(plat::ParseNamespaceDeclarations(c.text, &got), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(got, c.expected) << c.text;
    } else {
      EXPECT_EQ(got, (Pairs{{"left", "alone"}})) << c.text << ": a refused list changes nothing";
    }
  }
  XmlDocument doc;
  ASSERT_TRUE(doc.SetSelectionNamespaces("xmlns:a='urn:a'"));
  EXPECT_FALSE(doc.SetSelectionNamespaces("broken"));
  EXPECT_EQ(doc.SelectionNamespaces(), (Pairs{{"a", "urn:a"}})) << "the earlier declarations stay";
}

// --- Nodes ---------------------------------------------------------------------------------------

TEST(XmlNodes, NamesTypesAttributesAndNavigation) {
  XmlDocument doc = Load(
      "<p:root xmlns:p='urn:p' xmlns:q='urn:q' id='7' q:lang='en' empty=''>"
      "text<!--note--><p:child>one</p:child><![CDATA[<raw>]]><other/><?pi data?></p:root>");
  // The root has a prefixed name, a plain, a namespaced and an empty attribute, and children of
  // six kinds, so the checks below can all use this one document.
  const XmlNode root = doc.DocumentElement();
  EXPECT_EQ(root.Type(), XmlNodeType::Element);
  EXPECT_EQ(root.Name(), "p:root");
  EXPECT_EQ(root.LocalName(), "root");
  EXPECT_EQ(root.NamespaceUri(), "urn:p");
  EXPECT_EQ(root.Parent().Type(), XmlNodeType::Document);
  EXPECT_EQ(root.Parent().Name(), "#document");
  EXPECT_EQ(doc.Root(), root.Parent());
  // Joins the direct text, the text inside p:child and the CDATA content, in document order. The
  // CDATA characters are taken literally, so <raw> is text and not an element.
  EXPECT_EQ(root.Text(), "textone<raw>") << "comments and processing instructions are no text";

  bool found = false;
  EXPECT_EQ(root.Attribute("id", &found), "7");
  EXPECT_TRUE(found);
  // The returned string is empty both for an empty attribute and for a missing one, and only the
  // flag tells them apart.
  EXPECT_EQ(root.Attribute("empty", &found), "");
  EXPECT_TRUE(found) << "an empty value is there";
  EXPECT_EQ(root.Attribute("missing", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(root.Attribute("lang", &found), "");
  EXPECT_FALSE(found) << "a namespaced attribute is not found by its bare name";
  EXPECT_EQ(root.AttributeNs("urn:q", "lang", &found), "en");
  EXPECT_TRUE(found);
  // The two xmlns declarations are missing from the list because libxml2 keeps them apart from the
  // attributes. The others come in the order they were written, with the prefix as part of the
  // name.
  EXPECT_EQ(root.Attributes(), (std::vector<std::pair<std::string, std::string>>{
                                   {"id", "7"}, {"q:lang", "en"}, {"empty", ""}}));

  std::vector<std::string> kinds;
  // The loop ends because NextSibling of the last child is a null node, which converts to false.
  for (XmlNode n = root.FirstChild(); n; n = n.NextSibling()) kinds.push_back(n.Name());
  EXPECT_EQ(kinds, (std::vector<std::string>{"#text", "#comment", "p:child", "#cdata-section", "other", "pi"}));
  const std::vector<XmlNode> elements = root.ChildElements();
  // Asserted because the lines below index into the vector.
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0].LocalName(), "child");
  EXPECT_EQ(elements[1].Name(), "other");
  EXPECT_EQ(elements[1].NamespaceUri(), "") << "no default namespace is in force";
  EXPECT_EQ(elements[0].Parent(), root);

  // XPath is the way to get an attribute as a node; Attribute and Attributes return strings.
  const XmlNode attr = root.SelectSingleNode("@id");
  EXPECT_EQ(attr.Type(), XmlNodeType::Attribute);
  EXPECT_EQ(attr.Text(), "7");
  EXPECT_EQ(attr.Parent(), root);
  EXPECT_FALSE(attr.FirstChild()) << "an attribute's value is no child node";

  // A null node answers each of these calls with an empty value or another null node, so calls can
  // be chained without a check after every step.
  const XmlNode null;
  EXPECT_EQ(null.Type(), XmlNodeType::None);
  EXPECT_EQ(null.Text(), "");
  EXPECT_FALSE(null.Parent());
  EXPECT_FALSE(null.SelectSingleNode("/"));
  EXPECT_TRUE(null.ChildElements().empty());
}

TEST(XmlNodes, NodesKeepTheTreeAliveAfterTheDocumentIsGone) {
  // Both are declared outside the inner block so that they outlive the document created in it.
  XmlNode title;
  std::vector<XmlNode> items;
  {
    XmlDocument doc;
    doc.SetSelectionNamespaces(std::string("xmlns:z='") + kLookupNs + "'");
    ASSERT_EQ(doc.LoadXml(kLookupAnswer), XmlLoadStatus::Ok);
    title = doc.SelectSingleNode("//z:Title");
    items = doc.SelectNodes("//z:Item");
  }
  EXPECT_EQ(title.Text(), "Nocturnes for a Quiet Harbour");
  ASSERT_EQ(items.size(), 2u);
  // The selection runs after the document is destroyed, so prefix z has to come from the list that
  // the tree owns together with the document.
  EXPECT_EQ(items[1].SelectSingleNode("z:ItemId").Text(), "B000002UAM") << "the declarations live on with the tree";
}

// Each thread works on documents of its own; no document is shared. What runs at the same time is
// the one-time setup of libxml2 and its per-thread error handlers.
TEST(XmlThreads, DocumentsOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  // The threads only count, and the one expectation runs after they have ended, which keeps gtest
  // assertions out of them.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run. The other
    // captures are references to locals, which stay alive until the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        XmlDocument doc;
        doc.SetSelectionNamespaces(std::string("xmlns:z='") + kLookupNs + "'");
        // Every other round a broken document, so the error paths run side by side too.
        if ((i + t) % 2) {
          // Because the test is on i + t, threads 0 and 1 take opposite paths in the same round:
          // in round 0, thread 0 loads the good document and thread 1 the broken one. Over 40
          // rounds each thread gets 20 of each.
          if (doc.LoadXml("<r><unclosed></r>") != XmlLoadStatus::NotWellFormed) ++failures;
          continue;
        }
        if (doc.LoadXml(kLookupAnswer) != XmlLoadStatus::Ok ||
            doc.SelectSingleNode("//z:Item[2]//z:Title").Text() != "Second Pressing") {
          ++failures;
        }
      }
    });
  }
  // Needed before the counter is read and before the vector goes away: destroying a std::thread
  // that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
