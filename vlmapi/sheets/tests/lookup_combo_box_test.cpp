// The lookup combo box over real catalogs (made through "Tarvik.Database" in the test's folder):
// completion driven by real key events, the lazy fill that an interruption leaves for the next
// focus, typing during a fill, a combo box destroyed by an event handled during its own fill, and
// a damaged record among the values.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "recording_sink.h"
#include "plat/com/variant.h"
#include "plat/storage/storage.h"
#include "plat/text/text.h"
#include "vlmapi/lookup_combo_box.h"
#include "vlmapi/lookup_lists.h"
#include "vlmapi/lookup_text.h"
#include "vlmapi/lookup_value_provider.h"
#include "vlmtest/ui_support.h"

using namespace vlmapi;
using plat::ComPtr;
using plat::DWORD;

QT_BEGIN_NAMESPACE
// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

VLM_USE_QT_APPLICATION();

constexpr DWORD kArtist = apitest::kArtistCode;

// Types a text key by key; letters beyond ASCII come as the key events of a keyboard layout that
// has them (no key code of their own, the letter as the event's text).
void Type(QWidget* w, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(w, c.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}
constexpr DWORD kTrackCount = 0x7B2C5C9E;

// The sheet's part in a fill: the values its catalog stores. Holds the catalog for the length of
// each call, as a sheet must (its window may close during the call).
class SheetStub : public QWidget, public ILookupValueProvider {
 public:
  explicit SheetStub(ComPtr<tarvik::ICatalogDatabase> db) : db_(std::move(db)) {}
  int FillLookupValues(CValueSink* sink, DWORD code, tarvik::IEnumAbortCallback* abort, int* total,
                       int* added) override {
    ++calls;
    ComPtr<tarvik::ICatalogDatabase> held = db_;
    return FillFieldValueList(held.Get(), sink, code, abort, total, added);
  }
  int calls = 0;
  ComPtr<tarvik::ICatalogDatabase> db_;
};

// A sheet with one page holding the lookup combo box and another control.
struct Sheet {
  explicit Sheet(ComPtr<tarvik::ICatalogDatabase> db, DWORD code = kArtist) {
    sheet = std::make_unique<SheetStub>(std::move(db));
    page = new QWidget(sheet.get());
    auto* layout = new QVBoxLayout(page);
    combo = new CLookupComboBox(code, page);
    other = new QLineEdit(page);
    layout->addWidget(combo);
    layout->addWidget(other);
    auto* outer = new QVBoxLayout(sheet.get());
    outer->addWidget(page);
    sheet->resize(300, 120);
    sheet->show();
    QApplication::setActiveWindow(sheet.get());
    vlmtest::PumpUntil([&] { return sheet->isActiveWindow(); });
  }
  // Focus into the edit and let the delayed fill run.
  bool FocusAndFill() {
    combo->Edit()->setFocus();
    return vlmtest::PumpUntil([&] { return combo->IsFilled(); });
  }
  QStringList Items() const {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  std::unique_ptr<SheetStub> sheet;
  QWidget* page;
  QPointer<CLookupComboBox> combo;
  QLineEdit* other;
};

class LookupComboBoxTest : public apitest::CatalogTest {
 protected:
  static DWORD AlbumId(int n) { return (static_cast<DWORD>(n) << 8) | 0x0A; }

  static void AddAlbums(tarvik::ICatalogDatabase* db, const std::vector<std::string>& artists, int firstNumber = 1) {
    ASSERT_EQ(db->BeginBatch(), plat::S_OK);
    int n = firstNumber;
    for (const std::string& artist : artists) {
      ComPtr<tarvik::ICatalogRecord> record;
      ASSERT_EQ(db->CreateRecord(2, AlbumId(n++), record.ReleaseAndGetAddressOf()), plat::S_OK);
      const plat::Variant value(artist);
      ASSERT_EQ(record->SetField(kArtist, 0, &value), plat::S_OK);
      ASSERT_EQ(record->Save(), plat::S_OK);
    }
    ASSERT_EQ(db->EndBatch(), plat::S_OK);
  }

  static std::vector<std::string> Numbered(int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "Artist %05d", n);
      names.emplace_back(name);
    }
    return names;
  }

  // A new catalog file in the test's folder with one album for each artist.
  ComPtr<tarvik::ICatalogDatabase> CatalogOf(const std::vector<std::string>& artists) {
    auto db = NewCatalog("catalog" + std::to_string(++catalogs_) + ".tkb");
    AddAlbums(db.Get(), artists);
    return db;
  }
  std::string CatalogName() const { return "catalog" + std::to_string(catalogs_) + ".tkb"; }

 private:
  int catalogs_ = 0;
};

