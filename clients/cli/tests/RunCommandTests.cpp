// run, job and env against the fake orchestrator, with a scripted stand-in for ssh.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <thread>

#include "commands/Entry.hpp"
#include "commands/EnvCommands.hpp"
#include "commands/JobCommands.hpp"
#include "commands/RunCommand.hpp"
#include "tests/ToolHarness.hpp"

namespace quarro::cli {
namespace {

using namespace testing::names;

// A signed-in home with a single running workspace, so the commands under test can leave the
// workspace out and still resolve to w1.
struct JobsEnv : ToolEnv {
  JobsEnv() {
    signIn();
    workspaces(
        {{{"id", "w1"}, {"name", "lab"}, {"slug", "lab"}, {"status", "running"}, {"region", "us-east-1"}}});
    fake().route("GET", "/v1/spend", jsonReply({{"units", json::array()}}));
  }
  // An ssh on PATH that records its arguments (one a line, then "--"), prints out and exits with code.
  void sshStandIn(const std::string& out, int code) {
    // The output goes through a file that the script prints with `cat`, so it needs no shell
    // quoting. Calling this again replaces both the script and the output.
    std::ofstream(root() + "/ssh.out") << out;
    std::string path = binDir() + "/ssh";
    // The script appends to its argument file, so the records of several runs pile up. Tests that
    // start ssh more than once therefore compare the end of the text.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << root()
                        << "/ssh.args'\necho -- >> '" << root() << "/ssh.args'\ncat '" << root()
                        << "/ssh.out'\nexit " << code << "\n";
    ::chmod(path.c_str(), 0755);
  }
  std::string sshArgs() const { return testing::readText(root() + "/ssh.args"); }
  void sshConfig(const std::string& text) {
    ::mkdir((home() + "/.quarro").c_str(), 0700);
    // Opening the stream truncates, so each call replaces the configuration as a whole. The
    // directory may already exist by then.
    std::ofstream(home() + "/.quarro/ssh_config") << text;
  }
};

// The tool's own flags are recognized after the command words too, which is why a trailing `-d`
// detaches and `x --disk` complains. Unknown flags such as `--epochs` stay in the command, and so
// does `--disk=5`, since the `=` form is not taken. Within one quoted word nothing is looked at:
// `python train.py -d` stays whole. A flag takes the next word whatever it looks like, so `--name
// -x` names the machine `-x`.
TEST(RunArgs, Grammar) {
  struct Case {
    std::vector<std::string> args;
    std::string command, error;
    bool detach = false;
  } cases[] = {
      {{"--size", "48x64", "python", "train.py", "--epochs", "3"}, "python train.py --epochs 3", ""},
      {{"--size", "48x64", "python", "train.py", "-d"}, "python train.py", "", true},
      {{"--size", "48x64", "python train.py -d"}, "python train.py -d", ""},
      {{"--size", "48x64", "--name", "-x", "a=b", "--disk=5"}, "a=b --disk=5", ""},
      {{"-m", "train", "--size", "48x64", "echo", "hi"},
       "",
       "--machine runs on a machine that exists; --size attaches a new one — not both"},
      {{"--size", "48x64"}, "", "usage: quarro run --size <cell> \"<command>\"   (or --machine <name>)"},
      {{"echo"}, "", "--size is required; `quarro machine sizes` lists the cells"},
      {{"--size", "1", "--disk", "ten", "x"}, "", "--disk takes a whole number of GB, not \"ten\""},
      {{"x", "--disk"}, "", "--disk needs a size in GB"},
      {{"x", "--after"}, "", "--after needs the id of a job (quarro job list)"},
      {{"x", "-w"}, "", "--workspace needs a workspace"},
      {{"x", "--name"}, "", "--name needs a name for the machine"},
      {{"x", "--size"}, "", "--size needs a cell, e.g. --size 24x32 (quarro machine sizes)"},
      {{"x", "-m"}, "", "--machine needs the name of a machine"},
  };
  for (const auto& c : cases) {
    auto r = parseRunArgs(c.args);
    // An empty `error` marks a row that must parse. The rows that lack both `--size` and `-m` but
    // expect another message show that a flag without its value is reported before a missing size.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(r->command, c.command);
      EXPECT_EQ(r->detach, c.detach);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  // A repeated flag keeps its last value, and a sign is accepted: -7 parses as a number and is
  // then overwritten by +200, read as 200.
  auto disk = parseRunArgs({"--size", "a", "--disk", "-7", "--disk", "+200", "x"});
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->disk, 200);
}

TEST(RunArgs, NamesDurationsAndOutcomes) {
  // Two names in a row must differ, so that separate runs do not ask for the same machine. The
  // length of 10 is `run-` and six characters from a–z and 0–9.
  auto a = generatedMachineName(), b = generatedMachineName();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 10u);
  EXPECT_TRUE(a.starts_with("run-"));
  for (char c : a.substr(4)) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  EXPECT_EQ(jobDuration(0), "0s");
  EXPECT_EQ(jobDuration(45), "45s");
  EXPECT_EQ(jobDuration(90), "1m30s");
  EXPECT_EQ(jobDuration(120), "2m0s");
  EXPECT_EQ(jobDuration(3605), "1h0m5s");
  EXPECT_EQ(jobDuration(-90), "-1m30s");
  // The lowest 64-bit value has no positive counterpart in the same type, so simply negating it
  // would overflow. Its size, 9223372036854775808 seconds, is 2562047788015215 hours with 1808
  // seconds over, which is 30m8s.
  EXPECT_EQ(jobDuration(INT64_MIN), "-2562047788015215h30m8s");

