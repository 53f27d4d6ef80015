// The tracks page: grid, editor panel, toolbar, loading and the commit of the track list.
#include "sheets/disc_tracks_page.h"

#include "sheets/multi_artist_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "plat/resources/resources.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/message_box.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/time_edit.h"
#include "vlmimg/image_button.h"
#include "vlmimg/ui_types.h"

namespace vlmapi {

namespace {

// Track times are held as a count of frames, 75 to the second, so a time can carry a fraction of a
// second that the minutes and seconds on screen do not show.
constexpr std::int32_t kFramesPerSecond = 75;
constexpr std::int32_t kFramesPerMinute = 60 * kFramesPerSecond;

QString Text(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// The toolbar's buttons in their order, with the picture each draws.
enum class ToolbarPicture { kInsert, kDelete, kMoveDown, kMoveUp };
struct ToolbarButton {
  plat::UINT id;
  ToolbarPicture picture;
};
// The order here is also the index into toolbar_: CreateControls puts button i in slot i and
// UpdateToolbar looks up its id by the same i. An entry added here needs a slot there too.
constexpr ToolbarButton kToolbarButtons[] = {{ID_TOOLBAR_INSERT, ToolbarPicture::kInsert},
                                             {ID_TOOLBAR_DELETE, ToolbarPicture::kDelete},
                                             {ID_TOOLBAR_MOVE_DOWN, ToolbarPicture::kMoveDown},
                                             {ID_TOOLBAR_MOVE_UP, ToolbarPicture::kMoveUp}};

// A 12 x 12 picture of a toolbar button, drawn in the given colour.
QPixmap ToolbarPixmap(ToolbarPicture picture, const QColor& colour) {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  switch (picture) {
    case ToolbarPicture::kInsert:
      painter.drawRect(5, 1, 2, 10);
      painter.drawRect(1, 5, 10, 2);
      break;
    case ToolbarPicture::kDelete:
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(colour, 2.0));
      painter.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
      painter.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
      break;
    case ToolbarPicture::kMoveDown:
      painter.drawRect(5, 1, 2, 5);
      painter.drawPolygon(QPolygon({QPoint(1, 6), QPoint(11, 6), QPoint(6, 11)}));
      break;
    case ToolbarPicture::kMoveUp:
      painter.drawRect(5, 6, 2, 5);
      painter.drawPolygon(QPolygon({QPoint(1, 6), QPoint(11, 6), QPoint(6, 1)}));
      break;
  }
  return pixmap;
}

// The disabled picture is drawn in the palette's own disabled colour instead of being left for Qt
// to derive from the normal one.
QIcon ToolbarIcon(ToolbarPicture picture, const QPalette& palette) {
  QIcon icon;
  icon.addPixmap(ToolbarPixmap(picture, palette.color(QPalette::Active, QPalette::ButtonText)), QIcon::Normal);
  icon.addPixmap(ToolbarPixmap(picture, palette.color(QPalette::Disabled, QPalette::ButtonText)), QIcon::Disabled);
  return icon;
}

// Accepts a text only if it is digits with optional spaces around them, whatever the name
// suggests: " 12 " gives 12, while "12a", "1 2" and a text without digits set *ok to false. *ok is
// written on each way out, so the caller needs no preset for it.
std::uint64_t LeadingNumber(const std::string& text, bool* ok) {
  std::uint64_t value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const size_t start = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // Tested after each digit, so value is at most UINT32_MAX before the next multiplication and
    // the 64-bit product cannot overflow, however long the text is.
    if (value > UINT32_MAX) {
      *ok = false;
      return 0;
    }
  }
  while (i < text.size() && text[i] == ' ') ++i;
  *ok = i == text.size() && i > start;
  return value;
}

}  // namespace

// Rounds down to whole seconds: 14000 frames give 14000 / 4500 = 3 minutes and 14000 / 75 = 186,
// 186 % 60 = 6 seconds, so "3:06", and the last 50 frames are dropped. The value is read as
// unsigned, so an unknown time of -1 would print as a huge one; callers here test for it first.
std::string FormatTrackTime(std::int32_t frames) {
  const auto value = static_cast<std::uint32_t>(frames);
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u", value / kFramesPerMinute, value / kFramesPerSecond % 60);
  return text;
}

// One blank field counts as zero, so a blank minute field with 45 seconds gives 3375 frames, but
// two blank fields are kEmpty and not 0:00. *frames is written only when the result is kOk.
TypedTime ParseTypedTime(const std::string& minutes, const std::string& seconds, std::int32_t* frames) {
  const bool noMinutes = minutes.find_first_not_of(' ') == std::string::npos;
  const bool noSeconds = seconds.find_first_not_of(' ') == std::string::npos;
  if (noMinutes && noSeconds) return TypedTime::kEmpty;
  bool minutesOk = true, secondsOk = true;
  const std::uint64_t m = noMinutes ? 0 : LeadingNumber(minutes, &minutesOk);
  const std::uint64_t s = noSeconds ? 0 : LeadingNumber(seconds, &secondsOk);
  if (!minutesOk || !secondsOk || s >= 60) return TypedTime::kInvalid;
  const std::uint64_t total = m * kFramesPerMinute + s * kFramesPerSecond;
  // Both numbers fit in 32 bits, so the sum is exact in 64 bits and can be compared before it is
  // narrowed. The longest time accepted is 477218:35.
  if (total > static_cast<std::uint64_t>(INT32_MAX)) return TypedTime::kInvalid;
  *frames = static_cast<std::int32_t>(total);
  return TypedTime::kOk;
}

// Time and number get what their sample texts need, and the rest is shared by thirds. With a
// client width of 400, time 40 and number 30, 322 remain: composer and artist get 107 each and the
// title 108. The title takes what the others leave, so rounding loses no pixel, and a column that
// is not shown gives its third to the title.
TrackColumnWidths ComputeTrackColumnWidths(int clientWidth, int trackCount, bool artist, bool composer,
                                           const std::function<int(const std::string&)>& textWidth) {
  // The sample stands for the widest label expected at this track count, so the number column
  // widens at 100 tracks and again at 1000.
  const char* sample = trackCount < 100 ? "Z99." : trackCount < 1000 ? "999." : "1024";
  TrackColumnWidths widths;
  widths.time = textWidth("99:99");
  widths.number = textWidth(sample);
  const int rest = std::max(0, clientWidth - widths.time - widths.number - 8);
  widths.composer = composer ? rest / 3 : 0;
  widths.artist = artist ? rest / 3 : 0;
  widths.title = rest - widths.composer - widths.artist;
  return widths;
}

