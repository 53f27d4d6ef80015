// Pictures of the track list's menus and the group-title dialog as the screen shows them, for a
// person to look at: the track menu of a classical album with a group (its composer's sort names
// open), of a various-artists album (the artist's sort names open) and of a CD album whose
// tracks cannot change, the artist's and the composer's name menus, and the group-title dialog.
// Usage: track_list_command_shots <output folder>. Exits non-zero when a picture could not be made
// or saved, or a menu did not open.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "sheets/group_title_dlg.h"
#include "sheets/track_list_menus.h"
#include "vlmapi/artist_alias_updater.h"
#include "vlmtest/ui_support.h"

namespace {

using namespace vlmapi;

// Filled by StartPictureProgram at the start of main, before anything is saved.
QString g_out;
// A failure is counted and the run goes on, so the remaining pictures are still made; main turns
// the count into the exit code.
int g_failures = 0;

void Fail(const char* what) {
  std::fprintf(stderr, "track_list_command_shots: %s\n", what);
  ++g_failures;
}

struct Track {
  const char* title;
  const char* artist;
  const char* composer;
  // 3 starts a group and carries its title, 1 continues the group and 0 stands outside one.
  int group;  // 0, 1 or 3
  // May be null for a track that starts no group.
  const char* groupTitle;
};

// A window with the album's tracks, standing in for the page behind the menus.
class ShotPage : public CTrackCommandPage {
 public:
  // The members are public because main changes the list's context and aliases between pictures. A
  // menu is built from the page's state at that moment, so a change must come before the call that
  // builds it.
  TrackList list;
  TrackCommandContext context;
  CArtistAliasUpdater aliases{nullptr};
  // Owns the tree and the button below through Qt's parent link, so those raw pointers need no
  // delete.
  QWidget window;
  QTreeWidget* tree;
  QPushButton* artistButton;

  ShotPage(const char* caption, const std::vector<Track>& tracks, const char* discArtist, const char* discComposer) {
    context.editable = true;
    context.discArtist = discArtist;
    context.discComposer = discComposer;
    for (const Track& t : tracks) {
      TrackEntry entry;
      entry.title = t.title;
      entry.artist = t.artist;
      entry.composer = t.composer;
      entry.groupState = t.group;
      // A std::string must not be assigned a null pointer, hence the empty text.
      entry.groupTitle = t.groupTitle ? t.groupTitle : "";
      list.entries.push_back(entry);
    }
    window.setWindowTitle(QString::fromUtf8(caption));
    auto* layout = new QVBoxLayout(&window);
    tree = new QTreeWidget(&window);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels({QString(), QStringLiteral("Title"), QStringLiteral("Artist")});
    // The loop goes over rows, not tracks, because a group's header takes a row of its own.
    // RowToTrack tells which track a row belongs to and whether it is the header.
    for (int row = 0; row < list.RowCount(); ++row) {
      const TrackRow r = list.RowToTrack(row);
      const TrackEntry& e = list.entries[size_t(r.track)];
      auto* item = new QTreeWidgetItem(tree);
      if (r.header) {
        item->setText(1, QString::fromStdString(e.groupTitle));
        // A header shows nothing but the group's title; without this, the track's own number and
        // title would overwrite it.
        continue;
      }
      item->setText(0, QString::fromStdString(list.NumberLabel(r.track)));
      // Four spaces set a grouped track in under its header.
      item->setText(1, QString::fromStdString((e.IsGrouped() ? "    " : "") + e.title));
      item->setText(2, QString::fromStdString(e.artist));
    }
    tree->header()->resizeSection(0, 40);
    tree->header()->resizeSection(1, 300);
    layout->addWidget(tree);
    artistButton = new QPushButton(QStringLiteral("Artist..."), &window);
    layout->addWidget(artistButton, 0, Qt::AlignRight);
    window.resize(560, 340);
    window.move(30, 30);
  }

  // Handed out by reference, so the menus read the same list the window was filled from.
  TrackList& CommandTracks() override { return list; }
  TrackCommandContext CommandContext() override { return context; }
  // The pictures are taken without choosing a command, so there is no result to show, and the
  // setters below can be empty too.
  void AfterTrackCommand(const TrackCommandResult&) override {}
  // Matches the tree, which has an artist column and none for the composer.
  bool IsTrackColumnShown(bool composer) override { return !composer; }
  void ShowTrackColumn(bool, bool) override {}
  bool GetShowSortNames() override { return false; }
  void SetShowSortNames(bool) override {}
  QWidget* CommandParent() override { return &window; }
  CDiscPropSheet* CommandSheet() override { return nullptr; }
  CArtistAliasUpdater* CommandAliases() override { return &aliases; }
  void OnSeveralArtists() override {}

