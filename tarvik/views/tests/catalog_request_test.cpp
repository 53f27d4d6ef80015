// The "tarvik:" address language: request kinds, every malformed form, the texts a request
// carries, link escaping, id lists and the URL-information answers of the protocol.
#include "views/catalog_request.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/field_codes.h"
#include "plat/com/oleauto.h"

namespace tarvik {
namespace {

using plat::DWORD;
using plat::HRESULT;

// Gathers everything one parse gives back, so a table test can compare it field by field. The
// result starts as E_FAIL, which none of the tables expects, so it has to be set by the parser.
struct Parsed {
  HRESULT hr = plat::E_FAIL;
  CatalogRequestKind kind = ReqInvalid;
  std::string path;
  std::vector<DWORD> ids;
  DWORD extra = 0;
  CatalogRequest request;
};

// The id array is not initialised here, so the loop relies on the parser to write a zero after the
// last id, and to put one in the first place when it fails. The second bound keeps the loop inside
// the array.
Parsed Parse(std::string_view url) {
  Parsed p;
  DWORD ids[kMaxRequestIds];
  p.hr = ParseCatalogUrl(url, &p.kind, &p.path, ids, &p.extra, &p.request);
  for (int i = 0; i < kMaxRequestIds && ids[i] != 0; ++i) p.ids.push_back(ids[i]);
  return p;
}

// Builds "00000001,00000002" and so on. The ids are hexadecimal, so the 32nd is 00000020. A piece
// needs at most a comma, eight digits and the terminator, ten characters of the sixteen.
std::string ManyIds(int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%s%08x", i > 1 ? "," : "", i);
    list += id;
  }
  return list;
}

// The parsed counterpart of ManyIds. It counts from 1 because 0 ends an id list and is refused as
// an id.
std::vector<DWORD> Range(DWORD count) {
  std::vector<DWORD> ids;
  for (DWORD i = 1; i <= count; ++i) ids.push_back(i);
  return ids;
}

TEST(CatalogUrlTest, EachKeySetNamesItsRequestKind) {
  // What extra means depends on the kind. For track pages it is the zero-based track, so
  // track=1024 gives 1023; for covers and photos it is 1 when the full size is asked for; for the
  // other kinds listed it stays 0. The order of the keys does not matter: quickview may come
  // before or after disc.
  const struct {
    const char* what;
    std::string query;
    CatalogRequestKind kind;
    std::vector<DWORD> ids;
    DWORD extra;
  } cases[] = {
      {"no query is the start page", "", ReqStartPage, {}, 0},
      {"home alone is the start page", "?home=1", ReqStartPage, {}, 0},
      {"one disc is an album page", "?disc=0A1B2C3D", ReqAlbumPage, {0x0A1B2C3D}, 0},
      {"two discs are one album page", "?disc=0A1B2C3D,00000012", ReqAlbumPage, {0x0A1B2C3D, 0x12}, 0},
      {"cd is another name of disc", "?cd=0a1b2c3d", ReqAlbumPage, {0x0A1B2C3D}, 0},
      {"keys match without regard to case", "?DiSc=0a1b2c3d&PARTIAL=1", ReqAlbumPage, {0x0A1B2C3D}, 0},
      {"thirty-two ids are allowed", "?disc=" + ManyIds(32), ReqAlbumPage, Range(32), 0},
      {"a repeated id key keeps the later list", "?disc=0a1b2c3d&disc=00000012", ReqAlbumPage, {0x12}, 0},
      {"quickview of one disc", "?disc=0a1b2c3d&quickview=1", ReqAlbumQuickView, {0x0A1B2C3D}, 0},
      {"quickview of a set", "?quickview=&disc=00000001,00000002", ReqAlbumQuickView, {1, 2}, 0},
      {"track 1 is index 0", "?disc=0a1b2c3d&track=1", ReqTrackPage, {0x0A1B2C3D}, 0},
      {"track 1024 is the last", "?disc=0a1b2c3d&track=1024", ReqTrackPage, {0x0A1B2C3D}, 1023},
      {"track quickview", "?track=3&quickview=1&disc=0a1b2c3d", ReqTrackQuickView, {0x0A1B2C3D}, 2},
      {"a cover with sizes", "?disc=0a1b2c3d&cover=1&w=5000&h=90", ReqCoverImage, {0x0A1B2C3D}, 0},
      {"a full-size cover", "?disc=0a1b2c3d&cover=1&w=50&full=1", ReqCoverImage, {0x0A1B2C3D}, 1},
      {"a band photo", "?photo=0000abcd&w=100", ReqBandPhoto, {0xABCD}, 0},
      {"a full-size band photo", "?photo=0000abcd&full=1", ReqBandPhoto, {0xABCD}, 1},
      {"field terms and a term", "?_artistsort=Kestrel&term=Kestrel", ReqQueryPage, {}, 0},
      {"an overview term alone", "?artist_ovw=66", ReqQueryPage, {}, 0},
      {"a term alone", "?term=Entire+Collection", ReqQueryPage, {}, 0},
      {"an album search", "?search=3", ReqAlbumSearch, {}, 0},
      {"an album search with a term", "?search=1&term=blue", ReqAlbumSearch, {}, 0},
      {"a track search", "?trksearch=2&term=x", ReqTrackSearch, {}, 0},
      {"a report", "?report=genre", ReqReportPage, {}, 0},
      {"a report field matches without case", "?report=GENRE", ReqReportPage, {}, 0},
      {"a report chart", "?report=genre&image=1", ReqReportChart, {}, 0},
      {"the style sheet", "?css=1", ReqStyleSheet, {}, 0},
      {"an artist page", "?artistinfo=Kestrel", ReqArtistPage, {}, 0},
      {"a composer page", "?composerinfo=Bach", ReqComposerPage, {}, 0},
      {"a resource image", "?res=fullstar&bgcolor=%23FFEEDD", ReqResourceImage, {}, 0},
      {"a fragment is not part of the request", "?disc=0a1b2c3d#tracks", ReqAlbumPage, {0x0A1B2C3D}, 0},
  };
  for (const auto& c : cases) {
    // The path is the same for every query, so it must come back unchanged whatever keys, sizes or
    // fragment follow it.
    const Parsed p = Parse("tarvik:/music/a.tkb" + c.query);
    EXPECT_EQ(p.hr, plat::S_OK) << c.what;
    EXPECT_EQ(p.kind, c.kind) << c.what;
    EXPECT_EQ(p.path, "/music/a.tkb") << c.what;
    EXPECT_EQ(p.ids, c.ids) << c.what;
    EXPECT_EQ(p.extra, c.extra) << c.what;
  }
}

// The codes tell how far parsing got. An address without the exact prefix is left to the default
// action. A bad path or a broken split into key=value pairs is an invalid URL. A well-formed query
// with an unknown key, a bad value or a mix of keys that names no kind is an invalid request.
TEST(CatalogUrlTest, MalformedUrlsGiveTheirErrorAndNoRequest) {
  const std::string longPath = "tarvik:/" + std::string(kMaxCatalogPath + 10, 'a');
  // One character more than a request text may hold. It is refused and not shortened, unlike
  // surplus field terms, which are dropped quietly.
  const std::string longTerm = "tarvik:/m.tkb?term=" + std::string(kMaxRequestText + 1, 'x');
  // Two cases are easy to misread. %30 stands for the digit 0, so the encoded id would be valid
  // once decoded; ids are therefore checked in their raw form. And a repeated disc key is accepted
  // when both lists hold one id, but a single id followed by a set is refused.
  const struct {
    const char* what;
    std::string url;
    HRESULT hr;
  } cases[] = {
      {"an empty URL", "", plat::E_INVALIDARG},
      {"another scheme", "http://example.com/a.tkb", INET_E_DEFAULT_ACTION},
      {"the prefix in another case", "Tarvik:/m.tkb", INET_E_DEFAULT_ACTION},
      {"half a prefix", "tarvik", INET_E_DEFAULT_ACTION},
      {"nothing after the prefix", "tarvik:", INET_E_INVALID_URL},
      {"only a fragment after the prefix", "tarvik:#top", INET_E_INVALID_URL},
      {"no path before the query", "tarvik:?home=1", INET_E_INVALID_URL},
      {"a path longer than the limit", longPath, INET_E_INVALID_URL},
      {"a path with a NUL byte", "tarvik:/m%00.tkb", INET_E_INVALID_URL},
      {"a key without =", "tarvik:/m.tkb?home", INET_E_INVALID_URL},
      {"an empty query", "tarvik:/m.tkb?", INET_E_INVALID_URL},
      {"a trailing &", "tarvik:/m.tkb?home=1&", INET_E_INVALID_URL},
      {"two & in a row", "tarvik:/m.tkb?disc=0a1b2c3d&&partial=1", INET_E_INVALID_URL},
      {"an id of seven digits", "tarvik:/m.tkb?disc=0A1B2C3", INET_E_INVALID_REQUEST},
      {"an id of nine digits", "tarvik:/m.tkb?disc=0A1B2C3D4", INET_E_INVALID_REQUEST},
      {"ids separated by a semicolon", "tarvik:/m.tkb?disc=0A1B2C3D;00000012", INET_E_INVALID_REQUEST},
      {"a trailing comma", "tarvik:/m.tkb?disc=0A1B2C3D,", INET_E_INVALID_REQUEST},
      {"a leading comma", "tarvik:/m.tkb?disc=,0A1B2C3D", INET_E_INVALID_REQUEST},
      {"a digit that is not hex", "tarvik:/m.tkb?disc=0a1b2c3g", INET_E_INVALID_REQUEST},
      {"an encoded id", "tarvik:/m.tkb?disc=%30a1b2c3d", INET_E_INVALID_REQUEST},
      {"an empty id list", "tarvik:/m.tkb?disc=", INET_E_INVALID_REQUEST},
      {"the id 0", "tarvik:/m.tkb?disc=00000000", INET_E_INVALID_REQUEST},
      {"a 33rd id", "tarvik:/m.tkb?disc=" + ManyIds(33), INET_E_INVALID_REQUEST},
      {"a photo with two ids", "tarvik:/m.tkb?photo=00000001,00000002", INET_E_INVALID_REQUEST},
      {"track 0", "tarvik:/m.tkb?disc=0a1b2c3d&track=0", INET_E_INVALID_REQUEST},
      {"track 1025", "tarvik:/m.tkb?disc=0a1b2c3d&track=1025", INET_E_INVALID_REQUEST},
      {"a negative track", "tarvik:/m.tkb?disc=0a1b2c3d&track=-1", INET_E_INVALID_REQUEST},
      {"a track with letters", "tarvik:/m.tkb?disc=0a1b2c3d&track=1x", INET_E_INVALID_REQUEST},
      {"an empty track", "tarvik:/m.tkb?disc=0a1b2c3d&track=", INET_E_INVALID_REQUEST},
      {"a huge track", "tarvik:/m.tkb?disc=0a1b2c3d&track=99999999999", INET_E_INVALID_REQUEST},
      {"a track of a set", "tarvik:/m.tkb?disc=00000001,00000002&track=1", INET_E_INVALID_REQUEST},
      {"a cover of a set", "tarvik:/m.tkb?disc=00000001,00000002&cover=1", INET_E_INVALID_REQUEST},
      {"an unknown key", "tarvik:/m.tkb?foo=1", INET_E_INVALID_REQUEST},
      {"an unknown field after _", "tarvik:/m.tkb?_foo=1", INET_E_INVALID_REQUEST},
      {"a suffix other than _ovw", "tarvik:/m.tkb?artist_xyz=1", INET_E_INVALID_REQUEST},
      {"a second suffix", "tarvik:/m.tkb?artist_ovw_x=1", INET_E_INVALID_REQUEST},
      {"two leading underscores", "tarvik:/m.tkb?__artist=1", INET_E_INVALID_REQUEST},
      {"a report of no field", "tarvik:/m.tkb?report=nosuch", INET_E_INVALID_REQUEST},
      {"a report without a field", "tarvik:/m.tkb?report=", INET_E_INVALID_REQUEST},
      {"home with a disc", "tarvik:/m.tkb?home=1&disc=0a1b2c3d", INET_E_INVALID_REQUEST},
      {"one and several ids", "tarvik:/m.tkb?disc=0a1b2c3d&disc=00000001,00000002", INET_E_INVALID_REQUEST},
      {"a resource with a term", "tarvik:/m.tkb?res=fullstar&term=x", INET_E_INVALID_REQUEST},
      {"a search with a field term", "tarvik:/m.tkb?search=1&artist=x", INET_E_INVALID_REQUEST},
      {"sizes alone", "tarvik:/m.tkb?w=10&h=10", INET_E_INVALID_REQUEST},
      {"a flag alone", "tarvik:/m.tkb?partial=1", INET_E_INVALID_REQUEST},
      {"a term longer than its field", longTerm, INET_E_INVALID_REQUEST},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.url);
    EXPECT_EQ(p.hr, c.hr) << c.what;
    // A caller must not find half a request after an error, even where the path or the first keys
    // were fine. Parse starts from an empty result each time; a request record used twice is
    // covered by a test of its own further down.
    EXPECT_EQ(p.kind, ReqInvalid) << c.what;
    EXPECT_TRUE(p.path.empty()) << c.what;
    EXPECT_TRUE(p.ids.empty()) << c.what;
    EXPECT_TRUE(p.request.termText.empty() && p.request.terms.empty()) << c.what;
  }
}

