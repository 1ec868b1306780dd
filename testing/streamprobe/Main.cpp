// Runs one stream session against a streaming host given on the command line and prints every listener
// event as one line; input events can be typed on standard input. For manual runs and scripted checks.
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quarro/client/bytes/Hex.hpp"
#include "quarro/client/crypto/Digest.hpp"
#include "quarro/client/session/StreamSession.hpp"

namespace {

using quarro::client::Bytes;

// The defaults in parentheses are typed by hand. Those for codec, picture size, frame rate, bit
// rate and run time repeat values set at the top of main, so change both together. The text is a
// raw string, so the backslashes in the escaping rule print exactly as written here.
constexpr const char* kHelp = R"(Usage: quarro_streamprobe --host HOST --key HEX [options]

Runs one stream session and prints each listener event as one line on standard output. The picture
defaults are those of the fake streaming host's test clip (HEVC, 320 x 180, 30 frames a second).

Session:
  --host HOST            streaming host name or address (required)
  --rtsp-port N          RTSP TCP port (48010)
  --video-port N         video UDP port announced in the SDP (47998)
  --control-port N       control port, carried only (47999)
  --audio-port N         audio UDP port the audio receiver pings (48000)
  --key HEX              remote-input key, 32 hex digits (required)
  --key-id ID            remote-input key id, decimal (16) or hexadecimal with 0x (0x10) (0);
                         the value taken is printed on standard error
  --codec h264|hevc      requested codec (hevc)
  --width N --height N   picture size (320 x 180)
  --fps N                frame rate (30)
  --bitrate N            bit rate in kbit/s (2000)
  --rtsp-encrypted       run RTSP inside the encrypted framing
Run:
  --seconds N            end after N seconds (10); the run also ends on termination
  --input                read input events from standard input, one a line (below)
  --help                 this text

Output lines:
  stage-start NAME | stage-complete NAME | stage-failed NAME CODE
  connection-started | connection-terminated CODE | status N (0 good, 1 poor)
  video frame=N type=IDR|P size=BYTES sha256=HEX
  audio samples=N channels=N rate=N
  rumble CONTROLLER LOW HIGH | cursor WIDTHxHEIGHT hotspot=X,Y image=0|1 | clipboard TEXT
  log TEXT
  input-error LINE       an input line that could not be read
  end REASON             last line: "terminated" or "timeout"
  In NAME and TEXT a backslash, carriage return and line feed are written as \\, \r and \n, so that
  every event stays on one line.

Input lines (integers in decimal):
  mouse-move DX DY | mouse-abs X Y REFWIDTH REFHEIGHT | mouse-button BUTTON down|up
  scroll N | hscroll N | key CODE down|up MODIFIERS | text TEXT | clipboard TEXT | idr
  controller NUMBER MASK BUTTONS LT RT LX LY RX RY | arrival NUMBER TYPE CAPABILITIES BUTTONS

When the session connected but no audio frame arrived, a warning on standard error says so: the audio
receiver pings --audio-port, which must be the port the host's audio listens on.

Exit status: 0 when the session connected, 1 when it did not, 2 on wrong arguments.
)";

// Host and core texts may hold line breaks; an event must stay on one line.
std::string oneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The backslash is escaped too, so that a reader can undo the escaping: a real line feed comes
    // out as \n, while a backslash followed by the letter n comes out as \\n.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Session callbacks, the input reader and main all print through line(), whose mutex keeps each
