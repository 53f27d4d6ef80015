#include "vlmapi/result_details_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTextLayout>
#include <QTextOption>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <mutex>

#include "appservices/size_grip.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "vlmapi/error_text.h"
#include "vlmimg/image_list.h"
#include "vlmimg/report_list_ctrl.h"

namespace vlmapi {
namespace {

// Texts of our own layout: the caption, the line above the tabs and the close button.
constexpr plat::UINT kCaptionText = 7820;
constexpr plat::UINT kHeadingText = 7821;
constexpr plat::UINT kCloseText = 7822;

// The layout at its starting size (client pixels).
constexpr int kStartWidth = 520;
constexpr int kStartHeight = 320;
constexpr int kMarginRef = 11;  // left and top of the icon that marks the margins
constexpr int kIconSize = 32;
constexpr int kGapBelowHeader = 8;
// The list hands values out through a buffer of this size, as list controls do.
constexpr std::size_t kValueBufferSize = 1024;
constexpr vlmimg::COLORREF kMagenta = 0x00FF00FF;
// What the list adds to a text's width when it fits a column to it.
constexpr int kCellTextMargin = 9;
// The pane under the list is as tall as the longest row needs, at least this many lines and at
// most that many (a longer row scrolls in it).
constexpr int kRowTextLines = 4;
constexpr int kMostRowTextLines = 9;
// The states of the chosen row, which the pane shows.
constexpr vlmimg::UINT kChosen = vlmimg::LVIS_SELECTED | vlmimg::LVIS_FOCUSED;

std::mutex g_responderMutex;
ResultDetailsResponder g_responder;

ResultDetailsResponder CurrentResponder() {
  std::lock_guard<std::mutex> lock(g_responderMutex);
  return g_responder;
}

std::string FirstLine(const char* text) {
  if (!text) return {};
  std::string value(text);
  const std::size_t end = value.find_first_of("\r\n");
  if (end != std::string::npos) value.resize(end);
  return value;
}

}  // namespace

void ResultDetailsModel::AddRow(const char* name, const char* value) {
  rows_.push_back(DetailRow{name ? name : "", FirstLine(value)});
}

void ResultDetailsModel::AddResultRow(const char* name, plat::HRESULT code, const char* about) {
  std::string text;
  GetErrorTextAbout(code, about ? about : "", &text);
  AddRow(name, text.c_str());
}

std::string ResultDetailsModel::WholeText(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const DetailRow& r = rows_[static_cast<std::size_t>(row)];
  return r.name.empty() ? r.value : r.name + "\n" + r.value;
}

int ResultDetailsModel::StartingRow(const std::vector<int>& rowWidths, int shownWidth) {
  if (rowWidths.empty()) return -1;
  const auto cut = std::find_if(rowWidths.begin(), rowWidths.end(), [&](int width) { return width > shownWidth; });
  return cut == rowWidths.end() ? 0 : static_cast<int>(cut - rowWidths.begin());
}

void ResultDetailsModel::SetTranscript(const char* text) {
  transcript_ = text ? text : "";
  hasTranscript_ = true;
}

std::size_t ResultDetailsModel::CopyValue(const std::string& value, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return 0;
  plat::CopyBounded(buffer, size, value);
  return std::char_traits<char>::length(buffer);
}

ResultDetailsMetrics ComputeResultDetailsMetrics(int refLeft, int refTop, int textHeight) {
  ResultDetailsMetrics m;
  m.gripSize = std::max(0, textHeight);
  const int least = (m.gripSize + 1) / 2 + 1;
  m.marginX = std::max(refLeft, least);
  m.marginY = std::max(refTop, least);
  return m;
}

ResultDetailsPlacement PlaceResultDetails(const ResultDetailsMetrics& m, int w, int h, int tabsTop, int closeWidth,
                                          int closeHeight, int closeTop) {
  ResultDetailsPlacement p;
  p.tabs = vlmimg::RECT{m.marginX, tabsTop, std::max(m.marginX, w - m.marginX), std::max(tabsTop, h - m.marginY)};
  p.close = vlmimg::RECT{w - m.marginX - closeWidth, closeTop, w - m.marginX, closeTop + closeHeight};
  if (m.marginX > 0 && m.marginY > 0) {
    p.grip = vlmimg::RECT{w - m.gripSize - 1, h - m.gripSize - 1, w - 1, h - 1};
  }
  return p;
}

bool ResultDetailsGripHit(const ResultDetailsMetrics& m, int x, int y, int w, int h) {
  if (m.marginX <= 0 || m.marginY <= 0) return false;
  return x >= w - (2 * m.marginX - 1) && x < w && y >= h - (2 * m.marginY - 1) && y < h;
}

ResultDetailsResponder SetResultDetailsResponder(ResultDetailsResponder responder) {
  std::lock_guard<std::mutex> lock(g_responderMutex);
  return std::exchange(g_responder, std::move(responder));
}

// The list: names as item texts, values supplied when a row is drawn, the row icon before names.
class ResultValueList final : public vlmimg::CReportListCtrl {
 public:
  explicit ResultValueList(const ResultDetailsModel& model) : model_(model) {}

