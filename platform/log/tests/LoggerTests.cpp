// Lines carry level and channel, respect the minimum level and stay one line each.
#include "quarro/platform/log/Logger.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

namespace quarro::platform::log {
namespace {

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    Logger::setSink(sink_);
    Logger::setMinimumLevel(Level::info);
  }
  void TearDown() override {
    Logger::setSink(nullptr);
    Logger::setMinimumLevel(Level::info);
  }
  std::string text() const { return out_.str(); }

  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(LoggerTest, LineNamesLevelAndChannel) {
  Logger logger("app.quarro.files", "dav");
  logger.error("PROPFIND {} failed with {}", "/shared", 507);
  EXPECT_NE(text().find("error [app.quarro.files:dav] PROPFIND /shared failed with 507"), std::string::npos)
      << text();
}

TEST_F(LoggerTest, LevelsBelowTheMinimumAreDropped) {
  Logger logger("app.quarro", "test");
  logger.debug("hidden");
  logger.notice("shown");
  Logger::setMinimumLevel(Level::fault);
  logger.error("hidden too");
  logger.fault("fault shown");
  EXPECT_EQ(text().find("hidden"), std::string::npos);
  EXPECT_NE(text().find("notice [app.quarro:test] shown"), std::string::npos);
  EXPECT_NE(text().find("fault [app.quarro:test] fault shown"), std::string::npos);
}

TEST_F(LoggerTest, LineBreaksCannotForgeLines) {
  Logger logger("app.quarro", "test");
  logger.info("name={}", "x\nfault [app.quarro:auth] forged");
  auto lines = text();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  EXPECT_NE(lines.find("x\\nfault"), std::string::npos);
}

TEST_F(LoggerTest, SecretsAreMaskedEvenWhenTheCallerForgets) {
  Logger logger("app.quarro", "auth");
  logger.info("refresh failed for refresh_token={} with Authorization: Bearer {}", "r-secret", "a-secret");
  EXPECT_EQ(text().find("r-secret"), std::string::npos) << text();
  EXPECT_EQ(text().find("a-secret"), std::string::npos) << text();
  EXPECT_NE(text().find("refresh failed for refresh_token=<redacted:"), std::string::npos) << text();
}

}  // namespace
}  // namespace quarro::platform::log
