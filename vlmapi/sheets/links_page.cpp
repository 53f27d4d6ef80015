/*
 * Shows a record's links in a three-column list where the user can add, edit, remove, import and
 * open them, with a small dialog for a single link. OnInitDialog turns the stored links into tree
 * items, and from then on the items hold the data: ListedRows rebuilds the rows from them for
 * editing, opening and OnApply. An event filter on the list's viewport turns clicks and drops into
 * calls back to the page. User changes end in Changed, which refreshes the view and marks the
 * sheet modified, and OnApply copies the items into `rows`.
 */
#include "sheets/links_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QDropEvent>
#include <memory>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <limits>

#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/dialog_codes.h"
#include "plat/ui/message_box.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmimg/date_format.h"
#include "vlmimg/image_list.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/shell_open.h"
#include "sheets/folder_sheet_rules.h"

namespace vlmapi {

namespace {

enum LinkColumn { kLinkNameColumn = 0, kLinkUrlColumn = 1, kLinkDateColumn = 2 };
// These roles carry what the cells can't give back: the description has no column, and the date
// cell shows only formatted text, from which the seconds could not be recovered.
constexpr int kLinkUrlRole = Qt::UserRole;
constexpr int kLinkDescriptionRole = Qt::UserRole + 1;
constexpr int kLinkDateRole = Qt::UserRole + 2;
// The URL's text starts this far right of its cell's left edge.
constexpr int kLinkUrlIndent = 4;
constexpr int kLinksListWidth = 480;
constexpr int kLinkEditMinChars = 48;
// The default extension of the import dialog: Internet shortcut files.
constexpr const char* kShortcutExtension = "url";

std::string TextOf(const QString& text) { return text.toStdString(); }

QPixmap LinkIcon() { return QPixmap::fromImage(vlmimg::LoadPictureResource("ICON", IDI_LINK)); }

}  // namespace

// --- The link dialog ------------------------------------------------------------------------------

CLinkDlg::CLinkDlg(QWidget* parent) : plat::Dialog(IDD_LINK_DLG, parent) {}
CLinkDlg::~CLinkDlg() = default;

void CLinkDlg::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);
  auto* top = new QHBoxLayout;
  auto* icon = AddControl<QLabel>(IDC_LINK_ICON);
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  icon->setMinimumWidth(32);
  top->addWidget(icon);
  auto* form = new QFormLayout;
  const auto edit = [&](int id, plat::UINT labelId) {
    auto* e = AddControl<QLineEdit>(id);
    // A QLineEdit stops at 32767 characters by default and would cut a longer stored text, which
    // OK would then write back shortened.
    e->setMaxLength(std::numeric_limits<int>::max());
    e->setMinimumWidth(e->fontMetrics().averageCharWidth() * kLinkEditMinChars);
    form->addRow(QString::fromStdString(plat::LoadString(labelId)), e);
  };
  edit(IDC_LINK_NAME, IDS_LINK_NAME_LABEL);
  edit(IDC_LINK_URL, IDS_LINK_URL_LABEL);
  edit(IDC_LINK_DESCRIPTION, IDS_LINK_DESCRIPTION_LABEL);
  top->addLayout(form, 1);
  column->addLayout(top);
  auto* buttons = new QDialogButtonBox(parent);
  auto* ok = buttons->addButton(QDialogButtonBox::Ok);
  auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  // The button box creates these two itself, so they have not gone through AddControl and must be
  // registered under their ids here.
  RegisterControl(plat::IDOK, ok);
  RegisterControl(plat::IDCANCEL, cancel);
  ok->setDefault(true);
  column->addWidget(buttons);
}

