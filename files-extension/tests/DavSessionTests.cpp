// The session against Apache and the fake feed: paths of listings, stats, deletes, the feed's answers, the
// mapping of failures, and names from the host that may not become paths.
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "ExtensionTestSupport.hpp"
#include "FilesErrorMapping.hpp"
#include "FilesItem.hpp"
#include "quarro/platform/log/Logger.hpp"
#include "quarro/testing/LogCapture.hpp"
#include "quarro/testing/StartDavServer.hpp"

namespace quarro::files {
namespace {

using quarro::testing::FakeChangeFeedServer;
using quarro::testing::FakeDavReply;
using quarro::testing::FakeDavRequest;
using test::configFor;

using quarro::testing::LogCapture;

// A file's row of a PROPFIND answer (with its tag when given), and an answer of such rows.
std::string fileRow(const std::string& href, std::size_t size, const std::string& etag = {}) {
  return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype/>" +
         (etag.empty() ? std::string() : "<D:getetag>" + etag + "</D:getetag>") + "<D:getcontentlength>" +
         std::to_string(size) +
         "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string multistatus(const std::string& rows) {
  return "<D:multistatus xmlns:D=\"DAV:\">" + rows + "</D:multistatus>";
}

std::vector<std::string> pathsOf(const std::vector<DavEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  std::sort(out.begin(), out.end());
  return out;
}

class DavSessionApacheTest : public ::testing::Test {
 protected:
  void SetUp() override { QUARRO_START_APACHE(apache); }
  std::shared_ptr<DavSession> session() {
    auto s = DavSession::make(configFor(apache));
    EXPECT_TRUE(s.has_value());
    return *s;
  }
  quarro::testing::ApacheDavServer apache;
};

TEST_F(DavSessionApacheTest, ListsStatsAndDeletes) {
  apache.put("a.txt", "hello");
  apache.put("docs/x", "x");
  auto s = session();
  auto root = s->list("/", 1);
  ASSERT_TRUE(root);
  EXPECT_EQ(pathsOf(*root), (std::vector<std::string>{"/a.txt", "/docs"}));
  auto docs = s->list("/docs/", 1);
  ASSERT_TRUE(docs);
  EXPECT_EQ(pathsOf(*docs), std::vector<std::string>{"/docs/x"});

  auto folder = s->stat("/docs/");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, "/docs");
  EXPECT_TRUE(folder->isDir);
  auto file = s->stat("/a.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 5u);
  EXPECT_TRUE(file->mtime.has_value());
  EXPECT_FALSE(file->etag.empty());
  EXPECT_TRUE(s->stat("/").error().isStatus(404)) << "the share's root is never a row";
  EXPECT_TRUE(s->stat("/missing").error().isStatus(404));

  EXPECT_TRUE(s->remove("/a.txt"));
  EXPECT_TRUE(s->remove("/a.txt")) << "a missing item counts as deleted";
  EXPECT_TRUE(s->mkcol("/new"));
  EXPECT_TRUE(s->mkcol("/new").error().isStatus(405));
}

TEST_F(DavSessionApacheTest, DownloadReplacesAStaleFile) {
  apache.put("data.bin", "fresh bytes");
  auto s = session();
  quarro::testing::TempDir dir("dl");
  const auto target = dir.path() / "out";
  std::ofstream(target) << "stale stale stale stale";
  platform::fileprovider::Progress progress;
  ASSERT_TRUE(s->download("/data.bin", 11, target, progress));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "fresh bytes");
  EXPECT_TRUE(progress.isFinished());
}

class DavSessionServersTest : public ::testing::TestWithParam<quarro::testing::DavServerKind> {
 protected:
  void SetUp() override { QUARRO_START_DAV_SERVER(server, GetParam()); }

  // A new file sent as it is written, as a copy into the mount sends it.
  std::expected<DavSession::Made, DavError> sendNew(const DavSession& s, const std::string& path,
                                                    const std::string& bytes) {
    const auto file = dir.path() / "staging";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    platform::fileprovider::GrowingContents contents(file);
    contents.finish(bytes.size());
    auto progress = platform::fileprovider::Progress::withTotal(1);
    s.remove(path);
    return s.uploadGrowing(path, contents, *progress, {{}, true}, {});
  }
  std::string versionOf(const DavEntry& e) {
    const auto v = FilesItem(e).itemVersion().contentVersion;
    return {v.begin(), v.end()};
  }

