// The cover page in a shown disc sheet over real catalogs: one album's cover, credits, packaging
// and booklet pages; several albums show their cover only when every one holds the same bytes;
// storing and removing reach every edited album and reset what the records said of a fetched
// cover, unless the cover is the one the sheet's caller handed over; that cover is stored by the
// commit when the page was never opened; booklet pages typed beyond the range or left at the
// marker.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QTreeView>

#include "plat/com/variant.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "recording_test_fixture.h"
#include "sheets/cover_page.h"
#include "sheets/picture_image.h"
#include "plat/registry/app_profile.h"
#include "vlmapi/disc_edit_set.h"
#include "vlmapi/lang_enabled_app.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmapi/record_picture.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/credits.h"
#include "vlmimg/host_app.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using vlmapi::CCoverPage;
using vlmapi::CPictureCtrl;

namespace {

VLM_USE_QT_APPLICATION();

constexpr plat::DWORD kCoverAlbumA = 0x710000;
constexpr plat::DWORD kCoverAlbumB = 0x720000;
constexpr plat::DWORD kCoverAlbumC = 0x730000;
// Stored next to the edited albums but not given to the sheet, so a commit that reaches too far
// would show in it.
constexpr plat::DWORD kCoverAlbumUntouched = 0x740000;

// A JPEG of a coloured square with a ring, different for each colour.
std::string CoverTestJpeg(QColor colour, int side = 160) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(colour);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::white, 6));
  // The ring scales with the side: for 160 its box starts at 40 and is 80 wide, for 120 it starts
  // at 30 and is 60 wide.
  painter.drawEllipse(QRect(side / 4, side / 4, side / 2, side / 2));
  // Painting has to be finished before the image is read for the conversion.
  painter.end();
  vlmimg::BitmapPtr bitmap = vlmapi::BitmapFromImage(image);
  vlmimg::MallocBytes bytes;
  std::size_t size = 0;
  EXPECT_TRUE(vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, 85));
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// What a lookup left in the record about a fetched cover.
const std::vector<std::pair<plat::DWORD, std::string>> kCoverOriginTexts = {
    {vlmapi::kFieldCoverLogin, "fetcher"}, {vlmapi::kFieldCoverAsin, "B000COVER1"}, {vlmapi::kFieldCoverSource, "shop"}};
const std::vector<std::pair<plat::DWORD, int>> kCoverOriginInts = {
    {vlmapi::kFieldCoverStoreCode, 3}, {vlmapi::kFieldCoverSize, 2}, {vlmapi::kFieldCoverClassical, 1}};

// The host application whose profile holds the JPEG quality, registered for its lifetime.
class CoverPageTestHost : public vlmimg::IHostApp {
 public:
  // The profile gets its registry key before the host is registered, so nobody can reach it half
  // set up.
  CoverPageTestHost() {
    profile_.SetRegistryKey("Halvorne");
    vlmapi::RegisterHostApp(this);
  }
  // Takes the pointer back, as the host is a local of one test and the registration would
  // otherwise outlive it.
  ~CoverPageTestHost() override { vlmapi::RegisterHostApp(nullptr); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_{"Velmorin"};
};

// CoverAlbum writes the starting records, OpenCoverSheet puts a sheet over them, and the tests
// then work through the page's own controls. What the commit left is read with StoredCover and
// Origin, which fetch a new record object on each call and so do not see values that only the
// sheet holds.
class CoverPageTest : public rectest::RecordingSheetTest {
 protected:
  // An album with the cover-origin fields of a fetched cover and, when given, a stored cover.
  void CoverAlbum(plat::DWORD id, const std::string& cover, std::vector<std::pair<plat::DWORD, std::string>> texts = {},
                  std::vector<std::pair<plat::DWORD, int>> ints = {}) {
    // Every album starts with the traces of a fetched cover, even one stored without a cover. That
    // way a test can tell whether a commit kept them or reset them.
    texts.insert(texts.end(), kCoverOriginTexts.begin(), kCoverOriginTexts.end());
    ints.insert(ints.end(), kCoverOriginInts.begin(), kCoverOriginInts.end());
    Store({id, texts, ints, {}});
    if (cover.empty()) return;
    // The picture is added to the record already stored, through a second object that is released
    // before any sheet opens.
    plat::ComPtr<tarvik::ICatalogRecord> record;
    ASSERT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
    ASSERT_EQ(record->SetPicture(u"cover", 0, reinterpret_cast<const plat::BYTE*>(cover.data()),
                                 static_cast<plat::ULONG>(cover.size())),
              plat::S_OK);
    ASSERT_TRUE(plat::SUCCEEDED(record->Save()));
  }

