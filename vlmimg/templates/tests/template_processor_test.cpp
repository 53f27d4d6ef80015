// The template engine against small templates whose output and errors were worked out by hand
// from the language rules: both tag syntaxes, IF/ELSE, loops, SYNTHESIZE and macros, and the
// error messages with their line, character and context.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "plat/archive/memory_file.h"
#include "plat/com/hresult.h"
#include "plat/com/vlm_codes.h"
#include "vlmimg/template_processor.h"

using namespace vlmimg;

namespace {

// Bases are constructed in the order they are declared, so a class that lists TextHolder first has
// its string built before CTemplateProcessor receives a pointer into it, and destroyed only after
// that base is gone. A plain member would not exist yet at that moment.
struct TextHolder {
  explicit TextHolder(std::string t) : text(std::move(t)) {}
  std::string text;
};

// Value tags title/artist/empty/args, conditions yes/no, sections loop(n), section, hidden and
// boom (raises a template error) and code (raises a coded error). Every call is logged.
class TestProcessor : private TextHolder, public CTemplateProcessor {
 public:
  // The parameter hides the inherited member of the same name, so this->text is needed to pass the
  // buffer this object owns. A pointer into the parameter would refer to the caller's string,
  // which may be a temporary.
  TestProcessor(const std::string& text, bool elementSyntax)
      : TextHolder(text), CTemplateProcessor(this->text.data(), int(this->text.size()), elementSyntax) {
    // The name turns up in the expected messages as "in t.tkx"; changing it here breaks each of
    // them.
    SetName("t.tkx");
    // Members are constructed before the constructor body runs, so out is ready here, though it
    // would not be in the initializer list.
    SetOutput(&out);
  }
  // Assigning to the string may move or shorten its buffer, so SetText has to follow at once with
  // the new pointer and length. The collected output, the log and the macros stay as they were.
  void Replace(const std::string& t) {
    text = t;
    SetText(text.data(), int(text.size()));
  }
  std::string Output() const { return std::string(out.Bytes().begin(), out.Bytes().end()); }

  // Collects the output of all runs of this object; no member function empties it, so a second run
  // appends to the first.
  plat::MemoryFile out;
  // Entries read begin:name:argc, next:name:index, cond:name and end:name, in call order.
  // GetTagText adds no entry, so value lookups do not show here.
  std::vector<std::string> log;

  // TRUE means the name is known, even when its text is empty; the engine then falls back to the
  // tag's body. FALSE means the name has no value. Names are compared in lower case, which
  // suffices because <TKX:TITLE/> arrives here as "title".
  BOOL GetTagText(const char* name, int argc, char** argv, std::string& text) override {
    const std::string n = name;
    static const std::map<std::string, std::string> kValues = {
        {"title", "Abbey Road"}, {"artist", "The Band"}, {"empty", ""}, {"amp", "R&B"}};
    // Shows the argument count and each argument between bars, so empty arguments and kept blanks
    // are visible: ( a ,,b ) becomes "3:[ a ||b ]".
    if (n == "args") {
      text = std::to_string(argc) + ":[";
      for (int i = 0; i < argc; ++i) text += (i ? "|" : "") + std::string(argv[i]);
      text += "]";
      return plat::TRUE;
    }
    // The zero-based number of the current loop pass, as BeginTag and NextIteration last set it.
    if (n == "i") {
      text = std::to_string(loopIndex_);
      return plat::TRUE;
    }
    const auto it = kValues.find(n);
    // For a name that BeginTag does not claim either, the run ends with "Unknown tag or section".
    if (it == kValues.end()) return plat::FALSE;
    text = it->second;
    return plat::TRUE;
  }
  // Logs before answering, so the log shows which operands were evaluated and which were skipped.
  // Just "yes" is true; an empty name counts as false.
  BOOL EvaluateCondition(const char* name) override {
    log.push_back(std::string("cond:") + name);
    return std::string(name) == "yes" ? plat::TRUE : plat::FALSE;
  }
  // Called after a pass with the index of the pass just finished, and answers whether another
  // follows. For loop(3) the indexes 0, 1 and 2 give 1<3, 2<3 and 3<3, so the body runs three
  // times. Sections other than loop get FALSE and run once.
  BOOL NextIteration(const char* name, int, char** argv, int index) override {
    log.push_back(std::string("next:") + name + ":" + std::to_string(index));
    if (std::string(name) != "loop") return plat::FALSE;
    // Set before the answer, so that the tag "i" in the next pass already gives the new number.
    loopIndex_ = index + 1;
    // Reading argv[0] relies on BeginTag, which accepts loop only with exactly one argument.
    return index + 1 < std::atoi(argv[0]) ? plat::TRUE : plat::FALSE;
  }
  // The built-in tags get the first look: IF, SYNTHESIZE, macros and value tags are settled by
  // HandleBuiltinTag, and only what it declines is matched against the section names below. TRUE
  // accepts the tag, and *repeat says whether its body is to run.
  BOOL BeginTag(const char* name, int argc, char** argv, BOOL* repeat) override {
    log.push_back(std::string("begin:") + name + ":" + std::to_string(argc));
    if (HandleBuiltinTag(name, argc, argv, repeat)) return plat::TRUE;
    const std::string n = name;
    if (n == "loop" && argc == 1) {
      // NextIteration sets the number for later passes only, so the first pass needs this reset;
      // otherwise it would start with the number an earlier loop left behind.
      loopIndex_ = 0;
      *repeat = std::atoi(argv[0]) > 0 ? plat::TRUE : plat::FALSE;
      return plat::TRUE;
    }
    if (n == "section") {
      *repeat = plat::TRUE;
      return plat::TRUE;
    }
    // Accepts the tag but leaves *repeat alone. The cases expect the body to be skipped and the
    // else part to appear, so they depend on *repeat being false on entry.
    if (n == "hidden") return plat::TRUE;
    // Reported with the template name but without line and character, and with the general
    // template error code.
    if (n == "boom") ThrowError("Undefined tag: boom");
    // Carries a code of its own, which must reach GetErrorCode unchanged.
    if (n == "code") throw CTemplateRunError(plat::VLM_E_COLLECTION_SELECTION, "album selection");
    // Declining the tag is what makes the run fail with "Unknown tag or section", as for
    // <tkx:nothing/>.
    return plat::FALSE;
  }
  void EndTag(const char* name, int, char**) override { log.push_back(std::string("end:") + name); }

