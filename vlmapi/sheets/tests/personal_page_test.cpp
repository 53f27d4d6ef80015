// The personal page in a shown disc sheet over real catalogs, driven with real keys and mouse
// clicks: one album's values as shown and what its edits store as another process reads them;
// several albums that differ (grey marker, nothing written that was left alone, dates added on one
// day shown as that day); refused prices and quantities; the rating's steps and the date of its
// change; the numbering menu; the tab's content mark before the page is made; the genre lists.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cctype>
#include <ctime>
#include <sstream>

#include "settings_catalog_fixture.h"
#include "disc_sheet_fixture.h"
#include "sheet_test_helpers.h"
#include "sheet_ui_helpers.h"
#include "plat/com/com_object.h"
#include "plat/resources/resources.h"
#include "plat/text/format.h"
#include "plat/ui/message_box.h"
#include "sheets/personal_page.h"
#include "vlmapi/catalog_numbering.h"
#include "vlmapi/date_combo_box.h"
#include "vlmapi/date_entry_model.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/settings_record.h"
#include "vlmimg/date_format.h"
#include "vlmtest/child_process.h"
#include "vlmtest/ui_support.h"

using namespace sheettest;
using namespace vlmapi;

namespace {

VLM_USE_QT_APPLICATION();

// Reads bare hexadecimal digits, the way Key() prints ids and codes.
plat::DWORD PersonalHex(const std::string& text) { return static_cast<plat::DWORD>(std::stoul(text, nullptr, 16)); }

// <catalog> <kind><id>:<code>...: one line per field as a database object of this process reads
// the file: kind 'i' the integer ("<none>" when absent), 't' the text.
VLMTEST_CHILD_ROLE(personal_dump) {
  // A separate process sees just what reached the file, not what the page still holds in memory.
  // The exit codes tell a missing database object (2) from a file that does not open (3); Dump
  // expects 0.
  plat::ComPtr<tarvik::ICatalogDatabase> db;
  if (plat::CreateInstance(tarvik::kTarvikDatabaseProgId, &db) != plat::S_OK) return 2;
  if (db->Open(plat::Utf8ToUtf16(args.at(0)).c_str(), plat::TRUE) != plat::S_OK) return 3;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The first character is the kind and is cut off; the rest splits at the colon. For an
    // argument that starts "i610000:" the kind is 'i' and the id 610000.
    std::stringstream parts(args[i].substr(1));
    std::string id, code;
    std::getline(parts, id, ':');
    std::getline(parts, code, ':');
    CRecordRef ref;
    // Stays when the record itself cannot be fetched, so a lost album is told apart from an album
    // that lacks the field.
    std::string value = "<missing>";
    if (db->GetRecord(kAlbumRecordKind, PersonalHex(id), 0, ref.record.ReleaseAndGetAddressOf()) == plat::S_OK) {
      if (args[i][0] == 'i') {
        const int none = -123456789;
        const int number = ref.GetInt(PersonalHex(code), 0, none);
        value = number == none ? "<none>" : std::to_string(number);
      } else {
        ref.GetText(&value, PersonalHex(code), 0, "<none>");
      }
    }
    std::printf("%s\n", value.c_str());
  }
  return 0;
}

// Local time of a day and hour, as the user's calendar reads it.
std::time_t PersonalLocalTime(int year, int month, int day, int hour, int minute = 0) {
  // std::tm counts years from 1900 and months from 0.
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // -1 lets mktime find out whether daylight saving applies on that day. With 0 a summer time
  // could come out an hour off.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// A stored seconds field as the dump prints it (the accessor's signed int), as the time it holds.
std::time_t PersonalSeconds(const std::string& dumped) {
  return static_cast<std::time_t>(static_cast<std::uint32_t>(std::stoll(dumped)));
}

// A day as a packed date.
int PersonalPacked(int year, int month, int day) {
  return static_cast<int>(DateComboRules::TimeToPacked(PersonalLocalTime(year, month, day, 0)));
}

// The text a date box shows for a time: what the user types to enter that day.
std::string PersonalDayText(std::time_t time) {
  // Typing what the box itself would show keeps the tests independent of the order in which the
  // user's settings put day, month and year.
  return DateComboRules::TextForValue(DateComboRules::TimeToPacked(time), true, "", "");
}

// The process's default locale for the life of the object, the one before it afterwards.
class PersonalLocaleScope {
 public:
  explicit PersonalLocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
  ~PersonalLocaleScope() { QLocale::setDefault(saved_); }
  // A copy would put the old locale back when it is destroyed, while the original is still meant
  // to hold the new one.
  PersonalLocaleScope(const PersonalLocaleScope&) = delete;
  PersonalLocaleScope& operator=(const PersonalLocaleScope&) = delete;

 private:
  // A default-constructed QLocale takes the default in force. Members are initialised before the
  // constructor's body calls setDefault, so this holds the earlier locale.
  QLocale saved_;
};

// A record that hands every call to a real record and notes the codes written, in order.
class PersonalRecordingRecord final : public plat::ComObject<PersonalRecordingRecord, tarvik::ICatalogRecord> {
 public:
  explicit PersonalRecordingRecord(tarvik::ICatalogRecord* inner) : inner_(inner) {}
  // Filled by SetField alone. A field removed through DeleteField or brought in by CopyFrom leaves
  // no trace here.
  std::vector<plat::DWORD> written;

  plat::HRESULT SetField(plat::DWORD code, plat::LONG index, const plat::VARIANT* value) override {
    // Noted before the call is passed on, so an attempted write counts even if the real record
    // refuses it.
    written.push_back(code);
    return inner_->SetField(code, index, value);
  }
  plat::HRESULT GetField(plat::DWORD code, plat::LONG index, plat::VARIANT* out) override {
    return inner_->GetField(code, index, out);
  }
  plat::HRESULT DeleteField(plat::DWORD code, plat::LONG index) override { return inner_->DeleteField(code, index); }
  plat::HRESULT ListCodes(plat::ULONG capacity, plat::ULONG* count, plat::DWORD* codes) override {
    return inner_->ListCodes(capacity, count, codes);
  }
  plat::HRESULT SetPicture(const plat::WCHAR* name, plat::DWORD flags, const plat::BYTE* bytes,
                           plat::ULONG size) override {
    return inner_->SetPicture(name, flags, bytes, size);
  }
  plat::HRESULT GetPicture(const plat::WCHAR* name, plat::DWORD flags, plat::ULONG* size, plat::BYTE** bytes) override {
    return inner_->GetPicture(name, flags, size, bytes);
  }
  plat::HRESULT DeletePicture(const plat::WCHAR* name, plat::DWORD flags) override {
    return inner_->DeletePicture(name, flags);
  }
  plat::HRESULT Save() override { return inner_->Save(); }
  plat::HRESULT GetHeader(tarvik::RecordHeader* header) override { return inner_->GetHeader(header); }
  plat::HRESULT SetHeader(const tarvik::RecordHeader* header) override { return inner_->SetHeader(header); }
  plat::HRESULT CopyFrom(tarvik::ICatalogRecord* source, plat::DWORD flags) override {
    return inner_->CopyFrom(source, flags);
  }

 private:
  // Holds a reference, so the real record lives at least as long as the recorder.
  plat::ComPtr<tarvik::ICatalogRecord> inner_;
};

// A lookup provider that hands out a fixed list and counts the calls.
class PersonalListProvider : public ILookupValueProvider {
 public:
  int FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback*, int*, int*) override {
    ++calls;
    codes.push_back(code);
    for (const char* value : values) sink->AddValue(value, 0);
    return static_cast<int>(values.size());
  }
  std::vector<const char*> values;
  std::vector<plat::DWORD> codes;
  int calls = 0;
};

