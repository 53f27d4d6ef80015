// The pages of the disc sheet, in tab order. A page joins its mode's table with one entry: its
// role, when the sheet shows it, and how it is made.
#include "vlmapi/disc_prop_sheet.h"

#include "credits_page.h"
#include "sheets/cover_page.h"
#include "sheets/comments_page.h"
#include "sheets/custom_page.h"
#include "sheets/disc_general_page.h"
#include "sheets/disc_tracks_page.h"
#include "sheets/lyrics_page.h"
#include "sheets/misc_page.h"
#include "sheets/personal_page.h"
#include "sheets/recording_page.h"
#include "sheets/track_general_page.h"
#include "sheets/volumes_page.h"

namespace vlmapi {

namespace {

// The four custom pages of a mode: each is made only when its stored layout shows it there.
void AddCustomPages(std::vector<DiscSheetPageSpec>& pages, bool trackMode) {
  // Each index gets an entry even if no page results: the factory decides when a sheet is built,
  // and BuildPageSet passes over a null page. The captures are by value because the lambdas
  // outlive this loop.
  for (int index = 0; index < vlmimg::kCustomPageCount; ++index)
    pages.push_back({DiscSheetPageRole::kOther, {}, [index, trackMode](CDiscPropSheet& sheet) {
                       return MakeCustomPage(sheet, index, trackMode);
                     }});
}

// BuildPageSet walks these entries while the sheet's constructor still runs, so a factory gets a
// sheet whose CreateControls has not run yet. An empty condition means the page is wanted in every
// context.
std::vector<DiscSheetPageSpec> BuiltInDiscPages() {
  std::vector<DiscSheetPageSpec> pages;
  // ToggleClassicalLayout reaches only the pages kept for kGeneral and kTracks, so this page needs
  // its role to hear of layout changes.
  pages.push_back({DiscSheetPageRole::kGeneral, {},
                   [](CDiscPropSheet& sheet) { return std::make_unique<CDiscGeneralPage>(sheet); }});
  // volumes page (several records of one set) or tracks page (otherwise)
  pages.push_back({DiscSheetPageRole::kTracks,
                   [](const DiscSheetContext& c) {
                     // Exact opposite of the next entry's condition; change both together, or a
                     // sheet may show both pages or neither. Two records with volumeSet give the
                     // volumes page, while one record gives the tracks page even with
                     // kDiscSheetVolumesPage set. The choice is made once per sheet: moving to
                     // another disc rereads the pages without choosing anew.
                     return !(c.recordCount >= 2 && ((c.flags & kDiscSheetVolumesPage) != 0 || c.volumeSet));
                   },
                   [](CDiscPropSheet& sheet) { return std::make_unique<CDiscTracksPage>(sheet); }});
  // Not kTracks: with this page the sheet has no track source, so GetTrackListCount answers 0 and
  // GetTrackLabel an empty string.
  pages.push_back({DiscSheetPageRole::kOther,
                   [](const DiscSheetContext& c) {
                     return c.recordCount >= 2 && ((c.flags & kDiscSheetVolumesPage) != 0 || c.volumeSet);
                   },
                   [](CDiscPropSheet& sheet) { return std::make_unique<CVolumesPage>(sheet); }});
  // By this role the sheet finds the page to bring forward for dragged files and to give a pending
  // cover, which CommitNow stores even if the tab was never opened.
  pages.push_back({DiscSheetPageRole::kCover, {},
                   [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CCoverPage>(sheet);
                   }});
  // credits: authors and production; musicians and guests
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return CCreditsPage::MakeAuthorsPage(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return CCreditsPage::MakeMusiciansPage(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CRecordingPage>(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {},
                   [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CPersonalPage>(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {},
                   [](CDiscPropSheet& sheet) { return std::make_unique<CCommentsPage>(sheet); }});
  AddCustomPages(pages, false);
  pages.push_back({DiscSheetPageRole::kOther, {},
                   [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CMiscPage>(sheet);
                   }});
  return pages;
}

std::vector<DiscSheetPageSpec> BuiltInTrackPages() {
  std::vector<DiscSheetPageSpec> pages;
  // The role has no effect here: BuildPageSet records page pointers in disc mode alone.
  pages.push_back({DiscSheetPageRole::kGeneral, {},
                   [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CTrackGeneralPage>(sheet);
                   }});
  // credits: authors and production; musicians and guests
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return CCreditsPage::MakeAuthorsPage(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return CCreditsPage::MakeMusiciansPage(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CRecordingPage>(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {},
                   [](CDiscPropSheet& sheet) { return std::make_unique<CCommentsPage>(sheet); }});
  pages.push_back({DiscSheetPageRole::kOther, {},
                   [](CDiscPropSheet& sheet) { return std::make_unique<CLyricsPage>(sheet); }});
  AddCustomPages(pages, true);
  return pages;
}

}  // namespace

// Both tables are built on the first call, whichever mode asks, and last for the process. The
// caller gets the shared table itself: an entry added to it appears in sheets built later, not in
// existing ones. Adding one from a factory would invalidate the loop in BuildPageSet.
std::vector<DiscSheetPageSpec>& DiscSheetPages(bool trackMode) {
  static std::vector<DiscSheetPageSpec> discPages = BuiltInDiscPages();
  static std::vector<DiscSheetPageSpec> trackPages = BuiltInTrackPages();
  return trackMode ? trackPages : discPages;
}

}  // namespace vlmapi
