// Follows one running workspace's change feed for the app and signals its domain's working set when the
// feed reports a change or cannot vouch for completeness.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "FilesDomainConfig.hpp"
#include "FilesWorkingSetSignal.hpp"

namespace quarro::bridge {

class FilesChangeWatcher : public std::enable_shared_from_this<FilesChangeWatcher> {
 public:
  struct Timing {
    int waitSeconds = 25;                            // how long the host may hold a poll
    std::chrono::milliseconds errorPause{20'000};    // after a failed poll
    std::chrono::milliseconds noFeedPause{600'000};  // after a 405: the host has no feed
    std::chrono::milliseconds floor{1'000};          // least time between two polls
    std::chrono::milliseconds step{1'000};           // pauses check for a stop this often
  };

  // `signal` may be null: then nothing is signalled, as when the system gives no manager.
  static std::shared_ptr<FilesChangeWatcher> make(FilesDomainConfig config, std::string domainIdentifier,
                                                  std::shared_ptr<FilesWorkingSetSignal> signal);
  static std::shared_ptr<FilesChangeWatcher> make(FilesDomainConfig config, std::string domainIdentifier,
                                                  std::shared_ptr<FilesWorkingSetSignal> signal,
                                                  Timing timing);

  // Runs the loop on a thread of its own, which keeps the watcher alive until the loop ends. Call once.
  void start();
  // Ends the loop at its next check.
  void stop();
  // True when `config` equals the configuration the watcher was made with, field for field.
  bool matches(const FilesDomainConfig& config) const;

  const std::string& queueLabel() const { return queueLabel_; }
  // Test aid: waits until the loop has ended; false on time-out.
  bool waitUntilFinished(std::chrono::milliseconds limit);

 private:
  FilesChangeWatcher(FilesDomainConfig config, std::string domainIdentifier,
                     std::shared_ptr<FilesWorkingSetSignal> signal, Timing timing);
  void run();
  bool isStopped();
  // Sleeps in steps; false when a stop was found.
  bool pause(std::chrono::milliseconds length);

  const FilesDomainConfig config_;
  const std::string domainIdentifier_;
  const std::shared_ptr<FilesWorkingSetSignal> signal_;
  const Timing timing_;
  const std::string queueLabel_;
  std::mutex lock_;
  bool stopped_ = false;
  std::mutex finishMutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

}  // namespace quarro::bridge