  // The sheet over the albums, optionally with a cover handed over by the caller, shown.
  void OpenCoverSheet(const std::vector<plat::DWORD>& ids, const std::string& pending = {}) {
    // The sheet keeps pointers to both the set and the parameters, so these are members and are
    // ready before it is built. A test that opens several sheets resets sheet_ first: replacing
    // set_ under a living sheet would leave it with a dangling pointer.
    set_ = std::make_unique<sheettest::TestEditSet>();
    ASSERT_TRUE(set_->Open(db_.Get(), ids));
    params_ = vlmapi::DiscSheetParams();
    params_.database = db_.Get();
    params_.settings = settings_.get();
    sheet_ = std::make_unique<vlmapi::CDiscPropSheet>(&params_, set_.get());
    if (!pending.empty()) {
      // The caller's cover is handed over twice: decoded, as an image to show, and as its original
      // JPEG bytes, which are what gets stored.
      vlmimg::BitmapPtr bitmap =
          vlmimg::DecodeJpegToBitmap(reinterpret_cast<const plat::BYTE*>(pending.data()), pending.size());
      ASSERT_TRUE(bitmap);
      // The bytes are copied into memory from malloc, because MallocBytes owns such a block; the
      // move below passes that ownership on.
      vlmimg::MallocBytes bytes(static_cast<plat::BYTE*>(std::malloc(pending.size())));
      std::memcpy(bytes.get(), pending.data(), pending.size());
      ASSERT_TRUE(sheet_->SetPendingCover(vlmapi::ImageFromBitmap(*bitmap), std::move(bytes),
                                          static_cast<unsigned>(pending.size())));
    }
    // The cover was handed over before this point, so the tab can be marked as having content
    // before its page is ever opened.
    ASSERT_TRUE(sheet_->CreateModeless());
    Window()->show();
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
  }

  // Failures are only recorded here and the page may be null, so callers assert on the result
  // before going on.
  CCoverPage* OpenCoverTab() {
    CCoverPage* page = ClickTabOf<CCoverPage>();
    EXPECT_NE(page, nullptr) << "the cover tab opens";
    if (page) {
      EXPECT_FALSE(page->GetWidget()->isWindow());
    }
    return page;
  }
  // Looks the page up anew on each call, so it does not keep a control from a sheet that has been
  // closed. Null when there is no cover page.
  CPictureCtrl* Picture() const {
    CCoverPage* page = FindPage<CCoverPage>();
    return page ? page->PictureCtrl() : nullptr;
  }
  // Empty for no picture but also for a picture without encoded bytes, such as a pasted bitmap; a
  // test that needs the difference asks HasPicture as well.
  static std::string Shown(const CPictureCtrl* control) {
    return control && control->EncodedBytes()
               ? std::string(reinterpret_cast<const char*>(control->EncodedBytes()), control->EncodedCount())
               : std::string();
  }

