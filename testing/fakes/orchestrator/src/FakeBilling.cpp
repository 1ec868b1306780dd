// The billing routes of the fake orchestrator, over JSON state guarded by one lock.
#include "quarro/testing/FakeBilling.hpp"

#include <map>
#include <mutex>

#include "quarro/platform/foundation/PercentEncoding.hpp"

#include "RouteScript.hpp"

namespace quarro::testing {
namespace {

using nlohmann::json;

// The decoded third segment of "/v1/<group>/<id>/...".
std::string idOf(std::string_view path) {
  // The search starts at index 4, just past "/v1/", so it finds the slash after the group. In
  // "/v1/workspaces/ws-1/billing" that is index 14, the next slash is at 19, and the 19 - 14 - 1 =
  // 4 characters between them give "ws-1". An id that ends the path runs to the end.
  auto start = path.find('/', 4);
  if (start == std::string_view::npos) return {};
  auto end = path.find('/', start + 1);
  return platform::foundation::percentDecodeLoosely(
      path.substr(start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1));
}

// The query has to begin with "org=", and everything after it is decoded as the id. Any other
// query gives an empty string, which the callers then look up like any id.
std::string orgOf(std::string_view query) {
  if (query.rfind("org=", 0) != 0) return {};
  return platform::foundation::percentDecodeLoosely(query.substr(4));
}

Reply reply(int status, const json& body) {
  return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
}

// Parsing with exceptions off turns malformed text into a discarded value, so bad JSON, arrays and
// bare numbers all come back as nullopt and the route can answer 400.
std::optional<json> bodyObject(const RecordedRequest& r) {
  auto j = json::parse(r.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

}  // namespace

// Owned by FakeBilling and reached by the route handlers through a weak pointer. The mutex guards
// every other field. Overviews are keyed by org id and billings by workspace id, while the three
// vectors log the PUT bodies in order of arrival.
struct FakeBilling::State {
  mutable std::mutex mutex;
  std::map<std::string, json> overviews, billings;
  std::vector<json> budgets, caps, details;
  RouteScript script;
};

FakeBilling::FakeBilling(FakeOrchestrator& fake) : state_(std::make_shared<State>()) {
  using Body = std::function<Reply(State&, const RecordedRequest&)>;
  // The handlers stay registered in the orchestrator after this object is gone. A weak pointer
  // keeps them from extending the life of the state, and they answer 503 once it has expired.
  std::weak_ptr<State> weak = state_;
  auto on = [&fake, weak](std::string method, std::string pattern, Body body) {
    fake.route(method, pattern, [&fake, weak, method, pattern, body](const RecordedRequest& r) {
      auto state = weak.lock();
      if (!state) return Reply{503, {}, {}};
      // The token is checked before the lock and the script, so an unauthorized request does not
      // reach a scripted answer or the route body.
      if (!fake.acceptsToken(r)) return reply(401, json{{"error", "unauthorized"}});
      // The lock covers the whole route body, which may therefore change State directly but must
      // not call a public method of FakeBilling: those take the same non-recursive mutex.
      std::lock_guard lock(state->mutex);
      return state->script.answer(method, pattern, [&] { return body(*state, r); });
    });
  };
  on("GET", "/v1/billing/overview", [](State& s, const RecordedRequest& r) {
    auto it = s.overviews.find(orgOf(r.query));
    if (it == s.overviews.end()) return reply(404, json{{"error", "no organization"}});
    return reply(200, it->second);
  });
  on("GET", "/v1/workspaces/*/billing", [](State& s, const RecordedRequest& r) {
    auto it = s.billings.find(idOf(r.path));
    if (it == s.billings.end()) return reply(501, json{{"error", "not implemented"}});
    return reply(200, it->second);
  });
  on("PUT", "/v1/workspaces/*/budget", [](State& s, const RecordedRequest& r) {
    auto body = bodyObject(r);
    // Indexing a missing key creates a null, which fails the integer test. So 5000 passes, while
    // 50.5, "5000" and an absent cap_cents give 400.
    if (!body || !(*body)["cap_cents"].is_number_integer()) return reply(400, json{{"error", "cap_cents"}});
    auto id = idOf(r.path);
    (*body)["target"] = id;
    // Logged before the workspace is looked up, so budgetSaves() also holds saves that were
    // answered with 404.
    s.budgets.push_back(*body);
    auto it = s.billings.find(id);
    if (it == s.billings.end()) return reply(404, json{{"error", "workspace not found"}});
    it->second["budget"]["cap_cents"] = (*body)["cap_cents"];
    return reply(200, json::object());
  });
  on("PUT", "/v1/billing/spend-cap", [](State& s, const RecordedRequest& r) {
    auto body = bodyObject(r);
    if (!body || !(*body)["cap_cents"].is_number_integer()) return reply(400, json{{"error", "cap_cents"}});
    auto org = orgOf(r.query);
    (*body)["target"] = org;
    s.caps.push_back(*body);
    auto it = s.overviews.find(org);
    // An org with no overview still gets 200, unlike an unknown workspace in the budget route; the
    // save is then just logged.
    if (it != s.overviews.end()) it->second["spend_cap"]["cap_cents"] = (*body)["cap_cents"];
    return reply(200, json::object());
  });
  on("PUT", "/v1/payers/*/details", [](State& s, const RecordedRequest& r) {
    auto body = bodyObject(r);
    if (!body) return reply(400, json{{"error", "Send the details as JSON."}});
    auto id = idOf(r.path);
    (*body)["target"] = id;
    s.details.push_back(*body);
    // "target" belongs to the log entry alone. It is taken out again because the rest of the body
    // becomes the payer's stored details below.
    body->erase("target");
    auto taxId = body->value("tax_id", "");
    auto country = (*body)["address"].is_object() ? (*body)["address"].value("country", "") : "";
    // A tax ID "X1" without a country gives 400, and with an address whose country is "DE" it
    // passes. The refused body is already in the log by now, but no billing has changed.
    if (!taxId.empty() && country.empty())
      return reply(400, json{{"code", "tax_id_country"}, {"error", "The tax ID needs a country."}});
    // Several workspaces may name the same payer, so every matching billing gets the new details.
    // No match is still a 200.
    for (auto& [_, billing] : s.billings)
      if (billing["payer"].is_object() && billing["payer"].value("id", "") == id)
        billing["payer"]["details"] = *body;
    return reply(200, json::object());
  });
}

FakeBilling::~FakeBilling() = default;

void FakeBilling::setOverview(const std::string& orgId, nlohmann::json overview) {
  std::lock_guard lock(state_->mutex);
  state_->overviews[orgId] = std::move(overview);
}
void FakeBilling::setWorkspaceBilling(const std::string& workspaceId, nlohmann::json billing) {
  std::lock_guard lock(state_->mutex);
  state_->billings[workspaceId] = std::move(billing);
}
void FakeBilling::refuse(std::string method, std::string pattern, int status, std::string body, int times) {
  std::lock_guard lock(state_->mutex);
  state_->script.refuse(std::move(method), std::move(pattern), status, std::move(body), times);
}
void FakeBilling::delay(std::string method, std::string pattern, std::chrono::milliseconds by, int times) {
  std::lock_guard lock(state_->mutex);
  state_->script.delay(std::move(method), std::move(pattern), by, times);
}
// Gives a null value for an org that was not set. The result is a copy, so later PUTs do not show
// up in it.
nlohmann::json FakeBilling::overview(const std::string& orgId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->overviews.find(orgId);
  return it == state_->overviews.end() ? json() : it->second;
}
nlohmann::json FakeBilling::workspaceBilling(const std::string& workspaceId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->billings.find(workspaceId);
  return it == state_->billings.end() ? json() : it->second;
}
std::vector<nlohmann::json> FakeBilling::budgetSaves() const {
  std::lock_guard lock(state_->mutex);
  return state_->budgets;
}
std::vector<nlohmann::json> FakeBilling::spendCapSaves() const {
  std::lock_guard lock(state_->mutex);
  return state_->caps;
}
std::vector<nlohmann::json> FakeBilling::detailsSaves() const {
  std::lock_guard lock(state_->mutex);
  return state_->details;
}

}  // namespace quarro::testing