plat::BOOL CLinkDlg::OnInitDialog() {
  if (auto* icon = qobject_cast<QLabel*>(GetDlgItem(IDC_LINK_ICON))) icon->setPixmap(LinkIcon());
  SetWindowText(plat::LoadString(newLink ? IDS_LINK_NEW_CAPTION : IDS_LINK_EDIT_CAPTION));
  // A link the user just copied in a browser is the likely one to add.
  if (newLink && name.empty() && url.empty()) TakeOffered(QApplication::clipboard()->mimeData());
  // Runs after the clipboard has been tried, so that a link taken from there shows in the edits.
  UpdateData(plat::FALSE);
  return plat::TRUE;
}

// Fills `url` and `name` from copied or dragged data, or leaves both untouched and returns FALSE.
// The formats are tried from the richest to the plainest, and the first one present decides: if it
// yields no URL, the later ones are not tried. A dialog that already has a name or a URL takes
// nothing, so the user's own text is not overwritten.
plat::BOOL CLinkDlg::TakeOffered(const QMimeData* data) {
  if (!data || !name.empty() || !url.empty()) return plat::FALSE;
  DroppedLink link;
  if (data->hasFormat(QStringLiteral("text/x-moz-url"))) {
    const QByteArray bytes = data->data(QStringLiteral("text/x-moz-url"));
    link = ParseMozUrl(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } else if (data->hasUrls() && !data->urls().isEmpty()) {
    link.url = TextOf(data->urls().front().toString());
  } else if (data->hasText()) {
    // Plain text only when it reads as a web address, not any words the user copied.
    const QUrl typed(data->text().trimmed(), QUrl::StrictMode);
    // The scheme test does the real filtering, since a single ordinary word also parses as a valid
    // relative URL.
    if (typed.isValid() && (typed.scheme() == QLatin1String("http") || typed.scheme() == QLatin1String("https")))
      link.url = TextOf(typed.toString());
  }
  if (link.url.empty()) return plat::FALSE;
  url = link.url;
  // Without a title the host name serves as the name. A mailto link has no host, so its name stays
  // empty and the user has to type one before OK is accepted.
  name = link.title.empty() ? TextOf(QUrl(QString::fromStdString(link.url)).host()) : link.title;
  return plat::TRUE;
}

// Each test follows its own DDX_Text because the member holds the typed text only from then on.
// The tests apply only when saving, so a new link can open with empty fields.
void CLinkDlg::DoDataExchange(plat::DataExchange& dx) {
  plat::DDX_Text(dx, IDC_LINK_NAME, name);
  if (dx.saving() && name.empty()) dx.Fail(plat::LoadString(IDS_LINK_EMPTY));
  plat::DDX_Text(dx, IDC_LINK_URL, url);
  if (dx.saving() && url.empty()) dx.Fail(plat::LoadString(IDS_LINK_EMPTY));
  plat::DDX_Text(dx, IDC_LINK_DESCRIPTION, description);
}

// --- The links page -------------------------------------------------------------------------------

namespace {

// Opens a link when its URL text is clicked and shows the hand over it.
class LinkListFilter : public QObject {
 public:
  // The list becomes the filter's QObject parent and deletes it, so `list_` stays valid for the
  // filter's whole life.
  LinkListFilter(QTreeWidget* list, std::function<void(int)> open, std::function<void(const QMimeData*)> drop)
      : QObject(list), list_(list), open_(std::move(open)), drop_(std::move(drop)) {}

  // The row whose URL text lies under a viewport point, or -1.
  int UrlRowAt(const QPoint& point) const {
    QTreeWidgetItem* item = list_->itemAt(point);
    if (!item || list_->columnAt(point.x()) != kLinkUrlColumn) return -1;
    const QRect cell = list_->visualItemRect(item);
    // The section's viewport position already takes horizontal scrolling into account, as does the
    // mouse point, so the two can be compared directly.
    const int left = list_->header()->sectionViewportPosition(kLinkUrlColumn) + kLinkUrlIndent;
    const int width = list_->fontMetrics().horizontalAdvance(item->text(kLinkUrlColumn));
    // Only the text itself is hot, not the blank rest of the cell. With the column at 192 and a
    // text 100 wide, x from 196 to 295 hits and 296 misses. The cell's own left edge is passed to
    // contains so that it tests the height alone.
    if (point.x() < left || point.x() >= left + width || !cell.contains(cell.left(), point.y())) return -1;
    return list_->indexOfTopLevelItem(item);
  }

 protected:
  // Mouse events are watched but passed on, so a click on a URL still selects its row. Drags and
  // drops with usable data are consumed, which keeps the tree's own drop handling from refusing
  // them.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (UrlRowAt(mouse->position().toPoint()) >= 0)
        list_->viewport()->setCursor(Qt::PointingHandCursor);
      else
        list_->viewport()->unsetCursor();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int row = mouse->button() == Qt::LeftButton ? UrlRowAt(mouse->position().toPoint()) : -1;
      if (row >= 0) open_(row);
    } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // Qt's drag-enter and drag-move events both derive from QDropEvent, so one cast serves for
      // the two.
      auto* drag = static_cast<QDropEvent*>(event);
      if (Offers(drag->mimeData())) {
        // Copy is forced so that a source that would also allow a move does not remove its
        // original.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      if (Offers(drop->mimeData())) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The dialog runs after the drag has ended, not inside the drop.
        auto copy = std::make_shared<QMimeData>();
        // The event's data belongs to the drag and may be gone when the queued call runs, so each
        // format is copied. The shared pointer keeps the copy alive until the call is done. With
        // `this` as the context object, Qt drops the call if the list and its filter are destroyed
        // first.
        for (const QString& format : drop->mimeData()->formats()) copy->setData(format, drop->mimeData()->data(format));
        QMetaObject::invokeMethod(this, [this, copy] { drop_(copy.get()); }, Qt::QueuedConnection);
        return true;
      }
    }
    return false;
  }

  // A coarse test that is cheap enough for each drag move. Text that is no web address passes
  // here, and TakeOffered turns it down after the drop, so no dialog appears.
  static bool Offers(const QMimeData* data) {
    return data && (data->hasFormat(QStringLiteral("text/x-moz-url")) || data->hasUrls() || data->hasText());
  }

 private:
  QTreeWidget* list_;
  std::function<void(int)> open_;
  std::function<void(const QMimeData*)> drop_;
};

}  // namespace

