// Template packages and page files on disk, "$" substitution, and the model-name readers, with
// small files written by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vlmimg/template_file.h"
#include "vlmtest/temp_env.h"

using namespace vlmimg;

namespace {

// Collects the outputs of one LoadPage call and owns the model. lines and pageFile start at -1, a
// value no successful load is expected to give, so an output left unset shows up.
struct Loaded {
  BOOL ok = plat::FALSE;
  std::string body;
  int lines = -1;
  std::string path;
  StyleModelPtr model;
  BOOL pageFile = -1;
};

// Takes over both blocks that LoadPage hands out: the model goes into the smart pointer, and the
// body is copied and then freed. This is done whatever the result, so a failing load is tidied up
// the same way.
Loaded Load(CTemplateFile& file, const char* page) {
  Loaded r;
  char* body = nullptr;
  int length = -1;
  StyleNode* model = nullptr;
  r.ok = file.LoadPage(page, &body, &length, &r.lines, &r.path, &model, &r.pageFile);
  r.model.reset(model);
  if (body) {
    // The body ends in a zero byte that length does not count.
    EXPECT_EQ(body[length], '\0');
    r.body.assign(body, std::size_t(length));
    std::free(body);
  }
  return r;
}

class TemplatePackage : public vlmtest::IsolatedTest {
 protected:
  // Puts the bytes on disk and returns the full path, which tests pass to CTemplateFile or compare
  // with the path a load reports.
  std::string Write(const std::string& name, const std::string& bytes) {
    const auto p = env_.path(name);
    vlmtest::WriteFile(p, bytes);
    return p.string();
  }
};

const char kPackage[] =
    "tkx_version = 2; tkx_css = true; tkx_css_model = classic;\r\n"
    "text : color = #102030;\r\n"
    "::start\r\n"
    "ALL\r\n"
    "::START/WEB\r\n"
    "WEB $text\r\n"
    "::album/ui\r\n"
    "\r\n"
    "::album\r\n"
    "ALBUM\r\n"
    "more";

TEST_F(TemplatePackage, TakesTheModeSectionFirstThenTheOneForAllModes) {
  // Section names and page names match in any case. "$text" comes back as written because loading
  // does not substitute; that is the separate ExpandVariables call, which takes the line count as
  // linesBefore so that its errors name lines of the package.
  const std::string path = Write("t.tkx", kPackage);
  struct Case {
    int mode;
    const char* page;
    const char* body;
    int lines;
  } cases[] = {
      {CTemplateFile::kWebMode, "start", "WEB $text", 5},
      {CTemplateFile::kWebMode, "Start", "WEB $text", 5},
      {CTemplateFile::kUiMode, "start", "ALL", 3},
      // The empty "/ui" section is passed over.
      {CTemplateFile::kUiMode, "album", "ALBUM\r\nmore", 9},
      {CTemplateFile::kWebMode, "album", "ALBUM\r\nmore", 9},
  };
  for (const Case& c : cases) {
    CTemplateFile file(path, c.mode);
    Loaded r = Load(file, c.page);
    ASSERT_TRUE(r.ok) << c.page;
    EXPECT_EQ(r.body, c.body) << c.page;
    EXPECT_EQ(r.lines, c.lines) << c.page;
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(r.pageFile, plat::FALSE);
    ASSERT_NE(r.model, nullptr);
    // The header's #102030 is stored with red in the lowest byte, hence 0x302010.
    EXPECT_EQ(r.model->value, 0x00302010u);
    EXPECT_TRUE(file.HasNewerModel());
    EXPECT_TRUE(file.HasStyleSheet());
    EXPECT_EQ(file.GetModelName(), "classic");
  }
}

// Puts a file's modification time `seconds` into the past (its change time becomes now).
void AgeFile(const std::string& path, int seconds) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(TemplatePackage, APackageRewrittenInPlaceIsReadAgain) {
  CTemplateFile file(Write("kept.tkx", "::start\r\nONE"), CTemplateFile::kUiMode);
  EXPECT_EQ(Load(file, "start").body, "ONE");
  // Two writes of the same length within one tick of the file's clock look alike: a file
  // written moments ago is read again every time.
  Write("kept.tkx", "::start\r\nTWO");
  // ONE and TWO have the same length, so the size cannot give the rewrite away.
  EXPECT_EQ(Load(file, "start").body, "TWO");
  // A package that has not changed for a while is kept; its rewrite is seen even when the old
  // modification time is put back, for the change time moves on.
  AgeFile(env_.path("kept.tkx").string(), 600);
  ::sleep(3);
  // The wait is needed because AgeFile makes the change time now, and a recent change time counts
  // as just written. Two loads in a row check that the answer stays right once the package may be
  // kept.
  EXPECT_EQ(Load(file, "start").body, "TWO");
  EXPECT_EQ(Load(file, "start").body, "TWO");
  // utimensat expects the access time first and the modification time second.
  timespec before[2];
  struct stat st {};
  ASSERT_EQ(::stat(env_.path("kept.tkx").c_str(), &st), 0);
  before[0] = st.st_atim;
  before[1] = st.st_mtim;
  Write("kept.tkx", "::start\r\nSIX");
  ASSERT_EQ(::utimensat(AT_FDCWD, env_.path("kept.tkx").c_str(), before, 0), 0);
  // SIX is as long as TWO and the old modification time is back, so the change time is the only
  // one of the three that still differs.
  EXPECT_EQ(Load(file, "start").body, "SIX");
}

// The package object stands for one version of the file: the same while the file is unchanged
// and settled, another after a rewrite, none for a file just written, a page file or a missing file.
TEST_F(TemplatePackage, TheCurrentPackageNamesOneSettledVersionOfTheFile) {
  CTemplateFile fresh(Write("fresh.tkx", "::start\r\nONE"), CTemplateFile::kUiMode);
  // Holding on to a package just written would be a mistake, since another write within the same
  // clock tick could not be told from this one.
  EXPECT_EQ(fresh.CurrentPackage(), nullptr) << "written a moment ago";
  CTemplateFile page(Write("page.html", "<p>ONE</p>"), CTemplateFile::kWebMode);
  AgeFile(env_.path("page.html").string(), 600);
  EXPECT_EQ(page.CurrentPackage(), nullptr);
  EXPECT_EQ(CTemplateFile(env_.path("none.tkx").string(), CTemplateFile::kUiMode).CurrentPackage(), nullptr);

  CTemplateFile file(Write("current.tkx", "::start\r\nONE"), CTemplateFile::kUiMode);
  AgeFile(env_.path("current.tkx").string(), 600);
  ::sleep(3);
  // The pointer is opaque and serves only for comparison. Keeping it alive matters: if the first
  // package were freed, a later one could be given the same address and the inequality below would
  // mean nothing.
  const std::shared_ptr<const void> first = file.CurrentPackage();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(file.CurrentPackage(), first);
  EXPECT_EQ(Load(file, "start").body, "ONE");
  EXPECT_EQ(file.CurrentPackage(), first) << "loading a page keeps the package";
  struct stat st {};
  ASSERT_EQ(::stat(env_.path("current.tkx").c_str(), &st), 0);
  const timespec before[2] = {st.st_atim, st.st_mtim};
  Write("current.tkx", "::start\r\nTWO");
  ASSERT_EQ(::utimensat(AT_FDCWD, env_.path("current.tkx").c_str(), before, 0), 0);
  // The modification time is 600 seconds old again, so this null has to come from the fresh change
  // time.
  EXPECT_EQ(file.CurrentPackage(), nullptr) << "rewritten a moment ago";
  ::sleep(3);
  // Once the rewrite has settled there is a package again, but a different object from the first.
  const std::shared_ptr<const void> second = file.CurrentPackage();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(Load(file, "start").body, "TWO");
}

TEST_F(TemplatePackage, AnswersFalseForWhatCannotBeLoaded) {
  // A section with no body counts as missing, and "::start" in the middle of a line is text.
  // Errors in the header fail the load even when the section itself is fine, and a quoted
  // tkx_css_model is such an error. An unknown extension is refused, as is a page file in mode 2,
  // and a page name with "../" finds nothing.
  struct Case {
    const char* name;
    const char* bytes;  // null: no file
    const char* page;
    int mode;
  } cases[] = {
      {"nosections.tkx", "just text\r\nno sections", "start", 1},
      {"emptysection.tkx", "::start\r\n::other\r\nX", "start", 1},
      {"midline.tkx", "::page\r\nbody ::start\r\nmore", "start", 1},
      {"badheader.tkx", "a : int = ;\r\n::start\r\nX", "start", 1},
      {"quotedmodel.tkx", "tkx_css_model = \"classic\";\r\n::start\r\nX", "start", 1},
      {"empty.tkx", "", "start", 1},
      {"missing.tkx", nullptr, "start", 1},
      {"other.txt", "::start\r\nX", "start", 1},
      {"page.html", "<html></html>", "start", 2},
      {"page2.html", "<html></html>", "../page2", 1},
  };
  for (const Case& c : cases) {
    const std::string path = c.bytes ? Write(c.name, c.bytes) : env_.path(c.name).string();
    CTemplateFile file(path, c.mode);
    Loaded r = Load(file, c.page);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.model, nullptr) << c.name;
    // These failures carry no place, so the error kind stays kNoError and the return value alone
    // reports them.
    EXPECT_EQ(file.GetErrorKind(), CTemplateFile::kNoError) << c.name;
  }
}

