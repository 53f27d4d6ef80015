// The control's identity, registration and settings, its connection to the page and the host,
// its widget inside the host, and drops onto rows.
#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <cstdlib>

#include "albumlist/album_list_widget.h"

#include "albumlist_fixture.h"
#include "engine/catalog_server_app.h"
#include "plat/com/com.h"
#include "plat/ui/message_box.h"
#include "vlmtest/child_process.h"

namespace albumtest {
namespace {

using plat::ComPtr;
using plat::DWORD;
using plat::LONG;
using tarvik::CTarvikListCtrl;

// Writes a value to the same "AlbumList" settings that the control reads, so a test calls it
// before it makes the control or reads the settings. ShowAlbumRows, for example, sets "Style"
// first and makes the control after that.
void SetSetting(const char* name, DWORD value) { tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", name, value); }

// The helpers work out columns and x positions from the list itself instead of from fixed pixel
// numbers, so the drag tests hold whatever widths the columns start with.
class ControlTest : public AlbumListTest {
 protected:
  // The list's columns (their rows of the column table) in display order.
  static std::vector<int> ShownRows(CTarvikListCtrl& c) {
    std::vector<int> rows;
    // Two lookups are needed for each place: ColumnAtPosition turns a display position into a list
    // column, and `columns` turns that list column into its row of the column table. Comparing the
    // results before and after a drag shows the order the user sees.
    for (int p = 0; p < c.listView.GetColumnCount(); ++p)
      rows.push_back(c.columns[static_cast<std::size_t>(c.listView.ColumnAtPosition(p))]);
    return rows;
  }
  // `rows` with the entry at `from` taken out and put in at `to`.
  static std::vector<int> Moved(std::vector<int> rows, int from, int to) {
    // The entry is erased before it is put back, so `to` counts places in the shortened list and
    // is also the entry's final position. With {a, b, c, d}, moving 0 to 2 gives {b, c, d} and
    // then {b, c, a, d}. The expected orders in the drag tests rely on this.
    const int row = rows[static_cast<std::size_t>(from)];
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + to, row);
    return rows;
  }
  // The header's x of the boundary left of a display position.
  static int BoundaryX(CTarvikListCtrl& c, int position) {
    // Starts from the negative scroll offset, because a list scrolled to the right shows its first
    // column left of x 0. Position 0 gives the left edge of the first column, and the column count
    // gives the right edge of the last. With no scrolling and columns 100 wide, position 3 gives
    // 300.
    int x = -c.listView.ScrollX();
    for (int p = 0; p < position; ++p) x += c.listView.GetColumnWidth(c.listView.ColumnAtPosition(p));
    return x;
  }
  // The control on the sample shelf's page in the album rows view, inside a shown host window.
  CTarvikListCtrl* ShowAlbumRows(TestHostWindow* window) {
    // The setting comes first because the view is chosen while the control is made. The widget is
    // then put into the window before it is shown, and Settle lets the window finish its layout,
    // so that header sizes and boundary positions can be read by the caller.
    SetSetting("Style", 1);
    CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"), window->Content());
    window->Embed(c->Widget());
    window->move(30, 30);
    window->show();
    vlmtest::Settle(window);
    return c;
  }
  // The page's control made anew, as the catalog program's next start shows the page.
  CTarvikListCtrl* ShowAgain(TestHostWindow* window, CTarvikListCtrl* old) {
    ComPtr<tarvik::IAlbumListControl> embed;
    // EXPECT is used here and not ASSERT, since a fatal check can stand only in a function that
    // returns void.
    EXPECT_EQ(old->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())),
              plat::S_OK);
    // The old control is destroyed before the new one is made, so a column order seen in the new
    // list can't come from the old object still running. It must have been stored and read back.
    embed->DestroyControl();
    return ShowAlbumRows(window);
  }
};

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
  // Follows Qt's rules for mouse events: `buttons()` on a release no longer holds the released
  // button, and `button()` on a move is NoButton because no button changed. A header that tells a
  // drag from a plain move by these values would misread other combinations.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so a test can check the header's state on the
  // very next line without running the event loop.
  QApplication::sendEvent(widget, &event);
}

