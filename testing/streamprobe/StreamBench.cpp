// quarro_stream_bench: the app's stream from the host's datagrams to the screen, measured. For each clip
// (1080p60 HEVC and H.264, 2160p30 HEVC, made with ffmpeg on first use) the fake streaming host sends the
// clip at its frame rate to a child process that runs the app's own stream controller, decoder and stream
// window on an X server of the bench's own (Xvfb); then ffplay plays the same clip in a window of the same
// size. Printed side by side: pictures per second shown against sent, frame-to-screen latency (host's first
// datagram of a frame to the end of the window frame that showed its picture, from timestamps the host and
// the app record on the same monotonic clock) with where it goes, and CPU and memory of both. Before and
// after the app, the floor: the same pictures decoded by libavcodec alone and shown by SDL alone, at the same
// rate.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <boost/asio/steady_timer.hpp>
#include "quarro/client/video/FrameTrace.hpp"
#include "quarro/platform/audio/RecordingAudioOutput.hpp"
#include "quarro/platform/defaults/DefaultsStore.hpp"
#include "quarro/platform/dispatch/MainExecutor.hpp"
#include "quarro/platform/process/Process.hpp"
#include "quarro/platform/ui/Application.hpp"
#include "quarro/platform/ui/Builders.hpp"
#include "quarro/platform/video/SdlPictureRenderer.hpp"

#include "quarro/testing/AnnexBClip.hpp"
#include "quarro/testing/FakeStreamHost.hpp"
#include "quarro/testing/XvfbDisplay.hpp"
#include "streaming/connect/StreamController.hpp"
#include "streaming/window/SessionVideoView.hpp"
#include "streaming/window/StreamWindowController.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quarro::client::video::FrameMoment;
using namespace std::chrono_literals;
namespace process = quarro::platform::process;

