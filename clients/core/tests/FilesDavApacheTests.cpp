// The WebDAV client against Apache's mod_dav over mutual TLS: listing, ranged reads and resume, uploads,
// collections, deletes, moves, the pool limit and pin checks.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "FilesTestSupport.hpp"
#include "quarro/client/files/DavClient.hpp"
#include "quarro/testing/TcpRelay.hpp"

namespace quarro::client::files {
namespace {

using test::configFor;

// Fixed seeds make the contents repeatable, and random bytes reveal a shifted or repeated block
// that a constant fill would hide.
std::string randomBytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// A file that cannot be opened reads as an empty string, so tests of empty files check separately
// that the file exists.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Collected {
  std::string bytes;
  DavClient::Sink sink() {
    // The sink captures `this`, so the object must stay in place and outlive the getRange call
    // that uses it.
    return [this](const std::uint8_t* p, std::size_t n) {
      bytes.append(reinterpret_cast<const char*>(p), n);
      // True asks for more; returning false ends the transfer.
      return true;
    };
  }
};

class DavApacheTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so files and access log lines do not carry over
  // from one test to the next.
  void SetUp() override { QUARRO_START_APACHE(apache); }
  quarro::testing::ApacheDavServer apache;
};

TEST_F(DavApacheTest, ListsADirectoryAndStatsItems) {
  apache.put("docs/a b.txt", "hello");
  // The trailing slash makes this a folder rather than an empty file.
  apache.put("docs/sub/");
  // The name is ü in UTF-8. Like the space in "a b.txt" it has to be escaped in a URL, so both
  // names check that listings give back the plain bytes.
  apache.put("docs/\xC3\xBC.bin", std::string(1000, 'x'));
  DavClient client(configFor(apache));

  std::vector<TDavEntry> rows;
  TDavResult r = client.propfind("/docs", 1, rows);
  ASSERT_EQ(r.status, 207) << r.message;
  // The server promises no order. Strings compare as unsigned bytes, so the name starting with
  // 0xC3 sorts after "a b.txt" and "sub".
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "a b.txt");
  EXPECT_FALSE(rows[0].isDirectory);
  EXPECT_EQ(rows[0].size, 5u);
  // A lower bound is enough to show that the time was parsed, as the exact moment of writing is
  // not known here.
  EXPECT_GT(rows[0].mtimeUnix, 1700000000);
  EXPECT_FALSE(rows[0].etag.empty());
  // HTTP sends entity tags in quotes; the row holds the tag without them.
  EXPECT_EQ(rows[0].etag.find('"'), std::string::npos);
  EXPECT_EQ(rows[1].name, "sub");
  EXPECT_TRUE(rows[1].isDirectory);
  EXPECT_EQ(rows[2].name, "\xC3\xBC.bin");
  EXPECT_EQ(rows[2].size, 1000u);

  // Depth 0 on a file gives the file itself. One row where there were three shows that the vector
  // is replaced, not appended to.
  r = client.propfind("/docs/a b.txt", 0, rows);
  ASSERT_EQ(r.status, 207);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "a b.txt");

  r = client.propfind("/", 0, rows);
  EXPECT_EQ(r.status, 207);
  EXPECT_TRUE(rows.empty()) << "the share root is never a row";

  // The host did answer, so the outcome is in the status and the message stays empty.
  r = client.propfind("/missing", 1, rows);
  EXPECT_EQ(r.status, 404);
  EXPECT_TRUE(r.message.empty());
}

TEST_F(DavApacheTest, ListingAFolderWithATrailingSlashGivesOnlyItsChildren) {
  apache.put("docs/a.txt", "a");
  apache.put("docs/sub/deep.txt", "deep");
  apache.put("other/x.txt", "x");
  DavClient client(configFor(apache));
  std::vector<TDavEntry> rows;
  // The folder itself is left out although the path ends in a slash, and so are deep.txt, one
  // level too far down, and the sibling folder.
  ASSERT_EQ(client.propfind("/docs/", 1, rows).status, 207);
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub"}));
}

