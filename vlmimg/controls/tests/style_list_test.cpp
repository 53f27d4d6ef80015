// The style property list: rows of a parsed style model, enabling under bool groups, edits of
// every kind of value, the font text forms, custom colours, and the list in a tree view.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeView>
#include <cstring>

#include "ui_test_support.h"
#include "vlmimg/style_list_ctrl.h"

using namespace vlmimg;

namespace {

// One node of each kind the tests edit: two colours, a bool that heads a group, a number and a
// bool inside it, a font and a field. ARTIST is in capitals while the field table has artist, so
// finding it depends on a comparison without case.
const char kHeader[] =
    "tkx_version = 2;\n"
    "page [\"Page\"] {\n"
    "  background [\"Background\"] : color = #FFFFFF;\n"
    "  ink [\"Ink\"] : color = #000000;\n"
    "  showCovers [\"Show covers\"] : bool = true {\n"
    "    coverSize [\"Cover size\"] : int = 170;\n"
    "    coverBorder [\"Border\"] : bool = false;\n"
    "  }\n"
    "  pageFont [\"Font\"] : font = \"small Verdana\";\n"
    "  sortBy [\"Sort by\"] : field = ARTIST;\n"
    "}\n";

// Stands in for the dialogs: each chooser records what it was given and returns the answer set by
// the test. An empty answer plays the user pressing cancel.
class TestList : public CStyleListCtrl {
 public:
  char* ChooseFontText(const char* current) override {
    lastFont = current ? current : "";
    // The answer is a strdup copy that passes to the caller, so the text the test holds is never
    // handed over itself.
    return fontAnswer ? strdup(fontAnswer) : nullptr;
  }
  std::optional<COLORREF> ChooseColour(COLORREF initial, const std::vector<COLORREF>& custom) override {
    lastCustom = custom;
    return colourAnswer;
  }
  void OnStyleChanged() override { ++changes; }
  const char* fontAnswer = nullptr;
  std::optional<COLORREF> colourAnswer;
  std::string lastFont;
  std::vector<COLORREF> lastCustom;
  int changes = 0;
};

class StyleList : public ::testing::Test {
 protected:
  void SetUp() override {
    StyleModelHeader header;
    StyleParseError error;
    // The length leaves out the terminating zero of the array. A failed parse ends SetUp with a
    // fatal failure, and the test body is then not run.
    ASSERT_TRUE(ParseStyleModelHeader(kHeader, sizeof kHeader - 1, &header, &error)) << error.message << " at " << error.line << ":" << error.column;
    tree_.reset(header.root);
    list_.SetFieldTable({{"title", "Title"}, {"artist", "Artist"}, {"year", "Year"}});
    list_.SetModel(tree_.get());
  }
  // Rows are found by name, so the tests do not depend on row numbers; a name without a row gives
  // -1.
  int RowOf(const char* name) {
    for (size_t i = 0; i < list_.Rows().size(); ++i)
      if (std::strcmp(list_.Rows()[i].node->name, name) == 0) return int(i);
    return -1;
  }
  // The name must belong to a row, because the result of RowOf is used directly as an index.
  StyleNode* Node(const char* name) { return list_.Rows()[size_t(RowOf(name))].node; }
  const RECT cell_{200, 0, 279, 20};
  // The tree owns the nodes and the list only points to them. It is declared before the list so
  // that it is destroyed after it.
  StyleModelPtr tree_;
  TestList list_;
};

TEST_F(StyleList, RowsDepthFirstWithIndents) {
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& r : list_.Rows()) rows.emplace_back(r.node->name, r.indent);
  const std::vector<std::pair<std::string, int>> expected = {
      {"page", 0},      {"background", 1}, {"ink", 1},  {"showCovers", 1}, {"coverSize", 2},
      {"coverBorder", 2}, {"pageFont", 1},     {"sortBy", 1}};
  EXPECT_EQ(rows, expected);
  // The link to the group's row is what enabling goes by: a row under a bool group depends on the
  // value of that bool.
  EXPECT_EQ(Node("coverSize")->listParent, Node("showCovers"));
}

// A position of -1, -1 means the edit did not come from a click, so the bool toggles without a hit
// test. Only the two toggles of showCovers count as changes; the refused edit of coverSize does
// not.
TEST_F(StyleList, BoolGroupOffDisablesItsRows) {
  EXPECT_TRUE(list_.IsNodeEnabled(Node("coverSize")));
  EXPECT_EQ(list_.BeginEdit(RowOf("showCovers"), -1, -1, cell_), CStyleListCtrl::EditAction::Toggled);
  EXPECT_EQ(Node("showCovers")->value, 0u);
  EXPECT_FALSE(list_.IsNodeEnabled(Node("coverSize")));
  EXPECT_FALSE(list_.IsNodeEnabled(Node("coverBorder")));
  EXPECT_TRUE(list_.IsNodeEnabled(Node("pageFont")));
  EXPECT_EQ(list_.BeginEdit(RowOf("coverSize"), -1, -1, cell_), CStyleListCtrl::EditAction::None) << "read-only";
  list_.BeginEdit(RowOf("showCovers"), -1, -1, cell_);
  EXPECT_TRUE(list_.IsNodeEnabled(Node("coverSize")));
  EXPECT_EQ(list_.changes, 2);
}

