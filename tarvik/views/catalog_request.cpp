/*
 * Splits a catalog URL into a database path and a query, and judges from the set of query keys
 * which page, image or search is wanted. ParseCatalogUrl clears the outputs, narrows the text to
 * bytes and calls ParseNarrowUrl, which decodes the path and feeds each piece between '&' signs to
 * ParsePiece. The pieces collect their findings in one ParseState, and KindOfKeys settles the kind
 * after the last of them. CatalogParseUrl answers URL questions on top of this parser; the
 * remaining functions escape and decode URL text, combine and compare URLs, and handle id lists
 * that end in 0.
 */
#include "views/catalog_request.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/field_codes.h"
#include "plat/text/ascii.h"
#include "plat/text/text.h"

namespace tarvik {

using plat::BOOL;
using plat::DWORD;
using plat::HRESULT;

using plat::WCHAR;

namespace {

// The field names a query may use. A name must not contain an underscore, because ParseFieldTerm
// cuts the key there, and must not equal a key that ParsePiece tests first, such as "track" or
// "cover", or its row would not be reached from a query.
constexpr UrlFieldKey kUrlFieldKeys[] = {
    {"title", 0x062B99E2, 5329},         {"artist", 0x9FEFA437, 5330},       {"artistsort", 0x880604FF, 5643},
    {"year", 0xE8BE72B2, 5331},          {"kind", 0xCFF4B037, 5332},         {"categ", 0x1600323E, 5333},
    {"genre", 0xAD003362, 5334},         {"format", 0xAB621BC9, 5335},       {"label", 0x05962560, 5337},
    {"engineer", 0xB931EE0D, 5343},      {"producer", 0x26419F64, 5344},     {"conductor", 0xF2645351, 5345},
    {"soloist", 0xFFEF52CD, 5346},       {"orchestra", 0xE67A628B, 5347},    {"performer", 0xDA528B72, 5013},
    {"author", 0xA025E8F3, 5014},        {"composer", 0x3C26E848, 5015},     {"composersort", 0xE41102F0, 7011},
    {"custom1", 0x3ECBFC6C, -1},         {"custom2", 0x3ECBFC6D, -2},        {"custom3", 0x3ECBFC6E, -3},
    {"custom4", 0x3ECBFC6F, -4},         {"shelfid", 0xEF1AD35F, 5420},      {"price", 0x05E7F753, 5421},
    {"origprice", 0xE1DDE8A3, 6927},     {"dateadded", 0xD117E0DB, 5306},    {"size", 0x2FE341BB, 5663},
    {"country", 0xD21EE055, 6526},       {"company", 0xD18EE3B8, 6544},      {"reissuelabel", 0x88E347E0, 6546},
    {"distributor", 0xE9EF765C, 6603},   {"store", 0x061F750D, 6928},        {"location", 0x7216F2F9, 6929},
    {"status", 0x14197ED0, 6930},        {"borrower", 0x5BB32092, 6931},     {"custom5", 0x28555D81, -5},
    {"custom6", 0x5E5060EB, -6},         {"custom7", 0x33EA1B18, -7},        {"custom8", 0x32EEB628, -8},
    {"custom9", 0x2859BF81, -9},         {"custom10", 0x5E50649E, -10},      {"rating", 0xC663B5A5, 6079},
    {"source", 0x1451944B, 6614},        {"generation", 0xEAF021A0, 6615},   {"quality", 0x11217F83, 6941},
    {"tour", 0x002FF78A, 6942},          {"recordingcity", 0x0C55F021, 6943}, {"recordingcountry", 0xC9518137, 6944},
    {"venue", 0x6172051F, 6945},         {"studio", 0x89C62DD4, 6946},       {"spars", 0xE9CF9E64, 6949},
    {"packaging", 0x65BE1BEE, 6990},     {"condition", 0xA60A6830, 6991},    {"bookletpages", 0x017D9FA0, 6994},
    {"medialabel", 0xF07AD9C0, 5202},    {"ensemble", 0x8A41C72B, 5241},     {"chorus", 0xA18F6534, 5242},
};
// A row added or removed must be matched by this count, or the build stops.
static_assert(std::size(kUrlFieldKeys) == 57);

// The keys seen in one URL.
enum KeyBit : std::uint32_t {
  // "disc" and "cd" set this bit for a single id and the next one for a longer list, so the kinds
  // that need exactly one disc can be told apart.
  kOneId = 1u << 0,
  kManyIds = 1u << 1,
  kPhotoId = 1u << 2,
  kTrack = 1u << 3,
  kHome = 1u << 4,
  kCover = 1u << 5,
  kFull = 1u << 6,
  kCss = 1u << 7,
  kPartial = 1u << 8,
  kImage = 1u << 9,
  kQuickView = 1u << 10,
  kArtistInfo = 1u << 11,
  kComposerInfo = 1u << 12,
  kRes = 1u << 13,
  kTerm = 1u << 14,
  kBgColor = 1u << 15,
  kSearch = 1u << 16,
  kTrkSearch = 1u << 17,
  kReport = 1u << 18,
  kWidth = 1u << 19,
  kHeight = 1u << 20,
  // One bit stands for all keys of kUrlFieldKeys; which fields were named is kept in the request's
  // terms.
  kFieldTerms = 1u << 21,
};

// Tells which bytes go into a URL unescaped. The separators pass only in a path; in a value they
// are escaped.
bool IsSafeUrlByte(unsigned char c, bool pathForm) {
  if (plat::IsAsciiAlnum(static_cast<char>(c))) return true;
  switch (c) {
    case '-':
    case '.':
    case ':':
    case '_':
      return true;
    case '\\':
    case '/':
      return pathForm;
    default:
      return false;
  }
}

// Replaces *out, so text must not be a view into it. For "a/b c" the path form gives "a/b%20c" and
// the value form "a%2Fb%20c".
void PercentEncode(std::string* out, std::string_view text, bool pathForm) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->clear();
  // In the worst case each byte turns into three characters.
  out->reserve(text.size() * 3);
  for (char ch : text) {
    // The unsigned form matters for bytes from 0x80 up: as a negative char, c >> 4 would index in
    // front of kHex. The byte 0xE9 becomes "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (IsSafeUrlByte(c, pathForm)) {
      out->push_back(ch);
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    }
  }
}

