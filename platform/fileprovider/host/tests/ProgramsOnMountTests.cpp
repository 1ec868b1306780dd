// The programs people run in a shared folder, run for real in the mount (MountFixture.hpp) on each WebDAV
// server the tests can start. What a program leaves is checked twice: through the mount, and in the server's
// own folder, which is what everyone else gets.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MountFixture.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/platform/process/ProcessOutput.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/DavServer.hpp"

namespace quarro::platform::fileprovider {
namespace {

// A case that fails today, by the name of its test, with the fault it shows; it is skipped naming the
// fault until the fault is mended and its line goes (QUARRO_RUN_FAULTS=1 in the environment runs it anyway).
using Faults = std::map<std::string, std::string>;

// Faults of the host, whatever the server.
const Faults& hostFaults() {
  static const Faults faults = {};
  return faults;
}

// Faults seen on one server alone.
const Faults& serverFaults(quarro::testing::DavServerKind kind) {
  static const std::map<quarro::testing::DavServerKind, Faults> faults = {
      {quarro::testing::DavServerKind::rclone,
       {{"AFolderRenamedWhileAFileInItIsWrittenKeepsTheFile",
         "now and then under load (1 run in 10-25) rclone makes the old folder again after its move, with an "
         "empty file at the name of the create given up by the move (most likely rclone took that request "
         "only after the move, its end having been our own cut)"}}}};
  static const Faults none;
  const auto found = faults.find(kind);
  return found == faults.end() ? none : found->second;
}

// The SHA-256 of every file below `folder` by its path there; folders are listed with an empty hash so an
// empty one that went missing shows too.
std::map<std::string, std::string> digests(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_directory()) {
      out[name + "/"] = "";
    } else {
      out[name] = sha256(readFile(it->path()));
    }
  }
  if (ec) out["error"] = ec.message();
  return out;
}

// What differs between two sets of digests: none, or how many and the first few names.
std::string differences(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& got) {
  std::vector<std::string> named;
  for (const auto& [name, hash] : expected) {
    const auto found = got.find(name);
    if (found == got.end()) {
      named.push_back(name + " missing");
    } else if (found->second != hash) {
      named.push_back(name + " differs");
    }
  }
  for (const auto& [name, hash] : got)
    if (!expected.contains(name)) named.push_back(name + " is extra");
  if (named.empty()) return "none";
  std::string out = std::to_string(named.size()) + " of " + std::to_string(expected.size()) + ":";
  for (std::size_t i = 0; i < std::min<std::size_t>(named.size(), 5); ++i) out += " " + named[i] + ";";
  return out;
}