class PersonalPageTest : public apitest::PageCatalogTest {
 protected:
  // The sheet was given plain pointers to the database and the settings, so it has to go before
  // the base class takes its part down.
  void TearDown() override {
    Close();
    PageCatalogTest::TearDown();
  }

  // An album with a title and an artist (the general page asks for both) and the given fields.
  void Album(plat::DWORD id, std::vector<std::pair<plat::DWORD, std::string>> texts,
             const std::vector<std::pair<plat::DWORD, int>>& ints = {}) {
    // The title and artist are the same for every album, so a sheet over several of them has one
    // common value in these two boxes.
    texts.insert(texts.begin(), {{kFieldTitle, "Album"}, {kFieldArtist, "Artist"}});
    ASSERT_EQ(MakeAlbum(db_.Get(), {id, texts, ints, {}}), plat::S_OK);
  }

  // The sheet over the albums, shown and active; the personal page's tab chosen when `activate`.
  CPersonalPage* Open(const std::vector<plat::DWORD>& ids, plat::DWORD flags = 0, bool activate = true) {
    // Replaces the set before the sheet. A sheet left from an earlier call would still point at
    // the old set, so Close() has to come between two calls.
    set_ = std::make_unique<TestEditSet>();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the page.
    EXPECT_TRUE(set_->Open(db_.Get(), ids));
    return OpenSheet(flags, activate);
  }
  CPersonalPage* OpenSheet(plat::DWORD flags, bool activate) {
    // The sheet gets the addresses of params_ and set_, so both are kept as members of the fixture
    // and not as locals here.
    params_.database = db_.Get();
    params_.settings = settings_.get();
    params_.flags = flags;
    sheet_ = std::make_unique<CDiscPropSheet>(&params_, set_.get());
    EXPECT_TRUE(sheet_->CreateModeless());
    QWidget* window = sheet_->GetWidget();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    CPersonalPage* page = nullptr;
    // The page is found by its type, so its place among the tabs does not matter. Null comes back
    // when the sheet has no such page, which the callers check.
    for (int i = 0; i < sheet_->GetPageCount() && !page; ++i) page = dynamic_cast<CPersonalPage*>(sheet_->GetPage(i));
    // Without `activate` the page is returned but not yet made, which is the state the test of the
    // tab's mark needs.
    if (page && activate) {
      EXPECT_TRUE(sheet_->SetActivePage(page));
    }
    return page;
  }
  void Close() {
    // May run twice, as when a test closes its sheet itself and TearDown follows: the checks and
    // the resets leave the second call nothing to do. The sheet goes before the set it points to.
    if (sheet_ && sheet_->GetWidget()) sheet_->DestroyDialog();
    sheet_.reset();
    set_.reset();
  }

