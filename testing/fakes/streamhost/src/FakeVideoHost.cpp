// The fake host's video sender: its own packetiser and FEC encoder, a receive thread for pings and an
// optional thread answering IDR requests.
#include "quarro/testing/FakeVideoHost.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "HostParity.hpp"
#include "HostUdpPort.hpp"

namespace quarro::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// Two locks with separate jobs: sendMutex keeps frames whole and guards the counters and the
// observer, while mutex covers only the drop set, so setDrops() need not wait for a frame being
// sent.
struct FakeVideoHost::Impl {
  Options options;
  HostUdpPort port;
  std::thread idrThread;
  mutable std::mutex mutex;  // guards drops
  std::set<ShardId> drops;
  mutable std::mutex sendMutex;
  std::uint32_t nextFrame = 1;
  std::uint16_t rtpSequence = 0;
  std::uint32_t streamPacket = 0;
  std::atomic<int> keyFramesAnswered{0};
  FrameSent onFrameSent;

  // Returns the data and parity shard counts of each block. With 250 data shards, at most 100 per
  // block and 20 percent parity there are 3 blocks: 84, 83 and 83 data shards, each with 17 parity
  // shards.
  std::vector<std::pair<int, int>> layout(std::size_t auBytes) const {
    const std::size_t frameBytes = auBytes + 8;
    // Rounds up over the access unit plus the 8-byte frame header, so even an empty access unit
    // gives one shard.
    const int total = static_cast<int>((frameBytes + static_cast<std::size_t>(options.shardPayload) - 1) /
                                       static_cast<std::size_t>(options.shardPayload));
    // Four is the most that the two-bit block fields in the packet header can express. Past that
    // point blocks hold more than maxDataPerBlock.
    const int blocks = std::min(4, (total + options.maxDataPerBlock - 1) / options.maxDataPerBlock);
    std::vector<std::pair<int, int>> out;
    int left = total;
    for (int b = 0; b < blocks; ++b) {
      const int data = (left + (blocks - b) - 1) / (blocks - b);
      left -= data;
      const int parity = std::max((data * options.parityPercent + 99) / 100, options.minParity);
      out.emplace_back(data, parity);
    }
    return out;
  }

  // Returns the frame's index, or 0 when no client is known yet. Indexes start at 1, and a refused
  // frame does not use one up.
  std::uint32_t sendFrame(const Bytes& au, bool keyFrame) {
    if (!port.haveClient()) return 0;
    std::lock_guard sending(sendMutex);
    const std::uint32_t frameIndex = nextFrame++;
    const auto p = static_cast<std::size_t>(options.shardPayload);
    Bytes frame(8, 0);
    frame[0] = keyFrame ? 2 : 1;
    frame[2] = static_cast<std::uint8_t>(options.hostLatencyTenthsMs & 0xFF);
    frame[3] = static_cast<std::uint8_t>(options.hostLatencyTenthsMs >> 8);
    frame.insert(frame.end(), au.begin(), au.end());
    const auto blocks = layout(au.size());
    int totalData = 0;
    for (const auto& [d, pc] : blocks) totalData += d;
    // Stores how many bytes of the last data shard are real, so it must be worked out before the
    // padding below. With 1000-byte shards and a 2492-byte access unit the frame is 2500 bytes in
    // 3 shards, and the value is 500.
    putLe32(frame.data() + 4,
            static_cast<std::uint32_t>(frame.size() - static_cast<std::size_t>(totalData - 1) * p));
    frame.resize(static_cast<std::size_t>(totalData) * p, 0);
    // The RTP clock runs at 90 kHz, so at 60 fps each frame adds 1500 and frame 2 is stamped 3000.
    const std::uint32_t timestamp = frameIndex * static_cast<std::uint32_t>(90000 / options.fps);
    std::set<ShardId> dropNow;
    {
      std::lock_guard lock(mutex);
      // A copy taken once means the whole frame is sent under one drop set.
      dropNow = drops;
    }
    std::size_t offset = 0;
    int sent = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const auto [dataCount, parityCount] = blocks[b];
      std::vector<Bytes> data;
      for (int j = 0; j < dataCount; ++j, offset += p) {
        data.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(offset),
                          frame.begin() + static_cast<std::ptrdiff_t>(offset + p));
      }
      const auto parity = hostparity::encodeCauchy(data, parityCount);
      // Data shards come first and parity after them, and a ShardId counts across both: with 84
      // data shards, index 84 is the first parity shard.
      for (int i = 0; i < dataCount + parityCount; ++i) {
        const Bytes& payload = i < dataCount ? data[static_cast<std::size_t>(i)]
                                             : parity[static_cast<std::size_t>(i - dataCount)];
        // Both counters advance before the drop check, so a dropped shard leaves a gap in the
        // numbering, as a packet lost on the network would.
        const std::uint16_t seq = rtpSequence++;
        const std::uint32_t packetIndex = streamPacket++;
        if (dropNow.contains({frameIndex, static_cast<int>(b), i})) continue;
        Bytes dg(32, 0);
        dg[0] = 0x90;
        dg[2] = static_cast<std::uint8_t>(seq >> 8);
        dg[3] = static_cast<std::uint8_t>(seq);
        // The RTP fields up to offset 11 are big-endian, while those from offset 16 on are
        // little-endian.
        putBe32(dg.data() + 4, timestamp);
        putBe32(dg.data() + 8, 0x51525354);
        putLe32(dg.data() + 16, packetIndex);
        putLe32(dg.data() + 20, frameIndex);
        dg[24] = static_cast<std::uint8_t>(i == 0 ? 0x1 : (i == dataCount - 1 ? 0x2 : 0));
        // Bits 4 and 5 hold this block's index and bits 6 and 7 the last block's index. Block 1 of
        // 3 gives 0x10 | 0x80 = 0x90.
        dg[27] = static_cast<std::uint8_t>((b << 4) | ((blocks.size() - 1) << 6));
        // Packs three values into one word: the data shard count from bit 22, the shard index from
        // bit 12 and the parity percentage from bit 4. The count and index have ten bits each, so
        // neither may exceed 1023.
        putLe32(dg.data() + 28, static_cast<std::uint32_t>(dataCount) << 22 |
                                    static_cast<std::uint32_t>(i) << 12 |
                                    static_cast<std::uint32_t>(options.parityPercent) << 4);
        dg.insert(dg.end(), payload.begin(), payload.end());
        // Called just before the first shard that is not dropped, and not at all if every shard
        // is. sendMutex is held here, so the observer must not call sendFrame(), nextFrameIndex()
        // or setOnFrameSent(), which would lock it again.
        if (sent == 0 && onFrameSent) onFrameSent(frameIndex, timestamp, std::chrono::steady_clock::now());
        port.send(dg);
        // Loopback drops what the client's socket buffer cannot hold: keep bursts short.
        if (++sent % 32 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    }
    return frameIndex;
  }
};