  // The message keeps the real number, 300, but the process status becomes 1, because a status
  // above 255 cannot be passed on. An exit code of 3 goes through unchanged.
  Job job{.id = "j", .status = "failed", .exitCode = 300};
  auto r = reportJobOutcome(job);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the job exited 300");
  EXPECT_EQ(exitCodeFor(r.error()), 1);
  job.exitCode = 3;
  EXPECT_EQ(exitCodeFor(reportJobOutcome(job).error()), 3);
  // Without an exit code the recorded reason becomes the message, and without a reason the bare
  // status does.
  job.exitCode.reset();
  job.reason = "machine went away";
  EXPECT_EQ(reportJobOutcome(job).error().text(), "machine went away");
  job.reason.clear();
  job.status = "canceled";
  EXPECT_EQ(reportJobOutcome(job).error().text(), "the job canceled");
}

// Follows one detached run through its calls: price estimate, attaching a machine, then the job
// posted to that machine. With `-d` the command ends there, without polling the job.
TEST(Run, DetachedRunAttachesAGeneratedMachine) {
  JobsEnv env;
  env.fake().route(
      "GET", "/v1/spend/estimate",
      jsonReply({{"size_id", "48x64"}, {"storage_gb", 200}, {"hourly_cents", 150}, {"daily_cents", 3600}}));
  // The name is made up inside the tool, so the reply echoes the one it was sent. The test later
  // reads it from the recorded request to build the job's path and the expected text.
  env.fake().route("POST", "/v1/workspaces/w1/machines", [](const RecordedRequest& r) {
    auto body = json::parse(r.body);
    return jsonReply({{"machine", {{"name", body["name"]}, {"size_id", "48x64"}, {"status", "starting"}}}});
  });
  // The attach reply knows only the size id. The GPU name and memory shown in the "is starting"
  // line come from this catalog entry.
  env.fake().route("GET", "/v1/catalog",
                   jsonReply({{"sizes", {{{"id", "48x64"}, {"gpu", "G48L"}, {"vram_label", "48 GB"}}}}}));
  env.fake().route("POST", "/v1/workspaces/w1/machines/*/jobs",
                   jsonReply({{"id", "j1"}, {"status", "queued"}, {"after", "j0"}}));
  auto r = env.run({"run", "--size", "48x64", "--disk", "200", "--after", "j0", "gpu-info", "-d"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto attach = env.requests("POST", "/v1/workspaces/w1/machines");
  ASSERT_EQ(attach.size(), 1u);
  std::string name = json::parse(attach[0].body)["name"];
  EXPECT_TRUE(name.starts_with("run-"));
  auto est = env.requests("GET", "/v1/spend/estimate");
  ASSERT_EQ(est.size(), 1u);
  // The estimate must price the disk as well as the size, or the amount shown would not be the one
  // billed.
  EXPECT_EQ(est[0].query, "size=48x64&disk=200");
  auto jobs = env.requests("POST", "/v1/workspaces/w1/machines/" + name + "/jobs");
  ASSERT_EQ(jobs.size(), 1u);
  // Comparing whole objects shows that nothing else is sent with the job; `after` is present
  // because `--after` was given.
  EXPECT_EQ(json::parse(jobs[0].body), json({{"command", "gpu-info"}, {"after", "j0"}}));
  // Amounts arrive in cents: 150 is $1.50 an hour, and 3600, which is 24 times that, is $36.00 a
  // day. All of it goes to the error stream.
  EXPECT_EQ(r.err,
            "48x64 with a 200 GB disk: $1.50 an hour, $36.00 a day.\n"
            "Billed by the minute, with no minimum: delete it after two minutes and it costs two minutes.\n" +
                name + " is starting — G48L, 48 GB VRAM\nJob j1 queued on " + name +
                ".\nIt starts once job j0 succeeds, and ends without running if that one does not.\n"
                "Follow it with `quarro job logs j1 -f`.\n");
}

// The command text doubles as the job id, so each run picks its own outcome from the shared
// routes: `exit3` fails with 3, `gone` is a 404, `canceled` was stopped, and anything else keeps
// running.
TEST(Run, WaitsAndPassesTheOutcomeOn) {
  JobsEnv env;
  env.fake().route("POST", "/v1/workspaces/w1/machines/*/jobs", [](const RecordedRequest& r) {
    auto cmd = json::parse(r.body)["command"].get<std::string>();
    return jsonReply({{"id", cmd}, {"status", "queued"}, {"machine_name", "train"}});
  });
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*", [](const RecordedRequest& r) {
    // The id is the last part of the path, and for `exit255` the digits after the first four
    // letters are the exit code to report.
    std::string id = r.path.substr(r.path.rfind('/') + 1);
    if (id.starts_with("exit"))
      return jsonReply({{"id", id},
                        {"status", "failed"},
                        {"exit_code", std::stoi(id.substr(4))},
                        {"running_seconds", 90},
                        {"machine_name", "train"}});
    if (id == "gone") return jsonReply({{"error", "no such job"}}, 404);
    if (id == "canceled") return jsonReply({{"id", id}, {"status", "canceled"}});
    return jsonReply({{"id", id}, {"status", "running"}, {"machine_name", "train"}});
  });
  // The waits take one poll each, so run them side by side.
  testing::ToolResult exit3, exit255, gone, canceled, interrupted;
  // Each thread writes to a result of its own and they share just the environment. The results may
  // be read only after the joins below.
  std::thread t1([&] { exit3 = env.run({"run", "-m", "train", "exit3"}); });
  std::thread t5([&] { exit255 = env.run({"run", "-m", "train", "exit255"}); });
  std::thread t2([&] { gone = env.run({"run", "-m", "train", "gone"}); });
  std::thread t3([&] { canceled = env.run({"run", "-m", "train", "canceled"}); });
  std::thread t4([&] {
    // Interrupted while it waits for the job.
    interrupted =
        env.run({"run", "-m", "train", "forever"}, ToolOptions{.interruptWhen = [&](const ToolResult&) {
                  // The interrupt is held back until a poll for this job has been recorded. Sent
                  // earlier, it could land before the job was posted and test a different path.
                  return !env.requests("GET", "/v1/workspaces/w1/jobs/forever").empty();
                }});
  });
  t1.join();
  t2.join();
  t3.join();
  t4.join();
  t5.join();
  // The job's exit code becomes the tool's own, so a script can treat `quarro run` like the
  // command it ran.
  EXPECT_EQ(exit3.status, 3);
  // The highest status a process can have still comes through as itself.
  EXPECT_EQ(exit255.status, 255);
  EXPECT_TRUE(exit255.err.ends_with("quarro: the job exited 255\n")) << exit255.err;
  // The 90 seconds in the reply are written as 1m30s. The closing `quarro:` line is the error that
  // also sets the exit status.
  EXPECT_EQ(exit3.err,
            "Job exit3 queued on train.\nWaiting for train to pick it up…\n"
            "Exited 3 after 1m30s. `quarro job logs exit3` has the output.\nquarro: the job exited 3\n");
  // A job that is gone is not asked for again and again.
  EXPECT_EQ(gone.status, 1);
  EXPECT_TRUE(gone.err.ends_with("quarro: GET /v1/workspaces/w1/jobs/gone → 404 no such job\n")) << gone.err;
  // One poll is enough: a 404 ends the wait as an error instead of being retried like a passing
  // failure.
  EXPECT_EQ(env.requests("GET", "/v1/workspaces/w1/jobs/gone").size(), 1u);
  EXPECT_EQ(canceled.status, 1);
  EXPECT_TRUE(canceled.err.ends_with("quarro: the job canceled\n")) << canceled.err;
  // 130 reports the interrupt, and no cancel request may follow it: stopping the wait leaves the
  // job running on its machine, and the message says how to follow or stop it.
  EXPECT_EQ(interrupted.status, 130);
  EXPECT_TRUE(
      interrupted.err.ends_with("\nLeft running. `quarro job logs forever -f` follows it; `quarro job cancel "
                                "forever` stops it.\n"))
      << interrupted.err;
  EXPECT_TRUE(env.requests("POST", "/v1/workspaces/w1/jobs/forever/cancel").empty());
}

TEST(JobHelpers, QuotingShorteningAndAges) {
  EXPECT_EQ(shellArg("a b"), "'a b'");
  // Inside single quotes the shell has no escape, so an apostrophe closes the quotes, is written
  // as `\'`, and opens them again.
  EXPECT_EQ(shellArg("it's"), "'it'\\''s'");
  EXPECT_EQ(jobLogPath("j1"), "/home/quarro/.quarro/jobs/j1.log");
  // The limit is 48 characters with the ellipsis included: 48 fit as they are, while 60 are cut to
  // 47 and "…".
  EXPECT_EQ(shorten(std::string(48, 'x')), std::string(48, 'x'));
  EXPECT_EQ(shorten(std::string(60, 'x')), std::string(47, 'x') + "…");
  // A line break would split a table row in two, so it becomes a space.
  EXPECT_EQ(shorten("a\nb"), "a b");
  // A cut that would fall inside "é" (two bytes) keeps the whole character out instead.
  EXPECT_EQ(shorten(std::string(46, 'x') + "é" + std::string(10, 'y')), std::string(46, 'x') + "…");
  // The unit is chosen from the raw seconds and the number is rounded afterwards. So 3570 seconds,
  // 59.5 minutes, reads as 60 minutes, and 5400, an hour and a half, as 2 hours. Up to 5 seconds
  // no number is given, and a finished log has no age at all.
  struct Age {
    std::int64_t s;
    bool final;
    const char* text;
  } ages[] = {{0, true, "which is all of it — the job has ended"},
              {5, false, "as of a moment ago"},
              {6, false, "as of 6 seconds ago"},
              {60, false, "as of 1 minutes ago"},
              {3570, false, "as of 60 minutes ago"},
              {3600, false, "as of 1 hours ago"},
              {5400, false, "as of 2 hours ago"}};
  for (const auto& a : ages) EXPECT_EQ(mcpAgePhrase(a.s, a.final), a.text) << a.s;
}

TEST(Jobs, ListCancelAndEmails) {
  JobsEnv env;
  // The first command holds a line break and the second is over the length limit, so the table
  // shows `shorten` at work in both ways.
  env.fake().route("GET", "/v1/workspaces/w1/jobs",
                   jsonReply({{"jobs",
                               {{{"id", "j1"},
                                 {"machine_name", "train"},
                                 {"status", "succeeded"},
                                 {"exit_code", 0},
                                 {"running_seconds", 45},
                                 {"command", "echo hi\necho there"}},
                                {{"id", "j2"},
                                 {"machine_name", "train"},
                                 {"status", "failed"},
                                 {"exit_code", 2},
                                 {"running_seconds", 3605},
                                 {"command", std::string(60, 'c')}}}}}));
  auto l = env.run({"job", "list"});
  EXPECT_EQ(l.status, 0) << l.err;
  // The exit code is added for the failed job; the succeeded one reports 0, which would say
  // nothing new.
  EXPECT_EQ(l.out,
            "JOB  MACHINE  STATUS      FOR     COMMAND\n"
            "j1   train    succeeded   45s     echo hi echo there\n"
            "j2   train    failed (2)  1h0m5s  " +
                std::string(47, 'c') + "…\n");

  // The job's status picks the wording: a queued one has not started, so the message can promise
  // that nothing ran.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*", jsonReply({{"id", "j1"}, {"status", "queued"}}));
  env.fake().route("POST", "/v1/workspaces/w1/jobs/*/cancel", Reply{204, {}, ""});
  auto c = env.run({"job", "cancel", "j1"});
  EXPECT_EQ(c.err, "j1 is cancelled. It had not started, so nothing ran.\n");

  // The setting is checked before anything is sent, so the account stays as it was; the empty PUT
  // list below proves it.
  EXPECT_EQ(env.run({"job", "emails", "weekly"}).err,
            "quarro: unknown setting \"weekly\" — one of long, all, failures, none\n");
  EXPECT_TRUE(env.requests("PUT", "/v1/account/job-emails").empty());
  env.fake().route("GET", "/v1/account/job-emails", jsonReply({{"setting", "all"}}));
  auto e = env.run({"job", "emails"});
  // Only the bare value goes to standard output, so a script can capture it. The explanation goes
  // to the error stream.
  EXPECT_EQ(e.out, "all\n");
  EXPECT_EQ(e.err,
            "We email you when any job ends, however short.\nChange it with `quarro job emails "
            "<long|all|failures|none>`.\n");
  env.fake().route("PUT", "/v1/account/job-emails", Reply{204, {}, ""});
  // `email` is accepted for `emails`, and the 204 reply has no body to read.
  EXPECT_EQ(env.run({"job", "email", "none"}).err, "We send you no mail about jobs.\n");
  EXPECT_EQ(env.run({"job"}).err, "quarro: usage: quarro job <list|logs|cancel> …\n");
  EXPECT_EQ(env.run({"job", "nope"}).err, "quarro: unknown job command \"nope\"\n");
}

TEST(Jobs, LogsOverSshAndTheirFallbacks) {
  JobsEnv env;
  // A Host line may list several names, and `train` has to be found as one of them, after an entry
  // for something else.
  env.sshConfig("Host lab\n  HostName x\nHost train other\n  HostName y\n");
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*",
                   jsonReply({{"id", "it's"}, {"status", "running"}, {"machine_name", "train"}}));
  env.sshStandIn("line 1\nline 2\n", 0);
  auto r = env.run({"job", "logs", "it's", "-f"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "line 1\nline 2\n");
  // The machine name cannot be taken for an option, and the id stays one quoted word in the remote command.
  EXPECT_EQ(env.sshArgs(), "-F\n" + env.home() +
                               "/.quarro/ssh_config\n--\ntrain\n"
                               "tail -n +1 -f '/home/quarro/.quarro/jobs/it'\\''s.log'\n--\n");

  // A finished job is printed once, even when following was asked for.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*",
                   jsonReply({{"id", "j7"}, {"status", "succeeded"}, {"machine_name", "train"}}));
  EXPECT_EQ(env.run({"job", "logs", "j7", "-f"}).status, 0);
  EXPECT_TRUE(env.sshArgs().ends_with("train\ntail -n +1 '/home/quarro/.quarro/jobs/j7.log'\n--\n"));