  // The stored cover and fields of an album, read through a record object of its own.
  std::string StoredCover(plat::DWORD id) {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    // "<missing>" stands for a record that is gone, an empty string for a record without a cover.
    if (db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK) return "<missing>";
    plat::ULONG size = 0;
    plat::BYTE* bytes = nullptr;
    std::string cover;
    if (plat::SUCCEEDED(record->GetPicture(u"cover", 2, &size, &bytes)) && bytes)
      cover.assign(reinterpret_cast<const char*>(bytes), size);
    // The buffer is the caller's to free; the string already has its own copy.
    plat::CoTaskMemFree(bytes);
    return cover;
  }
  // Reads the album afresh. The returned object can also be changed and saved, as the credits test
  // does.
  vlmapi::CRecordRef Stored(plat::DWORD id) {
    vlmapi::CRecordRef ref;
    ref.id = id;
    EXPECT_EQ(db_->GetRecord(vlmapi::kAlbumRecordKind, id, 0, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    return ref;
  }
  // The cover-origin fields as "store,size,classical|login|asin|source".
  std::string Origin(plat::DWORD id) {
    vlmapi::CRecordRef ref = Stored(id);
    std::string login, asin, source;
    ref.GetText(&login, vlmapi::kFieldCoverLogin, 0, "");
    ref.GetText(&asin, vlmapi::kFieldCoverAsin, 0, "");
    ref.GetText(&source, vlmapi::kFieldCoverSource, 0, "");
    // The default of -1 sets a missing number apart from a stored 0. A reset album with all three
    // fields present reads "0,0,0|||", while one without them would read "-1,-1,-1|||".
    return std::to_string(ref.GetInt(vlmapi::kFieldCoverStoreCode, 0, -1)) + "," +
           std::to_string(ref.GetInt(vlmapi::kFieldCoverSize, 0, -1)) + "," +
           std::to_string(ref.GetInt(vlmapi::kFieldCoverClassical, 0, -1)) + "|" + login + "|" + asin + "|" + source;
  }
  // The numbers and texts are those of kCoverOriginInts and kCoverOriginTexts, put together in the
  // order Origin uses; a change there needs the same change here.
  static constexpr char kFetchedOrigin[] = "3,2,1|fetcher|B000COVER1|shop";
  // What the user's own cover leaves: the catalog has no service login.
  static constexpr char kResetOrigin[] = "0,0,0|||";

  // Both covers have sides of 160 and differ only in colour, so a test that tells them apart has
  // to compare the bytes and not the size.
  const std::string red_ = CoverTestJpeg(QColor(170, 30, 30));
  const std::string blue_ = CoverTestJpeg(QColor(30, 40, 160));
};

TEST_F(CoverPageTest, OneAlbumShowsItsCoverCreditsPackagingAndBookletPages) {
  CoverAlbum(kCoverAlbumA, red_, {{vlmapi::kFieldPackaging, "Digipak"}}, {{vlmapi::kFieldBookletPages, 12}});
  {
    // Credits are kept in the record as one packed value, so they are packed here and set on a
    // freshly read record. The inner block releases that record before the sheet opens.
    vlmimg::CCreditArray credits(1);
    credits[0].name = "Mara Quill";
    credits[0].SetRole("Photography");
    plat::Variant blob;
    ASSERT_TRUE(vlmimg::CreditsToVariant(&credits, &blob));
    vlmapi::CRecordRef ref = Stored(kCoverAlbumA);
    ASSERT_EQ(ref.record->SetField(vlmapi::kFieldArtworkCredits, 0, &blob), plat::S_OK);
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  OpenCoverSheet({kCoverAlbumA});
  CCoverPage* page = FindPage<CCoverPage>();
  ASSERT_NE(page, nullptr);
  // The page object exists from the sheet's creation, so it can be asked before its tab is
  // clicked.
  EXPECT_TRUE(page->HasContent()) << "the tab is marked before the page opens";
  ASSERT_EQ(OpenCoverTab(), page);
  EXPECT_EQ(Shown(Picture()), red_) << "the stored bytes, not a re-encoding";
  EXPECT_EQ(Picture()->FullImage().size(), QSize(160, 160));
  EXPECT_EQ(Edit(vlmapi::IDC_COVER_PACKAGING)->text(), QStringLiteral("Digipak"));
  auto* packaging = Control<QComboBox>(vlmapi::IDC_COVER_PACKAGING);
  EXPECT_GE(packaging->findText(QStringLiteral("Slim CD case")), 0) << "the packaging list is the sheet's lookup list";
  EXPECT_GE(packaging->findText(QStringLiteral("Sleeve")), 0);
  EXPECT_EQ(Edit(vlmapi::IDC_COVER_BOOKLET_PAGES)->text(), QStringLiteral("12"));
  ASSERT_FALSE(page->Credits().Rows().empty());
  EXPECT_EQ(page->Credits().Rows()[0].name, "Mara Quill");
  EXPECT_TRUE(page->Credits().HasCredits());
  // The expected text is built from the same resource string, so the check holds in whatever
  // language is loaded.
  EXPECT_EQ(Control<QLabel>(vlmapi::IDC_PICTURE_SIZE_TEXT)->text().toStdString(),
            plat::FormatPlaceholders(plat::LoadString(vlmapi::IDS_PICTURE_SIZE), "160", "160"));
  EXPECT_TRUE(page->HasContent());
  PressOk();
  ASSERT_TRUE(Closed());
  // OK with nothing changed must write back neither a new encoding nor cleared origin fields.
  EXPECT_EQ(StoredCover(kCoverAlbumA), red_);
  EXPECT_EQ(Origin(kCoverAlbumA), kFetchedOrigin) << "an untouched cover keeps what the lookup wrote";
}

TEST_F(CoverPageTest, SeveralAlbumsShowTheirCoverOnlyWhenEveryOneHoldsTheSameBytes) {
  // When no picture is shown, the text in its place says why: the covers differ or there is none.
  // One album with a cover and one without count as differing.
  struct Case {
    const char* what;
    std::string first, second;
    bool shown;
    plat::UINT emptyText;
  } cases[] = {
      {"byte-identical covers", red_, red_, true, vlmapi::IDS_PICTURE_NONE},
      {"different covers", red_, blue_, false, vlmapi::IDS_COVERS_DIFFER},
      {"one without a cover", red_, "", false, vlmapi::IDS_COVERS_DIFFER},
      {"neither with a cover", "", "", false, vlmapi::IDS_PICTURE_NONE},
  };
  plat::DWORD next = 0x7A0000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pass takes two new ids, 0x7A0000 and 0x7B0000 first, then 0x7C0000 and 0x7D0000, so no
    // case finds the records of another.
    const plat::DWORD a = next, b = next + 0x10000;
    next += 0x20000;
    CoverAlbum(a, c.first);
    CoverAlbum(b, c.second);
    OpenCoverSheet({a, b});
    ASSERT_NE(OpenCoverTab(), nullptr);
    EXPECT_EQ(Picture()->HasPicture(), c.shown);
    if (c.shown) {
      EXPECT_EQ(Shown(Picture()), c.first);
    }
    EXPECT_EQ(Picture()->EmptyTextId(), c.emptyText);
    // Also holds for differing covers, where the page shows nothing: an empty page must not be
    // taken for a removal, or OK would delete both covers.
    EXPECT_FALSE(FindPage<CCoverPage>()->IsPictureModified()) << "loading changes nothing";
    PressOk();
    ASSERT_TRUE(Closed());
    // Nothing was stored or removed: each album keeps its own cover and origin.
    EXPECT_EQ(StoredCover(a), c.first);
    EXPECT_EQ(StoredCover(b), c.second);
    EXPECT_EQ(Origin(b), kFetchedOrigin);
    // The old sheet has to go before the next pass replaces the edit set it points to.
    sheet_.reset();
  }
}

TEST_F(CoverPageTest, ANewCoverReachesEveryAlbumAndResetsTheFetchedCoversOrigin) {
  CoverAlbum(kCoverAlbumA, red_);
  CoverAlbum(kCoverAlbumB, blue_);
  CoverAlbum(kCoverAlbumUntouched, red_);
  const std::string file = env_.path("new cover.JPG").string();
  // Different in colour and size from both stored covers, so it cannot be mistaken for either.
  const std::string green = CoverTestJpeg(QColor(20, 140, 60), 120);
  vlmtest::WriteFile(file, green);
  OpenCoverSheet({kCoverAlbumA, kCoverAlbumB});
  CCoverPage* page = OpenCoverTab();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Picture()->EmptyTextId(), vlmapi::IDS_COVERS_DIFFER);
  // Loading only changes what the page shows; the albums get the cover when OK is pressed.
  ASSERT_TRUE(page->LoadPictureFile(file));
  EXPECT_EQ(Shown(Picture()), green);
  PressOk();
  ASSERT_TRUE(Closed());
  for (plat::DWORD id : {kCoverAlbumA, kCoverAlbumB}) {
    EXPECT_EQ(StoredCover(id), green) << std::hex << id;
    // The new cover is the user's own, so the shop, the login and the item number of the fetched
    // one no longer describe it.
    EXPECT_EQ(Origin(id), kResetOrigin) << std::hex << id;
  }
  EXPECT_EQ(StoredCover(kCoverAlbumUntouched), red_) << "an album outside the sheet is left alone";
  EXPECT_EQ(Origin(kCoverAlbumUntouched), kFetchedOrigin);
}

TEST_F(CoverPageTest, RemovingTheCoverOfThreeAlbumsDeletesItEverywhereAndResetsEachOrigin) {
  for (plat::DWORD id : {kCoverAlbumA, kCoverAlbumB, kCoverAlbumC}) CoverAlbum(id, red_);
  OpenCoverSheet({kCoverAlbumA, kCoverAlbumB, kCoverAlbumC});
  ASSERT_NE(OpenCoverTab(), nullptr);
  EXPECT_EQ(Shown(Picture()), red_);
  // One click on the single picture shown stands for all three albums, since they hold the same
  // bytes.
  ClickOn(Control(vlmapi::IDC_PICTURE_REMOVE));
  EXPECT_FALSE(Picture()->HasPicture());
  EXPECT_FALSE(Control(vlmapi::IDC_PICTURE_COPY)->isEnabled());
  PressOk();
  ASSERT_TRUE(Closed());
  for (plat::DWORD id : {kCoverAlbumA, kCoverAlbumB, kCoverAlbumC}) {
    // An empty string and not "<missing>": the covers are gone but the albums remain.
    EXPECT_EQ(StoredCover(id), "") << std::hex << id;
    EXPECT_EQ(Origin(id), kResetOrigin) << std::hex << id;
  }
}

TEST_F(CoverPageTest, ACoverFromTheSheetsCallerIsStoredAsItCameUnlessTheUserChangesIt) {
  // What the user does between the opening of the sheet and its end. The handed-over cover is
  // fetched material the record's origin fields already describe, so storing it keeps them, while
  // removing it is the user's own change and resets them.
  enum class Then { kOpenAndLeave, kNeverOpen, kOpenAndRemove, kCancel };
  struct Case {
    const char* what;
    Then then;
    bool stored;
    const char* origin;
  } cases[] = {
      {"the page opened and left as it is", Then::kOpenAndLeave, true, kFetchedOrigin},
      {"the page never opened: the commit stores it", Then::kNeverOpen, true, kFetchedOrigin},
      {"the user removes it", Then::kOpenAndRemove, false, kResetOrigin},
      {"the sheet cancelled", Then::kCancel, false, kFetchedOrigin},
  };
  plat::DWORD next = 0x7A0000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const plat::DWORD id = next;
    next += 0x10000;
    // The album has origin fields but no cover, so any cover found afterwards came from the sheet.
    CoverAlbum(id, "");
    OpenCoverSheet({id}, blue_);
    CCoverPage* page = FindPage<CCoverPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasContent()) << "a handed-over cover marks the tab";
    // Without the tab being opened the page has no controls to read from, so the cover must reach
    // the album by the commit alone.
    if (c.then != Then::kNeverOpen) {
      ASSERT_EQ(OpenCoverTab(), page);
      EXPECT_EQ(Shown(Picture()), blue_);
      EXPECT_TRUE(page->IsFromSheet());
      EXPECT_TRUE(page->IsPictureModified()) << "it is not stored yet";
    }
    if (c.then == Then::kOpenAndRemove) {
      ClickOn(Control(vlmapi::IDC_PICTURE_REMOVE));
      // From here on the page treats the picture as the user's decision, which is why this case
      // expects the reset origin.
      EXPECT_FALSE(page->IsFromSheet());
    }
    if (c.then == Then::kCancel) {
      ClickOn(Control<QPushButton>(plat::IDCANCEL));
    } else {
      PressOk();
    }
    ASSERT_TRUE(Closed());
    EXPECT_EQ(StoredCover(id), c.stored ? blue_ : "");
    // Cancelling leaves the fetched origin too, but for another reason than storing does: nothing
    // was written at all.
    EXPECT_EQ(Origin(id), c.origin);
    sheet_.reset();
  }
}