  std::unique_ptr<quarro::testing::DavServer> server;
  quarro::testing::TempDir dir;
};

// The version an upload names without a look at the server is the one the server holds: a listing after it
// gives that same version, bound to the server's own tag; and a change by someone else right after it,
// before any listing, is another version, so a save over ours refuses it. Where the reply names no tag the
// bytes decide, even when the other file has the same size and the same second.
TEST_P(DavSessionServersTest, AnUploadsVersionIsTheOneTheServerHolds) {
  server->put("docs/");
  auto s = *DavSession::make(configFor(*server));
  auto made = sendNew(*s, "/docs/mine.txt", "ours, 1");
  ASSERT_TRUE(made) << made.error().status;
  ASSERT_TRUE(*made) << "a small new file's version is known without a look";
  EXPECT_EQ((*made)->size, 7u);
  EXPECT_TRUE((*made)->etag.empty() != (*made)->version.empty())
      << "named by the reply's tag or by the bytes";
  auto listed = s->list("/docs", 1);
  ASSERT_TRUE(listed && listed->size() == 1);
  EXPECT_EQ(versionOf(listed->front()), versionOf(**made));
  auto seen = s->stat("/docs/mine.txt");
  ASSERT_TRUE(seen);
  EXPECT_EQ(versionOf(*seen), versionOf(**made)) << "a look after the listing agrees";
  EXPECT_EQ(seen->etag, listed->front().etag) << "bound to the server's own tag";

  struct Change {
    const char* what;
    std::string theirs;
    bool onlyByBytes;  // told apart only by the bytes: same size, and maybe the same second
  };
  for (const Change& c : {Change{"a longer file", "someone else's, longer", false},
                          Change{"a file of the same size", "theirs!", true}}) {
    SCOPED_TRACE(c.what);
    auto again = sendNew(*s, "/docs/mine.txt", "ours, 2");
    ASSERT_TRUE(again && *again);
    if (c.onlyByBytes && (*again)->version.empty()) continue;  // the server's tags tell, as they can
    server->put("docs/mine.txt", c.theirs);
    auto now = s->stat("/docs/mine.txt");
    ASSERT_TRUE(now);
    EXPECT_NE(versionOf(*now), versionOf(**again));
    EXPECT_EQ(now->size, c.theirs.size());
    auto relisted = s->list("/docs", 1);
    ASSERT_TRUE(relisted && relisted->size() == 1);
    EXPECT_EQ(versionOf(relisted->front()), versionOf(*now)) << "theirs stays theirs";
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, DavSessionServersTest,
                         ::testing::ValuesIn(quarro::testing::kDavServerKinds), [](const auto& info) {
                           return std::string(quarro::testing::davServerName(info.param));
                         });

TEST(DavSession, WithoutAPinnedCertificateThereIsNoSession) {
  LogCapture log;
  bridge::FilesDomainConfig config{"127.0.0.1", 443, "x", {}, {}, {}};
  auto made = DavSession::make(config);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, DavError::Kind::identityUnavailable);
  EXPECT_NE(log.text().find("pinned server certificate is not valid DER (0 bytes)"), std::string::npos);
  config.pinnedServerCertDER = {1, 2, 3};
  config.port = 70000;
  EXPECT_EQ(DavSession::make(config).error().kind, DavError::Kind::identityUnavailable)
      << "a port out of range";
}

TEST(DavSession, FeedAnswersAndFailures) {
  FakeChangeFeedServer feed;
  feed.start();
  auto s = *DavSession::make(configFor(feed));
  const auto start = s->changes("", 0);
  ASSERT_TRUE(start && *start);
  feed.postChange("/docs/");
  auto answer = s->changes((*start)->token, 0);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->containers, std::vector<std::string>{"/docs"}) << "normalised";

  FakeChangeFeedServer noFeed({.noFeed = true});
  noFeed.start();
  auto none = (*DavSession::make(configFor(noFeed)))->changes("", 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value()) << "405: no feed, no error";

