/*
 * Draws the new-workspace card and turns a click into a call to the workspace model. Each build
 * reads the model's published values, collects rows from top to bottom and wraps them in a Card.
 * The typed name and the ticked people stay in component state until the button's action passes
 * them to `create`, and the model's answers come back as error texts and flags in a later build.
 * `members` picks who can be ticked, and `accessList` turns the ticks into the subjects that are
 * sent. Cancel, a successful create and a change of `createCompleted` all lead to `onDone`.
 */
#include "workspaces/CreateWorkspaceView.hpp"

#include <cmath>
#include <limits>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

#include "design/Card.hpp"
#include "design/Palette.hpp"
#include "design/PillButton.hpp"
#include "design/PrimaryButton.hpp"
#include "design/SectionTitle.hpp"
#include "design/TypeScale.hpp"
#include "models/Money.hpp"
#include "orgs/OrgChecklist.hpp"
#include "orgs/OrgFormPieces.hpp"
#include "orgs/OrgsViewModel.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "workspaces/WorkstationsViewModel.hpp"

namespace quarro::app {

using namespace platform::ui;
using platform::foundation::UnicodeText;

// The loaded people may still belong to an organization shown earlier, so their id is compared
// with the wanted one. Any missing part gives an empty list, which hides the checklist in `body`.
std::vector<OrgPerson> CreateWorkspaceView::members(const std::optional<std::string>& orgId,
                                                    const std::optional<std::string>& peopleOrgId,
                                                    const std::optional<OrgPeople>& people) {
  std::vector<OrgPerson> out;
  // The two null checks must come before the comparison, which dereferences both ids.
  if (!orgId || !peopleOrgId || *peopleOrgId != *orgId || !people) return out;
  for (const auto& person : people->people)
    if (person.role == OrgRole::member) out.push_back(person);
  return out;
}

// Walking the members rather than the ticks fixes the order and drops a tick whose person has
// gone: members b, a, c with ticks a, b, z give b, a.
std::vector<std::string> CreateWorkspaceView::accessList(const std::vector<OrgPerson>& members,
                                                         const std::set<std::string>& ticked) {
  std::vector<std::string> out;
  for (const auto& m : members)
    if (ticked.contains(m.sub)) out.push_back(m.sub);
  return out;
}

namespace {

// The fixed label width lines up the values of rows stacked above each other, and the spacer
// pushes the note to the far edge.
View factRow(const Palette& p, const std::string& label, const std::string& value, const std::string& note) {
  return HStack(12, VAlign::firstTextBaseline,
                Text(label)
                    .font(TypeScale::body(FontWeight::medium))
                    .foregroundColor(p.content)
                    .frame(118, std::nullopt, Alignment::leading()),
                Text(value).font(TypeScale::body().monospaced()).foregroundColor(p.content), Spacer(0),
                Text(note).font(TypeScale::subheadline()).foregroundColor(p.subtle))
      .padding(EdgeInsets{12, 14, 12, 14});
}

// Rounds to whole cents first, so 1.6 becomes 2 and 2.5 becomes 3. The range is tested before the
// cast because converting NaN, an infinity or a value outside 64 bits to an integer is undefined;
// 9.2e18 lies just under the largest such integer, about 9.22e18.
std::string storageValue(double cents) {
  auto rounded = std::round(cents);
  // A price beyond whole cents in 64 bits is not a price the service sends.
  if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) return "—";
  return Money::billing(static_cast<std::int64_t>(rounded));
}

}  // namespace

