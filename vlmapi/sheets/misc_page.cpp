/*
 * Shows an album's media folder, play facts, media type and charset, and writes changes back on
 * Apply. When a record has a folder, opening the page has a worker check the files on a copy of
 * the state; its results come back by a sent message, and until then ready_ holds back the folder
 * commands and the folder part of Apply. Picks and removals wait in state_ until OnApply. The page
 * is also the scanner's callback, and SetFileOrder puts what a scan reports either into a list
 * being ordered or into the new folder's file entries.
 */
#include "sheets/misc_page.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "medialib/media_scanner.h"
#include "medialib/scan_review_dlg.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/common_dialogs.h"
#include "plat/ui/message_box.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/service_host.h"
#include "vlmapi/text_conversion.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmimg/date_format.h"
#include "vlmimg/host_app.h"
#include "vlmimg/image_list.h"
#include "vlmapi/field_vocabulary.h"
#include "vlmimg/text_utils.h"

namespace vlmapi {

// A worker's check: its own copy of the state and the window to report to. The folder-scan lock
// guards `owner` only: the page clears it when it lets the check go.
struct FolderScanJob {
  // Used without the lock: the worker fills it during the check, and the page reads it only while
  // the worker waits in SendMessage.
  std::unique_ptr<FolderScanState> state;
  plat::HWND owner = nullptr;
};

namespace {

constexpr int kWarningIconSize = 16;
constexpr int kFolderMinChars = 40;
// Records whose id ends in these bytes are discs of the drive (1..100), drive aliases (101) or
// media-folder albums (102 and above).
constexpr plat::DWORD kAliasRecordByte = 101;

std::mutex& FolderScanLock() {
  static std::mutex lock;  // process-wide, never destroyed before the last worker
  return lock;
}

// Takes over the heap-allocated share in `param`, so the job outlives the page's own share, and
// frees that share on return.
plat::UINT FolderScanThread(void* param) {
  const std::unique_ptr<std::shared_ptr<FolderScanJob>> held(static_cast<std::shared_ptr<FolderScanJob>*>(param));
  const std::shared_ptr<FolderScanJob> job = *held;
  // Runs outside the lock, so a long check cannot hold up StopFolderScan.
  CheckFolderFiles(*job->state);
  plat::HWND owner = nullptr;
  {
    std::lock_guard<std::mutex> guard(FolderScanLock());
    // Only the read is locked. If the lock were held while sending, the page could block on it in
    // StopFolderScan while this thread waits for the page to answer, and neither would go on.
    owner = job->owner;
  }
  // Sent, not posted: the page takes the results while the job lives. A window that is gone by
  // now answers 0 without a handler.
  if (owner) plat::SendMessage(owner, kMsgFolderScanDone, 0, reinterpret_cast<plat::LPARAM>(job.get()));
  return 0;
}

// Pads to eight digits: 0x1A02 gives "00001A02".
std::string Hex8(plat::DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

QLabel* AddCaption(QWidget* parent, plat::UINT textId) {
  return new QLabel(QString::fromStdString(plat::LoadString(textId)), parent);
}

}  // namespace

// Item 0 is the default and carries row 0; the others carry table rows counted from 1, so row r is
// table[r - 1]. Without displayAll only the rows flagged as Windows are listed, plus the stored
// one so that it can be shown. With rows 1 and 3 flagged and 4 stored, the items carry rows 0, 1,
// 3 and 4, and the selection is 3.
std::vector<MiscCharsetItem> MiscCharsetList(const vlmimg::HtmlCharset* table, int rows, bool displayAll,
                                             int defaultRow, int stored, int* selection) {
  constexpr std::string_view kWindowsSuffix = " (Windows)";
  // Cuts the suffix in the short list only; in the full list the names stay as the table has them.
  auto shortName = [displayAll, kWindowsSuffix](std::string name) {
    if (!displayAll && name.size() >= kWindowsSuffix.size() &&
        name.compare(name.size() - kWindowsSuffix.size(), kWindowsSuffix.size(), kWindowsSuffix) == 0)
      name.resize(name.size() - kWindowsSuffix.size());
    return name;
  };
  std::vector<MiscCharsetItem> items;
  *selection = -1;
  if (!table || rows <= 0) return items;
  // A default outside the table falls back to row 1, which keeps the index below in range.
  if (defaultRow < 1 || defaultRow > rows) defaultRow = 1;
  items.push_back({plat::FormatPlaceholders(plat::LoadString(IDS_MISC_DEFAULT_CHARSET),
                                            shortName(table[defaultRow - 1].displayName)),
                   0});
  // A stored 0 selects the default item. A valid row starts here too and gets its own position in
  // the loop, while -1 (the records differ) or a row past the table leaves nothing selected.
  if (stored >= 0 && stored <= rows) *selection = 0;
  for (int row = 1; row <= rows; ++row) {
    const vlmimg::HtmlCharset& set = table[row - 1];
    if (!displayAll && !(set.flags & vlmimg::kCharsetWindows) && row != stored) continue;
    items.push_back({shortName(set.displayName), row});
    if (row == stored) *selection = static_cast<int>(items.size()) - 1;
  }
  return items;
}

int MiscDefaultMediaCode(plat::DWORD recordId) {
  const plat::DWORD pair[2] = {recordId, 0};
  return GetDefaultMediaType(pair);
}

// A stored 0 stands for the record's default, so it is resolved first. The result is a position in
// kMiscMediaCodes, or -1 for a code that is not in it.
int MiscMediaTypeIndex(plat::DWORD recordId, int storedCode) {
  const int code = storedCode == 0 ? MiscDefaultMediaCode(recordId) : storedCode;
  const auto* found = std::find(std::begin(kMiscMediaCodes), std::end(kMiscMediaCodes), code);
  return found == std::end(kMiscMediaCodes) ? -1 : static_cast<int>(found - std::begin(kMiscMediaCodes));
}

// Finds the type to show after "default" was picked for all records. Defaults 5 and 5 give the
// position of code 5; 5 and 7 have none in common and give kMiscMediaDefault, as does a negative
// code. A common code that is not in the table gives position 0.
int MiscMediaDefaultChoice(const std::vector<plat::DWORD>& recordIds) {
  int common = -1;
  for (plat::DWORD id : recordIds) {
    const int code = MiscDefaultMediaCode(id);
    if (code < 0 || (common >= 0 && code != common)) return kMiscMediaDefault;
    common = code;
  }
  const auto* found = std::find(std::begin(kMiscMediaCodes), std::end(kMiscMediaCodes), common);
  return found == std::end(kMiscMediaCodes) ? 0 : static_cast<int>(found - std::begin(kMiscMediaCodes));
}

int MiscMediaCodeToStore(plat::DWORD recordId, int selection) {
  if (selection < 0 || selection > 7) return 0;
  const int code = kMiscMediaCodes[selection];
  // A pick equal to the record's own default is stored as 0, the value MiscMediaTypeIndex resolves
  // back to that default.
  return code == MiscDefaultMediaCode(recordId) ? 0 : code;
}

CMiscPage::CMiscPage(CDiscPropSheet& sheet) : CVPropertyPage(IDD_MISC_PAGE, IDS_MISC_CAPTION), sheet_(sheet) {
  OnCommandId(IDC_MISC_CHOOSE_FOLDER, [this] { OnBrowseFolder(); });
  OnCommandId(IDC_MISC_REMOVE_FOLDER, [this] { OnClearFolder(); });
  OnCommandId(IDC_MISC_MEDIA_BUTTON, [this] { OnMediaTypeMenu(); });
  OnMessage(kMsgFolderScanDone, [this](plat::WPARAM, plat::LPARAM job) { return OnFolderScanDone(job); });
}

// Does not wait for a running worker: it only takes away the window to report to, and the worker's
// own share keeps the job alive until it ends.
CMiscPage::~CMiscPage() { StopFolderScan(); }

// Made at first use with this page as its callback, so scans come back through the interface
// methods further down.
CFolderMediaScanner& CMiscPage::FolderScanner() {
  if (!scanner_) scanner_ = std::make_unique<CFolderMediaScanner>(this);
  return *scanner_;
}

// --- The page's face -----------------------------------------------------------------------------

void CMiscPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);

