/*
 * Builds a tabbed sheet or a wizard from page dialogs and leaves the decisions to a SheetProtocol.
 * Tab changes and button commands go into the protocol, and its callbacks come back as ShowPage,
 * the Apply button's state and EndDialog. The page vector, the protocol and the tab row share one
 * index order, so a page added to or removed from one must follow in the others. Before the sheet
 * is created, pages just gather in the vector; CreateControls then fills the protocol and
 * OnInitDialog starts it.
 */
#include "plat/ui/property_sheet.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/ui/message_box.h"
#include "plat/ui/property_page.h"
#include "ui_text.h"

namespace plat {

using ui_detail::UiText;

struct PropertySheet::Impl {
  // Not owned: the destructor only detaches them, so a page must stay alive while it is in the
  // sheet.
  std::vector<PropertyPage*> pages;
  SheetProtocol protocol;
  bool wizard = false;
  DWORD wizardButtons = PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH;
  int startPage = 0;
  QPointer<OwnerDrawTabBar> tabs;
  QPointer<QStackedWidget> stack;
  // True while the sheet itself moves the tab row, so the currentChanged handler does not ask the
  // protocol again.
  bool syncingTabs = false;
};

PropertySheet::PropertySheet(UINT captionId, QWidget* parent, UINT startPage)
    : PropertySheet(LoadString(captionId), parent, startPage) {}

PropertySheet::PropertySheet(const std::string& caption, QWidget* parent, UINT startPage)
    : Dialog(0, parent), impl_(std::make_unique<Impl>()) {
  impl_->startPage = static_cast<int>(startPage);
  SetWindowText(caption);
}

PropertySheet::~PropertySheet() {
  // A page may live longer than the sheet; a null sheet keeps its SetTitle and SetModified from
  // calling into a destroyed one.
  for (PropertyPage* page : impl_->pages) page->AttachToSheet(nullptr);
}

void PropertySheet::AddPage(PropertyPage* page) {
  if (!page || GetPageIndex(page) >= 0) return;
  impl_->pages.push_back(page);
  page->AttachToSheet(this);
  if (!IsCreated()) return;
  impl_->protocol.AddPage(page);
  if (impl_->tabs) impl_->tabs->addTab(QString::fromStdString(page->GetTitle()));
}

BOOL PropertySheet::RemovePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  PropertyPage* page = impl_->pages[index];
  if (IsCreated()) {
    // The protocol is asked first because it can refuse, and the tab row and the vector are then
    // still untouched.
    if (!impl_->protocol.RemovePage(index)) return FALSE;
    if (impl_->tabs) {
      // removeTab can emit currentChanged, which would otherwise activate a page in the middle of
      // the removal.
      impl_->syncingTabs = true;
      impl_->tabs->removeTab(index);
      impl_->syncingTabs = false;
    }
    page->DestroyDialog();
  }
  impl_->pages.erase(impl_->pages.begin() + index);
  page->AttachToSheet(nullptr);
  return TRUE;
}

int PropertySheet::GetPageCount() const { return static_cast<int>(impl_->pages.size()); }

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? impl_->pages[index] : nullptr;
}

int PropertySheet::GetActiveIndex() const {
  // The start page stands in before creation; it is not range-checked here, so GetActivePage may
  // yield null, as for start page 5 with two pages.
  return IsCreated() ? impl_->protocol.ActiveIndex() : impl_->startPage;
}

PropertyPage* PropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

int PropertySheet::GetPageIndex(const PropertyPage* page) const {
  auto it = std::find(impl_->pages.begin(), impl_->pages.end(), page);
  return it == impl_->pages.end() ? -1 : static_cast<int>(it - impl_->pages.begin());
}

BOOL PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (!IsCreated()) {
    impl_->startPage = index;
    return TRUE;
  }
  return impl_->protocol.Activate(index) ? TRUE : FALSE;
}