// Typing into the edit with real key events, from a filled list.
TEST_F(LookupComboBoxTest, TypingCompletesFromTheListAsTheUserTypes) {
  struct Case {
    const char* what;
    std::vector<std::string> artists;
    std::function<void(QLineEdit*)> type;
    QString shown, selected, typed;
  } cases[] = {
      {"ab against Abba and abc: abc with its c selected", {"abc", "Abba"},
       [](QLineEdit* e) { QTest::keyClicks(e, "ab"); }, "abc", "c", "ab"},
      {"one letter selects the rest", {"abc", "Abba"}, [](QLineEdit* e) { QTest::keyClicks(e, "a"); }, "abc", "bc",
       "a"},
      {"a capital finds the item in that case", {"abc", "Abba"}, [](QLineEdit* e) { QTest::keyClicks(e, "A"); },
       "Abba", "bba", "A"},
      {"a letter that no item continues shows what was typed", {"abc", "Abba"},
       [](QLineEdit* e) { QTest::keyClicks(e, "abx"); }, "abx", "", "abx"},
      {"letters in another case find nothing", {"abc", "Abba"}, [](QLineEdit* e) { QTest::keyClicks(e, "AB"); },
       "AB", "", "AB"},
      {"backspace after three typed letters cuts the typed text to two", {"abc", "Abba"},
       [](QLineEdit* e) {
         QTest::keyClicks(e, "abc");
         QTest::keyClick(e, Qt::Key_Backspace);
       },
       "ab", "", "ab"},
      {"backspace over a completion takes back the completed rest", {"abc", "Abba"},
       [](QLineEdit* e) {
         QTest::keyClicks(e, "ab");
         QTest::keyClick(e, Qt::Key_Backspace);
       },
       "ab", "", "ab"},
      // "éa" sorts before "Ébène" ignoring case; compared as UTF-8 bytes ignoring ASCII case it
      // would sort after "É" and end the search before "Ébène".
      {"an accented capital passes the small letter by code point", {"Ébène", "éa"},
       [](QLineEdit* e) { Type(e, QString::fromUtf8("É")); }, QString::fromUtf8("Ébène"),
       QString::fromUtf8("bène"), QString::fromUtf8("É")},
      {"a typed letter beyond ASCII in the middle of a word", {"Café Tacvba", "Cafe"},
       [](QLineEdit* e) { Type(e, QString::fromUtf8("Café")); }, QString::fromUtf8("Café Tacvba"),
       " Tacvba", QString::fromUtf8("Café")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sheet sheet(CatalogOf(c.artists));
    ASSERT_TRUE(sheet.FocusAndFill());
    c.type(sheet.combo->Edit());
    EXPECT_EQ(sheet.combo->Edit()->text(), c.shown);
    EXPECT_EQ(sheet.combo->Edit()->selectedText(), c.selected);
    EXPECT_EQ(sheet.combo->Typed(), c.typed);
    if (!c.selected.isEmpty()) {
      EXPECT_EQ(sheet.combo->Edit()->cursorPosition(), c.shown.size()) << "the selection runs to the end";
    }
  }
}

TEST_F(LookupComboBoxTest, TheListIsSortedIgnoringCaseWhateverOrderTheValuesCome) {
  Sheet sheet(CatalogOf({"beta", "Alpha", "gamma", "Émile", "alpha two", "Delta", "eve"}));
  ASSERT_TRUE(sheet.FocusAndFill());
  const QStringList items = sheet.Items();
  ASSERT_EQ(items.size(), 7);
  for (int i = 1; i < items.size(); ++i) {
    EXPECT_LE(LookupText::CompareNoCase(items[i - 1], items[i]), 0) << items[i - 1].toStdString() << " / "
                                                                      << items[i].toStdString();
  }
  EXPECT_EQ(sheet.combo->Edit()->text(), "") << "filling an empty list chooses nothing";
}

TEST_F(LookupComboBoxTest, AnOnceTypedTextComesBackInTheUsersCaseWhenNoItemFits) {
  Sheet sheet(CatalogOf({"abc"}));
  ASSERT_TRUE(sheet.FocusAndFill());
  QLineEdit* edit = sheet.combo->Edit();
  QTest::keyClicks(edit, "AB");
  ASSERT_EQ(sheet.combo->Typed(), "AB");
  // The page puts the text in another case; the user goes on typing at its end.
  sheet.combo->setEditText("ab");
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, 'x');
  EXPECT_EQ(edit->text(), "ABx");
  EXPECT_EQ(sheet.combo->Typed(), "ABx");
  EXPECT_EQ(edit->cursorPosition(), 3);
}

