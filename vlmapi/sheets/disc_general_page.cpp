/*
 * Builds a property page for a disc's names, details, dates and check marks, and carries them
 * between the controls and the sheet's edit set. OnInitDialog reads the edit set into Values and
 * then pushes Values into the controls; OnApply goes the other way, validating before it writes.
 * When several records are edited at once, a marker text or a reserved number stands for "the
 * records differ" and has to survive the round trip. The various flags and the artist list live
 * beside Values, because the name fields only show their result. The loading_ flag keeps filling
 * the controls from counting as an edit, while changed_ records that the user made one.
 */
#include "sheets/disc_general_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "sheets/disc_general_rules.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_entry_model.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/message_dialogs.h"
#include "vlmapi/value_sink.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/host_app.h"
#include "vlmimg/image_button.h"

namespace vlmapi {

namespace {

// Fields of the page beyond those the edit set names.
constexpr plat::DWORD kFieldNumber = 0xBE7507A9;
constexpr plat::DWORD kFieldLabel = 0x05962560;
constexpr plat::DWORD kFieldUpc = 0x5FAADA15;
constexpr plat::DWORD kFieldDistributor = 0xE9EF765C;
constexpr plat::DWORD kFieldCountry = 0xD21EE055;
constexpr plat::DWORD kFieldCompany = 0xD18EE3B8;
constexpr plat::DWORD kFieldSubtitle = 0xB6C16D92;
constexpr plat::DWORD kFieldReissueLabel = 0x88E347E0;
constexpr plat::DWORD kFieldReleaseDate = 0xFF0EE431;
constexpr plat::DWORD kFieldReissueDate = 0xE519C83E;
constexpr plat::DWORD kFieldPrivate = 0x1FCD819B;

// Labels and captions of the page.
constexpr plat::UINT IDS_GENERAL_TAB = 54400;
constexpr plat::UINT IDS_GENERAL_CHECKS = 54417;
constexpr plat::UINT IDS_GENERAL_ARTIST_MENU_TIP = 54426;
constexpr plat::UINT IDS_GENERAL_COMPOSER_MENU_TIP = 54427;
// The menu buttons' built-in image pair.
constexpr int kMenuButtonImage = 3;
// What a format field that is empty shows, and is stored as empty again.
constexpr char kDefaultFormat[] = "CD";

// Layout constants of the page.
constexpr int kPageMargin = 10;
constexpr int kRowSpacing = 6;
constexpr int kColumnGap = 14;   // between the left and the right field of a row
constexpr int kFieldMinWidth = 150;
constexpr int kCheckColumns = 4;
// Longer than any text a person types: a long stored title is never cut by its edit.
constexpr int kMaxFieldChars = 1 << 20;

// The rows of the page's grid; the composer row shows in the classical layout only.
enum Row { kComposerRow, kArtistRow, kTitleRow, kSubtitleRow, kFirstDetailRow };

// A check box: its control, field, label, whether the classical layout hides it, and the value
// a record without the field reads as.
struct CheckField {
  int id;
  plat::DWORD code;
  plat::UINT textId;
  bool standardOnly;
  int defaultValue;
};
// The order here is the order on screen, and the index into this table is also the index into
// Values::checks. ReadValues, DoDataExchange and OnApply walk both together, so a new box needs
// just a row here with its own control id.
constexpr CheckField kChecks[] = {
    {IDC_GENERAL_PRIVATE, kFieldPrivate, 54418, false, 0},
    {IDC_GENERAL_COMPILATION, 0x334E5E7F, 54419, false, 0},
    {IDC_GENERAL_SINGLE, 0xC9464F42, 54420, true, 0},
    {IDC_GENERAL_SOUNDTRACK, 0xD0B5993E, 54421, true, 0},
    {IDC_GENERAL_BOOTLEG, 0xE38A5C4C, 54422, true, 0},
    {IDC_GENERAL_PROMO, 0x02F67850, 54423, true, 0},
    {IDC_GENERAL_IN_COLLECTION, kFieldInCollection, 54424, false, 1},
    {IDC_GENERAL_RARE, 0x002EA2CA, 54425, false, 0},
};
constexpr size_t kCheckCount = std::size(kChecks);

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// The alias updater keeps its recorded sort names by slot, one for the artist and one for the
// composer, so that forgetting one leaves the other in place.
int Slot(bool artist) { return artist ? CDiscGeneralPage::kArtistSlot : CDiscGeneralPage::kComposerSlot; }

// Empty text counts as blank too, since the search then finds nothing and returns npos.
bool IsBlankText(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

// The companions are members that outlive the widgets they are attached to, so OnWidgetDestroying
// has to detach them. The raw pointers belong to Qt's parent tree and are null while the page has
// no widgets.
struct CDiscGeneralPage::Controls {
  CDateComboBox releaseDate;
  CDateComboBox reissueDate;
  vlmimg::CAutoComboBox discInSet;
  vlmimg::CAutoComboBox format;
  vlmimg::CAutoComboBox category;
  vlmimg::CImageButton artistMenu;
  vlmimg::CImageButton composerMenu;
  QGridLayout* grid = nullptr;
  QGridLayout* checks = nullptr;
  QGroupBox* checkBox = nullptr;
};

// The buffer between edit set and controls. ReadValues fills it, DoDataExchange moves it to and
// from the controls, and OnApply writes it out.
struct CDiscGeneralPage::Values {
  std::string artist, composer, title, number, label, category, format, discInSet, upc, distributor, country,
      company, subtitle, reissueLabel;
  // The disc's place in its set as the page showed it: the numbers are written only when the user
  // changed it (a record without them shows 1/1 and keeps none).
  std::string shownDiscInSet;
  plat::DWORD releaseDate = 0;
  plat::DWORD reissueDate = 0;
  int checks[kCheckCount] = {};
};

// Only handlers are registered here, by control id; the controls themselves come later in
// CreateControls.
CDiscGeneralPage::CDiscGeneralPage(CDiscPropSheet& sheet)
    : CVPropertyPage(IDD_DISC_GENERAL, IDS_GENERAL_TAB),
      sheet_(sheet),
      controls_(std::make_unique<Controls>()),
      values_(std::make_unique<Values>()) {
  OnNotifyCode(IDC_GENERAL_CATEGORY, plat::CBN_SELCHANGE, [this] { Changed(); });
  OnNotifyCode(IDC_GENERAL_CATEGORY, plat::CBN_EDITCHANGE, [this] { Changed(); });
  OnNotifyCode(IDC_GENERAL_TITLE, plat::EN_CHANGE, [this] { Changed(); });
  // The second argument tells a pick from the list (true) from typing (false). Only a pick may
  // replace the text of a read-only name field, so only a pick has to lift that state.
  OnNotifyCode(IDC_GENERAL_ARTIST, plat::CBN_SELCHANGE, [this] { OnNameEdited(true, true); });
  OnNotifyCode(IDC_GENERAL_ARTIST, plat::CBN_EDITCHANGE, [this] { OnNameEdited(true, false); });
  OnNotifyCode(IDC_GENERAL_COMPOSER, plat::CBN_SELCHANGE, [this] { OnNameEdited(false, true); });
  OnNotifyCode(IDC_GENERAL_COMPOSER, plat::CBN_EDITCHANGE, [this] { OnNameEdited(false, false); });
  OnCommandId(IDC_GENERAL_ARTIST_MENU, [this] { ShowNameMenu(true); });
  OnCommandId(IDC_GENERAL_COMPOSER_MENU, [this] { ShowNameMenu(false); });
}

CDiscGeneralPage::~CDiscGeneralPage() = default;

// --- The page's face ---------------------------------------------------------------------------

void CDiscGeneralPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto lookup = [&](int id, plat::DWORD code) {
    auto* combo = AddControl<CLookupComboBox>(id, code);
    combo->Edit()->setMaxLength(kMaxFieldChars);
    return combo;
  };
  auto edit = [&](int id) {
    auto* line = AddControl<QLineEdit>(id);
    line->setMaxLength(kMaxFieldChars);
    return line;
  };
  // These combos are made by hand so that a companion can be attached to each. NoInsert keeps Qt
  // from adding typed text to the list when Enter is pressed.
  auto listCombo = [&](int id, vlmimg::CAutoComboBox& companion) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->lineEdit()->setMaxLength(kMaxFieldChars);
    RegisterControl(id, combo);
    companion.Attach(combo);
    return combo;
  };
  auto menuButton = [&](int id, vlmimg::CImageButton& face, plat::UINT tip) {
    auto* button = AddControl<QPushButton>(id);
    // Without this, a push button in a dialog could become the default one and open its menu when
    // the user presses Enter.
    button->setAutoDefault(false);
    button->setToolTip(Text(tip));
    face.SetImage(kMenuButtonImage);
    face.Attach(button);
    return button;
  };
  lookup(IDC_GENERAL_ARTIST, kFieldArtist);
  menuButton(IDC_GENERAL_ARTIST_MENU, controls_->artistMenu, IDS_GENERAL_ARTIST_MENU_TIP);
  lookup(IDC_GENERAL_COMPOSER, kFieldComposer);
  menuButton(IDC_GENERAL_COMPOSER_MENU, controls_->composerMenu, IDS_GENERAL_COMPOSER_MENU_TIP);
  edit(IDC_GENERAL_TITLE);
  edit(IDC_GENERAL_SUBTITLE);
  lookup(IDC_GENERAL_LABEL, kFieldLabel);
  edit(IDC_GENERAL_NUMBER);
  listCombo(IDC_GENERAL_CATEGORY, controls_->category);
  listCombo(IDC_GENERAL_FORMAT, controls_->format);
  RegisterControl(IDC_GENERAL_RELEASE_DATE, controls_->releaseDate.Create(parent));
  listCombo(IDC_GENERAL_DISC_IN_SET, controls_->discInSet);
  lookup(IDC_GENERAL_COUNTRY, kFieldCountry);
  edit(IDC_GENERAL_UPC);
  lookup(IDC_GENERAL_DISTRIBUTOR, kFieldDistributor);
  lookup(IDC_GENERAL_COMPANY, kFieldCompany);
  lookup(IDC_GENERAL_REISSUE_LABEL, kFieldReissueLabel);
  RegisterControl(IDC_GENERAL_REISSUE_DATE, controls_->reissueDate.Create(parent));
  controls_->checkBox = new QGroupBox(Text(IDS_GENERAL_CHECKS), parent);
  RegisterControl(IDC_GENERAL_CHECKS, controls_->checkBox);
  // The boxes are children of the group box, not of the page, because the grid that
  // PlaceCheckBoxes fills is the group box's layout.
  for (const CheckField& check : kChecks)
    RegisterControl(check.id, new QCheckBox(Text(check.textId), controls_->checkBox));
  // The marker's colour follows every text, typed or loaded.
  for (int id : {IDC_GENERAL_TITLE, IDC_GENERAL_LABEL, IDC_GENERAL_NUMBER, IDC_GENERAL_FORMAT, IDC_GENERAL_COMPOSER,
                 IDC_GENERAL_ARTIST, IDC_GENERAL_UPC, IDC_GENERAL_DISTRIBUTOR, IDC_GENERAL_COUNTRY,
                 IDC_GENERAL_COMPANY, IDC_GENERAL_SUBTITLE, IDC_GENERAL_REISSUE_LABEL}) {
    // The line edit is also the connection's context object, so the connection ends together with
    // it.
    if (QLineEdit* line = TextEditOf(id))
      QObject::connect(line, &QLineEdit::textChanged, line, [this, id] { UpdateMarkerColour(id); });
  }
  // Must come last: the layout looks up each field by its id and so needs them all registered.
  BuildLayout();
}

// The grid has five columns: left label, left field, right label, right field, menu button. Both
// field columns stretch equally, so the two halves grow together.
void CDiscGeneralPage::BuildLayout() {
  QWidget* page = ControlParent();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
  outer->setSpacing(kRowSpacing * 2);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(kRowSpacing);
  grid->setVerticalSpacing(kRowSpacing);
  controls_->grid = grid;
  auto label = [&](int textId, int forId, int labelId = 0) {
    auto* text = new QLabel(Text(static_cast<plat::UINT>(textId)), page);
    // The buddy lets a mnemonic in the label's text move the focus to the field.
    text->setBuddy(GetDlgItem(forId));
    // Only labels that are hidden or disabled later need an id; 0 leaves the label unregistered.
    if (labelId) RegisterControl(labelId, text);
    return text;
  };
  // The name rows: label, field over three columns, menu button.
  auto nameRow = [&](int row, int textId, int fieldId, int labelId, int buttonId) {
    grid->addWidget(label(textId, fieldId, labelId), row, 0);
    // With a button the field covers columns 1 to 3 and the button takes column 4; without one the
    // field covers columns 1 to 4, so both kinds of row end at the same edge.
    grid->addWidget(GetDlgItem(fieldId), row, 1, 1, buttonId ? 3 : 4);
    if (buttonId) {
      QWidget* button = GetDlgItem(buttonId);
      // The button is a square with the field's preferred height as its side.
      const int side = GetDlgItem(fieldId)->sizeHint().height();
      button->setFixedSize(side, side);
      grid->addWidget(button, row, 4);
    }
  };
  nameRow(kComposerRow, 54402, IDC_GENERAL_COMPOSER, IDC_GENERAL_COMPOSER_LABEL, IDC_GENERAL_COMPOSER_MENU);
  nameRow(kArtistRow, 54401, IDC_GENERAL_ARTIST, IDC_GENERAL_ARTIST_LABEL, IDC_GENERAL_ARTIST_MENU);
  nameRow(kTitleRow, 54403, IDC_GENERAL_TITLE, IDC_GENERAL_TITLE_LABEL, 0);
  nameRow(kSubtitleRow, 54404, IDC_GENERAL_SUBTITLE, 0, 0);
  // The detail rows: two label and field pairs; the right field reaches the menu buttons' edge.
  struct Pair {
    int leftText, leftId, rightText, rightId, rightLabelId;
  };
  const Pair pairs[] = {
      {54405, IDC_GENERAL_LABEL, 54406, IDC_GENERAL_NUMBER, 0},
      {54407, IDC_GENERAL_CATEGORY, 54408, IDC_GENERAL_FORMAT, 0},
      {54410, IDC_GENERAL_RELEASE_DATE, 54409, IDC_GENERAL_DISC_IN_SET, IDC_GENERAL_DISC_IN_SET_LABEL},
      {54413, IDC_GENERAL_COUNTRY, 54416, IDC_GENERAL_UPC, 0},
      {54414, IDC_GENERAL_DISTRIBUTOR, 54415, IDC_GENERAL_COMPANY, 0},
      {54412, IDC_GENERAL_REISSUE_LABEL, 54411, IDC_GENERAL_REISSUE_DATE, 0},
  };
  int row = kFirstDetailRow;
  for (const Pair& p : pairs) {
    grid->addWidget(label(p.leftText, p.leftId), row, 0);
    grid->addWidget(GetDlgItem(p.leftId), row, 1);
    QLabel* right = label(p.rightText, p.rightId, p.rightLabelId);
    // The grid already puts kRowSpacing between columns, so the margin adds only the rest: 14 - 6
    // = 8, which makes a gap of 14 before the right label.
    right->setContentsMargins(kColumnGap - kRowSpacing, 0, 0, 0);
    grid->addWidget(right, row, 2);
    grid->addWidget(GetDlgItem(p.rightId), row, 3, 1, 2);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  grid->setColumnMinimumWidth(1, kFieldMinWidth);
  grid->setColumnMinimumWidth(3, kFieldMinWidth);
  outer->addLayout(grid);
  controls_->checks = new QGridLayout(controls_->checkBox);
  controls_->checks->setHorizontalSpacing(kColumnGap);
  controls_->checks->setVerticalSpacing(kRowSpacing);
  outer->addWidget(controls_->checkBox);
  outer->addStretch(1);
  // Both calls use classicalShown_, which may have been set before the widgets existed, so the
  // page appears in the right layout from the start.
  PlaceCheckBoxes();
  PlaceNameRows();
}

void CDiscGeneralPage::PlaceNameRows() {
  // The composer row stands above the artist in the classical layout; an empty row of the grid
  // takes no room, so the standard layout begins with the artist.
  for (int id : {IDC_GENERAL_COMPOSER, IDC_GENERAL_COMPOSER_LABEL, IDC_GENERAL_COMPOSER_MENU})
    ShowDlgItem(id, classicalShown_ ? plat::SW_SHOW : plat::SW_HIDE);
}

void CDiscGeneralPage::PlaceCheckBoxes() {
  // The shown boxes fill the rows in their order, so that hiding some leaves no hole.
  QGridLayout* grid = controls_->checks;
  // The grid is null before BuildLayout has made it and again after the widgets are gone.
  if (!grid) return;
  int at = 0;
  for (const CheckField& check : kChecks) {
    QWidget* box = GetDlgItem(check.id);
    if (!box) continue;
    // Each box first leaves its old cell, as its place may shift when others are hidden. A hidden
    // box stays out of the grid until a later call shows it again.
    grid->removeWidget(box);
    const bool shown = !(classicalShown_ && check.standardOnly);
    box->setVisible(shown);
    if (!shown) continue;
    // Only shown boxes advance the counter. In the standard layout the "in collection" box is
    // number 6 and lands in row 1, column 2; in the classical layout four boxes before it are
    // hidden, so it is number 2 and lands in row 0, column 2.
    grid->addWidget(box, at / kCheckColumns, at % kCheckColumns);
    ++at;
  }
  for (int column = 0; column < kCheckColumns; ++column) grid->setColumnStretch(column, 1);
}

// The layout is remembered even without a widget, and BuildLayout then uses it when the page is
// made.
void CDiscGeneralPage::ApplyLayout(bool classical) {
  classicalShown_ = classical;
  if (!GetWidget()) return;
  PlaceCheckBoxes();
  PlaceNameRows();
}

// The sheet's flags decide the layout, and classicalShown_ only holds what the page last showed.
// Nothing is rearranged when the two agree, but the focus is still set if asked for.
void CDiscGeneralPage::OnLayoutChanged(plat::BOOL setFocus) {
  const bool classical = (sheet_.GetFlags() & kDiscSheetClassical) != 0;
  if (classical != classicalShown_) ApplyLayout(classical);
  if (setFocus && GetWidget()) GetWidget()->setFocus();
}

// The first argument is ignored, because OnLayoutChanged reads the layout from the sheet's flags.
// The second becomes the request to take the focus.
void CDiscGeneralPage::SetClassicalLayout(plat::BOOL, plat::BOOL active) {
  // The sheet's flags already hold the new layout; a page not made yet takes it when it is.
  if (IsCreated()) OnLayoutChanged(active);
}

// The companions let go of their widgets before the base class goes on with the teardown. The
// pointers are cleared so that a later layout change finds no grid and does nothing.
void CDiscGeneralPage::OnWidgetDestroying() {
  controls_->releaseDate.Detach();
  controls_->reissueDate.Detach();
  controls_->discInSet.Detach();
  controls_->format.Detach();
  controls_->category.Detach();
  controls_->artistMenu.Detach();
  controls_->composerMenu.Detach();
  controls_->grid = nullptr;
  controls_->checks = nullptr;
  controls_->checkBox = nullptr;
  CVPropertyPage::OnWidgetDestroying();
}

// --- Reading the records -----------------------------------------------------------------------

bool CDiscGeneralPage::SeveralRecords() const {
  // Without an edit set the page behaves as for a single record.
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && set->GetRecordCount() > 1;
}

// True when the discs are handled as one set, either by the sheet's flag or by the edit set
// itself. ValidateOnSave then refuses the marker in the fields that such discs share.
bool CDiscGeneralPage::MarkerRefused() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return (sheet_.GetFlags() & kDiscSheetVolumesPage) != 0 || (set && set->IsVolumeSet());
}

plat::BOOL CDiscGeneralPage::OnInitDialog() {
  // Held until the end of the function: filling the controls can raise the same notifications as
  // typing, and Changed and OnNameEdited return at once while it is set.
  loading_ = true;
  CVPropertyPage::OnInitDialog();
  OnLayoutChanged(plat::FALSE);
  ReadValues();
  SetModified(plat::FALSE);
  changed_ = false;
  // Copies Values into the controls, so it has to follow ReadValues. The name fields are set once
  // more below, because the exchange does not handle their read-only state.
  UpdatePageData(plat::FALSE);
  // Loading a name is no edit of it: the names are writable unless their state says otherwise.
  SetNameField(true, values_->artist, variousArtists_ == 1 || !artistList_.empty());
  // Composers have no list of several names, so the flag alone decides. A flag of 2, meaning that
  // the records differ, leaves the field writable.
  SetNameField(false, values_->composer, variousComposers_ == 1);
  // DoDataExchange skips this field for several records, so any text in it has to be cleared here.
  if (SeveralRecords()) SetDlgItemText(IDC_GENERAL_DISC_IN_SET, std::string());
  // Long texts show their beginning.
  for (QLineEdit* line : GetWidget()->findChildren<QLineEdit*>()) line->setCursorPosition(0);
  UpdateAllMarkerColours();
  listsFilled_ = true;
  loading_ = false;
  return plat::TRUE;
}

std::string CDiscGeneralPage::ShownTitle(const std::string& title) const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  // The title is replaced only if it is the marker and the sheet has its volumes page; a title
  // that all records share is shown as it is.
  if (!set || title != set->GetMarker() || !(sheet_.GetFlags() & kDiscSheetVolumesPage)) return title;
  // Discs handled as one set show the beginning their titles share.
  std::vector<std::string> titles;
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    std::string one;
    // A missing record still adds an entry, an empty title, so the list has one title per record.
    if (const CRecordRef* record = set->GetRecord(i)) record->GetText(&one, kFieldTitle, 0, "");
    titles.push_back(one);
  }
  return CommonTitleBeginning(titles);
}

