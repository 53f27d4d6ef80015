// The style-model header language (trees and errors worked out by hand from its grammar), the
// variable lookup, resetting, and the registry form of the user's values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "plat/registry/reg_key.h"
#include "plat/text/format.h"
#include "vlmimg/style_model.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;

namespace {

// One line per tree: name[caption]:type=value, children in braces, siblings apart by a blank.
// Every variable must still hold its default here.
std::string Dump(const StyleNode* node) {
  // Walks the siblings in a loop and the children by recursion, so a null node gives an empty
  // string. That is why an empty group prints as "{}" and an empty header as "".
  std::string out;
  for (; node; node = node->next) {
    if (!out.empty()) out += ' ';
    out += std::string(node->name) + "[" + node->caption + "]";
    // These expectations make Dump more than a printer: calling it on a tree with a changed value
    // fails the test. They are not fatal, so the full text is still built for the caller's own
    // comparison.
    EXPECT_EQ(node->value, node->defaultValue) << node->name;
    switch (node->type) {
      case kStyleGroup: break;
      case kStyleBoolGroup:
      case kStyleBool: out += plat::Format(":bool=%u", node->value); break;
      case kStyleInt: out += plat::Format(":int=%u", node->value); break;
      case kStyleColor: out += plat::Format(":color=0x%06X", node->value); break;
      case kStyleFont:
      case kStyleField:
        EXPECT_STREQ(node->text, node->defaultText);
        // This compares the pointers, not the characters. SetText frees a node's text, so a
        // default sharing that block would be left dangling.
        EXPECT_NE(node->text, node->defaultText) << "text and default share one block";
        out += std::string(node->type == kStyleFont ? ":font=\"" : ":field=\"") + node->text + "\"";
        break;
      // An unknown type shows up as ":?" in the comparison instead of passing unnoticed.
      default: out += ":?";
    }
    // Only these two types print children, so a bool group shows both its value and its braces.
    if (node->type == kStyleGroup || node->type == kStyleBoolGroup) out += "{" + Dump(node->children) + "}";
  }
  return out;
}

StyleModelPtr Parse(const std::string& text, StyleModelHeader* header = nullptr) {
  StyleModelHeader h;
  StyleParseError error;
  EXPECT_TRUE(ParseStyleModelHeader(text.data(), text.size(), &h, &error))
      << text << " -> " << error.message << " at " << error.line << ":" << error.column;
  StyleModelPtr root(h.root);
  h.root = nullptr;
  if (header) *header = h;
  return root;
}

// Shared by the tree, lookup, reset and copy tests, so a change here alters the expected values of
// all of them. It mixes both comment styles, captions, a bool with children and a font text whose
// doubled quotes each stand for one quote. The plain group page nests a bool group, which puts
// size two levels down.
const char kStyleModel[] =
    "// view options\r\n"
    "page [\"Page\"] {\r\n"
    "  bg [\"Background\"] : color = #FF0000;\r\n"
    "  covers : bool = true { size : int = 170; }\r\n"
    "  face : font = \"Verdana, \"\"Arial\"\"\";\r\n"
    "  sortBy : field = title;\r\n"
    "}\r\n"
    "/* flags */ flat : bool = false;\r\n";

struct TreeCase {
  std::string header;
  std::string tree;
};

// GoogleTest finds this by argument type and prints the header text when a case fails. Without it
// the report would show the raw bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.header; }

class StyleHeaderTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(StyleHeaderTrees, ParseToTheTreeWritten) {
  StyleModelPtr root = Parse(GetParam().header);
  EXPECT_EQ(Dump(root.get()), GetParam().tree);
}

// Colours are written red first but stored with red lowest, so #0080ff becomes 0xFF8000. Keywords
// match in any case, and 4294967295 is the largest 32-bit value. A node without a caption takes
// its own name as caption, while an explicit [""] stays empty. A comment left open runs to the end
// without an error. Dump does not escape quotes, hence the bare ones around Arial.
INSTANTIATE_TEST_SUITE_P(
    Grammar, StyleHeaderTrees,
    ::testing::Values(
        TreeCase{"", ""}, TreeCase{"  // only a comment\r\n/* and another */ ", ""},
        TreeCase{kStyleModel,
                 "page[Page]{bg[Background]:color=0x0000FF covers[covers]:bool=1{size[size]:int=170} "
                 "face[face]:font=\"Verdana, \"Arial\"\" sortBy[sortBy]:field=\"title\"} flat[flat]:bool=0"},
        TreeCase{"A : BOOL = TRUE; B : Color = #0080ff; C:INT=0;", "A[A]:bool=1 B[B]:color=0xFF8000 C[C]:int=0"},
        TreeCase{"x_1 : int = 4294967295;", "x_1[x_1]:int=4294967295"},
        TreeCase{"a : int = 1; /* runs to the end", "a[a]:int=1"},
        TreeCase{"empty {} g [\"\"] { }", "empty[empty]{} g[]{}"},
        TreeCase{"f : font = \"\";", "f[f]:font=\"\""}));

TEST(StyleHeader, DeclarationsFillTheHeaderAndTheLastOneWins) {
  // Declaration names match in any case, so TKX_VERSION replaces the 3 set by tkx_version. The
  // model name is a bare identifier, whereas the large and huge names are quoted strings in which
  // a doubled quote gives one.
  StyleModelHeader h;
  StyleModelPtr root = Parse(
      "tkx_version = 3; TKX_VERSION = 4; tkx_css = true; tkx_css_model = classic_2;\n"
      "tkx_css_large = \"Big \"\"One\"\"\"; tkx_css_huge = \"H\"; a : int = 1;",
      &h);
  EXPECT_EQ(h.version, 4);
  EXPECT_EQ(h.styleSheet, plat::TRUE);
  EXPECT_EQ(h.modelName, "classic_2");
  EXPECT_EQ(h.largeModelName, "Big \"One\"");
  EXPECT_EQ(h.hugeModelName, "H");
  EXPECT_EQ(Dump(root.get()), "a[a]:int=1");

  // An empty header is valid: it leaves version 1, no style sheet and a null root, which callers
  // have to expect.
  StyleModelHeader plain;
  StyleModelPtr none = Parse("", &plain);
  EXPECT_EQ(plain.version, 1);
  EXPECT_EQ(plain.styleSheet, plat::FALSE);
  EXPECT_EQ(none, nullptr);
}

TEST(StyleHeader, ModelNamesKeepAtMost255Bytes) {
  StyleModelHeader h;
  // Parse also expects success here, so a name that is too long is cut from 300 to 255 bytes and
  // is not an error.
  StyleModelPtr root = Parse("tkx_css_large = \"" + std::string(300, 'L') + "\";", &h);
  EXPECT_EQ(h.largeModelName, std::string(255, 'L'));
}

struct StyleErrorCase {
  std::string header;
  int line;
  int column;
};

void PrintTo(const StyleErrorCase& c, std::ostream* os) { *os << c.header; }

class StyleHeaderErrors : public ::testing::TestWithParam<StyleErrorCase> {};

TEST_P(StyleHeaderErrors, StopAtTheOffendingToken) {
  const StyleErrorCase& c = GetParam();
  StyleModelHeader h;
  StyleParseError error;
  // A failed parse must leave h.root null, so the caller has nothing to free. Line and column
  // count from 1 and name the place where the offending token starts.
  EXPECT_FALSE(ParseStyleModelHeader(c.header.data(), c.header.size(), &h, &error)) << c.header;
  EXPECT_EQ(h.root, nullptr);
  EXPECT_EQ(error.line, c.line) << c.header;
  EXPECT_EQ(error.column, c.column) << c.header;
}

// In "a : color = #FF00;" the "#" is the thirteenth character, and the whole token is refused for
// having four digits. A string may not cross a line end, and the error then points at its opening
// quote. 99999999999 is refused because it does not fit 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Lexical, StyleHeaderErrors,
    ::testing::Values(StyleErrorCase{"a : color = #FF00;", 1, 13}, StyleErrorCase{"a : color = #FF00GG;", 1, 13},
                      StyleErrorCase{"a : font = \"abc\ndef\";", 1, 12}, StyleErrorCase{"a : font = \"abc", 1, 12},
                      StyleErrorCase{"a : int = 99999999999;", 1, 11}));

