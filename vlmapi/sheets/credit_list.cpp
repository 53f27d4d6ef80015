// The credit list: loading a credits field from what the sheet edits, the cells, the tracks
// drop-down and saving back.
#include "credit_list.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "plat/com/variant.h"
#include "plat/com/vlm_codes.h"
#include "plat/resources/resources.h"
#include "plat/text/text.h"
#include "vlmapi/disc_edit_set.h"
#include "sheets/disc_tracks_page.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmimg/lineup.h"
#include "vlmimg/ui_types.h"

namespace vlmapi {

using vlmimg::CCredit;
using vlmimg::CCreditArray;

namespace {

// Artist lookup that never creates an artist.
constexpr plat::DWORD kFindArtistNoCreate = 2;
// Room for the check boxes in the tracks drop-down.
constexpr int kCheckRoom = 14;
// In pixels from an entry's left edge: the box covers 1 to 13, the highlight starts at 15 and the
// text at 17, so a selected entry's highlight stays clear of its box.
constexpr int kBoxSize = 12;
constexpr int kTextLeft = 17;
constexpr int kHighlightLeft = 15;
constexpr int kMinItemHeight = 13;

// Role number 0 means the role is free text held in customRole; any other number is turned into
// its name.
std::string RoleText(const CCredit& credit) {
  return credit.role != 0 ? std::string(vlmimg::GetRoleName(credit.role)) : credit.customRole;
}

// The record's own tracks while the sheet has no tracks page to ask: its track count and no discs.
class PlainLayout final : public vlmimg::ITrackLayout {
 public:
  explicit PlainLayout(int count) : count_(count) {}
  int GetTrackCount() override { return count_; }
  plat::BOOL IsDiscStart(int) override { return plat::FALSE; }

 private:
  int count_;
};

}  // namespace

// ---- The tracks drop-down ------------------------------------------------------------------------

// A check list: the all-tracks entry and one entry per track, each with a box that a press of the
// left button toggles. The list stays open for further clicks; Enter and Esc close it.
class CCreditList::TrackCheckList final : public QListWidget {
 public:
  // The list keeps the row's index and no pointer to its credit, because rows_ can be resized or
  // refilled; the credit is looked up again for each paint and each press.
  TrackCheckList(QWidget* frame, CCreditList* owner, int row) : QListWidget(frame), owner_(owner), row_(row) {
    setObjectName(QStringLiteral("creditTrackList"));
    setItemDelegate(new Delegate(this));
  }

