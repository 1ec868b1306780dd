// A real mount for the tests: quarro-files-host started by the app's side of the manager, serving a domain
// whose configuration points at one of testing/support's WebDAV servers, started on loopback over mutual TLS.
// Every file operation runs under a deadline; a mount that hangs is aborted so the suite cannot stall.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FilesDomainConfigStore.hpp"
#include "quarro/platform/fileprovider/DomainLayout.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/DavServer.hpp"
#include "quarro/testing/TempDir.hpp"

namespace quarro::platform::fileprovider {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The SHA-256 of some bytes, in hex.
inline std::string sha256(const std::string& bytes) {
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

class MountFixture : public ::testing::Test {
 protected:
  static constexpr const char* kDomain = "ws-mount-1";

  // The server the domain is served from, not yet started.
  virtual quarro::testing::DavServer& dav() = 0;
  // What a variant of the fixture changes: the host's arguments, the port the domain reaches the server at,
  // what is set up before the host starts, and the domain's configuration.
  virtual std::vector<std::string> hostArguments() { return {"--sweep-seconds", "3600"}; }
  virtual std::uint16_t davPort() { return dav().port(); }
  virtual void beforeHostStarts() {}
  virtual bridge::FilesDomainConfig domainConfig() {
    return {dav().address(),
            davPort(),
            "Shared",
            dav().serverIdentity().certDer,
            dav().clientIdentity().certPem,
            dav().clientIdentity().keyPem};
  }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting with FUSE is tested as root (CI runs as root)";
    if (auto fuse = DomainService::fuseAvailable(); !fuse) GTEST_SKIP() << fuse.error();
    if (!quarro::testing::davServerAvailable(dav().kind()))
      GTEST_SKIP() << quarro::testing::davServerName(dav().kind())
                   << " with its WebDAV module is not installed";
    auto started = dav().start();
    ASSERT_TRUE(started.has_value()) << started.error();
    beforeHostStarts();
    roots.home = dir.path() / "home";
    roots.dataRoot = dir.path() / "data" / "quarro" / "files";
    roots.cacheRoot = dir.path() / "cache" / "quarro" / "files";
    roots.runtimeRoot = dir.path() / "run" / "quarro-files";
    const bridge::FilesDomainConfig config = domainConfig();
    ASSERT_TRUE(bridge::FilesDomainConfigStore::save(
        config, bridge::FilesDomainConfigStore::configUrl(roots.dataRoot, kDomain)));
    // The timer stays out of the way: sweeps happen when a test signals.
    service =
        std::make_unique<DomainService>(DomainService::Settings{QUARRO_FILES_HOST, roots, hostArguments()});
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
    // What the host made of it, for the one reading a failure: the end of its log.
    if (HasFailure() && !roots.home.empty()) {
      const std::string log = readFile(DomainLayout(roots, kDomain).hostStateFolder() / "host.log");
      std::fprintf(stderr, "host log:\n%s\n", log.substr(log.size() > 6000 ? log.size() - 6000 : 0).c_str());
    }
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

  // Reads a whole file through open/read/close: the bytes, or the errno of the step that failed.
  std::expected<std::string, int> readThrough(const fs::path& p, std::chrono::seconds limit = 30s) {
    return within(
        [p]() -> std::expected<std::string, int> {
          const int fd = ::open(p.c_str(), O_RDONLY);
          if (fd < 0) return std::unexpected(errno);
          std::string out;
          char buffer[65536];
          for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
              const int e = errno;
              ::close(fd);
              return std::unexpected(e);
            }
            if (n == 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
          }
          ::close(fd);
          return out;
        },
        limit);
  }

  std::vector<std::string> unsent() {
    std::vector<std::string> kept;
    std::error_code ec;
    const fs::path folder = DomainLayout(roots, kDomain).hostStateFolder() / "unsent";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      kept.push_back(readFile(it->path()));
    return kept;
  }

  // The pid of the host serving this test's domain.
  pid_t hostPid() {
    const std::string home = "HOME=" + roots.home.string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string environ = readFile(entry.path() / "environ");
      std::string cmdline = readFile(entry.path() / "cmdline");
      if (cmdline.find("quarro-files-host") == std::string::npos) continue;
      for (std::size_t at = 0; at < environ.size();) {
        const std::size_t end = environ.find('\0', at);
        if (environ.compare(at, end - at, home) == 0) return static_cast<pid_t>(std::stol(name));
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
    return -1;
  }

  // Bytes that differ from one position to the next, so a piece sent twice or out of place shows.
  static std::string pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i + seed) * 7919) >> 8);
    return bytes;
  }

  // Writes all of `bytes` at `offset` through an open descriptor.
  bool writeAt(int fd, const std::string& bytes, off_t offset) {
    return within([&] {
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + at, bytes.size() - at, offset + static_cast<off_t>(at));
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
      }
      return true;
    });
  }

  int closeThrough(int fd, std::chrono::seconds limit = 30s) {
    return within([fd] { return ::close(fd) == 0 ? 0 : errno; }, limit);
  }

  // Waits for `done` to hold; the limit only keeps a broken test from hanging.
  template <typename P>
  static bool eventually(P done) {
    for (int i = 0; i < 1200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done();
  }

  std::vector<std::string> shareNames() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dav().documentRoot()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  quarro::testing::TempDir dir{"quarro-mount"};
  DomainRoots roots;
  std::unique_ptr<DomainService> service;
  fs::path mount;
  dev_t device = 0;
};

// The mount served by Apache's mod_dav, whose access log shows what the host asked for.
class MountTest : public MountFixture {
 protected:
  quarro::testing::DavServer& dav() override { return apache; }

  // How many requests of `method` for `path` Apache answered.
  std::size_t requests(const std::string& method, const std::string& path) {
    std::size_t n = 0;
    for (const auto& line : apache.accessLog()) n += line.starts_with(method + " " + path + "|");
    return n;
  }

  // The server is writing the body of an upload of `name`: its temporary file is there beside it.
  bool uploadUnderWay(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with(".davfs.tmp")) return true;
    return false;
  }

  struct Ran {
    int status = -1;  // the exit status, or -1 when it did not end by itself
    std::string output;
  };
  // Runs a program to its end with `input` on its standard input; its standard error goes to the test's.
  Ran run(const std::string& program, std::vector<std::string> arguments, const std::string& input = {},
          std::optional<fs::path> in = std::nullopt, std::chrono::seconds limit = 60s) {
    return within(
        [&] {
          process::LaunchOptions options{program, std::move(arguments)};
          options.workingDirectory = in;
          options.standardError = process::Stdio::parentError;
          options.setEnvironment = {{"HOME", dir.path().string()}, {"GIT_CONFIG_NOSYSTEM", "1"}};
          auto child = process::Process::start(options);
          Ran ran;
          if (!child) return ran;
          std::thread feed([fd = child->takeStandardInput(), input] {
            for (std::size_t at = 0; at < input.size();) {
              const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
              if (n <= 0) break;
              at += static_cast<std::size_t>(n);
            }
            ::close(fd);
          });
          char buffer[4096];
          for (ssize_t n; (n = ::read(child->standardOutput(), buffer, sizeof buffer)) > 0;)
            ran.output.append(buffer, static_cast<std::size_t>(n));
          feed.join();
          auto status = child->wait();
          if (status && status->reason == process::ExitStatus::Reason::exited) ran.status = status->number;
          return ran;
        },
        limit);
  }

  quarro::testing::ApacheDavServer apache;
};

}  // namespace quarro::platform::fileprovider
