/*
 * Supplies the album list tests with a catalog, a page and a host to run the control against.
 * Discs described as plain data are written into a database made in the test environment, with
 * small generated JPEGs as covers. The page site leads the control to the host, which answers from
 * fields a test can set and records the calls it receives for later checks. MakeCatalog gives the
 * host its database, so it belongs before MakeControl when the control is to find one. TearDown
 * destroys the controls before letting go of what they use.
 */
#include "albumlist_fixture.h"

#include <QVBoxLayout>

#include "engine/catalog_server_app.h"
#include "engine/field_codes.h"
#include "engine/tk_database.h"
#include "plat/com/bstr.h"
#include "plat/com/variant.h"
#include "plat/text/text.h"
#include "views/catalog_request.h"
#include "views/tests/record_writer.h"
#include "vlmimg/dib.h"
#include "vlmimg/jpeg_codec.h"

namespace albumtest {

using namespace plat;
using namespace tarvik;

using cattest::RecordWriter;

// Numbers at their "unset" value are not written, so the readers' defaults apply to them. For
// year, disc count and disc number that is 0 or less; a rating is left out only when negative,
// since 0 is a rating that gets stored.
HRESULT AddDisc(ICatalogDatabase* db, const DiscSpec& disc) {
  RecordWriter w(db, disc.id);
  w.TextIfAny(kFieldTitle, disc.title).TextIfAny(kFieldArtist, disc.artist).TextIfAny(kFieldFormat, disc.format);
  w.TextIfAny(kFieldGenre, disc.genre).TextIfAny(kFieldCategory, disc.category);
  if (disc.year > 0) w.Year(disc.year);
  if (disc.discCount > 0) w.Number(kFieldTotalInSet, disc.discCount);
  if (disc.discNumber > 0) w.Number(kFieldNumInSet, disc.discNumber);
  if (disc.rating >= 0) w.Number(kFieldRating, disc.rating);
  if (!disc.tracks.empty()) {
    // The count is written along with the tracks because readers such as AlbumTimeSeconds go by
    // it.
    w.Number(kFieldTrackCount, static_cast<LONG>(disc.tracks.size()));
    for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
      w.TextIfAny(kFieldTrackTitle, disc.tracks[i], static_cast<LONG>(i + 1));
      // Each track lasts 180 seconds at 75 frames, or 13500 frames, so a disc of three tracks
      // comes to 540 seconds.
      w.Number(kFieldTrackTime, 180 * 75, static_cast<LONG>(i + 1));
    }
  }
  if (!disc.coverJpeg.empty()) w.Picture(u"cover", 0, disc.coverJpeg);
  return w.Save();
}

HRESULT SetDiscText(ICatalogDatabase* db, DWORD id, DWORD code, const std::string& text) {
  return RecordWriter(db, id).TextIfAny(code, text).Save();
}

std::string SolidJpeg(int width, int height, std::uint32_t rgb) {
  vlmimg::BITMAPINFO info{};
  vlmimg::FillDibHeader(&info, width, height, 24);
  // Rows of a DIB are padded to a multiple of four bytes, so a row starts at y * stride and not at
  // y * width * 3.
  const std::size_t stride = vlmimg::DibStride24(width);
  std::vector<BYTE> bits(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* p = &bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3];
      // A lighter band in the lower third, so a picture shows which way up it is.
      const int lift = y < height / 3 ? 60 : 0;
      // The bytes of a 24-bit pixel run blue, green, red, so the low byte of `rgb` goes first. The
      // cap at 255 keeps a bright channel from wrapping round to dark when the lift is added.
      p[0] = static_cast<BYTE>(std::min<int>(255, static_cast<int>(rgb & 0xFF) + lift));
      p[1] = static_cast<BYTE>(std::min<int>(255, static_cast<int>((rgb >> 8) & 0xFF) + lift));
      p[2] = static_cast<BYTE>(std::min<int>(255, static_cast<int>((rgb >> 16) & 0xFF) + lift));
    }
  }
  vlmimg::MallocBytes bytes;
  std::size_t length = 0;
  // A failed encoding gives an empty string, which AddDisc takes as a disc without a cover.
  if (!vlmimg::EncodeDibToJpegMemory(bits.data(), &info, &bytes, &length, 90)) return {};
  // The length is passed because JPEG data contains zero bytes that would otherwise end the string
  // early.
  return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