  auto* folderBox = new QGroupBox(QString::fromStdString(plat::LoadString(54701)), parent);
  auto* folderGrid = new QGridLayout(folderBox);
  auto* folder = AddControl<QLabel>(IDC_MISC_FOLDER);
  // A path may hold characters that look like markup; plain text shows them as they are.
  folder->setTextFormat(Qt::PlainText);
  folder->setWordWrap(true);
  folder->setMinimumWidth(folder->fontMetrics().averageCharWidth() * kFolderMinChars);
  folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* warning = AddControl<QLabel>(IDC_MISC_WARNING);
  warning->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kWarningIconSize));
  warning->setFixedSize(kWarningIconSize, kWarningIconSize);
  auto* status = AddControl<QLabel>(IDC_MISC_STATUS);
  status->setTextFormat(Qt::PlainText);
  status->setWordWrap(true);
  folderGrid->addWidget(folder, 0, 0, 1, 2);
  folderGrid->addWidget(warning, 1, 0, Qt::AlignTop);
  folderGrid->addWidget(status, 1, 1);
  folderGrid->setColumnStretch(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AddControl<QPushButton>(IDC_MISC_CHOOSE_FOLDER, QString::fromStdString(plat::LoadString(54702))));
  buttons->addWidget(AddControl<QPushButton>(IDC_MISC_REMOVE_FOLDER, QString::fromStdString(plat::LoadString(54703))));
  folderGrid->addLayout(buttons, 2, 0, 1, 2);
  column->addWidget(folderBox);

  auto* facts = new QGridLayout;
  const std::pair<plat::UINT, int> rows[] = {
      {54707, IDC_MISC_DISC_ID},     {54711, IDC_MISC_IDENTITY},    {54712, IDC_MISC_REVISION},
      {54708, IDC_MISC_LAST_PLAYED}, {54709, IDC_MISC_PLAY_STATS}, {54710, IDC_MISC_MEDIA_LABEL},
  };
  int row = 0;
  for (const auto& [caption, id] : rows) {
    auto* value = AddControl<QLabel>(id);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    facts->addWidget(AddCaption(parent, caption), row, 0);
    facts->addWidget(value, row++, 1);
  }
  facts->setColumnStretch(1, 1);
  auto* media = new QHBoxLayout;
  auto* picture = AddControl<QLabel>(IDC_MISC_MEDIA_PICTURE);
  picture->setFixedSize(kWarningIconSize + 4, kWarningIconSize + 4);
  picture->setAlignment(Qt::AlignCenter);
  auto* mediaButton = AddControl<QPushButton>(IDC_MISC_MEDIA_BUTTON, QStringLiteral("\u25BE"));
  mediaButton->setFixedWidth(mediaButton->fontMetrics().height() * 2);
  media->addWidget(picture);
  media->addWidget(mediaButton);
  media->addStretch(1);
  // The loop above left row at 6, so the media type goes in row 6 and the charset in row 7.
  facts->addWidget(AddCaption(parent, 54705), row, 0);
  facts->addLayout(media, row++, 1);
  auto* charset = AddControl<QComboBox>(IDC_MISC_CHARSET);
  charset->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  facts->addWidget(AddCaption(parent, 54706), row, 0);
  facts->addWidget(charset, row++, 1, Qt::AlignLeft);
  column->addSpacing(folder->fontMetrics().lineSpacing() / 2);
  column->addLayout(facts);
  column->addStretch(1);
}

