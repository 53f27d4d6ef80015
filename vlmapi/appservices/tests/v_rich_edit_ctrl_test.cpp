// The text pages' rich edit: plain-text paste from every way in, and the context menu's greying.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCharFormat>
#include <QTextCursor>

#include "vlmapi/v_rich_edit_ctrl.h"

using namespace vlmapi;

namespace {

// Checks that the edit pastes rich clipboard content as plain text and that its commands follow
// the undo history, the selection and the clipboard. Helpers fill the clipboard, send key presses
// straight to the widget and flatten the context menu into a map from command id to enabled state.
// The clipboard is shared by the whole application, so the tests that paste or look at the menu
// set or clear it first. It takes ownership of the data object handed to it.
void PutOnClipboard(QMimeData* data) { QApplication::clipboard()->setMimeData(data); }

// Offers the same content as plain text and as HTML, so a paste has to choose between them. The
// object is allocated here and freed by the clipboard that receives it.
QMimeData* RichData(const QString& plain, const QString& html) {
  auto* data = new QMimeData;
  data->setText(plain);
  data->setHtml(html);
  return data;
}

void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack and
  // its effect can be checked right after the call.
  QCoreApplication::sendEvent(target, &press);
}

std::map<plat::UINT, bool> MenuEnabled(CVRichEditCtrl& edit) {
  std::map<plat::UINT, bool> out;
  auto menu = edit.BuildContextMenu();
  for (QAction* action : menu->actions()) {
    // Separators carry no command id; without this test they would enter the map as command 0 and
    // spoil the count of entries.
    if (!action->isSeparator()) out[action->data().toUInt()] = action->isEnabled();
  }
  return out;
}

}  // namespace

TEST(CVRichEditCtrlTest, CommandAvailabilityTable) {
  struct Case {
    plat::UINT command;
    EditMenuState state;
    bool enabled;
  };
  // The three flags stand for undo, selection and paste, in that order. In the undo, cut and paste
  // rows the other two flags have the opposite value, so a command that looks at the wrong flag
  // fails.
  const Case cases[] = {
      {ID_EDIT_UNDO, {false, true, true}, false},  {ID_EDIT_UNDO, {true, false, false}, true},
      {ID_EDIT_CUT, {true, false, true}, false},   {ID_EDIT_CUT, {false, true, false}, true},
      {ID_EDIT_COPY, {false, false, false}, false}, {ID_EDIT_DELETE, {false, true, false}, true},
      {ID_EDIT_PASTE, {true, true, false}, false}, {ID_EDIT_PASTE, {false, false, true}, true},
      {ID_EDIT_SELECT_ALL, {false, false, false}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsEditCommandEnabled(c.command, c.state), c.enabled) << std::hex << c.command;
}

// The character format at a position: the one of the character before it.
QTextCharFormat FormatAt(CVRichEditCtrl& edit, int position) {
  QTextCursor cursor(edit.document());
  cursor.setPosition(position);
  return cursor.charFormat();
}

TEST(CVRichEditCtrlTest, PasteTakesPlainTextOnly) {
  CVRichEditCtrl edit;
  edit.setPlainText(QStringLiteral("Side A"));
  QTextCursor cursor = edit.textCursor();
  // Positions lie between characters: 5 to 6 in "Side A" spans the final "A", which the paste then
  // replaces.
  cursor.setPosition(5);
  cursor.setPosition(6, QTextCursor::KeepAnchor);  // "A"
  edit.setTextCursor(cursor);
  PutOnClipboard(RichData(QStringLiteral("B"), QStringLiteral("<b><font color='red'>B</font></b>")));
  Press(&edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Side B"));
  EXPECT_EQ(FormatAt(edit, 6).fontWeight(), QFont::Normal);
  EXPECT_NE(FormatAt(edit, 6).foreground().color(), QColor(Qt::red));
  // Shift+Insert takes the same way.
  PutOnClipboard(RichData(QStringLiteral("!"), QStringLiteral("<i>!</i>")));
  edit.moveCursor(QTextCursor::End);
  Press(&edit, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Side B!"));
  EXPECT_FALSE(FormatAt(edit, 7).fontItalic());
  // A paste can be undone.
  edit.undo();
  EXPECT_FALSE(edit.toPlainText().contains(QLatin1Char('!')));
}

TEST(CVRichEditCtrlTest, PictureOrEmptyClipboardChangesNothing) {
  CVRichEditCtrl edit;
  edit.setPlainText(QStringLiteral("Liner notes"));
  auto* picture = new QMimeData;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  picture->setImageData(image);
  PutOnClipboard(picture);
  Press(&edit, Qt::Key_V, Qt::ControlModifier);
  // The command answers true although there is no text to paste: the result tells that the id is
  // known, as the unknown 0x1234 in the next test shows.
  EXPECT_TRUE(edit.RunEditCommand(ID_EDIT_PASTE));
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Liner notes"));
  EXPECT_FALSE(edit.toHtml().contains(QStringLiteral("<img")));
  PutOnClipboard(RichData(QString(), QString()));
  edit.PastePlainText();
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Liner notes"));
  // setPlainText starts with an empty undo history, so an undo step here could only come from one
  // of the pastes.
  EXPECT_FALSE(edit.document()->isUndoAvailable());
}

TEST(CVRichEditCtrlTest, ContextMenuGreysWhatCannotAct) {
  CVRichEditCtrl edit;
  edit.setPlainText(QStringLiteral("Track one"));
  edit.document()->clearUndoRedoStacks();
  QApplication::clipboard()->clear();
  auto enabled = MenuEnabled(edit);
  ASSERT_EQ(enabled.size(), 6u);  // Undo, Cut, Copy, Paste, Delete, Select all
  EXPECT_FALSE(enabled[ID_EDIT_UNDO]);
  EXPECT_FALSE(enabled[ID_EDIT_CUT]);
  EXPECT_FALSE(enabled[ID_EDIT_COPY]);
  EXPECT_FALSE(enabled[ID_EDIT_DELETE]);
  EXPECT_FALSE(enabled[ID_EDIT_PASTE]);
  EXPECT_TRUE(enabled[ID_EDIT_SELECT_ALL]);

  EXPECT_TRUE(edit.RunEditCommand(ID_EDIT_SELECT_ALL));
  // Copying fills the clipboard cleared above, which is what enables Paste in the next menu.
  EXPECT_TRUE(edit.RunEditCommand(ID_EDIT_COPY));
  enabled = MenuEnabled(edit);
  EXPECT_TRUE(enabled[ID_EDIT_CUT]);
  EXPECT_TRUE(enabled[ID_EDIT_DELETE]);
  EXPECT_TRUE(enabled[ID_EDIT_PASTE]);
  EXPECT_TRUE(edit.RunEditCommand(ID_EDIT_DELETE));
  EXPECT_EQ(edit.toPlainText(), QString());
  EXPECT_TRUE(MenuEnabled(edit)[ID_EDIT_UNDO]);
  EXPECT_TRUE(edit.RunEditCommand(ID_EDIT_UNDO));
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Track one"));
  EXPECT_FALSE(edit.RunEditCommand(0x1234));
}
