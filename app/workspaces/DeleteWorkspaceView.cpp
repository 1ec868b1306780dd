/*
 * Shows what a deletion would take away and holds the delete button back until the workspace's
 * name has been typed. Nothing is deleted here: the buttons call `onCancel` and `onDelete`, and
 * the work is up to whoever supplied them. The typed text lives in component state and is checked
 * with `confirmed` in each build. `displayName` feeds the title, the field's placeholder and that
 * check, so the name shown is the name asked for.
 */
#include "workspaces/DeleteWorkspaceView.hpp"

#include <memory>

#include "design/Card.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "models/Bytes.hpp"
#include "models/TextTrim.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

// A missing and an empty name are treated alike, so an unnamed workspace is confirmed by typing
// "Workspace".
std::string DeleteWorkspaceView::displayName() const {
  return workspace.name && !workspace.name->empty() ? *workspace.name : "Workspace";
}

// Blanks around the typed text are forgiven, but letter case counts: " Video lab " confirms "Video
// lab", while "video lab" does not. Since `displayName` is not empty, an untouched field cannot
// match.
bool DeleteWorkspaceView::confirmed(const std::string& typed) const {
  return trimBlanks(typed) == displayName();
}

View DeleteWorkspaceView::body() const {
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto typed = ctx.state(std::string());
        auto& p = palette(ctx.environment());
        auto name = s.displayName();
        // The palette is captured by reference, which is enough because the helper is called only
        // while this build runs. Keep it out of actions that run later.
        auto row = [&p](std::string label, std::string value, std::string note) {
          return HStack(12, VAlign::firstTextBaseline,
                        Text(label)
                            .font(TypeScale::body(FontWeight::medium))
                            .foregroundColor(p.content)
                            .frame(108, std::nullopt, Alignment::leading()),
                        // Every machine that goes is named: the value wraps, and the note gives way first.
                        Text(value)
                            .font(TypeScale::body().monospaced())
                            .foregroundColor(p.content)
                            .fixedSize(false, true)
                            .layoutPriority(1),
                        Spacer(0), Text(note).font(TypeScale::subheadline()).foregroundColor(p.subtle))
              .padding(EdgeInsets{10, 14, 10, 14});
        };
        std::string machines;
        // The separator is added only once something is in the string, so "a" and "b" give "a, b"
        // with no comma at either end. An empty result becomes "None" below.
        for (const auto& m : s.machineNames) machines += (machines.empty() ? "" : ", ") + m;
        if (machines.empty()) machines = "None";
        auto shape = RoundedRectangle(RadiusScale::box);
        // An unknown size or address shows a dash, while a size of zero bytes is still formatted
        // as a number. The counts use the singular for exactly 1, so zero reads "0 versions" and
        // "0 runs".
        auto list =
            VStack(0, HAlign::leading,
                   row("~/shared",
                       s.workspace.sharedBytes ? Bytes::gigabytes(*s.workspace.sharedBytes) : "\u2014",
                       "models, datasets, outputs"),
                   row("Environment",
                       s.envVersions == 1 ? "1 version" : std::to_string(s.envVersions) + " versions",
                       "and the next one you were about to take"),
                   row("Machines", machines, "with their disks"),
                   row("Jobs", s.jobs == 1 ? "1 run" : std::to_string(s.jobs) + " runs", "the whole history"),
                   row("Address", s.workspace.slug.value_or("\u2014"), "never issued again"))
                .background(p.base100)
                .clipShape(shape)
                .overlay(shape.stroke(p.base300, StrokeStyle{1}));
        std::vector<View> rows;
        rows.push_back(VStack(
            6, HAlign::leading,
            Text("Delete " + name).font(TypeScale::title2(FontWeight::semibold)).foregroundColor(p.error),
            Text("Everything in this workspace goes at once, and none of it comes back.")
                .font(TypeScale::body())
                .foregroundColor(p.muted)));
        rows.push_back(list);
        // This is a notice and does not block the deletion. `orgName` decides whether it speaks of
        // the organization or of the user's own account.
        if (s.onlyWorkspace)
          rows.push_back(
              Text(s.orgName ? "This is the only workspace in " + *s.orgName +
                                   ". The organization can live without one, and a new workspace gets a "
                                   "new address."
                             : "This is your only workspace. The account can live without one, and a new "
                               "workspace gets a new address.")
                  .font(TypeScale::subheadline())
                  .foregroundColor(p.subtle)
                  .fixedSize(false, true));
        // The placeholder shows the exact text to type. The box's error flag stays false, so a
        // partly typed name is not marked as wrong; the disabled button is the only sign of a
        // mismatch.
        rows.push_back(VStack(6, HAlign::leading,
                              Text("Type the name to confirm")
                                  .font(TypeScale::callout(FontWeight::medium))
                                  .foregroundColor(p.muted),
                              orgFieldBox(TextField(name, typed), false)));
        // `confirmed` is evaluated again in each build, so changing the name after a match
        // disables the button again.
        rows.push_back(
            HStack(10, VAlign::center, Spacer(),
                   PillButton{.title = "Cancel", .kind = PillButton::Kind::outline(), .action = s.onCancel},
                   PrimaryButton{.title = "Delete workspace",
                                 .color = p.error,
                                 .foreground = p.primaryContent,
                                 .disabled = !s.confirmed(typed.get()),
                                 .fillsWidth = true,
                                 .action = s.onDelete}
                       .body()
                       .fixedSize()));
        return Card{24, p.error, 1, VStack(16, HAlign::leading, std::move(rows))};
      },
      "DeleteWorkspaceView");
}

}  // namespace quarro::app
