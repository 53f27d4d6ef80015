// Catalog texts in the album list's widgets: record and lookup texts in the row tips, the user's
// custom field names in the header, its menu and the column dialogs, layout names in the layout
// dialogs and the layout combo. Qt reads a text that looks like markup as rich text unless it is
// told otherwise, so every surface gets a text full of markup and must show it as it is written.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolTip>

#include <cstring>

#include "albumlist/album_list_widget.h"
#include "albumlist/column_dialogs.h"
#include "albumlist/column_layout.h"
#include "albumlist/layout_dialogs.h"
#include "albumlist/list_ctrl_views.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "settings_page_writer.h"
#include "vlmimg/custom_page_set.h"

namespace albumtest {
namespace {

using plat::DWORD;
using namespace tarvik;

// Markup of every kind a label would act on: a picture it would fetch, a table, bold, an entity.
const std::string kMarkup = "<b>Loud</b> &amp; <img src=\"no-such-cover.png\"><table><tr><td>cell</td></tr></table>";

// What a person reads in a label: its text as it is, or what the rich-text engine makes of it.
std::string ShownText(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  if (!rich) return label.text().toStdString();
  QTextDocument document;
  document.setHtml(label.text());
  return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')).toStdString();
}

// The tip label Qt shows, or null.
QLabel* ShownTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QTipLabel") && w->isVisible()) return qobject_cast<QLabel*>(w);
  return nullptr;
}

// Every label and tooltip under `root` that holds `text` shows it as it is written; answers how
// many places show it (list items, text boxes, combo entries and labels).
int PlacesShowingText(QWidget* root, const std::string& text, const std::string& what) {
  const QString wanted = QString::fromStdString(text);
  int places = 0;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.push_back(root);
  for (QWidget* w : widgets) {
    if (auto* label = qobject_cast<QLabel*>(w); label && label->text().contains(wanted)) {
      EXPECT_NE(ShownText(*label).find(text), std::string::npos) << what << ": a label reads it as markup";
      ++places;
    }
    EXPECT_FALSE(w->toolTip().contains(wanted) && Qt::mightBeRichText(w->toolTip())) << what << ": a rich tooltip";
    if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
      for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (view->model()->data(index, Qt::DisplayRole).toString() == wanted) ++places;
        const QString tip = view->model()->data(index, Qt::ToolTipRole).toString();
        EXPECT_FALSE(tip.contains(wanted) && Qt::mightBeRichText(tip)) << what << ": a rich item tooltip";
      }
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w); edit && edit->toPlainText().contains(wanted)) ++places;
  }
  return places;
}

class PlainTextTest : public AlbumListTest {
 protected:
  // Names custom field 1 (the first of the first custom page). The pages store a name in its menu
  // form, where "&" marks the access key, so the name's own "&" goes in doubled.
  void NameFirstCustomField(const std::string& name) {
    std::string stored;
    for (char ch : name) stored += ch == '&' ? std::string("&&") : std::string(1, ch);
    plat::ComPtr<ICatalogRecord> settings;
    ASSERT_EQ(db_->GetRecord(1, 0, 0, settings.ReleaseAndGetAddressOf()), plat::S_OK);
    vlmimg::CCustomPageSet pages(6814, 6815, 6922, 6923);
    vlmimg::CustomPageDef def;
    def.count = 1;
    def.fieldIndexes[0] = 0;
    def.labels[0] = stored;
    pages.SetPage(0, def);
    tarviktest::SettingsPageWriter writer(settings.Get());
    pages.Save(&writer);
    ASSERT_EQ(writer.result, plat::S_OK);
    ASSERT_EQ(settings->Save(), plat::S_OK);
  }
  static int CustomColumn() { return ListColumnIndexOfCode(0x3ECBFC6C); }
};

TEST_F(PlainTextTest, TheRowTipShowsRecordAndLookupTextsAsTheyAreWritten) {
  // The category and genre as a lookup service sends them.
  DiscSpec disc{0x10, kMarkup, "<i>Night</i> Train", "", "<font color=red>Folk</font>", "<u>rock</u>", 1999, 0, 0,
                {}, -1, ""};
  MakeCatalog({disc});
  SetStyle(kViewThumbnails);
  QWidget page;
  page.resize(700, 500);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"), &page);
  ASSERT_NE(c->Widget(), nullptr);
  c->Widget()->setGeometry(0, 0, 700, 500);
  page.show();
  QApplication::processEvents();
  ASSERT_EQ(c->listView.GetItemCount(), 1);
  const std::string tip = c->GetInfoTip(0);
  ASSERT_NE(tip.find(kMarkup), std::string::npos) << tip;

  // The tip as the list shows it when the mouse rests on the cover.
  QWidget* viewport = c->Widget()->viewport();
  const QPoint at = c->listView.GetItemRect(0).center();
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  QLabel* label = ShownTip();
  ASSERT_NE(label, nullptr) << "no tip was shown";
  EXPECT_EQ(ShownText(*label), tip);
  QToolTip::hideText();
}

