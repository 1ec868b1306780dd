#include "design/NoWorkspaceNotice.hpp"

#include "design/Palette.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View NoWorkspaceNotice::body() const {
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    return VStack(10, HAlign::center, Image("display").font(Font::system(36)).foregroundColor(p.base300),
                  Text(n.title).font(Font::system(16, FontWeight::semibold)).foregroundColor(p.content),
                  Text(n.detail)
                      .font(Font::system(13))
                      .foregroundColor(p.muted)
                      .multilineTextAlignment(TextAlignment::center)
                      .fixedSize(false, true)
                      .maxWidth(420))
        .fillWidth()
        .padding(EdgeInsets{60, 0, 60, 0});
  });
}

}  // namespace quarro::app
