// The flat combo box as a widget: its parts stay inside the page, it lights up under the mouse and
// with the focus, the wheel posts one line per notch, a click opens and closes the list, and the
// edit and the text keep to the text area.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "vlmapi/flat_combo_box.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmimg/draw_helpers.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using FlatComboLook::State;

namespace {

// Sends real widgets mouse, wheel and focus events and checks the state they report, the pixels
// they paint and the choice they end up with. Page puts a plain list, a lookup box with an edit
// and a line edit into one active window, for the tests that need focus or layout; the wheel and
// width tests use a lone combo box that is not shown. Wheel lines are posted and the list may open
// late, so those tests handle events before they look.
VLM_USE_QT_APPLICATION();

// Records the posted lines instead of scrolling.
class RecordingCombo : public CFlatComboBox {
 public:
  using CFlatComboBox::CFlatComboBox;
  std::vector<int> lines;

 protected:
  void OnVScroll(int code) override { lines.push_back(code); }
};

struct Page {
  Page() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    list = new CFlatComboBox(window.get());
    list->addItems({"Mmmm", "Second", "Third"});
    lookup = new CLookupComboBox(0, window.get());
    lookup->SetFlat(plat::TRUE, plat::TRUE);
    // Somewhere for the focus to go when a test wants it off the combo boxes.
    other = new QLineEdit(window.get());
    layout->addWidget(list);
    layout->addWidget(lookup);
    layout->addWidget(other);
    window->resize(240, 120);
    window->show();
    QApplication::setActiveWindow(window.get());
    // Focus changes need an active window, and activation may arrive after show() returns, so the
    // constructor waits for it.
    vlmtest::PumpUntil([&] { return window->isActiveWindow(); });
  }
  // Owns the three widgets below through Qt's parent links; the plain pointers are dead once it is
  // gone.
  std::unique_ptr<QWidget> window;
  CFlatComboBox* list;
  CLookupComboBox* lookup;
  QLineEdit* other;
};

// The expected corner colours are asked from the colour functions, not written as fixed values, so
// they follow the colours in use.
QColor Lit() { return vlmimg::ToQColor(vlmimg::GetListColor(0)); }
QColor Face() { return vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_BTNFACE)); }

TEST(FlatComboBoxTest, ItsPartsAreChildrenAndOnlyTheDropDownListIsAWindow) {
  Page page;
  for (CFlatComboBox* combo : {page.list, static_cast<CFlatComboBox*>(page.lookup)}) {
    EXPECT_FALSE(combo->isWindow());
    EXPECT_EQ(combo->window(), page.window.get());
  }
  EXPECT_EQ(page.list->Edit(), nullptr);
  ASSERT_NE(page.lookup->Edit(), nullptr);
  EXPECT_FALSE(page.lookup->Edit()->isWindow());
  EXPECT_EQ(page.lookup->Edit()->parentWidget(), page.lookup);
  EXPECT_EQ(page.lookup->lineEdit(), page.lookup->Edit());
  EXPECT_NE(dynamic_cast<CLookupComboBoxEdit*>(page.lookup->Edit()), nullptr);

  page.list->showPopup();
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return page.list->IsDroppedDown(); }));
  QWidget* popup = page.list->view()->window();
  EXPECT_TRUE(popup->isWindow());
  EXPECT_NE(popup, page.window.get());
  page.list->hidePopup();
}

TEST(FlatComboBoxTest, TheMouseOverItOrTheFocusInItLightsItUp) {
  Page page;
  CFlatComboBox* combo = page.list;
  page.other->setFocus();
  // The steps run on one widget in this order, each from the state the one before left, so the
  // leave and focus-out steps show the light going off again.
  struct Step {
    const char* what;
    std::function<void()> act;
    State state;
    QColor corner;
  } steps[] = {
      {"at rest", [] {}, State::kNormal, Face()},
      {"the mouse comes in",
       [&] {
         QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)));
         QApplication::sendEvent(combo, &enter);
       },
       State::kHot, Lit()},
      {"the mouse goes",
       [&] {
         QEvent leave(QEvent::Leave);
         QApplication::sendEvent(combo, &leave);
       },
       State::kNormal, Face()},
      {"the focus comes", [&] { combo->setFocus(); }, State::kHot, Lit()},
      {"the focus goes", [&] { page.other->setFocus(); }, State::kNormal, Face()},
      {"disabled", [&] { combo->setEnabled(false); }, State::kDisabled,
       vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_GRAYTEXT))},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(combo->CurrentState(), s.state) << s.what;
    // grab() paints the widget, so HotDrawn() is read after it and tells what that painting used.
    const QImage shot = combo->grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), s.corner) << s.what;
    EXPECT_EQ(combo->HotDrawn(), s.state == State::kHot) << s.what;
  }
}