// With covers kept as files and thumbnails beside them, a handed-over cover too small for a
// thumbnail still goes into every album: the file is the cover, the thumbnail only its extra.
TEST_F(CoverPageTest, ACoverFromTheSheetsCallerTooSmallForAThumbnailIsStoredIntoEveryAlbum) {
  settings_->SetSettingInt("Imaging", "CoverInFiles", 1);
  settings_->SetSettingInt("Imaging", "LeaveThumbs", 1);
  // Guards the premise of the test: if the limit fell to 160 or below, the fixture's cover would
  // get a thumbnail and the cases would no longer cover this path.
  ASSERT_LT(160, vlmapi::kThumbnailMinSide) << "the cover is below the thumbnail's size";
  struct Case {
    const char* what;
    int albums;
    bool openPage;
  } const cases[] = {
      {"one album, the page never opened", 1, false},
      {"two albums, the page never opened", 2, false},
      {"two albums, the page opened and left", 2, true},
  };
  plat::DWORD next = 0x7A0000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<plat::DWORD> ids;
    // The inner loop advances next along with i, so the five albums of the three cases get the ids
    // 0x7A0000 to 0x7E0000 without a repeat.
    for (int i = 0; i < c.albums; ++i, next += 0x10000) {
      ids.push_back(next);
      CoverAlbum(next, "");
    }
    OpenCoverSheet(ids, blue_);
    if (c.openPage) {
      ASSERT_NE(OpenCoverTab(), nullptr);
    }
    {
      // Answers every message box with OK while it lives and records it. A missing thumbnail must
      // pass without a message, so no request is expected; the text of the first one is read only
      // when the check has failed.
      vlmtest::RecordingResponder boxes(plat::IDOK);
      PressOk();
      EXPECT_TRUE(boxes.requests.empty()) << boxes.requests.front().text;
    }
    ASSERT_TRUE(Closed());
    for (plat::DWORD id : ids) {
      const std::string cover = StoredCover(id);
      // Compares inside EXPECT_TRUE so that a failure prints the two sizes and not the raw JPEG
      // bytes.
      EXPECT_TRUE(cover == blue_) << std::hex << id << ": " << std::dec << cover.size() << " bytes stored, not the "
                                  << blue_.size() << " handed over";
      EXPECT_EQ(Origin(id), kFetchedOrigin) << std::hex << id;
    }
    sheet_.reset();
  }
}

