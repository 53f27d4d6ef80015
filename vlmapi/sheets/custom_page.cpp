/*
 * Runs a property page whose fields, captions and positions come from a layout the user can
 * change, and moves the values between its controls and the sheet's edit set. Controls for the
 * fields are made once and hidden; LayOut turns a page definition into a plan, and Place shows the
 * planned ones and follows the page's width. On opening, the layout comes first, then ReadValues
 * fills the members and the memos, and the data exchange passes the other members to the controls.
 * OnApply goes the other way and writes only fields that are placed and editable. The link opens
 * the layout dialog, after which the custom pages of the sheet are retitled, laid out again or
 * retired.
 */
#include "sheets/custom_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <algorithm>
#include <limits>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/property_sheet.h"
#include "sheets/custom_pages_dlg.h"
#include "vlmapi/custom_fields.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/hyperlink.h"

namespace vlmapi {

namespace {

using CustomPageRules::Kind;

// The text ids do not form one unbroken run, so they are listed; the other kinds count up from a
// first id.
constexpr int kTextIds[10] = {1007, 1009, 1011, 1013, 1015, 1016, 1017, 1018, 1019, 1020};
constexpr int kTextLabelFirst = 1021;
constexpr int kCheckFirst = 3657;
constexpr int kMemoFirst = 1050;
constexpr int kMemoLabelFirst = 1055;
constexpr int kDateFirst = 1045;
constexpr int kDateLabelFirst = 1060;

// The area the fields fill, in rows of a text field: what a designed page of the sheet holds.
constexpr int kAreaRows = 11;
// Lines a memo shows.
constexpr int kMemoLines = 4;

// The check box's value when the records differ, the date's.
constexpr int kChecksDiffer = 2;
constexpr int kDatesDiffer = 1;

bool IsText(int field) { return CustomPageRules::KindOf(field) == Kind::kText; }


// The sizes of the page's rows from the controls it uses, in the application's font and style.
CustomPageRules::Metrics MeasureMetrics(const QWidget* page) {
  // The combo box, check box and date box here are samples that are never shown; they only supply
  // size hints and the empty text.
  CustomPageRules::Metrics m;
  QComboBox combo;
  combo.setEditable(true);
  combo.setFont(page->font());
  QCheckBox check(QStringLiteral("X"));
  check.setFont(page->font());
  const QFontMetrics font(page->font());
  QStyle* style = page->style();
  m.rowHeight = combo.sizeHint().height();
  m.checkHeight = check.sizeHint().height();
  m.rowGap = std::max(style->pixelMetric(QStyle::PM_LayoutVerticalSpacing), font.height() / 3);
  // A third of the row gap but at least 2, so check boxes stand closer than other rows: a gap of
  // 12 gives 4, a gap of 3 gives 2.
  m.checkGap = std::max(2, m.rowGap / 3);
  m.labelGap = std::max(style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing), font.averageCharWidth() * 3 / 2);
  m.memoHeight = font.lineSpacing() * kMemoLines + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8;
  // Room for a full date or the empty text beside the drop button.
  CDateComboBox sample;
  const int text = std::max(font.horizontalAdvance(QString::fromStdString(sample.emptyText)),
                            font.horizontalAdvance(QStringLiteral("00/00/0000")));
  // The text width plus one and a half row heights for the drop button: a row of 24 adds 36.
  m.dateWidth = text + m.rowHeight * 3 / 2;
  return m;
}

int Margin(const QWidget* page) { return page->style()->pixelMetric(QStyle::PM_LayoutLeftMargin); }

// Eleven rows have ten gaps between them: with rows of 24 and gaps of 6 the area is 264 + 60 = 324
// high.
int AreaHeight(const CustomPageRules::Metrics& m) { return kAreaRows * m.rowHeight + (kAreaRows - 1) * m.rowGap; }
int AreaMinimumWidth(const QWidget* page) { return QFontMetrics(page->font()).averageCharWidth() * 56; }

// The page around an area: margins on all sides and the link's row below it.
QSize PageSizeFor(const QWidget* page, const CustomPageRules::Metrics& m) {
  const int margin = Margin(page);
  return QSize(AreaMinimumWidth(page) + 2 * margin, AreaHeight(m) + m.rowGap + m.rowHeight + 2 * margin);
}

}  // namespace

