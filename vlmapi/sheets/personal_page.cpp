/*
 * Moves one set of values between the sheet's edit set and a page of boxes. Load fills Values from
 * the edit set, the data exchange carries Values to the boxes and back, and OnApply writes them to
 * the edit set once ValidateOnSave has let them pass. The rating goes round the exchange, through
 * ShowRating and WriteRating. Controls holds companion objects that exist before their Qt widgets
 * and are detached before those go. The numbering command only puts a text into the number box, so
 * the record gets it with the next apply.
 */
#include "sheets/personal_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <type_traits>

#include "plat/resources/menu.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "sheets/personal_rules.h"
#include "sheets/track_general_page.h"
#include "vlmapi/catalog_numbering.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_entry_model.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/rating_combo_box.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/step_arrows.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/date_format.h"
#include "vlmimg/image_button.h"

namespace vlmapi {

namespace {

using PersonalRules::TypedPrice;
using PersonalRules::TypedQuantity;

// The tab's caption, the labels of the boxes, the lending group's caption and the numbering
// button's tip.
constexpr plat::UINT IDS_PERSONAL_TAB = 55700;
constexpr plat::UINT IDS_PERSONAL_LENDING = 55716;
constexpr plat::UINT IDS_PERSONAL_NUMBERING_TIP = 55717;
// The calendars' titles.
constexpr plat::UINT IDS_DATE_ADDED_CALENDAR = 5729;
constexpr plat::UINT IDS_DATE_CHANGED_CALENDAR = 6185;
constexpr plat::UINT IDS_RETURNED_CALENDAR = 6932;
constexpr plat::UINT IDS_LENT_OUT_CALENDAR = 6933;
// The numbering button's built-in image pair.
constexpr int kNumberingImage = 3;
// Numbering of the first record alone: keep a number it has, the lowest free counter, the record
// given open, nothing saved, the number handed back as text.
constexpr plat::UINT kNumberingFlags =
    kNumberKeepExisting | kNumberLowestFree | kNumberReferences | kNumberNoSave | kNumberPreview;

// Layout constants of the page.
constexpr int kPageMargin = 10;
constexpr int kRowSpacing = 6;
constexpr int kColumnGap = 14;  // between the left and the right field of a row
constexpr int kFieldMinWidth = 150;
// Longer than any text a person types: a long stored value is never cut by its box.
constexpr int kMaxFieldChars = 1 << 20;

// The boxes whose text turns grey when it is the marker (the date boxes grey it themselves).
constexpr int kMarkerBoxes[] = {IDC_PERSONAL_LOCATION, IDC_PERSONAL_QUANTITY,  IDC_PERSONAL_GENRE,
                                IDC_PERSONAL_GENRE2,   IDC_PERSONAL_NUMBER,    IDC_PERSONAL_PRICE,
                                IDC_PERSONAL_STATUS,   IDC_PERSONAL_ORIGPRICE, IDC_PERSONAL_STORE,
                                IDC_PERSONAL_BORROWER, IDC_PERSONAL_CONDITION};

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// A genre box that fills its list before the list shows, so the list opens with its values.
class PersonalGenreBox : public QComboBox {
 public:
  // The owner is kept as a bare pointer and used each time the list opens, so the companion in
  // Controls has to live as long as this box can still drop down.
  PersonalGenreBox(CGenreComboBox* owner, QWidget* parent) : QComboBox(parent), owner_(owner) {}
  void showPopup() override {
    owner_->FillOnce();
    QComboBox::showPopup();
  }

 private:
  CGenreComboBox* owner_;
};

// The arrows beside the quantity box, with the count they stand at.
class PersonalQuantitySpin : public CStepArrows {
 public:
  using CStepArrows::CStepArrows;
  // Set from the loaded quantity in OnInitDialog and by each StepQuantity. Typing in the box does
  // not move it, so it may lag behind the text until the next step.
  int position = 0;  // 0 to kMaxQuantity
};

// The arrow keys in the quantity box step the count, as the spin beside it does.
class PersonalQuantityKeys : public QObject {
 public:
  // The parent is the edit box being watched, so Qt deletes the filter together with the box and
  // nobody else has to own it.
  PersonalQuantityKeys(QObject* parent, std::function<void(int)> step) : QObject(parent), step_(std::move(step)) {}

 protected:
  // Returning true swallows Up and Down, so the line edit never acts on them itself; other keys
  // and events pass on. The cast to QKeyEvent is valid only because the event type was tested
  // first.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    step_(key == Qt::Key_Up ? 1 : -1);
    return true;
  }

 private:
  std::function<void(int)> step_;
};

}  // namespace

// --- The genre box ----------------------------------------------------------------------------

CGenreComboBox::CGenreComboBox(ILookupValueProvider* provider) : provider_(provider) {}

