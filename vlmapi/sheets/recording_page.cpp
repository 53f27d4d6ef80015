#include "sheets/recording_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <optional>
#include <tuple>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "sheets/edited_now.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"

namespace vlmapi {

namespace {

// The nine lookup combos: control, field and label, in the order of RecordingRules::Values.
struct RecordingTextField {
  int id;
  plat::DWORD code;
  plat::UINT labelId;
};
constexpr RecordingTextField kRecordingTexts[] = {
    {IDC_REC_TOUR, kFieldTour, 54507},         {IDC_REC_STUDIO, kFieldStudio, 54502},
    {IDC_REC_VENUE, kFieldVenue, 54506},       {IDC_REC_CITY, kFieldRecordingCity, 54503},
    {IDC_REC_COUNTRY, kFieldRecordingCountry, 54504}, {IDC_REC_SOURCE, kFieldRecSource, 54508},
    {IDC_REC_QUALITY, kFieldRecQuality, 54509}, {IDC_REC_GENERATION, kFieldGeneration, 54510},
    {IDC_REC_SPARS, kFieldSpars, 54511},
};
enum RecordingTextIndex { kTourText, kStudioText, kVenueText, kCityText, kCountryText, kSourceText, kQualityText,
                          kGenerationText, kSparsText };

// The check boxes, in the order in which apply writes them (instrumental last, disc mode only).
struct RecordingFlagField {
  int id;
  plat::DWORD code;
  plat::UINT labelId;
};
constexpr RecordingFlagField kRecordingFlags[] = {
    {IDC_REC_LIVE, kFieldLive, 54505},           {IDC_REC_MONO, kFieldMono, 54516},
    {IDC_REC_INTERVIEW, kFieldInterview, 54517}, {IDC_REC_QUADRO, kFieldQuadro, 54520},
    {IDC_REC_HYBRID_QUADRO, kFieldHybridQuadro, 54521}, {IDC_REC_HIRES, kFieldHires, 54522},
    {IDC_REC_HYBRID_HIRES, kFieldHybridHires, 54523}, {IDC_REC_REMASTERED, kFieldRemastered, 54518},
    {IDC_REC_INSTRUMENTAL, kFieldInstrumental, 54519},
};
enum RecordingFlagIndex { kLiveFlag, kMonoFlag, kInterviewFlag, kQuadroFlag, kHybridQuadroFlag, kHiresFlag,
                          kHybridHiresFlag, kRemasteredFlag, kInstrumentalFlag };
static_assert(std::size(kRecordingTexts) == std::tuple_size_v<decltype(RecordingRules::Values::texts)>);
static_assert(std::size(kRecordingFlags) == std::tuple_size_v<decltype(RecordingRules::Values::flags)>);

// Labels, group captions and the spin's tips.
constexpr plat::UINT IDS_REC_DATE_LABEL = 54501;
constexpr plat::UINT IDS_REC_BPM_LABEL = 54512;
constexpr plat::UINT IDS_REC_WHERE_GROUP = 54513;
constexpr plat::UINT IDS_REC_SOUND_GROUP = 54514;
constexpr plat::UINT IDS_REC_FLAGS_GROUP = 54515;
constexpr plat::UINT IDS_REC_BPM_UP = 54524;
constexpr plat::UINT IDS_REC_BPM_DOWN = 54525;

// Layout constants of the page.
constexpr int kRecordingMargin = 10;
constexpr int kRecordingSpacing = 6;
constexpr int kRecordingColumnGap = 14;
constexpr int kRecordingFieldMinWidth = 140;
constexpr int kRecordingHybridIndent = 20;
// Longer than anything a person types: a long stored text is never cut by its box.
constexpr int kRecordingMaxChars = 1 << 20;

QString RecordingText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

QLineEdit* RecordingEditOf(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

// The up-down control beside the BPM edit: two arrow buttons, one above the other, that step the
// edit's number within the spin's range.
class RecordingBpmSpin : public QWidget {
 public:
  RecordingBpmSpin(QWidget* parent, std::function<void(int)> step) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (auto [arrow, delta, tip] : {std::tuple{Qt::UpArrow, 1, IDS_REC_BPM_UP}, std::tuple{Qt::DownArrow, -1, IDS_REC_BPM_DOWN}}) {
      auto* button = new QToolButton(this);
      button->setArrowType(arrow);
      button->setAutoRepeat(true);
      button->setFocusPolicy(Qt::NoFocus);
      button->setToolTip(RecordingText(tip));
      button->setObjectName(delta > 0 ? QStringLiteral("up") : QStringLiteral("down"));
      QObject::connect(button, &QToolButton::clicked, this, [step, delta = delta] { step(delta); });
      column->addWidget(button);
    }
  }
};

// The BPM edit steps with the arrow keys, as the spin beside it does.
class RecordingBpmKeys : public QObject {
 public:
  RecordingBpmKeys(QObject* parent, std::function<void(int)> step) : QObject(parent), step_(std::move(step)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return QObject::eventFilter(watched, event);
    step_(key == Qt::Key_Up ? 1 : -1);
    return true;
  }

