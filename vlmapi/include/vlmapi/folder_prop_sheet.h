#pragma once
// The folder sheet: the editor of one artist record of a catalog (kind 2, its id's low byte 100)
// with the artist's names in the catalog's artist dictionary, country, dates, kind, biography,
// line-up, band picture, awards, links and notes, plus a page the host adds (usually the
// statistics page). The sheet has no Apply button.
//
// After DoModal the host reads what the sheet leaves to it and stores it: the names page's name
// list (NameList, for SetArtistNames) and the links page's rows (LinkRows, for WriteLinkList).
// The other pages write their fields when the sheet applies, into a copy of the host's record:
// Cancel leaves the host's record as it was. On OK the sheet reads the record again from the
// catalog and writes into it only the fields the user changed, so that what another program
// stored meanwhile in the other fields stands and a field the user changed wins; it saves it
// (hidden, as artist records are) only when something changed, and then the host's record
// reference holds the record as the catalog holds it. A record the catalog did not hold when the
// sheet opened is saved whole, as the sheet holds it; one it held then and another program
// deleted since is not brought back: OK says so and keeps the sheet open, writing nothing. The artist dictionary is marked for the next collection-service
// run only when the user changed what the service gets of an artist.
//
// The names-only form edits no record: it shows the names read-only (or not at all) beside the
// host's page.
#include <memory>
#include <string>
#include <vector>

#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/links_list.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmapi/statistics_page.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"

namespace vlmapi {

class CSettingsRecord;
struct CRecordRef;
struct FolderNameEntry;
class CFolderGeneralPage;
class CFolderInfoPage;
class CTextFieldPage;
class CLinksPage;
class CLineupPage;
class CBandPicturePage;
class CEscapeGuard;

inline constexpr plat::UINT IDD_FOLDER_GENERAL_PAGE = 610;

// The general page's controls.
inline constexpr int IDC_FOLDER_DISPLAY_NAME = 2564;
inline constexpr int IDC_FOLDER_ALIASES = 2565;
inline constexpr int IDC_FOLDER_SORT_NAME = 2566;
inline constexpr int IDC_FOLDER_TOGGLE_SORT = 2249;
inline constexpr int IDC_FOLDER_TOGGLE_DISPLAY = 2251;
inline constexpr int IDC_FOLDER_SORT_LABEL = 2253;
inline constexpr int IDC_FOLDER_DISPLAY_LABEL = 2245;
inline constexpr int IDC_FOLDER_ALIASES_LABEL = 2247;

// Texts of the language library.
inline constexpr plat::UINT IDS_FOLDER_NAMES_CAPTION = 6378;
inline constexpr plat::UINT IDS_FOLDER_NO_DISPLAY_NAME = 5641;
inline constexpr plat::UINT IDS_FOLDER_NO_SORT_NAME = 5642;
inline constexpr plat::UINT IDS_FOLDER_READONLY_SORT_LABEL = 5646;
inline constexpr plat::UINT IDS_FOLDER_READONLY_DISPLAY_LABEL = 5697;
inline constexpr plat::UINT IDS_FOLDER_DISPLAY_LABEL = 6397;
inline constexpr plat::UINT IDS_FOLDER_SORT_LABEL = 6398;
inline constexpr plat::UINT IDS_FOLDER_ALIASES_LABEL = 9751;
inline constexpr plat::UINT IDS_FOLDER_TOGGLE_TIP = 6400;
inline constexpr plat::UINT IDS_FOLDER_AWARDS_CAPTION = 6307;
inline constexpr plat::UINT IDS_FOLDER_AWARDS_LABEL = 6336;
inline constexpr plat::UINT IDS_FOLDER_NOTES_CAPTION = 6303;
inline constexpr plat::UINT IDS_FOLDER_NOTES_LABEL = 6305;
// OK over an artist record another program deleted while the sheet was open: "%1" the record id
// in hexadecimal, "%2" the artist's name.
inline constexpr plat::UINT IDS_FOLDER_RECORD_DELETED = 7017;

// Fields of the artist record that the text-field pages edit.
inline constexpr plat::DWORD kFieldArtistAwards = 0xE75557F8;
inline constexpr plat::DWORD kFieldArtistNotes = 0x029677E4;
// The field code of the artist names in the dictionary.
inline constexpr plat::DWORD kArtistNameField = 0x9FEFA437;

// The sheet hosts the statistics page (which asks whether the names are hidden) and answers the
// lookup boxes of its pages from the values its catalog stores.
class VLMAPI_API CFolderPropSheet : public CVPropertySheet, public CStatisticsHost, public ILookupValueProvider {
 public:
  // Over an artist record: every page, then the host's page (required).
  CFolderPropSheet(const char* caption, plat::PropertyPage* extraPage, const char* name, plat::BOOL nameIsSortForm,
                   const char* sortName, CRecordRef* record, tarvik::ICatalogDatabase* db, CSettingsRecord* settings,
                   int startPage);
  // Names only: the names read-only (unless hidden) and the host's page, if any.
  CFolderPropSheet(const char* caption, plat::PropertyPage* extraPage, const char* name, plat::BOOL nameIsSortForm,
                   const char* sortName, tarvik::ICatalogDatabase* db, CSettingsRecord* settings,
                   plat::BOOL hideGeneralPage, int startPage);
  ~CFolderPropSheet() override;