// Mixes one part text colour with two parts window colour, channel by channel: black text on a
// white window gives (0 + 2 * 255) / 3 = 170, a light grey. The sum is formed as int, so it does
// not wrap at 255.
vlmimg::COLORREF BlendTrackTextColor(vlmimg::COLORREF text, vlmimg::COLORREF window) {
  auto mix = [](plat::BYTE t, plat::BYTE w) { return static_cast<plat::BYTE>((t + 2 * w) / 3); };
  return plat::RGB(mix(plat::GetRValue(text), plat::GetRValue(window)),
                   mix(plat::GetGValue(text), plat::GetGValue(window)),
                   mix(plat::GetBValue(text), plat::GetBValue(window)));
}

// --- The grid --------------------------------------------------------------------------------

void CTrackListCtrl::GetCellText(int item, std::uintptr_t, int column, std::string& text) {
  // RefillGrid inserts its rows without text, and the text is worked out from the page's list when
  // the grid asks for it. After a change to a track a repaint is enough; no item has to be
  // updated.
  text = page_->CellText(item, column);
}

vlmimg::COLORREF CTrackListCtrl::GetCellTextColor(int item, std::uintptr_t, int column) {
  return page_->CellColor(item, column);
}

void CTrackListCtrl::OnSelectionChanged() { page_->OnGridSelectionChanged(); }

// --- Events of the page's widgets: keys in the panel, presses on the grid --------------------

class CDiscTracksPage::Events : public QObject {
 public:
  explicit Events(CDiscTracksPage* page) : page_(page) {}

 protected:
  // Returning true keeps the event from the widget. The filter sits on the grid's viewport and on
  // the five line edits of the panel, so the tests on watched tell the two groups apart.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && watched != page_->view_->viewport()) {
      auto* key = static_cast<QKeyEvent*>(event);
      return page_->OnPanelKey(key->key(), (key->modifiers() & Qt::ControlModifier) != 0);
    }
    if (event->type() == QEvent::Resize && watched == page_->view_->viewport()) {
      // The event is passed on, as the view still has to lay itself out for the new size.
      page_->RecomputeWidths();
      return false;
    }
    if (event->type() == QEvent::MouseButtonPress && watched == page_->view_->viewport()) {
      // The view never sees the press and so cannot move the selection by itself. OnGridPress must
      // first store the panel, and it may have to stay on the current track if the typed time is
      // refused.
      page_->OnGridPress(static_cast<QMouseEvent*>(event)->position().toPoint());
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == page_->view_->viewport()) return true;
    if (event->type() == QEvent::ContextMenu && watched == page_->view_->viewport()) {
      ShowTrackMenu(*page_, static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    return false;
  }

 private:
  CDiscTracksPage* page_;
};

// --- The page --------------------------------------------------------------------------------

CDiscTracksPage::CDiscTracksPage(CDiscPropSheet& sheet)
    : CVPropertyPage(kTemplateId, IDS_TRACKS_PAGE_CAPTION), sheet_(sheet), grid_(this) {
  if (vlmimg::IHostApp* app = GetHostApp())
    showSortNames_ = app->Profile().GetProfileInt("Settings", "ViewSortNames", 0) != 0;
  // Kept beside the live value so that OnApply can tell whether the user changed the setting.
  storedShowSortNames_ = showSortNames_;
  // The credit pages ask for the tracks before this tab was ever opened.
  Load();
}

// Defined in this file because Events is a complete type only here, and the unique_ptr that holds
// it needs that to delete it.
CDiscTracksPage::~CDiscTracksPage() = default;

// The page edits a single record. With no edit set, or with several records, the list stays empty
// and FillControls disables the panel.
bool CDiscTracksPage::IsOneRecord() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && set->GetRecordCount() == 1;
}

plat::DWORD CDiscTracksPage::RecordId() const {
  const CRecordRef* record = sheet_.GetEditSet() ? sheet_.GetEditSet()->GetRecord(0) : nullptr;
  return record ? record->id : 0;
}

// Runs in the constructor and again in OnInitDialog, so it first resets the list, the disc values,
// the keys and the page's flags. Whatever list_ held before is dropped, and without exactly one
// record it stays empty.
void CDiscTracksPage::Load() {
  list_ = {};
  disc_ = {};
  recordKeys_.clear();
  nextKey_ = 0;
  creditsInListOrder_.clear();
  // The first argument names the flags to clear and the second those to set.
  SetPageFlags(kTracksModified | kTracksArtistColumn | kTracksComposerColumn, 0);
  if (!IsOneRecord()) return;
  LoadedTrackList loaded = LoadTrackList(*sheet_.GetEditSet()->GetRecord(0));
  list_ = std::move(loaded.list);
  disc_ = std::move(loaded.disc);
  // Remembers which tracks the record holds and in what order, by key, as the state before any
  // command changes the list.
  recordKeys_ = TrackKeys();
  SetPageFlags(0, (loaded.artistColumn ? kTracksArtistColumn : 0) | (loaded.composerColumn ? kTracksComposerColumn : 0));
}

// These four look their control up on each call and give null when there is none of that id and
// type. StorePanel and LoadPanel test TitleEdit() for this and then take the other three as
// present.
QLineEdit* CDiscTracksPage::TitleEdit() const { return qobject_cast<QLineEdit*>(GetDlgItem(IDC_TRACK_TITLE)); }
CLookupComboBox* CDiscTracksPage::ArtistCombo() const {
  return dynamic_cast<CLookupComboBox*>(GetDlgItem(IDC_TRACK_ARTIST));
}
CLookupComboBox* CDiscTracksPage::ComposerCombo() const {
  return dynamic_cast<CLookupComboBox*>(GetDlgItem(IDC_TRACK_COMPOSER));
}
CTimeEdit* CDiscTracksPage::TimeEdit() const { return dynamic_cast<CTimeEdit*>(GetDlgItem(IDC_TRACK_TIME)); }

