// The stream probe binary against the fake streaming host: its help text, argument errors, event lines,
// input lines from standard input, and the two ways a run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quarro/client/bytes/Hex.hpp"
#include "quarro/client/crypto/Digest.hpp"
#include "quarro/testing/FakeStreamHost.hpp"

namespace {

using namespace std::chrono_literals;
using quarro::testing::FakeStreamHost;

// One run of the probe with pipes on its standard input and output.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    std::vector<std::string> argv{QUARRO_STREAMPROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string errTemplate = (std::filesystem::temp_directory_path() / "quarro-probe-err-XXXXXX").string();
    const int err = ::mkstemp(errTemplate.data());
    if (err < 0) return;
    errPath_ = errTemplate;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err, 2);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Probe() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
    if (!errPath_.empty()) std::filesystem::remove(errPath_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  void write(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads output until a line equal to `line` (or starting with it when `prefix`) shows up.
  bool waitForLine(const std::string& line, bool prefix = false, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (const auto& l : lines())
        if (l == line || (prefix && l.rfind(line, 0) == 0)) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Reads to the end of the output and returns the exit status.
  int wait() {
    while (readSome(15000)) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *exitCode_;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(output_);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  const std::string& output() const { return output_; }
  // What it wrote on standard error (read after wait()).
  std::string errors() const {
    std::ifstream in(errPath_);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  bool readSome(int timeoutMs) {
    pollfd p{.fd = stdout_, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(stdout_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string output_;
  std::optional<int> exitCode_;
  std::string errPath_;
};

struct Host {
  FakeStreamHost::Options options = [] {
    FakeStreamHost::Options o;
    o.key = std::vector<std::uint8_t>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    o.keyId = 0x1a2b;
    return o;
  }();
  FakeStreamHost host{options};
  Host() { host.start(); }

  std::vector<std::string> args(const std::string& seconds) const {
    return {"--host",       "127.0.0.1",
            "--rtsp-port",  std::to_string(host.rtspPort()),
            "--audio-port", std::to_string(host.audioPort()),
            "--key",        quarro::client::bytes::toHex(options.key),
            "--key-id",     "0x1a2b",
            "--codec",      "h264",
            "--width",      "320",
            "--height",     "180",
            "--fps",        "30",
            "--bitrate",    "2000",
            "--seconds",    seconds,
            "--input"};
  }
};

TEST(StreamProbe, HelpDocumentsFlagsLinesAndInput) {
  Probe probe({"--help"});
  EXPECT_EQ(probe.wait(), 0);
  for (const char* text :
       {"--host HOST", "--rtsp-port N", "--video-port N", "--control-port N", "--audio-port N", "--key HEX",
        "--key-id ID", "--codec h264|hevc", "--width N --height N", "--fps N", "--bitrate N", "--seconds N",
        "--input", "stage-start NAME", "connection-terminated CODE", "video frame=N", "end REASON",
        "mouse-move DX DY", "key CODE down|up MODIFIERS"}) {
    EXPECT_NE(probe.output().find(text), std::string::npos) << text;
  }
}

TEST(StreamProbe, WrongArgumentsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                                      // no host
      {"--host", "127.0.0.1"},                                 // no key
      {"--host", "127.0.0.1", "--key", "0011"},                // short key
      {"--host", "127.0.0.1", "--key", std::string(32, 'g')},  // not hex
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--rtsp-port", "70000"},
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--codec", "vp9"},
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--seconds"},  // missing value
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--frobnicate", "1"},
      // An id is decimal unless it says 0x: bare hexadecimal digits are refused, not misread.
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--key-id", "1a2b"},
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--key-id", "0x"},
      {"--host", "127.0.0.1", "--key", std::string(32, '0'), "--key-id", "0x100000000"},
  };
  for (const auto& args : cases) {
    Probe probe(args);
    EXPECT_EQ(probe.wait(), 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(probe.output().empty()) << probe.output();
  }
}

TEST(StreamProbe, PrintsEventsSendsInputAndEndsOnTermination) {
  Host h;
  Probe probe(h.args("30"));
  ASSERT_TRUE(probe.waitForLine("connection-started")) << probe.output();
  EXPECT_TRUE(probe.waitForLine("stage-start PLATFORM_INIT"));
  EXPECT_TRUE(probe.waitForLine("stage-complete INPUT_STREAM_START"));
  EXPECT_TRUE(probe.waitForLine("log RTSP_HANDSHAKE ok: codec=H264", true));

  // A video frame is printed with its size and digest.
  ASSERT_TRUE(h.host.video().waitForPing(5s));
  std::vector<std::uint8_t> unit{0, 0, 0, 1, 0x65};
  for (int i = 0; i < 3000; ++i) unit.push_back(static_cast<std::uint8_t>(i * 7));
  const std::uint32_t frame = h.host.video().sendFrame(unit, true);
  ASSERT_NE(frame, 0u);
  const std::string digest = quarro::client::bytes::toHex(quarro::client::crypto::sha256(unit));
  EXPECT_TRUE(probe.waitForLine("video frame=" + std::to_string(frame) +
                                " type=IDR size=" + std::to_string(unit.size()) + " sha256=" + digest))
      << probe.output();

  // Input lines reach the host as input packets; a line that cannot be read is reported.
  probe.write("mouse-move 1 -1");
  probe.write("key 65 down 0");
  probe.write("mouse-button 1 up");
  probe.write("wiggle 3");
  probe.write("mouse-move 1");
  ASSERT_TRUE(probe.waitForLine("input-error wiggle 3"));
  ASSERT_TRUE(probe.waitForLine("input-error mouse-move 1"));
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (h.host.inputEvents().size() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  const auto events = h.host.inputEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].description, "mouseMoveRel dx=1 dy=-1");
  EXPECT_EQ(events[1].channel, 2);
  EXPECT_EQ(events[2].type, 9u);

  // Texts with line breaks stay on one line.
  h.host.control().sendClipboard("one\ntwo\\");
  EXPECT_TRUE(probe.waitForLine(R"(clipboard one\ntwo\\)")) << probe.output();

  // The host ends the stream: one termination line, then the end line, and exit status 0.
  h.host.control().sendTermination({});
  EXPECT_EQ(probe.wait(), 0);
  const auto lines = probe.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "end terminated");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "connection-terminated " + std::to_string(static_cast<int>(0x80030023u))),
            1)
      << probe.output();
}

TEST(StreamProbe, EndsAfterTheGivenSeconds) {
  Host h;
  Probe probe(h.args("1"));
  EXPECT_EQ(probe.wait(), 0);
  const auto lines = probe.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "connection-started"), lines.end()) << probe.output();
  EXPECT_EQ(lines.back(), "end timeout");
}

// The key id typed in either form is read as the same number, which the probe names (a wrong one would go
// unnoticed: the audio still "decrypts", into noise), and a run without audio says so.
TEST(StreamProbe, NamesTheKeyIdItTookAndWarnsWhenNoAudioArrives) {
  struct Case {
    const char* keyId;
    bool audioPortGiven;
  };
  for (auto& c : std::vector<Case>{{"0x1a2b", true}, {"0X1A2B", false}, {"6699", false}}) {
    Host h;
    auto args = h.args("30");
    args[9] = c.keyId;
    if (!c.audioPortGiven) args.erase(args.begin() + 4, args.begin() + 6);  // the audio port's default
    Probe probe(args);
    ASSERT_TRUE(probe.waitForLine("connection-started")) << c.keyId << probe.output();
    if (c.audioPortGiven) {
      ASSERT_TRUE(h.host.audio().waitForPing(5s));
      // The first frames only warm the receiver up.
      for (int sent = 0; sent < 160; sent += 16) {
        ASSERT_EQ(h.host.audio().sendFrames(16), 16);
        std::this_thread::sleep_for(1ms);
      }
      EXPECT_TRUE(probe.waitForLine("audio samples=", true)) << probe.output();
    }
    h.host.control().sendTermination({});
    EXPECT_EQ(probe.wait(), 0);
    EXPECT_NE(probe.errors().find("key id 6699 (0x1a2b)"), std::string::npos) << probe.errors();
    EXPECT_EQ(probe.errors().find("warning: no audio arrived") != std::string::npos, !c.audioPortGiven)
        << c.keyId << ": " << probe.errors();
  }
}

TEST(StreamProbe, FailedSessionExitsWithOne) {
  Host h;
  auto args = h.args("1");
  args[3] = "1";  // nothing listens on RTSP port 1: the handshake keeps trying until the run ends
  Probe probe(args);
  EXPECT_EQ(probe.wait(), 1);
  const auto lines = probe.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(
      std::find_if(lines.begin(), lines.end(),
                   [](const std::string& l) { return l.rfind("stage-failed RTSP_HANDSHAKE ", 0) == 0; }),
      lines.end())
      << probe.output();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "connection-terminated " + std::to_string(static_cast<int>(0x80030023u))),
            1)
      << probe.output();
  EXPECT_EQ(lines.back(), "end timeout") << probe.output();
}

}  // namespace
