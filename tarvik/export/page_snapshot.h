#pragma once
// Pictures of local HTML pages, taken by a browser engine that never shows a window and never
// goes to the network: the template page's preview. The engine is heavy, so it lives in a module
// of its own ("libtarvik_preview.so" beside the engine library) that is loaded on the first call
// of CreatePageSnapshotter; a host that never shows a preview never loads it.
//
// A snapshotter belongs to the GUI thread that made it. Snapshot starts one load; the callback
// runs later on that thread (never inside Snapshot) with the picture, or with a null image when
// the page could not be loaded or drawn. A new Snapshot supersedes the one before: only the last
// one's callback runs. Destroying the snapshotter drops a pending callback.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

namespace tarvik {

class IPageSnapshotter {
 public:
  using Done = std::function<void(const std::string& url, const QImage& image)>;
  virtual ~IPageSnapshotter() = default;
  // url: a file: URL of a page in a private folder. The page is laid out widthPx wide and
  // heightPx high (device pixels) and drawn whole, without the window frame.
  virtual void Snapshot(const std::string& url, int widthPx, int heightPx, Done done) = 0;
  // The addresses the page asked for that were refused (every one that is not file: or data:),
  // since the snapshotter was made.
  virtual std::vector<std::string> RefusedRequests() const = 0;
};

// The module's one entry point.
using CreatePageSnapshotterFn = IPageSnapshotter* (*)();
inline constexpr const char* kPreviewModuleName = "libtarvik_preview.so";
inline constexpr const char* kPreviewEntryName = "TarvikCreatePageSnapshotter";

// A new snapshotter from the preview module; null (with the reason in *error) when the module
// is missing or has no entry point.
std::unique_ptr<IPageSnapshotter> CreatePageSnapshotter(std::string* error = nullptr);

}  // namespace tarvik