TEST_F(LookupComboBoxTest, AChoiceFromTheListEndsWhatWasTyped) {
  Sheet sheet(CatalogOf({"abc", "abd"}));
  ASSERT_TRUE(sheet.FocusAndFill());
  QTest::keyClicks(sheet.combo->Edit(), "a");
  ASSERT_EQ(sheet.combo->Typed(), "a");
  QTest::keyClick(sheet.combo->Edit(), Qt::Key_Down);
  EXPECT_EQ(sheet.combo->currentText(), "abd");
  EXPECT_EQ(sheet.combo->Typed(), "");
}

// More than 1,024 distinct artists: the fill is asked to stop at its second look, after 1,024
// values, and the next focus lists only the rest.
TEST_F(LookupComboBoxTest, AFillLeftWithTheFocusResumesAtTheNextFocusWithTheRestOnly) {
  const std::vector<std::string> artists = Numbered(1500);
  Sheet sheet(CatalogOf(artists));
  std::uint64_t now = 1000;
  sheet.combo->SetAbortClock([&] { return now += CEnumAbortCallback::kPollInterval; });
  int removed = 0;
  bool moved = false;
  QObject::connect(sheet.combo->model(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
  QObject::connect(sheet.combo->model(), &QAbstractItemModel::rowsInserted, [&] {
    // The user tabs away while values come; the fill sees it at its next look.
    if (!moved && sheet.combo->count() == 1000) {
      moved = true;
      QMetaObject::invokeMethod(sheet.other, [&] { sheet.other->setFocus(); }, Qt::QueuedConnection);
    }
  });
  sheet.combo->Edit()->setFocus();
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return moved && !sheet.combo->IsFilling(); }));
  EXPECT_FALSE(sheet.combo->IsFilled());
  EXPECT_EQ(sheet.combo->count(), 1024);
  EXPECT_EQ(sheet.combo->FillTotal(), 1500);
  EXPECT_EQ(sheet.combo->FillAdded(), 1024);
  EXPECT_EQ(sheet.sheet->calls, 1);

  // Back in the edit: the fill resumes and adds the other 476 without emptying the list.
  ASSERT_TRUE(sheet.FocusAndFill());
  EXPECT_EQ(sheet.sheet->calls, 2);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(sheet.combo->FillTotal(), -1);
  EXPECT_EQ(sheet.combo->FillAdded(), -1);
  QStringList expected;
  for (const std::string& a : artists) expected << QString::fromStdString(a);
  EXPECT_EQ(sheet.Items(), expected);

  // Filled stays set: later focus costs nothing.
  sheet.other->setFocus();
  sheet.combo->Edit()->setFocus();
  EXPECT_FALSE(sheet.combo->FillTimerPending());
  EXPECT_FALSE(sheet.combo->Fill());
  EXPECT_EQ(sheet.sheet->calls, 2);
}

