/*
 * Shows and stores pictures kept in catalog records: the cover of one or more albums, with artwork
 * credits, packaging and booklet pages, and the band picture of a folder record. Both pages fill
 * in the load, store and delete steps of CGenericPicturePage, and the helpers at the top convert
 * between stored JPEG bytes and images. The cover page can be handed a picture before it is built;
 * LoadPicture then moves it into the control, or StorePendingPicture stores it if the page was
 * never opened. fromSheet_ remembers that origin, because a cover from elsewhere makes
 * StorePicture and DeletePicture reset the online cover fields.
 */
#include "sheets/cover_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "plat/com/oleauto.h"
#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "sheets/picture_image.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/disc_prop_sheet.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/service_host.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/step_arrows.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"

namespace vlmapi {

namespace {

// The names under which a record keeps its pictures. They differ, so a cover and a band picture
// can be stored in the same record without replacing each other.
constexpr plat::WCHAR kCoverName[] = u"cover";
constexpr plat::WCHAR kBandPictureName[] = u"bandpic0";
// The picture file if the catalog keeps one, else the record's own copy.
constexpr plat::DWORD kReadPictureFilePreferred = 2;
// Deleting removes both the record's copy and the covers-folder file.
constexpr plat::DWORD kDeleteEverywhere = 0;
// A value no stored number takes: "write to every record".
constexpr int kCoverWriteAll = INT_MIN;

// The artwork credits: a name, a role and a few rows; beside them the packaging.
constexpr int kCoverCreditsWidth = 400;
constexpr int kCoverCreditsHeight = 100;
constexpr int kCoverPictureMinSide = 170;
constexpr int kCoverPackagingChars = 16;
constexpr int kCoverColumnGap = 12;

QString CoverText(plat::UINT id) { return QString::fromStdString(plat::LoadString(id)); }

// Gives the line edit inside a combo box or the control itself, so both fields can share the
// marker colouring. Null for a missing control, another type or a combo box that cannot be edited.
QLineEdit* CoverEditOf(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

// A stored picture read as it is kept; empty (and `read` false) when the record has none or the
// read failed.
std::string ReadStoredPicture(tarvik::ICatalogRecord* record, const plat::WCHAR* name) {
  // No record, no picture and a failed read all give an empty string, which the callers treat
  // alike as "no cover".
  if (!record) return {};
  plat::ULONG size = 0;
  plat::BYTE* bytes = nullptr;
  std::string picture;
  if (plat::SUCCEEDED(record->GetPicture(name, kReadPictureFilePreferred, &size, &bytes)) && bytes && size > 0)
    picture.assign(reinterpret_cast<const char*>(bytes), size);
  // Reached after success and failure alike, since the bytes have been copied; CoTaskMemFree
  // accepts null.
  plat::CoTaskMemFree(bytes);
  return picture;
}

// Shows stored JPEG bytes in the control with a copy of the bytes; a picture that does not decode
// (damaged, or not a JPEG at all) shows nothing.
void ShowStoredPicture(CPictureCtrl* control, const std::string& picture) {
  // The control is emptied first, so each early return below leaves it showing nothing instead of
  // the previous picture.
  control->SetImage({}, nullptr, 0);
  if (picture.empty()) return;
  vlmimg::BitmapPtr bitmap =
      vlmimg::DecodeJpegToBitmap(reinterpret_cast<const plat::BYTE*>(picture.data()), picture.size());
  QImage image = bitmap ? ImageFromBitmap(*bitmap) : QImage();
  if (image.isNull()) return;
  // The control takes ownership of a malloc'ed block, so the string's bytes are copied. With them
  // kept beside the image, an unchanged picture can be stored again without another lossy
  // encoding.
  vlmimg::MallocBytes copy(static_cast<plat::BYTE*>(std::malloc(picture.size())));
  if (!copy) return;
  std::memcpy(copy.get(), picture.data(), picture.size());
  control->SetImage(std::move(image), std::move(copy), static_cast<unsigned>(picture.size()));
}

// The bytes to store: the kept JPEG bytes, or the picture encoded at `quality` into `encoded`.
// False when there is nothing to store.
bool JpegToStore(const QImage& image, const plat::BYTE*& bytes, unsigned& count, int quality,
                 vlmimg::MallocBytes* encoded) {
  // Original JPEG bytes are used as they are, and quality plays no part then.
  if (bytes && count) return true;
  vlmimg::BitmapPtr bitmap = BitmapFromImage(image);
  std::size_t length = 0;
  if (!bitmap || !vlmimg::EncodeBitmapToJpegMemory(*bitmap, encoded, &length, quality) || !*encoded) return false;
  // From here bytes points into the buffer owned by encoded, so the caller must keep encoded alive
  // as long as it uses bytes.
  bytes = encoded->get();
  count = static_cast<unsigned>(length);
  return true;
}

}  // namespace

// --- Rules ---------------------------------------------------------------------------------------

namespace CoverPageRules {

// Turns the typed text into a page count: -1 for the marker, otherwise 0 up to kBookletPagesMax.
// Leading blanks and a sign are accepted and reading stops at the first other character, so " 12
// pages" gives 12, "+8" gives 8, and "-3", "abc" or an empty text gives 0.
int ReadBookletPages(const std::string& text, const std::string& marker) {
  if (text == marker) return -1;
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  long long value = 0;
  // Capping at each digit keeps value * 10 far inside long long, however many digits were typed.
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
    value = std::min<long long>(value * 10 + (text[at] - '0'), INT_MAX);  // past the top digits no longer matter
  if (negative) return 0;
  return static_cast<int>(std::min<long long>(value, kBookletPagesMax));
}

// The counterpart of ReadBookletPages: a negative count shows the marker and 0 an empty box, and
// both read back as the same number.
std::string BookletPagesText(int pages, const std::string& marker) {
  if (pages < 0) return marker;
  return pages > 0 ? std::to_string(pages) : std::string();
}

// Finds the deepest folder shared by the paths, skipping empty ones. A single path comes back
// unchanged, and paths without a common folder give an empty string.
std::string CommonFolder(const std::vector<std::string>& paths) {
  std::vector<const std::string*> given;
  for (const std::string& path : paths)
    if (!path.empty()) given.push_back(&path);
  if (given.empty()) return {};
  if (given.size() == 1) return *given.front();
  std::string folder = *given.front();
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& path = *given[i];
    std::size_t common = 0;
    while (common < folder.size() && common < path.size() && folder[common] == path[common]) ++common;
    // The match is cut back to a whole folder name. "/music/ab/" and "/music/ac/" agree on the 8
    // characters "/music/a"; the last slash at or before index 7 is at 6, so 7 characters stay:
    // "/music/". Without this step the result would be "/music/a", which neither path contains as
    // a folder.
    const std::size_t slash = folder.rfind('/', common == 0 ? std::string::npos : common - 1);
    if (common == 0 || slash == std::string::npos) return {};
    folder.resize(slash + 1);
  }
  return folder;
}

}  // namespace CoverPageRules

// --- The cover page ------------------------------------------------------------------------------

CCoverPage::CCoverPage(CDiscPropSheet& sheet)
    : CGenericPicturePage(IDD_COVER_PAGE, IDS_COVER_CAPTION),
      sheet_(sheet),
      credits_(&sheet, kFieldArtworkCredits, kArtworkRoleGroup) {}

CCoverPage::~CCoverPage() = default;

// Takes over a picture for a page that may not exist yet. The three members are kept consistent:
// no image means no bytes, and no bytes means a count of 0, which makes JpegToStore encode the
// image.
void CCoverPage::SetPendingPicture(QImage image, vlmimg::MallocBytes bytes, unsigned count) {
  pendingImage_ = std::move(image);
  pendingBytes_ = pendingImage_.isNull() ? nullptr : std::move(bytes);
  pendingCount_ = pendingBytes_ ? count : 0;
}

void CCoverPage::CreateControls() {
  // The base builds first, since the picture control and the page column used below come from it.
  CGenericPicturePage::CreateControls();
  QWidget* parent = ControlParent();
  // The credits and the packaging share the room below the picture, which gives up some height.
  PictureCtrl()->setMinimumSize(kCoverPictureMinSide, kCoverPictureMinSide);
  auto* below = new QHBoxLayout;

  auto* credits = new QVBoxLayout;
  auto* creditsLabel = AddControl<QLabel>(IDC_COVER_CREDITS_LABEL, CoverText(IDS_COVER_CREDITS_LABEL));
  auto* tree = AddControl<QTreeView>(IDC_COVER_CREDITS);
  tree->setFixedSize(kCoverCreditsWidth, kCoverCreditsHeight);
  creditsLabel->setBuddy(tree);
  credits->addWidget(creditsLabel);
  credits->addWidget(tree);
  below->addLayout(credits);

  auto* form = new QGridLayout;
  auto* packaging = AddControl<CLookupComboBox>(IDC_COVER_PACKAGING, kFieldPackaging);
  auto* packagingLabel = AddControl<QLabel>(IDC_COVER_PACKAGING_LABEL, CoverText(IDS_COVER_PACKAGING_LABEL));
  packagingLabel->setBuddy(packaging);
  packaging->setMinimumWidth(packaging->fontMetrics().averageCharWidth() * kCoverPackagingChars);
  auto* pages = AddControl<QLineEdit>(IDC_COVER_BOOKLET_PAGES);
  // Room for five digits; the height hint added on top leaves space for the frame and margins at
  // any font size.
  pages->setFixedWidth(pages->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + pages->sizeHint().height());
  auto* arrows = new CStepArrows(parent);
  // The arrows report only a direction and amount; OnBookletStep reads the box and writes the new
  // number.
  arrows->onStep = [this](int delta) { OnBookletStep(delta); };
  RegisterControl(IDC_COVER_BOOKLET_SPIN, arrows);
  auto* pagesLabel = AddControl<QLabel>(IDC_COVER_BOOKLET_LABEL, CoverText(IDS_COVER_BOOKLET_LABEL));
  pagesLabel->setBuddy(pages);
  auto* booklet = new QHBoxLayout;
  booklet->setSpacing(0);
  booklet->addWidget(pages);
  booklet->addWidget(arrows);
  booklet->addStretch(1);
  // Level with the list, below its label.
  form->setRowMinimumHeight(0, creditsLabel->sizeHint().height());
  form->addWidget(packagingLabel, 1, 0);
  form->addWidget(packaging, 1, 1);
  form->addWidget(pagesLabel, 2, 0);
  form->addLayout(booklet, 2, 1);
  form->setRowStretch(3, 1);
  form->setColumnStretch(1, 1);
  below->addSpacing(kCoverColumnGap);
  below->addLayout(form, 1);
  PageColumn()->addLayout(below);

  // The marker's grey follows the text, typed or loaded.
  for (int id : {IDC_COVER_PACKAGING, IDC_COVER_BOOKLET_PAGES}) {
    // The edit is also the context object of the connection, so the connection ends with it.
    if (QLineEdit* edit = CoverEditOf(GetDlgItem(id)))
      QObject::connect(edit, &QLineEdit::textChanged, edit, [this, id] { RecolourMarker(id); });
  }
}

bool CCoverPage::SeveralEdited() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  return set && (set->GetRecordCount() > 1 || set->GetSelectionCount() > 1);
}