// Without a reference widget there is no font or style to measure with, and the result is an
// invalid QSize.
QSize CustomPageDesignSize(const QWidget* reference) {
  return reference ? PageSizeFor(reference, MeasureMetrics(reference)) : QSize();
}

// Field indexes run through the kinds in order: texts from 0, checks from 10, memos from 20, dates
// from 25. Each kind subtracts its start, so field 22 is the third memo with id 1050 + 2 = 1052.
// An index of no kind gives 0.
int CustomControlId(int field) {
  switch (CustomPageRules::KindOf(field)) {
    case Kind::kText: return kTextIds[field];
    case Kind::kCheck: return kCheckFirst + field - 10;
    case Kind::kMemo: return kMemoFirst + field - 20;
    case Kind::kDate: return kDateFirst + field - 25;
    case Kind::kNone: break;
  }
  return 0;
}

// Check boxes carry their caption themselves, so they fall to the default and get 0, which callers
// take as having no label.
int CustomLabelId(int field) {
  switch (CustomPageRules::KindOf(field)) {
    case Kind::kText: return kTextLabelFirst + field;
    case Kind::kMemo: return kMemoLabelFirst + field - 20;
    case Kind::kDate: return kDateLabelFirst + field - 25;
    default: break;
  }
  return 0;
}

// Returns null when the definition excludes the page from this mode, so the caller must test the
// result before adding it.
std::unique_ptr<CVPropertyPage> MakeCustomPage(CDiscPropSheet& sheet, int index, bool trackMode) {
  vlmimg::CCustomPageSet set(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP, IDS_CUSTOM_DATE_GROUP);
  CSettingsPageStore store(sheet.GetSettings());
  set.Load(sheet.GetSettings() ? &store : nullptr);
  const vlmimg::CustomPageDef& def = set.GetPage(index);
  if (!CustomPageRules::ShownInMode(def, trackMode)) return nullptr;
  return std::make_unique<CCustomPage>(sheet, index, CustomPageRules::PageTitle(def, index));
}

// The runner the constructor installs. Customize goes on only when the result is IDOK, and reads
// the new layout from the set passed in.
plat::INT_PTR RunCustomPagesDialog(vlmimg::CCustomPageSet& set, int page, QWidget* parent) {
  CCustomPagesDlg dialog(&set, page, parent);
  return dialog.DoModal();
}

// The link: a click opens the layout dialog instead of an address.
class CCustomPage::CustomizeLink : public vlmimg::CHyperLink {
 public:
  explicit CustomizeLink(CCustomPage* page) : page_(page) {}
  void FollowLink() override { page_->Customize(); }

 private:
  CCustomPage* page_;
};

// The page's size changes re-place the fields across the new width.
class CCustomPage::Events : public QObject {
 public:
  explicit Events(CCustomPage* page) : page_(page) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false below lets the page handle the resize itself as well; the filter only
    // listens.
    if (event->type() == QEvent::Resize && watched == page_->GetWidget()) page_->Place();
    return false;
  }

 private:
  CCustomPage* page_;
};

