// The tool's pure rules: --org, organization and workspace naming, aliases, command names, refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "api/Auth.hpp"
#include "api/OrchestratorApi.hpp"
#include "api/OrgInUse.hpp"
#include "api/WorkspaceResolution.hpp"
#include "commands/Entry.hpp"
#include "commands/ProxyCommand.hpp"
#include "commands/SshConfig.hpp"
#include "commands/SshKey.hpp"
#include "support/Telemetry.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using Words = std::vector<std::string>;

// Sets just the fields these rules look at. Without a slug or organization it stands for a
// workspace that has neither.
Workstation ws(std::string id, std::string name, std::string slug = "",
               std::optional<WorkspaceOrg> org = {}) {
  Workstation w;
  w.id = std::move(id);
  w.name = std::move(name);
  w.slug = std::move(slug);
  w.org = std::move(org);
  return w;
}

// The last occurrence wins, values are trimmed, and a `--` does not end the search: `run -- --org
// B x` loses the flag and its value but keeps the `--`. A whole argument has to match, so `echo
// --org x` passed as one word is left alone, and so is `--organization`.
TEST(ExtractOrgFlag, TakesEveryOccurrenceAnywhere) {
  struct Case {
    Words in;
    Words rest;
    std::string value;
  } cases[] = {
      {{"--org", "Acme", "list"}, {"list"}, "Acme"},
      {{"list", "--org", " Acme "}, {"list"}, "Acme"},
      {{"run", "--", "--org", "B", "x"}, {"run", "--", "x"}, "B"},
      {{"--org=A", "list", "--org", "B"}, {"list"}, "B"},
      {{"--org=", "list"}, {"list"}, ""},
      {{"--org", "", "list"}, {"list"}, ""},
      {{"--organization", "list"}, {"--organization", "list"}, ""},
      {{"run", "echo --org x"}, {"run", "echo --org x"}, ""},
  };
  for (const auto& c : cases) {
    auto r = extractOrgFlag(c.in);
    ASSERT_TRUE(r) << c.in.size();
    EXPECT_EQ(r->args, c.rest);
    EXPECT_EQ(r->value, c.value);
  }
  // A value is missing when the flag is the last word or when the next word starts with a dash. An
  // empty word, as in the table above, does count as a value.
  for (const Words& bad : {Words{"list", "--org"}, Words{"--org", "-x", "list"}}) {
    auto r = extractOrgFlag(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "--org needs an organization's name or id (`quarro org` lists them)");
  }
}

// "Acme" is both the name of o1 and the id of the second organization, so the first lookup shows
// that an id match is settled before names are tried.
TEST(PickOrg, IdFirstThenNameIgnoringCase) {
  OrgList list;
  list.orgs = {
      {"o1", "Acme", "owner"}, {"Acme", "Other", "member"}, {"o3", "beta", "owner"}, {"o4", "BETA", "owner"}};
  EXPECT_EQ((*pickOrg(list, "Acme"))->id, "Acme");
  EXPECT_EQ((*pickOrg(list, " other "))->id, "Acme");
  // "beta" and "BETA" are equal once case is ignored. The lookup must then fail and list both ids
  // instead of taking the first one.
  auto several = pickOrg(list, "Beta");
  ASSERT_FALSE(several);
  EXPECT_EQ(several.error().text(), "more than one organization is called \"Beta\" (o3, o4) — use its id");
  auto none = pickOrg(list, "zeta");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "you are in no organization called \"zeta\" — `quarro org` lists yours");
}

// Gives each test an empty home of its own, because the preference and install id are found
// through HOME. The organization flag outlives a single call, so it is cleared here as well;
// otherwise a value set by an earlier test would narrow the next one.
class WithHome : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testing::makeTempDir("rules");
    setenv("HOME", home_.c_str(), 1);
    setOrgFlag("");
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  std::string home_;
};