TEST_F(DavApacheTest, AResumedBoundedReadAsksOnlyForTheMissingBytes) {
  const std::string content = randomBytes(4 * 1024 * 1024, 13);
  apache.put("large.bin", content);
  quarro::testing::TcpRelay relay(apache.port());
  relay.start();
  // Connection 0 breaks after 1.5 MiB, about halfway through the 3 MiB asked for below.
  relay.cutAfter(0, 1536 * 1024);
  DavClient client(configFor(apache, relay.port()));
  std::vector<TDavEntry> rows;
  // The order matters: a read cut on a fresh connection is reported as failed, so this request has
  // to come first for the download to be resumed.
  ASSERT_EQ(client.propfind("/", 0, rows).status, 207);  // leaves a pooled connection

  constexpr std::uint64_t kOffset = 1000;
  constexpr std::uint64_t kLength = 3 * 1024 * 1024;
  Collected got;
  const TDavResult r = client.getRange("/large.bin", kOffset, kLength, got.sink());
  EXPECT_EQ(r.status, 206) << r.message;
  ASSERT_EQ(got.bytes.size(), kLength);
  // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of random bytes.
  EXPECT_TRUE(got.bytes == content.substr(kOffset, kLength));

  std::vector<std::string> gets;
  // Fields in a log line are separated by bars: request, Range, If-Range and, last, the bytes
  // sent. The PROPFIND above is in the log too and is filtered out.
  for (const auto& line : apache.accessLog()) {
    if (line.starts_with("GET ")) gets.push_back(line);
  }
  ASSERT_EQ(gets.size(), 2u);
  // The last byte is inclusive: 1000 + 3145728 - 1 = 3146727. The dash means that the first
  // request carried no If-Range.
  EXPECT_TRUE(gets[0].starts_with("GET /large.bin|bytes=1000-3146727|-|")) << gets[0];
  // The second request starts where the delivered bytes ended and still ends where the first one did.
  const auto from = gets[1].find("bytes=") + 6;
  // stoull stops at the dash, so this reads only the first number of the range. Where the cut
  // falls among the delivered bytes varies, so the value is taken from the log.
  const std::uint64_t resumedAt = std::stoull(gets[1].substr(from));
  EXPECT_GT(resumedAt, kOffset);
  // Apache writes the If-Range value with its quotes escaped.
  EXPECT_TRUE(gets[1].starts_with("GET /large.bin|bytes=" + std::to_string(resumedAt) + "-3146727|\\\""))
      << gets[1];
  // If the read resumed at 1001000, the count would be 3146728 - 1001000 = 2145728. A host that
  // sent the whole file again would log more.
  EXPECT_EQ(std::stoull(gets[1].substr(gets[1].rfind('|') + 1)), kOffset + kLength - resumedAt)
      << "the host sent only the missing bytes";
}

TEST_F(DavApacheTest, ReadsWholeFilesAndRanges) {
  const std::string content = randomBytes(1000);
  apache.put("f.bin", content);
  DavClient client(configFor(apache));

  // Offset 0 up to kToEnd is a plain read of the whole file; the others are partial. {100, 50}
  // ends at byte 149, and {0, 1} is the smallest range, where an end off by one would double the
  // result.
  struct Case {
    std::uint64_t offset, length;
    std::string expected;
  } cases[] = {
      {0, DavClient::kToEnd, content},
      {10, DavClient::kToEnd, content.substr(10)},
      {100, 50, content.substr(100, 50)},
      {0, 1, content.substr(0, 1)},
  };
  for (const auto& c : cases) {
    Collected got;
    TDavResult r = client.getRange("/f.bin", c.offset, c.length, got.sink());
    EXPECT_TRUE(r.succeeded()) << r.status << " " << r.message;
    EXPECT_EQ(got.bytes, c.expected) << "offset " << c.offset;
  }
  Collected none;
  EXPECT_EQ(client.getRange("/nope.bin", 0, DavClient::kToEnd, none.sink()).status, 404);
  // The error body was drained, so the connection still serves the next request.
  Collected again;
  EXPECT_EQ(client.getRange("/f.bin", 0, DavClient::kToEnd, again.sink()).status, 200);
}

TEST_F(DavApacheTest, SinkStopEndsWithSuccessStatusAndAbortText) {
  apache.put("big.bin", randomBytes(2 * 1024 * 1024));
  DavClient client(configFor(apache));
  int calls = 0;
  // Refuses the first block. The status line had already arrived, so the status stays 200 and only
  // the message tells a stopped read from a finished one; a caller has to look at both.
  TDavResult r = client.getRange("/big.bin", 0, DavClient::kToEnd, [&](const std::uint8_t*, std::size_t) {
    ++calls;
    return false;
  });
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.message, "aborted by sink");
  EXPECT_EQ(calls, 1);
}