// With the slack, the box at 233 to 246 takes clicks from x = 229 up to, but not including, 250.
TEST_F(StyleList, BoolClicksMustHitTheCheckBox) {
  const RECT box = CStyleListCtrl::CheckBoxRect(cell_);
  EXPECT_EQ(box, (RECT{233, 3, 246, 16}));  // 13 x 13 centred in 79 x 20
  const int row = RowOf("coverBorder");
  EXPECT_EQ(list_.BeginEdit(row, 205, 10, cell_), CStyleListCtrl::EditAction::None);
  EXPECT_EQ(list_.BeginEdit(row, 229, 10, cell_), CStyleListCtrl::EditAction::Toggled) << "4 pixels of slack";
  EXPECT_EQ(list_.BeginEdit(row, 250, 10, cell_), CStyleListCtrl::EditAction::None);
  EXPECT_EQ(Node("coverBorder")->value, 1u);
  // A plain group has no value to edit, so it beeps, while a row that does not exist does nothing.
  EXPECT_EQ(list_.BeginEdit(RowOf("page"), -1, -1, cell_), CStyleListCtrl::EditAction::Beep);
  EXPECT_EQ(list_.BeginEdit(99, -1, -1, cell_), CStyleListCtrl::EditAction::None);
}

TEST_F(StyleList, NumbersFieldsColoursAndFonts) {
  const int size = RowOf("coverSize");
  EXPECT_EQ(list_.BeginEdit(size, -1, -1, cell_), CStyleListCtrl::EditAction::NumberEditor);
  EXPECT_EQ(list_.EditedRow(), size);
  list_.StoreNumber(size, "170");
  EXPECT_EQ(list_.changes, 0) << "an unchanged value is not announced";
  list_.StoreNumber(size, "42");
  EXPECT_EQ(Node("coverSize")->value, 42u);
  EXPECT_EQ(list_.changes, 1);
  EXPECT_EQ(list_.ValueText(Node("coverSize")), "42");

  EXPECT_EQ(list_.ValueText(Node("sortBy")), "Artist") << "field names compare without regard to case";
  // FieldIndex counts from 1, so artist, second in the table, gives 2. StoreField counts from 0,
  // so the 2 passed next selects year.
  EXPECT_EQ(list_.FieldIndex(Node("sortBy")), 2);
  list_.StoreField(RowOf("sortBy"), 2);
  EXPECT_STREQ(Node("sortBy")->text, "year");
  EXPECT_EQ(list_.ValueText(Node("sortBy")), "Year");
  list_.StoreField(RowOf("sortBy"), 7);  // out of range: nothing
  EXPECT_EQ(list_.changes, 2);

  list_.colourAnswer = RGB(10, 20, 30);
  EXPECT_EQ(list_.BeginEdit(RowOf("ink"), -1, -1, cell_), CStyleListCtrl::EditAction::ColourChosen);
  EXPECT_EQ(Node("ink")->value, RGB(10, 20, 30));
  // The palette offered to the dialog is filled from the tree before the choice is stored, so ink
  // still appears in it as black. It has 16 entries whatever the number of colours.
  ASSERT_EQ(list_.lastCustom.size(), 16u);
  EXPECT_EQ(list_.lastCustom[0], RGB(255, 255, 255));
  EXPECT_EQ(list_.lastCustom[1], RGB(0, 0, 0));
  list_.colourAnswer.reset();
  EXPECT_EQ(list_.BeginEdit(RowOf("ink"), -1, -1, cell_), CStyleListCtrl::EditAction::None) << "cancel";

  // No font answer is set yet, so this is a cancel: the chooser received the current text, and the
  // node keeps it.
  EXPECT_EQ(list_.BeginEdit(RowOf("pageFont"), -1, -1, cell_), CStyleListCtrl::EditAction::None);
  EXPECT_EQ(list_.lastFont, "small Verdana");
  list_.fontAnswer = "12pt/15pt Georgia";
  EXPECT_EQ(list_.BeginEdit(RowOf("pageFont"), -1, -1, cell_), CStyleListCtrl::EditAction::FontChosen);
  EXPECT_STREQ(Node("pageFont")->text, "12pt/15pt Georgia");
  const int before = list_.changes;
  // Resetting restores the values from the header but does not announce a change, so a caller has
  // to act on it itself.
  list_.ResetToDefaults();
  EXPECT_STREQ(Node("pageFont")->text, "small Verdana");
  EXPECT_EQ(Node("coverSize")->value, 170u);
  EXPECT_EQ(list_.ValueText(Node("sortBy")), "Artist") << "the cached field index was cleared";
  EXPECT_EQ(list_.changes, before);
}

