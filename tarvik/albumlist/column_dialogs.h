#pragma once
// The album list's column chooser (which columns, in which order) and sort order (which keys, in
// which order, each ascending or descending) dialogs. Both pair the list of available columns
// with the chosen ones through the common library's dual list; items are column table rows.
#include <QStyledItemDelegate>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "albumlist/column_table.h"
#include "plat/ui/dialog.h"
#include "tarvik/catalog_database_interfaces.h"
#include "views/field_values.h"
#include "vlmimg/dual_list_selector.h"

namespace tarvik {

// Control ids of the two dialogs.
inline constexpr int kIdcColumnsAvailable = 2006;
inline constexpr int kIdcColumnsChosen = 2550;
inline constexpr int kIdcSortAvailable = 2258;
inline constexpr int kIdcSortChosen = 2263;
inline constexpr int kIdcListAdd = 2380;
inline constexpr int kIdcListRemove = 2267;
inline constexpr int kIdcListUp = 2269;
inline constexpr int kIdcListDown = 2271;
inline constexpr int kIdcAscending = 2552;
inline constexpr int kIdcDescending = 2555;

// Items are column rows; their captions the columns' labels with the catalog's custom names.
class CColumnListSelector : public vlmimg::CDualListSelector {
 public:
  CColumnListSelector(QWidget* owner, int availableId, int chosenId, ICatalogDatabase* database,
                      CustomPageSetSlot* labels);
  void GetItemText(int id, int side, std::string& text) override;

 protected:
  ICatalogDatabase* database_;
  CustomPageSetSlot* labels_;
};

// Items of the chosen list are sort keys: a row for an ascending key, ~row for a descending one.
// A column used by a key in either direction stays out of the available list, and a key that
// goes back to the available list goes back as its plain row.
class CSortOrderDlg;
class CSortKeyListSelector final : public CColumnListSelector {
 public:
  CSortKeyListSelector(QWidget* owner, ICatalogDatabase* database, CustomPageSetSlot* labels, CSortOrderDlg* dialog);
  void UpdateButtons() override;
  void GetItemText(int id, int side, std::string& text) override;
  int ConvertItemData(int data, int sideItLeaves) override;

 private:
  CSortOrderDlg* dialog_;
};

class CColumnChooserDlg final : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 606;
  // shownColumns: the rows of the shown columns in display order.
  CColumnChooserDlg(ICatalogDatabase* database, std::vector<int> shownColumns, QWidget* parent);
  ~CColumnChooserDlg() override;

  // After IDOK: the chosen rows in the chosen list's order. 0 before, and after Cancel.
  int chosenCount = 0;
  std::array<int, kListColumnCount> chosenColumns{};

  CColumnListSelector* Selector() const { return selector_.get(); }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  ICatalogDatabase* database_;
  std::vector<int> shown_;
  CustomPageSetSlot labels_;
  std::unique_ptr<CColumnListSelector> selector_;
};

class CSortOrderDlg final : public plat::Dialog {
 public:
  static constexpr plat::UINT kTemplateId = 607;
  // sortKeys is both the input and, after OK, the output (rows, ~row for descending).
  CSortOrderDlg(QWidget* parent, ICatalogDatabase* database, std::vector<int>* sortKeys);
  ~CSortOrderDlg() override;

  // Both buttons off without a selected key; each checked when every selected key has its
  // direction.
  void UpdateDirectionButtons();
  // Turns every selected key of the chosen list ascending (true) or descending.
  void SetSelectedDirection(bool ascending);

  CSortKeyListSelector* Selector() const { return selector_.get(); }

 protected:
  void CreateControls() override;
  plat::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<int>* sortKeys_;
  ICatalogDatabase* database_;
  CustomPageSetSlot labels_;
  std::unique_ptr<CSortKeyListSelector> selector_;
};

// Draws a sort key list's items: the text 19 pixels in, and for a key the ascending (A over Z)
// or descending (Z over A) glyph with its arrow at the left, in the text's colour.
class SortKeyItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tarvik