// A tree of `files` small files in nested folders with one larger file, the same for a given seed.
void makeTree(const fs::path& root, int files, std::size_t large, unsigned seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("part-" + std::to_string(i % 7)) / ("group-" + std::to_string(i % 3));
    fs::create_directories(folder);
    std::string bytes(random() % 9000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(folder / ("file-" + std::to_string(i) + ".dat"), std::ios::binary) << bytes;
  }
  std::ofstream(root / "empty.txt");
  fs::create_directories(root / "empty-folder");
  std::string big(large, '\0');
  for (char& c : big) c = static_cast<char>(random());
  std::ofstream(root / "large.bin", std::ios::binary) << big;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ProgramsOnMount : public MountFixture,
                        public ::testing::WithParamInterface<quarro::testing::DavServerKind> {
 protected:
  quarro::testing::DavServer& dav() override { return *server_; }
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    test = test.substr(0, test.find('/'));
    const bool runFaults = std::getenv("QUARRO_RUN_FAULTS") != nullptr;
    for (const Faults* faults : {&hostFaults(), &serverFaults(GetParam())})
      if (auto known = faults->find(test); known != faults->end() && !runFaults)
        GTEST_SKIP() << "fails today: " << known->second;
    MountFixture::SetUp();
  }

  // Runs a program to its end under the mount's deadline; its output is shown when it fails.
  process::ProcessOutput run(std::vector<std::string> command, const fs::path& in = {},
                             std::chrono::seconds limit = 120s) {
    process::LaunchOptions options;
    options.program = command.front();
    options.arguments.assign(command.begin() + 1, command.end());
    if (!in.empty()) options.workingDirectory = in;
    // The same answers whatever the machine's settings: no pager, no prompt, no user's configuration.
    options.setEnvironment = {{"HOME", dir.path().string()},
                              {"LC_ALL", "C"},
                              {"GIT_CONFIG_NOSYSTEM", "1"},
                              {"GIT_AUTHOR_NAME", "Tester"},
                              {"GIT_AUTHOR_EMAIL", "tester@example.com"},
                              {"GIT_COMMITTER_NAME", "Tester"},
                              {"GIT_COMMITTER_EMAIL", "tester@example.com"}};
    options.standardInput = process::Stdio::null;
    auto child = process::Process::start(options);
    if (!child) {
      ADD_FAILURE() << command.front() << " could not start";
      return {process::ExitStatus::exited(127), {}, {}};
    }
    // Both outputs are read as they come, so neither can stall the program; past the deadline the mount is
    // aborted and the program killed, so the test fails rather than hangs.
    process::ProcessOutput out;
    std::array<pollfd, 2> fds{pollfd{child->standardOutput(), POLLIN, 0},
                              pollfd{child->standardError(), POLLIN, 0}};
    std::array<std::string*, 2> into{&out.standardOutput, &out.standardError};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << command.front() << " did not end in " << limit.count() << " s; mount aborted";
        abortMount();
        (void)child->signal(SIGKILL);
        break;
      }
      if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[8192];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          into[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          fds[i].fd = -1;
        }
      }
    }
    auto status = child->wait();
    out.status = status ? *status : process::ExitStatus::exited(127);
    return out;
  }

  // Runs a program that must succeed; answers its standard output.
  std::string succeeds(std::vector<std::string> command, const fs::path& in = {},
                       std::chrono::seconds limit = 120s) {
    std::string shown;
    for (const auto& word : command) shown += word + " ";
    const auto out = run(command, in, limit);
    EXPECT_TRUE(out.status.success()) << shown << "ended with " << out.status.number << ":\n"
                                      << (out.standardError + out.standardOutput).substr(0, 2000);
    return out.standardOutput;
  }

  fs::path share() { return dav().documentRoot(); }

  std::unique_ptr<quarro::testing::DavServer> server_ = quarro::testing::makeDavServer(GetParam());
};

// One sqlite3 shell that keeps its database open, asked one thing at a time.
class SqliteShell {
 public:
  explicit SqliteShell(const fs::path& database) {
    // A shell that ended shows as its last words, not as this process killed by a broken pipe.
    ::signal(SIGPIPE, SIG_IGN);
    process::LaunchOptions options{"sqlite3", {"-batch", database.string()}};
    auto started = process::Process::start(options);
    if (started) child_.emplace(std::move(*started));
  }

  bool running() const { return child_.has_value(); }

