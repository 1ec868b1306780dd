// The replica driven in process over a scripted extension: names that may not become paths, interrupted
// operations that cancel their transfer, and folders that are not empty.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <thread>

#include "DomainReplica.hpp"
#include "FuseMount.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

// Drives DomainReplica in process against a host played by ScriptedExtension, and twice through a
// real FUSE mount, comparing what the replica answers with what the host was scripted to say. A
// test fills the extension's children map and its callback slots, calls the replica as a file
// system would, then checks results, error numbers and the extension's recorded calls. Items pass
// through Entry, whose single version letter stands for a whole version. Scripts must be in place
// before the call that reaches them, and counters and recorded deletions add up over a whole test,
// so comparisons depend on the order of steps.
class Entry final : public Item {
 public:
  Entry(std::string id, std::string parent, std::string name, bool dir, std::uint64_t size = 3,
        char version = 'v')
      : id_{std::move(id)},
        parent_{std::move(parent)},
        name_(std::move(name)),
        dir_(dir),
        size_(size),
        version_(version) {}
  ItemIdentifier itemIdentifier() const override { return id_; }
  ItemIdentifier parentItemIdentifier() const override { return parent_; }
  std::string filename() const override { return name_; }
  std::optional<std::string> contentType() const override {
    return dir_ ? std::string(contentType::kFolder) : std::string("text/plain");
  }
  std::optional<std::uint64_t> documentSize() const override { return size_; }
  std::optional<std::chrono::system_clock::time_point> contentModificationDate() const override { return {}; }
  // The same letter fills both halves of the version, so an Entry made with 'w' equals
  // ItemVersion{{'w'}, {'w'}}. Two entries with the same identifier and different letters are two
  // versions of one item.
  ItemVersion itemVersion() const override { return {{std::uint8_t(version_)}, {std::uint8_t(version_)}}; }
  std::uint32_t capabilities() const override { return 47; }

 private:
  ItemIdentifier id_, parent_;
  std::string name_;
  bool dir_;
  std::uint64_t size_;
  char version_;
};

// Used both as the parent of top-level entries and as their key in ScriptedExtension::children, so
// the two have to be the same text for a scripted root to be found.
const std::string kRoot = ItemIdentifier::rootContainer().rawValue;

// Lists scripted children; fetches wait until cancelled unless a fetch is scripted; deletes are recorded;
// the working set's answer can be held back.
class ScriptedExtension final : public ReplicatedExtension {
 public:
  // Keyed by the raw identifier of the container, not by its path. The two differ where a test
  // gives an item an identifier such as "n1".
  std::map<std::string, ItemList> children;
  std::atomic<bool> fetchCancelled{false};
  // Raw identifiers in the order the deletions came. It is not cleared between the steps of a
  // test, so an expected list includes the earlier deletions.
  std::vector<std::string> deleted;
  // Raised before the fetch script runs, so a script that reads it during the first download sees
  // 1.
  std::atomic<int> fetches{0};
  std::atomic<int> listings{0};  // folder enumerations, of all their items or of their changes
  // When set, a fetch lands in `folder` and is completed (or fed) by the test.
  std::function<void(std::shared_ptr<Progress>, FetchCompletion)> fetch;
  // When set, the outcome of every modification.
  std::function<std::expected<ItemPointer, FileProviderError>()> modified;
  // When set, every modification is handed here with its progress, to be answered by the test.
  std::function<void(std::shared_ptr<Progress>, ItemCompletion)> modify;
  // One element for each call of fetchContents, in call order, so index 1 is the version asked for
  // by the second download. It is empty where the caller named no version.
  std::vector<std::optional<ItemVersion>> versionsFetched;
  // When set, the working set's enumeration hands its observer here instead of answering.
  std::function<void(std::shared_ptr<ChangeObserver>)> workingSet;

  // Enumerates a folder from its own copy of the scripted list, so a later change to children does
  // not alter an enumerator already handed out. The counter and the failure switch are references
  // into the extension, which therefore has to outlive it.
  class Lister final : public Enumerator {
   public:
    Lister(ItemList items, std::atomic<int>& listings, std::atomic<bool>& changesFail)
        : items_(std::move(items)), listings_(listings), changesFail_(changesFail) {}
    // Delivers the whole list in one page before returning; the empty next page ends the
    // enumeration.
    void enumerateItems(std::shared_ptr<EnumerationObserver> o, const Page&) override {
      ++listings_;
      o->didEnumerate(items_);
      o->finishEnumerating(std::nullopt);
    }
    // Reports no change and hands the caller's anchor back. An item the test deleted through the
    // replica is thus not brought back by this path, although the children map still holds it.
    void enumerateChanges(std::shared_ptr<ChangeObserver> o, const SyncAnchor& a) override {
      ++listings_;
      if (changesFail_) return o->finishEnumeratingWithError(FileProviderError::posix(EIO));
      o->finishEnumeratingChanges(a, false);
    }
    void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> done) override {
      done(SyncAnchor::fromText("1"));
    }

   private:
    ItemList items_;
    std::atomic<int>& listings_;
    std::atomic<bool>& changesFail_;
  };

  // When set, the host's answer for one item; none has any otherwise.
  std::function<std::expected<ItemPointer, FileProviderError>(const ItemIdentifier&)> itemAnswer;
  // Every enumeration of a folder's changes fails, as rclone's listing does while a file in it is sent.
  std::atomic<bool> changesFail{false};
  // Completes before it returns its progress, so a caller has to be ready for its completion to
  // run inside the call. Without itemAnswer the answer is noSuchItem.
  std::shared_ptr<Progress> item(const ItemIdentifier& id, ItemCompletion done) override {
    if (itemAnswer) {
      done(itemAnswer(id));
      return Progress::withTotal(1);
    }
    done(std::unexpected(FileProviderError::fileProvider(FileProviderError::noSuchItem)));
    return Progress::withTotal(1);
  }
  // Counts the call and notes the version first, then lets the script take over the progress and
  // the completion. Since the script runs before the progress is returned, whatever it sets on the
  // progress is already there when the caller gets it.
  std::shared_ptr<Progress> fetchContents(const ItemIdentifier&, const std::optional<ItemVersion>& version,
                                          FetchCompletion done) override {
    auto progress = Progress::withTotal(1);
    ++fetches;
    versionsFetched.push_back(version);
    if (fetch) {
      fetch(progress, std::move(done));
      return progress;
    }
    // The unscripted fetch answers when it is cancelled, so an open that waits for it returns by
    // way of cancellation. The completion is copied into the handler because the handler outlasts
    // this call.
    progress->setCancellationHandler([this, done] {
      fetchCancelled = true;
      done(std::unexpected(FileProviderError::cancelled()));
    });
    return progress;
  }
  // Refuses every creation with serverUnreachable. That is how the tests get a new file whose
  // upload fails: the close of such a file is expected to return EIO.
  std::shared_ptr<Progress> createItem(const ItemTemplate&, const std::optional<std::filesystem::path>&,
                                       std::uint32_t, ItemCompletion done) override {
    done(std::unexpected(FileProviderError::fileProvider(FileProviderError::serverUnreachable)));
    return Progress::withTotal(1);
  }
  std::shared_ptr<Progress> modifyItem(const ItemIdentifier&, const ItemTemplate&, const ItemVersion&,
                                       std::uint32_t, const std::optional<std::filesystem::path>&,
                                       ItemCompletion done) override {
    // The modify script wins over modified when both are set. It gets the progress and may answer
    // late or not at all, which the stall tests need; modified answers at once.
    if (modify) {
      auto progress = Progress::withTotal(1);
      modify(progress, std::move(done));
      return progress;
    }
    if (modified) {
      done(modified());
      return Progress::withTotal(1);
    }
    done(std::unexpected(FileProviderError::fileProvider(FileProviderError::serverUnreachable)));
    return Progress::withTotal(1);
  }
  std::shared_ptr<Progress> deleteItem(const ItemIdentifier& id, const ItemVersion&,
                                       DeleteCompletion done) override {
    // Records the identifier and reports success without touching children. A full enumeration of
    // the folder afterwards would still list the item, so tests that look at a folder after a
    // removal rely on the replica's own knowledge of it.
    deleted.push_back(id.rawValue);
    done({});
    return Progress::withTotal(1);
  }
  // Stands for the working set while a script is set. It passes the change observer on, so a test
  // can answer inside the call or keep the observer and answer later, as the tests with an older
  // report do.
  class HeldWorkingSet final : public Enumerator {
   public:
    explicit HeldWorkingSet(ScriptedExtension& owner) : owner_(owner) {}
    void enumerateItems(std::shared_ptr<EnumerationObserver> o, const Page&) override {
      o->finishEnumerating(std::nullopt);
    }
    void enumerateChanges(std::shared_ptr<ChangeObserver> o, const SyncAnchor&) override {
      // The script is looked up when the enumeration runs, not when the enumerator was made, so a
      // test that replaces workingSet between two sweeps gets the new answer in the second one.
      owner_.workingSet(o);
    }
    void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> done) override {
      // No anchor is offered, unlike Lister, which names "1".
      done(std::nullopt);
    }

   private:
    ScriptedExtension& owner_;
  };

  // Without a script the working set falls through to Lister and also counts as a listing.
  // Indexing the map with an unknown container adds an empty list, so a folder that was not
  // scripted enumerates as empty instead of failing.
  std::expected<std::shared_ptr<Enumerator>, FileProviderError> enumerator(const ItemIdentifier& c) override {
    if (c == ItemIdentifier::workingSet() && workingSet) return std::make_shared<HeldWorkingSet>(*this);
    return std::make_shared<Lister>(children[c.rawValue], listings, changesFail);
  }
  void materializedItemsDidChange(std::function<void()> done) override {
    // The callback may be empty, and calling an empty std::function throws.
    if (done) done();
  }
};

