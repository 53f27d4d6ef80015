// The report list with 100,000 rows: the work behind one repaint of a screenful (40 rows of five
// columns). Three figures: the model alone (row looks and cell texts, what a paint asks of the
// list), a full paint into an image (with text rasterisation), and the same at the end of the
// list (scrolled to the bottom). The goal is under 5 ms a screenful.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "vlmimg/draw_helpers.h"
#include "vlmimg/report_list_ctrl.h"

namespace {

constexpr int kRows = 100000;
constexpr int kScreenRows = 40;
constexpr int kRowHeight = 17;

QApplication* App() {
  static int argc = 1;
  static char name[] = "report_list_bench";
  static char* argv[] = {name, nullptr};
  // Lives to the end of the process: taking it down among static destructors crashes in Qt.
  static QApplication* app = nullptr;
  if (!QApplication::instance()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app = new QApplication(argc, argv);
  }
  return app;
}

class SortedList : public vlmimg::CReportListCtrl {
 public:
  int GetSortColumn() override { return 1; }
};

SortedList& List() {
  static std::unique_ptr<SortedList> list = [] {
    auto l = std::make_unique<SortedList>();
    const char* headings[] = {"Title", "Artist", "Year", "Tracks", "Length"};
    for (int c = 0; c < 5; ++c) l->InsertColumn(c, headings[c], c >= 2 ? vlmimg::LVCFMT_RIGHT : vlmimg::LVCFMT_LEFT, 120);
    for (int i = 0; i < kRows; ++i) {
      l->InsertItem(i, "Album title number " + std::to_string(i), std::uintptr_t(i));
      l->SetItemText(i, 1, "Artist " + std::to_string(i % 977));
      l->SetItemText(i, 2, std::to_string(1950 + i % 70));
      l->SetItemText(i, 3, std::to_string(8 + i % 12));
      l->SetItemText(i, 4, std::to_string(30 + i % 40) + ":" + std::to_string(10 + i % 50));
    }
    for (int i = 0; i < kRows; i += 7) l->SetItemState(i, vlmimg::LVIS_SELECTED, vlmimg::LVIS_SELECTED);
    l->SetFocused(true);
    return l;
  }();
  return *list;
}

void BM_ModelWorkPerScreen(benchmark::State& state) {
  App();
  SortedList& list = List();
  const int top = int(state.range(0));
  std::string text;
  for (auto _ : state) {
    for (int row = top; row < top + kScreenRows; ++row) {
      vlmimg::ReportRowState s;
      s.listFocused = true;
      s.itemState = list.GetItemState(row, vlmimg::LVIS_SELECTED) ? vlmimg::ODS_SELECTED : 0;
      s.nextSelected = list.GetItemState(row + 1, vlmimg::LVIS_SELECTED) != 0;
      s.prevSelected = row > 0 && list.GetItemState(row - 1, vlmimg::LVIS_SELECTED) != 0;
      benchmark::DoNotOptimize(vlmimg::ComputeReportRowLook(s));
      for (int c = 0; c < 5; ++c) {
        list.GetCellText(row, list.GetItemData(row), c, text);
        benchmark::DoNotOptimize(text.data());
      }
    }
  }
  state.SetLabel("40 rows x 5 columns");
}
BENCHMARK(BM_ModelWorkPerScreen)->Arg(0)->Arg(kRows - kScreenRows)->Unit(benchmark::kMicrosecond);

void BM_PaintScreen(benchmark::State& state) {
  App();
  SortedList& list = List();
  QImage image(600, kScreenRows * kRowHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  const vlmimg::RECT client{0, 0, 600, kScreenRows * kRowHeight};
  const int top = int(state.range(0));
  for (auto _ : state) list.PaintRows(&painter, client, top, kRowHeight);
  state.SetLabel("rasterised into a 600 x 680 image");
}
BENCHMARK(BM_PaintScreen)->Arg(0)->Arg(kRows - kScreenRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
