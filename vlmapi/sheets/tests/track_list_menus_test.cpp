// The track list's commands on screen over a small page: the track menu and the name menus driven
// by real mouse and key events, paste from the clipboard, and the group-title dialog the group
// command opens.
#include "sheets/track_list_menus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "sheets/group_title_dlg.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmapi/message_dialogs.h"
#include "vlmtest/temp_env.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace vlmapi;

VLM_USE_QT_APPLICATION();

// A page with a list and no grid: it counts what the commands tell it.
class FakePage : public CTrackCommandPage {
 public:
  TrackList list;
  TrackCommandContext context;
  // One entry per AfterTrackCommand call, in call order, so an empty vector proves that no command
  // reported back to the page.
  std::vector<TrackCommandResult> results;
  // Index 0 is the artist column and index 1 the composer column, matching the bool that the two
  // column overrides take.
  bool columns[2] = {false, false};
  bool sortNames = false;
  int severalArtists = 0;
  QWidget window;

  FakePage() {
    context.editable = true;
    context.discArtist = "Various";
    window.resize(300, 200);
  }

  TrackList& CommandTracks() override { return list; }
  TrackCommandContext CommandContext() override { return context; }
  void AfterTrackCommand(const TrackCommandResult& result) override {
    results.push_back(result);
    // The result names a track while the context holds a row, so the index is converted through
    // the list. A negative selectTrack leaves the selection as it was.
    if (result.selectTrack >= 0) context.selectedRow = list.TrackToRow(result.selectTrack);
  }
  bool IsTrackColumnShown(bool composer) override { return columns[composer ? 1 : 0]; }
  void ShowTrackColumn(bool composer, bool show) override { columns[composer ? 1 : 0] = show; }
  bool GetShowSortNames() override { return sortNames; }
  void SetShowSortNames(bool show) override { sortNames = show; }
  QWidget* CommandParent() override { return &window; }
  CDiscPropSheet* CommandSheet() override { return nullptr; }
  CArtistAliasUpdater* CommandAliases() override { return &aliases; }
  void OnSeveralArtists() override { ++severalArtists; }

  CArtistAliasUpdater aliases{nullptr};

  // Replaces the list with one entry per title, each with the same artist as the context's disc
  // artist, and selects row 0. A test that needs another row or other names sets them after this
  // call.
  void SetTitles(const std::vector<std::string>& titles) {
    list.entries.clear();
    for (const std::string& title : titles) {
      TrackEntry entry;
      entry.title = title;
      entry.artist = "Various";
      list.entries.push_back(entry);
    }
    context.selectedRow = 0;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (const TrackEntry& entry : list.entries) out.push_back(entry.title);
    return out;
  }
};

class TrackListMenusTest : public vlmtest::IsolatedTest {
 protected:
  // A fatal failure here keeps the test body from running, so no test looks for menu items or
  // dialog controls without the library loaded.
  void SetUp() override { ASSERT_TRUE(vlmtest::LoadEnglishLibrary()); }
};

// Searches only the menu's own actions and does not descend into sub-menus; callers that need a
// nested item search each sub-menu in turn. Returns null when no action carries the id.
QAction* TopLevelActionOf(QMenu* menu, plat::UINT id) {
  for (QAction* action : menu->actions()) {
    // An action without data would convert to 0, so the validity check keeps such entries from
    // matching an id of 0.
    if (action->data().isValid() && action->data().toUInt() == id) return action;
  }
  return nullptr;
}

// Once the next popup menu is open, runs `act` on it (the menu is closed afterwards if `act` left
// it open); `seen` tells whether it opened.
void WhenMenuOpens(std::function<void(QMenu*)> act, bool* seen) {
  // Must be armed before the call that shows the menu: that call blocks in the menu's own event
  // loop, and the timer fires from inside it. For the same reason `seen` and whatever `act`
  // captures by reference have to outlive that call.
  QTimer::singleShot(0, [act = std::move(act), seen] {
    vlmtest::PumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // The cast gives null both when no popup appeared and when the popup is not a menu; `seen`
    // then stays false and the test's own check reports it.
    if (!menu) return;
    *seen = true;
    act(menu);
    // Choosing an item normally closes the menu already, so the pointer is only compared until it
    // is known to be the active popup. A menu left open would keep the blocked call from
    // returning.
    if (QApplication::activePopupWidget() == menu) menu->close();
  });
}