  QWidget* Window() const { return sheet_->GetWidget(); }
  template <class W = QWidget>
  W* Control(int id) const {
    return vlmtest::Control<W>(Window(), id);
  }
  QLineEdit* Edit(int id) const {
    // An id may belong to a combo box or to a plain edit; both come back as the edit the user
    // types into. The result is null when the control is missing or is of another kind.
    QWidget* c = Control(id);
    if (auto* combo = qobject_cast<QComboBox*>(c)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(c);
  }
  std::string Shown(int id) const { return Edit(id) ? Edit(id)->text().toStdString() : "<no box>"; }
  // The marker is told by its colour: the box's normal text is drawn in the colour the window uses
  // for disabled text.
  bool ShownGrey(int id) const {
    QLineEdit* edit = Edit(id);
    return edit && edit->palette().color(QPalette::Active, QPalette::Text) ==
                       Window()->palette().color(QPalette::Disabled, QPalette::Text);
  }
  // The index is the step itself, from 0 for no rating to 10; -1 means that no step is chosen.
  int RatingShown() const { return Control<QComboBox>(IDC_PERSONAL_RATING)->currentIndex(); }

  // Moves the rating box to a step with the keyboard, from wherever it stands.
  void ChooseRating(int step) {
    auto* rating = Control<QComboBox>(IDC_PERSONAL_RATING);
    rating->setFocus(Qt::TabFocusReason);
    // Home goes to step 0 from wherever the box stands, so `step` presses of Down end on that
    // step. Choosing the step already shown therefore passes through others first, and the page
    // has to judge by where the box ends up.
    QTest::keyClick(rating, Qt::Key_Home);
    for (int i = 0; i < step; ++i) QTest::keyClick(rating, Qt::Key_Down);
  }
  void PressOk() { ClickOn(Control<QPushButton>(plat::IDOK)); }
  // OK hides the window, but the sheet object stays until Close(). This must be asked before
  // Close(), which leaves no window to look at.
  bool Closed() const { return !Window()->isVisible(); }

  // Field values as another process reads them from the file: "i<id>:<code>" integers,
  // "t<id>:<code>" texts.
  std::vector<std::string> Dump(const std::vector<std::string>& fields) {
    std::vector<std::string> args{env_.path("catalog.tkb").string()};
    args.insert(args.end(), fields.begin(), fields.end());
    // Runs the child role defined at the top of the file; its output is one line per requested
    // field, in the order of the request.
    auto child = vlmtest::ChildProcess::SpawnRole("personal_dump", args);
    EXPECT_EQ(child.Wait(), 0) << child.output();
    return DumpLines(child.output(), false);
  }
  static std::string Int(plat::DWORD id, plat::DWORD code) { return "i" + Key(id, code); }
  static std::string Txt(plat::DWORD id, plat::DWORD code) { return "t" + Key(id, code); }
  static std::string Key(plat::DWORD id, plat::DWORD code) {
    char text[32];
    // The id is printed without leading zeros and the code with eight digits, both in hexadecimal,
    // as the child's PersonalHex reads them.
    std::snprintf(text, sizeof text, "%X:%08X", static_cast<unsigned>(id), static_cast<unsigned>(code));
    return text;
  }

  std::unique_ptr<TestEditSet> set_;
  DiscSheetParams params_;
  // Declared last, so it is destroyed before the set and the parameters it points to.
  std::unique_ptr<CDiscPropSheet> sheet_;
};

constexpr plat::DWORD kPersonalAlbum = 0x610000;

// Runs one album through the whole way: stored values to boxes, keys and clicks to the page, OK to
// the file, and the file to another process. The genre is the one value checked that is not
// touched, so it must come back as it was.
TEST_F(PersonalPageTest, OneAlbumShowsItsValuesAndKeysAndClicksReachTheFileAsAnotherProcessReadsIt) {
  const std::time_t rated = PersonalLocalTime(2024, 3, 5, 20, 15);
  Album(kPersonalAlbum,
        {{kFieldGenre, "Jazz"}, {kFieldStore, "Harbour Records"}, {kFieldLocation, "Shelf B"},
         {kFieldCatalogNumber, "JAZZ-0007"}},
        {{kFieldPrice, 1234},
         {kFieldOrigPrice, 1999},
         {kFieldRating, 95},
         {kFieldRatingDate, static_cast<int>(rated)}});
  CPersonalPage* page = Open({kPersonalAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetWidget()->isWindow());
  // Prices are stored in hundredths: 1234 shows as 12.34, and the 12.5 typed further down is
  // stored as 1250.
  EXPECT_EQ(Shown(IDC_PERSONAL_PRICE), "12.34");
  EXPECT_EQ(Shown(IDC_PERSONAL_ORIGPRICE), "19.99");
  // The field holds one less than the box shows. An absent field or 0 means one copy, and the 3
  // shown at the end is stored as 2.
  EXPECT_EQ(Shown(IDC_PERSONAL_QUANTITY), "1") << "no quantity stored: one copy";
  EXPECT_EQ(Shown(IDC_PERSONAL_GENRE), "Jazz");
  EXPECT_EQ(Shown(IDC_PERSONAL_STORE), "Harbour Records");
  EXPECT_EQ(Shown(IDC_PERSONAL_NUMBER), "JAZZ-0007");
  // A step is ten points, and a half step goes up: 95 shows as 10, and 5 would show as 1.
  EXPECT_EQ(RatingShown(), 10) << "95 shows as ten steps";
  char day[64] = {};
  vlmimg::FormatTimeAsDate(rated, day, sizeof day);
  // The expected text is put together from the same resource and date format as the page's, so it
  // holds under any language or date setting.
  EXPECT_EQ(Control<QLabel>(IDC_PERSONAL_RATING_DATE)->text().toStdString(),
            plat::FormatPlaceholders(plat::LoadString(IDS_RATED_ON), day));
  EXPECT_FALSE(ShownGrey(IDC_PERSONAL_PRICE));
  EXPECT_TRUE(page->HasContent());

  Retype(Edit(IDC_PERSONAL_PRICE), "12.5");
  Retype(Edit(IDC_PERSONAL_ORIGPRICE), "");
  Retype(Edit(IDC_PERSONAL_QUANTITY), "2");
  // The spin's upper arrow: one copy more.
  QList<QToolButton*> arrows = Control(IDC_PERSONAL_QUANTITY_SPIN)->findChildren<QToolButton*>();
  // The spin has two buttons; the first one counts up.
  ASSERT_EQ(arrows.size(), 2);
  ClickOn(arrows[0]);
  EXPECT_EQ(Shown(IDC_PERSONAL_QUANTITY), "3");
  // The arrow keys in the box step it too, never below none.
  for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Down}) QTest::keyClick(Edit(IDC_PERSONAL_QUANTITY), key);
  EXPECT_EQ(Shown(IDC_PERSONAL_QUANTITY), "2");
  Retype(Edit(IDC_PERSONAL_QUANTITY), "0");
  QTest::keyClick(Edit(IDC_PERSONAL_QUANTITY), Qt::Key_Down);
  EXPECT_EQ(Shown(IDC_PERSONAL_QUANTITY), "0");
  // Brings the box from 0 back up to 3, the value that the stored 2 below stands for.
  for (int i = 0; i < 3; ++i) ClickOn(arrows[0]);
  EXPECT_EQ(Shown(IDC_PERSONAL_QUANTITY), "3");
  Retype(Edit(IDC_PERSONAL_STORE), "Corner Shop");
  Retype(Edit(IDC_PERSONAL_LOCATION), "Attic");
  Retype(Edit(IDC_PERSONAL_BORROWER), "Nina Alder");
  const std::time_t lent = PersonalLocalTime(2025, 2, 14, 0);
  Retype(Edit(IDC_PERSONAL_LENT_OUT), QString::fromStdString(PersonalDayText(lent)));
  ChooseRating(9);
  // The clock is read after the rating was chosen and before OK, so a date set on pressing OK
  // cannot be earlier. Both may fall into the same second, hence "greater or equal" below.
  const std::time_t before = std::time(nullptr);
  PressOk();
  ASSERT_TRUE(Closed());

  const auto stored = Dump({Int(kPersonalAlbum, kFieldPrice), Int(kPersonalAlbum, kFieldOrigPrice),
                            Int(kPersonalAlbum, kFieldQuantity), Txt(kPersonalAlbum, kFieldStore),
                            Txt(kPersonalAlbum, kFieldLocation), Txt(kPersonalAlbum, kFieldBorrower),
                            Int(kPersonalAlbum, kFieldLentOut), Int(kPersonalAlbum, kFieldRating),
                            Int(kPersonalAlbum, kFieldRatingDate), Txt(kPersonalAlbum, kFieldGenre)});
  ASSERT_EQ(stored.size(), 10u);
  EXPECT_EQ(stored[0], "1250") << "12.5 is twelve and a half";
  EXPECT_EQ(stored[1], "0") << "an emptied price is nothing paid";
  EXPECT_EQ(stored[2], "2") << "three copies are stored as 2";
  EXPECT_EQ(stored[3], "Corner Shop");
  EXPECT_EQ(stored[4], "Attic");
  EXPECT_EQ(stored[5], "Nina Alder");
  EXPECT_EQ(stored[6], std::to_string(DateComboRules::TimeToPacked(lent)));
  EXPECT_EQ(stored[7], "90");
  EXPECT_GE(std::stoll(stored[8]), before) << "the rating's date is the time of the change";
  EXPECT_EQ(stored[9], "Jazz");
}

