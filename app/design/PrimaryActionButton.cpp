/*
 * Builds a button with an optional spinner and a title on the accent colour, all from the
 * environment's palette.
 */
#include "design/PrimaryActionButton.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View PrimaryActionButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> row;
    // The spinner is put in front of the title, so the button's content grows wider while loading.
    if (b.loading)
      row.push_back(ProgressView()
                        .controlSize(ControlSize::small)
                        .tint(p.primaryContent)
                        .foregroundColor(p.primaryContent));
    row.push_back(
        Text(b.title).font(TypeScale::body(FontWeight::semibold)).foregroundColor(p.primaryContent));
    // Loading and disabled are treated alike: either one blocks presses and dims the button to
    // 0.4, whereas a busy PillButton keeps full opacity.
    bool inactive = b.loading || b.disabled;
    return Button(b.action, HStack(8, VAlign::center, row)
                                .padding(Edges::horizontal, 18)
                                .padding(Edges::vertical, 9)
                                .background(p.primary)
                                .clipShape(RoundedRectangle(RadiusScale::button)))
        .disabled(inactive)
        .opacity(inactive ? 0.4 : 1);
  });
}

}  // namespace quarro::app
