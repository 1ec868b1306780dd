// The remote execution tools against a recording ssh stand-in, and the wait tool's looks and progress.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// A piece is added at each separator, so text that ends in one gives no extra empty piece, while
// an empty piece before a separator is kept. That matches the recorded ssh arguments, each of
// which is followed by a NUL: "a\0\0" comes back as "a" and an empty argument.
std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Each test gets its own environment with a fake service and a fake ssh. A test sets the script
// that plays the remote side, sends one tool call through call(), then compares the answer with
// the arguments and input that ssh recorded.
class McpRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    env.signIn();
    // The slug box joined to this domain gives box.ws.example, the host that the ssh configuration
    // below names and the tests expect as the target.
    env.env["QUARRO_WORKSPACE_DOMAIN"] = "ws.example";
    env.workspaces({{{"id", "w1"}, {"name", "Box"}, {"slug", "box"}, {"status", "running"}}});
    std::filesystem::create_directories(env.home() + "/.quarro");
    std::ofstream(env.home() + "/.quarro/ssh_config")
        << "Host box.ws.example\n  HostName 127.0.0.1\nHost gpu-1\n";
    // A stand-in for ssh: records its arguments (NUL-separated) and standard input, then runs the script.
    std::string path = env.binDir() + "/ssh";
    // The order matters: arguments are saved first and input is drained next, so both are on disk
    // whatever the script does. The script is sourced, not started, so it still sees the ssh
    // arguments and its exit status becomes that of ssh.
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << env.root() << "/ssh.args'\ncat > '"
                        << env.root() << "/ssh.stdin'\n. '" << env.root() << "/ssh.script'\n";
    ::chmod(path.c_str(), 0755);
    script("exit 0");
  }

  // The stream is a temporary, so it is closed at the end of the statement and the script is
  // complete before a tool call can run it. Opening it replaces the previous script.
  void script(const std::string& body) { std::ofstream(env.root() + "/ssh.script") << body << "\n"; }
  std::vector<std::string> sshArgs() { return splitOn(testing::readText(env.root() + "/ssh.args"), '\0'); }
  bool sshRan() { return std::filesystem::exists(env.root() + "/ssh.args"); }
  // The record of an earlier call stays on disk, so it has to be removed before a test can claim
  // that ssh did not run.
  void forgetRun() { std::filesystem::remove(env.root() + "/ssh.args"); }

  // The answer of one tools/call, and every line written before it.
  json call(const std::string& name, const json& args, std::vector<json>* before = nullptr,
            const json& meta = nullptr) {
    json params = {{"name", name}, {"arguments", args}};
    // The field is left out entirely when no metadata is given, because a call without a progress
    // token is a case of its own.
    if (!meta.is_null()) params["_meta"] = meta;
    json req = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", params}};
    // Standard input holds a single request line and then ends, so the server has nothing further
    // to wait for.
    auto res = env.run({"mcp"}, ToolOptions{.stdinText = req.dump() + "\n"});
    std::vector<json> lines;
    std::istringstream in(res.out);
    for (std::string l; std::getline(in, l);) lines.push_back(json::parse(l));
    EXPECT_FALSE(lines.empty()) << res.err;
    // The expectation above records a failure but does not stop the function, and the fatal gtest
    // forms cannot be used in one that returns a value. This return keeps back() from being called
    // on an empty vector.
    if (lines.empty()) return json();
    // The answer is the last line written. Whatever came before it is progress, handed out through
    // before.
    json last = lines.back();
    lines.pop_back();
    if (before != nullptr) *before = lines;
    return last["result"];
  }

  static std::string text(const json& r) { return r["content"][0]["text"]; }

  ToolEnv env;
};

