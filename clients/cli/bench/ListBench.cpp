// Wall time of `quarro list` against a loopback fake orchestrator over TLS holding N workspaces, next to one
// curl that fetches the same N + 1 URLs (the listing, then each workspace's runtime) over one connection:
// the tool's whole run (start, sign-in file, the requests one after the other, table, exit) should stay
// within 1.5 times what the bare requests cost, with one TLS handshake in all.
//
//   quarro_cli_bench [--rounds N] [--workspaces N]
//
// Rounds alternate between the two; the medians, their ratio and each run's handshakes are printed. Run it
// on a quiet machine.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "quarro/platform/process/Run.hpp"
#include "quarro/testing/FakeHttpServer.hpp"
#include "quarro/testing/FakeOrchestrator.hpp"

namespace {

namespace fs = std::filesystem;
namespace process = quarro::platform::process;
using Clock = std::chrono::steady_clock;

constexpr const char* accessToken = "bench-access";

std::string utcIn(std::chrono::seconds from) {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + from);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Runs the program to its end and answers its wall time in milliseconds, or a negative number on failure.
double timedRun(const process::LaunchOptions& options) {
  auto start = Clock::now();
  auto done = process::run(options);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!done || !done->status.success()) {
    std::fprintf(stderr, "%s failed: %s\n", options.program.c_str(),
                 done ? done->standardError.c_str() : done.error().message.c_str());
    return -1;
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  int workspaces = 200;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--workspaces" && i + 1 < argc) {
      workspaces = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: quarro_cli_bench [--rounds N] [--workspaces N]\n"
          "The wall time of `quarro list` against a loopback fake orchestrator over TLS holding N\n"
          "workspaces (200) next to one curl of the same N + 1 URLs over one connection, N rounds\n"
          "each (21): medians, their ratio and the TLS handshakes of each run.\n");
      return 0;
    } else {
      std::fprintf(stderr, "quarro_cli_bench: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    }
  }

  char pattern[] = "/tmp/quarro-cli-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  const fs::path home = root / "home";
  fs::create_directories(home / ".quarro" / "cli");
  {
    nlohmann::ordered_json creds = {{"access", accessToken},
                                    {"refresh", "bench-refresh"},
                                    {"id", ""},
                                    {"expires_at", utcIn(std::chrono::hours(1))},
                                    {"subject", "bench"},
                                    {"email", "bench@example.com"}};
    std::ofstream(home / ".quarro" / "cli" / "credentials.json") << creds.dump();
    ::chmod((home / ".quarro" / "cli" / "credentials.json").c_str(), 0600);
  }

  auto certs = quarro::testing::TestCertificates::make(root.string(), {"localhost"}, {"127.0.0.1"});
  quarro::testing::FakeOrchestrator::Options fakeOptions;
  fakeOptions.tls = true;
  fakeOptions.certificates = certs;
  quarro::testing::FakeOrchestrator orchestrator(fakeOptions);
  orchestrator.requireToken(accessToken);
  for (int i = 0; i < workspaces; ++i) {
    orchestrator.addWorkstation(nlohmann::json{
        {"id", "ws-" + std::to_string(i)},
        {"name", "Workspace " + std::to_string(i)},
        {"status", "running"},
        {"size_id", "48x64"},
        {"region", "us-east-1"}}.dump());
  }
  orchestrator.start();
  const std::string base = orchestrator.baseUrl();

  process::LaunchOptions tool;
  tool.program = (fs::read_symlink("/proc/self/exe").parent_path() / "quarro").string();
  tool.arguments = {"list"};
  tool.setEnvironment = {{"HOME", home.string()},
                         {"QUARRO_API", base},
                         {"QUARRO_TELEMETRY", "0"},
                         {"SSL_CERT_FILE", certs.caPemFile}};
  tool.standardInput = process::Stdio::null;

  process::LaunchOptions curl;
  curl.program = "curl";
  curl.arguments = {"--silent",
                    "--show-error",
                    "--fail",
                    "--cacert",
                    certs.caPemFile,
                    "--header",
                    std::string("Authorization: Bearer ") + accessToken,
                    "--header",
                    "Accept: application/json",
                    base + "/v1/workstations"};
  // Several URLs on one command line share curl's connection.
  for (int i = 0; i < workspaces; ++i)
    curl.arguments.push_back(base + "/v1/workstations/ws-" + std::to_string(i));
  curl.standardInput = process::Stdio::null;

  auto handshakes = [&] { return orchestrator.server().tlsHandshakes(); };
  std::vector<double> toolMs, curlMs;
  std::uint64_t toolShakesMax = 0, curlShakesMax = 0;
  for (int i = 0; i < rounds + 2; ++i) {
    auto before = handshakes();
    double t = timedRun(tool);
    auto between = handshakes();
    double c = timedRun(curl);
    if (t < 0 || c < 0) return 1;
    if (i < 2) continue;  // warm the page cache and the fake first
    toolMs.push_back(t);
    curlMs.push_back(c);
    toolShakesMax = std::max(toolShakesMax, between - before);
    curlShakesMax = std::max(curlShakesMax, handshakes() - between);
  }
  orchestrator.stop();
  std::error_code ec;
  fs::remove_all(root, ec);

  const double t = median(toolMs), c = median(curlMs);
  std::printf("workspaces       %8d  (%d requests a run)\n", workspaces, workspaces + 1);
  std::printf("quarro list      %8.2f ms (median of %d), at most %llu TLS handshakes a run\n", t, rounds,
              static_cast<unsigned long long>(toolShakesMax));
  std::printf("curl, same URLs  %8.2f ms (median of %d), at most %llu TLS handshakes a run\n", c, rounds,
              static_cast<unsigned long long>(curlShakesMax));
  std::printf("ratio            %8.2f  (goal: at most 1.50, one handshake)\n", t / c);
  return 0;
}
