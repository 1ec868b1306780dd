// Self-update: off unless a feed and a key are configured; a newer version from the feed is offered and
// installed only when the downloaded file's signature verifies against the configured key, against a
// scripted feed over a real socket and keys and signatures made by the openssl command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "shell/AppUpdater.hpp"
#include "shell/tests/ShellPeerSupport.hpp"

namespace quarro::app {
namespace {

using testing_support::LoopbackPeer;
using testing_support::SigningKey;
using State = AppUpdater::State;

// The map moves into the returned closure, and the pointers it hands out point into that map, so
// they are good only while the closure lives. An absent name gives nullptr and a name set to ""
// gives an empty string, which lets a row tell unset from empty.
EnvironmentLookup lookupIn(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> const char* {
    auto it = variables.find(name);
    return it == variables.end() ? nullptr : it->second.c_str();
  };
}

// A file that cannot be opened reads as an empty string, so a program file that went away shows up
// as a failed comparison and not as an exception.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AppUpdater, NewerVersionsCompareNumberByNumber) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Parts compare as numbers: 0.10.0 is over 0.9.1 because 10 is more than 9, although as text it
  // would sort lower. A part left out counts as zero, so 0.1 equals 0.1.0. Text that is not plain
  // numbers is not newer, even 1.0.0-beta over 0.1.0.
  for (auto c : {Case{"0.2.0", "0.1.0", true}, Case{"0.10.0", "0.9.1", true}, Case{"0.1.0", "0.1.0", false},
                 Case{"0.1", "0.1.0", false}, Case{"0.1.0.1", "0.1.0", true}, Case{"0.0.9", "0.1.0", false},
                 Case{"1.0.0-beta", "0.1.0", false}, Case{"", "0.1.0", false}, Case{"v2", "0.1.0", false}})
    EXPECT_EQ(isNewerVersion(c.candidate, c.current), c.newer) << c.candidate << " over " << c.current;
}

TEST(AppUpdater, OnOnlyWithAFeedAndAReadableKey) {
  SigningKey key;
  struct Case {
    std::map<std::string, std::string> variables;
    bool configured;
  };
  // Feed and key have to be good together; the rows leave out or spoil one at a time. "AAAA" is
  // good base64 but holds only three bytes, so decoding alone does not make a key, and a file:
  // address is refused as a feed even with a good key.
  for (auto& c : std::vector<Case>{
           {{}, false},
           {{{"QUARRO_UPDATE_FEED", "https://updates.example/feed.json"}}, false},
           {{{"QUARRO_UPDATE_PUBLIC_KEY", key.publicKeyBase64}}, false},
           {{{"QUARRO_UPDATE_FEED", ""}, {"QUARRO_UPDATE_PUBLIC_KEY", key.publicKeyBase64}}, false},
           {{{"QUARRO_UPDATE_FEED", "https://updates.example/feed.json"},
             {"QUARRO_UPDATE_PUBLIC_KEY", "not a key"}},
            false},
           {{{"QUARRO_UPDATE_FEED", "https://updates.example/feed.json"},
             {"QUARRO_UPDATE_PUBLIC_KEY", "AAAA"}},
            false},
           {{{"QUARRO_UPDATE_FEED", "file:///tmp/feed.json"},
             {"QUARRO_UPDATE_PUBLIC_KEY", key.publicKeyBase64}},
            false},
           {{{"QUARRO_UPDATE_FEED", "https://updates.example/feed.json"},
             {"QUARRO_UPDATE_PUBLIC_KEY", key.publicKeyBase64}},
            true},
       })
    EXPECT_EQ(UpdateSettings::fromEnvironment(lookupIn(c.variables)).has_value(), c.configured);
  EXPECT_TRUE(AppUpdater::startsWithApp(lookupIn({})));
  // Being set is what counts here, not the value: an empty QUARRO_UNDER_TEST already keeps the
  // updater from starting with the app.
  EXPECT_FALSE(AppUpdater::startsWithApp(lookupIn({{"QUARRO_UNDER_TEST", ""}})));
}

TEST(AppUpdater, WithoutSettingsNothingIsAskedOrOffered) {
  LoopbackPeer peer;
  quarro::testing::TempDir dir("quarro-update");
  AppUpdater updater(std::nullopt, dir.path() / "Quarro", peer.session(), "0.1.0");
  EXPECT_EQ(*updater.state, State::off);
  EXPECT_FALSE(*updater.canCheckForUpdates);
  peer.run(updater.checkForUpdates());
  EXPECT_EQ(*updater.state, State::off);
  // The state alone could stay off while a request still went out, so the peer's own record is
  // checked as well.
  EXPECT_TRUE(peer.server.requests().empty());
}

// One scripted feed and what it must lead to. Both states are given because install() is run in
// every row, also after a check that offered nothing, where it has to leave the state as it was.
struct FeedCase {
  const char* what;
  int feedStatus;
  std::string feedVersion;
  bool signTheDownload;  // else the signature is of other bytes
  bool corruptFeed;
  State afterCheck;
  State afterInstall;
  bool replaced;
  bool failureShown;  // the window marks the last message as a failure
  int downloadStatus = 200;
};

TEST(AppUpdater, InstallsOnlyANewerVersionWhoseSignatureVerifies) {
  SigningKey key;
  const std::string payload = "#!/bin/sh\necho Quarro 0.2.0\n";
  for (auto& c : std::vector<FeedCase>{
           {"newer and signed", 200, "0.2.0", true, false, State::available, State::installed, true, false},
           {"newer, signature of other bytes", 200, "0.2.0", false, false, State::available, State::failed,
            false, true},
           {"the same version", 200, "0.1.0", true, false, State::upToDate, State::upToDate, false, false},
           {"an older version", 200, "0.0.9", true, false, State::upToDate, State::upToDate, false, false},
           {"the feed fails", 503, "0.2.0", true, false, State::failed, State::failed, false, true},
           {"the feed is not a feed", 200, "0.2.0", true, true, State::failed, State::failed, false, true},
           // The offer stands, so the state is the same as before the download: only the mark tells.
           {"the download fails", 200, "0.2.0", true, false, State::available, State::available, false, true,
            404},
       }) {
    // A new peer and folder for each row keep the recorded requests and the program file of one
    // row out of the next.
    LoopbackPeer peer;
    quarro::testing::TempDir dir("quarro-update");
    auto program = dir.path() / "Quarro";
    // The temporary stream closes at the end of this statement, so the old bytes are on disk
    // before the updater can replace them.
    std::ofstream(program) << "old program";
    // The bad signature is made with the right key over other bytes, so it is well formed and only
    // the check against the downloaded bytes can refuse it.
    std::string signature = key.signBase64(c.signTheDownload ? payload : payload + "tampered");
    nlohmann::json feed{{"version", c.feedVersion},
                        {"url", peer.server.baseUrl() + "/download/Quarro"},
                        {"signature", signature}};
    peer.server.route(
        "GET", "/feed.json",
        quarro::testing::Reply{.status = c.feedStatus, .body = c.corruptFeed ? "<html>" : feed.dump()});
    peer.server.route("GET", "/download/Quarro",
                      quarro::testing::Reply{.status = c.downloadStatus, .body = payload});
    AppUpdater updater(UpdateSettings::fromEnvironment(
                           lookupIn({{"QUARRO_UPDATE_FEED", peer.server.baseUrl() + "/feed.json"},
                                     {"QUARRO_UPDATE_PUBLIC_KEY", key.publicKeyBase64}})),
                       program, peer.session(), "0.1.0");
    ASSERT_TRUE(*updater.canCheckForUpdates) << c.what;
    peer.run(updater.checkForUpdates());
    EXPECT_EQ(*updater.state, c.afterCheck) << c.what << ": " << *updater.message;
    // After the check the mark follows the state. In the 404 row it is still false here and turns
    // true only after install().
    EXPECT_EQ(*updater.messageIsFailure, c.afterCheck == State::failed) << c.what;
    peer.run(updater.install());
    EXPECT_EQ(*updater.state, c.afterInstall) << c.what << ": " << *updater.message;
    EXPECT_EQ(*updater.messageIsFailure, c.failureShown) << c.what << ": " << *updater.message;
    EXPECT_EQ(readFile(program), c.replaced ? payload : "old program") << c.what;
    if (c.replaced) {
      struct stat st {};
      ASSERT_EQ(::stat(program.c_str(), &st), 0);
      // The mask drops the file type bits. The old program was written by a plain stream, which
      // gives no execute permission, so 0755 has to come from the install itself.
      EXPECT_EQ(st.st_mode & 0777, 0755u);
      EXPECT_EQ(*updater.message, "Quarro 0.2.0 is installed. Open Quarro again to use it.");
    }
    // Only an offered version is ever downloaded.
    bool downloaded = false;
    for (auto& r : peer.server.requests()) downloaded |= r.path == "/download/Quarro";
    // The rows with a bad signature and with the 404 also count as downloaded: both were offered,
    // and their failure comes after the request.
    EXPECT_EQ(downloaded, c.afterCheck == State::available) << c.what;
    // A failed check or install must not lock the updater, so another check stays possible after
    // every row.
    EXPECT_TRUE(*updater.canCheckForUpdates) << c.what;
  }
}

}  // namespace
}  // namespace quarro::app