class DomainReplicaTest : public ::testing::Test {
 protected:
  // The replica polls the interrupted callback, so a test plays a signal by setting the interrupt
  // flag. The cache and the state lie in separate folders, which lets a later replica share the
  // state while using a cache of its own.
  void SetUp() override {
    DomainReplica::Options options;
    options.cacheFolder = dir.path() / "cache";
    options.stateFolder = dir.path() / "state";
    options.interrupted = [this] { return interrupt.load(); };
    replica = std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
    replica->attach(extension);
    // The root mixes two usable names with two that must not become paths. The order matters: the
    // test with two readers replaces element 0, which is "/ok".
    extension->children[kRoot] = {std::make_shared<Entry>("/ok", kRoot, "ok", false),
                                  std::make_shared<Entry>("/..", kRoot, "..", true),
                                  std::make_shared<Entry>("/a/b", kRoot, "a/b", false),
                                  std::make_shared<Entry>("/dir", kRoot, "dir", true)};
    extension->children["/dir"] = {std::make_shared<Entry>("/dir/x", "/dir", "x", false)};
  }
  // Declared first and so destroyed last: the folders the replica works in are still there while
  // the replica shuts down.
  quarro::testing::TempDir dir{"replica"};
  std::shared_ptr<ScriptedExtension> extension = std::make_shared<ScriptedExtension>();
  std::shared_ptr<DomainReplica> replica;
  std::atomic<bool> interrupt{false};
};

TEST_F(DomainReplicaTest, NamesThatWouldLeaveTheFolderNeverBecomePaths) {
  auto listed = replica->list("/");
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  // The pairs come back sorted by name, so the expected list is in that order and not in the
  // scripted one, where "ok" comes first.
  for (const auto& [name, a] : *listed) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "ok"}));
}

TEST_F(DomainReplicaTest, AnInterruptedOpenCancelsItsDownload) {
  // open blocks this thread until the download yields something, so the interruption has to come
  // from another one. The unscripted fetch sends no bytes and completes on cancellation; without
  // the flag the open would have nothing to end it.
  std::thread([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    interrupt = true;
  }).detach();
  auto opened = replica->open("/ok", O_RDONLY);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), EINTR);
  EXPECT_TRUE(extension->fetchCancelled);
}

