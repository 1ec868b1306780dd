// The view layer's colours and fonts: what plain text, fields, controls, alerts, menus, sheets and tooltips
// are drawn with. It travels down the view tree in the environment, so `.theme(...)` restyles everything
// below.
#pragma once

#include "quarro/platform/ui/Color.hpp"
#include "quarro/platform/ui/Font.hpp"

namespace quarro::platform::ui {

struct Theme {
  Color windowBackground = Color::windowBackground();
  Color controlBackground = Color::controlBackground();
  Color separator = Color::separator();
  Color primaryText = Color::primaryText();
  Color secondaryText = Color::secondaryText();
  Color accent = Color::accent();
  Color destructive = Color::red();
  // A switch that is off.
  Color switchOff = Color::dynamic(0x48484A, 0xD9D9DE);

  Font body = Font::body();
  Font callout = Font::callout();
  Font caption = Font::caption();
  Font headline = Font::headline();
  Font title = Font::title();
};

}  // namespace quarro::platform::ui