 private:
  // One number for all nesting levels: an inner loop overwrites the number of the outer one, so
  // the cases use the tag "i" only in loops that hold no other loop.
  int loopIndex_ = 0;
};

// One template with the output it must give. The flag picks the syntax: true for <tkx:name>, false
// for <!--[name]-->.
struct OutputCase {
  bool element;
  std::string text;
  std::string expected;
};

// GoogleTest finds this overload through the namespace of OutputCase, so it has to stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) { *os << (c.element ? "element: " : "comment: ") << c.text; }

// Every suite instantiated for this fixture runs through both of its parameterized tests: the
// check of the output and the comparison of the two ways to walk a template.
class TemplateOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(TemplateOutput, ProducesTheExpectedText) {
  const OutputCase& c = GetParam();
  TestProcessor p(c.text, c.element);
  // A failed run stops the case here and prints the engine's own message, which says more than a
  // difference in the output would.
  ASSERT_TRUE(p.Run()) << p.GetErrorMessage();
  EXPECT_EQ(p.Output(), c.expected);
  EXPECT_EQ(p.GetErrorCode(), plat::S_OK);
}

// Some cases by their numbers: loop(2) around loop(1) writes x and then y in each outer pass,
// giving "xyxy". args() passes one empty argument, not none, hence "1:[]". if(1) is true although
// EvaluateCondition accepts just "yes", so the engine settles the literal itself. In if(no) with
// an upper-case ELSE no marker is found, so the whole body is skipped and the output is empty.
INSTANTIATE_TEST_SUITE_P(
    ElementSyntax, TemplateOutput,
    ::testing::Values(
        OutputCase{true, "", ""}, OutputCase{true, "abc", "abc"},
        OutputCase{true, "<tkx:a", "<tkx:a"},  // six bytes: too short for a tag
        OutputCase{true, "<tkx:title/>", "Abbey Road"}, OutputCase{true, "<TKX:TITLE/>", "Abbey Road"},
        OutputCase{true, "<Tkx:title/>, <tkx:amp/>", "Abbey Road, R&B"},
        OutputCase{true, "x</tkx:title>y", "x</tkx:title>y"},  // a stray end tag is text
        OutputCase{true, "<tkx :title/>", "<tkx :title/>"},
        OutputCase{true, "<tkx:empty>fallback</tkx:empty>", "fallback"},
        OutputCase{true, "<tkx:title>fallback</tkx:title>", "Abbey Road"},
        OutputCase{true, "<tkx:if(yes)>A<tkx:else>B</tkx:if>", "A"},
        OutputCase{true, "<tkx:if(no)>A<tkx:else>B</tkx:if>", "B"},
        OutputCase{true, "<tkx:if(!)>T</tkx:if>", "T"},
        OutputCase{true, "<tkx:if(0)>T<tkx:else>F</tkx:if>", "F"},
        OutputCase{true, "<tkx:if(1)>T<tkx:else>F</tkx:if>", "T"},
        OutputCase{true, "<tkx:if(!no)>T<tkx:else>F</tkx:if>", "T"},
        OutputCase{true, "<tkx:if(!yes)>T<tkx:else>F</tkx:if>", "F"},
        OutputCase{true, "<tkx:if(yes&&no)>T<tkx:else>F</tkx:if>", "F"},
        OutputCase{true, "<tkx:if(yes&&1&&yes)>T<tkx:else>F</tkx:if>", "T"},
        OutputCase{true, "<tkx:if(no||yes)>T<tkx:else>F</tkx:if>", "T"},
        OutputCase{true, "<tkx:if(no||0)>T<tkx:else>F</tkx:if>", "F"},
        OutputCase{true, "<tkx:if(YES)>T</tkx:if>", "T"},
        OutputCase{true, "<TKX:IF(yes)>T</tkx:if>", "T"},
        OutputCase{true, "<tkx:if(no)>A<TKX:ELSE>B</tkx:if>", ""},  // no ELSE marker in upper case
        OutputCase{true, "<tkx:if(yes)><tkx:if(no)>a<tkx:else>b</tkx:if>c<tkx:else>d</tkx:if>", "bc"},
        OutputCase{true, "<tkx:if(no)><tkx:if(yes)>a<tkx:else>b</tkx:if>c<tkx:else>d</tkx:if>", "d"},
        OutputCase{true, "<tkx:loop(3)>[<tkx:i/>]</tkx:loop>", "[0][1][2]"},
        OutputCase{true, "<tkx:loop(0)>x</tkx:loop>.", "."},
        OutputCase{true, "<tkx:loop(2)><tkx:loop(1)>x</tkx:loop>y</tkx:loop>", "xyxy"},
        // A nested tag of the same name that closes itself has no end tag to wait for.
        OutputCase{true, "<tkx:loop(1)>a<tkx:loop(0)/>b</tkx:loop>", "ab"},
        OutputCase{true, "<tkx:hidden>x</tkx:hidden>y", "y"},
        OutputCase{true, "<tkx:section>x</tkx:section>", "x"},
        OutputCase{true, "<tkx:section></tkx:section>|", "|"},
        OutputCase{true, "<tkx:args( a ,,b )/>", "3:[ a ||b ]"},
        OutputCase{true, "<tkx:args()/>", "1:[]"}, OutputCase{true, "<tkx:args/(x)/>", "1:[x]"},
        OutputCase{true, "<tkx:args(1,2,3,4,5,6,7,8)/>", "8:[1|2|3|4|5|6|7|8]"},
        OutputCase{true, "<tkx:synthesize(greeting,Hello World)/><tkx:greeting/>!", "Hello World!"},
        OutputCase{true, "<tkx:synthesize(m,one)/><tkx:synthesize(m,two)/><tkx:m/>", "two"},
        // A macro's value is text, not template: a macro that names itself cannot recurse.
        OutputCase{true, "<tkx:synthesize(m,<tkx:m/>)/><tkx:m/>", "<tkx:m/>"},
        OutputCase{true, "<tkx:synthesize(m,)/><tkx:m>fallback</tkx:m>", "fallback"}));

// The same language with other delimiters: a tag closes itself with /]--> and an end tag starts
// with <!--[/. An ordinary comment such as <!-- note --> passes through as text, and so does an
// element tag.
INSTANTIATE_TEST_SUITE_P(
    CommentSyntax, TemplateOutput,
    ::testing::Values(OutputCase{false, "<!--[a/]-", "<!--[a/]-"},  // nine bytes: too short for a tag
                      OutputCase{false, "<!--[title/]-->", "Abbey Road"},
                      OutputCase{false, "<tkx:title/>", "<tkx:title/>"},
                      OutputCase{false, "<!-- note --><!--[artist/]-->", "<!-- note -->The Band"},
                      OutputCase{false, "<!--[if(no)]-->A<!--[else]-->B<!--[/if]-->", "B"},
                      OutputCase{false, "<!--[if(yes)]-->A<!--[else]-->B<!--[/if]-->", "A"},
                      OutputCase{false, "<!--[IF(yes)]-->A<!--[/IF]-->", "A"},
                      OutputCase{false, "<!--[loop(2)]--><!--[i/]--><!--[/loop]-->", "01"},
                      OutputCase{false, "<!--[empty]-->fb<!--[/empty]-->", "fb"}));

// Every tag with a body has an else part: it is output when the tag asks for no repeat. An ELSE
// marker belongs to the innermost tag with a body around it, whatever that tag's name.
INSTANTIATE_TEST_SUITE_P(
    ElseOfBlockTags, TemplateOutput,
    ::testing::Values(
        OutputCase{true, "<tkx:loop(2)><tkx:i/><tkx:else>none</tkx:loop>", "01"},
        OutputCase{true, "<tkx:loop(0)><tkx:i/><tkx:else>none</tkx:loop>", "none"},
        OutputCase{true, "<tkx:section>a<tkx:else>b</tkx:section>", "a"},
        OutputCase{true, "<tkx:hidden>a<tkx:else>b</tkx:hidden>", "b"},
        OutputCase{true, "<tkx:hidden><tkx:else></tkx:hidden>.", "."},
        OutputCase{true, "<tkx:loop(0)><TKX:ELSE>b</tkx:else></tkx:loop>.", "."},  // no marker in upper case
        OutputCase{true, "<tkx:loop(0)><tkx:if(yes)>a<tkx:else>b</tkx:if><tkx:else>c</tkx:loop>", "c"},
        OutputCase{true, "<tkx:loop(1)><tkx:if(no)>a<tkx:else>b</tkx:if><tkx:else>c</tkx:loop>", "b"},
        OutputCase{true, "<tkx:if(yes)><tkx:loop(0)>a<tkx:else>b</tkx:loop><tkx:else>c</tkx:if>", "b"},
        OutputCase{true, "<tkx:if(no)><tkx:loop(0)>a<tkx:else>b</tkx:loop><tkx:else>c</tkx:if>", "c"},
        OutputCase{true, "<tkx:loop(1)><tkx:loop(0)>a<tkx:else>b</tkx:loop><tkx:else>c</tkx:loop>", "b"},
        OutputCase{true, "<tkx:loop(0)><tkx:Section>a<tkx:else>b</tkx:SECTION><tkx:else>c</tkx:loop>", "c"},
        OutputCase{true, "<tkx:loop(1)><tkx:hidden>a<tkx:else>b</tkx:hidden>|<tkx:else>c</tkx:loop>", "b|"},
        // Tags that close themselves hold no ELSE.
        OutputCase{true, "<tkx:loop(0)><tkx:title/><tkx:args(1,2)/><tkx:args/(x)/><tkx:else>c</tkx:loop>", "c"},
        OutputCase{true, "<tkx:empty>fb<tkx:else>x</tkx:empty>", "fb"},
        OutputCase{false, "<!--[loop(0)]-->a<!--[else]-->b<!--[/loop]-->", "b"},
        OutputCase{false, "<!--[loop(1)]--><!--[hidden]-->a<!--[else]-->b<!--[/hidden]--><!--[else]-->c<!--[/loop]-->",
                   "b"}));

// A value tag's body is its fallback: a value written in place of the tag stands for the whole
// body, else part included; an empty value outputs the part before the ELSE marker, not the part
// after it. Macros are value tags too.
INSTANTIATE_TEST_SUITE_P(
    ElseOfValueTags, TemplateOutput,
    ::testing::Values(
        OutputCase{true, "<tkx:title>F<tkx:else>G</tkx:title>", "Abbey Road"},
        OutputCase{true, "<tkx:empty>F<tkx:else>G</tkx:empty>|", "F|"},
        OutputCase{true, "<tkx:title><tkx:else>G</tkx:title>|", "Abbey Road|"},
        OutputCase{true, "<tkx:empty><tkx:else>G</tkx:empty>|", "|"},
        OutputCase{true, "<tkx:args(a,b)>F<tkx:else>G</tkx:args>", "2:[a|b]"},
        OutputCase{true, "<tkx:synthesize(m,M)/><tkx:m>F<tkx:else>G</tkx:m>", "M"},
        OutputCase{true, "<tkx:synthesize(m,)/><tkx:m>F<tkx:else>G</tkx:m>", "F"},
        // The tag after a written value still gets its own else part.
        OutputCase{true, "<tkx:title>F<tkx:else>G</tkx:title><tkx:hidden>a<tkx:else>b</tkx:hidden>", "Abbey Roadb"},
        OutputCase{true, "<tkx:loop(1)><tkx:title>F<tkx:else>G</tkx:title><tkx:else>c</tkx:loop>", "Abbey Road"},
        OutputCase{true, "<tkx:if(no)>a<tkx:else><tkx:artist>F<tkx:else>G</tkx:artist></tkx:if>", "The Band"},
        OutputCase{false, "<!--[title]-->F<!--[else]-->G<!--[/title]-->", "Abbey Road"},
        OutputCase{false, "<!--[empty]-->F<!--[else]-->G<!--[/empty]-->", "F"}));

// A text's faults in parts the run never enters stay silent, and output before a fault stays.
INSTANTIATE_TEST_SUITE_P(
    UntakenParts, TemplateOutput,
    ::testing::Values(OutputCase{true, "a<tkx:if(no)><tkx:loop(1)>x</tkx:if>b", "ab"},
                      OutputCase{true, "a<tkx:if(yes)>c<tkx:else><tkx:nothing/><tkx:/></tkx:if>b", "acb"},
                      OutputCase{true, "<tkx:hidden><tkx:a(1,2</tkx:hidden>b", "b"},
                      OutputCase{false, "a<!--[if(no)]--><!--[loop(1)]-->x<!--[/if]-->b", "ab"}));

// The run over the kept structure and the run that reads the text as it goes: the same output,
// the same calls in the same order, the same result and error.
struct TemplateWalks {
  // The message and context are compared as whole strings, so a difference of one character in the
  // reported position counts as a mismatch.
  std::string output, message, context;
  // The callback log shows differences that the output hides, such as a condition evaluated once
  // too often.
  std::vector<std::string> log;
  BOOL ok = plat::FALSE;
  HRESULT code = plat::S_OK;
};

// Runs the template with a new processor each time and returns what the second run gave, as each
// round overwrites the fields. The two processors own separate copies of the text, so a structure
// kept by the first can serve the second only through equal content, not through an equal address.
TemplateWalks RunTemplateWalk(const std::string& text, bool element, bool kept) {
  TemplateWalks w;
  // Twice: the second run of a kept structure finds it kept.
  for (int run = 0; run < 2; ++run) {
    TestProcessor p(text, element);
    // Has to come before Run, which is where the choice between the two ways takes effect.
    p.SetKeptStructure(kept ? plat::TRUE : plat::FALSE);
    w.ok = p.Run();
    w.output = p.Output();
    w.log = p.log;
    w.code = p.GetErrorCode();
    w.message = p.GetErrorMessage();
    w.context = p.GetErrorContext();
  }
  return w;
}

// Holds no expected values of its own: it only demands that both ways agree. Whether the result is
// also right is checked by the tests that compare with the tables.
void ExpectSameWalks(const std::string& text, bool element) {
  const TemplateWalks kept = RunTemplateWalk(text, element, true);
  const TemplateWalks read = RunTemplateWalk(text, element, false);
  EXPECT_EQ(kept.ok, read.ok);
  EXPECT_EQ(kept.output, read.output);
  EXPECT_EQ(kept.log, read.log);
  EXPECT_EQ(kept.code, read.code);
  EXPECT_EQ(kept.message, read.message);
  EXPECT_EQ(kept.context, read.context);
}

// Reuses every output case, so a line added to one of the tables above is also compared both ways
// without further work.
TEST_P(TemplateOutput, KeptStructureWalksAsTheText) { ExpectSameWalks(GetParam().text, GetParam().element); }

// A template that must fail, with the complete message it must give, including the position where
// the engine reports one.
struct TemplateErrorCase {
  bool element;
  std::string text;
  std::string message;
};

// Needed beside the overload for OutputCase because GoogleTest picks the printer by the
// parameter's type.
void PrintTo(const TemplateErrorCase& c, std::ostream* os) { *os << (c.element ? "element: " : "comment: ") << c.text; }

class TemplateErrors : public ::testing::TestWithParam<TemplateErrorCase> {};

// Each case must end with the general template code, whether the parser, a built-in tag or a
// callback through ThrowError raised the error.
TEST_P(TemplateErrors, FailTheRunWithTheMessage) {
  const TemplateErrorCase& c = GetParam();
  TestProcessor p(c.text, c.element);
  EXPECT_FALSE(p.Run());
  EXPECT_EQ(p.GetErrorCode(), plat::VLM_E_TEMPLATE);
  EXPECT_EQ(p.GetErrorMessage(), c.message);
}

// Failing runs must agree as well, including the calls made and the output written before the
// fault.
TEST_P(TemplateErrors, KeptStructureFailsAsTheText) { ExpectSameWalks(GetParam().text, GetParam().element); }

// Positions count from 1. In <tkx:/> the name should start after the five characters of "<tkx:",
// so the fault is at 6. An unknown tag is reported behind itself: "ab" plus the 14 characters of
// <tkx:nothing/> gives 17. With nine arguments the fault is at the closing parenthesis, character
// 25, as eight is the limit. The macro Greet is not found because tag names are looked up in lower
// case while the macro keeps its spelling. In comment syntax the end tag must match in case, so
// [/If] does not close [if].
INSTANTIATE_TEST_SUITE_P(
    Syntax, TemplateErrors,
    ::testing::Values(
        TemplateErrorCase{true, "<tkx:/>", "Invalid tag name in t.tkx at line 1, character 6."},
        TemplateErrorCase{true, "<tkx:abc", "Unexpected end of buffer in t.tkx at line 1, character 9."},
        TemplateErrorCase{true, "<tkx:a(1,2", "Unexpected end of buffer in t.tkx at line 1, character 11."},
        TemplateErrorCase{true, "<tkx:a(1,2,3,4,5,6,7,8,9)/>", "Too many arguments in t.tkx at line 1, character 25."},
        TemplateErrorCase{true, "<tkx:a (x)/>", "Invalid syntax: '>' expected in t.tkx at line 1, character 7."},
        TemplateErrorCase{true, "<tkx:title />", "Invalid syntax: '>' expected in t.tkx at line 1, character 11."},
        TemplateErrorCase{true, "<tkx:loop(1)>abc", "Ending tag for 'loop' was not found in t.tkx at line 1, character 14."},
        TemplateErrorCase{true, "<tkx:LOOP(1)>abc", "Ending tag for 'LOOP' was not found in t.tkx at line 1, character 14."},
        TemplateErrorCase{true, "<tkx:if(yes)>A<TKX:ELSE>B</tkx:if>",
                  "Ending tag for 'ELSE' was not found in t.tkx at line 1, character 25."},
        TemplateErrorCase{true, "<tkx:if(yes)>a<tkx:else>b<tkx:else>c</tkx:if>",
                  "IF/ELSE mismatch problem in t.tkx at line 1, character 26."},
        TemplateErrorCase{true, "<tkx:loop(1)>a<tkx:else>b<tkx:else>c</tkx:loop>",
                  "IF/ELSE mismatch problem in t.tkx at line 1, character 26."},
        TemplateErrorCase{true, "<tkx:loop(0)>a<tkx:else><tkx:hidden>b<tkx:else></tkx:loop>",
                  "Ending tag for 'hidden' was not found in t.tkx at line 1, character 37."},
        TemplateErrorCase{true, "ab<tkx:nothing/>cd", "Unknown tag or section: 'nothing' in t.tkx at line 1, character 17."},
        TemplateErrorCase{true, "<tkx:Nothing>x</tkx:nothing>",
                  "Unknown tag or section: 'nothing' in t.tkx at line 1, character 29."},
        TemplateErrorCase{true, "<tkx:synthesize(Greet,Hi)/><tkx:greet/>",
                  "Unknown tag or section: 'greet' in t.tkx at line 1, character 40."},
        TemplateErrorCase{false, "<!--[/title]-->", "Invalid tag name in t.tkx at line 1, character 6."},
        TemplateErrorCase{false, "<!--[title/]->", "Invalid syntax: ']-->' expected in t.tkx at line 1, character 12."},
        TemplateErrorCase{false, "<!--[if(yes)]-->A<!--[/If]-->",
                  "Ending tag for 'if' was not found in t.tkx at line 1, character 19."}));

// These messages end after the template name, without line and character. An IF takes one
// argument, does not mix && with ||, allows ! only before a single operand and accepts neither
// blanks nor underscores in names. SYNTHESIZE takes exactly two arguments, and its name may not
// start with a digit or contain a hyphen.
INSTANTIATE_TEST_SUITE_P(
    BuiltIns, TemplateErrors,
    ::testing::Values(TemplateErrorCase{true, "<tkx:if(a&&b||c)>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if(a && b)>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if(!a&&b)>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if(a_b)>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if(a&b)>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if()>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if(a,b)>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:if>x</tkx:if>", "Incorrect IF syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:synthesize(1a,x)/>", "Incorrect SYNTHESIZE syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:synthesize(a)/>", "Incorrect SYNTHESIZE syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:synthesize(a-b,x)/>", "Incorrect SYNTHESIZE syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:synthesize(a,b,c)/>", "Incorrect SYNTHESIZE syntax in t.tkx"},
                      TemplateErrorCase{true, "<tkx:boom/>", "Undefined tag: boom in t.tkx"}));

// On the third line the tab is character 1, x is 2 and "<tkx:" takes 3 to 7, so the missing name
// is at 8. The tab counts as one character and appears as a blank in the context, where the markup
// is escaped.
TEST(TemplateErrorPosition, CountsLinesAndCharactersWithoutCarriageReturns) {
  TestProcessor p("line1\r\nline2\r\n\tx<tkx:/>", true);
  EXPECT_FALSE(p.Run());
  EXPECT_EQ(p.GetErrorMessage(), "Invalid tag name in t.tkx at line 3, character 8.");
  EXPECT_EQ(p.GetErrorContext(), "line1\r\nline2\r\n x&lt;tkx:/&gt;");
}

// The context takes up to two lines on each side of the faulty one: a fault in l4 of seven lines
// shows l2 to l6. A fault in the first line has nothing before it, so only three lines remain.
// Line ends are kept as the text has them.
TEST(TemplateErrorPosition, ContextHoldsAtMostFiveLinesWithEitherLineEnd) {
  struct Case {
    std::string text, context;
  } cases[] = {
      {"l1\nl2\nl3\nl4<tkx:/>\nl5\nl6\nl7", "l2\nl3\nl4&lt;tkx:/&gt;\nl5\nl6"},
      {"l1\r\nl2\r\nl3\r\nl4<tkx:/>\r\nl5\r\nl6\r\nl7", "l2\r\nl3\r\nl4&lt;tkx:/&gt;\r\nl5\r\nl6"},
      {"<tkx:/>\nb & c\nd", "&lt;tkx:/&gt;\nb &amp; c\nd"},
  };
  for (const Case& c : cases) {
    TestProcessor p(c.text, true);
    EXPECT_FALSE(p.Run());
    EXPECT_EQ(p.GetErrorContext(), c.context) << c.text;
  }
}

// The line break of the template stays as it is inside the pre element, while the angle brackets
// of the tag are escaped.
TEST(TemplateErrorPage, CarriesMessageAndEscapedContext) {
  TestProcessor p("a\n<tkx:/>", true);
  EXPECT_FALSE(p.Run());
  std::string page;
  p.GetErrorPage(page);
  EXPECT_EQ(page,
            "<html><body><h2>Template error</h2><p>Invalid tag name in t.tkx at line 2, character 6.</p>"
            "<pre>a\n&lt;tkx:/&gt;</pre></body></html>");
  // A template name with markup does not become markup of the page.
  p.SetName("<b>x.tkx");
  // The template is run again so that the error carries the new name.
  EXPECT_FALSE(p.Run());
  p.GetErrorPage(page);
  // Looks for the start of the paragraph only, up to the line number; the rest has been compared
  // in full above.
  EXPECT_NE(page.find("<p>Invalid tag name in &lt;b&gt;x.tkx at line 2"), std::string::npos) << page;
}

// "Clean" concerns the error state: code, message and context are reset by the next run. The
// output is not, because the file belongs to the processor object and the second run writes behind
// the first: "ab" plus "Abbey Road".
TEST(TemplateRun, OutputBeforeAnErrorStaysAndTheNextRunStartsClean) {
  TestProcessor p("ab<tkx:nothing/>cd", true);
  EXPECT_FALSE(p.Run());
  EXPECT_EQ(p.Output(), "ab");
  p.Replace("<tkx:title/>");
  EXPECT_TRUE(p.Run());
  EXPECT_EQ(p.GetErrorCode(), plat::S_OK);
  EXPECT_EQ(p.GetErrorMessage(), "");
  EXPECT_EQ(p.GetErrorContext(), "");
  EXPECT_EQ(p.Output(), "abAbbey Road");
}

// A coded error raised in a callback must not be flattened into VLM_E_TEMPLATE, since callers can
// tell the causes apart only by the code.
TEST(TemplateRun, KeepsTheCodeThatACallbackRaises) {
  TestProcessor p("x<tkx:code/>", true);
  EXPECT_FALSE(p.Run());
  EXPECT_EQ(p.GetErrorCode(), plat::VLM_E_COLLECTION_SELECTION);
}

// Macros belong to the processor and not to a run or a text, so a macro defined by one template is
// available to the next. The defining tag writes nothing, which is why the output is just "kept".
TEST(TemplateRun, MacrosOutliveARun) {
  TestProcessor p("<tkx:synthesize(m,kept)/>", true);
  ASSERT_TRUE(p.Run());
  p.Replace("<tkx:m/>");
  ASSERT_TRUE(p.Run());
  EXPECT_EQ(p.Output(), "kept");
  ASSERT_NE(p.FindMacro("m"), nullptr);
}

// The constructor has set an output, so it has to be taken away again. The run must still succeed,
// and the file stays empty.
TEST(TemplateRun, WithoutOutputWritesNothing) {
  TestProcessor p("abc<tkx:title/>", true);
  p.SetOutput(nullptr);
  EXPECT_TRUE(p.Run());
  EXPECT_EQ(p.Output(), "");
}

// loop(2) asks for another pass after each of its two passes. In no&&other the first operand
// settles the result, and so it does in yes||other, so "other" must not appear in the log. Neither
// IF runs a body, one being false and the other closing itself, so neither has a next entry.
TEST(TemplateRun, CallsTheOperationsInTextOrder) {
  TestProcessor p("<tkx:loop(2)>.</tkx:loop><tkx:if(no&&other)>x</tkx:if><tkx:if(yes||other)/>", true);
  ASSERT_TRUE(p.Run());
  const std::vector<std::string> expected = {"begin:loop:1", "next:loop:0", "next:loop:1", "end:loop",
                                             "begin:if:1",   "cond:no",     "end:if",      "begin:if:1",
                                             "cond:yes",     "end:if"};
  EXPECT_EQ(p.log, expected);
}

// In "yes&&" the part after the operator is an empty operand. It is neither dropped nor a syntax
// error but passed on as an empty name, which this processor calls false, so the else part is
// output. Entry 0 of the log is the begin of the IF, hence the indexes 1 and 2.
TEST(TemplateRun, EmptyLastOperandGoesToTheSubclass) {
  TestProcessor p("<tkx:if(yes&&)>T<tkx:else>F</tkx:if>", true);
  ASSERT_TRUE(p.Run());
  EXPECT_EQ(p.Output(), "F");
  EXPECT_EQ(p.log[1], "cond:yes");
  EXPECT_EQ(p.log[2], "cond:");
}

// The longest name is read in full and fails only as unknown, reported behind the tag: 5 + 4096 +
// 2 characters, so 4104. One character more is refused as a name, at its start in 6. The 4104 is
// written out, so it has to change along with kMaxTagName.
TEST(TemplateRun, TagNamesHoldAtMost4096Characters) {
  const std::string longest(CTemplateProcessor::kMaxTagName, 'a');
  TestProcessor ok("<tkx:" + longest + "/>", true);
  EXPECT_FALSE(ok.Run());
  EXPECT_EQ(ok.GetErrorMessage(), "Unknown tag or section: '" + longest + "' in t.tkx at line 1, character 4104.");
  TestProcessor tooLong("<tkx:" + longest + "a/>", true);
  EXPECT_FALSE(tooLong.Run());
  EXPECT_EQ(tooLong.GetErrorMessage(), "Invalid tag name in t.tkx at line 1, character 6.");
}

// Wraps one x in the given number of sections, each of which runs once: whatever the depth, a
// successful run writes a single x.
std::string Nested(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<tkx:section>";
  s += "x";
  for (int i = 0; i < levels; ++i) s += "</tkx:section>";
  return s;
}

// Checks both sides of the limit: kMaxNesting levels run, and one more fails. A depth of 20000
// must end in the same orderly error and not exhaust the stack.
TEST(TemplateRun, NestingIsCappedWithAParseError) {
  TestProcessor ok(Nested(CTemplateProcessor::kMaxNesting), true);
  EXPECT_TRUE(ok.Run()) << ok.GetErrorMessage();
  EXPECT_EQ(ok.Output(), "x");
  for (int levels : {CTemplateProcessor::kMaxNesting + 1, 20000}) {
    TestProcessor deep(Nested(levels), true);
    EXPECT_FALSE(deep.Run());
    EXPECT_EQ(deep.GetErrorCode(), plat::VLM_E_TEMPLATE);
    // rfind with start position 0 can match only at the very beginning, so this is a test for the
    // prefix. The character number is left out because it depends on the limit.
    EXPECT_EQ(deep.GetErrorMessage().rfind("Tags nested too deeply in t.tkx at line 1, character ", 0), 0u)
        << deep.GetErrorMessage();
  }
}

// Runs over one kept structure answer each run's own conditions, and a text of the same length
// with other bytes gets its own structure.
TEST(TemplateRun, KeptStructureServesEveryRunOfTheSameText) {
  // One processor runs four texts into one output file, so the final string shows the runs side by
  // side: A, B!, B? and A.
  TestProcessor p("<tkx:if(yes)>A<tkx:else>B</tkx:if>", true);
  ASSERT_TRUE(p.Run());
  p.Replace("<tkx:if(no)>A<tkx:else>B</tkx:if>!");
  ASSERT_TRUE(p.Run());
  // Differs from the text before in its last byte only; a structure found by length alone would
  // write B! a second time.
  p.Replace("<tkx:if(no)>A<tkx:else>B</tkx:if>?");
  ASSERT_TRUE(p.Run());
  // Back to the first text after two others, whose structures must not have displaced its meaning.
  p.Replace("<tkx:if(yes)>A<tkx:else>B</tkx:if>");
  ASSERT_TRUE(p.Run());
  EXPECT_EQ(p.Output(), "AB!B?A");
  // Compares both ways at the nesting limit and beyond it, where they have to fail with the same
  // message and position.
  for (int levels : {CTemplateProcessor::kMaxNesting, CTemplateProcessor::kMaxNesting + 1, 300})
    ExpectSameWalks(Nested(levels), true);
}

// A processor that numbers its names in a space of its own (base + the name's length) and writes
// down, for every callback, the id KeptTagId gave for the name it was handed and for a copy of it.
class IdProcessor : private TextHolder, public CTemplateProcessor {
 public:
  // The space may be null, which stands for a processor without ids. No output is set, as these
  // tests look at the log only.
  IdProcessor(const std::string& text, int base, const void* space)
      : TextHolder(text), CTemplateProcessor(this->text.data(), int(this->text.size()), plat::TRUE),
        base_(base), space_(space) {}
  // -1 means that the name has no id. With base 100 "loop" gets 104 and "value" 105, so an id
  // tells which processor's numbering it came from.
  int TagIdOf(const char* name) const override {
    ++lookups;
    return std::string(name) == "if" ? -1 : base_ + int(std::strlen(name));
  }
  // Only the address counts, as the identity of a numbering; what it points at is not read here.
  const void* TagIdSpace() const override { return space_; }
  // The text is filled in even for names that are refused, so the return value alone has to decide
  // whether it is used.
  BOOL GetTagText(const char* name, int, char**, std::string& text) override {
    Note("text", name);
    text = "v";
    return std::string(name) == "value" ? plat::TRUE : plat::FALSE;
  }
  BOOL EvaluateCondition(const char* name) override {
    Note("cond", name);
    return plat::TRUE;
  }
  // TRUE after index 0 and FALSE after index 1, so each body passes twice and the second pass
  // shows whether the ids are still found.
  BOOL NextIteration(const char* name, int, char**, int index) override {
    Note("next", name);
    return index < 1 ? plat::TRUE : plat::FALSE;
  }
  BOOL BeginTag(const char* name, int argc, char** argv, BOOL* repeat) override {
    // Noted before the built-in tags act, so this entry precedes the text and cond entries that
    // HandleBuiltinTag causes.
    Note("begin", name);
    if (HandleBuiltinTag(name, argc, argv, repeat)) return plat::TRUE;
    *repeat = plat::TRUE;
    return plat::TRUE;
  }
  void EndTag(const char* name, int, char**) override { Note("end", name); }

