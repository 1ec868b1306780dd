// The subprocess runner and the fake service behind every end-to-end test of the tool.
#include "quarro/platform/foundation/Base64.hpp"

#include "tests/ToolHarness.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "quarro/platform/net/Http.hpp"

#include "api/Auth.hpp"
#include "support/TimeFormat.hpp"

namespace quarro::cli::testing {

namespace fs = std::filesystem;
using quarro::testing::FakeHttpServer;
using quarro::testing::RecordedRequest;
using quarro::testing::Reply;
using quarro::testing::TestCertificates;

// The descriptor for the current network is opened before unshare, because afterwards the same
// path names the new network. If either call fails, machineNetwork_ stays -1, so isPrivate() is
// false and the destructor has nothing to undo.
PrivateLoopback::PrivateLoopback() {
  // Network namespaces belong to threads, so thread-self is needed; /proc/self would name the main
  // thread's network.
  int machine = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (machine < 0) return;
  if (::unshare(CLONE_NEWNET) != 0) {
    ::close(machine);
    return;
  }
  machineNetwork_ = machine;
  // A new network's loopback device starts down.
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0) throw std::runtime_error("cannot read lo");
  // The flags read back above are kept and IFF_UP is added, since the set call replaces the whole
  // flag word.
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(s, SIOCSIFFLAGS, &request) != 0) throw std::runtime_error("cannot bring lo up");
  ::close(s);
}

// setns moves only the calling thread, so the object must be destroyed on the thread that created
// it.
PrivateLoopback::~PrivateLoopback() {
  if (machineNetwork_ < 0) return;
  ::setns(machineNetwork_, CLONE_NEWNET);
  ::close(machineNetwork_);
}

Reply jsonReply(const nlohmann::json& body, int status) {
  return Reply{status, {{"Content-Type", "application/json"}}, body.dump()};
}

