/*
 * Builds the two version dialogs from explanatory text, a text field and a row of buttons inside a
 * DialogShell. Each body() copies its struct into the Component's build function and keeps the
 * typed text in build state that starts from the struct, so edits belong to the dialog until the
 * save button passes them to onSave. Closing, the busy flag and the error sentence are the host's
 * business: a button press here does only what the callback does.
 */
#include "apps/EnvironmentDialogs.hpp"

#include <utility>

#include "design/DialogShell.hpp"
#include "design/GhostButton.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// The labelled one-line field both dialogs share.
View whatChangedField(const Palette& p, Binding<std::string> text, const std::string& hint) {
  // One shape serves the clip and the border, so the stroke follows the same corners as the
  // background. The field edits the caller's state through the binding. Its own title is empty
  // because the label is a separate Text, so the accessibility label names it.
  auto shape = RoundedRectangle(RadiusScale::button);
  return VStack(6, HAlign::leading,
                Text("What changed").font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content),
                TextField("", text)
                    .font(TypeScale::bodyLarge())
                    .foregroundColor(p.content)
                    .accessibilityLabel("What changed")
                    .padding(EdgeInsets{10, 12, 10, 12})
                    .background(p.base100)
                    .clipShape(shape)
                    .overlay(shape.stroke(p.base300, StrokeStyle{1})),
                Text(hint).font(TypeScale::subheadline()).foregroundColor(p.subtle).fixedSize(false, true))
      .fillWidth(Alignment::leading());
}

View box(const Palette& p, const std::string& label, const std::string& value) {
  auto shape = RoundedRectangle(RadiusScale::box);
  return VStack(4, HAlign::leading, Text(label).font(TypeScale::subheadline()).foregroundColor(p.muted),
                Text(value).font(TypeScale::body()).foregroundColor(p.content).fixedSize(false, true))
      .fillWidth(Alignment::leading())
      .padding(EdgeInsets{12, 16, 12, 16})
      .background(p.base100)
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}));
}

// The leading Spacer pushes both buttons to the right edge. The primary one arrives finished,
// since its title and action differ between the dialogs.
View buttons(std::function<void()> onCancel, View primary) {
  return HStack(8, VAlign::center, Spacer(), GhostButton{"Cancel", std::move(onCancel)}, std::move(primary));
}

}  // namespace

// The build function holds a copy of the struct and not `this`, because callers convert a
// temporary to a View and that temporary may be gone when the dialog is built.
View SaveEnvironmentView::body() const {
  return Component(
      [v = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        auto description = ctx.state(v.description);
        const auto current = v.currentVersion;
        // With currentVersion 3 this is "v3", and the texts below read "Machines started before
        // then get v3." and "Everything installed since v3". Without a current version it stays
        // empty and both texts use their other wording.
        const std::string since = current ? "v" + std::to_string(*current) : std::string();
        auto warning =
            Text(std::string("It becomes the current environment when the snapshot finishes, not when you "
                             "press save. ") +
                 (current ? "Machines started before then get " + since + "."
                          : std::string("Machines started before then start on the image's own software.")))
                .font(TypeScale::body())
                .foregroundColor(p.warning)
                .fixedSize(false, true)
                .fillWidth(Alignment::leading())
                .padding(EdgeInsets{12, 16, 12, 16})
                .background(p.pausedBg)
                .clipShape(RoundedRectangle(RadiusScale::box));
        auto onSave = v.onSave;
        // The text is read through the binding when the button is pressed, so onSave gets what the
        // field holds then. Without an onSave the press does nothing.
        auto save = PrimaryActionButton{"Save as v" + std::to_string(v.nextVersion), v.busy, v.busy,
                                        [onSave, description] {
                                          if (onSave) onSave(description.get());
                                        }};
        return DialogShell{
            "Save this as the environment", 440,
            VStack(
                16, HAlign::leading,
                Text("It takes a snapshot of what is installed in your workspace right now. Writing to the "
                     "disk stops for a couple of seconds while the snapshot starts \u2014 nothing is paused.")
                    .font(TypeScale::body())
                    .foregroundColor(p.muted)
                    .fixedSize(false, true),
                whatChangedField(p, description,
                                 "Optional. It is how you tell this version from the others, and you can "
                                 "change it later."),
                box(p, "Captured",
                    current ? "Everything installed since " + since + ", and your dotfiles"
                            : std::string("Everything installed in your workspace, and your dotfiles")),
                box(p, "Left alone", "~/shared, and anything installed on a machine"), warning,
                buttons(v.onCancel, save))};
      },
      "SaveEnvironmentView");
}

View DescribeVersionView::body() const {
  return Component(
      [v = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        auto text = ctx.state(v.text);
        // A vector, because the error line is there only when the host passes an error; it goes
        // between the field and the buttons.
        std::vector<View> column{
            Text("Say what is in this version, so you can tell it from the others.")
                .font(TypeScale::body())
                .foregroundColor(p.muted)
                .fixedSize(false, true),
            whatChangedField(p, text, "Leave it empty and the row shows only when the version was saved.")};
        if (v.error)
          column.push_back(
              Text(*v.error).font(TypeScale::callout()).foregroundColor(p.error).fixedSize(false, true));
        auto onSave = v.onSave;
        // An empty text reaches onSave like any other; the field is optional.
        column.push_back(buttons(v.onCancel, PrimaryActionButton{"Save", v.busy, v.busy, [onSave, text] {
                                                                   if (onSave) onSave(text.get());
                                                                 }}));
        return DialogShell{"Describe v" + std::to_string(v.version), 440,
                           VStack(16, HAlign::leading, std::move(column))};
      },
      "DescribeVersionView");
}

}  // namespace quarro::app
