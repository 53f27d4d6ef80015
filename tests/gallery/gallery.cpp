// The control gallery: every shared control built with sample data and saved as a PNG, so that
// a person can look at them all at once. Usage: control_gallery <output folder>. Prints the path
// of each picture; exits non-zero when a picture could not be made or saved, or when a page or
// embedded dialog turned out to be a window of its own.
//
// It runs on Qt's offscreen platform by default and on a real X display (xvfb) when
// QT_QPA_PLATFORM=xcb. Sheets and dialogs are then taken from the screen itself, so that the
// picture shows what a person would see, including any part that opened as a separate window.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QVBoxLayout>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/resources/resources.h"
#include "plat/ui/data_exchange.h"
#include "plat/ui/dialog.h"
#include "vlmapi/rating_combo_box.h"
#include "vlmapi/resizable_dlg.h"
#include "vlmapi/time_edit.h"
#include "vlmapi/time_list_ctrl.h"
#include "vlmapi/v_property_page.h"
#include "vlmapi/v_property_sheet.h"
#include "vlmapi/v_rich_edit_ctrl.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/dual_list_selector.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/image_button.h"
#include "vlmimg/open_save_dialog.h"
#include "vlmimg/path_history_combo.h"
#include "vlmimg/placeholder_button.h"
#include "vlmimg/report_list_ctrl.h"
#include "vlmimg/style_list_ctrl.h"
#include "vlmimg/ux_theme.h"
#include "vlmtest/ui_support.h"

using namespace vlmimg;

