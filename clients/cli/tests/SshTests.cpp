// ssh setup, the generated ssh configuration and the proxy, with the real ssh-keygen and ssh.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

namespace fs = std::filesystem;
using namespace testing::names;

// Answers as a running workspace does. The ssh object is passed through unchanged, so a test can
// leave out a field or put a bad value in it to see how the tool takes it.
json sshView(const std::string& id, const json& ssh, const std::string& nodeIp = "10.1.2.3") {
  return {{"workstation", {{"id", id}}},
          {"runtime", {{"phase", "running"}, {"node_ip", nodeIp}, {"ssh", ssh}}}};
}

// The generated ProxyCommand lines hold the tool's path with links resolved, so the expected text
// needs the same form. If the path cannot be resolved, the plain one is used.
std::string realTool() {
  char buf[PATH_MAX];
  return ::realpath(testing::toolPath().c_str(), buf) ? std::string(buf) : testing::toolPath();
}

// A TCP server on 127.0.0.1 that answers one line of one connection with "got: " and the line, then hangs up.
struct EchoServer : testing::LoopbackServer {
  EchoServer()
      : LoopbackServer([](int c) {
          std::string line;
          char buf[1024];
          // A line may arrive in several pieces, so reading goes on until a newline is seen, the
          // peer closes or recv fails.
          for (ssize_t n; line.find('\n') == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0;) {
            line.append(buf, static_cast<size_t>(n));
          }
          std::string reply = "got: " + line;
          // A peer that closes without sending anything gets no reply, which the test of ended
          // input relies on. MSG_NOSIGNAL turns a write to a closed connection into an error
          // instead of a SIGPIPE that would end the test process.
          if (!line.empty()) ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
          return false;
        }) {}
};

