/*
 * Turns a machine's raw status and timestamps into display text. Callers pass in the current time,
 * so the same inputs give the same line; only the time zone lookup asks the system. Status text is
 * mapped first, since the uptime depends on the mapped value, and the uptime and job lines share
 * one minute formatter.
 */
#include "machines/MachineCardLine.hpp"

#include <algorithm>
#include <cstdio>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "quarro/platform/foundation/FixedFormat.hpp"

#include "workspaces/WorkstationCardData.hpp"

namespace quarro::app {

namespace {

std::int64_t wholeSeconds(MachineCardLine::Date later, MachineCardLine::Date earlier) {
  // Truncated toward zero, as the pill and the meter count.
  return std::chrono::duration_cast<std::chrono::seconds>(later - earlier).count();
}

}  // namespace

WorkstationStatus MachineCardLine::status(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: tolower is undefined for negative values, which plain
  // char can hold for non-ASCII bytes.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "running") return WorkstationStatus::running;
  if (lower == "paused") return WorkstationStatus::paused;
  if (lower == "pending_payment") return WorkstationStatus::pendingPayment;
  if (lower == "no_capacity") return WorkstationStatus::noCapacity;
  return WorkstationStatus::provisioning;
}

std::string MachineCardLine::duration(std::int64_t minutes) {
  if (minutes > 59) return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
  return std::to_string(minutes) + "m";
}

std::string MachineCardLine::retryCountdown(Date until, Date now) {
  // Rounding up keeps "0:01" on screen until the moment itself: 61.2 seconds left become 62 and
  // print as "1:02", while exactly 0 gives the retry text.
  const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
  if (left < 1) return "Retrying…";
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(left / 60),
                static_cast<long long>(left % 60));
  return text;
}

std::optional<std::string> MachineCardLine::uptime(WorkstationStatus status,
                                                   const std::optional<std::string>& runningSince, Date now) {
  if (status != WorkstationStatus::running) return std::nullopt;
  auto start = WorkstationCardData::parseDate(runningSince);
  if (!start) return std::nullopt;
  const std::int64_t elapsed = wholeSeconds(now, *start);
  // A start slightly in the future, from clocks that disagree, reads as "0m". Division already
  // turns -59 into 0, and anything from -60 down is set to 0.
  return duration(elapsed > -60 ? elapsed / 60 : 0);
}

std::string MachineCardLine::jobLine(const std::optional<Job>& job, Date now) {
  if (!job) return "No running jobs";
  // The reported count is only the fallback: a readable start time replaces it, so the line
  // advances with `now`. For 3900 seconds it ends in "1h 5m".
  std::int64_t seconds = job->runningSeconds;
  if (auto started = WorkstationCardData::parseDate(job->startedAt))
    seconds = std::max<std::int64_t>(0, wholeSeconds(now, *started));
  return "Job · " + job->command + " — " + duration(seconds / 60);
}

std::string MachineCardLine::waitingNote(Date until, std::string_view timeZone) {
  // An unknown zone yields no value, and the UTC clock time takes its place.
  auto clock = platform::foundation::FixedFormat::date(until, "HH:mm", timeZone)
                   .value_or(platform::foundation::FixedFormat::utcDate(until, "HH:mm"));
  return "No machine of this size is free right now. Quarro keeps trying until " + clock +
         ". Billing starts only when the machine does.";
}

std::string MachineCardLine::systemTimeZone() {
  // createDefault hands ownership to the caller, hence the unique_ptr.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

}  // namespace quarro::app
