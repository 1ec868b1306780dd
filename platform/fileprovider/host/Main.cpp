// quarro-files-host: serves one file-provider domain. Loads Quarro_Files from the install layout, holds the
// domain's lock, mounts the domain at ~/Quarro/<display name>, re-reads the working set on a timer, after
// local changes and when signalled, and answers the app on its control socket.
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "DomainReplica.hpp"
#include "FuseMount.hpp"
#include "HostLog.hpp"
#include "ModuleLoader.hpp"
#include "quarro/platform/fileprovider/ControlChannel.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/platform/log/Redaction.hpp"

namespace fs = std::filesystem;
using namespace quarro::platform::fileprovider;

namespace {

struct Arguments {
  std::string domain;
  bool detach = false;
  std::uint64_t cacheBytes = 1ull << 30;
  int sweepSeconds = 15;
  int stallSeconds = 120;
  bool help = false;
};

void usage(std::FILE* to) {
  std::fprintf(
      to,
      "usage: quarro-files-host --domain <identifier> [--detach] [--cache-bytes N] [--sweep-seconds N]\n"
      "                         [--stall-seconds N]\n"
      "Serves one registered file-provider domain as a folder under ~/Quarro.\n"
      "  --detach           run in the background once the folder is mounted\n"
      "  --cache-bytes N    keep at most N bytes of downloaded files (default 1 GiB)\n"
      "  --sweep-seconds N  look for changes on the workspace every N seconds (default 15)\n"
      "  --stall-seconds N  give up a transfer that made no progress for N seconds (default 120)\n");
}

bool parseNumber(const char* text, std::uint64_t& out) {
  const char* end = text + std::strlen(text);
  return std::from_chars(text, end, out).ec == std::errc{} && out > 0;
}

std::optional<Arguments> parse(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::uint64_t n = 0;
    if (arg == "--help" || arg == "-h") {
      a.help = true;
      return a;
    } else if (arg == "--detach") {
      a.detach = true;
    } else if (arg == "--domain" && i + 1 < argc) {
      a.domain = argv[++i];
    } else if (arg == "--cache-bytes" && i + 1 < argc && parseNumber(argv[++i], n)) {
      a.cacheBytes = n;
    } else if (arg == "--sweep-seconds" && i + 1 < argc && parseNumber(argv[++i], n) && n < 86400) {
      a.sweepSeconds = static_cast<int>(n);
    } else if (arg == "--stall-seconds" && i + 1 < argc && parseNumber(argv[++i], n) && n < 86400) {
      a.stallSeconds = static_cast<int>(n);
    } else {
      return std::nullopt;
    }
  }
  if (a.domain.empty()) return std::nullopt;
  return a;
}

std::optional<Domain> registered(const DomainLayout& layout) {
  auto bytes = readWholeFile(layout.registryFile());
  if (!bytes) return std::nullopt;
  const auto j = nlohmann::json::parse(*bytes, nullptr, false);
  if (!j.is_object() || !j.value("identifier", nlohmann::json()).is_string() ||
      !j.value("displayName", nlohmann::json()).is_string()) {
    return std::nullopt;
  }
  return Domain{j["identifier"].get<std::string>(), j["displayName"].get<std::string>()};
}

