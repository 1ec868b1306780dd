/*
 * Builds one long page that shows the design system's components side by side, each example over a
 * short caption. The page reads the palette from its environment and hands it to one helper per
 * section, and each result is framed in a titled card. The dialog section is the exception: it
 * needs state, so it is a component of its own and looks the palette up itself. Button actions are
 * empty, so a click on the page changes nothing beyond what a component does by itself.
 */
#include "design/showcase/ComponentsShowcase.hpp"

#include "design/Avatar.hpp"
#include "design/Card.hpp"
#include "design/DialogField.hpp"
#include "design/DialogShell.hpp"
#include "design/FieldInput.hpp"
#include "design/FlowRow.hpp"
#include "design/GhostButton.hpp"
#include "design/LogoMark.hpp"
#include "design/MeterRow.hpp"
#include "design/PageHeader.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryActionButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/SectionTitle.hpp"
#include "design/SegmentedToggle.hpp"
#include "design/StartingPillButton.hpp"
#include "design/StatBox.hpp"
#include "design/StatusPill.hpp"
#include "design/TintedBadge.hpp"
#include "design/TypeScale.hpp"
#include "design/VectorMark.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {

// Frames one part of the page as a card with its title and subtitle above the content. The heading
// font is passed in explicitly, so all sections share one title size.
View section(const std::string& title, const std::string& subtitle, View content) {
  return Card{20, std::nullopt, 1,
              VStack(16, HAlign::leading, SectionTitle{title, subtitle, std::nullopt, TypeScale::heading()},
                     content)};
}

// The small subtle text used under examples and swatches; going through one helper keeps them
// alike.
View caption(const std::string& text, const Palette& p) {
  return Text(text).font(TypeScale::caption()).foregroundColor(p.subtle);
}

// One example over its caption.
View labelled(const std::string& text, View example, const Palette& p) {
  return VStack(6, HAlign::leading, example, caption(text, p));
}

// Draws each palette colour as a filled tile over its name, wrapped into as many rows as the width
// needs.
View swatches(const Palette& p) {
  // Names and colours are paired by hand, so a colour added to the palette appears only once it
  // has a row here. The section's subtitle states the count, 25, as plain text and has to change
  // with this list.
  std::vector<std::pair<std::string, Color>> colours{{"base100", p.base100},
                                                     {"base200", p.base200},
                                                     {"base300", p.base300},
                                                     {"neutral", p.neutral},
                                                     {"logoTile", p.logoTile},
                                                     {"logoTileText", p.logoTileText},
                                                     {"content", p.content},
                                                     {"muted", p.muted},
                                                     {"subtle", p.subtle},
                                                     {"primary", p.primary},
                                                     {"primaryContent", p.primaryContent},
                                                     {"success", p.success},
                                                     {"warning", p.warning},
                                                     {"info", p.info},
                                                     {"error", p.error},
                                                     {"shortage", p.shortage},
                                                     {"runningBg", p.runningBg},
                                                     {"pausedBg", p.pausedBg},
                                                     {"provisioningBg", p.provisioningBg},
                                                     {"deletingBg", p.deletingBg},
                                                     {"shortageBg", p.shortageBg},
                                                     {"boostText", p.boostText},
                                                     {"boostSurface", p.boostSurface},
                                                     {"infoSurface", p.infoSurface},
                                                     {"infoText", p.infoText}};
  std::vector<View> items;
  // The outline keeps a tile visible when its fill matches what lies behind it: the sections sit
  // on cards, and a card is filled with base200, which is itself one of the tiles.
  for (auto& [name, colour] : colours)
    items.push_back(
        VStack(4, HAlign::leading,
               RoundedRectangle(RadiusScale::control)
                   .fill(colour)
                   .frame(92, 36)
                   .overlay(RoundedRectangle(RadiusScale::control).stroke(p.base300, StrokeStyle{1})),
               caption(name, p)));
  return FlowRow(10, 10)(items);
}