void CDiscGeneralPage::ReadValues() {
  CDiscEditSet* set = sheet_.GetEditSet();
  Values& v = *values_;
  // Starts from empty values, so nothing from an earlier read remains, and without an edit set the
  // page shows blanks.
  v = Values();
  if (!set) return;
  auto text = [set](plat::DWORD code) {
    std::string out;
    return set->GetText(&out, code, "");
  };
  v.title = ShownTitle(text(kFieldTitle));
  v.label = text(kFieldLabel);
  v.category = text(kFieldCategory);
  // Differing categories show as an empty field instead of the marker. OnApply writes no empty
  // category, so the records keep their own ones unless the user enters something.
  if (SeveralRecords() && v.category == set->GetMarker()) v.category.clear();
  v.number = text(kFieldNumber);
  v.format = text(kFieldFormat);
  // OnApply turns this text back into an empty field, so showing the default does not store it.
  if (v.format.empty()) v.format = kDefaultFormat;
  v.upc = text(kFieldUpc);
  v.distributor = text(kFieldDistributor);
  v.company = text(kFieldCompany);
  v.country = text(kFieldCountry);
  v.reissueLabel = text(kFieldReissueLabel);
  v.subtitle = text(kFieldSubtitle);
  const bool one = !SeveralRecords();
  // A place in a set belongs to one disc, so the field and its label are disabled for several
  // records. The value then stays empty and is neither exchanged, checked nor written.
  EnableDlgItem(IDC_GENERAL_DISC_IN_SET, one ? plat::TRUE : plat::FALSE);
  EnableDlgItem(IDC_GENERAL_DISC_IN_SET_LABEL, one ? plat::TRUE : plat::FALSE);
  if (one)
    v.discInSet = DiscInSetText(set->GetInt(kFieldDiscNumber, 1, 0, nullptr), set->GetInt(kFieldDiscsInSet, 1, 0, nullptr));
  // Kept for the comparison in OnApply, which writes the numbers only if the text has changed
  // since.
  v.shownDiscInSet = v.discInSet;
  ReadNames();
  if (!listsFilled_) {
    auto fill = [this](int id, plat::DWORD code) {
      auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id));
      if (!combo) return;
      CComboValueSink sink(combo);
      sheet_.FillLookupValuesNow(&sink, code);
    };
    fill(IDC_GENERAL_CATEGORY, kFieldCategory);
    fill(IDC_GENERAL_FORMAT, kFieldFormat);
    if (auto* disc = qobject_cast<QComboBox*>(GetDlgItem(IDC_GENERAL_DISC_IN_SET))) {
      disc->clear();
      for (const std::string& choice : DiscInSetChoices()) disc->addItem(QString::fromStdString(choice));
    }
    // Both date fields show the marker for dates that differ, as the text fields do, and a text of
    // their own for no date.
    for (CDateComboBox* date : {&controls_->releaseDate, &controls_->reissueDate}) {
      date->emptyText = plat::LoadString(IDS_GENERAL_NO_DATE);
      date->specialText = set->GetMarker();
      date->flags = kDateNoRange;
    }
  }
  // Here 0 is no date and 1 stands for records with different dates. OnApply passes the same 1 to
  // SetInt, and the two must stay equal.
  v.releaseDate = static_cast<plat::DWORD>(set->GetInt(kFieldReleaseDate, 0, 1, nullptr));
  v.reissueDate = static_cast<plat::DWORD>(set->GetInt(kFieldReissueDate, 0, 1, nullptr));
  if (one) {
    // One record never differs from itself: 1 is no marker there.
    if (v.releaseDate == 1) v.releaseDate = 0;
    if (v.reissueDate == 1) v.reissueDate = 0;
  }
  // Records that differ give the indeterminate state, which the box shows as its third state. A
  // record without the field reads as the table's default: 1 for "in collection", 0 for the
  // others.
  for (size_t i = 0; i < kCheckCount; ++i)
    v.checks[i] = set->GetInt(kChecks[i].code, kChecks[i].defaultValue, plat::BST_INDETERMINATE, nullptr);
}