plat::BOOL CCoverPage::OnInitDialog() {
  const plat::BOOL result = CGenericPicturePage::OnInitDialog();
  CDiscEditSet* set = sheet_.GetEditSet();
  // Once, from the sheet's lookup lists; before the sheet can answer (the page opened first) the
  // box fills itself when the user comes to it.
  auto* combo = dynamic_cast<CLookupComboBox*>(GetDlgItem(IDC_COVER_PACKAGING));
  // The flag is set only when a provider was found. Otherwise a later initialisation tries again.
  if (!packagingFilled_ && combo && FindLookupValueProvider(combo)) {
    packagingFilled_ = true;
    combo->Fill();
  }
  packaging_.clear();
  bookletPages_ = 0;
  if (set) {
    set->GetText(&packaging_, kFieldPackaging, "");
    // -1 is asked for as the answer when the records differ, and BookletPagesText turns it into
    // the marker.
    bookletPages_ = set->GetInt(kFieldBookletPages, 0, -1, nullptr);
  }
  SetDlgItemText(IDC_COVER_BOOKLET_PAGES, std::string());
  UpdatePageData(plat::FALSE);
  for (int id : {IDC_COVER_PACKAGING, IDC_COVER_BOOKLET_PAGES}) {
    // A text longer than its field is shown from its beginning.
    if (QLineEdit* edit = CoverEditOf(GetDlgItem(id))) edit->setCursorPosition(0);
    // Called explicitly, because textChanged stays silent when the loaded text equals the one
    // already there.
    RecolourMarker(id);
  }
  return result;
}

