#pragma once
// The "query" section of a live query page (the albums of one artist, of one initial letter of a
// field, a search): the query's title, a breadcrumb trail of its parts with their links, and
// links to the artist or composer page when the query is about one.
//
// Parts of a query of n terms: part 0 is the trail's root (the whole catalog), part p is term
// p - 1; the last term is the query itself and no part. Query texts arrive in the URL, so they
// are escaped for the page (and for links) before they are written.
//
// Ownership: the database, request and link builder are the creator's.
#include <string>

#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_request.h"
#include "views/catalog_template_page.h"

namespace tarvik {

class CQueryPage : public CCatalogTemplatePage {
 public:
  CQueryPage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
             ICatalogDatabase* database, const CatalogRequest* request);
  ~CQueryPage() override;

  // The plain title of part p (not escaped): string 5311 for part 0; the term's value, or the
  // initial's text in number form.
  std::string PartTitle(int part) const;
  // The target of part p's link: "?" + the keys of the terms before it + "term=" + the title.
  std::string PartLinkTarget(int part) const;
  // The artist (or composer) the query is about: its last term in text form on the artist or
  // artist sort field (composer or composer sort field); empty otherwise.
  std::string QueryName(bool composer) const;

  plat::BOOL GetTagTextById(int id, std::string& text) override;
  plat::BOOL NextIterationById(int id, int index) override;
  plat::BOOL BeginTagById(int id, plat::BOOL* repeat) override;
  void EndTagById(int id) override;
  plat::BOOL EvaluateConditionById(int id) override;

 private:
  int TermCount() const;
  bool InPart() const { return currentPart_ >= 0 && currentPart_ < TermCount(); }

  ICatalogDatabase* database_;
  const CatalogRequest* request_;
  int currentPart_ = -1;
};

}  // namespace tarvik
