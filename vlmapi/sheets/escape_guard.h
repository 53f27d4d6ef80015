#pragma once
// Escape on a page that holds text typed at length (comments, lyrics, memos): the sheet would
// throw the text away at once. The guard watches the page's window; on Escape it asks string 5763
// when the page says its text is unsaved and presses the sheet's Cancel button only on Yes. The
// key is consumed either way, so the dialog never rejects behind the page's back. A page that has
// nothing of the kind at the moment answers kPassOn and Escape works as everywhere else.
#include <functional>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "plat/types.h"
#include "vlmapi/export.h"

namespace vlmapi {

class CVPropertyPage;

// "Close without the changes to the text?" (Yes / No).
inline constexpr plat::UINT IDS_DISCARD_TEXT_CHANGES = 5763;

enum class EscapeTextState {
  kPassOn,   // the page takes no part: Escape goes to the dialog as usual
  kClean,    // nothing unsaved: the sheet is cancelled at once
  kUnsaved,  // ask first
};

class VLMAPI_API CEscapeGuard : public QObject {
 public:
  using StateQuery = std::function<EscapeTextState()>;
  CEscapeGuard(CVPropertyPage& page, StateQuery state);

  // Starts watching the page's window and every control in it; call once the page's controls exist
  // (OnInitDialog). A page whose window was made again (its sheet shown once more) is watched
  // again.
  void Watch();

  // What Escape does now, as if the key had been pressed: TRUE when the key was consumed.
  bool HandleEscape();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CVPropertyPage& page_;
  StateQuery state_;
  QPointer<QWidget> watched_;
};

}  // namespace vlmapi
