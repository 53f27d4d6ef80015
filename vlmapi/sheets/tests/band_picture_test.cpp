// The folder sheet's own picture page and its host duties over real catalogs: the band picture
// stored under its name and read back byte for byte, removed, and a stored "JPEG" that is really
// a web page showing nothing; the statistics page hosted by a real folder sheet (the names-only
// form hides the pie); the country box offering the countries the catalog already holds; the link
// icon beside each link and in the link dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include "settings_catalog_fixture.h"
#include "plat/resources/resources.h"
#include "sheets/cover_page.h"
#include "sheets/folder_pages.h"
#include "sheets/links_page.h"
#include "sheets/picture_image.h"
#include "vlmapi/folder_prop_sheet.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/picture_ctrl.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/statistics_page.h"
#include "vlmimg/image_list.h"
#include "vlmimg/jpeg_codec.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

// The id is 0x2364: its low byte 0x64 is 100, the mark of an artist record, and the part above it,
// 0x23, tells this artist from others. SetUp stores the record under it, and StoredBandPicture
// looks it up again by the same id.
constexpr plat::DWORD kBandPictureArtistId = 0x2364;  // an artist record: low byte 100

// A plain 96 by 64 picture run through the library's own encoder at quality 80. The bytes are
// copied into the string because the buffer is released when the function returns. The check is an
// EXPECT, since an ASSERT cannot be used in a function that returns a value.
std::string BandPictureFixtureJpeg() {
  QImage image(96, 64, QImage::Format_RGB32);
  image.fill(QColor(90, 40, 120));
  vlmimg::BitmapPtr bitmap = BitmapFromImage(image);
  vlmimg::MallocBytes bytes;
  std::size_t size = 0;
  EXPECT_TRUE(vlmimg::EncodeBitmapToJpegMemory(*bitmap, &bytes, &size, 80));
  return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

// A page with nothing on it but a title. OpenFull gives it to the sheet when a test has no page of
// its own to host.
class BandPictureHostPage : public CVPropertyPage {
 public:
  BandPictureHostPage() : CVPropertyPage(0) { SetTitle("Host"); }
};

// SetUp stores one artist record and keeps it in record_; the sheet then edits that very object
// through a pointer. A test opens the sheet with OpenFull, brings up a page with Activate,
// confirms with PressOk and reads the result back with StoredBandPicture, which goes through a
// second record object, so a change that was never saved does not pass for a stored one.
class BandPictureTest : public apitest::PageCatalogTest {
 protected:
  void SetUp() override {
    PageCatalogTest::SetUp();
    // A fatal failure inside the base class returns only from its own SetUp, so it has to be asked
    // for here before db_ is used.
    if (HasFatalFailure()) return;
    record_.id = kBandPictureArtistId;
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, kBandPictureArtistId, record_.record.ReleaseAndGetAddressOf()),
              plat::S_OK);
    // Artist records are hidden from the album lists and their counts.
    const tarvik::RecordHeader header{kBandPictureArtistId, 1, 0};
    ASSERT_EQ(record_.record->SetHeader(&header), plat::S_OK);
    ASSERT_EQ(record_.record->Save(), plat::S_OK);
  }
  void TearDown() override {
    // The sheet goes first, as it was given pointers to the record, the database and the settings;
    // then the record is released, and only then does the base class take down what it set up.
    CloseSheet();
    record_.record.Reset();
    PageCatalogTest::TearDown();
  }

  // The sheet is shown modeless so that the test goes on running beside it. Waiting for the window
  // to become active matters to tests that depend on the keyboard focus, such as the one for the
  // country box.
  void Show() {
    ASSERT_TRUE(sheet_->CreateModeless());
    sheet_->GetWidget()->show();
    sheet_->GetWidget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet_->GetWidget()));
  }
  // The sheet takes its host page by pointer and does not get a copy, so a page passed as extra
  // must live until CloseSheet. A test that opens a second sheet calls CloseSheet first; assigning
  // over sheet_ would delete the old one without its DestroyDialog.
  void OpenFull(plat::PropertyPage* extra = nullptr) {
    sheet_ = std::make_unique<CFolderPropSheet>("The Beacons", extra ? extra : &host_, "The Beacons", plat::FALSE, "",
                                                &record_, db_.Get(), settings_.get(), 0);
    Show();
  }
  // May be called with no sheet or with one whose window is already gone, so a test can close its
  // sheet itself and TearDown can still call this again.
  void CloseSheet() {
    if (sheet_ && sheet_->GetWidget()) sheet_->DestroyDialog();
    sheet_.reset();
  }
  // Walks the sheet's pages and takes the first whose real type is P. The page must be a child
  // within the sheet, not a window of its own. When none fits, the failure is recorded but the
  // test runs on with a null pointer, so callers assert on the result before using it.
  template <class P>
  P* Activate() {
    for (int i = 0; i < sheet_->GetPageCount(); ++i) {
      if (auto* page = dynamic_cast<P*>(sheet_->GetPage(i))) {
        EXPECT_TRUE(sheet_->SetActivePage(page));
        EXPECT_FALSE(page->GetWidget()->isWindow());
        return page;
      }
    }
    ADD_FAILURE() << "no such page";
    return nullptr;
  }
  // Clicking OK hides the sheet but leaves the object and its widget in place, which is why
  // visibility can still be asked for afterwards. CloseSheet does the destroying.
  void PressOk() {
    QTest::mouseClick(vlmtest::Control<QWidget>(sheet_->GetWidget(), plat::IDOK), Qt::LeftButton);
    ASSERT_FALSE(sheet_->GetWidget()->isVisible());
  }
  // The record's band picture as another record object of the file reads it.
  std::string StoredBandPicture() {
    plat::ComPtr<tarvik::ICatalogRecord> record;
    // The result tells three states apart: "<missing>" when there is no such record, an empty
    // string when the record holds no picture, and otherwise the picture's bytes.
    if (db_->GetRecord(kAlbumRecordKind, kBandPictureArtistId, 0, record.ReleaseAndGetAddressOf()) != plat::S_OK)
      return "<missing>";
    plat::ULONG size = 0;
    plat::BYTE* bytes = nullptr;
    std::string picture;
    if (plat::SUCCEEDED(record->GetPicture(u"bandpic0", 2, &size, &bytes)) && bytes)
      picture.assign(reinterpret_cast<const char*>(bytes), size);
    // The buffer belongs to the caller, so it is freed here once the string has its own copy.
    plat::CoTaskMemFree(bytes);
    return picture;
  }
  // Puts the bytes into the record as they are, without decoding them, so that a test can plant
  // something that is no picture at all. It writes through record_, the object the sheet is opened
  // on next.
  void StoreBandPicture(const std::string& bytes) {
    ASSERT_EQ(record_.record->SetPicture(u"bandpic0", 0, reinterpret_cast<const plat::BYTE*>(bytes.data()),
                                         static_cast<plat::ULONG>(bytes.size())),
              plat::S_OK);
    ASSERT_TRUE(plat::SUCCEEDED(record_.record->Save()));
  }
  // The encoded bytes the control holds, or an empty string for a null control or one without
  // them. Comparing these with the file's bytes shows that the picture was kept as it came and not
  // encoded a second time.
  static std::string ShownBytes(const CPictureCtrl* control) {
    return control && control->EncodedBytes()
               ? std::string(reinterpret_cast<const char*>(control->EncodedBytes()), control->EncodedCount())
               : std::string();
  }

  // Members are destroyed in reverse order, so sheet_ stands last: it goes before the host page
  // and the record it points to.
  CRecordRef record_;
  BandPictureHostPage host_;
  std::unique_ptr<CFolderPropSheet> sheet_;
};

