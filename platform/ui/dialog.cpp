#include "plat/ui/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QThread>
#include <map>
#include <unordered_map>

#include "plat/ui/data_exchange.h"
#include "plat/ui/headless.h"
#include "dialog_widget.h"

namespace plat {

namespace {

// Where a control's focus changes become EN_SETFOCUS / EN_KILLFOCUS (or the combo codes).
class FocusWatcher : public QObject {
 public:
  FocusWatcher(QObject* parent, std::function<void(bool)> changed)
      : QObject(parent), changed_(std::move(changed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) changed_(true);
    if (event->type() == QEvent::FocusOut) changed_(false);
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(bool)> changed_;
};

// The item that an editable combo box's text is becomes its current one, so that Up, Down, the
// wheel and the open list go on from it: the item of the same text exactly, else one that differs
// only in letter case ("Folk" typed where the list holds "folk"). Quietly: nobody chose it, so
// nothing is reported, and the text stays exactly as it is, the user's letter case included.
void MakeTextsItemCurrent(QComboBox* combo) {
  QLineEdit* edit = combo->lineEdit();
  if (!edit || edit->text().isEmpty()) return;
  const QString text = edit->text();
  int item = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item < 0) item = combo->findText(text, Qt::MatchFixedString);  // letter case aside
  if (item < 0 || item == combo->currentIndex()) return;
  // Qt puts the item's text into the edit: the text typed goes back, and the edit says nothing of
  // either change.
  const QSignalBlocker quiet(edit);
  combo->setCurrentIndex(item);
  if (edit->text() != text) edit->setText(text);
}

// Before an editable combo box steps through its list (keys, the wheel, a click that opens the
// list), its text's own item is made current: the list may have filled after the text was typed
// or loaded.
class StepFromTheText : public QObject {
 public:
  explicit StepFromTheText(QComboBox* combo) : QObject(combo), combo_(combo) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == combo_ && Steps(event)) MakeTextsItemCurrent(combo_);
    return QObject::eventFilter(watched, event);
  }

 private:
  static bool Steps(QEvent* event) {
    switch (event->type()) {
      case QEvent::KeyPress:
        switch (static_cast<QKeyEvent*>(event)->key()) {
          case Qt::Key_Up:
          case Qt::Key_Down:
          case Qt::Key_PageUp:
          case Qt::Key_PageDown:
          case Qt::Key_Home:
          case Qt::Key_End:
          case Qt::Key_F4:
            return true;
          default:
            return false;
        }
      case QEvent::Wheel:
      case QEvent::MouseButtonPress:
        return true;
      default:
        return false;
    }
  }

  QComboBox* combo_;
};

bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

struct Dialog::Impl {
  UINT templateId = 0;
  QPointer<QWidget> parent;
  QPointer<DialogWidget> widget;
  std::map<int, QPointer<QWidget>> controls;
  std::map<std::pair<int, UINT>, CommandHandler> commands;
  bool modal = false;
  bool child = false;
  std::string caption;
  QIcon bigIcon;
  QIcon smallIcon;

  // The window's icon: the small icon's pictures and the big one's, each size once.
  void ApplyIcons() {
    if (!widget) return;
    QIcon both;
    for (const QIcon* icon : {&smallIcon, &bigIcon})
      for (const QSize& size : icon->availableSizes()) both.addPixmap(icon->pixmap(size));
    widget->setWindowIcon(both);
  }

  struct Forwarder : OwnerDrawClient {
    Dialog* owner = nullptr;
    void DrawItem(DRAWITEMSTRUCT& item) override { DialogAccess::DrawItem(*owner, item); }
    void MeasureItem(MEASUREITEMSTRUCT& item) override { DialogAccess::MeasureItem(*owner, item); }
  } forwarder;
};

void DialogAccess::Cancel(Dialog& dialog) { dialog.OnCancel(); }
void DialogAccess::DrawItem(Dialog& dialog, DRAWITEMSTRUCT& item) {
  dialog.OnDrawItem(static_cast<int>(item.CtlID), item);
}
void DialogAccess::MeasureItem(Dialog& dialog, MEASUREITEMSTRUCT& item) {
  dialog.OnMeasureItem(static_cast<int>(item.CtlID), item);
}
void DialogAccess::Notify(Dialog& dialog, int id, UINT code, QWidget* control) {
  if (!dialog.GetSafeHwnd()) return;
  dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), code),
                     reinterpret_cast<LPARAM>(control));
}

Dialog::Dialog(UINT templateId, QWidget* parent) : impl_(std::make_unique<Impl>()) {
  impl_->templateId = templateId;
  impl_->parent = parent;
  impl_->forwarder.owner = this;
}

