#pragma once
// What the custom fields pages and their layout dialog decide without a window: the kind of each
// of the 30 custom fields, the captions and date options a field gets from its definition, which
// fields a page places in its area and where (top to bottom, a label column and a control
// column), where the customize link goes, and the dialog's editing of one page definition.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QRect>

#include "plat/types.h"
#include "vlmapi/export.h"
#include "vlmimg/custom_page_set.h"

namespace vlmapi {

// Texts of the custom pages and their dialog.
inline constexpr plat::UINT IDS_CUSTOM_PAGE_DEFAULT_TITLE = 6920;  // "Custom %1"
inline constexpr plat::UINT IDS_CUSTOM_PAGE_NUMBER = 6921;         // the dialog's page list
inline constexpr plat::UINT IDS_CUSTOM_PAGE_CUSTOMIZE = 6836;      // the link beside the fields
inline constexpr plat::UINT IDS_CUSTOM_PAGE_EMPTY_LINK = 9731;     // the link of a page without fields

namespace CustomPageRules {

enum class Kind { kText, kCheck, kMemo, kDate, kNone };
// 0-9 text, 10-19 check box, 20-24 memo, 25-29 date; kNone outside.
VLMAPI_API Kind KindOf(int fieldIndex);

// Option value bits of a field.
inline constexpr int kOptionTrackEditable = 0x01;
inline constexpr int kOptionDateRanges = 0x04;
inline constexpr int kOptionDateExtraButton = 0x08;
inline constexpr int kOptionDateFullDate = 0x10;
// The five options the properties dialog edits.
inline constexpr int kOptionMask = 0x1F;

// Mode mask bits of a page definition.
inline constexpr int kHiddenForDiscs = 0x1;
inline constexpr int kHiddenForTracks = 0x2;
inline constexpr int kNoCustomizeLink = 0x4;

// The mask bit of a sheet's mode.
inline int ModeBit(bool trackMode) { return trackMode ? kHiddenForTracks : kHiddenForDiscs; }
// Whether a page definition belongs in a sheet of that mode.
VLMAPI_API bool ShownInMode(const vlmimg::CustomPageDef& def, bool trackMode);
// A field can be edited in disc mode always, in track mode only with option bit 0.
VLMAPI_API bool IsEditable(int option, bool trackMode);

// The label of a text, memo or date field: the caption with ":" unless it ends with one.
VLMAPI_API std::string LabelText(const std::string& caption);
// The date dialog's title: the caption without a final ":".
VLMAPI_API std::string CalendarTitle(const std::string& caption);
// The date combo's options for a field's option value (kDateNoRange, kDateFullDate, kDateShowToday).
VLMAPI_API plat::DWORD DateFlags(int option);

// A stored memo as the page shows it: unescaped (backslash-n a line break, backslash-t a tab),
// lines ending in CR LF; the marker stays the marker.
VLMAPI_API std::string MemoText(const std::string& stored);
// The control's form of that text (line feeds only), and the text a memo writes (CR LF).
VLMAPI_API std::string MemoDisplay(const std::string& text);
VLMAPI_API std::string MemoStored(const std::string& shown);

// The tab title of page `page` (0 to 3): its caption, or string 6920 with its number.
VLMAPI_API std::string PageTitle(const vlmimg::CustomPageDef& def, int page);

// The sizes a page lays its fields out with.
struct Metrics {
  int rowGap = 0;       // between rows of texts, memos, dates (and a check box after one)
  int checkGap = 0;     // between two check boxes
  int rowHeight = 0;    // a text or date row
  int checkHeight = 0;  // a check box
  int labelGap = 0;     // between the label column and the controls
  int memoHeight = 0;
  int dateWidth = 0;    // a date control is no wider
};

struct Placed {
  int fieldIndex = 0;
  bool editable = true;
  std::string caption;  // menu form: for a check box its text, else the label's text (with ":")
  QRect label;          // empty for a check box
  QRect control;
};

struct Plan {
  std::vector<Placed> placed;  // in order, all within the area
  int labelColumn = 0;         // the widest label plus the gap, at most half the area
  int leftOut = 0;             // listed fields that did not fit
};

// Lays out the fields `def` lists, top to bottom from the area's top. A field is left out with all
// after it as soon as the rows would grow past the area's height. `textWidth` measures a label.
// Captions are the set's field names in menu form (the first page that lists a field names it).
VLMAPI_API Plan PlanPage(const vlmimg::CCustomPageSet& set, const vlmimg::CustomPageDef& def, const Metrics& metrics,
                         const QRect& area, bool trackMode, const std::function<int(const std::string&)>& textWidth);

enum class LinkPlace {
  kCentredInvitation,  // no field placed: the invitation text, centred in the area
  kCustomize,          // string 6836 at the right of the area, below it
  kHidden,             // the definition asks for no link
};
VLMAPI_API LinkPlace LinkPlaceFor(const Plan& plan, const vlmimg::CustomPageDef& def);

}  // namespace CustomPageRules

// The layout dialog's state for the page it shows: the fields in order, their captions and
// options by field index, the page's caption and its three check boxes, and the selection. The
// dialog's view mirrors it; tests drive it headless.
class VLMAPI_API CCustomPagesModel {
 public:
  explicit CCustomPagesModel(vlmimg::CCustomPageSet& set);