// The wide form takes UTF-16 units but treats each as one byte of the URL, so a unit above 0xFF
// has no place in it. The request record is optional and null in these calls.
TEST(CatalogUrlTest, NullAndWideOnlyUrlsAreRefused) {
  CatalogRequestKind kind;
  std::string path;
  DWORD ids[kMaxRequestIds];
  DWORD extra;
  // The cast picks the wide overload explicitly.
  EXPECT_EQ(ParseCatalogUrl(static_cast<const plat::WCHAR*>(nullptr), &kind, &path, ids, &extra, nullptr),
            plat::E_INVALIDARG);
  // U+0100 is the first unit that no longer fits in a byte. It is refused in the path just as the
  // euro sign is in a value.
  EXPECT_EQ(ParseCatalogUrl(u"tarvik:/m\u0100.tkb", &kind, &path, ids, &extra, nullptr), INET_E_INVALID_URL);
  EXPECT_EQ(ParseCatalogUrl(u"tarvik:/m.tkb?term=\u20AC", &kind, &path, ids, &extra, nullptr), INET_E_INVALID_URL);
  // A Latin-1 unit is one byte of the URL, as every unit up to 0xFF is.
  EXPECT_EQ(ParseCatalogUrl(u"tarvik:/m.tkb?term=\u00E9", &kind, &path, ids, &extra, nullptr), plat::S_OK);
}