CLinksPage::CLinksPage(CFolderPropSheet& sheet) : CVPropertyPage(IDD_LINKS_PAGE, IDS_LINKS_CAPTION), sheet_(sheet) {
  OnCommandId(IDC_LINKS_ADD, [this] { Add(); });
  OnCommandId(IDC_LINKS_EDIT, [this] { Edit(); });
  OnCommandId(IDC_LINKS_REMOVE, [this] { Remove(); });
  OnCommandId(IDC_LINKS_IMPORT, [this] { Import(); });
}

CLinksPage::~CLinksPage() = default;

QTreeWidget* CLinksPage::List() const { return qobject_cast<QTreeWidget*>(GetDlgItem(IDC_LINKS_LIST)); }

void CLinksPage::CreateControls() {
  QWidget* parent = ControlParent();
  auto* column = new QVBoxLayout(parent);
  auto* list = AddControl<QTreeWidget>(IDC_LINKS_LIST);
  list->setRootIsDecorated(false);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without tracking, moves are reported only while a button is held down, and the hand cursor
  // would not appear on hovering.
  list->setMouseTracking(true);
  list->setMinimumWidth(kLinksListWidth);
  list->setIconSize(QSize(16, 16));
  column->addWidget(list, 1);
  auto* buttons = new QHBoxLayout;
  const auto button = [&](int id, plat::UINT textId) {
    buttons->addWidget(AddControl<QPushButton>(id, QString::fromStdString(plat::LoadString(textId))));
  };
  button(IDC_LINKS_ADD, IDS_LINKS_ADD);
  button(IDC_LINKS_EDIT, IDS_LINKS_EDIT);
  button(IDC_LINKS_REMOVE, IDS_LINKS_REMOVE);
  buttons->addStretch(1);
  button(IDC_LINKS_IMPORT, IDS_LINKS_IMPORT);
  column->addLayout(buttons);
}

