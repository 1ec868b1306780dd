// Helpers of the shared folder's bench: the curl side, the `rclone mount` side, a watchdog for the host,
// the server's request count, timed reads and saves through the mount, and the printed table.
#pragma once

#include <fcntl.h>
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
#include <string>
#include <thread>
#include <vector>

#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"

namespace quarro::files_bench {

namespace fs = std::filesystem;
namespace process = quarro::platform::process;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kBlock = 1 << 20;

inline void writeText(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The same megabyte of noise, `mib` times: what both sides send and read.
inline const std::string& block() {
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

inline bool writeBlocks(const fs::path& path, std::uint64_t mib) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uint64_t i = 0; i < mib && out; ++i) out.write(block().data(), kBlock);
  return static_cast<bool>(out);
}

// Files put straight into the share are old enough for Apache to give them strong validators.
inline void ageOnServer(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with its output thrown away; the wall time it took, or nothing when it failed.
inline std::optional<double> timed(std::vector<std::string> args) {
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
        pin_(apache.serverIdentity().curlPin()),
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
inline std::optional<pid_t> hostPid(const fs::path& lockFile) {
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
inline double memoryMiB(pid_t pid, const std::string& field) {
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
inline std::optional<double> readThrough(const fs::path& path, std::uint64_t expected) {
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
inline std::optional<double> saveThrough(const fs::path& path, std::uint64_t mib) {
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
inline bool sameAsSaved(const fs::path& path, std::uint64_t mib) {
  std::ifstream in(path, std::ios::binary);
  std::string buffer(kBlock, '\0');
  for (std::uint64_t i = 0; i < mib; ++i) {
    if (!in.read(buffer.data(), static_cast<std::streamsize>(kBlock)) || buffer != block()) return false;
  }
  return in.peek() == std::char_traits<char>::eof();
}

// Writes what is dirty to the disk, then empties the kernel's page cache (the bench runs as root).
inline void dropPageCache() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

inline double median(std::vector<double> values) {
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
inline double pairedRatio(const Row& r) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < r.mount.size() && i < r.curl.size(); ++i)
    ratios.push_back(r.mount[i] / r.curl[i]);
  return median(ratios);
}

inline void printRows(const std::vector<Row>& rows, const std::string& against = "curl") {
  fmt::print("{:<30} {:>14} {:>14} {:>8}   {}\n", "", "mount", against, "ratio", "goal");
  for (const Row& r : rows) {
    if (r.mount.empty()) continue;  // a part not run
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

}  // namespace quarro::files_bench
