// The pages of the disc sheet, in tab order. A page joins its mode's table with one entry: its
// role, when the sheet shows it, and how it is made.
#include "vlmapi/disc_prop_sheet.h"

#include "credits_page.h"
#include "sheets/disc_general_page.h"
#include "sheets/disc_tracks_page.h"
#include "sheets/personal_page.h"
#include "sheets/track_general_page.h"

namespace vlmapi {

namespace {

std::vector<DiscSheetPageSpec> BuiltInDiscPages() {
  std::vector<DiscSheetPageSpec> pages;
  pages.push_back({DiscSheetPageRole::kGeneral, {},
                   [](CDiscPropSheet& sheet) { return std::make_unique<CDiscGeneralPage>(sheet); }});
  // volumes page (several records of one set) or tracks page (otherwise)
  pages.push_back({DiscSheetPageRole::kTracks,
                   [](const DiscSheetContext& c) {
                     return !(c.recordCount >= 2 && ((c.flags & kDiscSheetVolumesPage) != 0 || c.volumeSet));
                   },
                   [](CDiscPropSheet& sheet) { return std::make_unique<CDiscTracksPage>(sheet); }});
  // cover page
  // credits: authors and production; musicians and guests
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return CCreditsPage::MakeAuthorsPage(sheet);
                   }});
  pages.push_back({DiscSheetPageRole::kOther, {}, [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return CCreditsPage::MakeMusiciansPage(sheet);
                   }});
  // recording page
  pages.push_back({DiscSheetPageRole::kOther, {},
                   [](CDiscPropSheet& sheet) -> std::unique_ptr<CVPropertyPage> {
                     return std::make_unique<CPersonalPage>(sheet);
                   }});
  // comments page
  // custom pages of disc mode
  // attached-folder page
  return pages;
}

std::vector<DiscSheetPageSpec> BuiltInTrackPages() {
  std::vector<DiscSheetPageSpec> pages;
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
  // recording page
  // comments page
  // lyrics page
  // custom pages of track mode
  return pages;
}

}  // namespace

std::vector<DiscSheetPageSpec>& DiscSheetPages(bool trackMode) {
  static std::vector<DiscSheetPageSpec> discPages = BuiltInDiscPages();
  static std::vector<DiscSheetPageSpec> trackPages = BuiltInTrackPages();
  return trackMode ? trackPages : discPages;
}

}  // namespace vlmapi