// A click with the mouse on the item of the open menu.
void ClickItem(QMenu* menu, plat::UINT id) {
  QAction* action = TopLevelActionOf(menu, id);
  // A fatal failure returns from this helper only, not from the test; the caller carries on and
  // WhenMenuOpens still closes the menu.
  ASSERT_NE(action, nullptr) << id;
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

TEST_F(TrackListMenusTest, TrackMenuItemsClickedWithTheMouseRunTheirCommands) {
  struct Case {
    const char* what;
    std::vector<std::string> titles;
    plat::UINT id;
    std::vector<std::string> after;
  };
  // Every case runs with row 0 selected, which decides the last two: delete removes "A" and leaves
  // "B", and insert puts an untitled track ahead of "A". The removal cases change all the titles,
  // so "Suite: One" and "Suite: Two" both lose their shared "Suite: ".
  const std::vector<Case> cases = {
      {"quotes", {"\"One\"", "\"Two\""}, ID_TRACK_REMOVE_QUOTES, {"One", "Two"}},
      {"numbers", {"01. Intro", "02. Song", "10. Outro"}, ID_TRACK_REMOVE_NUMBERS, {"Intro", "Song", "Outro"}},
      {"common beginning", {"Suite: One", "Suite: Two"}, ID_TRACK_REMOVE_BEGINNING, {"One", "Two"}},
      {"delete", {"A", "B"}, ID_TRACK_DELETE, {"B"}},
      {"insert", {"A"}, ID_TRACK_INSERT, {"", "A"}},
  };
  for (const Case& c : cases) {
    FakePage page;
    page.SetTitles(c.titles);
    bool seen = false;
    WhenMenuOpens(
        [&](QMenu* menu) {
          QAction* action = TopLevelActionOf(menu, c.id);
          if (!action) {  // in a sub-menu: open it with the mouse first
            for (QAction* sub : menu->actions()) {
              if (sub->menu() && TopLevelActionOf(sub->menu(), c.id)) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(sub).center());
                // The item's geometry is needed for the next click, so the sub-menu has to be on
                // screen before ClickItem aims at it.
                vlmtest::PumpUntil([&] { return sub->menu()->isVisible(); });
                ClickItem(sub->menu(), c.id);
                return;
              }
            }
          }
          ClickItem(menu, c.id);
        },
        &seen);
    ShowTrackMenu(page, page.window.mapToGlobal(QPoint(20, 20)));
    EXPECT_TRUE(seen) << c.what;
    EXPECT_EQ(page.Titles(), c.after) << c.what;
    // Exactly one report is expected per command. The check is fatal because the next line indexes
    // the first result.
    ASSERT_EQ(page.results.size(), 1u) << c.what;
    EXPECT_TRUE(page.results[0].modified) << c.what;
  }
}

TEST_F(TrackListMenusTest, TrackMenuTakesKeysAndEscapeChoosesNothing) {
  FakePage page;
  page.SetTitles({"one", "two"});
  bool seen = false;
  // Escape closes it with nothing chosen.
  WhenMenuOpens([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); }, &seen);
  ShowTrackMenu(page, QPoint(10, 10));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(page.results.empty());
  EXPECT_EQ(page.Titles(), (std::vector<std::string>{"one", "two"}));

  // The first item is the track command; Down and Return on the paste item, which the empty
  // clipboard disables, choose nothing either.
  QGuiApplication::clipboard()->clear();
  seen = false;
  // Starts as true so that the check below also fails if the paste item is not found at all.
  bool pasteEnabled = true;
  WhenMenuOpens(
      [&](QMenu* menu) {
        if (QAction* paste = TopLevelActionOf(menu, ID_TRACK_PASTE)) pasteEnabled = paste->isEnabled();
        // Highlights the item directly, so Return goes to it wherever it stands in the menu. As it
        // is disabled nothing is triggered, and WhenMenuOpens closes the menu afterwards.
        menu->setActiveAction(TopLevelActionOf(menu, ID_TRACK_PASTE));
        QTest::keyClick(menu, Qt::Key_Return);
      },
      &seen);
  ShowTrackMenu(page, QPoint(10, 10));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(pasteEnabled);
  EXPECT_TRUE(page.results.empty());
}

