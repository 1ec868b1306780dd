/*
 * Builds a centred column with a muted message above a primary button, filling the available width
 * and at least 160 high.
 */
#include "workspaces/ErrorState.hpp"

#include "design/Palette.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View ErrorState::body() const {
  // The builder captures a copy of the whole struct, so it can still run after the ErrorState it
  // came from is gone; the colours come from the environment handed to it.
  return EnvironmentReader([s = *this](const Environment& env) -> View {
    auto& p = palette(env);
    return VStack(12, HAlign::center,
                  Text(s.message)
                      .font(TypeScale::subheadline())
                      .foregroundColor(p.muted)
                      .multilineTextAlignment(TextAlignment::center),
                  PrimaryButton{.title = s.actionTitle,
                                .color = p.primary,
                                .foreground = p.primaryContent,
                                .fillsWidth = true,
                                .action = s.action}
                      .body()
                      .maxWidth(200))
        .fillWidth()
        .minHeight(160);
  });
}

}  // namespace quarro::app