// The steps build on each other: the preference saved for Acme stays on disk while the flag is
// set, which is what shows that the flag outranks it.
TEST_F(WithHome, ScopeFollowsFlagThenPreference) {
  std::vector<Workstation> all = {ws("w1", "Lab", "lab", WorkspaceOrg{"A", "Acme", "owner"}),
                                  ws("w2", "Lab", "lab2", WorkspaceOrg{"B", "Beta", "member"}),
                                  ws("w3", "Solo", "solo")};
  auto s = scopeWorkspaces(all);
  EXPECT_EQ(s.workspaces.size(), 3u);
  EXPECT_FALSE(s.fromPreference);

  // Narrowing to A takes three workspaces down to one. It drops w3 too, which belongs to no
  // organization.
  ASSERT_TRUE(saveOrgPreference("A", "Acme"));
  EXPECT_EQ(testing::readText(home_ + "/.quarro/cli/org.json"), R"({"id":"A","name":"Acme"})");
  EXPECT_EQ(testing::fileMode(home_ + "/.quarro/cli/org.json"), 0600u);
  s = scopeWorkspaces(all);
  ASSERT_EQ(s.workspaces.size(), 1u);
  EXPECT_EQ(s.scopeName, "Acme");
  EXPECT_TRUE(s.fromPreference);

  // The flag matches the organization's name ignoring case. `orgAsked` keeps what was typed,
  // "beta", while `scopeName` takes the organization's own spelling, "Beta".
  setOrgFlag("beta");
  s = scopeWorkspaces(all);
  ASSERT_EQ(s.workspaces.size(), 1u);
  EXPECT_EQ(s.workspaces[0].id, "w2");
  EXPECT_EQ(s.orgAsked, "beta");
  EXPECT_EQ(s.scopeName, "Beta");

  // A flag that matches nothing gives an empty list. It does not fall back to the saved preference
  // or to all workspaces, so a mistyped name cannot lead to acting on some other organization's
  // workspace.
  setOrgFlag("Nobody");
  s = scopeWorkspaces(all);
  EXPECT_TRUE(s.workspaces.empty());
  EXPECT_EQ(s.scopeName, "Nobody");
  ASSERT_TRUE(clearOrgPreference());
  // The second call finds nothing left to remove, and that still counts as success.
  ASSERT_TRUE(clearOrgPreference());
}

// The only workspace is already in A, so the preference hides nothing. The result is then reported
// as if no preference existed, with an empty `scopeName`.
TEST_F(WithHome, PreferenceCoveringEveryWorkspaceDoesNotNarrow) {
  std::vector<Workstation> all = {ws("w1", "Lab", "lab", WorkspaceOrg{"A", "Acme", "owner"})};
  ASSERT_TRUE(saveOrgPreference("A", "Acme"));
  auto s = scopeWorkspaces(all);
  EXPECT_EQ(s.workspaces.size(), 1u);
  EXPECT_EQ(s.scopeName, "");
  EXPECT_FALSE(s.fromPreference);
}

TEST_F(WithHome, BrokenPreferenceFilesCountAsNone) {
  std::filesystem::create_directories(home_ + "/.quarro/cli");
  // Three ways to be unusable: text that is not JSON, an object whose id is empty, and JSON that
  // is not an object. Opening the stream truncates the file, so each round sees just its own text.
  for (const char* text : {"not json", R"({"id":""})", "[]"}) {
    std::ofstream(home_ + "/.quarro/cli/org.json") << text;
    EXPECT_FALSE(loadOrgPreference()) << text;
  }
}

// An id must match to the letter, so a leading space defeats it. A slug matches in any case, alone
// or as the first label of a host name, whatever follows the dot. A display name is not enough:
// "other" finds nothing here, and `namedWorkspaces` does that looser search.
TEST(MatchWorkspace, IdExactlySlugOrHostName) {
  std::vector<Workstation> list = {ws("W-1", "Box", "box"), ws("w-2", "Other", "")};
  EXPECT_EQ(matchWorkspace(list, "W-1")->id, "W-1");
  EXPECT_EQ(matchWorkspace(list, " W-1") ? matchWorkspace(list, " W-1")->id : "", "");
  EXPECT_EQ(matchWorkspace(list, "BOX.WS.EXAMPLE.COM")->id, "W-1");
  EXPECT_EQ(matchWorkspace(list, "box.anything")->id, "W-1");
  EXPECT_FALSE(matchWorkspace(list, "other"));
  // Names need not be unique, so this lookup returns a list. It trims and ignores case.
  EXPECT_EQ(namedWorkspaces(list, "  OTHER ").size(), 1u);
  EXPECT_EQ(displayName(ws("id-9", "")), "id-9");
}