TEST_F(TemplatePackage, BareLineFeedsThatHideTheSectionAreReportedWithTheirPlace) {
  struct Case {
    const char* what;
    const char* bytes;
    int mode;
    int line, column;
  } cases[] = {
      {"every line ends in LF", "::start\nBODY\n::album\nA\n", 1, 1, 8},
      {"a header in LF lines", "a : int = 1;\n::start\nX", 1, 1, 13},
      {"only the section line", "a : int = 1;\r\n::start\nX", 1, 2, 8},
      {"only the line before the section", "a : int = 1;\n::start\r\nX", 2, 1, 13},
      {"a mode section", "::start/web\nWEB\n::start/ui\nUI", 1, 1, 12},
      {"a mode section in UI mode", "::start/web\r\nWEB\r\n::start/ui\nUI", 2, 3, 11},
  };
  for (const Case& c : cases) {
    // Each case writes the same path again, so this also depends on a package just written being
    // read afresh.
    CTemplateFile file(Write("lf.tkx", c.bytes), c.mode);
    Loaded r = Load(file, "start");
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(file.GetErrorKind(), CTemplateFile::kBareLineFeed) << c.what;
    EXPECT_EQ(file.GetErrorLine(), c.line) << c.what;
    EXPECT_EQ(file.GetErrorColumn(), c.column) << c.what;
  }
}