// Decides whether a text equal to the marker is drawn grey.
bool CMiscPage::Several() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetSelectionCount() > 1 || set->GetRecordCount() > 1);
}

bool CMiscPage::AnyRecordHasFolder() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return false;
  std::string path;
  for (int i = 0; i < set->GetRecordCount(); ++i)
    if (const CRecordRef* ref = set->GetRecord(i); ref && !ref->GetText(&path, album_fields::kPath, 0, "").empty())
      return true;
  return false;
}

// --- Opening -------------------------------------------------------------------------------------

plat::BOOL CMiscPage::OnInitDialog() {
  CVPropertyPage::OnInitDialog();
  // Drops a folder change left from an earlier opening, so Apply cannot write it for the records
  // shown now.
  state_.current.clear();
  state_.newFolder.clear();
  state_.cleared = false;
  // The text the edit set gives where records differ; ShowFolderState compares the folder with it.
  if (const CDiscEditSet* set = sheet_.GetEditSet()) state_.marker = set->GetMarker();
  // Lets go of a check from an earlier opening before state_ is filled again.
  StopFolderScan();
  if (AnyRecordHasFolder()) {
    // Must be set before the start: if no thread can be created, StartFolderScan runs the check
    // itself and sets ready_ to true, which a later assignment would undo.
    ready_ = false;
    ShowFolderChecking();
    StartFolderScan(kFolderCheckOpening);
  } else {
    // With no folder in any record the check runs right here, and the folder commands work at
    // once.
    RunFolderScan(kFolderCheckOpening);
    ready_ = true;
  }
  ShowFacts();
  FillCharsets();
  LoadMediaType();
  return plat::TRUE;
}

void CMiscPage::LoadMediaType() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  mediaType_ = kMiscMediaNone;
  // Until the user picks a type, OnApply leaves the stored ones alone, even where the records
  // differ.
  mediaTypeChosen_ = false;
  for (int i = 0; set && i < set->GetRecordCount(); ++i) {
    const CRecordRef* ref = set->GetRecord(i);
    if (!ref) continue;
    // Compares positions after defaults are resolved, so a record storing 0 and one storing that
    // same code outright count as equal.
    const int index = MiscMediaTypeIndex(ref->id, ref->GetInt(kMiscFieldMediaType, 0, 0));
    if (i == 0) {
      mediaType_ = index;
    } else if (mediaType_ >= 0 && index != mediaType_) {
      // One differing record is enough: no type is shown, and the rest need not be read.
      mediaType_ = kMiscMediaNone;
      break;
    }
  }
  ShowMediaType();
}

void CMiscPage::ShowMediaType() {
  auto* picture = qobject_cast<QLabel*>(GetDlgItem(IDC_MISC_MEDIA_PICTURE));
  if (!picture) return;
  const QImage strip = vlmimg::LoadPictureResource("BITMAP", IDB_MEDIA_TYPES);
  vlmimg::ImageList images;
  images.Create(kWarningIconSize, kWarningIconSize);
  images.Add(strip, 0xFF00FF);
  // The pictures are numbered by media code, not by menu position, so the position goes through
  // kMiscMediaCodes first. A negative type gives an empty image, which clears the label.
  const QImage image = mediaType_ >= 0 ? images.Image(kMiscMediaCodes[mediaType_]) : QImage();
  picture->setPixmap(QPixmap::fromImage(image));
}