// When the text ends too early, the place is one past the last character: "a : int = 1" has 11
// characters and reports column 12. Declarations must precede the first variable, type words
// cannot be names, and a closing brace takes no semicolon after it.
INSTANTIATE_TEST_SUITE_P(
    Syntax, StyleHeaderErrors,
    ::testing::Values(StyleErrorCase{"tkx_css_model = \"x\";", 1, 17}, StyleErrorCase{"tkx_css_large = big;", 1, 17},
                      StyleErrorCase{"tkx_css_huge = 1;", 1, 16}, StyleErrorCase{"tkx_css = 1;", 1, 11},
                      StyleErrorCase{"a : int = 1; tkx_version = 2;", 1, 14}, StyleErrorCase{"a : int = 1", 1, 12},
                      StyleErrorCase{"color : int = 1;", 1, 1}, StyleErrorCase{"a : int = 1;\r\nb : int = x;", 2, 11},
                      StyleErrorCase{"a { b : int = 1; ", 1, 18}, StyleErrorCase{"a [caption] : int = 1;", 1, 4},
                      StyleErrorCase{"a : bool = 1;", 1, 12}, StyleErrorCase{"a : int = -1;", 1, 11},
                      StyleErrorCase{"a : text = \"x\";", 1, 5}, StyleErrorCase{"a : field = \"title\";", 1, 13},
                      StyleErrorCase{"a : bool = true { b : int = 1; } ;", 1, 34}, StyleErrorCase{"@", 1, 1}));

