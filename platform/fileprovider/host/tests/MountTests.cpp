// End to end through a real mount: quarro-files-host started by the app's side of the manager, serving a
// domain whose configuration points at Apache's mod_dav over mutual TLS. Every file operation runs under a
// deadline; a mount that hangs is aborted so the suite cannot stall.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "FilesDomainConfigStore.hpp"
#include "quarro/platform/fileprovider/ControlChannel.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MountTest : public ::testing::Test {
 protected:
  static constexpr const char* kDomain = "ws-mount-1";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE is tested as root (CI runs as root)";
    if (auto fuse = DomainService::fuseAvailable(); !fuse) GTEST_SKIP() << fuse.error();
    if (!quarro::testing::ApacheDavServer::available())
      GTEST_SKIP() << "apache2 with mod_dav is not installed";
    auto started = apache.start();
    ASSERT_TRUE(started.has_value()) << started.error();
    roots.home = dir.path() / "home";
    roots.dataRoot = dir.path() / "data" / "quarro" / "files";
    roots.cacheRoot = dir.path() / "cache" / "quarro" / "files";
    roots.runtimeRoot = dir.path() / "run" / "quarro-files";
    const bridge::FilesDomainConfig config{"127.0.0.1",
                                           apache.port(),
                                           "Shared",
                                           apache.serverIdentity().certDer,
                                           apache.clientIdentity().certPem,
                                           apache.clientIdentity().keyPem};
    ASSERT_TRUE(bridge::FilesDomainConfigStore::save(
        config, bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, kDomain)));
    // The timer stays out of the way: sweeps happen when a test signals.
    service = std::make_unique<DomainService>(
        DomainService::Settings{QUARRO_FILES_HOST, roots, {"--sweep-seconds", "3600"}});
    auto added = service->addDomain({kDomain, "Shared"});
    ASSERT_TRUE(added.has_value()) << added.error().message;
    auto url = service->userVisibleUrl(kDomain);
    ASSERT_TRUE(url.has_value()) << url.error().message;
    mount = *url;
    struct stat st {};
    ASSERT_EQ(::stat(mount.c_str(), &st), 0);
    device = st.st_dev;
  }

  void TearDown() override {
    if (service) (void)service->removeDomain(kDomain);
    if (!mount.empty()) abortMount();
  }

  // Ends a mount for good: the kernel connection is aborted, then the mount detached.
  void abortMount() {
    const fs::path abort = fs::path("/sys/fs/fuse/connections") / std::to_string(device) / "abort";
    if (fs::exists(abort)) std::ofstream(abort) << "1";
    ::umount2(mount.c_str(), MNT_DETACH);
  }

  // Runs one file operation on its own thread; past the deadline the mount is aborted and the test fails.
  template <typename F>
  auto within(F f, std::chrono::seconds limit = 30s) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) {
      abortMount();
      ADD_FAILURE() << "a file operation on the mount did not finish in " << limit.count()
                    << " s; mount aborted";
      result.wait_for(10s);
      if (result.wait_for(0s) != std::future_status::ready) std::abort();
    }
    return result.get();
  }

  std::set<std::string> names(const fs::path& folder) {
    return within([folder] {
      std::set<std::string> out;
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        out.insert(it->path().filename().string());
      }
      return out;
    });
  }

  bool exists(const fs::path& p) {
    return within([p] {
      struct stat st {};
      return ::stat(p.c_str(), &st) == 0;
    });
  }

  // Writes through open/write/close; the result of close() is what a program sees of the upload.
  int writeThrough(const fs::path& p, const std::string& text, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    return within([p, text, flags] {
      const int fd = ::open(p.c_str(), flags, 0644);
      if (fd < 0) return errno;
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        const int e = errno;
        ::close(fd);
        return e;
      }
      return ::close(fd) == 0 ? 0 : errno;
    });
  }

  // Signals the working set until `done` holds or ten tries pass.
  template <typename P>
  bool afterSweep(P done) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(service->signalWorkingSet(kDomain).has_value());
      std::this_thread::sleep_for(500ms);
      if (done()) return true;
    }
    return false;
  }

  quarro::testing::ApacheDavServer apache;
  quarro::testing::TempDir dir{"quarro-mount"};
  DomainRoots roots;
  std::unique_ptr<DomainService> service;
  fs::path mount;
  dev_t device = 0;
};

