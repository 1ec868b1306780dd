/*
 * Words and draws the low-credit and out-of-credit strip. The variant in CreditStrip decides the
 * title, the caption and the background, and pausedAtZero picks the machine names that the
 * out-of-credit caption lists. CreditStripNote puts the words beside an "Add credit" button, while
 * CreditRefusedLine shows a given sentence in the same style without one.
 */
#include "credit/CreditStrip.hpp"

#include "credit/CreditText.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

std::string CreditStrip::title(const std::string& org) const {
  if (std::holds_alternative<Out>(value)) return org + " is out of credit";
  // Out has returned above, so Low is the alternative left to get. With 350 cents the title reads
  // "Acme has $3.50 of credit left" for an organization named Acme.
  return org + " has " + CreditText::usd(std::get<Low>(value).availableCents) + " of credit left";
}

std::string CreditStrip::caption() const {
  // Low speaks of what will happen at zero and Out of what has happened. Only Low looks at
  // autoRecharge, to leave out the advice to turn on what is already on.
  if (auto* low = std::get_if<Low>(&value)) {
    if (low->autoRecharge) return "Machines pause at $0 and keep their disks. Add credit in Billing.";
    return "Machines pause at $0 and keep their disks. Add credit, or turn on auto-recharge in Billing.";
  }
  const auto& names = std::get<Out>(value).paused;
  // No names is a normal input: the sentence then speaks of machines in general. It must be
  // handled before names.back() below, which is undefined on an empty vector.
  if (names.empty()) return "Machines paused at $0 and kept their disks. Add credit to start them again.";
  if (names.size() == 1) return names[0] + " paused at $0 and kept its disk. Add credit to start it again.";
  std::string list;
  // Joins all but the last name with commas; the last follows "and". Names a, b, c give "a, b"
  // here and "a, b and c" in the sentence. Writing the bound as i + 1 < size avoids subtracting
  // from an unsigned size.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) list += (i > 0 ? ", " : "") + names[i];
  return list + " and " + names.back() +
         " paused at $0 and kept their disks. Add credit to start them again.";
}

std::vector<std::string> CreditStrip::pausedAtZero(const PrepaidCredit& credit,
                                                   const std::vector<Machine>& machines) {
  std::vector<std::string> out;
  // Also guards the dereference of outOfCreditSince in the loop. A balance of 1 cent or more gives
  // no names even if the out-of-credit time is still set.
  if (!credit.outOfCreditSince || credit.availableCents >= 1) return out;
  for (const auto& m : machines) {
    if (m.status != "paused" || !m.updatedAt) continue;
    auto changed = PrepaidCredit::parseDate(*m.updatedAt);
    // A machine last changed before the credit ran out was paused for some other reason and is
    // left out; equal times count. With credit out at 10:00, changes at 10:00 and 10:05 are kept
    // and one at 09:59 is not. A time that does not read also leaves the machine out.
    if (changed && *changed >= *credit.outOfCreditSince) out.push_back(m.name);
  }
  return out;
}

View CreditStripNote::body() const {
  // The closure holds its own copy of the note, since it can run after this object is gone.
  return EnvironmentReader([note = *this](const Environment& env) {
    auto& p = palette(env);
    bool out = std::holds_alternative<CreditStrip::Out>(note.strip.value);
    auto shape = RoundedRectangle(RadiusScale::box);
    return HStack(12, VAlign::center,
                  VStack(2, HAlign::leading,
                         Text(note.strip.title(note.orgName))
                             .font(TypeScale::body(FontWeight::medium))
                             .foregroundColor(p.shortage)
                             .fixedSize(false, true),
                         Text(note.strip.caption())
                             .font(TypeScale::subheadline())
                             .foregroundColor(p.muted)
                             .fixedSize(false, true))
                      .fillWidth(Alignment::leading()),
                  PillButton{.title = "Add credit",
                             .kind = PillButton::Kind::filled(p.primary),
                             .action = note.onAddCredit}
                      .body()
                      .fixedSize())
        .padding(EdgeInsets{12, 16, 12, 16})
        .background(out ? p.deletingBg : p.shortageBg)
        .clipShape(shape)
        .accessibilityCombined();
  });
}

View CreditRefusedLine::body() const {
  // Captures only the text, by copy, for the same reason: the closure must not depend on this
  // object.
  return EnvironmentReader([text = text](const Environment& env) {
    auto& p = palette(env);
    return Text(text)
        .font(TypeScale::body(FontWeight::medium))
        .foregroundColor(p.shortage)
        .fixedSize(false, true)
        .fillWidth(Alignment::leading())
        .padding(EdgeInsets{12, 16, 12, 16})
        .background(p.shortageBg)
        .clipShape(RoundedRectangle(RadiusScale::box));
  });
}

}  // namespace quarro::app
