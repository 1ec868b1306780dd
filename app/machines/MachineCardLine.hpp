// The time-dependent lines of a machine card: the uptime in a running machine's pill, the running-cost
// meter's label, and the note of a machine that waits for free capacity; with the readings of status and
// time they share. Pure: the card calls them again whenever its clock moves.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "design/StatusPill.hpp"
#include "jobs/Job.hpp"

namespace quarro::app {

struct MachineCardLine {
  using Date = std::chrono::system_clock::time_point;

  // "running", "paused", "pending_payment", "no_capacity" in any letter case; anything else is provisioning.
  static WorkstationStatus status(std::string_view text);
  // Whole minutes: "2h 5m" above 59, else "59m".
  static std::string duration(std::int64_t minutes);
  // Seconds left, rounded up, as "m:ss"; "Retrying…" once none are left.
  static std::string retryCountdown(Date until, Date now);

  static std::optional<std::string> uptime(WorkstationStatus status,
                                           const std::optional<std::string>& runningSince, Date now);
  static std::string jobLine(const std::optional<Job>& job, Date now);
  // `timeZone` is an IANA name; an unknown one reads as UTC.
  static std::string waitingNote(Date until, std::string_view timeZone);
  // This computer's time zone, as an IANA name.
  static std::string systemTimeZone();
};

}  // namespace quarro::app
