// The operation log dialog.
#include "apps/AppLogView.hpp"

#include "apps/AppsCopy.hpp"
#include "design/DialogShell.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// Builds the dialog from the operation record it holds: a line on whether the output was cut, the
// log in a scrolling box of fixed height, and a Close button wired to onClose. The view is copied
// into the callback, so drawing does not depend on the original object.
View AppLogView::body() const {
  return EnvironmentReader([v = *this](const Environment& env) {
    auto& p = palette(env);
    // Null stands for no catalogue. The pointer leads into the captured copy, so it must not be
    // kept beyond this callback.
    const AppCatalog* catalog = v.catalog ? &*v.catalog : nullptr;
    auto shape = RoundedRectangle(RadiusScale::box);
    auto log = Text(v.operation.logTail.empty() ? "Nothing was printed." : v.operation.logTail)
                   .font(TypeScale::subheadline().monospaced())
                   .foregroundColor(p.content)
                   .fixedSize(false, true)
                   .textSelection()
                   .padding(12)
                   .fillWidth(Alignment::leading());
    // The wording follows the logTruncated flag, not the length of the tail.
    std::vector<View> content{
        Text(v.operation.logTruncated ? "The last 64 KB of the install's output." : "The install's output.")
            .font(TypeScale::body())
            .foregroundColor(p.muted),
        ScrollView(log).height(360).background(p.base100).clipShape(shape).overlay(
            shape.stroke(p.base300, StrokeStyle{1})),
        HStack(8, VAlign::center,
               {Spacer(),
                View(PillButton{.title = "Close", .kind = PillButton::Kind::outline(), .action = v.onClose})
                    .fixedSize()})};
    return View(
        DialogShell{AppsCopy::logTitle(v.operation, catalog), 640, VStack(16, HAlign::leading, content)});
  });
}

}  // namespace quarro::app
