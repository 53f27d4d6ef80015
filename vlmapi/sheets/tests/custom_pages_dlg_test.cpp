// The custom-page layout dialog shown and driven with real clicks and keys: the add menu (greyed
// fields of other pages and of the list), the properties dialog, moving and removing fields with
// the buttons' states, switching pages (which saves the page left), and OK writing the set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "plat/resources/resources.h"
#include "sheets/custom_pages_dlg.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/message_dialogs.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

VLM_USE_QT_APPLICATION();

using vlmapi::CCustomPagesDlg;
using vlmimg::CCustomPageSet;
using vlmimg::CustomPageDef;

// Opens the group's submenu of the add menu that opens next and clicks a field, as a user does
// with the mouse; notes which items of the group were enabled.
struct CustomDlgMenuClick {
  int group = 0;
  int field = 0;
  std::vector<int> enabled;  // field indexes
  bool buttonDown = false;
  QPushButton* button = nullptr;
  void Arm() { QTimer::singleShot(0, [this] { Open(); }); }
  void Open() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return void(QTimer::singleShot(10, [this] { Open(); }));
    buttonDown = button && button->isDown();
    QAction* groupAction = menu->actions().value(group);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(groupAction).center());
    Pick(groupAction->menu());
  }
  void Pick(QMenu* sub) {
    if (!sub->isVisible()) return void(QTimer::singleShot(10, [this, sub] { Pick(sub); }));
    for (QAction* a : sub->actions())
      if (a->isEnabled()) enabled.push_back(a->data().toInt() - 1);
    for (QAction* a : sub->actions())
      if (a->data().toInt() - 1 == field) QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(a).center());
  }
};

class CustomPagesDlgTest : public vlmtest::IsolatedTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(english_.ok());
    CustomPageDef first;
    first.count = 2;
    first.fieldIndexes[0] = 0, first.fieldValues[0] = 1, first.labels[0] = "Mood";
    first.fieldIndexes[1] = 12, first.fieldValues[1] = 0;
    set_.SetPage(0, first);
    CustomPageDef second;
    second.count = 1;
    second.hideMask = 2;
    second.caption = "Shelf";
    second.fieldIndexes[0] = 5, second.fieldValues[0] = 1;
    set_.SetPage(1, second);
  }
  static QStringList Items(QWidget* dialog) {
    QStringList items;
    auto* list = vlmtest::Control<QListWidget>(dialog, vlmapi::IDC_CUSTOM_PAGES_LIST);
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
  }
  // A click with the mouse, or for a button that has to keep the focus, the space bar.
  static void ClickOn(QWidget* dialog, int id) {
    QWidget* w = vlmtest::Control(dialog, id);
    ASSERT_NE(w, nullptr) << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  vlmtest::EnglishLibrary english_;
  CCustomPageSet set_{vlmapi::IDS_CUSTOM_TEXT_GROUP, vlmapi::IDS_CUSTOM_CHECK_GROUP, vlmapi::IDS_CUSTOM_MEMO_GROUP,
                      vlmapi::IDS_CUSTOM_DATE_GROUP};
};

TEST_F(CustomPagesDlgTest, AddingAFieldThroughTheMenuGreysTheFieldsOfOtherPagesAndOfTheList) {
  CCustomPagesDlg dialog(&set_, 0, nullptr);
  CustomDlgMenuClick click;
  QStringList before, after, pages;
  QString caption;
  const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
    QWidget* w = dialog.GetWidget();
    EXPECT_FALSE(vlmtest::Control(w, vlmapi::IDC_CUSTOM_PAGES_LIST)->isWindow());
    before = Items(w);
    auto* combo = vlmtest::Control<QComboBox>(w, vlmapi::IDC_CUSTOM_PAGES_PAGE);
    for (int i = 0; i < combo->count(); ++i) pages << combo->itemText(i);
    caption = vlmtest::Control<QLineEdit>(w, vlmapi::IDC_CUSTOM_PAGES_CAPTION)->text();
    click.group = 0;  // text fields
    click.field = 3;
    click.button = vlmtest::Control<QPushButton>(w, vlmapi::IDC_CUSTOM_PAGES_ADD);
    click.Arm();
    ClickOn(w, vlmapi::IDC_CUSTOM_PAGES_ADD);
    after = Items(w);
    EXPECT_EQ(vlmtest::Control<QListWidget>(w, vlmapi::IDC_CUSTOM_PAGES_LIST)->currentRow(), 2);
    vlmtest::Click(w, plat::IDOK);
  });
  EXPECT_EQ(result, plat::IDOK);
  EXPECT_EQ(pages, (QStringList{"Page 1", "Page 2", "Page 3", "Page 4"}));
  EXPECT_EQ(caption, "Custom 1");
  EXPECT_EQ(before, (QStringList{"Text 1 [Mood]", "Check box 3"}));
  EXPECT_TRUE(click.buttonDown) << "the add button looks pressed while its menu is open";
  // Text 1 is in the list, text 6 on page 2.
  EXPECT_EQ(click.enabled, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9}));
  EXPECT_EQ(after, (QStringList{"Text 1 [Mood]", "Check box 3", "Text 4"}));
  const CustomPageDef& page = set_.GetPage(0);
  ASSERT_EQ(page.count, 3);
  EXPECT_EQ(page.fieldIndexes[2], 3);
  EXPECT_EQ(page.fieldValues[2], 1) << "a new field is editable for tracks";
  EXPECT_EQ(page.caption, "") << "the default caption stays empty";
  EXPECT_EQ(page.hideMask, 0);
}

