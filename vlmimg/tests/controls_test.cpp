// The smaller controls: dual list moves and drops, path history in the registry, the open and
// save dialog's result buffer, the hyperlink, the image button's placement, the placeholder menu
// and the auto-width combo box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <filesystem>

#include "plat/registry/registry.h"
#include "plat/ui/control_messages.h"
#include "ui_test_support.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/dual_list_selector.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/image_button.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/path_history_combo.h"
#include "vlmimg/placeholder_button.h"
#include "vlmimg/shell_open.h"

using namespace vlmimg;

namespace {

// --- Dual list ---------------------------------------------------------------------------------

class Letters : public CDualListSelector {
 public:
  // With no dialog behind it, the selector is tested through its list models alone.
  Letters() : CDualListSelector(nullptr, 1, 2, 3, 4, 5, 6) {}
  // Ids 0 to 25 give distinct letters, so 0 reads as A and 7 as H in the expected strings.
  void GetItemText(int id, int side, std::string& text) override { text = std::string(1, char('A' + id % 26)); }
};

// Puts membership, order and selection into one string: "GA*C" means G, A, C in that order with
// only A selected.
std::string Texts(const DualListBox& box) {
  std::string s;
  for (const auto& e : box.items) s += e.text + (e.selected ? "*" : "");
  return s;
}

TEST(DualList, FillLeavesChosenIdsOutOfTheAvailableList) {
  Letters d;
  const int chosen[] = {4, 1};
  // A null id array stands for the ids 0 to 5, or ABCDEF. Taking out 4 and 1 leaves ACDF, while
  // the chosen list keeps the caller's order, E before B.
  d.Fill(6, nullptr, 2, chosen);
  EXPECT_EQ(Texts(d.Available()), "ACDF");
  EXPECT_EQ(Texts(d.Chosen()), "EB");
  int out[8];
  ASSERT_EQ(d.GetSelectedItems(out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 1);
  // The result is the number of ids written, so room for one gives 1 although two items are
  // chosen.
  EXPECT_EQ(d.GetSelectedItems(out, 1), 1u);
  d.Fill(-3, nullptr, 5, nullptr);  // bad counts: nothing, no crash
  EXPECT_TRUE(d.Available().items.empty());
  EXPECT_TRUE(d.Chosen().items.empty());
}

TEST(DualList, DropThreeAtPositionOne) {
  Letters d;
  // Ids 6 and 7 lie outside the six filled ids, so G and H appear in the chosen list only and
  // can't be confused with the dropped letters.
  const int chosen[] = {6, 7};
  d.Fill(6, nullptr, 2, chosen);
  d.Chosen().items[0].selected = true;
  // Indexes 0, 2 and 4 of ABCDEF are A, C and E. Position 1 then puts them between G and H.
  const auto bytes = EncodeDualListDragData(d.Token(CDualListSelector::kAvailable), {0, 2, 4});
  EXPECT_TRUE(d.Drop(CDualListSelector::kChosen, bytes, 1));
  EXPECT_EQ(Texts(d.Chosen()), "GA*C*E*H") << "in their order, all selected, the old selection cleared";
  EXPECT_EQ(Texts(d.Available()), "BDF");
}

TEST(DualList, DragWithinTheChosenList) {
  // The target position counts the list as it is before the item is taken out. Moving B from 1 to
  // 3 therefore puts it in front of D (ACB*D), and 4 puts it at the end. A move that changes
  // nothing doesn't select the item either, hence no star in those rows.
  struct Case {
    int from, to;
    const char* expected;
  } cases[] = {
      {1, 1, "ABCD"},  {1, 2, "ABCD"},  // onto itself or just below: nothing
      {1, 3, "ACB*D"}, {1, 4, "ACDB*"}, {3, 0, "D*ABC"}, {0, -1, "ABCD"}, {9, 0, "ABCD"},
  };
  for (const Case& k : cases) {
    Letters d;
    const int chosen[] = {0, 1, 2, 3};
    d.Fill(4, nullptr, 4, chosen);
    d.Drop(CDualListSelector::kChosen, EncodeDualListDragData(d.Token(CDualListSelector::kChosen), {k.from}), k.to);
    EXPECT_EQ(Texts(d.Chosen()), k.expected) << k.from << " -> " << k.to;
  }
}

TEST(DualList, RemovingGoesBackInIdOrderOrTextOrder) {
  Letters d;
  const int chosen[] = {3, 0};
  const int ids[] = {0, 2, 3, 5};
  d.Fill(4, ids, 2, chosen);
  EXPECT_EQ(Texts(d.Available()), "CF");
  for (auto& e : d.Chosen().items) e.selected = true;
  // D and A come back into CF by id, not in the order they were chosen: A goes before C, and D
  // between C and F.
  d.RemoveSelected();
  EXPECT_EQ(Texts(d.Available()), "A*CD*F");

  class Words : public CDualListSelector {
   public:
    Words() : CDualListSelector(nullptr, 1, 2, 0, 0, 0, 0) {}
    // Only ids 0 to 3 have a name, and the index isn't checked, so Fill must not be given more
    // than four items here.
    void GetItemText(int id, int, std::string& t) override { t = names[id]; }
    const char* names[4] = {"pear", "Apple", "fig", "banana"};
  } w;
  // The ids alone would give pear, Apple, fig, banana. Sorting by text gives Apple, banana, fig,
  // pear, so the final string tells the two orders apart.
  w.Available().sorted = true;
  const int picked[] = {0, 3};
  w.Fill(4, nullptr, 2, picked);
  EXPECT_EQ(Texts(w.Available()), "Applefig");
  w.Chosen().items[0].selected = w.Chosen().items[1].selected = true;
  w.RemoveSelected();
  EXPECT_EQ(Texts(w.Available()), "Applebanana*figpear*") << "only the returned items are selected";
}

TEST(DualList, ButtonsAndCaretMoves) {
  Letters d;
  const int chosen[] = {0, 1, 2};
  d.Fill(5, nullptr, 3, chosen);
  auto b = d.ButtonStates();
  EXPECT_FALSE(b.add || b.remove || b.up || b.down);
  d.Chosen().items[0].selected = true;
  // The caret picks the item that moves and the selection enables the buttons, so the test has to
  // set both. At index 0 only Down is possible.
  d.Chosen().caret = 0;
  b = d.ButtonStates();
  EXPECT_TRUE(b.remove);
  EXPECT_FALSE(b.up);
  EXPECT_TRUE(b.down);
  // False moves the item down. A changes places with B and stays selected.
  d.MoveCaretItem(false);
  EXPECT_EQ(Texts(d.Chosen()), "BA*C");
  // Index 2 is C. A is still selected at index 1, which makes two.
  d.Chosen().items[2].selected = true;
  b = d.ButtonStates();
  EXPECT_FALSE(b.up || b.down) << "two selected items: neither Up nor Down";
  d.Available().items[1].selected = true;
  EXPECT_TRUE(d.ButtonStates().add);
  // The available list holds D and E, so index 1 is E. It is appended at the end, and the
  // selection on A and C is cleared as it is after a drop.
  d.AddSelected();
  EXPECT_EQ(Texts(d.Chosen()), "BACE*");
}

TEST(DualList, DropsFromStrangersAndDamagedBlocksAreRefused) {
  Letters d, other;
  d.Fill(4, nullptr, 0, nullptr);
  // A token identifies one list of one selector. The same side of another selector has a different
  // token, so its drag is refused even though the index would be valid here.
  EXPECT_FALSE(d.Drop(CDualListSelector::kChosen, EncodeDualListDragData(other.Token(0), {0}), 0));
  EXPECT_FALSE(d.Drop(CDualListSelector::kAvailable, EncodeDualListDragData(d.Token(0), {0}), 0))
      << "the available list takes no drags from itself";
  auto bytes = EncodeDualListDragData(d.Token(0), {0, 1});
  // Two indexes take 4 + 4 + 2 * 4 = 16 bytes. Cut to 12, the block still claims two but holds
  // only one.
  bytes.resize(12);
  EXPECT_FALSE(d.Drop(CDualListSelector::kChosen, bytes, 0)) << "shorter than its count";
  // Token 1 is followed by a count of FF FF FF FF, which is -1 as a signed number. The decoder has
  // to refuse it before using it as a size.
  std::vector<std::uint8_t> negative = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::uint32_t src;
  std::vector<int> idx;
  EXPECT_FALSE(DecodeDualListDragData(negative.data(), negative.size(), &src, &idx));
  // The available list puts returned items in id or text order, so a drag from the chosen list
  // gets no insertion mark there.
  EXPECT_FALSE(d.ShowsInsertionMark(CDualListSelector::kAvailable, d.Token(CDualListSelector::kChosen)));
  EXPECT_TRUE(d.ShowsInsertionMark(CDualListSelector::kChosen, d.Token(CDualListSelector::kAvailable)));
}

TEST(DualList, DragDataBytes) {
  const auto bytes = EncodeDualListDragData(0x01020304, {5, 258});
  // Each value takes four bytes, lowest byte first: the token, the count 2, then the indexes. 258
  // is 0x0102 and so becomes 2, 1, 0, 0.
  const std::vector<std::uint8_t> expected = {4, 3, 2, 1, 2, 0, 0, 0, 5, 0, 0, 0, 2, 1, 0, 0};
  EXPECT_EQ(bytes, expected);
}

TEST(DualListView, ShowsTheListsAndRunsTheButtons) {
  uitest::App();
  // Declared before the selector, so the selector is destroyed first, while the dialog and its
  // child widgets still exist.
  QWidget dialog;
  // The dlgId property is the number by which the selector finds a control, so it must match the
  // ids passed to its constructor. The dialog owns the widgets through setParent.
  auto make = [&](auto* w, int id) {
    w->setParent(&dialog);
    w->setProperty("dlgId", id);
    return w;
  };
  auto* available = make(new QListWidget, 1);
  auto* chosen = make(new QListWidget, 2);
  auto* add = make(new QPushButton("Add"), 3);
  make(new QPushButton("Remove"), 4);
  class Named : public CDualListSelector {
   public:
    explicit Named(QWidget* d) : CDualListSelector(d, 1, 2, 3, 4, 5, 6) {}
    void GetItemText(int id, int, std::string& t) override { t = "Item " + std::to_string(id); }
  } d(&dialog);
  d.Fill(3, nullptr, 0, nullptr);
  EXPECT_EQ(available->count(), 3);
  EXPECT_FALSE(add->isEnabled());
  // The selection is made in the widget, not in the model, so the enabled Add button shows that
  // the selector follows the widget's changes.
  available->item(1)->setSelected(true);
  EXPECT_TRUE(add->isEnabled());
  add->click();
  ASSERT_EQ(chosen->count(), 1);
  EXPECT_EQ(chosen->item(0)->text(), "Item 1");
  EXPECT_EQ(available->count(), 2);
}

// --- Path history ------------------------------------------------------------------------------

class TestHost : public IHostApp {
 public:
  TestHost() : profile_("Velmorin") { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_;
};

class PathHistory : public vlmtest::IsolatedTest {
 protected:
  // The profile puts its section under the two names given in TestHost, so this path must change
  // with them. Otherwise the raw helpers below would look at a different key from the combo.
  const char* kKey = "Software\\Halvorne\\Velmorin\\Export";
  void SetValue(const char* name, const char* value) {
    plat::HKEY key = nullptr;
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_READ | plat::KEY_SET_VALUE, &key), 0);
    // A REG_SZ size includes the terminating zero, hence the + 1. Values() takes it off again.
    plat::RegSetValueEx(key, name, plat::REG_SZ, reinterpret_cast<const plat::BYTE*>(value), plat::DWORD(strlen(value) + 1));
    plat::RegCloseKey(key);
  }
  // name=value pairs of the section, read with the raw registry calls.
  std::map<std::string, std::string> Values() {
    std::map<std::string, std::string> out;
    plat::HKEY key = nullptr;
    // A key that doesn't exist counts as an empty section.
    if (plat::RegOpenKeyEx(plat::HKEY_CURRENT_USER, kKey, plat::KEY_READ, &key) != 0) return out;
    for (plat::DWORD i = 0;; ++i) {
      char name[256];
      // Both sizes go in as capacities and come back as actual lengths, so they have to be set
      // again for each value. Otherwise a short name would leave too little room for a longer one.
      plat::DWORD nameChars = sizeof name, type = 0, size = 4096;
      std::vector<plat::BYTE> data(4096);
      if (plat::RegEnumValue(key, i, name, &nameChars, &type, data.data(), &size) != 0) break;
      // Drops the terminating zero. The test for 0 keeps an empty value from wrapping the unsigned
      // size - 1 to a huge length.
      out[name] = std::string(reinterpret_cast<char*>(data.data()), size ? size - 1 : 0);
    }
    plat::RegCloseKey(key);
    return out;
  }
  TestHost host_;
};

TEST_F(PathHistory, LoadStopsAtTheFirstGap) {
  SetValue("Path1", "/music/a");
  SetValue("Path2", "/music/b");
  // Path3 is missing, so Path4 must not be loaded although it exists.
  SetValue("Path4", "/music/d");
  EXPECT_EQ(CPathHistoryCombo::LoadHistory(host_.Profile(), "Export", "Path"),
            (std::vector<std::string>{"/music/a", "/music/b"}));
  EXPECT_TRUE(CPathHistoryCombo::LoadHistory(host_.Profile(), "", "Path").empty()) << "no section, no history";
}

TEST_F(PathHistory, SaveWritesTextFirstAndDeletesTheRest) {
  // All 16 slots start filled, so leftovers in slots 3 to 16 would show up in the comparison.
  for (int i = 1; i <= 16; ++i) SetValue(("Path" + std::to_string(i)).c_str(), "old");
  // B is both the text and a list entry. It is written once, in front, and A moves to the second
  // slot.
  CPathHistoryCombo::SaveHistory(host_.Profile(), "Export", "Path", "B", {"A", "B"});
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Path1", "B"}, {"Path2", "A"}}));
  // An empty text takes no slot, and empty entries are skipped, so X moves up to Path1.
  CPathHistoryCombo::SaveHistory(host_.Profile(), "Export", "Path", "", {"", "X", "Y"});
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Path1", "X"}, {"Path2", "Y"}}));
  std::vector<std::string> twenty;
  // The entries run from /p0 to /p19. With the text in slot 1, slot n holds /p(n - 2), so slot 16
  // ends with /p14 and the last five are left out.
  for (int i = 0; i < 20; ++i) twenty.push_back("/p" + std::to_string(i));
  CPathHistoryCombo::SaveHistory(host_.Profile(), "Export", "Path", "/now", twenty);
  const auto v = Values();
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v.at("Path1"), "/now");
  EXPECT_EQ(v.at("Path16"), "/p14") << "the text and the first 15 others";
}

