// The quarro binary end to end: entry, sign-in, requests, reports and the workspace commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "quarro/platform/net/Http.hpp"

#include "api/Auth.hpp"
#include "commands/Usage.hpp"
#include "support/TimeFormat.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// Builds one workspace as the service lists it. The slug copies the id, so a workspace with an
// empty name still has "w2" to show, and the org key is left out altogether when no organization
// is given, which the table prints as a dash.
json workspace(const std::string& id, const std::string& name, const std::string& status = "running",
               json org = nullptr) {
  json w = {{"id", id},         {"name", name},       {"slug", id},
            {"status", status}, {"size_id", "16x32"}, {"region", "us-east-1"}};
  if (!org.is_null()) w["org"] = org;
  return w;
}

// Reads a form body or a URL's query string into a map. Parts are cut at '&' and at their first
// '='; a repeated key keeps its last value, keys are not decoded, and a part without '=' becomes
// both key and value, since npos + 1 wraps to 0. An empty body gives an empty map. Values must be
// well-formed percent-encoding, because the decoded result is dereferenced unchecked.
std::map<std::string, std::string> formOf(const std::string& body) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < body.size()) {
    auto amp = body.find('&', start);
    auto part = body.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    auto eq = part.find('=');
    std::string v = part.substr(eq + 1);
    // Plus signs become spaces before percent-decoding; the other way round, a literal plus sent
    // as %2B would be turned into a space too. So "openid+email+profile" reads as "openid email
    // profile".
    for (auto& c : v) c = c == '+' ? ' ' : c;
    out[part.substr(0, eq)] = *platform::net::percentDecode(v);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// A token endpoint answer. The id token carries the subject and address that the sign-in tests
// look for, and an empty refresh argument omits the field, which is how a test shows that the old
// refresh token is kept.
Reply tokenReply(const std::string& access, const std::string& refresh, int expiresIn = 3600) {
  json body = {{"access_token", access},
               {"id_token", testing::idToken({{"sub", "sub-9"}, {"email", "ada@example.com"}})},
               {"expires_in", expiresIn}};
  if (!refresh.empty()) body["refresh_token"] = refresh;
  return jsonReply(body);
}

// No words, a lone --org with its value, help and -h are the same request for usage: status 0,
// with the text on stderr so that stdout stays empty.
TEST(Entry, UsageAndUnknownWords) {
  ToolEnv env;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--org", "Acme"}, {"help"}, {"-h"}}) {
    auto r = env.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, usageText());
    // The length is pinned because the line above compares the text with its own source and would
    // follow any edit. A deliberate change to the usage text has to change this number as well.
    EXPECT_EQ(r.err.size(), 5112u);
    EXPECT_EQ(r.out, "");
  }
  // Command words are case-sensitive, so "Login" is unknown. The usage text comes first and the
  // error last.
  auto r = env.run({"Login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, usageText() + "quarro: unknown command \"Login\"\n");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"auth"}, "quarro: usage: quarro auth import   (reads {\"refresh_token\": \"...\"} on stdin)\n"},
      {{"auth", "export"},
       "quarro: usage: quarro auth import   (reads {\"refresh_token\": \"...\"} on stdin)\n"},
      {{"ssh"}, "quarro: usage: quarro ssh config | quarro ssh proxy <workspace> <port>\n"},
      {{"ssh", "proxy"}, "quarro: usage: quarro ssh proxy <workspace> <port>\n"},
      {{"ssh", "tunnel"}, "quarro: unknown ssh command \"tunnel\"\n"},
      {{"list", "--org"}, "quarro: --org needs an organization's name or id (`quarro org` lists them)\n"},
      {{"whoami"}, "quarro: not signed in — run `quarro login`\n"},
      {{"billing", "now"}, "quarro: usage: quarro billing [--org name]\n"},
  };
  // Nobody is signed in here, yet "billing now" gets its usage line and not the sign-in error: its
  // arguments are checked before credentials are looked for.
  for (const auto& c : cases) {
    auto res = env.run(c.args);
    EXPECT_EQ(res.status, 1) << c.args[0];
    EXPECT_EQ(res.err, c.err);
  }
}

