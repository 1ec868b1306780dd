#include "workspaces/FirstWorkspaceView.hpp"

#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View FirstWorkspaceView::body() const {
  return EnvironmentReader([s = *this](const Environment& env) -> View {
    auto& p = palette(env);
    auto invitation =
        VStack(12, HAlign::center, Image("display").font(Font::system(s.iconSize)).foregroundColor(p.base300),
               Text("No workspace yet")
                   .font(Font::system(s.titleSize, FontWeight::semibold))
                   .foregroundColor(p.content),
               Text(s.emptyDetail)
                   .font(Font::system(s.detailSize))
                   .foregroundColor(p.muted)
                   .multilineTextAlignment(TextAlignment::center));
    return VStack(24, HAlign::center, invitation, s.form.maxWidth(440)).fillWidth();
  });
}

}  // namespace quarro::app
