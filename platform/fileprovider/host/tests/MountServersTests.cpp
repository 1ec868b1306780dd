// The everyday set through a real mount, against each WebDAV server the share may run on: Apache's
// mod_dav, nginx with dav-ext, lighttpd's mod_webdav and rclone's serve webdav. What each server refuses
// in the form of a request is taken care of by the client; what a program sees must not change.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "FilesDomainConfigStore.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/testing/StartDavServer.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quarro::testing::DavServerKind;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

// Bytes that differ from one position to the next, so a piece sent twice or out of place shows.
std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i + seed) * 7919) >> 8);
  return bytes;
}

class MountServersTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  static constexpr const char* kDomain = "ws-servers-1";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE is tested as root (CI runs as root)";
    if (auto fuse = DomainService::fuseAvailable(); !fuse) GTEST_SKIP() << fuse.error();
    QUARRO_START_DAV_SERVER(server, GetParam());
    roots.home = dir.path() / "home";
    roots.dataRoot = dir.path() / "data" / "quarro" / "files";
    roots.cacheRoot = dir.path() / "cache" / "quarro" / "files";
    roots.runtimeRoot = dir.path() / "run" / "quarro-files";
    const bridge::FilesDomainConfig config{server->address(),
                                           server->port(),
                                           "Shared",
                                           server->serverIdentity().certDer,
                                           server->clientIdentity().certPem,
                                           server->clientIdentity().keyPem};
    ASSERT_TRUE(bridge::FilesDomainConfigStore::save(
        config, bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, kDomain)));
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
    // What the host made of the server's answers, for the one reading a failure.
    if (HasFailure() && !roots.home.empty())
      std::fprintf(stderr, "host log:\n%s\n",
                   readFile(DomainLayout(roots, kDomain).hostStateFolder() / "host.log").c_str());
    if (service) (void)service->removeDomain(kDomain);
    if (!mount.empty()) abortMount();
  }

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

  // The result of close() is what a program sees of the upload.
  int writeThrough(const fs::path& p, const std::string& text, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    return within([p, text, flags] {
      const int fd = ::open(p.c_str(), flags, 0644);
      if (fd < 0) return errno;
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) {
          const int e = errno;
          ::close(fd);
          return e;
        }
        at += static_cast<std::size_t>(n);
      }
      return ::close(fd) == 0 ? 0 : errno;
    });
  }

  std::string readThrough(const fs::path& p) {
    return within([p] { return readFile(p); });
  }

  int call(const std::function<int()>& f) {
    return within([f] { return f() == 0 ? 0 : errno; });
  }

  // What the server holds, seen from its own disk, with no temporary left beside it.
  std::set<std::string> shareNames(const std::string& folder = {}) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(server->documentRoot() / folder))
      out.insert(e.path().filename().string());
    return out;
  }

  std::unique_ptr<quarro::testing::DavServer> server;
  quarro::testing::TempDir dir{"quarro-mount-servers"};
  DomainRoots roots;
  std::unique_ptr<DomainService> service;
  fs::path mount;
  dev_t device = 0;
};

