// The WebDAV client against each real server the share may run on (Apache's mod_dav, nginx with dav-ext,
// lighttpd's mod_webdav, rclone's serve webdav), over mutual TLS: the everyday operations, the forms of
// request a server refuses and the ones the client falls back to, and the Host header.
#include <algorithm>
#include <random>

#include "FilesTestSupport.hpp"
#include "quarro/client/files/DavClient.hpp"
#include "quarro/testing/StartDavServer.hpp"

namespace quarro::client::files {
namespace {

using quarro::testing::DavServerKind;
using test::configFor;

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

struct Collected {
  std::string bytes;
  DavClient::Sink sink() {
    return [this](const std::uint8_t* p, std::size_t n) {
      bytes.append(reinterpret_cast<const char*>(p), n);
      return true;
    };
  }
};

DavClient::Source sourceOf(const std::string& content) {
  auto at = std::make_shared<std::size_t>(0);
  return [&content, at](std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t n = std::min(capacity, content.size() - *at);
    std::copy_n(content.data() + *at, n, buffer);
    *at += n;
    return n;
  };
}

class DavServersTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  void SetUp() override { QUARRO_START_DAV_SERVER(server, GetParam()); }

  // The row of one item, or none.
  std::optional<TDavEntry> stat(DavClient& client, const std::string& path) {
    std::vector<TDavEntry> rows;
    if (client.propfind(path, 0, rows).status != 207 || rows.empty()) return std::nullopt;
    return rows.front();
  }
  std::vector<std::string> names(DavClient& client, const std::string& path) {
    std::vector<TDavEntry> rows;
    EXPECT_EQ(client.propfind(path, 1, rows).status, 207) << path;
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.name + (row.isDirectory ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string read(DavClient& client, const std::string& path) {
    Collected got;
    const TDavResult r = client.getRange(path, 0, DavClient::kToEnd, got.sink());
    EXPECT_EQ(r.status, 200) << path << " " << r.message;
    return got.bytes;
  }
  // A write under a precondition as the callers make it: a refusal of a tag the file still carries teaches
  // the client another form, so the caller's second try goes through.
  TDavResult putAsCallersDo(DavClient& client, const std::string& path, const std::string& content,
                            const TDavPrecondition& precondition) {
    TDavResult r = client.put(path, content.size(), sourceOf(content), precondition);
    if (r.status == 412) r = client.put(path, content.size(), sourceOf(content), precondition);
    return r;
  }
  bool ok(const TDavResult& r) { return r.status >= 200 && r.status < 300; }

  std::unique_ptr<quarro::testing::DavServer> server;
};

TEST_P(DavServersTest, EverydayOperations) {
  const std::string big = randomBytes(3 * 1024 * 1024 + 17, 5);
  server->put("docs/a.txt", "hello");
  server->put("docs/big.bin", big);
  server->put("docs/sub/");
  DavClient client(configFor(*server));

  // List and read.
  EXPECT_EQ(names(client, "/docs"), (std::vector<std::string>{"a.txt", "big.bin", "sub/"}));
  const auto row = stat(client, "/docs/big.bin");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->size, big.size());
  EXPECT_GT(row->mtimeUnix, 1700000000);
  EXPECT_EQ(read(client, "/docs/big.bin"), big);
  Collected part;
  const TDavResult ranged = client.getRange("/docs/big.bin", 1000, 70000, part.sink());
  EXPECT_EQ(ranged.status, 206) << ranged.message;
  EXPECT_TRUE(part.bytes == big.substr(1000, 70000));

  // A new file is made only where none is.
  const std::string fresh = "new file";
  EXPECT_TRUE(ok(client.put("/docs/new.txt", fresh.size(), sourceOf(fresh), {{}, true})));
  EXPECT_EQ(read(client, "/docs/new.txt"), fresh);

  // A write over the version it names; a stale version is refused, whatever form the client settles on.
  const auto before = stat(client, "/docs/a.txt");
  ASSERT_TRUE(before);
  if (!before->etag.empty()) {
    EXPECT_TRUE(ok(putAsCallersDo(client, "/docs/a.txt", "second", {before->etag, false})));
    EXPECT_EQ(read(client, "/docs/a.txt"), "second");
    EXPECT_EQ(putAsCallersDo(client, "/docs/a.txt", "third", {before->etag, false}).status, 412);
    EXPECT_EQ(read(client, "/docs/a.txt"), "second");
  } else {
    EXPECT_TRUE(ok(client.put("/docs/a.txt", 6, sourceOf("second"), {})));
  }

  // Rename, and rename over a file at the version it has.
  EXPECT_TRUE(ok(client.move("/docs/new.txt", "/docs/renamed.txt", false)));
  const auto over = stat(client, "/docs/a.txt");
  ASSERT_TRUE(over);
  const TDavResult replaced = client.move("/docs/renamed.txt", "/docs/a.txt", true, {over->etag, false});
  EXPECT_TRUE(ok(replaced)) << replaced.status;
  EXPECT_EQ(read(client, "/docs/a.txt"), fresh);
  EXPECT_EQ(names(client, "/docs"), (std::vector<std::string>{"a.txt", "big.bin", "sub/"}));

  // Folders: made, renamed with what is in them, removed; named as the callers name them, without a slash.
  EXPECT_TRUE(ok(client.mkcol("/docs/made")));
  EXPECT_TRUE(ok(client.put("/docs/made/in.txt", 2, sourceOf("in"), {{}, true})));
  EXPECT_TRUE(ok(client.move("/docs/made", "/docs/moved", false)));
  EXPECT_EQ(names(client, "/docs/moved"), (std::vector<std::string>{"in.txt"}));
  EXPECT_TRUE(ok(client.remove("/docs/moved")));
  EXPECT_TRUE(ok(client.remove("/docs/sub")));
  EXPECT_TRUE(ok(client.remove("/docs/big.bin")));
  EXPECT_EQ(names(client, "/docs"), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(client.remove("/docs/missing").status, 404);
}

// A write's reply that names a tag names the version it made, the one the server lists next: a new file, a
// write over one, a streamed one. A server that names none leaves it empty, and a refused write names none.
TEST_P(DavServersTest, AWritesReplyNamesOnlyTheVersionItMade) {
  server->put("docs/");
  DavClient client(configFor(*server));
  const std::string first = "first", second = "second, longer";
  const std::vector<std::pair<std::string, std::function<TDavResult()>>> writes{
      {"/docs/new.txt",
       [&] {
         return client.put("/docs/new.txt", first.size(), sourceOf(first), {{}, true});
       }},
      {"/docs/new.txt", [&] { return client.put("/docs/new.txt", second.size(), sourceOf(second), {}); }},
      {"/docs/streamed.txt",
       [&] {
         return client.putStreamed("/docs/streamed.txt", sourceOf(first), {{}, true});
       }},
  };
  for (const auto& [path, write] : writes) {
    const TDavResult written = write();
    ASSERT_TRUE(ok(written)) << path << " " << written.status << " " << written.message;
    const auto listed = stat(client, path);
    ASSERT_TRUE(listed) << path;
    if (!written.etag.empty()) {
      EXPECT_EQ(written.etag, listed->etag) << path;
    }
  }
  EXPECT_EQ(read(client, "/docs/new.txt"), second);
  const auto seen = stat(client, "/docs/new.txt");
  ASSERT_TRUE(seen);
  if (seen->etag.empty()) return;
  const TDavResult refused = putAsCallersDo(client, "/docs/new.txt", first, {"stale", false});
  EXPECT_EQ(refused.status, 412);
  EXPECT_TRUE(refused.etag.empty());
}

TEST_P(DavServersTest, ARenameOverAFileThatChangedIsRefused) {
  server->put("x/a.txt", "a");
  server->put("x/b.txt", "b");
  DavClient client(configFor(*server));
  const auto seen = stat(client, "/x/b.txt");
  ASSERT_TRUE(seen);
  if (seen->etag.empty()) GTEST_SKIP() << "this server lists no tag to name a version with";
  ASSERT_TRUE(ok(putAsCallersDo(client, "/x/b.txt", "changed elsewhere", {seen->etag, false})));
  // Once with the form the server may refuse, once with the one it was seen to take.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(client.move("/x/a.txt", "/x/b.txt", true, {seen->etag, false}).status, 412);
    EXPECT_EQ(read(client, "/x/b.txt"), "changed elsewhere");
    EXPECT_EQ(read(client, "/x/a.txt"), "a");
  }
}

// A removal names the version it was decided on: one someone changed since stays where the server checks
// the tag (nginx lists none to check), and the version seen goes, whatever form the client settles on.
TEST_P(DavServersTest, ARemovalTakesOnlyTheVersionItNames) {
  server->put("r/seen.txt", "seen");
  server->put("r/changed.txt", "old");
  DavClient client(configFor(*server));
  const auto seen = stat(client, "/r/seen.txt");
  const auto stale = stat(client, "/r/changed.txt");
  ASSERT_TRUE(seen && stale);
  const TDavResult gone = client.remove("/r/seen.txt", {seen->etag, false});
  EXPECT_TRUE(ok(gone)) << gone.status;
  EXPECT_EQ(names(client, "/r"), (std::vector<std::string>{"changed.txt"}));
  if (stale->etag.empty()) GTEST_SKIP() << "this server lists no tag to name a version with";
  ASSERT_TRUE(ok(putAsCallersDo(client, "/r/changed.txt", "changed elsewhere", {stale->etag, false})));
  // Again after the first refusal: a file that changed teaches the client no other form.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(client.remove("/r/changed.txt", {stale->etag, false}).status, 412);
    EXPECT_EQ(read(client, "/r/changed.txt"), "changed elsewhere");
  }
  const auto now = stat(client, "/r/changed.txt");
  ASSERT_TRUE(now);
  EXPECT_TRUE(ok(client.remove("/r/changed.txt", {now->etag, false})));
}

TEST_P(DavServersTest, APartOfAVersionIsOnlyEverThatVersionsBytes) {
  const std::string content = randomBytes(256 * 1024, 9);
  server->put("v.bin", content);
  DavClient client(configFor(*server));
  const auto row = stat(client, "/v.bin");
  ASSERT_TRUE(row);
  if (row->etag.empty() || row->etag.starts_with("W/"))
    GTEST_SKIP() << "no strong tag to name a version with";
  // Read whole from every server; one that sends it without a tag (lighttpd) would answer a tagged range
  // with the whole file, so it is asked for none: nothing is fetched to be thrown away.
  EXPECT_TRUE(read(client, "/v.bin") == content);
  Collected got;
  const TDavResult r = client.getRange("/v.bin", 4096, 8192, got.sink(), {row->etag, false});
  if (r.status == 206) {
    EXPECT_TRUE(got.bytes == content.substr(4096, 8192));
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, "the host names no version on a read, so a part of one cannot be asked for");
    EXPECT_TRUE(got.bytes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DavServersTest, ::testing::ValuesIn(quarro::testing::kDavServerKinds),
                         [](const auto& info) {
                           return std::string(quarro::testing::davServerName(info.param));
                         });

// Apache refuses a Host header naming an IPv6 literal without its brackets.
TEST(DavServersIpv6, AnIpv6HostIsNamedInBrackets) {
  std::unique_ptr<quarro::testing::DavServer> server;
  QUARRO_START_DAV_SERVER(server, DavServerKind::apache, quarro::testing::DavServerOptions{"::1"});
  server->put("a.txt", "six");
  DavClient client(configFor(*server));
  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/", 1, rows).status, 207);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(client.move("/a.txt", "/b.txt", false).status, 201);
  Collected got;
  EXPECT_EQ(client.getRange("/b.txt", 0, DavClient::kToEnd, got.sink()).status, 200);
  EXPECT_EQ(got.bytes, "six");
}

}  // namespace
}  // namespace quarro::client::files
