/*
 * Fills a property page from the sheet's edit set and hands the user's changes back to it.
 * OnInitDialog reads the set into the members, DoDataExchange moves them to and from the controls,
 * and OnApply writes them back; the rating skips the exchange and goes straight between set and
 * combo. The artist is a text plus a separate list, so loading, the list choice, the dialog and
 * applying share members that keep the loaded state and whether the list was replaced.
 * TrackGeneralRules decides what is shown and written. Controls must exist before loading, and the
 * companions are detached before the widgets go.
 */
#include "sheets/track_general_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <ctime>
#include <limits>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_parse.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/rating_combo_box.h"
#include "vlmapi/settings_record.h"
#include "sheets/track_list.h"
#include "vlmimg/date_format.h"
#include "vlmimg/image_button.h"

namespace vlmapi {

namespace {

using TrackGeneralRules::TypedTime;

// The most ratings steps: items 0 (none) to 10 (100).
constexpr int kRatingItems = 11;

// Gives the text box inside a combo, or the line edit itself. A missing control, another widget
// type or a combo without an edit line gives null, so callers must check.
QLineEdit* EditOf(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

// The time box is as wide as a long time, not as the page.
int TimeBoxWidth(const QWidget* edit) {
  // Two font heights are added for the frame and margins, so the width grows with the font.
  return edit->fontMetrics().horizontalAdvance(QStringLiteral("0000:00")) + 2 * edit->fontMetrics().height();
}

}  // namespace

// The page keeps a reference to the sheet, which must outlive it. The rating and date companions
// are made here, before any widget exists, and get their combos in CreateControls.
CTrackGeneralPage::CTrackGeneralPage(CDiscPropSheet& sheet)
    : CVPropertyPage(IDD_TRACK_GENERAL_PAGE, IDS_TRACK_GENERAL_CAPTION),
      sheet_(sheet),
      rating_(std::make_unique<CRatingComboBox>()),
      date_(std::make_unique<CDateComboBox>()),
      runner_(ShowMultiArtistDialog) {
  OnCommandId(IDC_TRACK_MULTI_ARTIST, [this] { ShowArtistMenu(); });
  OnNotifyCode(IDC_TRACK_ARTIST, plat::CBN_SELCHANGE, [this] { OnArtistChosen(); });
}

CTrackGeneralPage::~CTrackGeneralPage() = default;

// --- The page's face -----------------------------------------------------------------------------

void CTrackGeneralPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* grid = new QGridLayout(parent);
  grid->setColumnStretch(1, 1);
  // Long titles (a movement of a classical work) fit without scrolling.
  grid->setColumnMinimumWidth(1, parent->fontMetrics().averageCharWidth() * 16);
  grid->setColumnStretch(4, 1);
  grid->setColumnMinimumWidth(2, 12);
  auto label = [&](plat::UINT textId, QWidget* buddy, int row, int column) {
    auto* text = new QLabel(QString::fromStdString(plat::LoadString(textId)), parent);
    text->setBuddy(buddy);
    grid->addWidget(text, row, column);
  };

  auto* title = AddControl<QLineEdit>(IDC_TRACK_TITLE);
  label(IDS_TRACK_GENERAL_TITLE_LABEL, title, 0, 0);
  grid->addWidget(title, 0, 1, 1, 5);

  // Made by hand because its constructor takes the field code; RegisterControl then lets
  // GetDlgItem find it by id like the controls AddControl makes.
  auto* artist = new CLookupComboBox(kFieldArtist, parent);
  RegisterControl(IDC_TRACK_ARTIST, artist);
  label(IDS_TRACK_GENERAL_ARTIST_LABEL, artist, 1, 0);
  grid->addWidget(artist, 1, 1, 1, 4);
  auto* several = AddControl<QPushButton>(IDC_TRACK_MULTI_ARTIST);
  // Otherwise Enter in another box of the dialog could press this button and open the menu.
  several->setAutoDefault(false);
  several->setToolTip(QString::fromStdString(plat::LoadString(IDS_MULTI_ARTIST_TIP)));
  // The artist box's height is the unit for the rest of the layout: at 24 pixels the button is 36
  // by 24, and the empty rows 3 and 6 are 12 high.
  const int side = artist->sizeHint().height();
  several->setFixedSize(side + side / 2, side);
  multiButton_ = std::make_unique<vlmimg::CImageButton>();
  multiButton_->SetImage(kMultiArtistImage);
  multiButton_->Attach(several);
  grid->addWidget(several, 1, 5);