// The three-disc set runs in step with its record ids, but the two-disc set has disc 2 under the
// lower id, so sorting by id and by disc number differ there. Those two discs also have no format,
// which rows show as "CD", and no cover, so their cover size is 0.
std::vector<DiscSpec> SampleShelf() {
  const std::vector<std::string> three = {"Opening", "Middle", "Closing"};
  return {
      {0x1001, "Kestrel Quartet", "Harbour Lights", "CD", "Jazz", "Live", 1998, 0, 0, three, 80, SolidJpeg(120, 120, 0x2A6F97)},
      {0x1002, "Mara Olsen", "Long Field", "CD", "Folk", "Studio", 2004, 0, 0, three, 60, SolidJpeg(600, 300, 0xA0522D)},
      {0x1A2B, "The Ferrymen", "River Songs", "CD", "Rock", "Studio", 2011, 3, 1, three, 40, SolidJpeg(100, 100, 0x6B8E23)},
      {0x1A2C, "The Ferrymen", "River Songs", "CD", "Rock", "Studio", 2011, 3, 2, three, 40, SolidJpeg(100, 100, 0x6B8E23)},
      {0x1A2D, "The Ferrymen", "River Songs", "CD", "Rock", "Studio", 2011, 3, 3, three, 40, SolidJpeg(100, 100, 0x6B8E23)},
      {0x2001, "Ada Voss", "Night Train", "", "Blues", "", 1987, 2, 2, three, 100, ""},
      {0x2002, "Ada Voss", "Night Train", "", "Blues", "", 1987, 2, 1, three, 100, ""},
      {0x3001, "Solo Pianist", "Nocturnes", "SACD", "Classical", "Studio", 2020, 0, 0, three, 20, SolidJpeg(300, 298, 0x483D8B)},
  };
}

// ---- page site ----

HRESULT TestPageSite::GetUrl(BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringUtf8(url);
  return S_OK;
}

// Only notes the address; no page is loaded, and the control is told that it worked.
HRESULT TestPageSite::Navigate(BSTR address) {
  navigations.push_back(BstrToUtf8(address));
  return S_OK;
}

