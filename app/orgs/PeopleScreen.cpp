// The People page: loading, the people card and its row menu, the invitations, the organization section,
// the dialogs with their runner, and the failure alert.
#include "orgs/PeopleScreen.hpp"

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"

#include "billing/BillingEndpoints.hpp"
#include "billing/BillingOverview.hpp"
#include "design/AccessibleButton.hpp"
#include "design/Avatar.hpp"
#include "design/GhostButton.hpp"
#include "design/PageHeader.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/TypeScale.hpp"
#include "orgs/DeleteOrgDialog.hpp"
#include "orgs/DimmedOverlay.hpp"
#include "orgs/InviteDialog.hpp"
#include "orgs/LeaveOrgDialog.hpp"
#include "orgs/OrgText.hpp"
#include "orgs/PersonWorkspacesDialog.hpp"
#include "orgs/RemovePersonDialog.hpp"
#include "orgs/RenameOrgDialog.hpp"
#include "orgs/TransferDialog.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/ui/Published.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::dispatch::Async;
using Key = OrgsViewModel::ActionKey;

// What the page keeps between builds: the open dialog and the sentence shown inside it. It is held
// by shared_ptr because spawned actions and button callbacks keep a copy, so a result that arrives
// after the page is gone still writes to a living object.
struct PeopleScreen::State : ObservableObject {
  Published<std::optional<Dialog>> dialog{*this};
  Published<std::optional<std::string>> dialogError{*this};
};

namespace {

using Kind = PeopleScreen::Dialog::Kind;

PersonRef refOf(const OrgPerson& p) {
  return {p.sub, p.name, p.email};
}

// Changes ASCII letters alone and starts a new word at a space: "american express" becomes
// "American Express" and "VISA" becomes "Visa". Bytes outside a-z and A-Z are copied as they are,
// so UTF-8 text is not broken.
std::string capitalisedWords(const std::string& text) {
  std::string out = text;
  bool start = true;
  for (char& c : out) {
    if (c == ' ') {
      start = true;
      continue;
    }
    if (c >= 'a' && c <= 'z' && start) c = char(c - 'a' + 'A');
    // start is still true for the letter raised just above, so this line does not lower it again.
    // That is why the flag is cleared after both tests and not between them.
    if (c >= 'A' && c <= 'Z' && !start) c = char(c - 'A' + 'a');
    start = false;
  }
  return out;
}

// Both sentences are cleared before the dialog is set, so a failure left by an earlier action
// appears neither in the new dialog nor in the page's alert once that dialog is closed.
void open(PeopleScreen::State& state, OrgsViewModel& orgs, PeopleScreen::Dialog dialog) {
  orgs.actionError = std::nullopt;
  state.dialogError = std::nullopt;
  state.dialog = std::move(dialog);
}

// Runs a dialog's confirmation: closes that dialog on success, shows the sentence in it on failure. A result
// that comes back after the dialog was dismissed or replaced touches no other dialog, and a failure then
// stays in the model, so the page's alert shows it.
Async<void> runAction(std::shared_ptr<PeopleScreen::State> state, OrgsViewModel* orgs, Async<bool> action,
                      std::string dialogId) {
  bool ok = co_await std::move(action);
  auto& current = state->dialog.get();
  // Compares ids and not just whether a dialog is open: if the removal of one person finishes
  // while the dialog for another is up, "remove-" with the first sub differs from the id on
  // screen, and that dialog is left alone.
  bool stillOpen = current && current->id() == dialogId;
  if (ok) {
    if (stillOpen) state->dialog = std::nullopt;
    co_return;
  }
  if (!stillOpen) co_return;
  // The sentence is moved, not copied: the alert stays hidden while a dialog is open, but a
  // sentence left in the model would bring it up as soon as the user cancelled the dialog.
  state->dialogError = orgs->actionError.get();
  orgs->actionError = std::nullopt;
}

// The transfer dialog opens after the billing reply, not on the click, because its text depends on
// the card and its owner. A failed lookup does not block the transfer: the dialog then opens
// without a card and with the owner wording for no billing organization. The client is taken by
// value, so it lives in the coroutine's frame during the wait.
Async<void> lookUpCardThenTransfer(std::shared_ptr<PeopleScreen::State> state, OrgsViewModel* orgs,
                                   OrchestratorClient client, std::string orgId) {
  std::optional<std::string> org;
  // An empty id is passed on as no organization rather than as an empty string.
  if (!orgId.empty()) org = orgId;
  auto overview = co_await billing_api::billingOverview(client, org);
  PeopleScreen::Dialog dialog{.kind = Kind::transfer};
  if (overview) {
    dialog.card = PeopleScreen::cardText(overview->paymentMethod);
    dialog.owner = TransferCopy::cardOwner(overview->org);
  } else {
    dialog.owner = TransferCopy::cardOwner(std::nullopt);
  }
  open(*state, *orgs, std::move(dialog));
}

View youPill(const Palette& p) {
  return Text("you")
      .font(TypeScale::caption(FontWeight::medium))
      .foregroundColor(p.muted)
      .padding(EdgeInsets{2, 8, 2, 8})
      .background(p.base300)
      .clipShape(Capsule());
}

View moreGlyph(const Palette& p) {
  auto shape = RoundedRectangle(RadiusScale::button);
  return Image("ellipsis")
      .font(TypeScale::body(FontWeight::semibold))
      .foregroundColor(p.muted)
      .frame(38, 38)
      .background(p.base100)
      .clipShape(shape)
      .overlay(shape.stroke(p.base300, StrokeStyle{1}))
      .contentShape(Rectangle());
}

// A card of rows with a line between them, as the people, invitations and organization sections draw it.
View rowsCard(const Palette& p, std::vector<View> rows) {
  std::vector<View> column;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A line goes before each row but the first, so three rows give five views and the card
    // neither starts nor ends with a line.
    if (i > 0) column.push_back(Rectangle().fill(p.base300).height(1));
    column.push_back(rows[i]);
  }
  return VStack(0, HAlign::leading, column)
      .padding(Edges::horizontal, 20)
      .fillWidth(Alignment::leading())
      .background(p.base200)
      .clipShape(RoundedRectangle(RadiusScale::card));
}

