/*
 * Supplies the building blocks that the settings cards are put together from: sections, cards,
 * rows, fields, buttons, badges and the two list rows. Most are plain functions that capture their
 * arguments by value and look up the palette when the view is built, so colours follow the
 * environment. They keep no model state: values come in as arguments or bindings, and actions go
 * out through callbacks. The helpers at the end turn device and key data into symbol names and
 * text for the rows.
 */
#include "settings/SettingsComponents.hpp"

#include <time.h>

#include <cctype>

#include "account/DeviceFormat.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The one look behind `OnBadge` and `StatusBadge`. The fixed size keeps a narrow row from
// squeezing or cutting the text.
View badge(std::string text) {
  return EnvironmentReader([text](const Environment& env) {
    auto& p = palette(env);
    return Text(text)
        .font(TypeScale::subheadline(FontWeight::medium))
        .foregroundColor(p.success)
        .lineLimit(1)
        .fixedSize()
        .padding(EdgeInsets{3, 10, 3, 10})
        .background(p.runningBg)
        .clipShape(Capsule())
        .overlay(Capsule().stroke(p.success.opacity(0.25), StrokeStyle{1}));
  });
}

// The shared frame of the editable and the read-only field, so the two line up side by side.
// Callers pass the inner view without padding or background.
View fieldColumn(std::string label, View box) {
  return EnvironmentReader([label, box](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::box);
    return VStack(6, HAlign::leading,
                  {Text(label).font(TypeScale::body()).foregroundColor(p.muted),
                   box.padding(EdgeInsets{12, 14, 12, 14})
                       .background(p.base100)
                       .clipShape(shape)
                       .overlay(shape.stroke(p.base300, StrokeStyle{1}))});
  });
}

}  // namespace

// The heading has a fixed width, so the contents of all sections start at the same place: 260 for
// the heading plus the gap of 40 is 300 from the left.
View SettingsSection(std::string title, std::string detail, View content) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    auto heading =
        VStack(6, HAlign::leading,
               {Text(title).font(TypeScale::title4(FontWeight::semibold)).foregroundColor(p.content),
                Text(detail).font(TypeScale::body()).foregroundColor(p.muted).fixedSize(false, true)})
            .width(260, Alignment::topLeading());
    return HStack(40, VAlign::top, {heading, content.fillWidth(Alignment::topLeading())});
  });
}

// The order of the modifiers matters: padding comes before the background so the fill reaches the
// card's edge, and the border comes after the clip so it is not cut by it.
View SettingsCard(double spacing, std::vector<View> content) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::card);
    return VStack(spacing, HAlign::leading, content)
        .padding(24)
        .fillWidth(Alignment::leading())
        .background(p.base200)
        .clipShape(shape)
        .overlay(shape.stroke(p.base300, StrokeStyle{1}));
  });
}

// The spacer takes the free width between text and action, so actions in stacked rows end at the
// same edge.
View SettingRow(std::string title, std::string subtitle, View action) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    return HStack(
        16, VAlign::center,
        {VStack(3, HAlign::leading,
                {Text(title).font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
                 Text(subtitle).font(TypeScale::body()).foregroundColor(p.muted)}),
         Spacer(12), action});
  });
}

// The binding is passed straight to the text field, so each edit reaches the owner's state at
// once; this view keeps no draft.
View EditableField(std::string label, Binding<std::string> text, std::string placeholder) {
  return EnvironmentReader([=](const Environment& env) {
    return fieldColumn(
        label,
        TextField(placeholder, text).font(TypeScale::bodyLarge()).foregroundColor(palette(env).content));
  });
}

// An empty value shows a dash, so the box never looks like an input waiting for text. A long value
// is cut in the middle, which leaves its beginning and end readable.
View ReadonlyField(std::string label, std::string value) {
  return EnvironmentReader([=](const Environment& env) {
    return fieldColumn(label, Text(value.empty() ? "—" : value)
                                  .font(TypeScale::bodyLarge())
                                  .foregroundColor(palette(env).subtle)
                                  .lineLimit(1)
                                  .truncationMode(Truncation::middle)
                                  .fillWidth(Alignment::leading()));
  });
}