TEST(Credentials, WhoamiAndLogout) {
  ToolEnv env;
  env.signIn();
  // Extra words after whoami and logout are ignored, unlike those after billing.
  auto r = env.run({"whoami", "extra"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ada@example.com\n");
  r = env.run({"logout", "now"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Signed out.\n");
  EXPECT_FALSE(env.credentials());
  r = env.run({"logout"});
  EXPECT_EQ(r.status, 0);
  // The report of a successful logout still goes out with the token found at its start.
  auto events = env.requests("POST", "/v1/events");
  ASSERT_EQ(events.size(), 2u);  // whoami, then the first logout; the second had no token left
  EXPECT_EQ(json::parse(events[1].body)["events"][0]["params"]["command"], "logout");

  // A token about to expire is never used for a report, and whoami does not refresh it.
  env.fake().clearRequests();
  // With 20 seconds left the token is too close to expiry to be sent, but whoami can still print
  // the address from the stored credentials without a request.
  env.signIn(std::chrono::seconds(20));
  r = env.run({"whoami"});
  EXPECT_EQ(r.out, "ada@example.com\n");
  EXPECT_TRUE(env.requests("POST", "/v1/events").empty());
  EXPECT_TRUE(env.requests("POST", "/oauth2/token").empty());

  // A file that does not parse and one with an empty access token both count as not signed in,
  // even though the second still holds a refresh token.
  for (const char* content : {"not json", R"({"access":"","refresh":"r"})"}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool reads the file.
    std::ofstream(env.credentialsPath()) << content;
    r = env.run({"whoami"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarro: not signed in — run `quarro login`\n");
  }
}

TEST(Credentials, AuthImportExchangesTheHandedOverToken) {
  ToolEnv env;
  env.fake().route("POST", "/oauth2/token", tokenReply("access-new", ""));
  // The input tests two things at once: text after the closing brace is ignored, and the spaces
  // around the token belong to it and must arrive unchanged.
  auto r = env.run({"auth", "import"}, ToolOptions{.stdinText = R"({"refresh_token": " handed "} trailing)"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Signed in as ada@example.com.\n");
  auto sent = env.requests("POST", "/oauth2/token");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The token endpoint gets a plain form post, without the bearer token and platform header that
  // go with requests to the API.
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_FALSE(sent[0].header("X-Quarro-Platform"));
  auto form = formOf(sent[0].body);
  EXPECT_EQ(form["grant_type"], "refresh_token");
  EXPECT_EQ(form["client_id"], "test-client");
  EXPECT_EQ(form["refresh_token"], " handed ");
  auto creds = env.credentials();
  ASSERT_TRUE(creds);
  EXPECT_EQ((*creds)["access"], "access-new");
  // The reply had no refresh token, so the one handed over is stored, spaces included.
  EXPECT_EQ((*creds)["refresh"], " handed ");
  EXPECT_EQ((*creds)["subject"], "sub-9");
  // The file is readable by its owner alone and so is its directory, since they hold the session's
  // tokens.
  EXPECT_EQ(testing::fileMode(env.credentialsPath()), 0600u);
  EXPECT_EQ(testing::fileMode(env.home() + "/.quarro/cli"), 0700u);
  EXPECT_TRUE(env.requests("POST", "/v1/events").empty());  // auth import is never reported
  // No temporary file may be left beside the credentials once the import is done.
  for (const auto& e : std::filesystem::directory_iterator(env.home() + "/.quarro/cli")) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp"));
  }
}

// Two kinds of failure are told apart by message: input that cannot be read from stdin, and a
// readable token that the endpoint refuses. Neither may print the token or leave credentials
// behind.
TEST(Credentials, AuthImportFailures) {
  ToolEnv env;
  env.fake().route("POST", "/oauth2/token", Reply{400, {}, R"({"error":"invalid_grant"})"});
  // Empty input is a read failure, not a missing field.
  auto r = env.run({"auth", "import"}, ToolOptions{.stdinText = ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("quarro: reading the credentials on stdin: ")) << r.err;
  // A cut or malformed hand-over never echoes the token it carried.
  for (const char* cut : {R"({"refresh_token": "secret-cut)", R"({"refresh_token": "secret-cut" )",
                          R"({"refresh_token": "secret-cut" x)"}) {
    // The three inputs break off inside the string, break off before the closing brace, and carry
    // a stray character before the brace. A parser's message may quote the text it stopped at,
    // hence the search for the token in the output.
    r = env.run({"auth", "import"}, ToolOptions{.stdinText = cut});
    EXPECT_EQ(r.status, 1) << cut;
    EXPECT_TRUE(r.err.starts_with("quarro: reading the credentials on stdin: ")) << r.err;
    EXPECT_EQ(r.err.find("secret-cut"), std::string::npos) << r.err;
  }
  // A token of nothing but spaces is treated as missing, although spaces around a real token are
  // kept: blankness is judged on the value, which is not itself trimmed.
  r = env.run({"auth", "import"}, ToolOptions{.stdinText = R"({"refresh_token": "  "})"});
  EXPECT_EQ(r.err, "quarro: stdin must carry {\"refresh_token\": \"...\"}\n");
  r = env.run({"auth", "import"}, ToolOptions{.stdinText = R"({"refresh_token": "secret-token"})"});
  EXPECT_EQ(r.err, "quarro: the handed-over session was refused: token endpoint answered 400\n");
  EXPECT_EQ(r.err.find("secret-token"), std::string::npos);
  EXPECT_FALSE(env.credentials());
}

// Pins the refresh margin from both sides: a token with 30 seconds left is exchanged before the
// request goes out, one with 40 seconds left is used as it is. A change to the margin has to stay
// between the two or change this test.
TEST(Credentials, RefreshJustBeforeExpiry) {
  ToolEnv env;
  env.fake().route("POST", "/oauth2/token", tokenReply("access-2", ""));
  env.workspaces({});
  env.signIn(std::chrono::seconds(30));
  auto r = env.run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(env.requests("POST", "/oauth2/token").size(), 1u);
  auto list = env.requests("GET", "/v1/workstations");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].header("Authorization"), "Bearer access-2");
  EXPECT_EQ((*env.credentials())["refresh"], "refresh-1");  // kept when the reply has none

  // Without this the first run's exchange would still be recorded and the emptiness check below
  // would fail.
  env.fake().clearRequests();
  env.signIn(std::chrono::seconds(40));
  r = env.run({"list"});
  EXPECT_TRUE(env.requests("POST", "/oauth2/token").empty());
}

// Credentials are deleted when the endpoint refuses the refresh token, and kept when it is busy or
// the request gets no usable answer, so that a passing outage does not force a new login.
TEST(Credentials, OnlyARefusedRefreshEndsTheSession) {
  ToolEnv env;
  env.workspaces({});
  env.fake().route("POST", "/oauth2/token", Reply{503, {}, "busy"});
  env.signIn(std::chrono::seconds(-5));
  auto r = env.run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarro: could not refresh the session: token endpoint answered 503\n");
  EXPECT_TRUE(env.credentials());

  // This failure has no status to report: the message names the request itself instead of "token
  // endpoint answered", and the credentials survive again.
  env.fake().route("POST", "/oauth2/token", Reply{200, {}, "", {}, false, true});
  r = env.run({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("quarro: could not refresh the session: POST ")) << r.err;
  EXPECT_TRUE(env.credentials());

  // A refusal of the refresh token, as 400 or as 401, ends the session alike.
  for (int status : {400, 401}) {
    // Signing in anew on each round is needed because the refusal of the round before has deleted
    // the credentials.
    env.signIn(std::chrono::seconds(-5));
    env.fake().route("POST", "/oauth2/token", Reply{status, {}, R"({"error":"invalid_grant"})"});
    r = env.run({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarro: session expired — run `quarro login`: token endpoint answered " +
                         std::to_string(status) + "\n");
    EXPECT_FALSE(env.credentials()) << status;
  }
}

// The lifetimes are the largest unsigned and signed 64-bit numbers and a negative one. Added to
// the current time as they stand, the big ones would overflow, so the stored expiry must come out
// as a readable time no more than 366 days ahead.
TEST(Credentials, ALifetimeBeyondAnyTokenIsBounded) {
  ToolEnv env;
  env.workspaces({});
  for (const json& lifetime : {json(18446744073709551615u), json(9223372036854775807), json(-5)}) {
    env.signIn(std::chrono::seconds(-5));
    env.fake().route("POST", "/oauth2/token",
                     jsonReply({{"access_token", "a"}, {"id_token", ""}, {"expires_in", lifetime}}));
    auto r = env.run({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto expires = parseRfc3339((*env.credentials())["expires_at"].get<std::string>());
    ASSERT_TRUE(expires) << lifetime;
    // The minute of slack admits -5, whose expiry may lie a few seconds in the past. The run
    // itself still succeeds, so the new access token is used whatever its lifetime says.
    EXPECT_GE(*expires, std::chrono::system_clock::now() - std::chrono::minutes(1)) << lifetime;
    EXPECT_LE(*expires, std::chrono::system_clock::now() + std::chrono::days(366)) << lifetime;
  }
}

// Follows one command through the headers it sends, the usage report it leaves, the telemetry
// switch and the refusals. The steps share one environment, so each later route replaces the one
// before it for the same path.
TEST(Requests, HeadersRefusalsAndA401) {
  ToolEnv env;
  env.signIn();
  env.workspaces({});
  auto r = env.run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No workspaces yet. Create one at https://web.example/dashboard\n");
  auto sent = env.requests("GET", "/v1/workstations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-1");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_FALSE(sent[0].header("Content-Type"));
  EXPECT_FALSE(sent[0].header("X-Quarro-Agent"));
  EXPECT_EQ(sent[0].header("X-Quarro-Platform"), "cli");
  EXPECT_EQ(sent[0].header("X-Quarro-Version"), "3.11.0");
  // The session header is a time in Unix seconds, taken close to the run; 30 seconds of tolerance
  // allow for a slow machine.
  auto session = std::stoll(*sent[0].header("X-Quarro-Session"));
  EXPECT_NEAR(static_cast<double>(session), static_cast<double>(std::time(nullptr)), 30);
  auto install = sent[0].header("X-Quarro-Install");
  ASSERT_TRUE(install);
  // The install id is kept in a file with a closing newline, and the header carries it without
  // that newline.
  EXPECT_EQ(testing::readText(env.home() + "/.quarro/analytics-id"), *install + "\n");
  EXPECT_FALSE(sent[0].header("X-Quarro-Telemetry"));

  auto events = env.requests("POST", "/v1/events");
  ASSERT_EQ(events.size(), 1u);
  auto event = json::parse(events[0].body)["events"][0];
  EXPECT_EQ(event["name"], "cli_command");
  EXPECT_EQ(event["params"]["command"], "list");
  EXPECT_EQ(event["params"]["exit_code"], 0);
  // This looks at the raw body because parsing it, as above, would hide the order of the keys.
  EXPECT_TRUE(events[0].body.find(R"({"command":"list","duration_ms":)") != std::string::npos)
      << events[0].body;
  EXPECT_EQ(events[0].header("X-Quarro-Install"), install);

  env.fake().clearRequests();
  // The value is trimmed before it is compared, so " off " works. Opting out replaces the install
  // id with a telemetry header and stops the report.
  env.env["QUARRO_TELEMETRY"] = " off ";
  // An empty --org= still lets the listing go out, whereas --org with nothing after it is a usage
  // error.
  r = env.run({"--org=", "list"});
  sent = env.requests("GET", "/v1/workstations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("X-Quarro-Telemetry"), "off");
  EXPECT_FALSE(sent[0].header("X-Quarro-Install"));
  EXPECT_TRUE(env.requests("POST", "/v1/events").empty());

  // With prepaid false the 402 is printed in the general form: method, path, status and the
  // service's error text.
  env.fake().route("GET", "/v1/workstations",
                   jsonReply({{"error", "nope"}, {"code", "credit_exhausted"}, {"prepaid", false}}, 402));
  r = env.run({"list"});
  EXPECT_EQ(r.err, "quarro: GET /v1/workstations → 402 nope\n");

  // The spend message names the organization and links to its billing page, and the refusal
  // carries neither, so the organizations must be there to read. The request had no --org, and o1
  // is the default.
  env.fake().route("GET", "/v1/orgs",
                   jsonReply({{"orgs", {{{"id", "o1"}, {"name", "Acme"}, {"role", "member"}}}},
                              {"default_org_id", "o1"}}));
  env.fake().route("GET", "/v1/workstations",
                   jsonReply({{"error", "nope"}, {"code", "credit_exhausted"}, {"prepaid", true}}, 402));
  r = env.run({"list"});
  EXPECT_EQ(r.err,
            "quarro: Acme is out of credit, so nothing new can start. An owner can add credit at "
            "https://web.example/o/o1/billing\n");
  // Only a 402 is the spend refusal; another status with the same code is shown as the refusal it is.
  env.fake().route("GET", "/v1/workstations",
                   jsonReply({{"error", "not yours"}, {"code", "credit_exhausted"}, {"prepaid", true}}, 403));
  r = env.run({"list"});
  EXPECT_EQ(r.err, "quarro: GET /v1/workstations → 403 not yours\n");

  // A 401 from the API ends the session as a refused refresh does: the credentials are deleted and
  // the next step is a login.
  env.fake().route("GET", "/v1/workstations", Reply{401, {}, ""});
  r = env.run({"list"});
  EXPECT_EQ(r.err, "quarro: not signed in — run `quarro login`\n");
  EXPECT_FALSE(env.credentials());
}

TEST(Requests, InterruptEndsWith130AndNoLine) {
  ToolEnv env;
  env.signIn();
  // The listing must not complete by itself, or the command could end normally before the
  // interrupt reaches it.
  env.fake().route("GET", "/v1/workstations", Reply{200, {}, "", {}, true});
  auto start = std::chrono::steady_clock::now();
  // Interrupted while the request is out.
  auto r = env.run({"list"}, ToolOptions{.interruptWhen = [&](const ToolResult&) {
                     return !env.requests("GET", "/v1/workstations").empty();
                   }});
  // 130 is the shell convention for an interrupted command, 128 plus SIGINT's number 2.
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, "");
  // The limit shows that the interrupt cuts the pending request short and that sending the report
  // afterwards does not hold up the exit for long.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The report of the interrupted command still went out.
  auto events = env.requests("POST", "/v1/events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::parse(events[0].body)["events"][0]["params"]["exit_code"], 130);
}

TEST(Workspaces, ListTable) {
  ToolEnv env;
  env.signIn();
  // The second workspace is built in a lambda called on the spot because the helper has no
  // parameter for stop_reason. Its empty name, missing organization and credit stop each exercise
  // a fallback in the table.
  env.workspaces({workspace("w1", "Lab", "running", {{"id", "A"}, {"name", "Acme"}, {"role", "member"}}), [] {
                    auto w = workspace("w2", "", "paused");
                    w["stop_reason"] = "credit";
                    return w;
                  }()});
  env.runtime("w1", {{"workstation", workspace("w1", "Lab")},
                     {"runtime", {{"phase", "running"}, {"ssh", {{"hostname", "lab.ws.example"}}}}}});
  // A failing read of one workspace must not fail the listing: w2 keeps its row, with a dash for
  // the SSH host.
  env.fake().route("GET", "/v1/workstations/w2", Reply{500, {}, "broken"});
  auto r = env.run({"list", "ignored"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "NAME  ORG            STATUS            SIZE   SSH\n"
            "Lab   Acme (member)  running           16x32  lab.ws.example\n"
            "w2    —              stopped (credit)  16x32  —\n");
  // For list, an organization that matches nothing is an empty result with status 0 and a note on
  // stderr, not an error.
  r = env.run({"--org", "Nowhere", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "No workspace in Nowhere that you can use.\n");
}

TEST(Workspaces, ListKeepsOneConnectionForTheWholeRun) {
  ToolEnv env;
  env.signIn();
  std::vector<json> list;
  for (int i = 0; i < 20; ++i) {
    list.push_back(workspace("w" + std::to_string(i), "Lab " + std::to_string(i)));
    env.runtime("w" + std::to_string(i), {{"workstation", list.back()}, {"runtime", {{"phase", "running"}}}});
  }
  env.workspaces(list);
  auto r = env.run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One header line and 20 rows.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 21);
  // The listing, 20 runtimes and the usage report.
  EXPECT_EQ(env.fake().requests().size(), 22u);
  // The 22 requests, the usage report among them, share one connection and one TLS handshake. A
  // client opened per workspace would show up here as a higher count.
  EXPECT_EQ(env.fake().connectionsAccepted(), 1u);
  EXPECT_EQ(env.fake().tlsHandshakes(), 1u);
}

TEST(Workspaces, AReadIsSentAgainOnceOnAFreshConnectionAWriteNever) {
  ToolEnv env;
  env.signIn();
  env.env["QUARRO_TELEMETRY"] = "0";
  env.workspaces({workspace("w1", "Lab"), workspace("w2", "Notes")});
  env.runtime("w1", {{"workstation", workspace("w1", "Lab")}, {"runtime", {{"phase", "running"}}}});
  // The server drops the kept connection as the request arrives, before any answer.
  std::atomic<int> reads = 0;
  // The first read of w2 is dropped without an answer and the second succeeds, so its host appears
  // in the table only if the tool tried again.
  env.fake().route("GET", "/v1/workstations/w2", [&](const RecordedRequest&) {
    if (++reads == 1) return Reply{.closeWithoutReply = true};
    return jsonReply({{"workstation", workspace("w2", "Notes")},
                      {"runtime", {{"phase", "running"}, {"ssh", {{"hostname", "notes.ws.example"}}}}}});
  });
  auto r = env.run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("notes.ws.example"), std::string::npos) << r.out;
  // Exactly two reads and two connections: the one that was dropped and the fresh one used for the
  // retry. The retry does not happen on the old connection.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(env.fake().connectionsAccepted(), 2u);

  // A pause may not be repeated: the lost request is reported, not sent again.
  env.fake().route("POST", "/v1/workspaces/w1/pause", Reply{.closeWithoutReply = true});
  r = env.run({"pause", "Lab"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("quarro: POST \"" + env.apiBase() + "/v1/workspaces/w1/pause\": ")) << r.err;
  // The server may have acted on a request whose answer was lost, which is why a single POST is
  // the rule here.
  EXPECT_EQ(env.requests("POST", "/v1/workspaces/w1/pause").size(), 1u);
}

TEST(Workspaces, ResolveErrors) {
  ToolEnv env;
  env.signIn();
  env.workspaces({workspace("w1", "Lab", "running", {{"id", "A"}, {"name", "Acme"}}),
                  workspace("w2", "lab", "running", {{"id", "B"}, {"name", "Beta"}})});
  // Names match without regard to case, so "LAB" fits both Lab and lab. The tool asks for an
  // organization or an id and does not pick one.
  auto r = env.run({"pause", "LAB"});
  EXPECT_EQ(r.err,
            "quarro: \"LAB\" names a workspace in more than one organization (Lab in Acme, lab in Beta) — "
            "add --org "
            "<organization>, or use its id\n");
  // Leaving the name out works when there is a single candidate; with two the command stops.
  r = env.run({"pause"});
  EXPECT_EQ(r.err, "quarro: several workspaces — name the one you mean\n");
  r = env.run({"pause", "zeta"});
  EXPECT_EQ(
      r.err,
      "quarro: no workspace called \"zeta\" — run `quarro ssh config` to refresh your ssh config, or `quarro "
      "list` to see what you have\n");
  // With --org given, the message names that organization and drops the advice about the ssh
  // config.
  r = env.run({"--org", "Acme", "pause", "zeta"});
  EXPECT_EQ(r.err, "quarro: no workspace called \"zeta\" in Acme — `quarro list` shows what you have\n");
  // A saved organization narrows the search, but a name found only elsewhere is still found;
  // an --org scope is never widened.
  env.workspaces({workspace("w1", "Lab", "paused", {{"id", "B"}, {"name", "Beta"}}),
                  workspace("w2", "Notes", "paused", {{"id", "A"}, {"name", "Acme"}})});
  std::filesystem::create_directories(env.home() + "/.quarro/cli");
  std::ofstream(env.home() + "/.quarro/cli/org.json") << R"({"id":"A","name":"Acme"})";
  env.fake().route("POST", "/v1/workstations/*/wake", Reply{204, {}, ""});
  // Organization A is saved but holds only Notes. The search for "lab" goes on past it and wakes
  // w1 in Beta.
  r = env.run({"resume", "lab"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(env.requests("POST", "/v1/workstations/w1/wake").size(), 1u);
  // The same name under an explicit --org A is an error. The scope is matched by id here and
  // echoed as it was typed.
  r = env.run({"--org", "A", "resume", "lab"});
  EXPECT_EQ(r.err, "quarro: no workspace called \"lab\" in A — `quarro list` shows what you have\n");
  r = env.run({"resume"});
  EXPECT_EQ(r.err, "");  // the only one in the saved organization
  EXPECT_EQ(r.out.substr(0, 6), "Notes ");

  env.workspaces({});
  r = env.run({"resume"});
  EXPECT_EQ(r.err, "quarro: no workspaces yet — create one at https://web.example/dashboard\n");
}

TEST(Workspaces, PauseAndResume) {
  ToolEnv env;
  env.signIn();
  // A workspace waiting for capacity is not running, but pausing it still sends the request,
  // because that is what ends the wait.
  env.workspaces({workspace("w1", "Lab", "no_capacity")});
  env.fake().route("POST", "/v1/workspaces/w1/pause", Reply{204, {}, ""});
  // Of the two machines only the running one is mentioned; the paused one costs no warning. The
  // warning goes to stderr, apart from the result on stdout, and with a single machine it gives
  // the exact command to type.
  env.machines("w1", {{{"machine", {{"name", "train"}, {"status", "running"}}}},
                      {{"machine", {{"name", "idle"}, {"status", "paused"}}}}});
  auto r = env.run({"pause"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Lab has stopped waiting for a GPU. Its disk is kept; `quarro resume` starts the wait again.\n");
  EXPECT_EQ(r.err,
            "\ntrain is still running and still billing. Pausing the workspace does not stop a machine:\n"
            "  quarro machine pause train\n");
  EXPECT_EQ(env.requests("POST", "/v1/workspaces/w1/pause").size(), 1u);

  env.workspaces({workspace("w1", "Lab", "paused")});
  // A machine being provisioned counts as running and billing. With more than one the names are
  // joined and the command shown has a placeholder. The warning appears even though the workspace
  // was already paused.
  env.machines("w1", {{{"machine", {{"name", "a"}, {"status", "running"}}}},
                      {{"machine", {{"name", "b"}, {"status", "provisioning"}}}}});
  r = env.run({"pause"});
  EXPECT_EQ(r.out, "Lab is already paused.\n");
  EXPECT_EQ(
      r.err,
      "\nStill running and still billing: a, b.\nPausing the workspace does not stop a machine — `quarro "
      "machine pause <name>` does.\n");

  env.fake().route("POST", "/v1/workstations/w1/wake", Reply{204, {}, ""});
  r = env.run({"resume"});
  EXPECT_EQ(
      r.out,
      "Lab is starting, and bills from the minute it runs. It takes a couple of minutes; `quarro list` says "
      "when it is up.\n");
  EXPECT_EQ(env.requests("POST", "/v1/workstations/w1/wake").size(), 1u);

  // The wake request from the step above must be forgotten, or the check that none was sent would
  // see it.
  env.fake().clearRequests();
  auto stopped = workspace("w1", "Lab", "paused", {{"id", "A"}, {"name", "Acme"}});
  stopped["stop_reason"] = "credit";
  env.workspaces({stopped});
  // With the workspace stopped for credit and nothing available, resume explains the cause and
  // sends no wake request.
  env.fake().route("GET", "/v1/orgs/A/credit", jsonReply({{"available_cents", 0}}));
  r = env.run({"resume"});
  EXPECT_EQ(
      r.err,
      "quarro: Lab is stopped: Acme is out of credit. Add credit at https://web.example/o/A/billing and it "
      "starts again by itself\n");
  EXPECT_TRUE(env.requests("POST", "/v1/workstations/w1/wake").empty());

  // A workspace that awaits its first payment cannot be paused; the message points to where the
  // payment is finished.
  env.workspaces({workspace("w1", "Lab", "pending_payment")});
  r = env.run({"pause"});
  EXPECT_EQ(r.err,
            "quarro: Lab has never started — it is waiting for payment, which is finished at "
            "https://web.example/dashboard\n");
}

TEST(Workspaces, NamesFromTheServiceAreShownEscaped) {
  ToolEnv env;
  env.signIn();
  // The names hold a terminal title sequence, a line break, a tab, a right-to-left override and a
  // carriage return, which printed raw could change the terminal, forge a row or reorder the text.
  env.workspaces(
      {workspace("w1", "Lab\x1b]0;owned\x07\nfake\trow\u202e", "paused", {{"id", "A"}, {"name", "Ac\rme"}})});
  auto r = env.run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Lab\\x1b]0;owned\\a\\nfake\\trow\\u202e  Ac\\rme"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  // One header and one row: the newline inside the name added no line.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  r = env.run({"pause"});
  // The escaping holds for single-line messages as well as for the table.
  EXPECT_EQ(r.out, "Lab\\x1b]0;owned\\a\\nfake\\trow\\u202e is already paused.\n");
}

TEST(Workspaces, DiskCosts) {
  ToolEnv env;
  env.signIn();
  env.workspaces({workspace("w1", "Lab")});
  // Each case pairs a workspace's details with a price in cents per GB and month. 29 GB at 1.5
  // cents is 43.5 cents, shown as $0.43 with the fraction dropped. A measured 0 GB reads as "0 GB
  // written", while a missing figure reads as nothing written yet. The volume line appears only
  // with a usable size, and 1024 GB is shown as 1 TB.
  struct Case {
    json fresh;
    double rate;
    std::string out;
  } cases[] = {
      {{{"id", "w1"}, {"name", "Lab"}, {"home_used_gb", 29}, {"home_filesystem_gb", 1024}},
       1.5,
       "Lab: 29 GB written, $0.43 a month.\nIt sits on a 1 TB volume that grows itself — there is no size to "
       "choose.\n"},
      {{{"id", "w1"}, {"slug", "lab"}, {"home_used_gb", 0}, {"home_usage_at", "2026-01-01T00:00:00Z"}},
       1,
       "lab: 0 GB written, $0.00 a month.\n"},
      {{{"id", "w1"}, {"storage_gb", 200}},
       0.5,
       "w1: nothing written yet, so it costs nothing. Once it holds files, it bills $0.005 a month per GB.\n"
       "It sits on a 200 GB volume that grows itself — there is no size to choose.\n"},
      // A size no integer holds is a wrong type, read as absent.
      {{{"id", "w1"}, {"name", "Lab"}, {"home_used_gb", 1e300}, {"storage_gb", 18446744073709551615u}},
       1,
       "Lab: nothing written yet, so it costs nothing. Once it holds files, it bills $0.01 a month per "
       "GB.\n"},
      // The largest size there is costs the most cents there are, never a negative sum.
      {{{"id", "w1"}, {"name", "Lab"}, {"home_used_gb", std::numeric_limits<std::int64_t>::max()}},
       2,
       "Lab: 9223372036854775807 GB written, $92233720368547758.07 a month.\n"},
  };
  for (const auto& c : cases) {
    // The label comes from this answer and not from the listing, which says "Lab" throughout:
    // without a name the slug is printed, and without a slug the id.
    env.fake().route("GET", "/v1/workspaces/w1", jsonReply({{"workstation", c.fresh}}));
    env.fake().route("GET", "/v1/catalog", jsonReply({{"storage_cents_per_gb_month", c.rate}}));
    auto r = env.run({"disk"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // An answer with an empty id counts as no workspace at all.
  env.fake().route("GET", "/v1/workspaces/w1", jsonReply({{"workstation", {{"id", ""}}}}));
  EXPECT_EQ(env.run({"disk"}).err, "quarro: the workspace did not come back\n");
}

TEST(Billing, MonthlyAndPrepaid) {
  ToolEnv env;
  env.signIn();
  env.fake().route("GET", "/v1/orgs",
                   jsonReply({{"orgs",
                               {{{"id", "o1"}, {"name", "Acme"}, {"role", "owner"}},
                                {{"id", "o2"}, {"name", "Beta"}, {"role", "member"}}}},
                              {"default_org_id", "o1"}}));
  // The status of the credit read selects the text: 404 means the organization has no prepaid
  // credit and is billed monthly, 403 that the caller is not an owner.
  env.fake().route("GET", "/v1/orgs/o1/credit", Reply{404, {}, ""});
  env.fake().route("GET", "/v1/orgs/o2/credit", Reply{403, {}, ""});
  auto r = env.run({"billing"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Acme is billed monthly for what it ran. `quarro spend` says where the month stands, and `quarro "
            "invoices` lists the invoices; the card and the rest are at https://web.example/o/o1/billing\n");
  // credit runs the same command as billing; --org may follow the word, and "beta" finds Beta
  // regardless of case.
  r = env.run({"credit", "--org", "beta"});
  EXPECT_EQ(r.out, "Only an owner of Beta sees its credit and its invoices.\n");

  std::filesystem::create_directories(env.home() + "/.quarro/cli");
  // The saved organization is not among those the service returns, so the tool says so on stderr
  // and falls back to the user's own.
  std::ofstream(env.home() + "/.quarro/cli/org.json") << R"({"id":"gone","name":"Gamma"})";
  env.fake().route(
      "GET", "/v1/orgs/o1/credit",
      jsonReply({{"available_cents", 500},
                 {"tier", {{"level", 2}, {"machines_at_once", 2}, {"credit_per_30_days_cents", 100000}}}}));
  r = env.run({"billing"});
  EXPECT_EQ(r.err, "You are no longer in Gamma; using your own organization.\n");
  // 500 cents are shown as $5.00; now that the credit read succeeds, Acme gets the prepaid view in
  // place of the monthly text.
  EXPECT_TRUE(r.out.starts_with("Acme's credit\n\n  Credit          $5.00 available\n")) << r.out;
  // Falling back does not delete the saved choice.
  EXPECT_TRUE(std::filesystem::exists(env.home() + "/.quarro/cli/org.json"));
}

TEST(Login, BrowserRoundTrip) {
  // The tool listens on its registered callback port; a network of the test's own keeps it free.
  PrivateLoopback network;
  ToolEnv env;
  env.recordingStandIn("xdg-open");
  std::atomic<int> tokenCalls{0};
  std::string seenVerifier;
  env.fake().route("POST", "/oauth2/token", [&](const RecordedRequest& req) {
    ++tokenCalls;
    // The verifier is kept so that the test can recompute the challenge sent earlier in the
    // browser URL. It is read after the login has returned.
    seenVerifier = formOf(req.body)["code_verifier"];
    return tokenReply("access-login", "refresh-login");
  });

  // Plays the browser: waits for the URL the tool opened, then calls the local callback.
  auto browse = [&](const std::function<std::string(const std::map<std::string, std::string>&)>& query) {
    // The count is taken before the thread starts, so the thread waits for a new URL and cannot
    // pick up the one left by an earlier login.
    std::size_t before = env.calls("xdg-open").size();
    // query and before are copied because the thread outlives this call; env is held by reference,
    // so the thread must be joined while env exists.
    return std::thread([&env, query, before] {
      // Waits 500 times 10 ms, about five seconds, and then gives up without calling back.
      for (int i = 0; i < 500 && env.calls("xdg-open").size() <= before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      auto lines = env.calls("xdg-open");
      if (lines.size() <= before) return;
      std::string url = lines.back();
      std::map<std::string, std::string> q = formOf(url.substr(url.find('?') + 1));
      q["_url"] = url;
      platform::net::HttpRequest req;
      req.url = "http://127.0.0.1:8765/callback?" + query(q);
      auto resp = platform::net::sendBlocking(req);
      // The page the browser would show is saved to a file, so it may be read only after the join.
      std::ofstream(env.root() + "/callback.reply")
          << (resp ? std::to_string(resp->status) + " " + resp->body : std::string("failed"));
    });
  };

  // 1. The round trip signs in.
  auto browser = browse([](const auto& q) { return "code=the-code&state=" + q.at("state"); });
  auto r = env.run({"login"});
  // Joining comes before the first ASSERT, since leaving the test with a joinable thread would
  // terminate the whole process.
  browser.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Opening your browser to sign in…\nSigned in as ada@example.com.\n");
  auto url = env.calls("xdg-open").back();
  EXPECT_TRUE(url.starts_with("https://127.0.0.1:"));
  auto q = formOf(url.substr(url.find('?') + 1));
  EXPECT_EQ(q["response_type"], "code");
  EXPECT_EQ(q["client_id"], "test-client");
  EXPECT_EQ(q["redirect_uri"], "http://localhost:8765/callback");
  EXPECT_EQ(q["scope"], "openid email profile");
  EXPECT_EQ(q["code_challenge_method"], "S256");
  // 43 characters are what 32 bytes take in unpadded base64url, and the 86 of the verifier below
  // correspond to 64 bytes.
  EXPECT_EQ(q["state"].size(), 43u);
  // Checked on the raw URL because formOf would turn both "+" and "%20" into a space.
  EXPECT_NE(url.find("&scope=openid+email+profile&"), std::string::npos);
  EXPECT_EQ(seenVerifier.size(), 86u);
  // Ties the two halves of PKCE together: the challenge in the browser URL must derive from the
  // verifier later sent with the code.
  EXPECT_EQ(q["code_challenge"], pkceChallenge(seenVerifier));
  EXPECT_TRUE(testing::readText(env.root() + "/callback.reply").starts_with("200 <!doctype html>"));
  EXPECT_EQ((*env.credentials())["access"], "access-login");
  EXPECT_EQ(testing::fileMode(env.credentialsPath()), 0600u);

  // 2. A wrong state is refused to the browser and ends the login.
  browser = browse([](const auto&) { return std::string("code=x&state=wrong"); });
  r = env.run({"login"});
  browser.join();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("quarro: sign-in state mismatch — start again\n")) << r.err;
  EXPECT_EQ(testing::readText(env.root() + "/callback.reply"), "400 state mismatch\n");

  // 3. An error from the sign-in service wins over a code.
  browser = browse([](const auto& q) { return "code=x&error=access_denied&state=" + q.at("state"); });
  r = env.run({"login"});
  browser.join();
  EXPECT_TRUE(r.err.ends_with("quarro: sign-in refused: access_denied\n")) << r.err;

  // 4. No code: the page still says signed in, the command fails.
  browser = browse([](const auto& q) { return "state=" + q.at("state"); });
  r = env.run({"login"});
  browser.join();
  EXPECT_TRUE(r.err.ends_with("quarro: no authorization code in the redirect\n")) << r.err;
  EXPECT_TRUE(testing::readText(env.root() + "/callback.reply").starts_with("200 "));
  // Still the one exchange from the first round trip: a wrong state, an error or a missing code
  // ends the login before the token endpoint is asked.
  EXPECT_EQ(tokenCalls.load(), 1);

  // 5. Without a browser the URL is printed; an interrupt ends the wait as a time-out.
  std::filesystem::remove(env.binDir() + "/xdg-open");
  // The interrupt waits until the URL is on stderr, so it lands while login is listening for the
  // callback.
  r = env.run({"login"}, ToolOptions{.interruptWhen = [](const ToolResult& r) {
                return r.err.contains("\n\nhttps://");
              }});
  // Unlike an interrupted request, which exits with 130, an interrupted wait for the browser is an
  // ordinary failure with a message.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Could not open a browser. Open this URL yourself:\n\nhttps://"), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("quarro: timed out waiting for the browser to come back\n")) << r.err;
}

}  // namespace
}  // namespace quarro::cli