std::string makeTempDir(const std::string& tag) {
  // mkdtemp replaces the six X characters in place, so pattern then holds the real path. It
  // creates the folder with mode 0700, which the chmod widens so that a runAsUser process can
  // enter.
  std::string pattern = (fs::temp_directory_path() / ("quarro-" + tag + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(pattern.c_str(), 0755);
  return pattern;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned fileMode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // The mask drops the file type bits: 0100600 becomes 0600. A missing path gives 0, and lstat
  // reports a symlink itself, not its target.
  return st.st_mode & 07777;
}

// Builds the three dot-separated parts of a JWT. The last part is constant, so nothing ties it to
// the claims.
std::string idToken(const nlohmann::json& claims) {
  using platform::foundation::Base64Style;
  return platform::foundation::base64Encode(std::string_view(R"({"alg":"none"})"), Base64Style::url) + "." +
         platform::foundation::base64Encode(claims.dump(), Base64Style::url) + ".c2ln";
}

ToolEnv::ToolEnv() {
  ::signal(SIGPIPE, SIG_IGN);  // a tool that exits early must not take the test down with it
  root_ = makeTempDir("cli");
  home_ = root_ + "/home";
  bin_ = root_ + "/bin";
  fs::create_directories(home_);
  fs::create_directories(bin_);
  ::chmod(home_.c_str(), 0755);
  ::chmod(bin_.c_str(), 0755);
  auto certs = TestCertificates::make(root_, {"localhost"}, {"127.0.0.1"});
  caFile_ = certs.caPemFile;
  server_ = std::make_unique<FakeHttpServer>(FakeHttpServer::Options{true, certs});
  server_->route("POST", "/v1/events", Reply{204, {}, ""});
  server_->start();
}

ToolEnv::~ToolEnv() {
  server_->stop();
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string toolPath() {
  return std::string(QUARRO_BINARY_DIR) + "/bin/quarro";
}

std::string ToolEnv::reachableToolPath() {
  // The build folder may sit where only root can enter (a checkout under a 0700 folder), so another user
  // runs a copy in this environment's own folder, which everyone can reach.
  const std::string copy = root_ + "/tool/quarro";
  if (!fs::exists(copy)) {
    fs::create_directories(root_ + "/tool");
    ::chmod((root_ + "/tool").c_str(), 0755);
    fs::copy_file(toolPath(), copy);
    ::chmod(copy.c_str(), 0755);
  }
  return copy;
}

std::string ToolEnv::apiBase() const {
  return server_->baseUrl();
}

// Spawns the program with piped standard streams, collects both outputs until they close or the
// timeout passes, then reaps it and turns its wait status into one number.
ToolResult ToolEnv::run(const std::vector<std::string>& args, const ToolOptions& options) {
  std::map<std::string, std::string> vars = {
      {"HOME", home_},
      {"PATH", bin_ + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
      {"QUARRO_API", apiBase()},
      {"QUARRO_COGNITO_DOMAIN", "127.0.0.1:" + std::to_string(server_->port())},
      {"QUARRO_CLIENT_ID", "test-client"},
      {"QUARRO_WEB", "https://web.example"},
      {"SSL_CERT_FILE", caFile_},
      {"LANG", "C.UTF-8"},
  };
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  // envp and argv point into the string vectors, so they are filled only once those vectors are
  // complete; growth would move the strings and leave dangling pointers.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argvStrings;
  // An explicit program wins. posix_spawn does not search PATH, so it must be a path, and a
  // relative one resolves against root_ because of the chdir action.
  std::string program = options.program.value_or(options.runAsUser ? reachableToolPath() : toolPath());
  if (options.runAsUser) {
    // The "--" ends runuser's own options, so the tool's flags reach the tool.
    argvStrings = {"/usr/sbin/runuser", "-u", *options.runAsUser, "--", program};
  } else {
    argvStrings = {program};
  }
  for (const auto& a : args) argvStrings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the parent's ends; holding in[1] itself, it
  // would never see end of input. The dup2 copies on 0, 1 and 2 lose the flag and survive exec.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed in the parent by now; an open out[1] or err[1] here would keep the
  // read loop from ever seeing end of file.
  if (rc != 0) throw std::runtime_error("spawn failed");
  // Input is written on its own thread so that a large text cannot deadlock with a tool that
  // blocks on full output pipes. If the tool exits early, write fails with EPIPE, as SIGPIPE is
  // ignored, and the loop stops.
  std::thread feeder([fd = in[1], text = options.stdinText, hold = options.holdStdin] {
    std::size_t done = 0;
    while (done < text.size()) {
      auto n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (!hold) ::close(fd);
  });
  ToolResult result;
  auto start = std::chrono::steady_clock::now();
  bool interrupted = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  char buf[4096];
  // Ends when both streams reach end of file, not when the process exits, so a descendant still
  // holding an output pipe keeps it going up to the timeout.
  while (open > 0) {
    auto elapsed = std::chrono::steady_clock::now() - start;
    // SIGINT is sent at most once. interruptWhen sees the output gathered so far, while status is
    // still -1.
    if (!interrupted && ((options.interruptAfter && elapsed >= *options.interruptAfter) ||
                         (options.interruptWhen && options.interruptWhen(result)))) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
    if (elapsed > options.timeout) {
      ::kill(pid, SIGKILL);
      break;
    }
    // The 20 ms limit brings the loop back to the interrupt and timeout checks even when the tool
    // is silent.
    if (::poll(fds, 2, 20) <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      auto n = ::read(p.fd, buf, sizeof buf);
      if (n > 0) {
        (&p == &fds[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(p.fd);
        // poll skips negative descriptors, so a finished stream no longer wakes the loop.
        p.fd = -1;
        --open;
      }
    }
  }
  // Descriptors are left open here only after the timeout break.
  for (auto& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.maxResidentKb = usage.ru_maxrss;
  // Joined after the wait, since the process's exit is what releases a write blocked on a full
  // pipe. With holdStdin the feeder leaves in[1] open for the next line to close.
  feeder.join();
  if (options.holdStdin) ::close(in[1]);
  // A tool killed by SIGINT gives 128 + 2 = 130, and one killed at the timeout 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void ToolEnv::signIn(std::chrono::seconds validFor, const std::string& refresh, const std::string& access) {
  // The parent is made before the child, and an existing folder is ignored, so signIn can be
  // called again to replace the credentials.
  for (const auto& d : {home_ + "/.quarro", home_ + "/.quarro/cli"}) ::mkdir(d.c_str(), 0700);
  nlohmann::ordered_json j;
  j["access"] = access;
  j["refresh"] = refresh;
  j["id"] = "";
  // A negative validFor stores a token that has already expired.
  j["expires_at"] = formatRfc3339(std::chrono::system_clock::now() + validFor);
  j["subject"] = "sub-1";
  j["email"] = "ada@example.com";
  // The temporary stream is destroyed at the end of this statement, so the text is written out
  // before the mode changes.
  std::ofstream(credentialsPath()) << j.dump();
  ::chmod(credentialsPath().c_str(), 0600);
}

std::optional<nlohmann::json> ToolEnv::credentials() const {
  if (!fs::exists(credentialsPath())) return std::nullopt;
  return nlohmann::json::parse(readText(credentialsPath()));
}

void ToolEnv::recordingStandIn(const std::string& name) {
  std::string path = bin_ + "/" + name;
  // "$*" joins the arguments with spaces, so "-p 22 host" is one line and argument boundaries are
  // lost. bin_ comes first in PATH, so the script shadows a real program of that name.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << root_ << "/" << name << ".calls'\n";
  ::chmod(path.c_str(), 0755);
}

std::vector<std::string> ToolEnv::calls(const std::string& name) const {
  std::vector<std::string> lines;
  std::istringstream in(readText(root_ + "/" + name + ".calls"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ToolEnv::workspaces(const std::vector<nlohmann::json>& list) {
  // An empty list is sent as an empty array, not null.
  server_->route("GET", "/v1/workstations", jsonReply({{"workstations", nlohmann::json(list)}}));
}

void ToolEnv::runtime(const std::string& id, const nlohmann::json& view) {
  // The tool sends an id as one encoded path segment, as a server would decode it.
  server_->route("GET", "/v1/workstations/" + platform::net::percentEncodePathSegment(id), jsonReply(view));
}

void ToolEnv::machines(const std::string& id, const std::vector<nlohmann::json>& list) {
  server_->route("GET", "/v1/workspaces/" + platform::net::percentEncodePathSegment(id) + "/machines",
                 jsonReply({{"machines", nlohmann::json(list)}, {"limit", 0}}));
}

std::vector<RecordedRequest> ToolEnv::requests(const std::string& method, const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_->requests()) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

// Port 0 lets the kernel choose, and getsockname reads the choice back. Listening starts before
// the thread, so clients may connect as soon as the constructor returns.
LoopbackServer::LoopbackServer(std::function<bool(int fd)> serve) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd_, 8);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, serve = std::move(serve)] {
    for (;;) {
      int c = ::accept(fd_, nullptr, nullptr);
      // accept fails once the destructor shuts the socket down, which ends the thread. The join
      // there also waits for a serve call still running.
      if (c < 0) return;
      bool more = serve(c);
      ::close(c);
      if (!more) return;
    }
  });
}

LoopbackServer::~LoopbackServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  thread_.join();
}

void LoopbackSshdTest::SetUp() {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create a throwaway user and run sshd";
  if (!fs::exists("/usr/sbin/sshd") || !fs::exists("/usr/bin/ssh"))
    GTEST_SKIP() << "OpenSSH server or client missing";
  std::random_device rd;
  user_ = userPrefix_ + std::to_string(rd() % 1000000);
  // No home is created because ToolEnv already made it. The '*' matches no password yet does not
  // mark the account locked, which sshd would refuse even with a key.
  std::string cmd = "useradd -M -N -g nogroup -p '*' -s /bin/sh -d '" + env_.home() + "' " + user_ + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Set only after useradd succeeded, so TearDown never deletes a user this test did not create.
  created_ = true;
}

void LoopbackSshdTest::TearDown() {
  // The guard matters: kill with -1 would signal every process root can reach.
  if (sshd_ > 0) {
    ::kill(sshd_, SIGTERM);
    ::waitpid(sshd_, nullptr, 0);
  }
  if (created_) (void)std::system(("userdel " + user_ + " >/dev/null 2>&1").c_str());
}

int LoopbackSshdTest::freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// sshd keeps the first value of most keywords, so extra cannot override the lines above it. It
// must end with a newline and open no Match block, or AllowUsers would be absorbed.
void LoopbackSshdTest::writeSshdConfig(const std::string& dir, int port, const std::string& extra) const {
  std::ofstream(dir + "/sshd_config")
      << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << dir << "/host_key\nPidFile " << dir
      << "/sshd.pid\nAuthorizedKeysFile " << dir
      << "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
      << "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\n"
      << extra << "AllowUsers " << user_ << "\n";
}

void LoopbackSshdTest::startSshd(const std::string& dir, int port) {
  fs::create_directories("/run/sshd");
  // -D keeps sshd in the foreground, so sshd_ is the process TearDown must stop; -e sends its log
  // to standard error.
  std::vector<std::string> args = {"/usr/sbin/sshd", "-D", "-e", "-f", dir + "/sshd_config"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&sshd_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Tries up to 200 times with 20 ms pauses, about four seconds, using a fresh socket each time
  // because one whose connect failed is not reliably reusable.
  for (int i = 0; i < 200; ++i) {  // until it listens
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quarro::cli::testing
