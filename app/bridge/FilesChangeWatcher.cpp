// The change watcher's loop: long polls, pauses after errors, a floor between polls, and the signal.
#include "FilesChangeWatcher.hpp"

#include <openssl/crypto.h>

#include <thread>

#include "QuarroDavClient.hpp"
#include "quarro/platform/log/Logger.hpp"

namespace quarro::bridge {

using Clock = std::chrono::steady_clock;

namespace {

// The same channel as the files controller. Never destroyed: a detached loop may still log while the
// process exits.
const platform::log::Logger& filesLog() {
  static const auto* logger = new platform::log::Logger("app.quarro", "files");
  return *logger;
}

}  // namespace

// Keeps one long poll at a time open against a workspace's WebDAV host and signals the domain's
// working set when an answer calls for it. A watcher is made through these factories, started
// once, and then runs on a detached thread that holds a reference to it. Each answer's token goes
// into the next poll, so the feed continues where it left off. Stopping only sets a flag under a
// mutex; the loop reads it between steps, so a poll already under way is not cut short.
std::shared_ptr<FilesChangeWatcher> FilesChangeWatcher::make(FilesDomainConfig config,
                                                             std::string domainIdentifier,
                                                             std::shared_ptr<FilesWorkingSetSignal> signal) {
  return make(std::move(config), std::move(domainIdentifier), std::move(signal), Timing{});
}

std::shared_ptr<FilesChangeWatcher> FilesChangeWatcher::make(FilesDomainConfig config,
                                                             std::string domainIdentifier,
                                                             std::shared_ptr<FilesWorkingSetSignal> signal,
                                                             Timing timing) {
  return std::shared_ptr<FilesChangeWatcher>(
      new FilesChangeWatcher(std::move(config), std::move(domainIdentifier), std::move(signal), timing));
}

// The queue label is built from the member, not from the parameter, which has been moved from by
// then. This relies on domainIdentifier_ being declared before queueLabel_ in the class.
FilesChangeWatcher::FilesChangeWatcher(FilesDomainConfig config, std::string domainIdentifier,
                                       std::shared_ptr<FilesWorkingSetSignal> signal, Timing timing)
    : config_(std::move(config)),
      domainIdentifier_(std::move(domainIdentifier)),
      signal_(std::move(signal)),
      timing_(timing),
      queueLabel_("app.quarro.files.feed." + domainIdentifier_) {}

void FilesChangeWatcher::start() {
  // Capturing the shared pointer keeps the mutexes and flags alive for the detached thread.
  // shared_from_this needs a shared owner to exist already, which the private constructor and the
  // factories see to.
  std::thread([self = shared_from_this()] {
    self->run();
    // The thread ends unjoined; give back OpenSSL's per-thread state before anyone learns it finished.
    OPENSSL_thread_stop();
    {
      std::lock_guard lock(self->finishMutex_);
      self->finished_ = true;
    }
    self->finishedChanged_.notify_all();
  }).detach();
}

void FilesChangeWatcher::stop() {
  std::lock_guard lock(lock_);
  stopped_ = true;
}

bool FilesChangeWatcher::matches(const FilesDomainConfig& config) const {
  return config == config_;
}

bool FilesChangeWatcher::waitUntilFinished(std::chrono::milliseconds limit) {
  std::unique_lock lock(finishMutex_);
  // Testing the flag as the predicate means a loop that ended before the call returns true at
  // once, and a spurious wake-up doesn't count as the end.
  return finishedChanged_.wait_for(lock, limit, [this] { return finished_; });
}

bool FilesChangeWatcher::isStopped() {
  std::lock_guard lock(lock_);
  return stopped_;
}

bool FilesChangeWatcher::pause(std::chrono::milliseconds length) {
  const auto end = Clock::now() + length;
  for (;;) {
    if (isStopped()) return false;
    const auto now = Clock::now();
    if (now >= end) return true;
    // Sleeps for the step or for what is left, whichever is shorter: 2500 ms with a 1000 ms step
    // sleeps 1000, 1000 and 500. A stop is therefore noticed within about one step, not after the
    // whole pause.
    std::this_thread::sleep_for(std::min<Clock::duration>(timing_.step, end - now));
  }
}

void FilesChangeWatcher::run() {
  if (config_.pinnedServerCertDER.empty()) return;
  // The port is a 64-bit number taken from the configuration and is narrowed to 16 bits below;
  // without this check 65536 would wrap to 0.
  if (config_.port < 0 || config_.port > 65535) {
    filesLog().debug("files: {} has a files port out of range; not watching", domainIdentifier_);
    return;
  }
  auto made =
      QuarroDavClient::make(config_.host, static_cast<std::uint16_t>(config_.port), config_.clientCertPEM,
                            config_.clientKeyPEM, config_.pinnedServerCertPEM());
  if (!made) {
    filesLog().debug("files: {} has an unusable client identity; not watching", domainIdentifier_);
    return;
  }
  const std::shared_ptr<QuarroDavClient> client = *made;
  // Starts empty and is replaced only by a successful answer, so a retry after an error asks again
  // from the last known point.
  std::string token;
  if (isStopped()) return;
  for (;;) {
    const auto started = Clock::now();
    auto answer = client->changesSince(token, timing_.waitSeconds);
    if (!answer) {
      std::chrono::milliseconds length = timing_.errorPause;
      // A 405 is unlikely to change soon, so the default wait grows from 20 seconds to 10 minutes.
      if (answer.error().isDav(405)) {
        filesLog().debug("files: {} has no change feed; the extension's sweep carries the mount",
                         domainIdentifier_);
        length = timing_.noFeedPause;
      }
      if (!pause(length) || isStopped()) return;
      continue;
    }
    token = answer->token;
    // A stop that came during the poll drops the answer here, before anything is signalled.
    if (isStopped()) return;
    // An empty but complete answer means that nothing changed, and is passed over. An incomplete
    // one is signalled even with no containers listed, since changes may be missing from it.
    if ((!answer->containers.empty() || !answer->complete) && signal_)
      signal_->signalWorkingSet(domainIdentifier_);
    // Keeps a host that answers at once from being polled in a tight loop. The full floor is
    // slept, not the remainder: an answer after 200 ms puts the next poll about 1200 ms after the
    // last one began.
    if (Clock::now() - started < timing_.floor) {
      if (isStopped()) return;
      std::this_thread::sleep_for(timing_.floor);
    }
    if (isStopped()) return;
  }
}

}  // namespace quarro::bridge