bool OnX11() {
  // Both conditions are read from the environment: the platform must be exactly "xcb" and DISPLAY
  // must be set. The null check comes before the string is built, because making a std::string
  // from a null pointer is undefined.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && std::string(platform) == "xcb" && std::getenv("DISPLAY");
}

TEST_F(ControlTest, TheEngineLibraryRegistersTheControlClassAndMakesIt) {
  // Registration runs in a process of its own, so the lookup below succeeds only if the
  // registration outlives that process. Wait comes first, since looking up the class while regsvr
  // is still working could miss it.
  auto regsvr = vlmtest::ChildProcess::Spawn(
      {(vlmtest::BinDir() / "regsvr").string(), "/s", (vlmtest::BinDir() / "libtarvik.so").string()});
  ASSERT_EQ(regsvr.Wait(), 0) << regsvr.output();
  plat::CLSID clsid{};
  ASSERT_EQ(plat::CLSIDFromProgID(tarvik::kAlbumListProgId, &clsid), plat::S_OK);
  EXPECT_EQ(clsid, tarvik::CLSID_TarvikAlbumList);

  ComPtr<tarvik::IAlbumList> list;
  ASSERT_EQ(plat::CreateInstance(tarvik::kAlbumListProgId, &list), plat::S_OK);
  ComPtr<tarvik::IAlbumListControl> embed;
  ASSERT_EQ(list->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())),
            plat::S_OK);
  // Without a page the control still makes its (empty) list in the default view.
  ASSERT_EQ(embed->CreateControl(nullptr, nullptr, nullptr), plat::S_OK);
  // The -1 start values here and for `count` are answers the calls should not give, so a method
  // that returns S_OK without writing its result is caught too.
  short view = -1;
  EXPECT_EQ(list->GetView(&view), plat::S_OK);
  EXPECT_EQ(view, 3);
  LONG count = -1;
  // Size 0 with a null buffer asks for the count alone. The other tests use the same form to learn
  // how many records a list has.
  EXPECT_EQ(list->GetRecordIds(0, nullptr, &count), plat::S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(embed->DestroyControl(), plat::S_OK);
}

TEST_F(ControlTest, OneObjectAnswersItsInterfacesWithOneIdentity) {
  ComPtr<CTarvikListCtrl> control = CTarvikListCtrl::Create();
  // COM requires that asking an object for IUnknown gives the same pointer whichever interface the
  // question goes through. `a` is reached through the embedding interface and `b` through the list
  // interface, so a second IUnknown on either path would make them differ.
  ComPtr<plat::IUnknown> a;
  ComPtr<plat::IUnknown> b;
  ComPtr<tarvik::IAlbumListControl> embed;
  ASSERT_EQ(control->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())), plat::S_OK);
  ASSERT_EQ(embed->QueryInterface(plat::IID_IUnknown, reinterpret_cast<void**>(a.ReleaseAndGetAddressOf())), plat::S_OK);
  ASSERT_EQ(control->AlbumList()->QueryInterface(plat::IID_IUnknown, reinterpret_cast<void**>(b.ReleaseAndGetAddressOf())), plat::S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  // The way back from the identity pointer to the C++ object must end at the object it started
  // from.
  EXPECT_EQ(CTarvikListCtrl::FromUnknown(a.Get()), control.Get());
  ComPtr<plat::IUnknown> none;
  EXPECT_EQ(control->QueryInterface(tarvik::ICatalogHost::kIid, reinterpret_cast<void**>(none.ReleaseAndGetAddressOf())),
            plat::E_NOINTERFACE);
  // A second creation of the same control is refused.
  ASSERT_EQ(embed->CreateControl(nullptr, nullptr, nullptr), plat::S_OK);
  EXPECT_EQ(embed->CreateControl(nullptr, nullptr, nullptr), plat::E_UNEXPECTED);
  EXPECT_EQ(embed->DestroyControl(), plat::S_OK);
}

