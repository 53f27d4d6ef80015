#pragma once
// The tags about an artist or composer: names, country, dates, biography, awards, notes, band flag
// and line-up, photo and web shortcuts. It runs the "artist" section of artist and composer pages
// on its own, and serves album pages as the album's artist context (the album context hands it
// the artist tag ids).
//
// Every record text is escaped for the page; web shortcuts are linked only when their address is
// an http(s) or mailto address (views/html_escape.h, MakeSafeHref).
//
// Ownership: the database, link builder and export options are the creator's; the artist record
// is held (one reference) and released by the destructor or the next SetArtist.
#include <memory>
#include <string>
#include <vector>

#include "engine/field_reader.h"
#include "plat/com/com_ptr.h"
#include "plat/types.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/catalog_template_page.h"
#include "views/disc_collection.h"
#include "views/page_pictures.h"
#include "vlmimg/lineup.h"

namespace tarvik {

// Fields of an artist record.
inline constexpr std::uint32_t kFieldArtistCountry = 0xBB6BF04A;
inline constexpr std::uint32_t kFieldDateFormed = 0xA7D28833;
inline constexpr std::uint32_t kFieldDateDisbanded = 0x79CDEE74;
inline constexpr std::uint32_t kFieldBiography = 0x69C297BB;
inline constexpr std::uint32_t kFieldAwards = 0xE75557F8;
inline constexpr std::uint32_t kFieldArtistNotes = 0x029677E4;
inline constexpr std::uint32_t kFieldArtistIsBand = 0x226D2588;  // 2: a band
inline constexpr std::uint32_t kFieldLineup = 0x0007ABA3;
inline constexpr std::uint32_t kFieldWebShortcuts = 0x316451F7;
inline constexpr char16_t kArtistPhotoName[] = u"bandpic0";

class RecordPicture;

// One stored web shortcut of an artist.
struct WebShortcut {
  std::string address;
  std::string description;
  std::string title;
};

// Reads a web-shortcut blob (archive: version 256 or 257, count, per entry title, address,
// description and, in version 257, one more integer). Entries without a title or an address are
// dropped; a blob of another version or one that does not read adds nothing (FALSE).
bool ReadWebShortcuts(const std::vector<std::uint8_t>& blob, std::vector<WebShortcut>* out);

class CArtistContext : public CCatalogTemplatePage {
 public:
  // buffer/length: the "artist" section on artist pages; null and 0 for an album's context.
  // exportOptions may be null (live pages).
  CArtistContext(const char* buffer, int length, CLinkBuilder* links, plat::BOOL elementSyntax,
                 const PageExportOptions* exportOptions);
  ~CArtistContext() override;

  // Names the artist. Without a joined-artists text the dictionary gives the display and sort
  // names and the artist record (never created here); with one (several artists of an album)
  // no record is looked up. A null joinedArtists keeps the previous text.
  void SetArtist(ICatalogDatabase* database, const char* name, const char* joinedArtists, plat::BOOL composer);

  // Reads the shortcuts of every named artist once; FALSE without a database (tried again later).
  plat::BOOL LoadWebShortcuts();
  // The artist's line-up, or null when the artist has no record or no line-up.
  std::unique_ptr<vlmimg::CLineupArray> LoadLineup();

  const std::string& DisplayName() const { return displayName_; }
  const std::string& SortName() const { return sortName_; }
  bool HasRecord() const { return record_ != nullptr; }

  plat::BOOL GetTagTextById(int id, std::string& text) override;
  plat::BOOL NextIterationById(int id, int index) override;
  plat::BOOL BeginTagById(int id, plat::BOOL* repeat) override;
  void EndTagById(int id) override;
  plat::BOOL EvaluateConditionById(int id) override;
  plat::BOOL GetTagTextWithArgs(int id, int argc, char** argv, std::string& text) override;

  // The artist tag ids the album context hands on (webshortcut .. webshortcutdesc, primaryname ..
  // artistphotolink).
  static bool IsArtistTag(int id);

 private:
  std::string RecordText(std::uint32_t code) const;
  int RecordInt(std::uint32_t code) const;
  std::string PhotoMarkup(int size);
  bool HasPhoto() const;
  bool ShowsPhoto(const RecordPicture& picture) const;
  // The link builder's judge of the photo's forms.
  RecordPicture::Judge PhotoJudge() const;
  bool InShortcut() const { return shortcutIndex_ >= 0 && shortcutIndex_ < int(shortcuts_.size()); }
  bool InLineup() const { return lineup_ && lineupIndex_ >= 0 && lineupIndex_ < int(lineup_->size()); }
  plat::BOOL OpenLink(plat::BOOL answered, const std::string& markup, plat::BOOL* repeat);

  ICatalogDatabase* database_ = nullptr;
  std::string displayName_;
  std::string sortName_;
  std::string joinedArtists_;
  plat::BOOL composer_ = 0;
  plat::ComPtr<ICatalogRecord> record_;
  plat::DWORD recordId_ = 0;
  std::unique_ptr<CFieldReader> reader_;
  bool shortcutsLoaded_ = false;
  int shortcutIndex_ = -1;
  std::vector<WebShortcut> shortcuts_;
  std::unique_ptr<vlmimg::CLineupArray> lineup_;
  const PageExportOptions* exportOptions_;
  int lineupIndex_ = -1;
  std::vector<bool> lineupOwners_;  // per open LINEUP block: whether it loaded the line-up
};

}  // namespace tarvik