namespace {

// Builds one scene after another from sample data, turns each into an image and writes it under
// g_out. Every picture passes through Save, which adds to g_failures when it cannot be written,
// and the scenes' own checks add to the same counter. A failure never stops the run, so main still
// reaches the later scenes and then turns the counter into the exit status. The environment and
// folders have to be set before the application object exists, and the string library and host
// profile before the first scene. Scenes that drive a modal dialog queue their steps on a timer
// first, because opening the dialog blocks.
QString g_out;
int g_failures = 0;

void Save(const QImage& image, const char* name) {
  if (!vlmtest::SavePicture(image, g_out, name)) ++g_failures;
}

// Showing the widget and running the pending events first lets its layout settle. grab() then
// renders the widget itself, so nothing on the screen in front of it can get into the picture.
void Save(QWidget* w, const char* name) {
  w->show();
  QApplication::processEvents();
  Save(w->grab().toImage(), name);
}

// Reports and counts only; the caller carries on, so a scene can record several problems and still
// save its picture.
void Fail(const char* what) {
  std::fprintf(stderr, "gallery: %s\n", what);
  ++g_failures;
}

using vlmtest::Settle;

// A top-level window as the screen shows it, a part of it that became a window of its own included.
void SaveFromScreen(QWidget* window, const char* name) { Save(vlmtest::GrabFromScreen(window), name); }

// Hands back the widget rather than the group box, so the caller can go on configuring the control
// in the same statement. The layouts make the panel the owner of box and widget, which is why the
// widget has to come from new.
template <class W>
W* Titled(QGridLayout* grid, int row, int column, const char* caption, W* widget) {
  auto* box = new QGroupBox(caption);
  auto* inner = new QVBoxLayout(box);
  inner->addWidget(widget);
  grid->addWidget(box, row, column);
  return widget;
}

class Album : public CSortableReportListCtrl {
 public:
  // Rows get data 0 to 9 in ReportLists, so 0, 4 and 8 have a bold title, and 0, 3, 6 and 9 a
  // coloured length. Row 0 shows both effects at once.
  BOOL IsCellBold(std::uintptr_t data, int column) override { return column == 0 && data % 4 == 0; }
  void AdjustBoldFont(QFont* f) override { f->setWeight(QFont::Bold); }
  COLORREF GetCellTextColor(int item, std::uintptr_t data, int column) override {
    // RGB() leaves the top byte zero, so 0xFFFFFFFF cannot be mistaken for a real colour.
    return column == 2 && data % 3 == 0 ? RGB(0, 0, 200) : 0xFFFFFFFF;
  }
};

void ReportLists() {
  static const char* kRows[][3] = {
      {"Blue Hour", "Marta Lind", "41:12"},      {"Night Trains", "The Halyards", "38:05"},
      {"Paper Moons", "Iris Okafor", "52:40"},    {"Salt and Cedar", "Ferro Quartet", "1:04:18"},
      {"Glass Harbour", "Noor & the Tides", "44:51"}, {"Low Orbit", "Kasimir", "36:20"},
      {"Winter Fields", "Ana Sol", "47:03"},      {"Copper Sky", "Dune Assembly", "39:59"},
      {"Quiet Engines", "Marta Lind", "45:27"},   {"Late Bloom", "Okra Band", "33:33"},
  };
  QWidget panel;
  auto* grid = new QGridLayout(&panel);
  // Holding the lists by pointer keeps their addresses fixed while the vector grows. Being
  // declared after the panel, they are destroyed before it, while the trees they are attached to
  // still exist.
  std::vector<std::unique_ptr<Album>> lists;
  const char* captions[] = {"Focused, sorted by artist (descending)", "Without focus", "Disabled",
                            "Classic drawing (themes off)"};
  std::vector<QTreeView*> trees;
  for (int k = 0; k < 4; ++k) {
    // The index fills a two by two grid: 0 and 1 go in the top row, 2 and 3 below, so k has to
    // keep the order of the captions.
    auto* tree = Titled(grid, k / 2, k % 2, captions[k], new QTreeView);
    tree->setFixedSize(380, 190);
    auto list = std::make_unique<Album>();
    list->InsertColumn(0, "Title", LVCFMT_LEFT, 130);
    list->InsertColumn(1, "Artist", LVCFMT_LEFT, 120);
    list->InsertColumn(2, "Length", LVCFMT_RIGHT, 70);
    list->Attach(tree);
    for (int i = 0; i < 10; ++i) {
      // The last argument is the row's own data value, the number that Album's overrides test to
      // choose bold and colour.
      list->InsertItem(i, kRows[i][0], std::uintptr_t(i));
      list->SetItemText(i, 1, kRows[i][1]);
      list->SetItemText(i, 2, kRows[i][2]);
    }
    // Rows 2 to 4 give a run of selected rows and row 7 a lone one, while row 8 gets the focus
    // without being selected, so one picture covers all three states.
    for (int i = 2; i <= 4; ++i) list->SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    list->SetItemState(7, LVIS_SELECTED, LVIS_SELECTED);
    list->SetItemState(8, LVIS_FOCUSED, LVIS_FOCUSED);
    list->SetSortColumn(1, k == 0 ? plat::TRUE : plat::FALSE);
    list->CaptureColumnWidths();
    tree->scrollToTop();
    if (k == 2) tree->setEnabled(false);
    trees.push_back(tree);
    lists.push_back(std::move(list));
  }
  panel.show();
  // Keyboard focus only shows in the active window, so the panel is made active before the first
  // tree asks for focus.
  QApplication::setActiveWindow(&panel);
  trees[0]->setFocus();
  QApplication::processEvents();
  // The classic one is painted with themes switched off.
  SetThemesEnabled(0);
  // repaint() draws at once instead of queuing, so the rows and the header are both drawn while
  // themes are still off. The grab that follows paints again and has to stay inside the same
  // stretch.
  trees[3]->viewport()->repaint();
  trees[3]->header()->viewport()->repaint();
  QImage classic = trees[3]->grab().toImage();
  SetThemesEnabled(-1);
  // This grab comes after the switch is put back, so the other three lists are drawn themed. The
  // fourth is themed here too, which is why its classic picture is laid over it next.
  QImage all = panel.grab().toImage();
  {
    // The inner block ends the painter before the image is saved. mapTo turns the tree's top left
    // corner into panel coordinates, so the overlay covers exactly the themed drawing.
    QPainter p(&all);
    p.drawImage(trees[3]->mapTo(&panel, QPoint(0, 0)), classic);
  }
  Save(all, "report_list");
}

void TimeList() {
  // The list receives the address of each record, so the records are static and outlive it. One
  // has the time 0, which puts that value in the picture as well.
  static vlmapi::TimeListRecord records[] = {
      {"Blue Hour", 1700000000}, {"Night Trains", 0}, {"Paper Moons", 1650000000}, {"Low Orbit", 1600000000}};
  QTreeView tree;
  tree.setFixedSize(420, 120);
  vlmapi::CTimeListCtrl list;
  list.InsertColumn(0, "Album", LVCFMT_LEFT, 150);
  list.InsertColumn(1, "Last played", LVCFMT_LEFT, 230);
  list.Attach(&tree);
  // Taking each record by reference matters: a loop copy would hand the list the address of a
  // variable that is gone after the pass.
  for (auto& r : records) list.AddRecord(&r);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  Save(&tree, "time_list");
}

// Draws the stars straight into an image, without a widget: ratings 0 to 100 in steps of 10, once
// on white and once on a dark ground with the last argument TRUE.
void Stars() {
  QImage image(330, 12 * 20 + 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::black);
  for (int i = 0; i <= 10; ++i) {
    // Rows are 20 pixels high below a margin of 5: rating 0 starts at 5, and rating 100 starts at
    // 205 and ends at 225, inside the image height of 250.
    const int y = 5 + i * 20;
    p.drawText(QRect(5, y, 40, 20), Qt::AlignVCenter | Qt::AlignRight, QString::number(i * 10));
    RECT r{55, y, 150, y + 20};
    if (DrawStarRating(&p, &r, RGB(255, 255, 255), i * 10, plat::FALSE) < 0) ++g_failures;
    // The ground is filled first, in the same colour that is then passed to DrawStarRating as the
    // background, so the two have to change together.
    p.fillRect(QRect(165, y, 95, 20), QColor(40, 40, 60));
    RECT alt{165, y, 260, y + 20};
    DrawStarRating(&p, &alt, RGB(40, 40, 60), i * 10, plat::TRUE);
  }
  // A full rating in 40 pixels instead of the 95 used above shows what happens when the cell is
  // too narrow.
  RECT cut{270, 5, 310, 25};
  // The frame sits one pixel outside the cell: the cell covers x 270 to 309 and the outline runs
  // at 269 and 310, so stars drawn past the edge would cross it.
  p.drawRect(QRect(269, 4, 41, 21));
  DrawStarRating(&p, &cut, RGB(255, 255, 255), 100, plat::FALSE);
  // The painter has to let go of the image before it is saved.
  p.end();
  Save(image, "rating_stars");
}

void Combos() {
  QWidget panel;
  auto* grid = new QGridLayout(&panel);
  auto* combo = Titled(grid, 0, 0, "Auto-width combo box", new QComboBox);
  // Much narrower than the chamber music entry, so the drop-down picture shows whether the list
  // grows past the box.
  combo->setFixedWidth(120);
  for (const char* s : {"Rock", "Jazz", "Classical and contemporary chamber music", "Folk"}) combo->addItem(s);
  CAutoComboBox autoWidth;
  autoWidth.Attach(combo);
  auto* ratingCombo = Titled(grid, 0, 1, "Rating combo box", new QComboBox);
  vlmapi::CRatingComboBox rating;
  rating.Attach(ratingCombo);
  rating.FillRatings();
  // The index refers to the entries made by FillRatings, so it can only be set after them.
  ratingCombo->setCurrentIndex(7);
  ratingCombo->setFixedWidth(130);
  Save(&panel, "combo_boxes");
  // An open list is a top-level window of its own and would be missing from a grab of the panel,
  // so it is reached through the view's window.
  combo->showPopup();
  QApplication::processEvents();
  Save(combo->view()->window()->grab().toImage(), "auto_combo_dropdown");
  combo->hidePopup();
  ratingCombo->showPopup();
  QApplication::processEvents();
  Save(ratingCombo->view()->window()->grab().toImage(), "rating_combo_dropdown");
  ratingCombo->hidePopup();
}

// The column chooser both dual-list shots show: eight columns, three of them chosen.
struct DualListScene {
  struct Columns : CDualListSelector {
    // No parent and plain numbers as ids are enough here, since the scene builds the widgets
    // itself and hands them over with Attach.
    Columns() : CDualListSelector(nullptr, 1, 2, 3, 4, 5, 6) {}
    void GetItemText(int id, int, std::string& t) override {
      static const char* kNames[] = {"Title", "Artist", "Year", "Genre", "Label", "Length", "Rating", "Tracks"};
      // The remainder keeps ids 0 to 7 on their own names and larger ones inside the table.
      t = kNames[id % 8];
    }
  };

