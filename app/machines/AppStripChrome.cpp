/*
 * Builds the shared pieces of the strips from the palette and actions the caller passes in,
 * keeping no state. The progress row comes back as a list of views, not a finished view, so that
 * the caller can hand it to the strip function with its own vertical padding.
 */
#include "machines/AppStripChrome.hpp"
#include "design/TypeScale.hpp"

#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View AppStripChrome::strip(double vertical, std::vector<View> content, const Palette& p) {
  return HStack(10, VAlign::center, std::move(content))
      .padding(EdgeInsets{vertical, 14, vertical, 14})
      .background(p.base200)
      .border(p.base300, 1, RoundedRectangle(RadiusScale::box))
      .clipShape(RoundedRectangle(RadiusScale::box));
}

// The spinner's width of 13 matches the leading icons in AppStripView, so the text starts at the
// same place when the phase changes.
std::vector<View> AppStripChrome::progress(const std::string& title, const std::string& subtitle,
                                           View trailing, const Palette& p) {
  return {ProgressView().controlSize(ControlSize::small).tint(p.muted).frame(13, std::nullopt),
          VStack(2, HAlign::leading,
                 Text(title).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content),
                 Text(subtitle).font(TypeScale::subheadline()).foregroundColor(p.muted)),
          Spacer(8), std::move(trailing)};
}

// The help text doubles as the accessibility label, since the button shows only a symbol.
View AppStripChrome::iconButton(const std::string& symbol, const std::string& help,
                                std::function<void()> action, const Palette& p) {
  return Button(std::move(action), Image(symbol)
                                       .font(TypeScale::callout())
                                       .foregroundColor(p.muted)
                                       .frame(23, 23)
                                       .contentShape(Rectangle()))
      .help(help)
      .accessibilityLabel(help);
}

// Drawn with an outline and no fill, so the strip's own background shows through.
View AppStripChrome::textButton(const std::string& title, std::function<void()> action, const Palette& p) {
  return Button(std::move(action), Text(title)
                                       .font(TypeScale::callout(FontWeight::medium))
                                       .foregroundColor(p.content)
                                       .padding(EdgeInsets{6, 12, 6, 12})
                                       .border(p.base300, 1, RoundedRectangle(RadiusScale::control)));
}

}  // namespace quarro::app