TEST_F(McpRemote, ExecRunsTheCommandAsOneArgument) {
  // The script prints 70000 bytes against a limit of 65536. The 4464 bytes over it are about 4.4
  // KB, which the text reports as 5 KB.
  script(
      "head -c 70000 /dev/zero | tr '\\0' 'a'; echo 'warning: slow' >&2; echo 'quarro: Waking it up…' >&2; "
      "exit 3");
  auto r = call("quarro_exec", {{"command", "ls -la; echo \"$HOME\""}});
  // A command that exits with 3 is still a successful tool call. The status is reported as data,
  // not as an error.
  ASSERT_EQ(r["isError"], false) << r;
  // The command travels as one argument with $HOME unexpanded, so the remote shell is the one to
  // interpret it. BatchMode stops ssh from asking for a password nobody could type, and the double
  // dash ends its options before the host name.
  EXPECT_EQ(sshArgs(),
            (std::vector<std::string>{"-F", env.home() + "/.quarro/ssh_config", "-o", "BatchMode=yes", "--",
                                      "box.ws.example", "ls -la; echo \"$HOME\""}));
  const auto& s = r["structuredContent"];
  EXPECT_EQ(s["box"], "Box");
  EXPECT_EQ(s["exit_code"], 3);
  EXPECT_EQ(s["stdout"].get<std::string>(), std::string(65536, 'a'));
  // The line starting with "quarro:" comes from the tool's own connection step, so it is taken out
  // of the command's errors and becomes the opening sentence about the box having been asleep.
  EXPECT_EQ(s["stderr"], "warning: slow");
  EXPECT_EQ(s["truncated"], true);
  EXPECT_EQ(
      text(r),
      "Box was asleep and is now running, billed from now.\n\nIt exited 3.\n\nThe last 64 KB of what it "
      "printed (5 KB before this was dropped):\n" +
          std::string(65536, 'a') + "\n\nOn its error output:\nwarning: slow\n");

  script("exit 0");
  r = call("quarro_exec", {{"command", "true"}});
  EXPECT_EQ(text(r), "It ran and exited 0.\n\nIt printed nothing.\n");
  // With nothing on the error output the key is absent, not an empty string.
  EXPECT_FALSE(r["structuredContent"].contains("stderr"));
}

TEST_F(McpRemote, NulNeverCutsACommandOrAPath) {
  // The strings with a NUL are built with an explicit length, because a plain literal would end at
  // the NUL and the case would test nothing.
  struct Case {
    std::string tool;
    json args;
    std::string refusal;
  } cases[] = {
      {"quarro_exec",
       {{"command", std::string("true\0rm -rf ~", 14)}},
       "that command has a NUL character in it, which would cut it short — send it without one"},
      {"quarro_read_file",
       {{"path", std::string("notes\0/../.ssh/id", 18)}},
       "that path has a NUL character in it"},
      {"quarro_write_file",
       {{"path", std::string("a\0b", 3)}, {"content", "x"}},
       "that path has a NUL character in it"},
  };
  for (const auto& c : cases) {
    auto r = call(c.tool, c.args);
    EXPECT_EQ(r["isError"], true) << c.tool;
    EXPECT_EQ(text(r), c.refusal) << c.tool;
    // The refusal has to come before any connection. No earlier call in this test has run ssh, so
    // a record would belong to this one.
    EXPECT_FALSE(sshRan()) << c.tool;
  }
}

TEST_F(McpRemote, SshFailures) {
  // Status 255 is how ssh reports its own failure, so these cases are errors, unlike an exit
  // status from the command. The last "quarro:" line is passed on without its prefix, a refused
  // key gets instructions, and silence gets a stock reason.
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"echo 'quarro: Waking it…' >&2; echo 'quarro: Box is waiting for payment, finished in a browser.' "
       ">&2; exit "
       "255",
       "Box is waiting for payment, finished in a browser."},
      {"echo 'user@box: Permission denied (publickey).' >&2; exit 255",
       "Box refused this computer's key (user@box: Permission denied (publickey).). Registering one is "
       "`quarro ssh "
       "setup`, run in a terminal on this computer — the customer has to do that themselves, once"},
      {"exit 255", "could not reach Box over SSH: ssh gave no reason"},
  };
  for (const auto& c : cases) {
    script(c.script);
    auto r = call("quarro_exec", {{"command", "x"}});
    EXPECT_EQ(r["isError"], true);
    EXPECT_EQ(text(r), c.error);
  }
  EXPECT_EQ(text(call("quarro_exec", {{"command", "  "}})), "say what to run");
}