// Each kind of box starts with either differing or common values and is then retyped, except the
// original price and the condition. Those two show that an untouched box writes nothing, whether
// it showed a common value or the marker.
TEST_F(PersonalPageTest, SeveralAlbumsThatDifferShowTheGreyMarkerAndWriteOnlyWhatTheUserChanged) {
  const plat::DWORD ids[] = {0x620000, 0x630000, 0x640000};
  const std::time_t morning = PersonalLocalTime(2023, 11, 2, 9, 30);
  // The same day as `morning` at another hour. These two dates alone would show as one day; the
  // third album's date is what brings up the marker.
  const std::time_t evening = PersonalLocalTime(2023, 11, 2, 21, 45);
  Album(ids[0], {{kFieldStore, "Market"}, {kFieldLocation, "Shelf A"}, {kFieldCondition, "Mint"}},
        {{kFieldPrice, 1000}, {kFieldOrigPrice, 500}, {kFieldQuantity, 0}, {kFieldRating, 40},
         {kFieldDateAdded, static_cast<int>(morning)}});
  Album(ids[1], {{kFieldStore, "Online"}, {kFieldLocation, "Shelf A"}, {kFieldCondition, "Good"}},
        {{kFieldPrice, 2000}, {kFieldOrigPrice, 500}, {kFieldQuantity, 4}, {kFieldRating, 60},
         {kFieldDateAdded, static_cast<int>(evening)}});
  Album(ids[2], {{kFieldStore, "Market"}, {kFieldLocation, "Shelf A"}, {kFieldCondition, "Fair"}},
        {{kFieldPrice, 2000}, {kFieldOrigPrice, 500}, {kFieldRating, 80},
         {kFieldDateAdded, static_cast<int>(PersonalLocalTime(2024, 1, 7, 12))}});
  CPersonalPage* page = Open({ids[0], ids[1], ids[2]});
  ASSERT_NE(page, nullptr);
  // The marker's text comes from the resources, so the comparison holds in any language.
  const std::string marker = plat::LoadString(IDS_VALUES_DIFFER);
  for (int id : {IDC_PERSONAL_PRICE, IDC_PERSONAL_QUANTITY, IDC_PERSONAL_STORE, IDC_PERSONAL_CONDITION}) {
    EXPECT_EQ(Shown(id), marker) << id;
    EXPECT_TRUE(ShownGrey(id)) << id;
  }
  EXPECT_EQ(Shown(IDC_PERSONAL_ORIGPRICE), "5.00");
  EXPECT_FALSE(ShownGrey(IDC_PERSONAL_ORIGPRICE));
  EXPECT_EQ(Shown(IDC_PERSONAL_LOCATION), "Shelf A");
  EXPECT_EQ(Shown(IDC_PERSONAL_DATE_ADDED), marker) << "the third album was added on another day";
  EXPECT_EQ(RatingShown(), -1) << "ratings that differ choose no step";

  Retype(Edit(IDC_PERSONAL_PRICE), "15");
  Retype(Edit(IDC_PERSONAL_QUANTITY), "2");
  EXPECT_FALSE(ShownGrey(IDC_PERSONAL_PRICE)) << "typed text is no marker";
  Retype(Edit(IDC_PERSONAL_STORE), "Flea Market");
  Retype(Edit(IDC_PERSONAL_LOCATION), "Box 7");
  const std::time_t added = PersonalLocalTime(2025, 1, 10, 0);
  Retype(Edit(IDC_PERSONAL_DATE_ADDED), QString::fromStdString(PersonalDayText(added)));
  ChooseRating(5);
  const std::time_t before = std::time(nullptr);
  PressOk();
  ASSERT_TRUE(Closed());

  std::vector<std::string> fields;
  // Nine fields for each album. Their order here is what the indexes v[0] to v[8] below rely on.
  for (plat::DWORD id : ids)
    for (const std::string& field :
         {Int(id, kFieldPrice), Int(id, kFieldOrigPrice), Int(id, kFieldQuantity), Txt(id, kFieldStore),
          Txt(id, kFieldLocation), Int(id, kFieldRating), Int(id, kFieldRatingDate), Int(id, kFieldDateAdded),
          Txt(id, kFieldCondition)})
      fields.push_back(field);
  const auto stored = Dump(fields);
  ASSERT_EQ(stored.size(), 27u);
  const char* conditions[] = {"Mint", "Good", "Fair"};
  for (int r = 0; r < 3; ++r) {
    // The fields of album r start at 9r, so v[5] of the third album is stored[23].
    const std::string* v = &stored[static_cast<size_t>(r) * 9];
    EXPECT_EQ(v[0], "1500") << r;
    EXPECT_EQ(v[1], "500") << r;
    // The 2 copies typed are stored as 1, also in the third album, which had no quantity before.
    EXPECT_EQ(v[2], "1") << r;
    EXPECT_EQ(v[3], "Flea Market") << r;
    EXPECT_EQ(v[4], "Box 7") << r;
    EXPECT_EQ(v[5], "50") << r;
    EXPECT_GE(std::stoll(v[6]), before) << r;
    // Compared by day, since the page takes a day from the box and the test does not fix the hour
    // that is stored with it.
    EXPECT_FALSE(IsDifferentDay(std::stoll(v[7]), added)) << r << ": added on the typed day";
    EXPECT_EQ(v[8], conditions[r]) << r << ": a condition left as the marker stays each album's own";
  }
}

// Opens two albums, presses OK without touching anything and reads both dates back. A page that
// wrote the shown day into the records would lose the time of day, or give both albums the same
// one.
TEST_F(PersonalPageTest, DatesAddedAreComparedByCalendarDayAndAnUntouchedDayWritesNothing) {
  struct Case {
    const char* what;
    std::time_t first;
    // 0 stands for an album without the field: nothing is stored for it, and after OK it must
    // still have none.
    std::time_t second;
    bool sameDay;
  } cases[] = {
      {"one day, morning and night", PersonalLocalTime(2022, 6, 1, 0, 5), PersonalLocalTime(2022, 6, 1, 23, 50), true},
      {"the same time", PersonalLocalTime(2021, 4, 4, 12), PersonalLocalTime(2021, 4, 4, 12), true},
      {"the next day", PersonalLocalTime(2022, 6, 1, 23, 50), PersonalLocalTime(2022, 6, 2, 0, 5), false},
      {"the same day a year later", PersonalLocalTime(2021, 6, 1, 10), PersonalLocalTime(2022, 6, 1, 10), false},
      {"one without a date", PersonalLocalTime(2022, 6, 1, 10), 0, false},
      {"one day past 2038", PersonalLocalTime(2040, 3, 1, 8), PersonalLocalTime(2040, 3, 1, 22), true},
  };
  const std::string marker = plat::LoadString(IDS_VALUES_DIFFER);
  plat::DWORD id = 0x650000;
  for (const Case& c : cases) {
    // The id moves on before each use, so the first case has 0x660000 and 0x670000. The albums of
    // earlier cases stay in the catalog, and new ids keep the cases apart.
    const plat::DWORD a = id += 0x10000;
    const plat::DWORD b = id += 0x10000;
    // The time in 2040 does not fit a signed int and is stored as a negative number;
    // PersonalSeconds turns it back for the comparison.
    Album(a, {}, {{kFieldDateAdded, static_cast<int>(c.first)}});
    Album(b, {}, c.second ? std::vector<std::pair<plat::DWORD, int>>{{kFieldDateAdded, static_cast<int>(c.second)}}
                          : std::vector<std::pair<plat::DWORD, int>>{});
    ASSERT_NE(Open({a, b}), nullptr) << c.what;
    EXPECT_EQ(Shown(IDC_PERSONAL_DATE_ADDED), c.sameDay ? PersonalDayText(c.first) : marker) << c.what;
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    Close();
    const auto stored = Dump({Int(a, kFieldDateAdded), Int(b, kFieldDateAdded)});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(PersonalSeconds(stored[0]), c.first) << c.what << ": the time of day is kept";
    if (c.second) {
      EXPECT_EQ(PersonalSeconds(stored[1]), c.second) << c.what;
    } else {
      EXPECT_EQ(stored[1], "<none>") << c.what;
    }
  }
}