void CDiscGeneralPage::ReadNames() {
  CDiscEditSet* set = sheet_.GetEditSet();
  Values& v = *values_;
  // The flag has three states: 0 for an ordinary name, 1 for various artists, and 2 for records
  // that differ. Only 1 replaces the name with the fixed text; with 2 the name is read as usual.
  variousArtists_ = set->GetInt(kFieldVariousArtists, 0, 2, nullptr);
  artistList_.clear();
  if (variousArtists_ == 1) {
    v.artist = plat::LoadString(IDS_VARIOUS_ARTISTS);
  } else {
    set->GetText(&v.artist, kFieldArtist, "");
    // The list holds its names separated by '|'. "A|B" is kept and makes the artist field
    // read-only, while "A" alone is dropped and the field stays writable.
    set->GetText(&artistList_, kFieldArtistList, "");
    // Only a list of several names is one.
    if (artistList_.find('|') == std::string::npos) artistList_.clear();
  }
  variousComposers_ = set->GetInt(kFieldVariousComposers, 0, 2, nullptr);
  if (variousComposers_ == 1)
    v.composer = plat::LoadString(IDS_VARIOUS_COMPOSERS);
  else
    set->GetText(&v.composer, kFieldComposer, "");
}

// --- Data exchange -----------------------------------------------------------------------------

