/*
 * Lays out a dialog as one column inside a Card: heading, the caller's content, an error if there
 * is one, and the button row. It holds no dialog state; the caller supplies the texts, flags and
 * callbacks, and the two buttons call back into it.
 */
#include "orgs/OrgDialogCard.hpp"

#include "design/AccessibleButton.hpp"
#include "design/Card.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View OrgDialogCard::body() const {
  return EnvironmentReader([d = *this](const Environment& env) {
    auto& p = palette(env);
    std::vector<View> heading{
        Text(d.title).font(TypeScale::title2(FontWeight::semibold)).foregroundColor(p.content)};
    if (d.subtitle) heading.push_back(Text(*d.subtitle).font(TypeScale::body()).foregroundColor(p.muted));
    // Title and subtitle form a stack of their own, 6 apart, so that the 16 between the card's
    // entries does not separate them.
    std::vector<View> entries{VStack(6, HAlign::leading, heading)};
    for (auto& c : d.content) entries.push_back(c);
    if (d.error) entries.push_back(Text(*d.error).font(TypeScale::callout()).foregroundColor(p.error));
    // busy does not reach this button, so onCancel can be called while the primary action is still
    // running.
    auto cancel = PillButton{.title = "Cancel", .kind = PillButton::Kind::outline(), .action = d.onCancel};
    auto primary = PrimaryButton{.title = d.primaryTitle,
                                 .color = d.primaryColor.value_or(p.primary),
                                 .foreground = p.primaryContent,
                                 .disabled = d.primaryDisabled || d.busy,
                                 .action = d.onPrimary};
    // The leading Spacer pushes both buttons to the trailing edge. Cancel keeps its natural size,
    // while the primary fixes its height only and has the higher layout priority for the width.
    entries.push_back(
        HStack(10, VAlign::center, Spacer(0), accessibleButton(cancel.body().fixedSize(), "Cancel"),
               accessibleButton(primary.body().fixedSize(false, true).layoutPriority(1), d.primaryTitle)));
    return Card{.padding = 24,
                .stroke = p.base300,
                .strokeWidth = 1,
                .content = VStack(16, HAlign::leading, entries).fillWidth(Alignment::leading())}
        .body();
  });
}

}  // namespace quarro::app