plat::BOOL CLinksPage::OnInitDialog() {
  QTreeWidget* list = List();
  list->setHeaderLabels({QString::fromStdString(plat::LoadString(IDS_LINKS_NAME_COLUMN)),
                         QString::fromStdString(plat::LoadString(IDS_LINKS_URL_COLUMN)),
                         QString::fromStdString(plat::LoadString(IDS_LINKS_DATE_COLUMN))});
  const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  // Works from the list's minimum width, less frame and scroll bar. With a frame of 1 and a scroll
  // bar of 17, 461 pixels remain and the columns get 184, 184 and 93. The URL column's share is
  // only a start, as FitUrlColumn resizes it once the rows are in.
  const int usable = kLinksListWidth - 2 * list->frameWidth() - scrollBar;
  list->setColumnWidth(kLinkNameColumn, 2 * usable / 5);
  list->setColumnWidth(kLinkUrlColumn, 2 * usable / 5);
  list->setColumnWidth(kLinkDateColumn, usable - 4 * usable / 5);
  list->viewport()->setAcceptDrops(true);
  // The filter goes on the viewport because a scroll area receives its mouse and drop events
  // there, in the same coordinates that itemAt and columnAt expect.
  list->viewport()->installEventFilter(new LinkListFilter(
      list, [this](int row) { OpenLink(row); }, [this](const QMimeData* data) { AddOffered(data); }));
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [this] { Edit(); });
  QObject::connect(list, &QTreeWidget::itemSelectionChanged, list, [this] { UpdateButtons(); });

  CLinkEntryArray stored;
  ReadLinkList(sheet_.GetRecord(), &stored);
  rowsLoaded = plat::TRUE;
  // Rows go in without being selected and without a call to Changed, so merely opening the page
  // does not mark the sheet modified. The entry's `value` is the date added.
  for (const LinkEntry& entry : stored) InsertRow({entry.name, entry.url, entry.description, entry.value}, false);
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  FitUrlColumn();
  UpdateButtons();
  return plat::TRUE;
}

// Writes a row into its item and is the counterpart of ListedRows: both must use the same column
// and role for each field, or an edit or Apply would lose it.
void CLinksPage::StoreRow(QTreeWidgetItem* item, const LinkRow& row) {
  item->setText(kLinkNameColumn, QString::fromStdString(row.name));
  if (item->icon(kLinkNameColumn).isNull()) item->setIcon(kLinkNameColumn, LinkIcon());
  item->setText(kLinkUrlColumn, QString::fromStdString(row.url));
  item->setData(kLinkUrlColumn, kLinkUrlRole, QString::fromStdString(row.url));
  item->setData(kLinkNameColumn, kLinkDescriptionRole, QString::fromStdString(row.description));
  item->setData(kLinkNameColumn, kLinkDateRole, static_cast<unsigned>(row.dateAdded));
  char date[64] = {};
  // A date of 0 means none: the buffer stays empty and so does the cell.
  if (row.dateAdded != 0) vlmimg::FormatTimeAsDate(static_cast<std::time_t>(row.dateAdded), date, sizeof date);
  item->setText(kLinkDateColumn, QString::fromUtf8(date));
  // The URL reads like a link.
  QFont font = item->font(kLinkUrlColumn);
  font.setUnderline(true);
  item->setFont(kLinkUrlColumn, font);
  item->setForeground(kLinkUrlColumn, QBrush(QColor(0, 0, 0xFF)));
  // Descriptions show where the user rests the mouse; catalog texts are plain text.
  item->setToolTip(kLinkNameColumn, row.description.empty() ? QString() : QString::fromStdString(row.description).toHtmlEscaped());
}