 protected:
  // The grid watches the viewport's mouse events once the list exists; a filter set up when the
  // list is shown comes after it and so is asked first: presses toggle here, releases keep the
  // list open, moves stay the grid's (the highlight follows the pointer).
  void showEvent(QShowEvent* event) override {
    QListWidget::showEvent(event);
    // The flag keeps the filter to one installation however often the list is shown.
    if (!filtering_) {
      viewport()->installEventFilter(this);
      filtering_ = true;
    }
  }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object != viewport()) return false;
    // The second press of a quick double click arrives as this event; it is swallowed, so the pair
    // toggles the entry once.
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      // A press below the last entry finds no item and toggles nothing, but it is still swallowed
      // by the return below.
      if (QListWidgetItem* item = itemAt(mouse->position().toPoint())) {
        setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        owner_->OnTrackEntryPressed(row_, item->data(Qt::UserRole).toInt());
        // The whole list is repainted because one press can change more than the pressed entry's
        // tick: the all-tracks entry depends on the same credit.
        viewport()->update();
      }
    }
    return true;
  }

 private:
  class Delegate final : public QStyledItemDelegate {
   public:
    explicit Delegate(TrackCheckList* list) : QStyledItemDelegate(list), list_(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
      // The height never falls below 13, which leaves room for the 12-pixel box even with a very
      // small font.
      return QSize(20, std::max(kMinItemHeight, option.fontMetrics.boundingRect(QStringLiteral("X")).height()));
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      list_->PaintEntry(painter, option, index);
    }

   private:
    TrackCheckList* list_;
  };

  // The ticks are not stored in the items: they are worked out from the credit at each paint, so a
  // repaint is enough after a toggle. Without a credit for the row, all boxes are drawn empty.
  void PaintEntry(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CCredit* credit = owner_->RowAt(row_);
    const int data = index.data(Qt::UserRole).toInt();
    const bool allEntry = data == kAllTracksItem;
    const bool ticked = credit && (allEntry ? AllTracksTicked(*credit) : TrackTicked(*credit, data));
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor normal = vlmimg::ToQColor(vlmimg::GetSysColor(allEntry ? vlmimg::COLOR_BTNFACE : vlmimg::COLOR_WINDOW));
    painter->save();
    painter->fillRect(r, normal);
    if (selected)
      painter->fillRect(r.adjusted(kHighlightLeft, 0, 0, 0), vlmimg::ToQColor(vlmimg::GetSysColor(vlmimg::COLOR_HIGHLIGHT)));
    QStyleOptionButton box;
    // The box is centred vertically: in an entry 16 pixels high it starts (16 - 12) / 2 = 2 pixels
    // below the top.
    box.rect = QRect(r.left() + 1, r.top() + (r.height() - kBoxSize) / 2, kBoxSize, kBoxSize);
    box.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
      painter->setPen(vlmimg::ToQColor(
          vlmimg::GetSysColor(selected ? vlmimg::COLOR_HIGHLIGHTTEXT : vlmimg::COLOR_WINDOWTEXT)));
      painter->drawText(r.adjusted(kTextLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        option.fontMetrics.elidedText(text, Qt::ElideRight, r.width() - kTextLeft));
    }
    painter->restore();
  }

  CCreditList* owner_;
  int row_;
  bool filtering_ = false;
};

// ---- The list ------------------------------------------------------------------------------------

CCreditList::CCreditList(CDiscPropSheet* sheet, plat::DWORD fieldCode, int roleGroup)
    : sheet_(sheet),
      code_(fieldCode),
      roleGroup_(roleGroup),
      names_(*this, fieldCode, [sheet]() -> ILookupValueProvider* { return sheet; }) {}

CCreditList::~CCreditList() = default;

void CCreditList::SetModified() { modified_ = true; }

// The role names are collected on first use and then kept. The flag is set up front, so a group
// without any roles is not scanned again on every call.
CLookupValueList& CCreditList::Roles() {
  if (!rolesFilled_) {
    rolesFilled_ = true;
    // Numbering starts at 1, since 0 stands for a custom role.
    for (int role = 1; role <= vlmimg::kRoleCount; ++role)
      if (vlmimg::GetRoleGroup(role) == roleGroup_) roles_.AddValue(vlmimg::GetRoleName(role), 0);
    roles_.SortIfNeeded();
  }
  return roles_;
}