TEST_F(TemplatePackage, BareLineFeedsInsideBodiesAreText) {
  // "::x" follows a bare LF and therefore stays part of the start body, which runs on to the CRLF
  // before "::album".
  CTemplateFile file(Write("mixed.tkx", "::start\r\none\ntwo\n::x\r\n::album\r\nA"), CTemplateFile::kWebMode);
  Loaded start = Load(file, "start");
  ASSERT_TRUE(start.ok);
  EXPECT_EQ(start.body, "one\ntwo\n::x");
  // A page that is missing is no line-end error, even in a file that holds bare LFs.
  EXPECT_FALSE(Load(file, "track").ok);
  EXPECT_EQ(file.GetErrorKind(), CTemplateFile::kNoError);
  // A later load does not keep the error of an earlier one.
  CTemplateFile lf(Write("lf.tkx", "::start\nX"), CTemplateFile::kWebMode);
  EXPECT_FALSE(Load(lf, "start").ok);
  EXPECT_EQ(lf.GetErrorKind(), CTemplateFile::kBareLineFeed);
  // Pointing the same object at another package keeps its old error until the next load clears it.
  lf.SetPath(file.GetPath());
  EXPECT_TRUE(Load(lf, "album").ok);
  EXPECT_EQ(lf.GetErrorKind(), CTemplateFile::kNoError);
}

TEST_F(TemplatePackage, PassesEmptySectionsOverAndReadsSectionsInsideLinesAsText) {
  // The first "::start" holds only an empty line, so the search goes on to the second. In the page
  // section "::start" stands inside a line and does not end the body.
  const std::string path = Write("t.tkx", "::start\r\n\r\n::start\r\nSECOND\r\n::page\r\nbody ::start\r\nmore");
  CTemplateFile file(path, CTemplateFile::kWebMode);
  Loaded start = Load(file, "start");
  ASSERT_TRUE(start.ok);
  EXPECT_EQ(start.body, "SECOND");
  // Without a header there is no model at all, so a caller has to accept null even when the load
  // succeeds.
  EXPECT_EQ(start.model, nullptr);
  EXPECT_FALSE(file.HasNewerModel());
  Loaded page = Load(file, "page");
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.body, "body ::start\r\nmore");
}

TEST_F(TemplatePackage, HtmlTemplatesAreTheirOwnStartPageWithSiblingPages) {
  // Sibling pages are found by adding "_" and the page name before the extension: site.html and
  // album give site_album.html.
  const std::string path = Write("site.html", "<p>start</p>");
  const std::string sibling = Write("site_album.html", "<p>album</p>");
  CTemplateFile file(path, CTemplateFile::kWebMode);
  Loaded start = Load(file, "START");
  ASSERT_TRUE(start.ok);
  EXPECT_EQ(start.body, "<p>start</p>");
  EXPECT_EQ(start.pageFile, plat::TRUE);
  EXPECT_EQ(start.model, nullptr);
  // A page file is its own body from the first byte, so no lines come before it and errors need no
  // shift.
  EXPECT_EQ(start.lines, 0);
  Loaded album = Load(file, "album");
  ASSERT_TRUE(album.ok);
  EXPECT_EQ(album.body, "<p>album</p>");
  // The path returned is that of the sibling which was read, not the template's own path.
  EXPECT_EQ(album.path, sibling);
  EXPECT_FALSE(Load(file, "track").ok);
}

