// open: argument grammar, machine choice, the helper's events over a stand-in ssh, and one real tunnel
// through OpenSSH to a small web server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "commands/Tunnel.hpp"
#include "tests/ToolHarness.hpp"

extern char** environ;

namespace quarro::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ToolEnv;
using testing::ToolOptions;

// The fields sit one level down, under "machine", because a machine list is a list of such
// wrappers. A test that passes the inner object alone would not match the shape used everywhere
// else here.
json machine(const std::string& name, const std::string& status) {
  return {{"machine", {{"name", name}, {"status", status}}}};
}

// A listening socket on 127.0.0.1 that answers every connection with one small HTTP page.
struct WebServer : testing::LoopbackServer {
  // The base class calls this function with each connection's descriptor, so the server needs no
  // state of its own: it gives the same page whatever was asked.
  WebServer()
      : LoopbackServer([](int c) {
          // The request is read once and thrown away. Reading it still matters, since closing a
          // socket with unread input can reset the connection and lose the page on its way out.
          char buf[2048];
          (void)::recv(c, buf, sizeof buf, 0);
          // Content-Length is 12, the size of "hello tunnel", and has to change with it. The page
          // ends with the connection, which lets a plain `cat` on the other side finish.
          // MSG_NOSIGNAL keeps a client that has already left from killing the test process with
          // SIGPIPE.
          std::string page = "HTTP/1.0 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\nhello tunnel";
          ::send(c, page.data(), page.size(), MSG_NOSIGNAL);
          return true;
        }) {}
};