std::int64_t nanos(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------------------
// The app side (child process).

// Every moment of every frame, written to the trace file as it happens: kept in memory it would grow with
// the run and hide whether the app's own memory stays flat.
class TraceFile final : public quarro::client::video::FrameTraceRecorder {
 public:
  explicit TraceFile(const std::string& path) : out_(path) {}
  void mark(std::uint64_t ptsUs, FrameMoment moment, Clock::time_point at) override {
    std::lock_guard lock(mutex_);
    out_ << "m " << ptsUs << ' ' << static_cast<int>(moment) << ' ' << nanos(at) << '\n';
  }
  void frame(std::uint32_t frameNumber, std::uint64_t ptsUs, Clock::duration fecTime) override {
    std::lock_guard lock(mutex_);
    out_ << "f " << frameNumber << ' ' << ptsUs << ' '
         << std::chrono::duration_cast<std::chrono::nanoseconds>(fecTime).count() << '\n';
  }
  void close() {
    std::lock_guard lock(mutex_);
    out_.close();
  }

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

std::atomic<bool> stopRequested = false;

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// --app RTSP_PORT AUDIO_PORT KEY KEY_ID CODEC WIDTH HEIGHT FPS TRACE_FILE: connects, opens the stream window
// once connected and draws until SIGTERM; then writes the trace, the window's size and the last statistics.
int runApp(char** argv) {
  using namespace quarro::app;
  namespace ui = quarro::platform::ui;
  const int rtspPort = std::atoi(argv[0]), audioPort = std::atoi(argv[1]);
  const auto key = fromHex(argv[2]);
  const auto keyId = static_cast<std::uint32_t>(std::stoul(argv[3]));
  const bool hevc = std::string(argv[4]) == "hevc";
  const int width = std::atoi(argv[5]), height = std::atoi(argv[6]), fps = std::atoi(argv[7]);
  const std::string tracePath = argv[8];
  ::signal(SIGTERM, [](int) { stopRequested = true; });

  TraceFile trace(tracePath);
  quarro::client::video::FrameTrace::install(&trace);
  auto& main = quarro::platform::dispatch::MainExecutor::shared();
  main.poll();
  quarro::platform::defaults::DefaultsStore store;
  StreamSettings settings(store);
  StreamServices env;
  env.main = main;
  env.clock = quarro::platform::dispatch::Clock::system();
  env.makeSession = [&main](std::weak_ptr<quarro::bridge::QuarroStreamListener> listener) {
    return makeBridgeFacadeSession(std::move(listener),
                                   [&main](std::function<void()> work) { main.post(std::move(work)); });
  };
  env.makePictureSink = [] { return std::make_shared<quarro::platform::video::SdlPictureRenderer>(); };
  env.makeAudioOutput = [] { return std::make_shared<quarro::platform::audio::RecordingAudioOutput>(); };
  env.settings = settings;
  StreamController stream(env);

  ui::Application app(main);
  StreamWindowController window(StreamWindowSystem::of(app));
  // The app's own stream window shows the stream once it is connected, as the connect flow opens it.
  bool shown = false;
  auto show = [&] {
    shown = true;
    window.show(
        [&stream] {
          return ui::View(SessionVideoView{&stream, [] {}});
        },
        stream.streamWidth.get(), stream.streamHeight.get(), [] { stopRequested = true; });
    window.showVideo(stream);
    stream.onResolutionChanged = [&window](int w, int h) { window.resize(w, h); };
  };
  SessionConfig config;
  config.host = "127.0.0.1";
  config.ports = HostPorts::fromHttpPort(47989, rtspPort);
  config.ports.audioUdp = audioPort;
  config.rikey = key;
  config.rikeyid = keyId;
  config.codec = hevc ? VideoCodec::hevc : VideoCodec::h264;
  config.width = width;
  config.height = height;
  config.fps = fps;
  config.bitrateKbps = 50000;
  // A window that is not the stream's keeps the application running until the end, as the main window does.
  app.addWindow(ui::WindowScene{.id = "bench", .title = "bench", .defaultSize = {120, 40}, .content = [] {
                                  return ui::Text("bench");
                                }});
  stream.start(config);

  // Every second the panel published while pictures were drawn; the first and the last can cover a part of a
  // second only (the stream starting, the host stopping), so the median one is reported.
  std::vector<StreamStats> seconds;
  double highestJitterDrop = 0;
  ui::Size windowSize;
  boost::asio::steady_timer tick(main.context());
  std::function<void()> step = [&] {
    if (!shown && stream.status.get() == StreamStatus::connected()) show();
    const StreamStats& now = stream.stats()->stats.get();
    if (now.renderFps > 0 && (seconds.empty() || !(seconds.back() == now))) seconds.push_back(now);
    highestJitterDrop = std::max(highestJitterDrop, now.jitterDropPercent.value_or(0));
    if (window.window()) windowSize = window.window()->contentSize();
    if (stopRequested) {
      stream.stop();
      window.close();
      app.quit();
      return;
    }
    tick.expires_after(20ms);
    tick.async_wait([&](boost::system::error_code) { step(); });
  };
  step();
  app.run();

  quarro::client::video::FrameTrace::install(nullptr);
  trace.close();
  std::ofstream out(tracePath, std::ios::app);
  out << "w " << stream.streamWidth.get() << ' ' << stream.streamHeight.get() << ' ' << windowSize.width
      << ' ' << windowSize.height << '\n';
  StreamStats median;
  if (!seconds.empty()) {
    std::sort(seconds.begin(), seconds.end(),
              [](const StreamStats& a, const StreamStats& b) { return a.incomingFps < b.incomingFps; });
    median = seconds[seconds.size() / 2];
  }
  out << "s " << median.incomingFps << ' ' << median.decodeFps << ' ' << median.renderFps << ' '
      << median.decodeMs << ' ' << median.renderMs << ' ' << median.jitterDropPercent.value_or(-1) << ' '
      << highestJitterDrop << '\n';
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The floor (child process): what no client can go below on this machine. The clip's pictures at its frame
// rate straight into libavcodec, set up as the app's decoder is (low delay, slice threads), each uploaded
// into an SDL YUV texture, drawn and presented in a window of the app's size on the same X server, with the
// renderer the app's window picks. Each picture's time from its packet to the return of the present.

// As the app's window chooses: an accelerated renderer unless GL draws in software, then SDL's own.
SDL_Renderer* floorRenderer(SDL_Window* window) {
  SDL_Renderer* renderer =
      SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  SDL_RendererInfo info{};
  if (renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr &&
      std::string_view(info.name).rfind("opengl", 0) == 0) {
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString != nullptr ? reinterpret_cast<const char*>(getString(0x1F01)) : nullptr;
    const std::string_view text(name != nullptr ? name : "");
    if (text.find("llvmpipe") != text.npos || text.find("softpipe") != text.npos ||
        text.find("Software Rasterizer") != text.npos) {
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
  }
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

// --floor CODEC WIDTH HEIGHT FPS CLIP WARMUP SECONDS OUT: writes one line per measured picture, in ns: the
// whole, its decode, upload, and draw and present.
int runFloor(char** argv) {
  const bool hevc = std::string(argv[0]) == "hevc";
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), fps = std::atoi(argv[3]);
  const auto clip = quarro::testing::AnnexBClip::load(argv[4], hevc);
  const double warmup = std::atof(argv[5]), seconds = std::atof(argv[6]);
  std::ofstream out(argv[7]);
  if (!clip || clip->units.empty()) return 1;
  av_log_set_level(AV_LOG_QUIET);
  // The window's pixels shared with the X server, as the app's windows have them (no GL emulation).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
  SDL_Renderer* renderer = window != nullptr ? floorRenderer(window) : nullptr;
  const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (renderer == nullptr || context == nullptr) return 1;
  context->flags |= AV_CODEC_FLAG_LOW_DELAY;
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 0;
  if (avcodec_open2(context, codec, nullptr) < 0) return 1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SDL_Texture* texture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  out << "r " << (info.name != nullptr ? info.name : "?") << '\n';
  // The window maps first, as the app's does before its first picture.
  for (const auto until = Clock::now() + 500ms; Clock::now() < until;) {
    SDL_PumpEvents();
    std::this_thread::sleep_for(10ms);
  }
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / fps);
  const auto start = Clock::now();
  const auto measureFrom =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
  const auto measureTo =
      measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (std::size_t i = 0;; ++i) {
    const auto at = start + period * static_cast<long>(i);
    if (at >= measureTo) break;
    std::this_thread::sleep_until(at);
    SDL_PumpEvents();
    const auto& unit = clip->units[i % clip->units.size()];
    const auto begin = Clock::now();
    av_packet_unref(packet);
    if (av_new_packet(packet, static_cast<int>(unit.bytes.size())) < 0) return 1;
    std::memcpy(packet->data, unit.bytes.data(), unit.bytes.size());
    if (avcodec_send_packet(context, packet) < 0) continue;
    while (avcodec_receive_frame(context, frame) == 0) {
      const auto decoded = Clock::now();
      if (texture == nullptr || textureWidth != frame->width || textureHeight != frame->height) {
        if (texture != nullptr) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, frame->width,
                                    frame->height);
        textureWidth = frame->width;
        textureHeight = frame->height;
      }
      SDL_UpdateYUVTexture(texture, nullptr, frame->data[0], frame->linesize[0], frame->data[1],
                           frame->linesize[1], frame->data[2], frame->linesize[2]);
      const auto uploaded = Clock::now();
      av_frame_unref(frame);
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
      const auto presented = Clock::now();
      if (begin >= measureFrom)
        out << "t " << nanos(presented) - nanos(begin) << ' ' << nanos(decoded) - nanos(begin) << ' '
            << nanos(uploaded) - nanos(decoded) << ' ' << nanos(presented) - nanos(uploaded) << '\n';
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  if (texture != nullptr) SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

// ---------------------------------------------------------------------------------------------------------
// The bench (parent process).

struct ClipSpec {
  std::string name;
  bool hevc;
  int width, height, fps;
  int bitrateMbps;
};

const std::vector<ClipSpec> allClips = {
    {"hevc-1080p60", true, 1920, 1080, 60, 20},
    {"h264-1080p60", false, 1920, 1080, 60, 20},
    {"hevc-2160p30", true, 3840, 2160, 30, 40},
};

// Runs a tool to its end with this process's output streams; its exit code, -1 when it did not start or end.
int runCommand(const std::vector<std::string>& command) {
  process::LaunchOptions options;
  options.program = command.front();
  options.arguments.assign(command.begin() + 1, command.end());
  options.standardInput = process::Stdio::null;
  options.standardOutput = process::Stdio::inherit;
  options.standardError = process::Stdio::inherit;
  auto child = process::Process::start(options);
  if (!child) return -1;
  const auto status = child->wait();
  return status && status->reason == process::ExitStatus::Reason::exited ? status->number : -1;
}

// Whether a tool is installed: it starts and answers its version.
bool installed(const std::string& tool) {
  process::LaunchOptions options;
  options.program = tool;
  options.arguments = {"-version"};
  options.standardInput = process::Stdio::null;
  options.standardOutput = process::Stdio::null;
  options.standardError = process::Stdio::null;
  auto child = process::Process::start(options);
  return child && child->wait().value_or(process::ExitStatus::exited(-1)).success();
}

// Made once per folder: a moving test picture, five seconds, no B-frames, one key frame at the start, encoded
// for low latency as a streaming host would (several slices per picture for H.264, wavefronts for HEVC).
std::optional<fs::path> makeClip(const ClipSpec& c, const fs::path& folder) {
  const fs::path path = folder / (c.name + (c.hevc ? ".265" : ".264"));
  if (fs::exists(path) && fs::file_size(path) > 0) return path;
  fs::create_directories(folder);
  const std::string rate = std::to_string(c.bitrateMbps) + "M";
  const std::string frames = std::to_string(c.fps * 5);
  const std::vector<std::string> codec =
      c.hevc
          ? std::vector<std::string>{"-c:v",
                                     "libx265",
                                     "-preset",
                                     "ultrafast",
                                     "-tune",
                                     "zerolatency",
                                     "-x265-params",
                                     "keyint=1000:min-keyint=1000:bframes=0:repeat-headers=1:log-level=error"}
          : std::vector<std::string>{"-c:v",        "libx264", "-preset", "veryfast", "-tune",
                                     "zerolatency", "-g",      "1000",    "-bf",      "0"};
  const fs::path part = path.string() + ".part";
  std::vector<std::string> command{"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=" + std::to_string(c.width) + "x" +
                                       std::to_string(c.height) + ":rate=" + std::to_string(c.fps),
                                   "-frames:v",
                                   frames,
                                   "-pix_fmt",
                                   "yuv420p"};
  command.insert(command.end(), codec.begin(), codec.end());
  command.insert(command.end(), {"-b:v", rate, "-maxrate", rate, "-bufsize", rate, "-f",
                                 c.hevc ? "hevc" : "h264", part.string()});
  std::printf("making %s with ffmpeg…\n", path.filename().c_str());
  std::fflush(stdout);
  if (runCommand(command) != 0) return std::nullopt;
  std::error_code error;
  fs::rename(part, path, error);
  if (error) return std::nullopt;
  return path;
}

// A child on the bench's X server, its output thrown away.
std::optional<process::Process> spawn(const std::vector<std::string>& args, const std::string& display) {
  process::LaunchOptions options;
  options.program = args.front();
  options.arguments.assign(args.begin() + 1, args.end());
  options.setEnvironment = {{"DISPLAY", display}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}};
  options.standardInput = process::Stdio::null;
  options.standardOutput = process::Stdio::null;
  options.standardError = process::Stdio::null;
  auto child = process::Process::start(options);
  if (!child) return std::nullopt;
  return std::move(*child);
}

// CPU seconds (user + system) and resident memory of a process, from /proc.
struct Usage {
  double cpuSeconds = 0;
  double rssMiB = 0;
};
std::optional<Usage> usageOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  if (f.size() < 13) return std::nullopt;
  // After the name: state is field 3, utime field 14 and stime 15 of the whole line.
  const double ticks = double(::sysconf(_SC_CLK_TCK));
  Usage u;
  u.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / ticks;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(status, l);)
    if (l.rfind("VmRSS:", 0) == 0) u.rssMiB = std::stod(l.substr(6)) / 1024.0;
  return u;
}

// Usage over the measured span: CPU as a share of one core, memory at its start, end and highest.
struct Load {
  double cpuPercent = 0;
  double rssStart = 0, rssEnd = 0, rssMax = 0;
};

// Samples a process every 100 ms from `from` to `to`.
Load measure(pid_t pid, Clock::time_point from, Clock::time_point to) {
  std::this_thread::sleep_until(from);
  const auto first = usageOf(pid);
  Load load;
  if (!first) return load;
  load.rssStart = load.rssMax = first->rssMiB;
  Usage last = *first;
  while (Clock::now() < to) {
    std::this_thread::sleep_for(100ms);
    if (auto u = usageOf(pid)) {
      last = *u;
      load.rssMax = std::max(load.rssMax, u->rssMiB);
    }
  }
  load.rssEnd = last.rssMiB;
  const double seconds = std::chrono::duration<double>(to - from).count();
  load.cpuPercent = 100.0 * (last.cpuSeconds - first->cpuSeconds) / seconds;
  return load;
}

void stopProcess(process::Process& child) {
  (void)child.terminate(5s);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * double(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

struct Stage {
  const char* name;
  std::vector<double> ms;
};

struct Result {
  ClipSpec clip;
  bool ran = false;
  std::string failure;
  double sentFps = 0, shownFps = 0;
  int sent = 0, shown = 0;
  std::size_t idrRequests = 0;
  std::vector<double> total;
  std::vector<Stage> stages;
  Load app, ffplay;
  double decodeAloneFps = 0;
  bool ffplayRan = false;
  std::vector<double> floor;               // ms per picture
  std::vector<double> floorParts[3];       // its decode, upload, and draw and present
  double floorBefore = 0, floorAfter = 0;  // medians of its runs before and after the app
  // Of the receive and reassembly: the host's own sending of each frame, and what followed its last datagram.
  std::vector<double> hostSending, afterLastSent;
  std::vector<double> fromLastSent;  // the host's last datagram of a frame to the screen
  std::string floorRenderer;
  int windowWidth = 0, windowHeight = 0;
  std::string panel;
};

Result runClip(const ClipSpec& spec, const fs::path& clipPath, const std::string& self,
               const quarro::testing::XvfbDisplay& x, double warmupSeconds, double seconds, bool withFfplay,
               const fs::path& work) {
  Result r;
  r.clip = spec;
  const auto clip = quarro::testing::AnnexBClip::load(clipPath.string(), spec.hevc);
  if (!clip || clip->units.empty() || !clip->units.front().keyFrame) {
    r.failure = "clip unreadable or not starting with a key frame";
    return r;
  }

  // What this machine decodes right now with the same slice-only threading, the bound under everything.
  {
    const auto begin = Clock::now();
    if (runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "0",
                    "-thread_type", "slice", "-f", spec.hevc ? "hevc" : "h264", "-i", clipPath.string(), "-f",
                    "null", "-"}) == 0)
      r.decodeAloneFps =
          double(clip->units.size()) / std::chrono::duration<double>(Clock::now() - begin).count();
  }

  // The floor, just before and just after the app, so both meet the machine's load of the moment; when the
  // two differ much, the machine changed under the run.
  const auto measureFloor = [&] {
    const fs::path floorPath = work / (spec.name + ".floor");
    std::vector<double> whole;
    auto floor = spawn({self, "--floor", spec.hevc ? "hevc" : "h264", std::to_string(spec.width),
                        std::to_string(spec.height), std::to_string(spec.fps), clipPath.string(),
                        std::to_string(warmupSeconds), std::to_string(seconds), floorPath.string()},
                       x.display());
    if (!floor) return whole;
    (void)floor->wait();
    std::ifstream in(floorPath);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("t ", 0) == 0) {
        std::istringstream l(line.substr(2));
        std::int64_t all = 0, decode = 0, upload = 0, present = 0;
        l >> all >> decode >> upload >> present;
        whole.push_back(double(all) / 1e6);
        r.floorParts[0].push_back(double(decode) / 1e6);
        r.floorParts[1].push_back(double(upload) / 1e6);
        r.floorParts[2].push_back(double(present) / 1e6);
      }
      if (line.rfind("r ", 0) == 0) r.floorRenderer = line.substr(2);
    }
    r.floor.insert(r.floor.end(), whole.begin(), whole.end());
    return whole;
  };
  r.floorBefore = percentile(measureFloor(), 0.5);

  quarro::testing::FakeStreamHost::Options options;
  options.key = fromHex("00112233445566778899aabbccddeeff");
  options.keyId = 0x3456;
  options.video.fps = spec.fps;
  options.video.hostLatencyTenthsMs = 10;
  quarro::testing::FakeStreamHost host(options);
  host.start();
  std::mutex sentMutex;
  std::map<std::uint32_t, std::int64_t> sentAt;      // frame index → first datagram, ns
  std::map<std::uint32_t, std::int64_t> lastSentAt;  // frame index → its last datagram, ns
  host.video().setOnFrameSent([&](std::uint32_t index, std::uint32_t, Clock::time_point at) {
    std::lock_guard lock(sentMutex);
    sentAt[index] = nanos(at);
  });

  const fs::path tracePath = work / (spec.name + ".trace");
  fs::remove(tracePath);
  auto child = spawn(
      {self, "--app", std::to_string(host.rtspPort()), std::to_string(host.audioPort()), toHex(options.key),
       std::to_string(options.keyId), spec.hevc ? "hevc" : "h264", std::to_string(spec.width),
       std::to_string(spec.height), std::to_string(spec.fps), tracePath.string()},
      x.display());
  if (!child) {
    r.failure = "could not start the app side";
    return r;
  }
  if (!host.video().waitForPing(30s)) {
    stopProcess(*child);
    r.failure = "the app never pinged the video port";
    return r;
  }
  // The window opens on connect; give it a moment to map before the first picture.
  std::this_thread::sleep_for(500ms);

  // Frames at the clip's rate on a fixed schedule; the clip loops from its key frame, and starts over from it
  // at the next frame when the app asks for a key frame, as a host's encoder answers.
  const auto period = std::chrono::nanoseconds(1'000'000'000LL / spec.fps);
  const auto start = Clock::now();
  const auto measureFrom =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmupSeconds));
  const auto measureTo =
      measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::thread sender([&] {
    std::size_t answered = host.idrRequests(), position = 0;
    for (std::size_t i = 0;; ++i) {
      const auto at = start + period * static_cast<long>(i);
      if (at >= measureTo + 300ms) break;
      std::this_thread::sleep_until(at);
      if (const std::size_t asked = host.idrRequests(); asked > answered) {
        answered = asked;
        position = 0;
      }
      const auto& unit = clip->units[position++ % clip->units.size()];
      const std::uint32_t index = host.video().sendFrame(unit.bytes, unit.keyFrame);
      const auto done = Clock::now();
      std::lock_guard lock(sentMutex);
      lastSentAt[index] = nanos(done);
    }
  });
  r.app = measure(child->pid(), measureFrom, measureTo);
  sender.join();
  std::this_thread::sleep_for(300ms);
  r.idrRequests = host.idrRequests();
  stopProcess(*child);
  host.stop();

  // Join the host's send times with the app's moments by presentation time.
  std::map<std::uint64_t, std::map<int, std::int64_t>> moments;
  std::map<std::uint64_t, std::uint32_t> frameOf;
  std::map<std::uint64_t, std::int64_t> fecOf;
  std::ifstream in(tracePath);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    char kind = 0;
    l >> kind;
    if (kind == 'm') {
      std::uint64_t pts;
      int moment;
      std::int64_t at;
      l >> pts >> moment >> at;
      moments[pts][moment] = at;
    } else if (kind == 'f') {
      std::uint32_t number;
      std::uint64_t pts;
      std::int64_t fec;
      l >> number >> pts >> fec;
      frameOf[pts] = number;
      fecOf[pts] = fec;
    } else if (kind == 'w') {
      int sw, sh;
      double ww, wh;
      l >> sw >> sh >> ww >> wh;
      r.windowWidth = int(ww);
      r.windowHeight = int(wh);
    } else if (kind == 's') {
      double in1, dec, ren, decMs, renMs, jitter = -1, highest = 0;
      l >> in1 >> dec >> ren >> decMs >> renMs >> jitter >> highest;
      char drop[32] = "—";
      if (jitter >= 0) std::snprintf(drop, sizeof drop, "%.1f%%", jitter);
      char text[240];
      std::snprintf(text, sizeof text,
                    "panel (median second): Incoming %.1f, Decode %.1f, Render %.1f FPS; Decode time %.1f "
                    "ms, Render time "
                    "%.1f ms; Jitter drop %s (highest in a second of the run %.1f%%)",
                    in1, dec, ren, decMs, renMs, drop, highest);
      r.panel = text;
    }
  }
  if (frameOf.empty()) {
    r.failure = "the app assembled no frame";
    return r;
  }
  std::map<std::uint32_t, std::uint64_t> ptsOf;
  for (const auto& [pts, number] : frameOf) ptsOf[number] = pts;

  const auto m = [](FrameMoment x) { return static_cast<int>(x); };
  r.stages = {{"receive (host send → first datagram in)", {}},
              {"reassembly (rest of the frame's datagrams)", {}},
              {"FEC recovery", {}},
              {"hand-off to the decoder queue", {}},
              {"decode", {}},
              {"convert and hand to the window", {}},
              {"wait for the window's frame", {}},
              {"upload (YUV texture)", {}},
              {"draw and present", {}}};
  const std::int64_t from = nanos(measureFrom), to = nanos(measureTo);
  for (const auto& [index, sent] : sentAt) {
    if (sent < from || sent >= to) continue;
    ++r.sent;
    const auto pts = ptsOf.find(index);
    if (pts == ptsOf.end()) continue;
    const auto& t = moments[pts->second];
    const int needed[] = {m(FrameMoment::firstDatagram), m(FrameMoment::assembled),
                          m(FrameMoment::decodeStart),   m(FrameMoment::decoded),
                          m(FrameMoment::handed),        m(FrameMoment::uploadStart),
                          m(FrameMoment::uploaded),      m(FrameMoment::presented)};
    if (!std::all_of(std::begin(needed), std::end(needed), [&](int k) { return t.contains(k); })) continue;
    ++r.shown;
    const auto ms = [](std::int64_t ns) { return double(ns) / 1e6; };
    const double fec = ms(fecOf[pts->second]);
    const auto at = [&](FrameMoment x) { return t.at(m(x)); };
    r.total.push_back(ms(at(FrameMoment::presented) - sent));
    r.stages[0].ms.push_back(ms(at(FrameMoment::firstDatagram) - sent));
    r.stages[1].ms.push_back(ms(at(FrameMoment::assembled) - at(FrameMoment::firstDatagram)) - fec);
    r.stages[2].ms.push_back(fec);
    r.stages[3].ms.push_back(ms(at(FrameMoment::decodeStart) - at(FrameMoment::assembled)));
    r.stages[4].ms.push_back(ms(at(FrameMoment::decoded) - at(FrameMoment::decodeStart)));
    r.stages[5].ms.push_back(ms(at(FrameMoment::handed) - at(FrameMoment::decoded)));
    r.stages[6].ms.push_back(ms(at(FrameMoment::uploadStart) - at(FrameMoment::handed)));
    r.stages[7].ms.push_back(ms(at(FrameMoment::uploaded) - at(FrameMoment::uploadStart)));
    r.stages[8].ms.push_back(ms(at(FrameMoment::presented) - at(FrameMoment::uploaded)));
    if (const auto last = lastSentAt.find(index); last != lastSentAt.end()) {
      r.hostSending.push_back(ms(last->second - sent));
      r.afterLastSent.push_back(ms(at(FrameMoment::assembled) - last->second));
      r.fromLastSent.push_back(ms(at(FrameMoment::presented) - last->second));
    }
  }
  r.sentFps = r.sent / seconds;
  r.shownFps = r.shown / seconds;
  r.ran = true;
  r.floorAfter = percentile(measureFloor(), 0.5);

  if (withFfplay && r.windowWidth > 0) {
    auto player = spawn({"ffplay",
                         "-hide_banner",
                         "-loglevel",
                         "error",
                         "-nostats",
                         "-an",
                         "-sn",
                         "-f",
                         spec.hevc ? "hevc" : "h264",
                         "-framerate",
                         std::to_string(spec.fps),
                         "-loop",
                         "0",
                         "-x",
                         std::to_string(r.windowWidth),
                         "-y",
                         std::to_string(r.windowHeight),
                         "-window_title",
                         "ffplay",
                         clipPath.string()},
                        x.display());
    if (player) {
      const auto begin = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(warmupSeconds));
      r.ffplay = measure(
          player->pid(), begin,
          begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
      r.ffplayRan = player->isRunning();
      stopProcess(*player);
    }
  }
  return r;
}