TEST_F(TemplatePackage, OptionalOutputsMayBeLeftOut) {
  CTemplateFile file(Write("t.tkx", kPackage), CTemplateFile::kWebMode);
  int lines = 0;
  std::string used;
  // The line count and the path are required, the other outputs may be null. With a null body
  // pointer the caller gets no block to free. The call below leaves out the line count and has to
  // fail.
  EXPECT_TRUE(file.LoadPage("start", nullptr, nullptr, &lines, &used, nullptr, nullptr));
  EXPECT_EQ(lines, 5);
  EXPECT_FALSE(file.LoadPage("start", nullptr, nullptr, nullptr, &used, nullptr, nullptr));
}

// Holds one variable of every type with a value, plus the plain group grp, which has none but
// whose child inner can be used. The two literals join without a gap, which the grammar allows
// after the semicolon.
const char kModel[] =
    "red : color = #FF0000; size : int = 12; on : bool = true; face : font = \"Verdana, Arial\";"
    "key : field = title; grp { inner : int = 7; }";

// Hands the parsed root to the returned pointer. Like Parse in the style-model tests it only
// records a parse failure and still returns, so a bad header in a test shows up as a failed
// expectation.
StyleModelPtr Model(const std::string& header) {
  StyleModelHeader h;
  EXPECT_TRUE(ParseStyleModelHeader(header.data(), header.size(), &h));
  return StyleModelPtr(h.root);
}

// Runs the substitution over a malloc copy of the body; answers the result or the unchanged body.
std::string Expand(CTemplateFile& file, const std::string& body, StyleNode* model, int linesBefore, BOOL* ok) {
  // The block has to come from malloc because ExpandVariables frees it on success and puts a new
  // one in its place.
  char* block = static_cast<char*>(std::malloc(body.size() + 1));
  std::memcpy(block, body.data(), body.size() + 1);
  int length = int(body.size());
  *ok = file.ExpandVariables(&block, &length, model, linesBefore);
  // Reads through the same block and length that were passed in, so after a failure this is the
  // body as it was, and the error tests can compare it with their input.
  std::string out(block, std::size_t(length));
  std::free(block);
  return out;
}

TEST(TemplateVariables, SubstituteModelValues) {
  StyleModelPtr model = Model(kModel);
  // In "$$5 and $$$size" the pairs are taken from the left: "$$" gives "$", and the third "$"
  // starts the name. Blocks that close are copied whole, and substitution resumes right after
  // them. "<%>$size" never closes, so its "$size" stays as written.
  struct Case {
    std::string body, expected;
  } cases[] = {
      {"color: $red;", "color: #FF0000;"},
      {"$size px", "12 px"},
      {"$on", "1"},
      {"font-family: $face", "font-family: Verdana, Arial"},
      {"$key", "title"},
      {"$inner", "7"},
      {"$RED", "#FF0000"},
      {"a$size.b", "a12.b"},
      {"$$5 and $$$size", "$5 and $12"},
      {"<% $x %>$size", "<% $x %>12"},
      {"<? echo $x ?>$size", "<? echo $x ?>12"},
      {"<%>$size", "<%>$size"},  // the closing pair must follow the opening one
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    CTemplateFile file;
    BOOL ok = plat::FALSE;
    EXPECT_EQ(Expand(file, c.body, model.get(), 0, &ok), c.expected) << c.body;
    EXPECT_TRUE(ok) << c.body;
  }
}

TEST(TemplateVariables, ColourExpandsBackToItsHeaderText) {
  // The value is stored as 0xFF800A and printed lowest byte first, which brings back the order of
  // the header. The leading zero of 0A checks that each byte keeps two digits.
  StyleModelPtr model = Model("c : color = #0A80FF;");
  CTemplateFile file;
  BOOL ok = plat::FALSE;
  EXPECT_EQ(Expand(file, "$c", model.get(), 0, &ok), "#0A80FF");
}

