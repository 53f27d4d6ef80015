// The sheet view over real pages: tabs, lazy creation, Apply enabling, OK / Cancel and the
// wizard buttons, driven by clicks on the offscreen screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/ui/data_exchange.h"
#include "plat/ui/property_page.h"
#include "plat/ui/property_sheet.h"
#include "vlmtest/ui_support.h"

using namespace plat;
using vlmtest::RunModal;

namespace {

constexpr int kEdit = 300;

// A page with one number field in 0..100 that marks the sheet modified when it is typed into.
class NumberPage : public PropertyPage {
 public:
  NumberPage(UINT templateId, const char* title, int value) : PropertyPage(templateId), value(value) {
    SetTitle(title);
  }
  int value;
  int inits = 0, applies = 0, resets = 0;

 protected:
  void CreateControls() override {
    auto* layout = new QVBoxLayout(ControlParent());
    layout->addWidget(AddControl<QLineEdit>(kEdit));
    OnNotifyCode(kEdit, EN_CHANGE, [this] { SetModified(TRUE); });
  }
  BOOL OnInitDialog() override {
    ++inits;
    BOOL answer = PropertyPage::OnInitDialog();
    SetModified(FALSE);  // loading the field is no change
    return answer;
  }
  void DoDataExchange(DataExchange& dx) override {
    DDX_Text(dx, kEdit, value);
    DDV_MinMaxInt(dx, value, 0, 100);
  }
  BOOL OnApply() override {
    ++applies;
    return PropertyPage::OnApply();
  }
  void OnReset() override { ++resets; }
};

void Type(PropertyPage& page, const char* text) {
  static_cast<QLineEdit*>(page.GetDlgItem(kEdit))->setText(QString::fromUtf8(text));
}
void ClickButton(Dialog& dialog, int id) { static_cast<QAbstractButton*>(dialog.GetDlgItem(id))->click(); }

class PropertySheetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

}  // namespace

