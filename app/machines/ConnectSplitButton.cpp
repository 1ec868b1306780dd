/*
 * Draws one outlined row in two variants, picked by whether a held caption is present: a button
 * beside a menu, or a faded copy of the same picture with no callbacks attached. Both pass through
 * the same label, chevron and outline helpers, so switching variant changes neither size nor
 * shape.
 */
#include "machines/ConnectSplitButton.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

View connectLabel(const Palette& p) {
  return HStack(5, VAlign::center, Image("display").font(TypeScale::body(FontWeight::semibold)),
                Text("Connect").font(TypeScale::body(FontWeight::semibold)))
      .foregroundColor(p.content)
      .padding(EdgeInsets{8, 12, 8, 12})
      .contentShape(Rectangle());
}

View chevron(const Palette& p) {
  return Image("chevron.down")
      .font(TypeScale::subheadline(FontWeight::semibold))
      .foregroundColor(p.content)
      .frame(29, 29)
      .contentShape(Rectangle());
}

View outlined(View row, const Palette& p) {
  return row.fixedSize()
      .border(p.base300, 1, RoundedRectangle(RadiusScale::button))
      .clipShape(RoundedRectangle(RadiusScale::button));
}

}  // namespace

View ConnectSplitButton::body() const {
  // The builder captures a copy of the struct, so it stays valid after the value that body() was
  // called on is gone.
  return EnvironmentReader([b = *this](const Environment& env) {
    auto& p = palette(env);
    auto divider = Rectangle().fill(p.base300).frame(1, std::nullopt);
    // Presence decides, not content: an empty caption still selects this variant, and `disabled`
    // is then not consulted.
    if (b.heldCaption) {
      return outlined(HStack(0, VAlign::center, connectLabel(p), divider, chevron(p)), p)
          .opacity(0.4)
          .allowsHitTesting(true)
          .help(*b.heldCaption)
          .accessibilityCombined()
          .accessibilityLabel("Connect, unavailable")
          .accessibilityValue(*b.heldCaption);
    }
    std::vector<MenuItem> items;
    for (auto& app : b.apps)
      items.push_back(MenuItem::button(app.name, [open = b.onOpenApp, app] {
        // Each item holds its own copy of the application and the callback, as it runs long after
        // the loop; an empty callback makes the click do nothing.
        if (open) open(app);
      }));
    auto connect = Button(b.onConnect, connectLabel(p)).help("Stream the desktop");
    auto menu = Menu(chevron(p), {MenuItem::section("Open in my browser", std::move(items))})
                    .frame(29, std::nullopt)
                    .help("Open an application in my browser")
                    .accessibilityLabel("Open an application in my browser");
    return outlined(HStack(0, VAlign::center, connect, divider, menu), p)
        .disabled(b.disabled)
        .opacity(b.disabled ? 0.5 : 1);
  });
}

}  // namespace quarro::app