// The folder to mount on: ~/Quarro/<name>, 0700, with a stale mount of a dead host taken down first. When
// another domain of the same name is mounted there, the key tells the two apart.
std::expected<fs::path, std::string> prepareMountPoint(const DomainRoots& roots, const DomainLayout& layout,
                                                       const Domain& domain) {
  if (!createPrivateFolders(DomainLayout::mountParent(roots))) {
    return std::unexpected("cannot create " + DomainLayout::mountParent(roots).string());
  }
  fs::path point = DomainLayout::mountPoint(roots, domain.displayName);
  struct stat st {};
  if (::stat(point.c_str(), &st) != 0 && errno == ENOTCONN) FuseMount::detach(point);
  if (FuseMount::isMountPoint(point)) {
    point = DomainLayout::mountPoint(roots, domain.displayName + " (" + layout.key().substr(0, 8) + ")");
    if (::stat(point.c_str(), &st) != 0 && errno == ENOTCONN) FuseMount::detach(point);
  }
  if (::mkdir(point.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected("cannot create " + point.string() + ": " + std::strerror(errno));
  }
  if (::lstat(point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::unexpected(point.string() + " is not a folder of this user");
  }
  ::chmod(point.c_str(), 0700);
  return point;
}

// The re-reading of the working set: on the timer, when signalled and after local changes, one at a time.
class Sweeper {
 public:
  explicit Sweeper(std::chrono::seconds every) : every_(every) {}
  void start(std::shared_ptr<DomainReplica> replica) {
    thread_ = std::thread([this, replica] {
      std::unique_lock guard(lock_);
      while (!stopped_) {
        wake_.wait_for(guard, every_, [this] { return stopped_ || requested_; });
        if (stopped_) break;
        requested_ = false;
        guard.unlock();
        replica->syncWorkingSet();
        guard.lock();
      }
    });
  }
  void request() {
    std::lock_guard guard(lock_);
    requested_ = true;
    wake_.notify_all();
  }
  void stop() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::chrono::seconds every_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

// The one line the starter shows when the host does not come up; masked like a log line.
void answerStarter(const std::string& text) {
  const std::string line = quarro::platform::log::maskSecrets(text) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// The detached host tells the process that started it whether the mount came up.
// Until the fork the starter reads this process's standard error as the reason; after it, that is the log.
class StartReport {
 public:
  void attach(int fd) { fd_ = fd; }
  void ok() { send("ok"); }
  int fail(const std::string& why) {
    if (fd_ < 0) {
      answerStarter("quarro-files-host: " + why);
    } else {
      hostLog().error("{}", why);
      send("error " + why);
    }
    return 1;
  }

 private:
  void send(const std::string& text) {
    if (fd_ < 0) return;
    (void)!::write(fd_, text.data(), text.size());
    ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

// Forks; the parent waits for the child's report and exits with it. Returns only in the child.
void detach(StartReport& report, const fs::path& logFile) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid > 0) {
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    if (said == "ok") ::_exit(0);
    answerStarter(said.starts_with("error ") ? said.substr(6) : "the host ended before its mount came up");
    ::_exit(1);
  }
  ::close(pipe[0]);
  report.attach(pipe[1]);
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) ::dup2(null, STDIN_FILENO);
  createPrivateFolders(logFile.parent_path());
  // Standard error leaves the starter's pipe either way, or the starter would wait on it for good.
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) log = null;
  if (log >= 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
  }
}

int serve(const Arguments& args) {
  StartReport report;
  const DomainRoots roots = DomainRoots::fromEnvironment();
  const DomainLayout layout(roots, args.domain);
  if (auto runtime = ensurePrivateFolder(roots.runtimeRoot); !runtime) return report.fail(runtime.error());
  const auto domain = registered(layout);
  if (!domain || domain->identifier != args.domain)
    return report.fail("the domain " + args.domain + " is not registered");
  if (auto fuse = DomainService::fuseAvailable(); !fuse) return report.fail(fuse.error());

  const int lock = ::open(layout.lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    return report.fail("another host already serves the domain " + args.domain);
  }
  auto module = loadModule(modulePath(runningExecutable()));
  if (!module) return report.fail(module.error());
  auto mountPoint = prepareMountPoint(roots, layout, *domain);
  if (!mountPoint) return report.fail(mountPoint.error());

  if (args.detach) detach(report, layout.hostStateFolder() / "host.log");

  Sweeper sweeper{std::chrono::seconds(args.sweepSeconds)};
  DomainReplica::Options options;
  options.cacheFolder = layout.cacheFolder();
  options.stateFolder = layout.hostStateFolder();
  options.cacheBudgetBytes = args.cacheBytes;
  options.stallLimit = std::chrono::seconds(args.stallSeconds);
  options.interrupted = fuseRequestInterrupted;
  options.requestSync = [&sweeper] { sweeper.request(); };
  options.listedFor = std::chrono::seconds(args.sweepSeconds);
  auto replica = std::make_shared<DomainReplica>(*domain, options);
  auto manager = replica->manager();
  auto extension = (*module)->create(*domain, {roots.dataRoot, [manager](const Domain&) { return manager; }});
  if (!extension) return report.fail("the extension refused the domain");
  replica->attach(extension);

  FuseMount mount(replica);
  if (auto mounted = mount.mount(*mountPoint); !mounted) return report.fail(mounted.error());
  ControlServer control;
  auto listening = control.start(layout.socketFile(), [&](const std::string& command) -> std::string {
    if (command == control::kSignal) {
      sweeper.request();
      return control::kOk;
    }
    if (command == control::kUrl) return mount.mountPoint().string();
    if (command == control::kStop) {
      std::thread([&mount] { mount.stop(); }).detach();
      return control::kOk;
    }
    return "error unknown command";
  });
  if (!listening) {
    mount.stop();
    return report.fail(listening.error());
  }
  sweeper.start(replica);
  hostLog().notice("serving {} at {}", args.domain, mount.mountPoint().string());
  report.ok();
  const int result = mount.run();
  control.stop();
  sweeper.stop();
  hostLog().notice("stopped");
  std::fflush(stderr);
  mount.stop();
  ::rmdir(mount.mountPoint().c_str());
  // Work the extension still has queued may wait on the network; the process ends without it.
  ::_exit(result == 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse(argc, argv);
  if (!args) {
    usage(stderr);
    return 2;
  }
  if (args->help) {
    usage(stdout);
    return 0;
  }
  // A large folder's listing passes through the heap as many small rows and a few large arrays. Left to
  // itself, glibc raises its thresholds once the first such array is freed and from then on keeps up to
  // twice as much free memory on top of each thread's heap for good; with fixed ones it goes back.
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
  return serve(*args);
}
