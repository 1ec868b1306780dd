// The Secret Service backend against a real one: a private D-Bus session with gnome-keyring in it.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "quarro/platform/keychain/KeychainFactory.hpp"
#include "quarro/platform/keychain/SecretServiceKeychain.hpp"
#include "quarro/testing/PrivateBus.hpp"

namespace quarro::platform::keychain {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::PrivateBus::available() || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) {
      GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "quarro-secrets-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);

    bus_.emplace(dir_);
    ASSERT_TRUE(bus_->started());
    address_ = bus_->address();

    const std::string env = "HOME=" + dir_.string() + " XDG_DATA_HOME=" + (dir_ / "data").string() +
                            " XDG_RUNTIME_DIR=" + (dir_ / "run").string() + " DBUS_SESSION_BUS_ADDRESS='" +
                            address_ + "'";
    auto keyring = testing::capture(
        "printf test | env " + env +
        " gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 & echo $!");
    ASSERT_TRUE(keyring);
    keyringPid_ = std::stoi(*keyring);

    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) oldAddress_ = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The daemon registers on the bus before its login collection exists; wait for the collection.
    const std::string probeCollection = "env DBUS_SESSION_BUS_ADDRESS='" + address_ +
                                        "' gdbus introspect --session --dest org.freedesktop.secrets "
                                        "--object-path /org/freedesktop/secrets/collection/login 2>/dev/null";
    for (int i = 0; i < 200; ++i) {
      auto found = testing::capture(probeCollection);
      if (found && found->find("org.freedesktop.Secret.Collection") != std::string::npos) break;
      std::this_thread::sleep_for(25ms);
    }
  }

  void TearDown() override {
    if (keyringPid_ > 0) ::kill(keyringPid_, SIGTERM);
    bus_.reset();
    if (oldAddress_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::string address_;
  std::optional<testing::PrivateBus> bus_;
  int keyringPid_ = -1;
  std::optional<std::string> oldAddress_;
};

TEST_F(SecretServiceKeychainTest, FactoryPicksTheServiceAndItemsBehaveLikeTheOtherBackends) {
  ASSERT_TRUE(secretServiceAnswers(2s));
  auto store = makeKeychain(2s);
  ASSERT_EQ(store->backendName(), "secret-service");

  const Bytes tokens{'{', '}', 0, 0xFF};
  auto added = store->add("app.quarro.oauth", "tokens", tokens);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(store->read("app.quarro.oauth", "tokens"), tokens);

  auto duplicate = store->add("app.quarro.oauth", "tokens", Bytes{1});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().status, KeychainStatus::duplicateItem);

  ASSERT_TRUE(store->update("app.quarro.oauth", "tokens", Bytes{2}));
  EXPECT_EQ(store->read("app.quarro.oauth", "tokens"), Bytes{2});
  ASSERT_TRUE(store->add("app.quarro.oauth", "other", Bytes{3}));

  ASSERT_TRUE(store->remove("app.quarro.oauth", "tokens"));
  EXPECT_EQ(store->read("app.quarro.oauth", "tokens").error().status, KeychainStatus::itemNotFound);
  EXPECT_EQ(store->update("app.quarro.oauth", "tokens", Bytes{4}).error().status,
            KeychainStatus::itemNotFound);
  EXPECT_EQ(store->remove("app.quarro.oauth", "tokens").error().status, KeychainStatus::itemNotFound);
  EXPECT_EQ(store->read("app.quarro.oauth", "other"), Bytes{3});
}

}  // namespace
}  // namespace quarro::platform::keychain
