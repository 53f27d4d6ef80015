#pragma once
// A dialog whose controls follow its size by anchoring rules, with a size grip, a minimum size
// equal to its starting size, a collapsible lower part, and its size kept in the host
// application's profile. The arithmetic is ResizableLayout's; CResizableDlg applies it.
#include <algorithm>
#include <functional>
#include <vector>

#include "plat/ui/dialog.h"
#include "vlmapi/export.h"
#include "vlmimg/ui_types.h"

namespace vlmapi {

using vlmimg::RECT;
using plat::BOOL;
using plat::DWORD;
using plat::LONG;
using plat::UINT;

// Horizontal rules (bits 0-1) and vertical rules (bits 4-5).
inline constexpr DWORD kAnchorRight = 1, kAnchorStretchWidth = 2, kAnchorHalfX = 3;
inline constexpr DWORD kAnchorBottom = 16, kAnchorStretchHeight = 32, kAnchorHalfY = 48;

struct AnchorEntry {
  int id = 0;
  DWORD flags = 0;
  RECT rect;  // client coordinates when the anchor was added
  bool hiddenByCollapse = false;
};

class VLMAPI_API ResizableLayout {
 public:
  // The window size at start is the minimum; the client size the base of every change.
  void Start(int windowWidth, int windowHeight, int clientWidth, int clientHeight, int gripSize);
  bool Started() const { return clientWidth_ > 0 || clientHeight_ > 0; }
  void AddAnchor(int id, DWORD flags, const RECT& rect);
  const std::vector<AnchorEntry>& Anchors() const { return anchors_; }

  static RECT Place(const AnchorEntry& anchor, int dx, int dy);
  // Rectangles for a client size (nothing before Start).
  std::vector<std::pair<int, RECT>> Layout(int clientWidth, int clientHeight) const;

  // Minimum tracking size, and while collapsed the fixed tracking height (0 otherwise).
  int MinWidth() const { return minWidth_; }
  int MinHeight() const { return minHeight_; }
  int CollapseHeight() const { return collapseHeight_; }
  int SavedHeight() const { return savedHeight_; }

  // The same limits in client terms, for a window toolkit that sizes the client area: at least
  // the starting client size, and while collapsed a client height fixed at the collapse height
  // less the frame. maxHeight 0 means no upper limit.
  struct ClientLimits {
    int minWidth = 0, minHeight = 0, maxHeight = 0;
    bool operator==(const ClientLimits&) const = default;
  };
  ClientLimits Limits() const;
  // The client height that a window height leaves inside the frame, and the reverse.
  int ClientHeightFor(int windowHeight) const { return windowHeight - FrameHeight(); }
  int WindowHeightFor(int clientHeight) const { return clientHeight + FrameHeight(); }

  // Collapse to a window height h > 0 (cut line h below the window top, in client coordinates
  // cutY): answers the ids to hide. `visible` and `current` tell each control's state.
  std::vector<int> Collapse(int h, int cutY, int windowHeight, const std::function<bool(int id)>& visible,
                            const std::function<RECT(int id)>& current);
  // Expand: answers the ids to show again and the height to go back to.
  std::vector<int> Expand(int* height);

  // The size grip: the square it is drawn in, and the one where it answers "bottom right".
  int GripSize() const { return gripSize_; }
  RECT GripRect(int clientWidth, int clientHeight) const;
  bool GripHit(int x, int y, int clientWidth, int clientHeight) const;

  // Whether a stored size may be applied.
  static bool CanRestore(int storedWidth, int storedHeight, int width, int height, int screenWidth,
                         int screenHeight);

 private:
  int FrameHeight() const { return std::max(0, minHeight_ - clientHeight_); }

  int minWidth_ = 0, minHeight_ = 0, clientWidth_ = 0, clientHeight_ = 0, gripSize_ = 0;
  int collapseHeight_ = 0, savedHeight_ = 0;
  std::vector<AnchorEntry> anchors_;
};

class VLMAPI_API CResizableDlg : public plat::Dialog {
 public:
  // The resource id of the application's icon, which the dialog takes as its big icon.
  static constexpr UINT kApplicationIconId = 1;
  explicit CResizableDlg(UINT templateId = 0, QWidget* parent = nullptr);
  ~CResizableDlg() override;

  // For a control of the dialog; nothing for an unknown id.
  void AddAnchor(int controlId, DWORD flags);
  void Collapse(int height);
  void OnSize(UINT type, int cx, int cy);
  void RestoreWindowSize(const char* section);
  void SaveWindowSize(const char* section);
  const ResizableLayout& Layout() const { return layout_; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(plat::DataExchange& dx) override {}

 private:
  void ApplyLimits();
  ResizableLayout layout_;
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace vlmapi