void CDiscTracksPage::CreateControls() {
  QWidget* parent = ControlParent();
  // Made before any control, because the viewport and the line edits below install it as their
  // filter.
  events_ = std::make_unique<Events>(this);

  auto* tracksLabel = AddControl<QLabel>(IDC_TRACKS_LABEL, Text(IDS_TRACKS_LABEL));
  auto* toolbar = new QWidget(parent);
  auto* toolbarLayout = new QHBoxLayout(toolbar);
  toolbarLayout->setContentsMargins(0, 0, 0, 0);
  toolbarLayout->setSpacing(0);
  for (size_t i = 0; i < std::size(kToolbarButtons); ++i) {
    auto* button = new QToolButton(toolbar);
    button->setAutoRaise(true);
    button->setIcon(ToolbarIcon(kToolbarButtons[i].picture, parent->palette()));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(Text(kToolbarButtons[i].id));
    // A click on the toolbar leaves the focus in the field being edited, so LoadPanel can select
    // that field's text again after the command.
    button->setFocusPolicy(Qt::NoFocus);
    toolbarLayout->addWidget(button);
    RegisterControl(static_cast<int>(kToolbarButtons[i].id), button);
    toolbar_[i] = button;
  }
  RegisterControl(IDC_TRACK_TOOLBAR, toolbar);

  view_ = AddControl<QTreeView>(IDC_TRACK_GRID);
  view_->setMinimumHeight(120);
  grid_.separatorLines = plat::FALSE;
  grid_.EnsureSmallImageList();
  grid_.Attach(view_);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->header()->setSectionsMovable(false);
  view_->viewport()->installEventFilter(events_.get());
  // The drag watches presses before the page takes them (the last filter installed runs first).
  drag_ = std::make_unique<CTrackRowDrag>(view_, [this](int from, int to) {
    // A drop goes through the same steps as a menu command, so the modified state, the rows, the
    // selection and the toolbar are brought up to date in one place.
    AfterTrackCommand(DragTrackRow(list_, CommandContext(), from, to));
  });

  auto* titleLabel = AddControl<QLabel>(IDC_TITLE_LABEL, Text(IDS_TRACK_TITLE_LABEL));
  auto* title = AddControl<QLineEdit>(IDC_TRACK_TITLE);
  auto* artistLabel = AddControl<QLabel>(IDC_ARTIST_LABEL, Text(IDS_TRACK_ARTIST_LABEL));
  auto* artist = new CLookupComboBox(kFieldArtist, parent);
  artist->CreateEditChild();
  RegisterControl(IDC_TRACK_ARTIST, artist);
  auto* composerLabel = AddControl<QLabel>(IDC_COMPOSER_LABEL, Text(IDS_TRACK_COMPOSER_LABEL));
  auto* composer = new CLookupComboBox(kFieldComposer, parent);
  composer->CreateEditChild();
  RegisterControl(IDC_TRACK_COMPOSER, composer);
  auto* timeLabel = AddControl<QLabel>(IDC_TIME_LABEL, Text(IDS_TRACK_TIME_LABEL));
  auto* time = new CTimeEdit(parent);
  time->setFixedWidth(64);
  // The page refuses 60 seconds or more rather than reading them as more minutes.
  time->normalizeOnLeave = false;
  // Leaving the field stores a valid time and passes over an invalid one without a message, since
  // leaveBadTime is true here.
  time->onKillFocus = [this] {
    if (!loading_) StorePanel(false, true);
  };
  RegisterControl(IDC_TRACK_TIME, time);
  tracksLabel->setBuddy(view_);
  titleLabel->setBuddy(title);
  artistLabel->setBuddy(artist);
  composerLabel->setBuddy(composer);
  timeLabel->setBuddy(time->MinutesEdit());

  auto imageButton = [&](int id, int selector, std::unique_ptr<vlmimg::CImageButton>& face) {
    auto* button = AddControl<QPushButton>(id);
    // Without this, Enter in a dialog could press the button, while in the panel's fields it is
    // meant to move to the next track.
    button->setAutoDefault(false);
    button->setFixedSize(22, 22);
    face = std::make_unique<vlmimg::CImageButton>();
    face->SetImage(selector);
    face->Attach(button);
    return button;
  };
  auto* menuButton = imageButton(IDC_TRACK_MENU_BUTTON, 2, menuButton_);
  auto* artistName = imageButton(IDC_ARTIST_NAME_BUTTON, 3, artistNameButton_);
  auto* composerName = imageButton(IDC_COMPOSER_NAME_BUTTON, 3, composerNameButton_);
  auto* trackButton = AddControl<QPushButton>(IDC_TRACK_COMMAND, Text(IDS_TRACK_COMMAND_BUTTON));
  trackButton->setAutoDefault(false);

  // The filter goes on the inner line edits, because they hold the keyboard focus and get the key
  // presses, not the combo boxes or the time control around them.
  for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(artist->Edit()),
                     static_cast<QWidget*>(composer->Edit()), static_cast<QWidget*>(time->MinutesEdit()),
                     static_cast<QWidget*>(time->SecondsEdit())})
    w->installEventFilter(events_.get());

  // Layout: the grid under its label and toolbar, the editor panel below it. The composer row
  // shows only in classical view; the grid takes whatever height the panel leaves.
  auto* outer = new QVBoxLayout(parent);
  auto* top = new QHBoxLayout;
  top->addWidget(tracksLabel);
  top->addStretch(1);
  top->addWidget(toolbar);
  outer->addLayout(top);
  outer->addWidget(view_, 1);
  auto* panel = new QGridLayout;
  panel->setColumnStretch(1, 1);
  panel->addWidget(titleLabel, 0, 0);
  panel->addWidget(title, 0, 1);
  panel->addWidget(menuButton, 0, 2);
  panel->addWidget(artistLabel, 1, 0);
  panel->addWidget(artist, 1, 1);
  panel->addWidget(artistName, 1, 2);
  panel->addWidget(composerLabel, 2, 0);
  panel->addWidget(composer, 2, 1);
  panel->addWidget(composerName, 2, 2);
  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(time);
  timeRow->addStretch(1);
  timeRow->addWidget(trackButton);
  panel->addWidget(timeLabel, 3, 0);
  panel->addLayout(timeRow, 3, 1, 1, 2);
  outer->addLayout(panel);
  for (QWidget* w : {static_cast<QWidget*>(composerLabel), static_cast<QWidget*>(composer), static_cast<QWidget*>(composerName)})
    w->setVisible(false);
}

