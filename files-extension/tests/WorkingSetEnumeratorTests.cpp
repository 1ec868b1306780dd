// The working-set sweep: its starting queue, when it is due, what it lists and reports, and what it carries.
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "FakeManager.hpp"
#include "FilesMaterializedSet.hpp"
#include "WorkingSetEnumerator.hpp"
#include "quarro/platform/log/Logger.hpp"

namespace quarro::files {
namespace {

namespace pfp = platform::fileprovider;
using test::folder;

// Checks how the queue is cut from a long folder list: the cursor kept in the state moves on by
// the limit at each call and wraps at the end, so successive sweeps reach the folders the earlier
// ones left out.
TEST(WorkingSetEnumerator, StartingQueueWalksTheMaterializedFolders) {
  FilesWorkingSetState state;
  std::vector<std::string> sorted;
  // Counting from 100 keeps the names at three digits, "/d100" to "/d199", so their text order is
  // also their number order.
  for (int i = 0; i < 100; ++i) sorted.push_back("/d" + std::to_string(100 + i));
  std::vector<long> starts;
  for (int sweep = 0; sweep < 4; ++sweep) {
    // Read before the call, because startingQueue() moves the cursor.
    const long before = state.cursor;
    auto queue = WorkingSetEnumerator::startingQueue(state, sorted, {}, 64);
    starts.push_back(before);
    // The root plus 64 folders. The second queue starts at 64, takes the last 36 folders and goes
    // on with the first 28.
    EXPECT_EQ(queue.size(), 65u);
    EXPECT_EQ(queue.front(), "/");
    EXPECT_EQ(queue[1], sorted[static_cast<std::size_t>(before)]);
  }
  // Each start is the one before plus 64, modulo 100: 64, then 128 gives 28, then 92.
  EXPECT_EQ(starts, (std::vector<long>{0, 64, 28, 92}));

  FilesWorkingSetState carried;
  carried.carried = {"/late"};
  // Carried folders come first, then the root, the third argument's folders and the sorted ones.
  // "/a" appears twice, so the queue itself does not remove duplicates.
  auto queue = WorkingSetEnumerator::startingQueue(carried, {"/a", "/b"}, {"/a"}, 8);
  EXPECT_EQ(std::vector<std::string>(queue.begin(), queue.end()),
            (std::vector<std::string>{"/late", "/", "/a", "/a", "/b"}));
  // Emptied as they are queued, so the next sweep does not take them over again.
  EXPECT_TRUE(carried.carried.empty());
}

class WorkingSetTest : public test::ExtensionFixture {
 protected:
  void SetUp() override {
    QUARRO_START_APACHE(apache);
    useConfig(test::configFor(apache));
    manager = std::make_shared<test::FakeManager>(home.path() / "tmp");
    // The factory returns the same manager for whatever domain it is given, so a script the test
    // changes later is the one the extension sees.
    extension = makeExtension([m = manager](const pfp::Domain&) { return m; });
    workingSet = *extension->enumerator(pfp::ItemIdentifier::workingSet());
  }
  quarro::testing::ApacheDavServer apache;
  std::shared_ptr<test::FakeManager> manager;
  std::shared_ptr<FilesExtension> extension;
  std::shared_ptr<pfp::Enumerator> workingSet;

  // A sweep marks itself done just after it reported; the next request must see that.
  test::Changed sweep() {
    auto changed = test::changesOf(*workingSet);
    // Without this wait a request made right after could still find the sweep under way. The flag
    // is read under the state's own lock.
    EXPECT_TRUE(test::eventually([&] {
      std::lock_guard guard(extension->state()->workingSet.lock);
      return !extension->state()->workingSet.sweeping;
    }));
    return changed;
  }
};

TEST_F(WorkingSetTest, SweepsWhenDueAndReportsOnceWhatChanged) {
  apache.put("a.txt", "a");
  apache.put("m/inner.txt", "i");
  apache.put("other/x.txt", "x");
  manager->script->all = {folder("/m")};

  auto first = sweep();
  ASSERT_FALSE(first.error);
  EXPECT_EQ(first.updateCalls, 1);
  auto ids = first.updatedIds();
  // The order in which folders are listed is not part of what is tested.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"/a.txt", "/m", "/m/inner.txt", "/other"}))
      << "the root and the materialized folder; not the folder nobody keeps";
  EXPECT_EQ(first.anchor->text(), "1");
  EXPECT_EQ(test::anchorOf(*workingSet), "1");

  apache.put("b.txt", "b");
  clock.advance(std::chrono::seconds(1));
  auto early = sweep();
  EXPECT_EQ(early.updateCalls, 0) << "not due within the interval";
  EXPECT_EQ(early.anchor->text(), "1");

  // 1 + 9 seconds make the ten of the interval since the first sweep, so the early request in
  // between did not start the interval anew. "/b.txt", added before that request, is reported now.
  clock.advance(std::chrono::seconds(9));
  auto due = sweep();
  EXPECT_EQ(due.updatedIds(), std::vector<std::string>{"/b.txt"});
  EXPECT_EQ(due.anchor->text(), "2");

  clock.advance(std::chrono::seconds(10));
  auto quiet = sweep();
  EXPECT_EQ(quiet.updateCalls + quiet.deleteCalls, 0);
  EXPECT_EQ(quiet.anchor->text(), "2") << "no change, no new generation";

  std::filesystem::remove(apache.documentRoot() / "m" / "inner.txt");
  clock.advance(std::chrono::seconds(10));
  auto removed = sweep();
  EXPECT_EQ(removed.deletedIds(), std::vector<std::string>{"/m/inner.txt"});
}

TEST_F(WorkingSetTest, AHostThatCannotBeReachedIsReportedAndLogged) {
  std::ostringstream out;
  platform::log::Logger::setMinimumLevel(platform::log::Level::debug);
  platform::log::Logger::setSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  apache.stop();
  auto failed = test::changesOf(*workingSet);
  // The sink writes into a local stream, so it is taken away before that stream is destroyed, and
  // the level goes back for the tests that follow.
  platform::log::Logger::setSink(nullptr);
  platform::log::Logger::setMinimumLevel(platform::log::Level::info);
  EXPECT_EQ(failed.error, pfp::FileProviderError::fileProvider(-1004));
  // A failed sweep starts no new generation.
  EXPECT_EQ(test::anchorOf(*workingSet), "0");
  EXPECT_NE(out.str().find(" (no feed), 0 updated, 0 deleted"), std::string::npos) << out.str();
}

// The working set gives its contents as changes; asked for items it answers with an empty,
// successful listing.
TEST_F(WorkingSetTest, ItemEnumerationFinishesAtOnce) {
  auto listed = test::listAll(*workingSet);
  EXPECT_FALSE(listed.error);
  EXPECT_TRUE(listed.items.empty());
}

}  // namespace
}  // namespace quarro::files
