// A job's state label and how long it ran.
#include <gtest/gtest.h>

#include "jobs/Job.hpp"

namespace quarro::app {
namespace {

// For a failed job the exit code wins over the reason: 137 with "oom" shows only the code. Zero
// and negative codes are shown too, the reason appears only without a code, and an empty reason
// adds nothing.
TEST(JobTexts, StateLabel) {
  struct Case {
    const char* status;
    std::optional<std::int64_t> exit;
    std::optional<std::string> reason;
    const char* label;
  };
  // Other states ignore the exit code, so succeeded with 1 is still "Finished". Statuses match
  // exactly: "cancelled", "Running" and the empty text all read as "Queued".
  for (const auto& c : std::vector<Case>{{"failed", 0, std::nullopt, "Failed \u00B7 exit 0"},
                                         {"failed", 137, "oom", "Failed \u00B7 exit 137"},
                                         {"failed", -1, std::nullopt, "Failed \u00B7 exit -1"},
                                         {"failed", std::nullopt, "killed", "Failed \u00B7 killed"},
                                         {"failed", std::nullopt, "", "Failed"},
                                         {"failed", std::nullopt, std::nullopt, "Failed"},
                                         {"succeeded", 1, std::nullopt, "Finished"},
                                         {"running", std::nullopt, std::nullopt, "Running"},
                                         {"canceled", std::nullopt, std::nullopt, "Canceled"},
                                         {"cancelled", std::nullopt, std::nullopt, "Queued"},
                                         {"Running", std::nullopt, std::nullopt, "Queued"},
                                         {"", std::nullopt, std::nullopt, "Queued"}}) {
    Job job;
    job.status = c.status;
    job.exitCode = c.exit;
    job.reason = c.reason;
    EXPECT_EQ(job.stateLabel(), c.label) << c.status;
  }
  EXPECT_FALSE(jobStatus("weird"));
  EXPECT_TRUE(isFinished(JobStatus::canceled));
  EXPECT_FALSE(isFinished(JobStatus::running));
}

// Units are cut, not rounded: 119 seconds is 1m, and 3661 is 1h 1m with the last second dropped.
// Hours do not roll into days, so 90000 / 3600 gives 25h. Zero and negative times show a dash.
TEST(JobTexts, RanFor) {
  struct Case {
    std::int64_t s;
    const char* text;
  };
  for (auto [s, t] : {Case{0, "\u2014"}, Case{-5, "\u2014"}, Case{42, "42s"}, Case{59, "59s"}, Case{60, "1m"},
                      Case{119, "1m"}, Case{3599, "59m"}, Case{3600, "1h 0m"}, Case{3661, "1h 1m"},
                      Case{5400, "1h 30m"}, Case{90000, "25h 0m"}}) {
    Job job;
    job.runningSeconds = s;
    EXPECT_EQ(job.ranFor(), t) << s;
  }
}

}  // namespace
}  // namespace quarro::app
