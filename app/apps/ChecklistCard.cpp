// The setup checklist card, its markers and the notices beside it.
#include "apps/ChecklistCard.hpp"

#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using Phase = AppsChecklist::Phase;

namespace {

// Draws the setup checklist as a card of three steps, along with the button for showing it, the
// unsaved notice and a plain banner. The phases arrive already decided and pick each step's
// marker, title colour and button style; a save in progress overrides the second step. The views
// keep no state: their texts, phases and callbacks come from the owner, and most read the palette
// from the environment as they are built.
View stepButton(const Palette& p, std::string title, Phase phase, bool disabled,
                std::optional<std::string> help, std::function<void()> action) {
  PillButton button{
      .title = std::move(title),
      .kind = phase == Phase::active ? PillButton::Kind::filled(p.primary) : PillButton::Kind::outline(),
      .disabled = disabled,
      .help = std::move(help),
      .action = std::move(action)};
  View view = button;
  // A disabled pill dims itself; a later step's button is dimmed but still takes clicks.
  if (!disabled && phase == Phase::later) view = view.opacity(0.5);
  // Keeps the button at its natural width, so the step's text gives way and wraps when space is
  // short.
  return view.fixedSize();
}

// The spacer pushes the trailing view to the right edge and keeps at least 12 between it and the
// texts. A step without a button passes an empty view.
View step(const Palette& p, std::int64_t number, Phase phase, const std::string& title,
          const std::string& line, View trailing) {
  std::vector<View> texts{
      Text(title)
          .font(TypeScale::bodyLarge(FontWeight::semibold))
          .foregroundColor(phase == Phase::later ? p.muted : p.content),
      Text(line).font(TypeScale::callout()).foregroundColor(p.subtle).fixedSize(false, true)};
  std::vector<View> row{StepMarker{number, phase}, VStack(2, HAlign::leading, texts), Spacer(12), trailing};
  return HStack(14, VAlign::center, row).padding(EdgeInsets{14, 20, 14, 20});
}

View divider(const Palette& p) {
  return Rectangle().fill(p.base300).height(1);
}

}  // namespace

View SmallSpinner::body() const {
  auto spinner = ProgressView().controlSize(ControlSize::small);
  // Without a tint the spinner keeps the platform's own colour.
  if (tint) spinner = spinner.tint(*tint);
  // Drawn smaller than a small control, keeping its place in the layout.
  return spinner.scaleEffect(0.6);
}

View StepMarker::body() const {
  // The reader's function gets a copy of the marker, because the marker may be a temporary, like
  // the one step builds in its row.
  return EnvironmentReader([m = *this](const Environment& env) {
    auto& p = palette(env);
    // Captures by reference, which holds because it is called only before the enclosing function
    // returns.
    auto number = [&](Color color) {
      return Text(std::to_string(m.number))
          .font(TypeScale::callout(FontWeight::semibold))
          .foregroundColor(color);
    };
    std::vector<View> layers;
    // The number shows only in the active and later phases; a check mark or a spinner takes its
    // place in the other two.
    switch (m.phase) {
      case Phase::done:
        layers = {
            Circle().fill(p.runningBg),
            Image("checkmark").font(TypeScale::subheadline(FontWeight::bold)).foregroundColor(p.success)};
        break;
      case Phase::active:
        layers = {Circle().fill(p.primary), number(p.primaryContent)};
        break;
      case Phase::working:
        layers = {Circle().fill(p.infoSurface), SmallSpinner{p.infoText}};
        break;
      case Phase::later:
        layers = {Circle().stroke(p.base300, StrokeStyle{1}), number(p.muted)};
        break;
    }
    // One fixed size for every phase keeps the titles of the three steps aligned and stops a row
    // from shifting when its phase changes.
    return ZStack(layers).frame(26, 26);
  });
}