  plat::INT_PTR DoModal() override;

  plat::BOOL modified = plat::FALSE;

  CSettingsRecord* GetSettings() const { return settings_; }
  // The record the pages edit: a copy of the host's in the full form, null in the names-only form.
  CRecordRef* GetRecord() const { return edited_ ? edited_.get() : record_; }
  tarvik::ICatalogDatabase* GetDatabase() const { return database_; }
  plat::BOOL HidesGeneralPage() const override { return hideGeneralPage_; }
  // The values stored in the catalog for a field; nothing in the names-only form.
  int FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback* abort, int* total,
                       int* added) override;

  CFolderGeneralPage& GeneralPage() const { return *general_; }
  CLinksPage& LinksPage() const { return *links_; }
  CFolderInfoPage& InfoPage() const { return *info_; }
  CLineupPage& LineupPage() const { return *lineup_; }
  CBandPicturePage& BandPicturePage() const { return *bandPicture_; }
  // Null in the names-only form.
  CTextFieldPage* AwardsPage() const { return awards_.get(); }
  CTextFieldPage* NotesPage() const { return notes_.get(); }

  // What the host stores after DoModal.
  const std::vector<FolderNameEntry>& NameList() const;
  const CLinkEntryArray& LinkRows() const;

  // Marks the sheet modified (the pages call it on every change the user makes).
  void MarkModified() { modified = plat::TRUE; }

 protected:
  plat::BOOL OnInitDialog() override;
  // After OK: the fields the pages changed are saved into the record as the catalog holds it.
  plat::BOOL OnOkApplied() override;

 private:
  void MakePages(const char* name, plat::BOOL nameIsSortForm, const char* sortName, plat::BOOL readOnly);
  void WatchTabs();
  void CopyRecord();
  plat::HRESULT LookUpRecord() const;
  bool DeletedMeanwhile() const;
  bool NamesOrLinksChanged() const;
  plat::HRESULT SaveEdits();

  CSettingsRecord* settings_ = nullptr;
  plat::BOOL hideGeneralPage_ = plat::FALSE;
  CRecordRef* record_ = nullptr;
  tarvik::ICatalogDatabase* database_ = nullptr;
  // The copy of the host's record behind a journal of the pages' writes.
  std::unique_ptr<CRecordRef> edited_;
  // Whether the catalog held the record when the sheet opened, and the artist's name as given.
  bool storedAtOpen_ = false;
  std::string artistName_;
  std::unique_ptr<CFolderGeneralPage> general_;
  std::unique_ptr<CLinksPage> links_;
  std::unique_ptr<CFolderInfoPage> info_;
  std::unique_ptr<CBandPicturePage> bandPicture_;
  std::unique_ptr<CLineupPage> lineup_;
  std::unique_ptr<CTextFieldPage> awards_;
  std::unique_ptr<CTextFieldPage> notes_;
};

// The tab last chosen in any folder sheet of this process; -1 before the first choice. Hosts pass
// it back as the start page.
VLMAPI_API int GetFolderSheetLastTab();

// The names page: display name, sort name and aliases of the artist in the catalog's dictionary.
class VLMAPI_API CFolderGeneralPage : public CVPropertyPage {
 public:
  CFolderGeneralPage(CFolderPropSheet& sheet, const char* name, plat::BOOL nameIsSortForm, const char* sortName,
                     tarvik::ICatalogDatabase* db, plat::BOOL readOnly);
  ~CFolderGeneralPage() override;

  plat::BOOL OnApply() override;

  // Built by Apply: the host stores it with SetArtistNames.
  std::vector<FolderNameEntry> nameList;
  // Whether Apply built a name list other than the one the dictionary gave.
  bool NamesChanged() const;

  std::string displayName;
  std::string sortName;
  std::string aliases;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;

 private:
  void LoadNames();
  void Toggle(int editId);

  CFolderPropSheet& sheet_;
  tarvik::ICatalogDatabase* database_;
  std::string name_;
  std::string givenSortName_;
  plat::BOOL nameIsSortForm_;
  plat::BOOL readOnly_;
  std::unique_ptr<CEscapeGuard> guard_;
  // The names as the dictionary gave them, in the form of the name list.
  std::vector<FolderNameEntry> loadedNames_;
};

}  // namespace vlmapi