// A page that is not in the sheet gives -1, which the index overload rejects.
BOOL PropertySheet::SetActivePage(PropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

BOOL PropertySheet::PressButton(int button) {
  return IsCreated() && impl_->protocol.PressButton(button) ? TRUE : FALSE;
}

BOOL PropertySheet::Apply() { return IsCreated() && impl_->protocol.Apply() ? TRUE : FALSE; }

bool PropertySheet::IsApplyEnabled() const { return IsCreated() && impl_->protocol.IsApplyEnabled(); }

void PropertySheet::SetWizardMode() { impl_->wizard = true; }
bool PropertySheet::IsWizardMode() const { return impl_->wizard; }

void PropertySheet::SetWizardButtons(DWORD flags) {
  impl_->wizardButtons = flags;
  UpdateWizardButtons();
}

void PropertySheet::SetTitle(const std::string& caption) { SetWindowText(caption); }

OwnerDrawTabBar* PropertySheet::GetTabControl() const { return impl_->tabs.data(); }

void PropertySheet::RefreshOwnerDrawnTabs() {
  if (impl_->tabs && impl_->tabs->IsOwnerDrawn()) impl_->tabs->update();
}

void PropertySheet::FitAllPages() {
  if (!impl_->stack) return;
  // Starts from the present minimum, so the room never shrinks: 200 by 100 with pages of 180 by
  // 150 and 260 by 90 becomes 260 by 150.
  QSize room = impl_->stack->minimumSize();
  for (PropertyPage* page : impl_->pages) {
    QWidget* face = page->GetWidget();
    // The least room each page needs: a page shown later grows the sheet only beyond that.
    room = room.expandedTo(face ? face->minimumSizeHint() : page->MeasureChild(impl_->stack));
  }
  impl_->stack->setMinimumSize(room);
}

QWidget* PropertySheet::PageHost() const { return impl_->stack.data(); }
SheetProtocol& PropertySheet::Protocol() { return impl_->protocol; }

void PropertySheet::RefreshTabTexts() {
  if (!impl_->tabs) return;
  for (int i = 0; i < GetPageCount() && i < impl_->tabs->count(); ++i) {
    impl_->tabs->setTabText(i, QString::fromStdString(impl_->pages[i]->GetTitle()));
  }
}

void PropertySheet::CreateControls() {
  // A fresh protocol drops what an earlier creation left, its callbacks too, so ConnectProtocol
  // has to follow.
  impl_->protocol = SheetProtocol();
  for (PropertyPage* page : impl_->pages) impl_->protocol.AddPage(page);
  ConnectProtocol();

  auto* layout = new QVBoxLayout(ControlParent());
  if (!impl_->wizard) {
    impl_->tabs = new OwnerDrawTabBar(ControlParent());
    impl_->tabs->setExpanding(false);
    for (PropertyPage* page : impl_->pages) impl_->tabs->addTab(QString::fromStdString(page->GetTitle()));
    // A click asks the pages first: the row changes only with the page.
    impl_->tabs->onTabRequested = [this](int index) { impl_->protocol.Activate(index); };
    // Connected after the tabs are added, because the first tab becomes current and emits
    // currentChanged, which would activate a page before OnInitDialog has started the protocol. It
    // catches changes that bypass the mouse handler, such as the arrow keys.
    QObject::connect(impl_->tabs, &QTabBar::currentChanged, impl_->tabs, [this](int index) {
      if (impl_->syncingTabs || index < 0) return;
      // A refused change puts the tab back on the page that stays.
      if (!impl_->protocol.Activate(index)) ShowPage(impl_->protocol.ActiveIndex());
    });
    layout->addWidget(impl_->tabs);
  }
  impl_->stack = new QStackedWidget(ControlParent());
  layout->addWidget(impl_->stack, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto addButton = [&](int id, const std::string& text) {
    auto* button = AddControl<QPushButton>(id, QString::fromStdString(text));
    // Otherwise a focused button would take over as the default, and Enter would press it instead
    // of the one marked below.
    button->setAutoDefault(false);
    buttons->addWidget(button);
    return button;
  };
  if (impl_->wizard) {
    addButton(ID_WIZBACK, UiText(IDS_SHEET_BACK, "< &Back"));
    addButton(ID_WIZNEXT, UiText(IDS_SHEET_NEXT, "&Next >"))->setDefault(true);
    addButton(ID_WIZFINISH, UiText(IDS_SHEET_FINISH, "Finish"));
    addButton(IDCANCEL, UiText(IDS_BUTTON_BASE_CANCEL, "Cancel"));
  } else {
    addButton(IDOK, UiText(IDS_BUTTON_BASE_OK, "OK"))->setDefault(true);
    addButton(IDCANCEL, UiText(IDS_BUTTON_BASE_CANCEL, "Cancel"));
    addButton(ID_APPLY_NOW, UiText(IDS_SHEET_APPLY, "&Apply"))->setEnabled(false);
  }
  layout->addLayout(buttons);
}

void PropertySheet::ConnectProtocol() {
  impl_->protocol.onActivated = [this](int index) { ShowPage(index); };
  impl_->protocol.onApplyEnabled = [this](bool enabled) { EnableDlgItem(ID_APPLY_NOW, enabled); };
  impl_->protocol.onClosed = [this](int result) { EndDialog(result); };
  impl_->protocol.onOkApplied = [this] { return OnOkApplied() != FALSE; };
}

void PropertySheet::ShowPage(int index) {
  PropertyPage* page = GetPage(index);
  if (!page || !page->GetWidget() || !impl_->stack) return;
  QWidget* face = page->GetWidget();
  // Pages enter the stack on first showing, so stack positions need not match page indexes and the
  // page is selected by its widget.
  if (impl_->stack->indexOf(face) < 0) impl_->stack->addWidget(face);
  impl_->stack->setCurrentWidget(face);
  face->show();
  if (impl_->tabs && impl_->tabs->currentIndex() != index) {
    impl_->syncingTabs = true;
    impl_->tabs->setCurrentIndex(index);
    impl_->syncingTabs = false;
  }
  UpdateWizardButtons();
}

void PropertySheet::UpdateWizardButtons() {
  if (!impl_->wizard || !IsCreated()) return;
  DWORD flags = impl_->wizardButtons;
  EnableDlgItem(ID_WIZBACK, (flags & PSWIZB_BACK) != 0);
  EnableDlgItem(ID_WIZNEXT, (flags & PSWIZB_NEXT) != 0);
  // PSWIZB_DISABLEDFINISH wins over PSWIZB_FINISH: with both set the button is disabled.
  EnableDlgItem(ID_WIZFINISH, (flags & PSWIZB_FINISH) != 0 && (flags & PSWIZB_DISABLEDFINISH) == 0);
}

BOOL PropertySheet::OnInitDialog() {
  if (!impl_->protocol.Start(impl_->startPage)) {
    // Not one page could be shown: the sheet has nothing to offer.
    EndDialog(IDCANCEL);
  }
  return TRUE;
}

// The base version is not called: the sheet closes through the protocol's onClosed, so a refusal
// can keep it open.
void PropertySheet::OnOK() { impl_->protocol.Ok(); }

void PropertySheet::OnCancel() { impl_->protocol.Cancel(); }

BOOL PropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (static_cast<int>(LOWORD(wParam))) {
      case ID_APPLY_NOW: impl_->protocol.Apply(); return TRUE;
      case ID_WIZBACK: impl_->protocol.WizardBack(); return TRUE;
      case ID_WIZNEXT: impl_->protocol.WizardNext(); return TRUE;
      case ID_WIZFINISH: impl_->protocol.WizardFinish(); return TRUE;
      default: break;
    }
  }
  return Dialog::OnCommand(wParam, lParam);
}

void PropertySheet::OnWidgetDestroying() {
  // Page widgets are children of the stack, so each page ends its own dialog instead of leaving
  // that to Qt. The null pointers then make CreatePage fail until CreateControls has run again.
  for (PropertyPage* page : impl_->pages) page->DestroyDialog();
  impl_->tabs = nullptr;
  impl_->stack = nullptr;
}

}  // namespace plat