// Letters are lowered, É included, and each space or underscore turns into one hyphen without
// merging, so "a  b" becomes `a--b`. Parentheses and outer hyphens fall away. When nothing is left
// of the name the slug is used, and with no slug either the alias is empty; the id is not a
// fallback here.
TEST(Alias, FromNamesWithFallbacks) {
  struct Case {
    std::string name, slug, want;
  } cases[] = {{"My Box_1", "s", "my-box-1"},
               {"  Dev  ", "s", "dev"},
               {"Café Éclair", "s", "café-éclair"},
               {"(Render)", "s", "render"},
               {"--", "slug-x", "slug-x"},
               {"a  b", "s", "a--b"},
               {"v1.2", "s", "v1.2"},
               {"%$#", "", ""}};
  for (const auto& c : cases) EXPECT_EQ(alias(ws("id", c.name, c.slug)), c.want) << c.name;
}

// `taken` carries over from call to call, so the order of these lines matters. The plain name is
// tried first, then the name with the organization, then the slug: the third workspace finds both
// `dev` and `dev-beta` in use and ends up as `dev-c`.
TEST(Alias, UniqueAcrossOrganizations) {
  std::set<std::string> taken;
  EXPECT_EQ(uniqueAlias(taken, ws("1", "Dev", "dev-a", WorkspaceOrg{"A", "Acme", ""})), "dev");
  EXPECT_EQ(uniqueAlias(taken, ws("2", "Dev", "dev-b", WorkspaceOrg{"B", "Beta", ""})), "dev-beta");
  EXPECT_EQ(uniqueAlias(taken, ws("3", "Dev", "dev-c", WorkspaceOrg{"B", "Beta", ""})), "dev-c");
  EXPECT_EQ(uniqueAlias(taken, ws("4", "Dev", "", WorkspaceOrg{"L", "Acme Labs", ""})), "dev-acme-labs");
}

// Each check returns an empty string for an acceptable value and a non-empty one for a refusal.
// These values end up in ssh's configuration or on a command line, where a newline starts a new
// directive, a leading dash reads as an option and `%` begins a token that ssh expands.
TEST(SSHConfigValues, OnlyPlainValuesReachTheConfiguration) {
  EXPECT_EQ(unsafeHostName("box.ws.example.com"), "");
  EXPECT_EQ(unsafeHostName("fe80::1"), "");
  EXPECT_NE(unsafeHostName("-oProxyCommand=x"), "");
  EXPECT_NE(unsafeHostName("a b"), "");
  EXPECT_NE(unsafeHostName("a\nHost *"), "");
  EXPECT_NE(unsafeHostName("a%h"), "");
  EXPECT_EQ(unsafeUser("quarro"), "");
  EXPECT_NE(unsafeUser("root\n  ProxyCommand x"), "");
  EXPECT_EQ(unsafeHostAlias("train"), "");
  EXPECT_EQ(unsafeHostAlias("café"), "");
  for (const char* bad : {"-x", "a b", "a%d", "a\"", "a;b", "a*", "x\ny", "a$(id)"}) {
    EXPECT_NE(unsafeHostAlias(bad), "") << bad;
  }
  // A key is a type and base64 data. One field alone is refused, and so is a newline, which would
  // add a second line to a known_hosts file.
  EXPECT_EQ(unsafeHostKey("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA+/="), "");
  EXPECT_NE(unsafeHostKey("ssh-ed25519 AAAA\n[evil]:22 ssh-rsa BBB"), "");
  EXPECT_NE(unsafeHostKey("justone"), "");
  EXPECT_EQ(unsafeWorkspaceId("ws_123-abc"), "");
  EXPECT_NE(unsafeWorkspaceId("x; rm -rf ~"), "");
  EXPECT_NE(unsafeWorkspaceId("-x"), "");
}

// The path is read twice, by ssh and then by a shell. Spaces call for double quotes; `$` or an
// apostrophe call for single quotes, with `'\''` for the apostrophe itself; `%` is doubled because
// ssh expands it. A line break cannot be written within one configuration line, so such a path
// gives way to the bare name `quarro`, to be found on PATH.
TEST(SSHConfigValues, ProxyCommandPathIsQuotedForTheShellAndSsh) {
  EXPECT_EQ(proxyCommandWord("/usr/bin/quarro"), "/usr/bin/quarro");
  EXPECT_EQ(proxyCommandWord("/Applications/My Tools/quarro"), "\"/Applications/My Tools/quarro\"");
  EXPECT_EQ(proxyCommandWord("/opt/it's $HOME/quarro"), "'/opt/it'\\''s $HOME/quarro'");
  EXPECT_EQ(proxyCommandWord("/opt/100%/quarro"), "'/opt/100%%/quarro'");
  EXPECT_EQ(proxyCommandWord("/opt/a\nHost */quarro"), "quarro");
  EXPECT_EQ(proxyCommandWord("/opt/a\rb/quarro"), "quarro");
  EXPECT_EQ(proxyCommandWord("/opt/a\tb/quarro"), "\"/opt/a\tb/quarro\"");
}