TEST(CatalogUrlTest, PathsAreDecodedAndMadeAbsolute) {
  // A relative path is resolved against the working directory of the process, so the expected
  // value has to be read at run time.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Decoding comes before the path is tidied. A plus sign becomes a space in the path too, and %2F
  // counts as a real separator. Dot segments and doubled slashes are then removed, and ".." at the
  // root stays there: /../../c.tkb gives /c.tkb.
  const struct {
    const char* url;
    std::string path;
  } cases[] = {
      {"tarvik:/music/My%20CDs.tkb", "/music/My CDs.tkb"},
      {"tarvik:/home/j%C3%B6rg/m+n.tkb", "/home/j\xC3\xB6rg/m n.tkb"},
      {"tarvik:x.tkb?home=1", std::string(cwd) + "/x.tkb"},
      {"tarvik:/a/./b/../c.tkb", "/a/c.tkb"},
      {"tarvik:/../../c.tkb", "/c.tkb"},
      {"tarvik://a//b.tkb", "/a/b.tkb"},
      {"tarvik:/a%2Fb.tkb", "/a/b.tkb"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.url);
    EXPECT_EQ(p.hr, plat::S_OK) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
  }
}

TEST(CatalogUrlTest, RequestsCarryTheirTextsTermsAndSizes) {
  Parsed p = Parse("tarvik:/m.tkb?_artistsort=Kestrel&term=Kestrel");
  ASSERT_EQ(p.request.terms.size(), 1u);
  EXPECT_EQ(p.request.terms[0].fieldCode, kFieldArtistSort);
  // The underscore is kept as a flag, and the field is found by the name after it. The term
  // carries a text here, so its number stays at -1.
  EXPECT_EQ(p.request.terms[0].flags, kTermLeadingUnderscore);
  EXPECT_TRUE(p.request.terms[0].hasText);
  EXPECT_EQ(p.request.terms[0].text, "Kestrel");
  EXPECT_EQ(p.request.terms[0].number, -1);
  EXPECT_EQ(p.request.termText, "Kestrel");

  // An overview term is the opposite case: its value is read as a number and it has no text. With
  // no text in any term, the request's own term text stays empty.
  p = Parse("tarvik:/m.tkb?artist_ovw=66");
  ASSERT_EQ(p.request.terms.size(), 1u);
  EXPECT_EQ(p.request.terms[0].flags, kTermOverview);
  EXPECT_FALSE(p.request.terms[0].hasText);
  EXPECT_EQ(p.request.terms[0].number, 66);
  EXPECT_EQ(p.request.termText, "");

  // The query is split at & before values are decoded, so %26 ends up inside the genre and does
  // not start a new key. No term key is given, so the first field text, the year, fills the
  // request's term text.
  p = Parse("tarvik:/m.tkb?year=1999&genre=Rock+%26+Roll%21");
  ASSERT_EQ(p.request.terms.size(), 2u);
  EXPECT_EQ(p.request.terms[1].text, "Rock & Roll!");
  EXPECT_EQ(p.request.termText, "1999") << "the first field term with a text";

  // The reported field arrives as a term without text; only its code matters.
  p = Parse("tarvik:/m.tkb?report=genre&image=1");
  ASSERT_EQ(p.request.terms.size(), 1u);
  EXPECT_EQ(p.request.terms[0].fieldCode, kFieldGenre);
  EXPECT_FALSE(p.request.terms[0].hasText);

  // A resource request uses the two general texts for its own purposes: the name holds the
  // resource and the term text holds the background colour.
  p = Parse("tarvik:/m.tkb?res=fullstar&bgcolor=%23FFEEDD");
  EXPECT_EQ(p.request.nameText, "fullstar");
  EXPECT_EQ(p.request.termText, "#FFEEDD");

  // A size out of range is not an error. 5000 counts as not given, while the valid height next to
  // it is kept.
  p = Parse("tarvik:/m.tkb?disc=0a1b2c3d&cover=1&w=5000&h=90");
  EXPECT_EQ(p.request.width, kPictureEdgeUnset);
  EXPECT_EQ(p.request.height, 90u);
  // The full size overrides the given sizes, so both are set to 0, a different value from the
  // unset mark of an ignored size.
  p = Parse("tarvik:/m.tkb?disc=0a1b2c3d&cover=1&w=5000&h=90&full=1");
  EXPECT_EQ(p.extra, 1u);
  EXPECT_EQ(p.request.width, 0u);
  EXPECT_EQ(p.request.height, 0u);
  // These are the two edges of the range: 0 counts as unset, and 4096 is still accepted.
  p = Parse("tarvik:/m.tkb?photo=0a1b2c3d&w=0&h=4096");
  EXPECT_EQ(p.request.width, kPictureEdgeUnset);
  EXPECT_EQ(p.request.height, 4096u);
  p = Parse("tarvik:/m.tkb?disc=0a1b2c3d&w=10");  // a size outside the picture kinds names no kind
  EXPECT_EQ(p.hr, INET_E_INVALID_REQUEST);

  // The partial key does not change the kind of request, only this flag.
  EXPECT_EQ(Parse("tarvik:/m.tkb?disc=0a1b2c3d&partial=1").request.setFlag, 1u);
  EXPECT_EQ(Parse("tarvik:/m.tkb?disc=0a1b2c3d").request.setFlag, 0u);
  // The search number is read from the leading digits and the rest is ignored, whereas a track
  // such as 1x makes the whole request fail.
  EXPECT_EQ(Parse("tarvik:/m.tkb?search=12abc").request.searchNumber, 12);
  EXPECT_EQ(Parse("tarvik:/m.tkb?artistinfo=A%20%3Cb%3E").request.nameText, "A <b>");
}