TEST_F(PropertySheetTest, TabsApplyAndOk) {
  NumberPage first(601, "Playback", 10), second(602, "Display", 20), third(603, "Online", 30);
  PropertySheet sheet(std::string("Preferences"));
  for (auto* page : {&first, &second, &third}) sheet.AddPage(page);
  vlmtest::RecordingResponder boxes(IDOK);
  bool applyAtStart = true, applyAfterTyping = false, applyAfterApply = true;
  bool secondCreatedAtStart = true, stayedOnBadValue = false;
  std::vector<std::string> tabs;
  std::string applyLabel;
  INT_PTR result = RunModal(sheet, [&] {
    for (int i = 0; i < sheet.GetTabControl()->count(); ++i) tabs.push_back(sheet.GetTabControl()->tabText(i).toStdString());
    applyLabel = sheet.GetDlgItemText(ID_APPLY_NOW);
    applyAtStart = sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled();
    secondCreatedAtStart = second.IsCreated();
    sheet.GetTabControl()->setCurrentIndex(1);  // as a click on the tab does
    Type(second, "55");
    applyAfterTyping = sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled();
    ClickButton(sheet, ID_APPLY_NOW);
    applyAfterApply = sheet.GetDlgItem(ID_APPLY_NOW)->isEnabled();
    Type(second, "555");  // out of range: leaving the page is refused
    sheet.GetTabControl()->setCurrentIndex(0);
    stayedOnBadValue = sheet.GetActiveIndex() == 1 && sheet.GetTabControl()->currentIndex() == 1;
    Type(second, "56");
    ClickButton(sheet, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Playback", "Display", "Online"}));
  EXPECT_EQ(applyLabel, "&Apply");
  EXPECT_FALSE(applyAtStart);
  EXPECT_FALSE(secondCreatedAtStart);
  EXPECT_TRUE(applyAfterTyping);
  EXPECT_FALSE(applyAfterApply);
  EXPECT_TRUE(stayedOnBadValue);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].text, "Please enter an integer between 0 and 100.");
  EXPECT_EQ(second.value, 56);
  EXPECT_EQ(first.applies, 2);   // Apply and OK
  EXPECT_EQ(second.applies, 2);
  EXPECT_EQ(third.inits, 0);     // never shown, never made, never applied
  EXPECT_EQ(third.applies, 0);
  EXPECT_FALSE(second.IsCreated());  // the pages go with the sheet
}

TEST_F(PropertySheetTest, CancelResetsTheCreatedPagesAndKeepsValues) {
  NumberPage first(601, "A", 1), second(602, "B", 2);
  PropertySheet sheet(std::string("Sheet"), nullptr, 1);
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  INT_PTR result = RunModal(sheet, [&] {
    Type(second, "77");
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(second.value, 2);
  EXPECT_EQ(second.resets, 1);
  EXPECT_EQ(first.resets, 0);  // the start page was the second; the first never existed
}

TEST_F(PropertySheetTest, OkRefusedByAPageKeepsTheSheetOpen) {
  NumberPage page(601, "A", 1);
  PropertySheet sheet(std::string("Sheet"));
  sheet.AddPage(&page);
  vlmtest::RecordingResponder boxes(IDOK);
  bool openAfterBadOk = false;
  INT_PTR result = RunModal(sheet, [&] {
    Type(page, "-1");
    ClickButton(sheet, IDOK);
    openAfterBadOk = sheet.GetWidget() && sheet.GetWidget()->isVisible();
    Type(page, "9");
    ClickButton(sheet, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(openAfterBadOk);
  EXPECT_EQ(page.value, 9);
  EXPECT_EQ(boxes.requests.size(), 1u);
}

TEST_F(PropertySheetTest, WizardWalksForwardAndFinishes) {
  NumberPage first(601, "A", 1), second(602, "B", 2);
  PropertySheet sheet(std::string("Export"));
  sheet.SetWizardMode();
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  std::string nextLabel;
  bool hasTabs = true;
  INT_PTR result = RunModal(sheet, [&] {
    hasTabs = sheet.GetTabControl() != nullptr;
    nextLabel = sheet.GetDlgItemText(ID_WIZNEXT);
    ClickButton(sheet, ID_WIZNEXT);
    Type(second, "3");
    sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    EXPECT_FALSE(sheet.GetDlgItem(ID_WIZNEXT)->isEnabled());
    ClickButton(sheet, ID_WIZFINISH);
  });
  EXPECT_EQ(result, ID_WIZFINISH);
  EXPECT_FALSE(hasTabs);
  EXPECT_EQ(nextLabel, "&Next >");
  EXPECT_EQ(first.value, 1);
  // A wizard takes its data when it leaves a page, not at the end.
  EXPECT_EQ(second.value, 2);
}

// A page that opened as a window of its own would leave the sheet's page area empty on a real
// screen while every offscreen check of its controls still passed: the page must be a plain child
// of the sheet, shown inside it where the tabs say.
TEST_F(PropertySheetTest, PagesAreChildWidgetsInsideTheSheet) {
  NumberPage first(601, "Playback", 10), second(602, "Display", 20);
  PropertySheet sheet(std::string("Preferences"));
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  struct Seen {
    bool window = true, inSheet = false, shown = false, insideSheetArea = false;
  };
  auto look = [&sheet](PropertyPage& page) {
    Seen seen;
    QWidget* face = page.GetWidget();
    if (!face) return seen;
    seen.window = face->isWindow();
    seen.inSheet = face->window() == sheet.GetWidget();
    seen.shown = face->isVisible();
    const QRect area(face->mapTo(sheet.GetWidget(), QPoint(0, 0)), face->size());
    seen.insideSheetArea = !area.isEmpty() && sheet.GetWidget()->rect().contains(area);
    return seen;
  };
  Seen firstSeen, secondSeen;
  INT_PTR result = RunModal(sheet, [&] {
    sheet.GetWidget()->resize(420, 300);
    QApplication::processEvents();
    firstSeen = look(first);
    sheet.GetTabControl()->setCurrentIndex(1);
    QApplication::processEvents();
    secondSeen = look(second);
    ClickButton(sheet, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  for (const auto& [what, seen] : {std::pair{"first page", firstSeen}, std::pair{"second page", secondSeen}}) {
    EXPECT_FALSE(seen.window) << what;
    EXPECT_TRUE(seen.inSheet) << what;
    EXPECT_TRUE(seen.shown) << what;
    EXPECT_TRUE(seen.insideSheetArea) << what;
  }
}