int HexValue(char c) { return plat::AsciiHexValue(c); }

// A value as atoi reads it: leading white space, a sign, digits; 0 when there are none. Values
// beyond the int range saturate instead of overflowing.
int AtoiValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  // The running value is held at 2^32, which lies outside the int range yet leaves ample room for
  // the next multiplication by ten. However many digits follow, the clamp below still yields the
  // end of the range.
  for (; i < text.size() && plat::IsAsciiDigit(text[i]); ++i) value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 32);
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return plat::EqualsAsciiNoCase(a, b); }

// "0a1b2c3d,00000012": 1 to 32 ids of exactly eight hex digits (an id of 0 names no disc).
bool ParseIdList(std::string_view value, DWORD ids[kMaxRequestIds], int* count) {
  *count = 0;
  std::size_t pos = 0;
  while (true) {
    // Refuses a 33rd id as well as a short or missing one, so a trailing comma fails too: after it
    // no characters remain.
    if (*count == kMaxRequestIds || value.size() - pos < 8) return false;
    DWORD id = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      const int digit = HexValue(value[pos + i]);
      if (digit < 0) return false;
      // The first digit ends up highest: "0a1b2c3d" gives 0x0A1B2C3D.
      id = id << 4 | static_cast<DWORD>(digit);
    }
    if (id == 0) return false;
    ids[(*count)++] = id;
    pos += 8;
    if (pos == value.size()) break;
    if (value[pos] != ',') return false;
    ++pos;
  }
  // A shorter list is ended by 0. A full one has no room for that, so a reader of the array must
  // also stop at kMaxRequestIds.
  if (*count < kMaxRequestIds) ids[*count] = 0;
  return true;
}

// A decoded value into a text field of the request; too long is refused.
bool DecodeValue(std::string_view value, std::string* out) {
  DecodeUrlText(out, value);
  // The length is measured after decoding, so "%20" counts as one byte. A NUL, which "%00" can
  // produce, is refused as well.
  return out->size() <= kMaxRequestText && out->find('\0') == std::string::npos;
}