TEST(CatalogUrlTest, TermsBeyondTheLimitAreDroppedWithoutAnError) {
  std::string url = "tarvik:/m.tkb?";
  // The first term goes without a separator because an empty piece between ? and & would make the
  // URL invalid.
  for (int i = 0; i < kMaxRequestTerms + 5; ++i) url += (i ? "&title=t" : "title=t") + std::to_string(i);
  const Parsed p = Parse(url);
  EXPECT_EQ(p.hr, plat::S_OK);
  EXPECT_EQ(p.kind, ReqQueryPage);
  ASSERT_EQ(p.request.terms.size(), static_cast<std::size_t>(kMaxRequestTerms));
  // The terms kept are the first ones, t0 to t127, so the limit is 128. The five after them are
  // dropped, and the request stays a query page.
  EXPECT_EQ(p.request.terms.back().text, "t127");
}

TEST(CatalogUrlTest, AFailedParseClearsTheRequestOfAnEarlierOne) {
  CatalogRequest request;
  CatalogRequestKind kind;
  std::string path;
  DWORD ids[kMaxRequestIds];
  DWORD extra;
  ASSERT_EQ(ParseCatalogUrl("tarvik:/m.tkb?title=a&term=b", &kind, &path, ids, &extra, &request), plat::S_OK);
  // Makes sure there is something to clear; otherwise the checks after the failing call would
  // prove nothing.
  ASSERT_FALSE(request.terms.empty());
  // The first key of this URL is valid and the error comes with the second, so a term already
  // collected from the failing URL must not stay behind either.
  EXPECT_EQ(ParseCatalogUrl("tarvik:/m.tkb?title=a&bogus=1", &kind, &path, ids, &extra, &request),
            INET_E_INVALID_REQUEST);
  EXPECT_TRUE(request.terms.empty());
  EXPECT_TRUE(request.termText.empty());
  // Without a record the kind, path and ids still come back.
  ASSERT_EQ(ParseCatalogUrl("tarvik:/m.tkb?disc=00000002&track=3", &kind, &path, ids, &extra, nullptr), plat::S_OK);
  EXPECT_EQ(kind, ReqTrackPage);
  EXPECT_EQ(ids[0], 2u);
  // The zero after the only id is the end mark that readers of the array depend on.
  EXPECT_EQ(ids[1], 0u);
  EXPECT_EQ(extra, 2u);
}

