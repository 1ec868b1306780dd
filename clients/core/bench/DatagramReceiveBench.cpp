// Datagrams per second received over loopback: a minimal recvmmsg loop (the machine's ceiling) against the
// datagram transport alone and the datagram transport feeding the video receiver. A sender blasts the frames
// of a video stream with sendmmsg at whichever receiver is being measured; rounds alternate between the three
// and the medians and their ratios to the ceiling are printed, with the receiving side's CPU time per
// datagram (the process's CPU time less the senders'), which a busy machine disturbs less than the rates.
//
//   quarro_datagram_bench [--rounds N] [--seconds S] [--senders N] [--burst N] [--interleave]
//
// --senders N splits each frame among N sending threads (frames still arrive whole and in order), to offer
// more than one thread can. Without it the bench first finds how many senders the recvmmsg loop needs before
// it is the bottleneck (more senders no longer raise its rate) and feeds all three receivers from that many;
// --interleave lets each of them send whole frames of its own instead, which saturates the receivers but
// interleaves the frames (the video receiver then mostly gives them up);
// --burst is the number of datagrams per sendmmsg call. Receivers and senders run on separate halves of the
// CPUs. On a shared machine the rates swing from run to run: compare ratios of one run, on a quiet machine.
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VideoFrameDatagrams.hpp"
#include "quarro/client/net/transport/AsioDatagramTransport.hpp"
#include "quarro/client/video/VideoReceiver.hpp"

namespace {

using quarro::client::Bytes;
namespace video = quarro::client::video;
using Clock = std::chrono::steady_clock;

constexpr int kData = 100;
constexpr int kPercent = 10;
constexpr std::size_t kPayload = 1024;
constexpr std::size_t kDatagramBytes = 32 + kPayload;

struct Options {
  int rounds = 5;
  double seconds = 1.0;
  int senders = 0;  // 0: as many as the reference loop needs
  int burst = 16;
  bool interleave = false;
};

double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::uint64_t threadCpuNanoseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

int udpSocket() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    std::perror("socket");
    std::exit(1);
  }
  timeval tv{0, 100'000};  // blocking calls come back to look at the stop flag
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// The CPUs this process may use, split in two halves: receivers run on the first, senders on the second, so
// that the scheduler never puts a receiver on its sender's CPU (they would then take turns, one datagram per
// switch, and measure the scheduler).
struct CpuHalves {
  cpu_set_t receivers{};
  cpu_set_t senders{};
  bool split = false;
};

CpuHalves splitCpus() {
  CpuHalves h;
  cpu_set_t all{};
  if (::sched_getaffinity(0, sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return h;
  const int half = CPU_COUNT(&all) / 2;
  int seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, seen++ < half ? &h.receivers : &h.senders);
  }
  h.split = true;
  return h;
}

const CpuHalves& cpuHalves() {
  static const CpuHalves halves = splitCpus();
  return halves;
}

// Waits for the receiver's first ping, connects back to it and sends frames until stopped. Several threads
// share the socket and each frame: thread t sends the shards t, t + threads, ..., and no thread starts the
// next frame before all have sent this one, so frames reach the receiver whole and in order, only faster.
class Sender {
 public:
  Sender(int threads, int burst, bool interleave)
      : threads_(std::min(threads, 64)),
        burst_(static_cast<std::size_t>(burst)),
        interleave_(interleave),
        fd_(udpSocket()) {
    sockaddr_in a = loopback(0);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("bind");
      std::exit(1);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Sender() {
    stop();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }
  // CPU time the sending threads have used so far.
  double cpuSeconds() const {
    std::uint64_t total = 0;
    for (const auto& c : cpu_) total += c.load(std::memory_order_relaxed);
    return static_cast<double>(total) / 1e9;
  }

  // Returns false when no ping came within two seconds.
  bool start() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    std::array<char, 64> ping{};
    for (const auto deadline = Clock::now() + std::chrono::seconds(2);;) {
      if (::recvfrom(fd_, ping.data(), ping.size(), 0, reinterpret_cast<sockaddr*>(&peer), &len) >= 0) break;
      if (Clock::now() > deadline) return false;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), len) != 0) return false;
    for (int t = 0; t < threads_; ++t) workers_.emplace_back([this, t] { run(t); });
    return true;
  }

  void stop() {
    stopping_ = true;
    for (auto& w : workers_) w.join();
    workers_.clear();
  }

 private:
  void run(int thread) {
    if (cpuHalves().split)
      ::pthread_setaffinity_np(::pthread_self(), sizeof(cpu_set_t), &cpuHalves().senders);
    std::vector<Bytes> frame = quarro::client::bench::videoFrameDatagrams(kData, kPercent, kPayload, 0);
    std::vector<Bytes> mine;
    const std::size_t step = interleave_ ? 1 : static_cast<std::size_t>(threads_);
    for (std::size_t i = interleave_ ? 0 : static_cast<std::size_t>(thread); i < frame.size(); i += step)
      mine.push_back(std::move(frame[i]));
    std::vector<iovec> iov(mine.size());
    std::vector<mmsghdr> msgs(mine.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      iov[i] = {mine[i].data(), mine[i].size()};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
      const std::uint32_t index = interleave_ ? frameIndex_.fetch_add(1, std::memory_order_relaxed)
                                              : frameIndex_.load(std::memory_order_relaxed);
      for (auto& dg : mine) quarro::client::bench::putLe32(dg.data() + 20, index);
      std::size_t done = 0;
      while (done < msgs.size()) {
        const auto count = static_cast<unsigned>(std::min(msgs.size() - done, burst_));
        const int n = ::sendmmsg(fd_, msgs.data() + done, count, 0);
        if (n <= 0) break;  // a refused or full send: go on with the next frame
        done += static_cast<std::size_t>(n);
      }
      sent_.fetch_add(done, std::memory_order_relaxed);
      cpu_[static_cast<std::size_t>(thread)].store(threadCpuNanoseconds(), std::memory_order_relaxed);
      if (interleave_ ? stopping_.load(std::memory_order_relaxed) : !nextFrame()) return;
    }
  }

  // Waits until every thread has sent the frame; the last to arrive moves all on to the next one. Spins
  // (yielding) rather than sleeping: a futex wake per frame would slow the senders more than the receivers.
  // False once the senders are to stop.
  bool nextFrame() {
    const std::uint32_t phase = phase_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
      arrived_.store(0, std::memory_order_relaxed);
      frameIndex_.fetch_add(1, std::memory_order_relaxed);
      finished_.store(stopping_.load(), std::memory_order_relaxed);
      phase_.store(phase + 1, std::memory_order_release);
    } else {
      while (phase_.load(std::memory_order_acquire) == phase) std::this_thread::yield();
    }
    return !finished_.load(std::memory_order_relaxed);
  }

  int threads_;
  std::size_t burst_;  // datagrams per send call
  bool interleave_;    // each thread sends whole frames of its own, so frames interleave
  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};  // all threads saw the stop at the same frame
  std::atomic<std::uint32_t> frameIndex_{1};
  std::atomic<int> arrived_{0};
  std::atomic<std::uint32_t> phase_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::array<std::atomic<std::uint64_t>, 64> cpu_{};
  std::vector<std::thread> workers_;
};

