// The files controller end to end as root: attaching a running workspace starts the real quarro-files-host,
// whose mount shows what Apache's mod_dav serves over mutual TLS; the workspace leaving the list unmounts it
// and deletes the configuration file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/dispatch/VirtualClock.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/TempDir.hpp"

#include "FilesDomainConfigStore.hpp"
#include "files/FilesController.hpp"

namespace quarro::app {
namespace {

namespace fs = std::filesystem;
namespace fp = platform::fileprovider;
using namespace std::chrono_literals;
using platform::dispatch::Async;

// Drives one FilesController through two reconciles against a local Apache and a real FUSE mount.
// The first, with a running card, must end with the workspace attached and the served file listed
// under the mount; the second, with an empty list, must remove both the mount and the
// configuration file. Session, sign-in and configuration are stubs built from the test server's
// port and certificates. The test pumps the main executor itself, so each wait goes through the
// drive loop.
class Session : public SignedInSession {
 public:
  Async<std::optional<std::string>> validAccessToken() override { co_return "tok"; }
};

// The names in a folder, listed on a thread of its own so a hung mount fails the test instead of stalling it.
std::optional<std::set<std::string>> names(const fs::path& folder) {
  // The task is shared and the folder captured by value because the detached thread may still be
  // using both after this function has given up and returned.
  auto task = std::make_shared<std::packaged_task<std::set<std::string>()>>([folder] {
    std::set<std::string> out;
    std::error_code ec;
    // The error code overloads don't throw: a failed open or step ends the loop and leaves the
    // names read so far, so an unreadable folder gives an empty set, not nullopt.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      out.insert(it->path().filename().string());
    return out;
  });
  auto result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  // Nullopt means the 30 seconds ran out. A future from a packaged_task doesn't wait in its
  // destructor, as one from std::async would, so returning here really leaves the hung thread
  // behind.
  if (result.wait_for(30s) != std::future_status::ready) return std::nullopt;
  return result.get();
}

// The root of a mounted file system has another device number than its parent folder. A failed
// stat gives false, so a path that no longer exists counts as unmounted.
bool isMountPoint(const fs::path& p) {
  struct stat self {
  }, parent{};
  if (::stat(p.c_str(), &self) != 0 || ::stat(p.parent_path().c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev;
}

TEST(FilesMount, AttachMountsApachesFilesAndDetachUnmounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE is tested as root (CI runs as root)";
  if (auto fuse = fp::DomainService::fuseAvailable(); !fuse) GTEST_SKIP() << fuse.error();
  if (!quarro::testing::ApacheDavServer::available()) GTEST_SKIP() << "apache2 with mod_dav is not installed";
  quarro::testing::ApacheDavServer apache;
  auto started = apache.start();
  ASSERT_TRUE(started.has_value()) << started.error();
  std::ofstream(apache.documentRoot() / "hello.txt") << "from the workspace";

  quarro::testing::TempDir dir{"quarro-files-mount"};
  fp::DomainRoots roots;
  roots.home = dir.path() / "home";
  roots.dataRoot = dir.path() / "data" / "quarro" / "files";
  roots.cacheRoot = dir.path() / "cache" / "quarro" / "files";
  roots.runtimeRoot = dir.path() / "run" / "quarro-files";

  platform::dispatch::MainExecutor main;
  platform::dispatch::VirtualClock clock([&] { main.poll(); });
  FilesController::Services s;
  s.main = main;
  s.clock = clock;
  s.domains = FilesDomains::over({QUARRO_FILES_HOST, roots, {"--sweep-seconds", "3600"}});
  s.isSignedIn = [] { return true; };
  // Gives no list, so the cards the controller sees are those passed to reconcile below.
  s.listWorkstations = [](FilesController::Session) -> Async<std::optional<FilesController::Cards>> {
    co_return std::nullopt;
  };
  const bridge::FilesDomainConfig config{"127.0.0.1",
                                         apache.port(),
                                         "Shared",
                                         apache.serverIdentity().certDer,
                                         apache.clientIdentity().certPem,
                                         apache.clientIdentity().keyPem};
  s.makeConfig = [config](WorkstationCardData,
                          FilesController::Session) -> Async<std::optional<bridge::FilesDomainConfig>> {
    co_return config;
  };
  s.configUrl = [roots](const std::string& id) {
    return bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, id);
  };
  FilesController controller(std::move(s));
  // Pumps the executor in 20 ms slices of real time, testing the condition between slices. The
  // last call to done decides, so a condition met in the final slice still passes.
  auto drive = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
      main.runUntil(std::chrono::steady_clock::now() + 20ms);
    return done();
  };

  WorkstationCardData card;
  card.id = "ws-e2e";
  card.name = "Shared";
  card.status = WorkstationStatus::running;
  controller.reconcile({card}, std::make_shared<Session>());
  ASSERT_TRUE(drive([&] { return controller.inFlight().empty(); }, 60s));
  ASSERT_EQ(controller.attachedIds(), std::set<std::string>{"ws-e2e"});
  const fs::path mount = roots.home / "Quarro" / "Shared";
  ASSERT_TRUE(isMountPoint(mount));
  auto listed = names(mount);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->contains("hello.txt"));

  controller.reconcile({}, std::make_shared<Session>());
  const auto file = bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, "ws-e2e");
  EXPECT_TRUE(drive([&] { return !fs::exists(file) && !isMountPoint(mount); }, 30s));
  // Reached even when the wait above fails, since that is an EXPECT. The lazy detach then keeps a
  // leftover mount from sitting inside the temporary folder when it is removed.
  if (isMountPoint(mount)) ::umount2(mount.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace quarro::app