// Chooses the kind from the keys alone; their order and values play no part. A combination that no
// line below allows is ReqInvalid.
CatalogRequestKind KindOfKeys(std::uint32_t keys) {
  // True when all required keys are present and nothing beyond the required and optional ones is.
  // One id with cover and w is a cover image; one id with w alone matches nothing, because w is
  // not allowed there.
  const auto only = [keys](std::uint32_t required, std::uint32_t optional = 0) {
    return (keys & required) == required && (keys & ~(required | optional)) == 0;
  };
  if (only(kHome)) return ReqStartPage;
  if (only(kOneId, kPartial) || only(kManyIds, kPartial)) return ReqAlbumPage;
  if (only(kOneId | kQuickView, kPartial) || only(kManyIds | kQuickView, kPartial)) return ReqAlbumQuickView;
  if (only(kOneId | kTrack)) return ReqTrackPage;
  if (only(kOneId | kTrack | kQuickView)) return ReqTrackQuickView;
  if (only(kOneId | kCover, kWidth | kHeight | kFull)) return ReqCoverImage;
  if (only(kFieldTerms, kTerm) || only(kTerm)) return ReqQueryPage;
  if (only(kSearch, kTerm)) return ReqAlbumSearch;
  if (only(kTrkSearch, kTerm)) return ReqTrackSearch;
  if (only(kReport)) return ReqReportPage;
  if (only(kReport | kImage)) return ReqReportChart;
  if (only(kCss)) return ReqStyleSheet;
  if (only(kArtistInfo)) return ReqArtistPage;
  if (only(kComposerInfo)) return ReqComposerPage;
  if (only(kPhotoId, kWidth | kHeight | kFull)) return ReqBandPhoto;
  if (only(kRes, kBgColor)) return ReqResourceImage;
  return ReqInvalid;
}

// What the pieces of one query have in common. The request may be null, when the caller wants only
// the kind and the path; it has no initial value, so it must be set before the first piece is
// parsed.
struct ParseState {
  std::uint32_t keys = 0;
  DWORD ids[kMaxRequestIds] = {};
  int trackIndex = 0;
  std::uint32_t width = kPictureEdgeUnset;
  std::uint32_t height = kPictureEdgeUnset;
  CatalogRequest* request;
};

// Handles a key that ParsePiece does not know itself. "_artist=x" is a text term with
// kTermLeadingUnderscore, and "artist_ovw=12" is an overview term with the number 12.
HRESULT ParseFieldTerm(std::string_view key, std::string_view value, ParseState* state) {
  std::uint32_t flags = 0;
  if (!key.empty() && key.front() == '_') {
    flags |= kTermLeadingUnderscore;
    key.remove_prefix(1);
  }
  const std::size_t underscore = key.find('_');
  if (underscore != std::string_view::npos) {
    // "ovw" is the only ending allowed after the underscore; anything else refuses the whole URL.
    if (!EqualsNoCase(key.substr(underscore + 1), "ovw")) return INET_E_INVALID_REQUEST;
    key = key.substr(0, underscore);
    flags |= kTermOverview;
  }
  const UrlFieldKey* field = FindUrlFieldKey(key);
  if (!field) return INET_E_INVALID_REQUEST;
  state->keys |= kFieldTerms;
  CatalogRequest* request = state->request;
  // Terms beyond kMaxRequestTerms are dropped without failing the URL. The key bit is set before
  // this point, so the kind comes out the same with or without a request.
  if (!request || request->terms.size() >= kMaxRequestTerms) return plat::S_OK;
  CatalogRequestTerm term;
  term.fieldCode = field->fieldCode;
  term.flags = flags;
  if (flags & kTermOverview) {
    term.number = static_cast<std::int16_t>(AtoiValue(value));
  } else {
    if (!DecodeValue(value, &term.text)) return INET_E_INVALID_REQUEST;
    term.hasText = true;
  }
  request->terms.push_back(std::move(term));
  return plat::S_OK;
}