CCustomPage::CCustomPage(CDiscPropSheet& sheet, int pageIndex, const std::string& caption)
    : CVPropertyPage(IDD_CUSTOM_PAGE),
      sheet_(sheet),
      pageIndex_(pageIndex),
      link_(std::make_unique<CustomizeLink>(this)),
      events_(std::make_unique<Events>(this)),
      escape_(std::make_unique<CEscapeGuard>(*this, [this] { return EscapeState(); })),
      runner_(RunCustomPagesDialog) {
  SetTitle(caption);
  // The date objects exist from here on, before any widget does: CreateControls gives them their
  // widgets, and OnWidgetDestroying takes them away again.
  for (auto& date : dates_) date = std::make_unique<CDateComboBox>();
  // The memo index is captured by value, as the handler outlives the loop.
  for (int memo = 0; memo < 5; ++memo)
    OnNotifyCode(kMemoFirst + memo, plat::EN_CHANGE, [this, memo] { OnMemoChanged(memo); });
}

CCustomPage::~CCustomPage() = default;

bool CCustomPage::IsPlaced(int field) const { return field >= 0 && field < vlmimg::kCustomFieldCount && placed_[field]; }
bool CCustomPage::IsDisabled(int field) const {
  return field >= 0 && field < vlmimg::kCustomFieldCount && disabled_[field];
}
CDateComboBox* CCustomPage::DateCombo(int n) const { return n >= 0 && n < 5 ? dates_[n].get() : nullptr; }
QLabel* CCustomPage::Link() const { return link_->GetLabel(); }

// More than one item selected or one particular track edited counts as track mode. LayOut,
// HasStoredContent and Customize all ask here, so they agree on which fields are editable. Without
// an edit set the answer is false.
bool CCustomPage::TrackMode() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetSelectionCount() > 1 || set->GetSingleTrack() >= 0);
}

void CCustomPage::LoadSet(vlmimg::CCustomPageSet& set) const {
  CSettingsPageStore store(sheet_.GetSettings());
  set.Load(sheet_.GetSettings() ? &store : nullptr);
}

// --- The page's face -----------------------------------------------------------------------------

void CCustomPage::CreateControls() {
  QWidget* parent = ControlParent();
  // Controls are made for all fields, not just those in the layout, so a later change of layout
  // only has to show, hide and move them. Values of fields that are not placed also have a control
  // to go to.
  for (int field = 0; field < vlmimg::kCustomFieldCount; ++field) {
    QWidget* control = nullptr;
    switch (CustomPageRules::KindOf(field)) {
      case Kind::kText: {
        auto* combo = new CLookupComboBox(GetCustomFieldCode(static_cast<plat::UINT>(field)), parent);
        // A QLineEdit holds 32767 characters by default and would cut a longer stored text, which
        // an apply would then write back shortened.
        if (combo->lineEdit()) combo->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
        // The parent is the context object, so the connection ends with the page's widget.
        QObject::connect(combo, &QComboBox::editTextChanged, parent, [this, field] { RecolourText(field); });
        control = combo;
        break;
      }
      case Kind::kCheck:
        control = new QCheckBox(parent);
        break;
      case Kind::kMemo:
        control = new CVRichEditCtrl(parent);
        break;
      case Kind::kDate:
        control = dates_[static_cast<size_t>(field - 25)]->Create(parent);
        break;
      case Kind::kNone:
        break;
    }
    control->hide();
    RegisterControl(CustomControlId(field), control);
    // An id of 0 means a check box, which has no separate label.
    if (const int labelId = CustomLabelId(field)) {
      auto* label = AddControl<QLabel>(labelId);
      label->setBuddy(control);
      label->hide();
    }
  }
  auto* link = AddControl<QLabel>(IDC_CUSTOM_LINK);
  // A QLabel takes no keyboard focus by default; this lets Tab reach the link.
  link->setFocusPolicy(Qt::TabFocus);
  link_->Attach(link);
  link->hide();
  parent->installEventFilter(events_.get());
}