// A size comes first, either as two point values, of which the first counts, or as a size word in
// any case; then a face name, which must not be empty. A face may be put in quotes, which are
// removed, but an opening quote needs its closing one.
TEST(StyleFontText, FormsAndSizes) {
  struct Case {
    const char* text;
    bool ok;
    unsigned points;
    const char* face;
  } cases[] = {
      {"12pt/15pt Verdana", true, 12, "Verdana"},   {"small Verdana", true, 11, "Verdana"},
      {"XX-Large Times New Roman", true, 19, "Times New Roman"}, {"x-small a", true, 9, "a"},
      {"huge Arial", false, 0, ""},                 {"small ", false, 0, ""},
      {"medium", false, 0, ""},                     {"", false, 0, ""},
      {"averyveryverylongword Arial", false, 0, ""},
      {"12pt/15pt Noto Sans CJK-JP", true, 12, "Noto Sans CJK-JP"},
      {"12pt/15pt \"M+ 1p\"", true, 12, "M+ 1p"},
      {"small \"M+ 1p\"", true, 11, "M+ 1p"},
      {"12pt/15pt \"open", false, 0, ""},
      {"12pt/15pt ", false, 0, ""},
  };
  for (const Case& k : cases) {
    const auto spec = ParseStyleFontText(k.text);
    EXPECT_EQ(spec.has_value(), k.ok) << k.text;
    if (spec && k.ok) {
      EXPECT_EQ(spec->points, k.points) << k.text;
      EXPECT_EQ(spec->face, k.face) << k.text;
    }
  }
  EXPECT_FALSE(ParseStyleFontText(nullptr));
  EXPECT_EQ(StyleFontPixelHeight(11, 96), 15);  // (96 x 11 + 36) x 10 / 720 = 15.1
  // (96 x 12 + 36) x 10 / 720 = 16.5, truncated to 16.
  EXPECT_EQ(StyleFontPixelHeight(12, 96), 16);
  EXPECT_EQ(StyleFontPixelHeight(0, 96), 0);
}

// The 21 colour nodes hold 20 distinct values, 0 to 19, so the first 16 in tree order are 0 to 15.
TEST(StyleColours, CustomColoursStopAtSixteen) {
  // Colours #000000, #000000 again (skipped), then #000001 to #000013: distinct ones in tree order.
  std::string header = "g { d : color = #000000; ";
  char buf[64];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(buf, sizeof buf, "c%d : color = #0000%02X; ", i, i);
    header += buf;
  }
  header += "}";
  StyleModelHeader parsed;
  StyleParseError error;
  ASSERT_TRUE(ParseStyleModelHeader(header.c_str(), header.size(), &parsed, &error))
      << error.message << " at " << error.line << ":" << error.column;
  StyleModelPtr tree(parsed.root);
  TestList list;
  list.SetModel(tree.get());
  const auto custom = list.CustomColours();
  ASSERT_EQ(custom.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(custom[size_t(i)], RGB(0, 0, BYTE(i))) << i;

  TestList few;
  std::string small = "g { a : color = #102030; b : color = #102030; }";
  StyleModelHeader two;
  ASSERT_TRUE(ParseStyleModelHeader(small.c_str(), small.size(), &two));
  StyleModelPtr twoTree(two.root);
  few.SetModel(twoTree.get());
  // Both nodes have the same colour, so one entry is used and 16 - 1 = 15 are padding.
  const auto padded = few.CustomColours();
  EXPECT_EQ(padded[0], RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(std::count(padded.begin(), padded.end(), RGB(255, 255, 255)), 15) << "the rest are white";
}

TEST_F(StyleList, DrivesATreeView) {
  vlmtest::App();
  QTreeView tree;
  tree.resize(300, 240);
  list_.Attach(&tree);
  EXPECT_EQ(tree.model()->rowCount(), 8);
  // The name column takes what the viewport leaves after the fixed reserve for the value column.
  EXPECT_EQ(tree.header()->sectionSize(0), tree.viewport()->width() - CStyleListCtrl::kValueColumnReserve);
  tree.show();
  QApplication::setActiveWindow(&tree);
  tree.setFocus();
  tree.setCurrentIndex(tree.model()->index(RowOf("coverBorder"), 0));
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  // Key events are sent straight to the widget, so the handlers run before the next line.
  QApplication::sendEvent(&tree, &space);
  EXPECT_EQ(Node("coverBorder")->value, 1u) << "Space toggles without a hit test";
  tree.setCurrentIndex(tree.model()->index(RowOf("coverSize"), 0));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&tree, &enter);
  // The number editor is a line edit inside the viewport. Return on the row opens it with the
  // current value, and Return in the editor stores the new one.
  auto* edit = tree.viewport()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "170");
  edit->setText("99");
  QKeyEvent done(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edit, &done);
  QApplication::processEvents();
  EXPECT_EQ(Node("coverSize")->value, 99u);
  // Grabbing forces a full paint of the rows, here with the edited values.
  const QImage shot = tree.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // The list belongs to the fixture and outlives this local view, so it must let go while the view
  // still exists.
  list_.Detach();
}

}  // namespace
