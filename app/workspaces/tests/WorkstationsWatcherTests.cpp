// The two workspace watches against the fake orchestrator's WebSocket side over real sockets: the watch
// addresses, the messages that pass and the ones dropped, the newest message winning, and how a socket ends.
#include <gtest/gtest.h>
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/Task.hpp"
#include "quarro/testing/FakeWorkspaceWatch.hpp"

#include "orchestrator/tests/OrchestratorTestSupport.hpp"
#include "workspaces/WorkstationWatcher.hpp"
#include "workspaces/WorkstationsWatchEndpoint.hpp"
#include "workspaces/WorkstationsWatcher.hpp"

namespace quarro::app {
namespace {

using platform::dispatch::Async;

// Checks the workspace watches from address to socket end. The first test compares built addresses
// as plain strings; the others run a real watcher against the fake server, push messages from its
// side and look at what a reader on the main executor gets. The shared fixture owns executor,
// server and watch, and a test must keep running the executor through drive or settle, since the
// reader makes progress there. Tests wait for the connection before they push, so that a message
// has a socket to go to.
TEST(WorkstationsWatchEndpoint, WatchAddresses) {
  struct Case {
    std::string base, token;
    // An empty url means that the endpoint must give no address at all.
    std::optional<std::string> id, url;
  };
  for (auto& c : std::vector<Case>{
           {"https://api.quarro.test", "abc", std::nullopt,
            "wss://api.quarro.test/v1/workstations/watch?access_token=abc"},
           {"http://127.0.0.1:8080", "abc", std::nullopt,
            "ws://127.0.0.1:8080/v1/workstations/watch?access_token=abc"},
           {"http://localhost:9", "abc", "w1", "ws://localhost:9/v1/workstations/w1/watch?access_token=abc"},
           {"https://api.quarro.test/", "abc", std::nullopt,
            "wss://api.quarro.test//v1/workstations/watch?access_token=abc"},
           {"https://api.quarro.test", "a b", std::nullopt,
            "wss://api.quarro.test/v1/workstations/watch?access_token=a%20b"},
           {"https://api.quarro.test", "eyJ.a-b_c.9", std::nullopt,
            "wss://api.quarro.test/v1/workstations/watch?access_token=eyJ.a-b_c.9"},
           // A token cannot add or change a parameter.
           {"https://api.quarro.test", "a&b=c+d", std::nullopt,
            "wss://api.quarro.test/v1/workstations/watch?access_token=a%26b%3Dc%2Bd"},
           // The workspace id is one path segment.
           {"https://api.quarro.test", "t", "../orgs/x y",
            "wss://api.quarro.test/v1/workstations/..%2Forgs%2Fx%20y/watch?access_token=t"},
           // Only "https://" in lower case is converted; anything else is no watch address.
           {"HTTPS://api.quarro.test", "t", std::nullopt, std::nullopt},
           // The token never goes unencrypted to another computer.
           {"http://api.quarro.test", "t", std::nullopt, std::nullopt},
           {"not a url", "t", std::nullopt, std::nullopt},
       }) {
    // An id selects the overload for one workspace; without it the list address is built.
    auto url = c.id ? WorkstationsWatchEndpoint::url(c.base, *c.id, c.token)
                    : WorkstationsWatchEndpoint::url(c.base, c.token);
    // Both sides are optionals, so an address where none is expected fails as well as a wrong one.
    EXPECT_EQ(url, c.url) << c.base << " " << c.token;
  }
  // The factories refuse a base that has no watch address, so no watcher exists that could try to
  // connect.
  EXPECT_FALSE(WorkstationsWatcher::make("http://api.quarro.test", "t"));
  EXPECT_FALSE(WorkstationWatcher::make("not a url", "w", "t"));
}

class WatchTest : public ::testing::Test {
 protected:
  // The watch is attached to the fake before start, so its paths are in place when the first
  // client connects. The config home is static: the first fixture makes it and later tests in the
  // process share it.
  WatchTest() : watch(fake) {
    static testing_support::ConfigHome home;
    fake.start();
  }