HRESULT TestPageSite::GetExternal(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // This is the case of a control made with withHost false: the page has no host to offer.
  if (!external) return E_NOINTERFACE;
  return external->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// ---- catalog host ----

HRESULT TestCatalogHost::GetDatabase(ICatalogDatabase** out) {
  // Counted before the arguments are checked, so calls that fail are included; the other host
  // methods do the same.
  ++hostCalls;
  if (!out) return E_POINTER;
  *out = nullptr;
  // A test that made no catalog gets a failure here. Otherwise the caller receives its own
  // reference and must release it.
  if (!database) return E_FAIL;
  *out = database.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT TestCatalogHost::AttachControl(IUnknown* control) {
  ++hostCalls;
  ++attached;
  // Holds a reference to the control until DetachControl drops it.
  control_ = ComPtr<IUnknown>(control);
  return S_OK;
}

HRESULT TestCatalogHost::DetachControl(IUnknown*) {
  ++hostCalls;
  ++detached;
  control_.Reset();
  return S_OK;
}

HRESULT TestCatalogHost::OnContextMenu(const QPoint* position) {
  ++hostCalls;
  // A missing position is recorded as (0, 0) and cannot be told from a real click there.
  contextMenus.push_back(position ? *position : QPoint());
  return S_OK;
}

HRESULT TestCatalogHost::DragOverItem(DWORD itemData, const QMimeData*, DWORD* effect) {
  ++hostCalls;
  dragOverItems.push_back(itemData);
  if (effect) *effect = dragEffect;
  return S_OK;
}

HRESULT TestCatalogHost::DropOnItem(DWORD itemData, const QMimeData*) {
  ++hostCalls;
  dropItems.push_back(itemData);
  return dropAnswer;
}

HRESULT TestCatalogHost::SetStatusText(BSTR text, LONG) {
  ++hostCalls;
  statusTexts.push_back(BstrToUtf8(text));
  // The host takes over the string and frees it, so the caller must not. The copy has to be made
  // first, and the callback runs on that copy.
  SysFreeString(text);
  if (onStatus) onStatus(statusTexts.back());
  return S_OK;
}

HRESULT TestCatalogHost::ShouldRestorePageState(BOOL* restore) {
  ++hostCalls;
  if (restore) *restore = restorePageState;
  return S_OK;
}

HRESULT TestCatalogHost::ExecCommand(LONG command) {
  ++hostCalls;
  commands.push_back(command);
  return S_OK;
}

HRESULT TestCatalogHost::OnSelectionChanged() {
  ++hostCalls;
  ++selectionChanges;
  return S_OK;
}

HRESULT TestCatalogHost::IsItemMarked(DWORD recordId, LONG) {
  ++hostCalls;
  // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would hold for
  // unmarked items too.
  return std::find(marked.begin(), marked.end(), recordId) != marked.end() ? S_OK : S_FALSE;
}

HRESULT TestCatalogHost::CanShowQuickView() {
  ++hostCalls;
  return quickViewAnswer;
}

HRESULT TestCatalogHost::SetRating(DWORD recordId, LONG track, LONG rating) {
  ++hostCalls;
  ratings.push_back({recordId, track, rating});
  return S_OK;
}

HRESULT TestCatalogHost::GetLayouts(BYTE** buffer, DWORD* size) {
  ++hostCalls;
  if (!buffer || !size) return E_POINTER;
  *buffer = nullptr;
  *size = 0;
  // No saved layouts is not an error: the caller gets S_FALSE with a null buffer and size 0.
  // Otherwise it receives a copy of its own, so later changes to layoutBlob do not reach it.
  if (layoutBlob.empty()) return S_FALSE;
  *buffer = static_cast<BYTE*>(std::malloc(layoutBlob.size()));
  if (!*buffer) return E_OUTOFMEMORY;
  std::memcpy(*buffer, layoutBlob.data(), layoutBlob.size());
  *size = static_cast<DWORD>(layoutBlob.size());
  return S_OK;
}

HRESULT TestCatalogHost::SetLayouts(const BYTE* buffer, DWORD size) {
  ++hostCalls;
  // Replaces the former layouts as a whole, and GetLayouts returns these bytes from then on.
  layoutBlob.assign(buffer, buffer + size);
  return S_OK;
}

// ---- host window ----

TestHostWindow::TestHostWindow() : address_(new QLabel(this)), content_(new QWidget(this)) {
  setWindowTitle(QStringLiteral("Catalog"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  address_->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(address_);
  // The stretch of 1 gives the content area the height the address line does not need.
  layout->addWidget(content_, 1);
  content_->setLayout(new QVBoxLayout);
  content_->layout()->setContentsMargins(0, 0, 0, 0);
  resize(760, 420);
}

void TestHostWindow::SetAddress(const std::string& url) { address_->setText(QString::fromStdString(url)); }

void TestHostWindow::Embed(QWidget* control) {
  // Adding the control to the layout also makes it a child of the content area.
  if (control) content_->layout()->addWidget(control);
}

// ---- fixture ----

void AlbumListTest::SetUp() {
  // Comes first because Qt widgets cannot be created before the application object exists.
  vlmtest::App();
  ASSERT_TRUE(english_.ok());
  host_ = TestCatalogHost::Make();
}

void AlbumListTest::TearDown() {
  for (auto& control : controls_) {
    ComPtr<IAlbumListControl> embed;
    if (SUCCEEDED(control->QueryInterface(IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())))) {
      // Told to shut down while host, site and database are still there, as the control may call
      // on them when it closes.
      embed->DestroyControl();
    }
  }
  controls_.clear();
  host_.Reset();
  site_.Reset();
  db_.Reset();
  // Left to the end, when the fixture has released its controls and nothing of theirs should need
  // the shared data.
  FreeListControlGlobals();
}

ComPtr<ICatalogDatabase> AlbumListTest::MakeCatalog(const std::vector<DiscSpec>& discs, const std::string& name) {
  ComPtr<CTKDatabase> engine = CTKDatabase::Make();
  ComPtr<ICatalogDatabase> db;
  engine->QueryInterface(ICatalogDatabase::kIid, reinterpret_cast<void**>(db.ReleaseAndGetAddressOf()));
  EXPECT_EQ(db->Create(Utf8ToUtf16(env_.path(name).string()).c_str()), S_OK);
  for (const DiscSpec& disc : discs) EXPECT_EQ(AddDisc(db.Get(), disc), S_OK) << disc.title;
  db_ = db;
  // The host follows the newest catalog: a second call replaces the database that GetDatabase
  // hands out.
  host_->database = db;
  return db;
}

// The name must be the one given to MakeCatalog, or the address points to a different file.
std::string AlbumListTest::PageUrl(const std::string& query, const std::string& name) const {
  return BuildCatalogUrl(env_.path(name).string()) + query;
}

CTarvikListCtrl* AlbumListTest::MakeControl(const std::string& url, QWidget* parent, bool withHost) {
  site_ = TestPageSite::Make(url);
  if (withHost) site_->external = ComPtr<IUnknown>(static_cast<ICatalogHost*>(host_.Get()));
  ComPtr<CTarvikListCtrl> control = CTarvikListCtrl::Create();
  ComPtr<IAlbumListControl> embed;
  EXPECT_EQ(control->QueryInterface(IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())), S_OK);
  QWidget* widget = nullptr;
  EXPECT_EQ(embed->CreateControl(site_.Get(), parent, &widget), S_OK);
  // This list keeps the control alive, so the plain pointer returned is good until TearDown and
  // must not be released by the test.
  controls_.push_back(control);
  return control.Get();
}

std::vector<DWORD> AlbumListTest::RowIds(CTarvikListCtrl& control) {
  std::vector<DWORD> ids;
  for (int r = 0; r < control.listView.GetItemCount(); ++r) ids.push_back(control.listView.GetItemData(r));
  return ids;
}

void SetStyle(int view) {
  // Goes to the stored profile and touches no existing control.
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", static_cast<plat::DWORD>(view));
}

}  // namespace albumtest