void CDiscGeneralPage::DoDataExchange(plat::DataExchange& dx) {
  // One function serves both directions, and dx tells which: values to controls when loading,
  // controls to values when saving.
  Values& v = *values_;
  plat::DDX_Text(dx, IDC_GENERAL_ARTIST, v.artist);
  plat::DDX_Text(dx, IDC_GENERAL_COMPOSER, v.composer);
  plat::DDX_Text(dx, IDC_GENERAL_TITLE, v.title);
  plat::DDX_Text(dx, IDC_GENERAL_SUBTITLE, v.subtitle);
  plat::DDX_Text(dx, IDC_GENERAL_LABEL, v.label);
  plat::DDX_Text(dx, IDC_GENERAL_NUMBER, v.number);
  plat::DDX_Text(dx, IDC_GENERAL_CATEGORY, v.category);
  plat::DDX_Text(dx, IDC_GENERAL_FORMAT, v.format);
  if (!SeveralRecords()) plat::DDX_Text(dx, IDC_GENERAL_DISC_IN_SET, v.discInSet);
  plat::DDX_Text(dx, IDC_GENERAL_COUNTRY, v.country);
  plat::DDX_Text(dx, IDC_GENERAL_UPC, v.upc);
  plat::DDX_Text(dx, IDC_GENERAL_DISTRIBUTOR, v.distributor);
  plat::DDX_Text(dx, IDC_GENERAL_COMPANY, v.company);
  plat::DDX_Text(dx, IDC_GENERAL_REISSUE_LABEL, v.reissueLabel);
  DDX_DateCombo(dx, IDC_GENERAL_RELEASE_DATE, v.releaseDate);
  DDX_DateCombo(dx, IDC_GENERAL_REISSUE_DATE, v.reissueDate);
  for (size_t i = 0; i < kCheckCount; ++i) plat::DDX_Check(dx, kChecks[i].id, v.checks[i]);
  // Runs after all the transfers, so the checks see the text now in the controls and not what was
  // read from the records.
  if (dx.saving()) ValidateOnSave(dx);
}