  vlmimg::ImageList icons;

  std::function<void()> onChoice;  // the focused or selected row changed

  void OnSelectionChanged() override {
    if (onChoice) onChoice();
  }

  void GetCellText(int item, std::uintptr_t data, int column, std::string& text) override {
    if (column != 1 || item < 0 || item >= static_cast<int>(model_.Rows().size())) {
      CReportListCtrl::GetCellText(item, data, column, text);
      return;
    }
    char buffer[kValueBufferSize];
    const std::size_t n = ResultDetailsModel::CopyValue(model_.Rows()[static_cast<std::size_t>(item)].value, buffer,
                                                        sizeof buffer);
    text.assign(buffer, n);
  }

  plat::BOOL DrawCell(std::uintptr_t, int column, plat::DRAWITEMSTRUCT* item, vlmimg::RECT* textRect) override {
    if (column != 0 || icons.GetImageCount() == 0 || !item->hDC) return plat::FALSE;
    const int y = textRect->top + (textRect->Height() - icons.Height()) / 2;
    icons.Draw(item->hDC, 0, textRect->left + 2, y);
    textRect->left += icons.Width() + 4;
    return plat::FALSE;
  }

 private:
  const ResultDetailsModel& model_;
};

struct CResultDetailsDlg::View : QObject {
  CResultDetailsDlg* owner = nullptr;
  QPointer<QWidget> widget;
  QPointer<QTabWidget> tabs;
  QPointer<QTreeView> listView;
  QPointer<QPlainTextEdit> transcript;
  QPointer<QPlainTextEdit> rowText;
  QPointer<QPushButton> close;
  QPointer<QLabel> icon;
  QPointer<QLabel> heading;
  std::unique_ptr<ResultValueList> list;
  bool columnsPlaced = false;

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The list learns its width only once its page is laid out: the columns follow it from there.
    if (listView && watched == listView->viewport()) {
      if (event->type() == QEvent::Resize) owner->SizeColumns();
      return false;
    }
    if (rowText && watched == rowText) {
      if (event->type() == QEvent::Resize) owner->FitRowText();
      return false;
    }
    if (watched != widget) return false;
    switch (event->type()) {
      case QEvent::Resize: owner->Relayout(); return false;
      case QEvent::Show:
        // Once shown, the pages have their real sizes: the name column takes its third then.
        QMetaObject::invokeMethod(this, [this] {
          columnsPlaced = true;
          owner->SizeColumns(true);
          WidenForValues();
          owner->ChooseStartingRow();
        }, Qt::QueuedConnection);
        return false;
      case QEvent::Paint: PaintGrip(); return false;
      case QEvent::MouseButtonPress: {
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (ResultDetailsGripHit(owner->metrics_, p.x(), p.y(), widget->width(), widget->height()) &&
            widget->windowHandle()) {
          widget->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
          return true;
        }
        return false;
      }
      default: return false;
    }
  }

