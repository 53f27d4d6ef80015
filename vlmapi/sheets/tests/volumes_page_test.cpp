// The volumes page in a shown disc sheet over real catalogs: when the sheet shows it instead of the
// tracks page, a three-disc set reordered with real clicks and read back by another process, the
// buttons' states and focus, five discs of a set with one damaged record, and how the rows are
// laid out and painted.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>
#include <cstdlib>
#include <QListWidget>

#include "recording_test_fixture.h"
#include "sheets/sheet_fields.h"
#include "sheets/volumes_page.h"
#include "vlmtest/ui_support.h"

using rectest::RecAlbum;
using rectest::RecTrack;
using vlmapi::CVolumesPage;

namespace {

VLM_USE_QT_APPLICATION();

// Record ids start here, and each test adds offsets of its own, so that no two tests in this file
// store a record under the same id.
constexpr plat::DWORD kVolumesFirst = 0x810000;
// The general page's artist and title boxes.
constexpr int kVolumesGeneralArtist = 2376;
constexpr int kVolumesGeneralTitle = 2211;

// A disc of a set: its number, the set's size and tracks of a minute each.
RecAlbum VolumesDisc(plat::DWORD id, int number, int setSize, std::vector<std::string> titles) {
  // The first braces of a track hold its texts and the second its numbers. Times are in frames of
  // 1/75 s, so 60 * 75 = 4500 frames make the minute. The album gets no title or artist here.
  RecAlbum album{id, {}, {{vlmapi::kFieldVolumeDiscNumber, number}, {vlmapi::kFieldDiscsInSet, setSize}}, {}};
  for (const std::string& title : titles)
    album.tracks.push_back({{{vlmapi::kFieldTrackTitle, title}}, {{vlmapi::kFieldTrackTime, 60 * 75}}});
  return album;
}

// Colours as a grabbed picture holds them: the conversion may move a channel by one.
bool VolumesNear(const QColor& a, const QColor& b) {
  // Each channel may differ by up to two steps, and alpha is not compared.
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The helpers look the controls up on each call instead of keeping pointers, because a test may
// close one sheet and open another. The list and button helpers need the volumes tab to be open,
// so tests call OpenVolumesTab first.
class VolumesPageTest : public rectest::RecordingSheetTest {
 protected:
  CVolumesPage* OpenVolumesTab() {
    // A missing page is reported here but does not stop the test, since EXPECT only records the
    // failure. Callers therefore assert on the returned pointer before they use it.
    CVolumesPage* page = ClickTabOf<CVolumesPage>();
    EXPECT_NE(page, nullptr) << "the volumes tab opens";
    return page;
  }
  QListWidget* List() const { return Control<QListWidget>(vlmapi::IDC_VOLUMES_LIST); }
  QWidget* Up() const { return Control(vlmapi::IDC_VOLUMES_UP); }
  QWidget* Down() const { return Control(vlmapi::IDC_VOLUMES_DOWN); }
  void ClickRow(int row) {
    // ASSERT leaves only this helper, not the test that called it. The click goes to the viewport
    // because visualItemRect gives the row's rectangle in viewport coordinates.
    QListWidget* list = List();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  // The edit-set indexes of the records in the order the page shows them.
  static std::vector<int> Shown(const CVolumesPage& page) {
    // An index here is the record's position in the ids given to OpenSheet, not its id or its disc
    // number. For discs opened as a, b, c the order {1, 0, 2} reads b, a, c.
    std::vector<int> order;
    for (const vlmapi::VolumeItem& v : page.Volumes()) order.push_back(v.recordIndex);
    return order;
  }
  // The result follows the order of the ids passed in, so listing the ids in the expected final
  // order should give "1", "2", "3". An id without a record reads as "<missing>".
  std::vector<std::string> StoredNumbers(const std::vector<plat::DWORD>& ids) {
    std::vector<std::string> fields;
    for (plat::DWORD id : ids) fields.push_back(Field(id, vlmapi::kFieldVolumeDiscNumber, 0));
    return Dump(fields);
  }
};

TEST_F(VolumesPageTest, TheSheetShowsTheVolumesPageForTheDiscsOfOneSetOrWhenAskedAndTheTracksPageOtherwise) {
  // The first case needs no flag because its records share a set size of 3. A set size of 1 means
  // an album of no set, which gets the page only through the flag. The last case shows that the
  // flag does not bring it up for a single record.
  struct Case {
    const char* what;
    std::vector<RecAlbum> albums;
    plat::DWORD flags;
    bool volumes;
  } cases[] = {
      {"three discs of one set", {VolumesDisc(0x10, 1, 3, {"a"}), VolumesDisc(0x20, 2, 3, {"b"}), VolumesDisc(0x30, 3, 3, {"c"})}, 0, true},
      {"two albums of no set", {VolumesDisc(0x10, 1, 1, {"a"}), VolumesDisc(0x20, 1, 1, {"b"})}, 0, false},
      {"two albums of no set, the host asks", {VolumesDisc(0x10, 1, 1, {"a"}), VolumesDisc(0x20, 1, 1, {"b"})},
       vlmapi::kDiscSheetVolumesPage, true},
      {"one disc of a set, the host asks", {VolumesDisc(0x10, 1, 3, {"a"})}, vlmapi::kDiscSheetVolumesPage, false},
  };
  plat::DWORD base = kVolumesFirst;
  for (Case& c : cases) {
    base += 0x1000;
    std::vector<plat::DWORD> ids;
    for (RecAlbum& album : c.albums) {
      // The ids in the table are small offsets, and the base moves on by 0x1000 for each case. The
      // first disc of the first case becomes 0x811010. The table is changed in place, which is why
      // the loop takes its cases by non-const reference.
      album.id += base;
      ids.push_back(album.id);
      Store(album);
    }
    OpenSheet(ids, {}, c.flags);
    // The two checks together demand that exactly one of the two pages is present, never both and
    // never neither.
    EXPECT_EQ(FindPage<CVolumesPage>() != nullptr, c.volumes) << c.what;
    EXPECT_EQ(sheet_->GetTracksPage() != nullptr, !c.volumes) << c.what;
    // It starts at -1 so that a search which finds no page leaves a value that cannot be mistaken
    // for a tab position.
    int index = -1;
    FindPage<CVolumesPage>(&index);
    EXPECT_EQ(index, c.volumes ? 1 : -1) << c.what << ": where the tracks page would be";
    // Each case ends its sheet before the next one opens another on different records.
    sheet_.reset();
  }
}

TEST_F(VolumesPageTest, AThreeDiscSetIsReorderedWithClicksAndNumberedInThatOrderAsAnotherProcessReadsIt) {
  // The discs are opened as a, b, c but numbered 2, 1, 3, so the page has to sort them: b (index
  // 1) comes first, then a (index 0), then c (index 2).
  const plat::DWORD a = kVolumesFirst + 0x100, b = kVolumesFirst + 0x200, c = kVolumesFirst + 0x300;
  Store(VolumesDisc(a, 2, 3, {"Symphony No. 3 - I. Allegro con brio", "II. Marcia funebre"}));
  Store(VolumesDisc(b, 1, 3, {"Symphony No. 1 - I. Adagio molto", "II. Andante cantabile"}));
  Store(VolumesDisc(c, 3, 3, {"Symphony No. 5 - I. Allegro con brio"}));
  OpenSheet({a, b, c});
  CVolumesPage* page = OpenVolumesTab();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  EXPECT_TRUE(page->HasContent());
  EXPECT_EQ(Shown(*page), (std::vector<int>{1, 0, 2})) << "in the order of their numbers";
  EXPECT_EQ(page->SetSize(), 3);
  ASSERT_EQ(List()->count(), 3);
  EXPECT_FALSE(Up()->isEnabled()) << "nothing selected";
  EXPECT_FALSE(Down()->isEnabled());

  // Row 2 holds c. The first click on Up swaps it with a, giving b, c, a, and the second swaps it
  // with b, giving c, b, a. The second click works without choosing the row again because the
  // selection moves along with the disc.
  ClickRow(2);
  EXPECT_TRUE(Up()->isEnabled());
  EXPECT_FALSE(Down()->isEnabled()) << "the last row";
  ClickOn(Up());
  EXPECT_EQ(Shown(*page), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(List()->currentRow(), 1) << "the moved row stays selected";
  EXPECT_TRUE(Up()->hasFocus());
  ClickOn(Up());
  EXPECT_EQ(Shown(*page), (std::vector<int>{2, 1, 0}));
  EXPECT_FALSE(Up()->isEnabled()) << "the first row";
  EXPECT_TRUE(Down()->hasFocus()) << "the greyed button hands its focus over";
  PressOk();
  // The catalog is read only after the sheet has closed, since the new numbers are written when OK
  // is pressed.
  ASSERT_TRUE(Closed());
  // Each of the three numbers changes: c goes from 3 to 1, b from 1 to 2 and a from 2 to 3.
  EXPECT_EQ(StoredNumbers({c, b, a}), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(VolumesPageTest, MovingARowDownToTheBottomHandsTheFocusToMoveUp) {
  const plat::DWORD a = kVolumesFirst + 0x400, b = kVolumesFirst + 0x500;
  Store(VolumesDisc(a, 1, 2, {"One"}));
  Store(VolumesDisc(b, 2, 2, {"Two"}));
  OpenSheet({a, b});
  CVolumesPage* page = OpenVolumesTab();
  ASSERT_NE(page, nullptr);
  ClickRow(0);
  EXPECT_FALSE(Up()->isEnabled());
  // One step takes row 0 to the bottom of a list of two. Down is then greyed while it holds the
  // focus, so the focus has to pass to Up, the one button still enabled.
  ClickOn(Down());
  EXPECT_EQ(Shown(*page), (std::vector<int>{1, 0}));
  EXPECT_FALSE(Down()->isEnabled());
  EXPECT_TRUE(Up()->hasFocus());
  PressOk();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(StoredNumbers({a, b}), (std::vector<std::string>{"2", "1"}));
}

TEST_F(VolumesPageTest, TheArrowKeysChooseARowAndTheButtonsFollow) {
  const plat::DWORD a = kVolumesFirst + 0x800, b = kVolumesFirst + 0x900, c = kVolumesFirst + 0xA00;
  Store(VolumesDisc(a, 1, 3, {"One"}));
  Store(VolumesDisc(b, 2, 3, {"Two"}));
  Store(VolumesDisc(c, 3, 3, {"Three"}));
  OpenSheet({a, b, c});
  ASSERT_NE(OpenVolumesTab(), nullptr);
  QListWidget* list = List();
  // Focus is given as the Tab key would give it, without a click, because a click would already
  // choose a row.
  list->setFocus(Qt::TabFocusReason);
  struct Step {
    Qt::Key key;
    int row;
    bool up, down;
  } steps[] = {{Qt::Key_Down, 1, true, true}, {Qt::Key_End, 2, true, false}, {Qt::Key_Home, 0, false, true},
               {Qt::Key_Down, 1, true, true}};
  // Focus makes the first row current without choosing it: nothing to move yet.
  EXPECT_FALSE(Up()->isEnabled());
  EXPECT_FALSE(Down()->isEnabled());
  // The steps build on one another, each starting from the row where the last one ended: 0, 1, 2,
  // 0, 1. Reordering them changes the expected rows.
  for (const Step& step : steps) {
    QTest::keyClick(list, step.key);
    EXPECT_EQ(list->currentRow(), step.row) << step.key;
    EXPECT_EQ(Up()->isEnabled(), step.up) << step.key;
    EXPECT_EQ(Down()->isEnabled(), step.down) << step.key;
  }
}

TEST_F(VolumesPageTest, FiveDiscsOfASetWithOneDamagedRecordAreListedReorderedAndTheOtherFourNumbered) {
  struct Case {
    const char* what;
    // The same value serves as the expected result of opening the sheet, further down.
    bool storeDamaged;  // false: the record is not in the catalog and cannot be opened
  } cases[] = {{"a record that cannot be opened", false}, {"a record whose fields are garbage", true}};
  plat::DWORD base = kVolumesFirst + 0x10000;
  for (const Case& k : cases) {
    base += 0x10000;
    std::vector<plat::DWORD> ids;
    // The ids are base + 0x100 to base + 0x500. The third one, at index 2, is the damaged disc in
    // both cases.
    for (int n = 1; n <= 5; ++n) ids.push_back(base + static_cast<plat::DWORD>(n) * 0x100);
    const plat::DWORD damaged = ids[2];
    for (int n = 1; n <= 5; ++n) {
      // Leaving the record out here is all the first case needs. The second case stores its
      // garbage under the same id below.
      if (ids[static_cast<size_t>(n - 1)] == damaged) continue;
      Store(VolumesDisc(ids[static_cast<size_t>(n - 1)], n, 5, {"Disc " + std::to_string(n)}));
    }
    if (k.storeDamaged) {
      // A number far out of line, a set size and a track count no disc has, an endless title and
      // track times that are no times.
      RecAlbum garbage{damaged, {}, {{vlmapi::kFieldVolumeDiscNumber, -7}, {vlmapi::kFieldDiscsInSet, 99999}}, {}};
      // The second track has no title at all, and its time lies at the other end of the int range.
      garbage.tracks.push_back({{{vlmapi::kFieldTrackTitle, std::string(200000, 'x')}}, {{vlmapi::kFieldTrackTime, INT_MIN}}});
      garbage.tracks.push_back({{}, {{vlmapi::kFieldTrackTime, INT_MAX}}});
      Store(garbage);
    }
    bool opened = true;
    // The flag asks for the volumes page outright, so the case does not depend on the garbage set
    // size matching that of the other four discs.
    OpenSheet(ids, {}, vlmapi::kDiscSheetVolumesPage, -1, &opened);
    EXPECT_EQ(opened, k.storeDamaged) << k.what;
    // It stands in for the user at message boxes, answers OK and keeps the requests for the check
    // below. It has to exist before the first tab is clicked.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    if (!k.storeDamaged) {
      // The record that cannot be opened has no title or artist: the set's general page asks for
      // them before another tab opens, and the user gives them.
      EXPECT_EQ(ClickTabOf<CVolumesPage>(), nullptr) << k.what;
      EXPECT_FALSE(boxes.requests.empty()) << k.what;
      Retype(Edit(kVolumesGeneralArtist), "Artist");
      Retype(Edit(kVolumesGeneralTitle), "Album");
    }
    CVolumesPage* page = OpenVolumesTab();
    ASSERT_NE(page, nullptr) << k.what;
    ASSERT_EQ(List()->count(), 5) << k.what;
    // Every row is drawn, the damaged one too.
    EXPECT_FALSE(List()->viewport()->grab().isNull()) << k.what;
    // The damaged disc goes last.
    const int damagedIndex = 2;
    // The damaged disc's starting row is searched for rather than assumed, since the page sorts by
    // numbers that this record does not properly have. The search relies on record 2 being among
    // the five rows counted above.
    int row = 0;
    while (page->Volumes()[static_cast<size_t>(row)].recordIndex != damagedIndex) ++row;
    ClickRow(row);
    // It takes 4 - row clicks to reach the bottom: four from row 0, none from row 4.
    for (int moves = row; moves < 4; ++moves) ClickOn(Down());
    EXPECT_EQ(Shown(*page).back(), damagedIndex) << k.what;
    PressOk();
    ASSERT_TRUE(Closed()) << k.what << ": the commit went through";
    // The four good discs keep their order and take 1 to 4. The damaged one takes 5 if its record
    // exists. If not, there is nothing to write to, and that must not stop the others from being
    // saved.
    EXPECT_EQ(StoredNumbers({ids[0], ids[1], ids[3], ids[4], damaged}),
              (std::vector<std::string>{"1", "2", "3", "4", k.storeDamaged ? "5" : "<missing>"}))
        << k.what;
    sheet_.reset();
  }
}

TEST_F(VolumesPageTest, RowsAreThreeLinesHighAndTheSelectedRowIsPaintedInTheHighlightColour) {
  const plat::DWORD a = kVolumesFirst + 0x600, b = kVolumesFirst + 0x700;
  // 256 is one above the largest size the number cells show, yet the page still reports it as the
  // set size.
  Store(VolumesDisc(a, 1, 256, {"One"}));
  Store(VolumesDisc(b, 2, 256, {"Two"}));
  OpenSheet({a, b});
  CVolumesPage* page = OpenVolumesTab();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->SetSize(), 256);
  QListWidget* list = List();
  const QRect first = list->visualItemRect(list->item(0));
  const QRect second = list->visualItemRect(list->item(1));
  // The height follows the list's font: with a line height of 16 pixels a row is 3 * 16 + 6 = 54
  // pixels high.
  EXPECT_EQ(first.height(), 3 * list->fontMetrics().height() + 6);
  ClickRow(1);
  const QImage image = list->viewport()->grab().toImage();
  const QPalette palette = list->palette();
  // The sample lies two pixels in from the row's left edge at half its height, to hit the
  // background and not a letter.
  const QColor selected = image.pixelColor(second.topLeft() + QPoint(2, second.height() / 2));
  // Either colour group will do, because the test cannot count on its window being the active one.
  EXPECT_TRUE(VolumesNear(selected, palette.color(QPalette::Active, QPalette::Highlight)) ||
              VolumesNear(selected, palette.color(QPalette::Inactive, QPalette::Highlight)))
      << selected.name().toStdString();
  const QColor other = image.pixelColor(first.topLeft() + QPoint(2, first.height() / 2));
  EXPECT_TRUE(VolumesNear(other, palette.color(QPalette::Active, QPalette::Base)) ||
              VolumesNear(other, palette.color(QPalette::Inactive, QPalette::Base)))
      << other.name().toStdString();
}

TEST(VolumesWrapTest, TitlesWrapAtWordsIntoTheLinesGivenAndEndWithAnEllipsisWhenTheyGoOn) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  // The width is measured from the text with the same font, so the line breaks come out the same
  // whatever font the machine has. Exactly these three titles fit on a line.
  const int width = metrics.horizontalAdvance(QStringLiteral("Overture / Allegro / Andante"));
  struct Case {
    const char* what;
    QString text;
    int lines;
    int expectedLines;
    bool ellipsis;
  } cases[] = {
      {"one short line", QStringLiteral("Overture"), 3, 1, false},
      {"two lines", QStringLiteral("Overture / Allegro / Andante / Finale"), 3, 2, false},
      {"more than three lines",
       QStringLiteral("Overture / Allegro / Andante / Finale / Coda / Encore / Reprise / Bows / Applause / Overture / "
                      "Allegro / Andante / Finale / Coda / Encore"),
       3, 3, true},
      {"one line allowed", QStringLiteral("Overture / Allegro / Andante / Finale"), 1, 1, true},
      {"one endless word", QString(400, QLatin1Char('x')), 3, 3, true},
      {"nothing", QString(), 3, 0, false},
  };
  for (const Case& c : cases) {
    const std::vector<QString> lines = vlmapi::VolumesRules::WrapTitles(c.text, font, width, c.lines);
    ASSERT_EQ(static_cast<int>(lines.size()), c.expectedLines) << c.what;
    // The limit holds for the last line too, so the ellipsis has to fit inside the width and
    // cannot simply be added to a full line.
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width) << c.what;
    // 0x2026 is the single ellipsis character, not three dots. An empty result counts as having
    // none.
    EXPECT_EQ(!lines.empty() && lines.back().endsWith(QChar(0x2026)), c.ellipsis) << c.what;
    if (c.expectedLines == 2) {
      EXPECT_EQ(lines[0], QStringLiteral("Overture / Allegro / Andante")) << c.what << ": whole words";
      EXPECT_EQ(lines[1], QStringLiteral("/ Finale")) << c.what;
    }
  }
  // With no width, not even a first character fits, and the answer is no lines rather than a line
  // that is too wide.
  EXPECT_TRUE(vlmapi::VolumesRules::WrapTitles(QStringLiteral("Overture"), font, 0, 3).empty());
}

}  // namespace