  // Runs the main executor in steps of about 5 ms and checks the condition between steps. False
  // means that the limit passed first, so callers that depend on the condition wrap this in an
  // assertion.
  bool drive(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds{10}) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
    }
    return true;
  }
  // Runs the executor for the whole span without a condition. Tests use it to let messages arrive,
  // or to show that nothing more comes.
  void settle(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end)
      main.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds{5});
  }
  bool connected(const std::string& path, std::size_t count = 1) {
    return drive([&] { return watch.connections(path).size() >= count; });
  }

  template <class Snapshot>
  static Async<void> collect(std::unique_ptr<WatchStream<Snapshot>> stream, std::vector<Snapshot>* out,
                             bool* ended) {
    // An empty optional from next is the end of the stream, and ended is set only after it. A
    // reader cancelled while it waits never gets that far, which the cancelling test relies on.
    // The results go through plain pointers, so the caller's variables must outlive the task.
    for (;;) {
      auto next = co_await stream->next();
      if (!next) break;
      out->push_back(std::move(*next));
    }
    *ended = true;
  }

  // Members are destroyed in reverse order: the watch goes before the fake it refers to, and the
  // executor goes last.
  platform::dispatch::MainExecutor main;
  testing::FakeOrchestrator fake;
  testing::FakeWorkspaceWatch watch;
};

TEST_F(WatchTest, ListWatchDeliversListsDropsWhatDoesNotDecodeAndEndsWithTheSocket) {
  // The blank in the token shows that it is percent-encoded on the wire: the raw query value below
  // is "tok%20en".
  auto watcher = WorkstationsWatcher::make(fake.baseUrl(), "tok en");
  ASSERT_TRUE(watcher);
  // The results are declared before the task, so they are destroyed after it and the reader's
  // pointers stay valid.
  std::vector<WorkstationsSnapshot> got;
  bool ended = false;
  auto task =
      platform::dispatch::spawn(main.executor(), collect(watcher->snapshots(main.executor()), &got, &ended));
  ASSERT_TRUE(connected(watch.listPath));
  auto request = watch.connections(watch.listPath).front();
  EXPECT_EQ(testing::FakeWorkspaceWatch::rawToken(request), "tok%20en");
  EXPECT_EQ(request.header("X-Quarro-Platform"), "macos");
  EXPECT_TRUE(request.header("X-Quarro-Session"));
  // The token travels in the query, and it must not be sent a second time as a header.
  EXPECT_FALSE(request.header("Authorization"));

  // A missing list and a null list both count as a valid empty list, so each yields an item
  // instead of being dropped.
  watch.pushList("{}");
  ASSERT_TRUE(drive([&] { return got.size() == 1; }));
  EXPECT_TRUE(got[0].workstations.empty());
  EXPECT_FALSE(got[0].spendCap);
  watch.pushList(R"({"workstations":null})");
  ASSERT_TRUE(drive([&] { return got.size() == 2; }));
  EXPECT_TRUE(got[1].workstations.empty());

  // The next four messages must yield nothing: a workspace without status, text that is no JSON, a
  // JSON array, and a binary frame whose content would otherwise be valid. The good list after
  // them must therefore be the third item, and its id w2 tells it from w1 and bin.
  watch.pushList(R"({"workstations":[{"id":"w1"}]})");  // no status: the whole message goes
  watch.pushList("not json");
  watch.pushList("[1,2]");
  watch.pushBinary(watch.listPath, R"({"workstations":[{"id":"bin","status":"running"}]})");
  watch.pushList(
      R"({"workstations":[{"id":"w2","status":"running"}],"spend_cap":{"cap_cents":5000,"reached":true}})");
  ASSERT_TRUE(drive([&] { return got.size() == 3; }));
  ASSERT_EQ(got[2].workstations.size(), 1u);
  EXPECT_EQ(got[2].workstations[0].id, "w2");
  ASSERT_TRUE(got[2].spendCap);
  EXPECT_EQ(got[2].spendCap->capCents, 5000);
  EXPECT_TRUE(got[2].spendCap->reached);

  // The server's close ends the sequence normally, so the reader leaves its loop and adds no
  // further item.
  watch.close(watch.listPath, 4001);
  ASSERT_TRUE(drive([&] { return ended; }));
  EXPECT_EQ(got.size(), 3u);
}

