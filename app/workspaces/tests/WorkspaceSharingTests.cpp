// Opening the who-can-use dialog: a clean start, the load's sentences, and a late answer for a workspace
// whose dialog is no longer open, in virtual time.
#include <gtest/gtest.h>

#include "workspaces/WorkspaceSharing.hpp"
#include "workspaces/tests/WorkspacesTestSupport.hpp"

namespace quarro::app::workspaces_testing {
namespace {

using namespace std::chrono_literals;
using Reply = OrchestratorClient::Result<WorkspacePeople>;

// The binding reads and writes the caller's variable through a reference, so that variable must
// outlive the binding and any coroutine it is passed to.
template <class T>
platform::ui::Binding<T> over(T& value) {
  return platform::ui::Binding<T>([&value] { return value; }, [&value](T v) { value = std::move(v); });
}

// Holds what the dialog shows. The bindings from state() point into this object, so it has to stay
// in place until the opened tasks finish; that is why the tests declare it before starting them.
struct Page {
  std::optional<SharingTarget> sharing;
  LoadState<WorkspacePeople> people;
  std::optional<std::string> error;
  WorkspaceSharing state() { return {over(sharing), over(people), over(error)}; }
};

// Builds a reply whose single member has sub as its id, so a test can tell from the people on the
// page which answer was written.
WorkspacePeople peopleWith(const std::string& sub) {
  WorkspacePeople p;
  p.members.push_back({sub, sub, sub + "@acme.test", OrgRole::member, false, true});
  return p;
}

SharingTarget target(const std::string& id) {
  return {id, "Name " + id, std::nullopt, "org-1", "Acme"};
}

TEST(WorkspaceSharing, ALateAnswerForAnotherWorkspaceIsDropped) {
  WorkspacesHarness h;
  Page page;
  // Workspace a is opened first but answers at 5 s, while b answers at 1 s, so the two answers
  // arrive in the reverse of their opening order.
  auto slow = [&h]() -> Async<Reply> {
    co_await h.clock.sleepFor(5s);
    co_return peopleWith("u-a");
  };
  auto fast = [&h]() -> Async<Reply> {
    co_await h.clock.sleepFor(1s);
    co_return peopleWith("u-b");
  };
  auto a = h.start(WorkspaceSharing::open(page.state(), target("a"), slow));
  auto b = h.start(WorkspaceSharing::open(page.state(), target("b"), fast));
  h.clock.advance(1s);
  ASSERT_TRUE(b.isFinished());
  EXPECT_FALSE(a.isFinished());
  // The clock is now at 6 s, past a's 5 s answer. The page already shows b, so a has to finish
  // without replacing b's people.
  h.clock.advance(5s);
  ASSERT_TRUE(a.isFinished());
  EXPECT_EQ(page.sharing, target("b"));
  ASSERT_TRUE(page.people.value());
  EXPECT_EQ(page.people.value()->members.at(0).sub, "u-b");

  // Closed before the answer came: nothing is written.
  page.people = {};
  auto c = h.start(WorkspaceSharing::open(page.state(), target("c"), slow));
  // The dialog is closed after the load has started and before its 5 s wait ends; clearing the
  // target any earlier would be undone by the opening itself.
  page.sharing = std::nullopt;
  h.clock.advance(5s);
  ASSERT_TRUE(c.isFinished());
  EXPECT_TRUE(page.people.isLoading());
}

TEST(WorkspaceSharing, OpeningStartsCleanAndWordsFailures) {
  WorkspacesHarness h;
  struct Case {
    std::string name;
    std::function<Reply()> reply;
    std::optional<std::string> loadError;
    bool people;
  };
  // A refusal shows the server's own words as a sentence, "not an owner" becoming "Not an owner.";
  // a network error and a missing session share the fixed loadFailed text.
  for (auto& c : std::vector<Case>{
           {"loaded", [] { return Reply(peopleWith("u-a")); }, std::nullopt, true},
           {"refused",
            [] { return Reply(std::unexpected(ClientError(OrchestratorError::rejected("not an owner")))); },
            "Not an owner.", false},
           {"network",
            [] {
              return Reply(std::unexpected(ClientError(
                  platform::net::NetError{platform::net::NetErrorCode::cannotConnect, "refused"})));
            },
            WorkspaceSharing::loadFailed, false},
           {"no session",
            [] { return Reply(std::unexpected(ClientError(OrchestratorError::unauthorized()))); },
            WorkspaceSharing::loadFailed, false},
       }) {
    // Leftovers of an earlier visit are planted first, so the checks below fail if opening keeps
    // the old load failure or the old change error.
    Page page;
    page.people = LoadState<WorkspacePeople>::failed("Old load.");
    page.error = "Couldn't change who can use this workspace. Try again.";
    auto reply = c.reply;
    h.run(
        WorkspaceSharing::open(page.state(), target("a"), [reply]() -> Async<Reply> { co_return reply(); }));
    EXPECT_EQ(page.sharing, target("a")) << c.name;
    EXPECT_EQ(page.people.failure(), c.loadError) << c.name;
    EXPECT_EQ(page.people.isLoaded(), c.people) << c.name;
    EXPECT_FALSE(page.error) << c.name;
  }
}

}  // namespace
}  // namespace quarro::app::workspaces_testing