// The drag, the grid wrapper and the button faces all refer to widgets that are about to go, so
// they are released before the base class does its part.
void CDiscTracksPage::OnWidgetDestroying() {
  drag_.reset();
  grid_.Detach();
  // RefillGrid, RecomputeWidths and SelectTrack test view_ and do nothing from here on.
  view_ = nullptr;
  for (auto& button : toolbar_) button = nullptr;
  menuButton_.reset();
  artistNameButton_.reset();
  composerNameButton_.reset();
  CVPropertyPage::OnWidgetDestroying();
}

plat::BOOL CDiscTracksPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  // The flag also holds back RecomputeWidths, which a resize of the viewport can call before the
  // columns exist.
  if (!gridBuilt_) {
    grid_.InsertColumn(kColumnNumber, "");
    grid_.InsertColumn(kColumnTitle, "Title");
    grid_.InsertColumn(kColumnComposer, "Composer");
    grid_.InsertColumn(kColumnArtist, "Artist");
    grid_.InsertColumn(kColumnTime, "Time", vlmimg::LVCFMT_RIGHT);
    const QFontMetrics metrics(view_->font());
    // The metrics are captured by value because the grid keeps the function after this method has
    // returned.
    grid_.SetTextMeasure([metrics](const std::string& s) { return metrics.horizontalAdvance(QString::fromStdString(s)); });
    gridBuilt_ = true;
  }
  Load();
  FillControls();
  if (IsOneRecord()) SelectTrack(0, false);
  RecomputeWidths();
  UpdateToolbar();
  return plat::TRUE;
}

void CDiscTracksPage::FillControls() {
  // loading_ marks changes made by the program. While it is set, OnGridSelectionChanged,
  // StorePanel and the artist and composer handlers return at once, so filling the grid or the
  // panel is not taken for typing and does not write half-loaded fields into a track. Code that
  // sets it must reset it before calling anything that should store.
  loading_ = true;
  grid_.DeleteAllItems();
  loading_ = false;
  if (!IsOneRecord()) {
    SetPanelInert();
    return;
  }
  for (int id : {IDC_TRACK_TITLE, IDC_TRACK_ARTIST, IDC_TRACK_COMPOSER, IDC_TRACK_TIME, IDC_TRACK_GRID,
                 IDC_TRACK_MENU_BUTTON, IDC_COMPOSER_NAME_BUTTON, IDC_TRACK_COMMAND, IDC_TRACKS_LABEL,
                 IDC_TITLE_LABEL, IDC_ARTIST_LABEL, IDC_COMPOSER_LABEL, IDC_TIME_LABEL})
    EnableDlgItem(id, plat::TRUE);
  // Stays off until a track is selected; UpdateNameButtons then turns it on.
  EnableDlgItem(IDC_ARTIST_NAME_BUTTON, plat::FALSE);
  // A sheet opened without a track command (the player's own track sheet) offers no Play.
  if (sheet_.GetFlags() & kDiscSheetNoTrackCommand) EnableDlgItem(IDC_TRACK_COMMAND, plat::FALSE);
  // The times of a CD album can be seen but not typed. StorePanel asks the control for this state
  // and leaves the track's time alone when it is read-only.
  TimeEdit()->SetReadOnly(IsCdAlbum(RecordId()));
  RefillGrid();
}

// The fields are emptied under loading_, so the change notices they send store nothing. They are
// disabled afterwards, and the toolbar follows because IsOneRecord is false.
void CDiscTracksPage::SetPanelInert() {
  loading_ = true;
  TitleEdit()->clear();
  ArtistCombo()->setEditText({});
  ArtistCombo()->Edit()->setReadOnly(true);
  ComposerCombo()->setEditText({});
  TimeEdit()->SetText("0:00");
  loading_ = false;
  for (int id : {IDC_TRACK_TITLE, IDC_TRACK_ARTIST, IDC_TRACK_COMPOSER, IDC_TRACK_TIME, IDC_TRACK_GRID,
                 IDC_TRACK_MENU_BUTTON, IDC_ARTIST_NAME_BUTTON, IDC_COMPOSER_NAME_BUTTON, IDC_TRACK_COMMAND,
                 IDC_TRACKS_LABEL, IDC_TITLE_LABEL, IDC_ARTIST_LABEL, IDC_COMPOSER_LABEL, IDC_TIME_LABEL})
    EnableDlgItem(id, plat::FALSE);
  UpdateToolbar();
}

// Makes one row per track and per group header, as counted by RowCount. The selection goes with
// the old rows, so the caller has to select a track again, as OnInitDialog and AfterTrackCommand
// do.
void CDiscTracksPage::RefillGrid() {
  if (!view_) return;
  loading_ = true;
  grid_.DeleteAllItems();
  for (int row = 0; row < list_.RowCount(); ++row) grid_.InsertItem(row, {});
  loading_ = false;
  grid_.InvalidateList();
}

// --- Cells -----------------------------------------------------------------------------------

std::string CDiscTracksPage::CellText(int row, int column) {
  // A grid row is not a track index: group headers take rows of their own. A header row yields a
  // track too, with header set, and shows that track's group title in the title column.
  const TrackRow at = list_.RowToTrack(row);
  if (at.track < 0) return {};
  const TrackEntry& entry = list_.entries[static_cast<size_t>(at.track)];
  if (at.header) return column == kColumnTitle ? entry.groupTitle : std::string();
  // Changes only what is displayed. The entry keeps the name as it was entered, so switching the
  // view does not modify the tracks.
  auto sortName = [&](const std::string& name) {
    std::string out = name;
    if (showSortNames_ && sheet_.GetAliasUpdater() && !name.empty())
      sheet_.GetAliasUpdater()->GetSortName(&out, name.c_str());
    return out;
  };
  switch (column) {
    case kColumnNumber: return list_.NumberLabel(at.track);
    // Tracks in a group are indented below their header. The spaces are not part of the title, and
    // the panel shows it without them.
    case kColumnTitle: return entry.IsGrouped() ? "    " + entry.title : entry.title;
    case kColumnComposer: return sortName(entry.composer);
    case kColumnArtist: return sortName(entry.artist);
    case kColumnTime: return entry.time == -1 ? plat::LoadString(IDS_TIME_UNKNOWN) : FormatTrackTime(entry.time);
    default: return {};
  }
}