TEST_F(McpRemote, FilesAreQuotedAndChecked) {
  script("printf 'hello'");
  // The spaces around the path are trimmed. The quote and the $(x) check that the remote shell
  // takes the path as plain text.
  auto r = call("quarro_read_file", {{"path", " ~/notes/it's $(x).txt "}});
  EXPECT_EQ(text(r), "hello");
  // The leading ~/ is dropped because a tilde inside quotes is not expanded, and a relative path
  // already starts in the home folder. One byte more than the 65536 limit is asked for, which
  // shows whether the file is larger without a second request.
  EXPECT_EQ(sshArgs().back(), "tail -c 65537 -- 'notes/it'\\''s $(x).txt'");
  EXPECT_EQ(
      r["structuredContent"],
      json({{"box", "Box"}, {"path", "~/notes/it's $(x).txt"}, {"content", "hello"}, {"truncated", false}}));

  script("head -c 65537 /dev/zero | tr '\\0' 'b'");
  r = call("quarro_read_file", {{"path", "/var/log/big"}});
  EXPECT_EQ(text(r),
            "The last 64 KB of /var/log/big, which is larger than that:\n\n" + std::string(65536, 'b'));
  // Exactly 65536 bytes fill the limit without passing it, so this file counts as complete.
  script("head -c 65536 /dev/zero | tr '\\0' 'b'");
  EXPECT_EQ(call("quarro_read_file", {{"path", "/var/log/big"}})["structuredContent"]["truncated"], false);

  script("exit 0");
  EXPECT_EQ(text(call("quarro_read_file", {{"path", "a.txt"}})), "a.txt is empty.");
  // For a file read a non-zero exit is a failure of the tool itself, so the message from tail
  // becomes the error text.
  script("echo \"tail: cannot open 'x' for reading: No such file or directory\" >&2; exit 1");
  EXPECT_EQ(text(call("quarro_read_file", {{"path", "x"}})),
            "could not read x on Box: tail: cannot open 'x' for reading: No such file or directory");

  script("exit 0");
  r = call("quarro_write_file", {{"path", "~/notes/a b.txt"}, {"content", "line 1\nline 2\n"}});
  EXPECT_EQ(text(r), "Wrote 14 bytes to ~/notes/a b.txt on Box.\n");
  // The content goes to a temporary file beside the target and is moved over it only if the whole
  // write succeeded. After a failure the temporary file is removed, and the explicit exit 1 is
  // needed because the successful rm would otherwise hide the error. The -T makes mv treat the
  // target as a file even if a folder has that name.
  EXPECT_EQ(
      sshArgs().back(),
      "mkdir -p -- 'notes' && cat > 'notes/a b.txt.quarro-write' && mv -fT -- 'notes/a b.txt.quarro-write' "
      "'notes/a b.txt' || (rm -f -- 'notes/a b.txt.quarro-write'; exit 1)");
  // The content travels on standard input, so it needs no quoting and does not count against the
  // length of a command line.
  EXPECT_EQ(testing::readText(env.root() + "/ssh.stdin"), "line 1\nline 2\n");
  EXPECT_EQ(r["structuredContent"], json({{"box", "Box"}, {"path", "~/notes/a b.txt"}, {"bytes", 14}}));
  // A bare file name has no folder part, so the current folder stands in for it. A file directly
  // under the root must give / and not an empty name.
  call("quarro_write_file", {{"path", "a.txt"}, {"content", ""}});
  EXPECT_TRUE(sshArgs().back().starts_with("mkdir -p -- '.' && cat > 'a.txt.quarro-write' && "));
  call("quarro_write_file", {{"path", "/a.txt"}, {"content", "x"}});
  EXPECT_TRUE(sshArgs().back().starts_with("mkdir -p -- '/' && cat > '/a.txt.quarro-write' && "));

  // The writes above left a record, so it is cleared here to give the final check on ssh a
  // meaning.
  forgetRun();
  struct Refusal {
    std::string path, error;
  } refusals[] = {
      {" ", "say which file"},
      {"a\nb", "that path has a line break in it"},
      {"~", "~ is the home folder itself — name a file in it"},
      {"~/", "~ is the home folder itself — name a file in it"},
      {"~bob/a.txt",
       "~bob/a.txt names another account's home folder, which cannot be resolved from here — write the path "
       "out from / "
       "instead"},
  };
  for (const auto& c : refusals) {
    // Reading and writing must refuse the same paths with the same words, so each case goes
    // through both tools.
    EXPECT_EQ(text(call("quarro_read_file", {{"path", c.path}})), c.error);
    EXPECT_EQ(text(call("quarro_write_file", {{"path", c.path}, {"content", "x"}})), c.error);
  }
  EXPECT_FALSE(sshRan());
}