  feed.setHandler([](const FakeDavRequest&) { return std::optional(FakeDavReply{.status = 500}); });
  EXPECT_TRUE(s->changes("t0", 0).error().isStatus(500));

  LogCapture log;
  feed.setHandler(
      [](const FakeDavRequest&) { return std::optional(FakeDavReply{.closeWithoutReply = true}); });
  auto cut = s->list("/", 1);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, DavError::Kind::transport);
  EXPECT_NE(log.text().find("WebDAV transport failure: "), std::string::npos);
}

TEST(DavSession, NamesThatWouldLeaveTheirFolderAreDropped) {
  FakeChangeFeedServer fake;
  fake.start();
  fake.setHandler([](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    if (r.method != "PROPFIND") return FakeDavReply{.status = 404};
    std::string body = "<D:multistatus xmlns:D=\"DAV:\">";
    for (const char* href : {"/docs/", "/docs/..", "/docs/.", "/docs/a%2Fb", "/docs/nul%00x", "/docs/ok"}) {
      body += std::string("<D:response><D:href>") + href +
              "</D:href><D:propstat><D:prop><D:getcontentlength>1"
              "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
    return FakeDavReply{.status = 207, .body = body + "</D:multistatus>"};
  });
  auto listed = (*DavSession::make(configFor(fake)))->list("/docs", 1);
  ASSERT_TRUE(listed) << static_cast<int>(listed.error().kind);
  for (const auto& e : *listed) {
    EXPECT_FALSE(DavSession::unsafeName(e.name)) << e.path;
    EXPECT_EQ(e.path.find("/.."), std::string::npos);
  }
  EXPECT_NE(std::find_if(listed->begin(), listed->end(), [](auto& e) { return e.path == "/docs/ok"; }),
            listed->end());
}

// A listing that began before an upload of ours, or before a rename of one, and is read after it shows the
// file as it was before: it says nothing of our bytes, so a look after it still names our version (a save
// over it would otherwise take our own upload for someone else's). Someone else's save after ours is theirs.
TEST(DavSession, AListingBegunBeforeOurUploadLeavesTheVersionOurs) {
  struct Case {
    const char* what;
    bool renamed;                       // ours came by a rename of a file we uploaded beside it
    std::optional<std::string> theirs;  // saved on the server after ours, before the look
  };
  const std::string mine = "changed here";
  for (const Case& c : {Case{"an upload", false, std::nullopt},
                        Case{"an upload, then another size", false, std::string("someone else's text")},
                        Case{"an upload, then the same size", false, std::string("their change")},
                        Case{"a rename", true, std::nullopt},
                        Case{"a rename, then another size", true, std::string("someone else's text")},
                        Case{"a rename, then the same size", true, std::string("their change")}}) {
    SCOPED_TRACE(c.what);
    FakeChangeFeedServer fake;
    fake.start();
    // A server that names no tag, as nginx: a version is only what a listing shows.
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::string> files{{"/docs/a.txt", "hello"}};
    bool listingBegan = false;
    bool listingMayEnd = false;
    fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
      std::unique_lock guard(lock);
      std::string target = r.target;
      if (target.size() > 1 && target.back() == '/') target.pop_back();
      if (r.method == "PROPFIND" && target == "/docs") {
        // What the folder holds when the listing begins, answered only once the test says so.
        std::string body =
            "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/docs/</D:href><D:propstat>"
            "<D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
        for (const auto& [path, bytes] : files) body += fileRow(path, bytes.size());
        body += "</D:multistatus>";
        listingBegan = true;
        changed.notify_all();
        changed.wait(guard, [&] { return listingMayEnd; });
        return FakeDavReply{.status = 207, .body = body};
      }
      const auto file = files.find(target);
      if (r.method == "PROPFIND") {
        if (file == files.end()) return FakeDavReply{.status = 404};
        return FakeDavReply{.status = 207, .body = multistatus(fileRow(target, file->second.size()))};
      }
      if (r.method == "GET" && file != files.end()) return FakeDavReply{.status = 200, .body = file->second};
      if (r.method == "PUT") {
        files[target] = r.body;
        return FakeDavReply{.status = 204};
      }
      if (r.method == "MOVE" && file != files.end()) {
        std::string to = r.header("Destination").value_or("");
        to = to.substr(to.find('/', to.find("//") + 2));
        files[to] = file->second;
        files.erase(target);
        return FakeDavReply{.status = 204};
      }
      if (r.method == "DELETE") return FakeDavReply{.status = files.erase(target) ? 204 : 404};
      return FakeDavReply{.status = 404};
    });
    auto s = *DavSession::make(configFor(fake));
    quarro::testing::TempDir dir;
    const auto staging = dir.path() / "staging";
    std::ofstream(staging, std::ios::binary) << mine;
    const auto send = [&](const std::string& path) {
      platform::fileprovider::GrowingContents contents(staging);
      contents.finish(mine.size());
      auto progress = platform::fileprovider::Progress::withTotal(1);
      return s->uploadGrowing(path, contents, *progress, {}, {});
    };
    const auto versionOf = [](const DavEntry& e) { return FilesItem(e).versionText(); };

    std::optional<std::string> ours;
    if (c.renamed) {
      auto made = send("/docs/.a.txt.swp");
      ASSERT_TRUE(made && *made);
      ours = versionOf(**made);
    }
    std::expected<std::vector<DavEntry>, DavError> listed = std::unexpected(DavError::cancelled());
    std::thread listing([&] { listed = s->list("/docs", 1); });
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return listingBegan; });
    }
    if (c.renamed) {
      EXPECT_TRUE(s->move("/docs/.a.txt.swp", "/docs/a.txt"));
    } else {
      // Not ASSERT: the listing still waits to be let go.
      auto made = send("/docs/a.txt");
      EXPECT_TRUE(made && *made) << "a small file's version is known without a look";
      if (made && *made) ours = versionOf(**made);
    }
    {
      std::lock_guard guard(lock);
      listingMayEnd = true;
      changed.notify_all();
    }
    listing.join();
    ASSERT_TRUE(ours);
    ASSERT_TRUE(listed);
    for (const auto& e : *listed) {
      if (e.path == "/docs/a.txt") {
        EXPECT_EQ(e.size, 5u) << "the listing shows the file as it was";
      }
    }

    if (c.theirs) {
      std::lock_guard guard(lock);
      files["/docs/a.txt"] = *c.theirs;
    }
    auto now = s->stat("/docs/a.txt");
    ASSERT_TRUE(now);
    if (c.theirs) {
      EXPECT_NE(versionOf(*now), *ours) << "someone else's save is theirs";
    } else {
      EXPECT_EQ(versionOf(*now), *ours) << "our upload is still ours";
    }
  }
}