  // Takes a track number from 0 and sets the selection twice: the row in the context is what the
  // menu functions go by, the tree's current item is what the picture shows. TrackToRow allows for
  // header rows, so the two stay on the same line.
  void Select(int track) {
    context.selectedRow = list.TrackToRow(track);
    tree->setCurrentItem(tree->topLevelItem(context.selectedRow));
  }
};

// Opens `menu` data at `at` over the page's window, opens the sub-menu holding `openSub` (0: none)
// and saves the screen while they are open.
void ShootMenu(ShotPage& page, const plat::MenuItem& data, QPoint at, plat::UINT openSub, const char* name) {
  page.window.show();
  vlmtest::Settle(&page.window);
  bool seen = false;
  // Queued before RunMenu, which holds this function up until the menu closes; the work on the
  // open menu therefore has to run from the menu's own event loop.
  QTimer::singleShot(0, [&] {
    // The timer may fire before the menu is up, so wait for a popup first.
    vlmtest::PumpUntil([] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // With no menu, seen stays false and the check after RunMenu reports the picture by name.
    if (!menu) return;
    seen = true;
    vlmtest::Settle(menu);
    if (openSub != 0) {
      // The sub-menu is found by the command id in one of its entries, not by its caption or
      // position, so openSub names a command inside the sub-menu.
      for (QAction* action : menu->actions()) {
        if (!action->menu()) continue;
        for (QAction* inner : action->menu()->actions()) {
          if (inner->data().isValid() && inner->data().toUInt() == openSub) {
            menu->setActiveAction(action);
            // popup returns at once, where exec would wait for the sub-menu to close and hold up
            // the picture. The sub-menu opens at the top right corner of its entry, as it does
            // under the mouse.
            action->menu()->popup(menu->mapToGlobal(menu->actionGeometry(action).topRight()));
            vlmtest::Settle(action->menu());
          }
        }
      }
    }
    // The margins add 420 to the right and 300 below, since menus reach past the window. The loop
    // after it closes one popup at a time, the sub-menu and then its parent, so that RunMenu can
    // return.
    if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(&page.window, QMargins(0, 0, 420, 300)), g_out, name)) {
      ++g_failures;
    }
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  RunMenu(data, page.window.mapToGlobal(at), &page.window);
  if (!seen) Fail(name);
  // Hidden so that this window is not left on the screen behind the next picture.
  page.window.hide();
}

// One group of four tracks and a single track outside it, so that the track menu can be shown for
// both cases.
const std::vector<Track> kClassical = {
    {"Allegro molto", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 3, "Symphony No. 40 in G minor, K. 550"},
    {"Andante", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr},
    {"Menuetto. Allegretto", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr},
    {"Allegro assai", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 1, nullptr},
    {"Eine kleine Nachtmusik: Allegro", "Wiener Philharmoniker", "Wolfgang Amadeus Mozart", 0, nullptr},
};

// No groups and no composers, but another artist on each track.
const std::vector<Track> kVarious = {
    {"Paint It Black", "The Rolling Stones", "", 0, nullptr},
    {"Mrs. Robinson", "Simon & Garfunkel", "", 0, nullptr},
    {"Waterloo", "ABBA", "", 0, nullptr},
    {"Suite: Judy Blue Eyes", "Crosby, Stills & Nash", "", 0, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  if (int code = vlmtest::StartPictureProgram(argc, argv, &g_out)) return code;

  {
    ShotPage page("Symphony No. 40 - Tracks", kClassical, "Wiener Philharmoniker", "");
    // Track 2, counted from 0, is the minuet inside the group; track 4 further down is the one
    // outside it.
    page.Select(2);
    ShootMenu(page, TrackMenuFor(page), QPoint(80, 90), ID_COMPOSER_NAME_AS_IS, "track_menu_classical");
    page.Select(4);
    ShootMenu(page, TrackMenuFor(page), QPoint(80, 150), 0, "track_menu_classical_ungrouped");
    // The flag chooses the composer's menu, false the artist's. The name is passed in and need not
    // be one of the album's.
    ShootMenu(page, NameMenuFor(page, true, "Johann Sebastian Bach"), QPoint(380, 280), 0, "name_menu_composer");
  }
  {
    ShotPage page("Sixties Gold - Tracks", kVarious, "", "");
    // Recorded before the menu is built, so that the page's aliases already hold a sort name for
    // the selected track's artist.
    page.aliases.RecordSortName("The Rolling Stones", "Rolling Stones, The", 0);
    page.Select(0);
    ShootMenu(page, TrackMenuFor(page), QPoint(80, 60), ID_ARTIST_NAME_AS_IS, "track_menu_various_artists");
    page.aliases.RecordSortName("Simon & Garfunkel", "Simon and Garfunkel", 1);
    page.Select(1);
    ShootMenu(page, NameMenuFor(page, false, "Simon & Garfunkel"), QPoint(380, 280), 0, "name_menu_artist");
    // Switched off last, because the page is reused and the menus before it need an editable list.
    page.context.editable = false;
    ShootMenu(page, TrackMenuFor(page), QPoint(80, 80), 0, "track_menu_cd_album");
  }
  {
    CGroupTitleDlg dialog(nullptr);
    // Set before the dialog runs, so that it opens with a title to picture.
    dialog.title = "Symphony No. 40 in G minor, K. 550";
    // The callback works on the open dialog and must finish with EndDialog, or RunModal would go
    // on waiting.
    const plat::INT_PTR result = vlmtest::RunModal(dialog, [&] {
      QWidget* window = dialog.GetWidget();
      window->move(60, 60);
      vlmtest::Settle(window);
      // The edit has to exist and be a child of the dialog; a control without a parent would be a
      // window of its own.
      if (QLineEdit* edit = vlmtest::Control<QLineEdit>(window, IDC_GROUP_TITLE_EDIT); !edit || edit->isWindow()) {
        Fail("the title's edit is a window");
      }
      if (!vlmtest::SavePicture(vlmtest::GrabFromScreen(window), g_out, "group_title_dialog")) ++g_failures;
      dialog.EndDialog(plat::IDCANCEL);
    });
    // The callback ends the dialog with IDCANCEL, so another result means that it did not run to
    // its end.
    if (result != plat::IDCANCEL) Fail("the group-title dialog did not run");
  }
  return g_failures == 0 ? 0 : 1;
}