// Takes the menu's answer: the default item, or 1 to 8 for a position plus one, so answer 3 sets
// mediaType_ to 2. Anything else, such as the 0 of a dismissed menu, changes nothing.
void CMiscPage::ChooseMediaType(plat::UINT answer) {
  if (answer == kMiscMediaMenuDefault) {
    std::vector<plat::DWORD> ids;
    const CDiscEditSet* set = sheet_.GetEditSet();
    for (int i = 0; set && i < set->GetRecordCount(); ++i)
      if (const CRecordRef* ref = set->GetRecord(i)) ids.push_back(ref->id);
    // Shows the actual type when the records share a default; otherwise kMiscMediaDefault stays,
    // and OnApply stores 0 in each record.
    mediaType_ = MiscMediaDefaultChoice(ids);
  } else if (answer >= 1 && answer <= 8) {
    mediaType_ = static_cast<int>(answer) - 1;
  } else {
    return;  // dismissed
  }
  // Set even when the same type is picked again, since OnApply goes by this flag and not by a
  // comparison.
  mediaTypeChosen_ = true;
  ShowMediaType();
  SetModified(plat::TRUE);
}

void CMiscPage::OnMediaTypeMenu() {
  auto* button = qobject_cast<QPushButton*>(GetDlgItem(IDC_MISC_MEDIA_BUTTON));
  if (!button) return;
  const QImage strip = vlmimg::LoadPictureResource("BITMAP", IDB_MEDIA_TYPES);
  vlmimg::ImageList images;
  images.Create(kWarningIconSize, kWarningIconSize);
  images.Add(strip, 0xFF00FF);
  QMenu menu(button);
  QAction* byDefault = menu.addAction(QString::fromStdString(plat::LoadString(IDS_MISC_MEDIA_DEFAULT)));
  byDefault->setData(kMiscMediaMenuDefault);
  menu.addSeparator();
  for (int i = 0; i < 8; ++i) {
    QAction* item = menu.addAction(QIcon(QPixmap::fromImage(images.Image(kMiscMediaCodes[i]))), QString());
    // One more than the position, which keeps 0 free for a dismissed menu.
    item->setData(i + 1);
    item->setCheckable(true);
    item->setChecked(i == mediaType_);
  }
  button->setDown(true);
  QAction* chosen = menu.exec(button->mapToGlobal(QPoint(button->width(), 0)));
  button->setDown(false);
  ChooseMediaType(chosen ? chosen->data().toUInt() : 0);
}

void CMiscPage::FillCharsets() {
  auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MISC_CHARSET));
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!combo || !set) return;
  bool displayAll = false;
  if (vlmimg::IHostApp* app = GetHostApp()) displayAll = app->Profile().GetProfileInt("Settings", "DisplayAllCharsets", 0) != 0;
  const int defaultRow = sheet_.GetSettings() ? sheet_.GetSettings()->GetSettingInt(kDbOptionsSection, "def_charset", 1) : 1;
  int rows = 0;
  const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&rows);
  // Gives -1 when the records differ, which MiscCharsetList turns into no selection.
  const int stored = set->GetInt(kMiscFieldCharSet, 0, -1, nullptr);
  combo->clear();
  for (const MiscCharsetItem& item : MiscCharsetList(table, rows, displayAll, defaultRow, stored, &charsetIndex_))
    combo->addItem(QString::fromStdString(item.text), item.row);
  // An index of -1 leaves the combo without a current item, and OnApply then writes no charset.
  combo->setCurrentIndex(charsetIndex_);
}