// output line whole. The public members carry the outcome to main: whether the session connected,
// how many audio frames came and whether it terminated.
class Printer : public quarro::client::IStreamListener {
 public:
  void line(const std::string& text, bool last = false) {
    std::lock_guard lock(mutex_);
    // The input reader may still be running: nothing follows the end line.
    if (closed_) return;
    // Set under the same lock as the write, so a caller that was waiting for the mutex finds the
    // output closed and its line is dropped.
    closed_ = last;
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    // Standard output into a pipe is buffered in blocks; flushing here lets a script see each
    // event as it happens.
    std::fflush(stdout);
  }
  void onStageStarting(const std::string& s) override { line("stage-start " + oneLine(s)); }
  void onStageComplete(const std::string& s) override { line("stage-complete " + oneLine(s)); }
  void onStageFailed(const std::string& s, int code) override {
    line("stage-failed " + oneLine(s) + " " + std::to_string(code));
  }
  void onConnectionStarted() override {
    // Stays true after a later termination: the exit status asks whether the session ever
    // connected.
    connected = true;
    line("connection-started");
  }
  void onConnectionTerminated(int code) override {
    // Printed before the flag is set. The other way round, main could wake, print the end line and
    // close the output before this line got out.
    line("connection-terminated " + std::to_string(code));
    {
      // The flag changes under the mutex main waits with. Otherwise the notification could fall
      // between main's check of the flag and its going to sleep, and the run would last its full
      // time.
      std::lock_guard lock(endMutex);
      terminated = true;
    }
    ended.notify_all();
  }
  void onConnectionStatusUpdate(int status) override { line("status " + std::to_string(status)); }
  void onLog(const std::string& text) override { line("log " + oneLine(text)); }
  void onVideoDecodeUnit(const quarro::client::VideoDecodeUnit& u) override {
    // The hash is taken over a copy of exactly u.size bytes, so a script can compare the unit with
    // the one the host sent without the picture data being printed.
    const Bytes bytes(u.data, u.data + u.size);
    line("video frame=" + std::to_string(u.frameNumber) + " type=" + (u.frameType == 1 ? "IDR" : "P") +
         " size=" + std::to_string(u.size) +
         " sha256=" + quarro::client::bytes::toHex(quarro::client::crypto::sha256(bytes)));
  }
  void onAudioFrame(const quarro::client::AudioFrame& f) override {
    ++audioFrames;
    line("audio samples=" + std::to_string(f.sampleCount) + " channels=" + std::to_string(f.channels) +
         " rate=" + std::to_string(f.sampleRate));
  }
  void onRumble(int c, int low, int high) override {
    line("rumble " + std::to_string(c) + " " + std::to_string(low) + " " + std::to_string(high));
  }
  void onCursorShape(const quarro::client::CursorShape& s) override {
    line("cursor " + std::to_string(s.width) + "x" + std::to_string(s.height) +
         " hotspot=" + std::to_string(s.hotspotX) + "," + std::to_string(s.hotspotY) +
         " image=" + (s.hasImage ? "1" : "0"));
  }
  void onClipboardText(const std::string& text) override { line("clipboard " + oneLine(text)); }

  // Atomic because callbacks write these while main reads them without a lock.
  std::atomic<bool> connected{false};
  std::atomic<long long> audioFrames{0};
  // Guards terminated alone. It is never held together with mutex_: line() has returned before the
  // termination callback takes this one.
  std::mutex endMutex;
  std::condition_variable ended;
  bool terminated = false;

 private:
  std::mutex mutex_;
  bool closed_ = false;
};

// Accepts a text only if all of it is one number. from_chars stops at the first character that
// does not fit, so "12x" leaves p short of the end and is refused, as are an empty text, a leading
// space or plus sign, and a value too large for long long. A minus sign is accepted, so callers
// check the range.
std::optional<long long> number(const std::string& text, int base = 10) {
  long long v = 0;
  const auto* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v, base);
  if (ec != std::errc() || p != end) return std::nullopt;
  return v;
}

// An id as people type it: decimal, or hexadecimal after "0x" (or "0X").
std::optional<long long> idNumber(const std::string& text) {
  // "0x10" becomes "10" in base 16, which is 16, while a plain "10" stays ten. A bare "0x" is too
  // short for this branch and fails as a decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return number(text.substr(2), 16);
  return number(text);
}