  DualListScene() {
    dialog.setFixedSize(420, 200);
    available = new QListWidget(&dialog);
    available->setGeometry(10, 10, 150, 180);
    chosen = new QListWidget(&dialog);
    chosen->setGeometry(260, 10, 150, 180);
    const char* names[] = {"Add >", "< Remove", "Up", "Down"};
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 4; ++i) {
      auto* b = new QPushButton(names[i], &dialog);
      b->setGeometry(170, 30 + i * 36, 80, 28);
      buttons.push_back(b);
    }
    // The buttons go in by position, so the captions above have to stay in the order add, remove,
    // up, down.
    selector.Attach(available, chosen, buttons[0], buttons[1], buttons[2], buttons[3]);
    // Picks Title, Artist and Rating, which leaves five of the eight columns on the available
    // side. DualListDrag relies on there being five.
    const int picked[] = {0, 1, 6};
    selector.Fill(8, nullptr, 3, picked);
  }

  // Declared before the selector so that it is destroyed after it: the selector is attached to
  // children of this dialog.
  QWidget dialog;
  QListWidget* available = nullptr;
  QListWidget* chosen = nullptr;
  Columns selector;
};

void DualList() {
  DualListScene scene;
  scene.chosen->setCurrentRow(1);  // as a click does: the selection reaches the selector
  scene.chosen->item(1)->setSelected(true);
  Save(&scene.dialog, "dual_list");
}