void print(const Result& r) {
  std::printf("\n== %s (%dx%d at %d fps)\n", r.clip.name.c_str(), r.clip.width, r.clip.height, r.clip.fps);
  if (!r.ran) {
    std::printf("   not run: %s\n", r.failure.c_str());
    return;
  }
  std::printf("   window %dx%d; the host was asked for %zu key frames\n", r.windowWidth, r.windowHeight,
              r.idrRequests);
  std::printf(
      "   ffmpeg alone decodes the clip here at %.1f pictures per second (slice threads, as the app)\n",
      r.decodeAloneFps);
  std::printf("   pictures per second: sent %.2f, shown %.2f, ratio %.3f (%d of %d frames)\n", r.sentFps,
              r.shownFps, r.sent > 0 ? double(r.shown) / r.sent : 0.0, r.shown, r.sent);
  std::printf("   frame to screen: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              percentile(r.total, 0.5), percentile(r.total, 0.9), percentile(r.total, 0.99),
              percentile(r.total, 1.0));
  if (!r.floor.empty()) {
    const double median = percentile(r.total, 0.5), p90 = percentile(r.total, 0.9);
    const double floorMedian = percentile(r.floor, 0.5), floorP90 = percentile(r.floor, 0.9);
    std::printf(
        "   floor (libavcodec + SDL upload and present, %s): median %.2f ms, p90 %.2f ms (%zu pictures)\n",
        r.floorRenderer.c_str(), floorMedian, floorP90, r.floor.size());
    std::printf("   the floor's median before the stream %.2f ms, after it %.2f ms%s\n", r.floorBefore,
                r.floorAfter,
                std::abs(r.floorAfter - r.floorBefore) > 0.1 * floorMedian
                    ? " (more than a tenth apart: the machine changed during the run)"
                    : "");
    std::printf("   above the floor: median %+.2f ms, p90 %+.2f ms\n", median - floorMedian, p90 - floorP90);
    if (!r.fromLastSent.empty())
      std::printf(
          "   from the host's last datagram of a frame (no decoder of whole frames starts sooner): median\n"
          "   %.2f ms, %+.2f ms above the floor\n",
          percentile(r.fromLastSent, 0.5), percentile(r.fromLastSent, 0.5) - floorMedian);
    std::printf("   the floor's medians: decode %.3f ms, upload %.3f ms, draw and present %.3f ms\n",
                percentile(r.floorParts[0], 0.5), percentile(r.floorParts[1], 0.5),
                percentile(r.floorParts[2], 0.5));
  }
  std::printf("   %-44s %8s %8s %8s %8s\n", "where it goes (ms)", "mean", "median", "p90", "p99");
  for (const auto& s : r.stages) {
    double sum = 0;
    for (double v : s.ms) sum += v;
    std::printf("   %-44s %8.3f %8.3f %8.3f %8.3f\n", s.name, s.ms.empty() ? 0.0 : sum / double(s.ms.size()),
                percentile(s.ms, 0.5), percentile(s.ms, 0.9), percentile(s.ms, 0.99));
  }
  if (!r.hostSending.empty())
    std::printf(
        "   of receive and reassembly: the host sending (its first datagram to its last) median %.3f ms;\n"
        "   its last datagram to the frame assembled median %.3f ms, p90 %.3f ms\n",
        percentile(r.hostSending, 0.5), percentile(r.afterLastSent, 0.5), percentile(r.afterLastSent, 0.9));
  if (!r.panel.empty()) std::printf("   %s\n", r.panel.c_str());
  std::printf("   %-24s %12s %12s %8s\n", "", "Quarro", "ffplay", "ratio");
  if (r.ffplayRan) {
    std::printf("   %-24s %11.1f%% %11.1f%% %8.2f\n", "CPU (share of a core)", r.app.cpuPercent,
                r.ffplay.cpuPercent, r.ffplay.cpuPercent > 0 ? r.app.cpuPercent / r.ffplay.cpuPercent : 0.0);
    std::printf("   %-24s %8.1f MiB %8.1f MiB %8.2f\n", "memory at the end", r.app.rssEnd, r.ffplay.rssEnd,
                r.ffplay.rssEnd > 0 ? r.app.rssEnd / r.ffplay.rssEnd : 0.0);
    std::printf("   %-24s %+8.1f MiB %+8.1f MiB\n", "memory growth", r.app.rssEnd - r.app.rssStart,
                r.ffplay.rssEnd - r.ffplay.rssStart);
  } else {
    std::printf("   %-24s %11.1f%% %12s\n", "CPU (share of a core)", r.app.cpuPercent, "not run");
    std::printf("   %-24s %8.1f MiB (growth %+.1f MiB)\n", "memory at the end", r.app.rssEnd,
                r.app.rssEnd - r.app.rssStart);
  }
}

