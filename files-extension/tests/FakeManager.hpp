// A scripted file-provider manager: a temporary folder and a materialized-items enumerator whose answers
// the test sets, with a count of how often it was asked.
#pragma once

#include <atomic>
#include <functional>

#include "ExtensionTestSupport.hpp"
#include "quarro/platform/fileprovider/Manager.hpp"

namespace quarro::files::test {

// An item whose path doubles as identifier and file name; "/" becomes the root container's
// identifier. Despite the name it also stands for files: the content type alone makes the
// difference, and the remaining properties are fixed blanks.
class FolderItem final : public pfp::Item {
 public:
  FolderItem(std::string path, std::optional<std::string> type)
      : path_(std::move(path)), type_(std::move(type)) {}
  pfp::ItemIdentifier itemIdentifier() const override {
    return path_ == "/" ? pfp::ItemIdentifier::rootContainer() : pfp::ItemIdentifier{path_};
  }
  pfp::ItemIdentifier parentItemIdentifier() const override { return {}; }
  std::string filename() const override { return path_; }
  std::optional<std::string> contentType() const override { return type_; }
  std::optional<std::uint64_t> documentSize() const override { return std::nullopt; }
  std::optional<std::chrono::system_clock::time_point> contentModificationDate() const override { return {}; }
  pfp::ItemVersion itemVersion() const override { return {}; }
  std::uint32_t capabilities() const override { return 0; }

 private:
  std::string path_;
  std::optional<std::string> type_;
};

inline pfp::ItemPointer folder(const std::string& path) {
  return std::make_shared<FolderItem>(path, "inode/directory");
}
inline pfp::ItemPointer fileItem(const std::string& path) {
  return std::make_shared<FolderItem>(path, "text/plain");
}
// An item that gives no content type, so nothing in it says whether it is a folder or a file.
inline pfp::ItemPointer untyped(const std::string& path) {
  return std::make_shared<FolderItem>(path, std::nullopt);
}

// Shared by the manager and every enumerator it hands out, so a test can change the answers after
// an enumerator was created. `lock` guards the lists, the error and the anchor; the two counters
// are atomic and can be read without it.
struct MaterializedScript {
  std::mutex lock;
  pfp::ItemList all;
  pfp::ItemList updated;
  std::vector<pfp::ItemIdentifier> deleted;
  std::optional<pfp::FileProviderError> changeError;
  std::string anchor = "A1";
  std::atomic<int> itemCalls{0};
  std::atomic<int> changeCalls{0};
};

// Answers on the calling thread, before the call returns. Both enumerate methods call the observer
// with the script's lock held, so an observer must not take that lock or call back into the
// enumerator: std::mutex isn't recursive and it would deadlock.
class ScriptedEnumerator final : public pfp::Enumerator {
 public:
  explicit ScriptedEnumerator(std::shared_ptr<MaterializedScript> s) : s_(std::move(s)) {}
  void enumerateItems(std::shared_ptr<pfp::EnumerationObserver> o, const pfp::Page&) override {
    ++s_->itemCalls;
    std::lock_guard guard(s_->lock);
    // Called even when `all` is empty, unlike the change callbacks below, which are left out for
    // empty lists.
    o->didEnumerate(s_->all);
    o->finishEnumerating(std::nullopt);
  }
  void enumerateChanges(std::shared_ptr<pfp::ChangeObserver> o, const pfp::SyncAnchor&) override {
    ++s_->changeCalls;
    std::lock_guard guard(s_->lock);
    // A scripted error replaces the whole answer: neither updates nor deletions are reported
    // before it.
    if (s_->changeError) return o->finishEnumeratingWithError(*s_->changeError);
    if (!s_->updated.empty()) o->didUpdate(s_->updated);
    if (!s_->deleted.empty()) o->didDeleteItems(s_->deleted);
    o->finishEnumeratingChanges(pfp::SyncAnchor::fromText(s_->anchor), false);
  }
  void currentSyncAnchor(std::function<void(std::optional<pfp::SyncAnchor>)> done) override {
    std::string a;
    {
      // The anchor is copied under the lock and `done` runs after its release, so this callback,
      // unlike the observers, may use the script again.
      std::lock_guard guard(s_->lock);
      a = s_->anchor;
    }
    // An empty scripted anchor is reported as having no anchor at all.
    done(a.empty() ? std::nullopt : std::optional(pfp::SyncAnchor::fromText(a)));
  }

 private:
  std::shared_ptr<MaterializedScript> s_;
};

class FakeManager final : public pfp::Manager {
 public:
  explicit FakeManager(std::filesystem::path temp) : temp_(std::move(temp)) {
    std::filesystem::create_directories(temp_);
  }
  std::expected<std::filesystem::path, pfp::FileProviderError> temporaryDirectory() override {
    // Runs on the caller's thread at each request for the folder, so a hook that blocks holds the
    // caller right here.
    if (beforeFolder) beforeFolder();
    return temp_;
  }
  std::shared_ptr<pfp::Enumerator> enumeratorForMaterializedItems() override {
    // A new enumerator each time, but always over the same script, so the call counts add up
    // across all of them.
    return std::make_shared<ScriptedEnumerator>(script);
  }
  void signalEnumerator(const pfp::ItemIdentifier&) override {}
  std::shared_ptr<MaterializedScript> script = std::make_shared<MaterializedScript>();
  std::function<void()> beforeFolder;  // holds a fetch before its download, when set

 private:
  std::filesystem::path temp_;
};

}  // namespace quarro::files::test