// Sizes from 8 to 256 are accepted, both ends included, and anything outside is replaced by the
// default, not pulled to the nearer limit: 300 becomes 80 and not 256, and 257 becomes 48. Each
// pass writes both settings and reads them anew, so no control is needed.
TEST_F(ControlTest, ThumbnailEdgesOutsideTheirRangeFallBackToTheDefaults) {
  struct Case {
    const char* what;
    DWORD thumb;
    DWORD small;
    int expectThumb;
    int expectSmall;
  } cases[] = {
      {"in range", 120, 32, 120, 32},
      {"the limits", 8, 256, 8, 256},
      {"too large", 300, 257, 80, 48},
      {"too small", 4, 0, 80, 48},
  };
  for (const Case& c : cases) {
    SetSetting("ThumbSize", c.thumb);
    SetSetting("SmallThumbSize", c.small);
    const tarvik::AlbumListSettings s = tarvik::ReadAlbumListSettings();
    EXPECT_EQ(s.thumbSize, c.expectThumb) << c.what;
    EXPECT_EQ(s.smallThumbSize, c.expectSmall) << c.what;
  }
}

TEST_F(ControlTest, ConnectingReachesTheHostAndItsDatabaseThroughThePage) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* withHost = MakeControl(PageUrl("?term=All"));
  EXPECT_EQ(withHost->host.Get(), static_cast<tarvik::ICatalogHost*>(host_.Get()));
  EXPECT_EQ(withHost->database.Get(), db_.Get());
  EXPECT_EQ(host_->attached, 1);

  // The count is taken after the first control has finished its own calls to the host, so any
  // increase from here on must come from the control made without one. The third argument of
  // MakeControl leaves the host out of the page.
  const int callsBefore = host_->hostCalls;
  CTarvikListCtrl* alone = MakeControl(PageUrl("?term=All"), nullptr, false);
  EXPECT_EQ(alone->host.Get(), nullptr);
  EXPECT_EQ(alone->database.Get(), nullptr);
  EXPECT_EQ(alone->listView.GetItemCount(), 0);
  // The quick view reports success even with no host to ask and no row to show, so a script on the
  // page sees no error.
  EXPECT_EQ(alone->AlbumList()->ShowQuickView(), plat::S_OK);
  EXPECT_EQ(host_->hostCalls, callsBefore) << "a control without host called the host";

  // A host that cannot give a database leaves the control connected but empty.
  host_->database.Reset();
  CTarvikListCtrl* noDb = MakeControl(PageUrl("?term=All"));
  EXPECT_NE(noDb->host.Get(), nullptr);
  EXPECT_EQ(noDb->database.Get(), nullptr);
  EXPECT_EQ(noDb->listView.GetItemCount(), 0);
}

TEST_F(ControlTest, DestroyingDetachesFromTheHost) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  ComPtr<tarvik::IAlbumListControl> embed;
  ASSERT_EQ(c->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())), plat::S_OK);
  ASSERT_EQ(embed->DestroyControl(), plat::S_OK);
  // The host must be told once and the control must let go of its reference. The second
  // DestroyControl returns S_FALSE, which still counts as a success code, so a container may
  // repeat the call without seeing a failure.
  EXPECT_EQ(host_->detached, 1);
  EXPECT_EQ(c->host.Get(), nullptr);
  EXPECT_EQ(embed->DestroyControl(), plat::S_FALSE);
}