// A row of three buttons that acts as one choice. The selection is read from the binding at each
// build, so the highlight follows the stored value and not the last click.
View ThemeSwitch(Binding<AppTheme> selection, bool fillWidth) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    const std::pair<AppTheme, const char*> choices[] = {
        {AppTheme::system, "System"}, {AppTheme::light, "Light"}, {AppTheme::dark, "Dark"}};
    std::vector<View> buttons;
    for (auto [theme, title] : choices) {
      bool selected = selection.get() == theme;
      auto label = Text(title)
                       .font(TypeScale::body(FontWeight::medium))
                       .foregroundColor(selected ? p.content : p.muted)
                       .lineLimit(1);
      // When filling, the buttons need no side padding because each one stretches. Otherwise the
      // 14 on either side sets the width around its title.
      label = fillWidth ? label.padding(EdgeInsets{8, 0, 8, 0}).fillWidth()
                        : label.padding(EdgeInsets{6, 14, 6, 14});
      // An unselected button has a clear background, so the content shape is what makes its whole
      // rectangle clickable and not just the letters. The selected trait tells screen readers what
      // the colour shows.
      buttons.push_back(Button([selection, theme] { selection.set(theme); },
                               label.background(selected ? p.base300 : Color::clear())
                                   .clipShape(RoundedRectangle(RadiusScale::snug))
                                   .contentShape(Rectangle()))
                            .accessibilitySelected(selected));
    }
    auto shape = RoundedRectangle(RadiusScale::button);
    auto row = HStack(2, VAlign::center, buttons)
                   .padding(3)
                   .background(p.base100)
                   .clipShape(shape)
                   .overlay(shape.stroke(p.base300, StrokeStyle{1}));
    // Stretching and the fixed size must agree. With `fillWidth` the horizontal size stays
    // flexible so the row can grow; without it the row is held to its natural width. The height is
    // natural in both cases.
    if (fillWidth) row = row.fillWidth();
    return row.fixedSize(!fillWidth, true);
  });
}

// The button has no fill, so the content shape extends the clickable area from the text to the
// outline.
View OutlineButton(std::string title, std::function<void()> action) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    auto shape = RoundedRectangle(RadiusScale::button);
    return Button(action, Text(title)
                              .font(TypeScale::body(FontWeight::semibold))
                              .foregroundColor(p.content)
                              .lineLimit(1)
                              .fixedSize()
                              .padding(EdgeInsets{8, 14, 8, 14})
                              .overlay(shape.stroke(p.base300, StrokeStyle{1}))
                              .contentShape(shape));
  });
}

// Without a symbol name the label is the text alone. Symbol and text use the same font so their
// sizes match, and the colour is set once on the stack for both.
View DangerButton(std::string title, std::optional<std::string> systemImage, std::function<void()> action) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    auto font = TypeScale::body(FontWeight::semibold);
    std::vector<View> label;
    if (systemImage) label.push_back(Image(*systemImage).font(font));
    label.push_back(Text(title).font(font));
    auto shape = RoundedRectangle(RadiusScale::button);
    return Button(action, HStack(6, VAlign::center, label)
                              .foregroundColor(p.error)
                              .padding(EdgeInsets{9, 16, 9, 16})
                              .overlay(shape.stroke(p.error, StrokeStyle{1}))
                              .contentShape(shape));
  });
}

// With `wraps` the line keeps the offered width and grows downwards. Without it, it stays on one
// line and loses its middle. Selection is set before the choice, so both forms can be selected.
View CodeLine(std::string text, bool wraps) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    auto line = Text(text).font(TypeScale::callout().monospaced()).foregroundColor(p.content).textSelection();
    line = wraps ? line.fixedSize(false, true) : line.lineLimit(1).truncationMode(Truncation::middle);
    return line.padding(EdgeInsets{8, 12, 8, 12})
        .fillWidth(Alignment::leading())
        .background(p.base300.opacity(0.4))
        .clipShape(RoundedRectangle(RadiusScale::control));
  });
}

View OnBadge() {
  return badge("On");
}

View StatusBadge(std::string text) {
  return badge(std::move(text));
}