  // A value wider than the list at the starting size would be cut off at the list's edge, and a
  // user seldom thinks of scrolling a list of a few rows sideways: the dialog grows once, when it
  // shows, until the columns fit, as far as the screen allows (then the list scrolls).
  void WidenForValues() {
    if (!widget || !listView || !list || list->GetColumnCount() < 2 || list->GetItemCount() == 0) return;
    // The names keep at least a third of the list, so the values need two thirds of it too.
    const int names = list->GetColumnWidth(0);
    const int values = list->GetColumnWidth(1);
    const int needed = std::max(names + values, (values * 3 + 1) / 2);
    const int missing = needed - listView->viewport()->width();
    if (missing <= 0 || names + values <= listView->viewport()->width()) return;
    const QScreen* screen = widget->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const int frame = widget->frameGeometry().width() - widget->width();
    const int width = std::min(widget->width() + missing, room.width() - frame);
    if (width <= widget->width()) return;
    widget->resize(width, widget->height());
    owner->SizeColumns(true);
    // Kept on the screen: a dialog that grew past its right edge moves left.
    const int overhang = widget->frameGeometry().right() - room.right();
    if (overhang > 0) widget->move(std::max(room.left(), widget->x() - overhang), widget->y());
  }

  void PaintGrip() {
    const ResultDetailsPlacement place = PlaceResultDetails(owner->metrics_, widget->width(), widget->height(), 0, 0, 0, 0);
    if (place.grip.Width() > 0) PaintSizeGrip(widget, place.grip);
  }
};

CResultDetailsDlg::CResultDetailsDlg(QWidget* parent)
    : plat::Dialog(kResultDetailsTemplate, parent), view_(std::make_unique<View>()) {
  view_->owner = this;
}

CResultDetailsDlg::~CResultDetailsDlg() {
  if (view_->list) view_->list->Detach();
}

plat::INT_PTR CResultDetailsDlg::DoModal() {
  if (ResultDetailsResponder responder = CurrentResponder()) return responder(model_);
  return plat::Dialog::DoModal();
}

void CResultDetailsDlg::CreateControls() {
  QWidget* w = GetWidget();
  View& v = *view_;
  v.widget = w;
  w->resize(kStartWidth, kStartHeight);
  SetWindowText(plat::LoadString(kCaptionText));

  v.icon = AddControl<QLabel>(kResultDetailsMarginRefId);
  v.icon->setPixmap(w->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize, kIconSize));
  v.icon->setGeometry(kMarginRef, kMarginRef, kIconSize, kIconSize);
  v.heading = new QLabel(QString::fromStdString(plat::LoadString(kHeadingText)), w);
  v.heading->setWordWrap(true);

  v.close = AddControl<QPushButton>(kResultDetailsCloseId);
  v.close->setText(QString::fromStdString(plat::LoadString(kCloseText)));
  v.close->setAutoDefault(true);
  v.close->setDefault(true);
  const QSize closeSize = v.close->sizeHint().expandedTo(QSize(88, 0));
  v.close->setGeometry(kStartWidth - kMarginRef - closeSize.width(), kMarginRef, closeSize.width(), closeSize.height());
  OnCommandId(kResultDetailsCloseId, [this] { EndDialog(plat::IDCANCEL); });

  v.tabs = AddControl<QTabWidget>(kResultDetailsTabsId);
  v.tabs->setGeometry(kMarginRef, kMarginRef + kIconSize + kGapBelowHeader, kStartWidth - 2 * kMarginRef,
                      kStartHeight - 2 * kMarginRef - kIconSize - kGapBelowHeader);
  v.listView = AddControl<QTreeView>(kResultDetailsListId);
  v.transcript = AddControl<QPlainTextEdit>(kResultDetailsTranscriptId);
  v.transcript->setReadOnly(true);
  v.transcript->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A row longer than the list is wide is read here whole, never by scrolling the list sideways.
  v.rowText = AddControl<QPlainTextEdit>(kResultDetailsRowTextId);
  v.rowText->setReadOnly(true);
  v.rowText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  v.rowText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  v.list = std::make_unique<ResultValueList>(model_);
  v.list->Attach(v.listView);
  // Columns fitted to their texts as the list draws them: an estimate per character cuts off
  // values of wide letters.
  v.list->SetTextMeasure([metrics = QFontMetrics(v.listView->font())](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  });
  w->installEventFilter(view_.get());
  v.listView->viewport()->installEventFilter(view_.get());
  QObject::connect(v.tabs, &QTabWidget::currentChanged, view_.get(), [this](int tab) { ShowTab(tab); });
}