TEST_F(CoverPageTest, BookletPagesAreClampedAndTheMarkerLeavesDifferingAlbumsAlone) {
  // The two albums differ in both fields, so neither edit has one value to show and both fall back
  // to the marker.
  CoverAlbum(kCoverAlbumA, "", {{vlmapi::kFieldPackaging, "Jewel case"}}, {{vlmapi::kFieldBookletPages, 10}});
  CoverAlbum(kCoverAlbumB, "", {{vlmapi::kFieldPackaging, "Digipak"}}, {{vlmapi::kFieldBookletPages, 20}});
  OpenCoverSheet({kCoverAlbumA, kCoverAlbumB});
  CCoverPage* page = OpenCoverTab();
  ASSERT_NE(page, nullptr);
  const QString marker = QString::fromStdString(set_->GetMarker());
  for (int id : {vlmapi::IDC_COVER_PACKAGING, vlmapi::IDC_COVER_BOOKLET_PAGES}) {
    QLineEdit* edit = Edit(id);
    EXPECT_EQ(edit->text(), marker) << id;
    // The marker is recognised as grey by its normal text colour being the same as the palette's
    // colour for disabled text.
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text),
              edit->palette().color(QPalette::Disabled, QPalette::Text))
        << id << " shows the marker in grey";
  }
  EXPECT_FALSE(page->HasContent()) << "markers are no content";
  PressOk();
  ASSERT_TRUE(Closed());
  // An untouched marker means "leave as it is": were it read as a value, both albums would end up
  // with the same number and the same packaging.
  EXPECT_EQ(Stored(kCoverAlbumA).GetInt(vlmapi::kFieldBookletPages, 0, -1), 10);
  EXPECT_EQ(Stored(kCoverAlbumB).GetInt(vlmapi::kFieldBookletPages, 0, -1), 20);
  std::string packaging;
  EXPECT_EQ(Stored(kCoverAlbumB).GetText(&packaging, vlmapi::kFieldPackaging, 0, ""), "Digipak");
  sheet_.reset();

  // One album: what is typed is read as a number and kept within the spin's range.
  struct Case {
    const char* typed;
    // 1500 is cut to 999, -3 is raised to 0 and 36 passes unchanged. The lower limit for typed
    // numbers is 0, one below the 1 at which the arrows start.
    int stored;
  } cases[] = {{"1500", 999}, {"-3", 0}, {"36", 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The same album is opened each time, so every case starts from the number the one before it
    // stored.
    OpenCoverSheet({kCoverAlbumA});
    ASSERT_NE(OpenCoverTab(), nullptr);
    Retype(Edit(vlmapi::IDC_COVER_BOOKLET_PAGES), c.typed);
    PressOk();
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Stored(kCoverAlbumA).GetInt(vlmapi::kFieldBookletPages, 0, -1), c.stored);
    sheet_.reset();
  }
}

