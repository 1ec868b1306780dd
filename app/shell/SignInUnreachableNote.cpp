/*
 * Lays out a title and caption beside a retry button in the shortage colours, reading the palette
 * from the environment at build time and passing a press straight to `onTryAgain`.
 */
#include "shell/SignInUnreachableNote.hpp"

#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View SignInUnreachableNote::body() const {
  return EnvironmentReader([note = *this](const Environment& env) -> View {
    auto& p = palette(env);
    // The texts keep their full height but may wrap in width, while the button keeps its own size.
    // In a narrow window the words therefore take more lines and the button label isn't squeezed.
    return HStack(12, VAlign::center,
                  VStack(2, HAlign::leading,
                         Text(title)
                             .font(TypeScale::body(FontWeight::medium))
                             .foregroundColor(p.shortage)
                             .fixedSize(false, true),
                         Text(caption)
                             .font(TypeScale::subheadline())
                             .foregroundColor(p.muted)
                             .fixedSize(false, true))
                      .fillWidth(Alignment::leading()),
                  PillButton{
                      .title = "Try again", .kind = PillButton::Kind::outline(), .action = note.onTryAgain}
                      .body()
                      .fixedSize())
        .padding(EdgeInsets{12, 16, 12, 16})
        .background(p.shortageBg)
        .clipShape(RoundedRectangle(RadiusScale::box))
        .accessibilityCombined();
  });
}

}  // namespace quarro::app