TEST_F(CustomPagesDlgTest, PropertiesButtonsAndPageSwitchesEditTheSetAndCancelKeepsWhatASwitchWrote) {
  struct Case {
    const char* what;
    bool ok;
  } cases[] = {{"OK", true}, {"Cancel", false}};
  for (const Case& c : cases) {
    SetUp();
    CCustomPagesDlg dialog(&set_, 1, nullptr);
    QString shownLabel;
    std::vector<bool> shownOptions;
    QStringList pageTwo, pageOneBack;
    std::vector<bool> states;
    bool listFocused = false;
    const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
      QWidget* w = dialog.GetWidget();
      auto* combo = vlmtest::Control<QComboBox>(w, vlmapi::IDC_CUSTOM_PAGES_PAGE);
      pageTwo = Items(w);
      EXPECT_EQ(vlmtest::Control<QLineEdit>(w, vlmapi::IDC_CUSTOM_PAGES_CAPTION)->text(), "Shelf");
      EXPECT_FALSE(vlmtest::Control<QCheckBox>(w, vlmapi::IDC_CUSTOM_PAGES_TRACKS)->isChecked());
      // To page 1 with the keyboard: the page left is saved first.
      ClickOn(w, vlmapi::IDC_CUSTOM_PAGES_DISCS);  // page 2 no longer for discs
      combo->setFocus(Qt::TabFocusReason);
      QTest::keyClick(combo, Qt::Key_Up);
      // The check box's field: a caption and options through the properties dialog.
      auto* list = vlmtest::Control<QListWidget>(w, vlmapi::IDC_CUSTOM_PAGES_LIST);
      list->setFocus(Qt::TabFocusReason);
      QTest::keyClick(list, Qt::Key_Down);
      vlmtest::AnswerNextModal([&](QWidget* field) {
        auto* label = vlmtest::Control<QLineEdit>(field, vlmapi::IDC_FIELD_LABEL);
        shownLabel = label->text();
        for (int id : {vlmapi::IDC_FIELD_OPTION1, vlmapi::IDC_FIELD_OPTION2, vlmapi::IDC_FIELD_OPTION3})
          shownOptions.push_back(vlmtest::Control<QCheckBox>(field, id)->isChecked());
        label->selectAll();
        QTest::keyClicks(label, "Signed");
        auto* option = vlmtest::Control<QCheckBox>(field, vlmapi::IDC_FIELD_OPTION1);
        option->setFocus(Qt::TabFocusReason);
        QTest::keyClick(option, Qt::Key_Space);
        vlmtest::Click(field, plat::IDOK);
      });
      ClickOn(w, vlmapi::IDC_CUSTOM_PAGES_PROPERTIES);
      // Up moves it first; Up is then grey and hands the focus to the list.
      QWidget* up = vlmtest::Control(w, vlmapi::IDC_CUSTOM_PAGES_UP);
      up->setFocus(Qt::TabFocusReason);
      QTest::keyClick(up, Qt::Key_Space);
      for (int id : {vlmapi::IDC_CUSTOM_PAGES_REMOVE, vlmapi::IDC_CUSTOM_PAGES_PROPERTIES, vlmapi::IDC_CUSTOM_PAGES_UP,
                     vlmapi::IDC_CUSTOM_PAGES_DOWN})
        states.push_back(vlmtest::Control(w, id)->isEnabled());
      listFocused = w->focusWidget() == list;
      // Remove the mood field (now second), then back to page 2 and again to page 1.
      QTest::keyClick(list, Qt::Key_Down);
      ClickOn(w, vlmapi::IDC_CUSTOM_PAGES_REMOVE);
      combo->setFocus(Qt::TabFocusReason);
      QTest::keyClick(combo, Qt::Key_Down);
      QTest::keyClick(combo, Qt::Key_Up);
      pageOneBack = Items(w);
      vlmtest::Click(w, c.ok ? plat::IDOK : plat::IDCANCEL);
    });
    EXPECT_EQ(result, c.ok ? plat::IDOK : plat::IDCANCEL) << c.what;
    EXPECT_EQ(pageTwo, (QStringList{"Text 6"})) << c.what;
    EXPECT_EQ(shownLabel, "Check box 3") << c.what;
    EXPECT_EQ(shownOptions, (std::vector<bool>{false, false, false})) << c.what;
    EXPECT_EQ(states, (std::vector<bool>{true, true, false, true})) << c.what;
    EXPECT_TRUE(listFocused) << c.what;
    EXPECT_EQ(pageOneBack, (QStringList{"Check box 3 [Signed]"})) << c.what;
    // Page 1 was written by the last switch (and by OK); page 2 by the first switch.
    const CustomPageDef& one = set_.GetPage(0);
    ASSERT_EQ(one.count, 1) << c.what;
    EXPECT_EQ(one.fieldIndexes[0], 12) << c.what;
    EXPECT_EQ(one.fieldValues[0], 1) << c.what;
    EXPECT_EQ(one.labels[0], "Signed") << c.what;
    EXPECT_EQ(set_.GetPage(1).hideMask, 3) << c.what;
    EXPECT_EQ(set_.GetPage(1).caption, "Shelf") << c.what;
  }
}

}  // namespace
