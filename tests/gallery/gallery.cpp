// The control gallery: every shared control built with sample data and saved as a PNG, so that
// a person can look at them all at once. Usage: control_gallery <output folder>. Prints the path
// of each picture; exits non-zero when a picture could not be made or saved.
#include <QApplication>
#include <QComboBox>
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
#include "plat/ui/dialog.h"
#include "vlmapi/rating_combo_box.h"
#include "vlmapi/resizable_dlg.h"
#include "vlmapi/time_edit.h"
#include "vlmapi/time_list_ctrl.h"
#include "vlmimg/auto_combo_box.h"
#include "vlmimg/draw_helpers.h"
#include "vlmimg/dual_list_selector.h"
#include "vlmimg/host_app.h"
#include "vlmimg/hyperlink.h"
#include "vlmimg/image_button.h"
#include "vlmimg/path_history_combo.h"
#include "vlmimg/placeholder_button.h"
#include "vlmimg/report_list_ctrl.h"
#include "vlmimg/style_list_ctrl.h"
#include "vlmimg/ux_theme.h"

using namespace vlmimg;

namespace {

QString g_out;
int g_failures = 0;

void Save(const QImage& image, const char* name) {
  const QString path = g_out + "/" + name + ".png";
  if (image.isNull() || !image.save(path)) {
    std::fprintf(stderr, "gallery: could not save %s\n", qPrintable(path));
    ++g_failures;
    return;
  }
  std::printf("%s\n", qPrintable(path));
}

void Save(QWidget* w, const char* name) {
  w->show();
  QApplication::processEvents();
  Save(w->grab().toImage(), name);
}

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
  BOOL IsCellBold(std::uintptr_t data, int column) override { return column == 0 && data % 4 == 0; }
  void AdjustBoldFont(QFont* f) override { f->setWeight(QFont::Bold); }
  COLORREF GetCellTextColor(int item, std::uintptr_t data, int column) override {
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
  std::vector<std::unique_ptr<Album>> lists;
  const char* captions[] = {"Focused, sorted by artist (descending)", "Without focus", "Disabled",
                            "Classic drawing (themes off)"};
  std::vector<QTreeView*> trees;
  for (int k = 0; k < 4; ++k) {
    auto* tree = Titled(grid, k / 2, k % 2, captions[k], new QTreeView);
    tree->setFixedSize(380, 190);
    auto list = std::make_unique<Album>();
    list->InsertColumn(0, "Title", LVCFMT_LEFT, 130);
    list->InsertColumn(1, "Artist", LVCFMT_LEFT, 120);
    list->InsertColumn(2, "Length", LVCFMT_RIGHT, 70);
    list->Attach(tree);
    for (int i = 0; i < 10; ++i) {
      list->InsertItem(i, kRows[i][0], std::uintptr_t(i));
      list->SetItemText(i, 1, kRows[i][1]);
      list->SetItemText(i, 2, kRows[i][2]);
    }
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
  QApplication::setActiveWindow(&panel);
  trees[0]->setFocus();
  QApplication::processEvents();
  // The classic one is painted with themes switched off.
  SetThemesEnabled(0);
  trees[3]->viewport()->repaint();
  trees[3]->header()->viewport()->repaint();
  QImage classic = trees[3]->grab().toImage();
  SetThemesEnabled(-1);
  QImage all = panel.grab().toImage();
  {
    QPainter p(&all);
    p.drawImage(trees[3]->mapTo(&panel, QPoint(0, 0)), classic);
  }
  Save(all, "report_list");
}

void TimeList() {
  static vlmapi::TimeListRecord records[] = {
      {"Blue Hour", 1700000000}, {"Night Trains", 0}, {"Paper Moons", 1650000000}, {"Low Orbit", 1600000000}};
  QTreeView tree;
  tree.setFixedSize(420, 120);
  vlmapi::CTimeListCtrl list;
  list.InsertColumn(0, "Album", LVCFMT_LEFT, 150);
  list.InsertColumn(1, "Last played", LVCFMT_LEFT, 230);
  list.Attach(&tree);
  for (auto& r : records) list.AddRecord(&r);
  list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  Save(&tree, "time_list");
}

void Stars() {
  QImage image(330, 12 * 20 + 10, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::black);
  for (int i = 0; i <= 10; ++i) {
    const int y = 5 + i * 20;
    p.drawText(QRect(5, y, 40, 20), Qt::AlignVCenter | Qt::AlignRight, QString::number(i * 10));
    RECT r{55, y, 150, y + 20};
    if (DrawStarRating(&p, &r, RGB(255, 255, 255), i * 10, plat::FALSE) < 0) ++g_failures;
    p.fillRect(QRect(165, y, 95, 20), QColor(40, 40, 60));
    RECT alt{165, y, 260, y + 20};
    DrawStarRating(&p, &alt, RGB(40, 40, 60), i * 10, plat::TRUE);
  }
  RECT cut{270, 5, 310, 25};
  p.drawRect(QRect(269, 4, 41, 21));
  DrawStarRating(&p, &cut, RGB(255, 255, 255), 100, plat::FALSE);
  p.end();
  Save(image, "rating_stars");
}

void Combos() {
  QWidget panel;
  auto* grid = new QGridLayout(&panel);
  auto* combo = Titled(grid, 0, 0, "Auto-width combo box", new QComboBox);
  combo->setFixedWidth(120);
  for (const char* s : {"Rock", "Jazz", "Classical and contemporary chamber music", "Folk"}) combo->addItem(s);
  CAutoComboBox autoWidth;
  autoWidth.Attach(combo);
  auto* ratingCombo = Titled(grid, 0, 1, "Rating combo box", new QComboBox);
  vlmapi::CRatingComboBox rating;
  rating.Attach(ratingCombo);
  rating.FillRatings();
  ratingCombo->setCurrentIndex(7);
  ratingCombo->setFixedWidth(130);
  Save(&panel, "combo_boxes");
  combo->showPopup();
  QApplication::processEvents();
  Save(combo->view()->window()->grab().toImage(), "auto_combo_dropdown");
  combo->hidePopup();
  ratingCombo->showPopup();
  QApplication::processEvents();
  Save(ratingCombo->view()->window()->grab().toImage(), "rating_combo_dropdown");
  ratingCombo->hidePopup();
}

void DualList() {
  QWidget dialog;
  dialog.setFixedSize(420, 200);
  auto* available = new QListWidget(&dialog);
  available->setGeometry(10, 10, 150, 180);
  auto* chosen = new QListWidget(&dialog);
  chosen->setGeometry(260, 10, 150, 180);
  const char* names[] = {"Add >", "< Remove", "Up", "Down"};
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(names[i], &dialog);
    b->setGeometry(170, 30 + i * 36, 80, 28);
    buttons.push_back(b);
  }
  struct Columns : CDualListSelector {
    Columns() : CDualListSelector(nullptr, 1, 2, 3, 4, 5, 6) {}
    void GetItemText(int id, int, std::string& t) override {
      static const char* kNames[] = {"Title", "Artist", "Year", "Genre", "Label", "Length", "Rating", "Tracks"};
      t = kNames[id % 8];
    }
  } selector;
  selector.Attach(available, chosen, buttons[0], buttons[1], buttons[2], buttons[3]);
  const int picked[] = {0, 1, 6};
  selector.Fill(8, nullptr, 3, picked);
  chosen->setCurrentRow(1);  // as a click does: the selection reaches the selector
  chosen->item(1)->setSelected(true);
  Save(&dialog, "dual_list");
}

void Buttons() {
  QWidget panel;
  auto* grid = new QGridLayout(&panel);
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
    b->setFixedSize(s.caption[0] ? 96 : 28, 26);
    b->setEnabled(s.enabled);
    b->setDown(s.down);
    grid->addWidget(new QLabel(QString(s.classic ? "classic, " : "") + (s.down ? "pressed" : s.enabled ? "pair " + QString::number(s.pair) : "disabled")), 0, i);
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
    for (size_t k = 0; k < made.size(); ++k)
      if (specs[k].classic) p.drawImage(made[k]->mapTo(&panel, QPoint(0, 0)), made[k]->grab().toImage());
  }
  SetThemesEnabled(-1);
  Save(image, "image_buttons");
}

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
  static const PlaceholderEntry table[] = {{"%a", 5488}, {nullptr, 0}, {"%t", 5488}};
  CPlaceholderButton placeholder(&panel, 3, 4);
  placeholder.Attach(table, 3, edit, insert);
  placeholder.SetText("%a - %t (%n of %c)");
  auto* timeLabel = new QLabel("Lengths: normal, disabled, read-only", &panel);
  timeLabel->setGeometry(10, 128, 250, 20);
  const char* texts[] = {"4:07", "75", "12:3"};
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
  visited.visited = plat::TRUE;
  focused.Create("Link with the keyboard focus", 0, RECT{10, 70, 290, 90}, &panel, 3);
  plain.SetURL("https://velmorin.example/");
  panel.show();
  QApplication::setActiveWindow(&panel);
  focused.GetLabel()->setFocus();
  Save(&panel, "hyperlinks");
}