// Gives null for a row out of range and for every row while the lists differ, so callers must
// check. The pointer holds only until rows_ is resized or reassigned.
CCredit* CCreditList::RowAt(int row) {
  if (differing_ || row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

plat::BOOL CCreditList::HasCredits() const {
  // Only a name counts, so the blank row that Load adds at the end does not make an empty list
  // look filled.
  return std::any_of(rows_.begin(), rows_.end(), [](const CCredit& c) { return c.HasName(); }) ? plat::TRUE
                                                                                             : plat::FALSE;
}

// ---- Tracks of the disc ----

namespace {

// The tracks the drop-down offers: the tracks page's list, else (no tracks page) the record's.
int RecordTrackCount(CDiscPropSheet* sheet) {
  CDiscEditSet* set = sheet->GetEditSet();
  const CRecordRef* ref = set ? set->GetRecord(0) : nullptr;
  const int n = ref && ref->record ? ref->GetInt(kFieldTrackCount, 0, 0) : 0;
  // Only a count from 1 to kMaxEditTracks is believed; anything else reads as 0 and leaves the
  // drop-down with just its all-tracks entry.
  return n >= 1 && n <= kMaxEditTracks ? n : 0;
}

int TrackListCount(CDiscPropSheet* sheet) {
  const int listed = sheet->GetTrackListCount();
  // An existing tracks page is believed even when it lists 0 tracks; the record is asked only when
  // there is no page at all.
  return listed > 0 || sheet->GetTracksPage() ? listed : RecordTrackCount(sheet);
}

std::string TrackListLabel(CDiscPropSheet* sheet, int track) {
  if (sheet->GetTrackListCount() > 0 || sheet->GetTracksPage()) return sheet->GetTrackLabel(track);
  std::string title;
  // The edit set is used unchecked here: callers pass tracks below TrackListCount, and on this
  // path that count is 0 when there is no edit set.
  const CRecordRef* ref = sheet->GetEditSet()->GetRecord(0);
  // Tracks are counted from 0 here but the title field's index from 1: track 0 reads title 1 and
  // is shown with the number 1.
  if (ref && ref->record) ref->GetText(&title, kFieldTitle, track + 1, "");
  return std::to_string(track + 1) + ". " + title;
}

// The tracks page whose order the track numbers follow: only while the sheet edits one disc as a
// whole (tracks and several discs have no tracks column and no list of their own).
CDiscTracksPage* ListOrderSource(CDiscPropSheet* sheet) {
  const CDiscEditSet* set = sheet->GetEditSet();
  if (!set || set->GetRecordCount() != 1 || set->GetSelectionCount() > 1 || set->GetSingleTrack() >= 0) return nullptr;
  return dynamic_cast<CDiscTracksPage*>(sheet->GetTracksPage());
}

}  // namespace

// Track numbers in rows_ are positions in the order described by rowKeys_; this moves them to the
// list's present order by way of the keys. With rowKeys_ 10, 11, 12 and present keys 12, 10, a
// credit on tracks 0 and 2 looks up keys 10 and 12, finds them at 1 and 0, and ends up with 0, 1.
// A credit on track 1 alone loses it, because key 11 is gone.
void CCreditList::FollowTrackOrder() {
  CDiscTracksPage* tracks = ListOrderSource(sheet_);
  if (!tracks || differing_) return;
  std::vector<int> keys = tracks->TrackKeys();
  // This early exit matters because the method runs for every text of the tracks column, painting
  // included.
  if (keys == rowKeys_) return;
  std::map<int, int> positionOf;
  for (size_t i = 0; i < keys.size(); ++i) positionOf[keys[i]] = static_cast<int>(i);
  for (CCredit& credit : rows_) {
    // A credit without track numbers has nothing to renumber, and its allTracks flag stays as it
    // is.
    if (credit.tracks.empty()) continue;
    std::vector<plat::WORD> renumbered;
    for (plat::WORD old : credit.tracks) {
      if (old >= rowKeys_.size()) continue;
      const auto it = positionOf.find(rowKeys_[old]);
      if (it != positionOf.end()) renumbered.push_back(static_cast<plat::WORD>(it->second));
    }
    // Renumbering in the old order can leave the numbers out of sequence, so they are sorted
    // again.
    std::sort(renumbered.begin(), renumbered.end());
    credit.tracks = std::move(renumbered);
    // As the commit does: a credit left without tracks names no particular tracks.
    if (credit.tracks.empty()) credit.allTracks = plat::FALSE;
  }
  // The keys must change together with the numbers: with the old keys left in place, the next call
  // would renumber the same tracks a second time. modified_ is not touched, so reordering tracks
  // does not by itself count as an edit of the credits.
  rowKeys_ = std::move(keys);
  if (QTreeView* view = GetView()) view->viewport()->update();
}

std::string CCreditList::TracksText(const CCredit& credit) const {
  vlmimg::ITrackLayout* layout = sheet_->GetTrackLayout();
  PlainLayout plain(layout ? 0 : TrackListCount(sheet_));
  if (!layout) layout = &plain;
  return vlmimg::FormatCreditTracks(layout, credit.allTracks, credit.tracks.data(),
                                    static_cast<int>(credit.tracks.size()));
}

// ---- Loading ----

void CCreditList::BuildColumns(int clientWidth, int scrollBarWidth) {
  // The last column takes the scroll bar's width and the rounding rest, so the widths add up to
  // clientWidth. With 317 and a bar of 17, w is 300: two columns get 200 and 117, three get 150,
  // 100 and 67.
  const int s = scrollBarWidth;
  const int w = clientWidth - s;
  CDiscEditSet* set = sheet_->GetEditSet();
  // The tracks column appears only when one disc is edited as a whole, the same condition
  // ListOrderSource sets before it follows the list's order.
  const bool twoColumns = set->GetSelectionCount() > 1 || set->GetSingleTrack() >= 0 || set->GetRecordCount() > 1;
  if (twoColumns) {
    InsertColumn(0, plat::LoadString(IDS_CREDIT_NAME), 4 * w / 6);
    InsertColumn(1, plat::LoadString(IDS_CREDIT_ROLE), w + s - 4 * w / 6);
    return;
  }
  vlmimg::ITrackLayout* layout = sheet_->GetTrackLayout();
  const bool sides = layout && layout->IsDiscStart(0);
  InsertColumn(0, plat::LoadString(IDS_CREDIT_NAME), 3 * w / 6);
  InsertColumn(1, plat::LoadString(IDS_CREDIT_ROLE), 2 * w / 6);
  InsertColumn(2, plat::LoadString(sides ? IDS_CREDIT_TRACKS_SIDES : IDS_CREDIT_TRACKS), w + s - 3 * w / 6 - 2 * w / 6);
  // SetCellText and GetEntriesText read this flag to know whether there is a tracks column to
  // redraw or to copy.
  trackColumn_ = true;
}

void CCreditList::Load(QTreeView* view, plat::Dialog* holder, int clientWidth, int scrollBarWidth) {
  // The columns are built once; a later call with another view attaches to it but keeps the widths
  // worked out for the first.
  if (!columnsBuilt_) {
    BuildColumns(clientWidth, scrollBarWidth);
    columnsBuilt_ = true;
  }
  if (GetView() != view) {
    Attach(view, holder);
    names_.Watch();
  }
  Load();
}

void CCreditList::Load() {
  DeleteAllRows();
  // The cached credits are dropped with the rows, so every load reads the records afresh and a
  // later save merges into what they held at that time.
  recordCredits_.clear();
  rows_.clear();
  discCredits_.clear();
  differing_ = false;
  CDiscEditSet* set = sheet_->GetEditSet();
  // The three cases are tested in this order here and in Save, so a list is written back in the
  // way it was loaded.
  if (set->GetSelectionCount() > 1) {
    LoadSelectedTracks();
  } else if (set->GetSingleTrack() < 0) {
    LoadDiscs();
  } else {
    LoadOneTrack();
  }
  if (differing_) {
    // The single row carries the text saying that the values differ; rows_ itself is empty in this
    // state.
    SetRowCount(1);
  } else {
    // A blank credit at the end gives the user a row to type a new entry into.
    rows_.emplace_back();
    SetRowCount(static_cast<int>(rows_.size()));
  }
  // Neither the blank row nor rows taken from the band's line-up count as a change: they are
  // written only once the user edits the list.
  modified_ = false;
  // The record's numbers count in the record's order of the tracks.
  CDiscTracksPage* tracks = ListOrderSource(sheet_);
  // If the tracks were already moved in the list before this load, these keys differ from the
  // list's present ones, and the first FollowTrackOrder brings the numbers into line.
  rowKeys_ = tracks ? tracks->RecordTrackKeys() : std::vector<int>();
  writtenInListOrder_ = false;
}

namespace {

// The credits stored in a record's field; false when the field cannot be read or is no credit
// list (a damaged blob among them). A record without the field has no credits: it takes part in
// the comparison as an empty list, or a disc without credits would seem to agree with one that
// has some, and an edit of the list would give it the other disc's credits.
bool ReadCredits(const CRecordRef* ref, plat::DWORD code, CCreditArray& credits) {
  credits.clear();
  if (!ref || !ref->record) return false;
  plat::Variant value;
  const plat::HRESULT hr = ref->record->GetField(code, 0, &value);
  if (hr == plat::VLM_E_NO_VALUE) return true;
  if (plat::FAILED(hr)) return false;
  return vlmimg::VariantToCredits(&value, &credits) != plat::FALSE;
}

// The order counts: the same credits in another sequence are not the same list.
bool SameCredits(const CCreditArray& a, const CCreditArray& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

// Returns a record's whole credit list, read once and then shared by all its selected tracks.
// SaveSelectedTracks merges into this same array. A failed read gives null and is not cached.
CCreditArray* CCreditList::RecordCredits(int recordIndex) {
  auto found = recordCredits_.find(recordIndex);
  if (found != recordCredits_.end()) return found->second.get();
  auto credits = std::make_unique<CCreditArray>();
  if (!ReadCredits(sheet_->GetEditSet()->GetRecord(recordIndex), code_, *credits)) return nullptr;
  return recordCredits_.emplace(recordIndex, std::move(credits)).first->second.get();
}

void CCreditList::LoadSelectedTracks() {
  CDiscEditSet* set = sheet_->GetEditSet();
  const TrackRef* selection = set->GetSelection();
  for (int i = 0; i < set->GetSelectionCount(); ++i) {
    const CCreditArray* whole = RecordCredits(selection[i].recordIndex);
    // A record that cannot be read takes part in the comparison as a track without credits.
    const CCreditArray covering = whole ? CreditsOfTrack(*whole, selection[i].track) : CCreditArray();
    if (i == 0) {
      rows_ = covering;
    } else if (!SameCredits(rows_, covering)) {
      rows_.clear();
      differing_ = true;
      return;
    }
  }
}

void CCreditList::LoadDiscs() {
  CDiscEditSet* set = sheet_->GetEditSet();
  bool first = true;
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    CCreditArray credits;
    // A disc whose field cannot be read is left out of the comparison, while one without the field
    // takes part with an empty list.
    if (!ReadCredits(set->GetRecord(i), code_, credits)) continue;
    if (first) {
      rows_ = std::move(credits);
      // The flag is needed because the first disc may have no credits: an empty rows_ does not
      // show whether a disc has been read yet.
      first = false;
    } else if (!vlmimg::CreditListsEqual(&rows_, &credits)) {
      rows_.clear();
      differing_ = true;
      return;
    }
  }
  // A disc without musicians starts from the band's line-up: an absent field reads as an empty
  // list, so "no list" is an empty one here.
  if (rows_.empty() && code_ == kFieldMusicianCredits) LoadLineup();
}

// Fills the rows with the members of the artist's line-up. This happens only when all readable
// discs name the same artist and that artist is already in the catalog; in every other case the
// list stays empty.
void CCreditList::LoadLineup() {
  CDiscEditSet* set = sheet_->GetEditSet();
  tarvik::ICatalogDatabase* database = sheet_->GetDatabase();
  if (!database) return;
  std::string artist;
  bool first = true;
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    const CRecordRef* ref = set->GetRecord(i);
    if (!ref || !ref->record) continue;
    std::string text;
    ref->GetText(&text, kFieldArtist, 0, "");
    if (first) {
      artist = text;
      first = false;
    } else if (text != artist) {
      return;
    }
  }
  if (artist.empty()) return;
  plat::DWORD artistId = 0;
  plat::ComPtr<tarvik::ICatalogRecord> record;
  // The converted name is kept in a variable because the call below takes a bare pointer into it.
  const std::u16string name = plat::Utf8ToUtf16(artist);
  if (plat::FAILED(database->FindArtist(kFieldArtist, reinterpret_cast<const plat::WCHAR*>(name.c_str()),
                                        kFindArtistNoCreate, &artistId, record.ReleaseAndGetAddressOf())) ||
      !record)
    return;
  plat::Variant value;
  if (plat::FAILED(record->GetField(kFieldLineup, 0, &value))) return;
  vlmimg::CLineupArray lineup;
  if (!vlmimg::VariantToLineup(&value, &lineup)) return;
  for (const vlmimg::LineupEntry& member : lineup) {
    // A member without a name would give a credit that does not count as one, so it is left out.
    if (member.name.empty()) continue;
    CCredit credit;
    credit.name = member.name;
    credit.SetRole(member.role.c_str());
    rows_.push_back(std::move(credit));
  }
}

void CCreditList::LoadOneTrack() {
  CDiscEditSet* set = sheet_->GetEditSet();
  const TrackRef* selection = set->GetSelection();
  // discCredits_ keeps the disc's whole list while rows_ gets just the credits that cover the
  // track; SaveOneTrack needs the whole list to merge the edited rows back into.
  if (!ReadCredits(set->GetRecord(selection ? selection[0].recordIndex : 0), code_, discCredits_))
    discCredits_.clear();
  rows_ = CreditsOfTrack(discCredits_, set->GetSingleTrack());
}

// ---- Saving ----

plat::BOOL CCreditList::Save() {
  // The open cell is taken over first, since its text may be the only change, and the track
  // numbers are brought up to date before anything is written. Testing modified_ any earlier would
  // lose a text still being typed.
  CommitEdit();
  FollowTrackOrder();
  // Once the field has been written in the list's order, each later save writes it again even
  // without an edit, because the tracks may have been moved since.
  if (!modified_ && !writtenInListOrder_) return plat::TRUE;
  CDiscEditSet* set = sheet_->GetEditSet();
  if (set->GetSelectionCount() > 1) {
    SaveSelectedTracks();
  } else if (set->GetSingleTrack() < 0) {
    SaveDiscs();
  } else {
    SaveOneTrack();
  }
  modified_ = false;
  if (CDiscTracksPage* tracks = ListOrderSource(sheet_)) {
    // The numbers just written already follow the list's order, and the tracks page is told so for
    // this field.
    tracks->KeepCreditsInListOrder(code_);
    writtenInListOrder_ = true;
  }
  return plat::TRUE;
}

bool CCreditList::WriteCredits(int recordIndex, const CCreditArray& credits) {
  CDiscEditSet* set = sheet_->GetEditSet();
  CRecordRef* ref = set->GetRecord(recordIndex);
  if (!ref || !ref->record) return false;
  plat::Variant value;
  if (!vlmimg::CreditsToVariant(&credits, &value)) return false;
  if (plat::FAILED(ref->record->SetField(code_, 0, &value))) return false;
  // The record and the set are marked as changed only after the field was really set, so a failed
  // conversion or write leaves both marks alone.
  set->SetDirty(recordIndex);
  set->SetModified(plat::TRUE);
  return true;
}

void CCreditList::SaveSelectedTracks() {
  CDiscEditSet* set = sheet_->GetEditSet();
  const TrackRef* selection = set->GetSelection();
  for (int i = 0; i < set->GetSelectionCount(); ++i) {
    const int record = selection[i].recordIndex;
    auto found = recordCredits_.find(record);
    const CRecordRef* ref = set->GetRecord(record);
    if (found == recordCredits_.end() || !ref || !ref->record) continue;
    // The selection can span discs of different lengths, so each record's own track count is used;
    // a record without a positive count is skipped.
    const int count = ref->GetInt(kFieldTrackCount, 0, 0);
    if (count <= 0) continue;
    // Selected tracks of one record share its cached array, so the merge for the second track
    // builds on the result of the first and keeps it.
    if (MergeTrackCredits(rows_, *found->second, selection[i].track, count)) WriteCredits(record, *found->second);
  }
}

void CCreditList::SaveDiscs() {
  CDiscEditSet* set = sheet_->GetEditSet();
  // Every edited disc gets the same whole list in place of its own. Editing a list that differed
  // goes through StartOver first, so the rows written are the ones the user entered.
  for (int i = 0; i < set->GetRecordCount(); ++i) WriteCredits(i, rows_);
}

void CCreditList::SaveOneTrack() {
  CDiscEditSet* set = sheet_->GetEditSet();
  const TrackRef* selection = set->GetSelection();
  // Merging into the whole list keeps the credits of the disc's other tracks, and a second save
  // continues from the merged result.
  if (!MergeTrackCredits(rows_, discCredits_, set->GetSingleTrack(), sheet_->GetTrackCount())) return;
  WriteCredits(selection ? selection[0].recordIndex : 0, discCredits_);
}

// ---- Cells ----

void CCreditList::StartOver() {
  // The flag must be cleared before the open editor is updated below, because IsCellEditable and
  // GetCellTextColor both answer from it. Setting modified_ is left to the callers.
  differing_ = false;
  rows_.assign(1, CCredit{});
  // The cell was opened as the grey, read-only marker: it takes a name from now on.
  if (QLineEdit* edit = GetEdit()) {
    edit->setReadOnly(!IsCellEditable(GetCurrentRow(), GetCurrentColumn()));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, vlmimg::ToQColor(GetCellTextColor(GetCurrentRow(), GetCurrentColumn())));
    edit->setPalette(palette);
  }
  if (QTreeView* tree = GetView()) tree->viewport()->update();
}

void CCreditList::GetCellText(int row, int column, std::string& out) {
  out.clear();
  if (differing_) {
    // The marker stands in the first cell only; all other cells are blank while the lists differ.
    if (row == 0 && column == 0) out = plat::LoadString(IDS_VALUES_DIFFER);
    return;
  }
  if (column == 2) FollowTrackOrder();
  const CCredit* credit = RowAt(row);
  if (!credit) return;
  switch (column) {
    case 0: out = credit->name; break;
    case 1: out = RoleText(*credit); break;
    case 2:
      // The blank row at the end shows no track text: a name, a role or a track number has to be
      // there first, and allTracks alone is not enough.
      if (credit->HasName() || credit->role != 0 || !credit->customRole.empty() || !credit->tracks.empty())
        out = TracksText(*credit);
      break;
    default: break;
  }
}

vlmimg::COLORREF CCreditList::GetCellTextColor(int, int) {
  return vlmimg::GetSysColor(differing_ ? vlmimg::COLOR_GRAYTEXT : vlmimg::COLOR_WINDOWTEXT);
}

void CCreditList::SetCellText(int row, int column, const char* text) {
  // This has to come before the row is looked up, because it replaces the contents of rows_.
  if (differing_) StartOver();
  // The tracks column takes no typed text; it changes only through its drop-down and ClearCell.
  if (row < 0 || column > 1) return;
  if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
  CCredit& credit = rows_[static_cast<size_t>(row)];
  if (column == 0) {
    credit.name = text ? text : "";
  } else {
    credit.SetRole(text);
  }
  // Whether the tracks cell shows anything depends on the name and the role, so it is redrawn
  // along with them.
  if (trackColumn_) InvalidateCell(row, 2);
  SetModified();
}

int CCreditList::GetCellKind(int, int column) { return differing_ && column != 0 ? 0 : 1; }

plat::BOOL CCreditList::IsCellEditable(int, int column) { return !differing_ && column != 2 ? plat::TRUE : plat::FALSE; }

plat::BOOL CCreditList::IsRowComplete(int row) {
  const CCredit* credit = RowAt(row);
  return credit && credit->HasName() ? plat::TRUE : plat::FALSE;
}

plat::BOOL CCreditList::AppendEntry(int index) {
  if (differing_) return plat::FALSE;
  // The list only grows here: index 2 with two rows makes three, index 0 with five rows leaves
  // five, and a negative index counts as 0.
  rows_.resize(std::max(rows_.size(), static_cast<size_t>(std::max(index, 0)) + 1));
  return plat::TRUE;
}

// Moves on only from a filled cell: from a name to its role, and from a role straight to the next
// row's name, passing over the tracks column. On the last row a role stays where it is: with 4
// rows, row 2 leads to row 3, but row 3 does not move.
void CCreditList::NextCell(int& row, int& column) {
  const CCredit* credit = RowAt(row);
  if (!credit) return;
  const bool last = row + 1 >= GetRowCount();
  if (column == 0) {
    if (!credit->name.empty()) column = 1;
  } else if (column == 1) {
    if ((credit->role != 0 || !credit->customRole.empty()) && !last) ++row, column = 0;
  } else if (!last) {
    ++row, column = 0;
  }
}

void CCreditList::ClearCell(int row, int column) {
  if (differing_) {
    if (column != 0) return;
    StartOver();
    SetModified();
    RefreshEditText();
    return;
  }
  CCredit* credit = RowAt(row);
  // Only the tracks column is cleared here, and a credit that names no tracks returns early so
  // that the list is not marked as modified for nothing.
  if (column != 2 || !credit || (credit->tracks.empty() && !credit->allTracks)) return;
  credit->tracks.clear();
  credit->allTracks = plat::FALSE;
  SetModified();
  RefreshEditText();
}

// Leaves one blank row, also when the lists differed, and opens its name cell; the row has to
// exist before editing can begin.
void CCreditList::ClearEntries() {
  DeleteAllRows();
  StartOver();
  SetRowCount(1);
  SetModified();
  BeginEdit(0, 0);
}

// Builds one line per named credit: name, tab and role, then a tab and the tracks if there are
// any, ended by a carriage return and line feed. Blank rows are left out.
std::string CCreditList::GetEntriesText() {
  FollowTrackOrder();
  std::string text;
  for (const CCredit& credit : rows_) {
    if (!credit.HasName()) continue;
    text += credit.name + '\t' + RoleText(credit);
    if (trackColumn_) {
      const std::string tracks = TracksText(credit);
      if (!tracks.empty()) text += '\t' + tracks;
    }
    text += "\r\n";
  }
  return text;
}

// ---- Drop-downs and completion ----

plat::BOOL CCreditList::FillDropDown(int, int column, QListWidget* list) {
  if (column == 0) {
    names_.Values().FillDropDown(list);
    return plat::TRUE;
  }
  if (column == 1) {
    Roles().FillDropDown(list);
    return plat::TRUE;
  }
  auto add = [list](const std::string& text, int data) {
    auto* item = new QListWidgetItem(QString::fromStdString(text), list);
    // The number kept here is what painting and presses go by: a track counted from 0, or
    // kAllTracksItem for the entry at the top.
    item->setData(Qt::UserRole, data);
  };
  FollowTrackOrder();
  add(plat::LoadString(IDS_CREDIT_ALL_TRACKS), kAllTracksItem);
  const int count = TrackListCount(sheet_);
  for (int t = 0; t < count; ++t) add(TrackListLabel(sheet_, t), t);
  return plat::FALSE;
}

QListWidget* CCreditList::CreateDropDown(QWidget* frame, int row, int column) {
  if (column != 2) return CGridListCtrl::CreateDropDown(frame, row, column);
  auto* list = new TrackCheckList(frame, this, row);
  if (QTreeView* tree = GetView()) list->setFont(tree->font());
  return list;
}

int CCreditList::MeasureDropDown(int row, int column, QListWidget* list) {
  const int width = CGridListCtrl::MeasureDropDown(row, column, list);
  return column == 2 ? width + kCheckRoom : width;
}

plat::BOOL CCreditList::CommitDropSelection(int row, int column, QListWidget* list, std::string& out) {
  // The presses have already changed the credit, so closing the list has no text to hand over to
  // the cell.
  if (column == 2) return plat::FALSE;
  return CGridListCtrl::CommitDropSelection(row, column, list, out);
}

void CCreditList::OnTrackEntryPressed(int row, int itemData) {
  // The pressed entry is a position in the present track list, so the credit's numbers must be in
  // that order before one of them is toggled.
  FollowTrackOrder();
  CCredit* credit = RowAt(row);
  if (!credit) return;
  if (itemData == kAllTracksItem) {
    ToggleAllTracks(*credit);
  } else {
    ToggleCreditTrack(*credit, itemData, TrackListCount(sheet_));
  }
  SetModified();
  RefreshEditText();
}

void CCreditList::OnCellTyping(int, int column) {
  if (column == 0) {
    // Completion waits until the names are filled in, whereas the roles are built on demand and
    // can be offered at once.
    if (!names_.IsFilling()) CompleteGridEdit(GetEdit(), names_.Values());
  } else if (column == 1) {
    CompleteGridEdit(GetEdit(), Roles());
  }
}

}  // namespace vlmapi