  auto* composer = new CLookupComboBox(kFieldComposer, parent);
  RegisterControl(IDC_TRACK_COMPOSER, composer);
  label(IDS_TRACK_GENERAL_COMPOSER_LABEL, composer, 2, 0);
  grid->addWidget(composer, 2, 1, 1, 5);
  grid->setRowMinimumHeight(3, side / 2);

  auto* time = AddControl<QLineEdit>(IDC_TRACK_TIME);
  time->setFixedWidth(TimeBoxWidth(time));
  label(IDS_TRACK_GENERAL_TIME_LABEL, time, 4, 0);
  grid->addWidget(time, 4, 1, Qt::AlignLeft);

  auto* rating = new QComboBox(parent);
  rating_->Attach(rating);
  // Room for the five stars beside the drop button.
  int itemWidth = 0;
  // The companion measures an item, so it must be attached to the combo before this call.
  rating_->MeasureItem(0, &itemWidth, nullptr);
  rating->setMinimumWidth(itemWidth + side + side / 2);
  RegisterControl(IDC_TRACK_RATING, rating);
  label(IDS_TRACK_GENERAL_RATING_LABEL, rating, 4, 3);
  grid->addWidget(rating, 4, 4, 1, 2, Qt::AlignLeft);

  QComboBox* firstRelease = date_->Create(parent);
  RegisterControl(IDC_TRACK_FIRST_RELEASE, firstRelease);
  // Room for its empty text ("enter a date") and a full date beside the drop button.
  const QFontMetrics metrics = firstRelease->fontMetrics();
  firstRelease->setMinimumWidth(std::max(metrics.horizontalAdvance(QString::fromStdString(date_->emptyText)),
                                         metrics.horizontalAdvance(QStringLiteral("00/00/0000"))) +
                                side + side / 2);
  label(IDS_TRACK_GENERAL_FIRST_RELEASE_LABEL, firstRelease, 5, 0);
  grid->addWidget(firstRelease, 5, 1);
  grid->setRowMinimumHeight(6, side / 2);

  auto* single = AddControl<QCheckBox>(IDC_TRACK_SINGLE, QString::fromStdString(plat::LoadString(IDS_TRACK_GENERAL_SINGLE_LABEL)));
  auto* bonus = AddControl<QCheckBox>(IDC_TRACK_BONUS, QString::fromStdString(plat::LoadString(IDS_TRACK_GENERAL_BONUS_LABEL)));
  grid->addWidget(single, 7, 1, Qt::AlignLeft);
  grid->addWidget(bonus, 8, 1, Qt::AlignLeft);
  grid->setRowStretch(9, 1);

  // A name the catalog holds may be longer than a line edit takes by default (32,767
  // characters); it must come back whole when the page applies.
  for (QLineEdit* edit : {title, artist->lineEdit(), composer->lineEdit()})
    if (edit) edit->setMaxLength(std::numeric_limits<int>::max());

  // The marker's grey follows every change of the text, typed or chosen.
  for (int id : {IDC_TRACK_ARTIST, IDC_TRACK_COMPOSER}) {
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(id));
    // With parent as the context object the connection ends when the page's widget is destroyed,
    // so the lambda does not outlive the controls. The id is captured by value because the loop
    // variable is gone by then.
    QObject::connect(combo, &QComboBox::editTextChanged, parent, [this, id] { RecolourMarker(id); });
  }
  QWidget::setTabOrder(title, artist);
  QWidget::setTabOrder(artist, several);
  QWidget::setTabOrder(several, composer);
  QWidget::setTabOrder(composer, time);
  QWidget::setTabOrder(time, rating);
  QWidget::setTabOrder(rating, firstRelease);
  QWidget::setTabOrder(firstRelease, single);
  QWidget::setTabOrder(single, bonus);
}

void CTrackGeneralPage::OnWidgetDestroying() {
  // The companions belong to the page and outlive its widgets, so they let go of them before the
  // base class carries on. The image button is dropped altogether, as CreateControls makes a new
  // one.
  rating_->Detach();
  date_->Detach();
  if (multiButton_) multiButton_->Detach();
  multiButton_.reset();
  CVPropertyPage::OnWidgetDestroying();
}

// --- What is edited ------------------------------------------------------------------------------

bool CTrackGeneralPage::Several() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  // One track with two records counts as several here, although SingleTrack is true for it as
  // well; the two are not opposites.
  return set && (set->GetSelectionCount() > 1 || set->GetRecordCount() > 1);
}