TEST_F(BandPictureTest, APictureLoadedFromAFileIsStoredAsBandpic0AndReadBackByteForByte) {
  const std::string jpeg = BandPictureFixtureJpeg();
  const std::string file = env_.path("band.jpeg").string();
  vlmtest::WriteFile(file, jpeg);
  OpenFull();
  CBandPicturePage* page = Activate<CBandPicturePage>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetTitle(), plat::LoadString(IDS_BAND_PICTURE_CAPTION));
  EXPECT_FALSE(page->PictureCtrl()->HasPicture());
  // Opening the sheet and switching to the page must not count as a change; otherwise the check
  // after the load would prove nothing.
  EXPECT_FALSE(sheet_->modified);
  ASSERT_TRUE(page->LoadPictureFile(file));
  EXPECT_TRUE(sheet_->modified) << "a new picture is a change of the sheet";
  PressOk();
  EXPECT_EQ(StoredBandPicture(), jpeg);
  EXPECT_EQ(StoredBandPicture().size(), jpeg.size());
  CloseSheet();

  // Opened again it shows the same bytes; removed and confirmed, the record has none.
  OpenFull();
  page = Activate<CBandPicturePage>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(ShownBytes(page->PictureCtrl()), jpeg);
  EXPECT_FALSE(sheet_->modified) << "showing the stored picture changes nothing";
  // Removing clears only the control at first; the record loses its picture when OK is pressed.
  // The empty string expected below also says that the record itself is still there.
  QTest::mouseClick(vlmtest::Control<QWidget>(page->GetWidget(), IDC_PICTURE_REMOVE), Qt::LeftButton);
  EXPECT_FALSE(page->PictureCtrl()->HasPicture());
  PressOk();
  EXPECT_EQ(StoredBandPicture(), "");
}