// Names that only repeat the disc's own artist or composer are drawn paler, so the ones that
// differ stand out. An empty name counts as the disc's. For other cells the result is kDefault,
// which asks for no special colour.
vlmimg::COLORREF CDiscTracksPage::CellColor(int row, int column) {
  constexpr vlmimg::COLORREF kDefault = 0xFFFFFFFF;
  const TrackRow at = list_.RowToTrack(row);
  if (at.track < 0 || at.header) return kDefault;
  const TrackEntry& entry = list_.entries[static_cast<size_t>(at.track)];
  const bool inherited = (column == kColumnArtist && (entry.artist.empty() || entry.artist == disc_.artist)) ||
                         (column == kColumnComposer && (entry.composer.empty() || entry.composer == disc_.composer));
  if (!inherited) return kDefault;
  return BlendTrackTextColor(vlmimg::GetSysColor(vlmimg::COLOR_WINDOWTEXT), vlmimg::GetSysColor(vlmimg::COLOR_WINDOW));
}

// --- Columns ---------------------------------------------------------------------------------

void CDiscTracksPage::RecomputeWidths() {
  // A resize can arrive before the columns are built or after the view is gone.
  if (!view_ || !gridBuilt_) return;
  const QFontMetrics metrics(view_->font());
  const TrackColumnWidths widths = ComputeTrackColumnWidths(
      view_->viewport()->width(), list_.Count(), IsTrackColumnShown(false), IsTrackColumnShown(true),
      [&](const std::string& s) { return metrics.horizontalAdvance(QString::fromStdString(s)) + 12; });
  // Drawing is held back so that the five widths and the two hidden states appear in one step.
  view_->setUpdatesEnabled(false);
  grid_.SetColumnWidth(kColumnNumber, widths.number);
  grid_.SetColumnWidth(kColumnTitle, widths.title);
  grid_.SetColumnWidth(kColumnComposer, widths.composer);
  grid_.SetColumnWidth(kColumnArtist, widths.artist);
  grid_.SetColumnWidth(kColumnTime, widths.time);
  // The width is 0 when the column's flag is off, and also when the view is too narrow to leave a
  // pixel for a third.
  view_->setColumnHidden(kColumnComposer, widths.composer == 0);
  view_->setColumnHidden(kColumnArtist, widths.artist == 0);
  view_->setUpdatesEnabled(true);
}

bool CDiscTracksPage::IsTrackColumnShown(bool composer) {
  return (GetPageFlags() & (composer ? kTracksComposerColumn : kTracksArtistColumn)) != 0;
}

// Does nothing when the column is already in the wanted state. StorePanel asks for this on each
// changed name, so typing does not lay the grid out anew at every key.
void CDiscTracksPage::SetColumnFlag(plat::DWORD bit, bool show) {
  if (((GetPageFlags() & bit) != 0) == show) return;
  SetPageFlags(bit, show ? bit : 0);
  RecomputeWidths();
}

void CDiscTracksPage::ShowTrackColumn(bool composer, bool show) {
  SetColumnFlag(composer ? kTracksComposerColumn : kTracksArtistColumn, show);
}

// Takes effect on screen at once, but reaches the settings only in OnApply.
void CDiscTracksPage::SetShowSortNames(bool show) {
  showSortNames_ = show;
  grid_.InvalidateList();
}

// The whole list is repainted whichever row is named, so StorePanel can pass a track number here.
void CDiscTracksPage::RepaintRow(int) { grid_.InvalidateList(); }

// --- Selection and the editor panel ----------------------------------------------------------

int CDiscTracksPage::SelectedRow() const {
  for (int row = 0; row < grid_.GetItemCount(); ++row)
    if (grid_.GetItemState(row, vlmimg::LVIS_SELECTED)) return row;
  return -1;
}

// Gives -1 for a group header as well, so with a header selected StorePanel writes nothing and
// Delete is disabled.
int CDiscTracksPage::SelectedTrack() const {
  const TrackRow at = list_.RowToTrack(SelectedRow());
  return at.header ? -1 : at.track;
}

// Takes a snapshot of what a track command needs. It has to be made anew for each command, as the
// selected row and the disc's values may have changed.
TrackCommandContext CDiscTracksPage::CommandContext() {
  TrackCommandContext context;
  context.editable = IsOneRecord() && IsTrackListEditable(RecordId());
  context.selectedRow = SelectedRow();
  context.discArtist = disc_.artist;
  context.discComposer = disc_.composer;
  context.discArtistList = disc_.artistList;
  return context;
}

// Moves the selection and then fills the panel once; loading_ keeps the single state changes from
// loading it for each row. The panel's old contents are overwritten without being stored, so a
// caller that moves the user to another track must call StorePanel first.
void CDiscTracksPage::SelectTrack(int track, bool focusTitle) {
  const int row = list_.TrackToRow(track);
  if (row < 0 || !view_) return;
  loading_ = true;
  for (int r = 0; r < grid_.GetItemCount(); ++r)
    if (r != row) grid_.SetItemState(r, 0, vlmimg::LVIS_SELECTED | vlmimg::LVIS_FOCUSED);
  grid_.SetItemState(row, vlmimg::LVIS_SELECTED | vlmimg::LVIS_FOCUSED, vlmimg::LVIS_SELECTED | vlmimg::LVIS_FOCUSED);
  loading_ = false;
  view_->scrollTo(view_->model()->index(row, 0));
  LoadPanel(focusTitle);
}

void CDiscTracksPage::OnGridSelectionChanged() {
  if (loading_) return;
  if (SelectedRow() >= 0) LoadPanel(false);
}

