// Probe of the WebDAV facade for manual checks and tests: one operation, its result as one JSON line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "FilesDomainConfigStore.hpp"
#include "QuarroDavClient.hpp"

namespace {

using nlohmann::json;
using quarro::bridge::FilesDomainConfig;
using quarro::bridge::QuarroDavClient;
using quarro::bridge::QuarroDavError;

// Turns a command line into one operation, runs it over a single WebDAV client and prints the
// outcome as JSON on standard output. main checks the options, the operation's name and its
// argument count before it loads the configuration, so run() can index the arguments unchecked.
// With --parallel, one thread per slot shares the same client and operation, and the slot number
// is the only thing that differs between them. A failed operation is still a result and exits with
// 0; 1 and 2 are kept for an unusable configuration and a usage error.
constexpr const char* kUsage =
    R"(usage: quarro_davprobe [--warm] [--parallel N] [--timeout S] CONFIG OP ARGS...

Runs one WebDAV operation through the facade against the host named in CONFIG, a domain
configuration file (JSON: host, port, displayName, pinnedServerCertDER, clientCertPEM, clientKeyPEM).

Operations:
  ls PATH DEPTH        list PATH (DEPTH 0: the item alone, else its children)
  stat PATH            list PATH alone
  get PATH OUT [--offset N] [--length N] [--stop-after N]
                       download into the local file OUT; --stop-after stops after N bytes
  put LOCALFILE PATH   upload a local file
  mkcol PATH           create a folder
  rm PATH              delete
  mv FROM TO           move, replacing TO
  changes SINCE WAIT   ask the change feed for changes after SINCE ("" for none), held up to WAIT s

Options:
  --warm         list "/" at depth 0 first on the same client, so the operation runs on a pooled connection
  --parallel N   run the operation N times at once over one client (get writes OUT, OUT.1, OUT.2, ...)
  --timeout S    the client's time-out in seconds instead of 30

Output: the last line is one JSON object,
  {"ok":true, ...}  with "entries" (name, isDirectory, size, mtimeUnix, etag), "bytes", or
                    "token", "containers", "complete", depending on the operation
  {"ok":false,"error":{"domain":...,"code":...,"description":...}}
  {"results":[...]} with --parallel.
Exits 0 whenever the operation ran, 1 when CONFIG cannot be used, 2 on a usage error.
)";

// The probe's own failures use this shape too, under the domain "probe", so a reader handles one
// error format. nlohmann turns a braced list of pairs that each begin with a string into an
// object.
json errorJson(const QuarroDavError& e) {
  return {{"ok", false}, {"error", {{"domain", e.domain}, {"code", e.code}, {"description", e.description}}}};
}

json entriesJson(const std::vector<quarro::bridge::QuarroDavEntry>& entries) {
  // Starting from an explicit array makes an empty listing print as [] and not as null.
  json list = json::array();
  for (const auto& e : entries) {
    list.push_back({{"name", e.name},
                    {"isDirectory", e.isDirectory},
                    {"size", e.size},
                    {"mtimeUnix", e.mtimeUnix},
                    {"etag", e.etag}});
  }
  return list;
}

// The three limits are filled for `get` alone. Left unset they mean from the first byte, to the
// end, and without stopping early.
struct Operation {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::uint64_t> offset, length, stopAfter;
};

// Digits only: stoull by itself would read "12x" as 12 and wrap "-1" round to a huge value. A
// number too large for 64 bits makes it throw, which also gives nullopt.
std::optional<std::uint64_t> number(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  try {
    return std::stoull(text);
  } catch (...) {
    return std::nullopt;
  }
}

