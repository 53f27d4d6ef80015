#pragma once
// One of the four custom fields pages of the disc sheet. The page set in the catalog's settings
// says which of the 30 custom fields it shows, in what order and under which captions; the page
// stacks them top to bottom in a label column and a control column (text fields as lookup combo
// boxes, check boxes, memos, dates), leaves out what does not fit its area and hides the rest.
// Its link opens the layout dialog, after which every custom page of the open sheet follows the
// new layout at once (pages excluded for the sheet's mode leave it; none are added).
//
// Values are read from and written to the records through the sheet's edit set. A field that is
// not placed, or not editable in track mode (option bit 0 clear), is never written. Values that
// differ across records show the edit set's marker (grey), check boxes their third state; a value
// left alone writes nothing.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include <QSize>

#include "plat/types.h"
#include "sheets/custom_page_rules.h"
#include "sheets/escape_guard.h"
#include "vlmapi/export.h"
#include "vlmapi/v_property_page.h"

class QLabel;

namespace vlmapi {

class CDateComboBox;
class CDiscPropSheet;
class CEscapeGuard;

inline constexpr plat::UINT IDD_CUSTOM_PAGE = 634;
inline constexpr int IDC_CUSTOM_LINK = 3668;

// Control and label ids by custom field index (a check box carries its own caption).
VLMAPI_API int CustomControlId(int fieldIndex);
VLMAPI_API int CustomLabelId(int fieldIndex);  // 0 for a check box

class VLMAPI_API CCustomPage : public CVPropertyPage {
 public:
  // Runs the layout dialog on `set` starting at `page`, parent the sheet's window; answers IDOK
  // when the set is to be stored.
  using CustomizeRunner = std::function<plat::INT_PTR(vlmimg::CCustomPageSet& set, int page, QWidget* parent)>;

  CCustomPage(CDiscPropSheet& sheet, int pageIndex, const std::string& caption);
  ~CCustomPage() override;

  plat::BOOL OnApply() override;
  plat::BOOL OnFieldChanged(QWidget* control, plat::UINT controlId) override;
  plat::BOOL HasContent() override;

  // Places the fields `def` lists (the page's controls must exist).
  void LayOut(const vlmimg::CCustomPageSet& set, const vlmimg::CustomPageDef& def);
  // The link's action: the layout dialog, then every custom page of the sheet follows.
  void Customize();
  void SetCustomizeRunner(CustomizeRunner runner) { runner_ = std::move(runner); }

  int PageIndex() const { return pageIndex_; }
  bool IsPlaced(int fieldIndex) const;
  bool IsDisabled(int fieldIndex) const;
  CDateComboBox* DateCombo(int dateNumber) const;  // 0 to 4
  QLabel* Link() const;
  // The link's text as the last layout left it, and whether it shows.
  CustomPageRules::LinkPlace LinkPlace() const { return linkPlace_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override;
  void OnWidgetDestroying() override;

 private:
  class CustomizeLink;
  class Events;
  bool TrackMode() const;
  void LoadSet(vlmimg::CCustomPageSet& set) const;
  void ReadValues();
  void Place();
  QRect Area() const;
  void OnMemoChanged(int memo);
  void RecolourText(int field);
  EscapeTextState EscapeState() const;
  bool HasStoredContent();

  CDiscPropSheet& sheet_;
  int pageIndex_;
  CustomPageRules::Metrics metrics_;
  CustomPageRules::Plan plan_;
  vlmimg::CustomPageDef def_;
  CustomPageRules::LinkPlace linkPlace_ = CustomPageRules::LinkPlace::kCentredInvitation;
  std::unique_ptr<CustomizeLink> link_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<CEscapeGuard> escape_;
  std::array<std::unique_ptr<CDateComboBox>, 5> dates_;
  std::array<std::string, 10> texts_;
  std::array<int, 10> checks_{};
  std::array<plat::DWORD, 5> dateValues_{};
  std::array<bool, 5> memoNormal_{};
  std::array<bool, vlmimg::kCustomFieldCount> placed_{};
  std::array<bool, vlmimg::kCustomFieldCount> disabled_{};
  bool loadingMemos_ = false;
  CustomizeRunner runner_;
};

// The size a custom page asks of its sheet, in the font and style of `reference` (any widget of
// the sheet): the fields' area, the link's row below it and the margins. The sheet gives its pages
// this much from the start, so that the custom pages fit without the sheet growing on their tab.
VLMAPI_API QSize CustomPageDesignSize(const QWidget* reference);

// Custom page `index` (0 to 3) for a sheet of that mode, titled as its stored layout says; null
// when the layout keeps it out of such sheets (the sheet then goes without it).
VLMAPI_API std::unique_ptr<CVPropertyPage> MakeCustomPage(CDiscPropSheet& sheet, int index, bool trackMode);

// The layout dialog on `set` (CCustomPagesDlg).
VLMAPI_API plat::INT_PTR RunCustomPagesDialog(vlmimg::CCustomPageSet& set, int page, QWidget* parent);

}  // namespace vlmapi