// Runs setup repeatedly in one home, so each step starts from the files the last one left. What
// changes between runs is the public key file and what the service says about registered keys.
TEST(SSHSetup, MakesRegistersAndReusesTheKey) {
  ToolEnv env;
  env.signIn();
  // The route reads this list through a reference at each request, so adding to it or clearing it
  // later changes the service's answer. The POST route does not fill it.
  std::vector<json> registered;
  env.fake().route("GET", "/v1/account/ssh-keys", [&](const RecordedRequest&) {
    return jsonReply({{"keys", registered}});
  });
  env.fake().route("POST", "/v1/account/ssh-keys", Reply{201, {}, "{}"});
  env.workspaces({});

  // The last label that has a value wins, and the trailing --label without one is ignored.
  auto r = env.run({"ssh", "setup", "--label", "first", "--label", "My Mac", "--label"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string key = env.home() + "/.quarro/id_ed25519";
  EXPECT_EQ(r.err, "Created an SSH key for this machine: " + key +
                       "\nRegistered it with your account as \"My Mac\".\nAdded an Include line to " +
                       env.home() + "/.ssh/config\nNo workspaces with a hostname yet. Nothing to write.\n");
  // OpenSSH refuses a private key that others can read, so the mode matters as much as the
  // contents.
  EXPECT_EQ(testing::fileMode(key), 0600u);
  EXPECT_EQ(testing::fileMode(key + ".pub"), 0644u);
  EXPECT_EQ(testing::fileMode(env.home() + "/.quarro"), 0700u);
  // Whatever temporary files were used to make the pair must be gone once the command succeeds.
  for (const auto& e : fs::directory_iterator(env.home() + "/.quarro")) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
  std::string pub = testing::readText(key + ".pub");
  ASSERT_TRUE(pub.starts_with("ssh-ed25519 "));
  EXPECT_TRUE(pub.ends_with(" quarro\n"));
  auto posts = env.requests("POST", "/v1/account/ssh-keys");
  ASSERT_EQ(posts.size(), 1u);
  // The key is sent as one line without the newline that ends the file.
  EXPECT_EQ(json::parse(posts[0].body),
            json({{"label", "My Mac"}, {"public_key", pub.substr(0, pub.size() - 1)}}));

  // Registered earlier under another label and comment: nothing is added, nothing is created.
  std::string material = pub.substr(0, pub.rfind(' '));
  // The same key under another comment has to be recognized, so the comparison must cover the key
  // type and blob and leave out the text after them.
  registered.push_back({{"id", "k1"}, {"label", "old"}, {"public_key", material + " someone@else"}});
  fs::remove(key + ".pub");
  r = env.run({"ssh", "setup"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No workspaces with a hostname yet. Nothing to write.\n");
  // Still the one request from the first run: finding the key in the list is what prevents a
  // second registration.
  EXPECT_EQ(env.requests("POST", "/v1/account/ssh-keys").size(), 1u);
  EXPECT_EQ(testing::readText(key + ".pub"), material + " quarro\n");  // rebuilt from the private key
  EXPECT_EQ(testing::fileMode(key + ".pub"), 0644u);

  // A blank public key counts as missing; a 409 counts as already registered.
  std::ofstream(key + ".pub") << "   \n";
  // With the list empty again the tool has to try registering, which is the only way to reach the
  // 409 answer below.
  registered.clear();
  env.fake().route("POST", "/v1/account/ssh-keys", Reply{409, {}, R"({"error":"exists"})"});
  r = env.run({"ssh", "setup", "--label", "   "});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No workspaces with a hostname yet. Nothing to write.\n");
  auto last = env.requests("POST", "/v1/account/ssh-keys").back();
  EXPECT_NE(json::parse(last.body)["label"], "   ");  // the computer's own name instead
  EXPECT_TRUE(testing::readText(key + ".pub").starts_with("ssh-ed25519 "));

  // Unlike 409, a 500 is a real failure and is reported with the method, the path and the
  // service's message.
  env.fake().route("POST", "/v1/account/ssh-keys", Reply{500, {}, R"({"error":"down"})"});
  r = env.run({"ssh", "setup"});
  EXPECT_EQ(r.err, "quarro: POST /v1/account/ssh-keys → 500 down\n");
  EXPECT_TRUE(fs::exists(key));  // kept for the next run
}

// Puts scripts named ssh-keygen in the harness's bin folder to act out a failed run, a run that
// makes nothing, and a run that makes half a pair.
TEST(SSHSetup, MissingOrFailingKeygen) {
  ToolEnv env;
  env.signIn();
  // A stand-in that fails and explains itself.
  std::ofstream(env.binDir() + "/ssh-keygen") << "#!/bin/sh\necho 'cannot write key' >&2\nexit 1\n";
  ::chmod((env.binDir() + "/ssh-keygen").c_str(), 0755);
  // The program's own error text is passed on behind its name, so the user learns the cause and
  // not just that it failed.
  auto r = env.run({"ssh", "setup"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarro: ssh-keygen: cannot write key\n");
  // Rewriting an existing file keeps its mode, so the script stays executable without another
  // chmod. This one reports success and writes nothing, which shows that the exit status alone is
  // not believed.
  std::ofstream(env.binDir() + "/ssh-keygen") << "#!/bin/sh\nexit 0\n";
  r = env.run({"ssh", "setup"});
  EXPECT_TRUE(r.err.starts_with("quarro: ssh-keygen reported success but wrote no public key: ")) << r.err;
  // Half a key pair is never left where the next run would take it for a made key.
  std::ofstream(env.binDir() + "/ssh-keygen")
      << "#!/bin/sh\nwhile [ \"$1\" != -f ]; do shift; done\necho partial > \"$2\"\nexit 0\n";
  // This script skips to the argument after -f and writes a private half there, but no .pub file
  // beside it.
  r = env.run({"ssh", "setup"});
  EXPECT_TRUE(r.err.starts_with("quarro: ssh-keygen reported success but wrote no public key: ")) << r.err;
  // A leftover file here would make the next run treat the partial text as a finished key, so the
  // real path must stay empty.
  EXPECT_FALSE(fs::exists(env.home() + "/.quarro/id_ed25519"));
  for (const auto& e : fs::directory_iterator(env.home() + "/.quarro")) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp")) << e.path();
  }
}

// Starts from one real key pair and puts something different in place of the public half for each
// case. A well-formed line for an Ed25519 key is sent as it stands; anything else is passed over
// for the line derived from the private key.
TEST(SSHSetup, SendsOnlyAnEd25519KeyLineElseTheKeyDerivedFromThePrivateOne) {
  ToolEnv env;
  env.signIn();
  env.fake().route("GET", "/v1/account/ssh-keys", jsonReply({{"keys", json::array()}}));
  env.fake().route("POST", "/v1/account/ssh-keys", Reply{201, {}, "{}"});
  env.workspaces({});
  // Opening a named pipe or reading /dev/zero could go on without end, so the runs are bounded and
  // a hang becomes a failure.
  const ToolOptions bounded{.timeout = std::chrono::seconds(10)};
  ASSERT_EQ(env.run({"ssh", "setup"}, bounded).status, 0);
  const std::string key = env.home() + "/.quarro/id_ed25519", pub = key + ".pub";
  // The expected fallback is what the first run wrote, less the newline. Cutting at the last space
  // then leaves the type and blob, to which the cases add their own comments.
  const std::string derived = testing::readText(pub).substr(0, testing::readText(pub).size() - 1);
  const std::string material = derived.substr(0, derived.rfind(' '));
  // Stands for a private file that a link might lead to. Its text must be neither sent to the
  // service nor overwritten through the link.
  const std::string elsewhere = env.root() + "/notes.txt";
  std::ofstream(elsewhere) << "password: hunter2\n";

  // make puts the public key file into the state under test, and sent is the key line the service
  // should then receive.
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string sent;
  };
  // The inner lambda copies the text because it runs later, in the loop, when the string passed in
  // may be a temporary that no longer exists. The path is held by reference, since pub outlives
  // the cases.
  auto text = [&](const std::string& t) { return [&, t] { std::ofstream(pub) << t; }; };
  // In the first two cases the file's own line is used, with outer spaces trimmed and the comment
  // kept or absent. The last case has a good key but a 9000-character comment, so size alone rules
  // it out.
  const std::vector<Case> cases = {
      {"its own line with a comment", text("  " + material + " ada's laptop \n"), material + " ada's laptop"},
      {"no comment", text(material), material},
      {"a link to another file", [&] { fs::create_symlink(elsewhere, pub); }, derived},
      {"two lines", text(material + " a\n" + material + " b\n"), derived},
      {"another kind of key", text("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAgQC7 x\n"), derived},
      {"a cut key blob", text("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 x\n"), derived},
      {"not base64", text("ssh-ed25519 !!not-base64!! x\n"), derived},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(pub.c_str(), 0644), 0); }, derived},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", pub); }, derived},
      {"too large", text(material + " " + std::string(9000, 'c')), derived},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case first. Otherwise a text case could write through an old link or
    // block on an old pipe. Removing a link leaves its target alone.
    fs::remove_all(pub);
    c.make();
    // The key list stays empty throughout, so every run registers again and the newest request
    // belongs to the current case.
    auto r = env.run({"ssh", "setup"}, bounded);
    ASSERT_EQ(r.status, 0) << r.err;
    auto posts = env.requests("POST", "/v1/account/ssh-keys");
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(json::parse(posts.back().body)["public_key"], c.sent);
    if (c.sent == derived) {  // written again in place of what was there, and nothing written through it
      EXPECT_FALSE(fs::is_symlink(pub));
      EXPECT_EQ(testing::readText(pub), derived + "\n");
    }
  }
  EXPECT_EQ(testing::readText(elsewhere), "password: hunter2\n");

  // ssh-keygen is not left waiting on a private key that is not a file.
  fs::remove(pub);
  // Now the private key itself is a pipe. Its mode is 0600, as a real key's would be, so the
  // complaint is about the kind of file and not its permissions.
  fs::remove(key);
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  auto r = env.run({"ssh", "setup"}, bounded);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quarro: " + key + ": it is a named pipe, not a regular file\n");
}

// One account mixes good entries with ones the service describes badly. Each bad one must be
// skipped with a reason while the rest are still written, because a single broken workspace should
// not cost the user the others.
TEST(SSHConfig, WritesBlocksKnownHostsAndTheInclude) {
  ToolEnv env;
  env.signIn();
  // Two workspaces share the name Dev, so the second is told apart by its organization and becomes
  // dev-beta. The others are there to be skipped: w3 to w5 with a message, w6 silently because it
  // has no hostname.
  env.workspaces({{{"id", "w1"}, {"name", "Dev"}, {"slug", "dev1"}, {"org", {{"name", "Acme"}}}},
                  {{"id", "w2"}, {"name", "Dev"}, {"slug", "dev2"}, {"org", {{"name", "Beta"}}}},
                  {{"id", "w3"}, {"name", "Broken"}},
                  {{"id", "w4"}, {"name", "Evil"}},
                  {{"id", "w5;reboot"}, {"name", "Odd id"}},
                  {{"id", "w6"}, {"name", "Asleep"}}});
  // Port 0 counts as no port and falls back to 48022, and the missing user falls back to quarro.
  // The second workspace gives both, which must be kept.
  env.runtime(
      "w1",
      sshView("w1", {{"hostname", "dev1.ws.example"}, {"port", 0}, {"host_key", "ssh-ed25519 AAAAkey1"}}));
  env.runtime("w2", sshView("w2", {{"hostname", "dev2.ws.example"}, {"port", 2222}, {"user", "ada"}}));
  env.fake().route("GET", "/v1/workstations/w3", Reply{500, {}, R"({"error":"boom"})"});
  // Written out unchecked, the line break would begin a new line in the ssh configuration, and ssh
  // would run the command on it.
  env.runtime("w4", sshView("w4", {{"hostname", "evil.example\n  ProxyCommand touch /tmp/pwned"}}));
  // The id becomes part of a ProxyCommand, which ssh hands to a shell, so a semicolon in it would
  // start a second command.
  env.runtime("w5;reboot", sshView("w5;reboot", {{"hostname", "odd.ws.example"}}));
  env.runtime("w6", {{"workstation", {{"id", "w6"}}}});
  // Three ways a machine can fall short: train has a usable name but a host key with a line break,
  // so the key alone is dropped; the next has a name ssh could take for an option; cold has no ssh
  // details and is left out without a message.
  env.machines(
      "w1", {{{"machine", {{"name", "train"}}},
              {"ssh", {{"hostname", "m1.ws.example"}, {"port", 22}, {"host_key", "ssh-ed25519 AAAAm1\nx"}}}},
             {{"machine", {{"name", "-oProxyCommand=x"}}}, {"ssh", {{"hostname", "m2.ws.example"}}}},
             {{"machine", {{"name", "cold"}}}}});
  // Failing to list a workspace's machines costs only the machines: dev-beta itself is still
  // written.
  env.fake().route("GET", "/v1/workspaces/w2/machines", Reply{503, {}, ""});

  // The user's own config lives in a dotfiles folder behind a link; it must survive.
  fs::create_directories(env.home() + "/dotfiles");
  fs::create_directories(env.home() + "/.ssh");
  std::ofstream(env.home() + "/dotfiles/ssh_config") << "Host old\n  User me\n";
  ::chmod((env.home() + "/dotfiles/ssh_config").c_str(), 0640);
  // The tool has to edit the file behind the link. Replacing the link with a new file would cut
  // the user's configuration off from the dotfiles folder.
  fs::create_symlink(env.home() + "/dotfiles/ssh_config", env.home() + "/.ssh/config");

  auto r = env.run({"ssh", "config"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string configPath = env.home() + "/.quarro/ssh_config";
  // The count of 3 is of Host blocks, not workspaces alone: dev, train and dev-beta. The 503 line
  // ends in a space because that answer has no message to show.
  EXPECT_EQ(
      r.err,
      "skipping the machine \"-oProxyCommand=x\" of Dev: the name \"-oProxyCommand=x\" begins with \"-\"\n"
      "skipping the machines of Dev: GET /v1/workspaces/w2/machines → 503 \n"
      "skipping Broken: GET /v1/workstations/w3 → 500 boom\n"
      "skipping Evil: the host name \"evil.example\\n  ProxyCommand touch /tmp/pwned\" has characters a host "
      "name cannot have\n"
      "skipping Odd id: its id \"w5;reboot\" is not a plain id\n"
      "skipping the host key of train: it is not a single key line\n"
      "Added an Include line to " +
          env.home() +
          "/.ssh/config\n"
          "Wrote 3 workspaces to " +
          configPath + "\n");
  std::string tool = realTool();
  std::string common = "  UserKnownHostsFile ~/.quarro/known_hosts ~/.ssh/known_hosts\n";
  std::string control =
      "  ControlMaster auto\n  ControlPath ~/.quarro/ssh-%r@%h-%p\n  ControlPersist 60s\n\n";
  // Workspace blocks go through `quarro ssh proxy`, which can wake the workspace first, while the
  // machine block has no ProxyCommand and is reached directly. ssh itself fills in %p, %r and %h.
  // The block for a machine follows that of its workspace.
  EXPECT_EQ(
      testing::readText(configPath),
      "# Generated by `quarro ssh config`. Edits are lost on the next run.\n#\n"
      "# Each workspace and machine answers at a name that outlives the computer under it: stopping one and "
      "starting it again gives it a different public IP.\n\n"
      "Host dev dev1.ws.example\n  HostName dev1.ws.example\n  User quarro\n  Port 48022\n" +
          common + "  ProxyCommand " + tool + " ssh proxy w1 %p\n" + control +
          "Host train m1.ws.example\n  HostName m1.ws.example\n  User quarro\n  Port 22\n" + common +
          control + "Host dev-beta dev2.ws.example\n  HostName dev2.ws.example\n  User ada\n  Port 2222\n" +
          common + "  ProxyCommand " + tool + " ssh proxy w2 %p\n" + control);
  // Just one key is left: the second workspace gave none and the one for train was refused. A port
  // other than 22 needs the bracketed form, or ssh would not match the entry.
  EXPECT_EQ(testing::readText(env.home() + "/.quarro/known_hosts"),
            "[dev1.ws.example]:48022 ssh-ed25519 AAAAkey1\n");
  EXPECT_EQ(testing::fileMode(configPath), 0600u);
  EXPECT_EQ(testing::fileMode(env.home() + "/.quarro/known_hosts"), 0600u);
  // The link survives and its target gains the Include at the top, with the old lines and the 0640
  // mode kept. The position matters because an Include after a Host line would apply to that host
  // alone.
  EXPECT_TRUE(fs::is_symlink(env.home() + "/.ssh/config"));
  EXPECT_EQ(testing::readText(env.home() + "/dotfiles/ssh_config"),
            "# Quarro workspaces. Regenerate with `quarro ssh config`.\nInclude ~/.quarro/ssh_config\n\n"
            "Host old\n  User me\n");
  EXPECT_EQ(testing::fileMode(env.home() + "/dotfiles/ssh_config"), 0640u);

  // What the real ssh makes of it.
  auto g = env.run({"-G", "-F", configPath, "dev-beta"}, ToolOptions{.program = "/usr/bin/ssh"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find("\nhostname dev2.ws.example\n"), std::string::npos) << g.out;
  EXPECT_NE(g.out.find("\nport 2222\n"), std::string::npos);
  EXPECT_NE(g.out.find("\nuser ada\n"), std::string::npos);
  EXPECT_NE(g.out.find("\nproxycommand " + tool + " ssh proxy w2 %p\n"), std::string::npos) << g.out;
  g = env.run({"-G", "-F", configPath, "train"}, ToolOptions{.program = "/usr/bin/ssh"});
  EXPECT_NE(g.out.find("\nhostname m1.ws.example\n"), std::string::npos);
  // Looks for any proxy at all, since a machine must not be sent through its workspace.
  EXPECT_EQ(g.out.find("\nproxycommand "), std::string::npos);

  // A second run leaves the user's config alone; an IdentityFile line appears once a key exists.
  std::ofstream(env.home() + "/.quarro/id_ed25519") << "key";
  // The key file just written holds no real key, so the IdentityFile line depends on the file
  // being there and not on its contents.
  r = env.run({"ssh", "config"});
  EXPECT_EQ(r.err.find("Added an Include line"), std::string::npos);
  // The text is the same as after the first run, so the Include was recognized and not added
  // twice.
  EXPECT_EQ(testing::readText(env.home() + "/dotfiles/ssh_config"),
            "# Quarro workspaces. Regenerate with `quarro ssh config`.\nInclude ~/.quarro/ssh_config\n\n"
            "Host old\n  User me\n");
  EXPECT_NE(
      testing::readText(configPath).find("  Port 48022\n" + common + "  IdentityFile ~/.quarro/id_ed25519\n"),
      std::string::npos);

  // The list failing writes nothing at all.
  env.fake().route("GET", "/v1/workstations", Reply{500, {}, ""});
  // Keeps the file as it was before the failing run. An error must not be mistaken for an account
  // without workspaces, which would wipe working entries.
  auto before = testing::readText(configPath);
  r = env.run({"ssh", "config"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testing::readText(configPath), before);
}

// Names come from users and host names from the service, and both end up on Host lines where ssh
// takes the first match. The test makes them collide to show that a real host name still leads to
// its own entry.
TEST(SSHConfig, NoNameTakesAnotherEntrysPlace) {
  ToolEnv env;
  env.signIn();
  // Another organization's workspace named like one of this account's host names comes first.
  env.workspaces(
      {{{"id", "w2"}, {"name", "good.ws.example"}, {"slug", "other"}, {"org", {{"name", "Other"}}}},
       {{"id", "w1"}, {"name", "Good"}, {"slug", "good"}, {"org", {{"name", "Acme"}}}},
       {{"id", "w3"}, {"name", "Far"}, {"slug", "far"}}});
  env.runtime("w2", sshView("w2", {{"hostname", "other.ws.example"}}));
  env.runtime("w1", sshView("w1", {{"hostname", "good.ws.example"}}));
  // The port is past 65535, so Far is skipped as a whole and no default is put in its place.
  env.runtime("w3", sshView("w3", {{"hostname", "far.ws.example"}, {"port", 70000}}));
  // This machine comes before the workspace Good and takes the name "good", which pushes that
  // workspace to good-acme. The name gpu is also used first here, ahead of the machine of the same
  // name below.
  env.machines("w2", {{{"machine", {{"name", "good"}}}, {"ssh", {{"hostname", "m-good.ws.example"}}}},
                      {{"machine", {{"name", "gpu"}}}, {"ssh", {{"hostname", "m-other.ws.example"}}}}});
  env.machines("w1", {{{"machine", {{"name", "gpu"}}}, {"ssh", {{"hostname", "m-acme.ws.example"}}}}});
  env.machines("w3", {});
  // Files others could write keep their mode, less that.
  fs::create_directories(env.home() + "/.quarro");
  // Both files exist beforehand with loose modes. Dropping write permission for group and others
  // takes 0666 to 0644 and 0662 to 0640, while the read bits stay as the user had them.
  const std::string knownPath = env.home() + "/.quarro/known_hosts";
  std::ofstream(env.home() + "/.quarro/ssh_config") << "old";
  std::ofstream(knownPath) << "old";
  ::chmod((env.home() + "/.quarro/ssh_config").c_str(), 0666);
  ::chmod(knownPath.c_str(), 0662);
  auto r = env.run({"ssh", "config"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string configPath = env.home() + "/.quarro/ssh_config";
  // A machine whose name is taken is still written, reachable by host name, and the user is told
  // so. That makes five blocks: two workspaces and three machines.
  EXPECT_EQ(r.err,
            "skipping Far: the port 70000 is out of range\n"
            "the machine \"gpu\" of Good answers only at m-acme.ws.example: another entry has its name\n"
            "Added an Include line to " +
                env.home() + "/.ssh/config\nWrote 5 workspaces to " + configPath + "\n");
  EXPECT_EQ(testing::fileMode(configPath), 0644u);
  EXPECT_EQ(testing::fileMode(knownPath), 0640u);
  // Gathers just the Host lines, in file order, because the order decides which entry wins.
  std::string hostLines;
  std::istringstream in(testing::readText(configPath));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Host ")) hostLines += line + "\n";
  }
  // The first workspace is called good.ws.example, which is the second one's host name, so it gets
  // its organization as a suffix. The two spaces in the last line are where the alias that was
  // already taken would have stood.
  EXPECT_EQ(hostLines,
            "Host good.ws.example-other other.ws.example\n"
            "Host good m-good.ws.example\n"
            "Host gpu m-other.ws.example\n"
            "Host good-acme good.ws.example\n"
            "Host  m-acme.ws.example\n");
  // The real ssh sends every host name to its own entry.
  struct Case {
    // An empty proxy means that the proxy command is not checked for that case; for the others it
    // names the workspace whose proxy must be used.
    std::string name, hostname, proxy;
  } cases[] = {{"good.ws.example", "good.ws.example", "ssh proxy w1 "},
               {"good-acme", "good.ws.example", "ssh proxy w1 "},
               {"good", "m-good.ws.example", ""},
               {"good.ws.example-other", "other.ws.example", "ssh proxy w2 "},
               {"m-acme.ws.example", "m-acme.ws.example", ""}};
  for (const auto& c : cases) {
    auto g = env.run({"-G", "-F", configPath, c.name}, ToolOptions{.program = "/usr/bin/ssh"});
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_NE(g.out.find("\nhostname " + c.hostname + "\n"), std::string::npos) << c.name;
    if (!c.proxy.empty()) {
      EXPECT_NE(g.out.find(c.proxy), std::string::npos) << c.name;
    }
  }
}

// The Include line is normally added even when there are no workspaces, so it is the commented-out
// line that stops it here. It is taken as the user's choice, and the file stays as it was.
TEST(SSHConfig, EmptyAccountAndACommentedInclude) {
  ToolEnv env;
  env.signIn();
  env.workspaces({});
  fs::create_directories(env.home() + "/.ssh");
  std::ofstream(env.home() + "/.ssh/config") << "# Include ~/.quarro/ssh_config\n";
  auto r = env.run({"ssh", "config"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No workspaces with a hostname yet. Nothing to write.\n");
  EXPECT_EQ(testing::readText(env.home() + "/.ssh/config"), "# Include ~/.quarro/ssh_config\n");
  EXPECT_EQ(testing::readText(env.home() + "/.quarro/known_hosts"), "");
}

// Follows a paused workspace from waking to a working connection. The fake service moves one step
// on with each status request, and the bytes then go to the echo server.
TEST(SSHProxy, WakesWaitsAndCarriesBytes) {
  ToolEnv env;
  env.signIn();
  EchoServer echo;
  env.workspaces({{{"id", "w1"}, {"name", "Lab"}, {"status", "paused"}}});
  // Counts status requests to choose the next answer. It is atomic because the handler may run on
  // another thread than the test.
  std::atomic<int> polls{0};
  env.fake().route("POST", "/v1/workstations/w1/wake", Reply{204, {}, ""});
  env.fake().route("GET", "/v1/workstations/w1", [&](const RecordedRequest&) {
    int n = polls++;
    // The first answer says stopped, which together with the paused status leads to the wake
    // request. The next two are starting, each with another stage for the progress lines.
    if (n == 0) return jsonReply({{"workstation", {{"id", "w1"}}}, {"runtime", {{"phase", "stopped"}}}});
    if (n == 1)
      return jsonReply(
          {{"workstation", {{"id", "w1"}}}, {"runtime", {{"phase", "starting"}, {"stage", "booting"}}}});
    if (n == 2)
      return jsonReply(
          {{"workstation", {{"id", "w1"}}}, {"runtime", {{"phase", "starting"}, {"stage", "getting_gpu"}}}});
    // Running is what ends the wait, and this answer also brings the address and port to connect
    // to. Its stage is still announced once before "ready".
    return jsonReply({{"workstation", {{"id", "w1"}}},
                      {"runtime",
                       {{"phase", "running"},
                        {"stage", "starting_desktop"},
                        {"node_ip", "127.0.0.1"},
                        {"ssh", {{"port", echo.port()}}}}}});
  });
  // Standard input is held open after the text, so it is the echo server hanging up that ends the
  // proxy, as when a remote sshd closes the connection.
  auto r = env.run({"ssh", "proxy", "Lab"}, ToolOptions{.stdinText = "hello over ssh\n", .holdStdin = true});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "got: hello over ssh\n");
  // Progress goes to standard error because standard output carries the ssh protocol, where one
  // extra line would spoil the connection.
  EXPECT_EQ(r.err,
            "quarro: Lab is asleep. Waking it — GPU time is billed from now.\n"
            "quarro: booting the machine…\nquarro: finding a GPU…\nquarro: starting the desktop…\nquarro: "
            "ready.\n");
  // However many times the status is asked, the wake request goes out once.
  EXPECT_EQ(env.requests("POST", "/v1/workstations/w1/wake").size(), 1u);
}

// Covers the quiet path and the choice of port, then ports out of range and the end of input, all
// on one running workspace.
TEST(SSHProxy, RunningWorkspaceConnectsSilentlyAndThePortArgumentWins) {
  ToolEnv env;
  env.signIn();
  EchoServer echo;
  env.workspaces({{{"id", "w1"}, {"name", "Lab"}, {"status", "running"}}});
  // The service names port 1, where no echo server listens, so getting an answer shows that the
  // port on the command line was used.
  env.runtime("w1", sshView("w1", {{"port", 1}}, "127.0.0.1"));
  auto r = env.run({"ssh", "proxy", "w1", std::to_string(echo.port())},
                   ToolOptions{.stdinText = "ping\n", .holdStdin = true});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "got: ping\n");
  EXPECT_EQ(r.err, "");

  // Ports past 65535 would wrap around to another port: refused, from the command line or the service.
  for (std::string port : {"70000", "4294967318", "99999999999999999999"}) {
    // Each number goes wrong in a different width. 70000 does not fit 16 bits, 4294967318 is 2 to
    // the 32nd plus 22 and would turn into port 22 if cut to 32 bits, and the last is too large
    // even for 64 bits.
    r = env.run({"ssh", "proxy", "w1", port});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quarro: the port " + port + " is above 65535\n");
  }
  // Cut to 16 bits, this is exactly the echo server's port. A tool that let it wrap would connect
  // without complaint, so the error text is proof that it was checked.
  env.runtime("w1", sshView("w1", {{"port", 65536 + echo.port()}}, "127.0.0.1"));
  r = env.run({"ssh", "proxy", "w1"});
  EXPECT_EQ(r.err, "quarro: the service gave Lab the ssh port " + std::to_string(65536 + echo.port()) +
                       ", which is not a port number\n");
  env.runtime("w1", sshView("w1", {{"port", 1}}, "127.0.0.1"));

  // When standard input ends, the proxy ends and hangs up.
  EchoServer silent;
  // The server waits for a line that does not come and leaves its loop once the proxy closes its
  // side. The time limit catches a proxy that goes on waiting for the other end.
  auto start = std::chrono::steady_clock::now();
  r = env.run({"ssh", "proxy", "w1", std::to_string(silent.port())});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Input is at its end from the start, yet the peer still has a lot to say. The proxy must pass all
// of it on before it exits, or a late answer would be lost.
TEST(SSHProxy, CarriesThePeersAnswerAfterInputEnds) {
  ToolEnv env;
  env.signIn();
  const std::string banner = "SSH-2.0-peer\r\n";
  // At 1048576 bytes the answer takes many reads, so a proxy that stops early would show up as a
  // short output.
  const std::string payload(1 << 20, 'z');
  // A peer that speaks first, and says all it has before it reads to the end.
  testing::LoopbackServer peer([&](int c) {
    std::string all = banner + payload;
    // send may accept part of the data, so the loop goes on from where the last call stopped.
    for (std::size_t done = 0; done < all.size();) {
      auto n = ::send(c, all.data() + done, all.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    char buf[256];
    // Reads until the proxy closes its sending side, so the peer hangs up last. This would not
    // return if the proxy passed on the end of input too late or not at all.
    while (::recv(c, buf, sizeof buf, 0) > 0) {
    }
    return false;
  });
  env.workspaces({{{"id", "w1"}, {"name", "Lab"}, {"status", "running"}}});
  env.runtime("w1", sshView("w1", {{"port", peer.port()}}, "127.0.0.1"));
  auto r = env.run({"ssh", "proxy", "w1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The size is compared first for a readable failure. The contents are compared inside
  // EXPECT_TRUE, which keeps a mismatch from printing two megabyte-long strings.
  EXPECT_EQ(r.out.size(), banner.size() + payload.size());
  EXPECT_TRUE(r.out == banner + payload);
}

// Waking starts billing, so a workspace that cannot or must not run has to be refused before any
// wake request, each with the reason that applies to it.
TEST(SSHProxy, RefusesWhatItMustNotWake) {
  ToolEnv env;
  env.signIn();
  // Broke is paused just as a sleeping workspace is. The stop reason alone sets it apart from one
  // that may be woken.
  env.workspaces({{{"id", "w1"}, {"name", "Lab"}, {"status", "pending_payment"}},
                  {{"id", "w2"}, {"name", "Gone"}, {"status", "deleted"}},
                  {{"id", "w3"}, {"name", "Broke"}, {"status", "paused"}, {"stop_reason", "subscription"}}});
  // These answers carry no runtime part, so the refusal has to come from the status in the
  // workspace list.
  for (const char* id : {"w1", "w2", "w3"}) env.runtime(id, {{"workstation", {{"id", id}}}});
  struct Case {
    const char* ws;
    std::string err;
  } cases[] = {
      {"w1", "quarro: Lab is waiting for payment — finish it in the dashboard\n"},
      {"w2", "quarro: Gone has been deleted\n"},
      {"w3",
       "quarro: Broke is stopped: the subscription ended. It starts again by itself once billing is set up "
       "again at https://web.example/dashboard/billing\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(env.run({"ssh", "proxy", c.ws, "22"}).err, c.err);
  for (const char* id : {"w1", "w2", "w3"}) {
    // The error text alone would not show that nothing was started, so the requests are checked as
    // well.
    EXPECT_TRUE(env.requests("POST", std::string("/v1/workstations/") + id + "/wake").empty());
  }
}

// The real ssh client reaches a real sshd through `quarro ssh proxy`, as a throwaway user whose home is the
// test's home (ssh takes ~ from the password database).
class OpenSSHEndToEnd : public testing::LoopbackSshdTest {
 protected:
  OpenSSHEndToEnd() : LoopbackSshdTest("qe2e") {}
};

// Joins the pieces tested above: setup makes the key and the configuration, then ssh uses both to
// log in. The order is fixed, since sshd needs the public key that setup creates, and setup needs
// the host key and port that sshd will use.
TEST_F(OpenSSHEndToEnd, SshThroughTheProxy) {
  std::string dir = env_.root() + "/sshd";
  fs::create_directories(dir);
  // An empty passphrase lets sshd load the host key without anyone to type one.
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host_key").c_str()), 0);
  std::string hostKey = testing::readText(dir + "/host_key.pub");
  // Cutting at the last space removes the comment and the newline, leaving the single
  // type-and-blob line that the service is expected to give.
  hostKey = hostKey.substr(0, hostKey.rfind(' '));
  // The port is chosen before sshd starts because the sshd configuration and the fake service's
  // answer both have to name it.
  int port = freePort();
  writeSshdConfig(dir, port);

  env_.signIn();
  env_.fake().route("GET", "/v1/account/ssh-keys", jsonReply({{"keys", json::array()}}));
  env_.fake().route("POST", "/v1/account/ssh-keys", Reply{201, {}, "{}"});
  env_.workspaces({{{"id", "w1"}, {"name", "Box"}, {"status", "running"}}});
  // The host name need not resolve. ssh uses it to find the known_hosts entry, while the proxy
  // connects to the node address 127.0.0.1.
  env_.runtime(
      "w1",
      sshView("w1", {{"hostname", "box.e2e.test"}, {"port", port}, {"user", user_}, {"host_key", hostKey}},
              "127.0.0.1"));
  env_.machines("w1", {});
  // The following commands run as the throwaway user, who must own the home to create keys and
  // configuration in it.
  ASSERT_EQ(std::system(("chown -R " + user_ + " '" + env_.home() + "'").c_str()), 0);

  auto setup = env_.run({"ssh", "setup"}, ToolOptions{.runAsUser = user_});
  ASSERT_EQ(setup.status, 0) << setup.err;
  // Authorizes the key that setup has just made, so the login below depends on that key and not on
  // one prepared by hand.
  fs::copy_file(env_.home() + "/.quarro/id_ed25519.pub", dir + "/authorized_keys");

  startSshd(dir, port);
  // A fatal assertion inside a helper returns from the helper alone, so the test has to stop
  // itself when sshd did not start.
  if (HasFatalFailure()) return;

  // BatchMode makes ssh fail instead of asking for a password or about an unknown host key, so
  // success means that both the key and known_hosts were right. ControlMaster=no overrides the
  // generated setting, which would keep a shared connection in the background for 60 seconds.
  auto r = env_.run({"-F", env_.home() + "/.quarro/ssh_config", "-o", "BatchMode=yes", "-o",
                     "ControlMaster=no", "box", "echo", "hello-from-sshd"},
                    ToolOptions{.runAsUser = user_, .program = "/usr/bin/ssh"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello-from-sshd\n") << r.err;
  // Standard input ending at once still lets sshd's greeting through, until sshd hangs up.
  auto greeting = env_.run({"ssh", "proxy", "w1"}, ToolOptions{.runAsUser = user_});
  EXPECT_EQ(greeting.status, 0) << greeting.err;
  EXPECT_TRUE(greeting.out.starts_with("SSH-2.0-OpenSSH")) << greeting.out;
}

}  // namespace
}  // namespace quarro::cli
