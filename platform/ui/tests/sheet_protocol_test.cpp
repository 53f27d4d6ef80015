// The sheet protocol without widgets: which page hears what, in which order, for every button.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/ui/dialog_codes.h"
#include "plat/ui/sheet_protocol.h"

using namespace plat;

namespace {

using Log = std::vector<std::string>;

// Drives SheetProtocol with scripted pages that write each call they get into one shared log. The
// fixture adds three pages to a sheet, and a test sets a page's answers, presses a button or
// moves, then compares the log with the exact expected order. Take empties the log as it returns
// it, so an expectation covers only the calls since the previous Take. Results, the active index
// and the callbacks are checked beside the log.
class FakePage : public SheetPage {
 public:
  FakePage(std::string name, Log& log, UINT templateId = 0) : name_(std::move(name)), log_(log), id_(templateId) {}
  BOOL CreatePage() override { return Note("create", createOk); }
  BOOL OnSetActive() override { return Note("set", setOk); }
  BOOL OnKillActive() override { return Note("kill", killOk); }
  BOOL OnApply() override { return Note("apply", applyOk); }
  void OnReset() override { Note("reset", TRUE); }
  BOOL OnQueryCancel() override { return Note("query", cancelOk); }
  LRESULT OnWizardNext() override {
    Note("next", TRUE);
    return nextAnswer;
  }
  LRESULT OnWizardBack() override {
    Note("back", TRUE);
    return 0;
  }
  BOOL OnWizardFinish() override { return Note("finish", finishOk); }
  UINT PageTemplateId() const override { return id_; }

  // Tests flip these between steps to make a page refuse; by default a page agrees to everything.
  BOOL createOk = TRUE, setOk = TRUE, killOk = TRUE, applyOk = TRUE, cancelOk = TRUE, finishOk = TRUE;
  // 0 moves to the following page, -1 stays, and another value names the target page by its
  // template id.
  LRESULT nextAnswer = 0;

 private:
  // Logs before answering, so a refused call shows up in the log too.
  BOOL Note(const char* what, BOOL answer) {
    log_.push_back(std::string(what) + " " + name_);
    return answer;
  }
  std::string name_;
  // Refers to the fixture's log, so calls to different pages keep their relative order.
  Log& log_;
  UINT id_;
};

class SheetProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      // Page i is named by its index and has template id 500 + i, so "set 2" in a log is the page
      // with id 502.
      pages.push_back(std::make_unique<FakePage>(std::to_string(i), log, 500 + i));
      sheet.AddPage(pages.back().get());
    }
    sheet.onApplyEnabled = [this](bool on) { applyStates.push_back(on); };
  }
  Log Take() { return std::exchange(log, {}); }

  Log log;
  std::vector<std::unique_ptr<FakePage>> pages;
  // Declared after pages because it holds raw pointers to them: it is destroyed first.
  SheetProtocol sheet;
  std::vector<bool> applyStates;
};

}  // namespace

TEST_F(SheetProtocolTest, PagesAreCreatedLazilyOnFirstActivation) {
  ASSERT_TRUE(sheet.Start(1));
  EXPECT_EQ(Take(), (Log{"create 1", "set 1"}));
  EXPECT_FALSE(sheet.IsCreated(0));
  ASSERT_TRUE(sheet.Activate(2));
  EXPECT_EQ(Take(), (Log{"kill 1", "create 2", "set 2"}));
  ASSERT_TRUE(sheet.Activate(1));
  EXPECT_EQ(Take(), (Log{"kill 2", "set 1"}));  // created once only
  EXPECT_EQ(sheet.ActiveIndex(), 1);
  // An index past the end fails before the active page is asked to leave, hence the empty log.
  EXPECT_FALSE(sheet.Activate(7));
  EXPECT_TRUE(Take().empty());
}

TEST_F(SheetProtocolTest, StartPageOutOfRangeStartsAtTheFirst) {
  ASSERT_TRUE(sheet.Start(9));
  EXPECT_EQ(sheet.ActiveIndex(), 0);
}

TEST_F(SheetProtocolTest, KillActiveRefusalKeepsThePage) {
  sheet.Start(0);
  Take();
  pages[0]->killOk = FALSE;
  EXPECT_FALSE(sheet.Activate(1));
  // The active page is asked before the target is created, so a refusal leaves page 1 unmade.
  EXPECT_EQ(Take(), (Log{"kill 0"}));
  EXPECT_EQ(sheet.ActiveIndex(), 0);
  EXPECT_FALSE(sheet.IsCreated(1));
}