HRESULT ParsePiece(std::string_view piece, ParseState* state) {
  const std::size_t equals = piece.find('=');
  // Each piece needs its '='. An empty query or a trailing '&' leaves an empty piece, which fails
  // here.
  if (equals == std::string_view::npos) return INET_E_INVALID_URL;
  const std::string_view key = piece.substr(0, equals);
  const std::string_view value = piece.substr(equals + 1);
  CatalogRequest* request = state->request;
  std::string scratch;
  const auto is = [key](std::string_view name) { return EqualsNoCase(key, name); };

  if (is("photo") || is("disc") || is("cd")) {
    int count = 0;
    if (!ParseIdList(value, state->ids, &count)) return INET_E_INVALID_REQUEST;
    // "photo" shares the id array with "disc" and "cd", which does no harm because no kind accepts
    // both. A photo belongs to one artist record, so a list is refused.
    if (is("photo")) {
      if (count > 1) return INET_E_INVALID_REQUEST;
      state->keys |= kPhotoId;
    } else {
      state->keys |= count == 1 ? kOneId : kManyIds;
    }
    return plat::S_OK;
  }
  if (is("track")) {
    // Only digits are let through, at most four, so no sign or blank reaches AtoiValue.
    // "track=0012" is track 12.
    if (value.empty() || value.size() > 4 || !std::all_of(value.begin(), value.end(), plat::IsAsciiDigit))
      return INET_E_INVALID_REQUEST;
    const int number = AtoiValue(value);
    if (number < 1 || number > static_cast<int>(kMaxTrackNumber)) return INET_E_INVALID_REQUEST;
    // The URL counts tracks from 1, the index from 0: "track=1" is stored as 0.
    state->trackIndex = number - 1;
    state->keys |= kTrack;
    return plat::S_OK;
  }
  static constexpr std::pair<const char*, KeyBit> kFlags[] = {
      {"home", kHome}, {"cover", kCover}, {"full", kFull}, {"css", kCss},
      {"partial", kPartial}, {"image", kImage}, {"quickview", kQuickView},
  };
  // For these keys presence is all that matters: the value is not looked at, so "home=" and
  // "home=0" mean the same.
  for (const auto& [name, bit] : kFlags) {
    if (is(name)) {
      state->keys |= bit;
      return plat::S_OK;
    }
  }
  if (is("artistinfo") || is("composerinfo") || is("res")) {
    state->keys |= is("artistinfo") ? kArtistInfo : is("composerinfo") ? kComposerInfo : kRes;
    if (!DecodeValue(value, &scratch)) return INET_E_INVALID_REQUEST;
    // The three keys can share nameText because no kind accepts two of them together.
    if (request) request->nameText = std::move(scratch);
    return plat::S_OK;
  }
  if (is("term") || is("bgcolor")) {
    state->keys |= is("term") ? kTerm : kBgColor;
    if (!DecodeValue(value, &scratch)) return INET_E_INVALID_REQUEST;
    // "term" and "bgcolor" share termText for the same reason: the background colour goes only
    // with "res", which takes no term.
    if (request) request->termText = std::move(scratch);
    return plat::S_OK;
  }
  if (is("search") || is("trksearch")) {
    state->keys |= is("search") ? kSearch : kTrkSearch;
    if (request) request->searchNumber = AtoiValue(value);
    return plat::S_OK;
  }
  if (is("report")) {
    state->keys |= kReport;
    DecodeUrlText(&scratch, value);
    const UrlFieldKey* field = FindUrlFieldKey(scratch);
    if (!field) return INET_E_INVALID_REQUEST;
    if (request) {
      // A repeated report key replaces the earlier one, so the request carries a single term that
      // has a field code but no text.
      request->terms.clear();
      CatalogRequestTerm term;
      term.fieldCode = field->fieldCode;
      request->terms.push_back(term);
    }
    return plat::S_OK;
  }
  if (is("w") || is("h")) {
    const int edge = AtoiValue(value);
    // An edge outside 1 to kMaxPictureEdge does not refuse the URL; it counts as not given, though
    // its key bit is still set.
    const std::uint32_t stored =
        edge >= 1 && edge <= static_cast<int>(kMaxPictureEdge) ? static_cast<std::uint32_t>(edge) : kPictureEdgeUnset;
    if (is("w")) {
      state->keys |= kWidth;
      state->width = stored;
    } else {
      state->keys |= kHeight;
      state->height = stored;
    }
    return plat::S_OK;
  }
  return ParseFieldTerm(key, value, state);
}

