// End to end through a real mount served from Apache's mod_dav (MountFixture.hpp).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "MountFixture.hpp"
#include "quarro/platform/fileprovider/ControlChannel.hpp"
#include "quarro/platform/fileprovider/DomainService.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/testing/ApacheDavServer.hpp"
#include "quarro/testing/FakeChangeFeedServer.hpp"
#include "quarro/testing/TempDir.hpp"
#include "quarro/testing/ThrottledRelay.hpp"

namespace quarro::platform::fileprovider {
namespace {

// Exercises a mounted share with ordinary system calls and compares what they return with what the
// server behind it ends up holding. A typical test works below the mount, then looks past it: into
// Apache's document root, its access log, or the folder of copies that could not be sent. Order
// matters in many of them, because the mount has to list or read a version before the test changes
// it on the server, and a sweep is what brings such a change in. The derived fixtures put a fake
// server, a small cache, a tiny disk or a slow relay in place by overriding hooks such as
// beforeHostStarts, davPort, domainConfig and hostArguments.
TEST_F(MountTest, TheFolderAppearsUnderQuarroInTheHome) {
  EXPECT_EQ(mount, roots.home / "Quarro" / "Shared");
  struct stat st {};
  ASSERT_EQ(::stat((roots.home / "Quarro").c_str(), &st), 0);
  // The mask drops the file type and keeps the nine permission bits; 0700 leaves the group and
  // others without access.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto domains = service->getDomains();
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0].displayName, "Shared");
}

TEST_F(MountTest, ListReadWriteMoveRemoveAndFoldersReachTheServer) {
  apache.put("docs/a.txt", "hello");
  apache.put("top.bin", std::string(300'000, 'z'));
  // This is the server's own folder on the local disk, so a check through it sees what arrived
  // without asking the mount.
  const fs::path share = apache.documentRoot();

  EXPECT_EQ(names(mount), (std::set<std::string>{"docs", "top.bin"}));
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(within([&] { return readFile(mount / "docs" / "a.txt"); }), "hello");
  EXPECT_EQ(within([&] { return readFile(mount / "top.bin"); }).size(), 300'000u);

  EXPECT_EQ(writeThrough(mount / "docs" / "new.txt", "written here"), 0);
  EXPECT_EQ(readFile(share / "docs" / "new.txt"), "written here");
  EXPECT_EQ(writeThrough(mount / "docs" / "a.txt", "changed"), 0);
  EXPECT_EQ(readFile(share / "docs" / "a.txt"), "changed");
  // The same file was read as "hello" above, so a copy cached then and not replaced by the write
  // would show here.
  EXPECT_EQ(within([&] { return readFile(mount / "docs" / "a.txt"); }), "changed");

  EXPECT_EQ(
      within([&] { return ::rename((mount / "docs" / "new.txt").c_str(), (mount / "moved.txt").c_str()); }),
      0);
  // The two checks together tell a move from a copy: the old name is gone and the bytes are under
  // the new one.
  EXPECT_FALSE(fs::exists(share / "docs" / "new.txt"));
  EXPECT_EQ(readFile(share / "moved.txt"), "written here");

  EXPECT_EQ(within([&] { return ::unlink((mount / "moved.txt").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share / "moved.txt"));

  EXPECT_EQ(within([&] { return ::mkdir((mount / "docs" / "sub").c_str(), 0755); }), 0);
  EXPECT_TRUE(fs::is_directory(share / "docs" / "sub"));
  EXPECT_EQ(writeThrough(mount / "docs" / "sub" / "deep.txt", "deep"), 0);
  EXPECT_EQ(readFile(share / "docs" / "sub" / "deep.txt"), "deep");
  // errno belongs to the thread that made the call, so it is read inside the lambda and handed out
  // as the result. The same pattern returns in the other tests that expect a certain error.
  EXPECT_EQ(within([&] { return ::rmdir((mount / "docs" / "sub").c_str()) == 0 ? 0 : errno; }), ENOTEMPTY)
      << "rmdir never deletes what is inside";
  EXPECT_TRUE(fs::exists(share / "docs" / "sub" / "deep.txt"));
  // The file has to go first: the same rmdir that was refused with ENOTEMPTY then succeeds on the
  // empty folder.
  EXPECT_EQ(within([&] { return ::unlink((mount / "docs" / "sub" / "deep.txt").c_str()); }), 0);
  EXPECT_EQ(within([&] { return ::rmdir((mount / "docs" / "sub").c_str()); }), 0);
  EXPECT_FALSE(fs::exists(share / "docs" / "sub"));
}

TEST_F(MountTest, AChangeOnTheServerShowsAfterOneSweep) {
  apache.put("keep.txt", "k");
  apache.put("gone.txt", "g");
  // Listing first gives the host a known state with two files. Without it, the lookups below could
  // not tell an old answer from a first look at the server.
  EXPECT_EQ(names(mount), (std::set<std::string>{"gone.txt", "keep.txt"}));
  apache.put("fresh.txt", "new on the server");
  fs::remove(apache.documentRoot() / "gone.txt");
  // A lookup is answered from the replica; only the sweep brings the server's changes in.
  EXPECT_FALSE(exists(mount / "fresh.txt"));
  // Both halves sit in one predicate, so the test needs a single state in which the new file is
  // there and the removed one is not.
  EXPECT_TRUE(afterSweep([&] { return exists(mount / "fresh.txt") && !exists(mount / "gone.txt"); }));
  EXPECT_EQ(within([&] { return readFile(mount / "fresh.txt"); }), "new on the server");
}

// `ls` and `git status` open the same folders again and again: until the host looks again, it lists them
// itself, and what its sweep learns or the mount writes shows in the next listing.
TEST_F(MountTest, AFolderListedAgainBeforeTheNextLookAsksTheServerNothing) {
  apache.put("docs/a.txt", "a");
  const auto propfinds = [&] {
    std::size_t n = 0;
    // The comparison adds 1 or 0 per line. The prefix also matches requests for anything below the
    // folder, so a look at a.txt by itself would be counted as well.
    for (const auto& line : apache.accessLog()) n += line.starts_with("PROPFIND /docs");
    return n;
  };
  EXPECT_EQ(names(mount / "docs"), std::set<std::string>{"a.txt"});
  // The count is taken after the first listing, whatever that cost; the two listings that follow
  // must leave it unchanged.
  const std::size_t asked = propfinds();
  EXPECT_EQ(names(mount / "docs"), std::set<std::string>{"a.txt"});
  EXPECT_EQ(names(mount / "docs"), std::set<std::string>{"a.txt"});
  EXPECT_EQ(propfinds(), asked);
  apache.put("docs/b.txt", "b");
  EXPECT_TRUE(afterSweep([&] { return names(mount / "docs") == std::set<std::string>{"a.txt", "b.txt"}; }));
  // No sweep runs between this write and the next listing, so the host has to add its own new file
  // to the listing it keeps.
  EXPECT_EQ(writeThrough(mount / "docs" / "mine.txt", "m"), 0);
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"a.txt", "b.txt", "mine.txt"}));
}

// Stats are answered by the kernel from what the host told it, until the host learns of a change; what is
// written through the mount shows at once.
TEST_F(MountTest, WhatTheKernelKeepsIsDroppedWhenTheHostLearnsOfAChange) {
  apache.put("grows.txt", "k");
  EXPECT_EQ(names(mount), std::set<std::string>{"grows.txt"});
  const fs::path p = mount / "grows.txt";
  // A failed stat gives -1, which can equal none of the sizes expected below, so an error is never
  // taken for a size.
  const auto size = [&] {
    return within([p] {
      struct stat st {};
      return ::stat(p.c_str(), &st) == 0 ? st.st_size : off_t{-1};
    });
  };
  EXPECT_EQ(size(), 1);
  apache.put("grows.txt", "grown on the server");
  // "grown on the server" is 19 bytes, against the single byte the kernel was told before the
  // sweep.
  EXPECT_TRUE(afterSweep([&] { return size() == 19; }));
  EXPECT_EQ(readThrough(p).value_or("error"), "grown on the server");
  const int fd = within([p] { return ::open(p.c_str(), O_WRONLY | O_APPEND); });
  ASSERT_GE(fd, 0);
  // One appended byte makes 20. The size is checked before the close as well as after it, so it
  // must follow the write and not the upload.
  EXPECT_EQ(within([fd] { return ::write(fd, "!", 1); }), 1);
  EXPECT_EQ(size(), 20) << "while it is open";
  EXPECT_EQ(closeThrough(fd), 0);
  EXPECT_EQ(size(), 20);
  EXPECT_EQ(readFile(apache.documentRoot() / "grows.txt"), "grown on the server!");
}

TEST_F(MountTest, AFailedUploadFailsCloseAndKeepsWhatWasWritten) {
  // The folder is listed while the server still answers, so the later failure comes from the
  // upload and not from a first look at the root.
  EXPECT_EQ(names(mount), std::set<std::string>{});
  apache.stop();
  EXPECT_EQ(writeThrough(mount / "report.txt", "precious words"), EIO);
  const fs::path unsent = DomainLayout(roots, kDomain).hostStateFolder() / "unsent";
  std::vector<std::string> kept;
  // The copies are compared by content and their names are ignored. Comparing the whole vector
  // also demands that there is exactly one.
  for (const auto& e : fs::directory_iterator(unsent)) kept.push_back(readFile(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"precious words"});
}

TEST_F(MountTest, AnUploadNeverOverwritesANewerServerVersion) {
  apache.put("shared.txt", "first");
  EXPECT_EQ(within([&] { return readFile(mount / "shared.txt"); }), "first");
  // Opened without O_TRUNC and before the server's copy changes, so the descriptor stands for the
  // version "first" when the newer text arrives.
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY); });
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(1100ms);  // a new whole second gives the server's copy a new etag
  apache.put("shared.txt", "someone else's newer text");
  const std::string mine = "mine";
  // The write itself succeeds with all 4 bytes; the conflict is reported by the close, where a
  // program has its last chance to learn of it.
  EXPECT_EQ(within([&] { return ::pwrite(fd, mine.data(), mine.size(), 0); }), 4);
  EXPECT_EQ(within([&] { return ::close(fd) == 0 ? 0 : errno; }), EIO);
  EXPECT_EQ(readFile(apache.documentRoot() / "shared.txt"), "someone else's newer text");
}

