// The values of the grids' drop-downs and their completion, and the lazy fill of a grid's names
// from the sheet's catalog.
#include "lookup_value_list.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

#include "plat/com/com_ptr.h"
#include "plat/guard.h"
#include "vlmapi/enum_abort_callback.h"
#include "vlmapi/grid_list_ctrl.h"
#include "vlmapi/lookup_text.h"
#include "vlmapi/lookup_value_provider.h"

namespace vlmapi {

namespace {

Q_LOGGING_CATEGORY(lcGridLookup, "vlmapi.sheets.gridlookup", QtWarningMsg)

QString ToQ(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// ---- The list ------------------------------------------------------------------------------------

int CLookupValueList::AddValue(const char* text, plat::DWORD) {
  values_.emplace_back(text ? text : "");
  sorted_ = false;
  return static_cast<int>(values_.size()) - 1;
}

void CLookupValueList::Reset() {
  values_.clear();
  sorted_ = true;
}

void CLookupValueList::Reserve(int, int) {}

void CLookupValueList::SortIfNeeded() {
  if (sorted_) return;
  // Each text is converted once, not at every comparison: a catalog may list many thousand names.
  std::vector<std::pair<QString, std::string>> keyed;
  keyed.reserve(values_.size());
  for (std::string& value : values_) keyed.emplace_back(ToQ(value), std::move(value));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return LookupText::CompareNoCase(a.first, b.first) < 0; });
  for (size_t i = 0; i < keyed.size(); ++i) values_[i] = std::move(keyed[i].second);
  sorted_ = true;
}

const std::string* CLookupValueList::FindPrefix(std::string_view prefix) const {
  if (prefix.empty()) return nullptr;
  const QString wanted = ToQ(prefix);
  for (const std::string& value : values_)
    if (LookupText::StartsWithNoCase(ToQ(value), wanted)) return &value;
  return nullptr;
}

void CLookupValueList::FillDropDown(QListWidget* list) {
  SortIfNeeded();
  if (!list) return;
  QStringList items;
  items.reserve(static_cast<qsizetype>(values_.size()));
  for (const std::string& value : values_) items.append(ToQ(value));
  list->addItems(items);
}

plat::BOOL CompleteGridEdit(QLineEdit* edit, const CLookupValueList& values) {
  if (!edit || !edit->isVisible()) return plat::FALSE;
  const QString typed = edit->text();
  if (typed.isEmpty()) return plat::FALSE;
  const std::string* found = values.FindPrefix(typed.toStdString());
  if (!found) return plat::FALSE;
  const QString value = ToQ(*found);
  if (LookupText::CompareNoCase(value, typed) == 0) return plat::FALSE;
  const int typedLength = LookupText::Length(typed);
  const QString added = LookupText::Mid(value, typedLength);
  // One repaint for the whole change.
  edit->setUpdatesEnabled(false);
  edit->setText(typed + added);
  edit->setSelection(static_cast<int>(typed.size()), static_cast<int>(added.size()));
  edit->setUpdatesEnabled(true);
  return plat::TRUE;
}

// ---- The fill ------------------------------------------------------------------------------------

namespace {

// Goes on while the keyboard focus is in the grid: its view, its edit (a child of the view) or
// its drop-down. Holds the view weakly: an event handled during the fill may close the dialog.
class GridAbortCallback final : public CEnumAbortCallback {
 public:
  explicit GridAbortCallback(QTreeView* view) : view_(view) {}

  int QueryAbort() override {
    const int answer = CEnumAbortCallback::QueryAbort();
    if (answer == 1) stopped_ = true;
    return answer;
  }
  bool Stopped() const { return stopped_; }

  plat::BOOL ShouldContinue() override {
    QWidget* focus = QApplication::focusWidget();
    if (!view_ || !focus) return plat::FALSE;
    return focus == view_ || view_->isAncestorOf(focus) ? plat::TRUE : plat::FALSE;
  }

 private:
  QPointer<QTreeView> view_;
  bool stopped_ = false;
};

}  // namespace

class CGridLookupFill::Impl : public QObject {
 public:
  Impl(CGridListCtrl& grid, plat::DWORD code, std::function<ILookupValueProvider*()> provider)
      : grid(grid), code(code), provider(std::move(provider)), values(std::make_shared<CLookupValueList>()) {
    timer.setSingleShot(true);
    timer.setInterval(kDelayMs);
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
      plat::Guarded(0, 0, [this] {
        Fill();
        return 0;
      });
    });
  }

  void Watch() {
    QTreeView* view = grid.GetView();
    if (!view || watched == view) return;
    watched = view;
    view->viewport()->installEventFilter(this);
    // The edit is a child of the view: the focus anywhere inside the view counts.
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (watched && now && (now == watched || watched->isAncestorOf(now))) Start();
    });
  }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (watched && object == watched->viewport() && event->type() == QEvent::MouseButtonPress) Start();
    return false;
  }

  void Start() {
    if (state & (kComplete | kFilling)) return;
    if (timer.isActive()) return;
    timer.start();
  }

  void Fill() {
    timer.stop();
    if (state & (kComplete | kFilling)) return;
    if (code == 0) {
      state |= kComplete;
      return;
    }
    ILookupValueProvider* source = provider ? provider() : nullptr;
    if (!source) return;
    // The provider handles events while it fills, and one of them may close the grid's window
    // with this object: the list and the progress stay with the call until it returns.
    const QPointer<Impl> self(this);
    const std::shared_ptr<CLookupValueList> list = values;
    plat::ComPtr<GridAbortCallback> callback;
    callback.Attach(new GridAbortCallback(grid.GetView()));
    state |= kFilling;
    int fillTotal = total, fillPosition = position;
    try {
      source->FillLookupValues(list.get(), code, callback.Get(), &fillTotal, &fillPosition);
    } catch (const std::exception& e) {
      qCWarning(lcGridLookup) << "the values of field" << Qt::hex << code << "could not be listed:" << e.what();
      fillTotal = fillPosition = -1;
    }
    const bool stopped = callback->Stopped();
    callback.Reset();
    if (!self) return;
    total = fillTotal;
    position = fillPosition;
    // A fill that ran to its end leaves a counter at -1; one stopped before its first value does
    // too, yet listed nothing: the next fill starts afresh.
    if (!stopped && (total == -1 || position == -1)) state |= kComplete;
    state &= ~kFilling;
  }

  CGridListCtrl& grid;
  const plat::DWORD code;
  std::function<ILookupValueProvider*()> provider;
  std::shared_ptr<CLookupValueList> values;
  QPointer<QTreeView> watched;
  QTimer timer;
  plat::DWORD state = 0;
  int total = -1;
  int position = -1;
};

CGridLookupFill::CGridLookupFill(CGridListCtrl& grid, plat::DWORD fieldCode,
                                 std::function<ILookupValueProvider*()> provider)
    : impl_(std::make_unique<Impl>(grid, fieldCode, std::move(provider))) {}

CGridLookupFill::~CGridLookupFill() = default;

void CGridLookupFill::Watch() { impl_->Watch(); }
void CGridLookupFill::Start() { impl_->Start(); }
void CGridLookupFill::Fill() { impl_->Fill(); }
CLookupValueList& CGridLookupFill::Values() { return *impl_->values; }
plat::DWORD CGridLookupFill::State() const { return impl_->state; }
bool CGridLookupFill::TimerPending() const { return impl_->timer.isActive(); }
int CGridLookupFill::Total() const { return impl_->total; }
int CGridLookupFill::Position() const { return impl_->position; }

}  // namespace vlmapi