// The field holds seconds since 1970 in 32 bits, read as unsigned, which run out on 7 February
// 2106. So 15 January 2106 still fits, 1 March 2107 does not, and 1950 would be a negative time. A
// date that does not fit has to be refused as a whole and not stored as some other day.
TEST_F(PersonalPageTest, DatesPast2038KeepTheirDayAndADateTheFieldCannotHoldIsRefused) {
  struct Case {
    const char* what;
    int year, month, day;
    bool kept;
  } cases[] = {
      {"1999", 1999, 5, 5, true},
      {"2037", 2037, 6, 1, true},
      {"2038, past bit 31", 2038, 3, 1, true},
      {"2040", 2040, 3, 1, true},
      {"2106, the field's last year", 2106, 1, 15, true},
      {"2107, past the field's end", 2107, 3, 1, false},
      {"1950, before the field's start", 1950, 3, 1, false},
  };
  const plat::DWORD id = 0x730000;
  // A date unlike any typed one, so the refused cases can show that it is still there.
  const std::time_t before = PersonalLocalTime(2001, 1, 2, 10);
  for (const Case& c : cases) {
    // The rating's date past 2038 shows its own day as well.
    const std::time_t rated = PersonalLocalTime(c.year, c.month, c.day, 12);
    Album(id, {}, {{kFieldDateAdded, static_cast<int>(before)}, {kFieldRating, 50},
                   {kFieldRatingDate, static_cast<int>(static_cast<std::uint32_t>(rated))}});
    const std::time_t typed = PersonalLocalTime(c.year, c.month, c.day, 0);
    // Answers every message box with OK and keeps its text, so a refusal does not leave the test
    // waiting for a person.
    vlmtest::RecordingResponder boxes(plat::IDOK);
    ASSERT_NE(Open({id}), nullptr) << c.what;
    // For the refused years the rating's date was itself cut to 32 bits when it was stored, so its
    // label is compared for the others alone.
    if (c.kept) {
      char day[64] = {};
      vlmimg::FormatTimeAsDate(rated, day, sizeof day);
      EXPECT_EQ(Control<QLabel>(IDC_PERSONAL_RATING_DATE)->text().toStdString(),
                plat::FormatPlaceholders(plat::LoadString(IDS_RATED_ON), day))
          << c.what;
    }
    // Typed with all four digits of the year, in the user's order of day, month and year.
    std::string picture = vlmimg::ShortDatePicture();
    // With a two-digit year 2106 and 2006 would be typed alike, so "yy" is widened to "yyyy".
    if (picture.find("yyyy") == std::string::npos) picture.replace(picture.find("yy"), 2, "yyyy");
    std::string text;
    ASSERT_TRUE(vlmimg::FormatDatePicture(picture, c.day, c.month, c.year, text)) << c.what;
    Retype(Edit(IDC_PERSONAL_DATE_ADDED), QString::fromStdString(text));
    PressOk();
    if (c.kept) {
      EXPECT_TRUE(boxes.requests.empty()) << c.what << ": " << (boxes.requests.empty() ? "" : boxes.requests[0].text);
      ASSERT_TRUE(Closed()) << c.what;
      Close();
      const auto stored = Dump({Int(id, kFieldDateAdded)});
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(PersonalSeconds(stored[0]), typed) << c.what;
      // Opened a second time to see that the day also survives the way back from the file to the
      // box.
      ASSERT_NE(Open({id}), nullptr) << c.what;
      EXPECT_EQ(Shown(IDC_PERSONAL_DATE_ADDED), PersonalDayText(typed)) << c.what << ": reopened";
    } else {
      ASSERT_EQ(boxes.requests.size(), 1u) << c.what;
      EXPECT_EQ(boxes.requests[0].text, plat::LoadString(IDS_DATE_OUTSIDE_SECONDS)) << c.what;
      EXPECT_FALSE(Closed()) << c.what << ": the page stays";
      EXPECT_EQ(Shown(IDC_PERSONAL_DATE_ADDED), PersonalDayText(typed)) << c.what << ": the typed day stays";
      // The box still holds the refused date, so OK would be turned down again; Cancel is the way
      // out that writes nothing.
      sheet_->PressButton(plat::PSBTN_CANCEL);
      Close();
      const auto stored = Dump({Int(id, kFieldDateAdded)});
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(PersonalSeconds(stored[0]), before) << c.what << ": nothing written";
    }
    Close();
    // Every case uses the same id, so the album is removed before the next case makes it anew.
    ASSERT_EQ(db_->DeleteRecord(kAlbumRecordKind, id), plat::S_OK);
  }
}

