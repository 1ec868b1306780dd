// The application card and its state chip.
#include "apps/AppCard.hpp"

#include <utility>
#include <vector>

#include "apps/AppLogoTile.hpp"
#include "apps/ChecklistCard.hpp"
#include "design/Palette.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;
using State = AppRow::State;

namespace {

// Draws one catalogue application as a tile and its state as a coloured chip. AppCard::body stacks
// a header, a title block and a footer; buttonFor picks the footer's button from the row alone,
// and cardButton then applies the card's busy and capable flags to it. Both bodies copy their
// whole struct into an EnvironmentReader callback, because the palette comes from the environment
// handed to that callback. A press leaves through onAction with the button's kind, and the card
// changes nothing in itself.
struct CardButton {
  AppCardAction kind;
  std::string label;
  bool needsBox;  // needs a workspace that can take installs now
};

// No row means Install, while a row without a state counts as unknown and gets Check again. A row
// in state update, for example, yields kind update with needsBox true, so cardButton disables it
// when the card is not capable.
std::optional<CardButton> buttonFor(const std::optional<AppRow>& row) {
  if (!row) return CardButton{AppCardAction::install, "Install", true};
  switch (row->stateValue().value_or(State::unknown)) {
    case State::installing:
      return CardButton{AppCardAction::cancel, "Cancel", false};
    case State::failed:
      return CardButton{AppCardAction::log, "View log", false};
    case State::update:
      return CardButton{AppCardAction::update, "Update", true};
    case State::unknown:
      return CardButton{AppCardAction::check, "Check again", true};
    case State::queued:
    case State::unsaved:
    case State::saved:
    case State::installed:
      return std::nullopt;
  }
  // The switch has no default, so a compiler can warn about a state added without a case. This
  // return covers a value outside the enumerators.
  return std::nullopt;
}

View cardButton(const Palette& p, const AppCard& c, const CardButton& b) {
  // Cancel and View log have needsBox false, so they stay usable when the workspace can't take
  // installs; only busy disables them.
  const bool blocked = b.needsBox && !c.capable;
  const bool boxed = b.kind == AppCardAction::install;
  const Color color = boxed ? p.content : p.primary;
  // Both arms are wrapped in View because a conditional expression needs one common type.
  View label =
      c.busy ? View(SmallSpinner{color})
             : View(Text(b.label).font(TypeScale::callout(FontWeight::semibold)).foregroundColor(color));
  label = label.padding(EdgeInsets{0, 12, 0, 12}).frame(std::nullopt, boxed ? 30.0 : 28.0);
  if (boxed)
    label = label.background(p.base100).overlay(
        RoundedRectangle(RadiusScale::control).stroke(p.base300, StrokeStyle{1}));
  label = label.clipShape(RoundedRectangle(RadiusScale::control))
              .contentShape(RoundedRectangle(RadiusScale::control));
  // The callback and the kind are copied into the closure, since b refers to a local of
  // AppCard::body that is gone by the time of a press. An empty std::function would throw when
  // called, hence the test.
  auto action = [on = c.onAction, kind = b.kind] {
    if (on) on(kind);
  };
  View button = Button(action, label).disabled(c.busy || blocked);
  // The hint explains only a workspace that blocks the button; a button that is merely busy gets
  // none.
  if (blocked) button = button.help(c.capabilityHint);
  return button.opacity(c.busy || blocked ? 0.5 : 1).fixedSize();
}

}  // namespace

View AppStateChip::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    // These muted colours are the result for queued, installed and unknown, whose cases below only
    // break.
    Color text = p.muted, fill = p.base100;
    switch (c.state) {
      case State::installing:
      case State::update:
        text = p.infoText, fill = p.infoSurface;
        break;
      case State::failed:
        text = p.error, fill = p.deletingBg;
        break;
      case State::unsaved:
        text = p.warning, fill = p.pausedBg;
        break;
      case State::saved:
        text = p.success, fill = p.runningBg;
        break;
      case State::queued:
      case State::installed:
      case State::unknown:
        break;
    }
    View icon;
    // The icon is chosen apart from the colours: installing and update share the info colours, but
    // the first shows a spinner and the second a dot.
    if (c.state == State::installing)
      icon = View(SmallSpinner{text}).frame(11, 11);
    else if (c.state == State::failed)
      icon = Image("exclamationmark.triangle").font(TypeScale::caption(FontWeight::semibold));
    else
      icon = Circle().fill(text).frame(6, 6);
    std::vector<View> row{icon, Text(c.title).font(TypeScale::subheadline(FontWeight::medium)).lineLimit(1)};
    return HStack(6, VAlign::center, row)
        .foregroundColor(text)
        .padding(EdgeInsets{4, 10, 4, 10})
        .background(fill)
        .clipShape(Capsule())
        .fixedSize();
  });
}

View AppCard::body() const {
  return EnvironmentReader([c = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> header{AppLogoTile{c.app.name, c.logoUrl}, Spacer()};
    // A row without a chipTitle draws no chip, yet still decides the footer button. A missing
    // state falls back to unknown just as in buttonFor, so chip and button agree.
    if (c.row && c.chipTitle)
      header.push_back(AppStateChip{c.row->stateValue().value_or(State::unknown), *c.chipTitle});
    // Cards share a grid row: the summary takes at least two lines and the footer a button's height
    // whether it has one or not, so the cards of a row end together.
    auto summaryFont = TypeScale::callout();
    // The invisible two-line text reserves the height and must keep the summary's font, or it
    // would no longer measure two summary lines. A longer summary can still grow the block.
    std::vector<View> title{
        Text(c.app.name).font(TypeScale::bodyLarge(FontWeight::semibold)).foregroundColor(p.content),
        ZStack(Alignment::topLeading(), Text(" \n ").font(summaryFont).opacity(0).accessibilityHidden(),
               Text(c.app.summary).font(summaryFont).foregroundColor(p.muted).fixedSize(false, true))};
    std::vector<View> footer{Text(c.hint)
                                 .font(TypeScale::subheadline())
                                 .foregroundColor(p.subtle)
                                 .lineLimit(1)
                                 .truncationMode(Truncation::tail)
                                 .padding(EdgeInsets{0, 0, 4, 0}),
                             Spacer(0)};
    if (auto b = buttonFor(c.row)) footer.push_back(cardButton(p, c, *b));
    // The minimum height of 30 equals the Install button's frame, the tallest one; the other
    // buttons are 28.
    std::vector<View> bottom{Rectangle().fill(p.base300).height(1),
                             HStack(8, VAlign::bottom, footer).minHeight(30, Alignment::bottomLeading())};
    std::vector<View> blocks{HStack(8, VAlign::top, header), VStack(4, HAlign::leading, title),
                             VStack(12, HAlign::leading, bottom)};
    return VStack(12, HAlign::leading, blocks)
        .padding(16)
        .fillWidth(Alignment::leading())
        .background(p.base200)
        .clipShape(RoundedRectangle(RadiusScale::box))
        .overlay(RoundedRectangle(RadiusScale::box).stroke(p.base300, StrokeStyle{1}));
  });
}

}  // namespace quarro::app