TEST_F(ControlTest, TheReservedSlotsAnswerSuccessAndDoNothing) {
  MakeCatalog(SampleShelf());
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  // The rows are remembered before the calls and compared after all of them, since a slot that
  // returned S_OK but changed the list would pass the return checks alone.
  const std::vector<DWORD> before = RowIds(*c);
  tarvik::IAlbumList* list = c->AlbumList();
  EXPECT_EQ(list->Reserved6(1), plat::S_OK);
  EXPECT_EQ(list->Reserved19(1, 2, 3), plat::S_OK);
  EXPECT_EQ(list->Reserved21(1, 2), plat::S_OK);
  EXPECT_EQ(list->Reserved23(1, 2), plat::S_OK);
  EXPECT_EQ(RowIds(*c), before);
}

TEST_F(ControlTest, TheAboutBoxShowsTheControlsNameAndAboutText) {
  std::vector<plat::MessageBoxRequest> shown;
  // The responder answers in place of a real message box, which would wait for a user and hold up
  // the test. It keeps a copy of each request so that caption and text can be checked afterwards.
  auto previous = plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    shown.push_back(r);
    return plat::IDOK;
  });
  ComPtr<CTarvikListCtrl> control = CTarvikListCtrl::Create();
  ComPtr<tarvik::IAlbumListControl> embed;
  ASSERT_EQ(control->QueryInterface(tarvik::IAlbumListControl::kIid, reinterpret_cast<void**>(embed.ReleaseAndGetAddressOf())), plat::S_OK);
  EXPECT_EQ(embed->AboutBox(), plat::S_OK);
  // The earlier responder goes back before the size check, which leaves the test when it fails.
  // The lambda refers to the local `shown`, so it must not stay installed after the test has
  // ended.
  plat::SetMessageBoxResponder(previous);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Tarvik.AlbumList Control");
  EXPECT_EQ(shown[0].text, plat::LoadString(127));
  EXPECT_FALSE(shown[0].text.empty());
}

TEST_F(ControlTest, TheControlsWidgetSitsInsideItsHostAndFollowsItsSize) {
  MakeCatalog(SampleShelf());
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", 1);
  TestHostWindow window;
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"), window.Content());
  tarvik::AlbumListWidget* widget = c->Widget();
  ASSERT_NE(widget, nullptr);
  window.Embed(widget);
  window.show();
  vlmtest::Settle(&window);
  EXPECT_FALSE(widget->isWindow());
  EXPECT_EQ(widget->parentWidget(), window.Content());
  EXPECT_EQ(widget->window(), &window);
  QWidget* listWindow = nullptr;
  ASSERT_EQ(c->AlbumList()->GetListWindow(&listWindow), plat::S_OK);
  EXPECT_EQ(listWindow, static_cast<QWidget*>(widget));
  // The list view keeps its own client size, from which it lays out rows and columns. It has to
  // equal the viewport and not the whole widget, or rows would be laid out under the parts around
  // the viewport.
  EXPECT_EQ(c->listView.ClientSize(), widget->viewport()->size());
  window.resize(900, 600);
  vlmtest::Settle(&window);
  EXPECT_EQ(c->listView.ClientSize(), widget->viewport()->size());
  // The equality above would also hold if neither size had changed, so this check makes sure that
  // the list really grew with the window.
  EXPECT_GT(c->listView.ClientSize().width(), 800);
}