QComboBox* CGenreComboBox::Create(QWidget* parent) {
  auto* combo = new PersonalGenreBox(this, parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  Attach(combo);
  return combo;
}

plat::BOOL CGenreComboBox::FillOnce() {
  QComboBox* combo = Combo();
  // Without a box or a provider the bit stays clear, so a later call can still fill the list. Once
  // the bit is set each further call returns at once and adds no duplicates.
  if ((flags & kFilledBit) || !combo || !provider_) return plat::FALSE;
  // Set before the provider is asked: a fill that adds nothing, or fails, is not tried again each
  // time the list opens.
  flags |= kFilledBit;
  // The list must not take the typed text with it.
  const QString typed = combo->currentText();
  CComboValueSink sink(combo);
  int total = -1;
  int added = -1;
  const int count = provider_->FillLookupValues(&sink, kFieldGenre, nullptr, &total, &added);
  combo->setEditText(typed);
  // Only the provider's return value decides the answer; total and added are passed because the
  // call takes them and are not read afterwards.
  changed_ = count > 0;
  return changed_ ? plat::TRUE : plat::FALSE;
}

// Asking clears the mark, which is why it is mutable in a const method. After a fill that added
// genres the first call answers TRUE and the second FALSE.
plat::BOOL CGenreComboBox::HasItemsChanged() const {
  const bool changed = changed_;
  changed_ = false;
  return changed ? plat::TRUE : plat::FALSE;
}

// --- The page ---------------------------------------------------------------------------------

struct CPersonalPage::Controls {
  explicit Controls(ILookupValueProvider* provider) : genre(provider), genre2(provider) {}
  CDateComboBox dateAdded;
  CDateComboBox dateChanged;
  CDateComboBox returned;
  CDateComboBox lentOut;
  CRatingComboBox rating;
  CGenreComboBox genre;
  CGenreComboBox genre2;
  vlmimg::CAutoComboBox location;
  vlmimg::CAutoComboBox status;
  vlmimg::CAutoComboBox condition;
  vlmimg::CImageButton numbering;
  // The spin belongs to its Qt parent and is deleted with it; the QPointer then turns null by
  // itself, which StepQuantity and OnInitDialog test for. The members above need an explicit
  // Detach instead.
  QPointer<PersonalQuantitySpin> spin;
};

// What the page shows, as the data exchange moves it.
struct CPersonalPage::Values {
  std::string genre, genre2, number, price, origPrice, store, location, status, condition, borrower, quantity;
  std::time_t dateAdded = 0;
  std::time_t dateChanged = 0;
  plat::DWORD returned = 0;
  plat::DWORD lentOut = 0;
  int quantitySpin = 0;
  int rating = 0;  // the common rating, -1 where the records differ
  std::time_t ratingDate = 0;

  // Reads the edit set alone and touches no widget, so HasContent can run it on a temporary before
  // the page has been created.
  void Load(const CDiscEditSet& set) {
    auto text = [&set](plat::DWORD code) {
      std::string out;
      return set.GetText(&out, code, "");
    };
    genre2 = text(kFieldSecondGenre);
    genre = text(kFieldGenre);
    number = text(kFieldCatalogNumber);
    store = text(kFieldStore);
    location = text(kFieldLocation);
    status = text(kFieldStatus);
    condition = text(kFieldCondition);
    borrower = text(kFieldBorrower);
    dateAdded = PersonalRules::DateAddedShown(set, kFieldDateAdded);
    dateChanged = PersonalRules::DateAddedShown(set, kFieldDateChanged);
    returned = static_cast<plat::DWORD>(set.GetInt(kFieldReturned, 0, 1, nullptr));
    lentOut = static_cast<plat::DWORD>(set.GetInt(kFieldLentOut, 0, 1, nullptr));
    price = PersonalRules::PriceText(set.GetInt(kFieldPrice, 0, -1, nullptr), set.GetMarker());
    origPrice = PersonalRules::PriceText(set.GetInt(kFieldOrigPrice, 0, -1, nullptr), set.GetMarker());
    // The stored number is the count minus one, so 2 means three copies and -1 would mean none.
    // The fallback passed is therefore -2, where the prices use -1. Text and spin come from the
    // same reading and start in step.
    const PersonalRules::QuantityShown shown =
        PersonalRules::QuantityFor(set.GetInt(kFieldQuantity, 0, -2, nullptr), set.GetMarker());
    quantity = shown.text;
    quantitySpin = shown.spin;
    rating = set.GetInt(kFieldRating, 0, -1, nullptr);
    ratingDate = vlmimg::TimeOfSecondsField(static_cast<std::int32_t>(set.GetInt(kFieldRatingDate, 0, 0, nullptr)));
  }
};

// The sheet itself serves as the lookup provider of both genre boxes. Controls and Values are made
// here, long before any widget, so the other methods can use both pointers without testing them.
CPersonalPage::CPersonalPage(CDiscPropSheet& sheet)
    : CVPropertyPage(IDD_PERSONAL_PAGE, IDS_PERSONAL_TAB),
      sheet_(sheet),
      controls_(std::make_unique<Controls>(&sheet)),
      values_(std::make_unique<Values>()) {
  OnCommandId(IDC_PERSONAL_NUMBERING, [this] { ShowNumberingMenu(); });
}

CPersonalPage::~CPersonalPage() = default;

// Either count is enough: one record with three selected tracks gives 1 and 3 and counts as
// several. Without an edit set the answer is false.
bool CPersonalPage::Several() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetRecordCount() > 1 || set->GetSelectionCount() > 1);
}

