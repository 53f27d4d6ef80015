// The query page: title, breadcrumb trail and artist links of a live query.
#include "views/query_page.h"

#include "engine/field_codes.h"
#include "plat/text/format.h"
#include "plat/text/text.h"
#include "views/field_values.h"
#include "views/html_escape.h"
#include "views/link_builder.h"

namespace tarvik {
namespace {

constexpr unsigned kStrEntireCollection = 5311;
constexpr unsigned kStrPartLink = 5606;  // %1: the link's target
constexpr unsigned kStrInitialNone = 5626;
constexpr unsigned kStrInitialOther = 5628;
constexpr unsigned kStrInitialDigits = 5629;

// In this form the term carries a sort initial in number; its text is not consulted.
bool IsNumberForm(const CatalogRequestTerm& term) { return (term.flags & kTermOverview) != 0; }

// The text of a sort initial: a UTF-16 character, with three values that name groups.
std::string InitialText(std::int16_t number) {
  // Going through uint16_t keeps the bit pattern of negative numbers: -2 becomes 0xFFFE, which
  // falls into the "other" group below, while 65 becomes "A".
  const char16_t initial = static_cast<char16_t>(static_cast<std::uint16_t>(number));
  if (initial == 0) return LoadPageString(kStrInitialNone);
  if (initial == u'0') return LoadPageString(kStrInitialDigits);
  // A lone surrogate is half a character and has no valid UTF-8 form, so it is named as a group
  // instead of being converted.
  if (initial == 0xFFFE || (initial >= 0xD800 && initial <= 0xDFFF)) return LoadPageString(kStrInitialOther);
  return plat::Utf16ToUtf8(std::u16string(1, initial));
}

}  // namespace

CQueryPage::CQueryPage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
                       ICatalogDatabase* database, const CatalogRequest* request)
    : CCatalogTemplatePage(buffer, length, links, elementSyntax), database_(database), request_(request) {}

CQueryPage::~CQueryPage() = default;

// Yields 0 for a null request, which is what keeps the loops and index checks below from
// dereferencing request_.
int CQueryPage::TermCount() const { return request_ ? int(request_->terms.size()) : 0; }

// Part 0 is the whole collection and part n is term n - 1, so with two terms the valid parts are 0
// to 2; a higher part gives an empty title. The title is plain text, and callers escape it for
// HTML or for a URL.
std::string CQueryPage::PartTitle(int part) const {
  if (part <= 0) return LoadPageString(kStrEntireCollection);
  if (part - 1 >= TermCount()) return {};
  const CatalogRequestTerm& term = request_->terms[std::size_t(part - 1)];
  if (IsNumberForm(term)) return InitialText(term.number);
  if (!term.hasText || term.text.empty()) return LoadPageString(kStrInitialNone);
  return term.text;
}

// Builds a query holding the first `part` terms, so each crumb widens the search by dropping the
// terms after it. Part 0 takes no terms and gives just "?term=" with the collection's title.
std::string CQueryPage::PartLinkTarget(int part) const {
  std::string query;
  for (int j = 0; j < part && j < TermCount(); ++j) {
    const CatalogRequestTerm& term = request_->terms[std::size_t(j)];
    const UrlFieldKey* key = FindUrlFieldKeyByCode(term.fieldCode);
    if (!key) continue;  // every parsed term has a key; a hand-made request may not
    // The separator is added after the key check, so a skipped term leaves no stray '&'.
    if (!query.empty()) query += '&';
    if (term.flags & kTermLeadingUnderscore) query += '_';
    query += key->key;
    if (IsNumberForm(term)) {
      query += "_ovw=";
      // Written unsigned, matching InitialText: a number of -2 goes out as 65534.
      query += std::to_string(static_cast<std::uint16_t>(term.number));
    } else {
      query += '=';
      if (term.hasText) query += EscapeUrlValue(term.text);
    }
  }
  if (!query.empty()) query += '&';
  query += "term=" + EscapeUrlValue(PartTitle(part));
  return "?" + query;
}

// Looks at the last term only, and accepts either the name field or its sort field. An initial is
// not a name, so number forms give an empty result, which callers take as "no link".
std::string CQueryPage::QueryName(bool composer) const {
  if (TermCount() == 0) return {};
  const CatalogRequestTerm& last = request_->terms.back();
  if (IsNumberForm(last) || !last.hasText) return {};
  const bool matches = composer ? (last.fieldCode == kFieldComposer || last.fieldCode == kFieldComposerSort)
                                : (last.fieldCode == kFieldArtist || last.fieldCode == kFieldArtistSort);
  return matches ? last.text : std::string();
}

