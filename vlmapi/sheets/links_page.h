#pragma once
// The links page of the folder sheet: the artist's web links (name, URL, description, date added)
// in a list whose URL column reads like a link and opens on a click, with Add, Edit, Remove and
// Import of shortcut files; and the link dialog that adds or edits one link. The page reads the
// record's links when it opens and leaves the edited rows in `rows` for the host.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "plat/types.h"
#include "plat/ui/dialog.h"
#include "vlmapi/export.h"
#include "vlmapi/links_list.h"
#include "vlmapi/v_property_page.h"

class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

namespace vlmapi {

class CFolderPropSheet;

inline constexpr plat::UINT IDD_LINKS_PAGE = 552;
inline constexpr plat::UINT IDD_LINK_DLG = 553;

inline constexpr int IDC_LINKS_LIST = 2314;
inline constexpr int IDC_LINKS_REMOVE = 2379;
inline constexpr int IDC_LINKS_EDIT = 2381;
inline constexpr int IDC_LINKS_ADD = 2433;
inline constexpr int IDC_LINKS_IMPORT = 2443;
inline constexpr int IDC_LINK_NAME = 2291;
inline constexpr int IDC_LINK_URL = 2382;
inline constexpr int IDC_LINK_DESCRIPTION = 2315;
inline constexpr int IDC_LINK_ICON = 2002;
// The link icon of the language library's pictures: beside each row and in the link dialog.
inline constexpr plat::UINT IDI_LINK = 61;

inline constexpr plat::UINT IDS_LINKS_CAPTION = 6381;
inline constexpr plat::UINT IDS_LINKS_URL_COLUMN = 5107;
inline constexpr plat::UINT IDS_LINK_EMPTY = 5161;
inline constexpr plat::UINT IDS_LINK_NEW_CAPTION = 5162;
inline constexpr plat::UINT IDS_LINKS_IMPORT_FILTER = 5267;
inline constexpr plat::UINT IDS_LINKS_IMPORT_TITLE = 5547;
inline constexpr plat::UINT IDS_LINKS_NAME_COLUMN = 5649;
inline constexpr plat::UINT IDS_LINKS_DATE_COLUMN = 6231;
inline constexpr plat::UINT IDS_LINK_EDIT_CAPTION = 6388;
inline constexpr plat::UINT IDS_LINK_NAME_LABEL = 6389;
inline constexpr plat::UINT IDS_LINK_URL_LABEL = 6390;
inline constexpr plat::UINT IDS_LINK_DESCRIPTION_LABEL = 6391;
inline constexpr plat::UINT IDS_LINKS_REMOVE = 6392;
inline constexpr plat::UINT IDS_LINKS_EDIT = 6393;
inline constexpr plat::UINT IDS_LINKS_ADD = 6394;
inline constexpr plat::UINT IDS_LINKS_IMPORT = 9750;
inline constexpr plat::UINT IDS_LINK_OPEN_FILE = 6396;
inline constexpr plat::UINT IDS_LINK_OPEN_OTHER = 9752;  // a link that is no web or mail address

// The link dialog: name, URL and description, neither name nor URL empty. A new link with both
// empty takes a link the user copied from a browser (or a URL as plain text) from the clipboard.
class VLMAPI_API CLinkDlg : public plat::Dialog {
 public:
  explicit CLinkDlg(QWidget* parent = nullptr);
  ~CLinkDlg() override;

  // Fills empty name and URL from what a browser or file manager hands over: a browser's link
  // with its page title, a list of URLs or a text that reads as a web address. TRUE when it did.
  plat::BOOL TakeOffered(const QMimeData* data);

  std::string name;
  std::string url;
  std::string description;
  plat::BOOL newLink = plat::FALSE;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
};

// A link's row in the list.
struct LinkRow {
  std::string name;
  std::string url;
  std::string description;
  plat::DWORD dateAdded = 0;
};

class VLMAPI_API CLinksPage : public CVPropertyPage {
 public:
  explicit CLinksPage(CFolderPropSheet& sheet);
  ~CLinksPage() override;

  plat::BOOL OnApply() override;

  // Filled by Apply, in list order, for the host.
  CLinkEntryArray rows;
  plat::BOOL rowsLoaded = plat::FALSE;

  QTreeWidget* List() const;
  std::vector<LinkRow> ListedRows() const;

  // The commands (the buttons and a double click run them).
  void Add();
  void Edit();
  void Remove();
  void Import();
  // A link dropped on the list (from a browser or a file manager): the link dialog opens with it
  // filled in. FALSE when the data holds no link or the user cancelled.
  plat::BOOL AddOffered(const QMimeData* data);
  // Opens the link of a row; a file link only when the user agrees. FALSE when nothing opened.
  plat::BOOL OpenLink(int row);

  // Replaces the link dialog's run (tests): answer IDOK or IDCANCEL after setting its texts.
  using DialogRunner = std::function<plat::INT_PTR(CLinkDlg& dialog)>;
  void SetDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }
  // The clock of the date added (tests).
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;

 private:
  void InsertRow(const LinkRow& row, bool select);
  void StoreRow(QTreeWidgetItem* item, const LinkRow& row);
  void UpdateButtons();
  void FitUrlColumn();
  void Changed();
  plat::INT_PTR RunDialog(CLinkDlg& dialog);
  std::time_t Now() const;
  // The date added of a link made now; 0 (no date) when the time does not fit the field.
  plat::DWORD AddedNow() const;

  CFolderPropSheet& sheet_;
  DialogRunner runner_;
  std::function<std::time_t()> clock_;
};

}  // namespace vlmapi