// The date objects and the link belong to the page and outlive the widgets, so they let go of them
// before the base class carries on with the destruction.
void CCustomPage::OnWidgetDestroying() {
  for (auto& date : dates_) date->Detach();
  link_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

// The area starts one margin in from the top left. On a page 500 wide with margins of 9 it is 482
// wide; on a very narrow page it keeps the minimum and runs past the right edge.
QRect CCustomPage::Area() const {
  QWidget* page = GetWidget();
  const int margin = Margin(page);
  // Wide enough for a label column and a useful control, whatever the sheet gives.
  const int width = std::max(page->width() - 2 * margin, AreaMinimumWidth(page));
  return QRect(margin, margin, width, AreaHeight(metrics_));
}

// --- Layout --------------------------------------------------------------------------------------

void CCustomPage::LayOut(const vlmimg::CCustomPageSet& set, const vlmimg::CustomPageDef& def) {
  QWidget* page = GetWidget();
  if (!page) return;
  // A row gap of 0 stands for not measured yet. HasStoredContent may already have measured with
  // the sheet's widget, and those sizes are then kept.
  if (metrics_.rowGap == 0) metrics_ = MeasureMetrics(page);
  // The page asks the sheet for its area, the link's row below it and the margins.
  page->setMinimumSize(PageSizeFor(page, metrics_));
  def_ = def;
  const bool trackMode = TrackMode();
  const QFontMetrics font(page->font());
  // The ampersand only marks the mnemonic and is not drawn, so it is removed before the text is
  // measured; otherwise the label column would come out too wide.
  plan_ = CustomPageRules::PlanPage(set, def, metrics_, Area(), trackMode, [&](const std::string& text) {
    return font.horizontalAdvance(QString::fromStdString(text).remove(QLatin1Char('&')));
  });
  // Both arrays start afresh, so a field the new layout drops is no longer marked and Place hides
  // it.
  placed_.fill(false);
  disabled_.fill(false);
  for (const CustomPageRules::Placed& p : plan_.placed) {
    placed_[p.fieldIndex] = true;
    disabled_[p.fieldIndex] = !p.editable;
    const Kind kind = CustomPageRules::KindOf(p.fieldIndex);
    if (kind == Kind::kCheck) {
      if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(CustomControlId(p.fieldIndex)))) box->setText(QString::fromStdString(p.caption));
    } else if (auto* label = qobject_cast<QLabel*>(GetDlgItem(CustomLabelId(p.fieldIndex)))) {
      label->setText(QString::fromStdString(p.caption));
    }
    if (kind == Kind::kDate) {
      CDateComboBox* date = dates_[static_cast<size_t>(p.fieldIndex - 25)].get();
      // The definition keeps field indexes and their options in parallel arrays. The option at the
      // field's position decides the date flags; 0 stays if the field is not found.
      int option = 0;
      for (int i = 0; i < def.count; ++i)
        if (def.fieldIndexes[i] == p.fieldIndex) option = def.fieldValues[i];
      date->flags = CustomPageRules::DateFlags(option);
      date->titleId = 0;
      date->titleText = CustomPageRules::CalendarTitle(p.caption);
      // The calendar title shows no mnemonic, so the ampersands of the caption are taken out.
      date->titleText.erase(std::remove(date->titleText.begin(), date->titleText.end(), '&'), date->titleText.end());
    }
  }
  linkPlace_ = CustomPageRules::LinkPlaceFor(plan_, def);
  Place();
}

