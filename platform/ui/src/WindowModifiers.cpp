// Modifiers that tie a view to its window (links handed to it), to assistive tools and to hit testing.
#include "ViewNode.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

// Wraps a view in a node, or a chain of nodes, that carries one setting each. Links take a longer
// path: the window puts its link channel into the environment, an EnvironmentReader picks it up,
// and the action is subscribed to it there. Without a channel the view is returned unchanged.
View View::onOpenURL(std::function<void(const std::string& url)> action) const {
  auto self = *this;
  return EnvironmentReader([self, action = std::move(action)](const Environment& env) {
    if (!env.openedURLs) return self;
    return self.onReceiveValue<std::string>(env.openedURLs, action);
  });
}

View View::textSelection(bool enabled) const {
  return environment([enabled](Environment& env) { env.textSelectable = enabled; });
}

View View::accessibilitySelected(bool selected) const {
  AccessibilityData d;
  // Only this field is set, so stacked accessibility modifiers become nested nodes that do not
  // overwrite each other.
  d.selected = selected;
  return makeView(NodeKind::accessibility, std::move(d), {*this});
}

View View::accessibilityHidden(bool hidden) const {
  AccessibilityData d;
  d.hidden = hidden;
  return makeView(NodeKind::accessibility, std::move(d), {*this});
}

View View::accessibilityCombined() const {
  AccessibilityData d;
  d.combine = true;
  return makeView(NodeKind::accessibility, std::move(d), {*this});
}

View View::allowsHitTesting(bool enabled) const {
  return makeView(NodeKind::hitTesting, BoolData{enabled}, {*this});
}

}  // namespace quarro::platform::ui