TEST_F(McpRemote, WriteCutShortKeepsTheOldFile) {
  // The stand-in runs the remote command in a folder of its own, with the recorded input.
  const std::string box = env.root() + "/box", bin = env.root() + "/remote-bin";
  std::filesystem::create_directories(box);
  std::filesystem::create_directories(bin);
  std::ofstream(box + "/a.txt") << "old content";
  script("for a; do last=$a; done\nPATH='" + bin + "':$PATH; export PATH\ncd '" + box +
         "' && sh -c \"$last\" < '" + env.root() + "/ssh.stdin'");
  // A cat that dies part way, as on a full disk.
  std::string fakeCat = bin + "/cat";
  // It passes on the first three bytes, "new", and then fails. Writing straight into a.txt would
  // therefore leave it holding just those.
  std::ofstream(fakeCat)
      << "#!/bin/sh\nhead -c 3\necho 'cat: write error: No space left on device' >&2\nexit 1\n";
  ::chmod(fakeCat.c_str(), 0755);
  auto r = call("quarro_write_file", {{"path", "a.txt"}, {"content", "new content"}});
  EXPECT_EQ(text(r), "could not write a.txt on Box: cat: write error: No space left on device");
  EXPECT_EQ(testing::readText(box + "/a.txt"), "old content");
  // The failed write must also clean up after itself, not only leave the old file alone.
  EXPECT_FALSE(std::filesystem::exists(box + "/a.txt.quarro-write"));

  // With the fake gone, the lookup falls through to the real cat and the same command can succeed.
  std::filesystem::remove(fakeCat);
  r = call("quarro_write_file", {{"path", "~/sub/dir/b.txt"}, {"content", "fresh"}});
  EXPECT_EQ(text(r), "Wrote 5 bytes to ~/sub/dir/b.txt on Box.\n");
  EXPECT_EQ(testing::readText(box + "/sub/dir/b.txt"), "fresh");
  r = call("quarro_write_file", {{"path", "a.txt"}, {"content", "new content"}});
  EXPECT_EQ(r["isError"], false) << r;
  EXPECT_EQ(testing::readText(box + "/a.txt"), "new content");
  EXPECT_FALSE(std::filesystem::exists(box + "/a.txt.quarro-write"));

  // A folder at the path is refused, never filled with the temporary file.
  std::filesystem::create_directories(box + "/dir");
  r = call("quarro_write_file", {{"path", "dir"}, {"content", "x"}});
  EXPECT_EQ(r["isError"], true) << r;
  // Only the start is compared, since the rest is the wording of mv itself and differs between
  // systems.
  EXPECT_TRUE(text(r).starts_with("could not write dir on Box: mv: ")) << text(r);
  EXPECT_TRUE(std::filesystem::is_empty(box + "/dir"));
  EXPECT_FALSE(std::filesystem::exists(box + "/dir.quarro-write"));
}

TEST_F(McpRemote, MachinesAreReachedOnlyWhenRunning) {
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "running"}}}},
                      {{"machine", {{"name", "gpu-2"}, {"status", "paused"}}}}});
  script("echo hi");
  auto r = call("quarro_exec", {{"machine", "gpu-1"}, {"command", "gpu-info"}});
  EXPECT_EQ(r["structuredContent"]["box"], "gpu-1");
  // Index 5 is the host, after -F and its file, -o and its value, and the double dash. A machine
  // is reached by its own name, without the workspace domain.
  EXPECT_EQ(sshArgs()[5], "gpu-1");
  forgetRun();
  EXPECT_EQ(text(call("quarro_exec", {{"machine", "gpu-2"}, {"command", "x"}})),
            "gpu-2 is paused, so it has no address to reach. Resuming it is quarro_resume_machine, and it "
            "bills from "
            "the minute it runs");
  // Names are matched with their case, so GPU-1 does not find gpu-1. The answer lists the known
  // names to let the caller correct it.
  EXPECT_EQ(text(call("quarro_exec", {{"machine", "GPU-1"}, {"command", "x"}})),
            "Box has no machine called GPU-1; it has gpu-1, gpu-2");
  EXPECT_FALSE(sshRan());
}