// Each case spoils one box and presses OK. 99999999 is refused for its size: it makes 9999999900
// hundredths, more than the 2147483647 an int holds. The marker's text is no quantity when a
// single album is open, since there are no differing values for it to stand for.
TEST_F(PersonalPageTest, ABadPriceOrQuantityShowsItsMessageKeepsTheSheetOpenAndWritesNothing) {
  struct Case {
    const char* what;
    int box;
    const char* typed;
    plat::UINT message;
    bool several;
  } cases[] = {
      {"a negative price", IDC_PERSONAL_PRICE, "-1", IDS_PRICE_INVALID, false},
      {"an exponent", IDC_PERSONAL_PRICE, "1e9", IDS_PRICE_INVALID, false},
      {"a third decimal", IDC_PERSONAL_ORIGPRICE, "12.345", IDS_PRICE_INVALID, false},
      {"letters", IDC_PERSONAL_PRICE, "abc", IDS_PRICE_INVALID, false},
      {"grouped digits", IDC_PERSONAL_ORIGPRICE, "1,234.5", IDS_PRICE_INVALID, false},
      {"a comma under an English locale", IDC_PERSONAL_PRICE, "12,50", IDS_PRICE_INVALID, false},
      {"more than the field holds", IDC_PERSONAL_PRICE, "99999999", IDS_PRICE_INVALID, false},
      {"an empty quantity", IDC_PERSONAL_QUANTITY, "", IDS_QUANTITY_INVALID, false},
      {"a negative quantity", IDC_PERSONAL_QUANTITY, "-1", IDS_QUANTITY_INVALID, false},
      {"a quantity over the spin's range", IDC_PERSONAL_QUANTITY, "32768", IDS_QUANTITY_INVALID, false},
      {"a fraction of a copy", IDC_PERSONAL_QUANTITY, "1.5", IDS_QUANTITY_INVALID, false},
      {"the marker for one album", IDC_PERSONAL_QUANTITY, "(various)", IDS_QUANTITY_INVALID, false},
      {"letters for several albums", IDC_PERSONAL_QUANTITY, "two", IDS_QUANTITY_INVALID, true},
  };
  // The locale is fixed because "12,50" is a proper price where the comma is the decimal sign, as
  // the next test shows.
  PersonalLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  const plat::DWORD first = 0x700000;
  const plat::DWORD second = 0x710000;
  Album(first, {{kFieldStore, "Kept"}}, {{kFieldPrice, 700}, {kFieldOrigPrice, 900}, {kFieldQuantity, 1}});
  // The quantities of the two albums differ, so the case with several albums starts from the
  // marker in the quantity box.
  Album(second, {{kFieldStore, "Kept"}}, {{kFieldPrice, 800}, {kFieldOrigPrice, 900}, {kFieldQuantity, 3}});
  for (const Case& c : cases) {
    vlmtest::RecordingResponder boxes(plat::IDOK);
    ASSERT_NE(c.several ? Open({first, second}) : Open({first}), nullptr) << c.what;
    // A valid change made along with the bad one. If the page wrote box by box before it had
    // checked them all, "Changed" would reach the file; the values read at the end expect "Kept".
    Retype(Edit(IDC_PERSONAL_STORE), "Changed");
    Retype(Edit(c.box), QString::fromUtf8(c.typed));
    PressOk();
    ASSERT_EQ(boxes.requests.size(), 1u) << c.what;
    EXPECT_EQ(boxes.requests[0].text, plat::LoadString(c.message)) << c.what;
    EXPECT_FALSE(Closed()) << c.what << ": the page stays";
    EXPECT_EQ(QApplication::focusWidget(), Edit(c.box)) << c.what << ": on the box to correct";
    EXPECT_EQ(Shown(c.box), c.typed) << c.what << ": the typed text is kept";
    sheet_->PressButton(plat::PSBTN_CANCEL);
    Close();
  }
  // One look at the file after all cases is enough, because none of them may have written
  // anything. The same two albums serve throughout for that reason.
  const auto stored = Dump({Int(first, kFieldPrice), Int(first, kFieldOrigPrice), Int(first, kFieldQuantity),
                            Txt(first, kFieldStore), Int(second, kFieldQuantity)});
  EXPECT_EQ(stored, (std::vector<std::string>{"700", "900", "1", "Kept", "3"}));
}

// Under a German locale the comma is the decimal sign, yet the point is taken as well. "0,05"
// gives 5 hundredths and "7" gives 700, so a price without decimals is whole units.
TEST_F(PersonalPageTest, UnderACommaLocaleAPriceTakesTheCommaAsWellAsThePoint) {
  struct Case {
    const char* typed;
    const char* stored;
  } cases[] = {{"12,50", "1250"}, {"12.5", "1250"}, {"0,05", "5"}, {"7", "700"}};
  PersonalLocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  // 100 is none of the expected results, so the first case cannot pass on the value that was there
  // before.
  Album(kPersonalAlbum, {}, {{kFieldPrice, 100}});
  for (const Case& c : cases) {
    vlmtest::RecordingResponder boxes(plat::IDOK);
    ASSERT_NE(Open({kPersonalAlbum}), nullptr);
    Retype(Edit(IDC_PERSONAL_PRICE), c.typed);
    PressOk();
    EXPECT_TRUE(boxes.requests.empty()) << c.typed;
    ASSERT_TRUE(Closed()) << c.typed;
    Close();
    EXPECT_EQ(Dump({Int(kPersonalAlbum, kFieldPrice)}), std::vector<std::string>{c.stored}) << c.typed;
  }
}