TEST(CatalogUrlTest, BuiltUrlsEscapeThePathAndParseBackToIt) {
  // Slashes, backslashes and the colon stay readable in a path, while a space and & are escaped.
  EXPECT_EQ(BuildCatalogUrl("/My Music/a&b.tkb"), "tarvik:/My%20Music/a%26b.tkb");
  EXPECT_EQ(BuildCatalogUrl("C:\\My Music\\a&b.tkb"), "tarvik:C:\\My%20Music\\a%26b.tkb");
  // Each character here would change the meaning of the address if left as it is: ? and # end the
  // path, % starts an escape, and + would be decoded to a space. Quotes and angle brackets would
  // disturb an HTML attribute that holds the link.
  const std::string hostile[] = {"/music/a b?c#d&e%f+g.tkb", "/m\xC3\xBCsik/\xE2\x82\xAC.tkb", "/a'b\"c<d>.tkb"};
  for (const std::string& path : hostile) {
    const std::string url = BuildCatalogUrl(path);
    EXPECT_EQ(url.find_first_of(" ?#&\"'<>"), std::string::npos) << url;
    // A query is added so that the path also has to end in the right place before it is decoded
    // and compared.
    const Parsed p = Parse(url + "?disc=00000001");
    EXPECT_EQ(p.hr, plat::S_OK) << url;
    EXPECT_EQ(p.path, path) << url;
  }
}