TEST_F(PathHistory, ComboLoadsSavesAndBrowsesForAFolder) {
  uitest::App();
  // The field is given no profile of its own, so the host has to be set before Attach loads the
  // history. It is taken back at the end because host_ dies with the fixture.
  SetHostApp(&host_);
  SetValue("Dir1", "/music/one");
  SetValue("Dir2", "/music/two");
  QWidget dialog;
  auto* combo = new QComboBox(&dialog);
  combo->setProperty("dlgId", 10);
  auto* button = new QPushButton("...", &dialog);
  button->setProperty("dlgId", 11);
  struct Counting : CPathHistoryCombo {
    using CPathHistoryCombo::CPathHistoryCombo;
    void OnPathChosen() override { ++chosen; }
    int chosen = 0;
  } field(&dialog, 10, 11, 0, nullptr, "Export", "Dir", CPathHistoryCombo::kFolderMode);
  // Attach loads Dir1 and Dir2 and puts the first of them into the edit field.
  field.Attach(nullptr);
  EXPECT_EQ(field.GetText(), "/music/one");
  std::string askedTitle;
  // The runner answers in place of the folder dialog, so the click returns without waiting for a
  // user. It is reset after the click because it holds a reference to a local string.
  CPathHistoryCombo::SetFolderRunner([&](const std::string& title) {
    askedTitle = title;
    return std::string("/music/new");
  });
  button->click();
  CPathHistoryCombo::SetFolderRunner(nullptr);
  EXPECT_EQ(field.chosen, 1);
  EXPECT_EQ(field.GetText(), "/music/new");
  field.SaveHistory();
  // The chosen folder goes in front and pushes the two loaded entries down one slot each.
  EXPECT_EQ(Values(), (std::map<std::string, std::string>{{"Dir1", "/music/new"}, {"Dir2", "/music/one"}, {"Dir3", "/music/two"}}));
  SetHostApp(nullptr);
}

