// The statistics page: its controls (the figures as selectable read-only text, the pie and its
// legend), the set-up when it is first shown and the counting on its timer.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/property_sheet.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmapi/statistics_page.h"
#include "vlmimg/host_app.h"
#include "vlmimg/ui_types.h"
#include "vlmimg/ux_theme.h"

namespace vlmapi {

namespace {

// Texts of the page.
constexpr plat::UINT IDS_STATISTICS_CAPTION = 64800;
constexpr plat::UINT IDS_STATISTICS_ALBUMS = 64801;
constexpr plat::UINT IDS_STATISTICS_RECORDS = 64802;
constexpr plat::UINT IDS_STATISTICS_TRACKS = 64803;
constexpr plat::UINT IDS_STATISTICS_TOTAL_TIME = 64804;
constexpr plat::UINT IDS_STATISTICS_TRACKS_PER_ALBUM = 64805;
constexpr plat::UINT IDS_STATISTICS_TIME_PER_ALBUM = 64806;
constexpr plat::UINT IDS_STATISTICS_TIME_PER_TRACK = 64807;
constexpr plat::UINT IDS_STATISTICS_SHOW_GROUP = 64808;
constexpr plat::UINT IDS_STATISTICS_WHOLE_CATALOG = 64809;
constexpr plat::UINT IDS_STATISTICS_SHARE_LEGEND = 64810;
constexpr plat::UINT IDS_STATISTICS_CATALOG_LEGEND = 64811;

// The pie's and swatches' colours as the suite stores colours (0x00BBGGRR).
constexpr vlmimg::COLORREF kStatisticsBlue = 0xFF0000;
// Magenta reads the same in both byte orders, but the blue above would come out red if taken as
// RRGGBB, so both go through ToQColor before Qt sees them.
constexpr vlmimg::COLORREF kStatisticsMagenta = 0xFF00FF;

// Layout constants of the page.
constexpr int kStatisticsMargin = 10;
constexpr int kStatisticsSpacing = 6;
constexpr int kStatisticsPieSide = 140;
constexpr int kStatisticsSwatchSide = 14;
constexpr int kStatisticsFigureChars = 12;

// QString::fromStdString reads the bytes as UTF-8, so the loaded resource texts have to be in that
// encoding.
QString StatisticsText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// The figures look like static text but can still be selected and copied.
class CNoCaretEdit : public QLineEdit {
 public:
  explicit CNoCaretEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    setFrame(false);
    setAlignment(Qt::AlignRight);
    // Tab passes over the figures, while a click still gives the focus that selecting and copying
    // by keyboard need.
    setFocusPolicy(Qt::ClickFocus);
    setMinimumWidth(fontMetrics().averageCharWidth() * kStatisticsFigureChars);
    setCursorMoveStyle(Qt::LogicalMoveStyle);
    QPalette look = palette();
    // A transparent base lets the page's background show through where an edit would normally
    // paint its own field colour.
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
  }
};

// A colour in a sunken frame, the pie's legend.
class CColorSwatchCtrl : public QWidget {
 public:
  CColorSwatchCtrl(bool blue, QWidget* parent)
      : QWidget(parent), colour_(vlmimg::ToQColor(blue ? kStatisticsBlue : kStatisticsMagenta)) {
    setFixedSize(kStatisticsSwatchSide, kStatisticsSwatchSide);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QBrush fill(colour_);
    qDrawWinPanel(&painter, rect(), palette(), true, &fill);
  }

 private:
  QColor colour_;
};

}  // namespace

