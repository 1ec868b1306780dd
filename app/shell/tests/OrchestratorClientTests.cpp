// The orchestrator client against a fake region over real sockets: request steps, headers in order,
// time-outs, status mappings, refusal decoding, the no-organization notification and cancellation. The
// tables go through every feature's endpoints, so they sit here, above all the features.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "account/AccountEndpoints.hpp"
#include "apps/AppEndpoints.hpp"
#include "billing/BillingEndpoints.hpp"
#include "billing/PayerDetailsRefusal.hpp"
#include "jobs/JobEndpoints.hpp"
#include "models/ActiveSession.hpp"
#include "models/JsonCodec.hpp"
#include "models/MachineLimit.hpp"
#include "models/SpendCapRefusal.hpp"
#include "models/WorkspacePayment.hpp"
#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "orgs/OrgEndpoints.hpp"
#include "settings/SSHKeyEndpoints.hpp"
#include "shell/PushEndpoints.hpp"
#include "streaming/host/SessionEndpoints.hpp"
#include "streaming/host/SessionHeld.hpp"
#include "workspaces/MachineEndpoints.hpp"
#include "workspaces/WorkspaceEndpoints.hpp"

namespace quarro::app {
namespace {

using namespace testing_support;
using std::chrono::milliseconds;
using testing::Reply;
using Json = json::Json;

// The features' refusals as the tables write them, then the transport's own cases.
std::string describe(const ClientError& e) {
  // Each refusal type is asked for in turn and gives a null pointer when the error holds something
  // else. A held session without details prints "none", while one whose device id is empty prints
  // nothing between the brackets, so the tables can tell the two apart.
  if (auto* s = e.refusal<SessionHeld>())
    return "sessionHeld(" + (s->session ? s->session->deviceId : std::string("none")) + ")";
  // Kind and message are both printed, so a cap without any text reads "capped(credit_exhausted,)"
  // with nothing after the comma.
  if (auto* c = e.refusal<SpendCapped>())
    return std::string("capped(") + std::string(rawValue(c->kind)) + "," + c->message + ")";
  if (e.refusal<WorkspacePayment::Refusal>()) return "workspaceUnpaid";
  if (auto* l = e.refusal<MachineLimit::Refusal>()) return "machineLimit(" + std::to_string(l->limit) + ")";
  if (auto* p = e.refusal<PayerDetailsRefusal>()) return "payer(" + p->code + "," + p->message + ")";
  // The qualified name is needed: a plain describe(e) would find this same function first and call
  // itself without end.
  return testing_support::describe(e);
}

// A success becomes "ok" whatever it carries, so a row that expects "ok" proves only that the
// answer was accepted. What was read from it is checked in the tests that look at the values.
template <class T>
std::string describe(const std::expected<T, ClientError>& r) {
  return r ? std::string("ok") : describe(r.error());
}

// The body is labelled JSON even when it is empty or HTML, so in these tests the status and the
// bytes decide the outcome, not the content type.
Reply answer(int status, std::string body) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// The header names a request carried, leaving out those the HTTP layer adds itself.
std::vector<std::string> ourHeaders(const testing::RecordedRequest& r) {
  // Order and repeats are kept, so a header sent twice or in another place fails the comparison.
  // The names are matched with their capitals as written.
  std::vector<std::string> out;
  for (const auto& [name, value] : r.headers) {
    if (name == "Authorization" || name.starts_with("X-Quarro-") || name == "Accept" ||
        name == "Content-Type")
      out.push_back(name);
  }
  return out;
}

const std::vector<std::string> kIdentity = {"X-Quarro-Platform", "X-Quarro-Version", "X-Quarro-Session",
                                            "X-Quarro-Install"};

// Builds the list that each signed-in request starts with: the token, the client name and the four
// identity headers, followed by what the call adds by itself. With an empty argument the result
// has six names.
std::vector<std::string> withIdentity(std::vector<std::string> after) {
  std::vector<std::string> out{"Authorization", "X-Quarro-Client"};
  out.insert(out.end(), kIdentity.begin(), kIdentity.end());
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

TEST(OrchestratorRequest, HeadersInOrderPerHelper) {
  ClientHarness h;
  auto c = h.client();
  // The answers fit any path but need not decode for the call made. That does no harm, since this
  // test drops the results and looks at the recorded request alone.
  h.fake.route("GET", "**", answer(200, "{}"));
  h.fake.route("POST", "**", answer(200, "{}"));
  h.fake.route("PATCH", "**", answer(204, ""));
  h.fake.route("DELETE", "**", answer(204, ""));
  h.fake.route("PUT", "**", answer(204, ""));

  struct Case {
    const char* name;
    std::function<Async<std::string>(OrchestratorClient&)> op;
    std::vector<std::string> headers;
  };
  // The returned lambda is a coroutine and reads op from the lambda object, not from its own
  // frame. The object therefore has to live until the coroutine ends; the cases vector holds it,
  // and each run finishes inside the loop.
  auto wrap = [](auto op) {
    return [op](OrchestratorClient& c) -> Async<std::string> { co_return describe(co_await op(c)); };
  };
  // The order of the last two headers depends on the call: those scoped to an organization or
  // workspace put "Accept" before "Content-Type", while claiming a session, payer details and
  // create put it after. Calls whose answer is not read, such as rename or release, send no
  // "Accept".
  std::vector<Case> cases = {
      {"get", wrap([](OrchestratorClient& c) { return workspace_api::capacity(c); }),
       withIdentity({"Accept"})},
      {"send", wrap([](OrchestratorClient& c) { return account_api::signOutAll(c); }), withIdentity({})},
      {"control", wrap([](OrchestratorClient& c) { return workspace_api::wake(c, "w"); }),
       withIdentity({"Accept"})},
      {"patch", wrap([](OrchestratorClient& c) { return workspace_api::rename(c, "w", "n"); }),
       withIdentity({"Content-Type"})},
      {"session",
       wrap([](OrchestratorClient& c) { return session_api::claimSession(c, "w", "d", std::nullopt); }),
       withIdentity({"Content-Type", "Accept"})},
      {"org with body", wrap([](OrchestratorClient& c) { return org_api::createOrg(c, "n"); }),
       withIdentity({"Accept", "Content-Type"})},
      {"org without body", wrap([](OrchestratorClient& c) { return org_api::orgs(c); }),
       withIdentity({"Accept"})},
      {"workspace-scoped", wrap([](OrchestratorClient& c) { return machine_api::machines(c, "w"); }),
       withIdentity({"Accept"})},
      {"workspace-scoped with body",
       wrap([](OrchestratorClient& c) { return machine_api::attachMachine(c, "w", "m", "s", std::nullopt); }),
       withIdentity({"Accept", "Content-Type"})},
      {"payer details",
       wrap([](OrchestratorClient& c) { return billing_api::setPayerDetails(c, "p", PayerDetails{}); }),
       withIdentity({"Content-Type", "Accept"})},
      {"register device",
       wrap([](OrchestratorClient& c) { return push_api::registerDevice(c, "macos", "t"); }),
       withIdentity({"Content-Type"})},
      {"create", wrap([](OrchestratorClient& c) {
         return workspace_api::create(c, std::nullopt, "q", std::nullopt, {}, false);
       }),
       withIdentity({"Content-Type", "Accept"})},
      {"pair", wrap([](OrchestratorClient& c) {
         return session_api::pair(c, "w", "1234", "mac", std::nullopt, std::nullopt);
       }),
       withIdentity({"Content-Type"})},
      {"release",
       wrap([](OrchestratorClient& c) { return session_api::releaseSession(c, "w", "d", std::nullopt); }),
       withIdentity({})},
      {"budget", wrap([](OrchestratorClient& c) { return billing_api::setWorkspaceBudget(c, "w", 5); }),
       withIdentity({"Content-Type"})},
      {"job e-mails",
       wrap([](OrchestratorClient& c) { return job_api::setJobEmailSetting(c, {JobEmailSetting::all}); }),
       withIdentity({"Content-Type", "Accept"})},
  };
  for (auto& tc : cases) {
    h.run(tc.op(c));
    auto r = h.last();
    EXPECT_EQ(ourHeaders(r), tc.headers) << tc.name;
    // The values are checked apart from the names, because ourHeaders returns names only and a
    // wrong token would pass the comparison above.
    EXPECT_EQ(r.header("Authorization"), "Bearer tok") << tc.name;
    EXPECT_EQ(r.header("X-Quarro-Client"), "desktop") << tc.name;
    EXPECT_EQ(r.header("X-Quarro-Platform"), "macos") << tc.name;
  }
  // Without a body the object helper sends no "Content-Type" and no body.
  h.run(org_api::orgs(c));
  // This covers the body; the row "org without body" above has already shown that no
  // "Content-Type" goes out with it.
  EXPECT_EQ(h.last().body, "");
}

TEST(OrchestratorRequest, NoTokenSendsNothingAndEmptyTokenIsStillAToken) {
  ClientHarness h;
  // A token provider that has nothing to give is not the same as one that gives an empty string.
  // The calls below go through different request helpers, and each must stop with "unauthorized"
  // by itself, before a request is made.
  auto none = h.client(std::nullopt);
  EXPECT_EQ(describe(h.run(workspace_api::workstations(none))), "unauthorized");
  EXPECT_EQ(describe(h.run(account_api::deleteAccount(none))), "unauthorized");
  EXPECT_EQ(describe(h.run(machine_api::machines(none, "w"))), "unauthorized");
  EXPECT_EQ(describe(h.run(billing_api::setSpendCap(none, 1, std::nullopt))), "unauthorized");
  EXPECT_EQ(describe(h.run(session_api::pair(none, "w", "1", "n", std::nullopt, std::nullopt))),
            "unauthorized");
  // An "unauthorized" could also come from a 401 answer, so the empty record is what shows that
  // the client gave up on its own.
  EXPECT_TRUE(h.fake.requests().empty());

  h.fake.route("GET", "/v1/capacity", answer(200, "{}"));
  auto empty = h.client(std::string());
  EXPECT_EQ(describe(h.run(workspace_api::capacity(empty))), "ok");
  // HTTP trims the trailing blank on the wire, so look at what the client sent.
  ASSERT_FALSE(h.sent.empty());
  // The harness keeps each request as the client handed it over, before HTTP touches it, so the
  // blank after "Bearer" is still there. The token is the first header, which is why front() finds
  // it.
  EXPECT_EQ(h.sent.back().headers.front(), (std::pair<std::string, std::string>{"Authorization", "Bearer "}));
}

TEST(OrchestratorRequest, BaseUrlThatIsNoUrlSendsNothing) {
  ClientHarness h;
  // Built by hand because the harness gives its clients the address of the fake region. The token
  // is present, so only the address can stop the calls.
  OrchestratorClient c(
      "not a url", [] { return provideToken("t"); }, h.session());
  // Status -1 is one no server can send; here it stands for a request that could not be formed.
  // The second call takes the workspace-scoped way, which has to report the same.
  EXPECT_EQ(describe(h.run(workspace_api::workstations(c))), "badStatus(-1)");
  EXPECT_EQ(describe(h.run(machine_api::machines(c, "w"))), "badStatus(-1)");
  EXPECT_TRUE(h.sent.empty());
}

TEST(OrchestratorRequest, TimeoutsPerCall) {
  ClientHarness h;
  auto c = h.client();
  // The body carries a machine and a version at once so that one answer can serve different POST
  // calls. The outcome is not looked at: only the time-out set on the request matters.
  h.fake.route("POST", "**", answer(200, R"({"machine":{"id":"m"},"version":1})"));
  h.fake.route("GET", "**", answer(200, "{}"));
  h.fake.route("DELETE", "**", answer(204, ""));
  struct Case {
    const char* name;
    std::function<void()> call;
    milliseconds timeout;
  };
  // The limit belongs to the call and not to the HTTP method: among the POST calls pausing gets 45
  // seconds, waking a workspace 60 and resuming a machine 20. The workspace list waits up to 60
  // seconds, the machine list only 20. The calls refer to the harness and client above, which
  // outlive the table.
  std::vector<Case> cases = {
      {"pause", [&] { h.run(workspace_api::pause(c, "w")); }, milliseconds{45'000}},
      {"wake", [&] { h.run(workspace_api::wake(c, "w")); }, milliseconds{60'000}},
      {"list", [&] { h.run(workspace_api::workstations(c)); }, milliseconds{60'000}},
      {"pause machine", [&] { h.run(machine_api::pauseMachine(c, "w", "m")); }, milliseconds{45'000}},
      {"resume machine", [&] { h.run(machine_api::resumeMachine(c, "w", "m")); }, milliseconds{20'000}},
      {"delete machine", [&] { h.run(machine_api::deleteMachine(c, "w", "m")); }, milliseconds{45'000}},
      {"promote", [&] { h.run(app_api::promoteEnvironment(c, "w", "d")); }, milliseconds{45'000}},
      {"machines", [&] { h.run(machine_api::machines(c, "w")); }, milliseconds{20'000}},
      {"org", [&] { h.run(org_api::orgs(c)); }, milliseconds{60'000}},
  };
  for (auto& tc : cases) {
    h.sent.clear();
    tc.call();
    // The record was emptied just before the call, so exactly one entry also shows that the call
    // was not repeated. The assertion stops the test before index 0 would be read from an empty
    // list.
    ASSERT_EQ(h.sent.size(), 1u) << tc.name;
    EXPECT_EQ(h.sent[0].timeout, tc.timeout) << tc.name;
  }
}

// One failed or successful answer and what an operation makes of it.
struct MappingCase {
  // A row routes one answer, runs one operation and compares its outcome as text. The path in
  // pattern must be the one the operation asks for. The count of notifications is zero unless
  // given, so each row without it also checks that none was posted.
  const char* name;
  const char* method;
  const char* pattern;
  int status;
  const char* body;
  std::function<Async<std::string>(OrchestratorClient&)> op;
  std::string expected;
  int notifications = 0;
};

// Turns a call with any result type into one that gives text, so that calls of different types fit
// one table. The call is kept inside the function object, which has to outlive the coroutine it
// starts.
template <class F>
std::function<Async<std::string>(OrchestratorClient&)> op(F f) {
  return [f](OrchestratorClient& c) -> Async<std::string> { co_return describe(co_await f(c)); };
}

// Each row gets its own harness and its own counter. The counter is made before the call runs, or
// a notification posted during the call would be missed, and a new one starts again at zero.
void runMappings(const std::vector<MappingCase>& cases) {
  for (const auto& tc : cases) {
    ClientHarness h;
    NoOrganizationCounter counter;
    auto c = h.client();
    h.fake.route(tc.method, tc.pattern, answer(tc.status, tc.body));
    // The run has to be finished before the counter is read on the next line, as the notification
    // comes out of handling the answer.
    EXPECT_EQ(h.run(tc.op(c)), tc.expected) << tc.name;
    EXPECT_EQ(counter.count(), tc.notifications) << tc.name;
  }
}

// These operations stand for the shared ways of making a request: this one reads with GET,
// deleting expects no content, pausing is a control call, renaming a PATCH. They hold no client,
// so each row can pass its own.
auto detail = op([](OrchestratorClient& c) { return workspace_api::workstation(c, "w1"); });
auto deleting = op([](OrchestratorClient& c) { return workspace_api::deleteWorkstation(c, "w1"); });
auto pausing = op([](OrchestratorClient& c) { return workspace_api::pause(c, "w1"); });
auto renaming = op([](OrchestratorClient& c) { return workspace_api::rename(c, "w1", "n"); });
// A session call maps failures in its own way: in the rows below a 403 with the no_org code posts
// no notification here, although the same answer does so for the detail call.
auto heartbeat =
    op([](OrchestratorClient& c) { return session_api::sessionHeartbeat(c, "w1", "d", std::nullopt); });
// Organization calls take the server's error text when there is one: a 403 with "owners cannot
// leave" is shown as that, while an empty body leaves the bare status.
auto leaving = op([](OrchestratorClient& c) { return org_api::leaveOrg(c, "o"); });

// The same body can mean different things depending on the helper. A 402 with the spend cap code
// is a plain bad status for a GET, but a cap for a control call. The code has to match to the
// letter: "SPEND_CAP_REACHED" falls back to the error text.
TEST(OrchestratorMapping, SharedHelpers) {
  // The plain read accepts 200 alone, so 201 and 204 are failures, and an empty 200 fails in
  // decoding. The no_org notification is separate from the error returned: a delete answered 500
  // with that code posts one and still gives badStatus(500), whereas a 401 posts none. An error
  // text of "" counts as absent, but a single blank is kept and shown.
  runMappings({
      {"get 201", "GET", "/v1/workstations/w1", 201, "{}", detail, "badStatus(201)"},
      {"get 204", "GET", "/v1/workstations/w1", 204, "", detail, "badStatus(204)"},
      {"get 200 empty", "GET", "/v1/workstations/w1", 200, "", detail, "decode"},
      {"get 402 cap", "GET", "/v1/workstations/w1", 402, R"({"code":"spend_cap_reached","error":"x"})",
       detail, "badStatus(402)"},
      {"get 403 no_org", "GET", "/v1/workstations/w1", 403, R"({"code":"no_org"})", detail, "badStatus(403)",
       1},
      {"get 403 NO_ORG", "GET", "/v1/workstations/w1", 403, R"({"code":"NO_ORG"})", detail, "badStatus(403)",
       0},
      {"get 401 no_org", "GET", "/v1/workstations/w1", 401, R"({"code":"no_org"})", detail, "unauthorized",
       0},
      {"send 402 credit", "DELETE", "/v1/workstations/w1", 402, R"({"code":"credit_exhausted"})", deleting,
       "capped(credit_exhausted,)"},
      {"send 402 other", "DELETE", "/v1/workstations/w1", 402, R"({"code":"other","error":"x"})", deleting,
       "badStatus(402)"},
      {"send 500 no_org", "DELETE", "/v1/workstations/w1", 500, R"({"code":"no_org"})", deleting,
       "badStatus(500)", 1},
      {"send 204", "DELETE", "/v1/workstations/w1", 204, "", deleting, "ok"},
      // A refusal is its status and its code together: a cap's code on another status is no cap.
      {"send 409 cap code", "DELETE", "/v1/workstations/w1", 409,
       R"({"code":"spend_cap_reached","error":"x"})", deleting, "badStatus(409)"},
      {"control 403 cap code", "POST", "/v1/workstations/w1/pause", 403,
       R"({"code":"spend_cap_reached","error":"e"})", pausing, "rejected(e)"},
      {"control 400 credit code", "POST", "/v1/workstations/w1/pause", 400, R"({"code":"credit_exhausted"})",
       pausing, "badStatus(400)"},
      {"control 402 other", "POST", "/v1/workstations/w1/pause", 402, R"({"code":"other","error":"nope"})",
       pausing, "rejected(nope)"},
      {"control 402 capitals", "POST", "/v1/workstations/w1/pause", 402,
       R"({"code":"SPEND_CAP_REACHED","error":"e"})", pausing, "rejected(e)"},
      {"control 402 cap", "POST", "/v1/workstations/w1/pause", 402,
       R"({"code":"spend_cap_reached","error":"e"})", pausing, "capped(spend_cap_reached,e)"},
      {"control 403 no_org", "POST", "/v1/workstations/w1/pause", 403, R"({"code":"no_org","error":"join"})",
       pausing, "rejected(join)", 1},
      {"patch 500 empty error", "PATCH", "/v1/workstations/w1", 500, R"({"error":""})", renaming,
       "badStatus(500)"},
      {"patch 422 blank", "PATCH", "/v1/workstations/w1", 422, R"({"error":" "})", renaming, "rejected( )"},
      {"heartbeat 409", "POST", "/v1/workstations/w1/session/heartbeat", 409, "{}", heartbeat,
       "badStatus(409)"},
      {"heartbeat 403 no_org", "POST", "/v1/workstations/w1/session/heartbeat", 403, R"({"code":"no_org"})",
       heartbeat, "badStatus(403)", 0},
      {"org 204", "POST", "/v1/orgs/o/leave", 204, "", leaving, "ok"},
      {"org 403 no_org", "POST", "/v1/orgs/o/leave", 403, R"({"code":"no_org","error":"x"})", leaving,
       "rejected(x)", 1},
      {"org 403 error", "POST", "/v1/orgs/o/leave", 403, R"({"error":"owners cannot leave"})", leaving,
       "rejected(owners cannot leave)"},
      {"org 403 empty", "POST", "/v1/orgs/o/leave", 403, "", leaving, "badStatus(403)"},
      {"org 500 empty error", "POST", "/v1/orgs/o/leave", 500, R"({"error":""})", leaving, "badStatus(500)"},
      {"orgs 204 empty", "GET", "/v1/orgs", 204, "",
       op([](OrchestratorClient& c) { return org_api::orgs(c); }), "decode"},
  });
}

TEST(OrchestratorMapping, SessionClaims) {
  ClientHarness h;
  auto c = h.client();
  h.fake.route("POST", "/v1/workstations/w1/session",
               answer(409, R"({"active_session":{"device_id":"d","held_by":"h"}})"));
  auto held = h.run(session_api::claimSession(c, "w1", "me", std::nullopt));
  ASSERT_FALSE(held);
  // The refusal type is asked for only after the result is known to be a failure, since reading
  // error() from a success is not allowed.
  auto* s = held.error().refusal<SessionHeld>();
  ASSERT_TRUE(s && s->session);
  // The answer names a device and a holder but no time, so the middle field stays empty instead of
  // failing the decoding.
  EXPECT_EQ(*s->session, (ActiveSession{"d", std::nullopt, "h"}));
  // Without a machine the body is the device id alone, and the claim goes to the workstation path.
  // With one, as in the rows below, it goes to that machine's own path.
  EXPECT_EQ(Json::parse(h.last().body), Json::parse(R"({"device_id":"me"})"));

  struct Case {
    int status;
    const char* body;
    std::string expected;
  };
  // A 409 means held even when its body is empty or names no device. On a 200 the body is
  // optional, so text that is not JSON still counts as a claim, only without a stream profile. A
  // 402 with the cap code is no cap here but a plain bad status.
  for (const auto& tc : std::vector<Case>{{409, "", "sessionHeld(none)"},
                                          {409, R"({"active_session":{"claimed_at":"t"}})", "sessionHeld()"},
                                          {200, "{}", "ok"},
                                          {200, "not json", "ok"},
                                          {402, R"({"code":"spend_cap_reached"})", "badStatus(402)"}}) {
    // The machine id "gpu 1" must arrive with its blank encoded as %20. The same path is routed
    // again for each row, so the newest answer has to take the place of the one before.
    h.fake.route("POST", "/v1/workspaces/w1/machines/gpu%201/session", answer(tc.status, tc.body));
    auto r = h.run(session_api::claimSession(c, "w1", "me", "gpu 1"));
    EXPECT_EQ(describe(r), tc.expected) << tc.body;
    // The outer result is tested first because the value may be read only on success. The value is
    // itself optional, and none of the successful rows brings a profile.
    if (r) {
      EXPECT_FALSE(*r);
    }
  }
  h.fake.route("POST", "/v1/workstations/w1/session",
               answer(200, R"({"stream_profile":{"id":"q","label":"L","resolution":"1920x1080","width":1920,
                  "height":1080,"fps":60,"bitrate_kbps":20000,"price_cents_per_stream_hour":12}})"));
  auto profile = h.run(session_api::claimSession(c, "w1", "me", std::nullopt));
  // Two things are checked before the profile is read: that the claim succeeded, and that its
  // answer carried a profile.
  ASSERT_TRUE(profile && *profile);
  EXPECT_EQ((*profile)->fps, 60);
}

// A refusal body nested far deeper than any answer.
const std::string kDeep409 = R"({"code":"machine_limit","limit":2,"error":"busy","running_machines":)" +
                             std::string(100'000, '[') + std::string(100'000, ']') + "}";

// Four calls are used because they read the answer differently: the list of applications and a
// submitted job need a body, cancelling an operation needs none, and attaching a machine can meet
// a cap or a machine limit.
TEST(OrchestratorMapping, WorkspaceScoped) {
  auto apps = op([](OrchestratorClient& c) { return app_api::applications(c, "w"); });
  auto cancelOp = op([](OrchestratorClient& c) { return app_api::cancelAppOperation(c, "w", "op1"); });
  auto submit = op([](OrchestratorClient& c) { return job_api::submitJob(c, "w", "m", "ls"); });
  auto attach =
      op([](OrchestratorClient& c) { return machine_api::attachMachine(c, "w", "m", "s", std::nullopt); });
  const char* apath = "/v1/workspaces/w/applications";
  const char* mpath = "/v1/workspaces/w/machines";
  // A refusal needs its status, its exact code and its data. machine_limit on a 409 with limit 2
  // gives machineLimit(2); without the number it falls to the error text, then to the status. A
  // 501 stays a bad status even with a text. The deeply nested body holds both a limit and the
  // text "busy", yet must end as badStatus(409), so a body too deep to parse counts as unreadable
  // as a whole and must not exhaust the stack.
  runMappings({
      {"501 with error", "GET", apath, 501, R"({"error":"not here"})", apps, "badStatus(501)"},
      {"401", "GET", apath, 401, "{}", apps, "unauthorized"},
      {"unpaid", "GET", apath, 402, R"({"code":"workspace_unpaid","error":"card"})", apps, "workspaceUnpaid"},
      {"credit", "POST", mpath, 402, R"({"code":"credit_exhausted"})", attach, "capped(credit_exhausted,)"},
      {"cap in capitals", "POST", mpath, 402, R"({"code":"SPEND_CAP_REACHED","error":"e"})", attach,
       "rejected(e)"},
      {"402 empty error", "POST", mpath, 402, R"({"error":""})", attach, "badStatus(402)"},
      {"limit", "POST", mpath, 409, R"({"code":"machine_limit","limit":2})", attach, "machineLimit(2)"},
      {"limit without limit", "POST", mpath, 409, R"({"code":"machine_limit"})", attach, "badStatus(409)"},
      {"limit without limit, error", "POST", mpath, 409, R"({"code":"machine_limit","error":"busy"})", attach,
       "rejected(busy)"},
      {"html 500", "POST", mpath, 500, "<html><body>oops</body></html>", attach, "badStatus(500)"},
      // Each refusal's code counts only with its own status.
      {"cap code on a 409", "POST", mpath, 409, R"({"code":"spend_cap_reached","error":"e"})", attach,
       "rejected(e)"},
      {"credit code on a 403", "POST", mpath, 403, R"({"code":"credit_exhausted"})", attach,
       "badStatus(403)"},
      {"limit code on a 402", "POST", mpath, 402, R"({"code":"machine_limit","limit":2,"error":"busy"})",
       attach, "rejected(busy)"},
      {"unpaid code on a 409", "GET", apath, 409, R"({"code":"workspace_unpaid","error":"card"})", apps,
       "rejected(card)"},
      {"409 nested too deep", "POST", mpath, 409, kDeep409.c_str(), attach, "badStatus(409)"},
      {"no_org never posts", "POST", mpath, 403, R"({"code":"no_org","error":"x"})", attach, "rejected(x)",
       0},
      {"201 empty, no answer", "DELETE", "/v1/workspaces/w/applications/operations/op1", 201, "", cancelOp,
       "ok"},
      {"201 empty, answer", "POST", "/v1/workspaces/w/machines/m/jobs", 201, "", submit, "decode"},
  });
}

// Creating, pairing and releasing each have their own mapping. Creating knows the caps and shows
// the error text on a 402, while pairing ignores the text of a 400 and gives the status only.
TEST(OrchestratorMapping, CreateAndPair) {
  auto create =
      op([](OrchestratorClient& c) { return workspace_api::create(c, "n", "q", std::nullopt, {}, false); });
  auto pair = op(
      [](OrchestratorClient& c) { return session_api::pair(c, "w", "1", "n", std::nullopt, std::nullopt); });
  auto release =
      op([](OrchestratorClient& c) { return session_api::releaseSession(c, "w", "d", std::nullopt); });
  // The no_org code is heeded by create, which posts a notification and still returns
  // badStatus(403). The same code in a 400 from pairing posts none. A 402 to create narrows down
  // in steps: the cap code gives a cap, a text alone gives rejected(m), and an empty body leaves
  // the status.
  runMappings({
      {"cap", "POST", "/v1/workstations", 402, R"({"code":"spend_cap_reached","error":"m"})", create,
       "capped(spend_cap_reached,m)"},
      {"402 error only", "POST", "/v1/workstations", 402, R"({"error":"m"})", create, "rejected(m)"},
      {"402 empty", "POST", "/v1/workstations", 402, "", create, "badStatus(402)"},
      {"403 no_org", "POST", "/v1/workstations", 403, R"({"code":"no_org"})", create, "badStatus(403)", 1},
      {"201 record", "POST", "/v1/workstations", 201, R"({"id":"w","status":"pending"})", create, "ok"},
      {"pair 400 error", "POST", "/v1/workstations/w/pair", 400, R"({"error":"bad pin","code":"no_org"})",
       pair, "badStatus(400)", 0},
      {"pair 204", "POST", "/v1/workstations/w/pair", 204, "", pair, "ok"},
      {"release 409", "DELETE", "/v1/workstations/w/session", 409, "{}", release, "badStatus(409)"},
  });
}

TEST(OrchestratorMapping, AccountAndBilling) {
  auto payer =
      op([](OrchestratorClient& c) { return billing_api::setPayerDetails(c, "p1", PayerDetails{}); });
  // The key is added with an answer that need not be read: an empty 201 is a success, and a 409
  // shows its error text only if it has one.
  auto addKey = op([](OrchestratorClient& c) { return ssh_key_api::addSshKey(c, "k", "ssh-ed25519 AAA"); });
  auto billing = op([](OrchestratorClient& c) { return billing_api::workspaceBilling(c, "w"); });
  auto invoices = op([](OrchestratorClient& c) { return billing_api::workspaceInvoicesEnabled(c); });
  auto cap = op([](OrchestratorClient& c) { return billing_api::setSpendCap(c, 500, std::nullopt); });
  auto avatar = op([](OrchestratorClient& c) { return account_api::avatarUploadUrl(c, "image/png"); });
  const char* ppath = "/v1/payers/p1/details";
  // For payer details a 400 is read as code first, then text, then nothing. Any code is passed on,
  // so even no_org becomes a payer refusal and posts no notification. A 422 is not read at all.
  // Billing takes a 501 as an answer but a 404 as a failure. For invoices any JSON in a 200 will
  // do, so {} and [] both pass, and an empty body fails in decoding.
  runMappings({
      {"payer code", "PUT", ppath, 400, R"({"code":"tax_id_country","error":"t"})", payer,
       "payer(tax_id_country,t)"},
      {"payer code only", "PUT", ppath, 400, R"({"code":"c"})", payer, "payer(c,)"},
      {"payer error only", "PUT", ppath, 400, R"({"error":"e"})", payer, "rejected(e)"},
      {"payer empty", "PUT", ppath, 400, "", payer, "badStatus(400)"},
      {"payer 422", "PUT", ppath, 422, R"({"error":"e"})", payer, "badStatus(422)"},
      {"key 409 error", "POST", "/v1/account/ssh-keys", 409, R"({"error":"dup"})", addKey, "rejected(dup)"},
      {"key 409 empty object", "POST", "/v1/account/ssh-keys", 409, "{}", addKey, "badStatus(409)"},
      {"key 201", "POST", "/v1/account/ssh-keys", 201, "", addKey, "ok"},
      {"key 403 no_org", "POST", "/v1/account/ssh-keys", 403, R"({"code":"no_org"})", addKey,
       "badStatus(403)", 1},
      {"payer no_org code", "PUT", ppath, 400, R"({"code":"no_org"})", payer, "payer(no_org,)", 0},
      {"billing 501", "GET", "/v1/workspaces/w/billing", 501, "", billing, "ok"},
      {"billing 404", "GET", "/v1/workspaces/w/billing", 404, "", billing, "badStatus(404)"},
      {"invoices {}", "GET", "/v1/payers", 200, "{}", invoices, "ok"},
      {"invoices []", "GET", "/v1/payers", 200, "[]", invoices, "ok"},
      {"invoices empty", "GET", "/v1/payers", 200, "", invoices, "decode"},
      {"invoices 204", "GET", "/v1/payers", 204, "", invoices, "badStatus(204)"},
      {"invoices 500", "GET", "/v1/payers", 500, "", invoices, "badStatus(500)"},
      {"spend cap 402", "PUT", "/v1/billing/spend-cap", 402, R"({"code":"spend_cap_reached"})", cap,
       "badStatus(402)"},
      {"plain never posts", "PUT", "/v1/billing/spend-cap", 403, R"({"code":"no_org"})", cap,
       "badStatus(403)", 0},
      {"avatar 201", "POST", "/v1/account/avatar-upload-url", 201,
       R"({"put_url":"https://s/x","public_url":"https://s/y"})", avatar, "ok"},
      {"avatar missing key", "POST", "/v1/account/avatar-upload-url", 200, R"({"put_url":"https://s/x"})",
       avatar, "decode"},
  });
}

TEST(OrchestratorAnswers, SpecialReads) {
  ClientHarness h;
  auto c = h.client();
  h.fake.route("GET", "/v1/workspaces/w/billing", answer(501, ""));
  auto billing = h.run(billing_api::workspaceBilling(c, "w"));
  ASSERT_TRUE(billing);
  // The call succeeds but has nothing to show: a 501 means that this region offers no workspace
  // billing, which the caller must tell apart from an error.
  EXPECT_FALSE(*billing);
  h.fake.route("GET", "/v1/payers", answer(501, ""));
  // The same 501 on the list of payers becomes a plain false. The comparison also fails if the
  // call gave an error, so success needs no line of its own.
  EXPECT_EQ(h.run(billing_api::workspaceInvoicesEnabled(c)), false);

  h.fake.route("GET", "/v1/account/job-emails", answer(200, R"({"setting":"weekly"})"));
  // A setting this client does not know, here "weekly", is read as long_ and does not fail, so a
  // server with more choices still works. A known name such as "failures" below is kept.
  EXPECT_EQ(h.run(job_api::jobEmailSetting(c))->value, JobEmailSetting::long_);
  h.fake.route("GET", "/v1/account/job-emails", answer(200, R"({"setting":"failures"})"));
  EXPECT_EQ(h.run(job_api::jobEmailSetting(c))->value, JobEmailSetting::failures);
  h.fake.route("GET", "/v1/account/job-emails", answer(200, "{}"));
  // An unknown value and an absent one differ: without the setting field there is nothing to fall
  // back from, and decoding fails.
  EXPECT_EQ(describe(h.run(job_api::jobEmailSetting(c))), "decode");

  // An absent list and an explicit null both read as no sessions, so a caller has no need to deal
  // with a third state.
  for (const char* body : {"{}", R"({"sessions":null})"}) {
    h.fake.route("GET", "/v1/sessions", answer(200, body));
    EXPECT_TRUE(h.run(account_api::sessions(c))->empty());
  }
  h.fake.route("GET", "/v1/account/ssh-keys", answer(200, R"({"keys":[{"id":"k1"}]})"));
  EXPECT_EQ(h.run(ssh_key_api::sshKeys(c))->at(0).id, "k1");

  h.fake.route("GET", "/v1/workstations", answer(200, "{}"));
  auto list = h.run(workspace_api::workstations(c));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->workstations.empty());
  // With the field left out, provisioning counts as allowed; a null in the next answer gives the
  // same. A client that read absence as false would block creation against servers that do not
  // send the field.
  EXPECT_TRUE(list->canProvision);
  EXPECT_FALSE(list->spendCap);
  h.fake.route("GET", "/v1/workstations",
               answer(200, R"({"can_provision":null,"spend_cap":{"cap_cents":100}})"));
  list = h.run(workspace_api::workstations(c));
  EXPECT_TRUE(list->canProvision);
  EXPECT_EQ(list->spendCap->capCents, 100);
  h.fake.route("GET", "/v1/capacity", answer(200, "{}"));
  auto capacity = h.run(workspace_api::capacity(c));
  // Capacity is just as lenient: an empty object gives a region of "" and allows provisioning,
  // where a failure would leave the caller with nothing.
  EXPECT_EQ(capacity->region, "");
  EXPECT_TRUE(capacity->canProvision);

  h.fake.route("PUT", "/v1/workspaces/w/applications/setup", answer(200, R"({"hidden":false})"));
  // The result is the server's word and not the value asked for: true is sent, the answer says
  // false, and false is returned.
  EXPECT_EQ(h.run(app_api::setApplicationsSetupHidden(c, "w", true)), false);
  EXPECT_EQ(Json::parse(h.last().body), Json::parse(R"({"hidden":true})"));
  h.fake.route("PUT", "/v1/workspaces/w/applications/setup", answer(200, "{}"));
  // Here the field is required, since guessing would tell the caller that a change was accepted
  // when the server did not say so.
  EXPECT_EQ(describe(h.run(app_api::setApplicationsSetupHidden(c, "w", true))), "decode");
}

TEST(OrchestratorAnswers, JobsNewestFirst) {
  ClientHarness h;
  auto c = h.client();
  // Jobs 1 and 4 carry the same time, job 2 has none and job 5 has an empty one, so the answer
  // holds a tie and both ways of having no date.
  h.fake.route("GET", "/v1/workspaces/w/jobs", answer(200, R"({"jobs":[
      {"id":"1","queued_at":"2025-01-02T10:00:00Z"},{"id":"2"},{"id":"3","queued_at":"2025-01-03T09:00:00Z"},
      {"id":"4","queued_at":"2025-01-02T10:00:00Z"},{"id":"5","queued_at":""}]})"));
  auto jobs = h.run(job_api::jobs(c, "w"));
  ASSERT_TRUE(jobs);
  std::vector<std::string> ids;
  for (const auto& j : *jobs) ids.push_back(j.id);
  // Job 3 is a day later than 1 and 4 and comes first. The tie keeps the order of the answer, and
  // the two without a time go last, also in their given order, so the sort must not shuffle equal
  // entries.
  EXPECT_EQ(ids, (std::vector<std::string>{"3", "1", "4", "2", "5"}));
  h.fake.route("GET", "/v1/workspaces/w/jobs", answer(200, "{}"));
  EXPECT_TRUE(h.run(job_api::jobs(c, "w"))->empty());
}

TEST(OrchestratorRequests, BodiesAndPaths) {
  ClientHarness h;
  auto c = h.client();
  // One body holds the fields that several answers need. Results are dropped in this test, so a
  // call that cannot decode it does not matter.
  for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"})
    h.fake.route(m, "**", answer(200, R"({"id":"x","status":"s","version":1,"machine":{"id":"m"}})"));

  struct Case {
    // The target is the path with its query exactly as sent, before any decoding, so wrong
    // encoding is visible. A body of nullopt demands that nothing was sent, which is stricter than
    // an empty object.
    const char* name;
    std::function<void()> call;
    const char* method;
    const char* target;
    std::optional<const char*> body;  // JSON, or none for no body at all
  };
  // Blanks around a workspace name are cut, and a name of blanks alone is left out, as are an
  // empty organization id and an environment version of 0. A promote description loses line breaks
  // and tabs too, and when nothing is left no body goes out, whereas describing a version sends
  // the empty text. Ids stay one path segment: "a/b" becomes a%2Fb, and ".." becomes %2E%2E, since
  // bare dots would be taken as a step up in the path.
  std::vector<Case> cases = {
      {"create trims blanks", [&] { h.run(workspace_api::create(c, "  Lab  ", "1080p60", "", {}, true)); },
       "POST", "/v1/workstations", R"({"name":"Lab","stream_quality":"1080p60","require_checkout":true})"},
      {"create blank name", [&] { h.run(workspace_api::create(c, "   ", "q", std::nullopt, {}, false)); },
       "POST", "/v1/workstations", R"({"stream_quality":"q","require_checkout":false})"},
      {"create keeps line breaks",
       [&] {
         // Only blanks are trimmed from the name, so the line breaks survive. This row also fills
         // in the optional organization and access list, which the rows above leave out.
         h.run(workspace_api::create(c, "\nLab\n", "q", "o1", {"a", "b"}, false));
       },
       "POST", "/v1/workstations",
       R"({"name":"\nLab\n","stream_quality":"q","require_checkout":false,"org_id":"o1","access":["a","b"]})"},
      {"pair minimal", [&] { h.run(session_api::pair(c, "w", "1234", "Mac", "", std::nullopt)); }, "POST",
       "/v1/workstations/w/pair", R"({"pin":"1234","name":"Mac"})"},
      {"release query", [&] { h.run(session_api::releaseSession(c, "w", "dev 1", std::nullopt)); }, "DELETE",
       "/v1/workstations/w/session?device_id=dev%201", std::nullopt},
      {"people slash", [&] { h.run(org_api::workspacePeople(c, "a/b")); }, "GET",
       "/v1/workstations/a%2Fb/people", std::nullopt},
      {"delete slash", [&] { h.run(workspace_api::deleteWorkstation(c, "a/b")); }, "DELETE",
       "/v1/workstations/a%2Fb", std::nullopt},
      {"set people", [&] { h.run(org_api::setWorkspacePeople(c, "w", {})); }, "PUT",
       "/v1/workstations/w/people", R"({"subs":[]})"},
      {"promote blank", [&] { h.run(app_api::promoteEnvironment(c, "w", " \n\t ")); }, "POST",
       "/v1/workspaces/w/environment", std::nullopt},
      {"promote trims", [&] { h.run(app_api::promoteEnvironment(c, "w", "  base  ")); }, "POST",
       "/v1/workspaces/w/environment", R"({"description":"base"})"},
      {"describe blank", [&] { h.run(app_api::describeVersion(c, "w", 4, " ")); }, "PATCH",
       "/v1/workspaces/w/environment/4", R"({"description":""})"},
      {"attach v0", [&] { h.run(machine_api::attachMachine(c, "w", "m", "s", 0)); }, "POST",
       "/v1/workspaces/w/machines", R"({"name":"m","size_id":"s"})"},
      {"attach v4", [&] { h.run(machine_api::attachMachine(c, "w", "m", "s", 4)); }, "POST",
       "/v1/workspaces/w/machines", R"({"name":"m","size_id":"s","env_version":4})"},
      {"machine blank", [&] { h.run(machine_api::machine(c, "w", "big box")); }, "GET",
       "/v1/workspaces/w/machines/big%20box", std::nullopt},
      {"machine slash", [&] { h.run(machine_api::machine(c, "w", "a/../b")); }, "GET",
       "/v1/workspaces/w/machines/a%2F..%2Fb", std::nullopt},
      {"job id dots", [&] { h.run(job_api::cancelJob(c, "w", "..")); }, "POST",
       "/v1/workspaces/w/jobs/%2E%2E/cancel", std::nullopt},
      {"start operation",
       [&] {
         // The apps are given as b, a and must go out in that order, so the list must not be
         // sorted on the way.
         h.run(app_api::startAppOperation(c, "w", "install", {"b", "a"}, "r1"));
       },
       "POST", "/v1/workspaces/w/applications/operations",
       R"({"verb":"install","apps":["b","a"],"request_id":"r1"})"},
      {"submit untrimmed", [&] { h.run(job_api::submitJob(c, "w", "m", " ls ")); }, "POST",
       "/v1/workspaces/w/machines/m/jobs", R"({"command":" ls "})"},
      {"leave slash", [&] { h.run(org_api::leaveOrg(c, "a/b")); }, "POST", "/v1/orgs/a%2Fb/leave",
       std::nullopt},
      {"create org untrimmed", [&] { h.run(org_api::createOrg(c, "  Acme ")); }, "POST", "/v1/orgs",
       R"({"name":"  Acme "})"},
      {"role member", [&] { h.run(org_api::setRole(c, "o", "u", OrgRole::member)); }, "PUT",
       "/v1/orgs/o/people/u/role", R"({"role":"member"})"},
      {"role owner", [&] { h.run(org_api::setRole(c, "o", "u", OrgRole::owner)); }, "PUT",
       "/v1/orgs/o/people/u/role", R"({"role":"owner"})"},
      {"no workspaces", [&] { h.run(org_api::setPersonWorkspaces(c, "o", "u", {})); }, "PUT",
       "/v1/orgs/o/people/u/workspaces", R"({"workspace_ids":[]})"},
      {"invite", [&] { h.run(org_api::invite(c, "o", "a@b.c", OrgRole::member, {"w1"})); }, "POST",
       "/v1/orgs/o/invitations", R"({"email":"a@b.c","role":"member","workspace_ids":["w1"]})"},
      {"resend", [&] { h.run(org_api::resendInvitation(c, "o", "i?x")); }, "POST",
       "/v1/orgs/o/invitations/i%3Fx/resend", std::nullopt},
      {"delete org", [&] { h.run(org_api::deleteOrg(c, "o", "Acme")); }, "DELETE", "/v1/orgs/o",
       R"({"name":"Acme"})"},
      {"overview org", [&] { h.run(billing_api::billingOverview(c, "my org")); }, "GET",
       "/v1/billing/overview?org=my%20org", std::nullopt},
      {"spend cap no org", [&] { h.run(billing_api::setSpendCap(c, 500, std::nullopt)); }, "PUT",
       "/v1/billing/spend-cap", R"({"cap_cents":500})"},
      {"revoke space", [&] { h.run(account_api::revokeSession(c, "a b")); }, "DELETE", "/v1/sessions/a%20b",
       std::nullopt},
      {"register device", [&] { h.run(push_api::registerDevice(c, "macos", "tok")); }, "POST", "/v1/devices",
       R"({"platform":"macos","token":"tok"})"},
      {"payer details",
       [&] {
         // The flat address values in the struct go out as a nested object with the names the
         // server uses, such as line1 and postal_code.
         h.run(billing_api::setPayerDetails(c, "p", PayerDetails{"N", "e@x", {"l", "c", "DE", "1"}, "t"}));
       },
       "PUT", "/v1/payers/p/details",
       R"({"name":"N","email":"e@x","address":{"line1":"l","city":"c","country":"DE","postal_code":"1"},"tax_id":"t"})"},
  };
  for (auto& tc : cases) {
    // Emptied first so that last() can only return the request of this row, and not one left from
    // the row before if a call sent nothing.
    h.fake.clearRequests();
    tc.call();
    auto r = h.last();
    EXPECT_EQ(r.method, tc.method) << tc.name;
    EXPECT_EQ(r.target, tc.target) << tc.name;
    if (tc.body) {
      // Both sides are parsed, so the order of the fields in the body does not matter, but a field
      // too many or too few does. The order inside a list still counts.
      EXPECT_EQ(Json::parse(r.body), Json::parse(*tc.body)) << tc.name;
    } else {
      EXPECT_EQ(r.body, "") << tc.name;
      // A content type without a body would claim something that is not there, so the two must be
      // absent together.
      EXPECT_FALSE(r.header("Content-Type")) << tc.name;
    }
  }
}

TEST(OrchestratorRequests, BodyThatCannotBeWrittenSendsNothing) {
  ClientHarness h;
  auto c = h.client();
  // The byte 0xff occurs nowhere in UTF-8, and 0xc3 in the next call opens a two-byte character
  // whose second byte never comes. JSON text must be valid UTF-8, so both fail as "encode" while
  // the body is being written.
  EXPECT_EQ(describe(h.run(org_api::createOrg(c, std::string("\xff")))), "encode");
  EXPECT_EQ(describe(h.run(job_api::submitJob(c, "w", "m", std::string("\xc3")))), "encode");
  // Failing must come before the request leaves; otherwise the server could act on a body that was
  // cut or altered.
  EXPECT_TRUE(h.fake.requests().empty());
}

TEST(OrchestratorRequests, Cancellation) {
  ClientHarness h;
  auto c = h.client();
  h.fake.route("GET", "/v1/workstations", Reply{200, {}, "{}", milliseconds{0}, true});
  boost::asio::cancellation_signal signal;
  std::optional<OrchestratorClient::Result<WorkstationList>> out;
  // Started by hand and not through the harness because the cancellation slot has to be bound to
  // the coroutine. The result is written into a local variable by reference, which is fine because
  // the loop runs to its end inside this test.
  boost::asio::co_spawn(
      h.io(), [&]() -> Async<void> { out.emplace(co_await workspace_api::workstations(c)); },
      boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::detached));
  boost::asio::steady_timer poll(h.io());
  // Looks every 5 ms whether the fake has the request and cancels only then, so it is a call under
  // way that is cut off, not one that never started. The function captures itself by reference to
  // arm the next look, so it must outlive the loop.
  std::function<void()> waitForRequest = [&] {
    if (!h.fake.requests().empty()) {
      // Terminal is the kind of cancellation that a spawned coroutine accepts unless told
      // otherwise. No further look is armed after it, so the timer leaves the loop without work.
      signal.emit(boost::asio::cancellation_type::terminal);
      return;
    }
    poll.expires_after(milliseconds{5});
    poll.async_wait([&](auto) { waitForRequest(); });
  };
  // The first look comes before the loop runs and so before the coroutine has made its call; it
  // arms the timer that does the rest.
  waitForRequest();
  h.io().run();
  // An empty value here would mean that the coroutine never came back from the call, which is a
  // different failure from returning the wrong error.
  ASSERT_TRUE(out);
  ASSERT_FALSE(*out);
  EXPECT_TRUE(out->error().isCancellation()) << describe(out->error());

  // A time-out also ends a call early, but nobody asked for it, so it must not pass for a
  // cancellation. The same goes for a refused token and an unreadable answer below, which a caller
  // has to show.
  EXPECT_FALSE(
      ClientError(platform::net::NetError{platform::net::NetErrorCode::timedOut, ""}).isCancellation());
  EXPECT_FALSE(ClientError(OrchestratorError::unauthorized()).isCancellation());
  EXPECT_FALSE(ClientError(DecodeError{"x"}).isCancellation());
}

TEST(OrchestratorRequests, UnregisterDeviceNeverFails) {
  ClientHarness h;
  h.fake.route("DELETE", "/v1/devices", answer(500, ""));
  auto at = [] { return provideToken("at"); };
  // The client is a temporary and lives until the end of this statement, so the coroutine using it
  // must finish within runVoid. Nothing is returned: a 500 from the server leaves the caller with
  // no error to handle.
  h.runVoid(push_api::unregisterDevice(OrchestratorClient(h.fake.baseUrl(), at, h.session()), "push tok&x"));
  auto r = h.last();
  EXPECT_EQ(r.target, "/v1/devices?token=push%20tok&x");
  // Even though its failures are dropped, the request carries the token and the identity headers
  // like other calls, and no header beyond them.
  EXPECT_EQ(ourHeaders(r), withIdentity({}));
  // Nothing listens on port 1.
  h.runVoid(push_api::unregisterDevice(OrchestratorClient("http://127.0.0.1:1", at, h.session()), "t"));
  // The three calls fail at different points: the first after an answer, the second when
  // connecting, this one before any request can be formed. None of them may throw or report.
  h.runVoid(push_api::unregisterDevice(OrchestratorClient("no url", at, h.session()), "t"));
}

TEST(OrchestratorRequests, AvatarUploadOnlyToHttps) {
  // The process id in the name keeps test programs running side by side from writing into each
  // other's certificates.
  auto dir = std::filesystem::temp_directory_path() / ("quarro-avatar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto certs = testing::TestCertificates::make(dir.string());
  // The fake region serves TLS with a certificate made for this test, and the client is given the
  // matching authority. Without it the connection would fail before the upload could be judged.
  ClientHarness h(platform::net::HttpClientOptions{certs.caPemFile}, {"us-east-1", true, certs});
  h.fake.route("PUT", "/upload/1", answer(403, ""));
  std::string url = h.fake.baseUrl() + "/upload/1?sig=secret";
  EXPECT_EQ(describe(h.run(account_api::putAvatarBytes(h.session(), "PNG", url, "image/png"))),
            "badStatus(403)");
  auto r = h.last();
  EXPECT_EQ(r.body, "PNG");
  // The upload goes to the address it was given and not to the orchestrator, so neither the user's
  // token nor the identity headers may travel with it. The content type is the one header of ours
  // that is sent.
  EXPECT_EQ(ourHeaders(r), (std::vector<std::string>{"Content-Type"}));
  EXPECT_EQ(r.header("Content-Type"), "image/png");
  h.fake.route("PUT", "/upload/1", answer(200, ""));
  EXPECT_EQ(describe(h.run(account_api::putAvatarBytes(h.session(), "PNG", url, "image/png"))), "ok");

  // Emptied so that the check at the end speaks only for the two addresses below and not for the
  // two uploads that went through.
  h.sent.clear();
  EXPECT_EQ(describe(h.run(account_api::putAvatarBytes(h.session(), "PNG", "not a url", "image/png"))),
            "badStatus(-1)");
  EXPECT_EQ(
      describe(h.run(account_api::putAvatarBytes(h.session(), "PNG", "http://127.0.0.1:9/x", "image/png"))),
      "badStatus(-1)");
  // The text that is no URL and the plain http address are both turned down before the session
  // sees a request, so the picture does not leave over an open connection. Both give the same
  // status -1.
  EXPECT_TRUE(h.sent.empty());
  std::filesystem::remove_all(dir);
}

TEST(OrchestratorRequests, AgainstTheFakesOwnWorkspaces) {
  ClientHarness h;
  // From here the fake answers by itself instead of from routes, and only for this token. Each
  // call below makes its own client, so right and wrong tokens can be mixed in one test.
  h.fake.requireToken("right");
  h.fake.addWorkstation(R"({"id":"w1","status":"running","name":"Lab","region":"eu-central-1"})");
  auto list = h.run(workspace_api::workstations(h.client("right")));
  ASSERT_TRUE(list);
  // The size is asserted before the first entry is read, since an index into an empty list would
  // be undefined.
  ASSERT_EQ(list->workstations.size(), 1u);
  EXPECT_EQ(list->workstations[0].name, "Lab");
  auto detail = h.run(workspace_api::workstation(h.client("right"), "w1"));
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->workstation.region, "eu-central-1");
  // Ids go out as one encoded path segment, and the fake reads them back.
  h.fake.addWorkstation(R"({"id":"w 2/b","status":"paused"})");
  // The id has a blank and a slash. Sent as it stands, the slash would split it into two segments,
  // and the fake would look for another path.
  auto encoded = h.run(workspace_api::workstation(h.client("right"), "w 2/b"));
  ASSERT_TRUE(encoded) << describe(encoded);
  EXPECT_EQ(encoded->workstation.status, "paused");
  // The workspaces exist and were readable a moment ago, so the refusal can come only from the
  // token.
  EXPECT_EQ(describe(h.run(workspace_api::workstations(h.client("wrong")))), "unauthorized");
}

}  // namespace
}  // namespace quarro::app
