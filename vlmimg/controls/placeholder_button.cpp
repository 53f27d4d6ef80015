/*
 * Offers a menu of placeholder tokens next to a line edit and inserts the chosen one at the caret.
 * Attach stores the table and connects the button, a click runs ShowMenu, which builds its lines
 * with MenuLines, and ChooseCommand puts the token into the edit. Commands are row numbers counted
 * from 1, with 0 for no choice.
 */
#include "vlmimg/placeholder_button.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "plat/resources/resources.h"
#include "plat/ui/control_messages.h"

namespace vlmimg {
namespace {

CPlaceholderButton::MenuRunner& Runner() {
  static CPlaceholderButton::MenuRunner runner;
  return runner;
}

// Qt reads a single & in menu text as a mnemonic mark, so "&f" has to be passed as "&&f" to appear
// as typed.
std::string DoubleAmpersands(const char* token) {
  std::string out;
  for (const char* p = token; *p; ++p) {
    out.push_back(*p);
    if (*p == '&') out.push_back('&');
  }
  return out;
}

}  // namespace

struct CPlaceholderButton::View : QObject {
  QPointer<QLineEdit> edit;
  QPointer<QPushButton> button;
};

void CPlaceholderButton::SetMenuRunner(MenuRunner runner) { Runner() = std::move(runner); }

CPlaceholderButton::CPlaceholderButton(QWidget* owner, UINT editId, UINT buttonId)
    : owner_(owner), editId_(editId), buttonId_(buttonId) {}

CPlaceholderButton::~CPlaceholderButton() {
  button_.Detach();
  // The edit can outlive this object, so its handler is taken off here.
  if (view_ && view_->edit) plat::SetControlMessageHandler(view_->edit, nullptr);
}

void CPlaceholderButton::Attach(const PlaceholderEntry* table, int rows) {
  Attach(table, rows, qobject_cast<QLineEdit*>(FindDlgItem(owner_, int(editId_))),
         qobject_cast<QPushButton*>(FindDlgItem(owner_, int(buttonId_))));
}

void CPlaceholderButton::Attach(const PlaceholderEntry* table, int rows, QLineEdit* edit, QPushButton* button) {
  // The table is not copied and must stay valid as long as the menu can be used. A null table or a
  // negative count gives no rows.
  table_ = table;
  rows_ = table ? std::max(0, rows) : 0;
  view_ = std::make_unique<View>();
  view_->edit = edit;
  view_->button = button;
  if (edit) {
    // The page base asks the edit whether to leave its selection alone when it gains the focus.
    plat::SetControlMessageHandler(edit, [edit](UINT message, plat::WPARAM wp, plat::LPARAM lp) -> plat::LRESULT {
      return message == VLM_MSG_KEEP_SELECTION ? 1 : plat::DefControlMessage(edit, message, wp, lp);
    });
  }
  if (button) {
    button_.Attach(button);
    button_.SetImage(kImagePair);
    QObject::connect(button, &QPushButton::clicked, view_.get(), [this] { ShowMenu(); });
  }
}

void CPlaceholderButton::SetText(const char* text) {
  if (!view_ || !view_->edit) return;
  const QString t = QString::fromUtf8(text ? text : "");
  // Setting equal text would still reset the caret and the undo history.
  if (view_->edit->text() != t) view_->edit->setText(t);
}

void CPlaceholderButton::GetText(std::string& text) const {
  text = view_ && view_->edit ? view_->edit->text().toStdString() : std::string();
}

// Returns one line per row so that indexes match the table; a row without a token gives an empty
// line, meaning a separator. Qt shows the part after the tab in the shortcut column.
std::vector<std::string> CPlaceholderButton::MenuLines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < rows_; ++i) {
    const PlaceholderEntry& row = table_[i];
    lines.push_back(row.token ? plat::LoadString(row.captionId) + "\t" + DoubleAmpersands(row.token) : std::string());
  }
  return lines;
}

void CPlaceholderButton::ShowMenu() {
  const std::vector<std::string> lines = MenuLines();
  int command = 0;
  if (Runner()) {
    command = Runner()(lines);
  } else if (view_ && view_->button) {
    QMenu menu(owner_);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].empty()) {
        menu.addSeparator();
      } else {
        // The third row carries 3, which ChooseCommand turns back into table_[2].
        menu.addAction(QString::fromStdString(lines[i]))->setData(int(i + 1));
      }
    }
    view_->button->setDown(true);
    QAction* chosen = menu.exec(view_->button->mapToGlobal(view_->button->rect().topRight()));
    // The menu runs its own event loop, during which the button may be deleted, so it is tested
    // again.
    if (view_ && view_->button) view_->button->setDown(false);
    if (chosen) command = chosen->data().toInt();
  }
  ChooseCommand(command);
}

void CPlaceholderButton::ChooseCommand(int command) {
  if (!view_ || !view_->edit) return;
  // Separator rows and numbers outside the table insert nothing, though the edit still gets the
  // focus.
  if (command >= 1 && command <= rows_ && table_[command - 1].token) {
    view_->edit->insert(QString::fromUtf8(table_[command - 1].token));  // replaces the selection; undoable
  }
  // With this reason QLineEdit does not select its whole text, so further typing follows the
  // inserted token.
  view_->edit->setFocus(Qt::OtherFocusReason);
}

}  // namespace vlmimg