TEST_F(MountTest, AnAppendASecondLaterIsKeptAndNothingIsDownloadedAgain) {
  EXPECT_EQ(names(mount), std::set<std::string>{});
  ASSERT_EQ(writeThrough(mount / "f", "v1\n"), 0);
  // The server marks a tag weak for the first second of a file and strong afterwards; the file is the same.
  std::this_thread::sleep_for(1500ms);
  // The predicate holds at once, so the call is here for its sweep alone: the host meets the file
  // again after its tag has changed from weak to strong.
  ASSERT_TRUE(afterSweep([] { return true; }));
  // The listing of the sweep reads the first upload back once, to know the server holds it.
  EXPECT_LE(requests("GET", "/f"), 1u);
  // Passing the flags turns this into an append: 3 bytes are there, 3 more go behind them. Were
  // the changed tag taken for a new version, the close would fail as a conflict.
  EXPECT_EQ(writeThrough(mount / "f", "v2\n", O_WRONLY | O_APPEND), 0);
  EXPECT_EQ(readFile(apache.documentRoot() / "f"), "v1\nv2\n");
  // The count is taken just before the read, since the sweep may already have cost one GET. Only
  // growth from here on would mean a second download.
  const std::size_t before = requests("GET", "/f");
  EXPECT_EQ(readThrough(mount / "f").value_or("error"), "v1\nv2\n");
  EXPECT_EQ(requests("GET", "/f"), before) << "what was uploaded is the cached copy";
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, AReplacingRenameNeverOverwritesANewerServerVersion) {
  apache.put("doc.txt", "as read");
  apache.put("plain.txt", "old");
  // Reading both files first fixes the version the host has seen, which is what the replacing
  // rename is later measured against.
  EXPECT_EQ(readThrough(mount / "doc.txt").value_or("error"), "as read");
  EXPECT_EQ(readThrough(mount / "plain.txt").value_or("error"), "old");

  // An editor's save: a temporary file written in full, then renamed over the file.
  ASSERT_EQ(writeThrough(mount / "plain.txt.swp", "saved"), 0);
  // Nobody else touched plain.txt, so this is the case that must go through; it shows that the
  // refusal further down comes from the changed version and not from replacing as such.
  EXPECT_EQ(
      within([&] { return ::rename((mount / "plain.txt.swp").c_str(), (mount / "plain.txt").c_str()); }), 0);
  EXPECT_EQ(readFile(apache.documentRoot() / "plain.txt"), "saved");
  EXPECT_FALSE(fs::exists(apache.documentRoot() / "plain.txt.swp"));

  ASSERT_EQ(writeThrough(mount / "doc.txt.swp", "mine"), 0);
  // The change comes after the temporary file is written and before the rename, so the rename is
  // the first operation that can run into it.
  apache.put("doc.txt", "someone else's newer text");
  EXPECT_EQ(within([&] {
              return ::rename((mount / "doc.txt.swp").c_str(), (mount / "doc.txt").c_str()) == 0 ? 0 : errno;
            }),
            EIO);
  // A refused rename must leave three things in place: the newer text under the old name, the
  // temporary file on the server, and the same file readable through the mount.
  EXPECT_EQ(readFile(apache.documentRoot() / "doc.txt"), "someone else's newer text");
  EXPECT_EQ(readFile(apache.documentRoot() / "doc.txt.swp"), "mine") << "what was written stays where it was";
  EXPECT_EQ(readThrough(mount / "doc.txt.swp").value_or("error"), "mine");
}

// A file open here that a rename replaces is still read through its descriptor, and is replaced only as seen.
TEST_F(MountTest, ARenameOverAnOpenFileReplacesOnlyTheVersionSeen) {
  apache.put("kept.txt", "as read");
  apache.put("doc.txt", "as read");
  EXPECT_EQ(readThrough(mount / "kept.txt").value_or("error"), "as read");
  EXPECT_EQ(readThrough(mount / "doc.txt").value_or("error"), "as read");
  for (const char* name : {"kept.txt", "doc.txt"}) {
    SCOPED_TRACE(name);
    // kept.txt stays as it was read, so its rename must succeed; doc.txt is changed on the server
    // in between, so its rename must fail with EIO.
    const bool changedElsewhere = std::string(name) == "doc.txt";
    // The descriptor is held across the rename. The variable hides the system call of the same
    // name, which is why calls are written with a leading ::.
    const int open = within([&] { return ::open((mount / name).c_str(), O_RDONLY); });
    ASSERT_GE(open, 0);
    const fs::path swap = mount / (std::string(name) + ".swp");
    ASSERT_EQ(writeThrough(swap, "mine"), 0);
    if (changedElsewhere) apache.put(name, "someone else's newer text");
    // The result is stored and judged later, because the open descriptor has to keep reading the
    // old text whether the rename succeeded or not.
    const int renamed =
        within([&] { return ::rename(swap.c_str(), (mount / name).c_str()) == 0 ? 0 : errno; });
    // Eight zeroed bytes hold the 7 of "as read" and a terminating zero, so the array can be
    // turned into a string directly.
    char got[8] = {};
    EXPECT_EQ(within([&] { return ::pread(open, got, 7, 0); }), 7);
    EXPECT_EQ(std::string(got), "as read") << "the open descriptor reads what it opened";
    EXPECT_EQ(closeThrough(open), 0);
    if (changedElsewhere) {
      EXPECT_EQ(renamed, EIO);
      EXPECT_EQ(readFile(apache.documentRoot() / name), "someone else's newer text");
      EXPECT_EQ(readFile(apache.documentRoot() / (std::string(name) + ".swp")), "mine");
    } else {
      EXPECT_EQ(renamed, 0);
      EXPECT_EQ(readFile(apache.documentRoot() / name), "mine");
      EXPECT_EQ(readThrough(mount / name).value_or("error"), "mine");
    }
  }
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, ATruncationShowsTheSizeThatReachedTheServer) {
  apache.put("five.txt", "12345");
  EXPECT_EQ(readThrough(mount / "five.txt").value_or("error"), "12345");
  // truncate works by path, with no descriptor to close, so the change has to reach the server
  // within the call itself. The file grows from 5 to 20 bytes, the new 15 being zeros.
  EXPECT_EQ(within([&] { return ::truncate((mount / "five.txt").c_str(), 20) == 0 ? 0 : errno; }), 0);
  EXPECT_EQ(fs::file_size(apache.documentRoot() / "five.txt"), 20u);
  EXPECT_EQ(within([&] {
              struct stat st {};
              return ::stat((mount / "five.txt").c_str(), &st) == 0 ? st.st_size : -1;
            }),
            20);
}