TEST_F(DomainReplicaTest, FoldersWithContentsAreNotRemovedAndFailedCreatesKeepTheBytes) {
  // Refused because /dir holds x, and the empty deletion list shows that the host was not even
  // asked. The two renames fail by the usual rules: a file cannot take the place of a folder, and
  // a folder cannot move below itself.
  EXPECT_EQ(replica->removeDirectory("/dir"), ENOTEMPTY);
  EXPECT_TRUE(extension->deleted.empty());
  EXPECT_EQ(replica->rename("/ok", "/dir", 0), EISDIR);
  EXPECT_EQ(replica->rename("/dir", "/dir/x/inside", 0), EINVAL);

  auto handle = replica->create("/new.txt");
  ASSERT_TRUE(handle);
  ASSERT_EQ(replica->write(*handle, "keep me", 7, 0).value_or(0), 7u);
  // The upload happens at the flush, so that is where the failure shows, as it would to a program
  // that checks the result of close. The bytes are looked for after the release, when the handle
  // no longer holds them.
  EXPECT_EQ(replica->flush(*handle), EIO);
  replica->release(*handle);
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(replica->unsentFolder())) {
    std::ifstream in(e.path());
    kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(kept, std::vector<std::string>{"keep me"});
  EXPECT_FALSE(replica->attributes("/new.txt")) << "a file never created on the host leaves the folder";
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the contents and not the names, since what matters is which bytes survived. The error
// code forms make a missing folder give an empty list instead of an exception. Directory order is
// unspecified, so a caller expecting several texts has to sort them.
std::vector<std::string> unsentTexts(const std::filesystem::path& folder) {
  std::vector<std::string> kept;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    kept.push_back(readAll(it->path()));
  return kept;
}

TEST_F(DomainReplicaTest, ALocalChangeOutlivesAReportThatBeganBeforeIt) {
  extension->children[kRoot] = {std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')};
  // Makes the replica learn of the file at size 5 before the sweep starts; otherwise there would
  // be no older state for the late report to fall back to.
  ASSERT_TRUE(replica->attributes("/f"));
  // A sweep that read the host before the truncation below answers only after it.
  std::promise<std::shared_ptr<ChangeObserver>> held;
  // A promise takes one value, and a second sweep through this script would throw. The script is
  // therefore replaced before the next syncWorkingSet.
  extension->workingSet = [&](std::shared_ptr<ChangeObserver> o) { held.set_value(o); };
  // The sweep has its own thread so that the truncation can happen between its start and its
  // answer.
  std::thread sweep([&] { replica->syncWorkingSet(); });
  // Returns once the sweep has reached the host, which fixes the order under test: sweep begins,
  // file is truncated, sweep answers.
  auto observer = held.get_future().get();

  extension->fetch = [this](std::shared_ptr<Progress>, FetchCompletion done) {
    const auto file = replica->cache().temporaryFolder() / "fetched";
    std::ofstream(file) << "hello";
    done(FetchedContents{file, std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')});
  };
  extension->modified = [] { return std::make_shared<Entry>("/f", kRoot, "f", false, 20, '2'); };
  // Extends the file from 5 bytes to 20. The host script answers with version '2' at that size, so
  // both the replica and the host have moved on from what the held sweep is about to report.
  ASSERT_EQ(replica->truncate("/f", 20, std::nullopt), 0);
  EXPECT_EQ(replica->attributes("/f")->size, 20u);

  // The late answer carries the state from before the truncation, version '1' with 5 bytes. Taking
  // it would shrink the file back from 20.
  observer->didUpdate({std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')});
  observer->finishEnumeratingChanges(SyncAnchor::fromText("a"), false);
  sweep.join();
  EXPECT_EQ(replica->attributes("/f")->size, 20u) << "the older report does not undo the truncation";

  // A report that began after it is taken as it is.
  extension->workingSet = [](std::shared_ptr<ChangeObserver> o) {
    o->didUpdate({std::make_shared<Entry>("/f", kRoot, "f", false, 7, '3')});
    o->finishEnumeratingChanges(SyncAnchor::fromText("b"), false);
  };
  // This sweep starts after the truncation is finished, so its 7 bytes count although they differ
  // from the local 20. Ignoring every differing report would pass the check above and fail here.
  replica->syncWorkingSet();
  EXPECT_EQ(replica->attributes("/f")->size, 7u);
}

// Two SQLite connections share one open database file: while its writes are not sent, a look at the host
// that began after them (the sweep the journal's upload asked for) still shows the host's older, shorter
// file, and that size must not cut what the kernel holds of it.
TEST_F(DomainReplicaTest, AnOpenFilesUnsentWritesOutliveAReportThatBeganAfterThem) {
  extension->children[kRoot] = {std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')};
  extension->fetch = [this](std::shared_ptr<Progress>, FetchCompletion done) {
    const auto file = replica->cache().temporaryFolder() / "fetched";
    std::ofstream(file) << "hello";
    done(FetchedContents{file, std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')});
  };
  std::vector<std::string> changed;
  replica->onChanged([&](const std::string& path) { changed.push_back(path); });
  auto handle = replica->open("/f", O_RDWR);
  ASSERT_TRUE(handle) << handle.error();
  // Six bytes at offset 5 follow the five of "hello", so the file is 11 bytes long here while the
  // host still knows 5.
  ASSERT_EQ(replica->write(*handle, " world", 6, 5).value_or(0), 6u);
  // Forgets the paths announced while opening and writing, so that the later check for emptiness
  // speaks of the report alone.
  changed.clear();

  auto report = [&](std::uint64_t size, char version) {
    // Captures by value because the script stays in the extension after this helper has returned,
    // when its parameters are gone.
    extension->workingSet = [=](std::shared_ptr<ChangeObserver> o) {
      o->didUpdate({std::make_shared<Entry>("/f", kRoot, "f", false, size, version)});
      o->finishEnumeratingChanges(SyncAnchor::fromText(std::string(1, version)), false);
    };
    replica->syncWorkingSet();
  };
  report(5, '1');
  EXPECT_EQ(replica->attributes("/f")->size, 11u) << "by its path";
  EXPECT_EQ(replica->attributesOf(*handle)->size, 11u) << "by its handle";
  EXPECT_TRUE(changed.empty()) << "nothing the kernel holds of it is dropped";

  // Once sent, the host's answer is its size, and later reports are taken as they are.
  extension->modified = [] { return std::make_shared<Entry>("/f", kRoot, "f", false, 11, '2'); };
  // The flush sends the writes and the host answers with version '2' at 11 bytes. From then on
  // nothing local is waiting, so the next report, 4 bytes, is taken even though it is shorter.
  EXPECT_EQ(replica->flush(*handle), 0);
  EXPECT_EQ(replica->attributes("/f")->size, 11u);
  report(4, '3');
  EXPECT_EQ(replica->attributes("/f")->size, 4u);
  replica->release(*handle);
}

// A file removed while open (vim's swap file) is looked at alone before it goes: its folder's listing may
// fail meanwhile, while another file there is being sent, and a newer version on the host still stays.
TEST_F(DomainReplicaTest, AFileRemovedWhileOpenIsLookedAtAloneBeforeItGoes) {
  extension->children[kRoot] = {std::make_shared<Entry>("/a", kRoot, "a", false, 3, 'v'),
                                std::make_shared<Entry>("/b", kRoot, "b", false, 3, 'v')};
  struct Case {
    const char* what;
    std::string path;
    char versionThere;
    int expected;
    std::vector<std::string> deleted;
  };
  // The order of the cases matters because deleted is not cleared: the refused removal must leave
  // it empty before the successful one adds "/b". In the first case the file was read as 'v' while
  // the host now has 'w', so removing it would lose a version this mount has not seen.
  for (const Case& c :
       {Case{"a newer version there", "/a", 'w', EIO, {}}, Case{"the version read", "/b", 'v', 0, {"/b"}}}) {
    SCOPED_TRACE(c.what);
    extension->fetch = [&](std::shared_ptr<Progress>, FetchCompletion done) {
      const auto file = replica->cache().temporaryFolder() / "fetched";
      std::ofstream(file) << "ok!";
      done(FetchedContents{file, std::make_shared<Entry>(c.path, kRoot, c.path.substr(1), false, 3, 'v')});
    };
    auto open = replica->open(c.path, O_RDONLY);
    ASSERT_TRUE(open) << open.error();
    // Set after the first open, which needs the listing to work. It stays set for the second case,
    // so "/b" is opened while looking for changes in its folder already fails.
    extension->changesFail = true;
    extension->itemAnswer = [&](const ItemIdentifier& id) -> std::expected<ItemPointer, FileProviderError> {
      return std::make_shared<Entry>(id.rawValue, kRoot, c.path.substr(1), false, 3, c.versionThere);
    };
    // With the folder's changes failing, the outcome has to come from itemAnswer, the answer for
    // this one item. Its version letter decides between EIO with nothing deleted and 0 with the
    // deletion sent.
    EXPECT_EQ(replica->hide(c.path, "/.fuse_hidden0001"), c.expected);
    EXPECT_EQ(extension->deleted, c.deleted);
    replica->release(*open);
  }
}

// SQLite removes its journal right after closing it, while the sweep its upload asked for may still be
// reading the host: what that sweep saw does not bring the journal back.
TEST_F(DomainReplicaTest, ARemovalOutlivesAReportThatBeganBeforeIt) {
  extension->children[kRoot] = {std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')};
  ASSERT_TRUE(replica->attributes("/f"));
  std::promise<std::shared_ptr<ChangeObserver>> held;
  extension->workingSet = [&](std::shared_ptr<ChangeObserver> o) { held.set_value(o); };
  std::thread sweep([&] { replica->syncWorkingSet(); });
  auto observer = held.get_future().get();

  // Runs while the sweep is held between its start and its answer. The answer that follows still
  // lists the file as it was, which would recreate it if the replica did not weigh when the report
  // began.
  ASSERT_EQ(replica->unlink("/f"), 0);
  observer->didUpdate({std::make_shared<Entry>("/f", kRoot, "f", false, 5, '1')});
  observer->finishEnumeratingChanges(SyncAnchor::fromText("a"), false);
  sweep.join();
  ASSERT_FALSE(replica->attributes("/f")) << "the older report does not undo the removal";
  EXPECT_EQ(replica->attributes("/f").error(), ENOENT);

  // A file of that name reported by a later look at the host is there.
  extension->workingSet = [](std::shared_ptr<ChangeObserver> o) {
    o->didUpdate({std::make_shared<Entry>("/f", kRoot, "f", false, 7, '3')});
    o->finishEnumeratingChanges(SyncAnchor::fromText("b"), false);
  };
  // The name is not barred for good: a sweep that starts after the removal may bring it back, here
  // as a different version with 7 bytes.
  replica->syncWorkingSet();
  ASSERT_TRUE(replica->attributes("/f"));
  EXPECT_EQ(replica->attributes("/f")->size, 7u);
}

// `ls` and `git status` open the same folders again and again: within the interval the sweep looks again
// at, the replica answers them, and what the sweep or this mount changes shows in the next listing.
TEST_F(DomainReplicaTest, AFolderListedRecentlyIsListedFromTheReplica) {
  // Declared before the replica that keeps a pointer to it, so it is destroyed after that replica.
  dispatch::VirtualClock clock;
  DomainReplica::Options options;
  options.cacheFolder = dir.path() / "cache2";
  options.stateFolder = dir.path() / "state2";
  options.listedFor = std::chrono::seconds(15);
  options.clock = &clock;
  auto recent = std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
  recent->attach(extension);
  const auto names = [&] {
    std::vector<std::string> out;
    const auto listed = recent->list("/dir");
    // Joins name and size, as in "x:3", so one comparison shows both which items are there and
    // whether their sizes are current.
    if (listed)
      for (const auto& [name, a] : *listed) out.push_back(name + ":" + std::to_string(a.size));
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"x:3"});
  // Copies the count out of the atomic; the later checks compare against this fixed number.
  const int first = extension->listings;
  EXPECT_EQ(names(), std::vector<std::string>{"x:3"});
  EXPECT_EQ(extension->listings, first) << "a second listing within the interval asks nothing";

  extension->workingSet = [](std::shared_ptr<ChangeObserver> o) {
    o->didUpdate({std::make_shared<Entry>("/dir/x", "/dir", "x", false, 9, '2'),
                  std::make_shared<Entry>("/dir/y", "/dir", "y", false, 1, '1')});
    o->finishEnumeratingChanges(SyncAnchor::fromText("s"), false);
  };
  // The sweep goes through HeldWorkingSet, which does not touch the listing counter. The changed x
  // and the new y must therefore show while the counter stays at its first value.
  recent->syncWorkingSet();
  EXPECT_EQ(names(), (std::vector<std::string>{"x:9", "y:1"})) << "what the sweep learnt shows";
  EXPECT_EQ(extension->listings, first);

  // Exactly the interval, with no margin: a listing 15 s old already counts as too old. The
  // virtual clock makes this exact without waiting.
  clock.advance(std::chrono::seconds(15));
  names();
  EXPECT_GT(extension->listings, first) << "once the interval passed, the host is asked again";
}

TEST_F(DomainReplicaTest, AStatShowsASizeBeyondWhatItHoldsAsTheLargestItHolds) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE is tested as root (CI runs as root)";
  if (auto fuse = DomainService::fuseAvailable(); !fuse) GTEST_SKIP() << fuse.error();
  // Both sizes are beyond a signed 64-bit off_t, whose largest value is 2^63 - 1: one is the
  // largest unsigned number and the other exceeds the limit by exactly one. A plain conversion
  // would turn them into negative sizes.
  extension->children[kRoot] = {std::make_shared<Entry>("/huge", kRoot, "huge", false, UINT64_MAX),
                                std::make_shared<Entry>("/edge", kRoot, "edge", false, 1ull << 63)};
  const auto point = dir.path() / "mount";
  std::filesystem::create_directories(point);
  FuseMount mount(replica);
  ASSERT_TRUE(mount.mount(point));
  // run serves the mount until stop is called, so it needs its own thread. The checks up to the
  // join are EXPECTs, because an ASSERT would return early and destroy a joinable std::thread,
  // which terminates the program.
  std::thread serving([&] { mount.run(); });
  for (const char* name : {"huge", "edge"}) {
    struct stat st {};
    EXPECT_EQ(::stat((point / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_size, std::numeric_limits<off_t>::max()) << name;
  }
  struct stat root {};
  EXPECT_EQ(::stat(point.c_str(), &root), 0);
  EXPECT_GT(root.st_mtime, 1'700'000'000) << "the share's date is when it was mounted, not 1970";
  mount.stop();
  serving.join();
}

TEST_F(DomainReplicaTest, NamesLongerThanTheMountTakesAreLeftOut) {
  // Two names one byte apart pin the limit down: kMaxNameBytes itself is still listed, and one
  // more is left out of the listing and refused by create.
  const std::string longest(DomainReplica::kMaxNameBytes, 'n');
  const std::string tooLong(DomainReplica::kMaxNameBytes + 1, 'n');
  extension->children[kRoot] = {std::make_shared<Entry>("/" + longest, kRoot, longest, false),
                                std::make_shared<Entry>("/" + tooLong, kRoot, tooLong, false)};
  auto listed = replica->list("/");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().first, longest);
  EXPECT_EQ(replica->create("/" + tooLong).error(), ENAMETOOLONG);
}

TEST_F(DomainReplicaTest, ReadersShareOneDownloadAndReadWhatArrived) {
  const auto file = replica->cache().temporaryFolder() / "arriving";
  // Listed at its whole size: the second read, past the bytes that landed, must wait for the rest.
  extension->children[kRoot][0] = std::make_shared<Entry>("/ok", kRoot, "ok", false, 6);
  FetchCompletion complete;
  // The download starts and its first three bytes land; the rest is held back.
  extension->fetch = [&](std::shared_ptr<Progress> progress, FetchCompletion done) {
    // The temporary stream is closed at the end of the statement, so the three bytes are in the
    // file before the progress speaks of them. The same holds for the other one-line writes in
    // these tests.
    std::ofstream(file) << "abc";
    progress->setFileUrl(file);
    progress->setFileOperationKind(Progress::FileOperation::downloading);
    progress->setTotalUnitCount(6);
    progress->setCompletedUnitCount(3);
    // Keeping the completion leaves the download unfinished until the test calls it, so the first
    // read has to be served from the partial file.
    complete = std::move(done);
  };
  auto first = replica->open("/ok", O_RDONLY);
  ASSERT_TRUE(first) << first.error();
  char buffer[8] = {};
  auto got = replica->read(*first, buffer, 3, 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, *got), "abc") << "served before the download finished";

  auto second = replica->open("/ok", O_RDONLY);
  ASSERT_TRUE(second);
  EXPECT_EQ(extension->fetches.load(), 1) << "the second reader joins the first one's download";
  // Bytes 3 to 5 have not arrived, so this read has to wait, and it does so on another thread
  // while the test supplies them. An error comes back as text, which makes a failure show its
  // number.
  auto rest = std::async(std::launch::async, [&] {
    char more[8] = {};
    auto n = replica->read(*second, more, 3, 3);
    return n ? std::string(more, *n) : std::string("error ") + std::to_string(n.error());
  });
  // The missing bytes are appended before the completion is called: once told that the download is
  // complete, the replica may use the file as the whole content.
  std::ofstream(file, std::ios::app) << "def";
  complete(FetchedContents{file, std::make_shared<Entry>("/ok", kRoot, "ok", false, 6, 'v')});
  EXPECT_EQ(rest.get(), "def");
  EXPECT_TRUE(replica->cache().contains(ItemIdentifier{"/ok"})) << "the finished download is the cached copy";
  replica->release(*first);
  replica->release(*second);
  EXPECT_FALSE(extension->fetchCancelled);
}

TEST_F(DomainReplicaTest, FailedClosesKeepOneCopyAndAnEarlierRunsWritesAreFound) {
  auto handle = replica->create("/twice.txt");
  ASSERT_TRUE(handle);
  ASSERT_EQ(replica->write(*handle, "first", 5, 0).value_or(0), 5u);
  EXPECT_EQ(replica->flush(*handle), EIO);
  EXPECT_EQ(replica->flush(*handle), EIO) << "a second close of the same file (a dup) fails too";
  // Writes on after two failed closes, at offset 5, so the content becomes "first+more". A replica
  // that set a new copy aside at every failure would leave "first" beside it.
  ASSERT_EQ(replica->write(*handle, "+more", 5, 5).value_or(0), 5u);
  EXPECT_EQ(replica->flush(*handle), EIO);
  replica->release(*handle);
  EXPECT_EQ(unsentTexts(replica->unsentFolder()), std::vector<std::string>{"first+more"});

  // A host that died with files open leaves their staging files; the next start keeps what was written.
  auto open = replica->create("/open.txt");
  ASSERT_TRUE(open);
  ASSERT_EQ(replica->write(*open, "unsaved", 7, 0).value_or(0), 7u);
  // A staging file for which no write was recorded. The next start must not take it for lost work,
  // but must still clear it away.
  std::ofstream(dir.path() / "state" / "staging" / "write-clean") << "a copy of the host's file, unwritten";
  // Removes the copy left from the first half, so what the restarted replica shows there is its
  // own recovery.
  std::filesystem::remove_all(replica->unsentFolder());
  DomainReplica::Options options;
  options.cacheFolder = dir.path() / "cache2";
  options.stateFolder = dir.path() / "state";
  // Plays the restart: the open handle was not released, so its staging file is still in the
  // shared state folder when the second replica starts on it. The separate cache folder keeps the
  // two replicas' caches apart.
  auto restarted = std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
  EXPECT_EQ(unsentTexts(restarted->unsentFolder()), std::vector<std::string>{"unsaved"});
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "state" / "staging"));
}

// A download whose bytes land in `file`: the progress says the first `arrived` of `total` are there.
void arriving(Progress& progress, const std::filesystem::path& file, const std::string& bytes,
              std::int64_t total) {
  // The bytes are written before the count is raised, since a reader may fetch as much as the
  // count promises.
  std::ofstream(file, std::ios::binary) << bytes;
  progress.setFileUrl(file);
  progress.setFileOperationKind(Progress::FileOperation::downloading);
  progress.setTotalUnitCount(total);
  progress.setCompletedUnitCount(static_cast<std::int64_t>(bytes.size()));
}

TEST_F(DomainReplicaTest, AReaderJoinsOnlyTheDownloadOfTheVersionItOpened) {
  int fetched = 0;
  extension->fetch = [&](std::shared_ptr<Progress> progress, FetchCompletion) {
    const auto file = replica->cache().temporaryFolder() / ("fetch-" + std::to_string(fetched));
    // The name is built before the increment, so the first download writes "old" to fetch-0 and
    // the second writes "new" to fetch-1. All three bytes arrive but the completion is dropped, so
    // both downloads are still under way when they are read.
    arriving(*progress, file, ++fetched == 1 ? "old" : "new", 3);
  };
  auto first = replica->open("/ok", O_RDONLY);
  ASSERT_TRUE(first) << first.error();
  // The host learns of a newer version while the older one is still arriving.
  extension->workingSet = [](std::shared_ptr<ChangeObserver> o) {
    o->didUpdate({std::make_shared<Entry>("/ok", kRoot, "ok", false, 3, 'w')});
    o->finishEnumeratingChanges(SyncAnchor::fromText("a"), false);
  };
  // Moves the replica to version 'w' between the two opens. The first handle goes on reading 'v',
  // so joining the second reader to that download would give it old bytes.
  replica->syncWorkingSet();
  auto second = replica->open("/ok", O_RDONLY);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(extension->fetches.load(), 2) << "the newer version comes in a download of its own";
  ASSERT_EQ(extension->versionsFetched.size(), 2u);
  EXPECT_EQ(extension->versionsFetched[1], (ItemVersion{{'w'}, {'w'}}));
  char bytes[3];
  // A failed read turns into length 0 and so into an empty string, which fails the comparison
  // instead of reading bytes that were not filled in.
  EXPECT_EQ(std::string(bytes, replica->read(*first, bytes, 3, 0).value_or(0)), "old");
  EXPECT_EQ(std::string(bytes, replica->read(*second, bytes, 3, 0).value_or(0)), "new");
  replica->release(*first);
  replica->release(*second);
}

// Limits of a fraction of a second: what moves slower than the limit between its bytes is given up, what
// moves faster never is, however long it takes in all.
class StallLimitTest : public DomainReplicaTest {
 protected:
  // Takes the place of the base set-up instead of adding to it, so the interrupt flag has no
  // effect here and the root holds just these two files of 12 bytes.
  void SetUp() override {
    DomainReplica::Options options;
    options.cacheFolder = dir.path() / "cache";
    options.stateFolder = dir.path() / "state";
    options.stallLimit = std::chrono::milliseconds(400);
    replica = std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
    replica->attach(extension);
    extension->children[kRoot] = {std::make_shared<Entry>("/slow", kRoot, "slow", false, 12),
                                  std::make_shared<Entry>("/stuck", kRoot, "stuck", false, 12)};
  }
  void TearDown() override {
    // Joins before the fixture's members are destroyed, as the feeders may still be writing or
    // completing, and a joinable thread destroyed in the vector would terminate the program.
    // TearDown also runs when an ASSERT has ended the test early.
    for (auto& t : feeders) t.join();
  }
  std::vector<std::thread> feeders;
};

TEST_F(StallLimitTest, ADownloadIsGivenUpOnlyOnceItsLastByteIsALimitAgo) {
  extension->fetch = [this](std::shared_ptr<Progress> progress, FetchCompletion done) {
    // The counter is already raised when the script runs, so the first open gets the slow download
    // and the second the one that stands still.
    const bool slow = progress->fileUrl() == std::nullopt && extension->fetches.load() == 1;
    const auto file = replica->cache().temporaryFolder() / (slow ? "slow" : "stuck");
    arriving(*progress, file, "a", 12);
    if (!slow) return;  // never another byte
    // A byte every 100 ms: 1.1 s in all, almost three times the limit.
    feeders.emplace_back([progress, file, done] {
      for (int i = 2; i <= 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Appends first and counts second, as arriving does. Each raise of the count comes about
        // 100 ms after the last, well under the 400 ms limit, so the wait starts afresh every
        // time.
        std::ofstream(file, std::ios::app | std::ios::binary) << 'a';
        progress->setCompletedUnitCount(i);
      }
      done(FetchedContents{file, std::make_shared<Entry>("/slow", kRoot, "slow", false, 12)});
    });
  };
  auto slow = replica->open("/slow", O_RDONLY);
  ASSERT_TRUE(slow) << slow.error();
  char bytes[12];
  EXPECT_EQ(replica->read(*slow, bytes, 12, 0).value_or(0), 12u) << "slow but moving: never cut";
  replica->release(*slow);

  auto stuck = replica->open("/stuck", O_RDONLY);
  ASSERT_TRUE(stuck) << stuck.error();
  // One byte of twelve is there and no more will come, so the read can end only by the limit. It
  // reports ETIMEDOUT, which tells it apart from an interrupted wait.
  const auto read = replica->read(*stuck, bytes, 12, 0);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), ETIMEDOUT) << "no byte for the limit: given up";
  replica->release(*stuck);
}

TEST_F(StallLimitTest, AnUploadWhoseBytesAreAllSentWaitsForTheAnswerPastTheLimit) {
  extension->fetch = [this](std::shared_ptr<Progress> progress, FetchCompletion done) {
    const auto file = replica->cache().temporaryFolder() / "whole";
    arriving(*progress, file, "twelve bytes", 12);
    done(FetchedContents{file, std::make_shared<Entry>("/slow", kRoot, "slow", false, 12)});
  };
  struct Case {
    std::int64_t sent;  // of the 12 bytes, when the upload stops moving
    int closed;
  };
  // With 12 of 12 bytes sent there is nothing left to move, so standing still is no sign of a
  // stall and the close waits about a second for its answer. With 5 of 12 the same standstill is a
  // stall and the close fails after the limit.
  for (const Case c : {Case{12, 0}, Case{5, ETIMEDOUT}}) {
    SCOPED_TRACE(c.sent);
    // Captures the case by value, since the script is kept in the extension beyond this round of
    // the loop.
    extension->modify = [this, c](std::shared_ptr<Progress> progress, ItemCompletion done) {
      progress->setKind(Progress::Kind::file);
      progress->setFileOperationKind(Progress::FileOperation::uploading);
      progress->setTotalUnitCount(12);
      progress->setCompletedUnitCount(c.sent);
      if (c.sent < 12) return;  // never answered
      // The server takes its time with the answer: more than twice the limit.
      feeders.emplace_back([done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        done(std::make_shared<Entry>("/slow", kRoot, "slow", false, 12, 'x'));
      });
    };
    auto handle = replica->open("/slow", O_RDWR);
    ASSERT_TRUE(handle) << handle.error();
    // One changed byte is enough to make the flush upload; without a write there would be nothing
    // to send and the script would not run.
    ASSERT_EQ(replica->write(*handle, "T", 1, 0).value_or(0), 1u);
    EXPECT_EQ(replica->flush(*handle), c.closed);
    replica->release(*handle);
  }
}

// What was written to an open file outlives a host that died, once: the next start keeps it, and the start
// after that finds nothing more to keep.
// On the injected clock a limit of minutes passes in virtual time; the read gives up only once the clock is
// the limit past the last byte.
TEST_F(StallLimitTest, AStalledDownloadIsGivenUpOnTheInjectedClock) {
  dispatch::VirtualClock clock;
  DomainReplica::Options options;
  options.cacheFolder = dir.path() / "virtual-cache";
  options.stateFolder = dir.path() / "virtual-state";
  options.stallLimit = std::chrono::minutes(2);
  options.clock = &clock;
  std::atomic<bool> giveUp{false};  // ends the read if the limit never comes in virtual time
  options.interrupted = [&] { return giveUp.load(); };
  // Replaces the replica made by SetUp, whose limit of 400 ms runs without the virtual clock.
  replica = std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
  replica->attach(extension);
  // Kept as a plain tick count so that an atomic can hold it; it is turned back into a duration
  // for the comparison at the end.
  std::atomic<dispatch::Clock::Duration::rep> lastByte{0};
  extension->fetch = [&](std::shared_ptr<Progress> progress, FetchCompletion) {
    arriving(*progress, replica->cache().temporaryFolder() / "stuck", "a", 12);
    lastByte = clock.now().time_since_epoch().count();
  };
  auto stuck = replica->open("/stuck", O_RDONLY);
  ASSERT_TRUE(stuck) << stuck.error();
  auto read = std::async(std::launch::async, [&] {
    char bytes[12];
    return replica->read(*stuck, bytes, 12, 0);
  });
  // Advances one virtual second per 10 ms of real waiting. The limit of 120 s is thus reached
  // after about 120 steps, and the bound of 600 steps ends the loop after some 6 s if the read
  // does not return.
  for (int s = 0; s < 600 && read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++s)
    clock.advance(std::chrono::seconds(1));
  // Set before get, so a read that is still waiting is released and the test fails on its error
  // instead of hanging.
  giveUp = true;
  const auto result = read.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ETIMEDOUT);
  // Guards against giving up too early: the error alone would also appear if the read had measured
  // real time or a shorter span.
  EXPECT_GE(clock.now().time_since_epoch() - dispatch::Clock::Duration(lastByte.load()), options.stallLimit);
  replica->release(*stuck);
}

TEST_F(DomainReplicaTest, WritesToOpenFilesAreKeptOnceAfterTheHostDied) {
  extension->fetch = [this](std::shared_ptr<Progress>, FetchCompletion done) {
    const auto file = replica->cache().temporaryFolder() / "fetched";
    std::ofstream(file) << "hello";
    done(FetchedContents{file, std::make_shared<Entry>("/ok", kRoot, "ok", false, 5, 'v')});
  };
  // Every start gets a fresh cache but the same state folder, so what a later replica finds can
  // come from the state alone.
  auto restart = [this](const char* cache) {
    DomainReplica::Options options;
    options.cacheFolder = dir.path() / cache;
    options.stateFolder = dir.path() / "state";
    return std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
  };
  // An existing file opened for writing, changed in place without a truncation.
  auto open = replica->open("/ok", O_RDWR);
  ASSERT_TRUE(open) << open.error();
  // Overwrites the first two bytes of "hello", so the recovered copy has to be the whole file,
  // "HEllo", and not just the bytes written.
  ASSERT_EQ(replica->write(*open, "HE", 2, 0).value_or(0), 2u);
  // A new file whose upload failed, already kept under unsent/, and written no more.
  auto failed = replica->create("/failed.txt");
  ASSERT_TRUE(failed);
  ASSERT_EQ(replica->write(*failed, "kept already", 12, 0).value_or(0), 12u);
  ASSERT_EQ(replica->flush(*failed), EIO);
  ASSERT_EQ(unsentTexts(replica->unsentFolder()), std::vector<std::string>{"kept already"});
  // A file whose name was removed while it was open, as a program's scratch file is: written for nothing.
  auto scratch = replica->create("/scratch");
  ASSERT_TRUE(scratch);
  ASSERT_EQ(replica->write(*scratch, "scratch", 7, 0).value_or(0), 7u);
  // Once the name is gone there is no file for these bytes to belong to. Neither "scratch" nor the
  // "more" written afterwards may turn up among the kept copies.
  ASSERT_EQ(replica->unlink("/scratch"), 0);
  ASSERT_EQ(replica->write(*scratch, "more", 4, 7).value_or(0), 4u);
  // A written staging file whose record an earlier host kept in a file beside it.
  std::ofstream(dir.path() / "state" / "staging" / "new-earlier") << "written before";
  // The companion file holds the path the staging file was meant for. It serves as the record that
  // the bytes were written, which write-clean in the earlier test lacks.
  std::ofstream(dir.path() / "state" / "staging" / "new-earlier.path") << "/earlier.txt";

  auto first = restart("cache2");
  auto kept = unsentTexts(first->unsentFolder());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"HEllo", "kept already", "written before"}));
  // Starts on the state the first restart left. Finding the same three texts shows that recovery
  // also removes its source, since otherwise a second copy of each would appear.
  auto second = restart("cache3");
  kept = unsentTexts(second->unsentFolder());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"HEllo", "kept already", "written before"}))
      << "a copy recovered once is kept once";
}

