/*
 * Builds the small views the account sheets are put together from. The two text builders pick
 * their colour from the palette of the environment they are shown in, and keep their own copy of
 * the text because the closure outlives the call. The button builders take over the views, titles
 * and action passed to them.
 */
#include "settings/AccountSheetParts.hpp"

#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View AccountSheetParts::note(std::string text) {
  return EnvironmentReader([text = std::move(text)](const Environment& env) {
    return Text(text).font(TypeScale::body()).foregroundColor(palette(env).muted).fixedSize(false, true);
  });
}

View AccountSheetParts::errorLine(const std::optional<std::string>& error) {
  // Only a missing error gives an empty view; an empty string still makes a line.
  if (!error) return View();
  return EnvironmentReader([text = *error](const Environment& env) {
    return Text(text).font(TypeScale::callout()).foregroundColor(palette(env).error).fixedSize(false, true);
  });
}

View AccountSheetParts::buttonRow(View quiet, View main) {
  return HStack(8, VAlign::center, {std::move(quiet), Spacer(), std::move(main)});
}

View AccountSheetParts::mainButton(std::string title, std::string busyTitle, bool busy,
                                   std::function<void()> action) {
  return View(PrimaryActionButton{busy ? std::move(busyTitle) : std::move(title), false, false,
                                  std::move(action)})
      .disabled(busy);
}

}  // namespace quarro::app
