// Code-page conversions, the lax UTF-8 check, the artist/title splitter, the sort-name toggle and
// random ids.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "plat/text/text.h"
#include "random_sources.h"
#include "vlmapi/text_conversion.h"

using namespace vlmapi;

namespace {

// Runs the text conversion functions over tables whose rows pair an input with the exact result
// expected. The functions that allocate return malloc'd blocks or null, so two helpers copy such a
// result into a string and free it, which lets it be compared like any other. Output strings start
// with stale text, so a function that leaves its output untouched fails. The id tests also swap
// the random source for a scope and fork the process, because the ids draw on a block of bytes
// held in memory that parent and child must not share.
struct FreeWithFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, FreeWithFree>;

// Takes ownership of the block: `owned` frees it on return, after the result has been copied out.
// A null block becomes "<null>", so a conversion that gave nothing shows up as a plain mismatch in
// the comparison.
std::string Utf8Of(char* block) {
  Owned<char> owned(block);
  return block ? std::string(block) : std::string("<null>");
}
std::u16string WideOf(char16_t* block) {
  Owned<char16_t> owned(block);
  return block ? std::u16string(block) : std::u16string(u"<null>");
}

// A lead byte sets how many continuation bytes must follow, and the text is valid when none is
// owed at the end. In "a\xE2\x82" the lead asks for two, one arrives, and the end comes with one
// still owed. A stray 0x80 is no lead byte and nothing is owed, so the walk steps over it.
TEST(IsValidUtf8, WalksSequencesLaxly) {
  struct Case {
    const char* name;
    const char* text;
    plat::BOOL valid;
  } cases[] = {
      {"plain ASCII", "Hello, world", plat::TRUE},
      {"empty", "", plat::TRUE},
      {"two-byte letter", "Caf\xC3\xA9", plat::TRUE},
      {"euro sign", "\xE2\x82\xAC", plat::TRUE},
      {"four-byte sequence", "\xF0\x9F\x8E\xB5", plat::TRUE},
      {"lone lead byte at the end", "\xC3", plat::FALSE},
      {"three-byte sequence cut short", "a\xE2\x82", plat::FALSE},
      {"lead byte followed by ASCII", "\xC3" "A", plat::FALSE},
      {"lead byte followed by another lead", "\xC3\xC3\xA9", plat::FALSE},
      {"stray continuation byte", "\x80", plat::TRUE},
      {"stray continuations among text", "a\xBF\x80z", plat::TRUE},
      {"bytes 0xFE and 0xFF stand alone", "\xFE\xFF", plat::TRUE},
      // The walk checks structure only: forms a strict decoder refuses pass here.
      {"overlong slash", "\xC0\xAF", plat::TRUE},
      {"encoded surrogate", "\xED\xA0\x80", plat::TRUE},
      {"five-byte form", "\xF8\x88\x80\x80\x80", plat::TRUE},
      {"six-byte form", "\xFC\x84\x80\x80\x80\x80", plat::TRUE},
      {"six-byte form cut short", "\xFC\x84\x80\x80\x80", plat::FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.name;
  // Null counts as valid, like the empty string: there is no sequence that could be cut short.
  EXPECT_EQ(IsValidUtf8(nullptr), plat::TRUE);
  // The strict platform check disagrees where the lax walk is meant to be lax.
  EXPECT_FALSE(plat::IsValidUtf8("\xC0\xAF"));
  EXPECT_FALSE(plat::IsValidUtf8("\x80"));
}

// The separator is the three characters blank, slash, blank, so "AC/DC" and "A /B" are titles as a
// whole. "A / B / C" is cut at index 1 and the title runs from index 4, keeping the second slash.
// In "A / " nothing follows the separator, so the part before it becomes the title and the artist
// stays empty.
TEST(SplitArtistTitle, SplitsAtTheFirstSlashWithBlanks) {
  struct Case {
    const char* text;
    const char* artist;
    const char* title;
  } cases[] = {
      {"A / B", "A", "B"},
      {"  The Band  /   Song Name ", "The Band", "Song Name"},
      {"A / B / C", "A", "B / C"},
      {"A / ", "", "A"},
      {"AC/DC", "", "AC/DC"},
      {"A /B", "", "A /B"},
      {"Just A Title", "", "Just A Title"},
      {"", "", ""},
      {" / B", "", "B"},
      {"\tA\t / \tB\t", "A", "B"},
  };
  for (const Case& c : cases) {
    std::string artist = "stale";
    std::string title = "stale";
    SplitArtistTitle(c.text, &artist, &title);
    EXPECT_EQ(artist, c.artist) << '"' << c.text << '"';
    EXPECT_EQ(title, c.title) << '"' << c.text << '"';
  }
  // Null text is treated as empty text: both outputs are overwritten, not left as they were.
  std::string artist = "x", title = "y";
  SplitArtistTitle(nullptr, &artist, &title);
  EXPECT_EQ(artist, "");
  EXPECT_EQ(title, "");
}

// The article is matched in any letter case but written back as "The", so "the beatles" does not
// keep its small t. "Theatre" lacks the blank after "The" and has no other blank, so it stays.
// "Of, Course, Yes" is cut at its first comma, which moves "Of" behind "Course, Yes".
TEST(ToggleSortName, MovesTheArticleAndTheNameOrder) {
  struct Case {
    const char* text;
    const char* toggled;
  } cases[] = {
      {"The Beatles", "Beatles, The"},
      {"Beatles, The", "The Beatles"},
      {"the beatles", "beatles, The"},
      {"Beatles, the", "The Beatles"},
      {"Smith, John", "John Smith"},
      {"Smith,   John  ", "John Smith"},
      {"John Smith", "Smith, John"},
      {"Ludwig van Beethoven", "Beethoven, Ludwig van"},
      {"Madonna", "Madonna"},
      {"", ""},
      {"Theatre", "Theatre"},
      {"Of, Course, Yes", "Course, Yes Of"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    ToggleSortName(&text);
    EXPECT_EQ(text, c.toggled) << '"' << c.text << '"';
  }
  // Toggling twice restores a name only when its spacing and article are already in the form the
  // function writes. "Smith,   John  " would come back as "Smith, John".
  for (const char* name : {"The Beatles", "Smith, John"}) {
    std::string text = name;
    ToggleSortName(&text);
    ToggleSortName(&text);
    EXPECT_EQ(text, name) << "toggled twice";
  }
}

TEST(MakeRandomHexId, GivesSixteenUpperCaseHexDigitsThatDiffer) {
  std::string first;
  std::string second;
  // The function returns the very string it was given, so a call can be used inside an expression.
  EXPECT_EQ(&MakeRandomHexId(&first), &first);
  MakeRandomHexId(&second, 12345);
  for (const std::string* id : {&first, &second}) {
    ASSERT_EQ(id->size(), 16u) << *id;
    for (char c : *id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << *id;
  }
  EXPECT_NE(first, second);
  // Every position takes many values over a few hundred ids: no byte is stuck or narrowed.
  std::set<char> seen[16];
  std::set<std::string> ids;
  // With fair digits, the chance that any of the 16 values is missing at any of the 16 positions
  // after 400 ids is about 256 * (15/16)^400, under two in a billion. The loop also draws 400 * 8
  // = 3200 bytes, so the 256-byte block is refilled many times along the way.
  for (int i = 0; i < 400; ++i) {
    std::string id;
    MakeRandomHexId(&id);
    ids.insert(id);
    for (int k = 0; k < 16; ++k) seen[k].insert(id[k]);
  }
  EXPECT_EQ(ids.size(), 400u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(seen[k].size(), 16u) << "position " << k;
}

// The system's bytes are drawn a block at a time: a forked child must not hand out the ids its
// parent still holds in its block, nor the parent those of the child.
TEST(MakeRandomHexId, AForkedChildGivesOtherIdsThanItsParent) {
  std::string before;
  MakeRandomHexId(&before);  // the parent's block now holds bytes for more ids
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it neither carries on with the remaining tests nor runs the
  // exit handlers inherited from the parent. It reports through the pipe and its exit status,
  // since a failed expectation in the child would not reach the parent's results.
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string ids;
    for (int i = 0; i < 4; ++i) {
      std::string id;
      MakeRandomHexId(&id);
      ids += id;
    }
    const bool sent = ::write(pipeEnds[1], ids.data(), ids.size()) == static_cast<ssize_t>(ids.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string childIds(64, '\0');
  std::size_t got = 0;
  // A read from a pipe may return less than asked for, so the loop collects until 64 characters
  // are in or the pipe ends. The end is seen only because the parent has closed its own writing
  // end first.
  while (got < childIds.size()) {
    const ssize_t n = ::read(pipeEnds[0], childIds.data() + got, childIds.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, childIds.size());
  // One id from before the fork, four from the parent and four from the child make nine. A set
  // drops duplicates, so any id given out twice makes it smaller.
  std::set<std::string> ids{before};
  for (int i = 0; i < 4; ++i) {
    std::string id;
    MakeRandomHexId(&id);
    ids.insert(id);
    // The child's ids arrive joined without separators; the i-th one starts at character 16 * i.
    ids.insert(childIds.substr(static_cast<std::size_t>(i) * 16, 16));
  }
  EXPECT_EQ(ids.size(), 9u) << "an id handed out in both processes";
}

TEST(MakeRandomHexId, ASourceThatFailsGivesNoIdRatherThanAGuessableOne) {
  std::string id = "left over";
  {
    // The id is cleared before the bytes are drawn, so a failing source leaves an empty string and
    // not "left over".
    apitest::RandomSourceScope none(apitest::NoRandomBytes);
    MakeRandomHexId(&id);
    EXPECT_EQ(id, "");
  }
  {
    // Each byte becomes two digits, high half first: 0xA7 gives "A7", and eight such bytes give
    // the sixteen characters expected.
    apitest::RandomSourceScope same(apitest::SameBytesEveryTime);
    MakeRandomHexId(&id);
    EXPECT_EQ(id, "A7A7A7A7A7A7A7A7") << "the source in place is the one drawn from";
  }
  MakeRandomHexId(&id);
  EXPECT_EQ(id.size(), 16u) << "the system's source is back after the scope";
  EXPECT_NE(id, "A7A7A7A7A7A7A7A7");
}

TEST(CodePages, NumbersNameCharacterSets) {
  struct Case {
    plat::UINT codePage;
    const char* charset;
  } cases[] = {
      {CP_ACP, "UTF-8"},        {CP_UTF8, "UTF-8"},     {CP_OEMCP, "UTF-8"},     {1252, "CP1252"},
      {850, "CP850"},           {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},   {20866, "KOI8-R"},
      {1200, "UTF-16LE"},       {932, "CP932"},         {20127, "ASCII"},        {4242, ""},
  };
  // 28591 to 28606 map to ISO-8859 by subtracting 28590, so 28592 gives part 2. Numbers without a
  // rule of their own get "CP" in front; 4242 becomes "CP4242", which is no known character set,
  // and so the answer is empty.
  for (const Case& c : cases) EXPECT_EQ(CodePageCharset(c.codePage), c.charset) << c.codePage;
}

TEST(CodePages, ConvertFromUtf8) {
  struct Case {
    const char* utf8;
    plat::UINT codePage;
    // A std::string and not a char pointer, because the UTF-16LE form of "A" contains a zero byte
    // that would end a C string early.
    std::string bytes;
  } cases[] = {
      {"Caf\xC3\xA9 \xE2\x82\xAC", 1252, "Caf\xE9 \x80"},
      {"Caf\xC3\xA9", 850, "Caf\x82"},
      {"\xE2\x82\xAC", 850, "?"},  // no euro in code page 850
      {"\xC4\x8D", 28592, "\xE8"},
      {"\xD0\xB6", 20866, "\xD6"},
      {"A", 1200, std::string("A\0", 2)},
      {"Caf\xC3\xA9", CP_UTF8, "Caf\xC3\xA9"},
      {"Caf\xC3\xA9", CP_ACP, "Caf\xC3\xA9"},
      {"Caf\xC3\xA9", 4242, ""},  // unknown code page
  };
  for (const Case& c : cases) {
    std::string out = "stale";
    Utf8ToCodePage(&out, c.utf8, c.codePage);
    EXPECT_EQ(out, c.bytes) << c.utf8 << " to " << c.codePage;
    out = "stale";
    // The same row goes through UTF-16 as well: both entry points must give identical bytes,
    // including the "?" for a character the code page lacks.
    WideToCodePage(&out, plat::Utf8ToUtf16(c.utf8).c_str(), c.codePage);
    EXPECT_EQ(out, c.bytes) << c.utf8 << " from UTF-16 to " << c.codePage;
  }
  std::string out = "stale";
  Utf8ToCodePage(&out, nullptr, 1252);
  EXPECT_EQ(out, "");
  out = "stale";
  WideToCodePage(&out, u"", 1252);
  EXPECT_EQ(out, "");
}

TEST(CodePages, ConvertToUtf8AndUtf16) {
  struct Case {
    const char* bytes;
    plat::UINT codePage;
    const char* utf8;
  } cases[] = {
      {"Caf\xE9", 1252, "Caf\xC3\xA9"},
      {"\x80", 1252, "\xE2\x82\xAC"},
      {"Caf\x82", 850, "Caf\xC3\xA9"},
      {"\xE8", 28592, "\xC4\x8D"},
      {"Caf\xC3\xA9", CP_UTF8, "Caf\xC3\xA9"},
      // Bytes that are not UTF-8 where UTF-8 was expected are read through the legacy code page.
      {"Caf\xE9", CP_UTF8, "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Of(CodePageToUtf8Alloc(c.bytes, c.codePage)), c.utf8) << c.bytes << " in " << c.codePage;
    EXPECT_EQ(WideOf(CodePageToWideAlloc(c.bytes, c.codePage)), plat::Utf8ToUtf16(c.utf8))
        << c.bytes << " in " << c.codePage;
  }
  // An unknown code page gives null, but so does empty or null input, so a caller can't tell these
  // cases apart by the result.
  EXPECT_EQ(CodePageToUtf8Alloc("abc", 4242), nullptr) << "unknown code page";
  EXPECT_EQ(CodePageToWideAlloc("abc", 4242), nullptr) << "unknown code page";
  EXPECT_EQ(CodePageToUtf8Alloc("", 1252), nullptr);
  EXPECT_EQ(CodePageToWideAlloc(nullptr, 1252), nullptr);
}

TEST(CodePages, Utf8AndUtf16AllocCopies) {
  // The last character lies above U+FFFF: it takes four bytes in UTF-8 and a surrogate pair in
  // UTF-16, so both directions are tried beyond single units.
  EXPECT_EQ(WideOf(Utf8ToWideAlloc("Zo\xC3\xAB \xF0\x9F\x8E\xB5")), u"Zo\u00EB \U0001F3B5");
  EXPECT_EQ(Utf8Of(WideToUtf8Alloc(u"Zo\u00EB \U0001F3B5")), "Zo\xC3\xAB \xF0\x9F\x8E\xB5");
  EXPECT_EQ(Utf8ToWideAlloc(""), nullptr);
  EXPECT_EQ(Utf8ToWideAlloc(nullptr), nullptr);
  EXPECT_EQ(WideToUtf8Alloc(u""), nullptr);
  EXPECT_EQ(WideToUtf8Alloc(nullptr), nullptr);
}

}  // namespace
