// The account's SSH keys against the fake orchestrator: listing (a failed listing is a failure, not an
// empty list), adding with the trims and the private-key refusal, removing, and each key's date.
#include <gtest/gtest.h>

#include "quarro/testing/FakeSSHKeys.hpp"

#include "account/tests/AccountTestSupport.hpp"
#include "settings/SSHKeysViewModel.hpp"
#include "settings/SettingsComponents.hpp"

namespace quarro::app {
namespace {

using namespace account_testing;

class SSHKeysTest : public ::testing::Test {
 protected:
  AccountHarness h;
  testing::FakeSSHKeys fake{h.us};
  SSHKeysViewModel model{h.services()};

  void SetUp() override {
    h.us.requireToken(kToken);
    fake.add({{"id", "k1"},
              {"label", "Laptop"},
              {"fingerprint", "SHA256:aaa"},
              {"key_type", "ssh-ed25519"},
              {"created_at", "2025-03-05T12:00:00Z"}});
    fake.add({{"id", "k2"}, {"fingerprint", "SHA256:bbb"}, {"key_type", "ssh-rsa"}});
  }

  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& k : *model.keys) out.push_back(k.id);
    return out;
  }
  int requests(const std::string& method) {
    int n = 0;
    for (auto& r : h.us.requests())
      if (r.method == method && r.path.starts_with("/v1/account/ssh-keys")) ++n;
    return n;
  }
};

