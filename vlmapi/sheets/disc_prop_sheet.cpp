#include "vlmapi/disc_prop_sheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QUrl>
#include <algorithm>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "plat/ui/property_sheet.h"
#include "sheets/cover_page.h"
#include "sheets/custom_page.h"
#include "sheets/disc_sheet_model.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/error_text.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/prompts.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/image_button.h"

namespace vlmapi {

namespace {

constexpr plat::UINT IDS_PREVIOUS_TIP = 5170;
constexpr plat::UINT IDS_NEXT_TIP = 5171;
constexpr plat::UINT IDS_SAVE_BUTTON = 5709;
constexpr plat::UINT IDS_CLASSICAL_LINK = 6803;
constexpr plat::UINT IDS_STANDARD_LINK = 6837;
constexpr plat::UINT IDS_PLAY_TRACK_PROMPT = 7012;
// The built-in image pairs of the navigation buttons.
constexpr int kPreviousImage = 7;
constexpr int kNextImage = 2;
// ClassicalLayout's answer when the edited records differ.
constexpr int kLayoutsDiffer = 2;

// The tab last chosen in each mode, process-wide: [0] disc mode, [1] track mode.
int g_lastTab[2] = {-1, -1};

bool HasLocalFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  const QList<QUrl> urls = data->urls();
  return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// The layout of the button row at the bottom of a sheet (the one that holds OK).
QBoxLayout* ButtonRow(QWidget* sheet, QWidget* ok) {
  auto* outer = sheet ? qobject_cast<QBoxLayout*>(sheet->layout()) : nullptr;
  if (!outer || !ok) return nullptr;
  for (int i = 0; i < outer->count(); ++i) {
    auto* row = qobject_cast<QBoxLayout*>(outer->itemAt(i)->layout());
    if (row && row->indexOf(ok) >= 0) return row;
  }
  return nullptr;
}

}  // namespace

CClassicalLayoutPage::~CClassicalLayoutPage() = default;
CPendingListPage::~CPendingListPage() = default;

CTrackListSource::~CTrackListSource() = default;

// The layout link: a click toggles the classical layout instead of opening an address.
class CDiscPropSheet::LayoutLink : public vlmimg::CHyperLink {
 public:
  explicit LayoutLink(CDiscPropSheet* sheet) : sheet_(sheet) {}
  void FollowLink() override { sheet_->ToggleClassicalLayout(); }

 private:
  CDiscPropSheet* sheet_;
};

// What the sheet hears from its widgets beyond commands: the content marks painted over the tab
// bar, files dragged over the sheet, and the tab the user chose.
class CDiscPropSheet::SheetEvents : public QObject {
 public:
  explicit SheetEvents(CDiscPropSheet* sheet) : sheet_(sheet) {}

  // A transparent child of the tab bar that paints the marks after the tabs.
  class Marks : public QWidget {
   public:
    Marks(CDiscPropSheet* sheet, QTabBar* tabs) : QWidget(tabs), sheet_(sheet), tabs_(tabs) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setAttribute(Qt::WA_NoSystemBackground);
      setGeometry(tabs->rect());
      raise();
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setPen(QColor::fromRgb(kTabMarkColour));
      for (int i = 0; i < tabs_->count(); ++i) {
        auto* page = dynamic_cast<CVPropertyPage*>(sheet_->GetPage(i));
        if (!page || !page->HasContent()) continue;
        for (const MarkColumn& c : TabMarkColumns(tabs_->tabRect(i), i == tabs_->currentIndex()))
          painter.drawLine(c.x, c.top, c.x, c.bottom);
      }
    }