 private:
  std::function<void(int)> step_;
};

}  // namespace

// --- Rules ---------------------------------------------------------------------------------------

namespace RecordingRules {

std::string BpmText(int bpm, const std::string& marker) {
  if (bpm == kBpmDiffers) return marker;
  return bpm > 0 ? std::to_string(bpm) : std::string();
}

int ReadBpm(const std::string& text, const std::string& marker) {
  if (text == marker) return kBpmDiffers;
  const std::string number = Trimmed(text);
  const bool signed_ = !number.empty() && (number[0] == '-' || number[0] == '+');
  const bool negative = signed_ && number[0] == '-';
  const std::size_t first = signed_ ? 1 : 0;
  if (first == number.size()) return 0;
  long long value = 0;
  for (std::size_t at = first; at < number.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(number[at]);
    if (!std::isdigit(c)) return 0;
    // Past the spin's top the digits no longer matter; stop before the number overflows.
    value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
  }
  if (negative) return 0;
  return static_cast<int>(std::min<long long>(value, kBpmMax));
}

bool HasContent(const Values& values, const std::string& marker) {
  auto filled = [&marker](const std::string& text) { return !text.empty() && text != marker; };
  return std::any_of(values.texts.begin(), values.texts.end(), filled) || filled(values.bpm) ||
         std::any_of(values.flags.begin(), values.flags.end(), [](int flag) { return flag == 1 || flag == 2; }) ||
         values.date != 0;
}

}  // namespace RecordingRules

// What the page read from the edit set, and holds between the exchanges.
struct CRecordingPage::Loaded {
  RecordingRules::Values values;
  int bpm = 0;
  bool read = false;
  // What the set edited when the values were read: after Previous or Next an unopened page reads
  // the new disc for its tab's mark.
  std::vector<plat::DWORD> readFor;
};

CRecordingPage::CRecordingPage(CDiscPropSheet& sheet)
    : CVPropertyPage(IDD_RECORDING_PAGE, IDS_RECORDING_CAPTION),
      sheet_(sheet),
      date_(std::make_unique<CDateComboBox>()),
      loaded_(std::make_unique<Loaded>()) {
  OnCommandId(IDC_REC_LIVE, [this] { OnLiveClicked(); });
  OnCommandId(IDC_REC_QUADRO, [this] { OnSurroundClicked(IDC_REC_QUADRO, IDC_REC_HYBRID_QUADRO); });
  OnCommandId(IDC_REC_HIRES, [this] { OnSurroundClicked(IDC_REC_HIRES, IDC_REC_HYBRID_HIRES); });
}

CRecordingPage::~CRecordingPage() = default;

// --- The page's face -----------------------------------------------------------------------------

void CRecordingPage::CreateControls() {
  QWidget* page = ControlParent();
  for (const RecordingTextField& field : kRecordingTexts) {
    auto* combo = AddControl<CLookupComboBox>(field.id, field.code);
    combo->lineEdit()->setMaxLength(kRecordingMaxChars);
  }
  QComboBox* date = date_->Create(page);
  RegisterControl(IDC_REC_DATE, date);
  // Room for its empty text ("enter a date") and a full date beside the drop button.
  const QFontMetrics dateMetrics = date->fontMetrics();
  date->setMinimumWidth(std::max(dateMetrics.horizontalAdvance(QString::fromStdString(date_->emptyText)),
                                 dateMetrics.horizontalAdvance(QStringLiteral("00/00/0000"))) +
                        date->sizeHint().height() * 3 / 2);
  auto* bpm = AddControl<QLineEdit>(IDC_REC_BPM);
  auto step = [this](int delta) { OnSpin(delta); };
  bpm->installEventFilter(new RecordingBpmKeys(bpm, step));
  RegisterControl(IDC_REC_BPM_SPIN, new RecordingBpmSpin(page, step));
  for (const RecordingFlagField& flag : kRecordingFlags) AddControl<QCheckBox>(flag.id, RecordingText(flag.labelId));

  auto label = [&](plat::UINT textId, int forId, QWidget* parent, int labelId = 0) {
    auto* text = new QLabel(RecordingText(textId), parent);
    text->setBuddy(GetDlgItem(forId));
    if (labelId) RegisterControl(labelId, text);
    return text;
  };
  auto pairGrid = [](QGroupBox* group) {
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(kRecordingSpacing);
    grid->setVerticalSpacing(kRecordingSpacing);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(1, kRecordingFieldMinWidth);
    grid->setColumnMinimumWidth(3, kRecordingFieldMinWidth);
    return grid;
  };
  // The labels of both groups share their columns' widths, so that the boxes line up.
  int labelWidths[2] = {0, 0};
  auto place = [&](QGridLayout* grid, QGroupBox* group, int row, int column, plat::UINT textId, int id,
                   int labelId = 0, int span = 1) {
    QLabel* text = label(textId, id, group, labelId);
    if (column > 0) text->setContentsMargins(kRecordingColumnGap - kRecordingSpacing, 0, 0, 0);
    labelWidths[column / 2] = std::max(labelWidths[column / 2], text->sizeHint().width());
    grid->addWidget(text, row, column);
    GetDlgItem(id)->setParent(group);
    grid->addWidget(GetDlgItem(id), row, column + 1, 1, span);
  };

  // Where and when: the date and studio, the place, and what only a live recording has.
  auto* where = new QGroupBox(RecordingText(IDS_REC_WHERE_GROUP), page);
  QGridLayout* whereGrid = pairGrid(where);
  place(whereGrid, where, 0, 0, IDS_REC_DATE_LABEL, IDC_REC_DATE);
  place(whereGrid, where, 0, 2, kRecordingTexts[kStudioText].labelId, IDC_REC_STUDIO);
  place(whereGrid, where, 1, 0, kRecordingTexts[kCityText].labelId, IDC_REC_CITY);
  place(whereGrid, where, 1, 2, kRecordingTexts[kCountryText].labelId, IDC_REC_COUNTRY);
  QWidget* live = GetDlgItem(IDC_REC_LIVE);
  live->setParent(where);
  whereGrid->addWidget(live, 2, 0, 1, 4, Qt::AlignLeft);
  place(whereGrid, where, 3, 0, kRecordingTexts[kVenueText].labelId, IDC_REC_VENUE, IDC_REC_VENUE_LABEL);
  place(whereGrid, where, 3, 2, kRecordingTexts[kTourText].labelId, IDC_REC_TOUR, IDC_REC_TOUR_LABEL);

  // The sound: where it came from, how good it is, and its beat.
  auto* sound = new QGroupBox(RecordingText(IDS_REC_SOUND_GROUP), page);
  QGridLayout* soundGrid = pairGrid(sound);
  place(soundGrid, sound, 0, 0, kRecordingTexts[kSourceText].labelId, IDC_REC_SOURCE);
  place(soundGrid, sound, 0, 2, kRecordingTexts[kQualityText].labelId, IDC_REC_QUALITY);
  place(soundGrid, sound, 1, 0, kRecordingTexts[kGenerationText].labelId, IDC_REC_GENERATION);
  place(soundGrid, sound, 1, 2, kRecordingTexts[kSparsText].labelId, IDC_REC_SPARS);
  auto* beat = new QHBoxLayout;
  beat->setSpacing(0);
  bpm->setParent(sound);
  QWidget* spin = GetDlgItem(IDC_REC_BPM_SPIN);
  spin->setParent(sound);
  const int side = bpm->sizeHint().height();
  bpm->setFixedWidth(bpm->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + side);
  spin->setFixedSize(side * 3 / 4, side);
  beat->addWidget(bpm);
  beat->addWidget(spin);
  beat->addStretch(1);
  QLabel* beatLabel = label(IDS_REC_BPM_LABEL, IDC_REC_BPM, sound);
  labelWidths[0] = std::max(labelWidths[0], beatLabel->sizeHint().width());
  soundGrid->addWidget(beatLabel, 2, 0);
  soundGrid->addLayout(beat, 2, 1);
  // And their boxes the same widths: the date asks the most.
  const int fieldWidth = std::max(kRecordingFieldMinWidth, date->minimumWidth());
  for (QGridLayout* grid : {whereGrid, soundGrid}) {
    grid->setColumnMinimumWidth(0, labelWidths[0]);
    grid->setColumnMinimumWidth(2, labelWidths[1]);
    grid->setColumnMinimumWidth(1, fieldWidth);
    grid->setColumnMinimumWidth(3, fieldWidth);
  }

  // The flags in two columns: the kind of recording, and the surround and resolution boxes, each
  // with its hybrid box under it.
  auto* flags = new QGroupBox(RecordingText(IDS_REC_FLAGS_GROUP), page);
  auto* flagGrid = new QGridLayout(flags);
  flagGrid->setHorizontalSpacing(kRecordingColumnGap);
  flagGrid->setVerticalSpacing(kRecordingSpacing);
  auto flagAt = [&](int id, int row, int column, int indent = 0) {
    QWidget* box = GetDlgItem(id);
    box->setParent(flags);
    box->setContentsMargins(indent, 0, 0, 0);
    flagGrid->addWidget(box, row, column, Qt::AlignLeft);
  };
  flagAt(IDC_REC_MONO, 0, 0);
  flagAt(IDC_REC_INTERVIEW, 1, 0);
  flagAt(IDC_REC_REMASTERED, 2, 0);
  flagAt(IDC_REC_INSTRUMENTAL, 3, 0);
  flagAt(IDC_REC_QUADRO, 0, 1);
  flagAt(IDC_REC_HYBRID_QUADRO, 1, 1, kRecordingHybridIndent);
  flagAt(IDC_REC_HIRES, 2, 1);
  flagAt(IDC_REC_HYBRID_HIRES, 3, 1, kRecordingHybridIndent);
  flagGrid->setColumnStretch(0, 1);
  flagGrid->setColumnStretch(1, 1);

  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kRecordingMargin, kRecordingMargin, kRecordingMargin, kRecordingMargin);
  outer->setSpacing(kRecordingSpacing * 2);
  outer->addWidget(where);
  outer->addWidget(sound);
  outer->addWidget(flags);
  outer->addStretch(1);

