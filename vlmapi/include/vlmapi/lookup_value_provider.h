#pragma once
// Where the lookup controls of a property sheet's pages get the values of a field: the sheet
// answers from the user lists of its settings or from the values its catalog stores. A lookup
// combo box asks the nearest of its ancestor widgets that implements this interface, so a page's
// controls reach their sheet through the widget tree.
#include "plat/types.h"
#include "tarvik/catalog.h"
#include "vlmapi/export.h"
#include "vlmapi/value_sink.h"

class QWidget;

namespace vlmapi {

class VLMAPI_API ILookupValueProvider {
 public:
  // Hands the values of field `code` to `sink`; answers how many it found. `abort` (may be null)
  // is polled during a long fill; `total` and `added` carry the progress of an interrupted fill
  // from one call to the next as FillFieldValueList describes (-1 and -1 for a fresh fill; both
  // -1 afterwards when the fill ran to its end).
  //
  // The abort callback lets the UI thread handle its events during the call, and those events may
  // close the provider's window: an implementation keeps what it uses (its catalog) referenced
  // for the length of the call.
  virtual int FillLookupValues(CValueSink* sink, plat::DWORD code, tarvik::IEnumAbortCallback* abort, int* total,
                               int* added) = 0;

 protected:
  ~ILookupValueProvider() = default;
};

// The nearest ancestor of `widget` (not the widget itself) that provides lookup values: a widget
// that implements the interface, or one a provider registered itself on; null when there is none.
VLMAPI_API ILookupValueProvider* FindLookupValueProvider(const QWidget* widget);

// Registers `provider` on `widget` (null withdraws it): sheets whose window is a widget they wrap
// rather than derive from make their pages' lookup controls find them this way.
VLMAPI_API void SetLookupValueProvider(QWidget* widget, ILookupValueProvider* provider);

}  // namespace vlmapi