// Copies the selected track into the panel under loading_, then decides where the focus goes. The
// buttons are updated even when no track is selected.
void CDiscTracksPage::LoadPanel(bool focusTitle) {
  const TrackRow at = list_.RowToTrack(SelectedRow());
  if (at.track >= 0 && TitleEdit()) {
    const TrackEntry& entry = list_.entries[static_cast<size_t>(at.track)];
    loading_ = true;
    ArtistCombo()->setEditText(QString::fromStdString(entry.artist));
    // A track with a list of several artists shows their joined text, which cannot be typed over;
    // choosing a name from the drop-down unlocks it in OnArtistChanged.
    ArtistCombo()->Edit()->setReadOnly(!entry.artistList.empty());
    ComposerCombo()->setEditText(QString::fromStdString(entry.composer));
    TitleEdit()->setText(QString::fromStdString(entry.title));
    // An unknown time is shown as blank fields. ParseTypedTime reads those as kEmpty, so storing
    // the panel leaves the time at -1.
    TimeEdit()->SetText(entry.time == -1 ? std::string() : FormatTrackTime(entry.time));
    QWidget* focus = QApplication::focusWidget();
    // When the user steps through the tracks from the artist or composer field, the focus stays
    // there with the text selected, so one field can be filled in down the whole list. The time
    // field keeps the focus too; otherwise the title gets it if focusTitle asks for that.
    if (focus && (focus == ArtistCombo()->Edit() || focus == ComposerCombo()->Edit())) {
      static_cast<QLineEdit*>(focus)->selectAll();
    } else if (!FocusInTimeEdit() && (focusTitle || focus == TitleEdit())) {
      if (focusTitle) TitleEdit()->setFocus(Qt::OtherFocusReason);
      TitleEdit()->setSelection(0, TitleEdit()->text().size());
      TitleEdit()->setCursorPosition(0);
      TitleEdit()->selectAll();
    }
    loading_ = false;
  }
  UpdateNameButtons();
  UpdateToolbar();
}

// The artist button needs a selected track. The composer button is off only when a track is
// selected and its composer is empty or the same as the disc's.
void CDiscTracksPage::UpdateNameButtons() {
  if (!IsOneRecord() || !TitleEdit()) return;
  const bool track = SelectedTrack() >= 0;
  EnableDlgItem(IDC_ARTIST_NAME_BUTTON, track ? plat::TRUE : plat::FALSE);
  const std::string composer = ComposerCombo()->currentText().toStdString();
  EnableDlgItem(IDC_COMPOSER_NAME_BUTTON,
                !track || (!composer.empty() && composer != disc_.composer) ? plat::TRUE : plat::FALSE);
}

// Writes the panel into the selected track and reports whether the user may leave it. The result
// is false only for an invalid time with leaveBadTime false; even then the title and names are
// stored. With nothing to store, as during loading or without a selected track, the result is
// true.
bool CDiscTracksPage::StorePanel(bool fromSelection, bool leaveBadTime) {
  if (loading_ || !TitleEdit()) return true;
  const int track = SelectedTrack();
  if (track < 0) return true;
  TrackEntry& entry = list_.entries[static_cast<size_t>(track)];
  std::string title = TitleEdit()->text().toStdString();
  // After a choice from the drop-down the name is taken from the chosen item instead of the edit
  // field.
  std::string artist = (fromSelection && ArtistCombo()->currentIndex() >= 0 ? ArtistCombo()->currentText()
                                                                            : ArtistCombo()->Edit()->text())
                           .toStdString();
  std::string composer = ComposerCombo()->Edit()->text().toStdString();
  // An emptied name means the disc's own, so the track gets that name and its cell turns pale,
  // while the field itself stays empty.
  if (artist.empty()) artist = disc_.artist;
  if (composer.empty()) composer = disc_.composer;
  std::int32_t time = entry.time;
  CTimeEdit* timeEdit = TimeEdit();
  bool refused = false;
  if (!timeEdit->IsReadOnly()) {
    std::int32_t typed = 0;
    switch (ParseTypedTime(timeEdit->MinutesEdit()->text().toStdString(),
                           timeEdit->SecondsEdit()->text().toStdString(), &typed)) {
      case TypedTime::kOk: {
        // An unchanged display keeps the frames below one second.
        const auto old = static_cast<std::uint32_t>(entry.time);
        const auto now = static_cast<std::uint32_t>(typed);
        // For example, 14000 frames show as 3:06, which reads back as 3 * 4500 + 6 * 75 = 13950.
        // Minutes and seconds agree, so 14000 stays; typing 3:07 does store 14025. Without this
        // test, editing just the title would cut the time. The check for -1 comes first, because
        // as unsigned it would compare as a real time.
        if (entry.time == -1 || old / kFramesPerMinute != now / kFramesPerMinute ||
            old / kFramesPerSecond % 60 != now / kFramesPerSecond % 60)
          time = typed;
        break;
      }
      case TypedTime::kEmpty: break;
      case TypedTime::kInvalid: refused = !leaveBadTime; break;
    }
  }
  // This runs on each key and each loss of focus, so an equal panel must not mark the page as
  // modified.
  if (title != entry.title || artist != entry.artist || composer != entry.composer || time != entry.time) {
    // Both comparisons are made before the strings are moved into the entry, after which they
    // could no longer be compared.
    const bool artistChanged = artist != entry.artist;
    const bool composerChanged = composer != entry.composer;
    entry.title = std::move(title);
    entry.artist = std::move(artist);
    entry.composer = std::move(composer);
    entry.time = time;
    entry.artistList.clear();
    SetTracksModified();
    RepaintRow(track);
    if (artistChanged) ShowTrackColumn(false, true);
    if (composerChanged) ShowTrackColumn(true, true);
  }
  UpdateNameButtons();
  // The field gets the track's stored time back before the message appears, so the user starts
  // again from a valid value.
  if (refused) {
    loading_ = true;
    timeEdit->SetText(entry.time == -1 ? std::string() : FormatTrackTime(entry.time));
    loading_ = false;
    plat::MessageBox(GetWidget(), plat::LoadString(IDS_TRACK_TIME_INVALID), {}, plat::MB_OK | plat::MB_ICONEXCLAMATION);
  }
  return !refused;
}

// Sets two marks: the page's own flag for the track list, which CommitTracks clears, and the
// page's modified state, which OnApply asks for.
void CDiscTracksPage::SetTracksModified() {
  SetPageFlags(0, kTracksModified);
  SetModified(plat::TRUE);
}

// The focus is normally in the minutes or seconds field inside the control, so its descendants are
// tested as well.
bool CDiscTracksPage::FocusInTimeEdit() const {
  QWidget* focus = QApplication::focusWidget();
  CTimeEdit* time = TimeEdit();
  return focus && time && (focus == time || time->isAncestorOf(focus));
}