// One input line; false when it could not be read.
bool sendInput(quarro::client::StreamSession& session, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "text" || verb == "clipboard") {
    // Taken from the raw line, not word by word, to keep the spaces inside: "text a  b" skips the
    // four letters and one separator and sends "a  b" with both spaces. A verb alone sends an
    // empty text; the length check keeps substr from starting past the end, which would throw.
    std::string rest = line.size() > verb.size() + 1 ? line.substr(verb.size() + 1) : std::string();
    verb == "text" ? session.sendText(rest) : session.sendClipboardText(rest);
    return true;
  }
  if (verb == "idr") {
    session.requestIdr();
    return true;
  }
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<int> n;
  // Empty until a "down" or "up" is read, so that a missing state differs from "up".
  std::optional<bool> down;
  for (const auto& w : words) {
    // The state word is kept out of the numbers, so "key 65 down 3" gives n = {65, 3} and the
    // modifiers are n[1].
    if (w == "down" || w == "up") {
      down = w == "down";
      continue;
    }
    const auto v = number(w);
    if (!v) return false;
    n.push_back(static_cast<int>(*v));
  }
  const std::size_t count = n.size();
  if (verb == "mouse-move" && count == 2) {
    session.sendMouseMove(n[0], n[1]);
  } else if (verb == "mouse-abs" && count == 4) {
    // In this chain the number count must match exactly, which keeps every index into n in range.
    // Where down is tested, the test is for its presence: "up" passes too, and *down then gives
    // false.
    session.sendMouseMoveAbs(n[0], n[1], n[2], n[3]);
  } else if (verb == "mouse-button" && count == 1 && down) {
    session.sendMouseButton(n[0], *down);
  } else if (verb == "scroll" && count == 1) {
    session.sendScroll(n[0]);
  } else if (verb == "hscroll" && count == 1) {
    session.sendHScroll(n[0]);
  } else if (verb == "key" && count == 2 && down) {
    session.sendKey(n[0], *down, n[1]);
  } else if (verb == "controller" && count == 9) {
    session.sendController(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]);
  } else if (verb == "arrival" && count == 4) {
    session.sendControllerArrival(n[0], n[1], n[2], n[3]);
  } else {
    // Unknown verbs, wrong counts, a missing down or up and lines of nothing but spaces end here.
    return false;
  }
  return true;
}

// Goes to standard error, so that standard output holds only event lines, and returns the exit
// status for wrong arguments.
int usage(const std::string& message) {
  std::cerr << "quarro_streamprobe: " << message << "\n(see --help)\n";
  return 2;
}

}  // namespace

