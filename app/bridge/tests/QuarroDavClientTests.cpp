// The WebDAV facade against Apache and the fake feed: results, error domains and codes, uploads from files.
#include "QuarroDavClient.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "quarro/testing/TempDir.hpp"
#include "tests/BridgeTestSupport.hpp"

namespace quarro::bridge {
namespace {

namespace fs = std::filesystem;
using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;

std::shared_ptr<QuarroDavClient> clientFor(const FilesDomainConfig& c) {
  auto made = QuarroDavClient::make(c.host, static_cast<std::uint16_t>(c.port), c.clientCertPEM,
                                    c.clientKeyPEM, c.pinnedServerCertPEM());
  EXPECT_TRUE(made.has_value());
  return made ? *made : nullptr;
}

using quarro::testing::TempDir;

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class QuarroDavClientApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUARRO_START_APACHE(apache);
    client = clientFor(test::configFor(apache));
  }
  quarro::testing::ApacheDavServer apache;
  std::shared_ptr<QuarroDavClient> client;
  TempDir temp;
};

TEST_F(QuarroDavClientApacheTest, RoundTripsFilesAndFolders) {
  const std::string content(600 * 1024, 'q');
  writeFile(temp.path() / "up.bin", content);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  ASSERT_TRUE(
      client->putPath("/dir-less.bin", temp.path() / "up.bin", [&](std::uint64_t sent, std::uint64_t total) {
        progress.emplace_back(sent, total);
        return true;
      }));
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{content.size()}, std::uint64_t{content.size()}));

  ASSERT_TRUE(client->mkcolPath("/folder"));
  ASSERT_TRUE(client->movePath("/dir-less.bin", "/folder/moved.bin"));
  auto listed = client->listPath("/folder", 1);
  ASSERT_TRUE(listed) << listed.error().description;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "moved.bin");
  EXPECT_EQ((*listed)[0].size, content.size());
  EXPECT_FALSE((*listed)[0].isDirectory);

  std::string got;
  ASSERT_TRUE(client->getPath("/folder/moved.bin", 100, 10, [&](const std::uint8_t* p, std::size_t n) {
    got.append(reinterpret_cast<const char*>(p), n);
    return true;
  }));
  EXPECT_EQ(got, content.substr(100, 10));

  auto root = client->listPath("/", 0);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->empty()) << "the share root is no entry";

  ASSERT_TRUE(client->deletePath("/folder"));
  EXPECT_FALSE(fs::exists(apache.documentRoot() / "folder"));
}

TEST_F(QuarroDavClientApacheTest, FailuresCarryTheStatusAsCode) {
  const auto missing = client->listPath("/missing", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (QuarroDavError{"quarro.dav", 404, "HTTP 404"}));
  ASSERT_TRUE(client->mkcolPath("/twice"));
  EXPECT_TRUE(client->mkcolPath("/twice").error().isDav(405));
  // Apache has no change feed and answers the REPORT with 501; a host of ours without one answers 405.
  EXPECT_TRUE(client->changesSince("", 0).error().isDav(501));
  FakeChangeFeedServer noFeed({.noFeed = true});
  noFeed.start();
  EXPECT_EQ(clientFor(test::configFor(noFeed))->changesSince("", 25).error(),
            (QuarroDavError{"quarro.dav", 405, "HTTP 405"}));
}

TEST_F(QuarroDavClientApacheTest, ASinkThatStopsStillSucceeds) {
  apache.put("big.bin", std::string(2 * 1024 * 1024, 'b'));
  int chunks = 0;
  EXPECT_TRUE(client->getPath("/big.bin", 0, QuarroDavClient::kToEnd, [&](const std::uint8_t*, std::size_t) {
    ++chunks;
    return false;
  }));
  EXPECT_EQ(chunks, 1);
}

TEST_F(QuarroDavClientApacheTest, AStoppedUploadIsAUserCancellation) {
  writeFile(temp.path() / "up.bin", std::string(1024 * 1024, 'u'));
  int calls = 0;
  const auto put = client->putPath("/up.bin", temp.path() / "up.bin", [&](std::uint64_t, std::uint64_t) {
    ++calls;
    return false;
  });
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error(), (QuarroDavError{"NSCocoaErrorDomain", 3072, "the upload was stopped"}));
  EXPECT_EQ(calls, 1) << "nothing more is read after the refusal";
}

