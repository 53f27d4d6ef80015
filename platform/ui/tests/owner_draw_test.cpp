// Owner drawing: the state mapping, and the adapters handing every item to the drawer with its
// rectangle, so that what the drawer paints lands in the item's place on screen.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QCoreApplication>
#include <QListWidget>

#include "plat/ui/control_messages.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/owner_draw.h"

using namespace plat;

// Checks owner drawing and control messages with a recording drawer in place of real drawing code.
// A table first pins how style flags turn into item states. The widget tests then paint a list, a
// tab bar and a button through Painter, which logs what it was handed, and compare the logged
// rectangles and states with pixels of a grabbed image. The last test sends edit messages to a
// line edit, with and without a handler installed.
TEST(OwnerDrawTest, StyleStatesBecomeItemStates) {
  struct Case {
    QStyle::State state;
    UINT expected;
  };
  // Disabled is the absence of State_Enabled, so an empty style gives both ODS_DISABLED and
  // ODS_GRAYED. State_Selected and State_Sunken both end up as ODS_SELECTED.
  const Case cases[] = {
      {QStyle::State_Enabled, 0},
      {QStyle::State_None, ODS_DISABLED | ODS_GRAYED},
      {QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_HasFocus, ODS_SELECTED | ODS_FOCUS},
      {QStyle::State_Enabled | QStyle::State_On, ODS_CHECKED},
      {QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_MouseOver, ODS_SELECTED | ODS_HOTLIGHT},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnerDrawStateFromStyle(c.state), c.expected) << int(c.state);
}

namespace {

// Paints each item in a colour of its own: red for a selected one, else by its item data.
class Painter : public OwnerDrawClient {
 public:
  struct Seen {
    int item;
    QRect rect;
    UINT state;
    quintptr data;
  };
  std::vector<Seen> seen;
  void DrawItem(DRAWITEMSTRUCT& item) override {
    seen.push_back({item.itemID, item.rcItem, item.itemState, item.itemData});
    // The item data becomes the blue channel, so data 150 paints (0, 0, 150) and a pixel tells
    // which item was drawn there.
    QColor colour = (item.itemState & ODS_SELECTED) ? Qt::red : QColor(0, 0, static_cast<int>(item.itemData));
    item.hDC->fillRect(item.rcItem, colour);
  }
  void MeasureItem(MEASUREITEMSTRUCT& item) override { item.itemHeight = 20; }
};

}  // namespace

TEST(OwnerDrawTest, ListItemsAreDrawnByTheDrawerInTheirRectangles) {
  Painter painter;
  QListWidget list;
  list.resize(120, 100);
  // The delegate keeps a pointer to painter, which is declared before the list and so outlives it.
  list.setItemDelegate(new OwnerDrawDelegate(&painter, ODT_LISTBOX, 1040, &list));
  for (int blue : {100, 150, 200}) {
    auto* item = new QListWidgetItem(QStringLiteral("x"), &list);
    item->setData(Qt::UserRole, blue);
  }
  list.setCurrentRow(1);
  list.show();
  QCoreApplication::processEvents();
  // The grab covers the viewport only, so recorded rectangles can be used as image coordinates
  // directly.
  QImage shot = list.viewport()->grab().toImage();
  // A lower bound, because showing and grabbing may each paint the rows.
  ASSERT_GE(painter.seen.size(), 3u);
  for (const auto& seen : painter.seen) {
    EXPECT_EQ(seen.rect.height(), 20) << seen.item;  // the measured height
    QColor centre = shot.pixelColor(seen.rect.center());
    if (seen.item == 1) {
      EXPECT_TRUE(seen.state & ODS_SELECTED);
      EXPECT_EQ(centre, QColor(Qt::red));
    } else {
      EXPECT_FALSE(seen.state & ODS_SELECTED);
      EXPECT_EQ(centre, QColor(0, 0, static_cast<int>(seen.data))) << seen.item;
    }
  }
  EXPECT_EQ(painter.seen[0].data, 100u);
}

TEST(OwnerDrawTest, TabsAndButtonsDrawThroughTheDrawer) {
  Painter painter;
  OwnerDrawTabBar tabs;
  tabs.addTab(QStringLiteral("General"));
  tabs.addTab(QStringLiteral("Tracks"));
  // Tab 0 needs no data: it is the current tab, so it is painted red.
  tabs.setTabData(1, 240);
  tabs.resize(300, 30);
  tabs.SetDrawer(&painter, 12);
  QImage shot = tabs.grab().toImage();
  ASSERT_EQ(painter.seen.size(), 2u);
  EXPECT_TRUE(painter.seen[0].state & ODS_SELECTED);
  EXPECT_EQ(shot.pixelColor(painter.seen[0].rect.center()), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(painter.seen[1].rect.center()), QColor(0, 0, 240));

  Painter buttonPainter;
  OwnerDrawButton button(&buttonPainter, 1101);
  button.resize(40, 20);
  button.setDefault(true);
  button.grab();
  ASSERT_FALSE(buttonPainter.seen.empty());
  EXPECT_EQ(buttonPainter.seen[0].rect, QRect(0, 0, 40, 20));
}

TEST(ControlMessagesTest, HandlersAnswerFirstAndDefaultsCoverEdits) {
  QLineEdit edit(QStringLiteral("Abbey Road"));
  EXPECT_EQ(SendControlMessage(&edit, VLM_MSG_KEEP_SELECTION), 0);
  // The end is exclusive: 2 to 5 covers characters 2, 3 and 4, "bey". EM_GETSEL packs the end into
  // the high word and the start into the low word.
  SendControlMessage(&edit, EM_SETSEL, 2, 5);
  EXPECT_EQ(edit.selectedText(), QStringLiteral("bey"));
  EXPECT_EQ(SendControlMessage(&edit, EM_GETSEL), (5 << 16) | 2);
  SendControlMessage(&edit, EM_SETSEL, 0, -1);
  EXPECT_EQ(edit.selectedText(), QStringLiteral("Abbey Road"));
  SetControlMessageHandler(&edit, [&](UINT message, WPARAM wp, LPARAM lp) -> LRESULT {
    if (message == VLM_MSG_KEEP_SELECTION) return 1;
    return DefControlMessage(&edit, message, wp, lp);
  });
  EXPECT_EQ(SendControlMessage(&edit, VLM_MSG_KEEP_SELECTION), 1);
  // A start of -1 clears the selection. The message passes through the handler to
  // DefControlMessage, so the edit defaults still work behind a handler.
  SendControlMessage(&edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_FALSE(edit.hasSelectedText());
  // An empty handler removes the installed one, and the answer falls back to 0.
  SetControlMessageHandler(&edit, {});
  EXPECT_EQ(SendControlMessage(&edit, VLM_MSG_KEEP_SELECTION), 0);
  EXPECT_EQ(SendControlMessage(nullptr, EM_GETSEL), 0);
}