  // What the shell printed for `sql` on its standard output and its standard error.
  std::pair<std::string, std::string> ask(const std::string& sql) {
    const std::string marker = "quarro-asked-" + std::to_string(++asked_);
    const std::string text = sql + "\n.print " + marker + "\n";
    if (::write(child_->standardInput(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return {"", "sqlite3 ended: " + rest(child_->standardError())};
    std::string out, err;
    std::array<pollfd, 2> fds{pollfd{child_->standardOutput(), POLLIN, 0},
                              pollfd{child_->standardError(), POLLIN, 0}};
    while (out.find(marker + "\n") == std::string::npos) {
      if (::poll(fds.data(), fds.size(), -1) < 0) break;
      char buffer[4096];
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::read(fds[1].fd, buffer, sizeof buffer);
        if (n > 0) err.append(buffer, static_cast<std::size_t>(n));
      }
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(fds[0].fd, buffer, sizeof buffer);
        if (n <= 0) return {out, err + "sqlite3 ended"};
        out.append(buffer, static_cast<std::size_t>(n));
      }
    }
    out.erase(out.find(marker + "\n"));
    return {out, err};
  }

  static std::string rest(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

  // Ends the shell as a user would and answers whether it ended well.
  bool quit() {
    child_->closeStandardInput();
    auto status = child_->wait();
    return status && status->success();
  }

 private:
  std::optional<process::Process> child_;
  int asked_ = 0;
};

TEST_P(ProgramsOnMount, GitClonesChecksCommitsPacksAndVerifiesARepository) {
  const fs::path origin = dir.path() / "origin";
  makeTree(origin, 2000, 200'000, 1);
  succeeds({"git", "init", "-q", origin.string()});
  succeeds({"git", "add", "-A"}, origin);
  succeeds({"git", "commit", "-q", "-m", "first"}, origin);
  succeeds({"git", "gc", "-q"}, origin);

  const fs::path repo = mount / "repo";
  succeeds({"git", "clone", "-q", origin.string(), repo.string()});
  ASSERT_FALSE(HasFailure()) << "the rest works in the clone";
  EXPECT_EQ(succeeds({"git", "status", "--porcelain"}, repo), "") << "the checkout is as committed";
  for (int i = 0; i < 2000; i += 100) {
    const fs::path file = fs::path("part-" + std::to_string(i % 7)) / ("group-" + std::to_string(i % 3)) /
                          ("file-" + std::to_string(i) + ".dat");
    EXPECT_EQ(writeThrough(repo / file, "changed in the mount\n", O_WRONLY | O_APPEND), 0) << file;
  }
  succeeds({"git", "commit", "-q", "-a", "-m", "second"}, repo);
  EXPECT_EQ(succeeds({"git", "status", "--porcelain"}, repo), "");
  succeeds({"git", "gc", "-q"}, repo);
  succeeds({"git", "fsck", "--full", "--strict"}, repo);

  // The server's copy is the same repository: whole, with both commits and the checkout of the second.
  const fs::path there = share() / "repo";
  succeeds({"git", "-c", "safe.directory=*", "fsck", "--full", "--strict"}, there);
  EXPECT_EQ(lines(succeeds({"git", "-c", "safe.directory=*", "log", "--format=%s"}, there)),
            (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(succeeds({"git", "-c", "safe.directory=*", "status", "--porcelain"}, there), "");
}

TEST_P(ProgramsOnMount, SqliteTwoConnectionsSeeEachOthersCommitsInBothJournalModes) {
  struct Case {
    std::string mode;
    bool madeBefore;  // the database was made and closed once before the two connections open it
  };
  const std::string insert =
      "BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) "
      "INSERT INTO t(v) SELECT hex(randomblob(40)) FROM n; COMMIT;";
  const std::string table = "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);";
  const std::pair<std::string, std::string> quiet;
  auto ask = [&](SqliteShell& shell, const std::string& sql) {
    return within([&] { return shell.ask(sql); });
  };
  for (const Case& c : {Case{"delete", false}, Case{"wal", false}, Case{"delete", true}, Case{"wal", true}}) {
    const std::string name = "notes-" + c.mode + (c.madeBefore ? "-made-before" : "") + ".db";
    SCOPED_TRACE(name);
    const fs::path db = mount / name;
    if (c.madeBefore) succeeds({"sqlite3", db.string(), "PRAGMA journal_mode=" + c.mode + ";" + table});
    SqliteShell first(db);
    ASSERT_TRUE(first.running());
    EXPECT_EQ(ask(first, ".timeout 10000\nPRAGMA journal_mode=" + c.mode + ";"),
              std::pair(c.mode + "\n", std::string()));
    EXPECT_EQ(ask(first, (c.madeBefore ? "" : table) + insert), quiet);

    SqliteShell second(db);
    ASSERT_TRUE(second.running());
    EXPECT_EQ(ask(second, ".timeout 10000\nSELECT count(*) FROM t;"),
              std::pair(std::string("1000\n"), std::string()))
        << "the second connection sees the first one's commit";
    EXPECT_EQ(ask(second, insert), quiet);
    EXPECT_EQ(ask(first, "SELECT count(*) FROM t;"), std::pair(std::string("2000\n"), std::string()))
        << "and the first sees the second's";
    EXPECT_EQ(ask(first, "PRAGMA integrity_check;"), std::pair(std::string("ok\n"), std::string()));
    EXPECT_TRUE(within([&] { return second.quit(); }));
    EXPECT_TRUE(within([&] { return first.quit(); }));

    // What the server holds is the whole database, checked on a copy so the server's folder is left alone.
    const fs::path copy = dir.path() / name;
    fs::copy_file(share() / name, copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(succeeds({"sqlite3", copy.string(), "PRAGMA integrity_check; SELECT count(*) FROM t;"}),
              "ok\n2000\n");
    for (const char* left : {"-journal", "-wal", "-shm"})
      EXPECT_FALSE(fs::exists(share() / (name + left)) || exists(mount / (name + left)))
          << left << " is removed when the last connection ends";
  }
  EXPECT_TRUE(unsent().empty());
}

TEST_P(ProgramsOnMount, RsyncCopiesATreeInAndOutWithEveryByte) {
  const fs::path source = dir.path() / "source";
  makeTree(source, 300, 3'000'000, 2);
  const auto expected = digests(source);
  succeeds({"rsync", "-a", source.string() + "/", (mount / "tree").string() + "/"});
  EXPECT_EQ(differences(expected, digests(share() / "tree")), "none") << "on the server";
  const fs::path back = dir.path() / "back";
  succeeds({"rsync", "-a", (mount / "tree").string() + "/", back.string() + "/"});
  EXPECT_EQ(differences(expected, digests(back)), "none") << "copied back out";
}

TEST_P(ProgramsOnMount, TarExtractsAnArchiveWhole) {
  const fs::path source = dir.path() / "source";
  makeTree(source, 300, 2'000'000, 3);
  const fs::path archive = dir.path() / "tree.tar";
  succeeds({"tar", "-cf", archive.string(), "-C", source.string(), "."});
  ASSERT_EQ(within([&] { return ::mkdir((mount / "unpacked").c_str(), 0755) == 0 ? 0 : errno; }), 0);
  succeeds({"tar", "-xf", archive.string(), "-C", (mount / "unpacked").string()});
  EXPECT_EQ(differences(digests(source), digests(share() / "unpacked")), "none") << "on the server";
}

TEST_P(ProgramsOnMount, FioRandomWritesVerifyThroughTheMountAndOnTheServer) {
  const std::vector<std::string> job = {"--name=random", "--size=8m", "--bs=4k", "--rw=randwrite",
                                        "--ioengine=psync", "--verify=crc32c",
                                        // no verify state left in the working folder
                                        "--verify_state_save=0"};
  auto on = [&](const fs::path& file, std::vector<std::string> more) {
    std::vector<std::string> command = {"fio", "--filename=" + file.string()};
    command.insert(command.end(), job.begin(), job.end());
    command.insert(command.end(), more.begin(), more.end());
    return command;
  };
  succeeds(on(mount / "fio.bin", {}));
  EXPECT_EQ(fs::file_size(share() / "fio.bin"), 8u << 20);
  // The same job's verify pass alone, over the server's copy.
  succeeds(on(share() / "fio.bin", {"--verify_only"}));
}

TEST_P(ProgramsOnMount, EditorsSaveOverTheFile) {
  struct Case {
    const char* editor;
    std::vector<std::string> command;  // the file's path is added at the end
  };
  const std::vector<Case> cases = {
      {"vim", {"vim", "-Es", "-u", "NONE", "-i", "NONE", "-N", "-c", "%s/brown/red/", "-c", "wq"}},
      {"sed -i", {"sed", "-i", "s/brown/red/"}},
  };
  auto file = [](const Case& c) { return std::string("note-") + c.command.front() + ".txt"; };
  for (const Case& c : cases) dav().put(file(c), "the quick brown fox\njumps\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    EXPECT_EQ(readThrough(mount / file(c)).value_or("error"), "the quick brown fox\njumps\n");
    auto command = c.command;
    command.push_back((mount / file(c)).string());
    succeeds(command, mount);
    EXPECT_EQ(readThrough(mount / file(c)).value_or("error"), "the quick red fox\njumps\n");
    EXPECT_EQ(readFile(share() / file(c)), "the quick red fox\njumps\n");
  }
  EXPECT_EQ(shareNames(), (std::vector<std::string>{"note-sed.txt", "note-vim.txt"}))
      << "no backup, swap or temporary file is left";
  EXPECT_TRUE(unsent().empty());
}

// What two writers left in a log of lines "<writer> <number>": each writer's lines, whether they are in the
// order written, and how many lines are neither.
std::string appended(const std::string& text) {
  std::map<std::string, std::vector<int>> written;
  int broken = 0;
  for (const auto& line : lines(text)) {
    const auto space = line.find(' ');
    const std::string who = line.substr(0, space);
    if ((who != "A" && who != "B") || space == std::string::npos ||
        line.find_first_not_of("0123456789", space + 1) != std::string::npos || space + 1 == line.size()) {
      ++broken;
      continue;
    }
    written[who].push_back(std::stoi(line.substr(space + 1)));
  }
  std::string out;
  for (const char* who : {"A", "B"}) {
    const auto& numbers = written[who];
    bool inOrder = true;
    for (std::size_t i = 0; i < numbers.size(); ++i) inOrder = inOrder && numbers[i] == static_cast<int>(i);
    out += std::string(who) + ": " + std::to_string(numbers.size()) + " lines" +
           (inOrder ? " in order" : " out of order") + ", ";
  }
  return out + std::to_string(broken) + " broken";
}

// Two writers append to one log that is already there, each line a write of its own.
TEST_P(ProgramsOnMount, TwoAppendersToOneLogKeepEveryLine) {
  struct Case {
    const char* what;
    int lines;
    const char* script;  // $1 the log, $2 the writer's name, $3 how many lines
  };
  const std::vector<Case> cases = {
      {"each holds the log open", 200,
       R"(exec 3>>"$1"; i=0; while [ $i -lt $3 ]; do echo "$2 $i" >&3; i=$((i+1)); done)"},
      {"each opens it for every line", 60,
       R"(i=0; while [ $i -lt $3 ]; do echo "$2 $i" >>"$1"; i=$((i+1)); done)"},
  };
  auto log = [](std::size_t n) { return "log-" + std::to_string(n) + ".txt"; };
  for (std::size_t n = 0; n < cases.size(); ++n) dav().put(log(n), "");
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readThrough(mount / log(n)).value_or("error"), "");
    std::vector<std::future<process::ProcessOutput>> writers;
    for (const char* writer : {"A", "B"})
      writers.push_back(std::async(std::launch::async, [&, writer] {
        return run({"sh", "-c", c.script, "sh", (mount / log(n)).string(), writer, std::to_string(c.lines)});
      }));
    for (auto& w : writers) {
      const auto out = w.get();
      EXPECT_TRUE(out.status.success()) << out.standardError;
    }
    // Every line of both, whole, each writer's in the order it wrote them.
    const std::string whole = std::to_string(c.lines) + " lines in order";
    const std::string expected = "A: " + whole + ", B: " + whole + ", 0 broken";
    EXPECT_EQ(appended(readThrough(mount / log(n)).value_or("error")), expected) << "through the mount";
    EXPECT_EQ(appended(readFile(share() / log(n))), expected) << "on the server";
  }
  EXPECT_TRUE(unsent().empty());
}

// What `cat`, `tail` and a program reading a short file do: the file is removed while open, and is read on.
TEST_P(ProgramsOnMount, AnOpenFileRemovedIsReadOnToItsEnd) {
  // A count of bytes, or the error's name.
  auto said = [](ssize_t n) { return n >= 0 ? std::to_string(n) : std::string(std::strerror(errno)); };
  auto size = [&](int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? "size " + said(st.st_size) : said(-1);
  };
  struct Case {
    const char* what;
    int flags;
    std::function<std::string(int)> use;  // answers what it saw
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"read to the end and past it", O_RDONLY,
       [&](int fd) {
         char buffer[64];
         const std::string whole = said(::pread(fd, buffer, sizeof buffer, 0));
         const std::string past = said(::pread(fd, buffer, sizeof buffer, 10));
         return whole + " " + past + " " + said(::pread(fd, buffer, sizeof buffer, 4096));
       },
       "10 0 0"},
      {"fstat", O_RDONLY, size, "size 10"},
      {"ftruncate", O_RDWR, [&](int fd) { return ::ftruncate(fd, 4) == 0 ? size(fd) : said(-1); }, "size 4"},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    const fs::path file = mount / ("short-" + std::to_string(n) + ".txt");
    ASSERT_EQ(writeThrough(file, "0123456789"), 0);
    const int fd = within([&] { return ::open(file.c_str(), c.flags); });
    ASSERT_GE(fd, 0);
    EXPECT_EQ(within([&] { return ::unlink(file.c_str()) == 0 ? 0 : errno; }), 0);
    EXPECT_EQ(within([&] { return c.use(fd); }), c.expected);
    EXPECT_EQ(closeThrough(fd), 0);
    struct stat st {};
    ASSERT_EQ(within([&] { return ::stat(mount.c_str(), &st) == 0 ? 0 : errno; }), 0)
        << "the mount still answers";
  }
  EXPECT_TRUE(shareNames().empty());
}

// A shell's everyday work: each step shows in the mount and in the server's folder.
TEST_P(ProgramsOnMount, EverydayFileAndFolderWork) {
  dav().put("docs/readme.txt", "hello\n");
  dav().put("docs/plan.txt", "old plan\n");
  EXPECT_EQ(names(mount), std::set<std::string>{"docs"});
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"plan.txt", "readme.txt"}));
  EXPECT_EQ(readThrough(mount / "docs" / "readme.txt").value_or("error"), "hello\n");

