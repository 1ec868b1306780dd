// Usage reports after each recognised command, and the install id published through a hard link.
#include "support/Telemetry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "quarro/platform/foundation/Uuid.hpp"

#include "api/HttpExchange.hpp"
#include "api/OrchestratorApi.hpp"
#include "support/Files.hpp"
#include "support/Output.hpp"
#include "support/Settings.hpp"

namespace quarro::cli {

namespace {

// Turns a command line into a canonical name, posts it as one usage event, and keeps an install id
// on disk. beginCommandReport captures the name, the start time and the stored tokens;
// CommandReport::finish later picks a token, measures the elapsed time and posts through
// sendCliCommand. Without a reportable name or a fresh token nothing is sent. The install id has
// its own path: installId caches under a mutex what loadOrMintInstallId read from the file or made
// up.
struct CommandNode {
  // Empty for a command that is known but not reported.
  std::string name;
  // Accepted spellings of the second word, mapped to the canonical one; an empty value suppresses
  // the report. With nullopt, further words are ignored.
  std::optional<std::map<std::string, std::string>> subs;
  // Stands in when the second word is absent or not in subs; empty then means no report.
  std::string bare;
};

const std::map<std::string, CommandNode>& commandTree() {
  static const std::map<std::string, CommandNode> tree = [] {
    std::map<std::string, CommandNode> t;
    for (const char* w : {"login", "logout", "whoami", "open", "disk", "run", "spend", "pause", "resume"}) {
      t[w] = {w, std::nullopt, ""};
    }
    t["list"] = t["workspaces"] = {"list", std::nullopt, ""};
    t["invoices"] = t["invoice"] = {"invoices", std::nullopt, ""};
    t["billing"] = t["credit"] = {"billing", std::nullopt, ""};
    // The empty name makes commandWords return nullopt, just as for an unknown command.
    t["mcp"] = {"", std::nullopt, ""};
    std::map<std::string, std::string> org = {
        {"list", "list"},  {"ls", "list"},       {"use", "use"},       {"create", "create"},
        {"new", "create"}, {"people", "people"}, {"invite", "invite"}, {"remove", "remove"},
        {"rm", "remove"},  {"role", "role"},     {"access", "access"}, {"transfer", "transfer"},
        {"help", ""},      {"-h", ""},           {"--help", ""}};
    // With "list" as the fallback, both `orgs` and `orgs typo` become "org list", while `orgs
    // --help` maps to an empty string and is not reported.
    for (const char* w : {"org", "orgs", "organization", "organizations"}) t[w] = {"org", org, "list"};
    std::map<std::string, std::string> machine;
    for (const char* w : {"list", "sizes", "quote", "add", "disk", "pause", "resume", "rm"}) machine[w] = w;
    t["machine"] = t["machines"] = {"machine", machine, ""};
    std::map<std::string, std::string> job = {{"list", "list"},     {"logs", "logs"},
                                              {"log", "logs"},      {"cancel", "cancel"},
                                              {"emails", "emails"}, {"email", "emails"}};
    t["job"] = t["jobs"] = {"job", job, ""};
    std::map<std::string, std::string> env = {
        {"list", "list"}, {"promote", "promote"}, {"save", "promote"}, {"describe", "describe"}};
    t["env"] = t["environment"] = {"env", env, ""};
    std::map<std::string, std::string> apps = {
        {"list", "list"},     {"catalog", "catalog"}, {"install", "install"},
        {"update", "update"}, {"remove", "remove"},   {"cancel", "cancel"},
        {"log", "log"},       {"logs", "log"},        {"help", ""},
        {"-h", ""},           {"--help", ""}};
    t["apps"] = t["applications"] = {"apps", apps, "list"};
    t["ssh"] = {"ssh",
                std::map<std::string, std::string>{{"setup", "setup"}, {"config", "config"}, {"proxy", ""}},
                ""};
    // The one subcommand maps to an empty string and there is no fallback, so no form of auth is
    // reported.
    t["auth"] = {"auth", std::map<std::string, std::string>{{"import", ""}}, ""};
    return t;
  }();
  return tree;
}

std::mutex installMutex;
std::optional<std::string> cachedInstallId;

Clock::time_point& startSteady() {
  static Clock::time_point t = Clock::now();
  return t;
}

// The first call fixes the value. markProcessStart has to run early, or processStartSeconds would
// return the moment it was first asked.
SysTime& startWall() {
  static SysTime t = std::chrono::system_clock::now();
  return t;
}

// A token with 30 seconds or less to live counts as stale, which leaves time for the request to
// arrive before it expires.
bool tokenFresh(const Tokens& t) {
  return !t.access.empty() && t.expiresAt - std::chrono::system_clock::now() > std::chrono::seconds(30);
}

}  // namespace

void markProcessStart() {
  (void)startSteady();
  (void)startWall();
}

std::int64_t processStartSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(startWall().time_since_epoch()).count();
}

bool telemetryDisabled(const std::string& value) {
  std::string v = trimSpace(value);
  // The cast matters because tolower is undefined for negative char values. " OFF " ends up as
  // "off", while an unset variable gives an empty string and leaves reports on.
  for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "0" || v == "off" || v == "false";
}

bool telemetryOff() {
  return telemetryDisabled(envValue("QUARRO_TELEMETRY"));
}

bool validInstallId(const std::string& id) {
  // ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$
  using platform::foundation::HexCase;
  const auto uuid = platform::foundation::Uuid::parse(id);
  // Printing the parsed value back and comparing rejects upper case and any other spelling the
  // parser may accept. The top four bits of byte 6 must be 4, and byte 8 must lie in 0x80 to 0xBF,
  // which makes its first digit 8, 9, a or b.
  return uuid && uuid->uuidString(HexCase::lower) == id && uuid->bytes()[6] >> 4 == 4 &&
         (uuid->bytes()[8] & 0xC0) == 0x80;
}