void CDiscGeneralPage::ValidateOnSave(plat::DataExchange& dx) {
  const Values& v = *values_;
  const CDiscEditSet* set = sheet_.GetEditSet();
  auto refuse = [&dx](int id, plat::UINT message) {
    // The control is named before the failure is raised, so that the refusal refers to the field
    // at fault.
    dx.PrepareControl(id);
    dx.Fail(plat::LoadString(message));
  };
  if (set && MarkerRefused()) {
    // The discs of a set share these; the composer only where the user can see and correct it.
    const std::string& marker = set->GetMarker();
    if (v.artist == marker) refuse(IDC_GENERAL_ARTIST, IDS_GENERAL_NO_MARKER_IN_SET);
    if (classicalShown_ && v.composer == marker) refuse(IDC_GENERAL_COMPOSER, IDS_GENERAL_NO_MARKER_IN_SET);
    if (v.title == marker) refuse(IDC_GENERAL_TITLE, IDS_GENERAL_NO_MARKER_IN_SET);
    if (v.format == marker) refuse(IDC_GENERAL_FORMAT, IDS_GENERAL_NO_MARKER_IN_SET);
  }
  // In the classical layout a composer or an artist is enough, so only two blank names are
  // refused. The standard layout hides the composer, so the artist alone must be filled.
  if (classicalShown_) {
    if (IsBlankText(v.composer) && IsBlankText(v.artist)) refuse(IDC_GENERAL_COMPOSER, IDS_GENERAL_NEED_NAME);
  } else if (IsBlankText(v.artist)) {
    refuse(IDC_GENERAL_ARTIST, IDS_GENERAL_NEED_ARTIST);
  }
  if (IsBlankText(v.title)) refuse(IDC_GENERAL_TITLE, IDS_GENERAL_NEED_TITLE);
  // Several records have no value here; their empty text must not be judged as a bad entry.
  if (!SeveralRecords() && !ParseDiscInSet(v.discInSet)) refuse(IDC_GENERAL_DISC_IN_SET, IDS_GENERAL_BAD_DISC_IN_SET);
}