// Whatever order the closes and releases of two writers come in, the file is sent once, after both wrote.
TEST_F(DomainReplicaTest, TwoWritersSendTheFileOnceWhicheverClosesFirst) {
  extension->fetch = [this](std::shared_ptr<Progress>, FetchCompletion done) {
    const auto file = replica->cache().temporaryFolder() / "fetched";
    std::ofstream(file) << "ok!";
    done(FetchedContents{file, std::make_shared<Entry>("/ok", kRoot, "ok", false, 3, 'v')});
  };
  int sent = 0;
  // Goes up with every upload, so the host's answer is a new version each time, as it would be
  // after a real change.
  char version = '1';
  extension->modified = [&] {
    ++sent;
    return std::make_shared<Entry>("/ok", kRoot, "ok", false, 5, version++);
  };
  struct Case {
    const char* what;
    bool bothCloseBeforeEitherIsReleased;
  };
  for (const Case c : {Case{"one after the other", false}, Case{"both closed, then released", true}}) {
    SCOPED_TRACE(c.what);
    // Reset per case, so the check counts the uploads of this pair of handles and not those of the
    // round before.
    sent = 0;
    auto a = replica->open("/ok", O_RDWR);
    auto b = replica->open("/ok", O_RDWR);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(replica->write(*a, "A", 1, 0).value_or(0), 1u);
    ASSERT_EQ(replica->write(*b, "B", 1, 1).value_or(0), 1u);
    // Returns 0 without sending: b is still open with a write of its own, and an upload now would
    // have to be repeated when b closes.
    EXPECT_EQ(replica->flush(*a), 0);
    EXPECT_EQ(sent, 0) << "the other one still writes";
    if (!c.bothCloseBeforeEitherIsReleased) replica->release(*a);
    EXPECT_EQ(replica->flush(*b), 0);
    EXPECT_EQ(sent, 1) << "the last close sends it, and can tell how that went";
    if (c.bothCloseBeforeEitherIsReleased) replica->release(*a);
    // Both writers are released by now in either order, and neither release may send again what
    // the last flush has sent.
    replica->release(*b);
    EXPECT_EQ(sent, 1) << "once";
  }
  // Written after the last close (through a mapping, say): the release sends it rather than drop it.
  auto mapped = replica->open("/ok", O_RDWR);
  ASSERT_TRUE(mapped);
  // Nothing has been written yet, so this close has nothing to send. The write after it leaves the
  // release as the last chance to get the byte to the host.
  EXPECT_EQ(replica->flush(*mapped), 0);
  ASSERT_EQ(replica->write(*mapped, "M", 1, 0).value_or(0), 1u);
  sent = 0;
  replica->release(*mapped);
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(unsentTexts(replica->unsentFolder()).empty());
}

