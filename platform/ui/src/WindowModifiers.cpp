// Modifiers that tie a view to its window: links handed to the window.
#include "ViewNode.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/View.hpp"

namespace quarro::platform::ui {

View View::onOpenURL(std::function<void(const std::string& url)> action) const {
  auto self = *this;
  return EnvironmentReader([self, action = std::move(action)](const Environment& env) {
    if (!env.openedURLs) return self;
    return self.onReceiveValue<std::string>(env.openedURLs, action);
  });
}

}  // namespace quarro::platform::ui