  std::vector<std::string> log;
  // Counts calls of TagIdOf, which is const, hence mutable.
  mutable int lookups = 0;

 private:
  // An id is bound to the pointer the callback was handed, not to the characters: an equal string
  // at another address must give -1. A callback that copies the name therefore has to ask for the
  // id with the original pointer.
  void Note(const char* what, const char* name) {
    const std::string copy = name;
    EXPECT_EQ(KeptTagId(copy.c_str()), -1) << what << " " << name << ": only the walked text has the id";
    log.push_back(std::string(what) + ":" + name + "=" + std::to_string(KeptTagId(name)));
  }
  int base_;
  const void* space_;
};

// Names are looked up once per text and space: each callback of a walked tag or IF operand finds
// the id, a processor of another space gets its own ids, and a run that reads the text as it goes
// has ids for the IF operands only.
TEST(TemplateRun, TagIdsAreTakenOncePerTextAndSpace) {
  // Two objects with equal values but distinct addresses. Being static, they keep those addresses
  // for as long as the kept structures can refer to them.
  static const char kFirstSpace = 0, kSecondSpace = 0;
  // The structure of a text is kept for the whole process: each run of this test (a repeat of the
  // whole program runs it again) takes a text of its own, which no earlier run has looked up.
  static int runs = 0;
  const std::string text =
      "<tkx:loop><tkx:value/></tkx:loop><tkx:if(yesno)>x</tkx:if> run " + std::to_string(++runs);
  // HandleBuiltinTag asks for the text of "loop" first; the IF's body passes twice like any body.
  const std::vector<std::string> first = {
      "begin:loop=104", "text:loop=104", "begin:value=105", "text:value=105", "end:value=105", "next:loop=104",
      "begin:value=105", "text:value=105", "end:value=105", "next:loop=104", "end:loop=104", "begin:if=-1",
      "cond:yesno=105", "next:if=-1", "next:if=-1", "end:if=-1"};
  IdProcessor p(text, 100, &kFirstSpace);
  ASSERT_TRUE(p.Run()) << p.GetErrorMessage();
  EXPECT_EQ(p.log, first);
  const int lookups = p.lookups;
  // Guards the comparison below, which would also hold if no lookup had ever taken place.
  EXPECT_GT(lookups, 0);
  p.log.clear();
  ASSERT_TRUE(p.Run());
  EXPECT_EQ(p.log, first);
  EXPECT_EQ(p.lookups, lookups) << "a second run looks nothing up";

  // Same text, other space: the ids must be 205 (200 plus five letters) and not the 105 taken by
  // the first processor.
  IdProcessor other(text, 200, &kSecondSpace);
  ASSERT_TRUE(other.Run());
  ASSERT_EQ(other.log.size(), first.size());
  EXPECT_EQ(other.log[2], "begin:value=205");
  EXPECT_EQ(other.log[12], "cond:yesno=205");

  // The calls are the same in number and order, but the tag names carry no ids; the IF operand
  // still has one.
  IdProcessor unkept(text, 100, &kFirstSpace);
  unkept.SetKeptStructure(plat::FALSE);
  ASSERT_TRUE(unkept.Run());
  ASSERT_EQ(unkept.log.size(), first.size());
  EXPECT_EQ(unkept.log[2], "begin:value=-1");
  EXPECT_EQ(unkept.log[12], "cond:yesno=105");

  // With a null space every entry must end in "=-1", and TagIdOf must not be called at all.
  IdProcessor none(text, 100, nullptr);
  ASSERT_TRUE(none.Run());
  for (const std::string& line : none.log) EXPECT_EQ(line.substr(line.size() - 3), "=-1") << line;
  EXPECT_EQ(none.lookups, 0);
}

// The kept structure tells IF and SYNTHESIZE apart and takes an IF's argument apart once; what a
// callback is handed must still decide. A processor that rewrites the IF's argument before the
// built-in tags see it gets the rewritten condition, in kept runs as in runs that read as they go,
// and KeptBuiltinTag answers for the walked name only.
class RewritingIfProcessor : private TextHolder, public CTemplateProcessor {
 public:
  explicit RewritingIfProcessor(const std::string& text)
      : TextHolder(text), CTemplateProcessor(this->text.data(), int(this->text.size()), plat::TRUE) {
    SetOutput(&out);
  }
  // Writes the tag's own name as its value, so the v behind the IF shows that the run went on past
  // it.
  BOOL GetTagText(const char* name, int, char**, std::string& value) override {
    value = name;
    return std::string(name) == "v" ? plat::TRUE : plat::FALSE;
  }
  BOOL EvaluateCondition(const char* name) override { return std::string(name) == "yes" ? plat::TRUE : plat::FALSE; }
  BOOL NextIteration(const char*, int, char**, int) override { return plat::FALSE; }
  // What the structure knows about the tag is recorded first, then the argument may be changed,
  // and only then does HandleBuiltinTag see it. With the last two steps swapped the rewrite would
  // come too late to matter.
  BOOL BeginTag(const char* name, int argc, char** argv, BOOL* repeat) override {
    const std::string copy = name;
    builtins.push_back(copy + "=" + std::to_string(KeptBuiltinTag(name)));
    EXPECT_EQ(KeptBuiltinTag(copy.c_str()), -1) << name << ": only the walked text is known";
    // Overwrites the argument in place. "no" with its terminator takes three bytes and fits where
    // "yes" took four; a longer replacement would write past the argument.
    if (rewrite && copy == "if" && argc == 1 && std::string(argv[0]) == "yes") std::strcpy(argv[0], "no");
    return HandleBuiltinTag(name, argc, argv, repeat);
  }
  void EndTag(const char*, int, char**) override {}
  // Returns the output and empties the file, so each call gives the text written since the one
  // before. Cutting the length is not enough on its own: the write position also has to return to
  // the start for the next run.
  std::string Output() {
    const std::string o(out.Bytes().begin(), out.Bytes().end());
    out.SetLength(0);
    out.Seek(0, plat::SeekOrigin::kBegin);
    return o;
  }