void CCustomPage::Place() {
  QWidget* page = GetWidget();
  // Resizes arrive through the event filter and may come before a layout, so without a widget or
  // measured sizes there is nothing to do.
  if (!page || metrics_.rowGap == 0) return;
  // The plan's rows stand; only the widths follow the page.
  const QRect area = Area();
  QWidget* previous = nullptr;
  // Fields outside the plan are hidden first, since an earlier layout may have left them showing.
  for (int field = 0; field < vlmimg::kCustomFieldCount; ++field) {
    if (placed_[field]) continue;
    if (QWidget* control = GetDlgItem(CustomControlId(field))) control->hide();
    if (QWidget* label = GetDlgItem(CustomLabelId(field))) label->hide();
  }
  for (const CustomPageRules::Placed& p : plan_.placed) {
    QWidget* control = GetDlgItem(CustomControlId(p.fieldIndex));
    QWidget* label = GetDlgItem(CustomLabelId(p.fieldIndex));
    QRect rect = p.control;
    // All but the dates stretch to the right edge of the area; a date keeps its planned width.
    if (CustomPageRules::KindOf(p.fieldIndex) != Kind::kDate) rect.setRight(area.right());
    if (label) {
      label->setGeometry(p.label);
      label->setEnabled(p.editable);
      label->show();
    }
    control->setGeometry(rect);
    control->setEnabled(p.editable);
    control->show();
    // Tab order follows the rows, each label's mnemonic leading to its control.
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
  QLabel* link = link_->GetLabel();
  if (!link) return;
  switch (linkPlace_) {
    case CustomPageRules::LinkPlace::kCentredInvitation: {
      link_->SetLinkText(plat::LoadString(IDS_CUSTOM_PAGE_EMPTY_LINK).c_str());
      const QSize size = link->sizeHint();
      link->setGeometry(QRect(QPoint(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size));
      link->show();
      break;
    }
    case CustomPageRules::LinkPlace::kCustomize: {
      link_->SetLinkText(plat::LoadString(IDS_CUSTOM_PAGE_CUSTOMIZE).c_str());
      const QSize size = link->sizeHint();
      // QRect's right and bottom are the last pixels inside, hence the + 1. With an area from 9 to
      // 490, a link 80 wide starts at 411 and ends at 490, flush with the fields, one row gap
      // below the area.
      link->setGeometry(QRect(QPoint(area.right() + 1 - size.width(), area.bottom() + 1 + metrics_.rowGap), size));
      link->show();
      break;
    }
    case CustomPageRules::LinkPlace::kHidden:
      link->hide();
      break;
  }
  if (previous && link->isVisible()) QWidget::setTabOrder(previous, link);
  if (link->isVisible()) link_->DrawFocusFrame();
}

// --- Loading -------------------------------------------------------------------------------------

plat::BOOL CCustomPage::OnInitDialog() {
  vlmimg::CCustomPageSet set(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP, IDS_CUSTOM_DATE_GROUP);
  LoadSet(set);
  // The order matters: LayOut decides which fields are placed, ReadValues loads the members, the
  // exchange with FALSE puts them into the controls, and only then is there text for RecolourText
  // to compare with the marker.
  LayOut(set, set.GetPage(pageIndex_));
  ReadValues();
  UpdatePageData(plat::FALSE);
  for (int field = 0; field < 10; ++field) RecolourText(field);
  escape_->Watch();
  return plat::TRUE;
}

// Texts, checks and dates go into members and reach the controls through DoDataExchange. The memos
// are put into their controls right here, because the exchange does not handle them.
void CCustomPage::ReadValues() {
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return;
  const std::string& marker = set->GetMarker();
  for (int i = 0; i < 10; ++i) set->GetText(&texts_[static_cast<size_t>(i)], GetCustomFieldCode(static_cast<plat::UINT>(i)), "");
  for (int i = 0; i < 10; ++i) {
    checks_[static_cast<size_t>(i)] = set->GetInt(GetCustomFieldCode(static_cast<plat::UINT>(10 + i)), 0, kChecksDiffer, nullptr);
    // Three states only where the records differ.
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(CustomControlId(10 + i))))
      box->setTristate(checks_[static_cast<size_t>(i)] == kChecksDiffer);
  }
  // Filling a memo raises the same change notification as typing. Without this flag OnMemoChanged
  // would take the load for the user's edit and drop the grey of the marker.
  loadingMemos_ = true;
  for (int i = 0; i < 5; ++i) {
    auto* memo = dynamic_cast<CVRichEditCtrl*>(GetDlgItem(CustomControlId(20 + i)));
    std::string stored;
    set->GetText(&stored, GetCustomFieldCode(static_cast<plat::UINT>(20 + i)), "");
    const std::string shown = CustomPageRules::MemoText(stored);
    // A memo that shows the marker is not normal: it is drawn grey until the user's first change.
    memoNormal_[static_cast<size_t>(i)] = shown != marker;
    if (!memo) continue;
    memo->setPlainText(QString::fromStdString(CustomPageRules::MemoDisplay(shown)));
    QPalette palette = GetWidget()->palette();
    if (!memoNormal_[static_cast<size_t>(i)]) {
      // The disabled text colour is used for the marker while the memo itself stays enabled and
      // can be typed in.
      const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
      palette.setColor(QPalette::Active, QPalette::Text, grey);
      palette.setColor(QPalette::Inactive, QPalette::Text, grey);
    }
    memo->setPalette(palette);
    // OnApply and EscapeState both go by this flag, so a freshly loaded memo must count as
    // unchanged.
    memo->document()->setModified(false);
  }
  loadingMemos_ = false;
  for (int i = 0; i < 5; ++i) {
    dateValues_[static_cast<size_t>(i)] =
        static_cast<plat::DWORD>(set->GetInt(GetCustomFieldCode(static_cast<plat::UINT>(25 + i)), 0, kDatesDiffer, nullptr));
    // Each date box gets the marker as its special text, before OnInitDialog runs the exchange
    // that loads the values.
    dates_[static_cast<size_t>(i)]->specialText = marker;
  }
}