// The URL as bytes: every UTF-16 unit must fit one byte.
bool NarrowUrl(const WCHAR* url, std::string* bytes) {
  bytes->clear();
  for (const WCHAR* p = url; *p; ++p) {
    // A character beyond one byte has to arrive percent-encoded; a raw one makes the URL invalid.
    if (*p > 0xFF) return false;
    bytes->push_back(static_cast<char>(*p));
  }
  return true;
}

// Writes the kind, path, ids and extra word only once the URL has proved valid. The request is
// filled along the way, which is why ParseCatalogUrl resets it after a failure.
HRESULT ParseNarrowUrl(std::string_view url, CatalogRequestKind* kind, std::string* databasePath,
                       DWORD ids[kMaxRequestIds], DWORD* extra, CatalogRequest* request) {
  constexpr std::string_view kPrefix = kCatalogScheme;
  // A URL of another scheme is not an error but is left to the default handling.
  if (url.substr(0, kPrefix.size()) != kPrefix) return INET_E_DEFAULT_ACTION;
  std::string_view rest = url.substr(kPrefix.size());
  // A browser keeps the fragment to itself; one that reaches us names no part of the request.
  rest = rest.substr(0, rest.find('#'));
  if (rest.empty()) return INET_E_INVALID_URL;

  const std::size_t question = rest.find('?');
  std::string path;
  if (!DecodeCatalogPath(rest.substr(0, question), &path)) return INET_E_INVALID_URL;
  // A bare path asks for the start page. The ids and the extra word are not touched here, since
  // ParseCatalogUrl has already cleared them.
  if (question == std::string_view::npos) {
    *kind = ReqStartPage;
    *databasePath = std::move(path);
    return plat::S_OK;
  }

  ParseState state;
  state.request = request;
  std::string_view query = rest.substr(question + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const HRESULT hr = ParsePiece(query.substr(0, amp), &state);
    if (plat::FAILED(hr)) return hr;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }

  const CatalogRequestKind found = KindOfKeys(state.keys);
  if (found == ReqInvalid) return INET_E_INVALID_REQUEST;
  if (request) {
    // Without a "term" key the first term that has a text supplies it: "artist=x&year_ovw=3" sets
    // termText to "x". Among these kinds only the query page accepts field keys, so the searches
    // find no such term.
    if ((found == ReqQueryPage || found == ReqAlbumSearch || found == ReqTrackSearch) && !(state.keys & kTerm)) {
      for (const CatalogRequestTerm& term : request->terms) {
        if (term.hasText) {
          request->termText = term.text;
          break;
        }
      }
    }
    if ((found == ReqAlbumPage || found == ReqAlbumQuickView) && (state.keys & kPartial)) request->setFlag = 1;
  }
  // The extra word depends on the kind: the track index counted from 0 for the track kinds, 1 for
  // a picture in full size, and 0 otherwise.
  DWORD extraWord = 0;
  if (found == ReqTrackPage || found == ReqTrackQuickView) extraWord = static_cast<DWORD>(state.trackIndex);
  if (found == ReqCoverImage || found == ReqBandPhoto) {
    // "full" outranks "w" and "h": the sizes are then not passed on to the request.
    if (state.keys & kFull) {
      extraWord = 1;
    } else if (request) {
      request->width = state.width;
      request->height = state.height;
    }
  }
  const bool hasIds = state.keys & (kOneId | kManyIds | kPhotoId);
  // The whole array is written, so a kind without ids leaves no old entries behind.
  for (int i = 0; i < kMaxRequestIds; ++i) ids[i] = hasIds ? state.ids[i] : 0;
  *extra = extraWord;
  *kind = found;
  *databasePath = std::move(path);
  return plat::S_OK;
}

std::u16string Widen(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  // The cast keeps a byte from 0x80 up from being sign-extended: 0xE9 becomes U+00E9, not U+FFE9.
  for (char c : bytes) wide.push_back(static_cast<unsigned char>(c));
  return wide;
}

