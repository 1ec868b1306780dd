/*
 * Stacks a symbol, a title and a wrapped detail in the palette's colours, centred across the full
 * width.
 */
#include "design/NoWorkspaceNotice.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View NoWorkspaceNotice::body() const {
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    // The detail is at most 420 wide and fixed only vertically, so a long one wraps and grows in
    // height instead of being cut.
    return VStack(10, HAlign::center, Image("display").font(TypeScale::hero()).foregroundColor(p.base300),
                  Text(n.title).font(TypeScale::title4(FontWeight::semibold)).foregroundColor(p.content),
                  Text(n.detail)
                      .font(TypeScale::body())
                      .foregroundColor(p.muted)
                      .multilineTextAlignment(TextAlignment::center)
                      .fixedSize(false, true)
                      .maxWidth(420))
        .fillWidth()
        .padding(EdgeInsets{60, 0, 60, 0});
  });
}

}  // namespace quarro::app
