// The backend probe answers quickly and never hangs, whatever sits (or does not sit) on the session bus.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <signal.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include "quarro/testing/TempDir.hpp"

#include "quarro/platform/keychain/FileKeychain.hpp"
#include "quarro/platform/keychain/KeychainFactory.hpp"
#include "quarro/testing/PrivateBus.hpp"

namespace quarro::platform::keychain {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied because a later setenv or unsetenv may invalidate the pointer from
    // getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

class ProbeTest : public ::testing::Test {
 protected:
  // Time for one probe with a 300 ms limit, and its answer.
  std::pair<bool, std::chrono::milliseconds> probe() {
    // A steady clock, so a change of the system time cannot distort the measurement.
    auto start = std::chrono::steady_clock::now();
    bool answered = secretServiceAnswers(300ms);
    return {answered,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
  }

  quarro::testing::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it.
  fs::path dir_ = temp_.path();
  // Clears the fallback location for every test, so that the real session bus of the machine
  // cannot answer in place of the one under test.
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
};

TEST_F(ProbeTest, WithoutSessionBusTheFileBackendIsChosen) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", dir_.string());
  auto [answered, took] = probe();
  EXPECT_FALSE(answered);
  // With no address the probe returns before it starts a thread, so it must take less than the
  // full limit.
  EXPECT_LT(took, 300ms);
  auto store = makeKeychain(300ms);
  EXPECT_EQ(store->backendName(), "file");
  ASSERT_TRUE(store->add("s", "a", Bytes{1}));
  // The item was written below XDG_DATA_HOME, which shows that the factory used the standard path.
  EXPECT_TRUE(fs::exists(dir_ / "quarro" / "keychain.json"));
}

TEST_F(ProbeTest, AutolaunchAddressIsNotUsed) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "autolaunch:");
  EXPECT_FALSE(probe().first);
}

TEST_F(ProbeTest, DeadBusSocketAnswersNo) {
  // Nothing exists at this path, so connecting fails and the worker reports "no" by itself,
  // without a timeout.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-such-socket").string());
  auto [answered, took] = probe();
  EXPECT_FALSE(answered);
  // The bound is far above the 300 ms limit, to leave room for slow machines while still catching
  // a hang.
  EXPECT_LT(took, 5s);
}

TEST_F(ProbeTest, SilentPeerCannotHoldTheCaller) {
  auto path = (dir_ / "silent").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections to a listening socket without an accept, so the client
  // connects and then waits for a reply to its authentication. This drives the path where the time
  // limit cancels the probe.
  ASSERT_EQ(::listen(listener, 4), 0);  // connections queue up; nobody ever answers them

  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
  auto [answered, took] = probe();
  EXPECT_FALSE(answered);
  EXPECT_LT(took, 5s);
  ::close(listener);
}

TEST_F(ProbeTest, RealBusWithoutSecretServiceAnswersNo) {
  // Inside this namespace `testing` means quarro::testing, which is why the GoogleTest base class
  // above is written with a leading `::`.
  if (!testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  testing::PrivateBus privateBus(dir_);
  ASSERT_TRUE(privateBus.started());
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", privateBus.address());
  // The bus itself is up here, so this covers the "no" that comes from the Ping and not from
  // connecting.
  auto [answered, took] = probe();
  EXPECT_FALSE(answered);
  EXPECT_LT(took, 5s);
}

}  // namespace
}  // namespace quarro::platform::keychain