TEST(SSHConfigValues, BlocksHaveTheirFixedLines) {
  // Port 0 and the empty user mean "not given", so the block must fall back to 48022 and `quarro`.
  // The Host line carries the host name next to the alias, so ssh applies the same settings
  // whichever of the two it is given.
  SSHAccess a{"box.ws.example.com", 0, "", "ssh-ed25519 AAAA"};
  auto machine = machineHostBlock("train", a);
  EXPECT_EQ(machine,
            "Host train box.ws.example.com\n  HostName box.ws.example.com\n  User quarro\n  Port 48022\n"
            "  UserKnownHostsFile ~/.quarro/known_hosts ~/.ssh/known_hosts\n  ControlMaster auto\n"
            "  ControlPath ~/.quarro/ssh-%r@%h-%p\n  ControlPersist 60s\n\n");
}

// Runs of spaces collapse and the trailing comment goes, so two copies of a key that differ just
// in their comment give the same text. Fewer than two fields gives an empty result.
TEST(KeyMaterial, FirstTwoFields) {
  EXPECT_EQ(keyMaterial("  ssh-ed25519   AAAA  quarro  "), "ssh-ed25519 AAAA");
  EXPECT_EQ(keyMaterial("ssh-ed25519"), "");
  EXPECT_EQ(keyMaterial(""), "");
}

// The result is a fixed command name, with synonyms folded together (`workspaces` gives `list`,
// `env save` gives `env promote`) and arguments left out. Unrecognized words such as `machine
// frobnicate` give no name at all, so nothing the user typed is passed on.
TEST(CommandWords, CanonicalNamesAndSilentCommands) {
  struct Case {
    Words words;
    std::optional<std::string> want;
  } cases[] = {
      {{"list", "x"}, "list"},
      {{"workspaces"}, "list"},
      {{"org"}, "org list"},
      {{"orgs", "Acme"}, "org list"},
      {{"org", "help"}, std::nullopt},
      {{"apps", "lab"}, "apps list"},
      {{"machine"}, std::nullopt},
      {{"machine", "frobnicate"}, std::nullopt},
      {{"jobs", "log", "j1"}, "job logs"},
      {{"ssh", "setup"}, "ssh setup"},
      {{"ssh", "proxy", "w", "22"}, std::nullopt},
      {{"auth", "import"}, std::nullopt},
      {{"mcp"}, std::nullopt},
      {{"Login"}, std::nullopt},
      {{}, std::nullopt},
      {{"env", "save"}, "env promote"},
  };
  for (const auto& c : cases) EXPECT_EQ(commandWords(c.words), c.want) << (c.words.empty() ? "" : c.words[0]);
}

TEST(Telemetry, SwitchValuesAndIds) {
  EXPECT_TRUE(telemetryDisabled(" Off "));
  EXPECT_TRUE(telemetryDisabled("FALSE"));
  EXPECT_TRUE(telemetryDisabled("0"));
  EXPECT_FALSE(telemetryDisabled("no"));
  EXPECT_FALSE(telemetryDisabled("1"));
  EXPECT_FALSE(telemetryDisabled(""));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(validInstallId(newUuidV4()));
  // The first id is refused for its capital letters, the second because its version digit is 1
  // instead of 4.
  EXPECT_FALSE(validInstallId("6F1C1E0A-1B2C-4D3E-8F4A-5B6C7D8E9F00"));
  EXPECT_FALSE(validInstallId("6f1c1e0a-1b2c-1d3e-8f4a-5b6c7d8e9f00"));
}

// Follows one id file through its life: created, kept when another id is offered, then replaced
// once its content is invalid.
TEST_F(WithHome, InstallIdIsPublishedOnceAndReplacedWhenInvalid) {
  std::string dir = home_ + "/.quarro";
  auto first = storeInstallId(dir, newUuidV4());
  ASSERT_TRUE(first);
  auto second = storeInstallId(dir, newUuidV4());
  EXPECT_EQ(second, first);  // the first published id wins
  EXPECT_EQ(*readInstallId(dir + "/analytics-id"), *first);
  // Same shape but in capitals, which `validInstallId` refuses. The loader must therefore mint a
  // new id and write it back; returning it without storing it would give a different id on each
  // run.
  std::ofstream(dir + "/analytics-id") << "6F1C1E0A-1B2C-4D3E-8F4A-5B6C7D8E9F00\n";
  auto minted = loadOrMintInstallId();
  EXPECT_NE(minted, *first);
  EXPECT_EQ(*readInstallId(dir + "/analytics-id"), minted);
  // No temporary file may remain beside the published id, whether an offer won, lost or replaced
  // an old value.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
}