TEST_F(DomainReplicaTest, AFileWhoseFolderWentAwayWhileItWasWrittenIsKept) {
  extension->fetch = [this](std::shared_ptr<Progress>, FetchCompletion done) {
    const auto file = replica->cache().temporaryFolder() / "fetched";
    std::ofstream(file) << "old";
    done(FetchedContents{file, std::make_shared<Entry>("/dir/x", "/dir", "x", false, 3, 'v')});
  };
  auto open = replica->open("/dir/x", O_RDWR);
  ASSERT_TRUE(open) << open.error();
  ASSERT_EQ(replica->write(*open, "new", 3, 0).value_or(0), 3u);
  // Someone removed the folder on the host; the sweep says so.
  extension->workingSet = [](std::shared_ptr<ChangeObserver> o) {
    o->didDeleteItems({ItemIdentifier{"/dir"}});
    o->finishEnumeratingChanges(SyncAnchor::fromText("b"), false);
  };
  // The report names just the folder, yet the open file below it has to go as well, which is why
  // the flush that follows finds no place to send to.
  replica->syncWorkingSet();
  ASSERT_FALSE(replica->attributes("/dir"));
  // The close fails because the path is gone, and the three written bytes end up in the unsent
  // folder instead of being lost with it.
  EXPECT_EQ(replica->flush(*open), ENOENT);
  replica->release(*open);
  EXPECT_EQ(unsentTexts(replica->unsentFolder()), std::vector<std::string>{"new"});
}