TEST_F(MountTest, TheFolderAppearsUnderQuarroInTheHome) {
  EXPECT_EQ(mount, roots.home / "Quarro" / "Shared");
  struct stat st {};
  ASSERT_EQ(::stat((roots.home / "Quarro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto domains = service->getDomains();
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0].displayName, "Shared");
}

TEST_F(MountTest, ListReadWriteMoveRemoveAndFoldersReachTheServer) {
  apache.put("docs/a.txt", "hello");
  apache.put("top.bin", std::string(300'000, 'z'));
  const fs::path share = apache.documentRoot();

  EXPECT_EQ(names(mount), (std::set<std::string>{"docs", "top.bin"}));
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(within([&] { return readFile(mount / "docs" / "a.txt"); }), "hello");
  EXPECT_EQ(within([&] { return readFile(mount / "top.bin"); }).size(), 300'000u);

  EXPECT_EQ(writeThrough(mount / "docs" / "new.txt", "written here"), 0);
  EXPECT_EQ(readFile(share / "docs" / "new.txt"), "written here");
  EXPECT_EQ(writeThrough(mount / "docs" / "a.txt", "changed"), 0);
  EXPECT_EQ(readFile(share / "docs" / "a.txt"), "changed");
  EXPECT_EQ(within([&] { return readFile(mount / "docs" / "a.txt"); }), "changed");

  EXPECT_EQ(
      within([&] { return ::rename((mount / "docs" / "new.txt").c_str(), (mount / "moved.txt").c_str()); }),
      0);
  EXPECT_FALSE(fs::exists(share / "docs" / "new.txt"));
  EXPECT_EQ(readFile(share / "moved.txt"), "written here");

  EXPECT_EQ(within([&] { return ::unlink((mount / "moved.txt").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share / "moved.txt"));

  EXPECT_EQ(within([&] { return ::mkdir((mount / "docs" / "sub").c_str(), 0755); }), 0);
  EXPECT_TRUE(fs::is_directory(share / "docs" / "sub"));
  EXPECT_EQ(writeThrough(mount / "docs" / "sub" / "deep.txt", "deep"), 0);
  EXPECT_EQ(readFile(share / "docs" / "sub" / "deep.txt"), "deep");
  EXPECT_EQ(within([&] { return ::rmdir((mount / "docs" / "sub").c_str()) == 0 ? 0 : errno; }), ENOTEMPTY)
      << "rmdir never deletes what is inside";
  EXPECT_TRUE(fs::exists(share / "docs" / "sub" / "deep.txt"));
  EXPECT_EQ(within([&] { return ::unlink((mount / "docs" / "sub" / "deep.txt").c_str()); }), 0);
  EXPECT_EQ(within([&] { return ::rmdir((mount / "docs" / "sub").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share / "docs" / "sub"));
}

TEST_F(MountTest, AChangeOnTheServerShowsAfterOneSweep) {
  apache.put("keep.txt", "k");
  apache.put("gone.txt", "g");
  EXPECT_EQ(names(mount), (std::set<std::string>{"gone.txt", "keep.txt"}));
  apache.put("fresh.txt", "new on the server");
  fs::remove(apache.documentRoot() / "gone.txt");
  // A lookup is answered from the replica; only the sweep brings the server's changes in.
  EXPECT_FALSE(exists(mount / "fresh.txt"));
  EXPECT_TRUE(afterSweep([&] { return exists(mount / "fresh.txt") && !exists(mount / "gone.txt"); }));
  EXPECT_EQ(within([&] { return readFile(mount / "fresh.txt"); }), "new on the server");
}

TEST_F(MountTest, AFailedUploadFailsCloseAndKeepsWhatWasWritten) {
  EXPECT_EQ(names(mount), std::set<std::string>{});
  apache.stop();
  EXPECT_EQ(writeThrough(mount / "report.txt", "precious words"), EIO);
  const fs::path unsent = DomainLayout(roots, kDomain).hostStateFolder() / "unsent";
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(unsent)) kept.push_back(readFile(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"precious words"});
}

TEST_F(MountTest, AnUploadNeverOverwritesANewerServerVersion) {
  apache.put("shared.txt", "first");
  EXPECT_EQ(within([&] { return readFile(mount / "shared.txt"); }), "first");
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY); });
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(1100ms);  // a new whole second gives the server's copy a new etag
  apache.put("shared.txt", "someone else's newer text");
  const std::string mine = "mine";
  EXPECT_EQ(within([&] { return ::pwrite(fd, mine.data(), mine.size(), 0); }), 4);
  EXPECT_EQ(within([&] { return ::close(fd) == 0 ? 0 : errno; }), EIO);
  EXPECT_EQ(readFile(apache.documentRoot() / "shared.txt"), "someone else's newer text");
}

TEST_F(MountTest, ListingStartsAHostThatStoppedAndRemovalCleansUp) {
  const DomainLayout layout(roots, kDomain);
  ASSERT_TRUE(control::request(layout.socketFile(), control::kStop).has_value());
  bool down = false;
  for (int i = 0; i < 200 && !down; ++i) {
    std::this_thread::sleep_for(50ms);
    down = !control::request(layout.socketFile(), control::kUrl, 200ms).has_value();
  }
  ASSERT_TRUE(down);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(service->getDomains().size(), 1u);
  EXPECT_EQ(service->userVisibleUrl(kDomain).value_or(""), mount) << "the listing started it again";
  apache.put("again.txt", "a");
  EXPECT_EQ(names(mount), std::set<std::string>{"again.txt"});

  ASSERT_TRUE(service->removeDomain(kDomain).has_value());
  EXPECT_FALSE(fs::exists(mount));
  EXPECT_FALSE(fs::exists(layout.cacheFolder()));
  EXPECT_FALSE(fs::exists(layout.registryFile()));
  EXPECT_TRUE(service->getDomains().empty());
  EXPECT_FALSE(service->signalWorkingSet(kDomain).has_value());
  mount.clear();
}

TEST(DomainService, AHostThatCannotStartIsAClearError) {
  quarro::testing::TempDir dir("svc");
  DomainRoots roots{dir.path() / "h", dir.path() / "d/quarro/files", dir.path() / "c/quarro/files",
                    dir.path() / "r/quarro-files"};
  DomainService service({dir.path() / "no-such-host", roots});
  auto added = service.addDomain({"x", "X"});
  ASSERT_FALSE(added);
  if (added.error().kind == DomainServiceError::Kind::fuseUnavailable) GTEST_SKIP() << added.error().message;
  EXPECT_EQ(added.error().kind, DomainServiceError::Kind::hostFailed);
  EXPECT_FALSE(added.error().message.empty());

  DomainService real({QUARRO_FILES_HOST, roots});
  auto unregistered = real.userVisibleUrl("never-added");
  ASSERT_FALSE(unregistered);
  EXPECT_EQ(unregistered.error().kind, DomainServiceError::Kind::notRegistered);
}

TEST_F(MountTest, OneHostPerDomainAndTheSocketAnswersOnlyItsUser) {
  process::LaunchOptions second{QUARRO_FILES_HOST, {"--domain", kDomain}};
  second.setEnvironment = {{"HOME", roots.home.string()},
                           {"XDG_DATA_HOME", (dir.path() / "data").string()},
                           {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
                           {"XDG_RUNTIME_DIR", (dir.path() / "run").string()}};
  second.standardOutput = process::Stdio::null;
  auto child = process::Process::start(second);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->success());

  const fs::path socket = DomainLayout(roots, kDomain).socketFile();
  struct stat st {};
  ASSERT_EQ(::stat(roots.runtimeRoot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(roots.runtimeRoot.c_str(), 0755);  // let the stranger reach the socket, so its uid is what stops it
  ::chmod(socket.c_str(), 0777);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto reply = control::request(socket, control::kUrl, 3s);
    ::_exit(reply ? 1 : 0);
  }
  int code = -1;
  ::waitpid(pid, &code, 0);
  ::chmod(roots.runtimeRoot.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << "another user got an answer";
  EXPECT_TRUE(control::request(socket, control::kUrl).has_value());
}

}  // namespace
}  // namespace quarro::platform::fileprovider