TEST(PathHistoryRules, BrowseStartsWithoutTrailingSeparators) {
  EXPECT_EQ(CPathHistoryCombo::BrowseStartFile("/a/b//\\"), "/a/b");
  EXPECT_EQ(CPathHistoryCombo::BrowseStartFile("/a/b.txt"), "/a/b.txt");
  // A path made only of separators loses them all, so even the root gives an empty start.
  EXPECT_EQ(CPathHistoryCombo::BrowseStartFile("///"), "");
}

// --- Open and save dialog ----------------------------------------------------------------------

void PutBuffer(COpenSaveDialog& d, const std::string& bytes) {
  // Clears the whole buffer first, so that names from a longer earlier selection don't follow the
  // new ones. The bytes must fit into kFileBufferSize; nothing here checks that.
  std::fill(d.FileBuffer(), d.FileBuffer() + COpenSaveDialog::kFileBufferSize, '\0');
  std::copy(bytes.begin(), bytes.end(), d.FileBuffer());
}

std::vector<std::string> WalkAll(const COpenSaveDialog& d) {
  std::vector<std::string> out;
  const char* pos = d.GetStartPosition();
  // GetNextPathName moves the position on and sets it to null after the last name. The guard ends
  // the test after 100 rounds if that never happens.
  for (int guard = 0; pos && guard < 100; ++guard) out.push_back(d.GetNextPathName(pos));
  return out;
}