// A small picture that exercises rounded rectangles, a circle, and a group with both opacity and a
// transform. The turned bar spans 22 to 42 across and 14 to 50 down, so its middle is (32, 32),
// the very point it is rotated about, and it stays centred behind the circle.
constexpr std::string_view sampleLogo = R"svg(<svg viewBox="0 0 64 64">
  <rect x="4" y="4" width="56" height="56" rx="14" fill="#38BDF8"/>
  <g transform="rotate(45 32 32)" opacity="0.9"><rect x="22" y="14" width="20" height="36" rx="4" fill="#fff"/></g>
  <circle cx="32" cy="32" r="6" fill="#0369A1"/>
</svg>)svg";

// Shows the page header, section titles with and without a subtitle, role badges, and the identity
// tiles. The avatars cover three inputs: a name alone, an e-mail alone, and neither.
View headings(const Palette& p) {
  // The size asked of the renderer, 128, is independent of the 56 by 56 frame the bitmap is shown
  // in. The result can be empty, and the example then falls back to an empty view, so its caption
  // stays and the page still builds.
  auto logo = VectorMark::render(sampleLogo, 128);
  return VStack(
      18, HAlign::leading,
      PageHeaderRow{
          "Workspaces", "Cloud desktops of this organization",
          PrimaryButton{"New workspace", {}, {}, "plus", false, "Creates a workspace", false, [] {}}},
      HStack(40, VAlign::top,
             SectionTitle{"Machines", "Attached to this workspace", std::nullopt, ui::Font::system(17)},
             SectionTitle{"Title alone", std::nullopt, p.primary, TypeScale::heading()}),
      HStack(8, TintedBadge{"Owner", p.info}, TintedBadge{"Admin", p.success}, TintedBadge{"Member", p.muted},
             TintedBadge{"Unpaid", p.shortage}),
      HStack(16, VAlign::top, labelled("name", Avatar{"vad ziviradu", "", std::nullopt, 40}, p),
             labelled("e-mail", Avatar{"", "first.last@example.com", std::nullopt, 40}, p),
             labelled("nothing", Avatar{"", "", std::nullopt, 40}, p),
             labelled("LogoMark 28", LogoMark{28}, p), labelled("LogoMark 56", LogoMark{56}, p),
             labelled("vector logo", logo ? Image(logo->bitmap()).resizable().frame(56, 56) : View(), p)));
}

// Lays out the button families row by row, with one example for each look or state. States are set
// through constructor arguments, so they show at once without anyone having to interact with the
// page.
View buttons(const Palette& p) {
  // One empty action serves the buttons of this section.
  auto none = [] {};
  using Kind = PillButton::Kind;
  // Two examples depend on their width. "middle cut" is held to 180 so that its long title cannot
  // fit, and the constraint goes on body() because it applies to the view and not to the button's
  // description. "fills width" stands outside the rows, since in a row it would compete with its
  // neighbours for space. The last pill imitates the starting pill under the pointer, which a
  // still picture cannot show; its error label and outline at 0.6 opacity must follow
  // StartingPillButton.
  return VStack(
      16, HAlign::leading,
      HStack(
          12, VAlign::top,
          labelled("primary", PrimaryButton{"Connect", {}, {}, "play.fill", false, {}, false, none}, p),
          labelled("disabled", PrimaryButton{"Connect", {}, {}, "play.fill", true, {}, false, none}, p),
          labelled("own colours",
                   PrimaryButton{"Upgrade", p.success, p.primaryContent, {}, false, {}, false, none}, p),
          labelled("middle cut",
                   PrimaryButton{"Attach a machine to this workspace now", {}, {}, {}, false, {}, false, none}
                       .body()
                       .width(180),
                   p)),
      labelled("fills width", PrimaryButton{"Sign in", {}, {}, {}, false, {}, true, none}, p),
      HStack(12, VAlign::top, labelled("action", PrimaryActionButton{"Create", false, false, none}, p),
             labelled("loading", PrimaryActionButton{"Create", true, false, none}, p),
             labelled("disabled", PrimaryActionButton{"Create", false, true, none}, p),
             labelled("ghost", GhostButton{"Cancel", none}, p)),
      HStack(
          12, VAlign::top,
          labelled("filled",
                   PillButton{"Resume", "play.fill", Kind::filled(p.primary), false, {}, false, {}, none}, p),
          labelled("tinted",
                   PillButton{"Pause",
                              "pause.fill",
                              Kind::tintedOutline(p.warning, p.warning),
                              false,
                              {},
                              false,
                              {},
                              none},
                   p),
          labelled("outline",
                   PillButton{"Add a card", "creditcard", Kind::outline(), false, {}, false, {}, none}, p),
          labelled("busy",
                   PillButton{"Pause", "pause.fill", Kind::outline(), true, "Pausing", false, {}, none}, p),
          labelled("busy, no busy title",
                   PillButton{"Resume", {}, Kind::filled(p.primary), true, {}, false, {}, none}, p),
          labelled("disabled",
                   PillButton{"Resume", "play.fill", Kind::filled(p.primary), false, {}, true, {}, none}, p)),
      HStack(12, VAlign::top, labelled("starting", StartingPillButton{"Starting", none}, p),
             labelled("starting, under the pointer",
                      PillButton{"Cancel",
                                 "xmark",
                                 Kind::tintedOutline(p.error.opacity(0.6), p.error),
                                 false,
                                 {},
                                 false,
                                 {},
                                 none},
                      p)));
}

