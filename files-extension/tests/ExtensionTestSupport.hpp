// Helpers of the extension's tests: waiting for completions and observers,
// and an extension over Apache (or the fake feed) in a container folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "FilesDomainConfigStore.hpp"
#include "FilesExtension.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/platform/fileprovider/ChangeObserver.hpp"
#include "quarro/platform/fileprovider/EnumerationObserver.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/DavServer.hpp"
#include "quarro/testing/FakeChangeFeedServer.hpp"
#include "quarro/testing/StartApache.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::files::test {

namespace pfp = platform::fileprovider;
using namespace std::chrono_literals;

// Calls `start` with a completion and waits for it (10 s at most).
template <typename R>
R await(const std::function<void(std::function<void(R)>)>& start) {
  // Shared, because std::function needs a copyable callable and std::promise can only be moved.
  // Each copy of the completion keeps the promise alive, even one held by another thread after
  // `start` has returned.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  // A completion may come only once: a second set_value throws std::future_error. So each wait
  // also checks that its callback isn't repeated while the promise is in use.
  start([promise](R r) { promise->set_value(std::move(r)); });
  if (future.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "no completion within 10 s";
    // There is no R to return here, and R need not be default constructible, so a timeout ends the
    // whole test program and not just the running test.
    std::abort();
  }
  return future.get();
}

// Waits up to 5 s for `done`: an item enumeration records its snapshot after it reported.
template <typename P>
bool eventually(P done) {
  // 500 rounds of 10 ms make the 5 s, plus whatever time `done` itself takes. `done` runs on the
  // calling thread and may be called up to 501 times, so it must be repeatable.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, since the condition may have come true during the final sleep.
  return done();
}

// Result of one item enumeration. With `error` set, `items` still holds the batches that arrived
// before the failure, so tests check `error` first.
struct Listed {
  pfp::ItemList items;
  std::optional<pfp::FileProviderError> error;
  std::vector<std::string> identifiers() const {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i->itemIdentifier().rawValue);
    return out;
  }
};

// Result of one change enumeration. The call counters are kept apart from the lists so that a test
// can tell "not called" from "called with an empty list". `anchor` is filled only on success, so
// check `error` before dereferencing it.
struct Changed {
  pfp::ItemList updated;
  std::vector<pfp::ItemIdentifier> deleted;
  std::optional<pfp::SyncAnchor> anchor;
  std::optional<pfp::FileProviderError> error;
  int updateCalls = 0;
  int deleteCalls = 0;
  std::vector<std::string> updatedIds() const {
    std::vector<std::string> out;
    for (const auto& i : updated) out.push_back(i->itemIdentifier().rawValue);
    return out;
  }
  std::vector<std::string> deletedIds() const {
    std::vector<std::string> out;
    for (const auto& i : deleted) out.push_back(i.rawValue);
    return out;
  }
};

// Appends every batch to one Listed and hands it over at the finish, whether that is a success or
// an error. The result is moved out then, so an observer serves a single enumeration.
class ListObserver final : public pfp::EnumerationObserver {
 public:
  explicit ListObserver(std::function<void(Listed)> done) : done_(std::move(done)) {}
  void didEnumerate(const pfp::ItemList& items) override {
    r_.items.insert(r_.items.end(), items.begin(), items.end());
  }
  void finishEnumerating(std::optional<pfp::Page> page) override {
    // Listings are expected to fit one page. A further page fails the test but still delivers what
    // was gathered, so the waiting thread isn't left to run into the timeout.
    EXPECT_FALSE(page.has_value());
    done_(std::move(r_));
  }
  void finishEnumeratingWithError(const pfp::FileProviderError& e) override {
    r_.error = e;
    done_(std::move(r_));
  }

 private:
  std::function<void(Listed)> done_;
  Listed r_;
};