// --- Writing the records -----------------------------------------------------------------------

plat::BOOL CDiscGeneralPage::OnApply() {
  // A page that was never opened holds no edits, so it reports success without touching the
  // records.
  if (!IsCreated()) return plat::TRUE;
  // FALSE means that a check refused the input; nothing has been written to the edit set at this
  // point.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  const Values& v = *values_;
  // The names go through their own function, because what is stored depends on the various flags
  // and the artist list as well as on the text.
  WriteNames();
  for (const auto& [code, text] : {std::pair{kFieldTitle, &v.title}, {kFieldLabel, &v.label}, {kFieldUpc, &v.upc},
                                   {kFieldDistributor, &v.distributor}, {kFieldCompany, &v.company},
                                   {kFieldCountry, &v.country}, {kFieldReissueLabel, &v.reissueLabel},
                                   {kFieldSubtitle, &v.subtitle}})
    set->SetText(code, text->c_str());
  // An empty category leaves the stored ones alone.
  if (!v.category.empty()) set->SetText(kFieldCategory, v.category.c_str());
  // Reverses the default from ReadValues: "CD" is stored as empty text, whether the user typed it
  // or the page supplied it.
  set->SetText(kFieldFormat, v.format == kDefaultFormat ? "" : v.format.c_str());
  set->SetText(kFieldNumber, v.number.c_str());
  set->SetInt(kFieldReleaseDate, static_cast<int>(v.releaseDate), 1);
  set->SetInt(kFieldReissueDate, static_cast<int>(v.reissueDate), 1);
  // A record without the numbers shows 1/1; if the user leaves that alone, the texts are equal and
  // no numbers are added. The text was already parsed in ValidateOnSave, so the fallback is only a
  // guard.
  if (!SeveralRecords() && v.discInSet != v.shownDiscInSet) {
    const DiscInSet place = ParseDiscInSet(v.discInSet).value_or(DiscInSet{});
    set->SetInt(kFieldDiscNumber, place.number, 0);
    set->SetInt(kFieldDiscsInSet, place.count, 0);
  }
  // Changed sets this flag for edits of the title, category and names and for the name menus.
  // Opening the page and applying it untouched therefore does not mark the records.
  if (changed_) MarkDataFound();
  // The indeterminate state is passed as the value for differing records, matching the one
  // ReadValues asks for.
  for (size_t i = 0; i < kCheckCount; ++i) set->SetInt(kChecks[i].code, v.checks[i], plat::BST_INDETERMINATE);
  return plat::TRUE;
}

void CDiscGeneralPage::WriteNames() {
  CDiscEditSet* set = sheet_.GetEditSet();
  const Values& v = *values_;
  const std::string& marker = set->GetMarker();
  // The flag, the name and the list are written together so that they agree: with the flag set,
  // the name is the fixed text and the list is empty.
  if (variousArtists_ == 1) {
    set->SetInt(kFieldVariousArtists, 1, 2);
    set->SetText(kFieldArtist, plat::LoadString(IDS_VARIOUS_ARTISTS).c_str());
    set->SetText(kFieldArtistList, "");
  } else {
    set->SetText(kFieldArtist, v.artist.c_str());
    // The marker means that the records have different artists, so their flags and lists are left
    // as they are. Any other text now applies to all of them, and the flag is reset even if it
    // read as 2.
    if (v.artist != marker) {
      set->SetInt(kFieldVariousArtists, 0, 2);
      set->SetText(kFieldArtistList, artistList_.c_str());
    }
  }
  // Only the flag is written here. ReadNames takes the shown text from the resources when the flag
  // is 1, so it does not depend on the stored composer.
  if (variousComposers_ == 1) {
    set->SetInt(kFieldVariousComposers, 1, 2);
  } else {
    set->SetText(kFieldComposer, v.composer.c_str());
    if (v.composer != marker) set->SetInt(kFieldVariousComposers, 0, 2);
  }
}

