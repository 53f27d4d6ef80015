#include "vlmapi/lookup_value_provider.h"

#include <QWidget>

namespace vlmapi {

ILookupValueProvider* FindLookupValueProvider(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* provider = dynamic_cast<ILookupValueProvider*>(w)) return provider;
  }
  return nullptr;
}

}  // namespace vlmapi