TEST_F(SheetProtocolTest, SetActiveRefusalReturnsToThePreviousPage) {
  sheet.Start(0);
  Take();
  pages[2]->setOk = FALSE;
  EXPECT_FALSE(sheet.Activate(2));
  // Page 0 had already been left, so it is activated a second time once page 2 refuses.
  EXPECT_EQ(Take(), (Log{"kill 0", "create 2", "set 2", "set 0"}));
  EXPECT_EQ(sheet.ActiveIndex(), 0);
}

TEST_F(SheetProtocolTest, ModifiedPagesEnableApplyUntilApplied) {
  sheet.Start(0);
  sheet.Activate(2);
  Take();
  EXPECT_FALSE(sheet.IsApplyEnabled());
  sheet.SetModified(pages[0].get(), true);
  sheet.SetModified(pages[2].get(), true);
  // Modified marks are kept per page: clearing page 2 leaves page 0 marked, so Apply stays
  // enabled.
  sheet.SetModified(pages[2].get(), false);
  EXPECT_TRUE(sheet.IsApplyEnabled());
  ASSERT_TRUE(sheet.Apply());
  // Kill-active of the active page, then every created page in order; page 1 was never made.
  EXPECT_EQ(Take(), (Log{"kill 2", "apply 0", "apply 2"}));
  EXPECT_FALSE(sheet.IsApplyEnabled());
  // Three SetModified calls give one notification, since the callback runs only when the enabled
  // state changes.
  EXPECT_EQ(applyStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(sheet.Result(), 0);  // Apply leaves the sheet open
}

TEST_F(SheetProtocolTest, RefusalsStopApplyAndOk) {
  struct Case {
    const char* name;
    int refusing;       // page index
    bool refuseKill;    // else refuse apply
    Log expected;
  };
  const Case cases[] = {
      {"apply refused by the first", 0, false, {"kill 1", "apply 0"}},
      {"apply refused by the active", 1, false, {"kill 1", "apply 0", "apply 1"}},
      {"kill-active refused", 1, true, {"kill 1"}},
  };
  for (const Case& c : cases) {
    // The pages are shared by the cases, so the refusal set by the previous case has to be undone.
    for (auto& page : pages) page->applyOk = page->killOk = TRUE;
    // A new protocol for each case starts with no created pages and no modified marks.
    SheetProtocol fresh;
    for (auto& page : pages) fresh.AddPage(page.get());
    fresh.Start(0);
    fresh.Activate(1);
    fresh.SetModified(pages[1].get(), true);
    (c.refuseKill ? pages[c.refusing]->killOk : pages[c.refusing]->applyOk) = FALSE;
    Take();
    EXPECT_FALSE(fresh.Ok()) << c.name;
    EXPECT_EQ(Take(), c.expected) << c.name;
    EXPECT_EQ(fresh.Result(), 0) << c.name;
    // The mark on page 1 survives even where page 0 had already applied, so the user can try
    // again.
    EXPECT_TRUE(fresh.IsApplyEnabled()) << c.name;
    EXPECT_EQ(fresh.ActiveIndex(), 1) << c.name;
  }
}

TEST_F(SheetProtocolTest, OkAppliesCreatedPagesAndCloses) {
  int closedWith = 0;
  sheet.onClosed = [&](int result) { closedWith = result; };
  sheet.Start(0);
  sheet.Activate(1);
  Take();
  ASSERT_TRUE(sheet.PressButton(PSBTN_OK));
  EXPECT_EQ(Take(), (Log{"kill 1", "apply 0", "apply 1"}));
  EXPECT_EQ(sheet.Result(), IDOK);
  EXPECT_EQ(closedWith, IDOK);
  EXPECT_FALSE(sheet.Activate(0));  // a closed sheet takes no more
}

TEST_F(SheetProtocolTest, OkAsksAfterApplyingAndARefusalKeepsTheSheetOpenForTheNextTry) {
  int closedWith = 0;
  // One answer for each OK that gets past the pages: the first is refused, the second accepted.
  std::vector<bool> answers = {false, true};
  sheet.onClosed = [&](int result) { closedWith = result; };
  sheet.onOkApplied = [&] {
    // Written to the pages' log to prove that the question comes after the applies.
    log.push_back("asked");
    bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  sheet.Start(0);
  Take();
  EXPECT_FALSE(sheet.PressButton(PSBTN_OK)) << "a refused save keeps the sheet";
  EXPECT_EQ(Take(), (Log{"kill 0", "apply 0", "asked"}));
  EXPECT_EQ(sheet.Result(), 0);
  EXPECT_EQ(closedWith, 0);
  EXPECT_TRUE(sheet.Activate(1)) << "the sheet still takes the user's moves";
  Take();
  EXPECT_TRUE(sheet.Ok());
  // The second try applies page 0 again although it applied in the first; page 1 joins because it
  // has been created since.
  EXPECT_EQ(Take(), (Log{"kill 1", "apply 0", "apply 1", "asked"}));
  EXPECT_EQ(closedWith, IDOK);

  // A page that refuses is asked first: the save is not asked for at all then.
  SheetProtocol other;
  int asked = 0;
  other.onOkApplied = [&] { return ++asked, true; };
  other.AddPage(pages[0].get());
  other.Start(0);
  pages[0]->applyOk = FALSE;
  EXPECT_FALSE(other.Ok());
  EXPECT_EQ(asked, 0);
}

TEST_F(SheetProtocolTest, CancelResetsCreatedPagesUnlessTheActiveOneObjects) {
  sheet.Start(0);
  sheet.Activate(2);
  Take();
  pages[2]->cancelOk = FALSE;
  EXPECT_FALSE(sheet.Cancel());
  // Only the active page is queried, and its objection comes before any reset.
  EXPECT_EQ(Take(), (Log{"query 2"}));
  EXPECT_EQ(sheet.Result(), 0);
  pages[2]->cancelOk = TRUE;
  ASSERT_TRUE(sheet.PressButton(PSBTN_CANCEL));
  // Page 1 was never created, so it gets no reset.
  EXPECT_EQ(Take(), (Log{"query 2", "reset 0", "reset 2"}));
  EXPECT_EQ(sheet.Result(), IDCANCEL);
}

TEST_F(SheetProtocolTest, WizardNextBackJumpAndFinish) {
  sheet.Start(0);
  Take();
  ASSERT_TRUE(sheet.WizardNext());
  // The page's own next handler runs before kill-active, so it can stop or redirect the move
  // first.
  EXPECT_EQ(Take(), (Log{"next 0", "kill 0", "create 1", "set 1"}));
  pages[1]->nextAnswer = -1;
  EXPECT_FALSE(sheet.WizardNext());
  // With -1 the page is not even asked to give up activation.
  EXPECT_EQ(Take(), (Log{"next 1"}));
  pages[1]->nextAnswer = 500;  // by template id: back to the first
  ASSERT_TRUE(sheet.WizardNext());
  EXPECT_EQ(sheet.ActiveIndex(), 0);
  Take();
  EXPECT_FALSE(sheet.WizardBack());  // nothing before the first page
  // 502 is the template id of page 2, so the wizard jumps over page 1.
  pages[0]->nextAnswer = 502;
  ASSERT_TRUE(sheet.WizardNext());
  EXPECT_EQ(sheet.ActiveIndex(), 2);
  pages[2]->nextAnswer = 0;
  EXPECT_FALSE(sheet.WizardNext());  // nothing after the last
  pages[2]->finishOk = FALSE;
  EXPECT_FALSE(sheet.WizardFinish());
  pages[2]->finishOk = TRUE;
  // Drops the entries of the refused attempts, so that the next check sees only the successful
  // finish.
  Take();
  ASSERT_TRUE(sheet.PressButton(PSBTN_FINISH));
  // Finishing sends neither kill-active nor apply to the pages.
  EXPECT_EQ(Take(), (Log{"finish 2"}));
  EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
}

TEST_F(SheetProtocolTest, RemovePageKeepsTheActiveOne) {
  sheet.Start(1);
  // The active page cannot be removed, and neither can an index out of range.
  EXPECT_FALSE(sheet.RemovePage(1));
  EXPECT_FALSE(sheet.RemovePage(5));
  EXPECT_TRUE(sheet.RemovePage(0));
  EXPECT_EQ(sheet.PageCount(), 2);
  // Removing page 0 shifts the active page from index 1 to 0; it is still the same page object.
  EXPECT_EQ(sheet.ActiveIndex(), 0);
  EXPECT_EQ(sheet.Page(0), pages[1].get());
}