TEST_F(PlainTextTest, CustomFieldNamesAreTextInTheHeaderItsMenuAndTheColumnDialogs) {
  MakeCatalog({{0x10, "Ada Voss", "Night Train", "", "", "", 0, 0, 0, {}, -1, ""}});
  const std::string name = "R&B " + kMarkup;
  NameFirstCustomField(name);
  const int custom = CustomColumn();
  ASSERT_GE(custom, 0);
  EXPECT_EQ(ListColumnLabel(custom, db_.Get(), nullptr), name) << "the header's title";

  SetStyle(kViewAlbums);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  const std::optional<plat::MenuItem> menu = BuildHeaderMenu(*c);
  ASSERT_TRUE(menu);
  // "&" marks the access key of a menu text, so the name's own ones are doubled.
  std::string menuText;
  for (char ch : name) menuText += ch == '&' ? std::string("&&") : std::string(1, ch);
  std::vector<const plat::MenuItem*> pending{&*menu};
  int menuPlaces = 0;
  while (!pending.empty()) {
    const plat::MenuItem* item = pending.back();
    pending.pop_back();
    for (const plat::MenuItem& child : item->children) pending.push_back(&child);
    if (item->text == menuText) ++menuPlaces;
  }
  EXPECT_EQ(menuPlaces, 1) << "the header menu lists the column by its name";

  CColumnChooserDlg chooser(db_.Get(), {custom}, nullptr);
  int chooserPlaces = 0;
  vlmtest::RunModal(chooser, [&] {
    chooserPlaces = PlacesShowingText(chooser.GetWidget(), name, "column chooser");
    vlmtest::Click(chooser.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(chooserPlaces, 1);

  std::vector<int> keys{custom};
  CSortOrderDlg sortOrder(nullptr, db_.Get(), &keys);
  int sortPlaces = 0;
  vlmtest::RunModal(sortOrder, [&] {
    sortPlaces = PlacesShowingText(sortOrder.GetWidget(), name, "sort order");
    vlmtest::Click(sortOrder.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(sortPlaces, 1);

  ColumnLayout layout;
  layout.view = kViewAlbums;
  layout.codes = {0x6C, 0xFC, 0xCB, 0x3E};  // custom1's code, little-endian
  layout.widths = {100, 0, 0, 0};
  CSaveLayoutDlg save(db_.Get(), &layout, nullptr);
  int savePlaces = 0;
  vlmtest::RunModal(save, [&] {
    savePlaces = PlacesShowingText(save.GetWidget(), name, "save layout");
    vlmtest::Click(save.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(savePlaces, 1) << "the layout's columns";
}

TEST_F(PlainTextTest, LayoutNamesAreTextInTheOrganizeDialogAndTheLayoutCombo) {
  MakeCatalog({{0x10, "Ada Voss", "Night Train", "", "", "", 0, 0, 0, {}, -1, ""}});
  ColumnLayoutList layouts;
  auto layout = std::make_unique<ColumnLayout>();
  layout->name = kMarkup;
  layout->view = kViewAlbums;
  layout->codes = {0xE2, 0x99, 0x2B, 0x06};  // the title
  layout->widths = {120, 0, 0, 0};
  layouts.InsertByName(std::move(layout));

  COrganizeLayoutsDlg organize(&layouts, nullptr);
  int organizePlaces = 0;
  vlmtest::RunModal(organize, [&] {
    organizePlaces = PlacesShowingText(organize.GetWidget(), kMarkup, "organize layouts");
    vlmtest::Click(organize.GetWidget(), plat::IDCANCEL);
  });
  EXPECT_EQ(organizePlaces, 1);

  const std::optional<std::vector<std::uint8_t>> blob = layouts.Store();
  ASSERT_TRUE(blob);
  host_->layoutBlob = *blob;
  SetStyle(kViewAlbums);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  QComboBox combo;
  ASSERT_EQ(c->FillLayoutCombo(&combo), plat::S_OK);
  EXPECT_NE(combo.findText(QString::fromStdString(kMarkup)), -1) << "the combo lists the name as it is";
}

}  // namespace
}  // namespace albumtest