// Builds groups that hold each other with one variable in the middle: two levels give "g0 {g1 { v
// : int = 1; }}".
std::string NestedGroups(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "g" + std::to_string(i) + " {";
  s += " v : int = 1; ";
  for (int i = 0; i < levels; ++i) s += "}";
  return s;
}

// Forty levels must parse and sixty must not, so the parser's limit lies between them. The run
// with 100,000 levels shows that far deeper input also ends in an ordinary failure with no tree
// left behind.
TEST(StyleHeader, NestingBeyondTheParserStackFailsCleanly) {
  StyleModelPtr ok = Parse(NestedGroups(40));
  ASSERT_NE(ok, nullptr);
  const StyleNode* v = FindStyleVariable("v", 1, ok.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value, 1u);
  for (int levels : {60, 100000}) {
    const std::string text = NestedGroups(levels);
    StyleModelHeader h;
    EXPECT_FALSE(ParseStyleModelHeader(text.data(), text.size(), &h));
    EXPECT_EQ(h.root, nullptr);
  }
}

TEST(StyleLookup, FindsVariablesDepthFirstWithoutRegardToCase) {
  StyleModelPtr root = Parse(kStyleModel);
  // The length decides where a name ends, so "bgx" with length 2 finds bg. The whole name has to
  // match: "b" finds nothing although bg starts with it. A plain group such as page has no value
  // and is not found, while the bool group covers is.
  struct Case {
    const char* name;
    int length;
    const char* found;  // null: none
  } cases[] = {
      {"BG", 2, "bg"},     {"size", 4, "size"}, {"covers", 6, "covers"}, {"bgx", 2, "bg"},
      {"page", 4, nullptr}, {"b", 1, nullptr},  {"sortby", 6, "sortBy"}, {"flat", 4, "flat"},
  };
  for (const Case& c : cases) {
    const StyleNode* node = FindStyleVariable(c.name, c.length, root.get());
    if (!c.found) {
      EXPECT_EQ(node, nullptr) << c.name;
    } else {
      ASSERT_NE(node, nullptr) << c.name;
      EXPECT_STREQ(node->name, c.found);
    }
  }
  // Children come before their own node.
  StyleModelPtr shadow = Parse("x : bool = true { x : int = 5; }");
  // Both nodes are called x, so only the type tells which one was found: the int is the child, the
  // bool its parent.
  const StyleNode* x = FindStyleVariable("x", 1, shadow.get());
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->type, kStyleInt);
}

// A node owns its text as a malloc block. strdup allocates the same way, so the tree can later
// free the new text as it would the old one.
void SetText(StyleNode* node, const char* text) {
  std::free(node->text);
  node->text = strdup(text);
}

class StyleRegistry : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override { ASSERT_EQ(key_.Create(plat::HKEY_CURRENT_USER, "Software\\Halvorne\\Tarvik\\Themes\\t.tkx"), 0); }
  plat::RegKey key_;
  // Gives each kind of stored name and value a place: b lies two groups deep, c, d and e have no
  // parent, and the types cover int, font, bool and colour. No name occurs twice, so each lookup
  // by name finds the node that is meant.
  const char* model_ = "top { a { b : int = 5; } } c : font = \"Arial\"; d : bool = false; e : color = #000000;";
};