// Ids and revision are shown for a single record only, while the play time and count are summed
// over all records and the latest play date wins.
void CMiscPage::ShowFacts() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return;
  plat::DWORD discId = 0;
  plat::DWORD identity = 0;
  std::time_t lastPlayed = 0;
  long long seconds = 0;
  long long plays = 0;
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    const CRecordRef* ref = set->GetRecord(i);
    if (!ref) continue;
    if (set->GetRecordCount() == 1) {
      // The low byte tells the kind: 0x12345665 ends in 0x65, which is 101, an alias whose disc id
      // is kept in a field. For 1 to 100 the record id is itself the disc id; from 102 on, and for
      // 0, both ids stay empty.
      const plat::DWORD kind = ref->id & 0xFF;
      if (kind == kAliasRecordByte) {
        discId = static_cast<plat::DWORD>(ref->GetInt(kMiscFieldCddbId, 0, 0));
        identity = static_cast<plat::DWORD>(ref->GetInt(kMiscFieldMciId, 0, 0));
      } else if (kind >= 1 && kind < kAliasRecordByte) {
        discId = ref->id;
        identity = static_cast<plat::DWORD>(ref->GetInt(kMiscFieldMciId, 0, 0));
      }
    }
    // Going through the unsigned type keeps a stored time with its top bit set from turning
    // negative: 0x80000000 reads as 2147483648 and still counts as later than smaller values.
    lastPlayed = std::max<std::time_t>(lastPlayed, static_cast<plat::DWORD>(ref->GetInt(kMiscFieldLastPlayed, 0, 0)));
    // Negative values count as 0, so one bad record cannot lower the sum.
    seconds += std::max(0, ref->GetInt(kMiscFieldTotalPlayed, 0, 0));
    plays += std::max(0, ref->GetInt(kMiscFieldPlayCount, 0, 0));
  }
  SetDlgItemText(IDC_MISC_DISC_ID, discId ? Hex8(discId) : std::string());
  SetDlgItemText(IDC_MISC_IDENTITY, identity ? Hex8(identity) : std::string());
  // Record 0 needs no null test here: discId is set only when there is exactly one record and it
  // was found.
  SetDlgItemText(IDC_MISC_REVISION,
                 discId ? std::to_string(set->GetRecord(0)->GetInt(kMiscFieldRevision, 0, 0)) : std::string());
  EnableDlgItem(IDC_MISC_REVISION, discId ? plat::TRUE : plat::FALSE);

  std::string played;
  if (lastPlayed) {
    char date[1024] = {};
    vlmimg::FormatTimeAsDate(lastPlayed, date, sizeof date);
    played = date;
    std::tm local{};
    char clock[64] = {};
    // The clock time is added only to a date that could be formatted, so it does not stand alone.
    if (!played.empty() && localtime_r(&lastPlayed, &local) && std::strftime(clock, sizeof clock, "%X", &local))
      played += std::string(" ") + clock;
  }
  SetDlgItemText(IDC_MISC_LAST_PLAYED, played);

  std::string stats;
  if (seconds > 0) {
    auto two = [](long long v) {
      char text[8];
      std::snprintf(text, sizeof text, "%02lld", v);
      return std::string(text);
    };
    // Splits seconds into hours, minutes and seconds: 3725 gives 1, "02" and "05".
    stats = plat::FormatPlaceholders(plat::LoadString(IDS_MISC_PLAY_TIME), std::to_string(seconds / 3600),
                                     two(seconds / 60 % 60), two(seconds % 60));
  }
  if (plays) {
    if (!stats.empty()) stats += " / ";
    stats += plat::FormatPlaceholders(plat::LoadString(IDS_MISC_PLAY_COUNT), std::to_string(plays));
  }
  SetDlgItemText(IDC_MISC_PLAY_STATS, stats);

  std::string label;
  set->GetText(&label, kMiscFieldMediaLabel, "");
  SetDlgItemText(IDC_MISC_MEDIA_LABEL, label);
  // Reads the text back from the control, so it must run after the texts are set. Starting from
  // the page's palette also removes a grey left from before.
  auto grey = [this, set](int id) {
    QWidget* control = GetDlgItem(id);
    if (!control) return;
    QPalette palette = GetWidget()->palette();
    if (Several() && GetDlgItemText(id) == set->GetMarker())
      palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    control->setPalette(palette);
  };
  grey(IDC_MISC_MEDIA_LABEL);
  // During a worker's check the label holds the checking text; ShowFolderState sets its colour
  // again with the results.
  grey(IDC_MISC_FOLDER);
}

// --- The check -----------------------------------------------------------------------------------

void CMiscPage::RunFolderScan(int mode) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return;
  state_.mode = mode;
  state_.editSet = set;
  CheckFolderFiles(state_);
  // The edit set is lent for this one check; state_ does not keep the pointer afterwards.
  state_.editSet = nullptr;
  ShowFolderState();
}

void CMiscPage::StartFolderScan(int mode) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return;
  auto job = std::make_shared<FolderScanJob>();
  // Copied here on the page's thread, so later changes to state_ do not reach the running check.
  job->state = state_.CopyForThread(*set);
  job->state->mode = mode;
  job->owner = GetSafeHwnd();
  auto* param = new std::shared_ptr<FolderScanJob>(job);  // the worker's share
  auto* thread = new plat::WinThread(FolderScanThread, param);
  thread->SetAutoDelete(true);
  // Created suspended because the thread object deletes itself when the worker ends: its handle
  // has to be read before the worker may run, and the object must not be touched after
  // ResumeThread.
  if (!thread->CreateThread(plat::CREATE_SUSPENDED)) {
    // No worker took over the share or the thread object, so both are freed here, and the check
    // runs on this thread instead.
    delete param;
    delete thread;
    RunFolderScan(mode);
    ready_ = true;
    return;
  }
  // Set before the worker runs, since OnFolderScanDone accepts only the job it finds here.
  job_ = std::move(job);
  thread_ = thread->Handle();
  thread->ResumeThread();
}