// A server that writes a PUT's body in place (rclone) keeps what it got of a create that was given up or
// whose connection it dropped, answers a look at it with 500 or fewer bytes than it lists while it still
// ends that upload, and its removal with 423 for a moment: the session knows those bytes by the ones it sent,
// whatever the file was written over with since, and removes them once the server lets go. Anything else
// there stays.
TEST(DavSession, AFailedCreatesOwnPartialFileIsKnownAndRemoved) {
  struct Case {
    const char* what;
    std::string there;  // what the server holds at the name after the upload was given up
    int locked;         // DELETEs answered 423 before one is taken
    bool rewritten;     // the file written over after its upload was given up
    bool removed;
    bool writing = false;  // the first read gives fewer bytes than listed, the server still writing them
  };
  const std::string sent = "the first bytes of a file being written";
  // How the upload ended: given up by the look before the last chunk, as rclone lists a file while its PUT
  // runs, or its connection reset by the server instead of an answer, as rclone does now and then.
  for (const bool reset : {false, true})
    for (const Case& c : {Case{"the bytes sent", sent, 2, false, true},
                          Case{"the bytes sent, the file written over since", sent, 0, true, true},
                          Case{"the bytes sent, still being written", sent, 0, false, true, true},
                          Case{"the first of the bytes sent", sent.substr(0, 9), 0, false, true},
                          Case{"an empty file", "", 0, false, true},
                          Case{"someone else's", "someone else's text of that same length!", 0, false, false},
                          Case{"more than was sent", sent + ", and more", 0, false, false}}) {
      SCOPED_TRACE(std::string(c.what) + (reset ? ", reset" : ", given up"));
      FakeChangeFeedServer fake;
      fake.start();
      std::mutex lock;
      int looks = 0;
      int gets = 0;
      int deletes = 0;
      bool gone = false;
      fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
        std::lock_guard guard(lock);
        if (r.method == "PROPFIND") {
          if (looks++ == 0) return FakeDavReply{.status = 500};
          if (gone) return FakeDavReply{.status = 404};
          return FakeDavReply{.status = 207, .body = multistatus(fileRow("/new.txt", c.there.size()))};
        }
        if (r.method == "GET") {
          if (c.writing && gets++ == 0) return FakeDavReply{.status = 200, .body = c.there.substr(0, 9)};
          return FakeDavReply{.status = 200, .body = c.there};
        }
        if (r.method == "DELETE") {
          if (deletes++ < c.locked) return FakeDavReply{.status = 423};
          gone = true;
          return FakeDavReply{.status = 204};
        }
        if (r.method == "PUT") return FakeDavReply{.resetWithoutReply = true};
        return FakeDavReply{.status = 405};
      });
      quarro::testing::TempDir dir;
      const auto file = dir.path() / "staging";
      std::ofstream(file, std::ios::binary) << sent;
      platform::fileprovider::GrowingContents contents(file);
      contents.finish(sent.size());
      auto s = *DavSession::make(configFor(fake));
      auto progress = platform::fileprovider::Progress::withTotal(1);
      EXPECT_FALSE(s->uploadGrowing("/new.txt", contents, *progress, {{}, true}, [&] { return reset; }));
      if (c.rewritten) std::ofstream(file, std::ios::binary) << "THE FIRST BYTES, written over at once";
      EXPECT_EQ(s->removeOwnPartial("/new.txt"), c.removed);
      std::lock_guard guard(lock);
      EXPECT_EQ(gone, c.removed);
      EXPECT_EQ(deletes, c.removed ? c.locked + 1 : 0);
    }
}

