// The track list's commands in a shown disc sheet over a real catalog: the track menu opened with
// the right mouse button on the grid and its items clicked, a row dragged to another place, the
// group-title dialog typed into, the menu button and the name buttons — then OK, and the album as
// another database object reads it from the file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "sheets/disc_tracks_page.h"
#include "sheets/group_title_dlg.h"
#include "sheets/track_list_record.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/settings_record.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;

namespace {

constexpr plat::DWORD kTrackCommandsMediaAlbum = 0x4400;  // low byte 0: an album of a media folder

class TrackCommandsSheetTest : public apitest::PageCatalogTest {
 protected:
  DiscSheetParams Params() {
    DiscSheetParams p;
    p.database = db_.Get();
    p.settings = settings_.get();
    return p;
  }

  std::string Stored(plat::DWORD code, int index) {
    auto other = OpenCatalog("catalog.tkb", plat::TRUE);
    return other ? StoredText(other.Get(), kTrackCommandsMediaAlbum, code, index) : "<not opened>";
  }
};

QAction* ActionAnywhereIn(QMenu* menu, plat::UINT id) {
  for (QAction* action : menu->actions()) {
    if (action->data().isValid() && action->data().toUInt() == id) return action;
    if (action->menu()) {
      if (QAction* inner = ActionAnywhereIn(action->menu(), id)) return inner;
    }
  }
  return nullptr;
}

// Once the next popup menu is open, clicks the item `id` with the mouse (opening its sub-menu
// first when it sits in one); *seen tells whether a menu opened.
void ClickWhenMenuOpens(plat::UINT id, bool* seen) {
  QTimer::singleShot(0, [id, seen] {
    vlmtest::PumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    *seen = true;
    for (QAction* action : menu->actions()) {
      if (action->menu() && ActionAnywhereIn(action->menu(), id)) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        vlmtest::PumpUntil([&] { return action->menu()->isVisible(); });
        menu = action->menu();
        break;
      }
    }
    QAction* item = ActionAnywhereIn(menu, id);
    if (!item) {
      while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
      return;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  });
}

// Answers the group-title dialog once it is the active modal window (the sheet is one too, with a
// title edit of the same id): a timer that runs in whichever loop is running then.
class GroupTitleAnswer {
 public:
  GroupTitleAnswer(QWidget* sheet, std::function<void(QWidget*)> answer) : sheet_(sheet), answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == sheet_ || !vlmtest::Control<QLineEdit>(modal, IDC_GROUP_TITLE_EDIT)) return;
      timer_.stop();
      answer_(modal);
    });
    timer_.start();
  }

 private:
  QWidget* sheet_;
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
};

QPoint RowCenter(QTreeView* view, int row) {
  return view->visualRect(view->model()->index(row, 1)).center();
}