TEST(TemplateVariables, FontTextsAreCutTo64BytesOnACharacterBoundary) {
  // The second text is 65 bytes long: 63 letters and one two-byte character. Cutting at 64 would
  // keep only the first half of that character, so the result ends after the letters.
  const std::string hundred(100, 'f');
  StyleModelPtr model =
      Model("a : font = \"" + hundred + "\"; b : font = \"" + std::string(63, 'x') + "\xC3\xA9\";");
  CTemplateFile file;
  BOOL ok = plat::FALSE;
  EXPECT_EQ(Expand(file, "$a", model.get(), 0, &ok), std::string(64, 'f'));
  EXPECT_EQ(Expand(file, "$b", model.get(), 0, &ok), std::string(63, 'x'));
}

TEST(TemplateVariables, ErrorsLeaveTheBodyAndTellKindNameAndPlace) {
  StyleModelPtr model = Model(kModel);
  // The bodies are expanded as if 10 lines came before them, so their first line is 11. A tab
  // counts as one column, which puts the "$" in the third case at column 2. Only an undefined
  // variable reports a name; a syntax error leaves the text empty. A plain group counts as
  // undefined.
  struct Case {
    std::string body;
    int kind;
    std::string text;
    int line, column;
  } cases[] = {
      {"ab$", CTemplateFile::kVariableSyntax, "", 11, 3},
      {"$5", CTemplateFile::kVariableSyntax, "", 11, 1},
      {"x\r\ny\r\n\t$ nope", CTemplateFile::kVariableSyntax, "", 13, 2},
      {"ab\r\ncd $nope!", CTemplateFile::kUndefinedVariable, "nope", 12, 4},
      {"$grp", CTemplateFile::kUndefinedVariable, "grp", 11, 1},
  };
  for (const Case& c : cases) {
    CTemplateFile file;
    BOOL ok = plat::TRUE;
    EXPECT_EQ(Expand(file, c.body, model.get(), 10, &ok), c.body);
    EXPECT_FALSE(ok);
    EXPECT_EQ(file.GetErrorKind(), c.kind) << c.body;
    EXPECT_EQ(file.GetErrorText(), c.text) << c.body;
    EXPECT_EQ(file.GetErrorLine(), c.line) << c.body;
    EXPECT_EQ(file.GetErrorColumn(), c.column) << c.body;
  }
}

TEST(TemplateVariables, NodesOfUnknownTypeAreSyntaxErrors) {
  StyleModelPtr model = Model("odd : int = 1;");
  // The lookup still finds the node by name, so this reaches the type check that follows it.
  // Without that check the value would be printed as a plain number.
  model->type = 9;
  CTemplateFile file;
  BOOL ok = plat::TRUE;
  Expand(file, "$odd", model.get(), 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(file.GetErrorKind(), CTemplateFile::kVariableSyntax);
}

TEST(TemplateKeys, FindKeyValueTakesTheIdentifierAfterTheKey) {
  // The key must match in its exact case, unlike in the package header. Blanks and line breaks may
  // stand around "=", but without the sign, or without an identifier after it, the answer is
  // empty.
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"TKX_CSS_MODEL = classic;", "TKX_CSS_MODEL", "classic"},
      {"/* x */ TKX_CSS_MODEL=abc_1 more", "TKX_CSS_MODEL", "abc_1"},
      {"TKX_CSS_MODEL \r\n=\t big", "TKX_CSS_MODEL", "big"},
      {"TKX_CSS_MODEL classic", "TKX_CSS_MODEL", ""},
      {"TKX_CSS_MODEL = ;", "TKX_CSS_MODEL", ""},
      {"tkx_css_model = classic;", "TKX_CSS_MODEL", ""},
      {"TKX_CSS_KEEP_STANDARD = true", "TKX_CSS_KEEP_STANDARD", "true"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindKeyValue(c.text, c.key), c.value) << c.text;
}

TEST_F(TemplatePackage, ModelNameComesFromTheFirst1023Bytes) {
  const std::string near = Write("near.css", "/* TKX_CSS_MODEL = classic */\nbody {}");
  // With 1020 blanks in front, only the first 3 bytes of the key fall within the 1023 that are
  // read, so the name is not found.
  const std::string far = Write("far.css", std::string(1020, ' ') + "TKX_CSS_MODEL = late");
  EXPECT_EQ(ReadTemplateModelName(near.c_str()), "classic");
  EXPECT_EQ(ReadTemplateModelName(far.c_str()), "");
  // A missing file and an empty path give the same empty answer as a style sheet that names no
  // model, so callers cannot tell these apart.
  EXPECT_EQ(ReadTemplateModelName(env_.path("none.css").c_str()), "");
  EXPECT_EQ(ReadTemplateModelName(""), "");
}

}  // namespace