// What a failed create leaves is looked at again by the next create of the name: rclone, still ending an
// upload given up, may store its bytes again after the session removed them; a create the server refused
// (412) found someone's file there, which stays even when it holds the same bytes.
TEST(DavSession, TheNextCreateLooksAgainAtWhatAFailedOneLeft) {
  struct Case {
    const char* what;
    bool refused;  // the PUT answered 412 instead of the look giving it up
    bool removed;
    int deletes;
  };
  const std::string sent = "the first bytes of a file being written";
  for (const Case& c : {Case{"stored again after its removal", false, true, 2},
                        Case{"refused, the same bytes there", true, false, 0}}) {
    SCOPED_TRACE(c.what);
    FakeChangeFeedServer fake;
    fake.start();
    std::mutex lock;
    int deletes = 0;
    bool there = true;
    fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
      std::lock_guard guard(lock);
      if (r.method == "PROPFIND") {
        if (!there) return FakeDavReply{.status = 404};
        return FakeDavReply{.status = 207, .body = multistatus(fileRow("/new.txt", sent.size()))};
      }
      if (r.method == "GET") return FakeDavReply{.status = 200, .body = sent};
      if (r.method == "DELETE") {
        // The first removal is undone by the upload still ending.
        there = ++deletes == 1;
        return FakeDavReply{.status = 204};
      }
      if (r.method == "PUT") return FakeDavReply{.status = 412};
      return FakeDavReply{.status = 405};
    });
    quarro::testing::TempDir dir;
    const auto file = dir.path() / "staging";
    std::ofstream(file, std::ios::binary) << sent;
    platform::fileprovider::GrowingContents contents(file);
    contents.finish(sent.size());
    auto s = *DavSession::make(configFor(fake));
    auto progress = platform::fileprovider::Progress::withTotal(1);
    EXPECT_FALSE(s->uploadGrowing("/new.txt", contents, *progress, {{}, true}, [&] { return c.refused; }));
    EXPECT_EQ(s->removeOwnPartial("/new.txt"), c.removed);
    std::lock_guard guard(lock);
    EXPECT_EQ(there, !c.removed);
    EXPECT_EQ(deletes, c.deletes);
  }
}

