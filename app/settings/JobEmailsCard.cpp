/*
 * Builds the list of mail settings as one bordered column of rows, with the messages below it. The
 * model's values are read up front and copied into a deferred builder, which needs the palette
 * from the environment. Pressing a row only calls the owner's callback, so the checkmark moves
 * when the content is built again from the model.
 */
#include "settings/JobEmailsCard.hpp"

#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

std::string JobEmailsCard::title(JobEmailSetting setting) {
  // Without a default label, a compiler can warn when a new setting is not handled. `none` leaves
  // the switch and shares the final return with any unlisted value.
  switch (setting.value) {
    case JobEmailSetting::long_:
      return "Jobs over two minutes";
    case JobEmailSetting::all:
      return "Every job";
    case JobEmailSetting::failures:
      return "Only failures";
    case JobEmailSetting::none:
      break;
  }
  return "Nothing";
}

std::string JobEmailsCard::detail(JobEmailSetting setting) {
  switch (setting.value) {
    case JobEmailSetting::long_:
      return "And any job that never started. The default.";
    case JobEmailSetting::all:
      return "However short.";
    case JobEmailSetting::failures:
      return "At any length.";
    case JobEmailSetting::none:
      break;
  }
  return "No job mail at all.";
}

std::vector<View> JobEmailsCard::content() const {
  // Not knowing the saved setting is not the default: then no row is checked.
  std::optional<JobEmailSetting> checked = model->checked();
  auto error = *model->error;
  auto loadError = model->setting->failure();
  // The callback is captured by name because using the member under a plain `=` would capture
  // `this`, and the closure could then outlive the card. The title and detail helpers are static,
  // so they need no object either.
  return {EnvironmentReader([=, onChoose = onChoose](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> rows;
    for (auto value : JobEmailSetting::allCases) {
      JobEmailSetting setting{value};
      // An empty optional equals no setting, so an unknown saved value leaves all rows unselected.
      bool selected = checked == setting;
      // Puts a divider before every row except the first.
      if (!rows.empty()) rows.push_back(Rectangle().fill(p.base300).frame(std::nullopt, 1).fillWidth());
      // The checkmark is present in every row and merely turns clear when unselected, so the rows
      // keep the same layout. The rectangular content shape covers the empty middle of the row
      // too.
      auto label =
          HStack(12, VAlign::center,
                 {VStack(2, HAlign::leading,
                         {Text(title(setting))
                              .font(TypeScale::bodyLarge(FontWeight::medium))
                              .foregroundColor(p.content),
                          Text(detail(setting)).font(TypeScale::callout()).foregroundColor(p.subtle)}),
                  Spacer(),
                  Image("checkmark")
                      .font(TypeScale::callout(FontWeight::semibold))
                      .foregroundColor(selected ? p.primary : Color::clear())})
              .padding(EdgeInsets{10, 14, 10, 14})
              .fillWidth(Alignment::leading())
              .contentShape(Rectangle());
      rows.push_back(Button([onChoose, setting] { onChoose(setting); }, label)
                         .accessibilitySelected(selected)
                         .id(std::string(setting.rawValue())));
    }
    auto shape = RoundedRectangle(RadiusScale::box);
    // The border is laid over after the clipping, so the rounded clip does not cut into it.
    std::vector<View> column{VStack(0, HAlign::leading, rows)
                                 .fillWidth(Alignment::leading())
                                 .clipShape(shape)
                                 .overlay(shape.stroke(p.base300, StrokeStyle{1}))};
    // Both messages can appear together, the loading one first.
    for (const auto& text : {loadError, error})
      if (text) column.push_back(Text(*text).font(TypeScale::callout()).foregroundColor(p.error));
    return VStack(12, HAlign::leading, column);
  })};
}

}  // namespace quarro::app