View heading(const Palette& p, const std::string& text) {
  return Text(text).font(TypeScale::title3(FontWeight::semibold)).foregroundColor(p.content);
}

std::string roleText(OrgRole role) {
  return role == OrgRole::owner ? "Owner" : "Member";
}

}  // namespace

// Serves two purposes: the identity of the dialog's view, and the value runAction compares to tell
// whether its dialog is still open. Dialogs about a person carry the sub, so two people never
// share one; for the others one name per kind is enough, since the page shows a single dialog at a
// time.
std::string PeopleScreen::Dialog::id() const {
  switch (kind) {
    case Kind::invite:
      return "invite";
    case Kind::workspaces:
      return "workspaces-" + (person ? person->sub : "");
    case Kind::remove:
      return "remove-" + (person ? person->sub : "");
    case Kind::transfer:
      return "transfer";
    case Kind::leave:
      return "leave";
    case Kind::rename:
      return "rename";
    case Kind::deleteOrg:
      return "delete";
  }
  return "";
}

// Two passes instead of a sort, which keeps the given order within both groups: A, B (you), C
// becomes B, A, C. The input is not changed.
std::vector<OrgPerson> PeopleScreen::sorted(const std::vector<OrgPerson>& people) {
  std::vector<OrgPerson> out;
  for (auto& p : people)
    if (p.you) out.push_back(p);
  for (auto& p : people)
    if (!p.you) out.push_back(p);
  return out;
}

RunningMachines PeopleScreen::runningMachines(const std::string& sub,
                                              const std::vector<WorkspaceRef>& workspaces,
                                              const MachineActivity* machines) {
  RunningMachines out;
  // An empty sub would match machines whose attachedBy is empty, so it counts as nobody. Without
  // machine data the result is empty as well, which a caller cannot tell from a person with
  // nothing running.
  if (sub.empty() || !machines) return out;
  for (auto& w : workspaces) {
    int count = 0;
    // A machine that is still being provisioned counts like a running one, provided this person
    // attached it. With one running, one provisioning and one in another state, all attached by
    // the person, the workspace is listed with 2.
    for (auto& m : machines->machines(w.id))
      if (m.attachedBy == sub && (m.status == "running" || m.status == "provisioning")) ++count;
    // Workspaces with no match are left out, so an empty list of entries means nothing was found
    // in the given workspaces.
    if (count > 0) out.entries.push_back({w.name, count});
  }
  return out;
}

