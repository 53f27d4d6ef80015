#pragma once
// The processor base of every catalog page (album, artist, query, collection and report
// contexts). It turns each tag name the template engine hands over into its fixed id
// (tag_table.h) and passes the callback on to a per-id virtual operation, so that a context
// answers ids and never compares names. The ids a context does not answer stay with the base,
// which answers FALSE: the engine then fails the run with "Unknown tag or section: '<name>'".
//
// A name that is not in the tag table at all ends the run as a template error ("Undefined tag:
// <name>", code 0x81110011), wherever it is used: as text, as a block or inside IF(...).
//
// Ownership: the link builder and the output stream are the creator's; both must outlive Run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/registry/registry.h"
#include "plat/types.h"
#include "tag_table.h"
#include "vlmimg/style_model.h"
#include "vlmimg/template_file.h"
#include "vlmimg/template_processor.h"

namespace tarvik {

class CLinkBuilder;  // link_builder.h: makes every link and picture reference of a page

// A text a page showed that depends on the clock: the tag, the stored time it counts from (0 for
// today's date) and the text. An export that keeps its pages compares these with what the tags
// would show now.
struct PageClockReading {
  int tag = 0;
  std::int64_t stored = 0;
  std::string text;
  bool operator==(const PageClockReading&) const = default;
};

// What an HTML export hands the pages it runs; live pages have none (a null pointer).
struct PageExportOptions {
  std::string siteTitle;    // "sitetitle"; empty shows the default title
  std::string customHead;   // "customhead": markup the user wrote for the page head
  // The export's style values (the v4_ variables: cover and thumbnail sizes, group and sort
  // fields); not owned, may be null.
  vlmimg::StyleNode* styleModel = nullptr;
  // The media folder that media-file paths are written relative to; empty for absolute paths.
  std::string mediaBase;
  // Not owned; null: not wanted. Every clock-dependent text a page shows is added (once).
  std::vector<PageClockReading>* clockReadings = nullptr;
};

class CCatalogTemplatePage : public vlmimg::CTemplateProcessor {
 public:
  ~CCatalogTemplatePage() override;

  // The id of a (lower-case) tag name; a name missing from the table ends the run with the
  // template error "Undefined tag: <name>" and does not return.
  int LookupTagId(const char* name) const;

  CLinkBuilder* GetLinkBuilder() const { return links_; }
  void SetLinkBuilder(CLinkBuilder* links) { links_ = links; }

  // The engine's callbacks, dispatched by id. Final: contexts override the per-id operations.
  plat::BOOL GetTagText(const char* name, int argc, char** argv, std::string& text) final;
  plat::BOOL EvaluateCondition(const char* name) final;
  plat::BOOL NextIteration(const char* name, int argc, char** argv, int index) final;
  plat::BOOL BeginTag(const char* name, int argc, char** argv, plat::BOOL* repeat) final;
  void EndTag(const char* name, int argc, char** argv) final;
  // Tag ids are the tag table's (FindTagId), the same for every page: the walk takes them once
  // per template text.
  int TagIdOf(const char* name) const final;
  const void* TagIdSpace() const final;

  // Per-id operations. In the base each answers FALSE and the two end operations do nothing.
  // The without-arguments forms are called when the tag has no arguments, the WithArgs forms
  // when it has 1 to 8.
  virtual plat::BOOL GetTagTextById(int id, std::string& text);
  virtual plat::BOOL NextIterationById(int id, int index);
  virtual plat::BOOL BeginTagById(int id, plat::BOOL* repeat);
  virtual void EndTagById(int id);
  virtual plat::BOOL EvaluateConditionById(int id);
  virtual plat::BOOL GetTagTextWithArgs(int id, int argc, char** argv, std::string& text);
  virtual plat::BOOL NextIterationWithArgs(int id, int argc, char** argv, int index);
  virtual plat::BOOL BeginTagWithArgs(int id, int argc, char** argv, plat::BOOL* repeat);
  virtual void EndTagWithArgs(int id, int argc, char** argv);

  // Writes text to the page's output (through OutputText).
  void Write(std::string_view text);
  // Writes the closing markup of a link tag (string 5505).
  void WriteLinkEnd();

  // A link tag's two halves. OpenLink writes the builder's markup and asks for the body when the
  // builder gave a link (`made` and a non-empty markup); otherwise nothing is written and the body
  // is skipped. CloseLink writes the closing markup only when the matching OpenLink wrote an
  // opening, so a page never holds a stray "</a>" that would close a link of the template's own.
  // Every OpenLink must be matched by one CloseLink (the engine ends every tag it began).
  void OpenLink(plat::BOOL made, const std::string& markup, plat::BOOL* repeat);
  void CloseLink();

  // The character set the page's meta line declared (empty when it wrote none). The page is
  // written as UTF-8; whoever delivers it converts it to this set, so bytes and meta agree.
  const std::string& DeclaredCharset() const { return declaredCharset_; }
  void DeclareCharset(std::string name) {
    if (charsetOwner_ && charsetOwner_ != this) {
      charsetOwner_->DeclareCharset(std::move(name));
    } else {
      declaredCharset_ = std::move(name);
    }
  }
  // A context that writes into another page's output declares its set on that page.
  void DeclareCharsetOn(CCatalogTemplatePage* owner) { charsetOwner_ = owner; }

 protected:
  // The text is not copied and must outlive the runs. elementSyntax TRUE: <tkx:...> tags.
  CCatalogTemplatePage(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax);

 private:
  // IF, SYNTHESIZE and the names SYNTHESIZE defined belong to the engine, never to the table.
  bool IsEngineName(const char* name) const;

  CLinkBuilder* links_;
  std::vector<bool> openLinks_;  // per open link tag, innermost last: whether it wrote an opening
  std::string declaredCharset_;
  CCatalogTemplatePage* charsetOwner_ = nullptr;  // not owned; null: this page
  std::string linkEnd_;  // LinkEndMarkup, loaded at the page's first link end
  bool linkEndLoaded_ = false;
};

// The page template of the current theme: the templates folder + the profile string "UITheme"
// (section "Themes" of the "Tarvik" profile) when that names a readable file, else the templates
// folder + "Default V6.tkx".
std::string GetThemeTemplatePath();
// The same for a page renderer that took the settings hive's stamp (plat::RegGetHiveStamp) before:
// under the stamp of the last call the theme's name is not read again, and the file's readability
// is not checked again while the file keeps its identity. Without a stamp, as above.
std::string GetThemeTemplatePath(const std::optional<std::uint64_t>& settingsStamp);

// The registry key of a template's theme settings: "Themes\<file name of the template>" under the
// "Tarvik" profile of the current user, created when missing. Null when it cannot be opened. The
// caller closes it (plat::RegCloseKey).
plat::HKEY OpenThemeSettingsKey(const vlmimg::CTemplateFile& templateFile);

// String 5505, the markup that closes every link tag.
const std::string& LinkEndMarkup();

}  // namespace tarvik