// A Go server (rclone) that refuses an upload at once, because an earlier one of the same name is still
// ending, resets the connection while the body comes: the file is sent again after a pause, and only a
// refusal that remains fails it. A resend refused because the attempt that lost its answer was stored after
// all is that upload, not someone else's change.
TEST(DavSession, AnUploadWhoseConnectionDropsIsSentAgain) {
  struct Case {
    const char* what;
    std::vector<FakeDavReply> puts;  // the answers to the PUTs in turn; the last one repeats
    bool storedFirst;                // the first PUT's body is stored although its answer is lost
    std::string theirs;              // what someone else put there meanwhile, if anything
    bool sent;
    std::size_t attempts;
  };
  const FakeDavReply reset{.resetWithoutReply = true};
  const FakeDavReply made{.status = 201};
  const FakeDavReply locked{.status = 423};
  const std::string body = "the bytes of the file being saved";
  for (const Case& c : {Case{"reset once", {reset, made}, false, "", true, 2},
                        Case{"held locked for a moment", {locked, locked, made}, false, "", true, 3},
                        Case{"stored before the reset", {reset}, true, "", true, 2},
                        Case{"someone else's file there on the resend",
                             {reset},
                             false,
                             "someone else's bytes of the same size!",
                             false,
                             2},
                        Case{"reset every time", {reset}, false, "", false, 6}}) {
    SCOPED_TRACE(c.what);
    FakeChangeFeedServer fake;
    fake.start();
    std::mutex lock;
    std::size_t puts = 0;
    std::optional<std::string> there;
    if (!c.theirs.empty()) there = c.theirs;
    fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
      std::lock_guard guard(lock);
      if (r.method == "PUT") {
        // The create's precondition, honoured: nothing may be there.
        const bool first = puts == 0;
        const FakeDavReply answer = c.puts[std::min(puts++, c.puts.size() - 1)];
        if (there && !first) return FakeDavReply{.status = 412};
        if (answer.status == 201 || (first && c.storedFirst)) there = r.body;
        return answer;
      }
      if (r.method == "PROPFIND") {
        if (!there) return FakeDavReply{.status = 404};
        return FakeDavReply{.status = 207, .body = multistatus(fileRow("/new.txt", there->size()))};
      }
      if (r.method == "GET" && there) return FakeDavReply{.status = 200, .body = *there};
      return FakeDavReply{.status = 404};
    });
    quarro::testing::TempDir dir;
    const auto file = dir.path() / "staging";
    std::ofstream(file, std::ios::binary) << body;
    auto s = *DavSession::make(configFor(fake));
    platform::fileprovider::Progress progress;
    auto sent = s->upload("/new.txt", file, progress, {{}, true});
    EXPECT_EQ(sent.has_value(), c.sent);
    if (!sent && c.attempts == 2) {
      EXPECT_TRUE(sent.error().isStatus(412)) << "a refusal, said as such";
    }
    std::lock_guard guard(lock);
    EXPECT_EQ(puts, c.attempts);
    if (c.sent) {
      EXPECT_EQ(there, body);
    }
  }
}

// rclone refuses the tag of a save from the request's head and resets the connection while the body still
// comes, so its 412 never arrives: the file goes to a temporary name and is renamed over the file under the
// tag, whose refusal or answer always arrives.
TEST(DavSession, ASaveWhoseTaggedUploadIsResetGoesByATemporaryName) {
  FakeChangeFeedServer fake;
  fake.start();
  std::mutex lock;
  std::vector<std::string> asked;
  std::map<std::string, std::string> files{{"/note.txt", "the old text"}};
  fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    std::lock_guard guard(lock);
    asked.push_back(r.method + (r.header("If") ? " tagged" : ""));
    if (r.method == "PUT") {
      if (r.header("If")) return FakeDavReply{.resetWithoutReply = true};
      files[r.target] = r.body;
      return FakeDavReply{.status = 201};
    }
    if (r.method == "MOVE") {
      auto to = r.header("Destination").value_or("");
      to = to.substr(to.rfind('/'));
      files[to] = files[r.target];
      files.erase(r.target);
      return FakeDavReply{.status = 204};
    }
    if (r.method == "PROPFIND" && files.contains(r.target))
      return FakeDavReply{.status = 207,
                          .body = multistatus(fileRow(r.target, files[r.target].size(), "\"1\""))};
    return FakeDavReply{.status = 404};
  });
  quarro::testing::TempDir dir;
  const auto file = dir.path() / "staging";
  std::ofstream(file, std::ios::binary) << "the new text, saved";
  auto s = *DavSession::make(configFor(fake));
  platform::fileprovider::Progress progress;
  auto sent = s->upload("/note.txt", file, progress, {"1", false});
  ASSERT_TRUE(sent.has_value());
  std::lock_guard guard(lock);
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"/note.txt", "the new text, saved"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"PUT tagged", "PROPFIND", "PUT", "MOVE tagged"}))
      << "the tagged upload is not sent the same way again, and the tag goes with the rename";
}