// A new catalog builds its value index at the first question and polls the callback meanwhile.
TEST_F(LookupComboBoxTest, AFillStoppedWhileTheCatalogBuildsItsIndexIsNoCompleteList) {
  Sheet sheet(CatalogOf(Numbered(300)));
  sheet.combo->Edit()->setFocus();
  QMetaObject::invokeMethod(sheet.other, [&] { sheet.other->setFocus(); }, Qt::QueuedConnection);
  sheet.combo->Fill();
  EXPECT_FALSE(sheet.combo->IsFilled());
  EXPECT_EQ(sheet.combo->count(), 0);
  EXPECT_EQ(sheet.sheet->calls, 1);

  ASSERT_TRUE(sheet.FocusAndFill());
  EXPECT_EQ(sheet.combo->count(), 300);
}

TEST_F(LookupComboBoxTest, OpeningTheListDuringAFillLetsTheFillGoOn) {
  Sheet sheet(CatalogOf(Numbered(1500)));
  std::uint64_t now = 1000;
  sheet.combo->SetAbortClock([&] { return now += CEnumAbortCallback::kPollInterval; });
  bool opened = false;
  QObject::connect(sheet.combo->model(), &QAbstractItemModel::rowsInserted, [&] {
    // The user opens the list while values come; the open list takes the keyboard.
    if (!opened && sheet.combo->count() == 500) {
      opened = true;
      QMetaObject::invokeMethod(sheet.combo, [&] { sheet.combo->showPopup(); }, Qt::QueuedConnection);
    }
  });
  ASSERT_TRUE(sheet.FocusAndFill());
  EXPECT_TRUE(opened);
  EXPECT_TRUE(sheet.combo->IsDroppedDown());
  EXPECT_EQ(sheet.combo->count(), 1500);
  EXPECT_EQ(sheet.sheet->calls, 1);
  sheet.combo->hidePopup();
}

TEST_F(LookupComboBoxTest, AnInterruptedFillStartsOverWhenTheCatalogChangedMeanwhile) {
  auto db = CatalogOf(Numbered(1500));
  Sheet sheet(db);
  std::uint64_t now = 1000;
  sheet.combo->SetAbortClock([&] { return now += CEnumAbortCallback::kPollInterval; });
  bool moved = false;
  QObject::connect(sheet.combo->model(), &QAbstractItemModel::rowsInserted, [&] {
    if (!moved && sheet.combo->count() == 1000) {
      moved = true;
      QMetaObject::invokeMethod(sheet.other, [&] { sheet.other->setFocus(); }, Qt::QueuedConnection);
    }
  });
  sheet.combo->Edit()->setFocus();
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return moved && !sheet.combo->IsFilling(); }));
  ASSERT_EQ(sheet.combo->count(), 1024);

  AddAlbums(db.Get(), {"Zed"}, 2000);
  ASSERT_TRUE(sheet.FocusAndFill());
  EXPECT_EQ(sheet.combo->count(), 1501);
  EXPECT_EQ(sheet.combo->itemText(1500), "Zed");
  EXPECT_EQ(sheet.combo->itemText(0), "Artist 00001");
}