int usage() {
  std::printf(
      "usage: quarro_stream_bench [--seconds N] [--warmup N] [--clips NAME,...] [--clip-dir DIR]\n"
      "                           [--no-ffplay] [--display N]\n"
      "  Sends each clip from the fake streaming host to the app's stream window on an Xvfb screen of\n"
      "  its own and prints pictures shown against sent, frame-to-screen latency and where it goes, and\n"
      "  CPU and memory against ffplay playing the same clip in a window of the same size, beside the\n"
      "  floor: the clip decoded by libavcodec and shown by SDL alone, each picture's time to the screen.\n"
      "  clips: hevc-1080p60, h264-1080p60, hevc-2160p30 (all by default; the last only with 8 cores or\n"
      "  more); --seconds is the measured span (20), after --warmup seconds (3). Clips are made with\n"
      "  ffmpeg into --clip-dir (bench-clips beside the bench's folder) on first use. The X server takes\n"
      "  display number N when given, else the first free one.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 11 && std::string(argv[1]) == "--app") return runApp(argv + 2);
  if (argc >= 10 && std::string(argv[1]) == "--floor") return runFloor(argv + 2);
  double seconds = 20, warmup = 3;
  bool withFfplay = true;
  std::optional<int> displayNumber;
  std::vector<std::string> names{"hevc-1080p60", "h264-1080p60"};
  if (std::thread::hardware_concurrency() >= 8) names.emplace_back("hevc-2160p30");
  fs::path clipDir = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-clips";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--seconds" && more) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (a == "--warmup" && more) {
      warmup = std::max(0.5, std::atof(argv[++i]));
    } else if (a == "--clips" && more) {
      names.clear();
      std::stringstream list(argv[++i]);
      for (std::string n; std::getline(list, n, ',');) names.push_back(n);
    } else if (a == "--clip-dir" && more) {
      clipDir = argv[++i];
    } else if (a == "--display" && more) {
      displayNumber = std::atoi(argv[++i]);
    } else if (a == "--no-ffplay") {
      withFfplay = false;
    } else {
      return usage();
    }
  }
  std::vector<ClipSpec> specs;
  for (const auto& n : names) {
    const auto it =
        std::find_if(allClips.begin(), allClips.end(), [&](const ClipSpec& c) { return c.name == n; });
    if (it == allClips.end()) {
      std::fprintf(stderr, "unknown clip %s\n", n.c_str());
      return usage();
    }
    specs.push_back(*it);
  }
  if (!installed("ffmpeg") || !quarro::testing::XvfbDisplay::executable()) {
    std::fprintf(stderr, "needs ffmpeg and Xvfb (scripts/install-deps)\n");
    return 1;
  }
  if (withFfplay && !installed("ffplay")) withFfplay = false;
  quarro::testing::XvfbDisplay x;
  if (const auto failure = x.start(3840 + 200, 2160 + 200, displayNumber)) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("quarro-stream-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf("stream bench on %s: %.0f s measured after %.0f s of warm-up per clip\n", x.display().c_str(),
              seconds, warmup);
  for (const auto& spec : specs) {
    const auto path = makeClip(spec, clipDir);
    if (!path) {
      std::printf("\n== %s: ffmpeg could not make the clip (encoder missing?)\n", spec.name.c_str());
      continue;
    }
    print(runClip(spec, *path, self, x, warmup, seconds, withFfplay, work));
    std::fflush(stdout);
  }
  fs::remove_all(work);
  return 0;
}
