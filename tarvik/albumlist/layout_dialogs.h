#pragma once
// The dialogs of the album list's named layouts: saving the current layout under a name (with a
// description of what it holds) and organizing (deleting) the named layouts.
#include <string>

#include "albumlist/column_layout.h"
#include "plat/ui/dialog.h"
#include "tarvik/catalog_database_interfaces.h"

namespace tarvik {

inline constexpr int kIdcLayoutName = 2291;
inline constexpr int kIdcLayoutColumns = 2551;
inline constexpr int kIdcLayoutSortKeys = 2509;
inline constexpr int kIdcLayoutList = 2427;
inline constexpr int kIdcLayoutDelete = 2379;

// What a layout holds, in words: its columns (labels, with widths when the widths blob matches
// the codes blob; the thumbnail view's own text for view 0) and its sort keys with their
// directions. Codes that name no column are left out.
struct LayoutDescription {
  std::string columns;
  std::string sortKeys;
};
LayoutDescription DescribeLayout(const ColumnLayout& layout, ICatalogDatabase* database);

class CSaveLayoutDlg final : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 135;
  // layout may be null: then both descriptions stay empty.
  CSaveLayoutDlg(ICatalogDatabase* database, const ColumnLayout* layout, QWidget* parent);

  std::string name;         // the result, after IDOK
  std::string columnsText;  // what the layout holds, shown read-only
  std::string sortText;

 protected:
  void CreateControls() override;
  void DoDataExchange(plat::DataExchange& dx) override;
};

class COrganizeLayoutsDlg final : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 654;
  // The list is edited in place; it may be null (nothing to organize).
  COrganizeLayoutsDlg(ColumnLayoutList* layouts, QWidget* parent);

  // Deletes every selected layout from the list and from the list box, without asking.
  void DeleteSelected();
  bool changed = false;

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void UpdateDeleteButton();
  ColumnLayoutList* layouts_;
};

}  // namespace tarvik