// Does nothing when no check is pending. The lock orders the write against the worker's read of
// `owner`: a worker that reads later sends nothing, and one that read earlier has its message
// refused in OnFolderScanDone.
void CMiscPage::StopFolderScan() {
  if (job_) {
    std::lock_guard<std::mutex> guard(FolderScanLock());
    job_->owner = nullptr;
  }
  job_.reset();
}

plat::LRESULT CMiscPage::OnFolderScanDone(plat::LPARAM param) {
  // A check the page let go may have read its owner just before: its results are stale.
  auto* job = reinterpret_cast<FolderScanJob*>(param);
  // Comparing addresses is enough: the sending worker still holds its job, so a newer job cannot
  // have been given the same address.
  if (!job || job != job_.get()) return 0;
  state_.TakeResults(*job->state);
  // Drops the page's share only; the worker's share keeps the job alive until SendMessage returns.
  job_.reset();
  ready_ = true;
  ShowFolderState();
  return 0;
}

// Both buttons stay disabled until ShowFolderState sets them from the results.
void CMiscPage::ShowFolderChecking() {
  EnableDlgItem(IDC_MISC_CHOOSE_FOLDER, plat::FALSE);
  EnableDlgItem(IDC_MISC_REMOVE_FOLDER, plat::FALSE);
  SetDlgItemText(IDC_MISC_FOLDER, plat::LoadString(IDS_MISC_CHECKING));
  SetDlgItemText(IDC_MISC_STATUS, "");
  ShowDlgItem(IDC_MISC_WARNING, 0);
}

void CMiscPage::ShowFolderState() {
  if (!GetDlgItem(IDC_MISC_FOLDER)) return;
  const CDiscEditSet* set = sheet_.GetEditSet();
  const int records = set ? set->GetRecordCount() : 0;
  // The test for text matters when the marker itself is empty: an empty folder must not pass for
  // differing ones.
  const bool isMarker = state_.shown == state_.marker && !state_.shown.empty();
  ShowDlgItem(IDC_MISC_WARNING, state_.missing ? 1 : 0);
  // Several records can be given a new folder only when they already show a common one. Two
  // records with different folders show the marker, so choosing is off while removing still works.
  EnableDlgItem(IDC_MISC_CHOOSE_FOLDER, (!state_.shown.empty() && !isMarker) || records < 2);
  EnableDlgItem(IDC_MISC_REMOVE_FOLDER, !state_.shown.empty());
  std::string shown = state_.shown;
  if (state_.partial && !shown.empty() && !isMarker) shown += "...";
  SetDlgItemText(IDC_MISC_FOLDER, shown);
  SetDlgItemText(IDC_MISC_STATUS, state_.status);
  // With no folder the button offers to attach one, otherwise to choose another.
  SetDlgItemText(IDC_MISC_CHOOSE_FOLDER, plat::LoadString(state_.shown.empty() ? IDS_MISC_ATTACH_CAPTION : 54702));
  if (QWidget* folder = GetDlgItem(IDC_MISC_FOLDER)) {
    QPalette palette = GetWidget()->palette();
    if (isMarker && Several())
      palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    folder->setPalette(palette);
  }
}

// --- The folder commands -------------------------------------------------------------------------

void CMiscPage::OnBrowseFolder() {
  if (!ready_) return;
  static std::string lastFolder;  // the folder last picked, for the next browser
  // The browser opens at the present folder, except when that begins with '%'; then the folder
  // last picked is kept.
  if (!state_.current.empty() && state_.current.front() != '%') lastFolder = state_.current;
  std::string chosen;
  if (!plat::BrowseForFolder(GetWidget(), plat::LoadString(IDS_MISC_CHOOSER_TITLE), lastFolder, &chosen) ||
      chosen.empty())
    return;
  while (chosen.size() > 1 && chosen.back() == '/') chosen.pop_back();
  lastFolder = chosen;
  // Replacing a stored folder that was not removed is a move and skips the file count questions.
  // With none stored, or after a removal, AttachFolder has to accept the folder first.
  const bool relocation = !state_.current.empty() && !state_.cleared;
  if (!relocation && !AttachFolder(chosen)) return;
  // Converted only now, because AttachFolder needs the path as the browser gave it.
  state_.newFolder = FolderLabelForm(chosen, state_.drives ? state_.drives() : std::vector<MediaDrive>{});
  // A moved folder follows the stored path's ending: "/a/x" replaced by "/b/x" stays without a
  // slash, while "/a/x/" makes it "/b/x/". A newly attached folder gets the slash.
  const bool keepAsIs = relocation && state_.current.back() != '/';
  if (!keepAsIs && state_.newFolder.back() != '/') state_.newFolder += '/';
  RunFolderScan(kFolderCheckChanged);
  state_.cleared = false;
  SetModified(plat::TRUE);
}

