// Room on the disc sheet's pages: every page, opened by a click on its tab in a shown disc or track
// sheet, gives each of its boxes and buttons at least the height it needs, so no field is drawn
// squeezed or cut, whichever page was built first.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QStyleOptionTab>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include "plat/ui/message_box.h"
#include "recording_test_fixture.h"
#include "vlmtest/ui_support.h"

namespace {

VLM_USE_QT_APPLICATION();

constexpr plat::DWORD kRoomAlbum = 0x5A0000;

// Whether a layout of the widget's parent places it (an editor laid over a list's cell is not).
bool RoomLaidOut(QWidget* w) {
  QWidget* parent = w->parentWidget();
  if (!parent || !parent->layout()) return false;
  std::vector<QLayout*> layouts{parent->layout()};
  while (!layouts.empty()) {
    QLayout* layout = layouts.back();
    layouts.pop_back();
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (item->widget() == w) return true;
      if (item->layout()) layouts.push_back(item->layout());
    }
  }
  return false;
}

// The style option the tab row paints a tab with (QTabBar lends it only to its subclasses).
class TabOptionReader : public QTabBar {
 public:
  static void Read(const QTabBar* tabs, int index, QStyleOptionTab* option) {
    (tabs->*(&TabOptionReader::initStyleOption))(option, index);
  }
};
void TabOption(const QTabBar* tabs, int index, QStyleOptionTab* option) { TabOptionReader::Read(tabs, index, option); }

class SheetRoomTest : public rectest::RecordingSheetTest {
 protected:
  // The visible boxes and buttons of the active page that are lower than they need to be.
  std::vector<std::string> SqueezedControls() const {
    std::vector<std::string> squeezed;
    plat::PropertyPage* page = sheet_->GetActivePage();
    if (!page || !page->GetWidget()) return {"no active page"};
    for (QWidget* w : page->GetWidget()->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      const bool field = qobject_cast<QComboBox*>(w) || (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())) ||
                         qobject_cast<QAbstractButton*>(w);
      // Small on purpose: a size the page sets itself, such as the arrows of a spin.
      auto fixed = [](const QWidget* c) { return c->minimumHeight() == c->maximumHeight(); };
      if (!field || !RoomLaidOut(w) || fixed(w) || fixed(w->parentWidget())) continue;
      const int needed = w->minimumSizeHint().height();
      if (needed > 0 && w->height() < needed) {
        squeezed.push_back(std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "' " +
                           std::to_string(w->height()) + " < " + std::to_string(needed));
      }
    }
    return squeezed;
  }

  void CheckEveryPage(const char* mode) {
    QTabBar* tabs = sheet_->GetTabControl();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
      QApplication::processEvents();
      QApplication::processEvents();
      ASSERT_EQ(sheet_->GetActivePage(), sheet_->GetPage(i)) << mode << ": tab " << i << " opens";
      EXPECT_FALSE(sheet_->GetActivePage()->GetWidget()->isWindow());
      EXPECT_EQ(SqueezedControls(), std::vector<std::string>{})
          << mode << ": page '" << tabs->tabText(i).toStdString() << "'";
    }
  }
};

TEST_F(SheetRoomTest, EveryPageOfTheDiscAndTrackSheetGivesItsBoxesTheirHeight) {
  Store({kRoomAlbum, {}, {}, {{}, {}, {}}});
  OpenSheet({kRoomAlbum});
  CheckEveryPage("disc");
  sheet_.reset();
  OpenSheet({kRoomAlbum}, {vlmapi::TrackRef{0, 1}});
  CheckEveryPage("track");
}

TEST_F(SheetRoomTest, TheSheetOpensAtTheSizeOfItsLargestPageAndNothingMovesAsEveryTabIsOpened) {
  Store({kRoomAlbum, {}, {}, {{}, {}, {}}});
  struct Case {
    const char* mode;
    std::vector<vlmapi::TrackRef> selection;
  } cases[] = {{"disc", {}}, {"track", {vlmapi::TrackRef{0, 1}}}};
  for (const Case& c : cases) {
    OpenSheet({kRoomAlbum}, c.selection);
    QApplication::processEvents();
    QTabBar* tabs = sheet_->GetTabControl();
    ASSERT_NE(tabs, nullptr) << c.mode;
    const QSize opened = Window()->size();
    QWidget* ok = Control(plat::IDOK);
    ASSERT_NE(ok, nullptr) << c.mode;
    const QRect okPlace = ok->geometry();
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
      QApplication::processEvents();
      ASSERT_EQ(sheet_->GetActivePage(), sheet_->GetPage(i)) << c.mode << ": tab " << i;
      EXPECT_EQ(Window()->size(), opened) << c.mode << ": the sheet keeps its size on '" << tabs->tabText(i).toStdString() << "'";
      EXPECT_EQ(ok->geometry(), okPlace) << c.mode << ": OK stays where it was";
      // The tab row spans the sheet's page area, however wide the sheet became.
      EXPECT_EQ(tabs->width(), Window()->findChild<QStackedWidget*>()->width()) << c.mode << ": tab " << i;
    }
    sheet_.reset();
  }
}

TEST_F(SheetRoomTest, ATabThePageRefusesToLeaveForIsNotShownAsSelected) {
  // A new, empty album: the general page keeps the user until an artist is entered.
  vlmapi::CRecordRef ref;
  ref.id = kRoomAlbum;
  ASSERT_EQ(db_->CreateRecord(vlmapi::kAlbumRecordKind, kRoomAlbum, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
  ASSERT_EQ(ref.record->Save(), plat::S_OK);
  OpenSheet({kRoomAlbum});
  QTabBar* tabs = sheet_->GetTabControl();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->currentIndex(), 0);
  {
    // The message takes the release, as a message box does on the screen: the tab row sees only
    // the press. While the message is up the row shows the page that is shown.
    std::vector<int> selectedDuringMessage;
    const plat::MessageBoxResponder previous = plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest&) {
      selectedDuringMessage.push_back(tabs->currentIndex());
      return plat::IDOK;
    });
    QTest::mousePress(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QApplication::processEvents();
    plat::SetMessageBoxResponder(previous);
    ASSERT_EQ(selectedDuringMessage.size(), 1u) << "the general page says what it needs";
    EXPECT_EQ(selectedDuringMessage[0], 0) << "the Tracks tab is not drawn selected over the General page";
  }
  EXPECT_EQ(sheet_->GetActivePage(), sheet_->GetPage(0)) << "the general page keeps the user";
  EXPECT_EQ(tabs->currentIndex(), 0) << "and its tab is the selected one";
  // Drawn as the tab row draws itself: only the shown page's tab looks selected or pressed.
  for (int i = 0; i < tabs->count(); ++i) {
    QStyleOptionTab option;
    TabOption(tabs, i, &option);
    EXPECT_EQ((option.state & QStyle::State_Selected) != 0, i == 0) << "tab " << i;
    EXPECT_FALSE(option.state & QStyle::State_Sunken) << "tab " << i << " is not held down";
  }
}

}  // namespace
