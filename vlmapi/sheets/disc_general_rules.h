#pragma once
// What the disc general page decides without a widget: the disc-in-set text both ways, the title
// several discs of one set share, which controls draw the values-differ marker in grey, and the
// artist and composer menus built from the language library's menu. The page asks these; tests
// check them headless (exported for them).
#include <optional>
#include <string>
#include <vector>

#include "plat/resources/menu.h"
#include "plat/types.h"
#include "vlmapi/export.h"
#include "sheets/sheet_fields.h"

namespace vlmapi {

// Control ids of the general page.
inline constexpr int IDC_GENERAL_ARTIST = 2376;
inline constexpr int IDC_GENERAL_ARTIST_LABEL = 2339;
inline constexpr int IDC_GENERAL_ARTIST_MENU = 1098;
inline constexpr int IDC_GENERAL_COMPOSER = 2235;
inline constexpr int IDC_GENERAL_COMPOSER_LABEL = 1012;
inline constexpr int IDC_GENERAL_COMPOSER_MENU = 1097;
inline constexpr int IDC_GENERAL_TITLE = 2211;
inline constexpr int IDC_GENERAL_TITLE_LABEL = 1016;
inline constexpr int IDC_GENERAL_NUMBER = 2214;
inline constexpr int IDC_GENERAL_LABEL = 2213;
inline constexpr int IDC_GENERAL_CATEGORY = 2216;
inline constexpr int IDC_GENERAL_FORMAT = 2218;
inline constexpr int IDC_GENERAL_DISC_IN_SET = 2268;
inline constexpr int IDC_GENERAL_DISC_IN_SET_LABEL = 2360;
inline constexpr int IDC_GENERAL_UPC = 2632;
inline constexpr int IDC_GENERAL_DISTRIBUTOR = 3651;
inline constexpr int IDC_GENERAL_COUNTRY = 3652;
inline constexpr int IDC_GENERAL_COMPANY = 3653;
inline constexpr int IDC_GENERAL_SUBTITLE = 3654;
inline constexpr int IDC_GENERAL_REISSUE_LABEL = 3655;
inline constexpr int IDC_GENERAL_RELEASE_DATE = 2215;
inline constexpr int IDC_GENERAL_REISSUE_DATE = 3656;
inline constexpr int IDC_GENERAL_CHECKS = 1013;  // the box around the album-type check boxes
inline constexpr int IDC_GENERAL_PRIVATE = 2252;
inline constexpr int IDC_GENERAL_COMPILATION = 2285;
inline constexpr int IDC_GENERAL_SINGLE = 2224;
inline constexpr int IDC_GENERAL_SOUNDTRACK = 2286;
inline constexpr int IDC_GENERAL_BOOTLEG = 2256;
inline constexpr int IDC_GENERAL_PROMO = 3649;
inline constexpr int IDC_GENERAL_IN_COLLECTION = 2265;
inline constexpr int IDC_GENERAL_RARE = 2260;

// Commands of the artist and composer menus (menu 203, sub-menu 15).
inline constexpr plat::UINT ID_NAME_VARIOUS = 40054;
inline constexpr plat::UINT ID_NAME_SORT_OTHER = 40055;
inline constexpr plat::UINT ID_NAME_SORT_AS_IS = 40056;
inline constexpr plat::UINT ID_NAME_SORT_TOGGLED = 40057;
inline constexpr plat::UINT ID_NAME_SEVERAL_ARTISTS = 40115;
inline constexpr plat::UINT IDR_PAGE_MENUS = 203;
inline constexpr size_t kGeneralNameMenuPosition = 15;

// Texts of the page.
inline constexpr plat::UINT IDS_GENERAL_NEED_ARTIST = 5090;
inline constexpr plat::UINT IDS_GENERAL_NEED_TITLE = 5094;
inline constexpr plat::UINT IDS_GENERAL_VARIOUS_ARTISTS_ITEM = 5227;
inline constexpr plat::UINT IDS_GENERAL_VARIOUS_COMPOSERS_ITEM = 5230;
inline constexpr plat::UINT IDS_VARIOUS_ARTISTS = 5383;
inline constexpr plat::UINT IDS_VARIOUS_COMPOSERS = 6036;
inline constexpr plat::UINT IDS_GENERAL_NEED_NAME = 6074;
inline constexpr plat::UINT IDS_GENERAL_BAD_DISC_IN_SET = 6145;
inline constexpr plat::UINT IDS_GENERAL_NO_MARKER_IN_SET = 6919;
inline constexpr plat::UINT IDS_GENERAL_NO_DATE = 5728;

// Fields of the page that the edit set has no name for.
inline constexpr plat::DWORD kFieldDiscNumber = 0x2E15AA53;
inline constexpr plat::DWORD kFieldUpdate = 0xCE69B7C3;
inline constexpr plat::DWORD kUpdateDataFound = 0x1;

// The largest disc count; a set stored with it has an open number of discs ("n/?").
inline constexpr int kOpenDiscCount = 256;

struct DiscInSet {
  int number = 1;
  int count = 1;
  bool operator==(const DiscInSet&) const = default;
};

// The text of a disc's place in its set: "1/1" for values that make no sense (below 1, or a number
// above the count), "n/?" for the open count, else "n/m".
VLMAPI_API std::string DiscInSetText(int number, int count);
// A typed place in the set, blanks around it ignored: empty gives 1/1; "n/m" with
// 1 <= n <= m <= 256; "n/?" and a bare "n" with 1 <= n <= 256 give the open count. Numbers are
// decimal digits only (no sign); a number too long to hold is refused like any other bad text.
VLMAPI_API std::optional<DiscInSet> ParseDiscInSet(const std::string& text);
// The drop-down's 21 choices: j/i for i = 1 to 6 and j = 1 to i.
VLMAPI_API std::vector<std::string> DiscInSetChoices();

// The beginning the titles share: the longest common beginning byte by byte, moved back to the
// start of a word it would cut (letters, digits and every non-ASCII character are word
// characters), then cut at an unclosed "[" or "(", without trailing blanks. Empty for no titles.
VLMAPI_API std::string CommonTitleBeginning(const std::vector<std::string>& titles);

// Whether a control draws the values-differ marker in grey.
VLMAPI_API bool ShowsMarkerInGrey(int controlId);

// What the artist or composer menu is built from.
struct GeneralNameMenuState {
  bool artistMenu = true;
  int various = 0;             // VariousArtists / various composers: 0, 1, or 2 when records differ
  std::string name;            // the combo box's text
  bool artistListSet = false;  // several artists are stored (artist menu only)
  std::string pending;         // the sort name the alias updater knows for the name
};

// The menu's items from the resource's sub-menu: texts formatted with their names ("&" doubled),
// items removed, greyed (MF_GRAYED) and checked (MF_CHECKED) by the rules; separators that end up
// doubled, first or last are dropped.
VLMAPI_API std::vector<plat::MenuItem> BuildNameMenu(const std::vector<plat::MenuItem>& resource,
                                                    const GeneralNameMenuState& state);
// The sort form a name toggles to (ToggleSortName); empty when it stays the same.
VLMAPI_API std::string ToggledSortForm(const std::string& name);

}  // namespace vlmapi