// The pie: a square drawn into a picture of its own, centred in the control.
class CPieChartCtrl : public QWidget {
 public:
  explicit CPieChartCtrl(QWidget* parent) : QWidget(parent) {
    setMinimumSize(kStatisticsPieSide, kStatisticsPieSide);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  // An unchanged value returns early, so timer ticks that do not move the pie cost no repaint. A
  // new value only drops the cached picture; the drawing itself waits for the next paintEvent.
  void SetValue(std::uint32_t value) {
    if (value == value_) return;
    value_ = value;
    picture_ = QPixmap();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const int side = std::min(width(), height());
    if (side <= 0) return;
    // The square is centred along the longer side: in a control of 200 by 140 the side is 140 and
    // the picture starts at (30, 0).
    const QPoint at((width() - side) / 2, (height() - side) / 2);
    // A null picture means "draw again"; a change of side leads there just as SetValue does.
    if (picture_.width() != side) picture_ = QPixmap();
    if (picture_.isNull()) picture_ = Draw(side, at);
    QPainter(this).drawPixmap(at, picture_);
  }

 private:
  QPixmap Draw(int side, QPoint at) {
    QPixmap picture(side, side);
    QPainter painter(&picture);
    vlmimg::RECT area{at.x(), at.y(), at.x() + side, at.y() + side};
    // The theme background is asked for in the control's coordinates, so the painter is shifted to
    // bring the point "at" onto the picture's origin. With "at" at (30, 0), the control's columns
    // 30 to 169 land on the picture's columns 0 to 139.
    painter.translate(-at);
    const bool themed = vlmimg::UxIsAppThemed() &&
                        plat::SUCCEEDED(vlmimg::UxDrawThemeParentBackground(this, &painter, &area));
    // Back to the picture's own coordinates; without this the fill and the pie below would be
    // moved by "at" as well.
    painter.resetTransform();
    // A new QPixmap has undefined contents, so it needs the plain button face colour when there is
    // no theme or the theme call failed.
    if (!themed) painter.fillRect(picture.rect(), vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_BTNFACE)));
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline reaches one pixel beyond the rectangle on the right and at the bottom, so a
    // picture of side 140 gets a square of 139 to keep the whole circle inside.
    StatisticsRules::PaintPie(&painter, QRect(0, 0, side - 1, side - 1), value_);
    return picture;
  }

  std::uint32_t value_ = 0;
  QPixmap picture_;
};

// The whole circle is painted first and the share's slice laid over it. A full shape stops after
// the circle, in magenta if the share is everything and in blue otherwise, because drawPie would
// also stroke the radii. The angles are in sixteenths of a degree, as Qt takes them, so a quarter
// of the circle spans 1440.
void StatisticsRules::PaintPie(QPainter* painter, const QRect& square, std::uint32_t value) {
  const StatisticsRules::PieShape shape = StatisticsRules::ShapeOf(value);
  painter->setBrush(vlmimg::ToQColor(shape.fullShare ? kStatisticsMagenta : kStatisticsBlue));
  painter->drawEllipse(square);
  if (shape.full) return;
  painter->setBrush(vlmimg::ToQColor(kStatisticsMagenta));
  painter->drawPie(square, shape.startAngle16, shape.spanAngle16);
}

// --- The page ------------------------------------------------------------------------------------

CStatisticsPage::CStatisticsPage(plat::DWORD fieldCode, plat::DWORD flags, plat::DWORD, const char* valueText,
                                 tarvik::ICatalogDatabase* db, const plat::DWORD* subsetIds, const char* subsetCaption,
                                 plat::BOOL fullLayout)
    : CVPropertyPage(fullLayout ? IDD_STATISTICS_PAGE : IDD_STATISTICS_PAGE_COMPACT, IDS_STATISTICS_CAPTION),
      flags_(flags),
      subsetCaption_(subsetCaption ? subsetCaption : ""),
      db_(db),
      fullLayout_(fullLayout != plat::FALSE) {
  // With this flag valueText is no text but a number carried in the pointer, as InitialArgument
  // packs it, and must not be dereferenced.
  const bool byInitial = (flags & kStatisticsByInitial) != 0;
  // Worked out in both cases, but used only when byInitial is set; for a real text these are just
  // the low bits of its address.
  const auto initial = static_cast<plat::WORD>(reinterpret_cast<std::uintptr_t>(valueText) & 0xFFFF);
  counter_ = std::make_unique<CStatisticsCounter>(fieldCode, flags, byInitial || !valueText ? "" : valueText,
                                                  byInitial ? initial : 0, subsetIds);
  // A null valueText leaves the caption empty, which OnInitDialog takes as the whole catalog and
  // hides the label.
  valueCaption_ = byInitial ? InitialCaption(initial) : (valueText ? valueText : "");
}