// --- The page's face ----------------------------------------------------------------------------

void CPersonalPage::CreateControls() {
  QWidget* parent = ControlParent();
  Controls& c = *controls_;
  auto edit = [&](int id) {
    auto* line = AddControl<QLineEdit>(id);
    line->setMaxLength(kMaxFieldChars);
    return line;
  };
  auto lookup = [&](int id, plat::DWORD code) {
    auto* combo = AddControl<CLookupComboBox>(id, code);
    combo->Edit()->setMaxLength(kMaxFieldChars);
  };
  // The page makes these boxes and the companion only attaches to them, unlike the genre boxes,
  // which the companion has to create so that they fill on opening. NoInsert keeps Enter from
  // adding the typed text to the list.
  auto listCombo = [&](int id, vlmimg::CAutoComboBox& companion) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setMaxLength(kMaxFieldChars);
    RegisterControl(id, combo);
    companion.Attach(combo);
  };
  auto genre = [&](int id, CGenreComboBox& companion) {
    QComboBox* combo = companion.Create(parent);
    combo->lineEdit()->setMaxLength(kMaxFieldChars);
    RegisterControl(id, combo);
  };
  genre(IDC_PERSONAL_GENRE, c.genre);
  genre(IDC_PERSONAL_GENRE2, c.genre2);
  edit(IDC_PERSONAL_NUMBER);
  auto* numbering = AddControl<QPushButton>(IDC_PERSONAL_NUMBERING);
  // A push button in a dialog is otherwise auto-default, and Enter pressed in a field could open
  // the numbering menu.
  numbering->setAutoDefault(false);
  numbering->setToolTip(Text(IDS_PERSONAL_NUMBERING_TIP));
  c.numbering.SetImage(kNumberingImage);
  c.numbering.Attach(numbering);
  edit(IDC_PERSONAL_PRICE);
  edit(IDC_PERSONAL_ORIGPRICE);
  lookup(IDC_PERSONAL_STORE, kFieldStore);
  listCombo(IDC_PERSONAL_LOCATION, c.location);
  listCombo(IDC_PERSONAL_STATUS, c.status);
  listCombo(IDC_PERSONAL_CONDITION, c.condition);
  lookup(IDC_PERSONAL_BORROWER, kFieldBorrower);
  QLineEdit* quantity = edit(IDC_PERSONAL_QUANTITY);
  quantity->installEventFilter(new PersonalQuantityKeys(quantity, [this](int delta) { StepQuantity(delta); }));
  c.spin = new PersonalQuantitySpin(parent);
  c.spin->onStep = [this](int delta) { StepQuantity(delta); };
  RegisterControl(IDC_PERSONAL_QUANTITY_SPIN, c.spin);
  RegisterControl(IDC_PERSONAL_DATE_ADDED, c.dateAdded.Create(parent));
  RegisterControl(IDC_PERSONAL_DATE_CHANGED, c.dateChanged.Create(parent));
  RegisterControl(IDC_PERSONAL_LENT_OUT, c.lentOut.Create(parent));
  RegisterControl(IDC_PERSONAL_RETURNED, c.returned.Create(parent));
  auto* rating = new QComboBox(parent);
  c.rating.Attach(rating);
  RegisterControl(IDC_PERSONAL_RATING, rating);
  auto* ratingDate = AddControl<QLabel>(IDC_PERSONAL_RATING_DATE);
  ratingDate->setTextFormat(Qt::PlainText);
  // The marker's colour follows every text, typed or loaded.
  for (int id : kMarkerBoxes) {
    if (QLineEdit* line = TextEditOf(id))
      QObject::connect(line, &QLineEdit::textChanged, line, [this, id] { RecolourMarker(id); });
  }
  // Comes last because the layout looks up every control by its id, so each one must have been
  // registered by then.
  BuildLayout();
}