// The item's constructor appends it to the list, which then owns it. New rows therefore come last,
// whatever is selected.
void CLinksPage::InsertRow(const LinkRow& row, bool select) {
  QTreeWidget* list = List();
  auto* item = new QTreeWidgetItem(list);
  StoreRow(item, row);
  if (select) {
    list->setCurrentItem(item);
    list->scrollToItem(item);
  }
}

// Rows come back in display order, so a row's position here equals its top-level index in the
// list; Edit and OpenLink rely on that. Before the list exists the result is empty.
std::vector<LinkRow> CLinksPage::ListedRows() const {
  std::vector<LinkRow> out;
  const QTreeWidget* list = List();
  if (!list) return out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    out.push_back({TextOf(item->text(kLinkNameColumn)), TextOf(item->data(kLinkUrlColumn, kLinkUrlRole).toString()),
                   TextOf(item->data(kLinkNameColumn, kLinkDescriptionRole).toString()),
                   static_cast<plat::DWORD>(item->data(kLinkNameColumn, kLinkDateRole).toUInt())});
  }
  return out;
}

void CLinksPage::UpdateButtons() {
  const QTreeWidget* list = List();
  const plat::BOOL selected = list && !list->selectedItems().isEmpty() ? plat::TRUE : plat::FALSE;
  EnableDlgItem(IDC_LINKS_EDIT, selected);
  EnableDlgItem(IDC_LINKS_REMOVE, selected);
}

void CLinksPage::FitUrlColumn() {
  if (QTreeWidget* list = List()) list->resizeColumnToContents(kLinkUrlColumn);
}

// Call this after the list has been changed, since the column width and the button states are both
// read from it.
void CLinksPage::Changed() {
  FitUrlColumn();
  UpdateButtons();
  sheet_.MarkModified();
}

std::time_t CLinksPage::Now() const { return clock_ ? clock_() : std::time(nullptr); }

// The 0 given for a time that does not fit is the same value StoreRow shows as an empty date.
plat::DWORD CLinksPage::AddedNow() const {
  // A link's date added holds unsigned 32-bit seconds: a time past that is no date, not another one.
  return vlmimg::SecondsFieldOfTime(Now()).value_or(0);
}

// A runner, when set, takes the place of DoModal, and callers judge its result in the same way:
// anything but IDOK leaves the list as it is.
plat::INT_PTR CLinksPage::RunDialog(CLinkDlg& dialog) { return runner_ ? runner_(dialog) : dialog.DoModal(); }

void CLinksPage::Add() {
  CLinkDlg dialog(GetWidget());
  dialog.newLink = plat::TRUE;
  if (RunDialog(dialog) != plat::IDOK) return;
  InsertRow({dialog.name, NormalizeLinkUrl(dialog.url), dialog.description, AddedNow()}, true);
  Changed();
}

plat::BOOL CLinksPage::AddOffered(const QMimeData* data) {
  CLinkDlg dialog(GetWidget());
  dialog.newLink = plat::TRUE;
  // The data is taken before the dialog runs, so OnInitDialog finds the URL filled and does not
  // look at the clipboard.
  if (!dialog.TakeOffered(data) || RunDialog(dialog) != plat::IDOK) return plat::FALSE;
  InsertRow({dialog.name, NormalizeLinkUrl(dialog.url), dialog.description, AddedNow()}, true);
  Changed();
  return plat::TRUE;
}

void CLinksPage::Edit() {
  QTreeWidget* list = List();
  QTreeWidgetItem* item = list && !list->selectedItems().isEmpty() ? list->selectedItems().front() : nullptr;
  if (!item) return;
  const int index = list->indexOfTopLevelItem(item);
  // Works on a copy of the row, so cancelling leaves the item untouched and the date added, which
  // the dialog does not show, survives the edit.
  LinkRow row = ListedRows()[static_cast<size_t>(index)];
  CLinkDlg dialog(GetWidget());
  dialog.name = row.name;
  dialog.url = row.url;
  dialog.description = row.description;
  if (RunDialog(dialog) != plat::IDOK) return;
  row.name = dialog.name;
  row.url = NormalizeLinkUrl(dialog.url);
  row.description = dialog.description;
  StoreRow(item, row);
  Changed();
}