// OnTick and OnWidgetDestroying clear timerRunning_ when they stop the timer, so it is killed here
// only if it is still running.
CStatisticsPage::~CStatisticsPage() {
  if (timerRunning_) KillTimer(kStatisticsTimerId);
}

// The counterpart of the constructor's unpacking: 0x41 becomes a pointer with the value 0x41. Pass
// it only together with kStatisticsByInitial.
const char* CStatisticsPage::InitialArgument(plat::WORD initial) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(initial));
}

std::string CStatisticsPage::InitialCaption(plat::WORD initial) {
  std::string caption;
  GetInitialGroupName(initial, &caption);
  return caption;
}

void CStatisticsPage::CreateControls() {
  QWidget* page = ControlParent();
  auto* value = AddControl<QLabel>(IDC_STATISTICS_VALUE);
  // By default a QLabel guesses whether its text is markup; a value that contains tags must appear
  // as it is written.
  value->setTextFormat(Qt::PlainText);
  QFont bold = value->font();
  bold.setBold(true);
  value->setFont(bold);

  // The figures, label beside value.
  auto* figures = new QGridLayout;
  figures->setHorizontalSpacing(kStatisticsSpacing * 2);
  figures->setVerticalSpacing(kStatisticsSpacing);
  // The order here is the order on the page, and each pair ties a label to the id under which
  // DoDataExchange later writes the figure.
  const std::pair<plat::UINT, int> rows[] = {
      {IDS_STATISTICS_ALBUMS, IDC_STATISTICS_ALBUMS},
      {IDS_STATISTICS_RECORDS, IDC_STATISTICS_RECORDS},
      {IDS_STATISTICS_TRACKS, IDC_STATISTICS_TRACKS},
      {IDS_STATISTICS_TOTAL_TIME, IDC_STATISTICS_TOTAL_TIME},
      {IDS_STATISTICS_TRACKS_PER_ALBUM, IDC_STATISTICS_TRACKS_PER_ALBUM},
      {IDS_STATISTICS_TIME_PER_ALBUM, IDC_STATISTICS_TIME_PER_ALBUM},
      {IDS_STATISTICS_TIME_PER_TRACK, IDC_STATISTICS_TIME_PER_TRACK},
  };
  int row = 0;
  for (const auto& [text, id] : rows) {
    figures->addWidget(new QLabel(StatisticsText(text), page), row, 0);
    auto* figure = new CNoCaretEdit(page);
    RegisterControl(id, figure);
    figures->addWidget(figure, row, 1);
    ++row;
  }
  // Column 2 holds nothing and takes up the spare width, which keeps the labels and figures
  // together on the left.
  figures->setColumnStretch(2, 1);

  auto* top = new QHBoxLayout;
  top->setSpacing(kStatisticsSpacing * 2);
  top->addLayout(figures, 1);
  if (fullLayout_) {
    pie_ = new CPieChartCtrl(page);
    RegisterControl(IDC_STATISTICS_PIE, pie_);
    auto* legend = new QGridLayout;
    legend->setHorizontalSpacing(kStatisticsSpacing);
    // The swatches must match PaintPie: magenta for the share's slice, blue for the rest of the
    // circle.
    auto* share = new CColorSwatchCtrl(false, page);
    auto* rest = new CColorSwatchCtrl(true, page);
    RegisterControl(IDC_STATISTICS_SHARE_SWATCH, share);
    RegisterControl(IDC_STATISTICS_CATALOG_SWATCH, rest);
    legend->addWidget(share, 0, 0);
    legend->addWidget(AddControl<QLabel>(IDC_STATISTICS_SHARE_LEGEND, StatisticsText(IDS_STATISTICS_SHARE_LEGEND)), 0, 1);
    legend->addWidget(rest, 1, 0);
    legend->addWidget(AddControl<QLabel>(IDC_STATISTICS_CATALOG_LEGEND, StatisticsText(IDS_STATISTICS_CATALOG_LEGEND)),
                      1, 1);
    legend->setColumnStretch(1, 1);
    auto* column = new QVBoxLayout;
    column->addWidget(pie_, 1);
    column->addLayout(legend);
    top->addLayout(column);
  }

  auto* group = AddControl<QGroupBox>(IDC_STATISTICS_SHOW_GROUP, StatisticsText(IDS_STATISTICS_SHOW_GROUP));
  auto* groupLayout = new QVBoxLayout(group);
  // Both buttons have the group box as parent, and Qt makes radio buttons with the same parent
  // exclude each other.
  auto* whole = new QRadioButton(StatisticsText(IDS_STATISTICS_WHOLE_CATALOG), group);
  // Created without a text, since its caption depends on the subset; OnInitDialog fills it in.
  auto* subset = new QRadioButton(group);
  RegisterControl(IDC_STATISTICS_SHOW_CATALOG, whole);
  RegisterControl(IDC_STATISTICS_SHOW_SUBSET, subset);
  groupLayout->addWidget(whole);
  groupLayout->addWidget(subset);
  OnCommandId(IDC_STATISTICS_SHOW_CATALOG, [this] { OnShowChanged(); });
  OnCommandId(IDC_STATISTICS_SHOW_SUBSET, [this] { OnShowChanged(); });

  auto* main = new QVBoxLayout(page);
  main->setContentsMargins(kStatisticsMargin, kStatisticsMargin, kStatisticsMargin, kStatisticsMargin);
  main->setSpacing(kStatisticsSpacing * 2);
  main->addWidget(value);
  main->addLayout(top);
  main->addWidget(group);
  main->addStretch(1);
}