// `slot` tells parallel runs apart so that their downloads go to different files.
json run(const QuarroDavClient& client, const Operation& op, int slot) {
  const auto& a = op.args;
  if (op.name == "ls" || op.name == "stat") {
    // `stat` is a listing at depth 0 and has no second argument, so a[1] is read for `ls` alone.
    const int depth = op.name == "stat" ? 0 : std::atoi(a[1].c_str());
    auto listed = client.listPath(a[0], depth);
    if (!listed) return errorJson(listed.error());
    return {{"ok", true}, {"entries", entriesJson(*listed)}};
  }
  if (op.name == "get") {
    // Slot 0 writes OUT itself and slot 2 writes OUT.2, so parallel downloads do not overwrite one
    // another.
    const std::string out = slot == 0 ? a[1] : a[1] + "." + std::to_string(slot);
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file) return errorJson({"probe", errno, "cannot open " + out});
    std::uint64_t bytes = 0;
    // The callback can only answer whether to go on, so this flag carries the reason for a local
    // failure out to the code below.
    bool writeFailed = false;
    auto got = client.getPath(a[0], op.offset.value_or(0), op.length.value_or(QuarroDavClient::kToEnd),
                              [&](const std::uint8_t* p, std::size_t n) {
                                // Trims the block that crosses the limit: with a limit of 10, 8
                                // bytes written and 5 arriving, n becomes 2. The count then
                                // reaches 10 and the callback returns false to stop the download.
                                if (op.stopAfter && bytes + n > *op.stopAfter) n = *op.stopAfter - bytes;
                                if (std::fwrite(p, 1, n, file) != n) writeFailed = true;
                                bytes += n;
                                return !writeFailed && !(op.stopAfter && bytes >= *op.stopAfter);
                              });
    std::fclose(file);
    // An error from the client is reported ahead of a failed local write.
    if (!got) return errorJson(got.error());
    if (writeFailed) return errorJson({"probe", 0, "cannot write " + out});
    return {{"ok", true}, {"bytes", bytes}};
  }
  if (op.name == "put") {
    std::uint64_t bytes = 0;
    // The command line gives the local file first, while the client takes the remote path first.
    // The callback keeps the latest count of bytes sent and returns true to continue.
    auto put = client.putPath(a[1], a[0], [&](std::uint64_t sent, std::uint64_t) {
      bytes = sent;
      return true;
    });
    if (!put) return errorJson(put.error());
    return {{"ok", true}, {"bytes", bytes}};
  }
  // Starts out as success and is replaced by the one operation that matches. An unknown name would
  // therefore look like success, which is why main rejects it beforehand.
  std::expected<void, QuarroDavError> done;
  if (op.name == "mkcol") done = client.mkcolPath(a[0]);
  if (op.name == "rm") done = client.deletePath(a[0]);
  if (op.name == "mv") done = client.movePath(a[0], a[1]);
  if (op.name == "changes") {
    auto changes = client.changesSince(a[0], std::atoi(a[1].c_str()));
    if (!changes) return errorJson(changes.error());
    return {{"ok", true},
            {"token", changes->token},
            {"containers", changes->containers},
            {"complete", changes->complete}};
  }
  if (!done) return errorJson(done.error());
  return {{"ok", true}};
}