// The counterpart of ListObserver for changes: updates and deletions may come in several calls and
// are joined in order of arrival. It too is good for one enumeration, because finishing moves the
// result out.
class ChangesObserver final : public pfp::ChangeObserver {
 public:
  explicit ChangesObserver(std::function<void(Changed)> done) : done_(std::move(done)) {}
  void didUpdate(const pfp::ItemList& items) override {
    ++r_.updateCalls;
    r_.updated.insert(r_.updated.end(), items.begin(), items.end());
  }
  void didDeleteItems(const std::vector<pfp::ItemIdentifier>& ids) override {
    ++r_.deleteCalls;
    r_.deleted.insert(r_.deleted.end(), ids.begin(), ids.end());
  }
  void finishEnumeratingChanges(const pfp::SyncAnchor& a, bool more) override {
    // No second round is requested here, so `more` being true is a test failure; the partial
    // result is delivered all the same.
    EXPECT_FALSE(more);
    r_.anchor = a;
    done_(std::move(r_));
  }
  void finishEnumeratingWithError(const pfp::FileProviderError& e) override {
    r_.error = e;
    done_(std::move(r_));
  }

 private:
  std::function<void(Changed)> done_;
  Changed r_;
};

inline Listed listAll(pfp::Enumerator& e) {
  // The result type is spelled out because it can't be deduced from a lambda. Capturing `e` by
  // reference works since await blocks until the completion has come.
  return await<Listed>([&](auto done) {
    e.enumerateItems(std::make_shared<ListObserver>(done), pfp::Page::initialSortedByName());
  });
}

// The default anchor "0" is the text the tests expect from a directory that was never listed.
inline Changed changesOf(pfp::Enumerator& e, const std::string& anchor = "0") {
  return await<Changed>([&](auto done) {
    e.enumerateChanges(std::make_shared<ChangesObserver>(done), pfp::SyncAnchor::fromText(anchor));
  });
}

inline std::string anchorOf(pfp::Enumerator& e) {
  auto a = await<std::optional<pfp::SyncAnchor>>([&](auto done) { e.currentSyncAnchor(done); });
  // A missing anchor becomes a text of its own, so tests can compare with EXPECT_EQ and see it in
  // the failure message.
  return a ? a->text() : "<none>";
}

inline bridge::FilesDomainConfig configFor(const quarro::testing::ApacheDavServer& apache) {
  // The values are positional and must follow the field order of FilesDomainConfig. The server
  // certificate goes in as DER, the client certificate and key as PEM.
  return {"127.0.0.1",
          apache.port(),
          "Shared",
          apache.serverIdentity().certDer,
          apache.clientIdentity().certPem,
          apache.clientIdentity().keyPem};
}

inline bridge::FilesDomainConfig configFor(const quarro::testing::DavServer& server) {
  return {server.address(),
          server.port(),
          "Shared",
          server.serverIdentity().certDer,
          server.clientIdentity().certPem,
          server.clientIdentity().keyPem};
}

inline bridge::FilesDomainConfig configFor(const quarro::testing::FakeChangeFeedServer& fake) {
  // The fake is configured without a client certificate and key, so the last two fields stay
  // empty.
  return {"127.0.0.1", fake.port(), "Shared", fake.identity().certDer, {}, {}};
}

// An extension of one domain whose configuration file points at `config`, in a fresh container.
class ExtensionFixture : public ::testing::Test {
 protected:
  static constexpr const char* kDomain = "ws-test";

  void useConfig(const bridge::FilesDomainConfig& config) {
    // ASSERT_TRUE returns from this helper only; the calling test or SetUp goes on after a failed
    // save.
    ASSERT_TRUE(bridge::FilesDomainConfigStore::save(config, configFile()));
  }
  std::filesystem::path configFile() const {
    // Built from the same folder and domain that makeExtension passes on. Both have to agree, or
    // the extension would look for its configuration elsewhere.
    return bridge::FilesDomainConfigStore::configUrl(home.path(), kDomain);
  }
  std::shared_ptr<FilesExtension> makeExtension(pfp::ManagerLookup lookup = {}) {
    return FilesExtension::make({kDomain, "Shared"}, home.path(), std::move(lookup), clock);
  }
  std::shared_ptr<DavSession> session(FilesExtension& e) {
    auto s = e.davSession();
    // EXPECT and not ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value. On failure the caller gets a null pointer.
    EXPECT_TRUE(s.has_value());
    return s ? *s : nullptr;
  }

  // Base members are destroyed after those of a derived fixture, so an extension held there drops
  // its reference before the folder is removed and the clock ends.
  quarro::testing::TempDir home{"quarro-ext"};
  platform::dispatch::VirtualClock clock;
};

}  // namespace quarro::files::test