// The rating is stored finer than it is shown. Choosing step ten again on a stored 95 must leave
// 95 and its date alone and not round it to 100; another step writes ten points per step, so 7
// changed to 6 stores 60.
TEST_F(PersonalPageTest, TheRatingShowsItsStepAndOnlyAnotherStepWritesItsDateBeforeTheRating) {
  struct Case {
    const char* what;
    int stored;
    int shown;
    int chosen;  // -1: leave it, else choose this step (the same one again too)
    std::string rating;
    // Either the exact number expected in the file, or "now" for a time not before OK was pressed.
    // Clearing the rating sets its date to 0.
    std::string date;
  } cases[] = {
      {"95 is ten steps, chosen again", 95, 10, 10, "95", "1000"},
      {"5 is one step, chosen again", 5, 1, 1, "5", "1000"},
      {"100 left alone", 100, 10, -1, "100", "1000"},
      {"cleared", 70, 7, 0, "0", "0"},
      {"one step down", 70, 7, 6, "60", "now"},
  };
  const plat::DWORD id = 0x720000;
  for (const Case& c : cases) {
    // 1000 is a date long past, so any new date the page writes is easily told from it.
    Album(id, {}, {{kFieldRating, c.stored}, {kFieldRatingDate, 1000}});
    // The record is read and written through a recorder, to see the order of the writes.
    set_ = std::make_unique<TestEditSet>();
    // The set is put together by hand because Open() would fetch the plain record from the
    // database, and the writes could not be watched.
    auto ref = std::make_unique<CRecordRef>();
    ref->id = id;
    plat::ComPtr<tarvik::ICatalogRecord> real;
    ASSERT_EQ(db_->GetRecord(kAlbumRecordKind, id, 0, real.ReleaseAndGetAddressOf()), plat::S_OK);
    auto recorder = PersonalRecordingRecord::Make(real.Get());
    ref->record = recorder;
    // release() hands the reference over to the set, so the unique_ptr does not free it as well.
    CRecordRef* refs[] = {ref.release()};
    set_->Init(1, refs, 0, nullptr);
    set_->SetDatabase(db_.Get());
    // OpenSheet and not Open, which would replace the set prepared here.
    ASSERT_NE(OpenSheet(0, true), nullptr) << c.what;
    EXPECT_EQ(RatingShown(), c.shown) << c.what;
    if (c.chosen >= 0) ChooseRating(c.chosen);
    // Drops whatever was written while the sheet opened and the step was chosen, so the list holds
    // the writes of OK alone.
    recorder->written.clear();
    const std::time_t before = std::time(nullptr);
    PressOk();
    ASSERT_TRUE(Closed()) << c.what;
    const std::vector<plat::DWORD> written = recorder->written;
    Close();
    const auto stored = Dump({Int(id, kFieldRating), Int(id, kFieldRatingDate)});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], c.rating) << c.what;
    if (c.date == "now") {
      EXPECT_GE(std::stoll(stored[1]), before) << c.what;
    } else {
      EXPECT_EQ(stored[1], c.date) << c.what;
    }
    const auto dateAt = std::find(written.begin(), written.end(), kFieldRatingDate);
    const auto ratingAt = std::find(written.begin(), written.end(), kFieldRating);
    // The rating is the same as before, whether it was left alone or chosen again, so neither of
    // the two fields may have been written.
    if (c.rating == std::to_string(c.stored)) {
      EXPECT_EQ(ratingAt, written.end()) << c.what << ": nothing written";
      EXPECT_EQ(dateAt, written.end()) << c.what << ": nothing written";
    } else {
      ASSERT_NE(ratingAt, written.end()) << c.what;
      // This covers a missing date too: dateAt would then be the end of the list, which does not
      // lie before the rating's place.
      EXPECT_LT(dateAt, ratingAt) << c.what << ": the date goes first";
    }
    ASSERT_EQ(db_->DeleteRecord(kAlbumRecordKind, id), plat::S_OK);
  }
}

TEST_F(PersonalPageTest, TheNumberingCommandIsOfferedForOneAlbumOrTheDiscsOfOneSetOnly) {
  // One title and artist for all: a sheet that treats its albums as a set refuses the marker there.
  Album(0x730000, {{kFieldFormat, "CD"}}, {{kFieldDiscsInSet, 2}});
  Album(0x740000, {{kFieldFormat, "CD"}}, {{kFieldDiscsInSet, 2}});
  // Another number of discs in the set keeps this album from forming a set with the first, so the
  // command is offered for the two only when the sheet's flag says they belong together.
  Album(0x750000, {{kFieldFormat, "CD"}}, {{kFieldDiscsInSet, 3}});
  struct Case {
    const char* what;
    std::vector<plat::DWORD> ids;
    plat::DWORD flags;
    bool offered;
  } cases[] = {
      {"one album", {0x730000}, 0, true},
      {"two discs of one set", {0x730000, 0x740000}, 0, true},
      {"two albums", {0x730000, 0x750000}, 0, false},
      {"two albums the sheet treats as a set", {0x730000, 0x750000}, kDiscSheetVolumesPage, true},
  };
  for (const Case& c : cases) {
    CPersonalPage* page = Open(c.ids, c.flags);
    ASSERT_NE(page, nullptr) << c.what;
    EXPECT_EQ(page->NumberingOffered(), c.offered) << c.what;
    // The real menu, opened by a click on its button.
    bool enabled = !c.offered;
    // `enabled` starts with the wrong answer, so a menu that did not open or lacks the command
    // fails the check. `seen` tells these failures from a command in the wrong state.
    bool seen = false;
    // Set before the click, so the look into the menu takes place while it is open, even if the
    // click does not return until the menu has closed.
    QTimer::singleShot(100, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
          // The command is known by the id in its data, whatever its text or place in the menu.
          if (action->data().toUInt() != ID_ASSIGN_CATALOG_NUMBER) continue;
          seen = true;
          enabled = action->isEnabled();
        }
        menu->close();
      }
    });
    ClickOn(Control(IDC_PERSONAL_NUMBERING));
    vlmtest::PumpUntil([&] { return QApplication::activePopupWidget() == nullptr; });
    EXPECT_TRUE(seen) << c.what;
    EXPECT_EQ(enabled, c.offered) << c.what;
    Close();
  }
}

TEST_F(PersonalPageTest, TheNumberingCommandFillsTheNextFreeNumberOrLeavesTheBoxWhenThereIsNone) {
  settings_->SetSettingInt(kNumberingSection, kAutoNumberStyleKey, 1);
  settings_->SetSettingInt(kNumberingSection, kAutoNumberWidthKey, 4);
  Album(0x760000, {{kFieldCategory, "Rock"}, {kFieldCatalogNumber, "Rock-0001"}});
  // 1 and 42 are taken in the category Rock, so the lowest free number is 2 and not 43. With a
  // width of 4 it is written 0002.
  Album(0x770000, {{kFieldCategory, "Rock"}});
  Album(0x780000, {{kFieldCategory, "Rock"}, {kFieldCatalogNumber, "Rock-0042"}});
  struct Case {
    const char* what;
    plat::DWORD id;
    const char* typed;  // into the box before the command
    std::string shown;
  } cases[] = {
      {"an album without a number gets the lowest free one", 0x770000, nullptr,
       FormatCatalogNumber(CatalogNumberPrefix(1, "Rock", "", ""), 2, 4)},
      {"an album that has a number keeps the box as it is", 0x780000, "typed", "typed"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Open({c.id}), nullptr) << c.what;
    if (c.typed) Retype(Edit(IDC_PERSONAL_NUMBER), c.typed);
    // Puts the focus elsewhere first, so finding it in the number box afterwards shows that the
    // command moved it there.
    Control(IDC_PERSONAL_PRICE)->setFocus();
    // The command chosen in the real menu with the keyboard.
    QTimer::singleShot(100, [] {
      if (QWidget* menu = QApplication::activePopupWidget()) {
        // Down goes to the first entry of the menu and Return runs it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
      }
    });
    ClickOn(Control(IDC_PERSONAL_NUMBERING));
    vlmtest::PumpUntil([&] { return QApplication::activePopupWidget() == nullptr; });
    EXPECT_EQ(Shown(IDC_PERSONAL_NUMBER), c.shown) << c.what;
    // The box takes the focus back once the closed popup has handed it on.
    vlmtest::PumpUntil([&] { return QApplication::focusWidget() == Edit(IDC_PERSONAL_NUMBER); });
    EXPECT_EQ(QApplication::focusWidget(), Edit(IDC_PERSONAL_NUMBER)) << c.what;
    // Cancel throws the filled number away, which lets the check after the loop see that the
    // command itself stored nothing.
    sheet_->PressButton(plat::PSBTN_CANCEL);
    Close();
  }
  EXPECT_EQ(Dump({Txt(0x770000, kFieldCatalogNumber)}), std::vector<std::string>{"<none>"})
      << "the number is the page's until OK";
}