TEST(CatalogUrlTest, ValuesAreEscapedAndDecoded) {
  // A value is escaped more strictly than a path: both kinds of slash are encoded here, which
  // BuildCatalogUrl leaves alone.
  EXPECT_EQ(EscapeUrlValue("a/b\\c d-_.:"), "a%2Fb%5Cc%20d-_.:");
  EXPECT_EQ(EscapeUrlValue("\xC3\xA9&='\""), "%C3%A9%26%3D%27%22");
  std::string out;
  // Hex digits count in either case, so both escapes give J, and the plus becomes a space. An
  // escape with wrong digits, or one cut off by the end of the text, is copied as it stands and is
  // no error.
  DecodeUrlText(&out, "%4a%4A+%zz%4");
  EXPECT_EQ(out, "JJ %zz%4");
  // The output string still holds the previous result, so this also shows that decoding replaces
  // the text and does not append to it.
  DecodeUrlText(&out, "%");
  EXPECT_EQ(out, "%");
  for (const std::string text : {"a b&c=d?e#f%g+h", "\x01\xFF/\\"}) {
    // The first text contains both % and +, the two characters that decoding would change if they
    // had not been escaped.
    DecodeUrlText(&out, EscapeUrlValue(text));
    EXPECT_EQ(out, text);
  }
}

TEST(CatalogUrlTest, FieldKeysCoverTheQueryVocabulary) {
  // The count and the two ends pin the table down. Adding, removing or moving a key at either end
  // has to be matched here.
  EXPECT_EQ(UrlFieldKeys().size(), 57u);
  EXPECT_EQ(UrlFieldKeys().front().key, std::string("title"));
  EXPECT_EQ(UrlFieldKeys().back().key, std::string("chorus"));
  ASSERT_NE(FindUrlFieldKey("ComposerSort"), nullptr);
  EXPECT_EQ(FindUrlFieldKey("ComposerSort")->fieldCode, kFieldComposerSort);
  // The numbered custom fields carry their number negated in the label, so custom7 gives -7.
  EXPECT_EQ(FindUrlFieldKey("custom7")->label, -7);
  EXPECT_EQ(FindUrlFieldKey("nosuch"), nullptr);
  EXPECT_STREQ(FindUrlFieldKeyByCode(kFieldGenre)->key, "genre");
  // Code 0 belongs to no field, so the reverse lookup must answer null and not some entry.
  EXPECT_EQ(FindUrlFieldKeyByCode(0), nullptr);
}

// The smart pointer owns the list. A test that hands the list to IntersectIdLists has to release
// it first.
IdListPtr List(std::initializer_list<DWORD> ids) { return MakeIdList(std::vector<DWORD>(ids)); }
// Also called with null for an empty result. That works because a null list has length 0, which
// makes the range empty.
std::vector<DWORD> Ids(const DWORD* list) { return std::vector<DWORD>(list, list + IdListLength(list)); }

