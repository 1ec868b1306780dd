/*
 * Stacks an icon, a fixed headline and the caller's detail text above the form the caller
 * supplies, centred across the full width.
 */
#include "workspaces/FirstWorkspaceView.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View FirstWorkspaceView::body() const {
  return EnvironmentReader([s = *this](const Environment& env) -> View {
    auto& p = palette(env);
    auto invitation = VStack(
        12, HAlign::center, Image("display").font(TypeScale::emptyIcon()).foregroundColor(p.base300),
        Text("No workspace yet").font(TypeScale::title3(FontWeight::semibold)).foregroundColor(p.content),
        Text(s.emptyDetail)
            .font(TypeScale::body())
            .foregroundColor(p.muted)
            .multilineTextAlignment(TextAlignment::center));
    // Only the form is capped, at 440; the outer column fills the width, which keeps both parts
    // centred on a wide page.
    return VStack(24, HAlign::center, invitation, s.form.maxWidth(440)).fillWidth();
  });
}

}  // namespace quarro::app