void CPersonalPage::BuildLayout() {
  QWidget* page = ControlParent();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  outer->setSpacing(kRowSpacing * 2);
  auto label = [&](plat::UINT textId, int forId) {
    auto* text = new QLabel(Text(textId), page);
    text->setBuddy(GetDlgItem(forId));
    return text;
  };
  // A box with a small button or spin at its right edge, as one field.
  auto withButton = [&](int fieldId, QWidget* button) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(GetDlgItem(fieldId), 1);
    row->addWidget(button);
    return row;
  };
  // The numbering button is made a square as high as the number box, so that the two line up as
  // one field. The same measure widens the rating box further down.
  const int side = GetDlgItem(IDC_PERSONAL_NUMBER)->sizeHint().height();
  GetDlgItem(IDC_PERSONAL_NUMBERING)->setFixedSize(side, side);

  // Rows of two label and field pairs.
  auto pairs = [&](QGridLayout* grid, int row, plat::UINT leftText, int leftId, plat::UINT rightText, int rightId) {
    grid->addWidget(label(leftText, leftId), row, 0);
    if (leftId == IDC_PERSONAL_NUMBER)
      grid->addLayout(withButton(leftId, GetDlgItem(IDC_PERSONAL_NUMBERING)), row, 1);
    else
      grid->addWidget(GetDlgItem(leftId), row, 1);
    // A right id of 0 makes a row with one pair only and leaves columns 2 and 3 empty.
    if (!rightId) return;
    QLabel* right = label(rightText, rightId);
    // The grid already puts kRowSpacing between columns, so the label adds only the rest: 14 - 6 =
    // 8 pixels of margin, and 8 + 6 gives the full kColumnGap.
    right->setContentsMargins(kColumnGap - kRowSpacing, 0, 0, 0);
    grid->addWidget(right, row, 2);
    if (rightId == IDC_PERSONAL_QUANTITY)
      grid->addLayout(withButton(rightId, GetDlgItem(IDC_PERSONAL_QUANTITY_SPIN)), row, 3);
    else
      grid->addWidget(GetDlgItem(rightId), row, 3);
  };
  auto newGrid = [] {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kRowSpacing);
    grid->setVerticalSpacing(kRowSpacing);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnMinimumWidth(1, kFieldMinWidth);
    grid->setColumnMinimumWidth(3, kFieldMinWidth);
    return grid;
  };
  QGridLayout* main = newGrid();
  pairs(main, 0, 55701, IDC_PERSONAL_GENRE, 55702, IDC_PERSONAL_GENRE2);
  pairs(main, 1, 55703, IDC_PERSONAL_NUMBER, 55704, IDC_PERSONAL_STATUS);
  pairs(main, 2, 55705, IDC_PERSONAL_PRICE, 55706, IDC_PERSONAL_ORIGPRICE);
  pairs(main, 3, 55707, IDC_PERSONAL_STORE, 55708, IDC_PERSONAL_CONDITION);
  pairs(main, 4, 55709, IDC_PERSONAL_LOCATION, 55710, IDC_PERSONAL_QUANTITY);
  pairs(main, 5, 55711, IDC_PERSONAL_DATE_ADDED, 55712, IDC_PERSONAL_DATE_CHANGED);
  // The rating and the date of its last change share a row.
  main->addWidget(label(55713, IDC_PERSONAL_RATING), 6, 0);
  auto* ratingRow = new QHBoxLayout;
  QWidget* rating = GetDlgItem(IDC_PERSONAL_RATING);
  int itemWidth = 0;
  controls_->rating.MeasureItem(0, &itemWidth, nullptr);
  // The width of a rating item comes from the companion that measures it, plus one and a half
  // times the button side: with a side of 24, the box is at least 36 pixels wider than the item.
  rating->setMinimumWidth(itemWidth + side + side / 2);
  ratingRow->addWidget(rating);
  ratingRow->addSpacing(kColumnGap);
  ratingRow->addWidget(GetDlgItem(IDC_PERSONAL_RATING_DATE), 1);
  main->addLayout(ratingRow, 6, 1, 1, 3);
  outer->addLayout(main);

  auto* lending = new QGroupBox(Text(IDS_PERSONAL_LENDING), page);
  QGridLayout* lent = newGrid();
  lending->setLayout(lent);
  lent->addWidget(label(55714, IDC_PERSONAL_BORROWER), 0, 0);
  lent->addWidget(GetDlgItem(IDC_PERSONAL_BORROWER), 0, 1, 1, 3);
  pairs(lent, 1, 55715, IDC_PERSONAL_LENT_OUT, 55719, IDC_PERSONAL_RETURNED);
  outer->addWidget(lending);
  outer->addStretch(1);
}

// The companions live in Controls and outlast the widgets, so each must let go of its box while
// that box still exists, before the base class goes on. A new companion in Controls needs its
// Detach here. The store and borrower boxes are widgets themselves and have none.
void CPersonalPage::OnWidgetDestroying() {
  Controls& c = *controls_;
  for (CDateComboBox* date : {&c.dateAdded, &c.dateChanged, &c.returned, &c.lentOut}) date->Detach();
  vlmimg::CAutoComboBox* combos[] = {&c.rating, &c.genre, &c.genre2, &c.location, &c.status, &c.condition};
  for (vlmimg::CAutoComboBox* combo : combos) combo->Detach();
  c.numbering.Detach();
  CVPropertyPage::OnWidgetDestroying();
}

