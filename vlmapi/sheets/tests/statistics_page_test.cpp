// The statistics page in a shown host sheet of its own over real catalogs: a quarter of the
// catalog as figures and as a pie, the figures growing slice by slice on a 1,000-album catalog,
// the sheet closed while the page counts, the names-only host, the subset chosen with the mouse,
// the compact form and initial letters.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>
#include <set>

#include "catalog_fixture.h"
#include "plat/ui/messages.h"
#include "vlmapi/settings_record.h"
#include "vlmapi/statistics_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

constexpr plat::DWORD kStatisticsPageFirstId = 0x20000;

// A sheet that hosts the page, with or without the names-only form's hidden general page.
class StatisticsTestSheet : public CVPropertySheet, public CStatisticsHost {
 public:
  explicit StatisticsTestSheet(bool hidesGeneralPage)
      : CVPropertySheet(std::string("Lena Marwick")), hides_(hidesGeneralPage) {}
  plat::BOOL HidesGeneralPage() const override { return hides_ ? plat::TRUE : plat::FALSE; }

 private:
  bool hides_;
};

class StatisticsPageTest : public apitest::CatalogTest {
 protected:
  void SetUp() override {
    apitest::CatalogTest::SetUp();
    ASSERT_TRUE(vlmtest::LoadEnglishLibrary());
    db_ = NewCatalog();
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    Close();
    if (db_) db_->Close();
  }

  // n albums of an artist, one track of a minute and 38 frames each; answers their ids.
  std::vector<plat::DWORD> Albums(const char* artist, int n) {
    std::vector<plat::DWORD> ids;
    EXPECT_EQ(db_->BeginBatch(), plat::S_OK);
    for (int i = 0; i < n; ++i) {
      CRecordRef ref;
      ref.id = kStatisticsPageFirstId + next_++ * 0x100;
      if (db_->CreateRecord(kAlbumRecordKind, ref.id, ref.record.ReleaseAndGetAddressOf()) != plat::S_OK) break;
      ref.SetText(kStatisticsArtistCode, 0, artist);
      ref.SetText(kStatisticsTitleCode, 0, ("Album " + std::to_string(next_)).c_str());
      ref.SetInt(kStatisticsTrackCountCode, 0, 1);
      ref.SetInt(kStatisticsTrackTimeCode, 1, 75 * 60 + 38);
      ref.record->Save();
      ids.push_back(ref.id);
    }
    EXPECT_EQ(db_->EndBatch(), plat::S_OK);
    return ids;
  }

  // The page in a shown host sheet. The page starts counting on its own timer once events run.
  CStatisticsPage* Open(plat::DWORD code, plat::DWORD flags, const char* value, const plat::DWORD* subset = nullptr,
                        const char* caption = nullptr, bool full = true, bool namesOnly = false) {
    page_ = std::make_unique<CStatisticsPage>(code, flags, 0, value, db_.Get(), subset, caption,
                                              full ? plat::TRUE : plat::FALSE);
    sheet_ = std::make_unique<StatisticsTestSheet>(namesOnly);
    sheet_->AddPage(page_.get());
    EXPECT_TRUE(sheet_->CreateModeless());
    sheet_->GetWidget()->show();
    return page_.get();
  }
  void Close() {
    if (sheet_) sheet_->DestroyDialog();
    sheet_.reset();
    page_.reset();
  }
  // Runs the page's timer until the counting ends; a fatal failure when it never does (callers
  // wrap it in ASSERT_NO_FATAL_FAILURE).
  void CountToTheEnd() {
    ASSERT_TRUE(vlmtest::PumpUntil([this] { return !page_->IsCounting(); })) << "the page never finished counting";
  }

  std::string Text(int id) const { return page_->GetDlgItemText(id); }
  QWidget* Item(int id) const { return page_->GetDlgItem(id); }

  plat::ComPtr<tarvik::ICatalogDatabase> db_;
  std::unique_ptr<CStatisticsPage> page_;
  std::unique_ptr<StatisticsTestSheet> sheet_;
  int next_ = 0;
};