Dialog::~Dialog() {
  // The derived parts are gone; only the widget and handle remain to be released.
  if (impl_->widget) {
    impl_->widget->Detach();
    delete impl_->widget.data();
  }
}

UINT Dialog::GetTemplateId() const { return impl_->templateId; }
void Dialog::SetParentWidget(QWidget* parent) { impl_->parent = parent; }
QWidget* Dialog::GetParentWidget() const { return impl_->parent.data(); }
QWidget* Dialog::GetWidget() const { return impl_->widget.data(); }
bool Dialog::IsCreated() const { return impl_->widget != nullptr; }
QWidget* Dialog::ControlParent() const { return impl_->widget.data(); }
OwnerDrawClient* Dialog::OwnerDrawForwarder() { return &impl_->forwarder; }

BOOL Dialog::BuildWidget(QWidget* host, bool child) {
  if (impl_->widget || !OnGuiThread()) return FALSE;
  if (!Create()) return FALSE;
  impl_->child = child;
  auto* widget = new DialogWidget(this, child ? host : impl_->parent.data(), child);
  impl_->widget = widget;
  if (!impl_->caption.empty()) widget->setWindowTitle(QString::fromStdString(impl_->caption));
  // A dialog without icons of its own keeps the application's.
  if (!impl_->bigIcon.isNull() || !impl_->smallIcon.isNull()) impl_->ApplyIcons();
  CreateControls();
  OnWidgetCreated();
  SendMessage(WM_INITDIALOG, 0, 0);
  if (!impl_->widget) return FALSE;  // OnInitDialog ended it
  return TRUE;
}

void Dialog::TearDownWidget() {
  if (!impl_->widget) return;
  OnWidgetDestroying();
  DestroyWindow();
  DialogWidget* widget = impl_->widget.data();
  impl_->widget = nullptr;
  impl_->controls.clear();
  if (widget) {
    widget->Detach();
    widget->hide();
    // A child page's widget may still sit in its sheet's layout; deleteLater keeps Qt's loop safe
    // when we are inside one of the widget's own event handlers.
    widget->setParent(nullptr);
    widget->deleteLater();
  }
}

INT_PTR Dialog::DoModal() {
  if (IsHeadless() && WaitsForTheUser()) return IDCANCEL;
  impl_->modal = true;  // EndDialog inside OnInitDialog ends the run before it starts
  if (!BuildWidget(nullptr, false)) {
    impl_->modal = false;
    TearDownWidget();
    return -1;
  }
  DialogWidget* widget = impl_->widget.data();
  int result = widget->RunModal();
  impl_->modal = false;
  TearDownWidget();
  return result;
}

BOOL Dialog::CreateModeless() {
  if (!BuildWidget(nullptr, false)) return FALSE;
  impl_->widget->show();
  return TRUE;
}

BOOL Dialog::CreateChild(QWidget* host) { return BuildWidget(host, true); }

QSize Dialog::MeasureChild(QWidget* host) {
  if (impl_->widget || !OnGuiThread()) return {};
  // Built as CreateChild builds it, so that fonts and styles are those of the host; without a
  // handle the controls' notices reach nobody while they are set up.
  auto* widget = new DialogWidget(this, host, true);
  impl_->widget = widget;
  impl_->child = true;
  CreateControls();
  OnWidgetCreated();
  widget->ensurePolished();
  const QSize size = widget->minimumSizeHint();
  OnWidgetDestroying();
  impl_->widget = nullptr;
  impl_->controls.clear();
  widget->Detach();
  delete widget;
  return size;
}

void Dialog::EndDialog(int result) {
  if (!impl_->widget) return;
  if (impl_->modal) {
    impl_->widget->EndModal(result);
  } else {
    impl_->widget->hide();
  }
}

BOOL Dialog::DestroyDialog() {
  if (!impl_->widget) return FALSE;
  if (impl_->modal) {
    impl_->widget->EndModal(IDCANCEL);
    return TRUE;  // DoModal tears down once its loop has returned
  }
  TearDownWidget();
  return TRUE;
}