plat::BOOL CStatisticsPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  vlmimg::CWaitCursorScope wait;
  // Must come before the first UpdatePageData, because it settles showPercentage_, which the
  // formatting of the figures reads.
  HideForNamesOnlyHost();
  // Without a subset there is nothing to choose between, and DoDataExchange shows the catalog's
  // totals whatever radio_ holds.
  if (!counter_->HasSubset()) {
    for (int id : {IDC_STATISTICS_SHOW_CATALOG, IDC_STATISTICS_SHOW_SUBSET}) EnableDlgItem(id, plat::FALSE);
    for (int id : {IDC_STATISTICS_SHOW_GROUP, IDC_STATISTICS_SHOW_CATALOG, IDC_STATISTICS_SHOW_SUBSET}) {
      ShowDlgItem(id, plat::SW_HIDE);
    }
  }
  if (!subsetCaption_.empty()) {
    // A single ampersand in a button's text marks the shortcut letter and is not shown, so a
    // caption such as Rock & Roll has to be escaped before it goes into the pattern.
    SetDlgItemText(IDC_STATISTICS_SHOW_SUBSET,
                   plat::FormatPlaceholders(plat::LoadString(IDS_STATISTICS_SUBSET),
                                            StatisticsRules::EscapeMnemonics(subsetCaption_)));
  }
  SetDlgItemText(IDC_STATISTICS_VALUE, valueCaption_);
  // Counting the whole catalog names no value: the figures move up.
  if (valueCaption_.empty()) ShowDlgItem(IDC_STATISTICS_VALUE, plat::SW_HIDE);
  // The records are listed once: a page made again (its sheet reopened) goes on where it was.
  if (!started_) counter_->Prepare(db_);
  started_ = true;
  // Shows the figures at once instead of waiting for the first tick.
  UpdatePageData(plat::FALSE);
  // No timer is started when nothing is left to count, and a SetTimer result of 0 leaves
  // timerRunning_ unset, so there is nothing to kill later.
  if (counter_->Pending() && SetTimer(kStatisticsTimerId, kStatisticsTimerPeriod) != 0) timerRunning_ = true;
  return plat::TRUE;
}

