// Every reader of a packed date over one catalog whose dates lie on both sides of 2027: each sorts
// the albums into date order and shows each date as the date it is. A reader that takes the value
// for a signed number puts 2028, 2030 and 2155 before 1999 or shows them as negative numbers.
#include <gtest/gtest.h>

#include <QComboBox>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "albumlist/column_table.h"
#include "albumlist/list_ctrl.h"
#include "albumlist/list_ctrl_views.h"
#include "albumlist_fixture.h"
#include "collection_test_support.h"
#include "dated_catalog.h"
#include "engine/tk_database.h"
#include "export/html_plugin.h"
#include "page_test_support.h"
#include "plat/com/bstr.h"
#include "plat/com/oleauto.h"
#include "plat/xml/xml.h"
#include "views/collection_page.h"
#include "views/disc_collection.h"
#include "views/report_chart.h"
#include "vlmapi/album_elements.h"
#include "vlmapi/cddb_submit.h"
#include "vlmapi/collection_serializer.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/xmcd.h"
#include "vlmimg/date_format.h"
#include "vlmimg/shell_open.h"
#include "vlmtest/child_process.h"
#include "xml_reader.h"

namespace {

namespace fs = std::filesystem;
using datetest::DatedAlbum;
using namespace tarvik;
using plat::DWORD;

// Formats with the short date picture that SetUp fixes, so the expected lines and the readers'
// lines follow one picture.
std::string Shown(DWORD packed) {
  std::string text;
  vlmimg::FormatPackedDate(packed, text);
  return text;
}

// The casts are needed because std::isspace is undefined for a negative char, which a UTF-8 byte
// can be. Text made only of spaces ends up empty, and both loops stop there.
std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
  return text;
}

// Empty lines are dropped, and a last line without a line break still counts: "a\n\nb" gives "a"
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The dated catalog, opened by the engine's own class, with a fixed date picture, the English
// texts and a host for the collection writers' profile.
class DateReadersTest : public albumtest::AlbumListTest {
 protected:
  // The picture is set outside the fixture object and would outlast it, so TearDown sets it again.
  // The catalog has to be filled here because every reader starts from db_ or from the catalog
  // file behind it.
  void SetUp() override {
    AlbumListTest::SetUp();
    vlmimg::SetShortDatePicture("M/d/yyyy");
    MakeCatalog({});
    ASSERT_EQ(datetest::FillDatedCatalog(db_.Get()), plat::S_OK);
  }
  void TearDown() override {
    vlmimg::SetShortDatePicture("");
    AlbumListTest::TearDown();
  }

  // The collection page needs the concrete class, not the interface. The cast gives null if db_
  // holds some other implementation.
  CTKDatabase* Engine() const { return dynamic_cast<CTKDatabase*>(db_.Get()); }

 public:
  // Each reader answers one line per album, in the order it shows them.

  // ---- The album list: a column added from the header's menu, then its header clicked ----