// Goes through the five WorkstationStatus values once with their default titles, then repeats some
// with a title, a detail or the boost flag. A status added to the enum needs its own pill here.
View statuses(const Palette& p) {
  using S = WorkstationStatus;
  // The caption speaks of "the last two", so the two boosted pills have to stay at the end of the
  // second row.
  return VStack(
      10, HAlign::leading,
      HStack(8, StatusPill{S::running}, StatusPill{S::paused}, StatusPill{S::provisioning},
             StatusPill{S::pendingPayment}, StatusPill{S::noCapacity}),
      HStack(8, StatusPill{S::running, {}, "2h"}, StatusPill{S::paused, "Idle", "3d"},
             StatusPill{S::provisioning, {}, {}, true}, StatusPill{S::running, "Boosting", "48x64", true}),
      caption("the last two are boosting", p));
}

// Shows the statistic box and the meter row in their normal and compact forms, and each with text
// long enough to strain its layout.
View figures(const Palette& p) {
  // Both boxes below share these columns, so they differ only in their flags. RATE alone fills the
  // two optional fields, which puts plain and fuller columns next to each other in one box.
  std::vector<StatColumn> columns{{"SIZE", std::nullopt, "48x64", std::nullopt},
                                  {"STORAGE", std::nullopt, "256 GB", std::nullopt},
                                  {"RATE", "$1.20", "$0.84", "/ hour"}};
  // The one-column box is held to 200 and the compact meter to 360, so that the long number and
  // the long label meet a limit instead of widening the row.
  return VStack(
      12, HAlign::leading, labelled("bordered", StatBox{columns, false, true}, p),
      labelled("compact, no outline", StatBox{columns, true, false}, p),
      labelled(
          "one column",
          StatBox{{StatColumn{"WRITTEN", std::nullopt, "1,234,567,890.12 GiB", std::nullopt}}, false, true}
              .body()
              .width(200),
          p),
      labelled("meter", MeterRow{{"Running machines", "$12.40", "$0.84/h"}, p.success, p.runningBg, false},
               p),
      labelled("compact meter, long label",
               MeterRow{{"A machine with a label far too long for one line of this row", "$3.10", "$0.21/h"},
                        p.warning,
                        p.pausedBg,
                        true}
                   .body()
                   .width(360),
               p));
}