TEST_F(QuarroDavClientApacheTest, UploadSourcesThatCannotBeUsed) {
  const auto missing = client->putPath("/x", temp.path() / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().domain, "NSPOSIXErrorDomain");
  EXPECT_EQ(missing.error().code, ENOENT);

  writeFile(temp.path() / "locked.bin", "secret");
  fs::permissions(temp.path() / "locked.bin", fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(client->putPath("/x", temp.path() / "locked.bin").error(),
              (QuarroDavError{"quarro.dav", 0, "cannot open the upload source"}));
  }
}

TEST_F(QuarroDavClientApacheTest, AnotherHostCertificateFailsWithCodeZero) {
  FilesDomainConfig config = test::configFor(apache);
  config.pinnedServerCertDER = quarro::testing::TestIdentity::make("other").certDer;
  const auto listed = clientFor(config)->listPath("/", 1);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().domain, "quarro.dav");
  EXPECT_EQ(listed.error().code, 0);
  EXPECT_TRUE(listed.error().description.starts_with("handshake")) << listed.error().description;
}

TEST(QuarroDavClientTest, AnUnusableClientIdentityIsAnErrorNotAThrow) {
  const auto made = QuarroDavClient::make("127.0.0.1", 1, "not a certificate", "", "");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().domain, "quarro.dav");
  EXPECT_TRUE(made.error().description.starts_with("use_certificate")) << made.error().description;
  EXPECT_TRUE(QuarroDavClient::make("127.0.0.1", 1, "", "", "not a pin")) << "a bad pin fails later";
}

TEST(QuarroDavClientTest, TextsThatAreNotUtf8AreEmptiedOrDropped) {
  FakeChangeFeedServer fake;
  fake.start();
  fake.setHandler([](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    if (r.method == "PROPFIND") {
      return FakeDavReply{.status = 207,
                          .body =
                              "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/%FF%FE</D:href>"
                              "</D:response><D:response><D:href>/ok</D:href></D:response></D:multistatus>"};
    }
    if (r.method == "REPORT") {
      return FakeDavReply{.status = 200,
                          .body =
                              "<changes token=\"t2\" state=\"ok\"><container>/a%FF</container>"
                              "<container>/b</container></changes>"};
    }
    return FakeDavReply{.status = 204};
  });
  auto client = clientFor(test::configFor(fake));
  const auto listed = client->listPath("/", 1);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "");
  EXPECT_EQ((*listed)[1].name, "ok");
  const auto changes = client->changesSince("t1", 0);
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->containers, std::vector<std::string>{"/b"});
  EXPECT_TRUE(changes->complete);

  ASSERT_TRUE(client->movePath("/a", "/b"));
  EXPECT_EQ(fake.requests().back().header("Overwrite"), "T");
}

TEST(QuarroDavClientTest, PreconditionsTravelAsTheServerChecksThem) {
  FakeChangeFeedServer fake;
  fake.start();
  fake.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 204}); });
  auto client = clientFor(test::configFor(fake));
  const auto destination = "<https://127.0.0.1:" + std::to_string(fake.port()) + "/b%20c>";
  struct Case {
    QuarroDavPrecondition precondition;
    const char* overwrite;
    std::optional<std::string> ifHeader;
  } moves[] = {
      {{"W/abc", false}, "T", destination + " ([W/\"abc\"])"},
      {{"abc", false}, "T", destination + " ([\"abc\"])"},
      {{{}, true}, "F", std::nullopt},
  };
  for (const auto& m : moves) {
    ASSERT_TRUE(client->movePath("/a", "/b c", m.precondition));
    const auto sent = fake.requests().back();
    EXPECT_EQ(sent.header("Overwrite"), m.overwrite);
    EXPECT_EQ(sent.header("If"), m.ifHeader) << m.precondition.etag;
  }

  quarro::testing::TempDir dir("precondition");
  const auto file = dir.path() / "f";
  std::ofstream(file) << "x";
  ASSERT_TRUE(client->putPath("/f", file, {}, {"W/abc", false}));
  EXPECT_EQ(fake.requests().back().header("If"), "([W/\"abc\"])");
  ASSERT_TRUE(client->putPath("/f", file, {}, {{}, true}));
  EXPECT_EQ(fake.requests().back().header("If-None-Match"), "*");
  EXPECT_FALSE(fake.requests().back().header("If"));
}

TEST(QuarroDavClientTest, OtherSuccessStatusesGiveEmptyAnswers) {
  FakeChangeFeedServer fake;
  fake.start();
  fake.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 204}); });
  auto client = clientFor(test::configFor(fake));
  const auto changes = client->changesSince("t1", 0);
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->token.empty());
  EXPECT_FALSE(changes->complete);
  const auto listed = client->listPath("/", 1);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

}  // namespace
}  // namespace quarro::bridge