// Serves both directions. Each array counts from 0 within its kind, so checks_[3] belongs to field
// 13 and dateValues_[2] to field 27.
void CCustomPage::DoDataExchange(plat::DataExchange& dx) {
  for (int i = 0; i < 10; ++i) plat::DDX_Text(dx, CustomControlId(i), texts_[static_cast<size_t>(i)]);
  for (int i = 0; i < 10; ++i) DDX_TriStateCheck(dx, CustomControlId(10 + i), checks_[static_cast<size_t>(i)]);
  // Only the dates on the page are checked: a hidden one keeps its value as it came.
  for (int i = 0; i < 5; ++i)
    if (!dx.saving() || placed_[static_cast<size_t>(25 + i)])
      DDX_DateCombo(dx, CustomControlId(25 + i), dateValues_[static_cast<size_t>(i)]);
}

// --- Apply ---------------------------------------------------------------------------------------

plat::BOOL CCustomPage::OnApply() {
  // A failed exchange refuses the apply before anything is written to the edit set.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  for (int field = 0; field < vlmimg::kCustomFieldCount; ++field) {
    // Fields that are hidden or read-only in this mode are skipped, so the records keep their
    // values for them.
    if (!placed_[field] || disabled_[field]) continue;
    const plat::DWORD code = GetCustomFieldCode(static_cast<plat::UINT>(field));
    switch (CustomPageRules::KindOf(field)) {
      case Kind::kText:
        set->SetText(code, texts_[static_cast<size_t>(field)].c_str());
        break;
      case Kind::kCheck:
        set->SetInt(code, checks_[static_cast<size_t>(field - 10)], kChecksDiffer);
        break;
      case Kind::kMemo: {
        auto* memo = dynamic_cast<CVRichEditCtrl*>(GetDlgItem(CustomControlId(field)));
        // Only what the user changed: the text shown is unescaped, and writing it back unasked
        // would drop the backslashes of a memo that never was escaped.
        if (!memo || !memo->document()->isModified()) break;
        set->SetText(code, CustomPageRules::MemoStored(memo->toPlainText().toStdString()).c_str());
        // Now that the text is in the edit set, a second apply does not write it again and Escape
        // finds nothing unsaved.
        memo->document()->setModified(false);
        break;
      }
      case Kind::kDate:
        set->SetInt(code, static_cast<int>(dateValues_[static_cast<size_t>(field - 25)]), kDatesDiffer);
        break;
      case Kind::kNone:
        break;
    }
  }
  return plat::TRUE;
}