TEST(IdListTest, IntersectionKeepsTheFirstListsOrder) {
  // The closing zero is needed only when the count is -1; otherwise the count decides how much is
  // read. With a count of 1 only the 9 is allowed, so {5, 9} is reduced to {9}.
  const DWORD allowed[] = {9, 3, 5, 0};
  const struct {
    const char* what;
    std::initializer_list<DWORD> list;
    int allowedCount;
    std::vector<DWORD> kept;  // empty: the list is freed and null comes back
  } cases[] = {
      {"the common ids in the list's order", {5, 4, 3, 2}, 3, {5, 3}},
      {"a 0-terminated allowed list", {1, 9, 9}, -1, {9, 9}},
      {"nothing in common", {1, 2}, 3, {}},
      {"no allowed ids", {9}, 0, {}},
      {"an empty list", {}, 3, {}},
      {"a count shorter than the allowed list", {5, 9}, 1, {9}},
  };
  for (const auto& c : cases) {
    // The function takes over the list, which is why the pointer is released here. What comes back
    // belongs to the caller. Repeated ids in the list are kept, so {1, 9, 9} gives {9, 9}.
    DWORD* result = IntersectIdLists(List(c.list).release(), allowed, c.allowedCount);
    EXPECT_EQ(Ids(result), c.kept) << c.what;
    EXPECT_EQ(result == nullptr, c.kept.empty()) << c.what;
    // The result is null in several cases, which CoTaskMemFree accepts.
    plat::CoTaskMemFree(result);
  }
  EXPECT_EQ(IntersectIdLists(nullptr, allowed, 3), nullptr);
  // A null allowed list permits nothing, so the answer is the same as for an empty one. The list
  // is given up to the function in this call too.
  EXPECT_EQ(IntersectIdLists(List({9}).release(), nullptr, 3), nullptr);
}

TEST(IdListTest, ContainsAndCopies) {
  const IdListPtr list = List({7, 8});
  EXPECT_TRUE(IdListContains(8, list.get()));
  EXPECT_FALSE(IdListContains(9, list.get()));
  // Neither the null list nor the 0, which is only the end mark, may count as a match.
  EXPECT_FALSE(IdListContains(0, nullptr));
  EXPECT_EQ(Ids(CopyIdList(list.get()).get()), (std::vector<DWORD>{7, 8}));
  EXPECT_EQ(CopyIdList(nullptr), nullptr);
}

std::u16string Answer(const char16_t* url, DWORD action, DWORD size, HRESULT* hr, DWORD* needed) {
  // The buffer is filled with # and has one unit more than the function is told about. The text is
  // then read up to the first zero, so an answer without a terminator would show # signs at its
  // end.
  std::u16string buffer(size + 1, u'#');
  *hr = CatalogParseUrl(url, action, buffer.data(), size, needed);
  return std::u16string(buffer.c_str());
}

TEST(UrlInfoTest, ParseUrlAnswersByAction) {
  const char16_t* url = u"tarvik:/music/My%20CDs.tkb?disc=0a1b2c3d";
  // Canonicalizing and encoding return the URL untouched. The two security actions answer with a
  // file URL of the catalog, still escaped and without the query, while the path action gives the
  // decoded file name.
  const struct {
    DWORD action;
    std::u16string text;
  } cases[] = {
      {plat::PARSE_CANONICALIZE, url},
      {plat::PARSE_ENCODE, url},
      {plat::PARSE_SECURITY_URL, u"file:///music/My%20CDs.tkb"},
      {plat::PARSE_SECURITY_DOMAIN, u"file:///music/My%20CDs.tkb"},
      {plat::PARSE_PATH_FROM_URL, u"/music/My CDs.tkb"},
      {plat::PARSE_SCHEMA, u"tarvik"},
  };
  for (const auto& c : cases) {
    HRESULT hr;
    DWORD needed = 0;
    EXPECT_EQ(Answer(url, c.action, 200, &hr, &needed), c.text) << c.action;
    EXPECT_EQ(hr, plat::S_OK) << c.action;
    // The needed size includes the terminator, so "tarvik" asks for 7.
    EXPECT_EQ(needed, c.text.size() + 1) << c.action;
  }
  HRESULT hr;
  DWORD needed = 0;
  Answer(url, plat::PARSE_FRIENDLY, 200, &hr, &needed);
  EXPECT_EQ(hr, INET_E_DEFAULT_ACTION);
  // An address that is broken as a URL is answered with the default action here, although parsing
  // it directly gives INET_E_INVALID_URL. An unknown key, in contrast, keeps its own error code.
  Answer(u"tarvik:", plat::PARSE_SCHEMA, 200, &hr, &needed);
  EXPECT_EQ(hr, INET_E_DEFAULT_ACTION);
  Answer(u"tarvik:/m.tkb?bogus=1", plat::PARSE_SCHEMA, 200, &hr, &needed);
  EXPECT_EQ(hr, INET_E_INVALID_REQUEST);
  // Too small: cut with a terminator, the buffer size as the need, and still S_OK.
  EXPECT_EQ(Answer(url, plat::PARSE_SCHEMA, 4, &hr, &needed), u"tar");
  EXPECT_EQ(hr, plat::S_OK);
  EXPECT_EQ(needed, 4u);
  // A null buffer is accepted together with size 0, so a caller may ask for the size alone.
  EXPECT_EQ(CatalogParseUrl(url, plat::PARSE_SCHEMA, nullptr, 0, &needed), plat::S_OK);
}