TEST_F(McpRemote, JobLogFromTheMachineOrTheService) {
  // The job names its machine, and that machine's status decides where the log is read. While it
  // runs, the file is read over ssh, so the tail is current and its age is zero.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/j1",
                   jsonReply({{"id", "j1"}, {"machine_name", "gpu-1"}, {"status", "running"}}));
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "running"}}}}});
  script("printf 'epoch 1\\nepoch 2'");
  auto r = call("quarro_job_log", {{"job", "j1"}});
  EXPECT_EQ(text(r),
            "Job j1 on gpu-1 is running.\n\nWhat it printed, read from the machine:\n\nepoch 1\nepoch 2\n");
  EXPECT_EQ(sshArgs().back(), "tail -c 65537 -- '/home/quarro/.quarro/jobs/j1.log'");
  EXPECT_EQ(r["structuredContent"], json({{"job", "j1"},
                                          {"status", "running"},
                                          {"tail", "epoch 1\nepoch 2"},
                                          {"truncated", false},
                                          {"age_seconds", 0},
                                          {"final", false},
                                          {"reachable", true}}));

  // A paused machine falls back to the stored end of the log.
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "paused"}}}}});
  // Routing the same path again replaces the reply. The job has now ended and its machine is
  // paused, so the log has to come from the service.
  env.fake().route(
      "GET", "/v1/workspaces/w1/jobs/j1",
      jsonReply({{"id", "j1"}, {"machine_name", "gpu-1"}, {"status", "failed"}, {"exit_code", 2}}));
  env.fake().route("GET", "/v1/workspaces/w1/jobs/j1/log",
                   jsonReply({{"tail", "boom"},
                              {"truncated", true},
                              {"age_seconds", 90},
                              {"final", true},
                              {"reachable", true}}));
  r = call("quarro_job_log", {{"job", "j1"}});
  EXPECT_EQ(text(r),
            "Job j1 on gpu-1 is failed (exit 2).\n\nThe end of what it printed, which is all of it — the job "
            "has ended (there is more of it on the machine):\n\nboom\n");
  // A failing log request does not fail the tool. The answer still gives the job's status, says
  // that nothing could be read and marks the log as unreachable.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/j1/log", Reply{500, {}, ""});
  r = call("quarro_job_log", {{"job", "j1"}});
  EXPECT_EQ(
      text(r),
      "Job j1 on gpu-1 is failed (exit 2).\n\nIts machine could not be reached and nothing it printed is "
      "stored here. `quarro job logs j1` on a computer that can reach the machine reads the whole log.\n");
  EXPECT_EQ(r["structuredContent"]["reachable"], false);

  // Without a machine name there is neither a file to read nor a reason to ask the service for
  // one.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/j2", jsonReply({{"id", "j2"}, {"status", "queued"}}));
  EXPECT_EQ(text(call("quarro_job_log", {{"job", "j2"}})),
            "Job j2 on  is queued.\n\nIt ran on no machine, so there is nothing to read.\n");
  EXPECT_EQ(text(call("quarro_job_log", {{"job", " "}})),
            "name the job — quarro_jobs lists them with their ids");
}