  // 255 is what ssh itself returns when it cannot connect. The tool then turns to the log text the
  // service stored, instead of failing at once.
  env.sshStandIn("", 255);
  env.fake().route(
      "GET", "/v1/workspaces/w1/jobs/*/log",
      jsonReply({{"tail", "stored"}, {"truncated", true}, {"age_seconds", 120}, {"reachable", true}}));
  auto f = env.run({"job", "logs", "j9"});
  EXPECT_EQ(f.status, 0) << f.err;
  // The stored tail has no line end, so one is added. The two notes stay on the error stream: 120
  // seconds of age gives "2 minutes ago", and `truncated` brings the second line.
  EXPECT_EQ(f.out, "stored\n");
  EXPECT_EQ(f.err,
            "quarro: reading what the machine last sent (as of 2 minutes ago).\n"
            "quarro: the machine holds more of it than this.\n");

  // An empty tail leaves nothing to fall back on, so the command has to explain why ssh failed.
  // The machine's status decides how: a paused one gets the advice to resume it, a running one
  // just the exit status of ssh.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*/log", jsonReply({{"tail", ""}, {"reachable", true}}));
  env.machines("w1", {{{"machine", {{"name", "train"}, {"status", "paused"}}}}});
  EXPECT_EQ(env.run({"job", "logs", "j9"}).err,
            "quarro: train is paused, so it has no address to read from — `quarro machine resume train`\n");
  env.machines("w1", {{{"machine", {{"name", "train"}, {"status", "running"}}}}});
  EXPECT_EQ(env.run({"job", "logs", "j9"}).err,
            "quarro: could not read the log from train: exit status 255\n");