  static int ShownColumn(CTarvikListCtrl& c, int row) {
    // Returns the column's index within c.columns, whose entries are rows of the column table. A
    // column already shown is used as it is, so the menu command is sent only for a missing one.
    for (int i = 0; i < c.columnCount; ++i)
      if (c.columns[static_cast<std::size_t>(i)] == row) return i;
    // The menu command's number is the base plus the table row. The search is then repeated with a
    // fresh columnCount, because the new column's index is known only after the command has run.
    c.OnCommand(kCmdShowColumnFirst + row);
    for (int i = 0; i < c.columnCount; ++i)
      if (c.columns[static_cast<std::size_t>(i)] == row) return i;
    ADD_FAILURE() << "column row " << row << " could not be shown";
    return -1;
  }
  // Here row is a line of the list, not a row of the column table as in ShownColumn. GetItemText
  // wants the column's position, so the index is converted first, and the returned string is freed
  // here once it has been copied.
  static std::string Cell(CTarvikListCtrl& c, int index, int row) {
    plat::BSTR text = nullptr;
    c.GetItemText(c.listView.PositionOfColumn(index), row, &text);
    std::string s = plat::BstrToUtf8(text);
    plat::SysFreeString(text);
    return s;
  }
  // The header clicked until the list sorts by the date column in the direction asked for (a
  // list starts in the order its view was last sorted in).
  std::vector<std::string> ListSortedBy(int view, int titleRow, std::uint32_t dateCode, bool descending) {
    CTarvikListCtrl* c = MakeControl(PageUrl("?term="));
    c->SetView(view);
    // This index is looked up before the date column may be added and is used again after it, so
    // showing a further column must not renumber the ones before it.
    const int title = ShownColumn(*c, titleRow);
    const int row = ListColumnIndexOfCode(dateCode);
    const int date = ShownColumn(*c, row);
    // A descending key is the bitwise complement of the row: row 5 becomes -6. Row 0 becomes -1,
    // so it too has a distinct descending form, which a plain minus sign would not give it.
    const int wanted = descending ? ~row : row;
    // Two clicks are enough when one makes the date the only sort key and the other turns its
    // direction. The limit keeps a list that never gets there from looping for ever, and the check
    // below then reports it.
    for (int k = 0; k < 2 && !(c->sortKeyCount == 1 && c->sortKeys[0] == wanted); ++k) c->OnColumnClick(date);
    EXPECT_EQ(c->sortKeys[0], wanted);
    std::vector<std::string> lines;
    for (int r = 0; r < c->listView.GetItemCount(); ++r) lines.push_back(Cell(*c, title, r) + " " + Cell(*c, date, r));
    return lines;
  }
  std::vector<std::string> AlbumsByReleaseDate() { return ListSortedBy(kViewAlbums, kColumnTitle, kFieldReleaseDate, false); }
  std::vector<std::string> AlbumsByReleaseDateDescending() {
    return ListSortedBy(kViewAlbums, kColumnTitle, kFieldReleaseDate, true);
  }
  // Every track has the same title, so the lines of this reader differ only in their dates. That
  // is why its entry in the test's table has no line function.
  std::vector<std::string> TracksByRecordingDate() {
    return ListSortedBy(kViewTracks, kColumnTrackTitle, kFieldRecordingDate, false);
  }

  // ---- The collection page ----

  std::string RenderCollection(const std::string& tpl) {
    // The page is given pointers to the collection and the link builder, so both are declared
    // before it and outlive it.
    CDiscCollection collection(Engine());
    viewstest::FakeLinkBuilder links;
    CCollectionPage page(tpl.data(), int(tpl.size()), &links, plat::TRUE, &collection, nullptr);
    return viewstest::RenderPage(page, tpl);
  }
  // Gives one line per album with its release date and then its track's recording date. With a
  // single track per album the inner loops add exactly one date.
  std::vector<std::string> CollectionSortedByReleaseDate() {
    return Lines(RenderCollection(
        "<tkx:album(all,releasedate)><tkx:title/> <tkx:releasedate/> "
        "<tkx:volume><tkx:track><tkx:trackrecordingdate/></tkx:track></tkx:volume>\n</tkx:album>"));
  }
  // The limit of 5 equals the number of albums in the catalog, so the order is tested without any
  // album being cut off.
  std::vector<std::string> CollectionTopByReleaseDate() {
    return Lines(RenderCollection("<tkx:album(top,5,releasedate)><tkx:title/> <tkx:releasedate/>\n</tkx:album>"));
  }
  // The five dates all differ, so each album forms a group of its own and the group headings alone
  // show the order.
  std::vector<std::string> CollectionGroupsByReleaseDate() {
    return Lines(RenderCollection("<tkx:group(releasedate)><tkx:groupfield/>\n</tkx:group>"));
  }

  // ---- The report of the start page's "Years" link ----

  std::vector<std::string> YearReport() {
    // FillDatedCatalog writes a release date and no year, so the counted years have to come from
    // the packed dates. A row without text becomes "<other>", which matches no expected year. The
    // texts are copied before the list is freed.
    ValueCountList list;
    EXPECT_TRUE(CountFieldValues(db_.Get(), kFieldYear, &list));
    std::vector<std::string> lines;
    for (const ValueCount& row : list.rows) lines.push_back(row.text.value_or("<other>"));
    FreeValueCounts(&list);
    return lines;
  }

  // ---- The exported site's start page, through the default theme ----