TEST_F(DavApacheTest, ResumesACutDownloadOnAPooledConnectionWithIfRange) {
  const std::string content = randomBytes(4 * 1024 * 1024, 11);
  apache.put("large.bin", content);
  quarro::testing::TcpRelay relay(apache.port());
  relay.start();
  relay.cutAfter(0, 1536 * 1024);  // the first connection drops part-way through the download
  DavClient client(configFor(apache, relay.port()));
  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/", 0, rows).status, 207);  // leaves a pooled connection

  Collected got;
  TDavResult r = client.getRange("/large.bin", 0, DavClient::kToEnd, got.sink());
  // A resumed range is answered with 206, so the 200 reported here is that of the first answer.
  EXPECT_EQ(r.status, 200) << r.message;
  EXPECT_TRUE(r.message.empty());
  EXPECT_EQ(got.bytes.size(), content.size());
  EXPECT_TRUE(got.bytes == content) << "the resumed bytes continue the first ones";
  // One connection was cut and one took over, with no further attempts.
  EXPECT_EQ(relay.connectionsAccepted(), 2u);
}

TEST_F(DavApacheTest, ACutOnAFreshConnectionIsNotResumed) {
  apache.put("large.bin", randomBytes(4 * 1024 * 1024, 12));
  quarro::testing::TcpRelay relay(apache.port());
  relay.start();
  relay.cutAfter(0, 1024 * 1024);
  DavClient client(configFor(apache, relay.port()));
  // No request goes ahead of this one, so the download runs on a new connection. The cut after 1
  // of 4 MiB then comes back as status 0 with a message, and no second connection is opened.
  Collected got;
  TDavResult r = client.getRange("/large.bin", 0, DavClient::kToEnd, got.sink());
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(relay.connectionsAccepted(), 1u);
}