  EXPECT_EQ(writeThrough(mount / "docs" / "new.txt", "written\n"), 0);
  EXPECT_EQ(readFile(share() / "docs" / "new.txt"), "written\n");
  EXPECT_EQ(writeThrough(mount / "docs" / "readme.txt", "more\n", O_WRONLY | O_APPEND), 0);
  EXPECT_EQ(readFile(share() / "docs" / "readme.txt"), "hello\nmore\n");

  // An editor's save: the whole new text in a file beside it, renamed over the old one.
  EXPECT_EQ(writeThrough(mount / "docs" / ".plan.txt.tmp", "new plan\n"), 0);
  EXPECT_EQ(within([&] {
              return ::rename((mount / "docs" / ".plan.txt.tmp").c_str(),
                              (mount / "docs" / "plan.txt").c_str()) == 0
                         ? 0
                         : errno;
            }),
            0);
  EXPECT_EQ(readFile(share() / "docs" / "plan.txt"), "new plan\n");
  EXPECT_EQ(readThrough(mount / "docs" / "plan.txt").value_or("error"), "new plan\n");
  EXPECT_FALSE(fs::exists(share() / "docs" / ".plan.txt.tmp"));

  auto call = [&](std::function<int()> f) { return within([&] { return f() == 0 ? 0 : errno; }); };
  EXPECT_EQ(call([&] { return ::mkdir((mount / "docs" / "old").c_str(), 0755); }), 0);
  EXPECT_TRUE(fs::is_directory(share() / "docs" / "old"));
  EXPECT_EQ(writeThrough(mount / "docs" / "old" / "inside.txt", "inside\n"), 0);
  EXPECT_EQ(call([&] { return ::rename((mount / "docs" / "old").c_str(), (mount / "archive").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share() / "docs" / "old"));
  EXPECT_EQ(readFile(share() / "archive" / "inside.txt"), "inside\n");
  EXPECT_EQ(names(mount / "archive"), std::set<std::string>{"inside.txt"});
  EXPECT_EQ(readThrough(mount / "archive" / "inside.txt").value_or("error"), "inside\n");

  EXPECT_EQ(call([&] { return ::rmdir((mount / "archive").c_str()); }), ENOTEMPTY);
  EXPECT_EQ(call([&] { return ::unlink((mount / "archive" / "inside.txt").c_str()); }), 0);
  EXPECT_EQ(call([&] { return ::rmdir((mount / "archive").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share() / "archive"));
  EXPECT_EQ(names(mount), std::set<std::string>{"docs"});
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"new.txt", "plan.txt", "readme.txt"}));
  EXPECT_TRUE(unsent().empty());
}

TEST_P(ProgramsOnMount, ALargeFileCopiedInAndOutKeepsItsHash) {
  const fs::path local = dir.path() / "large.bin";
  std::string bytes(24u << 20, '\0');
  std::mt19937_64 random(4);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t x = random();
    std::memcpy(bytes.data() + i, &x, 8);
  }
  std::ofstream(local, std::ios::binary) << bytes;
  const std::string hash = sha256(bytes);
  succeeds({"cp", local.string(), (mount / "large.bin").string()});
  EXPECT_EQ(sha256(readFile(share() / "large.bin")), hash);
  const fs::path back = dir.path() / "back.bin";
  succeeds({"cp", (mount / "large.bin").string(), back.string()});
  EXPECT_EQ(sha256(readFile(back)), hash);
}