  // A queued job names no machine yet, so there is nowhere to read from.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*", jsonReply({{"id", "j3"}, {"status", "queued"}}));
  EXPECT_EQ(env.run({"job", "logs", "j3"}).err, "quarro: job j3 has no machine to read from\n");
  // With the machine known but the configuration file removed, the advice is to run the setup
  // first.
  std::remove((env.home() + "/.quarro/ssh_config").c_str());
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*", jsonReply({{"id", "j3"}, {"machine_name", "train"}}));
  EXPECT_EQ(env.run({"job", "logs", "j3"}).err, "quarro: no ssh config yet — run `quarro ssh setup` first\n");
  EXPECT_EQ(env.run({"job", "logs"}).err, "quarro: usage: quarro job logs <job> [-f] [workspace]\n");
}

TEST(Jobs, LogsReachOnlyAHostTheConfigurationNames) {
  JobsEnv env;
  env.sshConfig("Host train\n");
  env.sshStandIn("what another machine says\n", 0);
  // The machine list supplies the host name that the second half of the test expects to be used in
  // place of the short alias.
  env.machines("w1", {{{"machine", {{"name", "train"}, {"status", "running"}}},
                       {"ssh", {{"hostname", "train.ws.example"}}}}});
  // A machine name the service made up is never handed to ssh.
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*",
                   jsonReply({{"id", "j1"}, {"status", "running"}, {"machine_name", "attacker.example"}}));
  auto r = env.run({"job", "logs", "j1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with(
      "quarro: could not read the log from attacker.example: attacker.example has no SSH address yet — a "
      "machine that has only just been attached gets one when it comes up, in a minute or two\n"))
      << r.err;
  EXPECT_EQ(env.sshArgs(), "");
  // A real machine is reached at its own host name, which no other entry answers to.
  env.sshConfig("Host train train.ws.example\n");
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*",
                   jsonReply({{"id", "j2"}, {"status", "succeeded"}, {"machine_name", "train"}}));
  r = env.run({"job", "logs", "j2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(
      env.sshArgs().ends_with("--\ntrain.ws.example\ntail -n +1 '/home/quarro/.quarro/jobs/j2.log'\n--\n"))
      << env.sshArgs();
}