// Paths from the command line need not be UTF-8; such bytes are replaced rather than aborting the dump.
std::string line(const json& j) {
  // An indent of -1 keeps the whole object on one line, as the usage text promises.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Writes to standard error, so standard output carries no stray text, and returns the exit code
// for main to pass on.
int usage(const std::string& problem) {
  std::cerr << "quarro_davprobe: " << problem << "\n\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool warm = false;
  int parallel = 1;
  std::optional<int> timeout;
  std::size_t i = 0;
  // Options are read up to the first argument without "--"; what follows belongs to CONFIG and the
  // operation.
  for (; i < args.size() && args[i].starts_with("--"); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (flag == "--warm") {
      warm = true;
    } else if ((flag == "--parallel" || flag == "--timeout") && i + 1 < args.size()) {
      // `flag` still refers to the option's own element after ++i moves on to its value. An option
      // that stands last, without a value, falls through to the unknown-option branch.
      const auto value = number(args[++i]);
      // The upper bound makes the cast to int below exact. timeout.emplace() runs only when
      // --timeout is the chosen branch, so --parallel leaves the time-out unset.
      if (!value || *value == 0 || *value > 1000) return usage(flag + " needs a number from 1 to 1000");
      (flag == "--parallel" ? parallel : timeout.emplace()) = static_cast<int>(*value);
    } else {
      return usage("unknown option " + flag);
    }
  }
  if (args.size() < i + 2) return usage("CONFIG and OP are required");
  const std::string configPath = args[i++];
  Operation op{args[i++], {}, {}, {}, {}};
  for (; i < args.size(); ++i) {
    // For `get` these may stand anywhere after the operation's name. For other operations the same
    // words count as plain arguments and go through the arity check.
    if ((args[i] == "--offset" || args[i] == "--length" || args[i] == "--stop-after") && op.name == "get" &&
        i + 1 < args.size()) {
      const auto value = number(args[i + 1]);
      if (!value) return usage(args[i] + " needs a number");
      (args[i] == "--offset" ? op.offset : args[i] == "--length" ? op.length : op.stopAfter) = *value;
      ++i;
    } else {
      op.args.push_back(args[i]);
    }
  }
  // Counts positional arguments only. run() relies on these numbers when it reads a[0] and a[1],
  // so a new operation needs an entry here.
  const std::pair<const char*, std::size_t> arity[] = {{"ls", 2},    {"stat", 1}, {"get", 2}, {"put", 2},
                                                       {"mkcol", 1}, {"rm", 1},   {"mv", 2},  {"changes", 2}};
  bool known = false;
  for (const auto& [name, count] : arity) {
    if (op.name == name) {
      known = true;
      if (op.args.size() != count) return usage(op.name + " takes " + std::to_string(count) + " arguments");
    }
  }
  if (!known) return usage("unknown operation " + op.name);

  const auto config = quarro::bridge::FilesDomainConfigStore::load(configPath);
  if (!config) {
    std::cout << line(errorJson({"probe", 0, "cannot read the domain configuration " + configPath})) << "\n";
    return 1;
  }
  // Checked before the cast to 16 bits, which would turn 65536 into port 0.
  if (config->port < 0 || config->port > 65535) {
    std::cout << line(errorJson({"probe", 0, "the configuration's port is out of range"})) << "\n";
    return 1;
  }
  auto made = QuarroDavClient::make(
      config->host, static_cast<std::uint16_t>(config->port), config->clientCertPEM, config->clientKeyPEM,
      config->pinnedServerCertPEM(), timeout.value_or(QuarroDavClient::kTimeoutSeconds));
  if (!made) {
    std::cout << line(errorJson(made.error())) << "\n";
    return 1;
  }
  // The first * opens the result, the second the pointer in it. `made` keeps ownership and
  // outlives the futures declared below.
  const QuarroDavClient& client = **made;
  if (warm) {
    // A failed warm-up is only reported on standard error, and the operation still runs.
    if (auto warmed = client.listPath("/", 0); !warmed) {
      std::cerr << "warm-up failed: " << warmed.error().description << "\n";
    }
  }
  if (parallel == 1) {
    std::cout << line(run(client, op, 0)) << "\n";
    return 0;
  }
  std::vector<std::future<json>> runs;
  for (int slot = 0; slot < parallel; ++slot) {
    // launch::async forces a thread per run; the default policy may defer the calls and run them
    // one after another inside get(). `slot` is captured by value because the loop goes on
    // changing it.
    runs.push_back(std::async(std::launch::async, [&, slot] { return run(client, op, slot); }));
  }
  json results = json::array();
  // get() waits for its run, so the results stand in slot order whichever finishes first.
  for (auto& r : runs) results.push_back(r.get());
  std::cout << line(json{{"results", results}}) << "\n";
  return 0;
}