// A column dragged in the header lands at the boundary between columns nearest to where it is
// let go; the two boundaries of its own place leave it there.
TEST_F(ControlTest, ADraggedColumnLandsAtTheBoundaryNearestToWhereItIsLetGo) {
  MakeCatalog(SampleShelf());
  SetSetting("Style", 1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  c->AlbumList();
  c->OnSetExtent(800, 300);
  ASSERT_GE(c->listView.GetColumnCount(), 4);
  // Equal widths of 100 put the boundaries at 0, 100, 200 and so on, which lets the x values in
  // the table be read directly.
  for (int i = 0; i < c->listView.GetColumnCount(); ++i) c->listView.SetColumnWidth(i, 100);
  const int last = c->listView.GetColumnCount() - 1;
  // `x` picks the nearest boundary, and a boundary right of the column's own place counts one
  // less, because taking the column out moves the later ones left. Column 0 let go at 160 is
  // nearest to boundary 2 and lands at position 1. Column 2 at 140 is nearest to boundary 1 and
  // lands at 1. Column 2 at 210 or 290 meets its own two boundaries and stays. Positions beyond
  // either end give the first or the last place.
  const struct {
    int from, x, to;
  } cases[] = {
      {0, 10, 0},   {0, 90, 0},  {0, 160, 1},  {0, 260, 2}, {2, 140, 1},
      {2, -50, 0},  {2, 210, 2}, {2, 290, 2},  {1, 100000, last},
  };
  for (const auto& k : cases)
    EXPECT_EQ(c->header.DropPositionAt(k.from, k.x), k.to) << "from " << k.from << " let go at " << k.x;
  const std::vector<int> before = ShownRows(*c);
  // A move to the column's own place and a move past the last position both return false and must
  // leave the order as it was. The true result further down is kept for a move that changed
  // something.
  EXPECT_FALSE(c->header.MoveColumn(1, 1));
  EXPECT_FALSE(c->header.MoveColumn(0, last + 1));
  EXPECT_EQ(ShownRows(*c), before);
  ASSERT_TRUE(c->header.MoveColumn(0, 2));
  EXPECT_EQ(ShownRows(*c), Moved(before, 0, 2));
}

// The header's press and release: let go where it went down, a click that sorts; pulled
// sideways, a move of the column, which the next list of the page shows again.
TEST_F(ControlTest, AColumnPulledAlongTheHeaderMovesAndStaysMovedInTheNextList) {
  MakeCatalog(SampleShelf());
  TestHostWindow window;
  window.resize(900, 400);
  CTarvikListCtrl* c = ShowAlbumRows(&window);
  QWidget* header = c->Widget()->Header();
  ASSERT_TRUE(header && header->isVisible());
  ASSERT_GE(c->listView.GetColumnCount(), 4);
  const std::vector<int> before = ShownRows(*c);
  const int y = header->height() / 2;
  // The middle of the first column keeps the press well away from the column's edges, where a
  // header may take it as the start of a width change.
  const int firstMiddle = BoundaryX(*c, 0) + c->listView.GetColumnWidth(c->listView.ColumnAtPosition(0)) / 2;

  const auto sortState = [&] { return std::make_pair(c->sortKeyCount, c->sortKeys[0]); };
  const auto unsorted = sortState();
  SendMouse(header, QEvent::MouseButtonPress, {firstMiddle, y});
  // The release is one pixel away from the press on purpose: a hand that shakes a little must
  // still get a click and not a column move.
  SendMouse(header, QEvent::MouseButtonRelease, {firstMiddle + 1, y});
  EXPECT_EQ(c->sortKeyCount, 1);
  EXPECT_NE(sortState(), unsorted) << "a click sorts";
  EXPECT_EQ(ShownRows(*c), before);

  // Taken after the click, which has already changed the sort. The drag below has to leave exactly
  // this state behind.
  const int sortKeys = c->sortKeyCount, sortKey = c->sortKeys[0];
  // Three pixels right of boundary 3, close enough for that boundary to be the nearest one.
  const int target = BoundaryX(*c, 3) + 3;
  SendMouse(header, QEvent::MouseButtonPress, {firstMiddle, y});
  SendMouse(header, QEvent::MouseMove, {firstMiddle + 20, y});
  SendMouse(header, QEvent::MouseMove, {target, y});
  // The marker is numbered by boundary and not by final position. Boundary 3 has three columns on
  // its left, one of them the dragged column 0, so the column ends at position 2, which is the
  // `Moved(before, 0, 2)` expected below.
  EXPECT_EQ(static_cast<tarvik::AlbumListHeaderWidget*>(header)->DropMarker(), 3);
  const QImage during = header->grab().toImage();
  EXPECT_EQ(during.pixelColor(BoundaryX(*c, 3), y).rgb(), header->palette().color(QPalette::Highlight).rgb())
      << "the marker stands at the boundary where the column will land";
  SendMouse(header, QEvent::MouseButtonRelease, {target, y});
  const std::vector<int> moved = Moved(before, 0, 2);
  EXPECT_EQ(ShownRows(*c), moved);
  // -1 stands for no marker, so the release has also ended the drag display.
  EXPECT_EQ(static_cast<tarvik::AlbumListHeaderWidget*>(header)->DropMarker(), -1);
  EXPECT_EQ(c->sortKeyCount, sortKeys) << "a move does not sort";
  EXPECT_EQ(c->sortKeys[0], sortKey);

  CTarvikListCtrl* again = ShowAgain(&window, c);
  EXPECT_EQ(ShownRows(*again), moved);
}

// On a real X display, with the pointer: the header shows where the column will land while it
// is dragged, drops it there, and the page's next list has the new order.
TEST_F(ControlTest, OnAScreenAColumnDraggedWithThePointerMovesThere) {
  if (!OnX11()) GTEST_SKIP() << "needs an X display (the Xvfb run of this program)";
  MakeCatalog(SampleShelf());
  TestHostWindow window;
  window.resize(900, 400);
  CTarvikListCtrl* c = ShowAlbumRows(&window);
  auto* header = static_cast<tarvik::AlbumListHeaderWidget*>(c->Widget()->Header());
  ASSERT_GE(c->listView.GetColumnCount(), 4);
  const std::vector<int> before = ShownRows(*c);
  const int sortKeys = c->sortKeyCount;
  const int y = header->height() / 2;
  const QPoint from = header->mapToGlobal(
      QPoint(BoundaryX(*c, 1) + c->listView.GetColumnWidth(c->listView.ColumnAtPosition(1)) / 2, y));
  // Four pixels left of boundary 4, so that the fourth boundary is the nearest while the pointer
  // is still over the header.
  const QPoint to = header->mapToGlobal(QPoint(BoundaryX(*c, 4) - 4, y));
  // The last press, move or release the header was handed, and where: xdotool returns once the X
  // server has the step, and the header gets its event later, on a busy machine much later.
  struct LastPointerEvent : QObject {
    // Starts as None, which no awaited step uses, so the first wait can't be met before an event
    // has arrived.
    QEvent::Type type = QEvent::None;
    QPoint global;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
          event->type() == QEvent::MouseButtonRelease) {
        type = event->type();
        global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      }
      // False passes the event on to the header. Returning true would swallow it and the drag
      // would never begin.
      return false;
    }
  } seen;
  // `seen` is declared after `window` and so is destroyed first. Qt drops an event filter whose
  // object is gone, so the filter needs no removal at the end.
  header->installEventFilter(&seen);
  // The pointer as a person moves it: each step through the X server, then until the header has
  // had the event that step makes.
  const auto pointer = [&](const QStringList& steps, QEvent::Type type, QPoint where) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), steps);
    ASSERT_TRUE(xdotool.waitForFinished(10000)) << "xdotool " << steps.join(' ').toStdString();
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    // Type and place must both match. Two moves follow each other in this drag, and with the type
    // alone the second wait would be met at once by the event of the first.
    ASSERT_TRUE(vlmtest::PumpUntil([&] { return seen.type == type && seen.global == where; }))
        << "the header never had the event of xdotool " << steps.join(' ').toStdString();
  };
  const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
  // A fatal check inside the lambda leaves only the lambda, so each call is wrapped to stop the
  // whole test. Otherwise the later steps would go on with a pointer that never arrived.
  ASSERT_NO_FATAL_FAILURE(
      pointer(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"}, QEvent::MouseButtonPress, from));
  // A short pull first, so that the header sees the drag begin near the press before the long step
  // to the target.
  ASSERT_NO_FATAL_FAILURE(
      pointer(QStringList{"mousemove"} + at(from + QPoint(12, 0)), QEvent::MouseMove, from + QPoint(12, 0)));
  ASSERT_NO_FATAL_FAILURE(pointer(QStringList{"mousemove"} + at(to), QEvent::MouseMove, to));
  EXPECT_EQ(header->DropMarker(), 4);
  // The marker stands at the boundary in the highlight colour, once the header's repaint has
  // reached the screen.
  const QPoint marker = window.mapFromGlobal(header->mapToGlobal(QPoint(BoundaryX(*c, 4), y)));
  const QRgb highlight = header->palette().color(QPalette::Highlight).rgb();
  QImage during;
  // The result of the wait is not checked here. `during` keeps the last picture taken, so it can
  // be saved even when the marker never showed, and the colour check after that reports the
  // failure.
  vlmtest::PumpUntil([&] {
    during = vlmtest::GrabFromScreen(&window);
    return during.pixelColor(marker).rgb() == highlight;
  });
  if (const char* folder = std::getenv("VLM_ALBUMLIST_SHOTS"))
    vlmtest::SavePicture(during, folder, "album_list_header_dragging");
  EXPECT_EQ(during.pixelColor(marker).rgb(), highlight);
  ASSERT_NO_FATAL_FAILURE(pointer({"mouseup", "1"}, QEvent::MouseButtonRelease, to));
  // Boundary 4 has four columns on its left, and the dragged column 1 is one of them, so it ends
  // at position 3.
  const std::vector<int> moved = Moved(before, 1, 3);
  EXPECT_EQ(ShownRows(*c), moved);
  EXPECT_EQ(c->sortKeyCount, sortKeys) << "a move does not sort";
  if (const char* folder = std::getenv("VLM_ALBUMLIST_SHOTS"))
    vlmtest::SavePicture(vlmtest::GrabFromScreen(&window), folder, "album_list_header_dropped");

  CTarvikListCtrl* again = ShowAgain(&window, c);
  EXPECT_EQ(ShownRows(*again), moved);
}

TEST_F(ControlTest, DragsOverRowsMoveTheHighlightAndDropsGoToTheHost) {
  MakeCatalog(SampleShelf());
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", 1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  c->AlbumList();
  c->OnSetExtent(400, 300);
  QMimeData data;
  const int h = c->listView.ItemHeight();
  // The rows start at y 0 and are `h` high, so these points lie in the middle of the first and
  // second rows. The sample shelf gives five album rows, which end at 5 * h, so 6 * h + 2 falls
  // below the last one.
  const QPoint row0(10, h / 2);
  const QPoint row1(10, h + h / 2);
  const QPoint empty(10, 6 * h + 2);

  EXPECT_EQ(c->OnDragOver(&data, row0), tarvik::DROPEFFECT_COPY);
  EXPECT_EQ(c->listView.GetItemState(0, tarvik::LVIS_DROPHILITED), tarvik::LVIS_DROPHILITED);
  EXPECT_EQ(c->OnDragOver(&data, row1), tarvik::DROPEFFECT_COPY);
  // Moving on to another row has to take the highlight off the earlier one, or two rows would look
  // like the target at once.
  EXPECT_EQ(c->listView.GetItemState(0, tarvik::LVIS_DROPHILITED), 0u);
  EXPECT_EQ(c->dropRow, 1);
  // The host is asked about the record under the pointer, once for each of the two rows, and gets
  // the record's id and not its row number.
  EXPECT_EQ(host_->dragOverItems, (std::vector<DWORD>{0x1001, 0x1002}));

  // Empty space: no effect, the host is not asked, the highlight goes.
  EXPECT_EQ(c->OnDragOver(&data, empty), tarvik::DROPEFFECT_NONE);
  EXPECT_EQ(host_->dragOverItems.size(), 2u);
  EXPECT_EQ(c->dropRow, -1);
  EXPECT_EQ(c->listView.GetItemState(1, tarvik::LVIS_DROPHILITED), 0u);

  c->OnDragOver(&data, row1);
  c->OnDragLeave();
  EXPECT_EQ(c->listView.GetItemState(1, tarvik::LVIS_DROPHILITED), 0u);

  // A drop on empty space is refused before it reaches the host. On a row, the host's answer
  // decides: S_FALSE makes OnDrop return false although the host was given the record, which is
  // why both ids are in the list at the end.
  EXPECT_FALSE(c->OnDrop(&data, empty));
  EXPECT_TRUE(host_->dropItems.empty());
  EXPECT_TRUE(c->OnDrop(&data, row1));
  host_->dropAnswer = plat::S_FALSE;
  EXPECT_FALSE(c->OnDrop(&data, row0));
  EXPECT_EQ(host_->dropItems, (std::vector<DWORD>{0x1002, 0x1001}));
}

TEST_F(ControlTest, DraggingNearTheEdgesScrollsOneLine) {
  std::vector<DiscSpec> discs;
  // Forty albums are far more than fit into a height of 200, so the list has room to scroll.
  for (DWORD i = 0; i < 40; ++i) discs.push_back({0x100 + i, "A" + std::to_string(i), "T" + std::to_string(i), "CD", "", "", 0, 0, 0, {}, -1, ""});
  MakeCatalog(discs);
  tarvik::WriteTarvikProfileDword(plat::TRUE, "AlbumList", "Style", 1);
  CTarvikListCtrl* c = MakeControl(PageUrl("?term=All"));
  c->OnSetExtent(400, 200);
  const int bottom = c->listView.ClientSize().height();
  ASSERT_EQ(c->listView.GetTopIndex(), 0);
  // Five pixels from the bottom edge moves the list down by one line, and two pixels from the top
  // moves it back up. The call in the middle must not scroll. The position is read after each
  // step, so a jump of more than one line is noticed.
  EXPECT_EQ(c->OnDragScroll(QPoint(10, bottom - 5)), tarvik::DROPEFFECT_NONE);
  EXPECT_EQ(c->listView.GetTopIndex(), 1);
  c->OnDragScroll(QPoint(10, bottom / 2));
  EXPECT_EQ(c->listView.GetTopIndex(), 1);
  c->OnDragScroll(QPoint(10, 2));
  EXPECT_EQ(c->listView.GetTopIndex(), 0);
}

TEST(TypeIconTint, PixelsMoveTowardTheWindowColourExceptMagenta) {
  QImage strip(3, 1, QImage::Format_RGB32);
  // Pure magenta is left as it is while its neighbours are tinted, so it can still be told apart
  // from them afterwards. The three pixels cover this exception, a mix of channel values, and
  // plain white.
  strip.setPixel(0, 0, qRgb(255, 0, 255));
  strip.setPixel(1, 0, qRgb(0, 100, 255));
  strip.setPixel(2, 0, qRgb(255, 255, 255));
  // The three channels differ, so a tint that mixed them up would give other numbers. Both
  // divisions drop their remainders, which is why white ends at 254 and not 255 in the channel
  // where the window colour is full: 127 + 127.
  const QImage tinted = tarvik::TintTypeIcons(strip, QColor(200, 255, 100));
  EXPECT_EQ(tinted.pixel(0, 0), qRgb(255, 0, 255));
  // c / 2 + p * c / 512: 100 + 0, 127 + 49, 50 + 49
  EXPECT_EQ(tinted.pixel(1, 0), qRgb(100, 176, 99));
  // 100 + 99, 127 + 127, 50 + 49
  EXPECT_EQ(tinted.pixel(2, 0), qRgb(199, 254, 99));
}

}  // namespace
}  // namespace albumtest
