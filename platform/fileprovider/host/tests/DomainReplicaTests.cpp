// The replica driven in process over a scripted extension: names that may not become paths, interrupted
// operations that cancel their transfer, and folders that are not empty.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <atomic>
#include <fstream>
#include <map>

#include "DomainReplica.hpp"
#include "quarro/platform/fileprovider/ContentType.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

class Entry final : public Item {
 public:
  Entry(std::string id, std::string parent, std::string name, bool dir)
      : id_{std::move(id)}, parent_{std::move(parent)}, name_(std::move(name)), dir_(dir) {}
  ItemIdentifier itemIdentifier() const override { return id_; }
  ItemIdentifier parentItemIdentifier() const override { return parent_; }
  std::string filename() const override { return name_; }
  std::optional<std::string> contentType() const override {
    return dir_ ? std::string(contentType::kFolder) : std::string("text/plain");
  }
  std::optional<std::uint64_t> documentSize() const override { return 3; }
  std::optional<std::chrono::system_clock::time_point> contentModificationDate() const override { return {}; }
  ItemVersion itemVersion() const override { return {{'v'}, {'v'}}; }
  std::uint32_t capabilities() const override { return 47; }

 private:
  ItemIdentifier id_, parent_;
  std::string name_;
  bool dir_;
};

const std::string kRoot = ItemIdentifier::rootContainer().rawValue;

// Lists scripted children; fetches wait until cancelled; deletes are recorded.
class ScriptedExtension final : public ReplicatedExtension {
 public:
  std::map<std::string, ItemList> children;
  std::atomic<bool> fetchCancelled{false};
  std::vector<std::string> deleted;

  class Lister final : public Enumerator {
   public:
    explicit Lister(ItemList items) : items_(std::move(items)) {}
    void enumerateItems(std::shared_ptr<EnumerationObserver> o, const Page&) override {
      o->didEnumerate(items_);
      o->finishEnumerating(std::nullopt);
    }
    void enumerateChanges(std::shared_ptr<ChangeObserver> o, const SyncAnchor& a) override {
      o->finishEnumeratingChanges(a, false);
    }
    void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> done) override {
      done(SyncAnchor::fromText("1"));
    }

   private:
    ItemList items_;
  };

  std::shared_ptr<Progress> item(const ItemIdentifier&, ItemCompletion done) override {
    done(std::unexpected(FileProviderError::fileProvider(FileProviderError::noSuchItem)));
    return Progress::withTotal(1);
  }
  std::shared_ptr<Progress> fetchContents(const ItemIdentifier&, const std::optional<ItemVersion>&,
                                          FetchCompletion done) override {
    auto progress = Progress::withTotal(1);
    progress->setCancellationHandler([this, done] {
      fetchCancelled = true;
      done(std::unexpected(FileProviderError::cancelled()));
    });
    return progress;
  }
  std::shared_ptr<Progress> createItem(const ItemTemplate&, const std::optional<std::filesystem::path>&,
                                       std::uint32_t, ItemCompletion done) override {
    done(std::unexpected(FileProviderError::fileProvider(FileProviderError::serverUnreachable)));
    return Progress::withTotal(1);
  }
  std::shared_ptr<Progress> modifyItem(const ItemIdentifier&, const ItemTemplate&, const ItemVersion&,
                                       std::uint32_t, const std::optional<std::filesystem::path>&,
                                       ItemCompletion done) override {
    done(std::unexpected(FileProviderError::fileProvider(FileProviderError::serverUnreachable)));
    return Progress::withTotal(1);
  }
  std::shared_ptr<Progress> deleteItem(const ItemIdentifier& id, const ItemVersion&,
                                       DeleteCompletion done) override {
    deleted.push_back(id.rawValue);
    done({});
    return Progress::withTotal(1);
  }
  std::expected<std::shared_ptr<Enumerator>, FileProviderError> enumerator(const ItemIdentifier& c) override {
    return std::make_shared<Lister>(children[c.rawValue]);
  }
  void materializedItemsDidChange(std::function<void()> done) override {
    if (done) done();
  }
};

class DomainReplicaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DomainReplica::Options options;
    options.cacheFolder = dir.path() / "cache";
    options.stateFolder = dir.path() / "state";
    options.interrupted = [this] { return interrupt.load(); };
    replica = std::make_shared<DomainReplica>(Domain{"d", "D"}, options);
    replica->attach(extension);
    extension->children[kRoot] = {std::make_shared<Entry>("/ok", kRoot, "ok", false),
                                  std::make_shared<Entry>("/..", kRoot, "..", true),
                                  std::make_shared<Entry>("/a/b", kRoot, "a/b", false),
                                  std::make_shared<Entry>("/dir", kRoot, "dir", true)};
    extension->children["/dir"] = {std::make_shared<Entry>("/dir/x", "/dir", "x", false)};
  }
  quarro::testing::TempDir dir{"replica"};
  std::shared_ptr<ScriptedExtension> extension = std::make_shared<ScriptedExtension>();
  std::shared_ptr<DomainReplica> replica;
  std::atomic<bool> interrupt{false};
};

TEST_F(DomainReplicaTest, NamesThatWouldLeaveTheFolderNeverBecomePaths) {
  auto listed = replica->list("/");
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& [name, a] : *listed) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "ok"}));
}

TEST_F(DomainReplicaTest, AnInterruptedOpenCancelsItsDownload) {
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
  EXPECT_EQ(replica->removeDirectory("/dir"), ENOTEMPTY);
  EXPECT_TRUE(extension->deleted.empty());
  EXPECT_EQ(replica->rename("/ok", "/dir", 0), EISDIR);
  EXPECT_EQ(replica->rename("/dir", "/dir/x/inside", 0), EINVAL);

  auto handle = replica->create("/new.txt");
  ASSERT_TRUE(handle);
  ASSERT_EQ(replica->write(*handle, "keep me", 7, 0).value_or(0), 7u);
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

}  // namespace
}  // namespace quarro::platform::fileprovider
