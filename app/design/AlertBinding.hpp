// Lets an optional error message drive an alert: shown while a message is set; dismissing it clears it.
#pragma once

#include <optional>
#include <string>

#include "quarro/platform/ui/Binding.hpp"

namespace quarro::app {

inline platform::ui::Binding<bool> alertBinding(platform::ui::Binding<std::optional<std::string>> message) {
  return platform::ui::Binding<bool>([message] { return message.get().has_value(); },
                                     [message](bool shown) {
                                       if (!shown) message.set(std::nullopt);
                                     });
}

}  // namespace quarro::app