   private:
    CDiscPropSheet* sheet_;
    QTabBar* tabs_;
  };

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize:
        if (marks && watched == marks->parent()) marks->setGeometry(marks->parentWidget()->rect());
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (sheet_->OnDragOver(watched, HasLocalFiles(drag->mimeData()))) {
          // The cover page takes the drop itself; the sheet answers "no drop" here.
          drag->setDropAction(Qt::IgnoreAction);
          drag->ignore();
          return true;
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

  Marks* marks = nullptr;

 private:
  CDiscPropSheet* sheet_;
};

// --- Construction ------------------------------------------------------------------------------

CDiscPropSheet::CDiscPropSheet(const DiscSheetParams* params, CDiscEditSet* editSet)
    : CVPropertySheet(std::string(), params ? params->parent : nullptr,
                      params && params->startPage > 0 ? static_cast<plat::UINT>(params->startPage) : 0),
      editSet_(editSet),
      database_(params ? params->database : nullptr),
      trackCount_(params ? params->trackCount : -1),
      trackMode_(params && params->trackIndex >= 0),
      settings_(params ? params->settings : nullptr),
      flags_(params ? params->flags : 0),
      aliasUpdater_(std::make_unique<CArtistAliasUpdater>(params ? params->database : nullptr)),
      events_(std::make_unique<SheetEvents>(this)) {
  // The set edits copies and commits only what changed once it knows the catalog; a host that did
  // not tell it gets the sheet's.
  if (editSet_ && !editSet_->GetDatabase() && database_) editSet_->SetDatabase(database_.Get());
  BuildPageSet();
}

CDiscPropSheet::~CDiscPropSheet() {
  // The pages go before the base sheet forgets them: take them out of it first.
  if (IsCreated()) DestroyDialog();
  while (GetPageCount() > 0) RemovePage(GetPageCount() - 1);
  aliasUpdater_->Clear();
}

void CDiscPropSheet::BuildPageSet() {
  DiscSheetContext context;
  context.trackMode = trackMode_;
  context.recordCount = editSet_ ? editSet_->GetRecordCount() : 0;
  context.flags = flags_;
  context.volumeSet = editSet_ && editSet_->IsVolumeSet();
  for (const DiscSheetPageSpec& spec : DiscSheetPages(trackMode_)) {
    if (!spec.make || (spec.wanted && !spec.wanted(context))) continue;
    std::unique_ptr<CVPropertyPage> page = spec.make(*this);
    if (!page) continue;
    // The roles matter in disc mode only: a track sheet has no general, tracks or cover page.
    if (!trackMode_) {
      if (spec.role == DiscSheetPageRole::kGeneral) generalPage_ = page.get();
      if (spec.role == DiscSheetPageRole::kTracks) tracksPage_ = page.get();
      if (spec.role == DiscSheetPageRole::kCover) coverPage_ = page.get();
    }
    AddPage(page.get());
    pages_.push_back(std::move(page));
  }
}

plat::BOOL CDiscPropSheet::RetirePage(CVPropertyPage* page) {
  const int index = GetPageIndex(page);
  if (index < 0 || GetPageCount() < 2) return plat::FALSE;
  // The sheet keeps one active page: the neighbour to the right takes over, else the one before.
  if (IsCreated() && GetActiveIndex() == index && !SetActivePage(index + 1 < GetPageCount() ? index + 1 : index - 1))
    return plat::FALSE;
  if (!RemovePage(index)) return plat::FALSE;
  const auto owned = std::find_if(pages_.begin(), pages_.end(), [page](const auto& p) { return p.get() == page; });
  if (owned != pages_.end()) {
    retiredPages_.push_back(std::move(*owned));
    pages_.erase(owned);
  }
  if (QTabBar* tabs = GetTabControl()) tabs->update();
  return plat::TRUE;
}

int CDiscPropSheet::GetTrackListCount() const {
  auto* source = dynamic_cast<CTrackListSource*>(tracksPage_);
  return source ? source->GetTrackListCount() : 0;
}

std::string CDiscPropSheet::GetTrackLabel(int index) const {
  auto* source = dynamic_cast<CTrackListSource*>(tracksPage_);
  return source ? source->GetTrackListLabel(index) : std::string();
}

vlmimg::ITrackLayout* CDiscPropSheet::GetTrackLayout() const {
  auto* source = dynamic_cast<CTrackListSource*>(tracksPage_);
  return source ? source->GetTrackListLayout() : nullptr;
}

plat::INT_PTR CDiscPropSheet::DoModal() {
  // OK and the track result commit before the sheet ends (OnOkApplied, EndWithTrack), so that a
  // failed save keeps the sheet open with its edits; nothing is left to do afterwards.
  return CVPropertySheet::DoModal();
}

plat::PropertyPage* CDiscPropSheet::GetCurrentPage() { return GetActivePage(); }

int CDiscPropSheet::GetLastTab(plat::BOOL trackMode) { return g_lastTab[trackMode ? 1 : 0]; }

// --- The sheet's window ------------------------------------------------------------------------

void CDiscPropSheet::CreateControls() {
  CVPropertySheet::CreateControls();
  // No Apply button: the sheet saves on OK and when it moves.
  ShowDlgItem(plat::ID_APPLY_NOW, plat::SW_HIDE);
  if (QTabBar* tabs = GetTabControl()) {
    // One scrolling row of tabs.
    tabs->setUsesScrollButtons(true);
    events_->marks = new SheetEvents::Marks(this, tabs);
    tabs->installEventFilter(events_.get());
    QObject::connect(tabs, &QTabBar::currentChanged, events_.get(), [this](int index) { OnTabChanged(index); });
  }
  // The pages appear as their tabs are first chosen; the custom pages' room is known before. It
  // is held by an empty page of that size in the stack, not as the stack's own minimum, which
  // would stand in for its pages' minimums and let a larger page be squeezed into it.
  if (std::any_of(pages_.begin(), pages_.end(), [](const auto& p) { return dynamic_cast<CCustomPage*>(p.get()); })) {
    if (auto* host = GetWidget()->findChild<QStackedWidget*>()) {
      auto* room = new QWidget(host);
      room->setMinimumSize(CustomPageDesignSize(host));
      host->addWidget(room);
    }
  }
  if (coverPage_) {
    GetWidget()->setAcceptDrops(true);
    GetWidget()->installEventFilter(events_.get());
  }
  auto shortcut = [this](Qt::Key key, int command) {
    auto* s = new QShortcut(QKeySequence(key), GetWidget());
    s->setContext(Qt::WindowShortcut);
    QObject::connect(s, &QShortcut::activated, GetWidget(),
                     [this, command] { SendMessage(plat::WM_COMMAND, plat::MAKEWPARAM(command, plat::BN_CLICKED), 0); });
  };
  shortcut(Qt::Key_F7, ID_SHEET_PREVIOUS);
  shortcut(Qt::Key_F8, ID_SHEET_NEXT);
}

plat::BOOL CDiscPropSheet::OnInitDialog() {
  initialising_ = true;
  // The pages join as they are built; until one exists the sheet still opens, with its caption,
  // OK and Cancel, rather than ending at once as a sheet without pages would.
  if (GetPageCount() > 0) {
    CVPropertySheet::OnInitDialog();
    // Sized once for every page, the sheet keeps its size and its controls their places as the
    // user goes from tab to tab.
    FitAllPages();
  } else {
    plat::Dialog::OnInitDialog();
    // No page gives the sheet its size: room for the caption and the buttons.
    GetWidget()->resize(std::max(GetWidget()->sizeHint().width(), 420), 200);
  }
  SetLookupValueProvider(GetWidget(), this);
  SetWindowText(ComputeCaption());
  RecomputeClassicalLayout();
  if (flags_ & kDiscSheetSaveText) WidenOkButton();
  if (editSet_ && editSet_->HasNavigation()) CreateNavigationButtons();
  if (flags_ & kDiscSheetLayoutLink) CreateLayoutLink();
  initialising_ = false;
  return plat::TRUE;
}

void CDiscPropSheet::WidenOkButton() {
  auto* ok = qobject_cast<QPushButton*>(GetDlgItem(plat::IDOK));
  if (!ok) return;
  ok->setText(QString::fromStdString(plat::LoadString(IDS_SAVE_BUTTON)));
  const int height = ok->sizeHint().height();
  const int text = ok->fontMetrics().horizontalAdvance(ok->text().remove(QLatin1Char('&')));
  if (text > ok->sizeHint().width()) ok->setMinimumWidth(text + height * 3 / 2);
}

void CDiscPropSheet::CreateNavigationButtons() {
  QWidget* ok = GetDlgItem(plat::IDOK);
  QWidget* cancel = GetDlgItem(plat::IDCANCEL);
  QBoxLayout* row = ButtonRow(GetWidget(), ok);
  if (!row) return;
  const int side = ok->sizeHint().height();
  auto make = [&](int id, int image, plat::UINT tip, std::unique_ptr<vlmimg::CImageButton>& face) {
    auto* button = new QPushButton(GetWidget());
    button->setAutoDefault(false);
    button->setFixedSize(side, side);
    button->setToolTip(QString::fromStdString(plat::LoadString(tip)));
    RegisterControl(id, button);
    face = std::make_unique<vlmimg::CImageButton>();
    face->SetImage(image);
    face->Attach(button);
    return button;
  };
  QPushButton* previous = make(ID_SHEET_PREVIOUS, kPreviousImage, IDS_PREVIOUS_TIP, prevButton_);
  QPushButton* next = make(ID_SHEET_NEXT, kNextImage, IDS_NEXT_TIP, nextButton_);
  row->insertWidget(0, previous);
  row->insertWidget(1, next);
  QWidget::setTabOrder(cancel, previous);
  QWidget::setTabOrder(previous, next);
  UpdateNavigationButtons();
}

void CDiscPropSheet::CreateLayoutLink() {
  QWidget* ok = GetDlgItem(plat::IDOK);
  QBoxLayout* row = ButtonRow(GetWidget(), ok);
  if (!row) return;
  auto* label = new QLabel(GetWidget());
  label->setFocusPolicy(Qt::TabFocus);
  RegisterControl(ID_SHEET_LAYOUT_LINK, label);
  layoutLink_ = std::make_unique<LayoutLink>(this);
  layoutLink_->Attach(label);
  if (auto* app = dynamic_cast<CLangEnabledApp*>(vlmimg::GetRegisteredHostApp())) {
    if (QFont* font = app->GetDialogFont()) layoutLink_->SetLinkFont(*font);
  }
  const std::string classical = plat::LoadString(IDS_CLASSICAL_LINK);
  const std::string standard = plat::LoadString(IDS_STANDARD_LINK);
  const QFontMetrics metrics = label->fontMetrics();
  label->setMinimumWidth(std::max(metrics.horizontalAdvance(QString::fromStdString(classical)),
                                  metrics.horizontalAdvance(QString::fromStdString(standard))) + 4);
  layoutLink_->SetLinkText((flags_ & kDiscSheetClassical) ? standard.c_str() : classical.c_str());
  // After the navigation buttons, or first in the row.
  row->insertWidget(nextButton_ ? 2 : 0, label, 0, Qt::AlignVCenter);
  QWidget* last = nextButton_ ? GetDlgItem(ID_SHEET_NEXT) : GetDlgItem(plat::IDCANCEL);
  QWidget::setTabOrder(last, label);
}

void CDiscPropSheet::OnWidgetDestroying() {
  if (prevButton_) prevButton_->Detach();
  if (nextButton_) nextButton_->Detach();
  if (layoutLink_) layoutLink_->Detach();
  prevButton_.reset();
  nextButton_.reset();
  layoutLink_.reset();
  events_->marks = nullptr;
  CVPropertySheet::OnWidgetDestroying();
}

// --- What is edited ----------------------------------------------------------------------------

bool CDiscPropSheet::HasTrackSelection() const {
  return editSet_ && (editSet_->GetSelectionCount() > 1 || editSet_->GetSingleTrack() >= 0);
}

bool CDiscPropSheet::IsVolumeSet() const {
  return (flags_ & kDiscSheetVolumesPage) != 0 || (editSet_ && editSet_->IsVolumeSet());
}

namespace {

DiscSheetScope ScopeOf(const CDiscEditSet* set, bool volumeSet, int trackCount) {
  DiscSheetScope scope;
  scope.recordCount = set ? set->GetRecordCount() : 0;
  scope.volumeSet = volumeSet;
  scope.selectionCount = set ? set->GetSelectionCount() : 0;
  scope.singleTrack = set ? set->GetSingleTrack() : -1;
  scope.trackCount = trackCount;
  return scope;
}

}  // namespace

std::string CDiscPropSheet::ComputeCaption() const {
  return DiscSheetCaption(ScopeOf(editSet_, IsVolumeSet(), trackCount_));
}

// --- Commit ------------------------------------------------------------------------------------

plat::BOOL CDiscPropSheet::SetPendingCover(QImage image, vlmimg::MallocBytes bytes, unsigned count) {
  auto* cover = dynamic_cast<CCoverPage*>(coverPage_);
  if (!cover || image.isNull()) return plat::FALSE;
  cover->SetPendingPicture(std::move(image), std::move(bytes), count);
  return plat::TRUE;
}

plat::BOOL CDiscPropSheet::CommitAll() { return CommitNow() ? plat::TRUE : plat::FALSE; }

bool CDiscPropSheet::CommitNow() {
  if (!editSet_) return true;
  if (pendingPage_) {
    pendingPage_->WritePendingList();
    pendingPage_ = nullptr;
  }
  // A cover handed over with the sheet is stored here when its page was never opened.
  if (auto* cover = dynamic_cast<CCoverPage*>(coverPage_)) cover->StorePendingPicture(this);
  if (!editSet_->IsTrackMode() && (editSet_->GetRecordCount() <= 1 || editSet_->IsVolumeSet()))
    editSet_->SetInt(kFieldClassicalLayout, (flags_ & kDiscSheetClassical) ? 1 : 0, kLayoutsDiffer);
  vlmimg::CWaitCursorScope wait;
  // One batch of the catalog for the records, their pictures and the sort names, also for one
  // record: an OK is stored whole or not at all.
  const plat::BOOL ok = editSet_->CommitInBatch(database_.Get(), settings_, aliasUpdater_.get());
  commitError_ = ok ? plat::S_OK : editSet_->GetLastCommitError();
  return ok != plat::FALSE;
}

std::string CDiscPropSheet::CommitFailureText() const {
  // The edit set names the failure in the user's words; without one, the catalog's reason alone.
  std::string text = editSet_ ? editSet_->GetLastCommitErrorText() : std::string();
  if (!text.empty()) return text;
  std::string reason;
  GetErrorText(commitError_, &reason);
  return plat::FormatPlaceholders(plat::LoadString(IDS_COMMIT_FAILED), reason);
}

void CDiscPropSheet::ReportCommitFailure() {
  plat::MessageBox(GetWidget(), CommitFailureText(), GetWindowText(), plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

plat::BOOL CDiscPropSheet::OnOkApplied() {
  if (CommitNow()) return plat::TRUE;
  ReportCommitFailure();
  return plat::FALSE;
}

void CDiscPropSheet::EndWithTrack(int n) {
  if (n < 0 || kTrackResultBase + n > kTrackResultLast) return;
  if (ShowPromptOnce(IDS_PLAY_TRACK_PROMPT, plat::MB_OKCANCEL) != plat::IDOK) return;
  if (!Apply()) return;
  if (!CommitAll()) {
    ReportCommitFailure();
    return;
  }
  EndDialog(kTrackResultBase + n);
}

// --- Navigation --------------------------------------------------------------------------------

plat::BOOL CDiscPropSheet::OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) {
  const int id = static_cast<int>(plat::LOWORD(wParam));
  if (plat::HIWORD(wParam) == plat::BN_CLICKED && (id == ID_SHEET_PREVIOUS || id == ID_SHEET_NEXT) && editSet_ &&
      editSet_->HasNavigation()) {
    if (Move(id == ID_SHEET_NEXT ? +1 : -1)) return plat::TRUE;
  }
  return CVPropertySheet::OnCommand(wParam, lParam);
}

bool CDiscPropSheet::ApplyAndCommit() {
  if (!Apply()) return false;
  if (CommitAll()) return true;
  ReportCommitFailure();
  return false;
}

bool CDiscPropSheet::Move(int step) {
  const DiscSheetScope scope = ScopeOf(editSet_, IsVolumeSet(), trackCount_);
  if (editSet_->IsTrackMode()) {
    const int to = DiscSheetTrackStep(scope, step);
    if (to < 0 || !ApplyAndCommit()) return false;
    SelectTrack(to);
  } else {
    if (!(step > 0 ? editSet_->CanGoNext() : editSet_->CanGoPrev())) return false;
    if (!ApplyAndCommit()) return false;
    if (!(step > 0 ? editSet_->GoNext() : editSet_->GoPrev())) return false;
    RecomputeClassicalLayout();
  }
  AfterMove();
  return true;
}

void CDiscPropSheet::SelectTrack(int track) {
  // The set takes its records anew with the other track selected; they were just committed, so
  // nothing is lost when its flags start over.
  const TrackRef selected{editSet_->GetSelection()[0].recordIndex, track};
  const int count = editSet_->GetRecordCount();
  std::vector<CRecordRef*> records(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const CRecordRef* old = editSet_->GetRecord(i);
    records[static_cast<size_t>(i)] = old ? new CRecordRef(*old) : nullptr;
  }
  editSet_->Init(count, records.data(), 1, &selected);
}

void CDiscPropSheet::AfterMove() {
  SetWindowText(ComputeCaption());
  aliasUpdater_->Clear();
  // A tracks page never opened still answers the credit lists: it, too, reads the new disc.
  if (auto* source = dynamic_cast<CTrackListSource*>(tracksPage_); source && !tracksPage_->IsCreated())
    source->ReloadTrackList();
  // The pages read the record again in place, without being made anew.
  for (int i = 0; i < GetPageCount(); ++i) {
    plat::PropertyPage* page = GetPage(i);
    if (page && page->IsCreated()) page->SendMessage(plat::WM_INITDIALOG, 0, 0);
  }
  UpdateNavigationButtons();
  if (QTabBar* tabs = GetTabControl()) tabs->update();
}

void CDiscPropSheet::UpdateNavigationButtons() {
  if (!editSet_ || !editSet_->HasNavigation()) return;
  const NavigationState state = DiscSheetNavigation(ScopeOf(editSet_, IsVolumeSet(), trackCount_),
                                                    editSet_->CanGoPrev() != plat::FALSE,
                                                    editSet_->CanGoNext() != plat::FALSE);
  auto set = [](QWidget* button, bool enabled) {
    if (!button) return;
    // A focused button that goes grey hands the focus on first.
    if (!enabled && button->hasFocus()) button->nextInFocusChain()->setFocus(Qt::TabFocusReason);
    button->setEnabled(enabled);
  };
  set(GetDlgItem(ID_SHEET_PREVIOUS), state.previous);
  set(GetDlgItem(ID_SHEET_NEXT), state.next);
}

// --- Classical layout --------------------------------------------------------------------------

void CDiscPropSheet::RecomputeClassicalLayout() {
  if (trackMode_ || !editSet_) return;
  flags_ &= ~kDiscSheetClassical;
  int layout = editSet_->GetInt(kFieldClassicalLayout, -1, kLayoutsDiffer, settings_);
  if (layout == -1) {
    std::string category;
    editSet_->GetText(&category, kFieldCategory, "");
    layout = QString::fromStdString(category).compare(QLatin1String("classical"), Qt::CaseInsensitive) == 0 ? 1 : 0;
  }
  if (layout > 0) ToggleClassicalLayout();
}

void CDiscPropSheet::ToggleClassicalLayout() {
  flags_ ^= kDiscSheetClassical;
  const bool classical = (flags_ & kDiscSheetClassical) != 0;
  if (layoutLink_) layoutLink_->SetLinkText(plat::LoadString(classical ? IDS_STANDARD_LINK : IDS_CLASSICAL_LINK).c_str());
  plat::PropertyPage* active = IsCreated() ? GetActivePage() : nullptr;
  for (CVPropertyPage* page : {generalPage_, tracksPage_}) {
    if (auto* listener = dynamic_cast<CClassicalLayoutPage*>(page))
      listener->SetClassicalLayout(classical ? plat::TRUE : plat::FALSE, page == active ? plat::TRUE : plat::FALSE);
  }
  if (active && active != generalPage_ && active != tracksPage_ && active->GetWidget()) active->GetWidget()->setFocus();
}

// --- Tabs and dragging -------------------------------------------------------------------------

void CDiscPropSheet::OnTabChanged(int index) {
  if (initialising_ || index < 0) return;
  g_lastTab[HasTrackSelection() ? 1 : 0] = index;
}

bool CDiscPropSheet::OnDragOver(QObject* target, bool files) {
  if (target != GetWidget() || !coverPage_) return false;
  if (files && editSet_ && editSet_->GetRecordCount() <= 1) SetActivePage(coverPage_);
  return true;
}

// --- Lookup values -----------------------------------------------------------------------------

int CDiscPropSheet::FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback* abort, int* total,
                                     int* added) {
  // The user's lists answer for their eleven fields, whatever the catalog holds.
  if (IsLookupListField(code)) return FillLookupList(settings_, sink, code);
  // The abort callback handles events, which may close this sheet during the fill: the catalog is
  // held for the length of the call and no member is read after it.
  const plat::ComPtr<tarvik::ICatalogDatabase> database = database_;
  if (!database) return 0;
  if (abort) return FillFieldValueList(database.Get(), sink, code, abort, total, added);
  vlmimg::CWaitCursorScope wait;
  return FillFieldValueList(database.Get(), sink, code, nullptr, total, added);
}

int CDiscPropSheet::FillLookupValuesNow(CValueSink* sink, plat::DWORD code) {
  int total = -1;
  int added = -1;
  return FillLookupValues(sink, code, nullptr, &total, &added);
}

}  // namespace vlmapi