View ChecklistCard::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> heading{Text("Set up here. Render on a machine.")
                                  .font(TypeScale::heading(FontWeight::semibold))
                                  .foregroundColor(p.content),
                              Text("Your workspace is where you install apps and save them. A machine starts "
                                   "from what you saved and renders "
                                   "on a bigger GPU.")
                                  .font(TypeScale::callout())
                                  .foregroundColor(p.subtle)
                                  .fixedSize(false, true)};
    // The frame and content shape make the full 28 by 28 square clickable instead of just the thin
    // cross. The label gives the icon a name for assistive technology.
    auto hide = Button(c.onHide, Image("xmark")
                                     .font(TypeScale::callout(FontWeight::semibold))
                                     .foregroundColor(p.muted)
                                     .frame(28, 28)
                                     .contentShape(Rectangle()))
                    .help("Hide setup steps")
                    .accessibilityLabel("Hide setup steps");
    std::vector<View> header{VStack(4, HAlign::leading, heading), Spacer(), hide};

    // A version being saved takes priority over the save phase. With savingVersion 4 and an active
    // save step, the line reads "Saving v4", the marker spins and the button is gone.
    const bool saving = c.savingVersion.has_value();
    const std::string saveLine =
        saving ? "Saving v" + std::to_string(*c.savingVersion) +
                     ". It takes about three minutes, and machines start from it once it is done."
               : "Machines start from a snapshot. Anything you have not saved stays behind.";
    // Stays an empty view when the step is done or a save is running, so a second save cannot be
    // started from this card.
    View saveButton;
    // saveBlocked plays two parts: its presence disables the button and its text becomes the help
    // that says why. Without it, a later step's save button is only dimmed and still calls onSave.
    if (c.steps.save != Phase::done && !saving)
      saveButton = stepButton(p, "Save as v" + std::to_string(c.nextVersion), c.steps.save,
                              c.saveBlocked.has_value(), c.saveBlocked, c.onSave);
    // The attach button is not disabled in any phase, so onAttach can be called before anything is
    // saved, and the owner has to handle that case.
    std::vector<View> rows{
        HStack(12, VAlign::top, header).padding(EdgeInsets{20, 20, 16, 20}),
        divider(p),
        step(p, 1, c.steps.install, "Install your apps", "Install them below. They go on this workspace.",
             View()),
        divider(p),
        step(p, 2, saving ? Phase::working : c.steps.save, "Save a snapshot", saveLine, saveButton),
        divider(p),
        step(p, 3, c.steps.attach, "Start a machine and render",
             "Pick a GPU. It opens with everything in the snapshot, billed by the minute.",
             stepButton(p, "Attach a machine", c.steps.attach, false, std::nullopt, c.onAttach)),
    };
    // The padding comes before the background, so the strip under the last step is filled too;
    // clipping comes last to round the filled edge.
    return VStack(0, HAlign::leading, rows)
        .padding(EdgeInsets{0, 0, 8, 0})
        .fillWidth(Alignment::leading())
        .background(p.base200)
        .clipShape(RoundedRectangle(RadiusScale::card));
  });
}

View ShowSetupButton::body() const {
  return EnvironmentReader([b = *this](const Environment& env) {
    auto& p = palette(env);
    // The fill is clipped before the outline is laid over it. A stroke is centred on the circle's
    // edge, so clipping afterwards would cut away its outer half.
    auto label = Text("?")
                     .font(TypeScale::body(FontWeight::semibold))
                     .foregroundColor(p.content)
                     .frame(30, 30)
                     .background(p.base100)
                     .clipShape(Circle())
                     .overlay(Circle().stroke(p.base300, StrokeStyle{1}))
                     .contentShape(Circle());
    return Button(b.action, label)
        .help("Show setup steps")
        .accessibilityLabel("Show setup steps")
        .fixedSize();
  });
}

View UnsavedNotice::body() const {
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    // As in the checklist, the reason for blocking both disables the button and serves as its
    // help.
    View save = PillButton{.title = n.saveTitle,
                           .kind = PillButton::Kind::filled(p.primary),
                           .disabled = n.saveBlocked.has_value(),
                           .help = n.saveBlocked,
                           .action = n.onSave};
    // The text wraps and grows in height while the button keeps its size, so a long list of names
    // adds lines rather than squeezing the button.
    std::vector<View> row{
        Image("exclamationmark.triangle")
            .font(TypeScale::body(FontWeight::semibold))
            .foregroundColor(p.warning),
        Text(n.text).font(TypeScale::callout()).foregroundColor(p.content).fixedSize(false, true), Spacer(8),
        save.fixedSize()};
    return HStack(12, VAlign::center, row)
        .padding(EdgeInsets{12, 14, 12, 14})
        .fillWidth(Alignment::leading())
        .background(p.pausedBg)
        .clipShape(RoundedRectangle(RadiusScale::box));
  });
}

// Both colours come from the owner, so this view needs no environment reader. The width is filled
// before the background is applied, so the colour spans the whole row even behind a short text.
View Banner::body() const {
  return Text(text)
      .font(TypeScale::body())
      .foregroundColor(tone)
      .fixedSize(false, true)
      .fillWidth(Alignment::leading())
      .padding(EdgeInsets{12, 16, 12, 16})
      .background(fill)
      .clipShape(RoundedRectangle(RadiusScale::box));
}

}  // namespace quarro::app