// A known tag returns TRUE even when it has nothing to print, leaving text empty; FALSE means that
// the id is not handled here.
plat::BOOL CQueryPage::GetTagTextById(int id, std::string& text) {
  text.clear();
  switch (id) {
    case kTagCharset:
      DeclareCharset(FormatCharsetMeta(&text, database_, 0));
      return plat::TRUE;
    case kTagCss:
      GetLinkBuilder()->StyleSheet(this, &text);
      return plat::TRUE;
    case kTagQueryTitle:
      if (request_) text = EscapeHtmlText(request_->termText);
      return plat::TRUE;
    case kTagQueryPartTitle:
      if (InPart()) text = EscapeHtmlText(PartTitle(currentPart_));
      return plat::TRUE;
    default:
      return plat::FALSE;
  }
}

plat::BOOL CQueryPage::BeginTagById(int id, plat::BOOL* repeat) {
  std::string markup;
  switch (id) {
    case kTagQueryPart:
      // Without terms there is no trail: repeat is left untouched and currentPart_ does not enter
      // the loop.
      if (TermCount() > 0) {
        currentPart_ = 0;
        *repeat = plat::TRUE;
      }
      return plat::TRUE;
    case kTagQueryPartLink:
      if (InPart()) {
        const std::string target = PartLinkTarget(currentPart_);
        // Two escapes apply in turn: the values were already URL-escaped inside the target, and
        // now the target as a whole, with its '&' separators, is escaped for the HTML attribute.
        markup = plat::FormatPlaceholders(LoadPageString(kStrPartLink), EscapeHtmlAttribute(target));
        OpenLink(plat::TRUE, markup, repeat);
      } else {
        // OpenLink is called even when no link is made, because EndTagById calls CloseLink for
        // this tag in either case.
        OpenLink(plat::FALSE, markup, repeat);
      }
      return plat::TRUE;
    case kTagArtistInfoLink:
    case kTagComposerInfoLink: {
      const bool composer = id == kTagComposerInfoLink;
      const std::string name = QueryName(composer);
      // The name is tested first, so the link builder is not asked for a page without a name.
      const plat::BOOL made = !name.empty() && GetLinkBuilder()->ArtistInfoLink(name.c_str(), composer, &markup);
      OpenLink(made, markup, repeat);
      return plat::TRUE;
    }
    case kTagRootPageLink:
    case kTagHomePageLink: {
      const plat::BOOL made =
          id == kTagRootPageLink ? GetLinkBuilder()->RootLink(&markup) : GetLinkBuilder()->HomeLink(&markup);
      OpenLink(made, markup, repeat);
      return plat::TRUE;
    }
    default:
      return plat::FALSE;
  }
}

plat::BOOL CQueryPage::NextIterationById(int id, int) {
  if (id != kTagQueryPart || currentPart_ < 0) return plat::FALSE;
  // Stops one short of the last term, which is the query being shown and needs no link to itself.
  // With three terms the passes are parts 0, 1 and 2, that is the collection, the first term and
  // the second; with one term only part 0 runs.
  if (currentPart_ + 1 >= TermCount()) return plat::FALSE;
  ++currentPart_;
  return plat::TRUE;
}

void CQueryPage::EndTagById(int id) {
  switch (id) {
    case kTagQueryPart:
      // Marks that no part is current, so NextIterationById refuses to advance until the tag
      // begins again.
      currentPart_ = -1;
      break;
    case kTagQueryPartLink:
    case kTagArtistInfoLink:
    case kTagComposerInfoLink:
    case kTagRootPageLink:
    case kTagHomePageLink:
      CloseLink();
      break;
    default:
      break;
  }
}

plat::BOOL CQueryPage::EvaluateConditionById(int id) {
  switch (id) {
    case kTagCharset:
      return plat::TRUE;
    case kTagCss: {
      std::string markup;
      // The markup is built only to learn whether there is a style sheet link, then thrown away;
      // GetTagTextById builds it again for output.
      return GetLinkBuilder()->StyleSheet(this, &markup);
    }
    case kTagQueryTitle:
      return request_ && !request_->termText.empty();
    case kTagArtistInfoLink:
      return !QueryName(false).empty();
    case kTagComposerInfoLink:
      return !QueryName(true).empty();
    default:
      return plat::FALSE;
  }
}

}  // namespace tarvik