// Someone else saves while this computer has the file open: neither text is lost.
TEST_P(ProgramsOnMount, ASaveElsewhereDuringAnEditIsNotOverwritten) {
  dav().put("shared.txt", "first\n");
  EXPECT_EQ(readThrough(mount / "shared.txt").value_or("error"), "first\n");
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY | O_TRUNC); });
  ASSERT_GE(fd, 0);
  dav().put("shared.txt", "someone else's newer text\n");
  EXPECT_TRUE(writeAt(fd, "mine\n", 0));
  EXPECT_EQ(closeThrough(fd), EIO);
  EXPECT_EQ(readFile(share() / "shared.txt"), "someone else's newer text\n");
  EXPECT_EQ(unsent(), std::vector<std::string>{"mine\n"});
}

// After that failed close the file shows a whole version, the one read or the one saved elsewhere, never
// a mix of a version and what failed.
TEST_P(ProgramsOnMount, AFailedSaveLeavesAWholeVersionInTheMount) {
  dav().put("shared.txt", "first\n");
  EXPECT_EQ(readThrough(mount / "shared.txt").value_or("error"), "first\n");
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY | O_TRUNC); });
  ASSERT_GE(fd, 0);
  dav().put("shared.txt", "someone else's newer text\n");
  EXPECT_TRUE(writeAt(fd, "mine\n", 0));
  ASSERT_EQ(closeThrough(fd), EIO);
  const std::string shown = readThrough(mount / "shared.txt").value_or("error");
  EXPECT_TRUE(shown == "first\n" || shown == "someone else's newer text\n") << shown;
}

