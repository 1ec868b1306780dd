/*
 * Shows a workspace's owners as locked rows and its members as rows to tick, then hands the ticked
 * subs to onSave. Two sets are kept while the dialog is open: the current ticks, and the subs
 * whose tick the user has changed. Clicks go through a binding that updates both sets, while a
 * change of the members goes through ticksAfterReload, which reads both and writes the ticks
 * alone. Until the people are there, the body is a progress view, or empty after a failure, and
 * Save is disabled.
 */
#include "orgs/WhoCanUseDialog.hpp"

#include "design/Palette.hpp"
#include "models/PersonRef.hpp"
#include "orgs/OrgChecklist.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {
std::string displayName(const WorkspacePeople::Row& r) {
  return PersonRef{r.sub, r.name, r.email}.displayName();
}
}  // namespace

std::set<std::string> WhoCanUseDialog::ticksAfterReload(const std::vector<WorkspacePeople::Row>& members,
                                                        const std::set<std::string>& ticked,
                                                        const std::set<std::string>& touched) {
  // Built from the members alone, so a ticked sub who is no longer a member drops out. Say a has
  // access on the server and b has not: with ticked {b} and touched {b} the result is {a, b}, but
  // with touched {a, b} it is {b}, because the user's removal of a counts.
  std::set<std::string> out;
  for (auto& m : members) {
    bool on = touched.contains(m.sub) ? ticked.contains(m.sub) : m.hasAccess;
    if (on) out.insert(m.sub);
  }
  return out;
}

View WhoCanUseDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto ticked = ctx.state(std::set<std::string>());
        auto touched = ctx.state(std::set<std::string>());
        auto& p = palette(ctx.environment());
        // Every tick the user changes is remembered, so a reload of the members keeps it.
        auto userTicks = Binding<std::set<std::string>>([ticked] { return ticked.get(); },
                                                        [ticked, touched](std::set<std::string> next) {
                                                          // The old ticks are read before they are replaced,
                                                          // because the difference between old and new is what
                                                          // the user changed. Going from {a, b} to {b, c}
                                                          // marks a and c. A mark stays even when the user
                                                          // puts the tick back.
                                                          auto before = ticked.get();
                                                          auto marks = touched.get();
                                                          for (auto& s : before)
                                                            if (!next.contains(s)) marks.insert(s);
                                                          for (auto& s : next)
                                                            if (!before.contains(s)) marks.insert(s);
                                                          touched.set(std::move(marks));
                                                          ticked.set(std::move(next));
                                                        });
        const auto* people = d.people.value();
        std::vector<WorkspacePeople::Row> members =
            people ? people->members : std::vector<WorkspacePeople::Row>{};
        std::vector<View> content;
        if (people) {
          std::vector<OrgCheckRow> owners;
          // Owners get a constant empty selection, so their rows have nothing to write to; the
          // last flag locks the row, which draws it ticked all the same.
          for (auto& o : people->owners)
            owners.push_back(
                {o.sub, displayName(o) + (o.you ? " (you)" : ""), "every workspace", false, true});
          content.push_back(VStack(8, HAlign::leading, OrgFieldLabel{"Owners"},
                                   OrgChecklist{owners, Binding<std::set<std::string>>::constant({})}));
          if (!members.empty()) {
            std::vector<OrgCheckRow> rows;
            for (auto& m : members) rows.push_back({m.sub, displayName(m), m.email, true, false});
            content.push_back(
                VStack(8, HAlign::leading, OrgFieldLabel{"Members"}, OrgChecklist{rows, userTicks}));
          }
          content.push_back(
              OrgNote{"To add someone who is not in " + d.orgName + " yet, invite them on People."});
        } else if (!d.people.isFailed()) {
          content.push_back(ProgressView().tint(p.primary).fillWidth());
        }
        // Writes ticked directly and not through userTicks. Otherwise ticks that came from the
        // server would be marked as the user's and would no longer follow the next reload.
        auto sync = [ticked, touched, members] {
          ticked.set(ticksAfterReload(members, ticked.get(), touched.get()));
        };
        // The caller's error takes precedence over a failure to load the people.
        return View(OrgDialogCard{
                        .title = "Who can use " + d.workspaceName,
                        .subtitle = "Owners see every workspace. Tick the members who can work in this one.",
                        .primaryTitle = "Save",
                        .primaryColor = p.primary,
                        .primaryDisabled = !people,
                        .busy = d.busy,
                        .error = d.error ? d.error : d.people.failure(),
                        .onCancel = d.onCancel,
                        .onPrimary =
                            [members, ticked, save = d.onSave] {
                              // Walks the members and not the set, so the subs keep the members'
                              // order and each belongs to a listed member. With nothing ticked,
                              // save gets an empty list.
                              std::vector<std::string> subs;
                              auto on = ticked.get();
                              for (auto& m : members)
                                if (on.contains(m.sub)) subs.push_back(m.sub);
                              if (save) save(subs);
                            },
                        .content = std::move(content)})
            .onAppear(sync)
            .onChange<std::vector<WorkspacePeople::Row>>(members,
                                                         [sync](const auto&, const auto&) { sync(); });
      },
      "WhoCanUseDialog");
}

}  // namespace quarro::app