TEST_F(StyleRegistry, StoresWhatDiffersUnderTheDirectParentsName) {
  StyleModelPtr tree = Parse(model_);
  // b sits in a, which sits in top, and is stored as "a.b". c has no parent, so its bare name is
  // used.
  FindStyleVariable("b", 1, tree.get())->value = 9;
  SetText(FindStyleVariable("c", 1, tree.get()), "Times");
  SaveStyleModel(tree.get(), key_.get(), plat::FALSE);

  plat::DWORD b = 0;
  std::string c;
  EXPECT_EQ(key_.QueryDword("a.b", &b), plat::ERROR_SUCCESS);
  EXPECT_EQ(b, 9u);
  EXPECT_EQ(key_.QueryString("c", &c), plat::ERROR_SUCCESS);
  EXPECT_EQ(c, "Times");
  std::vector<plat::BYTE> raw;
  plat::DWORD type = 0;
  ASSERT_EQ(key_.QueryBytes("c", &raw, &type), plat::ERROR_SUCCESS);
  EXPECT_EQ(type, plat::REG_SZ);
  // The length of 6 takes in the literal's terminating zero, so this checks that the stored string
  // carries its terminator.
  EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string("Times", 6));
  // Starts at a value that cannot be right, so a count that was never filled in does not pass.
  plat::DWORD values = 99;
  ASSERT_EQ(plat::RegQueryInfoKey(key_.get(), nullptr, nullptr, &values, nullptr, nullptr), plat::ERROR_SUCCESS);
  EXPECT_EQ(values, 2u) << "only the changed values are stored";

  // Back at the default: the value goes.
  FindStyleVariable("b", 1, tree.get())->value = 5;
  // Saving has to delete as well as write. If the old 9 stayed in the registry, the next load
  // would bring it back over the default.
  SaveStyleModel(tree.get(), key_.get(), plat::FALSE);
  EXPECT_EQ(key_.QueryDword("a.b", &b), plat::ERROR_FILE_NOT_FOUND);
}

TEST_F(StyleRegistry, LoadsStoredValuesAndFallsBackToDefaults) {
  ASSERT_EQ(key_.SetDword("a.b", 12), 0);
  ASSERT_EQ(key_.SetString("c", "Courier"), 0);
  ASSERT_EQ(key_.SetString("d", "not a number"), 0);  // another type counts as missing
  ASSERT_EQ(key_.SetDword("e", 0x00102030), 0);
  ASSERT_EQ(key_.SetDword("top.a.b", 77), 0);  // deeper ancestors are not part of the name

  StyleModelPtr tree = Parse(model_);
  // d starts away from its default of 0. The load therefore has to write the default back when the
  // stored value is of the wrong type, and merely leaving the node alone would fail.
  FindStyleVariable("d", 1, tree.get())->value = 1;
  LoadStyleModel(tree.get(), key_.get(), plat::FALSE);
  EXPECT_EQ(FindStyleVariable("b", 1, tree.get())->value, 12u);
  EXPECT_STREQ(FindStyleVariable("c", 1, tree.get())->text, "Courier");
  EXPECT_EQ(FindStyleVariable("d", 1, tree.get())->value, 0u);
  EXPECT_EQ(FindStyleVariable("e", 1, tree.get())->value, 0x00102030u);

  // Values removed: everything returns to its default.
  ASSERT_EQ(plat::RegDeleteTree(key_.get(), nullptr), 0);
  // The tree still holds 12, "Courier" and the stored colour from the load before, so this shows
  // that a missing value resets a node. Dump adds the check that text and default are separate
  // blocks again.
  LoadStyleModel(tree.get(), key_.get(), plat::FALSE);
  EXPECT_EQ(Dump(tree.get()), "top[top]{a[a]{b[b]:int=5}} c[c]:font=\"Arial\" d[d]:bool=0 e[e]:color=0x000000");
}

TEST_F(StyleRegistry, TextsOfOverOneKilobyteAreNotTaken) {
  // The load skips the 2000-byte value without an error and keeps the default, just as if nothing
  // were stored.
  ASSERT_EQ(key_.SetString("c", std::string(2000, 'x')), 0);
  StyleModelPtr tree = Parse(model_);
  LoadStyleModel(tree.get(), key_.get(), plat::FALSE);
  EXPECT_STREQ(FindStyleVariable("c", 1, tree.get())->text, "Arial");
}

TEST(StyleReset, RestoresDefaultsWithFreshTexts) {
  StyleModelPtr tree = Parse(kStyleModel);
  FindStyleVariable("size", 4, tree.get())->value = 1;
  FindStyleVariable("bg", 2, tree.get())->value = 0x123456;
  SetText(FindStyleVariable("face", 4, tree.get()), "Courier");
  // Changes a number, a colour and a text first, so both kinds of storage have something to
  // restore. The Dump that follows would fail if the reset pointed text at defaultText instead of
  // copying it.
  ResetStyleModel(tree.get());
  EXPECT_EQ(Dump(tree.get()),
            "page[Page]{bg[Background]:color=0x0000FF covers[covers]:bool=1{size[size]:int=170} "
            "face[face]:font=\"Verdana, \"Arial\"\" sortBy[sortBy]:field=\"title\"} flat[flat]:bool=0");
}