TEST(UrlInfoTest, CombineUrlJoinsOnlyFragments) {
  // Only a relative part that starts with # is handled. An existing fragment is cut off before the
  // new one is added, but a lone # leaves the base as it was, with its old fragment.
  const struct {
    const char* what;
    const char16_t* base;
    const char16_t* relative;
    HRESULT hr;
    std::u16string result;
  } cases[] = {
      {"a fragment replaces the base's", u"tarvik:/m.tkb?disc=00000001#top", u"#tracks", plat::S_OK,
       u"tarvik:/m.tkb?disc=00000001#tracks"},
      {"a fragment is appended", u"tarvik:/m.tkb", u"#a", plat::S_OK, u"tarvik:/m.tkb#a"},
      {"a lone # keeps the base", u"tarvik:/m.tkb#top", u"#", plat::S_OK, u"tarvik:/m.tkb#top"},
      {"a query is not combined here", u"tarvik:/m.tkb", u"?disc=00000001", INET_E_DEFAULT_ACTION, u""},
      {"no relative URL", u"tarvik:/m.tkb", nullptr, INET_E_DEFAULT_ACTION, u""},
  };
  for (const auto& c : cases) {
    // The buffer starts zeroed, so in the refused cases the empty expected text also shows that
    // nothing was written into it.
    plat::WCHAR buffer[64] = {};
    DWORD size = 0;
    EXPECT_EQ(CatalogCombineUrl(c.base, c.relative, buffer, 64, &size), c.hr) << c.what;
    EXPECT_EQ(std::u16string(buffer), c.result) << c.what;
    // The size is compared only after success, where it counts the terminator as well.
    if (c.hr == plat::S_OK) {
      EXPECT_EQ(size, c.result.size() + 1) << c.what;
    }
  }
  plat::WCHAR small[5];
  // Five units hold "tarv" and the terminator. A result that does not fit is cut and still
  // reported as success, and the size pointer may be null.
  EXPECT_EQ(CatalogCombineUrl(u"tarvik:/m.tkb", u"#a", small, 5, nullptr), plat::S_OK);
  EXPECT_EQ(std::u16string(small), u"tarv");
  // With no room even for a terminator the call is declined instead.
  EXPECT_EQ(CatalogCombineUrl(u"tarvik:/m.tkb", u"#a", small, 0, nullptr), INET_E_DEFAULT_ACTION);
}

TEST(UrlInfoTest, CompareAndQueryInfo) {
  // Case is ignored over the whole address, the file path included, so two catalogs whose names
  // differ only in case compare as equal.
  EXPECT_EQ(CatalogCompareUrl(u"tarvik:/M.tkb?DISC=0A", u"TARVIK:/m.TKB?disc=0a"), plat::S_OK);
  EXPECT_EQ(CatalogCompareUrl(u"tarvik:/m.tkb", u"tarvik:/n.tkb"), plat::S_FALSE);
  DWORD value = 99;
  DWORD size = 0;
  EXPECT_EQ(CatalogQueryInfo(plat::QUERY_CAN_NAVIGATE, &value, 4, &size), plat::S_OK);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(CatalogQueryInfo(plat::QUERY_USES_NETWORK, &value, 4, &size), plat::S_OK);
  EXPECT_EQ(value, 0u);
  // Reset to a value the function does not give, so that the next check can tell an untouched
  // variable from a written one.
  value = 99;
  // Three bytes cannot hold the answer. The call then returns S_FALSE and leaves the variable
  // alone, without writing part of it.
  EXPECT_EQ(CatalogQueryInfo(plat::QUERY_CAN_NAVIGATE, &value, 3, &size), plat::S_FALSE);
  EXPECT_EQ(value, 99u);
  // The size pointer is required here, unlike in CatalogCombineUrl.
  EXPECT_EQ(CatalogQueryInfo(plat::QUERY_CAN_NAVIGATE, &value, 4, nullptr), plat::E_INVALIDARG);
  EXPECT_EQ(CatalogQueryInfo(plat::QUERY_CONTENT_TYPE, &value, 4, &size), INET_E_DEFAULT_ACTION);
}

}  // namespace
}  // namespace tarvik