TEST_F(WatchTest, ASlowReaderGetsOnlyTheNewestList) {
  auto watcher = WorkstationsWatcher::make(fake.baseUrl(), "t");
  // Nobody reads this stream yet, but the socket must already connect and take messages.
  auto stream = watcher->snapshots(main.executor());
  ASSERT_TRUE(connected(watch.listPath));
  for (auto id : {"a", "b", "c"})
    watch.pushList(std::string(R"({"workstations":[{"id":")") + id + R"(","status":"paused"}]})");
  // All three lists need time to arrive before the reader starts; otherwise it could see "a" or
  // "b" as separate items.
  settle(std::chrono::milliseconds{300});
  std::vector<WorkstationsSnapshot> got;
  bool ended = false;
  auto task = platform::dispatch::spawn(main.executor(), collect(std::move(stream), &got, &ended));
  ASSERT_TRUE(drive([&] { return got.size() == 1; }));
  // Gives a wrongly queued second list time to show up before the count is checked again.
  settle(std::chrono::milliseconds{50});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].workstations.at(0).id, "c");
  // The socket is still open, so the reader would wait on. It is cancelled and run to its end
  // while the variables it writes to still exist.
  task.cancel();
  drive([&] { return task.isFinished(); });
}

TEST_F(WatchTest, WorkspaceWatchReadsStatusAndRuntime) {
  // The fake is given the encoded id and the watcher the plain one, "w 1", so they meet only if
  // the watcher encodes the blank as %20.
  watch.watchWorkspace("w%201");
  auto watcher = WorkstationWatcher::make(fake.baseUrl(), "w 1", "t");
  ASSERT_TRUE(watcher);
  std::vector<WatchSnapshot> got;
  bool ended = false;
  auto task =
      platform::dispatch::spawn(main.executor(), collect(watcher->snapshots(main.executor()), &got, &ended));
  auto path = testing::FakeWorkspaceWatch::workspacePath("w%201");
  ASSERT_TRUE(connected(path));
  watch.pushStage("w%201", R"({"status":"running"})");
  ASSERT_TRUE(drive([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0].status, "running");
  EXPECT_FALSE(got[0].runtime);
  // This message and the next, whose status is a number, must both be dropped. The one after them
  // is complete and becomes the second item.
  watch.pushStage("w%201", R"({"runtime":{"stage":"pulling"}})");  // no phase
  watch.pushStage("w%201", R"({"status":3})");
  watch.pushStage("w%201", R"({"runtime":{"phase":"starting","stage":"pulling"}})");
  ASSERT_TRUE(drive([&] { return got.size() == 2; }));
  ASSERT_TRUE(got[1].runtime);
  EXPECT_EQ(got[1].runtime->stage, "pulling");
  // A snapshot holds what its own message said: the earlier "running" is not carried over.
  EXPECT_FALSE(got[1].status);
}

TEST_F(WatchTest, CancellingTheReaderClosesWithGoingAway) {
  auto watcher = WorkstationsWatcher::make(fake.baseUrl(), "t");
  std::vector<WorkstationsSnapshot> got;
  bool ended = false;
  auto task =
      platform::dispatch::spawn(main.executor(), collect(watcher->snapshots(main.executor()), &got, &ended));
  ASSERT_TRUE(connected(watch.listPath));
  // Lets the reader settle into waiting for its next item, so that the cancel hits a pending wait.
  settle(std::chrono::milliseconds{20});
  task.cancel();
  ASSERT_TRUE(drive([&] { return !fake.server().webSocketCloseCodes().empty(); }));
  // 1001 is the WebSocket code for "going away"; exactly one close must have been recorded.
  EXPECT_EQ(fake.server().webSocketCloseCodes(), std::vector<std::uint16_t>{1001});
  // Cancelling stops the reader inside its wait, so the line after its loop is not reached.
  EXPECT_FALSE(ended);
}

TEST_F(WatchTest, ARefusedSocketEndsTheSequence) {
  // The test never registers this id with the fake, so the handshake itself is refused. The reader
  // must see a plain end without items rather than wait forever.
  auto watcher = WorkstationWatcher::make(fake.baseUrl(), "unknown", "t");  // no such watch: 404
  std::vector<WatchSnapshot> got;
  bool ended = false;
  auto task =
      platform::dispatch::spawn(main.executor(), collect(watcher->snapshots(main.executor()), &got, &ended));
  ASSERT_TRUE(drive([&] { return ended; }));
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace quarro::app