// --- Loading ------------------------------------------------------------------------------------

plat::BOOL CPersonalPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  // The order matters from here on. Values must be read before anything shows them, the rating
  // items must exist before ShowRating selects one, and the lists are filled before the exchange
  // sets the texts, because adding items to a combo box can change its text.
  ReadValues();
  SetUpListsOnce();
  ShowRating();
  UpdatePageData(plat::FALSE);
  // Gives the first step a starting point when the box holds no readable count, such as the
  // marker.
  if (controls_->spin) controls_->spin->position = values_->quantitySpin;
  // The date of the last change is kept by the catalog, not typed.
  EnableDlgItem(IDC_PERSONAL_DATE_CHANGED, plat::FALSE);
  for (int id : kMarkerBoxes) {
    // Leaves the beginning of a long text in view; after a text is set the cursor stands at its
    // end.
    if (QLineEdit* line = TextEditOf(id)) line->setCursorPosition(0);
    // Called directly as well as through textChanged, since that signal stays silent when the
    // loaded text equals what the box already held.
    RecolourMarker(id);
  }
  // Filling the boxes above can raise the same change signals as typing, so the modified state is
  // cleared last; otherwise a page just opened could count as edited.
  SetModified(plat::FALSE);
  return plat::TRUE;
}

// Values are reset first, so nothing from an earlier load stays behind, and without an edit set
// the page shows its empty defaults.
void CPersonalPage::ReadValues() {
  *values_ = Values();
  if (const CDiscEditSet* set = sheet_.GetEditSet()) values_->Load(*set);
}

void CPersonalPage::SetUpListsOnce() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  // Without an edit set the method leaves before listsFilled_ is set, so a later call can still do
  // the work. After one complete run it does nothing, which keeps the lists from being added
  // twice.
  if (listsFilled_ || !set) return;
  Controls& c = *controls_;
  const std::pair<CDateComboBox*, plat::UINT> dates[] = {{&c.dateAdded, IDS_DATE_ADDED_CALENDAR},
                                                         {&c.dateChanged, IDS_DATE_CHANGED_CALENDAR},
                                                         {&c.returned, IDS_RETURNED_CALENDAR},
                                                         {&c.lentOut, IDS_LENT_OUT_CALENDAR}};
  for (auto [date, title] : dates) {
    date->flags = kDateNoRange | kDateFullDate | kDateShowToday;
    date->titleText.clear();
    date->titleId = title;
    // The date boxes treat the marker as their special text; HasContent hands the same text to
    // CommitValue, so both read a date box alike.
    date->specialText = set->GetMarker();
  }
  c.rating.FillRatings();
  const std::pair<int, plat::DWORD> lists[] = {{IDC_PERSONAL_LOCATION, kFieldLocation},
                                               {IDC_PERSONAL_STATUS, kFieldStatus},
                                               {IDC_PERSONAL_CONDITION, kFieldCondition}};
  for (auto [id, code] : lists) {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id));
    if (!combo) continue;
    CComboValueSink sink(combo);
    sheet_.FillLookupValuesNow(&sink, code);
  }
  // The store and borrower boxes fill themselves from the catalog when they are first used.
  listsFilled_ = true;
}

void CPersonalPage::ShowRating() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PERSONAL_RATING));
  const Values& v = *values_;
  // Remembered as well as shown: WriteRating passes it on beside the item selected at apply time,
  // so that a new choice can be told from the one loaded.
  loadedRatingItem_ = TrackGeneralRules::RatingItem(v.rating);
  // An item beyond the end of the list selects nothing instead. This also covers a list that has
  // not been filled, where count() is 0.
  if (combo) combo->setCurrentIndex(loadedRatingItem_ < combo->count() ? loadedRatingItem_ : -1);
  std::string when;
  // A date is shown only for a rating above zero. With -1, where the records differ, or 0, the
  // label is emptied even if a rating date is stored.
  if (v.rating > 0 && v.ratingDate != 0) {
    char date[64] = {};
    vlmimg::FormatTimeAsDate(v.ratingDate, date, sizeof date);
    when = plat::FormatPlaceholders(plat::LoadString(IDS_RATED_ON), date);
  }
  SetDlgItemText(IDC_PERSONAL_RATING_DATE, when);
}

// --- Data exchange and apply --------------------------------------------------------------------