// Reads the options, starts the session, waits for termination or the time limit, stops the
// session and prints the end line. The exit status depends on having connected, not on how the run
// ended.
int main(int argc, char** argv) {
  quarro::client::SessionConfig config;
  // The fake streaming host's test clip.
  config.codec = quarro::client::VideoCodec::hevc;
  config.width = 320;
  config.height = 180;
  config.fps = 30;
  config.bitrateKbps = 2000;
  config.clientFeatureBit0 = config.clientFeatureBit1 = true;
  int seconds = 10;
  bool readInput = false;
  bool haveKey = false;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (a == "--rtsp-encrypted") {
      config.rtspEncrypted = true;
      continue;
    }
    if (a == "--input") {
      readInput = true;
      continue;
    }
    // Options without a value have already been handled by continue, so they do not swallow the
    // next argument. From here on each option uses up two.
    if (i + 1 >= args.size()) return usage("missing value for " + a);
    const std::string& v = args[++i];
    // Both helpers parse the current value and write the setting only when it is in range; the
    // caller reports a refusal.
    auto port = [&](std::uint16_t& out) {
      const auto n = number(v);
      if (!n || *n < 1 || *n > 65535) return false;
      out = static_cast<std::uint16_t>(*n);
      return true;
    };
    auto positive = [&](std::int32_t& out) {
      const auto n = number(v);
      if (!n || *n < 1 || *n > 1000000) return false;
      out = static_cast<std::int32_t>(*n);
      return true;
    };
    bool ok = true;
    if (a == "--host") {
      config.host = v;
    } else if (a == "--rtsp-port") {
      ok = port(config.rtspPort);
    } else if (a == "--video-port") {
      ok = port(config.videoPort);
    } else if (a == "--control-port") {
      ok = port(config.controlPort);
    } else if (a == "--audio-port") {
      ok = port(config.audioPort);
    } else if (a == "--key") {
      config.rikey = quarro::client::bytes::fromHex(v);
      // Counted in bytes: 32 hex digits make 16.
      ok = config.rikey.size() == 16;
      haveKey = ok;
    } else if (a == "--key-id") {
      const auto n = idNumber(v);
      // Checked in 64 bits before narrowing, so 4294967296 is refused instead of wrapping round to
      // 0.
      ok = n && *n >= 0 && *n <= 0xFFFFFFFFll;
      if (ok) config.rikeyid = static_cast<std::uint32_t>(*n);
      if (!ok)
        return usage("bad value for --key-id: " + v + " (decimal such as 16, or hexadecimal such as 0x10)");
    } else if (a == "--codec") {
      ok = v == "h264" || v == "hevc";
      // An unknown name also selects HEVC here, but ok is false then and the run ends below before
      // the codec is used.
      config.codec = v == "h264" ? quarro::client::VideoCodec::h264 : quarro::client::VideoCodec::hevc;
    } else if (a == "--width") {
      ok = positive(config.width);
    } else if (a == "--height") {
      ok = positive(config.height);
    } else if (a == "--fps") {
      ok = positive(config.fps);
    } else if (a == "--bitrate") {
      ok = positive(config.bitrateKbps);
    } else if (a == "--seconds") {
      std::int32_t s = 0;
      ok = positive(s);
      seconds = s;
    } else {
      return usage("unknown option " + a);
    }
    if (!ok) return usage("bad value for " + a + ": " + v);
  }
  // Checked after the loop, so that the options can come in any order.
  if (config.host.empty()) return usage("--host is required");
  if (!haveKey) return usage("--key (32 hex digits) is required");

  // A wrong id goes unnoticed otherwise: the audio still "decrypts", into noise.
  char keyIdText[64];
  // Printed in both notations, for example "key id 16 (0x10)", so that a decimal taken for
  // hexadecimal shows. The longest text is 30 characters, well within the buffer.
  std::snprintf(keyIdText, sizeof keyIdText, "key id %u (0x%x)", unsigned(config.rikeyid),
                unsigned(config.rikeyid));
  std::cerr << "quarro_streamprobe: " << keyIdText << "\n";

  // The detached reader keeps references to both objects. They stay valid because main leaves
  // through _Exit, which runs no destructors.
  Printer printer;
  quarro::client::StreamSession session;
  session.start(config, &printer);

  std::thread input;
  if (readInput) {
    // Detached reader: standard input may never close, and the run ends on its own clock.
    input = std::thread([&session, &printer] {
      // At the end of standard input only this thread finishes; the session runs on until its own
      // end.
      for (std::string line; std::getline(std::cin, line);) {
        if (line.empty()) continue;
        if (!sendInput(session, line)) printer.line("input-error " + oneLine(line));
      }
    });
    input.detach();
  }

  bool terminated = false;
  {
    std::unique_lock lock(printer.endMutex);
    // The condition is checked before the first sleep, so a termination that came earlier is not
    // missed. The result is the condition's last value: true for terminated, false when the time
    // ran out.
    terminated =
        printer.ended.wait_for(lock, std::chrono::seconds(seconds), [&] { return printer.terminated; });
  }
  // Called after endMutex is released, since the termination callback takes that mutex. The reason
  // was read beforehand, so a termination reported during the stop does not change it, and events
  // reported until then still come before the end line.
  session.stop();
  printer.line(std::string("end ") + (terminated ? "terminated" : "timeout"), true);
  const bool connected = printer.connected.load();
  std::fflush(stdout);
  // Warns only when the session connected; without a connection, missing audio says nothing about
  // the port.
  if (connected && printer.audioFrames.load() == 0)
    std::cerr << "quarro_streamprobe: warning: no audio arrived; the audio receiver pinged port "
              << config.audioPort << ", is that where the host's audio listens? (--audio-port)\n";
  // The detached input reader may still block on standard input: leave without unwinding it.
  std::_Exit(connected ? 0 : 1);
}