TEST(IdentityFromIDToken, OnlyThreeWellFormedParts) {
  std::string good = testing::idToken({{"sub", "s-1"}, {"email", "a@b.c"}});
  EXPECT_EQ(identityFromIdToken(good), std::make_pair(std::string("s-1"), std::string("a@b.c")));
  // Cuts out the middle part, so that the rejected tokens below carry a payload that is known to
  // decode. What fails them is then their shape: two parts, four parts, or base64 padding, which a
  // JWT does not use.
  std::string payload = good.substr(good.find('.') + 1);
  payload = payload.substr(0, payload.find('.'));
  EXPECT_EQ(identityFromIdToken("a." + payload), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(identityFromIdToken("a." + payload + ".b.c"), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(identityFromIdToken("a." + payload + "==.c"), std::make_pair(std::string(), std::string()));
}

// An empty id is still written, as `"id":""`, but an empty email drops its key. The fraction is
// kept without trailing zeros.
TEST(Tokens, FileFormatLeavesOutAnEmptyEmail) {
  Tokens t;
  t.access = "a";
  t.refresh = "r";
  t.expiresAt = *parseRfc3339("2026-01-02T03:04:05.5Z");
  t.subject = "s";
  EXPECT_EQ(tokensJson(t),
            R"({"access":"a","refresh":"r","id":"","expires_at":"2026-01-02T03:04:05.5Z","subject":"s"})");
  t.email = "e@x";
  EXPECT_NE(tokensJson(t).find(R"("subject":"s","email":"e@x"})"), std::string::npos);
  // An offset is converted to UTC before comparing: 05:04:05 at +02:00 is 03:04:05Z.
  EXPECT_EQ(parseRfc3339("2026-01-02T05:04:05+02:00"), parseRfc3339("2026-01-02T03:04:05Z"));
  EXPECT_FALSE(parseRfc3339("2026-01-02 03:04:05"));
}

// `SysTime` counts nanoseconds in 64 bits, which reaches from 1677 to 2262. A date beyond that is
// held at the nearest end; wrapping round could turn a far expiry into one long past.
TEST(Tokens, FarDatesSaturateInsteadOfWrapping) {
  EXPECT_EQ(parseRfc3339("9999-12-31T23:59:59Z"), SysTime::max());
  EXPECT_EQ(parseRfc3339("0001-01-01T00:00:00Z"), SysTime::min());
  EXPECT_EQ(formatRfc3339(SysTime::max()), "2262-04-11T23:47:16.854775807Z");
  EXPECT_EQ(formatRfc3339(SysTime::min()), "1677-09-21T00:12:43.145224192Z");
}

TEST(Pkce, ChallengeIsTheUnpaddedDigestOfTheVerifier) {
  // RFC 7636's example pair.
  EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Base64 carries six bits a character: 64 bytes are 512 bits, so 86 characters unpadded, and 32
  // bytes are 256 bits, so 43.
  EXPECT_EQ(randomUrlSafe(64)->size(), 86u);
  EXPECT_EQ(randomUrlSafe(32)->size(), 43u);
  EXPECT_EQ(encodeForm({{"b", "x y"}, {"a", "http://l/c"}}), "a=http%3A%2F%2Fl%2Fc&b=x+y");
}

// The body's `error` text is preferred, with the running machines appended when they are listed.
// Without that field the whole body is shown, trimmed, so an HTML or plain-text reply is not lost.
TEST(Refusal, MessagesFromTheBody) {
  EXPECT_EQ(
      refusalMessage(
          R"({"error":"too many","code":"machine_limit","running_machines":[{"name":"a","workspace":"lab"},{"name":"b"}]})"),
      "too many; running now: a (lab), b");
  EXPECT_EQ(refusalMessage("  upstream broke \n"), "upstream broke");
  EXPECT_EQ(refusalMessage(R"({"code":"x"})"), R"({"code":"x"})");
  auto e = refusalError(402, "POST", "/v1/x", R"({"error":"no","code":"credit_exhausted","prepaid":true})");
  EXPECT_EQ(e.text(), "POST /v1/x → 402 no");
  ASSERT_NE(e.apiError(), nullptr);
  EXPECT_EQ(e.apiError()->code, "credit_exhausted");
  EXPECT_TRUE(e.apiError()->prepaid);
  EXPECT_EQ(refusalError(500, "GET", "/v1/y", "").text(), "GET /v1/y → 500 ");
  std::string big = R"({"error":")" + std::string(3000, 'x') + R"("})";
  // The message is cut at 2048 bytes, so a huge reply cannot flood the terminal.
  EXPECT_EQ(refusalError(500, "GET", "/p", big).apiError()->message.size(), 2048u);
  // A two-byte character across the cut is left out whole.
  std::string accented = std::string(2047, 'x') + "\xC3\xA9" + std::string(10, 'y');
  EXPECT_EQ(refusalError(500, "GET", "/p", accented).apiError()->message, std::string(2047, 'x'));
}

// The variable overrides the address for all regions, and one trailing slash is removed, not both.
// Set to an empty string it counts as unset: regions then have their own addresses again, and an
// unknown one such as `mars-1` gets the default.
TEST(ApiBase, EnvironmentWinsForEveryRegion) {
  setenv("QUARRO_API", "https://dev.example//", 1);
  EXPECT_EQ(apiBase(), "https://dev.example/");
  EXPECT_EQ(apiBaseFor("eu-central-1"), "https://dev.example/");
  setenv("QUARRO_API", "", 1);
  EXPECT_EQ(apiBase(), apiBaseFor(""));
  EXPECT_EQ(apiBaseFor("mars-1"), apiBase());
  EXPECT_NE(apiBaseFor("eu-central-1"), apiBase());
}

// Without a name there is no label, even if a version is given. A name of 60 characters and a
// version of 9 pass the limit and are cut to 64 in total; a blank version leaves the name by
// itself.
TEST(Agent, LabelIsTrimmedAndCut) {
  setMcpAgent("  ", "1");
  EXPECT_EQ(agentLabel(), "");
  setMcpAgent(std::string(60, 'a'), "1.2.3.4.5");
  EXPECT_EQ(agentLabel().size(), 64u);
  setMcpAgent("claude", " ");
  EXPECT_EQ(agentLabel(), "claude");
}

// Wrapping an error must not hide its kind or job code, since both are looked up through the
// wrapper. Cancelling gives 130, the shell's convention for 128 plus SIGINT. A failed job's code
// is passed on only where it makes sense as a failure: 0 would look like success and 300 does not
// fit in a process status, so both become 1.
TEST(ExitCode, CancelFirstThenJobCodes) {
  EXPECT_EQ(exitCodeFor(std::nullopt), 0);
  EXPECT_EQ(exitCodeFor(Error("x")), 1);
  EXPECT_EQ(exitCodeFor(Error::wrap("w: ", Error("context canceled", ErrorKind::cancelled))), 130);
  EXPECT_EQ(exitCodeFor(Error::wrap("w: ", Error::jobExit(3, "job failed"))), 3);
  EXPECT_EQ(exitCodeFor(Error::jobExit(0, "odd")), 1);
  EXPECT_EQ(exitCodeFor(Error::jobExit(300, "odd")), 1);
}

// An address needs the node's IP; the ssh details merely change the port from the default 48022.
// With `nodeIp` empty there is no address even though ssh names a host.
TEST(Proxy, AddressesAndStages) {
  WorkstationView v;
  EXPECT_FALSE(addressOf(v));
  v.runtime = RuntimeStatus{"running", "", "10.0.0.5", std::nullopt};
  EXPECT_EQ(addressOf(v)->port, 48022);
  v.runtime->ssh = SSHAccess{"h", 2200, "", ""};
  EXPECT_EQ(addressOf(v)->port, 2200);
  v.runtime->nodeIp = "";
  EXPECT_FALSE(addressOf(v));
  // The colons of an IPv6 address would run into the one before the port, hence the brackets.
  EXPECT_EQ(joinHostPort("fe80::1", 48022), "[fe80::1]:48022");
  EXPECT_EQ(joinHostPort("10.0.0.5", 22), "10.0.0.5:22");
  EXPECT_EQ(stageLabel("getting_gpu"), "finding a GPU");
  EXPECT_EQ(stageLabel("warming"), "starting");
}

TEST(MachineLabel, NeverEmpty) {
  EXPECT_FALSE(machineLabel().empty());
}

}  // namespace
}  // namespace quarro::cli