  // The marker's grey follows every text, typed or loaded.
  for (int id : {IDC_REC_TOUR, IDC_REC_STUDIO, IDC_REC_VENUE, IDC_REC_CITY, IDC_REC_COUNTRY, IDC_REC_SOURCE,
                 IDC_REC_QUALITY, IDC_REC_GENERATION, IDC_REC_SPARS, IDC_REC_BPM}) {
    if (QLineEdit* edit = RecordingEditOf(GetDlgItem(id)))
      QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] { RecolourMarker(id); });
  }
  // Top to bottom, left to right.
  const int order[] = {IDC_REC_DATE,    IDC_REC_STUDIO,  IDC_REC_CITY,     IDC_REC_COUNTRY,    IDC_REC_LIVE,
                       IDC_REC_VENUE,   IDC_REC_TOUR,    IDC_REC_SOURCE,   IDC_REC_QUALITY,    IDC_REC_GENERATION,
                       IDC_REC_SPARS,   IDC_REC_BPM,     IDC_REC_MONO,     IDC_REC_QUADRO,     IDC_REC_INTERVIEW,
                       IDC_REC_HYBRID_QUADRO, IDC_REC_REMASTERED, IDC_REC_HIRES, IDC_REC_INSTRUMENTAL,
                       IDC_REC_HYBRID_HIRES};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(GetDlgItem(order[i - 1]), GetDlgItem(order[i]));
}

