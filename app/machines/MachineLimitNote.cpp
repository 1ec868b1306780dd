#include "machines/MachineLimitNote.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View MachineLimitNote::body() const {
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    auto title = MachineLimit::title(n.note.refusal);
    auto caption =
        MachineLimit::caption(n.note.refusal, n.note.then,
                              n.workspaceId ? std::optional<std::string_view>(*n.workspaceId) : std::nullopt);
    // Both texts wrap to the card's width; nothing is cut short.
    return VStack(2, HAlign::leading,
                  Text(title).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.shortage),
                  Text(caption).font(TypeScale::subheadline()).foregroundColor(p.muted))
        .fillWidth(Alignment::leading())
        .padding(EdgeInsets{12, 16, 12, 16})
        .background(p.shortageBg)
        .clipShape(RoundedRectangle(RadiusScale::box))
        // TODO(ui-additions): read as one element combining both texts once the view layer can.
        .accessibilityLabel(title + ", " + caption);
  });
}

}  // namespace quarro::app