TEST_F(TrackListMenusTest, MenuButtonIsShownPressedWhileItsMenuIsOpen) {
  FakePage page;
  page.SetTitles({"A", "B"});
  QPushButton button(&page.window);
  page.window.show();
  bool seen = false;
  bool down = false;
  QPoint menuAt;
  WhenMenuOpens(
      [&](QMenu* menu) {
        // Both values have to be read while the menu is open; once ShowTrackMenu returns, the
        // button is expected to be up again.
        down = button.isDown();
        menuAt = menu->pos();
      },
      &seen);
  // With a button given, the menu lines up with the button's left edge rather than with the point
  // passed.
  ShowTrackMenu(page, QPoint(), &button);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(down);
  EXPECT_FALSE(button.isDown());
  EXPECT_EQ(menuAt.x(), button.mapToGlobal(button.rect().bottomLeft()).x());
}

TEST_F(TrackListMenusTest, PasteTakesTheClipboardsPlainTextOnly) {
  struct Case {
    const char* what;
    std::function<void()> fill;
    std::vector<std::string> after;
  };
  // The page starts with one untitled track, which the first pasted line fills. The first case
  // mixes CRLF and LF endings and has a blank line that yields no track, giving four titles. With
  // only HTML on the clipboard the single title stays empty.
  const std::vector<Case> cases = {
      {"lines of text",
       [] { QGuiApplication::clipboard()->setText(QStringLiteral("One\r\n\r\nTwo\r\nThree\nFour")); },
       {"One", "Two", "Three", "Four"}},
      {"markup stays text",
       [] { QGuiApplication::clipboard()->setText(QString::fromUtf8(vlmtest::kMarkupPayload)); },
       {vlmtest::kMarkupPayload}},
      {"no text, only markup",
       [] {
         // The clipboard takes ownership of the mime data, so it is not deleted here.
         auto* mime = new QMimeData;
         mime->setHtml(QStringLiteral("<p>One</p>"));
         QGuiApplication::clipboard()->setMimeData(mime);
       },
       {""}},
  };
  for (const Case& c : cases) {
    FakePage page;
    page.SetTitles({""});
    c.fill();
    EXPECT_TRUE(RunTrackCommand(page, ID_TRACK_PASTE));
    EXPECT_EQ(page.Titles(), c.after) << c.what;
  }
}

TEST_F(TrackListMenusTest, PasteBeyondTheLargestListSaysSo) {
  QString text;
  for (int i = 0; i < 10000; ++i) text += QStringLiteral("Line %1\r\n").arg(i);
  QGuiApplication::clipboard()->setText(text);
  // Answers message boxes with OK and records them, so the command is not left waiting for a user
  // and the text can be checked.
  vlmtest::RecordingResponder boxes(plat::IDOK);
  FakePage page;
  page.SetTitles({""});
  RunTrackCommand(page, ID_TRACK_PASTE);
  // Of the 10000 lines only as many are kept as the list may hold, and a single box names the
  // limit.
  EXPECT_EQ(page.list.Count(), kMaxTrackListSize);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_NE(boxes.requests[0].text.find("1024"), std::string::npos) << boxes.requests[0].text;
}