void CRecordingPage::OnWidgetDestroying() {
  date_->Detach();
  CVPropertyPage::OnWidgetDestroying();
}

// --- What is edited ------------------------------------------------------------------------------

bool CRecordingPage::SingleTrack() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && set->GetSelectionCount() == 1;
}

bool CRecordingPage::DiscMode() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && set->GetSelectionCount() <= 1 && set->GetSingleTrack() < 0;
}

// --- Loading -------------------------------------------------------------------------------------

void CRecordingPage::Load() {
  Loaded& l = *loaded_;
  l = Loaded();
  l.read = true;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return;
  l.readFor = EditedNow(*set);
  RecordingRules::Values& v = l.values;
  v.date = static_cast<plat::DWORD>(set->GetInt(kFieldRecordingDate, 0, 1, nullptr));
  for (std::size_t i = 0; i < std::size(kRecordingTexts); ++i) set->GetText(&v.texts[i], kRecordingTexts[i].code, "");
  l.bpm = set->GetInt(kFieldBpm, 0, kBpmDiffers, nullptr);
  v.bpm = RecordingRules::BpmText(l.bpm, set->GetMarker());
  for (std::size_t i = 0; i < std::size(kRecordingFlags); ++i) {
    const RecordingFlagField& flag = kRecordingFlags[i];
    // The instrumental flag belongs to the lyrics page wherever tracks are selected.
    if (flag.code == kFieldInstrumental && !DiscMode()) continue;
    v.flags[i] = set->GetInt(flag.code, 0, 2, nullptr);
  }
}