class GalleryStyleList : public CStyleListCtrl {
 public:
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
  if (!ParseStyleModelHeader(kHeader, sizeof kHeader - 1, &header)) {
    ++g_failures;
    return;
  }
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
  void CreateControls() override {
    auto* list = AddControl<QListWidget>(10);
    for (const char* s : {"Blue Hour", "Night Trains", "Paper Moons"}) list->addItem(s);
    list->setGeometry(10, 10, 200, 100);
    AddControl<QPushButton>(11, "OK")->setGeometry(130, 120, 80, 26);
    AddControl<QLabel>(12, "Anchored: list stretches, button follows the corner")->setGeometry(10, 150, 300, 20);
  }
  BOOL OnInitDialog() override {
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
  w->resize(340, 240);
  QApplication::processEvents();
  Save(w->grab().toImage(), "resizable_dialog");
  dialog.DestroyDialog();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: control_gallery <output folder>\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  g_out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_out);
  // The path history writes to a registry of its own inside the output folder.
  setenv("XDG_CONFIG_HOME", (std::string(argv[1]) + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (std::string(argv[1]) + "/runtime").c_str(), 1);
  QDir().mkpath(g_out + "/runtime");
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  QApplication::setFont(font);
  const char* binDir = std::getenv("VLM_TEST_BIN_DIR");
  const std::string english = std::string(binDir ? binDir : ".") + "/libnls_en.so";
  if (!plat::LoadResourceLibrary(english.c_str())) {
    std::fprintf(stderr, "gallery: cannot load %s\n", english.c_str());
    return 1;
  }
  GalleryHost host;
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
  SetHostApp(nullptr);
  std::printf("%d passed, %d failed\n", g_failures ? 0 : 1, g_failures ? 1 : 0);
  return g_failures ? 1 : 0;
}