  std::vector<std::string> ExportedStartPage() {
    // Replaces the URL opener while the plugin runs, so that an export which opens its finished
    // site does not start a browser on the machine running the tests.
    vlmimg::SetUrlOpener(env_.path("no-opener").string().c_str());
    plat::ComPtr<CHTMLPlugin> plugin;
    plugin.Attach(new CHTMLPlugin(nullptr));
    std::vector<DWORD> ids;
    for (const DatedAlbum& album : datetest::DatedAlbums()) ids.push_back(album.id);
    EXPECT_EQ(plugin->SetSource(db_.Get(), static_cast<DWORD>(ids.size()), ids.data()), plat::S_OK);
    const fs::path site = env_.path("site");
    fs::create_directories(site);
    EXPECT_EQ(plugin->SetOption("Template", (vlmtest::BinDir() / "Templates" / "Default V6.tkx").string().c_str()),
              plat::S_OK);
    EXPECT_EQ(plugin->SetOption("Path", site.string().c_str()), plat::S_OK);
    EXPECT_EQ(plugin->SetOption("PreviewIndex", "0"), plat::S_OK);
    EXPECT_EQ(plugin->Run(), plat::S_OK);
    vlmimg::SetUrlOpener(nullptr);
    // Each album's entry: its title (inside its link) and the year beside it.
    const std::string page = vlmtest::ReadFile(site / "index.html");
    // The titles are single words of plain letters, so the first group needs no more than that.
    // Markup that no longer fits the pattern yields no lines, and the comparison with the expected
    // list then fails.
    static const std::regex entry(R"re(>([A-Za-z]+)</a>\s*<span class="muted">[^<]*</span>\s*<span class="year">([^<]*)</span>)re");
    std::vector<std::string> lines;
    // The iterator refers to the page text and the pattern without copying them, so both must be
    // named objects that outlive the loop.
    for (auto m = std::sregex_iterator(page.begin(), page.end(), entry); m != std::sregex_iterator(); ++m)
      lines.push_back((*m)[1].str() + " " + (*m)[2].str());
    return lines;
  }

  // ---- The XML export, by tarvik-export as a user runs it; its numbers sorted as numbers ----