plat::BOOL CRecordingPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  Load();
  hybridBeforeClear_.clear();
  const RecordingRules::Values& v = loaded_->values;
  CDiscEditSet* set = sheet_.GetEditSet();
  const std::string marker = set ? set->GetMarker() : std::string();
  for (std::size_t i = 0; i < std::size(kRecordingFlags); ++i) {
    // Three states only where the values differ; a box that differed before a move may not now.
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(kRecordingFlags[i].id)))
      box->setTristate(!SingleTrack() && v.flags[i] == 2);
  }
  EnableDlgItem(IDC_REC_HYBRID_QUADRO, v.flags[kQuadroFlag] != 0 ? plat::TRUE : plat::FALSE);
  EnableDlgItem(IDC_REC_HYBRID_HIRES, v.flags[kHiresFlag] != 0 ? plat::TRUE : plat::FALSE);
  ShowDlgItem(IDC_REC_INSTRUMENTAL, DiscMode() ? plat::SW_SHOW : plat::SW_HIDE);
  date_->SetDate(0);
  date_->titleId = IDS_RECORDING_CALENDAR;
  date_->flags = kDateNoRange;
  date_->specialText = marker;
  UpdatePageData(plat::FALSE);
  OnLiveClicked();
  for (QLineEdit* edit : GetWidget()->findChildren<QLineEdit*>()) edit->setCursorPosition(0);
  for (const RecordingTextField& field : kRecordingTexts) RecolourMarker(field.id);
  RecolourMarker(IDC_REC_BPM);
  return plat::TRUE;
}

// --- Exchange and apply --------------------------------------------------------------------------

void CRecordingPage::DoDataExchange(plat::DataExchange& dx) {
  RecordingRules::Values& v = loaded_->values;
  DDX_DateCombo(dx, IDC_REC_DATE, v.date);
  for (std::size_t i = 0; i < std::size(kRecordingTexts); ++i) plat::DDX_CBString(dx, kRecordingTexts[i].id, v.texts[i]);
  plat::DDX_Text(dx, IDC_REC_BPM, v.bpm);
  for (std::size_t i = 0; i < std::size(kRecordingFlags); ++i) {
    if (kRecordingFlags[i].code == kFieldInstrumental && !DiscMode()) continue;
    plat::DDX_Check(dx, kRecordingFlags[i].id, v.flags[i]);
  }
}

plat::BOOL CRecordingPage::OnApply() {
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  const RecordingRules::Values& v = loaded_->values;
  for (std::size_t i = 0; i < std::size(kRecordingFlags); ++i) {
    if (kRecordingFlags[i].code == kFieldInstrumental) continue;
    set->SetInt(kRecordingFlags[i].code, v.flags[i], 2);
  }
  set->SetInt(kFieldRecordingDate, static_cast<int>(v.date), 1);
  // Tour, studio, venue, city, country, source, quality, generation and SPARS, in that order.
  for (std::size_t i = 0; i < std::size(kRecordingTexts); ++i) set->SetText(kRecordingTexts[i].code, v.texts[i].c_str());
  set->SetInt(kFieldBpm, RecordingRules::ReadBpm(v.bpm, set->GetMarker()), kBpmDiffers);
  // Tracks keep their instrumental flag on the lyrics page; only the disc's is written here.
  if (DiscMode()) set->SetInt(kFieldInstrumental, v.flags[kInstrumentalFlag], 2);
  return plat::TRUE;
}

// --- Content -------------------------------------------------------------------------------------