bool CTrackGeneralPage::SingleTrack() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  // Looks at the selection alone, and a selection of 0 passes too. Without an edit set both this
  // and Several are false.
  return set && set->GetSelectionCount() <= 1;
}

bool CTrackGeneralPage::TimeEditable() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  const CRecordRef* first = set ? set->GetRecord(0) : nullptr;
  // The album type is judged by the id of the first record, so a set without records leaves the
  // time locked.
  return SingleTrack() && first && !IsCdAlbum(first->id);
}

// --- Loading -------------------------------------------------------------------------------------

plat::BOOL CTrackGeneralPage::OnInitDialog() {
  CDiscEditSet* set = sheet_.GetEditSet();
  // With no edit set the controls just get the members' present values.
  if (!set) return UpdatePageData(plat::FALSE);
  set->GetText(&title_, kFieldTrackTitle, "");
  set->GetText(&composer_, kFieldComposer, "");
  LoadArtists();
  LoadCheckBoxes();
  time_.clear();
  // With several tracks the box stays empty instead of showing one track's time.
  if (SingleTrack()) time_ = TrackGeneralRules::TimeText(set->GetInt(kFieldTrackTime, 0, 0, nullptr));
  if (auto* time = qobject_cast<QLineEdit*>(GetDlgItem(IDC_TRACK_TIME))) time->setReadOnly(!TimeEditable());
  // Can run before the box is filled: only the read-only background matters here, as the time text
  // is either empty or digits and a colon.
  RecolourMarker(IDC_TRACK_TIME);
  // The 1 stands for tracks whose dates differ, as 2 does for the check boxes; OnApply passes the
  // same number along with the value.
  firstRelease_ = static_cast<plat::DWORD>(set->GetInt(kFieldFirstRelease, 0, 1, nullptr));
  // The companion is set up before UpdatePageData, which passes the date to it through
  // DDX_DateCombo.
  date_->titleId = IDS_FIRST_RELEASE_CALENDAR;
  date_->flags = kDateNoRange;  // one date, never a range
  date_->specialText = set->GetMarker();
  LoadRating();
  UpdatePageData(plat::FALSE);
  // Has to follow UpdatePageData, because the colour depends on the text already in each box.
  for (int id : {IDC_TRACK_TITLE, IDC_TRACK_ARTIST, IDC_TRACK_COMPOSER}) RecolourMarker(id);
  return plat::TRUE;
}

void CTrackGeneralPage::LoadArtists() {
  CDiscEditSet* set = sheet_.GetEditSet();
  set->GetText(&artist_, kFieldArtist, "");
  // The raw text is kept beside the filtered list. TrackArtistList drops a text without a "|", so
  // a marker loaded here could not be recognised from artistList_ when applying.
  set->GetText(&loadedArtistList_, kFieldArtistList, "");
  loadedArtist_ = artist_;
  artistList_ = TrackGeneralRules::TrackArtistList(loadedArtistList_);
  artistListTouched_ = false;
  discArtist_.clear();
  discArtistList_.clear();
  const CRecordRef* first = set->GetRecord(0);
  // For several tracks the disc's artist and list stay empty, so the disc's list plays no part in
  // the read-only state or the dialog's preset.
  if (SingleTrack() && first) {
    first->GetText(&discArtist_, kFieldArtist, 0, "");
    std::string list;
    discArtistList_ = TrackGeneralRules::DiscArtistList(first->GetText(&list, kFieldArtistList, 0, ""));
  }
  SetArtistReadOnly(TrackGeneralRules::ShowsSeveralArtists(artistList_, artist_, discArtist_, discArtistList_));
}

void CTrackGeneralPage::LoadCheckBoxes() {
  CDiscEditSet* set = sheet_.GetEditSet();
  // The 2 asks for the third state when the tracks differ. It fits the check box's partly checked
  // value, so the exchange needs no translation.
  single_ = set->GetInt(kFieldSingle, 0, 2, nullptr);
  bonus_ = set->GetInt(kFieldBonusTrack, 0, 2, nullptr);
  // Three states only where the tracks differ; the box shows the third state until clicked.
  for (auto [id, value] : {std::pair{IDC_TRACK_SINGLE, single_}, std::pair{IDC_TRACK_BONUS, bonus_}})
    if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(id))) box->setTristate(value == 2);
}