TEST_F(DavApacheTest, UploadsStreamedFromASource) {
  DavClient client(configFor(apache));
  const std::string content = randomBytes(700 * 1024, 3);
  std::size_t at = 0;
  int calls = 0;
  TDavResult r = client.put("/up load.bin", content.size(), [&](std::uint8_t* buf, std::size_t cap) {
    ++calls;
    // The source keeps its own position and never hands over more than `cap` or what is left.
    const std::size_t n = std::min(cap, content.size() - at);
    std::memcpy(buf, content.data() + at, n);
    at += n;
    return n;
  });
  EXPECT_EQ(r.status, 201) << r.message;
  // 700 KiB is asked for as 256, 256 and 188 KiB.
  EXPECT_EQ(calls, 3) << "256 KiB parts";
  EXPECT_EQ(readAll(apache.documentRoot() / "up load.bin"), content);

  int emptyCalls = 0;
  r = client.put("/empty.bin", 0, [&](std::uint8_t*, std::size_t) {
    ++emptyCalls;
    return std::size_t{0};
  });
  EXPECT_TRUE(r.succeeded()) << r.status << r.message;
  // With a declared size of 0 there is nothing to ask the source for, yet the file is still
  // created.
  EXPECT_EQ(emptyCalls, 0);
  EXPECT_TRUE(std::filesystem::exists(apache.documentRoot() / "empty.bin"));

  // Promises 100 bytes, gives one and then returns 0. Since the size was declared up front, an
  // early 0 is an error here, whereas for putStreamed it is the normal end.
  r = client.put("/short.bin", 100, [](std::uint8_t* buf, std::size_t) {
    buf[0] = 'x';
    static bool once = false;
    return once ? std::size_t{0} : (once = true, std::size_t{1});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.message, "source ended early");
}

// A source that hands `content` over in pieces of at most `piece` bytes, then gives up after `giveUpAt`
// bytes when that is set.
DavClient::StreamSource pieces(const std::string& content, std::size_t piece,
                               std::size_t giveUpAt = std::string::npos) {
  // The position is shared, so copies of the returned source go on from the same place instead of
  // starting over.
  auto at = std::make_shared<std::size_t>(0);
  // `content` is held by reference and must outlive the upload. The temporary string in a call
  // such as pieces("", 1) lasts until the end of the full expression, which covers the putStreamed
  // call around it.
  return [&content, piece, giveUpAt, at](std::uint8_t* buf, std::size_t cap) {
    if (*at >= giveUpAt) return DavClient::kGiveUp;
    // Once everything is handed over this yields 0, which ends the upload. With room in the
    // buffer, 900 KiB in pieces of 100,000 comes as nine full pieces and one of 21,600.
    const std::size_t n = std::min({cap, piece, content.size() - *at});
    std::memcpy(buf, content.data() + *at, n);
    *at += n;
    return n;
  };
}

TEST_F(DavApacheTest, ChunkedUploadsArriveWholeUnderTheirCondition) {
  DavClient client(configFor(apache));
  const auto root = apache.documentRoot();
  const std::string content = randomBytes(900 * 1024, 11);
  TDavResult r = client.putStreamed("/stream d.bin", pieces(content, 100'000));
  EXPECT_EQ(r.status, 201) << r.message;
  EXPECT_TRUE(readAll(root / "stream d.bin") == content);
  r = client.putStreamed("/empty.bin", pieces("", 1));
  EXPECT_EQ(r.status, 201) << r.message;
  EXPECT_TRUE(std::filesystem::exists(root / "empty.bin"));

  apache.put("f.txt", "first");
  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/f.txt", 0, rows).status, 207);
  const std::string tag = rows.at(0).etag;
  const std::string second = "second, in chunks";
  // {tag, false} lets the write go ahead only over the version with that tag, {{}, true} only
  // where no file exists. Replacing gives 204, creating 201 and a failed condition 412. The 17
  // bytes go out as five pieces of three and one of two.
  EXPECT_EQ(client.putStreamed("/f.txt", pieces(second, 3), {tag, false}).status, 204);
  EXPECT_EQ(readAll(root / "f.txt"), second);
  EXPECT_EQ(client.putStreamed("/f.txt", pieces("third", 3), {tag, false}).status, 412)
      << "the tag seen is no longer the file's";
  EXPECT_EQ(client.putStreamed("/f.txt", pieces("fourth", 3), {{}, true}).status, 412);
  EXPECT_EQ(readAll(root / "f.txt"), second);
}

TEST_F(DavApacheTest, AGivenUpChunkedUploadLeavesTheServerAsItWas) {
  DavClient client(configFor(apache));
  const auto root = apache.documentRoot();
  apache.put("old.txt", "the version before");
  // Lists the whole folder rather than looking for one name, so a temporary file under another
  // name is noticed too.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::string content = randomBytes(2 * 1024 * 1024, 12);
  // Run once over an existing file and once for a new one: the first must keep its old text, the
  // second must not appear.
  for (const std::string path : {"/old.txt", "/new.bin"}) {
    auto source = pieces(content, 256 * 1024);
    std::size_t sent = 0;
    const TDavResult r = client.putStreamed(path, [&](std::uint8_t* buf, std::size_t cap) {
      // Half of the 2 MiB has been handed over by now. The wait lasts at most 600 x 50 ms = 30 s
      // and ends when a second name joins old.txt.
      if (sent >= 1024 * 1024) {
        // Given up only once the server is writing the body somewhere, so it surely read the request.
        for (int i = 0; i < 600 && names().size() < 2; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return DavClient::kGiveUp;
      }
      const std::size_t n = source(buf, cap);
      sent += n;
      return n;
    });
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.message, "the upload was given up");
    std::size_t logged = 0;
    // The server logs a request when it has finished with it, so the folder is looked at only
    // after the line appears; earlier, a partial file could still be there. The bar in the prefix
    // keeps a longer path from matching.
    for (int i = 0; i < 600 && logged == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (const auto& line : apache.accessLog()) logged += line.starts_with("PUT " + path + "|");
    }
    // Exactly one line also shows that the client did not send the upload again.
    ASSERT_EQ(logged, 1u) << "the server is done with " << path;
    EXPECT_EQ(readAll(root / "old.txt"), "the version before");
    EXPECT_EQ(names(), std::vector<std::string>{"old.txt"}) << "no partial file, under its name or another";
  }
}

TEST_F(DavApacheTest, CreatesDeletesAndMoves) {
  apache.put("src.txt", "data");
  apache.put("existing.txt", "old");
  DavClient client(configFor(apache));
  const auto root = apache.documentRoot();

  EXPECT_EQ(client.mkcol("/new dir").status, 201);
  EXPECT_TRUE(std::filesystem::is_directory(root / "new dir"));
  EXPECT_EQ(client.mkcol("/new dir").status, 405) << "an existing collection";

  // Nothing stands at the destination yet, so even with overwriting allowed the answer is 201. The
  // steps below depend on dst.txt being left here.
  EXPECT_EQ(client.move("/src.txt", "/new dir/dst.txt", true).status, 201);
  EXPECT_EQ(readAll(root / "new dir/dst.txt"), "data");
  EXPECT_EQ(client.move("/new dir/dst.txt", "/existing.txt", false).status, 412) << "no overwrite";
  // The same move succeeds once overwriting is allowed, and 204 says that a file was replaced.
  EXPECT_EQ(client.move("/new dir/dst.txt", "/existing.txt", true).status, 204);
  EXPECT_EQ(readAll(root / "existing.txt"), "data");

  EXPECT_EQ(client.remove("/new dir").status, 204);
  EXPECT_FALSE(std::filesystem::exists(root / "new dir"));
  // The first removal took the folder away, so a second finds nothing.
  EXPECT_EQ(client.remove("/new dir").status, 404);
}

TEST_F(DavApacheTest, ConditionalWritesGoAheadOnlyOverTheVersionSeen) {
  DavClient client(configFor(apache));
  const auto root = apache.documentRoot();
  auto tagOf = [&](const std::string& path) {
    std::vector<TDavEntry> rows;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns a
    // string.
    EXPECT_EQ(client.propfind(path, 0, rows).status, 207);
    return rows.empty() ? std::string() : rows[0].etag;
  };
  auto putText = [&](const std::string& path, const std::string& text, const TDavPrecondition& condition) {
    std::size_t at = 0;
    return client
        .put(
            path, text.size(),
            [&](std::uint8_t* buf, std::size_t cap) {
              const std::size_t n = std::min(cap, text.size() - at);
              std::memcpy(buf, text.data() + at, n);
              at += n;
              return n;
            },
            condition)
        .status;
  };

  apache.put("f.txt", "first");
  // Whatever form the tag has just now (weak while the file is under a second old), it is the one checked.
  const std::string seen = tagOf("/f.txt");
  // tagOf falls back to an empty string when no row came back, so the test stops here before using
  // one as a condition.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(putText("/f.txt", "second", {seen, false}), 204);
  EXPECT_EQ(readAll(root / "f.txt"), "second");
  // `seen` belongs to the first version, which the write above replaced.
  EXPECT_EQ(putText("/f.txt", "third", {seen, false}), 412) << "the tag seen is no longer the file's";
  EXPECT_EQ(readAll(root / "f.txt"), "second");
  EXPECT_EQ(putText("/f.txt", "fourth", {{}, true}), 412) << "must be absent, yet is there";
  EXPECT_EQ(putText("/new.txt", "made", {{}, true}), 201);

  apache.put("tmp.txt", "replacement");
  // Read after the last successful write, so it is the tag of "second".
  const std::string target = tagOf("/f.txt");
  // The condition is checked against the destination, not the file being moved: the tag of f.txt
  // is what lets the same move through below.
  EXPECT_EQ(client.move("/tmp.txt", "/f.txt", true, {"stale-tag", false}).status, 412);
  EXPECT_EQ(readAll(root / "f.txt"), "second") << "a changed destination is not replaced";
  // A refused move leaves the source in place as well.
  EXPECT_EQ(readAll(root / "tmp.txt"), "replacement");
  EXPECT_EQ(client.move("/tmp.txt", "/f.txt", true, {target, false}).status, 204);
  EXPECT_EQ(readAll(root / "f.txt"), "replacement");
}

TEST_F(DavApacheTest, AReadFromAnOffsetOfAnotherVersionIsRefused) {
  const std::string content = randomBytes(4096, 5);
  apache.put("v.bin", content);
  // Old enough for Apache to call its tag strong.
  std::filesystem::last_write_time(apache.documentRoot() / "v.bin",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  DavClient client(configFor(apache));
  Collected other;
  // If-Range with a tag that does not match makes the host send the whole file instead of the
  // range. Taken as it came, its byte 0 would land at offset 100, so the read fails before the
  // sink gets anything.
  const TDavResult stale = client.getRange("/v.bin", 100, DavClient::kToEnd, other.sink(), {"nope", false});
  EXPECT_EQ(stale.status, 0);
  EXPECT_EQ(stale.message, "the host answered a different range than the one asked for");
  EXPECT_TRUE(other.bytes.empty());

  // From the start too: a part of a file fetched apart takes no bytes of another version.
  Collected first;
  // Here a whole-file answer would begin at the right byte, and the read is refused all the same.
  const TDavResult fromStart = client.getRange("/v.bin", 0, 1000, first.sink(), {"nope", false});
  EXPECT_EQ(fromStart.status, 0);
  EXPECT_EQ(fromStart.message, "the host answered a different range than the one asked for");
  EXPECT_TRUE(first.bytes.empty());

  std::vector<TDavEntry> rows;
  ASSERT_EQ(client.propfind("/v.bin", 0, rows).status, 207);
  ASSERT_EQ(rows.size(), 1u);
  // If-Range needs a strong tag. A weak one would turn the matching read below into a whole-file
  // answer, so the test stops here with the tag shown.
  ASSERT_FALSE(rows[0].etag.starts_with("W/")) << rows[0].etag;
  Collected same;
  EXPECT_EQ(client.getRange("/v.bin", 0, 1000, same.sink(), {rows[0].etag, false}).status, 206);
  EXPECT_EQ(same.bytes, content.substr(0, 1000));
}

TEST_F(DavApacheTest, AtMostSixExchangesRunAtOnce) {
  apache.put("f.bin", randomBytes(64 * 1024));
  quarro::testing::TcpRelay relay(apache.port());
  relay.start();
  DavClient client(configFor(apache, relay.port()));

  std::mutex m;
  std::condition_variable cv;
  // `inSink` and `release` are guarded by m. `succeeded` is atomic because the threads raise it
  // without the lock.
  int inSink = 0;
  bool release = false;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      bool first = true;
      TDavResult r = client.getRange("/f.bin", 0, DavClient::kToEnd, [&](const std::uint8_t*, std::size_t) {
        // Only the first block parks a thread, which keeps its exchange and connection occupied.
        // `first` belongs to the thread, so its later blocks pass straight through.
        if (first) {
          first = false;
          std::unique_lock lock(m);
          ++inSink;
          cv.notify_all();
          // The predicate covers spurious wake-ups and also the last two threads, which arrive
          // after `release` is set and must not wait for a notice already given.
          cv.wait(lock, [&] { return release; });
        }
        return true;
      });
      if (r.status == 200) ++succeeded;
    });
  }
  {
    std::unique_lock lock(m);
    // Waiting gives up the lock, which the sinks need to count themselves in.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inSink == 6; }));
  }
  // Time for a seventh exchange to reach its sink if the limit did not hold; six alone could just
  // mean that the others were slow.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(inSink, 6) << "the seventh and eighth callers wait for a connection";
    release = true;
  }
  cv.notify_all();
  // Joined before the counters are read, and before the locals the threads refer to go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded.load(), 8);
  EXPECT_EQ(relay.maxConcurrent(), 6u);
  // Eight downloads over six connections: the two that waited took over connections already open
  // instead of dialling new ones.
  EXPECT_EQ(relay.connectionsAccepted(), 6u);
}

