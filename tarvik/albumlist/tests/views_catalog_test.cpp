// Views, columns and sorting on a control that shows a real catalog page through the test host.
#include <gtest/gtest.h>

#include <QListWidget>

#include "albumlist/column_dialogs.h"
#include "albumlist/column_layout.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/list_ctrl_views.h"
#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "plat/com/bstr.h"
#include "plat/com/oleauto.h"
#include "plat/ui/dialog_codes.h"

namespace albumtest {
namespace {

using namespace tarvik;
using plat::DWORD;

// Each test takes its control from Shelf and checks the rows through Cell and Column, so what is
// compared is the text the control reports, not its internal records.
class ViewsOnCatalogTest : public AlbumListTest {
 protected:
  // The catalog is made before the control, whose page address queries it. Setting the album view
  // gives the tests a known set of columns to start from.
  CTarvikListCtrl& Shelf() {
    MakeCatalog(SampleShelf());
    CTarvikListCtrl* c = MakeControl(PageUrl("?term="));
    c->SetView(kViewAlbums);
    return *c;
  }
  // The position counts columns as they are shown and is not a column id. The text is copied into
  // a std::string before the BSTR, which the caller has to free, is released.
  static std::string Cell(CTarvikListCtrl& c, int position, int row) {
    plat::BSTR text = nullptr;
    c.GetItemText(position, row, &text);
    std::string s = plat::BstrToUtf8(text);
    plat::SysFreeString(text);
    return s;
  }
  // Cells come in the current row order, from the top down, so comparing the result with a list
  // checks the sort as well as the contents.
  static std::vector<std::string> Column(CTarvikListCtrl& c, int position) {
    std::vector<std::string> cells;
    for (int r = 0; r < c.listView.GetItemCount(); ++r) cells.push_back(Cell(c, position, r));
    return cells;
  }
};

TEST_F(ViewsOnCatalogTest, HeaderClicksSortTheCatalogsRowsByArtistUnderItsCollation) {
  CTarvikListCtrl& c = Shelf();
  ASSERT_EQ(c.listView.GetItemCount(), 5);  // three discs and two sets
  const int artist = c.listView.PositionOfColumn(1);  // the default album columns: title, artist, ...
  ASSERT_GE(artist, 0);
  c.OnColumnClick(c.listView.ColumnAtPosition(artist));
  // The catalog sorts "The Ferrymen" as "Ferrymen".
  EXPECT_EQ(Column(c, artist),
            (std::vector<std::string>{"Ada Voss", "The Ferrymen", "Kestrel Quartet", "Mara Olsen", "Solo Pianist"}));
  // A second click on the same header reverses the order, so the artist that came last is now
  // first.
  c.OnColumnClick(c.listView.ColumnAtPosition(artist));
  EXPECT_EQ(Column(c, artist).front(), "Solo Pianist");
  // The fallback of 0 differs from the expected 1, so a style that was never stored fails here.
  EXPECT_EQ(ReadTarvikProfileDword(plat::TRUE, kAlbumListSection, "Style", 0), 1u);
}

TEST_F(ViewsOnCatalogTest, ChosenColumnsAreShownInTheChosenOrderAndKeptForTheNextList) {
  CTarvikListCtrl& c = Shelf();
  // The answer is set up before ChooseColumns, because that call does not return until its dialog
  // has been closed.
  auto answer = vlmtest::AnswerNextModal([](QWidget* dialog) {
    auto* chosen = vlmtest::Control<QListWidget>(dialog, kIdcColumnsChosen);
    chosen->selectAll();
    vlmtest::Click(dialog, kIdcListRemove);  // none left
    auto* available = vlmtest::Control<QListWidget>(dialog, kIdcColumnsAvailable);
    for (const char* name : {"Genre", "Title"}) {
      // Clearing the selection makes each Add carry one name, so Genre lands at position 0 and
      // Title at 1.
      available->clearSelection();
      available->findItems(name, Qt::MatchExactly).front()->setSelected(true);
      vlmtest::Click(dialog, kIdcListAdd);
    }
    vlmtest::Click(dialog, plat::IDOK);
  });
  EXPECT_EQ(c.ChooseColumns(nullptr), plat::S_OK);
  plat::LONG count = 0;
  c.GetColumnCount(&count);
  ASSERT_EQ(count, 2);
  plat::BSTR title = nullptr;
  c.GetColumnTitle(0, &title);
  EXPECT_EQ(plat::BstrToUtf8(title), "Genre");
  // The same variable receives another title further down, so this string would leak if it were
  // not freed first.
  plat::SysFreeString(title);
  const std::vector<std::string> genres = Column(c, 0);
  EXPECT_NE(std::find(genres.begin(), genres.end(), "Folk"), genres.end());
  // A new list of the same view family shows them again.
  c.SetView(kViewAlbumsWithThumbnails);
  c.GetColumnCount(&count);
  EXPECT_EQ(count, 2);
  c.GetColumnTitle(1, &title);
  EXPECT_EQ(plat::BstrToUtf8(title), "Title");
  plat::SysFreeString(title);
}

TEST_F(ViewsOnCatalogTest, TheSortOrderDialogsKeysSortTheRowsAndCancelAnswersFalse) {
  CTarvikListCtrl& c = Shelf();
  auto answer = vlmtest::AnswerNextModal([](QWidget* dialog) { vlmtest::Click(dialog, plat::IDCANCEL); });
  EXPECT_EQ(c.ChooseSortOrder(nullptr), plat::S_FALSE);
  // The first answer served the cancelled dialog; the next one needs its own.
  answer = vlmtest::AnswerNextModal([](QWidget* dialog) {
    auto* available = vlmtest::Control<QListWidget>(dialog, kIdcSortAvailable);
    available->findItems("Rating", Qt::MatchExactly).front()->setSelected(true);
    vlmtest::Click(dialog, kIdcListAdd);  // added and selected
    vlmtest::Click(dialog, kIdcDescending);
    vlmtest::Click(dialog, plat::IDOK);
  });
  EXPECT_EQ(c.ChooseSortOrder(nullptr), plat::S_OK);
  ASSERT_EQ(c.sortKeyCount, 1);
  // A descending key is the bitwise complement of the column id, so id 4 would be stored as -5.
  // Unlike a minus sign, this also works for id 0, which becomes -1.
  EXPECT_EQ(c.sortKeys[0], ~kColumnRating);
  // Best rated first: the set of Ada Voss (100), then Kestrel Quartet (80).
  const int title = c.listView.PositionOfColumn(0);
  const std::vector<std::string> titles = Column(c, title);
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], "Night Train");
  EXPECT_EQ(titles[1], "Harbour Lights");
  plat::LONG position = 0;
  c.GetSortColumn(&position);
  EXPECT_EQ(position, c.listView.PositionOfColumn(4));  // rating is the fifth default column
}

}  // namespace
}  // namespace albumtest