TEST_F(SSHKeysTest, LoadListsTheKeysInTheServicesOrder) {
  EXPECT_TRUE(model.listing->isLoading());
  h.run(model.load(h.session));
  EXPECT_EQ(ids(), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(model.keys->at(1).label, "");
  EXPECT_EQ(model.keys->at(1).keyType, "ssh-rsa");
  EXPECT_FALSE(model.listing->isLoading());
  EXPECT_EQ(model.listing->failure(), std::nullopt);
}

TEST_F(SSHKeysTest, AFailedLoadIsAFailureNeverAnEmptyList) {
  h.run(model.load(h.session));
  struct Case {
    const char* name;
    std::function<void()> script;
  };
  const Case cases[] = {
      {"server error", [&] { fake.refuse("GET", 500); }},
      {"refused token", [&] { h.session->token = "someone-else"; }},
      {"signed out", [&] { h.session->token.reset(); }},
      {"unreadable reply", [&] { fake.refuse("GET", 200, 1, R"({"keys":"none"})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script();
    h.run(model.load(h.session));
    EXPECT_EQ(model.listing->failure(), std::string(SSHKeysViewModel::loadFailure));
    EXPECT_EQ(ids(), (std::vector<std::string>{"k1", "k2"}));  // what was known stays
    EXPECT_FALSE(model.listing->isLoading());
    EXPECT_EQ(*model.error, std::nullopt);  // the add/remove message is not the listing's
    h.session->token = kToken;
    h.run(model.load(h.session));
    EXPECT_EQ(model.listing->failure(), std::nullopt);
  }
}

TEST_F(SSHKeysTest, AReloadKeepsTheListOnScreenAndOnlyAnEmptyListShowsLoading) {
  h.run(model.load(h.session));
  auto reply = fake.hold("GET");
  auto task = h.start(model.load(h.session));
  EXPECT_FALSE(model.listing->isLoading());
  EXPECT_EQ(model.keys->size(), 2u);
  reply->release();
  h.drive([&] { return task.isFinished(); });

  SSHKeysViewModel fresh{h.services()};
  fresh.listing = SSHKeysViewModel::Listing::loaded({});
  reply = fake.hold("GET");
  auto first = h.start(fresh.load(h.session));
  EXPECT_TRUE(fresh.listing->isLoading());
  reply->release();
  h.drive([&] { return first.isFinished(); });
  EXPECT_FALSE(fresh.listing->isLoading());
}

TEST_F(SSHKeysTest, CanAddNeedsAKeyOtherThanBlanksAndNoAddRunning) {
  struct Case {
    std::string key, label;
    bool adding, canAdd;
  };
  const Case cases[] = {{"", "", false, false},
                        {" \n\t\r\n", "Laptop", false, false},
                        {"ssh-ed25519 AAAA", "", false, true},
                        {"ssh-ed25519 AAAA", "Laptop", false, true},
                        {"ssh-ed25519 AAAA", "", true, false}};
  for (const auto& c : cases) {
    model.publicKey = c.key;
    model.label = c.label;
    model.adding = c.adding;
    EXPECT_EQ(model.canAdd(), c.canAdd) << c.key << "/" << c.label << "/" << c.adding;
  }
}

TEST_F(SSHKeysTest, ABlankKeyChangesNothingAndSendsNothing) {
  model.publicKey = std::string(" \n \n");
  model.error = std::string("earlier");
  h.run(model.add(h.session));
  EXPECT_EQ(*model.error, "earlier");
  EXPECT_EQ(requests("POST"), 0);
}

TEST_F(SSHKeysTest, AddSendsTheTrimmedKeyAndLabelThenEmptiesTheFieldsAndReloads) {
  h.run(model.load(h.session));
  model.publicKey = std::string("ssh-ed25519 AAAAC3Nza new@host\n");
  model.label = std::string("  Desk \n");
  auto reload = fake.hold("GET");
  auto task = h.start(model.add(h.session));
  ASSERT_TRUE(h.drive([&] { return reload->arrived() == 1; }));
  EXPECT_TRUE(*model.adding);  // the reload is part of the add
  reload->release();
  h.drive([&] { return task.isFinished(); });
  EXPECT_FALSE(*model.adding);
  EXPECT_EQ(*model.label, "");
  EXPECT_EQ(*model.publicKey, "");
  EXPECT_EQ(ids(), (std::vector<std::string>{"k1", "k2", "key-1"}));
  auto sent = fake.keys().back();
  EXPECT_EQ(sent["label"], "Desk");
  EXPECT_EQ(sent["material"], "AAAAC3Nza");
  for (auto& r : h.us.requests()) {
    if (r.method == "POST") {
      EXPECT_EQ(nlohmann::json::parse(r.body),
                (nlohmann::json{{"label", "Desk"}, {"public_key", "ssh-ed25519 AAAAC3Nza new@host"}}));
    }
  }
}

TEST_F(SSHKeysTest, FailedAddsKeepWhatWasTypedAndSayWhy) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string error;
  };
  const Case cases[] = {
      {"the service's own words", [&] { fake.refuse("POST", 400, 1, R"({"error":"Key too short."})"); },
       "Key too short."},
      {"already there",
       [&] {
         fake.add({{"id", "k3"}, {"material", "AAAAdup"}});
       },
       "That key is already on your account."},
      {"no words", [&] { fake.refuse("POST", 500, 1, "{}"); }, SSHKeysViewModel::addError},
      {"signed out", [&] { h.session->token.reset(); }, SSHKeysViewModel::addError},
      {"refused token", [&] { h.session->token = "someone-else"; }, SSHKeysViewModel::addError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.session->token = kToken;
    model.publicKey = std::string("ssh-ed25519 AAAAdup");
    model.label = std::string("Desk");
    c.script();
    h.run(model.add(h.session));
    EXPECT_EQ(*model.error, c.error);
    EXPECT_FALSE(*model.adding);
    EXPECT_EQ(*model.publicKey, "ssh-ed25519 AAAAdup");
    EXPECT_EQ(*model.label, "Desk");
  }
}

TEST_F(SSHKeysTest, APastedPrivateKeyIsRefusedUnsentAndTakenOffTheScreen) {
  const std::string pasted[] = {
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n-----END OPENSSH PRIVATE KEY-----\n",
      "  junk before -----BEGIN RSA PRIVATE KEY-----",
  };
  LogCapture log;
  for (const auto& key : pasted) {
    model.publicKey = key;
    h.run(model.add(h.session));
    EXPECT_EQ(log.text().find("PRIVATE KEY"), std::string::npos);
    EXPECT_EQ(log.text().find("b3BlbnNzaC1rZXktdjEA"), std::string::npos);
    EXPECT_EQ(*model.error, std::string(SSHKeysViewModel::privateKeyError));
    EXPECT_EQ(*model.publicKey, "");
    EXPECT_FALSE(*model.adding);
  }
  // Only the armour's exact capitals count.
  model.publicKey = std::string("ssh-ed25519 AAAA -----begin");
  h.run(model.add(h.session));
  EXPECT_EQ(*model.error, std::nullopt);
  EXPECT_EQ(requests("POST"), 1);
}

TEST_F(SSHKeysTest, RemoveDropsEveryEntryOfThatIdWithoutAReload) {
  fake.add({{"id", "k1"}, {"label", "Laptop again"}});
  h.run(model.load(h.session));
  ASSERT_EQ(ids(), (std::vector<std::string>{"k1", "k2", "k1"}));
  h.run(model.remove("k1", h.session));
  EXPECT_EQ(ids(), (std::vector<std::string>{"k2"}));
  EXPECT_EQ(requests("GET"), 1);
  EXPECT_TRUE(model.removingIds->empty());

  fake.refuse("DELETE", 500);
  h.run(model.remove("k2", h.session));
  EXPECT_EQ(*model.error, std::string(SSHKeysViewModel::removeError));
  EXPECT_EQ(ids(), (std::vector<std::string>{"k2"}));
  // A new action clears the earlier message first.
  h.run(model.remove("k2", h.session));
  EXPECT_EQ(*model.error, std::nullopt);
}

TEST_F(SSHKeysTest, TwoRemovalsEachKeepTheirRowBusyUntilTheirOwnEnd) {
  h.run(model.load(h.session));
  auto slowReply = fake.hold("DELETE");
  auto slow = h.start(model.remove("k1", h.session));
  ASSERT_TRUE(h.drive([&] { return slowReply->arrived() == 1; }));
  auto fastReply = fake.hold("DELETE");
  auto fast = h.start(model.remove("k2", h.session));
  ASSERT_TRUE(h.drive([&] { return fastReply->arrived() == 1; }));
  EXPECT_TRUE(model.isRemoving("k1"));
  EXPECT_TRUE(model.isRemoving("k2"));
  fastReply->release();
  ASSERT_TRUE(h.drive([&] { return fast.isFinished(); }));
  EXPECT_FALSE(slow.isFinished());
  EXPECT_TRUE(model.isRemoving("k1"));
  EXPECT_FALSE(model.isRemoving("k2"));
  EXPECT_EQ(ids(), (std::vector<std::string>{"k1"}));
  slowReply->release();
  ASSERT_TRUE(h.drive([&] { return slow.isFinished(); }));
  EXPECT_TRUE(model.removingIds->empty());
  EXPECT_TRUE(model.keys->empty());
}

TEST(SSHKeyDates, AreMonthDayYearOrEmpty) {
  // Noon UTC: the same day in every time zone from -11 to +11 hours.
  struct Case {
    std::optional<std::string> createdAt;
    std::string shown;
  };
  const Case cases[] = {{std::nullopt, ""},
                        {"", ""},
                        {"last week", ""},
                        {"2025-03-05T12:00:00Z", "Mar 5, 2025"},
                        {"2025-03-05T12:00:00.123Z", "Mar 5, 2025"},
                        {"2024-12-25T12:00:00+00:00", "Dec 25, 2024"}};
  for (const auto& c : cases)
    EXPECT_EQ(SettingsRows::keyAdded(c.createdAt), c.shown) << c.createdAt.value_or("-");
}

}  // namespace
}  // namespace quarro::app