TEST_F(StatisticsPageTest, AQuarterOfTheCatalogShowsAsFiguresAndAQuarterOfThePieClockwiseFromTwelve) {
  Albums("Lena Marwick", 25);
  Albums("Tomas Brenner", 75);
  CStatisticsPage* page = Open(kStatisticsArtistCode, 0, "Lena Marwick");
  ASSERT_NO_FATAL_FAILURE(CountToTheEnd());
  EXPECT_EQ(Text(IDC_STATISTICS_VALUE), "Lena Marwick");
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "25 (25.0%)");
  EXPECT_EQ(Text(IDC_STATISTICS_ALBUMS), "25");
  EXPECT_EQ(Text(IDC_STATISTICS_TRACKS), "25");
  EXPECT_EQ(Text(IDC_STATISTICS_TOTAL_TIME), "0:25:25");
  EXPECT_EQ(Text(IDC_STATISTICS_TRACKS_PER_ALBUM), "1.00");
  EXPECT_EQ(Text(IDC_STATISTICS_TIME_PER_ALBUM), "1:01");
  EXPECT_EQ(Text(IDC_STATISTICS_TIME_PER_TRACK), "1:01");
  EXPECT_EQ(page->PieValue(), 2500u);
  // Without a subset there is nothing to choose between.
  for (int id : {IDC_STATISTICS_SHOW_GROUP, IDC_STATISTICS_SHOW_CATALOG, IDC_STATISTICS_SHOW_SUBSET}) {
    EXPECT_FALSE(Item(id)->isVisibleTo(page->GetWidget())) << id;
  }
  // Embedded, not windows of their own.
  for (int id : {IDC_STATISTICS_PIE, IDC_STATISTICS_SHARE_SWATCH, IDC_STATISTICS_RECORDS}) {
    ASSERT_TRUE(Item(id)) << id;
    EXPECT_FALSE(Item(id)->isWindow()) << id;
  }
  EXPECT_FALSE(page->GetWidget()->isWindow());
  // The pie: magenta between twelve and three o'clock, blue everywhere else.
  QWidget* pie = Item(IDC_STATISTICS_PIE);
  const QImage image = pie->grab().toImage();
  const int side = std::min(image.width(), image.height());
  const QPoint centre(image.width() / 2, image.height() / 2);
  const int r = side / 4;
  struct Spot {
    const char* what;
    QPoint at;
    QColor colour;
  } spots[] = {
      {"upper right", centre + QPoint(r, -r), QColor(255, 0, 255)},
      {"upper left", centre + QPoint(-r, -r), QColor(0, 0, 255)},
      {"lower right", centre + QPoint(r, r), QColor(0, 0, 255)},
      {"lower left", centre + QPoint(-r, r), QColor(0, 0, 255)},
  };
  const qreal scale = image.devicePixelRatio();
  for (const Spot& s : spots) {
    EXPECT_EQ(image.pixelColor(s.at * scale).rgb(), s.colour.rgb()) << s.what;
  }
}

TEST_F(StatisticsPageTest, AThousandAlbumsGrowTickByTickAndTheTimerEndsWithTheCount) {
  Albums("Lena Marwick", 1000);
  CStatisticsPage* page = Open(0, 0, "");
  // No event has run yet: each tick is sent by hand, as the timer would.
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "0 (0.0%)");
  EXPECT_TRUE(page->IsCounting());
  const char* expected[] = {"256 (25.6%)", "512 (51.2%)", "768 (76.8%)", "1000 (100.0%)"};
  for (const char* figure : expected) {
    page->SendMessage(plat::WM_TIMER, kStatisticsTimerId, 0);
    EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), figure);
  }
  EXPECT_FALSE(page->IsCounting());
  EXPECT_EQ(Text(IDC_STATISTICS_ALBUMS), "1000");
  EXPECT_EQ(page->PieValue(), 10000u);
  Close();

  // The same catalog on the page's own timer: every figure seen is a whole number of slices.
  Open(0, 0, "");
  std::set<std::string> seen;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] { seen.insert(Text(IDC_STATISTICS_RECORDS)); });
  sampler.start(5);
  ASSERT_NO_FATAL_FAILURE(CountToTheEnd());
  sampler.stop();
  seen.insert(Text(IDC_STATISTICS_RECORDS));
  const std::set<std::string> allowed = {"0 (0.0%)", "256 (25.6%)", "512 (51.2%)", "768 (76.8%)", "1000 (100.0%)"};
  for (const std::string& s : seen) EXPECT_TRUE(allowed.count(s)) << s;
  EXPECT_TRUE(seen.count("1000 (100.0%)"));
}

