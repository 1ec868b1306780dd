// The stored token bundle: its JSON form, what loads, and the order of saves and deletes.
#include <gtest/gtest.h>

#include <string>

#include "auth/TokenStore.hpp"
#include "auth/tests/AuthTestSupport.hpp"

namespace quarro::app {
namespace {

using namespace std::chrono_literals;
using testing_support::awaitOn;
using testing_support::TestKeychain;

// Midnight UTC on 1 January 2001, in seconds since 1970. The stored expiresAt counts from here, so
// this time is written as 0.0 and one hour later as 3600.0.
const auto kReference = std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200));

// The refresh token holds "+", "/" and "=" to show that the JSON form writes them unescaped.
TokenBundle bundle(std::string access, std::chrono::system_clock::time_point expiresAt = kReference + 1h) {
  return TokenBundle{std::move(access), "refresh+/=", "id.token.sig", expiresAt, "sub-1"};
}

TEST(TokenBundle, StoredFormAndWhatLoads) {
  EXPECT_EQ(bundle("a", kReference).toJson(),
            R"({"access":"a","refresh":"refresh+/=","id":"id.token.sig","expiresAt":0.0,"subject":"sub-1"})");
  EXPECT_EQ(
      bundle("a", kReference + 1h).toJson(),
      R"({"access":"a","refresh":"refresh+/=","id":"id.token.sig","expiresAt":3600.0,"subject":"sub-1"})");

  auto precise = bundle("a", std::chrono::system_clock::now() + 1234567us);
  auto back = TokenBundle::fromJson(*precise.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->access, precise.access);
  EXPECT_EQ(back->refresh, precise.refresh);
  EXPECT_EQ(back->id, precise.id);
  EXPECT_EQ(back->subject, precise.subject);
  // The time passes through a decimal count of seconds, so it may come back slightly rounded. The
  // test allows less than a microsecond instead of asking for equality.
  EXPECT_LT(std::chrono::abs(back->expiresAt - precise.expiresAt), 1us);

  // The order of the fields, an unknown extra field, an empty refresh token and a whole number for
  // expiresAt are all accepted. One missing field or one of the wrong type rejects the whole
  // bundle.
  struct Case {
    const char* json;
    bool loads;
  } cases[] = {
      {R"({"subject":"s","expiresAt":12.5,"id":"i","refresh":"","access":"a"})", true},
      {R"({"access":"a","refresh":"r","id":"i","expiresAt":3600,"subject":"s","extra":true})", true},
      {R"({"access":"a","refresh":"r","id":"i","expiresAt":3600})", false},
      {R"({"access":"a","refresh":"r","id":"i","expiresAt":"3600","subject":"s"})", false},
      {R"({"access":1,"refresh":"r","id":"i","expiresAt":3600,"subject":"s"})", false},
      {R"(["a"])", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TokenBundle::fromJson(c.json).has_value(), c.loads) << c.json;
}

TEST(TokenStore, SaveReplacesAndAFailedAddLeavesNothing) {
  auto keychain = std::make_shared<TestKeychain>();
  TokenStore store(keychain);
  EXPECT_FALSE(store.load());
  EXPECT_TRUE(store.save(bundle("first")));
  EXPECT_TRUE(store.save(bundle("second")));
  EXPECT_EQ(store.load(), bundle("second"));

  // Unreadable bytes load as nothing and stay until the next save.
  std::string junk = "{\"access\":";
  // Writes past the store, under the service and account names the store itself uses, to put half
  // a JSON object where the bundle was.
  ASSERT_TRUE(keychain->update("app.quarro.oauth", "tokens", {junk.begin(), junk.end()}));
  EXPECT_FALSE(store.load());
  EXPECT_TRUE(keychain->read("app.quarro.oauth", "tokens"));
  // A save does not need to read the old item, since it deletes it before adding the new one.
  EXPECT_TRUE(store.save(bundle("third")));
  EXPECT_EQ(store.load(), bundle("third"));

  keychain->refuseAdds = true;
  EXPECT_FALSE(store.save(bundle("fourth")));
  EXPECT_FALSE(store.load()) << "the old bundle was deleted before the refused add";
  store.clear();  // deleting an absent item is no failure
  EXPECT_FALSE(keychain->read("app.quarro.oauth", "tokens"));
}

TEST(TokenStore, ASignOutDeleteNeverRemovesTheNextSave) {
  platform::dispatch::MainExecutor main;
  auto keychain = std::make_shared<TestKeychain>();
  TokenStore store(keychain);
  ASSERT_TRUE(awaitOn(main, store.saveOffMain(bundle("old"))));
  // With a delete that takes 100 ms, a save that did not wait its turn would finish first and then
  // be removed by the delete, and the load below would find nothing.
  keychain->removeDelayMs = 100;  // the delete is still running when the save is asked for
  store.clearOffMain();
  EXPECT_TRUE(awaitOn(main, store.saveOffMain(bundle("new"))));
  EXPECT_EQ(awaitOn(main, store.loadOffMain()), bundle("new"));

  store.clearOffMain();
  // The clear is not awaited, so this load must also wait behind the slow delete; overtaking it
  // would still find the "new" bundle.
  EXPECT_FALSE(awaitOn(main, store.loadOffMain()));
}

}  // namespace
}  // namespace quarro::app