// --- Marker colours, content, Escape -------------------------------------------------------------

void CCustomPage::OnMemoChanged(int memo) {
  if (loadingMemos_ || memoNormal_[static_cast<size_t>(memo)]) return;
  // The first keystroke makes the text the user's: normal colour from now on.
  memoNormal_[static_cast<size_t>(memo)] = true;
  if (QWidget* control = GetDlgItem(kMemoFirst + memo)) control->setPalette(GetWidget()->palette());
}

// Runs for every change of the text as well as after loading. Grey needs both a selection count
// other than 1 and a text equal to the marker, so the colour returns to normal as soon as the user
// types something else.
void CCustomPage::RecolourText(int field) {
  if (!IsText(field) || !GetWidget()) return;
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(CustomControlId(field)));
  const CDiscEditSet* set = sheet_.GetEditSet();
  QLineEdit* edit = combo ? combo->lineEdit() : nullptr;
  if (!edit || !set) return;
  QPalette palette = GetWidget()->palette();
  if (set->GetSelectionCount() != 1 && edit->text().toStdString() == set->GetMarker()) {
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, grey);
    palette.setColor(QPalette::Inactive, QPalette::Text, grey);
  }
  edit->setPalette(palette);
}

// TRUE only when more than one item is selected or more than one record is edited; without an edit
// set it is FALSE.
plat::BOOL CCustomPage::OnFieldChanged(QWidget*, plat::UINT) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetSelectionCount() > 1 || set->GetRecordCount() > 1) ? plat::TRUE : plat::FALSE;
}

// A page that was made is judged by what its controls hold now, unsaved input included; otherwise
// the stored values decide. Read-only fields do not count either way.
plat::BOOL CCustomPage::HasContent() {
  if (!IsCreated()) return HasStoredContent() ? plat::TRUE : plat::FALSE;
  for (const CustomPageRules::Placed& p : plan_.placed) {
    if (!p.editable) continue;
    QWidget* control = GetDlgItem(CustomControlId(p.fieldIndex));
    switch (CustomPageRules::KindOf(p.fieldIndex)) {
      case Kind::kText:
        if (!plat::GetControlText(control).empty()) return plat::TRUE;
        break;
      case Kind::kMemo:
        if (auto* memo = dynamic_cast<CVRichEditCtrl*>(control); memo && !memo->toPlainText().isEmpty()) return plat::TRUE;
        break;
      case Kind::kCheck:
        // The third state counts as content too, since it shows that the records differ.
        if (auto* box = qobject_cast<QCheckBox*>(control); box && box->checkState() != Qt::Unchecked) return plat::TRUE;
        break;
      case Kind::kDate: {
        CDateComboBox* date = dates_[static_cast<size_t>(p.fieldIndex - 25)].get();
        // The typed text is committed first so that value is up to date. A text that cannot be
        // committed does not count as content.
        if (date->CommitText() && date->value != 0) return plat::TRUE;
        break;
      }
      case Kind::kNone:
        break;
    }
  }
  return plat::FALSE;
}