View CreateWorkspaceView::body() const {
  // The closure holds a copy of the view, so it does not depend on this object still existing when
  // it runs. The model pointers inside are copied as plain pointers and must still be valid then.
  return Component(
      [s = *this](BuildContext& ctx) -> View {
        auto& p = palette(ctx.environment());
        auto name = ctx.state(std::string());
        auto access = ctx.state(std::set<std::string>());
        auto* model = s.model;
        auto* orgs = s.orgs;
        auto executor = s.main->executor();
        // Beyond showing the price rows, this picks the billing note, and its opposite is passed
        // to `create` as the checkout flag. With `showRates` unset, a form without heading
        // therefore shows no prices and asks for checkout.
        bool rates = s.showRates.value_or(s.showHeading);
        auto orgId = s.org ? std::optional(s.org->id) : std::nullopt;
        auto people =
            orgs ? members(orgId, orgs->peopleOrgId.get(), orgs->people.get()) : std::vector<OrgPerson>{};
        auto region = model->createRegion.get();
        bool canCreate = model->canCreate(region);
        const auto& catalog = model->catalog.get();
        const auto& nameError = model->createNameError.get();
        bool creating = model->creating.get();

        std::vector<View> rows;
        if (s.showHeading) {
          auto title = s.org ? "New workspace in " + s.org->name : std::string("New workspace");
          auto subtitle = s.org ? "Your files, your programs and your machines live in it. " + s.org->name +
                                      " pays for it."
                                : std::string(
                                      "Your files, your programs and your machines live in it. An "
                                      "account can hold more than one.");
          rows.push_back(SectionTitle{title, subtitle, p.content, TypeScale::title2()}.body().fillWidth(
              Alignment::leading()));
        }
        // The field never holds more than the name limit; any edit clears the name's sentence.
        Binding<std::string> field([name] { return name.get(); },
                                   [name, model](std::string v) {
                                     // The length is counted in graphemes, not bytes, so cutting a
                                     // pasted text does not split an accented letter or an emoji.
                                     if (UnicodeText::graphemeCount(v) > WorkstationsViewModel::nameLimit)
                                       v = UnicodeText::graphemePrefix(v, WorkstationsViewModel::nameLimit);
                                     name.set(std::move(v));
                                     model->createNameError = std::nullopt;
                                   });
        View below = nameError ? Text(*nameError)
                                     .font(TypeScale::subheadline())
                                     .foregroundColor(p.error)
                                     .fixedSize(false, true)
                               : Text("You can rename it later. Its address is minted now and never changes.")
                                     .font(TypeScale::subheadline())
                                     .foregroundColor(p.subtle);
        rows.push_back(
            VStack(6, HAlign::leading,
                   Text("Name").font(TypeScale::bodyLarge(FontWeight::medium)).foregroundColor(p.content),
                   orgFieldBox(TextField(s.showHeading ? "e.g. Video lab" : "Comfy box", field),
                               nameError.has_value()),
                   below));
        if (rates) {
          // The dollar rate wins when the catalog has one; otherwise the cents are divided, so 45
          // cents become 0.45. Before the catalog is there, both prices show a dash.
          auto hourly = catalog ? Money::rate(catalog->base.hourlyUsd.value_or(
                                      static_cast<double>(catalog->base.hourlyCents) / 100.0)) +
                                      "/hr"
                                : std::string("—");
          auto storage = catalog ? storageValue(catalog->storageCentsPerGbMonth) : std::string("—");
          auto box = RoundedRectangle(RadiusScale::box);
          rows.push_back(VStack(0, HAlign::leading, factRow(p, "Workspace", hourly, "while it runs"),
                                Rectangle().fill(p.base300).frame(std::nullopt, 1),
                                factRow(p, "Storage", storage, "per GB written"))
                             .background(p.base100)
                             .clipShape(box)
                             .overlay(box.stroke(p.base300, StrokeStyle{1})));
        }
        // `access` is shared with the checklist and keyed by `sub`, the same value `accessList`
        // looks up on a click. The label falls back from name to email to "Someone", so a row is
        // not left without text.
        if (!people.empty()) {
          std::vector<OrgCheckRow> checks;
          for (const auto& m : people)
            checks.push_back({m.sub,
                              !m.name.empty()    ? m.name
                              : !m.email.empty() ? m.email
                                                 : "Someone",
                              m.email, true, false});
          rows.push_back(VStack(8, HAlign::leading, OrgFieldLabel{"Who else can use it · optional"},
                                OrgChecklist{checks, access},
                                OrgNote{"Owners see every workspace. You can change this later from the "
                                        "workspace's ••• menu."}));
        }
        // An unset `invoiceSplit` counts as false, so with rates shown the general month-end
        // sentence appears. Without rates the split is not consulted, and the card sentence goes
        // with the checkout that `create` is then asked for.
        std::string note;
        if (rates && model->invoiceSplit.get().value_or(false))
          note = s.org ? "It gets a section of its own on " + s.org->name + "'s monthly invoice."
                       : "It gets a section of its own on the monthly invoice, with its own subtotal.";
        else if (rates)
          note = "Everything is billed at the end of the month.";
        else
          note =
              "We take a card before the first one starts — nothing is paid up front, every minute is "
              "billed at the end of the month.";
        rows.push_back(
            Text(note).font(TypeScale::subheadline()).foregroundColor(p.subtle).fixedSize(false, true));
        // This is separate from `createNameError`, which takes the place of the hint under the
        // name field and is cleared by typing there.
        if (auto error = model->createError.get())
          rows.push_back(Text(*error)
                             .font(TypeScale::callout())
                             .foregroundColor(p.error)
                             .fillWidth(Alignment::leading()));

        // `name` and `access` are read at the click, so they carry the latest input. `people`,
        // `rates` and `orgId` are those of this build, and so is `catalog`: capturing the
        // reference by value copies what it refers to.
        auto create = [model, executor, name, access, people, rates, orgId, catalog, onDone = s.onDone] {
          auto quality = catalog ? catalog->streamQualityDefault : std::string("1080p60");
          auto subs = accessList(people, access.get());
          // The coroutine lambda captures nothing and takes its data as parameters by value. Those
          // are copied into the coroutine's frame, while captures would belong to a temporary
          // lambda that is gone after this statement, leaving the suspended coroutine with
          // dangling data.
          platform::dispatch::spawn(
              executor, model->lifetime(),
              [](WorkstationsViewModel* model, std::string name, std::string quality,
                 std::optional<std::string> orgId, std::vector<std::string> subs, bool checkout,
                 std::function<void()> done) -> platform::dispatch::Async<void> {
                // A false result leaves the form open with the input in place. `done` is tested
                // too, because calling an empty function would throw.
                if (co_await model->create(std::move(name), std::move(quality), std::move(orgId),
                                           std::move(subs), checkout) &&
                    done)
                  done();
              }(model, name.get(), quality, orgId, subs, !rates, onDone));
        };
        // Lack of capacity disables the button from inside, with a help text; a create in progress
        // disables and dims it from outside, which keeps a second click from starting another one.
        // An empty name does not disable it.
        View button =
            PrimaryButton{.title = creating ? "Creating…" : "Create workspace",
                          .color = p.primary,
                          .foreground = p.primaryContent,
                          .disabled = !canCreate,
                          .help = canCreate ? std::nullopt
                                            : std::optional<std::string>("All resources are busy right now"),
                          .fillsWidth = true,
                          .action = create}
                .body()
                .disabled(creating)
                .opacity(creating ? 0.7 : 1);
        // With a heading, Cancel and the button sit at the trailing edge in their own sizes.
        // Without one there is no Cancel, and the button takes the whole width.
        std::vector<View> buttons;
        if (s.showHeading) {
          buttons.push_back(Spacer());
          buttons.push_back(
              PillButton{.title = "Cancel", .kind = PillButton::Kind::outline(), .action = s.onDone});
          buttons.push_back(button.fixedSize());
        } else {
          buttons.push_back(button.fillWidth());
        }
        rows.push_back(HStack(10, VAlign::center, std::move(buttons)));
        // If the region can be provisioned at all, the machines are merely in use and waiting
        // helps; otherwise the general sentence appears, the same as the button's help.
        if (!canCreate)
          rows.push_back(Text(model->canProvisionIn(region) ? "Every machine is in use — check back soon."
                                                            : "All resources are busy right now")
                             .font(TypeScale::callout())
                             .foregroundColor(p.subtle)
                             .fillWidth(Alignment::leading()));

        View form = Card{24, p.base300, 1, VStack(20, HAlign::leading, std::move(rows))};
        // Watching the value closes the form when the model reports a completion, even if the task
        // started by the button is not the one that returned true.
        form = form.onChange<int>(model->createCompleted.get(), [onDone = s.onDone](const int&, const int&) {
          if (onDone) onDone();
        });
        // Only an owner's form starts loading the members. An unset `peopleOrgId` differs from the
        // id, so the first load starts too; once the ids match, later builds leave the task out.
        // The id is part of the task's key, so another organization gets its own load. `owner`
        // implies that `org` is set, which makes `*orgId` valid here.
        bool owner = s.org && s.org->role == OrgRole::owner;
        if (orgs && owner && orgs->peopleOrgId.get() != orgId)
          form = form.task(
              "create-members-" + *orgId, orgs->lifetime(),
              [orgs, id = *orgId]() -> platform::dispatch::Async<void> { co_await orgs->loadPeople(id); },
              TaskPriority::userInitiated);
        return form;
      },
      "CreateWorkspaceView");
}

}  // namespace quarro::app
