#pragma once
// The state behind CReportListCtrl, shared by its model part and its view part.
#include <QFont>
#include <optional>

#include "vlmimg/report_list_ctrl.h"

namespace vlmimg {

struct ReportColumn {
  std::string heading;
  int format = LVCFMT_LEFT;
  int width = 0;
};

struct ReportItem {
  std::vector<std::string> texts;  // texts[0] is the item's own text
  std::uintptr_t data = 0;
  UINT state = 0;
};

// Everything one paint needs, made once per paint and dropped at its end.
struct ReportPaintContext {
  bool listFocused = false;
  bool listDisabled = false;
  std::vector<int> order;  // display order, at most kReportMaxPaintColumns
  std::vector<int> edges;  // edge 0 is 0, edge i + 1 = edge i + width of display column i
  std::optional<QFont> emphasis;
  int previousRow = -1;
  bool previousSelected = false;
  // Cells drawn are those whose span meets [clipLeft, clipRight) of the client area.
  int clipLeft = 0;
  int clipRight = 0;
};

struct CReportListCtrl::Impl {
  std::vector<ReportColumn> columns;
  std::vector<int> order;
  std::vector<ReportItem> items;
  int windowWidth = 0;
  bool vscroll = false;
  int vscrollWidth = 17;
  int edgeWidth = 2;
  bool enabled = true;
  bool focused = false;
  std::function<int(const std::string&)> measure;
  int capturedCount = 0;
  bool stretching = false;
  std::vector<int> recorded;
  std::unique_ptr<ImageList> smallImages;
  std::unique_ptr<ReportPaintContext> paint;
};

}  // namespace vlmimg