bool CCustomPage::HasStoredContent() {
  // Before the page was shown: the values in the edit set of the fields it would place.
  CDiscEditSet* set = sheet_.GetEditSet();
  QWidget* reference = sheet_.GetWidget();
  if (!set || !reference) return false;
  // The page has no widget yet, so the sheet's font and style are measured instead.
  if (metrics_.rowGap == 0) metrics_ = MeasureMetrics(reference);
  vlmimg::CCustomPageSet pages(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP,
                               IDS_CUSTOM_DATE_GROUP);
  LoadSet(pages);
  const QFontMetrics font(reference->font());
  // Only the choice of fields and whether they are editable is used from this plan, not the
  // positions, so an area at the origin with the minimum width will do.
  const CustomPageRules::Plan plan = CustomPageRules::PlanPage(
      pages, pages.GetPage(pageIndex_), metrics_, QRect(0, 0, AreaMinimumWidth(reference), AreaHeight(metrics_)),
      TrackMode(), [&](const std::string& text) { return font.horizontalAdvance(QString::fromStdString(text)); });
  for (const CustomPageRules::Placed& p : plan.placed) {
    if (!p.editable) continue;
    const plat::DWORD code = GetCustomFieldCode(static_cast<plat::UINT>(p.fieldIndex));
    const Kind kind = CustomPageRules::KindOf(p.fieldIndex);
    std::string text;
    if ((kind == Kind::kText || kind == Kind::kMemo) && !set->GetText(&text, code, "").empty()) return true;
    // The third argument is the value for differing records. Being 1, it is not zero, so records
    // that differ count as content.
    if ((kind == Kind::kCheck || kind == Kind::kDate) && set->GetInt(code, 0, 1, nullptr) != 0) return true;
  }
  return false;
}

// One changed memo is enough for kUnsaved. With editable memos but no change the answer is kClean,
// and with no editable memo on the page it is kPassOn. Changes in other kinds of field are not
// considered.
EscapeTextState CCustomPage::EscapeState() const {
  bool guarded = false;
  for (const CustomPageRules::Placed& p : plan_.placed) {
    if (!p.editable || CustomPageRules::KindOf(p.fieldIndex) != Kind::kMemo) continue;
    guarded = true;
    auto* memo = dynamic_cast<CVRichEditCtrl*>(GetDlgItem(CustomControlId(p.fieldIndex)));
    if (memo && memo->document()->isModified()) return EscapeTextState::kUnsaved;
  }
  return guarded ? EscapeTextState::kClean : EscapeTextState::kPassOn;
}

// --- Customize -----------------------------------------------------------------------------------

void CCustomPage::Customize() {
  // The dialog works on a set loaded afresh, so if it ends with anything but IDOK, neither the
  // settings nor the pages have changed.
  vlmimg::CCustomPageSet set(IDS_CUSTOM_TEXT_GROUP, IDS_CUSTOM_CHECK_GROUP, IDS_CUSTOM_MEMO_GROUP, IDS_CUSTOM_DATE_GROUP);
  LoadSet(set);
  if (!runner_ || runner_(set, pageIndex_, sheet_.GetWidget()) != plat::IDOK) return;
  // Without a settings record the layout is not stored, but the open pages below still take it on.
  if (CSettingsRecord* settings = sheet_.GetSettings()) {
    CSettingsPageStore store(settings);
    set.Save(&store);
  }
  const bool trackMode = TrackMode();
  // Every custom page of the sheet follows; a page excluded for this mode leaves it. The list is
  // taken first: removing pages changes the sheet's indexes.
  std::vector<CCustomPage*> pages;
  for (int i = 0; i < sheet_.GetPageCount(); ++i)
    if (auto* page = dynamic_cast<CCustomPage*>(sheet_.GetPage(i))) pages.push_back(page);
  for (CCustomPage* page : pages) {
    const vlmimg::CustomPageDef& def = set.GetPage(page->PageIndex());
    if (!CustomPageRules::ShownInMode(def, trackMode)) {
      sheet_.RetirePage(page);
      continue;
    }
    const std::string title = CustomPageRules::PageTitle(def, page->PageIndex());
    // The title is set only when it differs, so unchanged tabs are left alone.
    if (page->GetTitle() != title) page->SetTitle(title);
    // A page not made yet needs no layout here, as OnInitDialog loads the set when it opens. For
    // the others the values are not read again: ReadValues and the exchange filled hidden fields
    // too, so a newly placed one already shows its value, and unsaved input stays.
    if (page->IsCreated()) page->LayOut(set, def);
  }
}

}  // namespace vlmapi