// The dual list while three items are dragged from the available list over the chosen one: the
// drag's events as the list would get them, so the insertion mark shows where they would land.
void DualListDrag() {
  DualListScene scene;
  QWidget& dialog = scene.dialog;
  QListWidget* available = scene.available;
  QListWidget* chosen = scene.chosen;
  CDualListSelector& selector = scene.selector;
  // With five columns available these are the first, the middle and the last row, a selection with
  // gaps. Fewer rows would make item() return null.
  for (int row : {0, 2, 4}) available->item(row)->setSelected(true);
  dialog.show();
  QApplication::processEvents();
  const std::vector<int> dragged = selector.Available().SelectedIndexes();
  // The payload names its source list by the selector's token and carries the selected row
  // indexes, so it has to be built after the selection is made.
  const auto bytes = EncodeDualListDragData(selector.Token(CDualListSelector::kAvailable), dragged);
  QMimeData mime;
  mime.setData(kDualListDataFormat, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  const QRect second = chosen->visualItemRect(chosen->item(1));
  const QPoint over(40, second.center().y() + 3);  // the lower half of the second item: position 2
  // No real drag is running, so the events are sent by hand. Qt passes a move on only to a target
  // that accepted the enter, hence the order.
  QDragEnterEvent enter(over, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chosen->viewport(), &enter);
  QDragMoveEvent move(over, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chosen->viewport(), &move);
  if (!move.isAccepted() || selector.Chosen().insertionMark != 2) Fail("the chosen list refused the drag over it");
  if (dragged.size() != 3) Fail("the drag does not carry the three selected items");
  QApplication::processEvents();
  Save(dialog.grab().toImage(), "dual_list_drag");
  // Ends the staged drag after the picture is taken, so neither the list nor Qt still holds a drag
  // target when the widgets are destroyed.
  QDragLeaveEvent leave;
  QApplication::sendEvent(chosen->viewport(), &leave);
}

void Buttons() {
  QWidget panel;
  auto* grid = new QGridLayout(&panel);
  // Declared after the panel, so the companions go first and never outlive the buttons they are
  // attached to.
  std::vector<std::unique_ptr<CImageButton>> companions;
  struct Spec {
    const char* caption;
    int pair;
    bool enabled, down, classic;
  } specs[] = {
      {"Browse", 4, true, false, false}, {"", 2, true, false, false},    {"Insert", 3, true, false, false},
      {"Disabled", 0, false, false, false}, {"Classic", 1, true, false, true}, {"Pressed", 5, true, true, true},
  };
  std::vector<QPushButton*> made;
  int i = 0;
  for (const Spec& s : specs) {
    auto* b = new QPushButton(s.caption);
    // A button without a caption is narrowed from 96 to 28 pixels, so it holds only its picture.
    b->setFixedSize(s.caption[0] ? 96 : 28, 26);
    b->setEnabled(s.enabled);
    b->setDown(s.down);
    // The state is chosen in the order pressed, enabled, disabled. The last entry is enabled and
    // down, so it reads "classic, pressed", while the one before it reads "classic, pair 1".
    grid->addWidget(new QLabel(QString(s.classic ? "classic, " : "") + (s.down ? "pressed" : s.enabled ? "pair " + QString::number(s.pair) : "disabled")), 0, i);
    // The column advances only here, after the label and the button have both used it.
    grid->addWidget(b, 1, i++);
    auto c = std::make_unique<CImageButton>();
    c->Attach(b);
    c->SetImage(s.pair);
    companions.push_back(std::move(c));
    made.push_back(b);
  }
  panel.show();
  QApplication::processEvents();
  QImage image = panel.grab().toImage();
  SetThemesEnabled(0);
  {
    QPainter p(&image);
    // One button is made per entry, so the same index serves made and specs. Only the classic ones
    // are grabbed again with themes off and painted over their themed drawing.
    for (size_t k = 0; k < made.size(); ++k)
      if (specs[k].classic) p.drawImage(made[k]->mapTo(&panel, QPoint(0, 0)), made[k]->grab().toImage());
  }
  SetThemesEnabled(-1);
  Save(image, "image_buttons");
}

// Gives the controls a profile to read and write settings through. The registry key is set in the
// constructor, so it is in place before main writes the first entry.
class GalleryHost : public IHostApp {
 public:
  GalleryHost() : profile_("Velmorin") { profile_.SetRegistryKey("Halvorne"); }
  plat::AppProfile& Profile() override { return profile_; }

 private:
  plat::AppProfile profile_;
};

void Fields() {
  QWidget panel;
  panel.setFixedSize(440, 170);
  auto* pathLabel = new QLabel("Export folder:", &panel);
  pathLabel->setGeometry(10, 10, 200, 20);
  auto* combo = new QComboBox(&panel);
  combo->setGeometry(10, 32, 380, 26);
  auto* browse = new QPushButton(&panel);
  browse->setGeometry(396, 32, 32, 26);
  // Section and key prefix are those under which main stores Path1 and Path2, so a change here has
  // to be made there as well.
  CPathHistoryCombo path(&panel, 1, 2, 0, nullptr, "GalleryExport", "Path", CPathHistoryCombo::kFolderMode);
  path.Attach(nullptr, combo, browse);
  CImageButton browseImage;
  browseImage.Attach(browse);
  browseImage.SetImage(4);
  auto* tipLabel = new QLabel("Tray tooltip format:", &panel);
  tipLabel->setGeometry(10, 70, 200, 20);
  auto* edit = new QLineEdit(&panel);
  edit->setGeometry(10, 92, 380, 26);
  auto* insert = new QPushButton(&panel);
  insert->setGeometry(396, 92, 32, 26);
  // Static, so it outlives the button that gets a pointer to it. The 3 passed to Attach is its
  // length and has to follow any added entry.
  static const PlaceholderEntry table[] = {{"%a", 5488}, {nullptr, 0}, {"%t", 5488}};
  CPlaceholderButton placeholder(&panel, 3, 4);
  placeholder.Attach(table, 3, edit, insert);
  placeholder.SetText("%a - %t (%n of %c)");
  auto* timeLabel = new QLabel("Lengths: normal, disabled, read-only", &panel);
  timeLabel->setGeometry(10, 128, 250, 20);
  const char* texts[] = {"4:07", "75", "12:3"};
  // The three boxes follow the label: the first is normal, the second is disabled and the third is
  // built read-only. They start at 260, 320 and 380, and the last ends at 436, just inside the 440
  // pixel panel.
  for (int k = 0; k < 3; ++k) {
    auto* t = new vlmapi::CTimeEdit(&panel, k == 2);
    t->setGeometry(260 + k * 60, 124, 56, 26);
    t->SetText(texts[k]);
    t->GetText();
    if (k == 1) t->setEnabled(false);
  }
  Save(&panel, "path_placeholder_time");
}

void Links() {
  QWidget panel;
  panel.setFixedSize(300, 110);
  CHyperLink plain, visited, focused;
  plain.Create("Velmorin home page", 0, RECT{10, 10, 290, 30}, &panel, 1);
  visited.Create("Visited link", 0, RECT{10, 40, 290, 60}, &panel, 2);
  // Nobody clicks during the run, so the visited look is set by hand.
  visited.visited = plat::TRUE;
  focused.Create("Link with the keyboard focus", 0, RECT{10, 70, 290, 90}, &panel, 3);
  plain.SetURL("https://velmorin.example/");
  panel.show();
  // The window has to be active before the label takes the focus, or the third link would look
  // like an ordinary one.
  QApplication::setActiveWindow(&panel);
  focused.GetLabel()->setFocus();
  Save(&panel, "hyperlinks");
}

class GalleryStyleList : public CStyleListCtrl {
 public:
  // Answers without opening a font chooser, which would wait for a person and hold up the run.
  char* ChooseFontText(const char*) override { return nullptr; }
};

void StyleList() {
  static const char kHeader[] =
      "tkx_version = 2;\n"
      "page [\"Page\"] {\n"
      "  background [\"Background\"] : color = #FFF8E7;\n"
      "  ink [\"Text colour\"] : color = #202040;\n"
      "  showCovers [\"Show covers\"] : bool = true {\n"
      "    coverSize [\"Cover size\"] : int = 170;\n"
      "    coverBorder [\"Frame around covers\"] : bool = false;\n"
      "  }\n"
      "  showNotes [\"Show notes\"] : bool = false { notesColour [\"Notes colour\"] : color = #3060A0; }\n"
      "  bodyFont [\"Body font\"] : font = \"small DejaVu Sans\";\n"
      "  titleFont [\"Title font\"] : font = \"14pt/17pt DejaVu Serif\";\n"
      "  sortBy [\"Sort by\"] : field = artist;\n"
      "}\n";
  StyleModelHeader header;
  // The length leaves out the closing zero byte of the array. A header that does not parse counts
  // as a failure and skips this picture only.
  if (!ParseStyleModelHeader(kHeader, sizeof kHeader - 1, &header)) {
    ++g_failures;
    return;
  }
  // Takes over the parsed tree. It is declared before the view and the list, so it is freed after
  // them; the list only gets the raw pointer.
  StyleModelPtr tree(header.root);
  QTreeView view;
  view.setFixedSize(340, 230);
  GalleryStyleList list;
  list.SetFieldTable({{"title", "Title"}, {"artist", "Artist"}, {"year", "Year"}});
  list.Attach(&view);
  list.SetModel(tree.get());
  view.setCurrentIndex(view.model()->index(5, 0));
  Save(&view, "style_list");
}

class GalleryDialog : public vlmapi::CResizableDlg {
 protected:
  // The ids 10, 11 and 12 given here are what OnInitDialog uses to anchor the controls. The
  // positions are laid out for a width of 220: the list has 10 pixels on each side and the button
  // ends 10 from the right.
  void CreateControls() override {
    auto* list = AddControl<QListWidget>(10);
    for (const char* s : {"Blue Hour", "Night Trains", "Paper Moons"}) list->addItem(s);
    list->setGeometry(10, 10, 200, 100);
    AddControl<QPushButton>(11, "OK")->setGeometry(130, 120, 80, 26);
    AddControl<QLabel>(12, "List stretches, OK follows")->setGeometry(10, 150, 180, 20);
  }
  BOOL OnInitDialog() override {
    // The size the positions were made for is set before the base class initialises and before the
    // anchors are added, since they describe how controls move away from that layout.
    GetWidget()->resize(220, 176);
    vlmapi::CResizableDlg::OnInitDialog();
    AddAnchor(10, vlmapi::kAnchorStretchWidth | vlmapi::kAnchorStretchHeight);
    AddAnchor(11, vlmapi::kAnchorRight | vlmapi::kAnchorBottom);
    AddAnchor(12, vlmapi::kAnchorBottom);
    return plat::TRUE;
  }
};

void ResizableDialog() {
  GalleryDialog dialog;
  if (!dialog.CreateModeless() || !dialog.GetWidget()) {
    ++g_failures;
    return;
  }
  QWidget* w = dialog.GetWidget();
  w->move(40, 40);
  // Read before the first resize, because the shrink check at the end compares against it.
  const QSize start = w->size();
  // Grows the dialog from 220 by 176 by 120 and 64 pixels. Following the anchors, the button moves
  // down from 120 to 184 and ends at 210, and the label moves from 150 to 214, which is the height
  // the next step collapses to.
  w->resize(340, 240);
  QApplication::processEvents();
  SaveFromScreen(w, "resizable_dialog");
  // Collapsed to the line just below the OK button: the label under it goes.
  dialog.Collapse(214);
  QApplication::processEvents();
  SaveFromScreen(w, "resizable_dialog_collapsed");
  dialog.Collapse(0);
  // Expanded again, then asked to shrink far below its start: it stops at the starting size.
  w->resize(start.width() - 120, start.height() - 120);
  QApplication::processEvents();
  // The request was for 100 by 56, so any size under the start means the lower limit did not hold.
  if (w->width() < start.width() || w->height() < start.height()) Fail("the resizable dialog shrank below its start");
  SaveFromScreen(w, "resizable_dialog_expanded");
  dialog.DestroyDialog();
}

// --- Property sheet, rich edit and file dialogs ----------------------------------------------------

enum : int { kTitle = 200, kArtist = 201, kLength = 202, kNotes = 203, kExportPath = 210, kBrowse = 211,
             kOpenList = 212, kUpload = 213, kCovers = 214 };

// Opens the dialog through `open` and, once it runs, takes its picture and cancels it.
void ShootModalFileDialog(const std::function<void()>& open, const char* name) {
  bool shot = false;
  // Queued before open() is called, because open() does not return until the dialog closes; the
  // timer fires inside the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* files = qobject_cast<QFileDialog*>(modal);
    // The file dialog may not be the active modal widget yet, so it is looked for in up to 50
    // rounds of at most 20 ms each.
    for (int i = 0; !files && i < 50; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    }
    // Leaving here keeps shot false, which is reported once open() has returned.
    if (!files) return;
    // As the user sees it: at the size it opens with, once the folder is listed and its columns
    // fitted.
    auto* list = files->findChild<QTreeView*>(QStringLiteral("treeView"));
    // Waits until the folder shows at least one row, but for no more than 100 rounds, so an empty
    // folder cannot hang the run.
    for (int i = 0; list && list->model() && list->model()->rowCount(list->rootIndex()) == 0 && i < 100; ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    SaveFromScreen(files, name);
    shot = true;
    // Cancelling ends the modal loop, so open() returns and the caller sees a refused dialog.
    files->reject();
  });
  open();
  if (!shot) Fail("the file dialog did not open");
}