void CMiscPage::OnClearFolder() {
  if (!ready_ || (state_.current.empty() && state_.newFolder.empty())) return;
  // Moves the focus away first, because ShowFolderState disables this button once no folder is
  // left.
  if (QWidget* remove = GetDlgItem(IDC_MISC_REMOVE_FOLDER); remove && remove->hasFocus()) GotoDlgCtrl(IDC_MISC_FOLDER);
  state_.newFolder.clear();
  // Only a stored folder needs removing at Apply; a folder that was merely picked is forgotten by
  // clearing newFolder.
  if (!state_.current.empty()) state_.cleared = true;
  // These entries belong to the folder just dropped.
  state_.newFiles.clear();
  RunFolderScan(kFolderCheckChanged);
  SetModified(plat::TRUE);
}

// True means go on. It asks only when the folder's profile names another record that the catalog
// still has. The caller must have made sure that record 0 exists.
bool CMiscPage::AskAttachOverOtherAlbum(const std::string& folder) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  std::string section;
  GetIniSection(&section);
  const auto named = ReadFolderIniId(folder, section);
  if (!named || *named == set->GetRecord(0)->id || !sheet_.GetDatabase()) return true;
  plat::ComPtr<tarvik::ICatalogRecord> other;
  // An id the catalog cannot find belongs to no album that could be lost, so there is nothing to
  // ask.
  if (sheet_.GetDatabase()->GetRecord(kAlbumRecordKind, *named, 0, other.ReleaseAndGetAddressOf()) != plat::S_OK)
    return true;
  const std::string question = plat::FormatPlaceholders(plat::LoadString(IDS_MISC_OTHER_ALBUM), folder);
  return plat::MessageBox(GetWidget(), question, {}, plat::MB_OKCANCEL) == plat::IDOK;
}

bool CMiscPage::OrderExtraFiles(const std::string& folder, std::vector<MediaFileEntry>& files, int tracks) {
  // While this is set, SetFileOrder writes positions into `files` and leaves state_.newFiles
  // alone.
  ordering_ = &files;
  FolderScanner().ScanFolder(this, folder.c_str(), &files, 0, nullptr);
  // Cleared before anything else scans, or AttachFolder's final scan would not fill
  // state_.newFiles.
  ordering_ = nullptr;
  // Files that share an order value keep the order in which they were listed.
  std::stable_sort(files.begin(), files.end(),
                   [](const MediaFileEntry& a, const MediaFileEntry& b) { return a.order < b.order; });
  CScanReviewDlg review(&files, tracks, sheet_.GetDatabase(), nullptr);
  return review.DoModal() == plat::IDOK;
}

// Every refusal returns before state_ is touched, so a cancelled attach leaves an earlier pending
// change as it was. Only the last scan fills state_.newFiles.
plat::BOOL CMiscPage::AttachFolder(const std::string& folder) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  const CRecordRef* record = set ? set->GetRecord(0) : nullptr;
  const int tracks = record ? record->GetInt(album_fields::kTrackCount, 0, 0) : 0;
  // Without a track count there is nothing to match the files against.
  if (tracks <= 0) return plat::FALSE;
  if (!AskAttachOverOtherAlbum(folder)) return plat::FALSE;

  std::vector<MediaFileEntry> files;
  plat::DWORD stamp = 0;
  if (!FolderScanner().ListFolderFiles(folder.c_str(), &files, &stamp, plat::FALSE) || files.empty()) {
    plat::MessageBox(GetWidget(), plat::FormatPlaceholders(plat::LoadString(IDS_MISC_NO_MEDIA_FILES), folder), {},
                     plat::MB_OK);
    return plat::FALSE;
  }
  const int found = static_cast<int>(files.size());
  constexpr plat::UINT kQuestion = plat::MB_OKCANCEL | plat::MB_ICONQUESTION;
  // The count that can be one (the smaller) has a text of its own for one.
  if (found < tracks) {
    // The number of files goes in twice: 9 files for 12 tracks fill the text with 9, 12 and 9.
    const std::string n = std::to_string(found);
    const auto text = plat::FormatPlaceholders(plat::LoadString(found == 1 ? IDS_MISC_FEWER_FILES_ONE : IDS_MISC_FEWER_FILES),
                                               n, std::to_string(tracks), n);
    if (plat::MessageBox(GetWidget(), text, {}, kQuestion) != plat::IDOK) return plat::FALSE;
  } else if (found > tracks) {
    const auto text = plat::FormatPlaceholders(plat::LoadString(tracks == 1 ? IDS_MISC_MORE_FILES_ONE : IDS_MISC_MORE_FILES),
                                               std::to_string(found), std::to_string(tracks));
    if (plat::MessageBox(GetWidget(), text, {}, kQuestion) != plat::IDOK) return plat::FALSE;
    // The user's review may shorten `files`, so its size is read again below instead of using
    // `found`.
    if (!OrderExtraFiles(folder, files, tracks)) return plat::FALSE;
  }
  // The review keeps only the files it accepted: one entry per file that is left.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Sized before the scan, because SetFileOrder ignores a report whose count differs from this
  // size.
  state_.newFiles.assign(files.size(), FolderFileInfo{});
  FolderScanner().ScanFolder(this, folder.c_str(), &files, 0, nullptr);
  QApplication::restoreOverrideCursor();
  return plat::TRUE;
}