void CTrackGeneralPage::LoadRating() {
  CDiscEditSet* set = sheet_.GetEditSet();
  QComboBox* combo = rating_->Combo();
  if (!combo) return;
  // Emptied first so that loading again does not add the steps a second time.
  combo->clear();
  rating_->FillRatings();
  // Differing ratings come back as -1 and select nothing. A stored 65 gives item 7, the step that
  // shows 70.
  loadedRatingItem_ = TrackGeneralRules::RatingItem(set->GetInt(kFieldRating, 0, -1, nullptr));
  combo->setCurrentIndex(loadedRatingItem_ < combo->count() ? loadedRatingItem_ : -1);
}

void CTrackGeneralPage::SetArtistReadOnly(bool readOnly) {
  // Read-only stops typing, but a name can still be picked from the list, which is how
  // OnArtistChosen unlocks the box. The recolouring comes second because the background depends on
  // this state.
  if (QLineEdit* edit = EditOf(GetDlgItem(IDC_TRACK_ARTIST))) edit->setReadOnly(readOnly);
  RecolourMarker(IDC_TRACK_ARTIST);
}

// --- Exchange and apply --------------------------------------------------------------------------

void CTrackGeneralPage::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_TRACK_TITLE, title_);
  // Tested after DDX_Text, which has just brought in the typed title. The check is for saving
  // only, so a track without a title can still be shown.
  if (dx.saving() && title_.empty()) dx.Fail(plat::LoadString(IDS_TITLE_REQUIRED));
  plat::DDX_Text(dx, IDC_TRACK_ARTIST, artist_);
  plat::DDX_Text(dx, IDC_TRACK_COMPOSER, composer_);
  plat::DDX_Text(dx, IDC_TRACK_TIME, time_);
  // A time that would be stored wrong (61 seconds, more minutes than a number holds) is refused
  // rather than carried or cut.
  if (dx.saving() && TimeEditable() && TrackGeneralRules::ReadTypedTime(time_).kind == TypedTime::Kind::kRefused)
    dx.Fail(plat::LoadString(IDS_TRACK_TIME_INVALID));
  plat::DDX_Check(dx, IDC_TRACK_SINGLE, single_);
  plat::DDX_Check(dx, IDC_TRACK_BONUS, bonus_);
  DDX_DateCombo(dx, IDC_TRACK_FIRST_RELEASE, firstRelease_);
}

plat::BOOL CTrackGeneralPage::OnApply() {
  // Brings the controls' values into the members and checks them; on failure nothing has been
  // handed to the edit set yet.
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  set->SetText(kFieldTrackTitle, title_.c_str());
  set->SetText(kFieldArtist, artist_.c_str());
  // Compares the artist just read from the box with the one loaded, so it must come after the
  // exchange.
  const std::string list = TrackGeneralRules::ArtistListToWrite(loadedArtistList_, artistList_, artistListTouched_,
                                                                 loadedArtist_, artist_, set->GetMarker());
  set->SetText(kFieldArtistList, list.c_str());
  set->SetText(kFieldComposer, composer_.c_str());
  if (SingleTrack()) {
    const TypedTime typed = TrackGeneralRules::ReadTypedTime(time_);
    // A blank box is not an error but writes nothing, so the stored time stays. Refused times were
    // already stopped in DoDataExchange, and a locked time is left alone.
    if (TimeEditable() && typed.kind == TypedTime::Kind::kValid) set->SetInt(kFieldTrackTime, typed.frames, 0);
    set->SetDirty(0);
  }
  set->SetInt(kFieldSingle, single_, 2);
  set->SetInt(kFieldBonusTrack, bonus_, 2);
  set->SetInt(kFieldFirstRelease, static_cast<int>(firstRelease_), 1);
  WriteRating();
  return plat::TRUE;
}

void CTrackGeneralPage::WriteRating() {
  CDiscEditSet* set = sheet_.GetEditSet();
  QComboBox* combo = rating_->Combo();
  // Without a combo, or with nothing selected, this is -1 and nothing is written, so differing
  // ratings survive an untouched combo.
  const int item = combo ? combo->currentIndex() : -1;
  // A rating between the steps (65, from elsewhere) shows as the next step; it is rewritten only
  // when the user chose another step.
  if (item < 0 || item >= kRatingItems || item == loadedRatingItem_) return;
  // Compares with what the edit set holds now, since loadedRatingItem_ is set only at load. An
  // equal value returns early and leaves the time of rating as it is.
  if (item * 10 == set->GetInt(kFieldRating, 0, -1, nullptr)) return;
  // The time of rating goes first, so that whoever reads the rating finds its time beside it.
  // Seconds since 1970 as the field's unsigned bits; a clock the field cannot hold gives no date.
  const std::uint32_t now = item == 0 ? 0u : vlmimg::SecondsFieldOfTime(std::time(nullptr)).value_or(0);
  // Choosing item 0 takes the rating away, and its time becomes 0 with it.
  set->SetInt(kFieldLastRated, static_cast<int>(now), -1);
  set->SetInt(kFieldRating, item * 10, -1);
}