TEST_F(BandPictureTest, AStoredJpegThatIsReallyAWebPageShowsNoPicture) {
  StoreBandPicture("<!DOCTYPE html><html><head><title>404 Not Found</title></head><body>gone</body></html>");
  OpenFull();
  CBandPicturePage* page = Activate<CBandPicturePage>();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->PictureCtrl()->HasPicture());
  EXPECT_EQ(page->PictureCtrl()->EmptyTextId(), IDS_PICTURE_NONE);
  EXPECT_FALSE(vlmtest::Control<QWidget>(page->GetWidget(), IDC_PICTURE_SAVE)->isEnabled());
  PressOk();
  // The first 15 characters are exactly the document type tag. A lost record would give
  // "<missing>" here and a deleted picture an empty string, so both would fail the comparison.
  EXPECT_EQ(StoredBandPicture().substr(0, 15), "<!DOCTYPE html>") << "left as it was: the user changed nothing";
}

TEST_F(BandPictureTest, AFolderSheetHostsTheStatisticsPageAndItsNamesOnlyFormHidesThePie) {
  for (int i = 0; i < 4; ++i) {
    CRecordRef ref;
    // The ids run 0x310000, 0x310100, 0x310200, 0x310300: with a low byte of 0 they are not artist
    // records like the one from SetUp. Only the first album carries the artist the page counts.
    ref.id = 0x310000 + static_cast<plat::DWORD>(i) * 0x100;
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, ref.id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(kStatisticsArtistCode, 0, i == 0 ? "The Beacons" : "Others");
    ref.SetText(0x062B99E2, 0, ("Album " + std::to_string(i)).c_str());
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  for (bool namesOnly : {false, true}) {
    SCOPED_TRACE(namesOnly ? "names only" : "full form");
    // The page lives on the stack of this loop pass while sheet_ outlives it, so CloseSheet at the
    // end of the pass is required: without it the sheet would keep a pointer to a destroyed page.
    CStatisticsPage statistics(kStatisticsArtistCode, 0, 0, "The Beacons", db_.Get(), nullptr, nullptr, plat::TRUE);
    if (namesOnly) {
      // This constructor takes no record, and its TRUE asks for the names-only form.
      sheet_ = std::make_unique<CFolderPropSheet>("The Beacons", &statistics, "The Beacons", plat::FALSE, "",
                                                  db_.Get(), settings_.get(), plat::TRUE, 0);
      Show();
      EXPECT_EQ(sheet_->GetPageCount(), 1) << "the names are hidden: only the host's page";
    } else {
      OpenFull(&statistics);
    }
    EXPECT_EQ(sheet_->HidesGeneralPage(), namesOnly ? plat::TRUE : plat::FALSE);
    ASSERT_EQ(Activate<CStatisticsPage>(), &statistics);
    // Counting goes on while events are pumped, so the texts are final only after it has finished.
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return !statistics.IsCounting(); })) << "the page never finished counting";
    EXPECT_EQ(statistics.ShowsPercentage(), !namesOnly);
    // One of four albums is 1 / 4, or 25.0%. The hidden artist record must stay out of the total:
    // with it the share would be 1 / 5, or 20.0%.
    EXPECT_EQ(statistics.GetDlgItemText(IDC_STATISTICS_RECORDS), namesOnly ? "1" : "1 (25.0%)");
    EXPECT_EQ(statistics.GetDlgItem(IDC_STATISTICS_PIE)->isVisibleTo(statistics.GetWidget()), !namesOnly);
    CloseSheet();
  }
}