// Copies the text into a caller's buffer as the URL-information calls do.
void CopyToBuffer(const std::u16string& text, WCHAR* result, DWORD size, DWORD* needed) {
  if (size > 0 && result) {
    // One unit is kept back for the terminator; the test above makes sure that size - 1 does not
    // wrap around.
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::copy_n(text.data(), n, result);
    result[n] = 0;
    result[size - 1] = 0;
  }
  if (needed) *needed = text.size() + 1 <= size ? static_cast<DWORD>(text.size() + 1) : size;
}

}  // namespace

HRESULT ParseCatalogUrl(const WCHAR* url, CatalogRequestKind* kind, std::string* databasePath,
                        DWORD ids[kMaxRequestIds], DWORD* extra, CatalogRequest* request) {
  // Comes before the argument checks, so a request that is used again does not keep old terms even
  // when the call is refused.
  if (request) request->Reset();
  if (!kind || !databasePath || !ids || !extra) return plat::E_INVALIDARG;
  *kind = ReqInvalid;
  databasePath->clear();
  std::fill_n(ids, kMaxRequestIds, 0);
  *extra = 0;
  if (!url || !*url) return plat::E_INVALIDARG;
  std::string bytes;
  if (!NarrowUrl(url, &bytes)) return INET_E_INVALID_URL;
  const HRESULT hr = ParseNarrowUrl(bytes, kind, databasePath, ids, extra, request);
  if (plat::FAILED(hr)) {
    // A failed parse hands back nothing that a caller could mistake for a request.
    if (request) request->Reset();
    *kind = ReqInvalid;
    databasePath->clear();
    std::fill_n(ids, kMaxRequestIds, 0);
    *extra = 0;
  }
  return hr;
}

HRESULT ParseCatalogUrl(std::string_view utf8Url, CatalogRequestKind* kind, std::string* databasePath,
                        DWORD ids[kMaxRequestIds], DWORD* extra, CatalogRequest* request) {
  const std::u16string wide = plat::Utf8ToUtf16(utf8Url);
  // The other overload reads up to the first NUL, so a URL with one inside would be cut short
  // there and parsed as a different one.
  if (wide.find(u'\0') != std::u16string::npos) {
    if (request) request->Reset();
    return INET_E_INVALID_URL;
  }
  return ParseCatalogUrl(wide.c_str(), kind, databasePath, ids, extra, request);
}

// The opposite of the path part of the parser. A '?' or '#' in a file name becomes "%3F" or "%23";
// left as it is, it would be taken for the start of the query or the fragment.
std::string BuildCatalogUrl(std::string_view databasePath) {
  std::string escaped;
  PercentEncode(&escaped, databasePath, true);
  return kCatalogScheme + escaped;
}

void EscapeUrlValue(std::string* out, std::string_view text) { PercentEncode(out, text, false); }

std::string EscapeUrlValue(std::string_view text) {
  std::string out;
  PercentEncode(&out, text, false);
  return out;
}

void DecodeUrlText(std::string* out, std::string_view text) {
  // Cleared first, so text must not be a view into *out.
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A real plus sign has to come as "%2B", which is how PercentEncode writes it.
    if (c == '+') {
      out->push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // The result is not decoded a second time: "%2541" becomes "%41" and stays so.
      out->push_back(static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2])));
      i += 2;
    } else {
      // A '%' without two hex digits after it is kept as an ordinary character, as in "100%".
      out->push_back(c);
    }
  }
}

