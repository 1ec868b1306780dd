// One job submitted to a machine of a workspace.
#include "jobs/Job.hpp"

#include "models/JsonCodec.hpp"

namespace quarro::app {

// Turns a job into the texts of its table row and converts it to and from JSON. Status stays the
// text the service sent and is parsed when needed, so an unknown status survives a round trip and
// is merely labelled "Queued". A failed job shows its exit code first, then a non-empty reason,
// then plain "Failed".
std::string Job::stateLabel() const {
  switch (statusValue().value_or(JobStatus::queued)) {
    case JobStatus::queued:
      return "Queued";
    case JobStatus::running:
      return "Running";
    case JobStatus::succeeded:
      return "Finished";
    case JobStatus::canceled:
      return "Canceled";
    case JobStatus::failed:
      if (exitCode) return "Failed \u00B7 exit " + std::to_string(*exitCode);
      if (reason && !reason->empty()) return "Failed \u00B7 " + *reason;
      return "Failed";
  }
  return "Queued";
}

// Units are cut off, not rounded: 59 gives "59s", 119 gives "1m", and 5400 gives "1h 30m". Zero
// and negative times give a dash.
std::string Job::ranFor() const {
  const std::int64_t s = runningSeconds;
  if (s < 1) return "\u2014";
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m";
  return std::to_string(s / 3600) + "h " + std::to_string((s / 60) % 60) + "m";
}

namespace {
// Decoding and encoding share this table, so a field added here works both ways. Only "id" is
// required.
auto jobFields() {
  using json::defaulted;
  using json::optional;
  return std::tuple{json::required("id", &Job::id),
                    defaulted("machine_id", &Job::machineId, ""),
                    defaulted("machine_name", &Job::machineName, ""),
                    defaulted("command", &Job::command, ""),
                    defaulted("status", &Job::status, ""),
                    optional("exit_code", &Job::exitCode),
                    optional("reason", &Job::reason),
                    optional("queued_at", &Job::queuedAt),
                    optional("started_at", &Job::startedAt),
                    optional("ended_at", &Job::endedAt),
                    defaulted("running_seconds", &Job::runningSeconds, std::int64_t{0})};
}
}  // namespace

json::Decoded<Job> Job::fromJson(const json::Json& j) {
  return json::decodeRecord<Job>(j, jobFields());
}
json::Json Job::toJson() const {
  return json::encodeRecord(*this, jobFields());
}

}  // namespace quarro::app
