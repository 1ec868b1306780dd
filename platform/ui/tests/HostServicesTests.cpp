// Web addresses for the browser, the link hand-off socket, bitmaps and the timers under the views.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quarro/platform/ui/Bitmap.hpp"
#include "quarro/platform/ui/Clock.hpp"
#include "quarro/platform/ui/UrlOpener.hpp"
#include "quarro/platform/ui/UrlSchemeHandoff.hpp"

namespace quarro::ui {
namespace {

TEST(UrlOpenerTest, OnlyWebAddressesPass) {
  struct Case {
    const char* url;
    bool web;
  };
  // The upper-case scheme must pass, while a scheme with no host must not. An address starting
  // with a dash could be taken for an option by the program that opens it.
  for (auto c : {Case{"https://example.invalid/checkout?x=1", true}, Case{"HTTP://example.invalid", true},
                 Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}, Case{"--help", false},
                 Case{"app.quarro://auth", false}, Case{"https://", false}, Case{"", false}}) {
    EXPECT_EQ(isWebAddress(c.url), c.web) << c.url;
  }
  EXPECT_EQ(openInBrowser("-h").error(), OpenUrlError::notWebAddress);
}

TEST(UrlOpenerTest, PassesAddressAsOneArgument) {
  auto dir = std::filesystem::temp_directory_path() / ("quarro-xdg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto log = dir / "args";
  {
    // The inner block closes the stream, so the script is fully written before it is run.
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  std::string url = "https://example.invalid/a;$(touch%20x)?q='1'&r=2";
  ASSERT_TRUE(openInBrowser(url));
  // Waits up to 200 * 10 ms = 2 s for the log. The shell creates the file before printf writes to
  // it, hence the short extra sleep before reading.
  for (int i = 0; i < 200 && !std::filesystem::exists(log); ++i) usleep(10000);
  usleep(20000);
  setenv("PATH", oldPath.c_str(), 1);
  std::ifstream in(log);
  std::string line, all;
  int lines = 0;
  while (std::getline(in, line)) {
    all = line;
    ++lines;
  }
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(all, url);
  std::filesystem::remove_all(dir);
}

TEST(Handoff, DeliversOwnSchemeOnlyAndProtectsDirectory) {
  boost::asio::io_context io;
  auto dir = std::filesystem::temp_directory_path() / ("quarro-handoff-" + std::to_string(::getpid()));
  // The "sub" directory does not exist yet: listening has to create it, open to its owner alone.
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

  // Sending happens on a second thread so that this one can keep running the io_context that
  // serves the listener.
  std::thread sender([&] {
    EXPECT_TRUE(UrlSchemeHandoff::sendToRunningInstance("app.quarro://checkout?done=1", sock));
    EXPECT_FALSE(UrlSchemeHandoff::sendToRunningInstance("https://example.invalid", sock));
  });
  for (int i = 0; i < 200 && got.empty(); ++i) io.run_for(std::chrono::milliseconds(10));
  sender.join();
  // One more short run after the join gives a wrongly accepted https address the chance to show up
  // in the list.
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(got, (std::vector<std::string>{"app.quarro://checkout?done=1"}));
  // Dropping the listener removes its socket file, and sending then reports failure.
  handoff->reset();
  EXPECT_FALSE(std::filesystem::exists(sock));
  EXPECT_FALSE(UrlSchemeHandoff::sendToRunningInstance("app.quarro://x", sock));
  std::filesystem::remove_all(dir);
}

TEST(Handoff, StaleSocketIsReplacedAndDesktopEntryQuotes) {
  boost::asio::io_context io;
  auto dir = std::filesystem::temp_directory_path() / ("quarro-stale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto sock = dir / "url.sock";
  // An ordinary empty file stands in for a leftover socket: nobody answers on it, so listening
  // takes the path over, unlike the live socket in the test above.
  std::ofstream(sock) << "";
  EXPECT_TRUE(UrlSchemeHandoff::listen(
      io, [](const std::string&) {}, sock));
  auto entry = UrlSchemeHandoff::desktopEntry("/opt/My \"Apps\"/Quarro");
  // The quotes inside the path are escaped and the whole path is quoted because of its space,
  // while %u stays outside the quotes.
  EXPECT_NE(entry.find("Exec=\"/opt/My \\\"Apps\\\"/Quarro\" %u"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/app.quarro;"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(BitmapTest, PremultipliesAndRejectsBadPng) {
  std::uint8_t rgba[] = {255, 0, 0, 128, 0, 0, 255, 255};
  auto b = Bitmap::fromRgba(2, 1, rgba);
  // Pixels are packed as alpha, red, green, blue from the top byte down, with colour multiplied by
  // alpha: 255 * 128 / 255 = 128, so half-clear red becomes 0x80800000. Opaque blue keeps its full
  // value.
  EXPECT_EQ(b->pixels[0], 0x80800000u);
  EXPECT_EQ(b->pixels[1], 0xFF0000FFu);
  EXPECT_FALSE(Bitmap::fromPng({1, 2, 3}));
}

TEST(VirtualClockTest, FiresInOrderAndCancelsOnDrop) {
  VirtualClock clock;
  std::vector<int> fired;
  auto a = clock.schedule(std::chrono::seconds(2), [&] { fired.push_back(2); });
  auto b = clock.schedule(std::chrono::seconds(1), [&] { fired.push_back(1); });
  auto c = clock.schedule(std::chrono::seconds(3), [&] { fired.push_back(3); });
  // Giving up the handle cancels the timer. The clock then moves to 5 s, past the 3 s deadline, so
  // a missing 3 can only come from the cancel; 1 before 2 shows that due time decides the order,
  // not scheduling order.
  c.reset();
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace quarro::ui