class DiscPage : public vlmapi::CVPropertyPage {
 public:
  DiscPage() : CVPropertyPage(701) { SetTitle("Disc"); }
  std::string title = "Blue Hour", artist = "Marta Lind";

 protected:
  void CreateControls() override {
    auto* grid = new QGridLayout(ControlParent());
    grid->addWidget(new QLabel("Title:"), 0, 0);
    grid->addWidget(AddControl<QLineEdit>(kTitle), 0, 1);
    grid->addWidget(new QLabel("Artist:"), 1, 0);
    grid->addWidget(AddControl<QLineEdit>(kArtist), 1, 1);
    grid->addWidget(new QLabel("Length:"), 2, 0);
    // Built directly because it is not made through AddControl, so RegisterControl has to give it
    // its id.
    auto* length = new vlmapi::CTimeEdit(ControlParent());
    length->setFixedSize(70, 24);
    length->SetText("41:12");
    RegisterControl(kLength, length);
    grid->addWidget(length, 2, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel("Notes:"), 3, 0, Qt::AlignTop);
    // PropertySheet fetches this control by its id and casts it to CVRichEditCtrl, so the type
    // here and the cast there belong together.
    auto* notes = AddControl<vlmapi::CVRichEditCtrl>(kNotes);
    notes->setPlainText("Recorded in one day at the old church in Lund. The second side was mixed again in "
                        "the spring; the sleeve keeps the first running order.");
    grid->addWidget(notes, 3, 1);
  }
  void DoDataExchange(plat::DataExchange& dx) override {
    // One pair of calls serves both directions, members to fields and back. Length and notes are
    // not exchanged and keep the text set in CreateControls.
    plat::DDX_Text(dx, kTitle, title);
    plat::DDX_Text(dx, kArtist, artist);
  }
};