TEST_F(TrackCommandsSheetTest, TrackMenuDragAndGroupInAShownSheetReachTheFile) {
  // The general page stands before the tracks page and keeps the user on it without a title.
  AlbumValues album{kTrackCommandsMediaAlbum, {{kFieldArtist, "The Generators"}, {kFieldTitle, "Signals"}}, {{kFieldTrackCount, 3}}, {}};
  ASSERT_EQ(MakeAlbum(db_.Get(), album), plat::S_OK);
  {
    CRecordRef ref;
    ref.id = kTrackCommandsMediaAlbum;
    ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, kTrackCommandsMediaAlbum, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    int track = 1;
    for (const char* title : {"01. intro", "02. song", "03. OUTRO"}) ref.SetText(kFieldTrackTitle, track++, title);
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  TestEditSet set;
  ASSERT_TRUE(set.Open(db_.Get(), {kTrackCommandsMediaAlbum}));
  DiscSheetParams params = Params();
  CDiscPropSheet sheet(&params, &set);
  auto* page = dynamic_cast<CDiscTracksPage*>(sheet.GetTracksPage());
  ASSERT_NE(page, nullptr);

  bool numbersMenu = false, caseMenu = false, groupMenu = false, buttonMenu = false, nameMenu = false;
  bool buttonDown = false;
  std::vector<std::string> afterMenu, afterDrag;
  std::string groupDialogTitle;
  QWidget* severalParent = nullptr;
  QWidget* sheetWindow = nullptr;  // compared, never used after the sheet ends
  const plat::INT_PTR result = vlmtest::RunModal(sheet, [&] {
    for (int i = 0; i < sheet.GetPageCount(); ++i) {
      if (sheet.GetPage(i) == page) sheet.SetActivePage(i);
    }
    QTreeView* view = vlmtest::Control<QTreeView>(page->GetWidget(), IDC_TRACK_GRID);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->isWindow());
    QWidget* viewport = view->viewport();

    // Right mouse button on the second track: the track menu; its leading numbers go.
    ClickWhenMenuOpens(ID_TRACK_REMOVE_NUMBERS, &numbersMenu);
    QContextMenuEvent context(QContextMenuEvent::Mouse, RowCenter(view, 1), viewport->mapToGlobal(RowCenter(view, 1)));
    QApplication::sendEvent(viewport, &context);
    // Again, title case from its sub-menu.
    ClickWhenMenuOpens(ID_TRACK_TITLE_CASE, &caseMenu);
    QContextMenuEvent again(QContextMenuEvent::Mouse, RowCenter(view, 0), viewport->mapToGlobal(RowCenter(view, 0)));
    QApplication::sendEvent(viewport, &again);
    for (const TrackEntry& e : page->CommandTracks().entries) afterMenu.push_back(e.title);

    // The third row dragged onto the first.
    QTest::mousePress(viewport, Qt::LeftButton, {}, RowCenter(view, 2));
    QTest::mouseMove(viewport, RowCenter(view, 1));
    QTest::mouseMove(viewport, RowCenter(view, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, RowCenter(view, 0));
    for (const TrackEntry& e : page->CommandTracks().entries) afterDrag.push_back(e.title);

    // The menu button, shown pressed while its menu is open: a group begins at the second track.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, RowCenter(view, 1));
    auto* menuButton = vlmtest::Control<QAbstractButton>(page->GetWidget(), IDC_TRACK_MENU_BUTTON);
    ASSERT_NE(menuButton, nullptr);
    GroupTitleAnswer answer(sheet.GetWidget(), [&](QWidget* dialog) {
      auto* edit = vlmtest::Control<QLineEdit>(dialog, IDC_GROUP_TITLE_EDIT);
      if (!edit) return;
      groupDialogTitle = dialog->windowTitle().toStdString();
      QTest::keyClicks(edit, "Side Two");
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QTimer::singleShot(0, [&] { buttonDown = menuButton->isDown(); });
    ClickWhenMenuOpens(ID_TRACK_GROUP, &buttonMenu);
    QTest::mouseClick(menuButton, Qt::LeftButton);
    groupMenu = page->CommandTracks().entries.at(1).groupState == kGroupBegins;

    // The artist's name button: its menu opens; Escape closes it with nothing chosen.
    auto* nameButton = vlmtest::Control<QAbstractButton>(page->GetWidget(), IDC_ARTIST_NAME_BUTTON);
    ASSERT_NE(nameButton, nullptr);
    QTimer::singleShot(0, [&] {
      vlmtest::PumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
      if (QWidget* menu = QApplication::activePopupWidget()) {
        nameMenu = qobject_cast<QMenu*>(menu) && ActionAnywhereIn(qobject_cast<QMenu*>(menu), ID_SEVERAL_ARTISTS);
        QTest::keyClick(menu, Qt::Key_Escape);
      }
    });
    QTest::mouseClick(nameButton, Qt::LeftButton);

    sheetWindow = sheet.GetWidget();
    // Its several-artists item opens the multiple-artist dialog over the sheet; Cancel changes nothing.
    QTimer dialogWatch;
    dialogWatch.setInterval(10);
    QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == sheet.GetWidget()) return;
      dialogWatch.stop();
      severalParent = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
      vlmtest::Click(modal, plat::IDCANCEL);
    });
    dialogWatch.start();
    bool severalMenu = false;
    ClickWhenMenuOpens(ID_SEVERAL_ARTISTS, &severalMenu);
    QTest::mouseClick(nameButton, Qt::LeftButton);
    EXPECT_TRUE(severalMenu);

    vlmtest::Click(sheet.GetWidget(), plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_TRUE(numbersMenu);
  EXPECT_TRUE(caseMenu);
  EXPECT_TRUE(buttonMenu);
  EXPECT_TRUE(buttonDown);
  EXPECT_TRUE(groupMenu);
  EXPECT_TRUE(nameMenu);
  EXPECT_NE(severalParent, nullptr);
  EXPECT_EQ(severalParent, sheetWindow) << "the sheet is the multiple-artist dialog's parent";
  EXPECT_EQ(afterMenu, (std::vector<std::string>{"Intro", "Song", "Outro"}));
  EXPECT_EQ(afterDrag, (std::vector<std::string>{"Outro", "Intro", "Song"}));
  EXPECT_EQ(groupDialogTitle, plat::LoadString(IDS_GROUP_TITLE_CAPTION));

  // What another database object reads from the file.
  EXPECT_EQ(Stored(kFieldTrackCount, 0), "3");
  EXPECT_EQ(Stored(kFieldTrackTitle, 1), "Outro");
  EXPECT_EQ(Stored(kFieldTrackTitle, 2), "Intro");
  EXPECT_EQ(Stored(kFieldTrackTitle, 3), "Song");
  EXPECT_EQ(Stored(kFieldGroupState, 2), "3");
  EXPECT_EQ(Stored(kFieldGroupTitle, 2), "Side Two");
  EXPECT_EQ(Stored(kFieldGroupState, 3), "1");
  EXPECT_EQ(Stored(kFieldGroupState, 1), "0");
}

}  // namespace