// --- The marker's colour -------------------------------------------------------------------------

plat::BOOL CTrackGeneralPage::OnFieldChanged(QWidget*, plat::UINT controlId) {
  // Any control's id may be passed on, as RecolourMarker ignores all but its four text boxes.
  RecolourMarker(static_cast<int>(controlId));
  return Several() ? plat::TRUE : plat::FALSE;
}

void CTrackGeneralPage::RecolourMarker(int id) {
  if (id != IDC_TRACK_TITLE && id != IDC_TRACK_ARTIST && id != IDC_TRACK_COMPOSER && id != IDC_TRACK_TIME) return;
  QLineEdit* edit = EditOf(GetDlgItem(id));
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!edit || !set) return;
  // From the page's colours, not the box's own, which may be grey from before.
  QPalette palette = GetWidget()->palette();
  // A box the user cannot type in looks so: the page's colour behind the text.
  if (edit->isReadOnly()) {
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
  }
  if (TrackGeneralRules::IsGreyMarker(edit->text().toStdString(), set->GetMarker(), Several())) {
    // Taken from the palette's disabled text so that it follows the user's theme. Both the active
    // and inactive groups get it, or the grey would be lost when the window loses focus.
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, grey);
    palette.setColor(QPalette::Inactive, QPalette::Text, grey);
  }
  // Set on every call, grey or not, which is what brings back the normal colours once the marker
  // is replaced.
  edit->setPalette(palette);
}

// --- Artists -------------------------------------------------------------------------------------

void CTrackGeneralPage::OnArtistChosen() {
  // A name chosen from the list is one artist: the several artists give way to it.
  SetArtistReadOnly(false);
  // An empty list together with the touched flag makes ArtistListToWrite return the empty list,
  // which replaces the stored one even where the tracks' lists differed.
  artistList_.clear();
  artistListTouched_ = true;
}

plat::UINT CTrackGeneralPage::ShowArtistMenu() {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDC_TRACK_MULTI_ARTIST));
  const std::optional<plat::Menu> resource = plat::LoadMenu(IDR_TRACK_ARTIST_MENUS);
  const plat::MenuItem* sub = resource ? resource->SubMenu(kMultiArtistSubMenu) : nullptr;
  if (!button || !sub) return 0;
  QMenu menu(GetWidget());
  // Read from the box, because artist_ lags behind typing until the next exchange.
  const std::string artist = GetDlgItemText(IDC_TRACK_ARTIST);
  for (const plat::MenuItem& item : sub->children) {
    if (item.IsSeparator() || item.IsPopup()) continue;
    QAction* action = menu.addAction(QString::fromStdString(item.text));
    action->setData(item.id);
    if (item.id == ID_MULTIPLE_ARTISTS) {
      action->setCheckable(true);
      action->setChecked(TrackGeneralRules::ShowsSeveralArtists(artistList_, artist, discArtist_, discArtistList_));
      action->setEnabled(static_cast<bool>(runner_));
    }
  }
  // exec waits until the menu closes, so the button looks pressed for just that long and is
  // released before the dialog opens.
  button->setDown(true);
  QAction* chosen = menu.exec(button->mapToGlobal(button->rect().topRight()));
  button->setDown(false);
  const plat::UINT id = chosen ? chosen->data().toUInt() : 0;
  if (id == ID_MULTIPLE_ARTISTS) RunMultiArtistDialog();
  return id;
}

void CTrackGeneralPage::RunMultiArtistDialog() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!runner_ || !set) return;
  const MultiArtistPreset preset = TrackGeneralRules::PresetFor(artistList_, GetDlgItemText(IDC_TRACK_ARTIST),
                                                                set->GetMarker(), discArtist_, discArtistList_);
  const std::optional<MultiArtistChoice> choice = runner_(sheet_.GetWidget(), preset);
  // Cancelling leaves the box, the list and the touched flag as they were.
  if (!choice) return;
  SetDlgItemText(IDC_TRACK_ARTIST, choice->display);
  // An empty stored list means one name was left, so the box can be typed in again. The text is
  // set first so that the recolouring sees the new name.
  SetArtistReadOnly(!choice->stored.empty());
  artistList_ = choice->stored;
  artist_ = choice->display;
  artistListTouched_ = true;
}

}  // namespace vlmapi