class OnlinePage : public vlmapi::CVPropertyPage {
 public:
  OnlinePage() : CVPropertyPage(702) { SetTitle("Export"); }

 protected:
  void CreateControls() override {
    auto* grid = new QGridLayout(ControlParent());
    grid->addWidget(new QLabel("Playlist file:"), 0, 0);
    auto* path = AddControl<QLineEdit>(kExportPath);
    path->setText(g_out + "/music/party.m3u");
    grid->addWidget(path, 0, 1);
    auto* browse = AddControl<QPushButton>(kBrowse, "Save as...");
    grid->addWidget(browse, 0, 2);
    grid->addWidget(AddControl<QPushButton>(kOpenList, "Open lists..."), 1, 2);
    grid->addWidget(AddControl<QCheckBox>(kUpload, "Report played albums to the collection service"), 2, 0, 1, 3);
    grid->addWidget(AddControl<QCheckBox>(kCovers, "Upload covers"), 3, 0, 1, 3);
    // The empty row below the last box takes the spare height, which keeps the controls together
    // at the top.
    grid->setRowStretch(4, 1);
    // PropertySheet clicks these buttons from its script, so the commands run just as they would
    // for a person.
    OnCommandId(kBrowse, [this] { SaveAs(); });
    OnCommandId(kOpenList, [this] { OpenLists(); });
  }