void CCoverPage::DoDataExchange(plat::DataExchange& dx) {
  CGenericPicturePage::DoDataExchange(dx);
  plat::DDX_CBString(dx, IDC_COVER_PACKAGING, packaging_);
  const CDiscEditSet* set = sheet_.GetEditSet();
  const std::string marker = set ? set->GetMarker() : std::string();
  // Runs in both directions but matters only when loading; when saving, DDX_Text replaces the
  // string with the text of the box before it is parsed.
  std::string pages = CoverPageRules::BookletPagesText(bookletPages_, marker);
  plat::DDX_Text(dx, IDC_COVER_BOOKLET_PAGES, pages);
  if (dx.saving()) bookletPages_ = CoverPageRules::ReadBookletPages(pages, marker);
}

void CCoverPage::OnBookletStep(int delta) {
  const CDiscEditSet* set = sheet_.GetEditSet();
  // Works from the text on screen, not from bookletPages_, which lags behind until the next
  // exchange.
  int pages = CoverPageRules::ReadBookletPages(GetDlgItemText(IDC_COVER_BOOKLET_PAGES), set ? set->GetMarker() : "");
  // The marker counts as no pages, so a step up from it starts at 1. The clamp below also turns a
  // step down from an empty box into 1; the arrows never lead back to empty.
  if (pages < 0) pages = 0;
  SetDlgItemText(IDC_COVER_BOOKLET_PAGES, std::to_string(std::clamp(pages + delta, 1, kBookletPagesMax)));
}