// The current device gets a badge in place of the button, so it cannot be signed out from its own
// row. While a revocation runs, the button stays in place with a new text but is disabled, which
// stops a second request.
View DeviceRow(DeviceSession device, bool revoking, std::function<void()> onRevoke) {
  return EnvironmentReader([=](const Environment& env) {
    auto& p = palette(env);
    // The symbol sits in a frame of fixed size, so labels start at the same place whatever symbol
    // the platform gets.
    std::vector<View> row{Image(SettingsRows::deviceImage(device.platform))
                              .font(TypeScale::heading())
                              .foregroundColor(p.muted)
                              .frame(16, 16),
                          VStack(2, HAlign::leading,
                                 {Text(device.label)
                                      .font(TypeScale::bodyLarge(FontWeight::medium))
                                      .foregroundColor(p.content)
                                      .lineLimit(1)
                                      .truncationMode(Truncation::middle),
                                  Text(DeviceFormat::lastActive(device.lastSeen))
                                      .font(TypeScale::body())
                                      .foregroundColor(p.muted)}),
                          Spacer(12)};
    if (device.current) {
      row.push_back(StatusBadge("This device"));
    } else {
      row.push_back(Button(onRevoke, Text(revoking ? "Signing out…" : "Revoke")
                                         .font(TypeScale::body(FontWeight::medium))
                                         .foregroundColor(p.muted))
                        .disabled(revoking));
    }
    return HStack(12, VAlign::center, row);
  });
}

// This is a component and not just an environment reader, because the hover flag has to last from
// one build to the next.
View SSHKeyRow(SSHKey key, bool removing, std::function<void()> onRemove) {
  return Component(
      [=](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        // The row's own state, so the pointer entering or leaving the button redraws the trash.
        auto hovering = ctx.state(false);
        auto name = SettingsRows::keyName(key);
        // During a removal the spinner replaces the button, so the same key cannot be removed
        // twice from this row. Both are put in the same 16 by 16 frame below, so the swap does not
        // move the row.
        View trailing = removing ? ProgressView().controlSize(ControlSize::small)
                                 : Button(onRemove, Image("trash")
                                                        .font(TypeScale::body())
                                                        .foregroundColor(hovering.get() ? p.error : p.subtle))
                                       .onHover([hovering](bool inside) { hovering.set(inside); })
                                       .accessibilityLabel("Remove " + name);
        return HStack(
                   12, VAlign::center,
                   {Image("key").font(TypeScale::body()).foregroundColor(p.subtle).frame(16, 16),
                    VStack(2, HAlign::leading,
                           {Text(name).font(TypeScale::bodyLarge()).foregroundColor(p.content).lineLimit(1),
                            Text(key.fingerprint)
                                .font(TypeScale::subheadline().monospaced())
                                .foregroundColor(p.subtle)
                                .lineLimit(1)
                                .textSelection()}),
                    Spacer(12),
                    Text(SettingsRows::keyAdded(key.createdAt))
                        .font(TypeScale::subheadline())
                        .foregroundColor(p.subtle)
                        .fixedSize(),
                    trailing.frame(16, 16)})
            .padding(EdgeInsets{10, 12, 10, 12});
      },
      "SSHKeyRow");
}

std::string SettingsRows::deviceImage(std::string_view platform) {
  std::string lower(platform);
  // `std::tolower` is undefined for negative values other than EOF, and a plain char may be
  // negative: the byte 0xC3 can be -61. The cast to unsigned char makes it 195.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The comparison is on lower case, so "iOS" and "ios" both give the phone. Any other platform,
  // an empty one included, falls through to the display.
  if (lower == "assistant") return "sparkles";
  if (lower == "ios" || lower == "android") return "iphone";
  return "display";
}

// A key without a label goes by its type. The result is empty if both are, so callers cannot count
// on a visible name.
std::string SettingsRows::keyName(const SSHKey& key) {
  return key.label.empty() ? key.keyType : key.label;
}

// The conversion is spelled out because both branches need one type. The view points into the
// caller's string, which outlives this call, so nothing is copied.
std::string SettingsRows::keyAdded(const std::optional<std::string>& createdAt) {
  auto date = WorkstationCardData::parseDate(createdAt ? std::optional<std::string_view>(*createdAt)
                                                       : std::optional<std::string_view>());
  // A date that is missing or does not parse gives empty text, and the row is drawn without one.
  if (!date) return "";
  auto seconds = std::chrono::system_clock::to_time_t(*date);
  struct tm local {};
  // `localtime_r` fills the struct given here and not a shared buffer. The day is that of the
  // computer's time zone: 23:30 UTC on March 1 shows as Mar 2 two hours further east.
  if (!::localtime_r(&seconds, &local)) return "";
  // The month names are fixed English, so the text does not change with the system's locale.
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // `tm_mon` counts from 0 and `tm_year` from 1900: month 2, day 5 and year 124 give "Mar 5,
  // 2024".
  return std::string(months[local.tm_mon]) + " " + std::to_string(local.tm_mday) + ", " +
         std::to_string(local.tm_year + 1900);
}

}  // namespace quarro::app