// The same, with a save elsewhere of the same size in the same second: only a server whose version tells
// apart times within a second lets the host see it. Where none does, the save elsewhere is overwritten;
// what this test expects says which server that is.
TEST_P(ProgramsOnMount, ASameSizedSaveElsewhereInTheSameSecondIsSeenWhereTheServerTellsItApart) {
  using Kind = quarro::testing::DavServerKind;
  const auto second = fs::file_time_type::clock::now() - 1h;
  const auto whole = std::chrono::floor<std::chrono::seconds>(second);
  dav().put("shared.txt", "first\n");
  fs::last_write_time(share() / "shared.txt", whole + 250ms);
  EXPECT_EQ(readThrough(mount / "shared.txt").value_or("error"), "first\n");
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY | O_TRUNC); });
  ASSERT_GE(fd, 0);
  dav().put("shared.txt", "FIRST\n");
  fs::last_write_time(share() / "shared.txt", whole + 750ms);
  EXPECT_TRUE(writeAt(fd, "mine\n", 0));
  const std::map<Kind, bool> toldApart = {
      {Kind::apache, true}, {Kind::nginx, false}, {Kind::lighttpd, true}, {Kind::rclone, true}};
  if (toldApart.at(GetParam())) {
    EXPECT_EQ(closeThrough(fd), EIO);
    EXPECT_EQ(readFile(share() / "shared.txt"), "FIRST\n");
    EXPECT_EQ(unsent(), std::vector<std::string>{"mine\n"});
  } else {
    EXPECT_EQ(closeThrough(fd), 0) << "the server gives nothing that tells the two saves apart";
    EXPECT_EQ(readFile(share() / "shared.txt"), "mine\n");
  }
}