void CCoverPage::RecolourMarker(int id) {
  QLineEdit* edit = CoverEditOf(GetDlgItem(id));
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!edit || !set || !GetWidget()) return;
  // Starting from the page's palette drops a grey set earlier. The disabled colour is then used
  // for both enabled states, so the field looks grey but can be edited.
  QPalette palette = GetWidget()->palette();
  if (SeveralEdited() && edit->text().toStdString() == set->GetMarker()) {
    const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, grey);
    palette.setColor(QPalette::Inactive, QPalette::Text, grey);
  }
  edit->setPalette(palette);
}

// --- The picture ---------------------------------------------------------------------------------

void CCoverPage::LoadPicture() {
  if (auto* tree = dynamic_cast<QTreeView*>(GetDlgItem(IDC_COVER_CREDITS))) {
    const int scrollBar = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    // The list has a fixed outer width, and taking off the frame on both sides leaves the width
    // its columns can use.
    credits_.Load(tree, this, kCoverCreditsWidth - 2 * tree->frameWidth(), scrollBar);
  }
  CPictureCtrl* control = PictureCtrl();
  if (!pendingImage_.isNull()) {
    // The image and its bytes move into the control, so the pending members are empty afterwards
    // and StorePendingPicture has nothing left to store.
    control->SetImage(std::move(pendingImage_), std::move(pendingBytes_), pendingCount_);
    pendingImage_ = QImage();
    pendingCount_ = 0;
    SetPictureModified(true);
    // Set after the control has its picture. It keeps StorePicture from wiping the origin fields
    // that came with this cover.
    fromSheet_ = true;
    return;
  }
  fromSheet_ = false;
  const CDiscEditSet* set = sheet_.GetEditSet();
  std::string common;
  bool differ = false;
  // The covers are compared byte by byte with that of the first record. An album without a cover
  // differs from one that has it, so records with "none, A" show the text for differing covers,
  // and "none, none" the text for no picture.
  for (int i = 0; set && i < set->GetRecordCount(); ++i) {
    const CRecordRef* record = set->GetRecord(i);
    std::string picture = ReadStoredPicture(record ? record->record.Get() : nullptr, kCoverName);
    if (i == 0) {
      common = std::move(picture);
    } else if (picture != common) {
      // A cover shown for several albums would be stored into all of them.
      common.clear();
      differ = true;
      break;
    }
  }
  ShowStoredPicture(control, common);
  control->SetEmptyTextId(differ ? IDS_COVERS_DIFFER : IDS_PICTURE_NONE);
  // Showing what is stored is not a change by the user.
  SetPictureModified(false);
}

void CCoverPage::OnPictureChanged() {
  CGenericPicturePage::OnPictureChanged();
  // The user has replaced or removed the picture, so what the fields say about its origin no
  // longer holds.
  fromSheet_ = false;
}

