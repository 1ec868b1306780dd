/*
 * Stacks a title over the given content and adds padding, a fixed width and the palette's raised
 * background.
 */
#include "design/DialogShell.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View DialogShell::body() const {
  return EnvironmentReader([d = *this](const Environment& env) {
    auto& p = palette(env);
    auto shell =
        VStack(16, HAlign::leading,
               Text(d.title).font(TypeScale::title3(FontWeight::semibold)).foregroundColor(p.content),
               d.content)
            .padding(24)
            .width(d.width)
            .background(p.base200);
    // The command is attached only when there is a callback, since calling an empty std::function
    // throws.
    return d.onCancel ? shell.onExitCommand(d.onCancel) : shell;
  });
}

}  // namespace quarro::app
