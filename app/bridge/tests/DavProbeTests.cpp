// The probe executable against Apache: its JSON results, flags and exit codes.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "quarro/testing/TempDir.hpp"

#include "FilesDomainConfigStore.hpp"
#include "tests/BridgeTestSupport.hpp"

#ifdef QUARRO_DAVPROBE

namespace quarro::bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ProbeRun {
  int exitCode = -1;
  std::string output;
  json last() const {
    const auto end = output.find_last_not_of('\n');
    const auto start = output.rfind('\n', end);
    return json::parse(output.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
  }
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ProbeRun probe(const std::string& args) {
  ProbeRun run;
  std::FILE* pipe = ::popen((std::string(QUARRO_DAVPROBE) + " " + args + " 2>/dev/null").c_str(), "r");
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.output.append(buf, n);
  const int status = ::pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class DavProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARRO_START_APACHE(apache);
    config = (dir / "domain.json").string();
    ASSERT_TRUE(FilesDomainConfigStore::save(test::configFor(apache), config));
  }
  quarro::testing::ApacheDavServer apache;
  quarro::testing::TempDir temp;
  fs::path dir = temp.path();
  std::string config;
};

TEST_F(DavProbeTest, RunsEachOperation) {
  apache.put("docs/a.txt", "hello world");
  ProbeRun r = probe(config + " ls /docs 1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  json j = r.last();
  ASSERT_TRUE(j["ok"].get<bool>()) << r.output;
  ASSERT_EQ(j["entries"].size(), 1u);
  EXPECT_EQ(j["entries"][0]["name"], "a.txt");
  EXPECT_EQ(j["entries"][0]["size"], 11);
  EXPECT_FALSE(j["entries"][0]["etag"].get<std::string>().empty());

  j = probe(config + " stat /docs/a.txt").last();
  EXPECT_EQ(j["entries"][0]["isDirectory"], false);

  const std::string out = (dir / "out.bin").string();
  j = probe("--warm " + config + " get /docs/a.txt " + out + " --offset 6 --length 5").last();
  EXPECT_EQ(j, (json{{"ok", true}, {"bytes", 5}}));
  EXPECT_EQ(readAll(out), "world");
  j = probe(config + " get /docs/a.txt " + out + " --stop-after 4").last();
  EXPECT_EQ(j["bytes"], 4);

  std::ofstream(dir / "local.txt") << "uploaded";
  j = probe(config + " put " + (dir / "local.txt").string() + " /up.txt").last();
  EXPECT_EQ(j, (json{{"ok", true}, {"bytes", 8}}));
  EXPECT_TRUE(probe(config + " mkcol /new").last()["ok"].get<bool>());
  EXPECT_TRUE(probe(config + " mv /up.txt /new/up.txt").last()["ok"].get<bool>());
  EXPECT_TRUE(fs::exists(apache.documentRoot() / "new/up.txt"));
  EXPECT_TRUE(probe(config + " rm /new").last()["ok"].get<bool>());

  r = probe(config + " changes '' 0");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.last(),
            (json{{"ok", false},
                  {"error", {{"domain", "quarro.dav"}, {"code", 501}, {"description", "HTTP 501"}}}}));
}

TEST_F(DavProbeTest, RunsInParallelOverOneClient) {
  apache.put("f.txt", "abc");
  const ProbeRun r = probe("--parallel 8 --timeout 5 " + config + " stat /f.txt");
  ASSERT_EQ(r.exitCode, 0);
  const json j = r.last();
  ASSERT_EQ(j["results"].size(), 8u) << r.output;
  for (const auto& one : j["results"]) EXPECT_TRUE(one["ok"].get<bool>()) << one.dump();
}

TEST_F(DavProbeTest, ReportsUsageAndConfigurationProblems) {
  EXPECT_EQ(probe("--help").exitCode, 0);
  EXPECT_NE(probe("--help").output.find("changes SINCE WAIT"), std::string::npos);
  EXPECT_EQ(probe(config + " frobnicate /").exitCode, 2);
  EXPECT_EQ(probe(config + " ls /").exitCode, 2);
  EXPECT_EQ(probe("--parallel x " + config + " ls / 1").exitCode, 2);
  const ProbeRun missing = probe((dir / "none.json").string() + " ls / 1");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_FALSE(missing.last()["ok"].get<bool>());
  // A path that is not UTF-8 still gets its one JSON line instead of an abort.
  const ProbeRun oddName = probe((dir / "none\xff.json").string() + " ls / 1");
  EXPECT_EQ(oddName.exitCode, 1) << oddName.output;
  EXPECT_FALSE(oddName.last()["ok"].get<bool>());
}

TEST(DavProbeFeedTest, AsksTheChangeFeedAndHonoursTheTimeOut) {
  quarro::testing::FakeChangeFeedServer fake;
  fake.start();
  const quarro::testing::TempDir temp;
  const fs::path dir = temp.path();
  const std::string config = (dir / "domain.json").string();
  ASSERT_TRUE(FilesDomainConfigStore::save(test::configFor(fake), config));

  fake.postChange("/a%20b/");
  json j = probe(config + " changes t1 5").last();
  EXPECT_EQ(j, (json{{"ok", true}, {"token", "t2"}, {"containers", {"/a b"}}, {"complete", true}}));

  fake.setHandler([](const quarro::testing::FakeDavRequest&) {
    return std::optional(quarro::testing::FakeDavReply{.hang = true});
  });
  const auto start = std::chrono::steady_clock::now();
  j = probe("--timeout 1 " + config + " ls / 1").last();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(j["ok"].get<bool>());
  EXPECT_EQ(j["error"]["code"], 0);
}

}  // namespace
}  // namespace quarro::bridge

#endif