  // Takes page p (0 to 3) out of the set: its fields, their options (1 unless listed) and
  // captions, its caption (string 6920 with its number when it has none) and mask; selects the
  // first field.
  void LoadPage(int page);
  // Writes the page shown back into the set (nothing before the first LoadPage).
  void SaveCurrentPage();
  int CurrentPage() const { return page_; }

  // The list's texts: the plain default caption, with " [caption]" when the field has its own.
  std::string ItemText(int fieldIndex) const;
  const std::vector<int>& Fields() const { return fields_; }
  int Selection() const { return selection_; }
  void Select(int row);

  struct Buttons {
    bool remove = false;
    bool properties = false;
    bool up = false;
    bool down = false;
    bool operator==(const Buttons&) const = default;
  };
  Buttons ButtonStates() const;

  // The add menu: four groups (texts, check boxes, memos, dates), each field with its menu-form
  // default caption, greyed when it stands on another page of the set or is in the list already.
  struct MenuItem {
    int fieldIndex = 0;
    std::string text;
    bool greyed = false;
  };
  struct MenuGroup {
    std::string caption;  // "&" and the group's caption
    std::vector<MenuItem> items;
  };
  std::array<MenuGroup, 4> AddMenu() const;
  // Appends a field (ignored when it is greyed in the add menu) and selects it.
  bool Add(int fieldIndex);
  void Remove();
  void MoveUp();
  void MoveDown();

  // The properties dialog's input for the selected field and what its OK makes of it.
  struct FieldProperties {
    std::string label;  // the caption, or the plain default caption without one
    std::array<plat::BOOL, 5> options{};
    int kind = 0;       // 0 text, 1 check box, 2 memo, 3 date
  };
  FieldProperties PropertiesOfSelection() const;
  // Stores the typed label (empty when it is the default caption) and the options; TRUE when the
  // item's text changed.
  bool ApplyProperties(const FieldProperties& answer);

  std::string caption;  // the page caption edit
  bool showForDiscs = true;
  bool showForTracks = true;
  bool showLink = true;

  const std::string& FieldCaption(int fieldIndex) const { return captions_[fieldIndex]; }
  int FieldOption(int fieldIndex) const { return options_[fieldIndex]; }

 private:
  std::string DefaultPageCaption(int page) const;

  vlmimg::CCustomPageSet& set_;
  int page_ = -1;
  std::vector<int> fields_;
  int selection_ = -1;
  std::array<std::string, vlmimg::kCustomFieldCount> captions_;
  std::array<int, vlmimg::kCustomFieldCount> options_{};
};

}  // namespace vlmapi
