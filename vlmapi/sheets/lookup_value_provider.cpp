/*
 * Connects a control with whoever supplies its lookup values: the search climbs the parent
 * widgets, each of which may implement the provider interface or carry a registered address.
 */
#include "vlmapi/lookup_value_provider.h"

#include <QVariant>
#include <QWidget>

namespace vlmapi {

namespace {
// The widget property a registered provider is kept under.
constexpr const char* kProviderProperty = "vlm.lookupValueProvider";
}  // namespace

// Starts at the parent, so a widget's own registration does not serve itself; the nearest ancestor
// wins.
ILookupValueProvider* FindLookupValueProvider(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* provider = dynamic_cast<ILookupValueProvider*>(w)) return provider;
    const QVariant registered = w->property(kProviderProperty);
    if (registered.isValid() && registered.value<quintptr>() != 0) {
      return reinterpret_cast<ILookupValueProvider*>(registered.value<quintptr>());
    }
  }
  return nullptr;
}

// Keeps only the address, so a provider must outlive its registration; null removes it.
void SetLookupValueProvider(QWidget* widget, ILookupValueProvider* provider) {
  if (!widget) return;
  widget->setProperty(kProviderProperty,
                      provider ? QVariant::fromValue(reinterpret_cast<quintptr>(provider)) : QVariant());
}

}  // namespace vlmapi