// Up and Down, and Enter as Down, move between tracks from any field of the panel. True means the
// key is used up. Ctrl+Enter and other keys go on to the field, as does everything while a
// drop-down is open, since the arrows then belong to its list.
bool CDiscTracksPage::OnPanelKey(int key, bool control) {
  if (ArtistCombo()->IsDroppedDown() || ComposerCombo()->IsDroppedDown()) return false;
  const bool up = key == Qt::Key_Up;
  const bool down = key == Qt::Key_Down || ((key == Qt::Key_Return || key == Qt::Key_Enter) && !control);
  if (!up && !down) return false;
  // A refused time uses up the key and stays on the track.
  if (!StorePanel()) return true;
  const int count = list_.Count();
  if (count == 0) return true;
  const int track = SelectedTrack();
  int next = 0;
  // Wraps round at both ends: with 12 tracks, Up from track 0 gives (0 + 11) % 12 = 11 and Down
  // from 11 gives 0. Adding count first matters, as -1 % 12 is -1 in C++.
  if (track >= 0) next = up ? (track + count - 1) % count : (track + 1) % count;
  SelectTrack(next, true);
  return true;
}

void CDiscTracksPage::OnGridPress(const QPoint& at) {
  const QModelIndex index = view_->indexAt(at);
  if (!index.isValid()) return;
  if (!StorePanel()) return;
  // A press on a group header selects the track that the header row stands for, not the header
  // itself.
  SelectTrack(list_.RowToTrack(index.row()).track, true);
}

void CDiscTracksPage::OnArtistChanged(bool selection) {
  if (loading_) return;
  const int track = SelectedTrack();
  // The updater's slot for this track's artist is dropped before the new name is stored, as it
  // belonged to the old one.
  if (track >= 0 && sheet_.GetAliasUpdater()) sheet_.GetAliasUpdater()->ForgetSlot(ArtistSlot(track));
  // A chosen name replaces the joined text of several artists, so the field can be typed in again.
  if (selection) ArtistCombo()->Edit()->setReadOnly(false);
  StorePanel(selection, true);
}

void CDiscTracksPage::OnComposerChanged(bool selection) {
  if (loading_) return;
  const int track = SelectedTrack();
  if (track >= 0 && sheet_.GetAliasUpdater()) sheet_.GetAliasUpdater()->ForgetSlot(ComposerSlot(track));
  StorePanel(selection, true);
}

// --- Toolbar and commands --------------------------------------------------------------------

bool CDiscTracksPage::IsToolbarButtonEnabled(plat::UINT id) const {
  const bool editable = IsOneRecord() && IsTrackListEditable(RecordId());
  const int count = list_.Count();
  const int track = SelectedTrack();
  switch (id) {
    case ID_TOOLBAR_INSERT: return editable && count < kMaxTrackListSize;
    // The last remaining track cannot be deleted.
    case ID_TOOLBAR_DELETE: return editable && count >= 2 && track >= 0;
    case ID_TOOLBAR_MOVE_DOWN: return editable && track != count - 1;
    case ID_TOOLBAR_MOVE_UP: return editable && track > 0;
    default: return false;
  }
}

void CDiscTracksPage::UpdateToolbar() {
  for (size_t i = 0; i < std::size(kToolbarButtons); ++i)
    if (toolbar_[i]) toolbar_[i]->setEnabled(IsToolbarButtonEnabled(kToolbarButtons[i].id));
}

// The panel is stored first, because the commands work on list_ and would otherwise miss what was
// just typed. A refused time cancels the command.
void CDiscTracksPage::OnTrackCommand(plat::UINT id) {
  if (!IsOneRecord()) return;
  if (!StorePanel()) return;
  switch (id) {
    case IDC_TRACK_MENU_BUTTON:
      ShowTrackMenu(*this, {}, qobject_cast<QAbstractButton*>(GetDlgItem(IDC_TRACK_MENU_BUTTON)));
      return;
    case IDC_TRACK_COMMAND: RunTrackCommand(*this, ID_TRACK_PLAY); return;
    case IDC_ARTIST_NAME_BUTTON:
      ShowNameMenu(*this, false, ArtistCombo()->currentText().toStdString(),
                   qobject_cast<QAbstractButton*>(GetDlgItem(IDC_ARTIST_NAME_BUTTON)));
      return;
    case IDC_COMPOSER_NAME_BUTTON:
      ShowNameMenu(*this, true, ComposerCombo()->currentText().toStdString(),
                   qobject_cast<QAbstractButton*>(GetDlgItem(IDC_COMPOSER_NAME_BUTTON)));
      return;
    default:
      // The id is tested against the current list again, by the same rule that enables the toolbar
      // buttons.
      if (IsToolbarButtonEnabled(id)) RunTrackCommand(*this, id);
      return;
  }
}

// The steps depend on their order: the rows must match the list before a track can be selected,
// and the toolbar is updated last, from the new selection.
void CDiscTracksPage::AfterTrackCommand(const TrackCommandResult& result) {
  if (result.modified) SetTracksModified();
  // Read before the refill, because a scroll bar that appears or goes changes the width left for
  // the columns.
  const bool hadScrollBar = view_ && view_->verticalScrollBar()->isVisible();
  if (result.rowsChanged) RefillGrid();
  if (result.showArtistColumn) ShowTrackColumn(false, true);
  const int select = result.selectTrack >= 0 ? result.selectTrack : std::max(0, SelectedTrack());
  // Keeps the selection inside a list that has become shorter: with track 4 asked for and 4 tracks
  // left, track 3 is selected.
  if (list_.Count() > 0) SelectTrack(std::min(select, list_.Count() - 1), false);
  else LoadPanel(false);
  if (result.rowsChanged && view_ && view_->verticalScrollBar()->isVisible() != hadScrollBar) RecomputeWidths();
  grid_.InvalidateList();
  UpdateToolbar();
}

void CDiscTracksPage::OnSeveralArtists() {
  SeveralArtistsOutcome outcome;
  if (!RunSeveralArtists(*this, ArtistCombo()->currentText().toStdString(), &outcome)) return;
  loading_ = true;  // the combo's own change notices would store the panel too early
  ArtistCombo()->setEditText(QString::fromStdString(outcome.comboText));
  ArtistCombo()->Edit()->setReadOnly(outcome.readOnly);
  loading_ = false;
  // Back to the disc's own artists: the track follows them again, as if typed.
  if (outcome.storePanel) StorePanel(false, true);
  AfterTrackCommand(outcome.result);
}