TEST_P(ProgramsOnMount, AFolderRenamedWhileAFileInItIsWrittenKeepsTheFile) {
  struct Case {
    const char* what;
    int flags;
  };
  dav().put("old/out.txt", "the version before");
  EXPECT_EQ(names(mount), std::set<std::string>{"old"});
  ASSERT_EQ(within([&] { return ::mkdir((mount / "new").c_str(), 0755) == 0 ? 0 : errno; }), 0);
  int n = 0;
  for (const Case c :
       {Case{"a new file", O_WRONLY | O_CREAT}, Case{"a file that was there", O_WRONLY | O_TRUNC}}) {
    SCOPED_TRACE(c.what);
    const std::string folder = c.flags & O_CREAT ? "new" : "old";
    const std::string renamed = "renamed-" + std::to_string(n++);
    const int fd = within([&] { return ::open((mount / folder / "out.txt").c_str(), c.flags, 0644); });
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(writeAt(fd, "first half, ", 0));
    EXPECT_EQ(within([&] {
                return ::rename((mount / folder).c_str(), (mount / renamed).c_str()) == 0 ? 0 : errno;
              }),
              0);
    EXPECT_TRUE(writeAt(fd, "second half", 12));
    EXPECT_EQ(closeThrough(fd), 0);
    EXPECT_EQ(readFile(share() / renamed / "out.txt"), "first half, second half");
    EXPECT_EQ(readThrough(mount / renamed / "out.txt").value_or("error"), "first half, second half");
  }
  EXPECT_EQ(shareNames(), (std::vector<std::string>{"renamed-0", "renamed-1"}));
  EXPECT_TRUE(unsent().empty());
}