TEST_F(CoverPageTest, TheStepArrowsStayWithinOneTo999) {
  // Starting at 998, the first click reaches 999 and the other two must leave it there.
  CoverAlbum(kCoverAlbumA, "", {}, {{vlmapi::kFieldBookletPages, 998}});
  OpenCoverSheet({kCoverAlbumA});
  ASSERT_NE(OpenCoverTab(), nullptr);
  QWidget* arrows = Control(vlmapi::IDC_COVER_BOOKLET_SPIN);
  ASSERT_NE(arrows, nullptr);
  const auto buttons = arrows->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  // The buttons are told apart by their arrows, as the order in which they are found is not relied
  // on.
  QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
  QToolButton* down = up == buttons[0] ? buttons[1] : buttons[0];
  for (int i = 0; i < 3; ++i) ClickOn(up);
  EXPECT_EQ(Edit(vlmapi::IDC_COVER_BOOKLET_PAGES)->text(), QStringLiteral("999"));
  // With the edit empty there is no number to step from, and a step down must land on the lower
  // end of the range.
  Retype(Edit(vlmapi::IDC_COVER_BOOKLET_PAGES), "");
  ClickOn(down);
  EXPECT_EQ(Edit(vlmapi::IDC_COVER_BOOKLET_PAGES)->text(), QStringLiteral("1")) << "the spin's range starts at 1";
  ClickOn(Control<QPushButton>(plat::IDCANCEL));
}