TEST(FlatComboBoxTest, AClickTakesTheFocusAndOpensOrClosesTheList) {
  Page page;
  CFlatComboBox* combo = page.list;
  page.other->setFocus();
  const QPoint button(combo->width() - 5, combo->height() / 2);
  QTest::mouseClick(combo, Qt::LeftButton, {}, button);
  // The open list has the keyboard while it is open; the page's focus is the combo box.
  EXPECT_EQ(page.window->focusWidget(), combo);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return combo->IsDroppedDown(); }));
  EXPECT_EQ(combo->CurrentState(), State::kDroppedDown);
  QTest::mouseClick(combo, Qt::LeftButton, {}, button);
  EXPECT_TRUE(vlmtest::PumpUntil([&] { return !combo->IsDroppedDown(); }));
  EXPECT_TRUE(combo->hasFocus());
}

void Wheel(QWidget* w, int delta) {
  const QPointF at(5, 5);
  // Qt counts a notch as 120, positive away from the user, so -120 is one line down and 240 is two
  // lines up.
  QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  // Delivered before this returns, so a line that has not run by then is still waiting in the
  // queue.
  QApplication::sendEvent(w, &wheel);
}

TEST(FlatComboBoxTest, EachWheelNotchPostsOneLine) {
  RecordingCombo combo;
  combo.addItems({"a", "b", "c"});
  Wheel(&combo, -120);
  EXPECT_TRUE(combo.lines.empty()) << "posted, not run at once";
  QCoreApplication::processEvents();
  EXPECT_EQ(combo.lines, std::vector<int>{CFlatComboBox::SB_LINEDOWN});
  combo.lines.clear();
  Wheel(&combo, 240);
  QCoreApplication::processEvents();
  EXPECT_EQ(combo.lines, (std::vector<int>{CFlatComboBox::SB_LINEUP, CFlatComboBox::SB_LINEUP}));
}

TEST(FlatComboBoxTest, TheWheelMovesTheChoiceFlatOrNot) {
  for (bool flat : {true, false}) {
    CFlatComboBox combo;
    combo.SetFlat(flat ? plat::TRUE : plat::FALSE, plat::TRUE);
    combo.addItems({"a", "b", "c"});
    combo.setCurrentIndex(0);
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so the count tells
    // whether the wheel is treated as one.
    int activated = 0;
    QObject::connect(&combo, &QComboBox::activated, [&] { ++activated; });
    // From 0, one notch down gives 1, another gives 2, a third stays at the last item, two up
    // return to 0, and the two half notches at the top change nothing. The moves are 0 to 1, 1 to
    // 2, 2 to 1 and 1 to 0, which makes the four signals counted below; a line that cannot move
    // sends none.
    struct Step {
      int delta, index;
    } steps[] = {{-120, 1}, {-120, 2}, {-120, 2}, {240, 0}, {60, 0}, {60, 0}};
    for (const Step& s : steps) {
      Wheel(&combo, s.delta);
      QCoreApplication::processEvents();
      EXPECT_EQ(combo.currentIndex(), s.index) << "flat " << flat << ", delta " << s.delta;
    }
    EXPECT_EQ(activated, 4) << "each move is the user's choice";
  }
}

TEST(FlatComboBoxTest, AWidthBelowTwiceTheArrowIsRaisedToExactlyThat) {
  CFlatComboBox combo;
  const int least = 2 * combo.ArrowWidth();
  // Makes sure the first asked width, 5, is really below the limit.
  ASSERT_GT(least, 10);
  struct Case {
    int asked, got;
  } cases[] = {{5, least}, {least - 1, least}, {least, least}, {least + 30, least + 30}};
  for (const Case& c : cases) {
    combo.resize(c.asked, 24);
    EXPECT_EQ(combo.width(), c.got) << c.asked;
    EXPECT_EQ(combo.height(), 24);
  }
}

TEST(FlatComboBoxTest, TheEditKeepsToTheTextAreaAndTheListShowsItsChoiceThere) {
  Page page;
  // The text area and the edit's geometry are both in the combo box's own coordinates, since the
  // box is the edit's parent, so they compare directly.
  const auto g = page.lookup->CurrentGeometry();
  const QRect text(g.text.left, g.text.top, g.text.Width(), g.text.Height());
  EXPECT_TRUE(text.contains(page.lookup->Edit()->geometry())) << "edit outside the text area";

  page.list->setCurrentIndex(0);
  // With the focus elsewhere the box is painted at rest, so the lit look cannot add dark pixels to
  // the count.
  page.other->setFocus();
  const QImage shot = page.list->grab().toImage();
  const auto lg = page.list->CurrentGeometry();
  // Dark pixels: the text's strokes (the frame and the window are light; the arrow is left out).
  int inText = 0, elsewhere = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (qGray(shot.pixel(x, y)) >= 100) continue;
      if (lg.text.Contains(x, y)) {
        ++inText;
      } else if (!lg.button.Contains(x, y)) {
        ++elsewhere;
      }
    }
  }
  EXPECT_GT(inText, 10) << "the chosen item's text";
  EXPECT_EQ(elsewhere, 0);
}

}  // namespace
