// The link hand-off socket: only our scheme, from our user, through a private directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quarro/platform/ui/UrlSchemeHandoff.hpp"

namespace quarro::platform::ui {
namespace {

TEST(UrlSchemeHandoff, DeliversOwnSchemeOnlyAndProtectsDirectory) {
  boost::asio::io_context io;
  auto dir = std::filesystem::temp_directory_path() / ("quarro-handoff-" + std::to_string(::getpid()));
  // The folder "sub" does not exist yet, so listen has to create it, and its mode can then be
  // checked: 0700, open to the owner only.
  auto sock = dir / "sub" / "url.sock";
  std::vector<std::string> got;
  auto handoff = UrlSchemeHandoff::listen(
      io, [&](const std::string& u) { got.push_back(u); }, sock);
  ASSERT_TRUE(handoff) << handoff.error();
  struct stat st {};
  ASSERT_EQ(::stat(sock.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second listener on a live socket is refused.
  EXPECT_FALSE(UrlSchemeHandoff::listen(
      io, [](const std::string&) {}, sock));

  // Sending happens on a second thread because this one has to keep running io to receive the
  // link. The second address has a foreign scheme and must be refused on the sending side.
  std::thread sender([&] {
    EXPECT_TRUE(UrlSchemeHandoff::sendToRunningInstance("app.quarro://checkout?done=1", sock));
    EXPECT_FALSE(UrlSchemeHandoff::sendToRunningInstance("https://example.invalid", sock));
  });
  // Runs io in slices of 10 ms, for about two seconds at most, and stops at the first link. The
  // list got has no lock, which relies on the callback being run by io on this thread.
  for (int i = 0; i < 200 && got.empty(); ++i) io.run_for(std::chrono::milliseconds(10));
  sender.join();
  // One more slice after the join, so that a link wrongly let through would still turn up in got
  // before the comparison.
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(got, (std::vector<std::string>{"app.quarro://checkout?done=1"}));
  // Destroying the listener must remove its socket file, after which a link of the right scheme
  // finds no one to take it.
  handoff->reset();
  EXPECT_FALSE(std::filesystem::exists(sock));
  EXPECT_FALSE(UrlSchemeHandoff::sendToRunningInstance("app.quarro://x", sock));
  std::filesystem::remove_all(dir);
}

TEST(UrlSchemeHandoff, StaleSocketIsReplacedAndDesktopEntryQuotes) {
  boost::asio::io_context io;
  auto dir = std::filesystem::temp_directory_path() / ("quarro-stale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto sock = dir / "url.sock";
  // An ordinary empty file takes the place of a socket left behind. Nothing listens on it, so
  // listen has to replace it, unlike the live socket in the test above, which it refuses.
  std::ofstream(sock) << "";
  EXPECT_TRUE(UrlSchemeHandoff::listen(
      io, [](const std::string&) {}, sock));
  auto entry = UrlSchemeHandoff::desktopEntry("/opt/My \"Apps\"/Quarro");
  // The path contains a space and quotes, so it is wrapped in quotes as a whole and its inner
  // quotes get a backslash. The %u stays outside the quotes, where it can be replaced by the link.
  EXPECT_NE(entry.find("Exec=\"/opt/My \\\"Apps\\\"/Quarro\" %u"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/app.quarro;"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// A socket placed straight in a shared folder (like /tmp) leaves that folder's permissions alone; only the
// folders listen creates are made private.
TEST(UrlSchemeHandoff, LeavesExistingFoldersAlone) {
  boost::asio::io_context io;
  auto shared = std::filesystem::temp_directory_path() / ("quarro-shared-" + std::to_string(::getpid()));
  std::filesystem::create_directories(shared);
  // The mode is set with chmod because the one given at creation is cut down by the umask. 01777
  // is the mode of a shared folder with the sticky bit.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // The wider mask 07777 keeps the sticky bit, so losing it would be noticed too.
  auto modeOf = [](const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  // The first socket lies directly in the shared folder, so no folder has to be made. The second
  // needs two new levels, and both must come out private, not just the innermost.
  for (auto sock : {shared / "url.sock", shared / "made" / "deeper" / "url.sock"}) {
    SCOPED_TRACE(sock.string());
    auto handoff = UrlSchemeHandoff::listen(
        io, [](const std::string&) {}, sock);
    ASSERT_TRUE(handoff) << handoff.error();
    EXPECT_EQ(modeOf(shared), 01777u);
    if (sock.parent_path() != shared) {
      EXPECT_EQ(modeOf(shared / "made"), 0700u);
      EXPECT_EQ(modeOf(sock.parent_path()), 0700u);
    }
  }
  std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace quarro::platform::ui
