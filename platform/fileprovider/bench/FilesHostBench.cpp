// The shared folder's mount against curl on the same server: starts Apache with mod_dav over mutual TLS,
// mounts a domain of it through the real quarro-files-host, and times side by side the first read of a
// large file, the save of one (close returns once it is on the server) and `ls -la` of a large folder
// against curl's GET, PUT and PROPFIND with the same client certificate and pinned key. Also prints the
// host's resident memory, `git status` beside `rclone mount` of the same share, and what the server was
// asked through the mount for each step, from its access log. Needs root and FUSE, as the mount tests do.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "FilesDomainConfigStore.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/platform/foundation/Base64.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
namespace process = quarro::platform::process;
using quarro::platform::fileprovider::DomainLayout;
using quarro::platform::fileprovider::DomainRoots;
using quarro::platform::fileprovider::DomainService;
using Clock = std::chrono::steady_clock;

constexpr const char* kDomain = "ws-bench";
constexpr std::size_t kBlock = 1 << 20;

struct Options {
  std::uint64_t sizeMiB = 1024;
  int entries = 2000;
  int rounds = 1;
  int bigFolder = 0;  // entries of the folder whose listing's memory is measured; 0: not measured
};

void usage(std::FILE* to) {
  fmt::print(to,
             "usage: quarro_files_bench [--size-mib N] [--entries N] [--rounds N] [--big-folder N]\n"
             "Starts Apache with mod_dav over mutual TLS, mounts it through quarro-files-host and prints,\n"
             "beside curl on the same server (same client certificate, pinned key): the first read of an\n"
             "N MiB file (1024) against a GET, the save of one against a PUT, `ls -la` of a folder of N\n"
             "entries (2000) against a PROPFIND of depth 1, the host's resident memory, and the ratios with\n"
             "their goals. Each of N rounds (1) uses new files; the medians are printed. Then git status of\n"
             "a 5,000-file repository against the local disk (and `rclone mount` when rclone is installed),\n"
             "cp -r of 2,000 files of 4 KiB into the mount against curl's PUTs, grep -r over 10,000 files\n"
             "against curl's GETs, and with --big-folder N (say 1000000) the host's memory kept per entry\n"
             "after listing a folder of N entries, and its peak. Needs root and FUSE.\n");
}

std::optional<Options> parse(int argc, char** argv, bool& help) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      help = true;
      return std::nullopt;
    }
    if (!hasValue) return std::nullopt;
    const long long n = std::atoll(argv[++i]);
    if (n <= 0) return std::nullopt;
    if (arg == "--size-mib") {
      o.sizeMiB = static_cast<std::uint64_t>(n);
    } else if (arg == "--entries") {
      o.entries = static_cast<int>(std::min<long long>(n, 1'000'000));
    } else if (arg == "--rounds") {
      o.rounds = static_cast<int>(std::min<long long>(n, 100));
    } else if (arg == "--big-folder") {
      o.bigFolder = static_cast<int>(std::min<long long>(n, 10'000'000));
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// curl's --pinnedpubkey value for a certificate: the SHA-256 of its public key, in base64.
std::string pinnedPublicKey(const std::string& certPem) {
  BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(X509_get0_pubkey(cert), &der);
  unsigned char digest[32];
  unsigned int digestLength = 0;
  EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
  OPENSSL_free(der);
  X509_free(cert);
  return "sha256//" + quarro::platform::foundation::base64Encode(std::span(digest, digestLength));
}

void writeText(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The same megabyte of noise, `mib` times: what both sides send and read.
const std::string& block() {
  static const std::string bytes = [] {
    std::mt19937_64 gen(36);
    std::string b(kBlock, '\0');
    for (std::size_t i = 0; i < b.size(); i += 8) {
      const std::uint64_t v = gen();
      std::memcpy(b.data() + i, &v, 8);
    }
    return b;
  }();
  return bytes;
}

bool writeBlocks(const fs::path& path, std::uint64_t mib) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t i = 0; i < mib && out; ++i) out.write(block().data(), kBlock);
  return static_cast<bool>(out);
}