std::string newUuidV4() {
  return platform::foundation::Uuid::random().uuidString(platform::foundation::HexCase::lower);
}

// An unreadable file and an invalid id give the same nullopt, so loadOrMintInstallId mints a new
// id in both cases.
std::optional<std::string> readInstallId(const std::string& path) {
  constexpr std::size_t idLimit = 1024;  // one UUID
  auto text = readFile(path, idLimit);
  if (!text) return std::nullopt;
  auto id = trimSpace(*text);
  if (!validInstallId(id)) return std::nullopt;
  return id;
}

// Writes the id to a temporary file and publishes it with link, which fails if the target exists.
// When two processes race, the first link wins and the other returns the winner's id, so both end
// up with the same one. The target never shows a half-written line.
std::optional<std::string> storeInstallId(const std::string& dir, const std::string& id) {
  if (!makeDirs(dir)) return std::nullopt;
  std::string target = dir + "/analytics-id";
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    tmp = fmt::format("{}/analytics-id.{}.tmp", dir, newUuidV4().substr(0, 8));
    // O_EXCL refuses a name already in use, and the loop then draws another, up to 16 times.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return std::nullopt;
  std::string line = id + "\n";
  // A short write counts as a failure, and so does an error reported only by close.
  bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  int rc;
  do {
    rc = ::link(tmp.c_str(), target.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    ::unlink(tmp.c_str());
    return id;
  }
  if (auto winner = readInstallId(target)) {
    ::unlink(tmp.c_str());
    return winner;
  }
  // No valid id could be read at the target, so rename replaces whatever is there in one step.
  if (::rename(tmp.c_str(), target.c_str()) == 0) return id;
  ::unlink(tmp.c_str());
  return std::nullopt;
}

// An id that cannot be stored is still returned, so the caller gets a valid one even without a
// usable directory.
std::string loadOrMintInstallId() {
  auto dir = quarroDir();
  if (!dir) return newUuidV4();
  if (auto id = readInstallId(*dir + "/analytics-id")) return *id;
  std::string minted = newUuidV4();
  if (auto stored = storeInstallId(*dir, minted)) return *stored;
  return minted;
}

std::string installId() {
  // The lock is held through the load so that two threads cannot mint different ids. The cache
  // also keeps an unsaved id the same for the rest of the process.
  std::lock_guard lock(installMutex);
  if (!cachedInstallId) cachedInstallId = loadOrMintInstallId();
  return *cachedInstallId;
}

// Only words from the tree reach the result, so arguments are not reported: `orgs new acme` gives
// "org create". `job` alone gives nullopt, as that node has no fallback.
std::optional<std::string> commandWords(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const auto& tree = commandTree();
  auto it = tree.find(words[0]);
  if (it == tree.end() || it->second.name.empty()) return std::nullopt;
  const auto& node = it->second;
  if (!node.subs) return node.name;
  if (words.size() < 2) {
    if (node.bare.empty()) return std::nullopt;
    return node.name + " " + node.bare;
  }
  auto sub = node.subs->find(words[1]);
  if (sub == node.subs->end()) {
    if (node.bare.empty()) return std::nullopt;
    return node.name + " " + node.bare;
  }
  if (sub->second.empty()) return std::nullopt;
  return node.name + " " + sub->second;
}

std::optional<CommandReport> beginCommandReport(const std::vector<std::string>& words) {
  if (telemetryOff()) return std::nullopt;
  auto name = commandWords(words);
  if (!name) return std::nullopt;
  CommandReport r{*name, Clock::now(), std::nullopt};
  if (auto t = loadTokens()) r.found = *t;
  return r;
}

// Tokens stored now take precedence, and if they are stale the result is empty without trying
// `found`. The earlier tokens serve only when none are stored any more and the command succeeded.
std::string reportToken(const std::optional<Tokens>& found, int exitCode) {
  if (auto now = loadTokens()) return tokenFresh(*now) ? now->access : std::string();
  if (exitCode == 0 && found && tokenFresh(*found)) return found->access;
  return {};
}

void sendCliCommand(const Context& ctx, const std::string& base, const std::string& token,
                    const std::string& command, int exitCode, std::chrono::milliseconds duration,
                    SysTime now) {
  // A plain json object sorts its keys, so params come out as command, duration_ms, exit_code.
  // Parsing that text into ordered_json keeps this order inside an event whose own keys stay in
  // insertion order.
  nlohmann::json params = {{"command", command}, {"exit_code", exitCode}, {"duration_ms", duration.count()}};
  nlohmann::ordered_json event;
  event["name"] = "cli_command";
  event["params"] = nlohmann::ordered_json::parse(jsonText(params));
  event["at_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  nlohmann::ordered_json body;
  body["events"] = nlohmann::ordered_json::array({event});
  platform::net::HttpRequest req;
  req.method = "POST";
  req.url = base + "/v1/events";
  req.body = jsonText(body);
  req.headers = {{"Authorization", "Bearer " + token},
                 {"Accept", "application/json"},
                 {"Content-Type", "application/json"}};
  setClientHeaders(req.headers);
  (void)httpSend(ctx, std::move(req));
}

void CommandReport::finish(int exitCode) const {
  Context ctx = Context::background().withTimeout(std::chrono::milliseconds(1500));
  auto token = reportToken(found, exitCode);
  if (token.empty()) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  sendCliCommand(ctx, apiBase(), token, command, exitCode, elapsed, std::chrono::system_clock::now());
}

}  // namespace quarro::cli