TEST_F(BandPictureTest, TheCountryBoxOffersTheCountriesTheCatalogHolds) {
  const char* countries[] = {"Ireland", "Scotland", "Iceland"};
  for (int i = 0; i < 3; ++i) {
    CRecordRef ref;
    // The low byte 0x64 makes these artist records, as their country field belongs to an artist.
    ref.id = 0x320064 + static_cast<plat::DWORD>(i) * 0x100;
    ASSERT_EQ(db_->CreateRecord(kAlbumRecordKind, ref.id, ref.record.ReleaseAndGetAddressOf()), plat::S_OK);
    ref.SetText(kFieldArtistCountry, 0, countries[i]);
    ASSERT_EQ(ref.record->Save(), plat::S_OK);
  }
  // Scotland is now held by two records, yet the list below must offer it once.
  record_.SetText(kFieldArtistCountry, 0, "Scotland");
  ASSERT_EQ(record_.record->Save(), plat::S_OK);
  OpenFull();
  ASSERT_NE(Activate<CFolderInfoPage>(), nullptr);
  auto* country = dynamic_cast<CLookupComboBox*>(vlmtest::Control<QComboBox>(sheet_->GetWidget(), IDC_FOLDER_COUNTRY));
  ASSERT_NE(country, nullptr) << "the country box is a lookup box";
  EXPECT_EQ(country->FieldCode(), kFieldArtistCountry);
  EXPECT_EQ(country->currentText(), QStringLiteral("Scotland"));
  // The list fills once the user is in the box (a fill without the focus stops at once).
  QTest::mouseClick(country->lineEdit(), Qt::LeftButton);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return country->lineEdit()->hasFocus(); })) << "the click gave the box no focus";
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return country->IsFilled(); })) << "the country list never filled";
  QStringList items;
  for (int i = 0; i < country->count(); ++i) items << country->itemText(i);
  // The records were stored as Ireland, Scotland, Iceland, so this order also shows that the list
  // is sorted.
  EXPECT_EQ(items, (QStringList{"Iceland", "Ireland", "Scotland"}));
  // Typing completes from the list.
  country->lineEdit()->selectAll();
  // The typed letters replace the selected text. "Ic" fits Iceland alone, since Ireland differs in
  // its second letter, and OK then stores the completed text, not the two letters typed.
  QTest::keyClicks(country->lineEdit(), "Ic");
  EXPECT_EQ(country->currentText(), QStringLiteral("Iceland"));
  PressOk();
  std::string stored;
  CRecordRef again;
  ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, kBandPictureArtistId, 0, again.record.ReleaseAndGetAddressOf()), plat::S_OK);
  EXPECT_EQ(again.GetText(&stored, kFieldArtistCountry, 0, ""), "Iceland");
}

TEST_F(BandPictureTest, TheLinksListAndTheLinkDialogShowTheLinkIcon) {
  const QImage icon = vlmimg::LoadPictureResource("ICON", IDI_LINK);
  ASSERT_EQ(icon.size(), QSize(16, 16)) << "the language library holds the link icon";
  CLinkEntryArray links(2);
  links[0].name = "Official site";
  links[0].url = "https://beacons.example.org/";
  links[1].name = "Fan club";
  links[1].url = "https://fans.example.net/beacons";
  ASSERT_TRUE(WriteLinkList(&record_, &links));
  ASSERT_TRUE(plat::SUCCEEDED(record_.record->Save()));
  OpenFull();
  ASSERT_NE(Activate<CLinksPage>(), nullptr);
  auto* list = vlmtest::Control<QTreeWidget>(sheet_->GetWidget(), IDC_LINKS_LIST);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const QIcon shown = list->topLevelItem(i)->icon(0);
    ASSERT_FALSE(shown.isNull()) << i;
    // Both pictures are brought to one pixel format first: comparing images takes the format into
    // account, and the way through an icon and a pixmap may change it.
    EXPECT_EQ(shown.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              icon.convertToFormat(QImage::Format_ARGB32_Premultiplied)) << i;
  }
  CloseSheet();

  CLinkDlg dialog;
  // The function runs while the dialog is open in its modal loop; the click on Cancel at its end
  // is what lets RunModal return.
  vlmtest::RunModal(dialog, [&] {
    auto* label = vlmtest::Control<QLabel>(dialog.GetWidget(), IDC_LINK_ICON);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_FALSE(label->isWindow());
    vlmtest::ClickCancel(dialog);
  });
}

}  // namespace