plat::BOOL CDiscTracksPage::OnCommand(plat::WPARAM wParam, plat::LPARAM lParam) {
  const int id = static_cast<int>(plat::LOWORD(wParam));
  const plat::UINT code = plat::HIWORD(wParam);
  switch (id) {
    case IDC_TRACK_TITLE:
      // Each change of the title goes straight into the list, so the grid follows the typing.
      // leaveBadTime is true so that a bad time in the other field raises no message at every key.
      if (code == plat::EN_CHANGE) StorePanel(false, true);
      return plat::TRUE;
    case IDC_TRACK_ARTIST:
      if (code == plat::CBN_EDITCHANGE || code == plat::CBN_SELCHANGE) OnArtistChanged(code == plat::CBN_SELCHANGE);
      else if (code == plat::CBN_KILLFOCUS || code == plat::EN_KILLFOCUS) StorePanel(false, true);
      // Unlike the title's, these notices go on to the base class after the page has dealt with
      // them.
      break;
    case IDC_TRACK_COMPOSER:
      if (code == plat::CBN_EDITCHANGE || code == plat::CBN_SELCHANGE) OnComposerChanged(code == plat::CBN_SELCHANGE);
      else if (code == plat::CBN_KILLFOCUS || code == plat::EN_KILLFOCUS) StorePanel(false, true);
      break;
    case IDC_TRACK_MENU_BUTTON:
    case IDC_TRACK_COMMAND:
    case IDC_ARTIST_NAME_BUTTON:
    case IDC_COMPOSER_NAME_BUTTON:
    case ID_TOOLBAR_INSERT:
    case ID_TOOLBAR_DELETE:
    case ID_TOOLBAR_MOVE_UP:
    case ID_TOOLBAR_MOVE_DOWN:
      if (code == plat::BN_CLICKED) {
        OnTrackCommand(static_cast<plat::UINT>(id));
        return plat::TRUE;
      }
      break;
    default: break;
  }
  return CVPropertyPage::OnCommand(wParam, lParam);
}

plat::LRESULT CDiscTracksPage::WindowProc(plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (message == kFocusTitleMessage) {
    if (QLineEdit* title = TitleEdit(); title && title->isEnabled()) title->setFocus(Qt::OtherFocusReason);
    return 0;
  }
  return CVPropertyPage::WindowProc(message, wParam, lParam);
}

// --- The sheet -------------------------------------------------------------------------------

plat::BOOL CDiscTracksPage::OnSetActive() {
  const plat::BOOL active = CVPropertyPage::OnSetActive();
  // Posted instead of setting the focus here, so that it is handled in WindowProc after the
  // activation has finished.
  PostMessage(kFocusTitleMessage);
  return active;
}

plat::BOOL CDiscTracksPage::OnApply() {
  // A time the panel refuses keeps the sheet open, as it keeps the panel on its track.
  if (!StorePanel()) return plat::FALSE;
  // The view choice is the user's setting: stored when they changed it, so that an untouched sheet
  // leaves the settings file as it was.
  if (vlmimg::IHostApp* app = GetHostApp(); app && showSortNames_ != storedShowSortNames_) {
    app->Profile().WriteProfileInt("Settings", "ViewSortNames", showSortNames_ ? 1 : 0);
    storedShowSortNames_ = showSortNames_;
  }
  // The record is not written here; the page only registers with the sheet, and CommitTracks does
  // the writing.
  if (IsOneRecord() && IsModified()) sheet_.SetPendingPage(this);
  return plat::TRUE;
}

plat::BOOL CDiscTracksPage::HasContent() { return list_.Count() > 0 ? plat::TRUE : plat::FALSE; }

// Answers from the edited list when there is one, so unsaved changes count. With an empty list it
// asks the first record, whose index starts at 1, hence track + 1. A track outside the list gives
// FALSE.
plat::BOOL CDiscTracksPage::IsDiscStart(int track) {
  if (!list_.entries.empty())
    return track >= 0 && track < list_.Count() && list_.entries[static_cast<size_t>(track)].sideStart ? plat::TRUE : plat::FALSE;
  const CRecordRef* record = sheet_.GetEditSet() ? sheet_.GetEditSet()->GetRecord(0) : nullptr;
  return record && record->GetInt(kFieldSideStart, track + 1, 0) != 0 ? plat::TRUE : plat::FALSE;
}

// Writes the list to the first record and then makes the page's state match it: no pending credit
// order, new load positions, new record keys and no modified flag. Without a loaded record it
// returns early and leaves the page's state as it was.
void CDiscTracksPage::CommitTracks() {
  CDiscEditSet* set = sheet_.GetEditSet();
  const CRecordRef* record = set ? set->GetRecord(0) : nullptr;
  if (!record || !record->record) return;
  CommitTrackList(record->record.Get(), record->id, list_, disc_, creditsInListOrder_);
  creditsInListOrder_.clear();
  set->SetDirty(0);
  // The list now stands in the record in this order: a second commit moves nothing again.
  for (int i = 0; i < list_.Count(); ++i) list_.entries[static_cast<size_t>(i)].loadPosition = i;
  recordKeys_ = TrackKeys();
  SetPageFlags(kTracksModified, 0);
}

// A key belongs to the track and not to its position, so it goes with the entry when rows are
// moved. Comparing these keys with an earlier list shows where each track went.
std::vector<int> CDiscTracksPage::TrackKeys() {
  std::vector<int> keys;
  keys.reserve(list_.entries.size());
  // Tracks added by a command get theirs on first sight; a key is never given twice.
  for (TrackEntry& entry : list_.entries) {
    if (entry.key < 0) entry.key = nextKey_++;
    keys.push_back(entry.key);
  }
  return keys;
}

void CDiscTracksPage::SetClassicalLayout(plat::BOOL classical, plat::BOOL active) {
  const bool show = classical != plat::FALSE;
  // Before the widget exists there is nothing to show or hide, so just the flag is recorded,
  // further down.
  if (show != classicalView_ && GetWidget()) {
    classicalView_ = show;
    for (int id : {IDC_TRACK_COMPOSER, IDC_COMPOSER_LABEL, IDC_COMPOSER_NAME_BUTTON})
      ShowDlgItem(id, show ? plat::SW_SHOW : plat::SW_HIDE);
    // The composer row takes its height from the grid, which may push the selected row out of
    // sight.
    if (show && view_ && SelectedRow() >= 0) view_->scrollTo(view_->model()->index(SelectedRow(), 0));
  }
  classicalView_ = show;
  RecomputeWidths();
  if (active && TitleEdit()) TitleEdit()->setFocus(Qt::OtherFocusReason);
}

}  // namespace vlmapi