TEST(OpenSaveDialog, WalksSelectionsInBothForms) {
  {
    COpenSaveDialog d(plat::TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT, nullptr, nullptr);
    EXPECT_EQ(d.Flags(), OFN_ALLOWMULTISELECT | 0x880000u);
    // The length is given because a plain literal would end at the first zero: 7 bytes for the
    // folder and 6 for each of three names make 25.
    PutBuffer(d, std::string("/music\0a.mp3\0b.mp3\0c.mp3\0", 25));
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"}));
    // One string with nothing after it is a full path, not a folder.
    PutBuffer(d, "/music/only.mp3");
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/music/only.mp3"}));
    PutBuffer(d, std::string("/\0x\0", 4));
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/x"})) << "a folder ending in a separator gets none added";
  }
  {
    COpenSaveDialog d(plat::TRUE, nullptr, nullptr, 0, nullptr, nullptr);
    PutBuffer(d, std::string("/music\0a.mp3\0", 13));
    EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/music"})) << "without multiple selection: the whole buffer";
  }
}

TEST(OpenSaveDialog, InitialFileAndFilter) {
  vlmtest::TempEnv env;
  std::filesystem::create_directories(env.path("folder"));
  COpenSaveDialog onFolder(plat::TRUE, "txt", env.path("folder").c_str(), 0, nullptr, nullptr);
  EXPECT_EQ(onFolder.GetPathName(), "") << "an existing folder starts empty";
  // A path that ends in a separator has no file name, so nothing is prefilled.
  COpenSaveDialog noName(plat::TRUE, "txt", "/some/dir/", 0, nullptr, nullptr);
  EXPECT_EQ(noName.GetPathName(), "");
  COpenSaveDialog named(plat::FALSE, "txt", "/some/list.txt", 0, "Lists (*.txt)|*.txt|All files|*.*;*||", nullptr);
  EXPECT_EQ(named.GetPathName(), "/some/list.txt");
  // Each bar becomes a zero and the final pair closes the list. The embedded zeros are why the
  // length of 37 is spelled out.
  EXPECT_EQ(named.Filter(), std::string("Lists (*.txt)\0*.txt\0All files\0*.*;*\0\0", 37));
  // The first label already shows its pattern and stays as it is. The second gets its patterns
  // added in brackets, with a space for the semicolon.
  EXPECT_EQ(named.NameFilters(), (std::vector<std::string>{"Lists (*.txt)", "All files (*.* *)"}));
  const std::string huge(100000, 'a');
  COpenSaveDialog longName(plat::TRUE, nullptr, ("/" + huge).c_str(), 0, nullptr, nullptr);
  // One byte is kept for the terminating zero, so a longer path is cut to fit.
  EXPECT_EQ(longName.GetPathName().size(), COpenSaveDialog::kFileBufferSize - 1);
}