void CPersonalPage::DoDataExchange(plat::DataExchange& dx) {
  // One list serves both directions: on loading it fills the boxes from Values, on saving it fills
  // Values from the boxes. A new text or date field needs a line here, one in Load and, if it can
  // be edited, one in OnApply.
  Values& v = *values_;
  plat::DDX_Text(dx, IDC_PERSONAL_GENRE2, v.genre2);
  plat::DDX_Text(dx, IDC_PERSONAL_GENRE, v.genre);
  plat::DDX_Text(dx, IDC_PERSONAL_PRICE, v.price);
  plat::DDX_Text(dx, IDC_PERSONAL_ORIGPRICE, v.origPrice);
  plat::DDX_Text(dx, IDC_PERSONAL_NUMBER, v.number);
  plat::DDX_Text(dx, IDC_PERSONAL_QUANTITY, v.quantity);
  plat::DDX_Text(dx, IDC_PERSONAL_STORE, v.store);
  plat::DDX_Text(dx, IDC_PERSONAL_LOCATION, v.location);
  plat::DDX_Text(dx, IDC_PERSONAL_STATUS, v.status);
  plat::DDX_Text(dx, IDC_PERSONAL_CONDITION, v.condition);
  plat::DDX_Text(dx, IDC_PERSONAL_BORROWER, v.borrower);
  DDX_DateComboTime(dx, IDC_PERSONAL_DATE_ADDED, v.dateAdded);
  DDX_DateComboTime(dx, IDC_PERSONAL_DATE_CHANGED, v.dateChanged);
  DDX_DateCombo(dx, IDC_PERSONAL_RETURNED, v.returned);
  DDX_DateCombo(dx, IDC_PERSONAL_LENT_OUT, v.lentOut);
  // The check runs after all fields have been read, because it judges Values and not the boxes;
  // placed earlier, it would test the previous contents.
  if (dx.saving()) ValidateOnSave(dx);
}

void CPersonalPage::ValidateOnSave(plat::DataExchange& dx) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  const std::string marker = set ? set->GetMarker() : std::string();
  const Values& v = *values_;
  // A date the seconds field cannot hold is refused, never stored as another date.
  if (!PersonalRules::StoredDate(v.dateAdded)) {
    dx.PrepareControl(IDC_PERSONAL_DATE_ADDED);
    dx.Fail(plat::LoadString(IDS_DATE_OUTSIDE_SECONDS));
  }
  if (PersonalRules::ReadQuantity(v.quantity, marker, Several()).kind == TypedQuantity::Kind::kRefused) {
    dx.PrepareControl(IDC_PERSONAL_QUANTITY);
    dx.Fail(plat::LoadString(IDS_QUANTITY_INVALID));
  }
  // OnApply takes the decimal point from the same place. Both must agree, or a price accepted here
  // could be read differently when it is stored.
  const std::string decimalPoint = QLocale().decimalPoint().toStdString();
  for (auto [id, text] : {std::pair{IDC_PERSONAL_PRICE, &v.price}, std::pair{IDC_PERSONAL_ORIGPRICE, &v.origPrice}}) {
    if (PersonalRules::ReadPrice(*text, marker, decimalPoint).kind != TypedPrice::Kind::kRefused) continue;
    dx.PrepareControl(id);
    dx.Fail(plat::LoadString(IDS_PRICE_INVALID));
  }
}

plat::BOOL CPersonalPage::OnApply() {
  // A page that was never created has no boxes to read and nothing the user could have changed, so
  // it counts as applied.
  if (!IsCreated()) return plat::TRUE;
  // This both reads the boxes and validates them. When it fails, the method leaves before the
  // first SetText, so no field of a refused page reaches the edit set.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  const Values& v = *values_;
  for (auto [code, text] : {std::pair{kFieldGenre, &v.genre}, {kFieldSecondGenre, &v.genre2}, {kFieldStatus, &v.status},
                            {kFieldCondition, &v.condition}, {kFieldLocation, &v.location}, {kFieldStore, &v.store},
                            {kFieldBorrower, &v.borrower}})
    set->SetText(code, text->c_str());
  const std::string decimalPoint = QLocale().decimalPoint().toStdString();
  for (auto [code, text] : {std::pair{kFieldPrice, &v.price}, std::pair{kFieldOrigPrice, &v.origPrice}}) {
    const TypedPrice price = PersonalRules::ReadPrice(*text, set->GetMarker(), decimalPoint);
    // Only a text read as a value is written, in hundredths: 12.50 is 1250. A text of another kind
    // leaves the stored price alone, so records with different prices keep their own.
    if (price.kind == TypedPrice::Kind::kValue) set->SetInt(code, price.hundredths, -1);
  }
  set->SetText(kFieldCatalogNumber, v.number.c_str());
  // StoredDate gives no value for a date that does not fit the seconds field; the validation has
  // already refused such a date. The date of the last change has no line here because the page
  // only shows it.
  if (const std::optional<int> added = PersonalRules::StoredDate(v.dateAdded)) set->SetInt(kFieldDateAdded, *added, -1);
  set->SetInt(kFieldReturned, static_cast<int>(v.returned), 1);
  set->SetInt(kFieldLentOut, static_cast<int>(v.lentOut), 1);
  WriteRating();
  const TypedQuantity quantity = PersonalRules::ReadQuantity(v.quantity, set->GetMarker(), Several());
  // Three copies are stored as 2. The last argument is -2, as in Load, because -1 is what a count
  // of zero would be stored as.
  if (quantity.kind == TypedQuantity::Kind::kCount) set->SetInt(kFieldQuantity, quantity.count - 1, -2);
  return plat::TRUE;
}

