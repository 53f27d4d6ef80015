#pragma once
// The layout dialog of the four custom pages: which custom fields each page shows and in what
// order, each field's caption and options, and each page's caption and where it shows. It edits a
// page set the caller owns (and stores after OK); the rules are CCustomPagesModel's.
#include <functional>
#include <memory>

#include "plat/ui/dialog.h"
#include "sheets/custom_page_rules.h"
#include "vlmapi/export.h"

class QMenu;

namespace vlmimg {
class CAutoComboBox;
class CImageButton;
}

namespace vlmapi {

inline constexpr plat::UINT IDD_CUSTOM_PAGES = 102;
inline constexpr int IDC_CUSTOM_PAGES_LIST = 3670;
inline constexpr int IDC_CUSTOM_PAGES_ADD = 2380;
inline constexpr int IDC_CUSTOM_PAGES_PAGE = 1036;
inline constexpr int IDC_CUSTOM_PAGES_CAPTION = 2211;
inline constexpr int IDC_CUSTOM_PAGES_DISCS = 1037;
inline constexpr int IDC_CUSTOM_PAGES_TRACKS = 1038;
inline constexpr int IDC_CUSTOM_PAGES_LINK = 1040;
inline constexpr int IDC_CUSTOM_PAGES_REMOVE = 2267;
inline constexpr int IDC_CUSTOM_PAGES_PROPERTIES = 2202;
inline constexpr int IDC_CUSTOM_PAGES_UP = 2269;
inline constexpr int IDC_CUSTOM_PAGES_DOWN = 2271;

// Texts of the dialog.
inline constexpr plat::UINT IDS_CUSTOM_PAGES_TITLE = 9732;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_PAGE_LABEL = 9733;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_CAPTION_LABEL = 9734;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_FIELDS_LABEL = 9735;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_DISCS = 9736;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_TRACKS = 9737;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_LINK = 9738;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_REMOVE = 9739;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_PROPERTIES = 9740;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_UP = 9741;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_DOWN = 9742;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_ADD_TIP = 9743;
inline constexpr plat::UINT IDS_CUSTOM_PAGES_SHOW_GROUP = 9744;

// The built-in image of the add button.
inline constexpr int kCustomPagesAddImage = 3;

class VLMAPI_API CCustomPagesDlg : public plat::Dialog {
 public:
  // Edits `set` (not owned); startPage -1 starts at the first page.
  CCustomPagesDlg(vlmimg::CCustomPageSet* set, int startPage, QWidget* parent = nullptr);
  ~CCustomPagesDlg() override;

  // Runs the properties dialog of a field: TRUE with the answer filled on OK. The default runs
  // CCustomFieldDlg; tests and hosts may replace it.
  using PropertiesRunner = std::function<bool(QWidget* parent, CCustomPagesModel::FieldProperties& answer)>;
  void SetPropertiesRunner(PropertiesRunner runner) { propertiesRunner_ = std::move(runner); }

  // The add menu at the add button's top-right corner, the button drawn pressed meanwhile; the
  // chosen field is appended. Answers the field index, -1 when none was chosen.
  int ShowAddMenu();
  // The properties of the selected field (the button, or a double click in the list).
  void EditProperties();

  const CCustomPagesModel& Model() const { return model_; }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnWidgetDestroying() override;

 private:
  void ReadPageControls();
  void ShowPage();
  void FillList();
  void UpdateButtons();
  void OnPageChosen();
  void OnListSelection();
  void Remove();
  void Move(int step);
  std::unique_ptr<QMenu> BuildAddMenu();

  vlmimg::CCustomPageSet* set_;
  CCustomPagesModel model_;
  int startPage_;
  bool filling_ = false;
  std::unique_ptr<vlmimg::CImageButton> addButton_;
  std::unique_ptr<vlmimg::CAutoComboBox> pageCombo_;
  PropertiesRunner propertiesRunner_;
};

// The properties dialog (CCustomFieldDlg) on a field's properties; TRUE with the answer on OK.
VLMAPI_API bool RunCustomFieldDialog(QWidget* parent, CCustomPagesModel::FieldProperties& answer);

}  // namespace vlmapi