TEST(Jobs, InterruptStopsFollowingTheLog) {
  JobsEnv env;
  env.sshConfig("Host train\n");
  env.fake().route("GET", "/v1/workspaces/w1/jobs/*",
                   jsonReply({{"id", "j1"}, {"status", "running"}, {"machine_name", "train"}}));
  std::string path = env.binDir() + "/ssh";
  // `exec` puts `sleep` in the shell's place, so ending this one process is enough. A child left
  // behind could keep the output pipe open for the full 30 seconds.
  std::ofstream(path) << "#!/bin/sh\necho first line\nexec sleep 30\n";
  ::chmod(path.c_str(), 0755);
  // Waiting for the first line makes sure the log is really being followed when the interrupt
  // arrives.
  auto r = env.run({"job", "logs", "j1", "--follow"}, ToolOptions{.interruptWhen = [](const ToolResult& r) {
                     return r.out.contains("first line\n");
                   }});
  // Ending a follow is the usual way to leave it, so the status is 0, unlike the 130 of an
  // interrupted `run`.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "first line\n");
  // The interrupted ssh must not be taken for a failed connection, which would print the stored
  // log after the live one.
  EXPECT_TRUE(env.requests("GET", "/v1/workspaces/w1/jobs/j1/log").empty());
}

TEST(EnvHelpers, VersionsAndFlags) {
  // The number may have one `v` in either case and spaces around it.
  struct V {
    const char* text;
    std::int64_t n;
  } ok[] = {{"7", 7}, {"v7", 7}, {"V7", 7}, {" v7 ", 7}};
  for (const auto& v : ok) EXPECT_EQ(parseEnvVersion(v.text).value(), v.n) << v.text;
  // Versions start at 1, so zero and negatives are refused, as are a doubled or lone `v`, empty
  // text and a number too large for 64 bits, which must not wrap into a valid version.
  for (const char* bad : {"v0", "-3", "v", "", "vv7", "99999999999999999999"}) {
    auto r = parseEnvVersion(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(
        r.error().text().ends_with(" is not a version — use the number `quarro env list` shows, like v7"));
  }
  // The service may answer with a bare number or with an object that holds one. A number written
  // as a string is refused.
  EXPECT_EQ(envPromotedVersion(json(7)).value(), 7);
  EXPECT_EQ(envPromotedVersion(json({{"version", 7}, {"x", 1}})).value(), 7);
  EXPECT_FALSE(envPromotedVersion(json("7")));
  // The flag is taken out and the other words stay in order, so the workspace can be given before
  // it.
  auto f = envPromoteFlags({"myws", "--description=nightly"});
  EXPECT_EQ(f->description, "nightly");
  EXPECT_EQ(f->rest, std::vector<std::string>{"myws"});
  EXPECT_EQ(envPromoteFlags({"-d"}).error().text(), "--description needs the text to save with the version");
}

TEST(Env, ListPromoteAndDescribe) {
  JobsEnv env;
  // The SAVED column is in local time, so the zone is fixed to keep the expected text the same on
  // all machines.
  env.env["TZ"] = "UTC";
  // The three versions cover the three states: 4 is not completed, so it is saving; 3 is the one
  // `current` points to; 2 is complete but not current, so it is kept.
  env.fake().route("GET", "/v1/workspaces/w1/environment",
                   jsonReply({{"versions",
                               {{{"version", 4}, {"used_gb", 0}, {"created_at", "2026-03-14T09:05:00Z"}},
                                {{"version", 3},
                                 {"used_gb", 12},
                                 {"completed", true},
                                 {"description", "base"},
                                 {"created_at", "2026-03-13T10:00:00Z"}},
                                {{"version", 2},
                                 {"used_gb", 2048},
                                 {"completed", true},
                                 {"created_at", "2026-03-12T10:00:00Z"}}}},
                              {"current", 3},
                              {"retention", 5}}));
  auto l = env.run({"env", "list"});
  EXPECT_EQ(l.status, 0) << l.err;
  // A size of 0 is shown as `-`, and 2048 GB as 2 TB. Rows without a description still end in
  // spaces, because STATE is padded as a column that is not the last.
  EXPECT_EQ(l.out,
            "VERSION  SIZE   SAVED             STATE    DESCRIPTION\n"
            "v4       -      2026-03-14 09:05  saving   \n"
            "v3       12 GB  2026-03-13 10:00  current  base\n"
            "v2       2 TB   2026-03-12 10:00  kept     \n");
  EXPECT_EQ(l.err, "\nThe last 5 versions are kept.\n");

  // This reply nests the version in an object, and the next promote gets it directly. Both shapes
  // have to yield the number.
  env.fake().route("POST", "/v1/workspaces/w1/environment", jsonReply({{"version", {{"version", 7}}}}));
  auto p = env.run({"env", "promote"});
  EXPECT_EQ(
      p.err,
      "Saving lab as environment v7. It becomes the one new machines start from when the snapshot finishes — "
      "`quarro env list` says when.\n");
  // Without a description the key is left out, not sent empty. Requests pile up over the test, so
  // `back()` picks the latest.
  EXPECT_EQ(env.requests("POST", "/v1/workspaces/w1/environment").back().body, "{}");
  env.fake().route("POST", "/v1/workspaces/w1/environment",
                   jsonReply({{"version", 8}, {"description", "nightly"}}));
  // `save` is another word for `promote`.
  auto p2 = env.run({"env", "save", "lab", "--description=nightly"});
  EXPECT_EQ(p2.status, 0) << p2.err;
  EXPECT_TRUE(p2.err.ends_with("Saved with the description: nightly\n"));
  EXPECT_EQ(json::parse(env.requests("POST", "/v1/workspaces/w1/environment").back().body),
            json({{"description", "nightly"}}));

  env.fake().route("PATCH", "/v1/workspaces/w1/environment/3",
                   jsonReply({{"version", 3}, {"description", ""}}));
  // An empty text is a real value here: it clears the description and must be sent as `""`.
  // Leaving the argument out is a usage error, as the call after it shows.
  auto d = env.run({"env", "describe", "v3", ""});
  EXPECT_EQ(d.err, "Environment v3 of lab has no description now.\n");
  EXPECT_EQ(json::parse(env.requests("PATCH", "/v1/workspaces/w1/environment/3").back().body),
            json({{"description", ""}}));
  EXPECT_EQ(env.run({"env", "describe", "v3"}).err,
            "quarro: usage: quarro env describe <version> <text> [workspace] — quote the text, and \"\" "
            "clears it\n");
  EXPECT_EQ(
      env.run({"env", "frob"}).err,
      "quarro: unknown env command \"frob\"\nusage: quarro env <list|promote|describe> …\n  quarro env list "
      "[workspace]\n  quarro env promote [workspace] [--description TEXT]\n  quarro env describe <version> "
      "<text> [workspace]\n");

  // With no versions the table is replaced by a sentence that says how to save the first one.
  env.fake().route("GET", "/v1/workspaces/w1/environment", jsonReply({{"versions", json::array()}}));
  EXPECT_EQ(env.run({"env", "list"}).err,
            "lab has published no environment yet. `quarro env promote` saves what is installed on it.\n");
}

}  // namespace
}  // namespace quarro::cli