TEST(OpenArgs, Grammar) {
  // Options may stand between the two plain names: "comfyui" is still the application and "lab"
  // the workspace, with --machine and its value in the middle.
  auto ok =
      parseOpenArgs({"comfyui", "--machine", "train", "lab", "--install", "--port", "9000", "--no-browser"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->application, "comfyui");
  EXPECT_EQ(ok->workspace, "lab");
  EXPECT_EQ(ok->machine, "train");
  EXPECT_EQ(ok->localPort, 9000);
  EXPECT_TRUE(ok->install);
  EXPECT_TRUE(ok->noBrowser);
  // An empty first name keeps its place. Were it dropped, "ws" would move up and become the
  // application.
  EXPECT_EQ(parseOpenArgs({"", "ws"})->application, "");
  // After "--" names that look like options are names.
  auto named = parseOpenArgs({"--install", "--machine", "train", "--", "comfyui", "--port"});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->application, "comfyui");
  // "--port" has no number after it, which would be an error ahead of the "--". Behind it, it is
  // simply the second name, while the options in front keep their meaning.
  EXPECT_EQ(named->workspace, "--port");
  EXPECT_EQ(named->machine, "train");
  EXPECT_TRUE(named->install);
  // Only the first "--" ends the options; the second one is an ordinary name and lands in the
  // workspace.
  EXPECT_EQ(parseOpenArgs({"--", "a", "--"})->workspace, "--");

  // Ports run from 1 to 65535, so both 0 and 70000 are refused. The two value options differ on a
  // leading dash: "-1" after --port is taken as the value and quoted back, while "-x" after -m
  // counts as a missing name. In the last row the "--" leaves nothing behind it, so the usage text
  // is the answer.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{},
       "usage: quarro open <application> [--machine <name>] [workspace] [--install] [--port N] "
       "[--no-browser]"},
      {{"a", "--port", "0"}, "--port \"0\" is not a port number"},
      {{"a", "--port", "70000"}, "--port \"70000\" is not a port number"},
      {{"a", "--port", "abc"}, "--port \"abc\" is not a port number"},
      {{"a", "--port", "-1"}, "--port \"-1\" is not a port number"},
      {{"a", "--port"}, "--port needs a number"},
      {{"a", "b", "c"}, "unexpected argument \"c\""},
      {{"a", "--machine"}, "--machine needs the name of a machine"},
      {{"a", "-m", ""}, "--machine needs the name of a machine"},
      {{"a", "-m", "-x"}, "--machine needs the name of a machine"},
      {{"a", "--fast"}, "unknown option \"--fast\""},
      {{"--", "a", "b", "--install"}, "unexpected argument \"--install\""},
      {{"--install", "--"},
       "usage: quarro open <application> [--machine <name>] [workspace] [--install] [--port N] "
       "[--no-browser]"},
  };
  for (const auto& c : cases) {
    auto r = parseOpenArgs(c.args);
    // This stops the test at the first arguments wrongly accepted, because error() on the next
    // line can be read only from a failed result.
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(OpenEvents, ParsingAndLines) {
  // The unknown "extra" field is ignored, so a helper may send more than the tool knows without
  // its events being lost.
  auto e = parseServeEvent(R"({"event":"ready","id":"c<1>","name":"A&B","port":8188,"code":0,"extra":[1]})");
  ASSERT_TRUE(e);
  EXPECT_EQ(serveEventLine(*e),
            "{\"event\":\"ready\",\"id\":\"c\\u003c1\\u003e\",\"name\":\"A\\u0026B\",\"installing\":\"\","
            "\"download\":\"\",\"port\":8188,\"ready\":false,\"started\":false,\"code\":0,\"error\":\"\"}");
  // The second argument is the port on this computer: 8189 goes into local_port and the URL, while
  // 8188 from the event stays as remote_port.
  EXPECT_EQ(openLine(*e, 8189),
            "{\"event\":\"open\",\"id\":\"c\\u003c1\\u003e\",\"local_port\":8189,\"name\":\"A\\u0026B\","
            "\"remote_port\":8188,\"url\":\"http://localhost:8189/\"}");
  // One row for each way to fail: no JSON, JSON that is no object, no event name, an empty event
  // name, and a port given as a string.
  for (const char* stray :
       {"hello", "[1]", R"({"id":"x"})", R"({"event":""})", R"({"event":"ready","port":"80"})"}) {
    EXPECT_FALSE(parseServeEvent(stray)) << stray;
  }
  // Inside single quotes a shell has no escape, so the quote in it's is written as close, \',
  // reopen. The remote shell then reads the name as one word.
  EXPECT_EQ(serveCommand("it's", false), "quarro-apps serve 'it'\\''s' --json --timeout 420");
  // --install is added only when the flag is true, and goes last.
  EXPECT_EQ(serveCommand("a b", true), "quarro-apps serve 'a b' --json --timeout 420 --install");
}

TEST(OpenPorts, PicksTheNextFreePortAndNeverZero) {
  // This server keeps its port for the whole test, so the search that starts there has to move on.
  WebServer busy;
  auto p = pickLocalPort(busy.port());
  ASSERT_TRUE(p);
  EXPECT_GT(*p, busy.port());
  // The search stays near the port asked for: with 40000 taken, the answer lies from 40001 to
  // 40019.
  EXPECT_LE(*p, busy.port() + 19);
  auto z = pickLocalPort(0);
  ASSERT_TRUE(z);
  // Binding port 0 succeeds and means "pick one for me", so a search that merely tried to bind it
  // could hand back 0, which no browser can open.
  EXPECT_GE(*z, 1);
}

TEST(OpenMachines, Choice) {
  Workstation ws{.id = "w1", .name = "lab"};
  // Builds the machine list from name and status pairs; the other fields keep their defaults, so
  // the choice is tested on these two alone.
  auto views = [](std::vector<std::pair<std::string, std::string>> list) {
    std::vector<MachineView> out;
    for (auto& [n, s] : list) out.push_back(MachineView{.machine = Machine{.name = n, .status = s}});
    return out;
  };
  // With no name given, the single running machine is taken and the paused one is passed over.
  EXPECT_EQ(machineForOpen(views({{"a", "paused"}, {"b", "running"}}), "", "comfyui", ws).value(), "b");
  EXPECT_EQ(machineForOpen(views({{"a", "running"}}), "a", "comfyui", ws).value(), "a");
  // The rows with a name in arg come first: paused, unknown, and unknown where there are no
  // machines. The others leave it empty, and the message then depends on how many machines run:
  // several, none of those attached, or none attached at all. The message for an unknown name
  // lists those that exist.
  struct Case {
    std::vector<MachineView> machines;
    std::string arg, error;
  } cases[] = {
      {views({{"a", "paused"}}), "a",
       "a is paused, so there is nothing to open on it. `quarro machine resume a` starts it, and it bills "
       "from the "
       "minute it runs"},
      {views({{"a", "paused"}, {"b", "running"}}), "c", "lab has no machine called c; it has a, b"},
      {{}, "c", "lab has no machines. Attach one with `quarro machine add <name> --size <cell>`"},
      {views({{"a", "running"}, {"b", "running"}}), "",
       "several machines are running (a, b) — name one: quarro open comfyui --machine <name>"},
      {views({{"a", "paused"}, {"b", "stopped"}}), "",
       "applications open on a machine, and none of lab's machines is running (a, b). `quarro machine resume "
       "<name>` starts one, and it bills from the minute it runs; then run `quarro open comfyui --machine "
       "<name>`"},
      {{},
       "",
       "applications open on a machine, and lab has none. Applications open on a machine rather than on the "
       "workspace: attach a machine with `quarro machine add <name> --size <cell>`, then run `quarro open "
       "comfyui "
       "--machine <name>`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(machineForOpen(c.machines, c.arg, "comfyui", ws).error().text(), c.error);
}

// A signed-in account with workspace "lab", its machines, a generated config that knows "train", and an ssh
// stand-in: the serve call prints serve.out and exits with serve.code; the tunnel call (-N) exits 255 at
// once.
struct OpenEnv : ToolEnv {
  // "train" is the only running machine, so `open comfyui` without --machine settles on it. Tests
  // that need another choice replace the machine list afterwards.
  OpenEnv() {
    signIn();
    workspaces({{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}, {"status", "running"}}});
    machines("w1", {machine("old", "paused"), machine("train", "running")});
    ::mkdir((home() + "/.quarro").c_str(), 0700);
    // The command refuses to go on without this file, so it has to exist before a run that should
    // reach ssh.
    std::ofstream(home() + "/.quarro/ssh_config") << "Host train\n  HostName 127.0.0.1\n";
    // The script appends each argument on its own line and then a "--" line, so calls pile up in
    // ssh.args over all runs of one environment. It reads its answer from files at run time, which
    // lets a test change the answer without rewriting the script.
    std::string path = binDir() + "/ssh";
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << root()
                        << "/ssh.args'\necho -- >> '" << root() << "/ssh.args'\n"
                        << "for a in \"$@\"; do [ \"$a\" = -N ] && exit 255; done\ncat '" << root()
                        << "/serve.out'\nexit $(cat '" << root() << "/serve.code')\n";
    ::chmod(path.c_str(), 0755);
    recordingStandIn("xdg-open");
  }
  // Must be called before a run that reaches the helper, since the script reads both files.
  // Opening them truncates, so nothing of the last answer remains, and each temporary stream is
  // flushed and closed at the end of its statement.
  void serve(const std::string& out, int code) {
    std::ofstream(root() + "/serve.out") << out;
    std::ofstream(root() + "/serve.code") << code;
  }
};

TEST(Open, HelperOutcomes) {
  OpenEnv env;
  struct Case {
    // What the helper prints, byte for byte. In the row of 65535 x's, a cut at 65536 bytes would
    // fall between the two bytes of the accented letter, so the whole letter goes. Port 74724 less
    // 65536 is 9188, the port it would turn into if it wrapped.
    std::string out;
    // The exit status of the helper's call. It decides the message only when no event does: 127 is
    // the shell's "command not found" and 255 is ssh's own failure. Where an error event was
    // printed, the event's code and text are used, even with an exit status of 0.
    int code;
    std::vector<std::string> extra;
    // Only the end of standard error is compared. That is why the row with the hostile id can give
    // just the tail, where the id is quoted for pasting into a shell.
    std::string err;
  } cases[] = {
      {R"({"event":"error","id":"comfyui","name":"ComfyUI","code":3})"
       "\n",
       0,
       {},
       "quarro: ComfyUI is not installed on train — pass --install to install it, open it from Quarro Apps "
       "on the "
       "machine's desktop, or run: ssh train quarro-apps install comfyui\n"},
      {R"({"event":"error","id":"x;rm -rf ~","name":"X","code":3})"
       "\n",
       0,
       {},
       "machine's desktop, or run: ssh train quarro-apps install 'x;rm -rf ~'\n"},
      {R"({"event":"ready","name":"ComfyUI","port":8188})"
       "\n"
       R"({"event":"error","name":"ComfyUI","code":5,"error":"crashed"})"
       "\n",
       0,
       {},
       "quarro: ComfyUI: crashed\n"},
      {R"({"event":"error","name":"X","code":4})"
       "\n",
       1,
       {},
       "quarro: X has no web interface to open\n"},
      {R"({"event":"error","name":"X","code":9})"
       "\n",
       1,
       {},
       "quarro: could not open comfyui\n"},
      {"Welcome!\r\n  not json  \n\n",
       0,
       {},
       "quarro: train answered something unexpected: \"Welcome! not json\"\n"},
      // A line too long to be an event is kept only up to the last whole character before the limit.
      {std::string(65535, 'x') + "\xC3\xA9tail\n", 0, {}, std::string(65535, 'x') + "\"\n"},
      {"",
       127,
       {},
       "quarro: train's image has no `quarro-apps` — open the application from its desktop instead\n"},
      {"", 255, {}, "quarro: could not reach train: exit status 255\n"},
      {R"({"event":"ready","name":"ComfyUI","port":0,"code":0})"
       "\n",
       0,
       {},
       "quarro: train did not say which port ComfyUI listens on\n"},
      // A port past 65535 would wrap around to another one.
      {R"({"event":"ready","name":"ComfyUI","port":74724,"code":0})"
       "\n",
       0,
       {},
       "quarro: train named a helper port above 65535 (74724) for ComfyUI, which no connection can reach\n"},
      // A port no 64-bit integer holds is no port at all: the line is not an event.
      {R"({"event":"ready","name":"ComfyUI","port":18446744073709551615,"code":0})"
       "\n",
       0,
       {},
       "quarro: train answered something unexpected: "
       "\"{\\\"event\\\":\\\"ready\\\",\\\"name\\\":\\\"ComfyUI\\\",\\\"port\\\":18446744073709551615,"
       "\\\"code\\\":0}\"\n"},
      {R"({"event":"ready","name":"ComfyUI","port":8188,"code":0})"
       "\n",
       0,
       {"--port", "9"},
       "quarro: the tunnel closed before it was ready\n"},
  };
  for (const auto& c : cases) {
    env.serve(c.out, c.code);
    std::vector<std::string> args = {"open", "comfyui"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = env.run(args);
    // The tool's own status is 1 in every row, whether the helper exited with 0, 1, 127 or 255.
    EXPECT_EQ(r.status, 1) << c.out;
    // No machine was named, so the first line has to say which one was chosen, and the second
    // comes before the helper is asked. Both are expected whatever happens later.
    ASSERT_TRUE(
        r.err.starts_with("quarro: train is the one machine running, so comfyui opens there.\n"
                          "quarro: asking train about comfyui…\n"))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
  }
  // Events reach standard output as JSON lines, whatever else the helper printed.
  env.serve(R"({"event":"installing","name":"ComfyUI","download":"4 GB","id":"comfyui"})"
            "\nnoise\n"
            R"({"event":"ready","name":"ComfyUI","port":8188,"code":0})"
            "\n",
            0);
  auto r = env.run({"open", "comfyui", "lab", "--machine", "train", "--install", "--port", "9"});
  EXPECT_EQ(r.out,
            "{\"event\":\"installing\",\"id\":\"comfyui\",\"name\":\"ComfyUI\",\"installing\":\"\","
            "\"download\":\"4 "
            "GB\",\"port\":0,\"ready\":false,\"started\":false,\"code\":0,\"error\":\"\"}\n"
            "{\"event\":\"ready\",\"id\":\"\",\"name\":\"ComfyUI\",\"installing\":\"\",\"download\":\"\","
            "\"port\":8188,"
            "\"ready\":false,\"started\":false,\"code\":0,\"error\":\"\"}\n");
  EXPECT_NE(r.err.find("quarro: installing ComfyUI (~4 GB)…\n"), std::string::npos) << r.err;
  auto args = testing::readText(env.root() + "/ssh.args");
  // The helper's whole command is on one line of the log, so ssh received it as a single argument.
  // The "--" before train ends ssh's options; the one after the command is the script's own mark
  // for the end of a call.
  EXPECT_NE(args.find("-F\n" + env.home() +
                      "/.quarro/ssh_config\n--\ntrain\n"
                      "quarro-apps serve 'comfyui' --json --timeout 420 --install\n--\n"),
            std::string::npos)
      << args;
  // ExitOnForwardFailure makes ssh quit when it can't listen on the local port, instead of staying
  // up without a tunnel. ControlMaster=no and ControlPath=none give the tunnel a connection of its
  // own, so it ends with this process. Local port 9 leads to 8188 on the machine's loopback
  // address.
  EXPECT_NE(
      args.find("-N\n-o\nExitOnForwardFailure=yes\n-o\nServerAliveInterval=30\n-o\nControlMaster=no\n-o\n"
                "ControlPath=none\n-L\n9:127.0.0.1:8188\n--\ntrain\n"),
      std::string::npos)
      << args;
}

TEST(Open, RefusalsBeforeAnyHelper) {
  OpenEnv env;
  env.machines("w1", {machine("old", "paused")});
  // The whole of standard error is compared, so the refusal stands alone, with no "asking" line
  // before it.
  EXPECT_EQ(env.run({"open", "comfyui", "-m", "old"}).err,
            "quarro: old is paused, so there is nothing to open on it. `quarro machine resume old` starts "
            "it, and it "
            "bills from the minute it runs\n");
  // Two workspaces and none named: the tool lists them rather than choosing, as it does with
  // several running machines.
  env.workspaces(
      {{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}}, {{"id", "w2"}, {"name", "den"}, {"slug", "den"}}});
  EXPECT_EQ(env.run({"open", "comfyui"}).err, "quarro: you have several workspaces; name one: lab, den\n");
  env.workspaces({});
  EXPECT_EQ(env.run({"open", "comfyui"}).err,
            "quarro: no workspaces on this account yet — create one at https://web.example/dashboard\n");
  env.workspaces({{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}}});
  // The account has a single workspace again here, so the missing config is what stops the run.
  fs::remove(env.home() + "/.quarro/ssh_config");
  EXPECT_EQ(env.run({"open", "comfyui"}).err, "quarro: no ssh config yet — run `quarro ssh setup` first\n");
  EXPECT_FALSE(fs::exists(env.root() + "/ssh.args"));
}

// The real ssh client runs the helper stand-in through a real sshd and holds a real tunnel to a web server.
class OpenThroughOpenSSH : public testing::LoopbackSshdTest {
 protected:
  OpenThroughOpenSSH() : LoopbackSshdTest("qop") {}
  void TearDown() override {
    // Without a running sshd no master can have been opened, as when the setup was skipped or
    // failed. The master runs as user_, so the request to exit is made as that user.
    if (sshd_ > 0) {
      // The helper's call may have left a shared master behind.
      (void)env_.run({"-F", env_.home() + "/.quarro/ssh_config", "-O", "exit", "train"},
                     ToolOptions{.runAsUser = user_, .program = "/usr/bin/ssh"});
    }
    // Comes last, because the exit request above still needs the environment and the config file.
    LoopbackSshdTest::TearDown();
  }
};

TEST_F(OpenThroughOpenSSH, ServesTunnelsAndClosesOnInterrupt) {
  WebServer web;
  std::string dir = env_.root() + "/sshd";
  std::string q = env_.home() + "/.quarro";
  fs::create_directories(dir);
  fs::create_directories(q);
  fs::create_directories(env_.home() + "/.ssh");
  fs::create_directories(env_.home() + "/remote-bin");
  // The empty passphrase matters: nobody is there to type one, and BatchMode forbids asking.
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/host_key").c_str()), 0);
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + q + "/id_ed25519").c_str()), 0);
  fs::copy_file(q + "/id_ed25519.pub", dir + "/authorized_keys");
  std::string hostKey = testing::readText(dir + "/host_key.pub");
  int port = freePort();
  // A port other than 22 is recorded as [host]:port. With StrictHostKeyChecking on, ssh refuses a
  // server it can't find here, so this entry has to be written with the same port that sshd gets.
  std::ofstream(q + "/known_hosts") << "[127.0.0.1]:" << port << " " << hostKey;
  std::ofstream(q + "/ssh_config") << "Host train\n  HostName 127.0.0.1\n  Port " << port << "\n  User "
                                   << user_ << "\n  IdentityFile " << q
                                   << "/id_ed25519\n  UserKnownHostsFile " << q
                                   << "/known_hosts\n  StrictHostKeyChecking yes\n  BatchMode yes\n"
                                   // Shared connections, as the generated configuration sets them up.
                                   << "  ControlMaster auto\n  ControlPath " << q
                                   << "/cm-%C\n  ControlPersist 60s\n";
  // The machine's helper: reports its progress and the port of the web server, as the image's one would.
  std::ofstream(env_.home() + "/remote-bin/quarro-apps")
      << "#!/bin/sh\necho \"$@\" > \"$HOME/helper.args\"\necho 'starting up'\n"
      << "echo '{\"event\":\"starting\",\"id\":\"web\",\"name\":\"Web\"}'\n"
      << "echo '{\"event\":\"ready\",\"id\":\"web\",\"name\":\"Web\",\"port\":" << web.port()
      << ",\"ready\":true,\"code\":0}'\n";
  ::chmod((env_.home() + "/remote-bin/quarro-apps").c_str(), 0755);
  std::ofstream(env_.home() + "/.ssh/environment") << "PATH=" << env_.home() << "/remote-bin:/usr/bin:/bin\n";
  // The browser stand-in fetches the page through the tunnel, then interrupts the tool as a person would.
  std::string browser = env_.binDir() + "/xdg-open";
  // Like many browsers, it also talks on its standard output, which must not reach the tool's.
  std::ofstream(browser) << "#!/bin/bash\necho 'Opening in existing browser session.'\n"
                         << "port=${1#http://localhost:}\nport=${port%/}\n"
                         << "exec 3<>/dev/tcp/127.0.0.1/$port\nprintf 'GET / HTTP/1.0\\r\\n\\r\\n' >&3\n"
                         << "cat <&3 > '" << env_.root() << "/page'\nkill -INT $PPID\n";
  ::chmod(browser.c_str(), 0755);
  // sshd ignores ~/.ssh/environment unless PermitUserEnvironment is on, and the tunnel needs TCP
  // forwarding.
  writeSshdConfig(dir, port, "PermitUserEnvironment yes\nAllowTcpForwarding yes\n");
  // The keys and config were made by the account running the test, while ssh runs as user_ and
  // must be able to read a private key that no one else owns.
  ASSERT_EQ(std::system(("chown -R " + user_ + " '" + env_.home() + "' '" + env_.root() + "'").c_str()), 0);
  startSshd(dir, port);
  // A failed ASSERT inside startSshd returns only from that function, so the test has to look for
  // it and stop here.
  if (HasFatalFailure()) return;

  env_.signIn();
  // Signing in comes after the first chown, so the home directory is handed over once more before
  // the tool runs as user_.
  ASSERT_EQ(std::system(("chown -R " + user_ + " '" + env_.home() + "'").c_str()), 0);
  env_.workspaces({{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}, {"status", "running"}}});
  env_.machines("w1", {machine("train", "running")});
  // The name has a quote and a space in it, to send the quoting through a real remote shell.
  auto r = env_.run({"open", "it's web", "--machine", "train"}, ToolOptions{.runAsUser = user_});
  EXPECT_EQ(r.status, 0) << r.err;
  // The web server holds its port here too, so the tunnel takes the next free one.
  std::istringstream lines(r.out);
  std::string first, second, third, more;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  // Exactly three lines are allowed. A fourth would mean that the helper's "starting up" or the
  // browser's own chatter had leaked into the output.
  EXPECT_FALSE(std::getline(lines, more)) << r.out;
  EXPECT_EQ(json::parse(first)["event"], "starting");
  EXPECT_EQ(json::parse(second)["event"], "ready");
  auto open = json::parse(third);
  EXPECT_EQ(open["event"], "open");
  EXPECT_EQ(open["remote_port"], web.port());
  int local = open["local_port"];
  EXPECT_GT(local, web.port());
  EXPECT_TRUE(testing::readText(env_.root() + "/page").ends_with("\r\n\r\nhello tunnel"));
  // The shell has taken the quotes off again and the name is intact. There is no --install, since
  // the command didn't ask for it.
  EXPECT_EQ(testing::readText(env_.home() + "/helper.args"), "serve it's web --json --timeout 420\n");
  EXPECT_NE(r.err.find("quarro: starting Web…\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nWeb is at http://localhost:" + std::to_string(local) + "/\n(port " +
                       std::to_string(web.port()) + " on this machine was busy, so this is " +
                       std::to_string(local) + ")\nLeave this running to keep it open; Ctrl-C closes it.\n"),
            std::string::npos)
      << r.err;
  // The interrupt is treated as the normal way to finish: a closing line and status 0, as checked
  // above.
  EXPECT_TRUE(r.err.ends_with("quarro: closing the tunnel.\n")) << r.err;
  // The tunnel is gone with the command.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(local));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Only the tunnel was listening on this port, so a connection that succeeds would mean ssh had
  // outlived the command.
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
}

}  // namespace
}  // namespace quarro::cli
