// The page base class in a real sheet: select-all on focus for single-line edits only, the
// per-field change hook, and owner-drawn tab marks that follow saved data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "plat/ui/data_exchange.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmapi/v_rich_edit_ctrl.h"

using namespace plat;
using vlmapi::CVPropertyPage;
using vlmapi::CVPropertySheet;

namespace {

enum : int { kTitle = 200, kNotes = 201, kPlaceholder = 202, kCombo = 203 };

class TextPage : public CVPropertyPage {
 public:
  TextPage() : CVPropertyPage(650) { SetTitle("Text"); }
  std::string title = "Blue Train";
  std::vector<UINT> changed;
  BOOL repaintAnswer = TRUE;

  BOOL OnFieldChanged(QWidget*, UINT id) override {
    changed.push_back(id);
    return repaintAnswer;
  }
  BOOL HasContent() override { return !title.empty(); }

 protected:
  void CreateControls() override {
    auto* layout = new QVBoxLayout(ControlParent());
    layout->addWidget(AddControl<QLineEdit>(kTitle));
    auto* notes = AddControl<vlmapi::CVRichEditCtrl>(kNotes);
    notes->setPlainText(QStringLiteral("Recorded in one day"));
    layout->addWidget(notes);
    auto* placeholder = AddControl<QLineEdit>(kPlaceholder, QStringLiteral("%artist% - %title%"));
    SetControlMessageHandler(placeholder, [placeholder](UINT message, WPARAM wp, LPARAM lp) -> LRESULT {
      return message == VLM_MSG_KEEP_SELECTION ? 1 : DefControlMessage(placeholder, message, wp, lp);
    });
    layout->addWidget(placeholder);
  }
  void DoDataExchange(DataExchange& dx) override { DDX_Text(dx, kTitle, title); }
};

class MarkDrawer : public OwnerDrawClient {
 public:
  int draws = 0;
  void DrawItem(DRAWITEMSTRUCT& item) override {
    ++draws;
    item.hDC->fillRect(item.rcItem, Qt::gray);
  }
};

// Runs `steps` one after another, each once the events of the one before were handled.
void Steps(std::vector<std::function<void()>> steps, size_t i = 0) {
  if (i >= steps.size()) return;
  QTimer::singleShot(20, [steps, i] {
    steps[i]();
    Steps(steps, i + 1);
  });
}

QLineEdit* Edit(CVPropertyPage& page, int id) { return static_cast<QLineEdit*>(page.GetDlgItem(id)); }

// Focus moves for real only in an active window; the offscreen platform activates on request.
// The focus comes as from a click: Qt's line edits select their text themselves when tabbed into
// (as the dialog manager does), so only a click shows what the page adds.
void FocusAsByClick(QWidget* control) {
  control->window()->activateWindow();
  control->setFocus(Qt::MouseFocusReason);
}

}  // namespace

TEST(CVPropertyPageTest, FocusSelectsSingleLineEditsOnly) {
  TextPage page;
  CVPropertySheet sheet(std::string("Disc"));
  sheet.AddPage(&page);
  bool titleSelected = false, notesSelected = true, placeholderSelected = true, flaggedSelected = true;
  QTimer safety;
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] { sheet.EndDialog(-99); });
  safety.start(20000);
  Steps({
      [&] { FocusAsByClick(page.GetDlgItem(kNotes)); },
      [&] { FocusAsByClick(Edit(page, kTitle)); },
      [&] {
        titleSelected = Edit(page, kTitle)->selectedText() == QStringLiteral("Blue Train");
        notesSelected = static_cast<QTextEdit*>(page.GetDlgItem(kNotes))->textCursor().hasSelection();
        FocusAsByClick(Edit(page, kPlaceholder));
      },
      [&] {
        placeholderSelected = Edit(page, kPlaceholder)->hasSelectedText();
        page.SetPageFlags(0, CVPropertyPage::kKeepEditSelection);
        Edit(page, kTitle)->deselect();
        FocusAsByClick(page.GetDlgItem(kNotes));
      },
      [&] { FocusAsByClick(Edit(page, kTitle)); },
      [&] {
        flaggedSelected = Edit(page, kTitle)->hasSelectedText();
        sheet.EndDialog(IDCANCEL);
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(titleSelected);
  EXPECT_FALSE(notesSelected);
  EXPECT_FALSE(placeholderSelected);
  EXPECT_FALSE(flaggedSelected);
}

TEST(CVPropertyPageTest, FieldChangesReachTheHookAndTabMarksFollowSavedData) {
  TextPage page;
  CVPropertySheet sheet(std::string("Disc"));
  sheet.AddPage(&page);
  MarkDrawer drawer;
  int drawsBefore = -1, drawsAfterSave = -1;
  BOOL saved = FALSE;
  Steps({
      [&] {
        sheet.GetTabControl()->SetDrawer(&drawer, 1);
        Edit(page, kTitle)->setText(QStringLiteral("Giant Steps"));
        static_cast<QTextEdit*>(page.GetDlgItem(kNotes))->setPlainText(QStringLiteral("x"));
      },
      [&] {
        drawsBefore = drawer.draws;
        saved = page.UpdatePageData(TRUE);
      },
      [&] {
        drawsAfterSave = drawer.draws;
        sheet.EndDialog(IDOK);
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(saved);
  EXPECT_EQ(page.title, "Giant Steps");
  EXPECT_TRUE(page.HasContent());
  // Every change of an edit's text: the notes filled when the page was built, the title loaded,
  // the title typed, the notes changed.
  EXPECT_EQ(page.changed, (std::vector<UINT>{kNotes, kTitle, kTitle, kNotes}));
  EXPECT_GT(drawsAfterSave, drawsBefore);
}

TEST(CVPropertySheetTest, BaseHooksAndPagesByIndex) {
  TextPage page;
  CVPropertySheet sheet(0xE000u);  // the caption from the language library's string, when loaded
  sheet.AddPage(&page);
  EXPECT_EQ(sheet.GetCurrentPage(), nullptr);
  EXPECT_EQ(sheet.GetPage(0), &page);
  EXPECT_EQ(sheet.GetPage(1), nullptr);  // out of range answers nothing rather than garbage
  EXPECT_EQ(sheet.GetPage(-1), nullptr);
  EXPECT_EQ(sheet.GetActivePage(), &page);
  CVPropertyPage plain(651);
  EXPECT_FALSE(plain.HasContent());
  EXPECT_FALSE(plain.OnFieldChanged(nullptr, 5));
  EXPECT_EQ(plain.SetPageFlags(0, 0x5), 0x5u);
  EXPECT_EQ(plain.SetPageFlags(0x1, 0x8), 0xCu);
}
