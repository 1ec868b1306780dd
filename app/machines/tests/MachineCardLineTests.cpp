/*
 * Checks the short texts on a machine card: status, uptime, current job, waiting note and retry
 * countdown. The current time and the time zone are passed in, so the results do not depend on
 * when or where the tests run. Elapsed times are rounded down to whole minutes and start times in
 * the future count as zero, while the countdown is rounded up to whole seconds.
 */
#include <gtest/gtest.h>

#include "machines/MachineCardLine.hpp"
#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using Date = MachineCardLine::Date;

// The parse result is dereferenced unchecked, so the text must be a valid date.
Date at(const char* text) {
  return *WorkstationCardData::parseDate(std::string(text));
}

TEST(MachineCardLine, StatusIgnoresLetterCaseAndUnknownMeansProvisioning) {
  EXPECT_EQ(MachineCardLine::status("RUNNING"), WorkstationStatus::running);
  EXPECT_EQ(MachineCardLine::status("Paused"), WorkstationStatus::paused);
  EXPECT_EQ(MachineCardLine::status("pending_payment"), WorkstationStatus::pendingPayment);
  EXPECT_EQ(MachineCardLine::status("no_capacity"), WorkstationStatus::noCapacity);
  EXPECT_EQ(MachineCardLine::status("starting"), WorkstationStatus::provisioning);
}

TEST(MachineCardLine, UptimeOnlyForARunningMachineWithAStart) {
  const Date now = at("2026-12-18T12:00:00Z");
  const std::optional<std::string> since = "2026-12-18T08:59:01Z";  // 3 h 0 m 59 s
  struct Case {
    WorkstationStatus status;
    std::optional<std::string> since;
    std::optional<std::string> expected;
  };
  // 10,859 seconds are 180 full minutes, hence "3h 0m", and 58 minutes 59.5 seconds give "58m". A
  // start ahead of now, as with clocks that differ, stays at zero instead of going negative. An
  // unreadable start gives no uptime at all, and neither does a valid one when the machine is not
  // running.
  const Case cases[] = {
      {WorkstationStatus::running, since, "3h 0m"},
      {WorkstationStatus::running, "2026-12-18T12:00:30Z", "0m"},  // half a minute ahead
      {WorkstationStatus::running, "2026-12-18T12:05:00Z", "0m"},  // further ahead
      {WorkstationStatus::running, "2026-12-18T11:01:00.500Z", "58m"},
      {WorkstationStatus::running, std::nullopt, std::nullopt},
      {WorkstationStatus::running, "yesterday", std::nullopt},
      {WorkstationStatus::paused, since, std::nullopt},
      {WorkstationStatus::provisioning, since, std::nullopt},
      {WorkstationStatus::pendingPayment, since, std::nullopt},
      {WorkstationStatus::noCapacity, since, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since.value_or("none"));
    EXPECT_EQ(MachineCardLine::uptime(c.status, c.since, now), c.expected);
  }
}

TEST(MachineCardLine, JobLinePrefersTheLocalCountOverTheServers) {
  const Date now = at("2026-12-18T12:00:00Z");
  // No start time is set yet, so the line falls back on the server's count: 3700 seconds are 61
  // full minutes, shown as "1h 1m".
  Job job{.command = "python train.py", .runningSeconds = 3700};
  EXPECT_EQ(MachineCardLine::jobLine(std::nullopt, now), "No running jobs");
  EXPECT_EQ(MachineCardLine::jobLine(job, now), "Job · python train.py — 1h 1m");
  job.startedAt = "2026-12-18T11:58:30Z";
  EXPECT_EQ(MachineCardLine::jobLine(job, now), "Job · python train.py — 1m");
  // Even a start in the future wins over the server's count; it shows "0m" and does not fall back
  // to 3700 seconds.
  job.startedAt = "2026-12-18T12:10:00Z";
  EXPECT_EQ(MachineCardLine::jobLine(job, now), "Job · python train.py — 0m");
}

TEST(MachineCardLine, WaitingNoteUsesTheLocal24HourClock) {
  // Berlin is one hour ahead of UTC in December, so 08:05 becomes 09:05, with its leading zero
  // kept.
  EXPECT_EQ(MachineCardLine::waitingNote(at("2026-12-18T08:05:00Z"), "Europe/Berlin"),
            "No machine of this size is free right now. Quarro keeps trying until 09:05. Billing starts only "
            "when the machine does.");
  EXPECT_NE(MachineCardLine::waitingNote(at("2026-12-18T20:30:00Z"), "UTC").find("until 20:30."),
            std::string::npos);
  // The zone depends on the computer running the test, so only its presence can be checked.
  EXPECT_FALSE(MachineCardLine::systemTimeZone().empty());
}

TEST(MachineCardLine, CountdownRoundsUp) {
  const Date now = at("2026-12-18T12:00:00Z");
  EXPECT_EQ(MachineCardLine::retryCountdown(now + 125s, now), "2:05");
  // Half a second shows as "0:01", so the countdown does not read zero while time remains; at zero
  // or later the text changes instead.
  EXPECT_EQ(MachineCardLine::retryCountdown(now + 500ms, now), "0:01");
  EXPECT_EQ(MachineCardLine::retryCountdown(now, now), "Retrying…");
  EXPECT_EQ(MachineCardLine::retryCountdown(now - 3s, now), "Retrying…");
  // The argument is in minutes, unlike the job's running time in seconds. Hours appear from 60
  // upwards, so 125 gives "2h 5m".
  EXPECT_EQ(MachineCardLine::duration(0), "0m");
  EXPECT_EQ(MachineCardLine::duration(60), "1h 0m");
  EXPECT_EQ(MachineCardLine::duration(125), "2h 5m");
}

}  // namespace
}  // namespace quarro::app