  plat::MemoryFile out;
  // May be switched between runs of the same object, which the test does to see whether a rewrite
  // leaves traces.
  bool rewrite = false;
  // Grows by one entry per tag begun, so by three for each run of the test's template.
  std::vector<std::string> builtins;
};

TEST(TemplateRun, AnIfArgumentACallbackRewroteDecidesInKeptRunsToo) {
  // The macro m is defined but not used; its tag is there so that the recorded list contains a
  // SYNTHESIZE next to an IF and an ordinary tag.
  const std::string text = "<tkx:synthesize(m,M)/><tkx:if(yes)>A<tkx:else>B</tkx:if><tkx:v/>";
  for (const bool kept : {true, false}) {
    RewritingIfProcessor p(text);
    p.SetKeptStructure(kept ? plat::TRUE : plat::FALSE);
    ASSERT_TRUE(p.Run()) << p.GetErrorMessage();
    EXPECT_EQ(p.Output(), "Av") << "kept " << kept;
    p.rewrite = true;
    // Two runs, because the second starts from a structure that the first has already walked with
    // a changed argument.
    for (int run = 0; run < 2; ++run) {
      ASSERT_TRUE(p.Run()) << p.GetErrorMessage();
      EXPECT_EQ(p.Output(), "Bv") << "kept " << kept << ", run " << run << ": the rewritten argument decides";
    }
    // With the rewrite off, the same text must give A again: a change made by a callback holds for
    // that run and must not stay in the kept structure.
    p.rewrite = false;
    ASSERT_TRUE(p.Run());
    EXPECT_EQ(p.Output(), "Av") << "kept " << kept;
    // In kept runs 2 marks SYNTHESIZE, 1 marks IF and 0 a tag that is not built in; -1 says that
    // nothing is known, which is the answer for every tag when the text is read as it goes.
    const std::vector<std::string> expected = kept ? std::vector<std::string>{"synthesize=2", "if=1", "v=0"}
                                                   : std::vector<std::string>{"synthesize=-1", "if=-1", "v=-1"};
    // The next line steps back three entries from the end, which needs at least that many. Four
    // runs have left twelve, and the last three belong to the final run.
    ASSERT_GE(p.builtins.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(p.builtins.end() - 3, p.builtins.end()), expected) << "kept " << kept;
  }
}

}  // namespace