TEST_F(DomainReplicaTest, RemovingANameLeavesTheNamesItBegins) {
  // Each removed name is a prefix of others that must stay: "/a" of "/a b" and "/ab", "/d" of "/d
  // b" and "/db". Matching by leading text instead of by whole path would take the neighbours too.
  extension->children[kRoot] = {std::make_shared<Entry>("/a", kRoot, "a", false),
                                std::make_shared<Entry>("/a b", kRoot, "a b", false),
                                std::make_shared<Entry>("/ab", kRoot, "ab", false),
                                std::make_shared<Entry>("/d", kRoot, "d", true),
                                std::make_shared<Entry>("/d b", kRoot, "d b", true),
                                std::make_shared<Entry>("/db", kRoot, "db", false)};
  extension->children["/d"] = {std::make_shared<Entry>("/d/x", "/d", "x", false)};
  extension->children["/d b"] = {std::make_shared<Entry>("/d b/y", "/d b", "y", false)};
  // Lists the folders beforehand so that the replica already holds their items, the ones to be
  // removed and the ones that must survive.
  for (const char* folder : {"/", "/d", "/d b"}) ASSERT_TRUE(replica->list(folder));
  EXPECT_EQ(replica->unlink("/a"), 0);
  EXPECT_EQ(replica->unlink("/d/x"), 0);
  // Succeeds because /d/x was removed just before, which left the folder empty. Its neighbour "/d
  // b" still has an item and must not count as content of /d.
  EXPECT_EQ(replica->removeDirectory("/d"), 0);
  auto listed = replica->list("/");
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& [name, a] : *listed) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a b", "ab", "d b", "db"}));
  EXPECT_TRUE(replica->attributes("/d b/y")) << "what is in a folder whose name begins the same stays";
}