  std::vector<std::string> XmlExport() {
    // The export runs in a process of its own, so the library's registration is waited for before
    // that process starts.
    auto registration = vlmtest::ChildProcess::Spawn(
        {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
    EXPECT_EQ(registration.Wait(), 0) << registration.output();
    const std::string file = env_.path("albums.vxl").string();
    // The exporter is given the catalog's path rather than db_, so it reads what FillDatedCatalog
    // has saved to the file.
    auto run = vlmtest::ChildProcess::Spawn(
        {(vlmtest::BinDir() / "tarvik-export").string(), "-q", env_.path("catalog.tkb").string(), "xml", file});
    EXPECT_EQ(run.Wait(), 0) << run.output();
    vlmexport::ExportedCatalog catalog;
    std::string error;
    EXPECT_TRUE(vlmexport::ReadCatalogXml(file, &catalog, &error)) << error;
    // The key is wide enough to keep both readings of a date apart. January 2028 written unsigned
    // is 2148532224 and sorts after 1999's 1665630208; written as a signed number it is
    // -2146435072 and would sort first.
    std::vector<std::pair<long long, std::string>> values;
    for (const vlmexport::ExportedAlbum& album : catalog.albums) {
      const vlmexport::ExportedField* title = album.Find("title");
      const vlmexport::ExportedField* date = album.Find("releasedate");
      // An album without a title or a release date adds no line, so the list comes out shorter
      // than expected and the test fails there.
      if (!title || !date) continue;
      values.emplace_back(std::strtoll(date->value.c_str(), nullptr, 10), title->value + " " + date->value);
    }
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (const auto& value : values) lines.push_back(value.second);
    return lines;
  }

  // ---- The collection service's Album elements, sorted by their encoded dates ----

  std::vector<std::string> CollectionServiceAlbums() {
    // Nothing below names this object again. It has to exist while the writer runs, because it
    // supplies the profile the writer works with.
    colltest::ProfileHost host;
    vlmapi::XmlStringOutput out;
    vlmapi::CCollectionXmlWriter writer(&out, 0, db_.Get(), nullptr);
    EXPECT_EQ(writer.WriteCollectionXml(nullptr, 0), 1);
    plat::XmlDocument doc;
    EXPECT_EQ(doc.LoadXml(out.Text()), plat::XmlLoadStatus::Ok) << out.Text();
    std::vector<std::pair<unsigned long, std::string>> values;
    for (const plat::XmlNode& album : doc.SelectNodes("//Album")) {
      const plat::XmlNode date = album.SelectSingleNode("ReleaseDate");
      // The recording date is accepted either on the track itself or in a Common element, so the
      // reader does not depend on where the writer puts a value its tracks share.
      const plat::XmlNode recorded = album.SelectSingleNode(".//Track/RecDate | .//Common/RecDate");
      const std::string encoded = date.Attribute("Encoded");
      // The key is read as unsigned hexadecimal, so 0x80100000 stays above 0x7F000000. The encoded
      // text also goes into the line, which checks the digits themselves as well as the order.
      values.emplace_back(std::strtoul(encoded.c_str(), nullptr, 16),
                          album.SelectSingleNode("Title").Text() + " " + encoded + " " + date.Text() + " " +
                              recorded.Attribute("Encoded"));
    }
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> lines;
    for (const auto& value : values) lines.push_back(value.second);
    return lines;
  }

  // ---- The date control, each date set in turn ----

  std::vector<std::string> DateControl() {
    // The parent is declared first and so is destroyed last. One control takes all the dates in
    // turn, so each SetDate must fully replace the text of the date before.
    QWidget parent;
    vlmapi::CDateComboBox control;
    QComboBox* combo = control.Create(&parent);
    std::vector<std::string> lines;
    for (const DatedAlbum& album : datetest::DatedAlbums()) {
      control.SetDate(album.packed);
      lines.push_back(std::string(album.title) + " " + combo->currentText().toStdString());
    }
    return lines;
  }

  // ---- CDDB: the catalog's year submitted as DYEAR, and that record read back ----

  std::vector<std::string> CddbYearRoundTrip() {
    std::vector<std::string> lines;
    for (const DatedAlbum& album : datetest::DatedAlbums()) {
      plat::ComPtr<ICatalogRecord> record;
      EXPECT_EQ(db_->GetRecord(2, album.id, 0, record.ReleaseAndGetAddressOf()), plat::S_OK);
      plat::Variant year;
      // Only a release date was stored, so this year is worked out from the packed value. It is
      // the first step where a date from 2028 on could go wrong.
      EXPECT_EQ(record->GetField(kFieldYear, 0, &year), plat::S_OK);
      vlmapi::CddbSubmission submission;
      submission.discId = 0x02000101;
      submission.trackCount = 1;
      submission.artist = "Dated Ensemble";
      submission.title = album.title;
      submission.category = "misc";
      submission.trackTitles[0] = "Only Track";
      submission.frameOffsets[0] = 150;
      // The entry after the last track is the lead-out: 150 frames of lead-in plus 200 seconds of
      // 75 frames make 15150. Divided by 75 that is 202 seconds, the length given below.
      submission.frameOffsets[1] = 150 + 200 * 75;
      // A year of any other type is submitted as 0, so it cannot pass for the album's real year in
      // the line read back.
      submission.year = year.vt == plat::VT_I4 ? year.lVal : 0;
      submission.genre = "Other";
      submission.length = 202;
      std::string text, subject;
      vlmapi::WriteXmcdRecord(&submission, vlmapi::GetSubmitterVersion(), &text, &subject);
      // The record is handed to the parser as a server's reply would end: bare line feeds, then a
      // line holding a single dot.
      std::string lf;
      for (char ch : text)
        if (ch != '\r') lf += ch;
      vlmapi::XmcdRecord parsed;
      EXPECT_TRUE(vlmapi::ParseXmcdRecord((lf + ".\n").c_str(), &parsed)) << text;
      vlmapi::FieldValueList values;
      vlmapi::ApplyXmcdToRecord(&values, parsed, "misc", 1);
      // The submitted year comes back as a release date with no month or day, so Shown gives the
      // year alone. The value is held as a signed number, negative from 2028 on, and the cast to
      // DWORD restores its bits unchanged.
      const vlmapi::FieldValue* date = vlmapi::FindFieldValue(&values, vlmapi::kFieldReleaseDate, 0);
      lines.push_back(std::string(album.title) + " " +
                      (date && date->value.vt == plat::VT_I4 ? Shown(static_cast<DWORD>(date->value.lVal)) : "<none>"));
      vlmapi::FreeFieldValueList(&values);
    }
    return lines;
  }
};

// What each reader should show for one album.
std::string TitleAndDate(const DatedAlbum& a) { return std::string(a.title) + " " + Shown(a.packed); }
// The same date stands twice because each track's recording date is its album's release date.
std::string TitleAndBothDates(const DatedAlbum& a) { return TitleAndDate(a) + " " + Shown(a.packed); }
std::string DateAlone(const DatedAlbum& a) { return Shown(a.packed); }
// Uses the year written out in the album table, so this expectation does not depend on the packed
// value or its formatter.
std::string YearAlone(const DatedAlbum& a) { return std::to_string(a.year); }
std::string TitleAndYear(const DatedAlbum& a) { return std::string(a.title) + " " + std::to_string(a.year); }
// The packed value is unsigned, so 31 December 2155 is expected as 4294934528 and not as a
// negative number.
std::string TitleAndNumber(const DatedAlbum& a) { return std::string(a.title) + " " + std::to_string(a.packed); }
std::string TitleEncodedAndDate(const DatedAlbum& a) {
  const std::string hex = vlmapi::FormatHex32(a.packed);
  return std::string(a.title) + " " + hex + " " + Shown(a.packed) + " " + hex;
}

// Each table entry pairs a reader with the function that builds its expected line. The readers are
// public in the fixture because this body belongs to a derived class, which may not form
// &DateReadersTest::Name for a protected member.
TEST_F(DateReadersTest, EveryReaderSortsAndShowsDatesPast2027AfterTheEarlierOnes) {
  struct Reader {
    const char* what;
    std::vector<std::string> (DateReadersTest::*read)();
    std::string (*line)(const DatedAlbum&);
    bool newestFirst;
  } readers[] = {
      {"album list, release date column", &DateReadersTest::AlbumsByReleaseDate, TitleAndDate, false},
      {"album list, release date column, newest first", &DateReadersTest::AlbumsByReleaseDateDescending, TitleAndDate,
       true},
      {"album list, tracks by recording date", &DateReadersTest::TracksByRecordingDate, nullptr, false},
      {"collection page, all albums by release date", &DateReadersTest::CollectionSortedByReleaseDate,
       TitleAndBothDates, false},
      {"collection page, top albums by release date", &DateReadersTest::CollectionTopByReleaseDate, TitleAndDate,
       false},
      {"collection page, groups by release date", &DateReadersTest::CollectionGroupsByReleaseDate, DateAlone, false},
      {"report of the years", &DateReadersTest::YearReport, YearAlone, false},
      {"exported site's start page", &DateReadersTest::ExportedStartPage, TitleAndYear, false},
      {"XML export", &DateReadersTest::XmlExport, TitleAndNumber, false},
      {"collection service's album elements", &DateReadersTest::CollectionServiceAlbums, TitleEncodedAndDate, false},
      {"date control", &DateReadersTest::DateControl, TitleAndDate, false},
      {"CDDB year submitted and read back", &DateReadersTest::CddbYearRoundTrip, TitleAndYear, false},
  };
  // All readers share one catalog and one environment and run in table order, so a reader may find
  // the list as an earlier one left it.
  for (const Reader& reader : readers) {
    std::vector<std::string> expected;
    // The album table is already in date order, so the expected lines need no sorting that could
    // share a reader's mistake.
    for (const DatedAlbum& album : datetest::DatedAlbums())
      expected.push_back(reader.line ? reader.line(album) : std::string("Only Track ") + Shown(album.packed));
    if (reader.newestFirst) std::reverse(expected.begin(), expected.end());
    std::vector<std::string> shown = (this->*reader.read)();
    // Only the reader's side is trimmed, since templates and markup may leave spaces at the ends
    // of a line.
    for (std::string& line : shown) line = Trimmed(line);
    // Comparing whole lists catches a missing, repeated or misplaced album as well as a wrong
    // date. EXPECT lets the remaining readers run after a failure.
    EXPECT_EQ(shown, expected) << reader.what;
  }
}

}  // namespace