// Turns the path part of a URL into an absolute path without looking at the disk. Links are
// therefore not followed and the file need not exist. Returns 0 and leaves *path alone when the
// text is refused.
BOOL DecodeCatalogPath(std::string_view text, std::string* path) {
  std::string decoded;
  DecodeUrlText(&decoded, text);
  if (decoded.empty() || decoded.find('\0') != std::string::npos || decoded.size() > kMaxCatalogPath) return 0;
  std::string full;
  // A relative path is taken from the current directory of the process, so the same URL may name
  // another file after that directory changes.
  if (decoded.front() != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    full = cwd;
    full += '/';
  }
  full += decoded;
  // Resolve "." and ".." and repeated separators the way a full-path call does: by the text alone.
  std::vector<std::string_view> parts;
  // The parts collected below are views into full, so full must not change until the result has
  // been put together.
  std::string_view rest = full;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Takes back the part before it; at the root there is none, and the ".." has no effect.
    // "/a/./b//../c" collects a and b, drops b, adds c and gives "/a/c".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string result;
  for (std::string_view part : parts) {
    result += '/';
    result += part;
  }
  // A path that comes down to the root names no file and is refused. The length is tested again
  // because the current directory may have been put in front.
  if (result.empty() || result.size() > kMaxCatalogPath) return 0;
  *path = std::move(result);
  return 1;
}

std::span<const UrlFieldKey> UrlFieldKeys() { return kUrlFieldKeys; }

// Returns the table's own row, which stays valid for the whole run, or null for an unknown name.
// Case does not matter.
const UrlFieldKey* FindUrlFieldKey(std::string_view key) {
  for (const UrlFieldKey& row : kUrlFieldKeys)
    if (EqualsNoCase(key, row.key)) return &row;
  return nullptr;
}

const UrlFieldKey* FindUrlFieldKeyByCode(std::uint32_t fieldCode) {
  for (const UrlFieldKey& row : kUrlFieldKeys)
    if (row.fieldCode == fieldCode) return &row;
  return nullptr;
}

// The list must end in 0, which is not counted; a null list has length 0.
std::size_t IdListLength(const DWORD* list) {
  std::size_t n = 0;
  if (list)
    while (list[n] != 0) ++n;
  return n;
}

// The block has one element more than the ids, for the closing 0. No ids give a block holding only
// that 0, while null means that the allocation failed. An id of 0 would end the list early for its
// readers.
IdListPtr MakeIdList(std::span<const DWORD> ids) {
  auto* block = static_cast<DWORD*>(plat::CoTaskMemAlloc((ids.size() + 1) * sizeof(DWORD)));
  if (!block) return nullptr;
  std::copy(ids.begin(), ids.end(), block);
  block[ids.size()] = 0;
  return IdListPtr(block);
}

IdListPtr CopyIdList(const DWORD* list) {
  if (!list) return nullptr;
  return MakeIdList(std::span<const DWORD>(list, IdListLength(list)));
}

// Keeps the ids of list that also occur in allowed, in their order and with repeats. It takes over
// list: the block may be moved or freed, so the caller must go on with the returned pointer only.
DWORD* IntersectIdLists(DWORD* list, const DWORD* allowed, int allowedCount) {
  if (!list) return nullptr;
  // A negative count means that allowed ends in 0. A null allowed permits nothing, so the list is
  // then freed and null returned.
  const std::size_t allowedLength =
      allowedCount < 0 ? IdListLength(allowed) : (allowed ? static_cast<std::size_t>(allowedCount) : 0);
  std::vector<DWORD> sorted(allowed, allowed + allowedLength);
  std::sort(sorted.begin(), sorted.end());
  std::size_t kept = 0;
  // Written over the same block, which works because kept never runs ahead of i. The list 5, 3, 9
  // with 9 and 5 allowed becomes 5, 9 and a closing 0.
  for (std::size_t i = 0; list[i] != 0; ++i)
    if (std::binary_search(sorted.begin(), sorted.end(), list[i])) list[kept++] = list[i];
  if (kept == 0) {
    plat::CoTaskMemFree(list);
    return nullptr;
  }
  list[kept] = 0;
  auto* shrunk = static_cast<DWORD*>(plat::CoTaskMemRealloc(list, (kept + 1) * sizeof(DWORD)));
  // When the block cannot be resized the old one is still valid and already ends in 0, so it is
  // returned as it is.
  return shrunk ? shrunk : list;
}

// An id of 0 is never found, because 0 ends the list.
BOOL IdListContains(DWORD id, const DWORD* list) {
  if (!list) return 0;
  for (; *list != 0; ++list)
    if (*list == id) return 1;
  return 0;
}

