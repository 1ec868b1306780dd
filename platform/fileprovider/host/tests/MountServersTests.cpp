// The everyday set through a real mount (MountFixture.hpp), against each WebDAV server the share may run
// on: Apache's mod_dav, nginx with dav-ext, lighttpd's mod_webdav and rclone's serve webdav. What each server
// refuses in the form of a request is taken care of by the client; what a program sees must not change.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "MountFixture.hpp"
#include "quarro/testing/DavServer.hpp"

namespace quarro::platform::fileprovider {
namespace {

using quarro::testing::DavServerKind;

// The mount of MountFixture.hpp, served by each of the servers.
class MountServersTest : public MountFixture, public ::testing::WithParamInterface<DavServerKind> {
 protected:
  quarro::testing::DavServer& dav() override { return *server; }

  std::string readThrough(const fs::path& p) { return MountFixture::readThrough(p).value_or("error"); }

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

  std::unique_ptr<quarro::testing::DavServer> server = quarro::testing::makeDavServer(GetParam());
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

// The same before anything taught the host, with a save too large for a server to read before it answers:
// rclone refuses the tag of a save from its head and drops the connection while the body still comes.
TEST_P(MountServersTest, ALargeSaveOverAFileAsReadIsNoConflict) {
  const std::string theirs = pattern(1 << 20, 1);
  server->put("large.bin", theirs);
  EXPECT_EQ(sha256(readThrough(mount / "large.bin")), sha256(theirs));
  const std::string mine = pattern(8 << 20, 3);
  EXPECT_EQ(writeThrough(mount / "large.bin", mine, O_WRONLY), 0);
  EXPECT_EQ(sha256(readFile(server->documentRoot() / "large.bin")), sha256(mine));
  EXPECT_EQ(shareNames(), (std::set<std::string>{"large.bin"}));
  EXPECT_TRUE(unsent().empty());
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

// An `rm` takes the file only as this computer read it: a newer one saved elsewhere meanwhile stays, and
// the host says why.
TEST_P(MountServersTest, ARemovalNeverTakesANewerVersion) {
  server->put("kept.txt", "read here");
  server->put("gone.txt", "read here too");
  EXPECT_EQ(readThrough(mount / "kept.txt"), "read here");
  EXPECT_EQ(readThrough(mount / "gone.txt"), "read here too");
  server->put("kept.txt", "someone else's newer text");
  EXPECT_EQ(call([&] { return ::unlink((mount / "kept.txt").c_str()); }), EIO);
  EXPECT_EQ(readFile(server->documentRoot() / "kept.txt"), "someone else's newer text");
  const fs::path log = DomainLayout(roots, kDomain).hostStateFolder() / "host.log";
  EXPECT_TRUE(eventually([&] {
    return readFile(log).find("/kept.txt changed on the host since it was read; not removed") !=
           std::string::npos;
  }));
  EXPECT_EQ(call([&] { return ::unlink((mount / "gone.txt").c_str()); }), 0);
  EXPECT_EQ(shareNames(), (std::set<std::string>{"kept.txt"}));
}

// A name someone else took on the server after this computer listed the folder: the new file made here
// under it does not overwrite theirs, and what was written here is kept. A file made here is then saved
// again at the version its upload gave it.
TEST_P(MountServersTest, ANewFileNeverOverwritesOneMadeElsewhereAndIsSavedAgainAsMade) {
  server->put("docs/old.txt", "listed");
  EXPECT_EQ(names(mount / "docs"), std::set<std::string>{"old.txt"});
  server->put("docs/taken.txt", "theirs");
  EXPECT_EQ(writeThrough(mount / "docs" / "taken.txt", "mine"), EIO);
  EXPECT_EQ(readFile(server->documentRoot() / "docs" / "taken.txt"), "theirs");
  EXPECT_EQ(unsent().size(), 1u);

  EXPECT_EQ(writeThrough(mount / "docs" / "made.txt", "made here"), 0);
  EXPECT_EQ(writeThrough(mount / "docs" / "made.txt", "saved again"), 0);
  EXPECT_EQ(readFile(server->documentRoot() / "docs" / "made.txt"), "saved again");
  EXPECT_EQ(readThrough(mount / "docs" / "made.txt"), "saved again");
}

// A file saved again through a descriptor kept open since its first close: the version that close made is
// ours, whatever the server named it with. Someone else's save right after it, of the same size and before
// anything listed the folder, is not: the second save refuses it and keeps what was written here, and the
// file then reads, and saves, as the server's. A file just written is removed and renamed over at once.
TEST_P(MountServersTest, AFileSavedAgainRightAfterItsUploadIsOursAndAChangeMeanwhileIsNot) {
  struct Case {
    const char* name;
    std::optional<std::string> theirs;  // written on the server between the two saves
    int secondClose;
    std::string onServer;
  };
  const fs::path share = server->documentRoot();
  for (const Case& c : {Case{"again.txt", std::nullopt, 0, "mine!!"},
                        Case{"changed.txt", std::string("theirs"), EIO, "theirs"}}) {
    SCOPED_TRACE(c.name);
    const fs::path path = mount / c.name;
    const int fd = within([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); });
    ASSERT_GE(fd, 0);
    EXPECT_EQ(within([&] { return ::pwrite(fd, "first!", 6, 0); }), 6);
    // A close of a second descriptor on it sends it, as SQLite's and an appender's closes do.
    EXPECT_EQ(call([&] { return ::close(::dup(fd)); }), 0);
    EXPECT_EQ(readFile(share / c.name), "first!");
    if (c.theirs) server->put(c.name, *c.theirs);
    EXPECT_EQ(within([&] { return ::pwrite(fd, "mine!!", 6, 0); }), 6);
    EXPECT_EQ(within([&] { return ::close(fd) == 0 ? 0 : errno; }), c.secondClose);
    EXPECT_EQ(readFile(share / c.name), c.onServer);
  }
  EXPECT_EQ(unsent().size(), 1u) << "what the refused save wrote is kept";
  EXPECT_EQ(readThrough(mount / "changed.txt"), "theirs");
  EXPECT_EQ(writeThrough(mount / "changed.txt", "over theirs"), 0);
  EXPECT_EQ(readFile(share / "changed.txt"), "over theirs");

  EXPECT_EQ(writeThrough(mount / "gone.txt", "written"), 0);
  EXPECT_EQ(call([&] { return ::unlink((mount / "gone.txt").c_str()); }), 0);
  EXPECT_EQ(writeThrough(mount / ".again.txt.swp", "saved by the editor"), 0);
  EXPECT_EQ(call([&] { return ::rename((mount / ".again.txt.swp").c_str(), (mount / "again.txt").c_str()); }),
            0);
  EXPECT_EQ(readFile(share / "again.txt"), "saved by the editor");
  EXPECT_EQ(shareNames(), (std::set<std::string>{"again.txt", "changed.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, MountServersTest, ::testing::ValuesIn(quarro::testing::kDavServerKinds),
                         [](const auto& info) {
                           return std::string(quarro::testing::davServerName(info.param));
                         });

}  // namespace
}  // namespace quarro::platform::fileprovider