// Files put straight into the share are old enough for Apache to give them strong validators.
void ageOnServer(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with its output thrown away; the wall time it took, or nothing when it failed.
std::optional<double> timed(std::vector<std::string> args) {
  process::LaunchOptions options{args[0], {args.begin() + 1, args.end()}};
  options.standardInput = process::Stdio::null;
  options.standardOutput = process::Stdio::null;
  options.standardError = process::Stdio::inherit;
  const auto start = Clock::now();
  auto child = process::Process::start(options);
  if (!child) {
    fmt::print(stderr, "quarro_files_bench: {}\n", child.error().message);
    return std::nullopt;
  }
  const auto status = child->wait();
  const double seconds = secondsSince(start);
  if (!status || !status->success()) {
    fmt::print(stderr, "quarro_files_bench: {} failed ({})\n", args[0],
               status ? fmt::format("{} {}",
                                    status->reason == process::ExitStatus::Reason::exited ? "exit" : "signal",
                                    status->number)
                      : status.error().message);
    return std::nullopt;
  }
  return seconds;
}

class Curl {
 public:
  Curl(const quarro::testing::ApacheDavServer& apache, const fs::path& dir)
      : base_(fmt::format("https://127.0.0.1:{}/", apache.port())),
        pin_(pinnedPublicKey(apache.serverIdentity().certPem)),
        cert_((dir / "client.crt").string()),
        key_((dir / "client.key").string()) {
    writeText(cert_, apache.clientIdentity().certPem);
    writeText(key_, apache.clientIdentity().keyPem);
    fs::permissions(key_, fs::perms::owner_read | fs::perms::owner_write);
  }

  std::optional<double> get(const std::string& path) { return run({"--output", "/dev/null", base_ + path}); }
  std::optional<double> put(const fs::path& local, const std::string& path) {
    return run({"--output", "/dev/null", "--upload-file", local.string(), base_ + path});
  }
  std::optional<double> propfind(const std::string& path) {
    return run({"--output", "/dev/null", "--request", "PROPFIND", "--header", "Depth: 1", base_ + path});
  }
  // One process, one connection: each local file PUT to its path, or each path fetched.
  std::optional<double> putAll(const std::vector<std::pair<fs::path, std::string>>& files,
                               const fs::path& list) {
    std::ofstream out(list);
    for (const auto& [local, path] : files)
      out << fmt::format("upload-file = \"{}\"\nurl = \"{}{}\"\noutput = /dev/null\n", local.string(), base_,
                         path);
    out.close();
    return run({"--config", list.string()});
  }
  std::optional<double> getAll(const std::vector<std::string>& paths, const fs::path& list) {
    std::ofstream out(list);
    for (const auto& path : paths) out << fmt::format("url = \"{}{}\"\noutput = /dev/null\n", base_, path);
    out.close();
    return run({"--config", list.string()});
  }
  const std::string& base() const { return base_; }
  const std::string& cert() const { return cert_; }
  const std::string& key() const { return key_; }

 private:
  std::optional<double> run(std::vector<std::string> extra) {
    std::vector<std::string> args = {
        "curl", "--silent", "--show-error", "--fail", "--insecure", "--pinnedpubkey",
        pin_,   "--cert",   cert_,          "--key",  key_};
    args.insert(args.end(), extra.begin(), extra.end());
    return timed(std::move(args));
  }

  std::string base_;
  std::string pin_;
  std::string cert_;
  std::string key_;
};

// The host serving our domain: the process that holds the domain's lock file open.
std::optional<pid_t> hostPid(const fs::path& lockFile) {
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) == lockFile) return static_cast<pid_t>(std::stol(name));
    }
  }
  return std::nullopt;
}

// "VmRSS" or "VmHWM" (the peak) of a process, in MiB.
double memoryMiB(pid_t pid, const std::string& field) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1) / 1024.0;
  }
  return 0;
}

// Runs file operations on the mount under a generous limit; past it the mount's connection is aborted so
// the blocked call returns and the bench can report instead of hanging.
class Watchdog {
 public:
  Watchdog(fs::path mount, std::chrono::seconds limit) : mount_(std::move(mount)), limit_(limit) {
    struct stat st {};
    if (::stat(mount_.c_str(), &st) == 0) device_ = st.st_dev;
  }