plat::BOOL CResultDetailsDlg::OnInitDialog() {
  plat::Dialog::OnInitDialog();
  View& v = *view_;
  QWidget* w = GetWidget();

  // Each page keeps the layout margin inside the tab's display area.
  auto page = [&](QWidget* control) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->addWidget(control);
    return holder;
  };
  QWidget* listPage = page(v.listView);
  listPage->layout()->addWidget(v.rowText);
  FitRowText();
  v.rowText->installEventFilter(view_.get());
  QWidget* transcriptPage = page(v.transcript);
  v.tabs->addTab(listPage, QString::fromStdString(plat::LoadString(kDetailsTabText)));
  if (model_.HasTranscript()) {
    v.tabs->addTab(transcriptPage, QString::fromStdString(plat::LoadString(kTranscriptTabText)));
  } else {
    transcriptPage->setParent(w);
    transcriptPage->hide();
  }

  if (v.list->icons.GetImageCount() == 0) {
    v.list->icons.Create(16, 16);
    v.list->icons.Add(vlmimg::LoadPictureResource("BITMAP", kRowIconBitmap), kMagenta);
  }
  v.list->EnsureSmallImageList();
  v.list->InsertColumn(0, plat::LoadString(kNameColumnText));
  v.list->InsertColumn(1, plat::LoadString(kValueColumnText));
  for (std::size_t i = 0; i < model_.Rows().size(); ++i) {
    v.list->InsertItem(static_cast<int>(i), model_.Rows()[i].name);
  }
  v.list->onChoice = [this] { ShowChosenRow(); };
  if (!model_.Rows().empty()) v.list->SetItemState(0, kChosen, kChosen);

  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSizeF(v.transcript->font().pointSizeF());
  v.transcript->setFont(fixed);
  v.transcript->setPlainText(QString::fromStdString(model_.Transcript()));

  const QFontMetrics fm(w->font());
  metrics_ = ComputeResultDetailsMetrics(v.icon->x(), v.icon->y(), fm.boundingRect(QStringLiteral("X")).height());
  for (QWidget* holder : {listPage, transcriptPage}) {
    holder->layout()->setContentsMargins(metrics_.marginX, metrics_.marginY, metrics_.marginX, metrics_.marginY);
  }
  minWidth_ = w->width();
  minHeight_ = w->height();
  w->setMinimumSize(minWidth_, minHeight_);
  w->setWindowIcon(w->style()->standardIcon(QStyle::SP_MessageBoxWarning));

  Relayout();
  return plat::TRUE;
}

void CResultDetailsDlg::Relayout() {
  View& v = *view_;
  if (!v.widget || !v.tabs || !v.close) return;
  v.widget->update();
  const ResultDetailsPlacement p = PlaceResultDetails(metrics_, v.widget->width(), v.widget->height(), v.tabs->y(),
                                                      v.close->width(), v.close->height(), v.close->y());
  v.tabs->setGeometry(vlmimg::ToQRect(p.tabs));
  v.close->setGeometry(vlmimg::ToQRect(p.close));
  if (v.heading && v.icon) {
    const int left = v.icon->geometry().right() + 1 + kGapBelowHeader;
    v.heading->setGeometry(left, v.icon->y(), std::max(0, p.close.left - kGapBelowHeader - left), v.icon->height());
  }
  if (v.tabs->currentIndex() == 0) ShowTab(0);
}

void CResultDetailsDlg::ShowTab(int tab) {
  if (tab == 0) SizeColumns();
}