TEST_F(MountTest, AFileClosedTwiceAfterAFailedUploadIsKeptOnce) {
  EXPECT_EQ(names(mount), std::set<std::string>{});
  apache.stop();
  // All calls run in one lambda so that each errno is read right after its own close. If the open
  // fails, its error is returned for both.
  const auto [first, second] = within([&] {
    const int fd = ::open((mount / "notes.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return std::pair{errno, errno};
    (void)!::write(fd, "one copy", 8);
    // dup gives a second descriptor for the same open file, and a FUSE file system is asked to
    // flush at each close. One open file therefore reports its failed upload twice, and the second
    // report must not store a second copy.
    const int copy = ::dup(fd);
    const int a = ::close(copy) == 0 ? 0 : errno;
    const int b = ::close(fd) == 0 ? 0 : errno;
    return std::pair{a, b};
  });
  EXPECT_EQ(first, EIO);
  EXPECT_EQ(second, EIO);
  EXPECT_EQ(unsent(), std::vector<std::string>{"one copy"});
}

TEST_F(MountTest, WhatAnOpenFileHadWrittenIsKeptWhenTheHostWasKilled) {
  // A listing before the file is created shows that the host is up and the folder empty.
  EXPECT_EQ(names(mount), std::set<std::string>{});
  const int fd =
      within([&] { return ::open((mount / "draft.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); });
  ASSERT_GE(fd, 0);
  // The write has been accepted by the host but nothing was closed, so no upload has been
  // confirmed when the host dies.
  ASSERT_EQ(within([&] { return ::write(fd, "unsaved work", 12); }), 12);
  const pid_t host = hostPid();
  ASSERT_GT(host, 0);
  // SIGKILL cannot be caught, so the host gets no chance to save anything on its way out; what is
  // found later must already have been on disk.
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  // Signal 0 delivers nothing and only tests whether the process exists. The loop waits at most
  // 200 times 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && ::kill(host, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
  ::close(fd);
  // Listing the domains starts the host again; it takes the dead mount down and serves the domain.
  EXPECT_EQ(service->getDomains().size(), 1u);
  auto url = service->userVisibleUrl(kDomain);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(url->c_str(), &st), 0);
  // The restarted host serves a new mount with a device number of its own, so the fixture's number
  // has to be replaced by the current one.
  device = st.st_dev;
  EXPECT_EQ(unsent(), std::vector<std::string>{"unsaved work"});
}

TEST_F(MountTest, AFileWrittenFromEmptyIsOnItsWayBeforeItIsClosedAndArrivesWhole) {
  apache.put("old.bin", "the version before");
  EXPECT_EQ(names(mount), std::set<std::string>{"old.bin"});
  // The file is written in two parts, 3,000,000 and 2,000,000 bytes with different patterns, so
  // the test can look at the server between them.
  const std::string first = pattern(3'000'000, 1);
  const std::string second = pattern(2'000'000, 2);
  // One file is new and the other exists but is cut to nothing on opening. Both begin empty, so
  // their bytes can be sent in order without the old content.
  for (const auto& [name, flags] :
       {std::pair{"new.bin", O_WRONLY | O_CREAT | O_TRUNC}, std::pair{"old.bin", O_WRONLY | O_TRUNC}}) {
    SCOPED_TRACE(name);
    const int fd = within([&] { return ::open((mount / name).c_str(), flags, 0644); });
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAt(fd, first, 0));
    // This must be seen before the second part is written: the descriptor is still open, so an
    // upload that started at close could not show here.
    EXPECT_TRUE(eventually([&] { return uploadUnderWay(apache.documentRoot()); }))
        << "the server takes the bytes while the file is still open";
    ASSERT_TRUE(writeAt(fd, second, static_cast<off_t>(first.size())));
    EXPECT_EQ(closeThrough(fd), 0);
    // EXPECT_TRUE around a comparison keeps a failure from printing megabytes of content, which
    // EXPECT_EQ would do. The tests with large files use the same form.
    EXPECT_TRUE(readFile(apache.documentRoot() / name) == first + second);
    // The log line may be written after the close has returned, so the test first waits for one
    // PUT and then checks that it is exactly one.
    EXPECT_TRUE(eventually([&] { return requests("PUT", std::string("/") + name) >= 1; }));
    EXPECT_EQ(requests("PUT", std::string("/") + name), 1u) << "sent once, as it was written";
  }
  EXPECT_EQ(readThrough(mount / "new.bin").value_or("error").size(), first.size() + second.size());
  // The file was written here and never fetched, so the count is compared with zero and not with
  // an earlier value.
  EXPECT_EQ(requests("GET", "/new.bin"), 0u) << "what was sent is the cached copy";
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, WritesOutOfOrderAreSentWholeAtClose) {
  const std::string start = pattern(600'000, 3);
  const std::string patch = pattern(1000, 4);
  // Each case gets an open descriptor to a new file, writes in its own way, and returns false when
  // a step fails; expected is the whole content the server must hold afterwards.
  struct Case {
    const char* what;
    std::function<bool(int)> write;
    std::string expected;
  };
  std::string patched = start + start;
  // The two runs of start make 1,200,000 bytes, and the patch replaces bytes 1000 to 1999, long
  // after they could have been sent.
  patched.replace(1000, patch.size(), patch);
  const std::vector<Case> cases = {
      {"overwrites bytes already sent",
       [&](int fd) {
         // The first two writes follow each other without a gap, so an upload may be running; the
         // third goes back to offset 1000 and makes what was sent wrong.
         return writeAt(fd, start, 0) && writeAt(fd, start, static_cast<off_t>(start.size())) &&
                writeAt(fd, patch, 1000);
       },
       patched},
      {"leaves a hole", [&](int fd) { return writeAt(fd, patch, 5000); }, std::string(5000, '\0') + patch},
      {"cuts what it wrote",
       [&](int fd) {
         // 600,000 bytes are written, cut to 100, and continued at offset 100 with 1000 more,
         // which leaves 1100 bytes in the end.
         return writeAt(fd, start, 0) && within([fd] { return ::ftruncate(fd, 100) == 0; }) &&
                writeAt(fd, patch, 100);
       },
       start.substr(0, 100) + patch},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "out-of-order-" + std::to_string(n++) + ".bin";
    const int fd = within([&] { return ::open((mount / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); });
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(c.write(fd));
    EXPECT_EQ(closeThrough(fd), 0);
    EXPECT_TRUE(readFile(apache.documentRoot() / name) == c.expected);
  }
  // An upload given up may take the server a moment to clear away, so the test waits for that
  // before it lists the names.
  EXPECT_TRUE(eventually([&] { return !uploadUnderWay(apache.documentRoot()); }));
  EXPECT_EQ(shareNames(),
            (std::vector<std::string>{"out-of-order-0.bin", "out-of-order-1.bin", "out-of-order-2.bin"}))
      << "nothing of the uploads given up is left";
  EXPECT_TRUE(unsent().empty());
}

// A descriptor that only writes hands its bytes straight to the host; one that also reads keeps the kernel's
// copy, so reading back and mapping the file work as on any disk. Each way arrives whole.
TEST_F(MountTest, EveryWayOfWritingANewFileArrivesWhole) {
  // The odd length makes sure that the last piece and the end of the mapping do not fall on a page
  // boundary.
  const std::string bytes = pattern(2'500'003, 6);
  // The flags matter as much as the way of writing: they decide between the write-only and the
  // read-write path. O_CREAT and O_TRUNC are added when the file is opened.
  struct Case {
    const char* what;
    int flags;
    std::function<bool(int)> write;
  };
  const std::vector<Case> cases = {
      {"write-only, in odd pieces from an odd address", O_WRONLY,
       [&](int fd) {
         // From one byte past an aligned buffer, so no piece starts on a page.
         const std::string shifted = " " + bytes;
         for (std::size_t at = 0; at < bytes.size();) {
           // Each piece is 3 bytes more than 1 MiB, so the pieces start at 0, 1,048,579 and
           // 2,097,158, and the last one has the remaining 402,845 bytes. The second and third
           // offsets are not multiples of a page.
           const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1'048'579);
           const std::string part(shifted.data() + 1 + at, piece);
           if (!writeAt(fd, part, static_cast<off_t>(at))) return false;
           at += piece;
           // After each piece the size must equal the bytes written so far, while the file is
           // still open. A failed fstat gives 0, which cannot match because at is already above
           // zero.
           const auto size = within([&] {
             struct stat st {};
             return ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : std::size_t{0};
           });
           if (size != at) return false;
         }
         return true;
       }},
      {"read-write, read back before close", O_RDWR,
       [&](int fd) {
         if (!writeAt(fd, bytes, 0)) return false;
         return within([&] {
           // The whole file is read back through the descriptor that wrote it, before any close,
           // so the answer cannot depend on a finished upload.
           std::string back(bytes.size(), '\0');
           return ::pread(fd, back.data(), back.size(), 0) == static_cast<ssize_t>(back.size()) &&
                  back == bytes;
         });
       }},
      {"read-write, through a shared mapping", O_RDWR,
       [&](int fd) {
         return within([&] {
           // The file must have its full length before it is mapped: touching mapped pages beyond
           // the end of a file raises SIGBUS.
           if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return false;
           void* map = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
           if (map == MAP_FAILED) return false;
           std::memcpy(map, bytes.data(), bytes.size());
           // MS_SYNC returns once the changed pages have been written to the file. The result is
           // kept until after munmap, so the mapping is released even when the sync failed.
           const bool synced = ::msync(map, bytes.size(), MS_SYNC) == 0;
           ::munmap(map, bytes.size());
           return synced;
         });
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "way-" + std::to_string(n++) + ".bin";
    const int fd = within([&] { return ::open((mount / name).c_str(), c.flags | O_CREAT | O_TRUNC, 0644); });
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(c.write(fd));
    EXPECT_EQ(closeThrough(fd), 0);
    EXPECT_TRUE(readFile(apache.documentRoot() / name) == bytes);
    EXPECT_TRUE(readThrough(mount / name).value_or("error") == bytes);
  }
  // Only the write-only file is held to a single PUT; for the two read-write files the test asks
  // that the content is right and leaves the number of uploads open.
  EXPECT_TRUE(eventually([&] { return requests("PUT", "/way-0.bin") >= 1; }));
  EXPECT_EQ(requests("PUT", "/way-0.bin"), 1u) << "the write-only file was sent as it was written";
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, AVersionSavedElsewhereWhileAFileIsWrittenIsNotOverwritten) {
  apache.put("shared.txt", "first");
  EXPECT_EQ(readThrough(mount / "shared.txt").value_or("error"), "first");
  // O_TRUNC makes the file start empty, so its bytes go out while it is open; the version that was
  // read just before is still the one it may replace.
  const int fd = within([&] { return ::open((mount / "shared.txt").c_str(), O_WRONLY | O_TRUNC); });
  ASSERT_GE(fd, 0);
  const std::string mine = pattern(2'000'000, 5);
  ASSERT_TRUE(writeAt(fd, mine.substr(0, 1'000'000), 0));
  // The other version has to arrive while the upload is running, so the test waits for the first
  // 1,000,000 bytes to be on their way before it changes the file.
  EXPECT_TRUE(eventually([&] { return uploadUnderWay(apache.documentRoot()); }));
  apache.put("shared.txt", "someone else's newer text");
  ASSERT_TRUE(writeAt(fd, mine.substr(1'000'000), 1'000'000));
  EXPECT_EQ(closeThrough(fd), EIO);
  EXPECT_TRUE(readFile(apache.documentRoot() / "shared.txt") == "someone else's newer text");
  // The kept copy must hold all 2,000,000 bytes, the first half included, although that half had
  // already been on its way to the server.
  EXPECT_TRUE(unsent() == std::vector<std::string>{mine}) << "what was written is kept";
}

// Every descriptor on a file works on the one content, as on a local disk, and the last close sends it once.
TEST_F(MountTest, DescriptorsOnOneFileSeeEachOthersWritesAndTheLastCloseSendsIt) {
  apache.put("both.txt", "start\n");
  EXPECT_EQ(readThrough(mount / "both.txt").value_or("error"), "start\n");
  const auto puts = [&] { return requests("PUT", "/both.txt"); };
  const int a = within([&] { return ::open((mount / "both.txt").c_str(), O_RDWR); });
  const int b = within([&] { return ::open((mount / "both.txt").c_str(), O_RDWR); });
  const int reader = within([&] { return ::open((mount / "both.txt").c_str(), O_RDONLY); });
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(reader, 0);
  // Reads at a fixed offset without moving the descriptor. The string is cut to what arrived, so a
  // short read shows as a shorter string and an error as an empty one.
  auto at = [&](int fd, off_t offset, std::size_t size) {
    return within([&] {
      std::string got(size, '\0');
      const ssize_t n = ::pread(fd, got.data(), size, offset);
      got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return got;
    });
  };
  // "start\n" fills bytes 0 to 5, so this line takes 6 to 12 and the one from b starts at 13. The
  // writes do not overlap and the order in the file is known.
  ASSERT_TRUE(writeAt(a, "from a\n", 6));
  EXPECT_EQ(at(b, 6, 7), "from a\n") << "the other writer sees it at once";
  EXPECT_EQ(at(reader, 6, 7), "from a\n") << "a reader sees it at once";
  // Closing one writer must not upload yet, because b still has the file open for writing; the
  // reader has no say in this, as its descriptor is still open when the upload is checked.
  EXPECT_EQ(closeThrough(a), 0);
  EXPECT_EQ(puts(), 0u) << "another descriptor still writes it";
  ASSERT_TRUE(writeAt(b, "from b\n", 13));
  EXPECT_EQ(at(reader, 13, 7), "from b\n");
  EXPECT_EQ(closeThrough(b), 0);
  EXPECT_EQ(puts(), 1u) << "sent once, by the last writer's close";
  EXPECT_EQ(readFile(apache.documentRoot() / "both.txt"), "start\nfrom a\nfrom b\n");
  EXPECT_EQ(closeThrough(reader), 0);
  EXPECT_EQ(readThrough(mount / "both.txt").value_or("error"), "start\nfrom a\nfrom b\n");
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, TwoAppendersToOneLogEndWithBothOnTheServer) {
  apache.put("app.log", "begin\n");
  EXPECT_EQ(readThrough(mount / "app.log").value_or("error"), "begin\n");
  // Both descriptors are opened before the first line is written, so each of them saw the same
  // version of the file.
  const int one = within([&] { return ::open((mount / "app.log").c_str(), O_WRONLY | O_APPEND); });
  const int two = within([&] { return ::open((mount / "app.log").c_str(), O_WRONLY | O_APPEND); });
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  std::string expected = "begin\n";
  for (int i = 0; i < 20; ++i) {
    // Even numbers go through one and odd numbers through two. The writes run one after the other
    // and O_APPEND puts each at the current end, so the file must hold the lines in loop order.
    const std::string line = (i % 2 ? "two " : "one ") + std::to_string(i) + "\n";
    const int fd = i % 2 ? two : one;
    ASSERT_EQ(within([&] { return ::write(fd, line.data(), line.size()); }),
              static_cast<ssize_t>(line.size()));
    expected += line;
  }
  EXPECT_EQ(closeThrough(one), 0);
  // The first close may already have changed the version on the server. The second must recognise
  // that change as the mount's own and not report it as somebody else's.
  EXPECT_EQ(closeThrough(two), 0) << "no conflict with our own first close";
  EXPECT_EQ(readFile(apache.documentRoot() / "app.log"), expected);
  // The shell's way: one process after the other, each opening with >>.
  for (const char* who : {"first", "second"}) {
    // Each shell opens, appends and closes before the next one starts, so the second has to find
    // the version that the first has just uploaded. echo ends the word with a newline.
    const auto ran = run("sh", {"-c", std::string("echo ") + who + " >> app.log"}, {}, mount);
    EXPECT_EQ(ran.status, 0) << who;
    expected += std::string(who) + "\n";
  }
  EXPECT_EQ(readFile(apache.documentRoot() / "app.log"), expected);
  EXPECT_TRUE(unsent().empty());
}

// A file created here is a file at once: it opens again, moves and goes away before its first close.
TEST_F(MountTest, AFileCreatedHereCanBeReopenedRenamedOrRemovedBeforeItIsClosed) {
  apache.put("taken.txt", "the version before");
  EXPECT_EQ(names(mount), std::set<std::string>{"taken.txt"});
  struct Case {
    const char* what;
    // Runs between the write of "first" and the last write of "!", while the creating descriptor
    // stays open.
    std::function<bool(int fd, const fs::path& file)> meanwhile;
    const char* endsAs;     // the name the server has it under, or none
    const char* leftAlone;  // a name the server must not have
  };
  const std::vector<Case> cases = {
      {"opened a second time",
       [&](int, const fs::path& file) {
         return within([&] {
           const int again = ::open(file.c_str(), O_RDWR);
           if (again < 0) return false;
           char got[6] = {};
           const bool seen = ::pread(again, got, 5, 0) == 5 && std::string(got) == "first";
           const bool wrote = ::pwrite(again, "+more", 5, 5) == 5;
           // The close comes first in the expression so that it runs even when the read or the
           // write went wrong; && would otherwise skip it and leak the descriptor.
           return ::close(again) == 0 && seen && wrote;
         });
       },
       "reopened.txt", nullptr},
      {"renamed",
       [&](int, const fs::path& file) {
         return within([&] { return ::rename(file.c_str(), (mount / "renamed.txt").c_str()) == 0; });
       },
       "renamed.txt", "new-renamed.txt"},
      {"renamed over a file the server has",
       [&](int, const fs::path& file) {
         return within([&] { return ::rename(file.c_str(), (mount / "taken.txt").c_str()) == 0; });
       },
       "taken.txt", "new-over.txt"},
      {"removed",
       [&](int, const fs::path& file) { return within([&] { return ::unlink(file.c_str()) == 0; }); },
       nullptr, "removed.txt"},
  };
  // The entries run parallel to the cases above, and the names in leftAlone repeat them, so the
  // two lists have to be changed together. From here on this vector hides the names() helper used
  // earlier in the test.
  const std::vector<std::string> names = {"reopened.txt", "new-renamed.txt", "new-over.txt", "removed.txt"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const fs::path file = mount / names[i];
    // O_EXCL makes the open fail if the name exists already, so each case is certain to work on a
    // file created by this descriptor.
    const int fd = within([&] { return ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644); });
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAt(fd, "first", 0));
    ASSERT_TRUE(c.meanwhile(fd, file));
    // In the first case the second descriptor has added "+more" at 5, so the file is 10 bytes long
    // and "!" goes behind it. In the others "first" ends at 5, which gives "first!".
    ASSERT_TRUE(writeAt(fd, "!", i == 0 ? 10 : 5));
    EXPECT_EQ(closeThrough(fd), 0);
    // A null name stands for a file that was removed: then only its absence is checked, on the
    // server and through the mount.
    if (c.endsAs) {
      EXPECT_EQ(readFile(apache.documentRoot() / c.endsAs), i == 0 ? "first+more!" : "first!");
      EXPECT_EQ(readThrough(mount / c.endsAs).value_or("error"), i == 0 ? "first+more!" : "first!");
    }
    if (c.leftAlone) {
      EXPECT_FALSE(fs::exists(apache.documentRoot() / c.leftAlone));
      EXPECT_FALSE(exists(mount / c.leftAlone));
    }
  }
  // Four files were created but three remain: one took the place of taken.txt and one was removed.
  // An upload under an old name would show up here as an extra entry.
  EXPECT_EQ(shareNames(), (std::vector<std::string>{"renamed.txt", "reopened.txt", "taken.txt"}));
  EXPECT_TRUE(unsent().empty());
}

// A file removed while open goes from the server at once; its descriptor works on as on a local disk.
TEST_F(MountTest, AFileRemovedWhileOpenIsGoneAndItsDescriptorStillWorks) {
  apache.put("old.txt", "on the server");
  EXPECT_EQ(readThrough(mount / "old.txt").value_or("error"), "on the server");
  const int fd = within([&] { return ::open((mount / "old.txt").c_str(), O_RDWR); });
  ASSERT_GE(fd, 0);
  ASSERT_EQ(within([&] { return ::unlink((mount / "old.txt").c_str()) == 0 ? 0 : errno; }), 0);
  // Checked while the descriptor is still open, so the removal may not wait for the last close.
  EXPECT_FALSE(fs::exists(apache.documentRoot() / "old.txt"));
  // These 13 bytes cover the 13 of "on the server" exactly, so a mix of old and new text would be
  // noticed and the size stays 13.
  ASSERT_TRUE(writeAt(fd, "written after", 0));
  // The results are gathered in one tuple: whether fstat worked, the size, and the text or
  // "error". The array's 14th byte stays zero and ends the string.
  const auto seen = within([&] {
    struct stat st {};
    char got[14] = {};
    const bool stat = ::fstat(fd, &st) == 0;
    const bool read = ::pread(fd, got, 13, 0) == 13;
    return std::tuple{stat, st.st_size, read ? std::string(got) : std::string("error")};
  });
  EXPECT_EQ(seen, (std::tuple{true, off_t{13}, std::string("written after")}));
  EXPECT_EQ(closeThrough(fd), 0);
  EXPECT_FALSE(fs::exists(apache.documentRoot() / "old.txt")) << "closing it does not bring it back";
  EXPECT_EQ(names(mount), std::set<std::string>{});
  EXPECT_EQ(shareNames(), std::vector<std::string>{});
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, AFileOpenInAFolderThatIsRenamedIsSentToItsNewPlace) {
  apache.put("project/notes.txt", "old\n");
  EXPECT_EQ(readThrough(mount / "project" / "notes.txt").value_or("error"), "old\n");
  const int fd =
      within([&] { return ::open((mount / "project" / "notes.txt").c_str(), O_WRONLY | O_APPEND); });
  ASSERT_GE(fd, 0);
  ASSERT_EQ(within([&] { return ::write(fd, "one\n", 4); }), 4);
  // The folder moves between two writes to the same descriptor, with one line still not uploaded.
  // Both lines must end up at the new path, and the close must not bring the old folder back.
  ASSERT_EQ(within([&] { return ::rename((mount / "project").c_str(), (mount / "renamed").c_str()); }), 0);
  ASSERT_EQ(within([&] { return ::write(fd, "two\n", 4); }), 4);
  EXPECT_EQ(closeThrough(fd), 0);
  EXPECT_EQ(readFile(apache.documentRoot() / "renamed" / "notes.txt"), "old\none\ntwo\n");
  EXPECT_FALSE(fs::exists(apache.documentRoot() / "project"));
  EXPECT_EQ(readThrough(mount / "renamed" / "notes.txt").value_or("error"), "old\none\ntwo\n");
  EXPECT_TRUE(unsent().empty());
}

TEST_F(MountTest, AFolderSomeoneElseMadeSinceTheListingIsThereAlready) {
  // The listing tells the host that the root is empty, so the folder made next is unknown to it
  // when mkdir arrives.
  EXPECT_EQ(names(mount), std::set<std::string>{});
  fs::create_directory(apache.documentRoot() / "made");
  // The host cannot refuse this from what it knows; the answer has to come from the server and be
  // passed on as EEXIST, and afterwards the folder is visible without a sweep.
  EXPECT_EQ(within([&] { return ::mkdir((mount / "made").c_str(), 0755) == 0 ? 0 : errno; }), EEXIST);
  EXPECT_TRUE(exists(mount / "made"));
}

// SQLite's own programs on a database in the folder: a second connection sees what the first committed
// while the first stays open, in both journal modes, and the server ends with a whole database.
TEST_F(MountTest, SqliteWithTwoConnectionsKeepsOneWholeDatabase) {
  if (::access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "sqlite3 is not installed";
  EXPECT_EQ(names(mount), std::set<std::string>{});
  // The word is used as the journal mode and as the name of the database, so the two rounds work
  // on separate files.
  for (const std::string mode : {"delete", "wal"}) {
    SCOPED_TRACE(mode);
    const std::string db = mode + ".db";
    // The first connection stays open after its commit.
    process::LaunchOptions options{"sqlite3", {db}};
    options.workingDirectory = mount;
    options.standardError = process::Stdio::parentError;
    auto first = process::Process::start(options);
    ASSERT_TRUE(first.has_value());
    // The recursive query makes the numbers 1 to 10,000 and inserts them in one transaction. The
    // word selected after COMMIT is printed when the commit is done, so reading it tells the test
    // that the second connection may start.
    const std::string script =
        "PRAGMA journal_mode=" + mode +
        ";\nCREATE TABLE t(n INTEGER, s TEXT);\nBEGIN;\n"
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 10000) "
        "INSERT INTO t SELECT n, hex(randomblob(16)) FROM c;\nCOMMIT;\nSELECT 'committed';\n";
    ASSERT_EQ(::write(first->standardInput(), script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    const std::string said = within([&] {
      std::string out;
      char buffer[256];
      // Output may arrive in pieces, and journal_mode prints a line of its own, so the loop
      // searches all that was read so far. It also ends when the pipe closes, and the check below
      // then shows what was said.
      while (out.find("committed") == std::string::npos) {
        const ssize_t n = ::read(first->standardOutput(), buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
      }
      return out;
    });
    ASSERT_NE(said.find("committed"), std::string::npos) << said;
    // A process of its own, while the first still has the database open. It counts 10,000 rows,
    // adds one and checks the file; the first connection must then count 10,001.
    const auto second = run("sqlite3",
                            {db,
                             "SELECT count(*) FROM t; INSERT INTO t VALUES (0, 'second'); "
                             "PRAGMA integrity_check;"},
                            {}, mount);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "10000\nok\n") << "the second connection sees what the first committed";
    const std::string more = "SELECT count(*) FROM t;\n.quit\n";
    ASSERT_EQ(::write(first->standardInput(), more.data(), more.size()), static_cast<ssize_t>(more.size()));
    first->closeStandardInput();
    const std::string rest = within([&] {
      std::string out;
      char buffer[256];
      // Reads until the end of the pipe, which comes when sqlite3 has handled .quit or the closed
      // input and exits.
      for (ssize_t n; (n = ::read(first->standardOutput(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
      return out;
    });
    EXPECT_EQ(rest, "10001\n") << "the first connection sees the second's row";
    auto ended = within([&] { return first->wait(); });
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->success());
    // What the server has is a whole database by itself.
    const auto onServer = run("sqlite3", {(apache.documentRoot() / db).string(),
                                          "PRAGMA integrity_check; SELECT count(*) FROM t;"});
    EXPECT_EQ(onServer.output, "ok\n10001\n");
    // Once more through the mount, so that the host's own view of the file is checked as well as
    // the server's.
    const auto again = run("sqlite3", {db, "PRAGMA integrity_check; SELECT count(*) FROM t;"}, {}, mount);
    EXPECT_EQ(again.output, "ok\n10001\n");
  }
  EXPECT_TRUE(unsent().empty());
}

// git writes many small files, renames its lock files into place and reads back what it wrote.
TEST_F(MountTest, AGitRepositoryClonedIntoTheFolderIsWhole) {
  if (::access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "git is not installed";
  // The source lies outside the mount, so the clone is the only repository whose files pass
  // through the host.
  const fs::path origin = dir.path() / "origin";
  for (int folder = 0; folder < 10; ++folder) {
    fs::create_directories(origin / ("dir" + std::to_string(folder)));
    // Ten folders of 30 files make 300 in all. The running number sets both size and pattern, so
    // the files have 200 to 499 bytes and no two have the same length.
    for (int file = 0; file < 30; ++file)
      std::ofstream(origin / ("dir" + std::to_string(folder)) / ("file" + std::to_string(file) + ".txt"))
          << pattern(200 + folder * 30 + file, folder * 30 + file);
  }
  // git refuses to commit without a name and an address; passing them on the command line makes
  // the test independent of the machine's git settings.
  const std::vector<std::string> identity = {"-c", "user.name=Test", "-c", "user.email=test@example.com"};
  auto git = [&](std::vector<std::string> words, const fs::path& in) {
    std::vector<std::string> all = identity;
    all.insert(all.end(), words.begin(), words.end());
    return run("git", all, {}, in, 120s);
  };
  ASSERT_EQ(git({"init", "-q"}, origin).status, 0);
  ASSERT_EQ(git({"add", "."}, origin).status, 0);
  ASSERT_EQ(git({"commit", "-q", "-m", "files"}, origin).status, 0);
  EXPECT_EQ(names(mount), std::set<std::string>{});
  ASSERT_EQ(git({"clone", "-q", "file://" + origin.string(), "clone"}, mount).status, 0);
  const auto status = git({"status", "--porcelain"}, mount / "clone");
  EXPECT_EQ(status.status, 0);
  // Empty output means that git finds no difference between what it checked out and what it reads
  // back; fsck then verifies the stored objects against their hashes.
  EXPECT_EQ(status.output, "");
  EXPECT_EQ(git({"fsck", "--no-progress"}, mount / "clone").status, 0);
  // File 7 of folder 3 has the running number 3 * 30 + 7 = 97, hence 297 bytes of pattern 97.
  EXPECT_EQ(readFile(apache.documentRoot() / "clone" / "dir3" / "file7.txt"), pattern(200 + 97, 97));
  EXPECT_TRUE(unsent().empty());
}

// stress-ng's disk stressor writes, reads and looks at its own open files without pause.
TEST_F(MountTest, StressNgWritesAndReadsItsOwnOpenFiles) {
  if (::access("/usr/bin/stress-ng", X_OK) != 0) GTEST_SKIP() << "stress-ng is not installed";
  EXPECT_EQ(names(mount), std::set<std::string>{});
  // The log is kept outside the mount, so the stressor's report does not depend on the file system
  // it is testing.
  const fs::path log = dir.path() / "stress-ng.log";
  const auto ran = run("stress-ng",
                       {"--hdd", "1", "--hdd-ops", "200", "--hdd-bytes", "4m", "--temp-path", mount.string(),
                        "--timeout", "60s", "--log-file", log.string()},
                       {}, std::nullopt, 90s);
  EXPECT_EQ(ran.status, 0);
  const std::string said = readFile(log);
  EXPECT_EQ(said.find("fail"), std::string::npos) << said;
  EXPECT_NE(said.find("successful run completed"), std::string::npos) << said;
}

TEST_F(MountTest, TheShareHasTheDateItWasMountedAndTheHostExplainsItself) {
  struct stat st {};
  ASSERT_EQ(within([&] { return ::stat(mount.c_str(), &st); }), 0);
  // A date that was never set would read as 0, the start of Unix time; the bound asks for one
  // decades later.
  EXPECT_GT(st.st_mtime, 1'700'000'000);

  process::LaunchOptions help{QUARRO_FILES_HOST, {"--help"}};
  help.standardOutput = process::Stdio::pipe;
  auto child = process::Process::start(help);
  ASSERT_TRUE(child.has_value());
  std::string said;
  char buffer[4096];
  // The output is read to its end before the wait. A child that fills the pipe blocks until
  // somebody reads, so waiting first could hang.
  for (ssize_t n; (n = ::read(child->standardOutput(), buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(n));
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
  EXPECT_TRUE(said.starts_with("usage: quarro-files-host")) << said;
}

TEST_F(MountTest, ReadersOfOneFileShareOneDownload) {
  const std::string big(3'000'000, 'b');
  apache.put("shared.bin", big);
  EXPECT_EQ(names(mount), std::set<std::string>{"shared.bin"});
  // std::launch::async starts a thread for each reader, so the eight reads can overlap; the
  // default policy might run them one by one at get().
  std::vector<std::future<std::expected<std::string, int>>> readers;
  for (int i = 0; i < 8; ++i)
    readers.push_back(std::async(std::launch::async, [&] { return readThrough(mount / "shared.bin"); }));
  for (auto& r : readers) EXPECT_EQ(r.get().value_or("error").size(), big.size());
  EXPECT_TRUE(eventually([&] { return requests("GET", "/shared.bin") >= 1; }));
  // Eight readers ran, so any number above one would mean that a reader had started a download of
  // its own.
  EXPECT_EQ(requests("GET", "/shared.bin"), 1u);
}

// A file opened at the version its folder's listing showed is read with one request.
TEST_F(MountTest, AFileOpenedAtTheVersionListedNeedsNoLookOfItsOwn) {
  apache.put("listed.txt", "as listed");
  // The listing is where the host learns the file's version; the test then allows no PROPFIND for
  // the file itself.
  EXPECT_EQ(names(mount), std::set<std::string>{"listed.txt"});
  EXPECT_EQ(readThrough(mount / "listed.txt").value_or("error"), "as listed");
  // Apache logs a request once its reply has gone out, so the read can return before the line is written.
  ASSERT_TRUE(eventually([&] { return requests("GET", "/listed.txt") >= 1; }));
  EXPECT_EQ(requests("PROPFIND", "/listed.txt"), 0u);
  EXPECT_EQ(requests("GET", "/listed.txt"), 1u);
}

// A new file in a listed folder of a server that refuses an upload over a file that is there: its upload
// alone, with no look for its version, which the server's reply does not name (its bytes do). What the
// server does with such an upload is found out once, with a file of the host's own that is removed again.
TEST_F(MountTest, ANewFileCostsItsUploadAlone) {
  apache.put("docs/old.txt", "listed");
  // The folder must be listed before the new names are written: that is how the host can know they
  // are not there without asking.
  EXPECT_EQ(names(mount / "docs"), std::set<std::string>{"old.txt"});
  for (const char* name : {"first.txt", "second.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string("/docs/") + name;
    EXPECT_EQ(writeThrough(mount / "docs" / name, "written here"), 0);
    EXPECT_EQ(readFile(apache.documentRoot() / "docs" / name), "written here");
    ASSERT_TRUE(eventually([&] { return requests("PUT", path) >= 1; }));
    EXPECT_EQ(requests("PUT", path), 1u);
    EXPECT_EQ(readThrough(mount / "docs" / name).value_or("error"), "written here");
    // A listing meanwhile (the sweep after the upload) reads it back once; the read itself is the copy
    // written here.
    EXPECT_LE(requests("GET", path), 1u);
    EXPECT_EQ(requests("PROPFIND", path), 0u);
  }
  // Matches the probe's requests whatever their method. The total is 3 for both new files
  // together; a probe for each file would make it 6.
  std::size_t probes = 0;
  for (const auto& line : apache.accessLog()) probes += line.find(".probe|") != std::string::npos;
  EXPECT_EQ(probes, 3u) << "made, sent again refused, removed";
  EXPECT_EQ(shareNames(), std::vector<std::string>{"docs"});
  EXPECT_EQ(names(mount / "docs"), (std::set<std::string>{"first.txt", "old.txt", "second.txt"}));
}

TEST_F(MountTest, ALargeFileIsReadWholeFromPartsOfItsVersion) {
  // 80 MiB of bytes that differ from part to part, so a part put in the wrong place shows.
  std::string big(80u << 20, '\0');
  // A shift-and-xor generator with a fixed start gives the same bytes on every run. The start must
  // not be zero, since the state would then stay zero and all bytes would be equal.
  std::uint64_t x = 88172645463325252ull;
  for (char& c : big) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  apache.put("large.bin", big);
  // Old enough for Apache to give it a strong tag, which parts need.
  fs::last_write_time(apache.documentRoot() / "large.bin", fs::file_time_type::clock::now() - 1h);
  EXPECT_EQ(names(mount), std::set<std::string>{"large.bin"});
  const auto read = readThrough(mount / "large.bin", 120s);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(*read == big) << "every byte at its place";
  // The download uses several requests whose log lines may come late, so the test waits for five
  // and then checks that there are no more: 80 MiB divided by 16 MiB is 5.
  EXPECT_TRUE(eventually([&] { return requests("GET", "/large.bin") >= 5; }));
  EXPECT_EQ(requests("GET", "/large.bin"), 5u) << "five parts of 16 MiB";
  EXPECT_EQ(readThrough(mount / "large.bin").value_or("error").size(), big.size());
  EXPECT_EQ(requests("GET", "/large.bin"), 5u) << "read again from the cache";
}

TEST_F(MountTest, AFolderOf150000FilesLists) {
  const fs::path folder = apache.documentRoot() / "dataset";
  // The folder has to exist before the loop, because opening a stream creates a file but not its
  // parent.
  apache.put("dataset/");
  for (int i = 0; i < 150'000; ++i) std::ofstream(folder / ("sample-" + std::to_string(i) + ".bin"));
  const auto listed = within(
      [&] {
        std::size_t n = 0;
        std::error_code ec;
        // The overloads with an error code do not throw. If any step fails, the result is 0 and
        // not the count so far, so a listing cut short cannot pass for a smaller folder.
        for (fs::directory_iterator it(mount / "dataset", ec), end; !ec && it != end; it.increment(ec)) ++n;
        return ec ? std::size_t{0} : n;
      },
      240s);
  EXPECT_EQ(listed, 150'000u);
}

// What `cat`, `tail` and a program reading a short file do: open, remove, read past the end, fstat. libfuse
// names a removed open file by its handle alone; the host serves it from there and lives on.
TEST_F(MountTest, AFileRemovedWhileOpenIsStillReadAndStatted) {
  const std::string text = pattern(200'000);
  apache.put("read-first.txt", text);
  apache.put("opened-only.txt", text);
  EXPECT_EQ(names(mount).size(), 2u);
  // The process id is remembered and compared at the end; a host that crashed and was started
  // again would otherwise go unnoticed.
  const pid_t host = hostPid();
  // In one round some bytes are read before the file is removed, in the other it has only been
  // opened, so the content must be available without an earlier read.
  for (const bool readFirst : {true, false}) {
    const fs::path p = mount / (readFirst ? "read-first.txt" : "opened-only.txt");
    SCOPED_TRACE(p.filename().string());
    const int fd = within([&] { return ::open(p.c_str(), O_RDONLY); });
    ASSERT_GE(fd, 0) << errno;
    std::string head(1000, '\0');
    if (readFirst) {
      EXPECT_EQ(within([&] { return ::pread(fd, head.data(), head.size(), 0); }), 1000);
    }
    EXPECT_EQ(within([&] { return ::unlink(p.c_str()) == 0 ? 0 : errno; }), 0);
    // The pread above did not move the file position, so this loop starts at byte 0 in both rounds
    // and must return the whole text.
    const auto all = within([&] {
      std::string out;
      char buffer[65536];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
      return out;
    });
    EXPECT_TRUE(all == text) << all.size() << " bytes read";
    char past[16];
    // A read that starts 100 bytes behind the end must return 0, the usual end of file, and not an
    // error.
    EXPECT_EQ(within([&] { return ::pread(fd, past, sizeof past, static_cast<off_t>(text.size()) + 100); }),
              0);
    // The kernel asks for a removed file's attributes by its handle only when it reads; an fstat it asks by
    // the node, which libfuse can no longer name (ESTALE). Either way the host answers.
    struct stat st {};
    const int statted = within([&] { return ::fstat(fd, &st) == 0 ? 0 : errno; });
    EXPECT_TRUE(statted == ESTALE || (statted == 0 && static_cast<std::size_t>(st.st_size) == text.size()))
        << statted << ", " << st.st_size << " bytes";
    EXPECT_EQ(closeThrough(fd), 0);
  }
  // libfuse removes the hidden name once the last release is in, which may be after close returned.
  EXPECT_TRUE(eventually([&] { return names(mount).empty(); })) << [&] {
    // The message is built only when the expectation fails, and then names what is still in the
    // folder.
    std::string left;
    for (const auto& n : names(mount)) left += n + " ";
    return left;
  }();
  EXPECT_EQ(hostPid(), host) << "the host that served the mount still does";
  EXPECT_TRUE(shareNames().empty());
}

// A server that lists files of sizes no file here can have, each with a strong tag, and would answer a read
// of any of them.
class HostileListingMountTest : public MountTest {
 protected:
  // Name, listed size, and what a read gets: a size past any offset is too large for a file, a smaller one
  // still larger than the cache's disk finds no space.
  struct Row {
    const char* name;
    const char* length;
    // The errno that a read of the file must fail with.
    int refusal;
  };
  // The lengths are text because not all of them fit a number: 2^62 fits a signed 64-bit offset,
  // 2^63 is one past its largest value, 2^64-1 fits only an unsigned one, and the last fits
  // neither.
  static constexpr Row kRows[] = {
      {"size-2p62", "4611686018427387904", ENOSPC},
      {"size-2p63", "9223372036854775808", EFBIG},
      {"size-2p64-1", "18446744073709551615", EFBIG},
      {"size-past-2p64", "99999999999999999999999", EFBIG},
  };

  // Builds one entry of a WebDAV listing. A null length makes it a folder, without size or tag.
  // For a file the tag is taken from the path without its slash, so "/size-2p62" gets
  // "strong-size-2p62"; having no W/ in front makes it a strong tag.
  static std::string row(const std::string& href, const char* length) {
    std::string props = length ? std::string("<D:resourcetype/><D:getcontentlength>") + length +
                                     "</D:getcontentlength><D:getetag>\"strong-" + href.substr(1) +
                                     "\"</D:getetag>"
                               : "<D:resourcetype><D:collection/></D:resourcetype>";
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props +
           "<D:getlastmodified>Sat, 19 Dec 2026 10:00:00 GMT</D:getlastmodified></D:prop>"
           "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }

  void beforeHostStarts() override {
    // The handler is in place before start(), so the very first request already gets these
    // answers.
    fake.setHandler(
        [](const quarro::testing::FakeDavRequest& r) -> std::optional<quarro::testing::FakeDavReply> {
          // A read that did ask would get 8 bytes and appear in gets(), so a missing refusal would
          // be noticed in two ways.
          if (r.method == "GET") return quarro::testing::FakeDavReply{.status = 200, .body = "eight by"};
          if (r.method != "PROPFIND") return quarro::testing::FakeDavReply{.status = 405};
          std::string body = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
          if (r.target == "/" || r.target.empty()) {
            body += row("/", nullptr);
            // The root lists itself first, then the four files and the folder, as a listing of
            // depth one does.
            for (const auto& [name, length, refusal] : kRows) body += row(std::string("/") + name, length);
            body += row("/huge-row/", nullptr);
          } else if (r.target.starts_with("/huge-row")) {
            // A folder whose listing holds one row larger than any a folder needs.
            body += row("/huge-row/", nullptr) + row("/huge-row/ok", "1") +
                    row("/huge-row/" + std::string(3 << 20, 'x'), "1");
          } else {
            bool found = false;
            // A request for a single file gets just its own row, with the same impossible size as
            // in the root's listing; unknown names get 404.
            for (const auto& [name, length, refusal] : kRows) {
              if (r.target == std::string("/") + name) {
                body += row(r.target, length);
                found = true;
              }
            }
            if (!found) return quarro::testing::FakeDavReply{.status = 404};
          }
          return quarro::testing::FakeDavReply{.status = 207,
                                               .headers = {{"Content-Type", "application/xml"}},
                                               .body = body + "</D:multistatus>"};
        });
    fake.start();
  }
  // Points the host at the fake server, with its port and its certificate, in place of Apache.
  bridge::FilesDomainConfig domainConfig() override {
    return {"127.0.0.1", fake.port(), "Shared", fake.identity().certDer, {}, {}};
  }

  std::size_t gets() {
    std::size_t n = 0;
    for (const auto& r : fake.requests()) n += r.method == "GET";
    return n;
  }

  quarro::testing::FakeChangeFeedServer fake;
};

TEST_F(HostileListingMountTest, SizesNoFileHereCanHaveAreRefusedBeforeAnyDownloadAndTheHostLivesOn) {
  std::set<std::string> listed{"huge-row"};
  for (const auto& r : kRows) listed.insert(r.name);
  EXPECT_EQ(names(mount), listed);
  const pid_t host = hostPid();
  for (const auto& [name, length, refusal] : kRows) {
    SCOPED_TRACE(name);
    struct stat st {};
    // name comes from a structured binding, so it is given an initializer of its own in the
    // capture list; not all compilers let a lambda capture such a name directly.
    ASSERT_EQ(within([&, name = name] { return ::stat((mount / name).c_str(), &st) == 0 ? 0 : errno; }), 0);
    // A size of 2^63 or more stored unchanged in a signed field would turn negative, 2^64-1 for
    // example into -1. The host has to limit it before the kernel sees it.
    EXPECT_GT(st.st_size, 0) << "shown as large as a size can be";
    const auto read = readThrough(mount / name);
    ASSERT_FALSE(read.has_value()) << read->size() << " bytes read";
    EXPECT_EQ(read.error(), refusal);
  }
  // All four reads have failed by now, so a count of zero shows that each was refused from the
  // listed size alone.
  EXPECT_EQ(gets(), 0u) << "nothing was asked for";
  EXPECT_EQ(names(mount), listed);
  EXPECT_EQ(hostPid(), host) << "the host that served the mount still does";
}

TEST_F(HostileListingMountTest, AListingHoldingARowLargerThanAnyFolderNeedsIsRefusedSayingWhy) {
  const pid_t host = hostPid();
  const int listed = within([&] {
    std::error_code ec;
    fs::directory_iterator it(mount / "huge-row", ec);
    return ec.value();
  });
  EXPECT_EQ(listed, EIO);
  const fs::path log = DomainLayout(roots, kDomain).hostStateFolder() / "host.log";
  // The log is written by another process, so the test waits for the line to appear.
  EXPECT_TRUE(eventually([&] {
    return readFile(log).find("the listing was refused: a response is larger than 1048576 bytes") !=
           std::string::npos;
  }));
  EXPECT_EQ(hostPid(), host) << "the host that served the mount still does";
  // The refusal concerns this one folder; its parent can still be listed and still shows it.
  EXPECT_TRUE(names(mount).contains("huge-row"));
}

// The cache's budget counts what is on its way, so reading file after file keeps it within.
class SmallCacheMountTest : public MountTest {
 protected:
  // A sweep interval of an hour keeps sweeps out of the test. Two of the files below make
  // 6,000,000 bytes, so this budget has room for one at a time.
  std::vector<std::string> hostArguments() override {
    return {"--sweep-seconds", "3600", "--cache-bytes", "5000000"};
  }
};

TEST_F(SmallCacheMountTest, TheCacheStaysWithinItsBudget) {
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) apache.put(name, std::string(3'000'000, name[0]));
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    EXPECT_EQ(readThrough(mount / name).value_or("error").size(), 3'000'000u) << name;
  std::uintmax_t bytes = 0;
  // Adds up every regular file below the cache folder, whatever its name, so partial downloads
  // left behind would count as well.
  for (const auto& e : fs::recursive_directory_iterator(DomainLayout(roots, kDomain).cacheFolder()))
    if (e.is_regular_file()) bytes += e.file_size();
  EXPECT_LE(bytes, 5'000'000u);
}

// The cache lives on a small disk of its own.
class FullDiskMountTest : public MountTest {
 protected:
  void beforeHostStarts() override {
    disk = dir.path() / "cache";
    fs::create_directories(disk);
    // tmpfs limited to 4 MiB, or 4,194,304 bytes. Mounting needs privileges, so the outcome is
    // remembered: the tests assert it and the teardown unmounts only what was mounted.
    mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  void TearDown() override {
    // The base teardown comes first, while the cache disk is still there. MNT_DETACH then takes
    // the disk away even if something still holds it.
    MountTest::TearDown();
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }
  fs::path disk;
  bool mounted = false;
};

TEST_F(FullDiskMountTest, AFullCacheDiskIsEmptiedBeforeNoSpaceIsReported) {
  ASSERT_TRUE(mounted);
  apache.put("one.bin", std::string(2'500'000, '1'));
  apache.put("two.bin", std::string(2'500'000, '2'));
  // The first two files need 5,000,000 bytes together, more than the disk has, so the second fits
  // only when the first is dropped. This one is larger than the disk and cannot fit even when it
  // is empty.
  apache.put("huge.bin", std::string(6'000'000, 'h'));
  EXPECT_EQ(readThrough(mount / "one.bin").value_or("error").size(), 2'500'000u);
  EXPECT_EQ(readThrough(mount / "two.bin").value_or("error"), std::string(2'500'000, '2'))
      << "the first file's cached copy made room";
  const auto huge = readThrough(mount / "huge.bin");
  ASSERT_FALSE(huge.has_value()) << "larger than the disk";
  EXPECT_EQ(huge.error(), ENOSPC);
}

TEST_F(FullDiskMountTest, TheSecondAttemptHasTheWholeDisk) {
  ASSERT_TRUE(mounted);
  // Only the first attempt's partial file held open makes a second attempt at this size fail.
  apache.put("one.bin", std::string(2'500'000, '1'));
  // With one.bin cached, 1,694,304 bytes are free, too few for this file. If the first attempt's
  // partial file kept those, dropping one.bin would free only 2,500,000, still short of 3,000,000;
  // with both gone there is room.
  apache.put("three.bin", std::string(3'000'000, '3'));
  EXPECT_EQ(readThrough(mount / "one.bin").value_or("error").size(), 2'500'000u);
  const auto three = readThrough(mount / "three.bin");
  ASSERT_TRUE(three.has_value()) << std::strerror(three.error());
  EXPECT_TRUE(*three == std::string(3'000'000, '3'));
}

// The server is reached through a slow link of the test's own; a transfer is given up after 2 s without
// progress.
class SlowLinkMountTest : public MountTest {
 protected:
  using Relay = quarro::testing::ThrottledRelay;
  static constexpr std::uint64_t kRate = 400'000;  // bytes per second each way

  // The relay stands between the host and Apache, and davPort hands its port to the host, so all
  // the host's traffic passes the limit.
  void beforeHostStarts() override { relay = std::make_unique<Relay>(apache.port(), kRate, kRate); }
  std::uint16_t davPort() override { return relay->port(); }
  std::vector<std::string> hostArguments() override {
    return {"--sweep-seconds", "3600", "--stall-seconds", "2"};
  }
  void TearDown() override {
    // A test may end early with the link still stalled; it is set going again before the base
    // teardown, which might otherwise wait on it. The pointer is null if the setup never got that
    // far.
    if (relay) relay->resume();
    MountTest::TearDown();
  }
  // A file whose tag is strong at once (its date is in the past), so a broken read may go on from where it
  // broke.
  std::string settledFile(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    // Gives bytes that change along the file, starting 0, 30, 61, so a part that is missing or put
    // in the wrong place makes the comparison fail.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 8);
    apache.put(name, bytes);
    // The date has to be set after the put, which writes the file and would give it the present
    // time.
    fs::last_write_time(apache.documentRoot() / name,
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    return bytes;
  }

  std::unique_ptr<Relay> relay;
};

TEST_F(SlowLinkMountTest, TransfersThatKeepMovingAreNeverCutHoweverLongTheyTake) {
  // 2,400,000 bytes at 400,000 per second take three times the stall limit of 2 s. A limit on the
  // whole transfer, in place of one on missing progress, would cut it.
  const std::string down = settledFile("down.bin", 2'400'000);  // about 6 s on this link
  const auto got = readThrough(mount / "down.bin", 60s);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(*got == down);
  const std::string up(1'200'000, 'u');  // about 3 s
  EXPECT_EQ(within([&] { return writeThrough(mount / "up.bin", up); }, 60s), 0);
  EXPECT_TRUE(readFile(apache.documentRoot() / "up.bin") == up);
}

TEST_F(SlowLinkMountTest, ReadsAreServedAsTheBytesArriveAndAStallIsGivenUp) {
  const std::string bytes = settledFile("big.bin", 4'000'000);  // 10 s on this link
  // The open runs on a thread of its own, because the test has to watch the relay and stall it in
  // the meantime.
  auto opened = std::async(std::launch::async, [&] {
    return within([&] {
      const int fd = ::open((mount / "big.bin").c_str(), O_RDONLY);
      // A failure is returned as the negative errno, so one integer carries either the descriptor
      // or the reason.
      return fd >= 0 ? fd : -errno;
    });
  });
  // The body is on its way; then nothing more comes.
  ASSERT_TRUE(relay->waitForwarded(Relay::Direction::down, 200'000));
  // At least 200,000 of the 4,000,000 bytes have passed by now, so there is something to read and
  // much that is still missing.
  relay->stall();
  const int fd = opened.get();
  ASSERT_GE(fd, 0) << "the file opens with its first bytes: " << std::strerror(-fd);
  char first = 0;
  EXPECT_EQ(within([&] { return ::pread(fd, &first, 1, 0); }), 1);
  EXPECT_EQ(first, bytes[0]);
  EXPECT_LT(relay->forwarded(Relay::Direction::down), bytes.size()) << "read before the download ended";
  // Reading on runs into bytes that cannot come while the link is stalled.
  const int failure = within([&] {
    std::vector<char> chunk(1 << 20);
    // Reads on in steps of what actually arrived. It ends with the errno of the failing read, or
    // with 0 if the end of the file was reached, which the check below would reject.
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
      if (n < 0) return errno;
      if (n == 0) return 0;
      at += n;
    }
  });
  EXPECT_EQ(failure, ETIMEDOUT) << "a read that waits on a stalled link is given up";
  relay->resume();
  ::close(fd);
}

TEST_F(SlowLinkMountTest, ALinkLostWhileAFileIsSentKeepsItUnsentAndTheOldVersionWhole) {
  struct Case {
    const char* what;
    bool cut;  // the connection breaks mid-body; otherwise it only stops moving
  };
  for (const char* name : {"report-0.bin", "report-1.bin"}) apache.put(name, "the version before");
  EXPECT_EQ(names(mount), (std::set<std::string>{"report-0.bin", "report-1.bin"}));
  int n = 0;
  for (const Case c : {Case{"cut", true}, Case{"stalled", false}}) {
    SCOPED_TRACE(c.what);
    const std::string name = "report-" + std::to_string(n) + ".bin";
    // The name above uses n before it is raised here, so the rounds write report-0.bin with
    // pattern 6 and report-1.bin with pattern 7.
    const std::string mine = pattern(1'600'000, 6 + n++);  // 4 s on this link
    const int fd = within([&] { return ::open((mount / name).c_str(), O_WRONLY | O_TRUNC); });
    ASSERT_GE(fd, 0);
    // The relay counts over its whole life, so the wait below is for 400,000 bytes beyond this
    // value, a quarter of the file or about one second.
    const std::uint64_t before = relay->forwarded(Relay::Direction::up);
    ASSERT_TRUE(writeAt(fd, mine, 0));
    ASSERT_TRUE(relay->waitForwarded(Relay::Direction::up, before + 400'000)) << "on its way while open";
    if (c.cut) relay->cut();
    // The stall follows the cut as well, so a new connection cannot finish the upload either, and
    // both cases end with ETIMEDOUT.
    relay->stall();
    EXPECT_EQ(closeThrough(fd), ETIMEDOUT) << "the stall limit holds for an upload under way too";
    const auto kept = unsent();
    // Counts this round's content instead of comparing the whole folder, since the copy kept by
    // the first round is still there in the second.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), mine), 1) << "what was written is kept";
    // The link must move again before the server is looked at: its log line for the upload can
    // then be waited for, and the old version is checked after the server has finished.
    relay->resume();
    EXPECT_TRUE(eventually([&] { return requests("PUT", "/" + name) >= 1; })) << "the server is done with it";
    EXPECT_TRUE(readFile(apache.documentRoot() / name) == "the version before");
  }
  EXPECT_TRUE(eventually([&] { return !uploadUnderWay(apache.documentRoot()); }));
  EXPECT_EQ(shareNames(), (std::vector<std::string>{"report-0.bin", "report-1.bin"}))
      << "no partial file, under its name or another";
}

TEST_F(SlowLinkMountTest, ABrokenDownloadGoesOnFromWhereItBroke) {
  const std::string bytes = settledFile("cut.bin", 2'000'000);
  // The read has to run beside the test, which breaks the connection twice while it is going on.
  auto read = std::async(std::launch::async, [&] { return readThrough(mount / "cut.bin", 60s); });
  // Broken twice: once where the client resumes a pooled connection itself, once more on a fresh one.
  ASSERT_TRUE(relay->waitForwarded(Relay::Direction::down, 600'000));
  relay->cut();
  // The count goes on across connections, so this is 600,000 bytes after the first break and well
  // before the end at 2,000,000.
  ASSERT_TRUE(relay->waitForwarded(Relay::Direction::down, 1'200'000));
  relay->cut();
  const auto got = read.get();
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(*got == bytes) << "the same bytes, in order";
  std::size_t resumed = 0;
  // In this log the requested range follows the path, so a line beginning like this is a request
  // for a part. All GETs less these must leave 1, the original request for the whole file.
  for (const auto& line : apache.accessLog()) resumed += line.starts_with("GET /cut.bin|bytes=");
  EXPECT_GE(resumed, 1u);
  EXPECT_EQ(requests("GET", "/cut.bin") - resumed, 1u) << "nothing was asked for from the start again";
}

TEST_F(MountTest, ListingStartsAHostThatStoppedAndRemovalCleansUp) {
  const DomainLayout layout(roots, kDomain);
  ASSERT_TRUE(control::request(layout.socketFile(), control::kStop).has_value());
  bool down = false;
  for (int i = 0; i < 200 && !down; ++i) {
    std::this_thread::sleep_for(50ms);
    // The host counts as down once its socket gives no answer within 200 ms. A request that still
    // succeeds means another round, up to 200 of them.
    down = !control::request(layout.socketFile(), control::kUrl, 200ms).has_value();
  }
  ASSERT_TRUE(down);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(service->getDomains().size(), 1u);
  EXPECT_EQ(service->userVisibleUrl(kDomain).value_or(""), mount) << "the listing started it again";
  apache.put("again.txt", "a");
  EXPECT_EQ(names(mount), std::set<std::string>{"again.txt"});

  ASSERT_TRUE(service->removeDomain(kDomain).has_value());
  // Removal has to clear each trace: the folder in the home, the cache, the registry entry and the
  // listing. A signal to the domain must then fail as well.
  EXPECT_FALSE(fs::exists(mount));
  EXPECT_FALSE(fs::exists(layout.cacheFolder()));
  EXPECT_FALSE(fs::exists(layout.registryFile()));
  EXPECT_TRUE(service->getDomains().empty());
  EXPECT_FALSE(service->signalWorkingSet(kDomain).has_value());
  // The folder no longer exists, so the fixture's path to it is emptied before the teardown runs.
  mount.clear();
}

TEST(DomainService, AHostThatCannotStartIsAClearError) {
  quarro::testing::TempDir dir("svc");
  // The service gets roots of its own below a temporary folder, so nothing is read from or written
  // to the user's real ones.
  DomainRoots roots{dir.path() / "h", dir.path() / "d/quarro/files", dir.path() / "c/quarro/files",
                    dir.path() / "r/quarro-files"};
  DomainService service({dir.path() / "no-such-host", roots});
  auto added = service.addDomain({"x", "X"});
  ASSERT_FALSE(added);
  // Without FUSE on the machine the service fails for that reason instead, and the error this test
  // is about cannot be reached.
  if (added.error().kind == DomainServiceError::Kind::fuseUnavailable) GTEST_SKIP() << added.error().message;
  EXPECT_EQ(added.error().kind, DomainServiceError::Kind::hostFailed);
  EXPECT_FALSE(added.error().message.empty());

  // The real host program with the same roots, so the failure this time comes from the domain
  // being unknown and not from the missing program.
  DomainService real({QUARRO_FILES_HOST, roots});
  auto unregistered = real.userVisibleUrl("never-added");
  ASSERT_FALSE(unregistered);
  EXPECT_EQ(unregistered.error().kind, DomainServiceError::Kind::notRegistered);
}

TEST_F(MountTest, OneHostPerDomainAndTheSocketAnswersOnlyItsUser) {
  process::LaunchOptions second{QUARRO_FILES_HOST, {"--domain", kDomain}};
  // The variables lead the second host to the fixture's folders. With other folders it would not
  // meet the running host and could start.
  second.setEnvironment = {{"HOME", roots.home.string()},
                           {"XDG_DATA_HOME", (dir.path() / "data").string()},
                           {"XDG_CACHE_HOME", (dir.path() / "cache").string()},
                           {"XDG_RUNTIME_DIR", (dir.path() / "run").string()}};
  second.standardOutput = process::Stdio::null;
  auto child = process::Process::start(second);
  ASSERT_TRUE(child.has_value());
  auto status = child->wait();
  ASSERT_TRUE(status.has_value());
  // The fixture's host already serves this domain, so the newcomer has to exit with a failure by
  // itself; the wait above would not return if it kept running.
  EXPECT_FALSE(status->success());

  const fs::path socket = DomainLayout(roots, kDomain).socketFile();
  struct stat st {};
  ASSERT_EQ(::stat(roots.runtimeRoot.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(roots.runtimeRoot.c_str(), 0755);  // let the stranger reach the socket, so its uid is what stops it
  ::chmod(socket.c_str(), 0777);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it. Exit code 3 stands for a change that failed, so a test without the privilege does not
    // pass by accident.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    // Asked as the other user: an answer ends the child with 1, a refusal with 0. _exit leaves at
    // once, without running the exit handlers copied from the test process.
    auto reply = control::request(socket, control::kUrl, 3s);
    ::_exit(reply ? 1 : 0);
  }
  int code = -1;
  ::waitpid(pid, &code, 0);
  ::chmod(roots.runtimeRoot.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << "another user got an answer";
  // The same request from the right user still succeeds, so the refusal above was not due to a
  // host that had stopped answering.
  EXPECT_TRUE(control::request(socket, control::kUrl).has_value());
}

}  // namespace
}  // namespace quarro::platform::fileprovider