struct Rates {
  double received = 0;          // datagrams/s at the receiver
  double sent = 0;              // datagrams/s the sender got out meanwhile
  double cpuNsPerDatagram = 0;  // the receiving side's CPU time per datagram received
  double frames = 0;            // frames/s the video receiver assembled
};

// Samples `received` over the measured window once the sender has run for a short warm-up.
Rates measure(Sender& sender, const std::function<std::uint64_t()>& received, const Options& options) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::uint64_t r0 = received();
  const std::uint64_t s0 = sender.sent();
  const double cpu0 = processCpuSeconds() - sender.cpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  const std::uint64_t r1 = received();
  const std::uint64_t s1 = sender.sent();
  const double cpu1 = processCpuSeconds() - sender.cpuSeconds();
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  const double got = static_cast<double>(r1 - r0);
  return {got / elapsed, static_cast<double>(s1 - s0) / elapsed, got > 0 ? (cpu1 - cpu0) * 1e9 / got : 0};
}

// The reference: one blocking recvmmsg loop into fixed buffers that only counts.
Rates minimalRecvmmsg(const Options& options) {
  Sender sender(options.senders, options.burst, options.interleave);
  const int fd = udpSocket();
  const sockaddr_in to = loopback(sender.port());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  constexpr std::size_t kBatch = 64;
  std::vector<std::array<std::uint8_t, 4096>> buffers(kBatch);
  std::array<iovec, kBatch> iov{};
  std::array<mmsghdr, kBatch> msgs{};
  for (std::size_t i = 0; i < kBatch; ++i) {
    iov[i] = {buffers[i].data(), buffers[i].size()};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  std::atomic<std::uint64_t> count{0};
  std::atomic<bool> stopping{false};
  std::thread loop([&] {
    while (!stopping.load(std::memory_order_relaxed)) {
      const int n = ::recvmmsg(fd, msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
      if (n > 0) count.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    }
  });
  ::send(fd, "PING", 4, 0);
  Rates rates;
  if (sender.start())
    rates = measure(
        sender, [&] { return count.load(); }, options);
  sender.stop();
  stopping = true;
  loop.join();
  ::close(fd);
  return rates;
}

// The datagram transport alone, its handler only counting: what the receive path costs before the receiver.
Rates transportAlone(const Options& options) {
  Sender sender(options.senders, options.burst, options.interleave);
  std::atomic<std::uint64_t> count{0};
  quarro::client::net::AsioDatagramTransport transport("bench-rx", {});
  transport.setOnDatagram(
      [&count](const std::uint8_t*, std::size_t) { count.fetch_add(1, std::memory_order_relaxed); });
  if (!transport.open("127.0.0.1", sender.port())) {
    std::fprintf(stderr, "the transport did not open\n");
    std::exit(1);
  }
  transport.send(reinterpret_cast<const std::uint8_t*>("PING"), 4);
  Rates rates;
  if (sender.start())
    rates = measure(
        sender, [&] { return count.load(); }, options);
  sender.stop();
  transport.close();
  return rates;
}

// Ours: the video receiver on its default transport, counting what it received.
Rates transportAndReceiver(const Options& options) {
  Sender sender(options.senders, options.burst, options.interleave);
  video::VideoReceiverConfig config;
  config.host = "127.0.0.1";
  config.port = sender.port();
  config.codec = quarro::client::VideoCodec::hevc;
  video::VideoReceiver receiver(std::move(config), nullptr, [] {});
  if (!receiver.start()) {
    std::fprintf(stderr, "the receiver did not start\n");
    std::exit(1);
  }
  Rates rates;
  if (sender.start()) {
    const std::uint32_t frames = receiver.framesAssembled();
    const auto start = Clock::now();
    rates = measure(
        sender, [&] { return receiver.totalBytes() / kDatagramBytes; }, options);
    rates.frames =
        (receiver.framesAssembled() - frames) / std::chrono::duration<double>(Clock::now() - start).count();
  }
  sender.stop();
  receiver.stop();
  return rates;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

[[noreturn]] void usage(const char* program, bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: %s [--rounds N] [--seconds S] [--senders N] [--burst N] [--interleave]\n", program);
  if (asked)
    std::fputs(
        "Datagrams per second received over loopback by a minimal recvmmsg loop, by the datagram transport\n"
        "alone and by the transport feeding the video receiver, with their ratios and the CPU time per\n"
        "datagram. --senders splits each frame among N sending threads, --interleave lets each send whole\n"
        "frames of its own, --burst is the datagrams per sendmmsg call. Run it on a quiet machine.\n",
        stdout);
  std::exit(asked ? 0 : 2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") usage(argv[0], true);
    if (flag == "--interleave") {
      o.interleave = true;
      continue;
    }
    if (i + 1 == argc) usage(argv[0]);
    const char* value = argv[++i];
    if (flag == "--rounds") {
      o.rounds = std::max(1, std::atoi(value));
    } else if (flag == "--seconds") {
      o.seconds = std::max(0.1, std::atof(value));
    } else if (flag == "--senders") {
      o.senders = std::clamp(std::atoi(value), 1, 64);
    } else if (flag == "--burst") {
      o.burst = std::max(1, std::atoi(value));
    } else {
      usage(argv[0]);
    }
  }
  return o;
}

// The number of senders past which the reference loop receives no faster (less than 5 % more): from there
// on the receiver, not the sender, sets its rate.
int sendersForReference(Options options) {
  const int available = cpuHalves().split ? CPU_COUNT(&cpuHalves().senders) : 4;
  double best = 0;
  int bestCount = 1;
  for (int count : {1, 2, 3, 4, 6, 8}) {
    if (count > available) break;
    options.senders = count;
    const Rates r = minimalRecvmmsg(options);
    std::printf("reference loop fed by %d sender%s: %.3f M/s received of %.3f M/s sent\n", count,
                count == 1 ? "" : "s", r.received / 1e6, r.sent / 1e6);
    if (r.received <= best * 1.05) break;
    best = r.received;
    bestCount = count;
  }
  return bestCount;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  // The receive threads (the reference loop's, the transport's) are started here and inherit this.
  if (cpuHalves().split) ::sched_setaffinity(0, sizeof(cpu_set_t), &cpuHalves().receivers);
  if (options.senders == 0) {
    options.senders = sendersForReference(options);
    std::printf("every receiver is fed by %d sender%s\n", options.senders, options.senders == 1 ? "" : "s");
  }
  struct Series {
    const char* name;
    Rates (*run)(const Options&);
    std::vector<double> rates, cpu;
  };
  std::array<Series, 3> series{{{"recvmmsg loop", minimalRecvmmsg, {}, {}},
                                {"transport alone", transportAlone, {}, {}},
                                {"transport + video receiver", transportAndReceiver, {}, {}}}};
  for (int round = 0; round < options.rounds; ++round) {
    std::printf("round %d:", round + 1);
    for (Series& s : series) {
      const Rates r = s.run(options);
      std::printf(" %s %.3f M/s (%.0f ns CPU each, sender %.3f M/s)", s.name, r.received / 1e6,
                  r.cpuNsPerDatagram, r.sent / 1e6);
      if (r.frames > 0) std::printf(" %.0f frames/s", r.frames);
      std::printf(";");
      s.rates.push_back(r.received);
      s.cpu.push_back(r.cpuNsPerDatagram);
    }
    std::printf("\n");
  }
  const double ceiling = median(series[0].rates);
  for (const Series& s : series) {
    const double rate = median(s.rates);
    std::printf(
        "%-27s median %9.0f datagrams/s, ratio %.3f, %5.0f ns receive CPU per datagram (%.2fx the "
        "loop's)\n",
        s.name, rate, ceiling > 0 ? rate / ceiling : 0.0, median(s.cpu),
        median(series[0].cpu) > 0 ? median(s.cpu) / median(series[0].cpu) : 0.0);
  }
  return 0;
}