// Called from OnApply after its check for an edit set, and relies on that check.
void CDiscGeneralPage::MarkDataFound() {
  // An album the user has put facts into counts as found, as a lookup would have made it.
  CDiscEditSet* set = sheet_.GetEditSet();
  for (int i = set->GetRecordCount() - 1; i >= 0; --i) {
    const CRecordRef* record = set->GetRecord(i);
    if (!record || !record->record) continue;
    const int update = record->GetInt(kFieldUpdate, 0, 0);
    if (update & kUpdateDataFound) continue;
    // Written record by record, because each has its own update bits and the new one must be added
    // to them. This goes past the edit set's own setters, so the record is marked dirty by hand.
    // Records that already have the bit are skipped and not dirtied.
    record->SetInt(kFieldUpdate, 0, update | static_cast<int>(kUpdateDataFound));
    set->SetDirty(i);
  }
}

// --- Changes -----------------------------------------------------------------------------------

void CDiscGeneralPage::Changed() {
  if (loading_) return;
  changed_ = true;
  SetModified(plat::TRUE);
}

// Recolours the field and answers TRUE when more than one record is held or selected. It leaves
// changed_ alone.
plat::BOOL CDiscGeneralPage::OnFieldChanged(QWidget*, plat::UINT controlId) {
  UpdateMarkerColour(static_cast<int>(controlId));
  const CDiscEditSet* set = sheet_.GetEditSet();
  const bool several = set && (set->GetRecordCount() > 1 || set->GetSelectionCount() > 1);
  return several ? plat::TRUE : plat::FALSE;
}

void CDiscGeneralPage::OnNameEdited(bool artist, bool selected) {
  if (loading_) return;
  // A name picked from the list replaces "Various Artists" or a list of several names, so the
  // field becomes writable again and the flag is cleared.
  if (selected) {
    if (QLineEdit* line = TextEditOf(artist ? IDC_GENERAL_ARTIST : IDC_GENERAL_COMPOSER)) line->setReadOnly(false);
    (artist ? variousArtists_ : variousComposers_) = 0;
  }
  // The list described the previous text and would otherwise be stored beside the new name by
  // WriteNames.
  if (artist) artistList_.clear();
  // A sort name recorded through the menu belongs to the old name and must not be kept for the new
  // one.
  sheet_.GetAliasUpdater()->ForgetSlot(Slot(artist));
  Changed();
}

// Callers keep one rule: the field is read-only while it shows text made from the various flag or
// from the artist list, since typing into it would make the text disagree with them.
void CDiscGeneralPage::SetNameField(bool artist, const std::string& text, bool readOnly) {
  QLineEdit* line = TextEditOf(artist ? IDC_GENERAL_ARTIST : IDC_GENERAL_COMPOSER);
  if (!line) return;
  line->setText(QString::fromStdString(text));
  line->setReadOnly(readOnly);
}

// Gives the line edit itself or the one inside an editable combo. The result is null for other
// controls, for a combo that is not editable and for an unknown id, so callers check it.
QLineEdit* CDiscGeneralPage::TextEditOf(int id) const {
  QWidget* control = GetDlgItem(id);
  if (auto* line = qobject_cast<QLineEdit*>(control)) return line;
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
  return nullptr;
}

void CDiscGeneralPage::UpdateMarkerColour(int id) {
  if (!ShowsMarkerInGrey(id)) return;
  QLineEdit* line = TextEditOf(id);
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!line || !set || !GetWidget()) return;
  const bool grey = line->text().toStdString() == set->GetMarker();
  // Both colours come from the page's palette, not the line's, because the line may still be grey
  // from an earlier call and could not supply the normal colour.
  const QPalette& page = GetWidget()->palette();
  QPalette palette = line->palette();
  const QColor colour = grey ? page.color(QPalette::Disabled, QPalette::Text) : page.color(QPalette::Active, QPalette::Text);
  palette.setColor(QPalette::Active, QPalette::Text, colour);
  // The inactive group gets the same colour, so the text does not change when the window loses the
  // focus.
  palette.setColor(QPalette::Inactive, QPalette::Text, colour);
  line->setPalette(palette);
}

// Qt's textChanged is not sent when a text stays the same, so after loading every listed field is
// coloured once here.
void CDiscGeneralPage::UpdateAllMarkerColours() {
  for (int id : {IDC_GENERAL_TITLE, IDC_GENERAL_LABEL, IDC_GENERAL_NUMBER, IDC_GENERAL_FORMAT, IDC_GENERAL_COMPOSER,
                 IDC_GENERAL_ARTIST, IDC_GENERAL_UPC, IDC_GENERAL_DISTRIBUTOR, IDC_GENERAL_COUNTRY,
                 IDC_GENERAL_COMPANY, IDC_GENERAL_SUBTITLE, IDC_GENERAL_REISSUE_LABEL})
    UpdateMarkerColour(id);
}

// --- The artist and composer menus -------------------------------------------------------------

std::vector<plat::MenuItem> CDiscGeneralPage::NameMenuItems(bool artistMenu) {
  const std::optional<plat::Menu> resource = plat::LoadMenu(IDR_PAGE_MENUS);
  const plat::MenuItem* sub = resource ? resource->SubMenu(kGeneralNameMenuPosition) : nullptr;
  // Without the menu resource the list is empty, and ShowNameMenu then opens nothing.
  if (!sub) return {};
  GeneralNameMenuState state;
  state.artistMenu = artistMenu;
  state.various = artistMenu ? variousArtists_ : variousComposers_;
  QLineEdit* line = TextEditOf(artistMenu ? IDC_GENERAL_ARTIST : IDC_GENERAL_COMPOSER);
  state.name = line ? line->text().toStdString() : std::string();
  state.artistListSet = artistMenu && !artistList_.empty();
  // The sort name the updater now gives for this name, so the menu can reflect a choice that was
  // made earlier on the page.
  if (!state.name.empty()) sheet_.GetAliasUpdater()->GetSortName(&state.pending, state.name.c_str());
  std::vector<plat::MenuItem> items = BuildNameMenu(sub->children, state);
  if (!HasSeveralArtistsDialog()) {
    // Taking the entry out can leave separators at the end of the menu, so these are removed as
    // well.
    std::erase_if(items, [](const plat::MenuItem& item) { return item.id == ID_NAME_SEVERAL_ARTISTS; });
    while (!items.empty() && items.back().IsSeparator()) items.pop_back();
  }
  return items;
}