RecordingRules::Values CRecordingPage::ShownValues() const {
  RecordingRules::Values shown;
  for (std::size_t i = 0; i < std::size(kRecordingTexts); ++i) shown.texts[i] = GetDlgItemText(kRecordingTexts[i].id);
  shown.bpm = GetDlgItemText(IDC_REC_BPM);
  for (std::size_t i = 0; i < std::size(kRecordingFlags); ++i) {
    const bool hidden = kRecordingFlags[i].code == kFieldInstrumental && !DiscMode();
    shown.flags[i] = hidden ? 0 : IsDlgButtonChecked(kRecordingFlags[i].id);
  }
  // A date as typed counts once it reads as one; the special text (the dates differ) counts too.
  const std::optional<plat::DWORD> typed = DateComboRules::CommitValue(GetDlgItemText(IDC_REC_DATE), date_->flags,
                                                                       date_->specialText, date_->emptyText);
  shown.date = typed ? *typed : date_->value;
  return shown;
}

plat::BOOL CRecordingPage::HasContent() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::FALSE;
  // Before the page is made the tab still tells what the records hold.
  if (!IsCreated() && (!loaded_->read || loaded_->readFor != EditedNow(*set))) Load();
  const RecordingRules::Values values = IsCreated() ? ShownValues() : loaded_->values;
  return RecordingRules::HasContent(values, set->GetMarker()) ? plat::TRUE : plat::FALSE;
}

// --- Dependencies between the boxes --------------------------------------------------------------

void CRecordingPage::OnLiveClicked() {
  // The venue and the tour belong to a live recording; with lives and studio takes mixed they
  // stay open.
  const plat::BOOL live = IsDlgButtonChecked(IDC_REC_LIVE) != plat::BST_UNCHECKED ? plat::TRUE : plat::FALSE;
  for (int id : {IDC_REC_VENUE, IDC_REC_TOUR, IDC_REC_VENUE_LABEL, IDC_REC_TOUR_LABEL}) EnableDlgItem(id, live);
}

void CRecordingPage::OnSurroundClicked(int boxId, int hybridId) {
  const plat::UINT state = IsDlgButtonChecked(boxId);
  if (state == plat::BST_INDETERMINATE) {
    // Back at "values differ": each record keeps its own flags, the hybrid one among them, so
    // the hybrid box shows again what it showed before.
    if (const auto saved = hybridBeforeClear_.find(hybridId); saved != hybridBeforeClear_.end()) {
      CheckDlgButton(hybridId, static_cast<plat::UINT>(saved->second));
      hybridBeforeClear_.erase(saved);
    }
    EnableDlgItem(hybridId, plat::TRUE);
    return;
  }
  const bool on = state == plat::BST_CHECKED;
  // A hybrid disc is first of all a surround (or high-resolution) one.
  if (!on) {
    hybridBeforeClear_.insert_or_assign(hybridId, static_cast<int>(IsDlgButtonChecked(hybridId)));
    CheckDlgButton(hybridId, plat::BST_UNCHECKED);
  }
  EnableDlgItem(hybridId, on ? plat::TRUE : plat::FALSE);
}

void CRecordingPage::OnSpin(int steps) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  const std::string marker = set ? set->GetMarker() : std::string();
  int value = RecordingRules::ReadBpm(GetDlgItemText(IDC_REC_BPM), marker);
  if (value == kBpmDiffers) value = 0;
  value = std::clamp(value + steps, 0, kBpmMax);
  SetDlgItemText(IDC_REC_BPM, std::to_string(value));
}

// --- The marker's colour -------------------------------------------------------------------------

plat::BOOL CRecordingPage::OnFieldChanged(QWidget*, plat::UINT) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetSelectionCount() > 1 || set->GetRecordCount() > 1) ? plat::TRUE : plat::FALSE;
}

void CRecordingPage::RecolourMarker(int id) {
  QLineEdit* edit = RecordingEditOf(GetDlgItem(id));
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!edit || !set || !GetWidget()) return;
  // From the page's colours, not the box's own, which may be grey from before.
  QPalette palette = GetWidget()->palette();
  if (!SingleTrack() && edit->text().toStdString() == set->GetMarker()) {
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, grey);
    palette.setColor(QPalette::Inactive, QPalette::Text, grey);
  }
  edit->setPalette(palette);
}

}  // namespace vlmapi