TEST_F(TrackListMenusTest, GroupCommandAsksForATitleWithTheDialog) {
  FakePage page;
  page.SetTitles({"Allegro", "Adagio", "Presto"});
  page.context.selectedRow = 0;
  vlmtest::RecordingResponder boxes(plat::IDOK);
  // Armed before the command runs, because the command does not return until its modal dialog is
  // closed. Return in the edit accepts the typed title.
  auto pending = vlmtest::AnswerNextModal([](QWidget* dialog) {
    auto* edit = vlmtest::Control<QLineEdit>(dialog, IDC_GROUP_TITLE_EDIT);
    if (!edit) return;
    QTest::keyClicks(edit, "Symphony No. 40");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_TRUE(RunTrackCommand(page, ID_TRACK_GROUP));
  // With the first of three ungrouped tracks selected, the group runs to the end of the list:
  // track 0 begins it and track 2 still continues it.
  EXPECT_EQ(page.list.entries[0].groupState, kGroupBegins);
  EXPECT_EQ(page.list.entries[0].groupTitle, "Symphony No. 40");
  EXPECT_EQ(page.list.entries[2].groupState, kGroupContinues);

  // Inside the group the same command removes it, without asking.
  page.context.selectedRow = page.list.TrackToRow(2);
  EXPECT_TRUE(RunTrackCommand(page, ID_TRACK_GROUP));
  EXPECT_EQ(page.list.entries[0].groupState, kGroupNone);
  EXPECT_EQ(page.list.entries[2].groupState, kGroupNone);
  EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(TrackListMenusTest, ColumnAndSortNameItemsFlipThePageState) {
  FakePage page;
  page.SetTitles({"A"});
  RunTrackCommand(page, ID_TRACK_ARTIST_COLUMN);
  RunTrackCommand(page, ID_TRACK_SORT_NAMES);
  EXPECT_TRUE(page.columns[0]);
  EXPECT_FALSE(page.columns[1]);
  EXPECT_TRUE(page.sortNames);
  // A second run of the artist command hides the column again, while the composer column changes
  // only through its own command.
  RunTrackCommand(page, ID_TRACK_ARTIST_COLUMN);
  RunTrackCommand(page, ID_TRACK_COMPOSER_COLUMN);
  EXPECT_FALSE(page.columns[0]);
  EXPECT_TRUE(page.columns[1]);
  // An id that belongs to no command is refused with false.
  EXPECT_FALSE(RunTrackCommand(page, 12345));
}

TEST_F(TrackListMenusTest, NameMenuOffersSeveralArtists) {
  FakePage page;
  page.SetTitles({"A"});
  QPushButton button(&page.window);
  page.window.show();
  bool seen = false;
  WhenMenuOpens([](QMenu* menu) { ClickItem(menu, ID_SEVERAL_ARTISTS); }, &seen);
  ShowNameMenu(page, false, "Ann", &button);
  EXPECT_TRUE(seen);
  EXPECT_EQ(page.severalArtists, 1);

  // Without a selected track there is no name menu: a menu that opened would be closed and seen
  // by the step below, which runs at once in the menu's loop, or else right after.
  page.context.selectedRow = -1;
  seen = false;
  // WhenMenuOpens is not used here because it would wait for a popup that is not expected; this
  // step looks once and closes whatever it finds.
  QTimer::singleShot(0, [&seen] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      seen = true;
      popup->close();
    }
  });
  ShowNameMenu(page, false, "Ann", &button);
  // If no menu opened, no event loop has run the timer yet. It has to fire now, while `seen` still
  // exists and before it is checked.
  QCoreApplication::processEvents();
  EXPECT_FALSE(seen);
  EXPECT_EQ(page.severalArtists, 1);
}

TEST_F(TrackListMenusTest, SeveralArtistsGoThroughTheMultipleArtistDialog) {
  struct Case {
    const char* what;
    std::string trackList;  // the track's own artists
    std::string combo;
    int answer;
    bool done;
    std::string artistList;  // the track's afterwards
    bool readOnly;
  };
  // Accepting a track that has its own list "Ann|Bob" keeps the list and makes the combo
  // read-only. Accepting the single name "Solo" leaves the list empty and the combo editable.
  // Cancelling changes nothing on the track.
  const std::vector<Case> cases = {
      {"the track's own artists", "Ann|Bob", "Ann & Bob", plat::IDOK, true, "Ann|Bob", true},
      {"one name of its own", "", "Solo", plat::IDOK, true, "", false},
      {"cancelled", "Ann|Bob", "Ann & Bob", plat::IDCANCEL, false, "Ann|Bob", false},
  };
  for (const Case& c : cases) {
    FakePage page;
    page.SetTitles({"A", "B"});
    page.context.selectedRow = 1;
    page.list.entries[1].artistList = c.trackList;
    page.list.entries[1].artist = c.combo;
    // Gives track 1's artist a pending sort name, so each case starts with a count of one and
    // shows whether the command drops it.
    page.aliases.RecordSortName(c.combo.c_str(), "Sorted", ArtistSlot(1));
    const int answer = c.answer;
    auto pending = vlmtest::AnswerNextModal([answer](QWidget* dialog) { vlmtest::Click(dialog, answer); });
    SeveralArtistsOutcome outcome;
    EXPECT_EQ(RunSeveralArtists(page, c.combo, &outcome), c.done) << c.what;
    EXPECT_EQ(page.list.entries[1].artistList, c.artistList) << c.what;
    // After a cancel the outcome is not examined; what matters is that the pending sort name
    // survived.
    if (!c.done) {
      EXPECT_EQ(page.aliases.GetPendingCount(), 1) << c.what;
      continue;
    }
    EXPECT_EQ(outcome.readOnly, c.readOnly) << c.what;
    EXPECT_EQ(outcome.comboText, page.list.entries[1].artist) << c.what;
    // Only the first three letters, "Ann" or "Sol", are looked for, so the check does not depend
    // on how several names are joined.
    EXPECT_NE(outcome.comboText.find(c.combo.substr(0, 3)), std::string::npos) << c.what;
    EXPECT_TRUE(outcome.result.modified) << c.what;
    EXPECT_TRUE(outcome.result.showArtistColumn) << c.what;
    EXPECT_EQ(page.aliases.GetPendingCount(), 0) << c.what;  // the track's pending sort name went
  }
}

TEST_F(TrackListMenusTest, RowsDraggedWithTheMouseAreDropped) {
  QTreeWidget tree;
  tree.setColumnCount(1);
  for (const char* title : {"A", "B", "C", "D", "E"}) new QTreeWidgetItem(&tree, QStringList{QString::fromUtf8(title)});
  tree.resize(300, 200);
  tree.show();
  // Row rectangles are taken from the laid-out view, so the tree has to be visible before rowAt is
  // used.
  vlmtest::PumpUntil([&] { return tree.isVisible(); });
  std::vector<std::pair<int, int>> drops;
  auto* drag = new CTrackRowDrag(&tree, [&](int from, int to) { drops.emplace_back(from, to); });
  QWidget* viewport = tree.viewport();
  // Gives the centre of a row in viewport coordinates, the same space the mouse events below are
  // sent in.
  auto rowAt = [&](int row) { return tree.visualItemRect(tree.topLevelItem(row)).center(); };

  struct Case {
    const char* what;
    int fromRow;
    QPoint releaseAt;
    std::vector<std::pair<int, int>> drops;
  };
  // Half the platform's drag distance stays a click, while the distance plus two starts a drag.
  // With a distance of 10 that is 5 and 12 pixels; the second stays on its own row and so drops
  // nothing.
  const int near = QApplication::startDragDistance() / 2;
  const std::vector<Case> cases = {
      {"down over two rows", 1, rowAt(3), {{1, 3}}},
      {"up to the first row", 4, rowAt(0), {{4, 0}}},
      {"less than the drag distance is a click", 2, rowAt(2) + QPoint(near, 0), {}},
      {"back onto its own row", 2, rowAt(2) + QPoint(QApplication::startDragDistance() + 2, 0), {}},
      {"below the rows", 0, QPoint(10, 190), {}},
  };
  for (const Case& c : cases) {
    drops.clear();
    const QPoint from = rowAt(c.fromRow);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // On the way the pointer passes the rows between.
    QTest::mouseMove(viewport, (from + c.releaseAt) / 2);
    QTest::mouseMove(viewport, c.releaseAt);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, c.releaseAt);
    EXPECT_EQ(drops, c.drops) << c.what;
    // Each release has to end the drag, or its state would carry over into the next case on the
    // same tree.
    EXPECT_FALSE(drag->IsDragging()) << c.what;
  }
  // A right button press starts no drag.
  drops.clear();
  QTest::mousePress(viewport, Qt::RightButton, {}, rowAt(0));
  QTest::mouseMove(viewport, rowAt(3));
  QTest::mouseRelease(viewport, Qt::RightButton, {}, rowAt(3));
  EXPECT_TRUE(drops.empty());
}

