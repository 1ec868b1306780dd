/*
 * Turns a refused resume or attach into a one-row notice with a button. heading() and
 * explanation() both branch on note.then, so the two texts agree on what to do after adding a
 * card. body() puts them in a view that takes its colours and the link opener from the
 * environment, and the button opens the checkout link if there is one, else runs the page's
 * fallback.
 */
#include "workspaces/WorkspaceUnpaidNote.hpp"

#include "design/OpenUrlAction.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "models/TextTrim.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

std::string WorkspaceUnpaidNote::heading() const {
  if (note.then == WorkspacePayment::Then::resume) return "This workspace is waiting for a card";
  // A name of blanks alone trims to empty and counts as no name: "  " gives "This workspace is
  // waiting for a card", " Dev " gives "Dev is waiting for a card".
  auto name = workspaceName ? trimWhitespaceAndNewlines(*workspaceName) : std::string();
  return (name.empty() ? std::string("This workspace") : name) + " is waiting for a card";
}

std::string WorkspaceUnpaidNote::explanation() const {
  return note.then == WorkspacePayment::Then::resume ? "Add one, then resume the machine."
                                                     : "Add one, then attach the machine again.";
}

View WorkspaceUnpaidNote::body() const {
  // Captures a copy of the whole note, since the reader's closure can outlive this object.
  return EnvironmentReader([n = *this](const Environment& env) {
    auto& p = palette(env);
    auto open = env.get<OpenUrlAction>();
    // With neither link nor fallback a click does nothing; the second test also keeps an empty
    // std::function from being called, which would throw.
    auto action = [checkout = n.note.checkoutUrl, fallback = n.fallback, open] {
      if (checkout)
        open(*checkout);
      else if (fallback)
        fallback();
    };
    PillButton button{"Add a card", "creditcard", PillButton::Kind::outline(), false, std::nullopt, false,
                      std::nullopt, action};
    return HStack(
               12,
               VStack(2, HAlign::leading,
                      Text(n.heading()).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.shortage),
                      Text(n.explanation()).font(TypeScale::subheadline()).foregroundColor(p.muted))
                   .fillWidth(Alignment::leading()),
               View(button).background(p.base100, RoundedRectangle(RadiusScale::button)).fixedSize())
        .padding(EdgeInsets{12, 16, 12, 16})
        .background(p.shortageBg)
        .clipShape(RoundedRectangle(RadiusScale::box));
  });
}

}  // namespace quarro::app
