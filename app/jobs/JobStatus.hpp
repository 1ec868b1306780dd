// The state of a job read from its status text.
#pragma once

#include <optional>
#include <string_view>

namespace quarro::app {

enum class JobStatus { queued, running, succeeded, failed, canceled };

// Exact comparison, letter case included; any other text gives none.
std::optional<JobStatus> jobStatus(std::string_view text) noexcept;
std::string_view rawValue(JobStatus status) noexcept;
bool isFinished(JobStatus status) noexcept;

}  // namespace quarro::app