// Takes no palette, unlike the other sections, because the component below reads it from its own
// build context.
View dialogs() {
  return Component(
      [](BuildContext& ctx) {
        auto& p = palette(ctx.environment());
        // Each of these states is handed to two controls, one in the dialog and one in the column
        // beside it, or to both toggles in the case of the period, so the two forms show the same
        // value.
        auto name = ctx.state(std::string("Lab"));
        auto secret = ctx.state(std::string("hunter2"));
        auto empty = ctx.state(std::string());
        // Has to equal the first member of one of the options below; "month" therefore starts with
        // "Monthly" chosen.
        auto period = ctx.state(std::string("month"));
        std::vector<SegmentedToggle<std::string>::Option> options{
            {"hour", "Hourly"}, {"month", "Monthly"}, {"year", "Yearly"}};
        // The dialog is drawn in place as an ordinary view, not presented over the page, so it can
        // be seen together with the fields.
        auto shell = DialogShell{
            "Rename workspace", 380,
            VStack(12, HAlign::leading, DialogField{"Workspace name", name, false},
                   DialogField{"Password", secret, true}, DialogField{"Placeholder", empty, false},
                   HStack(8, Spacer(), GhostButton{"Cancel", [] {}},
                          PrimaryActionButton{"Rename", false, false, [] {}}))};
        // The border marks the dialog's edge against the card it lies on. The field column takes
        // the same 380 as the dialog shell, so change the two together to keep the halves matched.
        return HStack(
            24, VAlign::top, View(shell).border(p.base300, 1),
            VStack(14, HAlign::leading,
                   FieldInput{"Name", name, "Workspace name", false, false, "Shown on cards"},
                   FieldInput{"Password", secret, "", true, false, std::nullopt},
                   FieldInput{"Region", empty, "Europe (Frankfurt)", false, true,
                              "Set when the workspace was made"},
                   labelled("fills width", SegmentedToggle<std::string>{options, period, true}, p),
                   labelled("natural width", SegmentedToggle<std::string>{options, period, false}, p))
                .width(380));
      },
      "ShowcaseDialogs");
}

// Sets the same tags in two widths, which shows that the line breaks come from the space offered
// and not from the tags.
View layout(const Palette& p) {
  std::vector<View> tags;
  // The words differ clearly in length, so the rows break at uneven places.
  for (auto word : {"48x64", "Ubuntu 24.04", "CUDA 12", "Blender", "Jupyter", "ComfyUI", "eu-central-1",
                    "256 GB", "auto-pause 30 min", "shared folder"})
    tags.push_back(TintedBadge{word, p.info});
  return HStack(
      24, VAlign::top,
      labelled("flow row in 300 points", FlowRow(6, 6)(tags).width(300, Alignment::topLeading()), p),
      labelled("the same in 180", FlowRow(6, 6)(tags).width(180, Alignment::topLeading()), p));
}

}  // namespace

// The palette is looked up inside the reader, so one page serves the light and the dark
// appearance.
View componentsShowcase() {
  return EnvironmentReader([](const Environment& env) {
    auto& p = palette(env);
    // The order of the modifiers at the end matters: the padding insets the sections, the frame
    // then stretches to the space on offer with the content held at the top left, and the
    // background comes last so that it covers both.
    return VStack(
               20, HAlign::leading,
               PageHeader{"Components", "Every component of the design system in every state"},
               section("Palette", "25 colours; all but logoTileText follow the appearance", swatches(p)),
               section("Headings and identity", "Page header, section titles, badges, avatars, logo tiles",
                       headings(p)),
               section("Buttons", "Primary, action, ghost, pill in three looks, starting pill", buttons(p)),
               section("Status pill", "Every status, with title, detail and boost", statuses(p)),
               section("Figures", "Statistic boxes and meter rows", figures(p)),
               section("Dialogs and fields", "Dialog frame, fields, segmented toggles", dialogs()),
               section("Layout", "Flow row wrapping like words", layout(p)))
        .padding(28)
        .frame(FrameSpec{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .background(p.base100);
  });
}

}  // namespace quarro::app