// The URL must parse in full before any question about it is answered, even one that needs only
// the scheme.
HRESULT CatalogParseUrl(const WCHAR* url, DWORD action, WCHAR* result, DWORD size, DWORD* needed) {
  // The bare scheme names no catalog and would fail in the parser, so it is left to the default
  // handling.
  if (url && std::u16string_view(url) == u"tarvik:") return INET_E_DEFAULT_ACTION;
  CatalogRequestKind kind = ReqInvalid;
  std::string path;
  DWORD ids[kMaxRequestIds];
  DWORD extra = 0;
  const HRESULT hr = ParseCatalogUrl(url, &kind, &path, ids, &extra, nullptr);
  if (plat::FAILED(hr)) return hr;
  std::u16string text;
  switch (action) {
    case plat::PARSE_CANONICALIZE:
    case plat::PARSE_ENCODE:
      // The URL is returned exactly as it came; nothing is rewritten or escaped further.
      text = url;
      break;
    case plat::PARSE_SECURITY_URL:
    case plat::PARSE_SECURITY_DOMAIN: {
      // The pages take the zone of the catalog file itself.
      std::string fileUrl = "file://";
      for (char c : path) {
        if (c == ' ') fileUrl += "%20";
        else fileUrl += c == '\\' ? '/' : c;
      }
      text = plat::Utf8ToUtf16(fileUrl);
      break;
    }
    case plat::PARSE_PATH_FROM_URL:
      text = plat::Utf8ToUtf16(path);
      break;
    case plat::PARSE_SCHEMA:
      text = Widen(kCatalogSchemeName);
      break;
    default:
      return INET_E_DEFAULT_ACTION;
  }
  CopyToBuffer(text, result, size, needed);
  return plat::S_OK;
}

// Handles only a jump within the page, where the relative part starts with '#'. All other links go
// to the default handling.
HRESULT CatalogCombineUrl(const WCHAR* base, const WCHAR* relative, WCHAR* result, DWORD size, DWORD* resultSize) {
  if (!relative || relative[0] != u'#' || size == 0 || !result || !base) return INET_E_DEFAULT_ACTION;
  std::u16string combined = base;
  const std::u16string_view fragment = relative;
  // A lone "#" leaves the base as it is, with any fragment it has. Otherwise the new fragment
  // takes the place of the old: a base ending in "?home=#old" with "#new" ends in "?home=#new".
  if (fragment != u"#") {
    const std::size_t hash = combined.rfind(u'#');
    if (hash != std::u16string::npos) combined.erase(hash);
    combined += fragment;
  }
  const std::size_t n = std::min<std::size_t>(combined.size(), size - 1);
  std::copy_n(combined.data(), n, result);
  result[n] = 0;
  // The reported size includes the terminator.
  if (resultSize) *resultSize = static_cast<DWORD>(n + 1);
  return plat::S_OK;
}

// Compares the text as written, ignoring case for A to Z only. Escapes are not decoded, so "%2f"
// equals "%2F", but "%20" and "+" count as different.
HRESULT CatalogCompareUrl(const WCHAR* first, const WCHAR* second) {
  if (!first || !second) return first == second ? plat::S_OK : plat::S_FALSE;
  const std::u16string_view a = first;
  const std::u16string_view b = second;
  if (a.size() != b.size()) return plat::S_FALSE;
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return plat::S_FALSE;
  return plat::S_OK;
}

HRESULT CatalogQueryInfo(DWORD option, void* buffer, DWORD bufferSize, DWORD* outSize) {
  if (!outSize) return plat::E_INVALIDARG;
  // Only these two questions are answered here; the rest go to the default handling.
  if (option != plat::QUERY_CAN_NAVIGATE && option != plat::QUERY_USES_NETWORK) return INET_E_DEFAULT_ACTION;
  if (!buffer || bufferSize < sizeof(DWORD)) return plat::S_FALSE;
  // Pages can be navigated to, which gives 1, and do not use the network, which gives 0.
  const DWORD value = option == plat::QUERY_CAN_NAVIGATE ? 1 : 0;
  // Copied bytewise, so the caller's buffer need not be aligned for a DWORD.
  std::memcpy(buffer, &value, sizeof value);
  *outSize = sizeof value;
  return plat::S_OK;
}

}  // namespace tarvik