 public:
  void SaveAs() {
    vlmimg::COpenSaveDialog dialog(plat::FALSE, "m3u", GetDlgItemText(kExportPath).c_str(),
                                   vlmimg::OFN_OVERWRITEPROMPT | vlmimg::OFN_HIDEREADONLY,
                                   "Playlists (*.m3u)|*.m3u|All files (*.*)|*.*||", GetWidget());
    // The field changes only when the dialog is confirmed. The gallery cancels it, so the path
    // stays as it was.
    if (dialog.DoModal() == vlmimg::IDOK) SetDlgItemText(kExportPath, dialog.GetPathName());
  }
  void OpenLists() {
    const std::string start = g_out.toStdString() + "/music/genres.txt";
    vlmimg::COpenSaveDialog dialog(plat::TRUE, "txt", start.c_str(),
                                   vlmimg::OFN_ALLOWMULTISELECT | vlmimg::OFN_FILEMUSTEXIST,
                                   "Lookup lists (*.txt)|*.txt|All files (*.*)|*.*||", GetWidget());
    dialog.DoModal();
  }
};

// Checks that a page sits inside its sheet as a plain child, shown where the tabs say.
void CheckPageEmbedded(vlmapi::CVPropertySheet& sheet, plat::PropertyPage& page, const char* what) {
  // The page has to be the active one at this point: pages behind other tabs are hidden and would
  // fail the visibility test.
  QWidget* face = page.GetWidget();
  if (!face) return Fail(what);
  if (face->isWindow() || face->window() != sheet.GetWidget() || !face->isVisible()) {
    std::fprintf(stderr, "gallery: %s is not a child of its sheet (window %d, visible %d)\n", what,
                 int(face->isWindow()), int(face->isVisible()));
    ++g_failures;
  }
}