  template <typename F>
  auto operator()(F f) -> decltype(f()) {
    std::atomic<bool> done = false;
    std::mutex m;
    std::condition_variable cv;
    std::thread guard([&] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, limit_, [&] { return done.load(); })) {
        fmt::print(stderr, "quarro_files_bench: an operation on the mount took over {} s; aborting it\n",
                   limit_.count());
        std::ofstream(fmt::format("/sys/fs/fuse/connections/{}/abort", device_)) << "1";
        timedOut = true;
      }
    });
    auto result = f();
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_all();
    guard.join();
    return result;
  }

  bool timedOut = false;

 private:
  fs::path mount_;
  std::chrono::seconds limit_;
  dev_t device_ = 0;
};

// `rclone mount` of the same share beside ours, when rclone is installed: the same client certificate,
// rclone's default caching and its cache of writes. The server's certificate names no address and rclone
// pins none, so it is not checked: this is loopback, to a server the bench started.
class RcloneMount {
 public:
  static std::optional<RcloneMount> start(const Curl& curl, const fs::path& dir) {
    if (!fs::exists("/usr/bin/rclone")) return std::nullopt;
    const fs::path at = dir / "rclone-mount";
    fs::create_directories(at);
    writeText(dir / "rclone.conf", "");
    process::LaunchOptions options{
        "/usr/bin/rclone",
        {"mount", ":webdav,url='" + curl.base() + "':", at.string(), "--config",
         (dir / "rclone.conf").string(), "--cache-dir", (dir / "rclone-cache").string(),
         "--no-check-certificate", "--client-cert", curl.cert(), "--client-key", curl.key(),
         "--vfs-cache-mode", "writes"}};
    options.standardInput = options.standardOutput = process::Stdio::null;
    options.standardError = process::Stdio::inherit;
    auto child = process::Process::start(options);
    if (!child) {
      fmt::print(stderr, "quarro_files_bench: rclone mount: {}\n", child.error().message);
      return std::nullopt;
    }
    // rclone says nothing when its mount is up: the folder becomes a mount point.
    const auto limit = Clock::now() + std::chrono::seconds(30);
    while (!mounted(at) && child->isRunning() && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!mounted(at)) {
      fmt::print(stderr, "quarro_files_bench: rclone mount did not come up; no rclone figures\n");
      (void)child->terminate(std::chrono::seconds(5));
      return std::nullopt;
    }
    return RcloneMount(std::move(*child), at);
  }

  RcloneMount(RcloneMount&&) = default;
  ~RcloneMount() {
    if (at_.empty()) return;
    ::umount2(at_.c_str(), MNT_DETACH);
    (void)child_.terminate(std::chrono::seconds(5));
  }
  const fs::path& path() const { return at_; }

 private:
  RcloneMount(process::Process child, fs::path at) : child_(std::move(child)), at_(std::move(at)) {}
  static bool mounted(const fs::path& folder) {
    struct stat self {
    }, parent{};
    return ::stat(folder.c_str(), &self) == 0 && ::stat(folder.parent_path().c_str(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
  }

  process::Process child_;
  fs::path at_;
};

// What the server was asked while a step ran, counted by method from its access log ("PUT 2000, ...").
class RequestCount {
 public:
  explicit RequestCount(const quarro::testing::ApacheDavServer& apache)
      : apache_(apache), from_(apache.accessLog().size()) {}
  std::string text() const {
    std::map<std::string, int> byMethod;
    const auto lines = apache_.accessLog();
    for (std::size_t i = from_; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      const auto status = line.find('|', line.find('|', line.find('|') + 1) + 1);
      const std::string code = status == std::string::npos ? "" : line.substr(status + 1, 3);
      ++byMethod[line.substr(0, line.find(' ')) + " " + code];
    }
    std::string out;
    for (const auto& [what, n] : byMethod) out += fmt::format("{}{} {}", out.empty() ? "" : ", ", what, n);
    return out.empty() ? "none" : out;
  }

 private:
  const quarro::testing::ApacheDavServer& apache_;
  std::size_t from_;
};

// Reads a whole file as a program would; the seconds it took, or nothing when it failed or came up short.
std::optional<double> readThrough(const fs::path& path, std::uint64_t expected) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    fmt::print(stderr, "quarro_files_bench: open {}: {}\n", path.string(), std::strerror(errno));
    return std::nullopt;
  }
  std::vector<char> buffer(kBlock);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      fmt::print(stderr, "quarro_files_bench: read {}: {}\n", path.string(), std::strerror(errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  const double seconds = secondsSince(start);
  if (total != expected) {
    fmt::print(stderr, "quarro_files_bench: read {} bytes of {} from {}\n", total, expected, path.string());
    return std::nullopt;
  }
  return seconds;
}

// Writes a whole file as a program would; the seconds until close returned, or nothing when anything failed.
std::optional<double> saveThrough(const fs::path& path, std::uint64_t mib) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    fmt::print(stderr, "quarro_files_bench: create {}: {}\n", path.string(), std::strerror(errno));
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < mib; ++i) {
    for (std::size_t at = 0; at < kBlock;) {
      const ssize_t n = ::write(fd, block().data() + at, kBlock - at);
      if (n <= 0) {
        fmt::print(stderr, "quarro_files_bench: write {}: {}\n", path.string(), std::strerror(errno));
        ::close(fd);
        return std::nullopt;
      }
      at += static_cast<std::size_t>(n);
    }
  }
  if (::close(fd) != 0) {
    fmt::print(stderr, "quarro_files_bench: close {}: {}\n", path.string(), std::strerror(errno));
    return std::nullopt;
  }
  return secondsSince(start);
}

