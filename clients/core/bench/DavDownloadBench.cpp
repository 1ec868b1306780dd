// WebDAV download against curl: starts Apache with mod_dav over mutual TLS, serves one large file and
// downloads it in turns with our client and with the curl binary (same client certificate, same pin),
// then prints the throughput and CPU time of each and their ratios.
#include <sys/resource.h>

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quarro/client/files/DavClient.hpp"
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"

namespace {

namespace fs = std::filesystem;
using quarro::client::files::DavClient;
using quarro::client::files::TDavConfig;
using Clock = std::chrono::steady_clock;

// One timed download. The rate divides by seconds, so it is only meaningful once the run has been
// timed: 512 MiB (536870912 bytes) in 0.5 s gives 1024 MiB/s.
struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
  std::uint64_t bytes = 0;
  double mibPerSecond() const { return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds; }
};

// Adds user and system time, whole seconds and microseconds apart: 1.6 s user and 0.7 s system
// become 1 + 1300000 / 1e6 = 2.3 s.
double cpuOf(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Times one download inside this process. RUSAGE_SELF covers all threads of the process, so work
// the client does on threads of its own is counted too.
Run runOurs(const quarro::testing::ApacheDavServer& apache) {
  TDavConfig config;
  config.host = "127.0.0.1";
  config.port = apache.port();
  config.clientCertPEM = apache.clientIdentity().certPem;
  config.clientKeyPEM = apache.clientIdentity().keyPem;
  config.pinnedServerCertPEM = apache.serverIdentity().certPem;
  Run run;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  {
    // The client lives only in this block, so setting it up and tearing it down fall inside the
    // timed span, as curl's process start and exit do in runCurl.
    DavClient client(config);
    const auto result =
        client.getRange("/big.bin", 0, DavClient::kToEnd, [&](const std::uint8_t*, std::size_t n) {
          // The data is counted and dropped, the counterpart of curl writing to /dev/null;
          // run.bytes is therefore what was really delivered.
          run.bytes += n;
          return true;
        });
    if (!result.succeeded()) {
      fmt::print(stderr, "quarro_dav_bench: our download failed: {} {}\n", result.status, result.message);
      std::exit(1);
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  run.cpuSeconds = cpuOf(after) - cpuOf(before);
  return run;
}

Run runCurl(const quarro::testing::ApacheDavServer& apache, const fs::path& dir, const std::string& pin,
            std::uint64_t size) {
  const std::string url = fmt::format("https://127.0.0.1:{}/big.bin", apache.port());
  const std::string cert = (dir / "client.crt").string();
  const std::string key = (dir / "client.key").string();
  namespace process = quarro::platform::process;
  // --insecure turns off curl's certificate chain and host name checks, but --pinnedpubkey still
  // refuses a server with another key. --fail turns an HTTP error into a non-zero exit, so an
  // error page is not timed as a download.
  process::LaunchOptions curl{
      .program = "curl",
      .arguments = {"--silent", "--show-error", "--fail", "--insecure", "--pinnedpubkey", pin, "--cert", cert,
                    "--key", key, "--output", "/dev/null", url},
      .standardInput = process::Stdio::null,
      .standardOutput = process::Stdio::inherit,
      .standardError = process::Stdio::inherit};
  // The children's CPU time counts those reaped, so its growth over the download is curl's.
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  auto child = process::Process::start(curl);
  // The wait must come before the second getrusage, since an unreaped child adds nothing to
  // RUSAGE_CHILDREN. A failed start hands its error on to status, so the one check below handles
  // both cases.
  const auto status = child ? child->wait() : std::unexpected(child.error());
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpuSeconds = cpuOf(after) - cpuOf(before);
  // curl's output is discarded uncounted, so the file size stands in for it; a failed download
  // exits below before this figure is used.
  run.bytes = size;
  if (!status || !status->success()) {
    fmt::print(stderr, "quarro_dav_bench: curl failed ({})\n",
               status ? fmt::format("status {}", status->number) : status.error().message);
    std::exit(1);
  }
  return run;
}

// Needs at least one run. Orders by wall time and takes the element at size / 2: the third of 5,
// or the slower of the middle two of 4. CPU time gets a median of its own, so the result may
// combine two different runs.
Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Run mid = runs[runs.size() / 2];
  std::vector<double> cpu;
  for (const Run& r : runs) cpu.push_back(r.cpuSeconds);
  std::sort(cpu.begin(), cpu.end());
  mid.cpuSeconds = cpu[cpu.size() / 2];
  return mid;
}

// Quotes text for JSON, escaping newlines, quotes and backslashes; PEM text spans several lines,
// which a JSON string may not do literally. Other control characters pass through unchanged, so it
// suits only text without them.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// Keeps Apache serving so that the two downloads can be timed from outside, e.g. by hyperfine; the
// configuration is written as quarro_davprobe reads it.
int serve(const quarro::testing::ApacheDavServer& apache, const fs::path& identityDir, const fs::path& out,
          const std::string& pin) {
  fs::create_directories(out);
  for (const char* name : {"client.crt", "client.key"}) {
    fs::copy_file(identityDir / name, out / name, fs::copy_options::overwrite_existing);
  }
  fs::permissions(out / "client.key", fs::perms::owner_read | fs::perms::owner_write);
  // main returns straight after serve and so skips its own cleanup; the temporary directory goes
  // here, once both files have been copied out of it.
  fs::remove_all(identityDir);
  // Doubled braces are fmt's escape for literal ones. The PEM fields have no quotes in the format
  // because jsonString adds them, while the base64 text needs no escaping.
  writeFile(
      out / "dav.json",
      fmt::format("{{\"host\":\"127.0.0.1\",\"port\":{},\"displayName\":\"bench\","
                  "\"pinnedServerCertDER\":\"{}\",\"clientCertPEM\":{},\"clientKeyPEM\":{}}}",
                  apache.port(), quarro::platform::foundation::base64Encode(apache.serverIdentity().certDer),
                  jsonString(apache.clientIdentity().certPem), jsonString(apache.clientIdentity().keyPem)));
  fmt::print("quarro_davprobe {} get /big.bin /dev/null\n", (out / "dav.json").string());
  fmt::print(
      "curl --silent --insecure --pinnedpubkey {} --cert {} --key {} --output /dev/null "
      "https://127.0.0.1:{}/big.bin\n",
      pin, (out / "client.crt").string(), (out / "client.key").string(), apache.port());
  // Output to a pipe is buffered, so without the flush a program waiting for the two commands
  // would not see them while this one waits for input.
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
  }
  return 0;
}

// The peak so far, in KiB on Linux. It never falls, so the difference of two readings is zero or
// more.
long maxResidentKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t sizeMiB = 512;
  int rounds = 5;
  std::string serveDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size-mib" && i + 1 < argc) {
      sizeMiB = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--rounds" && i + 1 < argc) {
      // At least one round, because median indexes into the runs.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--serve" && i + 1 < argc) {
      serveDir = argv[++i];
    } else {
      fmt::print(
          "usage: quarro_dav_bench [--size-mib N] [--rounds N] [--serve DIR]\n"
          "Downloads an N MiB file (512) from Apache over mutual TLS with our WebDAV client and with curl,\n"
          "in turns, N rounds (5), and prints the medians and the ratios ours/curl.\n"
          "--serve DIR: only serve the file, writing into DIR a domain configuration for quarro_davprobe\n"
          "and the client identity for curl, print both commands and wait until standard input ends.\n");
      return arg == "--help" ? 0 : 2;
    }
  }
  if (!quarro::testing::ApacheDavServer::available()) {
    fmt::print(stderr, "quarro_dav_bench: apache2 with mod_dav and mod_ssl is not installed\n");
    return 2;
  }
  quarro::testing::ApacheDavServer apache;
  if (auto started = apache.start(); !started) {
    fmt::print(stderr, "quarro_dav_bench: {}\n", started.error());
    return 1;
  }
  const std::uint64_t size = sizeMiB * 1024 * 1024;
  // resize_file works only on an existing file, so the entry is put there first.
  apache.put("big.bin");
  fs::resize_file(apache.documentRoot() / "big.bin", size);  // sparse: the page cache serves it

  char dirTemplate[] = "/tmp/quarro-dav-bench-XXXXXX";
  // mkdtemp overwrites the X's in place, hence the writable array, and creates the directory for
  // its owner only.
  const fs::path dir = ::mkdtemp(dirTemplate);
  writeFile(dir / "client.crt", apache.clientIdentity().certPem);
  writeFile(dir / "client.key", apache.clientIdentity().keyPem);
  fs::permissions(dir / "client.key", fs::perms::owner_read | fs::perms::owner_write);
  const std::string pin = apache.serverIdentity().curlPin();
  if (!serveDir.empty()) return serve(apache, dir, serveDir, pin);

  runOurs(apache);  // warms the page cache and Apache
  // Read after the warm-up download, so that one-time allocations belong to the baseline and the
  // growth shows what repeated downloads add.
  const long residentBefore = maxResidentKiB();
  std::vector<Run> ours, curl;
  for (int round = 0; round < rounds; ++round) {
    // The two alternate within each round, so a slow drift in the machine's load affects both
    // alike.
    curl.push_back(runCurl(apache, dir, pin, size));
    ours.push_back(runOurs(apache));
  }
  const long residentAfter = maxResidentKiB();
  fs::remove_all(dir);

  const Run o = median(ours);
  const Run c = median(curl);
  fmt::print("file: {} MiB from Apache over mutual TLS, {} rounds, medians\n", sizeMiB, rounds);
  fmt::print("curl:  {:8.1f} MiB/s  {:6.3f} s CPU\n", c.mibPerSecond(), c.cpuSeconds);
  fmt::print("ours:  {:8.1f} MiB/s  {:6.3f} s CPU\n", o.mibPerSecond(), o.cpuSeconds);
  // Both medians cover the same file size, so this is curl's time over ours: 0.40 s against 0.50 s
  // gives 0.80, short of the goal.
  fmt::print("throughput ours/curl: {:.2f} (goal at least 0.95)\n", o.mibPerSecond() / c.mibPerSecond());
  fmt::print("CPU ours/curl:        {:.2f} (goal at most 1.00)\n", o.cpuSeconds / c.cpuSeconds);
  fmt::print("peak resident growth over {} downloads: {} KiB\n", rounds, residentAfter - residentBefore);
  return 0;
}