TEST_F(CoverPageTest, APlainBitmapPastedAsCoverIsStoredAsJpegAtTheHostsQuality) {
  // Registered before the sheet opens, so that the page finds the quality in this host's profile.
  CoverPageTestHost host;
  host.Profile().WriteProfileInt("Settings", "JpegQuality", 35);
  CoverAlbum(kCoverAlbumA, red_);
  OpenCoverSheet({kCoverAlbumA});
  CCoverPage* page = OpenCoverTab();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->JpegQuality(), 35);
  QImage pasted(120, 90, QImage::Format_RGB32);
  pasted.fill(QColor(200, 180, 40));
  // The painter is a temporary that ends with the statement, so the image is finished before it
  // goes to the clipboard. The second colour gives the encoder something to compress, so that the
  // quality makes a difference in the bytes.
  QPainter(&pasted).fillRect(QRect(20, 20, 50, 30), QColor(20, 60, 160));
  QGuiApplication::clipboard()->setImage(pasted);
  ClickOn(Control(vlmapi::IDC_PICTURE_PASTE));
  EXPECT_EQ(Picture()->FullImage().size(), QSize(120, 90));
  EXPECT_EQ(Picture()->EncodedBytes(), nullptr) << "a plain bitmap brings no JPEG bytes";
  PressOk();
  ASSERT_TRUE(Closed());
  vlmimg::MallocBytes expected;
  std::size_t size = 0;
  // The same bitmap is encoded here with the same quality of 35. Equal bytes show that the commit
  // used the host's setting and encoded the pasted picture itself.
  ASSERT_TRUE(vlmimg::EncodeBitmapToJpegMemory(*vlmapi::BitmapFromImage(pasted), &expected, &size, 35));
  EXPECT_EQ(StoredCover(kCoverAlbumA), std::string(reinterpret_cast<const char*>(expected.get()), size));
  EXPECT_EQ(Origin(kCoverAlbumA), kResetOrigin);
  // The clipboard is shared beyond this test, so the picture is taken off it again.
  QGuiApplication::clipboard()->clear();
}

}  // namespace
