// The state of a job read from its status text.
#include "jobs/JobStatus.hpp"

namespace quarro::app {

// Converts job states to their service texts and back, and tells which states are final. This
// switch holds the texts; jobStatus searches it in reverse.
std::string_view rawValue(JobStatus status) noexcept {
  switch (status) {
    case JobStatus::queued:
      return "queued";
    case JobStatus::running:
      return "running";
    case JobStatus::succeeded:
      return "succeeded";
    case JobStatus::failed:
      return "failed";
    case JobStatus::canceled:
      return "canceled";
  }
  return "queued";
}

std::optional<JobStatus> jobStatus(std::string_view text) noexcept {
  // A new state has to be added to this list too, or its text is read as unknown.
  for (auto s : {JobStatus::queued, JobStatus::running, JobStatus::succeeded, JobStatus::failed,
                 JobStatus::canceled}) {
    if (rawValue(s) == text) return s;
  }
  return std::nullopt;
}

bool isFinished(JobStatus status) noexcept {
  return status == JobStatus::succeeded || status == JobStatus::failed || status == JobStatus::canceled;
}

}  // namespace quarro::app