// The name column starts at a third of the list, wider when a name needs more (with the row icon
// before it), so that no name is cut off; the value column fills the rest, or fits its widest
// value when that is more (the list then scrolls sideways).
void CResultDetailsDlg::SizeColumns(bool placeNames) {
  View& v = *view_;
  if (!v.list || !v.listView || v.list->GetColumnCount() < 2 || !v.columnsPlaced) return;
  const int width = v.listView->viewport()->width();
  if (placeNames) {
    int names = 0;
    if (v.list->GetItemCount() > 0) {
      v.list->FitColumnToContent(0);
      names = v.list->GetColumnWidth(0) + (v.list->icons.GetImageCount() > 0 ? v.list->icons.Width() + 4 : 0);
    }
    v.list->SetColumnWidth(0, std::max(width / 3, names));
  }
  if (v.list->GetItemCount() == 0) return;
  v.list->FitColumnToContent(1);
  const int rest = width - v.list->GetColumnWidth(0);
  if (v.list->GetColumnWidth(1) < rest) v.list->SetColumnWidth(1, rest);
}

// Once the columns have their widths: the first row that the list cuts off is chosen, so that the
// pane shows it whole without a click.
void CResultDetailsDlg::ChooseStartingRow() {
  View& v = *view_;
  if (!v.list || !v.listView || v.list->GetColumnCount() < 2) return;
  const QFontMetrics fm(v.listView->font());
  std::vector<int> widths;
  for (const DetailRow& row : model_.Rows()) {
    widths.push_back(v.list->GetColumnWidth(0) + fm.horizontalAdvance(QString::fromStdString(row.value)) +
                     kCellTextMargin);
  }
  const int row = ResultDetailsModel::StartingRow(widths, v.listView->viewport()->width());
  if (row < 0) return;
  for (int i = 0; i < v.list->GetItemCount(); ++i) v.list->SetItemState(i, i == row ? kChosen : 0, kChosen);
}

namespace {
// The lines a text takes, wrapped as the pane wraps it, at the given width.
int WrappedLines(const QString& text, const QFont& font, const QPaintDevice* device, qreal width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int lines = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, font, device);
    layout.setTextOption(option);
    layout.beginLayout();
    int made = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++made;
    }
    layout.endLayout();
    lines += std::max(1, made);
  }
  return lines;
}
}  // namespace

// The pane is as tall as the longest row needs at its width, so that each row is read whole in it
// without scrolling; a row longer than the most it shows scrolls. The width is taken as a scroll
// bar leaves it: were the text laid out wider, a scroll bar shown meanwhile could stay for a line.
void CResultDetailsDlg::FitRowText() {
  View& v = *view_;
  if (!v.rowText) return;
  const int margin = qCeil(v.rowText->document()->documentMargin());
  const int bar = v.rowText->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, v.rowText);
  const qreal width = v.rowText->width() - 2 * (v.rowText->frameWidth() + margin) - bar;
  int lines = kRowTextLines;
  for (int row = 0; width > 0 && row < static_cast<int>(model_.Rows().size()); ++row) {
    lines = std::max(lines, WrappedLines(QString::fromStdString(model_.WholeText(row)), v.rowText->font(),
                                         v.rowText->viewport(), width));
  }
  // The edit counts its last line as shown only with a pixel to spare below it.
  const int height = QFontMetrics(v.rowText->font()).lineSpacing() * std::min(lines, kMostRowTextLines) +
                     2 * (v.rowText->frameWidth() + margin) + 1;
  if (v.rowText->height() != height || v.rowText->minimumHeight() != height) v.rowText->setFixedHeight(height);
}

// The pane shows the focused row, else the first selected one, else nothing.
void CResultDetailsDlg::ShowChosenRow() {
  View& v = *view_;
  if (!v.list || !v.rowText) return;
  int chosen = -1;
  for (int i = 0; i < v.list->GetItemCount() && chosen < 0; ++i) {
    if (v.list->GetItemState(i, vlmimg::LVIS_FOCUSED)) chosen = i;
  }
  for (int i = 0; i < v.list->GetItemCount() && chosen < 0; ++i) {
    if (v.list->GetItemState(i, vlmimg::LVIS_SELECTED)) chosen = i;
  }
  const QString text = QString::fromStdString(model_.WholeText(chosen));
  if (v.rowText->toPlainText() != text) v.rowText->setPlainText(text);
}

}  // namespace vlmapi