TEST_P(MountServersTest, TheEverydaySetWorks) {
  const std::string big = pattern(4 * 1024 * 1024 + 3, 2);
  server->put("docs/a.txt", "hello");
  server->put("docs/big.bin", big);
  const fs::path share = server->documentRoot();

  // List and read.
  EXPECT_EQ(names(mount), (std::set<std::string>{"docs"}));
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"a.txt", "big.bin"}));
  EXPECT_EQ(readThrough(mount / "docs" / "a.txt"), "hello");
  EXPECT_EQ(sha256(readThrough(mount / "docs" / "big.bin")), sha256(big));

  // Write a new file, overwrite one in place, append to it.
  EXPECT_EQ(writeThrough(mount / "docs" / "new.txt", "written here"), 0);
  EXPECT_EQ(readFile(share / "docs" / "new.txt"), "written here");
  EXPECT_EQ(writeThrough(mount / "docs" / "a.txt", "changed"), 0);
  EXPECT_EQ(readFile(share / "docs" / "a.txt"), "changed");
  EXPECT_EQ(writeThrough(mount / "docs" / "a.txt", " and more", O_WRONLY | O_APPEND), 0);
  EXPECT_EQ(readFile(share / "docs" / "a.txt"), "changed and more");
  EXPECT_EQ(readThrough(mount / "docs" / "a.txt"), "changed and more");

  // An editor's save: a temporary file written in full, then renamed over the file.
  EXPECT_EQ(writeThrough(mount / "docs" / ".a.txt.swp", "saved by the editor"), 0);
  EXPECT_EQ(call([&] {
              return ::rename((mount / "docs" / ".a.txt.swp").c_str(), (mount / "docs" / "a.txt").c_str());
            }),
            0);
  EXPECT_EQ(readFile(share / "docs" / "a.txt"), "saved by the editor");
  EXPECT_EQ(readThrough(mount / "docs" / "a.txt"), "saved by the editor");

  // Folders: made, filled, renamed with what is in them, emptied, removed.
  EXPECT_EQ(call([&] { return ::mkdir((mount / "docs" / "sub").c_str(), 0755); }), 0);
  EXPECT_EQ(writeThrough(mount / "docs" / "sub" / "deep.txt", "deep"), 0);
  EXPECT_EQ(call([&] { return ::rename((mount / "docs" / "sub").c_str(), (mount / "moved").c_str()); }), 0);
  EXPECT_EQ(readFile(share / "moved" / "deep.txt"), "deep");
  EXPECT_EQ(readThrough(mount / "moved" / "deep.txt"), "deep");
  EXPECT_EQ(call([&] { return ::unlink((mount / "moved" / "deep.txt").c_str()); }), 0);
  EXPECT_EQ(call([&] { return ::rmdir((mount / "moved").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share / "moved"));

  // A large copy in, read back out.
  const std::string copy = pattern(3 * 1024 * 1024 + 11, 7);
  EXPECT_EQ(writeThrough(mount / "copy.bin", copy), 0);
  EXPECT_EQ(sha256(readFile(share / "copy.bin")), sha256(copy));
  EXPECT_EQ(sha256(readThrough(mount / "copy.bin")), sha256(copy));

  EXPECT_EQ(shareNames("docs"), (std::set<std::string>{"a.txt", "big.bin", "new.txt"}))
      << "no temporary is left on the server";
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"a.txt", "big.bin", "new.txt"}));
}

// Before anything teaches the host how the server writes: a save over a file, and a rename over one, at
// the version this computer read.
TEST_P(MountServersTest, ASaveAndARenameOverAFileAsReadAreNoConflict) {
  server->put("a.txt", "one");
  server->put("b.txt", "bee");
  EXPECT_EQ(readThrough(mount / "a.txt"), "one");
  EXPECT_EQ(readThrough(mount / "b.txt"), "bee");
  EXPECT_EQ(writeThrough(mount / "a.txt", "two"), 0);
  EXPECT_EQ(readFile(server->documentRoot() / "a.txt"), "two");
  EXPECT_EQ(call([&] { return ::rename((mount / "a.txt").c_str(), (mount / "b.txt").c_str()); }), 0);
  EXPECT_EQ(readFile(server->documentRoot() / "b.txt"), "two");
  EXPECT_EQ(shareNames(), (std::set<std::string>{"b.txt"}));
}

TEST_P(MountServersTest, AChangeOnTheServerDuringAnEditIsNeverOverwritten) {
  server->put("shared.txt", "first");
  EXPECT_EQ(readThrough(mount / "shared.txt"), "first");
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY); });
  ASSERT_GE(fd, 0);
  // Someone else's save, within the same second on a server that versions a file by its second alone.
  server->put("shared.txt", "someone else's newer text");
  const std::string mine = "mine";
  EXPECT_EQ(within([&] { return ::pwrite(fd, mine.data(), mine.size(), 0); }), 4);
  EXPECT_EQ(within([&] { return ::close(fd) == 0 ? 0 : errno; }), EIO);
  EXPECT_EQ(readFile(server->documentRoot() / "shared.txt"), "someone else's newer text");
}

INSTANTIATE_TEST_SUITE_P(Servers, MountServersTest, ::testing::ValuesIn(quarro::testing::kDavServerKinds),
                         [](const auto& info) {
                           return std::string(quarro::testing::davServerName(info.param));
                         });

}  // namespace
}  // namespace quarro::platform::fileprovider