// Relies on OnApply having found an edit set, since the pointer is not tested again here.
void CPersonalPage::WriteRating() {
  CDiscEditSet* set = sheet_.GetEditSet();
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PERSONAL_RATING));
  if (!combo) return;
  // The rating is read afresh from the edit set, not from Values, and compared along with the
  // selected and the loaded item. An empty answer leaves the rating and its date both as they are.
  const std::optional<PersonalRules::RatingWrite> write = PersonalRules::RatingToWrite(
      combo->currentIndex(), loadedRatingItem_, set->GetInt(kFieldRating, 0, -1, nullptr), std::time(nullptr));
  if (!write) return;
  // The date goes first: the live rating report of the commit reads it beside the rating.
  set->SetInt(kFieldRatingDate, write->date, -1);
  set->SetInt(kFieldRating, write->rating, -1);
}

// --- The quantity's spin ------------------------------------------------------------------------

void CPersonalPage::StepQuantity(int delta) {
  PersonalQuantitySpin* spin = controls_->spin;
  if (!spin) return;
  // From the typed count when there is one, else from where the spin stands.
  const TypedQuantity typed = PersonalRules::ReadQuantity(GetDlgItemText(IDC_PERSONAL_QUANTITY), std::string(), false);
  // The typed text wins: with 4 in the box and the spin at 0, Up gives 5. With a text that is no
  // count and the spin at 2, Down gives 1.
  const int from = typed.kind == TypedQuantity::Kind::kCount ? typed.count : spin->position;
  // Clamping keeps the count in range, so Down at 0 stays at 0 and Up at the maximum stays there.
  // Storing the result makes the next step start from it.
  spin->position = std::clamp(from + delta, 0, PersonalRules::kMaxQuantity);
  SetDlgItemText(IDC_PERSONAL_QUANTITY, std::to_string(spin->position));
}

// --- The marker's colour and the content mark ---------------------------------------------------

QLineEdit* CPersonalPage::TextEditOf(int id) const {
  // The answer is null for an unknown id, a control of another kind or a combo box that is not
  // editable, so callers test it before use.
  QWidget* control = GetDlgItem(id);
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

void CPersonalPage::RecolourMarker(int id) {
  QLineEdit* line = TextEditOf(id);
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!line || !set || !GetWidget()) return;
  // From the page's colours, not the box's own, which may be grey from before.
  QPalette palette = GetWidget()->palette();
  // Grey needs both conditions: a single record whose text happens to equal the marker keeps the
  // normal colour. Active and Inactive are both set, so the colour stays when the window loses the
  // focus.
  if (Several() && line->text().toStdString() == set->GetMarker()) {
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, grey);
    palette.setColor(QPalette::Inactive, QPalette::Text, grey);
  }
  line->setPalette(palette);
}

plat::BOOL CPersonalPage::OnFieldChanged(QWidget*, plat::UINT controlId) {
  RecolourMarker(static_cast<int>(controlId));
  return Several() ? plat::TRUE : plat::FALSE;
}