TEST_F(LookupComboBoxTest, WhatIsTypedDuringAFillIsCompletedWhenTheFillEnds) {
  Sheet sheet(CatalogOf({"abc", "Abba", "xyz"}));
  QString duringFill;
  QLineEdit* edit = sheet.combo->Edit();
  edit->setFocus();
  // The keys arrive while the fill lets events through, before any value is listed.
  QMetaObject::invokeMethod(
      edit,
      [&] {
        QTest::keyClicks(edit, "ab");
        duringFill = edit->text();
      },
      Qt::QueuedConnection);
  EXPECT_TRUE(sheet.combo->Fill());
  EXPECT_EQ(duringFill, "ab") << "no completion while the list fills";
  EXPECT_EQ(edit->text(), "abc");
  EXPECT_EQ(edit->selectedText(), "c");
  EXPECT_EQ(sheet.combo->Typed(), "ab");
  EXPECT_TRUE(sheet.combo->IsFilled());
}

TEST_F(LookupComboBoxTest, AComboBoxDestroyedDuringItsOwnFillEndsTheFillSafely) {
  struct Case {
    const char* what;
    bool wholePage, fromTimer;
  } cases[] = {
      {"the combo box alone, filled by a page", false, false},
      {"its whole page, filled by a page", true, false},
      {"the combo box alone, filled by its timer", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = CatalogOf(Numbered(1200));
    Sheet sheet(db);
    CLookupComboBox* combo = sheet.combo;
    QWidget* page = sheet.page;
    std::uint64_t now = 1000;
    combo->SetAbortClock([&] { return now += CEnumAbortCallback::kPollInterval; });
    // The combo box is deleted by the first event handled inside the fill.
    QObject::connect(combo->model(), &QAbstractItemModel::rowsInserted, sheet.sheet.get(), [&] {
      if (combo->count() != 1) return;
      QMetaObject::invokeMethod(
          sheet.sheet.get(), [&] { c.wholePage ? delete page : delete combo; }, Qt::QueuedConnection);
    });
    combo->Edit()->setFocus();
    if (c.fromTimer) {
      ASSERT_TRUE(vlmtest::PumpUntil([&] { return sheet.combo.isNull(); }));
    } else {
      combo->Fill();
    }
    EXPECT_TRUE(sheet.combo.isNull());
    EXPECT_EQ(sheet.sheet->calls, 1);
    // The catalog is still in order for the next reader.
    apitest::RecordingSink sink;
    int total = -1, added = -1;
    EXPECT_EQ(FillFieldValueList(db.Get(), &sink, kArtist, nullptr, &total, &added), 1200);
  }
}

TEST_F(LookupComboBoxTest, FocusThatOnlyPassesThroughStartsNoFill) {
  Sheet sheet(CatalogOf({"abc"}));
  sheet.combo->Edit()->setFocus();
  EXPECT_TRUE(sheet.combo->FillTimerPending());
  sheet.other->setFocus();
  EXPECT_FALSE(sheet.combo->FillTimerPending());
  QCoreApplication::processEvents();
  EXPECT_EQ(sheet.sheet->calls, 0);
  EXPECT_FALSE(sheet.combo->IsFilled());
}

TEST_F(LookupComboBoxTest, TheDropDownFillsTheListBeforeItOpens) {
  Sheet sheet(CatalogOf({"abc", "Abba"}));
  sheet.combo->Edit()->setFocus();
  sheet.combo->showPopup();
  EXPECT_TRUE(sheet.combo->IsFilled());
  EXPECT_EQ(sheet.combo->count(), 2);
  ASSERT_TRUE(vlmtest::PumpUntil([&] { return sheet.combo->IsDroppedDown(); }));
  // Typing with the list open goes to the keyboard's focus, the open list, and on to the edit;
  // the completed item is the one marked in the list.
  QWidget* keyboard = QApplication::focusWidget();
  ASSERT_NE(keyboard, nullptr);
  QTest::keyClicks(keyboard, "ab");
  EXPECT_EQ(sheet.combo->Edit()->text(), "abc");
  EXPECT_EQ(sheet.combo->Edit()->selectedText(), "c");
  EXPECT_EQ(sheet.combo->view()->currentIndex().row(), 1);
  sheet.combo->hidePopup();
}

TEST_F(LookupComboBoxTest, ResetEmptiesTheListButNotTheEditAndTheNextFillListsAgain) {
  auto db = CatalogOf({"abc"});
  Sheet sheet(db);
  ASSERT_TRUE(sheet.FocusAndFill());
  sheet.combo->setEditText("typed by hand");
  AddAlbums(db.Get(), {"new one"}, 10);
  sheet.combo->Reset();
  EXPECT_EQ(sheet.combo->count(), 0);
  EXPECT_EQ(sheet.combo->Edit()->text(), "typed by hand");
  EXPECT_FALSE(sheet.combo->IsFilled());
  EXPECT_TRUE(sheet.combo->Fill());
  EXPECT_EQ(sheet.Items(), (QStringList{"abc", "new one"}));
  EXPECT_EQ(sheet.combo->Edit()->text(), "typed by hand");
}

TEST_F(LookupComboBoxTest, WithoutFieldOrProviderTheListStaysEmptyAndCountsAsFilled) {
  {
    Sheet sheet(CatalogOf({"abc"}), 0);
    EXPECT_TRUE(sheet.combo->Fill());
    EXPECT_TRUE(sheet.combo->IsFilled());
    EXPECT_EQ(sheet.sheet->calls, 0);
  }
  CLookupComboBox alone(kArtist);
  EXPECT_FALSE(alone.Fill());
  EXPECT_TRUE(alone.IsFilled());
  EXPECT_EQ(alone.count(), 0);
}

// Writes junk over the bucket that holds a record, as a disk fault or another program would.
void DamageBucketOf(const std::string& file, DWORD id) {
  constexpr DWORD kWrite = plat::STGM_READWRITE | plat::STGM_SHARE_EXCLUSIVE;
  ComPtr<plat::IStorage> root, data;
  const std::u16string path = plat::Utf8ToUtf16(file);
  ASSERT_EQ(plat::StgOpenStorage(path.c_str(), nullptr, kWrite, nullptr, 0, root.ReleaseAndGetAddressOf()), plat::S_OK);
  ASSERT_EQ(root->OpenStorage(u"cd_data", nullptr, kWrite, nullptr, 0, data.ReleaseAndGetAddressOf()), plat::S_OK);
  char bucket[8];
  std::snprintf(bucket, sizeof bucket, "%03X-", unsigned(id >> 20));
  const std::u16string name(bucket, bucket + 4);
  ComPtr<plat::IStream> stream;
  ASSERT_EQ(data->CreateStream(name.c_str(), plat::STGM_CREATE | kWrite, 0, 0, stream.ReleaseAndGetAddressOf()),
            plat::S_OK);
  const std::string junk = std::string("\x78\x56\x34\x12\x01\x00\x00\x00", 8) + "junk, not a record";
  plat::ULONG written = 0;
  ASSERT_EQ(stream->Write(junk.data(), static_cast<plat::ULONG>(junk.size()), &written), plat::S_OK);
  stream.Reset();
  data.Reset();
  ASSERT_EQ(root->Commit(plat::STGC_DEFAULT), plat::S_OK);
}

TEST_F(LookupComboBoxTest, ADamagedRecordAmongTheValuesNeverBreaksTheFill) {
  {
    auto db = CatalogOf({"Intact One", "Intact Two"});
    AddAlbums(db.Get(), {"Damaged"}, 5 << 12);
  }
  DamageBucketOf(env_.path(CatalogName()).string(), AlbumId(5 << 12));
  Sheet sheet(OpenCatalog(CatalogName()));
  ASSERT_TRUE(sheet.FocusAndFill());
  const QStringList items = sheet.Items();
  EXPECT_TRUE(items.contains("Intact One")) << items.join(", ").toStdString();
  EXPECT_TRUE(items.contains("Intact Two")) << items.join(", ").toStdString();
  EXPECT_LE(items.size(), 3);
}

}  // namespace