// Whether the server's copy holds exactly the blocks that were saved.
bool sameAsSaved(const fs::path& path, std::uint64_t mib) {
  std::ifstream in(path, std::ios::binary);
  std::string buffer(kBlock, '\0');
  for (std::uint64_t i = 0; i < mib; ++i) {
    if (!in.read(buffer.data(), static_cast<std::streamsize>(kBlock)) || buffer != block()) return false;
  }
  return in.peek() == std::char_traits<char>::eof();
}

// Writes what is dirty to the disk, then empties the kernel's page cache (the bench runs as root).
void dropPageCache() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Row {
  std::string what;
  std::vector<double> mount;  // each round's MiB/s, or seconds for the listing
  std::vector<double> curl;
  bool higherIsBetter;
  double goal;  // the ratio mount/curl (throughput) or mount/curl (time) it should reach
};

// The median of each round's own ratio: the two sides of a round ran under the same load, the rounds
// did not, so a ratio of medians taken from different rounds says more about the machine than the mount.
double pairedRatio(const Row& r) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < r.mount.size() && i < r.curl.size(); ++i)
    ratios.push_back(r.mount[i] / r.curl[i]);
  return median(ratios);
}

void printRows(const std::vector<Row>& rows, const std::string& against = "curl") {
  fmt::print("{:<30} {:>14} {:>14} {:>8}   {}\n", "", "mount", against, "ratio", "goal");
  for (const Row& r : rows) {
    const double ratio = pairedRatio(r);
    const bool met = r.higherIsBetter ? ratio >= r.goal : ratio <= r.goal;
    const std::string unit = r.higherIsBetter ? " MiB/s" : " s";
    const int digits = r.higherIsBetter ? 1 : 3;
    fmt::print("{:<30} {:>14} {:>14} {:>8.2f}   {} {:.2f} ({})\n", r.what,
               fmt::format("{:.{}f}{}", median(r.mount), digits, unit),
               fmt::format("{:.{}f}{}", median(r.curl), digits, unit), ratio,
               r.higherIsBetter ? ">=" : "<=", r.goal, met ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  const auto options = parse(argc, argv, help);
  if (help) {
    usage(stdout);
    return 0;
  }
  if (!options) {
    usage(stderr);
    return 2;
  }
  if (::geteuid() != 0) {
    fmt::print(stderr, "quarro_files_bench: needs root, to mount with FUSE as the mount tests do\n");
    return 1;
  }
  if (auto fuse = DomainService::fuseAvailable(); !fuse) {
    fmt::print(stderr, "quarro_files_bench: cannot mount: {}\n", fuse.error());
    return 1;
  }
  if (!quarro::testing::ApacheDavServer::available()) {
    fmt::print(stderr, "quarro_files_bench: apache2 with mod_dav and mod_ssl is not installed\n");
    return 1;
  }
  if (auto curl = timed({"curl", "--version"}); !curl) {
    fmt::print(stderr, "quarro_files_bench: curl is not installed\n");
    return 1;
  }

  const std::uint64_t size = options->sizeMiB * kBlock;
  quarro::testing::TempDir dir("quarro-files-bench");
  quarro::testing::ApacheDavServer apache;
  if (auto started = apache.start(); !started) {
    fmt::print(stderr, "quarro_files_bench: {}\n", started.error());
    return 1;
  }
  const fs::path share = apache.documentRoot();
  Curl curl(apache, dir.path());

  // What the server holds before the mount: a file to read per round and the large folder.
  fmt::print("quarro_files_bench: preparing {} MiB file(s) and a folder of {} entries...\n", options->sizeMiB,
             options->entries);
  std::fflush(stdout);
  for (int r = 0; r < options->rounds; ++r) {
    const fs::path file = share / fmt::format("read-{}.bin", r);
    if (!writeBlocks(file, options->sizeMiB)) {
      fmt::print(stderr, "quarro_files_bench: cannot write {}\n", file.string());
      return 1;
    }
    ageOnServer(file);
  }
  for (int r = 0; r < options->rounds; ++r) {
    const fs::path folder = share / fmt::format("many-{}", r);
    fs::create_directories(folder);
    for (int i = 0; i < options->entries; ++i) {
      const fs::path file = folder / fmt::format("entry-{:05}.txt", i);
      writeText(file, fmt::format("entry {}\n", i));
      ageOnServer(file);
    }
  }
  // A repository of small files in folders, committed, on the server and on the local disk.
  constexpr int kRepositoryFiles = 5000;
  const fs::path localRepository = dir.path() / "local-repository";
  // rclone's side has a copy of its own: each mount's git status rewrites the index with its own file times,
  // which would make the other's next run look at every file again.
  for (const fs::path& repository : {share / "repository", share / "repository-rclone", localRepository}) {
    for (int i = 0; i < 50; ++i) fs::create_directories(repository / fmt::format("src/d{:02}", i));
    for (int i = 0; i < kRepositoryFiles; ++i)
      writeText(repository / fmt::format("src/d{:02}/file-{:04}.c", i % 50, i),
                fmt::format("int f{}();\n", i));
    const std::string at = repository.string();
    if (!timed({"git", "-C", at, "init", "-q"}) || !timed({"git", "-C", at, "add", "."}) ||
        !timed({"git", "-C", at, "-c", "user.name=bench", "-c", "user.email=bench@localhost", "commit", "-qm",
                "files"})) {
      fmt::print(stderr, "quarro_files_bench: git cannot make the repository\n");
      return 1;
    }
  }
  // The server writes in the repository as its own user.
  if (!timed({"chown", "-R", "--reference=" + share.string(), (share / "repository").string(),
              (share / "repository-rclone").string()})) {
    fmt::print(stderr, "quarro_files_bench: cannot hand the repository to the server's user\n");
    return 1;
  }
  // Many small files: 10,000 on the server in 100 folders for grep -r, 2,000 of 4 KiB here in 20 for cp -r.
  constexpr int kGrepFiles = 10'000;
  constexpr int kCopyFiles = 2'000;
  std::vector<std::string> grepPaths;
  for (int i = 0; i < kGrepFiles; ++i) {
    const std::string path = fmt::format("small-read/d{:02}/note-{:05}.txt", i % 100, i);
    fs::create_directories((share / path).parent_path());
    writeText(share / path, fmt::format("note {}: nothing to find here\n", i));
    ageOnServer(share / path);
    grepPaths.push_back(path);
  }
  std::vector<std::pair<fs::path, std::string>> copyFiles;
  const fs::path copyFrom = dir.path() / "small-write";
  for (int i = 0; i < kCopyFiles; ++i) {
    const std::string path = fmt::format("d{:02}/page-{:04}.bin", i % 20, i);
    fs::create_directories((copyFrom / path).parent_path());
    writeText(copyFrom / path, std::string(4096, static_cast<char>('a' + i % 26)));
    copyFiles.emplace_back(copyFrom / path, "curl-small-write/" + path);
  }
  for (int i = 0; i < 20; ++i) fs::create_directories(share / fmt::format("curl-small-write/d{:02}", i));
  if (options->bigFolder > 0) {
    fmt::print("quarro_files_bench: preparing a folder of {} entries...\n", options->bigFolder);
    std::fflush(stdout);
    fs::create_directories(share / "big-folder");
    for (int i = 0; i < options->bigFolder; ++i)
      std::ofstream(share / "big-folder" / fmt::format("sample-{:07}.bin", i));
  }
  if (!timed({"chown", "-R", "--reference=" + share.string(), (share / "curl-small-write").string()})) {
    fmt::print(stderr, "quarro_files_bench: cannot hand the folder to the server's user\n");
    return 1;
  }
  const fs::path upload = dir.path() / "upload.bin";
  if (!writeBlocks(upload, options->sizeMiB)) {
    fmt::print(stderr, "quarro_files_bench: cannot write {}\n", upload.string());
    return 1;
  }
  ::sync();

  // The domain as the app sets it up: its configuration file, then the manager starts the host.
  DomainRoots roots;
  roots.home = dir.path() / "home";
  roots.dataRoot = dir.path() / "data" / "quarro" / "files";
  roots.cacheRoot = dir.path() / "cache" / "quarro" / "files";
  roots.runtimeRoot = dir.path() / "run" / "quarro-files";
  const quarro::bridge::FilesDomainConfig config{"127.0.0.1",
                                                 apache.port(),
                                                 "Bench",
                                                 apache.serverIdentity().certDer,
                                                 apache.clientIdentity().certPem,
                                                 apache.clientIdentity().keyPem};
  if (!quarro::bridge::FilesDomainConfigStore::save(
          config, quarro::bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, kDomain))) {
    fmt::print(stderr, "quarro_files_bench: cannot write the domain configuration\n");
    return 1;
  }
  DomainService service(DomainService::Settings{QUARRO_FILES_HOST, roots, {}});
  if (auto added = service.addDomain({kDomain, "Bench"}); !added) {
    fmt::print(stderr, "quarro_files_bench: the host did not mount: {}\n", added.error().message);
    return 1;
  }
  const auto url = service.userVisibleUrl(kDomain);
  if (!url) {
    fmt::print(stderr, "quarro_files_bench: no mount: {}\n", url.error().message);
    (void)service.removeDomain(kDomain);
    return 1;
  }
  const fs::path mount = *url;
  const auto pid = hostPid(DomainLayout(roots, kDomain).lockFile());
  const double rssAtStart = pid ? memoryMiB(*pid, "VmRSS") : 0;
  Watchdog onMount(mount, std::chrono::seconds(900 + options->sizeMiB));

  std::vector<double> readMount, readCurl, saveMount, saveCurl, lsMount, lsCurl;
  std::vector<std::pair<std::string, std::string>> requests;  // what each step asked of the server
  bool failed = false;
  for (int r = 0; r < options->rounds && !failed; ++r) {
    // Each round starts from the same memory: a round leaves about 5 GiB of new page cache behind, and
    // the later rounds would otherwise be measured while the kernel reclaims what the earlier ones left.
    dropPageCache();
    // Reads: curl first, so both find the server's copy in its page cache; the second curl is compared.
    const std::string readName = fmt::format("read-{}.bin", r);
    const auto warm = curl.get(readName);
    const auto mounted = onMount([&] { return readThrough(mount / readName, size); });
    const auto fetched = curl.get(readName);
    if (!warm || !mounted || !fetched) {
      failed = true;
      break;
    }
    readMount.push_back(static_cast<double>(options->sizeMiB) / *mounted);
    readCurl.push_back(static_cast<double>(options->sizeMiB) / *fetched);
    const double peakAfterRead = pid ? memoryMiB(*pid, "VmHWM") : 0;

    // Saves: each side writes a new file; the server's copy is checked whole.
    ::sync();
    const auto put = curl.put(upload, fmt::format("curl-{}.bin", r));
    ::sync();
    const std::string saveName = fmt::format("saved-{}.bin", r);
    const auto saved = onMount([&] { return saveThrough(mount / saveName, options->sizeMiB); });
    std::error_code ec;
    const auto onServer = fs::file_size(share / saveName, ec);
    if (!put || !saved || ec || onServer != size || !sameAsSaved(share / saveName, options->sizeMiB)) {
      if (saved) fmt::print(stderr, "quarro_files_bench: the server's copy of the save differs from it\n");
      failed = true;
      break;
    }
    saveMount.push_back(static_cast<double>(options->sizeMiB) / *saved);
    saveCurl.push_back(static_cast<double>(options->sizeMiB) / *put);
    ::sync();

    // Listings: the folder's first `ls -la` through the mount, between two PROPFINDs.
    const std::string folder = fmt::format("many-{}", r);
    const auto warmList = curl.propfind(folder + "/");
    const RequestCount listRequests(apache);
    const auto listed = onMount([&] { return timed({"ls", "-la", (mount / folder).string()}); });
    requests.emplace_back(fmt::format("ls -la, round {}", r + 1), listRequests.text());
    const auto found = curl.propfind(folder + "/");
    if (!warmList || !listed || !found) {
      failed = true;
      break;
    }
    lsMount.push_back(*listed);
    lsCurl.push_back(*found);
    // Each round on its own, so a spread that the medians hide shows.
    fmt::print(stderr,
               "round {}: read {:.0f}/{:.0f} MiB/s ({:.2f}x), save {:.0f}/{:.0f} MiB/s ({:.2f}x), ls -la "
               "{:.3f}/{:.3f} s ({:.2f}x); host peak {:.1f} MiB after the read, {:.1f} MiB after all\n",
               r + 1, readMount.back(), readCurl.back(), readMount.back() / readCurl.back(), saveMount.back(),
               saveCurl.back(), saveMount.back() / saveCurl.back(), lsMount.back(), lsCurl.back(),
               lsMount.back() / lsCurl.back(), peakAfterRead, pid ? memoryMiB(*pid, "VmHWM") : 0);
  }
  // git status: the first run through the mount lists every folder and refreshes the index (the server's
  // files have other inodes); the runs after it are what a user waits for each time.
  // The same on `rclone mount` of the same share, each of its runs beside one of ours.
  std::vector<double> gitMount, gitLocal, gitMountBesideRclone, gitRclone;
  if (!failed) {
    const std::string mounted = (mount / "repository").string();
    const std::string local = localRepository.string();
    const bool first = onMount([&] { return timed({"git", "-C", mounted, "status", "-s"}); }).has_value();
    failed = !first || !timed({"git", "-C", local, "status", "-s"});
    for (int r = 0; r < 5 && !failed; ++r) {
      const auto onMountTime = onMount([&] { return timed({"git", "-C", mounted, "status", "-s"}); });
      const auto onDisk = timed({"git", "-C", local, "status", "-s"});
      if (!onMountTime || !onDisk) {
        failed = true;
        break;
      }
      gitMount.push_back(*onMountTime);
      gitLocal.push_back(*onDisk);
    }
  }
  if (!failed) {
    if (auto rclone = RcloneMount::start(curl, dir.path())) {
      const std::string mounted = (mount / "repository").string();
      const std::string theirs = (rclone->path() / "repository-rclone").string();
      Watchdog onRclone(rclone->path(), std::chrono::seconds(900));
      bool rcloneFailed = !onRclone([&] { return timed({"git", "-C", theirs, "status", "-s"}); });
      for (int r = 0; r < 5 && !rcloneFailed; ++r) {
        const auto onMountTime = onMount([&] { return timed({"git", "-C", mounted, "status", "-s"}); });
        const auto onTheirs = onRclone([&] { return timed({"git", "-C", theirs, "status", "-s"}); });
        if (!onMountTime || !onTheirs) {
          rcloneFailed = true;
          break;
        }
        gitMountBesideRclone.push_back(*onMountTime);
        gitRclone.push_back(*onTheirs);
      }
      if (rcloneFailed) {
        fmt::print(stderr, "quarro_files_bench: git status on rclone mount failed; no rclone figures\n");
        gitMountBesideRclone.clear();
        gitRclone.clear();
      }
    }
  }
  // Many small files: cp -r into the mount against curl's PUTs of the same files on one connection, and
  // grep -r through the mount (every file read for the first time) against curl's GETs of them.
  std::vector<double> cpMount, cpCurl, grepMount, grepCurl;
  if (!failed) {
    const RequestCount copyRequests(apache);
    const auto copied = onMount([&] {
      return timed({"cp", "-r", copyFrom.string(), (mount / "small-write").string()});
    });
    requests.emplace_back(fmt::format("cp -r of {} files", kCopyFiles), copyRequests.text());
    const auto put = curl.putAll(copyFiles, dir.path() / "put.curl");
    const RequestCount grepRequests(apache);
    const auto grepped = onMount([&] {
      return timed({"sh", "-c",
                    "grep -r -c needle " + (mount / "small-read").string() + " > /dev/null; test $? -le 1"});
    });
    requests.emplace_back(fmt::format("grep -r over {} files", kGrepFiles), grepRequests.text());
    const auto got = curl.getAll(grepPaths, dir.path() / "get.curl");
    if (!copied || !put || !grepped || !got) {
      failed = true;
    } else {
      cpMount.push_back(*copied);
      cpCurl.push_back(*put);
      grepMount.push_back(*grepped);
      grepCurl.push_back(*got);
    }
  }
  // A folder of many entries: what the host keeps of it once listed, and its peak while listing.
  double keptPerEntry = 0, peakPerEntry = 0, bigListSeconds = 0;
  if (!failed && options->bigFolder > 0 && pid) {
    const double before = memoryMiB(*pid, "VmRSS");
    const double peakBefore = memoryMiB(*pid, "VmHWM");
    const auto listed = onMount([&] { return timed({"ls", "-f", (mount / "big-folder").string()}); });
    if (!listed) {
      failed = true;
    } else {
      bigListSeconds = *listed;
      const double n = options->bigFolder;
      keptPerEntry = (memoryMiB(*pid, "VmRSS") - before) * 1048576.0 / n;
      peakPerEntry = (std::max(memoryMiB(*pid, "VmHWM"), peakBefore) - before) * 1048576.0 / n;
    }
  }
  const double rssPeak = pid ? memoryMiB(*pid, "VmHWM") : 0;
  if (auto removed = service.removeDomain(kDomain); !removed) {
    fmt::print(stderr, "quarro_files_bench: removing the domain: {}\n", removed.error().message);
    ::umount2(mount.c_str(), MNT_DETACH);
  }
  if (failed || onMount.timedOut) {
    fmt::print(stderr, "quarro_files_bench: a measurement failed; no figures\n");
    return 1;
  }

  fmt::print(
      "\n{} MiB files, a folder of {} entries, {} round(s), medians (the ratio: of each round's own); "
      "Apache on 127.0.0.1:{}\n",
      options->sizeMiB, options->entries, options->rounds, apache.port());
  printRows({
      {fmt::format("first read of {} MiB", options->sizeMiB), readMount, readCurl, true, 0.9},
      {fmt::format("save of {} MiB", options->sizeMiB), saveMount, saveCurl, true, 0.8},
      {fmt::format("ls -la of {} entries", options->entries), lsMount, lsCurl, false, 2.0},
      {fmt::format("git status of {} files, against the local disk", kRepositoryFiles), gitMount, gitLocal,
       false, 10.0},
      {fmt::format("cp -r of {} files of 4 KiB", kCopyFiles), cpMount, cpCurl, false, 2.0},
      {fmt::format("grep -r over {} files", kGrepFiles), grepMount, grepCurl, false, 2.0},
  });
  if (!gitRclone.empty()) {
    printRows({{fmt::format("git status of {} files, against rclone mount", kRepositoryFiles),
                gitMountBesideRclone, gitRclone, false, 0.5}},
              "rclone mount");
  } else {
    fmt::print("git status against rclone mount: not measured (rclone missing or its mount failed)\n");
  }
  fmt::print("requests the server was asked through the mount:\n");
  for (const auto& [step, counted] : requests) fmt::print("  {}: {}\n", step, counted);
  if (options->bigFolder > 0) {
    fmt::print(
        "a folder of {} entries: listed in {:.1f} s; the host keeps {:.0f} bytes an entry (goal <= 400), "
        "peak {:.0f} bytes an entry ({:.2f}x what it keeps, goal <= 1.5)\n",
        options->bigFolder, bigListSeconds, keptPerEntry, peakPerEntry,
        keptPerEntry > 0 ? peakPerEntry / keptPerEntry : 0.0);
  }
  if (pid) {
    fmt::print("host resident memory: {:.1f} MiB after mounting, peak {:.1f} MiB\n", rssAtStart, rssPeak);
  } else {
    fmt::print("host resident memory: the host's process was not found\n");
  }
  return 0;
}