void CDiscGeneralPage::ShowNameMenu(bool artistMenu) {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(artistMenu ? IDC_GENERAL_ARTIST_MENU : IDC_GENERAL_COMPOSER_MENU));
  const std::vector<plat::MenuItem> items = NameMenuItems(artistMenu);
  if (!button || items.empty()) return;
  auto* app = dynamic_cast<CLangEnabledApp*>(vlmimg::GetRegisteredHostApp());
  // No parent: the page may go while the menu is open, and must not take the menu with it.
  QMenu menu;
  for (const plat::MenuItem& item : items) {
    if (item.IsSeparator()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    // The command id travels with the action and is read back from the chosen one after the menu
    // closes.
    action->setData(item.id);
    action->setEnabled(!(item.flags & (plat::MF_GRAYED | plat::MF_DISABLED)));
    if (!(item.flags & plat::MF_CHECKED)) continue;
    // The host application can draw the mark as a radio mark; without it an ordinary check mark is
    // used.
    if (app) {
      app->SetRadioCheck(action, plat::TRUE);
    } else {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
  // The menu runs its own event loop, during which the page and its button may be destroyed. The
  // guarded pointer turns null then, and the function returns before touching either.
  QPointer<QPushButton> guard(button);
  button->setDown(true);
  QAction* chosen = menu.exec(button->mapToGlobal(QPoint(button->width(), 0)));
  if (!guard || !IsCreated()) return;
  guard->setDown(false);
  // A menu closed without a choice returns null.
  if (chosen) OnNameCommand(artistMenu, chosen->data().toUInt());
}

void CDiscGeneralPage::OnNameCommand(bool artistMenu, plat::UINT command) {
  if (command == ID_NAME_VARIOUS) return ToggleVarious(artistMenu);
  if (command == ID_NAME_SEVERAL_ARTISTS) {
    if (artistMenu && HasSeveralArtistsDialog()) ChooseSeveralArtists();
    return;
  }
  // The sort commands need a single real name. Any flag other than 0, an empty field or a list of
  // several artists ends the call before something is recorded.
  if ((artistMenu ? variousArtists_ : variousComposers_) != 0) return;
  QLineEdit* line = TextEditOf(artistMenu ? IDC_GENERAL_ARTIST : IDC_GENERAL_COMPOSER);
  const std::string name = line ? line->text().toStdString() : std::string();
  if (name.empty() || (artistMenu && !artistList_.empty())) return;
  CArtistAliasUpdater* updater = sheet_.GetAliasUpdater();
  std::string pending;
  updater->GetSortName(&pending, name.c_str());
  const int slot = Slot(artistMenu);
  switch (command) {
    case ID_NAME_SORT_OTHER: {
      CTextEntryDlg dialog(GetWidget());
      dialog.text = pending;
      // Cancelling, or confirming the sort name unchanged, records nothing and does not mark the
      // page as changed.
      if (dialog.DoModal() != plat::IDOK || dialog.text == pending) return;
      updater->RecordSortName(name.c_str(), dialog.text.c_str(), slot);
      break;
    }
    case ID_NAME_SORT_AS_IS:
      // Recording the name as its own sort name makes it sort exactly as it is written.
      updater->RecordSortName(name.c_str(), name.c_str(), slot);
      break;
    case ID_NAME_SORT_TOGGLED: {
      const std::string sortForm = ToggledSortForm(name);
      // An empty result means that there is no other form of this name to offer.
      if (sortForm.empty()) return;
      updater->RecordSortName(name.c_str(), sortForm.c_str(), slot);
      break;
    }
    default:
      return;
  }
  // Reached only by the cases that recorded a sort name; the others have returned.
  Changed();
}

void CDiscGeneralPage::ToggleVarious(bool artistMenu) {
  int& various = artistMenu ? variousArtists_ : variousComposers_;
  // Both 0 and 2 become 1, so records that differ are first made uniform; a second use of the
  // command goes back to 0.
  various = various == 1 ? 0 : 1;
  if (various == 1) {
    SetNameField(artistMenu, plat::LoadString(artistMenu ? IDS_VARIOUS_ARTISTS : IDS_VARIOUS_COMPOSERS), true);
  } else {
    // The name that stood here before the switch is not kept, so the field comes back empty and
    // writable, with the focus in it for a new name.
    SetNameField(artistMenu, std::string(), false);
    if (QLineEdit* line = TextEditOf(artistMenu ? IDC_GENERAL_ARTIST : IDC_GENERAL_COMPOSER)) line->setFocus();
  }
  // The artist list cannot stand beside either state: the fixed text replaces it, and the emptied
  // field starts anew.
  if (artistMenu) artistList_.clear();
  sheet_.GetAliasUpdater()->ForgetSlot(Slot(artistMenu));
  Changed();
}

void CDiscGeneralPage::ChooseSeveralArtists() {
  QLineEdit* line = TextEditOf(IDC_GENERAL_ARTIST);
  // "Various Artists" is the flag's text, not a name to start the list with.
  const std::string name = line && variousArtists_ != 1 ? line->text().toStdString() : std::string();
  const std::optional<SeveralArtists> answer = RunSeveralArtistsDialog(artistList_, name);
  // Cancelling leaves the flag, the list and the text as they were. The page is checked too,
  // because it may have been closed while the dialog was open.
  if (!answer || !IsCreated()) return;
  std::string text;
  if (answer->several) {
    text = answer->displayText;
    // The field shows the display text, while the stored form goes into the list for WriteNames.
    // The list has to be set before SetNameField below, as its being empty or not decides whether
    // the field is read-only.
    artistList_ = answer->storedValue;
  } else {
    text = answer->firstName;
    artistList_.clear();
  }
  // Cleared only once there is an answer, as chosen names take the place of "Various Artists".
  variousArtists_ = 0;
  SetNameField(true, text, !artistList_.empty());
  sheet_.GetAliasUpdater()->ForgetSlot(kArtistSlot);
  Changed();
}

}  // namespace vlmapi
