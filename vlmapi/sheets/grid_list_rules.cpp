// The editable grid's rules that need no window: pasted rows, prefix matching, the drop-down's
// geometry and the last column's fit.
#include <algorithm>

#include "plat/text/text.h"
#include "vlmapi/grid_list_ctrl.h"
#include "vlmapi/lookup_text.h"

namespace vlmapi {

namespace {

GridPasteRow SplitLine(std::string_view line) {
  GridPasteRow row;
  const size_t tab = line.find('\t');
  row.first = std::string(line.substr(0, tab));
  if (tab != std::string_view::npos) {
    const std::string_view rest = line.substr(tab + 1);
    row.second = std::string(rest.substr(0, rest.find('\t')));
  }
  return row;
}

}  // namespace

std::vector<GridPasteRow> SplitGridPasteText(std::string_view text) {
  std::vector<GridPasteRow> rows;
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      // The tail after the last line end is a row of its own only when something is there.
      rows.push_back(SplitLine(text.substr(start)));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    rows.push_back(SplitLine(text.substr(start, end - start)));
    start = lf + 1;
  }
  return rows;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // The lookup combo boxes' rule, so that a grid's drop-down and a combo box agree on what matches.
  return LookupText::StartsWithNoCase(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                      QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size())));
}

int FindPrefixNoCase(const std::vector<std::string>& items, std::string_view prefix) {
  if (prefix.empty()) return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (StartsWithNoCase(items[i], prefix)) return static_cast<int>(i);
  return -1;
}

GridDropGeometry ComputeGridDropGeometry(const vlmimg::RECT& cell, int measuredWidth, int itemHeight,
                                         int itemCount, int scrollBarWidth) {
  GridDropGeometry g;
  g.frame.left = cell.left + 1;
  g.frame.top = cell.bottom - 1;
  int width = std::max<int>((cell.right + 3) - g.frame.left, measuredWidth + 2);
  itemHeight = std::max(itemHeight, 1);
  if (itemCount > kGridMaxDropItems) {
    g.rowsShown = kGridMaxDropItems;
    g.scrollBar = true;
    width += scrollBarWidth;
  } else {
    g.rowsShown = std::max(itemCount, 1);
  }
  g.frame.right = g.frame.left + width;
  g.frame.bottom = g.frame.top + g.rowsShown * itemHeight + 2;
  return g;
}

int GridLastColumnFit(int columnsWidth, int clientWidth, int scrollBarWidth) {
  if (scrollBarWidth <= 0) return 0;
  if (columnsWidth == clientWidth + scrollBarWidth) return -scrollBarWidth;
  if (columnsWidth == clientWidth - scrollBarWidth) return scrollBarWidth;
  return 0;
}

}  // namespace vlmapi
