/*
 * Lays out an explanation above a small form that creates the first organization. The name lives
 * in component state, and edits go through a binding that also tells the presenter. Submitting the
 * field and pressing the button both hand that name to onCreate, each with its own way of holding
 * back while a creation is running. The busy flag and the error come from the presenter and are
 * only displayed here.
 */
#include "orgs/NoOrganizationView.hpp"

#include "design/AccessibleButton.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "orgs/OrgStatePage.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

View NoOrganizationView::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto name = ctx.state(std::string());
        auto& p = palette(ctx.environment());
        // Edits pass through this binding so the presenter hears of each change of the name.
        auto typed = Binding<std::string>([name] { return name.get(); },
                                          [name, changed = d.onNameChange](std::string v) {
                                            // Ignores a write that changes nothing, so
                                            // onNameChange runs only when the text differs. The
                                            // state is set first, so the callback runs after the
                                            // new name is stored.
                                            if (v == name.get()) return;
                                            name.set(std::move(v));
                                            if (changed) changed();
                                          });
        // Used when the field is submitted, which does not go through the button. The button's
        // disabled flag would not stop a second submit during a creation, so busy is tested here.
        auto create = [name, busy = d.busy, onCreate = d.onCreate] {
          if (!busy && onCreate) onCreate(name.get());
        };
        auto message =
            VStack(10, HAlign::center,
                   Image("person.2").font(TypeScale::display()).foregroundColor(p.content).frame(36, 36),
                   Text("No organization yet")
                       .font(TypeScale::title3(FontWeight::semibold))
                       .foregroundColor(p.content),
                   Text("You are in no organization now. Make one to create workspaces and invite people.")
                       .font(TypeScale::body())
                       .foregroundColor(p.muted)
                       .multilineTextAlignment(TextAlignment::center)
                       .maxWidth(420));
        // The field is told only whether an error exists; its text is added as a separate row,
        // making four rows instead of three.
        std::vector<View> fields{
            Text("Name").font(TypeScale::callout(FontWeight::medium)).foregroundColor(p.muted),
            View(OrgTextField{"e.g. Acme Inc", typed, d.error.has_value()}).onSubmit(create),
            Text("Its name in the switcher and on invoices. You can rename it later.")
                .font(TypeScale::subheadline())
                .foregroundColor(p.subtle)};
        if (d.error) fields.push_back(Text(*d.error).font(TypeScale::subheadline()).foregroundColor(p.error));
        // Kept in a variable because the button and its accessibility wrapper both take it, and
        // the two must change together when busy changes.
        auto title = d.busy ? std::string("Creating\u2026") : std::string("Create organization");
        auto button = PrimaryButton{.title = title,
                                    .color = p.primary,
                                    .foreground = p.primaryContent,
                                    .disabled = d.busy,
                                    .fillsWidth = true,
                                    .action = [name, onCreate = d.onCreate] {
                                      // Needs no busy test of its own, as the button is disabled
                                      // during a creation.
                                      if (onCreate) onCreate(name.get());
                                    }};
        // One shape clips the background and draws the border, so their corners match.
        auto shape = RoundedRectangle(RadiusScale::card);
        auto form = VStack(16, HAlign::leading, VStack(8, HAlign::leading, fields),
                           accessibleButton(button.body(), title))
                        .padding(20)
                        .background(p.base200)
                        .clipShape(shape)
                        .overlay(shape.stroke(p.base300, StrokeStyle{1}))
                        .maxWidth(440);
        // The column fills the page's width while the form stops at 440 and the message text at
        // 420, so both stay centered on a wide window.
        auto content = VStack(28, HAlign::center, message, form).fillWidth();
        return orgPageFrame(
            PageHeader{"Organization", "Where your workspaces, your card and your people are"}, content);
      },
      "NoOrganizationView");
}

}  // namespace quarro::app