// A copy is a tree of its own: equal in every value and text, with list parents pointing into the
// copy, and changing one tree leaves the other as it was.
TEST(StyleCopy, CopiesEveryNodeIntoBlocksOfItsOwn) {
  StyleModelPtr tree = Parse(kStyleModel);
  StyleNode* covers = FindStyleVariable("covers", 6, tree.get());
  StyleNode* size = FindStyleVariable("size", 4, tree.get());
  // Set by hand to give the copy a pointer inside the tree. Copying the pointer as it stands would
  // leave the new tree pointing at the old one, and dangling once that is freed.
  size->listParent = covers;
  size->listFieldIndex = 7;
  StyleModelPtr copy(CopyStyleModel(tree.get()));
  ASSERT_NE(copy, nullptr);
  // Dump shows neither listParent nor listFieldIndex, so those two are checked on their own below.
  EXPECT_EQ(Dump(copy.get()), Dump(tree.get()));
  EXPECT_EQ(StyleModelValues(copy.get()), StyleModelValues(tree.get()));
  StyleNode* copiedSize = FindStyleVariable("size", 4, copy.get());
  ASSERT_NE(copiedSize, nullptr);
  EXPECT_NE(copiedSize, size);
  EXPECT_EQ(copiedSize->listParent, FindStyleVariable("covers", 6, copy.get()));
  EXPECT_EQ(copiedSize->listFieldIndex, 7);
  StyleNode* face = FindStyleVariable("face", 4, copy.get());
  EXPECT_NE(face->text, FindStyleVariable("face", 4, tree.get())->text);
  // SetText frees the copy's block. If the two trees shared it, the original's text would be gone
  // at the next line.
  SetText(face, "Courier");
  EXPECT_STREQ(FindStyleVariable("face", 4, tree.get())->text, "Verdana, \"Arial\"");
  EXPECT_EQ(CopyStyleModel(nullptr), nullptr);
}

// Two trees expand a page alike exactly when their value strings are equal: every change that
// ExpandVariables can see gives another string, and a change of a default alone does not.
TEST(StyleCopy, ValueStringsDifferForEveryChangeAPageCanShow) {
  const StyleModelPtr original = Parse(kStyleModel);
  const std::string values = StyleModelValues(original.get());
  // The lambdas capture nothing, so they convert to plain function pointers. Changing the type
  // alone matters because 170 prints as "170" for an int but as "#AA0000" for a colour. The
  // renamed node keeps its length, so comparing name lengths would not be enough to tell the
  // strings apart.
  const struct {
    const char* what;
    void (*change)(StyleNode* root);
    bool differs;
  } cases[] = {
      {"a colour", [](StyleNode* r) { FindStyleVariable("bg", 2, r)->value = 0x123456; }, true},
      {"an integer", [](StyleNode* r) { FindStyleVariable("size", 4, r)->value = 171; }, true},
      {"a bool", [](StyleNode* r) { FindStyleVariable("flat", 4, r)->value = 1; }, true},
      {"a font", [](StyleNode* r) { SetText(FindStyleVariable("face", 4, r), "Courier"); }, true},
      {"a field", [](StyleNode* r) { SetText(FindStyleVariable("sortBy", 6, r), "artist"); }, true},
      {"a name", [](StyleNode* r) { FindStyleVariable("size", 4, r)->name[0] = 'z'; }, true},
      {"a type", [](StyleNode* r) { FindStyleVariable("size", 4, r)->type = kStyleColor; }, true},
      {"a default alone", [](StyleNode* r) { FindStyleVariable("size", 4, r)->defaultValue = 1; }, false},
      {"a caption alone", [](StyleNode* r) { FindStyleVariable("bg", 2, r)->caption[0] = 'X'; }, false},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so the changes do not add up and the string computed from
    // the original stays valid for comparison.
    StyleModelPtr changed(CopyStyleModel(original.get()));
    ASSERT_NE(changed, nullptr);
    c.change(changed.get());
    EXPECT_EQ(StyleModelValues(changed.get()) != values, c.differs) << c.what;
  }
  // A text that ends where its neighbour's name begins is not taken for another split.
  const StyleModelPtr a = Parse("x : font = \"ab\"; y : int = 1;");
  // Simply joining names and values would give "xaby1" for both trees: x, ab, y, 1 and x, a, by,
  // 1. The value string therefore has to mark where each part ends.
  const StyleModelPtr b = Parse("x : font = \"a\"; by : int = 1;");
  EXPECT_NE(StyleModelValues(a.get()), StyleModelValues(b.get()));
  EXPECT_EQ(StyleModelValues(nullptr), "");
}

}  // namespace
