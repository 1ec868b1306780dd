/*
 * Builds the badge once the environment is known, taking the caption font from its theme and
 * deriving both text and background from the one colour.
 */
#include "design/TintedBadge.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View TintedBadge::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    return Text(b.text)
        .font(env.theme.caption.withWeight(FontWeight::semibold))
        .foregroundColor(b.color)
        .padding(EdgeInsets{4, 8, 4, 8})
        .background(b.color.opacity(0.15))
        .clipShape(Capsule());
  });
}

}  // namespace quarro::app