// --- The scanner's interfaces --------------------------------------------------------------------

void CMiscPage::GetIniSection(std::string* out) {
  // Kept after the first call, so one page uses one key throughout. Without settings the answer is
  // empty and the next call tries again.
  if (iniSection_.empty()) {
    if (CSettingsRecord* settings = sheet_.GetSettings()) {
      settings->GetSettingString(&iniSection_, kDbOptionsSection, kSyncDbKeyKey, "");
      if (iniSection_.empty()) {
        MakeRandomHexId(&iniSection_);
        // Stored at once, not at Apply: later pages must find the same key, and an attach that is
        // cancelled may already have made it.
        settings->SetSettingString(kDbOptionsSection, kSyncDbKeyKey, iniSection_.c_str());
        settings->Close();
      }
    }
  }
  *out = iniSection_;
}

plat::DWORD CMiscPage::GetScanFlags() { return kDefaultScanFlags; }

plat::UINT CMiscPage::GetCodePage() {
  // A negative value means not worked out yet.
  if (codePage_ < 0) {
    int rows = 0;
    const vlmimg::HtmlCharset* table = vlmimg::GetHtmlCharsets(&rows);
    int row = sheet_.GetSettings() ? sheet_.GetSettings()->GetSettingInt(kDbOptionsSection, "def_charset", 1) : 1;
    if (row < 1 || row > rows) row = 1;
    // A negative code page in the table becomes 0; kept as it is, it would look like "not worked
    // out yet" and be looked up on each call.
    codePage_ = table && rows > 0 ? std::max(0, table[row - 1].codePage) : 0;
  }
  return static_cast<plat::UINT>(codePage_);
}

tarvik::ICatalogDatabase* CMiscPage::GetDatabase() { return sheet_.GetDatabase(); }

void CMiscPage::SetFileOrder(const MediaFileInfo* files, int count) {
  // During OrderExtraFiles the place in the report becomes the file's order: a first entry with
  // index 4 gives the list's file 4 the order 0. Indexes outside the list are skipped.
  if (ordering_) {
    for (int i = 0; i < count; ++i)
      if (files[i].index >= 0 && files[i].index < static_cast<int>(ordering_->size()))
        (*ordering_)[static_cast<std::size_t>(files[i].index)].order = i;
    return;
  }
  // The entries are matched by position, so a report of another length is not taken at all.
  if (count != static_cast<int>(state_.newFiles.size())) return;
  for (int i = 0; i < count; ++i) {
    auto& entry = state_.newFiles[static_cast<std::size_t>(i)];
    entry.name = files[i].fileName;
    entry.size = files[i].fileSize;
    entry.bitRate = files[i].bitRate;
  }
}

// --- Apply ---------------------------------------------------------------------------------------

plat::BOOL CMiscPage::OnApply() {
  if (!UpdatePageData(plat::TRUE)) return plat::FALSE;
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  // Nothing selected (the records differ) writes nothing.
  if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_MISC_CHARSET)); combo && combo->currentIndex() >= 0)
    set->SetInt(kMiscFieldCharSet, combo->currentData().toInt(), -1);
  // Without a pick nothing is written, so records of different types keep their own.
  if (mediaTypeChosen_ && mediaType_ != kMiscMediaNone) {
    for (int i = 0; i < set->GetRecordCount(); ++i) {
      const CRecordRef* ref = set->GetRecord(i);
      if (!ref) continue;
      // Worked out for each record, since defaults depend on the id: the same pick stores 0 in a
      // record that has it as default and the code in the others.
      ref->SetInt(kMiscFieldMediaType, 0, mediaType_ == kMiscMediaDefault ? 0 : MiscMediaCodeToStore(ref->id, mediaType_));
      set->SetDirty(i);
    }
  }
  // The catalog's key for folder profiles is asked for (and made, the first time) only when a
  // folder is attached, moved or removed: an untouched page writes nothing.
  if (!ready_ || !HasFolderChange(*set, state_)) return plat::TRUE;
  std::string section;
  GetIniSection(&section);
  ApplyFolderChange(*set, state_, section);
  return plat::TRUE;
}

plat::BOOL CMiscPage::OnFieldChanged(QWidget*, plat::UINT) { return Several() ? plat::TRUE : plat::FALSE; }

// Asks the edit set and not state_, so a folder picked but not yet applied does not count.
plat::BOOL CMiscPage::HasContent() { return AnyRecordHasFolder() ? plat::TRUE : plat::FALSE; }

}  // namespace vlmapi