// A failed listing gives an empty result, so it shows as a mismatch against an expected list of
// names.
std::vector<std::string> namesIn(DomainReplica& replica, const std::string& folder) {
  std::vector<std::string> names;
  if (auto listed = replica.list(folder))
    for (const auto& [name, a] : *listed) names.push_back(name);
  return names;
}

TEST_F(DomainReplicaTest, AFolderHoldsWhatIsRightBelowItWhateverSortsAmongTheItemsInIt) {
  // " ", "-" and "." sort between "d" and "d/...": names there, and identifiers that are paths beside ones
  // that are not.
  auto entry = [](std::string id, std::string parent, std::string name, bool dir) {
    return std::make_shared<Entry>(std::move(id), std::move(parent), std::move(name), dir);
  };
  // In byte order a space is 0x20, "-" 0x2d, "." 0x2e and "/" 0x2f. Sorted by whole path, "/d b",
  // "/d-x" and "/d." therefore fall between "/d" and "/d/a", so the items below a folder do not
  // follow it directly.
  extension->children[kRoot] = {entry("/d", kRoot, "d", true), entry("n1", kRoot, "d b", true),
                                entry("/d-x", kRoot, "d-x", false), entry("n2", kRoot, "d.", false)};
  extension->children["/d"] = {entry("/d/a", "/d", "a", true), entry("n3", "/d", "b", false)};
  extension->children["/d/a"] = {entry("n4", "/d/a", "deep", false)};
  extension->children["n1"] = {entry("n5", "n1", "inner", false)};
  EXPECT_EQ(namesIn(*replica, "/"), (std::vector<std::string>{"d", "d b", "d-x", "d."}));
  EXPECT_EQ(namesIn(*replica, "/d"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(namesIn(*replica, "/d/a"), std::vector<std::string>{"deep"});
  EXPECT_EQ(namesIn(*replica, "/d b"), std::vector<std::string>{"inner"});
  EXPECT_EQ(namesIn(*replica, "/"), (std::vector<std::string>{"d", "d b", "d-x", "d."}))
      << "listing what is below adds nothing to the folder above";

  EXPECT_EQ(replica->removeDirectory("/d"), ENOTEMPTY);
  EXPECT_EQ(replica->unlink("/d/b"), 0);
  // The refusal rests on "deep", known from listing /d/a earlier. The following listing of /d must
  // show "a" and no longer "b", although the scripted list still contains both.
  EXPECT_EQ(replica->removeDirectory("/d/a"), ENOTEMPTY) << "a folder listed before its parent was";
  EXPECT_EQ(namesIn(*replica, "/d"), std::vector<std::string>{"a"});
  // The host is asked by identifier: /d/b was deleted as "n3". The two refused folder removals
  // left no trace.
  EXPECT_EQ(extension->deleted, std::vector<std::string>{"n3"});

  // An item not named by its path is found by its identifier at its new name, and no longer at the old.
  extension->modified = [&]() -> std::expected<ItemPointer, FileProviderError> {
    return entry("n2", kRoot, "f", false);
  };
  // The host's answer keeps the identifier "n2" and carries the new name "f". The unlink that
  // follows has to reach "n2" through the new path, and the old path must lead nowhere.
  ASSERT_EQ(replica->rename("/d.", "/f", 0), 0);
  EXPECT_EQ(namesIn(*replica, "/"), (std::vector<std::string>{"d", "d b", "d-x", "f"}));
  EXPECT_EQ(replica->unlink("/f"), 0);
  EXPECT_EQ(extension->deleted, (std::vector<std::string>{"n3", "n2"}));
  EXPECT_FALSE(replica->attributes("/d."));
}

// A folder whose identifier and versions are whatever the host gives.
class Tagged final : public Item {
 public:
  // Takes the identifier and both halves of the version as they are, so that halves which differ
  // or are empty can be tried; Entry cannot express those.
  Tagged(std::string id, std::string name, ItemVersion version)
      : id_{std::move(id)}, name_(std::move(name)), version_(std::move(version)) {}
  ItemIdentifier itemIdentifier() const override { return id_; }
  ItemIdentifier parentItemIdentifier() const override { return {kRoot}; }
  std::string filename() const override { return name_; }
  std::optional<std::string> contentType() const override { return std::string(contentType::kFolder); }
  std::optional<std::uint64_t> documentSize() const override { return std::nullopt; }
  std::optional<std::chrono::system_clock::time_point> contentModificationDate() const override { return {}; }
  ItemVersion itemVersion() const override { return version_; }
  std::uint32_t capabilities() const override { return 47; }

 private:
  ItemIdentifier id_;
  std::string name_;
  ItemVersion version_;
};

TEST_F(DomainReplicaTest, ItemsAreAnsweredWithTheIdentifierAndVersionsTheHostGave) {
  const auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // A tag of 40 bytes, to try long versions beside the short ones, both with equal halves and with
  // halves that differ just in a last "m".
  const std::string longTag(40, 't');
  struct Case {
    std::string id, name;
    ItemVersion version;
  };
  // Covers versions with equal, different, empty and half-empty parts, and one item whose
  // identifier has nothing to do with its path. A version stored in some shorter form for the
  // common case has to come back unchanged for all of them.
  const std::vector<Case> cases = {
      {"/same", "same", {bytes("\"0-5f8e1c2a3b4c0\""), bytes("\"0-5f8e1c2a3b4c0\"")}},
      {"/long", "long", {bytes(longTag), bytes(longTag)}},
      {"/split", "split", {bytes("content"), bytes("metadata")}},
      {"/split-long", "split-long", {bytes(longTag), bytes(longTag + "m")}},
      {"/empty", "empty", {{}, {}}},
      {"/only-content", "only-content", {bytes("c"), {}}},
      {"id-of-its-own", "elsewhere", {bytes("v"), bytes("v")}},
  };
  extension->children[kRoot].clear();
  for (const auto& c : cases)
    extension->children[kRoot].push_back(std::make_shared<Tagged>(c.id, c.name, c.version));
  ASSERT_TRUE(replica->list("/"));
  // Listing each folder is what makes its listed flag true in the check below. None of them has
  // scripted children, so they enumerate as empty, which must count as listed too.
  for (const auto& c : cases) ASSERT_TRUE(replica->list("/" + c.name)) << c.name;
  const auto view = replica->materializedItems();
  for (const auto& c : cases) {
    const auto found = std::find_if(view.items.begin(), view.items.end(),
                                    [&](const DomainReplica::ItemState& s) { return s.name == c.name; });
    ASSERT_NE(found, view.items.end()) << c.name;
    EXPECT_EQ(found->id.rawValue, c.id) << c.name;
    EXPECT_EQ(found->version, c.version) << c.name;
    EXPECT_TRUE(found->isDir && found->listed) << c.name;
  }
}

TEST_F(DomainReplicaTest, AFolderReadToItsEndStaysThereWithoutAskingTheHostAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE is tested as root (CI runs as root)";
  if (auto fuse = DomainService::fuseAvailable(); !fuse) GTEST_SKIP() << fuse.error();
  const auto point = dir.path() / "mount";
  std::filesystem::create_directories(point);
  FuseMount mount(replica);
  ASSERT_TRUE(mount.mount(point));
  std::thread serving([&] { mount.run(); });
  // The count is shared by all mounts in the process, so the check at the end compares with this
  // starting value instead of zero.
  const std::size_t openBefore = FuseMount::foldersOpen();
  DIR* folder = ::opendir((point / "dir").c_str());
  ASSERT_NE(folder, nullptr);
  // Reads from the current position to the end of the open folder, so calling it again continues
  // where the last call stopped.
  const auto names = [&] {
    std::vector<std::string> out;
    while (const dirent* e = ::readdir(folder)) out.emplace_back(e->d_name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{".", "..", "x"}));
  // Taken after the first full read, so the next check can tell whether reading on at the end
  // makes the mount ask the host again.
  const int listed = extension->listings;
  EXPECT_TRUE(names().empty()) << "at its end it stays at its end";
  EXPECT_EQ(extension->listings, listed) << "and the host is not asked for it again";
  ::rewinddir(folder);
  EXPECT_EQ(names(), (std::vector<std::string>{".", "..", "x"})) << "a rewind reads it anew";
  EXPECT_GT(extension->listings, listed);
  ::closedir(folder);
  // Stopped before the close's release arrives, libfuse would never free the folder's handle.
  for (int i = 0; i < 10'000 && FuseMount::foldersOpen() != openBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Compared before stop, because the close is handled by the serving thread some time after
  // closedir returns. The wait above polls for up to 10,000 steps of a millisecond.
  EXPECT_EQ(FuseMount::foldersOpen(), openBefore) << "the close reached the mount";
  mount.stop();
  serving.join();
}

}  // namespace
}  // namespace quarro::platform::fileprovider
