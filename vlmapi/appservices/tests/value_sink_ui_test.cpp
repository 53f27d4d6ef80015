// The combo-box receiver of listed values and the three-state check box exchange.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QVBoxLayout>
#include <memory>

#include "plat/ui/data_exchange.h"
#include "plat/ui/dialog.h"
#include "plat/ui/dialog_codes.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

// Checks the receiver that fills a combo box with listed values, and the dialog exchange between
// an int and a three-state check box. Both fixtures call vlmtest::App() before each test, since Qt
// widgets need an application object. The receiver is driven mostly through its base class and
// judged by the items in the combo box. The check box tests load a state with UpdateData(FALSE),
// look at or click the box, and store it back with UpdateData(TRUE).
class ComboValueSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { vlmtest::App(); }
};

TEST_F(ComboValueSinkTest, AddsItemsInOrderWithDataOnlyWhenGiven) {
  QComboBox combo;
  combo.addItem("already there");
  CComboValueSink sink(&combo);
  CValueSink& receiver = sink;  // the fillers see only the base
  receiver.Reserve(3, 16);
  EXPECT_EQ(combo.count(), 1);
  // AddValue answers the index of the new item; one item was there before, so the first answer is
  // 1. A value of 0 means no data, which is why item 1 has none attached.
  EXPECT_EQ(receiver.AddValue("Blue Note", 0), 1);
  EXPECT_EQ(receiver.AddValue("Verve", 0xFFFFFFFF), 2);
  EXPECT_EQ(receiver.AddValue("", 7), 3);
  // Null text still adds an item, with an empty caption, so the indexes keep step with the calls.
  EXPECT_EQ(receiver.AddValue(nullptr, 0), 4);
  ASSERT_EQ(combo.count(), 5);
  EXPECT_EQ(combo.itemText(1), "Blue Note");
  EXPECT_FALSE(combo.itemData(1).isValid());
  EXPECT_EQ(combo.itemData(2).value<plat::DWORD>(), 0xFFFFFFFFu);
  EXPECT_EQ(combo.itemText(3), "");
  EXPECT_EQ(combo.itemData(3).value<plat::DWORD>(), 7u);
  EXPECT_EQ(combo.itemText(4), "");

  EXPECT_EQ(receiver.AddValue("Ünïcödé & «more»", 0), 5);
  EXPECT_EQ(combo.itemText(5), QString::fromUtf8("Ünïcödé & «more»"));

  receiver.Reset();
  EXPECT_EQ(combo.count(), 0);
  EXPECT_EQ(receiver.AddValue("again", 0), 0);
}

TEST_F(ComboValueSinkTest, AddsNothingOnceTheComboBoxIsGone) {
  auto combo = std::make_unique<QComboBox>();
  CComboValueSink sink(combo.get());
  EXPECT_EQ(sink.combo(), combo.get());
  // The receiver does not own the combo box and notices its destruction. From then on AddValue
  // answers -1, and Reset and Reserve must do nothing.
  combo.reset();
  EXPECT_EQ(sink.combo(), nullptr);
  EXPECT_EQ(sink.AddValue("late", 1), -1);
  sink.Reset();
  sink.Reserve(10, 16);
}

// One check box exchanged as 0, 1 or 2.
class CheckDialog : public plat::Dialog {
 public:
  static constexpr int kBox = 1001;
  int state = 0;
  QCheckBox* box() const { return static_cast<QCheckBox*>(GetDlgItem(kBox)); }

 protected:
  void CreateControls() override {
    auto* layout = new QVBoxLayout(ControlParent());
    layout->addWidget(AddControl<QCheckBox>(kBox, QStringLiteral("Bonus disc")));
  }
  // One line serves both directions; the argument of UpdateData decides whether the box or `state`
  // is written.
  void DoDataExchange(plat::DataExchange& dx) override { DDX_TriStateCheck(dx, kBox, state); }
};

class TriStateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vlmtest::App();
    host_ = std::make_unique<QWidget>();
  }
  // The parent for the child dialogs. As a fixture member it outlives the dialogs, which are local
  // to the test bodies.
  std::unique_ptr<QWidget> host_;
};

TEST_F(TriStateCheckTest, LoadingTheThirdStateMakesTheBoxThreeStateAndSavingReadsItBack) {
  struct Case {
    const char* what;
    int loaded;
    Qt::CheckState shown;
    bool threeState;
  } cases[] = {
      {"unchecked", 0, Qt::Unchecked, false},
      {"checked", 1, Qt::Checked, false},
      {"records differ", 2, Qt::PartiallyChecked, true},
      {"out of range", 5, Qt::Unchecked, false},
  };
  for (const Case& c : cases) {
    CheckDialog dlg;
    ASSERT_TRUE(dlg.CreateChild(host_.get())) << c.what;
    dlg.state = c.loaded;
    ASSERT_TRUE(dlg.UpdateData(plat::FALSE)) << c.what;
    EXPECT_EQ(dlg.box()->checkState(), c.shown) << c.what;
    EXPECT_EQ(dlg.box()->isTristate(), c.threeState) << c.what;
    // No state has the value -1, so the check below passes only if saving really wrote the field.
    // The out-of-range 5 was shown as unchecked and therefore comes back as 0.
    dlg.state = -1;
    ASSERT_TRUE(dlg.UpdateData(plat::TRUE)) << c.what;
    EXPECT_EQ(dlg.state, c.loaded == 5 ? 0 : c.loaded) << c.what;
    dlg.DestroyDialog();
  }
}

TEST_F(TriStateCheckTest, AThreeStateBoxCyclesThroughAllStatesWhenClicked) {
  CheckDialog dlg;
  ASSERT_TRUE(dlg.CreateChild(host_.get()));
  // Loading 2 is what makes the box three-state; loaded with 0 or 1 it would merely switch between
  // two states.
  dlg.state = 2;
  ASSERT_TRUE(dlg.UpdateData(plat::FALSE));
  int seen[3];
  for (int& s : seen) {
    dlg.box()->click();
    ASSERT_TRUE(dlg.UpdateData(plat::TRUE));
    s = dlg.state;
  }
  // From "differ" a click checks it, then clears it, then comes back to "differ".
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 0);
  EXPECT_EQ(seen[2], 2);
  dlg.DestroyDialog();
}

}  // namespace