TEST(OpenSaveDialog, DoModalAnswersFromTheRunner) {
  COpenSaveDialog d(plat::TRUE, nullptr, "/start.txt", OFN_ALLOWMULTISELECT, nullptr, nullptr);
  // The runner replaces the system dialog: it sees the prepared buffer, writes the selection into
  // it, and its result decides between IDOK and IDCANCEL.
  COpenSaveDialog::SetRunner([](COpenSaveDialog& dialog) {
    EXPECT_EQ(dialog.GetPathName(), "/start.txt");
    // "/start.txt" fills indexes 0 to 9 and its zero is at 10, so 11 is the first byte beyond the
    // string.
    EXPECT_EQ(dialog.FileBuffer()[11], '\0') << "the buffer is cleared after the first string";
    PutBuffer(dialog, std::string("/d\0x\0y\0", 7));
    return true;
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(WalkAll(d), (std::vector<std::string>{"/d/x", "/d/y"}));
  COpenSaveDialog::SetRunner([](COpenSaveDialog&) { return false; });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  // The runner is shared by all dialogs, so it must not outlive this test.
  COpenSaveDialog::SetRunner(nullptr);
}

// --- Hyperlink ---------------------------------------------------------------------------------

TEST(HyperLink, ColourByState) {
  // The rows fix the order of precedence: hover, if 0x02 is set, beats visited (0x17 gives red);
  // active beats visited unless 0x40 is set (0x15 gives blue, 0x55 purple).
  struct Case {
    DWORD style;
    BOOL hover, active, visited;
    COLORREF expected;
  } cases[] = {
      {0x15, 0, 0, 0, RGB(0, 0, 255)},   {0x15, 1, 0, 0, RGB(0, 0, 255)},  // hover colour needs 0x02
      {0x17, 1, 0, 1, RGB(255, 0, 0)},   {0x15, 0, 0, 1, RGB(128, 0, 128)},
      {0x15, 0, 1, 1, RGB(0, 0, 255)},   {0x55, 0, 1, 1, RGB(128, 0, 128)},  // 0x40: never the active colour
  };
  for (const Case& k : cases) {
    CHyperLink link;
    link.style = k.style;
    link.hover = k.hover;
    link.active = k.active;
    link.visited = k.visited;
    EXPECT_EQ(link.TextColour(), k.expected) << std::hex << k.style << k.hover << k.active << k.visited;
  }
}

TEST(HyperLink, ErrorTexts) {
  EXPECT_EQ(CHyperLink::LinkErrorText(2), "Can't open link:\n\nThe specified file was not found.");
  // The space at the end belongs to the expected text.
  EXPECT_EQ(CHyperLink::LinkErrorText(26), "Can't open link:\n\nA sharing violation occurred. ");
  EXPECT_EQ(CHyperLink::LinkErrorText(99), "Can't open link:\n\nUnknown Error (99) occurred.");
  EXPECT_EQ(CHyperLink::LinkErrorText(-1), "Can't open link:\n\nUnknown Error (-1) occurred.");
}

TEST(HyperLink, AutoSizeRectangles) {
  const RECT w{10, 20, 110, 60};  // 100 x 40
  // For a text of 30 x 12, centring gives left 10 + (100 - 30) / 2 = 45, right alignment gives 110
  // - 30 = 80, and vertical centring gives top 20 + (40 - 12) / 2 = 34.
  struct Case {
    DWORD style;
    RECT expected;
  } cases[] = {
      {0, {10, 20, 40, 32}},
      {SS_CENTER, {45, 20, 75, 32}},
      {SS_RIGHT, {80, 20, 110, 32}},
      {SS_CENTERIMAGE, {10, 34, 40, 46}},
      {SS_CENTER | SS_CENTERIMAGE, {45, 34, 75, 46}},
  };
  for (const Case& k : cases) EXPECT_EQ(CHyperLink::AutoSizeRect(w, 30, 12, k.style, 0, 0), k.expected) << k.style;
  // The last two arguments widen the result: 30 + 4 by 12 + 2 ends at 44 and 34.
  EXPECT_EQ(CHyperLink::AutoSizeRect(w, 30, 12, 0, 4, 2), (RECT{10, 20, 44, 34}));
}

TEST(HyperLink, ClickOpensTheTargetAndMarksItVisited) {
  uitest::App();
  vlmtest::TempEnv env;
  QWidget dialog;
  CHyperLink link;
  ASSERT_TRUE(link.Create("Home page", 0, RECT{5, 5, 300, 30}, &dialog, 77));
  EXPECT_EQ(FindDlgItem(&dialog, 77), link.GetLabel());
  EXPECT_EQ(link.GetURL(), "Home page") << "an empty URL takes the text";
  link.SetURL("https://example.invalid/a b");
  EXPECT_EQ(link.GetLabel()->toolTip(), "https://example.invalid/a b");
  EXPECT_TRUE(link.GetLabel()->font().underline());
  // A stand-in opener that records its one argument.
  const auto script = env.path("opener.sh"), record = env.path("opened.txt");
  // The quoted argument is written without a line break. The URL contains a space, so an opener
  // call that split it would record only the first part.
  vlmtest::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + "\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  SetUrlOpener(script.c_str());
  link.OnLButtonDown();
  link.OnLButtonUp();
  EXPECT_TRUE(link.visited);
  EXPECT_EQ(link.TextColour(), RGB(0, 0, 255)) << "still active after the click";
  // Losing the focus ends the active state, and the visited colour shows through.
  link.OnKillFocus();
  EXPECT_EQ(link.TextColour(), RGB(128, 0, 128));
  // The opener runs as a process of its own, so the test polls for its file for up to 200 * 10 ms,
  // or two seconds.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) QThread::msleep(10);
  EXPECT_EQ(vlmtest::ReadFile(record), "https://example.invalid/a b");
  std::string reported;
  CHyperLink::SetErrorReporter([&](const std::string& t) { reported = t; });
  SetUrlOpener((env.path("missing-opener")).c_str());
  CHyperLink other;
  other.SetURL("x");
  // This link has no label; the space key opens the URL all the same. The missing opener makes it
  // fail, so the error is reported and the link stays unvisited.
  other.OnKeyDown(Qt::Key_Space);
  // Only the fixed beginning is compared, since the reason depends on the error.
  EXPECT_EQ(reported.rfind("Can't open link:\n\n", 0), 0u);
  EXPECT_FALSE(other.visited);
  CHyperLink::SetErrorReporter(nullptr);
  SetUrlOpener(nullptr);
}

// --- Image button ------------------------------------------------------------------------------

TEST(ImageButton, LayoutTable) {
  ImageButtonInput base;
  base.item = RECT{0, 0, 60, 24};
  // Themed and pressed classic buttons shift the content by one pixel each way, so 24, 7 becomes
  // 25, 8. The theme states here are 1 normal, 2 hot, 3 pressed, 4 disabled and 5 focused, and
  // disabled wins over hot. Image 5 is the disabled partner of image 4.
  struct Case {
    const char* what;
    UINT state;
    bool themed, hot, text;
    RECT textRect;
    LONG imageLeft, imageTop;
    int index, themeState;
  } cases[] = {
      // Content 2..58 x 2..22: 56 x 20. Image alone: left 2 + (56 - 11) / 2 = 24, top 2 + 5 = 7.
      {"image only, classic", 0, false, false, false, {}, 24, 7, 4, 1},
      {"image only, themed", 0, true, false, false, {}, 25, 8, 4, 1},
      {"image only, pressed classic", ODS_SELECTED, false, false, false, {}, 25, 8, 4, 3},
      // Text 20 x 14: block 35 x 14 at ((56 - 35) / 2, (20 - 14) / 2 + 1) = (10, 4).
      {"text and image", 0, false, false, true, {10, 4, 30, 18}, 34, 7, 4, 1},
      {"pressed classic moves the block", ODS_SELECTED, false, false, true, {11, 5, 31, 19}, 35, 8, 4, 3},
      {"disabled", ODS_DISABLED, true, true, false, {}, 25, 8, 5, 4},
      {"hot", 0, true, true, false, {}, 25, 8, 4, 2},
      {"focused", ODS_FOCUS, true, false, false, {}, 25, 8, 4, 5},
  };
  for (const Case& k : cases) {
    ImageButtonInput in = base;
    in.itemState = k.state;
    in.themed = k.themed;
    in.hot = k.hot;
    in.hasText = k.text;
    // Set for every row, also those without text, where it must have no effect. With text, 20 + a
    // gap of 4 + the image's 11 gives the block of 35, and the image starts at 10 + 20 + 4 = 34.
    in.textWidth = 20;
    in.textHeight = 14;
    const ImageButtonLayout l = ComputeImageButtonLayout(in);
    if (k.text) EXPECT_EQ(l.textRect, k.textRect) << k.what;
    EXPECT_EQ(l.imageRect.left, k.imageLeft) << k.what;
    EXPECT_EQ(l.imageRect.top, k.imageTop) << k.what;
    EXPECT_EQ(l.imageIndex, k.index) << k.what;
    EXPECT_EQ(l.themeState, k.themeState) << k.what;
  }
  ImageButtonInput narrow = base;
  // The content is only 6 wide, less than the image alone, so the room left for the caption would
  // be negative without a lower limit.
  narrow.item = RECT{0, 0, 10, 10};
  narrow.hasText = true;
  narrow.textWidth = 100000;
  EXPECT_EQ(ComputeImageButtonLayout(narrow).textRect.Width(), 0) << "a caption never gets negative room";
}

TEST(ImageButton, BuiltInAndCustomImages) {
  uitest::App();
  // The strip comes from the resources, so they must be in place before the button is painted.
  uitest::EnglishResources english;
  QPushButton button("Go");
  button.resize(60, 24);
  CImageButton b;
  b.Attach(&button);
  const QImage shot = button.grab().toImage();  // paints, which loads the strip
  EXPECT_EQ(b.Images().GetImageCount(), 12) << "bitmap 206: six pairs of 11 x 10";
  EXPECT_FALSE(shot.isNull());
  QImage custom(20, 16, QImage::Format_RGB32);
  custom.fill(QColor(255, 0, 255));
  // A custom image replaces the whole strip, which leaves one image instead of twelve.
  b.SetImage(CImageButton::kCustomImage, &custom);
  EXPECT_EQ(b.ImageWidth(), 20);
  EXPECT_EQ(b.Images().GetImageCount(), 1);
  EXPECT_EQ(qAlpha(b.Images().Image(0).pixel(3, 3)), 0) << "magenta is transparent";
  // Going back to a built-in kind brings back the strip's width of 11.
  b.SetImage(3);
  EXPECT_EQ(b.ImageWidth(), 11);
}

// --- Placeholder button ------------------------------------------------------------------------

TEST(PlaceholderButton, MenuLinesAndInsertion) {
  uitest::App();
  uitest::EnglishResources english;
  // A null token makes a separator. Command ids are row numbers starting at 1, so R&B is command
  // 3.
  static const PlaceholderEntry table[] = {{"%a", 5488}, {nullptr, 0}, {"R&B", 5488}};
  QWidget dialog;
  auto* edit = new QLineEdit(&dialog);
  auto* button = new QPushButton(&dialog);
  CPlaceholderButton p(&dialog, 1, 2);
  p.Attach(table, 3, edit, button);
  const auto lines = p.MenuLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Choose a folder\t%a");
  EXPECT_EQ(lines[1], "");
  // A single & in a menu marks a shortcut key, so it is doubled for display only. The inserted
  // text keeps one.
  EXPECT_EQ(lines[2], "Choose a folder\tR&&B");
  EXPECT_EQ(plat::SendControlMessage(edit, VLM_MSG_KEEP_SELECTION), 1);
  // Another message gets 0, which shows that the 1 above isn't the answer to everything.
  EXPECT_EQ(plat::SendControlMessage(edit, 0x524), 0);
  p.SetText("Now: ");
  edit->setCursorPosition(5);
  p.ChooseCommand(3);
  EXPECT_EQ(edit->text(), "Now: R&B");
  EXPECT_EQ(edit->cursorPosition(), 8) << "the caret stays where the token ended";
  // A selection is replaced by the token: "Now" becomes "%a" and the rest stays.
  edit->setSelection(0, 3);
  CPlaceholderButton::SetMenuRunner([](const std::vector<std::string>&) { return 1; });
  button->click();
  EXPECT_EQ(edit->text(), "%a: R&B");
  CPlaceholderButton::SetMenuRunner([](const std::vector<std::string>&) { return 0; });
  button->click();
  for (int bad : {2, 4, -1}) p.ChooseCommand(bad);
  EXPECT_EQ(edit->text(), "%a: R&B") << "cancel, separator and ids out of range insert nothing";
  CPlaceholderButton::SetMenuRunner(nullptr);
}

// --- Auto-width combo box ----------------------------------------------------------------------

TEST(AutoComboBox, DropDownWidthRules) {
  CAutoComboBox c;
  // The returned function keeps its own copy of the widths, since the vector passed in is gone
  // when it is called.
  auto widths = [](std::vector<int> w) { return [w](int i) { return w[size_t(i)]; }; };
  // The last two arguments are the scroll bar's width and the current drop-down width. The result
  // is the new width, or -1 to leave it alone.
  EXPECT_EQ(c.DropDownWidth(0, widths({}), 17, 0), 27) << "an empty list still gets the scroll bar and 10";
  EXPECT_EQ(c.flags & CAutoComboBox::kMeasuredBit, 1u);
  EXPECT_EQ(c.DropDownWidth(1, widths({300}), 17, 27), -1) << "measured: later items do not widen it";
  // Clears the measured mark, so the same object can be measured again below.
  c.OnDestroy();
  int measured = 0;
  auto counting = [&](int i) {
    ++measured;
    return std::vector<int>{100, 600, 50}[size_t(i)];
  };
  // The second item, 600 wide, is cut to the cap of 440, so the third needn't be measured.
  EXPECT_EQ(c.DropDownWidth(3, counting, 17, 0), 440 + 17 + 10);
  EXPECT_EQ(measured, 2) << "measuring stops at the cap";
  c.OnDestroy();
  // The items need 100 + 17 + 10 = 127, less than the current 500.
  EXPECT_EQ(c.DropDownWidth(1, widths({100}), 17, 500), -1) << "never shrinks";
  CAutoComboBox off;
  off.flags = CAutoComboBox::kAutoWidthOffBit;
  EXPECT_EQ(off.DropDownWidth(1, widths({100}), 17, 0), -1);
  off.OnDestroy();
  // OnDestroy resets the measured bit only; the setting that turns auto-width off survives.
  EXPECT_EQ(off.flags, CAutoComboBox::kAutoWidthOffBit);
  struct Changed : CAutoComboBox {
    // Reporting a change makes the second call measure again despite the mark, giving 300 + 17 +
    // 10 = 327.
    BOOL HasItemsChanged() const override { return plat::TRUE; }
  } changed;
  changed.DropDownWidth(1, widths({10}), 17, 0);
  EXPECT_EQ(changed.DropDownWidth(1, widths({300}), 17, 37), 327);
}

TEST(AutoComboBox, WidensTheRealPopup) {
  uitest::App();
  QComboBox combo;
  combo.resize(80, 24);
  combo.addItem("short");
  const QString wide = "A rather long item that is wider than the closed combo box";
  combo.addItem(wide);
  CAutoComboBox c;
  c.Attach(&combo);
  combo.show();
  combo.showPopup();
  // The same sum as above with real measurements. It holds only while the long text stays below
  // the cap.
  const int expected = QFontMetrics(combo.font()).horizontalAdvance(wide) +
                       combo.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &combo) + 10;
  EXPECT_EQ(c.GetDroppedWidth(), expected);
  EXPECT_GE(combo.view()->window()->width(), expected);
  combo.hidePopup();
}

}  // namespace
