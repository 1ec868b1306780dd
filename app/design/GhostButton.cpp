#include "design/GhostButton.hpp"

#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View GhostButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    return Button(b.action, Text(b.title)
                                .font(Font::system(13, FontWeight::medium))
                                .foregroundColor(palette(env).muted)
                                .padding(EdgeInsets{9, 12, 9, 12}));
  });
}

}  // namespace quarro::app