// rclone answers MKCOL of a folder that is there with 201: until a server has refused an existing folder
// (405), a folder is looked for before it is made, and one that is there is refused as such.
TEST(DavSession, AFolderThatIsThereIsNotMadeAgain) {
  FakeChangeFeedServer fake;
  fake.start();
  std::mutex lock;
  std::vector<std::string> asked;
  bool refuses = false;
  fake.setHandler([&](const FakeDavRequest& r) -> std::optional<FakeDavReply> {
    std::lock_guard guard(lock);
    asked.push_back(r.method + " " + r.target);
    const bool there = r.target.starts_with("/there");
    // "/raced" is made by someone else between the look and the MKCOL.
    if (r.method == "MKCOL")
      return FakeDavReply{.status = refuses && (there || r.target.starts_with("/raced")) ? 405 : 201};
    if (r.method != "PROPFIND" || !there) return FakeDavReply{.status = 404};
    return FakeDavReply{.status = 207,
                        .body =
                            "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/there/</D:href>"
                            "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>"
                            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>"};
  });
  const auto sent = [&] {
    std::lock_guard guard(lock);
    return std::exchange(asked, {});
  };
  auto s = *DavSession::make(configFor(fake));
  EXPECT_TRUE(s->mkcol("/there").error().isStatus(405));
  EXPECT_EQ(sent(), std::vector<std::string>{"PROPFIND /there"});
  EXPECT_TRUE(s->mkcol("/new"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"PROPFIND /new", "MKCOL /new/"}));

  {
    std::lock_guard guard(lock);
    refuses = true;
  }
  auto refusing = *DavSession::make(configFor(fake));
  EXPECT_TRUE(refusing->mkcol("/raced").error().isStatus(405));
  EXPECT_EQ(sent(), (std::vector<std::string>{"PROPFIND /raced", "MKCOL /raced/"}));
  EXPECT_TRUE(refusing->mkcol("/there").error().isStatus(405));
  EXPECT_TRUE(refusing->mkcol("/new"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"MKCOL /there/", "MKCOL /new/"}))
      << "refused once, a MKCOL alone tells";
}

TEST(DavSession, UnusableNames) {
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "/", std::string("a\0b", 3)})
    EXPECT_TRUE(DavSession::unsafeName(name));
  for (const std::string name : {"a", "...", ".hidden", "a..b", "caf\xC3\xA9"})
    EXPECT_FALSE(DavSession::unsafeName(name));
}

TEST(FilesErrorMapping, EachFailureHasItsCode) {
  using E = platform::fileprovider::FileProviderError;
  const std::pair<DavError, E> cases[] = {
      {DavError::transport({"quarro.dav", 0, "x"}), E::fileProvider(-1004)},
      {DavError::httpStatus(404), E::fileProvider(-1005)},
      {DavError::httpStatus(500), E::fileProvider(-1004)},
      {DavError::httpStatus(405), E::fileProvider(-1004)},
      {DavError::identityUnavailable(), E::fileProvider(-1000)},
      {DavError::cancelled(), E{"NSCocoaErrorDomain", 3072, {}}},
      {DavError{DavError::Kind::parse, 0, {}}, E::fileProvider(-1004)},
  };
  for (const auto& [dav, expected] : cases) EXPECT_EQ(mapError(dav), expected) << expected.code;
  const E other = E::posix(ENOSPC);
  EXPECT_EQ(mapError(FilesError{other}), other) << "any other error passes unchanged";
}

}  // namespace
}  // namespace quarro::files