// The names-only folder sheet shows the figures alone: no pie, no legend, no share.
void CStatisticsPage::HideForNamesOnlyHost() {
  const auto* host = dynamic_cast<const CStatisticsHost*>(GetSheet());
  // A sheet that is no CStatisticsHost gives a null pointer here and keeps all its controls.
  if (!host || !host->HidesGeneralPage()) return;
  for (int id : {IDC_STATISTICS_PIE, IDC_STATISTICS_CATALOG_LEGEND, IDC_STATISTICS_SHARE_SWATCH,
                 IDC_STATISTICS_CATALOG_SWATCH, IDC_STATISTICS_VALUE, IDC_STATISTICS_SHARE_LEGEND,
                 IDC_STATISTICS_SHOW_GROUP, IDC_STATISTICS_SHOW_CATALOG, IDC_STATISTICS_SHOW_SUBSET}) {
    // The compact layout creates no pie, swatches or legend, hence the test for each control.
    if (GetDlgItem(id)) ShowDlgItem(id, plat::SW_HIDE);
  }
  showPercentage_ = false;
}

void CStatisticsPage::DoDataExchange(plat::DataExchange& dx) {
  CVPropertyPage::DoDataExchange(dx);
  // Only the radio choice travels from the controls to the page; the figures are output alone.
  if (dx.saving()) {
    radio_ = IsDlgButtonChecked(IDC_STATISTICS_SHOW_SUBSET) ? 1 : 0;
    return;
  }
  CheckDlgButton(IDC_STATISTICS_SHOW_CATALOG, radio_ == 0 ? 1 : 0);
  CheckDlgButton(IDC_STATISTICS_SHOW_SUBSET, radio_ == 1 ? 1 : 0);
  const StatisticsTotals& shown =
      radio_ == 1 && counter_->HasSubset() ? counter_->SubsetTotals() : counter_->CatalogTotals();
  const StatisticsRules::Texts texts = StatisticsRules::FormatTotals(shown, showPercentage_);
  SetDlgItemText(IDC_STATISTICS_ALBUMS, texts.albums);
  SetDlgItemText(IDC_STATISTICS_TRACKS, texts.tracks);
  SetDlgItemText(IDC_STATISTICS_TRACKS_PER_ALBUM, texts.tracksPerAlbum);
  SetDlgItemText(IDC_STATISTICS_TIME_PER_ALBUM, texts.timePerAlbum);
  SetDlgItemText(IDC_STATISTICS_TIME_PER_TRACK, texts.timePerTrack);
  SetDlgItemText(IDC_STATISTICS_TOTAL_TIME, texts.totalTime);
  SetDlgItemText(IDC_STATISTICS_RECORDS, texts.records);
  // The pie follows the same totals as the figures. The compact layout has no pie, so pie_ is
  // tested before use.
  pieValue_ = StatisticsRules::PieValue(shown);
  if (pie_) pie_->SetValue(pieValue_);
}

plat::LRESULT CStatisticsPage::WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == plat::WM_TIMER && wParam == kStatisticsTimerId) {
    OnTick();
    return 0;
  }
  return CVPropertyPage::WindowProc(message, wParam, lParam);
}

// A false result from Tick means the counting is over, and the timer stops. The figures are
// refreshed after that last tick too, so the final totals appear.
void CStatisticsPage::OnTick() {
  if (!counter_->Tick(db_) && timerRunning_) {
    KillTimer(kStatisticsTimerId);
    timerRunning_ = false;
  }
  UpdatePageData(plat::FALSE);
}

// The order matters: the first call reads the clicked button into radio_, the second shows the
// matching totals. The other way round, the buttons would be set from the old radio_ and the click
// undone.
void CStatisticsPage::OnShowChanged() {
  UpdatePageData(plat::TRUE);
  UpdatePageData(plat::FALSE);
}

void CStatisticsPage::OnWidgetDestroying() {
  // The controls go now; a tick after this would have nothing to show its figures in.
  if (timerRunning_) KillTimer(kStatisticsTimerId);
  // Cleared so that the destructor does not kill the timer again. The counter and started_ stay,
  // so a page made again can resume the count.
  timerRunning_ = false;
  // The pie belongs to the page's widget and goes with it, so the pointer must not outlive it.
  pie_ = nullptr;
  CVPropertyPage::OnWidgetDestroying();
}

}  // namespace vlmapi