plat::BOOL CPersonalPage::HasContent() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::FALSE;
  PersonalRules::ContentValues content;
  if (!IsCreated()) {
    Values v;
    // Loaded into a local, so that asking whether the tab has content does not alter the values
    // the page will show later.
    v.Load(*set);
    content = {{v.location, v.genre, v.genre2, v.number, v.status, v.store, v.borrower, v.condition},
               v.quantity,
               {v.price, v.origPrice},
               {v.dateAdded == 0 ? 0u : 1u, v.lentOut, v.returned},
               TrackGeneralRules::RatingItem(v.rating)};
    return PersonalRules::HasContent(content, set->GetMarker()) ? plat::TRUE : plat::FALSE;
  }
  const int texts[] = {IDC_PERSONAL_LOCATION, IDC_PERSONAL_GENRE,  IDC_PERSONAL_GENRE2,  IDC_PERSONAL_NUMBER,
                       IDC_PERSONAL_STATUS,   IDC_PERSONAL_STORE,  IDC_PERSONAL_BORROWER, IDC_PERSONAL_CONDITION};
  // The array must match ContentValues::texts in length, or the loop would overrun it or leave
  // entries blank. Its order is also that of the list used before the page exists: location,
  // genres, number, status, store, borrower, condition.
  static_assert(std::size(texts) == std::extent_v<decltype(PersonalRules::ContentValues::texts)>);
  for (std::size_t i = 0; i < std::size(texts); ++i) content.texts[i] = GetDlgItemText(texts[i]);
  content.quantity = GetDlgItemText(IDC_PERSONAL_QUANTITY);
  content.prices[0] = GetDlgItemText(IDC_PERSONAL_PRICE);
  content.prices[1] = GetDlgItemText(IDC_PERSONAL_ORIGPRICE);
  Controls& c = *controls_;
  CDateComboBox* dates[] = {&c.dateAdded, &c.lentOut, &c.returned};
  for (std::size_t i = 0; i < std::size(dates); ++i) {
    // What a commit would make of the text, without committing: the tab is repainted while the
    // user types, and a commit would rewrite a date being typed.
    const CDateComboBox& date = *dates[i];
    content.dates[i] = date.value;
    // An unedited date counts by the value its box holds. For an edited one the text decides, and
    // if CommitValue cannot make a date of it, the held value stands.
    if (!date.edited || !date.Combo()) continue;
    if (const std::optional<plat::DWORD> typed = DateComboRules::CommitValue(
            date.Combo()->currentText().toStdString(), date.flags, date.specialText, date.emptyText))
      content.dates[i] = *typed;
  }
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_PERSONAL_RATING)))
    content.ratingItem = combo->currentIndex();
  return PersonalRules::HasContent(content, set->GetMarker()) ? plat::TRUE : plat::FALSE;
}

// --- Numbering ----------------------------------------------------------------------------------

bool CPersonalPage::NumberingOffered() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return false;
  return PersonalRules::NumberingEnabled(set->GetRecordCount(), set->IsVolumeSet() != plat::FALSE, sheet_.GetFlags());
}

plat::UINT CPersonalPage::ShowNumberingMenu() {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDC_PERSONAL_NUMBERING));
  const std::optional<plat::Menu> resource = plat::LoadMenu(IDR_PERSONAL_MENUS);
  const plat::MenuItem* sub = resource ? resource->SubMenu(kNumberingSubMenu) : nullptr;
  if (!button || !sub) return 0;
  // No parent: the page may go while the menu is open, and must not take the menu with it.
  QMenu menu;
  for (const plat::MenuItem& item : sub->children) {
    if (item.IsSeparator()) {
      menu.addSeparator();
      continue;
    }
    // Nested menus are left out; only plain commands and separators of this submenu are shown.
    if (item.IsPopup()) continue;
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    // The command id travels with the action, so the choice is recognised by id and not by its
    // text or position.
    action->setData(item.id);
    if (item.id == ID_ASSIGN_CATALOG_NUMBER) action->setEnabled(NumberingOffered());
  }
  // exec runs its own event loop, during which the page and its button may be destroyed; the guard
  // turns null when that happens.
  QPointer<QPushButton> guard(button);
  button->setDown(true);
  QAction* chosen = menu.exec(button->mapToGlobal(button->rect().topRight()));
  // The guard must be tested first: once the button is gone the page may be gone too, and then not
  // even IsCreated may be called on it.
  if (!guard || !IsCreated()) return 0;
  guard->setDown(false);
  const plat::UINT id = chosen ? chosen->data().toUInt() : 0;
  if (id == ID_ASSIGN_CATALOG_NUMBER) OnAssignNumber();
  return id;
}

void CPersonalPage::OnAssignNumber() {
  CDiscEditSet* set = sheet_.GetEditSet();
  CRecordRef* first = set ? set->GetRecord(0) : nullptr;
  // NumberingOffered is asked again although the menu greys its command, because this method is
  // public and can be called without the menu.
  if (first && NumberingOffered() && sheet_.GetDatabase() && sheet_.GetSettings()) {
    NumberingItem item;
    item.record = first;
    plat::UINT count = 0;
    void* text = nullptr;
    plat::HRESULT hr = plat::E_FAIL;
    try {
      hr = AssignCatalogNumbers(sheet_.GetDatabase(), sheet_.GetSettings(), 1, &item, kNumberingFlags, nullptr,
                                &count, &text);
    } catch (...) {
      // A catalog that cannot give a number leaves the box as it is; its accessor said why.
      hr = plat::E_FAIL;
    }
    // The number goes into the box only. Nothing is saved here, so the record changes when OnApply
    // writes the box's text.
    if (plat::SUCCEEDED(hr) && count == 1 && text) SetDlgItemText(IDC_PERSONAL_NUMBER, static_cast<const char*>(text));
    // The text was allocated by the numbering call and is released here whether that call
    // succeeded, failed or threw; when it is still null, free does nothing.
    std::free(text);
  }
  GotoDlgCtrl(IDC_PERSONAL_NUMBER);
}

}  // namespace vlmapi
