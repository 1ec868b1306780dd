// Registry entries, host processes and their control sockets, seen from the app.
#include "quarro/platform/fileprovider/DomainService.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "quarro/platform/fileprovider/ControlChannel.hpp"
#include "quarro/platform/process/Process.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;
using Kind = DomainServiceError::Kind;

namespace {

// Follows the kernel's link to the running program, so the host is looked for beside it whatever
// the working directory is. If the link cannot be read, the result is empty and the host's name
// stays relative.
fs::path selfFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// Reads to end of file, then strips trailing line ends so that the text can be used as an error
// message.
std::string readAll(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::optional<Domain> readEntry(const fs::path& file) {
  auto bytes = readWholeFile(file);
  if (!bytes) return std::nullopt;
  // The last argument turns parse exceptions off: malformed text gives a discarded value, which
  // fails the is_object test and so counts as no entry.
  const auto j = nlohmann::json::parse(*bytes, nullptr, false);
  if (!j.is_object() || !j.contains("identifier") || !j["identifier"].is_string() ||
      !j.contains("displayName") || !j["displayName"].is_string()) {
    return std::nullopt;
  }
  return Domain{j["identifier"].get<std::string>(), j["displayName"].get<std::string>()};
}

// True when nobody holds the domain's lock (no host runs).
bool lockIsFree(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  // The file is opened without creating it; one that cannot be opened is taken as no host running.
  if (fd < 0) return true;
  // LOCK_NB makes the call return at once when the lock is held. A lock gained here is just a
  // probe, and closing the descriptor gives it up.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace

DomainService::Settings DomainService::defaultSettings() {
  Settings s;
  s.hostExecutable = selfFolder() / "quarro-files-host";
  s.roots = DomainRoots::fromEnvironment();
  return s;
}

std::expected<void, std::string> DomainService::fuseAvailable() {
  // Opens the device instead of testing that it exists, so missing permission shows up too, with
  // the system's reason in the message.
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected("FUSE is not available: /dev/fuse cannot be opened (" +
                           std::string(std::strerror(errno)) + ")");
  ::close(fd);
  if (::access("/usr/bin/fusermount3", X_OK) != 0 && ::access("/bin/fusermount3", X_OK) != 0) {
    return std::unexpected("FUSE is not available: fusermount3 is not installed (Debian package fuse3)");
  }
  return {};
}

// Checks FUSE before anything is written, then stores the entry, stops a host that still runs for
// the domain and starts a new one. Adding a known identifier again therefore replaces its display
// name and restarts its host. If the start fails, the entry stays, and getDomains() tries the host
// again.
std::expected<void, DomainServiceError> DomainService::addDomain(const Domain& domain) {
  if (auto fuse = fuseAvailable(); !fuse)
    return std::unexpected(DomainServiceError{Kind::fuseUnavailable, fuse.error()});
  const DomainLayout layout(settings_.roots, domain.identifier);
  const nlohmann::json entry = {{"identifier", domain.identifier}, {"displayName", domain.displayName}};
  if (!writeFileAtomically(layout.registryFile(), entry.dump())) {
    return std::unexpected(
        DomainServiceError{Kind::storage, "cannot write " + layout.registryFile().string()});
  }
  if (!lockIsFree(layout.lockFile())) {
    (void)control::request(layout.socketFile(), control::kStop);
    // The reply to the stop command is ignored; the freed lock is what shows that the old host is
    // gone.
    if (!waitUntilStopped(layout)) {
      return std::unexpected(
          DomainServiceError{Kind::hostFailed, "the running host of the domain does not stop"});
    }
  }
  return startHost(domain);
}

std::expected<void, DomainServiceError> DomainService::startHost(const Domain& domain) {
  process::LaunchOptions options;
  options.program = settings_.hostExecutable.string();
  options.arguments = {"--domain", domain.identifier, "--detach"};
  options.arguments.insert(options.arguments.end(), settings_.hostArguments.begin(),
                           settings_.hostArguments.end());
  options.standardInput = process::Stdio::null;
  options.standardOutput = process::Stdio::null;
  // The host finds every folder from these, so it sees the same roots as this service.
  const DomainRoots& r = settings_.roots;
  // Undoes what DomainRoots::fromEnvironment appends: a data root of /d/quarro/files gives
  // XDG_DATA_HOME=/d, from which the host builds /d/quarro/files again.
  options.setEnvironment = {{"HOME", r.home.string()},
                            {"XDG_DATA_HOME", r.dataRoot.parent_path().parent_path().string()},
                            {"XDG_CACHE_HOME", r.cacheRoot.parent_path().parent_path().string()}};
  if (r.runtimeRoot.filename() == "quarro-files") {
    options.setEnvironment["XDG_RUNTIME_DIR"] = r.runtimeRoot.parent_path().string();
  } else {
    // The variable is removed rather than left alone, because an inherited value would lead the
    // host to that folder instead of the one under /tmp.
    options.removeEnvironment.push_back("XDG_RUNTIME_DIR");
  }
  auto child = process::Process::start(options);
  if (!child) {
    return std::unexpected(DomainServiceError{Kind::hostFailed, "cannot start " + options.program});
  }
  // The host's first process exits once the mount is up or has failed, and says why on standard error.
  const auto deadline = std::chrono::steady_clock::now() + settings_.startTimeout;
  // Polls every 20 ms, so that a first process that hangs is ended at the time limit instead of
  // blocking the caller.
  while (child->isRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (child->isRunning()) {
    (void)child->terminate(std::chrono::milliseconds(500));
    return std::unexpected(DomainServiceError{Kind::hostFailed, "the host did not come up in time"});
  }
  const std::string said = readAll(child->standardError());
  auto status = child->wait();
  if (!status || !status->success()) {
    // The host's own words go to the caller when it wrote any.
    return std::unexpected(
        DomainServiceError{Kind::hostFailed, said.empty() ? "the host failed to start" : said});
  }
  return {};
}

// Watches the lock and not the socket, so a host that no longer answers but still runs counts as
// running.
bool DomainService::waitUntilStopped(const DomainLayout& layout) {
  const auto deadline = std::chrono::steady_clock::now() + settings_.stopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (lockIsFree(layout.lockFile())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a lock released during the final sleep or a stop time-out of zero.
  return lockIsFree(layout.lockFile());
}

// Deletes nothing until the host has stopped, so a host that refuses leaves the domain registered
// and the call can be repeated. The clean-up steps ignore their errors; a folder that is already
// gone does not matter.
std::expected<void, DomainServiceError> DomainService::removeDomain(const std::string& identifier) {
  const DomainLayout layout(settings_.roots, identifier);
  const auto entry = readEntry(layout.registryFile());
  std::optional<fs::path> mount;
  // Asked before the stop command, since a stopped host can no longer say where it is mounted.
  if (auto url = control::request(layout.socketFile(), control::kUrl); url && !url->empty()) mount = *url;
  (void)control::request(layout.socketFile(), control::kStop);
  if (!waitUntilStopped(layout)) {
    return std::unexpected(DomainServiceError{Kind::hostFailed, "the domain's host does not stop"});
  }
  // With no answer from a host, the mount point is worked out from the registered display name.
  if (!mount && entry) mount = DomainLayout::mountPoint(settings_.roots, entry->displayName);
  if (mount) {
    // A host that died leaves its mount behind; take it down lazily and drop the empty folder.
    process::LaunchOptions unmount{"fusermount3", {"-u", "-z", mount->string()}};
    unmount.standardInput = unmount.standardOutput = unmount.standardError = process::Stdio::null;
    if (auto p = process::Process::start(unmount)) (void)p->wait();
    ::rmdir(mount->c_str());
  }
  std::error_code ignored;
  fs::remove(layout.registryFile(), ignored);
  fs::remove_all(layout.cacheFolder(), ignored);
  fs::remove(layout.lockFile(), ignored);
  fs::remove_all(layout.extensionStateFolder(), ignored);
  // Removed piece by piece, not with remove_all, so that other files in the folder survive.
  const fs::path state = layout.hostStateFolder();
  fs::remove_all(state / "staging", ignored);
  fs::remove(state / "host.log", ignored);
  fs::remove(state, ignored);  // stays while it holds files kept after a failed upload
  return {};
}

std::vector<Domain> DomainService::getDomains() {
  std::vector<Domain> out;
  std::error_code ec;
  // A missing registry folder sets ec and gives an empty list. An error while stepping ends the
  // loop with the domains found so far.
  for (fs::directory_iterator it(DomainLayout::registryFolder(settings_.roots), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto domain = readEntry(it->path());
    if (!domain) continue;
    const DomainLayout layout(settings_.roots, domain->identifier);
    // Both signs are needed: a host that holds the lock but does not answer yet may still be
    // starting, and a second one must not be launched beside it. The domain is listed whether or
    // not the start succeeds.
    if (!control::request(layout.socketFile(), control::kUrl) && lockIsFree(layout.lockFile())) {
      (void)startHost(*domain);
    }
    out.push_back(std::move(*domain));
  }
  return out;
}

std::expected<void, DomainServiceError> DomainService::signalWorkingSet(const std::string& identifier) {
  const DomainLayout layout(settings_.roots, identifier);
  auto reply = control::request(layout.socketFile(), control::kSignal);
  // No answer at all is reported as notRegistered; an answer other than ok is a host failure, with
  // the reply as its text.
  if (!reply) return std::unexpected(DomainServiceError{Kind::notRegistered, reply.error()});
  if (*reply != control::kOk) return std::unexpected(DomainServiceError{Kind::hostFailed, *reply});
  return {};
}

std::expected<fs::path, DomainServiceError> DomainService::userVisibleUrl(const std::string& identifier) {
  const DomainLayout layout(settings_.roots, identifier);
  auto reply = control::request(layout.socketFile(), control::kUrl);
  if (!reply) return std::unexpected(DomainServiceError{Kind::notRegistered, reply.error()});
  // An absolute path starts with a slash, which tells it from a message the host sends instead.
  if (reply->empty() || reply->front() != '/')
    return std::unexpected(DomainServiceError{Kind::hostFailed, *reply});
  return fs::path(*reply);
}

}  // namespace quarro::platform::fileprovider