// No method gives no text at all, and a method without last4 gives the brand alone. Brand "visa"
// with last4 "4242" reads "Visa", four bullets, "4242".
std::optional<std::string> PeopleScreen::cardText(const std::optional<PaymentMethod>& method) {
  if (!method) return std::nullopt;
  auto text = capitalisedWords(method->brand);
  if (method->last4) text += " \u2022\u2022\u2022\u2022 " + *method->last4;
  return text;
}

View PeopleScreen::body() const {
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        // The slot starts as a null pointer and is filled on the first build; later builds find
        // the same State. Passing a new State here instead would allocate one on each build just
        // to throw it away.
        auto holder = ctx.state(std::shared_ptr<State>());
        auto state = holder.get();
        if (!state) {
          state = std::make_shared<State>();
          holder.set(state);
        }
        auto& p = palette(ctx.environment());
        auto* orgs = s.orgs;
        auto executor = s.main->executor();
        const auto& org = s.org;

        // Derived values.
        std::optional<OrgPeople> people;
        // The model holds the people of one organization at a time. Until they are this page's,
        // people stays empty and the page shows the failure or the spinner, never another
        // organization's members.
        if (orgs->peopleOrgId.get() == org.id) people = orgs->people.get();
        std::string mySub;
        // Starts from the user's own signup flag and also turns true when someone in the list is
        // the signup creator. The two are kept apart: org.signup picks the wording and rows for
        // the user's own organization, signupOrg covers one that another member signed up with.
        bool signupOrg = org.signup;
        std::vector<OrgPerson> others;
        std::vector<PersonRef> otherOwners;
        if (people) {
          for (auto& person : people->people) {
            // Stays empty until the people are loaded; runningMachines then reports nothing for
            // the user.
            if (person.you && mySub.empty()) mySub = person.sub;
            if (person.signupCreator) signupOrg = true;
            // others are the people a transfer can go to, owners included; otherOwners is the
            // narrower list that the transfer, remove and leave dialogs receive.
            if (!person.you) others.push_back(person);
            if (!person.you && person.role == OrgRole::owner) otherOwners.push_back(refOf(person));
          }
        }
        bool owner = org.role == OrgRole::owner;
        std::vector<std::string> workspaceNames;
        for (auto& w : s.workspaces) workspaceNames.push_back(w.name);

        auto openDialog = [state, orgs](Dialog d) { open(*state, *orgs, std::move(d)); };
        // The page's tasks await the model's work, so they end with the model.
        auto run = [state, orgs, executor](Async<bool> action, std::string dialogId) {
          platform::dispatch::spawn(executor, orgs->lifetime(),
                                    runAction(state, orgs, std::move(action), std::move(dialogId)));
        };
        // For work started without a dialog to report to. A failed role change, resend or revoke
        // leaves its sentence in actionError, which the page's alert shows while no dialog is
        // open.
        auto spawnVoid = [executor, orgs](Async<void> op) {
          platform::dispatch::spawn(executor, orgs->lifetime(), std::move(op));
        };

        // Header.
        std::string subtitle =
            owner ? "Everyone in " + org.name + (org.signup ? ", your own organization" : "") +
                        ". An owner sees every workspace; a member sees the ones you give them."
                  : "Everyone in " + org.name +
                        ". Only an owner can invite people or change what they can use.";
        // Stays an empty view for a member and is still handed to the header row, so the layout
        // code needs no second form.
        View invite;
        if (owner)
          invite = accessibleButton(PillButton{.title = "Invite",
                                               .systemImage = "person.badge.plus",
                                               .kind = PillButton::Kind::filled(p.primary),
                                               .action = [openDialog] { openDialog({.kind = Kind::invite}); }}
                                        .body()
                                        .fixedSize(),
                                    "Invite");
        std::vector<View> column{PageHeaderRow{"People", subtitle, invite}};

        if (people) {
          // People card.
          std::vector<View> rows;
          for (auto& person : sorted(people->people)) {
            auto ref = refOf(person);
            std::vector<View> nameLine{
                Text(ref.displayName()).font(TypeScale::body(FontWeight::medium)).foregroundColor(p.content)};
            if (person.you) nameLine.push_back(youPill(p));
            // The widths 290 and 80 here and in the next column are repeated in the invitation
            // rows, so names and roles line up between the two cards. Change them together.
            auto identity = HStack(14, VAlign::center, Avatar{person.name, person.email, std::nullopt, 28},
                                   VStack(2, HAlign::leading, HStack(8, VAlign::center, nameLine),
                                          Text(person.email)
                                              .font(TypeScale::subheadline().monospaced())
                                              .foregroundColor(p.subtle))
                                       .lineLimit(1))
                                .width(290, Alignment::leading());
            std::vector<View> row{
                identity,
                Text(roleText(person.role))
                    .font(TypeScale::body(FontWeight::medium))
                    .foregroundColor(person.role == OrgRole::member ? p.muted : p.content)
                    .width(80, Alignment::leading()),
                Text(person.workspacesText()).font(TypeScale::body()).foregroundColor(p.muted).lineLimit(1),
                Spacer(8)};
            // An owner gets no menu on their own row, which has its way out under "Leave", nor on
            // the signup creator's, who can therefore be neither demoted nor removed from here.
            if (owner && !person.you && !person.signupCreator) {
              std::vector<MenuItem> items;
              auto orgId = org.id;
              // Workspaces are offered for members alone, because an owner sees them all. Role
              // changes run at once without a dialog, while removal asks first.
              if (person.role == OrgRole::member) {
                items.push_back(MenuItem::button("Make owner", [spawnVoid, orgs, orgId, person] {
                  spawnVoid(orgs->setRole(orgId, person, OrgRole::owner));
                }));
                items.push_back(MenuItem::button("Workspaces\u2026", [openDialog, person] {
                  openDialog({.kind = Kind::workspaces, .person = person});
                }));
              } else {
                items.push_back(MenuItem::button("Make member", [spawnVoid, orgs, orgId, person] {
                  spawnVoid(orgs->setRole(orgId, person, OrgRole::member));
                }));
              }
              items.push_back(MenuItem::button(
                  "Remove from " + org.name,
                  [openDialog, person] { openDialog({.kind = Kind::remove, .person = person}); },
                  ButtonRole::destructive));
              row.push_back(
                  accessibleButton(Menu(moreGlyph(p), items).fixedSize(), "More", ref.displayName()));
            }
            // The sub identifies the row, so it stays the same row when a reload changes its text
            // or its place in the list.
            rows.push_back(HStack(16, VAlign::center, row).frame(FrameSpec{.minHeight = 66}).id(person.sub));
          }
          column.push_back(rowsCard(p, std::move(rows)));

          // Invitations.
          if (owner && !people->invitations.empty()) {
            // Members do not see this section even when the reply contains invitations; an owner
            // sees it just when there are some, so no empty card is drawn.
            std::vector<View> invitations;
            // Read once before the loop, so the ages in all rows are measured against the same
            // moment.
            auto now = ctx.clock().wallNow();
            for (auto& inv : people->invitations) {
              auto orgId = org.id;
              // The key holds this invitation's id, so resending one disables its own button and
              // leaves those of the other rows usable.
              auto resend =
                  PillButton{.title = "Resend",
                             .kind = PillButton::Kind::outline(),
                             .disabled = orgs->isRunning(Key::resend(inv.id)),
                             .action = [spawnVoid, orgs, orgId, inv] { spawnVoid(orgs->resend(orgId, inv)); },
                             .accessibilityValue = inv.email};
              auto revoke = GhostButton{
                  "Revoke", [spawnVoid, orgs, orgId, inv] { spawnVoid(orgs->revoke(orgId, inv)); },
                  inv.email};
              invitations.push_back(HStack(16, VAlign::center,
                                           VStack(3, HAlign::leading,
                                                  Text(inv.email)
                                                      .font(TypeScale::body(FontWeight::medium))
                                                      .foregroundColor(p.content),
                                                  Text(OrgText::sentBy(inv, mySub, now))
                                                      .font(TypeScale::subheadline())
                                                      .foregroundColor(p.subtle))
                                               .lineLimit(1)
                                               .width(290, Alignment::leading()),
                                           Text(roleText(inv.role))
                                               .font(TypeScale::body())
                                               .foregroundColor(p.muted)
                                               .width(80, Alignment::leading()),
                                           Text(inv.workspacesText())
                                               .font(TypeScale::body())
                                               .foregroundColor(p.muted)
                                               .lineLimit(1),
                                           Spacer(8), accessibleButton(resend.body().fixedSize(), "Resend"),
                                           accessibleButton(revoke.body().fixedSize(), "Revoke"))
                                        .frame(FrameSpec{.minHeight = 62})
                                        .id(inv.id));
            }
            column.push_back(VStack(16, HAlign::leading,
                                    VStack(4, HAlign::leading, heading(p, "Invitations"),
                                           Text("Waiting to be accepted. A link works for 7 days, and only "
                                                "for the address it was sent to.")
                                               .font(TypeScale::body())
                                               .foregroundColor(p.muted)),
                                    rowsCard(p, std::move(invitations))));
          }

          // Organization section.
          auto orgRow = [&p](std::string title, Color titleColor, std::string detail, View action) {
            return HStack(
                       16, VAlign::center,
                       VStack(
                           4, HAlign::leading,
                           Text(std::move(title))
                               .font(TypeScale::body(FontWeight::medium))
                               .foregroundColor(titleColor),
                           Text(std::move(detail)).font(TypeScale::subheadline()).foregroundColor(p.subtle)),
                       Spacer(12), action)
                .padding(Edges::vertical, 16);
          };
          auto pill = [](std::string title, PillButton::Kind kind, bool disabled,
                         std::optional<std::string> help, std::function<void()> action) {
            auto b = PillButton{
                .title = title, .kind = kind, .disabled = disabled, .help = help, .action = action};
            return accessibleButton(b.body().fixedSize(), title);
          };
          auto renameRow = [&] {
            return orgRow(
                org.name, p.content,
                org.signup ? "Your own organization, made when you signed up. You cannot leave or delete it, "
                             "only transfer it."
                           : "The name everybody in it sees in the switcher. Invoices carry the name in its "
                             "billing details.",
                pill("Rename", PillButton::Kind::outline(), false, std::nullopt,
                     [openDialog] { openDialog({.kind = Kind::rename}); }));
          };
          auto transferRow = [&] {
            // Made with the page's own session rather than the model's stored one, and copied into
            // the callback, so the lookup uses the session this build was given.
            auto client = orgs->client(std::nullopt, s.auth);
            auto orgId = org.id;
            return orgRow(
                "Transfer " + org.name, p.content,
                org.signup ? "Make someone in it the owner in your place. You stay as a member."
                           : "Make someone in it the owner in your place. You stay as a member with every "
                             "workspace you have now.",
                pill("Transfer", PillButton::Kind::outline(), others.empty(), std::nullopt,
                     [executor, state, orgs, client, orgId] {
                       platform::dispatch::spawn(executor, orgs->lifetime(),
                                                 lookUpCardThenTransfer(state, orgs, client, orgId));
                     }));
          };
          // An owner gets the general warning whatever the workspaces are. A member is told which
          // ones go by name, or, having none, just how to come back; the empty case is split off
          // so that no sentence is built around an empty list.
          auto leaveDetail = owner ? std::string(
                                         "You lose every workspace in it. An owner can invite you back. The "
                                         "last owner transfers first.")
                             : s.workspaces.empty() ? std::string("An owner can invite you back.")
                                                    : "You lose " + OrgText::list(workspaceNames) +
                                                          ". An owner can invite you back.";
          auto leaveRow = [&] {
            return orgRow("Leave " + org.name, p.content, leaveDetail,
                          pill("Leave", PillButton::Kind::outline(), false, std::nullopt,
                               [openDialog] { openDialog({.kind = Kind::leave}); }));
          };
          auto deleteRow = [&] {
            // Takes the larger of the workspaces this page was given and the count in the
            // organization itself, so one source is enough to block deletion: 0 given and a count
            // of 2 makes 2, and the button is disabled with its hint.
            bool hasWorkspaces =
                std::max<std::int64_t>(std::int64_t(s.workspaces.size()), org.workspaces) != 0;
            return orgRow(
                "Delete " + org.name, p.error,
                "Only an organization with no workspaces can be deleted. Its invoices stay in Stripe.",
                pill(
                    "Delete", PillButton::Kind::tintedOutline(p.error, p.error), hasWorkspaces,
                    hasWorkspaces ? std::optional<std::string>("Delete its workspaces first.") : std::nullopt,
                    [openDialog] { openDialog({.kind = Kind::deleteOrg}); }));
          };
          std::vector<View> orgRows;
          // The order of the tests matters. A member can just leave. The owner of their own signup
          // organization can rename or transfer it. An owner in one that someone else signed up
          // with can rename or leave it. The remaining owners get the four rows, deletion
          // included. Testing signupOrg before org.signup would hide the transfer from the second
          // group, since signupOrg is true for them too.
          if (!owner) {
            orgRows = {leaveRow()};
          } else if (org.signup) {
            orgRows = {renameRow(), transferRow()};
          } else if (signupOrg) {
            orgRows = {renameRow(), leaveRow()};
          } else {
            orgRows = {renameRow(), transferRow(), leaveRow(), deleteRow()};
          }
          column.push_back(
              VStack(16, HAlign::leading, heading(p, "Organization"), rowsCard(p, std::move(orgRows))));
        } else if (auto* sentence = orgs->peopleState->error()) {
          auto orgId = org.id;
          auto retry =
              PrimaryButton{.title = "Retry",
                            .color = p.primary,
                            .foreground = p.primaryContent,
                            .fillsWidth = true,
                            .action = [spawnVoid, orgs, orgId] { spawnVoid(orgs->loadPeople(orgId)); }};
          column.push_back(VStack(12, HAlign::center,
                                  Text(*sentence)
                                      .font(TypeScale::bodyLarge())
                                      .foregroundColor(p.muted)
                                      .multilineTextAlignment(TextAlignment::center),
                                  accessibleButton(retry.body().maxWidth(200), "Retry"))
                               .fillWidth()
                               .padding(Edges::vertical, 40));
        } else {
          // Neither people nor a failure: the load is still running or has not started.
          column.push_back(ProgressView().tint(p.primary).fillWidth().padding(Edges::vertical, 40));
        }

        // The dialogs.
        auto dialogView = [s, state, orgs, run, others, otherOwners, workspaceNames, mySub,
                           owner](const Dialog& d) -> View {
          auto busyOf = [orgs](const std::string& key) { return orgs->isRunning(key); };
          auto error = state->dialogError.get();
          // Closes the dialog without stopping an action already sent; runAction then finds
          // another dialog or none and leaves the screen as it is.
          auto cancel = [state] { state->dialog = std::nullopt; };
          // Taken now and copied into the confirm callback, so the result is matched against the
          // dialog that was confirmed and not against the one open when the reply comes.
          auto id = d.id();
          const auto& org = s.org;
          switch (d.kind) {
            case Kind::invite:
              return View(InviteDialog{org.name, s.workspaces, s.activeWorkspaceId,
                                       busyOf(Key::invite(org.id)), error, cancel,
                                       [run, orgs, orgId = org.id, id](std::string email, OrgRole role,
                                                                       std::vector<std::string> ids) {
                                         run(orgs->invite(orgId, email, role, ids), id);
                                       }})
                  .id(id);
            // This kind and the removal below read d.person without a test, so they must be opened
            // with a person set, as the row menu does. id() alone copes without one.
            case Kind::workspaces:
              return View(PersonWorkspacesDialog{*d.person, org.name, s.workspaces,
                                                 busyOf(Key::workspaces(d.person->sub)), error, cancel,
                                                 [run, orgs, orgId = org.id, person = *d.person,
                                                  id](std::vector<std::string> ids) {
                                                   run(orgs->setWorkspaces(orgId, person, ids), id);
                                                 }})
                  .id(id);
            case Kind::remove: {
              // The remaining owners, without the person being removed. With other owners A and B,
              // removing A names B; removing a member names both.
              std::vector<PersonRef> told;
              for (auto& o : otherOwners)
                if (o.sub != d.person->sub) told.push_back(o);
              return View(RemovePersonDialog{*d.person, org.name,
                                             runningMachines(d.person->sub, s.workspaces, s.machines), told,
                                             busyOf(Key::removePerson(d.person->sub)), error, cancel,
                                             [run, orgs, orgId = org.id, person = *d.person, id] {
                                               run(orgs->remove(orgId, person), id);
                                             }})
                  .id(id);
            }
            case Kind::transfer:
              // card and owner were filled in by lookUpCardThenTransfer before the dialog opened.
              // A transfer dialog opened in another way would show no card.
              return View(TransferDialog{
                              org.name, others, workspaceNames, d.card, d.owner, otherOwners,
                              busyOf(Key::transfer(org.id)), error, cancel,
                              [run, orgs, org, id](OrgPerson to) { run(orgs->transfer(org, to.sub), id); }})
                  .id(id);
            case Kind::leave:
              return View(LeaveOrgDialog{org.name, workspaceNames, owner,
                                         runningMachines(mySub, s.workspaces, s.machines).total() > 0,
                                         otherOwners, busyOf(Key::leave(org.id)), error, cancel,
                                         [run, orgs, org, id] { run(orgs->leave(org), id); }})
                  .id(id);
            case Kind::rename:
              // A name that breaks the rule comes back as a failed action without a request, and
              // runAction puts its sentence into this dialog like a server failure.
              return View(RenameOrgDialog{org, busyOf(Key::rename(org.id)), error, cancel,
                                          [run, orgs, org, id](std::string name) {
                                            run(orgs->renameOrg(org, name), id);
                                          }})
                  .id(id);
            case Kind::deleteOrg:
              return View(DeleteOrgDialog{org, busyOf(Key::deleteOrg(org.id)), error, cancel,
                                          [run, orgs, org, id](std::string typed) {
                                            // The typed name is passed to the model as entered;
                                            // neither this page nor the model compares it with the
                                            // organization's name before sending it.
                                            run(orgs->deleteOrg(org, typed), id);
                                          }})
                  .id(id);
          }
          return View();
        };

        auto orgId = org.id;
        // The column is limited to 1040 and held at the top leading corner, while the outer frame
        // fills the width and centres it, so a wide window adds margins instead of stretching the
        // rows.
        auto page = ScrollView(VStack(32, HAlign::leading, column)
                                   .maxWidth(1040, Alignment::topLeading())
                                   .fillWidth(Alignment::top())
                                   .padding(EdgeInsets{32, 32, 40, 32}))
                        .scrollIndicators(true)
                        .refreshable([spawnVoid, orgs, orgId] { spawnVoid(orgs->loadPeople(orgId)); })
                        .fill(Alignment::top())
                        .background(p.base100)
                        .task(
                            "people-" + orgId, orgs->lifetime(),
                            [orgs, orgId] { return orgs->loadPeople(orgId); }, TaskPriority::userInitiated);
        auto alertShown =
            Binding<bool>([state, orgs] { return !state->dialog.get() && orgs->actionError.get(); },
                          [orgs](bool shown) {
                            // Closing the alert clears the sentence; otherwise the getter would
                            // stay true and the alert would come straight back.
                            if (!shown) orgs->actionError = std::nullopt;
                          });
        return orgDialog<Dialog>(page, state->dialog.binding(), 440, dialogView)
            .alert("Action failed", alertShown, {AlertButton{"OK", ButtonRole::cancel, {}}},
                   orgs->actionError->value_or(""));
      },
      "PeopleScreen");
}

}  // namespace quarro::app