void Dialog::RegisterControl(int id, QWidget* control) {
  if (!control || id < 0 || !impl_->widget) return;
  if (control != impl_->widget && !impl_->widget->isAncestorOf(control)) {
    control->setParent(impl_->widget);
  }
  impl_->controls[id] = control;
  // The common library's controls find their widget by this property as well.
  control->setProperty("dlgId", id);
  // The widget may outlive this object by a moment (deleteLater), so notifications go through
  // the widget's link to its owner, which the widget cuts at teardown and when it is destroyed.
  std::shared_ptr<const DialogWidget::OwnerLink> link = impl_->widget->Link();
  auto notify = [link, id, control](UINT code) {
    if (link->owner) DialogAccess::Notify(*link->owner, id, code, control);
  };
  auto watchFocus = [control](QWidget* target, std::function<void(bool)> changed) {
    target->installEventFilter(new FocusWatcher(control, std::move(changed)));
  };
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    QObject::connect(button, &QAbstractButton::clicked, control, [notify] { notify(BN_CLICKED); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QObject::connect(edit, &QLineEdit::textChanged, control, [notify] { notify(EN_CHANGE); });
    watchFocus(edit, [notify](bool in) { notify(in ? EN_SETFOCUS : EN_KILLFOCUS); });
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    QObject::connect(text, &QTextEdit::textChanged, control, [notify] { notify(EN_CHANGE); });
    watchFocus(text, [notify](bool in) { notify(in ? EN_SETFOCUS : EN_KILLFOCUS); });
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    QObject::connect(plain, &QPlainTextEdit::textChanged, control, [notify] { notify(EN_CHANGE); });
    watchFocus(plain, [notify](bool in) { notify(in ? EN_SETFOCUS : EN_KILLFOCUS); });
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    QObject::connect(combo, &QComboBox::activated, control, [notify] { notify(CBN_SELCHANGE); });
    if (QLineEdit* comboEdit = combo->lineEdit()) {
      // When its edit loses the focus, Qt's combo box selects the item that matches the edit's
      // text and reports it as activated, though nobody chose it: a list that fills after the text
      // was loaded (a lookup list) would turn the loaded text into the user's choice, and a match
      // in another letter case would replace the text. Here only a choice from the list is
      // reported; the text's own item (the same text, in any letter case) becomes current without
      // a word, when the edit is done and before the list is stepped through.
      QObject::disconnect(comboEdit, &QLineEdit::editingFinished, combo, nullptr);
      QObject::connect(comboEdit, &QLineEdit::editingFinished, control, [combo] { MakeTextsItemCurrent(combo); });
      combo->installEventFilter(new StepFromTheText(combo));
      QObject::connect(comboEdit, &QLineEdit::textEdited, control, [notify] { notify(CBN_EDITCHANGE); });
      watchFocus(comboEdit, [notify](bool in) { notify(in ? CBN_SETFOCUS : CBN_KILLFOCUS); });
    } else {
      watchFocus(combo, [notify](bool in) { notify(in ? CBN_SETFOCUS : CBN_KILLFOCUS); });
    }
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    QObject::connect(list, &QListWidget::currentRowChanged, control, [notify] { notify(LBN_SELCHANGE); });
    QObject::connect(list, &QListWidget::itemDoubleClicked, control, [notify] { notify(LBN_DBLCLK); });
  }
  if (id == IDOK) {
    if (auto* push = qobject_cast<QPushButton*>(control)) push->setDefault(true);
  }
}

QWidget* Dialog::GetDlgItem(int id) const {
  auto it = impl_->controls.find(id);
  return it == impl_->controls.end() ? nullptr : it->second.data();
}

int Dialog::GetDlgCtrlID(const QWidget* control) const {
  if (!control) return 0;
  for (const auto& [id, widget] : impl_->controls) {
    if (widget == control) return id;
  }
  return 0;
}

bool Dialog::IsOwnControl(const QWidget* control) const {
  return control && GetDlgCtrlID(control) != 0;
}

void Dialog::SetDlgItemText(int id, const std::string& text) { SetControlText(GetDlgItem(id), text); }
std::string Dialog::GetDlgItemText(int id) const { return GetControlText(GetDlgItem(id)); }

void Dialog::SetDlgItemInt(int id, int value, bool isSigned) {
  SetDlgItemText(id, isSigned ? std::to_string(value) : std::to_string(static_cast<UINT>(value)));
}

int Dialog::GetDlgItemInt(int id, BOOL* translated, bool isSigned) const {
  if (translated) *translated = FALSE;
  if (!GetDlgItem(id)) return 0;
  std::string text = GetDlgItemText(id);
  int value = 0;
  if (isSigned) {
    auto parsed = ParseDialogInt(text);
    if (!parsed) return 0;
    value = *parsed;
  } else {
    auto parsed = ParseDialogUInt(text);
    if (!parsed) return 0;
    value = static_cast<int>(*parsed);
  }
  if (translated) *translated = TRUE;
  return value;
}

void Dialog::CheckDlgButton(int id, int state) {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  if (!button) return;
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    if (state == BST_INDETERMINATE) box->setTristate(true);
    box->setCheckState(state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                  : state ? Qt::Checked : Qt::Unchecked);
    return;
  }
  button->setCheckable(true);
  button->setChecked(state != BST_UNCHECKED);
}