void CLinksPage::Remove() {
  QTreeWidget* list = List();
  QTreeWidgetItem* item = list && !list->selectedItems().isEmpty() ? list->selectedItems().front() : nullptr;
  if (!item) return;
  // Must be read before the deletion: removing the last row disables the button, which then loses
  // the focus. Moving the focus to the list keeps the keyboard user on the page's main control.
  const bool buttonHadFocus = GetDlgItem(IDC_LINKS_REMOVE) && GetDlgItem(IDC_LINKS_REMOVE)->hasFocus();
  delete item;
  if (buttonHadFocus) list->setFocus();
  Changed();
}

void CLinksPage::Import() {
  const std::string filter = plat::LoadString(IDS_LINKS_IMPORT_FILTER);
  vlmimg::COpenSaveDialog dialog(plat::TRUE, kShortcutExtension, nullptr,
                                 vlmimg::OFN_ALLOWMULTISELECT | vlmimg::OFN_HIDEREADONLY | vlmimg::OFN_EXPLORER,
                                 filter.c_str(), GetWidget());
  dialog.SetTitle(plat::LoadString(IDS_LINKS_IMPORT_TITLE));
  if (dialog.DoModal() != vlmimg::IDOK) return;
  bool added = false;
  // GetNextPathName moves `pos` on, and the loop ends when it becomes null, which is why
  // `continue` can't repeat a file.
  for (const char* pos = dialog.GetStartPosition(); pos;) {
    const std::string path = dialog.GetNextPathName(pos);
    if (path.empty()) continue;
    std::string url;
    // Compares the last four characters without regard to case, so "News.URL" counts as a shortcut
    // too.
    const bool shortcut = path.size() > 4 && QString::fromStdString(path.substr(path.size() - 4)).compare(
                                                 QLatin1String(".url"), Qt::CaseInsensitive) == 0;
    if (shortcut) {
      // A shortcut that can't be read is passed over and the remaining files are still imported.
      if (!ReadShortcutUrl(path, &url)) continue;
    } else {
      // Any other file becomes a link to itself.
      url = path;
    }
    InsertRow({LinkNameFromPath(path), NormalizeLinkUrl(url), std::string(), AddedNow()}, true);
    added = true;
  }
  // One call covers the whole batch, and the sheet stays unmodified when no file gave a link.
  if (added) Changed();
}

plat::BOOL CLinksPage::OpenLink(int row) {
  const std::vector<LinkRow> rows = ListedRows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return plat::FALSE;
  // Any link but a web or mail address may start a program: the user says so first.
  const LinkToOpen link = PrepareLinkToOpen(rows[static_cast<size_t>(row)].url);
  if (link.ask != LinkToOpen::Ask::kNo) {
    const plat::UINT text = link.ask == LinkToOpen::Ask::kFile ? IDS_LINK_OPEN_FILE : IDS_LINK_OPEN_OTHER;
    // The question shows `link.target`, the same string handed to OpenUrl below, so the user
    // agrees to exactly what is opened.
    const std::string question = plat::FormatPlaceholders(plat::LoadString(text), link.target);
    if (plat::AfxMessageBox(question, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) return plat::FALSE;
  }
  // As with ShellExecute, a result of 32 or less is an error and 33 or more is success.
  return vlmimg::OpenUrl(link.target.c_str(), plat::SW_SHOW) > 32 ? plat::TRUE : plat::FALSE;
}

// Rebuilds `rows` from nothing, so applying twice does not double the links. The order of the
// fields differs from LinkRow's: URL, description and name are all strings here, so a mix-up would
// still compile.
plat::BOOL CLinksPage::OnApply() {
  rows.clear();
  for (const LinkRow& row : ListedRows()) rows.push_back({row.url, row.description, row.name, row.dateAdded});
  return plat::TRUE;
}

}  // namespace vlmapi