TEST_F(McpRemote, WaitAnswersAtOnceWhenFinished) {
  env.fake().route(
      "GET", "/v1/workspaces/w1/jobs/j1",
      jsonReply(
          {{"id", "j1"}, {"machine_name", "gpu-1"}, {"status", "succeeded"}, {"running_seconds", 3700}}));
  std::vector<json> before;
  // A progress token is sent although the job has already ended: the first look settles the wait,
  // so no progress line may appear.
  auto r = call("quarro_wait", {{"for", "job"}, {"job", "j1"}}, &before, {{"progressToken", 7}});
  EXPECT_TRUE(before.empty());
  // 3700 seconds are 61.7 minutes, which the message gives as 62.
  std::string msg = "Job j1 finished on gpu-1 after 62 minutes. quarro_job_log has what it printed.\n";
  EXPECT_EQ(text(r), msg);
  EXPECT_EQ(r["structuredContent"],
            json({{"for", "job"}, {"done", true}, {"waited_seconds", 0}, {"message", msg}}));

  // The job cannot start while its machine is paused, so waiting out the time would be pointless.
  // The tool answers at once and names the step that would help.
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "paused"}}}}});
  env.fake().route("GET", "/v1/workspaces/w1/jobs/j2",
                   jsonReply({{"id", "j2"}, {"machine_name", "gpu-1"}, {"status", "queued"}}));
  EXPECT_EQ(
      text(call("quarro_wait", {{"for", "job"}, {"job", "j2"}})),
      "Job j2 is queued on gpu-1, which is paused, so it does not start until the machine is resumed with "
      "quarro_resume_machine.\n");
  env.fake().route("GET", "/v1/workspaces/w1/environment", jsonReply({{"versions", json::array()}}));
  EXPECT_EQ(text(call("quarro_wait", {{"for", "snapshot"}})),
            "Box has no saved snapshot, and none is being saved.\n");
  EXPECT_EQ(text(call("quarro_wait", {{"for", "job"}})),
            "say which job to wait for, by the id quarro_jobs lists");
  EXPECT_EQ(text(call("quarro_wait", {{"for", "machine"}, {"machine", "gpu-9"}})),
            "Box has no machine called gpu-9");
}

TEST_F(McpRemote, WaitReportsProgressUntilItsLimit) {
  // The status stays at provisioning for the whole test, so the wait can end only by reaching its
  // one-second limit.
  env.machines("w1", {{{"machine", {{"name", "gpu-1"}, {"status", "provisioning"}}}}});
  std::vector<json> before;
  auto r = call("quarro_wait", {{"for", "machine"}, {"machine", "gpu-1"}, {"seconds", 1}}, &before,
                {{"progressToken", "tok"}});
  EXPECT_EQ(before.size(), 1u);
  // This form stops the test when the count is wrong, which keeps the indexing below inside the
  // vector.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["method"], "notifications/progress");
  // A notification carries no id in JSON-RPC, which is how a client tells it from the answer.
  EXPECT_FALSE(before[0].contains("id"));
  EXPECT_EQ(before[0]["params"]["progressToken"], "tok");
  EXPECT_EQ(before[0]["params"]["message"], "gpu-1 is still starting.");
  // The total is the number of seconds asked for, and progress counts towards it. The message is
  // sent before the limit is reached, so its progress stays below 1.
  EXPECT_EQ(before[0]["params"]["total"], 1);
  EXPECT_LT(before[0]["params"]["progress"].get<double>(), 1.0);
  std::string prose = text(r);
  EXPECT_TRUE(prose.starts_with(
      "gpu-1 is still starting.\nTo keep waiting, call quarro_wait again; each call waits up "
      "to 45 seconds."))
      << prose;
  EXPECT_EQ(r["structuredContent"]["done"], false);
  EXPECT_EQ(r["structuredContent"]["waited_seconds"], 1);
  EXPECT_EQ(r["structuredContent"]["message"], prose);
  // Two looks: one at once, one at the deadline.
  EXPECT_EQ(env.requests("GET", "/v1/workspaces/w1/machines").size(), 2u);

  // The token goes back as the client wrote it.
  auto res = env.run(
      {"mcp"}, ToolOptions{.stdinText = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":)"
                                        R"({"name":"quarro_wait","_meta":{"progressToken": 1.50},)"
                                        R"("arguments":{"for":"machine","machine":"gpu-1","seconds":1}}})"
                                        "\n"});
  // The match stops just before the progress figure and the next one picks up after it, because
  // that number depends on timing.
  EXPECT_TRUE(res.out.starts_with(
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"gpu-1 is )"
      R"(still starting.","progress":)"))
      << res.out;
  EXPECT_NE(res.out.find(R"(,"progressToken":1.50,"total":1}}
{"jsonrpc":"2.0","id":2,"result":)"),
            std::string::npos)
      << res.out;

  // Without a progress token nothing but the answer is written.
  call("quarro_wait", {{"for", "machine"}, {"machine", "gpu-1"}, {"seconds", 1}}, &before);
  EXPECT_TRUE(before.empty());
}

}  // namespace
}  // namespace quarro::cli