TEST_P(ProgramsOnMount, MakingAFolderSomeoneElseMadeSaysItExists) {
  EXPECT_EQ(names(mount), std::set<std::string>{});
  dav().put("theirs/");
  EXPECT_EQ(within([&] { return ::mkdir((mount / "theirs").c_str(), 0755) == 0 ? 0 : errno; }), EEXIST);
  EXPECT_TRUE(fs::is_directory(share() / "theirs"));
}

// stress-ng's disk stressor writes, reads back and checks its own open files.
TEST_P(ProgramsOnMount, StressNgHddRunsItsOperations) {
  const auto out = run({"stress-ng", "--hdd", "1", "--hdd-ops", "64", "--hdd-bytes", "1m", "--hdd-write-size",
                        "64k", "--verify", "--temp-path", mount.string(), "--timeout", "60"});
  EXPECT_TRUE(out.status.success()) << out.standardError << out.standardOutput;
  EXPECT_NE((out.standardError + out.standardOutput).find("successful run completed"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return shareNames().empty(); })) << "its files are removed";
}

// What the folder does not keep, as the README says: each change is taken and not kept, or refused.
TEST_F(MountTest, ModesTimesAndLinksAreNotKept) {
  ASSERT_EQ(writeThrough(mount / "f.txt", "text"), 0);
  auto call = [&](std::function<int()> f) { return within([&] { return f() == 0 ? 0 : errno; }); };
  auto status = [&](const fs::path& p) {
    return within([&] {
      struct stat st {};
      ::lstat(p.c_str(), &st);
      return st;
    });
  };
  ASSERT_EQ(call([&] { return ::mkdir((mount / "d").c_str(), 0755); }), 0);
  EXPECT_EQ(call([&] { return ::chmod((mount / "f.txt").c_str(), 0755); }), 0);
  EXPECT_EQ(status(mount / "f.txt").st_mode & 07777, 0600u);
  EXPECT_EQ(call([&] { return ::chmod((mount / "d").c_str(), 0755); }), 0);
  EXPECT_EQ(status(mount / "d").st_mode & 07777, 0700u);
  const timespec times[2] = {{978'307'200, 0}, {978'307'200, 0}};  // 2001-01-01
  EXPECT_EQ(call([&] { return ::utimensat(AT_FDCWD, (mount / "f.txt").c_str(), times, 0); }), 0);
  EXPECT_GT(status(mount / "f.txt").st_mtime, 1'700'000'000);
  EXPECT_EQ(call([&] { return ::symlink("f.txt", (mount / "l").c_str()); }), ENOSYS);
  EXPECT_EQ(call([&] { return ::link((mount / "f.txt").c_str(), (mount / "h").c_str()); }), EPERM);
  EXPECT_EQ(shareNames(), (std::vector<std::string>{"d", "f.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, ProgramsOnMount, ::testing::ValuesIn(quarro::testing::kDavServerKinds),
                         [](const auto& info) {
                           return std::string(quarro::testing::davServerName(info.param));
                         });

}  // namespace
}  // namespace quarro::platform::fileprovider