int Dialog::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  if (!button) return BST_UNCHECKED;
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    switch (box->checkState()) {
      case Qt::PartiallyChecked: return BST_INDETERMINATE;
      case Qt::Checked: return BST_CHECKED;
      default: return BST_UNCHECKED;
    }
  }
  return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void Dialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  for (const auto& [id, widget] : impl_->controls) {
    if (id < firstId || id > lastId) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget.data())) {
      // Radio buttons of one parent exclude each other; switch that off while setting them, so
      // that "none checked" is possible as well.
      bool exclusive = button->autoExclusive();
      button->setAutoExclusive(false);
      button->setChecked(id == checkId);
      button->setAutoExclusive(exclusive);
    }
  }
}

int Dialog::GetCheckedRadioButton(int firstId, int lastId) const {
  for (const auto& [id, widget] : impl_->controls) {
    if (id < firstId || id > lastId) continue;
    auto* button = qobject_cast<QAbstractButton*>(widget.data());
    if (button && button->isChecked()) return id;
  }
  return 0;
}

BOOL Dialog::EnableDlgItem(int id, BOOL enable) {
  QWidget* control = GetDlgItem(id);
  if (!control) return FALSE;
  BOOL wasDisabled = !control->isEnabled();
  control->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL Dialog::ShowDlgItem(int id, int show) {
  QWidget* control = GetDlgItem(id);
  if (!control) return FALSE;
  BOOL wasVisible = !control->isHidden();
  control->setVisible(show != SW_HIDE);
  return wasVisible;
}

void Dialog::GotoDlgCtrl(int id) {
  QWidget* control = GetDlgItem(id);
  if (!control) return;
  control->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
}

LRESULT Dialog::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendControlMessage(GetDlgItem(id), message, wParam, lParam);
}

void Dialog::SetWindowText(const std::string& caption) {
  impl_->caption = caption;
  if (impl_->widget) impl_->widget->setWindowTitle(QString::fromStdString(caption));
}

std::string Dialog::GetWindowText() const { return impl_->caption; }

QIcon Dialog::SetIcon(const QIcon& icon, BOOL big) {
  QIcon& slot = big ? impl_->bigIcon : impl_->smallIcon;
  QIcon before = slot;
  slot = icon;
  impl_->ApplyIcons();
  return before;
}

QIcon Dialog::GetIcon(BOOL big) const { return big ? impl_->bigIcon : impl_->smallIcon; }

BOOL Dialog::UpdateData(BOOL saveAndValidate) {
  if (!impl_->widget) return FALSE;
  DataExchange dx(*this, saveAndValidate != FALSE);
  try {
    DoDataExchange(dx);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

void Dialog::CreateControls() {}

BOOL Dialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL Dialog::OnCommand(WPARAM wParam, LPARAM) {
  int id = static_cast<int>(LOWORD(wParam));
  UINT code = HIWORD(wParam);
  auto it = impl_->commands.find({id, code});
  if (it != impl_->commands.end()) {
    CommandHandler handler = it->second;  // the handler may remap itself
    handler();
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  if (id == IDOK) {
    OnOK();
    return TRUE;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

void Dialog::OnDrawItem(int, DRAWITEMSTRUCT&) {}
void Dialog::OnMeasureItem(int, MEASUREITEMSTRUCT&) {}

void Dialog::OnCommandId(int id, CommandHandler handler) { OnNotifyCode(id, BN_CLICKED, std::move(handler)); }

void Dialog::OnNotifyCode(int id, UINT code, CommandHandler handler) {
  if (handler) {
    impl_->commands[{id, code}] = std::move(handler);
  } else {
    impl_->commands.erase({id, code});
  }
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    BOOL focusDefault = OnInitDialog();
    if (focusDefault && impl_->widget && !impl_->child) impl_->widget->FocusFirstControl();
    return focusDefault;
  }
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) return 0;
  }
  return Window::WindowProc(message, wParam, lParam);
}

// --- Texts of controls ---------------------------------------------------------------------------

void SetControlText(QWidget* control, const std::string& text) {
  if (!control) return;
  QString value = QString::fromStdString(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(value);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(value);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(value);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(value);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (combo->isEditable()) combo->setEditText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(value);
  } else {
    control->setWindowTitle(value);
  }
}

std::string GetControlText(const QWidget* control) {
  if (!control) return {};
  QString value;
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
    value = edit->text();
  } else if (auto* rich = qobject_cast<const QTextEdit*>(control)) {
    value = rich->toPlainText();
  } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) {
    value = plain->toPlainText();
  } else if (auto* label = qobject_cast<const QLabel*>(control)) {
    value = label->text();
  } else if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
    value = button->text();
  } else if (auto* combo = qobject_cast<const QComboBox*>(control)) {
    value = combo->currentText();
  } else if (auto* group = qobject_cast<const QGroupBox*>(control)) {
    value = group->title();
  } else {
    value = control->windowTitle();
  }
  return value.toStdString();
}

}  // namespace plat