TEST_F(DavApacheTest, AHostWithAnotherCertificateFailsTheHandshake) {
  TDavConfig config = configFor(apache);
  // The server keeps its own certificate; only the one the client expects is swapped. No HTTP
  // exchange takes place, hence status 0 and a message naming the stage that failed.
  config.pinnedServerCertPEM = quarro::testing::TestIdentity::make("someone-else").certPem;
  DavClient client(config);
  std::vector<TDavEntry> rows;
  TDavResult r = client.propfind("/", 1, rows);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.message.starts_with("handshake")) << r.message;
}

TEST_F(DavApacheTest, ApacheRefusesAClientWithoutItsCertificate) {
  TDavConfig config = configFor(apache);
  config.clientCertPEM.clear();
  config.clientKeyPEM = "not a key at all";  // ignored without a certificate
  DavClient client(config);
  std::vector<TDavEntry> rows;
  // Only the status is checked. Under TLS 1.3 a server can refuse the client's certificate after
  // the client has finished its side of the handshake, so the error may surface at a later step.
  EXPECT_EQ(client.propfind("/", 1, rows).status, 0);
}

TEST_F(DavApacheTest, ReusesPooledConnections) {
  apache.put("a.txt", "a");
  quarro::testing::TcpRelay relay(apache.port());
  relay.start();
  DavClient client(configFor(apache, relay.port()));
  std::vector<TDavEntry> rows;
  // Each listing has to be read to its end, or leftover bytes would be taken for the start of the
  // next answer on the same connection.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(client.propfind("/", 1, rows).status, 207);
  Collected got;
  EXPECT_EQ(client.getRange("/a.txt", 0, DavClient::kToEnd, got.sink()).status, 200);
  EXPECT_EQ(client.mkcol("/d").status, 201);
  // Seven exchanges of three kinds, PROPFIND, GET and MKCOL, went over a single connection.
  EXPECT_EQ(relay.connectionsAccepted(), 1u);
}

}  // namespace
}  // namespace quarro::client::files