// Clears what the records say about an online origin of the cover and enters the current sync
// login instead. kCoverWriteAll has SetInt write to each record, whatever it holds.
void CCoverPage::ResetOnlineCoverFields() {
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return;
  // 1 first, so that the store code is written even where it held 0 already.
  set->SetInt(kFieldCoverStoreCode, 1, kCoverWriteAll);
  set->SetInt(kFieldCoverStoreCode, 0, kCoverWriteAll);
  std::string login;
  GetDatabaseSyncLogin(&login, sheet_.GetDatabase());
  set->SetText(kFieldCoverLogin, login.c_str());
  set->SetInt(kFieldCoverSize, 0, kCoverWriteAll);
  set->SetInt(kFieldCoverClassical, 0, kCoverWriteAll);
  set->SetText(kFieldCoverAsin, "");
  set->SetText(kFieldCoverSource, "");
}

plat::BOOL CCoverPage::StorePicture(const QImage& image, const plat::BYTE* bytes, unsigned count,
                                    plat::PropertySheet*) {
  CDiscEditSet* set = sheet_.GetEditSet();
  // Declared outside the loop because bytes may point into it while the records are stored. The
  // picture is thus encoded at most once for all albums.
  vlmimg::MallocBytes encoded;
  // An encoding failure stores nothing; there is nothing the user could do differently.
  if (!set || !JpegToStore(image, bytes, count, JpegQuality(), &encoded)) return plat::TRUE;
  // Comes after the encoding check, so a picture that cannot be stored leaves the origin fields
  // alone.
  if (!fromSheet_) ResetOnlineCoverFields();
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    const CRecordRef* record = set->GetRecord(i);
    if (!record || !record->record) continue;
    // A picture too small for a thumbnail is stored all the same, and its record must be saved.
    bool stored = false;
    StoreRecordPicture(record->record.Get(), sheet_.GetSettings(), bytes, count, &image, kCoverName, &stored);
    // Only records that really took the picture are marked for saving.
    if (stored) {
      set->SetDirty(i);
      set->SetModified(plat::TRUE);
    }
  }
  return plat::TRUE;
}

plat::BOOL CCoverPage::DeletePicture() {
  CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return plat::TRUE;
  if (!fromSheet_) ResetOnlineCoverFields();
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    const CRecordRef* record = set->GetRecord(i);
    if (!record || !record->record) continue;
    // A record whose deletion fails is not marked dirty, and the loop goes on with the next one.
    if (plat::SUCCEEDED(record->record->DeletePicture(kCoverName, kDeleteEverywhere))) {
      set->SetDirty(i);
      set->SetModified(plat::TRUE);
    }
  }
  return plat::TRUE;
}

void CCoverPage::StorePendingPicture(plat::PropertySheet* sheet) {
  // Once the page exists, LoadPicture has the pending cover and the normal apply takes care of it.
  if (IsCreated() || pendingImage_.isNull()) return;
  // The caller's cover as it came: what it says of its origin stays true.
  fromSheet_ = true;
  StorePicture(pendingImage_, pendingBytes_.get(), pendingCount_, sheet);
  // Stored once; a later commit (after a move) does not store it again.
  pendingImage_ = QImage();
  pendingBytes_.reset();
  pendingCount_ = 0;
}

std::string CCoverPage::GetInitialFolder() {
  const CDiscEditSet* set = sheet_.GetEditSet();
  std::vector<std::string> paths;
  for (int i = 0; set && i < set->GetRecordCount(); ++i) {
    std::string path;
    // A missing record adds an empty path, which CommonFolder skips, so it does not spoil the
    // folder of the others.
    if (const CRecordRef* record = set->GetRecord(i)) record->GetText(&path, kFieldAlbumPath, 0, "");
    paths.push_back(std::move(path));
  }
  return CoverPageRules::CommonFolder(paths);
}

// --- Apply and content ---------------------------------------------------------------------------

plat::BOOL CCoverPage::OnApply() {
  credits_.Save();
  // The values must be read from the controls before they are written to the edit set below.
  UpdatePageData(plat::TRUE);
  if (CDiscEditSet* set = sheet_.GetEditSet()) {
    set->SetText(kFieldPackaging, packaging_.c_str());
    // -1 is what the box gives while it still shows the marker, so the differing page counts of
    // the records are left alone.
    set->SetInt(kFieldBookletPages, bookletPages_, -1);
  }
  // The base class comes last, after the page's own fields have reached the edit set.
  return CGenericPicturePage::OnApply();
}