TEST_F(TrackListMenusTest, SortNameItemsRecordTheChoiceForTheTrack) {
  FakePage page;
  page.SetTitles({"Paint It Black", "Mrs. Robinson"});
  page.list.entries[1].artist = "The Rolling Stones";
  page.list.entries[1].composer = "Mick Jagger";
  page.context.selectedRow = 1;
  std::string sort;
  std::vector<int> claims;

  // The toggled name from the artist's sub-menu, with the mouse.
  bool seen = false;
  WhenMenuOpens(
      [&](QMenu* menu) {
        for (QAction* sub : menu->actions()) {
          if (sub->menu() && TopLevelActionOf(sub->menu(), ID_ARTIST_NAME_TOGGLED)) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(sub).center());
            vlmtest::PumpUntil([&] { return sub->menu()->isVisible(); });
            ClickItem(sub->menu(), ID_ARTIST_NAME_TOGGLED);
            return;
          }
        }
      },
      &seen);
  ShowTrackMenu(page, QPoint(10, 10));
  EXPECT_TRUE(seen);
  // Fatal because the checks after it read the values this call fills in. The toggle moves the
  // leading article behind a comma, and the claim names the artist slot of track 1, the selected
  // one.
  ASSERT_TRUE(page.aliases.GetPending("The Rolling Stones", &sort, &claims));
  EXPECT_EQ(sort, "Rolling Stones, The");
  EXPECT_EQ(claims, std::vector<int>{ArtistSlot(1)});

  // Another sort name for the composer, typed into the text-entry dialog.
  auto pending = vlmtest::AnswerNextModal([](QWidget* dialog) {
    auto* edit = vlmtest::Control<QLineEdit>(dialog, IDC_TEXT_ENTRY_EDIT);
    if (!edit) return;
    // Selects any text already in the field so that the typed name replaces it instead of being
    // added to it.
    edit->selectAll();
    QTest::keyClicks(edit, "Jagger, Mick (Sir)");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  // The composer command takes the name from the selected track's own composer field, so the entry
  // is filed under "Mick Jagger" and claimed by the composer slot.
  EXPECT_TRUE(RunTrackCommand(page, ID_COMPOSER_NAME_OTHER));
  ASSERT_TRUE(page.aliases.GetPending("Mick Jagger", &sort, &claims));
  EXPECT_EQ(sort, "Jagger, Mick (Sir)");
  EXPECT_EQ(claims, std::vector<int>{ComposerSlot(1)});

  // The name menu's items act on the combo's text.
  RunNameCommand(page, true, "Keith Richards", ID_ARTIST_NAME_AS_IS);
  ASSERT_TRUE(page.aliases.GetPending("Keith Richards", &sort, &claims));
  EXPECT_EQ(sort, "Keith Richards");
  EXPECT_EQ(claims, std::vector<int>{ComposerSlot(1)});
}

}  // namespace