FakeVideoHost::FakeVideoHost() : FakeVideoHost(Options{}) {}

FakeVideoHost::FakeVideoHost(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
}

FakeVideoHost::~FakeVideoHost() {
  stop();
}

std::uint16_t FakeVideoHost::start() {
  return impl_->port.start(1 << 20);
}

void FakeVideoHost::stop() {
  Impl& d = *impl_;
  // The port is stopped before the join because the answering thread loops for as long as
  // port.running() holds.
  if (!d.port.stop()) return;
  if (d.idrThread.joinable()) d.idrThread.join();
}

bool FakeVideoHost::waitForPing(std::chrono::milliseconds timeout) const {
  return impl_->port.waitForPing(timeout);
}

std::vector<std::vector<std::uint8_t>> FakeVideoHost::pings() const {
  return impl_->port.pings();
}

void FakeVideoHost::setDrops(std::set<ShardId> drops) {
  std::lock_guard lock(impl_->mutex);
  impl_->drops = std::move(drops);
}

std::uint32_t FakeVideoHost::sendFrame(const std::vector<std::uint8_t>& accessUnit, bool keyFrame) {
  return impl_->sendFrame(accessUnit, keyFrame);
}

// Waits for a frame in progress to finish. The answering thread may still take the returned index
// before the caller sends.
std::uint32_t FakeVideoHost::nextFrameIndex() const {
  std::lock_guard lock(impl_->sendMutex);
  return impl_->nextFrame;
}

std::vector<std::pair<int, int>> FakeVideoHost::blockLayout(std::size_t accessUnitBytes) const {
  return impl_->layout(accessUnitBytes);
}

void FakeVideoHost::setOnFrameSent(FrameSent observer) {
  std::lock_guard lock(impl_->sendMutex);
  impl_->onFrameSent = std::move(observer);
}

// Bypasses the counters, the drop set and sendMutex, so the datagram can land between the shards
// of a frame.
void FakeVideoHost::sendRaw(const std::vector<std::uint8_t>& datagram) {
  impl_->port.send(datagram);
}

// Call this at most once before stop(): assigning to a std::thread that is still joinable ends the
// program. The requests function is called here once and then on the new thread.
void FakeVideoHost::answerIdrRequests(std::function<std::size_t()> requests,
                                      std::vector<std::uint8_t> keyFrame) {
  Impl& d = *impl_;
  // The baseline is taken here, not on the thread, so a request that comes before the thread runs counts.
  std::size_t seen = requests();
  d.idrThread =
      std::thread([&d, seen, requests = std::move(requests), keyFrame = std::move(keyFrame)]() mutable {
        while (d.port.running()) {
          const std::size_t now = requests();
          if (now > seen) {
            // Requests that arrive between two polls share one key frame: a jump from 2 to 5 sends
            // one. They count as seen even if no client is known and nothing is sent.
            seen = now;
            if (d.sendFrame(keyFrame, true) != 0) d.keyFramesAnswered.fetch_add(1);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
}

int FakeVideoHost::keyFramesAnswered() const {
  return impl_->keyFramesAnswered.load();
}

}  // namespace quarro::testing