void PropertySheet() {
  QDir().mkpath(g_out + "/music");
  // The file dialogs need something to list, and ShootModalFileDialog waits for the first row to
  // appear.
  for (const char* name : {"genres.txt", "labels.txt", "moods.txt", "party.m3u"}) {
    QFile f(g_out + "/music/" + name);
    if (f.open(QIODevice::WriteOnly)) f.write("Rock\nJazz\n");
  }
  // Both pages are declared before the sheet and so outlive it. The order of the AddPage calls
  // sets the index used later, where 1 is the export page.
  DiscPage disc;
  OnlinePage online;
  vlmapi::CVPropertySheet sheet(std::string("Album properties"));
  sheet.AddPage(&disc);
  sheet.AddPage(&online);
  // DoModal blocks, so the whole script is queued beforehand and runs inside the sheet's event
  // loop.
  QTimer::singleShot(0, [&] {
    QWidget* w = sheet.GetWidget();
    w->resize(460, 340);
    w->move(40, 40);
    Settle(w);
    CheckPageEmbedded(sheet, disc, "the Disc page");
    SaveFromScreen(w, "property_sheet_disc");
    auto* notes = static_cast<vlmapi::CVRichEditCtrl*>(disc.GetDlgItem(kNotes));
    notes->setFocus();
    // textCursor() returns a copy, so the selected word only counts after setTextCursor. It is set
    // before the menu is built, which therefore sees a selection.
    QTextCursor cursor = notes->textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    notes->setTextCursor(cursor);
    std::unique_ptr<QMenu> menu = notes->BuildContextMenu();
    // popup() returns at once, where exec() would wait for a choice, so the script can go on to
    // take the picture.
    menu->popup(notes->mapToGlobal(QPoint(40, 30)));
    Settle(menu.get());
    Save(menu->grab().toImage(), "rich_edit_menu");
    menu->hide();
    sheet.SetActivePage(1);
    Settle(w);
    CheckPageEmbedded(sheet, online, "the Export page");
    SaveFromScreen(w, "property_sheet_export");
    // click() does not return until the file dialog has closed, so the two dialogs come strictly
    // one after the other.
    ShootModalFileDialog([&] { static_cast<QPushButton*>(online.GetDlgItem(kBrowse))->click(); }, "save_dialog");
    ShootModalFileDialog([&] { static_cast<QPushButton*>(online.GetDlgItem(kOpenList))->click(); }, "open_dialog");
    sheet.EndDialog(plat::IDCANCEL);
  });
  // A run that the script cannot end gives up instead of hanging.
  QTimer safety;
  // Fires once, after a minute. As a local declared after the sheet it is destroyed first, so it
  // cannot fire into a sheet that is gone.
  safety.setSingleShot(true);
  QObject::connect(&safety, &QTimer::timeout, [&] {
    Fail("the property sheet did not close");
    sheet.EndDialog(plat::IDCANCEL);
  });
  safety.start(60000);
  sheet.DoModal();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: control_gallery <output folder>\n");
    return 2;
  }
  // The 0 keeps a value already set by the caller. It has to happen before App(), since Qt picks
  // its platform when the application is created.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // an xcb run says so in the environment
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  // The path history writes to a registry of its own inside the output folder.
  setenv("XDG_CONFIG_HOME", (std::string(argv[1]) + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (std::string(argv[1]) + "/runtime").c_str(), 1);
  QDir().mkpath(g_out + "/runtime");
  // Open to the owner alone, as is expected of a runtime directory; Qt complains about wider
  // permissions.
  QFile::setPermissions(g_out + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  vlmtest::App();
  QFont font("DejaVu Sans");
  // A named font with a size in pixels keeps text widths independent of the desktop font and the
  // screen's resolution.
  font.setPixelSize(12);
  QApplication::setFont(font);
  if (!vlmtest::LoadEnglishLibrary()) {
    std::fprintf(stderr, "gallery: cannot load %s\n", vlmtest::EnglishLibraryPath().c_str());
    return 1;
  }
  GalleryHost host;
  // The host lives on main's stack, so it is registered before the scenes and taken back out
  // before main returns.
  SetHostApp(&host);
  host.Profile().WriteProfileString("GalleryExport", "Path1", "/home/music/export");
  host.Profile().WriteProfileString("GalleryExport", "Path2", "/media/usb/catalog");
  ReportLists();
  TimeList();
  Stars();
  Combos();
  DualList();
  Buttons();
  Fields();
  Links();
  StyleList();
  ResizableDialog();
  DualListDrag();
  PropertySheet();
  SetHostApp(nullptr);
  // The whole run counts as one test: three failed pictures still print "0 passed, 1 failed".
  std::printf("%d passed, %d failed\n", g_failures ? 0 : 1, g_failures ? 1 : 0);
  return g_failures ? 1 : 0;
}
