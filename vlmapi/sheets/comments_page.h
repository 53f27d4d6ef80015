#pragma once
// The comments page of the disc sheet, in disc and track mode: the review or comments, the extended
// data a CDDB record brought, keywords and the review's source of the album or of the selected
// tracks, read and written through the sheet's edit set.
//
// The two long texts are rich edits that take plain text only. Where the records or tracks differ,
// a text shows the edit set's marker in grey and is left alone unless the user changes it. Escape
// with a changed long text asks before the sheet is cancelled (CEscapeGuard).
#include <memory>
#include <string>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"
#include "sheets/escape_guard.h"

namespace vlmapi {

class CDiscPropSheet;
class CVRichEditCtrl;

// Fields of the page (the album's, or each selected track's).
inline constexpr plat::DWORD kFieldComment = 0x734D36D2;
inline constexpr plat::DWORD kFieldCddbExtended = 0x503D0C16;
inline constexpr plat::DWORD kFieldKeywords = 0xB8EBBE78;
inline constexpr plat::DWORD kFieldReviewSource = 0x924D8A0D;

// Controls of the page.
inline constexpr int IDC_COMMENTS_TEXT = 2640;
inline constexpr int IDC_COMMENTS_CDDB = 2641;
inline constexpr int IDC_COMMENTS_KEYWORDS = 2634;
inline constexpr int IDC_COMMENTS_REVIEW_SOURCE = 1139;

inline constexpr plat::UINT IDD_COMMENTS_PAGE = 546;

// Texts of the language library.
inline constexpr plat::UINT IDS_COMMENTS_CAPTION = 8940;
inline constexpr plat::UINT IDS_COMMENTS_TEXT_LABEL = 8941;
inline constexpr plat::UINT IDS_COMMENTS_CDDB_LABEL = 8942;
inline constexpr plat::UINT IDS_COMMENTS_KEYWORDS_LABEL = 8943;
inline constexpr plat::UINT IDS_COMMENTS_REVIEW_SOURCE_LABEL = 8944;

class VLMAPI_API CCommentsPage : public CVPropertyPage {
 public:
  explicit CCommentsPage(CDiscPropSheet& sheet);
  ~CCommentsPage() override;

  // Any of the four texts is not empty (the marker counts: some record has one). Before the page
  // was first shown, the edit set answers.
  plat::BOOL HasContent() override;
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  plat::BOOL OnApply() override;

  CVRichEditCtrl* CommentsEdit() const;
  CVRichEditCtrl* CddbEdit() const;
  // What Escape finds now: unsaved while a long text was changed since it was loaded.
  EscapeTextState EscapeState() const;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  bool Several() const;
  void LoadRichText(int id, plat::DWORD code, bool& normalColour);
  void SetGreyText(QWidget* control, bool grey);
  void OnRichTextChanged(int id, bool& normalColour);
  void RecolourMarker(int id);

  CDiscPropSheet& sheet_;
  CEscapeGuard guard_;
  // FALSE while a long text shows the marker in grey.
  bool commentsNormal_ = true;
  bool cddbNormal_ = true;
  std::string keywords_;
  std::string reviewSource_;
};

}  // namespace vlmapi
