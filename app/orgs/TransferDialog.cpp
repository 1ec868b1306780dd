/*
 * Builds the transfer dialog as one component whose single piece of state is the sub of the chosen
 * candidate. Each build looks that sub up among the candidates, and the person it finds decides
 * whether the bullets and the mail line are shown, what the primary button says and whether it is
 * enabled. The radio list writes the state on a click, and defaultChoice supplies the first choice
 * when the dialog appears. The primary button passes the chosen person to onTransfer and leaves
 * the closing to the caller.
 */
#include "orgs/TransferDialog.hpp"

#include "design/Palette.hpp"
#include "orgs/OrgChecklist.hpp"
#include "orgs/OrgDialogCard.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "quarro/platform/ui/Builders.hpp"

namespace quarro::app {

using namespace platform::ui;

namespace {
PersonRef refOf(const OrgPerson& p) {
  return {p.sub, p.name, p.email};
}
}  // namespace

std::optional<std::string> TransferDialog::defaultChoice(const std::vector<OrgPerson>& candidates) {
  // With owner A listed before members B and C the result is B, since owners are passed over until
  // no member is found.
  for (auto& c : candidates)
    if (c.role == OrgRole::member) return c.sub;
  if (!candidates.empty()) return candidates.front().sub;
  return std::nullopt;
}

View TransferDialog::body() const {
  return Component(
      [d = *this](BuildContext& ctx) {
        auto selected = ctx.state(std::optional<std::string>());
        auto& p = palette(ctx.environment());
        std::optional<OrgPerson> chosen;
        // A sub that matches no candidate leaves chosen empty, which hides the details and
        // disables the primary button.
        for (auto& c : d.candidates)
          if (selected.get() == c.sub) {
            chosen = c;
            break;
          }
        std::vector<OrgCheckRow> rows;
        for (auto& c : d.candidates)
          rows.push_back({c.sub, refOf(c).displayName(), c.role == OrgRole::owner ? "Owner" : "Member"});
        std::vector<View> content{
            VStack(8, HAlign::leading, OrgFieldLabel{"New owner"}, OrgRadioList{rows, selected})};
        if (chosen) {
          content.push_back(
              OrgBulletBox{TransferCopy::bullets(*chosen, d.workspaceNames, d.orgName, d.card, d.cardOwner)});
          // The new owner may already be one of the owners, so they are left out here and do not
          // reach mailLine twice.
          std::vector<PersonRef> others;
          for (auto& o : d.otherOwners)
            if (o.sub != chosen->sub) others.push_back(o);
          content.push_back(OrgNote{TransferCopy::mailLine(refOf(*chosen), others)});
        }
        return View(OrgDialogCard{
                        .title = "Transfer " + d.orgName,
                        .subtitle =
                            "Choose who owns it after you. It happens at once, and you stay as a member.",
                        .primaryTitle = chosen ? "Transfer to " + refOf(*chosen).displayName() : "Transfer",
                        .primaryColor = p.primary,
                        .primaryDisabled = !chosen,
                        .busy = d.busy,
                        .error = d.error,
                        .onCancel = d.onCancel,
                        .onPrimary =
                            [chosen, transfer = d.onTransfer] {
                              if (chosen && transfer) transfer(*chosen);
                            },
                        .content = std::move(content)})
            .onAppear([selected, first = defaultChoice(d.candidates)] { selected.set(first); });
      },
      "TransferDialog");
}

}  // namespace quarro::app
