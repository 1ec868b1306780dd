/*
 * Runs a create from the name check to the handling of its refusal, and answers what a region can
 * provision. A create picks its region through bestRegion, sends the request, then either reloads
 * the list or sorts the refusal into a name error, a general error or the spend cap prompt.
 * Separately, refreshCapacity asks the regions in parallel and publishes one map, which canCreate
 * and its helpers consult before falling back to the list-wide values.
 */
#include "workspaces/WorkspaceCreate.hpp"

#include <set>

#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/platform/foundation/UnicodeText.hpp"

#include "models/SpendCapRefusal.hpp"
#include "models/TextTrim.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"
#include "workspaces/WorkspaceName.hpp"

namespace quarro::app {

WorkspaceCreate::WorkspaceCreate(platform::ui::ObservableObject& owner, WorkspaceSpendCap& spendCap,
                                 Services services, Hooks hooks)
    : creating(owner, false),
      createError(owner),
      createNameError(owner),
      lastCreatedID(owner),
      createCompleted(owner, 0),
      canProvision(owner, true),
      sizeAvailability(owner),
      capacityByRegion(owner),
      createRegion(owner),
      spendCap_(spendCap),
      services_(std::move(services)),
      hooks_(std::move(hooks)) {}

// The pointer leads into the published map, so use it at once and do not hold it across an await:
// refreshCapacity replaces the map. Null means the region is missing, empty or has no entry.
const RegionCapacity* WorkspaceCreate::capacity(const std::optional<std::string>& region) const {
  if (!region || region->empty()) return nullptr;
  auto it = capacityByRegion.get().find(*region);
  return it == capacityByRegion.get().end() ? nullptr : &it->second;
}

bool WorkspaceCreate::canProvisionIn(const std::optional<std::string>& region) const {
  if (auto* c = capacity(region)) return c->canProvision;
  return canProvision.get();
}

bool WorkspaceCreate::isSizeAvailable(const std::string& sizeId,
                                      const std::optional<std::string>& region) const {
  auto* c = capacity(region);
  const auto& map = c ? c->sizeAvailability : sizeAvailability.get();
  auto it = map.find(sizeId);
  // A size that is not in the map counts as available; only an explicit false rules it out. With
  // {"a": false}, "a" is refused and "b" is allowed.
  return it == map.end() || it->second;
}

bool WorkspaceCreate::canCreate(const std::optional<std::string>& region) const {
  const auto& catalog = hooks_.catalog();
  // Until the catalogue is loaded there is no base size to look up, so the region's answer alone
  // decides.
  if (!catalog) return canProvisionIn(region);
  return canProvisionIn(region) && isSizeAvailable(catalog->base.id, region);
}

auto WorkspaceCreate::refreshCapacity(std::shared_ptr<SignedInSession> session,
                                      std::vector<WorkstationCardData> cards) -> Async<void> {
  auto fastest = co_await services_.bestRegion(services_.clients.session);
  // Published before the capacity replies arrive, so the region is known even while they are slow.
  createRegion = fastest;
  // The set removes duplicates: a fastest region "x" with cards in "x", "y" and none gives two
  // requests, not four.
  std::set<std::string> regions{fastest};
  for (const auto& c : cards)
    if (c.region && !c.region->empty()) regions.insert(*c.region);
  // Shared by the children, each of which writes only the key of its own region.
  auto found = std::make_shared<std::map<std::string, RegionCapacity>>();
  std::vector<platform::dispatch::Task> children;
  for (const auto& region : regions) {
    auto client = std::make_shared<OrchestratorClient>(services_.clients.client(session, region));
    children.push_back(
        platform::dispatch::spawn(services_.main->executor(), [client, found, region]() -> Async<void> {
          auto reply = co_await workspace_api::capacity(*client);
          // A region whose request failed gets no entry, so lookups for it fall back to the
          // list-wide values.
          if (reply) (*found)[region] = std::move(*reply);
        }));
  }
  // Every child is joined before the map is moved out, since each may still write to it. The
  // assignment then replaces the old map whole, dropping regions that were not asked this time.
  for (auto& child : children) co_await child.join();
  capacityByRegion = std::move(*found);
}

auto WorkspaceCreate::create(std::optional<std::string> name, std::string streamQuality,
                             std::optional<std::string> orgId, std::vector<std::string> access,
                             bool requireCheckout) -> Async<bool> {
  if (!hooks_.session()) co_return false;
  auto trimmed = trimWhitespaceAndNewlines(name.value_or(""));
  // Both errors are cleared before the name check, so a message from an earlier attempt does not
  // stand beside the new result.
  createError = std::nullopt;
  createNameError = std::nullopt;
  if (auto problem = WorkspaceName::problem(trimmed)) {
    createNameError = std::move(*problem);
    co_return false;
  }
  auto created = co_await createNamed(std::move(trimmed), std::move(streamQuality), std::move(orgId),
                                      std::move(access), requireCheckout);
  co_return created;
}

// Expects a name already trimmed and checked, which lets the spend cap's retry call it directly
// with the same arguments.
auto WorkspaceCreate::createNamed(std::string trimmed, std::string streamQuality,
                                  std::optional<std::string> orgId, std::vector<std::string> access,
                                  bool requireCheckout) -> Async<bool> {
  auto session = hooks_.session();
  creating = true;
  auto region = co_await services_.bestRegion(services_.clients.session);
  auto client = services_.clients.client(session, region);
  auto reply = co_await workspace_api::create(client, trimmed, streamQuality, orgId, access, requireCheckout);
  if (reply) {
    lastCreatedID = reply->id;
    // The reload comes before the checkout and the completion count, so whoever reacts to either
    // finds the list already loaded again. The count rises by one per create, so two successes in
    // a row are two separate changes.
    co_await hooks_.reload(session);
    if (reply->status == "pending_payment") hooks_.openCheckout(reply->id);
    createCompleted = createCompleted.get() + 1;
    creating = false;
    co_return true;
  }
  const auto& e = reply.error();
  if (auto* rejected = e.orchestrator<OrchestratorError::Rejected>()) {
    // A rejection whose message contains "name" in any letter case, such as "Name already taken",
    // goes to the name error; others go to the general one.
    if (platform::foundation::UnicodeText::containsIgnoringCase(rejected->message, "name", "en"))
      createNameError = rejected->message;
    else
      createError = rejected->message;
  } else if (auto* capped = e.refusal<SpendCapped>()) {
    bool credit = capped->kind == SpendCapRefusal::credit;
    createError = std::nullopt;
    // Stays empty for a credit refusal, so that prompt is given nothing to retry. Otherwise it
    // holds copies of the arguments, because it may run long after this call has returned, and it
    // captures this, so the object must outlive it.
    std::function<Async<void>()> retry;
    if (!credit) {
      retry = [this, trimmed, streamQuality, orgId, access, requireCheckout]() -> Async<void> {
        (void)co_await createNamed(trimmed, streamQuality, orgId, access, requireCheckout);
      };
    }
    spendCap_.promptForCreate(credit, std::move(retry));
  } else {
    createError = std::string("Couldn't create the workspace. Please try again.");
  }
  // Reached by each refusal, the prompted one included: the create counts as ended while the
  // prompt is open, and a retry sets the flag again itself.
  creating = false;
  co_return false;
}

}  // namespace quarro::app