// Answers from the records alone, for a page without controls. The marker does not count as
// packaging, nor does the -1 of differing page counts.
bool CCoverPage::StoredContent() const {
  const CDiscEditSet* set = sheet_.GetEditSet();
  if (!set) return false;
  const std::string& marker = set->GetMarker();
  std::string text;
  set->GetText(&text, kFieldPackaging, "");
  if (!text.empty() && text != marker) return true;
  if (set->GetInt(kFieldBookletPages, 0, -1, nullptr) > 0) return true;
  for (int i = 0; i < set->GetRecordCount(); ++i) {
    const CRecordRef* record = set->GetRecord(i);
    if (!record || !record->record) continue;
    plat::Variant credits;
    // Compared with S_OK and not tested with SUCCEEDED, so that S_FALSE does not count as having
    // credits.
    if (record->record->GetField(kFieldArtworkCredits, 0, &credits) == plat::S_OK) return true;
    plat::ULONG size = 0;
    // With null for the bytes just the size is asked for, which spares reading a whole picture to
    // colour a tab.
    if (plat::SUCCEEDED(record->record->GetPicture(kCoverName, kReadPictureFilePreferred, &size, nullptr)) && size > 0)
      return true;
  }
  return false;
}

plat::BOOL CCoverPage::HasContent() {
  // A handed-over cover counts although no record holds it yet.
  if (!pendingImage_.isNull()) return plat::TRUE;
  // Before the page is made the tab still tells what the albums hold.
  if (!IsCreated()) return StoredContent() ? plat::TRUE : plat::FALSE;
  if (CGenericPicturePage::HasContent() || credits_.HasCredits()) return plat::TRUE;
  const CDiscEditSet* set = sheet_.GetEditSet();
  const std::string marker = set ? set->GetMarker() : std::string();
  // From here the controls decide, so text typed but not applied counts as well. The marker alone
  // does not.
  for (int id : {IDC_COVER_PACKAGING, IDC_COVER_BOOKLET_PAGES}) {
    const std::string text = GetDlgItemText(id);
    if (!text.empty() && text != marker) return plat::TRUE;
  }
  return plat::FALSE;
}

// --- The band picture page -----------------------------------------------------------------------

CBandPicturePage::CBandPicturePage(CFolderPropSheet& sheet)
    : CGenericPicturePage(IDD_BAND_PICTURE_PAGE, IDS_BAND_PICTURE_CAPTION), sheet_(sheet) {}

CBandPicturePage::~CBandPicturePage() = default;

// There is just one record, so nothing has to be compared; without a record the control is
// emptied.
void CBandPicturePage::LoadPicture() {
  const CRecordRef* record = sheet_.GetRecord();
  ShowStoredPicture(PictureCtrl(), ReadStoredPicture(record ? record->record.Get() : nullptr, kBandPictureName));
  SetPictureModified(false);
}

plat::BOOL CBandPicturePage::StorePicture(const QImage& image, const plat::BYTE* bytes, unsigned count,
                                          plat::PropertySheet*) {
  const CRecordRef* record = sheet_.GetRecord();
  vlmimg::MallocBytes encoded;
  // Without bytes the image is encoded here; encoded has to live until StoreRecordPicture is done,
  // since bytes then points into it.
  if (!record || !record->record || !JpegToStore(image, bytes, count, JpegQuality(), &encoded)) return plat::TRUE;
  StoreRecordPicture(record->record.Get(), sheet_.GetSettings(), bytes, count, &image, kBandPictureName);
  return plat::TRUE;
}

// The result of the deletion is not passed on; the answer is TRUE even without a record.
plat::BOOL CBandPicturePage::DeletePicture() {
  const CRecordRef* record = sheet_.GetRecord();
  if (record && record->record) record->record->DeletePicture(kBandPictureName, kDeleteEverywhere);
  return plat::TRUE;
}

void CBandPicturePage::OnPictureChanged() {
  CGenericPicturePage::OnPictureChanged();
  // The sheet learns of the change here, when the user makes it; StorePicture and DeletePicture do
  // not mark anything themselves.
  sheet_.MarkModified();
}

}  // namespace vlmapi
