// Reading job records and the job e-mail setting.
#include <gtest/gtest.h>

#include "jobs/Job.hpp"
#include "jobs/JobEmailSetting.hpp"
#include "models/JsonCodec.hpp"

namespace quarro::app {
namespace {

using json::decode;

// Raw values match exactly, including case. Decoding refuses "weekly" outright, so the fallback to
// a default is not made at this level.
TEST(JobRecords, JobEmailSetting) {
  EXPECT_EQ(JobEmailSetting::fromRaw("failures")->value, JobEmailSetting::failures);
  EXPECT_FALSE(JobEmailSetting::fromRaw("Long"));
  EXPECT_FALSE(JobEmailSetting::fromRaw("weekly"));
  EXPECT_FALSE(decode<JobEmailSetting>(R"("weekly")"));
  EXPECT_EQ(decode<JobEmailSetting>(R"("none")")->rawValue(), "none");
}

// The second record leaves out the machine name, exit code, run time and reason, yet still
// decodes. A missing exit code or reason stays empty, while missing seconds become 0, so absence
// and zero look the same there.
TEST(JobRecords, EndOfAJobIsRead) {
  auto ended =
      decode<Job>(R"({"id":"j1","machine_id":"m1","machine_name":"gpu","command":"make","status":"failed",)"
                  R"("exit_code":255,"running_seconds":5400,"reason":"out of memory"})");
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitCode, 255);
  EXPECT_EQ(ended->runningSeconds, 5400);
  EXPECT_EQ(ended->reason, "out of memory");
  auto running = decode<Job>(R"({"id":"j2","machine_id":"m1","command":"make","status":"running"})");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->exitCode);
  EXPECT_FALSE(running->reason);
  EXPECT_EQ(running->runningSeconds, 0);
}

}  // namespace
}  // namespace quarro::app