TEST_F(StatisticsPageTest, ClosingTheSheetWhileCountingStopsTheTimer) {
  Albums("Lena Marwick", 1000);
  CStatisticsPage* page = Open(0, 0, "");
  page->SendMessage(plat::WM_TIMER, kStatisticsTimerId, 0);
  EXPECT_EQ(page->Counter().CatalogTotals().recordsCounted, 256u);
  sheet_->DestroyDialog();
  EXPECT_FALSE(page->IsCounting());
  QTest::qWait(300);
  EXPECT_EQ(page->Counter().CatalogTotals().recordsCounted, 256u) << "no tick after the page's window went";
  // The sheet object goes, then the page (a sheet detaches its pages as it goes); nothing may
  // reach the page afterwards.
  sheet_.reset();
  page_.reset();
  QTest::qWait(150);
}

TEST_F(StatisticsPageTest, TheNamesOnlyHostShowsFiguresWithoutPieOrShare) {
  Albums("Lena Marwick", 1);
  Albums("Tomas Brenner", 3);
  CStatisticsPage* page = Open(kStatisticsArtistCode, 0, "Lena Marwick", nullptr, nullptr, true, true);
  ASSERT_NO_FATAL_FAILURE(CountToTheEnd());
  EXPECT_FALSE(page->ShowsPercentage());
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "1");
  for (int id : {IDC_STATISTICS_PIE, IDC_STATISTICS_SHARE_SWATCH, IDC_STATISTICS_CATALOG_SWATCH,
                 IDC_STATISTICS_SHARE_LEGEND, IDC_STATISTICS_CATALOG_LEGEND, IDC_STATISTICS_VALUE}) {
    EXPECT_FALSE(Item(id)->isVisibleTo(page->GetWidget())) << id;
  }
  EXPECT_TRUE(Item(IDC_STATISTICS_ALBUMS)->isVisibleTo(page->GetWidget()));
}

TEST_F(StatisticsPageTest, TheSubsetIsChosenWithTheMouse) {
  const auto lena = Albums("Lena Marwick", 4);
  Albums("Tomas Brenner", 4);
  const plat::DWORD subset[] = {lena[0], lena[2], 0};
  CStatisticsPage* page = Open(kStatisticsArtistCode, 0, "Lena Marwick", subset, "Rock & Roll");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_->GetWidget()));
  ASSERT_NO_FATAL_FAILURE(CountToTheEnd());
  auto* whole = qobject_cast<QAbstractButton*>(Item(IDC_STATISTICS_SHOW_CATALOG));
  auto* part = qobject_cast<QAbstractButton*>(Item(IDC_STATISTICS_SHOW_SUBSET));
  ASSERT_TRUE(whole && part);
  EXPECT_EQ(part->text().toStdString(), "&Only Rock && Roll");
  EXPECT_TRUE(part->isVisible());
  EXPECT_TRUE(whole->isChecked());
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "4 (50.0%)");

  QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(8, part->height() / 2));
  EXPECT_EQ(page->RadioIndex(), 1);
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "2 (100.0%)");
  EXPECT_EQ(Text(IDC_STATISTICS_ALBUMS), "2");
  EXPECT_EQ(page->PieValue(), 10000u);

  QTest::mouseClick(whole, Qt::LeftButton, {}, QPoint(8, whole->height() / 2));
  EXPECT_EQ(page->RadioIndex(), 0);
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "4 (50.0%)");
}

TEST_F(StatisticsPageTest, CompactFormInitialLettersAndMarkupShownAsText) {
  Albums("Lena Marwick", 2);
  Albums("Luis Ortega", 1);
  Albums("Tomas Brenner", 1);
  CStatisticsPage* page =
      Open(kStatisticsArtistCode, kStatisticsByInitial, CStatisticsPage::InitialArgument('L'), nullptr, nullptr, false);
  ASSERT_NO_FATAL_FAILURE(CountToTheEnd());
  EXPECT_EQ(page->GetTemplateId(), IDD_STATISTICS_PAGE_COMPACT);
  EXPECT_EQ(Item(IDC_STATISTICS_PIE), nullptr);
  EXPECT_EQ(Text(IDC_STATISTICS_VALUE), "L");
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "3 (75.0%)");
  Close();

  Albums("<b>Bold</b>", 1);
  Open(kStatisticsArtistCode, 0, "<b>Bold</b>");
  ASSERT_NO_FATAL_FAILURE(CountToTheEnd());
  auto* label = qobject_cast<QLabel*>(Item(IDC_STATISTICS_VALUE));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(Text(IDC_STATISTICS_RECORDS), "1 (20.0%)");
}

}  // namespace
