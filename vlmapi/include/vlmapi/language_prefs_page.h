#pragma once
// The language page of the options: which of the language libraries beside the common library
// ("libnls_<code>.so") the programs load at their next start. Choosing one writes the per-user
// "Language" value that the language loader reads; nothing changes in the running program. A
// value that cannot be written is reported and keeps the sheet open.
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

namespace vlmimg {
class CAutoComboBox;
}

namespace vlmapi {

inline constexpr plat::UINT IDD_LANGUAGE_PREFS_PAGE = 632;
inline constexpr int IDC_LANGUAGE_COMBO = 2648;
inline constexpr int IDC_LANGUAGE_NOTE = 2649;

inline constexpr plat::UINT IDS_LANGUAGE_PAGE_TITLE = 7378;
inline constexpr plat::UINT IDS_LANGUAGE_LABEL = 7379;
inline constexpr plat::UINT IDS_LANGUAGE_NOTE = 7380;
inline constexpr plat::UINT IDS_LANGUAGE_NOT_SAVED = 7381;  // %1: the reason
// The language's own name, in the language library of that language.
inline constexpr plat::UINT IDS_LANGUAGE_OWN_NAME = 5786;

struct LanguageEntry {
  std::string code;  // lower case
  std::string name;  // English name
};

// The languages of a folder's libraries, in file-name order: the code is the file name after
// "libnls_" up to the first "."; hidden files, folders, empty codes and codes the language table
// does not know are left out, and a code is offered once.
VLMAPI_API std::vector<LanguageEntry> FindLanguageLibraries(const std::string& folder);

class VLMAPI_API CLanguagePrefsPage : public CVPropertyPage {
 public:
  // The languages beside the common library.
  CLanguagePrefsPage();
  // The languages of another folder (hosts that keep their libraries elsewhere, tests).
  explicit CLanguagePrefsPage(std::string folder);
  ~CLanguagePrefsPage() override;

  // TRUE when more than one language library lies beside the common library: only then is there
  // a choice to offer, and hosts add the page.
  static plat::BOOL FindLanguages();

  // The page's languages, searched for once per page.
  const std::vector<LanguageEntry>& Languages();
  const std::string& Folder() const { return folder_; }

  plat::BOOL OnApply() override;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  std::string folder_;
  std::vector<LanguageEntry> languages_;
  plat::BOOL languagesFound_ = plat::FALSE;
  std::unique_ptr<vlmimg::CAutoComboBox> combo_;
  int selected_ = -1;
  std::string storedCode_;
  int filling_ = 0;
};

}  // namespace vlmapi