// A stored field is not content by itself. A price or rating of 0 counts for nothing, and neither
// does a quantity of 0, which means one copy; a quantity of 1 is two copies and does count. The
// answer is asked for twice, from the records and from the boxes, and the two must agree.
TEST_F(PersonalPageTest, TheTabIsMarkedFromTheRecordsBeforeThePageIsMade) {
  struct Case {
    const char* what;
    std::vector<std::pair<plat::DWORD, std::string>> texts;
    std::vector<std::pair<plat::DWORD, int>> ints;
    bool content;
  } cases[] = {
      {"nothing of its own", {}, {}, false},
      {"one copy and no price", {}, {{kFieldQuantity, 0}, {kFieldPrice, 0}, {kFieldRating, 0}}, false},
      {"a location", {{kFieldLocation, "Shelf C"}}, {}, true},
      {"a condition", {{kFieldCondition, "Mint"}}, {}, true},
      {"two copies", {}, {{kFieldQuantity, 1}}, true},
      {"a price", {}, {{kFieldPrice, 1}}, true},
      {"a rating", {}, {{kFieldRating, 10}}, true},
      {"lent out", {}, {{kFieldLentOut, PersonalPacked(2025, 2, 14)}}, true},
  };
  plat::DWORD id = 0x790000;
  for (const Case& c : cases) {
    Album(id += 0x10000, c.texts, c.ints);
    // The last argument leaves another tab in front, so the page exists but has no controls yet.
    CPersonalPage* page = Open({id}, 0, false);
    ASSERT_NE(page, nullptr) << c.what;
    ASSERT_FALSE(page->IsCreated()) << c.what;
    EXPECT_EQ(page->HasContent() != plat::FALSE, c.content) << c.what;
    // Once made, the page answers from what it shows: the same.
    ASSERT_TRUE(sheet_->SetActivePage(page)) << c.what;
    EXPECT_EQ(page->HasContent() != plat::FALSE, c.content) << c.what << " (shown)";
    Close();
  }
}

// Asking for the mark reads the date box while the user is still in it. If that committed the
// date, the box would be rewritten in its own form and the user's text would change under the
// cursor.
TEST_F(PersonalPageTest, MarkingTheTabLeavesADateBeingTypedAsItIs) {
  Album(kPersonalAlbum, {});
  CPersonalPage* page = Open({kPersonalAlbum});
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->HasContent());
  // The user types the day without the leading zeros the box shows once the date is committed.
  const std::string shown = PersonalDayText(PersonalLocalTime(2020, 3, 5, 0));
  std::string typed;
  // Drops each '0' that does not follow a digit: "03/05/2020" becomes "3/5/2020", while the zeros
  // inside the year stay.
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (!(shown[i] == '0' && (i == 0 || !std::isdigit(static_cast<unsigned char>(shown[i - 1]))))) typed += shown[i];
  // Guards the test itself: without a leading zero to drop, a rewritten box could not be told from
  // an untouched one.
  ASSERT_NE(typed, shown);
  // The shortened text must be a date the box would accept; otherwise it might stay unchanged
  // merely because it could not be committed.
  ASSERT_TRUE(DateComboRules::CommitValue(typed, kDateFullDate, "", "").has_value()) << typed;
  Retype(Edit(IDC_PERSONAL_LENT_OUT), QString::fromStdString(typed));
  EXPECT_TRUE(page->HasContent()) << "the typed date counts";
  EXPECT_EQ(Shown(IDC_PERSONAL_LENT_OUT), typed) << "the text being typed is left alone";
}

TEST_F(PersonalPageTest, BothGenreBoxesListTheUserGenresWhenTheyFirstDropDown) {
  // The user's genres are one setting with a line for each.
  settings_->SetSettingString(kLookupListSection, "user_genres", "Blues\nJazz\nSoul");
  Album(kPersonalAlbum, {{kFieldGenre, "Funk"}});
  ASSERT_NE(Open({kPersonalAlbum}), nullptr);
  for (int id : {IDC_PERSONAL_GENRE, IDC_PERSONAL_GENRE2}) {
    auto* combo = Control<QComboBox>(id);
    EXPECT_EQ(combo->count(), 0) << id << ": filled only when asked";
    // "Funk" is stored in the album but is not in the list, so filling the first box must not
    // replace its text with a list item.
    const QString before = combo->currentText();
    combo->showPopup();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"Blues", "Jazz", "Soul"})) << id;
    EXPECT_EQ(combo->currentText(), before) << id << ": the shown genre stays";
    combo->hidePopup();
    combo->showPopup();
    // A second filling would append the same three again and make six.
    EXPECT_EQ(combo->count(), 3) << id << ": filled once";
    combo->hidePopup();
  }
}

// The combo box without a page: an asked provider counts as filled even when it had no values, so
// an empty list is not asked for again each time the box opens.
TEST(PersonalGenreComboBox, FillsOnceFromItsProviderAndReportsTheChangeOnce) {
  struct Case {
    const char* what;
    std::vector<const char*> values;
    bool added;
  } cases[] = {{"values", {"Blues", "Jazz"}, true}, {"no values", {}, false}};
  for (const Case& c : cases) {
    PersonalListProvider provider;
    provider.values = c.values;
    QWidget parent;
    CGenreComboBox genre(&provider);
    QComboBox* combo = genre.Create(&parent);
    EXPECT_FALSE(genre.HasItemsChanged()) << c.what;
    EXPECT_EQ(genre.FillOnce() != plat::FALSE, c.added) << c.what;
    EXPECT_TRUE(genre.flags & CGenreComboBox::kFilledBit) << c.what;
    // Asking also clears the report, so the first call after filling answers for the added values
    // and the next one says no.
    EXPECT_EQ(genre.HasItemsChanged() != plat::FALSE, c.added) << c.what;
    EXPECT_FALSE(genre.HasItemsChanged()) << c.what << ": only once";
    // The second call adds nothing and does not reach the provider, whose count of calls stays at
    // 1.
    EXPECT_FALSE(genre.FillOnce()) << c.what;
    EXPECT_EQ(provider.calls, 1) << c.what;
    EXPECT_EQ(provider.codes, std::vector<plat::DWORD>{kFieldGenre}) << c.what;
    EXPECT_EQ(combo->count(), static_cast<int>(c.values.size())) << c.what;
    genre.Detach();
  }
}

}  // namespace
